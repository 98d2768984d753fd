/*
 * Steps the hero's carrying of a physics body as a state machine, one pass per Update. Input
 * changes the state first, the switch then acts on it, and the two half-second timers at the end
 * close LIFT and COOL_DOWN. A body is held by making its actor kinematic and collision-free and
 * moving it to GetHoldPose; MakeDynamic undoes this for both a drop and a throw. carriedActor,
 * carriedInstance and HeroHandsTaken have to change together, and carriedInstance indexes both the
 * placed models and the physics model bodies.
 */
#include "Entity/Ability/CarryAb.h"

#include <cfloat>

#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Control/GameMgr.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "PhysicsLevel/DynamicBody.h"
#include "Misc/HeroRecords.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

namespace {

constexpr float kGrabRange = 3.0f;
constexpr float kTimerSeconds = 0.5f;
constexpr int kNoRoomText = 500;

bool Down(int action) { return CallService(g_App.app.actionDown, action); }
bool Pressed(int action) { return CallService(g_App.app.actionPressed, action); }

}  // namespace

CPlayerCarryAb::CPlayerCarryAb() : CAbility("CPlayerCarryAb") { liftTimer.active = releaseTimer.active = false; }

// Finds the actor again from carriedInstance. An index out of range or an entry without an actor
// leaves the hands empty and the instance at -1.
void CPlayerCarryAb::SetEntity(CEntity* owner) {
  entity = owner;
  const Physics* p = g_Physics;
  NxActor* actor = p && carriedInstance >= 0 && size_t(carriedInstance) < p->m_modelBodies.size()
                       ? p->m_modelBodies[size_t(carriedInstance)].actor
                       : nullptr;
  carriedActor = actor;
  HeroHandsTaken = actor ? 1 : 0;  // the hero's hands hold the body
  if (!actor) carriedInstance = -1;
}

// Seconds charged over the longest charge: 0.5 s of a 2 s limit gives 0.25. Without an rpg ability
// the raw seconds come back.
float CPlayerCarryAb::GetThrowChargeRatio() const {
  const CRpgAb* rpg = entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  return rpg ? throwCharge / RpgValue(rpg, "PL_MaxThrowForceTime") : throwCharge;
}

void CPlayerCarryAb::ShowCarried(bool show) {
  if (carriedInstance >= 0 && size_t(carriedInstance) < g_NakModels.models.size())
    g_NakModels.models[size_t(carriedInstance)].visible = show ? 1 : 0;
}

// Call this while carriedActor still points at a live actor, because its flags are cleared first.
// Unlike Drop it makes no copy and skips the cool-down, so the controls return within this call.
void CPlayerCarryAb::ForceRelease() {
  if (carriedActor) {
    carriedActor->clearBodyFlag(NX_BF_KINEMATIC);
    carriedActor->clearActorFlag(NX_AF_DISABLE_COLLISION);
  }
  ShowCarried(true);
  liftTimer.active = releaseTimer.active = false;
  throwCharge = 0;
  state = IDLE;
  DisableHeroControls = 0;
  carriedActor = nullptr;
  HeroHandsTaken = 0;
  carriedInstance = -1;
}

void CPlayerCarryAb::AimRay(NxVec3* origin, NxVec3* direction) {
  // The camera is in centimetres and physics in metres, hence the 0.01. For the direction the
  // scale drops out again when it is normalized.
  const D3DXVECTOR3 eye = g_Camera.eye * 0.01f, look = (g_Camera.target - g_Camera.eye) * 0.01f;
  *origin = NxVec3(eye.x, eye.y, eye.z);
  *direction = NxVec3(look.x, look.y, look.z);
  direction->normalize();
}

// CanGrabAim and TryGrab share this test, so the cursor hint in IDLE and a real grab accept the
// same bodies.
NxActor* CPlayerCarryAb::Carriable(const NxVec3& origin, const NxVec3& direction, float range, int* instance) const {
  Physics* p = g_Physics;
  if (!p || !p->m_scene || p->m_raycastsOff) return nullptr;
  ++p->m_rayCastClosestCount;
  NxRaycastHit hit;
  NxShape* shape = p->m_scene->raycastClosestShape(NxRay(origin, direction), NX_DYNAMIC_SHAPES, hit, 4u, range);
  if (!shape) return nullptr;
  NxActor& actor = shape->getActor();
  const CRpgAb* rpg = entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  // Without an rpg ability the limits are FLT_MAX and 0, a range no mass can lie in, so nothing is
  // carriable.
  const float low = rpg ? RpgValue(rpg, "PL_MinCarryMass") : FLT_MAX;
  const float high = rpg ? RpgValue(rpg, "PL_MaxCarryMass") : 0.0f;
  const float mass = actor.getMass();
  // Both mass limits are exclusive: with limits 1 and 50, a body of exactly 50 is refused.
  if (actor.readBodyFlag(NX_BF_KINEMATIC) || !(mass > low && mass < high) || actor.getGroup() != PAG_DYNAMIC_BODY)
    return nullptr;
  // A jointed body is refused, since moving it kinematically would drag along whatever it is
  // joined to.
  if (p->countActorJoints(&actor) != 0) return nullptr;
  // The link must name a placed model, because its index is what ShowCarried, GetHoldPose and
  // SetEntity work with later.
  const auto* link = static_cast<const GameObject*>(actor.userData);
  if (!link || link->kind() != GOK_NAK_MODEL || link->objIndex() < 0 ||
      size_t(link->objIndex()) >= g_NakModels.models.size())
    return nullptr;
  if (instance) *instance = link->objIndex();
  return &actor;
}

bool CPlayerCarryAb::CanGrabAim(const NxVec3& origin, const NxVec3& direction, float range) const {
  return Carriable(origin, direction, range, nullptr) != nullptr;
}

bool CPlayerCarryAb::TryGrab(const NxVec3& origin, const NxVec3& direction, float range) {
  int instance = -1;
  NxActor* actor = Carriable(origin, direction, range, &instance);
  // A failed grab leaves the carry state untouched; Update then goes back to IDLE.
  if (!actor) return false;
  carriedActor = actor;
  HeroHandsTaken = actor ? 1 : 0;  // the hero's hands hold the body
  carriedInstance = instance;
  // A kinematic actor ignores gravity and forces and goes where moveGlobalPose sends it. With
  // collision off it pushes nothing aside on the way.
  actor->raiseBodyFlag(NX_BF_KINEMATIC);
  actor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
  return true;
}

NxMat34 CPlayerCarryAb::GetHoldPose() const {
  NxMat34 pose;
  pose.id();
  if (!carriedActor) return pose;
  // The carried model's place before the eye; a placed model without a model
  // record is held where a model's defaults would hold it.
  static const Model defaults;
  const Model* model = carriedInstance >= 0 && size_t(carriedInstance) < g_NakModels.models.size()
                           ? GetModel(g_NakModels.models[size_t(carriedInstance)].model)
                           : nullptr;
  if (!model) model = &defaults;
  const ViewAnglesState& v = g_ViewAngles;
  D3DXMATRIX view, own, turn;
  D3DXMatrixRotationYawPitchRoll(&view, v.viewYaw, v.viewPitch, 0);
  D3DXVECTOR3 at;
  // TransformNormal only rotates the offset; the eye is added afterwards as the translation.
  D3DXVec3TransformNormal(&at, &model->carryOffset, &view);
  at += g_Camera.eye;
  const D3DXVECTOR3& a = model->carryAngles;
  D3DXMatrixRotationYawPitchRoll(&own, a.y, a.x, a.z);
  // D3DX multiplies row vectors, so the left matrix acts first: the model's own carry angles, then
  // the view's turn. Swapping them would tilt the body about the view axes.
  D3DXMatrixMultiply(&turn, &own, &view);
  turn._41 = at.x;
  turn._42 = at.y;
  turn._43 = at.z;
  MatrixToNxMat34(pose, turn);
  return pose;
}

bool CPlayerCarryAb::HasRoomToRelease() {
  if (!carriedActor || !g_Physics || !g_Physics->m_scene) return true;
  NxBounds3 box;
  // An empty box takes the bounds of the first shape as they are, so the result encloses all
  // shapes of the body in world space.
  box.setEmpty();
  for (NxU32 i = 0; i < carriedActor->getNbShapes(); ++i) {
    NxBounds3 b;
    carriedActor->getShapes()[i]->getWorldBounds(b);
    box.include(b.min);
    box.include(b.max);
  }
  HeroCapsuleShape hero;
  CallService(g_App.hero.heroCapsule, *g_Physics, &hero);
  const bool standInAside = g_Physics->m_heroController && CallService(g_App.hero.heroStandInAside, *g_Physics);
  NxShape* shapes[10] = {};
  const NxU32 n =
      g_Physics->m_scene->overlapAABBShapes(box, NX_ALL_SHAPES, 10, shapes, nullptr, 0xffffffffu, nullptr, true);
  for (NxU32 i = 0; i < n && i < 10; ++i) {
    // The carried body lies inside its own box and must not count as an obstacle.
    if (!shapes[i] || &shapes[i]->getActor() == carriedActor) continue;
    // The hero's own capsule does not count, nor the level's stand-in capsule
    // set aside while his mover carries him (it touches nothing).
    const NxActor* other = &shapes[i]->getActor();
    if (other->getGroup() == PAG_CONTROLLER &&
        (EntityOfActor(other) == entity || other == hero.actor ||
         (standInAside && other == g_Physics->m_heroController->getActor())))
      continue;
    // A refusal also starts the no-room message that Update draws, so each failed check renews its
    // 1.5 s.
    messageTime = 1.5f;
    return false;
  }
  return true;
}

// Shared end of Drop and Throw; a null impulse means a drop. The old actor may be released here,
// so pointers to it kept elsewhere must not be used afterwards.
void CPlayerCarryAb::MakeDynamic(const NxVec3* impulse) {
  NxActor* a = carriedActor;
  if (!a) return;
  // A carried game body goes on in a fresh actor: a kinematic copy of the
  // carried one takes its pose, groups and user data, the body and the placed
  // model's link point at it, and the old actor leaves the scene. An actor
  // without a game body is let go as it is.
  if (GameDynamicBody* body = g_Physics && g_Physics->m_scene ? FindGameDynBody(a) : nullptr)
    if (NxActor* copy = DuplicateActor(a, 1)) {
      copy->setGroup(a->getGroup());
      copy->setDominanceGroup(a->getDominanceGroup());
      copy->setGlobalPose(a->getGlobalPose());
      copy->userData = a->userData;
      body->bindActor(copy);
      g_Physics->m_scene->releaseActor(*a);
      a = copy;
    }
  // The kinematic flag has to go before the impulse, since a kinematic actor does not react to
  // forces. Zeroing the velocities first makes the throw depend on the impulse alone.
  a->clearBodyFlag(NX_BF_KINEMATIC);
  a->clearActorFlag(NX_AF_DISABLE_COLLISION);
  a->setLinearVelocity(NxVec3(0, 0, 0));
  a->setAngularVelocity(NxVec3(0, 0, 0));
  if (impulse) {
    a->addForce(*impulse, NX_IMPULSE, true);
    // Using the same vector as torque makes the body spin about its line of flight.
    a->addTorque(*impulse, NX_IMPULSE, true);
  }
  carriedActor = nullptr;
  HeroHandsTaken = 0;
  carriedInstance = -1;
}

void CPlayerCarryAb::Drop() { MakeDynamic(nullptr); }
void CPlayerCarryAb::Throw(const NxVec3& impulse) { MakeDynamic(&impulse); }

// The hero's controls stay off through the cool-down; Update gives them back when releaseTimer
// expires.
void CPlayerCarryAb::StartRelease() {
  releaseTimer.Start(kTimerSeconds);
  releaseTimer.Restart();
  releaseTimer.updateOnQuery = true;
  state = COOL_DOWN;
  DisableHeroControls = 1;
}

void CPlayerCarryAb::Update() {
  const CRpgAb* rpg = entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  if (!enabled || !rpg) return;
  const float dt = GetGameClock()->frameDelta;
  if (messageTime > 0) {
    messageTime -= dt;
    // The message's place is given on the 800 x 600 screen.
    CallService(g_App.scriptInterface.queueInterfaceText, kNoRoomText, 800 / 2.8f * ScreenWidth / 800.0f,
                600 / 2.3f * ScreenHeight / 600.0f, 0xffffffffu, 128u);
  }
  if (Down(8)) {
    // GRAB and DROP are handled by the switch further down in this same call.
    if (state == IDLE)
      state = GRAB;
    else if (state == CARRY && HasRoomToRelease())
      state = DROP;
  }
  if (state == CARRY && Pressed(6) && Down(6)) {
    if (HasRoomToRelease())
      state = CHARGE;
    else
      throwCharge = 0;
  }
  const float maxTime = RpgValue(rpg, "PL_MaxThrowForceTime");
  if (state == CHARGE) {
    // The charge stops at the limit, so holding the action longer than PL_MaxThrowForceTime adds
    // no force.
    if (Down(6)) throwCharge = std::min(throwCharge + dt, maxTime);
    // If the action is let go where there is no room, the state stays CHARGE: the body is still
    // held with its charge and flies as soon as the check passes.
    if (!Pressed(6) && !Down(6) && HasRoomToRelease()) state = THROW;
  }
  NxVec3 origin, direction;
  AimRay(&origin, &direction);
  switch (state) {
    case IDLE:
      // The charge must survive THROW, which reads it, so it is cleared only once the state is
      // back at IDLE.
      throwCharge = 0;
      if (CanGrabAim(origin, direction, kGrabRange)) CallService(g_App.hero.setActiveCursor, 3);
      break;
    case GRAB:
      if (TryGrab(origin, direction, kGrabRange)) {
        state = LIFT;
        liftTimer.Start(kTimerSeconds);
        liftTimer.Restart();
        liftTimer.updateOnQuery = true;
      } else {
        state = IDLE;
        DisableHeroControls = 0;
        ShowCarried(true);
      }
      break;
    case LIFT:
    case CARRY:
    case CHARGE:
      // While a path camera runs, a carried body is hidden and its pose left alone, as the hold
      // pose would follow that camera's eye.
      if (state == CARRY && PathCameraActive) {
        ShowCarried(false);
        break;
      }
      if (carriedActor) carriedActor->moveGlobalPose(GetHoldPose());
      DisableHeroControls = 1;
      ShowCarried(true);
      break;
    case THROW: {
      ShowCarried(true);
      // A charge of 0.5 s with a 2 s limit gives 0.25; with a PL_MaxThrowForce of 40 the impulse
      // is 10. The guard keeps a zero limit from dividing.
      const float ratio = maxTime > 0 ? throwCharge / maxTime : 0.0f;
      Throw(direction * (RpgValue(rpg, "PL_MaxThrowForce") * ratio));
      StartRelease();
      break;
    }
    case DROP:
      ShowCarried(true);
      Drop();
      StartRelease();
      break;
    default:
      break;
  }
  // Checked after the switch, so the body has already been moved for this update and CARRY first
  // takes effect in the next one.
  if (liftTimer.active && liftTimer.IsExpired()) {
    liftTimer.active = false;
    state = CARRY;
  }
  if (releaseTimer.active && releaseTimer.IsExpired()) {
    releaseTimer.active = false;
    state = IDLE;
    DisableHeroControls = 0;
  }
}
