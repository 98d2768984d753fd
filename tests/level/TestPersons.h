#pragma once
// A live person for level tests: the next slot of the person table, placed
// and spawned at a point, playing nothing, with the set-up's timing values.
#include "persons/Persons.h"

inline Person& AddTestPerson(const D3DXVECTOR3& at) {
  const int32_t slot = g_Persons.count;
  AllocPerson(slot);
  g_Persons.count = slot + 1;
  Person& p = *GetPerson(slot);
  p.slotUsed = p.placed = p.spawned = 1;
  p.position = at;
  p.trackA.motion = p.trackB.motion = NO_MOTION;
  p.timeStamp = -10;
  p.interval = 1;
  return p;
}
