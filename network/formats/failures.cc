/*
 * Walks the variables, then the arcs, and throws at the first misfit, so a network that passes can
 * be indexed by its parents and arcs.
 */
#include "failures.h"

#include <string>

#include "table_shape.h"

namespace bnpmml {

void CheckWritable(const Network& net) {
  const auto known = [&net](int v) {
    // With 3 variables, 0 to 2 pass; -1 and 3 do not.
    return v >= 0 && static_cast<std::size_t>(v) < net.variables.size();
  };
  for (std::size_t v = 0; v < net.variables.size(); ++v) {
    const Variable& var = net.variables[v];
    for (int parent : var.parents)
      if (!known(parent))
        throw WriteError("parent index " + std::to_string(parent) + " of '" +
                         var.name + "' names no variable");
    // Comes after the parent loop because the shape depends on the states of those parents.
    if (!TableHasItsShape(net, static_cast<int>(v)))
      throw WriteError("the table of '" + var.name +
                       "' does not have the shape of its parents' states");
  }
  // Only the indices matter here: repeated arcs, or arcs at odds with the parent lists, pass.
  for (const Arc& arc : net.arcs)
    if (!known(arc.from) || !known(arc.to))
      throw WriteError("arc " + std::to_string(arc.from) + " -> " +
                       std::to_string(arc.to) + " names no variable");
}

}  // namespace bnpmml
