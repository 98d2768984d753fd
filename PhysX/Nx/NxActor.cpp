// Actors, shapes, materials and meshes of the physics layer over Bullet.
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>

#include <algorithm>
#include <cmath>

#include "PhysX/Nx/NxBullet.h"

namespace {
// Boxes whose smallest half extent is under this (metres) get a contact
// margin of this fraction of it (see NxBoxShape).
constexpr float kSmallBoxHalfExtent = 0.05f, kSmallBoxMarginFraction = 0.3f;
}  // namespace

// ---------------------------------------------------------------------------
// Materials and meshes
// ---------------------------------------------------------------------------
void NxMaterial::loadFromDesc(const NxMaterialDesc& desc) {
  desc_ = desc;
  // The spring is copied into the material and the pointer dropped, so the caller's spring may go
  // away after this call.
  hasSpring_ = desc.spring != nullptr;
  if (hasSpring_) spring_ = *desc.spring;
  desc_.spring = nullptr;
}

void NxMaterial::saveToDesc(NxMaterialDesc& desc) const {
  // The caller's pointer is kept across the copy, because desc_ always holds null there. Spring
  // values are written only when the caller supplied a place for them.
  NxSpringDesc* spring = desc.spring;
  desc = desc_;
  desc.spring = spring;
  if (hasSpring_ && spring) *spring = spring_;
}

// The descriptor points into the mesh's own arrays and copies nothing, so it is good only while
// the mesh lives and its arrays stay unchanged.
bool NxConvexMesh::saveToDesc(NxConvexMeshDesc& desc) const {
  desc.setToDefault();
  desc.numVertices = (NxU32)points.size();
  desc.numTriangles = (NxU32)(triangles.size() / 3);
  desc.pointStrideBytes = sizeof(NxVec3);
  desc.triangleStrideBytes = 3 * sizeof(NxU32);
  desc.points = points.data();
  desc.triangles = triangles.data();
  return true;
}

// Bullet's view of the mesh, built by the first NxTriangleMeshShape over it and used by the later
// ones. It refers to the points and triangles without copying them, so those arrays must not move
// or change once it exists.
struct NxTriangleMesh::Shared {
  btTriangleIndexVertexArray array;
};

NxTriangleMesh::NxTriangleMesh() = default;
// Defined below Shared because deleting it needs the complete type.
NxTriangleMesh::~NxTriangleMesh() { delete shared; }

bool NxTriangleMesh::saveToDesc(NxTriangleMeshDesc& desc) const {
  desc.setToDefault();
  desc.numVertices = (NxU32)points.size();
  desc.numTriangles = (NxU32)(triangles.size() / 3);
  desc.pointStrideBytes = sizeof(NxVec3);
  desc.triangleStrideBytes = 3 * sizeof(NxU32);
  desc.points = points.data();
  desc.triangles = triangles.data();
  // The indices handed out are 32 bits wide, so the 16-bit flag must not survive even if the mesh
  // was made with it.
  desc.flags = flags & ~NxU32(NX_MF_16_BIT_INDICES);
  if (!materials.empty()) {
    desc.materialIndices = materials.data();
    desc.materialIndexStride = sizeof(NxMaterialIndex);
  }
  return true;
}

NxU32 NxCCDSkeleton::saveToDesc(NxSimpleTriangleMesh& desc) {
  desc.setToDefault();
  desc.numVertices = (NxU32)points.size();
  desc.numTriangles = (NxU32)(triangles.size() / 3);
  desc.pointStrideBytes = sizeof(NxVec3);
  desc.triangleStrideBytes = 3 * sizeof(NxU32);
  desc.points = points.data();
  desc.triangles = triangles.data();
  desc.flags = flags;
  return desc.numVertices;
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------
NxShape::NxShape(NxActor* actor, const NxShapeDesc& desc)
    : actor_(actor),
      type_(desc.getType()),
      localPose_(desc.localPose),
      flags_(desc.shapeFlags),
      group_(desc.group),
      groupsMask_(desc.groupsMask),
      material_(desc.materialIndex),
      skinWidth_(desc.skinWidth),
      ccd_(desc.ccdSkeleton),
      name_(desc.name ? desc.name : "") {
  userData = desc.userData;
  density = desc.density;
  mass = desc.mass;
  // The skeleton is only counted here and in the destructor; the shape never deletes it.
  if (ccd_) ++ccd_->refCount;
}

// Frees the Bullet shape the derived constructor made, so the body and any trigger must have
// stopped using it. ~NxActor and releaseShape take care of that order.
NxShape::~NxShape() {
  if (ccd_) --ccd_->refCount;
  delete bt_;
}

// Fills only what all shape kinds share. The name points into this shape, so it is good only while
// the shape lives.
void NxShape::saveBase(NxShapeDesc& desc) const {
  desc.localPose = localPose_;
  desc.shapeFlags = flags_;
  desc.group = group_;
  desc.materialIndex = material_;
  desc.ccdSkeleton = ccd_;
  desc.density = density;
  desc.mass = mass;
  desc.skinWidth = skinWidth_;
  desc.userData = userData;
  desc.name = name_.empty() ? nullptr : name_.c_str();
  desc.groupsMask = groupsMask_;
}

void NxShape::setGroup(NxCollisionGroup group) {
  // The same group again leaves the pairs' contacts as they are.
  if (group_ == group) return;
  group_ = group;
  // The group bits on the body are renewed before the scene filters its pairs again, so no old
  // groups are used.
  actor_->keepShapesGroup();
  actor_->getScene().impl()->refilter();
}

void NxShape::setFlag(NxShapeFlag flag, bool value) {
  NxU32 before = flags_;
  flags_ = value ? (flags_ | flag) : (flags_ & ~NxU32(flag));
  NxSceneImpl* scene = actor_->getScene().impl();
  bool wasTrigger = (before & NX_TRIGGER_ENABLE) != 0, isTrigger = (flags_ & NX_TRIGGER_ENABLE) != 0;
  // A trigger is no part of the solid body, so the two calls swap order: turning into one, the
  // shape leaves the body before the trigger is added; turning back, the trigger goes before the
  // shape joins the body again.
  if (wasTrigger != isTrigger) {
    if (isTrigger) {
      actor_->rebuildCollisionShape();
      scene->addTrigger(this);
    } else {
      scene->removeTrigger(this);
      actor_->rebuildCollisionShape();
    }
  } else if ((before ^ flags_) & NX_SF_DISABLE_RESPONSE) {
    // The response flag ends up in the body's collision flags, which only a rebuild sets.
    actor_->rebuildCollisionShape();
  }
  if ((before ^ flags_) & NX_SF_DISABLE_COLLISION) scene->refilter();
}

// The new pose reaches Bullet in one of three ways: through the trigger's own object, as a child
// of the compound, or by a rebuild for a shape that was used directly.
void NxShape::setLocalPose(const NxMat34& pose) {
  localPose_ = pose;
  NxActorImpl* ai = actor_->impl();
  if (triggerObject) {
    actor_->getScene().impl()->updateTriggerPose(this);
  } else if (ai->compound && childIndex >= 0) {
    // Children are placed relative to the centre of mass, so the mass frame is undone first. With
    // the centre at y = 1, a shape at y = 3 sits at 2 in the compound.
    ai->compound->updateChildTransform(childIndex, toBt(actor_->getCMassLocalPose()).inverse() * toBt(pose));
    if (ai->inWorld) actor_->getScene().impl()->world->updateSingleAabb(ai->body);
  } else if (bt_) {
    actor_->rebuildCollisionShape();  // a lone shape off the actor's origin needs a compound
  }
}
void NxShape::setLocalPosition(const NxVec3& pos) { NxMat34 p = localPose_; p.t = pos; setLocalPose(p); }
void NxShape::setLocalOrientation(const NxMat33& rot) { NxMat34 p = localPose_; p.M = rot; setLocalPose(p); }

NxMat34 NxShape::getGlobalPose() const { return actor_->getGlobalPose() * localPose_; }

void NxShape::setGlobalPose(const NxMat34& pose) {
  NxMat34 inv;
  // Solves actor * local = world for the local pose. The quick inverse is right only for a pose
  // made of a rotation and a translation.
  actor_->getGlobalPose().getInverseRT(inv);
  setLocalPose(inv * pose);
}
void NxShape::setGlobalPosition(const NxVec3& pos) { NxMat34 p = getGlobalPose(); p.t = pos; setGlobalPose(p); }
void NxShape::setGlobalOrientation(const NxMat33& rot) { NxMat34 p = getGlobalPose(); p.M = rot; setGlobalPose(p); }

void NxShape::getWorldBounds(NxBounds3& dest) const { getWorldBounds(dest, actor_->getGlobalPose()); }

void NxShape::getWorldBounds(NxBounds3& dest, const NxMat34& actorPose) const {
  dest.setEmpty();
  // A wheel or a mesh without triangles has no Bullet shape, and its bounds stay empty.
  if (!bt_) return;
  btVector3 mn, mx;
  bt_->getAabb(toBt(actorPose * localPose_), mn, mx);
  dest.min = toNx(mn);
  dest.max = toNx(mx);
}

// Compares boxes only, so it can report an overlap while the shape itself is clear of the bounds.
bool NxShape::checkOverlapAABB(const NxBounds3& worldBounds) const {
  NxBounds3 b;
  getWorldBounds(b);
  return b.intersects(worldBounds);
}

NxBoxShape::NxBoxShape(NxActor* actor, const NxBoxShapeDesc& desc) : NxShape(actor, desc), dims_(desc.dimensions) {
  bt_ = new btBoxShape(toBt(dims_));
  // A box under 10 cm across (a thrown grenade) keeps a contact margin of
  // 30% of its smallest half extent: with the 10% the collision library
  // leaves it, it sinks slowly into the level's triangles and falls through.
  const float smallest = std::min(dims_.x, std::min(dims_.y, dims_.z));
  // A smallest half extent of 0.03 gives a margin of 0.009. btBoxShape takes the margin out of its
  // inner size, so the box does not grow.
  if (smallest > 0 && smallest < kSmallBoxHalfExtent)
    static_cast<btBoxShape*>(bt_)->setMargin(smallest * kSmallBoxMarginFraction);
  // The link from the Bullet shape back to this one; each constructor that makes a Bullet shape
  // sets it.
  bt_->setUserPointer(this);
}
void NxBoxShape::setDimensions(const NxVec3& v) {
  dims_ = v;
  // Bullet stores a box without its margin: a half extent of 0.5 with a margin of 0.04 is kept as
  // 0.46.
  static_cast<btBoxShape*>(bt_)->setImplicitShapeDimensions(toBt(v) - btVector3(1, 1, 1) * bt_->getMargin());
  actor_->rebuildCollisionShape();
}
void NxBoxShape::getWorldOBB(NxBox& obb) const {
  NxMat34 p = getGlobalPose();
  obb = NxBox(p.t, dims_, p.M);
}

NxSphereShape::NxSphereShape(NxActor* actor, const NxSphereShapeDesc& desc) : NxShape(actor, desc), radius_(desc.radius) {
  bt_ = new btSphereShape(radius_);
  bt_->setUserPointer(this);
}
void NxSphereShape::setRadius(NxReal r) {
  radius_ = r;
  static_cast<btSphereShape*>(bt_)->setUnscaledRadius(r);
  // The rebuild also renews a compound, which keeps bounds for its children and would go on using
  // the old size.
  actor_->rebuildCollisionShape();
}

NxCapsuleShape::NxCapsuleShape(NxActor* actor, const NxCapsuleShapeDesc& desc)
    : NxShape(actor, desc), radius_(desc.radius), height_(desc.height), capsuleFlags_(desc.flags) {
  // Both libraries measure the height between the centres of the two end spheres, so radius 0.5
  // and height 1 make a capsule 2 tall.
  bt_ = new btCapsuleShape(radius_, height_);
  bt_->setUserPointer(this);
}
void NxCapsuleShape::setDimensions(NxReal radius, NxReal height) {
  radius_ = radius;
  height_ = height;
  delete bt_;
  bt_ = new btCapsuleShape(radius_, height_);
  bt_->setUserPointer(this);
  // The trigger object still points at the deleted shape, so it is given the new one; the rebuild
  // below does the same for the body.
  if (triggerObject) triggerObject->setCollisionShape(bt_);
  actor_->rebuildCollisionShape();
}

NxConvexShape::NxConvexShape(NxActor* actor, const NxConvexShapeDesc& desc)
    : NxShape(actor, desc), mesh_(desc.meshData), meshFlags_(desc.meshFlags) {
  ++mesh_->refCount;
  auto* hull = new btConvexHullShape();
  // Passing false puts off the bounds, which are then worked out once after the last point instead
  // of after each.
  for (const NxVec3& p : mesh_->points) hull->addPoint(toBt(p), false);
  hull->recalcLocalAabb();
  // Set explicitly, as Bullet's default margin of 0.04 would pad a small hull noticeably.
  hull->setMargin(0.01f);
  bt_ = hull;
  bt_->setUserPointer(this);
}
// Only the count goes down; the mesh belongs to someone else and outlives its shapes.
NxConvexShape::~NxConvexShape() { --mesh_->refCount; }

NxTriangleMeshShape::NxTriangleMeshShape(NxActor* actor, const NxTriangleMeshShapeDesc& desc)
    : NxShape(actor, desc), mesh_(desc.meshData), meshFlags_(desc.meshFlags), paging_(desc.meshPagingMode) {
  ++mesh_->refCount;
  // Done once per mesh; further shapes over it share the same arrays and only build their own
  // tree.
  if (!mesh_->shared) {
    mesh_->shared = new NxTriangleMesh::Shared;
    btIndexedMesh part;
    part.m_numTriangles = (int)(mesh_->triangles.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh_->triangles.data());
    part.m_triangleIndexStride = 3 * sizeof(NxU32);
    part.m_numVertices = (int)mesh_->points.size();
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh_->points.data());
    part.m_vertexStride = sizeof(NxVec3);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    mesh_->shared->array.addIndexedMesh(part, PHY_INTEGER);
  }
  // An empty mesh gets no Bullet shape, since there is nothing to build a tree from. Code that
  // uses the Bullet shape has to allow for null, as rebuildCollisionShape and getWorldBounds do.
  if (!mesh_->triangles.empty()) {
    bt_ = new btBvhTriangleMeshShape(&mesh_->shared->array, true);
    bt_->setUserPointer(this);
  }
}
NxTriangleMeshShape::~NxTriangleMeshShape() { --mesh_->refCount; }

NxPlaneShape::NxPlaneShape(NxActor* actor, const NxPlaneShapeDesc& desc) : NxShape(actor, desc) {
  plane_.normal = desc.normal;
  plane_.d = desc.d;
  // A point p lies on the plane when normal . p equals d.
  bt_ = new btStaticPlaneShape(toBt(desc.normal), desc.d);
  bt_->setUserPointer(this);
}

// A wheel makes no Bullet shape of its own, and rebuildCollisionShape also leaves it out by its
// type.
NxWheelShape::NxWheelShape(NxActor* actor, const NxWheelShapeDesc& desc) : NxShape(actor, desc), wheel_(desc) {}
void NxWheelShape::saveToDesc(NxWheelShapeDesc& desc) const {
  desc = wheel_;
  // Comes second, so that the current pose, flags and group replace those copied from the
  // descriptor the wheel was made with.
  saveBase(desc);
}

// Used to turn densities into masses. Planes, triangle meshes and wheels count as 0 and so add no
// mass by density.
NxReal NxShapeVolume(const NxShape& s) {
  switch (s.getType()) {
    case NX_SHAPE_BOX: {
      NxVec3 d = static_cast<const NxBoxShape&>(s).getDimensions();
      // The dimensions are half extents, hence the 8: three halves of 0.5 make a volume of 1.
      return 8 * d.x * d.y * d.z;
    }
    case NX_SHAPE_SPHERE: {
      NxReal r = static_cast<const NxSphereShape&>(s).getRadius();
      return 4.0f / 3.0f * NxPi * r * r * r;
    }
    case NX_SHAPE_CAPSULE: {
      const auto& c = static_cast<const NxCapsuleShape&>(s);
      NxReal r = c.getRadius();
      // A cylinder plus one whole sphere from the two ends: radius 0.5 and height 1 give about
      // 0.785 + 0.524 = 1.309.
      return NxPi * r * r * c.getHeight() + 4.0f / 3.0f * NxPi * r * r * r;
    }
    case NX_SHAPE_CONVEX: {
      // Sum of the tetrahedra from the hull's centre to each face.
      const NxConvexMesh& m = const_cast<NxConvexShape&>(static_cast<const NxConvexShape&>(s)).getConvexMesh();
      if (m.points.empty()) return 0;
      NxVec3 c;
      for (const NxVec3& p : m.points) c += p;
      c = c / (NxReal)m.points.size();
      NxReal v = 0;
      for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
        NxVec3 a = m.points[m.triangles[i]] - c, b = m.points[m.triangles[i + 1]] - c,
               d = m.points[m.triangles[i + 2]] - c;
        // The absolute value makes the winding of a face irrelevant. It is right because the
        // average of the points lies inside a convex hull, so the tetrahedra never overlap.
        v += std::fabs(a.dot(b.cross(d))) / 6.0f;
      }
      return v;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Actors
// ---------------------------------------------------------------------------
namespace {

// The SDK's damping is a rate (the velocity decays as exp(-d t)); Bullet keeps
// (1 - b)^t of it per second with b clamped to 0..1, so a rate of 1 or more
// would stop the body dead every step. The rate as Bullet's fraction.
void ApplyDamping(btRigidBody* body, NxReal linear, NxReal angular) {
  // A rate of 1 becomes 1 - 1/e, about 0.632, so about 0.368 of the speed is left after a second.
  // Rates of zero or less give no damping.
  auto fraction = [](NxReal d) { return d > 0 ? btScalar(1) - std::exp(-btScalar(d)) : btScalar(0); };
  body->setDamping(fraction(linear), fraction(angular));
}

}  // namespace

namespace {

// The caller owns the new shape. An unknown type gives null, which both the constructor and
// createShape check for.
NxShape* MakeShape(NxActor* actor, const NxShapeDesc& d) {
  switch (d.getType()) {
    case NX_SHAPE_BOX: return new NxBoxShape(actor, static_cast<const NxBoxShapeDesc&>(d));
    case NX_SHAPE_SPHERE: return new NxSphereShape(actor, static_cast<const NxSphereShapeDesc&>(d));
    case NX_SHAPE_CAPSULE: return new NxCapsuleShape(actor, static_cast<const NxCapsuleShapeDesc&>(d));
    case NX_SHAPE_CONVEX: return new NxConvexShape(actor, static_cast<const NxConvexShapeDesc&>(d));
    case NX_SHAPE_MESH: return new NxTriangleMeshShape(actor, static_cast<const NxTriangleMeshShapeDesc&>(d));
    case NX_SHAPE_PLANE: return new NxPlaneShape(actor, static_cast<const NxPlaneShapeDesc&>(d));
    case NX_SHAPE_WHEEL: return new NxWheelShape(actor, static_cast<const NxWheelShapeDesc&>(d));
    default: return nullptr;
  }
}

// The small tolerance absorbs rounding from the matrix products in rebuildCollisionShape, where a
// yes lets a lone shape do without a compound.
bool IsIdentity(const NxMat34& p) {
  for (int r = 0; r < 3; ++r) {
    if (std::fabs(p.t[r]) > 1e-6f) return false;
    for (int c = 0; c < 3; ++c)
      if (std::fabs(p.M.m[r][c] - (r == c ? 1.0f : 0.0f)) > 1e-6f) return false;
  }
  return true;
}

}  // namespace

NxActor::NxActor(NxScene* scene, const NxActorDesc& desc)
    : scene_(scene),
      impl_(new NxActorImpl),
      name_(desc.name ? desc.name : ""),
      dynamic_(desc.body != nullptr),
      group_(desc.group),
      dominance_(desc.dominanceGroup),
      actorFlags_(desc.flags),
      contactReportFlags_(desc.contactReportFlags) {
  userData = desc.userData;
  compartment_ = desc.compartment;
  impl_->target.pose = toBt(desc.globalPose);
  // Mass zero and no shape for now: rebuildCollisionShape gives the body its shape and the mass
  // calls below give it its weight.
  btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, nullptr);
  ci.m_startWorldTransform = impl_->target.pose;
  impl_->body = new btRigidBody(ci);
  impl_->body->setUserPointer(this);
  impl_->body->setUserIndex(NX_OBJ_ACTOR);
  for (const NxShapeDesc* sd : desc.shapes)
    if (NxShape* s = MakeShape(this, *sd)) shapes_.push_back(s);
  // Needs both the shapes and the Bullet body, because the group bits are stored on the body.
  keepShapesGroup();
  if (const NxBodyDesc* b = desc.body) {
    bodyFlags_ = b->flags;
    massLocalPose_ = b->massLocalPose;
    // Set ahead of placeBody and the rebuild, which both work relative to the centre of mass.
    impl_->setMassFrame(massLocalPose_);
    linDamping_ = b->linearDamping;
    angDamping_ = b->angularDamping;
    maxAngVel_ = b->maxAngularVelocity;
    ccdThreshold_ = b->CCDMotionThreshold;
    sleepLin_ = b->sleepLinearVelocity;
    sleepAng_ = b->sleepAngularVelocity;
    sleepEnergy_ = b->sleepEnergyThreshold;
    solverIterations_ = b->solverIterationCount;
    wakeCounter_ = b->wakeUpCounter;
  }
  placeBody(desc.globalPose);
  // As ready_ is not yet set, this builds the shape without putting the body into the world.
  rebuildCollisionShape();
  if (dynamic_) {
    const NxBodyDesc* b = desc.body;
    // A given mass wins, with its inertia taken as it stands; a zero inertia is worked out from
    // the shapes for that same mass. Without a mass, the shapes and the density decide both.
    if (b->mass > 0) {
      mass_ = b->mass;
      inertia_ = b->massSpaceInertia;
      if (inertia_.isZero()) updateMassFromShapes(0, mass_);
    } else {
      updateMassFromShapes(desc.density, 0);
    }
    applySleepThresholds();
    ApplyDamping(impl_->body, linDamping_, angDamping_);
    impl_->body->setLinearVelocity(toBt(b->linearVelocity));
    impl_->body->setAngularVelocity(toBt(b->angularVelocity));
    // Has to follow the rebuild, because the swept sphere is measured from the collision shape.
    if (ccdThreshold_ > 0) setCCDMotionThreshold(ccdThreshold_);
  }
  // Into the world only now that the body has its mass.
  ready_ = true;
  if (dynamic_) {
    // Also adds the body to the world, which is why only the static branch calls addBody itself.
    applyBodyFlags();
    // Comes after applyBodyFlags, so that the sleeping state is the last one set.
    if (desc.body->wakeUpCounter <= 0) putToSleep();
  } else {
    scene_->impl()->addBody(this);
  }
  // Triggers are added once the body stands at its final place.
  for (NxShape* s : shapes_)
    if (s->getFlags() & NX_TRIGGER_ENABLE) scene_->impl()->addTrigger(s);
}

// Triggers and body leave the scene first, while their shapes still exist. The compound does not
// own its children, so the shapes are deleted separately, and the body goes last.
NxActor::~NxActor() {
  NxSceneImpl* si = scene_->impl();
  for (NxShape* s : shapes_) si->removeTrigger(s);
  si->removeBody(this);
  for (NxShape* s : shapes_) delete s;
  delete impl_->compound;
  delete impl_->empty;
  delete impl_->body;
  delete impl_;
}

// Gathers the solid shapes again and gives the body either the lone shape itself, a compound or an
// empty shape. The body is out of the world meanwhile, because Bullet must not see its shape
// change under existing contacts.
void NxActor::rebuildCollisionShape() {
  NxSceneImpl* si = scene_->impl();
  si->removeBody(this);
  impl_->solid.clear();
  for (NxShape* s : shapes_) {
    // Back to -1 for every shape, so that one left out of the compound is not taken for a child by
    // setLocalPose.
    s->childIndex = -1;
    if (s->bulletShape() && s->getType() != NX_SHAPE_WHEEL && !(s->getFlags() & NX_TRIGGER_ENABLE) &&
        !NxIsSweptWheel(*s))
      impl_->solid.push_back(s);
  }
  delete impl_->compound;
  impl_->compound = nullptr;
  btRigidBody* body = impl_->body;
  // Shapes sit on the body relative to the centre of mass.
  const btTransform toMass = toBt(massLocalPose_).inverse();
  // A lone shape exactly at the centre of mass needs no compound. Any offset does, since a Bullet
  // body has its shape at its own origin.
  if (impl_->solid.size() == 1 && IsIdentity(toNx(toMass * toBt(impl_->solid[0]->getLocalPose())))) {
    body->setCollisionShape(impl_->solid[0]->bulletShape());
  } else if (!impl_->solid.empty()) {
    impl_->compound = new btCompoundShape(true, (int)impl_->solid.size());
    for (size_t i = 0; i < impl_->solid.size(); ++i) {
      impl_->compound->addChildShape(toMass * toBt(impl_->solid[i]->getLocalPose()), impl_->solid[i]->bulletShape());
      // The index matches the order of adding, which is what updateChildTransform expects.
      impl_->solid[i]->childIndex = (int)i;
    }
    body->setCollisionShape(impl_->compound);
  } else {
    // Bullet needs some shape on the body, so an actor with only triggers or wheels gets an empty
    // one, made once and kept.
    if (!impl_->empty) impl_->empty = new btEmptyShape();
    body->setCollisionShape(impl_->empty);
  }
  int cf = body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  bool noResponse = readActorFlag(NX_AF_DISABLE_RESPONSE);
  // Only a lone shape can pass its flag to the whole body; among several it would silence the
  // others too.
  if (impl_->solid.size() == 1 && (impl_->solid[0]->getFlags() & NX_SF_DISABLE_RESPONSE)) noResponse = true;
  cf = noResponse ? (cf | btCollisionObject::CF_NO_CONTACT_RESPONSE) : (cf & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
  if (!dynamic_) cf |= btCollisionObject::CF_STATIC_OBJECT;
  body->setCollisionFlags(cf);
  if (ready_) si->addBody(this);
}

// Carries bodyFlags_ over to Bullet. The body is taken out and added again because Bullet sorts
// bodies into static, kinematic and moving ones when they are added.
void NxActor::applyBodyFlags() {
  btRigidBody* b = impl_->body;
  if (!dynamic_) return;
  bool was = impl_->inWorld;
  NxSceneImpl* si = scene_->impl();
  si->removeBody(this);
  int cf = b->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (bodyFlags_ & NX_BF_KINEMATIC) {
    // Bullet expects a kinematic body to have no mass. The real mass stays in mass_ and inertia_,
    // and applyMass restores it once the flag is cleared.
    b->setMassProps(0, btVector3(0, 0, 0));
    b->setCollisionFlags(cf | btCollisionObject::CF_KINEMATIC_OBJECT);
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
    // A sleeping kinematic body would stop following its target, so it is never allowed to fall
    // asleep.
    b->forceActivationState(DISABLE_DEACTIVATION);
    // The current pose is the kinematic target until the first move.
    impl_->target.pose = b->getWorldTransform();
    // Bullet asks a kinematic body's motion state for its pose at each step, and that is how a
    // target set by moveGlobalPose reaches the body.
    b->setMotionState(&impl_->target);
  } else {
    // Dropped for a moving body, or Bullet would go on using the kinematic target as its motion
    // state.
    b->setMotionState(nullptr);
    b->setCollisionFlags(cf);
    applyMass();
    if (b->getActivationState() == DISABLE_DEACTIVATION) b->forceActivationState(ACTIVE_TAG);
  }
  // A factor of 0 on an axis cancels movement along it, so a frozen axis is 0 and a free one 1.
  b->setLinearFactor(btVector3((bodyFlags_ & NX_BF_FROZEN_POS_X) ? 0 : 1, (bodyFlags_ & NX_BF_FROZEN_POS_Y) ? 0 : 1,
                               (bodyFlags_ & NX_BF_FROZEN_POS_Z) ? 0 : 1));
  b->setAngularFactor(btVector3((bodyFlags_ & NX_BF_FROZEN_ROT_X) ? 0 : 1, (bodyFlags_ & NX_BF_FROZEN_ROT_Y) ? 0 : 1,
                                (bodyFlags_ & NX_BF_FROZEN_ROT_Z) ? 0 : 1));
  if (bodyFlags_ & NX_BF_DISABLE_GRAVITY)
    b->setFlags(b->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  else
    b->setFlags(b->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
  NxVec3 g;
  scene_->getGravity(g);
  (void)was;
  applySleepThresholds();
  si->addBody(this);
  // Adding a body sets the world's gravity on it.
  b->setGravity((bodyFlags_ & NX_BF_DISABLE_GRAVITY) ? btVector3(0, 0, 0) : toBt(g));
}

void NxActor::applyMass() {
  // A kinematic body has to stay without mass; applyBodyFlags calls here again when it becomes a
  // moving one.
  if (!dynamic_ || (bodyFlags_ & NX_BF_KINEMATIC)) return;
  impl_->body->setMassProps(mass_, toBt(inertia_));
  impl_->body->updateInertiaTensor();
  applySleepThresholds();
}

void NxActor::applySleepThresholds() {
  NxPhysicsSDK& sdk = scene_->getPhysicsSDK();
  // A negative value means the SDK's default, which is kept squared, hence the root.
  NxReal lin = sleepLin_ >= 0 ? sleepLin_ : std::sqrt(sdk.getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED));
  NxReal ang = sleepAng_ >= 0 ? sleepAng_ : std::sqrt(sdk.getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED));
  if ((bodyFlags_ & NX_BF_ENERGY_SLEEP_TEST) && sleepEnergy_ >= 0 && mass_ > 0) {
    // Kinetic energy per unit mass, 0.5 v^2 + 0.5 w.(I w) / m, stays under the
    // threshold when each half of it stays under half the threshold.
    const NxReal maxInertia = std::max(inertia_.x, std::max(inertia_.y, inertia_.z));
    // With a threshold of 0.005, mass 10 and largest inertia 0.4, the limits are about 0.071 and
    // 0.354. Each half then comes to 0.0025: 0.5 * 0.005 for the movement and 0.5 * 0.4 * 0.125 /
    // 10 for the spin.
    lin = std::sqrt(sleepEnergy_);
    ang = maxInertia > 0 ? std::sqrt(sleepEnergy_ * mass_ / maxInertia) : lin;
  }
  impl_->body->setSleepingThresholds(lin, ang);
}

void NxActor::setSleepEnergyThreshold(NxReal t) {
  sleepEnergy_ = t;
  if (dynamic_) applySleepThresholds();
}

void NxActor::raiseActorFlag(NxActorFlag flag) {
  actorFlags_ |= flag;
  // The response flag is part of the body's collision flags and needs a rebuild; for other flags
  // filtering the pairs again is enough.
  if (flag & NX_AF_DISABLE_RESPONSE) rebuildCollisionShape();
  scene_->impl()->refilter();
}
void NxActor::clearActorFlag(NxActorFlag flag) {
  actorFlags_ &= ~NxU32(flag);
  if (flag & NX_AF_DISABLE_RESPONSE) rebuildCollisionShape();
  scene_->impl()->refilter();
}
// Raising a flag that is up, or clearing one that is down, changes nothing:
// the body keeps its place in the world, its contacts and its kinematic target
// (ragdolls following their animation raise the kinematic flag every frame).
void NxActor::raiseBodyFlag(NxBodyFlag flag) {
  // With several bits at once, raising goes ahead if one of them is still down, and clearing goes
  // ahead if one of them is still up.
  if (!dynamic_ || (bodyFlags_ & NxU32(flag)) == NxU32(flag)) return;
  bodyFlags_ |= flag;
  applyBodyFlags();
}
void NxActor::clearBodyFlag(NxBodyFlag flag) {
  if (!dynamic_ || (bodyFlags_ & NxU32(flag)) == 0) return;
  bodyFlags_ &= ~NxU32(flag);
  applyBodyFlags();
}

// The body's transform is the actor's pose times the mass frame.
void NxActor::placeBody(const NxMat34& pose) {
  const btTransform t = impl_->bodyOf(pose);
  btRigidBody* b = impl_->body;
  b->setWorldTransform(t);
  b->setInterpolationWorldTransform(t);
  b->setCenterOfMassTransform(t);
  // The target moves along, or a kinematic body would return to its old target at the next step.
  impl_->target.pose = t;
}

void NxActor::setMassFrame(const NxMat34& frame) {
  // Read before the frame changes, because the pose is derived from the body through that frame.
  // The actor then stays where it is and only the body's origin moves to the new centre of mass.
  NxMat34 pose = getGlobalPose();
  massLocalPose_ = frame;
  impl_->setMassFrame(frame);
  placeBody(pose);
  rebuildCollisionShape();
  if (impl_->inWorld) scene_->impl()->world->updateSingleAabb(impl_->body);
}

// A jump to the new place, with no movement in between. Use moveGlobalPose when a kinematic actor
// should push what is in its way.
void NxActor::setGlobalPose(const NxMat34& pose) {
  const btTransform t = impl_->bodyOf(pose);
  btRigidBody* b = impl_->body;
  b->setWorldTransform(t);
  b->setInterpolationWorldTransform(t);
  b->setCenterOfMassTransform(t);
  impl_->target.pose = t;
  if (impl_->inWorld) scene_->impl()->world->updateSingleAabb(b);
  // Triggers are objects of their own in the scene and do not follow the body by themselves.
  for (NxShape* s : shapes_)
    if (s->triggerObject) scene_->impl()->updateTriggerPose(s);
  // A body asleep at the old place would otherwise hang still at the new one.
  if (dynamic_ && !(bodyFlags_ & NX_BF_KINEMATIC)) b->activate(true);
}
void NxActor::setGlobalPosition(const NxVec3& pos) { NxMat34 p = getGlobalPose(); p.t = pos; setGlobalPose(p); }
void NxActor::setGlobalOrientation(const NxMat33& rot) { NxMat34 p = getGlobalPose(); p.M = rot; setGlobalPose(p); }
void NxActor::setGlobalOrientationQuat(const NxQuat& q) { NxMat33 m; m.fromQuat(q); setGlobalOrientation(m); }
NxMat34 NxActor::getGlobalPose() const {
  // Bullet knows only the centre of mass, so the mass frame is taken out again to get the actor's
  // pose.
  return toNx(impl_->poseOf(impl_->body->getWorldTransform()));
}
NxQuat NxActor::getGlobalOrientationQuat() const {
  NxQuat q;
  getGlobalOrientation().toQuat(q);
  return q;
}

// Only sets the target; the body arrives during the next step. Actors that are not kinematic are
// refused with an error report and stay unchanged.
void NxActor::moveGlobalPose(const NxMat34& pose) {
  if (!dynamic_ || !(bodyFlags_ & NX_BF_KINEMATIC)) {
    scene_->getPhysicsSDK().report(NXE_INVALID_OPERATION, "move on a non-kinematic actor", __FILE__, __LINE__);
    return;
  }
  impl_->target.pose = impl_->bodyOf(pose);
}
void NxActor::moveGlobalPosition(const NxVec3& pos) {
  // Starts from the target and not from the current pose, so a position and an orientation set
  // before the same step add up instead of cancelling each other.
  NxMat34 p = toNx(impl_->poseOf(impl_->target.pose));
  p.t = pos;
  moveGlobalPose(p);
}
void NxActor::moveGlobalOrientation(const NxMat33& rot) {
  NxMat34 p = toNx(impl_->poseOf(impl_->target.pose));
  p.M = rot;
  moveGlobalPose(p);
}
void NxActor::moveGlobalOrientationQuat(const NxQuat& q) { NxMat33 m; m.fromQuat(q); moveGlobalOrientation(m); }

// The actor owns the new shape. Its mass and inertia stay as they were until updateMassFromShapes
// is called.
NxShape* NxActor::createShape(const NxShapeDesc& desc) {
  if (!desc.isValid()) {
    scene_->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "Shape descriptor is invalid", __FILE__, __LINE__);
    return nullptr;
  }
  NxShape* s = MakeShape(this, desc);
  if (!s) return nullptr;
  shapes_.push_back(s);
  keepShapesGroup();
  rebuildCollisionShape();
  if (s->getFlags() & NX_TRIGGER_ENABLE) scene_->impl()->addTrigger(s);
  return s;
}

void NxActor::keepShapesGroup() {
  // Holds the one group that all shapes share, or -1 when there are no shapes or their groups
  // differ.
  shapesGroup_ = shapes_.empty() ? -1 : int(shapes_[0]->getGroup());
  NxU32 groups = 0;
  for (const NxShape* s : shapes_) {
    if (int(s->getGroup()) != shapesGroup_) shapesGroup_ = -1;
    // Groups 1 and 3 give the bits 2 + 8 = 10. Groups 32 apart share a bit, so a set bit means
    // only that the group may be present.
    groups |= 1u << (s->getGroup() & 31);
  }
  // The body carries the groups of the actor's shapes, one bit each: the
  // queries turn away an actor with none of theirs without reading its shapes
  // (ShapeGroupsMeet).
  impl_->body->setUserIndex2(int(groups));
  if (scene_) scene_->impl()->forgetBodiesOfGroups();
}

void NxActor::releaseShape(NxShape& shape) {
  auto it = std::find(shapes_.begin(), shapes_.end(), &shape);
  // A shape of another actor is ignored, not deleted.
  if (it == shapes_.end()) return;
  NxSceneImpl* si = scene_->impl();
  // The shape is deleted last, after the trigger, the scene's records and the rebuilt body have
  // all let go of it.
  si->removeTrigger(&shape);
  si->forgetShape(&shape);
  shapes_.erase(it);
  keepShapesGroup();
  rebuildCollisionShape();
  delete &shape;
}

void NxActor::setCMassOffsetLocalPose(const NxMat34& pose) {
  // A static actor has no use for a centre of mass, so the call does nothing there.
  if (dynamic_) setMassFrame(pose);
}
void NxActor::setCMassOffsetLocalPosition(const NxVec3& pos) {
  NxMat34 m = massLocalPose_;
  m.t = pos;
  setCMassOffsetLocalPose(m);
}
void NxActor::setCMassOffsetLocalOrientation(const NxMat33& rot) {
  NxMat34 m = massLocalPose_;
  m.M = rot;
  setCMassOffsetLocalPose(m);
}
void NxActor::setCMassOffsetGlobalPose(const NxMat34& pose) {
  NxMat34 inv;
  getGlobalPose().getInverseRT(inv);
  setCMassOffsetLocalPose(inv * pose);
}
void NxActor::setCMassOffsetGlobalPosition(const NxVec3& pos) {
  setCMassOffsetLocalPosition(getGlobalPose().multiplyByInverseRT(pos));
}
// Moves the actor so that its centre of mass is at pos.
void NxActor::setCMassGlobalPosition(const NxVec3& pos) {
  NxMat34 p = getGlobalPose();
  // Shifts the actor by the distance its centre of mass still has to go, leaving the rotation
  // alone.
  p.t += pos - getCMassGlobalPosition();
  setGlobalPose(p);
}

void NxActor::setMass(NxReal mass) {
  if (!dynamic_ || mass <= 0) return;
  // Inertia grows in step with mass when the form stays the same: going from 2 to 6 triples it.
  if (mass_ > 0) inertia_ *= mass / mass_;
  mass_ = mass;
  applyMass();
}
void NxActor::setMassSpaceInertiaTensor(const NxVec3& m) {
  inertia_ = m;
  applyMass();
}

// Sets mass, centre of mass and inertia from the solid shapes. A positive totalMass is used as it
// is; otherwise each shape adds its own mass, or its volume times the density. At density 500, a
// box of volume 1 and a shape of mass 20 make 520.
bool NxActor::updateMassFromShapes(NxReal density, NxReal totalMass) {
  if (!dynamic_) return false;
  NxReal mass = 0;
  if (totalMass > 0) {
    mass = totalMass;
  } else {
    for (NxShape* s : impl_->solid) {
      if (s->mass > 0)
        mass += s->mass;
      else
        mass += NxShapeVolume(*s) * (density > 0 ? density : s->density);
    }
  }
  // With no mass to be found, everything stays as it was and the caller gets false.
  if (mass <= 0) return false;
  mass_ = mass;
  // The centre of mass is the shapes' centres weighted by their masses (or
  // their count when none has a volume).
  NxVec3 com;
  NxReal weight = 0;
  for (NxShape* s : impl_->solid) {
    NxReal w = s->mass > 0 ? s->mass : NxShapeVolume(*s) * (density > 0 ? density : s->density);
    // Weights of 1 at x = 0 and 3 at x = 4 put the centre at 12 / 4 = 3.
    com += s->getLocalPosition() * w;
    weight += w;
  }
  if (weight <= 0) {
    for (NxShape* s : impl_->solid) com += s->getLocalPosition();
    weight = (NxReal)impl_->solid.size();
  }
  NxMat34 frame;
  if (weight > 0) frame.t = com / weight;
  // Before the inertia, because the rebuild inside places the shapes around the new centre and the
  // inertia is measured about it.
  setMassFrame(frame);
  btVector3 inertia(0, 0, 0);
  if (!impl_->solid.empty()) impl_->body->getCollisionShape()->calculateLocalInertia(mass, inertia);
  inertia_ = toNx(inertia);
  applyMass();
  return true;
}

// Bullet takes both dampings in one call, so the other one is sent again unchanged.
void NxActor::setLinearDamping(NxReal d) { linDamping_ = d; ApplyDamping(impl_->body, linDamping_, angDamping_); }
void NxActor::setAngularDamping(NxReal d) { angDamping_ = d; ApplyDamping(impl_->body, linDamping_, angDamping_); }
void NxActor::setLinearVelocity(const NxVec3& v) {
  if (!dynamic_) return;
  impl_->body->setLinearVelocity(toBt(v));
  // Only a real velocity wakes the body; setting zero leaves a sleeping one asleep.
  if (!v.isZero()) impl_->body->activate(true);
}
void NxActor::setAngularVelocity(const NxVec3& v) {
  if (!dynamic_) return;
  impl_->body->setAngularVelocity(toBt(v));
  if (!v.isZero()) impl_->body->activate(true);
}
NxVec3 NxActor::getLinearVelocity() const { return dynamic_ ? toNx(impl_->body->getLinearVelocity()) : NxVec3(); }
NxVec3 NxActor::getAngularVelocity() const { return dynamic_ ? toNx(impl_->body->getAngularVelocity()) : NxVec3(); }
void NxActor::setCCDMotionThreshold(NxReal t) {
  ccdThreshold_ = t;
  impl_->body->setCcdMotionThreshold(t);
  btVector3 c;
  btScalar r = 0;
  impl_->body->getCollisionShape()->getBoundingSphere(c, r);
  // The swept sphere has half the radius of the shape's bounding sphere, 0.2 for one of 0.4. It is
  // measured at the time of the call, so later changes of shape do not alter it.
  impl_->body->setCcdSweptSphereRadius(r * 0.5f);
}

namespace {

// Turns a force of a mode into what is applied to the body for the next step.
void Apply(NxActor& a, btRigidBody* b, const NxVec3& f, const NxVec3* worldPos, NxForceMode mode, bool wakeup,
           NxReal dt) {
  // Static and kinematic actors ignore forces, and they are not woken either.
  if (!a.isDynamic() || a.readBodyFlag(NX_BF_KINEMATIC)) return;
  btVector3 F = toBt(f);
  NxReal m = a.getMass();
  // Bullet wants the point relative to the centre of mass, not to the actor's origin.
  btVector3 rel = worldPos ? toBt(*worldPos) - b->getCenterOfMassPosition() : btVector3(0, 0, 0);
  auto force = [&](const btVector3& v) { worldPos ? b->applyForce(v, rel) : b->applyCentralForce(v); };
  auto impulse = [&](const btVector3& v) { worldPos ? b->applyImpulse(v, rel) : b->applyCentralImpulse(v); };
  // For mass 2, a velocity change of 3 becomes an impulse of 6. The smooth modes spread an impulse
  // over the step: 6 with a step of 1/60 becomes a force of 360.
  switch (mode) {
    case NX_FORCE: force(F); break;
    case NX_IMPULSE: impulse(F); break;
    case NX_VELOCITY_CHANGE: impulse(F * m); break;
    case NX_SMOOTH_IMPULSE: force(F / dt); break;
    case NX_SMOOTH_VELOCITY_CHANGE: force(F * m / dt); break;
    case NX_ACCELERATION: force(F * m); break;
  }
  if (wakeup) b->activate(true);
}

NxReal NextStep(NxScene& s) {
  NxReal step;
  NxU32 iter;
  NxTimeStepMethod method;
  s.getTiming(step, iter, method);
  // Avoids a division by zero in the smooth modes when the scene has no step size yet.
  return step > 0 ? step : 1.0f / 60.0f;
}

}  // namespace

// The force and the point are both in world space. The variants with Local in front of Force or
// Pos turn that part into world space first and then share Apply.
void NxActor::addForceAtPos(const NxVec3& f, const NxVec3& pos, NxForceMode mode, bool wakeup) {
  Apply(*this, impl_->body, f, &pos, mode, wakeup, NextStep(*scene_));
}
void NxActor::addForceAtLocalPos(const NxVec3& f, const NxVec3& pos, NxForceMode mode, bool wakeup) {
  NxVec3 wp = getGlobalPose() * pos;
  Apply(*this, impl_->body, f, &wp, mode, wakeup, NextStep(*scene_));
}
void NxActor::addLocalForceAtPos(const NxVec3& f, const NxVec3& pos, NxForceMode mode, bool wakeup) {
  Apply(*this, impl_->body, getGlobalOrientation() * f, &pos, mode, wakeup, NextStep(*scene_));
}
void NxActor::addLocalForceAtLocalPos(const NxVec3& f, const NxVec3& pos, NxForceMode mode, bool wakeup) {
  NxVec3 wp = getGlobalPose() * pos;
  Apply(*this, impl_->body, getGlobalOrientation() * f, &wp, mode, wakeup, NextStep(*scene_));
}
void NxActor::addForce(const NxVec3& f, NxForceMode mode, bool wakeup) {
  Apply(*this, impl_->body, f, nullptr, mode, wakeup, NextStep(*scene_));
}
void NxActor::addLocalForce(const NxVec3& f, NxForceMode mode, bool wakeup) {
  Apply(*this, impl_->body, getGlobalOrientation() * f, nullptr, mode, wakeup, NextStep(*scene_));
}
void NxActor::addTorque(const NxVec3& t, NxForceMode mode, bool wakeup) {
  if (!dynamic_ || (bodyFlags_ & NX_BF_KINEMATIC)) return;
  btRigidBody* b = impl_->body;
  btVector3 T = toBt(t);
  // Inertia in world space, for the modes given as angular accelerations.
  btMatrix3x3 invI = b->getInvInertiaTensorWorld();
  // A body that cannot be turned has an inverse inertia of zero, which has no inverse itself; the
  // identity stands in for it.
  btMatrix3x3 I = invI.determinant() != 0 ? invI.inverse() : btMatrix3x3::getIdentity();
  NxReal dt = NextStep(*scene_);
  // Velocity and acceleration modes multiply by the inertia, which Bullet divides out again, so
  // the same value turns a light and a heavy body equally.
  switch (mode) {
    case NX_FORCE: b->applyTorque(T); break;
    case NX_IMPULSE: b->applyTorqueImpulse(T); break;
    case NX_VELOCITY_CHANGE: b->applyTorqueImpulse(I * T); break;
    case NX_SMOOTH_IMPULSE: b->applyTorque(T / dt); break;
    case NX_SMOOTH_VELOCITY_CHANGE: b->applyTorque(I * T / dt); break;
    case NX_ACCELERATION: b->applyTorque(I * T); break;
  }
  if (wakeup) b->activate(true);
}
void NxActor::addLocalTorque(const NxVec3& t, NxForceMode mode, bool wakeup) {
  addTorque(getGlobalOrientation() * t, mode, wakeup);
}

NxReal NxActor::computeKineticEnergy() const {
  if (!dynamic_) return 0;
  NxVec3 v = getLinearVelocity();
  // The inertia is given along the axes of the mass frame, so the world-space spin is turned into
  // that frame first.
  NxVec3 w = toNx(impl_->body->getWorldTransform().getBasis()).multiplyByTranspose(getAngularVelocity());
  return 0.5f * mass_ * v.magnitudeSquared() +
         0.5f * (inertia_.x * w.x * w.x + inertia_.y * w.y * w.y + inertia_.z * w.z * w.z);
}
NxVec3 NxActor::getPointVelocity(const NxVec3& point) const {
  if (!dynamic_) return NxVec3();
  // The velocity of the centre of mass plus the spin crossed with the offset from it, so the point
  // must be in world space.
  return getLinearVelocity() + getAngularVelocity().cross(point - toNx(impl_->body->getCenterOfMassPosition()));
}
NxVec3 NxActor::getLocalPointVelocity(const NxVec3& point) const { return getPointVelocity(getGlobalPose() * point); }

bool NxActor::isSleeping() const {
  return dynamic_ && !(bodyFlags_ & NX_BF_KINEMATIC) && impl_->body->getActivationState() == ISLAND_SLEEPING;
}
void NxActor::setSleepLinearVelocity(NxReal v) { sleepLin_ = v; applySleepThresholds(); }
void NxActor::setSleepAngularVelocity(NxReal v) { sleepAng_ = v; applySleepThresholds(); }
void NxActor::wakeUp(NxReal counter) {
  if (!dynamic_ || (bodyFlags_ & NX_BF_KINEMATIC)) return;
  // The counter is only remembered, for saveBodyToDesc to report; it is not handed to Bullet.
  wakeCounter_ = counter;
  impl_->body->activate(true);
}
void NxActor::putToSleep() {
  if (!dynamic_ || (bodyFlags_ & NX_BF_KINEMATIC)) return;
  // Velocities are cleared first, so that the body does not carry on with its old movement when
  // something wakes it.
  impl_->body->setLinearVelocity(btVector3(0, 0, 0));
  impl_->body->setAngularVelocity(btVector3(0, 0, 0));
  impl_->body->setActivationState(ISLAND_SLEEPING);
  if (impl_->inWorld) scene_->impl()->world->updateSingleAabb(impl_->body);
}

// Covers the actor only: shapes are not written, and the body's data comes from saveBodyToDesc.
// The name points into this actor.
void NxActor::saveToDesc(NxActorDesc& desc) const {
  desc.globalPose = getGlobalPose();
  desc.density = 0;
  desc.flags = actorFlags_;
  desc.group = group_;
  desc.dominanceGroup = dominance_;
  desc.contactReportFlags = contactReportFlags_;
  desc.userData = userData;
  desc.name = name_.empty() ? nullptr : name_.c_str();
  desc.compartment = compartment_;
}

bool NxActor::saveBodyToDesc(NxBodyDesc& desc) const {
  if (!dynamic_) return false;
  desc.massLocalPose = massLocalPose_;
  desc.massSpaceInertia = inertia_;
  desc.mass = mass_;
  desc.linearVelocity = getLinearVelocity();
  desc.angularVelocity = getAngularVelocity();
  // Zero for a sleeping body, so an actor created from this descriptor starts asleep as well.
  desc.wakeUpCounter = isSleeping() ? 0 : wakeCounter_;
  desc.linearDamping = linDamping_;
  desc.angularDamping = angDamping_;
  desc.maxAngularVelocity = maxAngVel_;
  desc.CCDMotionThreshold = ccdThreshold_;
  desc.flags = bodyFlags_;
  desc.sleepLinearVelocity = sleepLin_;
  desc.sleepAngularVelocity = sleepAng_;
  desc.solverIterationCount = solverIterations_;
  desc.sleepEnergyThreshold = sleepEnergy_;
  return true;
}

// Moves each solid shape along the motion without moving the actor, and writes what it meets to
// hits. Returns how many entries were filled, at most nbShapes.
NxU32 NxActor::linearSweep(const NxVec3& motion, NxU32 flags, void* userData, NxU32 nbShapes,
                           NxSweepQueryHit* hits, void*, const void*) {
  NxSceneImpl* si = scene_->impl();
  NxU32 count = 0;
  NxMat34 pose = getGlobalPose();
  for (NxShape* s : impl_->solid) {
    auto* convex = dynamic_cast<btConvexShape*>(s->bulletShape());
    // Bullet can sweep only convex shapes, so meshes and planes of this actor are passed over.
    if (!convex) continue;
    NxMat34 from = pose * s->getLocalPose();
    NxMat34 to = from;
    to.t += motion;
    struct Sweep : btCollisionWorld::ConvexResultCallback {
      const NxActor* self;
      NxU32 flags;
      std::vector<std::pair<btScalar, btCollisionWorld::LocalConvexResult>> all;
      bool needsCollision(btBroadphaseProxy* p) const override {
        auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
        // Leaves out the actor itself and scene objects that are not actors, such as those with
        // another user index.
        if (o->getUserIndex() != NX_OBJ_ACTOR || o->getUserPointer() == self) return false;
        const NxActor* a = static_cast<const NxActor*>(o->getUserPointer());
        return a->isDynamic() ? (flags & NX_SF_DYNAMICS) != 0 : (flags & NX_SF_STATICS) != 0;
      }
      btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
        all.push_back({r.m_hitFraction, r});
        return (flags & NX_SF_ALL_HITS) ? btScalar(1) : r.m_hitFraction;
      }
    } cb;
    cb.self = this;
    cb.flags = flags;
    si->world->convexSweepTest(convex, toBt(from), toBt(to), cb);
    for (auto& h : cb.all) {
      // Hits beyond the caller's array are dropped. They come in the order Bullet reported them,
      // shape by shape, not sorted by distance.
      if (count >= nbShapes) break;
      NxSweepQueryHit& q = hits[count++];
      // The fraction of the motion covered before the hit: 0.25 on a motion of 8 metres means 2
      // metres.
      q.t = h.first;
      q.hitShape = si->shapeOfContact(h.second.m_hitCollisionObject,
                                      h.second.m_localShapeInfo ? h.second.m_localShapeInfo->m_triangleIndex : -1);
      q.sweepShape = s;
      q.userData = userData;
      q.point = toNx(h.second.m_hitPointLocal);
      q.normal = toNx(h.second.m_hitNormalLocal);
    }
  }
  return count;
}
