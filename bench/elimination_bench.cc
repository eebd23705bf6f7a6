// One record's target posterior (the records of inference_bench's
// score_posterior/) by the pruned method, against the multiply-adds that
// its elimination does: counters multiply_adds (per record) and
// ns_per_multiply_add (the record's time over them, the factor from a
// floor of 1 ns each). The method is compiled into this program from
// inference/ to reach its count; the time is the workspace's, which routes
// such a query to it.
//
//   elimination_bench [--networks=DIR] [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/load.h"
#include "compiled_network.h"
#include "elimination.h"
#include "network_bench_main.h"
#include "sampler.h"

namespace {

void Register(const std::string& dir, const std::string& name) {
  const bnpmml_bench::CompiledNetwork compiled =
      bnpmml_bench::LoadCompiled(dir, name, "elimination_bench");
  if (!compiled.tree) return;
  const auto net = compiled.net;
  const auto tree = compiled.tree;
  benchmark::RegisterBenchmark(
      ("pruned_posterior/" + name).c_str(),
      [net, tree](benchmark::State& state) {
        const std::vector<bnpmml::Evidence> records =
            bnpmml_bench::Records(*net);
        const int target = static_cast<int>(net->variables.size()) - 1;
        // The work per record, counted once over the records; those the
        // method leaves to the tree are counted apart.
        const bnpmml::detail::FamilyTables tables =
            bnpmml::detail::BuildFamilyTables(*net);
        const auto treeCells = static_cast<double>(tree->Stats().totalCells);
        const double bound = std::max(4096.0, treeCells / 4);
        bnpmml::detail::Eliminator counting(
            bound,
            bnpmml::detail::EliminatorCells(
                bound, treeCells, bnpmml::detail::FamilyTableCells(*net)));
        bnpmml::QueryResult r;
        double work = 0;
        int answered = 0;
        for (const bnpmml::Evidence& e : records)
          if (counting.Query(tables, e, target, false, r)) {
            work += counting.LastWork();
            ++answered;
          }
        const double perRecord = answered ? work / answered : 0;
        bnpmml::Workspace ws(tree);
        std::size_t i = 0;
        for (auto _ : state) {
          ws.Query(records[i], {target}, r, false);
          benchmark::DoNotOptimize(r.posteriors.data());
          if (++i == records.size()) i = 0;
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
        state.counters["multiply_adds"] = perRecord;
        state.counters["by_tree"] = 1000 - answered;
        state.counters["ns_per_multiply_add"] = benchmark::Counter(
            perRecord * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
      })
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  return RunNetworkBenchmarks(argc, argv, [](const std::string& dir) {
    for (const char* name :
         {"alarm", "hepar2", "win95pts", "andes", "pathfinder", "munin"})
      Register(dir, name);
  });
}
