// The tool's exit statuses, for every command and the scoring library.
#ifndef BNPMML_CLI_EXIT_STATUS_H_
#define BNPMML_CLI_EXIT_STATUS_H_

namespace bnpmml_cli {

// A larger one is the worse outcome, so a run over several files ends with
// the largest it met.
enum ExitStatus {
  kExitOk = 0,
  // No network could be read, or `check` found a problem.
  kExitNotRestored = 1,
  // Usage error, unopenable file, or an input that cannot be read at all
  // (not text, not well-formed XML, a syntax error).
  kExitUnreadable = 2,
};

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_EXIT_STATUS_H_
