// Queries of one target, which the engine answers from the tables relevant
// to it alone, against enumeration of the whole joint distribution: sparse
// findings of every kind (so that barren and d-separated parts are pruned),
// zeros that make evidence impossible inside a pruned part, and numbers far
// below the doubles.
#include <gtest/gtest.h>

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

// Findings on about `share` of the variables, each a state, a likelihood
// (some weights 0) or a state ruled out; their weights for enumeration.
std::vector<std::vector<double>> DrawSparse(const Network& net,
                                            std::mt19937_64& rng, double share,
                                            Evidence& e) {
  std::vector<std::vector<double>> weights(net.variables.size());
  std::uniform_real_distribution<double> unit(0, 1);
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    if (unit(rng) >= share) continue;
    const int iv = static_cast<int>(v);
    const int k = static_cast<int>(net.variables[v].states.size());
    const int s = static_cast<int>(rng() % k);
    auto& w = weights[v];
    switch (rng() % 3) {
      case 0:
        e.Observe(iv, s);
        w.assign(k, 0.0);
        w[s] = 1;
        break;
      case 1:
        for (int x = 0; x < k; ++x)
          w.push_back(unit(rng) < 0.3 ? 0 : unit(rng));
        w[s] = 0.25;
        e.Likelihood(iv, w);
        break;
      default:
        e.Not(iv, s);
        w.assign(k, 1.0);
        w[s] = 0;
    }
  }
  return weights;
}

// One target's answer, with or without P(evidence), against enumeration.
void ExpectAgree(const Answer& want, const QueryResult& got, int target,
                 bool withLog, bool anyFindings) {
  SCOPED_TRACE("target " + std::to_string(target) +
               (withLog ? " with P(e)" : " without P(e)"));
  if (want.posteriors.empty()) {
    EXPECT_TRUE(got.impossible);
    EXPECT_EQ(got.probabilityOfEvidence, 0);
    EXPECT_TRUE(std::isinf(got.logProbabilityOfEvidence));
    EXPECT_TRUE(got.posteriors.empty());
    return;
  }
  ASSERT_FALSE(got.impossible);
  if (withLog) {
    EXPECT_NEAR(got.logProbabilityOfEvidence, want.logProbabilityOfEvidence,
                1e-12 + 1e-9 * std::fabs(want.logProbabilityOfEvidence));
    EXPECT_NEAR(got.probabilityOfEvidence, want.probabilityOfEvidence,
                1e-12 + 1e-9 * want.probabilityOfEvidence);
  } else if (anyFindings) {
    EXPECT_TRUE(std::isnan(got.probabilityOfEvidence));
    EXPECT_TRUE(std::isnan(got.logProbabilityOfEvidence));
  }
  ASSERT_EQ(got.posteriors.size(), 1u);
  const std::vector<double>& w = want.posteriors[target];
  ASSERT_EQ(got.posteriors[0].size(), w.size());
  for (std::size_t s = 0; s < w.size(); ++s)
    EXPECT_NEAR(got.posteriors[0][s], w[s], 1e-9) << "state " << s;
}

// Every variable as the target in turn, on one workspace (so that scratch
// kept from a larger query cannot leak into a smaller one).
void CheckEveryTarget(const Network& net, Workspace& ws, const Evidence& e,
                      const std::vector<std::vector<double>>& weights) {
  const Answer want = bnpmml_test::EnumerateWeighted(net, weights);
  QueryResult got;
  for (int v = 0; v < static_cast<int>(net.variables.size()); ++v)
    for (const bool withLog : {false, true}) {
      ws.Query(e, {v}, got, withLog);
      ExpectAgree(want, got, v, withLog, !e.Empty());
    }
}

// Random networks, some with zeros; `tiny` ones hold numbers down to 1e-300
// beside them, so that products leave the doubles and are answered exactly
// all the same.
TEST(PrunedQuery, RandomNetworksAgreeWithEnumeration) {
  for (const bool tiny : {false, true}) {
    for (int seed = 0; seed < 150; ++seed) {
      SCOPED_TRACE((tiny ? "tiny, seed " : "seed ") + std::to_string(seed));
      std::mt19937_64 rng(seed + (tiny ? 2400 : 2300));
      Network net = bnpmml_test::RandomNetwork(rng, 2 + seed % 9, 3, 3,
                                               seed % 3 ? 0.3 : 0.0);
      if (tiny) bnpmml_test::MakeTiny(net, rng, -300, -100);
      auto tree = JunctionTree::Compile(net);
      Workspace ws(tree);
      for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("query " + std::to_string(i));
        Evidence e(*tree);
        const auto weights = DrawSparse(net, rng, 0.2 + 0.15 * i, e);
        CheckEveryTarget(net, ws, e, weights);
      }
    }
  }
}

// A small random network beside a block whose one family has 20^4 cells:
// on a tree that large queries with P(evidence) take the pruned method too,
// which then skips the block unless a finding lies in it. Against
// variable elimination over the query's ancestors (hard findings).
TEST(PrunedQuery, EvidenceProbabilityOnALargeTree) {
  for (int seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed + 2500);
    Network net = bnpmml_test::RandomNetwork(rng, 3 + seed % 5, 3, 2,
                                             seed % 2 ? 0.3 : 0.0);
    const int small = static_cast<int>(net.variables.size());
    std::vector<std::string> named;
    for (int s = 0; s < 20; ++s) named.push_back("s" + std::to_string(s));
    std::vector<int> roots;
    for (const char* name : {"A", "B", "C"}) {
      roots.push_back(bnpmml_test::AddVariable(net, name, named, {}));
      bnpmml_test::SetTable(net, roots.back(), {std::vector<double>(20, 0.05)});
    }
    const int d = bnpmml_test::AddVariable(net, "D", named, roots);
    std::uniform_real_distribution<double> unit(0.01, 1);
    std::vector<std::vector<double>> rows(8000, std::vector<double>(20));
    for (auto& row : rows) {
      double sum = 0;
      for (double& p : row) sum += p = unit(rng);
      for (double& p : row) p /= sum;
    }
    bnpmml_test::SetTable(net, d, rows);
    auto tree = JunctionTree::Compile(net);
    ASSERT_GT(tree->Stats().totalCells, 100000u);
    Workspace ws(tree);
    QueryResult got;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("query " + std::to_string(i));
      std::vector<int> evidence(net.variables.size(), -1);
      for (int v = 0; v < small; ++v)
        if (rng() % 2)
          evidence[v] = static_cast<int>(rng() % 3) %
                        static_cast<int>(net.variables[v].states.size());
      if (i % 2) evidence[d] = static_cast<int>(rng() % 20);
      Evidence e(*tree);
      for (std::size_t v = 0; v < evidence.size(); ++v)
        if (evidence[v] >= 0) e.Observe(static_cast<int>(v), evidence[v]);
      for (int v = 0; v < small; ++v) {
        const Answer one = bnpmml_test::Eliminate(net, evidence, {v});
        Answer want = one;
        want.posteriors.assign(net.variables.size(), {});
        if (!one.posteriors.empty())
          want.posteriors[v] = one.posteriors[0];
        else
          want.posteriors.clear();
        for (const bool withLog : {false, true}) {
          ws.Query(e, {v}, got, withLog);
          ExpectAgree(want, got, v, withLog, !e.Empty());
        }
      }
    }
  }
}

// target t and c are roots, d a child of c, b a barren child of t; d's
// findings never touch t's posterior, but they can make the evidence
// impossible, which must still be told.
TEST(PrunedQuery, ImpossibleEvidenceInAPrunedPartIsTold) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> dRows;  // d given c = 0, 1
    std::vector<double> cWeights;            // empty: no finding on c
    std::vector<double> bWeights;            // empty: no finding on b
    int cState = -1;                         // a hard finding on c
  };
  const std::vector<Case> cases = {
      {"d's state impossible whatever c", {{0, 1}, {0, 1}}, {}, {}},
      {"d's state possible only for c's second state",
       {{0, 1}, {1, 0}},
       {},
       {}},
      {"that state of c ruled out", {{0, 1}, {1, 0}}, {1, 0}, {}},
      {"c's first state weighed, d possible", {{1, 0}, {0, 1}}, {1, 0}, {}},
      {"a finding below the target", {{0, 1}, {1, 0}}, {}, {0, 1}},
      {"c observed where d's state is impossible", {{0, 1}, {1, 0}}, {}, {}, 0},
      {"c observed where d's state is possible", {{0, 1}, {1, 0}}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Network net;
    const int t = bnpmml_test::AddVariable(net, "t", {"a", "b"}, {});
    const int cv = bnpmml_test::AddVariable(net, "c", {"a", "b"}, {});
    const int d = bnpmml_test::AddVariable(net, "d", {"a", "b"}, {cv});
    const int b = bnpmml_test::AddVariable(net, "b", {"a", "b"}, {t});
    bnpmml_test::SetTable(net, t, {{0.3, 0.7}});
    bnpmml_test::SetTable(net, cv, {{0.6, 0.4}});
    bnpmml_test::SetTable(net, d, c.dRows);
    bnpmml_test::SetTable(net, b, {{0.9, 0.1}, {0.2, 0.8}});
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    Evidence e(*tree);
    std::vector<std::vector<double>> weights(4);
    e.Observe(d, 0);
    weights[d] = {1, 0};
    if (!c.cWeights.empty()) e.Likelihood(cv, weights[cv] = c.cWeights);
    if (!c.bWeights.empty()) e.Likelihood(b, weights[b] = c.bWeights);
    if (c.cState >= 0) {
      e.Observe(cv, c.cState);
      weights[cv] = {0, 0};
      weights[cv][c.cState] = 1;
    }
    CheckEveryTarget(net, ws, e, weights);
  }
}

}  // namespace
