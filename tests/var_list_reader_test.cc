// The variable list as the restored network reports it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bnpmml/bnpmml_parser.h"
#include "tarn_missing_value.h"
#include "tarn_var_list.h"
#include "test_util.h"

using bnpmml_test::Count;
using bnpmml_test::DataPath;
using bnpmml_test::FindVar;
using bnpmml_test::kNoDictionary;
using bnpmml_test::Pmml;
using bnpmml_test::Restored;
using bnpmml_test::RestoreFile;
using bnpmml_test::RestoreText;
using TARNMTD_NAMESPACE::TarnInvalidValue;
using TARNMTD_NAMESPACE::TarnVariableInfo;

namespace {

// lowest() is the most negative finite double; min() would be the smallest positive one. These two
// stand for a side on which the document gives no usable bound.
constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kHighest = std::numeric_limits<double>::max();

// Expected as the whole of std::cout when the list is refused, so nothing else may be printed
// there.
const char kInvalidList[] = "The variable list is invalid.\n";

// Restores a document with `dictionary` in DataDictionary, `fields` as the
// whole BayesNetFields element (none when empty) and `transformations` in a
// TransformationDictionary (none when empty).
Restored Restore(const std::string& dictionary, const std::string& fields = "",
                 const std::string& transformations = "") {
  // BayesNetSettings is written even when `fields` is empty, so the settings section is there in
  // each document made here. The checks below do not stop the test: after a failed restore the
  // result still comes back with a null net, and callers have to allow for that.
  Restored r = RestoreText(
      Pmml(dictionary, "<BayesNetSettings>" + fields + "</BayesNetSettings>",
           transformations));
  EXPECT_NE(r.net, nullptr);
  EXPECT_EQ(Count(r.err, kNoDictionary), 0);
  return r;
}

// The variable called `name`, or null (with a failure) when there is none.
const TarnVariableInfo* Var(const Restored& r, const std::string& name) {
  // Restore has already recorded a failure for a null net, so none is added here. The pointer
  // returned below leads into the network that `r` owns, so `r` must outlive it; this is why the
  // tests keep the Restored in a named variable.
  if (r.net == nullptr) return nullptr;
  const int index = FindVar(*r.net, name);
  EXPECT_GE(index, 0) << "no variable " << name;
  return index < 0 ? nullptr : &r.net->GetVariable(index).info;
}

// Unlike Var this records no failure when the name is missing, so it can be used to check that a
// variable is absent.
bool HasVar(const Restored& r, const std::string& name) {
  return r.net != nullptr && FindVar(*r.net, name) >= 0;
}

std::string Field(const std::string& attributes, const std::string& body) {
  return "<DataField " + attributes + ">" + body + "</DataField>";
}

// `margins` is the attribute text itself, so a case can leave out either margin or give one that
// is no number.
std::string Interval(const std::string& margins) {
  return "<Interval closure='openClosed' " + margins + "/>";
}

// One DiscretizeBin; `binValue` null leaves the attribute out.
std::string Bin(const char* binValue, const std::string& intervals) {
  std::string bin = "<DiscretizeBin";
  if (binValue != nullptr) bin += std::string(" binValue='") + binValue + "'";
  return bin + ">" + intervals + "</DiscretizeBin>";
}

// `derivedName` is the name a BayesNetField entry can use to reach the field; `field` must equal
// the DataField's name for the bins to apply to it.
std::string Derived(const std::string& derivedName, const std::string& field,
                    const std::string& bins) {
  return "<DerivedField name='" + derivedName +
         "' optype='categorical' dataType='string'><Discretize field='" +
         field + "'>" + bins + "</Discretize></DerivedField>";
}

// (0,1], (1,2], (2,3] with the bin values a, b, c.
std::string ThreeBins(const char* a = "a", const char* b = "b",
                      const char* c = "c") {
  // Read by the list reader this gives the bounds 0 and 3 and the cut points 1 and 2. A null
  // argument passes through to Bin, which then writes no binValue for that bin.
  return Bin(a, Interval("leftMargin='0' rightMargin='1'")) +
         Bin(b, Interval("leftMargin='1' rightMargin='2'")) +
         Bin(c, Interval("leftMargin='2' rightMargin='3'"));
}

// Put beside a field that should be refused, this keeps the list from being empty. The verdict
// stays valid and an unexpected message on std::cout can be told from the one for an empty list.
const char kKeep[] =
    "<DataField name='keep' optype='categorical' dataType='string'>"
    "<Value value='k' property='valid'/></DataField>";

void ExpectInvalid(const std::vector<TarnInvalidValue>& actual,
                   const std::vector<TarnInvalidValue>& expected) {
  // A size mismatch ends only this helper, not the test that called it, and keeps the loop from
  // indexing past the end of `actual`.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].isText, expected[i].isText);
    // Only the member that isText selects is compared; the other one carries no expectation.
    if (expected[i].isText)
      EXPECT_EQ(actual[i].text, expected[i].text);
    else
      EXPECT_EQ(actual[i].number, expected[i].number);
    EXPECT_EQ(actual[i].label, expected[i].label);
  }
}

TarnInvalidValue TextValue(const std::string& text, const std::string& label) {
  TarnInvalidValue v;
  v.isText = true;
  v.text = text;
  v.label = label;
  return v;
}

// isText is left at its initial value. It has to be false, or ExpectInvalid would compare the
// texts instead of the numbers.
TarnInvalidValue NumberValue(double number, const std::string& label) {
  TarnInvalidValue v;
  v.number = number;
  v.label = label;
  return v;
}

TEST(VarListReader, MissingDictionaryIsReportedAndNothingIsAdded) {
  // The settings and transformations hold a listwise method, a weight and a derived field. Without
  // a dictionary none of them may leave a trace in the network, which is what the last three
  // checks look at.
  Restored r = RestoreText(
      Pmml("",
           "<BayesNetSettings><BayesNetFields missingMethod='listwise'>"
           "<BayesNetField name='w' role='weight'/></BayesNetFields>"
           "</BayesNetSettings>",
           Derived("dw", "w", ThreeBins()), /*withDictionary=*/false));
  ASSERT_NE(r.net, nullptr);
  EXPECT_EQ(Count(r.err, kNoDictionary), 1);
  // Position 0: the message for the dictionary comes before those for the other missing sections.
  EXPECT_EQ(r.err.find(kNoDictionary), 0u) << r.err;
  // No verdict is asked for, so nothing reaches standard output.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.net->GetVariableCount(), 0);
  EXPECT_FALSE(r.net->GetListwiseDeletion());
  EXPECT_FALSE(r.net->GetWeight().has_value());
}

TEST(VarListReader, VerdictOfTheListGoesToStandardOutput) {
  struct Case {
    const char* dictionary;
    bool valid;
  };
  // In the second dictionary the Value stands outside a DataField. It makes no field, so that list
  // is as empty as the first.
  const Case cases[] = {
      {"", false},
      {"<!-- no fields --> <Value value='a' property='valid'/>", false},
      // A categorical field without categories makes the list unusable.
      {"<DataField name='c' optype='categorical' dataType='string'>"
       "<Value value='a'/></DataField>",
       false},
      {kKeep, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dictionary);
    Restored r = Restore(c.dictionary);
    EXPECT_EQ(r.out, c.valid ? "" : kInvalidList);
    // The verdict goes to std::cout alone; std::cerr, which carries the messages about missing
    // sections, must not repeat it.
    EXPECT_EQ(Count(r.err, "invalid"), 0);
  }
}

TEST(VarListReader, CategoricalFieldsPairLabelsByPosition) {
  struct Case {
    const char* values;
    std::vector<std::string> categories;
    // Two different outcomes: nullopt means that the variable was added without labels, an empty
    // vector that it was added with a list of labels that has no entries.
    std::optional<std::vector<std::string>> labels;
  };
  // Values and labels of the valid elements are gathered into two separate lists, and the labels
  // are used only when both lists are equally long. In the second case 3 values meet 2 labels, so
  // even the labels one and three are dropped. In the third, 1 value meets 1 label, though they
  // come from different elements.
  const Case cases[] = {
      {"<Value value='1' property='valid' displayValue='one'/>"
       "<Value value='2' property='valid' displayValue='two'/>",
       {"1", "2"},
       std::vector<std::string>{"one", "two"}},
      // One label short: the labels are not passed at all.
      {"<Value value='1' property='valid' displayValue='one'/>"
       "<Value value='2' property='valid'/>"
       "<Value value='3' property='valid' displayValue='three'/>",
       {"1", "2", "3"},
       std::nullopt},
      // A value and a label from different elements still pair.
      {"<Value value='1' property='valid'/>"
       "<Value property='valid' displayValue='first'/>",
       {"1"},
       std::vector<std::string>{"first"}},
      // Labels of values not marked valid do not count.
      {"<Value value='1' property='valid' displayValue='one'/>"
       "<Value value='9' displayValue='nine'/>",
       {"1"},
       std::vector<std::string>{"one"}},
      // No values and no labels: the labelled form, with two empty lists.
      {"", {}, std::vector<std::string>{}},
  };
  // The same cases serve both data types, which works because the value texts are all numerals.
  for (const char* dataType : {"string", "double"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(dataType) + ": " + c.values);
      Restored r = Restore(
          Field(std::string("name='c' displayName='C' optype='categorical' "
                            "dataType='") +
                    dataType + "'",
                c.values));
      const TarnVariableInfo* v = Var(r, "c");
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->label, "C");
      // No field list is given, so this is the role a variable has when no entry changes it. It is
      // the same number that role='predictor' gives in RolesFromTheFieldList.
      EXPECT_EQ(v->role, 4);
      EXPECT_EQ(v->categories, c.categories);
      EXPECT_EQ(v->labels, c.labels);
      if (std::string(dataType) == "double") {
        // Across these tests type is 1 for a discretised continuous field, 2 for text categories
        // and 3 for numeric ones. A numeric variable keeps the value texts in `categories` and has
        // their numbers in `values`.
        EXPECT_EQ(v->type, 3);
        std::vector<double> numbers;
        for (const std::string& text : c.categories)
          numbers.push_back(std::stod(text));
        EXPECT_EQ(v->values, numbers);
      } else {
        EXPECT_EQ(v->type, 2);
      }
    }
  }
}

TEST(VarListReader, NumericCategoriesReadAsTheStreamReadsThem) {
  Restored r = Restore(Field("name='n' optype='categorical' dataType='double'",
                             "<Value value=' 2.5e1' property='valid'/>"
                             "<Value value='3.5kg' property='valid'/>"
                             "<Value value='abc' property='valid'/>"));
  const TarnVariableInfo* v = Var(r, "n");
  ASSERT_NE(v, nullptr);
  // The leading blank is skipped, so ' 2.5e1' gives 25. '3.5kg' stops at the k and gives 3.5.
  // 'abc' has no number at all and gives 0, but it still counts as a category, so the list keeps
  // its three entries.
  EXPECT_EQ(v->values, (std::vector<double>{25, 3.5, 0}));
}

TEST(VarListReader, ValuesNotMarkedValidReachTheEncoderWithLabelsByPosition) {
  // Only property='valid' is valid; the labels of the others pair with them
  // by position, not by element.
  const std::string values =
      "<Value value='a' property='valid'/>"
      "<Value value='9'/>"
      "<Value value='-1.5x' property='invalid' displayValue='neg'/>"
      "<Value value='7' property='Valid'/>"
      "<Value property='missing' displayValue='lonely'/>";
  // Field n gets one more valid value in front, a real number, so its categories are '1' and 'a'.
  Restored r =
      Restore(Field("name='t' optype='categorical' dataType='string'", values) +
              Field("name='n' optype='categorical' dataType='double'",
                    "<Value value='1' property='valid'/>" + values));
  const TarnVariableInfo* t = Var(r, "t");
  const TarnVariableInfo* n = Var(r, "n");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(t->categories, (std::vector<std::string>{"a"}));
  // The values not marked valid are 9, -1.5x and 7, in that order; the labels found among them are
  // neg and lonely. Paired by position, 9 gets neg although that label stands on the element of
  // -1.5x, which in turn gets lonely from an element without a value. 7 is left with an empty
  // label. It is here at all because 'Valid' differs from 'valid' by case.
  ExpectInvalid(t->invalidValues,
                {TextValue("9", "neg"), TextValue("-1.5x", "lonely"),
                 TextValue("7", "")});
  // The second number is the text 'a' read as a number, which gives 0.
  EXPECT_EQ(n->values, (std::vector<double>{1, 0}));
  ExpectInvalid(
      n->invalidValues,
      {NumberValue(9, "neg"), NumberValue(-1.5, "lonely"), NumberValue(7, "")});
  // Invalid values alone make no invalid range; that takes one of the two extensions tested next.
  EXPECT_FALSE(t->invalidRange.has_value());
  EXPECT_FALSE(n->invalidRange.has_value());
}

TEST(VarListReader, InvalidRangeFromExtensions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* extensions;
    std::optional<std::pair<double, double>> range;
  };
  // The range starts as the lowest and the highest double, and each usable extension replaces one
  // side. In the third case -2 is replaced by -4, so the last usable value wins, and the upper
  // side may come first. A value that does not convert leaves the side as it was: 6 followed by x
  // stays 6. If neither side differs from its start, no range is set.
  const Case cases[] = {
      {"<Extension name='invalidRangeLower' value='5'/>",
       std::make_pair(5.0, kHighest)},
      {"<Extension name='invalidRangeUpper' value='1E3'/>",
       std::make_pair(kLowest, 1000.0)},
      {"<Extension name='invalidRangeUpper' value='10'/>"
       "<Extension name='invalidRangeLower' value='-2'/>"
       "<Extension name='invalidRangeLower' value='-4'/>",
       std::make_pair(-4.0, 10.0)},
      // Values that do not convert, and names that are not ours.
      {"<Extension name='invalidRangeLower' value='abc'/>"
       "<Extension name='invalidRangeUpper' value='INF'/>"
       "<Extension name='invalidRangeLower'/>"
       "<Extension value='3'/>"
       "<Extension name='InvalidRangeLower' value='3'/>",
       std::nullopt},
      {"<Extension name='invalidRangeLower' value='6'/>"
       "<Extension name='invalidRangeLower' value='x'/>",
       std::make_pair(6.0, kHighest)},
      // Given at the starting values: nothing differs, no range.
      {"<Extension name='invalidRangeLower' "
       "value='-1.7976931348623157e308'/>",
       std::nullopt},
      // NaN differs from every bound.
      {"<Extension name='invalidRangeUpper' value='NaN'/>",
       std::make_pair(kLowest, nan)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extensions);
    Restored r = Restore(Field(
        "name='c' optype='categorical' dataType='string'",
        std::string("<Value value='a' property='valid'/>") + c.extensions));
    const TarnVariableInfo* v = Var(r, "c");
    ASSERT_NE(v, nullptr);
    // This has to stop the test on a mismatch, because the lines after the `continue` read both
    // optionals.
    ASSERT_EQ(v->invalidRange.has_value(), c.range.has_value());
    if (!c.range) continue;
    EXPECT_EQ(v->invalidRange->first, c.range->first);
    // NaN is unequal even to itself, so EXPECT_EQ would fail on the right result.
    if (std::isnan(c.range->second))
      EXPECT_TRUE(std::isnan(v->invalidRange->second));
    else
      EXPECT_EQ(v->invalidRange->second, c.range->second);
  }
}

TEST(VarListReader, UnusableFieldsArePassedOverSilently) {
  struct Case {
    const char* field;
    std::string transformations;
  };
  // Each case breaks one condition: a categorical field needs the dataType string or double,
  // written exactly so; an optype that is missing or ordinal is not used; a continuous field needs
  // a Discretize whose field attribute matches its name, and neither 'v' nor 'U' matches 'u'.
  const Case cases[] = {
      {"<DataField name='u' optype='categorical' dataType='integer'>"
       "<Value value='1' property='valid'/></DataField>",
       ""},
      {"<DataField name='u' optype='categorical'>"
       "<Value value='1' property='valid'/></DataField>",
       ""},
      {"<DataField name='u' optype='categorical' dataType='String'>"
       "<Value value='1' property='valid'/></DataField>",
       ""},
      {"<DataField name='u' optype='ordinal' dataType='string'>"
       "<Value value='1' property='valid'/></DataField>",
       ""},
      {"<DataField name='u' dataType='string'>"
       "<Value value='1' property='valid'/></DataField>",
       ""},
      {"<DataField name='u' optype='continuous' dataType='double'/>", ""},
      {"<DataField name='u' optype='continuous' dataType='double'/>",
       Derived("dv", "v", ThreeBins()) + Derived("du", "U", ThreeBins())},
      // Only direct children of DerivedField count.
      {"<DataField name='u' optype='continuous' dataType='double'/>",
       "<DerivedField name='du'><Extension>" + Derived("du", "u", ThreeBins()) +
           "</Extension></DerivedField>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + c.transformations);
    // The usable field comes first, so a count of 1 together with its presence shows that u was
    // left out and that reading it did not disturb its neighbour.
    Restored r = Restore(std::string(kKeep) + c.field, "", c.transformations);
    ASSERT_NE(r.net, nullptr);
    EXPECT_EQ(r.net->GetVariableCount(), 1);
    EXPECT_TRUE(HasVar(r, "keep"));
    EXPECT_EQ(r.out, "");
  }
}

TEST(VarListReader, DiscretisationGivesBoundsAndInnerCutPoints) {
  // With the intervals of all bins in one row, `low` is the left margin of the first, `high` the
  // right margin of the last, and the cut points are the right margins of all but the last. For
  // (4,6], (0,2], (2,4] this gives low 4, high 4 and the cut points 6 and 2: nothing is sorted.
  struct Case {
    std::string transformations;
    double low;
    double high;
    std::vector<double> cutPoints;
  };
  // A missing or unusable margin falls back to kLowest on the left and kHighest on the right. This
  // also holds inside the row: the right margin 'one' of a first interval becomes the cut point
  // kHighest. The -50 on a second interval is ignored, since the cut point there is already given
  // by the first interval's right margin.
  const Case cases[] = {
      {Derived("dx", "x", "<!-- bins -->" + ThreeBins() + "<Extension/>"),
       0,
       3,
       {1, 2}},
      // Only the first Interval's leftMargin is read.
      {Derived("dx", "x",
               Bin("a", Interval("rightMargin='1'")) +
                   Bin("b", Interval("leftMargin='-50' rightMargin='2'"))),
       kLowest,
       2,
       {1}},
      {Derived("dx", "x",
               Bin("a", Interval("leftMargin='0' rightMargin='1'")) +
                   Bin("b", Interval("leftMargin='1'"))),
       0,
       kHighest,
       {1}},
      // Margins that are no finite XML Schema double take the defaults.
      {Derived("dx", "x",
               Bin("a", Interval("leftMargin='-INF' rightMargin='one'")) +
                   Bin("b", Interval("leftMargin='1' rightMargin='5'"))),
       kLowest,
       5,
       {kHighest}},
      // Intervals of several bins in document order, in any order of value.
      {Derived("dx", "x",
               Bin("a", Interval("leftMargin='4' rightMargin='6'") +
                            Interval("leftMargin='0' rightMargin='2'")) +
                   Bin("b", Interval("leftMargin='2' rightMargin='4'"))),
       4,
       4,
       {6, 2}},
      {Derived("dx", "x",
               Bin("a", Interval("leftMargin='-1' "
                                 "rightMargin='1'"))),
       -1,
       1,
       {}},
      // The first Discretize of the field decides.
      {Derived("dy", "y",
               Bin("a", Interval("leftMargin='7' "
                                 "rightMargin='8'"))) +
           Derived("dx", "x", ThreeBins()) +
           Derived("dx2", "x",
                   Bin("a", Interval("leftMargin='10' rightMargin='20'"))),
       0,
       3,
       {1, 2}},
      {"<DerivedField name='dx'><Discretize field='y'>" +
           Bin("a", Interval("leftMargin='7' rightMargin='8'")) +
           "</Discretize><Discretize field='x'>" + ThreeBins() +
           "</Discretize><Discretize field='x'>" +
           Bin("a", Interval("leftMargin='10' rightMargin='20'")) +
           "</Discretize></DerivedField>",
       0,
       3,
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transformations);
    Restored r = Restore(
        "<DataField name='x' displayName='X' optype='continuous' "
        "dataType='double'/>",
        "<BayesNetFields><BayesNetField name='dx' role='target'/>"
        "</BayesNetFields>",
        c.transformations);
    const TarnVariableInfo* v = Var(r, "x");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->label, "X");
    EXPECT_EQ(v->type, 1);
    // The only entry names dx, not x, so the role can have arrived only through the derived name
    // recorded for the field.
    EXPECT_EQ(v->role, 2);
    ASSERT_TRUE(v->continuous.has_value());
    EXPECT_EQ(v->continuous->low, c.low);
    EXPECT_EQ(v->continuous->high, c.high);
    EXPECT_EQ(v->continuous->cutPoints, c.cutPoints);
    // One category per interval, and so one more than there are cut points: the case with a single
    // interval has no cut point and one category.
    EXPECT_EQ(v->categories.size(), c.cutPoints.size() + 1);
  }
}

TEST(VarListReader, BinValuesInvalidValuesAndRangeNeedOneBinValuePerInterval) {
  struct Case {
    std::string bins;
    std::optional<std::vector<std::string>> binValues;
    bool encoderCalls;  // invalid values and range
  };
  // The bin values given are counted against the intervals. ThreeBins has 3 of each; with a null
  // in the middle there are 2 for 3 intervals; the extra bin d has a value but no interval, which
  // makes 4 for 3. Only equal counts let the bin texts, the invalid values and the range through.
  const Case cases[] = {
      {ThreeBins(), std::vector<std::string>{"a", "b", "c"}, true},
      {ThreeBins("a", "0", "c"), std::vector<std::string>{"a", "0", "c"}, true},
      // A first bin value of "0" sets no bin texts; the rest still follows.
      {ThreeBins("0", "1", "2"), std::nullopt, true},
      {ThreeBins("a", nullptr, "c"), std::nullopt, false},
      {ThreeBins() + Bin("d", ""), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bins);
    // Both Value elements lack property='valid', so they count as invalid values, and one upper
    // bound of 100 makes the range run from kLowest to 100. These inputs are the same in each
    // case; only the bins decide whether they arrive.
    Restored r =
        Restore(Field("name='x' optype='continuous' dataType='double'",
                      "<Value value='-1' displayValue='none'/>"
                      "<Value value='999'/>"
                      "<Extension name='invalidRangeUpper' value='100'/>"),
                "", Derived("dx", "x", c.bins));
    const TarnVariableInfo* v = Var(r, "x");
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->continuous.has_value());
    // The cut points do not depend on the bin values. They stay 1 and 2 even when the counts
    // differ, and the bin without an interval adds none.
    EXPECT_EQ(v->continuous->cutPoints, (std::vector<double>{1, 2}));
    EXPECT_EQ(v->binValues, c.binValues);
    if (c.encoderCalls) {
      ExpectInvalid(v->invalidValues,
                    {NumberValue(-1, "none"), NumberValue(999, "")});
      EXPECT_EQ(v->invalidRange, std::make_pair(kLowest, 100.0));
    } else {
      EXPECT_TRUE(v->invalidValues.empty());
      EXPECT_FALSE(v->invalidRange.has_value());
    }
  }
}

TEST(VarListReader, DiscretizeWithoutIntervalPassesTheFieldOver) {
  // The derived name still maps to the field: a later variable of the same
  // name takes the role given through it.
  for (const std::string& bins :
       {std::string(), Bin("a", ""), Bin("a", "<Extension/>") + Bin("b", "")}) {
    SCOPED_TRACE(bins);
    // Two fields share the name x. The continuous one has no interval to work with and must leave
    // the name free, so that the categorical one can take it; that is why type 2 is expected
    // below.
    Restored r = Restore(
        "<DataField name='x' optype='continuous' dataType='double'/>"
        "<DataField name='x' optype='categorical' dataType='string'>"
        "<Value value='k' property='valid'/></DataField>",
        "<BayesNetFields><BayesNetField name='dx' role='target'/>"
        "</BayesNetFields>",
        Derived("dx", "x", bins));
    ASSERT_NE(r.net, nullptr);
    EXPECT_EQ(r.net->GetVariableCount(), 1);
    const TarnVariableInfo* v = Var(r, "x");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, 2);
    EXPECT_EQ(v->role, 2);
  }
}

TEST(VarListReader, RefusedVariableGetsNoEncoderCalls) {
  // Three fields are called keep and the list accepts only the first. The later two bring the
  // invalid values 9 and 8 and a lower bound of 0; if the reader went on after a refusal, these
  // would end up on the first variable, which shares their name.
  Restored r = Restore(
      kKeep +
          Field("name='keep' optype='categorical' dataType='double'",
                "<Value value='1' property='valid'/><Value value='9'/>"
                "<Extension name='invalidRangeLower' value='0'/>") +
          Field("name='keep' optype='continuous'",
                "<Value value='8'/>"
                "<Extension name='invalidRangeLower' value='0'/>") +
          "<DataField name='x' optype='continuous'/>",
      "<BayesNetFields><BayesNetField name='dkeep' role='target'/>"
      "</BayesNetFields>",
      Derived("dkeep", "keep", ThreeBins()) + Derived("dx", "x", ThreeBins()));
  ASSERT_NE(r.net, nullptr);
  ASSERT_EQ(r.net->GetVariableCount(), 2);
  const TarnVariableInfo* keep = Var(r, "keep");
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->type, 2);
  EXPECT_EQ(keep->categories, (std::vector<std::string>{"k"}));
  EXPECT_TRUE(keep->invalidValues.empty());
  EXPECT_FALSE(keep->invalidRange.has_value());
  EXPECT_FALSE(keep->binValues.has_value());
  // The derived name was recorded although the list refused the variable.
  EXPECT_EQ(keep->role, 2);
  // A refused field does not end the reading: x comes after both refused ones and is still added.
  EXPECT_TRUE(HasVar(r, "x"));
}

TEST(VarListReader, WeightIsDecidedByTheFirstEntryOfAContinuousField) {
  // Field w has no Discretize, so it cannot become a variable in any of the cases, yet it can
  // still be the weight. Field x can be either, and c is categorical.
  const std::string dictionary =
      "<DataField name='x' displayName='X' optype='continuous'/>"
      "<DataField name='w' displayName='W' optype='continuous'/>"
      "<DataField name='c' optype='categorical' dataType='string'>"
      "<Value value='k' property='valid'/></DataField>";
  const std::string transformations = Derived("dx", "x", ThreeBins());
  struct Case {
    const char* entries;
    std::optional<std::pair<std::string, std::string>> weight;
    int xRole;  // -1: x is not a variable
    int cRole;
  };
  // A continuous field becomes the weight when the first entry that names it and has a role says
  // 'weight'. With target first, x stays a variable and there is no weight; with weight first, the
  // later target entry has no effect. The match is on the field's own name: neither the derived
  // name dx nor the display name X makes a weight.
  const Case cases[] = {
      {"<BayesNetField name='x' role='weight'/>", std::make_pair("x", "X"), -1,
       4},
      {"<BayesNetField name='x' role='target'/>"
       "<BayesNetField name='x' role='weight'/>",
       std::nullopt, 2, 4},
      {"<BayesNetField name='x' role='weight'/>"
       "<BayesNetField name='x' role='target'/>",
       std::make_pair("x", "X"), -1, 4},
      // Entries without a role are not entries.
      {"<BayesNetField name='x'/><BayesNetField name='x' role=''/>"
       "<BayesNetField name='x' role='weight'/>",
       std::make_pair("x", "X"), -1, 4},
      // Declared before, and without, any discretisation.
      {"<BayesNetField name='w' role='weight'/>", std::make_pair("w", "W"), 4,
       4},
      // A categorical weight stays a predictor; the derived name is no
      // field name.
      {"<BayesNetField name='c' role='weight'/>"
       "<BayesNetField name='dx' role='weight'/>",
       std::nullopt, 4, 4},
      {"<BayesNetField name='X' role='weight'/>", std::nullopt, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    Restored r = Restore(
        dictionary,
        std::string("<BayesNetFields>") + c.entries + "</BayesNetFields>",
        transformations);
    ASSERT_NE(r.net, nullptr);
    const auto& weight = r.net->GetWeight();
    // Stops on a mismatch, because the checks below dereference the optional whenever a weight is
    // expected.
    ASSERT_EQ(weight.has_value(), c.weight.has_value());
    if (c.weight) {
      EXPECT_EQ(weight->name, c.weight->first);
      EXPECT_EQ(weight->label, c.weight->second);
      EXPECT_EQ(weight->rounding, 2);
    }
    EXPECT_FALSE(HasVar(r, "w"));
    // A field taken as the weight does not become a variable as well, even though x has bins that
    // would allow it.
    if (c.xRole < 0) {
      EXPECT_FALSE(HasVar(r, "x"));
    } else if (const TarnVariableInfo* x = Var(r, "x")) {
      // An entry with role 'weight' leaves the role of an existing variable alone: x keeps the 2
      // from its earlier target entry, and where only dx is given as a weight it keeps 4.
      EXPECT_EQ(x->role, c.xRole);
    }
    if (const TarnVariableInfo* cat = Var(r, "c")) {
      EXPECT_EQ(cat->role, c.cRole);
    }
  }
}

TEST(VarListReader, RolesFromTheFieldList) {
  const std::string dictionary =
      "<DataField name='c' optype='categorical' dataType='string'>"
      "<Value value='k' property='valid'/></DataField>"
      "<DataField name='n' optype='categorical' dataType='double'>"
      "<Value value='1' property='valid'/></DataField>"
      "<DataField name='x' optype='continuous'/>";
  struct Case {
    const char* fields;
    // The expected roles of the three fields: 2 for target, 4 for predictor and for a field that
    // no entry changes, 0 for a role text the reader does not know.
    int c, n, x;
  };
  // For x an entry may use either the field name or the derived name dx. When several entries name
  // one field the last one stands: c goes from target to predictor and ends at 4, n goes the other
  // way and ends at 2. Entries inside a comment or nested in an Extension are not looked at.
  const Case cases[] = {
      {"", 4, 4, 4},
      {"<BayesNetFields/>", 4, 4, 4},
      {"<BayesNetFields><BayesNetField name='dx' role='target'/>"
       "<BayesNetField name='n' role='target'/></BayesNetFields>",
       4, 2, 2},
      {"<BayesNetFields><BayesNetField name='x' role='target'/>"
       "</BayesNetFields>",
       4, 4, 2},
      // Unknown role texts, case included, give role 0.
      {"<BayesNetFields><BayesNetField name='c' role='Target'/>"
       "<BayesNetField name='n' role='input'/></BayesNetFields>",
       0, 0, 4},
      // Every entry makes its call, in order.
      {"<BayesNetFields><BayesNetField name='c' role='target'/>"
       "<BayesNetField name='c' role='predictor'/>"
       "<BayesNetField name='n' role='predictor'/>"
       "<BayesNetField name='n' role='target'/></BayesNetFields>",
       4, 2, 4},
      // Entries without a name or a role, or naming nothing, change nothing.
      {"<BayesNetFields><BayesNetField role='target'/>"
       "<BayesNetField name='' role='target'/>"
       "<BayesNetField name='c'/><BayesNetField name='nothing' role='target'/>"
       "<!-- <BayesNetField name='n' role='target'/> -->"
       "<Extension><BayesNetField name='n' role='target'/></Extension>"
       "</BayesNetFields>",
       4, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    Restored r = Restore(dictionary, c.fields, Derived("dx", "x", ThreeBins()));
    const TarnVariableInfo* cat = Var(r, "c");
    const TarnVariableInfo* num = Var(r, "n");
    const TarnVariableInfo* x = Var(r, "x");
    // Var has already recorded which name is missing; this only keeps the lines below from using a
    // null pointer.
    ASSERT_TRUE(cat && num && x);
    EXPECT_EQ(cat->role, c.c);
    EXPECT_EQ(num->role, c.n);
    EXPECT_EQ(x->role, c.x);
  }
}

TEST(VarListReader, ListwiseDeletionOnlyForTheExactKeyword) {
  struct Case {
    const char* fields;
    bool listwise;
  };
  // The comparison is exact, case and blanks included. XML parsing does not trim an attribute that
  // has no declaration, so 'listwise ' reaches the reader with its blank and must not match. The
  // first case has no entries, so the attribute alone is enough.
  const Case cases[] = {
      {"<BayesNetFields missingMethod='listwise'/>", true},
      {"<BayesNetFields missingMethod='Listwise'/>", false},
      {"<BayesNetFields missingMethod='listwise '/>", false},
      {"<BayesNetFields missingMethod='pairwise'/>", false},
      {"<BayesNetFields missingMethod=''/>", false},
      {"<BayesNetFields/>", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    Restored r = Restore(kKeep, c.fields);
    ASSERT_NE(r.net, nullptr);
    EXPECT_EQ(r.net->GetListwiseDeletion(), c.listwise);
  }
}

TEST(VarListReader, DerivedNamesDoNotOutliveTheirDocument) {
  const std::string first = bnpmml_test::WriteTempFile(
      Pmml("<DataField name='x' optype='continuous'/>", "",
           Derived("dx", "x", ThreeBins())));
  // Names x as a categorical field, and gives a role through the derived
  // name of the first document.
  const std::string second = bnpmml_test::WriteTempFile(
      Pmml("<DataField name='x' optype='categorical' dataType='string'>"
           "<Value value='k' property='valid'/></DataField>",
           "<BayesNetSettings><BayesNetFields>"
           "<BayesNetField name='dx' role='target'/>"
           "</BayesNetFields></BayesNetSettings>"));
  // One parser has to restore both documents here. A helper such as RestoreText uses a fresh
  // parser each time and could not show names left over from an earlier document.
  BNPMMLParser parser;
  ASSERT_TRUE(parser.InitialXerces());
  bnpmml_test::CaptureStream err(std::cerr);
  bnpmml_test::CaptureStream out(std::cout);
  std::ifstream in1(first, std::ios::binary);
  // This network stays alive while the second document is restored, and its variable is only
  // examined after that, so it must not depend on what the parser holds.
  std::unique_ptr<TarnBayesNet::BNNetwork> net1 =
      TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in1));
  std::ifstream in2(second, std::ios::binary);
  std::unique_ptr<TarnBayesNet::BNNetwork> net2 =
      TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in2));
  // Removed before the ASSERT lines, because one that fails returns from the test at once and
  // would leave the files behind.
  std::remove(first.c_str());
  std::remove(second.c_str());
  ASSERT_NE(net1, nullptr);
  ASSERT_NE(net2, nullptr);
  ASSERT_EQ(net1->GetVariableCount(), 1);
  ASSERT_EQ(net2->GetVariableCount(), 1);
  EXPECT_EQ(net1->GetVariable(0).info.type, 1);
  EXPECT_EQ(net2->GetVariable(0).info.type, 2);
  // In the second document dx is the name of nothing, so its target entry changes no role. Had the
  // link from dx to x been kept from the first document, this would be 2.
  EXPECT_EQ(net2->GetVariable(0).info.role, 4);
}

TEST(VarListReader, StoredNetwork) {
  Restored r = RestoreFile(DataPath("varlist_cancer.pmml"));
  ASSERT_NE(r.net, nullptr);
  // An empty std::cout means that the list was accepted, as the verdict is printed only for an
  // invalid one.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Count(r.err, kNoDictionary), 0);
  EXPECT_TRUE(r.net->GetListwiseDeletion());
  EXPECT_FALSE(r.net->GetWeight().has_value());
  const char* names[] = {"Pollution", "Smoker", "Cancer", "Xray", "Dyspnoea"};
  // A wrong count must stop the test here, since the loop and the check after it use the indices 0
  // to 4.
  ASSERT_EQ(r.net->GetVariableCount(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    const TarnVariableInfo& v = r.net->GetVariable(i).info;
    EXPECT_EQ(v.name, names[i]);
    EXPECT_EQ(v.label, names[i]);
    EXPECT_EQ(v.type, 2);
    // Pollution, the first variable, is the only target; the other four are predictors.
    EXPECT_EQ(v.role, i == 0 ? 2 : 4);
    EXPECT_EQ(v.categories.size(), 2u);
    // `labels` is an optional, so equality also requires that it is set: each category has a
    // display value, and it is the same text as the category.
    EXPECT_EQ(v.labels, v.categories);
  }
  // Index 3 is Xray. The loop only counts the categories; this also fixes their order, positive
  // before negative.
  EXPECT_EQ(r.net->GetVariable(3).info.categories,
            (std::vector<std::string>{"positive", "negative"}));
}

}  // namespace
