// Variables made from text columns: states, numeric kinds, bins, and the
// codes of records a subset never saw.
#include "bnpmml/columns.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using bnpmml::Kind;
using bnpmml::learn::CodeColumns;
using bnpmml::learn::ColumnCoder;
using bnpmml::learn::RawColumn;
using Codes = std::vector<std::int32_t>;
constexpr std::int32_t kMissing = bnpmml::learn::CodedData::kMissing;

RawColumn Column(const std::string& name,
                 const std::vector<std::string>& cells) {
  ColumnCoder coder(name);
  for (const auto& c : cells) coder.Add(c);
  return coder.Finish();
}

TEST(Columns, StatesFirstSeenOrSortedAndMissingCells) {
  const std::vector<RawColumn> columns = {
      Column("colour", {"red", "", "blue", "NaN", "red", "green", "nan"}),
      Column("count", {"10", "2", "2", "", "10", "3", "2"})};
  bnpmml::learn::VariableOptions options;
  auto coded = CodeColumns(columns, options);
  const auto& colour = coded.network.variables[0];
  EXPECT_EQ(colour.states, (std::vector<std::string>{"red", "blue", "green"}));
  EXPECT_EQ(colour.kind, Kind::kCategoricalText);
  EXPECT_EQ(coded.data.columns[0],
            (Codes{0, kMissing, 1, kMissing, 0, 2, kMissing}));
  // Numbers as states keep their values; sorted, by value and not by text.
  options.statesSorted = true;
  coded = CodeColumns(columns, options);
  const auto& count = coded.network.variables[1];
  EXPECT_EQ(count.states, (std::vector<std::string>{"2", "3", "10"}));
  EXPECT_EQ(count.kind, Kind::kCategoricalNumeric);
  EXPECT_EQ(*count.stateValues, (std::vector<double>{2, 3, 10}));
  EXPECT_EQ(coded.data.columns[1], (Codes{2, 0, 0, kMissing, 2, 1, 0}));
  EXPECT_EQ(coded.network.variables[0].states,
            (std::vector<std::string>{"blue", "green", "red"}));
}

TEST(Columns, ManyNumbersAreCutIntoBins) {
  std::vector<std::string> x, y;
  for (int i = 0; i < 100; ++i) {
    x.push_back(std::to_string(i));
    y.push_back(i < 50 ? "low" : "high");
  }
  const std::vector<RawColumn> columns = {Column("x", x), Column("y", y)};
  bnpmml::learn::VariableOptions options;
  options.maxStates = 20;
  // Without a target: equal frequency, 5 bins.
  auto coded = CodeColumns(columns, options);
  const auto& plain = coded.network.variables[0];
  EXPECT_EQ(plain.kind, Kind::kDiscretised);
  EXPECT_EQ(plain.cutPoints, (std::vector<double>{19.5, 39.5, 59.5, 79.5}));
  EXPECT_EQ(plain.states.front(), "(-inf,19.5]");
  EXPECT_EQ(plain.states.back(), "(79.5,inf)");
  EXPECT_EQ(coded.data.columns[0][19], 0);
  EXPECT_EQ(coded.data.columns[0][20], 1);
  // With a target: MDL cuts where the class changes.
  options.target = 1;
  coded = CodeColumns(columns, options);
  EXPECT_EQ(coded.network.variables[0].cutPoints, (std::vector<double>{49.5}));
  EXPECT_EQ(coded.network.variables[1].role, bnpmml::Role::kTarget);
  options.discretise = bnpmml::learn::ParseDiscretisation("equal-width:3");
  coded = CodeColumns(columns, options);
  EXPECT_EQ(coded.network.variables[0].cutPoints,
            (std::vector<double>{33, 66}));
  for (const char* bad : {"equal-width", "equal-width:0", "mdl:3", "kmeans"})
    EXPECT_THROW(bnpmml::learn::ParseDiscretisation(bad), std::invalid_argument)
        << bad;
}

TEST(Columns, StatesLearnedFromSomeRecordsCodeTheRest) {
  const std::vector<RawColumn> columns = {Column("a", {"p", "q", "r", "q"}),
                                          Column("b", {"", "", "s", ""})};
  const std::vector<std::size_t> rows = {0, 1};
  // b has no value among the rows.
  EXPECT_THROW(CodeColumns(columns, {}, &rows), std::invalid_argument);
  const std::vector<std::size_t> some = {0, 1, 2};
  const std::vector<RawColumn> one = {columns[0]};
  const std::vector<std::size_t> first = {1, 3};
  const auto coded = CodeColumns(one, {}, &first);
  EXPECT_EQ(coded.network.variables[0].states, (std::vector<std::string>{"q"}));
  EXPECT_EQ(coded.data.columns[0], (Codes{kMissing, 0, kMissing, 0}));
  EXPECT_NO_THROW(CodeColumns(columns, {}, &some));
}

}  // namespace
