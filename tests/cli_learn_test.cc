// bnpmml learn, run as a process: the networks it writes restore with the
// settings of the run and answer query and score; cross-validation; and
// what it says about bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "tool_run.h"

using bnpmml_test::RunTool;
using bnpmml_test::TempFile;
using bnpmml_test::ToolRun;

namespace {

// 300 records: play depends on outlook and on the number x (60 values),
// windy is noise unless `playIsWindy`, when play copies it.
std::string Weather(bool playIsWindy = false) {
  std::string csv = "outlook,windy,x,play\n";
  // A fixed seed and unsigned arithmetic, which wraps around without error, give the same records
  // on each run, so the accuracy bounds below do not vary by chance. The low bits of such a
  // generator repeat after short periods, hence the shift by 8.
  unsigned state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % 1000;
  };
  const char* outlooks[] = {"sunny", "overcast", "rain"};
  for (int i = 0; i < 300; ++i) {
    const int o = static_cast<int>(next() % 3);
    const bool windy = next() % 2;
    const int x = static_cast<int>(next() % 60);
    // Overcast gives yes; otherwise play is x > 30, flipped when the extra draw is a multiple of
    // ten. With x = 40 a draw of 25 gives yes and a draw of 30 gives no. The extra draw is made
    // only when it is needed, so Weather(true) is a different sequence of records, not the same
    // one with another last column.
    const bool play =
        playIsWindy ? windy : (o == 1 || (x > 30) != (next() % 10 == 0));
    // The decimal comes from the record's index, so x = 41 in record 5 is written as 41.5. The
    // rule above uses the whole part, so 30.9 still counts as not above 30.
    csv += std::string(outlooks[o]) + "," + (windy ? "yes" : "no") + "," +
           std::to_string(x) + "." + std::to_string(i % 10) + "," +
           (play ? "yes" : "no") + "\n";
  }
  return csv;
}

class LearnCommand : public testing::Test {
 protected:
  // A skip in SetUp keeps the test's body from running, so the tests below need no check of their
  // own.
  void SetUp() override {
    if (std::string(bnpmml_test::kTool).empty()) GTEST_SKIP();
  }
  // Named after the test, since ctest runs the tests at once in one folder.
  static std::string Named(const char* suffix) {
    // Works in the member initialisers too, because the fixture is constructed while its test is
    // already the current one. Files of one test need different suffixes.
    return std::string("learn_") +
           testing::UnitTest::GetInstance()->current_test_info()->name() +
           suffix;
  }
  TempFile data_{Named(".csv"), Weather()};
  TempFile out_{Named(".pmml"), ""};
};

TEST_F(LearnCommand, LearnedNetworksRestoreWithTheirSettingsAndAnswer) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inspected;
  };
  // The expected texts include the padding between label and value, so they depend on the column
  // layout of inspect.
  const std::vector<Case> cases = {
      {{"--structure", "tan", "--target", "play"},
       {"structure type        tree-augmented naive Bayes",
        "role           target", "kind           discretised"}},
      {{"--structure", "markov-blanket", "--target", "play", "--test", "chi2",
        "--alpha", "0.05", "--max-conditioning", "3"},
       {"structure type        Markov blanket",
        "independence test     Pearson chi-square",
        "significance level    0.05", "max conditioning set  3"}},
      {{"--structure", "naive-bayes", "--target", "play", "--prior", "laplace"},
       {"build mode            from structure"}},
      {{"--structure", "hill-climb", "--score", "bdeu:5", "--max-parents", "2",
        "--threads", "1"},
       {"variables"}},
  };
  for (const Case& c : cases) {
    // Relies on each case starting with --structure and its value.
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"learn", data_.path, "-o", out_.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun learned = RunTool(args);
    // All cases write to the same file, so a failed run has to stop the test here; the commands
    // below could otherwise read the network of the case before.
    ASSERT_EQ(learned.status, 0) << learned.err;
    EXPECT_EQ(RunTool({"check", out_.path}).status, 0);
    const ToolRun inspect = RunTool({"inspect", out_.path});
    for (const std::string& text : c.inspected)
      EXPECT_NE(inspect.out.find(text), std::string::npos) << text << "\n"
                                                           << inspect.out;
    // A number finds its bin; the target's posterior comes back.
    const ToolRun query =
        RunTool({"query", out_.path, "-e", "x=41.5", "-e", "outlook=rain"});
    EXPECT_EQ(query.status, 0) << query.err;
    EXPECT_NE(query.out.find("play"), std::string::npos);
    // The target is named again because the hill-climb case learns without one.
    const ToolRun score =
        RunTool({"score", out_.path, data_.path, "--target", "play"});
    EXPECT_EQ(score.status, 0) << score.err;
    EXPECT_NE(score.out.find("play"), std::string::npos);
  }
}

TEST_F(LearnCommand, CrossValidationOfAPerfectPredictor) {
  TempFile copy(Named("_copy.csv"), Weather(true));
  for (const char* structure : {"naive-bayes", "tan"}) {
    // No -o is given: with --cv the command reports on standard output and needs no file to write.
    const ToolRun cv = RunTool({"learn", copy.path, "--structure", structure,
                                "--target", "play", "--cv", "5"});
    ASSERT_EQ(cv.status, 0) << cv.err;
    EXPECT_NE(cv.out.find("300 records"), std::string::npos) << cv.out;
    // The line break is part of the search, so a longer number that starts with 1 does not match.
    EXPECT_NE(cv.out.find("accuracy 1\n"), std::string::npos) << cv.out;
  }
  // The noisy target is predicted far better than by chance, worse than
  // perfectly.
  const ToolRun cv = RunTool({"learn", data_.path, "--structure", "tan",
                              "--target", "play", "--cv", "10"});
  ASSERT_EQ(cv.status, 0) << cv.err;
  const auto at = cv.out.find("accuracy ");
  ASSERT_NE(at, std::string::npos);
  const double accuracy = std::stod(cv.out.substr(at + 9));
  // About two thirds of the records are not overcast and a tenth of those are flipped, so even the
  // true rule would reach only about 0.93.
  EXPECT_GT(accuracy, 0.7);
  EXPECT_LT(accuracy, 1.0);
}

TEST_F(LearnCommand, MissingCellsByEmAndAnotherSeparator) {
  // Every fifth record lacks outlook; the file is separated by semicolons.
  std::string csv = Weather();
  std::string semi;
  int line = 0;
  for (std::size_t at = 0; at < csv.size();) {
    std::size_t end = csv.find('\n', at);
    std::string row = csv.substr(at, end - at);
    if (line > 0 && line % 5 == 0) row = row.substr(row.find(','));
    for (char& c : row)
      if (c == ',') c = ';';
    semi += row + "\n";
    // Each row from Weather ends in a line break, so `end` is found each time and the loop stops
    // exactly at the end of the text.
    at = end + 1;
    ++line;
  }
  TempFile data(Named("_semi.csv"), semi);
  for (const char* missing : {"em", "listwise", "available"}) {
    const ToolRun run =
        RunTool({"learn", data.path, "-o", out_.path, "--structure", "tan",
                 "--target", "play", "--missing", missing, "--delimiter", ";"});
    ASSERT_EQ(run.status, 0) << missing << ": " << run.err;
    EXPECT_EQ(RunTool({"check", out_.path}).status, 0) << missing;
  }
  TempFile twice(Named("_twice.csv"), "a,b,a\n1,2,3\n");
  const ToolRun run = RunTool({"learn", twice.path, "-o", out_.path});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("two columns are called 'a'"), std::string::npos)
      << run.err;
}

TEST_F(LearnCommand, SaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is only a fragment looked for in standard error, so the wording around it may
  // change, but the name or value at fault must stay in it.
  const std::vector<Case> cases = {
      {{"--structure", "tan", "--target", "nope"}, "'nope'"},
      {{"--structure", "tan"}, "needs a target"},
      {{"--blacklist", "outlook-play"}, "no arc"},
      {{"--whitelist", "outlook->nope"}, "'nope'"},
      {{"--score", "bdeu:-1"}, "positive"},
      {{"--discretise", "equal-width:0"}, "at least 1"},
      {{"--ignore", "absent"}, "no column 'absent'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"learn", data_.path, "-o", out_.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const ToolRun noOut = RunTool({"learn", data_.path});
  EXPECT_EQ(noOut.status, 2);
  EXPECT_NE(noOut.err.find("-o"), std::string::npos);
}

}  // namespace
