// The memory service on the C library's heap.
#include "platform/memory.h"

#include <cstdlib>

namespace platform {

void* MemoryService::allocate(size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

void MemoryService::release(void* block) {
  std::free(block);
}

}  // namespace platform
