#pragma once
// Memory the C library's heap hands out for the first time costs a page fault
// per page when it is first written; on a virtual machine each costs several
// microseconds (several milliseconds a megabyte, much of it the host's, so not
// even counted as the guest's fault), and a process's start and first level
// load grow the heap by some 220 MB (texture uploads through the driver's
// staging, the driver's storage, programs taken from their binaries, the
// scripts' and HUDs' sheets), on the game thread and on the driver's.
//
// HeapPagesAhead grows the heap's free top by `bytes` (blocks taken and given
// back at once, below the mapping threshold that SetDriverHeapSettings sets)
// and has worker threads write each page of it, lowest addresses first, while
// the program goes on and carves its allocations from that same memory. A page
// is written with a locked add of zero (x86-64; elsewhere the kernel is asked
// to fault the range in), so that what the program wrote there meanwhile is
// never changed; the heap is not trimmed while one exists (the memory written
// is kept, and no page is unmapped under a worker). Where the heap does not
// grow by moving its end (a sanitizer's allocator), it does nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

class HeapPagesAhead {
 public:
  explicit HeapPagesAhead(size_t bytes, unsigned workers = DefaultWorkers());
  // Stops the workers where they are; the heap's trim threshold applies again.
  ~HeapPagesAhead();
  HeapPagesAhead(const HeapPagesAhead&) = delete;
  HeapPagesAhead& operator=(const HeapPagesAhead&) = delete;
  // Waits until every page is written.
  void Wait();
  // The bytes the heap's top grew by (0: nothing is written ahead).
  size_t BytesAhead() const { return end_ - begin_; }

  // Every core but two (the game's and the driver's), at most six.
  static unsigned DefaultWorkers();

 private:
  uintptr_t begin_ = 0, end_ = 0;
  bool counted_ = false;  // the heap is kept untrimmed for it
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

// The heap's trim threshold (freed memory at the heap's top kept up to this
// many bytes). While a HeapPagesAhead exists the heap is not trimmed; the value
// takes effect when the last one goes.
void SetHeapTrimThreshold(size_t bytes);

// The process's one heap written ahead: grows the heap's top until the heap
// holds `heapBytes` (what it holds already counts) and writes it as above.
// Only the first call of the process does anything; FinishHeapAhead ends the
// writing where it is (the trim threshold applies again).
void GrowHeapAhead(size_t heapBytes);
void FinishHeapAhead();
