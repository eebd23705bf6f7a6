/*
 * Turns a directed network into a tree of cliques. The parents of each variable are joined to it
 * and to one another, the resulting graph is triangulated by removing vertices greedily, and the
 * maximal cliques this leaves are linked by a spanning tree. Elimination runs once per heuristic
 * on its own copy of the graph, and the run with the smallest sum of table cells wins. Maximal
 * depends on the cliques arriving in elimination order, and the tree is built only from the
 * winner's cliques.
 */
#include "triangulate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace bnpmml::detail {

namespace {

// A set of variables as bits; the graphs here have at most a few thousand
// vertices, so that rows of words make neighbourhood sums cheap.
class Bits {
 public:
  // The word count rounds up, so 64 bits take one word and 65 take two. Indices are not checked
  // against it, and sets combined word by word must have been made with the same n.
  explicit Bits(std::size_t n = 0) : words_((n + 63) / 64, 0) {}
  void Set(int i) { words_[i >> 6] |= std::uint64_t{1} << (i & 63); }
  void Reset(int i) { words_[i >> 6] &= ~(std::uint64_t{1} << (i & 63)); }
  bool Test(int i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
  std::size_t Words() const { return words_.size(); }
  std::uint64_t Word(std::size_t w) const { return words_[w]; }
  std::uint64_t& Word(std::size_t w) { return words_[w]; }
  // Visits the members in ascending order. It works on a copy of each word and clears the lowest
  // set bit each time, so a second word of binary 101 yields 64 and then 66.
  template <class F>
  void ForEach(F&& f) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      std::uint64_t x = words_[w];
      while (x) {
        f(static_cast<int>(w * 64 + __builtin_ctzll(x)));
        x &= x - 1;
      }
    }
  }

 private:
  std::vector<std::uint64_t> words_;
};

enum class Heuristic { kMinFill, kMinWeight, kWeightedMinFill };

// Lower is better; the secondary value only breaks exact ties of the primary.
struct Score {
  double primary = 0;
  double secondary = 0;
  bool operator<(const Score& o) const {
    return primary < o.primary ||
           (primary == o.primary && secondary < o.secondary);
  }
};

struct Eliminated {
  int vertex = 0;
  std::vector<int> clique;  // the vertex and its neighbours, ascending
};

// Greedy elimination; returns the elimination cliques in order.
std::vector<Eliminated> Eliminate(std::vector<Bits> adj,
                                  const std::vector<double>& logCard,
                                  Heuristic heuristic) {
  const int n = static_cast<int>(adj.size());
  std::vector<Score> score(n);
  // Rates the removal of v from the current graph. The result holds only until an edge near v
  // changes, which is why the loop below calls it again.
  auto compute = [&](int v) {
    double fill = 0;
    double weightedFill = 0;
    // A sum of logarithms orders cliques as the product of their state counts would, without
    // growing out of range.
    double logWeight = logCard[v];
    const Bits& nv = adj[v];
    nv.ForEach([&](int u) {
      logWeight += logCard[u];
      std::size_t missing = 0;
      for (std::size_t w = 0; w < nv.Words(); ++w)
        missing += __builtin_popcountll(nv.Word(w) & ~adj[u].Word(w));
      // u itself is in nv but not in adj[u].
      missing -= 1;
      // A missing edge is met once from each of its ends, so the sums are halved below where they
      // serve as the primary score.
      fill += static_cast<double>(missing);
      if (heuristic == Heuristic::kWeightedMinFill && missing) {
        // Each missing edge weighed by the product of its ends' states.
        for (std::size_t w = 0; w < nv.Words(); ++w) {
          std::uint64_t x = nv.Word(w) & ~adj[u].Word(w);
          while (x) {
            const int t = static_cast<int>(w * 64 + __builtin_ctzll(x));
            x &= x - 1;
            if (t != u) weightedFill += std::exp(logCard[u] + logCard[t]);
          }
        }
      }
    });
    Score s;
    switch (heuristic) {
      case Heuristic::kMinFill:
        s = {fill / 2, logWeight};
        break;
      case Heuristic::kMinWeight:
        s = {logWeight, fill};
        break;
      case Heuristic::kWeightedMinFill:
        s = {weightedFill / 2, logWeight};
        break;
    }
    score[v] = s;
  };
  for (int v = 0; v < n; ++v) compute(v);
  std::vector<char> done(n, 0);
  std::vector<Eliminated> cliques;
  cliques.reserve(n);
  Bits dirty(n);
  for (int step = 0; step < n; ++step) {
    // The strict comparison lets the lowest index win a full tie, which keeps the order
    // repeatable.
    int best = -1;
    for (int v = 0; v < n; ++v)
      if (!done[v] && (best < 0 || score[v] < score[best])) best = v;
    std::vector<int> clique{best};
    adj[best].ForEach([&](int u) { clique.push_back(u); });
    std::sort(clique.begin(), clique.end());
    cliques.push_back({best, clique});
    // Join the neighbours pairwise, then drop the vertex.
    done[best] = 1;
    // This has to be a copy: adj[best] is emptied below while the neighbours are still needed for
    // a second walk.
    const Bits nb = adj[best];
    nb.ForEach([&](int u) {
      for (std::size_t w = 0; w < nb.Words(); ++w) adj[u].Word(w) |= nb.Word(w);
      // The union has just set u's own bit, since u is in nb. Left there, it would spoil the count
      // of missing edges, which assumes that no vertex neighbours itself.
      adj[u].Reset(u);
      adj[u].Reset(best);
    });
    adj[best] = Bits(n);
    for (std::size_t w = 0; w < dirty.Words(); ++w) dirty.Word(w) = 0;
    // Only the rows of best's neighbours changed. A score reads the rows of a vertex's neighbours,
    // so it can differ only for these vertices and those next to them.
    nb.ForEach([&](int u) {
      dirty.Set(u);
      adj[u].ForEach([&](int t) { dirty.Set(t); });
    });
    dirty.ForEach([&](int u) {
      if (!done[u]) compute(u);
    });
  }
  return cliques;
}

// Multiplied as double, since the product can exceed an int. An empty clique counts as 1.
double Cells(const std::vector<int>& clique, const std::vector<int>& cards) {
  double c = 1;
  for (int v : clique) c *= cards[v];
  return c;
}

// The elimination cliques that are no subset of another. A clique holds
// its own vertex, which no later clique holds: only the earlier cliques
// that hold it can contain it.
std::vector<std::vector<int>> Maximal(const std::vector<Eliminated>& cliques,
                                      std::size_t n) {
  std::vector<std::vector<int>> holding(n);  // kept cliques, by variable
  std::vector<std::vector<int>> out;
  std::vector<char> member(n, 0);
  for (const Eliminated& e : cliques) {
    for (int v : e.clique) member[v] = 1;
    bool subset = false;
    for (int k : holding[e.vertex]) {
      // A smaller clique cannot contain this one, so the count is skipped.
      if (out[k].size() < e.clique.size()) continue;
      std::size_t shared = 0;
      for (int v : out[k]) shared += member[v];
      if (shared == e.clique.size()) {
        subset = true;
        break;
      }
    }
    // Clears just the marks set above, which costs the clique's size and not n.
    for (int v : e.clique) member[v] = 0;
    if (subset) continue;
    const int k = static_cast<int>(out.size());
    for (int v : e.clique) holding[v].push_back(k);
    out.push_back(e.clique);
  }
  return out;
}

}  // namespace

CliqueTree BuildCliqueTree(const std::vector<std::vector<int>>& parents,
                           const std::vector<int>& cards) {
  const std::size_t n = cards.size();
  std::vector<Bits> adj(n, Bits(n));
  // Adds an undirected edge; equal ends are ignored to keep the diagonal empty.
  auto join = [&](int a, int b) {
    if (a == b) return;
    adj[a].Set(b);
    adj[b].Set(a);
  };
  for (std::size_t v = 0; v < n; ++v) {
    const auto& pa = parents[v];
    for (std::size_t i = 0; i < pa.size(); ++i) {
      join(static_cast<int>(v), pa[i]);
      for (std::size_t j = i + 1; j < pa.size(); ++j) join(pa[i], pa[j]);
    }
  }
  std::vector<double> logCard(n);
  for (std::size_t v = 0; v < n; ++v) logCard[v] = std::log(cards[v]);

  CliqueTree best;
  best.totalCells = std::numeric_limits<double>::infinity();
  bool first = true;
  for (Heuristic h : {Heuristic::kMinFill, Heuristic::kWeightedMinFill,
                      Heuristic::kMinWeight}) {
    std::vector<std::vector<int>> cliques =
        Maximal(Eliminate(adj, logCard, h), n);
    double total = 0;
    for (const auto& c : cliques) total += Cells(c, cards);
    // The flag accepts the first result even if its total overflowed to infinity. On equal totals
    // the earlier heuristic stays.
    if (first || total < best.totalCells) {
      best.cliques = std::move(cliques);
      best.totalCells = total;
      first = false;
    }
  }

  // Kruskal over the pairs that share a variable, heaviest separator
  // first; then empty separators join the unconnected parts.
  const std::size_t k = best.cliques.size();
  std::vector<std::vector<int>> holding(n);
  for (std::size_t i = 0; i < k; ++i)
    for (int v : best.cliques[i]) holding[v].push_back(static_cast<int>(i));
  struct Pair {
    int weight;
    int a;
    int b;
  };
  std::vector<Pair> pairs;
  // Counts the variables clique a shares with each later clique b. Looking only at b > a yields
  // each pair once, and the entries return to zero before the next a.
  std::vector<int> shared(k, 0);
  std::vector<int> touched;
  for (std::size_t a = 0; a < k; ++a) {
    touched.clear();
    for (int v : best.cliques[a])
      for (int b : holding[v])
        if (b > static_cast<int>(a) && shared[b]++ == 0) touched.push_back(b);
    // Sorted so that pairs of equal weight keep the order of (a, b) through the stable sort, and
    // the tree is the same on each run.
    std::sort(touched.begin(), touched.end());
    for (int b : touched) {
      pairs.push_back({shared[b], static_cast<int>(a), b});
      shared[b] = 0;
    }
  }
  std::stable_sort(
      pairs.begin(), pairs.end(),
      [](const Pair& x, const Pair& y) { return x.weight > y.weight; });
  std::vector<int> root(k);
  std::iota(root.begin(), root.end(), 0);
  // Union-find lookup that shortens the path as it climbs.
  auto find = [&](int x) {
    while (root[x] != x) x = root[x] = root[root[x]];
    return x;
  };
  for (const Pair& p : pairs) {
    const int ra = find(p.a);
    const int rb = find(p.b);
    // Both cliques are already connected, so this edge would close a cycle.
    if (ra == rb) continue;
    root[ra] = rb;
    best.edges.emplace_back(p.a, p.b);
  }
  // Parts that share no variable hang on clique 0, which brings k cliques to k - 1 edges.
  for (std::size_t a = 1; a < k; ++a) {
    const int ra = find(static_cast<int>(a));
    const int r0 = find(0);
    if (ra != r0) {
      root[ra] = r0;
      best.edges.emplace_back(0, static_cast<int>(a));
    }
  }
  return best;
}

}  // namespace bnpmml::detail
