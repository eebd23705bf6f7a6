/*
 * Looks up variables and states by name, and maps combinations of parent states to rows of a
 * variable's table. Rows count in mixed radix with the last parent varying fastest; ParentStrides,
 * RowIndex and RowStates must all keep that order, and AllocateTable makes one row per
 * combination.
 */
#include "bnpmml/network.h"

#include <limits>

namespace bnpmml {

int Network::FindVariable(std::string_view name) const {
  for (std::size_t i = 0; i < variables.size(); ++i)
    if (variables[i].name == name) return static_cast<int>(i);
  return -1;
}

int Network::FindState(int v, std::string_view text) const {
  if (v < 0 || v >= static_cast<int>(variables.size())) return -1;
  const std::vector<std::string>& states = variables[v].states;
  for (std::size_t s = 0; s < states.size(); ++s)
    if (states[s] == text) return static_cast<int>(s);
  return -1;
}

std::vector<int> Network::Children(int v) const {
  std::vector<int> children;
  for (std::size_t c = 0; c < variables.size(); ++c)
    for (int parent : variables[c].parents)
      if (parent == v) {
        children.push_back(static_cast<int>(c));
        // A parent listed twice still yields the child once.
        break;
      }
  return children;
}

std::vector<std::size_t> Network::ParentStrides(int v) const {
  const std::vector<int>& parents = variables[v].parents;
  std::vector<std::size_t> strides(parents.size());
  std::size_t stride = 1;
  for (std::size_t d = parents.size(); d-- > 0;) {
    strides[d] = stride;
    stride *= StateCount(parents[d]);
  }
  return strides;
}

// Needs one in-range state per parent. With parents of 2 and 3 states, {1, 2} gives 1 * 3 + 2 = 5.
std::size_t Network::RowIndex(int v, const int* parentStates) const {
  const std::vector<int>& parents = variables[v].parents;
  std::size_t row = 0;
  for (std::size_t d = 0; d < parents.size(); ++d)
    row = row * StateCount(parents[d]) +
          static_cast<std::size_t>(parentStates[d]);
  return row;
}

// Undoes RowIndex from the last parent back: row 5 gives 5 % 3 = 2, then 1 % 2 = 1.
std::vector<int> Network::RowStates(int v, std::size_t row) const {
  const std::vector<int>& parents = variables[v].parents;
  std::vector<int> states(parents.size(), 0);
  for (std::size_t d = parents.size(); d-- > 0;) {
    const std::size_t n = StateCount(parents[d]);
    if (n == 0) continue;
    states[d] = static_cast<int>(row % n);
    row /= n;
  }
  return states;
}

bool Network::AllocateTable(int v, std::size_t maxCells) {
  Variable& var = variables[v];
  var.table = Table{};
  // Checked before anything is allocated: a product of state counts over
  // many parents overflows long before memory runs out.
  std::size_t rows = 1;
  for (int parent : var.parents) {
    const std::size_t n = StateCount(parent);
    if (n != 0 && rows > std::numeric_limits<std::size_t>::max() / n)
      return false;
    rows *= n;
  }
  const std::size_t states = var.states.size();
  // The row's probabilities and its totalN.
  const std::size_t perRow = states + 1;
  // Dividing keeps rows * perRow from overflowing: 6 rows of 3 cells against a limit of 17 fail,
  // as 17 / 6 = 2. Zero rows, from a parent without states, skip the division.
  if (rows != 0 && perRow > maxCells / rows) return false;
  var.table.rows = rows;
  // NaN fails every range check, so a cell never filled cannot pass for a probability.
  var.table.probabilities.assign(rows * states,
                                 std::numeric_limits<double>::quiet_NaN());
  var.table.totalN.assign(rows, 0.0);
  var.table.given.assign(rows, 0);
  var.table.present = true;
  return true;
}

}  // namespace bnpmml
