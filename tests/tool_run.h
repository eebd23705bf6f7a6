// Running the bnpmml tool as a process, for the tests of its commands.
#ifndef BNPMML_TESTS_TOOL_RUN_H_
#define BNPMML_TESTS_TOOL_RUN_H_

#include <string>
#include <vector>

#include "test_util.h"

namespace bnpmml_test {

// The tool's path; empty when it is not built.
#ifdef BNPMML_CLI
inline constexpr const char* kTool = BNPMML_CLI;
#else
inline constexpr const char* kTool = "";
#endif

struct ToolRun {
  int status = -1;  // exit status; -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

// Runs the tool with `args`, its two output streams into files of their own
// and standard input read from the file `input`. With `output`, standard
// output goes to that file instead (a terminal, say) and `out` stays empty.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& input = "/dev/null",
                const std::string& output = "");

}  // namespace bnpmml_test

#endif  // BNPMML_TESTS_TOOL_RUN_H_
