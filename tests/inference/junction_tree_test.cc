// The junction tree against enumeration of the joint distribution on small
// networks, and against variable elimination on larger ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/load.h"
#include "reference.h"

namespace {

using bnpmml::Evidence;
using bnpmml::JunctionTree;
using bnpmml::Network;
using bnpmml::QueryResult;
using bnpmml::Workspace;
using bnpmml_test::Answer;

// Absolute bound, used for posteriors and P(e). Logs of P(e) get a bound that grows with their
// size instead.
constexpr double kTolerance = 1e-9;

// `states` has one entry per variable, indexed by variable. A negative entry means unobserved and
// adds no finding, so a vector of all -1 gives empty evidence.
Evidence MakeEvidence(const std::vector<int>& states) {
  Evidence e(states.size());
  for (std::size_t v = 0; v < states.size(); ++v)
    if (states[v] >= 0) e.Observe(static_cast<int>(v), states[v]);
  return e;
}

// Asking for the variables in index order makes the result's k-th posterior belong to variable k,
// the layout Enumerate returns. The two can then be compared without ForTargets.
std::vector<int> Every(const Network& net) {
  std::vector<int> all(net.variables.size());
  std::iota(all.begin(), all.end(), 0);
  return all;
}

// An answer per variable narrowed to `targets`.
Answer ForTargets(Answer a, const std::vector<int>& targets) {
  // Impossible evidence leaves no posteriors, so indexing by target would run past the end.
  if (a.posteriors.empty()) return a;
  std::vector<std::vector<double>> picked;
  for (int t : targets) picked.push_back(a.posteriors[t]);
  a.posteriors = std::move(picked);
  return a;
}

// The answer's posteriors are per target.
void ExpectAgree(const Answer& want, const QueryResult& got,
                 const std::vector<int>& targets, const std::string& what) {
  SCOPED_TRACE(what);
  // Both reference solvers leave `posteriors` empty when P(e) is zero, so this branch must return
  // before anything indexes them.
  if (want.probabilityOfEvidence == 0) {
    EXPECT_TRUE(got.impossible);
    EXPECT_EQ(got.probabilityOfEvidence, 0);
    EXPECT_TRUE(std::isinf(got.logProbabilityOfEvidence));
    return;
  }
  // A failed ASSERT leaves only this function. The caller goes on to its next query, and the trace
  // above tells which query failed.
  ASSERT_FALSE(got.impossible);
  EXPECT_NEAR(got.probabilityOfEvidence, want.probabilityOfEvidence,
              kTolerance);
  // The relative part alone would demand equality where the log is 0, as without evidence, so
  // 1e-12 is added as a floor. At a log of -100 the allowance is about 1e-7.
  EXPECT_NEAR(got.logProbabilityOfEvidence, want.logProbabilityOfEvidence,
              1e-12 + 1e-9 * std::fabs(want.logProbabilityOfEvidence));
  ASSERT_EQ(got.posteriors.size(), targets.size());
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const auto& w = want.posteriors[k];
    ASSERT_EQ(got.posteriors[k].size(), w.size()) << "target " << targets[k];
    for (std::size_t s = 0; s < w.size(); ++s)
      EXPECT_NEAR(got.posteriors[k][s], w[s], kTolerance)
          << "target " << targets[k] << " state " << s;
  }
}

// Enumeration against the tree: no evidence, each single finding, then
// findings drawn from samples (mostly possible) and at random (often not).
void CheckByEnumeration(const Network& net, std::mt19937_64& rng, int drawn) {
  auto tree = JunctionTree::Compile(net);
  // One workspace answers every query of the network, so anything left behind by one query, an
  // impossible one included, would show up as a wrong answer in a later one.
  Workspace ws(tree);
  const std::vector<int> all = Every(net);
  const int n = static_cast<int>(net.variables.size());
  std::vector<int> none(n, -1);
  ExpectAgree(bnpmml_test::Enumerate(net, none),
              ws.Query(MakeEvidence(none), all), all, "no evidence");
  // ExpectAgree would accept 1 within a tolerance. Without evidence the tree has to return exactly
  // 1, and exactly 0 for its log.
  QueryResult r = ws.Query(MakeEvidence(none), all);
  EXPECT_EQ(r.logProbabilityOfEvidence, 0);
  EXPECT_EQ(r.probabilityOfEvidence, 1);
  for (int v = 0; v < n; ++v) {
    for (std::size_t s = 0; s < net.variables[v].states.size(); ++s) {
      std::vector<int> ev = none;
      ev[v] = static_cast<int>(s);
      ExpectAgree(bnpmml_test::Enumerate(net, ev),
                  ws.Query(MakeEvidence(ev), all), all,
                  net.variables[v].name + "=" + net.variables[v].states[s]);
    }
  }
  std::bernoulli_distribution observe(0.5);
  for (int i = 0; i < drawn; ++i) {
    // The full sample is thinned below: each finding is kept with probability one half, the others
    // become -1.
    std::vector<int> ev = bnpmml_test::Sample(net, rng);
    for (int v = 0; v < n; ++v) {
      if (!observe(rng)) {
        ev[v] = -1;
      } else if (i % 3 == 2) {
        // In every third round the kept findings are redrawn uniformly, regardless of the tables,
        // so they can contradict each other or hit a zero entry and exercise the impossible
        // branch.
        ev[v] = std::uniform_int_distribution<int>(
            0, static_cast<int>(net.variables[v].states.size()) - 1)(rng);
      }
    }
    // A few targets, in an order of their own, some observed.
    std::vector<int> targets;
    // Indices run downwards, so a result that came back in variable order instead of target order
    // would be caught. The list can be empty, which checks a query for P(e) alone.
    for (int v = n; v-- > 0;)
      if (observe(rng)) targets.push_back(v);
    const Answer want = bnpmml_test::Enumerate(net, ev);
    ExpectAgree(ForTargets(want, targets), ws.Query(MakeEvidence(ev), targets),
                targets, "drawn " + std::to_string(i));
    ExpectAgree(want, ws.Query(MakeEvidence(ev), all), all,
                "drawn, every target " + std::to_string(i));
  }
}

TEST(JunctionTree, SmallNetworksAgreeWithEnumeration) {
  for (const char* name : {"asia", "cancer", "earthquake", "sachs", "survey"}) {
    SCOPED_TRACE(name);
    const Network net = bnpmml::Load(std::string(BNPMML_TEST_DATA) +
                                     "/networks/" + name + ".pmml")
                            .network;
    // Reseeding for each network keeps its drawn queries the same whatever networks come before it
    // in the list.
    std::mt19937_64 rng(7);
    CheckByEnumeration(net, rng, 30);
  }
}

TEST(JunctionTree, RandomNetworksAgreeWithEnumeration) {
  for (int seed = 0; seed < 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // Sizes cycle through 1 to 9 variables with at most 4 states, so enumeration visits at most
    // 4^9 = 262144 assignments. Odd seeds set about a quarter of the entries to zero, even seeds
    // none.
    Network net = bnpmml_test::RandomNetwork(rng, 1 + seed % 9, 4, 3,
                                             seed % 2 ? 0.25 : 0.0);
    // Rows a little off a sum of 1, as some published tables are: the
    // answers are those of the rows divided by their sums.
    std::uniform_real_distribution<double> off(-5e-7, 5e-7);
    for (auto& var : net.variables)
      for (std::size_t r = 0; r < var.table.rows; ++r) {
        const double* row =
            var.table.probabilities.data() + r * var.states.size();
        const double top = *std::max_element(row, row + var.states.size());
        // A row with an entry near 1 is only scaled down, so no entry rises above 1. Below 0.99
        // the largest factor, 1 + 5e-7, cannot push an entry that far, and either direction is
        // allowed.
        const double f = top < 0.99 ? 1 + off(rng) : 1 - std::fabs(off(rng));
        for (std::size_t s = 0; s < var.states.size(); ++s)
          var.table.probabilities[r * var.states.size() + s] *= f;
      }
    CheckByEnumeration(net, rng, 8);
  }
}

TEST(JunctionTree, ImpossibleEvidence) {
  Network net;
  const int a = bnpmml_test::AddVariable(net, "a", {"x", "y"}, {});
  const int b = bnpmml_test::AddVariable(net, "b", {"x", "y"}, {a});
  bnpmml_test::SetTable(net, a, {{0.25, 0.75}});
  bnpmml_test::SetTable(net, b, {{1, 0}, {1, 0}});
  Workspace ws(JunctionTree::Compile(net));
  Evidence e(2);
  e.Observe(b, 1);
  QueryResult r = ws.Query(e, {a});
  EXPECT_TRUE(r.impossible);
  EXPECT_EQ(r.probabilityOfEvidence, 0);
  EXPECT_EQ(r.logProbabilityOfEvidence, -INFINITY);
  EXPECT_TRUE(r.posteriors.empty());
  // The workspace recovers for the next query.
  e.Forget(b);
  e.Observe(b, 0);
  r = ws.Query(e, {a});
  ASSERT_FALSE(r.impossible);
  EXPECT_NEAR(r.posteriors[0][1], 0.75, kTolerance);
}

// A chain of 3000 variables with every other one observed: P(e) is far
// below the smallest double, its log is checked against a scaled forward
// pass in the test.
TEST(JunctionTree, LogProbabilityOfEvidenceSurvivesUnderflow) {
  Network net;
  const int n = 3000;
  // move[i][j] is the probability of state j given that the previous variable is in state i, one
  // row per parent state as SetTable expects.
  const std::vector<std::vector<double>> move = {
      {0.7, 0.2, 0.1}, {0.1, 0.6, 0.3}, {0.3, 0.3, 0.4}};
  for (int v = 0; v < n; ++v) {
    const std::vector<int> parents =
        v ? std::vector<int>{v - 1} : std::vector<int>{};
    bnpmml_test::AddVariable(net, "x" + std::to_string(v), {"a", "b", "c"},
                             parents);
    if (v)
      bnpmml_test::SetTable(net, v, move);
    else
      bnpmml_test::SetTable(net, v, {{0.5, 0.25, 0.25}});
  }
  Evidence e(n);
  std::vector<int> states(n, -1);
  // Even variables are observed and cycle through the states: x0 = 0, x2 = 1, x4 = 2, x6 = 0. The
  // last variable, 2999, is odd and stays unobserved.
  for (int v = 0; v < n; v += 2) e.Observe(v, states[v] = (v / 2) % 3);
  // Forward pass: alpha over the current variable's states, normalised.
  std::vector<double> alpha = {0.5, 0.25, 0.25};
  double logSum = 0;
  for (int v = 0; v < n; ++v) {
    if (v) {
      std::vector<double> next(3, 0.0);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) next[j] += alpha[i] * move[i][j];
      alpha = next;
    }
    if (states[v] >= 0)
      for (int j = 0; j < 3; ++j)
        if (j != states[v]) alpha[j] = 0;
    // Before the division, alpha sums to the probability of this step's finding given the earlier
    // ones, or to 1 where nothing is observed. The logs of these sums add up to log P(e), while
    // alpha itself stays in range. At v = 0 alpha becomes {0.5, 0, 0} and log 0.5 is added.
    const double s = alpha[0] + alpha[1] + alpha[2];
    for (double& x : alpha) x /= s;
    logSum += std::log(s);
  }
  Workspace ws(JunctionTree::Compile(net));
  const QueryResult r = ws.Query(e, {n - 1});
  ASSERT_FALSE(r.impossible);
  EXPECT_EQ(r.probabilityOfEvidence, 0);  // underflows, and is not impossible
  // The log of the smallest positive double is about -745, so this confirms that the chain is long
  // enough for P(e) to underflow.
  EXPECT_LT(logSum, -800);
  EXPECT_NEAR(r.logProbabilityOfEvidence, logSum, 1e-9 * std::fabs(logSum));
  // The last variable follows its observed predecessor.
  const std::vector<double>& last = move[states[n - 2]];
  for (int s = 0; s < 3; ++s) EXPECT_NEAR(r.posteriors[0][s], last[s], 1e-12);
}

// Eight four-state roots and their one child: one clique of 262144 cells.
Network WideFamily() {
  Network net;
  std::vector<int> parents;
  for (int p = 0; p < 8; ++p) {
    parents.push_back(bnpmml_test::AddVariable(net, "p" + std::to_string(p),
                                               {"a", "b", "c", "d"}, {}));
    bnpmml_test::SetTable(net, parents.back(), {{0.25, 0.25, 0.25, 0.25}});
  }
  const int child =
      bnpmml_test::AddVariable(net, "child", {"a", "b", "c", "d"}, parents);
  bnpmml_test::SetTable(
      net, child,
      std::vector<std::vector<double>>(65536, {0.25, 0.25, 0.25, 0.25}));
  return net;
}

TEST(JunctionTree, RefusesATreeAboveTheBoundNamingItsLargestClique) {
  const Network net = WideFamily();
  bnpmml::CompileOptions small;
  small.maxMemory = 1 << 20;
  try {
    JunctionTree::Compile(net, small);
    FAIL() << "no refusal";
  } catch (const bnpmml::TreeTooLargeError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("262144"), std::string::npos) << what;
    for (const auto& var : net.variables)
      EXPECT_NE(what.find(var.name), std::string::npos) << what;
    EXPECT_EQ(e.largestClique().size(), 9u);
    EXPECT_EQ(e.limit(), small.maxMemory);
  }
  // Under the default bound the same network compiles.
  EXPECT_EQ(JunctionTree::Compile(net)->Stats().largestCells, 262144u);
}

// The tree holds its clique (2 MiB) and a copy of the network's tables
// (2 MiB more) for one-target queries; a workspace adds a belief of the
// clique (2 MiB) and the one-target method's scratch (a quarter of the
// tree's cells: 0.5 MiB). Both the bound and the stats count the copy.
TEST(JunctionTree, TheBoundCountsTheCopyOfTheNetworksTables) {
  const Network net = WideFamily();
  const double mib = 1 << 20;
  bnpmml::CompileOptions bound;
  bound.maxMemory = 5 << 20;
  double refused = 0;
  try {
    JunctionTree::Compile(net, bound);
    FAIL() << "no refusal";
  } catch (const bnpmml::TreeTooLargeError& e) {
    refused = e.bytes();
    EXPECT_GE(refused, 6.5 * mib);
    EXPECT_LT(refused, 6.6 * mib);
    EXPECT_NE(std::string(e.what()).find("6.5 MiB"), std::string::npos)
        << e.what();
  }
  bound.maxMemory = 7 << 20;
  const bnpmml::TreeStats stats = JunctionTree::Compile(net, bound)->Stats();
  EXPECT_GE(static_cast<double>(stats.bytes), 4 * mib);
  // What the refusal counted covers all the tree and a workspace hold.
  EXPECT_LE(static_cast<double>(stats.bytes + stats.workspaceBytes), refused);
}

// Between what the tree and a belief take with the copy (6 MiB) and that
// plus the one-target method's scratch (6.5 MiB): refused, and each
// workspace is counted with the scratch, so threads sized from it fit.
TEST(JunctionTree, TheBoundCountsTheOneTargetMethodsScratch) {
  const Network net = WideFamily();
  const double mib = 1 << 20;
  bnpmml::CompileOptions bound;
  bound.maxMemory = static_cast<std::size_t>(6.25 * mib);
  EXPECT_THROW(JunctionTree::Compile(net, bound), bnpmml::TreeTooLargeError);
  bound.maxMemory = static_cast<std::size_t>(6.75 * mib);
  const bnpmml::TreeStats stats = JunctionTree::Compile(net, bound)->Stats();
  EXPECT_GE(static_cast<double>(stats.workspaceBytes), 2.5 * mib);
  EXPECT_LE(stats.bytes + stats.workspaceBytes, bound.maxMemory);
}

TEST(JunctionTree, RefusesUnsoundOrEmptyNetworks) {
  EXPECT_THROW(JunctionTree::Compile(Network{}), bnpmml::UnsoundNetworkError);
  Network net;
  const int a = bnpmml_test::AddVariable(net, "a", {"x", "y"}, {});
  // The row sums to 0.75, far beyond the tiny deviations that RandomNetworksAgreeWithEnumeration
  // expects to be accepted.
  bnpmml_test::SetTable(net, a, {{0.25, 0.5}});
  try {
    JunctionTree::Compile(net);
    FAIL() << "no refusal";
  } catch (const bnpmml::UnsoundNetworkError& e) {
    ASSERT_EQ(e.problems().size(), 1u);
    EXPECT_EQ(e.problems()[0].type, bnpmml::Problem::Type::kSum);
    EXPECT_NE(std::string(e.what()).find("a"), std::string::npos);
  }
}

TEST(JunctionTree, ThreadsShareOneTree) {
  std::mt19937_64 rng(3);
  const Network net = bnpmml_test::RandomNetwork(rng, 9, 4, 3, 0.1);
  auto tree = JunctionTree::Compile(net);
  const std::vector<int> all = Every(net);
  std::vector<std::vector<int>> queries;
  for (int i = 0; i < 64; ++i) {
    std::vector<int> ev = bnpmml_test::Sample(net, rng);
    for (int& s : ev)
      if (rng() % 2) s = -1;
    queries.push_back(ev);
  }
  // Answers from a single workspace on one thread serve as the reference. The threads are held to
  // exact equality with them, not to a tolerance, because the same query on the same tree should
  // repeat the same arithmetic.
  std::vector<QueryResult> alone;
  Workspace one(tree);
  for (const auto& q : queries)
    alone.push_back(one.Query(MakeEvidence(q), all));
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the counters need no lock. They are read only after
  // the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and must outlive the joins below.
    threads.emplace_back([&, t]() {
      // Only the compiled tree is shared. Each thread queries through a workspace of its own.
      Workspace ws(tree);
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < queries.size(); ++i) {
          const QueryResult r = ws.Query(MakeEvidence(queries[i]), all);
          if (r.posteriors != alone[i].posteriors ||
              r.logProbabilityOfEvidence != alone[i].logProbabilityOfEvidence)
            ++mismatches[t];
        }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The shared networks that variable elimination answers in moments, on
// queries drawn as the benchmarks draw them: each variable observed with
// probability 0.7 from a forward sample.
TEST(JunctionTree, SharedNetworksAgreeWithVariableElimination) {
  const char* dir = std::getenv("BNPMML_SHARED_NETWORKS");
  // The networks come from a directory outside the test data, so without the variable the test is
  // skipped and does not fail.
  if (!dir) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS is not set";
  for (const char* name :
       {"alarm", "child", "insurance", "hepar2", "win95pts", "hailfinder"}) {
    SCOPED_TRACE(name);
    const Network net =
        bnpmml::Load(std::string(dir) + "/" + name + ".pmml").network;
    Workspace ws(JunctionTree::Compile(net));
    std::mt19937_64 rng(11);
    const int n = static_cast<int>(net.variables.size());
    for (int i = 0; i < 6; ++i) {
      std::vector<int> ev = bnpmml_test::Sample(net, rng);
      // Query 0 has no evidence, queries 1 and 2 observe about a fifth of the variables, and 3 to
      // 5 about seven tenths.
      std::bernoulli_distribution observe(i == 0 ? 0.0 : i < 3 ? 0.2 : 0.7);
      for (int& s : ev)
        if (!observe(rng)) s = -1;
      std::vector<int> targets;
      // Targets are drawn with replacement and regardless of the evidence, so repeated and
      // observed targets are covered too. Eliminate returns one posterior per list entry, so its
      // answer needs no ForTargets.
      for (int k = 0; k < 4; ++k)
        targets.push_back(std::uniform_int_distribution<int>(0, n - 1)(rng));
      targets.push_back(n - 1);
      ExpectAgree(bnpmml_test::Eliminate(net, ev, targets),
                  ws.Query(MakeEvidence(ev), targets), targets,
                  "query " + std::to_string(i));
    }
  }
}

}  // namespace

namespace {

// A two-state root and a child whose rows each give `tiny` to the first
// state: evidence on both first states meets both tiny numbers in one
// clique.
Network TinyPair(double rootTiny, double childTiny) {
  Network net;
  const int v = bnpmml_test::AddVariable(net, "v", {"a", "b"}, {});
  const int c = bnpmml_test::AddVariable(net, "c", {"a", "b"}, {v});
  bnpmml_test::SetTable(net, v, {{rootTiny, 1 - rootTiny}});
  bnpmml_test::SetTable(
      net, c, {{childTiny, 1 - childTiny}, {childTiny, 1 - childTiny}});
  return net;
}

void ExpectSameLogs(const Answer& want, const QueryResult& got,
                    const std::vector<int>& targets) {
  ASSERT_FALSE(got.impossible);
  EXPECT_NEAR(got.logProbabilityOfEvidence, want.logProbabilityOfEvidence,
              1e-9 * std::fabs(want.logProbabilityOfEvidence));
  ASSERT_EQ(got.posteriors.size(), targets.size());
  for (std::size_t k = 0; k < targets.size(); ++k)
    for (std::size_t s = 0; s < got.posteriors[k].size(); ++s)
      EXPECT_NEAR(got.posteriors[k][s], want.posteriors[targets[k]][s],
                  kTolerance);
}

}  // namespace

// Tiny numbers whose product leaves the doubles, within one clique or as
// the one entry that the evidence keeps: a probability far below the
// smallest double is not zero.
TEST(JunctionTree, TinyEvidenceIsNotImpossible) {
  struct Case {
    const char* what;
    double rootTiny;
    double childTiny;
    std::vector<int> states;
    double log;  // of P(evidence)
  };
  const double sub = 5e-324;  // the smallest subnormal
  const std::vector<Case> cases = {
      {"two tiny factors", 1e-200, 1e-200, {0, 0}, std::log(1e-200) * 2},
      {"a subnormal entry", sub, 0.5, {0, -1}, std::log(sub)},
      {"a subnormal and a tiny factor",
       sub,
       1e-200,
       {0, 0},
       std::log(sub) + std::log(1e-200)},
      {"a tiny posterior", 1e-200, 1e-200, {0, -1}, std::log(1e-200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Network net = TinyPair(c.rootTiny, c.childTiny);
    Workspace ws(JunctionTree::Compile(net));
    const QueryResult r = ws.Query(MakeEvidence(c.states), {0, 1});
    ASSERT_FALSE(r.impossible);
    EXPECT_NEAR(r.logProbabilityOfEvidence, c.log, 1e-9 * std::fabs(c.log));
    ExpectSameLogs(bnpmml_test::EnumerateWeighted(
                       net, bnpmml_test::HardWeights(net, c.states)),
                   r, {0, 1});
  }
}

// Random networks whose rows hold numbers down to 1e-300 beside exact
// zeros, with evidence drawn at random: the log of P(evidence) and the
// posteriors against enumeration in logs; impossible only where it is 0.
TEST(JunctionTree, TinyProbabilitiesAgreeWithEnumerationInLogs) {
  for (int seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    Network net = bnpmml_test::RandomNetwork(rng, 2 + seed % 7, 3, 3, 0.15);
    bnpmml_test::MakeTiny(net, rng, -300, -100);
    Workspace ws(JunctionTree::Compile(net));
    const int n = static_cast<int>(net.variables.size());
    const std::vector<int> all = Every(net);
    for (int i = 0; i < 6; ++i) {
      std::vector<int> states(n, -1);
      for (int v = 0; v < n; ++v)
        if (rng() % 3)
          states[v] = static_cast<int>(rng() % net.variables[v].states.size());
      const Answer want = bnpmml_test::EnumerateWeighted(
          net, bnpmml_test::HardWeights(net, states));
      const QueryResult got = ws.Query(MakeEvidence(states), all);
      SCOPED_TRACE("query " + std::to_string(i));
      if (want.posteriors.empty()) {
        EXPECT_TRUE(got.impossible);
        continue;
      }
      ExpectSameLogs(want, got, all);
    }
  }
}

namespace {

// Findings of every kind drawn at random: none, a state, a likelihood, a
// state ruled out, a set of states.
std::vector<std::vector<double>> DrawFindings(const Network& net,
                                              std::mt19937_64& rng,
                                              Evidence& e) {
  std::vector<std::vector<double>> weights(net.variables.size());
  std::uniform_real_distribution<double> unit(0, 1);
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    const int k = static_cast<int>(net.variables[v].states.size());
    const int s = static_cast<int>(rng() % k);
    auto& w = weights[v];
    switch (rng() % 5) {
      case 0:
        break;
      case 1:
        e.Observe(static_cast<int>(v), s);
        w.assign(k, 0.0);
        w[s] = 1;
        break;
      case 2:
        for (int x = 0; x < k; ++x)
          w.push_back(unit(rng) < 0.2 ? 0 : unit(rng));
        w[s] = 0.5;  // one at least is positive
        e.Likelihood(static_cast<int>(v), w);
        break;
      case 3:
        e.Not(static_cast<int>(v), s);
        w.assign(k, 1.0);
        w[s] = 0;
        break;
      default: {
        std::vector<int> set = {s};
        w.assign(k, 0.0);
        w[s] = 1;
        for (int x = 0; x < k; ++x)
          if (rng() % 2) set.push_back(x), w[x] = 1;
        e.OneOf(static_cast<int>(v), set);
      }
    }
  }
  return weights;
}

}  // namespace

// Likelihoods, negative findings and sets, with hard findings beside them:
// P(evidence) (weights included) and every posterior against enumeration.
TEST(JunctionTree, SoftFindingsAgreeWithEnumeration) {
  for (int seed = 0; seed < 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed + 1000);
    const Network net = bnpmml_test::RandomNetwork(rng, 1 + seed % 8, 4, 3,
                                                   seed % 2 ? 0.2 : 0.0);
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    const std::vector<int> all = Every(net);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE("query " + std::to_string(i));
      Evidence e(*tree);
      const auto weights = DrawFindings(net, rng, e);
      const Answer want = bnpmml_test::EnumerateWeighted(net, weights);
      const QueryResult got = ws.Query(e, all);
      // Without P(evidence): the same posteriors and the same verdict.
      QueryResult bare;
      ws.Query(e, all, bare, false);
      EXPECT_EQ(bare.impossible, got.impossible);
      EXPECT_EQ(bare.posteriors, got.posteriors);
      if (!bare.impossible) {
        EXPECT_EQ(std::isnan(bare.logProbabilityOfEvidence), !e.Empty());
      }
      if (want.posteriors.empty()) {
        EXPECT_TRUE(got.impossible);
        continue;
      }
      ASSERT_FALSE(got.impossible);
      EXPECT_NEAR(got.probabilityOfEvidence, want.probabilityOfEvidence,
                  kTolerance * std::max(1.0, want.probabilityOfEvidence));
      EXPECT_NEAR(
          got.logProbabilityOfEvidence, want.logProbabilityOfEvidence,
          1e-9 * std::max(1.0, std::fabs(want.logProbabilityOfEvidence)));
      for (int v : all)
        for (std::size_t s = 0; s < want.posteriors[v].size(); ++s)
          EXPECT_NEAR(got.Posterior(v)[s], want.posteriors[v][s], kTolerance);
    }
  }
}

// The engine's answers by name, and std::invalid_argument naming what is
// wrong.
TEST(JunctionTree, NamesAndTheirMistakes) {
  const Network net = TinyPair(0.25, 0.5);
  auto tree = JunctionTree::Compile(net);
  Workspace ws(tree);
  Evidence e(*tree);
  e.Observe("c", "a");
  const QueryResult r = ws.Query(e, tree->Indices({"v"}));
  const Answer want = bnpmml_test::EnumerateWeighted(
      net, bnpmml_test::HardWeights(net, {-1, 0}));
  EXPECT_NEAR(r.Posterior("v")[0], want.posteriors[0][0], kTolerance);

  struct Case {
    const char* what;
    std::function<void()> call;
    const char* named;  // in the message
  };
  Evidence plain(2);
  const std::vector<Case> cases = {
      {"index below 0", [&] { Evidence(*tree).Observe(-1, 0); }, "-1"},
      {"index past the end", [&] { plain.Observe(2, 0); }, "2"},
      {"state out of range", [&] { Evidence(*tree).Observe(0, 2); }, "'v'"},
      {"no such variable", [&] { Evidence(*tree).Observe("w", "a"); }, "'w'"},
      {"no such state", [&] { Evidence(*tree).Observe("v", "z"); }, "'z'"},
      {"second finding", [&] { e.Observe(1, 1); }, "'c'"},
      {"second finding, soft",
       [&] {
         e.Likelihood(1, {1, 1});
       },
       "'c'"},
      {"weights all 0",
       [&] {
         Evidence(*tree).Likelihood(0, {0, 0});
       },
       "'v'"},
      {"negative weight",
       [&] {
         Evidence(*tree).Likelihood(0, {-1, 1});
       },
       "'v'"},
      {"weight not a number",
       [&] {
         Evidence(*tree).Likelihood(0, {NAN, 1});
       },
       "'v'"},
      {"weights of another count",
       [&] {
         Evidence(*tree).Likelihood(0, {1, 1, 1});
       },
       "'v'"},
      // Evidence of the network knows its names and counts as a tree's.
      {"weights all 0, of the network",
       [&] {
         Evidence(net).Likelihood(0, {0, 0});
       },
       "'v'"},
      {"state out of range, of the network",
       [&] { Evidence(net).Observe(1, 2); }, "'c'"},
      {"no such state, of the network",
       [&] { Evidence(net).Observe("v", "z"); }, "'z'"},
      {"weights of another count", [&] { Evidence(net).Likelihood(0, {1}); },
       "'v'"},
      {"weights of another count, found by the query",
       [&] {
         Evidence soft(2);
         soft.Likelihood(0, {1});
         ws.Query(soft, {1});
       },
       "'v'"},
      {"state out of range, found by the query",
       [&] {
         Evidence hard(2);
         hard.Observe(1, 5);
         ws.Query(hard, {0});
       },
       "'c'"},
      {"target out of range", [&] { ws.Query(Evidence(2), {7}); }, "7"},
      {"target name",
       [&] {
         tree->Indices({"v", "x"});
       },
       "'x'"},
      {"not a target", [&] { r.Posterior("c"); }, "'c'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& x) {
      EXPECT_NE(std::string(x.what()).find(c.named), std::string::npos)
          << x.what();
    }
  }
}

// The most probable explanation against the largest term of enumeration,
// with findings of every kind: its probability, that of the states it
// names, and the posterior probability.
TEST(JunctionTree, MpeAgreesWithEnumeration) {
  for (int seed = 0; seed < 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed + 2000);
    const Network net = bnpmml_test::RandomNetwork(rng, 1 + seed % 8, 4, 3,
                                                   seed % 2 ? 0.25 : 0.0);
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE("query " + std::to_string(i));
      Evidence e(*tree);
      const auto weights =
          i == 0 ? std::vector<std::vector<double>>(net.variables.size())
                 : DrawFindings(net, rng, e);
      const double best = bnpmml_test::LargestLogJoint(net, weights);
      const bnpmml::Explanation got = ws.Mpe(e);
      if (std::isinf(best)) {
        EXPECT_TRUE(got.impossible);
        continue;
      }
      ASSERT_FALSE(got.impossible);
      ASSERT_EQ(got.states.size(), net.variables.size());
      EXPECT_NEAR(got.logProbability, best, 1e-9 * std::max(1.0, -best));
      EXPECT_NEAR(bnpmml_test::LogJoint(net, weights, got.states), best,
                  1e-9 * std::max(1.0, -best));
      for (int v : e.Observed()) EXPECT_EQ(got.states[v], e.State(v));
      const Answer all = bnpmml_test::EnumerateWeighted(net, weights);
      EXPECT_NEAR(got.posteriorProbability,
                  std::exp(best - all.logProbabilityOfEvidence), 1e-9);
    }
  }
}

// A variable of one state is a dimension that the table walks drop: among
// others, as a parent and as a child, it changes no answer.
TEST(JunctionTree, OneStateVariablesAgreeWithEnumeration) {
  for (int seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed + 7000);
    Network net = bnpmml_test::RandomNetwork(rng, 3 + seed % 5, 3, 2,
                                             seed % 2 ? 0.25 : 0.0);
    const int n = static_cast<int>(net.variables.size());
    const int one = bnpmml_test::AddVariable(net, "one", {"only"}, {0, n - 1});
    const std::size_t oneRows =
        net.variables[0].states.size() * net.variables[n - 1].states.size();
    bnpmml_test::SetTable(net, one,
                          std::vector<std::vector<double>>(oneRows, {1}));
    const int child =
        bnpmml_test::AddVariable(net, "child", {"a", "b", "c"}, {one, n / 2});
    std::vector<std::vector<double>> rows;
    std::uniform_real_distribution<double> p(0.05, 1);
    for (std::size_t r = 0; r < net.variables[n / 2].states.size(); ++r) {
      const double a = p(rng), b = p(rng), c = p(rng);
      rows.push_back({a / (a + b + c), b / (a + b + c), c / (a + b + c)});
    }
    bnpmml_test::SetTable(net, child, rows);
    CheckByEnumeration(net, rng, 6);
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    for (int i = 0; i < 4; ++i) {
      // Hard findings: a likelihood on the one state would be all zeros
      // or no finding at all.
      Evidence e(*tree);
      std::vector<std::vector<double>> weights(net.variables.size());
      const std::vector<int> x = bnpmml_test::Sample(net, rng);
      for (int v = 0; v < static_cast<int>(x.size()); ++v) {
        if ((v + i) % 2) continue;
        e.Observe(v, x[v]);
        weights[v].assign(net.variables[v].states.size(), 0.0);
        weights[v][x[v]] = 1;
      }
      const double best = bnpmml_test::LargestLogJoint(net, weights);
      const bnpmml::Explanation got = ws.Mpe(e);
      ASSERT_EQ(got.impossible, std::isinf(best));
      if (!got.impossible) {
        EXPECT_NEAR(bnpmml_test::LogJoint(net, weights, got.states), best,
                    1e-9 * std::max(1.0, -best));
      }
    }
  }
}

// Ties go to the first states; an explanation far below the smallest
// double keeps its log.
TEST(JunctionTree, MpeTiesAndTinyExplanations) {
  Network net;
  const int v = bnpmml_test::AddVariable(net, "v", {"a", "b", "c"}, {});
  const int c = bnpmml_test::AddVariable(net, "c", {"a", "b", "c"}, {v});
  bnpmml_test::SetTable(net, v, {{0.25, 0.25, 0.5}});
  bnpmml_test::SetTable(net, c, {{0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}});
  auto tree = JunctionTree::Compile(net);
  Workspace ws(tree);
  // (c, a) and (c, c) tie at 0.25; the first of them is (c, a).
  bnpmml::Explanation x = ws.Mpe(Evidence(*tree));
  EXPECT_EQ(x.states, (std::vector<int>{2, 0}));
  EXPECT_EQ(x.probability, 0.25);
  // Given c is not a, (c, c) is 0.25 and the others at most 0.125; the
  // evidence weighs 0.5.
  Evidence notA(*tree);
  notA.Not(c, 0);
  x = ws.Mpe(notA);
  EXPECT_EQ(x.states, (std::vector<int>{2, 2}));
  EXPECT_NEAR(x.posteriorProbability, 0.5, 1e-15);

  // A chain of even tables: every explanation ties, in every clique, with
  // and without a finding at its end; the first states win throughout.
  Network chain;
  for (int k = 0; k < 5; ++k) {
    const int at = bnpmml_test::AddVariable(
        chain, "x" + std::to_string(k), {"a", "b"},
        k ? std::vector<int>{k - 1} : std::vector<int>{});
    bnpmml_test::SetTable(chain, at,
                          k ? std::vector<std::vector<double>>(2, {0.5, 0.5})
                            : std::vector<std::vector<double>>{{0.5, 0.5}});
  }
  Workspace wc(JunctionTree::Compile(chain));
  EXPECT_EQ(wc.Mpe(Evidence(5)).states, std::vector<int>(5, 0));
  Evidence last(5);
  last.Observe(4, 1);
  EXPECT_EQ(wc.Mpe(last).states, (std::vector<int>{0, 0, 0, 0, 1}));

  const Network tiny = TinyPair(1e-200, 1e-200);
  Workspace wt(JunctionTree::Compile(tiny));
  Evidence both(2);
  both.Observe(0, 0);
  both.Observe(1, 0);
  x = wt.Mpe(both);
  ASSERT_FALSE(x.impossible);
  EXPECT_NEAR(x.logProbability, 2 * std::log(1e-200), 1e-9);
  EXPECT_NEAR(x.posteriorProbability, 1, 1e-12);
}

namespace {

// `count` distinct variables of `n` (all of them when fewer), drawn in
// an order of their own.
std::vector<int> DistinctVariables(std::mt19937_64& rng, int n, int count) {
  std::vector<int> vars;
  while (static_cast<int>(vars.size()) < std::min(n, count)) {
    const int v = static_cast<int>(rng() % n);
    if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
  }
  return vars;
}

// Mutual information in bits by a direct sum over a joint table of two.
double DirectBits(const std::vector<double>& joint, int ca, int cb) {
  std::vector<double> pa(ca, 0.0), pb(cb, 0.0);
  for (int x = 0; x < ca; ++x)
    for (int y = 0; y < cb; ++y) {
      pa[x] += joint[x * cb + y];
      pb[y] += joint[x * cb + y];
    }
  double bits = 0;
  for (int x = 0; x < ca; ++x)
    for (int y = 0; y < cb; ++y)
      if (joint[x * cb + y] > 0)
        bits +=
            joint[x * cb + y] * std::log2(joint[x * cb + y] / (pa[x] * pb[y]));
  return bits;
}

}  // namespace

// Joint posteriors of up to three variables, mutual information and the
// ranking of what to observe next, against sums over the whole joint.
TEST(JunctionTree, JointsAndInformationAgreeWithEnumeration) {
  for (int seed = 0; seed < 80; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed + 3000);
    const Network net = bnpmml_test::RandomNetwork(rng, 2 + seed % 7, 3, 3,
                                                   seed % 2 ? 0.2 : 0.0);
    const int n = static_cast<int>(net.variables.size());
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("query " + std::to_string(i));
      Evidence e(*tree);
      const auto weights = DrawFindings(net, rng, e);
      // Up to three distinct variables, observed ones included.
      const std::vector<int> vars = DistinctVariables(rng, n, 1 + i % 3);
      const std::vector<double> want =
          bnpmml_test::EnumerateJoint(net, weights, vars);
      const bnpmml::JointResult got = ws.Joint(e, vars);
      if (want.empty()) {
        EXPECT_TRUE(got.impossible);
        EXPECT_EQ(ws.MutualInformation(e, 0, n - 1), -1);
        EXPECT_TRUE(ws.MostInformative(e, 0).empty());
        continue;
      }
      ASSERT_FALSE(got.impossible);
      ASSERT_EQ(got.table.size(), want.size());
      for (std::size_t c = 0; c < want.size(); ++c)
        EXPECT_NEAR(got.table[c], want[c], kTolerance) << "cell " << c;

      const int a = vars.front();
      const int b = vars.back();
      const int ca = static_cast<int>(net.variables[a].states.size());
      const int cb = static_cast<int>(net.variables[b].states.size());
      if (a != b) {
        EXPECT_NEAR(
            ws.MutualInformation(e, a, b),
            DirectBits(bnpmml_test::EnumerateJoint(net, weights, {a, b}), ca,
                       cb),
            1e-9);
      }
      const std::vector<bnpmml::Informative> ranked = ws.MostInformative(e, a);
      std::vector<double> bits;
      for (const auto& x : ranked) {
        EXPECT_NE(x.variable, a);
        EXPECT_LT(e.State(x.variable), 0);
        const int cx =
            static_cast<int>(net.variables[x.variable].states.size());
        EXPECT_NEAR(x.bits,
                    DirectBits(bnpmml_test::EnumerateJoint(net, weights,
                                                           {a, x.variable}),
                               ca, cx),
                    1e-9)
            << net.variables[x.variable].name;
        bits.push_back(x.bits);
      }
      EXPECT_TRUE(std::is_sorted(bits.rbegin(), bits.rend()));
    }
  }
}

TEST(JunctionTree, JointRefusesWhatItCannotAnswer) {
  const Network net = TinyPair(0.25, 0.5);
  Workspace ws(JunctionTree::Compile(net));
  const Evidence none(2);
  EXPECT_THROW(ws.Joint(none, {}), std::invalid_argument);
  EXPECT_THROW(ws.Joint(none, {0, 0}), std::invalid_argument);
  EXPECT_THROW(ws.Joint(none, {0, 2}), std::invalid_argument);
  EXPECT_THROW(ws.Joint(none, {0, 1}, 3), std::invalid_argument);
  EXPECT_EQ(ws.Joint(none, {0, 1}, 4).table.size(), 4u);
  // The entropy of v itself: 0.25 and 0.75.
  EXPECT_NEAR(ws.MutualInformation(none, 0, 0),
              -(0.25 * std::log2(0.25) + 0.75 * std::log2(0.75)), 1e-12);
}

namespace {

// Every family (its parents, then the variable) and a part of each clique
// in an order of its own.
std::vector<std::vector<int>> FamiliesAndCliqueParts(const Network& net,
                                                     const JunctionTree& tree,
                                                     std::mt19937_64& rng) {
  std::vector<std::vector<int>> sets;
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    sets.push_back(net.variables[v].parents);
    sets.back().push_back(static_cast<int>(v));
  }
  for (std::vector<int> c : tree.Cliques()) {
    std::shuffle(c.begin(), c.end(), rng);
    c.resize(1 + rng() % c.size());
    sets.push_back(std::move(c));
  }
  return sets;
}

}  // namespace

// The joint posteriors of families and clique parts from one propagation,
// against sums over the whole joint: findings of every kind, rows of tiny
// numbers that put P(evidence) far below the doubles (with hard findings,
// as records give), and evidence of probability exactly 0, one workspace
// throughout.
TEST(JunctionTree, CliqueJointsAgreeWithEnumeration) {
  int belowTheDoubles = 0;
  int impossible = 0;
  for (int seed = 0; seed < 90; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed + 5000);
    Network net = bnpmml_test::RandomNetwork(rng, 2 + seed % 7, 3, 3,
                                             seed % 2 ? 0.2 : 0.0);
    const bool tiny = seed % 3 == 0;
    // Small enough for P(evidence) to leave the doubles, not so small
    // that one clique's cells span more than their range.
    if (tiny) bnpmml_test::MakeTiny(net, rng, -70, -40);
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    const std::vector<std::vector<int>> sets =
        FamiliesAndCliqueParts(net, *tree, rng);
    bnpmml::JointsResult got;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("query " + std::to_string(i));
      Evidence e(*tree);
      std::vector<std::vector<double>> weights;
      if (tiny) {
        std::vector<int> states(net.variables.size(), -1);
        for (std::size_t v = 0; v < states.size(); ++v)
          if (rng() % 3)
            states[v] =
                static_cast<int>(rng() % net.variables[v].states.size());
        e = MakeEvidence(states);
        weights = bnpmml_test::HardWeights(net, states);
      } else {
        weights = DrawFindings(net, rng, e);
      }
      ws.Joints(e, sets, got);
      const Answer want = bnpmml_test::EnumerateWeighted(net, weights);
      if (want.posteriors.empty()) {
        ++impossible;
        EXPECT_TRUE(got.impossible);
        EXPECT_EQ(got.probabilityOfEvidence, 0);
        EXPECT_EQ(got.logProbabilityOfEvidence, -INFINITY);
        EXPECT_TRUE(got.tables.empty());
        continue;
      }
      ASSERT_FALSE(got.impossible);
      if (want.logProbabilityOfEvidence < -745) ++belowTheDoubles;
      EXPECT_NEAR(got.logProbabilityOfEvidence, want.logProbabilityOfEvidence,
                  1e-12 + 1e-9 * std::fabs(want.logProbabilityOfEvidence));
      ASSERT_EQ(got.tables.size(), sets.size());
      for (std::size_t k = 0; k < sets.size(); ++k) {
        const std::vector<double> table =
            bnpmml_test::EnumerateJoint(net, weights, sets[k]);
        ASSERT_EQ(got.tables[k].size(), table.size()) << "set " << k;
        for (std::size_t c = 0; c < table.size(); ++c)
          EXPECT_NEAR(got.tables[k][c], table[c], kTolerance)
              << "set " << k << " cell " << c;
      }
    }
  }
  EXPECT_GT(belowTheDoubles, 0);
  EXPECT_GT(impossible, 0);
}

TEST(JunctionTree, CliqueJointsRefuseWhatTheyCannotAnswer) {
  // a -> b -> c: a and c share no clique.
  Network net;
  const int a = bnpmml_test::AddVariable(net, "a", {"x", "y"}, {});
  const int b = bnpmml_test::AddVariable(net, "b", {"x", "y"}, {a});
  const int c = bnpmml_test::AddVariable(net, "c", {"x", "y"}, {b});
  bnpmml_test::SetTable(net, a, {{0.25, 0.75}});
  bnpmml_test::SetTable(net, b, {{0.9, 0.1}, {0.2, 0.8}});
  bnpmml_test::SetTable(net, c, {{0.5, 0.5}, {0.5, 0.5}});
  Workspace ws(JunctionTree::Compile(net));
  const Evidence none(3);
  bnpmml::JointsResult r;
  struct Case {
    const char* what;
    std::vector<std::vector<int>> sets;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an empty set",
       {{a}, {}},
       "set 1 of the joint posteriors has no variable"},
      {"out of range", {{3}}, "variable 3 is out of range"},
      {"named twice", {{b, a, b}}, "variable 'b' is named twice"},
      {"no clique", {{a, b}, {a, c}}, "variables 'a', 'c' share no clique"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Twice: a refused call leaves nothing behind that the next would trust.
    for (int i = 0; i < 2; ++i) {
      try {
        ws.Joints(none, k.sets, r);
        ADD_FAILURE() << "no exception";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), k.message);
      }
    }
  }
  EXPECT_THROW(ws.Joints(Evidence(2), {{a}}, r), std::invalid_argument);
  // Without evidence: the prior joint of a and b, and certainty of nothing.
  ws.Joints(none, {{a, b}}, r);
  ASSERT_FALSE(r.impossible);
  EXPECT_EQ(r.probabilityOfEvidence, 1);
  EXPECT_EQ(r.logProbabilityOfEvidence, 0);
  const std::vector<double> ab = {0.225, 0.025, 0.15, 0.6};
  ASSERT_EQ(r.tables.size(), 1u);
  ASSERT_EQ(r.tables[0].size(), ab.size());
  for (std::size_t i = 0; i < ab.size(); ++i)
    EXPECT_NEAR(r.tables[0][i], ab[i], 1e-15);
}

// The k best explanations against all assignments sorted by probability:
// the same probabilities in the same order, each of a distinct
// assignment that has it.
TEST(JunctionTree, TopMpeAgreesWithEnumeration) {
  for (int seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed + 4000);
    const Network net = bnpmml_test::RandomNetwork(rng, 1 + seed % 6, 3, 2,
                                                   seed % 2 ? 0.3 : 0.0);
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    Evidence e(*tree);
    const auto weights =
        seed % 3 ? DrawFindings(net, rng, e)
                 : std::vector<std::vector<double>>(net.variables.size());
    // Every assignment's log, best first.
    std::vector<double> all;
    std::vector<int> x(net.variables.size(), 0);
    for (;;) {
      const double l = bnpmml_test::LogJoint(net, weights, x);
      if (!std::isinf(l)) all.push_back(l);
      std::size_t v = 0;
      while (v < x.size() &&
             ++x[v] == static_cast<int>(net.variables[v].states.size()))
        x[v++] = 0;
      if (v == x.size()) break;
    }
    std::sort(all.rbegin(), all.rend());
    const std::size_t k = 5;
    const std::vector<bnpmml::Explanation> got = ws.TopMpe(e, k);
    ASSERT_EQ(got.size(), std::min(k, all.size()));
    const Answer pe = bnpmml_test::EnumerateWeighted(net, weights);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].logProbability, all[i], 1e-9 * std::max(1.0, -all[i]))
          << "rank " << i;
      EXPECT_NEAR(bnpmml_test::LogJoint(net, weights, got[i].states), all[i],
                  1e-9 * std::max(1.0, -all[i]));
      EXPECT_NEAR(got[i].posteriorProbability,
                  std::exp(all[i] - pe.logProbabilityOfEvidence), 1e-9);
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_NE(got[i].states, got[j].states) << i << " and " << j;
    }
  }
}

// The most probable assignment of a few variables, the others summed out,
// against the largest cell of the enumerated joint table.
TEST(JunctionTree, MapAgreesWithEnumeration) {
  for (int seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed + 5000);
    const Network net = bnpmml_test::RandomNetwork(rng, 2 + seed % 6, 3, 3,
                                                   seed % 2 ? 0.2 : 0.0);
    const int n = static_cast<int>(net.variables.size());
    auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    Evidence e(*tree);
    const auto weights = DrawFindings(net, rng, e);
    const std::vector<int> vars = DistinctVariables(rng, n, 1 + seed % 3);
    const std::vector<double> joint =
        bnpmml_test::EnumerateJoint(net, weights, vars);
    const bnpmml::Explanation got = ws.Map(e, vars);
    if (joint.empty()) {
      EXPECT_TRUE(got.impossible);
      continue;
    }
    ASSERT_FALSE(got.impossible);
    const double top = *std::max_element(joint.begin(), joint.end());
    std::size_t cell = 0;
    for (int v : vars)
      cell = cell * net.variables[v].states.size() +
             static_cast<std::size_t>(got.states[v]);
    EXPECT_NEAR(joint[cell], top, 1e-12);
    EXPECT_NEAR(got.posteriorProbability, top, 1e-12);
    const Answer pe = bnpmml_test::EnumerateWeighted(net, weights);
    EXPECT_NEAR(got.logProbability, std::log(top) + pe.logProbabilityOfEvidence,
                1e-9 * std::max(1.0, -got.logProbability));
    for (int v = 0; v < n; ++v) {
      if (std::find(vars.begin(), vars.end(), v) == vars.end()) {
        EXPECT_EQ(got.states[v], -1);
      }
    }
  }
}
