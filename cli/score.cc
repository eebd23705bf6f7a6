/*
 * Turns CSV records into CSV predictions. ScoreRecords opens the reader, checks the kept columns
 * and puts the text that is the same for every record in a Layout, then hands WriteRuns a function
 * that takes one record through evidence, query and output line. That function may run on several
 * threads, so lines and tallies gather in a ScoreBatch and scratch data in a worker per thread;
 * the write callback adds each batch to the counts and the Outcome. The header line goes out after
 * the column checks, so a refused header leaves the output empty.
 */
#include "score.h"

#include <oneapi/tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include "bnpmml/records.h"
#include "exit_status.h"
#include "record_checks.h"

namespace bnpmml_cli {

namespace {

constexpr const char* kLead = "bnpmml score: ";

// The lines written for one run of records. A record that stops the run
// (strict, a value that is no state) leaves `error` set and no line.
class ScoreBatch : public bnpmml::RecordBatch {
 public:
  using Score = std::function<bool(ScoreBatch&, const bnpmml::Record&)>;
  ScoreBatch(const Score& score, std::size_t columns)
      : unknown(columns), score_(score) {}
  // False stops the run at this record. The lines of the records before it stay in `output` and
  // are still written.
  bool Add(const bnpmml::Record& record) override {
    return score_(*this, record);
  }
  std::string output;
  std::size_t records = 0;
  std::size_t missing = 0;
  std::size_t impossible = 0;
  UnknownValues unknown;
  std::string error;

 private:
  // Held by reference, so the function must outlive every batch; ScoreRecords keeps it as a local
  // until WriteRuns has returned.
  const Score& score_;
};

// How each line of the output is made: the header line, the kept columns,
// each target's cells quoted once, and the line of an impossible record.
struct Layout {
  // In the order of --keep, not of the input header.
  std::vector<std::size_t> kept;  // input columns
  // Indexed by target, then by state, in step with the posteriors of a result.
  std::vector<std::vector<std::string>> stateCells;
  std::string header;
  std::string impossibleCells;  // after the kept ones
};

// The kept columns: each must be in the header once and named once.
bool KeepColumns(const ScoreSetup& setup, const bnpmml::RecordReader& reader,
                 std::ostream& err, std::vector<std::size_t>* kept) {
  const std::vector<std::string>& header = reader.Header();
  for (std::size_t k = 0; k < setup.keep.size(); ++k) {
    const std::string& name = setup.keep[k];
    // Looks only at the names before k. With --keep a,b,a the search at k = 2 stops at position 0,
    // which is not 2, so the name is a repeat; at k = 0 the range is empty and nothing can match.
    if (std::find(setup.keep.begin(), setup.keep.begin() + k, name) !=
        setup.keep.begin() + k) {
      err << kLead << "--keep " << name << " is given twice\n";
      return false;
    }
    const auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) {
      err << kLead << "--keep " << name << ": " << reader.Source()
          << " has no such column\n";
      return false;
    }
    // The search goes on behind the first match: a second column of the name would leave open
    // which of the two to copy.
    if (std::find(at + 1, header.end(), name) != header.end()) {
      err << kLead << "--keep " << name << ": " << reader.Source()
          << " has two columns of that name\n";
      return false;
    }
    kept->push_back(static_cast<std::size_t>(at - header.begin()));
  }
  return true;
}

// Each cell is followed by a comma and the last comma becomes the line end, so at least one target
// is needed. Keeping `id` for a target T with states a and b gives "id,T,P(T=a),P(T=b)" when the
// input has no column T.
Layout MakeLayout(const ScoreSetup& setup, const bnpmml::RecordReader& reader,
                  std::vector<std::size_t> kept) {
  const bnpmml::Network& net = *setup.network;
  const std::vector<std::string>& header = reader.Header();
  Layout layout;
  layout.kept = std::move(kept);
  std::string& line = layout.header;
  for (std::size_t c : layout.kept) line += CsvField(header[c]) + ',';
  std::size_t cells = 0;
  for (int t : setup.targets) {
    const bnpmml::Variable& var = net.variables[t];
    // Truth and prediction never share a name.
    const bool truthGiven =
        std::find(header.begin(), header.end(), var.name) != header.end();
    line += CsvField(truthGiven ? var.name + "_predicted" : var.name);
    for (const std::string& s : var.states)
      line += ',' + CsvField("P(" + var.name + "=" + s + ")");
    line += ',';
    std::vector<std::string> stateCells;
    for (const std::string& s : var.states) stateCells.push_back(CsvField(s));
    layout.stateCells.push_back(std::move(stateCells));
    cells += 1 + var.states.size();
  }
  if (setup.logLikelihood) {
    line += "log_likelihood,";
    ++cells;
  }
  line.back() = '\n';
  // Empty cells are just their separators, one fewer than the cells. One target with two states
  // has 3 cells and gives ",,"; with the log-likelihood there are 4, giving ",,," and then "-inf"
  // in the last.
  layout.impossibleCells.assign(cells - 1, ',');
  if (setup.logLikelihood) layout.impossibleCells += "-inf";
  return layout;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale. That is at most 24 characters, so the buffer is large enough. No NUL is
// written, hence the end pointer.
void AppendNumber(std::string& out, double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}

// A scored record's cells after the kept ones: per target its prediction
// and probabilities, then the log-likelihood.
void AppendScores(const ScoreSetup& setup, const Layout& layout,
                  const bnpmml::QueryResult& result, std::string& o) {
  if (result.impossible) {
    o += layout.impossibleCells;
    return;
  }
  for (std::size_t k = 0; k < setup.targets.size(); ++k) {
    const std::vector<double>& p = result.posteriors[k];
    std::size_t best = 0;
    // The strict comparison keeps the first state on a tie: 0.4, 0.4, 0.2 predicts state 0.
    for (std::size_t s = 1; s < p.size(); ++s)
      if (p[s] > p[best]) best = s;
    // No comma before the first target, because each kept cell has already brought its own.
    if (k) o += ',';
    o += layout.stateCells[k][best];
    for (double x : p) {
      o += ',';
      AppendNumber(o, x);
    }
  }
  if (setup.logLikelihood) {
    o += ',';
    AppendNumber(o, result.logProbabilityOfEvidence);
  }
}

// What the runs came to, as the output took them.
struct Outcome {
  UnknownValues unknown;
  std::string error;
  bool writeFailed = false;
  explicit Outcome(std::size_t columns) : unknown(columns) {}
};

// Reads every run and writes its lines in input order, until a record
// stops the reading or a write fails.
void WriteRuns(bnpmml::RecordReader& reader, const ScoreBatch::Score& score,
               std::ostream& out, ScoreCounts& counts, Outcome& outcome) {
  // Catches a header line that could not be written before any record is read.
  outcome.writeFailed = !out;
  if (outcome.writeFailed) return;
  const std::size_t columns = reader.Header().size();
  try {
    reader.Read([&] { return std::make_unique<ScoreBatch>(score, columns); },
                [&](bnpmml::RecordBatch& b) {
                  // The cast holds because the factory above makes nothing but ScoreBatch objects.
                  auto& run = static_cast<ScoreBatch&>(b);
                  // Written before the error is looked at, so that the good records in front of a
                  // bad one reach the output.
                  out.write(run.output.data(),
                            static_cast<std::streamsize>(run.output.size()));
                  counts.records += run.records;
                  counts.missing += run.missing;
                  counts.impossible += run.impossible;
                  outcome.unknown.Merge(run.unknown);
                  if (!run.error.empty()) outcome.error = run.error;
                  // A reader that has gone away ends the run at once.
                  outcome.writeFailed = !out;
                  return outcome.error.empty() && !outcome.writeFailed;
                });
  } catch (const bnpmml::RecordError& e) {
    outcome.error = e.what();
  }
  // Buffered text may fail only when it is flushed, for instance on a full disk, so the stream is
  // tested once more after the last run.
  out.flush();
  if (!out) outcome.writeFailed = true;
}

}  // namespace

// Only a count of exactly 1 takes the singular: "read 1 record, treated 0 values as missing, 2
// records had impossible evidence".
std::string CountsText(const ScoreCounts& c) {
  return "read " + std::to_string(c.records) +
         (c.records == 1 ? " record, " : " records, ") + "treated " +
         std::to_string(c.missing) +
         (c.missing == 1 ? " value as missing, " : " values as missing, ") +
         std::to_string(c.impossible) +
         (c.impossible == 1 ? " record had" : " records had") +
         " impossible evidence";
}

int ScoreRecords(const ScoreSetup& setup, std::istream& in, std::ostream& out,
                 std::ostream& err, ScoreCounts& counts) {
  const bnpmml::Network& net = *setup.network;
  // Reset first, so an early return reports zeros and not the tallies of an earlier call.
  counts = ScoreCounts{};
  bnpmml::RecordOptions options;
  options.source = setup.source;
  options.threads = setup.threads;
  options.unresolved = setup.targets;
  options.delimiter = setup.delimiter;
  const std::unique_ptr<bnpmml::RecordReader> reader =
      OpenRecords(net, in, options, kLead, err);
  if (!reader) return kExitUnreadable;
  std::vector<std::size_t> kept;
  if (!KeepColumns(setup, *reader, err, &kept)) return kExitUnreadable;
  const Layout layout = MakeLayout(setup, *reader, std::move(kept));
  // A target's likelihood columns are its own, as its column is: not read.
  bnpmml::LikelihoodColumns likelihoods =
      bnpmml::FindLikelihoodColumns(net, reader->Header());
  likelihoods.Drop(setup.targets);
  out << layout.header;

  // A worker is built when a thread first asks for one and then reused, so its evidence, workspace
  // and result carry over from record to record without a lock.
  tbb::enumerable_thread_specific<QueryWorker> workers(setup.tree,
                                                       net.variables.size());
  const ScoreBatch::Score score = [&](ScoreBatch& run,
                                      const bnpmml::Record& record) {
    QueryWorker& w = workers.local();
    // Both steps fill the same evidence, and the second runs only if the first succeeded. A
    // failure returns before anything is appended, so `output` holds whole lines only.
    if (!ObserveRecord(*reader, net, record, reader->Resolved(), setup.strict,
                       w.evidence, run.unknown, &run.missing, &run.error) ||
        !WeighRecord(*reader, net, likelihoods, record, setup.strict,
                     w.evidence, &run.missing, &run.error))
      return false;
    ++run.records;
    for (std::size_t c : layout.kept) {
      bnpmml::AppendCsvField(run.output, record.Field(c));
      run.output += ',';
    }
    w.workspace.Query(w.evidence, setup.targets, w.result, setup.logLikelihood);
    if (w.result.impossible) ++run.impossible;
    AppendScores(setup, layout, w.result, run.output);
    run.output += '\n';
    return true;
  };
  Outcome outcome(reader->Header().size());
  WriteRuns(*reader, score, out, counts, outcome);

  // Reported before the error checks, so the values met up to a stop are listed as well.
  outcome.unknown.Report(*reader, net, kLead, err);
  if (!outcome.error.empty()) {
    err << outcome.error << '\n';
    return kExitUnreadable;
  }
  if (outcome.writeFailed) {
    err << "standard output: could not be written; stopped after "
        << counts.records << (counts.records == 1 ? " record" : " records")
        << '\n';
    return kExitUnreadable;
  }
  return kExitOk;
}

}  // namespace bnpmml_cli
