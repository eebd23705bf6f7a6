// Networks whose cells, within one clique or one message, span more than
// the range of doubles: rows down to 1e-300 beside exact zeros, so that the
// products the evidence keeps lie far below what the largest cell of their
// table leaves room for. Every answer against enumeration in logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "reference.h"

namespace {

using bnpmml::Evidence;
using bnpmml::JunctionTree;
using bnpmml::Network;
using bnpmml::QueryResult;
using bnpmml::Workspace;
using bnpmml_test::Answer;

using Weights = std::vector<std::vector<double>>;

// A network of the seed with rows made tiny.
Network TinyNetwork(int seed, std::mt19937_64& rng) {
  Network net =
      bnpmml_test::RandomNetwork(rng, 2 + seed % 7, 3, 3, seed % 2 ? 0.2 : 0.0);
  bnpmml_test::MakeTiny(net, rng, -300, -100);
  return net;
}

// Hard findings on about two variables in three.
Weights DrawHard(const Network& net, std::mt19937_64& rng, Evidence& e) {
  std::vector<int> states(net.variables.size(), -1);
  for (std::size_t v = 0; v < states.size(); ++v)
    if (rng() % 3) {
      states[v] = static_cast<int>(rng() % net.variables[v].states.size());
      e.Observe(static_cast<int>(v), states[v]);
    }
  return bnpmml_test::HardWeights(net, states);
}

// Likelihoods of weight 0 on the state most probable in the variable's
// first row, so that the evidence keeps only tiny ones; a few hard findings
// beside them.
Weights DrawSoft(const Network& net, std::mt19937_64& rng, Evidence& e) {
  Weights w(net.variables.size());
  std::uniform_real_distribution<double> unit(0.1, 1);
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    const auto& var = net.variables[v];
    const int k = static_cast<int>(var.states.size());
    const int iv = static_cast<int>(v);
    switch (rng() % 3) {
      case 0:
        break;
      case 1: {
        const double* row = var.table.probabilities.data();
        const auto large = std::max_element(row, row + k) - row;
        for (int s = 0; s < k; ++s) w[v].push_back(s == large ? 0 : unit(rng));
        e.Likelihood(iv, w[v]);
        break;
      }
      default: {
        const int s = static_cast<int>(rng() % k);
        w[v].assign(k, 0.0);
        w[v][s] = 1;
        e.Observe(iv, s);
      }
    }
  }
  return w;
}

void ExpectPosteriors(const Answer& want, const QueryResult& got) {
  if (want.posteriors.empty()) {
    EXPECT_TRUE(got.impossible);
    return;
  }
  ASSERT_FALSE(got.impossible);
  EXPECT_NEAR(got.logProbabilityOfEvidence, want.logProbabilityOfEvidence,
              1e-9 * std::max(1.0, std::fabs(want.logProbabilityOfEvidence)));
  ASSERT_EQ(got.posteriors.size(), want.posteriors.size());
  for (std::size_t v = 0; v < want.posteriors.size(); ++v)
    for (std::size_t s = 0; s < want.posteriors[v].size(); ++s)
      EXPECT_NEAR(got.posteriors[v][s], want.posteriors[v][s], 1e-9)
          << "variable " << v << " state " << s;
}

std::vector<int> Every(const Network& net) {
  std::vector<int> all(net.variables.size());
  for (std::size_t v = 0; v < all.size(); ++v) all[v] = static_cast<int>(v);
  return all;
}

// Seeded networks with hard or soft findings: posteriors and P(evidence),
// the same without P(evidence) asked for, the most probable explanation
// and the joint posterior of each family, each against enumeration. Among
// them, cases where cells were lost gave a wrong P(evidence) (seed 12,
// query 3: -1302.1 for -1165.7) or called possible evidence impossible
// (seed 41, query 0 by hard findings; seed 2, query 1 by likelihoods).
TEST(WideRange, TinyRowsAgreeWithEnumeration) {
  int belowTheDoubles = 0;
  for (int seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(5000 + seed);
    const Network net = TinyNetwork(seed, rng);
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    std::vector<std::vector<int>> families;
    for (std::size_t v = 0; v < net.variables.size(); ++v) {
      families.push_back(net.variables[v].parents);
      families.back().push_back(static_cast<int>(v));
    }
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("query " + std::to_string(i));
      Evidence e(*tree);
      const Weights w = i % 2 ? DrawSoft(net, rng, e) : DrawHard(net, rng, e);
      const Answer want = bnpmml_test::EnumerateWeighted(net, w);
      if (want.logProbabilityOfEvidence < -745) ++belowTheDoubles;
      ExpectPosteriors(want, ws.Query(e, Every(net)));

      QueryResult bare;
      ws.Query(e, Every(net), bare, false);
      EXPECT_EQ(bare.impossible, want.posteriors.empty());
      if (!bare.impossible && !want.posteriors.empty()) {
        for (std::size_t v = 0; v < want.posteriors.size(); ++v)
          for (std::size_t s = 0; s < want.posteriors[v].size(); ++s)
            EXPECT_NEAR(bare.posteriors[v][s], want.posteriors[v][s], 1e-9);
      }

      const double best = bnpmml_test::LargestLogJoint(net, w);
      const bnpmml::Explanation x = ws.Mpe(e);
      ASSERT_EQ(x.impossible, std::isinf(best));
      if (!x.impossible) {
        EXPECT_NEAR(x.logProbability, best, 1e-9 * std::max(1.0, -best));
        EXPECT_NEAR(bnpmml_test::LogJoint(net, w, x.states), best,
                    1e-9 * std::max(1.0, -best));
        EXPECT_NEAR(x.posteriorProbability,
                    std::exp(best - want.logProbabilityOfEvidence), 1e-9);
      }

      bnpmml::JointsResult joints;
      ws.Joints(e, families, joints);
      ASSERT_EQ(joints.impossible, want.posteriors.empty());
      if (joints.impossible) continue;
      EXPECT_NEAR(joints.logProbabilityOfEvidence,
                  want.logProbabilityOfEvidence,
                  1e-9 * std::max(1.0, -want.logProbabilityOfEvidence));
      for (std::size_t k = 0; k < families.size(); ++k) {
        const std::vector<double> table =
            bnpmml_test::EnumerateJoint(net, w, families[k]);
        ASSERT_EQ(joints.tables[k].size(), table.size());
        for (std::size_t c = 0; c < table.size(); ++c)
          EXPECT_NEAR(joints.tables[k][c], table[c], 1e-9)
              << "family " << k << " cell " << c;
      }
    }
  }
  EXPECT_GT(belowTheDoubles, 0);
}

}  // namespace

// Likelihoods far from 1 either way, on plain rows and on tiny ones: a
// product of weights can pass the largest double, or a weight far below 1
// can carry a tiny cell below the smallest.
TEST(WideRange, LikelihoodsFarFromOneAgreeWithEnumeration) {
  {
    SCOPED_TRACE("each cell of one clique within the doubles, their sum not");
    Network net;
    const int a = bnpmml_test::AddVariable(net, "a", {"x", "y"}, {});
    const int b = bnpmml_test::AddVariable(net, "b", {"x", "y"}, {a});
    bnpmml_test::SetTable(net, a, {{0.5, 0.5}});
    bnpmml_test::SetTable(net, b, {{0.5, 0.5}, {0.5, 0.5}});
    const Weights w = {{3e200, 3e200}, {2e108, 2e108}};
    Workspace ws(JunctionTree::Compile(net));
    Evidence e(2);
    e.Likelihood(a, w[0]);
    e.Likelihood(b, w[1]);
    ExpectPosteriors(bnpmml_test::EnumerateWeighted(net, w),
                     ws.Query(e, {a, b}));
  }
  for (int seed = 0; seed < 80; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(7000 + seed);
    const bool tiny = seed % 2;
    Network net = bnpmml_test::RandomNetwork(
        rng, tiny ? 2 + seed % 3 : 2 + seed % 6, 3, 2, seed % 4 ? 0.2 : 0.0);
    if (tiny) bnpmml_test::MakeTiny(net, rng, -150, -50);
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    Evidence e(*tree);
    Weights w(net.variables.size());
    // Each variable's weights near a scale of its own, some of them 0.
    std::uniform_real_distribution<double> exponent(-300, tiny ? -200 : 300);
    std::uniform_real_distribution<double> unit(0.1, 1);
    for (std::size_t v = 0; v < w.size(); ++v) {
      const double scale = std::pow(10, exponent(rng));
      for (std::size_t s = 0; s < net.variables[v].states.size(); ++s)
        w[v].push_back(rng() % 4 ? scale * unit(rng) : 0);
      w[v][rng() % w[v].size()] = scale;
      e.Likelihood(static_cast<int>(v), w[v]);
    }
    const Answer want = bnpmml_test::EnumerateWeighted(net, w);
    ExpectPosteriors(want, ws.Query(e, Every(net)));
    const double best = bnpmml_test::LargestLogJoint(net, w);
    const bnpmml::Explanation x = ws.Mpe(e);
    ASSERT_EQ(x.impossible, std::isinf(best));
    if (!x.impossible) {
      EXPECT_NEAR(x.logProbability, best,
                  1e-9 * std::max(1.0, std::fabs(best)));
    }
  }
}
