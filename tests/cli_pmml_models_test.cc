// The PMML standard's models through the tool: a learned naive Bayes network
// written as a NaiveBayesModel and read back by convert is the network
// learned; query reads such a document as any other; --model and --counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "tool_run.h"

using bnpmml_test::RunTool;
using bnpmml_test::TempFile;
using bnpmml_test::ToolRun;

namespace {

// 200 records of a class and two features that depend on it; one pair of
// values never meets, so a count is zero.
std::string Records() {
  std::string csv = "c,f,g\n";
  unsigned state = 7;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % 100;
  };
  for (int i = 0; i < 200; ++i) {
    const bool c = next() < 40;
    const char* f =
        c ? (next() < 70 ? "lo" : "mid") : (next() < 50 ? "mid" : "hi");
    const char* g = next() < (c ? 80 : 30) ? "yes" : "no";
    csv += std::string(c ? "a" : "b") + "," + f + "," + g + "\n";
  }
  return csv;
}

class PmmlModelsCommand : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(bnpmml_test::kTool).empty()) GTEST_SKIP();
  }
  static std::string Named(const char* suffix) {
    return std::string("pmml_models_") +
           testing::UnitTest::GetInstance()->current_test_info()->name() +
           suffix;
  }
  TempFile data_{Named(".csv"), Records()};
  TempFile nb_{Named(".nb.pmml"), ""};
};

TEST_F(PmmlModelsCommand, ALearnedNaiveBayesNetworkComesBackAsLearned) {
  const std::vector<std::string> learn = {
      "learn", data_.path, "--structure", "naive-bayes", "--target", "c"};
  std::vector<std::string> toJson = learn;
  toJson.insert(toJson.end(), {"-o", "-", "--to", "json"});
  const ToolRun direct = RunTool(toJson);
  ASSERT_EQ(direct.status, 0) << direct.err;

  std::vector<std::string> toNb = learn;
  toNb.insert(toNb.end(), {"-o", nb_.path, "--to", "pmml-nb"});
  const ToolRun written = RunTool(toNb);
  ASSERT_EQ(written.status, 0) << written.err;
  const ToolRun back = RunTool({"convert", nb_.path, "--to", "json"});
  ASSERT_EQ(back.status, 0) << back.err;
  // Tables bit for bit (shortest texts), counts and roles; the document
  // does not carry the run's build settings, which are named.
  const auto variables = [](const std::string& json) {
    return json.substr(json.find("\"variables\""));
  };
  EXPECT_EQ(variables(back.out), variables(direct.out));
  EXPECT_NE(written.err.find("pmml-nb cannot carry the build settings"),
            std::string::npos)
      << written.err;
}

TEST_F(PmmlModelsCommand, QueryReadsTheStandardsDocumentsAndConvertPicks) {
  const std::string insurance =
      std::string(BNPMML_TEST_DATA) + "/pmml_models/insurance_discrete.pmml";
  const ToolRun q =
      RunTool({"query", insurance, "-e", "gender=male", "amount of claims"});
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_NE(q.out.find("amount of claims"), std::string::npos);
  EXPECT_NE(q.err.find("warning: the threshold 0.001 took the place of 1"),
            std::string::npos)
      << q.err;

  // A naive Bayes network without counts needs the number of records.
  const TempFile bif(Named(".bif"),
                     "network n {}\n"
                     "variable c { type discrete [ 2 ] { a, b }; }\n"
                     "variable f { type discrete [ 2 ] { x, y }; }\n"
                     "probability ( c ) { table 0.25, 0.75; }\n"
                     "probability ( f | c ) { (a) 0.5, 0.5; (b) 0.1, 0.9; }\n");
  const ToolRun none = RunTool({"convert", bif.path, "--to", "pmml-nb"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("the network has no counts"), std::string::npos)
      << none.err;
  const ToolRun counted =
      RunTool({"convert", bif.path, "--to", "pmml-nb", "--counts", "100"});
  ASSERT_EQ(counted.status, 0) << counted.err;
  EXPECT_NE(counted.out.find("<TargetValueCount value=\"b\" count=\"75\"/>"),
            std::string::npos);
  EXPECT_NE(counted.out.find("<TargetValueCount value=\"b\" count=\"67.5\"/>"),
            std::string::npos);

  const std::string asia = std::string(BNPMML_TEST_DATA) + "/networks/asia.bif";
  const ToolRun shape = RunTool({"convert", asia, "--to", "pmml-nb"});
  EXPECT_EQ(shape.status, 1);
  EXPECT_NE(shape.err.find("not a naive Bayes network"), std::string::npos)
      << shape.err;

  const ToolRun wrong =
      RunTool({"convert", insurance, "--model", "other", "--to", "json"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("no BayesianNetworkModel or NaiveBayesModel named "
                           "'other' in the document; it holds NaiveBayesModel "
                           "'NaiveBayes Insurance'"),
            std::string::npos)
      << wrong.err;
}

}  // namespace
