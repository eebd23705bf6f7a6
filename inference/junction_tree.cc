#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "bnpmml/inference.h"
#include "elimination.h"
#include "powers_of_two.h"
#include "triangulate.h"
#include "wide_range.h"

namespace bnpmml {

UnsoundNetworkError::UnsoundNetworkError(std::string what,
                                         std::vector<Problem> problems)
    : InferenceError(std::move(what)), problems_(std::move(problems)) {}

TreeTooLargeError::TreeTooLargeError(std::string what,
                                     std::vector<int> largestClique,
                                     double largestCells, double bytes,
                                     std::size_t limit)
    : InferenceError(std::move(what)),
      largestClique_(std::move(largestClique)),
      largestCells_(largestCells),
      bytes_(bytes),
      limit_(limit) {}

// The compiled tree. Cliques hold their variables ascending, last variable
// fastest in their tables; a separator lists its variables ascending too,
// so that a message's layout follows from the clique's by dropping
// variables. Directed edge 2e runs from edges[e].a to edges[e].b, 2e + 1
// back.
struct JunctionTree::Impl {
  struct Clique {
    std::vector<int> vars;
    std::vector<int> cards;
    std::vector<std::size_t> strides;
    std::size_t cells = 0;
    std::size_t offset = 0;  // into potentials
    std::vector<int> in;     // directed edges into this clique
    // Where a product of its tables fell below the normal doubles, the
    // clique keeps each cell as a mantissa in potentials and a power of
    // two in exponents, from this offset; -1 for plain cells.
    std::ptrdiff_t exponents = -1;
    int low = 0;  // a power of two at or below its least positive cell
  };
  struct Edge {
    int from = 0;
    int to = 0;
    std::vector<int> vars;     // the separator
    std::vector<int> fromPos;  // per position of `from`: separator
    std::vector<int> toPos;    // position or -1; likewise for `to`
    std::size_t cells = 0;     // of the separator, all states
    // Into the tree's messages without evidence, and likewise into a
    // workspace's messages, which have the same layout.
    std::size_t offset = 0;
    double cacheLog = 0;  // log of what the cached message summarises
    int cacheLoss = 0;    // and the loss and low figures of its cells
    int cacheLow = 0;
    // The max-product message without evidence, for edges towards clique
    // 0 (where MPE roots the tree): into maxCache, -1 for the others.
    mutable std::ptrdiff_t maxOffset = -1;
    mutable double maxLog = 0;
    mutable int maxLoss = 0;
    mutable int maxLow = 0;
  };

  std::vector<int> cards;
  std::shared_ptr<const std::vector<std::string>> names;
  std::vector<std::vector<std::string>> stateNames;
  std::unordered_map<std::string, int> byName;
  std::vector<Clique> cliques;
  std::vector<Edge> edges;  // directed
  std::vector<double> potentials;
  std::vector<int> exponents;
  std::vector<double> cache;
  // Made by the first MPE query, so that a tree that answers none pays
  // nothing for them.
  mutable std::once_flag maxOnce;
  mutable std::vector<double> maxCache;
  // Beside each of its cells, the first cell of the sending clique's belief
  // that reaches it: that clique's best cell given its separator's states.
  mutable std::vector<std::size_t> maxArg;
  mutable bool maxCached = false;  // its cells are exact: MPE may take them
  // Each variable's posterior without evidence, made by the first query
  // without evidence.
  mutable std::once_flag priorOnce;
  mutable std::vector<std::vector<double>> priors;
  std::vector<int> home;                  // per variable: smallest clique
  std::vector<int> homePos;               // its position there
  std::vector<std::vector<int>> holders;  // per variable: cliques with it
  std::size_t largestCells = 0;
  int largest = 0;
  // For the pruned method of one target, and the work above which it
  // leaves a query to the tree.
  detail::FamilyTables families;
  double eliminationBound = 0;
  std::size_t eliminationCells = 0;  // its cap on a workspace's scratch
  // Whether a query of P(evidence) too is offered to it: the pruned method
  // then sums every table but the barren ones, which pays on large trees.
  bool eliminationWithLog = false;
  // Where a query's fast pass may have lost cells it is redone here.
  std::unique_ptr<const detail::WideRange> wide;
  // The sum of the cliques' low figures: every positive cell of every
  // belief and message lies at most this far below its table's largest
  // (times the spans of the likelihoods); kExact for a clique of mantissas.
  int lowest = 0;
};

namespace {

using detail::Exponent;
using detail::kLn2;
using detail::ScaleByPowerOfTwo;
using detail::SetImpossible;

using Impl = JunctionTree::Impl;

// Calls f(x, j + x * s) for the m cells of a run; a long run at the
// common strides by loops of their own, so that they vectorise.
template <class F>
inline void Cells(std::size_t m, std::size_t s, std::size_t j, F&& f) {
  if (m >= 8 && s == 1) {
    for (std::size_t x = 0; x < m; ++x) f(x, j + x);
  } else if (m >= 8 && s == 0) {
    for (std::size_t x = 0; x < m; ++x) f(x, j);
  } else {
    for (std::size_t x = 0; x < m; ++x, j += s) f(x, j);
  }
}

// Visits the cells of a table over `n` dimensions with `cards`, last
// fastest, in runs: run(i, j, m, s) for the m cells from index i, whose
// offsets are j, j + s, ... with j = base + sum of the dimension indices
// times `strides`. The callers keep their sums and maxima per run, where
// they stay in registers. Where `fixed` is given, a dimension
// with fixed[k] >= 0 stays at that index and takes no part in i.
// Dimensions of one state are dropped and neighbours that lie one after
// the other in the table as in i are walked as one, so that the inner run
// is long: with many variables of few states the carries of a counter per
// dimension would otherwise cost more than the arithmetic. Each dimension
// left has at least two states, so there are fewer than 64 of them for any
// table that fits in memory.
template <class F>
[[gnu::always_inline]] inline void Walk(int n, const int* cards,
                                        const std::size_t* strides,
                                        std::size_t base, const int* fixed,
                                        F&& run) {
  // Few free dimensions are the common case under evidence.
  if (!fixed && n <= 1) {
    if (n == 0)
      run(std::size_t{0}, base, std::size_t{1}, std::size_t{0});
    else
      run(std::size_t{0}, base, static_cast<std::size_t>(cards[0]), strides[0]);
    return;
  }
  std::size_t mc[64];  // fastest first
  std::size_t ms[64];
  int m = 0;
  for (int k = n; k-- > 0;) {
    if (fixed && fixed[k] >= 0) {
      base += strides[k] * static_cast<std::size_t>(fixed[k]);
      continue;
    }
    const auto card = static_cast<std::size_t>(cards[k]);
    if (card == 1) continue;
    if (m > 0 && strides[k] == ms[m - 1] * mc[m - 1]) {
      mc[m - 1] *= card;
      continue;
    }
    mc[m] = card;
    ms[m] = strides[k];
    ++m;
  }
  if (m == 0) {
    run(std::size_t{0}, base, std::size_t{1}, std::size_t{0});
    return;
  }
  std::size_t count[64];
  std::fill(count, count + m, 0);
  const std::size_t inner = mc[0];
  const std::size_t s = ms[0];
  std::size_t i = 0;
  std::size_t j = base;
  for (;;) {
    run(i, j, inner, s);
    i += inner;
    int k = 1;
    for (; k < m; ++k) {
      if (++count[k] < mc[k]) {
        j += ms[k];
        break;
      }
      j -= ms[k] * (mc[k] - 1);
      count[k] = 0;
    }
    if (k == m) return;
  }
}

// Walk cell by cell: f(i, j).
template <class F>
inline void WalkCells(int n, const int* cards, const std::size_t* strides,
                      std::size_t base, const int* fixed, F&& f) {
  Walk(n, cards, strides, base, fixed,
       [&](std::size_t i, std::size_t j, std::size_t m, std::size_t s) {
         Cells(m, s, j, [&](std::size_t x, std::size_t jx) { f(i + x, jx); });
       });
}

// The message across a separator that hard findings fix, scaled.
constexpr double kOne = 1;
// A belief whose largest cell falls below this is scaled back towards 1.
constexpr double kSmall = 0x1p-64;

// Cells the doubles may lose. A product is exact but for rounding unless
// it falls below the normal doubles, 2^-1022, where it may turn into a
// false zero or keep fewer bits: an error below 2^-1022. Each table keeps
// two figures, powers of two against its largest cell: `loss` bounds the
// error of every cell (kExact: rounding alone), `low` lies at or below
// every positive cell, so that a product whose cells all stay above
// 2^-1022 is known to lose nothing.
//  - A product with a factor (largest cell M, figure l_f) takes a belief of
//    largest cell T and figure l to one of largest cell T': the errors are
//    multiplied by at most M, so the figure becomes max(l, l_f) + log2(T M
//    / T'), and at least -1022 - log2 T' where `low` allows a cell to pass
//    below 2^-1022. Rescaling moves every cell alike and keeps the figures.
//  - A product that leaves every cell 0 is exact only if nothing before
//    was lost and `low` rules out a flush to 0; otherwise it may be false.
//  - Summing onto a separator adds at most log2 of the cells summed.
//  - A message down to a child is the parent's marginal divided by the
//    child's own message, which can magnify the parent's errors where the
//    child's message is small; but there the child's cells, whose sums that
//    message holds, are as small, and beliefs of one query share one total,
//    so the child's belief takes the parent's figure plus log2 of its
//    cells. The tree's own messages are exact (see Compile).
// The answers are sums and ratios of a belief's cells: off by at most
// cells x 2^loss against the largest. A query whose worst figure passes
// kLossBound is redone by the exact path.
constexpr int kExact = -(1 << 20);
constexpr int kLostAll = 1 << 20;
constexpr int kLossBound = -100;
constexpr int kMinExponent = -1022;
constexpr int kLargestExponent = 960;
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kLargeTop = 0x1p960;  // 2^kLargestExponent

// Exponent of the least positive of n cells; 0 for none.
int LowestExponent(const double* m, std::size_t n) {
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i)
    if (m[i] > 0) least = std::min(least, m[i]);
  return std::isinf(least) ? 0 : Exponent(least);
}

// The same once the cells are scaled to a largest of 1, at most.
int LowestScaled(const double* m, std::size_t n) {
  double largest = 0;
  for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, m[i]);
  return largest > 0 ? LowestExponent(m, n) - Exponent(largest) - 1 : 0;
}

}  // namespace

// One query's state. Message buffers are per directed edge; the belief
// buffer holds one clique at a time.
struct Workspace::State {
  const Impl* t = nullptr;
  std::vector<double> messages;
  std::vector<const double*> msg;  // per directed edge, this query's
  std::vector<double> belief;
  std::vector<int> order;   // cliques, parents first
  std::vector<int> parent;  // directed edge to the parent, -1 at the root
  int root = -1;
  // Per clique: how many cliques of its subtree hold an observed variable.
  std::vector<int> evidenceBelow;
  std::vector<char> needed;  // on a path from the root to a target
  std::vector<char> targetHere;
  // Per clique being worked: its free dimensions.
  std::vector<int> freePos;
  std::vector<int> freeCards;
  std::vector<std::size_t> psiStrides;
  std::vector<std::size_t> strides;
  std::vector<std::size_t> sepStrides;
  // Per free dimension, a state it is held at (-1: walked); null when
  // none is held. Decoding holds what the parent clique fixed.
  const int* fix = nullptr;
  std::vector<int> held;
  std::size_t base = 0;
  std::size_t cells = 0;
  double beliefLog = 0;
  double logSum = 0;
  const int* ev = nullptr;  // evidence states, -1 unobserved; null: none
  bool wantLog = true;      // P(evidence) is asked for
  const Evidence* findings = nullptr;  // for the likelihoods; null: none
  detail::Eliminator pruned;
  // The belief's figures (see kExact) and the exponent of its largest
  // cell; the worst figure of this query's beliefs; per directed edge, the
  // figures of this query's message.
  int loss = kExact;
  int low = 0;
  int largestExp = 0;
  int worst = kExact;
  bool track = true;  // false: no product of this query can underflow
  std::vector<int> msgLoss;
  std::vector<int> msgLow;

  static bool CacheMessages(Impl& t);
  static void CacheMaxMessages(const Impl& t);
  static void CachePriors(const Impl& t);
  void TreeQuery(const Evidence& evidence, const std::vector<int>& targets,
                 QueryResult& result, bool probabilityOfEvidence);
  void MarkEvidence(const Evidence& evidence);
  bool Collect();
  void MarkNeeded(const std::vector<int>& targets);
  void ClearNeeded();
  void Need(int c);
  bool CollectMax();
  template <class AtTarget>
  bool Distribute(bool any, double* logEvidence, AtTarget&& atTarget);

  // The sets of the last Joints call: per set its clique, its cell count
  // and the stride in its table of each of the clique's positions (0 for
  // the clique's other variables); per clique the sets it answers.
  std::vector<std::vector<int>> sets;
  std::vector<int> setClique;
  std::vector<std::size_t> setCells;
  std::vector<std::vector<std::size_t>> setStrides;
  std::vector<std::vector<int>> setsAt;
  std::vector<char> setFixed;  // this call's: hard findings fix the set
  void PlaceSets(const std::vector<std::vector<int>>& wanted);

  explicit State(const Impl& impl)
      : t(&impl), pruned(impl.eliminationBound, impl.eliminationCells) {
    msg.assign(impl.edges.size(), nullptr);
    msgLoss.assign(impl.edges.size(), kExact);
    msgLow.assign(impl.edges.size(), 0);
    belief.resize(impl.largestCells);
    parent.assign(impl.cliques.size(), -1);
    evidenceBelow.assign(impl.cliques.size(), 0);
    needed.assign(impl.cliques.size(), 0);
    targetHere.assign(impl.cliques.size(), 0);
  }

  int Observed(int v) const { return ev ? ev[v] : -1; }

  // This query's fast pass may have lost cells that matter: it is to be
  // redone by the exact path.
  bool Lost() const { return worst > kLossBound; }

  // Whether the figures are needed for `evidence`. Before each product the
  // belief's largest cell is at least 2^-64 (KeepInRange), and every
  // positive cell of a table, each clique's or message's, lies no further
  // below its largest than the clique tables' least cells multiplied
  // together, times the likelihoods' spans: a positive cell is a sum of
  // products of one cell of each. So nothing underflows while that product
  // times 2^-64 times the smallest largest weight below 1 stays within the
  // doubles, and nothing overflows while the product of the largest
  // weights above 1 does.
  void Track(const Evidence& evidence) {
    worst = kExact;
    int least = t->lowest;
    int smallest = 0;
    int most = 0;
    for (int v : evidence.Weighted()) {
      const std::vector<double>& w = evidence.Weights(v);
      const int top = Exponent(*std::max_element(w.begin(), w.end()));
      least -= top + 1 - LowestExponent(w.data(), w.size());
      smallest = std::min(smallest, top);
      most += std::max(top + 1, 0);
    }
    track =
        least + smallest < kMinExponent + 64 || most > kLargestExponent - 64;
  }

  // Where the message of directed edge e is computed; allocated on first
  // use, since a query that can take every message from the tree needs
  // none.
  double* Buffer(const Impl::Edge& e) {
    if (messages.empty()) messages.resize(t->cache.size());
    return messages.data() + e.offset;
  }

  void Root(int r) {
    if (r == root) return;
    root = r;
    order.clear();
    order.push_back(r);
    parent[r] = -1;
    for (std::size_t q = 0; q < order.size(); ++q) {
      const int c = order[q];
      for (int d : t->cliques[c].in) {
        const int from = t->edges[d].from;
        if (parent[c] >= 0 && t->edges[parent[c]].to == from) continue;
        parent[from] = d;
        order.push_back(from);
      }
    }
  }

  // Free dimensions of clique c under the evidence.
  void Prepare(int c) {
    const Impl::Clique& q = t->cliques[c];
    freePos.clear();
    freeCards.clear();
    psiStrides.clear();
    base = q.offset;
    cells = 1;
    fix = nullptr;
    for (std::size_t p = 0; p < q.vars.size(); ++p) {
      const int s = Observed(q.vars[p]);
      if (s >= 0) {
        base += q.strides[p] * static_cast<std::size_t>(s);
      } else {
        freePos.push_back(static_cast<int>(p));
        freeCards.push_back(q.cards[p]);
        psiStrides.push_back(q.strides[p]);
        cells *= static_cast<std::size_t>(q.cards[p]);
      }
    }
    strides.resize(q.vars.size() + 1);
  }

  // Strides, per free dimension of the prepared clique, into the message
  // of directed edge d; `pos` maps clique positions to separator
  // positions. Returns the message's cell count.
  std::size_t MessageStrides(const Impl::Edge& e, const std::vector<int>& pos) {
    sepStrides.resize(e.vars.size());
    std::size_t stride = 1;
    for (std::size_t q = e.vars.size(); q-- > 0;) {
      if (Observed(e.vars[q]) >= 0) continue;
      sepStrides[q] = stride;
      stride *= static_cast<std::size_t>(t->cards[e.vars[q]]);
    }
    for (std::size_t k = 0; k < freePos.size(); ++k) {
      const int sp = pos[freePos[k]];
      strides[k] = sp >= 0 ? sepStrides[sp] : 0;
    }
    return stride;
  }

  int Free() const { return static_cast<int>(freePos.size()); }

  // Hard findings fix every variable of the separator: its message is one
  // number.
  bool Fixed(const Impl::Edge& e) const {
    for (int v : e.vars)
      if (Observed(v) < 0) return false;
    return true;
  }

  // belief = potential of c under the evidence times its incoming
  // messages, the parent's only when asked; beliefLog is the log of the
  // scale taken out of it. Each factor is scaled back towards 1 when it
  // leaves the belief small, so that tiny numbers meeting in one clique do
  // not underflow to a false zero.
  void Belief(int c, bool withParentMessage) {
    Prepare(c);
    Multiply(c, withParentMessage);
  }

  // The message from clique c towards its parent across directed edge d,
  // the sum (or with `max` the maximum) of its belief without the parent's
  // message, into out; returns its cell count.
  std::size_t UpMessage(int c, int d, double* out, bool max) {
    Prepare(c);
    Multiply(c, false);
    return max ? MaxMarginal(d, out) : Marginal(d, out);
  }

  // Belief's products for the prepared (and perhaps held) clique c.
  void Multiply(int c, bool withParentMessage) {
    beliefLog = 0;
    CopyPotential(t->cliques[c]);
    if (findings)
      for (int v : findings->Weighted())
        if (t->home[v] == c) Weigh(t->homePos[v], findings->Weights(v));
    int fromAbove = kExact;
    for (int d : t->cliques[c].in) {
      const bool fromParent = parent[c] >= 0 && (d ^ 1) == parent[c];
      if (fromParent && !withParentMessage) continue;
      const Impl::Edge& e = t->edges[d];
      MessageStrides(e, e.toPos);
      if (!track) {
        MultiplyBy(msg[d]);
        continue;
      }
      int mLoss = msgLoss[d];
      int mLow = msgLow[d];
      if (msg[d] == t->cache.data() + e.offset) {
        mLoss = e.cacheLoss;
        mLow = e.cacheLow;
      } else if (fromParent) {
        fromAbove = mLoss;
        mLoss = mLow < kMinExponent ? kMinExponent : kExact;
      }
      MultiplyBy(msg[d], 0, mLoss, mLow);
    }
    if (!track) return;
    if (fromAbove != kExact)
      loss =
          std::max(loss, fromAbove + Exponent(static_cast<double>(cells)) + 1);
    worst = std::max(worst, loss);
  }

  // The prepared clique's potential under the evidence into the belief.
  void CopyPotential(const Impl::Clique& q) {
    double* phi = belief.data();
    const double* psi = t->potentials.data();
    if (q.exponents < 0) {
      double top = 0;
      Walk(Free(), freeCards.data(), psiStrides.data(), base, fix,
           [&](std::size_t i, std::size_t j, std::size_t m, std::size_t s) {
             double* p = phi + i;
             double tp = 0;
             Cells(m, s, j, [&](std::size_t x, std::size_t jx) {
               p[x] = psi[jx];
               tp = std::max(tp, p[x]);
             });
             top = std::max(top, tp);
           });
      if (track) {
        loss = kExact;
        low = q.low;
        largestExp = top > 0 ? Exponent(top) : 0;
      }
      KeepInRange(top);
      return;
    }
    // Mantissas and powers of two: the largest power present becomes 1.
    const int* ex = t->exponents.data() + (q.exponents - q.offset);
    int topExp = std::numeric_limits<int>::min();
    WalkCells(Free(), freeCards.data(), psiStrides.data(), base, fix,
              [&](std::size_t, std::size_t j) {
                if (psi[j] != 0) topExp = std::max(topExp, ex[j]);
              });
    if (topExp == std::numeric_limits<int>::min()) topExp = 0;
    WalkCells(Free(), freeCards.data(), psiStrides.data(), base, fix,
              [&](std::size_t i, std::size_t j) {
                phi[i] = std::ldexp(psi[j], ex[j] - topExp);
              });
    beliefLog += topExp * kLn2;
    // Cells below the doubles against the largest, a mantissa in [0.5, 1),
    // are flushed.
    loss = kMinExponent;
    low = kMinExponent - 53;
    largestExp = -1;
  }

  // Multiplies the weights of a likelihood along position p of the
  // prepared clique (a free one: a variable has one finding).
  void Weigh(int p, const std::vector<double>& weights) {
    int k = 0;
    while (freePos[k] != p) ++k;
    for (int x = 0; x < Free(); ++x) strides[x] = x == k ? 1 : 0;
    if (!track) return MultiplyBy(weights.data());
    double largest = 0;
    for (double w : weights) largest = std::max(largest, w);
    MultiplyBy(weights.data(), Exponent(largest), kExact,
               LowestExponent(weights.data(), weights.size()));
  }

  // Multiplies the belief by the table `m`, read through `strides`.
  void MultiplyBy(const double* m) { KeepInRange(Product(m)); }

  // The same keeping the figures, where m's largest cell has exponent mTop
  // and its figures are mLoss and mLow.
  void MultiplyBy(const double* m, int mTop, int mLoss, int mLow);

  // belief *= m; returns the largest cell.
  double Product(const double* m) {
    double* phi = belief.data();
    double top = 0;
    Walk(Free(), freeCards.data(), strides.data(), 0, fix,
         [&](std::size_t i, std::size_t j, std::size_t n, std::size_t s) {
           double* p = phi + i;
           double tp = 0;
           Cells(n, s, j, [&](std::size_t x, std::size_t jx) {
             p[x] *= m[jx];
             tp = std::max(tp, p[x]);
           });
           top = std::max(top, tp);
         });
    return top;
  }

  // The figures of the belief after a product of largest cell `top`:
  // cheap while nothing can have been lost.
  void Account(double top, int mTop, int mLoss, int mLow) {
    const int least = low + mLow - 1;
    if (loss == kExact && mLoss == kExact && least >= kMinExponent && top > 0 &&
        top <= kLargeTop) {
      low = least;
      largestExp = Exponent(top);
      return;
    }
    AccountLoss(top, mTop, mLoss, std::max(least, kExact));
  }

  // The rest of Account, out of the loops' way.
  void AccountLoss(double top, int mTop, int mLoss, int least);

  // Scales the belief by a power of two when its largest cell `top` has
  // fallen far below 1 (exact, and cheap to skip when it has not).
  void KeepInRange(double top) {
    if (top >= kSmall || top == 0) return;
    int e = 0;
    std::frexp(top, &e);
    ScaleByPowerOfTwo(belief.data(), cells, -e);
    beliefLog += e * kLn2;
    low -= e;
    largestExp -= e;
  }

  // The figures of the n cells `out` of the message across directed edge
  // d, summed or maximised out of the belief, once scaled to a largest
  // cell of 1.
  void Sent(int d, const double* out, std::size_t n) {
    if (!track) return;
    const int spread = Exponent(static_cast<double>(cells)) + 1;
    msgLoss[d] =
        loss == kExact ? kExact : std::min(loss + Gathered(out, n), kLostAll);
    msgLow[d] = std::max(low - largestExp - spread - 1, kExact);
    if (msgLow[d] < kMinExponent) msgLow[d] = LowestScaled(out, n);
    if (msgLow[d] < kMinExponent)
      msgLoss[d] = std::max(msgLoss[d], kMinExponent);
  }

  // How far (a power of two) the belief's errors grow in the n cells `out`
  // against their largest: each sums cells / n cells of the belief, so by
  // that count times the belief's largest over the message's, which is no
  // smaller. Far less than the count alone where many cells are summed, so
  // that long chains of cliques keep their figures.
  int Gathered(const double* out, std::size_t n) const {
    double top = 0;
    for (std::size_t i = 0; i < n; ++i) top = std::max(top, out[i]);
    if (!(top > 0) || !(top <= kLargest))
      return Exponent(static_cast<double>(cells)) + 1;
    const int summed =
        Exponent(static_cast<double>(cells) / static_cast<double>(n)) + 1;
    return std::max(summed + largestExp + 1 - Exponent(top), 0);
  }

  // The same for the n cells of a message down to a child, before they are
  // scaled: its loss applies to the child's belief as a whole (see kExact).
  void SentDown(int d, const double* out, std::size_t n) {
    if (!track) return;
    const int spread = Exponent(static_cast<double>(cells)) + 1;
    msgLoss[d] = loss == kExact ? kExact : std::min(loss + spread, kLostAll);
    msgLow[d] = LowestScaled(out, n);
    // Dividing by a small cell of the child's message can overflow.
    for (std::size_t i = 0; i < n; ++i)
      if (!(out[i] <= kLargest)) msgLoss[d] = kLostAll;
  }

  // Sums the belief onto the separator of directed edge d (leaving the
  // prepared clique), into out; returns the message's cell count.
  std::size_t Marginal(int d, double* out) {
    const Impl::Edge& e = t->edges[d];
    const std::size_t n = MessageStrides(e, e.fromPos);
    std::fill(out, out + n, 0.0);
    const double* phi = belief.data();
    Walk(Free(), freeCards.data(), strides.data(), 0, fix,
         [&](std::size_t i, std::size_t j, std::size_t m, std::size_t s) {
           const double* p = phi + i;
           if (s == 0) {
             double sum = 0;
             for (std::size_t x = 0; x < m; ++x) sum += p[x];
             out[j] += sum;
             return;
           }
           Cells(m, s, j,
                 [&](std::size_t x, std::size_t jx) { out[jx] += p[x]; });
         });
    return n;
  }

  // As Marginal, keeping the largest term in place of the sum: a message
  // of max-product.
  std::size_t MaxMarginal(int d, double* out) {
    const Impl::Edge& e = t->edges[d];
    const std::size_t n = MessageStrides(e, e.fromPos);
    std::fill(out, out + n, 0.0);
    const double* phi = belief.data();
    Walk(Free(), freeCards.data(), strides.data(), 0, fix,
         [&](std::size_t i, std::size_t j, std::size_t m, std::size_t s) {
           const double* p = phi + i;
           if (s == 0) {
             double top = out[j];
             for (std::size_t x = 0; x < m; ++x) top = std::max(top, p[x]);
             out[j] = top;
             return;
           }
           Cells(m, s, j, [&](std::size_t x, std::size_t jx) {
             out[jx] = std::max(out[jx], p[x]);
           });
         });
    return n;
  }

  // Holds each free dimension of the prepared clique that `assigned` (a
  // state per variable, -1 where free) gives a state, so that the belief
  // covers only the cells that agree with it.
  void Hold(int c, const std::vector<int>& assigned) {
    const Impl::Clique& q = t->cliques[c];
    held.resize(freePos.size());
    cells = 1;
    bool any = false;
    for (std::size_t k = 0; k < freePos.size(); ++k) {
      held[k] = assigned[q.vars[freePos[k]]];
      if (held[k] < 0)
        cells *= static_cast<std::size_t>(freeCards[k]);
      else
        any = true;
    }
    fix = any ? held.data() : nullptr;
  }

  // The largest cell of the held belief, the first in table order on ties;
  // its states go into `assigned`.
  double Decode(int c, std::vector<int>& assigned) {
    const Impl::Clique& q = t->cliques[c];
    std::size_t best = 0;
    for (std::size_t i = 1; i < cells; ++i)
      if (belief[i] > belief[best]) best = i;
    const double top = belief[best];
    for (int k = Free(); k-- > 0;) {
      if (held[k] >= 0) continue;
      const auto card = static_cast<std::size_t>(freeCards[k]);
      assigned[q.vars[freePos[k]]] = static_cast<int>(best % card);
      best /= card;
    }
    return top;
  }

  // Decoding of clique c in a subtree without findings: its best cell given
  // the states its parent fixed on their separator, as the tree keeps it.
  void DecodeCached(int c, std::vector<int>& assigned) const {
    const Impl::Edge& e = t->edges[parent[c]];
    std::size_t j = 0;
    for (int v : e.vars)
      j = j * static_cast<std::size_t>(t->cards[v]) +
          static_cast<std::size_t>(assigned[v]);
    std::size_t i = t->maxArg[static_cast<std::size_t>(e.maxOffset) + j];
    const Impl::Clique& q = t->cliques[c];
    for (std::size_t p = q.vars.size(); p-- > 0;) {
      const auto card = static_cast<std::size_t>(q.cards[p]);
      assigned[q.vars[p]] = static_cast<int>(i % card);
      i /= card;
    }
  }

  // Scales a message to a largest entry of 1; the log of the scale, or
  // -infinity for a message of zeros. An uninformative message then
  // becomes exact ones. A subnormal largest entry, whose reciprocal would
  // overflow, is scaled by a power of two instead.
  static double Normalise(double* m, std::size_t n, bool wantLog = true) {
    double top = 0;
    for (std::size_t i = 0; i < n; ++i) top = std::max(top, m[i]);
    if (top == 0) return -std::numeric_limits<double>::infinity();
    if (top < std::numeric_limits<double>::min()) {
      int e = 0;
      std::frexp(top, &e);
      ScaleByPowerOfTwo(m, n, -e);
      return e * kLn2;
    }
    const double inv = 1 / top;
    for (std::size_t i = 0; i < n; ++i) m[i] *= inv;
    return wantLog ? std::log(top) : 0;
  }

  // The message (division form) from the prepared clique, whose belief holds
  // every incoming message, to the child across directed edge d: the belief's
  // marginal divided by the child's own message (0 / 0 = 0).
  std::size_t Down(int d, double* out) {
    const std::size_t n = Marginal(d, out);
    const double* up = msg[d ^ 1];
    for (std::size_t i = 0; i < n; ++i) out[i] = up[i] > 0 ? out[i] / up[i] : 0;
    return n;
  }

  // The marginal of the belief over position p of the prepared clique.
  void VariableMarginal(int c, int p, std::vector<double>& out) {
    const int card = t->cliques[c].cards[p];
    out.assign(card, 0.0);
    int k = 0;
    while (freePos[k] != p) ++k;
    for (int x = 0; x < Free(); ++x) strides[x] = x == k ? 1 : 0;
    const double* phi = belief.data();
    double* o = out.data();
    WalkCells(Free(), freeCards.data(), strides.data(), 0, fix,
              [&](std::size_t i, std::size_t j) { o[j] += phi[i]; });
    double sum = 0;
    for (double x : out) sum += x;
    for (double& x : out) x /= sum;
  }

  // The marginal of the prepared belief (set k's clique) over set k, observed
  // variables at their state; `scale` is 1 over the belief's sum.
  void SetMarginal(std::size_t k, double scale, std::vector<double>& out) {
    const std::vector<std::size_t>& in = setStrides[k];
    out.assign(setCells[k], 0.0);
    for (int x = 0; x < Free(); ++x) strides[x] = in[freePos[x]];
    const double* phi = belief.data();
    double* o = out.data();
    Walk(Free(), freeCards.data(), strides.data(), ObservedCell(k), fix,
         [&](std::size_t i, std::size_t j, std::size_t m, std::size_t s) {
           const double* p = phi + i;
           if (s == 0) {
             double sum = 0;
             for (std::size_t x = 0; x < m; ++x) sum += p[x] * scale;
             o[j] += sum;
             return;
           }
           Cells(m, s, j,
                 [&](std::size_t x, std::size_t jx) { o[jx] += p[x] * scale; });
         });
  }

  // The table of set k when a hard finding fixes each of its variables.
  void ObservedSet(std::size_t k, std::vector<double>& out) {
    out.assign(setCells[k], 0.0);
    out[ObservedCell(k)] = 1;
  }

  // Where the observed variables of set k put its cells.
  std::size_t ObservedCell(std::size_t k) const {
    const Impl::Clique& q = t->cliques[setClique[k]];
    std::size_t at = 0;
    for (std::size_t p = 0; p < q.vars.size(); ++p) {
      const int s = Observed(q.vars[p]);
      if (s >= 0) at += setStrides[k][p] * static_cast<std::size_t>(s);
    }
    return at;
  }
};

void Workspace::State::MultiplyBy(const double* m, int mTop, int mLoss,
                                  int mLow) {
  // A bound on the least cell that has fallen far is made exact first.
  if (low + mLow <= kMinExponent) low = LowestExponent(belief.data(), cells);
  const double top = Product(m);
  Account(top, mTop, mLoss, mLow);
  KeepInRange(top);
}

void Workspace::State::AccountLoss(double top, int mTop, int mLoss, int least) {
  if (top == 0) {
    if (loss != kExact || mLoss != kExact || least < kMinExponent - 52)
      loss = kLostAll;
    low = 0;  // no positive cell left
    return;
  }
  // Far above 1 (large weights), sums of cells could overflow.
  const int exp = top <= kLargest ? Exponent(top) : kLostAll;
  if (exp > kLargestExponent) {
    loss = kLostAll;
    return;
  }
  int l = std::max(loss, mLoss);
  if (l != kExact) l = std::min(l + largestExp + mTop + 2 - exp, kLostAll);
  if (least < kMinExponent) l = std::max(l, kMinExponent - exp);
  loss = l;
  low = least;
  largestExp = exp;
}

Evidence::Evidence(std::size_t variables)
    : states_(variables, -1), weights_(variables) {}

Evidence::Evidence(const JunctionTree& tree) : Evidence(tree.VariableCount()) {
  tree_ = &tree;
}

Evidence::Evidence(const Network& network)
    : Evidence(network.variables.size()) {
  network_ = &network;
}

std::size_t Evidence::KnownStates(int v) const {
  return tree_ ? tree_->StateCount(v) : network_->StateCount(v);
}

int Evidence::KnownState(int v, const std::string& state) const {
  return tree_ ? tree_->FindState(v, state) : network_->FindState(v, state);
}

std::string Evidence::Named(int v) const {
  if (Knows() && v >= 0 && static_cast<std::size_t>(v) < states_.size())
    return "variable '" +
           (tree_ ? tree_->VariableName(v) : network_->variables[v].name) + "'";
  return "variable " + std::to_string(v);
}

void Evidence::CheckNew(int v) const {
  if (v < 0 || static_cast<std::size_t>(v) >= states_.size())
    throw std::invalid_argument("variable " + std::to_string(v) +
                                " is out of range: there are " +
                                std::to_string(states_.size()));
  if (HasFinding(v))
    throw std::invalid_argument(Named(v) + " has a finding already");
}

int Evidence::VariableNamed(const std::string& name) const {
  if (!Knows())
    throw std::invalid_argument(
        "findings by name need evidence built from "
        "a tree or network: no names for '" +
        name + "'");
  const int v =
      tree_ ? tree_->FindVariable(name) : network_->FindVariable(name);
  if (v < 0) throw std::invalid_argument("no variable '" + name + "'");
  return v;
}

void Evidence::Observe(int v, int state) {
  // The checks a record's every value passes, without a call out for them.
  if (v < 0 || static_cast<std::size_t>(v) >= states_.size() ||
      states_[v] >= 0 || !weights_[v].empty())
    CheckNew(v);
  if (state < 0 ||
      (Knows() && static_cast<std::size_t>(state) >= KnownStates(v)))
    throw std::invalid_argument("state " + std::to_string(state) + " of " +
                                Named(v) + " is out of range");
  observed_.push_back(v);
  states_[v] = state;
}

void Evidence::Observe(const std::string& variable, const std::string& state) {
  const int v = VariableNamed(variable);
  const int s = KnownState(v, state);
  if (s < 0)
    throw std::invalid_argument("no state '" + state + "' of variable '" +
                                variable + "'");
  Observe(v, s);
}

void Evidence::Likelihood(int v, std::vector<double> weights) {
  CheckNew(v);
  if (Knows() && weights.size() != KnownStates(v))
    throw std::invalid_argument(std::to_string(weights.size()) +
                                " weights for " + Named(v) + ", which has " +
                                std::to_string(KnownStates(v)) + " states");
  bool positive = false;
  for (double w : weights) {
    if (!(w >= 0) || !std::isfinite(w))
      throw std::invalid_argument("a weight of " + Named(v) +
                                  " is negative or not finite");
    positive |= w > 0;
  }
  if (!positive)
    throw std::invalid_argument("the weights of " + Named(v) + " are all 0");
  weighted_.push_back(v);
  weights_[v] = std::move(weights);
}

void Evidence::Likelihood(const std::string& variable,
                          const std::map<std::string, double>& weights) {
  const int v = VariableNamed(variable);
  std::vector<double> w(KnownStates(v), 0.0);
  for (const auto& [state, weight] : weights) {
    const int s = KnownState(v, state);
    if (s < 0)
      throw std::invalid_argument("no state '" + state + "' of variable '" +
                                  variable + "'");
    w[s] = weight;
  }
  Likelihood(v, std::move(w));
}

void Evidence::Not(int v, int state) {
  if (v < 0 || static_cast<std::size_t>(v) >= states_.size()) CheckNew(v);
  const std::size_t k =
      Knows() ? KnownStates(v) : static_cast<std::size_t>(state) + 1;
  if (state < 0 || static_cast<std::size_t>(state) >= k)
    throw std::invalid_argument("state " + std::to_string(state) + " of " +
                                Named(v) + " is out of range");
  if (!Knows())
    throw std::invalid_argument(
        "a negative finding needs evidence built "
        "from a tree or network, which knows the state count");
  std::vector<double> w(k, 1.0);
  w[state] = 0;
  Likelihood(v, std::move(w));
}

void Evidence::OneOf(int v, const std::vector<int>& states) {
  if (v < 0 || static_cast<std::size_t>(v) >= states_.size()) CheckNew(v);
  if (!Knows())
    throw std::invalid_argument(
        "a set of states needs evidence built "
        "from a tree or network, which knows the state count");
  std::vector<double> w(KnownStates(v), 0.0);
  for (int s : states) {
    if (s < 0 || static_cast<std::size_t>(s) >= w.size())
      throw std::invalid_argument("state " + std::to_string(s) + " of " +
                                  Named(v) + " is out of range");
    w[s] = 1;
  }
  Likelihood(v, std::move(w));
}

bool Evidence::HasFinding(int v) const {
  return states_[v] >= 0 || !weights_[v].empty();
}

const std::vector<double>& Evidence::Weights(int v) const {
  return weights_[v];
}

void Evidence::Forget(int v) {
  if (v < 0 || static_cast<std::size_t>(v) >= states_.size()) return;
  if (states_[v] >= 0) {
    states_[v] = -1;
    observed_.erase(std::find(observed_.begin(), observed_.end(), v));
  } else if (!weights_[v].empty()) {
    weights_[v].clear();
    weighted_.erase(std::find(weighted_.begin(), weighted_.end(), v));
  }
}

void Evidence::Clear() {
  for (int v : observed_) states_[v] = -1;
  for (int v : weighted_) weights_[v].clear();
  observed_.clear();
  weighted_.clear();
}

const std::vector<double>& QueryResult::Posterior(int v) const {
  for (std::size_t k = 0; k < targets.size() && k < posteriors.size(); ++k)
    if (targets[k] == v) return posteriors[k];
  throw std::invalid_argument(
      (names && v >= 0 && static_cast<std::size_t>(v) < names->size()
           ? "variable '" + (*names)[v] + "'"
           : "variable " + std::to_string(v)) +
      " is not a target" + (impossible ? ": the evidence is impossible" : ""));
}

const std::vector<double>& QueryResult::Posterior(
    const std::string& name) const {
  if (names)
    for (std::size_t k = 0; k < targets.size(); ++k)
      if ((*names)[targets[k]] == name) return Posterior(targets[k]);
  throw std::invalid_argument(
      "variable '" + name + "' is not a target" +
      (impossible ? ": the evidence is impossible" : ""));
}

JunctionTree::JunctionTree(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)) {}
JunctionTree::~JunctionTree() = default;

std::size_t JunctionTree::VariableCount() const { return impl_->cards.size(); }
std::size_t JunctionTree::StateCount(int v) const { return impl_->cards[v]; }

int JunctionTree::FindVariable(const std::string& name) const {
  const auto it = impl_->byName.find(name);
  return it == impl_->byName.end() ? -1 : it->second;
}

int JunctionTree::FindState(int v, const std::string& state) const {
  const auto& states = impl_->stateNames[v];
  for (std::size_t s = 0; s < states.size(); ++s)
    if (states[s] == state) return static_cast<int>(s);
  return -1;
}

const std::string& JunctionTree::VariableName(int v) const {
  return (*impl_->names)[v];
}

const std::string& JunctionTree::StateName(int v, int state) const {
  return impl_->stateNames[v][state];
}

std::vector<int> JunctionTree::Indices(
    const std::vector<std::string>& names) const {
  std::vector<int> out;
  for (const std::string& name : names) {
    const int v = FindVariable(name);
    if (v < 0) throw std::invalid_argument("no variable '" + name + "'");
    out.push_back(v);
  }
  return out;
}

TreeStats JunctionTree::Stats() const {
  TreeStats s;
  s.cliques = impl_->cliques.size();
  for (const auto& c : impl_->cliques) s.totalCells += c.cells;
  s.largestCells = impl_->largestCells;
  s.largestClique = impl_->cliques[impl_->largest].vars;
  s.bytes = (impl_->potentials.size() + impl_->cache.size() +
             impl_->maxCache.size()) *
                sizeof(double) +
            impl_->maxArg.size() * sizeof(std::size_t) +
            impl_->exponents.size() * sizeof(int) +
            static_cast<std::size_t>(impl_->families.Bytes());
  s.workspaceBytes =
      (impl_->largestCells + impl_->cache.size()) * sizeof(double) +
      static_cast<std::size_t>(detail::EliminatorBytes(
          impl_->cards.size(), impl_->eliminationCells));
  return s;
}

std::vector<std::vector<int>> JunctionTree::Cliques() const {
  std::vector<std::vector<int>> out;
  for (const auto& c : impl_->cliques) out.push_back(c.vars);
  return out;
}

namespace {

std::string CliqueText(const Network& net, const std::vector<int>& vars) {
  std::string s;
  for (int v : vars) {
    if (!s.empty()) s += ", ";
    s += net.variables[v].name;
  }
  return s;
}

std::string Bytes(double b) {
  std::ostringstream o;
  o.precision(3);
  if (b >= 1024.0 * 1024 * 1024)
    o << b / (1024.0 * 1024 * 1024) << " GiB";
  else if (b >= 1024.0 * 1024)
    o << b / (1024.0 * 1024) << " MiB";
  else if (b >= 1024)
    o << b / 1024 << " KiB";
  else
    o << b << " bytes";
  return o.str();
}

// Exact while a double holds the integer exactly, else three digits.
std::string CellText(double cells) {
  if (cells < 9e15)
    return std::to_string(static_cast<unsigned long long>(cells));
  std::ostringstream o;
  o.precision(3);
  o << cells;
  return o.str();
}

}  // namespace

namespace {

// Validate's problems, or no variables at all, refuse the network.
void CheckSound(const Network& net) {
  std::vector<Problem> problems = Validate(net);
  if (net.variables.empty() && problems.empty()) {
    Problem p;
    p.type = Problem::Type::kNoVariables;
    problems.push_back(p);
  }
  if (!problems.empty()) {
    std::string first = ProblemText(net, problems.front());
    throw UnsoundNetworkError(first, std::move(problems));
  }
}

// The elimination holds two bit matrices of the moral graph.
void CheckGraphFits(std::size_t n, std::size_t maxMemory) {
  const double graphBytes =
      2.0 * static_cast<double>(n) * static_cast<double>(n) / 8;
  if (graphBytes <= static_cast<double>(maxMemory)) return;
  std::ostringstream o;
  o << "the " << n << " variables' graph would take " << Bytes(graphBytes)
    << " to triangulate, above the " << Bytes(static_cast<double>(maxMemory))
    << " allowed";
  throw TreeTooLargeError(o.str(), {}, 0, graphBytes, maxMemory);
}

// What a pruned query may spend before the tree, of `treeCells` cells, is
// the cheaper way.
double EliminationBound(double treeCells) {
  return std::max(4096.0, treeCells / 4);
}

// What a workspace's pruned method may hold for a tree of `treeCells`.
std::size_t EliminationCells(const Network& net, double treeCells) {
  return detail::EliminatorCells(EliminationBound(treeCells), treeCells,
                                 detail::FamilyTableCells(net));
}

// Sizes first, in doubles, so that a tree too large is refused before
// anything is allocated for it. Returns the separators' variables and the
// largest clique.
int CheckTreeFits(const Network& net, const detail::CliqueTree& ct,
                  const std::vector<int>& cards, std::size_t maxMemory,
                  std::vector<std::vector<int>>* sepVars) {
  // The pruned method's copy of the network's tables is held beside them.
  const double familyBytes = detail::FamilyTablesBytes(net);
  double total = 0;
  double largest = 0;
  int largestIndex = 0;
  for (std::size_t c = 0; c < ct.cliques.size(); ++c) {
    double cells = 1;
    for (int v : ct.cliques[c]) cells *= cards[v];
    total += cells;
    if (cells > largest) {
      largest = cells;
      largestIndex = static_cast<int>(c);
    }
  }
  double separators = 0;
  for (const auto& [a, b] : ct.edges) {
    std::vector<int> s;
    std::set_intersection(ct.cliques[a].begin(), ct.cliques[a].end(),
                          ct.cliques[b].begin(), ct.cliques[b].end(),
                          std::back_inserter(s));
    double cells = 1;
    for (int v : s) cells *= cards[v];
    separators += cells;
    sepVars->push_back(std::move(s));
  }
  // The tables and the messages without evidence (both ways, and the
  // max-product ones towards one clique with their best cells); a workspace
  // adds a belief of the largest clique, messages both ways and the pruned
  // method's scratch.
  const double scratchBytes = detail::EliminatorBytes(
      net.variables.size(), EliminationCells(net, total));
  const double bytes =
      (total + 4 * separators + largest + 2 * separators) * sizeof(double) +
      familyBytes + scratchBytes;
  if (bytes > static_cast<double>(maxMemory)) {
    std::ostringstream o;
    o.precision(3);
    o << "the junction tree would take " << Bytes(bytes) << ", above the "
      << Bytes(static_cast<double>(maxMemory))
      << " allowed; its largest clique has " << CellText(largest)
      << " cells: " << CliqueText(net, ct.cliques[largestIndex]);
    throw TreeTooLargeError(o.str(), ct.cliques[largestIndex], largest, bytes,
                            maxMemory);
  }
  return largestIndex;
}

// Each clique's layout: last variable fastest, tables end to end.
void LayOutCliques(const detail::CliqueTree& ct, int largest, Impl& t) {
  std::size_t offset = 0;
  t.cliques.resize(ct.cliques.size());
  for (std::size_t c = 0; c < ct.cliques.size(); ++c) {
    Impl::Clique& q = t.cliques[c];
    q.vars = ct.cliques[c];
    q.cards.resize(q.vars.size());
    q.strides.resize(q.vars.size());
    std::size_t stride = 1;
    for (std::size_t p = q.vars.size(); p-- > 0;) {
      q.cards[p] = t.cards[q.vars[p]];
      q.strides[p] = stride;
      stride *= static_cast<std::size_t>(q.cards[p]);
    }
    q.cells = stride;
    q.offset = offset;
    offset += stride;
  }
  t.largest = largest;
  t.largestCells = t.cliques[largest].cells;
  t.potentials.assign(offset, 1.0);
}

// Both directions of every tree edge, with the positions of the
// separator's variables in the cliques at either end.
void LayOutEdges(const detail::CliqueTree& ct,
                 const std::vector<std::vector<int>>& sepVars, Impl& t) {
  std::size_t cacheCells = 0;
  for (std::size_t e = 0; e < ct.edges.size(); ++e) {
    for (int dir = 0; dir < 2; ++dir) {
      Impl::Edge d;
      d.from = dir == 0 ? ct.edges[e].first : ct.edges[e].second;
      d.to = dir == 0 ? ct.edges[e].second : ct.edges[e].first;
      d.vars = sepVars[e];
      d.cells = 1;
      for (int v : d.vars) d.cells *= static_cast<std::size_t>(t.cards[v]);
      auto positions = [&](int c) {
        const auto& vars = t.cliques[c].vars;
        std::vector<int> pos(vars.size(), -1);
        for (std::size_t p = 0; p < vars.size(); ++p) {
          auto it = std::lower_bound(d.vars.begin(), d.vars.end(), vars[p]);
          if (it != d.vars.end() && *it == vars[p])
            pos[p] = static_cast<int>(it - d.vars.begin());
        }
        return pos;
      };
      d.fromPos = positions(d.from);
      d.toPos = positions(d.to);
      d.offset = cacheCells;
      cacheCells += d.cells;
      t.cliques[d.to].in.push_back(static_cast<int>(t.edges.size()));
      t.edges.push_back(std::move(d));
    }
  }
  t.cache.assign(cacheCells, 0.0);
}

// Variables: the cliques holding each, the smallest as its home.
void PlaceVariables(Impl& t) {
  const std::size_t n = t.cards.size();
  t.home.assign(n, -1);
  t.homePos.assign(n, -1);
  t.holders.assign(n, {});
  for (std::size_t c = 0; c < t.cliques.size(); ++c) {
    const auto& q = t.cliques[c];
    for (std::size_t p = 0; p < q.vars.size(); ++p) {
      const int v = q.vars[p];
      t.holders[v].push_back(static_cast<int>(c));
      if (t.home[v] < 0 || q.cells < t.cliques[t.home[v]].cells) {
        t.home[v] = static_cast<int>(c);
        t.homePos[v] = static_cast<int>(p);
      }
    }
  }
}

// The smallest clique holding the family of v.
int FamilyClique(const Network& net, const Impl& t, int v) {
  std::vector<int> family = net.variables[v].parents;
  family.push_back(v);
  int best = -1;
  for (int c : t.holders[v]) {
    const auto& vars = t.cliques[c].vars;
    bool all = true;
    for (int f : family)
      all = all && std::binary_search(vars.begin(), vars.end(), f);
    if (all && (best < 0 || t.cliques[c].cells < t.cliques[best].cells))
      best = c;
  }
  return best;
}

// The table of v with every row divided by its sum, and the stride of each
// position of clique q in it (the variable's own state fastest, then the
// parents, first slowest; 0 for the clique's other variables).
std::vector<double> TableIn(const Network& net, const Impl& t, int v,
                            const Impl::Clique& q,
                            std::vector<std::size_t>* strides) {
  const Variable& var = net.variables[v];
  const std::size_t states = var.states.size();
  std::vector<double> table = var.table.probabilities;
  for (std::size_t r = 0; r < var.table.rows; ++r) {
    double sum = 0;
    for (std::size_t s = 0; s < states; ++s) sum += table[r * states + s];
    for (std::size_t s = 0; s < states; ++s) table[r * states + s] /= sum;
  }
  std::vector<std::size_t> own(t.cards.size(), 0);
  std::size_t stride = states;
  own[v] = 1;
  for (std::size_t k = var.parents.size(); k-- > 0;) {
    own[var.parents[k]] = stride;
    stride *= static_cast<std::size_t>(t.cards[var.parents[k]]);
  }
  strides->resize(q.vars.size());
  for (std::size_t p = 0; p < q.vars.size(); ++p)
    (*strides)[p] = own[q.vars[p]];
  return table;
}

// Each table into the smallest clique holding its family. A clique where a
// product of positive entries fell below the normal doubles is multiplied
// again keeping each cell's power of two apart, so that no cell is lost.
void FillPotentials(const Network& net, Impl& t) {
  const int n = static_cast<int>(t.cards.size());
  std::vector<std::size_t> strides;
  std::vector<int> placed(t.cards.size());
  std::vector<char> fragile(t.cliques.size(), 0);
  for (int v = 0; v < n; ++v) {
    placed[v] = FamilyClique(net, t, v);
    const Impl::Clique& q = t.cliques[placed[v]];
    const std::vector<double> table = TableIn(net, t, v, q, &strides);
    double* psi = t.potentials.data() + q.offset;
    const double* tab = table.data();
    bool lost = false;
    WalkCells(static_cast<int>(q.vars.size()), q.cards.data(), strides.data(),
              0, nullptr, [&](std::size_t i, std::size_t j) {
                const double before = psi[i];
                psi[i] *= tab[j];
                lost |= psi[i] < std::numeric_limits<double>::min() &&
                        before != 0 && tab[j] != 0;
              });
    if (lost) fragile[placed[v]] = 1;
  }
  t.lowest = 0;
  for (std::size_t c = 0; c < t.cliques.size(); ++c) {
    Impl::Clique& q = t.cliques[c];
    q.low = LowestExponent(t.potentials.data() + q.offset, q.cells);
    t.lowest = fragile[c] ? kExact : std::max(t.lowest + q.low, kExact);
  }
  for (std::size_t c = 0; c < t.cliques.size(); ++c) {
    if (!fragile[c]) continue;
    Impl::Clique& q = t.cliques[c];
    q.exponents = static_cast<std::ptrdiff_t>(t.exponents.size());
    t.exponents.resize(t.exponents.size() + q.cells, 0);
    double* psi = t.potentials.data() + q.offset;
    int* ex = t.exponents.data() + q.exponents;
    std::fill(psi, psi + q.cells, 1.0);
    for (int v = 0; v < n; ++v) {
      if (placed[v] != static_cast<int>(c)) continue;
      const std::vector<double> table = TableIn(net, t, v, q, &strides);
      const double* tab = table.data();
      WalkCells(static_cast<int>(q.vars.size()), q.cards.data(), strides.data(),
                0, nullptr, [&](std::size_t i, std::size_t j) {
                  // Both factors as mantissas, so that a subnormal entry keeps
                  // its bits.
                  int te = 0;
                  const double tm = std::frexp(tab[j], &te);
                  int e = 0;
                  psi[i] = std::frexp(psi[i] * tm, &e);
                  ex[i] += e + te;
                });
    }
  }
}

// The tree's messages from the exact path, for a tree whose own pass may
// have lost cells: a query takes them as they are, with no figure but the
// flush of what lies below the doubles.
void ExactCache(Impl& t) {
  // Those whose own figures show nothing lost are taken as they are; the
  // exact path then makes only the rest (and everything in division form).
  std::vector<detail::WideRange::Given> given(t.edges.size());
  for (std::size_t d = 0; d < t.edges.size(); ++d) {
    const Impl::Edge& e = t.edges[d];
    if (e.cacheLoss == kExact && e.cacheLow >= kMinExponent)
      given[d] = {t.cache.data() + e.offset, e.cacheLog};
  }
  const std::vector<detail::WideRange::Message> exact = t.wide->Messages(given);
  for (std::size_t d = 0; d < t.edges.size(); ++d) {
    Impl::Edge& e = t.edges[d];
    std::copy(exact[d].cells.begin(), exact[d].cells.end(),
              t.cache.begin() + static_cast<std::ptrdiff_t>(e.offset));
    e.cacheLog = exact[d].log;
    e.cacheLoss = kMinExponent;
    e.cacheLow = LowestExponent(exact[d].cells.data(), e.cells);
  }
}

}  // namespace

// The messages without evidence, both ways on every edge, for queries to
// take wherever a side holds no evidence.
bool Workspace::State::CacheMessages(Impl& t) {
  State st(t);
  st.Root(0);
  st.Track(Evidence(t.cards.size()));
  bool exact = true;
  auto figures = [&](int d) {
    t.edges[d].cacheLoss = st.msgLoss[d];
    t.edges[d].cacheLow = st.msgLow[d];
    exact = exact && st.msgLoss[d] == kExact && st.msgLow[d] >= kMinExponent;
  };
  for (std::size_t q = st.order.size(); q-- > 1;) {
    const int c = st.order[q];
    const int d = st.parent[c];
    st.Belief(c, false);
    double* out = t.cache.data() + t.edges[d].offset;
    const std::size_t cells = st.Marginal(d, out);
    st.Sent(d, out, cells);
    figures(d);
    double log = Normalise(out, cells) + st.beliefLog;
    for (int in : t.cliques[c].in)
      if (in != (d ^ 1)) log += t.edges[in].cacheLog;
    t.edges[d].cacheLog = log;
    st.msg[d] = out;
  }
  for (int c : st.order) {
    st.Belief(c, true);
    for (int in : t.cliques[c].in) {
      const int d = in ^ 1;  // leaving c
      if (d == st.parent[c]) continue;
      double* out = t.cache.data() + t.edges[d].offset;
      const std::size_t cells = st.Down(d, out);
      st.SentDown(d, out, cells);
      figures(d);
      double log = Normalise(out, cells) + st.beliefLog;
      for (int other : t.cliques[c].in)
        if (other != in) log += t.edges[other].cacheLog;
      t.edges[d].cacheLog = log;
      st.msg[d] = out;
    }
  }
  if (!st.track)
    for (Impl::Edge& e : t.edges) {
      e.cacheLoss = kExact;
      e.cacheLow = LowestExponent(t.cache.data() + e.offset, e.cells);
    }
  return exact && st.worst == kExact;
}

// The max-product messages without evidence towards clique 0, for MPE to
// take wherever a subtree holds no finding; kept only where no cell can
// have been lost.
void Workspace::State::CacheMaxMessages(const Impl& t) {
  State st(t);
  st.Root(0);
  st.Track(Evidence(t.cards.size()));
  std::size_t cells = 0;
  for (std::size_t q = 1; q < st.order.size(); ++q) {
    const Impl::Edge& e = t.edges[st.parent[st.order[q]]];
    e.maxOffset = static_cast<std::ptrdiff_t>(cells);
    cells += e.cells;
  }
  t.maxCache.assign(cells, 0.0);
  t.maxArg.assign(cells, 0);
  std::vector<double> top;
  bool exact = true;
  for (std::size_t q = st.order.size(); q-- > 1;) {
    const int c = st.order[q];
    const int d = st.parent[c];
    const Impl::Edge& e = t.edges[d];
    double* out = t.maxCache.data() + e.maxOffset;
    const std::size_t n = st.UpMessage(c, d, out, true);
    // Without evidence every variable is free: belief index = cell index.
    top.assign(n, -1.0);
    std::size_t* arg = t.maxArg.data() + e.maxOffset;
    WalkCells(st.Free(), st.freeCards.data(), st.strides.data(), 0, nullptr,
              [&](std::size_t i, std::size_t j) {
                if (st.belief[i] > top[j]) {
                  top[j] = st.belief[i];
                  arg[j] = i;
                }
              });
    st.Sent(d, out, n);
    double log = Normalise(out, n) + st.beliefLog;
    for (int in : t.cliques[c].in)
      if (in != (d ^ 1)) log += t.edges[in].maxLog;
    e.maxLog = log;
    e.maxLoss = st.track ? st.msgLoss[d] : kExact;
    e.maxLow = st.track ? st.msgLow[d] : LowestExponent(out, n);
    exact = exact && e.maxLoss == kExact && e.maxLow >= kMinExponent;
    st.msg[d] = out;
  }
  t.maxCached = exact && st.worst == kExact;
}

std::shared_ptr<const JunctionTree> JunctionTree::Compile(
    const Network& net, const CompileOptions& options) {
  CheckSound(net);
  const std::size_t n = net.variables.size();
  auto impl = std::make_unique<Impl>();
  impl->cards.resize(n);
  std::vector<std::vector<int>> parents(n);
  auto names = std::make_shared<std::vector<std::string>>();
  for (std::size_t v = 0; v < n; ++v) {
    impl->cards[v] = static_cast<int>(net.variables[v].states.size());
    parents[v] = net.variables[v].parents;
    names->push_back(net.variables[v].name);
    impl->stateNames.push_back(net.variables[v].states);
    impl->byName.emplace(net.variables[v].name, static_cast<int>(v));
  }
  impl->names = std::move(names);
  CheckGraphFits(n, options.maxMemory);
  const detail::CliqueTree ct = detail::BuildCliqueTree(parents, impl->cards);
  std::vector<std::vector<int>> sepVars;
  const int largest =
      CheckTreeFits(net, ct, impl->cards, options.maxMemory, &sepVars);
  LayOutCliques(ct, largest, *impl);
  LayOutEdges(ct, sepVars, *impl);
  PlaceVariables(*impl);
  FillPotentials(net, *impl);
  impl->families = detail::BuildFamilyTables(net);
  double treeCells = 0;
  for (const Impl::Clique& q : impl->cliques)
    treeCells += static_cast<double>(q.cells);
  impl->eliminationBound = EliminationBound(treeCells);
  impl->eliminationCells = EliminationCells(net, treeCells);
  impl->eliminationWithLog = impl->eliminationBound > 25000;
  std::vector<detail::WideRange::Potential> potentials;
  for (const Impl::Clique& q : impl->cliques)
    potentials.push_back(
        {impl->potentials.data() + q.offset,
         q.exponents < 0 ? nullptr : impl->exponents.data() + q.exponents});
  impl->wide = std::make_unique<detail::WideRange>(impl->cards, ct,
                                                   std::move(potentials));
  // The tree's own messages must be exact but for rounding: queries take
  // them with no figure of loss.
  if (!Workspace::State::CacheMessages(*impl)) ExactCache(*impl);
  return std::shared_ptr<const JunctionTree>(new JunctionTree(std::move(impl)));
}

Workspace::Workspace(std::shared_ptr<const JunctionTree> tree)
    : tree_(std::move(tree)), state_(std::make_unique<State>(tree_->impl())) {}
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

QueryResult Workspace::Query(const Evidence& evidence,
                             const std::vector<int>& targets) {
  QueryResult r;
  Query(evidence, targets, r);
  return r;
}

namespace {

void CheckQuery(const Impl& t, const Evidence& evidence,
                const std::vector<int>& targets) {
  const int n = static_cast<int>(t.cards.size());
  if (evidence.VariableCount() != t.cards.size())
    throw std::invalid_argument(
        "evidence for " + std::to_string(evidence.VariableCount()) +
        " variables, the network has " + std::to_string(n));
  for (int v : evidence.Observed())
    if (evidence.State(v) >= t.cards[v])
      throw std::invalid_argument("state " + std::to_string(evidence.State(v)) +
                                  " of variable '" + (*t.names)[v] +
                                  "' is out of range");
  for (int v : evidence.Weighted())
    if (evidence.Weights(v).size() != static_cast<std::size_t>(t.cards[v]))
      throw std::invalid_argument(std::to_string(evidence.Weights(v).size()) +
                                  " weights for variable '" + (*t.names)[v] +
                                  "', which has " + std::to_string(t.cards[v]) +
                                  " states");
  for (int v : targets)
    if (v < 0 || v >= n)
      throw std::invalid_argument("target " + std::to_string(v) +
                                  " is out of range");
}

}  // namespace

// Which subtrees hold evidence: their messages must be computed; the
// others come from the tree as they are.
void Workspace::State::MarkEvidence(const Evidence& evidence) {
  std::fill(evidenceBelow.begin(), evidenceBelow.end(), 0);
  for (int v : evidence.Observed())
    for (int c : t->holders[v]) evidenceBelow[c] = 1;
  // A likelihood enters at its variable's home alone.
  for (int v : evidence.Weighted()) evidenceBelow[t->home[v]] = 1;
  for (std::size_t q = order.size(); q-- > 1;) {
    const int c = order[q];
    evidenceBelow[t->edges[parent[c]].to] += evidenceBelow[c];
  }
}

// Messages towards the root out of every subtree with evidence, summing the
// logs of their scales; false when one is all zeros.
bool Workspace::State::Collect() {
  logSum = 0;
  for (std::size_t q = order.size(); q-- > 1;) {
    const int c = order[q];
    const int d = parent[c];
    const Impl::Edge& e = t->edges[d];
    if (!evidenceBelow[c]) {
      // The cached message's log covers its whole side: count it once, at
      // the edge where the side meets the evidence.
      msg[d] = t->cache.data() + e.offset;
      if (evidenceBelow[e.to]) logSum += e.cacheLog;
      continue;
    }
    double* out = Buffer(e);
    const std::size_t n = UpMessage(c, d, out, false);
    Sent(d, out, n);
    const double log = Normalise(out, n, wantLog);
    if (std::isinf(log)) return false;
    logSum += log + beliefLog;
    msg[d] = out;
  }
  return true;
}

// Max-product messages towards the root out of every clique, summing the
// logs of their scales; false when one is all zeros.
bool Workspace::State::CollectMax() {
  logSum = 0;
  for (std::size_t q = order.size(); q-- > 1;) {
    const int c = order[q];
    const int d = parent[c];
    const Impl::Edge& e = t->edges[d];
    if (!evidenceBelow[c] && e.maxOffset >= 0 && t->maxCached) {
      // As in Collect, the cached message's log is counted once, where
      // its side meets a clique that is computed.
      msg[d] = t->maxCache.data() + e.maxOffset;
      msgLoss[d] = e.maxLoss;
      msgLow[d] = e.maxLow;
      if (evidenceBelow[e.to] || e.to == root) logSum += e.maxLog;
      continue;
    }
    double* out = Buffer(e);
    const std::size_t n = UpMessage(c, d, out, true);
    Sent(d, out, n);
    const double log = Normalise(out, n);
    if (std::isinf(log)) return false;
    logSum += log + beliefLog;
    msg[d] = out;
  }
  return true;
}

// The cliques that must hold their belief: the targets' homes and the
// paths to them from the root.
void Workspace::State::MarkNeeded(const std::vector<int>& targets) {
  ClearNeeded();
  for (int v : targets)
    if (Observed(v) < 0) Need(t->home[v]);
}

void Workspace::State::ClearNeeded() {
  std::fill(needed.begin(), needed.end(), 0);
  std::fill(targetHere.begin(), targetHere.end(), 0);
  needed[root] = 1;
}

// Clique c holds a target: it and the path to it from the root are needed.
void Workspace::State::Need(int c) {
  targetHere[c] = 1;
  while (!needed[c]) {
    needed[c] = 1;
    c = t->edges[parent[c]].to;
  }
}

// Down the needed paths from the root: *logEvidence at the root (when there
// is evidence and its log is asked for), and atTarget(c) at each clique
// holding a target, its belief prepared. A message into a subtree that
// holds all the evidence is the tree's own. False when P(evidence) is 0.
template <class AtTarget>
bool Workspace::State::Distribute(bool any, double* logEvidence,
                                  AtTarget&& atTarget) {
  const int evidenceCliques = evidenceBelow[root];
  for (int c : order) {
    if (!needed[c]) continue;
    bool computeDown = false;
    for (int in : t->cliques[c].in) {
      const int d = in ^ 1;  // leaving c
      const int child = t->edges[d].to;
      if (d == parent[c] || !needed[child]) continue;
      if (evidenceBelow[child] == evidenceCliques) {
        msg[d] = t->cache.data() + t->edges[d].offset;
      } else if (Fixed(t->edges[d])) {
        // One number, which scales the child's belief alone: the targets'
        // posteriors are normalised and P(evidence) is the root's.
        msg[d] = &kOne;
        msgLoss[d] = kExact;
        msgLow[d] = 0;
      } else {
        msg[d] = nullptr;  // computed below
        computeDown = true;
      }
    }
    const bool atRoot = c == root;
    if (!computeDown && !targetHere[c] && !(atRoot && any)) continue;
    Belief(c, !atRoot);
    if (atRoot) {
      double sum = 0;
      for (std::size_t i = 0; i < cells; ++i) sum += belief[i];
      if (sum == 0) return false;
      if (any && wantLog) *logEvidence = logSum + beliefLog + std::log(sum);
    }
    if (targetHere[c]) atTarget(c);
    if (!computeDown) continue;
    for (int in : t->cliques[c].in) {
      const int d = in ^ 1;
      const int child = t->edges[d].to;
      if (d == parent[c] || !needed[child] ||
          evidenceBelow[child] == evidenceCliques || msg[d] == &kOne)
        continue;
      double* out = Buffer(t->edges[d]);
      const std::size_t n = Down(d, out);
      SentDown(d, out, n);
      Normalise(out, n);
      msg[d] = out;
    }
  }
  return true;
}

void Workspace::Query(const Evidence& evidence, const std::vector<int>& targets,
                      QueryResult& result) {
  Query(evidence, targets, result, true);
}

void Workspace::Query(const Evidence& evidence, const std::vector<int>& targets,
                      QueryResult& result, bool probabilityOfEvidence) {
  State& st = *state_;
  st.wantLog = probabilityOfEvidence;
  CheckQuery(*st.t, evidence, targets);
  const bool any = !evidence.Empty();
  st.ev = evidence.Observed().empty() ? nullptr : evidence.States();
  st.findings = evidence.Weighted().empty() ? nullptr : &evidence;
  result.targets = targets;
  if (result.names != st.t->names) result.names = st.t->names;
  if (!any && !targets.empty()) {
    std::call_once(st.t->priorOnce, State::CachePriors, std::cref(*st.t));
    result.impossible = false;
    result.logProbabilityOfEvidence = 0;
    result.probabilityOfEvidence = 1;
    result.posteriors.resize(targets.size());
    for (std::size_t k = 0; k < targets.size(); ++k)
      result.posteriors[k] = st.t->priors[targets[k]];
    return;
  }
  if (targets.size() == 1 &&
      (!probabilityOfEvidence || st.t->eliminationWithLog) &&
      st.pruned.Query(st.t->families, evidence, targets.front(),
                      probabilityOfEvidence, result))
    return;
  st.TreeQuery(evidence, targets, result, probabilityOfEvidence);
}

// Every variable's posterior without evidence, for queries without
// evidence to copy.
void Workspace::State::CachePriors(const Impl& t) {
  State st(t);
  const Evidence none(t.cards.size());
  std::vector<int> all(t.cards.size());
  for (std::size_t v = 0; v < all.size(); ++v) all[v] = static_cast<int>(v);
  QueryResult r;
  st.TreeQuery(none, all, r, true);
  t.priors = std::move(r.posteriors);
}

// Query by the tree: messages in and out of the parts that the evidence and
// the targets need.
void Workspace::State::TreeQuery(const Evidence& evidence,
                                 const std::vector<int>& targets,
                                 QueryResult& result,
                                 bool probabilityOfEvidence) {
  State& st = *this;
  const bool any = !evidence.Empty();
  st.Root(targets.empty() ? 0 : st.t->home[targets.front()]);
  st.MarkEvidence(evidence);
  result.impossible = false;
  const bool unknown = !probabilityOfEvidence && !evidence.Empty();
  result.logProbabilityOfEvidence =
      unknown ? std::numeric_limits<double>::quiet_NaN() : 0;
  result.probabilityOfEvidence =
      unknown ? std::numeric_limits<double>::quiet_NaN() : 1;
  result.posteriors.resize(targets.size());
  st.Track(evidence);
  const bool collected = st.Collect();
  if (collected) st.MarkNeeded(targets);
  const bool possible =
      collected &&
      st.Distribute(any, &result.logProbabilityOfEvidence, [&](int c) {
        for (std::size_t k = 0; k < targets.size(); ++k) {
          const int v = targets[k];
          if (st.Observed(v) < 0 && st.t->home[v] == c)
            st.VariableMarginal(c, st.t->homePos[v], result.posteriors[k]);
        }
      });
  if (st.Lost())
    return st.t->wide->Query(evidence, targets, result, probabilityOfEvidence);
  if (!possible) return SetImpossible(result);
  if (any && probabilityOfEvidence)
    result.probabilityOfEvidence = std::exp(result.logProbabilityOfEvidence);
  // An observed target is certain of its state.
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const int v = targets[k];
    const int s = st.Observed(v);
    if (s < 0) continue;
    result.posteriors[k].assign(st.t->cards[v], 0.0);
    result.posteriors[k][s] = 1;
  }
}

// Checks `wanted` and finds each set's smallest clique. On a fault no sets
// stay placed, so that the next call checks again.
void Workspace::State::PlaceSets(const std::vector<std::vector<int>>& wanted) {
  sets.clear();
  const Impl& tr = *t;
  std::vector<int> clique(wanted.size(), -1);
  std::vector<std::size_t> cellsOf(wanted.size(), 1);
  std::vector<std::vector<std::size_t>> stridesOf(wanted.size());
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const std::vector<int>& set = wanted[k];
    if (set.empty())
      throw std::invalid_argument("set " + std::to_string(k) +
                                  " of the joint posteriors has no variable");
    for (std::size_t j = 0; j < set.size(); ++j) {
      if (set[j] < 0 || static_cast<std::size_t>(set[j]) >= tr.cards.size())
        throw std::invalid_argument("variable " + std::to_string(set[j]) +
                                    " is out of range");
      for (std::size_t i = 0; i < j; ++i)
        if (set[i] == set[j])
          throw std::invalid_argument("variable '" + (*tr.names)[set[j]] +
                                      "' is named twice");
    }
    for (int c : tr.holders[set[0]]) {
      const std::vector<int>& vars = tr.cliques[c].vars;
      bool all = true;
      for (int v : set)
        all = all && std::binary_search(vars.begin(), vars.end(), v);
      if (all &&
          (clique[k] < 0 || tr.cliques[c].cells < tr.cliques[clique[k]].cells))
        clique[k] = c;
    }
    if (clique[k] < 0) {
      std::string names;
      for (int v : set)
        names += (names.empty() ? "'" : ", '") + (*tr.names)[v] + "'";
      throw std::invalid_argument("variables " + names + " share no clique");
    }
    const std::vector<int>& vars = tr.cliques[clique[k]].vars;
    stridesOf[k].assign(vars.size(), 0);
    for (std::size_t j = set.size(); j-- > 0;) {
      const auto p =
          std::lower_bound(vars.begin(), vars.end(), set[j]) - vars.begin();
      stridesOf[k][p] = cellsOf[k];
      cellsOf[k] *= static_cast<std::size_t>(tr.cards[set[j]]);
    }
  }
  setsAt.assign(tr.cliques.size(), {});
  for (std::size_t k = 0; k < wanted.size(); ++k)
    setsAt[clique[k]].push_back(static_cast<int>(k));
  setClique = std::move(clique);
  setCells = std::move(cellsOf);
  setStrides = std::move(stridesOf);
  sets = wanted;
}

void Workspace::Joints(const Evidence& evidence,
                       const std::vector<std::vector<int>>& sets,
                       JointsResult& result) {
  State& st = *state_;
  CheckQuery(*st.t, evidence, {});
  if (sets != st.sets) st.PlaceSets(sets);
  st.wantLog = true;
  const bool any = !evidence.Empty();
  st.ev = evidence.Observed().empty() ? nullptr : evidence.States();
  st.findings = evidence.Weighted().empty() ? nullptr : &evidence;
  st.Root(sets.empty() ? 0 : st.setClique.front());
  st.MarkEvidence(evidence);
  result.impossible = false;
  result.logProbabilityOfEvidence = 0;
  result.probabilityOfEvidence = 1;
  result.tables.resize(sets.size());
  st.Track(evidence);
  bool possible = st.Collect();
  if (possible) {
    // A set fixed by hard findings needs no clique of its own.
    st.ClearNeeded();
    st.setFixed.assign(sets.size(), 1);
    for (std::size_t k = 0; k < sets.size(); ++k) {
      for (int v : sets[k])
        if (st.Observed(v) < 0) st.setFixed[k] = 0;
      if (st.setFixed[k])
        st.ObservedSet(k, result.tables[k]);
      else
        st.Need(st.setClique[k]);
    }
    possible = st.Distribute(any, &result.logProbabilityOfEvidence, [&](int c) {
      double sum = 0;
      for (std::size_t i = 0; i < st.cells; ++i) sum += st.belief[i];
      const double scale = sum > 0 ? 1 / sum : 0;
      for (int k : st.setsAt[c])
        if (!st.setFixed[k]) st.SetMarginal(k, scale, result.tables[k]);
    });
  }
  if (st.Lost()) return st.t->wide->Joints(evidence, sets, result);
  if (!possible) {
    result.impossible = true;
    result.logProbabilityOfEvidence = -std::numeric_limits<double>::infinity();
    result.probabilityOfEvidence = 0;
    result.tables.clear();
    return;
  }
  if (any)
    result.probabilityOfEvidence = std::exp(result.logProbabilityOfEvidence);
}

void Workspace::Prime(const Evidence& evidence) {
  State& st = *state_;
  st.ev = evidence.Observed().empty() ? nullptr : evidence.States();
  st.findings = evidence.Weighted().empty() ? nullptr : &evidence;
}

Explanation Workspace::Mpe(const Evidence& evidence) {
  Explanation out;
  // P(evidence) first, for the posterior probability; it also checks.
  const QueryResult pe = Query(evidence, std::vector<int>{});
  if (pe.impossible) {
    out.impossible = true;
    return out;
  }
  State& st = *state_;
  Prime(evidence);
  std::call_once(st.t->maxOnce, State::CacheMaxMessages, std::cref(*st.t));
  st.Root(0);
  st.MarkEvidence(evidence);
  out.states.assign(st.t->cards.size(), -1);
  st.Track(evidence);
  if (!st.CollectMax()) {
    if (st.Lost()) return st.t->wide->Mpe(evidence);
    out.impossible = true;
    return out;
  }
  for (int v : evidence.Observed()) out.states[v] = evidence.State(v);
  // From the root outwards, each clique's best cell among those that agree
  // with what its parent fixed; the parent's message is constant there and
  // stays out.
  for (int c : st.order) {
    if (c != st.root && !st.evidenceBelow[c] && st.t->maxCached) {
      st.DecodeCached(c, out.states);
      continue;
    }
    st.Prepare(c);
    st.Hold(c, out.states);
    st.Multiply(c, false);
    const double top = st.Decode(c, out.states);
    if (c != st.root) continue;
    if (top <= 0) {
      if (st.Lost()) return st.t->wide->Mpe(evidence);
      out.impossible = true;
      return out;
    }
    out.logProbability = st.logSum + st.beliefLog + std::log(top);
  }
  if (st.Lost()) return st.t->wide->Mpe(evidence);
  out.probability = std::exp(out.logProbability);
  out.posteriorProbability =
      std::exp(out.logProbability - pe.logProbabilityOfEvidence);
  return out;
}

namespace {

// `evidence` with `v` in `state` in place of whatever finding it had; the
// weight that v's likelihood gave that state (1 without one, 0 when a hard
// finding names another state).
double WithState(Evidence& evidence, int v, int state) {
  if (evidence.State(v) >= 0) return evidence.State(v) == state ? 1 : 0;
  double weight = 1;
  if (!evidence.Weights(v).empty()) {
    weight = evidence.Weights(v)[state];
    evidence.Forget(v);
  }
  evidence.Observe(v, state);
  return weight;
}

void CheckVariable(const Impl& t, int v) {
  if (v < 0 || static_cast<std::size_t>(v) >= t.cards.size())
    throw std::invalid_argument("variable " + std::to_string(v) +
                                " is out of range");
}

}  // namespace

JointResult Workspace::Joint(const Evidence& evidence,
                             const std::vector<int>& variables,
                             std::size_t maxCells) {
  const Impl& t = *state_->t;
  if (variables.empty())
    throw std::invalid_argument("a joint posterior needs a variable");
  double cells = 1;
  for (std::size_t k = 0; k < variables.size(); ++k) {
    CheckVariable(t, variables[k]);
    for (std::size_t j = 0; j < k; ++j)
      if (variables[j] == variables[k])
        throw std::invalid_argument("variable '" + (*t.names)[variables[k]] +
                                    "' is named twice");
    cells *= t.cards[variables[k]];
  }
  if (cells > static_cast<double>(maxCells))
    throw std::invalid_argument("the joint table would have " +
                                CellText(cells) + " cells, above the " +
                                std::to_string(maxCells) + " allowed");
  JointResult out;
  out.variables = variables;
  const int last = variables.back();
  const QueryResult base = Query(evidence, std::vector<int>{last});
  if (base.impossible) {
    out.impossible = true;
    out.probabilityOfEvidence = 0;
    out.logProbabilityOfEvidence = base.logProbabilityOfEvidence;
    return out;
  }
  out.probabilityOfEvidence = base.probabilityOfEvidence;
  out.logProbabilityOfEvidence = base.logProbabilityOfEvidence;
  const std::size_t k = variables.size() - 1;
  const int lastCard = t.cards[last];
  out.table.assign(static_cast<std::size_t>(cells), 0.0);
  // P(a, x | e) = P(a, e) / P(e) * P(x | a, e) for each combination a of the
  // others' states.
  std::vector<int> a(k, 0);
  QueryResult r;
  for (std::size_t row = 0;; ++row) {
    Evidence given = evidence;
    double weight = 1;
    for (std::size_t j = 0; j < k && weight > 0; ++j)
      weight *= WithState(given, variables[j], a[j]);
    if (weight > 0) {
      Query(given, std::vector<int>{last}, r);
      if (!r.impossible) {
        const double f = weight * std::exp(r.logProbabilityOfEvidence -
                                           base.logProbabilityOfEvidence);
        for (int x = 0; x < lastCard; ++x)
          out.table[row * lastCard + x] = f * r.posteriors[0][x];
      }
    }
    std::size_t j = k;
    while (j > 0 && ++a[j - 1] == t.cards[variables[j - 1]]) a[--j] = 0;
    if (j == 0) break;
  }
  return out;
}

Explanation Workspace::Map(const Evidence& evidence,
                           const std::vector<int>& variables,
                           std::size_t maxCells) {
  const JointResult j = Joint(evidence, variables, maxCells);
  Explanation out;
  if (j.impossible) {
    out.impossible = true;
    return out;
  }
  const std::size_t best = static_cast<std::size_t>(
      std::max_element(j.table.begin(), j.table.end()) - j.table.begin());
  out.states.assign(state_->t->cards.size(), -1);
  std::size_t rest = best;
  for (std::size_t k = variables.size(); k-- > 0;) {
    const auto card = static_cast<std::size_t>(state_->t->cards[variables[k]]);
    out.states[variables[k]] = static_cast<int>(rest % card);
    rest /= card;
  }
  out.posteriorProbability = j.table[best];
  out.logProbability = std::log(j.table[best]) + j.logProbabilityOfEvidence;
  out.probability = std::exp(out.logProbability);
  return out;
}

double Workspace::MutualInformation(const Evidence& evidence, int a, int b) {
  if (a == b) {
    CheckVariable(*state_->t, a);
    const QueryResult r = Query(evidence, std::vector<int>{a});
    if (r.impossible) return -1;
    double h = 0;
    for (double p : r.posteriors[0])
      if (p > 0) h -= p * std::log2(p);
    return h;
  }
  const JointResult j = Joint(evidence, {a, b});
  if (j.impossible) return -1;
  const int ca = state_->t->cards[a];
  const int cb = state_->t->cards[b];
  std::vector<double> pa(ca, 0.0), pb(cb, 0.0);
  for (int x = 0; x < ca; ++x)
    for (int y = 0; y < cb; ++y) {
      pa[x] += j.table[x * cb + y];
      pb[y] += j.table[x * cb + y];
    }
  double bits = 0;
  for (int x = 0; x < ca; ++x)
    for (int y = 0; y < cb; ++y) {
      const double p = j.table[x * cb + y];
      if (p > 0) bits += p * std::log2(p / (pa[x] * pb[y]));
    }
  return std::max(bits, 0.0);
}

std::vector<Informative> Workspace::MostInformative(const Evidence& evidence,
                                                    int target) {
  const Impl& t = *state_->t;
  CheckVariable(t, target);
  std::vector<int> candidates;
  for (std::size_t v = 0; v < t.cards.size(); ++v)
    if (static_cast<int>(v) != target &&
        evidence.State(static_cast<int>(v)) < 0)
      candidates.push_back(static_cast<int>(v));
  const QueryResult base = Query(evidence, std::vector<int>{target});
  std::vector<Informative> out;
  if (base.impossible) return out;
  // P(x | t, e) for each state t of the target with P(t | e) > 0; then
  // I = sum over t and x of P(t) P(x | t) log(P(x | t) / P(x)).
  std::vector<std::vector<std::vector<double>>> given(t.cards[target]);
  const std::vector<double>& pt = base.posteriors[0];
  QueryResult r;
  for (int s = 0; s < t.cards[target]; ++s) {
    if (pt[s] <= 0 || evidence.State(target) >= 0) continue;
    Evidence e = evidence;
    WithState(e, target, s);
    Query(e, candidates, r);
    if (!r.impossible) given[s] = r.posteriors;
  }
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const int card = t.cards[candidates[k]];
    std::vector<double> px(card, 0.0);
    for (int s = 0; s < t.cards[target]; ++s)
      if (!given[s].empty())
        for (int x = 0; x < card; ++x) px[x] += pt[s] * given[s][k][x];
    double bits = 0;
    for (int s = 0; s < t.cards[target]; ++s)
      if (!given[s].empty())
        for (int x = 0; x < card; ++x) {
          const double p = given[s][k][x];
          if (p > 0) bits += pt[s] * p * std::log2(p / px[x]);
        }
    out.push_back({candidates[k], std::max(bits, 0.0)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Informative& x, const Informative& y) {
                     return x.bits > y.bits;
                   });
  return out;
}

namespace {

// A part of the space of explanations: per variable, the states allowed
// (empty: all).
struct Part {
  std::vector<std::vector<char>> allowed;
  Explanation best;
};

// `evidence` with each variable's likelihood (or 1s) set to 0 for the
// states `part` does not allow; false when some variable has none left.
bool Restricted(const Evidence& evidence, const std::vector<int>& cards,
                const Part& part, Evidence* out) {
  *out = evidence;
  for (std::size_t v = 0; v < part.allowed.size(); ++v) {
    if (part.allowed[v].empty()) continue;
    const int iv = static_cast<int>(v);
    std::vector<double> w = evidence.Weights(iv);
    if (w.empty()) w.assign(cards[v], 1.0);
    bool any = false;
    for (int s = 0; s < cards[v]; ++s) {
      if (!part.allowed[v][s]) w[s] = 0;
      any |= w[s] > 0;
    }
    if (!any) return false;
    out->Forget(iv);
    out->Likelihood(iv, std::move(w));
  }
  return true;
}

}  // namespace

std::vector<Explanation> Workspace::TopMpe(const Evidence& evidence,
                                           std::size_t k) {
  std::vector<Explanation> out;
  const Explanation first = Mpe(evidence);
  if (first.impossible || k == 0) return out;
  const std::vector<int>& cards = state_->t->cards;
  const double logPe =
      Query(evidence, std::vector<int>{}).logProbabilityOfEvidence;
  auto worse = [](const Part& a, const Part& b) {
    return a.best.logProbability < b.best.logProbability;
  };
  std::vector<Part> heap;
  heap.push_back({std::vector<std::vector<char>>(cards.size()), first});
  Evidence restricted;
  while (!heap.empty() && out.size() < k) {
    std::pop_heap(heap.begin(), heap.end(), worse);
    Part part = std::move(heap.back());
    heap.pop_back();
    const std::vector<int> x = part.best.states;
    out.push_back(std::move(part.best));
    // The rest of the part: for each free variable in turn, the earlier
    // ones as in x and this one anything but x's state.
    Part child;
    child.allowed = part.allowed;
    for (std::size_t v = 0; v < cards.size(); ++v) {
      if (evidence.State(static_cast<int>(v)) >= 0) continue;
      std::vector<char>& a = child.allowed[v];
      if (a.empty()) a.assign(cards[v], 1);
      a[x[v]] = 0;
      if (Restricted(evidence, cards, child, &restricted)) {
        Explanation e = Mpe(restricted);
        if (!e.impossible) {
          e.posteriorProbability = std::exp(e.logProbability - logPe);
          heap.push_back({child.allowed, std::move(e)});
          std::push_heap(heap.begin(), heap.end(), worse);
        }
      }
      a.assign(cards[v], 0);
      a[x[v]] = 1;
    }
  }
  return out;
}

}  // namespace bnpmml
