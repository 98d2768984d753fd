#include "Misc/BehaviourLog.h"

#include "Misc/LogMgr.h"

namespace {
std::set<std::pair<std::string, std::string>> g_started;
}

void NoteBehaviourStarted(const char* kind, const std::string& name) {
  if (!g_started.emplace(kind, name).second) return;
  LOG_MSG(1, std::string("Behaviour started: ") + kind + " [" + name + "]");
}

void ResetBehaviourLog() { g_started.clear(); }

const std::set<std::pair<std::string, std::string>>& BehavioursStarted() { return g_started; }
