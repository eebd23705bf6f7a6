// bnpmml check FILE...: is each network sound? One summary line per file,
// then one line per problem.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bnpmml/network.h"
#include "command.h"
#include "load_network.h"
#include "number_text.h"
#include "problem_causes.h"
#include "table_rows.h"

namespace bnpmml_cli {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kSaturated / a) return kSaturated;
  return a * b;
}

// Free parameters: over all variables, (states - 1) times the number of
// parent-state combinations; none for a variable or parent without states.
std::uint64_t Parameters(const bnpmml::Network& net) {
  std::uint64_t total = 0;
  for (const bnpmml::Variable& var : net.variables) {
    std::uint64_t n = var.states.empty() ? 0 : var.states.size() - 1;
    for (int parent : var.parents)
      n = SaturatingMultiply(n, net.StateCount(parent));
    total = kSaturated - total < n ? kSaturated : total + n;
  }
  return total;
}

// Appends the lines of one problem, each as "PATH: TEXT" and `cause`'s
// place when there is one: a missing row each for the first few, then how
// many more there are. Returns how many lines.
std::size_t AppendLines(std::string& out, const std::string& path,
                        const bnpmml::Network& net,
                        const bnpmml::Problem& problem,
                        const bnpmml::LoadNote* cause) {
  const auto line = [&](const std::string& text) {
    out += path;
    out += ": ";
    out += text;
    if (cause) {
      out += " (see warning at ";
      out += std::to_string(cause->line);
      out += ':';
      out += std::to_string(cause->column);
      out += ')';
    }
    out += '\n';
  };
  if (problem.type != bnpmml::Problem::Type::kMissingRows) {
    line(bnpmml::ProblemText(net, problem));
    return 1;
  }
  const std::string& name = net.variables[problem.variable].name;
  for (const std::vector<int>& row : problem.examples) {
    const std::string text = bnpmml::RowText(net, problem.variable, row);
    line(name + (text.empty() ? "" : " (" + text + ")") + ": no row");
  }
  std::size_t lines = problem.examples.size();
  if (problem.count > problem.examples.size()) {
    line(name + ": " + std::to_string(problem.count - problem.examples.size()) +
         " more parent-category combinations have no row");
    ++lines;
  }
  return lines;
}

}  // namespace

Command AddCheck(CLI::App& app) {
  struct Options {
    std::vector<std::string> files;
    bool strict = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* check =
      app.add_subcommand("check", "Check that each network is sound");
  AddNetworkOperands(*check, &options->files);
  check->add_flag("--strict", options->strict,
                  "A warning (something the reader passed over) fails too");
  return {
      check, [options]() -> int {
        int worst = kExitOk;
        // Everything on standard output, failures too, so that a
        // script that drops standard error still sees each file.
        for (const std::string& path : options->files) {
          bnpmml::Loaded loaded;
          std::string error;
          const ExitStatus status = LoadInput(path, loaded, nullptr, &error);
          for (const bnpmml::LoadNote& note : loaded.notes)
            std::cout << WarningLine(path, note) << '\n';
          if (status != kExitOk) {
            std::cout << error << '\n' << std::flush;
            worst = std::max(worst, static_cast<int>(status));
            continue;
          }
          const bnpmml::Network& net = loaded.network;
          // The problem lines, printed at once after the summary.
          std::string report;
          std::size_t lines = 0;
          for (const bnpmml::Problem& p : bnpmml::Validate(net)) {
            // A problem that follows from a passed-over element says
            // where that was.
            lines += AppendLines(report, path, net, p,
                                 CauseOf(net, p, loaded.notes));
          }
          const std::size_t warnings = loaded.notes.size();
          std::cout << path << ": " << net.variables.size() << " variables, "
                    << net.arcs.size() << " arcs, " << Parameters(net)
                    << " parameters, " << RowCount(net) << " rows: ";
          if (lines) {
            std::cout << Counted(lines, "problem");
            if (warnings) std::cout << ", " << Counted(warnings, "warning");
            worst = std::max(worst, static_cast<int>(kExitNotRestored));
          } else if (warnings && options->strict) {
            std::cout << Counted(warnings, "warning") << " (--strict)";
            worst = std::max(worst, static_cast<int>(kExitNotRestored));
          } else {
            std::cout << "ok";
            if (warnings) std::cout << ", " << Counted(warnings, "warning");
          }
          std::cout << '\n' << report << std::flush;
        }
        return worst;
      }};
}

}  // namespace bnpmml_cli
