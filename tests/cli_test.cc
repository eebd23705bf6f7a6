// The bnpmml tool, run as a process: what reaches standard output and
// standard error, the exit status, and what dump and check say about real
// networks and small fixtures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "tool_run.h"

using bnpmml_test::DataPath;
using bnpmml_test::kTool;
using bnpmml_test::ReadFile;
using bnpmml_test::RunTool;
using bnpmml_test::TempFile;
using bnpmml_test::ToolRun;
using bnpmml_test::WriteTempFile;
using nlohmann::json;

namespace {

// Parses `text` as one JSON document; fails the test when it is not one.
json ParseJson(const std::string& text) {
  // The third argument turns exceptions off, so broken text yields a discarded value instead of a
  // throw. The expectation is not fatal: the caller still gets that value back, and its next
  // `at()` on it throws, which ends that test with a second failure.
  json j = json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "not one JSON document:\n" << text;
  return j;
}

// What the restore of cli/fields.pmml at `path` passes over, as the tool
// warns of it on standard error.
std::string FieldsWarnings(const std::string& path) {
  // Each warning starts with the path and its own line and column, so `path` goes in twice.
  // Callers compare the whole of standard error with this string, so the order, by place in the
  // document, and the final newlines count too.
  return path +
         ":46:11: warning: BayesNetField 'note' role 'other' is none of "
         "predictor, target, weight; read as no role\n" +
         path +
         ":50:9: warning: ParameterLearning method 'maxLikelihood' is not "
         "used: enableUpdating 'yes' learns by bayesMethod\n";
}

// Base of the fixtures here. A test written with plain `TEST` would not get the skip below and
// would fail on a machine where the tool was not built.
class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    // An empty `kTool` means there is no tool to run. Skipping from `SetUp` keeps the test body
    // from running at all, so the bodies can call `RunTool` without asking again.
    if (!*kTool) GTEST_SKIP() << "the tool is not built";
  }
};

// --- dump on real networks --------------------------------------------------

class DumpNetwork : public CliTest,
                    public testing::WithParamInterface<const char*> {};

// Compares a dump with the expected JSON beside the network. Variables are matched by name, so the
// two lists may differ in order. Parents, table rows and numbers must agree exactly, in order and
// without tolerance.
TEST_P(DumpNetwork, TablesEqualExpected) {
  const std::string base = DataPath(std::string("networks/") + GetParam());
  ToolRun run = RunTool({"dump", base + ".pmml"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const json dump = ParseJson(run.out);
  // Parsed with exceptions on, unlike the tool's output: a damaged expectation file throws and
  // fails the test at once.
  const json expected = json::parse(ReadFile(base + ".expected.json"));
  const json& want = expected.at("variables");
  const json& got = dump.at("variables");
  ASSERT_EQ(got.size(), want.size());

  // The dump gives parents as positions in its own variable list, while the expected file gives
  // names. `names` holds the dump's order, so `index` can turn an expected name into the position
  // the dump should show.
  std::vector<std::string> names;
  for (const json& v : got) names.push_back(v.at("name").get<std::string>());
  auto index = [&names](const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    // A parent name the dump lacks becomes -1, which matches no position and so shows up as a
    // failed comparison of the parents.
    return -1;
  };

  // Counts the parents over all variables. Each parent must stand for one arc, so the sum has to
  // equal the length of the `arcs` list at the end.
  size_t parentLinks = 0;
  for (const json& w : want) {
    const std::string name = w.at("name").get<std::string>();
    SCOPED_TRACE(name);
    const int i = index(name);
    // This must be fatal, because indexing `got` with -1 in the next step would be undefined. As
    // the sizes are equal and each expected name is found, no variable of the dump is left out as
    // long as the expected names are distinct.
    ASSERT_GE(i, 0);
    const json& v = got[i];
    EXPECT_EQ(v.at("categories"), w.at("states"));
    std::vector<int> parents;
    for (const json& p : w.at("parents"))
      parents.push_back(index(p.get<std::string>()));
    // The order of the parents matters, not just the set: position k of a row's key picks the
    // category of the k-th parent.
    EXPECT_EQ(v.at("parents").get<std::vector<int>>(), parents);
    parentLinks += parents.size();
    // Fatal, so that the loop over the expected rows cannot index past the end of the dumped
    // table.
    ASSERT_EQ(v.at("table").size(), w.at("table").size());
    for (size_t r = 0; r < w.at("table").size(); ++r) {
      EXPECT_EQ(v.at("table")[r].at("key"), w.at("table")[r].at("key"));
      // Both sides are read as doubles first, so a number written as 1 in one file and 1.0 in the
      // other is equal. After that the comparison is exact, and a dump that rounded its numbers
      // would fail.
      EXPECT_EQ(v.at("table")[r].at("values").get<std::vector<double>>(),
                w.at("table")[r].at("values").get<std::vector<double>>())
          << "row " << r;
    }
  }
  EXPECT_EQ(dump.at("arcs").size(), parentLinks);
}

// Each name stands for a pair of files, `<name>.pmml` and `<name>.expected.json`. A new network
// needs both files and its name here.
INSTANTIATE_TEST_SUITE_P(Networks, DumpNetwork,
                         testing::Values("asia", "alarm"));

// --- other formats and standard input ---------------------------------------

// The same network as XMLBIF reads as the PMML document does, from a file
// or from standard input ("-"), for every command.
TEST_F(CliTest, XmlBifAndStandardInputReadAsPmml) {
  const std::string pmml = DataPath("networks/asia.pmml");
  const std::string xml = DataPath("network/asia.xml");
  const json want = ParseJson(RunTool({"dump", pmml}).out);
  // Each pair is the tool's arguments and the file put on its standard input. The first run reads
  // the file by name and finds its standard input empty; the second gets the same file only
  // through "-".
  for (const auto& [args, input] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"dump", xml}, "/dev/null"}, {{"dump", "-"}, xml}}) {
    SCOPED_TRACE(args.back());
    ToolRun run = RunTool(args, input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const json got = ParseJson(run.out);
    // Here the variables are compared position by position, so both formats must list them in the
    // same order. Parents are positions too, and would not be comparable otherwise.
    ASSERT_EQ(got.at("variables").size(), want.at("variables").size());
    for (size_t i = 0; i < got.at("variables").size(); ++i) {
      const json& g = got.at("variables")[i];
      const json& w = want.at("variables")[i];
      EXPECT_EQ(g.at("categories"), w.at("categories"));
      EXPECT_EQ(g.at("parents"), w.at("parents"));
      ASSERT_EQ(g.at("table").size(), w.at("table").size());
      for (size_t r = 0; r < g.at("table").size(); ++r) {
        EXPECT_EQ(g.at("table")[r].at("key"), w.at("table")[r].at("key"));
        // XMLBIF carries no totalN: it reads as 0.
        auto values = w.at("table")[r].at("values").get<std::vector<double>>();
        // The last number of a row is totalN, after one probability per category. A PMML row of
        // [0.25, 0.75, 10] is therefore expected as [0.25, 0.75, 0] from XMLBIF.
        values.back() = 0;
        EXPECT_EQ(g.at("table")[r].at("values").get<std::vector<double>>(),
                  values);
      }
    }
  }
  // "-" may stand among ordinary files. Each report line begins with the argument as it was given,
  // so standard input is reported as "-", and the counts must be the same for both formats.
  ToolRun check = RunTool({"check", "-", pmml}, xml);
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out,
            "-: 8 variables, 8 arcs, 18 parameters, 18 rows: ok\n" + pmml +
                ": 8 variables, 8 arcs, 18 parameters, 18 rows: ok\n");
  ToolRun inspect = RunTool({"inspect", "-"}, xml);
  EXPECT_EQ(inspect.status, 0);
  // `rfind(text, 0)` can match only at position 0, so a result of 0 means "starts with". This form
  // is used for prefixes throughout the tests below.
  EXPECT_EQ(inspect.out.rfind("-: 8 variables, 8 arcs, 18 table rows\n", 0), 0u)
      << inspect.out;
}

// --- dump: every member of the form -----------------------------------------

TEST_F(CliTest, DumpShowsEveryMemberOfTheForm) {
  const std::string fields = DataPath("cli/fields.pmml");
  ToolRun run = RunTool({"dump", fields});
  ASSERT_EQ(run.status, 0) << run.err;
  // The two warnings do not change the status and stay out of standard output, where the JSON must
  // stand alone.
  EXPECT_EQ(run.err, FieldsWarnings(fields));
  const json got = ParseJson(run.out);
  // The whole form, spelled out. The key [1, 2] of `count` reads through its parents [0, 2]:
  // colour is "green" and temp is "hot". The arc from 0 to 1 is listed twice in `arcs` but gives
  // one parent only. The role 'other' of `note` becomes 0, a number that is not finite is the
  // string "NaN", and the open lower end of temp's invalid range is the lowest double.
  const json want = json::parse(R"({
    "settings": {"continueTraining": true, "paramLearnMethod": 2,
                 "indTestMethod": 1, "sigLevel": 0.25, "maxNumFields": 7,
                 "maxCondSetSize": 3, "structType": 1, "buildMode": 1},
    "listwiseDeletion": true,
    "weight": {"name": "w", "label": "Weight", "rounding": 2},
    "variables": [
      {"name": "colour", "label": "Colour", "role": 2, "type": 2,
       "encoderType": 0, "categories": ["red", "green"], "values": null,
       "labels": ["Red", "Green"], "continuous": null, "binValues": null,
       "invalidValues": [{"value": "?", "label": "unknown"}],
       "invalidRange": null, "parents": [],
       "table": [{"key": [], "values": [0.25, 0.75, 10]}]},
      {"name": "count", "label": "Count", "role": 4, "type": 3,
       "encoderType": 2, "categories": ["1", "2", "5.5"],
       "values": [1, 2, 5.5], "labels": null, "continuous": null,
       "binValues": null,
       "invalidValues": [{"value": -1, "label": "not counted"}],
       "invalidRange": [100, "NaN"], "parents": [0, 2],
       "table": [{"key": [0, 0], "values": [0.5, 0.25, 0.25, 4]},
                 {"key": [1, 2], "values": [0.1, 0.2, 0.7, 6]}]},
      {"name": "temp", "label": "Temperature", "role": 4, "type": 1,
       "encoderType": 1, "categories": ["cold", "mild", "hot"],
       "values": null, "labels": null,
       "continuous": {"low": -10, "high": 40, "cutPoints": [5, 20]},
       "binValues": ["cold", "mild", "hot"],
       "invalidValues": [{"value": 999, "label": "sensor fault"}],
       "invalidRange": [-1.7976931348623157e308, 60], "parents": [],
       "table": [{"key": [], "values": [0.2, 0.5, 0.3, "NaN"]}]},
      {"name": "note", "label": "", "role": 0, "type": 2, "encoderType": 0,
       "categories": ["a", "b"], "values": null, "labels": null,
       "continuous": null, "binValues": null, "invalidValues": [],
       "invalidRange": null, "parents": [], "table": []}
    ],
    "arcs": [[0, 1, 0], [2, 1, 0], [0, 1, 0]]
  })");
  // `json` keeps its keys sorted, so this comparison cannot see the order of members. On failure
  // the message is a JSON patch that turns `want` into `got`, which is shorter to read than two
  // whole documents.
  EXPECT_EQ(got, want) << json::diff(want, got).dump(1);

  // Members come in the documented order.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(run.out);
  // `ordered_json` keeps the keys as they stand in the text, which is why the output is parsed a
  // second time. Member order is checked at the top level and in the first variable.
  std::vector<std::string> top, member;
  for (const auto& item : ordered.items()) top.push_back(item.key());
  for (const auto& item : ordered.at("variables")[0].items())
    member.push_back(item.key());
  EXPECT_EQ(top, (std::vector<std::string>{"settings", "listwiseDeletion",
                                           "weight", "variables", "arcs"}));
  EXPECT_EQ(member,
            (std::vector<std::string>{
                "name", "label", "role", "type", "encoderType", "categories",
                "values", "labels", "continuous", "binValues", "invalidValues",
                "invalidRange", "parents", "table"}));
}

// --- streams
// ------------------------------------------------------------------

TEST_F(CliTest, LibraryMessagesAreWarningsOnStandardError) {
  // A field without categories makes the list invalid, a message the
  // library writes to standard output; the missing sections each get one
  // on standard error. The tool shows them all as warnings there.
  TempFile doc(
      "<PMML><DataDictionary><DataField name=\"x\" optype=\"categorical\" "
      "dataType=\"string\"/></DataDictionary></PMML>");
  // The two commands share these expectations about warnings and differ in what they put on
  // standard output, which is checked at the end of the loop.
  for (const char* command : {"dump", "inspect"}) {
    SCOPED_TRACE(command);
    ToolRun run = RunTool({command, doc.path});
    // The messages are searched for as parts of standard error, so their order and anything else
    // printed there stay open. Only the first one carries a line and column.
    for (const std::string line :
         {":1:7: warning: The variable list is invalid\n",
          ": warning: MiningBuildTask / Extension specified without required "
          "child element 'BayesNetSettings'\n",
          ": warning: ParameterLearning specified without required child "
          "element 'ConditionalTables'\n"})
      EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
    // The library's own output must not leak through: one such line ahead of the dump would leave
    // text that is no longer a JSON document.
    EXPECT_EQ(run.out.find("The variable list is invalid"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("'BayesNetSettings'"), std::string::npos);
    if (std::string(command) == "dump") {
      EXPECT_EQ(run.status, 0);
      const json j = ParseJson(run.out);
      // The labelled form without labels: an empty list, not null.
      EXPECT_EQ(j.at("variables")[0].at("labels"), json::array());
    } else {
      EXPECT_EQ(run.status, 0);
      // The invalid list is a warning, not a failure: the network is still shown, with its one
      // variable, and the status is 0.
      EXPECT_EQ(run.out.rfind(doc.path + ": 1 variables, 0 arcs", 0), 0u)
          << run.out;
    }
  }
  // check reports them as warnings, with everything else, on standard
  // output.
  ToolRun check = RunTool({"check", doc.path});
  // `check` puts its warnings into the report itself, so the same messages move to standard output
  // and standard error must stay empty.
  EXPECT_EQ(check.err, "");
  EXPECT_NE(check.out.find(": warning: The variable list is invalid"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("'BayesNetSettings'"), std::string::npos);
  EXPECT_NE(check.out.find("'ConditionalTables'"), std::string::npos);
  // A variable without categories is no sound network.
  EXPECT_EQ(check.status, 1);
  // The status of 1 comes with a named problem on the report, not just from the warnings above it:
  // the fields document in other tests gives warnings and still exits with 0 from dump.
  EXPECT_NE(check.out.find(doc.path + ": x: has no categories\n"),
            std::string::npos)
      << check.out;
}

TEST_F(CliTest, InspectReportsTheNetwork) {
  const std::string fields = DataPath("cli/fields.pmml");
  ToolRun run = RunTool({"inspect", fields});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, FieldsWarnings(fields));
  // Samples of the text form of the document that the dump test spells out as numbers:
  // paramLearnMethod 2 reads as "Bayes", rounding 2 as "round" and the row key [0, 0] as "red
  // cold". The spacing is part of the check. Each number column is as wide as its widest cell, so
  // 1 gets three places for 0.5 and 2 gets four for 0.25.
  for (const char* line : {
           "  listwise deletion     yes\n",
           "  weight field          w \"Weight\", rounding round\n",
           "  parameter learning    Bayes\n",
           "  role           target\n",
           "Variable 1: count\n",
           "  categories     red \"Red\", green \"Green\"\n",
           "  invalid        \"?\" (unknown)\n",
           "  invalid range  100 .. NaN\n",
           "  bounds         -10 .. 40\n",
           "  cut points     5, 20\n",
           "  bin values     cold, mild, hot\n",
           "  parents        colour, temp\n",
           "    colour temp |   1    2  5.5 totalN\n",
           "    red    cold | 0.5 0.25 0.25      4\n",
           "    green  hot  | 0.1  0.2  0.7      6\n",
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
}

TEST_F(CliTest, InspectCutsLongTablesUnlessFull) {
  const std::string alarm = DataPath("networks/alarm.pmml");
  // The same network is read twice, so the option is the only difference between the two outputs.
  ToolRun cut = RunTool({"inspect", alarm});
  ToolRun full = RunTool({"inspect", "--full", alarm});
  ASSERT_EQ(cut.status, 0);
  ASSERT_EQ(full.status, 0);
  // PRESS and VENTLUNG have 24 rows each, of which 8 are shown.
  EXPECT_NE(cut.out.find("    ... 16 more rows (--full shows them)\n"),
            std::string::npos);
  // No table may be cut with --full, so the phrase must not occur for any variable, not only for
  // the two long ones.
  EXPECT_EQ(full.out.find("more rows"), std::string::npos);
  // The last row of both tables.
  const std::string lastRow =
      "    ONESIDED   FALSE      HIGH     | 0.01 0.01   0.01 0.97    100\n";
  EXPECT_NE(full.out.find(lastRow), std::string::npos);
  // Without this, the previous expectation would prove little: the row has to be missing from the
  // cut output for its presence in the full one to be the work of --full.
  EXPECT_EQ(cut.out.find(lastRow), std::string::npos);
  // Readable in an 80-column terminal. The first line names the file as it
  // was given, so its width depends on where the tree is checked out.
  size_t start = full.out.find('\n') + 1;
  // Walks the text line by line and measures each without its newline, in bytes. When the last
  // line has no newline, `end` falls back to the end of the text, so that line is measured too and
  // the loop still ends.
  while (start < full.out.size()) {
    size_t end = full.out.find('\n', start);
    if (end == std::string::npos) end = full.out.size();
    EXPECT_LE(end - start, 80u) << full.out.substr(start, end - start);
    start = end + 1;
  }
}

// --- exit statuses
// ------------------------------------------------------------

// check says it on standard output instead, with everything else.
TEST_F(CliTest, EveryFailureHasItsStatusAndNothingOnStandardOutput) {
  // Well-formed XML of the wrong kind. It is read without trouble and then refused, which gives
  // status 1, where the files that cannot be read or parsed give 2.
  TempFile notPmml("<?xml version=\"1.0\"?>\n<model/>\n");
  TempFile malformed(
      "<?xml version=\"1.0\"?>\n<PMML>\n  <DataDictionary>\n</PMML>\n");
  TempFile empty("");
  const std::string missing = "/nonexistent/bnpmml/model.pmml";
  // One bad file with the status and message expected from each of the commands below.
  struct Case {
    std::string file;
    int status;
    std::string err;  // the whole of standard error
  };
  const std::vector<Case> cases = {
      {notPmml.path, 1,
       notPmml.path + ": XML whose root is 'model', neither PMML nor BIF\n"},
      {missing, 2, missing + ": cannot open: " + std::strerror(ENOENT) + "\n"},
      {"/", 2, "/: cannot open: " + std::string(std::strerror(EISDIR)) + "\n"},
      {malformed.path, 2,
       malformed.path + ":4:3: expected end of tag 'DataDictionary'\n"},
      {empty.path, 2, empty.path + ": empty file\n"},
  };
  // Three commands over five files. All of them must agree on the status and on the exact message,
  // so that a script can treat them alike.
  for (const char* command : {"inspect", "dump", "check"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.file);
      ToolRun run = RunTool({command, c.file});
      EXPECT_EQ(run.status, c.status);
      // The same text is expected in either case and only the stream changes. The other stream
      // must be empty, so a message printed to both would fail.
      const bool check = std::string(command) == "check";
      EXPECT_EQ(run.out, check ? c.err : "");
      EXPECT_EQ(run.err, check ? "" : c.err);
    }
  }
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  // No command at all, each command without a file, an unknown command, two files for `dump`,
  // which takes one, and an unknown option. Unlike `dump`, `check` takes several files, so it has
  // no such case here.
  const std::vector<std::vector<std::string>> usages = {
      {},
      {"inspect"},
      {"dump"},
      {"check"},
      {"frob", "x.pmml"},
      {"dump", "a.pmml", "b.pmml"},
      {"inspect", "--frob", "x.pmml"},
  };
  for (const auto& args : usages) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Only that something is said, not what: the wording of usage errors can change without
    // touching this test.
    EXPECT_NE(run.err, "");
  }
}

// BIF carries no build settings and no counts: inspect says so instead of
// showing defaults as facts, and a PMML written from it states none.
TEST_F(CliTest, SettingsAndCountsTheSourceNeverGave) {
  const std::string bif = DataPath("networks/asia.bif");
  const ToolRun shown = RunTool({"inspect", bif});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The newline at the front ties each text to the start of a line. The third text runs on into
  // the next line to show that the header names the states "yes" and "no" and ends there, with no
  // totalN column.
  for (const char* line :
       {"\n  significance level    not given\n",
        "\n  structure type        not given\n",
        "\n  table          1 row, counts not given\n     yes   no\n"})
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << shown.out;
  EXPECT_EQ(shown.out.find("totalN"), std::string::npos);

  const ToolRun pmml = RunTool({"convert", bif, "--to", "pmml"});
  ASSERT_EQ(pmml.status, 0) << pmml.err;
  // Parts of a PMML document that would state a setting or a count. Finding one would mean that a
  // default had been written as if the BIF source had given it.
  for (const char* invented :
       {"<FeatureSelection", "<StructureLearning", "method=", "totalN"})
    EXPECT_EQ(pmml.out.find(invented), std::string::npos) << invented;
  // A PMML document's own settings still show.
  const ToolRun own = RunTool({"inspect", DataPath("networks/asia.pmml")});
  // The counterpart to the BIF case: "not given" must depend on the source and not be printed for
  // every network.
  EXPECT_EQ(own.out.find("not given"), std::string::npos) << own.out;
}

TEST_F(CliTest, HelpAndVersion) {
  ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"inspect", "dump", "check", "Exit status"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  ToolRun dumpHelp = RunTool({"dump", "--help"});
  EXPECT_EQ(dumpHelp.status, 0);
  EXPECT_NE(dumpHelp.out.find("FILE"), std::string::npos);
  ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
#ifdef BNPMML_EXPECTED_VERSION
  // Compared only when the build defines the version. The macro must expand to a string literal,
  // because it is joined to the newline at compile time.
  EXPECT_EQ(version.out, BNPMML_EXPECTED_VERSION "\n");
#endif
}

// --- check
// --------------------------------------------------------------------

TEST_F(CliTest, CheckSaysOkForSoundNetworks) {
  const std::string asia = DataPath("networks/asia.pmml");
  const std::string alarm = DataPath("networks/alarm.pmml");
  ToolRun run = RunTool({"check", asia, alarm});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The reports come in the order of the arguments, one line for each sound network, and the
  // status is 0 only because both are sound.
  EXPECT_EQ(run.out,
            asia + ": 8 variables, 8 arcs, 18 parameters, 18 rows: ok\n" +
                alarm +
                ": 37 variables, 46 arcs, 509 parameters, 243 rows: ok\n");
}

TEST_F(CliTest, CheckNamesEachProblem) {
  const std::string broken = DataPath("cli/broken.pmml");
  ToolRun run = RunTool({"check", broken});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  const std::string p = broken + ": ";
  // The whole report, in order: the summary, the problems of each variable in turn, then the arcs
  // and last the cycle. The summary's 11 is the number of lines after it. In row (a=yes, c=no) of
  // b, 1.5 and -0.5 add up to 1, so only the range check can catch it. The row of e has a key that
  // fits no category of a, so both of a's categories are also reported as having no row.
  EXPECT_EQ(run.out,
            p + "6 variables, 6 arcs, 13 parameters, 8 rows: 11 problems\n" +
                p + "a: probabilities sum to 0.75\n" + p +
                "b (a=yes, c=no): probabilities outside [0, 1]: yes=1.5, "
                "no=-0.5\n" +
                p + "b (a=no, c=no): no row\n" + p + "d: has no table\n" + p +
                "e: key has 0 positions for 1 parent\n" + p +
                "e (a=yes): no row\n" + p + "e (a=no): no row\n" + p +
                "f: row holds 3 numbers, not 4 (one per category and "
                "totalN)\n" +
                p + "d: arc to itself\n" + p + "b: duplicate arc from a\n" + p +
                "b: cycle b -> c -> b\n");
}

// Missing rows are named one by one for the first five, then counted.
TEST_F(CliTest, CheckCountsMissingRowsPastTheFirstFive) {
  // x has three parents of two categories each, so 2 * 2 * 2 = 8 combinations, and a single row
  // for (n, n, n). Seven are missing: five get a line of their own and the other two share one.
  TempFile doc(R"(<PMML version="4.0">
  <DataDictionary>
    <DataField name="a" optype="categorical" dataType="string"><Value value="y" property="valid"/><Value value="n" property="valid"/></DataField>
    <DataField name="b" optype="categorical" dataType="string"><Value value="y" property="valid"/><Value value="n" property="valid"/></DataField>
    <DataField name="c" optype="categorical" dataType="string"><Value value="y" property="valid"/><Value value="n" property="valid"/></DataField>
    <DataField name="x" optype="categorical" dataType="string"><Value value="y" property="valid"/><Value value="n" property="valid"/></DataField>
  </DataDictionary>
  <MiningBuildTask><Extension><BayesNetSettings><ParameterLearning method="maxLikelihood">
    <LinkSource><Link>a; x; yes</Link><Link>b; x; yes</Link><Link>c; x; yes</Link></LinkSource>
    <ConditionalTables>
      <ConditionalTable fieldName="a" parentsNumber="0"><names>y; n</names><row totalN="1">0.5; 0.5</row></ConditionalTable>
      <ConditionalTable fieldName="b" parentsNumber="0"><names>y; n</names><row totalN="1">0.5; 0.5</row></ConditionalTable>
      <ConditionalTable fieldName="c" parentsNumber="0"><names>y; n</names><row totalN="1">0.5; 0.5</row></ConditionalTable>
      <ConditionalTable fieldName="x" parentsNumber="3"><names>a; b; c; y; n</names><row totalN="1">n; n; n; 0.5; 0.5</row></ConditionalTable>
    </ConditionalTables>
  </ParameterLearning></BayesNetSettings></Extension></MiningBuildTask>
</PMML>)");
  ToolRun run = RunTool({"check", doc.path});
  EXPECT_EQ(run.status, 1);
  const std::string p = doc.path + ": ";
  // Six problems means six lines, not seven missing rows: the closing count is one problem. The
  // last parent changes fastest in the listing, so (n, n, n), which has its row, would come last.
  // The 11 parameters are what full tables would need, one free number per combination: 1 each for
  // a, b and c and 8 for x. The 4 rows are those actually present.
  EXPECT_EQ(
      run.out,
      p + "4 variables, 3 arcs, 11 parameters, 4 rows: 6 problems\n" + p +
          "x (a=y, b=y, c=y): no row\n" + p + "x (a=y, b=y, c=n): no row\n" +
          p + "x (a=y, b=n, c=y): no row\n" + p +
          "x (a=y, b=n, c=n): no row\n" + p + "x (a=n, b=y, c=y): no row\n" +
          p + "x: 2 more parent-category combinations have no row\n");
}

TEST_F(CliTest, CheckGoesOnPastABadFileAndExitsWithTheWorst) {
  const std::string asia = DataPath("networks/asia.pmml");
  const std::string broken = DataPath("cli/broken.pmml");
  const std::string missing = "/nonexistent/model.pmml";
  // The file that cannot be opened stands first, so any later report proves that `check` went on.
  // The three files alone would give 2, 1 and 0.
  ToolRun run = RunTool({"check", missing, broken, asia});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "");
  // The expected text runs across two files, which shows that the report on `broken` follows
  // straight after the error, with nothing between them.
  EXPECT_EQ(run.out.rfind(missing + ": cannot open: " + std::strerror(ENOENT) +
                              "\n" + broken + ": 6 variables",
                          0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find(asia + ": 8 variables, 8 arcs, 18 parameters, "
                                "18 rows: ok\n"),
            std::string::npos);

  // The sound file comes first and the unsound one second, so the status cannot simply be that of
  // the first file.
  ToolRun unsound = RunTool({"check", asia, broken});
  EXPECT_EQ(unsound.status, 1);
}

// --- convert ----------------------------------------------------------------

// A fresh directory for one test's outputs, removed with what it holds.
struct TempDir {
  // `mkdtemp` replaces the six X characters in place, so it needs a writable buffer, which
  // `name.data()` gives. `path` is set only on success, and stays empty otherwise.
  TempDir() {
    std::string name =
        (std::filesystem::temp_directory_path() / "bnpmml-convert-XXXXXX")
            .string();
    if (mkdtemp(name.data())) path = name;
    EXPECT_FALSE(path.empty()) << std::strerror(errno);
  }
  ~TempDir() {
    // The overload with an error code reports failure instead of throwing, because an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  // The destructor removes the directory, so a copy would delete it while the original was still
  // in use.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The names of what the directory holds, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // The iterator gives entries in no fixed order, hence the sort. It skips "." and ".." but not
    // other names with a leading dot, so a hidden leftover file is listed too. Folders are named
    // but not entered.
    for (const auto& entry : std::filesystem::directory_iterator(path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The directory's full path without a slash at the end; empty when it could not be made.
  std::string path;
};

TEST_F(CliTest, ConvertWritesEachFormatToAFileOrStandardOutput) {
  TempDir dir;
  const std::string asia = DataPath("networks/asia.bif");
  const std::string alarm = DataPath("networks/alarm.pmml");
  struct Case {
    std::vector<std::string> args;
    std::string file;   // in dir; empty: standard output
    std::string start;  // what the output starts with
    std::string holds;  // and holds
  };
  // The order matters: the last case reads the asia.xml that the first one wrote, so it also shows
  // that the tool can read its own XMLBIF. In the SVG title, "&#45;&gt;" is the escaped "->"
  // between two names. Where there is nothing more to look for, `holds` is empty.
  const std::vector<Case> cases = {
      {{"convert", asia, "-o", dir.path + "/asia.xml"},
       "asia.xml",
       "<?xml",
       "<FOR>dysp</FOR>\n  <GIVEN>bronc</GIVEN>\n  <GIVEN>either</GIVEN>"},
      {{"convert", asia, "-o", dir.path + "/asia.xmlbif"},
       "asia.xmlbif",
       "<?xml",
       "<VARIABLE TYPE=\"nature\">"},
      {{"convert", alarm, "-o", dir.path + "/alarm.svg"},
       "alarm.svg",
       "<?xml",
       "<title>VENTLUNG&#45;&gt;MINVOL</title>"},
      {{"convert", alarm, "-o", dir.path + "/alarm.png"},
       "alarm.png",
       "\x89PNG",
       ""},
      {{"convert", asia, "-o", dir.path + "/asia.dot"},
       "asia.dot",
       "digraph {",
       "\"either\" -> \"xray\";"},
      // --to wins over the extension; the input's format over its name.
      {{"convert", asia, "--to", "dot", "-o", dir.path + "/asia.txt"},
       "asia.txt",
       "digraph {",
       ""},
      {{"convert", asia, "--to", "xmlbif"}, "", "<?xml", "<NAME>asia</NAME>"},
      {{"convert", asia, "-o", "-", "--to", "dot"}, "", "digraph {", ""},
      {{"convert", dir.path + "/asia.xml", "--to", "dot"},
       "",
       "digraph {",
       "\"smoke\" -> \"lung\";"},
  };
  for (const Case& c : cases) {
    // Reads up to `args[3]`, so each case needs at least four arguments.
    SCOPED_TRACE(c.args[1] + " " + c.args[2] + " " + c.args[3]);
    ToolRun run = RunTool(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The output is taken from where the case expects it. With a file named, standard output must
    // also be empty, so the result is not written twice.
    const std::string got =
        c.file.empty() ? run.out : ReadFile(dir.path + "/" + c.file);
    if (!c.file.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(got.rfind(c.start, 0), 0u) << got.substr(0, 200);
    // An empty `holds` is found at position 0, so such cases pass on the start of the output
    // alone. The message is cut to keep a failing picture from flooding the log.
    EXPECT_NE(got.find(c.holds), std::string::npos) << got.substr(0, 2000);
  }
  // Only the outputs: no temporary file stays behind.
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"alarm.png", "alarm.svg", "asia.dot",
                                      "asia.txt", "asia.xml", "asia.xmlbif"}));
}

TEST_F(CliTest, ConvertReadsStandardInput) {
  // There is no --from and "-" has no extension, so the tool has to recognise BIF by its content.
  ToolRun run =
      RunTool({"convert", "-", "--to", "dot"}, DataPath("networks/asia.bif"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("digraph {", 0), 0u) << run.out;
}

// The boxes and arcs of a DOT text as the DOT writer puts them, one a line.
struct DotGraph {
  // A set, as a box counts once however often it is written. The arcs are a list, so a doubled arc
  // raises the count and is noticed.
  std::set<std::string> boxes;
  std::vector<std::pair<std::string, std::string>> arcs;
};
DotGraph ReadDotGraph(const std::string& dot) {
  DotGraph g;
  std::istringstream lines(dot);
  for (std::string line; std::getline(lines, line);) {
    // Boxes and arcs both start with two spaces and a quoted name. Other lines, such as the braces
    // and the settings of the graph, are passed over.
    if (line.rfind("  \"", 0) != 0) continue;
    // The name begins at 3, after two spaces and a quote. For `  "either" -> "xray";` the closing
    // quote is at 9, so `first` is the six characters from 3. The reader relies on names that hold
    // no quote themselves.
    const std::size_t end = line.find('"', 3);
    const std::string first = line.substr(3, end - 3);
    const std::size_t arrow = line.find(" -> \"", end);
    // The arrow must come right after the closing quote; an arrow later in the line belongs to a
    // box's text. In the example it is at 10, and the second name starts five characters on, at
    // 15. With no arrow, `find` gives npos, which also differs from `end + 1`, and the line is a
    // box.
    if (arrow == end + 1)
      g.arcs.emplace_back(
          first,
          line.substr(arrow + 5, line.find('"', arrow + 5) - (arrow + 5)));
    else
      g.boxes.insert(first);
  }
  return g;
}

TEST_F(CliTest, ConvertDrawsANeighbourhood) {
  const std::string alarm = DataPath("networks/alarm.pmml");
  struct Case {
    std::string radius;
    std::set<std::string> boxes;
  };
  // At radius 0 there is only the focus. At radius 1, its direct neighbours join it, whichever way
  // the arc between them points.
  const std::vector<Case> cases = {
      {"0", {"HR"}},
      {"1", {"HR", "CATECHOL", "HRBP", "HREKG", "HRSAT", "CO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    ToolRun run = RunTool({"convert", alarm, "--to", "dot", "--focus", "HR",
                           "--radius", c.radius});
    ASSERT_EQ(run.status, 0) << run.err;
    const DotGraph g = ReadDotGraph(run.out);
    EXPECT_EQ(g.boxes, c.boxes) << run.out;
    // Both ends must be among the boxes. Graphviz would draw an unknown end as a new box of its
    // own, which would put a variable outside the radius into the picture.
    for (const auto& [from, to] : g.arcs)
      EXPECT_TRUE(c.boxes.count(from) && c.boxes.count(to)) << from << to;
    EXPECT_EQ(g.arcs.size(), c.boxes.size() - 1);  // HR's arcs, no others
  }
  // The whole network without --focus, ranked sideways on request.
  ToolRun all = RunTool({"convert", alarm, "--to", "dot", "--rankdir", "LR"});
  ASSERT_EQ(all.status, 0) << all.err;
  // 37 is the number of variables `check` reports for the same network.
  EXPECT_EQ(ReadDotGraph(all.out).boxes.size(), 37u);
  EXPECT_NE(all.out.find("rankdir=LR;"), std::string::npos);
}

TEST_F(CliTest, ConvertDrawsTheBeliefsTheQueryGives) {
  const std::string alarm = DataPath("networks/alarm.pmml");
  ToolRun query =
      RunTool({"query", alarm, "--json", "-e", "HR=HIGH", "-e", "BP=LOW"});
  ASSERT_EQ(query.status, 0) << query.err;
  // Taken as a value of its own, because the parsed document it comes from is gone at the end of
  // this statement.
  const json want = ParseJson(query.out)["posteriors"];
  // The same evidence as in the query above, so each percentage drawn can be compared with a
  // probability from the JSON.
  ToolRun run = RunTool({"convert", alarm, "--to", "dot", "-e", "HR=HIGH", "-e",
                         "BP=LOW", "--posteriors"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each state's row: its text, its bar, its percentage to one decimal.
  for (const auto& [variable, states] : want.items())
    for (const auto& [state, p] : states.items()) {
      char percent[32];
      // Rounded here the way the picture should show it: 0.25 becomes "25.0%". The percent sign
      // has to be doubled in the format.
      std::snprintf(percent, sizeof percent, "%.1f%%", 100 * p.get<double>());
      const std::string row = "<TR><TD ALIGN=\"LEFT\">" + state + "</TD>";
      // The search goes in steps, first the variable's heading, then the state's row after it,
      // then the right-aligned cell after that. Names such as LOW belong to several variables, so
      // a search for the state from the start of the text could land in another box.
      const std::size_t box = run.out.find("<B>" + variable + "</B>");
      ASSERT_NE(box, std::string::npos) << variable;
      const std::size_t at = run.out.find(row, box);
      ASSERT_NE(at, std::string::npos) << variable << " " << state;
      const std::size_t shown = run.out.find("<TD ALIGN=\"RIGHT\">", at);
      // The opening tag of the cell is 18 characters long, so the percentage starts 18 after
      // `shown`. Just its own length is compared.
      EXPECT_EQ(run.out.substr(shown + 18, std::strlen(percent)), percent)
          << variable << " " << state;
    }
  // The observed boxes are marked; the unnamed network's title is the file's.
  ToolRun svg = RunTool({"convert", alarm, "--to", "svg", "-e", "HR=HIGH"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find("<title>alarm</title>"), std::string::npos);
  EXPECT_NE(svg.out.find("stroke=\"#c0392b\""), std::string::npos);
  ToolRun states = RunTool({"convert", alarm, "--to", "dot", "--states"});
  // With --states and no beliefs, the row closes right after the state's name: no bar and no
  // percentage.
  EXPECT_NE(states.out.find("<B>HR</B></TD></TR><TR><TD ALIGN=\"LEFT\">LOW</TD>"
                            "</TR>"),
            std::string::npos);
}

TEST_F(CliTest, ConvertRefusesPictureOptionsItCannotUse) {
  const std::string alarm = DataPath("networks/alarm.pmml");
  const std::string asia = DataPath("networks/asia.pmml");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Options that do not fit the network or the format are usage errors with status 2. The last
  // case is well formed but contradicts the network, which gives 1. The message for json lists all
  // the picture options, whichever was given.
  const std::vector<Case> cases = {
      {{"convert", alarm, "--to", "svg", "--focus", "NOPE"},
       2,
       "convert: --focus: no variable 'NOPE'\n"},
      {{"convert", alarm, "--to", "json", "--states"},
       2,
       "convert: --focus, --radius, --rankdir, --states, -e and --posteriors "
       "are for pictures (dot, svg, png), not json\n"},
      {{"convert", alarm, "--to", "svg", "-e", "HR=ODD"},
       2,
       "convert: -e HR=ODD: 'ODD' is not a value of HR: "},
      {{"convert", asia, "--to", "svg", "-e", "lung=yes", "-e", "either=no",
        "--posteriors"},
       1,
       "convert: the evidence is impossible: its probability is 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    // Only the start is compared, as the text for HR=ODD goes on after the colon.
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
  }
}

TEST_F(CliTest, ConvertNamesWhatTheTargetCannotCarry) {
  TempDir dir;
  // The fixture has a variable without a table and an arc given twice, which `check` counts as
  // problems, so --no-check is needed to get as far as writing.
  ToolRun run = RunTool({"convert", DataPath("cli/fields.pmml"), "--no-check",
                         "-o", dir.path + "/f.xml"});
  ASSERT_EQ(run.status, 0) << run.err;
  // What the restore passed over comes first, with its place.
  EXPECT_EQ(run.err.rfind(DataPath("cli/fields.pmml") +
                              ":46:11: warning: BayesNetField 'note' role",
                          0),
            0u)
      << run.err;
  const std::string out = dir.path + "/f.xml";
  // These warnings begin with the output's path, while those from reading begin with the input's.
  // The counts follow from the document: colour, count and temp have labels while note has none,
  // and temp is the only one with cut points.
  for (const char* item : {"the build settings", "the listwise deletion flag",
                           "the weight field 'w'", "labels of 3 variables",
                           "bounds and cut points of 1 discretised variable"})
    EXPECT_NE(
        run.err.find(out + ": xmlbif cannot carry " + std::string(item) + "\n"),
        std::string::npos)
        << item << "\n"
        << run.err;
}

TEST_F(CliTest, ConvertFailsWithoutTouchingTheOutput) {
  TempDir dir;
  const std::string asia = DataPath("networks/asia.bif");
  const std::string out = dir.path + "/out.xml";
  // Readable BIF with an unsound table: 0.25 + 0.25 is 0.5, not 1.
  TempFile unsound(
      "network n {\n}\nvariable a {\n  type discrete [ 2 ] { x, y };\n}\n"
      "probability ( a ) {\n  table 0.25, 0.25;\n}\n");
  TempFile unknown(
      "<BIF VERSION=\"0.3\"><NETWORK><NAME>n</NAME>\n"
      "<VARIABLE><NAME>a</NAME><OUTCOME>x</OUTCOME></VARIABLE>\n"
      "<DEFINITION><FOR>b</FOR><TABLE>1</TABLE></DEFINITION>\n"
      "</NETWORK></BIF>\n");
  TempFile malformed("<BIF><NETWORK>\n</BIF>\n");
  // XML 1.1 carries a control character that an XML 1.0 output cannot.
  TempFile control(
      "<?xml version=\"1.1\"?><BIF><NETWORK><VARIABLE><NAME>a&#1;</NAME>"
      "<OUTCOME>x</OUTCOME></VARIABLE><DEFINITION><FOR>a&#1;</FOR>"
      "<TABLE>1</TABLE></DEFINITION></NETWORK></BIF>");
  const std::string missing = "/nonexistent/bnpmml/asia.bif";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
  };
  // Status 1 is for a network that was read but cannot be converted as it stands; 2 is for input
  // that cannot be read or parsed, an output that cannot be written, and wrong arguments. Most
  // cases name `out` as their target, and the others must leave it alone as well.
  const std::vector<Case> cases = {
      {{"convert", unsound.path, "-o", out},
       1,
       unsound.path +
           ": not converted: the network is not sound (1 problem; --no-check "
           "converts it as it is)\n" +
           unsound.path + ": a: probabilities sum to 0.5\n"},
      {{"convert", unknown.path, "-o", out},
       1,
       unknown.path + ":3:18: the table is for 'b', not a declared variable\n"},
      {{"convert", malformed.path, "-o", out},
       2,
       malformed.path + ":2:3: expected end of tag 'NETWORK'\n"},
      {{"convert", control.path, "-o", out},
       1,
       out + ": cannot write xmlbif: the variable 'a\x01' holds the control "
             "character 1, which XML cannot carry\n"},
      {{"convert", missing, "-o", out},
       2,
       missing + ": cannot open: " + std::strerror(ENOENT) + "\n"},
      {{"convert", asia, "--from", "xmlbif", "-o", out}, 2, asia + ":1:1: "},
      {{"convert", asia, "-o", dir.path + "/out.txt"},
       2,
       dir.path + "/out.txt: the output format is not told by the extension; "
                  "give --to\n"},
      {{"convert", asia},
       2,
       "convert: no output format: give --to, or -o with a file name"},
      {{"convert", asia, "-o", dir.path + "/no/such/dir/out.xml"},
       2,
       dir.path + "/no/such/dir/out.xml: cannot write: " +
           std::strerror(ENOENT) + "\n"},
      {{"convert", asia, "--to", "dot", "-o", dir.path},
       2,
       dir.path + ": cannot write: " + std::strerror(EISDIR) + "\n"},
      {{"convert", asia, "--to", "gif"}, 2, "--to: gif not in"},
  };
  const std::string before = "an existing output\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    {
      // Written anew before each run, so one case that damaged the file could not spoil the next.
      // The inner block closes the stream, which puts the text on disk before the tool starts.
      std::ofstream keep(out, std::ios::binary | std::ios::trunc);
      keep << before;
    }
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    // Compared as a cut piece instead of a found position, so a failure prints both texts side by
    // side. Some cases give just the start of a longer message.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(ReadFile(out), before);
    // Nothing may be added either: no temporary file and no output under another name, such as the
    // out.txt of one case.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.xml"});
  }
  // --no-check converts the unsound network as it is.
  ToolRun run = RunTool({"convert", unsound.path, "--no-check", "-o", out});
  EXPECT_EQ(run.status, 0) << run.err;
  // The numbers are written as they were read, not scaled to add up to 1.
  EXPECT_NE(ReadFile(out).find("<TABLE>0.25 0.25</TABLE>"), std::string::npos);
}

TEST_F(CliTest, ConvertWritesNoPngToATerminal) {
  // Opens the controlling side of a pseudo-terminal. O_NOCTTY keeps it from becoming the test
  // process's own terminal. The other side can be opened only after `grantpt` and `unlockpt`, and
  // a system that offers none of this skips the test.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
    GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  const std::string asia = DataPath("networks/asia.bif");
  ToolRun png =
      RunTool({"convert", asia, "--to", "png"}, "/dev/null", ptsname(terminal));
  EXPECT_EQ(png.status, 2);
  EXPECT_EQ(png.err,
            "convert: PNG is not written to a terminal; give -o or redirect "
            "standard output\n");
  // Text is.
  ToolRun dot =
      RunTool({"convert", asia, "--to", "dot"}, "/dev/null", ptsname(terminal));
  EXPECT_EQ(dot.status, 0) << dot.err;
  // Closed only after both runs: once this side is gone, writes to the other one fail, and the
  // text output would fail with them.
  close(terminal);
}

TEST_F(CliTest, ConvertKeepsTheModeOfAReplacedFile) {
  TempDir dir;
  const std::string out = dir.path + "/asia.dot";
  { std::ofstream(out) << "old"; }
  // A mode that a newly made file does not usually get, so finding it afterwards shows that it was
  // carried over and not just a default.
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  ToolRun run = RunTool({"convert", DataPath("networks/asia.bif"), "-o", out});
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The mask drops the bits for the file's type and keeps the permissions together with the set-id
  // and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(out).rfind("digraph {", 0), 0u);
}

// The longest names a folder allows are written (the temporary name is
// shortened to fit), and a link is written through to its final target,
// which is replaced as a whole while the link stays.
TEST_F(CliTest, ConvertWritesLongNamesAndThroughLinks) {
  TempDir dir;
  const std::string asia = DataPath("networks/asia.bif");
  // The format is given explicitly, so every run differs only in the output's path.
  const auto convert = [&](const std::string& out) {
    return RunTool({"convert", asia, "--to", "dot", "-o", out});
  };
  // Lengths of the file name alone, in bytes, with 255 the usual limit of a file system. The
  // extension takes 4 of them, so 247 is 243 times "n" and ".dot".
  for (std::size_t length : {247, 248, 255}) {
    SCOPED_TRACE(length);
    const std::string out =
        dir.path + "/" + std::string(length - 4, 'n') + ".dot";
    const ToolRun run = convert(out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(out).rfind("digraph {", 0), 0u);
    // Removed again, so that the listing at the end of the test holds only the links and the
    // folder.
    std::filesystem::remove(out);
  }

  namespace fs = std::filesystem;
  fs::create_directory(dir.path + "/sub");
  const std::string target = dir.path + "/sub/target.dot";
  { std::ofstream(target) << "old"; }
  // A relative target is resolved from the folder of the link, not from the working directory of
  // the tool. The four links are a plain one, a link to a link by its full path, one whose target
  // does not exist yet, and one that points to itself.
  fs::create_symlink("sub/target.dot", dir.path + "/relative.dot");
  fs::create_symlink(dir.path + "/relative.dot", dir.path + "/chained.dot");
  fs::create_symlink("sub/new.dot", dir.path + "/dangling.dot");
  fs::create_symlink("loop.dot", dir.path + "/loop.dot");
  for (const char* link : {"relative.dot", "chained.dot", "dangling.dot"}) {
    SCOPED_TRACE(link);
    const ToolRun run = convert(dir.path + "/" + link);
    EXPECT_EQ(run.status, 0) << run.err;
    // Renaming a finished file over the given path would replace the link itself, and this would
    // fail. Reading through the link then shows that its target got the new text.
    EXPECT_TRUE(fs::is_symlink(dir.path + "/" + link));
    EXPECT_EQ(ReadFile(dir.path + "/" + link).rfind("digraph {", 0), 0u);
  }
  // Read by its own path: the dangling link had its target created in the folder it pointed to.
  EXPECT_EQ(ReadFile(dir.path + "/sub/new.dot").rfind("digraph {", 0), 0u);
  // A link to itself has no final target, so the tool must give up with the system's error.
  const ToolRun loop = convert(dir.path + "/loop.dot");
  EXPECT_EQ(loop.status, 2);
  EXPECT_EQ(loop.err, dir.path + "/loop.dot: cannot write: " +
                          std::strerror(ELOOP) + "\n");
  // No temporary file is left beside the links, and the failed run left its link in place. What
  // `sub` holds is not listed.
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"chained.dot", "dangling.dot", "loop.dot",
                                      "relative.dot", "sub"}));
}

}  // namespace
