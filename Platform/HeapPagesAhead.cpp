#include "Platform/HeapPagesAhead.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

HeapPagesAhead::HeapPagesAhead(size_t bytes) {
  // Blocks are taken until `bytes` of them reach beyond the heap's end as it
  // was (new memory, never written); the ones the heap carved from free memory
  // it held already are written too (a page already in memory costs nothing).
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  size_t fresh = 0;
  while (fresh < bytes && blocks_.size() < kMostBlocks) {
    void* p = std::malloc(kBlockBytes);
    if (!p) break;
    blocks_.push_back(p);
    if (reinterpret_cast<uintptr_t>(p) + kBlockBytes > end) fresh += kBlockBytes;
  }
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
