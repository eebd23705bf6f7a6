// The evaluation figures against direct computations on small hand-made
// cases, and the AUC against counting every pair.
#include "bnpmml/metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using bnpmml::MetricsAccumulator;
using bnpmml::TargetMetrics;

struct Record {
  int truth;
  std::vector<double> p;
};

MetricsAccumulator Collect(std::size_t states,
                           const std::vector<Record>& records) {
  MetricsAccumulator acc(states);
  for (const Record& r : records) acc.Add(r.truth, r.p);
  return acc;
}

// Three states, the last never the truth; a tie between states 0 and 1 in
// the fourth record goes to the first.
const std::vector<Record> kThree = {
    {0, {0.7, 0.2, 0.1}}, {0, {0.4, 0.5, 0.1}}, {1, {0.2, 0.6, 0.2}},
    {1, {0.5, 0.5, 0.0}}, {0, {0.3, 0.3, 0.4}},
};

TEST(Metrics, HandMadeCaseMatchesDirectFigures) {
  const TargetMetrics m = Collect(3, kThree).Compute();
  EXPECT_EQ(m.records, 5u);
  using Row = std::vector<std::size_t>;
  EXPECT_EQ(m.confusion, (std::vector<Row>{{1, 1, 1}, {1, 1, 0}, {0, 0, 0}}));
  EXPECT_EQ(m.support, (Row{3, 2, 0}));
  EXPECT_DOUBLE_EQ(m.accuracy, 2.0 / 5);
  // State 2 is nobody's truth, so only two recalls count.
  EXPECT_DOUBLE_EQ(m.balancedAccuracy, (1.0 / 3 + 1.0 / 2) / 2);
  EXPECT_DOUBLE_EQ(m.logLoss, -(std::log(0.7) + std::log(0.4) + std::log(0.6) +
                                std::log(0.5) + std::log(0.3)) /
                                  5);
  EXPECT_EQ(m.zeroProbability, 0u);
  EXPECT_DOUBLE_EQ(m.brier, (0.14 + 0.62 + 0.24 + 0.5 + 0.74) / 5);
  // State 0: 4 of its 6 pairs ranked right; state 1: 5 and a tie of 6.
  ASSERT_EQ(m.auc.size(), 3u);
  EXPECT_DOUBLE_EQ(m.auc[0], 4.0 / 6);
  EXPECT_DOUBLE_EQ(m.auc[1], 5.5 / 6);
  EXPECT_TRUE(std::isnan(m.auc[2]));
  EXPECT_DOUBLE_EQ(m.aucMacro, (4.0 / 6 + 5.5 / 6) / 2);
  EXPECT_DOUBLE_EQ(m.aucWeighted, (3 * 4.0 / 6 + 2 * 5.5 / 6) / 5);
}

TEST(Metrics, CalibrationBinsThePredictedStatesProbability) {
  const TargetMetrics m = Collect(3, kThree).Compute();
  ASSERT_EQ(m.calibration.size(), 10u);
  // Confidences 0.7 (right), 0.5 (wrong), 0.6 (right), 0.5 (wrong), 0.4
  // (wrong).
  const std::size_t counts[10] = {0, 0, 0, 0, 1, 2, 1, 1, 0, 0};
  const double observed[10] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0};
  for (int b = 0; b < 10; ++b) {
    SCOPED_TRACE(b);
    const bnpmml::CalibrationBin& bin = m.calibration[b];
    EXPECT_DOUBLE_EQ(bin.low, b / 10.0);
    EXPECT_DOUBLE_EQ(bin.high, (b + 1) / 10.0);
    EXPECT_EQ(bin.count, counts[b]);
    if (!counts[b]) {
      EXPECT_TRUE(std::isnan(bin.meanPredicted));
      EXPECT_TRUE(std::isnan(bin.observed));
      continue;
    }
    EXPECT_DOUBLE_EQ(bin.observed, observed[b]);
    EXPECT_DOUBLE_EQ(bin.meanPredicted, b / 10.0);
  }
  // A certain prediction lands in the last bin, not past it.
  const TargetMetrics sure = Collect(2, {{0, {1.0, 0.0}}}).Compute();
  EXPECT_EQ(sure.calibration[9].count, 1u);
}

TEST(Metrics, ZeroProbabilityForTheTruthIsInfiniteAndCounted) {
  const TargetMetrics m =
      Collect(2, {{0, {0.8, 0.2}}, {1, {1.0, 0.0}}, {1, {0.5, 0.5}}}).Compute();
  EXPECT_TRUE(std::isinf(m.logLoss) && m.logLoss > 0);
  EXPECT_EQ(m.zeroProbability, 1u);
  EXPECT_DOUBLE_EQ(m.logLossFinite, -(std::log(0.8) + std::log(0.5)) / 2);
  EXPECT_DOUBLE_EQ(m.brier, (0.08 + 2.0 + 0.5) / 3);
}

TEST(Metrics, StateNeverPredictedHasRecallZero) {
  // State 1 is the truth twice and never the prediction.
  const TargetMetrics m =
      Collect(
          2,
          {{0, {0.9, 0.1}}, {1, {0.6, 0.4}}, {1, {0.7, 0.3}}, {0, {0.8, 0.2}}})
          .Compute();
  EXPECT_EQ(m.confusion[0][1] + m.confusion[1][1], 0u);
  EXPECT_DOUBLE_EQ(m.accuracy, 0.5);
  EXPECT_DOUBLE_EQ(m.balancedAccuracy, 0.5);
  // Yet its probabilities rank the records perfectly.
  EXPECT_DOUBLE_EQ(m.auc[1], 1.0);
  EXPECT_DOUBLE_EQ(m.auc[0], 1.0);
}

TEST(Metrics, NoRecordsGiveNaN) {
  const TargetMetrics m = MetricsAccumulator(3).Compute();
  EXPECT_EQ(m.records, 0u);
  for (double x : {m.accuracy, m.balancedAccuracy, m.logLoss, m.brier,
                   m.aucMacro, m.aucWeighted})
    EXPECT_TRUE(std::isnan(x));
}

// Every (positive, negative) pair, a tie counting one half.
double PairAuc(const std::vector<Record>& records, int state) {
  double wins = 0;
  double pairs = 0;
  for (const Record& a : records)
    for (const Record& b : records) {
      if (a.truth != state || b.truth == state) continue;
      pairs += 1;
      if (a.p[state] > b.p[state]) wins += 1;
      if (a.p[state] == b.p[state]) wins += 0.5;
    }
  return wins / pairs;
}

// Trapezoids under the curve: with ties drawn as a diagonal they are the
// pair count by another road.
double CurveArea(const std::vector<bnpmml::RocPoint>& curve) {
  double area = 0;
  for (std::size_t i = 1; i < curve.size(); ++i)
    area += (curve[i].falsePositiveRate - curve[i - 1].falsePositiveRate) *
            (curve[i].truePositiveRate + curve[i - 1].truePositiveRate) / 2;
  return area;
}

TEST(Metrics, AucAndCurveAgreeWithEveryPairUnderManyTies) {
  // Probabilities on a coarse grid, so that most scores tie.
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> cell(0, 5);
  std::vector<Record> records;
  for (int i = 0; i < 300; ++i) {
    double w[3] = {1.0 + cell(gen), 1.0 + cell(gen), 1.0 + cell(gen)};
    const double sum = w[0] + w[1] + w[2];
    Record r{static_cast<int>(gen() % 3), {w[0] / sum, w[1] / sum, w[2] / sum}};
    // The truth leans towards the heaviest state, so the AUC is not 1/2.
    if (gen() % 2) r.truth = w[0] >= w[1] && w[0] >= w[2] ? 0 : w[1] >= w[2];
    records.push_back(r);
  }
  const MetricsAccumulator acc = Collect(3, records);
  const TargetMetrics m = acc.Compute();
  double macro = 0;
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const double expected = PairAuc(records, s);
    EXPECT_NEAR(m.auc[s], expected, 1e-12);
    const auto curve = acc.RocCurve(s);
    ASSERT_GE(curve.size(), 2u);
    EXPECT_EQ(curve.front().falsePositiveRate, 0);
    EXPECT_EQ(curve.front().truePositiveRate, 0);
    EXPECT_EQ(curve.back().falsePositiveRate, 1);
    EXPECT_EQ(curve.back().truePositiveRate, 1);
    EXPECT_NEAR(CurveArea(curve), expected, 1e-12);
    macro += expected;
  }
  EXPECT_NEAR(m.aucMacro, macro / 3, 1e-12);
  EXPECT_GT(m.aucMacro, 0.55);
}

TEST(Metrics, RefusesWhatCannotBeRanked) {
  MetricsAccumulator acc(2);
  EXPECT_THROW(acc.Add(2, {0.5, 0.5}), std::invalid_argument);
  EXPECT_THROW(acc.Add(-1, {0.5, 0.5}), std::invalid_argument);
  EXPECT_THROW(acc.Add(0, {1.0}), std::invalid_argument);
  EXPECT_THROW(acc.Add(0, {NAN, 0.5}), std::invalid_argument);
  EXPECT_THROW(acc.Add(0, {-0.1, 1.1}), std::invalid_argument);
  EXPECT_EQ(acc.records(), 0u);
}

}  // namespace
