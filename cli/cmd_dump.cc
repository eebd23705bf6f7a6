// bnpmml dump FILE: the whole restored network as one JSON object.
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "command.h"
#include "load_network.h"
#include "network_json.h"

namespace bnpmml_cli {

Command AddDump(CLI::App& app) {
  auto file = std::make_shared<std::string>();
  CLI::App* dump =
      app.add_subcommand("dump", "Write the whole network as one JSON object");
  dump->add_option("FILE", *file, "PMML document")->required();
  return {dump, [file]() -> int {
            Session session;
            std::unique_ptr<TarnBayesNet::BNNetwork> net;
            const ExitStatus status = session.Load(*file, net);
            if (status != kExitOk) return status;
            WriteNetworkJson(std::cout, *net);
            std::cout.flush();
            KeepUntilExit(std::move(net));
            return kExitOk;
          }};
}

}  // namespace bnpmml_cli
