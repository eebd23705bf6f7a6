// Writing PMML against restoring it, and the JSON form both ways, for the
// real networks of the shared folder: `restore/` a whole load of the PMML
// bytes in memory (the restore and the network value built from it),
// `write_pmml/` the PMML writer into memory, `write_json/` and `read_json/`
// the JSON writer and reader, and `bif_to_pmml/` reading the BIF file's bytes
// and writing PMML, the work of `convert NET.bif --to pmml` after the file is
// read. `read_json_wide/N` reads N unconnected variables.
//
//   pmml_json_bench [--networks=DIR] [benchmark flags]
//
// DIR holds NAME.pmml and NAME.bif; it defaults to the shared folder beside
// the source tree, or to $BNPMML_NETWORKS.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/formats.h"
#include "bnpmml/load.h"
#include "network_bench_main.h"

namespace {

void Register(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name + ".pmml";
  auto pmml = std::make_shared<std::string>(ReadNetworkFile(path));
  if (pmml->empty()) {
    std::cerr << "pmml_json_bench: no " << path << "\n";
    return;
  }
  auto net = std::make_shared<bnpmml::Network>(
      bnpmml::LoadBytes(*pmml, path, bnpmml::Format::kPmml).network);
  std::ostringstream json;
  bnpmml::WriteJson(*net, json, nullptr);
  auto jsonText = std::make_shared<std::string>(json.str());
  const double bytes = static_cast<double>(pmml->size());

  AddNetworkBenchmark("restore/" + name, bytes, [pmml, path] {
    benchmark::DoNotOptimize(
        bnpmml::LoadBytes(*pmml, path, bnpmml::Format::kPmml));
  });
  AddNetworkBenchmark("write_pmml/" + name, bytes, [net] {
    std::ostringstream out;
    bnpmml::WritePmml(*net, out, nullptr);
    benchmark::DoNotOptimize(out.str().size());
  });
  AddNetworkBenchmark("write_json/" + name,
                      static_cast<double>(jsonText->size()), [net] {
                        std::ostringstream out;
                        bnpmml::WriteJson(*net, out, nullptr);
                        benchmark::DoNotOptimize(out.str().size());
                      });
  AddNetworkBenchmark(
      "read_json/" + name, static_cast<double>(jsonText->size()), [jsonText] {
        benchmark::DoNotOptimize(bnpmml::ReadJson(*jsonText, "net.json"));
      });
  auto bif =
      std::make_shared<std::string>(ReadNetworkFile(dir + "/" + name + ".bif"));
  if (!bif->empty())
    AddNetworkBenchmark(
        "bif_to_pmml/" + name, static_cast<double>(bif->size()), [bif] {
          std::ostringstream out;
          bnpmml::WritePmml(bnpmml::ReadBif(*bif, "net.bif"), out, nullptr);
          benchmark::DoNotOptimize(out.str().size());
        });
}

// `read_json_wide/N`: the JSON form of N unconnected two-state variables,
// for the reader's growth with the length of one array; its time per byte
// stays flat from 25,000 to 400,000 variables when the reader is linear.
void RegisterWide(std::size_t variables) {
  bnpmml::Network net;
  net.variables.resize(variables);
  for (std::size_t v = 0; v < variables; ++v) {
    bnpmml::Variable& var = net.variables[v];
    var.name = "v" + std::to_string(v);
    var.states = {"a", "b"};
    var.table.present = true;
    var.table.rows = 1;
    var.table.probabilities = {0.5, 0.5};
    var.table.totalN = {0};
    var.table.given = {1};
  }
  std::ostringstream json;
  bnpmml::WriteJson(net, json, nullptr);
  auto text = std::make_shared<std::string>(json.str());
  AddNetworkBenchmark(
      "read_json_wide/" + std::to_string(variables),
      static_cast<double>(text->size()), [text] {
        benchmark::DoNotOptimize(bnpmml::ReadJson(*text, "wide.json"));
      });
}

}  // namespace

int main(int argc, char** argv) {
  return RunNetworkBenchmarks(argc, argv, [](const std::string& dir) {
    for (const char* name : {"asia", "alarm", "water", "munin", "pathfinder",
                             "barley", "mildew", "diabetes"})
      Register(dir, name);
    for (std::size_t variables : {25000, 100000, 400000})
      RegisterWide(variables);
  });
}
