// Export of live physics objects into a collection, and the entry points that walk
// a live scene's actors and joints.
#include <cstdio>
#include <vector>

#include "SceneIO/ScnSdk.h"
#include "SceneIO/ScnStringPool.h"

namespace SCN {

namespace {

// "<prefix><n>" interned.
const char* MakeId(const char* format, size_t n) {
  // The longest prefix used here, "TriangleMesh_", with a 20-digit number and the terminator needs
  // 34 bytes, so 64 leaves room; snprintf would cut a longer text rather than overrun.
  char id[64];
  std::snprintf(id, sizeof id, format, n);
  // The buffer ends with this call, so the caller gets the pool's pointer and never the address of
  // the local array.
  return internString(id);
}

// An empty text counts as none.
const char* Given(const char* text) { return text && *text ? internString(text) : nullptr; }

// Tells whether a list already holds a record for a live object, by comparing mInstance. The
// exporters set that link on the records they add, and this search relies on it to keep shared
// meshes and joint actors from being stored twice. It is a linear scan.
template <class List, class Object>
bool Linked(const List& list, const Object* object) {
  for (auto& r : list.items)
    if (r->mInstance == object) return true;
  return false;
}

// The typed descriptor of one live shape, or null for a type without a record.
template <class Desc, class Typed>
std::unique_ptr<NxShapeDesc> Save(Typed* typed) {
  // The isPlane(), isSphere() and similar casts give null when the shape is of another type, and
  // that null is passed on as "no descriptor".
  if (!typed) return nullptr;
  auto d = std::make_unique<Desc>();
  typed->saveToDesc(*d);
  return d;
}

// The typed descriptor of one live joint.
template <class Desc>
std::unique_ptr<NxJointDesc> SaveJoint(NxJoint& joint, NxJointType type) {
  // The joint is cast to the type it reported, so that the saveToDesc taking this descriptor type
  // is called. A failed cast or a failed save gives null, and exportJoint then returns false.
  NxJoint* typed = joint.is(type);
  if (!typed) return nullptr;
  auto d = std::make_unique<Desc>();
  if (!typed->saveToDesc(*d)) return nullptr;
  return d;
}

// Picks the descriptor class from the joint's own type. A new joint type needs a case here, or its
// joints are left out of the export.
std::unique_ptr<NxJointDesc> SaveJoint(NxJoint& joint) {
  switch (joint.getType()) {
    case NX_JOINT_PRISMATIC: return SaveJoint<NxPrismaticJointDesc>(joint, NX_JOINT_PRISMATIC);
    case NX_JOINT_REVOLUTE: return SaveJoint<NxRevoluteJointDesc>(joint, NX_JOINT_REVOLUTE);
    case NX_JOINT_CYLINDRICAL:
      return SaveJoint<NxCylindricalJointDesc>(joint, NX_JOINT_CYLINDRICAL);
    case NX_JOINT_SPHERICAL: return SaveJoint<NxSphericalJointDesc>(joint, NX_JOINT_SPHERICAL);
    case NX_JOINT_POINT_ON_LINE:
      return SaveJoint<NxPointOnLineJointDesc>(joint, NX_JOINT_POINT_ON_LINE);
    case NX_JOINT_POINT_IN_PLANE:
      return SaveJoint<NxPointInPlaneJointDesc>(joint, NX_JOINT_POINT_IN_PLANE);
    case NX_JOINT_DISTANCE: return SaveJoint<NxDistanceJointDesc>(joint, NX_JOINT_DISTANCE);
    case NX_JOINT_PULLEY: return SaveJoint<NxPulleyJointDesc>(joint, NX_JOINT_PULLEY);
    case NX_JOINT_FIXED: return SaveJoint<NxFixedJointDesc>(joint, NX_JOINT_FIXED);
    case NX_JOINT_D6: return SaveJoint<NxD6JointDesc>(joint, NX_JOINT_D6);
    default: return nullptr;
  }
}

}  // namespace

// Gives the scene that exported actors and joints go into, and makes one on first use. Later calls
// return the same record until mCurrentScene is cleared or changed. Null only when there is no
// collection.
ScnSceneDesc* CollectionExporter::currentScene() {
  if (!c_) return nullptr;
  if (!c_->mCurrentScene) {
    // The id is made before the record is added, so numbering starts at zero: an empty collection
    // gets "Scene_0".
    const char* id = MakeId("Scene_%zu", c_->mScenes.size());
    ScnSceneDesc& scene = c_->mScenes.add();
    scene.mId = id;
    c_->mCurrentScene = &scene;
  }
  return c_->mCurrentScene;
}

// Builds the record of one live shape without adding it to an actor; exportActor does that. Meshes
// and the skeleton that the shape refers to are added to the collection on the way, and stay there
// even if the shape itself ends up without a record.
std::unique_ptr<ScnShapeRecord> CollectionExporter::exportShape(NxShape* shape) {
  std::unique_ptr<NxShapeDesc> d;
  switch (shape->getType()) {
    case NX_SHAPE_PLANE: d = Save<NxPlaneShapeDesc>(shape->isPlane()); break;
    case NX_SHAPE_SPHERE: d = Save<NxSphereShapeDesc>(shape->isSphere()); break;
    case NX_SHAPE_BOX: d = Save<NxBoxShapeDesc>(shape->isBox()); break;
    case NX_SHAPE_CAPSULE: d = Save<NxCapsuleShapeDesc>(shape->isCapsule()); break;
    case NX_SHAPE_WHEEL: d = Save<NxWheelShapeDesc>(shape->isWheel()); break;
    case NX_SHAPE_CONVEX:
      d = Save<NxConvexShapeDesc>(shape->isConvexMesh());
      if (d) {
        NxConvexMesh* mesh = static_cast<NxConvexShapeDesc&>(*d).meshData;
        // The result is ignored on purpose: false also means that an earlier shape has already
        // brought this mesh into the collection.
        if (mesh) exportConvexMesh(mesh, nullptr, nullptr);
      }
      break;
    case NX_SHAPE_MESH:
      d = Save<NxTriangleMeshShapeDesc>(shape->isTriangleMesh());
      if (d) {
        NxTriangleMesh* mesh = static_cast<NxTriangleMeshShapeDesc&>(*d).meshData;
        if (mesh) exportTriangleMesh(mesh, nullptr, nullptr);
      }
      break;
    default: break;  // height-field shapes do not exist in this physics layer
  }
  if (!d) return nullptr;
  // The skeleton record first, so that the copy turns the pointer into its id.
  const char* skeletonId = nullptr;
  if (d->ccdSkeleton) {
    exportCCDSkeleton(d->ccdSkeleton, nullptr, nullptr);
    // Looked up by object, so the id is found whether the skeleton was added just now or by an
    // earlier shape.
    skeletonId = skeletonIdByObject(c_, d->ccdSkeleton);
  }
  std::unique_ptr<ScnShapeRecord> r = makeShapeRecord(c_, *d);
  if (!r) return nullptr;
  r->shape.mCCDSkeleton = skeletonId;
  r->mInstance = shape;
  return r;
}

// Adds a new record for the actor without looking for an earlier one; callers that may meet the
// same actor twice go through exportActorOnce. False means there was no collection or no actor.
bool CollectionExporter::exportActor(NxActor* actor, const char* userProperties, const char* id) {
  ScnSceneDesc* scene = currentScene();
  if (!scene || !actor) return false;
  NxActorDesc desc;
  NxBodyDesc body;
  actor->saveToDesc(desc);
  desc.name = actor->getName();
  // A static actor has no body to save, so the copy below gets null in place of the body
  // descriptor.
  const bool hasBody = actor->saveBodyToDesc(body);
  // The number is the count of actors before this one is added: with three records in the scene
  // the next is "Actor_3".
  const char* recordId = Given(id) ? Given(id) : MakeId("Actor_%zu", scene->mActors.size());
  auto record = std::make_unique<ScnActorDesc>();
  record->mId = recordId;
  record->mUserProperties = Given(userProperties);
  copyFromSdk(c_, desc, hasBody ? &body : nullptr, *record);
  record->mInstance = actor;
  NxShape* const* shapes = actor->getShapes();
  // A shape for which exportShape gives null is left out, so the record can hold fewer shapes than
  // the live actor.
  for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
    if (auto shape = exportShape(shapes[i])) record->mShapes.items.push_back(std::move(shape));
  scene->mActors.items.push_back(std::move(record));
  return true;
}

// The guarded form used for the actors of a joint. False also covers an actor that already has a
// record, which is no failure to exportJoint.
bool CollectionExporter::exportActorOnce(NxActor* actor) {
  ScnSceneDesc* scene = currentScene();
  if (!scene || !actor || Linked(scene->mActors, actor)) return false;
  return exportActor(actor, nullptr, nullptr);
}

// Exports a joint together with the actors it connects. The actors are added before the joint
// record is made, and they remain in the collection if makeJointRecord then gives nothing.
bool CollectionExporter::exportJoint(NxJoint* joint, const char* userProperties, const char* id) {
  ScnSceneDesc* scene = currentScene();
  if (!scene || !joint) return false;
  // A broken joint would come back whole.
  if (joint->getState() == NX_JS_BROKEN) return false;
  std::unique_ptr<NxJointDesc> desc = SaveJoint(*joint);
  if (!desc) return false;
  // A null side is attached to the world and has no actor to export.
  if (desc->actor[0]) exportActorOnce(desc->actor[0]);
  if (desc->actor[1]) exportActorOnce(desc->actor[1]);
  std::unique_ptr<ScnJointRecord> record = makeJointRecord(c_, *desc);
  if (!record) return false;

  // The joint itself keeps the position of the plane iterator, so it is rewound before the first
  // question, or an earlier reader could have left it at the end.
  joint->resetLimitPlaneIterator();
  if (joint->hasMoreLimitPlanes()) {
    NxVec3 point;
    record->joint.mOnActor2 = joint->getLimitPoint(point);
    record->joint.mPlaneLimitPoint = ScnVec3{point.x, point.y, point.z};
    struct Plane {
      NxVec3 normal;
      NxReal d, restitution;
    };
    // Planes are collected first because they are stored in reverse: planes read as A, B, C become
    // C, B, A in the record. Instantiation adds them in the stored order.
    std::vector<Plane> planes;
    Plane p{};
    while (joint->hasMoreLimitPlanes() && joint->getNextLimitPlane(p.normal, p.d, &p.restitution))
      planes.push_back(p);
    for (auto it = planes.rbegin(); it != planes.rend(); ++it) {
      ScnPlaneInfoDesc& plane = record->joint.mPlaneInfo.add();
      plane.mPlaneNormal = ScnVec3{it->normal.x, it->normal.y, it->normal.z};
      plane.mPlaneD = it->d;
      plane.restitution = it->restitution;
    }
  }

  record->joint.mId = Given(id) ? Given(id) : MakeId("Joint_%zu", scene->mJoints.size());
  record->joint.mUserProperties = Given(userProperties);
  record->mInstance = joint;
  scene->mJoints.items.push_back(std::move(record));
  return true;
}

// Adds the mesh once per collection; false for a null or an already linked mesh. The id is
// numbered by the meshes stored so far.
bool CollectionExporter::exportTriangleMesh(NxTriangleMesh* mesh, const char* userProperties,
                                            const char* id) {
  if (!c_ || !mesh || Linked(c_->mTriangleMeshes, mesh)) return false;
  const char* recordId =
      Given(id) ? Given(id) : MakeId("TriangleMesh_%zu", c_->mTriangleMeshes.size());
  NxTriangleMeshDesc desc;
  mesh->saveToDesc(desc);
  auto record = std::make_unique<ScnTriangleMeshDesc>();
  record->mId = recordId;
  record->mUserProperties = Given(userProperties);
  record->mInstance = mesh;
  copyFromSdk(desc, *record);
  if (NxU32 size = mesh->getPMapSize()) {
    std::vector<NxU8> bytes(size);
    NxPMap pmap;
    // The size goes in as the room available. After a successful call the same field is taken as
    // the number of bytes to keep, so only that part of the buffer is copied into the record.
    pmap.dataSize = size;
    pmap.data = bytes.data();
    if (mesh->getPMapData(pmap)) {
      record->mPmapSize = pmap.dataSize;
      record->mPmapDensity = mesh->getPMapDensity();
      record->mPmapData.insert(record->mPmapData.end(), bytes.begin(),
                               bytes.begin() + pmap.dataSize);
    }
  }
  c_->mTriangleMeshes.items.push_back(std::move(record));
  return true;
}

bool CollectionExporter::exportConvexMesh(NxConvexMesh* mesh, const char* userProperties,
                                          const char* id) {
  if (!c_ || !mesh || Linked(c_->mConvexMeshes, mesh)) return false;
  const char* recordId = Given(id) ? Given(id) : MakeId("ConvexMesh_%zu", c_->mConvexMeshes.size());
  NxConvexMeshDesc desc;
  mesh->saveToDesc(desc);
  auto record = std::make_unique<ScnConvexMeshDesc>();
  record->mId = recordId;
  record->mUserProperties = Given(userProperties);
  record->mInstance = mesh;
  copyFromSdk(desc, *record);
  c_->mConvexMeshes.items.push_back(std::move(record));
  return true;
}

bool CollectionExporter::exportHeightField(NxHeightField* field, const char* userProperties,
                                           const char* id) {
  if (!c_ || !field || Linked(c_->mHeightFields, field)) return false;
  // Multiplied in 64 bits, since the product can pass 32: a stride of 4 with 65536 columns and
  // 65536 rows is 17179869184 bytes. Such a field, or an empty one, is refused below because
  // saveCells takes a 32-bit size.
  const uint64_t bytes =
      uint64_t(field->getSampleStride()) * field->getNbColumns() * field->getNbRows();
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return false;
  auto record = std::make_unique<ScnHeightFieldDesc>();
  record->mId = Given(id) ? Given(id) : MakeId("HeightField_%zu", c_->mHeightFields.size());
  record->mUserProperties = Given(userProperties);
  record->mInstance = field;
  NxHeightFieldDesc desc;
  field->saveToDesc(desc);
  std::vector<NxU8> samples(bytes);
  field->saveCells(samples.data(), NxU32(bytes));
  // The descriptor only points at the local buffer, so copyFromSdk has to run while `samples` is
  // still alive.
  desc.samples = samples.data();
  copyFromSdk(desc, *record);
  c_->mHeightFields.items.push_back(std::move(record));
  return true;
}

// Returns the id of a skeleton that is already stored, or the generated id of a new one. With an
// id given by the caller the new record is added as well, but the result is null.
const char* CollectionExporter::exportCCDSkeleton(NxCCDSkeleton* skeleton,
                                                  const char* userProperties, const char* id) {
  if (!c_ || !skeleton) return nullptr;
  if (const char* existing = skeletonIdByObject(c_, skeleton)) return existing;
  const char* given = Given(id);
  auto record = std::make_unique<ScnCCDSkeletonDesc>();
  record->mId = given ? given : MakeId("CCD_skeleton%zu", c_->mSkeletons.size());
  record->mUserProperties = Given(userProperties);
  NxSimpleTriangleMesh desc;
  if (skeleton->saveToDesc(desc)) copyFromSdk(desc, *record);
  record->mInstance = skeleton;
  const char* made = record->mId;
  c_->mSkeletons.items.push_back(std::move(record));
  return given ? nullptr : made;
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------
bool addActor(ScnPhysicsCollection* collection, NxActor* actor, const char* userProperties,
              const char* id) {
  CollectionExporter exporter(collection);
  return exporter.exportActor(actor, internString(userProperties), internString(id));
}

bool addJoint(ScnPhysicsCollection* collection, NxJoint* joint, const char* userProperties,
              const char* id) {
  CollectionExporter exporter(collection);
  return exporter.exportJoint(joint, internString(userProperties), internString(id));
}

// Lets the notify object choose the actors: one that gets no name, or an empty one, is skipped.
// The name is stored as the record's user properties, while the id is generated. Returns how many
// were added.
unsigned addSceneActors(ScnPhysicsCollection* collection, NxScene* scene, SCN_userNotify* notify) {
  if (!collection || !scene || !notify) return 0;
  unsigned added = 0;
  NxActor** actors = scene->getActors();
  const NxU32 count = scene->getNbActors();
  for (NxU32 i = 0; i < count; ++i) {
    // Reset for each actor, so a callback that leaves it alone does not reuse the name of the
    // previous actor.
    const char* name = nullptr;
    notify->onExportActorName(actors[i], name);
    if (!name || !*name) continue;
    if (addActor(collection, actors[i], name, nullptr)) ++added;
  }
  return added;
}

unsigned addSceneJoints(ScnPhysicsCollection* collection, NxScene* scene) {
  if (!collection || !scene) return 0;
  // The walk is finished before any export starts, and the joints are then exported from last to
  // first. Joints met as J0, J1, J2 in an empty scene record give J2 the id "Joint_0" and J0 the
  // id "Joint_2", if all three are exported.
  std::vector<NxJoint*> kept;
  kept.reserve(scene->getNbJoints());
  scene->resetJointIterator();
  while (NxJoint* joint = scene->getNextJoint()) {
    NxActor* a = nullptr;
    NxActor* b = nullptr;
    joint->getActors(&a, &b);
    // One actor in group 3 on either side is enough to leave the joint out. The null tests cover
    // joints attached to the world.
    if ((a && a->getGroup() == 3) || (b && b->getGroup() == 3)) continue;
    kept.push_back(joint);
  }
  unsigned added = 0;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    if (addJoint(collection, *it, nullptr, nullptr)) ++added;
  return added;
}

}  // namespace SCN
