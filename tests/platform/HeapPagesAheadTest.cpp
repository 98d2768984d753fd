// New heap memory written ahead by workers: what the program allocates next is
// carved from pages already in memory, so writing it costs no page faults, and
// what it writes there while the workers run is never changed by them.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/DriverThread.h"
#include "Platform/HeapPagesAhead.h"

namespace {

long ThreadPageFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

// Page faults of writing a new block of `bytes` from the heap (the block stays
// taken, so that the next one is new memory too).
long FaultsWritingNewBlock(size_t bytes, void** block) {
  *block = std::malloc(bytes);
  if (!*block) return -1;
  const long before = ThreadPageFaults();
  std::memset(*block, 1, bytes);
  return ThreadPageFaults() - before;
}

}  // namespace

TEST(HeapPagesAhead, BlocksAllocatedAfterItAreWrittenWithoutPageFaults) {
  // The game's heap settings: blocks of a few megabytes come from the heap.
  SetDriverHeapSettings();
  constexpr size_t kBlock = size_t(12) << 20, kPages = kBlock / 4096;
  void* cold = nullptr;
  const long coldFaults = FaultsWritingNewBlock(kBlock, &cold);
  EXPECT_GT(coldFaults, long(kPages * 9 / 10)) << "a new block's pages are faulted in at their first write";

  void* warm = nullptr;
  long warmFaults = -1;
  {
    HeapPagesAhead ahead(size_t(16) << 20, 2);
    ahead.Wait();
    EXPECT_GE(ahead.BytesAhead(), size_t(16) << 20);
    warmFaults = FaultsWritingNewBlock(kBlock, &warm);
  }
  EXPECT_LT(warmFaults, long(kPages / 20)) << "the block is carved from the pages written ahead";
  std::free(warm);
  std::free(cold);
}

TEST(HeapPagesAhead, WhatTheProgramWritesMeanwhileIsKept) {
  SetDriverHeapSettings();
  std::vector<std::vector<uint8_t>*> written;
  {
    // Many small blocks and a few large ones carved from the memory the
    // workers are writing, filled with a pattern as soon as they are taken.
    HeapPagesAhead ahead(size_t(48) << 20, 4);
    ASSERT_GT(ahead.BytesAhead(), 0u);
    for (int i = 0; i < 3000; ++i) {
      const size_t bytes = i % 100 == 0 ? size_t(1) << 20 : 4096 + size_t(i) * 7;
      written.push_back(new std::vector<uint8_t>(bytes, uint8_t(i * 31 + 7)));
    }
    // Half given back and taken again meanwhile.
    for (size_t i = 0; i < written.size(); i += 2) {
      delete written[i];
      written[i] = new std::vector<uint8_t>(8192 + i, uint8_t(i * 31 + 7));
    }
    ahead.Wait();
  }
  for (size_t i = 0; i < written.size(); ++i) {
    if (!written[i]) continue;
    const uint8_t v = uint8_t(i * 31 + 7);
    for (uint8_t b : *written[i]) ASSERT_EQ(b, v) << "block " << i << " was changed";
    delete written[i];
  }
}
