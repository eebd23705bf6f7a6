// Count tables of families (a variable with a set of parents), counted from
// records: what fitting, continued training and structure scores are made
// of. Counts of disjoint data add up to the counts of their union, so parts
// counted apart (threads, files, a cluster's partitions) are merged by +=.
//
//   bnpmml::Counts counts = bnpmml::CountRecords(net, reader, options);
//   bnpmml::Network fitted = bnpmml::Fit(net, counts, {});
#ifndef BNPMML_LEARN_COUNTS_H_
#define BNPMML_LEARN_COUNTS_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "bnpmml/learn_export.h"
#include "bnpmml/network.h"
#include "bnpmml/records.h"

namespace bnpmml {

// What a record with missing cells counts for.
enum class Missing {
  kListwise,   // nothing, when any of the network's variables is missing
  kAvailable,  // each family in which none is missing
};

// A variable with its parents, in order (the first slowest in a row index,
// as in a network's tables).
struct Family {
  int child = -1;
  std::vector<int> parents;
  bool operator==(const Family& o) const {
    return child == o.child && parents == o.parents;
  }
};

class BNPMML_LEARN_EXPORT Counts {
 public:
  Counts() = default;
  // Zero tables for `network`'s own families, one per variable in order.
  explicit Counts(const Network& network);
  // Zero tables for `families`, shaped by `network`'s state counts. Throws
  // std::invalid_argument for a variable index out of range, a parent
  // named twice or a child among its parents.
  Counts(const Network& network, std::vector<Family> families);
  // The same shaped by the state count of each variable.
  Counts(const std::vector<std::size_t>& stateCounts,
         std::vector<Family> families);

  std::size_t VariableCount() const { return stateCounts_.size(); }
  // The state count of each variable the counts were shaped by.
  const std::vector<std::size_t>& StateCounts() const { return stateCounts_; }
  std::size_t FamilyCount() const { return families_.size(); }
  const Family& FamilyAt(std::size_t f) const { return families_[f]; }
  std::size_t States(std::size_t f) const { return states_[f]; }
  std::size_t Rows(std::size_t f) const { return rows_[f]; }
  // Row-major as a network's table: cell row * States(f) + state.
  const std::vector<double>& Table(std::size_t f) const { return tables_[f]; }
  std::vector<double>& Table(std::size_t f) { return tables_[f]; }
  double RowTotal(std::size_t f, std::size_t row) const;

  // Counts one record with weight `weight`: states[v] is variable v's
  // state, -1 when missing, for every variable of the network these counts
  // were shaped by.
  void Add(const int* states, double weight, Missing missing);

  // Adds `other`'s tables and tallies. Throws std::invalid_argument when
  // its families or shapes differ.
  Counts& operator+=(const Counts& other);

  std::size_t records = 0;  // read
  std::size_t used = 0;     // counted in at least one family
  double weight = 0;        // the weights of those
  std::size_t unknown = 0;  // cells naming no state, counted as missing

 private:
  std::vector<std::size_t> stateCounts_;
  std::vector<Family> families_;
  std::vector<std::size_t> states_;
  std::vector<std::size_t> rows_;
  std::vector<std::vector<std::size_t>> strides_;  // per parent
  std::vector<std::vector<double>> tables_;
};

struct CountOptions {
  Missing missing = Missing::kAvailable;
  // The column whose numbers weigh the records; empty: each weighs 1.
  std::string weightColumn;
  // Count a cell that names no state of its variable as missing (tallied
  // in Counts::unknown) instead of stopping.
  bool ignoreUnknown = false;
};

// Counts `network`'s families from the records `reader` reads next (see
// RecordReader::Read), or from `block` under its header (ReadMore) when
// given, on the reader's threads. Throws RecordError naming the line, and
// the column where there is one: a malformed record; a cell that names no
// state (with the variable's states), unless options.ignoreUnknown; a
// weight that is missing, negative or not a number; a weight column the
// header lacks.
BNPMML_LEARN_EXPORT Counts CountRecords(const Network& network,
                                        RecordReader& reader,
                                        const CountOptions& options,
                                        std::istream* block = nullptr,
                                        std::size_t firstLine = 1);

// Records held as states, for what passes over them more than once.
struct StateRecords {
  std::size_t variables = 0;
  // Record r's state of variable v at r * variables + v; -1 missing.
  std::vector<int> states;
  std::vector<double> weights;  // per record
  std::size_t unknown = 0;      // cells naming no state, taken as missing
  std::size_t size() const { return weights.size(); }
};

// The records `reader` reads next, resolved and weighed as CountRecords
// does, in input order. Throws as CountRecords does.
BNPMML_LEARN_EXPORT StateRecords ReadStates(const Network& network,
                                            RecordReader& reader,
                                            const CountOptions& options);

// Counts `network`'s families from `records` records held by column:
// columns[v] the states of variable v (-1 missing), or null when there is
// none; `weights` null for weight 1 each. On `threads` threads. Throws
// std::invalid_argument when columns has another size than the network's
// variables or a state is out of range.
BNPMML_LEARN_EXPORT Counts CountColumns(
    const Network& network, const std::vector<const std::int32_t*>& columns,
    const double* weights, std::size_t records, Missing missing,
    int threads = 1);

// Counts `network`'s families from `records` on `threads` threads. Throws
// std::invalid_argument as CountColumns does.
BNPMML_LEARN_EXPORT Counts CountStates(const Network& network,
                                       const StateRecords& records,
                                       Missing missing, int threads = 1);

}  // namespace bnpmml

#endif  // BNPMML_LEARN_COUNTS_H_
