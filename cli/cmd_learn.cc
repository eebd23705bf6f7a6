// bnpmml learn DATA -o OUT --structure S [--target T] ...: a network's
// structure and tables learned from the columns of a CSV file; with --cv K,
// the cross-validated figures of the target's predictions instead.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bnpmml/columns.h"
#include "bnpmml/learn.h"
#include "bnpmml/load.h"
#include "bnpmml/records.h"
#include "command.h"
#include "inference_setup.h"
#include "load_network.h"
#include "write_whole.h"

namespace bnpmml_cli {
namespace {

namespace learn = bnpmml::learn;
// Registers the learn command and runs it: a CSV is read into coded columns, these become
// variables for the learner, and the learned network is written or cross-validated figures are
// printed instead. FieldBatch codes each run of records by itself, and ReadTable merges the runs,
// in input order, into one coder per column. Learn sets the order of work: option texts are parsed
// first, then the start network is loaded, then the data is read, and the output is written only
// once the network's whole text exists. Failures end as exit codes with a message on standard
// error.
constexpr const char* kLead = "learn: ";

// The option values as typed, which ToLearnOptions and ToVariableOptions turn into the library's
// own. Some defaults lie outside what the parser accepts, so they can only mean that the option
// was not given: cv 0 against a range from 2, threads 0 against a range from 1, maxParents -1
// against non-negative numbers.
struct LearnCommandOptions {
  std::string data;
  std::string out;
  std::string to;
  std::string structure = "hill-climb";
  std::string target;
  std::string root;
  std::string test = "g2";
  double alpha = 0.01;
  int maxConditioning = 5;
  int maxFields = 0;
  std::string score = "bic";
  int maxParents = -1;
  int restarts = 0;
  // Serves both the learner, through LearnOptions, and CrossValidate, which takes it as an
  // argument of its own.
  std::uint64_t seed = 1;
  int tabu = 0;
  std::vector<std::string> whitelist;
  std::vector<std::string> blacklist;
  std::string start;
  std::vector<std::string> columns;
  std::vector<std::string> ignore;
  bool statesSorted = false;
  int maxStates = 20;
  std::string discretise;
  std::string prior = "none";
  std::string missing = "available";
  std::string weight;
  char delimiter = 0;
  int threads = 0;
  // 0 learns and writes a network; a positive K makes Learn report figures and leave without
  // writing one, so no output path is needed.
  int cv = 0;
  bool verbose = false;
};

// Codes a run's cells by the run's own distinct texts, on the reader's
// threads; its turn (in input order) maps those to the columns' codes.
class FieldBatch : public bnpmml::RecordBatch {
 public:
  // Keeps a reference to the caller's list of header indexes, which must outlive the batch and
  // stay unchanged. Column k of a batch is a position in that list, not in the file: with read =
  // {4, 1}, k = 0 is the file's column 4.
  explicit FieldBatch(const std::vector<int>& read)
      : read_(read),
        local_(read.size()),
        texts_(read.size()),
        codes_(read.size()) {}
  // Pushes exactly one code per column and one line number per record, so all the code vectors and
  // lines_ stay the same length and index r means the same record in each. Only the batch's own
  // members are changed, so batches can be filled at the same time without a lock.
  bool Add(const bnpmml::Record& record) override {
    for (std::size_t k = 0; k < read_.size(); ++k) {
      const std::string_view text = record.Field(read_[k]);
      // A missing cell gets the marker code and no entry in texts_, so it never becomes a state.
      // The marker is negative, which is how ReadTable tells it from an index into the texts.
      if (learn::ColumnCoder::IsMissing(text)) {
        codes_[k].push_back(learn::CodedData::kMissing);
        continue;
      }
      // The lookup uses the record's own characters; only a text new to this batch is copied. The
      // copy is made before the map entry because the key must view the stored text, not the
      // record. Cells b, a, b give texts {b, a} and codes 0, 1, 0.
      auto at = local_[k].find(text);
      if (at == local_[k].end()) {
        texts_[k].emplace_back(text);
        at = local_[k]
                 .emplace(texts_[k].back(),
                          static_cast<std::int32_t>(texts_[k].size() - 1))
                 .first;
      }
      codes_[k].push_back(at->second);
    }
    lines_.push_back(record.line());
    return true;
  }
  // Any column would do for the count, as they are equally long; with no columns to read there is
  // no first one, and the answer is 0.
  std::size_t Records() const { return codes_.empty() ? 0 : codes_[0].size(); }
  // The run's texts of column k, and its records' codes into them.
  const std::deque<std::string>& Texts(std::size_t k) const {
    return texts_[k];
  }
  // The record's line in the source, kept so that a bad weight found later, when the batch is
  // merged, can still be reported with its place.
  std::size_t Line(std::size_t r) const { return lines_[r]; }
  const std::vector<std::int32_t>& Codes(std::size_t k) const {
    return codes_[k];
  }

 private:
  const std::vector<int>& read_;
  // The keys view the texts, which a deque never moves.
  std::vector<std::unordered_map<std::string_view, std::int32_t>> local_;
  std::vector<std::deque<std::string>> texts_;
  std::vector<std::vector<std::int32_t>> codes_;
  std::vector<std::size_t> lines_;
};

// Each column holds one code per record, and weights, when used, one number per record, both in
// input order, so they match by position.
struct Table {
  std::vector<learn::RawColumn> columns;
  std::vector<double> weights;  // empty without --weight
};

// The CSV's columns, those --columns keeps less those --ignore names, and
// the weight column apart. Throws bnpmml::RecordError and
// std::invalid_argument.
Table ReadTable(const LearnCommandOptions& o, std::istream& in) {
  // The reader takes a network, but here the columns are chosen from the header alone, so an empty
  // one is passed.
  const bnpmml::Network none;
  bnpmml::RecordOptions options;
  options.source = o.data == "-" ? "standard input" : o.data;
  options.threads = ThreadsOrCores(o.threads);
  options.delimiter = o.delimiter;
  bnpmml::RecordReader reader(none, in, options);
  const std::vector<std::string>& header = reader.Header();
  // Finds a header name's index, the first match where a name occurs twice, and throws when there
  // is none. A misspelt name in --columns, --ignore or --weight thus stops the run before any
  // records are read.
  auto column = [&](const std::string& name) {
    for (std::size_t c = 0; c < header.size(); ++c)
      if (header[c] == name) return static_cast<int>(c);
    throw std::invalid_argument("no column '" + name + "' in " +
                                options.source);
  };
  std::vector<int> wanted;
  if (!o.columns.empty()) {
    // The order given in --columns becomes the order of the table's columns, whatever their order
    // in the file.
    for (const std::string& name : o.columns) wanted.push_back(column(name));
  } else {
    for (std::size_t c = 0; c < header.size(); ++c)
      wanted.push_back(static_cast<int>(c));
  }
  for (const std::string& name : o.ignore) {
    const int c = column(name);
    wanted.erase(std::remove(wanted.begin(), wanted.end(), c), wanted.end());
  }
  const int weightColumn = o.weight.empty() ? -1 : column(o.weight);
  // The weight column must not be learned as a variable, so it leaves the list even when --columns
  // names it.
  if (weightColumn >= 0)
    wanted.erase(std::remove(wanted.begin(), wanted.end(), weightColumn),
                 wanted.end());
  // Later steps find columns by name, the target for one, so names must be unique among those
  // kept. Repeats in the header do no harm once only one of them is left. Naming the same column
  // twice in --columns is refused here too.
  for (std::size_t i = 0; i < wanted.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (header[wanted[i]] == header[wanted[j]])
        throw std::invalid_argument("two columns are called '" +
                                    header[wanted[i]] +
                                    "'; --ignore or --columns can choose");
  // The weight goes last, so positions below wanted.size() match the coders one to one and the
  // weight sits at exactly wanted.size().
  std::vector<int> read = wanted;
  if (weightColumn >= 0) read.push_back(weightColumn);

  std::vector<learn::ColumnCoder> coders;
  for (int c : wanted) coders.emplace_back(header[c]);
  Table table;
  std::vector<std::int32_t> map;
  // The first function makes an empty batch for the reader to fill; the second merges a filled
  // one. The coders, the weights and the scratch map are touched only in the second, whose calls
  // come in input order, so the codes do not depend on how the threads were scheduled.
  reader.Read([&] { return std::make_unique<FieldBatch>(read); },
              [&](bnpmml::RecordBatch& b) {
                const auto& batch = static_cast<FieldBatch&>(b);
                for (std::size_t k = 0; k < wanted.size(); ++k) {
                  // Rebuilt for each column of each batch, since local codes mean nothing outside
                  // it. With texts {b, a} for which Intern answers 4 and 1, map is {4, 1}, and
                  // local codes 0, 1, 0 are pushed as 4, 1, 4. Each distinct text is interned once
                  // per batch rather than once per cell.
                  map.clear();
                  for (const std::string& text : batch.Texts(k))
                    map.push_back(coders[k].Intern(text));
                  // Missing codes are negative and pass through as they are; using one as an index
                  // would read outside map.
                  for (std::int32_t c : batch.Codes(k))
                    coders[k].Push(c < 0 ? c : map[c]);
                }
                if (weightColumn < 0) return true;
                const std::size_t k = wanted.size();
                for (std::size_t r = 0; r < batch.Records(); ++r) {
                  const std::int32_t c = batch.Codes(k)[r];
                  const std::size_t line = batch.Line(r);
                  double w = 0;
                  // The test for a negative code comes first because it guards the index into the
                  // texts. Writing !(w >= 0) rather than w < 0 also refuses NaN, for which every
                  // comparison is false. A weight of 0 is accepted, infinity is not.
                  if (c < 0 || !bnpmml::ParseDecimal(batch.Texts(k)[c], &w) ||
                      !(w >= 0) || std::isinf(w))
                    throw bnpmml::RecordError(
                        options.source + ":" + std::to_string(line) + ": " +
                            o.weight +
                            ": the weight is missing, negative or not a number",
                        line);
                  table.weights.push_back(w);
                }
                return true;
              });
  for (auto& c : coders) table.columns.push_back(c.Finish());
  return table;
}

// Shows the search's progress on one line of a terminal, or as lines with
// --verbose, a few times a second at most.
class ProgressLine {
 public:
  // The progress goes to standard error, so that is the stream tested for a terminal; standard
  // output may be a pipe carrying the network.
  explicit ProgressLine(bool verbose)
      : terminal_(isatty(STDERR_FILENO) != 0), on_(verbose || terminal_) {}
  // Ends an open progress line even when learning throws: the object is destroyed before the
  // handler in Learn prints, so the error message starts on a line of its own.
  ~ProgressLine() { Done(); }
  // The returned function holds a pointer to this object, which must therefore stay in place until
  // the learner has finished. When nothing is to be shown an empty one is returned.
  learn::Progress Callback() {
    if (!on_) return {};
    return [this](const std::string& phase, std::size_t done, double score) {
      const auto now = std::chrono::steady_clock::now();
      // Calls within 200 ms of the last shown one are dropped, but a change of phase is shown at
      // once, so a short phase still leaves a trace.
      if (phase == phase_ && now - last_ < std::chrono::milliseconds(200))
        return;
      last_ = now;
      phase_ = phase;
      std::ostringstream line;
      line << kLead << phase << ": " << done;
      if (score != 0) line << ", score " << score;
      if (terminal_) {
        // The carriage return goes back to the start of the line and the escape sequence erases to
        // its end, so a shorter text leaves nothing of a longer one behind.
        std::cerr << '\r' << line.str() << "\033[K" << std::flush;
        open_ = true;
      } else {
        std::cerr << line.str() << '\n';
      }
    };
  }
  // Must run before anything else is printed to the terminal. Calling it again does nothing, so
  // the destructor may follow an explicit call.
  void Done() {
    if (open_) std::cerr << '\n';
    open_ = false;
  }

 private:
  // Declared before on_, whose initial value reads it; members are initialised in the order of
  // their declaration.
  bool terminal_;
  bool on_;
  bool open_ = false;
  std::string phase_;
  std::chrono::steady_clock::time_point last_;
};

// Splits each text at its first arrow and refuses an empty name on either side. In A->B the arrow
// is at 1, giving A and, from position 3, B; in A-> position 3 is already the end, so it is
// refused. Spaces are kept as part of the names.
std::vector<learn::NamedArc> ParseArcs(const std::vector<std::string>& texts,
                                       const char* option) {
  std::vector<learn::NamedArc> arcs;
  for (const std::string& t : texts) {
    const auto at = t.find("->");
    if (at == std::string::npos || at == 0 || at + 2 >= t.size())
      throw std::invalid_argument(std::string(option) + ": '" + t +
                                  "' is no arc FROM->TO");
    arcs.push_back({t.substr(0, at), t.substr(at + 2)});
  }
  return arcs;
}

// Reads no data, so a malformed arc is reported before the input is touched. The start network is
// not set here; Learn adds it once it is loaded.
learn::LearnOptions ToLearnOptions(const LearnCommandOptions& o) {
  learn::LearnOptions l;
  l.structure = learn::ParseStructure(o.structure);
  l.target = o.target;
  l.root = o.root;
  l.test = learn::ParseTest(o.test);
  l.alpha = o.alpha;
  l.maxConditioning = o.maxConditioning;
  l.maxFields = o.maxFields;
  l.score = learn::ParseScore(o.score);
  l.maxParents = o.maxParents;
  l.restarts = o.restarts;
  l.seed = o.seed;
  l.tabu = o.tabu;
  l.whitelist = ParseArcs(o.whitelist, "--whitelist");
  l.blacklist = ParseArcs(o.blacklist, "--blacklist");
  l.prior = bnpmml::ParsePrior(o.prior);
  // With em the missing mode stays kAvailable and the separate em flag is set, so three option
  // values map onto two fields.
  l.missing = o.missing == "listwise" ? bnpmml::Missing::kListwise
                                      : bnpmml::Missing::kAvailable;
  l.em = o.missing == "em";
  l.threads = o.threads;
  l.emOptions.threads = ThreadsOrCores(o.threads);
  return l;
}

// Needs the finished table, because the target becomes an index into the columns kept, not into
// the file's header. A target that --ignore dropped, or that serves as the weight column, is
// therefore refused as no column of the data.
learn::VariableOptions ToVariableOptions(const LearnCommandOptions& o,
                                         const Table& table) {
  learn::VariableOptions v;
  v.statesSorted = o.statesSorted;
  v.maxStates = o.maxStates;
  if (!o.discretise.empty())
    v.discretise = learn::ParseDiscretisation(o.discretise);
  if (!o.target.empty()) {
    for (std::size_t c = 0; c < table.columns.size(); ++c)
      if (table.columns[c].name == o.target) v.target = static_cast<int>(c);
    if (v.target < 0)
      throw std::invalid_argument("the target '" + o.target +
                                  "' is no column of the data");
  }
  return v;
}

// Flushes before testing the stream, so a failed write, to a full disk for instance, turns into a
// failing exit code.
int ReportCrossValidation(const bnpmml::TargetMetrics& m, int folds,
                          const std::string& target) {
  std::cout << "target " << target << ", " << folds << "-fold cross-validation"
            << ", " << m.records << " records\n"
            << "accuracy " << m.accuracy << "\n"
            << "log loss " << m.logLoss << "\n"
            << "Brier " << m.brier << std::endl;
  return std::cout ? kExitOk : kExitUnreadable;
}

// Runs the whole command and returns its exit code. Bad options or input give kExitUnreadable,
// other exceptions kExitNotRestored.
int Learn(const LearnCommandOptions& o) {
  if (o.cv == 0 && o.out.empty()) {
    std::cerr << kLead << "give -o OUT for the network, or --cv K\n";
    return kExitUnreadable;
  }
  std::ifstream file;
  if (o.data != "-") {
    file.open(o.data, std::ios::binary);
    if (!file) {
      std::cerr << o.data << ": cannot open\n";
      return kExitUnreadable;
    }
  }
  std::istream& in = o.data == "-" ? std::cin : file;
  try {
    learn::LearnOptions options = ToLearnOptions(o);
    // Declared at this level because options keeps a pointer to its network, which must live until
    // learning is over.
    bnpmml::Loaded start;
    if (!o.start.empty()) {
      if (const ExitStatus s = LoadInput(o.start, start)) return s;
      options.start = &start.network;
    }
    const Table table = ReadTable(o, in);
    const learn::VariableOptions variables = ToVariableOptions(o, table);
    ProgressLine progress(o.verbose);
    if (o.cv > 0) {
      const bnpmml::TargetMetrics m = learn::CrossValidate(
          table.columns, variables, options, o.cv, o.seed, progress.Callback());
      progress.Done();
      return ReportCrossValidation(m, o.cv, o.target);
    }
    learn::Coded coded = learn::CodeColumns(table.columns, variables);
    // Weights were collected in the same record order as the codes, so they fit by position;
    // without --weight the vector is empty.
    coded.data.weights = table.weights;
    learn::Learned learned =
        learn::LearnNetwork(coded, options, progress.Callback());
    progress.Done();
    bnpmml::Network& net = learned.network;

    // An explicit --to wins over the extension. A path that tells no format falls back to PMML.
    bnpmml::Format to = o.to.empty() ? bnpmml::FormatFromPath(o.out)
                                     : bnpmml::FormatFromName(o.to);
    if (to == bnpmml::Format::kDetect) to = bnpmml::Format::kPmml;
    // Written to memory first, so an exception while writing the format leaves the output file
    // untouched.
    std::ostringstream text;
    bnpmml::Dropped dropped;
    bnpmml::Write(net, to, text, &dropped);
    const std::string shown = o.out == "-" ? "standard output" : o.out;
    for (const std::string& item : dropped)
      std::cerr << shown << ": " << bnpmml::FormatName(to) << " cannot carry "
                << item << '\n';
    // Only a note on standard error: the network is still written and the exit code is unchanged.
    if (to == bnpmml::Format::kPmml &&
        (o.structure == "naive-bayes" || o.structure == "hill-climb"))
      std::cerr << shown << ": the structure type names only tan and "
                << "markov-blanket; " << o.structure
                << " is written as tan with its arcs\n";
    if (o.verbose) {
      std::cerr << kLead << net.variables.size() << " variables, "
                << net.arcs.size() << " arcs, " << coded.data.Records()
                << " records";
      if (learned.tests) std::cerr << ", " << learned.tests << " tests";
      if (learned.moves)
        std::cerr << ", " << learned.moves << " moves, score "
                  << learn::NumberText(learned.score);
      std::cerr << '\n';
    }
    if (o.out == "-") {
      std::cout << text.str() << std::flush;
      return std::cout ? kExitOk : kExitUnreadable;
    }
    return WriteWhole(o.out, text.str()) ? kExitOk : kExitUnreadable;
  } catch (const bnpmml::RecordError& e) {
    std::cerr << e.what() << '\n';
    return kExitUnreadable;
  } catch (const std::invalid_argument& e) {
    std::cerr << kLead << e.what() << '\n';
    return kExitUnreadable;
  } catch (const std::exception& e) {
    std::cerr << kLead << e.what() << '\n';
    return kExitNotRestored;
  }
}

}  // namespace

// The parser writes into the fields of the shared options object, and the returned function holds
// a reference to it, so it outlives this call and is filled by the time the command runs.
Command AddLearn(CLI::App& app) {
  auto o = std::make_shared<LearnCommandOptions>();
  CLI::App* c = app.add_subcommand(
      "learn", "Learn a network's structure and tables from a CSV file");
  c->add_option("DATA", o->data,
                "CSV file, a header row first; - for "
                "standard input")
      ->required();
  c->add_option("-o,--output", o->out,
                "Output file, its format told by the extension (PMML "
                "otherwise); - for standard output");
  c->add_option("--to", o->to,
                "Output format, instead of OUT's extension (pmml-bn, pmml-nb: "
                "the PMML standard's models)")
      ->check(CLI::IsMember(
          {"pmml", "bif", "xmlbif", "json", "pmml-bn", "pmml-nb"}));
  c->add_option("--structure", o->structure,
                "naive-bayes, tan, markov-blanket or hill-climb (the "
                "default)")
      ->check(CLI::IsMember(
          {"naive-bayes", "tan", "markov-blanket", "hill-climb"}));
  c->add_option("--target", o->target, "The variable to predict")
      ->type_name("T");
  c->add_option("--root", o->root,
                "tan: the tree's root (default: the "
                "first feature column)");
  c->add_option("--test", o->test, "markov-blanket: g2 (default) or chi2")
      ->check(CLI::IsMember({"g2", "chi2"}));
  c->add_option("--alpha", o->alpha,
                "markov-blanket: significance level (default 0.01)");
  c->add_option("--max-conditioning", o->maxConditioning,
                "markov-blanket: largest conditioning set (default 5)")
      ->check(CLI::NonNegativeNumber);
  c->add_option("--max-fields", o->maxFields,
                "markov-blanket: keep at most N predictors, those most "
                "informative about the target")
      ->check(CLI::NonNegativeNumber)
      ->type_name("N");
  c->add_option("--score", o->score,
                "hill-climb: bic (default), bdeu[:ESS] or loglik");
  c->add_option("--max-parents", o->maxParents,
                "hill-climb: at most K parents per variable")
      ->check(CLI::NonNegativeNumber)
      ->type_name("K");
  c->add_option("--restarts", o->restarts,
                "hill-climb: climbs again from random changes of the best")
      ->check(CLI::NonNegativeNumber);
  c->add_option("--seed", o->seed, "Seed of restarts and folds (default 1)");
  c->add_option("--tabu", o->tabu,
                "hill-climb: tabu search remembering L graphs")
      ->check(CLI::NonNegativeNumber)
      ->type_name("L");
  // A vector option would otherwise go on taking the words after it, DATA included. One value per
  // use means that several arcs need the option repeated.
  c->add_option("--whitelist", o->whitelist,
                "hill-climb: an arc FROM->TO "
                "always present")
      ->allow_extra_args(false);
  c->add_option("--blacklist", o->blacklist,
                "hill-climb: an arc FROM->TO "
                "never present")
      ->allow_extra_args(false);
  c->add_option("--start", o->start, "hill-climb: start from NET's arcs")
      ->type_name("NET");
  c->add_option("--columns", o->columns, "Learn from these columns only")
      ->delimiter(',');
  c->add_option("--ignore", o->ignore, "Leave these columns out")
      ->delimiter(',');
  c->add_flag("--states-sorted", o->statesSorted,
              "States in sorted order, not first-seen");
  c->add_option("--max-states", o->maxStates,
                "A numeric column with more distinct values is discretised "
                "(default 20)")
      ->check(CLI::PositiveNumber);
  c->add_option("--discretise", o->discretise,
                "equal-frequency:K, equal-width:K or mdl (default: mdl with "
                "a target, else equal-frequency:5)");
  c->add_option("--prior", o->prior,
                "none (default), laplace, dirichlet:A or bdeu:ESS");
  c->add_option("--missing", o->missing,
                "available (default: each family from the records it has), "
                "listwise, or em (the tables by expectation-maximisation)")
      ->check(CLI::IsMember({"available", "listwise", "em"}));
  c->add_option("--weight", o->weight,
                "The column whose numbers weigh the "
                "records")
      ->type_name("COLUMN");
  c->add_option("--cv", o->cv,
                "Report K-fold cross-validated accuracy, log loss and Brier "
                "score of the target instead of writing a network")
      ->check(CLI::Range(2, 1000000))
      ->type_name("K");
  AddDelimiter(*c, &o->delimiter);
  c->add_option("--threads", o->threads,
                "Threads to read, search and fit on (default: the machine's "
                "cores)")
      ->check(CLI::Range(1, 1 << 16))
      ->type_name("N");
  c->add_flag("-v,--verbose", o->verbose, "Show progress on standard error");
  return {c, [o]() -> int { return Learn(*o); }};
}

}  // namespace bnpmml_cli
