// Exact inference on the real networks of the shared folder: compiling the
// junction tree, every posterior without evidence, and scoring records
// (forward samples, each variable observed with probability 0.7, the last
// variable the target and never observed), one thread; on the same records,
// eight targets at once, the most probable explanation and the families'
// joint posteriors.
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
#include "compiled_network.h"
#include "network_bench_main.h"
#include "sampler.h"

namespace {

using bnpmml_bench::Records;

// f(record) for each iteration, the records in turn.
template <class F>
void EachRecord(benchmark::State& state,
                const std::vector<bnpmml::Evidence>& records, F&& f) {
  std::size_t i = 0;
  for (auto _ : state) {
    f(records[i]);
    if (++i == records.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void Register(const std::string& dir, const std::string& name) {
  const bnpmml_bench::CompiledNetwork compiled =
      bnpmml_bench::LoadCompiled(dir, name, "inference_bench");
  if (!compiled.tree) return;
  const auto net = compiled.net;
  const auto tree = compiled.tree;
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

  // Every posterior given about two findings: the tree's whole work, where
  // without evidence the answers are the tree's own.
  benchmark::RegisterBenchmark(
      ("all_posteriors_given/" + name).c_str(),
      [net, tree, label](benchmark::State& state) {
        const std::vector<bnpmml::Evidence> records =
            Records(*net, 2.0 / static_cast<double>(net->variables.size()));
        std::vector<int> all(net->variables.size());
        std::iota(all.begin(), all.end(), 0);
        bnpmml::Workspace ws(tree);
        bnpmml::QueryResult r;
        EachRecord(state, records, [&](const bnpmml::Evidence& record) {
          ws.Query(record, all, r);
          benchmark::DoNotOptimize(r.posteriors.data());
        });
        label(state);
      })
      ->Unit(benchmark::kMillisecond);

  // One record's target posterior, with P(evidence) (score
  // --log-likelihood) and without it (score's default).
  for (const bool withLog : {true, false}) {
    const std::string title = (withLog ? "score/" : "score_posterior/") + name;
    benchmark::RegisterBenchmark(title.c_str(), [net, tree, label, withLog](
                                                    benchmark::State& state) {
      const std::vector<bnpmml::Evidence> records = Records(*net);
      const std::vector<int> target{static_cast<int>(net->variables.size()) -
                                    1};
      bnpmml::Workspace ws(tree);
      bnpmml::QueryResult r;
      EachRecord(state, records, [&](const bnpmml::Evidence& record) {
        ws.Query(record, target, r, withLog);
        benchmark::DoNotOptimize(r.posteriors.data());
      });
      label(state);
    })->Unit(benchmark::kMicrosecond);
  }

  // Eight targets spread over the file's order, P(evidence) with them.
  benchmark::RegisterBenchmark(
      ("targets8/" + name).c_str(),
      [net, tree, label](benchmark::State& state) {
        const std::vector<bnpmml::Evidence> records = Records(*net);
        const int n = static_cast<int>(net->variables.size());
        std::vector<int> targets;
        for (int k = 0; k < 8 && k < n; ++k)
          targets.push_back(n - 1 - k * n / 8);
        bnpmml::Workspace ws(tree);
        bnpmml::QueryResult r;
        EachRecord(state, records, [&](const bnpmml::Evidence& record) {
          ws.Query(record, targets, r);
          benchmark::DoNotOptimize(r.posteriors.data());
        });
        label(state);
      })
      ->Unit(benchmark::kMicrosecond);

  // The most probable explanation of one record's unobserved variables;
  // and given about three findings, as asked by hand.
  for (const bool few : {false, true})
    benchmark::RegisterBenchmark(
        ((few ? "mpe_few/" : "mpe/") + name).c_str(),
        [net, tree, label, few](benchmark::State& state) {
          const std::vector<bnpmml::Evidence> records = Records(
              *net,
              few ? 3.0 / static_cast<double>(net->variables.size()) : 0.7);
          bnpmml::Workspace ws(tree);
          EachRecord(state, records, [&](const bnpmml::Evidence& record) {
            benchmark::DoNotOptimize(ws.Mpe(record));
          });
          label(state);
        })
        ->Unit(benchmark::kMicrosecond);

  // Each family's joint posterior that one clique holds, as EM asks for an
  // incomplete record.
  benchmark::RegisterBenchmark(
      ("joints/" + name).c_str(),
      [net, tree, label](benchmark::State& state) {
        const std::vector<bnpmml::Evidence> records = Records(*net);
        std::vector<std::vector<int>> families;
        for (std::size_t v = 0; v < net->variables.size(); ++v) {
          std::vector<int> f = net->variables[v].parents;
          f.push_back(static_cast<int>(v));
          families.push_back(std::move(f));
        }
        bnpmml::Workspace ws(tree);
        bnpmml::JointsResult r;
        EachRecord(state, records, [&](const bnpmml::Evidence& record) {
          ws.Joints(record, families, r);
          benchmark::DoNotOptimize(r.tables.data());
        });
        label(state);
      })
      ->Unit(benchmark::kMicrosecond);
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
