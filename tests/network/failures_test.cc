// One failure type per entry point: loading throws LoadError, writing
// WriteError, whatever the format.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bnpmml/formats.h"
#include "bnpmml/load.h"

namespace {

using bnpmml::Format;
using bnpmml::LoadError;
using bnpmml::Network;

const char kBif[] =
    "network n { }\n"
    "variable a { type discrete [ 2 ] { x, y }; }\n"
    "variable b { type discrete [ 2 ] { x, y }; }\n"
    "probability ( a ) { table 0.5, 0.5; }\n"
    "probability ( b | a ) { (x) 1, 0; (y) 0, 1; }\n";

TEST(Failures, AFormatWrittenOnlyIsALoadError) {
  for (Format format : {Format::kDot, Format::kSvg, Format::kPng}) {
    SCOPED_TRACE(bnpmml::FormatName(format));
    try {
      bnpmml::LoadBytes(kBif, "in.bif", format);
      FAIL() << "loaded";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.kind(), LoadError::Kind::kUnreadable);
      EXPECT_EQ(e.source(), "in.bif");
    }
  }
}

// Every reader counts a column in characters: "été" is three columns
// (six bytes) before the fault on its line.
TEST(Failures, ColumnsCountCharactersInEveryReader) {
  struct Placed {
    Format format;
    const char* text;
    int line, column;
  };
  const Placed kPlaced[] = {
      // the '?' after "variable été { ... } "
      {Format::kBif,
       "network n { }\nvariable \xc3\xa9t\xc3\xa9 { type discrete [ 2 ] { "
       "x, y }; } ?\n",
       2, 48},
      // the '?' where a key should be
      {Format::kJson, "{\"name\": \"\xc3\xa9t\xc3\xa9\", ?}", 1, 17},
      // the '/' of the end tag where an element's name should be
      {Format::kXmlBif,
       "<BIF><NETWORK><NAME>\xc3\xa9t\xc3\xa9</NAME> <</NETWORK></BIF>", 1, 33},
      // a byte order mark takes no column
      {Format::kJson, "\xef\xbb\xbf{?}", 1, 2},
  };
  for (const Placed& p : kPlaced) {
    SCOPED_TRACE(p.text);
    try {
      bnpmml::LoadBytes(p.text, "in", p.format);
      FAIL() << "loaded";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.line(), p.line);
      EXPECT_EQ(e.column(), p.column);
    }
  }
}

struct Malformed {
  const char* name;
  void (*breakIt)(Network&);
  const char* words;
};

const Malformed kMalformed[] = {
    {"TableShorterThanItsRows",
     [](Network& net) { net.variables[1].table.probabilities.resize(3); },
     "the table of 'b' does not have the shape of its parents' states"},
    {"ParentOfNoVariable",
     [](Network& net) { net.variables[1].parents.push_back(5); },
     "parent index 5 of 'b' names no variable"},
    {"ArcOfNoVariable",
     [](Network& net) {
       net.arcs.push_back({0, 9});
     },
     "arc 0 -> 9 names no variable"},
};

// Every writer refuses the same malformed values in the same words, before
// it writes anything.
TEST(Failures, EveryWriterRefusesAValueItCannotWalk) {
  for (const Malformed& m : kMalformed) {
    for (Format format : {Format::kPmml, Format::kPmmlBn, Format::kBif,
                          Format::kXmlBif, Format::kJson, Format::kDot}) {
      SCOPED_TRACE(std::string(m.name) + " as " + bnpmml::FormatName(format));
      Network net = bnpmml::LoadBytes(kBif, "in.bif").network;
      m.breakIt(net);
      std::ostringstream out;
      try {
        bnpmml::Write(net, format, out);
        FAIL() << "written";
      } catch (const bnpmml::WriteError& e) {
        EXPECT_EQ(std::string(e.what()), m.words);
      }
      EXPECT_EQ(out.str(), "");
    }
  }
}

}  // namespace
