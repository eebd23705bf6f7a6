// A query of one target answered from the tables relevant to it alone:
// evidence slices each requisite table down to its unobserved variables, and
// variable elimination in a greedy order sums them onto the target.
#ifndef BNPMML_INFERENCE_ELIMINATION_H_
#define BNPMML_INFERENCE_ELIMINATION_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bnpmml/inference.h"
#include "relevance.h"

namespace bnpmml::detail {

// One workspace's scratch for the pruned method; allocates nothing once
// warmed up on queries of a similar size.
// The cells an Eliminator may hold for a tree of `treeCells` cells over
// tables of `tableCells`, under the work bound `maxWork`: past the tree's
// own size and the tables' the tree is the cheaper way.
std::size_t EliminatorCells(double maxWork, double treeCells,
                            double tableCells);
// What one Eliminator holds at most for `variables` variables and a cap of
// `maxCells` cells: the cells and the order's adjacency matrix; its lists
// per variable and per factor are not counted, as a workspace's are not.
double EliminatorBytes(std::size_t variables, std::size_t maxCells);

class Eliminator {
 public:
  // Above this many multiply-adds (estimated from the elimination order
  // before anything is multiplied) the query is left to the tree.
  // Its cells never pass `maxCells` (the query is left to the tree
  // instead), so that a workspace holds at most EliminatorBytes.
  Eliminator(double maxWork, std::size_t maxCells)
      : maxWork_(maxWork), maxCells_(maxCells) {}

  // Answers the query of `target` into `result` (its posterior, the
  // impossible flag, P(evidence) and its log when asked, NaN otherwise) and
  // returns true; returns false, leaving `result` as it was, when the tree
  // should answer instead: the target is observed, the work would pass the
  // bound, or a product might have lost cells below the doubles.
  bool Query(const FamilyTables& t, const Evidence& e, int target,
             bool probabilityOfEvidence, QueryResult& result);

  // The multiply-adds of the last query answered (for benchmarks).
  double LastWork() const { return lastWork_; }

 private:
  struct Factor {
    int varBegin = 0;  // into vars_, local indices, last fastest
    int varCount = 0;
    std::size_t begin = 0;  // into cells_
    std::size_t cells = 0;
    int exponent = 0;  // the cells times 2^exponent are the values
    // Bounds on the frexp exponents of the smallest positive cell and of
    // the largest.
    int low = 0;
    int high = 0;
    bool alive = true;
  };

  enum class Outcome { kDone, kImpossible, kFallBack };

  Outcome Slice(const FamilyTables& t, const Evidence& e, int v);
  Outcome SliceCells(const FamilyTables& t, int v, Factor& f,
                     const double* table);
  void SliceRuns(const Factor& f, const double* table);
  bool Order(int targetLocal);
  Outcome Eliminate(int x);
  Outcome Finish(int targetLocal, std::vector<double>& posterior,
                 double* log2Evidence);
  // Scales a new factor so that its largest cell is near 1 and records its
  // smallest positive cell; false when every cell is 0.
  bool Settle(Factor& f);
  // The same, given its largest and smallest positive cells.
  bool Settle(Factor& f, double top, double least);
  Outcome Loosen(Factor& f);
  void Scalar(double value, int exponent);
  // Adds a factor, listing it under each of its variables, or multiplies
  // it into the one factor kept over its only variable.
  Outcome Keep(Factor f);
  // Makes room for `extra` more cells within maxCells_; false when they
  // would pass it. Only Grow raises the capacity, never past maxCells_, so
  // cells within it need no other check.
  bool Room(std::size_t extra) {
    const std::size_t need = cells_.size() + extra;
    return need <= cells_.capacity() || Grow(need);
  }
  bool Grow(std::size_t need);

  double maxWork_;
  std::size_t maxCells_;
  double lastWork_ = 0;
  Relevance relevance_;
  std::vector<int> local_;  // per variable: local index, -1 for none
  std::vector<int> globalOf_;
  std::vector<int> localCards_;
  std::vector<Factor> factors_;
  std::vector<int> vars_;
  std::vector<double> cells_;
  // The scalars' product as a mantissa and a power of two.
  double scalar_ = 1;
  long scalarExponent_ = 0;
  // Ordering: an adjacency bit matrix over local variables.
  std::vector<std::uint64_t> adjacency_;
  std::vector<double> weight_;
  std::vector<char> gone_;
  std::vector<int> order_;
  std::vector<int> heap_;  // local variables, least weight first
  std::vector<int> at_;    // per local variable: its place in heap_, or -1
  std::vector<std::vector<int>> holding_;  // per local variable: factors
  std::vector<int> unary_;  // per local variable: its one-variable factor
  // One step's product: the factors taking part, the union of their
  // variables (the one summed out last), strides per factor and dimension.
  std::vector<int> taking_;
  std::vector<int> dims_;
  std::vector<int> dimOf_;
  std::vector<std::size_t> strides_;
  std::vector<std::size_t> index_;
  std::vector<int> counter_;
  std::vector<const double*> tables_;
  std::vector<double> posterior_;
};

}  // namespace bnpmml::detail

#endif  // BNPMML_INFERENCE_ELIMINATION_H_
