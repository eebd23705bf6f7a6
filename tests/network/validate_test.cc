// Index arithmetic of the value, and Validate's problems with their words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bnpmml/load.h"
#include "bnpmml/network.h"

namespace {

using bnpmml::Network;
using bnpmml::Problem;
using Type = bnpmml::Problem::Type;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A variable `name` with states "s0".. and `parents` by index; the arcs
// follow the parents.
void Add(Network& net, const std::string& name, int states,
         std::vector<int> parents = {}) {
  bnpmml::Variable v;
  v.name = name;
  for (int s = 0; s < states; ++s) v.states.push_back("s" + std::to_string(s));
  const int index = static_cast<int>(net.variables.size());
  for (int p : parents) net.arcs.push_back({p, index});
  v.parents = std::move(parents);
  net.variables.push_back(std::move(v));
}

// Gives every row of `v` the uniform distribution.
void Fill(Network& net, int v) {
  // Allocates anew from the current parents, so cases that change `parents` call Fill again to get
  // a table of the matching shape.
  ASSERT_TRUE(net.AllocateTable(v, 1 << 20));
  bnpmml::Table& t = net.variables[v].table;
  const double p = 1.0 / static_cast<double>(net.StateCount(v));
  for (double& x : t.probabilities) x = p;
  for (auto& g : t.given) g = 1;
}

// a(2) -> c(3) <- b(2): a sound network to break.
Network Sound() {
  Network net;
  Add(net, "a", 2);
  Add(net, "b", 2);
  Add(net, "c", 3, {0, 1});
  // Tables come last, since the row count needs the parents' states. c gets 4 rows of 3 with b
  // running fastest: row 1 is a=s0, b=s1 and row 3 is a=s1, b=s1, which the cases below rely on.
  for (int v = 0; v < 3; ++v) Fill(net, v);
  return net;
}

TEST(NetworkIndex, StridesRowsAndStatesAgree) {
  Network net;
  Add(net, "a", 2);
  Add(net, "b", 3);
  Add(net, "c", 4);
  Add(net, "x", 2, {1, 0, 2});
  // The first parent, b, varies slowest: its stride is 2 * 4 = 8, then a's is 4 and c's is 1.
  // Listing the parents out of index order catches strides computed by variable index, which would
  // give a 12.
  EXPECT_EQ(net.ParentStrides(3), (std::vector<std::size_t>{8, 4, 1}));
  ASSERT_TRUE(net.AllocateTable(3, 1000));
  EXPECT_EQ(net.variables[3].table.rows, 24u);
  EXPECT_EQ(net.variables[3].table.probabilities.size(), 48u);
  for (std::size_t r = 0; r < 24; ++r) {
    const std::vector<int> states = net.RowStates(3, r);
    EXPECT_EQ(net.RowIndex(3, states.data()), r);
  }
  const int key[] = {2, 1, 3};  // first parent slowest
  EXPECT_EQ(net.RowIndex(3, key), 2u * 8 + 1 * 4 + 3);
  EXPECT_EQ(net.Children(0), std::vector<int>{3});
  EXPECT_EQ(net.FindVariable("c"), 2);
  EXPECT_EQ(net.FindVariable("z"), -1);
  EXPECT_EQ(net.FindState(1, "s2"), 2);
}

TEST(NetworkIndex, TableTooLargeIsRefusedBeforeAllocating) {
  Network net;
  std::vector<int> parents;
  for (int i = 0; i < 70; ++i) {
    Add(net, "p" + std::to_string(i), 2);
    parents.push_back(i);
  }
  Add(net, "x", 2, parents);  // 2^70 rows: overflows
  // No number can exceed this limit, so the refusal must come from noticing the overflow itself;
  // 2^70 wraps to 0 in 64 bits and would otherwise look small.
  EXPECT_FALSE(net.AllocateTable(70, std::numeric_limits<std::size_t>::max()));
  EXPECT_FALSE(net.variables[70].table.present);
  EXPECT_TRUE(net.variables[70].table.probabilities.empty());
  Network small = Sound();
  // 4 rows * 3 states + 4 totals = 16 numbers; the limit is inclusive, so 15 refuses and 16
  // passes.
  EXPECT_FALSE(small.AllocateTable(2, 4 * 4 - 1));  // 4 rows of 3 + totalN
  EXPECT_TRUE(small.AllocateTable(2, 4 * 4));
}

// One way to break Sound() and what Validate must then say. `types` and `texts` run in parallel,
// one entry per problem, in the order Validate reports them.
struct Case {
  const char* name;
  void (*breakIt)(Network&);
  std::vector<Type> types;
  std::vector<std::string> texts;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ValidateCase : public testing::TestWithParam<Case> {};

TEST_P(ValidateCase, FindsAndWordsTheProblems) {
  Network net = Sound();
  GetParam().breakIt(net);
  const std::vector<Problem> problems = bnpmml::Validate(net);
  std::vector<Type> types;
  std::vector<std::string> texts;
  for (const Problem& p : problems) {
    types.push_back(p.type);
    texts.push_back(bnpmml::ProblemText(net, p));
  }
  // Whole vectors are compared, so an extra, missing or reordered problem fails too; several cases
  // exist to show that one fault is not reported a second time through its consequences.
  EXPECT_EQ(texts, GetParam().texts);
  EXPECT_EQ(types, GetParam().types);
}

// Points to the first of the StateCount(v) numbers of row `r`, which lie side by side. The pointer
// goes stale when the table is allocated again, so take it after Fill.
double* Row(Network& net, int v, std::size_t r) {
  return net.variables[v].table.probabilities.data() + r * net.StateCount(v);
}

// Sound comes first with no problems, which shows that what the other cases find stems from their
// own change. Problems of single variables are expected in variable order, with those of arcs and
// cycles after them.
const Case kCases[] = {
    {"Sound", [](Network&) {}, {}, {}},
    {"NoVariables",
     [](Network& net) { net = Network{}; },
     {Type::kNoVariables},
     {"the network has no variables"}},
    {"NoStatesNotAgainAsRows",
     [](Network& net) {
       // c still has 4 rows although a parent without states allows none; only the missing
       // categories are reported, not the table trouble that follows from them.
       net.variables[0].states.clear();
       net.variables[0].table = {};
     },
     {Type::kNoStates},
     {"a: has no categories"}},
    {"RepeatedStatesButTablesStillChecked",
     [](Network& net) {
       net.variables[2].states[2] = "s0";
       Row(net, 0, 0)[0] = 0.7;
     },
     {Type::kSum, Type::kSameState},
     {"a: probabilities sum to 1.2", "c: category 's0' given twice"}},
    {"NoTable",
     [](Network& net) { net.variables[1].table = {}; },
     {Type::kNoTable},
     {"b: has no table"}},
    {"TableTooLargeKeepsItsRows",
     [](Network& net) {
       net.variables[1].table = {};
       net.variables[1].strayRows.push_back({{}, {0.5, 0.5, 1}});
     },
     {Type::kNoTable},
     {"b: has a table too large to hold for the 1 row given"}},
    {"SumRoundedToTellTheStory",
     [](Network& net) {
       // 0.7 + 0.25000000001 is worded 0.95, since that already shows the sum is off. For c the
       // sum is about 0.9999967, which would read 1 with up to five digits, so it takes six.
       Row(net, 0, 0)[0] = 0.7;
       Row(net, 0, 0)[1] = 0.25000000001;
       Row(net, 2, 3)[0] = 0.33333;
     },
     {Type::kSum, Type::kSum},
     {"a: probabilities sum to 0.95",
      "c (a=s1, b=s1): probabilities sum to "
      "0.999997"}},
    {"SumJustOffOneIsNotShownAsOne",
     [](Network& net) { Row(net, 0, 0)[0] = 0.5 - 2e-6; },
     {Type::kSum},
     {"a: probabilities sum to 0.999998"}},
    {"OutsideAndNaN",
     [](Network& net) {
       // 1.5 and -0.5 add up to 1, so the sum alone would miss them. Both go into one problem for
       // the row, and the row with NaN is reported as a bad probability without a bad sum beside
       // it.
       Row(net, 0, 0)[0] = 1.5;
       Row(net, 0, 0)[1] = -0.5;
       Row(net, 2, 1)[2] = kNaN;
     },
     {Type::kProbability, Type::kProbability},
     {"a: probabilities outside [0, 1]: s0=1.5, s1=-0.5",
      "c (a=s0, b=s1): probabilities outside [0, 1]: s2=NaN"}},
    {"MissingRowsFolded",
     [](Network& net) {
       net.variables[2].table.given[1] = 0;
       net.variables[2].table.given[2] = 0;
     },
     {Type::kMissingRows},
     {"c: 2 parent-category combinations have no row, e.g. a=s0, b=s1; "
      "a=s1, b=s0"}},
    {"StrayRowsNotAgainAsMissing",
     [](Network& net) {
       auto& c = net.variables[2];
       // Row 0 has a stray row of its own and is reported through it, so only row 3 counts as
       // missing. A full row here is 3 probabilities and totalN, 4 numbers.
       c.table.given[0] = c.table.given[3] = 0;
       c.strayRows.push_back({{0, 0}, {1, 0}});        // placeable, short
       c.strayRows.push_back({{1, 7}, {1, 0, 0, 1}});  // state out of range
       c.strayRows.push_back({{1}, {1, 0, 0, 1}});     // too short a key
     },
     {Type::kValueCount, Type::kStrayRow, Type::kStrayRow, Type::kMissingRows},
     {"c (a=s0, b=s0): row holds 2 numbers, not 4 (one per category and "
      "totalN)",
      "c (a=s1, b=#7): key names no category of b (index 7)",
      "c (a=s1): key has 1 position for 2 parents",
      "c: 1 parent-category combination has no row, e.g. a=s1, b=s1"}},
    {"SelfArcNotAgainAsItsTable",
     [](Network& net) {
       net.variables[0].parents.push_back(0);
       net.arcs.push_back({0, 0});
     },
     {Type::kSelfArc},
     {"a: arc to itself"}},
    {"DuplicateArc",
     [](Network& net) {
       net.arcs.push_back({1, 2});
     },
     {Type::kDuplicateArc},
     {"c: duplicate arc from b"}},
    // What a value built by hand can hold, and a caller must not index.
    {"IndicesThatNameNoVariable",
     [](Network& net) {
       // Only the index can be shown, as there is no variable to name; looking up 7 or 9 among
       // three variables would run past the end.
       net.variables[2].parents.push_back(7);
       net.arcs.push_back({9, 2});
     },
     {Type::kParentIndex, Type::kArcIndex},
     {"c: parent index 7 names no variable", "arc 9 -> 2 names no variable"}},
    {"TableSmallerThanItsRows",
     [](Network& net) { net.variables[2].table.probabilities.resize(5); },
     {Type::kTableShape},
     {"c: table holds 5 numbers for 4 rows of 3 states"}},
    {"CycleOnce",
     [](Network& net) {
       // Both a and b now form a loop with c, but one cycle is reported. Fill runs after the
       // parent is added, giving 3 rows each, so no table problem mixes in.
       for (int v : {0, 1}) {
         net.arcs.push_back({2, v});
         net.variables[v].parents.push_back(2);
         Fill(net, v);
       }
     },
     {Type::kCycle},
     {"a: cycle a -> c -> a"}},
    // The closing arc gave a a parent its table never had, as a restore
    // builds it: the one row kept aside, the new places empty.
    {"CycleFoldsTheRowsItLeftShort",
     [](Network& net) {
       net.arcs.push_back({2, 0});
       net.variables[0].parents.push_back(2);
       // Makes 3 rows, none given, while the stray row has the empty key of a variable without
       // parents. That key is one position short, just what the closing arc added, so neither it
       // nor the 3 empty rows are reported.
       ASSERT_TRUE(net.AllocateTable(0, 1 << 20));
       net.variables[0].strayRows.push_back({{}, {0.5, 0.5, 1}});
     },
     {Type::kCycle},
     {"a: cycle a -> c -> a"}},
    // A row short by another count is no follow-on of the cycle.
    {"CycleKeepsOtherShortRows",
     [](Network& net) {
       net.arcs.push_back({1, 0});
       net.arcs.push_back({2, 0});
       // Of the two parents only c is on a cycle, so the empty key is short by 2 where the cycle
       // accounts for 1. The row and the 2 * 3 = 6 empty places are then reported, with five of
       // them as examples.
       net.variables[0].parents = {1, 2};
       ASSERT_TRUE(net.AllocateTable(0, 1 << 20));
       net.variables[0].strayRows.push_back({{}, {0.5, 0.5, 1}});
     },
     {Type::kStrayRow, Type::kMissingRows, Type::kCycle},
     {"a: key has 0 positions for 2 parents",
      "a: 6 parent-category combinations have no row, e.g. b=s0, c=s0; "
      "b=s0, c=s1; b=s0, c=s2; b=s1, c=s0; b=s1, c=s1",
      "a: cycle a -> c -> a"}},
    // Inference reads the parents, the formats write the arcs: they must
    // agree, and a cycle among the parents is one without arcs too.
    {"ParentListedTwice",
     [](Network& net) {
       net.variables[2].parents.push_back(1);
       Fill(net, 2);
     },
     {Type::kSameParent},
     {"c: parent b listed twice"}},
    {"ParentsAndArcsDisagree",
     [](Network& net) {
       net.variables[1].parents = {0};
       Fill(net, 1);
       net.variables[2].parents = {0};
       Fill(net, 2);
     },
     {Type::kParentArc, Type::kArcParent},
     {"b: parent a has no arc", "c: arc from b, which is not a parent"}},
    {"ParentsCycleWithoutArcs",
     [](Network& net) {
       // The arcs alone hold no cycle: a -> c exists, c -> a does not. The loop shows only when
       // `parents` is followed.
       net.variables[0].parents = {2};
       Fill(net, 0);
     },
     {Type::kParentArc, Type::kCycle},
     {"a: parent c has no arc", "a: cycle a -> c -> a"}},
    {"OwnParentWithoutArc",
     [](Network& net) { net.variables[0].parents = {0}; },
     {Type::kParentArc},
     {"a: parent a has no arc"}},
};

INSTANTIATE_TEST_SUITE_P(Broken, ValidateCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // googletest puts this into the test's name, so each case name must be
                           // unique and made of letters and digits, without spaces.
                           return std::string(info.param.name);
                         });

// A number is worded with the fewest digits, from 3 up, that keep it on
// its side of the rule it breaks, as "%.*g" writes them: carries, ties,
// exponents and the full 17 digits.
TEST(Validate, NumbersKeepTheirSide) {
  struct Worded {
    Type type;
    double value;
    const char* text;
  };
  // 1.0000010000000001 needs all its digits because the shorter 1.000001 reads back as within the
  // tolerance, while 0.9999989999999999 can shorten to 0.999999, which is still outside it. 1.125
  // is an exact tie and goes to the even digit, 1.12.
  const Worded cases[] = {
      {Type::kSum, 0.95, "0.95"},
      {Type::kSum, 0.9999989999999999, "0.999999"},
      {Type::kSum, 1.0000010000000001, "1.0000010000000001"},
      {Type::kSum, 1.00000101, "1.00000101"},
      {Type::kSum, 9.9996, "10"},
      {Type::kSum, 0.00001234, "1.23e-05"},
      {Type::kSum, 123456789.0, "1.23e+08"},
      {Type::kSum, 1e100, "1e+100"},
      {Type::kSum, -0.0, "-0"},
      {Type::kSum, 0.0, "0"},
      {Type::kProbability, 1.125, "1.12"},
      {Type::kProbability, -2.5e-7, "-2.5e-07"},
      {Type::kProbability, 1000.5, "1e+03"},
      {Type::kProbability, 1.0000000000000002, "1.0000000000000002"},
      {Type::kProbability, -0.0001, "-0.0001"},
      {Type::kProbability, 99950.0, "1e+05"},
      {Type::kProbability, -1e-300, "-1e-300"},
      {Type::kProbability, -std::numeric_limits<double>::denorm_min(),
       "-4.94e-324"},
      {Type::kProbability, -std::numeric_limits<double>::infinity(),
       "-Infinity"},
  };
  for (const Worded& c : cases) {
    SCOPED_TRACE(c.text);
    Network net = Sound();
    Problem p;
    p.type = c.type;
    p.variable = 0;
    if (c.type == Type::kSum) {
      p.value = c.value;
      EXPECT_EQ(bnpmml::ProblemText(net, p),
                std::string("a: probabilities sum to ") + c.text);
    } else {
      // The wording takes probabilities from the table, not from p.value. s0 keeps its 0.5, so
      // only s1 is out of range and listed.
      Row(net, 0, 0)[1] = c.value;
      EXPECT_EQ(bnpmml::ProblemText(net, p),
                std::string("a: probabilities outside [0, 1]: s1=") + c.text);
    }
    EXPECT_EQ(bnpmml::ProblemWhat(net, p),
              bnpmml::ProblemText(net, p).substr(3));
  }
}

// The words of a number against the straightforward form: "%.*g" from 3
// digits up until the text read back keeps the value's side, over values
// near the tolerance, exact ties of the seventeenth digit, and any bits.
TEST(Validate, NumbersAsPrintfWritesThem) {
  const auto straightforward = [](double value, auto holds) {
    char buf[40];
    // At 17 digits a finite double reads back exactly, so the loop ends with a text on the right
    // side even when no shorter one will do.
    for (int digits = 3; digits <= 17; ++digits) {
      std::snprintf(buf, sizeof buf, "%.*g", digits, value);
      if (holds(std::strtod(buf, nullptr)) == holds(value)) break;
    }
    return std::string(buf);
  };
  const auto offSum = [](double sum) {
    return std::fabs(sum - 1) > bnpmml::kSumTolerance;
  };
  // Written as a negation so that NaN, for which both comparisons are false, counts as outside.
  const auto outside = [](double p) { return !(p >= 0 && p <= 1); };
  std::mt19937_64 random(20261222);
  Network net = Sound();
  Problem sum;
  sum.type = Type::kSum;
  sum.variable = 0;
  Problem probability;
  probability.type = Type::kProbability;
  probability.variable = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t r = random();
    double bits;
    std::memcpy(&bits, &r, sizeof bits);
    // Runs from -100 to 100 and is scaled below by the spacing of doubles at each spot: 2^-52 just
    // above 1, 2^-53 just below it and 2^-72 near 1e-6.
    const double ulps = static_cast<double>(r % 201) - 100;
    const double values[] = {
        1 + (static_cast<double>(r % 4000001) - 2000000) * 1e-12,
        // Next to the tolerance and to 1, where all 17 digits are needed.
        1 + bnpmml::kSumTolerance + ulps * 0x1p-52,
        1 - bnpmml::kSumTolerance + ulps * 0x1p-53,
        1 + static_cast<double>(r % 64 + 1) * 0x1p-52,
        -1e-6 + ulps * 0x1p-72,
        static_cast<double>(r % 1000000) * 1e-6,
        // 18 significant digits ending in 5: a tie at the seventeenth.
        static_cast<double>(100000000000000 + r % 800000000000000) + 0.25,
        std::ldexp(static_cast<double>(r % 100000), -static_cast<int>(r % 60)),
        bits,
    };
    for (double v : values) {
      if (std::isnan(v) || std::isinf(v)) continue;
      sum.value = v;
      ASSERT_EQ(bnpmml::ProblemWhat(net, sum),
                "probabilities sum to " + straightforward(v, offSum))
          << std::hexfloat << v;
      // A probability inside the range would not be listed at all, so there would be no number to
      // compare.
      if (!outside(v)) continue;
      Row(net, 0, 0)[1] = v;
      ASSERT_EQ(
          bnpmml::ProblemWhat(net, probability),
          "probabilities outside [0, 1]: s1=" + straightforward(v, outside))
          << std::hexfloat << v;
    }
  }
}

// The problems of the tool's broken document, as the tool words them.
TEST(Validate, BrokenDocument) {
  const Network net =
      bnpmml::Load(std::string(BNPMML_TEST_DATA) + "/cli/broken.pmml").network;
  std::vector<std::string> texts;
  for (const Problem& p : bnpmml::Validate(net))
    texts.push_back(bnpmml::ProblemText(net, p));
  // e appears both for its key without a position and for its two empty rows, because no cycle
  // runs through e to account for them; the one cycle is between b and c.
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "a: probabilities sum to 0.75",
                "b (a=yes, c=no): probabilities outside [0, 1]: yes=1.5, "
                "no=-0.5",
                "b: 1 parent-category combination has no row, e.g. a=no, c=no",
                "d: has no table", "e: key has 0 positions for 1 parent",
                "e: 2 parent-category combinations have no row, e.g. a=yes; "
                "a=no",
                "f: row holds 3 numbers, not 4 (one per category and "
                "totalN)",
                "d: arc to itself", "b: duplicate arc from a",
                "b: cycle b -> c -> b"}));
}

}  // namespace
