// Build settings as the restored network reports them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bn_settings.h"
#include "test_util.h"

using bnpmml_test::Count;
using bnpmml_test::kNoSettings;
using bnpmml_test::Pmml;
using bnpmml_test::Restored;
using bnpmml_test::RestoreText;
using TarnBayesNet::BNSettings;

namespace {

// Puts BayesNetSettings elements into a document with one field, restores it and compares the
// settings of the resulting network with expected values. Restore does the first part, and
// ExpectValues checks the record against a Values, which starts out as the defaults so that a case
// names only what it changes. Children of the section are applied in document order, so a later
// value replaces an earlier one. Empty attributes count as absent, and the tests pin down which
// bad values are ignored and which reset a setting.
const char kOneField[] =
    "<DataField name=\"a\" optype=\"categorical\" dataType=\"string\">"
    "<Value value=\"x\"/></DataField>";

// The settings of the network restored from a document whose
// BayesNetSettings element is `settings`.
BNSettings Restore(const std::string& settings) {
  // The caller's text must contain a BayesNetSettings element, since the missing-section report is
  // checked to be absent.
  Restored r = RestoreText(Pmml(kOneField, settings));
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
  // void. The default record returned below lets the caller go on after the failure has been
  // recorded.
  EXPECT_NE(r.net, nullptr);
  if (r.net == nullptr) return BNSettings();
  EXPECT_EQ(Count(r.err, kNoSettings), 0);
  // Returned by value, because the network is destroyed together with r when this function ends.
  return r.net->GetSettings();
}

// Everything a default record holds, build mode aside.
struct Values {
  bool continueTraining = false;
  // 0 for maxLikelihood, 1 for adjustedBayes, 2 for bayesMethod.
  int method = 0;
  // 0 for likelihoodRatio, 1 for pearson.
  int test = 0;
  // Set by the tolerance attribute of FeatureSelection or StructureLearning, whichever comes last
  // with a usable value.
  double sig = 0.05;
  // Set by maxSelect, which counts on FeatureSelection only.
  int fields = 10;
  // Set by maxCondSetSize, which counts on StructureLearning only.
  int condSetSize = 5;
  // 0 for treeAugmentedNaiveBayes, 1 for markovBlanket.
  int type = 0;
};

// The enumerations are compared by number, so renumbering them breaks these tests. The
// significance level is compared exactly, which holds as long as the reader yields the same double
// as the literal in the case. Build mode is left to the tests that care about it.
void ExpectValues(const BNSettings& s, const Values& v) {
  EXPECT_EQ(s.IsToContinueTraining(), v.continueTraining);
  EXPECT_EQ(static_cast<int>(s.GetParamLearnMethod()), v.method);
  EXPECT_EQ(static_cast<int>(s.GetIndTestMethod()), v.test);
  EXPECT_EQ(s.GetSigLevel(), v.sig);
  EXPECT_EQ(s.GetMaxNumFields(), v.fields);
  EXPECT_EQ(s.GetMaxCondSetSize(), v.condSetSize);
  EXPECT_EQ(static_cast<int>(s.GetStructType()), v.type);
}

// The report belongs on the error stream, once, and never on the output stream. The network still
// gets a full record of defaults.
TEST(SettingsReader, MissingSectionIsReportedOnce) {
  Restored r = RestoreText(Pmml(kOneField, ""));
  ASSERT_NE(r.net, nullptr);
  EXPECT_EQ(Count(r.err, kNoSettings), 1);
  EXPECT_EQ(Count(r.out, kNoSettings), 0);
  ExpectValues(r.net->GetSettings(), Values());
  EXPECT_EQ(static_cast<int>(r.net->GetSettings().GetBuildMode()), 0);
}

// An element with empty attributes must act like one without them. If "" were taken as an unknown
// keyword or a number, later cases that rely on an earlier value surviving would fail too.
TEST(SettingsReader, SectionWithoutContentChangesNothing) {
  for (const char* settings :
       {"<BayesNetSettings/>", "<BayesNetSettings enableUpdating=\"\"/>",
        "<BayesNetSettings><FeatureSelection independenceTest=\"\" "
        "tolerance=\"\" maxSelect=\"\"/><StructureLearning networkType=\"\" "
        "maxCondSetSize=\"\" independenceTest=\"\" tolerance=\"\"/>"
        "<ParameterLearning method=\"\"/></BayesNetSettings>"}) {
    SCOPED_TRACE(settings);
    BNSettings s = Restore(settings);
    ExpectValues(s, Values());
    EXPECT_EQ(static_cast<int>(s.GetBuildMode()), 0);
  }
}

TEST(SettingsReader, KeywordsAndNumbers) {
  struct Case {
    const char* settings;
    Values expected;
  };
  // Starts from the defaults and applies the case's changes, so each expected record shows only
  // what differs.
  auto with = [](auto set) {
    Values v;
    set(v);
    return v;
  };
  // Keywords and numbers treat bad text differently. An unknown keyword resets the setting to 0:
  // "pearson" followed by "Pearson" ends at 0. A bad number is skipped: maxSelect 3 followed by
  // -1, 2.5 and "many" stays 3. White space differs as well: "markovBlanket " is unknown, while "
  // 12 " reads as 12.
  const Case cases[] = {
      // Independence test, in either element.
      {"<FeatureSelection independenceTest=\"pearson\"/>",
       with([](Values& v) { v.test = 1; })},
      {"<StructureLearning independenceTest=\"pearson\"/>",
       with([](Values& v) { v.test = 1; })},
      {"<FeatureSelection independenceTest=\"Pearson\"/>"
       "<StructureLearning independenceTest=\"pearson\"/>"
       "<FeatureSelection independenceTest=\"Pearson\"/>",
       Values()},
      {"<FeatureSelection independenceTest=\"pearson\"/>"
       "<StructureLearning independenceTest=\"likelihoodRatio\"/>",
       Values()},
      {"<StructureLearning independenceTest=\"likelihoodRatio\"/>"
       "<FeatureSelection independenceTest=\"pearson\"/>",
       with([](Values& v) { v.test = 1; })},
      // Network type.
      {"<StructureLearning networkType=\"markovBlanket\"/>",
       with([](Values& v) { v.type = 1; })},
      {"<StructureLearning networkType=\"markovBlanket\"/>"
       "<StructureLearning networkType=\"treeAugmentedNaiveBayes\"/>",
       Values()},
      {"<StructureLearning networkType=\"markovBlanket\"/>"
       "<StructureLearning networkType=\"markovBlanket \"/>",
       Values()},
      // Parameter learning method.
      {"<ParameterLearning method=\"bayesMethod\"/>",
       with([](Values& v) { v.method = 2; })},
      {"<ParameterLearning method=\"adjustedBayes\"/>",
       with([](Values& v) { v.method = 1; })},
      {"<ParameterLearning method=\"bayesMethod\"/>"
       "<ParameterLearning method=\"maxLikelihood\"/>",
       Values()},
      {"<ParameterLearning method=\"bayesMethod\"/>"
       "<ParameterLearning method=\"BayesMethod\"/>",
       Values()},
      // An empty keyword is absent: no call, the earlier value stands.
      {"<FeatureSelection independenceTest=\"pearson\"/>"
       "<StructureLearning independenceTest=\"\" "
       "networkType=\"markovBlanket\"/>"
       "<StructureLearning networkType=\"\"/>"
       "<ParameterLearning method=\"bayesMethod\"/>"
       "<ParameterLearning method=\"\"/>",
       with([](Values& v) {
         v.test = 1;
         v.type = 1;
         v.method = 2;
       })},
      // Tolerance: any finite value; INF and bad text make no call.
      {"<FeatureSelection tolerance=\"0.01\"/>",
       with([](Values& v) { v.sig = 0.01; })},
      {"<StructureLearning tolerance=\"-2.5E1\"/>",
       with([](Values& v) { v.sig = -25; })},
      {"<FeatureSelection tolerance=\"0.01\"/>"
       "<StructureLearning tolerance=\"0.2\"/>",
       with([](Values& v) { v.sig = 0.2; })},
      {"<FeatureSelection tolerance=\"0.01\"/>"
       "<StructureLearning tolerance=\"INF\"/>"
       "<FeatureSelection tolerance=\"-INF\"/>"
       "<StructureLearning tolerance=\"5%\"/>",
       with([](Values& v) { v.sig = 0.01; })},
      // Counts: integers of 0 or more only.
      {"<FeatureSelection maxSelect=\"0\"/>",
       with([](Values& v) { v.fields = 0; })},
      {"<FeatureSelection maxSelect=\"3\"/><FeatureSelection maxSelect=\"-1\"/>"
       "<FeatureSelection maxSelect=\"2.5\"/>"
       "<FeatureSelection maxSelect=\"many\"/>",
       with([](Values& v) { v.fields = 3; })},
      {"<StructureLearning maxCondSetSize=\"0\"/>",
       with([](Values& v) { v.condSetSize = 0; })},
      {"<StructureLearning maxCondSetSize=\" 12 \"/>"
       "<StructureLearning maxCondSetSize=\"-3\"/>"
       "<StructureLearning maxCondSetSize=\"1e2\"/>",
       with([](Values& v) { v.condSetSize = 12; })},
      // The attributes of one element do not leak into the other's.
      {"<FeatureSelection maxCondSetSize=\"2\" networkType=\"markovBlanket\" "
       "method=\"bayesMethod\"/>"
       "<StructureLearning maxSelect=\"2\"/>",
       Values()},
      // Everything at once, among text, comments and other elements.
      {"\n  <!-- c --><BayesNetFields/>"
       "<FeatureSelection independenceTest=\"pearson\" tolerance=\"0.1\" "
       "maxSelect=\"7\"/> text "
       "<StructureLearning networkType=\"markovBlanket\" "
       "maxCondSetSize=\"2\"/>"
       "<ParameterLearning method=\"adjustedBayes\"/>\n",
       with([](Values& v) {
         v.test = 1;
         v.sig = 0.1;
         v.fields = 7;
         v.type = 1;
         v.condSetSize = 2;
         v.method = 1;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // The cases hold only the children, so the enclosing element is added here, without
    // enableUpdating. That leaves the method attribute free to take effect.
    ExpectValues(Restore(std::string("<BayesNetSettings>") + c.settings +
                         "</BayesNetSettings>"),
                 c.expected);
  }
}

// NaN is accepted where INF is skipped: it replaces the 0.01 set just before. ExpectValues can't
// check it, since NaN is not equal to itself.
TEST(SettingsReader, NaNToleranceIsTheMissingValue) {
  BNSettings s = Restore(
      "<BayesNetSettings><FeatureSelection tolerance=\"0.01\"/>"
      "<StructureLearning tolerance=\"NaN\"/></BayesNetSettings>");
  EXPECT_TRUE(std::isnan(s.GetSigLevel()));
}

// With enableUpdating "yes" the method is fixed at 2, the number of bayesMethod, whatever
// ParameterLearning says: "adjustedBayes" would otherwise give 1. The match is exact, so "Yes" and
// "yes " both mean no, and the method is then read as usual.
TEST(SettingsReader, UpdatingKeepsTheBayesMethod) {
  struct Case {
    const char* settings;
    bool continueTraining;
    // A 2 alone doesn't prove that updating is on, since bayesMethod gives it too; the flag is
    // checked beside it.
    int method;
  };
  const Case cases[] = {
      // The method of a model that goes on training is not read, wherever
      // ParameterLearning stands.
      {"<BayesNetSettings enableUpdating=\"yes\">"
       "<ParameterLearning method=\"maxLikelihood\"/></BayesNetSettings>",
       true, 2},
      {"<BayesNetSettings enableUpdating=\"yes\">"
       "<ParameterLearning method=\"adjustedBayes\"/>"
       "<FeatureSelection/></BayesNetSettings>",
       true, 2},
      {"<BayesNetSettings enableUpdating=\"yes\"/>", true, 2},
      // Anything but "yes" is no, and the method is read.
      {"<BayesNetSettings enableUpdating=\"Yes\">"
       "<ParameterLearning method=\"adjustedBayes\"/></BayesNetSettings>",
       false, 1},
      {"<BayesNetSettings enableUpdating=\"no\"/>", false, 0},
      {"<BayesNetSettings enableUpdating=\"yes \">"
       "<ParameterLearning method=\"bayesMethod\"/></BayesNetSettings>",
       false, 2},
      // Empty means absent: the record's default (no), and the method is read.
      {"<BayesNetSettings enableUpdating=\"\">"
       "<ParameterLearning method=\"adjustedBayes\"/></BayesNetSettings>",
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    BNSettings s = Restore(c.settings);
    EXPECT_EQ(s.IsToContinueTraining(), c.continueTraining);
    EXPECT_EQ(static_cast<int>(s.GetParamLearnMethod()), c.method);
  }
}

TEST(SettingsReader, OnlyTheLastSectionIsRead) {
  // The first section's updating and children are not read; its
  // FeatureSelection stays in the parser's slot but is not used either.
  Restored r = RestoreText(
      "<PMML><DataDictionary>" + std::string(kOneField) +
      "</DataDictionary><MiningBuildTask><Extension>"
      "<BayesNetSettings enableUpdating=\"yes\">"
      "<FeatureSelection independenceTest=\"pearson\" maxSelect=\"1\"/>"
      "<StructureLearning networkType=\"markovBlanket\"/>"
      "</BayesNetSettings></Extension><Extension>"
      "<BayesNetSettings><StructureLearning maxCondSetSize=\"3\"/>"
      "<ParameterLearning method=\"adjustedBayes\"/></BayesNetSettings>"
      "</Extension></MiningBuildTask></PMML>");
  ASSERT_NE(r.net, nullptr);
  // Both remaining changes come from the second section. Anything taken from the first would show:
  // maxSelect would make fields 1 instead of 10, pearson and markovBlanket would turn test and
  // type to 1, and updating would force the method to 2.
  Values expected;
  expected.condSetSize = 3;
  expected.method = 1;
  ExpectValues(r.net->GetSettings(), expected);
}

// Only direct children of BayesNetSettings count. The StructureLearning that is in its right place
// has no attributes of its own, and the elements inside it are passed over, so fields stays 10 and
// method 0. Element names are matched by case, which rules out "featureselection".
TEST(SettingsReader, NestedElementsAreNotRead) {
  BNSettings s = Restore(
      "<BayesNetSettings><BayesNetFields>"
      "<FeatureSelection independenceTest=\"pearson\" maxSelect=\"1\"/>"
      "</BayesNetFields><Other><StructureLearning "
      "networkType=\"markovBlanket\" "
      "maxCondSetSize=\"1\" tolerance=\"0.5\"/></Other>"
      "<StructureLearning><FeatureSelection maxSelect=\"2\"/>"
      "<ParameterLearning method=\"bayesMethod\"/></StructureLearning>"
      "<featureselection maxSelect=\"4\"/></BayesNetSettings>");
  ExpectValues(s, Values());
}

}  // namespace
