// The hardened event parse shared by the XML formats' readers.
#include "xml_sax.h"

#include <memory>
#include <new>
#include <utility>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "entity_budget.h"
#include "failures.h"
#include "parse_memory.h"
#include "xml_engine.h"
#include "xml_text.h"

namespace bnpmml {
namespace {

namespace xc = XERCES_CPP_NAMESPACE;

// The texts kept, entity expansions included, may be this many times the
// document's size plus kTextBase: real files keep less than they hold.
constexpr std::size_t kTextPerByte = 4;
// The flat part of the allowance, 1,048,576 characters, so that a small document with a few
// entities is not held to its own size alone.
constexpr std::size_t kTextBase = std::size_t{1} << 20;

// The engine's event reader under the restore's limits: the parser memory
// ceiling and the entity budget, charged at the same hand-overs and refused
// with the same words, through the error handler as the engine's own fatal
// errors are.
class BudgetReader final : public xc::SAX2XMLReaderImpl {
 public:
  // `memory` must be a CountingMemoryManager, since the cast is unchecked. Members are set in
  // declaration order, so start_ is read once memory_ is bound and the base reader is built: the
  // ceiling measures growth from that point. The text is only viewed and must outlive the reader.
  BudgetReader(xc::MemoryManager* memory, std::string_view text,
               SafeHandler& handler)
      : SAX2XMLReaderImpl(memory),
        handler_(handler),
        memory_(*static_cast<CountingMemoryManager*>(memory)),
        ceiling_(ParseMemoryCeiling(text.size())),
        bytes_(text.size()),
        start_(memory_.Live()),
        text_(text) {
    budget_.Start(text);
    setProperty(xc::XMLUni::fgXercesSecurityManager, budget_.security());
  }

  void docCharacters(const XMLCh* const chars, const XMLSize_t length,
                     const bool cdataSection) override {
    // Checked before the event is passed on, so that a refusal comes before the handler stores
    // anything more.
    CheckMemory();
    SAX2XMLReaderImpl::docCharacters(chars, length, cdataSection);
  }
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length,
                           const bool cdataSection) override {
    CheckMemory();
    SAX2XMLReaderImpl::ignorableWhitespace(chars, length, cdataSection);
  }
  void docComment(const XMLCh* const comment) override {
    CheckMemory();
    SAX2XMLReaderImpl::docComment(comment);
  }
  void docPI(const XMLCh* const target, const XMLCh* const data) override {
    CheckMemory();
    SAX2XMLReaderImpl::docPI(target, data);
  }
  void startElement(const xc::XMLElementDecl& elemDecl,
                    const unsigned int urlId, const XMLCh* const elemPrefix,
                    const xc::RefVectorOf<xc::XMLAttr>& attrList,
                    const XMLSize_t attrCount, const bool isEmpty,
                    const bool isRoot) override {
    CheckMemory();
    if (!budget_.ChargeAttributes(SpecifiedText(attrList, attrCount)))
      Refuse(budget_.Refusal());
    // attrCount bounds the loop rather than the list's own size, because the engine may reuse a
    // longer list from an earlier tag.
    std::vector<bool> specified(attrCount);
    for (XMLSize_t i = 0; i < attrCount; ++i)
      specified[i] = attrList.elementAt(i)->getSpecified();
    // Handed over before the base call, which is what raises the handler's startElement; later,
    // Specified() there would answer for the previous tag.
    handler_.TakeSpecified(std::move(specified));
    SAX2XMLReaderImpl::startElement(elemDecl, urlId, elemPrefix, attrList,
                                    attrCount, isEmpty, isRoot);
    budget_.Rearm(Scanner());
  }
  void startEntityReference(const xc::XMLEntityDecl& entDecl) override {
    CheckMemory();
    // Charged by the declared length of the value at each reference, so an entity of 1,000
    // characters used 50 times is charged 50 times.
    if (!budget_.ChargeReference(entDecl.getValueLen()))
      Refuse(budget_.Refusal());
    SAX2XMLReaderImpl::startEntityReference(entDecl);
    budget_.Rearm(Scanner());
  }
  void entityDecl(const xc::DTDEntityDecl& entityDecl, const bool isPEDecl,
                  const bool isIgnored) override {
    CheckMemory();
    SAX2XMLReaderImpl::entityDecl(entityDecl, isPEDecl, isIgnored);
    budget_.Declared(entityDecl, isPEDecl, isIgnored);
    budget_.Rearm(Scanner());
  }
  void startAttList(const xc::DTDElementDecl& elemDecl) override {
    CheckMemory();
    if (!budget_.ChargeAttributeList(*Scanner().getReaderMgr()))
      Refuse(budget_.Refusal());
    SAX2XMLReaderImpl::startAttList(elemDecl);
  }
  // The engine's count of expansions stands for the budget.
  void error(const unsigned int errCode, const XMLCh* const msgDomain,
             const xc::XMLErrorReporter::ErrTypes errType,
             const XMLCh* const errorText, const XMLCh* const systemId,
             const XMLCh* const publicId, const XMLFileLoc lineNum,
             const XMLFileLoc colNum) override {
    // Only the words change here; the type and place of the engine's error are kept, so it takes
    // the same path to the handler as any other fatal error.
    if (budget_.IsOwnCountRefusal(errorText)) {
      SAX2XMLReaderImpl::error(
          errCode, msgDomain, errType,
          TranscodeToXMLCh(budget_.Refusal().c_str()).data(), systemId,
          publicId, lineNum, colNum);
      return;
    }
    std::string refusal;
    int line = 0;
    int column = 0;
    // Here the place changes too: the line and column worked out from the document's bytes replace
    // those the engine reports.
    if (Utf8Refusal(errorText, text_, refusal, line, column)) {
      SAX2XMLReaderImpl::error(errCode, msgDomain, errType,
                               TranscodeToXMLCh(refusal.c_str()).data(),
                               systemId, publicId, line, column);
      return;
    }
    SAX2XMLReaderImpl::error(errCode, msgDomain, errType, errorText, systemId,
                             publicId, lineNum, colNum);
  }

  // What the scanner read after the last hand-over counts too.
  void CheckMemory() {
    // Both counts are unsigned and the engine may free memory it held at the start. With 90 bytes
    // live against a start of 100, the bare difference would wrap to a huge number and refuse the
    // document, hence the first comparison.
    const std::size_t live = memory_.Live();
    if (live > start_ && live - start_ > ceiling_)
      Refuse(ParseMemoryRefusal(ceiling_, bytes_));
  }

 private:
  // The reader keeps its scanner to itself; its validator, which the
  // scanner owns, tells it to a derived class.
  struct ValidatorScanner : xc::XMLValidator {
    // getScanner is protected, but a derived class may name it through its own type. The resulting
    // pointer has the base class's member type, so it works on any validator and no
    // ValidatorScanner is ever made.
    static xc::XMLScanner& Of(xc::XMLValidator& validator) {
      xc::XMLScanner* (xc::XMLValidator::*get)() =
          &ValidatorScanner::getScanner;
      return *(validator.*get)();
    }
  };
  xc::XMLScanner& Scanner() const {
    return ValidatorScanner::Of(*getValidator());
  }

  // Callers rely on this not returning: the handler's fatalError throws, which ends the parse. The
  // error handler must therefore be set before parsing starts.
  void Refuse(const std::string& message) {
    const xc::Locator* where = Scanner().getLocator();
    getErrorHandler()->fatalError(xc::SAXParseException(
        TranscodeToXMLCh(message.c_str()).data(), where->getPublicId(),
        where->getSystemId(), where->getLineNumber(), where->getColumnNumber(),
        ExceptionMemory()));
  }

  SafeHandler& handler_;
  CountingMemoryManager& memory_;
  const std::size_t ceiling_;
  const std::size_t bytes_;
  // Bytes live when the reader was built, the zero point of CheckMemory.
  const std::size_t start_;
  const std::string_view text_;
  EntityBudget budget_;
};

}  // namespace

// A document of 1,000 bytes may have 1,048,576 + 4 x 1,000 = 1,052,576 characters kept.
SafeHandler::SafeHandler(std::size_t documentBytes)
    : limit_(kTextBase + kTextPerByte * documentBytes) {}

// The locator belongs to the engine and follows the parse, so Here() is meaningful only while
// events are arriving.
void SafeHandler::setDocumentLocator(const xc::Locator* const locator) {
  locator_ = locator;
}

// Throws a type of our own through the engine, which ParseXml then turns into a LoadError with the
// source's name.
void SafeHandler::fatalError(const xc::SAXParseException& e) {
  throw XmlRefusal{LoadError::Kind::kUnreadable,
                   {static_cast<int>(e.getLineNumber()),
                    static_cast<int>(e.getColumnNumber())},
                   TranscodeToString(e.getMessage())};
}

// Before the engine has given a locator the place is 0, 0, which no real position has, as lines
// and columns count from 1.
Place SafeHandler::Here() const {
  if (!locator_) return {};
  return {static_cast<int>(locator_->getLineNumber()),
          static_cast<int>(locator_->getColumnNumber())};
}

void SafeHandler::Refuse(Place where, std::string message) const {
  throw XmlRefusal{LoadError::Kind::kNotANetwork, where, std::move(message)};
}

// kept_ never exceeds limit_, so the subtraction cannot wrap, while kept_ + chars could overflow
// for a huge count. A refused text leaves kept_ as it was.
void SafeHandler::Keep(std::size_t chars) {
  // A limit of the parse, as the restore's are, not a fault of the network.
  if (chars > limit_ - kept_)
    throw XmlRefusal{LoadError::Kind::kUnreadable, Here(),
                     "the document's texts expand to more than " +
                         std::to_string(limit_) +
                         " characters, the limit for its size"};
  kept_ += chars;
}

// Counts before it appends, so a text past the limit is never copied. The count is in the engine's
// 16-bit units, not in UTF-8 bytes: an e with an acute accent counts as one and appends two.
void SafeHandler::AppendKept(const XMLCh* chars, XMLSize_t length,
                             std::string& out) {
  Keep(length);
  // Pure ASCII is the same in both encodings, one byte per unit, and needs no transcoder. One
  // other character sends the whole piece through it.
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

// A null text, such as an attribute that is absent, gives an empty string and counts nothing.
std::string SafeHandler::Kept(const XMLCh* text) {
  std::string out;
  if (text) AppendKept(text, xc::XMLString::stringLen(text), out);
  return out;
}

// Runs one parse from start to end: the handler receives the events, and whatever the engine or
// the handler throws leaves as a LoadError. A handler serves one document, since its count of kept
// text is not reset here.
void ParseXml(const std::string& text, const std::string& source,
              SafeHandler& handler) {
  KeepEngineStarted();
  try {
    // Made before the reader, which uses them, and gone after it.
    CountingMemoryManager memory;
    auto reader = std::make_unique<BudgetReader>(&memory, text, handler);
    // A document must never make the library read a file or open a
    // connection: external entities and DTDs are refused, not fetched.
    reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
    // With namespaces off, names arrive as written in the document, prefix included, and handlers
    // compare those.
    reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, false);
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution,
                       true);
    reader->setFeature(xc::XMLUni::fgXercesLoadSchema, false);
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);
    reader->setDeclarationHandler(&handler);
    // The last argument leaves the buffer with the caller: the engine reads `text` in place and
    // does not free it.
    xc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()),
                                text.size(), source.c_str(), false);
    reader->parse(input);
    // Catches growth after the last event, which no hand-over would have checked.
    reader->CheckMemory();
  } catch (const XmlRefusal& r) {
    // The refusal keeps its kind, so a limit stays kUnreadable and a fault of the content
    // kNotANetwork.
    throw LoadError(r.kind, source, r.place.line, r.place.column, r.message);
  } catch (const xc::SAXParseException& e) {
    throw LoadError(LoadError::Kind::kUnreadable, source,
                    static_cast<int>(e.getLineNumber()),
                    static_cast<int>(e.getColumnNumber()),
                    TranscodeToString(e.getMessage()));
  } catch (const xc::OutOfMemoryException&) {
    throw OutOfMemory(source);
  } catch (const xc::XMLException& e) {
    // This exception carries no position in the document, so the place is given as 0, 0.
    throw LoadError(LoadError::Kind::kUnreadable, source, 0, 0,
                    TranscodeToString(e.getMessage()));
  }
}

// The result is a view into `text` and lives no longer than it does. For " yes\n" the first kept
// byte is 1 and the last 3, so the length is 3 - 1 + 1 = 3.
std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  // Empty or all-blank text stops here, before npos could enter the arithmetic below.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Quotes inside the name are kept as they are; the result is meant for reading, not for parsing
// back.
std::string Quoted(std::string_view name) {
  return "'" + std::string(name) + "'";
}

}  // namespace bnpmml
