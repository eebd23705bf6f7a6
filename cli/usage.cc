#include "usage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace bnpmml_cli {
namespace {

std::vector<CLI::App*> Commands(CLI::App& app) {
  return app.get_subcommands([](CLI::App*) { return true; });
}

// The option `arg` names ("--digits=3" names "--digits", "-x2" names "-x"),
// or "" for an argument that is no option.
std::string OptionName(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return "";
  if (arg[1] != '-') return arg.substr(0, 2);
  if (arg.size() == 2) return "";  // "--" ends the options
  return arg.substr(0, arg.find('='));
}

}  // namespace

CLI::App* FindCommand(CLI::App& app, const std::string& name) {
  for (CLI::App* command : Commands(app))
    if (command->check_name(name)) return command;
  return nullptr;
}

std::string CommandList(CLI::App& app) {
  std::string text = "Commands:\n";
  size_t width = 0;
  for (CLI::App* command : Commands(app))
    width = std::max(width, command->get_name().size());
  for (CLI::App* command : Commands(app))
    text += "  " + command->get_name() +
            std::string(width + 2 - command->get_name().size(), ' ') +
            command->get_description() + "\n";
  return text + "Run 'bnpmml help COMMAND' for a command's options.\n";
}

std::string UnknownCommand(CLI::App& app, const std::string& name) {
  return "bnpmml: unknown command '" + name + "'\n" + CommandList(app);
}

std::optional<std::string> UsageMistake(CLI::App& app,
                                        std::vector<std::string>& args) {
  // The command is the first argument that is no option; the tool's own
  // options (--help, --version) take no value.
  size_t at = 0;
  while (at < args.size() && !OptionName(args[at]).empty()) ++at;
  if (at == args.size() || args[at] == "--") return std::nullopt;
  CLI::App* command = FindCommand(app, args[at]);
  if (!command) return UnknownCommand(app, args[at]);

  const std::string prefix = "bnpmml " + command->get_name();
  // The arguments before "--" that are no options, which move behind it.
  std::vector<std::string> operands;
  std::vector<std::string> options;
  size_t i = at + 1;
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string name = OptionName(args[i]);
    if (name.empty()) {
      operands.push_back(args[i]);
      continue;
    }
    if (const CLI::Option* option = command->get_option_no_throw(name)) {
      options.push_back(args[i]);
      // Its value is the next argument, unless it is attached.
      const bool attached = name.size() < args[i].size();
      if (option->get_type_size_min() > 0 && !attached && i + 1 < args.size())
        options.push_back(args[++i]);
      continue;
    }
    for (CLI::App* other : Commands(app))
      if (other != command && other->get_option_no_throw(name))
        return prefix + ": " + name + " is an option of 'bnpmml " +
               other->get_name() + "', not of '" + prefix + "'\n";
    std::string text = prefix + ": unknown option '" + args[i] +
                       "'; see 'bnpmml help " + command->get_name() + "'\n";
    std::error_code ignored;
    if (std::filesystem::exists(args[i], ignored))
      text += "A file whose name starts with '-' goes after '--': " + prefix +
              " -- " + args[i] + "\n";
    return text;
  }
  if (i < args.size() && !operands.empty()) {
    // The parser takes no operand on both sides of "--".
    std::vector<std::string> ordered(args.begin(), args.begin() + at + 1);
    ordered.insert(ordered.end(), options.begin(), options.end());
    ordered.push_back("--");
    ordered.insert(ordered.end(), operands.begin(), operands.end());
    ordered.insert(ordered.end(), args.begin() + i + 1, args.end());
    args = std::move(ordered);
  }
  return std::nullopt;
}

}  // namespace bnpmml_cli
