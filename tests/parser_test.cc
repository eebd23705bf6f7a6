// Loading a document, locating its sections, and the parser object's life.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <xercesc/sax/SAXParseException.hpp>

#include "bnpmml/bnpmml_parser.h"
#include "test_util.h"

using bnpmml_test::CaptureStream;
using bnpmml_test::Count;
using bnpmml_test::kNoDictionary;
using bnpmml_test::kNoLinks;
using bnpmml_test::kNoSettings;
using bnpmml_test::kNoTables;
using bnpmml_test::Pmml;
using bnpmml_test::Restored;
using bnpmml_test::RestoreText;
using bnpmml_test::RestoreWith;
using bnpmml_test::TempFile;
using TarnBayesNet::BNNetwork;
using XERCES_CPP_NAMESPACE::SAXParseException;

namespace {

// Tests compare this with the whole of the captured std::cerr text, so the spelling and each
// newline count, and one more message from the library would fail them.
const char kNoEngine[] = "\nInitilization Xerces engine failed!\n\n";

// A document whose dictionary holds just this field restores to exactly one variable, named a. The
// counts of 1 and the name checks below rest on that.
const char kOneField[] =
    "<DataField name=\"a\" optype=\"categorical\" dataType=\"string\">"
    "<Value value=\"x\" property=\"valid\"/></DataField>";

// A missing section is no reason to refuse the document: the network is there, with no variables.
// Each count is compared with 1, so a message printed twice fails as surely as one left out.
TEST(ParserLoad, RootWithoutSectionsStillBuildsAndReportsEachSection) {
  Restored r = RestoreText("<PMML/>");
  ASSERT_NE(r.net, nullptr);
  EXPECT_EQ(r.net->GetVariableCount(), 0);
  EXPECT_EQ(Count(r.err, kNoDictionary), 1);
  EXPECT_EQ(Count(r.err, kNoSettings), 1);
  EXPECT_EQ(Count(r.err, kNoLinks), 1);
  EXPECT_EQ(Count(r.err, kNoTables), 1);
}

TEST(ParserLoad, RootOfAnotherNameGivesNullSilently) {
  // All three are well formed, so the parse itself succeeds and only the root's name can turn them
  // away. The first differs by case; the second has PMML as its prefix but x as its local name.
  for (const char* doc :
       {"<pmml/>", "<PMML:x xmlns:PMML=\"u\"/>", "<Model/>"}) {
    SCOPED_TRACE(doc);
    Restored r = RestoreText(doc);
    EXPECT_EQ(r.net, nullptr);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

TEST(ParserLoad, NotWellFormedRaisesTheEngineParseException) {
  // Cut in half further down, this loses at least its closing root tag, so the remaining text
  // cannot be well formed.
  const std::string whole = Pmml(kOneField, "");
  const char* broken[] = {
      "",                               // empty stream
      "garbage",                        // no markup
      "<PMML><DataDictionary></PMML>",  // mismatched tags
      "<PMML/><PMML/>",                 // two roots
      "<PMML>&undefined;</PMML>",       // undefined entity
  };
  // RestoreText's parser, and with it the engine, is gone by the time the
  // exception is caught: the exception must not depend on the engine.
  for (const char* doc : broken) {
    SCOPED_TRACE(doc);
    // A throwing RestoreText hands back no Restored, so there is no err member to look at. This
    // capture watches std::cerr around the call instead and gives the stream its buffer back at
    // the end of each pass.
    CaptureStream err(std::cerr);
    EXPECT_THROW(RestoreText(doc), SAXParseException);
    EXPECT_EQ(err.Text(), "");
  }
  // A truncated document must not restore from its partial tree.
  EXPECT_THROW(RestoreText(whole.substr(0, whole.size() / 2)),
               SAXParseException);
}

TEST(ParserLoad, UnopenedStreamRaisesTheEngineParseException) {
  BNPMMLParser parser;
  // The engine has to be up here: without it the parser reports and returns null, as the next test
  // shows, and the stream would not be what is tested.
  ASSERT_TRUE(parser.InitialXerces());
  std::ifstream missing("/nonexistent/bnpmml/file.pmml");
  ASSERT_FALSE(missing.is_open());
  EXPECT_THROW(parser.RestoreBNAlgorithmFromXML(missing), SAXParseException);
}

TEST(ParserLoad, WithoutEngineReportsAndGivesNull) {
  TempFile file(Pmml(kOneField, ""));
  BNPMMLParser parser;
  // InitialXerces is left out on purpose. The document itself is a good one, so the null result
  // can only come from the missing engine.
  Restored r = RestoreWith(parser, file.path);
  EXPECT_EQ(r.net, nullptr);
  EXPECT_EQ(r.err, kNoEngine);
  EXPECT_EQ(r.out, "");
}

TEST(ParserLoad, ReadsFromTheStreamsCurrentPosition) {
  const std::string junk = "not xml at all <<<";
  TempFile file(junk + Pmml(kOneField, ""));
  BNPMMLParser parser;
  ASSERT_TRUE(parser.InitialXerces());
  std::ifstream in(file.path, std::ios::binary);
  // The junk is 18 bytes long, so the next read starts at offset 18, the first byte of the
  // document. A parser that went back to the start would meet the junk and throw. Binary mode
  // keeps offsets equal to byte counts.
  in.seekg(static_cast<std::streamoff>(junk.size()));
  CaptureStream err(std::cerr);
  std::unique_ptr<BNNetwork> net =
      TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in));
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->GetVariableCount(), 1);
}

TEST(ParserSections, LastOccurrenceWinsAndOnlyTheSkeletonPlacesCount) {
  const std::string second =
      "<DataField name=\"b\" optype=\"categorical\" dataType=\"string\">"
      "<Value value=\"y\" property=\"valid\"/></DataField>";
  // The two dictionaries are not merged: one variable remains and it is b, from the later one. The
  // comment, white space and processing instruction between them must not disturb the search for
  // sections.
  Restored r = RestoreText("<PMML><DataDictionary>" + std::string(kOneField) +
                           "</DataDictionary><!-- a comment -->\n  <?pi x?>"
                           "<DataDictionary>" +
                           second + "</DataDictionary></PMML>");
  ASSERT_NE(r.net, nullptr);
  ASSERT_EQ(r.net->GetVariableCount(), 1);
  EXPECT_EQ(r.net->GetVariable(0).info.name, "b");
  EXPECT_EQ(Count(r.err, kNoDictionary), 0);

  // Here the dictionary sits one level too deep, below MiningBuildTask. It must be reported as
  // missing and its field must not become a variable.
  Restored nested = RestoreText("<PMML><MiningBuildTask><DataDictionary>" +
                                std::string(kOneField) +
                                "</DataDictionary></MiningBuildTask></PMML>");
  ASSERT_NE(nested.net, nullptr);
  EXPECT_EQ(nested.net->GetVariableCount(), 0);
  EXPECT_EQ(Count(nested.err, kNoDictionary), 1);
}

TEST(ParserSections, SubSectionsFoundOnlyAtTheirPlaces) {
  struct Case {
    const char* settings;
    // The two numbers are how often each message is expected. Each case has a BayesNetSettings
    // element, so the message for that section is expected in none of them.
    int missingLinks;
    int missingTables;
  } cases[] = {
      {"<BayesNetSettings><ParameterLearning><LinkSource/>"
       "<ConditionalTables/></ParameterLearning></BayesNetSettings>",
       0, 0},
      // LinkSource directly below BayesNetSettings is not found.
      {"<BayesNetSettings><LinkSource/><ParameterLearning>"
       "<ConditionalTables/></ParameterLearning></BayesNetSettings>",
       1, 0},
      // A later BayesNetSettings without them keeps the earlier ones.
      {"<BayesNetSettings><ParameterLearning><LinkSource/>"
       "<ConditionalTables/></ParameterLearning></BayesNetSettings>"
       "<BayesNetSettings/>",
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Restored r = RestoreText(Pmml(kOneField, c.settings));
    ASSERT_NE(r.net, nullptr);
    EXPECT_EQ(Count(r.err, kNoSettings), 0);
    EXPECT_EQ(Count(r.err, kNoLinks), c.missingLinks);
    EXPECT_EQ(Count(r.err, kNoTables), c.missingTables);
  }
}

TEST(ParserSections, SecondDocumentDoesNotSeeTheFirstsSections) {
  TempFile full(Pmml(kOneField,
                     "<BayesNetSettings><ParameterLearning><LinkSource/>"
                     "<ConditionalTables/></ParameterLearning>"
                     "</BayesNetSettings>"));
  TempFile bare("<PMML/>");
  BNPMMLParser parser;
  ASSERT_TRUE(parser.InitialXerces());
  // The order matters: the full document goes first, so that sections remembered by the parser
  // would show in the second restore as a variable a and as messages that fail to appear.
  Restored first = RestoreWith(parser, full.path);
  ASSERT_NE(first.net, nullptr);
  EXPECT_EQ(first.err, "");
  Restored second = RestoreWith(parser, bare.path);
  ASSERT_NE(second.net, nullptr);
  EXPECT_EQ(second.net->GetVariableCount(), 0);
  EXPECT_EQ(Count(second.err, kNoDictionary), 1);
  EXPECT_EQ(Count(second.err, kNoLinks), 1);
  // The first network owns its data and outlives the later restore.
  EXPECT_EQ(first.net->GetVariable(0).info.name, "a");
}

TEST(ParserObject, CopiesStartWithoutEngineAndMustInitialise) {
  TempFile file(Pmml(kOneField, ""));
  BNPMMLParser original;
  ASSERT_TRUE(original.InitialXerces());

  BNPMMLParser copy(original);
  // The copy was made from an initialised parser and still reports a missing engine, so being
  // initialised is not copied. Its own InitialXerces call then makes it usable.
  EXPECT_EQ(RestoreWith(copy, file.path).err, kNoEngine);
  ASSERT_TRUE(copy.InitialXerces());
  EXPECT_NE(RestoreWith(copy, file.path).net, nullptr);

  BNPMMLParser assigned;
  ASSERT_TRUE(assigned.InitialXerces());
  // The target had an engine of its own before this line. Assignment takes that away as well, even
  // though the source is initialised, so a parser must be initialised again after being assigned
  // to.
  assigned = original;
  EXPECT_EQ(RestoreWith(assigned, file.path).err, kNoEngine);

  BNPMMLParser& self = original;
  // Self-assignment is the exception: it must leave the parser as it was. If it ran the same steps
  // as the assignment above, original would lose its engine and the next restore would give null.
  original = self;
  EXPECT_NE(RestoreWith(original, file.path).net, nullptr);
}

TEST(ParserObject, EngineStaysUpWhileAnyInitialisedParserLives) {
  TempFile file(Pmml(kOneField, ""));
  BNPMMLParser keeper;
  ASSERT_TRUE(keeper.InitialXerces());
  ASSERT_TRUE(keeper.InitialXerces());  // a second call changes nothing
  {
    // Its destructor runs at the closing brace and must not release an engine that this parser
    // never took.
    BNPMMLParser never;  // destroyed without ever initialising
  }
  {
    BNPMMLParser other;
    ASSERT_TRUE(other.InitialXerces());
    EXPECT_NE(RestoreWith(other, file.path).net, nullptr);
  }
  // By now two other parsers have been destroyed, one initialised and one not. Had either shut the
  // engine down, keeper could not restore; three rounds also show that one restore leaves it fit
  // for the next.
  for (int i = 0; i < 3; ++i) {
    Restored r = RestoreWith(keeper, file.path);
    ASSERT_NE(r.net, nullptr);
    EXPECT_EQ(r.net->GetVariableCount(), 1);
  }
}

TEST(ParserSafety, ExternalEntitiesAndDtdsAreNotFetched) {
  TempFile secret(
      "<DataField name=\"leaked\" optype=\"categorical\" "
      "dataType=\"string\"><Value value=\"x\" "
      "property=\"valid\"/></DataField>");
  const std::string entity =
      "<?xml version=\"1.0\"?><!DOCTYPE PMML [<!ENTITY ext SYSTEM \"file://" +
      secret.path + "\">]><PMML><DataDictionary>&ext;</DataDictionary></PMML>";
  // The file behind the entity holds a well-formed DataField. Had it been read, the restore would
  // give a variable named leaked instead of this exception.
  EXPECT_THROW(RestoreText(entity), SAXParseException);

  // An external DTD is skipped, not read.
  Restored dtd = RestoreText("<?xml version=\"1.0\"?><!DOCTYPE PMML SYSTEM \"" +
                             secret.path + "\"><PMML/>");
  ASSERT_NE(dtd.net, nullptr);
  EXPECT_EQ(dtd.net->GetVariableCount(), 0);
}

TEST(ParserSafety, EntityExpansionIsBounded) {
  std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE PMML [<!ENTITY e0 \"ha\">";
  // Each entity is ten references to the one before it. e0 has 2 characters, e1 stands for 20 and
  // e9 for 2 * 10^9, while the document itself stays small because each body is only 40 characters
  // of references.
  for (int level = 1; level <= 9; ++level) {
    std::string prev = "&e" + std::to_string(level - 1) + ";";
    std::string body;
    for (int i = 0; i < 10; ++i) body += prev;
    doc += "<!ENTITY e" + std::to_string(level) + " \"" + body + "\">";
  }
  doc += "]><PMML><DataDictionary>&e9;</DataDictionary></PMML>";
  // Apart from its size when expanded the document is well formed, so the exception shows that the
  // parser gave up the expansion.
  EXPECT_THROW(RestoreText(doc), SAXParseException);
}

}  // namespace
