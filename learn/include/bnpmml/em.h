// Expectation-maximisation for records with missing values: each record
// counts for every completion of its missing cells, weighted by that
// completion's posterior under the current tables (from the junction
// tree), and the tables are refitted from those expected counts until the
// log-likelihood of the observed values stops growing.
#ifndef BNPMML_LEARN_EM_H_
#define BNPMML_LEARN_EM_H_

#include <cstddef>
#include <functional>

#include "bnpmml/counts.h"
#include "bnpmml/fit.h"
#include "bnpmml/inference.h"
#include "bnpmml/learn_export.h"
#include "bnpmml/network.h"

namespace bnpmml {

struct EmOptions {
  // Stop when the log-likelihood's gain over the previous iteration is
  // below this share of its size.
  double tolerance = 1e-8;
  int maxIterations = 100;
  int threads = 1;
  // Bound on each junction tree compiled, as for JunctionTree::Compile.
  CompileOptions compile;
  // Called after each iteration's E-step with the iteration (from 1) and
  // the log-likelihood of the tables it started from.
  std::function<void(int iteration, double logLikelihood)> progress;
};

struct EmResult {
  Network network;
  int iterations = 0;
  double logLikelihood = 0;  // of the tables the last E-step used
  bool converged = false;    // below the tolerance before maxIterations
  // Records whose observed values are impossible under the tables of the
  // last E-step: they counted for nothing in it.
  std::size_t impossible = 0;
};

// The expected counts of `network`'s families from `records` under
// `network`'s tables, and in *logLikelihood (when given) the weighted log
// probability of the records' observed values (impossible records left
// out, counted in *impossible). Throws what JunctionTree::Compile throws.
BNPMML_LEARN_EXPORT Counts ExpectedCounts(const Network& network,
                                          const StateRecords& records,
                                          int threads,
                                          double* logLikelihood = nullptr,
                                          std::size_t* impossible = nullptr,
                                          const CompileOptions& compile = {});

// EM from `start`'s structure: from its own tables when they are sound
// (Validate finds no problem), else from uniform ones; each M-step is
// Fit with `prior`. Throws what JunctionTree::Compile throws.
BNPMML_LEARN_EXPORT EmResult FitEm(const Network& start,
                                   const StateRecords& records,
                                   const Prior& prior, const EmOptions& options,
                                   FitReport* report = nullptr);

}  // namespace bnpmml

#endif  // BNPMML_LEARN_EM_H_
