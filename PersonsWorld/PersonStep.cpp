// The per-person step: arrival at the end of a walk leg and the move of the
// person's body through the level with collision.
#include "PersonsWorld/PersonStep.h"

#include "PersonsWorld/FloatingRecords.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "PersonsWorld/PersonMovement.h"
#include "load3d/SweptMove.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSlide.h"
#include "PersonsWorld/PersonSpawners.h"

int32_t PersonMoveOn = 1;
int32_t PersonMoveCheck = 1;

namespace {

struct PersonBodySlot {
  const Person* owner = nullptr;
  GroundProbeBody body;
};
std::array<PersonBodySlot, PERSON_TABLE_SIZE> Bodies;

// A push (a hand hit) loses its upward part and a tenth of itself per frame step.
void DecayPush(D3DXVECTOR3& push, float step) {
  push.y = std::max(push.y - 2.5f * step, 0.0f);
  push *= std::pow(0.9f, step);
  for (float* c : {&push.x, &push.y, &push.z})
    if (std::fabs(*c) < 0.05f) *c = 0;
}

bool Live(const Person& p) { return p.slotUsed && p.spawned && p.placed && !p.hidden && !p.disabled; }

}  // namespace

GroundProbeBody& PersonBody(int32_t index) {
  static GroundProbeBody none;
  if (index < 0 || index >= PERSON_TABLE_SIZE) {
    none = GroundProbeBody();
    return none;
  }
  PersonBodySlot& s = Bodies[size_t(index)];
  const Person* p = GetPerson(index);
  // Another person in the slot, or one placed elsewhere since its last step.
  if (s.owner != p || (p && s.body.position != p->position)) {
    s.owner = p;
    s.body = GroundProbeBody();
    s.body.boxMin = kPersonBodyMin;
    s.body.boxMax = kPersonBodyMax;
    if (p) s.body.position = s.body.prevPosition = p->position;
  }
  return s.body;
}

bool CheckPersonArrival(int32_t index) {
  Person* p = GetPerson(index);
  if (!p) return false;
  if (p->aiState == 0) return true;
  const D3DXVECTOR3 to = p->lookTarget - p->position;
  const float d = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
  if (d >= kPersonArrivalDistance) return true;
  if (p->routeFollowing) {
    FollowPersonPath(index);
  } else if (p->pendingDestination) {
    p->pendingDestination = 0;
    p->pendingLeg = 1;
    MovePersonToPoint(index, p->pendingDestinationPoint, 0, 0, 1);
  } else {
    p->moveDirection = D3DXVECTOR3(0, 0, 0);
    StartPersIdleMotion(index);
  }
  if (p->routePointIndex != -1 && !p->routeFollowing) {
    p->moveDirection = D3DXVECTOR3(0, 0, 0);
    StartPersIdleMotion(index);
  }
  return true;
}

bool StepPerson(int32_t index, float step) {
  Person* p = GetPerson(index);
  if (!p || !Live(*p) || index == MainHeroIndex || index == SecondHeroIndex) return false;
  if (p->dead && p->ragdollMode) return false;
  // A floating person hovers where its drift puts it: no gravity pulls it
  // down between the frames it drifts (it would fall into view and out again).
  if (p->group == FLOATING_PERSON_KIND && !p->dead) return false;
  if (!p->dead && PersonMoveCheck) CheckPersonArrival(index);
  PersProcessSlide(index, step);  // a scripted slide places the person before its move
  GroundProbeBody& body = PersonBody(index);
  float speed = 0;
  if (!p->dead && !p->moveBlock) speed = p->aiState == 1 ? kPersonWalkSpeed : p->aiState == 2 ? kPersonRunSpeed : 0.0f;
  D3DXVECTOR3 flat(p->moveDirection.x, 0, p->moveDirection.z);
  const float flatLength = std::sqrt(flat.x * flat.x + flat.z * flat.z);
  if (flatLength > 0) flat /= flatLength;
  body.fallVelocity.y = std::max(body.fallVelocity.y - kPersonGravity * step, -kPersonMaxFall);
  body.position = p->position;
  body.moveDelta = flat * (speed * step) + D3DXVECTOR3(0, body.fallVelocity.y * step, 0) + p->pushVelocity * step;
  DecayPush(p->pushVelocity, step);
  MoveWithCollision(body, 0, 0, index);
  p->previousPosition = p->position;
  p->position = body.position;
  p->velocity = p->position - p->previousPosition;
  return true;
}

void StepPersons() {
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    if (PersonMoveOn) StepPerson(i, FrameStep);
    CallService(g_App.effects.endPersonBurning, i);  // a burning person's time up
  }
}

void AfterMainView() {
  UpdatePersonSpawners();
  StepPersons();
}
