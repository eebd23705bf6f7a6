/*
 * Flattens a variable's table and its stray rows into one list ordered by key, and counts those
 * same rows over a whole network without building the lists.
 */
#include "table_rows.h"

#include <algorithm>

namespace bnpmml_cli {

std::vector<KeyedRow> RowsByKey(const bnpmml::Network& net, int v) {
  const bnpmml::Variable& var = net.variables[v];
  const bnpmml::Table& table = var.table;
  const std::size_t states = var.states.size();
  std::vector<KeyedRow> rows;
  for (std::size_t r = 0; r < table.rows; ++r) {
    if (!table.given[r]) continue;
    // Probabilities lie row after row, so with 3 states row 2 starts at index 6.
    const double* p = table.probabilities.data() + r * states;
    KeyedRow row{net.RowStates(v, r), std::vector<double>(p, p + states)};
    row.values.push_back(table.totalN[r]);
    rows.push_back(std::move(row));
  }
  // Placed rows come in key order already; the stray ones join them where
  // their keys sort.
  const auto placed = static_cast<std::ptrdiff_t>(rows.size());
  for (const bnpmml::StrayRow& stray : var.strayRows)
    rows.push_back({stray.key, stray.values});
  const auto byKey = [](const KeyedRow& a, const KeyedRow& b) {
    return a.key < b.key;
  };
  // Only the stray tail needs sorting; the merge requires both parts ordered by this same
  // comparison. On equal keys it puts placed rows before stray ones.
  std::sort(rows.begin() + placed, rows.end(), byKey);
  std::inplace_merge(rows.begin(), rows.begin() + placed, rows.end(), byKey);
  return rows;
}

std::size_t RowCount(const bnpmml::Network& net) {
  std::size_t rows = 0;
  for (const bnpmml::Variable& var : net.variables) {
    rows += var.strayRows.size();
    rows += static_cast<std::size_t>(
        std::count(var.table.given.begin(), var.table.given.end(), 1));
  }
  return rows;
}

}  // namespace bnpmml_cli
