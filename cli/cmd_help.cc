// bnpmml help [COMMAND]: the tool's help, or one command's.
#include <iostream>
#include <memory>
#include <string>

#include "command.h"
#include "load_network.h"
#include "usage.h"

namespace bnpmml_cli {

Command AddHelp(CLI::App& app) {
  auto name = std::make_shared<std::string>();
  CLI::App* help =
      app.add_subcommand("help", "Show the help of the tool or of a command");
  help->add_option("COMMAND", *name, "A command");
  return {help, [&app, name]() -> int {
            if (name->empty()) {
              // App::help would show the help of the command under way.
              std::cout << app.get_formatter()->make_help(
                  &app, "bnpmml", CLI::AppFormatMode::Normal);
              return kExitOk;
            }
            CLI::App* command = FindCommand(app, *name);
            if (!command) {
              std::cerr << UnknownCommand(app, *name);
              return kExitUnreadable;
            }
            std::cout << command->help("bnpmml");
            return kExitOk;
          }};
}

}  // namespace bnpmml_cli
