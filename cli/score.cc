#include "score.h"

#include <oneapi/tbb/enumerable_thread_specific.h>

#include <charconv>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include "bnpmml/records.h"

namespace bnpmml_cli {

namespace {

// What a thread needs for its queries.
struct Worker {
  bnpmml::Workspace workspace;
  bnpmml::Evidence evidence;
  bnpmml::QueryResult result;
  Worker(std::shared_ptr<const bnpmml::JunctionTree> tree, std::size_t n)
      : workspace(std::move(tree)), evidence(n) {}
};

// The lines written for one run of records.
class ScoreBatch : public bnpmml::RecordBatch {
 public:
  using Score = std::function<void(ScoreBatch&, const bnpmml::Record&)>;
  explicit ScoreBatch(const Score& score) : score_(score) {}
  bool Add(const bnpmml::Record& record) override {
    score_(*this, record);
    return true;
  }
  std::string output;
  std::size_t records = 0;
  std::size_t missing = 0;
  std::size_t impossible = 0;

 private:
  const Score& score_;
};

void AppendNumber(std::string& out, double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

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
  counts = ScoreCounts{};
  bnpmml::RecordOptions options;
  options.source = setup.source;
  options.threads = setup.threads;
  options.unresolved = setup.targets;
  std::unique_ptr<bnpmml::RecordReader> reader;
  try {
    reader = std::make_unique<bnpmml::RecordReader>(net, in, options);
  } catch (const bnpmml::RecordError& e) {
    err << e.what() << '\n';
    return 2;
  }

  {
    std::string line;
    for (std::size_t k = 0; k < setup.targets.size(); ++k) {
      const bnpmml::Variable& var = net.variables[setup.targets[k]];
      if (k) line += ',';
      line += CsvField(var.name);
      for (const std::string& s : var.states)
        line += ',' + CsvField("P(" + var.name + "=" + s + ")");
    }
    line += '\n';
    out << line;
  }
  // Each target's cells, quoted once.
  std::vector<std::vector<std::string>> stateCells;
  for (int t : setup.targets) {
    std::vector<std::string> cells;
    for (const std::string& s : net.variables[t].states)
      cells.push_back(CsvField(s));
    stateCells.push_back(std::move(cells));
  }
  std::size_t cellsPerRecord = 0;
  for (int t : setup.targets) cellsPerRecord += 1 + net.StateCount(t);
  const std::string emptyLine(cellsPerRecord - 1, ',');

  tbb::enumerable_thread_specific<Worker> workers(setup.tree,
                                                  net.variables.size());
  const std::vector<int>& observed = reader->Resolved();
  const ScoreBatch::Score score = [&](ScoreBatch& run,
                                      const bnpmml::Record& record) {
    Worker& w = workers.local();
    ++run.records;
    w.evidence.Clear();
    for (int v : observed) {
      const bnpmml::ResolvedValue& value = record.Value(v);
      if (value.status == bnpmml::ValueStatus::kState)
        w.evidence.Observe(v, value.state);
      else
        ++run.missing;
    }
    w.workspace.Query(w.evidence, setup.targets, w.result);
    if (w.result.impossible) {
      ++run.impossible;
      run.output += emptyLine;
      run.output += '\n';
      return;
    }
    for (std::size_t k = 0; k < setup.targets.size(); ++k) {
      const std::vector<double>& p = w.result.posteriors[k];
      std::size_t best = 0;
      for (std::size_t s = 1; s < p.size(); ++s)
        if (p[s] > p[best]) best = s;
      if (k) run.output += ',';
      run.output += stateCells[k][best];
      for (double x : p) {
        run.output += ',';
        AppendNumber(run.output, x);
      }
    }
    run.output += '\n';
  };

  try {
    reader->Read([&] { return std::make_unique<ScoreBatch>(score); },
                 [&](bnpmml::RecordBatch& b) {
                   auto& run = static_cast<ScoreBatch&>(b);
                   out.write(run.output.data(),
                             static_cast<std::streamsize>(run.output.size()));
                   counts.records += run.records;
                   counts.missing += run.missing;
                   counts.impossible += run.impossible;
                   return true;
                 });
  } catch (const bnpmml::RecordError& e) {
    out.flush();
    err << e.what() << '\n';
    return 2;
  }
  out.flush();
  if (!out) {
    err << "standard output: could not be written in full\n";
    return 2;
  }
  return 0;
}

}  // namespace bnpmml_cli
