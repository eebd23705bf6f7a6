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

// The lines of one problem: a missing row each for the first few, then how
// many more there are.
std::vector<std::string> Lines(const bnpmml::Network& net,
                               const bnpmml::Problem& problem) {
  if (problem.type != bnpmml::Problem::Type::kMissingRows)
    return {bnpmml::ProblemText(net, problem)};
  const std::string& name = net.variables[problem.variable].name;
  std::vector<std::string> lines;
  for (const std::vector<int>& row : problem.examples)
    lines.push_back(name + " (" + bnpmml::RowText(net, problem.variable, row) +
                    "): no row");
  if (problem.count > problem.examples.size())
    lines.push_back(name + ": " +
                    std::to_string(problem.count - problem.examples.size()) +
                    " more parent-category combinations have no row");
  return lines;
}

}  // namespace

Command AddCheck(CLI::App& app) {
  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* check =
      app.add_subcommand("check", "Check that each network is sound");
  check->add_option("FILE", *files, "networks (PMML, XMLBIF, BIF; - for stdin)")
      ->required();
  return {check, [files]() -> int {
            int worst = kExitOk;
            for (const std::string& path : *files) {
              bnpmml::Loaded loaded;
              const ExitStatus status = LoadInput(path, loaded);
              if (status != kExitOk) {
                worst = std::max(worst, static_cast<int>(status));
                continue;
              }
              const bnpmml::Network& net = loaded.network;
              std::vector<std::string> lines;
              for (const bnpmml::Problem& p : bnpmml::Validate(net))
                for (std::string& line : Lines(net, p))
                  lines.push_back(std::move(line));
              std::cout << path << ": " << net.variables.size()
                        << " variables, " << net.arcs.size() << " arcs, "
                        << Parameters(net) << " parameters, " << RowCount(net)
                        << " rows: ";
              if (lines.empty()) {
                std::cout << "ok\n";
              } else {
                std::cout << lines.size()
                          << (lines.size() == 1 ? " problem\n" : " problems\n");
                worst = std::max(worst, static_cast<int>(kExitNotRestored));
              }
              for (const std::string& line : lines)
                std::cout << path << ": " << line << '\n';
              std::cout.flush();
            }
            return worst;
          }};
}

}  // namespace bnpmml_cli
