#include "xml_text.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMCharacterData.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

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

// The library's own names, and most of what documents hold, are ASCII, whose
// UTF-8 and UTF-16 forms have the same code units. For such text the
// conversions below copy the units instead of making a transcoder, which
// costs more than the rest of a short conversion. The fast paths are taken
// only while the engine's transcoding service exists, so that text converts
// to nothing exactly when a transcoder could not be made; none of them keeps
// anything between calls.
bool CanTranscode() { return XMLPlatformUtils::fgTransService != nullptr; }

// Units before the terminating zero, or kNotAscii when one is not ASCII.
constexpr XMLSize_t kNotAscii = static_cast<XMLSize_t>(-1);

template <typename Unit>
XMLSize_t AsciiLength(const Unit* text) {
  XMLSize_t length = 0;
  for (; text[length] != 0; ++length)
    if (static_cast<std::make_unsigned_t<Unit>>(text[length]) >= 0x80)
      return kNotAscii;
  return length;
}

// Long enough for every name the readers look up.
constexpr XMLSize_t kNameUnits = 64;

// `name` as an engine string in `units`, for an ASCII name shorter than
// kNameUnits; false otherwise.
bool AsciiName(const char* name, XMLCh (&units)[kNameUnits]) {
  if (!CanTranscode()) return false;
  XMLSize_t i = 0;
  for (; name[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80 || i + 1 >= kNameUnits) return false;
    units[i] = c;
  }
  units[i] = 0;
  return true;
}

// `text` into `out` when it is ASCII and the engine could transcode it; false
// otherwise, with `out` left unspecified.
bool CopyAscii(const XMLCh* text, std::string& out) {
  if (!text || !CanTranscode()) return false;
  // The length and the test in one pass, then a copy the compiler can widen.
  XMLCh seen = 0;
  XMLSize_t length = 0;
  for (; text[length] != 0; ++length) seen |= text[length];
  if (seen >= 0x80) return false;
  out.resize(length);
  char* to = out.data();
  for (XMLSize_t i = 0; i < length; ++i) to[i] = static_cast<char>(text[i]);
  return true;
}

}  // namespace

std::string TranscodeToString(const XMLCh* text) {
  std::string result;
  if (CopyAscii(text, result)) return result;
  result.clear();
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
  if (CanTranscode()) {
    const XMLSize_t length = AsciiLength(text);
    if (length != kNotAscii) {
      result.assign(text, text + length + 1);
      return result;
    }
  }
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
  XMLCh units[kNameUnits];
  if (AsciiName(name, units)) return XMLString::equals(units, value);
  return XMLString::equals(TranscodeToXMLCh(name).data(), value);
}

DOMElement* AsNamedElement(const char* name, DOMNode* node) {
  if (node->getNodeType() != DOMNode::ELEMENT_NODE) return nullptr;
  DOMElement* element = static_cast<DOMElement*>(node);
  return NameEquals(name, element->getTagName()) ? element : nullptr;
}

DOMElement* AsNamedElement(const XMLCh* name, DOMNode* node) {
  if (node->getNodeType() != DOMNode::ELEMENT_NODE) return nullptr;
  DOMElement* element = static_cast<DOMElement*>(node);
  return XMLString::equals(name, element->getTagName()) ? element : nullptr;
}

namespace {

// What element->getAttribute(name) gives, without the engine's internal cast
// of every attribute it reads, which costs more than the rest of the look-up:
// an attribute the parser made holds its value as a single text child, read
// here directly; any other shape is left to the engine.
const XMLCh* AttributeOf(const DOMElement* element, const XMLCh* name) {
  const DOMAttr* attribute = element->getAttributeNode(name);
  if (!attribute) return XMLUni::fgZeroLenString;
  const DOMNode* first = attribute->getFirstChild();
  if (!first) return XMLUni::fgZeroLenString;
  if (!first->getNextSibling() && first->getNodeType() == DOMNode::TEXT_NODE)
    return first->getNodeValue();
  return attribute->getValue();
}

}  // namespace

const XMLCh* GetAttributeValue(const DOMElement* element, const char* name) {
  XMLCh units[kNameUnits];
  const XMLCh* value =
      AsciiName(name, units)
          ? AttributeOf(element, units)
          : AttributeOf(element, TranscodeToXMLCh(name).data());
  return value && value[0] != 0 ? value : nullptr;
}

const XMLCh* GetAttributeValue(const DOMElement* element, const XMLCh* name) {
  const XMLCh* value = AttributeOf(element, name);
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
  // An element with a single text child, such as a table row, needs no
  // gathering.
  const DOMNode* first = node->getFirstChild();
  if (first && !first->getNextSibling() &&
      (first->getNodeType() == DOMNode::TEXT_NODE ||
       first->getNodeType() == DOMNode::CDATA_SECTION_NODE))
    return TranscodeToString(first->getNodeValue());
  // Gather the UTF-16 text first and transcode once.
  std::basic_string<XMLCh> text;
  ForEachTextBelow<true>(node, [&text](const DOMNode* part, const DOMNode*) {
    if (const XMLCh* value = part->getNodeValue()) text.append(value);
  });
  return TranscodeToString(text.c_str());
}

std::string_view GetTextContent(const DOMNode* node, std::string& buffer) {
  if (node && node->getNodeType() == DOMNode::ELEMENT_NODE && CanTranscode()) {
    const DOMNode* first = node->getFirstChild();
    if (first && !first->getNextSibling() &&
        (first->getNodeType() == DOMNode::TEXT_NODE ||
         first->getNodeType() == DOMNode::CDATA_SECTION_NODE)) {
      // The node knows its length, so the test for ASCII and the copy are
      // one loop of known count, which the compiler widens; the buffer only
      // grows, so that a row no longer than an earlier one costs no fill.
      const auto* data = static_cast<const DOMCharacterData*>(first);
      const XMLCh* units = data->getData();
      const XMLSize_t length = data->getLength();
      if (buffer.size() < length) buffer.resize(length);
      char* to = buffer.data();
      XMLCh seen = 0;
      for (XMLSize_t i = 0; i < length; ++i) {
        seen |= units[i];
        to[i] = static_cast<char>(units[i]);
      }
      if (seen < 0x80) return std::string_view(buffer.data(), length);
    }
  }
  buffer = GetTextContent(node);
  return buffer;
}

size_t Utf8Length(std::string_view t, size_t at) {
  const auto b = [&t](size_t i) {
    return i < t.size() ? static_cast<unsigned char>(t[i]) : 0u;
  };
  const unsigned c = b(at);
  const auto tail = [&b](size_t i) { return (b(i) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return tail(at + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned c1 = b(at + 1);
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
    return tail(at + 1) && tail(at + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned c1 = b(at + 1);
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
    return tail(at + 1) && tail(at + 2) && tail(at + 3) ? 4 : 0;
  }
  return 0;
}

bool Utf8Refusal(const XMLCh* message, std::string_view text,
                 std::string& refusal, int& line, int& column) {
  if (!message || XMLString::patternMatch(message, u"-byte sequence") < 0)
    return false;
  size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  line = 1;
  column = 1;
  while (at < text.size()) {
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X",
                    static_cast<unsigned char>(text[at]));
      refusal = std::string("the byte ") + hex +
                " is not UTF-8, the encoding the document is read in";
      return true;
    }
    const char c = text[at];
    at += length;
    if (c == '\n' || (c == '\r' && (at >= text.size() || text[at] != '\n'))) {
      ++line;
      column = 1;
    } else if (c != '\r') {
      column += length == 4 ? 2 : 1;
    }
  }
  return false;
}
