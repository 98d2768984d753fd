/*
 * Gives Lua scripts control over the physics actors of models, along with scene materials,
 * statistics and a test fluid. Scripts pass a number, which ModelActor turns into an actor before
 * anything is read or changed. The actor functions return -1 when there is none, so a script can
 * tell a missing body from a plain 0 or 1. RegisterPhysXScripts must run on a Lua state before its
 * scripts can call these functions.
 */
#include "LUA/PhysXScripts.h"

#include "Misc/LogMgr.h"
#include "LUA/ScriptBinding.h"
#include "PhysX/CommonCode/Fluids/Fluid.h"
#include "PhysX/PhysConsole.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"

namespace {

// Material numbers from scripts must lie between 0 and 63.
constexpr int kGameMaterialNum = 64;

// Null covers three cases: no physics object, a number past the end of the table, and an entry
// without an actor. Callers have to test the result.
NxActor* ModelActor(uint32_t nak) {
  Physics* p = g_Physics;
  if (!p || nak >= p->m_modelBodies.size()) return nullptr;
  return p->m_modelBodies[nak].actor;
}

NxVec3 ToNx(const vector3& v) { return NxVec3(v.x, v.y, v.z); }

// Scripts pass the mode as a plain integer, so it is checked here before being cast to
// NxForceMode.
bool ValidMode(int mode) { return mode >= NX_FORCE && mode <= NX_ACCELERATION; }

// Holds no data; it only gives luabind a class to attach the force constants to, so that scripts
// can write NxFMode.NX_FORCE.
struct NxFModeTag {};

}  // namespace

int nxActorIsSleeping(uint32_t nak) {
  NxActor* a = ModelActor(nak);
  return a ? (a->isSleeping() ? 1 : 0) : -1;
}

// The 0.4 is the wake counter: PhysX keeps the actor awake for at least that many simulated
// seconds before it may fall asleep again.
int nxActorSetSleep(uint32_t nak, bool sleep) {
  NxActor* a = ModelActor(nak);
  if (!a) return -1;
  if (sleep)
    a->putToSleep();
  else
    a->wakeUp(0.4f);
  return 1;
}

int nxActorIsDynamic(uint32_t nak) {
  NxActor* a = ModelActor(nak);
  return a ? (a->isDynamic() ? 1 : 0) : -1;
}

int nxActorIsStatic(uint32_t nak) {
  NxActor* a = ModelActor(nak);
  return a ? (a->isDynamic() ? 0 : 1) : -1;
}

int nxActorGetKinematic(uint32_t nak) {
  NxActor* a = ModelActor(nak);
  if (!a) return -1;
  // A static actor has no body whose flags could be read, so it is answered before readBodyFlag.
  if (!a->isDynamic()) return 0;
  return a->readBodyFlag(NX_BF_KINEMATIC) ? 1 : 0;
}

// Static actors are refused with -1. The dominance group changes along with the flag, to 0 for
// kinematic and 2 for dynamic, overwriting any group set earlier.
int nxActorSetKinematic(uint32_t nak, bool kinematic) {
  NxActor* a = ModelActor(nak);
  if (!a || !a->isDynamic()) return -1;
  if (kinematic) {
    a->raiseBodyFlag(NX_BF_KINEMATIC);
    a->setDominanceGroup(0);
  } else {
    a->clearBodyFlag(NX_BF_KINEMATIC);
    a->setDominanceGroup(2);
  }
  return 1;
}

int nxActorGetFrozen(uint32_t nak) {
  NxActor* a = ModelActor(nak);
  if (!a) return -1;
  // A static actor cannot move, so it counts as frozen.
  if (!a->isDynamic()) return 1;
  return a->readBodyFlag(NX_BF_FROZEN) ? 1 : 0;
}

int nxActorSetFrozen(uint32_t nak, bool frozen) {
  NxActor* a = ModelActor(nak);
  if (!a) return -1;
  if (frozen)
    a->raiseBodyFlag(NX_BF_FROZEN);
  else
    a->clearBodyFlag(NX_BF_FROZEN);
  return 1;
}

int nxActorIsCollision(uint32_t nak) {
  NxActor* a = ModelActor(nak);
  return a ? (a->readActorFlag(NX_AF_DISABLE_COLLISION) ? 1 : 0) : -1;
}

// Contact detection, contact response and raycasts are switched together. The first two are actor
// flags, but raycasting is set on each shape, hence the loop.
int nxActorSetCollision(uint32_t nak, bool collide) {
  NxActor* a = ModelActor(nak);
  if (!a) return -1;
  if (collide) {
    a->clearActorFlag(NX_AF_DISABLE_COLLISION);
    a->clearActorFlag(NX_AF_DISABLE_RESPONSE);
  } else {
    a->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    a->raiseActorFlag(NX_AF_DISABLE_RESPONSE);
  }
  NxShape* const* shapes = a->getShapes();
  for (NxU32 i = 0; i < a->getNbShapes(); ++i) shapes[i]->setFlag(NX_SF_DISABLE_RAYCASTING, !collide);
  return 1;
}

// Affects collision, response and raycasts only; nothing here changes how the model is drawn.
int nxActorShow(uint32_t nak, bool show) { return nxActorSetCollision(nak, show); }

int nxActorCreateCCDSkeleton(uint32_t nak) {
  NxActor* a = ModelActor(nak);
  if (!a) return -1;
  NxShape* const* shapes = a->getShapes();
  // All shapes are checked before anything is built, so one existing skeleton makes the call
  // return 0 and leaves the actor unchanged.
  for (NxU32 i = 0; i < a->getNbShapes(); ++i)
    if (shapes[i]->getCCDSkeleton()) return 0;
  if (NxCCDSkeleton* skeleton = CreateActorCCDSkeleton(a)) SetActorCCDSkeleton(a, skeleton);
  return 1;
}

// Generates one script function for each PhysX call. A bad mode returns -1 just like a missing
// actor, and the final true wakes a sleeping actor so that the force takes effect.
#define KAVEL_FORCE_FN(name, call)                               \
  int name(uint32_t nak, const vector3& v, int mode) {           \
    NxActor* a = ModelActor(nak);                                \
    if (!a || !ValidMode(mode)) return -1;                       \
    a->call(ToNx(v), static_cast<NxForceMode>(mode), true);      \
    return 1;                                                    \
  }
KAVEL_FORCE_FN(nxActorAddForce, addForce)
KAVEL_FORCE_FN(nxActorAddLocalForce, addLocalForce)
KAVEL_FORCE_FN(nxActorAddTorque, addTorque)
KAVEL_FORCE_FN(nxActorAddLocalTorque, addLocalTorque)
#undef KAVEL_FORCE_FN

#define KAVEL_FORCE_AT_FN(name, call)                                                  \
  int name(uint32_t nak, const vector3& pos, const vector3& force, int mode) {         \
    NxActor* a = ModelActor(nak);                                                      \
    if (!a || !ValidMode(mode)) return -1;                                             \
    a->call(ToNx(force), ToNx(pos), static_cast<NxForceMode>(mode), true);             \
    return 1;                                                                          \
  }
KAVEL_FORCE_AT_FN(nxActorAddForceAtPos, addForceAtPos)
KAVEL_FORCE_AT_FN(nxActorAddForceAtLocalPos, addForceAtLocalPos)
KAVEL_FORCE_AT_FN(nxActorAddLocalForceAtPos, addLocalForceAtPos)
KAVEL_FORCE_AT_FN(nxActorAddLocalForceAtLocalPos, addLocalForceAtLocalPos)
#undef KAVEL_FORCE_AT_FN

void setMaterialToScene(int number, float restitution, float staticFriction, float dynamicFriction) {
  Physics* p = g_Physics;
  // A material belongs to a scene, so calls made before the scene exists are logged and dropped.
  if (!p || !p->m_scene) {
    LOG_MSG(3, "trying add material to not initialized scene");
    return;
  }
  if (number < 0 || number >= kGameMaterialNum) {
    LOG_MSG(3, "trying add material with number out of GAME_MATERIAL_NUM");
    return;
  }
  NxMaterialDesc desc;
  desc.dynamicFriction = dynamicFriction;
  desc.staticFriction = staticFriction;
  desc.restitution = restitution;
  NxMaterial* m = p->m_scene->createMaterial(desc);
  // PhysX picks its own material index, so the table maps the game's number to it. Setting a
  // number again redirects it to the new material, while a failed creation keeps the former entry.
  if (m) p->m_materialIndex[number] = m->getMaterialIndex();
}

void printNxStats() { NxStatsCommand(""); }

void createTestFluid(const vector3& position) { CreateTestFluid(ToNx(position)); }

void RegisterPhysXScripts(lua_State* L) {
  using namespace luabind;
  // Without a name, module registers everything in Lua's global table. The strings are the names
  // scripts use, so renaming a C++ function need not change them.
  module(L)[
      def("createTestFluid", &createTestFluid),
      def("nxActorCreateCCDSkeleton", &nxActorCreateCCDSkeleton),
      def("nxActorAddLocalTorque", &nxActorAddLocalTorque),
      def("nxActorAddTorque", &nxActorAddTorque),
      def("nxActorAddLocalForceAtPos", &nxActorAddLocalForceAtPos),
      def("nxActorAddLocalForceAtLocalPos", &nxActorAddLocalForceAtLocalPos),
      def("nxActorAddForceAtLocalPos", &nxActorAddForceAtLocalPos),
      def("nxActorAddForceAtPos", &nxActorAddForceAtPos),
      def("nxActorAddLocalForce", &nxActorAddLocalForce),
      def("nxActorAddForce", &nxActorAddForce),
      def("printNxStats", &printNxStats),
      def("nxActorShow", &nxActorShow),
      def("nxActorSetCollision", &nxActorSetCollision),
      def("nxActorIsCollision", &nxActorIsCollision),
      def("nxActorSetFrozen", &nxActorSetFrozen),
      def("nxActorGetFrozen", &nxActorGetFrozen),
      def("nxActorSetKinematic", &nxActorSetKinematic),
      def("nxActorGetKinematic", &nxActorGetKinematic),
      def("nxActorIsStatic", &nxActorIsStatic),
      def("nxActorIsDynamic", &nxActorIsDynamic),
      def("nxActorSetSleep", &nxActorSetSleep),
      def("nxActorIsSleeping", &nxActorIsSleeping),
      def("setMaterialToScene", &setMaterialToScene),
      class_<NxFModeTag>("NxFMode")
          .enum_("constants")[value("NX_FORCE", NX_FORCE), value("NX_IMPULSE", NX_IMPULSE),
                              value("NX_VELOCITY_CHANGE", NX_VELOCITY_CHANGE),
                              value("NX_SMOOTH_IMPULSE", NX_SMOOTH_IMPULSE),
                              value("NX_SMOOTH_VELOCITY_CHANGE", NX_SMOOTH_VELOCITY_CHANGE),
                              value("NX_ACCELERATION", NX_ACCELERATION)]];
}
