// bnpmml score FILE [DATA] [--target VAR]...: the posterior of each target
// for every record of a CSV file, in input order, on as many threads as
// asked.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "inference_setup.h"
#include "load_network.h"
#include "record_checks.h"
#include "score.h"

namespace bnpmml_cli {

namespace {

// Filled in by the option parser through the pointers AddScore hands out. The initial values are
// what RunScore sees for an option that was not given: "-" reads standard input, and 0 threads
// means no number was asked for.
struct ScoreOptions {
  std::string file;
  std::string data = "-";
  std::vector<std::string> targets;
  std::vector<std::string> keep;
  char delimiter = 0;
  bool strict = false;
  bool logLikelihood = false;
  int threads = 0;
  std::size_t maxMemory = 0;
};

constexpr const char* kLead = "bnpmml score: ";

int RunScore(const ScoreOptions& o) {
  if (OperandsSwapped(kLead, o.file, o.data)) return kExitUnreadable;
  Compiled c;
  if (const int status = LoadAndCompile("score", o.file, o.maxMemory, c))
    return status;
  const bnpmml::Network& net = c.network;

  // The setup points into `c` rather than copying the network, so `c` has to stay alive until
  // ScoreRecords returns.
  ScoreSetup setup;
  setup.network = &net;
  setup.tree = c.tree;
  if (!FindTargets(kLead, net, o.file, o.targets, &setup.targets))
    return kExitUnreadable;
  // The thread count is settled only after compiling because it depends on the tree as well as on
  // the memory limit.
  setup.threads = FittingThreads(kLead, o.threads, o.maxMemory, *c.tree);

  setup.keep = o.keep;
  setup.strict = o.strict;
  setup.logLikelihood = o.logLikelihood;
  setup.delimiter = o.delimiter;

  // Declared out here because the stream OpenData returns may be this one, which must stay open
  // while records are read.
  std::ifstream file;
  std::istream* in = OpenData(kLead, o.data, file, &setup.source);
  if (!in) return kExitUnreadable;
  std::ios::sync_with_stdio(false);
  ScoreCounts counts;
  const int status = ScoreRecords(setup, *in, std::cout, std::cerr, counts);
  // Rows go out before the summary, which is written to standard error even when scoring failed.
  std::cout.flush();
  std::cerr << kLead << CountsText(counts) << '\n';
  return status;
}

}  // namespace

Command AddScore(CLI::App& app) {
  // The parser keeps raw pointers to these fields. The returned function shares ownership, so they
  // outlive this call.
  auto o = std::make_shared<ScoreOptions>();
  CLI::App* score = app.add_subcommand(
      "score", "Posteriors of the targets for every record of a CSV file");
  AddNetworkOperand(*score, &o->file);
  score->add_option("DATA", o->data,
                    "CSV with a header row (default or '-': standard input)");
  // One value per --target: otherwise `--target A data.csv` would take the DATA operand as a
  // second variable.
  score
      ->add_option("--target", o->targets,
                   "A variable to predict, in output order (default: every "
                   "variable whose role is target). Every target's column "
                   "is left out of the evidence of all of them, so a second "
                   "target can change the first one's numbers")
      ->allow_extra_args(false)
      ->type_name("VAR");
  score
      ->add_option("--keep", o->keep,
                   "A column of the input (an id, say) copied in front of "
                   "the output; repeatable")
      ->allow_extra_args(false)
      ->type_name("COL");
  AddDelimiter(*score, &o->delimiter);
  AddStrict(*score, &o->strict);
  score->add_flag("--log-likelihood", o->logLikelihood,
                  "A last column log_likelihood: the natural log of the "
                  "probability of each record's evidence");
  // The range starts at 1, so a 0 in the field can only mean the option was absent.
  score
      ->add_option("--threads", o->threads,
                   "Threads to score on (default: the machine's cores)")
      ->check(CLI::Range(1, 1 << 16))
      ->type_name("N");
  AddMaxMemory(*score, &o->maxMemory);
  return {score, [o]() { return RunScore(*o); }};
}

}  // namespace bnpmml_cli
