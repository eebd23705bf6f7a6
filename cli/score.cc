#include "score.h"

#include <csv.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <istream>
#include <memory>
#include <ostream>
#include <string_view>
#include <utility>

#include "values.h"

namespace bnpmml_cli {

namespace {

// Blanks around an unquoted field are part of it: " 1" is no number.
int NoBlank(unsigned char) { return 0; }

// The fields of one record, in one buffer.
struct Fields {
  std::string chars;
  std::vector<std::size_t> ends;  // per field, its end in chars
  std::size_t size() const { return ends.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t from = i ? ends[i - 1] : 0;
    return std::string_view(chars.data() + from, ends[i] - from);
  }
};

// libcsv over a run of whole records, with the line numbers it does not
// keep: the bytes are fed one line at a time, so that the line of a
// record's first field is known when the record fails.
class RecordParser {
 public:
  RecordParser() {
    csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
    csv_set_space_func(&parser_, NoBlank);
  }
  ~RecordParser() { csv_free(&parser_); }
  RecordParser(const RecordParser&) = delete;
  RecordParser& operator=(const RecordParser&) = delete;

  // Parses `bytes`, whose first byte begins line `firstLine` and a record,
  // through the end of input. Calls onRecord(fields) for each record of
  // `columns` fields (any number when 0) until it returns false. False
  // after a malformed record, with errorLine() and errorText() set.
  template <class F>
  bool Parse(std::string_view bytes, std::size_t firstLine, std::size_t columns,
             F&& onRecord) {
    Sink<F> sink(onRecord);
    sink_ = &sink;
    columns_ = columns;
    line_ = recordLine_ = firstLine;
    inRecord_ = afterCr_ = stopped_ = false;
    error_.clear();
    fields_.chars.clear();
    fields_.ends.clear();
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p != end && !stopped_) {
      if (afterCr_ && *p == '\n') {
        // The second half of a CR LF line break.
        afterCr_ = false;
        Feed(p, 1);
        ++p;
        continue;
      }
      afterCr_ = false;
      const char* stop = p;
      while (stop != end && *stop != '\n' && *stop != '\r') ++stop;
      const bool lineEnds = stop != end;
      if (!inRecord_ && *p != '\n' && *p != '\r') {
        inRecord_ = true;
        recordLine_ = line_;
      }
      if (lineEnds) {
        afterCr_ = *stop == '\r';
        ++stop;
      }
      Feed(p, static_cast<std::size_t>(stop - p));
      if (lineEnds) ++line_;
      p = stop;
    }
    if (!stopped_ && csv_fini(&parser_, OnField, OnRecord, this) != 0 &&
        error_.empty())
      Fail("unterminated quoted field");
    if (stopped_) csv_fini(&parser_, nullptr, nullptr, nullptr);
    sink_ = nullptr;
    return error_.empty();
  }

  std::size_t errorLine() const { return recordLine_; }
  const std::string& errorText() const { return error_; }

 private:
  struct SinkBase {
    virtual ~SinkBase() = default;
    virtual bool Record(const Fields& fields) = 0;
  };
  template <class F>
  struct Sink : SinkBase {
    explicit Sink(F& f) : f_(f) {}
    bool Record(const Fields& fields) override { return f_(fields); }
    F& f_;
  };

  void Feed(const char* s, std::size_t n) {
    if (csv_parse(&parser_, s, n, OnField, OnRecord, this) != n && !stopped_) {
      const int e = csv_error(&parser_);
      Fail(e == CSV_EPARSE
               ? "a quote out of place: a quoted field must be quoted whole"
               : csv_strerror(e));
    }
  }

  void Fail(std::string why) {
    error_ = std::move(why);
    stopped_ = true;
  }

  static void OnField(void* data, std::size_t len, void* self) {
    auto& r = *static_cast<RecordParser*>(self);
    if (r.stopped_) return;
    r.fields_.chars.append(static_cast<const char*>(data), len);
    r.fields_.ends.push_back(r.fields_.chars.size());
  }

  static void OnRecord(int, void* self) {
    auto& r = *static_cast<RecordParser*>(self);
    r.inRecord_ = false;
    if (r.stopped_) return;
    const std::size_t n = r.fields_.size();
    if (r.columns_ && n != r.columns_) {
      r.Fail(std::to_string(n) + (n == 1 ? " field" : " fields") +
             ", the header has " + std::to_string(r.columns_));
      return;
    }
    if (!r.sink_->Record(r.fields_)) r.stopped_ = true;
    r.fields_.chars.clear();
    r.fields_.ends.clear();
  }

  csv_parser parser_;
  SinkBase* sink_ = nullptr;
  Fields fields_;
  std::size_t columns_ = 0;
  std::size_t line_ = 1;
  std::size_t recordLine_ = 1;
  bool inRecord_ = false;
  bool afterCr_ = false;
  bool stopped_ = false;
  std::string error_;
};

// Cuts the input into runs of whole records without parsing them: outside
// quotes (which pair up in any well-formed CSV) a line break ends a record.
// A malformed record is still found by the parser of its own run, since a
// quote out of place fails where it stands.
class Splitter {
 public:
  explicit Splitter(std::istream& in) : in_(in) {}

  // The next run: at least one record, or the rest of the input; the line
  // of its first byte in *firstLine. False when the input is spent.
  bool Next(std::string& run, std::size_t* firstLine, bool oneRecord) {
    Scan scan;
    for (;;) {
      scan = Cut(oneRecord);
      if (scan.cut || eof_) break;
      Read();
    }
    if (!scan.cut) {
      // The rest of the input, whatever it holds.
      scan.cut = pending_.size();
      scan.breaks = scan.allBreaks;
    }
    if (!scan.cut) return false;
    // The run takes the buffer; only what follows the cut is copied back.
    run.swap(pending_);
    pending_.assign(run, scan.cut, std::string::npos);
    run.resize(scan.cut);
    *firstLine = line_;
    line_ += scan.breaks;
    return true;
  }

 private:
  struct Scan {
    std::size_t cut = 0;        // 0: no record ends in the buffer yet
    std::size_t breaks = 0;     // line breaks before the cut
    std::size_t allBreaks = 0;  // line breaks in the whole buffer
  };

  void Read() {
    const std::size_t want = std::max<std::size_t>(kBlock, pending_.size());
    const std::size_t old = pending_.size();
    pending_.resize(old + want);
    in_.read(pending_.data() + old, static_cast<std::streamsize>(want));
    const std::size_t got = static_cast<std::size_t>(in_.gcount());
    pending_.resize(old + got);
    if (got < want) eof_ = true;
    if (first_ && pending_.size() >= 3 &&
        pending_.compare(0, 3, "\xEF\xBB\xBF") == 0)
      pending_.erase(0, 3);  // a byte order mark is no part of the first name
    if (pending_.size() >= 3 || eof_) first_ = false;
  }

  // The end of the last record (the first, with `oneRecord`, past any
  // blank lines) that ends in pending_, and the line breaks (CR LF as
  // one) before it, in one pass.
  Scan Cut(bool oneRecord) const {
    Scan scan;
    if (first_) return scan;
    const char* s = pending_.data();
    const std::size_t n = pending_.size();
    bool quoted = false;
    bool content = false;
    std::size_t breaks = 0;
    std::size_t i = 0;
    for (; i < n; ++i) {
      const char c = s[i];
      if (c == '"') {
        quoted = !quoted;
        content = true;
      } else if (c == '\n' || c == '\r') {
        std::size_t after = i + 1;
        if (c == '\r') {
          if (after == n && !eof_) break;  // a CR LF may be cut in two
          if (after < n && s[after] == '\n') ++after;
        }
        ++breaks;
        if (!quoted && (!oneRecord || content)) {
          scan.cut = after;
          scan.breaks = breaks;
          if (oneRecord) return scan;
        }
        i = after - 1;
      } else {
        content = true;
      }
    }
    scan.allBreaks = breaks;
    if (oneRecord) scan.cut = 0;
    return scan;
  }

  static constexpr std::size_t kBlock = std::size_t{1} << 18;
  std::istream& in_;
  std::string pending_;
  std::size_t line_ = 1;
  bool eof_ = false;
  bool first_ = true;
};

// A run of records as it travels through the pipeline, and the lines
// written for it.
struct Run {
  std::string bytes;
  std::size_t firstLine = 1;
  std::string output;
  std::size_t records = 0;
  std::size_t missing = 0;
  std::size_t impossible = 0;
  std::size_t errorLine = 0;  // 0: none
  std::string error;
};

// What a thread needs for its queries.
struct Worker {
  RecordParser parser;
  bnpmml::Workspace workspace;
  bnpmml::Evidence evidence;
  bnpmml::QueryResult result;
  Worker(std::shared_ptr<const bnpmml::JunctionTree> tree, std::size_t n)
      : workspace(std::move(tree)), evidence(n) {}
};

struct Column {
  int variable = -1;  // -1: ignored
  std::unique_ptr<bnpmml::ValueResolver> resolver;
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
  Splitter splitter(in);

  // The header: the first record, read on its own.
  std::vector<std::string> header;
  std::size_t headerLine = 1;
  {
    std::string bytes;
    RecordParser parser;
    bool got = false;
    if (splitter.Next(bytes, &headerLine, true)) {
      const bool ok = parser.Parse(bytes, headerLine, 0, [&](const Fields& f) {
        for (std::size_t i = 0; i < f.size(); ++i) header.emplace_back(f[i]);
        got = true;
        return false;
      });
      if (!ok) {
        err << setup.source << ":" << parser.errorLine()
            << ": malformed header: " << parser.errorText() << '\n';
        return 2;
      }
      headerLine = parser.errorLine();
    }
    if (!got) {
      err << setup.source << ": no header row\n";
      return 2;
    }
  }

  std::vector<char> isTarget(net.variables.size(), 0);
  for (int t : setup.targets) isTarget[t] = 1;
  std::vector<Column> columns(header.size());
  std::vector<int> columnOf(net.variables.size(), -1);
  for (std::size_t c = 0; c < header.size(); ++c) {
    const int v = net.FindVariable(header[c]);
    if (v < 0) continue;
    if (columnOf[v] >= 0) {
      err << setup.source << ":" << headerLine << ": the header names "
          << header[c] << " twice (columns " << columnOf[v] + 1 << " and "
          << c + 1 << ")\n";
      return 2;
    }
    columnOf[v] = static_cast<int>(c);
    if (isTarget[v]) continue;
    columns[c].variable = v;
    columns[c].resolver =
        std::make_unique<bnpmml::ValueResolver>(net.variables[v]);
  }
  std::vector<std::size_t> mapped;
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c].variable >= 0) mapped.push_back(c);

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

  auto score = [&](Run& run, Worker& w) {
    const bool ok = w.parser.Parse(
        run.bytes, run.firstLine, header.size(), [&](const Fields& f) {
          ++run.records;
          w.evidence.Clear();
          for (std::size_t c : mapped) {
            const bnpmml::ResolvedValue v = columns[c].resolver->Resolve(f[c]);
            if (v.status == bnpmml::ValueStatus::kState)
              w.evidence.Observe(columns[c].variable, v.state);
            else
              ++run.missing;
          }
          w.workspace.Query(w.evidence, setup.targets, w.result);
          if (w.result.impossible) {
            ++run.impossible;
            run.output += emptyLine;
            run.output += '\n';
            return true;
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
          return true;
        });
    if (!ok) {
      run.errorLine = w.parser.errorLine();
      run.error = w.parser.errorText();
    }
    std::string().swap(run.bytes);
  };

  const int threads = setup.threads < 1 ? 1 : setup.threads;
  tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
  tbb::enumerable_thread_specific<Worker> workers(setup.tree,
                                                  net.variables.size());
  std::atomic<bool> failed{false};
  std::string error;
  using RunPtr = std::shared_ptr<Run>;
  tbb::parallel_pipeline(
      static_cast<std::size_t>(threads) * 4,
      tbb::make_filter<void, RunPtr>(
          tbb::filter_mode::serial_in_order,
          [&](tbb::flow_control& fc) -> RunPtr {
            auto run = std::make_shared<Run>();
            if (failed || !splitter.Next(run->bytes, &run->firstLine, false)) {
              fc.stop();
              return nullptr;
            }
            return run;
          }) &
          tbb::make_filter<RunPtr, RunPtr>(tbb::filter_mode::parallel,
                                           [&](RunPtr run) {
                                             if (!failed)
                                               score(*run, workers.local());
                                             return run;
                                           }) &
          tbb::make_filter<RunPtr, void>(
              tbb::filter_mode::serial_in_order, [&](RunPtr run) {
                if (!error.empty()) return;  // after the malformed record
                out.write(run->output.data(),
                          static_cast<std::streamsize>(run->output.size()));
                counts.records += run->records;
                counts.missing += run->missing;
                counts.impossible += run->impossible;
                if (run->errorLine) {
                  error = setup.source + ":" + std::to_string(run->errorLine) +
                          ": malformed record: " + run->error;
                  failed = true;
                }
              }));
  out.flush();
  if (!error.empty()) {
    err << error << '\n';
    return 2;
  }
  if (!out) {
    err << "standard output: could not be written in full\n";
    return 2;
  }
  return 0;
}

}  // namespace bnpmml_cli
