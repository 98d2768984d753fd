#include "PersonsWorld/PersonAlert.h"

#include <algorithm>
#include <cmath>

#include "PersonsWorld/PersonMovement.h"
#include "persons/Groups.h"
#include "persons/PersonCombatState.h"
#include "persons/Persons.h"

namespace {

bool Alive(const Person& p) { return p.slotUsed && p.spawned && p.placed && !p.hidden && !p.disabled && !p.dead; }

}  // namespace

void TurnPersonToTarget(int32_t person, int32_t nearestSeen, int32_t target) {
  Person* p = GetPerson(person);
  if (!p) return;
  // A person fighting someone keeps its head on its foe in the frames without
  // a line-of-fire target (another person took this frame's tests): it fires
  // at its chase target then, along its head's direction, so a bystander seen
  // nearer must not draw the head (and the shots) away. The nearest seen
  // person is watched only by one not fighting.
  int32_t watched = target;
  if (watched < 0) {
    const Person* chase = GetPerson(p->aiTarget);
    watched = chase && chase != p && Alive(*chase) ? p->aiTarget : nearestSeen;
  }
  const Person* look = GetPerson(watched);
  if (!look || look == p) {
    p->headYaw = 0;
    return;
  }
  const D3DXVECTOR3 d = look->position - p->position;
  if (std::fabs(d.x) < 1e-3f && std::fabs(d.z) < 1e-3f) {
    p->headYaw = 0;
    return;
  }
  // Facing (cos y, 0, -sin y): the yaw of d is atan2(-d.z, d.x).
  const float turn = WrapAngle(std::atan2(-d.z, d.x) - p->yaw);
  p->headYaw = std::max(-1.0f, std::min(1.0f, turn));
}

void AlertNearbyPersons(int32_t person, int32_t other) {
  const Person* p = GetPerson(person);
  if (!p) return;
  const float reach = float(p->aiRange3);
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    const Person* q = GetPerson(i);
    if (!q || i == person || i == other || i == MainHeroIndex || !Alive(*q)) continue;
    PersonCombatState& s = CombatState(i);
    if (!s.dormant || GetGroupRelation(i, person) <= 0) continue;
    const D3DXVECTOR3 d = q->position - p->position;
    if (D3DXVec3Length(&d) <= reach) s.dormant = 0;
  }
}

bool ActivatePersonSlot(int32_t person, int32_t slot) {
  Person* p = GetPerson(person);
  if (!p || slot < 0 || slot >= 64 || (PersonWeaponTool(*p) != 0 && PersonWeaponPresent(*p) != 0)) return false;
  for (auto& entry : p->inventory[slot]) {
    if (entry[0] <= 0 || entry[1] <= 0) continue;
    PersonWeaponTool(*p) = entry[0];
    PersonWeaponPresent(*p) = 1;
    return true;
  }
  return false;
}
