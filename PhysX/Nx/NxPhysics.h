#pragma once
// The physics layer: an SDK object, scenes, actors, shapes, materials, joints and
// meshes, with user callbacks for contacts, triggers, contact modification and
// errors. The simulation runs on Bullet; nothing of Bullet is visible here.
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PhysX/Nx/NxDescs.h"

class NxScene;
class NxPhysicsSDK;
class NxJoint;
struct NxSceneImpl;
struct NxActorImpl;
class btCollisionShape;
class btCollisionObject;
class btTypedConstraint;

// ---------------------------------------------------------------------------
// User interfaces
// ---------------------------------------------------------------------------
class NxUserOutputStream {
 public:
  virtual ~NxUserOutputStream() = default;
  virtual void reportError(NxErrorCode code, const char* message, const char* file, int line) = 0;
  virtual NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
  virtual void print(const char* message) = 0;
};

class NxUserAllocator {
 public:
  virtual ~NxUserAllocator() = default;
  virtual void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className, int type) {
    return mallocDEBUG(size, fileName, line);
  }
  virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
  virtual void* malloc(size_t size, int type) { return malloc(size); }
  virtual void* malloc(size_t size) = 0;
  virtual void* realloc(void* memory, size_t size) = 0;
  virtual void free(void* memory) = 0;
  virtual void check() {}
};

// Byte stream used to hand cooked meshes to the SDK.
class NxStream {
 public:
  virtual ~NxStream() = default;
  virtual NxU8 readByte() const = 0;
  virtual NxU16 readWord() const = 0;
  virtual NxU32 readDword() const = 0;
  virtual NxF32 readFloat() const = 0;
  virtual NxF64 readDouble() const = 0;
  virtual void readBuffer(void* buffer, NxU32 size) const = 0;
  virtual NxStream& storeByte(NxU8 b) = 0;
  virtual NxStream& storeWord(NxU16 w) = 0;
  virtual NxStream& storeDword(NxU32 d) = 0;
  virtual NxStream& storeFloat(NxF32 f) = 0;
  virtual NxStream& storeDouble(NxF64 f) = 0;
  virtual NxStream& storeBuffer(const void* buffer, NxU32 size) = 0;
  // A reader that ran past the end of its data says so here; streams that cannot
  // tell answer false.
  virtual bool readFailed() const { return false; }
};

// The contact data of one actor pair: every shape pair, its patches (one per
// shape pair here) and their points.
typedef const void* NxConstContactStream;

struct NxContactPair {
  NxActor* actors[2] = {nullptr, nullptr};
  NxConstContactStream stream = nullptr;
  NxVec3 sumNormalForce;
  NxVec3 sumFrictionForce;
  bool isDeletedActor[2] = {false, false};
};

class NxContactStreamIterator {
 public:
  explicit NxContactStreamIterator(NxConstContactStream stream);
  bool goNextPair();
  bool goNextPatch();
  bool goNextPoint();
  NxU32 getNumPairs() const;
  NxShape* getShape(NxU32 index) const;
  NxU16 getShapeFlags() const { return 0; }
  NxU32 getNumPatches() const;
  NxU32 getNumPatchesRemaining() const;
  const NxVec3& getPatchNormal() const;
  NxU32 getNumPoints() const;
  NxU32 getNumPointsRemaining() const;
  const NxVec3& getPoint() const;
  NxReal getSeparation() const;
  NxU32 getFeatureIndex0() const;
  NxU32 getFeatureIndex1() const;
  NxReal getPointNormalForce() const;

 private:
  const void* stream_;
  int pair_ = -1;
  int patch_ = -1;
  int point_ = -1;
};

class NxUserContactReport {
 public:
  virtual ~NxUserContactReport() = default;
  virtual void onContactNotify(NxContactPair& pair, NxU32 events) = 0;
};

class NxUserTriggerReport {
 public:
  virtual ~NxUserTriggerReport() = default;
  virtual void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) = 0;
};

class NxUserContactModify {
 public:
  struct NxContactCallbackData {
    NxReal minImpulse = 0;
    NxReal maxImpulse = NX_MAX_REAL;
    NxVec3 error;
    NxVec3 target;
    NxVec3 localpos0, localpos1;
    NxQuat localorientation0, localorientation1;
    NxReal staticFriction0 = 0, staticFriction1 = 0;
    NxReal dynamicFriction0 = 0, dynamicFriction1 = 0;
    NxReal restitution = 0;
  };
  virtual ~NxUserContactModify() = default;
  virtual bool onContactConstraint(NxU32& changeFlags, const NxShape* shape0, const NxShape* shape1,
                                   const NxU32 featureIndex0, const NxU32 featureIndex1,
                                   NxContactCallbackData& data) = 0;
};

class NxUserNotify {
 public:
  virtual ~NxUserNotify() = default;
  // Return true to have the broken joint released by the scene.
  virtual bool onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint) = 0;
  virtual void onWake(NxActor** actors, NxU32 count) {}
  virtual void onSleep(NxActor** actors, NxU32 count) {}
};

struct NxRaycastHit {
  NxShape* shape = nullptr;
  NxVec3 worldImpact;
  NxVec3 worldNormal;
  NxU32 faceID = 0;
  NxU32 internalFaceID = 0;
  NxReal distance = 0;
  NxReal u = 0, v = 0;
  NxMaterialIndex materialIndex = 0;
  NxU32 flags = 0;
};

class NxUserRaycastReport {
 public:
  virtual ~NxUserRaycastReport() = default;
  // Return false to stop the query.
  virtual bool onHit(const NxRaycastHit& hit) = 0;
};

class NxUserEntityReport {
 public:
  virtual ~NxUserEntityReport() = default;
  virtual bool onEvent(NxU32 nbEntities, NxShape** entities) = 0;
};

struct NxSweepQueryHit {
  NxF32 t = 0;
  NxShape* hitShape = nullptr;
  NxShape* sweepShape = nullptr;
  void* userData = nullptr;
  NxU32 internalFaceID = 0;
  NxU32 faceID = 0;
  NxVec3 point;
  NxVec3 normal;
};
enum NxSweepFlags : int { NX_SF_STATICS = 1, NX_SF_DYNAMICS = 2, NX_SF_ASYNC = 4, NX_SF_ALL_HITS = 8 };

struct NxSceneStats {
  NxI32 numContacts = 0, maxContacts = 0;
  NxI32 numPairs = 0, maxPairs = 0;
  NxI32 numDynamicActorsInAwakeGroups = 0, maxDynamicActorsInAwakeGroups = 0;
  NxI32 numAxisConstraints = 0, maxAxisConstraints = 0;
  NxI32 numSolverBodies = 0, maxSolverBodies = 0;
  NxI32 numActors = 0, maxActors = 0;
  NxI32 numDynamicActors = 0, maxDynamicActors = 0;
  NxI32 numStaticShapes = 0, maxStaticShapes = 0;
  NxI32 numDynamicShapes = 0, maxDynamicShapes = 0;
  NxI32 numJoints = 0, maxJoints = 0;
  void reset() { *this = NxSceneStats(); }
};

struct NxDebugPoint { NxVec3 p; NxU32 color; };
struct NxDebugLine { NxVec3 p0, p1; NxU32 color; };
struct NxDebugTriangle { NxVec3 p0, p1, p2; NxU32 color; };

class NxDebugRenderable {
 public:
  NxU32 getNbPoints() const { return (NxU32)points.size(); }
  const NxDebugPoint* getPoints() const { return points.data(); }
  NxU32 getNbLines() const { return (NxU32)lines.size(); }
  const NxDebugLine* getLines() const { return lines.data(); }
  NxU32 getNbTriangles() const { return (NxU32)triangles.size(); }
  const NxDebugTriangle* getTriangles() const { return triangles.data(); }
  std::vector<NxDebugPoint> points;
  std::vector<NxDebugLine> lines;
  std::vector<NxDebugTriangle> triangles;
};

// ---------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------
class NxConvexMesh {
 public:
  bool saveToDesc(NxConvexMeshDesc& desc) const;
  NxU32 getReferenceCount() const { return refCount; }
  std::vector<NxVec3> points;    // hull points
  std::vector<NxU32> triangles;  // hull faces, 3 indices each
  NxU32 refCount = 0;
};

// A triangle mesh's page map: the bytes as the cooking tool made them.
struct NxPMap {
  NxU32 dataSize = 0;
  void* data = nullptr;
};

class NxTriangleMesh {
 public:
  NxTriangleMesh();
  ~NxTriangleMesh();
  bool saveToDesc(NxTriangleMeshDesc& desc) const;
  NxU32 getReferenceCount() const { return refCount; }
  NxMaterialIndex getTriangleMaterial(NxU32 triangleIndex) const {
    return triangleIndex < materials.size() ? materials[triangleIndex] : 0;
  }
  std::vector<NxVec3> points;
  std::vector<NxU32> triangles;       // 3 indices each
  std::vector<NxMaterialIndex> materials;  // one per triangle, may be empty
  NxU32 flags = 0;
  NxU32 refCount = 0;
  // The page map is kept and handed back as it was loaded; this layer pages
  // nothing in or out, so its density is only reported (0 until set).
  NxU32 getPMapSize() const { return (NxU32)pmap.size(); }
  NxU32 getPMapDensity() const { return pmapDensity; }
  // Copies the map into pmap.data (pmap.dataSize bytes at most) and sets
  // pmap.dataSize to the bytes copied; false when there is no map or no buffer.
  bool getPMapData(NxPMap& pmap) const;
  // Keeps a copy of the map; false for an empty one.
  bool loadPMap(const NxPMap& pmap);
  bool hasPMap() const { return !pmap.empty(); }
  std::vector<NxU8> pmap;
  NxU32 pmapDensity = 0;
  struct Shared;  // the Bullet view of the arrays, built once
  Shared* shared = nullptr;
};

class NxCCDSkeleton {
 public:
  NxU32 getReferenceCount() const { return refCount; }
  NxU32 saveToDesc(NxSimpleTriangleMesh& desc);
  std::vector<NxVec3> points;
  std::vector<NxU32> triangles;
  NxU32 flags = 0;
  NxU32 refCount = 0;
};

// Height fields are not simulated by this layer (NxPhysicsSDK::createHeightField
// answers null); the class holds what a descriptor gave it.
class NxHeightField {
 public:
  NxHeightFieldDesc desc;
  std::vector<NxU8> cells;
  NxU32 getNbRows() const { return desc.nbRows; }
  NxU32 getNbColumns() const { return desc.nbColumns; }
  NxU32 getSampleStride() const { return desc.sampleStride; }
  bool saveToDesc(NxHeightFieldDesc& out) const {
    out = desc;
    out.samples = nullptr;
    return true;
  }
  // Copies the samples into the buffer; the count of bytes written.
  NxU32 saveCells(void* destBuffer, NxU32 destBufferSize) const {
    NxU32 n = destBufferSize < cells.size() ? destBufferSize : (NxU32)cells.size();
    if (destBuffer && n) std::memcpy(destBuffer, cells.data(), n);
    return n;
  }
};

// ---------------------------------------------------------------------------
// Compartments: kept with their settings and handed back; every compartment is
// simulated with the rest of its scene.
// ---------------------------------------------------------------------------
class NxCompartment {
 public:
  NxCompartmentType getType() const { return desc_.type; }
  NxU32 getDeviceCode() const { return desc_.deviceCode; }
  NxReal getGridHashCellSize() const { return desc_.gridHashCellSize; }
  NxU32 getGridHashTablePower() const { return desc_.gridHashTablePower; }
  void setFlags(NxU32 flags) { desc_.flags = flags; }
  NxU32 getFlags() const { return desc_.flags; }
  void setTimeScale(NxReal scale) { desc_.timeScale = scale; }
  NxReal getTimeScale() const { return desc_.timeScale; }
  bool saveToDesc(NxCompartmentDesc& desc) const {
    desc = desc_;
    return true;
  }
  explicit NxCompartment(const NxCompartmentDesc& desc) : desc_(desc) {}

 private:
  NxCompartmentDesc desc_;
};

// ---------------------------------------------------------------------------
// Families this layer does not simulate. Their create calls report an error and
// answer null, so no object of these classes ever exists; the interfaces are
// here for callers written against the full SDK.
// ---------------------------------------------------------------------------
class NxCloth {
 public:
  virtual ~NxCloth() = default;
  virtual void attachToShape(const NxShape* shape, NxU32 attachmentFlags) = 0;
  virtual void attachToCore(NxActor* actor, NxReal impulseThreshold, NxReal penetrationDepth,
                            NxReal maxDeformationDistance) = 0;
  virtual void setShapePointers(NxShape** shapePointers, NxU32 numShapes) = 0;
  virtual void loadStateFromStream(NxStream& stream) = 0;
};
class NxSoftBody {
 public:
  virtual ~NxSoftBody() = default;
  virtual void attachToShape(const NxShape* shape, NxU32 attachmentFlags) = 0;
  virtual void setShapePointers(NxShape** shapePointers, NxU32 numShapes) = 0;
  virtual void loadStateFromStream(NxStream& stream) = 0;
};
class NxForceField {
 public:
  virtual ~NxForceField() = default;
  virtual void createShape(const NxForceFieldShapeDesc& desc) = 0;
};
class NxSpringAndDamperEffector {
 public:
  virtual ~NxSpringAndDamperEffector() = default;
};

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------
class NxMaterial {
 public:
  NxMaterialIndex getMaterialIndex() const { return index_; }
  void loadFromDesc(const NxMaterialDesc& desc);
  void saveToDesc(NxMaterialDesc& desc) const;
  NxScene& getScene() const { return *scene_; }
  void setDynamicFriction(NxReal v) { desc_.dynamicFriction = v; }
  NxReal getDynamicFriction() const { return desc_.dynamicFriction; }
  void setStaticFriction(NxReal v) { desc_.staticFriction = v; }
  NxReal getStaticFriction() const { return desc_.staticFriction; }
  void setRestitution(NxReal v) { desc_.restitution = v; }
  NxReal getRestitution() const { return desc_.restitution; }
  void setDynamicFrictionV(NxReal v) { desc_.dynamicFrictionV = v; }
  NxReal getDynamicFrictionV() const { return desc_.dynamicFrictionV; }
  void setStaticFrictionV(NxReal v) { desc_.staticFrictionV = v; }
  NxReal getStaticFrictionV() const { return desc_.staticFrictionV; }
  void setDirOfAnisotropy(const NxVec3& v) { desc_.dirOfAnisotropy = v; }
  NxVec3 getDirOfAnisotropy() const { return desc_.dirOfAnisotropy; }
  void setFlags(NxU32 f) { desc_.flags = f; }
  NxU32 getFlags() const { return desc_.flags; }
  void setFrictionCombineMode(NxCombineMode m) { desc_.frictionCombineMode = m; }
  NxCombineMode getFrictionCombineMode() const { return desc_.frictionCombineMode; }
  void setRestitutionCombineMode(NxCombineMode m) { desc_.restitutionCombineMode = m; }
  NxCombineMode getRestitutionCombineMode() const { return desc_.restitutionCombineMode; }
  // The spring the material was made with; false (nothing written) when none.
  bool getSpring(NxSpringDesc& spring) const {
    if (hasSpring_) spring = spring_;
    return hasSpring_;
  }
  void* userData = nullptr;

 private:
  friend class NxScene;
  NxMaterial(NxScene* scene, NxMaterialIndex index) : scene_(scene), index_(index) {}
  NxScene* scene_;
  NxMaterialIndex index_;
  NxMaterialDesc desc_;
  NxSpringDesc spring_;
  bool hasSpring_ = false;
};

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------
class NxBoxShape;
class NxSphereShape;
class NxCapsuleShape;
class NxConvexShape;
class NxTriangleMeshShape;
class NxPlaneShape;
class NxWheelShape;

class NxShape {
 public:
  virtual ~NxShape();
  NxActor& getActor() const { return *actor_; }
  NxShapeType getType() const { return type_; }
  // The shape as the given type, or null.
  void* is(NxShapeType type) { return type == type_ ? this : nullptr; }
  const void* is(NxShapeType type) const { return type == type_ ? this : nullptr; }
  NxBoxShape* isBox() { return (NxBoxShape*)is(NX_SHAPE_BOX); }
  NxSphereShape* isSphere() { return (NxSphereShape*)is(NX_SHAPE_SPHERE); }
  NxCapsuleShape* isCapsule() { return (NxCapsuleShape*)is(NX_SHAPE_CAPSULE); }
  NxConvexShape* isConvexMesh() { return (NxConvexShape*)is(NX_SHAPE_CONVEX); }
  NxTriangleMeshShape* isTriangleMesh() { return (NxTriangleMeshShape*)is(NX_SHAPE_MESH); }
  NxPlaneShape* isPlane() { return (NxPlaneShape*)is(NX_SHAPE_PLANE); }
  NxWheelShape* isWheel() { return (NxWheelShape*)is(NX_SHAPE_WHEEL); }

  void setGroup(NxCollisionGroup group);
  NxCollisionGroup getGroup() const { return group_; }
  void setGroupsMask(const NxGroupsMask& mask) { groupsMask_ = mask; }
  const NxGroupsMask getGroupsMask() const { return groupsMask_; }
  void setFlag(NxShapeFlag flag, bool value);
  bool getFlag(NxShapeFlag flag) const { return (flags_ & flag) != 0; }
  NxU32 getFlags() const { return flags_; }

  void setLocalPose(const NxMat34& pose);
  void setLocalPosition(const NxVec3& pos);
  void setLocalOrientation(const NxMat33& rot);
  NxMat34 getLocalPose() const { return localPose_; }
  NxVec3 getLocalPosition() const { return localPose_.t; }
  NxMat33 getLocalOrientation() const { return localPose_.M; }
  // Moves the shape in the world by changing its local pose on the actor.
  void setGlobalPose(const NxMat34& pose);
  void setGlobalPosition(const NxVec3& pos);
  void setGlobalOrientation(const NxMat33& rot);
  NxMat34 getGlobalPose() const;
  NxVec3 getGlobalPosition() const { return getGlobalPose().t; }
  NxMat33 getGlobalOrientation() const { return getGlobalPose().M; }

  void setMaterial(NxMaterialIndex index) { material_ = index; }
  NxMaterialIndex getMaterial() const { return material_; }
  void setSkinWidth(NxReal w) { skinWidth_ = w; }
  NxReal getSkinWidth() const { return skinWidth_; }
  void getWorldBounds(NxBounds3& dest) const;
  // The same for the actor at `actorPose` (its getGlobalPose), read once by a
  // caller that walks several shapes.
  void getWorldBounds(NxBounds3& dest, const NxMat34& actorPose) const;
  void setCCDSkeleton(NxCCDSkeleton* skeleton) {
    if (ccd_) --ccd_->refCount;
    ccd_ = skeleton;
    if (ccd_) ++ccd_->refCount;
  }
  NxCCDSkeleton* getCCDSkeleton() const { return ccd_; }
  void setName(const char* name) { name_ = name ? name : ""; }
  const char* getName() const { return name_.c_str(); }
  bool checkOverlapAABB(const NxBounds3& worldBounds) const;

  void* userData = nullptr;
  void* appData = nullptr;

  // Layer internals.
  btCollisionShape* bulletShape() const { return bt_; }
  int childIndex = -1;     // index in the actor's compound, -1 when alone or a trigger
  btCollisionObject* triggerObject = nullptr;  // set while the shape is a trigger
  NxReal density = 1.0f, mass = -1.0f;

 protected:
  NxShape(NxActor* actor, const NxShapeDesc& desc);
  void saveBase(NxShapeDesc& desc) const;
  friend class NxActor;
  friend struct NxSceneImpl;
  NxActor* actor_;
  NxShapeType type_;
  NxMat34 localPose_;
  NxU32 flags_;
  NxCollisionGroup group_;
  NxGroupsMask groupsMask_;
  NxMaterialIndex material_;
  NxReal skinWidth_;
  NxCCDSkeleton* ccd_;
  std::string name_;
  btCollisionShape* bt_ = nullptr;
};

class NxBoxShape : public NxShape {
 public:
  NxBoxShape(NxActor* actor, const NxBoxShapeDesc& desc);
  void setDimensions(const NxVec3& vec);
  NxVec3 getDimensions() const { return dims_; }
  void getWorldOBB(NxBox& obb) const;
  void saveToDesc(NxBoxShapeDesc& desc) const { saveBase(desc); desc.dimensions = dims_; }

 private:
  NxVec3 dims_;
};

class NxSphereShape : public NxShape {
 public:
  NxSphereShape(NxActor* actor, const NxSphereShapeDesc& desc);
  NxReal getRadius() const { return radius_; }
  void setRadius(NxReal r);
  void saveToDesc(NxSphereShapeDesc& desc) const { saveBase(desc); desc.radius = radius_; }

 private:
  NxReal radius_;
};

class NxCapsuleShape : public NxShape {
 public:
  NxCapsuleShape(NxActor* actor, const NxCapsuleShapeDesc& desc);
  NxReal getRadius() const { return radius_; }
  NxReal getHeight() const { return height_; }
  void setDimensions(NxReal radius, NxReal height);
  // The capsule's own flags (NX_SWEPT_SHAPE).
  NxU32 getCapsuleFlags() const { return capsuleFlags_; }
  void saveToDesc(NxCapsuleShapeDesc& desc) const {
    saveBase(desc); desc.radius = radius_; desc.height = height_; desc.flags = capsuleFlags_;
  }

 private:
  NxReal radius_, height_;
  NxU32 capsuleFlags_;
};

class NxConvexShape : public NxShape {
 public:
  NxConvexShape(NxActor* actor, const NxConvexShapeDesc& desc);
  ~NxConvexShape() override;
  NxConvexMesh& getConvexMesh() { return *mesh_; }
  void saveToDesc(NxConvexShapeDesc& desc) const {
    saveBase(desc); desc.meshData = mesh_; desc.meshFlags = meshFlags_;
  }

 private:
  NxConvexMesh* mesh_;
  NxU32 meshFlags_;
};

class NxTriangleMeshShape : public NxShape {
 public:
  NxTriangleMeshShape(NxActor* actor, const NxTriangleMeshShapeDesc& desc);
  ~NxTriangleMeshShape() override;
  NxTriangleMesh& getTriangleMesh() { return *mesh_; }
  void saveToDesc(NxTriangleMeshShapeDesc& desc) const {
    saveBase(desc); desc.meshData = mesh_; desc.meshFlags = meshFlags_; desc.meshPagingMode = paging_;
  }

 private:
  NxTriangleMesh* mesh_;
  NxU32 meshFlags_;
  NxMeshPagingMode paging_;
};

class NxPlaneShape : public NxShape {
 public:
  NxPlaneShape(NxActor* actor, const NxPlaneShapeDesc& desc);
  NxPlane getPlane() const { return plane_; }
  void saveToDesc(NxPlaneShapeDesc& desc) const { saveBase(desc); desc.normal = plane_.normal; desc.d = plane_.d; }

 private:
  NxPlane plane_;
};

// Wheel shapes are kept as data; they take part in no collision (vehicles use
// capsule wheels).
class NxWheelShape : public NxShape {
 public:
  NxWheelShape(NxActor* actor, const NxWheelShapeDesc& desc);
  void saveToDesc(NxWheelShapeDesc& desc) const;
  void setMotorTorque(NxReal t) { wheel_.motorTorque = t; }
  NxReal getMotorTorque() const { return wheel_.motorTorque; }
  void setBrakeTorque(NxReal t) { wheel_.brakeTorque = t; }
  NxReal getBrakeTorque() const { return wheel_.brakeTorque; }
  void setSteerAngle(NxReal a) { wheel_.steerAngle = a; }
  NxReal getSteerAngle() const { return wheel_.steerAngle; }
  NxReal getAxleSpeed() const { return 0; }
  NxReal getRadius() const { return wheel_.radius; }

 private:
  NxWheelShapeDesc wheel_;
};

// ---------------------------------------------------------------------------
// Actors
// ---------------------------------------------------------------------------
class NxActor {
 public:
  NxScene& getScene() const { return *scene_; }
  void setName(const char* name) { name_ = name ? name : ""; }
  const char* getName() const { return name_.c_str(); }
  void* userData = nullptr;

  bool isDynamic() const { return dynamic_; }
  void setGroup(NxActorGroup group) { group_ = group; }
  NxActorGroup getGroup() const { return group_; }
  void setDominanceGroup(NxDominanceGroup group) { dominance_ = group; }
  NxDominanceGroup getDominanceGroup() const { return dominance_; }
  void raiseActorFlag(NxActorFlag flag);
  void clearActorFlag(NxActorFlag flag);
  bool readActorFlag(NxActorFlag flag) const { return (actorFlags_ & flag) != 0; }
  void raiseBodyFlag(NxBodyFlag flag);
  void clearBodyFlag(NxBodyFlag flag);
  bool readBodyFlag(NxBodyFlag flag) const { return (bodyFlags_ & flag) != 0; }
  void setContactReportFlags(NxU32 flags) { contactReportFlags_ = flags; }
  NxU32 getContactReportFlags() const { return contactReportFlags_; }

  void setGlobalPose(const NxMat34& pose);
  void setGlobalPosition(const NxVec3& pos);
  void setGlobalOrientation(const NxMat33& rot);
  void setGlobalOrientationQuat(const NxQuat& q);
  NxMat34 getGlobalPose() const;
  NxVec3 getGlobalPosition() const { return getGlobalPose().t; }
  NxMat33 getGlobalOrientation() const { return getGlobalPose().M; }
  NxQuat getGlobalOrientationQuat() const;
  // Kinematic targets, reached in the next step.
  void moveGlobalPose(const NxMat34& pose);
  void moveGlobalPosition(const NxVec3& pos);
  void moveGlobalOrientation(const NxMat33& rot);
  void moveGlobalOrientationQuat(const NxQuat& q);

  NxShape* createShape(const NxShapeDesc& desc);
  void releaseShape(NxShape& shape);
  NxU32 getNbShapes() const { return (NxU32)shapes_.size(); }
  NxShape* const* getShapes() const { return shapes_.data(); }

  // Mass frame: the centre of mass relative to the actor.
  void setCMassOffsetLocalPose(const NxMat34& pose);
  void setCMassOffsetLocalPosition(const NxVec3& pos);
  void setCMassOffsetLocalOrientation(const NxMat33& rot);
  void setCMassOffsetGlobalPose(const NxMat34& pose);
  void setCMassOffsetGlobalPosition(const NxVec3& pos);
  void setCMassGlobalPosition(const NxVec3& pos);
  NxMat34 getCMassLocalPose() const { return massLocalPose_; }
  NxVec3 getCMassLocalPosition() const { return massLocalPose_.t; }
  NxMat34 getCMassGlobalPose() const { return getGlobalPose() * massLocalPose_; }
  NxVec3 getCMassGlobalPosition() const { return getCMassGlobalPose().t; }
  void setMass(NxReal mass);
  NxReal getMass() const { return mass_; }
  void setMassSpaceInertiaTensor(const NxVec3& m);
  NxVec3 getMassSpaceInertiaTensor() const { return inertia_; }
  // Mass from the shapes: the given total mass when positive, else density times
  // the shapes' volume.
  bool updateMassFromShapes(NxReal density, NxReal totalMass);

  void setLinearDamping(NxReal d);
  NxReal getLinearDamping() const { return linDamping_; }
  void setAngularDamping(NxReal d);
  NxReal getAngularDamping() const { return angDamping_; }
  void setLinearVelocity(const NxVec3& v);
  void setAngularVelocity(const NxVec3& v);
  NxVec3 getLinearVelocity() const;
  NxVec3 getAngularVelocity() const;
  // Angular speed limit applied in every step; 0 or less: the SDK's
  // NX_MAX_ANGULAR_VELOCITY.
  void setMaxAngularVelocity(NxReal v) { maxAngVel_ = v; }
  NxReal getMaxAngularVelocity() const { return maxAngVel_; }
  void setCCDMotionThreshold(NxReal t);
  NxReal getCCDMotionThreshold() const { return ccdThreshold_; }
  void setLinearMomentum(const NxVec3& m) { if (mass_ > 0) setLinearVelocity(m / mass_); }
  NxVec3 getLinearMomentum() const { return getLinearVelocity() * mass_; }
  // The scene's solver runs as many sweeps as the most demanding awake body asks for.
  void setSolverIterationCount(NxU32 n) { solverIterations_ = n < 1 ? 1 : n; }
  NxU32 getSolverIterationCount() const { return solverIterations_; }

  void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addLocalForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addLocalForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addLocalTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);
  NxReal computeKineticEnergy() const;
  NxVec3 getPointVelocity(const NxVec3& point) const;
  NxVec3 getLocalPointVelocity(const NxVec3& point) const;

  bool isGroupSleeping() const { return isSleeping(); }
  bool isSleeping() const;
  NxReal getSleepLinearVelocity() const { return sleepLin_; }
  NxReal getSleepAngularVelocity() const { return sleepAng_; }
  void setSleepLinearVelocity(NxReal v);
  void setSleepAngularVelocity(NxReal v);
  NxReal getSleepEnergyThreshold() const { return sleepEnergy_; }
  // With NX_BF_ENERGY_SLEEP_TEST and a threshold of 0 or more, the body falls
  // asleep once its kinetic energy per unit mass stays under the threshold;
  // a negative threshold keeps the sleep velocities.
  void setSleepEnergyThreshold(NxReal t);
  void wakeUp(NxReal wakeCounterValue = 0.4f);
  void putToSleep();

  // Writes the actor back into descriptors (shapes are not written).
  void saveToDesc(NxActorDesc& desc) const;
  bool saveBodyToDesc(NxBodyDesc& desc) const;
  NxCompartment* getCompartment() const { return compartment_; }

  // Sweeps the actor's shapes along motion; hits go to the buffer (at most
  // bufferSize), the count is returned.
  NxU32 linearSweep(const NxVec3& motion, NxU32 flags, void* userData, NxU32 nbShapes,
                    NxSweepQueryHit* shapes, void* callback = nullptr, const void* sweepCache = nullptr);

  // Layer internals.
  NxActorImpl* impl() const { return impl_; }
  void rebuildCollisionShape();
  // Whether every shape of the actor is in `group` (and it has one), read
  // from the actor alone: the shapes' common group is kept as they change.
  bool shapesInGroup(NxCollisionGroup group) const { return shapesGroup_ == int(group); }

 private:
  friend class NxScene;
  friend struct NxSceneImpl;
  friend class NxShape;
  NxActor(NxScene* scene, const NxActorDesc& desc);
  ~NxActor();
  void applyBodyFlags();
  void applyMass();
  void applySleepThresholds();
  void placeBody(const NxMat34& pose);
  void setMassFrame(const NxMat34& frame);
  void keepShapesGroup();

  NxScene* scene_;
  NxActorImpl* impl_;
  std::vector<NxShape*> shapes_;
  std::string name_;
  bool dynamic_;
  NxActorGroup group_;
  NxDominanceGroup dominance_;
  NxU32 actorFlags_;
  NxU32 bodyFlags_ = 0;
  int shapesGroup_ = -1;  // the group all shapes share, -1 when they differ or there are none
  NxU32 contactReportFlags_;
  NxMat34 massLocalPose_;
  NxReal mass_ = 0;
  NxVec3 inertia_;
  NxReal linDamping_ = 0, angDamping_ = 0.05f;
  NxReal maxAngVel_ = -1, ccdThreshold_ = 0;
  NxReal sleepLin_ = -1, sleepAng_ = -1, sleepEnergy_ = -1;
  NxU32 solverIterations_ = 4;
  NxReal wakeCounter_ = 0.4f;
  NxCompartment* compartment_ = nullptr;
  bool ready_ = false;  // set once the body may enter the world
};

// ---------------------------------------------------------------------------
// Joints
// ---------------------------------------------------------------------------
class NxJoint {
 public:
  virtual ~NxJoint();
  NxJointType getType() const { return type_; }
  void getActors(NxActor** actor1, NxActor** actor2) { *actor1 = actors_[0]; *actor2 = actors_[1]; }
  void setBreakable(NxReal maxForce, NxReal maxTorque);
  void getBreakable(NxReal& maxForce, NxReal& maxTorque) { maxForce = maxForce_; maxTorque = maxTorque_; }
  NxJointState getState() const;
  NxScene& getScene() const { return *scene_; }
  void setGlobalAnchor(const NxVec3& anchor);
  void setGlobalAxis(const NxVec3& axis);
  NxVec3 getGlobalAnchor() const;
  NxVec3 getGlobalAxis() const;
  void setName(const char* name) { name_ = name ? name : ""; }
  const char* getName() const { return name_.c_str(); }
  void* userData = nullptr;
  void* appData = nullptr;
  // Revolute joints: current angle (radians) and angular velocity.
  NxReal getAngle() const;
  NxReal getVelocity() const;
  void setMotor(const NxMotorDesc& motor);

  // The descriptor the joint was made from (with the current breakable limits).
  const NxJointDesc& desc() const { return *desc_; }

  // The joint itself when it is of type `type`, else null.
  NxJoint* is(NxJointType type) { return type_ == type ? this : nullptr; }
  // Writes the joint back into a descriptor of its own type (false, nothing
  // written, for another type): its actors, frames, limits, breakable limits and
  // name as they are now.
  bool saveToDesc(NxPrismaticJointDesc& desc) const;
  bool saveToDesc(NxRevoluteJointDesc& desc) const;
  bool saveToDesc(NxCylindricalJointDesc& desc) const;
  bool saveToDesc(NxSphericalJointDesc& desc) const;
  bool saveToDesc(NxPointOnLineJointDesc& desc) const;
  bool saveToDesc(NxPointInPlaneJointDesc& desc) const;
  bool saveToDesc(NxDistanceJointDesc& desc) const;
  bool saveToDesc(NxPulleyJointDesc& desc) const;
  bool saveToDesc(NxFixedJointDesc& desc) const;
  bool saveToDesc(NxD6JointDesc& desc) const;

  // Limit point and limit planes. They are kept and handed back in the order
  // they were added; Bullet's constraints do not enforce them.
  void setLimitPoint(const NxVec3& point, bool pointIsOnActor2 = true);
  // The limit point; the result says whether it is fixed on the second actor.
  bool getLimitPoint(NxVec3& worldLimitPoint) const;
  // A plane through `pointInPlane` with the given normal; false for a zero normal.
  bool addLimitPlane(const NxVec3& normal, const NxVec3& pointInPlane, NxReal restitution = 0.0f);
  void purgeLimitPlanes();
  void resetLimitPlaneIterator() { planeIterator_ = 0; }
  bool hasMoreLimitPlanes() const { return planeIterator_ < limitPlanes_.size(); }
  // The next plane as normal and d (normal . x + d = 0); false when none is left.
  bool getNextLimitPlane(NxVec3& planeNormal, NxReal& planeD, NxReal* restitution = nullptr);
  btTypedConstraint* constraint() const { return bt_; }

 private:
  friend class NxScene;
  friend struct NxSceneImpl;
  NxJoint(NxScene* scene, const NxJointDesc& desc);
  void build();
  // The constraint is in the world exactly while every body it links is: a
  // body without solid shapes stays out of the world, and a constraint to it
  // would corrupt the world's island bookkeeping.
  void syncWithWorld();
  NxScene* scene_;
  NxJointType type_;
  NxActor* actors_[2];
  NxReal maxForce_, maxTorque_;
  std::string name_;
  std::unique_ptr<NxJointDesc> desc_;
  btTypedConstraint* bt_ = nullptr;
  bool inWorld_ = false;
  bool noCollide_ = false;
  bool broken_ = false;

  template <class Desc>
  bool saveTyped(Desc& desc) const;
  struct LimitPlane {
    NxVec3 normal;
    NxReal d, restitution;
  };
  NxVec3 limitPoint_;
  bool limitPointOnActor2_ = true;
  std::vector<LimitPlane> limitPlanes_;
  size_t planeIterator_ = 0;
};

// ---------------------------------------------------------------------------
// Scene
// ---------------------------------------------------------------------------
class NxFluid;

class NxScene {
 public:
  NxPhysicsSDK& getPhysicsSDK() { return *sdk_; }
  void setName(const char* name) { name_ = name ? name : ""; }
  const char* getName() const { return name_.c_str(); }
  void* userData = nullptr;

  void setGravity(const NxVec3& g);
  void getGravity(NxVec3& g) const;

  NxActor* createActor(const NxActorDesc& desc);
  void releaseActor(NxActor& actor);
  NxU32 getNbActors() const { return (NxU32)actors_.size(); }
  NxActor** getActors() { return actors_.data(); }
  NxU32 getNbStaticShapes() const;
  NxU32 getNbDynamicShapes() const;

  NxJoint* createJoint(const NxJointDesc& desc);
  void releaseJoint(NxJoint& joint);
  NxU32 getNbJoints() const { return (NxU32)joints_.size(); }
  void resetJointIterator() { jointIterator_ = 0; }
  NxJoint* getNextJoint() {
    return jointIterator_ < joints_.size() ? joints_[jointIterator_++] : nullptr;
  }

  NxMaterial* createMaterial(const NxMaterialDesc& desc);
  void releaseMaterial(NxMaterial& material);
  NxU32 getNbMaterials() const;
  NxMaterialIndex getHighestMaterialIndex() const { return (NxMaterialIndex)(materials_.size() - 1); }
  // The material of an index; an unused index gives the default material 0.
  NxMaterial* getMaterialFromIndex(NxMaterialIndex index);

  // Fluids are simulated by the layer's own particle code (NxFluid.h); the
  // scene owns them until released or until it goes.
  NxFluid* createFluid(const NxFluidDesc& desc);
  void releaseFluid(NxFluid& fluid);
  NxU32 getNbFluids() const { return (NxU32)fluids_.size(); }
  NxFluid** getFluids() { return fluids_.data(); }
  // Not simulated by this layer: each reports an error and answers null.
  NxCloth* createCloth(const NxClothDesc& desc);
  NxSoftBody* createSoftBody(const NxSoftBodyDesc& desc);
  NxForceField* createForceField(const NxForceFieldDesc& desc);
  NxSpringAndDamperEffector* createSpringAndDamperEffector(const NxSpringAndDamperEffectorDesc& desc);

  // Compartments, owned by the scene until it goes.
  NxCompartment* createCompartment(const NxCompartmentDesc& desc);
  NxU32 getNbCompartments() const { return (NxU32)compartments_.size(); }
  // Copies up to bufferSize compartments from usersIterator on into the buffer and
  // advances the iterator; the count copied.
  NxU32 getCompartmentArray(NxCompartment** userBuffer, NxU32 bufferSize, NxU32& usersIterator) const;

  // The groups-mask filter settings. They are kept and handed back; collisions
  // are filtered by collision groups, group pairs and pair flags only.
  void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2) {
    filterOps_[0] = op0, filterOps_[1] = op1, filterOps_[2] = op2;
  }
  void getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const {
    op0 = filterOps_[0], op1 = filterOps_[1], op2 = filterOps_[2];
  }
  void setFilterBool(bool flag) { filterBool_ = flag; }
  bool getFilterBool() const { return filterBool_; }
  void setFilterConstant0(const NxGroupsMask& mask) { filterConstant_[0] = mask; }
  void setFilterConstant1(const NxGroupsMask& mask) { filterConstant_[1] = mask; }
  NxGroupsMask getFilterConstant0() const { return filterConstant_[0]; }
  NxGroupsMask getFilterConstant1() const { return filterConstant_[1]; }

  // Filtering.
  void setGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2, bool enable);
  bool getGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2) const;
  void setActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2, NxU32 flags);
  NxU32 getActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2) const;
  void setActorPairFlags(NxActor& a1, NxActor& a2, NxU32 flags);
  NxU32 getActorPairFlags(NxActor& a1, NxActor& a2) const;
  void setShapePairFlags(NxShape& s1, NxShape& s2, NxU32 flags);
  NxU32 getShapePairFlags(NxShape& s1, NxShape& s2) const;
  void setDominanceGroupPair(NxDominanceGroup g1, NxDominanceGroup g2, NxConstraintDominance& dominance);
  NxConstraintDominance getDominanceGroupPair(NxDominanceGroup g1, NxDominanceGroup g2) const;

  // Stepping. simulate runs the step at once; fetchResults hands out the step's
  // contact, trigger and joint-break reports.
  void setTiming(NxReal maxTimestep = 1.0f / 60.0f, NxU32 maxIter = 8,
                 NxTimeStepMethod method = NX_TIMESTEP_FIXED);
  void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method,
                 NxU32* numSubSteps = nullptr) const;
  void simulate(NxReal elapsedTime);
  bool checkResults(NxSimulationStatus status, bool block = false);
  bool fetchResults(NxSimulationStatus status, bool block = false, NxU32* errorState = nullptr);
  void flushStream() {}
  void flushCaches() {}

  void setUserNotify(NxUserNotify* n) { userNotify_ = n; }
  NxUserNotify* getUserNotify() const { return userNotify_; }
  void setUserContactModify(NxUserContactModify* m) { contactModify_ = m; }
  NxUserContactModify* getUserContactModify() const { return contactModify_; }
  void setUserTriggerReport(NxUserTriggerReport* r) { triggerReport_ = r; }
  NxUserTriggerReport* getUserTriggerReport() const { return triggerReport_; }
  void setUserContactReport(NxUserContactReport* r) { contactReport_ = r; }
  NxUserContactReport* getUserContactReport() const { return contactReport_; }

  void getStats(NxSceneStats& stats) const;
  // Debug geometry of the last step as the SDK's visualization parameters select.
  const NxDebugRenderable* getDebugRenderable();

  // Queries (world space, metres).
  NxShape* raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit,
                               NxU32 groups = 0xffffffff, NxReal maxDist = NX_MAX_REAL,
                               NxU32 hintFlags = 0xffffffff, const NxGroupsMask* groupsMask = nullptr,
                               NxShape** cache = nullptr) const;
  bool raycastAnyShape(const NxRay& worldRay, NxShapesType shapeType, NxU32 groups = 0xffffffff,
                       NxReal maxDist = NX_MAX_REAL, const NxGroupsMask* groupsMask = nullptr,
                       NxShape** cache = nullptr) const;
  NxU32 raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType,
                         NxU32 groups = 0xffffffff, NxReal maxDist = NX_MAX_REAL,
                         NxU32 hintFlags = 0xffffffff, const NxGroupsMask* groupsMask = nullptr) const;
  NxU32 overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, NxU32 nbShapes,
                            NxShape** shapes, NxUserEntityReport* callback, NxU32 activeGroups = 0xffffffff,
                            const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);
  NxU32 overlapAABBShapes(const NxBounds3& worldBounds, NxShapesType shapeType, NxU32 nbShapes,
                          NxShape** shapes, NxUserEntityReport* callback, NxU32 activeGroups = 0xffffffff,
                          const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);
  NxU32 overlapOBBShapes(const NxBox& worldBox, NxShapesType shapeType, NxU32 nbShapes,
                         NxShape** shapes, NxUserEntityReport* callback, NxU32 activeGroups = 0xffffffff,
                         const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);
  NxU32 overlapCapsuleShapes(const NxCapsule& worldCapsule, NxShapesType shapeType, NxU32 nbShapes,
                             NxShape** shapes, NxUserEntityReport* callback,
                             NxU32 activeGroups = 0xffffffff, const NxGroupsMask* groupsMask = nullptr,
                             bool accurateCollision = false);
  // Sweeps a sphere along motion (metres) against the queryable shapes of the
  // groups, statics and/or dynamics by the sweep flags; the hits, nearest first,
  // go to the buffer (at most nbShapes; the count written). A zero motion hits
  // nothing.
  NxU32 linearSphereSweep(const NxSphere& worldSphere, const NxVec3& motion, NxU32 flags, void* userData,
                          NxU32 nbShapes, NxSweepQueryHit* shapes, void* callback = nullptr,
                          NxU32 activeGroups = 0xffffffff, const NxGroupsMask* groupsMask = nullptr);
  // The shapes whose world bounds are not wholly on the outer side (normal . p + d > 0) of
  // any of the planes; the count written (at most nbShapes).
  NxU32 cullShapes(NxU32 nbPlanes, const NxPlane* worldPlanes, NxShapesType shapeType, NxU32 nbShapes,
                   NxShape** shapes, NxUserEntityReport* callback, NxU32 activeGroups = 0xffffffff,
                   const NxGroupsMask* groupsMask = nullptr);

  // Layer internals.
  NxSceneImpl* impl() const { return impl_; }

 private:
  friend class NxPhysicsSDK;
  friend class NxActor;
  friend class NxJoint;
  friend struct NxSceneImpl;
  NxScene(NxPhysicsSDK* sdk, const NxSceneDesc& desc);
  ~NxScene();

  NxPhysicsSDK* sdk_;
  NxSceneImpl* impl_;
  std::string name_;
  std::vector<NxActor*> actors_;
  std::vector<NxJoint*> joints_;
  std::vector<NxMaterial*> materials_;  // by index; released slots are null
  std::vector<NxFluid*> fluids_;
  void stepFluids(NxReal elapsed);
  size_t jointIterator_ = 0;
  NxUserNotify* userNotify_ = nullptr;
  NxUserContactModify* contactModify_ = nullptr;
  NxUserTriggerReport* triggerReport_ = nullptr;
  NxUserContactReport* contactReport_ = nullptr;
  std::vector<std::unique_ptr<NxCompartment>> compartments_;
  NxFilterOp filterOps_[3] = {NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND};
  bool filterBool_ = false;
  NxGroupsMask filterConstant_[2];
};

// ---------------------------------------------------------------------------
// SDK
// ---------------------------------------------------------------------------
class NxPhysicsSDK {
 public:
  void release();
  bool setParameter(NxParameter param, NxReal value);
  NxReal getParameter(NxParameter param) const;
  NxScene* createScene(const NxSceneDesc& desc);
  void releaseScene(NxScene& scene);
  NxU32 getNbScenes() const { return (NxU32)scenes_.size(); }
  NxScene* getScene(NxU32 i) { return i < scenes_.size() ? scenes_[i] : nullptr; }

  NxConvexMesh* createConvexMesh(const NxStream& stream);
  void releaseConvexMesh(NxConvexMesh& mesh);
  NxTriangleMesh* createTriangleMesh(const NxStream& stream);
  void releaseTriangleMesh(NxTriangleMesh& mesh);
  NxCCDSkeleton* createCCDSkeleton(const NxSimpleTriangleMesh& mesh);
  void releaseCCDSkeleton(NxCCDSkeleton& skeleton);
  // Not simulated by this layer: each reports an error and answers null.
  NxHeightField* createHeightField(const NxHeightFieldDesc& desc);
  NxClothMesh* createClothMesh(const NxStream& stream);
  NxSoftBodyMesh* createSoftBodyMesh(const NxStream& stream);
  NxU32 getNbConvexMeshes() const { return (NxU32)convexMeshes_.size(); }
  NxU32 getNbTriangleMeshes() const { return (NxU32)triangleMeshes_.size(); }
  NxU32 getNbCCDSkeletons() const { return (NxU32)ccdSkeletons_.size(); }

  NxUserOutputStream* getOutputStream() const { return output_; }
  // Reports an error through the output stream given at creation.
  void report(NxErrorCode code, const char* message, const char* file, int line) const;
  // Reports, as a warning and only the first time for each key, that a
  // setting was taken but this layer does not simulate it.
  void reportUnsupportedOnce(const std::string& key, const std::string& message, const char* file, int line);

 private:
  friend NxPhysicsSDK* NxCreatePhysicsSDK(NxU32, NxUserAllocator*, NxUserOutputStream*,
                                          const NxPhysicsSDKDesc&, NxSDKCreateError*);
  NxPhysicsSDK(NxUserOutputStream* output, const NxPhysicsSDKDesc& desc);
  ~NxPhysicsSDK();
  NxUserOutputStream* output_;
  NxPhysicsSDKDesc desc_;
  NxReal params_[NX_PARAMS_NUM_VALUES];
  std::set<std::string> reportedUnsupported_;
  std::vector<NxScene*> scenes_;
  std::vector<NxConvexMesh*> convexMeshes_;
  std::vector<NxTriangleMesh*> triangleMeshes_;
  std::vector<NxCCDSkeleton*> ccdSkeletons_;
};

// Creates the one SDK instance (a second call while one exists fails with
// NXCE_IN_USE_ERROR); a version other than NX_PHYSICS_SDK_VERSION fails with
// NXCE_WRONG_VERSION.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);
NxPhysicsSDK* NxGetPhysicsSDK();

// Utility helpers.
void NxJointDesc_SetGlobalAnchor(NxJointDesc& desc, const NxVec3& wsAnchor);
void NxJointDesc_SetGlobalAxis(NxJointDesc& desc, const NxVec3& wsAxis);
// Segment against an oriented box (centre, half extents, rotation).
bool NxSegmentOBBIntersect(const NxVec3& p0, const NxVec3& p1, const NxVec3& center,
                           const NxVec3& extents, const NxMat33& rot);
// Full separating-axis test of two oriented boxes.
bool NxBoxBoxIntersect(const NxVec3& extents0, const NxVec3& center0, const NxMat33& rotation0,
                       const NxVec3& extents1, const NxVec3& center1, const NxMat33& rotation1,
                       bool fullTest);
