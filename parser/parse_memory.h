// The memory and limits of the DOM parser: what the library's parses
// allocate from, and what the benchmarks' bare parse must match.
#ifndef BNPMML_PARSER_PARSE_MEMORY_H_
#define BNPMML_PARSER_PARSE_MEMORY_H_

#include <cstddef>
#include <string>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/XercesDefs.hpp>

// What the engine may hold for one parse of a document of n bytes:
// 16 MiB + 96 n. Real documents need 4 to 8 bytes per byte, small ones a few
// hundred KB in all; the most wasteful shapes that are still well-formed XML
// need up to 55 (a million empty elements) and 85 (a million nested ones,
// 600 bytes per level).
std::size_t ParseMemoryCeiling(std::size_t documentBytes);
// The refusal of a parse that holds more than `ceiling`.
std::string ParseMemoryRefusal(std::size_t ceiling, std::size_t documentBytes);

// Plain heap memory for the exceptions that reach the host. The engine's own
// memory manager dies with XMLPlatformUtils::Terminate, which runs when the
// last parser is destroyed, often while its exception is still unwinding; an
// exception allocated from it would then crash in its destructor. Lives for
// the whole process.
XERCES_CPP_NAMESPACE::MemoryManager* ExceptionMemory();

// Counts what one DOM parser and its documents hold. It never refuses an
// allocation: the engine does not survive an exception from any one of them
// (a buffer of the scanner left half updated crashed the next parse).
//
// What is still held when it goes is freed then: the engine's DTD scanner
// drops what it built of a declaration that turns out broken without
// freeing it, which would otherwise be lost for the life of the process.
class CountingMemoryManager final : public XERCES_CPP_NAMESPACE::MemoryManager {
 public:
  CountingMemoryManager() = default;
  CountingMemoryManager(const CountingMemoryManager&) = delete;
  CountingMemoryManager& operator=(const CountingMemoryManager&) = delete;
  ~CountingMemoryManager() override;

  XERCES_CPP_NAMESPACE::MemoryManager* getExceptionMemoryManager() override;
  void* allocate(XMLSize_t size) override;
  void deallocate(void* p) override;

  // Bytes handed out and not yet given back.
  size_t Live() const { return live_; }

 private:
  // In front of every block; its alignment keeps the block's.
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    size_t size;
  };
  Block* head_ = nullptr;
  size_t live_ = 0;
};

#endif  // BNPMML_PARSER_PARSE_MEMORY_H_
