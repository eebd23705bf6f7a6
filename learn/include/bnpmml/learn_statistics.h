// Independence tests, mutual information and family scores over
// contingency counts.
#ifndef BNPMML_LEARN_STATISTICS_H_
#define BNPMML_LEARN_STATISTICS_H_

#include <cstddef>
#include <vector>

#include "bnpmml/contingency.h"
#include "bnpmml/learn_export.h"

namespace bnpmml::learn {

enum class Test { kG2, kChi2 };  // likelihood ratio, Pearson

struct TestResult {
  double statistic = 0;
  double df = 0;
  double pValue = 1;
};

// A test of X and Y over a table laid out [stratum][x][y]. Degrees of
// freedom are summed over the strata, each counting (a - 1)(b - 1) with a
// and b the states of X and of Y seen in that stratum (at least one each):
// an empty row or column is a structural zero and an empty stratum adds
// nothing. With no degree of freedom left the p-value is 1.
BNPMML_LEARN_EXPORT TestResult TestTable(const std::vector<double>& counts,
                                         std::size_t strata, int rx, int ry,
                                         Test test);
// X ⟂ Y | Z from `counts`. With fewer than 5 records per cell on average
// (over every configuration of Z) the test has no power and finds
// independence: statistic 0, p-value 1. Throws std::length_error as Count
// does.
BNPMML_LEARN_EXPORT TestResult IndependenceTest(const ContingencyCounts& counts,
                                                int x, int y,
                                                const std::vector<int>& z,
                                                Test test,
                                                std::size_t maxCells);

// P(chi-square with `df` degrees of freedom > `statistic`), by the
// regularised upper incomplete gamma function; 1 for df <= 0.
BNPMML_LEARN_EXPORT double ChiSquarePValue(double statistic, double df);

// I(X; Y | Z) in nats over a table laid out as TestTable's.
BNPMML_LEARN_EXPORT double MutualInformationTable(
    const std::vector<double>& counts, std::size_t strata, int rx, int ry);
BNPMML_LEARN_EXPORT double ConditionalMutualInformation(
    const ContingencyCounts& counts, int x, int y, const std::vector<int>& z,
    std::size_t maxCells);

enum class ScoreType { kBic, kBdeu, kLogLik };
struct Score {
  ScoreType type = ScoreType::kBic;
  double ess = 1;  // BDeu's equivalent sample size
};

// The score of one family from its counts laid out [parent row][state]
// (`rows` rows of `states` counts); `total` is the data's record count
// (BIC's penalty). Larger is better.
BNPMML_LEARN_EXPORT double FamilyScore(const std::vector<double>& counts,
                                       std::size_t rows, int states,
                                       const Score& score, double total);

}  // namespace bnpmml::learn

#endif  // BNPMML_LEARN_STATISTICS_H_
