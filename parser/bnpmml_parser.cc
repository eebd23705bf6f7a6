// The parser object: engine set-up, document loading and section location.
#include "bnpmml_parser.h"

#include <cstddef>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/RuntimeException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "xml_text.h"

XERCES_CPP_NAMESPACE_USE

namespace {

// Internal entities still expand (link entries may be written through them),
// but no more than this many times in one document: a few hundred bytes of
// nested entities would otherwise expand to gigabytes.
constexpr XMLSize_t kEntityExpansionLimit = 1000;

// What the engine may allocate while it parses one document of n bytes:
// kParseMemoryBase + kParseMemoryPerByte * n. The expansion limit alone lets
// a document of 14 KB (one 10 KB entity, referenced 999 times) expand to
// 10 M characters and 40 MB of engine memory, and a 1 MB one to gigabytes.
// Real documents need 4 to 8 bytes per byte, small ones a few hundred KB in
// all; the most wasteful shapes that are still well-formed XML need up to 55
// (a million empty elements) and 85 (a million nested ones, 600 bytes per
// level).
constexpr size_t kParseMemoryBase = size_t{16} << 20;
constexpr size_t kParseMemoryPerByte = 96;
// Allowed beyond the ceiling once it is hit, so that the engine can still
// report the error it turns the refusal into.
constexpr size_t kParseMemoryGrace = size_t{1} << 20;

// Plain heap memory for the exceptions that reach the host. The engine's own
// memory manager dies with XMLPlatformUtils::Terminate, which runs when the
// last parser is destroyed, often while its exception is still unwinding; an
// exception allocated from it would then crash in its destructor.
class HeapMemoryManager final : public MemoryManager {
 public:
  MemoryManager* getExceptionMemoryManager() override { return this; }
  void* allocate(XMLSize_t size) override { return ::operator new(size); }
  void deallocate(void* p) override { ::operator delete(p); }
};

MemoryManager* ExceptionMemory() {
  static HeapMemoryManager manager;
  return &manager;
}

// The memory of one DOM parser and of every document it builds. While a
// parse is under way it refuses to let the bytes allocated since the parse
// began exceed a ceiling. The engine's memory interface can only refuse by
// throwing; an XMLException thrown here becomes, inside the engine, a fatal
// error at the current position of the document, and so reaches the host as
// the parse exception through the error handler. (The engine's
// OutOfMemoryException would leave the DOM parser unusable.)
class CeilingMemoryManager final : public MemoryManager {
 public:
  CeilingMemoryManager() = default;
  CeilingMemoryManager(const CeilingMemoryManager&) = delete;
  CeilingMemoryManager& operator=(const CeilingMemoryManager&) = delete;

  MemoryManager* getExceptionMemoryManager() override {
    return ExceptionMemory();
  }

  void* allocate(XMLSize_t size) override {
    if (ceiling_ != kNone) {
      const size_t used = live_ > start_ ? live_ - start_ : 0;
      const size_t allowed = hit_ ? ceiling_ + kParseMemoryGrace : ceiling_;
      if (size > allowed || used > allowed - size) {
        hit_ = true;
        throw RuntimeException(__FILE__, __LINE__, XMLExcepts::Out_Of_Memory,
                               ExceptionMemory());
      }
    }
    // The size goes in front of the block, so that deallocate can count it.
    void* block = ::operator new(size + kHeader);
    *static_cast<size_t*>(block) = size;
    live_ += size;
    return static_cast<char*>(block) + kHeader;
  }

  void deallocate(void* p) override {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    live_ -= *static_cast<size_t*>(block);
    ::operator delete(block);
  }

  void Limit(size_t ceiling) {
    ceiling_ = ceiling;
    start_ = live_;
    hit_ = false;
  }
  void Unlimit() { ceiling_ = kNone; }
  bool Hit() const { return hit_; }
  size_t Ceiling() const { return ceiling_; }

 private:
  static constexpr size_t kHeader = alignof(std::max_align_t);
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();
  size_t live_ = 0;
  size_t start_ = 0;
  size_t ceiling_ = kNone;
  bool hit_ = false;
};

// The DOM parser with its memory: the memory manager is a base so that it is
// made before, and destroyed after, the parser and its documents.
struct ParserMemory {
  CeilingMemoryManager memory;
};

class CeilingDOMParser final : private ParserMemory, public XercesDOMParser {
 public:
  CeilingDOMParser() : ParserMemory(), XercesDOMParser(nullptr, &memory) {}
  CeilingMemoryManager& Memory() { return memory; }
};

size_t ParseMemoryCeiling(size_t documentBytes) {
  const size_t most = std::numeric_limits<size_t>::max();
  if (documentBytes > (most - kParseMemoryBase) / kParseMemoryPerByte)
    return most - 1;
  return kParseMemoryBase + kParseMemoryPerByte * documentBytes;
}

// Holds the ceiling for the length of one parse, and lifts it on every way
// out: what the readers ask of the document afterwards is not limited.
class CeilingGuard {
 public:
  CeilingGuard(CeilingMemoryManager& memory, size_t ceiling) : memory_(memory) {
    memory_.Limit(ceiling);
  }
  ~CeilingGuard() { memory_.Unlimit(); }
  CeilingGuard(const CeilingGuard&) = delete;
  CeilingGuard& operator=(const CeilingGuard&) = delete;

 private:
  CeilingMemoryManager& memory_;
};

// Without an error handler the engine swallows a fatal error and leaves a
// partial tree, which would restore as if it were the whole model. This one
// raises the engine's parse exception instead, as HandlerBase does, but with
// memory that outlives the engine.
// A refusal for memory gets a message that says so, in place of the engine's
// "out of memory".
class FatalErrorThrower final : public ErrorHandler {
 public:
  FatalErrorThrower(const CeilingMemoryManager& memory, size_t documentBytes)
      : memory_(memory), documentBytes_(documentBytes) {}
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException&) override {}
  void fatalError(const SAXParseException& e) override {
    std::vector<XMLCh> message;
    if (memory_.Hit()) {
      std::ostringstream text;
      text << "the document needs more than " << memory_.Ceiling()
           << " bytes of parser memory, the limit for a document of "
           << documentBytes_ << " bytes";
      message = TranscodeToXMLCh(text.str().c_str());
    }
    throw SAXParseException(message.empty() ? e.getMessage() : message.data(),
                            e.getPublicId(), e.getSystemId(), e.getLineNumber(),
                            e.getColumnNumber(), ExceptionMemory());
  }
  void resetErrors() override {}

 private:
  const CeilingMemoryManager& memory_;
  size_t documentBytes_;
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

// The rest of `stream`, read through its buffer as stream insertion reads
// it, but into one string sized up front when the file can tell its length:
// the bytes are copied once, and only one copy of the document is alive
// while it is parsed. A stream that cannot seek (a pipe) is read in blocks.
std::string ReadRest(std::ifstream& stream) {
  std::string text;
  std::streambuf* in = stream.rdbuf();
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
    text.append(block, static_cast<size_t>(n));
  return text;
}

}  // namespace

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
    XMLPlatformUtils::Terminate();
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
    XMLPlatformUtils::Terminate();
  }
}

bool BNPMMLParser::InitialXerces() {
  if (domParser) return true;
  bool initialised = false;
  try {
    XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale, nullptr,
                                 nullptr, nullptr);
    initialised = true;
    auto parser = std::make_unique<CeilingDOMParser>();
    // A document must never make the library read a file or open a
    // connection: external entities and DTDs are refused, not fetched.
    parser->setDisableDefaultEntityResolution(true);
    parser->setLoadExternalDTD(false);
    domParser = parser.release();
    return true;
  } catch (const XMLException& e) {
    if (initialised) XMLPlatformUtils::Terminate();
    std::cerr << "\nAn error occurred while initializing the xml platform "
                 "utilities"
              << "\nThe exception message is:\n"
              << TranscodeToString(e.getMessage()) << std::endl;
    return false;
  } catch (...) {
    if (initialised) XMLPlatformUtils::Terminate();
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
  if (domParser) domParser->resetDocumentPool();
}

bool BNPMMLParser::InitialParse(std::ifstream& stream) {
  if (!domParser) {
    std::cerr << "\nInitilization Xerces engine failed!\n" << std::endl;
    return false;
  }
  ReleaseDocument();
  try {
    auto text = std::make_unique<std::string>(ReadRest(stream));
    {
      MemBufInputSource source(reinterpret_cast<const XMLByte*>(text->data()),
                               text->size(), "BN_PMML_memory_buffer", false,
                               XMLPlatformUtils::fgMemoryManager);
      // Only InitialXerces makes the DOM parser.
      CeilingMemoryManager& memory =
          static_cast<CeilingDOMParser*>(domParser)->Memory();
      CeilingGuard ceiling(memory, ParseMemoryCeiling(text->size()));
      FatalErrorThrower errors(memory, text->size());
      SecurityManager security;
      security.setEntityExpansionLimit(kEntityExpansionLimit);
      ParseGuard guard(*domParser, &errors, &security);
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
      // Should the engine ever pass over the refusal and finish the parse,
      // the tree lacks what it refused: raise it all the same.
      if (memory.Hit())
        errors.fatalError(
            SAXParseException(XMLUni::fgZeroLenString, XMLUni::fgZeroLenString,
                              source.getSystemId(), 0, 0, ExceptionMemory()));
    }
    text.reset();
  } catch (const XMLException& e) {
    std::cerr << "\nAn error occurred while parsing Tester input file stream"
              << "\nThe exception message is:\n"
              << TranscodeToString(e.getMessage()) << std::endl;
    return false;
  }

  DOMDocument* document = domParser->getDocument();
  if (!document) {
    std::cerr << "\nUnable to access input file stream" << std::endl;
    return false;
  }
  DOMElement* root = document->getDocumentElement();
  if (!root) {
    std::cerr << "\nInput file stream"
              << " lacks root element "
              << "'PMML'" << std::endl;
    return false;
  }
  if (!AsNamedElement("PMML", root)) return false;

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
