// `fit` and `update` run as processes: the tables they write against counts
// made by a plain loop, the summary, and the data errors that write nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/load.h"
#include "learn_fixture.h"
#include "tool_run.h"

namespace {

using bnpmml_test::RunTool;
using bnpmml_test::TempFile;
using bnpmml_test::ToolRun;

// Serialises the network in memory, so that the tests can put it in a temporary file and hand the
// tool a structure to read.
std::string PmmlOf(const bnpmml::Network& net) {
  std::ostringstream out;
  bnpmml::Write(net, bnpmml::Format::kPmml, out);
  return out.str();
}

// Deletes whatever an earlier run left under this name, so a file found there afterwards was
// written by the run under test. The result of the removal is ignored because the file is usually
// absent. Nothing deletes the file again after the test.
std::string Fresh(const std::string& name) {
  const std::string path = testing::TempDir() + name;
  std::remove(path.c_str());
  return path;
}

TEST(FitCommand, WritesTheTablesOfTheCountsAndSaysWhatItRead) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const TempFile structure("fit_collider.pmml", PmmlOf(net));
  const bnpmml_test::Sample s = bnpmml_test::Draw(3000, 0.1, 8);
  const TempFile data("fit_collider.csv", bnpmml_test::Csv(net, s));
  const std::string out = Fresh("fit_fitted.pmml");
  const ToolRun r = RunTool({"fit", structure.path, data.path, "-o", out,
                             "--missing", "listwise", "--weight", "w"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One cell for each state of the third variable under each combination of the first two: 3 * 2
  // rows of 2 states. The record {2, 1, 0} lands in cell (2 * 2 + 1) * 2 + 0 = 10, which is row 5,
  // state 0.
  std::vector<double> n(12, 0);
  std::size_t used = 0;
  double weight = 0;
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const auto& x = s.records[i];
    // A negative state marks a missing value. Dropping the whole record for a single one is what
    // --missing listwise asks of the tool, so both sides count the same records.
    if (x[0] < 0 || x[1] < 0 || x[2] < 0) continue;
    n[(x[0] * 2 + x[1]) * 2 + x[2]] += s.weights[i];
    ++used;
    weight += s.weights[i];
  }
  const bnpmml::Network fitted = bnpmml::Load(out).network;
  const bnpmml::Table& t = fitted.variables[2].table;
  // The total of a row is compared exactly, the quotient only to within rounding. A row without
  // any weight would make the quotient 0 / 0 and fail the comparison, so the sample has to reach
  // all six rows, as the summary checked below also says.
  for (std::size_t row = 0; row < 6; ++row) {
    const double total = n[row * 2] + n[row * 2 + 1];
    EXPECT_EQ(t.totalN[row], total);
    EXPECT_NEAR(t.probabilities[row * 2 + 1], n[row * 2 + 1] / total, 1e-15);
  }
  EXPECT_NE(r.err.find("ignoring the column note, which names no variable"),
            std::string::npos)
      << r.err;
  // The weight is cast to an integer because std::to_string of a double would append six decimals,
  // which the expected text lacks.
  EXPECT_NE(r.err.find("bnpmml fit: read 3000 records, used " +
                       std::to_string(used) + ", weighted total " +
                       std::to_string(static_cast<long long>(weight)) +
                       ", 0 rows never seen\n"),
            std::string::npos)
      << r.err;
}

TEST(FitCommand, DataThatDoesNotFitWritesNothing) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const TempFile structure("bad_collider.pmml", PmmlOf(net));
  struct Case {
    std::string csv;
    std::vector<std::string> options;
    const char* error;
  };
  const Case cases[] = {
      {"a,b,c\nx,no,lo\ny,perhaps,hi\n",
       {},
       ":3: column 2 (b): \"perhaps\" is no state of b (no such state); its "
       "states: no, yes\n"},
      {"a,b\nx,no\n",
       {"--missing", "listwise"},
       ": no column for c, so with --missing listwise no record would "
       "count; give --missing available\n"},
      {"a,b,c,w\nx,no,lo,-2\n",
       {"--weight", "w"},
       ":2: column 4 (w): the weight \"-2\" is negative or infinite\n"},
      {"a,b,c\nx,no,lo\n",
       {"--prior", "bdeu:0"},
       "--prior 'bdeu:0': '0' is not a positive number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    const TempFile data("bad_bad.csv", c.csv);
    const std::string out = Fresh("bad_never.pmml");
    std::vector<std::string> args = {"fit", structure.path, data.path, "-o",
                                     out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The values q and perhaps name no state, so the second record keeps only its value for c. With
  // the parents of c unknown it adds to no table, which leaves one record used. That record fills
  // one of the six rows of c, hence 5 rows never seen.
  const TempFile data("bad_unknown.csv", "a,b,c\nx,no,lo\nq,perhaps,hi\n");
  const std::string out = Fresh("bad_ignored.pmml");
  const ToolRun r = RunTool({"fit", structure.path, data.path, "-o", out,
                             "--ignore-unknown", "--missing", "available"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("read 2 records, used 1, weighted total 1, 5 rows "
                       "never seen, 2 values naming no state counted as "
                       "missing\n"),
            std::string::npos)
      << r.err;
}

// Fitting on one sample and updating with a second must give what a single fit on both gives. The
// update is handed only the fitted network and the second sample, so the weight of the first has
// to come from the counts stored in that network.
TEST(UpdateCommand, AddsToTheCountsTheNetworkCarries) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const TempFile structure("update_collider.pmml", PmmlOf(net));
  const bnpmml_test::Sample a = bnpmml_test::Draw(1500, 0.1, 30);
  const bnpmml_test::Sample b = bnpmml_test::Draw(900, 0.1, 31);
  bnpmml_test::Sample both = a;
  // Records and weights are parallel lists, so both are extended in the same order to keep each
  // weight with its record.
  both.records.insert(both.records.end(), b.records.begin(), b.records.end());
  both.weights.insert(both.weights.end(), b.weights.begin(), b.weights.end());
  const TempFile da("update_a.csv", bnpmml_test::Csv(net, a));
  const TempFile db("update_b.csv", bnpmml_test::Csv(net, b));
  const TempFile dab("update_ab.csv", bnpmml_test::Csv(net, both));
  const std::string fa = Fresh("update_fa.pmml"), u = Fresh("update_u.json"),
                    fab = Fresh("update_fab.pmml");
  ASSERT_EQ(RunTool({"fit", structure.path, da.path, "-o", fa}).status, 0);
  ASSERT_EQ(RunTool({"update", fa, db.path, "-o", u}).status, 0);
  ASSERT_EQ(RunTool({"fit", structure.path, dab.path, "-o", fab}).status, 0);
  const bnpmml::Network updated = bnpmml::Load(u).network;
  const bnpmml::Network whole = bnpmml::Load(fab).network;
  for (std::size_t v = 0; v < 3; ++v) {
    const bnpmml::Table& x = updated.variables[v].table;
    const bnpmml::Table& y = whole.variables[v].table;
    // The loop below indexes both tables by the size of the first, so a difference in size has to
    // stop the test here.
    ASSERT_EQ(x.probabilities.size(), y.probabilities.size());
    for (std::size_t i = 0; i < x.probabilities.size(); ++i)
      EXPECT_NEAR(x.probabilities[i], y.probabilities[i], 1e-12);
    // Equal probabilities alone would not show that the counts were carried on; a later update
    // would weigh old against new data wrongly if these totals were off. They are sums reached by
    // different routes, hence the tolerance.
    for (std::size_t r = 0; r < x.rows; ++r)
      EXPECT_NEAR(x.totalN[r], y.totalN[r], 1e-9);
  }
}

}  // namespace

// With no value missing there is nothing to estimate: the expected counts of EM are the observed
// counts, whatever parameters it starts from. Its tables must therefore agree with those of a
// plain fit on the same data.
TEST(FitCommand, EmOnCompleteRecordsIsTheMaximumLikelihoodFit) {
  const bnpmml::Network net = bnpmml_test::Collider();
  const TempFile structure("em_collider.pmml", PmmlOf(net));
  const TempFile data("em_complete.csv",
                      bnpmml_test::Csv(net, bnpmml_test::Draw(800, 0.0, 6)));
  const std::string em = Fresh("em_fit.pmml"), ml = Fresh("em_ml.pmml");
  const ToolRun r = RunTool(
      {"fit", structure.path, data.path, "-o", em, "--missing", "em", "-v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("bnpmml fit: em iteration 1: log-likelihood "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(", converged\n"), std::string::npos) << r.err;
  ASSERT_EQ(RunTool({"fit", structure.path, data.path, "-o", ml}).status, 0);
  const bnpmml::Network a = bnpmml::Load(em).network;
  const bnpmml::Network b = bnpmml::Load(ml).network;
  for (std::size_t v = 0; v < 3; ++v)
    for (std::size_t i = 0; i < a.variables[v].table.probabilities.size(); ++i)
      EXPECT_NEAR(a.variables[v].table.probabilities[i],
                  b.variables[v].table.probabilities[i], 1e-12);
}
