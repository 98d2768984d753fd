// New heap memory written ahead by a worker: what the thread allocates next is
// carved from pages already in memory, so writing it costs no page faults.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "Platform/HeapPagesAhead.h"

namespace {

long ThreadPageFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

// Page faults of writing a new block of `bytes` from this thread's heap (the
// block stays taken, so that the next one is new memory too).
long FaultsWritingNewBlock(size_t bytes, void** block) {
  *block = std::malloc(bytes);
  if (!*block) return -1;
  const long before = ThreadPageFaults();
  std::memset(*block, 1, bytes);
  return ThreadPageFaults() - before;
}

}  // namespace

TEST(HeapPagesAhead, BlocksAllocatedAfterItAreWrittenWithoutPageFaults) {
  // The game's heap settings (Platform/DriverThread.h): blocks of a few
  // megabytes stay in the heap when given back.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  constexpr size_t kBlock = size_t(12) << 20, kPages = kBlock / 4096;
  void* cold = nullptr;
  const long coldFaults = FaultsWritingNewBlock(kBlock, &cold);
  EXPECT_GT(coldFaults, long(kPages * 9 / 10)) << "a new block's pages are faulted in at their first write";

  size_t givenBack = 0;
  {
    HeapPagesAhead ahead(size_t(16) << 20);
    ahead.Wait();
    givenBack = ahead.BytesGivenBack();
  }
  EXPECT_GE(givenBack, size_t(16) << 20);
  void* warm = nullptr;
  const long warmFaults = FaultsWritingNewBlock(kBlock, &warm);
  EXPECT_LT(warmFaults, long(kPages / 20)) << "the block is carved from the pages written ahead";
  std::free(warm);
  std::free(cold);
}
