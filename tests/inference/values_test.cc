// How a text resolves to a state: the number syntax, bins at their edges,
// numeric states, and what is no value at all.
#include "bnpmml/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using bnpmml::ValueResolver;
using bnpmml::ValueStatus;

TEST(ParseDecimal, AcceptsOnlyPlainDecimalLiterals) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // The whole text has to be one literal: at most one sign, a digit on at least one side of the
  // point, and digits after an e. Overflow is no failure: 1e400 is accepted as infinity. The last
  // entry is a digit outside ASCII and is refused.
  const Case cases[] = {
      {"1", true, 1},          {"+1", true, 1},
      {"-2.5", true, -2.5},    {"1.", true, 1},
      {".5", true, 0.5},       {"1e3", true, 1000},
      {"1.5E-2", true, 0.015}, {"-.5e+1", true, -5},
      {"007", true, 7},        {"1e400", true, INFINITY},
      {"", false, 0},          {".", false, 0},
      {"+", false, 0},         {" 1", false, 0},
      {"1 ", false, 0},        {"inf", false, 0},
      {"nan", false, 0},       {"NaN", false, 0},
      {"0x10", false, 0},      {"1e", false, 0},
      {"1e+", false, 0},       {"e5", false, 0},
      {"1..2", false, 0},      {"--1", false, 0},
      {"+-1", false, 0},       {"1,5", false, 0},
      {"١", false, 0},
  };
  for (const Case& c : cases) {
    // The sentinel shows that a refused text leaves the output untouched, not merely that the call
    // returns false.
    double x = -42;
    EXPECT_EQ(bnpmml::ParseDecimal(c.text, &x), c.ok) << c.text;
    EXPECT_EQ(x, c.ok ? c.value : -42) << c.text;
  }
}

// Bins are 0 to 10, above 10 to 50, and above 50 to 100. The invalid range 60 to 70 lies inside
// the last bin, and the invalid number -999 lies below the low bound, so the tests can tell which
// rule is applied first.
bnpmml::Variable Discretised() {
  bnpmml::Variable v;
  v.name = "temp";
  v.kind = bnpmml::Kind::kDiscretised;
  v.states = {"cold", "mild", "hot"};
  v.low = 0;
  v.cutPoints = {10, 50};
  v.high = 100;
  // The flag tells a text entry from a numeric one. The 0 beside "?" is not an invalid number: the
  // text "0" is expected to fall in bin 0.
  v.invalidValues = {{false, "", -999, ""}, {true, "?", 0, ""}};
  v.invalidRange = std::make_pair(60.0, 70.0);
  return v;
}

// `state` counts only with kState; the other cases write -1. `text` is borrowed, so the string
// behind it must outlive the case.
struct Expect {
  const char* text;
  ValueStatus status;
  int state;
};

// One resolver serves all cases of a variable. Any status but kState must come with state -1,
// whatever the case lists, so a failed lookup cannot carry a stale index.
void Check(const bnpmml::Variable& var, const std::vector<Expect>& cases) {
  const ValueResolver r(var);
  for (const Expect& c : cases) {
    const bnpmml::ResolvedValue got = r.Resolve(c.text);
    EXPECT_EQ(got.status, c.status)
        << var.name << " '" << c.text
        << "': " << bnpmml::ValueStatusText(got.status);
    EXPECT_EQ(got.state, c.status == ValueStatus::kState ? c.state : -1)
        << var.name << " '" << c.text << "'";
  }
}

// Values just past an edge are paired with the edge itself. The order of the rules shows too: -999
// is reported as invalid, not out of bounds, and 65 as in the invalid range although bin 2 covers
// it.
TEST(ValueResolver, BinsIncludeTheirUpperEdgeAndTheLowBound) {
  Check(Discretised(),
        {
            {"0", ValueStatus::kState, 0},   // L
            {"-0", ValueStatus::kState, 0},  // L
            {"10", ValueStatus::kState, 0},  // c1 closes bin 0
            {"10.000001", ValueStatus::kState, 1},
            {"50", ValueStatus::kState, 1},  // c2 closes bin 1
            {"50.5", ValueStatus::kState, 2},
            {"100", ValueStatus::kState, 2},  // H
            {"1e2", ValueStatus::kState, 2},
            {"-0.001", ValueStatus::kOutOfBounds, -1},
            {"100.001", ValueStatus::kOutOfBounds, -1},
            {"hot", ValueStatus::kState, 2},  // a state text names its bin
            {"Hot", ValueStatus::kNoSuchState, -1},
            {" 5", ValueStatus::kNoSuchState, -1},  // blanks make no number
            {"", ValueStatus::kEmpty, -1},
            {"NaN", ValueStatus::kNotANumber, -1},
            {"nan", ValueStatus::kNotANumber, -1},
            {"-999", ValueStatus::kInvalidValue, -1},
            {"-999.0", ValueStatus::kInvalidValue, -1},  // the same number
            {"?", ValueStatus::kInvalidValue, -1},
            {"60", ValueStatus::kInvalidRange, -1},  // both ends included
            {"65", ValueStatus::kInvalidRange, -1},
            {"70", ValueStatus::kInvalidRange, -1},
            {"70.5", ValueStatus::kState, 2},
        });
}

TEST(ValueResolver, CutPointsNotAscendingTakeNoNumber) {
  bnpmml::Variable v = Discretised();
  // With descending cut points the bins are undefined, so 5 gets no state although it lies between
  // the bounds. State texts do not depend on the cut points and still resolve.
  v.cutPoints = {50, 10};
  Check(v, {{"5", ValueStatus::kNoSuchState, -1},
            {"mild", ValueStatus::kState, 1}});
}

TEST(ValueResolver, NumericStatesByTextOrEqualNumber) {
  bnpmml::Variable v;
  v.name = "count";
  v.kind = bnpmml::Kind::kCategoricalNumeric;
  v.states = {"1", "2.5", "x"};
  // Runs parallel to the states. The third is the text "x" with number 7, so either spelling must
  // lead to state 2, which shows that the number is taken from here and not parsed from the state
  // text.
  v.stateValues = std::vector<double>{1, 2.5, 7};
  Check(v, {
               {"1", ValueStatus::kState, 0},
               {"1.0", ValueStatus::kState, 0},
               {"+1e0", ValueStatus::kState, 0},
               {"2.50", ValueStatus::kState, 1},
               {"7", ValueStatus::kState, 2},  // the number of state "x"
               {"x", ValueStatus::kState, 2},
               {"3", ValueStatus::kNoSuchState, -1},
               {"1 ", ValueStatus::kNoSuchState, -1},
           });
}

TEST(ValueResolver, TextStatesExactly) {
  bnpmml::Variable v;
  v.name = "colour";
  // "1" is a state here too, but only as text, so "1.0" must miss it, unlike in the numeric
  // variable above. "Red " keeps its trailing blank as part of the name.
  v.states = {"red", "1", "Red "};
  Check(v,
        {
            {"red", ValueStatus::kState, 0},
            {"Red ", ValueStatus::kState, 2},
            {"RED", ValueStatus::kNoSuchState, -1},
            {"1", ValueStatus::kState, 1},
            {"1.0", ValueStatus::kNoSuchState, -1},  // text states: no numbers
        });
}

// A state text goes through the same rules as any other text: one that is
// also "not a value" stays so, a number names its bin rather than the
// state it spells, and of two equal texts the first wins.
TEST(ValueResolver, StateTextsStillMeetTheEarlierRules) {
  bnpmml::Variable text;
  text.name = "code";
  // The first four entries are states that an earlier rule claims: not a number, an invalid text,
  // an invalid number and the invalid range. The second "a" still takes up index 5, so "b" must
  // come out as 6.
  text.states = {"NaN", "?", "8", "5", "a", "a", "b"};
  text.invalidValues = {{true, "?", 0, ""}, {false, "", 8, ""}};
  text.invalidRange = std::make_pair(4.0, 6.0);
  Check(text, {
                  {"NaN", ValueStatus::kNotANumber, -1},
                  {"?", ValueStatus::kInvalidValue, -1},
                  {"8", ValueStatus::kInvalidValue, -1},
                  {"5", ValueStatus::kInvalidRange, -1},
                  {"a", ValueStatus::kState, 4},
                  {"b", ValueStatus::kState, 6},
                  {"c", ValueStatus::kNoSuchState, -1},
              });
  bnpmml::Variable bins = Discretised();
  // The label "80" belongs to state 0, but the number 80 lies above 50 and so names bin 2.
  // Likewise "5" labels state 1 yet falls in bin 0. "hot" is no number and goes by its label.
  bins.states = {"80", "5", "hot"};  // labels that are numbers of other bins
  Check(bins, {
                  {"80", ValueStatus::kState, 2},
                  {"5", ValueStatus::kState, 0},
                  {"hot", ValueStatus::kState, 2},
              });
  // Many long states that differ only inside find their own.
  bnpmml::Variable many;
  many.name = "many";
  // The names share their start and end, so a lookup that compared only the ends or the length
  // would confuse them.
  for (int i = 0; i < 300; ++i)
    many.states.push_back("a long state name " + std::to_string(i) +
                          " with the same end");
  std::vector<Expect> cases;
  // The cases point into many.states, which must not change from here on.
  for (int i = 0; i < 300; ++i)
    cases.push_back({many.states[i].c_str(), ValueStatus::kState, i});
  // One past the last state and as long as most of the others, so only a full comparison can turn
  // it down.
  cases.push_back({"a long state name 300 with the same end",
                   ValueStatus::kNoSuchState, -1});
  Check(many, cases);
}

TEST(NearState, CaseAndBlanksAreNamedNeverMatched) {
  bnpmml::Variable v;
  v.name = "level";
  // The third state itself begins with a blank, hence the two spaces before HIGH in the expected
  // texts below.
  v.states = {"LOW", "Normal", " HIGH"};
  struct Case {
    const char* text;
    int state;
    const char* says;
  };
  // A near state needs the same characters once case and outer blanks are set aside. An exact
  // state, a missing letter and an empty text all give -1 with an empty message.
  const Case cases[] = {
      {"low", 0, "'low' differs from LOW only by case"},
      {"LOW ", 0, "'LOW ' differs from LOW only by blanks"},
      {"\tnormal", 1, "'\tnormal' differs from Normal only by case and blanks"},
      {"HIGH", 2, "'HIGH' differs from  HIGH only by blanks"},
      {"LOW", -1, ""},  // a state itself
      {"LO", -1, ""},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bnpmml::NearState(v, c.text), c.state);
    EXPECT_EQ(bnpmml::NearStateText(v, c.text), c.says);
  }
  EXPECT_EQ(bnpmml::StateListText(v), "LOW, Normal,  HIGH");
  // The second argument caps how many states are listed; with 2 of 3 shown, the remainder is
  // counted as 1.
  EXPECT_EQ(bnpmml::StateListText(v, 2), "LOW, Normal, ... and 1 more");
}

}  // namespace
