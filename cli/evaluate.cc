/*
 * Measures how well a network predicts chosen targets on records whose true states are known, and
 * prints the figures as text or JSON. EvaluateRecords opens the reader, checks that each target
 * has a column, and lets the reader fill batches; each record runs through one shared function
 * that hides a target's own value, queries its posterior and stores it beside the truth. Finished
 * batches are merged into one TargetEvaluation per target. The two writers run afterwards on those
 * results and compute the metrics from them, so they need a completed EvaluateRecords call and the
 * same network.
 */
#include "evaluate.h"

#include <oneapi/tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <utility>

#include "bnpmml/records.h"
#include "exit_status.h"
#include "record_checks.h"

namespace bnpmml_cli {

namespace {

constexpr const char* kLead = "bnpmml evaluate: ";

// One run's pairs of (truth, distribution) per target, in input order.
class EvaluateBatch : public bnpmml::RecordBatch {
 public:
  using Evaluate = std::function<bool(EvaluateBatch&, const bnpmml::Record&)>;
  EvaluateBatch(const Evaluate& evaluate, std::size_t targets,
                std::size_t columns)
      : perTarget(targets), unknown(columns), evaluate_(evaluate) {}
  bool Add(const bnpmml::Record& record) override {
    return evaluate_(*this, record);
  }
  // Parallel arrays: with n states, the distribution for truths[i] is probabilities[i * n] up to
  // probabilities[i * n + n - 1]. A record that is left out adds to one of the counters and to
  // neither array, which keeps the two in step.
  struct Pairs {
    std::vector<int> truths;
    std::vector<double> probabilities;
    std::size_t missingTruth = 0;
    std::size_t unknownTruth = 0;
    std::size_t impossible = 0;
  };
  // Indexed by position in the setup's target list, not by variable index.
  std::vector<Pairs> perTarget;
  std::size_t records = 0;
  UnknownValues unknown;
  // Non-empty once a record was refused; it makes the merging callback end the run.
  std::string error;

 private:
  // Held by reference, so the function must outlive each batch. Passing a bare lambda to the
  // constructor would bind this to a temporary std::function that is gone when Add runs.
  const Evaluate& evaluate_;
};

// Each target needs its truth.
bool TargetsHaveColumns(const EvaluateSetup& setup,
                        const bnpmml::RecordReader& reader, std::ostream& err) {
  // Checked before any record is read, so a missing column is one clear message rather than a
  // count of missing truths.
  for (int t : setup.targets)
    if (reader.ColumnOf(t) < 0) {
      err << kLead << reader.Source() << " has no column "
          << setup.network->variables[t].name
          << ": a target's truth must be given to evaluate it\n";
      return false;
    }
  return true;
}

// Adds a run's pairs, in input order, so that the figures never depend on
// the threads.
void Merge(const EvaluateBatch::Pairs& pairs, TargetEvaluation& target) {
  // The stride through the flat probabilities. With 3 states, the pair at i = 2 starts at element
  // 6.
  const std::size_t n = target.metrics.states();
  for (std::size_t i = 0; i < pairs.truths.size(); ++i)
    target.metrics.Add(pairs.truths[i], &pairs.probabilities[i * n]);
  target.missingTruth += pairs.missingTruth;
  target.unknownTruth += pairs.unknownTruth;
  target.impossible += pairs.impossible;
}

}  // namespace

int EvaluateRecords(const EvaluateSetup& setup, std::istream& in,
                    std::ostream& err, std::vector<TargetEvaluation>& out,
                    std::size_t& records) {
  const bnpmml::Network& net = *setup.network;
  records = 0;
  out.clear();
  // Same order as the setup's targets, so that out[k] and a batch's perTarget[k] speak of the same
  // target.
  for (int t : setup.targets) out.emplace_back(t, net.StateCount(t));
  bnpmml::RecordOptions options;
  options.source = setup.source;
  options.threads = setup.threads;
  options.delimiter = setup.delimiter;
  const std::unique_ptr<bnpmml::RecordReader> reader =
      OpenRecords(net, in, options, kLead, err);
  if (!reader) return kExitUnreadable;
  if (!TargetsHaveColumns(setup, *reader, err)) return kExitUnreadable;

  std::vector<char> isTarget(net.variables.size(), 0);
  for (int t : setup.targets) isTarget[t] = 1;
  // One worker per thread, built when that thread first asks for it. Evidence, workspace and
  // result are reused from record to record without locking.
  tbb::enumerable_thread_specific<QueryWorker> workers(setup.tree,
                                                       net.variables.size());
  const std::vector<int>& observed = reader->Resolved();
  // Likelihood columns of a target matter only where its truth is missing:
  // elsewhere its own state wins, and is hidden when it is predicted.
  const bnpmml::LikelihoodColumns likelihoods =
      bnpmml::FindLikelihoodColumns(net, reader->Header());
  // Built once, so that the inner loop does not allocate a list for each query.
  std::vector<std::vector<int>> alone;  // each target as a query's list
  for (int t : setup.targets) alone.push_back({t});
  const EvaluateBatch::Evaluate evaluate = [&](EvaluateBatch& run,
                                               const bnpmml::Record& record) {
    QueryWorker& w = workers.local();
    std::size_t missing = 0;
    // Either step can refuse the record, leaving its reason in run.error. The record is then not
    // counted and adds no pairs.
    if (!ObserveRecord(*reader, net, record, observed, setup.strict, w.evidence,
                       run.unknown, &missing, &run.error) ||
        !WeighRecord(*reader, net, likelihoods, record, setup.strict,
                     w.evidence, &missing, &run.error))
      return false;
    // Counts the record even if each of its targets is left out below, so this total can exceed a
    // target's number of pairs.
    ++run.records;
    for (std::size_t k = 0; k < setup.targets.size(); ++k) {
      const int t = setup.targets[k];
      EvaluateBatch::Pairs& pairs = run.perTarget[k];
      const bnpmml::ResolvedValue& truth = record.Value(t);
      if (truth.status != bnpmml::ValueStatus::kState) {
        // Without a known state there is nothing to compare with, so the query is skipped. A value
        // that names no state is counted apart from an absent one.
        ++(IsUnknown(truth) ? pairs.unknownTruth : pairs.missingTruth);
        continue;
      }
      // Its own column alone is hidden; the other targets stay evidence.
      w.evidence.Forget(t);
      w.workspace.Query(w.evidence, alone[k], w.result, false);
      // Put back before the check for an impossible result: after that `continue` it would stay
      // hidden, and the record's later targets would be predicted without it.
      w.evidence.Observe(t, truth.state);
      if (w.result.impossible) {
        ++pairs.impossible;
        continue;
      }
      pairs.truths.push_back(truth.state);
      // The query listed a single target, so its distribution is the first. It must hold one entry
      // per state, as Merge relies on that stride.
      const std::vector<double>& p = w.result.posteriors[0];
      pairs.probabilities.insert(pairs.probabilities.end(), p.begin(), p.end());
    }
    return true;
  };

  UnknownValues unknown(reader->Header().size());
  std::string error;
  try {
    // The first callback supplies empty batches, the second takes filled ones. The second changes
    // `records`, `out` and `unknown` without a lock, so it relies on being called for one batch at
    // a time.
    reader->Read(
        [&] {
          return std::make_unique<EvaluateBatch>(evaluate, setup.targets.size(),
                                                 reader->Header().size());
        },
        [&](bnpmml::RecordBatch& b) {
          auto& run = static_cast<EvaluateBatch&>(b);
          // Tallies are merged before the error is looked at, so the records ahead of a refused
          // one in the same batch still count.
          records += run.records;
          for (std::size_t k = 0; k < out.size(); ++k)
            Merge(run.perTarget[k], out[k]);
          unknown.Merge(run.unknown);
          if (!run.error.empty()) error = run.error;
          return error.empty();
        });
  } catch (const bnpmml::RecordError& e) {
    error = e.what();
  }
  // Reported ahead of the error, so the unknown values met so far are shown on a failed run too.
  unknown.Report(*reader, net, kLead, err);
  // On this path `out` and `records` hold partial tallies; they cover the whole input only when
  // kExitOk is returned.
  if (!error.empty()) {
    err << error << '\n';
    return kExitUnreadable;
  }
  return kExitOk;
}

namespace {

std::string Figure(double x) {
  if (std::isnan(x)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", x);
  return buf;
}

// Text that already fills the width is returned whole, never cut. The test also keeps the unsigned
// subtraction from wrapping round.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text
                              : text + std::string(width - text.size(), ' ');
}

std::string Right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text
                              : std::string(width - text.size(), ' ') + text;
}

void WriteConfusion(const bnpmml::Variable& var, const bnpmml::TargetMetrics& m,
                    std::ostream& out) {
  // One width serves the row labels and all columns: at least 5, or the longest state name or
  // count. States "yes" and "no" with a count of 123456 give 6.
  std::size_t width = 5;
  for (const std::string& s : var.states) width = std::max(width, s.size());
  for (const auto& row : m.confusion)
    for (std::size_t c : row) width = std::max(width, std::to_string(c).size());
  out << "  confusion (rows: truth, columns: prediction)\n    "
      << std::string(width, ' ');
  for (const std::string& s : var.states) out << "  " << Right(s, width);
  out << '\n';
  for (std::size_t t = 0; t < var.states.size(); ++t) {
    out << "    " << Padded(var.states[t], width);
    for (std::size_t c : m.confusion[t])
      out << "  " << Right(std::to_string(c), width);
    out << '\n';
  }
}

void WriteCalibration(const bnpmml::TargetMetrics& m, std::ostream& out) {
  out << "  calibration (probability of the predicted state)\n"
      << "    bin        records  mean predicted  observed\n";
  for (const bnpmml::CalibrationBin& bin : m.calibration) {
    // Empty bins have no mean to show and are left out of the table.
    if (!bin.count) continue;
    char range[32];
    std::snprintf(range, sizeof range, "%.1f-%.1f", bin.low, bin.high);
    // The widths 9, 9, 16 and 10 match the heading above, so the two must be changed together.
    out << "    " << Padded(range, 9) << Right(std::to_string(bin.count), 9)
        << Right(Figure(bin.meanPredicted), 16)
        << Right(Figure(bin.observed), 10) << '\n';
  }
}

}  // namespace

void WriteEvaluationText(const bnpmml::Network& net,
                         const std::vector<TargetEvaluation>& results,
                         std::ostream& out) {
  bool first = true;
  for (const TargetEvaluation& r : results) {
    const bnpmml::Variable& var = net.variables[r.target];
    const bnpmml::TargetMetrics m = r.metrics.Compute();
    if (!first) out << '\n';
    first = false;
    out << var.name << ": " << m.records
        << (m.records == 1 ? " record" : " records") << " with a known truth";
    if (r.missingTruth || r.unknownTruth || r.impossible)
      out << " (left out: " << r.missingTruth << " missing, " << r.unknownTruth
          << " no state, " << r.impossible << " impossible)";
    out << '\n';
    out << "  accuracy            " << Figure(m.accuracy) << '\n'
        << "  balanced accuracy   " << Figure(m.balancedAccuracy) << '\n'
        << "  log loss            ";
    // A single truth given probability 0 makes the mean log loss infinite. The count of such
    // records and the loss over the rest are printed instead, so one record does not hide how the
    // others did.
    if (m.zeroProbability)
      out << "inf (" << m.zeroProbability
          << (m.zeroProbability == 1 ? " record gave" : " records gave")
          << " the truth probability 0; " << Figure(m.logLossFinite)
          << " over the others)\n";
    else
      out << Figure(m.logLoss) << '\n';
    out << "  Brier score         " << Figure(m.brier) << '\n'
        << "  ROC AUC             " << Figure(m.aucMacro) << " macro, "
        << Figure(m.aucWeighted) << " weighted;";
    for (std::size_t s = 0; s < var.states.size(); ++s)
      out << (s ? ", " : " ") << var.states[s] << " " << Figure(m.auc[s]);
    out << '\n';
    WriteConfusion(var, m, out);
    WriteCalibration(m, out);
  }
}

namespace {

// JSON has no NaN or infinity, so both become null. An infinite logLoss is thus null, and
// zeroProbability and logLossFinite beside it tell the reader why.
nlohmann::ordered_json Number(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

}  // namespace

void WriteEvaluationJson(const bnpmml::Network& net,
                         const std::vector<TargetEvaluation>& results,
                         std::ostream& out) {
  // Made an object explicitly, so that no results print as {} rather than null. The ordered type
  // keeps keys in the order they are added here.
  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  for (const TargetEvaluation& r : results) {
    const bnpmml::Variable& var = net.variables[r.target];
    const bnpmml::TargetMetrics m = r.metrics.Compute();
    nlohmann::ordered_json j;
    j["records"] = m.records;
    j["missingTruth"] = r.missingTruth;
    j["unknownTruth"] = r.unknownTruth;
    j["impossible"] = r.impossible;
    j["accuracy"] = Number(m.accuracy);
    j["balancedAccuracy"] = Number(m.balancedAccuracy);
    j["logLoss"] = Number(m.logLoss);
    j["zeroProbability"] = m.zeroProbability;
    j["logLossFinite"] = Number(m.logLossFinite);
    j["brier"] = Number(m.brier);
    j["aucMacro"] = Number(m.aucMacro);
    j["aucWeighted"] = Number(m.aucWeighted);
    nlohmann::ordered_json auc = nlohmann::ordered_json::object();
    for (std::size_t s = 0; s < var.states.size(); ++s)
      auc[var.states[s]] = Number(m.auc[s]);
    j["auc"] = std::move(auc);
    // Gives the order of the confusion matrix's rows and columns, which carry no names of their
    // own.
    j["states"] = var.states;
    j["confusion"] = m.confusion;
    nlohmann::ordered_json bins = nlohmann::ordered_json::array();
    // Unlike the text table, empty bins are kept, with their count of 0.
    for (const bnpmml::CalibrationBin& bin : m.calibration)
      bins.push_back({{"low", bin.low},
                      {"high", bin.high},
                      {"count", bin.count},
                      {"meanPredicted", Number(bin.meanPredicted)},
                      {"observed", Number(bin.observed)}});
    j["calibration"] = std::move(bins);
    all[var.name] = std::move(j);
  }
  out << all.dump(2) << '\n';
}

}  // namespace bnpmml_cli
