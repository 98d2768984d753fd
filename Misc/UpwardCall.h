#pragma once
// Calls into libraries above through the services table while their owner may
// not be built yet: an unset entry is skipped, and one progress row names it
// ("Not wired yet: group.entry"), once per entry.
#include <set>
#include <string>
#include <utility>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"

// True when the entry is set; otherwise logs its name the first time.
template <class F>
bool EntryWired(const F& entry) {
  if (entry) return true;
  static std::set<const void*> logged;
  if (logged.insert(&entry).second) LOG_MSG(2, "Not wired yet: " + ServiceName(&entry));
  return false;
}

// Calls the entry when it is set; the result type's default otherwise.
template <class R, class... P, class... A>
R CallUpwardOnce(const std::function<R(P...)>& entry, A&&... args) {
  EntryWired(entry);
  return CallService(entry, std::forward<A>(args)...);
}
