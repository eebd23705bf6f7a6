// The exact slow path of the junction tree: the same cliques and edges, with
// each cell a mantissa and a power of two of its own, so that no product of
// tiny numbers underflows however far its cells spread. Workspace's Query,
// Mpe and Joints redo here a query whose fast pass may have lost cells; any
// other fast method that cannot vouch for its answer calls the tree's
// (JunctionTree::Impl::wide) in the same way, e.g.
//   t.wide->Query(evidence, targets, result, probabilityOfEvidence);
#ifndef BNPMML_INFERENCE_WIDE_RANGE_H_
#define BNPMML_INFERENCE_WIDE_RANGE_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "bnpmml/inference.h"
#include "triangulate.h"

namespace bnpmml::detail {

class WideRange {
 public:
  // A clique's table as the tree holds it, last variable fastest: its cells
  // and, where the tree keeps them apart, a power of two per cell (else
  // null). Both must outlive the WideRange; the tree holds all three.
  struct Potential {
    const double* cells = nullptr;
    const int* exponents = nullptr;
  };
  // Over the cliques and edges of `tree`, one potential per clique.
  WideRange(std::vector<int> cards, const CliqueTree& tree,
            std::vector<Potential> potentials);

  // As Workspace::Query, Mpe and Joints, on evidence, targets and sets that
  // they have checked (sets each within a clique); MPE ties go as the
  // tree's fast pass breaks them. Nothing is kept between calls: threads
  // share one WideRange. They throw nothing but std::bad_alloc; result and
  // P(evidence) as the tree's pass gives them (NaN without it asked for).
  void Query(const Evidence& evidence, const std::vector<int>& targets,
             QueryResult& result, bool probabilityOfEvidence) const;
  Explanation Mpe(const Evidence& evidence) const;
  void Joints(const Evidence& evidence,
              const std::vector<std::vector<int>>& sets,
              JointsResult& result) const;

  // Every message of the tree without evidence, per directed edge (the
  // tree's edge e from its first clique to its second is 2e, back 2e + 1),
  // scaled to a largest cell of 1, with the natural log of the scale.
  // Where given[d].cells is set for a message d towards clique 0, that
  // message is taken as it is, scaled in the same way (the caller vouches
  // that none of its cells is lost), and not made again from its subtree.
  struct Message {
    std::vector<double> cells;
    double log = 0;
  };
  struct Given {
    const double* cells = nullptr;
    double log = 0;
  };
  std::vector<Message> Messages(const std::vector<Given>& given = {}) const;

  // m * 2^e with m in [0.5, 1), or m = 0 (and e = 0) for zero.
  struct Number {
    double m = 0;
    std::int64_t e = 0;
  };

 private:
  struct Table {
    std::vector<int> vars;  // ascending, the last fastest
    std::vector<Number> cells;
  };
  struct Pass;
  std::vector<double> SetTable(const Evidence& evidence, const Pass& p,
                               const Table& belief,
                               const std::vector<int>& set) const;

  std::vector<int> cards_;
  std::vector<std::vector<int>> cliques_;
  std::vector<std::size_t> cells_;         // per clique
  std::vector<std::vector<int>> holders_;  // per variable: its cliques
  std::vector<std::pair<int, int>> edges_;
  std::vector<std::vector<int>> neighbours_;  // in the tree's edge order
  std::vector<Potential> potentials_;
  std::vector<int> home_;  // per variable: the smallest clique holding it
};

}  // namespace bnpmml::detail

#endif  // BNPMML_INFERENCE_WIDE_RANGE_H_
