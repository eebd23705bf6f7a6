// Cut points of the three discretisations, worked by hand.
#include "bnpmml/discretise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using bnpmml::learn::BinOf;
using bnpmml::learn::EqualFrequencyCuts;
using bnpmml::learn::EqualWidthCuts;
using bnpmml::learn::MdlCuts;
using Cuts = std::vector<double>;

TEST(Discretise, EqualWidthAndEqualFrequency) {
  EXPECT_EQ(EqualWidthCuts({3, 0, 10, 7}, 5), (Cuts{2, 4, 6, 8}));
  EXPECT_EQ(EqualWidthCuts({4, 4, 4}, 3), Cuts{});
  EXPECT_EQ(EqualFrequencyCuts({8, 1, 7, 2, 6, 3, 5, 4}, 4),
            (Cuts{2.5, 4.5, 6.5}));
  // Ties stay in one bin: the cut moves to the nearest change of value.
  EXPECT_EQ(EqualFrequencyCuts({1, 1, 1, 1, 2, 3}, 2), (Cuts{1.5}));
  EXPECT_EQ(EqualFrequencyCuts({5, 5, 5, 5}, 3), Cuts{});
  EXPECT_THROW(EqualWidthCuts({1, 2}, 0), std::invalid_argument);
}

TEST(Discretise, BinsAreClosedAbove) {
  const Cuts cuts = {1.5, 3};
  EXPECT_EQ(BinOf(cuts, -10), 0);
  EXPECT_EQ(BinOf(cuts, 1.5), 0);
  EXPECT_EQ(BinOf(cuts, 1.6), 1);
  EXPECT_EQ(BinOf(cuts, 3), 1);
  EXPECT_EQ(BinOf(cuts, 3.01), 2);
}

TEST(Discretise, MdlCutsWhereTheClassChanges) {
  // Three runs of classes, 20 values each: two cuts at the changes.
  std::vector<double> values;
  std::vector<int> classes;
  for (int i = 0; i < 60; ++i) {
    values.push_back(i);
    classes.push_back(i < 20 ? 0 : i < 40 ? 1 : 0);
  }
  EXPECT_EQ(MdlCuts(values, classes, 2), (Cuts{19.5, 39.5}));
}

TEST(Discretise, MdlRefusesACutWhoseGainIsBelowTheCriterion) {
  // The best split, after the first two values, gains 1 - 6/8 * 0.918 =
  // 0.311 bits; the criterion asks (log2 7 + log2 7 - (2 - 2 * 0.918)) / 8
  // = 0.681 of it.
  const std::vector<double> values = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<int> classes = {0, 0, 1, 1, 1, 0, 1, 0};
  EXPECT_EQ(MdlCuts(values, classes, 2), Cuts{});
  // The same pattern repeated in blocks of 10 values is long enough to
  // pass: the cut between the second and third block.
  std::vector<double> many;
  std::vector<int> manyClasses;
  for (int i = 0; i < 80; ++i) {
    many.push_back(i);
    manyClasses.push_back(classes[i / 10]);
  }
  const Cuts cuts = MdlCuts(many, manyClasses, 2);
  ASSERT_FALSE(cuts.empty());
  EXPECT_EQ(cuts.front(), 19.5);
}

}  // namespace
