/*
 * Measures a period from a stored start time; elapsed and expired change with the clock only when
 * Update runs.
 */
#include "Entity/Misc/AlarmTimer.h"

#include <algorithm>

#include "Control/GameMgr.h"

namespace {
float Now() { return GetGameClock()->current; }
}  // namespace

void CAlarmTimer::Start(float length) {
  expired = false;
  duration = length;
  start = Now();
}

void CAlarmTimer::Restart() {
  expired = false;
  start = Now();
  active = true;
}

bool CAlarmTimer::Update() {
  if (!active) return false;
  if (autoRestart && expired) {
    expired = false;
    start = Now();
  }
  elapsed = Now() - start;
  expired = elapsed >= duration;
  return expired;
}

bool CAlarmTimer::IsExpired() {
  if (!active) return false;
  if (updateOnQuery) Update();
  return expired;
}

float CAlarmTimer::Progress() const {
  if (duration == 0) return 1.0f;
  // With duration 4 and elapsed 1, b is 0.75 and the result 0.25; a negative elapsed gives 0.
  const float b = (duration - elapsed) / duration;
  if (b > 1) return 0.0f;
  return 1.0f - std::max(b, 0.0f);
}
