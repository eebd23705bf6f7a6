// What the network value adds to a load of the real networks of the shared
// folder: `restore/` the restore of the PMML bytes in memory alone,
// `from_restored/` the value built from the restored object, and
// `validate/` the checks over the value, all in the same units, so that the
// value's share of a `check` can be read off. `load_threads/` is whole
// loads of alarm's PMML on 1 and 4 threads at once: items_per_second is the
// loads per second of all threads together, so the ratio of the two is what
// a host gains by loading in parallel.
//
//   network_value_bench [--networks=DIR] [benchmark flags]
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/load.h"
#include "i_bn_algorithm.h"
#include "network_bench_main.h"

namespace {

void Register(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name + ".pmml";
  auto pmml = std::make_shared<std::string>(ReadNetworkFile(path));
  if (pmml->empty()) {
    std::cerr << "network_value_bench: no " << path << "\n";
    return;
  }
  std::vector<bnpmml::LoadNote> notes;
  std::shared_ptr<TarnBayesNet::IBNAlgorithm> restored =
      bnpmml::RestoreDocument(*pmml, path, notes);
  auto net = std::make_shared<bnpmml::Network>(
      bnpmml::Network::FromRestored(*restored));

  AddNetworkBenchmark("restore/" + name, 0, [pmml, path] {
    std::vector<bnpmml::LoadNote> said;
    benchmark::DoNotOptimize(bnpmml::RestoreDocument(*pmml, path, said));
  });
  AddNetworkBenchmark("from_restored/" + name, 0, [restored] {
    benchmark::DoNotOptimize(bnpmml::Network::FromRestored(*restored));
  });
  AddNetworkBenchmark("validate/" + name, 0, [net] {
    benchmark::DoNotOptimize(bnpmml::Validate(*net));
  });
}

// Loads of the bytes of `name` on 1 and 4 threads, timed by the clock on
// the wall so that the rates add up across threads.
void RegisterThreaded(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name + ".pmml";
  auto pmml = std::make_shared<std::string>(ReadNetworkFile(path));
  if (pmml->empty()) return;
  benchmark::RegisterBenchmark(
      ("load_threads/" + name).c_str(),
      [pmml, path](benchmark::State& state) {
        for (auto _ : state)
          benchmark::DoNotOptimize(bnpmml::LoadBytes(*pmml, path));
        state.SetItemsProcessed(state.iterations());
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Threads(1)
      ->Threads(4);
}

}  // namespace

int main(int argc, char** argv) {
  return RunNetworkBenchmarks(argc, argv, [](const std::string& dir) {
    for (const char* name : {"alarm", "water", "munin", "pathfinder", "barley",
                             "mildew", "diabetes", "link"})
      Register(dir, name);
    RegisterThreaded(dir, "alarm");
  });
}
