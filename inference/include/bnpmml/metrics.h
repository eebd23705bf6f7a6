// How good a network's predictions of one categorical variable are: the
// figures of `bnpmml evaluate` and of a cross-validated learn, from pairs of
// (true state, predicted distribution).
//
//   bnpmml::MetricsAccumulator acc(net.StateCount(target));
//   for (each record whose truth is known) acc.Add(truth, posterior);
//   bnpmml::TargetMetrics m = acc.Compute();
//
// The prediction of a record is its most probable state (the first of equal
// ones), as `score` writes it. Nothing here throws except std::bad_alloc
// and, from Add, std::invalid_argument for a truth outside the states or a
// distribution of the wrong size or with a
// negative or NaN value.
#ifndef BNPMML_INFERENCE_METRICS_H_
#define BNPMML_INFERENCE_METRICS_H_

#include <cstddef>
#include <vector>

#include "bnpmml/inference_export.h"

namespace bnpmml {

// One of the ten equal bins of the predicted state's probability,
// [low, high) and the last one [0.9, 1].
struct CalibrationBin {
  double low = 0;
  double high = 0;
  std::size_t count = 0;
  double meanPredicted = 0;  // mean probability of the predicted state; NaN
                             // when the bin is empty
  double observed = 0;       // share of those predictions that were right;
                             // NaN when the bin is empty
};

// A point of a one-vs-rest ROC curve: the rates when every record whose
// probability of the state is at least a threshold counts as that state.
struct RocPoint {
  double falsePositiveRate = 0;
  double truePositiveRate = 0;
};

// Figures that cannot be computed (no records; an AUC of a state that is
// always or never the truth) are NaN.
struct TargetMetrics {
  std::size_t records = 0;
  double accuracy = 0;
  // The mean recall of the states that are the truth of some record.
  double balancedAccuracy = 0;
  // Mean of -ln P(truth); +infinity when some record gave the truth
  // probability 0, those counted in zeroProbability, and the mean over the
  // others in logLossFinite.
  double logLoss = 0;
  std::size_t zeroProbability = 0;
  double logLossFinite = 0;
  // Mean over records of the squared distance between the distribution and
  // the truth's indicator, summed over states (0 best, 2 worst).
  double brier = 0;
  // One-vs-rest ROC AUC per state (ties between scores count one half),
  // their mean over the states where it is defined, and their mean weighted
  // by how often each state is the truth.
  std::vector<double> auc;
  double aucMacro = 0;
  double aucWeighted = 0;
  std::vector<std::size_t> support;  // per state, the records it is true of
  // confusion[truth][prediction], in state order.
  std::vector<std::vector<std::size_t>> confusion;
  std::vector<CalibrationBin> calibration;  // ten bins
};

// Collects the pairs of one target. Keeps each record's distribution, since
// the AUC ranks all of them.
class BNPMML_INFERENCE_EXPORT MetricsAccumulator {
 public:
  explicit MetricsAccumulator(std::size_t states);

  // `probabilities` holds one value per state.
  void Add(int truth, const std::vector<double>& probabilities);
  void Add(int truth, const double* probabilities);

  std::size_t records() const { return truths_.size(); }
  std::size_t states() const { return states_; }

  TargetMetrics Compute() const;

  // The ROC curve of `state` against the rest, from (0, 0) to (1, 1), one
  // point per distinct probability; empty when the state is always or never
  // the truth.
  std::vector<RocPoint> RocCurve(int state) const;

 private:
  void Accumulate(int truth, const double* probabilities);

  std::size_t states_;
  std::vector<int> truths_;
  std::vector<double> probabilities_;   // records x states, row-major
  std::vector<std::size_t> confusion_;  // states x states
  std::vector<std::size_t> binCounts_;
  std::vector<double> binPredicted_;
  std::vector<std::size_t> binCorrect_;
  double logLossSum_ = 0;
  std::size_t zeroProbability_ = 0;
  double brierSum_ = 0;
};

}  // namespace bnpmml

#endif  // BNPMML_INFERENCE_METRICS_H_
