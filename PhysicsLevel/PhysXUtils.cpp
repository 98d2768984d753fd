/*
 * Turns model collision data into physics shapes and static actors, working in centimetre-like
 * world units that are multiplied by 0.01 for the physics scene. A level object's world matrix is
 * checked and split into axis scales and a pure rotation; the scales are baked into the shapes,
 * and the rotation and position become the actor's pose. Shapes come from an optional cooked mesh
 * and then from the model's colliders, gathered as raw pointers in one actor descriptor while the
 * physics object keeps the descriptors themselves. The finished actor points back at its level
 * object, which is how a ray hit later finds the object's index and colour. The global physics
 * object must exist before any of this runs, and cooking also needs its SDK.
 */
#include "PhysicsLevel/PhysXUtils.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "Misc/LogMgr.h"
#include "PhysX/CommonCode/Stream.h"
#include "PhysX/LevelMeshes.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "PhysX/RayCast.h"
#include "Render/TextureTables.h"
#include "load3d/LevelMap.h"
#include "persons/Model.h"

namespace {

// Values in the log texts print as the stream prints a float (0.05, 0, 12.5).
std::string Num(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The actor descriptor stores bare pointers, so each shape descriptor needs an owner that outlives
// the local unique_ptr that made it.
void Keep(Physics& p, NxShapeDesc* d) { p.keepShapeDesc(d); }

// Materials 0 to 63 go through the physics object's table; a number outside that range is
// converted directly and never indexes the table.
NxMaterialIndex MaterialIndexOf(const Physics& p, int32_t material) {
  if (material >= 0 && material < 64) return p.m_materialIndex[material];
  return NxMaterialIndex(material);
}

// Refuses a matrix with a NaN or infinite element, or with an all-zero axis row, because such a
// row has no direction left to normalise.
bool MatrixUsable(const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  for (int r = 0; r < 3; ++r)
    if (m.m[r][0] == 0 && m.m[r][1] == 0 && m.m[r][2] == 0) return false;
  return true;
}

}  // namespace

// The caller must pass a descriptor of the type that matches `convex`, since meshData is set
// through an unchecked static_cast. On false, meshData has not been set.
bool CookColliderMesh(int32_t meshIndex, const D3DXVECTOR3& scale, NxShapeDesc& desc, bool convex) {
  Physics* p = g_Physics;
  if (meshIndex == -1 || !p || !p->m_physSDK) return false;
  const Model* mesh = GetModel(meshIndex);
  if (!mesh) return false;
  // Trusts the smaller of the stated count and the index list: a count of 10 with 24 indices gives
  // 8 faces, so the loop below cannot read past the list.
  const uint32_t faces = std::min<uint32_t>(mesh->triangleCount, uint32_t(mesh->triangles.size() / 3));
  if (faces == 0) return false;
  if (convex && (mesh->vertexCount == 0 || mesh->restPositions.empty())) return false;

  auto buffer = std::make_unique<MeshCookingBuffer>();
  buffer->allocate(faces * 3, convex ? 0 : faces, convex ? 0 : faces);
  MeshCookingBuffer* b = buffer.get();
  // The triangle buffer changes owner before cooking, so it stays with the level physics even if a
  // later step fails; `b` remains usable. A convex buffer stays in `buffer` and is freed on
  // return.
  if (!convex) p->m_levelPhysic->addCookingBuffer(buffer.release());  // freed with the level physics

  const NxMaterialIndex material = MaterialIndexOf(*p, mesh->materialId);
  const size_t vertexSlots = mesh->restPositions.size();
  for (uint32_t f = 0; f < faces; ++f) {
    // Corners are added in the order 2, 1, 0, which reverses the winding of each face. Points are
    // not shared: 8 faces always give 24 points.
    for (int c = 2; c >= 0; --c) {
      uint16_t v = mesh->triangles[size_t(f) * 3 + size_t(c)];
      // An index beyond the rest positions becomes the origin instead of an out-of-range read.
      D3DXVECTOR3 pt = v < vertexSlots ? mesh->restPositions[v] : D3DXVECTOR3(0, 0, 0);
      b->addPoint(pt.x * scale.x * 0.01f, pt.y * scale.y * 0.01f, pt.z * scale.z * 0.01f);
    }
    if (!convex) b->addTriangle(material, 0);
  }

  if (convex) {
    NxConvexMeshDesc& cd = b->convexDesc;
    cd.setToDefault();
    cd.numVertices = b->pointCount;
    cd.pointStrideBytes = 12;
    cd.points = b->points.data();
    cd.flags = NX_CF_COMPUTE_CONVEX;
    LOG_MSG(4, "Max limit of 32 vertices for hardware rigid bodies");
    LOG_MSG(4,
            "Trying create convex mesh with [" + std::to_string(b->pointCount) + "] vetrices by [" + mesh->name + "]");
    if (!cd.isValid()) return false;  // the buffer goes with `buffer`
    MemoryWriteBuffer out;
    if (!NxCookConvexMesh(cd, out)) {
      LOG_MSG(3, "NxCookConvexMesh failed");
      return false;
    }
    MemoryReadBuffer in(out.data, out.currentSize);
    NxConvexMesh* cm = p->m_physSDK->createConvexMesh(in);
    if (!cm) return false;
    static_cast<NxConvexShapeDesc&>(desc).meshData = cm;
    return true;
  }

  b->fillTriangleDesc(0);
  if (!b->triangleDesc.isValid()) return false;
  bool cookFailed = false;
  // The flag separates a cooking failure, which is logged here, from a null mesh for another
  // reason; both end in false.
  NxTriangleMesh* tm = CookTriangleMeshBuffer(*p->m_physSDK, *b, &cookFailed);
  if (cookFailed) LOG_MSG(3, "NxCookTriangleMesh failed");
  if (!tm) return false;
  static_cast<NxTriangleMeshShapeDesc&>(desc).meshData = tm;
  return true;
}

bool CreateShapeDescsFromColliders(int32_t modelIndex, const D3DXVECTOR3& scale, NxActorDesc& desc,
                                   std::vector<int32_t>* slots) {
  Physics* p = g_Physics;
  if (modelIndex == -1 || !p) return false;
  const Model* model = GetModel(modelIndex);
  if (!model) return false;
  const std::string& name = model->name;

  // The collision mesh.
  if (model->hasCollisionMesh && model->collisionMesh != -1) {
    const bool convex = model->collisionMeshConvex != 0;
    std::unique_ptr<NxShapeDesc> mesh;
    if (convex)
      mesh = std::make_unique<NxConvexShapeDesc>();
    else
      mesh = std::make_unique<NxTriangleMeshShapeDesc>();
    // A mesh that cannot be cooked is not fatal: the colliders below may still give the actor its
    // shapes. Only a cooked mesh in an invalid descriptor ends the whole build.
    if (CookColliderMesh(model->collisionMesh, scale, *mesh, convex)) {
      if (!mesh->isValid()) {
        LOG_MSG(3, std::string(convex ? "Wrong NxConvexShapeDesc createg from ["
                                      : "Wrong NxTriangleMeshShapeDesc createg from [") +
                       name + "]");
        return false;
      }
      mesh->localPose.id();
      mesh->materialIndex = MaterialIndexOf(*p, model->materialId);
      desc.shapes.push_back(mesh.get());
      if (slots) slots->push_back(-1);
      Keep(*p, mesh.release());
    }
  }

  // The colliders.
  const uint32_t used = std::min<uint32_t>(model->collisionBoxCount, uint32_t(COLLISION_BOX_COUNT));
  for (uint32_t slot = 0; slot < used; ++slot) {
    const CollisionBox& c = model->collisionBoxes[slot];
    if (!c.used || slot == COLLISION_BOX_COUNT - 1) continue;
    // The collider's own material wins over the model's, and the skip below tests the result: in a
    // model of material 12, a collider with its own material 5 is still built.
    const int32_t material = c.hasMaterial ? c.material : model->materialId;
    if (material == 12 || material == 26) continue;

    const NxVec3 position(c.centre.x * scale.x * 0.01f, c.centre.y * scale.y * 0.01f, c.centre.z * scale.z * 0.01f);
    const NxVec3 half(c.halfSize.x * scale.x * 0.01f, c.halfSize.y * scale.y * 0.01f, c.halfSize.z * scale.z * 0.01f);
    float radius = c.radius * 0.01f, height = c.height * 0.01f;
    float pitch = c.angles.x;
    if (c.radiusFlag == 2) pitch -= 1.5707964f;  // the model's capsule axis becomes the SDK's Y axis
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, c.angles.y, pitch, c.angles.z);

    std::unique_ptr<NxShapeDesc> shape;
    const char* kindName = "";
    switch (c.radiusFlag) {
      case 0: {
        // Only an exact zero is refused; thin boxes are thickened instead. A half size of 3 at
        // scale 1 becomes 0.03 and is then raised to 0.07.
        if (half.x == 0 || half.y == 0 || half.z == 0) {
          LOG_MSG(3, "Wrong box collider from [" + name + "] with x=" + Num(half.x) + ",y=" + Num(half.y) +
                         ",z=" + Num(half.z));
          // Inside the switch, `continue` moves on to the next collider, so a bad one costs only
          // itself.
          continue;
        }
        auto box = std::make_unique<NxBoxShapeDesc>();
        box->dimensions = NxVec3(std::max(half.x, 0.07f), std::max(half.y, 0.07f), std::max(half.z, 0.07f));
        shape = std::move(box);
        kindName = "NxBoxShapeDesc";
        break;
      }
      case 1: LOG_MSG(3, "Cylindrical collider not support in PhysX [" + name + "]"); continue;
      case 2: {
        if (radius == 0 || height == 0) {
          LOG_MSG(3,
                  "Wrong capsule collider from [" + name + "] with radius=" + Num(radius) + ",height=" + Num(height));
          continue;
        }
        auto cap = std::make_unique<NxCapsuleShapeDesc>();
        cap->radius = std::max(radius, 0.05f);
        cap->height = std::max(height, 0.05f);
        shape = std::move(cap);
        kindName = "NxCapsuleShapeDesc";
        break;
      }
      case 3: {
        if (radius == 0) {
          LOG_MSG(3, "Wrong sphere collider from [" + name + "] with radius=" + Num(radius));
          continue;
        }
        auto sphere = std::make_unique<NxSphereShapeDesc>();
        sphere->radius = std::max(radius, 0.05f);
        // For this model kind the sphere is still part of the actor, but it neither collides,
        // responds nor stops rays.
        if (model->modelKind == 21)
          sphere->shapeFlags |= NX_SF_DISABLE_COLLISION | NX_SF_DISABLE_RAYCASTING | NX_SF_DISABLE_RESPONSE;
        shape = std::move(sphere);
        kindName = "NxSphereShapeDesc";
        break;
      }
      default: continue;
    }
    shape->localPose.M = MatrixToNxMat33(rotation);
    shape->localPose.t = position;
    if (!shape->isValid()) {
      LOG_MSG(3, std::string("Wrong ") + kindName + " createg from [" + name + "]");
      continue;
    }
    shape->materialIndex = MaterialIndexOf(*p, material);
    desc.shapes.push_back(shape.get());
    // Pushed together with the shape, so entry n of `slots` describes the nth shape appended by
    // this call.
    if (slots) slots->push_back(int32_t(slot));
    Keep(*p, shape.release());
  }
  return desc.isValid();
}

bool CreateLevelObjectActor(int32_t index, int nameSelector, NxActorDesc& desc, bool buildShapes) {
  Physics* p = g_Physics;
  if (!p || !p->m_scene || index < 0 || size_t(index) >= MainMap.levelObjects.size()) return false;
  LevelObject& object = MainMap.levelObjects[size_t(index)];
  if (object.modelIndex() == -1) return false;

  if (buildShapes) {
    D3DXMATRIX world = object.world();
    if (!MatrixUsable(world)) {
      LOG_MSG(3, "Level object [" + std::to_string(index) + "] of [" + object.modelName() +
                     "] has a degenerate world matrix: no static actor");
      return false;
    }
    // Scales must be read before the axes are normalised, which removes them. With an axis of
    // length 2, a half size of 50 becomes 50 * 2 * 0.01 = 1 in the shape, and the pose carries no
    // scale.
    GetMatrixAxisScales(world, object.physicsScale);
    NormalizeMatrixAxes(world);
    if (!CreateShapeDescsFromColliders(object.modelIndex(), object.physicsScale, desc)) {
      // Clears shapes already appended before the failure, so the caller does not get back a
      // half-filled descriptor.
      desc.setToDefault();
      return false;
    }
    // An actor without a body description is static.
    desc.body = nullptr;
    desc.globalPose.M = MatrixToNxMat33(world);
    desc.globalPose.t = NxVec3(world._41 * 0.01f, world._42 * 0.01f, world._43 * 0.01f);
    if (!desc.isValid()) return false;
  }

  NxActor* actor = p->m_scene->createActor(desc);
  if (!actor) return false;
  actor->setName(nameSelector == 0 ? "StaticType0" : "StaticType1");
  SetActorShapesGroup(actor, PSG_STATIC);
  actor->setGroup(PAG_STATIC_MODEL);
  // This is the address of an element of MainMap.levelObjects, so the vector must not reallocate
  // while the actor can still be asked for its owner.
  actor->userData = &object;
  object.ownIndex = index;
  // With a caller-made descriptor the object does not record the actor, and the caller gets only
  // true back.
  if (buildShapes) object.staticActor = actor;
  return true;
}

// The user data must be null or a LevelObject, as set by CreateLevelObjectActor, because the cast
// is unchecked. The colour stays opaque white unless the model exists and its texture number is a
// valid slot.
bool LevelObjectRayOwner(void* userData, uint32_t* index, uint32_t* colour) {
  const auto* object = static_cast<const LevelObject*>(userData);
  if (!object) return false;
  *index = uint32_t(object->ownIndex);
  *colour = 0xFFFFFFFFu;
  if (const Model* m = GetModel(object->modelIndex()))
    if (m->texture >= 0 && m->texture < TEXTURE_SLOTS) *colour = TextureSlotAverageColour(m->texture);
  return true;
}
