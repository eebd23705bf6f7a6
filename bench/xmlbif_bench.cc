// Reading and writing XMLBIF, and drawing, for the real networks of the
// shared folder: each NAME.bif is read once and written as XMLBIF in
// memory; `read/` times the XMLBIF reader on those bytes, `write/` the
// writer, and `svg/` the whole picture (DOT text, dot layout, SVG).
//
//   xmlbif_bench [--networks=DIR] [benchmark flags]
//
// DIR holds NAME.bif; it defaults to the shared folder beside the source
// tree, or to $BNPMML_NETWORKS.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/formats.h"
#include "network_bench_main.h"

namespace {

void Register(const std::string& dir, const std::string& name, bool draw) {
  const std::string path = dir + "/" + name + ".bif";
  const std::string bif = ReadNetworkFile(path);
  if (bif.empty()) {
    std::cerr << "xmlbif_bench: no " << path << "\n";
    return;
  }
  auto net = std::make_shared<bnpmml::Network>(bnpmml::ReadBif(bif, path));
  std::ostringstream written;
  bnpmml::WriteXmlBif(*net, written, nullptr);
  auto text = std::make_shared<std::string>(written.str());
  const auto bytes = static_cast<double>(text->size());

  AddNetworkBenchmark("read/" + name, bytes, [text] {
    benchmark::DoNotOptimize(bnpmml::ReadXmlBif(*text, "bench.xml"));
  });
  AddNetworkBenchmark("write/" + name, bytes, [net] {
    std::ostringstream out;
    bnpmml::WriteXmlBif(*net, out, nullptr);
    benchmark::DoNotOptimize(out.str().size());
  });
  if (!draw) return;
  AddNetworkBenchmark("svg/" + name, 0, [net] {
    std::ostringstream out;
    bnpmml::WritePicture(*net, bnpmml::Format::kSvg, out, nullptr);
    benchmark::DoNotOptimize(out.str().size());
  });
}

}  // namespace

int main(int argc, char** argv) {
  return RunNetworkBenchmarks(argc, argv, [](const std::string& dir) {
    // Pictures of the networks a person would look at.
    for (const char* name : {"asia", "alarm", "water", "hepar2"})
      Register(dir, name, true);
    for (const char* name :
         {"munin", "pathfinder", "barley", "mildew", "diabetes"})
      Register(dir, name, false);
  });
}
