// EM against a brute-force EM that enumerates every completion of every
// record: the same tables after each iteration from the same start, the
// same fixed point, and a log-likelihood that never falls.
#include "bnpmml/em.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "learn_fixture.h"

namespace {

using Tables = std::vector<std::vector<double>>;  // a, b, c|a,b

// The tables come out in the network's variable order, so index 0 is a, 1 is b and 2 is c|a,b,
// which is the layout BruteIteration indexes by hand.
Tables TablesOf(const bnpmml::Network& net) {
  Tables t;
  for (const bnpmml::Variable& v : net.variables)
    t.push_back(v.table.probabilities);
  return t;
}

// One brute-force iteration: each record's completions weighted by their
// joint probability, then every row divided by its sum (uniform when 0).
Tables BruteIteration(const Tables& t, const bnpmml_test::Sample& s,
                      double* logLikelihood) {
  // Expected counts in the shape of the tables: 3 cells for a, 2 for b, and 6 rows of 2 for c.
  Tables n = {std::vector<double>(3, 0), std::vector<double>(2, 0),
              std::vector<double>(12, 0)};
  *logLikelihood = 0;
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const auto& r = s.records[i];
    const double w = s.weights[i];
    // The sum over the completions is the probability of the observed part of the record; it feeds
    // the log-likelihood and scales the shares below to sum to 1.
    double total = 0;
    std::vector<std::pair<std::vector<int>, double>> completions;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c) {
          // A missing value (-1) matches every state, so the record {1, -1, 0} keeps the
          // completions (1, 0, 0) and (1, 1, 0).
          if ((r[0] >= 0 && r[0] != a) || (r[1] >= 0 && r[1] != b) ||
              (r[2] >= 0 && r[2] != c))
            continue;
          // The row of c is a * 2 + b and each row has 2 cells: a = 2, b = 1, c = 0 reads cell (2
          // * 2 + 1) * 2 + 0 = 10.
          const double p = t[0][a] * t[1][b] * t[2][(a * 2 + b) * 2 + c];
          completions.push_back({{a, b, c}, p});
          total += p;
        }
    *logLikelihood += w * std::log(total);
    for (const auto& [x, p] : completions) {
      // The record's weight is shared out by posterior probability, so its shares add up to w in
      // each of the three tables; a record of weight 0 changes nothing.
      const double q = w * p / total;
      n[0][x[0]] += q;
      n[1][x[1]] += q;
      n[2][(x[0] * 2 + x[1]) * 2 + x[2]] += q;
    }
  }
  for (std::size_t v = 0; v < 3; ++v) {
    const std::size_t states = v == 0 ? 3 : 2;
    for (std::size_t row = 0; row * states < n[v].size(); ++row) {
      double sum = 0;
      for (std::size_t k = 0; k < states; ++k) sum += n[v][row * states + k];
      for (std::size_t k = 0; k < states; ++k)
        n[v][row * states + k] =
            sum > 0 ? n[v][row * states + k] / sum : 1.0 / states;
    }
  }
  return n;
}

// Lays the records end to end, three states each, so record i starts at i * 3. The -1 of a missing
// cell is copied as it is.
bnpmml::StateRecords StatesOf(const bnpmml_test::Sample& s) {
  bnpmml::StateRecords r;
  r.variables = 3;
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    r.states.insert(r.states.end(), s.records[i].begin(), s.records[i].end());
    r.weights.push_back(s.weights[i]);
  }
  return r;
}

// No cell of these tables is 0, so whatever a record leaves out, its observed part has a positive
// probability and the brute-force logarithm and division are defined from the first iteration on.
bnpmml::Network Start() {
  bnpmml::Network net = bnpmml_test::Collider();
  net.variables[0].table.probabilities = {0.2, 0.3, 0.5};
  net.variables[1].table.probabilities = {0.6, 0.4};
  net.variables[2].table.probabilities = {0.9, 0.1, 0.7, 0.3, 0.5,  0.5,
                                          0.4, 0.6, 0.2, 0.8, 0.35, 0.65};
  return net;
}

// The size checks come first because the loops index both sides alike. A failed ASSERT leaves only
// this helper, not the test that called it.
void ExpectNear(const Tables& a, const Tables& b, double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t v = 0; v < a.size(); ++v) {
    ASSERT_EQ(a[v].size(), b[v].size());
    for (std::size_t i = 0; i < a[v].size(); ++i)
      EXPECT_NEAR(a[v][i], b[v][i], tolerance) << "variable " << v;
  }
}

TEST(Em, EachIterationEqualsBruteForce) {
  const bnpmml_test::Sample s = bnpmml_test::Draw(1500, 0.3, 17);
  const bnpmml::StateRecords records = StatesOf(s);
  for (int iterations : {1, 2, 5}) {
    SCOPED_TRACE(iterations);
    bnpmml::EmOptions o;
    o.maxIterations = iterations;
    // The tables can only match if both sides have run the same number of iterations, so the
    // tolerance, which could end the fit sooner, is set to zero.
    o.tolerance = 0;
    // With several threads the sums may be added in another order than in the plain loop, so the
    // tables are compared within 1e-12 and not bit for bit.
    o.threads = 3;
    const bnpmml::EmResult r = bnpmml::FitEm(Start(), records, {}, o);
    Tables t = TablesOf(Start());
    double ll = 0;
    // ll: that of the tables the last iteration started from.
    for (int i = 0; i < iterations; ++i) t = BruteIteration(t, s, &ll);
    ExpectNear(TablesOf(r.network), t, 1e-12);
    EXPECT_NEAR(r.logLikelihood, ll, 1e-9 * std::abs(ll));
  }
}

TEST(Em, ReachesTheBruteForceFixedPointWithoutLosingLikelihood) {
  const bnpmml_test::Sample s = bnpmml_test::Draw(2000, 0.25, 23);
  std::vector<double> lls;
  bnpmml::EmOptions o;
  o.tolerance = 1e-12;
  o.maxIterations = 2000;
  // Keeps the log-likelihood of each progress call, in order, for the check at the end that no
  // value drops below the one before it.
  o.progress = [&](int, double ll) { lls.push_back(ll); };
  const bnpmml::EmResult r = bnpmml::FitEm(Start(), StatesOf(s), {}, o);
  EXPECT_TRUE(r.converged);
  Tables t = TablesOf(Start());
  double ll = 0;
  // The brute-force side has no stopping rule and simply runs 2000 times. The two sides may stop
  // at different iterations, hence the wider 1e-6 in the comparison.
  for (int i = 0; i < 2000; ++i) t = BruteIteration(t, s, &ll);
  ExpectNear(TablesOf(r.network), t, 1e-6);
  // Close to the fixed point the true gain is smaller than the rounding of the sum, so a fall of
  // up to 1e-9 of the value is let through.
  for (std::size_t i = 1; i < lls.size(); ++i)
    EXPECT_GE(lls[i], lls[i - 1] - 1e-9 * std::abs(lls[i - 1])) << i;
}

// With a missing share of 0 each record has a single completion, which takes its whole weight. The
// expected counts then do not depend on the current tables, so the first iteration already lands
// on the maximum-likelihood fit and later ones have nothing to change.
TEST(Em, CompleteRecordsGiveTheMaximumLikelihoodFit) {
  const bnpmml_test::Sample s = bnpmml_test::Draw(800, 0.0, 5);
  const bnpmml::StateRecords records = StatesOf(s);
  const bnpmml::EmResult r = bnpmml::FitEm(Start(), records, {}, {});
  bnpmml::Counts counts(Start());
  for (std::size_t i = 0; i < records.size(); ++i)
    counts.Add(records.states.data() + i * 3, records.weights[i],
               bnpmml::Missing::kAvailable);
  ExpectNear(TablesOf(r.network), TablesOf(bnpmml::Fit(Start(), counts, {})),
             1e-15);
  EXPECT_LE(r.iterations, 3);
}

}  // namespace
