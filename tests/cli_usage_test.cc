// The tool's command line as a user meets it: unknown commands, help, an
// option given to the wrong command, file names that start with '-'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "tool_run.h"

using bnpmml_test::DataPath;
using bnpmml_test::kTool;
using bnpmml_test::RunTool;
using bnpmml_test::ToolRun;

namespace {

// Runs the built tool with different arguments and compares its exit status, standard error and
// standard output with what a user should get. A Case is one run with its expected results, and
// CasesTable feeds a list of them through RunTool in a single loop. The other two tests need a
// file or a folder prepared first, so they call RunTool themselves. Each test skips itself when
// kTool is an empty string, and the last one also needs a folder of networks named by the
// environment.
struct Case {
  std::vector<std::string> args;
  int status;
  std::string err;     // exactly, when `out` is only a part of standard output
  std::string out;     // a part of standard output ("" for none at all)
  // Comes last and has a default, so a row may leave it out and gets the looser search for a part.
  bool whole = false;  // `out` is the whole of standard output
};

TEST(CliUsage, CasesTable) {
  if (!*kTool) GTEST_SKIP() << "the tool is not built";
  // The commands as the tool lists them; each helper's command adds a line.
  const ToolRun bare = RunTool({});
  const std::string required = "bnpmml: a command is required\n";
  // Must be fatal: substr below throws when standard error is shorter than this prefix. What
  // follows the prefix becomes the expected listing for the unknown-command cases.
  ASSERT_EQ(bare.err.substr(0, required.size()), required);
  const std::string commands = bare.err.substr(required.size());
  // "Commands:" and its newline are exactly 10 characters, so this pins the heading to the start
  // of the listing.
  EXPECT_EQ(commands.substr(0, 10), "Commands:\n");
  // The leading newline in each text ties the match to the start of a line, while other commands
  // may stand in between.
  for (const char* line :
       {"\n  inspect   Report settings, variables and tables\n",
        "\n  check     Check that each network is sound\n",
        "\n  help      Show the help of the tool or of a "
        "command\n",
        "\nRun 'bnpmml help COMMAND' for a command's "
        "options.\n"})
    EXPECT_NE(commands.find(line), std::string::npos) << line;

  const std::string asia = DataPath("networks/asia.pmml");
  const std::string asiaOk =
      ": 8 variables, 8 arcs, 18 parameters, 18 rows: ok\n";
  // A row can look for only one part of the output, so the same command appears twice where two
  // separate parts matter, as with "help" or with tub and asia.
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
      {{"inspect", "--", "--full"},
       2,
       "--full: cannot open: No such file or directory\n",
       ""},
      {{"inspect", "--variable", "tub", "--variable", "nope", asia},
       2,
       "bnpmml inspect: " + asia + " has no variable 'nope'\n",
       ""},
      {{"inspect", "--digits", "0", asia},
       2,
       "--digits: Value 0 not in range 1 to 17\nRun with --help for more "
       "information.\n",
       ""},
      // Only the variables asked for, in the order asked, without settings.
      {{"inspect", "--variable", "tub", "--variable", "asia", asia},
       0,
       "",
       asia + ": 8 variables, 8 arcs, 18 table rows\n\nVariable 1: tub\n"},
      {{"inspect", "--variable", "tub", "--variable", "asia", asia},
       0,
       "",
       "  table          1 row\n     yes   no totalN\n    0.01 0.99    100\n"},
      {{"inspect", "--graph", "--variable", "either", asia},
       0,
       "",
       asia + ": 8 variables, 8 arcs, 18 table rows\n\nVariable 5: either\n"
              "  categories     yes, no\n  parents        lung, tub\n",
       true},
      {{"inspect", "--digits", "1", "--variable", "xray", asia},
       0,
       "",
       "    either | yes  no totalN\n    yes    |   1   0    100\n"
       "    no     | 0.1 0.9    100\n"},
      {{"check", asia, "--", asia}, 0, "", asia + asiaOk + asia + asiaOk},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    // Names the arguments in any failure below, since all rows share the same expectations.
    SCOPED_TRACE(shown);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    // Empty needs its own branch: find("") succeeds at position 0 of any text, so a search would
    // accept unwanted output.
    if (c.out.empty())
      EXPECT_EQ(run.out, "");
    else if (c.whole)
      EXPECT_EQ(run.out, c.out);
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
    // The inner block closes the stream, so the copy is fully written before the tool opens it.
    // Binary mode keeps the bytes unchanged.
    std::ofstream copy(name, std::ios::binary);
    copy << bnpmml_test::ReadFile(DataPath("networks/asia.pmml"));
  }
  const ToolRun refused = RunTool({"check", name});
  const ToolRun given = RunTool({"check", "--", name});
  // Both runs are finished and their results held, so the file can go before the checks and a
  // failed check leaves nothing behind.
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

// The widest tables of the public networks fit a terminal of 80 columns.
TEST(CliUsage, InspectOfLargeNetworksFits80Columns) {
  if (!*kTool) GTEST_SKIP() << "the tool is not built";
  const char* folder = std::getenv("BNPMML_SHARED_NETWORKS");
  // An empty value counts as unset; it would also make the prefix test below match every line and
  // measure none.
  if (!folder || !*folder) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS is unset";
  for (const char* name :
       {"munin", "diabetes", "barley", "pathfinder", "mildew"}) {
    SCOPED_TRACE(name);
    const ToolRun run = RunTool(
        {"inspect", "--full", std::string(folder) + "/" + name + ".pmml"});
    // Fatal, so the first network that fails ends the test and the later ones are not tried.
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    size_t widest = 0, count = 0;
    // The count goes up for every line, including those left out of the width.
    for (std::string line; std::getline(lines, line); ++count)
      if (line.rfind(folder, 0) != 0) widest = std::max(widest, line.size());
    // size() counts bytes without the newline, which getline removes. Lines that begin with the
    // folder's path were passed over because their length depends on where the folder lies.
    EXPECT_LE(widest, 80u);
    // With no output widest would stay 0 and pass the limit, so this shows that large tables were
    // really printed.
    EXPECT_GT(count, 1000u);
  }
}

}  // namespace
