#include "bnpmml/em.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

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
  JointsResult result;
  Counts counts;
  double logLikelihood = 0;
  std::size_t impossible = 0;
  Worker(std::shared_ptr<const JunctionTree> tree, const Counts& zero,
         std::size_t variables)
      : workspace(std::move(tree)), evidence(variables), counts(zero) {}
};

// Each family as a set of variables, parents first and the child last,
// so that its joint posterior has the layout of its count table.
std::vector<std::vector<int>> FamilySets(const Counts& counts) {
  std::vector<std::vector<int>> sets(counts.FamilyCount());
  for (std::size_t f = 0; f < sets.size(); ++f) {
    sets[f] = counts.FamilyAt(f).parents;
    sets[f].push_back(counts.FamilyAt(f).child);
  }
  return sets;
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

// One record's expected counts: a complete record counts whole; any
// other takes one propagation of its observed values, after which each
// family with a missing member adds its joint posterior.
void ExpectRecord(const Network& net, const std::vector<std::vector<int>>& sets,
                  const int* states, double w, Worker& k) {
  k.evidence.Clear();
  for (std::size_t v = 0; v < net.variables.size(); ++v)
    if (states[v] >= 0) k.evidence.Observe(static_cast<int>(v), states[v]);
  if (k.evidence.Observed().size() == net.variables.size()) {
    const double log = CompleteLog(net, states);
    if (std::isinf(log)) {
      ++k.impossible;
      return;
    }
    k.logLikelihood += w * log;
    k.counts.Add(states, w, Missing::kAvailable);
    return;
  }
  k.workspace.Joints(k.evidence, sets, k.result);
  if (k.result.impossible) {
    ++k.impossible;
    return;
  }
  k.logLikelihood += w * k.result.logProbabilityOfEvidence;
  ++k.counts.records;
  ++k.counts.used;
  k.counts.weight += w;
  for (std::size_t f = 0; f < sets.size(); ++f) {
    std::vector<double>& t = k.counts.Table(f);
    bool complete = true;
    for (int v : sets[f]) complete = complete && states[v] >= 0;
    if (complete) {
      std::size_t cell = 0;
      for (int v : sets[f])
        cell = cell * net.StateCount(v) + static_cast<std::size_t>(states[v]);
      t[cell] += w;
      continue;
    }
    const std::vector<double>& p = k.result.tables[f];
    for (std::size_t i = 0; i < p.size(); ++i) t[i] += w * p[i];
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
  const std::vector<std::vector<int>> sets = FamilySets(zero);
  tbb::enumerable_thread_specific<Worker> workers(tree, zero, n);
  // An arena of its own bounds these threads without limiting the
  // process's other work, as a process-wide limit would.
  tbb::task_arena arena(threads < 1 ? 1 : threads);
  arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, records.size(), 256),
        [&](const tbb::blocked_range<std::size_t>& range) {
          Worker& k = workers.local();
          for (std::size_t r = range.begin(); r != range.end(); ++r)
            ExpectRecord(network, sets, records.states.data() + r * n,
                         records.weights[r], k);
        });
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
