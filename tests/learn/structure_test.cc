// The structure searches against brute force and against data of a known
// structure.
#include "bnpmml/structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "learn_fixtures.h"
#include "reference.h"

namespace {

using bnpmml::learn::Graph;
using bnpmml::learn::ScoreType;

// `w` is an n by n matrix stored by rows. The root has parent -1 and adds no edge.
double TreeWeight(const std::vector<double>& w, int n,
                  const std::vector<int>& parent) {
  double total = 0;
  for (int v = 0; v < n; ++v)
    if (parent[v] >= 0) total += w[static_cast<std::size_t>(v) * n + parent[v]];
  return total;
}

// The heaviest spanning tree of the complete graph by trying every tree
// (Prüfer sequences); its edges as (low, high) pairs.
std::set<std::pair<int, int>> BruteForceTree(const std::vector<double>& w,
                                             int n) {
  std::set<std::pair<int, int>> best;
  double bestWeight = -1e300;
  // A tree on n vertices matches one sequence of n - 2 vertices, so n must be at least 2. There
  // are n to the power n - 2 of them: 1 for n = 2 and 1296 for n = 6, which is why the tests stay
  // small.
  std::vector<int> code(n - 2, 0);
  for (;;) {
    // A vertex occurs in the sequence one time less than its degree in the tree.
    std::vector<int> degree(n, 1);
    for (int c : code) ++degree[c];
    std::set<std::pair<int, int>> edges;
    // Decodes the sequence by joining the lowest remaining leaf to the next entry. For n = 4 and
    // the sequence 3, 3 this gives 0-3 and 1-3, and the last edge below is 2-3. The used leaf
    // drops to degree 0 and is not picked again.
    for (int c : code) {
      int leaf = 0;
      while (degree[leaf] != 1) ++leaf;
      edges.insert({std::min(leaf, c), std::max(leaf, c)});
      --degree[leaf];
      --degree[c];
    }
    // Exactly two vertices of degree 1 remain. Scanning upwards puts the lower one in `a`, so the
    // pair is already in (low, high) order.
    int a = -1, b = -1;
    for (int v = 0; v < n; ++v)
      if (degree[v] == 1) (a < 0 ? a : b) = v;
    edges.insert({a, b});
    double weight = 0;
    for (const auto& [u, v] : edges)
      weight += w[static_cast<std::size_t>(u) * n + v];
    if (weight > bestWeight) {
      bestWeight = weight;
      best = edges;
    }
    // Steps to the next sequence like an odometer in base n, first digit fastest. When the last
    // digit wraps round, i reaches n - 2 and the search is over; with n = 2 that happens after the
    // single tree.
    int i = 0;
    while (i < n - 2 && ++code[i] == n) code[i++] = 0;
    if (i == n - 2) break;
  }
  return best;
}

// Drops the direction of the arcs and orders each pair, so that a rooted tree can be compared with
// the undirected one of BruteForceTree.
std::set<std::pair<int, int>> EdgesOf(const std::vector<int>& parent) {
  std::set<std::pair<int, int>> edges;
  for (int v = 0; v < static_cast<int>(parent.size()); ++v)
    if (parent[v] >= 0)
      edges.insert({std::min(v, parent[v]), std::max(v, parent[v])});
  return edges;
}

TEST(SpanningTree, HeaviestOfAllTrees) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> weight(0, 1);
  for (int n : {2, 3, 5, 6}) {
    // The weights are filled in symmetrically, since BruteForceTree reads the entry at (low, high)
    // and TreeWeight the one at (child, parent).
    std::vector<double> w(static_cast<std::size_t>(n) * n, 0);
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) w[i * n + j] = w[j * n + i] = weight(rng);
    // Rooting at the last vertex shows that the root argument is followed, as a search starting at
    // vertex 0 would otherwise pass unnoticed.
    const int root = n - 1;
    const auto parent = bnpmml::learn::MaximumSpanningTree(w, n, root);
    EXPECT_EQ(parent[root], -1);
    EXPECT_EQ(EdgesOf(parent), BruteForceTree(w, n)) << n << " vertices";
    EXPECT_GT(TreeWeight(w, n, parent), 0);
  }
}

TEST(Tan, TreeOverConditionalMutualInformationRootedAsAsked) {
  std::mt19937_64 rng(11);
  const auto net = bnpmml_test::RandomNetwork(rng, 6, 3, 2, 0.0);
  const auto data = bnpmml_test::SampleData(net, 2000, rng);
  bnpmml::learn::DataCounts counts(data);
  const int target = 2, root = 4;
  const Graph g = bnpmml::learn::Tan(counts, target, root);
  // The weights by the direct sum, over the features 0 1 3 4 5.
  const std::vector<int> features = {0, 1, 3, 4, 5};
  const int m = 5;
  // The matrix is indexed by position in `features`, not by variable: position 2 is variable 3.
  // The pairs are mapped back below, and since the list ascends they stay in (low, high) order.
  std::vector<double> w(m * m, 0);
  for (int i = 0; i < m; ++i)
    for (int j = i + 1; j < m; ++j)
      w[i * m + j] = w[j * m + i] = bnpmml_test::DirectMutualInformation(
          data, features[i], features[j], {target});
  std::set<std::pair<int, int>> expected;
  for (const auto& [i, j] : BruteForceTree(w, m))
    expected.insert({features[i], features[j]});
  std::set<std::pair<int, int>> got;
  EXPECT_TRUE(g.parents[target].empty());
  for (int v : features) {
    ASSERT_FALSE(g.parents[v].empty());
    EXPECT_EQ(g.parents[v].front(), target);
    // The root feature has the target alone as parent; the other features have one tree parent
    // after it. Together with the match of the undirected edges this fixes the tree as pointing
    // away from the root.
    EXPECT_EQ(g.parents[v].size(), v == root ? 1u : 2u) << v;
    if (g.parents[v].size() == 2)
      got.insert({std::min(v, g.parents[v][1]), std::max(v, g.parents[v][1])});
  }
  EXPECT_EQ(got, expected);
  // The target is not one of the features, so it cannot be the root of their tree.
  EXPECT_THROW(bnpmml::learn::Tan(counts, target, target),
               std::invalid_argument);
}

// Every graph one legal move away from `g`, scored from the records.
void ExpectNoNeighbourBetter(const bnpmml::learn::CodedData& data,
                             const Graph& g, const bnpmml::learn::Score& score,
                             int maxParents) {
  const int n = data.Variables();
  // Scores a whole graph from the records without the library's counts, so an error in those
  // cannot hide a better neighbour. Plain log-likelihood is returned without the BIC penalty.
  auto direct = [&](const Graph& h) {
    if (score.type == ScoreType::kBdeu)
      return bnpmml_test::SequentialBdeu(data, h.parents, score.ess);
    double value = bnpmml_test::DirectLogLikelihood(data, h.parents);
    if (score.type == ScoreType::kBic)
      for (int v = 0; v < n; ++v) {
        double q = 1;
        for (int p : h.parents[v]) q *= data.stateCounts[p];
        value -= 0.5 * std::log(double(data.Records())) * q *
                 (data.stateCounts[v] - 1);
      }
    return value;
  };
  const double here = direct(g);
  int neighbours = 0;
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v) {
      // The pair stands for the arc u -> v. A present arc can be deleted or reversed, an absent
      // one added. If v -> u is already there, adding u -> v makes a cycle and the graph is
      // dropped below.
      if (u == v) continue;
      const auto& pv = g.parents[v];
      const bool has = std::find(pv.begin(), pv.end(), u) != pv.end();
      std::vector<Graph> next;
      if (has) {
        Graph del = g;
        auto& d = del.parents[v];
        d.erase(std::find(d.begin(), d.end(), u));
        next.push_back(del);
        // The reversal starts from the graph with the arc deleted; otherwise both directions would
        // be present at once.
        Graph rev = del;
        rev.parents[u].push_back(v);
        next.push_back(rev);
      } else {
        Graph add = g;
        add.parents[v].push_back(u);
        next.push_back(add);
      }
      for (const Graph& h : next) {
        // Mirrors the limits the search was under, as a graph it was not allowed to reach proves
        // nothing. A negative maxParents means no limit.
        bool fits = bnpmml::learn::IsAcyclic(h);
        for (const auto& p : h.parents)
          fits &= maxParents < 0 || static_cast<int>(p.size()) <= maxParents;
        if (!fits) continue;
        ++neighbours;
        // The two scores come from long sums in different orders, so equal graphs may differ
        // slightly; 1e-7 absorbs that.
        EXPECT_LE(direct(h), here + 1e-7) << "a move " << u << " " << v;
      }
    }
  // Makes sure the loops compared something, as a search with no legal neighbour would pass
  // silently.
  EXPECT_GT(neighbours, 0);
}

TEST(HillClimb, EndsWhereNoSingleMoveImproves) {
  std::mt19937_64 rng(5);
  const auto net = bnpmml_test::RandomNetwork(rng, 6, 3, 3, 0.0);
  const auto data = bnpmml_test::SampleData(net, 1500, rng);
  bnpmml::learn::DataCounts counts(data);
  // Log-likelihood never falls when a parent is added, so on its own it has no reason to stop
  // adding arcs; its case is limited to two parents. The other two scores weigh size themselves
  // and run without a limit.
  const std::vector<std::pair<bnpmml::learn::Score, int>> cases = {
      {{ScoreType::kBic, 1}, -1},
      {{ScoreType::kBdeu, 10}, -1},
      {{ScoreType::kLogLik, 1}, 2}};
  for (const auto& [score, maxParents] : cases) {
    SCOPED_TRACE(static_cast<int>(score.type));
    bnpmml::learn::HillClimbOptions options;
    options.score = score;
    options.maxParents = maxParents;
    const auto result = bnpmml::learn::HillClimb(counts, options);
    ASSERT_TRUE(bnpmml::learn::IsAcyclic(result.graph));
    EXPECT_GT(result.moves, 0u);
    // The score the search reports must be that of the graph it returns, so it is computed again
    // from scratch here.
    EXPECT_NEAR(result.score, GraphScore(counts, result.graph, score), 1e-6);
    ExpectNoNeighbourBetter(data, result.graph, score, maxParents);
  }
}

TEST(HillClimb, HonoursListsAndTabuAndRestartsNeverLose) {
  std::mt19937_64 rng(9);
  const auto net = bnpmml_test::RandomNetwork(rng, 7, 3, 2, 0.0);
  const auto data = bnpmml_test::SampleData(net, 2000, rng);
  bnpmml::learn::DataCounts counts(data);
  bnpmml::learn::HillClimbOptions plain;
  const auto base = bnpmml::learn::HillClimb(counts, plain);

  // Black out every arc the plain search found; force one it did not.
  bnpmml::learn::HillClimbOptions lists;
  // Each arc is banned only in the direction found, from parent to child, so the second search may
  // still use its reverse.
  for (int v = 0; v < 7; ++v)
    for (int p : base.graph.parents[v]) lists.blacklist.push_back({p, v});
  // Takes the first pair with no arc in either direction, so the forced arc cannot also be on the
  // blacklist, which the search would reject.
  int forcedFrom = -1, forcedTo = -1;
  for (int u = 0; u < 7 && forcedFrom < 0; ++u)
    for (int v = u + 1; v < 7 && forcedFrom < 0; ++v) {
      const auto& pv = base.graph.parents[v];
      const auto& pu = base.graph.parents[u];
      if (std::find(pv.begin(), pv.end(), u) == pv.end() &&
          std::find(pu.begin(), pu.end(), v) == pu.end())
        forcedFrom = u, forcedTo = v;
    }
  // If the plain search had linked all 21 pairs there would be no arc left to force, and the
  // indices below would be -1.
  ASSERT_GE(forcedFrom, 0);
  lists.whitelist.push_back({forcedFrom, forcedTo});
  const auto listed = bnpmml::learn::HillClimb(counts, lists);
  for (int v = 0; v < 7; ++v)
    for (int p : listed.graph.parents[v])
      for (const auto& b : lists.blacklist)
        EXPECT_FALSE(b.from == p && b.to == v);
  const auto& forced = listed.graph.parents[forcedTo];
  EXPECT_NE(std::find(forced.begin(), forced.end(), forcedFrom), forced.end());

  bnpmml::learn::HillClimbOptions more;
  more.tabu = 10;
  more.restarts = 3;
  more.seed = 42;
  // Tabu moves and restarts can pass through worse graphs, so the best graph seen has to be the
  // one returned. The seed is fixed to keep the run repeatable.
  const auto better = bnpmml::learn::HillClimb(counts, more);
  EXPECT_GE(better.score, base.score - 1e-9);
  EXPECT_TRUE(bnpmml::learn::IsAcyclic(better.graph));

  // Now the same arc is both required and forbidden, a contradiction that must be refused.
  lists.whitelist.push_back(lists.blacklist.front());
  EXPECT_THROW(bnpmml::learn::HillClimb(counts, lists), std::invalid_argument);
  bnpmml::learn::HillClimbOptions cyclic;
  // Arcs 0 -> 1 and 1 -> 0 form a cycle, so this start is no valid graph. The list has one entry
  // for each of the seven variables.
  cyclic.start.parents = {{1}, {0}, {}, {}, {}, {}, {}};
  EXPECT_THROW(bnpmml::learn::HillClimb(counts, cyclic), std::invalid_argument);
}

// a -> t -> c <- b, a <- d, c -> e, f alone: t's blanket is a, b, c.
bnpmml::Network KnownNetwork() {
  bnpmml::Network net;
  using bnpmml_test::AddVariable;
  using bnpmml_test::SetTable;
  // The variables are numbered in the order added: d 0, a 1, b 2, t 3, c 4, e 5, f 6. The test
  // below uses these numbers, and a parent has to be added before its child because the child is
  // given the parent's index.
  const int d = AddVariable(net, "d", {"0", "1"}, {});
  const int a = AddVariable(net, "a", {"0", "1"}, {d});
  const int b = AddVariable(net, "b", {"0", "1", "2"}, {});
  const int t = AddVariable(net, "t", {"0", "1"}, {a});
  const int c = AddVariable(net, "c", {"0", "1"}, {t, b});
  const int e = AddVariable(net, "e", {"0", "1"}, {c});
  const int f = AddVariable(net, "f", {"0", "1"}, {});
  SetTable(net, d, {{0.6, 0.4}});
  SetTable(net, a, {{0.8, 0.2}, {0.25, 0.75}});
  SetTable(net, b, {{0.3, 0.3, 0.4}});
  SetTable(net, t, {{0.85, 0.15}, {0.2, 0.8}});
  // Six rows, one for each pair of states of t and b. Both parents change the distribution, which
  // is what makes b a spouse of t worth finding.
  SetTable(net, c,
           {{0.9, 0.1},
            {0.4, 0.6},
            {0.7, 0.3},
            {0.2, 0.8},
            {0.5, 0.5},
            {0.05, 0.95}});
  SetTable(net, e, {{0.75, 0.25}, {0.3, 0.7}});
  SetTable(net, f, {{0.5, 0.5}});
  return net;
}

TEST(MarkovBlanket, RecoversTheBlanketOfAKnownNetwork) {
  std::mt19937_64 rng(21);
  const auto net = KnownNetwork();
  const auto data = bnpmml_test::SampleData(net, 20000, rng);
  bnpmml::learn::DataCounts counts(data);
  for (auto test : {bnpmml::learn::Test::kG2, bnpmml::learn::Test::kChi2}) {
    bnpmml::learn::MarkovBlanketOptions options;
    options.target = 3;
    options.test = test;
    const auto result = bnpmml::learn::MarkovBlanket(counts, options);
    // These are a, the parent, b, the spouse, and c, the child. On its own b is independent of t
    // and only shows a dependence once c is given, so a search by pairwise tests alone would miss
    // it.
    EXPECT_EQ(result.blanket, (std::vector<int>{1, 2, 4}));
    EXPECT_GT(result.tests, 0u);
    const auto& p = result.graph.parents;
    ASSERT_TRUE(bnpmml::learn::IsAcyclic(result.graph));
    // The v-structure t -> c <- b is found; a - t stays undirected and is
    // oriented by column order, a before t.
    EXPECT_EQ(p[4], (std::vector<int>{2, 3}));
    EXPECT_EQ(p[3], (std::vector<int>{1}));
    // d and e are related to t only through a and c, and f to nothing, so none of them belongs to
    // the blanket and none gets an arc into it.
    for (int v : {0, 5, 6}) EXPECT_TRUE(p[v].empty());
  }
  bnpmml::learn::MarkovBlanketOptions fewer;
  fewer.target = 3;
  // Cuts the blanket to a single field, so the result shows which one is ranked first.
  fewer.maxFields = 1;
  const auto one = bnpmml::learn::MarkovBlanket(counts, fewer);
  ASSERT_EQ(one.blanket.size(), 1u);
  // The parent a tells most about t (the child c is noisier, the spouse
  // b tells nothing alone).
  EXPECT_EQ(one.blanket[0], 1);
}

}  // namespace
