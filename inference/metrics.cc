/*
 * Collects a classifier's predicted distributions record by record and turns them into accuracy,
 * log loss, Brier score, AUC, calibration bins and ROC points. Add checks its input before
 * Accumulate updates the running totals. Accumulate also keeps each truth and distribution,
 * because ranking needs all records at once, so memory grows with the record count. Compute and
 * RocCurve only read this state and can run between two Adds. A measure with nothing to divide by
 * comes out as NaN.
 */
#include "bnpmml/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace bnpmml {

namespace {

constexpr int kBins = 10;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The probabilities of `state` for the records it is true of and for the
// others, each ascending.
struct Ranked {
  std::vector<double> positive;
  std::vector<double> negative;
};

// `probs` holds one row of `states` values per record, in the order of `truths`. The sorts need
// values free of NaN, which Add ensures.
Ranked Rank(const std::vector<int>& truths, const std::vector<double>& probs,
            std::size_t states, int state) {
  Ranked r;
  for (std::size_t i = 0; i < truths.size(); ++i) {
    const double p = probs[i * states + static_cast<std::size_t>(state)];
    (truths[i] == state ? r.positive : r.negative).push_back(p);
  }
  std::sort(r.positive.begin(), r.positive.end());
  std::sort(r.negative.begin(), r.negative.end());
  return r;
}

// The share of (positive, negative) pairs the positive outranks, a tie
// counting one half; counted in halves so that it stays exact in integers.
double Auc(const Ranked& r) {
  if (r.positive.empty() || r.negative.empty()) return kNaN;
  std::uint64_t halves = 0;
  // Never reset: the positives ascend, so this only moves forward and the count is one linear
  // merge.
  std::size_t below = 0;  // negatives under the current positive
  std::size_t i = 0;
  while (i < r.positive.size()) {
    const double s = r.positive[i];
    std::size_t j = i;
    while (j < r.positive.size() && r.positive[j] == s) ++j;
    while (below < r.negative.size() && r.negative[below] < s) ++below;
    std::size_t equal = below;
    while (equal < r.negative.size() && r.negative[equal] == s) ++equal;
    const std::uint64_t group = j - i;
    // Each lower negative gives two halves, each tied one a single half. Positives {0.4, 0.8}
    // against negatives {0.4, 0.6}: 0.4 adds 1, 0.8 adds 4, and 5 / (2 * 2 * 2) = 0.625.
    halves += group * (2 * below + (equal - below));
    i = j;
  }
  return static_cast<double>(halves) /
         (2.0 * static_cast<double>(r.positive.size()) *
          static_cast<double>(r.negative.size()));
}

}  // namespace

MetricsAccumulator::MetricsAccumulator(std::size_t states)
    : states_(states),
      confusion_(states * states, 0),
      binCounts_(kBins, 0),
      binPredicted_(kBins, 0),
      binCorrect_(kBins, 0) {}

void MetricsAccumulator::Add(int truth,
                             const std::vector<double>& probabilities) {
  if (probabilities.size() != states_)
    throw std::invalid_argument(
        "a distribution of " + std::to_string(probabilities.size()) +
        " values for a variable of " + std::to_string(states_) + " states");
  Add(truth, probabilities.data());
}

// The caller must supply states_ values, since a pointer carries no length. All checks come before
// any total changes, so a rejected record leaves no trace.
void MetricsAccumulator::Add(int truth, const double* probabilities) {
  if (truth < 0 || static_cast<std::size_t>(truth) >= states_)
    throw std::invalid_argument("the true state " + std::to_string(truth) +
                                " is outside the " + std::to_string(states_) +
                                " states");
  // The ranks need an order: no NaN, nothing below 0.
  for (std::size_t s = 0; s < states_; ++s)
    if (!(probabilities[s] >= 0))
      throw std::invalid_argument("a probability that is negative or NaN");
  Accumulate(truth, probabilities);
}

void MetricsAccumulator::Accumulate(int truth, const double* p) {
  const std::size_t t = static_cast<std::size_t>(truth);
  std::size_t best = 0;
  double brier = 0;
  for (std::size_t s = 0; s < states_; ++s) {
    // The strict comparison gives a tie to the lowest state: {0.4, 0.4, 0.2} predicts state 0.
    if (p[s] > p[best]) best = s;
    // Squared distance to the one-hot truth: {0.7, 0.3} with truth 0 adds 0.09 + 0.09 = 0.18.
    const double d = p[s] - (s == t ? 1.0 : 0.0);
    brier += d * d;
  }
  truths_.push_back(truth);
  probabilities_.insert(probabilities_.end(), p, p + states_);
  // Rows are true states, columns predicted ones.
  ++confusion_[t * states_ + best];
  brierSum_ += brier;
  // A single log(0) would make the sum infinite for good, so such records are counted apart.
  if (p[t] > 0)
    logLossSum_ -= std::log(p[t]);
  else
    ++zeroProbability_;
  const double confidence = p[best];
  // 0.73 falls in bin 7; a confidence of 1.0 gives 10 and is clamped into the last bin, 9.
  const int bin = std::clamp(static_cast<int>(std::floor(confidence * kBins)),
                             0, kBins - 1);
  ++binCounts_[bin];
  binPredicted_[bin] += confidence;
  if (best == t) ++binCorrect_[bin];
}

TargetMetrics MetricsAccumulator::Compute() const {
  TargetMetrics m;
  const std::size_t n = truths_.size();
  const double dn = static_cast<double>(n);
  m.records = n;
  m.confusion.assign(states_, std::vector<std::size_t>(states_, 0));
  m.support.assign(states_, 0);
  std::size_t correct = 0;
  for (std::size_t t = 0; t < states_; ++t) {
    for (std::size_t s = 0; s < states_; ++s) {
      m.confusion[t][s] = confusion_[t * states_ + s];
      m.support[t] += m.confusion[t][s];
    }
    correct += m.confusion[t][t];
  }
  double recallSum = 0;
  std::size_t present = 0;
  for (std::size_t t = 0; t < states_; ++t) {
    // A state without records has no recall and stays out of the mean. With supports {8, 2} and
    // correct counts {8, 0}, accuracy is 0.8 but balanced accuracy 0.5.
    if (!m.support[t]) continue;
    recallSum += static_cast<double>(m.confusion[t][t]) /
                 static_cast<double>(m.support[t]);
    ++present;
  }
  m.accuracy = n ? static_cast<double>(correct) / dn : kNaN;
  m.balancedAccuracy =
      present ? recallSum / static_cast<double>(present) : kNaN;
  m.zeroProbability = zeroProbability_;
  const std::size_t finite = n - zeroProbability_;
  m.logLossFinite = finite ? logLossSum_ / static_cast<double>(finite) : kNaN;
  m.logLoss = !n                 ? kNaN
              : zeroProbability_ ? std::numeric_limits<double>::infinity()
                                 : m.logLossFinite;
  m.brier = n ? brierSum_ / dn : kNaN;

  double macro = 0;
  double weighted = 0;
  std::size_t defined = 0;
  std::size_t weight = 0;
  for (std::size_t s = 0; s < states_; ++s) {
    const double auc =
        Auc(Rank(truths_, probabilities_, states_, static_cast<int>(s)));
    m.auc.push_back(auc);
    if (std::isnan(auc)) continue;
    macro += auc;
    ++defined;
    weighted += auc * static_cast<double>(m.support[s]);
    // Sums only the states whose AUC is defined, so skipped ones don't pull the average down.
    weight += m.support[s];
  }
  m.aucMacro = defined ? macro / static_cast<double>(defined) : kNaN;
  m.aucWeighted = weight ? weighted / static_cast<double>(weight) : kNaN;

  for (int b = 0; b < kBins; ++b) {
    CalibrationBin bin;
    bin.low = b / static_cast<double>(kBins);
    bin.high = (b + 1) / static_cast<double>(kBins);
    bin.count = binCounts_[b];
    const double c = static_cast<double>(bin.count);
    bin.meanPredicted = bin.count ? binPredicted_[b] / c : kNaN;
    bin.observed = bin.count ? static_cast<double>(binCorrect_[b]) / c : kNaN;
    m.calibration.push_back(bin);
  }
  return m;
}

// The curve is empty for a state out of range or when either class has no records, as a rate would
// divide by zero.
std::vector<RocPoint> MetricsAccumulator::RocCurve(int state) const {
  std::vector<RocPoint> curve;
  if (state < 0 || static_cast<std::size_t>(state) >= states_) return curve;
  const Ranked r = Rank(truths_, probabilities_, states_, state);
  if (r.positive.empty() || r.negative.empty()) return curve;
  const double P = static_cast<double>(r.positive.size());
  const double N = static_cast<double>(r.negative.size());
  // Lower the threshold through the distinct probabilities, highest first.
  std::size_t pi = r.positive.size();
  std::size_t ni = r.negative.size();
  curve.push_back({0, 0});
  while (pi || ni) {
    // -1 marks a used-up list; it is below any accepted probability, so the other list decides.
    const double s = std::max(pi ? r.positive[pi - 1] : -1.0,
                              ni ? r.negative[ni - 1] : -1.0);
    while (pi && r.positive[pi - 1] == s) --pi;
    while (ni && r.negative[ni - 1] == s) --ni;
    // Tied values move both rates in one step, matching Auc's half counts. The example at Auc
    // gives (0,0), (0,0.5), (0.5,0.5), (1,1), with area 0.625.
    curve.push_back({static_cast<double>(r.negative.size() - ni) / N,
                     static_cast<double>(r.positive.size() - pi) / P});
  }
  return curve;
}

}  // namespace bnpmml
