/*
 * Builds weighted count tables, one for each family of a child and its parents, from a record
 * reader, from columns in memory or from stored states. The counting paths meet in Counts::Add,
 * which takes one record as an array of states indexed by variable, negative where missing. Each
 * thread adds to its own Counts, copied from a zero one, and += joins them once the threads are
 * done, so no table needs a lock. The reader paths report the first problem of a batch when it is
 * handed back, while the in-memory paths check all records before they count one.
 */
#include "bnpmml/counts.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace bnpmml {

namespace {

// Family v is that of variable v here, so family and variable indices agree; with families passed
// in by a caller they need not.
std::vector<Family> FamiliesOf(const Network& network) {
  std::vector<Family> families(network.variables.size());
  for (std::size_t v = 0; v < families.size(); ++v) {
    families[v].child = static_cast<int>(v);
    families[v].parents = network.variables[v].parents;
  }
  return families;
}

// Zero is allowed and NaN is refused, since isfinite is false for it.
bool UsableWeight(double w) { return std::isfinite(w) && w >= 0; }

std::vector<std::size_t> StateCountsOf(const Network& network) {
  std::vector<std::size_t> counts;
  for (const Variable& v : network.variables) counts.push_back(v.states.size());
  return counts;
}

}  // namespace

Counts::Counts(const Network& network) : Counts(network, FamiliesOf(network)) {}

Counts::Counts(const Network& network, std::vector<Family> families)
    : Counts(StateCountsOf(network), std::move(families)) {}

// The other constructors end here, where the table layout is fixed. A row is one combination of
// parent states, the last parent varying fastest, and holds one cell for each child state. Parents
// with 2 and 3 states get strides 3 and 1, so states 1 and 2 are row 5; a child with 4 states
// makes it 6 rows and 24 cells. Without parents there is a single row.
Counts::Counts(const std::vector<std::size_t>& stateCounts,
               std::vector<Family> families)
    : stateCounts_(stateCounts), families_(std::move(families)) {
  const std::size_t n = stateCounts_.size();
  auto inRange = [n](int v) {
    return v >= 0 && static_cast<std::size_t>(v) < n;
  };
  for (const Family& f : families_) {
    if (!inRange(f.child))
      throw std::invalid_argument("a family's variable is out of range");
    std::vector<char> seen(n, 0);
    // Marking the child first also refuses a family whose child is among its own parents.
    seen[f.child] = 1;
    std::size_t rows = 1;
    std::vector<std::size_t> strides(f.parents.size());
    for (std::size_t i = f.parents.size(); i-- > 0;) {
      const int p = f.parents[i];
      if (!inRange(p))
        throw std::invalid_argument("a family's parent is out of range");
      if (seen[p])
        throw std::invalid_argument("a family names a variable twice");
      seen[p] = 1;
      strides[i] = rows;
      rows *= stateCounts[p];
    }
    const std::size_t states = stateCounts[f.child];
    states_.push_back(states);
    rows_.push_back(rows);
    strides_.push_back(std::move(strides));
    tables_.emplace_back(rows * states, 0.0);
  }
}

double Counts::RowTotal(std::size_t f, std::size_t row) const {
  double sum = 0;
  // A row's cells lie side by side, so its sum is one run of states_[f] cells.
  const double* cells = tables_[f].data() + row * states_[f];
  for (std::size_t k = 0; k < states_[f]; ++k) sum += cells[k];
  return sum;
}

// Adds one record to each family whose child and parents are all observed. States are not checked
// against their upper bound here; callers must have done so, or the cell index leaves the table or
// lands in a wrong row.
void Counts::Add(const int* states, double w, Missing missing) {
  // Counted before any test, so records includes those that end up in no table; used has only the
  // others.
  ++records;
  // Listwise deletion looks at all variables, even those that are in no family.
  if (missing == Missing::kListwise)
    for (std::size_t v = 0; v < stateCounts_.size(); ++v)
      if (states[v] < 0) return;
  bool counted = false;
  for (std::size_t f = 0; f < families_.size(); ++f) {
    const Family& family = families_[f];
    const int s = states[family.child];
    // A missing value rules out just the families it belongs to: with B missing, a family of A
    // without parents still counts while one of A given B does not.
    if (s < 0) continue;
    std::size_t row = 0;
    bool complete = true;
    for (std::size_t i = 0; i < family.parents.size(); ++i) {
      const int p = states[family.parents[i]];
      if (p < 0) {
        complete = false;
        break;
      }
      row += static_cast<std::size_t>(p) * strides_[f][i];
    }
    if (!complete) continue;
    tables_[f][row * states_[f] + static_cast<std::size_t>(s)] += w;
    counted = true;
  }
  // Once for the record, however many families took it. A single table can therefore sum to less
  // than weight when values are missing.
  if (counted) {
    ++used;
    weight += w;
  }
}

Counts& Counts::operator+=(const Counts& other) {
  // A Counts without shape takes over the other's tables. The tallies are summed first because the
  // assignment overwrites them, and records or unknown cells noted earlier would be lost.
  if (families_.empty() && stateCounts_.empty()) {
    const std::size_t r = records + other.records;
    const std::size_t u = used + other.used;
    const double w = weight + other.weight;
    const std::size_t k = unknown + other.unknown;
    *this = other;
    records = r;
    used = u;
    weight = w;
    unknown = k;
    return *this;
  }
  // Cells are added by position, which means the same thing on both sides only if the state counts
  // and families agree.
  if (other.stateCounts_ != stateCounts_ || other.families_ != families_)
    throw std::invalid_argument("counts of different families cannot be added");
  for (std::size_t f = 0; f < tables_.size(); ++f) {
    std::vector<double>& mine = tables_[f];
    const std::vector<double>& theirs = other.tables_[f];
    for (std::size_t i = 0; i < mine.size(); ++i) mine[i] += theirs[i];
  }
  records += other.records;
  used += other.used;
  weight += other.weight;
  unknown += other.unknown;
  return *this;
}

namespace {

// Turns each record into the states Counts::Add takes and its weight,
// keeping the first problem of a run.
class StateReader {
 public:
  StateReader(const Network& network, const RecordReader& reader,
              const CountOptions& options, int weightColumn)
      : network_(network),
        reader_(reader),
        options_(options),
        weightColumn_(weightColumn) {}

  // False after setting error(); *unknown counts the cells taken as
  // missing under ignoreUnknown.
  bool Read(const Record& record, int* states, double* w,
            std::size_t* unknown) {
    // Starting from all missing covers the variables the reader has not resolved, and leaves no
    // state behind from a record read into the same buffer before.
    std::fill(states, states + network_.variables.size(), -1);
    for (int v : reader_.Resolved()) {
      const ResolvedValue& value = record.Value(v);
      switch (value.status) {
        case ValueStatus::kState:
          states[v] = value.state;
          break;
        case ValueStatus::kOutOfBounds:
        case ValueStatus::kNoSuchState:
          // Under ignoreUnknown the cell stays -1 and is tallied in *unknown; otherwise the record
          // fails here, before its weight is looked at.
          if (!options_.ignoreUnknown) return Fail(record, v, value.status);
          ++*unknown;
          break;
        default:  // a missing value, by the value rules
          break;
      }
    }
    *w = 1;
    return weightColumn_ < 0 || ReadWeight(record, w);
  }

  const std::optional<RecordError>& error() const { return error_; }

 private:
  bool ReadWeight(const Record& record, double* w) {
    const auto column = static_cast<std::size_t>(weightColumn_);
    // The tests below run in order and the first that applies names the problem; *w is only tested
    // for its range after the text has parsed.
    const std::string_view text = record.Field(column);
    const char* why = nullptr;
    if (text.empty())
      why = "is missing";
    else if (!ParseDecimal(text, w))
      why = "is not a number";
    else if (!UsableWeight(*w))
      why = "is negative or infinite";
    if (!why) return true;
    error_.emplace(reader_.Source() + ":" + std::to_string(record.line()) +
                       ": column " + std::to_string(column + 1) + " (" +
                       reader_.Header()[column] + "): the weight " +
                       (text.empty() ? "" : "\"" + std::string(text) + "\" ") +
                       why,
                   record.line());
    return false;
  }

  bool Fail(const Record& record, int v, ValueStatus status) {
    const Variable& var = network_.variables[v];
    const int column = reader_.ColumnOf(v);
    // The message lists the variable's states, so that a misspelt value can be recognised from the
    // error alone.
    std::string states;
    for (std::size_t s = 0; s < var.states.size(); ++s)
      states += (s ? ", " : "") + var.states[s];
    error_.emplace(
        reader_.Source() + ":" + std::to_string(record.line()) + ": column " +
            std::to_string(column + 1) + " (" + var.name + "): \"" +
            std::string(record.Field(static_cast<std::size_t>(column))) +
            "\" is no state of " + var.name + " (" + ValueStatusText(status) +
            "); its states: " + states,
        record.line());
    return false;
  }

  const Network& network_;
  const RecordReader& reader_;
  const CountOptions& options_;
  int weightColumn_;
  std::optional<RecordError> error_;
};

// The column of options.weightColumn; -1 without one. Throws RecordError
// when the header has none of that name.
int WeightColumn(const RecordReader& reader, const CountOptions& options) {
  if (options.weightColumn.empty()) return -1;
  const auto& header = reader.Header();
  // With a repeated column name the first one is taken.
  for (std::size_t c = 0; c < header.size(); ++c)
    if (header[c] == options.weightColumn) return static_cast<int>(c);
  throw RecordError(
      reader.Source() + ":" + std::to_string(reader.HeaderLine()) +
          ": no column named " + options.weightColumn + " for the weights",
      reader.HeaderLine());
}

// A run's records counted into the thread's own tables.
class CountBatch : public RecordBatch {
 public:
  CountBatch(const Network& network, const RecordReader& reader,
             const CountOptions& options, int weightColumn,
             tbb::enumerable_thread_specific<Counts>& counts)
      : reader_(network, reader, options, weightColumn),
        missing_(options.missing),
        counts_(counts),
        states_(network.variables.size()) {}

  bool Add(const Record& record) override {
    // The tables belong to the thread, not the batch: batches handled by one thread share them,
    // and a batch itself carries only its reader and a scratch row.
    Counts& counts = counts_.local();
    double w = 1;
    if (!reader_.Read(record, states_.data(), &w, &counts.unknown))
      return false;
    // states_ is reused from record to record, which is sound because Read fills all of it before
    // setting any state.
    counts.Add(states_.data(), w, missing_);
    return true;
  }
  const std::optional<RecordError>& error() const { return reader_.error(); }

 private:
  StateReader reader_;
  Missing missing_;
  tbb::enumerable_thread_specific<Counts>& counts_;
  std::vector<int> states_;
};

// A run's records kept as states, in order.
class StoreBatch : public RecordBatch {
 public:
  StoreBatch(const Network& network, const RecordReader& reader,
             const CountOptions& options, int weightColumn)
      : reader_(network, reader, options, weightColumn),
        variables_(network.variables.size()) {}

  bool Add(const Record& record) override {
    // Room for the row is made before reading, but the weight is pushed only on success. The
    // number of weights is thus the index of the row being filled, and after a failure states
    // holds one row more than weights.
    part.states.resize(part.states.size() + variables_);
    double w = 1;
    if (!reader_.Read(record,
                      part.states.data() + part.weights.size() * variables_, &w,
                      &part.unknown))
      return false;
    part.weights.push_back(w);
    return true;
  }
  const std::optional<RecordError>& error() const { return reader_.error(); }
  StateRecords part;

 private:
  StateReader reader_;
  std::size_t variables_;
};

}  // namespace

Counts CountRecords(const Network& network, RecordReader& reader,
                    const CountOptions& options, std::istream* block,
                    std::size_t firstLine) {
  // Looked up before any record is read, so a wrong column name fails at once.
  const int weightColumn = WeightColumn(reader, options);
  const Counts zero(network);
  tbb::enumerable_thread_specific<Counts> counts(zero);
  const RecordReader::Begin begin = [&] {
    return std::make_unique<CountBatch>(network, reader, options, weightColumn,
                                        counts);
  };
  const RecordReader::End end = [](RecordBatch& b) {
    const auto& error = static_cast<CountBatch&>(b).error();
    // A batch only remembers its error; it becomes an exception here, and the counts gathered so
    // far are discarded with it.
    if (error) throw *error;
    return true;
  };
  if (block)
    reader.ReadMore(*block, firstLine, begin, end);
  else
    reader.Read(begin, end);
  // Starting from the zero tables gives a result of the right shape even when no thread counted
  // anything.
  Counts total = zero;
  for (const Counts& c : counts) total += c;
  return total;
}

StateRecords ReadStates(const Network& network, RecordReader& reader,
                        const CountOptions& options) {
  const int weightColumn = WeightColumn(reader, options);
  StateRecords all;
  all.variables = network.variables.size();
  reader.Read(
      [&] {
        return std::make_unique<StoreBatch>(network, reader, options,
                                            weightColumn);
      },
      [&](RecordBatch& b) {
        auto& batch = static_cast<StoreBatch&>(b);
        StateRecords& part = batch.part;
        // A failed record's cells were begun, never finished.
        part.states.resize(part.weights.size() * all.variables);
        // Batches are appended in the order the reader hands them over, so the result's order is
        // that of these calls.
        all.states.insert(all.states.end(), part.states.begin(),
                          part.states.end());
        all.weights.insert(all.weights.end(), part.weights.begin(),
                           part.weights.end());
        all.unknown += part.unknown;
        // all is local to the call, so a caller gets either the complete set or the exception,
        // never a partial one.
        if (batch.error()) throw *batch.error();
        return true;
      });
  return all;
}

namespace {

// Counts `records` records on `threads` threads; state(r, v) gives record
// r's state of variable v (-1 missing), after the states and weights were
// checked.
template <class State>
Counts CountEach(const Network& network, std::size_t records,
                 const double* weights, Missing missing, int threads,
                 State&& state) {
  const std::size_t n = network.variables.size();
  // This pass runs on the calling thread before any counting. It gives Counts::Add the range
  // guarantee it relies on, and makes the error name the lowest bad record, whatever the number of
  // threads.
  for (std::size_t r = 0; r < records; ++r) {
    for (std::size_t v = 0; v < n; ++v) {
      const int s = state(r, v);
      // A variable with 3 states accepts -1 to 2.
      if (s < -1 || s >= static_cast<int>(network.variables[v].states.size()))
        throw std::invalid_argument("record " + std::to_string(r) + ": " +
                                    network.variables[v].name +
                                    ": state out of range");
    }
    if (weights && !UsableWeight(weights[r]))
      throw std::invalid_argument("record " + std::to_string(r) +
                                  ": the weight is negative or not a number");
  }
  const Counts zero(network);
  // An arena of its own bounds this count's threads without touching the
  // process's other work, as a process-wide limit would.
  tbb::task_arena arena(threads < 1 ? 1 : threads);
  tbb::enumerable_thread_specific<Counts> counts(zero);
  arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, records, 4096),
        [&](const tbb::blocked_range<std::size_t>& range) {
          // Fetched once for a range rather than once for a record; the states buffer is likewise
          // reused, each pass overwriting all n entries.
          Counts& local = counts.local();
          std::vector<int> states(n, -1);
          for (std::size_t r = range.begin(); r != range.end(); ++r) {
            for (std::size_t v = 0; v < n; ++v) states[v] = state(r, v);
            local.Add(states.data(), weights ? weights[r] : 1.0, missing);
          }
        });
  });
  // Threads are joined in no fixed order, so sums of fractional weights may differ in their last
  // digits between runs.
  Counts total = zero;
  for (const Counts& c : counts) total += c;
  return total;
}

}  // namespace

Counts CountColumns(const Network& network,
                    const std::vector<const std::int32_t*>& columns,
                    const double* weights, std::size_t records, Missing missing,
                    int threads) {
  if (columns.size() != network.variables.size())
    throw std::invalid_argument("one column per variable is needed");
  return CountEach(network, records, weights, missing, threads,
                   [&](std::size_t r, std::size_t v) {
                     // A null column marks its variable as missing in all records.
                     return columns[v] ? static_cast<int>(columns[v][r]) : -1;
                   });
}

Counts CountStates(const Network& network, const StateRecords& records,
                   Missing missing, int threads) {
  const std::size_t n = network.variables.size();
  // The states are read below by computed position, so their number must be exactly records times
  // variables.
  if (records.variables != n || records.states.size() != records.size() * n)
    throw std::invalid_argument(
        "the records are not of the network's "
        "variables");
  Counts c = CountEach(
      network, records.size(), records.weights.data(), missing, threads,
      [&](std::size_t r, std::size_t v) { return records.states[r * n + v]; });
  // Unknown cells arrive here as plain -1, no different from missing ones, so their number is
  // carried over from the reading.
  c.unknown = records.unknown;
  return c;
}

}  // namespace bnpmml
