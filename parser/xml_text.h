// Conversions between the XML engine's strings and the library's own.
//
// None of these writes a message or keeps state between calls; each has a
// fixed answer for null, empty and unconvertible input.
#ifndef BNPMML_PARSER_XML_TEXT_H_
#define BNPMML_PARSER_XML_TEXT_H_

#include <string>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XercesDefs.hpp>

// UTF-8 form of `text`; empty for null, and empty when the engine has no
// UTF-8 transcoder or a character cannot be converted.
std::string TranscodeToString(const XMLCh* text);

// UTF-16 form of `text` (never null), followed by one zero unit. Only the zero
// unit when conversion is impossible.
std::vector<XMLCh> TranscodeToXMLCh(const char* text);

// The length of the UTF-8 sequence at `at`, or 0 when it is none (RFC 3629:
// no overlong form, no surrogate, nothing past U+10FFFF).
size_t Utf8Length(std::string_view text, size_t at);

// The engine reads a UTF-8 document in blocks ahead of its scanner, so a byte
// that is no UTF-8 is reported where the scanner stood when its block was
// read, most often at line 1. When the engine's `message` is such a refusal,
// these are the message and place (lines as the engine ends them, columns in
// UTF-16 units) of the first such byte in `text`; false otherwise.
bool Utf8Refusal(const XMLCh* message, std::string_view text,
                 std::string& refusal, int& line, int& column);

// True when `value` spells `name` exactly. A null or empty value equals only
// an empty name.
bool NameEquals(const char* name, const XMLCh* value);

// `node` as an element when it is one with tag name `name`, else null.
// `node` must not be null.
XERCES_CPP_NAMESPACE::DOMElement* AsNamedElement(
    const char* name, XERCES_CPP_NAMESPACE::DOMNode* node);

// The same for a name already in the engine's form, such as u"row": for
// readers that test many elements against one name.
XERCES_CPP_NAMESPACE::DOMElement* AsNamedElement(
    const XMLCh* name, XERCES_CPP_NAMESPACE::DOMNode* node);

// The attribute's value, or null when it is absent or empty. The value
// belongs to the element's document.
const XMLCh* GetAttributeValue(const XERCES_CPP_NAMESPACE::DOMElement* element,
                               const char* name);
const XMLCh* GetAttributeValue(const XERCES_CPP_NAMESPACE::DOMElement* element,
                               const XMLCh* name);

// As GetAttributeValue; null when `node` is not an element.
const XMLCh* GetElementAttribute(const XERCES_CPP_NAMESPACE::DOMNode* node,
                                 const char* name);

// Calls visit(node, holder) with every text node below `root` in document
// order, and with every CDATA node too when `kCdata` is set, with the element
// or entity reference that holds it; into entity references too. By sibling
// links, with the holders on a stack: no recursion on the document's depth,
// and no way up through the engine's parent links, which cost more than a
// short text itself.
template <bool kCdata, typename Visit>
void ForEachTextBelow(const XERCES_CPP_NAMESPACE::DOMNode* root, Visit visit) {
  using XERCES_CPP_NAMESPACE::DOMNode;
  std::vector<const DOMNode*> holders;
  const DOMNode* holder = root;
  const DOMNode* node = root->getFirstChild();
  for (;;) {
    if (!node) {
      if (holders.empty()) return;
      node = holder->getNextSibling();
      holder = holders.back();
      holders.pop_back();
      continue;
    }
    const DOMNode::NodeType type = node->getNodeType();
    if (type == DOMNode::TEXT_NODE ||
        (kCdata && type == DOMNode::CDATA_SECTION_NODE))
      visit(node, holder);
    const DOMNode* first =
        type == DOMNode::ELEMENT_NODE || type == DOMNode::ENTITY_REFERENCE_NODE
            ? node->getFirstChild()
            : nullptr;
    if (first) {
      holders.push_back(holder);
      holder = node;
      node = first;
    } else {
      node = node->getNextSibling();
    }
  }
}

// The UTF-8 text of every text and CDATA node below `node`, entity
// references included, in document order: what DOMNode::getTextContent
// gives, without recursing on the document's depth.
std::string GetTextContent(const XERCES_CPP_NAMESPACE::DOMNode* node);
// The same text as a view into `buffer`, whose storage is reused and which
// may hold more than the view: for a reader that takes the text of many
// elements in turn. The view lasts until `buffer` is next changed.
std::string_view GetTextContent(const XERCES_CPP_NAMESPACE::DOMNode* node,
                                std::string& buffer);

#endif  // BNPMML_PARSER_XML_TEXT_H_
