// The engine reads a variable's parents alone: a parent list that the arcs
// do not give, or that names a parent twice, must be refused, not answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bnpmml/inference.h"
#include "reference.h"

namespace {

using bnpmml::JunctionTree;
using bnpmml::Network;
using Type = bnpmml::Problem::Type;

// a(x, y) -> b(x, y), b copying a: given a=x, b is x for certain.
Network Copy() {
  Network net;
  const int a = bnpmml_test::AddVariable(net, "a", {"x", "y"}, {});
  const int b = bnpmml_test::AddVariable(net, "b", {"x", "y"}, {a});
  bnpmml_test::SetTable(net, a, {{0.3, 0.7}});
  bnpmml_test::SetTable(net, b, {{1, 0}, {0, 1}});
  return net;
}

std::vector<Type> Refusal(const Network& net) {
  try {
    JunctionTree::Compile(net);
  } catch (const bnpmml::UnsoundNetworkError& e) {
    std::vector<Type> types;
    for (const bnpmml::Problem& p : e.problems()) types.push_back(p.type);
    return types;
  }
  return {};
}

TEST(Parents, TheArcsParentsAreTheOnesAnswered) {
  bnpmml::Workspace ws(JunctionTree::Compile(Copy()));
  bnpmml::Evidence e(2);
  e.Observe(0, 0);
  const bnpmml::QueryResult r = ws.Query(e, {1});
  ASSERT_FALSE(r.impossible);
  EXPECT_NEAR(r.posteriors[0][0], 1, 1e-12);
  EXPECT_NEAR(r.posteriors[0][1], 0, 1e-12);
}

TEST(Parents, ParentsTheArcsDoNotGiveAreRefused) {
  // a listed twice as b's parent: the engine would put b's table in over
  // (a, a) and answer 0.5/0.5 for a=x.
  Network twice = Copy();
  twice.variables[1].parents = {0, 0};
  bnpmml_test::SetTable(twice, 1, {{1, 0}, {0.5, 0.5}, {0.5, 0.5}, {0, 1}});
  EXPECT_EQ(Refusal(twice), std::vector<Type>{Type::kSameParent});

  // a and b each other's parent, with no arc to say so: no distribution.
  Network cycle = Copy();
  cycle.arcs.clear();
  cycle.variables[0].parents = {1};
  bnpmml_test::SetTable(cycle, 0, {{0.9, 0.1}, {0.2, 0.8}});
  const std::vector<Type> types = Refusal(cycle);
  EXPECT_NE(std::find(types.begin(), types.end(), Type::kCycle), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), Type::kParentArc),
            types.end());
}

}  // namespace
