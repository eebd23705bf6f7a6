// The JSON form: a lossless round trip, names in place of indices, and a
// clear refusal with its place for every input that does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "bnpmml/formats.h"
#include "bnpmml/load.h"
#include "network_expect.h"

namespace bnpmml {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills a table without checking it. The caller has to pass rows times states probabilities, and
// one given mark and one totalN per row.
void SetTable(Variable& var, size_t rows, std::vector<double> probabilities,
              std::vector<std::uint8_t> given, std::vector<double> totalN) {
  var.table.present = true;
  var.table.rows = rows;
  var.table.probabilities = std::move(probabilities);
  var.table.given = std::move(given);
  var.table.totalN = std::move(totalN);
}

// Every field of the value set, with the numbers JSON finds awkward.
Network Sample() {
  Network net;
  net.name = "sample";
  net.properties = {"software = hand"};
  net.settings.continueTraining = true;
  net.settings.paramLearnMethod = 2;
  net.settings.indTestMethod = 1;
  // The sum is 0.30000000000000004 as a double, not 0.3, so a writer that rounds to fewer digits
  // would fail the round trip.
  net.settings.sigLevel = 0.1 + 0.2;
  net.settings.maxNumFields = 0;
  net.settings.maxCondSetSize = 7;
  net.settings.structType = 9;  // no word: kept as the number
  net.settings.buildMode = 1;
  net.listwiseDeletion = true;
  net.weight = Weight{"w", "Weight", 2};

  Variable a;
  a.name = "a";
  a.label = "A";
  a.role = Role::kTarget;
  a.states = {"yes", "no"};
  a.stateLabels = std::vector<std::string>{"Yes", "No"};
  a.properties = {"position = (10, 20)"};
  SetTable(a, 1, {0.25, 0.75}, {1}, {12.5});

  Variable b;
  // The slash and the tilde have a special meaning in JSON pointers, and the quotes must be
  // escaped in JSON strings.
  b.name = "b/~\"q\"";
  b.role = Role::kNone;
  b.kind = Kind::kCategoricalNumeric;
  b.states = {"1", "2.5"};
  b.stateValues = std::vector<double>{1, 2.5};
  b.invalidValues = {{false, "", 9, "nine"}};
  b.invalidRange = std::make_pair(-1.0, 100.0);
  // 5e-324 is the smallest positive double, and 1 minus it rounds to exactly 1. The totalN is all
  // zero, a case the writer leaves out of the text.
  SetTable(b, 1, {5e-324, 1 - 5e-324}, {1}, {0});

  Variable c;
  c.name = "c";
  // No word stands for this role, so it has to survive as the plain number 7.
  c.role = static_cast<Role>(7);
  c.kind = Kind::kDiscretised;
  c.states = {"0", "1", "2"};
  // JSON has no literal for an infinite number, so this bound travels as a string.
  c.low = -kInf;
  c.high = 1e308;
  // Negative zero equals zero in a plain comparison, yet its sign is part of the value to be kept.
  c.cutPoints = {-0.0, 1.5};
  c.binValues = std::vector<std::string>{"lo", "mid", "hi"};
  c.invalidValues = {{true, "?", 0, ""}};
  c.parents = {0, 1};
  // Two parents with two states each make 4 rows, and 3 states make 12 numbers. Row 1 is all NaN
  // and not given, whereas row 2 is given and merely starts with NaN. The form has to keep these
  // two cases apart.
  SetTable(c, 4, {0.1, 0.2, 0.7, kNaN, kNaN, kNaN, kNaN, 0.5, 0.5, 1, 0, -0.0},
           {1, 0, 1, 1}, {1, 0, -0.0, kInf});
  // The key has three positions for two parents, so no dense row can take it. Its four values are
  // three probabilities and totalN.
  c.strayRows = {{{5, 0, 1}, {0.5, 0.5, 0, 3}}};

  Variable d;  // no table at all
  d.name = "d";
  d.states = {"x"};
  d.stateValues = std::vector<double>{};

  net.variables = {a, b, c, d};
  // The arc from 0 to 2 is listed twice while the parents of c name each parent once. The repeat
  // must survive, so the arcs can't simply be rebuilt from the parents.
  net.arcs = {{0, 2}, {1, 2}, {0, 2}};
  return net;
}

// Leaving out the second argument passes a null pointer, for callers that don't ask what was lost.
std::string ToJson(const Network& net, Dropped* dropped = nullptr) {
  std::ostringstream out;
  WriteJson(net, out, dropped);
  return out.str();
}

TEST(JsonTest, RoundTripKeepsEveryField) {
  const Network net = Sample();
  Dropped dropped;
  const std::string text = ToJson(net, &dropped);
  // The sample holds odd numbers and names but nothing the form can't express, so no loss may be
  // reported.
  EXPECT_TRUE(dropped.empty());
  const Network back = ReadJson(text, "sample.json");
  // Differences gives one text per mismatch, so an empty list means equal, and a failure names the
  // fields concerned.
  EXPECT_EQ(bnpmml_test::Differences(net, back), std::vector<std::string>{})
      << text;
  // And the text itself is stable.
  EXPECT_EQ(ToJson(back), text);
  // Load tells the form by its content.
  const Loaded loaded = LoadBytes(text, "sample.json");
  EXPECT_EQ(loaded.format, Format::kJson);
  EXPECT_EQ(bnpmml_test::Differences(net, loaded.network),
            std::vector<std::string>{});
}

// Every shared network, restored from PMML and read from BIF, comes back
// from its JSON form unchanged.
TEST(JsonTest, SharedNetworksRoundTrip) {
  const char* folder = std::getenv("BNPMML_SHARED_NETWORKS");
  if (!folder) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS not set";
  const std::vector<std::string> files =
      bnpmml_test::FilesIn(folder, {".pmml", ".bif"});
  // The exact count makes the test fail when a file is missing or an extra one appears, instead of
  // quietly covering a different set.
  EXPECT_EQ(files.size(), 46u);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const Network net = Load(path).network;
    const Network back = ReadJson(ToJson(net), "back.json");
    EXPECT_EQ(bnpmml_test::Differences(net, back), std::vector<std::string>{});
  }
}

TEST(JsonTest, RefersByNamesAndWords) {
  const auto j = nlohmann::json::parse(ToJson(Sample()));
  // Settings with a known word are written as that word: the 2 set in Sample becomes bayesMethod.
  // The structType of 9 has none and stays a number.
  EXPECT_EQ(j["settings"]["paramLearnMethod"], "bayesMethod");
  EXPECT_EQ(j["settings"]["indTestMethod"], "pearson");
  EXPECT_EQ(j["settings"]["structType"], 9);
  EXPECT_EQ(j["settings"]["buildMode"], "fromStructure");
  const auto& c = j["variables"][2];
  EXPECT_EQ(c["parents"], nlohmann::json::parse(R"(["a", "b/~\"q\""])"));
  EXPECT_EQ(c["kind"], "discretised");
  EXPECT_EQ(c["role"], 7);
  EXPECT_EQ(c["low"], "-Infinity");
  // A row that isn't given becomes null as a whole. Row 2 is given, so it stays an array and its
  // NaN is written as a string.
  EXPECT_TRUE(c["table"]["rows"][1].is_null());
  EXPECT_EQ(c["table"]["rows"][2][0], "NaN");
  EXPECT_EQ(j["variables"][0]["role"], "target");
  EXPECT_EQ(j["variables"][0]["kind"], "text");
  // The totalN of b is all zero and is left out. The reader fills in zeros when the member is
  // absent, so nothing is lost.
  EXPECT_FALSE(j["variables"][1]["table"].contains("totalN"));
  EXPECT_TRUE(j["variables"][3]["table"].is_null());
  EXPECT_EQ(j["arcs"][1], nlohmann::json::parse(R"(["b/~\"q\"", "c"])"));
}

TEST(JsonTest, SharedNamesAreReferredToByIndex) {
  Network net = Sample();
  // Variables 0 and 1 are now both called a, so the name no longer tells them apart and references
  // to them fall back to the index. The name c is still unique, hence the mixed pair of 0 and c in
  // the last arc.
  net.variables[1].name = "a";
  const std::string text = ToJson(net);
  const auto j = nlohmann::json::parse(text);
  EXPECT_EQ(j["variables"][2]["parents"], nlohmann::json::parse("[0, 1]"));
  EXPECT_EQ(j["arcs"][2], nlohmann::json::parse(R"([0, "c"])"));
  EXPECT_EQ(bnpmml_test::Differences(net, ReadJson(text, "x")),
            std::vector<std::string>{});
}

TEST(JsonTest, BytesThatAreNotUtf8AreReplacedAndReported) {
  Network net = Sample();
  // The byte FF can't occur in UTF-8. The escape ends before the letter o, which is no hex digit.
  net.variables[0].states[1] = "n\xFFo";
  Dropped dropped;
  const Network back = ReadJson(ToJson(net, &dropped), "x");
  // The three bytes EF BF BD are U+FFFD in UTF-8. The letters around the bad byte are untouched.
  EXPECT_EQ(back.variables[0].states[1], "n\xEF\xBF\xBDo");
  EXPECT_EQ(dropped, Dropped{"bytes of names or texts that are not UTF-8, "
                             "written as U+FFFD"});
}

TEST(JsonTest, WriterRefusesATableOfAnotherShape) {
  Network net = Sample();
  net.variables[2].parents = {0};  // the table is over two parents
  // The arcs are changed along with the parents, so that the table is the one thing that doesn't
  // fit: it has 4 rows, and a single parent with two states makes 2.
  net.arcs = {{0, 2}};
  std::ostringstream out;
  EXPECT_THROW(WriteJson(net, out, nullptr), std::runtime_error);
}

// A child may come before its parent.
TEST(JsonTest, HandWrittenFormTakesDefaultsAndArcsFromParents) {
  // The variable wet names rain before rain is declared, so names can't be resolved until the
  // whole list of variables is known.
  const Network net = ReadJson(R"({"variables": [
      {"name": "wet", "states": ["yes", "no"], "parents": ["rain"],
       "table": {"rows": [[0.9, 0.1], null]}},
      {"name": "rain", "states": ["yes", "no"], "table": {"rows": [[0.2, 0.8]]}}
      ]})",
                               "hand.json");
  ASSERT_EQ(net.variables.size(), 2u);
  const Variable& wet = net.variables[0];
  EXPECT_EQ(wet.role, Role::kPredictor);
  EXPECT_EQ(wet.kind, Kind::kCategoricalText);
  EXPECT_EQ(wet.parents, std::vector<int>{1});
  // The text has no arcs member, so the arc is made from the parent list and runs from rain, index
  // 1, to wet, index 0.
  ASSERT_EQ(net.arcs.size(), 1u);
  EXPECT_EQ(net.arcs[0].from, 1);
  EXPECT_EQ(net.arcs[0].to, 0);
  EXPECT_EQ(wet.table.rows, 2u);
  EXPECT_EQ(wet.table.given, (std::vector<std::uint8_t>{1, 0}));
  // Index 2 is the first number of row 1, the null row, since each row has two states.
  EXPECT_TRUE(std::isnan(wet.table.probabilities[2]));
  EXPECT_EQ(wet.table.totalN, (std::vector<double>{0, 0}));
  const Settings defaults;
  EXPECT_EQ(net.settings.sigLevel, defaults.sigLevel);
  EXPECT_FALSE(net.weight.has_value());
}

// The schema in docs/ declares every member the writer writes, and its
// defaults are the reader's.
TEST(JsonTest, SchemaMatchesTheWriterAndTheReader) {
  std::ifstream in(BNPMML_TEST_DATA "/../../docs/network.schema.json");
  ASSERT_TRUE(in) << "schema not found";
  const auto schema = nlohmann::json::parse(in);
  const auto& defs = schema["$defs"];
  const auto written = nlohmann::json::parse(ToJson(Sample()));
  // Checks one direction: each member written must be declared in the schema. A declared member
  // that Sample doesn't write goes unnoticed, so a new optional field should also be set there.
  auto declared = [](const nlohmann::json& object, const nlohmann::json& def,
                     const std::string& what) {
    for (const auto& item : object.items())
      EXPECT_TRUE(def["properties"].contains(item.key()))
          << what << " member " << item.key();
  };
  declared(written, schema, "top-level");
  declared(written["settings"], defs["settings"], "settings");
  declared(written["weight"], schema["properties"]["weight"]["oneOf"][1],
           "weight");
  for (const auto& var : written["variables"]) {
    declared(var, defs["variable"], "variable");
    // A variable without invalid values gives a null here, and looping over null does nothing.
    for (const auto& value : var.value("invalidValues", nlohmann::json()))
      declared(value, defs["invalidValue"], "invalid value");
    // The variable d has no table and is written as null, which has no members to look up.
    if (!var["table"].is_null())
      declared(var["table"], defs["table"]["oneOf"][1], "table");
  }

  // Builds a settings object from the schema's own defaults. A setting declared without a default
  // makes at() throw, which fails the test.
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& item : defs["settings"]["properties"].items())
    settings[item.key()] = item.value().at("default");
  const Network net =
      ReadJson(nlohmann::json{{"variables", nlohmann::json::array()},
                              {"settings", settings}}
                   .dump(),
               "defaults.json");
  // A network built in code holds the defaults that the reader starts from, so any difference
  // means the schema states another default.
  Network defaults;
  EXPECT_EQ(bnpmml_test::Differences(net, defaults),
            std::vector<std::string>{});
}

TEST(JsonTest, RefusesWhatDoesNotFitWithItsPlace) {
  const std::string two = R"({"name": "a", "states": ["y", "n"]})";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"[]", "at /: expected an object, found an array"},
      {"{}", "at /: member 'variables' is missing"},
      {R"({"variables": [], "arc": []})", "at /: unknown member 'arc'"},
      {R"({"variables": [{"name": "a", "states": ["y"], "parent": []}]})",
       "at /variables/0: unknown member 'parent'"},
      {R"({"variables": [{"states": []}]})",
       "at /variables/0: member 'name' is missing"},
      {R"({"variables": [{"name": "a", "states": ["y", 1]}]})",
       "at /variables/0/states/1: expected a string, found a number"},
      {R"({"variables": [{"name": "a", "name": "b", "states": []}]})",
       "at /variables/0/name: member 'name' given twice"},
      {R"({"variables": [)" + two + R"(, {"name": "b", "states": [],
            "table": {"rows": [], "rows": []}}]})",
       "at /variables/1/table/rows: member 'rows' given twice"},
      {R"({"variables": [{"name": "a", "states": ["y", "n", "y"]}]})",
       "at /variables/0/states/2: state 'y' given twice"},
      {R"({"variables": [{"name": "a", "states":
            ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "3"]}]})",
       "at /variables/0/states/10: state '3' given twice"},
      {R"({"variables": [{"name": "a", "states": [], "parents": ["b"]}]})",
       "at /variables/0/parents/0: no variable is called 'b'"},
      {R"({"variables": [)" + two + "," + two +
           R"(, {"name": "c", "states": [], "parents": ["a"]}]})",
       "at /variables/2/parents/0: 'a' names variables 0 and 1; refer to one "
       "by its index"},
      {R"({"variables": [)" + two +
           R"(, {"name": "c", "states": [], "parents": ["a", 0]}]})",
       "at /variables/1/parents/1: parent 'a' listed twice"},
      {R"({"variables": [)" + two +
           R"(, {"name": "c", "states": [], "parents": []}],
           "arcs": [["a", "c"]]})",
       "at /variables/1/parents: the arcs give 'c' the parents ['a'] in this "
       "order"},
      {R"({"variables": [)" + two + R"(], "arcs": [["a", 5]]})",
       "at /arcs/0/1: variable index 5 out of range (1 variables)"},
      {R"({"variables": [)" + two + R"(], "arcs": [["a"]]})",
       "at /arcs/0: expected an array of two variables, found an array"},
      {R"({"variables": [{"name": "a", "states": [], "role": "boss"}]})",
       "at /variables/0/role: unknown role 'boss'; expected 'none', 'target', "
       "'weight' or 'predictor'"},
      {R"({"variables": [{"name": "a", "states": [], "kind": 1}]})",
       "at /variables/0/kind: expected a kind, found a number"},
      {R"({"variables": [], "settings": {"structType": "tree"}})",
       "at /settings/structType: unknown word 'tree'; expected "
       "'treeAugmentedNaiveBayes' or 'markovBlanket'"},
      {R"({"variables": [], "settings": {"maxNumFields": 2.5}})",
       "at /settings/maxNumFields: expected an integer, found a number"},
      {R"({"variables": [], "settings": {"maxNumFields": 3000000000}})",
       "at /settings/maxNumFields: integer out of range"},
      {R"({"variables": [], "weight": {"label": "w"}})",
       "at /weight: member 'name' is missing"},
      {R"({"variables": [{"name": "a", "states": [],
            "invalidValues": [{"text": "x", "number": 1}]}]})",
       "at /variables/0/invalidValues/0: expected one of the members 'text' "
       "and 'number'"},
      {R"({"variables": [)" + two +
           R"(, {"name": "c", "states": ["u"], "parents": ["a"],
                 "table": {"rows": [[1]]}}]})",
       "at /variables/1/table/rows: 1 rows; the states of the parents make 2"},
      {R"({"variables": [{"name": "a", "states": ["y", "n"],
            "table": {"rows": [[1]]}}]})",
       "at /variables/0/table/rows/0: 1 numbers; 'a' has 2 states"},
      {R"({"variables": [{"name": "a", "states": ["y", "n"],
            "table": {"rows": [["x", 1]]}}]})",
       "at /variables/0/table/rows/0/0: expected a number (or \"NaN\", "
       "\"Infinity\", \"-Infinity\")"},
      {R"({"variables": [{"name": "a", "states": ["y", "n"],
            "table": {"rows": [[0, 1]], "totalN": []}}]})",
       "at /variables/0/table/totalN: 0 numbers; the table has 1 rows"},
      {R"({"variables": [{"name": "a", "states": ["y", "n"],
            "table": {"rows": [true]}}]})",
       "at /variables/0/table/rows/0: expected an array of numbers or null, "
       "found a boolean"},
      {R"({"variables": [{"name": "a", "states": [],
            "strayRows": [{"key": [1]}]}]})",
       "at /variables/0/strayRows/0: expected members 'key' and 'values'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadJson(c.text, "net.json");
      ADD_FAILURE() << "read";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.message(), c.error);
      EXPECT_GE(e.line(), 1);
      EXPECT_EQ(e.kind(), LoadError::Kind::kNotANetwork);
    }
  }
}

// A value that does not fit is found in the text: the line and column
// where it starts, or for a repeated member where the repeat's value does.
TEST(JsonTest, ErrorsNameTheLineAndColumnOfTheValue) {
  const std::string text =
      "{\"variables\": [\n"
      "  {\"name\": \"a\", \"states\": [\"y\", \"n\"],\n"
      "   \"table\": {\"rows\": [[0.5, 0.5]]}},\n"
      "  {\"name\": \"b\", \"states\": [\"y\"], \"parents\": [\"a\"],\n"
      "   \"table\": {\"rows\": [[1], [\"x\"]]}}]}";
  struct Case {
    std::string from, to;  // a change to `text`
    int line, column;
    std::string what;
  } cases[] = {
      {"[\"x\"]", "[true]", 5, 29,
       "net.json:5:29: at /variables/1/table/rows/1/0"},
      {"\"parents\": [\"a\"]", "\"parents\": [\"c\"]", 4, 46,
       "net.json:4:46: at /variables/1/parents/0"},
      {"[\"y\"], ", "[\"y\"], \"states\": {}, ", 4, 44,
       "net.json:4:44: at /variables/1/states"},
      {"{\"rows\": [[0.5, 0.5]]}", "7", 3, 13,
       "net.json:3:13: at /variables/0/table"},
  };
  for (const Case& c : cases) {
    std::string changed = text;
    // Replaces the first match, so a pattern has to pick out its place by itself. If it weren't
    // found, replace would throw out_of_range.
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    SCOPED_TRACE(changed);
    try {
      ReadJson(changed, "net.json");
      ADD_FAILURE() << "read";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.column(), c.column);
      // The start of what() is compared: file, line, column and place. The reason that follows is
      // covered by the previous test.
      EXPECT_EQ(std::string(e.what()).substr(0, c.what.size()), c.what);
    }
  }
}

// Rows of null are cheap to write, so the tables' size is bounded before
// any is allocated.
TEST(JsonTest, RefusesTablesPastTheMemoryBound) {
  // 4097 * 2 rows of 4096 states: just past 2^25 numbers.
  auto states = [](int count) {
    // Gives an array of the strings 0, 1, 2 and so on, with a comma before every item but the
    // first.
    std::string list = "[";
    for (int s = 0; s < count; ++s)
      list += (s ? ",\"" : "\"") + std::to_string(s) + "\"";
    return list + "]";
  };
  std::string rows = "[";
  // The parents p and p2 have 4097 and 2 states, so 8194 rows are needed. Times 4096 states that
  // makes 33,562,624 numbers, 8192 above the bound. The row count fits the parents, so the size is
  // the reason for the refusal.
  for (int r = 0; r < 4097 * 2; ++r) rows += r ? ",null" : "null";
  rows += "]";
  // The parent p2 comes after its child c, so the size can't be worked out until all variables
  // have been read.
  const std::string text =
      R"({"variables": [{"name": "p", "states": )" + states(4097) +
      R"(}, {"name": "c", "states": )" + states(4096) +
      R"(, "parents": ["p", "p2"], "table": {"rows": )" + rows +
      R"(}}, {"name": "p2", "states": ["a", "b"]}]})";
  try {
    ReadJson(text, "big.json");
    ADD_FAILURE() << "read";
  } catch (const LoadError& e) {
    EXPECT_EQ(e.message(),
              "at /variables/1/table/rows: the tables would hold more than "
              "33554432 numbers");
  }
}

TEST(JsonTest, SyntaxErrorsHaveLineAndColumn) {
  struct Case {
    std::string text;
    int line, column;
    std::string message;
  } cases[] = {
      {"{\n  \"variables\": [,]\n}", 2, 17,
       "syntax error while parsing value - unexpected ','; expected '[', "
       "'{', or a literal"},
      {"{\"variables\": []} x", 1, 19,
       "syntax error while parsing value - invalid literal; last read: "
       "'\"variables\": []} x'; expected end of input"},
      {"{\"variables\": [],\n \"settings\": {\"sigLevel\": -2e308}}", 2, 27,
       "number out of range: -2e308"},
      {"{\"variables\": [\n\n", 3, 1,
       "syntax error while parsing value - unexpected end of input; expected "
       "'[', '{', or a literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadJson(c.text, "net.json");
      ADD_FAILURE() << "read";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.kind(), LoadError::Kind::kUnreadable);
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.column(), c.column);
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace bnpmml
