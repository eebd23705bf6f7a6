// Which tables a query of one target needs, and the network's tables in the
// flat form that the pruned method and its relevance pass read.
#ifndef BNPMML_INFERENCE_RELEVANCE_H_
#define BNPMML_INFERENCE_RELEVANCE_H_

#include <cstddef>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/network.h"

namespace bnpmml::detail {

// Every variable's table, each row divided by its sum, in a layout of our
// own (see layoutVars), with its family and children in flat lists.
struct FamilyTables {
  std::vector<int> cards;
  std::vector<int> parentBegin;  // per variable and one past: into parents
  std::vector<int> parents;
  std::vector<std::size_t> rowStrides;  // per entry of parents: its stride
  std::vector<std::size_t> ownStride;   // per variable: its own state's
  // Per variable, from parentBegin[v] + v, its family slowest first (the
  // variable itself, then its parents by rising state count) with their
  // strides.
  std::vector<int> layoutVars;
  std::vector<std::size_t> layoutStrides;
  std::vector<int> childBegin;  // likewise into children
  std::vector<int> children;
  std::vector<std::size_t> offset;  // per variable: into values
  std::vector<double> values;
  std::vector<char> positive;  // per variable: every entry of its table > 0
  // Per variable: the power of two (as frexp gives it) of its smallest
  // positive entry.
  std::vector<int> lowExponent;
  std::vector<int> topological;  // parents before children
  // In topological order, the variables whose table holds a zero and
  // their parents.
  std::vector<int> fragile;
  // Per variable, from stateBegin[v]: whether each state keeps every entry
  // of its children's tables positive, whatever the other parents.
  std::vector<std::size_t> stateBegin;
  std::vector<char> safe;

  std::size_t VariableCount() const { return cards.size(); }
  const double* Table(int v) const { return values.data() + offset[v]; }
  // What these tables hold, in bytes.
  double Bytes() const;
};

FamilyTables BuildFamilyTables(const Network& net);
// What BuildFamilyTables(net) will hold, in bytes, from the network's sizes
// alone, so that a tree can be refused before they are built.
double FamilyTablesBytes(const Network& net);
// The cells of the network's tables, all together.
double FamilyTableCells(const Network& net);

// The relevance of a query of one target, by passing a ball from the target
// (Shachter's Bayes-ball). A likelihood counts as an observed child of its
// variable. Afterwards:
//  - requisite[v]: v's table is needed for the target's posterior;
//  - barren(v): v is unobserved, not requisite and has no finding below it,
//    so that its table and those below it sum to 1 whatever their parents;
//  - every other variable (the rest) shares no unobserved variable with a
//    requisite table, so that P(evidence) is the requisite part's sum times
//    the rest's.
class Relevance {
 public:
  void Mark(const FamilyTables& t, const Evidence& e, int target);

  bool Requisite(int v) const { return (mark_[v] & kTop) != 0; }
  // The requisite variables in the order the ball found them.
  const std::vector<int>& RequisiteList() const { return requisite_; }
  bool Barren(int v, const int* states) const {
    return mark_[v] == kBottom && (!states || states[v] < 0);
  }

  // A witness that the rest's sum is positive: an assignment of its
  // unobserved variables, greedily in topological order, under which every
  // table and weight of the rest is positive. kFailed when the greedy choice
  // fails somewhere (the rest may still be possible; MarkFailedParts then
  // tells which parts of it need summing), kImpossible when a table of
  // observed variables alone is 0 there.
  enum class Witness { kPossible, kFailed, kImpossible };
  Witness FindWitness(const FamilyTables& t, const Evidence& e);

  // The variables with a finding and their ancestors. A table of the rest
  // whose variable is none of them sums to 1 with those below it, as a
  // barren one does.
  void MarkFindingAncestors(const FamilyTables& t, const Evidence& e);
  bool FindingAncestor(int v) const { return ancestor_[v] != 0; }

  // After kFailed: whether v's table, one of the rest, lies in a part of
  // the rest (its unobserved variables joined through shared tables) where
  // the witness failed.
  void MarkFailedParts(const FamilyTables& t, const Evidence& e);
  bool InFailedPart(int v) const { return failedPart_[v] != 0; }

 private:
  bool ChildrenPossible(const FamilyTables& t, const int* states, int v) const;

  // Per variable: the ball left it towards its parents (kTop), towards its
  // children (kBottom).
  static constexpr unsigned char kTop = 1;
  static constexpr unsigned char kBottom = 2;
  std::vector<unsigned char> mark_;
  std::vector<int> stack_;  // (variable << 1) | from a child
  std::vector<int> requisite_;
  std::vector<int> assigned_;
  std::vector<int> failed_;       // the tables where the witness failed
  std::vector<char> failedPart_;  // per table of the rest
  std::vector<char> reached_;     // per unobserved variable of the rest
  std::vector<char> ancestor_;
};

}  // namespace bnpmml::detail

#endif  // BNPMML_INFERENCE_RELEVANCE_H_
