// bnpmml: shows what a PMML document's Bayesian network holds.
//
// Each command lives in its own cmd_<name>.cc and adds itself through
// command.h; this file lists them and runs the one the command line chose.
//
// Standard output carries only the report or the JSON; everything else goes
// to standard error. Exit status: 0 restored (and sound, for check), 1 not
// restored (or not sound), 2 usage error or a file that cannot be read as
// XML.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "load_network.h"
#include "usage.h"

namespace {

using bnpmml_cli::kExitOk;
using bnpmml_cli::kExitUnreadable;

// In the order the help lists them.
const bnpmml_cli::AddCommand kCommands[] = {
    bnpmml_cli::AddInspect,  bnpmml_cli::AddDump,  bnpmml_cli::AddCheck,
    bnpmml_cli::AddConvert,  bnpmml_cli::AddQuery, bnpmml_cli::AddScore,
    bnpmml_cli::AddEvaluate, bnpmml_cli::AddServe, bnpmml_cli::AddFit,
    bnpmml_cli::AddUpdate,   bnpmml_cli::AddLearn, bnpmml_cli::AddHelp,
};

int Run(int argc, char** argv) {
  CLI::App app{
      "Discrete Bayesian networks in PMML, BIF, XMLBIF and JSON: inspect, "
      "check, convert, query, score, evaluate and learn them.",
      "bnpmml"};
  app.set_version_flag("--version", BNPMML_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status:\n"
      "  0  done (check: and every network is sound)\n"
      "  1  no network could be read, or it cannot be used for inference\n"
      "     (check: one is not sound; query: the evidence is impossible)\n"
      "  2  usage error, a file that cannot be opened or read (a document\n"
      "     that is not well-formed XML is reported as FILE:LINE:COLUMN:\n"
      "     MESSAGE), data that cannot be used (a malformed record, a header\n"
      "     that names no variable, with --strict a value that is no state),\n"
      "     or output that could not be written (reading stops at once)\n");

  std::vector<bnpmml_cli::Command> commands;
  for (bnpmml_cli::AddCommand add : kCommands) commands.push_back(add(app));
  // The block above is the tool's; a command's help points to it instead of
  // repeating it.
  for (const bnpmml_cli::Command& command : commands)
    command.subcommand->footer("Exit status: see 'bnpmml help'.");

  if (argc <= 1) {
    std::cerr << "bnpmml: a command is required\n"
              << bnpmml_cli::CommandList(app);
    return kExitUnreadable;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto mistake = bnpmml_cli::UsageMistake(app, args)) {
    std::cerr << *mistake;
    return kExitUnreadable;
  }
  try {
    // The parser takes the arguments last first.
    std::reverse(args.begin(), args.end());
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // Help and version exit with 0; every other parse error is a usage error.
    return app.exit(e) == 0 ? kExitOk : kExitUnreadable;
  }

  for (const bnpmml_cli::Command& command : commands)
    if (command.subcommand->parsed()) return command.run();
  return kExitUnreadable;  // require_subcommand(1) makes this unreachable
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Nothing of the tool's own throws; this is the standard library or an
    // engine giving up, most likely for want of memory.
    std::cerr << "bnpmml: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "bnpmml: unexpected error" << std::endl;
  }
  return kExitUnreadable;
}
