// Restoring the arcs of LinkSource.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bnpmml/bnpmml_notes.h"
#include "test_util.h"

using bnpmml_test::Count;
using bnpmml_test::kNoLinks;
using bnpmml_test::Pmml;
using bnpmml_test::Restored;
using bnpmml_test::RestoreText;
using TarnBayesNet::BNNetwork;
using TarnBayesNet::BNSettings;

namespace {

using Arcs = std::vector<std::pair<std::string, std::string>>;

std::string Field(const std::string& name) {
  return "<DataField name=\"" + name +
         "\" optype=\"categorical\" dataType=\"string\">"
         "<Value value=\"v\" property=\"valid\"/></DataField>";
}

// Variables A, B, "yes", "B;C", a tab followed by T, and the continuous C
// that the derived field dC bins.
const std::string kDictionary =
    Field("A") + Field("B") + Field("yes") + Field("B;C") + Field("&#9;T") +
    "<DataField name=\"C\" optype=\"continuous\" dataType=\"double\"/>";
const char kTransformations[] =
    "<DerivedField name=\"dC\"><Discretize field=\"C\">"
    "<DiscretizeBin binValue=\"lo\"><Interval leftMargin=\"0\" "
    "rightMargin=\"1\"/></DiscretizeBin>"
    "<DiscretizeBin binValue=\"hi\"><Interval rightMargin=\"2\"/>"
    "</DiscretizeBin></Discretize></DerivedField>";

std::string WithLinks(const std::string& links) {
  return Pmml(kDictionary,
              "<BayesNetSettings><ParameterLearning><LinkSource>" + links +
                  "</LinkSource></ParameterLearning></BayesNetSettings>",
              kTransformations);
}

// The arcs of `net` by variable name, in the order they were offered.
Arcs ArcNames(const BNNetwork& net) {
  Arcs arcs;
  for (const auto& arc : net.GetArcs()) {
    EXPECT_EQ(arc.orient, 0);
    arcs.emplace_back(net.GetVariable(arc.from).info.name,
                      net.GetVariable(arc.to).info.name);
  }
  return arcs;
}

TEST(LinkSourceReader, MissingSectionIsReportedAndLeavesBuildMode) {
  Restored r = RestoreText(Pmml(
      kDictionary, "<BayesNetSettings><ParameterLearning/></BayesNetSettings>",
      kTransformations));
  ASSERT_NE(r.net, nullptr);
  ASSERT_EQ(r.net->GetVariableCount(), 6) << "variable list not restored";
  EXPECT_NE(r.err.find(kNoLinks), std::string::npos) << r.err;
  EXPECT_TRUE(r.net->GetArcs().empty());
  EXPECT_EQ(r.net->GetSettings().GetBuildMode(), BNSettings::BM_LEARN);
}

TEST(LinkSourceReader, SectionWithoutEntriesStillSetsBuildMode) {
  for (const char* links : {"", "\n  \n", "<Link/><Link>  </Link>"}) {
    SCOPED_TRACE(links);
    Restored r = RestoreText(WithLinks(links));
    ASSERT_NE(r.net, nullptr);
    EXPECT_TRUE(r.net->GetArcs().empty());
    EXPECT_EQ(r.net->GetSettings().GetBuildMode(),
              BNSettings::BM_FROM_STRUCTURE);
    EXPECT_EQ(r.err.find(kNoLinks), std::string::npos);
  }
}

TEST(LinkSourceReader, EntryRules) {
  struct Case {
    const char* links;
    Arcs arcs;
  };
  const Case cases[] = {
      {"<Link>A; B; yes</Link>", {{"A", "B"}}},
      {"<Link>B;A; yes</Link>", {{"B", "A"}}},
      // The flag is exactly one blank and "yes".
      {"<Link>A; B;yes</Link>", {}},
      {"<Link>A; B;  yes</Link>", {}},
      {"<Link>A; B; YES</Link>", {}},
      {"<Link>A; B; yes </Link>", {}},
      {"<Link>A; B; yes\n</Link>", {}},
      {"<Link>A; B; no</Link>", {}},
      // Blanks around names go; tabs and line breaks stay part of the name.
      {"<Link>   A   ;   B   ; yes</Link>", {{"A", "B"}}},
      {"<Link>&#9;A; B; yes</Link>", {}},
      {"<Link>A; B&#10;; yes</Link>", {}},
      {"<Link>&#9;T; A; yes</Link>", {{"\tT", "A"}}},
      // Between the first and the last ';' is the second name.
      {"<Link>A; B;C; yes</Link>", {{"A", "B;C"}}},
      // A single ';': the text after it is both second name and flag.
      {"<Link>A; yes</Link>", {{"A", "yes"}}},
      {"<Link>A;yes</Link>", {}},
      // No ';', or a name that no variable has.
      {"<Link>A B yes</Link>", {}},
      {"<Link>A; Z; yes</Link><Link>B; A; yes</Link>", {{"B", "A"}}},
      {"<Link>; B; yes</Link>", {}},
      // A derived field's name reaches the field it bins.
      {"<Link>dC; A; yes</Link><Link>B; dC; yes</Link>",
       {{"C", "A"}, {"B", "C"}}},
      {"<Link>C; A; yes</Link>", {{"C", "A"}}},
      // Every text node is an entry, at any depth, in document order;
      // repeats are all offered.
      {"<Link>A; B; yes</Link><g><h>B; A; yes</h></g><Link>A; B; yes</Link>",
       {{"A", "B"}, {"B", "A"}, {"A", "B"}}},
      {"A; B; yes", {{"A", "B"}}},
      // A comment splits a text into two entries, neither of them an arc.
      {"<Link>A; B<!-- x -->; yes</Link>", {}},
      // Two entries in one text node read as one: its second name is then
      // "B; yes\nB; A", which no variable has.
      {"<Link>A; B; yes\nB; A; yes</Link>", {}},
      // A CDATA section is not a text node.
      {"<Link><![CDATA[A; B; yes]]></Link>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links);
    Restored r = RestoreText(WithLinks(c.links));
    ASSERT_NE(r.net, nullptr);
    EXPECT_EQ(ArcNames(*r.net), c.arcs);
    EXPECT_EQ(r.net->GetSettings().GetBuildMode(),
              BNSettings::BM_FROM_STRUCTURE);
  }
}

// A name of blanks alone is looked up as written, never as the empty name:
// it does not reach an unnamed field, directly or through a derived field
// without a name; an empty name does.
TEST(LinkSourceReader, BlankEmptyAndPaddedNames) {
  // Unnamed variable, a variable named by one blank, A and B.
  const std::string unnamedField =
      Field("") + Field(" ") + Field("A") + Field("B");
  // A, B and C, which a derived field without a name bins.
  const std::string unnamedDerived =
      Field("A") + Field("B") +
      "<DataField name=\"C\" optype=\"continuous\" dataType=\"double\"/>";
  const std::string derived =
      "<DerivedField><Discretize field=\"C\"><DiscretizeBin binValue=\"lo\">"
      "<Interval rightMargin=\"1\"/></DiscretizeBin></Discretize>"
      "</DerivedField>";
  struct Case {
    bool viaDerived;
    const char* links;
    Arcs arcs;
  };
  const Case cases[] = {
      {false, "<Link>  ; B; yes</Link>", {}},
      {false, "<Link>A;  ; yes</Link>", {}},
      {false, "<Link>; B; yes</Link>", {{"", "B"}}},
      {false, "<Link>A;; yes</Link>", {{"A", ""}}},
      {false, "<Link> ; B; yes</Link>", {{" ", "B"}}},
      {false, "<Link>A; ; yes</Link>", {{"A", " "}}},
      {false, "<Link>  A  ;  B  ; yes</Link>", {{"A", "B"}}},
      {false, "<Link>  B;A  ; yes</Link>", {{"B", "A"}}},
      {true, "<Link>  ; B; yes</Link>", {}},
      {true, "<Link>A;   ; yes</Link>", {}},
      {true, "<Link>; B; yes</Link>", {{"C", "B"}}},
      {true, "<Link>A;; yes</Link>", {{"A", "C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.viaDerived ? "derived: " : "field: ") + c.links);
    Restored r = RestoreText(Pmml(
        c.viaDerived ? unnamedDerived : unnamedField,
        std::string("<BayesNetSettings><ParameterLearning><LinkSource>") +
            c.links + "</LinkSource></ParameterLearning></BayesNetSettings>",
        c.viaDerived ? derived : ""));
    ASSERT_NE(r.net, nullptr);
    ASSERT_EQ(r.net->GetVariableCount(), c.viaDerived ? 3 : 4);
    EXPECT_EQ(ArcNames(*r.net), c.arcs);
  }
}

// The text of an entity is read, and forms a text node of its own: "B; "
// before it is an entry of its own and no arc.
TEST(LinkSourceReader, EntityReferencesAreExpanded) {
  std::string doc = WithLinks(
      "<Link>&a;</Link><Link>&b;</Link><Link>B; &c;</Link>"
      "<Link>A; B; &amp;yes</Link>");
  const std::string root = "<PMML";
  doc.insert(doc.find(root),
             "<!DOCTYPE PMML [<!ENTITY a \"A; B; yes\">"
             "<!ENTITY b \"<w>dC; B; yes</w>\"><!ENTITY c \"A; yes\">]>\n");
  Restored r = RestoreText(doc);
  ASSERT_NE(r.net, nullptr);
  EXPECT_EQ(ArcNames(*r.net), (Arcs{{"A", "B"}, {"C", "B"}, {"A", "yes"}}));
}

// Every text below LinkSource is an entry, however deep and through
// entities, and a note names the element that holds it; CDATA and comments
// are no entries.
TEST(LinkSourceReader, EntriesAreReadAtAnyDepthAndNamedByTheirHolder) {
  std::string doc = WithLinks(
      "<Link><x>zx; B; yes</x></Link><Link><x/>A; B; yes</Link>"
      "<Link>&n;</Link><Link><![CDATA[zc; B; yes]]></Link>"
      "<Link><!-- yes; B; yes --></Link><x><y>zy; A; yes</y>B; A; yes</x>"
      "A B yes");
  doc.insert(doc.find("<PMML"),
             "<!DOCTYPE PMML [<!ENTITY n \"zn; B; yes\">]>\n");
  bnpmml::RestoreNotes notes;
  Restored r = RestoreText(doc);
  ASSERT_NE(r.net, nullptr);
  EXPECT_EQ(ArcNames(*r.net), (Arcs{{"A", "B"}, {"B", "A"}}));
  std::vector<std::string> texts;
  for (const bnpmml::RestoreNote& n : notes.Notes())
    if (n.text.find("names no") != std::string::npos ||
        n.text.find("has no ';'") != std::string::npos)
      texts.push_back(n.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "x 'zx; B; yes' names no variable 'zx'",
                "Link 'zn; B; yes' names no variable 'zn'",
                "y 'zy; A; yes' names no variable 'zy'",
                "LinkSource 'A B yes' has no ';' between its names and its "
                "flag; passed over"}));
}

TEST(LinkSourceReader, ArcsReachTheParentsOfTheNetwork) {
  Restored r = RestoreText(WithLinks(
      "<Link>A; B; yes</Link><Link>dC; B; yes</Link><Link>A; B; yes</Link>"));
  ASSERT_NE(r.net, nullptr);
  int b = bnpmml_test::FindVar(*r.net, "B");
  ASSERT_GE(b, 0);
  EXPECT_EQ(r.net->GetVariable(b).parents,
            (std::vector<int>{bnpmml_test::FindVar(*r.net, "A"),
                              bnpmml_test::FindVar(*r.net, "C")}));
}

// Markup inside an entry changes what is read: said at the element, with
// the text it was meant to hold; plain entries, blanks around a comment and
// an entry that an entity gives whole say nothing.
TEST(LinkSourceReader, MarkupInsideAnEntryIsNoted) {
  struct Case {
    const char* links;
    std::string note;  // empty: none of these
  } cases[] = {
      {"<Link>A; B; yes</Link>", ""},
      {"<Link>\n<!-- c -->\nA; B; yes</Link>", ""},
      {"<Link>&n;</Link>", ""},
      {"<Link><![CDATA[A; B; yes]]></Link>",
       "Link 'A; B; yes' is a CDATA section, which is not read; no entry"},
      {"<Link>A; B<!-- x -->; yes</Link>",
       "Link 'A; B; yes' is split by a comment; each text is read as an entry "
       "of its own"},
      {"<Link>A; &b;; yes</Link>",
       "Link 'A; B; yes' is split by an entity reference; each text is read "
       "as an entry of its own"},
      {"<x><Link>A; <?p?>B; yes<![CDATA[ ]]>x</Link></x>",
       "Link 'A; B; yes x' is split by a processing instruction and a CDATA "
       "section; each text is read as an entry of its own, the CDATA not at "
       "all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links);
    std::string doc = WithLinks(c.links);
    doc.insert(
        doc.find("<PMML"),
        "<!DOCTYPE PMML [<!ENTITY n \"A; B; yes\"><!ENTITY b \"B\">]>\n");
    bnpmml::RestoreNotes notes;
    Restored r = RestoreText(doc);
    ASSERT_NE(r.net, nullptr);
    std::vector<std::string> texts;
    for (const bnpmml::RestoreNote& n : notes.Notes())
      if (n.text.find("CDATA section, which") != std::string::npos ||
          n.text.find("is split by") != std::string::npos)
        texts.push_back(n.text);
    EXPECT_EQ(texts, c.note.empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{c.note});
  }
}

}  // namespace
