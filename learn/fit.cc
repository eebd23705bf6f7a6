/*
 * Turns count tables into a network's conditional probabilities, either afresh with a prior or by
 * adding new counts to tables already there. Both paths first check that the counts line up with
 * the network's variables, then work on a copy of the network, row by row: gather the weight of
 * each state, divide by the row's sum, and store how many records stand behind the row. That
 * stored total links the two, since a later update multiplies by it to turn probabilities back
 * into counts.
 */
#include "bnpmml/fit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "bnpmml/values.h"

namespace bnpmml {

namespace {

// Counts must be of the network's own families, in order.
void CheckFamilies(const Network& net, const Counts& counts) {
  // The size is compared first because the loop indexes both sides by v; `same` then ends the loop
  // at the first mismatch. Parents must agree in order too, since the order decides which row a
  // configuration has.
  bool same = counts.FamilyCount() == net.variables.size();
  for (std::size_t v = 0; same && v < net.variables.size(); ++v) {
    const Family& f = counts.FamilyAt(v);
    same = f.child == static_cast<int>(v) &&
           f.parents == net.variables[v].parents &&
           counts.States(v) == net.StateCount(static_cast<int>(v));
  }
  if (!same)
    throw std::invalid_argument("the counts are not of the network's families");
}

// The amount added to every cell of a table. For BDeu the value is spread over the whole table: 10
// over 4 rows of 2 states gives 1.25 a cell.
double PseudoCount(const Prior& prior, std::size_t rows, std::size_t states) {
  switch (prior.kind) {
    case Prior::Kind::kNone:
      return 0;
    case Prior::Kind::kLaplace:
      return 1;
    case Prior::Kind::kDirichlet:
      return prior.value;
    case Prior::Kind::kBdeu:
      return prior.value /
             (static_cast<double>(rows) * static_cast<double>(states));
  }
  return 0;
}

// Divides `cells` (one row) by their sum; uniform when that is 0.
void Normalise(double* cells, std::size_t states) {
  double sum = 0;
  for (std::size_t k = 0; k < states; ++k) sum += cells[k];
  for (std::size_t k = 0; k < states; ++k)
    cells[k] = sum > 0 ? cells[k] / sum : 1.0 / static_cast<double>(states);
}

}  // namespace

std::size_t FitReport::UnseenTotal() const {
  std::size_t n = 0;
  for (std::size_t r : unseenRows) n += r;
  return n;
}

Prior ParsePrior(const std::string& text) {
  if (text == "none") return {};
  if (text == "laplace") return {Prior::Kind::kLaplace, 1};
  const std::size_t colon = text.find(':');
  // Without a colon this is the whole text, so a bare "bdeu" passes the name test and is refused
  // below for its lacking value. "laplace:2" matches no name here and is refused as unknown.
  const std::string name = text.substr(0, colon);
  Prior p;
  if (name == "dirichlet")
    p.kind = Prior::Kind::kDirichlet;
  else if (name == "bdeu")
    p.kind = Prior::Kind::kBdeu;
  else
    throw std::invalid_argument(
        "'" + text + "': not none, laplace, dirichlet:A or bdeu:ESS");
  if (colon == std::string::npos)
    throw std::invalid_argument("'" + text + "': " + name +
                                " needs a value, as in " + name + ":1");
  const std::string number = text.substr(colon + 1);
  // Written as !(x > 0) so that NaN fails as well as zero and negatives.
  if (!ParseDecimal(number, &p.value) || !std::isfinite(p.value) ||
      !(p.value > 0))
    throw std::invalid_argument("'" + text + "': '" + number +
                                "' is not a positive number");
  return p;
}

Network Fit(const Network& structure, const Counts& counts, const Prior& prior,
            FitReport* report) {
  CheckFamilies(structure, counts);
  Network net = structure;
  if (report) report->unseenRows.assign(net.variables.size(), 0);
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    Variable& var = net.variables[v];
    const std::size_t states = counts.States(v);
    const std::size_t rows = counts.Rows(v);
    const double alpha = PseudoCount(prior, rows, states);
    Table& t = var.table;
    t.rows = rows;
    t.probabilities = counts.Table(v);
    t.totalN.assign(rows, 0);
    t.given.assign(rows, 1);
    t.present = true;
    var.strayRows.clear();
    for (std::size_t r = 0; r < rows; ++r) {
      double* cells = t.probabilities.data() + r * states;
      t.totalN[r] = counts.RowTotal(v, r);
      // Judged by the counts alone, before the prior is added, so smoothing does not hide an
      // unseen row.
      if (t.totalN[r] == 0 && report) ++report->unseenRows[v];
      // Counts 3 and 1 under Laplace become 4 and 2, then 0.667 and 0.333; totalN stays 4, without
      // the pseudo-counts.
      for (std::size_t k = 0; k < states; ++k) cells[k] += alpha;
      Normalise(cells, states);
    }
  }
  return net;
}

Network Update(const Network& network, const Counts& counts,
               FitReport* report) {
  CheckFamilies(network, counts);
  Network net = network;
  if (report) report->unseenRows.assign(net.variables.size(), 0);
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    Variable& var = net.variables[v];
    const std::size_t states = counts.States(v);
    const std::size_t rows = counts.Rows(v);
    Table& t = var.table;
    // The row pointers below rely on this shape.
    if (!t.present || t.rows != rows || t.probabilities.size() != rows * states)
      throw std::invalid_argument(var.name +
                                  ": its table is not shaped by its parents");
    // Rows beyond the stored vectors count as never given, with no records behind them.
    t.totalN.resize(rows, 0);
    t.given.resize(rows, 0);
    const std::vector<double>& added = counts.Table(v);
    for (std::size_t r = 0; r < rows; ++r) {
      double* cells = t.probabilities.data() + r * states;
      // A row never given, or given without a count, adds nothing.
      const double n =
          t.given[r] && std::isfinite(t.totalN[r]) && t.totalN[r] > 0
              ? t.totalN[r]
              : 0;
      double sum = 0;
      for (std::size_t k = 0; k < states; ++k) {
        // Probability times n gives the old count back: 0.75 and 0.25 with n = 4 are 3 and 1, and
        // adding 0 and 4 yields 3/8 and 5/8 with a new total of 8. With n = 0 the old row has no
        // weight, so any new count replaces it.
        const double old = n > 0 && std::isfinite(cells[k]) ? cells[k] * n : 0;
        cells[k] = old + added[r * states + k];
        sum += cells[k];
      }
      if (sum > 0) {
        for (std::size_t k = 0; k < states; ++k) cells[k] /= sum;
      } else {
        if (report) ++report->unseenRows[v];
        if (t.given[r]) {
          // The loop above has overwritten `cells`, so the old row is read from the untouched
          // input network.
          const double* before =
              network.variables[v].table.probabilities.data() + r * states;
          std::copy(before, before + states, cells);
        } else {
          Normalise(cells, states);
        }
      }
      // Becomes n for this row in the next update, so successive updates accumulate.
      t.totalN[r] = sum;
      t.given[r] = 1;
    }
  }
  return net;
}

}  // namespace bnpmml
