// What the mover does through the physics step: the ladder, water and attached
// modes, the zone trigger handlers and the controllers' hit report. These only
// add to a mover's external displacement, set flags and post events; the
// mover's next update consumes them.
#include <cmath>

#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Event.h"
#include "Entity/PersonEntities.h"
#include "Control/GameMgr.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "load3d/PropertyZone.h"
#include "persons/Person.h"

namespace {

// Valid only for triggers whose actor carries a PropertyZone in its user data. The cast is
// unchecked, and MovingPlatformTrigger reads the same field as a GameObject.
PropertyZone* ZoneOf(NxShape& trigger) { return static_cast<PropertyZone*>(trigger.getActor().userData); }

// The mover of the player's entity behind a shape's actor, or null.
CMoverAb* PlayerMoverOf(NxShape& other) {
  const CEntity* e = EntityOfActor(&other.getActor());
  return e && e->player ? MoverOfActor(&other.getActor()) : nullptr;
}

NxVec3 ToNx(const Vec3& v) { return NxVec3(v.x, v.y, v.z); }
Vec3 ToVec(const NxVec3& v) { return Vec3(v.x, v.y, v.z); }

}  // namespace

// The report keeps no state of its own, so one object can serve several controllers. What must
// last between hits, such as riddenShape and pushesThisFrame, is kept in the movers.
MoverHitReport* const MoverHitReportInstance = new MoverHitReport();

// ---- modes ------------------------------------------------------------------

void CMoverAb::SetLadderMode(int status, PropertyZone* zone) {
  if (status == 1 || status == 2) {
    // Only an enter (1) puts the player on the ladder and ends a running jump. A stay (2) just
    // refreshes the zone and keeps the hero's controls off.
    if (status == 1) onLadder = true, jump.active = false;
    ladderZone = zone;
    ladderZoneIndex = zone ? zone->index : -1;
    DisableHeroControls = 1;
  } else if (status == 3) {
    onLadder = false;
    ladderZoneIndex = -1;
    DisableHeroControls = 0;
  }
}

void CMoverAb::SetWaterMode(int status, PropertyZone* zone, float depth) {
  // Status and depth are stored for a leave (3) too, so waterDepth is meaningful only together
  // with inWater.
  waterStatus = status;
  waterDepth = depth;
  if (status == 1 || status == 2) {
    inWater = true;
    waterZone = zone;
    waterZoneIndex = zone ? zone->index : -1;
  } else if (status == 3) {
    inWater = false;
    waterZone = nullptr;
    waterZoneIndex = -1;
  }
}

bool CMoverAb::AttachToShape(NxActor* actor, int shapeIndex, int objectIndex, const Vec3& at) {
  // Only the player can ride. A refused call changes nothing, so an earlier ride goes on.
  if (!actor || shapeIndex < 0 || NxU32(shapeIndex) >= actor->getNbShapes() || !entity || !entity->player) return false;
  // While this is set, IsOnLadder and IsInWater answer false, but their flags stay as they are and
  // count again after Detach.
  attached = true;
  attachedShape = actor->getShapes()[shapeIndex];
  attachedShapeIndex = shapeIndex;
  attachedObjectIndex = objectIndex;
  anchor = at;
  return true;
}

bool CMoverAb::AttachAtCurrentPosition(NxActor* actor, int shapeIndex, int objectIndex) {
  // The index is checked here as well because the shape is read before AttachToShape makes its own
  // check.
  if (!actor || shapeIndex < 0 || NxU32(shapeIndex) >= actor->getNbShapes() || !controller) return false;
  const NxMat34 pose = actor->getShapes()[shapeIndex]->getGlobalPose();
  const NxExtendedVec3& c = controller->getPosition();
  // Taken into the shape's frame, the anchor stays valid as the shape moves and turns. With an
  // unrotated shape at (10, 0, 0) and the capsule centre at (12, 1, 0), the anchor is (2, 1, 0).
  const NxVec3 local = pose.multiplyByInverseRT(NxVec3(float(c.x), float(c.y), float(c.z)));
  return AttachToShape(actor, shapeIndex, objectIndex, ToVec(local));
}

void CMoverAb::Detach() {
  attached = false;
  attachedShape = nullptr;
  attachedObjectIndex = attachedShapeIndex = -1;
  anchor = Vec3(0, 0, 0);
}

bool CMoverAb::DetachIfActor(NxActor* actor) {
  if (!actor || !attached) return false;
  const Physics* p = g_Physics;
  const bool table = p && !p->m_modelBodies.empty();
  // The ridden object's index leads to its actor through the body table. An index outside the
  // table gives null, which never equals `actor`, so the ride then goes on.
  const NxActor* owner = table && attachedObjectIndex >= 0 && size_t(attachedObjectIndex) < p->m_modelBodies.size()
                             ? p->m_modelBodies[size_t(attachedObjectIndex)].actor
                             : nullptr;
  // Without a body table the owner cannot be looked up, and the ride ends whatever actor was
  // passed.
  if (!table || owner == actor) {
    attached = false;
    attachedObjectIndex = attachedShapeIndex = -1;
  }
  // True says that something was being ridden on entry, not that this actor ended the ride.
  return true;
}

bool HeroFlashSpeedOn() {
  constexpr int32_t kFlashSpeed = 1;
  return CallService(g_App.hero.heroAbilityActive, kFlashSpeed);
}

void CMoverAb::RamDamage(CEntity* player, CEntity* other, Vec3& d) {
  if (!player || !other || player->hostilityGroup == other->hostilityGroup) return;
  if (!HeroFlashSpeedOn()) return;
  const Vec3 v = lastHorizontal;
  // A nearly motionless player, or one moving away from the other, does no damage. Returns up to
  // here leave `d` as it was.
  if (v.Length() < 0.1f || v.Dot(d) < 0) return;
  d.y = 0.5f;
  DamageDesc desc;
  desc.amount = 5.0f;
  desc.kind = 2;
  // Five times the lifted `d`, so both point the same way, and the fixed height keeps the length
  // above zero. For `d` = (0.6, 0, 0.8) the lifted length, used as the impulse, is about 1.12 and
  // the direction about (0.54, 0.45, 0.72).
  Vec3 direction(5 * d.x, 2.5f, 5 * d.z);
  desc.direction = direction / direction.Length();
  desc.impulse = d.Length();
  PostDamage(other, desc, player);
}

// ---- trigger handlers ---------------------------------------------------------

void LadderZoneTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag status) {
  PropertyZone* zone = ZoneOf(trigger);
  CMoverAb* m = PlayerMoverOf(other);
  if (!zone || !m) return;
  // A zone switched off while the player is on the ladder counts as a leave, which gives him his
  // controls back.
  if (!zone->active) {
    if (m->onLadder) m->SetLadderMode(3, zone);
    return;
  }
  if (status == NX_TRIGGER_ON_ENTER)
    m->SetLadderMode(1, zone);
  else if (status == NX_TRIGGER_ON_STAY)
    m->SetLadderMode(2, zone);
  else if (status == NX_TRIGGER_ON_LEAVE)
    m->SetLadderMode(3, zone);
}

void WaterZoneTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag status) {
  PropertyZone* zone = ZoneOf(trigger);
  CMoverAb* m = PlayerMoverOf(other);
  const NxCapsuleController* c = m ? m->Capsule() : nullptr;
  const Person* p = m ? m->GetPers() : nullptr;
  if (!zone || !zone->active || !c || !p) return;
  const float skin = RpgValue(m->Rpg(), "CC_SkinWidth");
  // The tested point lies one radius above the capsule centre, not at the capsule's top. With
  // radius 0.3, height 1.2 and skin 0.1 it is 0.6 + 0.6 + 0.1 = 1.3 m above the feet.
  const NxVec3 head(p->position.x * 0.01f,
                    (p->position.y + (2 * c->getRadius() + c->getHeight() / 2 + skin) * 100.0f) * 0.01f,
                    p->position.z * 0.01f);
  NxBounds3 b;
  // These bounds are aligned to the world axes, so a turned zone is tested by its enclosing box.
  trigger.getWorldBounds(b);
  const bool inside = b.min.x <= head.x && head.x <= b.max.x && b.min.y <= head.y && head.y <= b.max.y &&
                      b.min.z <= head.z && head.z <= b.max.z;
  // Entering with the head still outside changes nothing. The first stay with the head inside then
  // starts water mode, and a stay with the head out again ends it.
  int s = 0;
  if (status == NX_TRIGGER_ON_ENTER)
    s = inside ? 1 : 0;
  else if (status == NX_TRIGGER_ON_LEAVE)
    s = 3;
  else if (status == NX_TRIGGER_ON_STAY)
    s = inside ? 2 : 3;
  // Depth of the head below the zone's top, in world units: top at 3 m and head at 1.3 m give 170.
  // It is negative when the head is above the top.
  if (s) m->SetWaterMode(s, zone, (b.max.y - head.y) * 100.0f);
}

void PushZoneTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag) {
  const PropertyZone* zone = ZoneOf(trigger);
  CMoverAb* m = MoverOfActor(&other.getActor());
  if (!zone || !zone->active || !m) return;
  Vec3 dir(zone->pushDirection.x, zone->pushDirection.y, zone->pushDirection.z);
  const float length = dir.Length();
  if (length <= 0) return;
  // Only the direction counts, not its length; the strength is a speed in m/s. Strength 3 over a
  // 0.02 s frame adds 0.06 m, and overlapping zones add up.
  dir = dir / length;
  m->externalDisplacement += dir * (GetGameClock()->frameDelta * zone->pushStrength);
}

void DamageZoneTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag) {
  const PropertyZone* zone = ZoneOf(trigger);
  CEntity* e = EntityOfActor(&other.getActor());
  if (!zone || !zone->active || !e) return;
  // The value is hundredths of damage per second: 50 over a 0.02 s frame gives 0.01.
  PostDamageTo(e, GetGameClock()->frameDelta * float(zone->value) * 0.01f);
}

void MovingPlatformTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag) {
  // The trigger shape of a moving object keeps its pose of one step ago.
  const auto* record = static_cast<const BoneShapeRecord*>(trigger.userData);
  CMoverAb* m = MoverOfActor(&other.getActor());
  if (!record || !m || record->frameTime <= 0) return;
  const NxVec3 at = other.getGlobalPosition();
  const NxVec3 local = trigger.getGlobalPose().multiplyByInverseRT(at);
  // The point is fixed in the shape's present pose and carried back to the previous one, so
  // turning counts as well as shifting. A shift of 0.05 m gives 0.055 m with the factor.
  const NxVec3 d = (at - record->previousPose * local) * 1.1f;
  // Steps at or below 0.01 m/s count as rest and neither carry nor kill.
  if (d.magnitude() / record->frameTime <= 0.01f) return;
  m->externalDisplacement += ToVec(d);
  m->carriedByObject = true;
  const auto* owner = static_cast<const GameObject*>(trigger.getActor().userData);
  // Reached only while the object moves, so touching a flagged object at rest does not kill.
  if (owner && owner->flag && m->GetEntity())
    RequestEntityDeath(m->GetEntity()->GetPersIndex());
}

void EnterMoverTriggers(bool player) {
  Physics* p = g_Physics;
  if (!p) return;
  // The trigger's group picks the row and the other shape's group the column. Handlers find their
  // mover from the shapes, so entering them again for another mover just rewrites the same
  // entries.
  auto enter = [p](int a, int b, TriggerHandler h) { p->m_triggerReport.handlers[a * kPhysActorGroups + b] = h; };
  if (player) {
    enter(PAG_LADDER, PAG_CONTROLLER, LadderZoneTrigger);
    enter(PAG_WATER, PAG_CONTROLLER, WaterZoneTrigger);
  }
  enter(PAG_GRAVITY, PAG_CONTROLLER, PushZoneTrigger);
  enter(PAG_DAMAGE, PAG_CONTROLLER, DamageZoneTrigger);
  enter(PAG_DYNAMIC_BODY, PAG_CONTROLLER, MovingPlatformTrigger);
}

// ---- hit report -----------------------------------------------------------------

NxControllerAction MoverHitReport::onShapeHit(const NxControllerShapeHit& hit) {
  CMoverAb* m = hit.controller ? MoverOfActor(hit.controller->getActor()) : nullptr;
  if (!m || !hit.shape) return NX_ACTION_NONE;
  NxActor& actor = hit.shape->getActor();
  if (!actor.isDynamic()) return NX_ACTION_NONE;
  if (!actor.readBodyFlag(NX_BF_KINEMATIC)) {
    // The contact is within about 8 degrees of level, so the person stands on the body. His weight
    // acts at the contact point and can tip the body.
    if (hit.worldNormal.y > 0.99f) {
      const NxVec3 at(float(hit.worldPos.x), float(hit.worldPos.y), float(hit.worldPos.z));
      actor.addForceAtPos(NxVec3(0, -RpgValue(m->Rpg(), "PH_PressForce"), 0), at, NX_FORCE, true);
    } else {
      // The vertical part of the motion is dropped, so the push on the body is horizontal.
      NxVec3 dir(hit.dir.x, 0, hit.dir.z);
      dir.normalize();
      const NxVec3 body = actor.getGlobalPosition();
      actor.addForceAtPos(dir * RpgValue(m->Rpg(), "PH_PushForce"), body, NX_FORCE, true);
      // The hero's ability set pushes what the player runs into once more
      // (nothing while he has no ability set).
      if (m->GetEntity() && m->GetEntity()->player)
        CallService(g_App.hero.heroHitHook, &actor, D3DXVECTOR3(dir.x, dir.y, dir.z),
                    D3DXVECTOR3(body.x, body.y, body.z));
    }
  } else if (actor.getGroup() == PAG_DYNAMIC_BODY && hit.shape->userData && hit.shape != m->riddenShape) {
    // An animated shape of a level object carries the controller by its last
    // step, once per move however often the move touches it; a shape that
    // has not stepped yet has no previous pose.
    const auto* record = static_cast<const BoneShapeRecord*>(hit.shape->userData);
    if (record->frameTime > 0) {
      // Only the shift of the shape's origin is taken here; its turning does not move the rider.
      m->externalDisplacement += ToVec(hit.shape->getGlobalPose().t - record->previousPose.t);
      m->riddenShape = hit.shape;
    }
  }
  return NX_ACTION_NONE;
}

NxControllerAction MoverHitReport::onControllerHit(const NxControllersHit& hit) {
  if (!hit.controller || !hit.other) return NX_ACTION_NONE;
  const NxExtendedVec3 &a = hit.controller->getPosition(), &b = hit.other->getPosition();
  Vec3 d(float(b.x - a.x), float(b.y - a.y), float(b.z - a.z));
  CEntity* self = EntityOfActor(hit.controller->getActor());
  CEntity* target = EntityOfActor(hit.other->getActor());
  // This must come before `d` is normalised: the blow uses its full length, and the lift it gives
  // `d` also tilts the shove below.
  if (self && self->player && target && CallService(g_App.network.multiplayerRunning))
    if (CMoverAb* m = MoverOfActor(hit.controller->getActor())) m->RamDamage(self, target, d);
  const float length = d.Length();
  d = length > 0 ? d / length : Vec3(0, 0, 0);
  const float dt = GetGameClock()->frameDelta;
  // The shove is 1 m/s whatever the distance, 0.02 m in a 0.02 s frame. Coinciding centres leave
  // only the sideways part.
  d = d * dt;
  CMoverAb* other = MoverOfActor(hit.other->getActor());
  if (!other) return NX_ACTION_NONE;
  // Counted before the move below, so a pushed controller takes at most two shoves until its
  // mover's count is reset.
  if (++other->pushesThisFrame > 2) return NX_ACTION_NONE;
  // A quarter turn of the pushed controller's own last motion.
  const Vec3 h = other->lastHorizontal;
  constexpr float kQuarter = 1.5707963705062866f;
  // With the cosine practically zero this is (h.z, 0, -h.x): motion along +z gives a shove along
  // +x. A controller without horizontal motion gets no sideways part.
  Vec3 side(std::cos(kQuarter) * h.x + std::sin(kQuarter) * h.z, 0, -std::sin(kQuarter) * h.x + std::cos(kQuarter) * h.z);
  const float sideLength = side.Length();
  if (sideLength > 0) side = side / sideLength;
  d += side * (dt * 0.3f);
  NxU32 flags = 0;
  // Moves the other controller at once instead of adding to its mover's external displacement. The
  // collision flags are dropped, so that mover's `grounded` is not updated here.
  hit.other->move(ToNx(d), kMoverActiveGroupsOnFoot, 0.001f, flags, 1.0f);
  if (g_Physics) ++g_Physics->m_charMoveCount;
  return NX_ACTION_PUSH;
}
