/*
 * Builds a level's collision world and offers physics to the rest of the game as services. Map
 * faces are cooked into terrain meshes, property zones become static box actors and level objects
 * get static actors; BuildLevelPhysics runs these steps in order, then adds the hero, the dynamic
 * bodies with their joints, and the vehicles. Actors point back at their zones or cooking buffers
 * through user data, so those must outlive the actors. WireLevelPhysics fills the service table,
 * and its physics callbacks look up the physics object when they are called, not when they are
 * wired.
 */
#include "PhysicsLevel/LevelPhysicsBuild.h"

#include <cmath>
#include <string>

#include "Control/GameMgr.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysicsLevel/PhysicsDebugView.h"
#include "PhysX/LevelMeshes.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/PhysConsole.h"
#include "PhysX/PhysicsCallbacks.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "PhysX/PhysXDebugRender.h"
#include "PhysicsLevel/PhysXUtils.h"
#include "PhysX/RayCast.h"
#include "load3d/LevelMap.h"
#include "load3d/PropertyZone.h"
#include "persons/Persons.h"

namespace {

constexpr uint32_t kPartPointLimit = 64999;  // a part is closed once it passes this many points
// Either skip bit leaves a face out of the terrain. The third bit brings back a face whose
// material is marked as not colliding.
constexpr uint32_t kFaceSkipA = 0x100, kFaceSkipB = 0x2000, kFaceForceCollide = 0x100000;

// One face that goes into the terrain, with what its triangles need.
struct TerrainFace {
  // Points into the map's own vertex array, not a copy, so the map must stay unchanged while faces
  // are visited.
  const MapVertex* v;  // its corners, consecutive
  bool quad;
  bool doubleSided;
  NxMaterialIndex material;
  uint32_t colour;
};

// Visits the terrain faces of a map in cell, segment and face order.
template <typename F>
void ForEachTerrainFace(const LevelMap& map, F&& visit) {
  // createTerrain runs this twice, once to size the parts and once to fill them. Both runs must
  // yield the same faces in the same order, so a filter belongs here and not in one of the
  // visitors.
  for (int c = 0; c < MAP_CELLS; ++c) {
    for (uint32_t o : map.cells[size_t(c)].objectIndices) {
      if (o >= map.objects.size()) continue;
      const MapObject& segment = map.objects[o];
      for (const MapFace& f : segment.faces) {
        if (f.flags & (kFaceSkipA | kFaceSkipB)) continue;
        if (f.materialSlot >= map.materialSlots.size()) continue;
        const uint16_t m = map.materialSlots[f.materialSlot].material;
        if (m >= map.materials.size()) continue;
        const MapMaterial& mat = map.materials[m];
        const uint8_t mode = mat.collisionClass;
        // Class 1 is left out whatever the other flags say. A class above 1 is taken even if the
        // material says not to collide, while class 0 with such a material needs the force bit on
        // the face.
        if (mode == 1) continue;
        if (mat.noCollide() && !(mode > 1 || (f.flags & kFaceForceCollide))) continue;
        const int corners = f.cornerCount();
        // A face whose corners would run past the segment's vertices is dropped, since the visitor
        // reads them through a bare pointer.
        if (size_t(f.firstVertex) + size_t(corners) > segment.vertices.size()) continue;
        TerrainFace tf;
        tf.v = &segment.vertices[f.firstVertex];
        tf.quad = corners == 4;
        tf.doubleSided = mat.collideOneSided() == 0;
        tf.material = mat.terrainMaterial();
        tf.colour = mat.averageColor();
        visit(tf);
      }
    }
  }
}

// Writes three new points, turned from centimetres into metres, and one triangle with its material
// and colour. Points are not shared between triangles, which is what lets createTerrain count a
// part's triangles as points / 3.
void AddTriangle(MeshCookingBuffer& b, const TerrainFace& f, int i0, int i1, int i2) {
  for (int i : {i0, i1, i2}) {
    const D3DXVECTOR3& p = f.v[i].position;
    b.addPoint(p.x * 0.01f, p.y * 0.01f, p.z * 0.01f);
  }
  b.addTriangle(f.material, f.colour);
}

// The zone's static box actor (none for a free zone or when the scene refuses).
NxActor* ZoneBoxActor(Physics& p, const PropertyZone& z) {
  if (!p.m_scene) return nullptr;
  PropertyZoneBox box;
  box.freeByte = z.free != 0;
  // The box takes half extents: a zone 200 wide is given here as 100.
  box.size = z.halfSize;
  box.yaw = z.yaw;
  box.pitch = z.pitch;
  box.roll = z.roll;
  box.position = z.position;
  return CreatePropertyZoneActor(*p.m_scene, box, 1);
}

void SetShapeFlags(NxActor* a, std::initializer_list<NxShapeFlag> flags) {
  for (NxShapeFlag f : flags) SetActorShapeFlag(a, f, true, -1);
}

// The trigger zones: the actor of each zone of the kind, named, grouped,
// flagged, pointing at its zone and kept in the list.
void CreateTriggerZones(Physics& p, int32_t kind, const char* name, NxActorGroup group,
                        std::initializer_list<NxShapeFlag> flags, std::vector<NxActor*>& list) {
  // Neither active nor free is tested here; free is handed on by ZoneBoxActor. A zone whose actor
  // cannot be made is left out of the list.
  for (PropertyZone& z : PropertyZones) {
    if (z.kind != kind) continue;
    NxActor* a = ZoneBoxActor(p, z);
    if (!a) continue;
    a->setName(name);
    SetActorShapesGroup(a, PSG_ZONE);
    a->setGroup(group);
    SetShapeFlags(a, flags);
    // The address of the element inside PropertyZones, hence the loop by reference. Adding or
    // removing zones while the actors live could leave this pointer dangling.
    a->userData = &z;
    list.push_back(a);
  }
}

}  // namespace

// Works in two passes over the same faces: the first counts points and allocates the parts, the
// second fills them. Each filled part is then cooked into a mesh with a static actor of its own.
void Physics::createTerrain(const char*) {
  LOG_MSG(1, "Creating terrain triangle mesh");
  if (!m_scene || !m_physSDK || !m_levelPhysic) return;
  // A separate collision map, when it has objects, replaces the visible map as the source of the
  // terrain.
  const LevelMap& map = CollideMap1.hasObjects() ? CollideMap1 : MainMap;

  // Sizing: parts of a little over 65,000 points, every triangle with its own points.
  std::vector<MeshCookingBuffer*> parts;
  uint32_t n = 0;
  auto closePart = [&] {
    auto* b = new MeshCookingBuffer;
    // n points give n / 3 triangles, with n / 3 passed once more for the per-triangle data. The
    // buffer goes to m_levelPhysic, and parts merely remembers the filling order.
    b->allocate(n, n / 3, n / 3);
    m_levelPhysic->addCookingBuffer(b);
    parts.push_back(b);
    n = 0;
  };
  ForEachTerrainFace(map, [&](const TerrainFace& f) {
    // Three points per triangle, doubled for a quad and doubled again for a double-sided face, so
    // a double-sided quad takes 12 points and 4 triangles.
    n += (f.doubleSided ? 6u : 3u) * (f.quad ? 2u : 1u);
    // The check follows the addition, so a face is not split between parts. A part at 64,998
    // points can still take a 12-point face and closes at 65,010.
    if (n > kPartPointLimit) closePart();
  });
  // The last part seldom reaches the limit, so what is left over is closed here.
  if (n > 0) closePart();

  // Filling, in the same face order.
  size_t current = 0;
  ForEachTerrainFace(map, [&](const TerrainFace& f) {
    if (current >= parts.size()) return;
    MeshCookingBuffer& b = *parts[current];
    enum { A, B, C, D };
    // Corners run in strip order: the two triangles of a quad share the edge B-C. A double-sided
    // face repeats them below with the winding reversed, so that the back collides as well.
    AddTriangle(b, f, C, B, A);
    if (f.quad) AddTriangle(b, f, B, C, D);
    if (f.doubleSided) {
      AddTriangle(b, f, A, B, C);
      if (f.quad) AddTriangle(b, f, D, C, B);
    }
    // The same limit test as in the sizing pass, made after the face is added. If the two
    // differed, faces would land in a part that was allocated for others.
    if (b.pointCount > kPartPointLimit) ++current;
  });

  for (MeshCookingBuffer* b : parts) {
    if (b->triangleCount == 0) continue;
    // Done after filling, when the counts that the descriptor describes are final.
    b->fillTriangleDesc(NX_MF_HARDWARE_MESH);
    if (!b->triangleDesc.isValid()) continue;
    bool cookFailed = false;
    NxTriangleMesh* mesh = CookTriangleMeshBuffer(*m_physSDK, *b, &cookFailed);
    // A cooking failure ends the terrain build: actors of earlier parts stay, later parts get
    // none. A null mesh without the failure flag costs just this one part.
    if (cookFailed) {
      LOG_MSG(3, "NxCookTriangleMesh failed");
      b->release();
      return;
    }
    if (!mesh) continue;
    NxTriangleMeshShapeDesc shape;
    shape.shapeFlags = NX_SF_VISUALIZATION;
    shape.meshData = mesh;
    NxActorDesc desc;
    // The descriptor holds a pointer to the local shape, which must therefore live until
    // createActor returns. With no body descriptor set, the actor is static.
    desc.shapes.push_back(&shape);
    NxActor* actor = m_scene->createActor(desc);
    if (!actor) continue;
    actor->setName("terrain");
    // Both the shape and the actor point into the cooking buffer, so it has to stay allocated as
    // long as the terrain actor exists.
    if (actor->getNbShapes() > 0) actor->getShapes()[0]->userData = &b->triangleDesc;
    m_levelPhysic->m_terrainActors.push_back(actor);
    SetActorShapesGroup(actor, PSG_TERRAIN);
    actor->setGroup(PAG_TERRAIN);
    actor->userData = b;
    LOG_MSG(2, "PhysX terrain actor created of [" + std::to_string(b->triangleCount) + "] triangles");
  }
  LOG_MSG(1, "PhysX terrain triangle mesh created of [" + std::to_string(parts.size()) + "] parts");
}

// Takes zones that are active and not free at build time. The actors go into no list here and are
// found again through their user data.
void Physics::createCollisionBoxes() {
  if (!m_scene) return;
  for (PropertyZone& z : PropertyZones) {
    if (z.kind != ZoneCollisionBox || z.free || !z.active) continue;
    NxActor* a = ZoneBoxActor(*this, z);
    if (!a) continue;
    SetActorShapesGroup(a, PSG_DEBRIS);
    a->setGroup(PAG_COLLISION_BOX);
    // With collision, response and ray casting off, the box neither blocks bodies nor stops rays.
    // It asks for leave and stay reports.
    SetShapeFlags(a, {NX_TRIGGER_ON_LEAVE, NX_TRIGGER_ON_STAY, NX_SF_DISABLE_COLLISION, NX_SF_DISABLE_RAYCASTING,
                      NX_SF_DISABLE_RESPONSE});
    a->userData = &z;
  }
}

void Physics::createObjectActors() {
  for (PropertyZone& z : PropertyZones) {
    if (z.kind != ZoneObject && z.kind != ZoneSolid) continue;
    NxActor* a = ZoneBoxActor(*this, z);
    if (!a) continue;
    if (z.kind == ZoneObject) {
      SetActorShapesGroup(a, PSG_ZONE_OBJECT_19);
      a->setGroup(PAG_ZONE_OBJECT_19);
    } else {
      SetActorShapesGroup(a, PSG_ZONE_OBJECT_4);
      a->setGroup(PAG_ZONE_OBJECT_4);
      // An inactive solid zone still gets its actor, so enabling it later means clearing a flag
      // and not building a box.
      if (!z.active) a->raiseActorFlag(NX_AF_DISABLE_COLLISION);  // "propertyZoneEnable" clears it
    }
    a->userData = &z;
    m_objectActors.push_back(a);
  }
}

// Unlike the ladder, gravity and damage zones, water raises just the trigger flag, on shape 0, and
// does not ask for ray casting to be turned off.
void Physics::createWaterZones() {
  for (PropertyZone& z : PropertyZones) {
    if (z.kind != ZoneWater) continue;
    NxActor* a = ZoneBoxActor(*this, z);
    if (!a) continue;
    a->setName("water");
    SetActorShapesGroup(a, PSG_WATER);
    a->setGroup(PAG_WATER);
    SetActorShapeFlag(a, NX_TRIGGER_ENABLE, true, 0);
    a->userData = &z;
    m_waterZones.push_back(a);
  }
}

void Physics::createLadderZones() {
  CreateTriggerZones(*this, ZoneMarker, "ladder", PAG_LADDER,
                     {NX_TRIGGER_ENABLE, NX_TRIGGER_ON_LEAVE, NX_TRIGGER_ON_STAY, NX_SF_DISABLE_COLLISION,
                      NX_SF_DISABLE_RAYCASTING, NX_SF_DISABLE_RESPONSE},
                     m_ladderZones);
}

void Physics::createGravityZones() {
  CreateTriggerZones(*this, ZoneForce, "gravity", PAG_GRAVITY,
                     {NX_TRIGGER_ENABLE, NX_SF_DISABLE_COLLISION, NX_SF_DISABLE_RAYCASTING, NX_SF_DISABLE_RESPONSE},
                     m_gravityZones);
}

void Physics::createDamageZones() {
  CreateTriggerZones(*this, ZonePain, "damage zone", PAG_DAMAGE,
                     {NX_TRIGGER_ENABLE, NX_SF_DISABLE_COLLISION, NX_SF_DISABLE_RAYCASTING, NX_SF_DISABLE_RESPONSE},
                     m_damageZones);
}

// Switches one level object's static actor on or off while the level runs. Asking for the state it
// already has does nothing, nor does a bad index or a missing scene.
void SetLevelObjectActor(int32_t index, bool on) {
  Physics* p = g_Physics;
  if (!p || !p->m_scene || index < 0 || size_t(index) >= MainMap.levelObjects.size()) return;
  LevelObject& object = MainMap.levelObjects[size_t(index)];
  if (on && !object.staticActor && !object.noModel()) {
    NxActorDesc desc;
    CreateLevelObjectActor(index, 0, desc, true);
  } else if (!on && object.staticActor) {
    p->m_scene->releaseActor(*object.staticActor);
    // Cleared because the released actor is gone; a stale pointer would block the next switch-on
    // and be released a second time.
    object.staticActor = nullptr;
  }
}

// Does not look for an existing actor as SetLevelObjectActor does, so it is meant for a freshly
// built scene.
void Physics::createStaticActors() {
  for (size_t i = 0; i < MainMap.levelObjects.size(); ++i) {
    if (MainMap.levelObjects[i].noModel()) continue;
    NxActorDesc desc;
    CreateLevelObjectActor(int32_t(i), 0, desc, true);
  }
}

void Physics::createLevelDynamicBodies() {
  CreateLevelDynamicBodies(*this);
}

void Physics::createVehicles() { CallService(g_App.vehicles.createVehicles); }

// The order matters: jointed models are marked before their bodies are made, and joints come after
// the bodies they connect. Without physics support nothing is built.
void BuildLevelPhysics(Physics& p, bool savedGame) {
  if (!PhysicsAvailable) return;
  MarkJointedLevelObjects();
  p.createTerrain("test");
  p.createCollisionBoxes();
  p.createObjectActors();
  p.createWaterZones();
  p.createLadderZones();
  p.createGravityZones();
  p.createDamageZones();
  p.createStaticActors();
  // The hero's controller stands at the hero's start; the bodies and vehicles
  // made next may look for it.
  D3DXVECTOR3 start;
  float yaw = 0;
  if (HeroStartPosition(&start, &yaw)) CallService(g_App.hero.createHeroCharacter, p, start);
  // For a saved game the level's own starting bodies and joints are not made; vehicles are created
  // in both cases.
  if (!savedGame) {
    p.createLevelDynamicBodies();
    CreateLevelJoints(p);
  }
  p.createVehicles();
}

// The hit comes back in metres and is scaled to centimetres, so 1.5 becomes 150. The point may be
// null, and it is left untouched on a miss.
bool RayCastClosestOnSegment(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t groups, D3DXVECTOR3* point) {
  const D3DXVECTOR3 d = to - from;
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  NxRaycastHit hit;
  if (!RayCastClosest(from, d, len, hit, groups, NX_ALL_SHAPES)) return false;
  if (point) *point = D3DXVECTOR3(hit.worldImpact.x * 100.0f, hit.worldImpact.y * 100.0f, hit.worldImpact.z * 100.0f);
  return true;
}

void WireLevelPhysics() {
  // The probe for the physics layer, the step and its results, the console.
  SetService(g_App.physics.probePhysics, [] {
    NxPhysicsSDKDesc desc;
    desc.hwPageSize = 65536;
    desc.hwPageMax = 256;
    desc.hwConvexMax = 2048;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, desc);
    // False tells the caller that no SDK could be created on this machine.
    if (!sdk) return false;
    sdk->release();  // the physics object makes its own
    return true;
  });
  SetService(g_App.physics.simulate, [](float t) {
    // Tested on each call, so a step asked for before the physics object exists does nothing.
    if (g_Game.physics) g_Game.physics->simulate(t);
  });
  SetService(g_App.physics.getPhysicsResults, [] {
    if (g_Game.physics) g_Game.physics->getPhysicsResults();
  });
  SetService(g_App.physics.physicsSceneReady, [] { return g_Game.physics && g_Game.physics->m_scene; });
  RegisterPhysicsConsoleCommands();
  for (const PhysicsConsoleCommand& c : PhysicsConsoleCommands()) RegisterConsoleCommand(c.name, c.consoleHandler);
  RegisterConsoleVar("mult1", &g_MinImpulseCoefficient);
  RegisterConsoleVar("mult2", &g_MaxImpulseCoefficient);
  SetService(g_App.physicsLevel.staticRayOwner, LevelObjectRayOwner);
  SetService(g_App.physicsLevel.setLevelObjectActor, SetLevelObjectActor);
  SetService(g_App.physics.debugDrawSphere, [](const D3DXVECTOR3& c, float r, uint32_t colour) { DebugDrawSphere(c, r, colour); });
  SetService(g_App.physics.rayCastAny, [](const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float maxDist, uint32_t groups,
                                  int shapes) { return RayCastAny(origin, dir, maxDist, groups, NxShapesType(shapes)); });
  SetService(g_App.physics.rayCastHitInfo, [](const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float maxDist,
                                      uint32_t groups, D3DXVECTOR3* point, D3DXVECTOR3* normal, uint8_t* material,
                                      float* distance) {
    // Each output is optional and is written on a hit alone. The position goes out as
    // RayCastHitInfo gives it, without the scaling used in RayCastClosestOnSegment.
    ContactElement c;
    if (!RayCastHitInfo(origin, dir, maxDist, c, groups, NX_ALL_SHAPES)) return false;
    if (point) *point = D3DXVECTOR3(c.pos.x, c.pos.y, c.pos.z);
    if (normal) *normal = D3DXVECTOR3(c.normal.x, c.normal.y, c.normal.z);
    if (material) *material = uint8_t(c.material);
    if (distance) *distance = c.depth;
    return true;
  });
  SetService(g_App.physics.rayCastAnyBetween, [](const D3DXVECTOR3& from, const D3DXVECTOR3& to, int shapes, int groups) {
    return RayCastAnyBetween(from, to, NxShapesType(shapes), uint32_t(groups));
  });
  // The dynamic body of a placed model.
  SetService(g_App.physics.modelBodyActor, [](int32_t model) -> NxActor* {
    const Physics* p = g_Physics;
    // The range test covers the time before CreateLevelDynamicBodies has grown the table to the
    // number of placed models.
    if (!p || model < 0 || size_t(model) >= p->m_modelBodies.size()) return nullptr;
    return p->m_modelBodies[size_t(model)].actor;
  });
  // The closest hit along a segment, on every shape of the groups in the mask.
  SetService(g_App.physics.rayCastClosest, RayCastClosestOnSegment);
  WireDynamicBodies();
  // The entity registry's draw pass ends with the physics debug geometry,
  // drawn on the game's device.
  SetService(g_App.physics.physicsDebugDraw, DrawPhysicsDebug);
  InstallPhysicsDebugView();
}
