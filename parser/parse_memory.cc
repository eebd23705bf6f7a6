#include "parse_memory.h"

#include <new>

XERCES_CPP_NAMESPACE_USE

namespace {

class HeapMemoryManager final : public MemoryManager {
 public:
  MemoryManager* getExceptionMemoryManager() override { return this; }
  void* allocate(XMLSize_t size) override { return ::operator new(size); }
  void deallocate(void* p) override { ::operator delete(p); }
};

// The size goes in front of each block, so that deallocate can count it.
constexpr size_t kHeader = alignof(std::max_align_t);

}  // namespace

MemoryManager* ExceptionMemory() {
  static HeapMemoryManager manager;
  return &manager;
}

MemoryManager* CountingMemoryManager::getExceptionMemoryManager() {
  return ExceptionMemory();
}

void* CountingMemoryManager::allocate(XMLSize_t size) {
  void* block = ::operator new(size + kHeader);
  *static_cast<size_t*>(block) = size;
  live_ += size;
  return static_cast<char*>(block) + kHeader;
}

void CountingMemoryManager::deallocate(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  live_ -= *static_cast<size_t*>(block);
  ::operator delete(block);
}
