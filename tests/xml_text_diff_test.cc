// The text conversions take shortcuts for ASCII text and for the usual shapes
// of attributes and elements; whatever the text, they must give what the
// straightforward forms give: a fresh UTF-8 transcoder per call, the
// engine's getAttribute, and the text of every text node below an element.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include "xml_text.h"

// Runs seeded random strings, pieced-together names and a generated XML document through the
// conversions, and compares the outcome with slow reference versions built here on the Xerces API.
// Every reference conversion makes its own transcoder, so no state carries over between calls. The
// reference for element text gathers UTF-16 first and then uses the same reference conversion to
// UTF-8. Xerces must be initialised before any of this, which the fixture does once for the suite.
// The comparing loops give up once ten mismatches are counted, and the fixed seeds make a failing
// index repeatable.
XERCES_CPP_NAMESPACE_USE

namespace {

// The caller owns the result, which is null when the service reports anything but Ok. Both
// reference conversions turn that null into an empty string.
std::unique_ptr<XMLTranscoder> FreshTranscoder() {
  XMLTransService::Codes code = XMLTransService::Ok;
  std::unique_ptr<XMLTranscoder> transcoder(
      XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
          "UTF-8", code, 4000, XMLPlatformUtils::fgMemoryManager));
  if (code != XMLTransService::Ok) transcoder.reset();
  return transcoder;
}

std::string ReferenceToString(const XMLCh* text) {
  std::string result;
  std::unique_ptr<XMLTranscoder> transcoder = FreshTranscoder();
  if (!transcoder) return result;
  XMLSize_t remaining = text ? XMLString::stringLen(text) : 0;
  XMLByte block[1000];
  try {
    while (remaining > 0) {
      XMLSize_t eaten = 0;
      XMLSize_t made = transcoder->transcodeTo(
          text, remaining, block, 1000, eaten, XMLTranscoder::UnRep_Throw);
      result.append(reinterpret_cast<const char*>(block), made);
      // A pass that eats nothing would repeat forever, and one that claims more than was left
      // would wrap the unsigned count. Both end the loop and keep what was converted so far.
      if (eaten == 0 || eaten > remaining) break;
      text += eaten;
      remaining -= eaten;
    }
  } catch (...) {
    // An exception drops the earlier blocks too, so the result is then empty rather than a prefix.
    result.clear();
  }
  return result;
}

std::u16string ReferenceToXMLCh(const std::string& text) {
  std::u16string result;
  std::unique_ptr<XMLTranscoder> transcoder = FreshTranscoder();
  if (!transcoder) return result;
  const XMLByte* pos = reinterpret_cast<const XMLByte*>(text.c_str());
  XMLSize_t remaining = text.size();
  XMLCh block[1000];
  // transcodeFrom needs room for one byte count per unit made, hence the same length as block. The
  // counts are not used here.
  unsigned char sizes[1000];
  try {
    while (remaining > 0) {
      XMLSize_t eaten = 0;
      XMLSize_t made =
          transcoder->transcodeFrom(pos, remaining, block, 1000, eaten, sizes);
      result.append(block, made);
      if (eaten == 0 || eaten > remaining) break;
      pos += eaten;
      remaining -= eaten;
    }
  } catch (...) {
    result.clear();
  }
  return result;
}

// Walks the tree with an explicit stack instead of recursion. The starting node is exempt from the
// type checks and is simply expanded. A row holding "tail", a comment and <i>in</i> gives
// "tailin".
std::string ReferenceTextContent(const DOMNode* node) {
  std::u16string text;
  std::vector<const DOMNode*> pending{node};
  // Document order: children pushed in reverse.
  while (!pending.empty()) {
    const DOMNode* current = pending.back();
    pending.pop_back();
    const DOMNode::NodeType type = current->getNodeType();
    if (current != node &&
        (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE)) {
      if (const XMLCh* value = current->getNodeValue()) text += value;
      continue;
    }
    // Comments and other node types are dropped along with their children. Entity references are
    // entered like elements, so &f; contributes "z" from its inner element and then "w".
    if (current != node && type != DOMNode::ELEMENT_NODE &&
        type != DOMNode::ENTITY_REFERENCE_NODE)
      continue;
    std::vector<const DOMNode*> children;
    for (const DOMNode* c = current->getFirstChild(); c;
         c = c->getNextSibling())
      children.push_back(c);
    // The stack is popped from the back, so the first child must end up last.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return ReferenceToString(text.c_str());
}

// Initialize sets the transcoding service and memory manager that FreshTranscoder reads, so it has
// to run before the first test. Terminate waits until the tests' parser and DOM objects are gone.
class XmlTextDiffTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { XMLPlatformUtils::Initialize(); }
  static void TearDownTestSuite() { XMLPlatformUtils::Terminate(); }
};

// Mostly ASCII, as documents are, with every kind of unit now and then:
// two- and three-byte characters, surrogate pairs and lone surrogates.
std::u16string RandomUnits(std::mt19937_64& random) {
  // One text in 40 has 1000 to 3999 units, enough to need more than one block in the reference.
  // The others have 0 to 39, so empty texts occur as well.
  std::u16string text(
      random() % 40 == 0 ? 1000 + random() % 3000 : random() % 40, u' ');
  for (char16_t& c : text) {
    switch (random() % 40) {
      case 0:
        c = static_cast<char16_t>(0x80 + random() % 0x780);
        break;
      case 1:
        // The range ends at 0xd7ff, just below the surrogates, which the next case draws one at a
        // time. A valid pair arises only when a high one happens to precede a low one.
        c = static_cast<char16_t>(0x800 + random() % 0xd000);
        break;
      case 2:
        c = static_cast<char16_t>(0xd800 + random() % 0x800);
        break;
      case 3:
        c = 0x7f;
        break;
      default:
        // Starts at 1 because a zero unit would end the text early for functions that take a bare
        // pointer.
        c = static_cast<char16_t>(1 + random() % 0x7f);
        break;
    }
  }
  return text;
}

TEST_F(XmlTextDiffTest, TranscodeToString) {
  std::mt19937_64 random(17);
  int mismatches = 0;
  for (int i = 0; i < 20000 && mismatches < 10; ++i) {
    const std::u16string text = RandomUnits(random);
    if (TranscodeToString(text.c_str()) != ReferenceToString(text.c_str())) {
      ++mismatches;
      ADD_FAILURE() << "text " << i << " of " << text.size() << " units";
    }
  }
  EXPECT_EQ(TranscodeToString(nullptr), ReferenceToString(nullptr));
}

TEST_F(XmlTextDiffTest, NamesAndComparisons) {
  std::mt19937_64 random(19);
  const std::vector<std::string> pieces = {
      "row",  "names", "PMML", "a",   "",         "\xc3\xa9",  "\xe2\x82\xac",
      "\xc3", "\x7f",  " ",    "Row", "totalN\t", "x\xc3\xa9y"};
  int mismatches = 0;
  for (int i = 0; i < 20000 && mismatches < 10; ++i) {
    std::string name;
    for (int n = static_cast<int>(random() % 4); n > 0; --n)
      name += pieces[random() % pieces.size()];
    // Now and then appends 70 to 109 letters, so long names are compared too.
    if (random() % 50 == 0) name += std::string(70 + random() % 40, 'n');
    // Reusing the name a third of the time keeps equal pairs frequent; independent draws would
    // rarely match.
    std::string other =
        random() % 3 == 0 ? name : pieces[random() % pieces.size()];
    const std::u16string units = ReferenceToXMLCh(name);
    const std::u16string otherUnits = ReferenceToXMLCh(other);
    const std::vector<XMLCh> converted = TranscodeToXMLCh(name.c_str());
    // Reading through data() stops at the first zero unit, while the size check demands exactly
    // one unit beyond the text, the terminator.
    bool same = std::u16string(converted.data()) == units &&
                converted.size() == units.size() + 1;
    same = same && NameEquals(name.c_str(), otherUnits.c_str()) ==
                       XMLString::equals(units.c_str(), otherUnits.c_str());
    // XMLString::equals treats null like an empty string, so this expects true just when the
    // converted name is empty.
    same = same && NameEquals(name.c_str(), nullptr) ==
                       XMLString::equals(units.c_str(), nullptr);
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << "name \"" << name << "\" against \"" << other << "\"";
    }
  }
}

// Attributes and element texts in every shape the parser makes: absent,
// empty and blank attributes, character and entity references, CDATA,
// comments and elements splitting a text, entity reference nodes, non-ASCII.
TEST_F(XmlTextDiffTest, AttributesAndTextContent) {
  std::mt19937_64 random(23);
  const std::vector<std::string> texts = {"a; b; yes",
                                          "0.25; 0.75",
                                          "",
                                          " ",
                                          "&amp;",
                                          "&#233;",
                                          "\xc3\xa9",
                                          "<![CDATA[x; <y>]]>",
                                          "<!-- c -->",
                                          "<i>in</i>",
                                          "&e;",
                                          "&f;",
                                          "\xf0\x9f\x98\x80",
                                          "tail",
                                          "\t\n"};
  const std::vector<std::string> values = {
      "", " ", "1", "x y", "&amp;", "&#233;", "\xc3\xa9", "&e;", "a"};
  // "absent" is never written into the document, so it is missing on every row, while the other
  // names are left out about a third of the time.
  const char* const names[] = {"totalN", "fieldName", "name", "absent", "n"};
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE r [<!ENTITY e \"x; y\"><!ENTITY f \"<i>z</i>w\">]>\n<r>";
  for (int i = 0; i < 3000; ++i) {
    doc += "<row";
    for (const char* name : {"totalN", "fieldName", "name", "n"})
      if (random() % 3 != 0)
        doc += std::string(" ") + name + "=\"" +
               values[random() % values.size()] + "\"";
    // No white space is put between rows, so root has only element children and the cast in the
    // checking loop is valid.
    doc += ">";
    for (int n = static_cast<int>(random() % 4); n > 0; --n)
      doc += texts[random() % texts.size()];
    doc += "</row>";
  }
  doc += "</r>";

  XercesDOMParser parser;
  HandlerBase errors;
  parser.setErrorHandler(&errors);
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(doc.data()),
                           doc.size(), "diff");
  parser.parse(source);
  // HandlerBase ignores ordinary errors, so without this check a faulty document could go on to
  // the comparisons.
  ASSERT_EQ(parser.getErrorCount(), 0u);
  DOMElement* root = parser.getDocument()->getDocumentElement();

  int mismatches = 0;
  // Starts with stale text and is passed on from row to row, so any leftover that is not cleared
  // shows up as a mismatch.
  std::string reused = "left over from before";
  for (DOMNode* node = root->getFirstChild(); node && mismatches < 10;
       node = node->getNextSibling()) {
    const auto* row = static_cast<const DOMElement*>(node);
    for (const char* name : names) {
      const std::u16string units = ReferenceToXMLCh(name);
      const XMLCh* expected = row->getAttribute(units.c_str());
      // getAttribute returns an empty string both for a missing attribute and for an empty one,
      // whereas GetAttributeValue is expected to give null for both. A blank value such as " "
      // stays a value.
      if (expected && !*expected) expected = nullptr;
      const XMLCh* actual = GetAttributeValue(row, name);
      if ((expected == nullptr) != (actual == nullptr) ||
          (expected && !XMLString::equals(expected, actual))) {
        ++mismatches;
        ADD_FAILURE() << "attribute " << name;
      }
    }
    const std::string expected = ReferenceTextContent(row);
    const std::string_view viewed = GetTextContent(row, reused);
    // The view is compared before reused is handed over again, since it may refer to that buffer.
    if (GetTextContent(row) != expected || viewed != expected) {
      ++mismatches;
      ADD_FAILURE() << "text \"" << expected << "\"";
    }
  }
}

}  // namespace
