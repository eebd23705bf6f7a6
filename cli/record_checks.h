// What `score` and `evaluate` say about data that does not fit the network:
// the header's columns that name no variable, a separator other than the
// comma, and the values that are no state of their variable.
#ifndef BNPMML_CLI_RECORD_CHECKS_H_
#define BNPMML_CLI_RECORD_CHECKS_H_

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/network.h"
#include "bnpmml/records.h"

namespace bnpmml_cli {

// Opens the records of `in` and checks the header: a note on `err` (each
// line after `lead`) names the columns that name no variable and a
// separator found from the header; a header that names no variable at all
// is an error. Returns null after writing the one-line error on `err` (a
// RecordError, or that header). The column `alsoRead` (a weight) is read
// by the command, so it goes unnamed.
std::unique_ptr<bnpmml::RecordReader> OpenRecords(
    const bnpmml::Network& net, std::istream& in,
    const bnpmml::RecordOptions& options, const char* lead, std::ostream& err,
    const std::string& alsoRead = "");

// True when `netPath` begins like a CSV file and `dataPath` like a network:
// the operands the wrong way round.
bool OperandsSwapped(const std::string& netPath, const std::string& dataPath);

// The same, saying so on standard error (after `lead`, "bnpmml COMMAND: ")
// when they are.
bool OperandsSwapped(const char* lead, const std::string& netPath,
                     const std::string& dataPath);

// A value that is no state of its variable (a text naming none, a number
// in no bin): kNoSuchState or kOutOfBounds.
bool IsUnknown(const bnpmml::ResolvedValue& value);

// "data.csv:7: column 3 (HR): 'high' is no state of HR; its states are
// LOW, NORMAL, HIGH", with the state it matches but for case or blanks.
std::string UnknownValueText(const bnpmml::RecordReader& reader,
                             const bnpmml::Network& net,
                             const bnpmml::Record& record, int variable);

class UnknownValues;

// What a thread of `score` or `evaluate` needs for its queries.
struct QueryWorker {
  bnpmml::Workspace workspace;
  bnpmml::Evidence evidence;
  bnpmml::QueryResult result;
  QueryWorker(std::shared_ptr<const bnpmml::JunctionTree> tree, std::size_t n)
      : workspace(std::move(tree)), evidence(n) {}
};

// Sets `evidence` to the record's values of `variables` that are states.
// Each other value counts in *missing; one that is no state goes into
// `unknown` or, with `strict`, stops: false with its UnknownValueText in
// *error.
bool ObserveRecord(const bnpmml::RecordReader& reader,
                   const bnpmml::Network& net, const bnpmml::Record& record,
                   const std::vector<int>& variables, bool strict,
                   bnpmml::Evidence& evidence, UnknownValues& unknown,
                   std::size_t* missing, std::string* error);

// bnpmml::WeighCells over the record's cells; under `strict` a fault stops
// with *error naming the line and column:
// "data.csv:6: column 1 (xray:yes): 'x' is no non-negative weight".
bool WeighRecord(const bnpmml::RecordReader& reader, const bnpmml::Network& net,
                 const bnpmml::LikelihoodColumns& likelihoods,
                 const bnpmml::Record& record, bool strict,
                 bnpmml::Evidence& evidence, std::size_t* missing,
                 std::string* error);

// The values that are no state, per column, with the first three distinct
// ones of each as examples.
class UnknownValues {
 public:
  explicit UnknownValues(std::size_t columns) : columns_(columns) {}
  void Add(std::size_t column, std::string_view text);
  // Adds `later`'s, which came after these in the input.
  void Merge(const UnknownValues& later);
  bool empty() const;
  // One line per column on `err`, after `lead`: "HR: 812 values are no
  // state of HR (e.g. 'high', 'Hi'); its states are LOW, NORMAL, HIGH".
  void Report(const bnpmml::RecordReader& reader, const bnpmml::Network& net,
              const char* lead, std::ostream& err) const;

 private:
  struct Column {
    std::size_t count = 0;
    std::vector<std::string> examples;
  };
  std::vector<Column> columns_;
};

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_RECORD_CHECKS_H_
