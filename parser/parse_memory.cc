/*
 * Computes the memory ceiling for a parse and provides the managers the XML engine allocates from.
 * CountingMemoryManager puts a header before each block that links it into a list and records its
 * size, so a release can lower the live total and the destructor can free what remains. Exceptions
 * use plain heap memory, outside that list and total.
 */
#include "parse_memory.h"

#include <limits>
#include <new>
#include <sstream>

XERCES_CPP_NAMESPACE_USE

namespace {

class HeapMemoryManager final : public MemoryManager {
 public:
  MemoryManager* getExceptionMemoryManager() override { return this; }
  void* allocate(XMLSize_t size) override { return ::operator new(size); }
  void deallocate(void* p) override { ::operator delete(p); }
};

constexpr std::size_t kParseMemoryBase = std::size_t{16} << 20;
constexpr std::size_t kParseMemoryPerByte = 96;

}  // namespace

std::size_t ParseMemoryCeiling(std::size_t documentBytes) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  // Dividing first keeps the product below from wrapping; 1,000,000 bytes give 16,777,216 +
  // 96,000,000 = 112,777,216.
  if (documentBytes > (most - kParseMemoryBase) / kParseMemoryPerByte)
    return most;
  return kParseMemoryBase + kParseMemoryPerByte * documentBytes;
}

std::string ParseMemoryRefusal(std::size_t ceiling, std::size_t documentBytes) {
  std::ostringstream text;
  text << "the document needs more than " << ceiling
       << " bytes of parser memory, the limit for a document of "
       << documentBytes << " bytes";
  return text.str();
}

MemoryManager* ExceptionMemory() {
  static HeapMemoryManager manager;
  return &manager;
}

MemoryManager* CountingMemoryManager::getExceptionMemoryManager() {
  return ExceptionMemory();
}

CountingMemoryManager::~CountingMemoryManager() {
  while (head_) {
    Block* next = head_->next;
    ::operator delete(head_);
    head_ = next;
  }
}

void* CountingMemoryManager::allocate(XMLSize_t size) {
  Block* block = static_cast<Block*>(::operator new(sizeof(Block) + size));
  block->prev = nullptr;
  block->next = head_;
  block->size = size;
  if (head_) head_->prev = block;
  head_ = block;
  // Only the requested size counts, not the header.
  live_ += size;
  return block + 1;
}

void CountingMemoryManager::deallocate(void* p) {
  if (!p) return;
  // The header sits just before `p`, so `p` must come from this manager's allocate.
  Block* block = static_cast<Block*>(p) - 1;
  (block->prev ? block->prev->next : head_) = block->next;
  if (block->next) block->next->prev = block->prev;
  live_ -= block->size;
  ::operator delete(block);
}
