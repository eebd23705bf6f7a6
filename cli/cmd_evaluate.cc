// bnpmml evaluate FILE DATA [--target VAR]... [--json] [--plot FILE]: how
// well the network predicts each target of records whose truth is known.
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "evaluate.h"
#include "evaluation_plot.h"
#include "inference_setup.h"
#include "load_network.h"
#include "record_checks.h"
#include "write_whole.h"

namespace bnpmml_cli {

namespace {

struct EvaluateOptions {
  std::string file;
  // The dash stands for standard input and holds when DATA is left out.
  std::string data = "-";
  std::vector<std::string> targets;
  char delimiter = 0;
  bool strict = false;
  bool json = false;
  std::string plot;
  // The option accepts 1 to 65536, so 0 can only mean that it was not given.
  int threads = 0;
  std::size_t maxMemory = 0;
};

constexpr const char* kLead = "bnpmml evaluate: ";

// A name of more than the four-character extension `ext` alone.
bool NamedAs(const std::string& name, const char* ext) {
  // The length test also keeps the offset from wrapping below zero. "a.svg" passes, ".svg" alone
  // does not, and neither does "a.SVG", as case counts.
  return name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0;
}

// Checks the command line before the network is compiled, and the plot's file name before any
// record is read, so a mistake there does not cost a whole evaluation.
int RunEvaluate(const EvaluateOptions& o) {
  if (OperandsSwapped(kLead, o.file, o.data)) return kExitUnreadable;
  const bool png = NamedAs(o.plot, ".png");
  if (!o.plot.empty() && !png && !NamedAs(o.plot, ".svg")) {
    std::cerr << kLead << "--plot " << o.plot
              << ": the file's name must end in .svg or .png\n";
    return kExitUnreadable;
  }
  Compiled c;
  if (const int status = LoadAndCompile("evaluate", o.file, o.maxMemory, c))
    return status;
  EvaluateSetup setup;
  // The setup points into the compiled network, which must stay in place until the evaluation is
  // over.
  setup.network = &c.network;
  setup.tree = c.tree;
  if (!FindTargets(kLead, c.network, o.file, o.targets, &setup.targets))
    return kExitUnreadable;
  // Needs the compiled tree, so it cannot move up to the other option checks.
  setup.threads = FittingThreads(kLead, o.threads, o.maxMemory, *c.tree);
  setup.delimiter = o.delimiter;
  setup.strict = o.strict;
  // Declared here, not inside the call, because the returned stream may be this one and is read
  // further down.
  std::ifstream file;
  std::istream* in = OpenData(kLead, o.data, file, &setup.source);
  if (!in) return kExitUnreadable;

  // Lets the C++ streams buffer on their own, which is faster for large inputs. C stdio calls on
  // the same streams must not be mixed in afterwards.
  std::ios::sync_with_stdio(false);
  std::vector<TargetEvaluation> results;
  std::size_t records = 0;
  if (EvaluateRecords(setup, *in, std::cerr, results, records) != 0)
    return kExitUnreadable;
  // The plot goes before the report: if it cannot be drawn or written, the command fails with no
  // results on standard output.
  if (!o.plot.empty()) {
    std::string picture;
    try {
      picture = EvaluationPlot(c.network, results, png);
    } catch (const std::runtime_error& e) {
      std::cerr << kLead << "--plot " << o.plot << ": " << e.what() << '\n';
      return kExitUnreadable;
    }
    if (!WriteWhole(o.plot, picture)) return kExitUnreadable;
  }
  if (o.json)
    WriteEvaluationJson(c.network, results, std::cout);
  else
    WriteEvaluationText(c.network, results, std::cout);
  // Flushed first, so that a failed write shows in the stream's state before success is returned.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "standard output: could not be written\n";
    return kExitUnreadable;
  }
  return kExitOk;
}

}  // namespace

Command AddEvaluate(CLI::App& app) {
  // Shared with the returned action, since the parser fills the fields after this function has
  // returned.
  auto o = std::make_shared<EvaluateOptions>();
  CLI::App* evaluate = app.add_subcommand(
      "evaluate",
      "How well the network predicts the targets of a CSV file's records");
  AddNetworkOperand(*evaluate, &o->file);
  evaluate->add_option("DATA", o->data,
                       "CSV with a header row, the targets' truth among its "
                       "columns (default or '-': standard input)");
  // Each --target takes one name, so operands that follow it are not read as further targets.
  evaluate
      ->add_option("--target", o->targets,
                   "A variable to evaluate (default: every variable whose "
                   "role is target). Each is predicted with its own column "
                   "alone hidden")
      ->allow_extra_args(false)
      ->type_name("VAR");
  evaluate->add_flag("--json", o->json, "Write one JSON object");
  evaluate
      ->add_option("--plot", o->plot,
                   "Also draw each target's ROC curves and calibration into "
                   "FILE (.svg or .png)")
      ->type_name("FILE");
  AddDelimiter(*evaluate, &o->delimiter);
  AddStrict(*evaluate, &o->strict);
  evaluate
      ->add_option("--threads", o->threads,
                   "Threads to query on (default: the machine's cores)")
      ->check(CLI::Range(1, 1 << 16))
      ->type_name("N");
  AddMaxMemory(*evaluate, &o->maxMemory);
  return {evaluate, [o]() { return RunEvaluate(*o); }};
}

}  // namespace bnpmml_cli
