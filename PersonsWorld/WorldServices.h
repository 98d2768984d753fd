#pragma once
// Calls into the owners the model renderer does not link (burning, depth of
// field, glow, weapons, ragdoll bones): through the services table, with one
// log row the first time an entry is found unset.
#include <set>
#include <string>
#include <utility>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"

inline void NoteUnsetOwner(const char* name) {
  static std::set<std::string> noted;
  if (!noted.insert(name).second) return;
  LOG_MSG(2, std::string("model drawing: ") + name + " is not wired; that step is skipped");
}

template <class F, class... A>
void CallOwner(const F& entry, const char* name, A&&... args) {
  if (!entry) {
    NoteUnsetOwner(name);
    return;
  }
  entry(std::forward<A>(args)...);
}
