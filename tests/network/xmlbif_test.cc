// The XMLBIF reader and writer: the peers' files, the table order, broken
// and hostile documents, and writing back what was read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bnpmml/formats.h"
#include "network_expect.h"

namespace bnpmml {
namespace {

using bnpmml_test::DataPath;
using bnpmml_test::ExpectSameNetwork;
using bnpmml_test::FilesIn;
using bnpmml_test::ReadFile;
using bnpmml_test::SameBits;

// A document of one network around `body`.
std::string Doc(const std::string& body) {
  return "<BIF VERSION=\"0.3\"><NETWORK><NAME>n</NAME>\n" + body +
         "</NETWORK></BIF>";
}

// Two states mean two numbers per table row: a variable built with Var() needs 2 numbers without
// parents and 4 with one such parent.
const std::string kTwoStates = "<OUTCOME>s0</OUTCOME><OUTCOME>s1</OUTCOME>";
std::string Var(const std::string& name) {
  return "<VARIABLE TYPE=\"nature\"><NAME>" + name + "</NAME>" + kTwoStates +
         "</VARIABLE>\n";
}

TEST(XmlBifReader, ReadsTheLastGivenFastestInAnyOrderOfBlocks) {
  const Network net =
      ReadXmlBif(ReadFile(DataPath("xmlbif/weka_style.xml")), "w.xml");
  EXPECT_EQ(net.name, "lung & tub");
  EXPECT_EQ(net.properties, std::vector<std::string>{"author = nobody"});
  ASSERT_EQ(net.variables.size(), 3u);
  EXPECT_EQ(net.variables[0].name, "tub");  // blanks around a name dropped
  EXPECT_EQ(net.variables[0].properties,
            std::vector<std::string>{"position = (10, 20)"});
  EXPECT_EQ(net.variables[1].states, (std::vector<std::string>{"yes", "no"}));

  const Variable& either = net.variables[2];
  // Parents are indices into `variables`, so {1, 0} is lung and then tub, although tub is declared
  // first. This order also decides which parent varies slowest in the table.
  EXPECT_EQ(either.parents, (std::vector<int>{1, 0}));  // GIVEN order
  // There is one arc for each GIVEN, in the same order, and each points at the variable the table
  // is for.
  ASSERT_EQ(net.arcs.size(), 2u);
  EXPECT_EQ(net.arcs[0].from, 1);
  EXPECT_EQ(net.arcs[1].from, 0);
  EXPECT_EQ(net.arcs[1].to, 2);
  ASSERT_TRUE(either.table.present);
  // Two parents of two states each give 2 x 2 = 4 rows. The number for a state lies at row * 2 +
  // state, and the row is lung * 2 + tub, so lung = 1 and tub = 0 give row 2 and index 4.
  ASSERT_EQ(either.table.rows, 4u);
  // (lung, tub) = (no, yes) is the third block: lung slowest.
  EXPECT_EQ(either.table.probabilities[2 * 2], 0.7);
  EXPECT_EQ(either.table.probabilities[2 * 2 + 1], 0.3);
  EXPECT_EQ(either.table.probabilities[1 * 2], 0.8);
  // One flag for each row, not for each number: all four rows were given by the file.
  EXPECT_EQ(either.table.given, std::vector<std::uint8_t>(4, 1));
  // The format has no field for counts, so the reader fills in 0 for every row. The writer tests
  // rely on this when they compare `totalN`.
  EXPECT_EQ(either.table.totalN, std::vector<double>(4, 0.0));
  EXPECT_EQ(net.variables[1].table.probabilities,
            (std::vector<double>{0.1, 0.9}));
}

TEST(XmlBifReader, ReadsThePgmpyLayoutWithTheFirstGivenSlowest) {
  const Network net =
      ReadXmlBif(ReadFile(DataPath("xmlbif/asia_pgmpy.xml")), "a.xml");
  ASSERT_EQ(net.variables.size(), 8u);
  // FindVariable gives an index into `variables`, which is what `parents` holds too, so the two
  // can be compared directly below.
  const int dysp = net.FindVariable("dysp");
  ASSERT_EQ(dysp, 2);
  // The parents are looked up by name and not written as numbers, so this checks the GIVEN order
  // by itself, whatever place the file gives the two variables.
  EXPECT_EQ(net.variables[dysp].parents,
            (std::vector<int>{net.FindVariable("bronc"),
                              net.FindVariable("either")}));
  EXPECT_EQ(net.variables[dysp].properties,
            std::vector<std::string>{"weight = None"});
  // (bronc, either) = (no, yes) is the third row.
  EXPECT_EQ(net.variables[dysp].table.probabilities,
            (std::vector<double>{0.9, 0.1, 0.8, 0.2, 0.7, 0.3, 0.1, 0.9}));
  EXPECT_EQ(net.arcs.size(), 8u);
}

TEST(XmlBifReader, ReadsTheAgrumLayoutWithoutFetchingItsSchema) {
  // A default namespace and a schema location, as aGrUM writes them: the
  // names are read as written and no schema is loaded.
  const Network net =
      ReadXmlBif(ReadFile(DataPath("xmlbif/agrum_style.xml")), "agrum.xml");
  EXPECT_EQ(net.name, "rain");
  EXPECT_EQ(net.properties, std::vector<std::string>{"software aGrUM"});
  ASSERT_EQ(net.variables.size(), 3u);
  EXPECT_EQ(net.variables[0].properties,
            std::vector<std::string>{"cloudy sky"});
  EXPECT_EQ(net.variables[1].states,
            (std::vector<std::string>{"none", "some", "lots"}));
  const Variable& wet = net.variables[2];
  EXPECT_EQ(wet.parents, (std::vector<int>{0, 1}));
  // The parents have 2 and 3 states, which makes 6 rows. The row is cloudy * 3 + rain, so (yes,
  // none) is 1 * 3 + 0 = 3 and its first number is at index 6. Parents of unequal size would
  // expose a reader that multiplies by the wrong one.
  ASSERT_EQ(wet.table.rows, 6u);
  // (cloudy, rain) = (yes, none) is the fourth row: rain fastest.
  EXPECT_EQ(wet.table.probabilities[3 * 2], 0.9);
  // Index 5 * 2 + 1 = 11 is the last of the 12 numbers, so the table was filled to its end.
  EXPECT_EQ(wet.table.probabilities[5 * 2 + 1], 1.0);
}

TEST(XmlBifReader, KeepsAVariableWithoutDefinitionTableless) {
  // A variable without a DEFINITION is not an error: it is kept, and `present` is the only sign
  // that its probabilities are missing.
  const Network net = ReadXmlBif(Doc(Var("a")), "t.xml");
  ASSERT_EQ(net.variables.size(), 1u);
  EXPECT_FALSE(net.variables[0].table.present);
}

// One refused document and the full error it must give. Line and column count from 1, and 0, 0
// stands for an error without a place, as when NETWORK is absent and there is no element to point
// at.
struct Broken {
  const char* what;
  std::string document;
  LoadError::Kind kind;
  int line;
  int column;
  std::string message;
};

TEST(XmlBifReader, RefusesBrokenDocumentsWithThePlace) {
  using K = LoadError::Kind;
  // The right size for a two-state variable without parents, so the cases that use it fail for the
  // reason they name and not for the count of numbers.
  const std::string table2 = "<TABLE>0.5 0.5</TABLE>";
  // For content errors the column is just past the start tag of the element at fault. In
  // "duplicate variable" the second VARIABLE tag takes 24 characters and NAME 6, so the place is
  // 3:31. A bad number is the exception and is reported where it starts itself: '0,5' stands after
  // two blanks on the third line of its DEFINITION, hence 5:3.
  const std::vector<Broken> cases = {
      {"not well-formed", "<BIF><NETWORK></BIF>", K::kUnreadable, 1, 17,
       "expected end of tag 'NETWORK'"},
      {"empty", "", K::kUnreadable, 1, 1, "invalid document structure"},
      {"other root", "<PMML/>", K::kNotANetwork, 1, 8,
       "the root element is 'PMML', not BIF"},
      {"no network", "<BIF VERSION=\"0.3\"/>", K::kNotANetwork, 0, 0,
       "no NETWORK in the BIF document"},
      {"two networks", "<BIF><NETWORK/><NETWORK/></BIF>", K::kNotANetwork, 1,
       26, "a second NETWORK"},
      {"duplicate variable", Doc(Var("a") + Var("a")), K::kNotANetwork, 3, 31,
       "the variable 'a' is declared twice"},
      {"duplicate state",
       Doc("<VARIABLE><NAME>a</NAME><OUTCOME>x</OUTCOME>\n<OUTCOME>x"
           "</OUTCOME></VARIABLE>"),
       K::kNotANetwork, 3, 10, "the state 'x' of 'a' is declared twice"},
      {"variable without name", Doc("<VARIABLE>" + kTwoStates + "</VARIABLE>"),
       K::kNotANetwork, 2, 11, "a VARIABLE without NAME"},
      {"empty variable name",
       Doc("<VARIABLE><NAME> </NAME>" + kTwoStates + "</VARIABLE>"),
       K::kNotANetwork, 2, 17, "a VARIABLE with an empty NAME"},
      {"decision variable",
       Doc("<VARIABLE TYPE=\"decision\"><NAME>d</NAME></VARIABLE>"),
       K::kNotANetwork, 2, 27,
       "the variable 'd' is of TYPE 'decision'; only nature variables are "
       "read"},
      {"table for an unknown variable",
       Doc(Var("a") + "<DEFINITION><FOR>b</FOR>" + table2 + "</DEFINITION>"),
       K::kNotANetwork, 3, 18, "the table is for 'b', not a declared variable"},
      {"given not declared",
       Doc(Var("a") + "<DEFINITION><FOR>a</FOR><GIVEN>c</GIVEN>" + table2 +
           "</DEFINITION>"),
       K::kNotANetwork, 3, 32,
       "the table of 'a' is given 'c', not a declared variable"},
      {"given twice",
       Doc(Var("a") + Var("b") +
           "<DEFINITION><FOR>a</FOR><GIVEN>b</GIVEN><GIVEN>b</GIVEN>"
           "<TABLE>1 0 1 0 1 0 1 0</TABLE></DEFINITION>"),
       K::kNotANetwork, 4, 48, "the table of 'a' is given 'b' twice"},
      {"second table",
       Doc(Var("a") + "<DEFINITION><FOR>a</FOR>" + table2 +
           "</DEFINITION>\n<DEFINITION><FOR>a</FOR>" + table2 +
           "</DEFINITION>"),
       K::kNotANetwork, 4, 18, "a second table for 'a'"},
      {"definition without for",
       Doc(Var("a") + "<DEFINITION>" + table2 + "</DEFINITION>"),
       K::kNotANetwork, 3, 13, "a DEFINITION without FOR"},
      {"definition without table",
       Doc(Var("a") + "<DEFINITION><FOR>a</FOR></DEFINITION>"), K::kNotANetwork,
       3, 13, "the DEFINITION of 'a' has no TABLE"},
      {"too few numbers",
       Doc(Var("a") + Var("b") +
           "<DEFINITION><FOR>a</FOR><GIVEN>b</GIVEN><TABLE>0.5 0.5 0.5"
           "</TABLE></DEFINITION>"),
       K::kNotANetwork, 4, 48,
       "the table of 'a' has 3 numbers, not 4 (2 parent combinations x 2 "
       "states)"},
      {"too many numbers",
       Doc(Var("a") + "<DEFINITION><FOR>a</FOR><TABLE>0.5 0.5 0</TABLE>"
                      "</DEFINITION>"),
       K::kNotANetwork, 3, 32,
       "the table of 'a' has 3 numbers, not 2 (1 parent combinations x 2 "
       "states)"},
      {"not a number",
       Doc(Var("a") + "<DEFINITION><FOR>a</FOR><TABLE>\n0.5\n  0,5</TABLE>"
                      "</DEFINITION>"),
       K::kNotANetwork, 5, 3, "the table of 'a' holds '0,5', not a number"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadXmlBif(c.document, "in.xml");
      // Reached only if nothing was thrown. ADD_FAILURE does not leave the function, so the
      // remaining cases still run.
      ADD_FAILURE() << "read";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      // The source is the name handed to ReadXmlBif, which is how a caller learns which input an
      // error belongs to.
      EXPECT_EQ(e.source(), "in.xml");
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.column(), c.column);
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(XmlBifReader, RefusesTableSizesBeforeAllocating) {
  // A child and parents of 100 states each: twenty parents make 10^40
  // rows, which cannot even be counted; nine make 10^20 numbers; four make
  // 10^10, still far more than the text holds.
  std::string hundred;
  // The states are named "0" to "99" because a variable may not declare the same state twice.
  for (int s = 0; s < 100; ++s)
    hundred += "<OUTCOME>" + std::to_string(s) + "</OUTCOME>";
  std::string vars = "<VARIABLE><NAME>c</NAME>" + hundred + "</VARIABLE>";
  // All twenty parents are declared in every case, and only the number of GIVEN elements differs.
  // An undeclared parent would be refused with another message before the size mattered.
  for (int i = 0; i < 20; ++i)
    vars += "<VARIABLE><NAME>p" + std::to_string(i) + "</NAME>" + hundred +
            "</VARIABLE>\n";
  struct Case {
    int parents;
    std::string message;
  };
  // The three cases stop at different points. 100^20 rows overflow a 64-bit count. 100^9 = 10^18
  // rows still fit, but times 100 states they do not. 100^4 * 100 = 10^10 can be counted and is
  // then measured against the text.
  const std::vector<Case> cases = {
      {20, "the table of 'c' would have more rows than can be counted"},
      {9, "the table of 'c' would have more numbers than can be counted"},
      {4,
       "the table of 'c' needs 10000000000 numbers (100000000 parent "
       "combinations x 100 states), more than its text holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parents);
    std::string definition = "<DEFINITION><FOR>c</FOR>";
    for (int i = 0; i < c.parents; ++i)
      definition += "<GIVEN>p" + std::to_string(i) + "</GIVEN>";
    // Only two numbers are written, whatever size the parents ask for, so the expected size has to
    // be judged from the declarations and the length of the text.
    definition += "<TABLE>0.5 0.5</TABLE></DEFINITION>";
    try {
      ReadXmlBif(Doc(vars + definition), "big.xml");
      ADD_FAILURE() << "read";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(XmlBifReader, FetchesNothingAndBoundsEntities) {
  const std::string external =
      "<!DOCTYPE BIF [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>" +
      Doc("<PROPERTY>&x;</PROPERTY>");
  // Each level names the one below ten times.
  std::string laughs = "<!DOCTYPE BIF [<!ENTITY l0 \"ha\">";
  // Level i stands for 10^i copies of "ha", so l9 would expand to 10^9 copies, 2 * 10^9
  // characters, from a document of well under a thousand.
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]>" + Doc("<PROPERTY>&l9;</PROPERTY>");
  // A long entity may be declared and used, but not used so often that it
  // expands to more than the document's share.
  const std::string longEntity =
      "<!DOCTYPE BIF [<!ENTITY big \"" + std::string(5000, 'x') + "\">]>";
  std::string often;
  // Twenty uses of 5000 characters make 100000, about twenty times the length of the document
  // itself. A limit on the nesting of entities alone would miss this, as there is only one level.
  for (int i = 0; i < 20; ++i) often += "&big;";
  const std::string longOften =
      longEntity + Doc("<PROPERTY>" + often + "</PROPERTY>");
  struct Case {
    const char* what;
    // A reference, so the cases share the text instead of copying it. It has to be bound to the
    // named strings above, which outlive the loop; a temporary would be gone by the time the case
    // is read.
    const std::string& document;
    std::string part;
  };
  for (const Case& c : std::vector<Case>{
           {"external entity", external, "unable to open external entity"},
           {"nested entities", laughs,
            "the document's entities expand to more than"},
           {"long entity used often", longOften,
            "the document's entities expand to more than"},
       }) {
    SCOPED_TRACE(c.what);
    try {
      ReadXmlBif(c.document, "h.xml");
      ADD_FAILURE() << "read";
    } catch (const LoadError& e) {
      // Only the fixed part of the message is compared, so the limit it goes on to state can
      // change without touching this test.
      EXPECT_NE(e.message().find(c.part), std::string::npos) << e.what();
      EXPECT_EQ(e.kind(), LoadError::Kind::kUnreadable);
    }
  }
  // The counterpart of the refused case: the same declaration used once is read in full, so the
  // bound is on how much is expanded and not on having a long entity.
  EXPECT_EQ(ReadXmlBif(longEntity + Doc("<PROPERTY>&big;</PROPERTY>"), "h.xml")
                .properties,
            std::vector<std::string>{std::string(5000, 'x')});
  // An external DTD is passed over: what only it declares stays unknown.
  const std::string dtd =
      "<!DOCTYPE BIF SYSTEM \"file://" + std::string(BNPMML_TEST_DATA) +
      "/xmlbif/secret.dtd\">" + Doc("<PROPERTY>[&secret;]</PROPERTY>");
  // The reference to the unknown entity leaves nothing behind, and the brackets show that the text
  // on both sides of it was kept. If the DTD had been loaded, its text would stand between them.
  EXPECT_EQ(ReadXmlBif(dtd, "h.xml").properties,
            std::vector<std::string>{"[]"});
}

// What the reader passes over that a writer most likely meant is noted at
// its place: text between the format's elements, and an attribute of BIF or
// VARIABLE it does not read (a misspelt TYPE would read a decision variable
// as nature). What real writers produce says nothing.
TEST(XmlBifReader, NotesStrayTextAndUnknownAttributes) {
  // The notes are expected in document order. One on an attribute is placed just past the start
  // tag, one on text at its first character that is not blank: "  stray" gives column 3. Layout
  // blanks, xmlns declarations, prefixed attributes and the text inside an unknown element such as
  // EXTRA give no note, and a quoted text is cut after 40 characters.
  struct Case {
    std::string doc;
    std::vector<std::string> notes;  // "LINE:COLUMN: text"
  } cases[] = {
      {"<BIF VERSION=\"0.3\"><NETWORK><NAME>n</NAME>\n" + Var("a") +
           "</NETWORK></BIF>",
       {}},
      {"<BIF VERSION=\"0.3\" VERSON=\"x\" xmlns:x=\"u\" x:y=\"z\"><NETWORK>"
       "oops\n<NAME>n</NAME>\n" +
           Var("a") + "</NETWORK></BIF>",
       {"1:51: BIF has the attribute 'VERSON', which is not read; VERSION is",
        "1:60: text 'oops' in NETWORK is not in an element; passed over"}},
      {Doc("<VARIABLE TYP=\"decision\"><NAME>a</NAME>\n  stray\n" + kTwoStates +
           "</VARIABLE>\n<DEFINITION><FOR>a</FOR><TABLE>0.5 0.5</TABLE>tail "
           "text</DEFINITION><EXTRA>an extension's own text</EXTRA>\n"),
       {"2:26: VARIABLE has the attribute 'TYP', which is not read; TYPE is",
        "3:3: text 'stray' in VARIABLE is not in an element; passed over",
        "5:47: text 'tail text' in DEFINITION is not in an element; passed "
        "over"}},
      // A default of the document type is no slip of the writer's.
      {"<!DOCTYPE BIF [<!ATTLIST VARIABLE TYP CDATA \"x\">]>" + Doc(Var("a")),
       {}},
      {Doc(Var("a") + std::string(50, 'x')),
       {"3:1: text '" + std::string(40, 'x') +
        "'... in NETWORK is not in an element; passed over"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    std::vector<bnpmml::LoadNote> notes;
    // Notes are collected only through this optional argument. None of them stops the read, so
    // even the document with the misspelt TYPE must load here without an exception.
    ReadXmlBif(c.doc, "s.xml", &notes);
    std::vector<std::string> texts;
    for (const bnpmml::LoadNote& n : notes)
      texts.push_back(std::to_string(n.line) + ":" + std::to_string(n.column) +
                      ": " + n.text);
    EXPECT_EQ(texts, c.notes);
  }
  for (const char* name :
       {"weka_style.xml", "agrum_style.xml", "asia_pgmpy.xml"}) {
    SCOPED_TRACE(name);
    std::vector<bnpmml::LoadNote> notes;
    ReadXmlBif(ReadFile(DataPath(std::string("xmlbif/") + name)), name, &notes);
    // The streamed text is evaluated only when the expectation fails, that is when there is a
    // first note to show, so front() is never called on an empty vector.
    EXPECT_TRUE(notes.empty()) << notes.front().text;
  }
}

TEST(XmlBifReader, NoPrefixLoadsButTheWhole) {
  const std::string whole = ReadFile(DataPath("xmlbif/weka_style.xml"));
  // The 6 is the length of "</BIF>", so `end` is just past the closing tag. Whatever follows it is
  // left out, because a prefix that lacks only trailing blanks is already a complete document and
  // would rightly load.
  const std::size_t end = whole.rfind("</BIF>") + 6;
  // The range starts with the empty text and stops one byte short of the whole. Every cut must be
  // refused with a LoadError; an exception of another type is not caught here and fails the test.
  for (std::size_t n = 0; n < end; ++n) {
    try {
      ReadXmlBif(whole.substr(0, n), "p.xml");
      ADD_FAILURE() << "a prefix of " << n << " bytes read";
    } catch (const LoadError&) {
    }
  }
  EXPECT_EQ(ReadXmlBif(whole.substr(0, end), "p.xml").variables.size(), 3u);
}

// A network with what XMLBIF carries, and the numbers that are hard to
// write: a third, the smallest subnormal, a row never given.
Network Carried() {
  Network net;
  net.name = "a <b> & c";
  net.properties = {"software = none"};
  Variable a;
  a.name = "A&B";
  // These states and the names around them hold characters that are markup in XML, so they come
  // back only if the writer escapes them.
  a.states = {"<5", ">=7.5"};
  a.properties = {"position = (1, 2)"};
  a.table.present = true;
  a.table.rows = 1;
  a.table.probabilities = {1.0 / 3, 2.0 / 3};
  // Zero, because that is what the reader fills in. Any other count would be reported as dropped
  // and would not read back, and the tests that expect nothing to be dropped would fail.
  a.table.totalN = {0};
  a.table.given = {1};
  Variable b;
  // An XML parser turns a bare carriage return into a newline, so this name survives only if the
  // writer puts it out as a character reference.
  b.name = "b\rc";
  b.states = {"x", "y", "z"};
  b.parents = {0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  b.table.present = true;
  b.table.rows = 2;
  // Two rows of three states. The first is given; the second holds NaN throughout and is marked 0
  // in `given`. Subtracting 5e-324 from 1 changes nothing in a double, so the third number is
  // simply 1 - 0.1.
  b.table.probabilities = {5e-324, 0.1, 1 - 5e-324 - 0.1, nan, nan, nan};
  b.table.totalN = {0, 0};
  b.table.given = {1, 0};
  Variable c;
  c.name = "untabled";
  c.states = {"only"};
  net.variables = {a, b, c};
  // The arc repeats what `parents` of the second variable says. The two have to agree, since the
  // reader builds both from the same GIVEN elements.
  net.arcs = {{0, 1}};
  return net;
}

TEST(XmlBifWriter, WhatIsWrittenReadsBackTheSame) {
  const Network net = Carried();
  std::ostringstream out;
  Dropped dropped;
  WriteXmlBif(net, out, &dropped);
  EXPECT_TRUE(dropped.empty());
  const Network back = ReadXmlBif(out.str(), "back.xml");
  ExpectSameNetwork(back, net);
  ASSERT_EQ(back.variables.size(), net.variables.size());
  // The counts are compared here on their own, because the reader does not take them from the
  // document but sets them to 0 for each row.
  for (std::size_t i = 0; i < net.variables.size(); ++i)
    EXPECT_EQ(back.variables[i].table.totalN, net.variables[i].table.totalN)
        << net.variables[i].name;
  ASSERT_EQ(back.arcs.size(), 1u);
  EXPECT_EQ(back.arcs[0].from, 0);
  EXPECT_EQ(back.arcs[0].to, 1);
}

TEST(XmlBifWriter, WritesTheBlocksInThePeersLayout) {
  Network net;
  Variable a;
  a.name = "a";
  a.states = {"y", "n"};
  // Filled by position: rows, probabilities, totalN, given, present. A field added to or moved
  // within Table shifts these values, and {0} and {1} could trade places without an error from the
  // compiler.
  a.table = {1, {0.25, 0.75}, {0}, {1}, true};
  // Copied for its states; the name, parents and table are replaced below.
  Variable b = a;
  b.name = "b";
  b.parents = {0};
  b.table = {2, {0.5, 0.5, 0.125, 0.875}, {0, 0}, {1, 1}, true};
  net.variables = {a, b};
  net.arcs = {{0, 1}};
  std::ostringstream out;
  WriteXmlBif(net, out, nullptr);
  // The whole text is compared, blanks included. All variables come before the first definition, a
  // table of one row stays on the TABLE line, and a table with parents gets one line per parent
  // combination. A network without a name still writes an empty NAME.
  EXPECT_EQ(out.str(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<BIF VERSION=\"0.3\">\n<NETWORK>\n<NAME></NAME>\n"
            "<VARIABLE TYPE=\"nature\">\n  <NAME>a</NAME>\n"
            "  <OUTCOME>y</OUTCOME>\n  <OUTCOME>n</OUTCOME>\n</VARIABLE>\n"
            "<VARIABLE TYPE=\"nature\">\n  <NAME>b</NAME>\n"
            "  <OUTCOME>y</OUTCOME>\n  <OUTCOME>n</OUTCOME>\n</VARIABLE>\n"
            "<DEFINITION>\n  <FOR>a</FOR>\n  <TABLE>0.25 0.75</TABLE>\n"
            "</DEFINITION>\n"
            "<DEFINITION>\n  <FOR>b</FOR>\n  <GIVEN>a</GIVEN>\n"
            "  <TABLE>\n    0.5 0.5\n    0.125 0.875\n  </TABLE>\n"
            "</DEFINITION>\n</NETWORK>\n</BIF>\n");
}

TEST(XmlBifWriter, WritesNumbersThatAreNoneAsJavaAndPythonReadThem) {
  Network net;
  Variable a;
  a.name = "a";
  a.states = {"x", "y", "z"};
  const double inf = std::numeric_limits<double>::infinity();
  // The NaN is given a minus sign to check that it is not written as "-NaN", which Java's parser
  // does not take.
  a.table = {1,
             {inf, -inf, -std::numeric_limits<double>::quiet_NaN()},
             {0},
             {1},
             true};
  net.variables = {a};
  std::ostringstream out;
  WriteXmlBif(net, out, nullptr);
  EXPECT_NE(out.str().find("<TABLE>Infinity -Infinity NaN</TABLE>"),
            std::string::npos)
      << out.str();
  const Table back = ReadXmlBif(out.str(), "w.xml").variables[0].table;
  // A row with a single NaN still counts as given, unlike the second row of Carried(), where all
  // three numbers are NaN.
  EXPECT_EQ(back.given, std::vector<std::uint8_t>{1});
  ASSERT_EQ(back.probabilities.size(), 3u);
  EXPECT_EQ(back.probabilities[0], inf);
  EXPECT_EQ(back.probabilities[1], -inf);
  // NaN is not equal to itself, so EXPECT_EQ could not pass here; the infinities above do compare
  // equal.
  EXPECT_TRUE(std::isnan(back.probabilities[2]));
}

TEST(XmlBifWriter, NamesWhatItCannotCarry) {
  // Carried() by itself drops nothing, so each line expected below comes from one of the changes
  // made here.
  Network net = Carried();
  net.settings.sigLevel = 0.01;
  net.listwiseDeletion = true;
  net.weight = Weight{"w", "", 0};
  net.variables[0].label = "first";
  net.variables[0].role = Role::kTarget;
  net.variables[1].stateLabels = std::vector<std::string>{"X", "Y", "Z"};
  // One nonzero count is enough for the table to be named, and the line counts tables, not rows.
  net.variables[1].table.totalN = {12, 0};
  net.variables[2].kind = Kind::kDiscretised;
  net.variables[2].stateValues = std::vector<double>{1};
  net.variables[2].invalidValues = {InvalidValue{}};
  net.variables[1].strayRows = {StrayRow{{5}, {0.5}}};
  // Carried() already has this arc, so it is the second copy that gets named.
  net.arcs.push_back({0, 1});
  std::ostringstream out;
  // The writer must append to the list, so that a caller can gather the losses of several steps in
  // one; the earlier entry has to stay first.
  Dropped dropped = {"earlier note"};
  WriteXmlBif(net, out, &dropped);
  EXPECT_EQ(dropped,
            (Dropped{"earlier note", "the build settings",
                     "the listwise deletion flag", "the weight field 'w'",
                     "labels of 1 variable", "state labels of 1 variable",
                     "roles of 1 variable", "state numbers of 1 variable",
                     "bounds and cut points of 1 discretised variable",
                     "invalid values of 1 variable", "totalN of 1 table",
                     "1 table row without a place", "1 repeated arc"}));
}

// The reader takes blanks around a text as layout: each text that would
// lose them is named, and what reads back is what the line says.
TEST(XmlBifWriter, NamesTheBlanksAroundATextThatReadBackWithout) {
  const struct {
    // A plain function pointer is enough because the lambdas capture nothing; each one changes a
    // fresh Carried().
    void (*change)(Network&);
    const char* line;  // empty: nothing lost
  } cases[] = {
      {[](Network&) {}, ""},
      {[](Network& n) { n.variables[0].name = "in side"; }, ""},
      {[](Network& n) { n.variables[0].name = " lead"; },
       "blanks around the names, states or properties of 1 variable "
       "(' lead')"},
      {[](Network& n) { n.variables[2].states[0] = "only\t"; },
       "blanks around the names, states or properties of 1 variable "
       "('untabled')"},
      {[](Network& n) {
         n.name = "net\n";
         n.variables[2].properties = {"p "};
       },
       "blanks around the network's name or properties; blanks around the "
       "names, states or properties of 1 variable ('untabled')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Network net = Carried();
    c.change(net);
    std::ostringstream out;
    Dropped dropped;
    WriteXmlBif(net, out, &dropped);
    // All losses of blanks make a single entry: the last case changes the network and a variable,
    // and its two parts are joined by a semicolon within one string.
    EXPECT_EQ(dropped,
              std::string(c.line).empty() ? Dropped{} : Dropped{c.line});
    const Network back = ReadXmlBif(out.str(), "b.xml");
    bool same = back.name == net.name && back.properties == net.properties;
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      same = same && back.variables[v].name == net.variables[v].name &&
             back.variables[v].states == net.variables[v].states &&
             back.variables[v].properties == net.variables[v].properties;
    // This checks both directions: a text that changes without being named fails, and so does a
    // loss that is named although everything read back the same.
    EXPECT_EQ(same, dropped.empty());
  }
}

// The document says it is UTF-8: a state that is not refuses the write,
// naming what the reader would stop at, rather than giving a file no reader
// takes.
TEST(XmlBifWriter, RefusesACharacterXmlCannotCarry) {
  // The error names the first byte of the sequence that is refused, even where a later byte makes
  // it wrong: the surrogate ED A0 80 is reported as 0xED. Control characters are named by their
  // decimal number instead.
  const struct {
    std::string state;
    std::string error;  // empty: written and read back the same
  } cases[] = {
      {std::string("a\x01", 2), "holds the control character 1"},
      {"s\xE9", "holds the byte 0xE9"},          // Latin-1
      {"s\xC3", "holds the byte 0xC3"},          // cut short
      {"s\xC0\xA9", "holds the byte 0xC0"},      // overlong
      {"s\xED\xA0\x80", "holds the byte 0xED"},  // a surrogate
      {"s\xEF\xBF\xBF", "holds the byte 0xEF"},  // U+FFFF
      {"s\xC3\xA9", ""},                         // e acute
      {"s\xF0\x9F\x90\xBB", ""},                 // beyond the basic plane
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Network net = Carried();
    net.variables[2].states[0] = c.state;
    std::ostringstream out;
    // The accepted sequences have to be read back as well, since a writer that replaced or removed
    // such characters would also finish without an error.
    if (c.error.empty()) {
      WriteXmlBif(net, out, nullptr);
      EXPECT_EQ(ReadXmlBif(out.str(), "back.xml").variables[2].states[0],
                c.state);
      continue;
    }
    try {
      WriteXmlBif(net, out, nullptr);
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << e.what();
    }
  }
}

// BIF -> XMLBIF -> BIF: the formats carry the same fields, so nothing is
// dropped and every step gives the same network, numbers bit for bit.
void ExpectBifThroughXmlBif(const std::string& path) {
  SCOPED_TRACE(path);
  std::ifstream in(path, std::ios::binary);
  // ASSERT leaves only this helper, so a file that cannot be opened fails the test while the
  // caller goes on to the next path.
  ASSERT_TRUE(in) << path;
  const Network bif =
      ReadBif(std::string(std::istreambuf_iterator<char>(in), {}), path);
  std::ostringstream xml;
  Dropped dropped;
  WriteXmlBif(bif, xml, &dropped);
  EXPECT_TRUE(dropped.empty()) << dropped.front();
  const Network fromXml = ReadXmlBif(xml.str(), "written.xml");
  // Differences gives a list of texts, so comparing it with an empty list prints what differs
  // instead of a bare false.
  EXPECT_EQ(bnpmml_test::Differences(bif, fromXml), std::vector<std::string>{});
  std::ostringstream back;
  WriteBif(fromXml, back, nullptr);
  // The last network is compared with the first and not with the one in between, so small changes
  // cannot add up unseen over the two steps.
  EXPECT_EQ(bnpmml_test::Differences(bif, ReadBif(back.str(), "back.bif")),
            std::vector<std::string>{});
}

TEST(XmlBifNetworks, BifThroughXmlBifIsTheSame) {
  for (const char* name : {"asia", "alarm", "child", "water"})
    ExpectBifThroughXmlBif(std::string(BNPMML_TEST_DATA) + "/networks/" + name +
                           ".bif");
  // The larger set runs only where this variable names its folder. The four networks above have
  // been checked by then, and a failure among them still counts after the skip.
  const char* folder = std::getenv("BNPMML_SHARED_NETWORKS");
  if (!folder) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS is not set";
  const std::vector<std::string> paths = FilesIn(folder, {".bif"});
  // Without the count, an empty or partly filled folder would pass with little or nothing tested.
  // The number has to be changed together with the set.
  EXPECT_EQ(paths.size(), 20u);
  for (const std::string& path : paths) ExpectBifThroughXmlBif(path);
}

// A restored PMML document through XMLBIF keeps what XMLBIF carries:
// names, states, parents and tables, numbers bit for bit.
void ExpectPmmlThroughXmlBif(const std::string& path) {
  SCOPED_TRACE(path);
  const Network restored = Load(path, Format::kPmml).network;
  std::ostringstream xml;
  Dropped dropped;
  WriteXmlBif(restored, xml, &dropped);
  // Losses are expected here, unlike on the way from BIF, so the networks are not compared as a
  // whole but only in the fields listed below.
  EXPECT_FALSE(dropped.empty());  // labels, roles, totalN at least
  const Network back = ReadXmlBif(xml.str(), "written.xml");
  ASSERT_EQ(back.variables.size(), restored.variables.size());
  for (std::size_t v = 0; v < back.variables.size(); ++v) {
    const Variable& want = restored.variables[v];
    const Variable& got = back.variables[v];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.states, want.states);
    EXPECT_EQ(got.parents, want.parents);
    EXPECT_EQ(got.table.rows, want.table.rows);
    EXPECT_EQ(got.table.given, want.table.given);
    // Compared by bits because rows that were not given may hold NaN, which `==` would call
    // different even when nothing has changed.
    EXPECT_TRUE(SameBits(got.table.probabilities, want.table.probabilities));
  }
}

TEST(XmlBifNetworks, PmmlThroughXmlBifKeepsWhatItCarries) {
  for (const char* name : {"asia", "alarm.shuffled", "water"})
    ExpectPmmlThroughXmlBif(std::string(BNPMML_TEST_DATA) + "/networks/" +
                            name + ".pmml");
  const char* folder = std::getenv("BNPMML_SHARED_NETWORKS");
  if (!folder) GTEST_SKIP() << "BNPMML_SHARED_NETWORKS is not set";
  const std::vector<std::string> paths = FilesIn(folder, {".pmml"});
  // An EXPECT and not an ASSERT, so the files that were found are still tested when the count is
  // off.
  EXPECT_EQ(paths.size(), 26u);
  for (const std::string& path : paths) ExpectPmmlThroughXmlBif(path);
}

}  // namespace
}  // namespace bnpmml
