/*
 * Owns the life of the physics world: the constructor builds the SDK, scene, group rules and
 * materials, and the destructor takes them down in a fixed order. simulate() starts a step and
 * marks its results as pending, getPhysicsResults() waits for them and lets the entities react,
 * and update() runs the per-frame work of vehicles, controllers, cracks and ragdolls. Contacts and
 * triggers reach other subsystems through handler tables indexed by a pair of actor groups. Other
 * code finds the object through g_Physics.
 */
#include "PhysX/PhysX.h"

#include "Misc/Console.h"
#include "Misc/Services.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Boxes/Profiler/profilerManager.h"
#include "Misc/LogMgr.h"
#include "PhysX/DebugQueues.h"
#include "PhysX/LevelMeshes.h"
#include "PhysX/Nx/NxController.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/PhysXDebugRender.h"

uint8_t PhysicsAvailable = 1;
// Null before the constructor and after the destructor, so users have to test it.
Physics* g_Physics = nullptr;
uint32_t PhysicsUpdateCount = 0;

namespace {

// Rows of the collision-group matrix, in the order they are set.
const int kMatrixRows[12] = {0, 1, 2, 13, 18, 14, 8, 19, 15, 17, 21, 24};
const int kMatrixColumns[14] = {0, 1, 2, 4, 7, 8, 10, 13, 18, 14, 19, 15, 17, 25};
// Cell [r][c] says whether group kMatrixRows[r] collides with group kMatrixColumns[c]:
// kMatrix[2][8] is 0, so group 2 passes through group 18. Some pairs occur twice with different
// values, such as 2 with 19 (0 in row 2, 1 in row 19), so keep the order of the rows.
const bool kMatrix[12][14] = {
    {0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1},  // 0
    {0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1},  // 1
    {1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1},  // 2
    {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 13
    {1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},  // 18
    {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0},  // 14
    {0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0},  // 8
    {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},  // 19
    {1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0},  // 15
    {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},  // 17
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 21
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 24
};

// These are actor groups, a numbering separate from the shape collision groups of kMatrix above.
struct PairFlags {
  NxActorGroup a, b;
  NxU32 flags;
};
const PairFlags kPairFlags[] = {
    {2, 1, 10}, {2, 7, 10}, {2, 2, 10}, {2, 12, 2},  {6, 12, 10}, {6, 2, 10}, {6, 1, 10}, {6, 7, 10}, {3, 2, 2},
    {14, 1, 8}, {12, 2, 10}, {12, 16, 14}, {20, 1, 2}, {20, 7, 2}, {20, 8, 2}, {20, 2, 2}, {20, 12, 2},
};

void Log1(const std::string& text) { LOG_MSG(1, text); }

// Logs a teardown step by its name before and "<name> end" after.
template <typename F>
void Step(const char* name, F&& work) {
  // A return inside the work leaves only the work, so the " end" line is still logged when a step
  // finds nothing to do.
  Log1(name);
  work();
  Log1(std::string(name) + " end");
}

}  // namespace

// The cells of the handler tables call their owners' services.
void VehicleContact(NxContactPair& p, NxU32 e) { CallService(g_App.vehicles.vehicleContact, p, uint32_t(e)); }
void BodyHitsRagdollPart(NxContactPair& p, NxU32 e) { CallService(g_App.ragdoll.bodyHitsRagdollPart, p, uint32_t(e)); }
void BodyHitsController(NxContactPair& p, NxU32 e) { CallService(g_App.physicsLevel.bodyHitsController, p, uint32_t(e)); }
void GrenadeContact(NxContactPair& p, NxU32 e) { CallService(g_App.combat.grenadeContact, p, uint32_t(e)); }
void PusherTrigger(NxShape& t, NxShape& o, NxTriggerFlag s) {
  CallService(g_App.physicsLevel.pusherTrigger, t, o, uint32_t(s));
}
void VehicleTouchesBody(NxShape& t, NxShape& o, NxTriggerFlag s) {
  CallService(g_App.vehicles.vehicleTouchesBody, t, o, uint32_t(s));
}
void VehicleTouchesPerson(NxShape& t, NxShape& o, NxTriggerFlag s) {
  CallService(g_App.vehicles.vehicleTouchesPerson, t, o, uint32_t(s));
}

// One setup for the whole program, built on the first call; each caller gets the same object and
// may change it.
PhysicsSetup& GamePhysicsSetup() {
  static PhysicsSetup setup;
  return setup;
}

Physics::Physics(const PhysicsSetup& setup) : m_setup(setup) {
  std::fill(std::begin(m_materialIndex), std::end(m_materialIndex), 0);
  // Published before anything is created, so that code called while the scene is being built can
  // already find the object.
  g_Physics = this;
  // A level's physics object counts its own steps (the frame waits for two
  // before it draws the bodies' instances).
  PhysicsUpdateCount = 0;
  LOG_MSG(1, "Creating Physics");
  // The level's meshes have an owner from the start, so that a buffer is
  // never registered with nothing.
  m_levelPhysic = new LevelPhysics;
  // The scene has to come first: createMaterials() puts its materials into it and gives up without
  // one.
  createScene();
  createMaterials();
  // One empty record per placed model, indexed by model number; a negative count is taken as zero.
  // SetNakModelActorPosition checks its index against this size.
  m_modelBodies.assign(std::max(0, setup.nakModelCount), ModelBodyRecord());
}

void Physics::createSDK() {
  LOG_MSG(1, "Creating PhysX SDK");
  // An SDK left from an earlier call is released together with the cooking library before a new
  // one is made. If creation fails the pointer stays null, which createScene() tests.
  if (m_physSDK) {
    m_physSDK->release();
    NxCloseCooking();
    m_physSDK = nullptr;
  }
  NxPhysicsSDKDesc desc;
  desc.hwPageSize = 65536;
  desc.hwPageMax = 256;
  desc.hwConvexMax = 2048;
  m_physSDK = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &m_errorStream, desc, nullptr);
  if (!m_physSDK) LOG_MSG(4, "Don't create PhysX SDK");
}

void Physics::createScene() {
  InitPhysXDebugRender();
  createSDK();
  if (!m_physSDK) {
    LOG_MSG(4, "Don't create PhysX SDK");
    return;
  }
  NxInitCooking(nullptr, &m_errorStream);
  for (uint32_t& w : m_hwUse) w = m_hardware ? 1 : 0;

  NxSceneDesc desc;
  desc.gravity = NxVec3(m_gravity.x, m_gravity.y, m_gravity.z);
  // The scene keeps pointers to these reports, which are members of this object, so the destructor
  // must release the scene before the members go.
  desc.userTriggerReport = &m_triggerReport;
  desc.userContactReport = &m_contactReport;
  desc.timeStepMethod = NX_TIMESTEP_VARIABLE;
  m_scene = m_physSDK->createScene(desc);
  if (!m_scene) return;
  m_scene->setName("SW_Scene");
  m_scene->setUserContactModify(&m_contactModify);

  // Index 0 is the scene's default material. These values hold only until createMaterials()
  // rewrites ids 0 to 63 from the setup.
  NxMaterial* def = m_scene->getMaterialFromIndex(0);
  def->setRestitution(0.5f);
  def->setStaticFriction(0.8f);
  def->setDynamicFriction(0.7f);
  def->setRestitutionCombineMode(NX_CM_MULTIPLY);
  def->setFrictionCombineMode(NX_CM_MULTIPLY);

  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 14; ++c) m_scene->setGroupCollisionFlag(kMatrixRows[r], kMatrixColumns[c], kMatrix[r][c]);
  // Group 25 is a column of the matrix but has no row, so its collision with itself is set here.
  m_scene->setGroupCollisionFlag(25, 25, true);
  // A starting value of fixed 1/60 s steps, at most 8 per call; simulate() sets its own timing
  // before each step.
  m_scene->setTiming(1.0f / 60.0f, 8, NX_TIMESTEP_FIXED);

  for (const PairFlags& p : kPairFlags) m_scene->setActorGroupPairFlags(p.a, p.b, p.flags);

  // The cell for groups a and b is a * kPhysActorGroups + b, so (2, 6) and (6, 2) are different
  // cells. That is why handlers for unlike groups are entered in both orders below.
  auto contact = [&](int a, int b, ContactHandler h) { m_contactReport.handlers[a * kPhysActorGroups + b] = h; };
  for (int g : {1, 2, 7, 8}) {
    contact(g, 6, VehicleContact);
    contact(6, g, VehicleContact);
  }
  contact(2, 3, BodyHitsRagdollPart);
  contact(3, 2, BodyHitsRagdollPart);
  contact(2, 12, BodyHitsController);
  contact(12, 2, BodyHitsController);
  for (int g : {1, 2, 7, 8, 12}) {
    contact(20, g, GrenadeContact);
    contact(g, 20, GrenadeContact);
  }
  auto trigger = [&](int a, int b, TriggerHandler h) { m_triggerReport.handlers[a * kPhysActorGroups + b] = h; };
  trigger(2, 2, PusherTrigger);
  trigger(2, 6, VehicleTouchesBody);
  trigger(6, 2, VehicleTouchesBody);
  trigger(6, 12, VehicleTouchesPerson);
  trigger(12, 6, VehicleTouchesPerson);

  // The two numbers of a dominance follow the order of the groups in the call, so swapping the
  // groups would mean swapping the numbers too.
  NxConstraintDominance d21(1.0f, 0.0f), d31(0.0f, 1.0f), d32(0.0f, 1.0f);
  m_scene->setDominanceGroupPair(2, 1, d21);
  m_scene->setDominanceGroupPair(3, 1, d31);
  m_scene->setDominanceGroupPair(3, 2, d32);
}

void Physics::createMaterials() {
  // Cleared first so that without a scene each id falls back to material 0.
  std::fill(std::begin(m_materialIndex), std::end(m_materialIndex), 0);
  if (!m_scene) return;
  NxMaterialDesc desc;  // all zero but the direction of anisotropy (1, 0, 0)
  // The materials are made before the loop below, which looks them up by index and could find none
  // otherwise.
  for (int i = 0; i < 64; ++i) m_scene->createMaterial(desc);
  static const PhysMaterialParams kDefault;
  for (int id = 0; id < 64; ++id) {
    // A table in the setup must hold at least 64 entries; without one, each id gets the defaults
    // of PhysMaterialParams.
    const PhysMaterialParams& p = m_setup.materials ? m_setup.materials[id] : kDefault;
    NxMaterial* m = m_scene->getMaterialFromIndex((NxMaterialIndex)id);
    m->setRestitution(p.restitution);
    m->setStaticFriction(p.staticFriction);
    m->setDynamicFriction(p.dynamicFriction);
    m->setRestitutionCombineMode(NX_CM_MULTIPLY);
    m->setFrictionCombineMode(NX_CM_MULTIPLY);
    m_materialIndex[id] = (uint16_t)id;
  }
}

Physics::~Physics() {
  LOG_MSG(1, "Destroying Physics");
  CallService(g_App.hero.releaseHeroCharacter, *this);
  // Without the hero's capsule entries the stand-in still goes with its manager.
  if (m_heroController && m_controllers.manager) m_controllers.manager->releaseController(*m_heroController);
  m_heroController = nullptr;
  // The terrain actors belong to the scene (released with it); the cooked
  // buffers are freed here, each once.
  Step("DEL( m_levelPhysic )", [&] {
    delete m_levelPhysic;
    m_levelPhysic = nullptr;
  });
  CallService(g_App.vehicles.releaseVehicleSimulations);
  // Each body's destructor removes it from its list, so copies are walked.
  auto releaseBodies = [&](std::vector<GameDynamicBody*>& list) {
    std::vector<GameDynamicBody*> copy = list;
    for (GameDynamicBody* b : copy)
      CallService(g_App.physicsLevel.deleteBody, b);
    list.clear();
  };
  Step("releaseLevelDynBodies", [&] { releaseBodies(m_levelDynBodies); });
  Step("releaseGameDynBodies", [&] { releaseBodies(m_gameDynBodies); });
  Step("releaseRopes", [&] {
    ProfileSample sample("releaseRopes");
    // This walks the member list itself, unlike the bodies above, so deleteRope must not add to or
    // remove from m_ropes.
    for (PhysXRope* r : m_ropes)
      CallService(g_App.ragdoll.deleteRope, r);
    m_ropes.clear();
  });
  Step("releaseAllVehicles", [&] {
    CallService(g_App.vehicles.releaseAllVehicles);
  });
  Step("DelPlayer", [&] {
    if (g_App.ragdoll.delPlayer)
      for (int slot = 0; slot < 160; ++slot) g_App.ragdoll.delPlayer(slot);
  });
  Step("releaseKilledCamera", [&] {
    CallService(g_App.hero.releaseKilledCamera);
  });
  Step("release materials", [&] {
    if (!m_scene) return;
    // The pointers are gathered before the first release, because releasing while counting would
    // change the number and indices being walked.
    std::vector<NxMaterial*> all;
    for (NxU32 i = 0; i < m_scene->getNbMaterials(); ++i) all.push_back(m_scene->getMaterialFromIndex((NxMaterialIndex)i));
    for (NxMaterial* m : all) m_scene->releaseMaterial(*m);
  });
  Step("release CCD", [&] {
    if (m_ccdSkeleton && m_physSDK) m_physSDK->releaseCCDSkeleton(*m_ccdSkeleton);
    m_ccdSkeleton = nullptr;
  });
  Log1("releaseScene");
  // The scene goes before the SDK that made it, and the SDK before the cooking library is closed.
  // The kept shape descriptors are deleted only once the scene is gone.
  if (m_scene && m_physSDK) m_physSDK->releaseScene(*m_scene);
  m_scene = nullptr;
  for (NxShapeDesc* d : m_keptShapeDescs) delete d;
  m_keptShapeDescs.clear();
  m_attachedMeshes.clear();
  if (m_physSDK) {
    Step("m_physSDK->release", [&] {
      m_physSDK->release();
      m_physSDK = nullptr;
    });
    Step("NxCloseCooking", [&] { NxCloseCooking(); });
  }
  Log1("releaseScene end");
  Log1("DEL_ARRAY(BraxBodies)");
  m_modelBodies.clear();
  Log1("DEL_ARRAY(Vehicles)");
  ReleasePhysXDebugRender();
  Log1("Destroying Physics End");
  // Another Physics may have been constructed meanwhile and taken the pointer; it is then left in
  // place.
  if (g_Physics == this) g_Physics = nullptr;
  // The controller holder (a member) releases the controller manager last.
}

void Physics::simulate(float frameTime) {
  ProfileSample sample("Physics::simulate()");
  if (!m_active) return;
  // The first active call only arms the run, so stepping begins with the second.
  if (!m_runArmed) {
    m_runArmed = true;
    return;
  }
  // A frame without time starts no step; it also drops pending results, so getPhysicsResults()
  // will answer false.
  if (frameTime <= 0) {
    m_resultsPending = false;
    m_accumulatedTime = 0;
    return;
  }
  float t = m_accumulatedTime + frameTime;
  // Keeps the step between 0.0001 and 0.1 s: a 0.25 s frame advances the world by only 0.1 s, so
  // after a hitch the simulation falls behind instead of taking one huge step.
  if (t > 0.1f) t = 0.1f;
  if (t < 0.0001f) t = 0.0001f;
  m_accumulatedTime = t;
  if (!m_scene) return;
  // One variable step covers the whole of t, so the length has to be set again for each frame.
  m_scene->setTiming(t, 1, NX_TIMESTEP_VARIABLE);
  m_scene->simulate(t);
  m_scene->flushStream();
  NxReal step;
  NxU32 iter;
  NxTimeStepMethod method;
  m_scene->getTiming(step, iter, method);
  // The running counts move to the "last" fields and restart from zero, so the debug text and
  // "nx_stats" show a finished interval and not a partial one.
  m_lastRayCastClosest = m_rayCastClosestCount;
  m_lastRayCastAny = m_rayCastAnyCount;
  m_lastCharMoves = m_charMoveCount;
  m_rayCastClosestCount = m_rayCastAnyCount = m_charMoveCount = 0;
  m_resultsPending = true;
  m_accumulatedTime = 0;
  if (AiDebug) {
    const uint32_t colour = 0xFF000000u | (127u << 16) | (127u << 8);
    char buf[64];
    std::snprintf(buf, sizeof buf, "charmoves [%d]", m_lastCharMoves);
    drawScriptText2(buf, Vec3(10, 100, 0), colour, false);
    std::snprintf(buf, sizeof buf, "RayCastClosest [%d]", m_lastRayCastClosest);
    drawScriptText2(buf, Vec3(10, 120, 0), colour, false);
    std::snprintf(buf, sizeof buf, "RayCastAny [%d]", m_lastRayCastAny);
    drawScriptText2(buf, Vec3(10, 140, 0), colour, false);
  }
}

bool Physics::getPhysicsResults() {
  ProfileSample sample("Physics::getPhysicsResults()");
  // Only a step started by simulate() sets this, and it is cleared below, so results are fetched
  // once per step.
  if (!m_resultsPending) return false;
  if (m_scene) {
    NxU32 error = 0;
    // The true makes the call block until the step is finished, so the code after it sees the new
    // poses.
    m_scene->fetchResults(NX_RIGID_BODY_FINISHED, true, &error);
    if (error) LOG_MSG(1, "fetchResults error : " + std::to_string(error));
  }
  // Events are delivered on both sides of the entity step, so those waiting go out before it and
  // those it raises need not wait for the next frame.
  CallService(g_App.entity.deliverEvents);
  CallService(g_App.entity.entityStep, uint32_t(16));
  CallService(g_App.entity.deliverEvents);
  m_resultsPending = false;
  return true;
}

// The frame time is ignored: vehicles are given a constant 1/60 s. The other work runs once per
// call, except the controllers, which depend on the scene's sub-steps.
void Physics::update(float) {
  ProfileSample sample("Physics::update()");
  if (!m_active) return;
  CallService(g_App.vehicles.updateVehicleSimulation, 1.0f / 60.0f);
  if (m_scene) {
    NxReal step;
    NxU32 iter, subSteps = 0;
    NxTimeStepMethod method;
    m_scene->getTiming(step, iter, method, &subSteps);
    // Controllers are refreshed only if the scene reports at least one sub-step; otherwise the
    // bodies around them have not moved.
    if (subSteps != 0 && m_controllers.manager) m_controllers.manager->updateControllers();
  }
  CallService(g_App.physicsLevel.updateNakModels);
  // Crack pieces: at most a little over 10 per frame, spread over the groups.
  int spawned = 0;
  for (PendingCrackGroup& g : m_pendingCrackGroups) {
    // The limit is tested between groups, not inside one: after 10 pieces the next group still
    // gets its turn, after 11 the loop ends and the rest wait for a later frame.
    if (spawned > 10) break;
    if (!g.pieces.empty()) spawned += CallService(g_App.physicsLevel.spawnCrackPieces, g);
  }
  // Finished groups are erased after the loop, since erasing inside it would invalidate its
  // iterators.
  m_pendingCrackGroups.erase(std::remove_if(m_pendingCrackGroups.begin(), m_pendingCrackGroups.end(),
                                            [](const PendingCrackGroup& g) { return g.pieces.empty(); }),
                             m_pendingCrackGroups.end());
  CallService(g_App.vehicles.controlVehicles);
  CallService(g_App.ragdoll.drivePersonRagdolls);
  CallService(g_App.ragdoll.applyRagdollHits);
  CallService(g_App.entity.entityStep, uint32_t(0x36F));
  if (PhysicsAvailable) ++PhysicsUpdateCount;
}

// Only takes the body off the list and does not delete it. False means it was null or not listed,
// so a second removal does no harm.
bool Physics::removeGameDynBody(GameDynamicBody* body) {
  auto it = std::find(m_gameDynBodies.begin(), m_gameDynBodies.end(), body);
  if (!body || it == m_gameDynBodies.end()) return false;
  m_gameDynBodies.erase(it);
  return true;
}

bool Physics::removeLevelDynBody(GameDynamicBody* body) {
  auto it = std::find(m_levelDynBodies.begin(), m_levelDynBodies.end(), body);
  if (!body || it == m_levelDynBodies.end()) return false;
  m_levelDynBodies.erase(it);
  return true;
}

// An index outside the list, negative ones included, gives null.
PhysXRope* Physics::getRope(int index) const {
  return index >= 0 && (size_t)index < m_ropes.size() ? m_ropes[index] : nullptr;
}

int Physics::getActorJoints(NxActor* actor, std::vector<NxJoint*>& joints) {
  joints.clear();
  if (!actor || !m_scene) return 0;
  // The scene has a single joint iterator, so the walk must start with a reset, and a nested walk
  // over the joints would disturb this one.
  m_scene->resetJointIterator();
  while (NxJoint* j = m_scene->getNextJoint()) {
    NxActor *a0, *a1;
    j->getActors(&a0, &a1);
    // A joint is listed once if the actor is at either end. The list was cleared on entry, so
    // earlier contents never mix in.
    if (a0 == actor || a1 == actor) joints.push_back(j);
  }
  return (int)joints.size();
}

int Physics::countActorJoints(NxActor* actor) {
  std::vector<NxJoint*> joints;
  return getActorJoints(actor, joints);
}

void DrawPhysicsDebug() {
  Physics* p = g_Physics;
  if (PhysicsAvailable && p && p->m_active && p->m_debugVisualization && p->m_scene)
    DrawDebugRenderable(*p->m_scene->getDebugRenderable());
  // Runs even when physics is off or the picture is disabled, so debug drawing queued elsewhere is
  // still flushed.
  FlushDebugDraw();
}
