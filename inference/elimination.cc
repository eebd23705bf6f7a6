#include "elimination.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "powers_of_two.h"

namespace bnpmml::detail {

namespace {

// A product whose factors' smallest positive cells multiply below this
// power of two might round a cell to a false zero; one whose largest cells
// multiply above the other bound might overflow. Either is left to the tree.
constexpr int kLowest = -1000;
constexpr int kHighest = 1000;
// A factor whose largest cell leaves [2^-64, 2^64] is scaled back to near 1.
constexpr int kDrift = 64;

// frexp's exponent of x > 0.
int ExponentOf(double x) { return Exponent(x) + 1; }

}  // namespace

std::size_t EliminatorCells(double maxWork, double treeCells,
                            double tableCells) {
  return static_cast<std::size_t>(std::min(maxWork, treeCells + tableCells));
}

double EliminatorBytes(std::size_t variables, std::size_t maxCells) {
  const double words = static_cast<double>((variables + 63) / 64);
  return static_cast<double>(maxCells) * sizeof(double) +
         static_cast<double>(variables) * words * sizeof(std::uint64_t);
}

bool Eliminator::Grow(std::size_t need) {
  if (need > maxCells_) return false;
  // By doubling, as a vector would, but never past the cap.
  cells_.reserve(std::min(maxCells_, std::max(need, 2 * cells_.capacity())));
  return true;
}

bool Eliminator::Settle(Factor& f) {
  const double* c = cells_.data() + f.begin;
  double top = 0;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < f.cells; ++i) {
    top = std::max(top, c[i]);
    if (c[i] > 0) least = std::min(least, c[i]);
  }
  return Settle(f, top, least);
}

bool Eliminator::Settle(Factor& f, double top, double least) {
  if (top == 0) return false;
  int shift = ExponentOf(top);
  if (shift >= -kDrift && shift <= kDrift) shift = 0;
  if (shift != 0) {
    ScaleByPowerOfTwo(cells_.data() + f.begin, f.cells, -shift);
    f.exponent += shift;
  }
  f.low = ExponentOf(least) - shift;
  f.high = ExponentOf(top) - shift;
  return true;
}

void Eliminator::Scalar(double value, int exponent) {
  // Most products stay well inside the doubles: a plain multiply, with the
  // power of two taken out only when either side is far from 1.
  constexpr double kSmall = 0x1p-500;
  constexpr double kLarge = 0x1p500;
  if (value >= kSmall && value <= kLarge && scalar_ >= kSmall &&
      scalar_ <= kLarge && exponent == 0) {
    scalar_ *= value;
    return;
  }
  int e = 0;
  scalar_ *= std::frexp(value, &e);
  scalarExponent_ += e + exponent;
  scalar_ = std::frexp(scalar_, &e);
  scalarExponent_ += e;
}

// Variable v's table under the evidence, over its unobserved family
// members in the table's own order; its likelihood, a factor of its own.
Eliminator::Outcome Eliminator::Slice(const FamilyTables& t, const Evidence& e,
                                      int v) {
  const int* states = e.Observed().empty() ? nullptr : e.States();
  Factor f;
  f.varBegin = static_cast<int>(vars_.size());
  f.cells = 1;
  std::size_t base = 0;
  strides_.clear();
  const auto first = static_cast<std::size_t>(t.parentBegin[v] + v);
  const auto last = static_cast<std::size_t>(t.parentBegin[v + 1] + v + 1);
  for (std::size_t q = first; q < last; ++q) {
    const int u = t.layoutVars[q];
    const std::size_t stride = t.layoutStrides[q];
    const int s = states ? states[u] : -1;
    if (s >= 0) {
      base += stride * static_cast<std::size_t>(s);
      continue;
    }
    if (local_[u] < 0) {
      local_[u] = static_cast<int>(globalOf_.size());
      globalOf_.push_back(u);
      localCards_.push_back(t.cards[u]);
      unary_.push_back(-1);
    }
    vars_.push_back(local_[u]);
    strides_.push_back(stride);
    f.cells *= static_cast<std::size_t>(t.cards[u]);
  }
  f.varCount = static_cast<int>(vars_.size()) - f.varBegin;
  const double* table = t.Table(v) + base;
  if (f.varCount == 0) {
    if (!(table[0] > 0)) return Outcome::kImpossible;
    Scalar(table[0], 0);
    return Outcome::kDone;
  }
  Outcome outcome = SliceCells(t, v, f, table);
  if (outcome != Outcome::kDone) return outcome;
  if ((states && states[v] >= 0) || e.Weighted().empty() ||
      e.Weights(v).empty())
    return outcome;
  // The likelihood, over v alone.
  const std::vector<double>& w = e.Weights(v);
  Factor g;
  g.varBegin = static_cast<int>(vars_.size());
  g.varCount = 1;
  g.cells = w.size();
  g.begin = cells_.size();
  if (!Room(g.cells)) return Outcome::kFallBack;
  vars_.push_back(local_[v]);
  cells_.insert(cells_.end(), w.begin(), w.end());
  if (!Settle(g)) return Outcome::kImpossible;
  return Keep(g);
}

// The cells of the slice f of v's table from `table` (its observed
// variables fixed) along strides_, multiplied straight into the factor
// kept over its variable when it has one.
Eliminator::Outcome Eliminator::SliceCells(const FamilyTables& t, int v,
                                           Factor& f, const double* table) {
  const int n = f.varCount;
  const int lowBound = t.lowExponent[v];  // of the slice's positive cells
  if (n == 1 && unary_[static_cast<std::size_t>(vars_[f.varBegin])] >= 0) {
    Factor& g = factors_[unary_[static_cast<std::size_t>(vars_[f.varBegin])]];
    vars_.resize(static_cast<std::size_t>(f.varBegin));
    if (g.low + lowBound < kLowest) return Outcome::kFallBack;
    double* a = cells_.data() + g.begin;
    const std::size_t step = strides_[0];
    for (std::size_t s = 0; s < g.cells; ++s) a[s] *= table[s * step];
    g.low += lowBound;
    return Loosen(g);
  }
  f.begin = cells_.size();
  if (!Room(f.cells)) return Outcome::kFallBack;
  cells_.resize(f.begin + f.cells);
  double* out = cells_.data() + f.begin;
  const int* vars = vars_.data() + f.varBegin;
  const int run = localCards_[vars[n - 1]];
  const std::size_t step = strides_[n - 1];
  if (n == 1) {
    for (int s = 0; s < run; ++s) out[s] = table[s * step];
  } else if (n == 2) {
    const int outer = localCards_[vars[0]];
    const std::size_t outerStep = strides_[0];
    for (int a = 0; a < outer; ++a, out += run)
      for (int s = 0; s < run; ++s)
        out[s] = table[static_cast<std::size_t>(a) * outerStep + s * step];
  } else {
    SliceRuns(f, table);
  }
  // Bounds in place of a scan: the table's smallest positive entry, and 1.
  // A slice of zeros is found where it meets the others.
  f.low = lowBound;
  f.high = 0;
  return Keep(f);
}

// The slice's cells along strides_ for three variables or more: runs along
// the last one, the outer ones counted.
void Eliminator::SliceRuns(const Factor& f, const double* table) {
  const int n = f.varCount;
  const int* vars = vars_.data() + f.varBegin;
  const int run = localCards_[vars[n - 1]];
  const std::size_t step = strides_[n - 1];
  counter_.assign(static_cast<std::size_t>(n), 0);
  std::size_t j = 0;
  for (double* o = cells_.data() + f.begin;; o += run) {
    for (int s = 0; s < run; ++s) o[s] = table[j + s * step];
    int d = n - 2;
    for (; d >= 0; --d) {
      j += strides_[d];
      if (++counter_[d] < localCards_[vars[d]]) break;
      j -= strides_[d] * static_cast<std::size_t>(localCards_[vars[d]]);
      counter_[d] = 0;
    }
    if (d < 0) break;
  }
}

// Scans a factor whose bounds have drifted far from 1 (products of slices
// carry bounds, not scans) and scales it back.
Eliminator::Outcome Eliminator::Loosen(Factor& f) {
  if (f.low >= -kDrift * 4) return Outcome::kDone;
  return Settle(f) ? Outcome::kDone : Outcome::kImpossible;
}

Eliminator::Outcome Eliminator::Keep(Factor f) {
  // A factor over the same variables in the same order as one kept already
  // is multiplied into it as it comes (over one variable the commonest
  // kind, a child observed or a root): fewer factors in each later step.
  const int* vars = vars_.data() + f.varBegin;
  const auto u = static_cast<std::size_t>(vars[0]);
  int into = -1;
  if (f.varCount == 1) {
    into = unary_[u];
  } else if (u < holding_.size()) {
    for (int id : holding_[u]) {
      const Factor& g = factors_[id];
      if (g.alive && g.varCount == f.varCount &&
          std::equal(vars, vars + f.varCount, vars_.data() + g.varBegin)) {
        into = id;
        break;
      }
    }
  }
  if (into >= 0) {
    Factor& g = factors_[into];
    if (g.low + f.low < kLowest || g.high + f.high > kHighest)
      return Outcome::kFallBack;
    double* a = cells_.data() + g.begin;
    const double* b = cells_.data() + f.begin;
    for (std::size_t i = 0; i < f.cells; ++i) a[i] *= b[i];
    g.exponent += f.exponent;
    g.low += f.low;
    g.high += f.high;
    cells_.resize(f.begin);
    vars_.resize(static_cast<std::size_t>(f.varBegin));
    return Loosen(g);
  }
  const int id = static_cast<int>(factors_.size());
  if (f.varCount == 1) unary_[u] = id;
  for (int a = 0; a < f.varCount; ++a) {
    const auto w = static_cast<std::size_t>(vars[a]);
    if (holding_.size() <= w) holding_.resize(w + 1);
    holding_[w].push_back(id);
  }
  factors_.push_back(f);
  return Outcome::kDone;
}

// A greedy order (least cells first) that sums every local variable but
// the target out; false when its work would pass the bound.
bool Eliminator::Order(int targetLocal) {
  const std::size_t m = localCards_.size();
  const std::size_t words = (m + 63) / 64;
  adjacency_.assign(m * words, 0);
  auto row = [&](std::size_t i) { return adjacency_.data() + i * words; };
  // Each factor's variables as a mask, joined into each of their rows.
  for (const Factor& f : factors_) {
    const int* vars = vars_.data() + f.varBegin;
    if (words == 1) {
      std::uint64_t mask = 0;
      for (int a = 0; a < f.varCount; ++a) mask |= std::uint64_t{1} << vars[a];
      for (int a = 0; a < f.varCount; ++a) adjacency_[vars[a]] |= mask;
      continue;
    }
    for (int a = 0; a < f.varCount; ++a)
      for (int b = 0; b < f.varCount; ++b)
        row(vars[a])[vars[b] / 64] |= std::uint64_t{1} << (vars[b] % 64);
  }
  weight_.resize(m);
  auto weigh = [&](std::size_t i) {
    double w = 1;
    const std::uint64_t* r = row(i);
    for (std::size_t k = 0; k < words; ++k)
      for (std::uint64_t bits = r[k]; bits; bits &= bits - 1)
        w *= localCards_[k * 64 +
                         static_cast<std::size_t>(__builtin_ctzll(bits))];
    weight_[i] = w;
  };
  for (std::size_t i = 0; i < m; ++i) weigh(i);
  gone_.assign(m, 0);
  order_.clear();
  // Least weight first (the lower index on ties), by a heap that knows
  // each variable's place, so that a weight that changes moves its entry.
  heap_.clear();
  at_.assign(m, -1);
  auto less = [&](int a, int b) {
    return weight_[a] < weight_[b] || (weight_[a] == weight_[b] && a < b);
  };
  auto place = [&](std::size_t q, int i) {
    heap_[q] = i;
    at_[static_cast<std::size_t>(i)] = static_cast<int>(q);
  };
  auto up = [&](std::size_t q) {
    const int i = heap_[q];
    while (q > 0 && less(i, heap_[(q - 1) / 2])) {
      place(q, heap_[(q - 1) / 2]);
      q = (q - 1) / 2;
    }
    place(q, i);
  };
  auto down = [&](std::size_t q) {
    const int i = heap_[q];
    for (;;) {
      std::size_t c = 2 * q + 1;
      if (c >= heap_.size()) break;
      if (c + 1 < heap_.size() && less(heap_[c + 1], heap_[c])) ++c;
      if (!less(heap_[c], i)) break;
      place(q, heap_[c]);
      q = c;
    }
    place(q, i);
  };
  // A variable whose factors hold it alone goes first, without the heap:
  // summing it out changes no other variable's weight.
  double work = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (static_cast<int>(i) == targetLocal) continue;
    if (weight_[i] == localCards_[i]) {
      order_.push_back(static_cast<int>(i));
      gone_[i] = 1;
      work += weight_[i];
    } else {
      heap_.push_back(static_cast<int>(i));
      up(heap_.size() - 1);
    }
  }
  if (work > maxWork_) return false;
  while (!heap_.empty()) {
    const auto x = static_cast<std::size_t>(heap_[0]);
    at_[x] = -1;
    if (heap_.size() > 1) {
      place(0, heap_.back());
      heap_.pop_back();
      down(0);
    } else {
      heap_.pop_back();
    }
    // Sums x out of the graph: its neighbours join.
    work += weight_[x];
    if (work > maxWork_) return false;
    order_.push_back(static_cast<int>(x));
    gone_[x] = 1;
    std::uint64_t* rx = row(x);
    rx[x / 64] &= ~(std::uint64_t{1} << (x % 64));
    for (std::size_t k = 0; k < words; ++k)
      for (std::uint64_t bits = rx[k]; bits; bits &= bits - 1) {
        const std::size_t y =
            k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
        std::uint64_t* ry = row(y);
        double gained = 1;
        for (std::size_t v = 0; v < words; ++v) {
          for (std::uint64_t fresh = rx[v] & ~ry[v]; fresh; fresh &= fresh - 1)
            gained *= localCards_[v * 64 + static_cast<std::size_t>(
                                               __builtin_ctzll(fresh))];
          ry[v] |= rx[v];
        }
        ry[x / 64] &= ~(std::uint64_t{1} << (x % 64));
        const double before = weight_[y];
        weight_[y] = before / localCards_[x] * gained;
        if (at_[y] < 0 || weight_[y] == before) continue;
        const auto q = static_cast<std::size_t>(at_[y]);
        if (weight_[y] < before)
          up(q);
        else
          down(q);
      }
  }
  return true;
}

// Multiplies the factors holding local variable x and sums x out of the
// product.
Eliminator::Outcome Eliminator::Eliminate(int x) {
  taking_.clear();
  dims_.clear();
  int low = 0;
  int high = 0;
  int exponent = 0;
  for (int id : holding_[static_cast<std::size_t>(x)]) {
    const Factor& f = factors_[id];
    if (!f.alive) continue;
    const int* vars = vars_.data() + f.varBegin;
    taking_.push_back(id);
    low += f.low;
    high += f.high;
    exponent += f.exponent;
    for (int a = 0; a < f.varCount; ++a)
      if (vars[a] != x && dimOf_[vars[a]] < 0) {
        dimOf_[vars[a]] = static_cast<int>(dims_.size());
        dims_.push_back(vars[a]);
      }
  }
  const int cardX = localCards_[x];
  const std::size_t k = taking_.size();
  if (k > 1 && (low < kLowest || high + ExponentOf(cardX) > kHighest))
    return Outcome::kFallBack;
  const int outer = static_cast<int>(dims_.size());
  if (outer == 0) {
    // Every factor holds x alone (the commonest step): a sum of products.
    double sum = 0;
    for (int s = 0; s < cardX; ++s) {
      double p = 1;
      for (int id : taking_) p *= cells_[factors_[id].begin + s];
      sum += p;
    }
    for (int id : taking_) factors_[id].alive = false;
    lastWork_ += static_cast<double>(cardX) * static_cast<double>(k);
    if (!(sum > 0)) return Outcome::kImpossible;
    Scalar(sum, exponent);
    return Outcome::kDone;
  }
  dimOf_[x] = outer;
  // strides_[d * k + j]: factor j's stride along dimension d (x last).
  strides_.assign(static_cast<std::size_t>(outer + 1) * k, 0);
  tables_.resize(k);
  for (std::size_t j = 0; j < k; ++j) {
    Factor& f = factors_[taking_[j]];
    const int* vars = vars_.data() + f.varBegin;
    std::size_t stride = 1;
    for (int a = f.varCount; a-- > 0;) {
      strides_[static_cast<std::size_t>(dimOf_[vars[a]]) * k + j] = stride;
      stride *= static_cast<std::size_t>(localCards_[vars[a]]);
    }
    f.alive = false;
  }
  Factor r;
  r.varBegin = static_cast<int>(vars_.size());
  r.varCount = outer;
  r.cells = 1;
  for (int d = 0; d < outer; ++d)
    r.cells *= static_cast<std::size_t>(localCards_[dims_[d]]);
  r.exponent = exponent;
  r.begin = cells_.size();
  if (!Room(r.cells)) return Outcome::kFallBack;
  cells_.resize(r.begin + r.cells);
  vars_.insert(vars_.end(), dims_.begin(), dims_.end());
  for (int v : dims_) dimOf_[v] = -1;
  dimOf_[x] = -1;
  for (std::size_t j = 0; j < k; ++j)
    tables_[j] = cells_.data() + factors_[taking_[j]].begin;
  lastWork_ += static_cast<double>(r.cells) * cardX * static_cast<double>(k);

  double* out = cells_.data() + r.begin;
  const std::size_t* sx = strides_.data() + static_cast<std::size_t>(outer) * k;
  double top = 0;
  double least = std::numeric_limits<double>::infinity();
  if (outer == 1) {
    // Onto one variable (the next commonest step): two plain loops.
    const std::size_t* sy = strides_.data();
    const int cardY = localCards_[dims_[0]];
    for (int a = 0; a < cardY; ++a) {
      double sum = 0;
      for (int s = 0; s < cardX; ++s) {
        double p = 1;
        for (std::size_t j = 0; j < k; ++j)
          p *= tables_[j][static_cast<std::size_t>(a) * sy[j] +
                          static_cast<std::size_t>(s) * sx[j]];
        sum += p;
      }
      out[a] = sum;
      top = std::max(top, sum);
      if (sum > 0) least = std::min(least, sum);
    }
    if (!Settle(r, top, least)) return Outcome::kImpossible;
    return Keep(r);
  }
  index_.assign(k, 0);
  counter_.assign(static_cast<std::size_t>(outer), 0);
  for (std::size_t i = 0;;) {
    double sum = 0;
    if (k == 1) {
      const double* a = tables_[0] + index_[0];
      for (int s = 0; s < cardX; ++s) sum += a[s * sx[0]];
    } else if (k == 2) {
      const double* a = tables_[0] + index_[0];
      const double* b = tables_[1] + index_[1];
      for (int s = 0; s < cardX; ++s) sum += a[s * sx[0]] * b[s * sx[1]];
    } else {
      for (int s = 0; s < cardX; ++s) {
        double p = tables_[0][index_[0] + s * sx[0]];
        for (std::size_t j = 1; j < k; ++j)
          p *= tables_[j][index_[j] + s * sx[j]];
        sum += p;
      }
    }
    out[i++] = sum;
    top = std::max(top, sum);
    if (sum > 0) least = std::min(least, sum);
    int d = outer - 1;
    for (; d >= 0; --d) {
      const std::size_t* sd = strides_.data() + static_cast<std::size_t>(d) * k;
      const int card = localCards_[dims_[d]];
      for (std::size_t j = 0; j < k; ++j) index_[j] += sd[j];
      if (++counter_[d] < card) break;
      for (std::size_t j = 0; j < k; ++j)
        index_[j] -= sd[j] * static_cast<std::size_t>(card);
      counter_[d] = 0;
    }
    if (d < 0) break;
  }
  if (!Settle(r, top, least)) return Outcome::kImpossible;
  return Keep(r);
}

// The product of the factors left, all over the target, into `posterior`
// divided by its sum; *log2Evidence gets the log2 of the whole product.
Eliminator::Outcome Eliminator::Finish(int targetLocal,
                                       std::vector<double>& posterior,
                                       double* log2Evidence) {
  const int card = localCards_[targetLocal];
  posterior.assign(static_cast<std::size_t>(card), 1.0);
  int low = 0;
  int high = 0;
  long exponent = scalarExponent_;
  int count = 0;
  for (const Factor& f : factors_) {
    if (!f.alive) continue;
    low += f.low;
    high += f.high;
    exponent += f.exponent;
    ++count;
  }
  if (count > 1 && (low < kLowest || high > kHighest))
    return Outcome::kFallBack;
  lastWork_ += static_cast<double>(count) * card;
  for (const Factor& f : factors_) {
    if (!f.alive) continue;
    const double* c = cells_.data() + f.begin;
    for (int s = 0; s < card; ++s) posterior[s] *= c[s];
  }
  double sum = 0;
  for (double p : posterior) sum += p;
  if (!(sum > 0)) return Outcome::kImpossible;
  for (double& p : posterior) p /= sum;
  *log2Evidence =
      std::log2(sum) + std::log2(scalar_) + static_cast<double>(exponent);
  return Outcome::kDone;
}

bool Eliminator::Query(const FamilyTables& t, const Evidence& e, int target,
                       bool probabilityOfEvidence, QueryResult& result) {
  const int* states = e.Observed().empty() ? nullptr : e.States();
  if (e.Empty() || (states && states[target] >= 0)) return false;
  const int n = static_cast<int>(t.VariableCount());
  relevance_.Mark(t, e, target);
  // P(evidence) needs, of the rest, the tables above a finding (the others
  // sum to 1, as barren ones do); a posterior alone needs only the parts of
  // the rest that no witness shows possible.
  const detail::Relevance::Witness witness = probabilityOfEvidence
                                                 ? Relevance::Witness::kFailed
                                                 : relevance_.FindWitness(t, e);
  if (witness == Relevance::Witness::kImpossible) {
    SetImpossible(result);
    return true;
  }
  const bool someRest =
      !probabilityOfEvidence && witness == Relevance::Witness::kFailed;
  if (someRest) relevance_.MarkFailedParts(t, e);
  if (probabilityOfEvidence) relevance_.MarkFindingAncestors(t, e);
  local_.resize(static_cast<std::size_t>(n), -1);
  for (int g : globalOf_) local_[g] = -1;
  globalOf_.clear();
  for (std::size_t u = 0; u < localCards_.size() && u < holding_.size(); ++u)
    holding_[u].clear();
  localCards_.clear();
  unary_.clear();
  factors_.clear();
  vars_.clear();
  cells_.clear();
  scalar_ = 1;
  scalarExponent_ = 0;
  lastWork_ = 0;
  Outcome outcome = Outcome::kDone;
  // The requisite tables first, so that their variables, and with them the
  // order and every product that reaches the target, are the same whether
  // the rest is summed or not: the posterior does not depend on asking
  // for P(evidence).
  for (int v : relevance_.RequisiteList()) {
    outcome = Slice(t, e, v);
    if (outcome != Outcome::kDone) break;
  }
  for (int v = 0; v < n && outcome == Outcome::kDone &&
                  (probabilityOfEvidence || someRest);
       ++v)
    if (!relevance_.Requisite(v) && !relevance_.Barren(v, states) &&
        (probabilityOfEvidence ? relevance_.FindingAncestor(v)
                               : relevance_.InFailedPart(v)))
      outcome = Slice(t, e, v);
  if (outcome == Outcome::kFallBack) return false;
  double log2Evidence = 0;
  if (outcome == Outcome::kDone) {
    const int targetLocal = local_[target];
    if (!Order(targetLocal)) return false;
    dimOf_.assign(localCards_.size(), -1);
    for (std::size_t q = 0; q < order_.size() && outcome == Outcome::kDone; ++q)
      outcome = Eliminate(order_[q]);
    if (outcome == Outcome::kDone) {
      outcome = Finish(targetLocal, posterior_, &log2Evidence);
    }
  }
  if (outcome == Outcome::kFallBack) return false;
  if (outcome == Outcome::kImpossible) {
    SetImpossible(result);
    return true;
  }
  result.impossible = false;
  result.posteriors.resize(1);
  result.posteriors[0].assign(posterior_.begin(), posterior_.end());
  if (probabilityOfEvidence) {
    result.logProbabilityOfEvidence = log2Evidence * kLn2;
    result.probabilityOfEvidence = std::exp(result.logProbabilityOfEvidence);
  } else {
    result.logProbabilityOfEvidence = std::numeric_limits<double>::quiet_NaN();
    result.probabilityOfEvidence = std::numeric_limits<double>::quiet_NaN();
  }
  return true;
}

}  // namespace bnpmml::detail
