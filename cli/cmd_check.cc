// bnpmml check FILE...: is each network sound? One summary line per file,
// then one line per problem.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "load_network.h"
#include "soundness.h"

namespace bnpmml_cli {

Command AddCheck(CLI::App& app) {
  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* check =
      app.add_subcommand("check", "Check that each network is sound");
  check->add_option("FILE", *files, "PMML documents")->required();
  return {check, [files]() -> int {
            Session session;
            int worst = kExitOk;
            for (const std::string& path : *files) {
              std::unique_ptr<TarnBayesNet::BNNetwork> net;
              const ExitStatus status = session.Load(path, net);
              if (status != kExitOk) {
                worst = std::max(worst, static_cast<int>(status));
                continue;
              }
              const Soundness s = CheckNetwork(*net);
              std::cout << path << ": " << s.variables << " variables, "
                        << s.arcs << " arcs, " << s.parameters
                        << " parameters, " << s.rows << " rows: ";
              if (s.problems.empty()) {
                std::cout << "ok\n";
              } else {
                std::cout << s.problems.size()
                          << (s.problems.size() == 1 ? " problem\n"
                                                     : " problems\n");
                worst = std::max(worst, static_cast<int>(kExitNotRestored));
              }
              for (const Problem& p : s.problems) {
                std::cout << path << ": " << p.variable;
                if (!p.where.empty()) std::cout << " (" << p.where << ")";
                std::cout << ": " << p.what << '\n';
              }
              std::cout.flush();
              // Only the last: earlier ones are freed before the next loads.
              if (&path == &files->back()) KeepUntilExit(std::move(net));
            }
            return worst;
          }};
}

}  // namespace bnpmml_cli
