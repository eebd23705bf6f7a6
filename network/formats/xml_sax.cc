// The hardened event parse shared by the XML formats' readers.
#include "xml_sax.h"

#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "parse_memory.h"
#include "xml_engine.h"
#include "xml_text.h"

namespace bnpmml {
namespace {

namespace xc = XERCES_CPP_NAMESPACE;

// No entity may be longer than this: a few hundred bytes of nested entities
// would otherwise expand to gigabytes. No tree is built, so the engine holds
// little beyond what the expansions add.
constexpr std::size_t kLongestEntity = 4096;
// The texts kept, entity expansions included, may be this many times the
// document's size plus kTextBase: real files keep less than they hold.
constexpr std::size_t kTextPerByte = 4;
constexpr std::size_t kTextBase = std::size_t{1} << 20;

// The engine is started on the first read and ended when the process
// ends: starting and ending it costs 2 ms, more than reading a small
// network. Its start counts, so a restore's own start and end leave it be;
// the two never change the count at the same time.
class Engine {
 public:
  static void Start() { static Engine engine; }

 private:
  Engine() {
    std::lock_guard<std::mutex> lock(EngineMutex());
    xc::XMLPlatformUtils::Initialize();
  }
  ~Engine() {
    std::lock_guard<std::mutex> lock(EngineMutex());
    xc::XMLPlatformUtils::Terminate();
  }
};

}  // namespace

SafeHandler::SafeHandler(std::size_t documentBytes)
    : limit_(kTextBase + kTextPerByte * documentBytes) {}

void SafeHandler::setDocumentLocator(const xc::Locator* const locator) {
  locator_ = locator;
}

void SafeHandler::internalEntityDecl(const XMLCh* const name,
                                     const XMLCh* const value) {
  const XMLSize_t length = xc::XMLString::stringLen(value);
  if (length > kLongestEntity)
    Refuse(Here(), "the entity " + Quoted(TranscodeToString(name)) + " has " +
                       std::to_string(length) + " characters, more than " +
                       std::to_string(kLongestEntity));
}

void SafeHandler::fatalError(const xc::SAXParseException& e) {
  throw XmlRefusal{LoadError::Kind::kUnreadable,
                   {static_cast<int>(e.getLineNumber()),
                    static_cast<int>(e.getColumnNumber())},
                   TranscodeToString(e.getMessage())};
}

Place SafeHandler::Here() const {
  if (!locator_) return {};
  return {static_cast<int>(locator_->getLineNumber()),
          static_cast<int>(locator_->getColumnNumber())};
}

void SafeHandler::Refuse(Place where, std::string message) const {
  throw XmlRefusal{LoadError::Kind::kNotANetwork, where, std::move(message)};
}

void SafeHandler::Keep(std::size_t chars) {
  if (chars > limit_ - kept_)
    Refuse(Here(), "the document's texts expand to more than " +
                       std::to_string(limit_) +
                       " characters, the limit for its size");
  kept_ += chars;
}

void SafeHandler::AppendKept(const XMLCh* chars, XMLSize_t length,
                             std::string& out) {
  Keep(length);
  XMLSize_t ascii = 0;
  while (ascii < length && chars[ascii] < 0x80) ++ascii;
  if (ascii == length) {
    out.reserve(out.size() + length);
    for (XMLSize_t i = 0; i < length; ++i)
      out.push_back(static_cast<char>(chars[i]));
    return;
  }
  xc::TranscodeToStr utf8(chars, length, "UTF-8");
  out.append(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

std::string SafeHandler::Kept(const XMLCh* text) {
  std::string out;
  if (text) AppendKept(text, xc::XMLString::stringLen(text), out);
  return out;
}

void ParseXml(const std::string& text, const std::string& source,
              SafeHandler& handler) {
  Engine::Start();
  try {
    // Made before the reader, which uses them, and gone after it.
    CountingMemoryManager memory;
    xc::SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    std::unique_ptr<xc::SAX2XMLReader> reader(
        xc::XMLReaderFactory::createXMLReader(&memory));
    // A document must never make the library read a file or open a
    // connection: external entities and DTDs are refused, not fetched.
    reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, false);
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution,
                       true);
    reader->setFeature(xc::XMLUni::fgXercesLoadSchema, false);
    reader->setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);
    reader->setDeclarationHandler(&handler);
    xc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()),
                                text.size(), source.c_str(), false);
    reader->parse(input);
  } catch (const XmlRefusal& r) {
    throw LoadError(r.kind, source, r.place.line, r.place.column, r.message);
  } catch (const xc::SAXParseException& e) {
    throw LoadError(LoadError::Kind::kUnreadable, source,
                    static_cast<int>(e.getLineNumber()),
                    static_cast<int>(e.getColumnNumber()),
                    TranscodeToString(e.getMessage()));
  } catch (const xc::OutOfMemoryException&) {
    throw std::bad_alloc();
  } catch (const xc::XMLException& e) {
    throw LoadError(LoadError::Kind::kUnreadable, source, 0, 0,
                    TranscodeToString(e.getMessage()));
  }
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Quoted(std::string_view name) {
  return "'" + std::string(name) + "'";
}

}  // namespace bnpmml
