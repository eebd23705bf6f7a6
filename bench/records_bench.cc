// Where the time of `score --threads 1` goes, in process: the record
// reader alone (CSV split and every cell resolved), and the scoring engine
// as a whole (reading, findings, one query per record, the output lines),
// over forward samples of each network as `bnpmml_records` draws them
// (observed 0.7, the last variable the target). inference_bench's
// score_posterior/ is the query alone; the differences are the rest.
//
//   records_bench [--networks=DIR] [benchmark flags]
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "bnpmml/inference.h"
#include "bnpmml/load.h"
#include "bnpmml/records.h"
#include "compiled_network.h"
#include "network_bench_main.h"
#include "sampler.h"
#include "score.h"

namespace {

constexpr int kRecords = 20000;

class Ignore : public bnpmml::RecordBatch {
 public:
  bool Add(const bnpmml::Record& record) override {
    benchmark::DoNotOptimize(record.Value(0));
    return true;
  }
};

void Register(const std::string& dir, const std::string& name) {
  const bnpmml_bench::CompiledNetwork compiled =
      bnpmml_bench::LoadCompiled(dir, name, "records_bench");
  if (!compiled.tree) return;
  const auto net = compiled.net;
  const auto tree = compiled.tree;
  auto csv = std::make_shared<std::string>(bnpmml_bench::CsvHeader(*net));
  bnpmml_bench::Sampler sampler(*net, 1);
  for (int i = 0; i < kRecords; ++i)
    bnpmml_bench::AppendCsvRecord(*net, sampler.Next(), csv.get());
  const int target = static_cast<int>(net->variables.size()) - 1;

  benchmark::RegisterBenchmark(
      ("read/" + name).c_str(),
      [net, csv, target](benchmark::State& state) {
        for (auto _ : state) {
          std::istringstream in(*csv);
          bnpmml::RecordOptions options;
          options.unresolved = {target};
          bnpmml::RecordReader reader(*net, in, options);
          reader.Read([] { return std::make_unique<Ignore>(); },
                      [](bnpmml::RecordBatch&) { return true; });
        }
        state.SetItemsProcessed(state.iterations() * kRecords);
      })
      ->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(
      ("score/" + name).c_str(),
      [net, tree, csv, target, name](benchmark::State& state) {
        bnpmml_cli::ScoreSetup setup;
        setup.network = net.get();
        setup.tree = tree;
        setup.targets = {target};
        setup.source = name;
        for (auto _ : state) {
          std::istringstream in(*csv);
          std::ostringstream out;
          std::ostringstream err;
          bnpmml_cli::ScoreCounts counts;
          bnpmml_cli::ScoreRecords(setup, in, out, err, counts);
          benchmark::DoNotOptimize(out.tellp());
        }
        state.SetItemsProcessed(state.iterations() * kRecords);
      })
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  return RunNetworkBenchmarks(argc, argv, [](const std::string& dir) {
    for (const char* name :
         {"alarm", "hepar2", "win95pts", "andes", "pathfinder", "munin"})
      Register(dir, name);
  });
}
