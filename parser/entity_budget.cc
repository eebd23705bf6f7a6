#include "entity_budget.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <type_traits>
#include <xercesc/internal/XMLReader.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
// Deeper nesting than this is taken as too much to expand: no real document
// nests its entities so deep, and the walk stays short.
constexpr int kDeepest = 64;

std::size_t Add(std::size_t a, std::size_t b) {
  return b > kMost - a ? kMost : a + b;
}

// The document's bytes as the code units of its encoding: one byte for the
// ASCII-based ones, two or four for UTF-16 and UCS-4.
struct DocumentUnits {
  std::string_view bytes;
  int width;
  bool big;
  std::size_t size() const { return bytes.size() / width; }
  char32_t operator[](std::size_t i) const {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    char32_t unit = 0;
    for (int k = 0; k < width; ++k)
      unit |= static_cast<char32_t>(b[i * width + (big ? width - 1 - k : k)])
              << (8 * k);
    return unit;
  }
};

// An entity's value.
struct ValueUnits {
  const XMLCh* chars;
  std::size_t length;
  std::size_t size() const { return length; }
  char32_t operator[](std::size_t i) const { return chars[i]; }
};

template <typename Text>
bool Opens(const Text& t, std::size_t at, std::string_view word) {
  if (at + word.size() > t.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (t[at + k] != static_cast<char32_t>(word[k])) return false;
  return true;
}

// Just past the next `end` from `at`, or the end of the text.
template <typename Text>
std::size_t Past(const Text& t, std::size_t at, std::string_view end) {
  for (; at < t.size(); ++at)
    if (Opens(t, at, end)) return at + end.size();
  return t.size();
}

// Just past the quoted literal that opens at `at`.
template <typename Text>
std::size_t PastLiteral(const Text& t, std::size_t at) {
  const char32_t quote = t[at];
  for (++at; at < t.size(); ++at)
    if (t[at] == quote) return at + 1;
  return t.size();
}

// Just past the '>' that ends a declaration, over its quoted literals.
template <typename Text>
std::size_t PastDeclaration(const Text& t, std::size_t at) {
  while (at < t.size()) {
    const char32_t c = t[at];
    if (c == '"' || c == '\'') {
      at = PastLiteral(t, at);
    } else {
      ++at;
      if (c == '>') break;
    }
  }
  return at;
}

// To just past the next "<!ATTLIST" that begins a declaration, passing over
// comments, processing instructions, the other declarations and the head of
// the document type; false when there is none.
template <typename Text>
bool NextAttributeList(const Text& t, std::size_t& at) {
  while (at < t.size()) {
    if (t[at] != '<') {
      ++at;
    } else if (Opens(t, at, "<!--")) {
      at = Past(t, at + 4, "-->");
    } else if (Opens(t, at, "<?")) {
      at = Past(t, at + 2, "?>");
    } else if (Opens(t, at, "<!ATTLIST")) {
      at += 9;
      return true;
    } else if (Opens(t, at, "<!DOCTYPE")) {
      // Into its internal subset, if it has one.
      for (at += 9; at < t.size();) {
        const char32_t c = t[at];
        if (c == '"' || c == '\'') {
          at = PastLiteral(t, at);
          continue;
        }
        ++at;
        if (c == '[' || c == '>') break;
      }
    } else if (Opens(t, at, "<!")) {
      at = PastDeclaration(t, at + 2);
    } else {
      ++at;
    }
  }
  return false;
}

bool Predefined(const std::u16string& name) {
  return name == u"lt" || name == u"gt" || name == u"amp" || name == u"apos" ||
         name == u"quot";
}

// The name of a reference whose units run from `begin` to `end`. In a
// document of one-byte units they are UTF-8 when not ASCII; what does not
// decode names no entity.
template <typename Text>
std::u16string NameOf(const Text& t, std::size_t begin, std::size_t end,
                      bool utf8) {
  std::u16string name;
  bool ascii = true;
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = t[i];
    if (c > 0xFFFF) {  // UCS-4 beyond the basic plane: a surrogate pair
      name.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      name.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      name.push_back(static_cast<char16_t>(c));
    }
    ascii = ascii && c < 0x80;
  }
  if (ascii || !utf8) return name;
  std::string bytes(name.begin(), name.end());
  TranscodeFromStr decoded(reinterpret_cast<const XMLByte*>(bytes.data()),
                           bytes.size(), "UTF-8");
  return std::u16string(decoded.str(), decoded.length());
}

}  // namespace

void EntityBudget::Start(std::string_view text) {
  text_ = text;
  const auto b = [&text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0x100u;
  };
  // The byte patterns by which the engine tells the encoding, without and
  // with a byte order mark; the ASCII-based ones and UTF-8 are one byte.
  unitBytes_ = 1;
  bigEndian_ = false;
  if ((b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) ||
      (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) == '<')) {
    unitBytes_ = 4;
    bigEndian_ = true;
  } else if ((b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) ||
             (b(0) == '<' && b(1) == 0 && b(2) == 0 && b(3) == 0)) {
    unitBytes_ = 4;
  } else if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) == '<')) {
    unitBytes_ = 2;
    bigEndian_ = true;
  } else if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == '<' && b(1) == 0)) {
    unitBytes_ = 2;
  } else if (b(0) == 0x4C && b(1) == 0x6F && b(2) == 0xA7 && b(3) == 0x94) {
    unitBytes_ = 0;  // EBCDIC: its declarations are not looked into
  }
  documentAt_ = 0;
  entityAt_.clear();
  budget_ = text.size() > (kMost - kExpansionBase) / kExpansionPerByte
                ? kMost
                : kExpansionBase + kExpansionPerByte * text.size();
  produced_ = 0;
  longestEntity_ = 0;
  entities_ = false;
  table_.clear();
  // Until an entity is declared nothing can expand.
  security_.setEntityExpansionLimit(budget_);
  limited_ = true;
}

bool EntityBudget::Charge(std::size_t characters) {
  if (!limited_) return true;
  if (characters > budget_ - produced_) return false;
  produced_ += characters;
  return true;
}

std::string EntityBudget::Refusal() const {
  std::ostringstream text;
  text << "the document's entities expand to more than " << budget_
       << " characters, the limit for a document of " << text_.size()
       << " bytes";
  return text.str();
}

bool EntityBudget::IsOwnCountRefusal(const XMLCh* message) const {
  return limited_ && entities_ &&
         XMLString::patternMatch(message, u"entity expansions") >= 0;
}

void EntityBudget::Declared(const DTDEntityDecl& decl, bool isPE,
                            bool isIgnored) {
  if (isIgnored || !decl.getValue()) return;
  if (isPE) return;  // their text is read where they are referred to
  entities_ = true;
  // In an attribute value an expansion stops with an error at the value's
  // first '<', so only the text before it can be produced there.
  const int angle = XMLString::indexOf(decl.getValue(), chOpenAngle);
  longestEntity_ = std::max<std::size_t>(
      longestEntity_,
      angle < 0 ? decl.getValueLen() : static_cast<std::size_t>(angle));
  table_.try_emplace(std::u16string(decl.getName()),
                     Entity{std::u16string(decl.getValue(), decl.getValueLen()),
                            0, false, false});
}

void EntityBudget::Rearm(XMLScanner& scanner) {
  if (!limited_ || !entities_) return;
  const std::size_t rest = budget_ - produced_;
  const std::size_t count = longestEntity_ ? rest / longestEntity_ : rest;
  security_.setEntityExpansionLimit(std::max<std::size_t>(count, 1));
  scanner.setSecurityManager(&security_);
}

std::size_t EntityBudget::Expanded(const std::u16string& name, int depth) {
  const auto found = table_.find(name);
  if (found == table_.end()) return 0;  // the engine refuses it
  Entity& entity = found->second;
  if (entity.known) return entity.expanded;
  if (entity.busy || depth > kDeepest) return kMost;
  entity.busy = true;
  const std::u16string& value = entity.value;
  std::size_t total = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::size_t end = value.find(u';', i + 1);
    if (value[i] != u'&' || end == std::u16string::npos) {
      total = Add(total, 1);
      continue;
    }
    const std::u16string inner = value.substr(i + 1, end - i - 1);
    total = Add(total, inner.empty() || inner[0] == u'#' || Predefined(inner)
                           ? 1
                           : Expanded(inner, depth + 1));
    i = end;
  }
  entity.busy = false;
  entity.known = true;
  entity.expanded = total;
  return total;
}

// What the references in the quoted values of the attribute list from `at`
// expand to; `at` ends just past the list.
template <typename Text>
std::size_t EntityBudget::ListCost(const Text& t, std::size_t& at) {
  std::size_t cost = 0;
  while (at < t.size()) {
    const char32_t c = t[at];
    ++at;
    if (c == '>') break;
    if (c != '"' && c != '\'') continue;
    while (at < t.size() && t[at] != c) {
      if (t[at] != '&') {
        ++at;
        continue;
      }
      std::size_t end = at + 1;
      while (end < t.size() && t[end] != ';' && t[end] != c) ++end;
      if (end < t.size() && t[end] == ';' && t[at + 1] != '#') {
        const std::u16string name =
            NameOf(t, at + 1, end,
                   std::is_same_v<Text, DocumentUnits> && unitBytes_ == 1);
        if (!Predefined(name)) cost = Add(cost, Expanded(name, 0));
      }
      at = end;
    }
    ++at;  // the closing quote
  }
  return cost;
}

bool EntityBudget::ChargeAttributeList(const ReaderMgr& readers) {
  if (!limited_ || !entities_) return true;
  const XMLReader* reader = readers.getCurrentReader();
  std::size_t cost = kMost;
  if (reader && reader->getType() == XMLReader::Type_PE) {
    // The lists of a parameter entity come in the order of its text, from
    // its start again each time it is referenced.
    const XMLEntityDecl* entity = readers.getCurrentEntity();
    if (entity && entity->getValue()) {
      const ValueUnits value{entity->getValue(), entity->getValueLen()};
      std::size_t& at = entityAt_[entity];
      if (!NextAttributeList(value, at)) {
        at = 0;
        if (!NextAttributeList(value, at)) return Charge(kMost);
      }
      cost = ListCost(value, at);
    }
  } else if (unitBytes_ > 0) {
    const DocumentUnits document{text_, unitBytes_, bigEndian_};
    if (NextAttributeList(document, documentAt_))
      cost = ListCost(document, documentAt_);
  }
  return Charge(cost);
}

std::size_t SpecifiedText(const RefVectorOf<XMLAttr>& attributes,
                          XMLSize_t count) {
  std::size_t text = 0;
  for (XMLSize_t i = 0; i < count; ++i) {
    const XMLAttr* attribute = attributes.elementAt(i);
    if (attribute->getSpecified())
      text += XMLString::stringLen(attribute->getValue());
  }
  return text;
}
