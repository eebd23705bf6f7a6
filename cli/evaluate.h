// How well a network predicts the targets of records whose truth is known:
// the engine behind `bnpmml evaluate`, apart from the command line as the
// scoring engine is.
#ifndef BNPMML_CLI_EVALUATE_H_
#define BNPMML_CLI_EVALUATE_H_

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/metrics.h"
#include "bnpmml/network.h"

namespace bnpmml_cli {

struct EvaluateSetup {
  const bnpmml::Network* network = nullptr;
  std::shared_ptr<const bnpmml::JunctionTree> tree;
  std::vector<int> targets;  // at least one
  int threads = 1;
  std::string source;   // names the input in messages
  char delimiter = 0;   // 0: a comma, or the separator the header shows
  bool strict = false;  // a value that is no state is an error
};

// What one target's records gave.
struct TargetEvaluation {
  int target = -1;
  bnpmml::MetricsAccumulator metrics;
  std::size_t missingTruth = 0;  // records whose truth is empty or missing
  std::size_t unknownTruth = 0;  // records whose truth is no state
  std::size_t impossible = 0;    // evidence of probability 0
  explicit TargetEvaluation(int t, std::size_t states)
      : target(t), metrics(states) {}
};

// Reads CSV as `score` does (the same header checks and reports on `err`)
// and, for each target, queries each record whose target column holds a
// state with that column alone hidden from the evidence. Returns 0, or 2
// after one line on `err` (a malformed record, a header naming a variable
// twice or none, a target with no column, with `strict` a value that is no
// state); `records` counts the records read either way.
int EvaluateRecords(const EvaluateSetup& setup, std::istream& in,
                    std::ostream& err, std::vector<TargetEvaluation>& out,
                    std::size_t& records);

// The figures of every target as text, for a reader.
void WriteEvaluationText(const bnpmml::Network& net,
                         const std::vector<TargetEvaluation>& results,
                         std::ostream& out);

// One JSON object with a member per target (by name): records,
// missingTruth, unknownTruth, impossible, accuracy, balancedAccuracy,
// logLoss (null when infinite), zeroProbability, logLossFinite, brier,
// aucMacro, aucWeighted, auc (per state), states, confusion (rows the
// truth, columns the prediction, in state order) and calibration (ten bins
// of low, high, count, meanPredicted, observed). A figure that cannot be
// computed is null.
void WriteEvaluationJson(const bnpmml::Network& net,
                         const std::vector<TargetEvaluation>& results,
                         std::ostream& out);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_EVALUATE_H_
