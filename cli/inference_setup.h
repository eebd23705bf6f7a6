// What `query` and `score` share: the memory bound's option, a network
// loaded and compiled for inference, with every refusal told on standard
// error and turned into the tool's exit status, and the variables the
// command line names.
#ifndef BNPMML_CLI_INFERENCE_SETUP_H_
#define BNPMML_CLI_INFERENCE_SETUP_H_

#include <CLI/CLI.hpp>
#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/network.h"

namespace bnpmml_cli {

// Bytes, with an optional K, M or G suffix (powers of 1024, either case).
// Empty for anything else, or for a size that does not fit.
std::optional<std::size_t> ParseSize(const std::string& text);

// Adds --max-memory SIZE to `command`, read into *bytes (1 GiB unless
// given). A malformed size is a usage error.
void AddMaxMemory(CLI::App& command, std::size_t* bytes);

// Adds --delimiter C to `command`, read into *delimiter (0 unless given):
// one character other than a quote or a line break, or `tab`.
void AddDelimiter(CLI::App& command, char* delimiter);

// Adds --strict to `command`, read into *strict: a value that is no state
// of its variable stops the records instead of counting as missing.
void AddStrict(CLI::App& command, bool* strict);

struct Compiled {
  bnpmml::Network network;
  std::shared_ptr<const bnpmml::JunctionTree> tree;
};

// Loads the network of `path` ("-": standard input) as every command does
// (LoadInput) and compiles it within `maxMemory` bytes. Returns 0 with
// `out` set, else the exit status (1: no network, unsound or too large; 2:
// unreadable) after saying why on standard error.
int LoadAndCompile(const std::string& command, const std::string& path,
                   std::size_t maxMemory, Compiled& out);

// The targets of `score` or `evaluate` into *targets: those `names` name,
// each once, else every variable whose role is target. False after one line
// on standard error (after `lead`) when a name names none or there is no
// target.
bool FindTargets(const char* lead, const bnpmml::Network& net,
                 const std::string& file, const std::vector<std::string>& names,
                 std::vector<int>* targets);

// `asked` threads, or the machine's cores (at least 1) when it is 0.
int ThreadsOrCores(int asked);

// The threads to run queries on: `asked` (the machine's cores when 0), fewer
// when their workspaces and the tree would not fit in `maxMemory`, as a
// line on standard error says.
int FittingThreads(const char* lead, int asked, std::size_t maxMemory,
                   const bnpmml::JunctionTree& tree);

// The records' stream: standard input for "-", else `file` opened on
// `path`; *source names it in messages. Null after a line on standard error
// when the file cannot be opened.
std::istream* OpenData(const char* lead, const std::string& path,
                       std::ifstream& file, std::string* source);

// Appends the variables `names` name to *variables, in order, each once.
// False, with the first name that names none in *unknown, when one does not.
bool FindVariables(const bnpmml::Network& net,
                   const std::vector<std::string>& names,
                   std::vector<int>* variables, std::string* unknown);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_INFERENCE_SETUP_H_
