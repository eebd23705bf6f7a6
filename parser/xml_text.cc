#include "xml_text.h"

#include <cstring>
#include <memory>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr XMLSize_t kTranscoderBlockSize = 4000;
constexpr XMLSize_t kPassSize = 1000;

// A fresh UTF-8 transcoder, or null. One per call, by design: nothing may
// outlive the engine's termination.
std::unique_ptr<XMLTranscoder> MakeUtf8Transcoder() {
  if (!XMLPlatformUtils::fgTransService) return nullptr;
  XMLTransService::Codes code = XMLTransService::Ok;
  std::unique_ptr<XMLTranscoder> transcoder(
      XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
          "UTF-8", code, kTranscoderBlockSize,
          XMLPlatformUtils::fgMemoryManager));
  if (code != XMLTransService::Ok) return nullptr;
  return transcoder;
}

}  // namespace

std::string TranscodeToString(const XMLCh* text) {
  std::string result;
  std::unique_ptr<XMLTranscoder> transcoder = MakeUtf8Transcoder();
  if (!transcoder) return result;
  XMLSize_t remaining = text ? XMLString::stringLen(text) : 0;
  const XMLCh* pos = text;
  XMLByte block[kPassSize];
  try {
    while (remaining > 0) {
      XMLSize_t eaten = 0;
      XMLSize_t made = transcoder->transcodeTo(
          pos, remaining, block, kPassSize, eaten, XMLTranscoder::UnRep_Throw);
      result.append(reinterpret_cast<const char*>(block), made);
      // A lone surrogate at the very end is never consumed; stop there rather
      // than turn forever.
      if (eaten == 0 || eaten > remaining) break;
      pos += eaten;
      remaining -= eaten;
    }
  } catch (...) {
    result.clear();
  }
  return result;
}

std::vector<XMLCh> TranscodeToXMLCh(const char* text) {
  std::vector<XMLCh> result;
  std::unique_ptr<XMLTranscoder> transcoder = MakeUtf8Transcoder();
  if (transcoder) {
    const XMLByte* pos = reinterpret_cast<const XMLByte*>(text);
    XMLSize_t remaining = std::strlen(text);
    XMLCh block[kPassSize];
    unsigned char sizes[kPassSize];
    try {
      while (remaining > 0) {
        XMLSize_t eaten = 0;
        XMLSize_t made = transcoder->transcodeFrom(pos, remaining, block,
                                                   kPassSize, eaten, sizes);
        result.insert(result.end(), block, block + made);
        // An incomplete sequence at the end is never consumed.
        if (eaten == 0 || eaten > remaining) break;
        pos += eaten;
        remaining -= eaten;
      }
    } catch (...) {
      result.clear();
    }
  }
  result.push_back(0);
  return result;
}

bool NameEquals(const char* name, const XMLCh* value) {
  return XMLString::equals(TranscodeToXMLCh(name).data(), value);
}

DOMElement* AsNamedElement(const char* name, DOMNode* node) {
  if (node->getNodeType() != DOMNode::ELEMENT_NODE) return nullptr;
  DOMElement* element = static_cast<DOMElement*>(node);
  return NameEquals(name, element->getTagName()) ? element : nullptr;
}

const XMLCh* GetAttributeValue(const DOMElement* element, const char* name) {
  const XMLCh* value = element->getAttribute(TranscodeToXMLCh(name).data());
  return value && value[0] != 0 ? value : nullptr;
}

const XMLCh* GetElementAttribute(const DOMNode* node, const char* name) {
  if (node->getNodeType() != DOMNode::ELEMENT_NODE) return nullptr;
  return GetAttributeValue(static_cast<const DOMElement*>(node), name);
}

std::string GetTextContent(const DOMNode* node) {
  if (!node) return std::string();
  DOMNode::NodeType type = node->getNodeType();
  if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE ||
      type == DOMNode::COMMENT_NODE ||
      type == DOMNode::PROCESSING_INSTRUCTION_NODE)
    return TranscodeToString(node->getNodeValue());
  // Gather the UTF-16 text first and transcode once: one pass over the
  // subtree by sibling links, so depth costs no stack.
  std::basic_string<XMLCh> text;
  const DOMNode* current = node->getFirstChild();
  while (current) {
    DOMNode::NodeType t = current->getNodeType();
    if (t == DOMNode::TEXT_NODE || t == DOMNode::CDATA_SECTION_NODE) {
      const XMLCh* value = current->getNodeValue();
      if (value) text.append(value);
    }
    const DOMNode* next = nullptr;
    if (t == DOMNode::ELEMENT_NODE || t == DOMNode::ENTITY_REFERENCE_NODE)
      next = current->getFirstChild();
    while (!next && current != node) {
      next = current->getNextSibling();
      if (!next) {
        current = current->getParentNode();
        if (current == node) break;
      }
    }
    if (!next) break;
    current = next;
  }
  return TranscodeToString(text.c_str());
}
