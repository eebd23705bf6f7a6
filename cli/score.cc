#include "score.h"

#include <csv.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include <charconv>
#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include "inference_setup.h"
#include "values.h"

namespace bnpmml_cli {

namespace {

// Blanks around an unquoted field are part of it: " 1" is no number.
int NoBlank(unsigned char) { return 0; }

// Records as they travel through the pipeline: their fields in one buffer,
// and the lines written for them.
struct Batch {
  std::string chars;
  std::vector<std::size_t> fieldEnds;  // per field, its end in chars
  std::size_t records = 0;
  std::string output;
  std::size_t missing = 0;
  std::size_t impossible = 0;
};

// libcsv with the line numbers it does not keep: input is fed one line at
// a time, so that the line of a record's first field is known when the
// record fails.
class CsvReader {
 public:
  CsvReader(std::istream& in, std::string source)
      : in_(in),
        source_(std::move(source)),
        buffer_(std::size_t{1} << 16, '\0') {
    csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
    csv_set_space_func(&parser_, NoBlank);
  }
  ~CsvReader() { csv_free(&parser_); }
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The first record. False when the input ends first or fails.
  bool ReadHeader(std::vector<std::string>& header) {
    header_ = &header;
    while (header_ && Step()) {
    }
    const bool got = !header_ && !failed();
    header_ = nullptr;
    headerLine_ = recordLine_;
    columns_ = header.size();
    return got;
  }

  // Adds records to `batch` until it holds `want` or the input ends.
  // False when no record will follow.
  bool Fill(Batch& batch, std::size_t want) {
    batch_ = &batch;
    bool more = true;
    while (batch.records < want && (more = Step())) {
    }
    batch_ = nullptr;
    return more;
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  std::size_t headerLine() const { return headerLine_; }

 private:
  // Feeds one line (or what is left of the buffer); false at the end of
  // the input or after an error.
  bool Step() {
    if (failed() || finished_) return false;
    if (pos_ == size_) {
      in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
      size_ = static_cast<std::size_t>(in_.gcount());
      pos_ = 0;
      if (first_ && size_ >= 3 && buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos_ = 3;  // a byte order mark is no part of the first name
      first_ = false;
      if (size_ == 0) {
        if (csv_fini(&parser_, OnField, OnRecord, this) != 0 && !failed())
          Fail(recordLine_, "unterminated quoted field");
        finished_ = true;
        return false;
      }
      return true;
    }
    const char* start = buffer_.data() + pos_;
    const char* end = buffer_.data() + size_;
    if (afterCr_ && *start == '\n') {
      // The second half of a CR LF line break.
      afterCr_ = false;
      Parse(start, 1);
      ++pos_;
      return !failed();
    }
    afterCr_ = false;
    const char* stop = start;
    while (stop != end && *stop != '\n' && *stop != '\r') ++stop;
    const bool lineEnds = stop != end;
    if (!inRecord_ && *start != '\n' && *start != '\r') {
      inRecord_ = true;
      recordLine_ = line_;
    }
    if (lineEnds) {
      afterCr_ = *stop == '\r';
      ++stop;
    }
    Parse(start, static_cast<std::size_t>(stop - start));
    if (lineEnds) ++line_;
    pos_ = static_cast<std::size_t>(stop - buffer_.data());
    return !failed();
  }

  void Parse(const char* s, std::size_t n) {
    if (csv_parse(&parser_, s, n, OnField, OnRecord, this) != n && !failed()) {
      const int e = csv_error(&parser_);
      Fail(recordLine_, e == CSV_EPARSE ? "a quote out of place: a quoted "
                                          "field must be quoted whole"
                                        : csv_strerror(e));
    }
  }

  void Fail(std::size_t line, const std::string& why) {
    error_ =
        source_ + ":" + std::to_string(line) + ": malformed record: " + why;
  }

  static void OnField(void* data, std::size_t len, void* self) {
    auto& r = *static_cast<CsvReader*>(self);
    if (r.failed()) return;
    const char* text = static_cast<const char*>(data);
    if (r.header_) {
      r.header_->emplace_back(text, len);
    } else if (r.batch_) {
      r.batch_->chars.append(text, len);
      r.batch_->fieldEnds.push_back(r.batch_->chars.size());
      ++r.fields_;
    }
  }

  static void OnRecord(int, void* self) {
    auto& r = *static_cast<CsvReader*>(self);
    r.inRecord_ = false;
    if (r.failed()) return;
    if (r.header_) {
      r.header_ = nullptr;
      return;
    }
    if (!r.batch_) return;
    Batch& b = *r.batch_;
    if (r.fields_ != r.columns_) {
      // The record is dropped: the batch keeps only whole records.
      b.fieldEnds.resize(b.fieldEnds.size() - r.fields_);
      b.chars.resize(b.fieldEnds.empty() ? 0 : b.fieldEnds.back());
      r.Fail(r.recordLine_, std::to_string(r.fields_) +
                                (r.fields_ == 1 ? " field" : " fields") +
                                ", the header has " +
                                std::to_string(r.columns_));
    } else {
      ++b.records;
    }
    r.fields_ = 0;
  }

  std::istream& in_;
  std::string source_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool first_ = true;
  bool finished_ = false;
  bool afterCr_ = false;
  bool inRecord_ = false;
  std::size_t line_ = 1;
  std::size_t recordLine_ = 1;
  std::size_t headerLine_ = 1;
  std::size_t columns_ = 0;
  std::size_t fields_ = 0;  // of the record being read
  std::vector<std::string>* header_ = nullptr;
  Batch* batch_ = nullptr;
  std::string error_;
  csv_parser parser_;
};

// What a thread needs for its queries.
struct Worker {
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
  CsvReader reader(in, setup.source);
  std::vector<std::string> header;
  if (!reader.ReadHeader(header)) {
    err << (reader.failed() ? reader.error() : setup.source + ": no header row")
        << '\n';
    return 2;
  }

  std::vector<char> isTarget(net.variables.size(), 0);
  for (int t : setup.targets) isTarget[t] = 1;
  std::vector<Column> columns(header.size());
  std::vector<int> columnOf(net.variables.size(), -1);
  for (std::size_t c = 0; c < header.size(); ++c) {
    const int v = net.FindVariable(header[c]);
    if (v < 0) continue;
    if (columnOf[v] >= 0) {
      err << setup.source << ":" << reader.headerLine() << ": the header names "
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
  const std::size_t width = header.size();

  auto score = [&](Batch& b, Worker& w) {
    for (std::size_t r = 0; r < b.records; ++r) {
      w.evidence.Clear();
      const std::size_t first = r * width;
      for (std::size_t c : mapped) {
        const std::size_t f = first + c;
        const std::size_t from = f ? b.fieldEnds[f - 1] : 0;
        const std::string_view text(b.chars.data() + from,
                                    b.fieldEnds[f] - from);
        const bnpmml::ResolvedValue v = columns[c].resolver->Resolve(text);
        if (v.status == bnpmml::ValueStatus::kState)
          w.evidence.Observe(columns[c].variable, v.state);
        else
          ++b.missing;
      }
      w.workspace.Query(w.evidence, setup.targets, w.result);
      if (w.result.impossible) {
        ++b.impossible;
        b.output += emptyLine;
        b.output += '\n';
        continue;
      }
      for (std::size_t k = 0; k < setup.targets.size(); ++k) {
        const std::vector<double>& p = w.result.posteriors[k];
        std::size_t best = 0;
        for (std::size_t s = 1; s < p.size(); ++s)
          if (p[s] > p[best]) best = s;
        if (k) b.output += ',';
        b.output += stateCells[k][best];
        for (double x : p) {
          b.output += ',';
          AppendNumber(b.output, x);
        }
      }
      b.output += '\n';
    }
  };

  const int threads = setup.threads < 1 ? 1 : setup.threads;
  tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
  tbb::enumerable_thread_specific<Worker> workers(
      [&]() { return Worker(setup.tree, net.variables.size()); });
  bool more = true;
  using BatchPtr = std::shared_ptr<Batch>;
  tbb::parallel_pipeline(
      static_cast<std::size_t>(threads) * 4,
      tbb::make_filter<void, BatchPtr>(tbb::filter_mode::serial_in_order,
                                       [&](tbb::flow_control& fc) -> BatchPtr {
                                         if (!more) {
                                           fc.stop();
                                           return nullptr;
                                         }
                                         auto b = std::make_shared<Batch>();
                                         more = reader.Fill(*b,
                                                            setup.batchRecords);
                                         return b;
                                       }) &
          tbb::make_filter<BatchPtr, BatchPtr>(tbb::filter_mode::parallel,
                                               [&](BatchPtr b) {
                                                 score(*b, workers.local());
                                                 return b;
                                               }) &
          tbb::make_filter<BatchPtr, void>(
              tbb::filter_mode::serial_in_order, [&](BatchPtr b) {
                out.write(b->output.data(),
                          static_cast<std::streamsize>(b->output.size()));
                counts.records += b->records;
                counts.missing += b->missing;
                counts.impossible += b->impossible;
              }));
  out.flush();
  if (reader.failed()) {
    err << reader.error() << '\n';
    return 2;
  }
  return 0;
}

}  // namespace bnpmml_cli
