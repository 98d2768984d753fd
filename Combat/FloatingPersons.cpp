// The floating persons' drift.
#include "Combat/FloatingPersons.h"

#include <cmath>

#include "Combat/WeaponMuzzle.h"
#include "Misc/AiSwitch.h"
#include "Misc/FrameTime.h"
#include "persons/PersonCombatState.h"

void FreeFloatingPersons() { ClearFloatingRecords(); }

void InitFloatingPersons() {
  FreeFloatingPersons();
  for (int32_t i = 0; i < PERSON_TABLE_SIZE; ++i) {
    const Person* p = GetPerson(i);
    if (!p || !p->active || p->disabled || PersonKind(*p) != KIND_FLOATING) continue;
    FloatingRecord r;
    r.inUse = 1;
    r.person = i;
    r.home = p->position;
    FloatingRecordOf[size_t(i)] = int32_t(FloatingRecords.size());
    FloatingRecords.push_back(r);
  }
}

void UpdateFloatingPers(int32_t person) {
  Person* p = GetPerson(person);
  if (!p || p->disabled) return;
  // Nothing drifts while the AI is switched off or the person sleeps or is frozen.
  const PersonCombatState& c = CombatState(person);
  if (DisableAI != 0 || c.dormant || c.frozen) return;
  const int32_t index = FloatingRecordOf[size_t(person)];
  if (index < 0 || size_t(index) >= FloatingRecords.size()) return;
  FloatingRecord& r = FloatingRecords[size_t(index)];
  const float dt = FrameStep;
  r.spin += r.spinRate * dt;
  // The model tumbles with the spin: the person's root turn, under its bones.
  D3DXMatrixRotationYawPitchRoll(&p->personMatrix, r.spin.y, r.spin.x, r.spin.z);
  r.offset = D3DXVECTOR3(std::sin(r.phase.x) * r.amplitude.x, std::sin(r.phase.y) * r.amplitude.y,
                         std::sin(r.phase.z) * r.amplitude.z);
  r.phase += r.phaseRate * dt;
  p->position = r.home + r.offset;
}

