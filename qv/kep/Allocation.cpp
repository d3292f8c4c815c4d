// qv/kep/Allocation: the heap functions with the library's failure policy.
#include "qv/kep/Allocation.h"

#include <cstdlib>
#include <new>

namespace qv::kep {

void* Allocate(uint32_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

void* Reallocate(void* block, uint32_t bytes) {
  if (bytes == 0) {
    // Released explicitly: realloc to 0 is implementation-defined.
    std::free(block);
    return nullptr;
  }
  void* resized = std::realloc(block, bytes);
  if (resized == nullptr) {
    throw std::bad_alloc();
  }
  return resized;
}

void* TryAllocate(uint32_t bytes) noexcept {
  return std::malloc(bytes);
}

void* TryReallocate(void* block, uint32_t bytes) noexcept {
  if (bytes == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, bytes);
}

void Deallocate(void* block) noexcept {
  std::free(block);
}

}  // namespace qv::kep
