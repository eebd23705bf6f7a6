// The XML formats' own parse, read as a stream of events, with the
// restore's limits: no external entity or DTD is ever fetched, internal
// entities expand within the restore's budget and the engine's memory stays
// under the restore's ceiling (refused with the same words), and what a
// reader keeps of the document's texts is bounded by the document's size.
#ifndef BNPMML_NETWORK_FORMATS_XML_SAX_H_
#define BNPMML_NETWORK_FORMATS_XML_SAX_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include "bnpmml/load.h"

namespace bnpmml {

// Where an element's content starts, as the engine reports the end of its
// start tag.
struct Place {
  int line = 0;
  int column = 0;
};

// A refusal of the content, raised from inside a handler and turned into a
// LoadError once the engine has let go.
struct XmlRefusal {
  LoadError::Kind kind;
  Place place;
  std::string message;
};

// The base of every format's handler: the places, the entity and text
// limits, and fatal errors as refusals.
class SafeHandler : public XERCES_CPP_NAMESPACE::DefaultHandler {
 public:
  explicit SafeHandler(std::size_t documentBytes);

  void setDocumentLocator(
      const XERCES_CPP_NAMESPACE::Locator* const locator) override;
  void fatalError(const XERCES_CPP_NAMESPACE::SAXParseException& e) override;

  // Told by the parse before each start tag: which of its attributes the
  // document gives, and which an attribute-list default adds.
  void TakeSpecified(std::vector<bool> specified) {
    specified_ = std::move(specified);
  }

 protected:
  // Whether the current start tag's attribute `i` is given in the document.
  bool Specified(XMLSize_t i) const {
    return i < specified_.size() && specified_[i];
  }
  Place Here() const;
  [[noreturn]] void Refuse(Place where, std::string message) const;
  // Counts `chars` more characters kept against the limit for the
  // document's size; refuses past it.
  void Keep(std::size_t chars);
  // The engine's text as UTF-8, counted as kept.
  std::string Kept(const XMLCh* text);
  void AppendKept(const XMLCh* chars, XMLSize_t length, std::string& out);

 private:
  const XERCES_CPP_NAMESPACE::Locator* locator_ = nullptr;
  std::vector<bool> specified_;
  std::size_t kept_ = 0;
  std::size_t limit_;
};

// Parses `text` (named `source` in errors) with the engine started for the
// process, every event to `handler`. Throws LoadError: kUnreadable for what
// is no well-formed XML or passes a limit, the handler's refusals with their
// own kind.
void ParseXml(const std::string& text, const std::string& source,
              SafeHandler& handler);

std::string_view TrimBlanks(std::string_view text);
// "'name'", for messages.
std::string Quoted(std::string_view name);

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_XML_SAX_H_
