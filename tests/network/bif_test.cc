// BIF in and out: the public networks read to their expected tables bit for
// bit and come back unchanged through the writer; each quirk of the format
// has a small fixture; broken inputs fail with the exact message and place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/formats.h"
#include "network_expect.h"

namespace bnpmml {
namespace {

using bnpmml_test::Bits;
using bnpmml_test::ExpectSameNetwork;
using bnpmml_test::FilesIn;
using bnpmml_test::ReadFile;

// The expected JSON gives parents by name and each row by its parent state
// indices, with totalN after the probabilities (BIF has none: not compared).
void ExpectTables(const Network& net, const nlohmann::json& expected) {
  const auto& vars = expected.at("variables");
  ASSERT_EQ(net.variables.size(), vars.size());
  // Runs on across all variables, so the arcs must stand child by child in variable order, and
  // within a child in the order of its parents.
  std::size_t arc = 0;
  for (std::size_t v = 0; v < vars.size(); ++v) {
    const Variable& var = net.variables[v];
    const auto& want = vars[v];
    SCOPED_TRACE(var.name);
    // A failed ASSERT leaves only this helper, not the calling test. It keeps the lines below from
    // indexing into lists of different length.
    ASSERT_EQ(var.name, want.at("name").get<std::string>());
    ASSERT_EQ(var.states, want.at("states").get<std::vector<std::string>>());
    EXPECT_EQ(var.kind, Kind::kCategoricalText);
    EXPECT_EQ(var.role, Role::kPredictor);
    const auto parents = want.at("parents").get<std::vector<std::string>>();
    ASSERT_EQ(var.parents.size(), parents.size());
    for (std::size_t k = 0; k < parents.size(); ++k) {
      EXPECT_EQ(net.variables[var.parents[k]].name, parents[k]);
      // Guards the index before the arc is read; a network with too few arcs fails here, one with
      // too many at the count after the loop.
      ASSERT_LT(arc, net.arcs.size());
      EXPECT_EQ(net.arcs[arc].from, var.parents[k]);
      EXPECT_EQ(net.arcs[arc].to, static_cast<int>(v));
      ++arc;
    }
    const std::size_t states = var.states.size();
    const auto& rows = want.at("table");
    ASSERT_TRUE(var.table.present);
    ASSERT_EQ(var.table.rows, rows.size());
    ASSERT_EQ(var.table.probabilities.size(), rows.size() * states);
    for (const auto& row : rows) {
      const auto key = row.at("key").get<std::vector<int>>();
      ASSERT_EQ(key.size(), var.parents.size());
      // The row index is a mixed-radix number with the last parent fastest. With parents of 2 and
      // 3 states, key (1, 2) gives 1 * 3 + 2 = row 5.
      std::size_t r = 0;
      for (std::size_t k = 0; k < key.size(); ++k)
        r = r * net.variables[var.parents[k]].states.size() +
            static_cast<std::size_t>(key[k]);
      ASSERT_LT(r, var.table.rows);
      EXPECT_EQ(var.table.given[r], 1) << "row " << r;
      const auto values = row.at("values").get<std::vector<double>>();
      // One more than the states, because totalN follows the probabilities; the loop below stops
      // before it.
      ASSERT_EQ(values.size(), states + 1);
      for (std::size_t s = 0; s < states; ++s)
        ASSERT_EQ(Bits(var.table.probabilities[r * states + s]),
                  Bits(values[s]))
            << "row " << r << " state " << s;
    }
  }
  // Every arc must have been matched to a parent above, so an extra arc at the end of the list is
  // noticed.
  EXPECT_EQ(net.arcs.size(), arc);
}

// Writes the network as BIF and reads that text back. The name "written.bif" serves only as the
// source name for the reader. A caller who passes `dropped` also learns what the writer had to
// leave out.
Network WrittenAndRead(const Network& net, Dropped* dropped = nullptr) {
  std::ostringstream out;
  WriteBif(net, out, dropped);
  return ReadBif(out.str(), "written.bif");
}

// Needs two files in the folder, the .bif and the .expected.json of the same name. The tables are
// compared with the JSON first, so the round trips after it start from a network known to match.
void CheckNetwork(const std::string& folder, const std::string& name) {
  SCOPED_TRACE(name);
  const Network net =
      ReadBif(ReadFile(folder + "/" + name + ".bif"), name + ".bif");
  ExpectTables(net, nlohmann::json::parse(
                        ReadFile(folder + "/" + name + ".expected.json")));
  EXPECT_TRUE(net.name.empty());  // "network unknown"
  Dropped dropped;
  ExpectSameNetwork(WrittenAndRead(net, &dropped), net);
  // The message is evaluated only when the check fails, that is when the list has an entry, so
  // front() is not called on an empty vector.
  EXPECT_TRUE(dropped.empty()) << dropped.front();
  // Through PMML and its restore the tables stay the same.
  std::ostringstream pmml;
  // The detour must give the tables of the same JSON again, including the order of variables,
  // parents and arcs, since ExpectTables checks those too.
  WritePmml(net, pmml, nullptr);
  ExpectTables(
      LoadBytes(pmml.str(), name + ".pmml", Format::kPmml).network,
      nlohmann::json::parse(ReadFile(folder + "/" + name + ".expected.json")));
}

// A restored PMML document through BIF keeps what BIF carries, and that
// written as PMML again restores to the same.
void CheckPmml(const std::string& path) {
  SCOPED_TRACE(path);
  const Network restored = Load(path, Format::kPmml).network;
  Dropped dropped;
  const Network bif = WrittenAndRead(restored, &dropped);
  // The restored network has totalN and the one from BIF cannot have it, so this comparison passes
  // false, where the plain BIF round trip in CheckNetwork keeps the default.
  ExpectSameNetwork(restored, bif, false);
  // The documents have totalN on every row and a target.
  EXPECT_NE(std::find(dropped.begin(), dropped.end(),
                      "totalN of " + std::to_string(restored.variables.size()) +
                          " variables"),
            dropped.end());
  std::ostringstream pmml;
  // Starts from the network that has already been through BIF, so a loss in either format shows up
  // against the first restore.
  WritePmml(bif, pmml, nullptr);
  ExpectSameNetwork(restored,
                    LoadBytes(pmml.str(), "again.pmml", Format::kPmml).network,
                    false);
}

// These networks come from the test data folder fixed at compile time, so the test needs no
// environment variable.
TEST(BifNetworks, CopiesInTheRepository) {
  for (const char* name : {"asia", "alarm", "child", "water"})
    CheckNetwork(std::string(BNPMML_TEST_DATA) + "/networks", name);
}

TEST(BifNetworks, PmmlThroughBif) {
  // The repository copies run before the environment is looked at. Without the variable the test
  // is reported as skipped, yet these files have been checked by then.
  for (const char* name : {"asia", "alarm.shuffled", "water"})
    CheckPmml(std::string(BNPMML_TEST_DATA) + "/networks/" + name + ".pmml");
  const char* folder = std::getenv("BNPMML_SHARED_NETWORKS");
  if (folder == nullptr) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS is not set";
  const std::vector<std::string> paths = FilesIn(folder, {".pmml"});
  // An empty or incomplete folder would let the loop below pass with little or nothing checked, so
  // the number of documents is pinned. Adding a document to the folder means changing this number.
  EXPECT_EQ(paths.size(), 26u);
  for (const std::string& path : paths) CheckPmml(path);
}

TEST(BifNetworks, EverySharedNetwork) {
  const char* folder = std::getenv("BNPMML_SHARED_NETWORKS");
  if (folder == nullptr) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS is not set";
  // The names are listed rather than taken from the folder, so a missing network fails instead of
  // going unnoticed.
  for (const char* name :
       {"asia",   "cancer",    "earthquake", "survey",     "sachs",
        "child",  "insurance", "alarm",      "water",      "hailfinder",
        "hepar2", "win95pts",  "andes",      "pathfinder", "pigs",
        "link",   "munin",     "diabetes",   "barley",     "mildew"})
    CheckNetwork(folder, name);
}

// --- Quirks --------------------------------------------------------------

TEST(BifRead, QuotedNamesCommentsAndProperties) {
  // The fixture puts a comma and escaped quotes inside state names, a comment directly against a
  // name, and brackets without blanks around them. None of these may split or join tokens wrongly.
  const Network net = ReadBif(R"(// written by hand
network "Two words" { // the name is quoted
  property author = "someone";
  property  version 2 ;
}
/* a block
   comment */
variable "light on" {
  type discrete [ 2 ] { "on, really", off };
  property position = (10, 20);
}
variable dog/*inline*/{
  type discrete[3]{ "<5", ">=7.5", "say \"hi\"" };
}
probability ( "light on" | dog ) {
  ("<5") 0.5, 0.5;
  (">=7.5") 1, 0; // exact
  ("say \"hi\"") 0.25, 0.75;
  property ignored = 1;
}
)",
                              "quirks.bif");
  EXPECT_EQ(net.name, "Two words");
  // A property is kept as its text up to the ';', without the blanks at either end: "  version 2 "
  // becomes "version 2". Quotes inside it stay.
  EXPECT_EQ(net.properties,
            (std::vector<std::string>{"author = \"someone\"", "version 2"}));
  ASSERT_EQ(net.variables.size(), 2u);
  EXPECT_EQ(net.variables[0].name, "light on");
  EXPECT_EQ(net.variables[0].states,
            (std::vector<std::string>{"on, really", "off"}));
  // The comma and the parentheses belong to the property text here and are not read as a list.
  EXPECT_EQ(net.variables[0].properties,
            std::vector<std::string>{"position = (10, 20)"});
  EXPECT_EQ(net.variables[1].states,
            (std::vector<std::string>{"<5", ">=7.5", "say \"hi\""}));
  // The child is declared before its parent, so the index points forward: "light on" is variable 0
  // and dog is variable 1.
  EXPECT_EQ(net.variables[0].parents, std::vector<int>{1});
  // One row per state of dog, in the order of its declaration. The property line after the rows
  // adds no numbers.
  EXPECT_EQ(net.variables[0].table.probabilities,
            (std::vector<double>{0.5, 0.5, 1, 0, 0.25, 0.75}));
  EXPECT_FALSE(net.variables[1].table.present);  // no probability block
  // The round trip also covers the writer's side: names with blanks, commas or quotes must be
  // quoted and escaped again, and the table that dog lacks must stay absent.
  ExpectSameNetwork(WrittenAndRead(net), net);
}

// `table` with parents lists every parent combination for the first state,
// then for the next (the last parent fastest), as pgmpy reads it; the row
// form gives the same network.
TEST(BifRead, TableAndRowFormsAgree) {
  // The table of b separates its numbers by blanks alone, that of a by commas; both are accepted.
  const std::string declarations = R"(
variable a { type discrete [ 2 ] { a0, a1 }; }
variable b { type discrete [ 3 ] { b0, b1, b2 }; }
variable c { type discrete [ 2 ] { c0, c1 }; }
probability ( a ) { table 0.3, 0.7; }
probability ( b ) { table 0.2 0.3 0.5; }
)";
  const Network rows = ReadBif(declarations + R"(
probability ( c | a, b ) {
  (a0, b0) 0.1, 0.9;
  (a0, b1) 0.2, 0.8;
  (a0, b2) 0.3, 0.7;
  (a1, b0) 0.4, 0.6;
  (a1, b1) 0.5, 0.5;
  (a1, b2) 0.6, 0.4;
})",
                               "rows.bif");
  // With 6 rows and 2 states, the number for row r and state s stands at s * 6 + r in the text and
  // is stored at r * 2 + s. So 0.8, at place 7 in the text, belongs to row 1, state 1 and is
  // stored at place 3.
  const Network table = ReadBif(declarations + R"(
probability ( c | a, b ) {
  table 0.1, 0.2, 0.3, 0.4, 0.5, 0.6,
        0.9, 0.8, 0.7, 0.6, 0.5, 0.4;
})",
                                "table.bif");
  ExpectSameNetwork(rows, table);
  // Agreement alone would also hold if both forms were read wrongly in the same way, so the stored
  // numbers are checked as well.
  EXPECT_EQ(table.variables[2].table.probabilities,
            (std::vector<double>{0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6, 0.5,
                                 0.5, 0.6, 0.4}));
}

// `default` fills the rows no line names, wherever it stands; without it
// they stay missing, and stay missing through the writer.
TEST(BifRead, DefaultAndMissingRows) {
  const std::string head = R"(
variable a { type discrete [ 3 ] { x, y, z }; }
variable c { type discrete [ 2 ] { yes, no }; }
)";
  // The default stands before the row of y and must still not replace it, nor be lost for z, which
  // comes after y.
  const Network filled = ReadBif(head + R"(
probability ( c | a ) {
  default 0.5, 0.5;
  (y) 0.1, 0.9;
})",
                                 "default.bif");
  const Table& t = filled.variables[1].table;
  // Rows filled by the default count as given, just like rows with a line of their own.
  EXPECT_EQ(t.given, (std::vector<std::uint8_t>{1, 1, 1}));
  EXPECT_EQ(t.probabilities,
            (std::vector<double>{0.5, 0.5, 0.1, 0.9, 0.5, 0.5}));

  const Network gaps = ReadBif(head + R"(
probability ( c | a ) {
  (z) 0.1, 0.9;
})",
                               "gaps.bif");
  const Table& g = gaps.variables[1].table;
  // Only z, the third state, has a line. A missing row is marked 0 here and its probabilities are
  // NaN.
  EXPECT_EQ(g.given, (std::vector<std::uint8_t>{0, 0, 1}));
  // NaN is not equal to itself, so the test needs isnan. Places 0 and 3 are the first number of
  // row x and the last of row y.
  EXPECT_TRUE(std::isnan(g.probabilities[0]));
  EXPECT_TRUE(std::isnan(g.probabilities[3]));
  // Row 2 with 2 states per row starts at 2 * 2 = 4.
  EXPECT_EQ(g.probabilities[4], 0.1);
  ExpectSameNetwork(WrittenAndRead(gaps), gaps);
}

// Blocks may come in any order; the parents keep the order of the header,
// and the arcs that order, block after block.
TEST(BifRead, ParentOrderAndArcs) {
  // The indices come from the order of the variable blocks, a = 0, b = 1, c = 2, although two
  // probability blocks stand before them and name variables not yet declared.
  const Network net = ReadBif(R"(
probability ( c | b, a ) { (t, t) 1, 0; (t, f) 1, 0; (f, t) 1, 0; (f, f) 0, 1; }
probability ( b | a ) { (t) 0.5, 0.5; (f) 0.5, 0.5; }
variable a { type discrete [ 2 ] { t, f }; }
variable b { type discrete [ 2 ] { t, f }; }
variable c { type discrete [ 2 ] { t, f }; }
probability ( a ) { table 0.5, 0.5; }
)",
                              "order.bif");
  // The header says b, a, so the parents are 1, 0 and not sorted by index.
  EXPECT_EQ(net.variables[2].parents, (std::vector<int>{1, 0}));
  ASSERT_EQ(net.arcs.size(), 3u);
  // The arcs follow the probability blocks: b to c, a to c, then a to b. Going through the
  // variables by index instead would put a to b first, because b comes before c.
  EXPECT_EQ(net.arcs[0].from, 1);
  EXPECT_EQ(net.arcs[0].to, 2);
  EXPECT_EQ(net.arcs[1].from, 0);
  EXPECT_EQ(net.arcs[1].to, 2);
  EXPECT_EQ(net.arcs[2].from, 0);
  EXPECT_EQ(net.arcs[2].to, 1);
}

// Older files quote every name, separate lists by blanks alone and write
// the parents after the child without '|'.
TEST(BifRead, OlderLayout) {
  // The raw string needs a delimiter of its own, because the position property contains a closing
  // parenthesis followed by a quote, which would end a plain one.
  const Network net = ReadBif(R"bif(network "Dog-Problem" { //2 variables
  property "credal-set constant-density-bounded 1.1" ;
}
variable "light-on" { //2 values
  type discrete[2] {  "true"  "false" };
  property "position = (218, 195)" ;
}
variable "family-out" { //2 values
  type discrete[2] {  "true"  "false" };
}
probability (  "light-on"  "family-out" ) { //2 variable(s) and 4 values
  table 0.6 0.05 0.4 0.95 ;
}
probability (  "family-out" ) { //1 variable(s) and 2 values
  table 0.15 0.85 ;
}
)bif",
                              "dog.bif");
  EXPECT_EQ(net.name, "Dog-Problem");
  // A UTF-8 byte order mark before the first keyword is skipped.
  EXPECT_EQ(ReadBif("\xEF\xBB\xBFnetwork \"Dog-Problem\" { }", "bom.bif").name,
            "Dog-Problem");
  // When the whole property is one quoted text, the quotes are kept as part of it.
  EXPECT_EQ(net.properties, std::vector<std::string>{
                                "\"credal-set constant-density-bounded 1.1\""});
  EXPECT_EQ(net.variables[0].properties,
            std::vector<std::string>{"\"position = (218, 195)\""});
  EXPECT_EQ(net.variables[0].states,
            (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(net.variables[0].parents, std::vector<int>{1});
  // The text lists "true" for both parent states, 0.6 and 0.05, then "false", 0.4 and 0.95. Stored
  // by row this becomes 0.6, 0.4 and 0.05, 0.95.
  EXPECT_EQ(net.variables[0].table.probabilities,
            (std::vector<double>{0.6, 0.4, 0.05, 0.95}));
  EXPECT_EQ(net.variables[1].table.probabilities,
            (std::vector<double>{0.15, 0.85}));
}

// --- Broken inputs ---------------------------------------------------------

struct Broken {
  // Each text is read as a whole document under the name x.bif, which is why every expected
  // message starts with that name.
  const char* text;
  const char* what;  // the whole line of the error
};

TEST(BifRead, BrokenInputs) {
  // The place is line and column, both counted from 1, and points at the offending token: in "{ x,
  // x }" that is the second x, at column 39. When something is missing, it is where the reader
  // stopped, such as the end of the text for a property without ';'. A byte order mark takes up no
  // column, as the last case shows.
  const Broken cases[] = {
      {"network a { }\nnetwork b { }", "x.bif:2:1: a second network block"},
      {"network n {\n  property a = 1\n}",
       "x.bif:3:2: expected ';' after the property"},
      {"/* open", "x.bif:1:8: unterminated comment"},
      {"variable \"a { type discrete [1] {x}; }",
       "x.bif:1:39: unterminated quoted name"},
      {"variable a { type continuous; }",
       "x.bif:1:19: expected 'discrete' (only discrete variables are read)"},
      {"variable a { type discrete [ 2 ] { x, y, }; }",
       "x.bif:1:42: expected a state name"},
      {"variable a {\n  type discrete [ 3 ] { x, y };\n}",
       "x.bif:2:19: variable 'a' declares 3 states and lists 2"},
      {"variable a { type discrete [ 99999999999999999999999 ] { x }; }",
       "x.bif:1:30: variable 'a' declares 99999999999999999999999 states and "
       "lists 1"},
      {"variable a { type discrete [ 2 ] { x, x }; }",
       "x.bif:1:39: state 'x' of 'a' listed twice"},
      {"variable a { type discrete [1] {x}; }\n"
       "variable a { type discrete [1] {x}; }",
       "x.bif:2:10: variable 'a' declared twice"},
      {"variable a { }", "x.bif:1:10: variable 'a' has no type line"},
      {"variable a { type discrete [1] {x}; type discrete [1] {x}; }",
       "x.bif:1:37: a second type for variable 'a'"},
      {"probability ( a ) { table 1; }",
       "x.bif:1:15: probability of an undeclared variable 'a'"},
      {"variable a { type discrete [1] {x}; }\n"
       "probability ( a | b ) { table 1; }",
       "x.bif:2:19: parent 'b' of 'a' is not a declared variable"},
      {"variable a { type discrete [1] {x}; }\n"
       "variable b { type discrete [1] {x}; }\n"
       "probability ( a | b, b ) { table 1; }",
       "x.bif:3:22: parent 'b' of 'a' listed twice"},
      {"variable a { type discrete [1] {x}; }\n"
       "probability ( a ) { table 1; }\nprobability ( a ) { table 1; }",
       "x.bif:3:15: a second probability block for 'a'"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "probability ( a ) { table 0.5, 0.25, 0.25; }",
       "x.bif:2:21: table of 'a' holds 3 probabilities, 2 expected"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "probability ( a ) { table 0.5, ; }",
       "x.bif:2:32: expected a number"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "probability ( a ) { table 0.5, 0.5x; }",
       "x.bif:2:32: not a number: '0.5x'"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "probability ( a ) { table 0.5 -e5; }",
       "x.bif:2:31: not a number: '-e5'"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "variable b { type discrete [2] {x, y}; }\n"
       "probability ( a | b ) {\n  (z) 0.5, 0.5;\n}",
       "x.bif:4:4: unknown state 'z' of 'b' in a row of 'a'"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "variable b { type discrete [2] {x, y}; }\n"
       "probability ( a | b ) {\n  (x, y) 0.5, 0.5;\n}",
       "x.bif:4:3: row of 'a' names 2 states for 1 parent"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "variable b { type discrete [2] {x, y}; }\n"
       "probability ( a | b ) {\n  (x) 0.5, 0.5;\n  (y) 1;\n}",
       "x.bif:5:3: row of 'a' holds 1 probabilities, 'a' has 2 states"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "variable b { type discrete [2] {x, y}; }\n"
       "probability ( a | b ) {\n  (x) 0.5, 0.5;\n  (x) 0.5, 0.5;\n}",
       "x.bif:5:3: a second row for the same parent states of 'a'"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "variable b { type discrete [2] {x, y}; }\n"
       "probability ( a | b ) {\n  (x) 0.5, 0.5;\n  table 1, 0, 0, 1;\n}",
       "x.bif:5:3: a table line for 'a' after rows of it"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "probability ( a ) { default 1; }",
       "x.bif:2:21: default line of 'a' holds 1 probabilities, 'a' has 2 "
       "states"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "probability ( a ) { default 1, 0; default 1, 0; }",
       "x.bif:2:35: a second default line for 'a'"},
      {"variable a { type discrete [2] {x, y}; }\n"
       "probability ( a ) { (x) 1, 0; }",
       "x.bif:2:21: row of 'a' names 1 state for 0 parents"},
      {"variable a { type discrete [1] {x}; }\nprobability ( a ) {\n",
       "x.bif:3:1: expected '(', 'table', 'default', 'property' or '}'"},
      {"variable a { type discrete [1] {x}; }\nprobability a ) { }",
       "x.bif:2:13: expected '('"},
      {"variable a { type discrete [1] {x}; }\nprobability ( a ; ) { }",
       "x.bif:2:17: expected '|' or ')'"},
      {"variable a { type discrete [1] {x}; }\nprobability ( a | ) { }",
       "x.bif:2:19: expected a parent name"},
      {"network n { }\nfoo",
       "x.bif:2:1: expected 'network', 'variable' or "
       "'probability'"},
      {"\xEF\xBB\xBFnetwork n ( }", "x.bif:1:11: expected '{'"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadBif(c.text, "x.bif");
      // Does not stop the loop, so one input that is wrongly accepted does not hide the cases
      // after it.
      ADD_FAILURE() << "read without error";
    } catch (const LoadError& e) {
      EXPECT_EQ(std::string(e.what()), c.what);
      // All of these faults in the text share one kind, so callers can tell them by it without
      // parsing the message.
      EXPECT_EQ(e.kind(), LoadError::Kind::kUnreadable);
    }
  }
}

// A table whose row count is a product too large to hold, or beyond the
// bound on numbers, is refused before anything is allocated for it.
TEST(BifRead, OversizedTables) {
  std::string text;
  std::string parents;
  // 20 parents of 64 states each: 64^20 rows overflows a size_t.
  for (int p = 0; p < 20; ++p) {
    text += "variable p" + std::to_string(p) + " { type discrete [ 64 ] { ";
    for (int s = 0; s < 64; ++s)
      text += (s > 0 ? ", s" : "s") + std::to_string(s);
    text += " }; }\n";
    // Collects the header list "p0, p1, ..." while the declarations are written, so the two cannot
    // disagree.
    parents += (p > 0 ? ", p" : "p") + std::to_string(p);
  }
  text += "variable c { type discrete [ 2 ] { y, n }; }\n";
  try {
    // A single default line is enough to ask for the whole table, so a short text can demand an
    // enormous one. 64^20 is 2^120, and the message then names the largest 64-bit number as a
    // lower bound.
    ReadBif(text + "probability ( c | " + parents + " ) { default 0.5, 0.5; }",
            "big.bif");
    ADD_FAILURE() << "read without error";
  } catch (const LoadError& e) {
    // message() is compared without the source name and place, which what() puts in front; the
    // line is checked separately.
    EXPECT_EQ(e.message(),
              "the table of 'c' would hold more than 18446744073709551615 "
              "numbers, more than the limit of 33554432");
    EXPECT_EQ(e.line(), 22);
  }
  try {
    // Five parents give 64^5 = 2^30 rows, times 2 states 2^31 = 2147483648 numbers. That fits a
    // 64-bit size but exceeds the limit of 2^25, so this case reaches the bound and not the
    // overflow check.
    ReadBif(
        text + "probability ( c | p0, p1, p2, p3, p4 ) { default 0.5, 0.5; }",
        "big.bif");
    ADD_FAILURE() << "read without error";
  } catch (const LoadError& e) {
    EXPECT_EQ(e.message(),
              "the table of 'c' would hold 2147483648 numbers, more than the "
              "limit of 33554432");
  }
}

// --- Writer ----------------------------------------------------------------

TEST(BifWrite, ShortestNumbersAndWhatIsDropped) {
  Network net;
  // Sized before the references below are taken; adding a variable later could move the vector's
  // storage and leave them dangling.
  net.variables.resize(2);
  Variable& a = net.variables[0];
  a.name = "a";
  a.label = "The A";
  a.role = Role::kTarget;
  a.states = {"x", "y"};
  a.table.present = true;
  a.table.rows = 1;
  // The difference must come out as the short 0.9, not as a long run of digits.
  a.table.probabilities = {0.1, 1 - 0.1};
  a.table.totalN = {100};
  a.table.given = {1};
  Variable& b = net.variables[1];
  // The blank forces quotes in the output, which the writer then reports as a possible trouble for
  // other tools.
  b.name = "b c";
  b.states = {"0", "1"};
  b.parents = {0};
  b.table.present = true;
  b.table.rows = 2;
  // 5e-324 is the smallest positive double and must not be flushed to zero. The thirds need 16
  // digits to read back to the same value.
  b.table.probabilities = {1.0 / 3, 2.0 / 3, 5e-324, 1};
  // Zeros do not count as a loss, so the report speaks of totalN for one variable, a, only.
  b.table.totalN = {0, 0};
  b.table.given = {1, 1};
  // The second copy of the arc cannot be expressed in BIF, where an arc is just a parent in a
  // header, so it is reported as repeated.
  net.arcs = {{0, 1}, {0, 1}};
  net.settings.sigLevel = 0.01;

  std::ostringstream out;
  Dropped dropped;
  WriteBif(net, out, &dropped);
  // Fixes the layout to the character. An empty network name becomes "unknown", a variable without
  // parents gets a table line, and one with parents gets a line per row.
  EXPECT_EQ(out.str(), R"(network unknown {
}
variable a {
  type discrete [ 2 ] { x, y };
}
variable "b c" {
  type discrete [ 2 ] { 0, 1 };
}
probability ( a ) {
  table 0.1, 0.9;
}
probability ( "b c" | a ) {
  (x) 0.3333333333333333, 0.6666666666666666;
  (y) 5e-324, 1;
}
)");
  // Compares the complete list in order, so a new kind of loss, or a change in wording or order,
  // has to be reflected here.
  EXPECT_EQ(dropped, (Dropped{"labels of 1 variable", "roles of 1 variable",
                              "totalN of 1 variable", "the build settings",
                              "1 repeated arcs",
                              "names written in quotes, which other tools "
                              "may misread: 'b c'"}));
  const Network back = ReadBif(out.str(), "w.bif");
  // Compares with plain equality and no tolerance: the shortest digits written must read back to
  // exactly the doubles set above.
  EXPECT_EQ(back.variables[1].table.probabilities, b.table.probabilities);
}

}  // namespace
}  // namespace bnpmml
