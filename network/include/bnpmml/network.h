// A Bayesian network as one dense value: what every command, format and the
// inference engine read.
//
// Errors: FromRestored throws std::invalid_argument as said there; nothing
// else here throws except std::bad_alloc when memory runs out (AllocateTable
// refuses an oversized table by returning false before allocating).
#ifndef BNPMML_NETWORK_NETWORK_H_
#define BNPMML_NETWORK_NETWORK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bnpmml/network_export.h"

namespace TarnBayesNet {
class IBNAlgorithm;
}

namespace bnpmml {

// The build settings a restore carries. The numbers are the keyword codes of
// the document vocabulary (0 where a keyword matched nothing).
struct Settings {
  bool continueTraining = false;
  int paramLearnMethod = 0;  // 0 maximum likelihood, 1 adjusted, 2 Bayes
  int indTestMethod = 0;     // 0 likelihood ratio, 1 Pearson
  double sigLevel = 0.05;
  int maxNumFields = 10;
  int maxCondSetSize = 5;
  int structType = 0;  // 0 tree-augmented naive Bayes, 1 Markov blanket
  int buildMode = 0;   // 0 learn, 1 from structure
};

enum class Role : int { kNone = 0, kTarget = 2, kWeight = 3, kPredictor = 4 };

enum class Kind {
  kCategoricalText,     // states are texts
  kCategoricalNumeric,  // states carry numbers (stateValues)
  kDiscretised,         // a continuous field cut into bins
};

struct InvalidValue {
  bool isText = false;
  std::string text;   // when isText
  double number = 0;  // when !isText
  std::string label;
};

struct Weight {
  std::string name;
  std::string label;
  int rounding = 0;
};

// One probability table, dense and row-major: row r is the r-th combination
// of the parents' states, first parent slowest (see Network::RowIndex);
// within a row, the variable's states in order.
struct Table {
  std::size_t rows = 0;               // product of the parents' state counts
  std::vector<double> probabilities;  // rows * states
  std::vector<double> totalN;         // rows; 0 where the source has none
  std::vector<std::uint8_t> given;    // rows; 0: the source never gave the
                                      // row (its numbers are NaN)
  // False when the source had no table for the variable at all, or when the
  // dense table would be unreasonably large for what the source gave (rows
  // then 0 and the vectors empty); Validate reports both.
  bool present = false;
  // False when the source carries no counts (BIF, XMLBIF): totalN is then
  // all 0 by default, no fact of the source.
  bool countsGiven = true;
};

// A row of the source that has no place in the dense table: its key has a
// different length than the parent list, names a state out of range, or its
// number of values is not states + 1. Kept so that Validate can say so.
struct StrayRow {
  std::vector<int> key;
  std::vector<double> values;  // as given: the states' numbers, then totalN
};

struct Variable {
  std::string name;
  std::string label;
  Role role = Role::kPredictor;
  Kind kind = Kind::kCategoricalText;
  std::vector<std::string> states;  // state texts, in order
  // kCategoricalNumeric: the number of each state.
  std::optional<std::vector<double>> stateValues;
  // A label per state, when the source gave them.
  std::optional<std::vector<std::string>> stateLabels;
  // kDiscretised: bounds and inner cut points (states = cutPoints + 1), and
  // the bin texts when the source named the bins.
  double low = 0;
  double high = 0;
  std::vector<double> cutPoints;
  std::optional<std::vector<std::string>> binValues;
  std::vector<InvalidValue> invalidValues;
  std::optional<std::pair<double, double>> invalidRange;
  // Indices of the parents, distinct, in the order their arcs arrived.
  std::vector<int> parents;
  Table table;
  std::vector<StrayRow> strayRows;
  // Free-form properties of formats that carry them (BIF, XMLBIF), as
  // given, e.g. "position = (10, 20)".
  std::vector<std::string> properties;
};

struct Arc {
  int from = 0;
  int to = 0;
};

struct BNPMML_NETWORK_EXPORT Network {
  std::string name;  // empty when the source names none
  std::vector<std::string> properties;
  Settings settings;
  // False when the source carries no build settings (BIF, XMLBIF, a JSON
  // document without them): `settings` and `listwiseDeletion` are then
  // defaults, no facts, and no writer states them.
  bool settingsGiven = true;
  bool listwiseDeletion = false;
  std::optional<Weight> weight;
  std::vector<Variable> variables;
  std::vector<Arc> arcs;  // as received, duplicates kept

  // Index of the variable called `name`, or -1.
  int FindVariable(std::string_view name) const;
  // Index of the state of variable `v` whose text is `text`, or -1.
  int FindState(int v, std::string_view text) const;
  // Children of `v`, distinct, in variable order.
  std::vector<int> Children(int v) const;

  std::size_t StateCount(int v) const { return variables[v].states.size(); }
  // Stride of each parent position in the table of `v`: the product of the
  // state counts of the parents after it (first parent slowest).
  std::vector<std::size_t> ParentStrides(int v) const;
  // The row of `v` for one state index per parent, in parent order; the
  // caller passes as many as `v` has parents, each in range.
  std::size_t RowIndex(int v, const int* parentStates) const;
  // The parent states of row `row` of `v`, in parent order.
  std::vector<int> RowStates(int v, std::size_t row) const;

  // Builds an empty table (every row not given) for `v` from its parents'
  // state counts. False, leaving the table absent, when the row count would
  // overflow or pass `maxCells` numbers.
  bool AllocateTable(int v, std::size_t maxCells);

  // Built from a restored network object of this project's network model
  // library. Throws std::invalid_argument for an object of another library.
  static Network FromRestored(const TarnBayesNet::IBNAlgorithm& restored);
};

// One problem Validate found; worded by ProblemText, or by a caller that
// wants its own words.
struct Problem {
  enum class Type {
    kNoVariables,   // the network has no variable
    kNoStates,      // variable has no state
    kSameState,     // a state named as an earlier one: count, its index
    kNoTable,       // variable has no table (count 0), or one too large to
                    // hold (count: the rows given, kept as stray rows)
    kMissingRows,   // rows the source never gave: count, first examples
    kStrayRow,      // a row that cannot be placed: parentStates is its raw
                    // key (wrong length or a state out of range); count:
                    // values in the row
    kValueCount,    // a row at a good key with the wrong number of values:
                    // parentStates, count
    kProbability,   // a row with a number outside [0, 1] or not a number:
                    // value is the first such
    kSum,           // a row whose probabilities sum to value, not 1
    kSelfArc,       // arc from variable to itself
    kDuplicateArc,  // other: the other end
    kCycle,         // cycle: the variables on it, in order
    // Only in a value built by hand or by a faulty reader:
    kParentIndex,  // a parent index that names no variable: other
    kArcIndex,     // an arc whose ends are not both variables: arc
    kTableShape,   // a table whose sizes disagree with its rows and states:
                   // count, the numbers it holds
    kSameParent,   // a parent listed twice: other
    kParentArc,    // a parent with no arc from it: other
    kArcParent,    // an arc from other whose end does not list it as parent
  };
  Type type = Type::kNoVariables;
  int variable = -1;              // -1 for network-wide problems
  std::vector<int> parentStates;  // the row, when the problem is one row's
  std::size_t count = 0;
  double value = 0;
  int other = -1;
  std::vector<int> cycle;
  Arc arc;
  // Up to a few rows, for kMissingRows.
  std::vector<std::vector<int>> examples;
};

// Probabilities of a row may miss a sum of 1 by this much.
constexpr double kSumTolerance = 1e-6;

// Every variable has states and a complete table whose rows hold
// probabilities in [0, 1] summing to 1 within kSumTolerance; no stray rows;
// the arcs hold no self-arc, no duplicate and no cycle; each variable's
// parents are distinct and are exactly the variables with an arc to it, so
// the parents hold no cycle either; there is at least one variable; every
// index names a variable and every table is as large as its rows say, so
// that a caller that found no problem can index freely.
// Follow-on problems are folded: a variable without states or table is not
// reported again for its rows, a malformed row not again as missing, a
// self-arc (which makes a variable its own parent) not again as the table
// problems it causes, and a cycle not again as the rows short of the parent
// its closing arc gave (nor their missing rows). Per variable in order, then
// the arcs.
BNPMML_NETWORK_EXPORT std::vector<Problem> Validate(const Network& net);

// One line, naming the variable and the parent states by name, numbers
// rounded to what tells the story ("sums to 0.95"):
// "b (a=yes, c=no): probabilities outside [0, 1]: yes=1.5, no=-0.5".
BNPMML_NETWORK_EXPORT std::string ProblemText(const Network& net,
                                              const Problem& problem);
// The part of ProblemText after the variable and the row: "has no table",
// "probabilities sum to 0.95".
BNPMML_NETWORK_EXPORT std::string ProblemWhat(const Network& net,
                                              const Problem& problem);
// A row of `v` by its parents' names and states: "a=yes, c=no". Positions
// past the parent list and states out of range show as numbers ("#1=3").
BNPMML_NETWORK_EXPORT std::string RowText(const Network& net, int v,
                                          const std::vector<int>& parentStates);

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_NETWORK_H_
