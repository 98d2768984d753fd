/*
 * Drives an upper-body aim point and a robot's head from what the entity perceives. The spine
 * brain moves its point at limited speed toward a visible target or a rest point and writes the
 * result to the Person on each full Update. It holds the point in world space or in the person's
 * frame, and localMode tells which. The robot brain works on two paths: a ping bends the head
 * bone, while Update handles freezing and the choice of an enemy.
 */
#include "Entity/Brain/SpineRobotBrains.h"

#include <cmath>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/Event.h"
#include "Entity/RobotBehaviors.h"
#include "Control/GameMgr.h"
#include "Platform/MsRand.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"
#include "Misc/BehaviourLog.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTiny = 1.1920929e-7f;
constexpr float kFollowAngle = 0.7853982f;  // 45 degrees
constexpr float kMinSpineSpeed = 100.0f;
constexpr float kHeadLimit = 1.7453293f;  // 100 degrees
constexpr float kHeadLift = 80.0f;

Vec3 Transformed(const Vec3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return Vec3(out);
}

// Moves `point` toward `goal` by at most `step`.
void StepToward(Vec3& point, const Vec3& goal, float step) {
  Vec3 d = goal - point;
  // Testing the distance first prevents overshoot and keeps a zero-length vector away from
  // SetLength.
  if (d.Length() <= step) {
    point = goal;
    return;
  }
  point += d.SetLength(step);
}

}  // namespace

void ApproachValue(float& value, float target, float factor) {
  // The product compares the distance to the target before and after the step; zero or less means
  // it was reached or passed. From 0 toward 10, a factor of 0.25 gives 2.5, while 1.2 would give
  // 12 and lands on 10.
  const float step = (target - value) * factor;
  if ((target - value) * (target - (value + step)) <= 0)
    value = target;
  else
    value += step;
}

// ---- spine ----------------------------------------------------------------------

CSpineBrain::CSpineBrain() : CBrain(kType, "CSpineBrain") { D3DXMatrixIdentity(&frame); }

Vec3 CSpineBrain::GetRestPoint() {
  const Person* p = owner ? owner->GetPers() : nullptr;
  const float yaw = p ? p->yaw : 0.0f;
  D3DXMatrixRotationY(&frame, yaw + HALF_PI_F);
  if (p) frame._41 = p->position.x, frame._42 = p->position.y, frame._43 = p->position.z;
  // Converted only on the switch from world to local holding. Later calls leave localAim alone, so
  // the point is carried along as the person moves and turns.
  if (!localMode) {
    localMode = true;
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &frame)) localAim = Transformed(currentAim, inverse);
  }
  return Transformed(restOffset, frame);
}

void CSpineBrain::Update() {
  // An aim at the world origin counts as not yet set.
  if (currentAim.Length() < kTiny) currentAim = GetRestPoint();
  CAnimationAb* anim = owner ? owner->Ability<CAnimationAb>(SLOT_ANIMATION) : nullptr;
  CPerceptionAb* perception = PerceptionOf(owner);
  CRpgAb* rpg = RpgOf(owner);
  Person* p = owner ? owner->GetPers() : nullptr;
  if (!anim || !perception || !rpg || !BehaviorsOf(owner) || !p) return;
  if (IsBehaviorType(CurrentBehavior(owner), brainbehavior::CRITICAL_DAMAGE)) {
    // Aiming is switched off but the point is kept, so movement resumes from there afterwards.
    p->spineAimPoint = currentAim;
    p->spineAim = 0;
    p->spineTarget = -1;
    return;
  }
  float speed = RpgValue(rpg, "SPINE_Factor");
  Vec3 goal(0, 0, 0);
  CEntity* watched = perception->target;
  const AnimationDesc* clip = anim->GetCurrent();
  const bool canFollow = clip && clip->spinelookat && watched;
  if (!rpg->armed) aiming = false;
  Vec3 seen;
  bool follows = canFollow && perception->CheckVisibility(watched, &seen);
  if (follows) {
    float turn = 0;
    anim->GetTurnToPoint(seen, &turn);
    follows = std::fabs(turn) <= kFollowAngle;
  }
  if (follows) {
    goal = seen;
    NoteBehaviourStarted("brain", "spine");
    // An unarmed person still moves the point to the target but does not aim, and localMode stays
    // as it was.
    if (rpg->armed) {
      aiming = true;
      localMode = false;
      const float optimal = RpgValue(rpg, "SPINE_Optimal");
      // Speed grows with distance: 1000 units away with an optimal of 500 and a factor of 200
      // gives 400. An optimal of 0 keeps the plain factor.
      if (optimal != 0)
        speed = PersonPosition(watched).Distance(Vec3(p->position)) / optimal * RpgValue(rpg, "SPINE_Factor");
    }
  } else {
    // Resting: the point is held in the person's frame and aims at nobody.
    aiming = false;
    goal = GetRestPoint();
  }
  if (speed < kMinSpineSpeed) speed = kMinSpineSpeed;
  const float step = speed * GetGameClock()->frameDelta;
  // The point is rebuilt from localAim, stepped in world space and stored back in both forms,
  // which must stay in agreement.
  if (localMode) {
    Vec3 point = Transformed(localAim, frame);
    StepToward(point, goal, step);
    currentAim = point;
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &frame)) localAim = Transformed(point, inverse);
  } else {
    StepToward(currentAim, goal, step);
  }
  p->spineAimPoint = currentAim;
  p->spineAim = aiming ? 1 : 0;
  p->spineTarget = aiming && watched ? watched->GetPersIndex() : -1;
}

// ---- robot ----------------------------------------------------------------------

CRobotBrain::CRobotBrain() : CBrain(kType, "CRobotBrain") {}

bool CRobotBrain::OnEvent(CEvent* event) {
  if (event->type != EVENT_PING) return false;
  const CPerceptionAb* perception = PerceptionOf(owner);
  if (!perception) return false;
  // Without a target the ping is consumed; the other exits return false.
  if (!perception->target) return true;
  const Vec3 target = PersonPosition(perception->target) + Vec3(0, kHeadLift, 0);
  Person* p = owner->GetPers();
  PersAnimController* controller = p ? p->animController : nullptr;
  const Model* mesh = p ? GetModel(p->modelIndex) : nullptr;
  const int32_t head = mesh ? FindBoneByName("Bip01 Head", mesh) : -1;
  // The index is used in both arrays below, so it must fit both.
  if (head < 0 || !controller || size_t(head) >= controller->worldMatrices.size() ||
      size_t(head) >= controller->localMatrices.size())
    return false;
  D3DXMATRIX turn, h, inverse;
  D3DXMatrixRotationZ(&turn, HALF_PI_F);
  D3DXMatrixMultiply(&h, &turn, &controller->worldMatrices[size_t(head)]);
  // The bone matrix is relative to the person, so the position is added before the inverse takes
  // the target into the head's frame.
  h._41 += p->position.x, h._42 += p->position.y, h._43 += p->position.z;
  if (!D3DXMatrixInverse(&inverse, nullptr, &h)) return false;
  Vec3 direction = Transformed(target, inverse);
  direction.Normalize();
  Vec3 angles;
  direction.ToAngles(angles);
  float a = angles.y + HALF_PI_F;
  // Wraps into the range up to pi: 2.5 + 1.5708 = 4.07 becomes -2.21. That exceeds the limit, so
  // the head eases back to the middle instead of stopping at 100 degrees.
  if (a > kPi) a -= 2 * kPi;
  const float desired = std::fabs(a) > kHeadLimit ? 0.0f : a;
  ApproachValue(headAngle, desired, GetGameClock()->frameDelta);
  D3DXMATRIX nod;
  D3DXMatrixRotationX(&nod, -headAngle);
  D3DXMATRIX& bone = controller->localMatrices[size_t(head)];
  D3DXMATRIX turned;
  D3DXMatrixMultiply(&turned, &nod, &bone);
  bone = turned;
  // The skin matrices are rebuilt because the local matrix was changed after they were derived.
  controller->BuildSkinMatrices();
  return false;
}

void CRobotBrain::Update() {
  const CPerceptionAb* perception = PerceptionOf(owner);
  if (!perception || !BehaviorsOf(owner)) return;
  // Tested before stamina, so a frozen robot is not handed a new frozen behavior each frame.
  if (IsBehaviorType(CurrentBehavior(owner), BEHAVIOR_ROBOT_FROZEN)) return;
  if (const CRpgAb* rpg = RpgOf(owner); rpg && rpg->Param(RPG_STAMINA).GetFloat() < 0) {
    HandOver(owner, new CRobotFrozenBehavior());
    return;
  }
  std::vector<CEntity*> others;
  for (CEntity* e : perception->visible)
    if (e && !SameGroup(e, owner)) others.push_back(e);
  if (others.empty()) return;
  // The list is not empty here, so the modulo is valid. The draw precedes the battle test and
  // advances the random sequence even when no new battle starts.
  CEntity* chosen = others[size_t(ms_rand()) % others.size()];
  if (IsBehaviorType(CurrentBehavior(owner), BEHAVIOR_ROBOT_BATTLE)) return;
  Speak(owner, brainword::FOUND_TARGET);
  HandOver(owner, new CRobotBattleBehavior(chosen));
}
