// bnpmml dump FILE: the whole network as one JSON object. A PMML document's
// restored object is written as it is, the exact view of the restore; a
// network of another format is written in the same form.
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
  AddNetworkOperand(*dump, file.get());
  return {dump, [file]() -> int {
            bnpmml::Loaded loaded;
            std::unique_ptr<TarnBayesNet::BNNetwork> restored;
            const ExitStatus status = LoadInput(*file, loaded, &restored);
            if (status != kExitOk) return status;
            if (restored)
              WriteNetworkJson(std::cout, *restored);
            else
              WriteNetworkJson(std::cout, loaded.network);
            std::cout.flush();
            KeepUntilExit(std::move(restored));
            return kExitOk;
          }};
}

}  // namespace bnpmml_cli
