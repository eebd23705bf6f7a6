// The network value of a restore holds exactly the tables of the expected
// files, bit for bit, and keeps what it cannot place aside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bnpmml/load.h"
#include "bnpmml/network.h"
#include "i_bn_algorithm.h"
#include "network_expect.h"

namespace {

namespace fs = std::filesystem;
using bnpmml::Network;

using bnpmml_test::Bits;
using bnpmml_test::DataPath;
using bnpmml_test::FilesIn;
using bnpmml_test::ReadFile;

// Every variable of `expected` with its states, parents and rows, and no
// row that the expected file does not hold.
void ExpectEqual(const Network& net, const nlohmann::json& expected) {
  const auto& variables = expected.at("variables");
  // With equal counts, finding each expected name below also shows that the network has no extra
  // variable, as long as the expected names are distinct.
  ASSERT_EQ(net.variables.size(), variables.size());
  std::size_t parentCount = 0;
  for (const auto& want : variables) {
    const std::string name = want.at("name").get<std::string>();
    SCOPED_TRACE(name);
    const int v = net.FindVariable(name);
    // A fatal assertion leaves this function but not its caller, so ExpectFolder still goes on to
    // the next document.
    ASSERT_GE(v, 0);
    const bnpmml::Variable& got = net.variables[v];
    EXPECT_EQ(got.states, want.at("states").get<std::vector<std::string>>());
    std::vector<std::string> parents;
    // Parents are held as indices and compared as names. Their order matters, because the
    // positions of a row key follow it.
    for (int p : got.parents) parents.push_back(net.variables[p].name);
    ASSERT_EQ(parents, want.at("parents").get<std::vector<std::string>>());
    parentCount += parents.size();
    EXPECT_TRUE(got.strayRows.empty());
    ASSERT_TRUE(got.table.present);

    const std::size_t states = got.states.size();
    std::size_t given = 0;
    for (const auto& row : want.at("table")) {
      const auto key = row.at("key").get<std::vector<int>>();
      const auto values = row.at("values").get<std::vector<double>>();
      ASSERT_EQ(key.size(), got.parents.size());
      // An expected row holds one probability per state and then totalN, so a variable with two
      // states has three values.
      ASSERT_EQ(values.size(), states + 1);
      // RowIndex gets a bare pointer without a length, so the check of the key size above has to
      // come first.
      const std::size_t r = net.RowIndex(v, key.data());
      ASSERT_LT(r, got.table.rows);
      // RowStates must undo RowIndex: the row number found for a key gives back that same key.
      EXPECT_EQ(net.RowStates(v, r), key);
      ASSERT_TRUE(got.table.given[r]) << row.at("key").dump();
      // Probabilities lie row after row in one flat vector. With 3 states, state 1 of row 2 is at
      // 2 * 3 + 1 = 7. Bits are compared instead of values, so a difference that a tolerance would
      // hide still fails.
      for (std::size_t s = 0; s < states; ++s)
        EXPECT_EQ(Bits(got.table.probabilities[r * states + s]),
                  Bits(values[s]))
            << row.at("key").dump() << " state " << s;
      EXPECT_EQ(Bits(got.table.totalN[r]), Bits(values[states]));
      ++given;
    }
    // The marks are added up and compared with the number of expected rows. Each expected row was
    // already seen to be marked, so a higher sum means the network holds a row that the file
    // doesn't have.
    std::size_t marked = 0;
    for (std::uint8_t g : got.table.given) marked += g;
    EXPECT_EQ(marked, given);
  }
  EXPECT_EQ(net.arcs.size(), parentCount);
}

// Maps both spellings of a document to one expected file: net.pmml and net.shuffled.pmml each lead
// to net.expected.json. The size test keeps the subtraction from wrapping around on a short stem,
// and leaves a stem that is nothing but the suffix as it is.
fs::path ExpectedFor(const fs::path& document) {
  std::string stem = document.stem().string();
  const std::string shuffled = ".shuffled";
  if (stem.size() > shuffled.size() &&
      stem.compare(stem.size() - shuffled.size(), shuffled.size(), shuffled) ==
          0)
    stem.resize(stem.size() - shuffled.size());
  return document.parent_path() / (stem + ".expected.json");
}

void ExpectFolder(const fs::path& dir, std::size_t atLeast) {
  // NAME.pmml and NAME.shuffled.pmml, each with NAME.expected.json.
  const std::vector<std::string> documents = FilesIn(dir, {".pmml"});
  // Without a lower bound, an empty folder would pass because the loop below has nothing to check.
  EXPECT_GE(documents.size(), atLeast);
  for (const fs::path document : documents) {
    SCOPED_TRACE(document.string());
    const bnpmml::Loaded loaded = bnpmml::Load(document.string());
    EXPECT_EQ(loaded.format, bnpmml::Format::kPmml);
    EXPECT_TRUE(loaded.notes.empty());
    ExpectEqual(loaded.network,
                nlohmann::json::parse(ReadFile(ExpectedFor(document))));
    EXPECT_TRUE(bnpmml::Validate(loaded.network).empty());
  }
}

TEST(FromRestored, RepositoryNetworksEqualExpectedTables) {
  ExpectFolder(DataPath("networks"), 8);
}

TEST(FromRestored, SharedNetworksEqualExpectedTables) {
  const char* dir = std::getenv("BNPMML_SHARED_NETWORKS");
  // The shared networks are optional: without the variable the test counts as skipped, not as
  // failed.
  if (!dir) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS is not set";
  ExpectFolder(dir, 26);
}

// What the restore gives besides tables: settings, roles, kinds, bins.
TEST(FromRestored, CarriesKindsAndFields) {
  const Network net = bnpmml::Load(DataPath("cli/broken.pmml")).network;
  const int f = net.FindVariable("f");
  ASSERT_GE(f, 0);
  EXPECT_EQ(net.variables[f].kind, bnpmml::Kind::kDiscretised);
  // Two cut points split the range into three bins, one for each of the three states below.
  EXPECT_EQ(net.variables[f].cutPoints, (std::vector<double>{1, 2}));
  EXPECT_EQ(net.variables[f].states,
            (std::vector<std::string>{"low", "mid", "high"}));
  const int a = net.FindVariable("a");
  ASSERT_GE(a, 0);
  EXPECT_EQ(net.variables[a].kind, bnpmml::Kind::kCategoricalText);
  EXPECT_EQ(net.FindState(a, "no"), 1);
  EXPECT_EQ(net.FindState(a, "maybe"), -1);
  // An index of -1, as FindVariable returns for an unknown name, is accepted here and gives -1
  // again.
  EXPECT_EQ(net.FindState(-1, "no"), -1);
  EXPECT_EQ(net.Children(a),
            (std::vector<int>{net.FindVariable("b"), net.FindVariable("e")}));
  // The table of d is absent, that of b misses a row.
  const int d = net.FindVariable("d");
  EXPECT_FALSE(net.variables[d].table.present);
  const int b = net.FindVariable("b");
  const bnpmml::Table& tb = net.variables[b].table;
  ASSERT_EQ(tb.rows, 4u);
  const int missing[] = {1, 1};  // a=no, c=no
  const std::size_t r = net.RowIndex(b, missing);
  EXPECT_FALSE(tb.given[r]);
  // A row that wasn't given still has its cells in the dense table, filled with NaN and with a
  // totalN of 0. The given mark is what tells it from a row that was read.
  EXPECT_TRUE(std::isnan(tb.probabilities[r * 2]));
  EXPECT_EQ(tb.totalN[r], 0);
}

// A host that walks a table by the parent list cannot index past it: the
// keys longer than the parent list (a link from an undeclared variable)
// are kept aside, and the dense table holds only rows it can place.
TEST(FromRestored, KeyLongerThanParentsIsKeptAside) {
  const Network net =
      bnpmml::Load(DataPath("network/unknown_parent.pmml")).network;
  const int b = net.FindVariable("b");
  ASSERT_GE(b, 0);
  const bnpmml::Variable& var = net.variables[b];
  ASSERT_EQ(var.parents.size(), 1u);
  // Both rows of b carry a key of two positions while b has one parent, so neither can be placed.
  // The values are kept whole: two probabilities and totalN.
  ASSERT_EQ(var.strayRows.size(), 2u);
  for (const bnpmml::StrayRow& stray : var.strayRows) {
    EXPECT_EQ(stray.key.size(), 2u);
    EXPECT_EQ(stray.values.size(), 3u);
  }
  ASSERT_EQ(var.table.rows, 2u);
  // The dense table keeps its two rows, one per state of the remaining parent, but neither is
  // marked as given. Each state index from RowStates must stay below the state count of its
  // parent.
  for (std::size_t r = 0; r < var.table.rows; ++r) {
    EXPECT_FALSE(var.table.given[r]);
    const std::vector<int> states = net.RowStates(b, r);
    ASSERT_EQ(states.size(), var.parents.size());
    for (std::size_t d = 0; d < states.size(); ++d)
      EXPECT_LT(static_cast<std::size_t>(states[d]),
                net.StateCount(var.parents[d]));
  }
  std::vector<std::string> texts;
  for (const bnpmml::Problem& p : bnpmml::Validate(net))
    texts.push_back(bnpmml::ProblemText(net, p));
  // A key position beyond the parent list has no name to show, so it's printed by number, as in
  // #1=0. The two strayed rows also leave both combinations of the table empty, which is the third
  // problem.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "b (a=yes, #1=0): key has 2 positions for 1 parent",
                       "b (a=no, #1=0): key has 2 positions for 1 parent",
                       "b: 2 parent-category combinations have no row, e.g. "
                       "a=yes; a=no"}));
}

// A dense table past the floor of cells is held only for as many numbers
// as the document gave; a few rows over many parents are kept aside whole.
TEST(FromRestored, TableTooLargeForItsRowsIsKeptAside) {
  // Three numbers for each of 2^24 rows would make 50,331,648 cells, while the document gives a
  // single row for x.
  constexpr int kParents = 24;  // 2^24 rows of 2 states and totalN
  std::string fields;
  std::string links;
  std::string tables;
  std::string names;
  std::string key;
  const std::string states =
      "<Value value=\"y\" property=\"valid\"/>"
      "<Value value=\"n\" property=\"valid\"/>";
  for (int i = 0; i < kParents; ++i) {
    const std::string p = "p" + std::to_string(i);
    fields += "<DataField name=\"" + p +
              "\" optype=\"categorical\" dataType=\"string\">" + states +
              "</DataField>";
    links += "<Link>" + p + "; x; yes</Link>";
    tables += "<ConditionalTable fieldName=\"" + p +
              "\" parentsNumber=\"0\"><names>y; n</names>"
              "<row totalN=\"1\">0.5; 0.5</row></ConditionalTable>";
    // The names of the table of x list the 24 parents first and its own states after them. The row
    // has the same layout: 24 parent states, then two probabilities.
    names += p + "; ";
    key += "y; ";
  }
  const std::string doc =
      "<PMML version=\"4.0\"><DataDictionary>" + fields +
      "<DataField name=\"x\" optype=\"categorical\" dataType=\"string\">" +
      states +
      "</DataField></DataDictionary><MiningBuildTask><Extension>"
      "<BayesNetSettings><ParameterLearning method=\"maxLikelihood\">"
      "<LinkSource>" +
      links + "</LinkSource><ConditionalTables>" + tables +
      "<ConditionalTable fieldName=\"x\" parentsNumber=\"24\"><names>" + names +
      "y; n</names><row totalN=\"1\">" + key +
      "0.5; 0.5</row></ConditionalTable></ConditionalTables>"
      "</ParameterLearning></BayesNetSettings></Extension></MiningBuildTask>"
      "</PMML>";
  const Network net = bnpmml::LoadBytes(doc, "many.pmml").network;
  const int x = net.FindVariable("x");
  ASSERT_GE(x, 0);
  const bnpmml::Variable& var = net.variables[x];
  ASSERT_EQ(var.parents.size(), static_cast<std::size_t>(kParents));
  EXPECT_FALSE(var.table.present);
  EXPECT_TRUE(var.table.probabilities.empty());
  ASSERT_EQ(var.strayRows.size(), 1u);
  // Each parent is in state y, the first one declared, so the key is 24 zeros. The values end with
  // the totalN of 1.
  EXPECT_EQ(var.strayRows[0].key, std::vector<int>(kParents, 0));
  EXPECT_EQ(var.strayRows[0].values, (std::vector<double>{0.5, 0.5, 1}));
  const std::vector<bnpmml::Problem> problems = bnpmml::Validate(net);
  // Exactly one problem is expected: the missing combinations of a table that isn't held must not
  // be reported on top of it.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(bnpmml::ProblemText(net, problems[0]),
            "x: has a table too large to hold for the 1 row given");
}

// Only the bundled network model library's objects can be read.
TEST(FromRestored, RefusesAnObjectOfAnotherLibrary) {
  // The class overrides nothing and can still be created, so it is a valid object of the interface
  // that merely isn't of the bundled library's own type.
  class Foreign : public TarnBayesNet::IBNAlgorithm {};
  Foreign foreign;
  try {
    Network::FromRestored(foreign);
    ADD_FAILURE() << "a foreign network object was read";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be read"), std::string::npos)
        << e.what();
  }
}

}  // namespace
