/*
 * Keeps one script-state entry per person slot and moves sliding persons along their line. Each
 * advance adds to the covered distance and rebuilds the position from the start point, so no drift
 * builds up.
 */
#include "persons/PersonSlide.h"

#include <array>
#include <cmath>

namespace {

struct Slot {
  const Person* owner = nullptr;
  PersonScriptState state;
};
std::array<Slot, PERSON_TABLE_SIZE> Slots;

}  // namespace

PersonScriptState& ScriptStateOf(int32_t person) {
  static PersonScriptState spare;
  if (person < 0 || person >= PERSON_TABLE_SIZE) {
    // Reset on each such call, so writes through an earlier bad index do not carry over.
    spare = PersonScriptState();
    return spare;
  }
  Slot& s = Slots[size_t(person)];
  const Person* p = GetPerson(person);
  if (s.owner != p) {
    s.owner = p;
    s.state = PersonScriptState();
  }
  return s.state;
}

bool PlaysBlockingMotion(const Person& p) { return p.trackA.motion == p.motionBase + 124; }

float PersonMoveStep(const Person& p) {
  const uint32_t m = p.trackB.motion;
  if (m == NO_MOTION || m < p.motionBase) return 0;
  const uint32_t offset = m - p.motionBase;
  if (offset == 7 || (offset >= 9 && offset <= 12)) return 4.0f;
  if (offset == 13) return 9.0f;
  return 0;
}

int PersProcessSlide(int32_t person, float step) {
  Person* p = GetPerson(person);
  if (!p || !p->slideActive || p->dead) return 0;
  if (PlaysBlockingMotion(*p)) return 1;
  PersonScriptState& s = ScriptStateOf(person);
  p->aiState = 0;
  Vec3 direction = s.end - s.start;
  direction.Normalize();
  // A walk at speed 1 and step 1 adds 4; from 98 of a length of 100 it stops at 100. The sliding
  // flag stays set here even at the end.
  s.covered = std::fmin(s.covered + std::fabs(PersonMoveStep(*p)) * s.speed * step, s.length);
  p->position = s.start + direction * s.covered;
  p->velocity = D3DXVECTOR3(0, 0, 0);
  return 1;
}
