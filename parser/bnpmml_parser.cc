// The parser object: engine set-up, document loading and section location.
#include "bnpmml/bnpmml_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/internal/ReaderMgr.hpp>
#include <xercesc/internal/XMLReader.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include "entity_budget.h"
#include "parse_memory.h"
#include "restore_notes.h"
#include "xml_text.h"

XERCES_CPP_NAMESPACE_USE
using bnpmml::Noting;
using bnpmml::Place;

namespace {

// A position in the document's bytes that walks forward only, counting lines
// and columns as the engine's locator does: lines end at "\n", "\r\n" or
// "\r"; a column is one UTF-16 unit, so a character beyond the basic plane
// counts two. A byte that is no UTF-8 sequence counts one, which keeps an
// 8-bit encoding's columns right.
//
// The next line end and how far the text ahead is plain ASCII are kept
// between calls, so each byte is searched at most once however many
// elements a line holds.
class TextCursor {
 public:
  size_t offset() const { return offset_; }
  Place place() const { return {line_, column_}; }
  // Every byte from here to the cursor is ASCII on the cursor's line, one
  // column each.
  size_t plainFrom() const { return plainFrom_; }

  // `anyCr` tells whether the text holds a '\r' at all.
  void Reset(std::string_view text, size_t start, bool anyCr) {
    text_ = text;
    offset_ = start;
    line_ = 1;
    column_ = 1;
    plainFrom_ = start;
    ascii_ = start;
    anyCr_ = anyCr;
    nextLf_ = Find('\n', start);
    nextCr_ = anyCr ? Find('\r', start) : text.size();
  }
  // To the character at `place`, or the end of the text; false when `place`
  // lies behind the cursor.
  bool Seek(Place place) {
    if (place.line < line_ || (place.line == line_ && place.column < column_))
      return false;
    // Whole lines at a time, then runs of ASCII: the same stops as stepping
    // one character at a time, in a fraction of the work.
    while (line_ < place.line && SkipLine(text_.size())) {
    }
    while (line_ == place.line && column_ < place.column &&
           offset_ < text_.size()) {
      SkipPlain(static_cast<size_t>(place.column - column_));
      if (column_ < place.column && offset_ < text_.size()) Step();
    }
    while (offset_ < text_.size() &&
           (line_ < place.line || column_ < place.column))
      Step();
    return true;
  }
  // To `offset` (not behind the cursor).
  void SeekOffset(size_t offset) {
    const size_t target = std::min(offset, text_.size());
    while (SkipLine(target)) {
    }
    // No line end is left before `target`.
    while (offset_ < target) {
      SkipPlain(target - offset_);
      if (offset_ < target) Step();
    }
    while (offset_ < offset && offset_ < text_.size()) Step();
  }

 private:
  size_t Find(char c, size_t from) const {
    const void* found =
        std::memchr(text_.data() + from, c, text_.size() - from);
    return found ? static_cast<size_t>(static_cast<const char*>(found) -
                                       text_.data())
                 : text_.size();
  }
  // The offset of the first line end at or after the cursor, or the size.
  size_t NextLineEnd() {
    if (nextLf_ < offset_) nextLf_ = Find('\n', offset_);
    if (!anyCr_) return nextLf_;
    if (nextCr_ < offset_) nextCr_ = Find('\r', offset_);
    return std::min(nextLf_, nextCr_);
  }
  // Past the next line end before `limit`, if there is one. A line end is
  // never part of a multi-byte sequence, so stepping would reach it too.
  bool SkipLine(size_t limit) {
    if (offset_ >= limit) return false;
    const size_t end = NextLineEnd();
    if (end >= limit) return false;
    offset_ = end;
    Step();
    return true;
  }
  // Up to `count` columns at once, as far as the bytes ahead are ASCII on
  // this line, where a byte is a column; Step goes on from there.
  void SkipPlain(size_t count) {
    const size_t limit = std::min(
        NextLineEnd(), offset_ + std::min(count, text_.size() - offset_));
    if (ascii_ < offset_) ascii_ = offset_;
    // Eight bytes at a time: any with its high bit set is no ASCII.
    while (ascii_ + 8 <= limit) {
      uint64_t word;
      std::memcpy(&word, text_.data() + ascii_, 8);
      if (word & 0x8080808080808080u) break;
      ascii_ += 8;
    }
    while (ascii_ < limit && static_cast<unsigned char>(text_[ascii_]) < 0x80)
      ++ascii_;
    const size_t run = std::min(ascii_, limit) - offset_;
    offset_ += run;
    column_ += static_cast<int>(run);
  }

  void Step() {
    const unsigned char c = static_cast<unsigned char>(text_[offset_++]);
    if (c == '\n' || c == '\r') {
      if (c == '\r' && offset_ < text_.size() && text_[offset_] == '\n')
        ++offset_;
      ++line_;
      column_ = 1;
      plainFrom_ = offset_;
      return;
    }
    ++column_;
    if (c < 0x80) return;
    if (c >= 0xC0) {
      const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      size_t n = 1;
      while (n < length && offset_ < text_.size() &&
             (static_cast<unsigned char>(text_[offset_]) & 0xC0) == 0x80) {
        ++offset_;
        ++n;
      }
      if (n == 4) ++column_;
    }
    plainFrom_ = offset_;
  }

  std::string_view text_;
  size_t offset_ = 0;
  int line_ = 1;
  int column_ = 1;
  size_t plainFrom_ = 0;
  // Bytes from the cursor up to here are ASCII (when it is ahead).
  size_t ascii_ = 0;
  bool anyCr_ = false;
  // The first '\n' and '\r' at or after some earlier offset; searched again
  // once the cursor has passed them.
  size_t nextLf_ = 0;
  size_t nextCr_ = 0;
};

// The places of a document's elements, found while it is parsed. The engine
// tells where the scanner is when a start tag has been read, which is just
// after its '>'; a user wants the '<', which is the last one before that,
// since no attribute value may hold a raw '<'. Both positions only move
// forward in document order, so the whole document costs one walk.
class ElementPlaces {
 public:
  // Records from now on into an empty table; `text` must outlive Stop().
  void Start(std::string_view text) {
    places_.clear();
    sorted_ = true;
    // The byte patterns of UTF-16 and UTF-32 texts: their columns are not
    // worked out from bytes, the engine's positions are kept as they are.
    raw_ = text.size() >= 2 && (text[0] == '\0' || text[1] == '\0' ||
                                (static_cast<unsigned char>(text[0]) == 0xFE &&
                                 static_cast<unsigned char>(text[1]) == 0xFF) ||
                                (static_cast<unsigned char>(text[0]) == 0xFF &&
                                 static_cast<unsigned char>(text[1]) == 0xFE));
    const size_t start = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const bool anyCr = text.find('\r', start) != std::string_view::npos;
    end_.Reset(text, start, anyCr);
    open_.Reset(text, start, anyCr);
    floor_ = start;
    text_ = text;
    recording_ = true;
  }
  void Stop() {
    recording_ = false;
    text_ = {};
    // The engine takes nodes from blocks that mostly lie in address order,
    // so this is rarely more than a check.
    if (!sorted_)
      std::sort(places_.begin(), places_.end(),
                [](const auto& a, const auto& b) {
                  return std::less<const DOMNode*>()(a.first, b.first);
                });
    sorted_ = true;
  }
  void Clear() {
    places_.clear();
    sorted_ = true;
  }
  bool recording() const { return recording_; }

  void Add(const DOMNode* element, Place tagEnd) {
    Place place = tagEnd;
    if (!raw_ && end_.Seek(tagEnd)) {
      // Not before the last '<' found: an element that an entity's text
      // holds has none of its own in the document, and keeps the engine's
      // position.
      size_t lt = end_.offset();
      if (lt > floor_) {
        const void* found = memrchr(text_.data() + floor_, '<', lt - floor_);
        lt = found ? static_cast<size_t>(static_cast<const char*>(found) -
                                         text_.data()) +
                         1
                   : floor_;
      }
      if (lt > floor_) {
        const size_t open = lt - 1;
        if (open >= end_.plainFrom()) {
          // From '<' to the tag's end one ASCII line: a byte per column.
          place = end_.place();
          place.column -= static_cast<int>(end_.offset() - open);
        } else {
          open_.SeekOffset(open);
          place = open_.place();
        }
        floor_ = lt;
      }
    }
    if (!places_.empty() &&
        !std::less<const DOMNode*>()(places_.back().first, element))
      sorted_ = false;
    places_.emplace_back(element, place);
  }

  // The place of `element`, once recording has stopped.
  Place Find(const DOMNode* element) const {
    auto found = std::lower_bound(
        places_.begin(), places_.end(), element,
        [](const std::pair<const DOMNode*, Place>& entry, const DOMNode* e) {
          return std::less<const DOMNode*>()(entry.first, e);
        });
    return found == places_.end() || found->first != element ? Place{}
                                                             : found->second;
  }

 private:
  // By element, in the order of their addresses: appended in document
  // order, which costs far less than a hash table of a million nodes. In
  // blocks that stay where they are: a vector's growth would free buffers
  // that the engine's next node blocks fill, out of address order.
  std::deque<std::pair<const DOMNode*, Place>> places_;
  bool sorted_ = true;
  std::string_view text_;
  TextCursor end_;
  TextCursor open_;
  size_t floor_ = 0;  // just after the last '<' found
  bool raw_ = false;
  bool recording_ = false;
};

// The DOM parser with its memory, which is a base so that it is made before,
// and destroyed after, the parser and its documents.
struct ParserMemory {
  CountingMemoryManager memory;
};

// While a ceiling is set, a parse that makes the engine hold more than it is
// refused with the parse exception. The ceiling is checked where the scanner
// hands over what it has read (an element, a text, an entity reference, a
// declaration): an exception there leaves the engine as a handler's would.
// Between two such points the engine grows only by what one tag or one text
// holds; within a tag only entity expansions in attribute values can make
// that more than the tag's own text, and those are bounded by the entity
// budget (entity_budget.h), charged at the same hand-overs.
//
// A reference to an entity that the document does not declare is a fatal
// error: the engine otherwise reads it as empty text whenever an external
// DTD, which is never loaded, might have declared it.
class CeilingDOMParser final : private ParserMemory, public XercesDOMParser {
 public:
  CeilingDOMParser() : ParserMemory(), XercesDOMParser(nullptr, &memory) {}

  void Limit(std::string_view text) {
    text_ = text;
    documentBytes_ = text.size();
    ceiling_ = ParseMemoryCeiling(text.size());
    start_ = memory.Live();
    budget_.Start(text);
    limited_ = true;
  }
  void Unlimit() {
    limited_ = false;
    budget_.Stop();
  }

  ElementPlaces& places() { return places_; }
  const ElementPlaces& places() const { return places_; }

  SecurityManager* Security() { return budget_.security(); }
  const EntityBudget& budget() const { return budget_; }
  // The document being parsed; empty outside a parse.
  std::string_view text() const {
    return limited_ ? text_ : std::string_view();
  }

  void CheckMemory() {
    const size_t live = memory.Live();
    if (limited_ && live > start_ && live - start_ > ceiling_) RefuseMemory();
  }

  void docCharacters(const XMLCh* const chars, const XMLSize_t length,
                     const bool cdataSection) override {
    CheckMemory();
    if (textDepth_ > 0)
      XercesDOMParser::docCharacters(chars, length, cdataSection);
  }
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length,
                           const bool cdataSection) override {
    CheckMemory();
    XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
  }
  void docComment(const XMLCh* const comment) override {
    CheckMemory();
    XercesDOMParser::docComment(comment);
  }
  void docPI(const XMLCh* const target, const XMLCh* const data) override {
    CheckMemory();
    XercesDOMParser::docPI(target, data);
  }
  void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                    const XMLCh* const elemPrefix,
                    const RefVectorOf<XMLAttr>& attrList,
                    const XMLSize_t attrCount, const bool isEmpty,
                    const bool isRoot) override {
    CheckMemory();
    // Literal attribute text is charged too; the budget's share per byte of
    // the document leaves room for it.
    if (!budget_.ChargeAttributes(SpecifiedText(attrList, attrCount)))
      Refuse(budget_.Refusal());
    // Counted before the engine takes the element: it ends an empty one
    // from within, through endElement. The declaration's name is the tag
    // name the element gets.
    if (isRoot) textDepth_ = 0;
    if (textDepth_ > 0 || TextIsRead(elemDecl.getFullName())) ++textDepth_;
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList,
                                  attrCount, isEmpty, isRoot);
    if (places_.recording()) {
      // The engine's current node is the new element, also for an empty one
      // that it has closed already.
      places_.Add(getCurrentNode(), TagEnd(isRoot));
    }
    budget_.Rearm(*getScanner());
  }
  void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                  const bool isRoot, const XMLCh* const elemPrefix) override {
    XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    if (textDepth_ > 0) --textDepth_;
  }
  void startEntityReference(const XMLEntityDecl& entDecl) override {
    CheckMemory();
    if (!budget_.ChargeReference(entDecl.getValueLen()))
      Refuse(budget_.Refusal());
    XercesDOMParser::startEntityReference(entDecl);
    budget_.Rearm(*getScanner());
  }
  void entityDecl(const DTDEntityDecl& entityDecl, const bool isPEDecl,
                  const bool isIgnored) override {
    CheckMemory();
    XercesDOMParser::entityDecl(entityDecl, isPEDecl, isIgnored);
    budget_.Declared(entityDecl, isPEDecl, isIgnored);
    budget_.Rearm(*getScanner());
  }
  // The engine expands the default values that follow without counting.
  void startAttList(const DTDElementDecl& elemDecl) override {
    CheckMemory();
    if (!budget_.ChargeAttributeList(*getScanner()->getReaderMgr()))
      Refuse(budget_.Refusal());
    XercesDOMParser::startAttList(elemDecl);
  }
  // The engine treats an undeclared entity as a fatal error only while it
  // believes every declaration is at hand; the external DTD is never read,
  // so that is always so once the document type is known.
  void doctypeDecl(const DTDElementDecl& elemDecl, const XMLCh* const publicId,
                   const XMLCh* const systemId, const bool hasIntSubset,
                   const bool hasExtSubset) override {
    XercesDOMParser::doctypeDecl(elemDecl, publicId, systemId, hasIntSubset,
                                 hasExtSubset);
    getScanner()->setHasNoDTD(true);
  }
  void endIntSubset() override {
    XercesDOMParser::endIntSubset();
    getScanner()->setHasNoDTD(true);
  }

 private:
  // The elements whose text the readers read, at any depth: a table's rows
  // and names, and the structure's entries. Nowhere else is text read, so
  // none is made into nodes, which spares the engine nearly half of its
  // nodes in a document laid out over lines. A reader that comes to read
  // the text of another element names it here.
  static bool TextIsRead(const XMLCh* tag) {
    return XMLString::equals(tag, u"row") || XMLString::equals(tag, u"names") ||
           XMLString::equals(tag, u"LinkSource");
  }

  // Where the scanner is in the document, as its locator tells it. The root
  // element is read by the document's own reader, which is asked directly
  // while it is the one reading; inside an entity the locator looks for it.
  Place TagEnd(bool isRoot) {
    const ReaderMgr* readers = getScanner()->getReaderMgr();
    const XMLReader* reader = readers->getCurrentReader();
    if (isRoot) documentReader_ = reader;
    if (reader == documentReader_)
      return {static_cast<int>(reader->getLineNumber()),
              static_cast<int>(reader->getColumnNumber())};
    ReaderMgr::LastExtEntityInfo where;
    readers->getLastExtEntityInfo(where);
    return {static_cast<int>(where.lineNumber),
            static_cast<int>(where.colNumber)};
  }

  // Out of line, so that CheckMemory costs a few instructions at each of
  // the engine's hand-overs.
  [[gnu::noinline]] void RefuseMemory() {
    Refuse(ParseMemoryRefusal(ceiling_, documentBytes_));
  }

  // Raises the parse exception, at the scanner's position, through the error
  // handler, as the engine's own fatal errors are raised.
  void Refuse(const std::string& message) {
    ErrorHandler* handler = getErrorHandler();
    if (!handler) return;
    const Locator* where = getScanner()->getLocator();
    handler->fatalError(SAXParseException(
        TranscodeToXMLCh(message.c_str()).data(), where->getPublicId(),
        where->getSystemId(), where->getLineNumber(), where->getColumnNumber(),
        ExceptionMemory()));
  }

  size_t documentBytes_ = 0;
  size_t ceiling_ = 0;
  size_t start_ = 0;
  bool limited_ = false;
  std::string_view text_;
  EntityBudget budget_;
  ElementPlaces places_;
  const XMLReader* documentReader_ = nullptr;
  // How deep the scanner is inside an element whose text is read; 0
  // outside every one.
  int textDepth_ = 0;
};

// Records element places for the length of one parse, when a collector is
// active; stops on every way out, since the text goes with the parse.
class PlacesGuard {
 public:
  PlacesGuard(ElementPlaces& places, std::string_view text) : places_(places) {
    places_.Clear();
    if (Noting()) places_.Start(text);
  }
  ~PlacesGuard() { places_.Stop(); }
  PlacesGuard(const PlacesGuard&) = delete;
  PlacesGuard& operator=(const PlacesGuard&) = delete;

 private:
  ElementPlaces& places_;
};

// Holds the ceiling for the length of one parse, and lifts it on every way
// out: what the readers ask of the document afterwards is not limited.
class CeilingGuard {
 public:
  CeilingGuard(CeilingDOMParser& parser, std::string_view text)
      : parser_(parser) {
    parser_.Limit(text);
  }
  ~CeilingGuard() { parser_.Unlimit(); }
  CeilingGuard(const CeilingGuard&) = delete;
  CeilingGuard& operator=(const CeilingGuard&) = delete;

 private:
  CeilingDOMParser& parser_;
};

// Without an error handler the engine swallows a fatal error and leaves a
// partial tree, which would restore as if it were the whole model. This one
// raises the engine's parse exception instead, as HandlerBase does, but with
// memory that outlives the engine. The engine's refusal for its count of
// expansions is told as what it stands for here, the expansion budget.
class FatalErrorThrower final : public ErrorHandler {
 public:
  explicit FatalErrorThrower(const CeilingDOMParser& parser)
      : parser_(parser) {}
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException&) override {}
  void fatalError(const SAXParseException& e) override {
    if (parser_.budget().IsOwnCountRefusal(e.getMessage())) {
      throw SAXParseException(
          TranscodeToXMLCh(parser_.budget().Refusal().c_str()).data(),
          e.getPublicId(), e.getSystemId(), e.getLineNumber(),
          e.getColumnNumber(), ExceptionMemory());
    }
    std::string refusal;
    int line = 0;
    int column = 0;
    if (Utf8Refusal(e.getMessage(), parser_.text(), refusal, line, column))
      throw SAXParseException(TranscodeToXMLCh(refusal.c_str()).data(),
                              e.getPublicId(), e.getSystemId(), line, column,
                              ExceptionMemory());
    throw SAXParseException(e.getMessage(), e.getPublicId(), e.getSystemId(),
                            e.getLineNumber(), e.getColumnNumber(),
                            ExceptionMemory());
  }
  void resetErrors() override {}

 private:
  const CeilingDOMParser& parser_;
};

// Sets the error handler and security manager for one parse and takes them
// off again on every way out, so that the parser never refers to them once
// they are gone.
class ParseGuard {
 public:
  ParseGuard(XercesDOMParser& parser, ErrorHandler* handler,
             SecurityManager* security)
      : parser_(parser) {
    parser_.setErrorHandler(handler);
    parser_.setSecurityManager(security);
  }
  ~ParseGuard() {
    parser_.setErrorHandler(nullptr);
    parser_.setSecurityManager(nullptr);
  }
  ParseGuard(const ParseGuard&) = delete;
  ParseGuard& operator=(const ParseGuard&) = delete;

 private:
  XercesDOMParser& parser_;
};

// Calls `visit` with every element child of `parent`, in document order. By
// sibling links: the engine's child list walks from the first child on every
// item() and getLength(), which made a root of a million children take hours.
template <typename Visit>
void ForEachElementChild(DOMNode* parent, Visit visit) {
  for (DOMNode* child = parent->getFirstChild(); child;
       child = child->getNextSibling())
    if (child->getNodeType() == DOMNode::ELEMENT_NODE) visit(child);
}

// Leaves what a resize adds as it comes: the document's bytes are read over
// it at once, and setting them first costs as much as a pass of the parse.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using DocumentBytes = std::vector<char, UnsetAllocator<char>>;

// The rest of `stream`, read through its buffer as stream insertion reads
// it, but into one buffer sized up front when the file can tell its length:
// the bytes are copied once, and only one copy of the document is alive
// while it is parsed. A stream that cannot seek (a pipe) is read in blocks.
DocumentBytes ReadRest(std::ifstream& stream) {
  DocumentBytes text;
  // The stream's current buffer, which a host may have replaced (e.g. with
  // one over bytes in memory); ifstream::rdbuf() would name the file buffer.
  std::streambuf* in = static_cast<std::istream&>(stream).rdbuf();
  const std::streampos here = in->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here != std::streampos(-1)) {
    const std::streampos end = in->pubseekoff(0, std::ios::end, std::ios::in);
    if (in->pubseekpos(here, std::ios::in) == here &&
        end != std::streampos(-1) && end > here) {
      text.resize(static_cast<size_t>(end - here));
      text.resize(static_cast<size_t>(
          in->sgetn(text.data(), static_cast<std::streamsize>(text.size()))));
    }
  }
  char block[1 << 16];
  for (std::streamsize n; (n = in->sgetn(block, sizeof block)) > 0;)
    text.insert(text.end(), block, block + n);
  return text;
}

}  // namespace

bnpmml::Place bnpmml::PlaceOf(const XercesDOMParser* parser,
                              const DOMNode* node) {
  while (node && node->getNodeType() != DOMNode::ELEMENT_NODE)
    node = node->getParentNode();
  // Only InitialXerces makes the DOM parser.
  if (!parser || !node) return {};
  return static_cast<const CeilingDOMParser*>(parser)->places().Find(node);
}

bnpmml::Place bnpmml::PlaceOfSection(const XercesDOMParser* parser,
                                     const DOMNode* section) {
  if (section || !parser) return PlaceOf(parser, section);
  // The engine's accessor is not const, though it changes nothing.
  const DOMDocument* document =
      const_cast<XercesDOMParser*>(parser)->getDocument();
  return document ? PlaceOf(parser, document->getDocumentElement()) : Place{};
}

BNPMMLParser::BNPMMLParser()
    : varList(nullptr),
      dataDictionary(nullptr),
      transformationDictionary(nullptr),
      bayesNetSettings(nullptr),
      bayesNetFields(nullptr),
      featureSelection(nullptr),
      structureLearning(nullptr),
      parameterLearning(nullptr),
      linkSource(nullptr),
      conditionalTables(nullptr),
      domParser(nullptr) {}

// The slots point into documents of the other object's DOM parser, which die
// with it, so a copy takes only the map and starts unloaded.
namespace {

// The engine counts its starts and ends without a guard; every start and end
// of this library's parsers is counted under this lock, so that parsers may
// be made and destroyed on any threads. Never destroyed: a parser that lives
// until the process ends still ends its start then.
std::mutex& EngineCountMutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

void StartEngine() {
  std::lock_guard<std::mutex> lock(EngineCountMutex());
  XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                               nullptr);
}

void EndEngine() {
  std::lock_guard<std::mutex> lock(EngineCountMutex());
  XMLPlatformUtils::Terminate();
}

}  // namespace

BNPMMLParser::BNPMMLParser(const BNPMMLParser& other) : BNPMMLParser() {
  derivedFieldMap = other.derivedFieldMap;
}

BNPMMLParser& BNPMMLParser::operator=(const BNPMMLParser& other) {
  if (this == &other) return *this;
  ClearSections();
  varList = nullptr;
  if (domParser) {
    delete domParser;
    domParser = nullptr;
    EndEngine();
  }
  derivedFieldMap = other.derivedFieldMap;
  return *this;
}

BNPMMLParser::~BNPMMLParser() {
  // A DOM parser exists exactly when this object holds one engine
  // initialisation; ending one that another object made would pull the
  // engine from under it.
  if (domParser) {
    delete domParser;
    domParser = nullptr;
    EndEngine();
  }
}

bool BNPMMLParser::InitialXerces() {
  if (domParser) return true;
  bool initialised = false;
  try {
    StartEngine();
    initialised = true;
    auto parser = std::make_unique<CeilingDOMParser>();
    // A document must never make the library read a file or open a
    // connection: external entities and DTDs are refused, not fetched.
    parser->setDisableDefaultEntityResolution(true);
    parser->setLoadExternalDTD(false);
    domParser = parser.release();
    return true;
  } catch (const XMLException& e) {
    if (initialised) EndEngine();
    bnpmml::Message(std::cerr,
                    "\nAn error occurred while initializing the xml platform "
                    "utilities\nThe exception message is:\n" +
                        TranscodeToString(e.getMessage()),
                    {});
    return false;
  } catch (...) {
    if (initialised) EndEngine();
    throw;
  }
}

void BNPMMLParser::ClearSections() {
  dataDictionary = nullptr;
  transformationDictionary = nullptr;
  bayesNetSettings = nullptr;
  bayesNetFields = nullptr;
  featureSelection = nullptr;
  structureLearning = nullptr;
  parameterLearning = nullptr;
  linkSource = nullptr;
  conditionalTables = nullptr;
}

void BNPMMLParser::ReleaseDocument() {
  ClearSections();
  // Documents otherwise pile up inside the DOM parser until it is deleted.
  if (domParser) {
    domParser->resetDocumentPool();
    static_cast<CeilingDOMParser*>(domParser)->places().Clear();
  }
}

bool BNPMMLParser::InitialParse(std::ifstream& stream) {
  if (!domParser) {
    bnpmml::Message(std::cerr, "\nInitilization Xerces engine failed!\n", {});
    return false;
  }
  ReleaseDocument();
  try {
    auto text = std::make_unique<DocumentBytes>(ReadRest(stream));
    {
      MemBufInputSource source(reinterpret_cast<const XMLByte*>(text->data()),
                               text->size(), "BN_PMML_memory_buffer", false,
                               XMLPlatformUtils::fgMemoryManager);
      // Only InitialXerces makes the DOM parser.
      CeilingDOMParser& parser = *static_cast<CeilingDOMParser*>(domParser);
      CeilingGuard ceiling(parser,
                           std::string_view(text->data(), text->size()));
      PlacesGuard places(parser.places(),
                         std::string_view(text->data(), text->size()));
      FatalErrorThrower errors(parser);
      ParseGuard guard(*domParser, &errors, parser.Security());
      try {
        domParser->parse(source);
      } catch (const DOMException& e) {
        // The engine's tree builder refuses some things that its scanner lets
        // pass, such as the XML version "1.9": a document the engine cannot
        // take, like those its scanner refuses, with no position to tell.
        const std::string message = "the document tree cannot be built: " +
                                    TranscodeToString(e.getMessage());
        errors.fatalError(SAXParseException(
            TranscodeToXMLCh(message.c_str()).data(), XMLUni::fgZeroLenString,
            source.getSystemId(), 0, 0, ExceptionMemory()));
      }
      // What the scanner read after the last hand-over counts too.
      parser.CheckMemory();
    }
    text.reset();
  } catch (const XMLException& e) {
    bnpmml::Message(std::cerr,
                    "\nAn error occurred while parsing Tester input file "
                    "stream\nThe exception message is:\n" +
                        TranscodeToString(e.getMessage()),
                    {});
    return false;
  }

  DOMDocument* document = domParser->getDocument();
  if (!document) {
    bnpmml::Message(std::cerr, "\nUnable to access input file stream", {});
    return false;
  }
  DOMElement* root = document->getDocumentElement();
  if (!root) {
    bnpmml::Message(std::cerr, "\nInput file stream lacks root element 'PMML'",
                    {});
    return false;
  }
  if (!AsNamedElement("PMML", root)) {
    if (bnpmml::Noting())
      bnpmml::Note(bnpmml::PlaceOf(domParser, root),
                   "the root element is " +
                       bnpmml::Quoted(TranscodeToString(root->getTagName())) +
                       ", not 'PMML'; nothing is restored");
    return false;
  }

  // Every match overwrites its slot: the last one in document order wins.
  ForEachElementChild(root, [this](DOMNode* child) {
    if (DOMElement* e = AsNamedElement("DataDictionary", child)) {
      dataDictionary = e;
    } else if (DOMElement* e =
                   AsNamedElement("TransformationDictionary", child)) {
      transformationDictionary = e;
    } else if (AsNamedElement("MiningBuildTask", child)) {
      ForEachElementChild(child, [this](DOMNode* ext) {
        if (!AsNamedElement("Extension", ext)) return;
        ForEachElementChild(ext, [this](DOMNode* settings) {
          DOMElement* s = AsNamedElement("BayesNetSettings", settings);
          if (!s) return;
          bayesNetSettings = s;
          ForEachElementChild(s, [this](DOMNode* part) {
            if (DOMElement* e = AsNamedElement("BayesNetFields", part)) {
              bayesNetFields = e;
            } else if (DOMElement* e =
                           AsNamedElement("FeatureSelection", part)) {
              featureSelection = e;
            } else if (DOMElement* e =
                           AsNamedElement("StructureLearning", part)) {
              structureLearning = e;
            } else if (DOMElement* e =
                           AsNamedElement("ParameterLearning", part)) {
              parameterLearning = e;
              ForEachElementChild(e, [this](DOMNode* learned) {
                if (DOMElement* l = AsNamedElement("LinkSource", learned)) {
                  linkSource = l;
                } else if (DOMElement* c =
                               AsNamedElement("ConditionalTables", learned)) {
                  conditionalTables = c;
                }
              });
            }
          });
        });
      });
    }
  });
  return true;
}
