// Usage errors worded for a user: an unknown command with the list of
// commands, an option of another command with its name, a file name that
// starts with '-' with the way to give it.
#ifndef BNPMML_CLI_USAGE_H_
#define BNPMML_CLI_USAGE_H_

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace bnpmml_cli {

// The command of `app` called `name`, or null.
CLI::App* FindCommand(CLI::App& app, const std::string& name);

// "Commands:" and a line for each with what it does, then how to get help.
std::string CommandList(CLI::App& app);

// "bnpmml: unknown command 'NAME'" and the command list.
std::string UnknownCommand(CLI::App& app, const std::string& name);

// Checks `args` (without the program name) for the mistakes above before
// the command line is parsed. Returns the usage error's message, or nothing
// when the parser should have its say; then the command's operands given
// before a "--" are moved behind it, where the parser takes them too.
std::optional<std::string> UsageMistake(CLI::App& app,
                                        std::vector<std::string>& args);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_USAGE_H_
