#include "wide_range.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "powers_of_two.h"

namespace bnpmml::detail {

namespace {

using Number = WideRange::Number;

Number Make(double x) {
  Number n;
  if (x == 0) return n;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0 || biased == 0x7ff) {  // subnormal, inf or NaN
    int e = 0;
    n.m = std::frexp(x, &e);
    n.e = e;
    return n;
  }
  // A normal double's mantissa with the exponent of 0.5, read off its bits.
  bits = (bits & ~(std::uint64_t{0x7ff} << 52)) | (std::uint64_t{1022} << 52);
  std::memcpy(&n.m, &bits, sizeof bits);
  n.e = biased - 1022;
  return n;
}

const Number kOne{0.5, 1};

Number Mul(Number a, Number b) {
  if (a.m == 0 || b.m == 0) return {};
  // The product lies in [0.25, 1): at most one doubling, without a branch.
  const bool low = a.m * b.m < 0.5;
  return {a.m * b.m * (low ? 2.0 : 1.0), a.e + b.e - (low ? 1 : 0)};
}

Number Div(Number a, Number b) {
  if (a.m == 0) return {};
  Number r{a.m / b.m, a.e - b.e};
  if (r.m >= 1) {
    r.m *= 0.5;
    ++r.e;
  }
  return r;
}

Number Add(Number a, Number b) {
  if (b.m == 0) return a;
  if (a.m == 0) return b;
  if (a.e < b.e) std::swap(a, b);
  const std::int64_t d = a.e - b.e;
  if (d > 64) return a;  // below a's last bit
  // 2^-d built from its bits: a normal double for d <= 64.
  const std::uint64_t bits = static_cast<std::uint64_t>(1023 - d) << 52;
  double scale = 0;
  std::memcpy(&scale, &bits, sizeof scale);
  Number r{a.m + b.m * scale, a.e};
  if (r.m >= 1) {
    r.m *= 0.5;
    ++r.e;
  }
  return r;
}

bool Less(Number a, Number b) {
  if (a.m == 0) return b.m != 0;
  if (b.m == 0) return false;
  return a.e != b.e ? a.e < b.e : a.m < b.m;
}

double ToDouble(Number a) {
  if (a.m == 0 || a.e < -1100) return 0;
  if (a.e > 1100) return std::numeric_limits<double>::infinity();
  return std::ldexp(a.m, static_cast<int>(a.e));
}

double Log(Number a) {
  if (a.m == 0) return -std::numeric_limits<double>::infinity();
  return std::log(a.m) + static_cast<double>(a.e) * kLn2;
}

std::size_t CellCount(const std::vector<int>& vars,
                      const std::vector<int>& cards) {
  std::size_t n = 1;
  for (int v : vars) n *= static_cast<std::size_t>(cards[v]);
  return n;
}

// f(i, j) for each cell i of a table over `vars` (ascending, last fastest)
// with j its index in a table over `onto` (each among vars, in its own
// order, last fastest).
template <class F>
void ForEachCell(const std::vector<int>& vars, const std::vector<int>& onto,
                 const std::vector<int>& cards, F&& f) {
  const std::size_t n = vars.size();
  if (n == 0) {
    f(std::size_t{0}, std::size_t{0});
    return;
  }
  std::vector<std::size_t> stride(n, 0);
  std::size_t s = 1;
  for (std::size_t k = onto.size(); k-- > 0;) {
    const auto p =
        std::lower_bound(vars.begin(), vars.end(), onto[k]) - vars.begin();
    stride[p] = s;
    s *= static_cast<std::size_t>(cards[onto[k]]);
  }
  const std::size_t last = stride[n - 1];
  const int lastCard = cards[vars[n - 1]];
  std::vector<int> digit(n, 0);
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    std::size_t jj = j;
    for (int x = 0; x < lastCard; ++x, jj += last) f(i++, jj);
    bool more = false;
    for (std::size_t p = n - 1; p-- > 0;) {
      if (++digit[p] < cards[vars[p]]) {
        j += stride[p];
        more = true;
        break;
      }
      j -= stride[p] * static_cast<std::size_t>(cards[vars[p]] - 1);
      digit[p] = 0;
    }
    if (!more) return;
  }
}

std::vector<int> Shared(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> s;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                        std::back_inserter(s));
  return s;
}

// The smallest clique holding every variable of `vars` (ascending), among
// those holding the first; -1 for none.
int SmallestHolding(const std::vector<std::vector<int>>& cliques,
                    const std::vector<std::size_t>& cells,
                    const std::vector<std::vector<int>>& holders,
                    const std::vector<int>& vars) {
  int best = -1;
  for (int c : holders[vars.front()]) {
    bool all = true;
    for (int v : vars)
      all = all && std::binary_search(cliques[c].begin(), cliques[c].end(), v);
    if (all && (best < 0 || cells[c] < cells[best])) best = c;
  }
  return best;
}

}  // namespace

WideRange::WideRange(std::vector<int> cards, const CliqueTree& tree,
                     std::vector<Potential> potentials)
    : cards_(std::move(cards)),
      cliques_(tree.cliques),
      edges_(tree.edges),
      neighbours_(tree.cliques.size()),
      potentials_(std::move(potentials)) {
  // The order in which the tree lists each clique's incoming edges, so that
  // a walk from a clique visits the others in the same order.
  for (const auto& [a, b] : tree.edges) {
    neighbours_[b].push_back(a);
    neighbours_[a].push_back(b);
  }
  for (const std::vector<int>& q : cliques_)
    cells_.push_back(CellCount(q, cards_));
  holders_.resize(cards_.size());
  for (std::size_t c = 0; c < cliques_.size(); ++c)
    for (int v : cliques_[c]) holders_[v].push_back(static_cast<int>(c));
  for (std::size_t v = 0; v < cards_.size(); ++v)
    home_.push_back(
        SmallestHolding(cliques_, cells_, holders_, {static_cast<int>(v)}));
}

// One call's tables: each clique's potential under the evidence and the
// messages both ways, per clique towards and from its parent.
struct WideRange::Pass {
  const WideRange& w;
  std::vector<int> order;   // cliques, the root (clique 0) first
  std::vector<int> parent;  // -1 at the root
  const Evidence& evidence;
  std::vector<std::vector<int>> weighted;  // per clique: likelihoods at home
  std::vector<Table> up;    // per clique: its message to its parent
  std::vector<Table> down;  // per clique: its parent's message to it

  Pass(const WideRange& wr, const Evidence& e)
      : w(wr),
        parent(wr.cliques_.size(), -1),
        evidence(e),
        weighted(wr.cliques_.size()),
        up(wr.cliques_.size()),
        down(wr.cliques_.size()) {
    std::vector<char> seen(w.cliques_.size(), 0);
    // Unconnected parts are joined by empty separators, so one walk
    // reaches every clique.
    order.push_back(0);
    seen[0] = 1;
    for (std::size_t q = 0; q < order.size(); ++q)
      for (int b : w.neighbours_[order[q]])
        if (!seen[b]) {
          seen[b] = 1;
          parent[b] = order[q];
          order.push_back(b);
        }
    for (int v : evidence.Weighted()) weighted[w.home_[v]].push_back(v);
    auto unobserved = [&](int c) {
      std::vector<int> vars;
      for (int v : w.cliques_[c])
        if (evidence.State(v) < 0) vars.push_back(v);
      return vars;
    };
    for (std::size_t c = 1; c < order.size(); ++c) {
      const int b = order[c];
      up[b].vars = down[b].vars = Shared(unobserved(b), unobserved(parent[b]));
    }
  }

  // Clique c's table at the hard findings, over its other variables, times
  // the likelihoods it is home to.
  Table Potential(int c) const {
    const std::vector<int>& all = w.cliques_[c];
    const WideRange::Potential& from = w.potentials_[c];
    Table t;
    std::vector<std::size_t> stride(all.size());
    std::vector<std::size_t> freeStride;
    std::size_t s = 1;
    std::size_t base = 0;
    for (std::size_t p = all.size(); p-- > 0;) {
      stride[p] = s;
      s *= static_cast<std::size_t>(w.cards_[all[p]]);
    }
    for (std::size_t p = 0; p < all.size(); ++p) {
      const int state = evidence.State(all[p]);
      if (state >= 0) {
        base += stride[p] * static_cast<std::size_t>(state);
      } else {
        t.vars.push_back(all[p]);
        freeStride.push_back(stride[p]);
      }
    }
    t.cells.resize(CellCount(t.vars, w.cards_));
    if (t.vars.size() == all.size()) {  // no hard finding: cell for cell
      for (std::size_t i = 0; i < t.cells.size(); ++i) {
        t.cells[i] = Make(from.cells[i]);
        if (from.exponents && t.cells[i].m != 0)
          t.cells[i].e += from.exponents[i];
      }
      for (int v : weighted[c]) MultiplyBy(t, Weights(v));
      return t;
    }
    std::vector<int> digit(t.vars.size(), 0);
    std::size_t j = base;
    for (std::size_t i = 0; i < t.cells.size(); ++i) {
      t.cells[i] = Make(from.cells[j]);
      if (from.exponents && t.cells[i].m != 0)
        t.cells[i].e += from.exponents[j];
      for (std::size_t k = t.vars.size(); k-- > 0;) {
        if (++digit[k] < w.cards_[t.vars[k]]) {
          j += freeStride[k];
          break;
        }
        j -= freeStride[k] * static_cast<std::size_t>(digit[k] - 1);
        digit[k] = 0;
      }
    }
    for (int v : weighted[c]) MultiplyBy(t, Weights(v));
    return t;
  }

  Table Weights(int v) const {
    Table f;
    f.vars = {v};
    for (double x : evidence.Weights(v)) f.cells.push_back(Make(x));
    return f;
  }

  void MultiplyBy(Table& t, const Table& f) const {
    ForEachCell(t.vars, f.vars, w.cards_, [&](std::size_t i, std::size_t j) {
      t.cells[i] = Mul(t.cells[i], f.cells[j]);
    });
  }

  // Sums (or, for max-product, maximises) t onto `onto`'s variables.
  void Marginal(const Table& t, Table& onto, bool max) const {
    onto.cells.assign(CellCount(onto.vars, w.cards_), Number{});
    Number* o = onto.cells.data();
    const Number* in = t.cells.data();
    if (max)
      ForEachCell(t.vars, onto.vars, w.cards_,
                  [&](std::size_t i, std::size_t j) {
                    if (Less(o[j], in[i])) o[j] = in[i];
                  });
    else
      ForEachCell(
          t.vars, onto.vars, w.cards_,
          [&](std::size_t i, std::size_t j) { o[j] = Add(o[j], in[i]); });
  }

  // Clique c's potential times the messages from its children, and its
  // parent's when asked.
  Table Belief(int c, bool withParent) const {
    Table b = Potential(c);
    for (int child : w.neighbours_[c])
      if (child != parent[c]) MultiplyBy(b, up[child]);
    if (withParent && parent[c] >= 0) MultiplyBy(b, down[c]);
    return b;
  }

  // The messages towards the root; the root's belief, or no cells at the
  // first message of zeros (the evidence is impossible).
  Table Collect(bool max) {
    for (std::size_t q = order.size(); q-- > 1;) {
      const int c = order[q];
      Marginal(Belief(c, false), up[c], max);
      if (std::all_of(up[c].cells.begin(), up[c].cells.end(),
                      [](const Number& x) { return x.m == 0; }))
        return Table{};
    }
    return Belief(0, false);
  }

  // The messages from the root down to the cliques of `wanted`;
  // at(c, belief) with the whole belief of each clique on the way,
  // root first. A message is the belief's marginal divided by the child's
  // own message: no cell here is a false zero, so 0 / 0 is 0.
  template <class At>
  void Distribute(const std::vector<int>& wanted, At&& at) {
    std::vector<char> needed(order.size(), 0);
    for (int c : wanted)
      for (; c >= 0 && !needed[c]; c = parent[c]) needed[c] = 1;
    for (int c : order) {
      if (!needed[c]) continue;
      const Table b = Belief(c, true);
      at(c, b);
      for (int child : w.neighbours_[c]) {
        if (child == parent[c] || !needed[child]) continue;
        Marginal(b, down[child], false);
        for (std::size_t i = 0; i < down[child].cells.size(); ++i)
          down[child].cells[i] =
              up[child].cells[i].m == 0
                  ? Number{}
                  : Div(down[child].cells[i], up[child].cells[i]);
      }
    }
  }

  // t summed onto `vars` (in their order, the first slowest) over its sum.
  std::vector<double> Posterior(const Table& t,
                                const std::vector<int>& vars) const {
    Table m;
    m.vars = vars;
    Marginal(t, m, false);
    Number sum;
    for (const Number& x : m.cells) sum = Add(sum, x);
    std::vector<double> out;
    for (const Number& x : m.cells)
      out.push_back(sum.m == 0 ? 0 : ToDouble(Div(x, sum)));
    return out;
  }
};

namespace {

Number Total(const std::vector<Number>& cells) {
  Number sum;
  for (const Number& x : cells) sum = Add(sum, x);
  return sum;
}

// P(evidence) into a QueryResult or JointsResult, as the tree's pass gives
// it; false when the evidence is impossible.
template <class Result>
bool SetEvidence(const Evidence& evidence, Number pe, bool wanted,
                 Result& result) {
  result.impossible = pe.m == 0;
  if (result.impossible) {
    result.logProbabilityOfEvidence = -std::numeric_limits<double>::infinity();
    result.probabilityOfEvidence = 0;
  } else if (evidence.Empty()) {
    result.logProbabilityOfEvidence = 0;
    result.probabilityOfEvidence = 1;
  } else if (wanted) {
    result.logProbabilityOfEvidence = Log(pe);
    result.probabilityOfEvidence = std::exp(result.logProbabilityOfEvidence);
  } else {
    result.logProbabilityOfEvidence = std::numeric_limits<double>::quiet_NaN();
    result.probabilityOfEvidence = std::numeric_limits<double>::quiet_NaN();
  }
  return !result.impossible;
}

}  // namespace

void WideRange::Query(const Evidence& evidence, const std::vector<int>& targets,
                      QueryResult& result, bool probabilityOfEvidence) const {
  Pass p(*this, evidence);
  result.posteriors.clear();
  if (!SetEvidence(evidence, Total(p.Collect(false).cells),
                   probabilityOfEvidence, result))
    return;
  result.posteriors.resize(targets.size());
  std::vector<int> wanted;
  for (int v : targets)
    if (evidence.State(v) < 0) wanted.push_back(home_[v]);
  p.Distribute(wanted, [&](int c, const Table& b) {
    for (std::size_t k = 0; k < targets.size(); ++k)
      if (home_[targets[k]] == c && evidence.State(targets[k]) < 0)
        result.posteriors[k] = p.Posterior(b, {targets[k]});
  });
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const int s = evidence.State(targets[k]);
    if (s < 0) continue;
    result.posteriors[k].assign(cards_[targets[k]], 0.0);
    result.posteriors[k][s] = 1;
  }
}

void WideRange::Joints(const Evidence& evidence,
                       const std::vector<std::vector<int>>& sets,
                       JointsResult& result) const {
  Pass p(*this, evidence);
  result.tables.clear();
  if (!SetEvidence(evidence, Total(p.Collect(false).cells), true, result))
    return;
  std::vector<int> at;
  for (std::vector<int> set : sets) {
    std::sort(set.begin(), set.end());
    at.push_back(SmallestHolding(cliques_, cells_, holders_, set));
  }
  result.tables.resize(sets.size());
  p.Distribute(at, [&](int c, const Table& b) {
    for (std::size_t k = 0; k < sets.size(); ++k)
      if (at[k] == c) result.tables[k] = SetTable(evidence, p, b, sets[k]);
  });
}

// The joint posterior of `set` (first slowest) from a belief of its clique
// over the variables without a hard finding.
std::vector<double> WideRange::SetTable(const Evidence& evidence, const Pass& p,
                                        const Table& belief,
                                        const std::vector<int>& set) const {
  std::vector<int> free;
  std::vector<std::size_t> stride(set.size());
  std::vector<std::size_t> freeStride;
  std::size_t cells = 1;
  std::size_t base = 0;
  for (std::size_t k = set.size(); k-- > 0;) {
    stride[k] = cells;
    cells *= static_cast<std::size_t>(cards_[set[k]]);
  }
  for (std::size_t k = 0; k < set.size(); ++k) {
    const int s = evidence.State(set[k]);
    if (s >= 0) {
      base += stride[k] * static_cast<std::size_t>(s);
    } else {
      free.push_back(set[k]);
      freeStride.push_back(stride[k]);
    }
  }
  const std::vector<double> part =
      free.empty() ? std::vector<double>{1.0} : p.Posterior(belief, free);
  std::vector<double> out(cells, 0.0);
  std::vector<int> digit(free.size(), 0);
  std::size_t j = base;
  for (double x : part) {
    out[j] = x;
    for (std::size_t k = free.size(); k-- > 0;) {
      if (++digit[k] < cards_[free[k]]) {
        j += freeStride[k];
        break;
      }
      j -= freeStride[k] * static_cast<std::size_t>(digit[k] - 1);
      digit[k] = 0;
    }
  }
  return out;
}

std::vector<WideRange::Message> WideRange::Messages(
    const std::vector<Given>& given) const {
  const Evidence none(cards_.size());
  Pass p(*this, none);
  const std::size_t n = cliques_.size();
  std::vector<std::size_t> upEdge(n, 0);  // per clique: its message up
  for (std::size_t e = 0; e < edges_.size(); ++e) {
    const auto [a, b] = edges_[e];
    if (p.parent[b] == a)
      upEdge[b] = 2 * e + 1;
    else
      upEdge[a] = 2 * e;
  }
  // A table taken as given is scaled apart from the rest: each table's
  // natural log of what it was divided by, gathered as the messages are.
  std::vector<double> upLog(n, 0);
  std::vector<double> downLog(n, 0);
  for (std::size_t q = p.order.size(); q-- > 1;) {
    const int c = p.order[q];
    const std::size_t d = upEdge[c];
    Table& u = p.up[c];
    if (d < given.size() && given[d].cells) {
      u.cells.resize(CellCount(u.vars, cards_));
      for (std::size_t i = 0; i < u.cells.size(); ++i)
        u.cells[i] = Make(given[d].cells[i]);
      upLog[c] = given[d].log;
      continue;
    }
    p.Marginal(p.Belief(c, false), u, false);
    for (int child : neighbours_[c])
      if (child != p.parent[c]) upLog[c] += upLog[child];
  }
  p.Distribute(p.order, [](int, const Table&) {});
  for (int c : p.order) {
    double all = p.parent[c] >= 0 ? downLog[c] : 0;
    for (int child : neighbours_[c])
      if (child != p.parent[c]) all += upLog[child];
    for (int child : neighbours_[c])
      if (child != p.parent[c]) downLog[child] = all - upLog[child];
  }
  auto scaled = [](const Table& t, double log) {
    Message m;
    Number top;
    for (const Number& x : t.cells)
      if (Less(top, x)) top = x;
    for (const Number& x : t.cells) m.cells.push_back(ToDouble(Div(x, top)));
    m.log = Log(top) + log;
    return m;
  };
  std::vector<Message> out;
  for (const auto& [a, b] : edges_) {
    if (p.parent[b] == a) {
      out.push_back(scaled(p.down[b], downLog[b]));
      out.push_back(scaled(p.up[b], upLog[b]));
    } else {
      out.push_back(scaled(p.up[a], upLog[a]));
      out.push_back(scaled(p.down[a], downLog[a]));
    }
  }
  return out;
}

Explanation WideRange::Mpe(const Evidence& evidence) const {
  Explanation out;
  Pass sum(*this, evidence);
  const Number pe = Total(sum.Collect(false).cells);
  if (pe.m == 0) {
    out.impossible = true;
    return out;
  }
  Pass p(*this, evidence);
  p.Collect(true);
  out.states.assign(cards_.size(), -1);
  for (int v : evidence.Observed()) out.states[v] = evidence.State(v);
  // From the root outwards, each clique's best cell among those that agree
  // with what is fixed already, the first in table order on ties.
  Number best;
  for (int c : p.order) {
    const Table b = p.Belief(c, false);
    const std::vector<int>& vars = b.vars;
    std::vector<int> digit(vars.size(), 0);
    Number top{-1, 0};
    std::vector<int> chosen(vars.size(), 0);
    for (std::size_t i = 0; i < b.cells.size(); ++i) {
      bool agrees = true;
      for (std::size_t k = 0; k < vars.size() && agrees; ++k)
        agrees = out.states[vars[k]] < 0 || out.states[vars[k]] == digit[k];
      if (agrees && (top.m < 0 || Less(top, b.cells[i]))) {
        top = b.cells[i];
        chosen = digit;
      }
      for (std::size_t k = vars.size(); k-- > 0;) {
        if (++digit[k] < cards_[vars[k]]) break;
        digit[k] = 0;
      }
    }
    for (std::size_t k = 0; k < vars.size(); ++k)
      out.states[vars[k]] = chosen[k];
    if (c == 0) best = top;
  }
  if (best.m <= 0) {
    out = Explanation{};
    out.impossible = true;
    return out;
  }
  out.logProbability = Log(best);
  out.probability = std::exp(out.logProbability);
  out.posteriorProbability = ToDouble(Div(best, pe));
  return out;
}

}  // namespace bnpmml::detail
