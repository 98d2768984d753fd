/*
 * One set of (kind, name) pairs is both the record of what has started and the gate for logging: a
 * row is written only when a pair goes in for the first time, until the reset empties the set.
 */
#include "Misc/BehaviourLog.h"

#include <cctype>

#include "Misc/LogMgr.h"

namespace {
std::set<std::pair<std::string, std::string>> g_started;
}

void NoteBehaviourStarted(const char* kind, const std::string& name) {
  if (!g_started.emplace(kind, name).second) return;
  LOG_MSG(1, std::string("Behaviour started: ") + kind + " [" + name + "]");
}

std::string BehaviourLogName(const std::string& className, const char* suffix) {
  std::string core = className;
  const std::string tail = suffix ? suffix : "";
  if (!tail.empty() && core.size() > tail.size() && core.compare(core.size() - tail.size(), tail.size(), tail) == 0)
    core.erase(core.size() - tail.size());
  // The "C" goes only before another capital, so "Cover" keeps its own.
  if (core.size() > 1 && core[0] == 'C' && std::isupper(static_cast<unsigned char>(core[1]))) core.erase(0, 1);
  std::string out;
  for (size_t i = 0; i < core.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(core[i]);
    // Only a step from lower case to a capital makes a space: "AIFear" gives "aifear".
    if (std::isupper(c) && i > 0 && std::islower(static_cast<unsigned char>(core[i - 1]))) out += ' ';
    out += char(std::tolower(c));
  }
  return out;
}

void ResetBehaviourLog() { g_started.clear(); }

const std::set<std::pair<std::string, std::string>>& BehavioursStarted() { return g_started; }
