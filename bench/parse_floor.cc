#include "parse_floor.h"

#include <cstddef>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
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

// The library gives its DOM parser a memory manager that puts each block's
// size in front of it and counts the bytes alive, to bound a parse; this one
// allocates the same way, so that the floor pays what the library pays.
class ParseFloor::CountingMemory final : public MemoryManager {
 public:
  MemoryManager* getExceptionMemoryManager() override { return this; }
  void* allocate(XMLSize_t size) override {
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

 private:
  static constexpr size_t kHeader = alignof(std::max_align_t);
  size_t live_ = 0;
};

ParseFloor::ParseFloor() {
  XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                               nullptr);
  memory_ = std::make_unique<CountingMemory>();
  parser_ = std::make_unique<XercesDOMParser>(nullptr, memory_.get());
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
