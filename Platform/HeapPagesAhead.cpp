#include "Platform/HeapPagesAhead.h"

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

std::mutex g_trimMutex;
size_t g_trimThreshold = size_t(128) << 10;  // the C library's own default
int g_aheadCount = 0;

void ApplyTrimThreshold() {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, g_aheadCount > 0 ? INT_MAX : int(std::min<size_t>(g_trimThreshold, INT_MAX)));
#endif
}

// Each worker takes every n-th slice from the lowest up: the program carves
// its allocations from the top's low end, so the pages it reaches next are
// written first.
constexpr uintptr_t kSlice = uintptr_t(1) << 20;

void WritePages(uintptr_t from, uintptr_t to, uintptr_t page) {
#if defined(__x86_64__)
  for (uintptr_t at = from; at < to; at += page) asm volatile("lock addb $0, (%0)" : : "r"(at) : "memory");
#else
  madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  (void)page;
#endif
}

std::unique_ptr<HeapPagesAhead> g_ahead;
bool g_aheadMade = false;

}  // namespace

unsigned HeapPagesAhead::DefaultWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 3 ? std::min(cores - 2, 6u) : 1u;
}

HeapPagesAhead::HeapPagesAhead(size_t bytes, unsigned workers) {
  if (bytes == 0) return;
  {
    std::lock_guard<std::mutex> lock(g_trimMutex);
    ++g_aheadCount;
    counted_ = true;
    ApplyTrimThreshold();
  }
  // Blocks taken until the heap's end has moved by `bytes`, then given back:
  // they join the heap's free top, which then reaches to the new end. Blocks
  // that do not move it (carved from free memory the heap holds, or mapped on
  // their own where the heap cannot grow) count for nothing; a few of those in
  // a row end the taking.
  const uintptr_t start = reinterpret_cast<uintptr_t>(sbrk(0));
  std::vector<void*> taken;
  constexpr size_t kBlock = size_t(16) << 20;
  uintptr_t end = start;
  for (int still = 0; end < start + bytes && still < 4;) {
    void* p = std::malloc(kBlock);
    if (!p) break;
    taken.push_back(p);
    const uintptr_t now = reinterpret_cast<uintptr_t>(sbrk(0));
    still = now > end ? 0 : still + 1;
    end = now;
  }
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) std::free(*it);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uintptr_t page = pageSize > 0 ? uintptr_t(pageSize) : 4096;
  begin_ = (start + page - 1) & ~(page - 1);
  end_ = end > begin_ ? end : begin_;
  if (end_ == begin_) return;
  workers = std::max(workers, 1u);
  try {
    for (unsigned k = 0; k < workers; ++k)
      workers_.emplace_back([this, k, workers, page] {
        for (uintptr_t at = begin_ + k * kSlice; at < end_ && !stop_.load(std::memory_order_relaxed);
             at += workers * kSlice)
          WritePages(at, std::min(at + kSlice, end_), page);
      });
  } catch (...) {
    // Fewer threads than asked: the ones made write their slices, the rest
    // are left to the program's own first writes.
  }
}

void HeapPagesAhead::Wait() {
  for (std::thread& w : workers_)
    if (w.joinable()) w.join();
}

HeapPagesAhead::~HeapPagesAhead() {
  stop_ = true;
  Wait();
  if (!counted_) return;
  std::lock_guard<std::mutex> lock(g_trimMutex);
  --g_aheadCount;
  ApplyTrimThreshold();
}

void SetHeapTrimThreshold(size_t bytes) {
  std::lock_guard<std::mutex> lock(g_trimMutex);
  g_trimThreshold = bytes;
  ApplyTrimThreshold();
}

void GrowHeapAhead(size_t heapBytes) {
  if (g_aheadMade) return;
  g_aheadMade = true;
#ifdef __GLIBC__
  const size_t held = mallinfo2().arena;
#else
  const size_t held = 0;
#endif
  if (heapBytes > held) g_ahead = std::make_unique<HeapPagesAhead>(heapBytes - held);
}

void FinishHeapAhead() { g_ahead.reset(); }
