#include "relevance.h"

#include <algorithm>
#include <cmath>

namespace bnpmml::detail {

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
    std::size_t stride = states;
    std::vector<std::size_t> strides(var.parents.size());
    for (std::size_t k = var.parents.size(); k-- > 0;) {
      strides[k] = stride;
      stride *= static_cast<std::size_t>(t.cards[var.parents[k]]);
    }
    for (std::size_t k = 0; k < var.parents.size(); ++k) {
      t.parents.push_back(var.parents[k]);
      t.rowStrides.push_back(strides[k]);
      children[var.parents[k]].push_back(static_cast<int>(v));
    }
    t.parentBegin.push_back(static_cast<int>(t.parents.size()));
    t.offset.push_back(t.values.size());
    bool positive = true;
    int low = 0;
    bool any = false;
    for (std::size_t r = 0; r < var.table.rows; ++r) {
      const double* row = var.table.probabilities.data() + r * states;
      double sum = 0;
      for (std::size_t s = 0; s < states; ++s) sum += row[s];
      for (std::size_t s = 0; s < states; ++s) {
        const double p = row[s] / sum;
        t.values.push_back(p);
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
  return t;
}

void Relevance::Mark(const FamilyTables& t, const Evidence& e, int target) {
  const std::size_t n = t.VariableCount();
  top_.assign(n, 0);
  bottom_.assign(n, 0);
  stack_.clear();
  const int* states = e.Observed().empty() ? nullptr : e.States();
  const bool weighted = !e.Weighted().empty();
  auto toParents = [&](int v) {
    for (int k = t.parentBegin[v]; k < t.parentBegin[v + 1]; ++k)
      stack_.push_back(t.parents[k] << 1 | 1);
  };
  // Into the children; a likelihood, an observed child, sends it back up.
  auto toChildren = [&](int v) {
    for (int k = t.childBegin[v]; k < t.childBegin[v + 1]; ++k)
      stack_.push_back(t.children[k] << 1);
    if (weighted && !e.Weights(v).empty()) stack_.push_back(v << 1 | 1);
  };
  stack_.push_back(target << 1 | 1);
  while (!stack_.empty()) {
    const int item = stack_.back();
    stack_.pop_back();
    const int v = item >> 1;
    const bool fromChild = item & 1;
    const bool observed = states && states[v] >= 0;
    if (observed) {
      if (!fromChild && !top_[v]) {
        top_[v] = 1;
        toParents(v);
      }
      continue;
    }
    if (fromChild && !top_[v]) {
      top_[v] = 1;
      toParents(v);
    }
    if (!bottom_[v]) {
      bottom_[v] = 1;
      toChildren(v);
    }
  }
}

bool Relevance::RestIsPossible(const FamilyTables& t, const Evidence& e) {
  const int* states = e.Observed().empty() ? nullptr : e.States();
  const bool weighted = !e.Weighted().empty();
  assigned_.resize(t.VariableCount());
  for (int v : t.topological) {
    if (top_[v] || Barren(v, states)) continue;
    const int own = states ? states[v] : -1;
    const std::vector<double>* w =
        weighted && !e.Weights(v).empty() ? &e.Weights(v) : nullptr;
    if (t.positive[v] && (own >= 0 || !w)) {
      assigned_[v] = own >= 0 ? own : 0;
      continue;
    }
    // The rest's parents are observed or of the rest, so assigned already.
    std::size_t row = 0;
    for (int k = t.parentBegin[v]; k < t.parentBegin[v + 1]; ++k) {
      const int p = t.parents[k];
      const int s = states && states[p] >= 0 ? states[p] : assigned_[p];
      row += t.rowStrides[k] * static_cast<std::size_t>(s);
    }
    const double* entries = t.Table(v) + row;
    if (own >= 0) {
      if (!(entries[own] > 0)) return false;
      continue;
    }
    int best = -1;
    for (int s = 0; s < t.cards[v]; ++s)
      if (entries[s] > 0 && (!w || (*w)[s] > 0)) {
        best = s;
        break;
      }
    if (best < 0) return false;
    assigned_[v] = best;
  }
  return true;
}

}  // namespace bnpmml::detail
