#include "Misc/StartupWork.h"

#include <utility>
#include <vector>

#include "Platform/HeapPagesAhead.h"

namespace {
std::vector<std::function<void()>> g_waiting;

// The demo's start and first load end with about 226 MB of heap (its start
// alone about 107 MB), but not all of it is in use at once: what the load frees
// at the heap's top stays in the process while the pages are written ahead, so
// each 16 MB written past about 176 MB adds as much to the run's peak. 192 MB
// keeps the peak near 320 MiB and leaves some 4,000 pages for the load to fault.
constexpr size_t kFirstLevelHeapBytes = size_t(192) << 20;
}  // namespace

void WriteHeapAheadOfFirstLevel() { GrowHeapAhead(kFirstLevelHeapBytes); }

void DeferStartupWork(std::function<void()> work) {
  if (work) g_waiting.push_back(std::move(work));
}

void DropDeferredStartupWork() { g_waiting.clear(); }

void RunDeferredStartupWork() {
  // Taken first: a piece may hand over more work, which runs next.
  while (!g_waiting.empty()) {
    std::vector<std::function<void()>> now;
    now.swap(g_waiting);
    for (std::function<void()>& w : now) w();
  }
}
