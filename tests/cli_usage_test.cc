// The tool's command line as a user meets it: unknown commands, help, an
// option given to the wrong command, file names that start with '-'.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "tool_run.h"

using bnpmml_test::DataPath;
using bnpmml_test::kTool;
using bnpmml_test::RunTool;
using bnpmml_test::ToolRun;

namespace {

struct Case {
  std::vector<std::string> args;
  int status;
  std::string err;  // exactly, when `out` is only a part of standard output
  std::string out;  // a part of standard output ("" for none at all)
};

TEST(CliUsage, CasesTable) {
  if (!*kTool) GTEST_SKIP() << "the tool is not built";
  // The commands as the tool lists them; each helper's command adds a line.
  const ToolRun bare = RunTool({});
  const std::string required = "bnpmml: a command is required\n";
  ASSERT_EQ(bare.err.substr(0, required.size()), required);
  const std::string commands = bare.err.substr(required.size());
  EXPECT_EQ(commands.substr(0, 10), "Commands:\n");
  for (const char* line :
       {"\n  inspect  Report settings, variables and tables\n",
        "\n  check    Check that each network is sound\n",
        "\n  help     Show the help of the tool or of a "
        "command\n",
        "\nRun 'bnpmml help COMMAND' for a command's "
        "options.\n"})
    EXPECT_NE(commands.find(line), std::string::npos) << line;

  const std::string asia = DataPath("networks/asia.pmml");
  const std::string asiaOk =
      ": 8 variables, 8 arcs, 18 parameters, 18 rows: ok\n";
  const std::vector<Case> cases = {
      {{"frobnicate", asia},
       2,
       "bnpmml: unknown command 'frobnicate'\n" + commands,
       ""},
      {{"help"}, 0, "", "Usage: bnpmml [OPTIONS] SUBCOMMAND\n"},
      {{"help"}, 0, "", "  check                       Check that each"},
      {{"help", "check"}, 0, "", "Usage: bnpmml check [OPTIONS] FILE...\n"},
      {{"help", "inspect"}, 0, "", "--full"},
      {{"help", "frob"}, 2, "bnpmml: unknown command 'frob'\n" + commands, ""},
      {{"check", "--full", asia},
       2,
       "bnpmml check: --full is an option of 'bnpmml inspect', not of "
       "'bnpmml check'\n",
       ""},
      {{"check", "--full=yes", asia},
       2,
       "bnpmml check: --full is an option of 'bnpmml inspect', not of "
       "'bnpmml check'\n",
       ""},
      {{"inspect", "--frob", asia},
       2,
       "bnpmml inspect: unknown option '--frob'; see 'bnpmml help "
       "inspect'\n",
       ""},
      // Past "--" every argument is a file.
      {{"check", "--", "--full"},
       2,
       "--full: cannot open: No such file or directory\n",
       ""},
      {{"check", asia, "--", asia}, 0, "", asia + asiaOk + asia + asiaOk},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    if (c.out.empty())
      EXPECT_EQ(run.out, "");
    else
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  }
}

TEST(CliUsage, FileNamedLikeAnOptionIsShownTheWayToGiveIt) {
  if (!*kTool) GTEST_SKIP() << "the tool is not built";
  // In the working folder, which the tool shares, so that the argument is
  // the bare name.
  const std::string name = "-asia-cli-usage.pmml";
  {
    std::ofstream copy(name, std::ios::binary);
    copy << bnpmml_test::ReadFile(DataPath("networks/asia.pmml"));
  }
  const ToolRun refused = RunTool({"check", name});
  const ToolRun given = RunTool({"check", "--", name});
  std::remove(name.c_str());
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "bnpmml check: unknown option '" + name +
                "'; see 'bnpmml help check'\nA file whose name starts with "
                "'-' goes after '--': bnpmml check -- " +
                name + "\n");
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out,
            name + ": 8 variables, 8 arcs, 18 parameters, 18 rows: ok\n");
}

}  // namespace
