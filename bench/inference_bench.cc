// Exact inference on the real networks of the shared folder: compiling the
// junction tree, every posterior without evidence, and scoring records
// (forward samples, each variable observed with probability 0.7, the last
// variable the target and never observed), one thread.
//
//   inference_bench [--networks=DIR] [benchmark flags]
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/load.h"
#include "network_bench_main.h"
#include "sampler.h"

namespace {

void Register(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name + ".pmml";
  std::shared_ptr<bnpmml::Network> net;
  std::shared_ptr<const bnpmml::JunctionTree> tree;
  try {
    net = std::make_shared<bnpmml::Network>(bnpmml::Load(path).network);
    tree = bnpmml::JunctionTree::Compile(*net);
  } catch (const std::exception& e) {
    std::cerr << "inference_bench: " << name << ": " << e.what() << "\n";
    return;
  }
  const bnpmml::TreeStats stats = tree->Stats();
  const double total = static_cast<double>(stats.totalCells);
  const double largest = static_cast<double>(stats.largestCells);
  auto label = [total, largest](benchmark::State& state) {
    state.counters["tree_cells"] = total;
    state.counters["largest"] = largest;
  };

  benchmark::RegisterBenchmark(
      ("compile/" + name).c_str(),
      [net, label](benchmark::State& state) {
        for (auto _ : state)
          benchmark::DoNotOptimize(bnpmml::JunctionTree::Compile(*net));
        label(state);
      })
      ->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(
      ("all_posteriors/" + name).c_str(),
      [net, tree, label](benchmark::State& state) {
        std::vector<int> all(net->variables.size());
        std::iota(all.begin(), all.end(), 0);
        bnpmml::Workspace ws(tree);
        bnpmml::Evidence none(net->variables.size());
        bnpmml::QueryResult r;
        for (auto _ : state) {
          ws.Query(none, all, r);
          benchmark::DoNotOptimize(r.posteriors.data());
        }
        label(state);
      })
      ->Unit(benchmark::kMillisecond);

  // One record's target posterior, with P(evidence) (score
  // --log-likelihood) and without it (score's default).
  for (const bool withLog : {true, false}) {
    const std::string title = (withLog ? "score/" : "score_posterior/") + name;
    benchmark::RegisterBenchmark(title.c_str(), [net, tree, label, withLog](
                                                    benchmark::State& state) {
      bnpmml_bench::Sampler sampler(*net, 1);
      std::vector<bnpmml::Evidence> records;
      for (int i = 0; i < 1000; ++i) {
        const std::vector<int> x = sampler.Next();
        bnpmml::Evidence e(x.size());
        for (std::size_t v = 0; v < x.size(); ++v)
          if (x[v] >= 0) e.Observe(static_cast<int>(v), x[v]);
        records.push_back(std::move(e));
      }
      const std::vector<int> target{static_cast<int>(net->variables.size()) -
                                    1};
      bnpmml::Workspace ws(tree);
      bnpmml::QueryResult r;
      std::size_t i = 0;
      for (auto _ : state) {
        ws.Query(records[i], target, r, withLog);
        benchmark::DoNotOptimize(r.posteriors.data());
        if (++i == records.size()) i = 0;
      }
      state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
      label(state);
    })->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return RunNetworkBenchmarks(argc, argv, [](const std::string& dir) {
    for (const char* name :
         {"alarm", "child", "insurance", "hepar2", "win95pts", "andes",
          "pathfinder", "munin", "diabetes", "link"})
      Register(dir, name);
  });
}
