/*
 * Starts the tool as a child process and waits for it. Standard input, output and error are
 * redirected to files in the child; after it ends, the two temporary output files are read back
 * into the result. Those files are removed when the function returns.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace bnpmml_test {

ToolRun RunTool(const std::vector<std::string>& args, const std::string& input,
                const std::string& output) {
  ToolRun run;
  TempFile out(""), err("");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(
      &actions, STDOUT_FILENO,
      output.empty() ? out.path.c_str() : output.c_str(), O_WRONLY | O_TRUNC,
      0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.path.c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  std::vector<std::string> argv{kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  // These pointers lead into argv, so argv must stay unchanged until the spawn; the list ends with
  // a null pointer.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, kTool, &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot run " << kTool << ": "
                        << std::strerror(spawned);
  if (spawned != 0) return run;
  int wstatus = 0;
  // A signal can interrupt the wait, so it is repeated.
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.out = ReadFile(out.path);
  run.err = ReadFile(err.path);
  return run;
}

}  // namespace bnpmml_test
