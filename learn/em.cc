#include "bnpmml/em.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bnpmml/inference.h"

namespace bnpmml {

namespace {

// What one thread needs for its records' E-step.
struct Worker {
  Workspace workspace;
  Evidence evidence;
  Evidence extended;
  QueryResult result;
  QueryResult conditioned;
  Counts counts;
  double logLikelihood = 0;
  std::size_t impossible = 0;
  std::vector<int> missing;  // of the record
  std::vector<int> free;     // of a family
  std::vector<int> config;   // of a family's free variables but the last
  Worker(std::shared_ptr<const JunctionTree> tree, const Counts& zero,
         std::size_t variables)
      : workspace(std::move(tree)),
        evidence(variables),
        extended(variables),
        counts(zero) {}
};

// Adds `mass` times the distribution `p` of the last free variable of
// family f to the cells of its row, the other free variables in `config`.
void AddRow(Counts& counts, std::size_t f, const Network& net,
            const int* states, const std::vector<int>& free,
            const std::vector<int>& config, const std::vector<double>& p,
            double mass) {
  const Family& family = counts.FamilyAt(f);
  auto stateOf = [&](int v) {
    for (std::size_t i = 0; i + 1 < free.size(); ++i)
      if (free[i] == v) return config[i];
    return states[v];
  };
  const int last = free.back();
  std::size_t row = 0;
  int lastParent = -1;  // position of `last` among the parents, or -1
  for (std::size_t i = 0; i < family.parents.size(); ++i) {
    const int parent = family.parents[i];
    row = row * net.StateCount(parent);
    if (parent == last)
      lastParent = static_cast<int>(i);
    else
      row += static_cast<std::size_t>(stateOf(parent));
  }
  const std::size_t r = counts.States(f);
  std::vector<double>& t = counts.Table(f);
  if (lastParent < 0) {  // the child is the last free variable
    for (std::size_t k = 0; k < r; ++k) t[row * r + k] += mass * p[k];
    return;
  }
  std::size_t stride = 1;
  for (std::size_t i = family.parents.size();
       --i > static_cast<std::size_t>(lastParent);)
    stride *= net.StateCount(family.parents[i]);
  const auto child = static_cast<std::size_t>(stateOf(family.child));
  for (std::size_t s = 0; s < p.size(); ++s)
    t[(row + s * stride) * r + child] += mass * p[s];
}

// The log probability of a complete record under the tables; -infinity
// when a cell it needs is 0.
double CompleteLog(const Network& net, const int* states) {
  double sum = 0;
  std::vector<int> parents;
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    const Variable& var = net.variables[v];
    parents.clear();
    for (int p : var.parents) parents.push_back(states[p]);
    const std::size_t row = net.RowIndex(static_cast<int>(v), parents.data());
    sum +=
        std::log(var.table.probabilities[row * var.states.size() +
                                         static_cast<std::size_t>(states[v])]);
  }
  return sum;
}

// One record's expected counts: families with no missing member count
// whole, those with one take its posterior, and those with more take the
// posterior of the last given each configuration of the others.
void ExpectRecord(const Network& net, const int* states, double w, Worker& k) {
  k.evidence.Clear();
  k.missing.clear();
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    if (states[v] >= 0)
      k.evidence.Observe(static_cast<int>(v), states[v]);
    else
      k.missing.push_back(static_cast<int>(v));
  }
  if (k.missing.empty()) {
    const double log = CompleteLog(net, states);
    if (std::isinf(log)) {
      ++k.impossible;
      return;
    }
    k.logLikelihood += w * log;
    k.counts.Add(states, w, Missing::kAvailable);
    return;
  }
  k.workspace.Query(k.evidence, k.missing, k.result);
  if (k.result.impossible) {
    ++k.impossible;
    return;
  }
  k.logLikelihood += w * k.result.logProbabilityOfEvidence;
  ++k.counts.records;
  ++k.counts.used;
  k.counts.weight += w;
  for (std::size_t f = 0; f < k.counts.FamilyCount(); ++f) {
    const Family& family = k.counts.FamilyAt(f);
    k.free.clear();
    for (int p : family.parents)
      if (states[p] < 0) k.free.push_back(p);
    if (states[family.child] < 0) k.free.push_back(family.child);
    if (k.free.empty()) {
      std::size_t row = 0;
      for (int p : family.parents)
        row = row * net.StateCount(p) + static_cast<std::size_t>(states[p]);
      k.counts.Table(f)[row * k.counts.States(f) +
                        static_cast<std::size_t>(states[family.child])] += w;
      continue;
    }
    if (k.free.size() == 1) {
      k.config.clear();
      AddRow(k.counts, f, net, states, k.free, k.config,
             k.result.Posterior(k.free[0]), w);
      continue;
    }
    // Each configuration of all free variables but the last.
    const std::size_t others = k.free.size() - 1;
    k.config.assign(others, 0);
    const std::vector<int> target = {k.free.back()};
    for (;;) {
      k.extended = k.evidence;
      for (std::size_t i = 0; i < others; ++i)
        k.extended.Observe(k.free[i], k.config[i]);
      k.workspace.Query(k.extended, target, k.conditioned);
      if (!k.conditioned.impossible) {
        const double share = std::exp(k.conditioned.logProbabilityOfEvidence -
                                      k.result.logProbabilityOfEvidence);
        AddRow(k.counts, f, net, states, k.free, k.config,
               k.conditioned.posteriors[0], w * share);
      }
      std::size_t i = others;
      while (i-- > 0) {
        if (++k.config[i] < static_cast<int>(net.StateCount(k.free[i]))) break;
        k.config[i] = 0;
      }
      if (i == static_cast<std::size_t>(-1)) break;
    }
  }
}

// `start` with uniform tables.
Network Uniform(const Network& start) {
  const Counts none(start);
  return Fit(start, none, {});
}

}  // namespace

Counts ExpectedCounts(const Network& network, const StateRecords& records,
                      int threads, double* logLikelihood,
                      std::size_t* impossible, const CompileOptions& compile) {
  const std::shared_ptr<const JunctionTree> tree =
      JunctionTree::Compile(network, compile);
  const Counts zero(network);
  const std::size_t n = network.variables.size();
  tbb::global_control parallelism(
      tbb::global_control::max_allowed_parallelism,
      static_cast<std::size_t>(threads < 1 ? 1 : threads));
  tbb::enumerable_thread_specific<Worker> workers(tree, zero, n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      Worker& k = workers.local();
                      for (std::size_t r = range.begin(); r != range.end(); ++r)
                        ExpectRecord(network, records.states.data() + r * n,
                                     records.weights[r], k);
                    });
  Counts total = zero;
  double ll = 0;
  std::size_t lost = 0;
  for (const Worker& k : workers) {
    total += k.counts;
    ll += k.logLikelihood;
    lost += k.impossible;
  }
  total.records += lost;
  if (logLikelihood) *logLikelihood = ll;
  if (impossible) *impossible = lost;
  return total;
}

EmResult FitEm(const Network& start, const StateRecords& records,
               const Prior& prior, const EmOptions& options,
               FitReport* report) {
  EmResult out;
  out.network = Validate(start).empty() ? start : Uniform(start);
  double previous = 0;
  for (int i = 1; i <= options.maxIterations; ++i) {
    double ll = 0;
    std::size_t impossible = 0;
    const Counts expected =
        ExpectedCounts(out.network, records, options.threads, &ll, &impossible,
                       options.compile);
    if (options.progress) options.progress(i, ll);
    const bool small = i > 1 && std::abs(ll - previous) <=
                                    options.tolerance * std::abs(previous);
    out.iterations = i;
    out.logLikelihood = ll;
    out.impossible = impossible;
    if (small) {
      out.converged = true;
      break;
    }
    out.network = Fit(start, expected, prior, report);
    previous = ll;
  }
  return out;
}

}  // namespace bnpmml
