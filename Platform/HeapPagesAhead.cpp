#include "Platform/HeapPagesAhead.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

HeapPagesAhead::HeapPagesAhead(size_t bytes) {
  // Blocks are taken until `bytes` of them reach beyond the heap's end as it
  // was (new memory, never written). The ones the heap carved from free memory
  // it held already (written before) are given back as soon as enough new ones
  // are taken: the load's next allocations take them as they did.
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  std::vector<void*> held;
  size_t fresh = 0;
  while (fresh < bytes && blocks_.size() + held.size() < kMostBlocks) {
    void* p = std::malloc(kBlockBytes);
    if (!p) break;
    if (reinterpret_cast<uintptr_t>(p) + kBlockBytes > end) {
      blocks_.push_back(p);
      fresh += kBlockBytes;
    } else {
      held.push_back(p);
    }
  }
  for (void* p : held) std::free(p);
  if (blocks_.empty()) return;
  const long pageSize = sysconf(_SC_PAGESIZE);
  const size_t page = pageSize > 0 ? size_t(pageSize) : 4096;
  try {
    worker_ = std::thread([this, page] {
      for (void* p : blocks_) {
        volatile unsigned char* c = static_cast<unsigned char*>(p);
        for (size_t at = 0; at < kBlockBytes; at += page) c[at] = 0;
        std::free(p);
        givenBack_ += kBlockBytes;
      }
    });
  } catch (...) {
    // No thread: the blocks go back unwritten.
    for (void* p : blocks_) std::free(p);
    givenBack_ += blocks_.size() * kBlockBytes;
    blocks_.clear();
  }
}

void HeapPagesAhead::Wait() {
  if (worker_.joinable()) worker_.join();
}

HeapPagesAhead::~HeapPagesAhead() { Wait(); }
