// bnpmml inspect FILE [--full]: a readable report of one network.
#include <iostream>
#include <memory>
#include <string>

#include "command.h"
#include "inspect_report.h"
#include "load_network.h"

namespace bnpmml_cli {

Command AddInspect(CLI::App& app) {
  struct Options {
    std::string file;
    bool full = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* inspect =
      app.add_subcommand("inspect", "Report settings, variables and tables");
  inspect
      ->add_option("FILE", options->file,
                   "network (PMML, XMLBIF, BIF; - for stdin)")
      ->required();
  inspect->add_flag("--full", options->full, "Show every row of every table");
  return {inspect, [options]() -> int {
            bnpmml::Loaded loaded;
            const ExitStatus status = LoadInput(options->file, loaded);
            if (status != kExitOk) return status;
            ReportOptions report;
            report.full = options->full;
            WriteInspectReport(std::cout, options->file, loaded.network,
                               report);
            std::cout.flush();
            return kExitOk;
          }};
}

}  // namespace bnpmml_cli
