// Reading and writing the PMML standard's BayesianNetworkModel for the real
// networks of the shared folder: each NAME.bif is read once and written in
// memory both as a BayesianNetworkModel and as XMLBIF; `read/` times the
// model reader, `xmlbif/` the XMLBIF reader on the same network (the other
// event-parsed XML format, for the ratio), `write/` the model writer.
//
//   pmml_model_bench [--networks=DIR] [benchmark flags]
//
// DIR holds NAME.bif; it defaults to the shared folder beside the source
// tree, or to $BNPMML_NETWORKS.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "bnpmml/formats.h"
#include "network_bench_main.h"

namespace {

void Register(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name + ".bif";
  const std::string bif = ReadNetworkFile(path);
  if (bif.empty()) {
    std::cerr << "pmml_model_bench: no " << path << "\n";
    return;
  }
  auto net = std::make_shared<bnpmml::Network>(bnpmml::ReadBif(bif, path));
  std::ostringstream model;
  bnpmml::WritePmmlBn(*net, model, nullptr);
  auto text = std::make_shared<std::string>(model.str());
  std::ostringstream xmlbif;
  bnpmml::WriteXmlBif(*net, xmlbif, nullptr);
  auto xml = std::make_shared<std::string>(xmlbif.str());

  AddNetworkBenchmark("read/" + name, static_cast<double>(text->size()),
                      [text] {
                        benchmark::DoNotOptimize(bnpmml::ReadPmmlModel(
                            *text, "bench.pmml", bnpmml::Format::kPmmlBn));
                      });
  AddNetworkBenchmark(
      "xmlbif/" + name, static_cast<double>(xml->size()), [xml] {
        benchmark::DoNotOptimize(bnpmml::ReadXmlBif(*xml, "bench.xml"));
      });
  AddNetworkBenchmark("write/" + name, static_cast<double>(text->size()),
                      [net] {
                        std::ostringstream out;
                        bnpmml::WritePmmlBn(*net, out, nullptr);
                        benchmark::DoNotOptimize(out.str().size());
                      });
}

}  // namespace

int main(int argc, char** argv) {
  return RunNetworkBenchmarks(argc, argv, [](const std::string& dir) {
    for (const char* name : {"asia", "alarm", "hepar2", "munin", "pathfinder",
                             "barley", "diabetes"})
      Register(dir, name);
  });
}
