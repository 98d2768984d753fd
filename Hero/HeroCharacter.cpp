#include "Hero/HeroCharacter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysX/Nx/NxController.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"

HeroCapsuleParams g_HeroCapsule;

namespace {

// The player mover's capsule that carries the hero, and the physics object
// whose controller manager made it.
struct MoverCapsule {
  const Physics* physics = nullptr;
  NxController* controller = nullptr;
  float skin = 0;
};
MoverCapsule g_MoverCapsule;

// The registered mover's controller while its manager still holds it.
const NxCapsuleController* LiveMoverCapsule(const Physics& p) {
  const MoverCapsule& m = g_MoverCapsule;
  if (m.physics != &p || !m.controller || !p.m_controllers.manager) return nullptr;
  NxControllerManager& manager = *p.m_controllers.manager;
  for (NxU32 i = 0; i < manager.getNbControllers(); ++i)
    if (manager.getController(i) == m.controller)
      return m.controller->getType() == NX_CONTROLLER_CAPSULE ? static_cast<NxCapsuleController*>(m.controller)
                                                              : nullptr;
  return nullptr;
}

// The stand-in's actor takes part in collisions only while no mover carries
// the hero.
void SetStandInCollision(const Physics& p, bool on) {
  NxActor* a = p.m_heroController ? p.m_heroController->getActor() : nullptr;
  if (!a) return;
  if (on)
    a->clearActorFlag(NX_AF_DISABLE_COLLISION);
  else
    a->raiseActorFlag(NX_AF_DISABLE_COLLISION);
}

constexpr float kCrouchRate = 1.5f;  // metres of capsule height per second
// A placed capsule starts this far (metres) over the feet it is given, so that
// its first move comes down onto the floor instead of starting inside it.
constexpr double kPlaceLift = 0.01;

NxCapsuleController* Capsule(const Physics& p) { return static_cast<NxCapsuleController*>(p.m_heroController); }

// The capsule centre over the feet, for the capsule's current height.
float CentreHeight(float height) { return height / 2 + g_HeroCapsule.skinWidth + g_HeroCapsule.radius; }

// The hero's hit report: bodies the hero walks into are pushed along the walk,
// bodies it stands on are pressed down.
class HeroHitReport : public NxUserControllerHitReport {
 public:
  NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override {
    if (!hit.shape) return NX_ACTION_NONE;
    NxActor& actor = hit.shape->getActor();
    if (!actor.isDynamic() || actor.readBodyFlag(NX_BF_KINEMATIC)) return NX_ACTION_NONE;
    if (hit.worldNormal.y > 0.99f) {
      const NxVec3 at((NxReal)hit.worldPos.x, (NxReal)hit.worldPos.y, (NxReal)hit.worldPos.z);
      actor.addForceAtPos(NxVec3(0, -g_HeroCapsule.pressForce, 0), at, NX_FORCE, true);
    } else {
      NxVec3 dir(hit.dir.x, 0, hit.dir.z);
      dir.normalize();
      actor.addForceAtPos(dir * g_HeroCapsule.pushForce, actor.getGlobalPosition(), NX_FORCE, true);
    }
    return NX_ACTION_NONE;
  }
  NxControllerAction onControllerHit(const NxControllersHit&) override { return NX_ACTION_NONE; }
};
HeroHitReport g_HeroHitReport;

// No capsule of `height` centred at `centre` touches the level's static shapes
// (terrain, static and dynamic groups). The capsule is the one the controller
// collides with (grown by the skin), less a centimetre so that the floor it
// stands on does not count.
bool CapsuleFree(const Physics& p, const NxVec3& centre, float height) {
  NxCapsule c;
  c.p0 = centre - NxVec3(0, height / 2, 0);
  c.p1 = centre + NxVec3(0, height / 2, 0);
  c.radius = g_HeroCapsule.radius + g_HeroCapsule.skinWidth - 0.01f;
  return p.m_scene->overlapCapsuleShapes(c, NX_STATIC_SHAPES, 0, nullptr, nullptr, 7u) == 0;
}

std::string FeetText(const D3DXVECTOR3& f) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%.1f %.1f %.1f]", f.x, f.y, f.z);
  return buf;
}

NxVec3 Centre(const NxController& c) {
  const NxExtendedVec3& e = c.getPosition();
  return NxVec3((NxReal)e.x, (NxReal)e.y, (NxReal)e.z);
}

}  // namespace

NxController* CreateHeroController(Physics& p, const D3DXVECTOR3& feet) {
  // A new stand-in keeps the mover that carries the hero.
  const MoverCapsule mover = g_MoverCapsule;
  ReleaseHeroController(p);
  g_MoverCapsule = mover;
  if (!p.m_scene || !p.m_controllers.manager) return nullptr;
  const HeroCapsuleParams& k = g_HeroCapsule;
  NxCapsuleControllerDesc desc;
  desc.position = NxExtendedVec3(feet.x * 0.01, feet.y * 0.01 + CentreHeight(k.height) + kPlaceLift, feet.z * 0.01);
  desc.upDirection = NX_Y;
  desc.slopeLimit = std::cos(k.slopeLimit * 0.017453292f);
  desc.skinWidth = k.skinWidth;
  desc.stepOffset = k.stepOffset;
  desc.callback = &g_HeroHitReport;
  desc.interactionFlag = NXIF_INTERACTION_USE_FILTER;
  desc.radius = k.radius;
  desc.height = k.height;
  NxController* c = p.m_controllers.manager->createController(p.m_scene, desc);
  if (!c) {
    LOG_MSG(3, "The hero's character controller could not be created");
    return nullptr;
  }
  if (NxActor* a = c->getActor()) {
    SetActorShapesGroup(a, PSG_PERSON);
    a->setGroup(PAG_CONTROLLER);
  }
  c->setPushOut(true);  // the hero never stays stuck inside the level
  p.m_heroController = c;
  p.m_heroStance = 1;
  if (LiveMoverCapsule(p)) SetStandInCollision(p, false);
  LOG_MSG(2, "Hero character controller created at " + FeetText(feet));
  return c;
}

void ReleaseHeroController(Physics& p) {
  D3DXVECTOR3 feet;
  if (HeroControllerFeet(p, &feet)) LOG_MSG(2, "Hero character controller released at " + FeetText(feet));
  if (p.m_heroController && p.m_controllers.manager) p.m_controllers.manager->releaseController(*p.m_heroController);
  p.m_heroController = nullptr;
  // The physics object goes with its stand-in: its movers go too.
  if (g_MoverCapsule.physics == &p) g_MoverCapsule = MoverCapsule();
}

void SetHeroMoverCapsule(Physics& p, NxController* mover, float skin) {
  const bool was = LiveMoverCapsule(p) != nullptr;
  if (mover) {
    g_MoverCapsule.physics = &p;
    g_MoverCapsule.controller = mover;
    g_MoverCapsule.skin = skin;
  } else if (g_MoverCapsule.physics == &p) {
    g_MoverCapsule = MoverCapsule();
  }
  const bool now = LiveMoverCapsule(p) != nullptr;
  if (was != now) SetStandInCollision(p, !now);
}

bool HeroStandInSetAside(const Physics& p) { return LiveMoverCapsule(p) != nullptr; }

bool HeroCapsuleWhereHeStands(const Physics& p, HeroCapsuleShape* out) {
  const NxCapsuleController* c = LiveMoverCapsule(p);
  float skin = g_MoverCapsule.skin;
  if (!c) {
    c = Capsule(p);
    skin = g_HeroCapsule.skinWidth;
    if (!c || c->getType() != NX_CONTROLLER_CAPSULE) return false;
  }
  const NxVec3 centre = Centre(*c);
  const D3DXVECTOR3 mid(centre.x, centre.y, centre.z), half(0, c->getHeight() * 0.5f, 0);
  out->top = mid + half;
  out->bottom = mid - half;
  out->radius = c->getRadius() + skin;
  out->actor = c->getActor();
  return true;
}

bool HeroControllerFeet(const Physics& p, D3DXVECTOR3* feet) {
  const NxCapsuleController* c = Capsule(p);
  if (!c) return false;
  const NxVec3 centre = Centre(*c);
  *feet = D3DXVECTOR3(centre.x * 100.0f, (centre.y - CentreHeight(c->getHeight())) * 100.0f, centre.z * 100.0f);
  return true;
}

void PlaceHeroController(Physics& p, const D3DXVECTOR3& feet) {
  NxCapsuleController* c = Capsule(p);
  if (!c) return;
  c->setPosition(
      NxExtendedVec3(feet.x * 0.01, feet.y * 0.01 + CentreHeight(c->getHeight()) + kPlaceLift, feet.z * 0.01));
}

bool MoveHeroController(Physics& p, const D3DXVECTOR3& displacement, D3DXVECTOR3* feet) {
  NxController* c = p.m_heroController;
  if (!c) return false;
  D3DXVECTOR3 now;
  HeroControllerFeet(p, &now);
  const D3DXVECTOR3 off = now - *feet;
  if (D3DXVec3LengthSq(&off) > 25.0f) PlaceHeroController(p, *feet);
  NxU32 flags = 0;
  c->move(NxVec3(displacement.x * 0.01f, displacement.y * 0.01f, displacement.z * 0.01f), kHeroActiveGroups,
          0.000001f, flags, 1.0f);
  ++p.m_charMoveCount;
  HeroControllerFeet(p, feet);
  return (flags & NXCC_COLLISION_DOWN) != 0;
}

bool HeroControllerCrouch(Physics& p, bool crouch, float seconds) {
  NxCapsuleController* c = Capsule(p);
  if (!c) return false;
  const HeroCapsuleParams& k = g_HeroCapsule;
  const float h = c->getHeight();
  const NxVec3 centre = Centre(*c);
  if (crouch ? p.m_heroStance == 0 : p.m_heroStance == 1) return false;
  float step = kCrouchRate * std::max(0.0f, seconds);
  float height;
  NxVec3 next = centre;
  int stance = 2;
  if (crouch) {
    if (h - step <= k.resizeHeight) step = h - k.resizeHeight, stance = 0;
    height = h - step;
    next.y -= step / 2;
  } else {
    // Standing up needs room for the whole standing capsule.
    if (!CapsuleFree(p, NxVec3(centre.x, centre.y + (k.height - h) / 2, centre.z), k.height)) return true;
    if (h + step >= k.height) step = k.height - h, stance = 1;
    height = h + step;
    next.y += step / 2;
  }
  if (!CapsuleFree(p, next, height)) return !crouch;
  c->setPosition(NxExtendedVec3(next.x, next.y, next.z));
  c->setHeight(height);
  p.m_heroStance = stance;
  return false;
}

float HeroCrouchRatio(const Physics& p) {
  const NxCapsuleController* c = Capsule(p);
  if (!c || p.m_heroStance == 1) return 1.0f;
  return c->getHeight() / g_HeroCapsule.height;
}

void WireHeroController() {
  SetService(g_App.hero.createHeroCharacter, [](Physics& p, const D3DXVECTOR3& feet) { CreateHeroController(p, feet); });
  SetService(g_App.hero.releaseHeroCharacter, ReleaseHeroController);
  SetService(g_App.hero.heroCapsule, HeroCapsuleWhereHeStands);
  SetService(g_App.hero.heroStandInAside, HeroStandInSetAside);
  SetService(g_App.hero.setHeroMoverCapsule, SetHeroMoverCapsule);
  SetService(g_App.hero.moveMainHero, [](const D3DXVECTOR3& displacement, D3DXVECTOR3* position) {
    // The player entity's mover moves the hero: the position is only reported.
    if (const int mover = CallService(g_App.entity.playerMoverFeet, position)) return mover == 2;
    Physics* p = g_Physics;
    if (p && p->m_scene && !p->m_heroController) CreateHeroController(*p, *position);
    if (!p || !p->m_heroController) {
      // Without the level's physics nothing collides: the hero keeps its height.
      static bool told = false;
      if (!told) LOG_MSG(3, "The hero moves without collisions: the level has no physics");
      told = true;
      *position += D3DXVECTOR3(displacement.x, 0, displacement.z);
      return true;
    }
    return MoveHeroController(*p, displacement, position);
  });
  SetService(g_App.hero.crouchMainHero, [](bool crouch, float seconds) {
    // With the player's mover its stance holds: crouched until it stands fully.
    if (g_App.entity.playerMoverStance) {
      const int stance = g_App.entity.playerMoverStance();
      if (stance >= 0) return stance != 1;
    }
    return g_Physics && HeroControllerCrouch(*g_Physics, crouch, seconds);
  });
}
