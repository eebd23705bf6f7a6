// Tables estimated from count tables: a fit that replaces a network's
// tables, and continued training that adds new counts to those a network's
// rows carry (their probabilities times their totalN).
#ifndef BNPMML_LEARN_FIT_H_
#define BNPMML_LEARN_FIT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "bnpmml/counts.h"
#include "bnpmml/learn_export.h"
#include "bnpmml/network.h"

namespace bnpmml {

// Pseudo-counts added to every cell of a row before it is divided by its
// sum.
struct Prior {
  enum class Kind {
    kNone,       // maximum likelihood
    kLaplace,    // 1 per cell
    kDirichlet,  // `value` per cell
    kBdeu,       // value / (q r) per cell: q rows, r states
  };
  Kind kind = Kind::kNone;
  double value = 0;
};

// "none", "laplace", "dirichlet:A" or "bdeu:ESS" with A, ESS positive
// numbers. Throws std::invalid_argument saying what is wrong with `text`.
BNPMML_LEARN_EXPORT Prior ParsePrior(const std::string& text);

// What a fit or an update met.
struct BNPMML_LEARN_EXPORT FitReport {
  // Per variable, the rows whose parent configuration no counted record
  // had (after an update: rows that still have no count at all).
  std::vector<std::size_t> unseenRows;
  std::size_t UnseenTotal() const;
};

// `structure` with every table replaced by the estimate from `counts`
// (counts of `structure`'s own families): each row the counts plus the
// prior, divided by their sum, its totalN the row's counted total. A row
// no record reached is the prior's row, or uniform without a prior, with
// totalN 0. Throws std::invalid_argument when `counts` has other families.
BNPMML_LEARN_EXPORT Network Fit(const Network& structure, const Counts& counts,
                                const Prior& prior,
                                FitReport* report = nullptr);

// `network` trained on: each row's counts are its probabilities times its
// totalN (none for a row never given) plus the new counts; the new row is
// their ratio, totalN their sum. A row that ends with no count keeps its
// probabilities (uniform when it had none). Without a prior,
// Update(Fit(A), counts of B) equals Fit(A and B) to rounding. Throws
// std::invalid_argument when `counts` has other families than the
// network's, or a table is absent or not shaped by its parents.
BNPMML_LEARN_EXPORT Network Update(const Network& network, const Counts& counts,
                                   FitReport* report = nullptr);

}  // namespace bnpmml

#endif  // BNPMML_LEARN_FIT_H_
