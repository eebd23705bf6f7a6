// Reading and writing BIF, for the real networks of the shared folder: the
// reader on the bytes in memory, a whole Load of the file (read, sniff,
// parse), and the writer into memory.
//
//   bif_bench [--networks=DIR] [benchmark flags]
//
// DIR holds NAME.bif; it defaults to the shared folder beside the source
// tree, or to $BNPMML_NETWORKS.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/formats.h"
#include "network_bench_main.h"

namespace {

// Free parameters, as the shared folder counts them: (states - 1) times the
// rows of each table.
double Parameters(const bnpmml::Network& net) {
  double n = 0;
  for (const bnpmml::Variable& v : net.variables)
    n += static_cast<double>(v.table.rows) *
         static_cast<double>(v.states.size() - 1);
  return n;
}

void Register(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name + ".bif";
  auto text = std::make_shared<std::string>(ReadNetworkFile(path));
  if (text->empty()) {
    std::cerr << "bif_bench: no " << path << "\n";
    return;
  }
  auto net = std::make_shared<bnpmml::Network>(bnpmml::ReadBif(*text, path));
  const double bytes = static_cast<double>(text->size());
  const double parameters = Parameters(*net);

  benchmark::RegisterBenchmark(
      ("read/" + name).c_str(),
      [text, path, bytes, parameters](benchmark::State& state) {
        for (auto _ : state)
          benchmark::DoNotOptimize(bnpmml::ReadBif(*text, path));
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(bytes));
        state.counters["parameters"] = parameters;
      })
      ->Unit(benchmark::kMillisecond);
  AddNetworkBenchmark("load/" + name, 0,
                      [path] { benchmark::DoNotOptimize(bnpmml::Load(path)); });
  AddNetworkBenchmark("write/" + name, bytes, [net] {
    std::ostringstream out;
    bnpmml::WriteBif(*net, out, nullptr);
    benchmark::DoNotOptimize(out.str().size());
  });
}

}  // namespace

int main(int argc, char** argv) {
  return RunNetworkBenchmarks(argc, argv, [](const std::string& dir) {
    for (const char* name : {"asia", "alarm", "water", "munin", "pathfinder",
                             "barley", "mildew", "diabetes"})
      Register(dir, name);
  });
}
