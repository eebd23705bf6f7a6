/*
 * Turns command line arguments into what an inference run needs: option values, a compiled
 * network, target indices, a thread count and a stream of records. The option callbacks reject bad
 * text by throwing CLI::ValidationError during parsing; the later steps report on standard error
 * and return a status, false or null. LoadAndCompile has to come before FindTargets, which looks
 * names up in the loaded network, and before FittingThreads, which measures the compiled tree
 * against the memory bound.
 */
#include "inference_setup.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <thread>
#include <utility>

#include "load_network.h"
#include "number_text.h"

namespace bnpmml_cli {

std::optional<std::size_t> ParseSize(const std::string& text) {
  std::size_t i = 0;
  std::size_t value = 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const std::size_t digit = static_cast<std::size_t>(text[i] - '0');
    // Tests for overflow before multiplying. With a 64-bit size, 1844674407370955161 may still
    // take a 5, which gives the largest value, but a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++i;
  }
  // At least one digit is needed, so an empty text, "K" and "-1" are refused here.
  if (i == 0) return std::nullopt;
  int shift = 0;
  // Just one character may follow the digits: "512K" gives 512 << 10 = 524288, while "1GB" and "1
  // G" are refused.
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        return std::nullopt;
    }
  } else if (i != text.size()) {
    return std::nullopt;
  }
  // A left shift would drop high bits silently, so a value too large for its suffix is refused
  // first.
  if (shift && value > (kMax >> shift)) return std::nullopt;
  return value << shift;
}

// The callback keeps the pointer, so *delimiter must still exist when the command line is parsed;
// AddMaxMemory needs the same of *bytes.
void AddDelimiter(CLI::App& command, char* delimiter) {
  *delimiter = 0;
  command
      .add_option_function<std::string>(
          "--delimiter",
          [delimiter](const std::string& text) {
            // The second form is a backslash followed by a t, as a shell passes '\t' without
            // interpreting it.
            if (text == "tab" || text == "\\t") {
              *delimiter = '\t';
              return;
            }
            if (text.size() != 1 || text == "\"" || text == "\n" ||
                text == "\r")
              throw CLI::ValidationError(
                  "--delimiter", "'" + text +
                                     "' is not a separator: one character "
                                     "other than a quote, or tab");
            *delimiter = text[0];
          },
          "The field separator (default: a comma, or ';', tab or '|' when "
          "the header shows it)")
      ->type_name("C");
}

// Nothing here gives *strict a starting value, unlike the delimiter and the memory bound, so the
// caller initialises it.
void AddStrict(CLI::App& command, bool* strict) {
  command.add_flag("--strict", *strict,
                   "A value that is no state of its variable is an error "
                   "(exit 2) instead of missing");
}

void AddMaxMemory(CLI::App& command, std::size_t* bytes) {
  *bytes = bnpmml::CompileOptions{}.maxMemory;
  command
      .add_option_function<std::string>(
          "--max-memory",
          [bytes](const std::string& text) {
            const std::optional<std::size_t> size = ParseSize(text);
            if (!size)
              throw CLI::ValidationError("--max-memory",
                                         "'" + text +
                                             "' is not a size: bytes with an "
                                             "optional K, M or G suffix");
            *bytes = *size;
          },
          "Refuse a network whose junction tree would need more (bytes, "
          "optional K, M or G suffix; default 1G)")
      ->type_name("SIZE");
}

int LoadAndCompile(const std::string& command, const std::string& path,
                   std::size_t maxMemory, Compiled& out) {
  const std::string lead = "bnpmml " + command + ": ";
  bnpmml::Loaded loaded;
  if (const ExitStatus status = LoadInput(path, loaded)) return status;
  // Moved before compiling because the handlers below need the network to word its problems. After
  // a failed compile `out.network` is therefore filled although no tree was stored.
  out.network = std::move(loaded.network);
  bnpmml::CompileOptions options;
  options.maxMemory = maxMemory;
  try {
    out.tree = bnpmml::JunctionTree::Compile(out.network, options);
  } catch (const bnpmml::UnsoundNetworkError& e) {
    std::cerr << lead << path << ": the network cannot be used for inference: "
              << Counted(e.problems().size(), "problem") << '\n';
    for (const bnpmml::Problem& p : e.problems())
      std::cerr << lead << path << ": " << bnpmml::ProblemText(out.network, p)
                << '\n';
    return kExitNotRestored;
  } catch (const bnpmml::TreeTooLargeError& e) {
    std::cerr << lead << path << ": " << e.what()
              << "; raise --max-memory to allow it\n";
    return kExitNotRestored;
  }
  return kExitOk;
}

bool FindVariables(const bnpmml::Network& net,
                   const std::vector<std::string>& names,
                   std::vector<int>* variables, std::string* unknown) {
  for (const std::string& name : names) {
    const int v = net.FindVariable(name);
    if (v < 0) {
      *unknown = name;
      return false;
    }
    // The search covers the whole vector, including entries the caller put there before. Names
    // found ahead of an unknown one stay appended when the function returns false.
    if (std::find(variables->begin(), variables->end(), v) == variables->end())
      variables->push_back(v);
  }
  return true;
}

bool FindTargets(const char* lead, const bnpmml::Network& net,
                 const std::string& file, const std::vector<std::string>& names,
                 std::vector<int>* targets) {
  // A target named twice is reported once.
  std::string unknown;
  if (!FindVariables(net, names, targets, &unknown)) {
    std::cerr << lead << "--target " << unknown << ": no such variable\n";
    return false;
  }
  // Roles count only when no name was given, and those targets come in the network's order.
  // *targets should be empty on entry, or the check for no target would pass on old entries.
  if (names.empty())
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (net.variables[v].role == bnpmml::Role::kTarget)
        targets->push_back(static_cast<int>(v));
  if (targets->empty()) {
    std::cerr << lead << file
              << ": no target: the network marks no variable as one; name "
                 "them with --target\n";
    return false;
  }
  return true;
}

// Zero or a negative number asks for the machine's cores; hardware_concurrency may return 0 when
// it cannot tell, which becomes 1.
int ThreadsOrCores(int asked) {
  return asked > 0 ? asked
                   : static_cast<int>(
                         std::max(1u, std::thread::hardware_concurrency()));
}

int FittingThreads(const char* lead, int asked, std::size_t maxMemory,
                   const bnpmml::JunctionTree& tree) {
  int threads = ThreadsOrCores(asked);
  // Each thread's workspace comes out of the same bound as the tree.
  const bnpmml::TreeStats stats = tree.Stats();
  if (stats.workspaceBytes > 0 && threads > 1) {
    // Comparing first keeps the unsigned subtraction from wrapping; a bound too tight for the tree
    // and one workspace still yields one thread. With a bound of 1000, a tree of 400 and
    // workspaces of 250, 600 are spare and two threads fit.
    const std::size_t spare = maxMemory > stats.bytes + stats.workspaceBytes
                                  ? maxMemory - stats.bytes
                                  : stats.workspaceBytes;
    const std::size_t fit =
        std::max<std::size_t>(1, spare / stats.workspaceBytes);
    if (fit < static_cast<std::size_t>(threads)) {
      std::cerr << lead << "scoring on " << fit << " of " << threads
                << " threads: each needs " << stats.workspaceBytes
                << " bytes and --max-memory leaves room for no more\n";
      threads = static_cast<int>(fit);
    }
  }
  return threads;
}

// The result points to std::cin or to the caller's `file`, which must outlive its use. Binary mode
// passes line endings through unchanged.
std::istream* OpenData(const char* lead, const std::string& path,
                       std::ifstream& file, std::string* source) {
  *source = "standard input";
  if (path == "-") return &std::cin;
  file.open(path, std::ios::binary);
  if (!file) {
    std::cerr << lead << path << ": cannot open\n";
    return nullptr;
  }
  *source = path;
  return &file;
}

}  // namespace bnpmml_cli
