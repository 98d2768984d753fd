#pragma once
// The physics object: the one owner of the SDK, the scene, its collision groups,
// handler tables and materials, the lists of the game's physics objects, and the
// three per-frame calls simulate, getPhysicsResults and update.
#include <cstdint>
#include <functional>
#include <vector>

#include "Misc/Vec3.h"
#include "PhysX/CommonCode/ErrorStream.h"
#include "PhysX/PhysicsCallbacks.h"
#include "Platform/D3DXMath.h"

class GameDynamicBody;
class PhysXRope;
struct RopeParams;
class LevelPhysics;
class Physics;
struct PendingCrackGroup;

// Actor groups (PhysActorGroup) of the game.
enum PhysActorGroup {
  PAG_TERRAIN = 1, PAG_DYNAMIC_BODY = 2, PAG_RAGDOLL = 3, PAG_VEHICLE = 6, PAG_STATIC_MODEL = 7,
  PAG_8 = 8, PAG_COLLISION_BOX = 9, PAG_ZONE_OBJECT_19 = 11, PAG_CONTROLLER = 12, PAG_WATER = 13,
  PAG_14 = 14, PAG_MINE = 15, PAG_LADDER = 16, PAG_GRAVITY = 17, PAG_DAMAGE = 18, PAG_ZONE_OBJECT_4 = 19,
  PAG_GRENADE = 20
};

// Shape collision groups (PhysShapeGroup).
enum PhysShapeGroup {
  PSG_TERRAIN = 0, PSG_STATIC = 1, PSG_DYNAMIC = 2, PSG_DOOR = 4, PSG_MOVER = 7, PSG_PERSON = 8,
  PSG_KILLED_CAMERA = 9, PSG_KINEMATIC_RAGDOLL = 13, PSG_VEHICLE = 15, PSG_WHEEL = 16, PSG_ROPE = 17,
  PSG_DEBRIS = 18, PSG_ZONE_OBJECT_19 = 21, PSG_WATER = 22, PSG_ZONE = 23, PSG_ZONE_OBJECT_4 = 24,
  PSG_DYNAMIC_RAGDOLL = 25
};

// One record per placed model ("BraxBodies").
struct ModelBodyRecord {
  NxActor* actor = nullptr;
  uint8_t marks[2] = {0, 0};
  Vec3 kinematicRotation;  // pitch, yaw, roll
};

struct AttachedMesh {
  int32_t hostModel = 0;
  int32_t attachedModel = 0;
  int32_t shapeIndex = 0;
  Vec3 offset, rotation, scale;
};

// One piece of a broken placed model: its model, the impulse it is thrown with
// (physics units), the broken object's scale and its start pose (world units).
struct CrackPiece {
  int32_t modelIndex = -1;
  NxVec3 velocity = NxVec3(0, 0, 0);
  Vec3 scale = Vec3(1, 1, 1);
  D3DXMATRIX world;
};

// A broken body's pieces waiting to be spawned over the next frames.
struct PendingCrackGroup {
  std::vector<CrackPiece> pieces;
  int budget = 0;  // pieces per call
  // The pieces' velocity is their start velocity (a queued body group), not
  // an impulse.
  bool startVelocity = false;
};
// A group of thrown meshes queued with Physics::queueBodyGroup: one body per
// description (model, linear velocity in physics units, scale, world matrix),
// at most `budget` made per physics update, taken from the end of the list.
using BodyGroup = PendingCrackGroup;

// The three physics values of a game material (restitution, static and dynamic
// friction), as the material table reads them.
struct PhysMaterialParams {
  float restitution = 0.5f;
  float staticFriction = 0.8f;
  float dynamicFriction = 0.7f;
};

// What the physics object is made with: the count of placed models with bodies
// and the material table. The handlers of its contact and trigger tables, its
// per-actor contact routines and the game steps it calls are entries of the
// services table (Misc/Services.h: vehicles.vehicleContact, ...,
// physicsLevel.bodyActorContact, entity.deliverEvents, entity.entityStep, the
// vehicle, placed-model, crack, ragdoll and teardown steps); an unset one is
// skipped.
struct PhysicsSetup {
  int nakModelCount = 0;
  const PhysMaterialParams* materials = nullptr;  // 64 entries, or null for the defaults
};

// The set-up the game's physics object is made with (Game::Init); the
// program's wiring fills it.
PhysicsSetup& GamePhysicsSetup();

class Physics {
 public:
  explicit Physics(const PhysicsSetup& setup = PhysicsSetup());
  ~Physics();
  Physics(const Physics&) = delete;
  Physics& operator=(const Physics&) = delete;

  // Starts one scene step of the frame time, clamped to [0.0001, 0.1] s.
  void simulate(float frameTime);
  // Fetches the step's results; false when no step was pending.
  bool getPhysicsResults();
  // The game-side work of the frame.
  void update(float frameTime);

  bool removeGameDynBody(GameDynamicBody* body);
  bool removeLevelDynBody(GameDynamicBody* body);
  PhysXRope* getRope(int index) const;
  // A new rope appended to the rope list (PhysX/PhysXEffects/PhysXRope.h):
  // from its five values (spring and damper keep their defaults), or from all
  // seven. Physics units.
  void createRope(const Vec3& position, float height, float radius, int32_t numsegs, float density);
  void createRope(const RopeParams& params);
  int getActorJoints(NxActor* actor, std::vector<NxJoint*>& joints);
  int countActorJoints(NxActor* actor);
  void keepShapeDesc(NxShapeDesc* desc) { m_keptShapeDescs.push_back(desc); }
  void addAttachedMesh(const AttachedMesh& mesh) { m_attachedMeshes.push_back(mesh); }

  // The level's actors (PhysicsLevel/LevelPhysicsBuild.cpp, library kavel_physics_level):
  // the terrain from the collision map (or the main map), the property-zone
  // actors, the static actors of the level objects; the placed models' bodies
  // and the vehicles through the services table.
  void createTerrain(const char* name);
  void createCollisionBoxes();
  void createObjectActors();
  void createWaterZones();
  void createLadderZones();
  void createGravityZones();
  void createDamageZones();
  void createStaticActors();
  void createLevelDynamicBodies();
  void createVehicles();
  // Appends a copy of the group to the pending list; its bodies are made over
  // the next updates, beside the crack pieces (PhysicsLevel/BreakableBody.cpp).
  void queueBodyGroup(const BodyGroup& group);
  PhysicsSetup m_setup;
  std::vector<PendingCrackGroup> m_pendingCrackGroups;
  bool m_traceContacts = false;
  LevelPhysics* m_levelPhysic = nullptr;
  ControllerHolder m_controllers;
  // The main hero's character controller (Hero/HeroCharacter.h), null when
  // none, and its stance: 0 crouched, 1 standing, 2 in between.
  NxController* m_heroController = nullptr;
  int m_heroStance = 1;
  ContactReport m_contactReport;
  ContactModify m_contactModify;
  ErrorStream m_errorStream;
  TriggerReport m_triggerReport;
  bool m_runArmed = true;
  bool m_active = true;
  bool m_hwActorsOn = true;
  float m_accumulatedTime = 0;
  bool m_resultsPending = false;
  NxPhysicsSDK* m_physSDK = nullptr;
  NxScene* m_scene = nullptr;
  bool m_hardware = false;
  Vec3 m_gravity = Vec3(0, -9.81f, 0);
  uint32_t m_hwUse[3] = {0, 0, 0};
  uint16_t m_materialIndex[64];
  std::vector<GameDynamicBody*> m_gameDynBodies;
  std::vector<GameDynamicBody*> m_levelDynBodies;
  std::vector<PhysXRope*> m_ropes;
  std::vector<NxActor*> m_waterZones, m_ladderZones, m_gravityZones, m_damageZones;
  bool m_debugVisualization = false;
  NxCCDSkeleton* m_ccdSkeleton = nullptr;
  bool m_vehiclesOn = false;
  std::vector<NxShapeDesc*> m_keptShapeDescs;
  std::vector<AttachedMesh> m_attachedMeshes;
  bool m_raycastsOff = false;
  int32_t m_rayCastClosestCount = 0, m_rayCastAnyCount = 0;
  int32_t m_lastRayCastClosest = 0, m_lastRayCastAny = 0;
  int32_t m_charMoveCount = 0;
  int32_t m_lastCharMoves = 0;
  std::vector<NxActor*> m_objectActors;
  std::vector<ModelBodyRecord> m_modelBodies;  // one per placed model

 private:
  void createSDK();
  void createScene();
  void createMaterials();
};

// The physics part of the game manager's draw pass: the SDK's debug geometry
// while physics is on, the object exists, is active and "nx_vis" is on; then,
// always, the queued debug lines and triangles.
void DrawPhysicsDebug();

// The physics switch (1 = physics on) and the one physics object of the level.
extern uint8_t PhysicsAvailable;
extern Physics* g_Physics;
// Physics updates since the level was loaded.
extern uint32_t PhysicsUpdateCount;
