// bnpmml inspect FILE [--full] [--variable NAME]... [--graph] [--digits N]:
// a readable report of one network.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "inspect_report.h"
#include "load_network.h"

namespace bnpmml_cli {

// CLI11 writes the parsed values straight into the fields of `options`, and the run function reads
// them later. The run function shares ownership, so the returned Command has to stay alive until
// parsing is over.
Command AddInspect(CLI::App& app) {
  struct Options {
    std::string file;
    bool full = false;
    std::vector<std::string> variables;
    bool graph = false;
    // 0 stands for "not given": the range check below lets no typed value be 0, and the report
    // then writes numbers with all their digits.
    int digits = 0;
  };
  auto options = std::make_shared<Options>();
  CLI::App* inspect =
      app.add_subcommand("inspect", "Report settings, variables and tables");
  AddNetworkOperand(*inspect, &options->file);
  inspect->add_flag("--full", options->full, "Show every row of every table");
  inspect->add_option("--variable", options->variables,
                      "Show only this variable (repeatable), without the "
                      "settings");
  inspect->add_flag("--graph", options->graph,
                    "Show only names, states and parents: no tables");
  inspect
      ->add_option("--digits", options->digits,
                   "Round numbers to N decimal places")
      ->check(CLI::Range(1, 17));
  return {inspect, [options]() -> int {
            bnpmml::Loaded loaded;
            const ExitStatus status = LoadInput(options->file, loaded);
            if (status != kExitOk) return status;
            // With `graph` set the report returns before any table, so `full` then changes
            // nothing.
            ReportOptions report;
            report.full = options->full;
            report.graph = options->graph;
            report.digits = options->digits;
            const bnpmml::Network& net = loaded.network;
            // Names become indexes before anything is written, so an unknown name leaves standard
            // output empty. Repeats are kept: a variable named twice is reported twice, in the
            // order given.
            for (const std::string& name : options->variables) {
              const int index = net.FindVariable(name);
              if (index < 0) {
                std::cerr << "bnpmml inspect: " << options->file
                          << " has no variable '" << name << "'\n";
                return kExitUnreadable;
              }
              report.variables.push_back(index);
            }
            WriteInspectReport(std::cout, options->file, loaded.network,
                               report);
            std::cout.flush();
            return kExitOk;
          }};
}

}  // namespace bnpmml_cli
