// Public networks restore exactly: every variable's states, parents and
// table, value for value and bit for bit, against the expected JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "numbers.h"
#include "test_util.h"

using bnpmml_test::DataPath;
using bnpmml_test::FindVar;
using bnpmml_test::ReadFile;
using bnpmml_test::Restored;
using bnpmml_test::RestoreFile;
using TarnBayesNet::BNVariable;
using TarnBayesNet::CPTable;

namespace {

// Restores four networks, each from a plain and a shuffled document, and compares every variable
// with an expected JSON file shared by both forms. Variables are matched by name, parents are
// translated from indexes to names, and table rows are looked up by key, so the order of variables
// in the document does not matter. Bits turns doubles into integers for the comparison, which
// tells 0.0 from -0.0 and lets a NaN equal itself. A second test checks that the readers behind
// both sides turn the same literal into the same bits.
std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits(values.size());
  // The data pointer of an empty vector may be null, which memcpy must not be given even for a
  // size of zero.
  if (!values.empty())
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
  return bits;
}

// Seventeen significant digits are enough to tell any two different finite doubles apart. The
// longest text, such as -2.2250738585072014e-308, has 24 characters; with the space and the
// terminator that is 26 of the 32 bytes.
std::string Show(const std::vector<double>& values) {
  std::string text;
  char buf[32];
  for (double v : values) {
    std::snprintf(buf, sizeof buf, "%.17g ", v);
    text += buf;
  }
  return text;
}

// Files: NAME.pmml (or its shuffled variant) and NAME.expected.json.
struct Network {
  const char* name;
  bool shuffled;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the parameter in
// messages.
void PrintTo(const Network& n, std::ostream* os) {
  *os << n.name << (n.shuffled ? ".shuffled" : "");
}

// Test names may not contain a dot, so the suffix differs from the one in the file name: asia
// gives "asia" and "asiaShuffled".
std::string PrintName(const testing::TestParamInfo<Network>& info) {
  return std::string(info.param.name) + (info.param.shuffled ? "Shuffled" : "");
}

class NetworkRestore : public testing::TestWithParam<Network> {};

TEST_P(NetworkRestore, TablesEqualExpected) {
  const Network& n = GetParam();
  const std::string base = DataPath(std::string("networks/") + n.name);
  Restored r = RestoreFile(base + (n.shuffled ? ".shuffled.pmml" : ".pmml"));
  ASSERT_NE(r.net, nullptr);
  EXPECT_EQ(r.err, "");
  const nlohmann::json expected =
      nlohmann::json::parse(ReadFile(base + ".expected.json"));
  const auto& variables = expected.at("variables");
  ASSERT_EQ(r.net->GetVariableCount(), static_cast<int>(variables.size()));

  size_t arcs = 0;
  for (const auto& want : variables) {
    const std::string name = want.at("name").get<std::string>();
    SCOPED_TRACE(name);
    int index = FindVar(*r.net, name);
    // A negative index means that the name was not found, and the test must stop before using it.
    ASSERT_GE(index, 0);
    const BNVariable& got = r.net->GetVariable(index);
    EXPECT_EQ(got.info.categories,
              want.at("states").get<std::vector<std::string>>());

    std::vector<std::string> parents;
    for (int p : got.parents)
      parents.push_back(r.net->GetVariable(p).info.name);
    EXPECT_EQ(parents, want.at("parents").get<std::vector<std::string>>());
    // Each parent entry stands for one arc, so the sum over all variables must equal the size of
    // the network's arc list.
    arcs += got.parents.size();

    const auto& rows = want.at("table");
    // The loop below finds missing rows but not surplus ones; comparing the sizes covers those.
    EXPECT_EQ(got.table.size(), rows.size());
    for (const auto& row : rows) {
      const auto key = row.at("key").get<std::vector<int>>();
      const auto values = row.at("values").get<std::vector<double>>();
      CPTable::const_iterator it = got.table.find(key);
      if (it == got.table.end()) {
        ADD_FAILURE() << "no row for key " << row.at("key").dump();
        continue;
      }
      EXPECT_EQ(Bits(it->second), Bits(values))
          << "key " << row.at("key").dump() << "\n  got  " << Show(it->second)
          << "\n  want " << Show(values);
    }
  }
  EXPECT_EQ(r.net->GetArcs().size(), arcs);
}

INSTANTIATE_TEST_SUITE_P(
    Networks, NetworkRestore,
    testing::Values(Network{"asia", false}, Network{"asia", true},
                    Network{"alarm", false}, Network{"alarm", true},
                    Network{"water", false}, Network{"water", true},
                    Network{"link", false}, Network{"link", true}),
    PrintName);

// The comparison above is only as good as the agreement of the two number
// readers: the JSON library's and the one the tables are read with. Every
// number literal of the expected files must read to the same bits through
// both, and through strtod, which rounds correctly.
// Collects the literal text of every floating-point number of a JSON text.
struct FloatLiterals : nlohmann::json_sax<nlohmann::json> {
  std::vector<std::string> literals;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  // The parser hands over the literal as written beside its own value, and only the text is kept.
  // Integers arrive through the other callbacks, so a plain 0 or 1 is not collected.
  bool number_float(number_float_t, const string_t& text) override {
    literals.push_back(text);
    return true;
  }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception&) override {
    // Returning false makes sax_parse return false, which the test asserts against.
    return false;
  }
};

TEST(NetworkNumbers, JsonAndTableReadersAgree) {
  size_t checked = 0;
  for (const char* name : {"asia", "alarm", "water", "link"}) {
    SCOPED_TRACE(name);
    const std::string text =
        ReadFile(DataPath(std::string("networks/") + name + ".expected.json"));
    FloatLiterals numbers;
    ASSERT_TRUE(nlohmann::json::sax_parse(text, &numbers));
    for (const std::string& literal : numbers.literals) {
      // Parsing the literal as a whole document sends it through the same reader that the expected
      // files go through.
      double json = nlohmann::json::parse(literal).get<double>();
      double stream = StreamToDouble(literal);
      double c = std::strtod(literal.c_str(), nullptr);
      ASSERT_EQ(Bits({json}), Bits({stream})) << literal;
      ASSERT_EQ(Bits({json}), Bits({c})) << literal;
      ++checked;
    }
  }
  // Guards against a pass in which few or no literals were collected.
  EXPECT_GT(checked, 10000u);
}

}  // namespace
