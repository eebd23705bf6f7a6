/*
 * Trains a network's tables from CSV records, for both `fit` and `update`. AddTrainingOptions
 * binds the command line to a TrainingOptions, and RunTraining carries it out: it settles the
 * prior and the output format, loads the network, opens the data, counts the records or hands them
 * to RunEm, and validates the result before writing it. Each stage that fails explains itself on
 * standard error and returns an exit status, so later stages can rely on what earlier ones set.
 * The output is made in memory and written near the end, so a failure before that leaves an
 * existing output untouched.
 */
#include "training.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bnpmml/counts.h"
#include "bnpmml/em.h"
#include "bnpmml/fit.h"
#include "bnpmml/inference.h"
#include "bnpmml/load.h"
#include "bnpmml/network.h"
#include "command.h"
#include "inference_setup.h"
#include "load_network.h"
#include "number_text.h"
#include "record_checks.h"
#include "write_whole.h"

namespace bnpmml_cli {

namespace {

// "fit: " or "update: ", before every line on standard error.
const char* Lead(const TrainingOptions& o) {
  return o.update ? "bnpmml update: " : "bnpmml fit: ";
}

// The rows no record reached, per variable: "3 rows never seen: c (2),
// d (1)"; empty when there are none.
std::string UnseenText(const bnpmml::Network& net,
                       const bnpmml::FitReport& report) {
  // Makes only the list, such as "c (2), d (1)"; RunTraining puts the total in front. Variables
  // with no unseen row are skipped.
  std::string text;
  for (std::size_t v = 0; v < report.unseenRows.size(); ++v) {
    if (!report.unseenRows[v]) continue;
    text += (text.empty() ? "" : ", ") + net.variables[v].name + " (" +
            std::to_string(report.unseenRows[v]) + ")";
  }
  return text;
}

// The output format: --to, else OUT's extension. kDetect after saying why.
bnpmml::Format OutputFormat(const TrainingOptions& o) {
  // No check is needed here, because the option accepts only the four names that can be written.
  if (!o.to.empty()) return bnpmml::FormatFromName(o.to);
  const bnpmml::Format f = bnpmml::FormatFromPath(o.out);
  // An extension may be recognised and still name a format that is not written here, so both cases
  // are refused.
  if (f == bnpmml::Format::kDetect ||
      !(f == bnpmml::Format::kPmml || f == bnpmml::Format::kBif ||
        f == bnpmml::Format::kXmlBif || f == bnpmml::Format::kJson)) {
    std::cerr << Lead(o) << o.out
              << ": the output format is not told by the extension (.pmml, "
                 ".bif, .xmlbif, .json); give --to\n";
    return bnpmml::Format::kDetect;
  }
  return f;
}

// --missing em: for fit, iterations from NET's tables (or uniform ones)
// with progress on standard error; for update, NET's expectations added to
// its counts. `counts` gets the tallies of the summary.
bnpmml::Network RunEm(const TrainingOptions& o, const bnpmml::Network& net,
                      const bnpmml::StateRecords& data,
                      const bnpmml::Prior& prior, int threads,
                      bnpmml::FitReport& report, bnpmml::Counts& counts) {
  const char* lead = Lead(o);
  std::size_t impossible = 0;
  bnpmml::Network trained;
  // An update makes a single pass: the expectations under the present tables become counts, and
  // Update adds them in. The prior, the tolerance and the iteration limit play no part.
  if (o.update) {
    bnpmml::CompileOptions compile;
    // Zero means no limit was given and leaves the default of the compile options in place.
    if (o.maxMemory) compile.maxMemory = o.maxMemory;
    counts = bnpmml::ExpectedCounts(net, data, threads, nullptr, &impossible,
                                    compile);
    trained = bnpmml::Update(net, counts, &report);
  } else {
    bnpmml::EmOptions em;
    em.tolerance = o.tolerance;
    em.maxIterations = o.maxIterations;
    em.threads = threads;
    if (o.maxMemory) em.compile.maxMemory = o.maxMemory;
    // Progress is shown on a terminal but kept out of a redirected log unless --verbose asks for
    // it. The lambda copies the pointer `lead`, which points to a string literal and so stays
    // valid.
    if (o.verbose || isatty(STDERR_FILENO))
      em.progress = [lead](int i, double ll) {
        std::cerr << lead << "em iteration " << i << ": log-likelihood "
                  << NumberText(ll) << std::endl;
      };
    bnpmml::EmResult r = bnpmml::FitEm(net, data, prior, em, &report);
    std::cerr << lead << "em: "
              << Counted(static_cast<std::size_t>(r.iterations), "iteration")
              << ", log-likelihood " << NumberText(r.logLikelihood)
              << (r.converged ? ", converged" : ", stopped at --max-iterations")
              << '\n';
    impossible = r.impossible;
    trained = std::move(r.network);
    // FitEm returns a network and no counts, so an empty set is made to carry the tallies below.
    counts = bnpmml::Counts(net);
  }
  // Both branches get their tallies here, so the summary reads alike for them. With 100 records of
  // which 3 are impossible, 97 count as used.
  counts.records = data.size();
  counts.used = data.size() - impossible;
  // Set to zero before summing, because the counts of an update may already hold a weight.
  counts.weight = 0;
  for (double w : data.weights) counts.weight += w;
  counts.unknown = data.unknown;
  if (impossible)
    std::cerr << lead << Counted(impossible, "record")
              << " impossible under the tables counted for nothing\n";
  return trained;
}

}  // namespace

// The options keep references to the fields of `o` and fill them during parsing, so `o` must live
// until then. A field whose option is not given keeps its value, which is how RunTraining sees
// that a default is wanted.
void AddTrainingOptions(CLI::App& command, TrainingOptions& o) {
  AddNetworkOperand(command, &o.net);
  command.add_option("DATA", o.data,
                     "CSV with a header row (default or '-': standard input)");
  command
      .add_option("-o,--output", o.out,
                  "The network written, its format told by the extension "
                  "(.pmml keeps the counts)")
      ->required();
  command.add_option("--to", o.to, "Output format, instead of OUT's extension")
      ->check(CLI::IsMember({"pmml", "bif", "xmlbif", "json"}));
  // Left empty when not given, so that the network's own setting can apply.
  command
      .add_option("--missing", o.missing,
                  "listwise (a record with a missing value counts for "
                  "nothing), available (each family where it is complete) or "
                  "em; default: the network's setting, else available")
      ->check(CLI::IsMember({"listwise", "available", "em"}));
  command
      .add_option("--weight", o.weight,
                  "The column weighing each record (default: the network's "
                  "weight field, when it has one)")
      ->type_name("COLUMN");
  command.add_flag("--ignore-unknown", o.ignoreUnknown,
                   "Count a value that names no state as missing instead of "
                   "stopping");
  // The range is 1 to 65536; the default is no number in that range but is worked out by
  // ThreadsOrCores.
  command
      .add_option("--threads", o.threads,
                  "Threads to count on (default: the machine's cores)")
      ->check(CLI::Range(1, 1 << 16))
      ->type_name("N");
  AddDelimiter(command, &o.delimiter);
  command
      .add_option("--tolerance", o.tolerance,
                  "em: stop when the log-likelihood gains less than this "
                  "share (default 1e-8)")
      ->check(CLI::PositiveNumber);
  // The upper bound, 1073741824, still fits a 32-bit int.
  command
      .add_option("--max-iterations", o.maxIterations,
                  "em: at most this many iterations (default 100)")
      ->check(CLI::Range(1, 1 << 30));
  command.add_flag("-v,--verbose", o.verbose,
                   "em: show each iteration's log-likelihood even when "
                   "standard error is no terminal");
  AddMaxMemory(command, &o.maxMemory);
}

int RunTraining(const TrainingOptions& o) {
  const char* lead = Lead(o);
  // Tested before loading, so swapped operands are answered with the right command line and not
  // with a complaint about a malformed network.
  if (OperandsSwapped(o.net, o.data)) {
    std::cerr << lead << o.net << " is CSV, not a network; the network "
              << "comes first: bnpmml " << (o.update ? "update" : "fit")
              << " NETWORK DATA -o OUT\n";
    return kExitUnreadable;
  }
  // Optional because it is set inside the try block but used far below; past this point it holds a
  // value.
  std::optional<bnpmml::Prior> prior;
  try {
    prior = bnpmml::ParsePrior(o.prior);
  } catch (const std::invalid_argument& e) {
    std::cerr << lead << "--prior " << e.what() << '\n';
    return kExitUnreadable;
  }
  // Settled before any input is read, so an unusable extension does not come to light after a long
  // training run.
  const bnpmml::Format to = OutputFormat(o);
  if (to == bnpmml::Format::kDetect) return kExitUnreadable;

  bnpmml::Loaded loaded;
  // The declaration doubles as the test: a status of zero means loaded, and any other is passed on
  // as the exit status.
  if (const ExitStatus status = LoadInput(o.net, loaded)) return status;
  const bnpmml::Network& net = loaded.network;
  if (net.variables.empty()) {
    std::cerr << lead << o.net << ": the network has no variables\n";
    return kExitNotRestored;
  }

  // Declared in this scope so that a file opened into it stays open while the reader uses the
  // stream.
  std::ifstream file;
  bnpmml::RecordOptions records;
  std::istream* in = OpenData(lead, o.data, file, &records.source);
  if (!in) return kExitUnreadable;
  records.threads = ThreadsOrCores(o.threads);
  records.delimiter = o.delimiter;
  // --weight comes first, then the network's weight field; an empty name means that there is
  // neither.
  const std::string weight =
      !o.weight.empty() ? o.weight : (net.weight ? net.weight->name : "");
  std::unique_ptr<bnpmml::RecordReader> reader =
      OpenRecords(net, *in, records, lead, std::cerr, weight);
  if (!reader) return kExitUnreadable;

  bnpmml::CountOptions counting;
  // The option wins over the network's setting. For "em" the mode below becomes kAvailable, so the
  // column check for listwise is skipped, and the text itself is tested again later to choose
  // RunEm.
  const std::string missing =
      !o.missing.empty() ? o.missing
                         : (net.listwiseDeletion ? "listwise" : "available");
  counting.missing = missing == "listwise" ? bnpmml::Missing::kListwise
                                           : bnpmml::Missing::kAvailable;
  // A variable without a column is missing in every record, and listwise drops each record with a
  // missing value. Stopping here avoids reading all the data only to count nothing.
  if (counting.missing == bnpmml::Missing::kListwise)
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (reader->ColumnOf(static_cast<int>(v)) < 0) {
        std::cerr << lead << reader->Source() << ": no column for "
                  << net.variables[v].name
                  << ", so with --missing listwise no record would count; "
                     "give --missing available\n";
        return kExitUnreadable;
      }
  counting.ignoreUnknown = o.ignoreUnknown;
  counting.weightColumn = o.weight;
  // A column named with --weight is passed on as it is. The network's own weight field is only a
  // default, so a header without it brings a note, and the records weigh 1 each.
  if (o.weight.empty() && net.weight) {
    const auto& header = reader->Header();
    if (std::find(header.begin(), header.end(), net.weight->name) !=
        header.end())
      counting.weightColumn = net.weight->name;
    else
      std::cerr << lead << reader->Source() << ": no column "
                << net.weight->name
                << " for the network's weight field: each record weighs 1\n";
  }

  bnpmml::Counts counts;
  bnpmml::FitReport report;
  bnpmml::Network trained;
  try {
    if (missing == "em") {
      // EM goes over the records again in each iteration, so they are read into memory first; the
      // other methods count straight from the reader.
      const bnpmml::StateRecords data =
          bnpmml::ReadStates(net, *reader, counting);
      trained = RunEm(o, net, data, *prior, records.threads, report, counts);
    } else {
      counts = bnpmml::CountRecords(net, *reader, counting);
      // Update builds on what the network already holds and takes no prior; Fit makes the tables
      // from these counts and the prior.
      trained = o.update ? bnpmml::Update(net, counts, &report)
                         : bnpmml::Fit(net, counts, *prior, &report);
    }
  } catch (const bnpmml::RecordError& e) {
    // A fault in the data returns kExitUnreadable, while the two handlers below lay the fault on
    // the network and return kExitNotRestored.
    std::cerr << lead << e.what() << '\n';
    return kExitUnreadable;
  } catch (const std::invalid_argument& e) {
    std::cerr << lead << o.net << ": " << e.what() << '\n';
    return kExitNotRestored;
  } catch (const bnpmml::InferenceError& e) {
    std::cerr << lead << o.net << ": no expectations: " << e.what() << '\n';
    return kExitNotRestored;
  }
  // Checked on the trained network, not on the one loaded, and before any output is made. All the
  // problems are listed, not just the first.
  const std::vector<bnpmml::Problem> problems = bnpmml::Validate(trained);
  if (!problems.empty()) {
    std::cerr << lead << o.net
              << ": the network is not sound, nothing written ("
              << Counted(problems.size(), "problem") << ")\n";
    for (const bnpmml::Problem& p : problems)
      std::cerr << lead << o.net << ": " << bnpmml::ProblemText(trained, p)
                << '\n';
    return kExitNotRestored;
  }

  // Written to a string first: if the format fails halfway, the output file has not been touched.
  std::ostringstream text;
  bnpmml::Dropped dropped;
  try {
    bnpmml::Write(trained, to, text, &dropped);
  } catch (const std::runtime_error& e) {
    std::cerr << lead << o.out << ": cannot write " << bnpmml::FormatName(to)
              << ": " << e.what() << '\n';
    return kExitNotRestored;
  }
  // What the format cannot hold is named in a note, one line per item, and does not stop the
  // write.
  for (const std::string& item : dropped)
    std::cerr << lead << o.out << ": " << bnpmml::FormatName(to)
              << " cannot carry " << item << '\n';
  if (!WriteWhole(o.out, text.str())) return kExitUnreadable;

  // The list appears only when some row went unseen; the total in the summary is given even when
  // it is 0.
  const std::string unseen = UnseenText(trained, report);
  if (!unseen.empty())
    std::cerr << lead << Counted(report.UnseenTotal(), "row") << " never seen"
              << (o.update ? " (kept as they were)" : "") << ": " << unseen
              << '\n';
  std::cerr << lead << "read " << Counted(counts.records, "record") << ", used "
            << counts.used << ", weighted total " << NumberText(counts.weight)
            << ", " << Counted(report.UnseenTotal(), "row") << " never seen";
  // Without --ignore-unknown such a value stops the run, so the count is shown only with that
  // option.
  if (o.ignoreUnknown)
    std::cerr << ", " << Counted(counts.unknown, "value")
              << " naming no state counted as missing";
  std::cerr << '\n';
  return kExitOk;
}

}  // namespace bnpmml_cli
