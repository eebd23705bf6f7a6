// Independence tests, p-values, mutual information and family scores
// against tables worked by hand and sums over the records.
#include <gtest/gtest.h>

#include <cmath>

#include "bnpmml/learn_statistics.h"
#include "bnpmml/structure.h"
#include "learn_fixtures.h"
#include "reference.h"

namespace {

using bnpmml::learn::ChiSquarePValue;
using Kind = bnpmml::learn::Test;
using bnpmml::learn::TestTable;

TEST(IndependenceTest, TwoByTwoCheckValues) {
  // Cells run by stratum, then X, then Y. The row and column sums are all 40 of 80, so each cell
  // expects 20 and chi-square is 4 * 10 * 10 / 20 = 20.
  const std::vector<double> counts = {30, 10, 10, 30};
  const auto g2 = TestTable(counts, 1, 2, 2, Kind::kG2);
  // 2 (60 log 1.5 + 20 log 0.5)
  EXPECT_NEAR(g2.statistic, 2 * (60 * std::log(1.5) + 20 * std::log(0.5)),
              1e-12);
  EXPECT_NEAR(g2.statistic, 20.93, 0.005);
  EXPECT_EQ(g2.df, 1);
  const auto chi2 = TestTable(counts, 1, 2, 2, Kind::kChi2);
  EXPECT_DOUBLE_EQ(chi2.statistic, 20.0);
  EXPECT_EQ(chi2.df, 1);
  // One degree of freedom: P(Z^2 > x) = erfc(sqrt(x / 2)).
  EXPECT_NEAR(chi2.pValue, std::erfc(std::sqrt(10.0)), 1e-15);
}

TEST(IndependenceTest, PValuesAgainstClosedForms) {
  // Even degrees of freedom have a closed form: exp(-x/2) times the first
  // df/2 terms of the series of exp(x/2).
  for (double df : {2.0, 4.0, 10.0, 40.0})
    for (double x : {0.01, 0.5, 1.0, 3.0, 7.5, 20.0, 60.0, 150.0}) {
      SCOPED_TRACE(testing::Message() << "df " << df << " x " << x);
      // For df 4 and x 3 the terms are 1 and 1.5, so the expected value is 2.5 exp(-1.5), about
      // 0.558.
      double term = 1, sum = 1;
      for (int k = 1; k < df / 2; ++k) {
        term *= x / 2 / k;
        sum += term;
      }
      const double expected = std::exp(-x / 2) * sum;
      // The relative part suits ordinary values. The absolute 1e-12 takes over in the far tail,
      // where x = 150 leaves an expected value near exp(-75).
      EXPECT_NEAR(ChiSquarePValue(x, df), expected, 1e-12 + 1e-10 * expected);
    }
  for (double x : {0.1, 2.0, 9.0, 30.0})
    EXPECT_NEAR(ChiSquarePValue(x, 1), std::erfc(std::sqrt(x / 2)), 1e-13);
  // A statistic of 0, or no degree of freedom at all, is no evidence against independence, so the
  // p-value is exactly 1.
  EXPECT_EQ(ChiSquarePValue(0, 3), 1.0);
  EXPECT_EQ(ChiSquarePValue(5, 0), 1.0);
}

TEST(IndependenceTest, DegreesOfFreedomLeaveOutEmptyRowsColumnsAndStrata) {
  // Three strata of a 3 x 2 table: the first full, the second with an
  // empty row of X, the third empty.
  const std::vector<double> counts = {5, 7, 3, 9, 4, 4,  //
                                      6, 2, 0, 0, 1, 8,  //
                                      0, 0, 0, 0, 0, 0};
  for (Kind test : {Kind::kG2, Kind::kChi2}) {
    const auto all = TestTable(counts, 3, 3, 2, test);
    // Rows and columns count per stratum, less one each: (3 - 1)(2 - 1) = 2 for the first, (2 -
    // 1)(2 - 1) = 1 for the second with its empty row, and 0 for the third.
    EXPECT_EQ(all.df, 2 + 1 + 0);
    // The statistic is the sum of the strata's own.
    const std::vector<double> first(counts.begin(), counts.begin() + 6);
    // The third stratum is left out of the sum below because an empty one adds nothing to the
    // statistic.
    const std::vector<double> second(counts.begin() + 6, counts.begin() + 12);
    EXPECT_NEAR(all.statistic,
                TestTable(first, 1, 3, 2, test).statistic +
                    TestTable(second, 1, 3, 2, test).statistic,
                1e-12);
  }
  // A table with one state seen on a side has no degree of freedom.
  const auto none = TestTable({4, 0, 6, 0}, 1, 2, 2, Kind::kG2);
  // The second column of Y is empty, which leaves (2 - 1)(1 - 1) = 0.
  EXPECT_EQ(none.df, 0);
  EXPECT_EQ(none.pValue, 1.0);
}

TEST(IndependenceTest, HandComputedThreeByTwo) {
  // Expected counts (row sum x column sum / 60) worked by hand.
  const std::vector<double> n = {10, 10, 5, 15, 20, 0};
  // The rows sum to 20 each and the columns to 35 and 25, so the expected counts are 11.67 and
  // 8.33 in each row.
  const double e[6] = {35.0 * 20 / 60, 25.0 * 20 / 60, 35.0 * 20 / 60,
                       25.0 * 20 / 60, 35.0 * 20 / 60, 25.0 * 20 / 60};
  double g2 = 0, chi2 = 0;
  for (int i = 0; i < 6; ++i) {
    // The last cell is 0: in G² it adds nothing, as n log n goes to 0, and the test guards the
    // logarithm. In chi-square it still adds its expected count, 8.33.
    if (n[i] > 0) g2 += 2 * n[i] * std::log(n[i] / e[i]);
    chi2 += (n[i] - e[i]) * (n[i] - e[i]) / e[i];
  }
  const auto g = TestTable(n, 1, 3, 2, Kind::kG2);
  const auto c = TestTable(n, 1, 3, 2, Kind::kChi2);
  EXPECT_NEAR(g.statistic, g2, 1e-12);
  EXPECT_NEAR(c.statistic, chi2, 1e-12);
  EXPECT_EQ(g.df, 2);
  // With two degrees of freedom the tail probability is just exp(-x / 2).
  EXPECT_NEAR(g.pValue, std::exp(-g2 / 2), 1e-15);
}

class FromRecords : public testing::Test {
 protected:
  // Runs before each test on a fresh object, with a fixed seed. The tests start from the same 3000
  // records, and one that edits data_ does not affect the others.
  void SetUp() override {
    std::mt19937_64 rng(7);
    const auto net = bnpmml_test::RandomNetwork(rng, 5, 4, 2, 0.1);
    data_ = bnpmml_test::SampleData(net, 3000, rng);
  }
  bnpmml::learn::CodedData data_;
};

TEST_F(FromRecords, ConditionalMutualInformationIsTheDirectSum) {
  bnpmml::learn::DataCounts counts(data_);
  // The conditioning sets grow from none to three variables, and one pair is given high to low, so
  // the column order of the library's tables is tried too.
  const std::vector<std::pair<std::pair<int, int>, std::vector<int>>> cases = {
      {{0, 1}, {}}, {{1, 3}, {2}}, {{4, 0}, {1, 2}}, {{2, 3}, {0, 1, 4}}};
  for (const auto& [xy, z] : cases) {
    const double expected =
        bnpmml_test::DirectMutualInformation(data_, xy.first, xy.second, z);
    EXPECT_NEAR(bnpmml::learn::ConditionalMutualInformation(
                    counts, xy.first, xy.second, z, 1 << 20),
                expected, 1e-12);
    // G² = 2 N I.
    EXPECT_NEAR(bnpmml::learn::IndependenceTest(counts, xy.first, xy.second, z,
                                                Kind::kG2, 1 << 20)
                    .statistic,
                2 * 3000 * expected, 1e-8);
  }
}

TEST_F(FromRecords, ObservedStrataGiveTheDenseTestAndSmallDataNoPower) {
  bnpmml::learn::DataCounts counts(data_);
  const std::vector<int> z = {1, 2, 4};
  std::size_t strata = 0;
  // Sets `strata` to the number of strata returned, which TestTable needs below to split the
  // cells.
  const auto observed = counts.CountObserved(0, 3, z, 1 << 20, strata);
  std::size_t all = 1;
  for (int v : z) all *= data_.stateCounts[v];
  EXPECT_LE(strata, all);
  // The conditioning variables come first and X and Y last, because TestTable expects whole strata
  // one after the other. This table also holds the strata no record reaches; they add neither to
  // the statistic nor to the degrees of freedom, so both tables must give the same test.
  const auto dense = counts.Count({1, 2, 4, 0, 3}, 1 << 20);
  for (Kind test : {Kind::kG2, Kind::kChi2}) {
    const int rx = data_.stateCounts[0], ry = data_.stateCounts[3];
    const auto a = TestTable(observed, strata, rx, ry, test);
    const auto b = TestTable(dense, all, rx, ry, test);
    EXPECT_NEAR(a.statistic, b.statistic, 1e-9);
    EXPECT_EQ(a.df, b.df);
  }
  // Fewer than 5 records a cell: no power, independence, though the same
  // pair is dependent given these in all the records.
  const double cells =
      data_.stateCounts[0] * data_.stateCounts[3] * static_cast<double>(all);
  std::vector<std::size_t> rows(200);
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = r;
  const auto few = data_.Subset(rows);
  // The check below means something only if 200 records really are too few, which depends on the
  // state counts drawn. With two states everywhere there would be 32 cells and a limit of 160, and
  // 200 records would be enough.
  ASSERT_LT(200, 5 * cells);
  const auto none = bnpmml::learn::IndependenceTest(
      bnpmml::learn::DataCounts(few), 0, 3, z, Kind::kG2, 1 << 20);
  EXPECT_EQ(none.statistic, 0);
  EXPECT_EQ(none.pValue, 1);
}

TEST_F(FromRecords, FamilyScoresMatchRecordByRecordSums) {
  bnpmml::learn::DataCounts counts(data_);
  // Entry v lists the parents of variable v, from none up to two; in the last one the parents are
  // out of column order.
  const std::vector<std::vector<int>> parents = {{}, {0}, {0, 1}, {2}, {3, 0}};
  double q = 0;  // the free parameters: sum of q_i (r_i - 1)
  for (int v = 0; v < 5; ++v) {
    double rows = 1;
    for (int p : parents[v]) rows *= data_.stateCounts[p];
    // A variable with r states has r - 1 free numbers in each row, as the last follows from the
    // others. BIC below takes off half of log N for each of them.
    q += rows * (data_.stateCounts[v] - 1);
  }
  const double ll = bnpmml_test::DirectLogLikelihood(data_, parents);
  using bnpmml::learn::ScoreType;
  const bnpmml::learn::Graph graph{parents};
  EXPECT_NEAR(GraphScore(counts, graph, {ScoreType::kLogLik, 1}), ll, 1e-8);
  EXPECT_NEAR(GraphScore(counts, graph, {ScoreType::kBic, 1}),
              ll - 0.5 * std::log(3000.0) * q, 1e-8);
  for (double ess : {1.0, 10.0})
    EXPECT_NEAR(GraphScore(counts, graph, {ScoreType::kBdeu, ess}),
                bnpmml_test::SequentialBdeu(data_, parents, ess), 1e-7);
}

TEST_F(FromRecords, CountsLeaveOutRecordsMissingAVariableAndWeighThem) {
  // Record 0 loses one of the two counted variables and record 1 weighs 1.5 more than the rest.
  // The pair's table therefore sums to 3000.5, while Total() still includes record 0 and gives
  // 3001.5.
  data_.columns[1][0] = bnpmml::learn::CodedData::kMissing;
  data_.weights.assign(data_.Records(), 1.0);
  data_.weights[1] = 2.5;
  bnpmml::learn::DataCounts counts(data_);
  const auto table = counts.Count({0, 1}, 1 << 20);
  double sum = 0;
  for (double n : table) sum += n;
  EXPECT_DOUBLE_EQ(sum, 3000 - 1 + 1.5);
  EXPECT_DOUBLE_EQ(counts.Total(), 3000 + 1.5);
  // The second argument limits the cells of a table; the joint table of all five variables goes
  // past 8 and is refused with an exception.
  EXPECT_THROW(counts.Count({0, 1, 2, 3, 4}, 8), std::length_error);
}

}  // namespace
