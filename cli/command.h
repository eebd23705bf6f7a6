// The interface between the tool's entry point and its commands: each
// command file adds its subcommand to the application and hands back how to
// run it once the command line chose it.
#ifndef BNPMML_CLI_COMMAND_H_
#define BNPMML_CLI_COMMAND_H_

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace bnpmml_cli {

struct Command {
  CLI::App* subcommand = nullptr;  // owned by the application
  // Runs the command once the command line chose it; returns the exit
  // status (see ExitStatus). It reads the options the subcommand bound.
  std::function<int()> run;
};

// The required FILE operand naming the network a command reads, worded
// alike in every command's help; the second form takes one or more.
CLI::Option* AddNetworkOperand(CLI::App& command, std::string* path);
CLI::Option* AddNetworkOperands(CLI::App& command,
                                std::vector<std::string>* paths);

// Adds one subcommand to `app`.
using AddCommand = Command (*)(CLI::App& app);

Command AddInspect(CLI::App& app);
Command AddDump(CLI::App& app);
Command AddCheck(CLI::App& app);
Command AddConvert(CLI::App& app);
Command AddQuery(CLI::App& app);
Command AddScore(CLI::App& app);
Command AddEvaluate(CLI::App& app);
Command AddServe(CLI::App& app);
Command AddFit(CLI::App& app);
Command AddUpdate(CLI::App& app);
Command AddLearn(CLI::App& app);
Command AddHelp(CLI::App& app);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_COMMAND_H_
