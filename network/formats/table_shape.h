// Whether a variable's table has the shape its parents' states give it, so
// that a writer or the check may walk it. Readers and FromRestored only make
// such tables; a host that builds a network by hand may not. And which of a
// variable's states repeat an earlier one.
#ifndef BNPMML_NETWORK_FORMATS_TABLE_SHAPE_H_
#define BNPMML_NETWORK_FORMATS_TABLE_SHAPE_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bnpmml/network.h"

namespace bnpmml {

// The most numbers the tables of one network read from a document may hold,
// checked by every reader before it allocates what the document's words ask
// for (2^25 doubles: 256 MiB).
constexpr std::size_t kMostTableCells = std::size_t{1} << 25;

// True for an absent table, and for a present one whose row count is the
// product of its (existing) parents' state counts and whose vectors have the
// sizes of its rows.
inline bool TableHasItsShape(const Network& net, int v) {
  const Variable& var = net.variables[v];
  const Table& t = var.table;
  if (!t.present) return true;
  std::size_t rows = 1;
  for (int p : var.parents)
    if (p < 0 || static_cast<std::size_t>(p) >= net.variables.size() ||
        __builtin_mul_overflow(rows, net.variables[p].states.size(), &rows))
      return false;
  std::size_t cells;
  return t.rows == rows &&
         !__builtin_mul_overflow(rows, var.states.size(), &cells) &&
         t.probabilities.size() == cells && t.given.size() == rows &&
         t.totalN.size() == rows;
}

// The indices of the states named as an earlier one: a finding or a record
// could only ever mean the first.
inline std::vector<std::size_t> RepeatedStates(
    const std::vector<std::string>& states) {
  std::vector<std::size_t> repeated;
  // Most variables have a few states; a scan of those costs no set.
  if (states.size() <= 8) {
    for (std::size_t s = 1; s < states.size(); ++s)
      if (std::find(states.begin(), states.begin() + s, states[s]) !=
          states.begin() + s)
        repeated.push_back(s);
    return repeated;
  }
  std::unordered_set<std::string_view> seen;
  for (std::size_t s = 0; s < states.size(); ++s)
    if (!seen.insert(states[s]).second) repeated.push_back(s);
  return repeated;
}

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_TABLE_SHAPE_H_
