// bnpmml: shows what a PMML document's Bayesian network holds.
//
//   bnpmml inspect FILE [--full]   report for people
//   bnpmml dump FILE               the whole network as one JSON object
//   bnpmml check FILE...           is each network sound?
//
// Standard output carries only the report or the JSON; everything else goes
// to standard error. Exit status: 0 restored (and sound, for check), 1 not
// restored (or not sound), 2 usage error or a file that cannot be read as
// XML.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bnpmml_parser.h"
#include "inspect_report.h"
#include "load_network.h"
#include "network_json.h"
#include "soundness.h"

namespace {

using bnpmml_cli::ExitStatus;
using bnpmml_cli::kExitNotRestored;
using bnpmml_cli::kExitOk;
using bnpmml_cli::kExitUnreadable;
using TarnBayesNet::IBNAlgorithm;

// One parser for the whole run: the engine is initialised once.
struct Session {
  BNPMMLParser parser;
  bool ready = false;
};

ExitStatus Load(Session& session, const std::string& path,
                std::unique_ptr<IBNAlgorithm>& net) {
  if (!session.ready) {
    // The library has said why on standard error.
    if (!session.parser.InitialXerces()) return kExitUnreadable;
    session.ready = true;
  }
  return bnpmml_cli::LoadNetwork(session.parser, path, net);
}

int Inspect(Session& session, const std::string& path, bool full) {
  std::unique_ptr<IBNAlgorithm> net;
  const ExitStatus status = Load(session, path, net);
  if (status != kExitOk) return status;
  bnpmml_cli::ReportOptions options;
  options.full = full;
  bnpmml_cli::WriteInspectReport(std::cout, path, *net, options);
  std::cout.flush();
  return kExitOk;
}

int Dump(Session& session, const std::string& path) {
  std::unique_ptr<IBNAlgorithm> net;
  const ExitStatus status = Load(session, path, net);
  if (status != kExitOk) return status;
  bnpmml_cli::WriteNetworkJson(std::cout, *net);
  std::cout.flush();
  return kExitOk;
}

int Check(Session& session, const std::vector<std::string>& paths) {
  int worst = kExitOk;
  for (const std::string& path : paths) {
    std::unique_ptr<IBNAlgorithm> net;
    const ExitStatus status = Load(session, path, net);
    if (status != kExitOk) {
      worst = std::max(worst, static_cast<int>(status));
      continue;
    }
    const bnpmml_cli::Soundness s = bnpmml_cli::CheckNetwork(*net);
    std::cout << path << ": " << s.variables << " variables, " << s.arcs
              << " arcs, " << s.parameters << " parameters, " << s.rows
              << " rows: ";
    if (s.problems.empty()) {
      std::cout << "ok\n";
    } else {
      std::cout << s.problems.size()
                << (s.problems.size() == 1 ? " problem\n" : " problems\n");
      worst = std::max(worst, static_cast<int>(kExitNotRestored));
    }
    for (const bnpmml_cli::Problem& p : s.problems) {
      std::cout << path << ": " << p.variable;
      if (!p.where.empty()) std::cout << " (" << p.where << ")";
      std::cout << ": " << p.what << '\n';
    }
    std::cout.flush();
  }
  return worst;
}

int Run(int argc, char** argv) {
  CLI::App app{"Restores the Bayesian network of a PMML document and shows it.",
               "bnpmml"};
  app.set_version_flag("--version", BNPMML_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status:\n"
      "  0  a network was restored (check: and every network is sound)\n"
      "  1  the library restored no network (check: or one is not sound)\n"
      "  2  usage error, a file that cannot be opened, or a document that is\n"
      "     not well-formed XML (reported as FILE:LINE:COLUMN: MESSAGE)\n");

  std::string inspectFile;
  bool full = false;
  CLI::App* inspect =
      app.add_subcommand("inspect", "Report settings, variables and tables");
  inspect->add_option("FILE", inspectFile, "PMML document")->required();
  inspect->add_flag("--full", full, "Show every row of every table");

  std::string dumpFile;
  CLI::App* dump =
      app.add_subcommand("dump", "Write the whole network as one JSON object");
  dump->add_option("FILE", dumpFile, "PMML document")->required();

  std::vector<std::string> checkFiles;
  CLI::App* check =
      app.add_subcommand("check", "Check that each network is sound");
  check->add_option("FILE", checkFiles, "PMML documents")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version exit with 0; every other parse error is a usage error.
    return app.exit(e) == 0 ? kExitOk : kExitUnreadable;
  }

  Session session;
  if (inspect->parsed()) return Inspect(session, inspectFile, full);
  if (dump->parsed()) return Dump(session, dumpFile);
  return Check(session, checkFiles);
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
