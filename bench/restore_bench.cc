// A whole restore measured against the DOM parse alone, on the same bytes.
//
// Every iteration of a case parses the document's bytes with the library's
// parser settings (the floor) and then restores the same bytes from a file
// through BNPMMLParser, timing each; the reported time is the restore's, and
// the counters give both, their ratio, the time per table row and the
// restore's throughput. A summary table follows the run.
//
//   restore_bench [--networks=DIR] [benchmark flags]
//
// DIR holds the real networks (NAME.pmml); it defaults to the shared folder
// beside the source tree, or to $BNPMML_NETWORKS.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bn_network.h"
#include "bnpmml/bnpmml_notes.h"
#include "bnpmml/bnpmml_parser.h"
#include "doc_generator.h"
#include "parse_floor.h"

namespace {

using Clock = std::chrono::steady_clock;

// One document: its bytes in memory, and the same bytes in a file for the
// restore, which reads a std::ifstream. Made on first use, so that a filter
// that leaves a case out never builds its document.
class Case {
 public:
  using Source = std::function<bnpmml_bench::GeneratedDocument()>;
  Case(std::string name, Source source, int variables)
      : name_(std::move(name)),
        source_(std::move(source)),
        variables_(variables) {}
  ~Case() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  Case(const Case&) = delete;
  Case& operator=(const Case&) = delete;

  const std::string& name() const { return name_; }
  // Expected variable count, or -1 when unknown.
  int variables() const { return variables_; }

  // False, with `error` set, when the bytes or the file cannot be made.
  bool Prepare(std::string& error) {
    if (!prepared_) {
      prepared_ = true;
      bnpmml_bench::GeneratedDocument doc = source_();
      bytes_ = std::move(doc.text);
      rows_ = doc.rows;
      error_ = bytes_.empty() ? "no document for " + name_ : WriteTemp();
    }
    error = error_;
    return error_.empty();
  }
  const std::string& bytes() const { return bytes_; }
  const std::string& path() const { return path_; }
  size_t rows() const { return rows_; }

 private:
  std::string WriteTemp() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir && *dir ? dir : "/tmp") + "/bnpmml_bench_XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return "cannot make a temporary file";
    path_ = pattern;
    size_t done = 0;
    while (done < bytes_.size()) {
      ssize_t n = write(fd, bytes_.data() + done, bytes_.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    return done == bytes_.size() ? "" : "cannot write " + path_;
  }

  std::string name_;
  Source source_;
  int variables_;
  bool prepared_ = false;
  std::string error_;
  std::string bytes_;
  std::string path_;
  size_t rows_ = 0;
};

std::vector<std::unique_ptr<Case>>& Cases() {
  static std::vector<std::unique_ptr<Case>> cases;
  return cases;
}

size_t CountRowElements(const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find("<row"); at != std::string::npos;
       at = text.find("<row", at + 4)) {
    char next = at + 4 < text.size() ? text[at + 4] : '\0';
    if (next == ' ' || next == '>' || next == '/') ++count;
  }
  return count;
}

bnpmml_bench::GeneratedDocument ReadNetwork(const std::string& path) {
  bnpmml_bench::GeneratedDocument doc;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  doc.text = text.str();
  doc.rows = CountRowElements(doc.text);
  return doc;
}

// Swaps a stream's buffer for a string buffer while it lives.
class Capture {
 public:
  explicit Capture(std::ostream& stream)
      : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
  ~Capture() { stream_.rdbuf(old_); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string Text() const { return buffer_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// One restore outside the timing: what went wrong, or empty. A benchmark of
// a restore that silently fails would measure nothing.
std::string Check(BNPMMLParser& parser, const Case& c) {
  std::ifstream in(c.path(), std::ios::binary);
  std::string err;
  std::unique_ptr<TarnBayesNet::BNNetwork> net;
  {
    Capture capturedErr(std::cerr);
    Capture capturedOut(std::cout);
    net = TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in));
    err = capturedErr.Text() + capturedOut.Text();
  }
  if (!net) return "restore returned no network";
  std::string problem;
  if (c.variables() >= 0 && net->GetVariableCount() != c.variables())
    problem = std::to_string(net->GetVariableCount()) + " of " +
              std::to_string(c.variables()) + " variables";
  size_t entries = 0;
  for (int i = 0; i < net->GetVariableCount(); ++i)
    entries += net->GetVariable(i).table.size();
  // Generated tables have one distinct key per row.
  if (c.variables() >= 0 && entries != c.rows())
    problem += (problem.empty() ? "" : ", ") + std::to_string(entries) +
               " of " + std::to_string(c.rows()) + " table entries";
  if (!err.empty()) {
    std::replace(err.begin(), err.end(), '\n', ' ');
    problem += (problem.empty() ? "" : ", ") + std::string("messages:") +
               err.substr(0, 120);
  }
  return problem;
}

// With `noted`, each restore runs with a notes collector, as a host that
// opts in to the notes does.
void BM_Restore(benchmark::State& state, Case* c, bool noted) {
  std::string error;
  if (!c->Prepare(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  bnpmml_bench::ParseFloor floor;
  BNPMMLParser parser;
  if (!parser.InitialXerces()) {
    state.SkipWithError("InitialXerces failed");
    return;
  }
  std::string problem = Check(parser, *c);
  if (!problem.empty()) state.SetLabel("CHECK FAILED: " + problem);

  double parseSeconds = 0;
  double restoreSeconds = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    bool parsed = floor.Parse(c->bytes());
    floor.Release();
    Clock::time_point t1 = Clock::now();
    std::unique_ptr<TarnBayesNet::BNNetwork> net;
    {
      std::optional<bnpmml::RestoreNotes> notes;
      if (noted) notes.emplace();
      std::ifstream in(c->path(), std::ios::binary);
      net =
          TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in));
      if (notes) benchmark::DoNotOptimize(notes->Notes().size());
    }
    Clock::time_point t2 = Clock::now();
    benchmark::DoNotOptimize(parsed);
    benchmark::DoNotOptimize(net.get());
    // The host's deletion of the network is not part of the restore.
    net.reset();
    const double parse = std::chrono::duration<double>(t1 - t0).count();
    const double restore = std::chrono::duration<double>(t2 - t1).count();
    parseSeconds += parse;
    restoreSeconds += restore;
    state.SetIterationTime(restore);
  }
  const double rows = static_cast<double>(std::max<size_t>(c->rows(), 1));
  using benchmark::Counter;
  state.counters["parse_ms"] =
      Counter(parseSeconds * 1e3, Counter::kAvgIterations);
  state.counters["restore_ms"] =
      Counter(restoreSeconds * 1e3, Counter::kAvgIterations);
  state.counters["ratio"] =
      parseSeconds > 0 ? restoreSeconds / parseSeconds : 0;
  state.counters["ns_per_row"] =
      Counter(restoreSeconds * 1e9 / rows, Counter::kAvgIterations);
  state.counters["parse_ns_per_row"] =
      Counter(parseSeconds * 1e9 / rows, Counter::kAvgIterations);
  state.counters["rows"] = static_cast<double>(c->rows());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c->bytes().size()));
}

// The console output as usual, then one table of the figures that matter,
// in Markdown, taking the median when repetitions were asked for.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved run reads as plain text.
  SummaryReporter()
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      Row row;
      row.name = run.run_name.function_name;
      row.name = row.name.substr(row.name.find('/') + 1);
      auto get = [&run](const char* key) {
        auto it = run.counters.find(key);
        return it == run.counters.end() ? 0.0 : it->second.value;
      };
      row.rows = get("rows");
      row.parseMs = get("parse_ms");
      row.restoreMs = get("restore_ms");
      row.ratio = get("ratio");
      row.nsPerRow = get("ns_per_row");
      row.parseNsPerRow = get("parse_ns_per_row");
      row.bytesPerSecond = get("bytes_per_second");
      row.label = run.report_label;
      rows_.push_back(row);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (rows_.empty()) return;
    std::ostream& out = GetOutputStream();
    out << "\n| document | rows | parse ms | restore ms | restore / parse "
           "| restore ns/row | parse ns/row | restore MB/s |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Row& r : rows_) {
      out << "| " << r.name << (r.label.empty() ? "" : " (" + r.label + ")")
          << " | " << static_cast<long long>(r.rows) << std::fixed
          << std::setprecision(3) << " | " << r.parseMs << " | " << r.restoreMs
          << " | " << std::setprecision(2) << r.ratio << " | "
          << std::setprecision(0) << r.nsPerRow << " | " << r.parseNsPerRow
          << " | " << std::setprecision(1) << r.bytesPerSecond / 1e6 << " |\n";
    }
    const Row* small = Find("gen_10k");
    const Row* large = Find("gen_1M");
    if (small && large && small->nsPerRow > 0 && small->parseNsPerRow > 0) {
      out << std::setprecision(2)
          << "\nTime per row, gen_1M against gen_10k: restore "
          << large->nsPerRow / small->nsPerRow << "x, parse alone "
          << large->parseNsPerRow / small->parseNsPerRow << "x\n";
    }
    out.flush();
  }

 private:
  struct Row {
    std::string name;
    std::string label;
    double rows = 0, parseMs = 0, restoreMs = 0, ratio = 0, nsPerRow = 0,
           parseNsPerRow = 0, bytesPerSecond = 0;
  };
  const Row* Find(const std::string& name) const {
    for (const Row& r : rows_)
      if (r.name == name) return &r;
    return nullptr;
  }
  std::vector<Row> rows_;
};

std::vector<std::string> NetworkFiles(const std::string& dir) {
  std::vector<std::pair<long long, std::string>> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      const std::string suffix = ".pmml";
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) !=
              0 ||
          name.find(".shuffled.") != std::string::npos)
        continue;
      std::ifstream in(dir + "/" + name, std::ios::binary | std::ios::ate);
      found.emplace_back(static_cast<long long>(in.tellg()), name);
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(f.second);
  return names;
}

void RegisterCases(const std::string& networks) {
  for (const std::string& file : NetworkFiles(networks)) {
    std::string path = networks + "/" + file;
    Cases().push_back(std::make_unique<Case>(
        file.substr(0, file.size() - 5), [path] { return ReadNetwork(path); },
        -1));
  }
  const std::pair<const char*, size_t> sizes[] = {{"gen_1k", 1000},
                                                  {"gen_10k", 10000},
                                                  {"gen_100k", 100000},
                                                  {"gen_1M", 1000000}};
  for (const auto& [name, rows] : sizes) {
    bnpmml_bench::GenParams params = bnpmml_bench::ForRows(rows);
    Cases().push_back(std::make_unique<Case>(
        name, [params] { return bnpmml_bench::GenerateDocument(params); },
        params.variables));
  }
  for (const std::unique_ptr<Case>& c : Cases()) {
    benchmark::RegisterBenchmark(("restore/" + c->name()).c_str(), BM_Restore,
                                 c.get(), false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  // The generated documents once more with the notes collected.
  for (const std::unique_ptr<Case>& c : Cases())
    if (c->name().rfind("gen_", 0) == 0)
      benchmark::RegisterBenchmark(("restore/" + c->name() + "+notes").c_str(),
                                   BM_Restore, c.get(), true)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("BNPMML_NETWORKS");
  std::string networks = env && *env ? env : BNPMML_NETWORKS_DIR;
  // Our own flag first: the benchmark library refuses flags it does not know.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const char* flag = "--networks=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
      networks = argv[i] + std::strlen(flag);
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RegisterCases(networks);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Cases().clear();
  return 0;
}
