// bnpmml_memprobe: the memory of one job, measured in a process of its own.
//
//   bnpmml_memprobe parse FILE        peak memory of the DOM parse alone
//   bnpmml_memprobe restore FILE      peak memory of one whole restore
//   bnpmml_memprobe repeat FILE N...  resident memory after N restores in one
//                                     parser object, for each N in turn
//
// Each prints "KEY VALUE" lines, sizes in KiB. The parse alone starts from
// the file's bytes in memory, as the library's parse does.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <xercesc/sax/SAXParseException.hpp>

#include "bn_network.h"
#include "bnpmml/bnpmml_parser.h"
#include "parse_floor.h"

namespace {

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int Usage() {
  std::cerr << "usage: bnpmml_memprobe parse|restore FILE\n"
               "       bnpmml_memprobe repeat FILE N...\n";
  return 2;
}

int Parse(const std::string& path) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
  }
  bnpmml_bench::ParseFloor floor;
  long before = PeakKiB();
  if (!floor.Parse(bytes)) return 1;
  std::cout << "start_kib " << before << "\npeak_kib " << PeakKiB() << "\n";
  return 0;
}

// The network is kept until the peak is read: the host holds it too.
int Restore(const std::string& path) {
  BNPMMLParser parser;
  if (!parser.InitialXerces()) return 1;
  long before = PeakKiB();
  std::ifstream in(path, std::ios::binary);
  std::unique_ptr<TarnBayesNet::BNNetwork> net;
  try {
    net = TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in));
  } catch (const XERCES_CPP_NAMESPACE::SAXParseException&) {
    // What a refused document cost is a figure too.
    std::cout << "refused\n";
  }
  if (!net) std::cout << "no network\n";
  std::cout << "start_kib " << before << "\npeak_kib " << PeakKiB() << "\n";
  return net ? 0 : 1;
}

int Repeat(const std::string& path, int argc, char** argv) {
  BNPMMLParser parser;
  if (!parser.InitialXerces()) return 1;
  long done = 0;
  // The library's messages would drown the figures.
  std::ostringstream sink;
  std::streambuf* err = std::cerr.rdbuf(sink.rdbuf());
  std::streambuf* out = std::cout.rdbuf(sink.rdbuf());
  int status = 0;
  std::ostringstream report;
  for (int i = 0; i < argc && status == 0; ++i) {
    long target = std::atol(argv[i]);
    for (; done < target; ++done) {
      std::ifstream in(path, std::ios::binary);
      std::unique_ptr<TarnBayesNet::BNNetwork> net =
          TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in));
      if (!net) {
        status = 1;
        break;
      }
      sink.str(std::string());
    }
    report << "rss_kib_after_" << done << " " << ResidentKiB() << "\n";
  }
  std::cerr.rdbuf(err);
  std::cout.rdbuf(out);
  std::cout << report.str();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  const std::string path = argv[2];
  if (mode == "parse") return Parse(path);
  if (mode == "restore") return Restore(path);
  if (mode == "repeat" && argc > 3) return Repeat(path, argc - 3, argv + 3);
  return Usage();
}
