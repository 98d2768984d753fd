#pragma once
// Private to the physics layer: how scenes and actors sit on Bullet.
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"

// btCollisionObject user index: what the object stands for.
enum NxObjectKind : int { NX_OBJ_ACTOR = 1, NX_OBJ_TRIGGER = 2 };

// Whether an actor's body may have a shape in one of the groups (bit g for
// group g): its second user index holds the groups of all the actor's shapes
// (NxActor::keepShapesGroup). False means that no shape of it is in any.
inline bool ShapeGroupsMeet(const btCollisionObject* o, NxU32 groups) {
  return (NxU32(o->getUserIndex2()) & groups) != 0;
}

inline btVector3 toBt(const NxVec3& v) { return btVector3(v.x, v.y, v.z); }
inline NxVec3 toNx(const btVector3& v) { return NxVec3(v.x(), v.y(), v.z()); }
inline btMatrix3x3 toBt(const NxMat33& m) {
  return btMatrix3x3(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0],
                     m.m[2][1], m.m[2][2]);
}
inline NxMat33 toNx(const btMatrix3x3& b) {
  NxMat33 m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = b[r][c];
  return m;
}
inline btTransform toBt(const NxMat34& p) { return btTransform(toBt(p.M), toBt(p.t)); }
inline NxMat34 toNx(const btTransform& t) { return NxMat34(toNx(t.getBasis()), toNx(t.getOrigin())); }

struct NxActorImpl {
  btRigidBody* body = nullptr;
  // A kinematic body's target, which Bullet reads as a step starts. It is the
  // body's motion state only while the body is kinematic: a read is a plain
  // copy, and free bodies skip Bullet's motion-state sync after each step.
  struct KinematicTarget : btMotionState {
    btTransform pose = btTransform::getIdentity();
    void getWorldTransform(btTransform& t) const override { t = pose; }
    void setWorldTransform(const btTransform& t) override { pose = t; }
  };
  KinematicTarget target;
  btCompoundShape* compound = nullptr;  // when the actor has several solid shapes
  btEmptyShape* empty = nullptr;        // when it has none
  bool inWorld = false;
  std::vector<NxShape*> solid;  // shapes in the body's collision shape, by child index
  // The actor's mass frame in Bullet's form and its inverse, kept with it so
  // that pose reads and kinematic moves do not convert and invert it each time;
  // an exact identity frame skips the product altogether.
  btTransform massFrame = btTransform::getIdentity();
  btTransform toMassFrame = btTransform::getIdentity();
  bool massFrameIdentity = true;
  void setMassFrame(const NxMat34& frame) {
    massFrame = toBt(frame);
    toMassFrame = massFrame.inverse();
    NxMat34 id;
    id.id();
    massFrameIdentity = frame == id;
  }
  // Body (centre of mass) transform of an actor pose, and back.
  btTransform bodyOf(const NxMat34& pose) const { return massFrameIdentity ? toBt(pose) : toBt(pose) * massFrame; }
  btTransform poseOf(const btTransform& body) const { return massFrameIdentity ? body : body * toMassFrame; }
};

// One shape pair of a contact report, with its points.
struct NxContactShapePair {
  NxShape* shapes[2] = {nullptr, nullptr};
  NxVec3 normal;
  struct Point {
    NxVec3 pos;
    NxReal separation;
    NxReal force;
    NxU32 feature0, feature1;
  };
  std::vector<Point> points;
};
struct NxContactStreamData {
  std::vector<NxContactShapePair> pairs;
};

struct NxSceneImpl {
  explicit NxSceneImpl(NxScene* owner, const NxSceneDesc& desc);
  ~NxSceneImpl();

  NxScene* scene;
  btDefaultCollisionConfiguration* config = nullptr;
  btCollisionDispatcher* dispatcher = nullptr;
  btBroadphaseInterface* broadphase = nullptr;
  btSequentialImpulseConstraintSolver* solver = nullptr;
  btDiscreteDynamicsWorld* world = nullptr;
  btOverlapFilterCallback* filter = nullptr;
  btIDebugDraw* debugDraw = nullptr;

  NxVec3 gravity;
  NxReal maxTimestep = 1.0f / 60.0f;
  NxU32 maxIter = 8;
  NxTimeStepMethod method = NX_TIMESTEP_FIXED;
  NxReal accumulator = 0;
  NxU32 lastSubSteps = 0;
  NxReal currentStep = 0;
  bool pendingResults = false;
  bool anisotropic = false;  // some material has NX_MF_ANISOTROPIC

  NxU32 groupCollision[32];  // bit b of row a: groups a and b collide
  std::unordered_map<NxU32, NxU32> actorGroupPairs;  // key (min << 16) | max
  NxU32 smallGroupPairs[32][32] = {};  // the same flags for groups below 32, read on every contact
  std::map<std::pair<const NxActor*, const NxActor*>, NxU32> actorPairs;
  std::map<std::pair<const NxShape*, const NxShape*>, NxU32> shapePairs;
  std::map<NxU32, NxConstraintDominance> dominance;  // key (g0 << 16) | g1
  NxU32 dominanceSet[32] = {};  // bit b of row a: the pair of groups a and b is in `dominance`

  // Touching actor pairs with report flags, and trigger overlaps, from the last step.
  struct TouchKey {
    NxActor* a;
    NxActor* b;
    bool operator==(const TouchKey& o) const { return a == o.a && b == o.b; }
  };
  struct PairHash {
    template <class A, class B>
    static size_t Mix(const A* a, const B* b) {
      size_t h = reinterpret_cast<uintptr_t>(a) * 0x9E3779B97F4A7C15ull;
      return h ^ (reinterpret_cast<uintptr_t>(b) + 0x7F4A7C15ull + (h << 6) + (h >> 2));
    }
    size_t operator()(const TouchKey& k) const { return Mix(k.a, k.b); }
    size_t operator()(const std::pair<NxShape*, NxShape*>& p) const { return Mix(p.first, p.second); }
  };
  using ShapePairSet = std::unordered_set<std::pair<NxShape*, NxShape*>, PairHash>;
  std::unordered_set<TouchKey, PairHash> touching;
  ShapePairSet triggerOverlaps;
  // Scratch of postStep, kept between steps so that a step allocates no tables:
  // this step's touching pairs (index into touchesNow) and trigger overlaps.
  struct TouchNow {
    TouchKey key;
    NxU32 flags;    // the pair's report flags
    bool wasTouching;
    std::shared_ptr<NxContactStreamData> stream;
  };
  std::unordered_map<TouchKey, size_t, PairHash> touchIndex;
  std::vector<TouchNow> touchesNow;
  ShapePairSet overlapsNow;
  // Contact streams handed out before and no longer held: used again.
  std::vector<std::shared_ptr<NxContactStreamData>> spareStreams;
  std::shared_ptr<NxContactStreamData> newStream();
  void recycle(std::shared_ptr<NxContactStreamData>& stream);

  // Reports waiting for fetchResults.
  struct PendingContact {
    NxActor* actors[2];
    NxU32 events;
    std::shared_ptr<NxContactStreamData> stream;
  };
  struct PendingTrigger {
    NxShape* trigger;
    NxShape* other;
    NxTriggerFlag status;
  };
  std::vector<PendingContact> pendingContacts;
  std::vector<PendingContact> dispatching;  // being handed out by fetchResults
  NxContactPair* reporting = nullptr;        // the pair inside onContactNotify
  std::vector<PendingTrigger> pendingTriggers;
  std::vector<PendingTrigger> dispatchingTriggers;  // being handed out by fetchResults
  std::vector<NxJoint*> brokenJoints;
  std::vector<NxJoint*> dispatchingJoints;  // being handed out by fetchResults
  // Swept wheel capsules that found ground in this step (NxSweptWheel.cpp).
  struct WheelHit {
    NxShape* wheel;
    NxShape* other;
    NxVec3 point, normal;
  };
  std::vector<WheelHit> wheelHits;
  // The dynamic, not kinematic, bodies with a swept wheel shape, gathered by
  // preStep for the wheels' step.
  std::vector<NxActor*> wheelBodies;

  NxDebugRenderable debugRenderable;
  mutable NxSceneStats maxStats;

  // The bodies a query can meet, by the groups it asks for. A busy level holds
  // a few hundred persons' ragdoll bodies in groups that sight, lighting and
  // movement never ask for; a ray or sweep of those queries tests the few
  // bodies it can meet one by one, where the broadphase's tree walk passed
  // through the whole crowd at every cast. Per group mask asked for: the actor
  // bodies in the world with a shape in one of its groups, in the world's
  // order with the triangle meshes last, or none kept when there are more
  // than `kFewBodies` (the tree is walked then). Made at the first query of
  // a mask after a body entered or left the world or changed its shapes'
  // groups (`forgetBodiesOfGroups`).
  static constexpr size_t kFewBodies = 64;
  struct BodiesOfGroups {
    NxU32 groups;
    bool few;
    std::vector<btCollisionObject*> bodies;
  };
  std::vector<BodiesOfGroups> bodiesOfGroups;
  void forgetBodiesOfGroups() { bodiesOfGroups.clear(); }
  const std::vector<btCollisionObject*>* fewBodiesOfGroups(NxU32 groups);

  NxU32 pairFlags(const NxActor* a, const NxActor* b) const;
  bool shapesCollide(const NxShape* a, const NxShape* b) const;
  bool groupsCollide(NxCollisionGroup a, NxCollisionGroup b) const;
  bool actorsMayCollide(const NxActor* a, const NxActor* b) const;
  void refilter();
  void addBody(NxActor* actor);
  void removeBody(NxActor* actor);
  void addTrigger(NxShape* shape);
  void removeTrigger(NxShape* shape);
  void updateTriggerPose(NxShape* shape);
  void forgetActor(NxActor* actor);
  void forgetShape(NxShape* shape);
  NxShape* shapeOfContact(const btCollisionObject* obj, int index) const;
  void preStep(btScalar dt);
  void clampAngularVelocities();
  // A dynamic, not kinematic, actor's angular velocity brought within its own
  // limit, else the SDK's.
  static void clampAngularVelocity(NxActor& actor, NxReal sdkLimit);
  void postStep(btScalar dt);
  void stepOnce(NxReal dt);
};

// A convex sweep through the world as btCollisionWorld::convexSweepTest makes
// it, for a result callback that only takes actor bodies with a shape in one
// of `groups`: among the few bodies of those groups when the scene has few
// (NxSceneImpl::fewBodiesOfGroups), else through the broadphase.
void NxSweepAmong(NxSceneImpl& scene, const btConvexShape* shape, const btTransform& from, const btTransform& to,
                  btCollisionWorld::ConvexResultCallback& result, NxU32 groups);

// The contacts of `probe` with the world as btCollisionWorld::contactTest
// finds them, for a result callback that only takes actor bodies with a shape
// in one of `groups` and only contacts that touch or go in: among the few
// bodies of those groups whose bounds meet the probe's, else through the
// broadphase.
void NxContactAmong(NxSceneImpl& scene, btCollisionObject& probe, btCollisionWorld::ContactResultCallback& result,
                    NxU32 groups);

NxReal NxShapeVolume(const NxShape& shape);
// Swept wheels (NxSweptWheel.cpp): a capsule with NX_SWEPT_SHAPE takes part in
// no ordinary collision; before each step it casts along its axis, pushes its
// body off what it finds and adds its material's friction; after the step its
// hits join the contact report as the capsule's contacts.
bool NxIsSweptWheel(const NxShape& shape);
void NxStepSweptWheels(NxSceneImpl& scene, NxReal dt);
void NxReportSweptWheels(NxSceneImpl& scene);
btCollisionShape* NxMakeBulletShape(NxShape* shape);
