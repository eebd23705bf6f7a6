// Restoring the conditional probability tables of ConditionalTables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bnpmml/bnpmml_notes.h"
#include "test_util.h"

using bnpmml_test::Count;
using bnpmml_test::FindVar;
using bnpmml_test::kNoTables;
using bnpmml_test::Pmml;
using bnpmml_test::Restored;
using bnpmml_test::RestoreText;
using TarnBayesNet::BNNetwork;
using TarnBayesNet::CPTable;

namespace {

const char kMismatch[] =
    "\nThe number of categories don't match between DataDictionary and CP "
    "tables\n";

std::string Categorical(const std::string& name, const std::string& type,
                        const std::vector<std::string>& values) {
  std::string field = "<DataField name=\"" + name +
                      "\" optype=\"categorical\" dataType=\"" + type + "\">";
  for (const std::string& v : values)
    field += "<Value value=\"" + v + "\" property=\"valid\"/>";
  return field + "</DataField>";
}

std::string Continuous(const std::string& name) {
  return "<DataField name=\"" + name +
         "\" optype=\"continuous\" dataType=\"double\"/>";
}

// Three intervals over [0, 3); with `bins`, one bin value for each.
std::string Discretized(const std::string& derived, const std::string& field,
                        const std::vector<std::string>& bins) {
  std::string text = "<DerivedField name=\"" + derived +
                     "\"><Discretize field=\"" + field + "\">";
  for (int i = 0; i < 3; ++i) {
    text += "<DiscretizeBin";
    if (!bins.empty()) text += " binValue=\"" + bins[i] + "\"";
    text += "><Interval leftMargin=\"" + std::to_string(i) +
            "\" rightMargin=\"" + std::to_string(i + 1) +
            "\"/></DiscretizeBin>";
  }
  return text + "</Discretize></DerivedField>";
}

// X, P, Q, Y: text categories. N, M: numeric categories. C (binned by dC)
// and D (binned by dD, bin values "1", "0", "2"): three index-numbered
// categories each.
const std::string kDictionary =
    Categorical("X", "string", {"x0", "x1", "x2"}) +
    Categorical("P", "string", {"p0", "p1"}) +
    Categorical("Q", "string", {"q0", "q1", "q2"}) +
    Categorical("Y", "string", {"y0", "y1"}) +
    Categorical("N", "double", {"1", "2", "2.5"}) +
    Categorical("M", "double", {"2147483647", "-2147483648", "5"}) +
    Continuous("C") + Continuous("D");
const std::string kTransformations =
    Discretized("dC", "C", {}) + Discretized("dD", "D", {"1", "0", "2"});

struct Row {
  std::string text;
  const char* totalN;  // attribute value, or null for none
};

std::string Table(const std::string& field, int parents,
                  const std::string& names, const std::vector<Row>& rows) {
  std::string text = "<ConditionalTable fieldName=\"" + field +
                     "\" parentsNumber=\"" + std::to_string(parents) + "\">";
  text += "<names>" + names + "</names>";
  for (const Row& row : rows) {
    text += "<row";
    if (row.totalN) text += std::string(" totalN=\"") + row.totalN + "\"";
    text += ">" + row.text + "</row>";
  }
  return text + "</ConditionalTable>";
}

Restored RestoreTables(const std::string& tables) {
  return RestoreText(Pmml(kDictionary,
                          "<BayesNetSettings><ParameterLearning><LinkSource/>"
                          "<ConditionalTables>" +
                              tables +
                              "</ConditionalTables></ParameterLearning>"
                              "</BayesNetSettings>",
                          kTransformations));
}

const CPTable& TableOf(const BNNetwork& net, const std::string& name) {
  int index = FindVar(net, name);
  EXPECT_GE(index, 0) << "no variable " << name;
  return net.GetVariable(index < 0 ? 0 : index).table;
}

// Restores `tables`, checks that the variable list came through, and gives
// the table of `name`.
CPTable TableAfter(const std::string& tables, const std::string& name,
                   std::string* err = nullptr) {
  Restored r = RestoreTables(tables);
  EXPECT_NE(r.net, nullptr);
  if (!r.net) return CPTable();
  EXPECT_EQ(r.net->GetVariableCount(), 8) << "variable list not restored";
  if (err) *err = r.err;
  if (r.net->GetVariableCount() == 0) return CPTable();
  return TableOf(*r.net, name);
}

TEST(CptReader, MissingSectionIsReported) {
  Restored r =
      RestoreText(Pmml(kDictionary,
                       "<BayesNetSettings><ParameterLearning><LinkSource/>"
                       "</ParameterLearning></BayesNetSettings>",
                       kTransformations));
  ASSERT_NE(r.net, nullptr);
  EXPECT_NE(r.err.find(kNoTables), std::string::npos) << r.err;
  for (int i = 0; i < r.net->GetVariableCount(); ++i)
    EXPECT_TRUE(r.net->GetVariable(i).table.empty());
}

// Rows of a table over C (not categorical, so the numbers stay in text
// order) with parents P and Q, each read alone.
TEST(CptReader, RowSplitting) {
  struct Case {
    const char* row;
    std::vector<int> key;
    std::vector<double> values;  // totalN 7 last
  };
  const Case cases[] = {
      {"p1; q2; 0.1; 0.2; 0.7", {1, 2}, {0.1, 0.2, 0.7, 7}},
      {"p1;q2;0.1;0.2;0.7", {1, 2}, {0.1, 0.2, 0.7, 7}},
      // Only spaces after a separator are skipped.
      {"p1;    q2; 0.1", {1, 2}, {0.1, 7}},
      {"p1;&#9;q2; 0.1", {1, 0}, {0.1, 7}},
      {"p1;&#10;q2; 0.1", {1, 0}, {0.1, 7}},
      {"p1 ; q2; 0.1", {0, 2}, {0.1, 7}},
      {" p1; q2; 0.1", {0, 2}, {0.1, 7}},
      // The final entry is always a number; missing parent entries stay 0.
      {"p1; 0.1", {1, 0}, {0.1, 7}},
      {"0.1", {0, 0}, {0.1, 7}},
      {"", {0, 0}, {0, 7}},
      // A trailing ';' adds an empty final entry, which reads as 0.
      {"p1; q1; 0.1; 0.2;", {1, 1}, {0.1, 0.2, 0, 7}},
      // A number that does not read is 0.
      {"p1; q1; 0.1; x; 2.5e-1", {1, 1}, {0.1, 0, 0.25, 7}},
      // Numbers read as a stream reads them, with white space and signs
      // around them, or only in part.
      {"p1; q1; 0.1 ; &#9;-1e-1;+.5 ", {1, 1}, {0.1, -0.1, 0.5, 7}},
      {"p1; q1; 0.1x; 1e; 0.3", {1, 1}, {0.1, 0, 0.3, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    CPTable t = TableAfter(Table("C", 2, "P; Q; a; b; c", {{c.row, "7"}}), "C");
    EXPECT_EQ(t, (CPTable{{c.key, c.values}}));
  }
}

TEST(CptReader, NamesSplitting) {
  struct Case {
    const char* names;
    CPTable table;
  };
  const Case cases[] = {
      // Two parent names, then the labels, whose order decides where each
      // number goes.
      {"P; Q; x2; x0; x1", {{{1, 2}, {0.2, 0.3, 0.1, 7}}}},
      {"P;Q;x0;x1;x2", {{{1, 2}, {0.1, 0.2, 0.3, 7}}}},
      // A blank before a separator stays in the label, which then names no
      // category; a category that no label names gets 0.
      {"P; Q; x0 ; x1; x2", {{{1, 2}, {0, 0.2, 0.3, 7}}}},
      {"P; Q; x2; zz; x1", {{{1, 2}, {0, 0.3, 0.1, 7}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    CPTable t = TableAfter(
        Table("X", 2, c.names, {{"p1; q2; 0.1; 0.2; 0.3", "7"}}), "X");
    EXPECT_EQ(t, c.table);
  }
}

// The text of rows and names is all the text below them, through other
// elements, comments, CDATA and entities.
TEST(CptReader, RowAndNamesTextThroughMarkup) {
  struct Case {
    std::string names;
    std::string row;
  };
  const Case cases[] = {
      {"P; Q; x2; x0; x1", "p1; q2; <x/>0.2; 0.3; 0.1"},
      {"P; Q; x2; x0; x1", "<x/>p1; q2; 0.2<x/>; 0.3; 0.1<x/>"},
      {"P; Q; x2; x0; x1", "p1; q2; <b>0.2; <c>0.3</c></b>; 0.1"},
      {"P; Q; x2; x0; x1", "p1; q2; 0.2;<!-- c --> 0.3; <![CDATA[0.1]]>"},
      {"P; Q; x2; x0; x1", "p1; q2;&sp;0.2; 0.3; 0.1"},
      {"P; Q;<x/> x2; <b>x0</b>; x1", "p1; q2; 0.2; 0.3; 0.1"},
      {"<x/>P; Q; x2<!-- c -->; x0;&sp;x1", "p1; q2; 0.2; 0.3; 0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names + " | " + c.row);
    std::string doc = Pmml(
        kDictionary,
        "<BayesNetSettings><ParameterLearning><LinkSource></LinkSource>"
        "<ConditionalTables>\n <!-- tables -->\n " +
            Table("X", 2, c.names, {{c.row, "7"}}) +
            "\n</ConditionalTables></ParameterLearning></BayesNetSettings>",
        kTransformations);
    doc.insert(doc.find("<PMML"), "<!DOCTYPE PMML [<!ENTITY sp \" \">]>\n");
    Restored r = RestoreText(doc);
    ASSERT_NE(r.net, nullptr);
    EXPECT_EQ(TableOf(*r.net, "X"), (CPTable{{{1, 2}, {0.3, 0.1, 0.2, 7}}}));
  }
}

TEST(CptReader, TableWithoutNamesHasOneEmptyLabel) {
  std::string err;
  CPTable t = TableAfter(
      "<ConditionalTable fieldName=\"X\"><row>0.5</row></ConditionalTable>",
      "X", &err);
  EXPECT_EQ(t, (CPTable{{{}, {0, 0, 0, 0}}}));
  EXPECT_EQ(err.find(kMismatch), std::string::npos);
}

TEST(CptReader, NumericCategoriesMatchByIntegerPartOrText) {
  // Category 1 takes "1.9" by its integer part, category 2 takes "2.5" by
  // its integer part, category 2.5 takes "2.5" by its text; "2.7" then names
  // nothing that is not taken already.
  EXPECT_EQ(
      TableAfter(Table("N", 0, "2.5; 1.9; 2.7", {{"0.1; 0.2; 0.3", "1"}}), "N"),
      (CPTable{{{}, {0.2, 0.1, 0.1, 1}}}));
  // Integers beyond int saturate, as atoi does for what fits.
  EXPECT_EQ(TableAfter(Table("M", 0, "5; -99999999999; +99999999999",
                             {{"0.1; 0.2; 0.3", "1"}}),
                       "M"),
            (CPTable{{{}, {0.3, 0.2, 0.1, 1}}}));
  EXPECT_EQ(TableAfter(Table("M", 0, " 5x; -2147483648; 2147483647",
                             {{"0.1; 0.2; 0.3", "1"}}),
                       "M"),
            (CPTable{{{}, {0.3, 0.2, 0.1, 1}}}));
}

// Category index of one parent entry: bin values first, then the leading
// integer for index-numbered categories, then category text, else 0.
TEST(CptReader, ParentEntryResolution) {
  struct Case {
    const char* parent;
    const char* entry;
    int index;
  };
  const Case cases[] = {
      {"dD", "0", 1},
      {"dD", "1", 0},
      {"dD", "2", 2},
      {"dD", "7", 7},
      {"dD", "-1", -1},
      {"dD", "x", 0},
      {"dD", "99999999999", 2147483647},
      {"D", "0", 1},
      {"dC", "2", 2},
      {"dC", "2.9", 2},
      {"C", "x", 0},
      {"P", "p1", 1},
      {"P", "P1", 0},
      {"P", "1", 0},
      {"N", "2.5", 2},
      {"N", "2", 1},
      {"N", "2.0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " " + c.entry);
    CPTable t =
        TableAfter(Table("X", 1, std::string(c.parent) + "; x0; x1; x2",
                         {{std::string(c.entry) + "; 0.1; 0.2; 0.7", "1"}}),
                   "X");
    EXPECT_EQ(t, (CPTable{{{c.index}, {0.1, 0.2, 0.7, 1}}}));
  }
}

// Entries of one parent in consecutive rows resolve as each would alone,
// whatever the rows before them named: a later row with the same key
// replaces the earlier one, so each key keeps its last row's numbers.
TEST(CptReader, ParentEntriesInTurn) {
  struct Case {
    const char* parent;
    std::vector<const char*> entries;  // row r holds the number r
    CPTable expected;
  };
  const Case cases[] = {
      {"P",
       {"p1", "p1", "P1", "p1", "p0", "p0"},
       {{{1}, {3, 1}}, {{0}, {5, 1}}}},
      {"dD",
       {"0", "0", "1", "7", "1"},
       {{{1}, {1, 1}}, {{0}, {4, 1}}, {{7}, {3, 1}}}},
      {"N",
       {"2.5", "2", "2.5", "2.0"},
       {{{2}, {2, 1}}, {{1}, {1, 1}}, {{0}, {3, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    std::vector<Row> rows;
    for (size_t r = 0; r < c.entries.size(); ++r)
      rows.push_back(
          {std::string(c.entries[r]) + "; " + std::to_string(r), "1"});
    EXPECT_EQ(
        TableAfter(Table("C", 1, std::string(c.parent) + "; a", rows), "C"),
        c.expected);
  }
}

TEST(CptReader, TotalN) {
  struct Case {
    const char* totalN;
    double total;
  };
  const Case cases[] = {
      {nullptr, 0}, {"", 0},       {"INF", 0},     {"-INF", 0},
      {"abc", 0},   {"1E3", 1000}, {"0.25", 0.25}, {"-3", -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totalN ? c.totalN : "(none)");
    CPTable t =
        TableAfter(Table("Y", 0, "y0; y1", {{"0.4; 0.6", c.totalN}}), "Y");
    EXPECT_EQ(t, (CPTable{{{}, {0.4, 0.6, c.total}}}));
  }
  CPTable t = TableAfter(Table("Y", 0, "y0; y1", {{"0.4; 0.6", "NaN"}}), "Y");
  ASSERT_EQ(t.size(), 1u);
  const std::vector<double>& v = t.begin()->second;
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], 0.4);
  EXPECT_TRUE(std::isnan(v[2]));
}

TEST(CptReader, NonCategoricalKeepsTextOrderWithoutCountCheck) {
  std::string err;
  CPTable t = TableAfter(
      Table("dC", 1, "P; a; b", {{"p1; 0.1; 0.2; 0.3", "4"}, {"p0; 1", "5"}}),
      "C", &err);
  EXPECT_EQ(t, (CPTable{{{0}, {1, 5}}, {{1}, {0.1, 0.2, 0.3, 4}}}));
  EXPECT_EQ(err.find(kMismatch), std::string::npos);
}

TEST(CptReader, LaterRowsAndTablesReplaceEarlierOnes) {
  // The same key twice: the later row stays.
  EXPECT_EQ(TableAfter(Table("Y", 1, "P; y0; y1",
                             {{"p1; 0.1; 0.9", "1"},
                              {"p0; 0.3; 0.7", "2"},
                              {"p1; 0.2; 0.8", "3"}}),
                       "Y"),
            (CPTable{{{0}, {0.3, 0.7, 2}}, {{1}, {0.2, 0.8, 3}}}));
  // Without parents every row has the empty key.
  EXPECT_EQ(
      TableAfter(
          Table("Y", 0, "y0; y1", {{"0.1; 0.9", "1"}, {"0.2; 0.8", "2"}}), "Y"),
      (CPTable{{{}, {0.2, 0.8, 2}}}));
  // A later table for the same variable, by its own name or by the derived
  // field that bins it, replaces the earlier one whole.
  EXPECT_EQ(TableAfter(Table("Y", 1, "P; y0; y1", {{"p1; 0.1; 0.9", "1"}}) +
                           Table("Y", 1, "P; y0; y1", {{"p0; 0.2; 0.8", "2"}}),
                       "Y"),
            (CPTable{{{0}, {0.2, 0.8, 2}}}));
  EXPECT_EQ(TableAfter(Table("C", 0, "a", {{"0.1", "1"}}) +
                           Table("dC", 0, "a", {{"0.2", "2"}}),
                       "C"),
            (CPTable{{{}, {0.2, 2}}}));
  // A table without rows empties the variable's table.
  EXPECT_EQ(TableAfter(Table("Y", 0, "y0; y1", {{"0.1; 0.9", "1"}}) +
                           Table("Y", 0, "y0; y1", {}),
                       "Y"),
            CPTable());
}

TEST(CptReader, UnknownTableIsPassedOverAndReadingGoesOn) {
  CPTable t = TableAfter(
      Table("nobody", 0, "y0; y1", {{"0.1; 0.9", "1"}}) +
          "<Other fieldName=\"Y\"><row>0.5; 0.5</row></Other>\n<!-- c -->" +
          Table("Y", 0, "y0; y1", {{"0.3; 0.7", "2"}}),
      "Y");
  EXPECT_EQ(t, (CPTable{{{}, {0.3, 0.7, 2}}}));
}

// The count of numbers must match the labels of a categorical variable. The
// reader stops at the first row that breaks this: rows and tables before it
// stay, the row itself leaves no entry, and nothing after it is read.
TEST(CptReader, CountMismatchStops) {
  Restored r = RestoreTables(
      Table("X", 0, "x0; x1; x2", {{"0.1; 0.2; 0.7", "1"}}) +
      Table("Y", 1, "P; y0; y1",
            {{"p0; 0.2; 0.8", "1"}, {"p1; 0.5", "2"}, {"p1; 0.3; 0.7", "3"}}) +
      Table("X", 0, "x0; x1; x2", {{"0.3; 0.3; 0.4", "9"}}) +
      Table("P", 0, "p0; p1", {{"0.5; 0.5", "1"}}));
  ASSERT_NE(r.net, nullptr);
  ASSERT_EQ(r.net->GetVariableCount(), 8);
  EXPECT_NE(r.err.find(kMismatch), std::string::npos) << r.err;
  EXPECT_EQ(TableOf(*r.net, "X"), (CPTable{{{}, {0.1, 0.2, 0.7, 1}}}));
  EXPECT_EQ(TableOf(*r.net, "Y"), (CPTable{{{0}, {0.2, 0.8, 1}}}));
  EXPECT_TRUE(TableOf(*r.net, "P").empty());

  // A row with a number too many, whose key is already stored, leaves that
  // entry as it was.
  EXPECT_EQ(
      TableAfter(Table("Y", 1, "P; y0; y1",
                       {{"p0; 0.2; 0.8", "1"}, {"p0; 0.1; 0.2; 0.7", "2"}}),
                 "Y"),
      (CPTable{{{0}, {0.2, 0.8, 1}}}));
}

// A parent name that finds no variable, or a parent place that names lack,
// leaves its key position at 0; the other entries are still resolved against
// their own parents.
TEST(CptReader, UnresolvedParentPlacesStayZero) {
  EXPECT_EQ(TableAfter(Table("X", 2, "Zed; P; x0; x1; x2",
                             {{"p1; p1; 0.1; 0.2; 0.7", "1"}}),
                       "X"),
            (CPTable{{{0, 1}, {0.1, 0.2, 0.7, 1}}}));
  EXPECT_EQ(TableAfter(Table("X", 2, "P ; Q; x0; x1; x2",
                             {{"p1; q2; 0.1; 0.2; 0.7", "1"}}),
                       "X"),
            (CPTable{{{0, 2}, {0.1, 0.2, 0.7, 1}}}));
  // Fewer names than parents: "x0" is the one label, and the row's second
  // parent entry has no parent to be resolved against.
  EXPECT_EQ(TableAfter(Table("X", 2, "P; x0", {{"p1; p1; 0.5", "1"}}), "X"),
            (CPTable{{{1, 0}, {0.5, 0, 0, 1}}}));
  EXPECT_EQ(
      TableAfter(Table("X", 3, "P; Q; x0", {{"p1; q1; q2; 0.5", "1"}}), "X"),
      (CPTable{{{1, 1, 0}, {0.5, 0, 0, 1}}}));
}

TEST(CptReader, ParentsNumberRules) {
  // Absent, not an integer or negative: no parents, every entry a number.
  for (const char* p : {"", "x", "1.5", "-1"}) {
    SCOPED_TRACE(p);
    CPTable t = TableAfter(
        std::string("<ConditionalTable fieldName=\"P\"") +
            (*p ? std::string(" parentsNumber=\"") + p + "\"" : std::string()) +
            "><names>p1; p0</names><row totalN=\"1\">0.3; "
            "0.7</row></ConditionalTable>",
        "P");
    EXPECT_EQ(t, (CPTable{{{}, {0.7, 0.3, 1}}}));
  }
}

// Beyond 64 parents a table cannot be used: it is read as a table without
// rows, so it still replaces an earlier table of its variable, and a row
// whose count does not match its labels still stops the reader.
TEST(CptReader, TableClaimingTooManyParentsHoldsNoRows) {
  const std::string rows =
      "><names>p1; p0</names><row totalN=\"1\">0.3; 0.7</row>"
      "</ConditionalTable>";
  // Within the limit the key has one position per claimed parent.
  CPTable within = TableAfter(
      "<ConditionalTable fieldName=\"P\" parentsNumber=\"64\"" + rows, "P");
  ASSERT_EQ(within.size(), 1u);
  EXPECT_EQ(within.begin()->first.size(), 64u);
  const std::string earlier = Table("P", 0, "p0; p1", {{"0.4; 0.6", "1"}}) +
                              Table("Y", 0, "y0; y1", {{"0.5; 0.5", "1"}});
  std::string names;
  std::string matching;
  for (int i = 0; i < 65; ++i) {
    names += "X; ";
    matching += "x0; ";
  }
  for (const char* p : {"65", "2000000000"}) {
    SCOPED_TRACE(p);
    std::string err;
    EXPECT_TRUE(TableAfter(earlier +
                               "<ConditionalTable fieldName=\"P\" "
                               "parentsNumber=\"" +
                               p + "\"" + rows,
                           "P", &err)
                    .empty());
    EXPECT_EQ(err, "");
  }
  // 65 parents, two labels: a row with three numbers stops the reader, and
  // the table after it is not read.
  const std::string tooMany =
      "<ConditionalTable fieldName=\"P\" parentsNumber=\"65\"><names>" + names +
      "p0; p1</names><row>" + matching + "0.5; 0.5</row><row>" + matching +
      "0.2; 0.3; 0.5</row></ConditionalTable>";
  Restored r =
      RestoreTables(Table("P", 0, "p0; p1", {{"0.4; 0.6", "1"}}) + tooMany +
                    Table("Y", 0, "y0; y1", {{"0.5; 0.5", "1"}}));
  ASSERT_NE(r.net, nullptr);
  EXPECT_EQ(r.err, kMismatch);
  EXPECT_TRUE(TableOf(*r.net, "P").empty());
  EXPECT_TRUE(TableOf(*r.net, "Y").empty());

  // A host that collects notes hears which rule the table followed.
  bnpmml::RestoreNotes notes;
  RestoreTables(earlier +
                "<ConditionalTable fieldName=\"P\" "
                "parentsNumber=\"65\"" +
                rows);
  bool told = false;
  for (const bnpmml::RestoreNote& n : notes.Notes())
    told = told || n.text ==
                       "ConditionalTable 'P' claims 65 parents, more "
                       "than the 64 a table can have; read as a table "
                       "without rows, which still replaces an earlier "
                       "one";
  EXPECT_TRUE(told);
}

}  // namespace
