// Helpers of the network tests that report through the test framework:
// reading the test data, and comparing what the BIF formats carry.
#ifndef BNPMML_TESTS_NETWORK_NETWORK_EXPECT_H_
#define BNPMML_TESTS_NETWORK_NETWORK_EXPECT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/network.h"
#include "network_compare.h"

namespace bnpmml_test {

// Full path of a file in tests/data.
inline std::string DataPath(const std::string& name) {
  return std::string(BNPMML_TEST_DATA) + "/" + name;
}

// Contents of a file; fails the test when it cannot be opened.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files directly in `folder` whose extension is one of `extensions`
// (".pmml", say), sorted.
inline std::vector<std::string> FilesIn(
    const std::string& folder, const std::vector<std::string>& extensions) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (std::find(extensions.begin(), extensions.end(),
                  entry.path().extension().string()) != extensions.end())
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Every field BIF and XMLBIF carry, numbers bit for bit (NaN of rows never
// given included). BIF gives the arcs by their children's blocks, so a
// network from elsewhere is compared by its parent lists alone (`arcs` false).
inline void ExpectSameNetwork(const bnpmml::Network& a,
                              const bnpmml::Network& b, bool arcs = true) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.properties, b.properties);
  ASSERT_EQ(a.variables.size(), b.variables.size());
  for (std::size_t v = 0; v < a.variables.size(); ++v) {
    const bnpmml::Variable& x = a.variables[v];
    const bnpmml::Variable& y = b.variables[v];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.states, y.states);
    EXPECT_EQ(x.parents, y.parents);
    EXPECT_EQ(x.properties, y.properties);
    EXPECT_EQ(x.table.present, y.table.present);
    EXPECT_EQ(x.table.rows, y.table.rows);
    EXPECT_EQ(x.table.given, y.table.given);
    ASSERT_EQ(x.table.probabilities.size(), y.table.probabilities.size());
    for (std::size_t i = 0; i < x.table.probabilities.size(); ++i)
      ASSERT_EQ(Bits(x.table.probabilities[i]), Bits(y.table.probabilities[i]))
          << "cell " << i;
  }
  if (!arcs) return;
  ASSERT_EQ(a.arcs.size(), b.arcs.size());
  for (std::size_t i = 0; i < a.arcs.size(); ++i) {
    EXPECT_EQ(a.arcs[i].from, b.arcs[i].from);
    EXPECT_EQ(a.arcs[i].to, b.arcs[i].to);
  }
}

}  // namespace bnpmml_test

#endif  // BNPMML_TESTS_NETWORK_NETWORK_EXPECT_H_
