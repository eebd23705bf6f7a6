#include "parse_floor.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

XERCES_CPP_NAMESPACE_USE

namespace bnpmml_bench {
namespace {

// The library's entity expansion limit.
constexpr XMLSize_t kEntityExpansionLimit = 1000;

}  // namespace

ParseFloor::ParseFloor() {
  XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                               nullptr);
  parser_ = std::make_unique<XercesDOMParser>();
  parser_->setDisableDefaultEntityResolution(true);
  parser_->setLoadExternalDTD(false);
}

ParseFloor::~ParseFloor() {
  parser_.reset();
  XMLPlatformUtils::Terminate();
}

bool ParseFloor::Parse(const std::string& bytes) {
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()),
                           bytes.size(), "bench_buffer", false);
  // HandlerBase throws on a fatal error, as the library's handler does.
  HandlerBase errors;
  SecurityManager security;
  security.setEntityExpansionLimit(kEntityExpansionLimit);
  parser_->setErrorHandler(&errors);
  parser_->setSecurityManager(&security);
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
