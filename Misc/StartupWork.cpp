#include "Misc/StartupWork.h"

#include <utility>
#include <vector>

namespace {
std::vector<std::function<void()>> g_waiting;
}  // namespace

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
