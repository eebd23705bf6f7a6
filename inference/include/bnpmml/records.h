// Records of a network's variables read from CSV: the one path through
// which scoring, counting and fitting read data, so that they share the CSV
// rules (RFC 4180, a header row first, no blanks trimmed) and the
// resolution of cells to states (ValueResolver).
//
//   bnpmml::RecordReader reader(net, in, options);  // reads the header
//   reader.Read([&] { return std::make_unique<MyBatch>(...); },
//               [&](bnpmml::RecordBatch& b) { ...; return true; });
//
// Records travel in runs of whole records; each run is resolved and handed
// to its own batch on some thread, and the batches come back in input order
// on one thread at a time, so a consumer keeps order (score's output) or
// merges (counts) without locks of its own.
#ifndef BNPMML_INFERENCE_RECORDS_H_
#define BNPMML_INFERENCE_RECORDS_H_

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/inference_export.h"
#include "bnpmml/network.h"
#include "bnpmml/values.h"

namespace bnpmml {

// What went wrong while reading records; what() names the source and line,
// as in "data.csv:7: malformed record: 3 fields, the header has 4".
class BNPMML_INFERENCE_EXPORT RecordError : public std::runtime_error {
 public:
  RecordError(const std::string& message, std::size_t line)
      : std::runtime_error(message), line_(line) {}
  // The line the error is on; 0 when it has none (no header row).
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

struct RecordOptions {
  std::string source = "standard input";  // names the input in messages
  int threads = 1;                        // runs resolved at once
  // Variables whose column is read as text but never resolved (the
  // targets of a scoring run): their values stay kEmpty.
  std::vector<int> unresolved;
  // The field separator; 0: a comma, unless the header split at commas
  // names no variable and split at ';', a tab or '|' (tried in that order)
  // names some.
  char delimiter = 0;
};

// One record, its cells resolved. Valid only during the call it is passed
// to.
class BNPMML_INFERENCE_EXPORT Record {
 public:
  std::size_t line() const { return line_; }  // of its first field
  // The value of `variable`: kEmpty when no column names it.
  const ResolvedValue& Value(int variable) const { return values_[variable]; }
  // Column `column`'s text, exactly as the CSV gave it (quotes removed).
  std::string_view Field(std::size_t column) const { return fields_[column]; }
  std::size_t FieldCount() const { return fieldCount_; }
  // Every column's text, FieldCount() of them.
  const std::string_view* Fields() const { return fields_; }

 private:
  friend class RecordReader;
  std::size_t line_ = 0;
  const ResolvedValue* values_ = nullptr;
  const std::string_view* fields_ = nullptr;
  std::size_t fieldCount_ = 0;
};

// What a consumer makes of one run of records.
class BNPMML_INFERENCE_EXPORT RecordBatch {
 public:
  virtual ~RecordBatch();
  // Each record of the run in input order. False stops the reading after
  // this record: no later record of the run is added, no later run reaches
  // `end`.
  virtual bool Add(const Record& record) = 0;
};

class BNPMML_INFERENCE_EXPORT RecordReader {
 public:
  // Makes a batch for a run: called from any thread, concurrently.
  using Begin = std::function<std::unique_ptr<RecordBatch>()>;
  // Receives each batch once its run is done, in input order, one call at a
  // time; false stops the reading.
  using End = std::function<bool(RecordBatch&)>;

  // Reads the header from `in` (a byte order mark before it is skipped) and
  // matches its names to `network`'s variables; columns that name none are
  // kept and never resolved. `network` and `in` must outlive the reader.
  // Throws RecordError: no header row, a malformed one, or a header that
  // names a variable twice.
  RecordReader(const Network& network, std::istream& in, RecordOptions options);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  const std::vector<std::string>& Header() const { return header_; }
  std::size_t HeaderLine() const { return headerLine_; }
  const std::string& Source() const { return options_.source; }
  // The separator in use; DelimiterGuessed() when it was found from the
  // header rather than given or the comma.
  char Delimiter() const { return delimiter_; }
  bool DelimiterGuessed() const { return delimiterGuessed_; }
  // The column naming `variable`, or -1.
  int ColumnOf(int variable) const { return columnOf_[variable]; }
  // The variable column `column` names, or -1.
  int VariableOf(std::size_t column) const { return variableOf_[column]; }
  // The variables resolved from a column, in column order.
  const std::vector<int>& Resolved() const { return resolved_; }

  // Reads the records after the header, through the end of the input or
  // until a batch or `end` stops it. Throws RecordError for a malformed
  // record (a quote out of place, a field count other than the header's),
  // after `end` has had the batch holding the records before it. Whatever
  // `begin`, a batch or `end` throws is passed on once the runs in flight
  // are done.
  void Read(const Begin& begin, const End& end);
  // The same for `records`, a stream of records alone under this reader's
  // header (a block of a larger file); its first line is line `firstLine`.
  void ReadMore(std::istream& records, std::size_t firstLine,
                const Begin& begin, const End& end);

 private:
  class Splitter;
  void ReadHeader();
  void MatchHeader();
  void ReadFrom(Splitter& splitter, const Begin& begin, const End& end);

  const Network& network_;
  RecordOptions options_;
  std::unique_ptr<Splitter> splitter_;
  std::vector<std::string> header_;
  std::size_t headerLine_ = 1;
  char delimiter_ = ',';
  bool delimiterGuessed_ = false;
  std::vector<int> columnOf_;
  std::vector<int> variableOf_;
  std::vector<int> resolved_;
  std::vector<ValueResolver> resolvers_;  // per entry of resolved_
};

// `text` as one CSV field, as the record reader reads it back: quoted when
// it holds a comma, a quote or a line break.
BNPMML_INFERENCE_EXPORT std::string CsvField(const std::string& text);
// The same appended to `out`, without a copy of its own.
BNPMML_INFERENCE_EXPORT void AppendCsvField(std::string& out,
                                            std::string_view text);

// The columns "VAR:STATE" that give a record's likelihood of VAR: a header
// name that names no variable as a whole, split at a ':' whose left side
// names a variable and whose right side one of its states (the first such
// ':').
struct BNPMML_INFERENCE_EXPORT LikelihoodColumns {
  std::vector<int> variables;  // with such columns, in first-column order
  // Per variable, its (column, state) pairs.
  std::vector<std::vector<std::pair<std::size_t, int>>> columns;
  // Per variable, whether the header has a column VAR too.
  std::vector<char> ownColumn;
  // Leaves out the columns of `drop` (a scoring run's targets, whose
  // columns are not read).
  void Drop(const std::vector<int>& drop);
};
BNPMML_INFERENCE_EXPORT LikelihoodColumns FindLikelihoodColumns(
    const Network& network, const std::vector<std::string>& header);

// Why a record's cells give a variable no likelihood.
struct WeightFault {
  std::size_t column = 0;  // the first cell at fault
  std::string why;  // "'x' is no non-negative weight", "the weights of HR are
                    // all 0"
};

// Adds to `evidence` the likelihood that the cells give each variable of
// `likelihoods` without a finding already (its own column's state wins):
// each state its cell's weight, a state without a column or with an empty
// cell 0; no finding when every such cell is empty. `cells[c]` is column
// c's text. A cell that is no non-negative decimal, or weights that are all
// 0, count the variable's value as missing in *missing (unless its own
// column's empty cell counted it already), or under `strict` return false
// with *fault. A variable given a likelihood is no longer counted missing
// for its own column's empty cell. Throws only std::bad_alloc.
BNPMML_INFERENCE_EXPORT bool WeighCells(const Network& network,
                                        const LikelihoodColumns& likelihoods,
                                        const std::string_view* cells,
                                        bool strict, Evidence& evidence,
                                        std::size_t* missing,
                                        WeightFault* fault);

}  // namespace bnpmml

#endif  // BNPMML_INFERENCE_RECORDS_H_
