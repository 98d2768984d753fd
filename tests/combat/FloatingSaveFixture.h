#pragma once
// Hand-made floating persons for the floating records' save tests, fuzz target
// and seed writer: floaters in slots 2 and 5, an ordinary person in slot 3.
#include <algorithm>
#include <sstream>
#include <string>

#include "Combat/FloatingPersons.h"
#include "Combat/WeaponMuzzle.h"
#include "Misc/FrameTime.h"
#include "persons/Persons.h"

namespace floatsave {

constexpr int32_t kFloaterA = 2, kWalker = 3, kFloaterB = 5;

inline Person& AddPerson(int32_t slot, int32_t kind, const D3DXVECTOR3& at) {
  AllocPerson(slot);
  g_Persons.count = std::max(g_Persons.count, slot + 1);
  Person& p = *GetPerson(slot);
  p.position = at;
  p.slotUsed = p.active = 1;
  p.group = kind;
  p.health = 100;
  p.modelIndex = -1;
  return p;
}

// The level load: the persons at their level places, then the records.
inline void LoadLevel() {
  FreePersons();
  g_Persons.count = 0;
  AddPerson(kFloaterA, KIND_FLOATING, D3DXVECTOR3(100, 200, 300));
  AddPerson(kWalker, 2, D3DXVECTOR3(0, 0, 0));
  AddPerson(kFloaterB, KIND_FLOATING, D3DXVECTOR3(-500, 50, 40));
  FrameStep = 1.0f;
  InitFloatingPersons();
}

inline void Frames(int n) {
  for (int i = 0; i < n; ++i)
    for (int32_t slot : {kFloaterA, kFloaterB}) UpdateFloatingPers(slot);
}

inline std::string Saved() {
  std::ostringstream out;
  SaveFloatingPersons(out);
  return out.str();
}

inline void Unload() {
  FreeFloatingPersons();
  FreePersons();
  g_Persons.count = 0;
}

}  // namespace floatsave
