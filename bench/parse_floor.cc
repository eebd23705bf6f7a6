/*
 * Runs a bare Xerces DOM parse over bytes in memory, as a baseline for timing and memory. The
 * constructor starts the engine and sets up one parser on a counting memory manager; each Parse
 * lends that parser a handler and a security manager for one call, and Release empties its
 * document pool.
 */
#include "parse_floor.h"

#include <cstddef>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "parse_memory.h"

XERCES_CPP_NAMESPACE_USE

namespace bnpmml_bench {

ParseFloor::ParseFloor() {
  // Xerces must be initialised before its other classes are used, so the manager and the parser
  // are created after this call.
  XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                               nullptr);
  memory_ = std::make_unique<CountingMemoryManager>();
  parser_ = std::make_unique<XercesDOMParser>(nullptr, memory_.get());
  parser_->setDisableDefaultEntityResolution(true);
  parser_->setLoadExternalDTD(false);
}

ParseFloor::~ParseFloor() {
  // Members are destroyed only after this body, so the parser is deleted by hand while the engine
  // is still up.
  parser_.reset();
  XMLPlatformUtils::Terminate();
}

bool ParseFloor::Parse(const std::string& bytes) {
  // The final false leaves the bytes with the caller; the source only points at them.
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()),
                           bytes.size(), "bench_buffer", false);
  // HandlerBase throws on a fatal error, as the library's handler does.
  HandlerBase errors;
  // The library re-arms its manager only in documents that declare
  // entities, which the benchmarks' documents do not.
  SecurityManager security;
  parser_->setErrorHandler(&errors);
  parser_->setSecurityManager(&security);
  // The handler and the manager are locals, but the parser outlives them. The destructor clears
  // its pointers even when parse throws.
  struct Detach {
    XercesDOMParser& parser;
    ~Detach() {
      parser.setErrorHandler(nullptr);
      parser.setSecurityManager(nullptr);
    }
  } detach{*parser_};
  parser_->parse(source);
  DOMDocument* document = parser_->getDocument();
  return document && document->getDocumentElement();
}

void ParseFloor::Release() { parser_->resetDocumentPool(); }

}  // namespace bnpmml_bench
