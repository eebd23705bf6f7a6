// Writing PMML: restoring what was written gives the network back, every
// number bit for bit, and the restored object (its dump) is the one the
// original document gives; what the vocabulary cannot hold is named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bn_network.h"
#include "bnpmml/bnpmml_parser.h"
#include "bnpmml/formats.h"
#include "bnpmml/load.h"
#include "network_expect.h"
#include "network_json.h"

namespace bnpmml {
namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using bnpmml_test::ReadFile;

std::string ToPmml(const Network& net, Dropped* dropped) {
  std::ostringstream out;
  WritePmml(net, out, dropped);
  return out.str();
}

Network Restore(const std::string& pmml) {
  return LoadBytes(pmml, "written.pmml", Format::kPmml).network;
}

// The `dump` of what the restore makes of `pmml`.
std::string Dump(const std::string& pmml) {
  // The process id keeps test processes running side by side off each other's file. Calls within
  // one process share the name, which works because each call removes its file before it returns.
  const fs::path path = fs::temp_directory_path() /
                        ("pmml_writer_test_" + std::to_string(getpid()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file; a named one could still hold bytes in its buffer when `in` reads below. Binary mode
  // keeps line ends as they are.
  std::ofstream(path, std::ios::binary) << pmml;
  BNPMMLParser parser;
  EXPECT_TRUE(parser.InitialXerces());
  std::ifstream in(path, std::ios::binary);
  auto net =
      TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in));
  fs::remove(path);
  if (!net) return "no network";
  std::ostringstream out;
  bnpmml_cli::WriteNetworkJson(out, *net);
  return out.str();
}

// restore -> write -> restore gives the same network and the same dump.
void ExpectRoundTrip(const fs::path& path) {
  SCOPED_TRACE(path.string());
  const std::string original = ReadFile(path);
  const Network net = Restore(original);
  Dropped dropped;
  const std::string written = ToPmml(net, &dropped);
  // An empty Dropped means the writer reports no loss; the two checks that follow test that, first
  // on the network value and then on the dump made through the parser.
  EXPECT_EQ(dropped, Dropped{});
  EXPECT_EQ(bnpmml_test::Differences(net, Restore(written)),
            std::vector<std::string>{});
  EXPECT_EQ(Dump(written), Dump(original));
}

std::vector<fs::path> PmmlFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".pmml") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PmmlWriterTest, SharedDocumentsRoundTrip) {
  const char* folder = std::getenv("BNPMML_SHARED_NETWORKS");
  if (!folder) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS not set";
  const auto files = PmmlFiles(folder);
  // Guards against an empty or incomplete folder, over which the loop would pass with little or
  // nothing checked. EXPECT lets the documents that are there still be tried.
  EXPECT_EQ(files.size(), 26u);
  for (const fs::path& path : files) ExpectRoundTrip(path);
}

TEST(PmmlWriterTest, RepositoryDocumentsRoundTrip) {
  for (const char* file : {"networks/asia.pmml", "networks/alarm.shuffled.pmml",
                           "networks/link.shuffled.pmml", "cli/fields.pmml"})
    ExpectRoundTrip(fs::path(BNPMML_TEST_DATA) / file);
}

// A network born in a format without settings, labels or totals comes back
// as it went, with the build mode that its arcs imply.
TEST(PmmlWriterTest, BifNetworksRoundTrip) {
  for (const char* file : {"alarm.bif", "asia.bif", "child.bif", "water.bif"}) {
    SCOPED_TRACE(file);
    Network net =
        ReadBif(ReadFile(fs::path(BNPMML_TEST_DATA) / "networks" / file), file);
    Dropped dropped;
    const Network back = Restore(ToPmml(net, &dropped));
    EXPECT_EQ(dropped, Dropped{});
    // Changed only after the text was written, so the writer saw the build mode that ReadBif gave;
    // the 1 belongs to the expected side of the comparison alone.
    net.settings.buildMode = 1;
    EXPECT_EQ(bnpmml_test::Differences(net, back), std::vector<std::string>{});
  }
}

// Fills the table of `v` with numbers from `next`, every row given.
template <typename Next>
void FillTable(Network& net, int v, Next next) {
  // The parents and their states must be set before this call, as they fix the number of rows. On
  // failure ASSERT leaves only this function, not the caller.
  ASSERT_TRUE(net.AllocateTable(v, 1 << 20));
  Table& table = net.variables[v].table;
  for (double& p : table.probabilities) p = next();
  std::fill(table.given.begin(), table.given.end(), 1);
}

// Every field the vocabulary carries, with texts and numbers that a careless
// writer would get wrong.
Network Awkward() {
  Network net;
  net.settings.continueTraining = true;
  net.settings.paramLearnMethod = 2;
  net.settings.indTestMethod = 1;
  // The sum is 0.30000000000000004, not 0.3, so a writer that prints fewer than 17 digits changes
  // it.
  net.settings.sigLevel = 0.1 + 0.2;
  net.settings.maxNumFields = 0;
  net.settings.maxCondSetSize = 12;
  net.settings.structType = 1;
  net.settings.buildMode = 1;
  net.listwiseDeletion = true;
  net.weight = Weight{"w & \"v\"", "the weight", 2};

  Variable text;
  text.name = "caf\xC3\xA9 <&> \"'";
  // An XML parser turns a raw tab, line feed or return inside an attribute into a space, so there
  // they survive only as character references.
  text.label = "tab\there, line\nthere, return\rthere";
  text.role = Role::kTarget;
  text.states = {"x&y", "<z>", "\"q\""};
  text.stateLabels = std::vector<std::string>{"X", "  spaced  ", "\t"};
  text.invalidValues = {{true, "?", 0, "unknown"}, {true, "--", 0, ""}};

  Variable numeric;
  numeric.name = "count";
  numeric.role = Role::kNone;
  numeric.kind = Kind::kCategoricalNumeric;
  numeric.states = {"2", "1.5", "-3", "1e+300"};
  numeric.stateValues = std::vector<double>{2, 1.5, -3, 1e300};
  numeric.invalidValues = {{false, "", -1, "not counted"}};
  // The second number is the smallest normal double. Just below it begin the subnormals, which
  // NamesWhatItCannotCarry expects to be reported as lost in this same place.
  numeric.invalidRange = std::make_pair(100.0, 2.2250738585072014e-308);

  Variable bins;
  bins.name = "temp";
  bins.label = "Temperature";
  bins.kind = Kind::kDiscretised;
  bins.states = {"cold", "1", "hot"};
  bins.binValues = std::vector<std::string>{"cold", "1", "hot"};
  // Compares equal to 0.0, so a lost sign shows only where bits are compared.
  bins.low = -0.0;
  bins.high = 1.7976931348623157e308;
  bins.cutPoints = {2.2250738585072014e-308, 0.30000000000000004};
  bins.invalidValues = {{false, "", 999, "sensor fault"}};

  Variable plain;  // discretised without bin names
  plain.name = "level";
  plain.kind = Kind::kDiscretised;
  plain.states = {"0", "1"};
  plain.low = -1;
  plain.high = 1;
  plain.cutPoints = {0};

  net.variables = {text, numeric, bins, plain};
  // Parents follow the order of the arcs into the variable: variable 3 has 2, 1, 0 because its
  // arcs are listed 2->3, 1->3, 0->3. The repeated arc 0->1 must come back as an arc without
  // giving variable 1 a second parent 0.
  net.variables[1].parents = {0, 2};
  net.variables[3].parents = {2, 1, 0};
  net.arcs = {{0, 1}, {2, 1}, {0, 1}, {2, 3}, {1, 3}, {0, 3}};

  // Numbers of every magnitude, from random bits.
  std::mt19937_64 random(7);
  // Infinities and NaN are drawn again. The generator is captured by reference, so although
  // FillTable takes `next` by value, each table continues the sequence instead of repeating it.
  auto next = [&] {
    for (;;) {
      const std::uint64_t bits = random();
      double x;
      std::memcpy(&x, &bits, sizeof x);
      if (std::isfinite(x)) return x;
    }
  };
  // Runs after the parents are set, giving 1, 9, 1 and 36 rows: the parents of variable 3 have 3,
  // 4 and 3 states.
  for (int v = 0; v < 4; ++v) FillTable(net, v, next);
  Table& counts = net.variables[1].table;
  counts.totalN[0] = 12.5;
  counts.totalN[1] = kNaN;
  counts.totalN[2] = -0.0;
  // Rows never given stay missing.
  Table& levels = net.variables[3].table;
  levels.given[5] = 0;
  // Row 5 of a two-state variable starts at 5 * 2 = 10. The numbers FillTable put there are
  // cleared, so the row is missing in its numbers as well as in `given`.
  std::fill_n(levels.probabilities.begin() + 10, 2, kNaN);
  // A row whose key has no place, kept aside: bin 5 of a two-bin parent.
  net.variables[1].strayRows = {{{0, 5}, {0.5, 0.25, 0.25, 0, 7}}};
  return net;
}

TEST(PmmlWriterTest, AwkwardNetworkRoundTrips) {
  const Network net = Awkward();
  Dropped dropped;
  const std::string written = ToPmml(net, &dropped);
  EXPECT_EQ(dropped, Dropped{});
  EXPECT_EQ(bnpmml_test::Differences(net, Restore(written)),
            std::vector<std::string>{})
      << written;
  // Writing what was restored gives the same document.
  EXPECT_EQ(ToPmml(Restore(written), nullptr), written);
}

TEST(PmmlWriterTest, RefusesATableOfAnotherShapeBeforeWriting) {
  Network net = Awkward();
  // The states of the parents call for 36 rows; the table now says 35, while its numbers stay.
  net.variables[3].table.rows -= 1;
  std::ostringstream out;
  try {
    WritePmml(net, out, nullptr);
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "the table of 'level' does not have the shape of its "
                 "parents' states");
  }
  // Nothing may reach the stream before the shape is checked, or a refused network would leave
  // part of a document behind.
  EXPECT_EQ(out.str(), "");
}

// What the vocabulary cannot hold is named, once per kind of loss.
TEST(PmmlWriterTest, NamesWhatItCannotCarry) {
  struct Case {
    const char* what;
    void (*change)(Network&);
    Dropped dropped;
  } cases[] = {
      {"name and properties",
       [](Network& n) {
         n.name = "net";
         n.properties = {"a = b"};
         n.variables[0].properties = {"position = (1, 2)"};
         n.variables[2].properties = {"x"};
       },
       {"properties of variables (caf\xC3\xA9 <&> \"', temp)",
        "the network's name", "the network's properties"}},
      {"subnormal numbers in attributes",
       [](Network& n) {
         // A cut point, a range bound and a total all go below the normal range, yet the three
         // share one entry.
         n.variables[2].cutPoints[0] = 4.9406564584124654e-324;
         n.variables[1].invalidRange->second = -5e-324;
         n.variables[1].table.totalN[3] = 1e-310;
       },
       {"subnormal numbers of attributes (restore as 0)"}},
      {"a repeated name",
       [](Network& n) { n.variables[3].name = "count"; },
       {"variables whose name an earlier variable has (count)",
        "arcs of variables whose name an earlier variable has"}},
      {"an infinite cut point",
       [](Network& n) {
         n.variables[3].cutPoints[0] = std::numeric_limits<double>::infinity();
       },
       {"infinite bounds and cut points (restore as the largest finite "
        "double) (level)"}},
      {"a role the vocabulary has no word for",
       [](Network& n) { n.variables[2].role = Role::kWeight; },
       {"roles other than none, target and predictor (temp)"}},
      {"parents in another order than their arcs",
       [](Network& n) {
         // The arcs give 2, 1, 0. The product of the parents' states is 36 in this order too, so
         // the table still has the right shape and the loss is reported instead of thrown.
         n.variables[3].parents = {1, 2, 0};
       },
       {"parents other than the arcs give, in their order (level)"}},
      {"a weight that rounds otherwise",
       [](Network& n) { n.weight->rounding = 0; },
       {"the weight's rounding (restores as 2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Awkward alone drops nothing, as AwkwardNetworkRoundTrips checks, so what is reported here
    // comes from the change.
    Network net = Awkward();
    c.change(net);
    Dropped dropped;
    ToPmml(net, &dropped);
    EXPECT_EQ(dropped, c.dropped);
  }
}

}  // namespace
}  // namespace bnpmml
