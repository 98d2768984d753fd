#pragma once
// The person table of the person-control script tests, made and read in
// PersonControlTest.cpp: the script types and the person record both name a
// PersonType and do not mix in one source.
#include <cstdint>

namespace perscontroltest {
void BuildScriptLevel(int persons, int wayPoints, int hero);
void ReleaseScriptLevel();
struct PersonFlags {
  uint8_t holdReload, animationPaused;
};
PersonFlags Flags(int id);
// The held tool, the head key bone at (1, headY, 2), the position (10, 20, 30)
// and the eye height.
void SetHeldToolAndHead(int id, int32_t tool, float headY, float eyeHeight);
}  // namespace perscontroltest
