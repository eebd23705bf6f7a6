/*
 * Turns contingency counts into chi-square tests, mutual information and family scores. A table is
 * one flat vector, laid out stratum by stratum, then by x, then by y. IndependenceTest and
 * ConditionalMutualInformation both have StrataCounts pick a dense or an observed-only table,
 * which also tells them how many strata it holds. Both then reach TestTable, which sums the
 * statistic over the strata and gets its p-value from ChiSquarePValue. FamilyScore stands apart
 * and scores a table of parent rows by child states.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "bnpmml/learn_statistics.h"

namespace bnpmml::learn {
namespace {

// The regularised lower incomplete gamma P(a, x) by its series, for
// x < a + 1 where the series converges fast.
double LowerGammaSeries(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  for (int n = 1; n < 10000; ++n) {
    term *= x / (a + n);
    sum += term;
    // Once a term is below double precision beside the sum, further terms can't change it.
    if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// The regularised upper incomplete gamma Q(a, x) by Lentz's continued
// fraction, for x >= a + 1.
double UpperGammaFraction(double a, double x) {
  // Stands in for a denominator that comes out as zero, so that the next division stays finite.
  constexpr double kTiny = 1e-300;
  double b = x + 1 - a;
  double c = 1 / kTiny;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i < 10000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

// An empty cell counts as 0, the limit of n log n; computing it would give 0 times minus infinity,
// a NaN.
double XLogX(double n, double scale) {
  return n > 0 ? n * std::log(n * scale) : 0.0;
}

}  // namespace

double ChiSquarePValue(double statistic, double df) {
  // The negated comparison also catches NaN. Zero degrees of freedom arise when no stratum shows
  // two states of both variables.
  if (!(df > 0)) return 1.0;
  if (!(statistic > 0)) return 1.0;
  const double a = df / 2, x = statistic / 2;
  if (std::isinf(x)) return 0.0;
  // Each expansion is used where it converges fast. With df 2 and statistic 4, a is 1 and x is 2,
  // so the fraction is taken and gives exp(-2), about 0.135.
  return x < a + 1 ? 1.0 - LowerGammaSeries(a, x) : UpperGammaFraction(a, x);
}

TestResult TestTable(const std::vector<double>& counts, std::size_t strata,
                     int rx, int ry, Test test) {
  TestResult result;
  std::vector<double> nx(rx), ny(ry);
  const std::size_t cells = static_cast<std::size_t>(rx) * ry;
  for (std::size_t z = 0; z < strata; ++z) {
    const double* t = counts.data() + z * cells;
    std::fill(nx.begin(), nx.end(), 0.0);
    std::fill(ny.begin(), ny.end(), 0.0);
    double nz = 0;
    for (int x = 0; x < rx; ++x)
      for (int y = 0; y < ry; ++y) {
        const double n = t[x * ry + y];
        nx[x] += n;
        ny[y] += n;
        nz += n;
      }
    // An empty stratum would otherwise add (0 - 1) * (0 - 1) = 1 degree of freedom.
    if (nz <= 0) continue;
    int seenX = 0, seenY = 0;
    for (double n : nx) seenX += n > 0;
    for (double n : ny) seenY += n > 0;
    // States absent from the stratum don't count: a 3 by 3 stratum with one empty row adds (2 - 1)
    // * (3 - 1) = 2.
    result.df += static_cast<double>(seenX - 1) * (seenY - 1);
    for (int x = 0; x < rx; ++x) {
      if (nx[x] <= 0) continue;
      for (int y = 0; y < ry; ++y) {
        if (ny[y] <= 0) continue;
        const double n = t[x * ry + y];
        const double expected = nx[x] * ny[y] / nz;
        if (test == Test::kG2) {
          // For G² an empty cell adds nothing, and its logarithm must not be taken; the other test
          // still adds the expected count for it.
          if (n > 0) result.statistic += 2 * n * std::log(n / expected);
        } else {
          result.statistic += (n - expected) * (n - expected) / expected;
        }
      }
    }
  }
  // Rounding can leave the G² sum just below zero for nearly independent counts.
  result.statistic = std::max(result.statistic, 0.0);
  result.pValue = ChiSquarePValue(result.statistic, result.df);
  return result;
}

namespace {
std::vector<int> StrataFirst(int x, int y, const std::vector<int>& z) {
  std::vector<int> vars(z);
  vars.push_back(x);
  vars.push_back(y);
  return vars;
}
std::size_t StrataOf(const ContingencyCounts& counts,
                     const std::vector<int>& z) {
  std::size_t strata = 1;
  for (int v : z) strata *= static_cast<std::size_t>(counts.States(v));
  return strata;
}
}  // namespace

namespace {
// Dense counts while the table stays small beside the records; past that
// only the configurations that occur.
std::vector<double> StrataCounts(const ContingencyCounts& counts, int x, int y,
                                 const std::vector<int>& z,
                                 std::size_t maxCells, std::size_t& strata) {
  // Multiplied as doubles, so that many strata can't overflow before the size is compared. With
  // 1000 records the bound is 65536, as 4 * 1000 is smaller.
  double dense = static_cast<double>(counts.States(x)) * counts.States(y);
  for (int v : z) dense *= counts.States(v);
  if (dense <= std::max(4 * counts.Total(), 65536.0)) {
    strata = StrataOf(counts, z);
    return counts.Count(StrataFirst(x, y, z), maxCells);
  }
  return counts.CountObserved(x, y, z, maxCells, strata);
}
}  // namespace

TestResult IndependenceTest(const ContingencyCounts& counts, int x, int y,
                            const std::vector<int>& z, Test test,
                            std::size_t maxCells) {
  std::size_t strata = 0;
  const std::vector<double> table =
      StrataCounts(counts, x, y, z, maxCells, strata);
  TestResult result =
      TestTable(table, strata, counts.States(x), counts.States(y), test);
  double cells = static_cast<double>(counts.States(x)) * counts.States(y);
  for (int v : z) cells *= counts.States(v);
  double records = 0;
  for (double n : table) records += n;
  // Cells are counted from the declared states, even if the table holds observed strata alone. Two
  // binary variables given a ternary one have 12 cells, so under 60 records the result reads as
  // independent; df is kept.
  if (records < 5 * cells) {
    result.statistic = 0;
    result.pValue = 1;
  }
  return result;
}

double MutualInformationTable(const std::vector<double>& counts,
                              std::size_t strata, int rx, int ry) {
  // I = G² / 2N: the same sum, with the expected counts of independence.
  double total = 0;
  for (double n : counts) total += n;
  if (total <= 0) return 0.0;
  return TestTable(counts, strata, rx, ry, Test::kG2).statistic / (2 * total);
}

double ConditionalMutualInformation(const ContingencyCounts& counts, int x,
                                    int y, const std::vector<int>& z,
                                    std::size_t maxCells) {
  std::size_t strata = 0;
  const std::vector<double> table =
      StrataCounts(counts, x, y, z, maxCells, strata);
  return MutualInformationTable(table, strata, counts.States(x),
                                counts.States(y));
}

double FamilyScore(const std::vector<double>& counts, std::size_t rows,
                   int states, const Score& score, double total) {
  double value = 0;
  if (score.type == ScoreType::kBdeu) {
    // The equivalent sample size is spread evenly: ess 1 over 4 rows and 2 states gives 0.25 per
    // row and 0.125 per cell.
    const double aRow = score.ess / static_cast<double>(rows);
    const double aCell = aRow / states;
    const double lgCell = std::lgamma(aCell);
    const double lgRow = std::lgamma(aRow);
    for (std::size_t j = 0; j < rows; ++j) {
      const double* row = counts.data() + j * states;
      double nj = 0;
      for (int k = 0; k < states; ++k) {
        if (row[k] > 0) value += std::lgamma(aCell + row[k]) - lgCell;
        nj += row[k];
      }
      if (nj > 0) value += lgRow - std::lgamma(aRow + nj);
    }
    return value;
  }
  for (std::size_t j = 0; j < rows; ++j) {
    const double* row = counts.data() + j * states;
    double nj = 0;
    for (int k = 0; k < states; ++k) nj += row[k];
    if (nj <= 0) continue;
    const double inv = 1.0 / nj;
    for (int k = 0; k < states; ++k) value += XLogX(row[k], inv);
  }
  // Rows without records still count as parameters. 4 rows of 3 states at 100 records cost 0.5 *
  // log(100) * 8, about 18.4.
  if (score.type == ScoreType::kBic && total > 0)
    value -= 0.5 * std::log(total) * static_cast<double>(rows) * (states - 1);
  return value;
}

}  // namespace bnpmml::learn
