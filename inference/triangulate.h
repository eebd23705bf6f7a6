// Triangulation of the moral graph and the junction tree over its cliques.
#ifndef BNPMML_INFERENCE_TRIANGULATE_H_
#define BNPMML_INFERENCE_TRIANGULATE_H_

#include <cstddef>
#include <vector>

namespace bnpmml::detail {

struct CliqueTree {
  std::vector<std::vector<int>> cliques;   // variables, ascending
  std::vector<std::pair<int, int>> edges;  // cliques - 1 edges
  double totalCells = 0;  // sum over cliques of the product of state counts
};

// `parents[v]` and `cards[v]` for every variable. Eliminates greedily by
// a few heuristics (min-fill with ties by clique weight among them), keeps
// the triangulation with the smallest total table, and joins its maximal
// cliques by a maximum-weight spanning tree over the separator sizes, with
// empty separators between unconnected parts.
CliqueTree BuildCliqueTree(const std::vector<std::vector<int>>& parents,
                           const std::vector<int>& cards);

}  // namespace bnpmml::detail

#endif  // BNPMML_INFERENCE_TRIANGULATE_H_
