#pragma once
// Memory the C library's heap hands out for the first time costs a page fault
// per page when it is first written; on a virtual machine each costs several
// microseconds (several milliseconds a megabyte), and a level's first load in a
// process grows the heap by tens of megabytes on the game thread (texture
// uploads through the driver's staging buffers, programs taken from their
// binaries, the scripts' and HUDs' sheets). HeapPagesAhead takes `bytes` from
// the heap on the calling thread (in blocks below the mapping threshold that
// AskForDriverThread sets, so that they stay in the heap when given back) and
// has a worker thread write each page once and give each block back as soon as
// it is written: what the calling thread allocates next is carved from pages
// already in memory. The blocks always reach past the heap's end, so each use
// grows the heap by `bytes`: LoadLevel makes one only for a process's first
// load (a later one reuses what the released level gave back).
// Nothing of it is read: the blocks' contents are whatever the heap had.
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

class HeapPagesAhead {
 public:
  explicit HeapPagesAhead(size_t bytes);
  // Waits for the worker (every block given back).
  ~HeapPagesAhead();
  HeapPagesAhead(const HeapPagesAhead&) = delete;
  HeapPagesAhead& operator=(const HeapPagesAhead&) = delete;
  // Waits for the worker; the blocks are back in the heap after it.
  void Wait();
  // Bytes given back so far (tests).
  size_t BytesGivenBack() const { return givenBack_.load(); }

  // Blocks of 4 MB: far below the 32 MB mapping threshold, so that each is
  // carved from the heap's top and goes back to the heap.
  static constexpr size_t kBlockBytes = size_t(4) << 20;
  // At most this many blocks are taken (the heap's free memory included).
  static constexpr size_t kMostBlocks = 32;

 private:
  std::vector<void*> blocks_;
  std::atomic<size_t> givenBack_{0};
  std::thread worker_;
};
