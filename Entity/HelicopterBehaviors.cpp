/*
 * Moves the helicopter by writing the person's position directly, under a state machine. Each
 * Update puts the person back at the held position, refreshes the aim and then steps the state:
 * NOTHING plans an attack flight, ATTACK follows its path and ends in HOVER, and HOVER ends in
 * NOTHING, which closes the cycle. PlanAttack and FlyTo share PlanFlight, which turns the node
 * chosen by a filter into the path that FlightStep uses up. The die behavior works in two passes:
 * one queues the parts and starts the effect, the next takes the person out of the level.
 */
#include "Entity/HelicopterBehaviors.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/NamedRpgParam.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Control/GameMgr.h"
#include "Misc/BehaviourLog.h"
#include "Misc/CVar.h"
#include "Misc/ConfigNode.h"
#include "Misc/LogMgr.h"
#include "Misc/UpwardCall.h"
#include "PhysX/PhysX.h"
#include "persons/Model.h"
#include "persons/Person.h"
#include "persons/WayPoint.h"

namespace {

constexpr float kFlightSpeed = 700.0f;     // units a second
constexpr float kPointReached = 25.0f;     // x-z distance that pops a path point
constexpr float kTurnSpeed = 10.0f;        // degrees a second
constexpr float kHoverSeconds = 5.0f;
constexpr float kAimRaise = 50.0f;         // above the target's feet when it is not seen
constexpr float kPointHold = 0.5f;         // seconds a chosen way point stays taken
constexpr int kPartsPerStep = 5;           // broken-part bodies made per physics update
const Vec3 kBoomVelocity(0, 30, 0);

D3DXVECTOR3 D(const Vec3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

}  // namespace

// ---- CHelicopterBehavior -----------------------------------------------------

CHelicopterBehavior::CHelicopterBehavior() : CBehavior(BEHAVIOR_HELICOPTER, "CHelicopterBehavior") {
  hoverTimer.active = true;
}

CHelicopterBehavior::CHelicopterBehavior(const std::string&) : CHelicopterBehavior() {}

CHelicopterBehavior::~CHelicopterBehavior() = default;

void CHelicopterBehavior::Activate() {
  state = NOTHING;
  if (!owner) return;
  owner->DeleteAbility(SLOT_MOVER);
  owner->DeleteAbility(SLOT_MOVER_POST_UPDATE);
}

// Without a target the old aimPoint stays, so a hover goes on turning toward the last place aimed
// at.
bool CHelicopterBehavior::RefreshAim() {
  CPerceptionAb* perception = PerceptionOf(owner);
  targetKnown_ = false;
  if (!perception || !perception->target) return false;
  targetKnown_ = true;
  targetGround_ = PersonPosition(perception->target);
  perception->BuildViewFrustum();
  Vec3 seen;
  if (perception->CheckVisibility(perception->target, &seen)) {
    aimPoint = seen;
  } else {
    // Not seen, the target is aimed at by its position: feet at height 100 give an aim height of
    // 150.
    aimPoint = PersonPosition(perception->target);
    aimPoint.y += kAimRaise;
  }
  return true;
}

// HOVER is entered even when no clip can be played, because the timer alone decides when it ends.
void CHelicopterBehavior::StartHover() {
  CAnimationAb* anim = AnimationOf(owner);
  if (anim && SoldierChooser()) anim->PlayAnimationDesc(SoldierChooser()->PickPatrolAnim(owner), true);
  hoverTimer.updateOnQuery = true;
  hoverTimer.Start(kHoverSeconds);
  state = HOVER;
}

bool CHelicopterBehavior::HoverStep() {
  if (CAnimationAb* anim = AnimationOf(owner)) {
    anim->TurnToPoint(aimPoint, kTurnSpeed);
    anim->ApplyRootMotion();
  }
  return hoverTimer.IsExpired();
}

void CHelicopterBehavior::PlayStayClip() {
  CAnimationAb* anim = AnimationOf(owner);
  if (anim && SoldierChooser()) anim->PlayAnimationDesc(SoldierChooser()->PickStayAnim(owner), true);
}

bool CHelicopterBehavior::PlanFlight(CWebAnalizerFilter& filter, float radius) {
  CWebAnalizer search;
  search.SetEntity(owner);
  filter.entity = owner;
  search.filter = &filter;
  search.Search(PersonPosition(owner), radius);
  if (!filter.chosenNode) return false;
  // The maximum keeps a longer reservation: at clock 20.0 the point is held until 20.5, but one
  // already taken until 22.0 stays so.
  if (WayPoint* w = filter.chosenNode->waypoint)
    w->busyUntil = std::max(w->busyUntil, GetGameClock()->current + kPointHold);
  if (!path) path = std::make_unique<CPathTraking>();
  path->owner = owner;
  path->SetFromSearch(&search, filter.chosenIndex);
  return true;
}

void CHelicopterBehavior::PlanAttack() {
  PlayStayClip();
  const CVar* range = NamedRpgParam(owner, "APF_WebRange");
  // The state is still NOTHING here, so the next update plans again.
  if (!range) return;
  // The search takes its reference for a person's place and looks from 160
  // above it: the target's feet, not the aim point (the seen point of a hero
  // is his eye, and an eye over his eye is above a room's ceiling).
  CWebAnalizerFilter_AttackPoint filter;
  filter.reference = targetKnown_ ? targetGround_ : aimPoint;
  // The parameter is scaled by 100 to get the search radius: a value of 30 searches 3000 units.
  if (PlanFlight(filter, range->GetFloat() * 100.0f)) {
    state = ATTACK;
    NoteBehaviourStarted("flight", "helicopter attack");
    if (owner && filter.chosenNode && filter.chosenNode->waypoint) {
      const Vec3 to(filter.chosenNode->waypoint->position);
      char row[160];
      std::snprintf(row, sizeof row, "] %s flies an attack to (%.0f, %.0f, %.0f) at (%.0f, %.0f, %.0f)",
                    owner->name.c_str(), to.x, to.y, to.z, aimPoint.x, aimPoint.y, aimPoint.z);
      LOG_MSG(2, "Entity [" + std::to_string(owner->GetPersIndex()) + row, LogSource::Hidden);
    }
  } else
    StartHover();
}

// The search has no distance limit. Without the role-playing ability only the stay clip changes
// and the current state goes on.
void CHelicopterBehavior::FlyTo(const Vec3& point) {
  PlayStayClip();
  if (!RpgOf(owner)) return;
  CWebAnalizerFilter_SafeMovePoint filter;
  filter.reference = point;
  if (PlanFlight(filter, FLT_MAX))
    state = FLYTO;
  else
    StartHover();
}

bool CHelicopterBehavior::FlightStep(const Vec3& facing) {
  Person* p = GetPers();
  if (!path || !p || !path->GetNextPoint(nextPoint)) return true;
  Vec3 position(p->position);
  // Height is left out of the test, so a point also counts as reached from above or below it. At
  // most one point is popped in a step, and the flight goes on toward the next one in the same
  // frame.
  if (nextPoint.DistanceXZ(position) < kPointReached) {
    path->PopNextPoint();
    if (!path->GetNextPoint(nextPoint)) return true;
  }
  // The frame's flight, but never past the point: a long frame ends on it
  // instead of overshooting it and turning back.
  Vec3 d = nextPoint - position;
  const float left = d.Length();
  d.Normalize();
  // A frame of 0.02 s allows 14 units; with 9 left the step is 9.
  position += d * std::min(left, GetGameClock()->frameDelta * kFlightSpeed);
  p->position = position;
  // The held position has to follow the step, or the next Update would put the person back. It is
  // taken before the root motion, so a shift that the clip adds does not last.
  holdPoint_ = position;
  if (CAnimationAb* anim = AnimationOf(owner)) {
    anim->TurnToPoint(facing, kTurnSpeed);
    anim->ApplyRootMotion();
  }
  return false;
}

bool CHelicopterBehavior::Update() {
  if (Person* p = GetPers()) {
    // Only the first update with a person takes the position from it; after that holdPoint_ is the
    // authority and FlightStep is what moves it.
    if (!holding_) holdPoint_ = Vec3(p->position), holding_ = true;
    p->position = holdPoint_;
  }
  // The aim is refreshed before the state is looked at, so it stays current during a hover too.
  // With no target the other states all give way to HOVER, and an attack is therefore planned only
  // with a known target.
  if (!RefreshAim() && state != HOVER) StartHover();
  if (state == NOTHING) PlanAttack();
  switch (state) {
    case ATTACK:
      if (FlightStep(aimPoint)) StartHover();
      break;
    case HOVER:
      // The next attack is planned by the following update, not in this one.
      if (HoverStep()) state = NOTHING;
      break;
    case FLYTO:
      // The facing is a reference to the member itself, so the turn uses the point FlightStep has
      // just fetched: the helicopter looks where it flies, not at its target.
      if (FlightStep(nextPoint)) return true;
      break;
    default:
      break;
  }
  return false;
}

// ---- CHelicopterDieBehavior --------------------------------------------------

CHelicopterDieBehavior::CHelicopterDieBehavior() : CBehavior(BEHAVIOR_HELICOPTER_DIE, "CHelicopterDieBehavior") {
  interruptible = false;
}

bool CHelicopterDieBehavior::Update() {
  Person* p = GetPers();
  if (!p) return false;
  if (state == BREAK_APART) {
    // Without the role-playing ability the state stays BREAK_APART and the next update tries
    // again.
    if (!RpgOf(owner)) return false;
    BodyGroup parts;
    parts.budget = kPartsPerStep;
    if (const CVar* names = NamedRpgParam(owner, "Helicopter_BrokenParts")) {
      std::vector<CVar> words;
      // The attribute class serves only to split the text into words, one mesh name each.
      ConfigAttribute(std::string(), names->GetString()).GetValues(words);
      for (const CVar& word : words) {
        const int32_t model = LoadMeshSlot(word.GetString().c_str(), 0, 0);
        // A mesh that cannot be loaded is left out and the others still fly.
        if (model == -1) continue;
        CrackPiece part;
        part.modelIndex = model;
        // The person's matrix gives the turn; its translation row is then replaced by the current
        // position.
        part.world = p->personMatrix;
        part.world._41 = p->position.x;
        part.world._42 = p->position.y;
        part.world._43 = p->position.z;
        parts.pieces.push_back(part);
      }
    }
    if (!parts.pieces.empty() && g_Physics) g_Physics->queueBodyGroup(parts);
    const CVar* boom = NamedRpgParam(owner, "Helicopter_Boom");
    LOG_MSG(2, "Entity [" + std::to_string(owner->GetPersIndex()) + "] " + owner->name + " breaks apart: parts [" +
                   std::to_string(parts.pieces.size()) + "] effect [" + (boom ? boom->GetString() : std::string()) +
                   "]",
            LogSource::Hidden);
    CallUpwardOnce(g_App.effects.startRigidEmitter, boom ? boom->GetString() : std::string(), D(PersonPosition(owner)),
                   D(kBoomVelocity));
    // Leaving the state in the same pass keeps the parts and the effect from being started twice.
    state = GONE;
    return false;
  }
  if (state == GONE) {
    // The behavior does not report an end, so this is repeated for as long as it is updated.
    p->spawned = p->placed = 0;
    owner->Disable();
  }
  return false;
}
