// The stand-in outside libraries keep the promises the readers rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "bn_dag_container.h"
#include "bn_factory.h"
#include "bn_network.h"
#include "bn_param_container.h"
#include "bn_settings.h"
#include "tarn_missing_value.h"
#include "tarn_var_list.h"

using namespace TarnBayesNet;
using namespace TARNMTD_NAMESPACE;

namespace {

constexpr auto kPredictor = ITarnVariable::VR_PREDICTOR;

// The returned indices 0, 1 and 2 are the positions that GetVarAt and GetEncoderAt take below.
TEST(StandIns, VariableKindsReportTheirTypesAndCategoryTexts) {
  TarnVarList list;
  int text =
      list.AddCatVar("t", "T", std::vector<std::string>{"a", "b"}, kPredictor);
  // The one label for three categories does not show in the texts checked below, which are made
  // from the numbers.
  int number = list.AddCatVar("n", "N", std::vector<double>{1, 2.5, 0.1},
                              std::vector<std::string>{"one"}, kPredictor);
  int bins = list.AddContVar("c", "C", 0, 10, {2, 5}, true, kPredictor);
  ASSERT_EQ(text, 0);
  ASSERT_EQ(number, 1);
  ASSERT_EQ(bins, 2);
  // A name already in the list is refused with -1, even with another label and other categories.
  EXPECT_EQ(
      list.AddCatVar("t", "again", std::vector<std::string>{"z"}, kPredictor),
      -1);

  EXPECT_EQ(list.GetVarAt(text)->GetVariableType(), 2);
  EXPECT_EQ(list.GetEncoderAt(text)->GetEncoderType(), 0);
  EXPECT_EQ(list.GetEncoderAt(text)->GetCategoryText(1), "b");

  ITarnEncoder* n = list.GetEncoderAt(number);
  EXPECT_EQ(list.GetVarAt(number)->GetVariableType(), 3);
  EXPECT_EQ(n->GetEncoderType(), 2);
  EXPECT_EQ(n->GetCategoryText(0), "1");
  EXPECT_EQ(n->GetCategoryText(1), "2.5");
  // The text is the short form of the number, not the longer decimal expansion that 0.1 has as a
  // double.
  EXPECT_EQ(n->GetCategoryText(2), "0.1");
  EXPECT_EQ(n->GetCategoryValue(1), 2.5);

  ITarnEncoder* c = list.GetEncoderAt(bins);
  EXPECT_EQ(list.GetVarAt(bins)->GetVariableType(), 1);
  EXPECT_EQ(c->GetEncoderType(), 1);
  // Two cut points, 2 and 5, split the range 0 to 10 into three bins.
  EXPECT_EQ(c->GetCategoryCount(), 3);
  EXPECT_EQ(c->GetBinValues(), nullptr);
  // Until bin values are set, the text of a bin is its index, here 2; afterwards index 2 gives the
  // third value, high.
  EXPECT_EQ(c->GetCategoryText(2), "2");
  c->SetBinValues({"low", "mid", "high"});
  ASSERT_NE(c->GetBinValues(), nullptr);
  EXPECT_EQ(c->GetCategoryText(2), "high");

  list.SetWeightVar("w", "W", ITarnVariable::WR_ROUND);
  // A weight is held apart from the indexed variables, so looking up its name gives -1 and the
  // index of c stays 2.
  EXPECT_EQ(list.FindVariable("w"), -1);
  EXPECT_EQ(list.FindVariable("c"), 2);
  EXPECT_TRUE(std::isnan(TARNMV::gMissingValue));
}

TEST(StandIns, ValidListNeedsAVariableAndCategories) {
  TarnVarList empty;
  std::vector<int> bad, other;
  EXPECT_FALSE(BNSettings::IsValidList(empty, bad, other));

  TarnVarList list;
  list.AddCatVar("a", "", std::vector<std::string>{"x"}, kPredictor);
  EXPECT_TRUE(BNSettings::IsValidList(list, bad, other));
  list.AddCatVar("b", "", std::vector<std::string>{}, kPredictor);
  EXPECT_FALSE(BNSettings::IsValidList(list, bad, other));
  // The index of b, which has no categories, is reported; a, at index 0, is not.
  EXPECT_EQ(bad, std::vector<int>{1});
}

TEST(StandIns, NetworkOwnsACopyWithDistinctParentsAndEveryArc) {
  TarnVarList list;
  for (const char* name : {"a", "b", "c"})
    list.AddCatVar(name, "", std::vector<std::string>{"x", "y"}, kPredictor);
  BNDAGContainer dag;
  // The arc from 0 to 2 comes twice, which must give two parents but three stored arcs.
  for (auto arc :
       {std::make_pair(0, 2), std::make_pair(1, 2), std::make_pair(0, 2)})
    dag.AddArc({arc, BNDAGContainer::AO_DIRECTED});
  BNSettings settings;
  // Declared outside the block so that the network outlives params and is checked after they are
  // gone.
  std::unique_ptr<BNNetwork> net;
  {
    BNParamContainer params(list, dag);
    EXPECT_TRUE(params.GetCPTable(2).empty());
    params.GetCPTable(2)[{1, 0}] = {0.25, 0.75, 10};
    net =
        BNNetwork::Adopt(BNFactory().CreateBNAlgorithm(settings, list, params));
    // The network shares the tables; a later change must not reach it.
    params.GetCPTable(2).clear();
    params.GetCPTable(0)[{}] = {1, 0, 1};
    // The container's own table is empty by now, so the row found in the network later must be its
    // own copy.
    EXPECT_TRUE(params.GetCPTable(2).empty());
  }
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->GetVariable(2).parents, (std::vector<int>{0, 1}));
  EXPECT_EQ(net->GetArcs().size(), 3u);
  EXPECT_EQ(net->GetVariable(2).table, (CPTable{{{1, 0}, {0.25, 0.75, 10}}}));
  EXPECT_TRUE(net->GetVariable(0).table.empty());
}

// A variable's parents are distinct and in the order their first arc
// arrived, whatever order their indices have; an arc to no variable gives
// no parent but is kept.
TEST(StandIns, ParentsInArrivalOrder) {
  struct Case {
    std::vector<std::pair<int, int>> arcs;
    std::vector<std::vector<int>> parents;
  };
  // In the second case 0 gets 2 then 1, 1 gets 2, and 2 gets 0; the last two arcs repeat known
  // parents. In the third, the arc from 2 to itself makes 2 its own parent.
  const Case cases[] = {
      {{{1, 2}, {0, 2}, {1, 2}}, {{}, {}, {1, 0}}},
      {{{2, 0}, {1, 0}, {2, 1}, {0, 2}, {1, 0}, {2, 0}}, {{2, 1}, {2}, {0}}},
      {{{0, 7}, {2, 2}, {0, 2}}, {{}, {}, {2, 0}}},
  };
  TarnVarList list;
  for (const char* name : {"a", "b", "c"})
    list.AddCatVar(name, "", std::vector<std::string>{"x", "y"}, kPredictor);
  BNSettings settings;
  for (const Case& c : cases) {
    BNDAGContainer dag;
    for (const auto& arc : c.arcs)
      dag.AddArc({arc, BNDAGContainer::AO_DIRECTED});
    BNParamContainer params(list, dag);
    const std::unique_ptr<BNNetwork> net =
        BNNetwork::Adopt(BNFactory().CreateBNAlgorithm(settings, list, params));
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->GetArcs().size(), c.arcs.size());
    for (int v = 0; v < 3; ++v)
      EXPECT_EQ(net->GetVariable(v).parents, c.parents[v]) << v;
  }
}

}  // namespace
