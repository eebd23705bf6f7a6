// A target's Markov blanket by incremental association, and the structure
// among the target and its blanket by the PC-stable algorithm.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "bnpmml/structure.h"

namespace bnpmml::learn {
namespace {

struct Tester {
  const ContingencyCounts& counts;
  const MarkovBlanketOptions& options;
  std::atomic<std::size_t> tests{0};

  TestResult Run(int x, int y, const std::vector<int>& z) {
    ++tests;
    return IndependenceTest(counts, x, y, z, options.test, kMaxCells);
  }
  bool Independent(int x, int y, const std::vector<int>& z) {
    return Run(x, y, z).pValue > options.alpha;
  }
};

// Stronger association: a smaller p-value; among equal ones (those too
// small for a double are all 0) the earlier column, as bnlearn's IAMB
// chooses, so that both find the same blanket.
bool MoreAssociated(const TestResult& a, const TestResult& b) {
  return a.pValue < b.pValue;
}

std::vector<int> GrowShrink(Tester& tester, const Progress& progress) {
  const int n = tester.counts.Variables();
  const int target = tester.options.target;
  std::vector<int> blanket;
  std::vector<char> in(n, 0);
  in[target] = 1;
  for (;;) {
    std::vector<int> candidates;
    for (int v = 0; v < n; ++v)
      if (!in[v]) candidates.push_back(v);
    if (candidates.empty()) break;
    std::vector<TestResult> results(candidates.size());
    tbb::parallel_for(std::size_t{0}, candidates.size(), [&](std::size_t i) {
      results[i] = tester.Run(candidates[i], target, blanket);
    });
    std::size_t best = 0;
    for (std::size_t i = 1; i < results.size(); ++i)
      if (MoreAssociated(results[i], results[best])) best = i;
    if (!(results[best].pValue <= tester.options.alpha)) break;
    blanket.push_back(candidates[best]);
    in[candidates[best]] = 1;
    if (progress) progress("blanket, growing", tester.tests, 0);
  }
  for (std::size_t i = 0; i < blanket.size();) {
    std::vector<int> rest(blanket);
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    if (tester.Independent(blanket[i], target, rest)) {
      blanket.erase(blanket.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;
    } else {
      ++i;
    }
  }
  if (progress) progress("blanket, shrinking", tester.tests, 0);
  std::sort(blanket.begin(), blanket.end());
  return blanket;
}

// The blanket cut to the `keep` variables of most mutual information with
// the target (ties to the earlier variable).
std::vector<int> MostInformative(const ContingencyCounts& counts, int target,
                                 std::vector<int> blanket, int keep) {
  if (keep <= 0 || static_cast<int>(blanket.size()) <= keep) return blanket;
  std::vector<double> mi(blanket.size());
  tbb::parallel_for(std::size_t{0}, blanket.size(), [&](std::size_t i) {
    mi[i] =
        ConditionalMutualInformation(counts, blanket[i], target, {}, kMaxCells);
  });
  std::vector<std::size_t> order(blanket.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return mi[a] > mi[b]; });
  std::vector<int> kept;
  for (int i = 0; i < keep; ++i) kept.push_back(blanket[order[i]]);
  std::sort(kept.begin(), kept.end());
  return kept;
}

// Calls `visit` with each subset of `set` of size k, in lexicographic
// order, until it returns true; true when one did.
template <typename Visit>
bool Subsets(const std::vector<int>& set, int k, Visit visit) {
  const int m = static_cast<int>(set.size());
  if (k > m) return false;
  std::vector<int> pick(k);
  for (int i = 0; i < k; ++i) pick[i] = i;
  std::vector<int> subset(k);
  for (;;) {
    for (int i = 0; i < k; ++i) subset[i] = set[pick[i]];
    if (visit(subset)) return true;
    int i = k - 1;
    while (i >= 0 && pick[i] == m - k + i) --i;
    if (i < 0) return false;
    ++pick[i];
    for (int j = i + 1; j < k; ++j) pick[j] = pick[j - 1] + 1;
  }
}

// A partially directed graph over local indices: edge[a][b] && edge[b][a]
// is undirected, edge[a][b] alone is a -> b.
struct Pattern {
  int n;
  std::vector<char> edge;
  explicit Pattern(int size)
      : n(size), edge(static_cast<std::size_t>(size) * size, 0) {}
  char& E(int a, int b) { return edge[static_cast<std::size_t>(a) * n + b]; }
  bool Adjacent(int a, int b) { return E(a, b) || E(b, a); }
  bool Undirected(int a, int b) { return E(a, b) && E(b, a); }
  bool Directed(int a, int b) { return E(a, b) && !E(b, a); }
  void Orient(int a, int b) { E(b, a) = 0; }
};

// Meek's rules 1 to 3 until none applies.
void Meek(Pattern& g) {
  const int n = g.n;
  for (bool changed = true; changed;) {
    changed = false;
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c) {
        if (b == c || !g.Undirected(b, c)) continue;
        bool orient = false;
        for (int a = 0; a < n && !orient; ++a) {
          if (a == b || a == c) continue;
          // 1: a -> b - c, a and c apart.
          if (g.Directed(a, b) && !g.Adjacent(a, c)) orient = true;
          // 2: b -> a -> c with b - c.
          if (g.Directed(b, a) && g.Directed(a, c)) orient = true;
        }
        // 3: b - x -> c and b - y -> c, x and y apart.
        for (int x = 0; x < n && !orient; ++x) {
          if (x == b || x == c || !g.Undirected(b, x) || !g.Directed(x, c))
            continue;
          for (int y = x + 1; y < n && !orient; ++y)
            if (y != b && y != c && g.Undirected(b, y) && g.Directed(y, c) &&
                !g.Adjacent(x, y))
              orient = true;
        }
        if (orient) {
          g.Orient(b, c);
          changed = true;
        }
      }
  }
}

}  // namespace

MarkovBlanketResult MarkovBlanket(const ContingencyCounts& counts,
                                  const MarkovBlanketOptions& options,
                                  const Progress& progress) {
  Tester tester{counts, options};
  const int target = options.target;
  std::vector<int> blanket = MostInformative(
      counts, target, GrowShrink(tester, progress), options.maxFields);

  // Local indices over the target and its blanket, in variable order.
  std::vector<int> vars(blanket);
  vars.push_back(target);
  std::sort(vars.begin(), vars.end());
  const int m = static_cast<int>(vars.size());
  Pattern g(m);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) g.E(a, b) = a != b;
  std::map<std::pair<int, int>, std::vector<int>> sepset;

  // PC-stable: each level tests against the adjacencies at its start, so
  // the skeleton does not depend on the order of the tests.
  for (int level = 0; level <= options.maxConditioning; ++level) {
    std::vector<std::vector<int>> adjacent(m);
    bool any = false;
    for (int a = 0; a < m; ++a) {
      for (int b = 0; b < m; ++b)
        if (g.Adjacent(a, b)) adjacent[a].push_back(b);
      any |= static_cast<int>(adjacent[a].size()) - 1 >= level;
    }
    if (!any) break;
    std::vector<std::pair<int, int>> edges;
    for (int a = 0; a < m; ++a)
      for (int b = a + 1; b < m; ++b)
        if (g.Adjacent(a, b)) edges.emplace_back(a, b);
    std::vector<std::vector<int>> found(edges.size());
    std::vector<char> removed(edges.size(), 0);
    tbb::parallel_for(std::size_t{0}, edges.size(), [&](std::size_t e) {
      const auto [a, b] = edges[e];
      for (int side = 0; side < 2 && !removed[e]; ++side) {
        const int x = side ? b : a, y = side ? a : b;
        std::vector<int> others;
        for (int c : adjacent[x])
          if (c != y) others.push_back(c);
        removed[e] = Subsets(others, level, [&](const std::vector<int>& s) {
          std::vector<int> z;
          for (int c : s) z.push_back(vars[c]);
          if (!tester.Independent(vars[a], vars[b], z)) return false;
          found[e] = s;
          return true;
        });
      }
    });
    for (std::size_t e = 0; e < edges.size(); ++e)
      if (removed[e]) {
        const auto [a, b] = edges[e];
        g.E(a, b) = g.E(b, a) = 0;
        sepset[{a, b}] = found[e];
      }
    if (progress) progress("skeleton", tester.tests, 0);
  }

  // V-structures a -> c <- b for a - c - b with a, b apart and c not in
  // their separating set; an edge oriented once keeps its direction.
  for (int c = 0; c < m; ++c)
    for (int a = 0; a < m; ++a)
      for (int b = a + 1; b < m; ++b) {
        if (a == c || b == c || !g.Adjacent(a, c) || !g.Adjacent(b, c) ||
            g.Adjacent(a, b))
          continue;
        const auto& s = sepset[{a, b}];
        if (std::find(s.begin(), s.end(), c) != s.end()) continue;
        if (g.Undirected(a, c)) g.Orient(a, c);
        if (g.Undirected(b, c)) g.Orient(b, c);
      }
  Meek(g);
  for (int a = 0; a < m; ++a)
    for (int b = a + 1; b < m; ++b)
      if (g.Undirected(a, b)) {
        g.Orient(a, b);
        Meek(g);
      }

  MarkovBlanketResult result;
  result.blanket = blanket;
  result.graph.parents.resize(counts.Variables());
  // Conflicting orientations (tests that disagree) could leave a cycle: an
  // arc that would close one goes the other way, which cannot.
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) {
      if (!g.Directed(a, b)) continue;
      auto& parents = result.graph.parents;
      parents[vars[b]].push_back(vars[a]);
      if (!IsAcyclic(result.graph)) {
        parents[vars[b]].pop_back();
        parents[vars[a]].push_back(vars[b]);
      }
    }
  result.tests = tester.tests;
  return result;
}

}  // namespace bnpmml::learn
