// The parser object: engine set-up, document loading and section location.
#include "bnpmml_parser.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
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

// Without an error handler the engine swallows a fatal error and leaves a
// partial tree, which would restore as if it were the whole model. This one
// raises the engine's parse exception instead, as HandlerBase does, but with
// memory that outlives the engine.
class FatalErrorThrower final : public ErrorHandler {
 public:
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException&) override {}
  void fatalError(const SAXParseException& e) override {
    throw SAXParseException(e.getMessage(), e.getPublicId(), e.getSystemId(),
                            e.getLineNumber(), e.getColumnNumber(),
                            ExceptionMemory());
  }
  void resetErrors() override {}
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

// Calls `visit` with every element child of `parent`, in document order.
template <typename Visit>
void ForEachElementChild(DOMNode* parent, Visit visit) {
  DOMNodeList* children = parent->getChildNodes();
  const XMLSize_t count = children->getLength();
  for (XMLSize_t i = 0; i < count; ++i) {
    DOMNode* child = children->item(i);
    if (child->getNodeType() == DOMNode::ELEMENT_NODE) visit(child);
  }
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
    auto parser = std::make_unique<XercesDOMParser>();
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
    auto buffer = std::make_unique<std::ostringstream>();
    *buffer << stream.rdbuf();
    auto text = std::make_unique<std::string>(buffer->str());
    {
      MemBufInputSource source(reinterpret_cast<const XMLByte*>(text->data()),
                               text->size(), "BN_PMML_memory_buffer", false,
                               XMLPlatformUtils::fgMemoryManager);
      FatalErrorThrower errors;
      SecurityManager security;
      security.setEntityExpansionLimit(kEntityExpansionLimit);
      ParseGuard guard(*domParser, &errors, &security);
      domParser->parse(source);
    }
    text.reset();
    buffer.reset();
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
