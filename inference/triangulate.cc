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
  explicit Bits(std::size_t n = 0) : words_((n + 63) / 64, 0) {}
  void Set(int i) { words_[i >> 6] |= std::uint64_t{1} << (i & 63); }
  void Reset(int i) { words_[i >> 6] &= ~(std::uint64_t{1} << (i & 63)); }
  bool Test(int i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
  std::size_t Words() const { return words_.size(); }
  std::uint64_t Word(std::size_t w) const { return words_[w]; }
  std::uint64_t& Word(std::size_t w) { return words_[w]; }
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

struct Score {
  double primary = 0;
  double secondary = 0;
  bool operator<(const Score& o) const {
    return primary < o.primary ||
           (primary == o.primary && secondary < o.secondary);
  }
};

// Greedy elimination; returns the elimination cliques in order.
std::vector<std::vector<int>> Eliminate(std::vector<Bits> adj,
                                        const std::vector<double>& logCard,
                                        Heuristic heuristic) {
  const int n = static_cast<int>(adj.size());
  std::vector<Score> score(n);
  auto compute = [&](int v) {
    double fill = 0;
    double weightedFill = 0;
    double logWeight = logCard[v];
    const Bits& nv = adj[v];
    nv.ForEach([&](int u) {
      logWeight += logCard[u];
      std::size_t missing = 0;
      for (std::size_t w = 0; w < nv.Words(); ++w)
        missing += __builtin_popcountll(nv.Word(w) & ~adj[u].Word(w));
      // u itself is in nv but not in adj[u].
      missing -= 1;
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
  std::vector<std::vector<int>> cliques;
  cliques.reserve(n);
  Bits dirty(n);
  for (int step = 0; step < n; ++step) {
    int best = -1;
    for (int v = 0; v < n; ++v)
      if (!done[v] && (best < 0 || score[v] < score[best])) best = v;
    std::vector<int> clique{best};
    adj[best].ForEach([&](int u) { clique.push_back(u); });
    std::sort(clique.begin(), clique.end());
    cliques.push_back(clique);
    // Join the neighbours pairwise, then drop the vertex.
    done[best] = 1;
    const Bits nb = adj[best];
    nb.ForEach([&](int u) {
      for (std::size_t w = 0; w < nb.Words(); ++w) adj[u].Word(w) |= nb.Word(w);
      adj[u].Reset(u);
      adj[u].Reset(best);
    });
    adj[best] = Bits(n);
    for (std::size_t w = 0; w < dirty.Words(); ++w) dirty.Word(w) = 0;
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

double Cells(const std::vector<int>& clique, const std::vector<int>& cards) {
  double c = 1;
  for (int v : clique) c *= cards[v];
  return c;
}

// The elimination cliques that are no subset of another.
std::vector<std::vector<int>> Maximal(std::vector<std::vector<int>> cliques,
                                      std::size_t n) {
  std::stable_sort(cliques.begin(), cliques.end(),
                   [](const auto& a, const auto& b) {
                     return a.size() > b.size();
                   });
  std::vector<Bits> kept;
  std::vector<std::vector<int>> out;
  for (auto& c : cliques) {
    Bits b(n);
    for (int v : c) b.Set(v);
    bool subset = false;
    for (const Bits& k : kept) {
      bool inside = true;
      for (std::size_t w = 0; w < b.Words() && inside; ++w)
        inside = (b.Word(w) & ~k.Word(w)) == 0;
      if (inside) {
        subset = true;
        break;
      }
    }
    if (!subset) {
      kept.push_back(std::move(b));
      out.push_back(std::move(c));
    }
  }
  return out;
}

}  // namespace

CliqueTree BuildCliqueTree(const std::vector<std::vector<int>>& parents,
                           const std::vector<int>& cards) {
  const std::size_t n = cards.size();
  std::vector<Bits> adj(n, Bits(n));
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
    if (first || total < best.totalCells) {
      best.cliques = std::move(cliques);
      best.totalCells = total;
      first = false;
    }
  }

  // Kruskal over all pairs, heaviest separator first; pairs that share
  // nothing come last and join the unconnected parts.
  const std::size_t k = best.cliques.size();
  std::vector<Bits> sets(k, Bits(n));
  for (std::size_t i = 0; i < k; ++i)
    for (int v : best.cliques[i]) sets[i].Set(v);
  struct Pair {
    int weight;
    int a;
    int b;
  };
  std::vector<Pair> pairs;
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = a + 1; b < k; ++b) {
      int w = 0;
      for (std::size_t x = 0; x < sets[a].Words(); ++x)
        w += __builtin_popcountll(sets[a].Word(x) & sets[b].Word(x));
      if (w > 0)
        pairs.push_back({w, static_cast<int>(a), static_cast<int>(b)});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& x, const Pair& y) {
                     return x.weight > y.weight;
                   });
  std::vector<int> root(k);
  std::iota(root.begin(), root.end(), 0);
  auto find = [&](int x) {
    while (root[x] != x) x = root[x] = root[root[x]];
    return x;
  };
  for (const Pair& p : pairs) {
    const int ra = find(p.a);
    const int rb = find(p.b);
    if (ra == rb) continue;
    root[ra] = rb;
    best.edges.emplace_back(p.a, p.b);
  }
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
