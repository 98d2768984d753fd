#include "Misc/StartupWork.h"

#include <utility>
#include <vector>

#include "Platform/HeapPagesAhead.h"

namespace {
std::vector<std::function<void()>> g_waiting;

// The demo's start and first load end with about 226 MB of heap (its start
// alone about 107 MB). Not all of it is in use at once, so what is written
// ahead adds to the run's peak: 224 MB leaves the load about 500 pages to
// fault and the peak near 325 MiB; 192 MB about 3,400 pages and 316 MiB.
constexpr size_t kFirstLevelHeapBytes = size_t(224) << 20;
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
