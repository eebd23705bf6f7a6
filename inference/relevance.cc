#include "relevance.h"

#include <algorithm>
#include <cmath>

namespace bnpmml::detail {

namespace {

// Per variable and state: whether every table of its children is positive
// wherever the variable is in that state, so that the witness can take it
// without looking at the children.
void MarkSafeStates(FamilyTables& t) {
  const std::size_t n = t.VariableCount();
  t.stateBegin.assign(n + 1, 0);
  for (std::size_t v = 0; v < n; ++v)
    t.stateBegin[v + 1] =
        t.stateBegin[v] + static_cast<std::size_t>(t.cards[v]);
  t.safe.assign(t.stateBegin[n], 1);
  for (std::size_t c = 0; c < n; ++c) {
    if (t.positive[c]) continue;
    const int first = t.parentBegin[c];
    const int count = t.parentBegin[c + 1] - first;
    const std::size_t cells =
        t.ownStride[c] * static_cast<std::size_t>(t.cards[c]);
    const double* table = t.Table(static_cast<int>(c));
    for (std::size_t i = 0; i < cells; ++i) {
      if (table[i] > 0) continue;
      // The parents' states of this zero.
      for (int k = 0; k < count; ++k) {
        const int p = t.parents[first + k];
        const std::size_t s =
            i / t.rowStrides[first + k] % static_cast<std::size_t>(t.cards[p]);
        t.safe[t.stateBegin[p] + s] = 0;
      }
    }
  }
}

// The bytes held for `variables` variables, `parents` entries of their
// parent lists, `cells` table cells and `states` states in all (the list of
// tables with a zero taken at its longest).
double HeldBytes(double variables, double parents, double cells,
                 double states) {
  const double ints = 7 * variables + 2 + 3 * parents;
  const double sizes = 4 * variables + 1 + 2 * parents;
  return ints * sizeof(int) + sizes * sizeof(std::size_t) +
         cells * sizeof(double) + (variables + states) * sizeof(char);
}

}  // namespace

double FamilyTables::Bytes() const {
  return HeldBytes(
      static_cast<double>(VariableCount()), static_cast<double>(parents.size()),
      static_cast<double>(values.size()), static_cast<double>(safe.size()));
}

double FamilyTableCells(const Network& net) {
  double cells = 0;
  for (const Variable& var : net.variables) {
    double c = static_cast<double>(var.states.size());
    for (int p : var.parents)
      c *= static_cast<double>(net.variables[p].states.size());
    cells += c;
  }
  return cells;
}

double FamilyTablesBytes(const Network& net) {
  double parents = 0;
  double states = 0;
  for (const Variable& var : net.variables) {
    parents += static_cast<double>(var.parents.size());
    states += static_cast<double>(var.states.size());
  }
  return HeldBytes(static_cast<double>(net.variables.size()), parents,
                   FamilyTableCells(net), states);
}

FamilyTables BuildFamilyTables(const Network& net) {
  FamilyTables t;
  const std::size_t n = net.variables.size();
  t.cards.resize(n);
  for (std::size_t v = 0; v < n; ++v)
    t.cards[v] = static_cast<int>(net.variables[v].states.size());
  std::vector<std::vector<int>> children(n);
  t.parentBegin.push_back(0);
  for (std::size_t v = 0; v < n; ++v) {
    const Variable& var = net.variables[v];
    const std::size_t states = var.states.size();
    const std::size_t parents = var.parents.size();
    // Our layout: the variable's own state slowest, then its parents by
    // rising state count, so that a table whose variable is observed is
    // read along its largest parent in one run.
    std::vector<std::size_t> rank(parents);
    for (std::size_t k = 0; k < parents; ++k) rank[k] = k;
    std::stable_sort(rank.begin(), rank.end(),
                     [&](std::size_t a, std::size_t b) {
                       return t.cards[var.parents[a]] < t.cards[var.parents[b]];
                     });
    std::vector<std::size_t> strides(parents);
    std::size_t stride = 1;
    for (std::size_t q = parents; q-- > 0;) {
      strides[rank[q]] = stride;
      stride *= static_cast<std::size_t>(t.cards[var.parents[rank[q]]]);
    }
    const std::size_t own = stride;
    t.layoutVars.push_back(static_cast<int>(v));
    t.layoutStrides.push_back(own);
    for (std::size_t q = 0; q < parents; ++q) {
      t.layoutVars.push_back(var.parents[rank[q]]);
      t.layoutStrides.push_back(strides[rank[q]]);
    }
    for (std::size_t k = 0; k < parents; ++k) {
      t.parents.push_back(var.parents[k]);
      t.rowStrides.push_back(strides[k]);
      children[var.parents[k]].push_back(static_cast<int>(v));
    }
    t.ownStride.push_back(own);
    t.parentBegin.push_back(static_cast<int>(t.parents.size()));
    const std::size_t begin = t.values.size();
    t.offset.push_back(begin);
    t.values.resize(begin + own * states);
    bool positive = true;
    int low = 0;
    bool any = false;
    for (std::size_t r = 0; r < var.table.rows; ++r) {
      const double* row = var.table.probabilities.data() + r * states;
      // The row's place: its parents' states, the last parent fastest.
      std::size_t at = begin;
      std::size_t rest = r;
      for (std::size_t k = parents; k-- > 0;) {
        const auto card = static_cast<std::size_t>(t.cards[var.parents[k]]);
        at += strides[k] * (rest % card);
        rest /= card;
      }
      double sum = 0;
      for (std::size_t x = 0; x < states; ++x) sum += row[x];
      for (std::size_t x = 0; x < states; ++x) {
        const double p = row[x] / sum;
        t.values[at + x * own] = p;
        positive = positive && p > 0;
        if (p > 0) {
          int e = 0;
          std::frexp(p, &e);
          low = any ? std::min(low, e) : e;
          any = true;
        }
      }
    }
    t.positive.push_back(positive ? 1 : 0);
    t.lowExponent.push_back(low);
  }
  t.childBegin.push_back(0);
  for (std::size_t v = 0; v < n; ++v) {
    t.children.insert(t.children.end(), children[v].begin(), children[v].end());
    t.childBegin.push_back(static_cast<int>(t.children.size()));
  }
  // Kahn's order; the network is acyclic once validated.
  std::vector<int> waiting(n);
  for (std::size_t v = 0; v < n; ++v)
    waiting[v] = t.parentBegin[v + 1] - t.parentBegin[v];
  for (std::size_t v = 0; v < n; ++v)
    if (waiting[v] == 0) t.topological.push_back(static_cast<int>(v));
  for (std::size_t q = 0; q < t.topological.size(); ++q) {
    const int v = t.topological[q];
    for (int k = t.childBegin[v]; k < t.childBegin[v + 1]; ++k)
      if (--waiting[t.children[k]] == 0) t.topological.push_back(t.children[k]);
  }
  // The variables whose tables hold a zero, with their parents.
  std::vector<char> fragile(n, 0);
  for (std::size_t v = 0; v < n; ++v) {
    if (t.positive[v]) continue;
    fragile[v] = 1;
    for (int k = t.parentBegin[v]; k < t.parentBegin[v + 1]; ++k)
      fragile[t.parents[k]] = 1;
  }
  for (int v : t.topological)
    if (fragile[v]) t.fragile.push_back(v);
  MarkSafeStates(t);
  return t;
}

void Relevance::Mark(const FamilyTables& t, const Evidence& e, int target) {
  const std::size_t n = t.VariableCount();
  mark_.assign(n, 0);
  stack_.clear();
  requisite_.clear();
  const int* states = e.Observed().empty() ? nullptr : e.States();
  const bool weighted = !e.Weighted().empty();
  auto observed = [&](int v) { return states && states[v] >= 0; };
  // Visits that would change nothing are not stacked: an observed parent
  // passes nothing on from a child, and a variable passes on once each way.
  auto toParents = [&](int v) {
    for (int k = t.parentBegin[v]; k < t.parentBegin[v + 1]; ++k) {
      const int p = t.parents[k];
      if (!observed(p) && mark_[p] != (kTop | kBottom))
        stack_.push_back(p << 1 | 1);
    }
  };
  // Into the children; a likelihood, an observed child, sends it back up.
  auto toChildren = [&](int v) {
    for (int k = t.childBegin[v]; k < t.childBegin[v + 1]; ++k) {
      const int c = t.children[k];
      if (!(mark_[c] & (observed(c) ? kTop : kBottom)))
        stack_.push_back(c << 1);
    }
    if (weighted && !e.Weights(v).empty()) stack_.push_back(v << 1 | 1);
  };
  stack_.push_back(target << 1 | 1);
  while (!stack_.empty()) {
    const int item = stack_.back();
    stack_.pop_back();
    const int v = item >> 1;
    const bool fromChild = item & 1;
    if (observed(v)) {
      if (!fromChild && !(mark_[v] & kTop)) {
        mark_[v] |= kTop;
        requisite_.push_back(v);
        toParents(v);
      }
      continue;
    }
    if (fromChild && !(mark_[v] & kTop)) {
      mark_[v] |= kTop;
      requisite_.push_back(v);
      toParents(v);
    }
    if (!(mark_[v] & kBottom)) {
      mark_[v] |= kBottom;
      toChildren(v);
    }
  }
}

// Whether each observed child of v in the rest whose parents are all set
// (observed or assigned) has a positive entry.
bool Relevance::ChildrenPossible(const FamilyTables& t, const int* states,
                                 int v) const {
  for (int k = t.childBegin[v]; k < t.childBegin[v + 1]; ++k) {
    const int c = t.children[k];
    if (!states || states[c] < 0 || (mark_[c] & kTop) || t.positive[c])
      continue;
    std::size_t row = 0;
    bool set = true;
    for (int j = t.parentBegin[c]; j < t.parentBegin[c + 1] && set; ++j) {
      const int p = t.parents[j];
      const int s = states[p] >= 0 ? states[p] : assigned_[p];
      set = s >= 0;
      row += t.rowStrides[j] * static_cast<std::size_t>(set ? s : 0);
    }
    if (set &&
        !(t.Table(
              c)[row + t.ownStride[c] * static_cast<std::size_t>(states[c])] >
          0))
      return false;
  }
  return true;
}

void Relevance::MarkFindingAncestors(const FamilyTables& t, const Evidence& e) {
  ancestor_.assign(t.VariableCount(), 0);
  stack_.clear();
  for (int v : e.Observed()) stack_.push_back(v);
  for (int v : e.Weighted()) stack_.push_back(v);
  while (!stack_.empty()) {
    const int v = stack_.back();
    stack_.pop_back();
    if (ancestor_[v]) continue;
    ancestor_[v] = 1;
    for (int k = t.parentBegin[v]; k < t.parentBegin[v + 1]; ++k)
      if (!ancestor_[t.parents[k]]) stack_.push_back(t.parents[k]);
  }
}

Relevance::Witness Relevance::FindWitness(const FamilyTables& t,
                                          const Evidence& e) {
  const int* states = e.Observed().empty() ? nullptr : e.States();
  const bool weighted = !e.Weighted().empty();
  assigned_.resize(t.VariableCount(), -1);
  for (int v : t.fragile) assigned_[v] = -1;
  failed_.clear();
  // Only tables with a zero can fail, and only through their own variable
  // and parents: the others keep any state that a weight allows. A failure
  // is noted and the search goes on, so that the parts of the rest without
  // one are shown possible all the same.
  for (int v : t.fragile) {
    if ((mark_[v] & kTop) || Barren(v, states)) continue;
    const int own = states ? states[v] : -1;
    if (own >= 0 && t.positive[v]) continue;
    const double* entries = nullptr;
    bool free = false;  // an unobserved variable in v's table
    if (!t.positive[v]) {
      // Its parents are fragile too, observed or of the rest: set already.
      std::size_t row = 0;
      bool set = true;
      for (int k = t.parentBegin[v]; k < t.parentBegin[v + 1]; ++k) {
        const int p = t.parents[k];
        const bool seen = states && states[p] >= 0;
        free = free || !seen;
        const int s = seen ? states[p] : assigned_[p];
        set = set && s >= 0;
        row += t.rowStrides[k] * static_cast<std::size_t>(s < 0 ? 0 : s);
      }
      if (!set) {
        failed_.push_back(v);
        if (own < 0) assigned_[v] = 0;
        continue;
      }
      entries = t.Table(v) + row;
    }
    const std::size_t step = t.ownStride[v];
    if (own >= 0) {
      if (!(entries[static_cast<std::size_t>(own) * step] > 0)) {
        // With its whole family observed, the evidence is impossible.
        if (!free) return Witness::kImpossible;
        failed_.push_back(v);
      }
      continue;
    }
    const std::vector<double>* w =
        weighted && !e.Weights(v).empty() ? &e.Weights(v) : nullptr;
    // A state with positive entry and weight that also keeps positive each
    // observed child whose other parents are already set.
    int best = -1;
    int fallback = -1;
    const char* safe = t.safe.data() + t.stateBegin[v];
    for (int s = 0; s < t.cards[v] && best < 0; ++s) {
      if ((entries && !(entries[s * step] > 0)) || (w && !((*w)[s] > 0)))
        continue;
      if (safe[s]) best = s;
      if (fallback < 0) fallback = s;
    }
    for (int s = 0; s < t.cards[v] && best < 0; ++s) {
      if ((entries && !(entries[s * step] > 0)) || (w && !((*w)[s] > 0)))
        continue;
      assigned_[v] = s;
      if (ChildrenPossible(t, states, v)) best = s;
    }
    if (best < 0) best = fallback;
    if (best < 0) {
      failed_.push_back(v);
      best = 0;
    }
    assigned_[v] = best;
  }
  return failed_.empty() ? Witness::kPossible : Witness::kFailed;
}

// From the tables where the witness failed, through the unobserved
// variables that the rest's tables share: the rest's sum is the product of
// such parts' sums, and only those with a failure need summing.
void Relevance::MarkFailedParts(const FamilyTables& t, const Evidence& e) {
  const int* states = e.Observed().empty() ? nullptr : e.States();
  const std::size_t n = t.VariableCount();
  failedPart_.assign(n, 0);
  reached_.assign(n, 0);
  stack_.clear();
  auto reach = [&](int u) {
    if ((!states || states[u] < 0) && !reached_[u]) {
      reached_[u] = 1;
      stack_.push_back(u);
    }
  };
  auto take = [&](int w) {
    if (failedPart_[w] || (mark_[w] & kTop) || Barren(w, states)) return;
    failedPart_[w] = 1;
    reach(w);
    for (int k = t.parentBegin[w]; k < t.parentBegin[w + 1]; ++k)
      reach(t.parents[k]);
  };
  for (int v : failed_) take(v);
  while (!stack_.empty()) {
    const int u = stack_.back();
    stack_.pop_back();
    take(u);
    for (int k = t.childBegin[u]; k < t.childBegin[u + 1]; ++k)
      take(t.children[k]);
  }
}

}  // namespace bnpmml::detail
