// Fitted and updated tables, against counts made by a plain loop: maximum
// likelihood, each prior, rows no record reached, continued training equal
// to one fit of all the data, and the counts kept through PMML.
#include "bnpmml/fit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/load.h"
#include "learn_fixture.h"

namespace {

using bnpmml::Counts;
using bnpmml::Missing;
using bnpmml::Prior;

// The c|a,b table of complete records, counted by hand: 6 rows of 2.
std::vector<double> CByHand(const bnpmml_test::Sample& s) {
  // Only records with a, b and c all known are counted, each as 1 whatever its weight in the
  // sample. A record {2, 1, 1} adds to cell (2 * 2 + 1) * 2 + 1 = 11, the last one.
  std::vector<double> t(12, 0);
  for (const auto& r : s.records)
    if (r[0] >= 0 && r[1] >= 0 && r[2] >= 0)
      t[(r[0] * 2 + r[1]) * 2 + r[2]] += 1;
  return t;
}

// Adds each record with weight 1 and ignores the sample's own weights, so that the totals can be
// compared with CByHand.
Counts CountOf(const bnpmml::Network& net, const bnpmml_test::Sample& s) {
  Counts c(net);
  for (const auto& r : s.records) c.Add(r.data(), 1, Missing::kAvailable);
  return c;
}

TEST(Fit, EachPriorOnTheCountsMadeByHand) {
  const bnpmml::Network net = bnpmml_test::Collider();
  // Few records, and no b = yes with a = z, so that one row is never seen.
  bnpmml_test::Sample s = bnpmml_test::Draw(300, 0.1, 2);
  // Turning b into "no" wherever a is z empties row 2 * 2 + 1 = 5 of c's table. Records with a = z
  // and b missing stay as they are, and CByHand skips them.
  for (auto& r : s.records)
    if (r[0] == 2 && r[1] == 1) r[1] = 0;
  const std::vector<double> n = CByHand(s);
  struct Case {
    const char* prior;
    double alpha;  // per cell of c's table: 6 rows, 2 states
  };
  // bdeu spreads its value over the whole table, so 6 over 12 cells is 0.5 a cell, the same as
  // dirichlet:0.5 for this table. A table of another size would get another share.
  const Case cases[] = {{"none", 0},
                        {"laplace", 1},
                        {"dirichlet:0.5", 0.5},
                        {"bdeu:6", 6.0 / 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prior);
    bnpmml::FitReport report;
    const bnpmml::Network fitted =
        bnpmml::Fit(net, CountOf(net, s), bnpmml::ParsePrior(c.prior), &report);
    const bnpmml::Table& t = fitted.variables[2].table;
    ASSERT_EQ(t.probabilities.size(), 12u);
    for (std::size_t row = 0; row < 6; ++row) {
      const double total = n[row * 2] + n[row * 2 + 1];
      // The total holds the records alone, without what the prior adds; a later Update relies on
      // that number.
      EXPECT_EQ(t.totalN[row], total);
      for (std::size_t k = 0; k < 2; ++k) {
        // The sum is 0 only for an unseen row without a prior, and that row becomes uniform. With
        // a prior an unseen row gives alpha / (2 alpha), again 0.5. A seen row with counts 3 and 1
        // under laplace gives 4/6 and 2/6.
        const double expected =
            total + 2 * c.alpha > 0
                ? (n[row * 2 + k] + c.alpha) / (total + 2 * c.alpha)
                : 0.5;
        EXPECT_NEAR(t.probabilities[row * 2 + k], expected, 1e-15);
      }
    }
    EXPECT_EQ(n[10] + n[11], 0);  // the row a = z, b = yes
    // One number per variable: a and b have a single row each, which the data reach, and c has the
    // one emptied above. It is reported under each prior, also where the prior fills the row.
    EXPECT_EQ(report.unseenRows, (std::vector<std::size_t>{0, 0, 1}));
  }
}

TEST(Fit, PriorTexts) {
  // A null error marks a text that must parse; for the others the kind and value are only
  // placeholders, since the exception comes before they are compared.
  struct Case {
    const char* text;
    Prior::Kind kind;
    double value;
    const char* error;
  };
  const Case cases[] = {
      {"none", Prior::Kind::kNone, 0, nullptr},
      {"bdeu:10", Prior::Kind::kBdeu, 10, nullptr},
      {"dirichlet:.5", Prior::Kind::kDirichlet, 0.5, nullptr},
      {"bdeu", Prior::Kind::kNone, 0,
       "'bdeu': bdeu needs a value, as in bdeu:1"},
      {"dirichlet:0", Prior::Kind::kNone, 0,
       "'dirichlet:0': '0' is not a positive number"},
      {"dirichlet:-1", Prior::Kind::kNone, 0,
       "'dirichlet:-1': '-1' is not a positive number"},
      {"bdeu:x", Prior::Kind::kNone, 0,
       "'bdeu:x': 'x' is not a positive number"},
      {"k2", Prior::Kind::kNone, 0,
       "'k2': not none, laplace, dirichlet:A or bdeu:ESS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both wrong outcomes are caught: a text that parses though an error was expected fails on the
    // null check, and one that throws though it should parse fails in the handler and prints the
    // message.
    try {
      const Prior p = bnpmml::ParsePrior(c.text);
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(p.kind, c.kind);
      EXPECT_EQ(p.value, c.value);
    } catch (const std::invalid_argument& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Continued training works because a fitted table keeps its row totals: probability times total
// gives back the old counts, to which the new ones are added. The products are rounded, hence
// tolerances instead of equality.
TEST(Fit, UpdateOfAFitEqualsOneFitOfAllTheData) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const bnpmml_test::Sample a = bnpmml_test::Draw(2000, 0.2, 21);
  const bnpmml_test::Sample b = bnpmml_test::Draw(700, 0.2, 22);
  bnpmml_test::Sample both = a;
  both.records.insert(both.records.end(), b.records.begin(), b.records.end());
  const bnpmml::Network updated =
      bnpmml::Update(bnpmml::Fit(net, CountOf(net, a), {}), CountOf(net, b));
  const bnpmml::Network whole = bnpmml::Fit(net, CountOf(net, both), {});
  for (std::size_t v = 0; v < 3; ++v) {
    const bnpmml::Table& u = updated.variables[v].table;
    const bnpmml::Table& w = whole.variables[v].table;
    ASSERT_EQ(u.probabilities.size(), w.probabilities.size());
    for (std::size_t i = 0; i < u.probabilities.size(); ++i)
      EXPECT_NEAR(u.probabilities[i], w.probabilities[i], 1e-12);
    for (std::size_t r = 0; r < u.rows; ++r)
      EXPECT_NEAR(u.totalN[r], w.totalN[r], 1e-9);
  }
}

TEST(Fit, UpdateKeepsRowsTheNewDataNeverReaches) {
  bnpmml::Network net = bnpmml_test::Collider();
  bnpmml::Table& t = net.variables[2].table;
  t.probabilities = {0.9, 0.1, 0.8, 0.2, 0.7, 0.3,
                     0.6, 0.4, 0.5, 0.5, 0.4, 0.6};
  // Row 0 stands for ten earlier records, 9 of lo and 1 of hi. Five more of hi make 9 and 6 out of
  // 15, the values expected below.
  t.totalN = {10, 0, 0, 0, 0, 0};
  Counts c(net);
  const int record[] = {0, 0, 1};  // row 0 only
  c.Add(record, 5, Missing::kAvailable);
  bnpmml::FitReport report;
  const bnpmml::Network u = bnpmml::Update(net, c, &report);
  const bnpmml::Table& after = u.variables[2].table;
  EXPECT_NEAR(after.probabilities[0], 9.0 / 15, 1e-15);
  EXPECT_NEAR(after.probabilities[1], 6.0 / 15, 1e-15);
  EXPECT_EQ(after.totalN[0], 15);
  // Compared exactly, so rows without new data must be carried over with no arithmetic. Their
  // total is 0, yet they keep values such as 0.8 and 0.2 and do not turn uniform.
  EXPECT_EQ(
      std::vector<double>(after.probabilities.begin() + 2,
                          after.probabilities.end()),
      std::vector<double>(t.probabilities.begin() + 2, t.probabilities.end()));
  // Rows 1 to 5 of c got nothing from the new counts; what the table held before does not matter
  // here.
  EXPECT_EQ(report.unseenRows[2], 5u);
  // These counts cover a alone, so there is nothing to update b and c with, and Update has to
  // refuse them.
  Counts other(net, {{0, {}}});
  EXPECT_THROW(bnpmml::Update(net, other), std::invalid_argument);
}

// The row totals must survive the file as well as the probabilities, or a network read back could
// not be trained further. Totals are whole numbers here and must match exactly; probabilities may
// differ in the last few bits.
TEST(Fit, CountsSurviveAPmmlRoundTrip) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const bnpmml_test::Sample s = bnpmml_test::Draw(500, 0.1, 4);
  const bnpmml::Network fitted = bnpmml::Fit(net, CountOf(net, s), {});
  std::ostringstream pmml;
  bnpmml::Write(fitted, bnpmml::Format::kPmml, pmml);
  const bnpmml::Network back =
      bnpmml::LoadBytes(pmml.str(), "fit.pmml").network;
  ASSERT_EQ(back.variables.size(), 3u);
  for (std::size_t v = 0; v < 3; ++v) {
    const bnpmml::Table& a = fitted.variables[v].table;
    const bnpmml::Table& b = back.variables[v].table;
    ASSERT_EQ(b.probabilities.size(), a.probabilities.size());
    for (std::size_t i = 0; i < a.probabilities.size(); ++i)
      EXPECT_DOUBLE_EQ(b.probabilities[i], a.probabilities[i]);
    EXPECT_EQ(b.totalN, a.totalN);
  }
}

}  // namespace
