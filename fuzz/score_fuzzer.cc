// Arbitrary bytes as the CSV that `bnpmml score` reads, against a small
// network with every kind of variable (bins with bounds and an invalid
// range, numeric states, texts, an impossible combination). Whatever the
// input: status 0 or 2, a message exactly when 2, one output line per
// record read plus the header, and counts that add up. The first byte, when
// it is a digit, chooses the number of threads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "bnpmml/inference.h"
#include "score.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "score fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

void AddVariable(bnpmml::Network& net, bnpmml::Variable var,
                 std::vector<double> rows) {
  const int v = static_cast<int>(net.variables.size());
  for (int p : var.parents) net.arcs.push_back({p, v});
  var.table.present = true;
  var.table.rows = rows.size() / var.states.size();
  var.table.probabilities = std::move(rows);
  var.table.totalN.assign(var.table.rows, 0.0);
  var.table.given.assign(var.table.rows, 1);
  net.variables.push_back(std::move(var));
}

bnpmml::Network MakeNetwork() {
  bnpmml::Network net;
  bnpmml::Variable temp;
  temp.name = "temp";
  temp.kind = bnpmml::Kind::kDiscretised;
  temp.states = {"cold", "mild", "hot"};
  temp.low = 0;
  temp.cutPoints = {10, 50};
  temp.high = 100;
  temp.invalidValues = {{false, "", -999, ""}, {true, "?", 0, ""}};
  temp.invalidRange = std::make_pair(60.0, 70.0);
  AddVariable(net, temp, {0.2, 0.5, 0.3});
  bnpmml::Variable count;
  count.name = "count";
  count.kind = bnpmml::Kind::kCategoricalNumeric;
  count.states = {"1", "2", "5"};
  count.stateValues = std::vector<double>{1, 2, 5};
  AddVariable(net, count, {0.5, 0.3, 0.2});
  bnpmml::Variable alarm;
  alarm.name = "alarm";
  alarm.role = bnpmml::Role::kTarget;
  alarm.states = {"on", "off"};
  alarm.parents = {0, 1};
  AddVariable(net, alarm,
              {0.1, 0.9, 0.2, 0.8, 1, 0, 0.3, 0.7, 0.4, 0.6, 1, 0, 0.6, 0.4,
               0.7, 0.3, 1, 0});
  bnpmml::Variable colour;
  colour.name = "colour, \"quoted\"";
  colour.states = {"red", "green"};
  colour.parents = {2};
  AddVariable(net, colour, {1, 0, 0.5, 0.5});
  return net;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bnpmml::Network net = MakeNetwork();
  static const auto tree = bnpmml::JunctionTree::Compile(net);
  std::string text(reinterpret_cast<const char*>(data), size);
  int threads = 1;
  if (!text.empty() && text[0] >= '1' && text[0] <= '4') {
    threads = text[0] - '0';
    text.erase(0, 1);
  }
  bnpmml_cli::ScoreSetup setup;
  setup.network = &net;
  setup.tree = tree;
  setup.targets = {2, 1};
  setup.threads = threads;
  setup.source = "input";
  std::istringstream in(text);
  std::ostringstream out, err;
  bnpmml_cli::ScoreCounts counts;
  const int status = bnpmml_cli::ScoreRecords(setup, in, out, err, counts);
  const std::string o = out.str();
  const std::string e = err.str();
  if (status != 0 && status != 2) Fault("status", std::to_string(status));
  // A failure always says why; notes (ignored columns, values that are no
  // state) may come either way. Every line names the input or the command.
  if (status == 2 && e.empty()) Fault("message", e);
  for (std::size_t at = 0; at < e.size(); at = e.find('\n', at) + 1) {
    if (e.compare(at, 5, "input") != 0 &&
        e.compare(at, 14, "bnpmml score: ") != 0)
      Fault("message place", e);
    if (e.find('\n', at) == std::string::npos) Fault("message end", e);
  }
  std::size_t lines = 0;
  for (char c : o) lines += c == '\n';
  const std::size_t want = o.empty() ? 0 : counts.records + 1;
  if (lines != want)
    Fault("lines", std::to_string(lines) + " for " +
                       std::to_string(counts.records) + " records");
  if (counts.impossible > counts.records)
    Fault("impossible", std::to_string(counts.impossible));
  // Two mapped columns at most (alarm and count are targets).
  if (counts.missing > 2 * counts.records)
    Fault("missing", std::to_string(counts.missing));
  return 0;
}
