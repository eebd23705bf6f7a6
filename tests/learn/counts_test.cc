// Counting records, checked against counts made by a plain loop over the
// drawn states: each way of treating missing cells, weights, threads,
// merging, and the errors that stop a count.
#include "bnpmml/counts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "learn_fixture.h"

namespace {

using bnpmml::Counts;
using bnpmml::Missing;

// The tables of a, b and c|a,b counted by hand.
std::vector<std::vector<double>> ByHand(const bnpmml_test::Sample& s,
                                        Missing missing, bool weighted) {
  std::vector<std::vector<double>> t = {std::vector<double>(3, 0),
                                        std::vector<double>(2, 0),
                                        std::vector<double>(12, 0)};
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const auto& r = s.records[i];
    const double w = weighted ? s.weights[i] : 1;
    if (missing == Missing::kListwise && (r[0] < 0 || r[1] < 0 || r[2] < 0))
      continue;
    if (r[0] >= 0) t[0][r[0]] += w;
    if (r[1] >= 0) t[1][r[1]] += w;
    if (r[0] >= 0 && r[1] >= 0 && r[2] >= 0)
      t[2][(r[0] * 2 + r[1]) * 2 + r[2]] += w;
  }
  return t;
}

Counts CountCsv(const bnpmml::Network& net, const std::string& csv,
                const bnpmml::CountOptions& options, int threads = 1) {
  std::istringstream in(csv);
  bnpmml::RecordOptions ro;
  ro.source = "d.csv";
  ro.threads = threads;
  bnpmml::RecordReader reader(net, in, ro);
  return bnpmml::CountRecords(net, reader, options);
}

TEST(Counts, EqualCountsMadeByHand) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const bnpmml_test::Sample s = bnpmml_test::Draw(40000, 0.15, 7);
  const std::string csv = bnpmml_test::Csv(net, s);
  for (Missing missing : {Missing::kListwise, Missing::kAvailable}) {
    for (bool weighted : {false, true}) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(missing) << " "
                                        << weighted << " " << threads);
        bnpmml::CountOptions o;
        o.missing = missing;
        if (weighted) o.weightColumn = "w";
        const Counts c = CountCsv(net, csv, o, threads);
        const auto expected = ByHand(s, missing, weighted);
        ASSERT_EQ(c.FamilyCount(), 3u);
        for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(c.Table(f), expected[f]);
        EXPECT_EQ(c.records, s.records.size());
      }
    }
  }
}

TEST(Counts, WeightsCountAsRepeatedRecords) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const bnpmml_test::Sample s = bnpmml_test::Draw(3000, 0.1, 3);
  bnpmml_test::Sample repeated;
  for (std::size_t i = 0; i < s.records.size(); ++i)
    for (int k = 0; k < s.weights[i]; ++k) {
      repeated.records.push_back(s.records[i]);
      repeated.weights.push_back(1);
    }
  bnpmml::CountOptions weighted;
  weighted.weightColumn = "w";
  const Counts a = CountCsv(net, bnpmml_test::Csv(net, s), weighted);
  const Counts b = CountCsv(net, bnpmml_test::Csv(net, repeated), {});
  for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(a.Table(f), b.Table(f));
  EXPECT_EQ(a.weight, b.weight);
  EXPECT_EQ(a.weight, static_cast<double>(b.used));
}

TEST(Counts, PartsAddUpToTheWhole) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const bnpmml_test::Sample s = bnpmml_test::Draw(5000, 0.2, 11);
  bnpmml_test::Sample first, second;
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    auto& part = i < 1700 ? first : second;
    part.records.push_back(s.records[i]);
    part.weights.push_back(s.weights[i]);
  }
  Counts sum;
  sum += CountCsv(net, bnpmml_test::Csv(net, first), {});
  sum += CountCsv(net, bnpmml_test::Csv(net, second), {});
  const Counts whole = CountCsv(net, bnpmml_test::Csv(net, s), {});
  for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(sum.Table(f), whole.Table(f));
  EXPECT_EQ(sum.records, whole.records);
  EXPECT_EQ(sum.used, whole.used);
  Counts other(net, {{0, {}}});
  EXPECT_THROW(other += whole, std::invalid_argument);
}

TEST(Counts, ColumnsCountAsTheCsvDoes) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const bnpmml_test::Sample s = bnpmml_test::Draw(20000, 0.15, 5);
  std::vector<std::vector<std::int32_t>> columns(3);
  std::vector<double> weights;
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    for (int v = 0; v < 3; ++v) columns[v].push_back(s.records[i][v]);
    weights.push_back(s.weights[i]);
  }
  const Counts c = bnpmml::CountColumns(
      net, {columns[0].data(), columns[1].data(), columns[2].data()},
      weights.data(), s.records.size(), Missing::kAvailable, 4);
  const auto expected = ByHand(s, Missing::kAvailable, true);
  for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(c.Table(f), expected[f]);
  // b's column absent: b's family and c's are never complete.
  const Counts without =
      bnpmml::CountColumns(net, {columns[0].data(), nullptr, columns[2].data()},
                           nullptr, s.records.size(), Missing::kAvailable);
  EXPECT_EQ(without.Table(1), std::vector<double>(2, 0));
  EXPECT_EQ(without.Table(2), std::vector<double>(12, 0));
  EXPECT_EQ(without.Table(0), ByHand(s, Missing::kAvailable, false)[0]);
}

TEST(Counts, ArbitraryFamilies) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const bnpmml_test::Sample s = bnpmml_test::Draw(2000, 0.0, 9);
  // b given c, a shaped as b's family of parents c, a: row c * 3 + a.
  Counts c(net, {{1, {2, 0}}});
  for (const auto& r : s.records) c.Add(r.data(), 1, Missing::kAvailable);
  std::vector<double> expected(12, 0);
  for (const auto& r : s.records) expected[(r[2] * 3 + r[0]) * 2 + r[1]] += 1;
  EXPECT_EQ(c.Table(0), expected);
  EXPECT_THROW(Counts(net, {{1, {1}}}), std::invalid_argument);
  EXPECT_THROW(Counts(net, {{3, {}}}), std::invalid_argument);
}

TEST(Counts, ErrorsNameLineAndColumn) {
  const bnpmml::Network net = bnpmml_test::Collider();
  struct Case {
    std::string csv;
    const char* weight;
    const char* message;
  };
  const Case cases[] = {
      {"a,b\nx,no\nq,yes\n", "",
       "d.csv:3: column 1 (a): \"q\" is no state of a (no such state); its "
       "states: x, y, z"},
      {"a,w\nx,1\nx,\n", "w", "d.csv:3: column 2 (w): the weight is missing"},
      {"a,w\nx,-1\n", "w",
       "d.csv:2: column 2 (w): the weight \"-1\" is negative or infinite"},
      {"a,w\nx,heavy\n", "w",
       "d.csv:2: column 2 (w): the weight \"heavy\" is not a number"},
      {"a,w\nx,NaN\n", "w",
       "d.csv:2: column 2 (w): the weight \"NaN\" is not a number"},
      {"a\nx\n", "w", "d.csv:1: no column named w for the weights"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    bnpmml::CountOptions o;
    o.weightColumn = c.weight;
    try {
      CountCsv(net, c.csv, o);
      ADD_FAILURE() << "no error";
    } catch (const bnpmml::RecordError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  bnpmml::CountOptions ignore;
  ignore.ignoreUnknown = true;
  const Counts c = CountCsv(net, "a,b\nx,no\nq,yes\nz,maybe\n", ignore);
  EXPECT_EQ(c.unknown, 2u);
  EXPECT_EQ(c.Table(0), (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(c.Table(1), (std::vector<double>{1, 1}));
}

}  // namespace

// Cells resolve as score resolves them: numbers into bins (edges closed
// above), numbers equal to a state's value, invalid values and ranges as
// missing, a number in no bin as no state.
TEST(Counts, ValuesResolveAsScoreResolvesThem) {
  bnpmml::Network net;
  bnpmml::Variable t;
  t.name = "t";
  t.kind = bnpmml::Kind::kDiscretised;
  t.states = {"cold", "mild", "hot"};
  t.low = 0;
  t.cutPoints = {10, 50};
  t.high = 100;
  t.invalidValues = {{false, "", -999, ""}};
  t.invalidRange = std::make_pair(60.0, 70.0);
  bnpmml::Variable n;
  n.name = "n";
  n.kind = bnpmml::Kind::kCategoricalNumeric;
  n.states = {"1", "2.5"};
  n.stateValues = std::vector<double>{1, 2.5};
  net.variables = {t, n};
  const std::string csv =
      "t,n\n5,1\n10,2.50\n10.5,1.0\n-999,2.5\nhot,\n65,NaN\n100,1e0\n";
  const Counts c = CountCsv(net, csv, {});
  EXPECT_EQ(c.Table(0), (std::vector<double>{2, 1, 2}));
  EXPECT_EQ(c.Table(1), (std::vector<double>{3, 2}));
  try {
    CountCsv(net, "t,n\n5,1\n100.5,1\n", {});
    ADD_FAILURE() << "no error";
  } catch (const bnpmml::RecordError& e) {
    EXPECT_STREQ(e.what(),
                 "d.csv:3: column 1 (t): \"100.5\" is no state of t (outside "
                 "the bounds); its states: cold, mild, hot");
  }
}
