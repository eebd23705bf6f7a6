// Scoring a CSV stream of records against a compiled network: the engine
// behind `bnpmml score`, kept apart from the command line so that the fuzz
// target drives the same code.
#ifndef BNPMML_CLI_SCORE_H_
#define BNPMML_CLI_SCORE_H_

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/network.h"
#include "bnpmml/records.h"

namespace bnpmml_cli {

struct ScoreCounts {
  std::size_t records = 0;     // read, impossible ones included
  std::size_t missing = 0;     // values treated as missing, empty included
  std::size_t impossible = 0;  // records whose evidence has probability 0
};

struct ScoreSetup {
  const bnpmml::Network* network = nullptr;
  std::shared_ptr<const bnpmml::JunctionTree> tree;
  std::vector<int> targets;  // in output order, at least one
  int threads = 1;
  std::string source;  // names the input in messages
  char delimiter = 0;  // 0: a comma, or the separator the header shows
  std::vector<std::string> keep;  // columns copied in front of the output
  bool strict = false;            // a value that is no state is an error
  bool logLikelihood = false;     // a last column with ln P(evidence)
};

// Reads CSV (RFC 4180, header row first) from `in` and writes the header
// and one line per record to `out`, in input order: the kept columns, then
// per target its prediction (named T_predicted when the input has a column
// T, else T) and a probability per state, then `log_likelihood`. Every
// target's column is left out of every target's evidence. Notes and the
// report of values that are no state go to `err`, each line after "bnpmml
// score: ". Returns 0 when every record was read and written, else 2 after
// one line on `err` naming the source and line where there is one (a
// malformed record or, with `strict`, a value that is no state: the records
// before it are already written; a header naming a variable twice or none;
// a kept column the header lacks or has twice; a write to `out` that
// failed, after which nothing more is read). `counts` holds what was read
// either way.
int ScoreRecords(const ScoreSetup& setup, std::istream& in, std::ostream& out,
                 std::ostream& err, ScoreCounts& counts);

// One CSV field as the record reader reads it back (bnpmml/records.h).
using bnpmml::CsvField;

// The sentence on standard error's last line, with exactly the three
// counts as its digits.
std::string CountsText(const ScoreCounts& counts);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_SCORE_H_
