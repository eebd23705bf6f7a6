#include "bnpmml/records.h"

#include <csv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <istream>
#include <mutex>
#include <string_view>
#include <utility>

namespace bnpmml {

namespace {

// Blanks around an unquoted field are part of it: " 1" is no number.
int NoBlank(unsigned char) { return 0; }

// The fields of one record: spans of the run's bytes where the record has
// no quote, else of the texts libcsv unquoted, gathered in one buffer.
struct Fields {
  std::vector<std::string_view> views;  // the first `count` are the record's
  std::size_t count = 0;
  std::string chars;              // what libcsv gave, field after field
  std::vector<std::size_t> ends;  // per field libcsv gave, its end in chars
  std::size_t size() const { return count; }
  void Clear() { count = 0; }
  // Without a capacity check in the loop of a push_back: one per record.
  void Add(const char* from, const char* to) {
    if (count == views.size()) views.resize(2 * count + 8);
    views[count++] =
        std::string_view(from, static_cast<std::size_t>(to - from));
  }
  std::string_view operator[](std::size_t i) const { return views[i]; }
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
  // through the end of input. Calls onRecord(fields, line) for each record of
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
      const char* stop = nullptr;
      if (!inRecord_ && *p != '\n' && *p != '\r') {
        recordLine_ = line_;
        stop = SplitLine(p, end);
        if (stop)
          EndRecord();
        else
          inRecord_ = true;
      }
      if (!stop) {
        stop = p;
        while (stop != end && *stop != '\n' && *stop != '\r') ++stop;
      }
      const bool lineEnds = stop != end;
      if (lineEnds) {
        afterCr_ = *stop == '\r';
        ++stop;
      }
      if (inRecord_) Feed(p, static_cast<std::size_t>(stop - p));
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

  void SetDelimiter(char delimiter) {
    delimiter_ = delimiter;
    csv_set_delim(&parser_, delimiter);
  }

  std::size_t errorLine() const { return recordLine_; }
  const std::string& errorText() const { return error_; }

 private:
  struct SinkBase {
    virtual ~SinkBase() = default;
    virtual bool Record(const Fields& fields, std::size_t line) = 0;
  };
  template <class F>
  struct Sink : SinkBase {
    explicit Sink(F& f) : f_(f) {}
    bool Record(const Fields& fields, std::size_t line) override {
      return f_(fields, line);
    }
    F& f_;
  };

  // A line without a quote is a whole record whose fields are its bytes
  // between separators: split in place, as libcsv would, in the pass that
  // finds the line's end. Returns that end, or null at a quote.
  const char* SplitLine(const char* p, const char* end) {
    fields_.Clear();
    const char* from = p;
    // What a byte is: a quote before a separator before a line end, so that
    // a quote given as the separator still goes to libcsv.
    enum { kPlain, kQuote, kSeparator, kLineEnd };
    const auto kind = [this](char c) {
      if (c == '"') return kQuote;
      if (c == delimiter_) return kSeparator;
      if (c == '\n' || c == '\r') return kLineEnd;
      return kPlain;
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time: most are none of the four.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i separator = _mm_set1_epi8(delimiter_);
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, separator)),
          _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)))));
      for (; mask; mask &= mask - 1) {
        const char* at = p + __builtin_ctz(mask);
        switch (kind(*at)) {
          case kQuote:
            return nullptr;
          case kSeparator:
            fields_.Add(from, at);
            from = at + 1;
            break;
          default:
            fields_.Add(from, at);
            return at;
        }
      }
    }
#endif
    for (; p != end; ++p) {
      const int k = kind(*p);
      if (k == kQuote) return nullptr;
      if (k == kLineEnd) break;
      if (k == kSeparator) {
        fields_.Add(from, p);
        from = p + 1;
      }
    }
    fields_.Add(from, p);
    return p;
  }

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
    Fields& f = r.fields_;
    f.Clear();
    for (std::size_t i = 0, from = 0; i < f.ends.size(); from = f.ends[i++])
      f.Add(f.chars.data() + from, f.chars.data() + f.ends[i]);
    r.EndRecord();
    f.chars.clear();
    f.ends.clear();
  }

  void EndRecord() {
    const std::size_t n = fields_.size();
    if (columns_ && n != columns_) {
      Fail(std::to_string(n) + (n == 1 ? " field" : " fields") +
           ", the header has " + std::to_string(columns_));
      return;
    }
    if (!sink_->Record(fields_, recordLine_)) stopped_ = true;
  }

  csv_parser parser_;
  SinkBase* sink_ = nullptr;
  Fields fields_;
  std::size_t columns_ = 0;
  char delimiter_ = ',';
  std::size_t line_ = 1;
  std::size_t recordLine_ = 1;
  bool inRecord_ = false;
  bool afterCr_ = false;
  bool stopped_ = false;
  std::string error_;
};

}  // namespace

// Cuts the input into runs of whole records without parsing them: outside
// quotes (which pair up in any well-formed CSV) a line break ends a record.
// A malformed record is still found by the parser of its own run, since a
// quote out of place fails where it stands.
class RecordReader::Splitter {
 public:
  // `firstLine`: the line of the stream's first byte; `skipMark`: whether a
  // byte order mark may open it.
  Splitter(std::istream& in, std::size_t firstLine, bool skipMark)
      : in_(in), line_(firstLine), first_(skipMark) {}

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
    // Without quotes and CRs every line feed ends a record: the cut is
    // found by library scans instead of a walk byte by byte, which alone
    // bounded counting on many threads.
    const std::string_view all(s, n);
    if (!oneRecord && all.find('"') == std::string_view::npos &&
        all.find('\r') == std::string_view::npos) {
      const std::size_t last = all.rfind('\n');
      if (last != std::string_view::npos) {
        scan.cut = last + 1;
        scan.breaks =
            static_cast<std::size_t>(std::count(s, s + scan.cut, '\n'));
      }
      scan.allBreaks = scan.breaks;
      return scan;
    }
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
  std::size_t line_;
  bool eof_ = false;
  bool first_;
};

RecordBatch::~RecordBatch() = default;

std::string CsvField(const std::string& text) {
  std::string q;
  AppendCsvField(q, text);
  return q;
}

void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void LikelihoodColumns::Drop(const std::vector<int>& drop) {
  for (std::size_t k = variables.size(); k-- > 0;) {
    if (std::find(drop.begin(), drop.end(), variables[k]) == drop.end())
      continue;
    variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(k));
    columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(k));
    ownColumn.erase(ownColumn.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

LikelihoodColumns FindLikelihoodColumns(
    const Network& network, const std::vector<std::string>& header) {
  LikelihoodColumns out;
  std::vector<int> slot(network.variables.size(), -1);
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::string& name = header[c];
    if (network.FindVariable(name) >= 0) continue;
    for (std::size_t at = name.find(':'); at != std::string::npos;
         at = name.find(':', at + 1)) {
      const int v = network.FindVariable(name.substr(0, at));
      const int s = v < 0 ? -1 : network.FindState(v, name.substr(at + 1));
      if (s < 0) continue;
      if (slot[v] < 0) {
        slot[v] = static_cast<int>(out.variables.size());
        out.variables.push_back(v);
        out.columns.emplace_back();
        const std::string& own = network.variables[v].name;
        out.ownColumn.push_back(std::find(header.begin(), header.end(), own) !=
                                header.end());
      }
      out.columns[slot[v]].push_back({c, s});
      break;
    }
  }
  return out;
}

namespace {

// The weights the cells give variable k of `likelihoods`; empty when every
// cell is empty, or with *fault set.
std::vector<double> CellWeights(const Network& network,
                                const LikelihoodColumns& likelihoods,
                                std::size_t k, const std::string_view* cells,
                                WeightFault* fault) {
  std::vector<double> weights;
  bool positive = false;
  const int v = likelihoods.variables[k];
  for (const auto& [column, state] : likelihoods.columns[k]) {
    const std::string_view cell = cells[column];
    if (cell.empty()) continue;
    if (weights.empty()) weights.assign(network.StateCount(v), 0.0);
    double w = 0;
    if (!ParseDecimal(cell, &w) || !(w >= 0) || !std::isfinite(w)) {
      fault->why = "'" + std::string(cell) + "' is no non-negative weight";
      fault->column = column;
      return {};
    }
    weights[state] = w;
    positive |= w > 0;
  }
  if (!weights.empty() && !positive) {
    fault->why = "the weights of " + network.variables[v].name + " are all 0";
    fault->column = likelihoods.columns[k].front().first;
    return {};
  }
  return weights;
}

}  // namespace

bool WeighCells(const Network& network, const LikelihoodColumns& likelihoods,
                const std::string_view* cells, bool strict, Evidence& evidence,
                std::size_t* missing, WeightFault* fault) {
  for (std::size_t k = 0; k < likelihoods.variables.size(); ++k) {
    const int v = likelihoods.variables[k];
    if (evidence.HasFinding(v)) continue;  // its own column's state wins
    WeightFault here;
    std::vector<double> weights =
        CellWeights(network, likelihoods, k, cells, &here);
    // An empty cell of VAR's own column is already counted as missing.
    const bool counted = likelihoods.ownColumn[k];
    if (!here.why.empty()) {
      if (strict) {
        *fault = std::move(here);
        return false;
      }
      if (!counted) ++*missing;
      continue;
    }
    if (weights.empty()) continue;
    evidence.Likelihood(v, std::move(weights));
    if (counted) --*missing;
  }
  return true;
}

namespace {

// A run of records as it travels through the pipeline.
struct Run {
  std::string bytes;
  std::size_t firstLine = 1;
  std::unique_ptr<RecordBatch> batch;
  std::size_t errorLine = 0;  // 0: none
  std::string error;
  std::exception_ptr thrown;
  bool halted = false;  // a record's Add said stop
};

}  // namespace

RecordReader::RecordReader(const Network& network, std::istream& in,
                           RecordOptions options)
    : network_(network),
      options_(std::move(options)),
      splitter_(std::make_unique<Splitter>(in, 1, true)) {
  ReadHeader();
  MatchHeader();
}

// The first record, read on its own; split again at another separator when
// the comma names no variable and none was given.
void RecordReader::ReadHeader() {
  std::string bytes;
  std::size_t firstLine = 1;
  if (!splitter_->Next(bytes, &firstLine, true))
    throw RecordError(options_.source + ": no header row", 0);
  const auto split = [&](char delimiter, std::vector<std::string>* names) {
    RecordParser parser;
    parser.SetDelimiter(delimiter);
    bool got = false;
    const bool ok = parser.Parse(bytes, firstLine, 0,
                                 [&](const Fields& f, std::size_t line) {
                                   for (std::size_t i = 0; i < f.size(); ++i)
                                     names->emplace_back(f[i]);
                                   headerLine_ = line;
                                   got = true;
                                   return false;
                                 });
    if (!ok)
      throw RecordError(options_.source + ":" +
                            std::to_string(parser.errorLine()) +
                            ": malformed header: " + parser.errorText(),
                        parser.errorLine());
    if (!got) throw RecordError(options_.source + ": no header row", 0);
  };
  const auto namesSome = [&](const std::vector<std::string>& names) {
    for (const std::string& name : names)
      if (network_.FindVariable(name) >= 0) return true;
    return false;
  };
  delimiter_ = options_.delimiter ? options_.delimiter : ',';
  split(delimiter_, &header_);
  if (options_.delimiter || namesSome(header_)) return;
  for (const char other : {';', '\t', '|'}) {
    std::vector<std::string> names;
    try {
      split(other, &names);
    } catch (const RecordError&) {
      continue;  // not this one
    }
    if (!namesSome(names)) continue;
    header_ = std::move(names);
    delimiter_ = other;
    delimiterGuessed_ = true;
    return;
  }
}

void RecordReader::MatchHeader() {
  const std::size_t n = network_.variables.size();
  std::vector<char> skip(n, 0);
  for (int v : options_.unresolved)
    if (v >= 0 && static_cast<std::size_t>(v) < n) skip[v] = 1;
  columnOf_.assign(n, -1);
  variableOf_.assign(header_.size(), -1);
  for (std::size_t c = 0; c < header_.size(); ++c) {
    const int v = network_.FindVariable(header_[c]);
    if (v < 0) continue;
    if (columnOf_[v] >= 0)
      throw RecordError(options_.source + ":" + std::to_string(headerLine_) +
                            ": the header names " + header_[c] +
                            " twice (columns " +
                            std::to_string(columnOf_[v] + 1) + " and " +
                            std::to_string(c + 1) + ")",
                        headerLine_);
    columnOf_[v] = static_cast<int>(c);
    variableOf_[c] = v;
    if (skip[v]) continue;
    resolved_.push_back(v);
    resolvers_.emplace_back(network_.variables[v]);
  }
}

RecordReader::~RecordReader() = default;

void RecordReader::Read(const Begin& begin, const End& end) {
  ReadFrom(*splitter_, begin, end);
}

void RecordReader::ReadMore(std::istream& records, std::size_t firstLine,
                            const Begin& begin, const End& end) {
  Splitter splitter(records, firstLine, false);
  ReadFrom(splitter, begin, end);
}

void RecordReader::ReadFrom(Splitter& splitter, const Begin& begin,
                            const End& end) {
  // Each thread's parser and resolved values, kept across runs.
  struct Worker {
    RecordParser parser;
    std::vector<ResolvedValue> values;
  };
  const std::size_t n = network_.variables.size();
  std::vector<std::size_t> resolvedColumns;
  for (int v : resolved_)
    resolvedColumns.push_back(static_cast<std::size_t>(columnOf_[v]));

  auto resolve = [&](Run& run, Worker& w) {
    run.batch = begin();
    w.parser.SetDelimiter(delimiter_);
    w.values.assign(n, ResolvedValue{});
    Record record;
    record.values_ = w.values.data();
    const bool ok =
        w.parser.Parse(run.bytes, run.firstLine, header_.size(),
                       [&](const Fields& f, std::size_t line) {
                         for (std::size_t i = 0; i < resolved_.size(); ++i)
                           w.values[resolved_[i]] =
                               resolvers_[i].Resolve(f[resolvedColumns[i]]);
                         record.line_ = line;
                         record.fields_ = f.views.data();
                         record.fieldCount_ = f.size();
                         if (run.batch->Add(record)) return true;
                         run.halted = true;
                         return false;
                       });
    if (!ok) {
      run.errorLine = w.parser.errorLine();
      run.error = w.parser.errorText();
    }
    std::string().swap(run.bytes);
  };

  const int threads = options_.threads < 1 ? 1 : options_.threads;
  // An arena of its own bounds this run's threads without touching the
  // process's other work, as a process-wide limit would.
  tbb::task_arena arena(threads);
  tbb::enumerable_thread_specific<Worker> workers;
  std::atomic<bool> stopped{false};
  bool done = false;  // nothing more reaches `end`
  std::size_t errorLine = 0;
  std::string error;
  std::exception_ptr thrown;
  std::exception_ptr inputThrown;  // the stream's, kept by the first stage
  using RunPtr = std::shared_ptr<Run>;
  arena.execute([&] {
    tbb::parallel_pipeline(
        static_cast<std::size_t>(threads) * 4,
        tbb::make_filter<void, RunPtr>(
            tbb::filter_mode::serial_in_order,
            [&](tbb::flow_control& fc) -> RunPtr {
              auto run = std::make_shared<Run>();
              bool more = false;
              if (!stopped) {
                try {
                  more = splitter.Next(run->bytes, &run->firstLine, false);
                } catch (...) {
                  inputThrown = std::current_exception();
                  stopped = true;
                }
              }
              if (!more) {
                fc.stop();
                return nullptr;
              }
              return run;
            }) &
            tbb::make_filter<RunPtr, RunPtr>(tbb::filter_mode::parallel,
                                             [&](RunPtr run) {
                                               if (stopped) return run;
                                               try {
                                                 resolve(*run, workers.local());
                                               } catch (...) {
                                                 run->thrown =
                                                     std::current_exception();
                                               }
                                               return run;
                                             }) &
            tbb::make_filter<RunPtr, void>(
                tbb::filter_mode::serial_in_order, [&](RunPtr run) {
                  // Nothing after a failure or a stop reaches the consumer.
                  if (done) return;
                  bool more = false;
                  if (run->thrown) {
                    thrown = run->thrown;
                  } else if (run->batch) {
                    try {
                      more = end(*run->batch);
                    } catch (...) {
                      thrown = std::current_exception();
                    }
                    run->batch.reset();
                  }
                  if (run->errorLine) {
                    errorLine = run->errorLine;
                    error = std::move(run->error);
                  }
                  if (!more || run->halted || errorLine || thrown) {
                    done = true;
                    stopped = true;
                  }
                }));
  });
  if (thrown) std::rethrow_exception(thrown);
  if (inputThrown) std::rethrow_exception(inputThrown);
  if (errorLine)
    throw RecordError(options_.source + ":" + std::to_string(errorLine) +
                          ": malformed record: " + error,
                      errorLine);
}

}  // namespace bnpmml
