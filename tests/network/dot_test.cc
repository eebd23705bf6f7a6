// The DOT writer and the pictures Graphviz lays out from it.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "bnpmml/formats.h"

namespace bnpmml {
namespace {

// Names that DOT must quote or escape, a discretised variable and an arc
// given twice.
Network Drawn() {
  Network net;
  net.name = "g \"1\"";
  // The third name ends in a single backslash. Written unescaped, it would escape the closing
  // quote of its DOT string.
  for (const char* name : {"plain", "say \"hi\"", "back\\", "cut"}) {
    Variable v;
    v.name = name;
    v.states = {"a", "b"};
    net.variables.push_back(v);
  }
  net.variables[3].kind = Kind::kDiscretised;
  // The arc 0 -> 1 appears twice, so four entries make three distinct edges.
  net.arcs = {{0, 1}, {1, 2}, {0, 1}, {2, 3}};
  return net;
}

// Comparing the whole text also fixes the order: nodes follow the variables, and edges follow the
// first appearance of each arc.
TEST(DotWriter, OneNodePerVariableOneEdgePerDistinctArc) {
  std::ostringstream out;
  WriteDot(Drawn(), out, nullptr);
  EXPECT_EQ(out.str(),
            "digraph \"g \\\"1\\\"\" {\n"
            "  node [shape=ellipse];\n"
            "  \"plain\";\n"
            "  \"say \\\"hi\\\"\";\n"
            "  \"back\\\\\";\n"
            "  \"cut\" [shape=box, style=rounded];\n"
            "  \"plain\" -> \"say \\\"hi\\\"\";\n"
            "  \"say \\\"hi\\\"\" -> \"back\\\\\";\n"
            "  \"back\\\\\" -> \"cut\";\n"
            "}\n");
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(PictureWriter, DrawsEveryVariableAndDistinctArc) {
  Network net = Drawn();
  // This name holds characters that are special in XML, which the names from Drawn() lack apart
  // from quotes.
  net.variables[1].name = "a & <b>";
  std::ostringstream svg;
  WritePicture(net, Format::kSvg, svg, nullptr);
  const std::string text = svg.str();
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text.substr(0, 80);
  EXPECT_EQ(Occurrences(text, "class=\"node\""), 4u);
  EXPECT_EQ(Occurrences(text, "class=\"edge\""), 3u);
  // The names as drawn: escaped for XML, the backslash single again.
  EXPECT_NE(text.find(">a &amp; &lt;b&gt;</text>"), std::string::npos);
  EXPECT_NE(text.find(">back\\</text>"), std::string::npos);

  std::ostringstream png;
  WritePicture(net, Format::kPng, png, nullptr);
  // These are the eight signature bytes that open every PNG file. None of them is zero, so
  // comparing with a string literal covers all eight.
  EXPECT_EQ(png.str().substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(PictureWriter, RefusesAFormatThatIsNoPicture) {
  std::ostringstream out;
  EXPECT_THROW(WritePicture(Drawn(), Format::kDot, out, nullptr), WriteError);
}

}  // namespace
}  // namespace bnpmml
