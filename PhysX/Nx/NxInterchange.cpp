// What the layer keeps so that a live scene can be written back into descriptors
// and rebuilt from them: joints saved by type, joint limit planes, compartments,
// the groups-mask filter settings and triangle-mesh page maps; and the families
// the layer does not simulate, which refuse creation with an error.
#include <cstring>

#include "PhysX/Nx/NxBullet.h"

// ---------------------------------------------------------------------------
// Joints
// ---------------------------------------------------------------------------
namespace {
// The primary template is declared without a body, so saveTyped works just for descriptor types
// given a specialization below. A new joint type needs its own line here before it can be saved.
template <class Desc>
constexpr NxJointType TypeOf();
template <> constexpr NxJointType TypeOf<NxPrismaticJointDesc>() { return NX_JOINT_PRISMATIC; }
template <> constexpr NxJointType TypeOf<NxRevoluteJointDesc>() { return NX_JOINT_REVOLUTE; }
template <> constexpr NxJointType TypeOf<NxCylindricalJointDesc>() { return NX_JOINT_CYLINDRICAL; }
template <> constexpr NxJointType TypeOf<NxSphericalJointDesc>() { return NX_JOINT_SPHERICAL; }
template <> constexpr NxJointType TypeOf<NxPointOnLineJointDesc>() { return NX_JOINT_POINT_ON_LINE; }
template <> constexpr NxJointType TypeOf<NxPointInPlaneJointDesc>() { return NX_JOINT_POINT_IN_PLANE; }
template <> constexpr NxJointType TypeOf<NxDistanceJointDesc>() { return NX_JOINT_DISTANCE; }
template <> constexpr NxJointType TypeOf<NxPulleyJointDesc>() { return NX_JOINT_PULLEY; }
template <> constexpr NxJointType TypeOf<NxFixedJointDesc>() { return NX_JOINT_FIXED; }
template <> constexpr NxJointType TypeOf<NxD6JointDesc>() { return NX_JOINT_D6; }
}  // namespace

// Backs every saveToDesc overload. The type check comes first because the static_cast below is
// unchecked: asking a revolute joint for a spherical descriptor returns false and leaves desc
// untouched.
template <class Desc>
bool NxJoint::saveTyped(Desc& desc) const {
  if (type_ != TypeOf<Desc>() || !desc_) return false;
  // The whole stored descriptor is copied first and the joint's current values are laid over it.
  // In the opposite order the copy would overwrite them with the stored ones.
  desc = static_cast<const Desc&>(*desc_);
  desc.actor[0] = actors_[0];
  desc.actor[1] = actors_[1];
  desc.maxForce = maxForce_;
  desc.maxTorque = maxTorque_;
  // The saved name points into the joint's own string, so it is valid while the joint lives and
  // its name is unchanged. An empty name comes back as null.
  desc.name = name_.empty() ? nullptr : name_.c_str();
  desc.userData = userData;
  return true;
}

bool NxJoint::saveToDesc(NxPrismaticJointDesc& desc) const { return saveTyped(desc); }
bool NxJoint::saveToDesc(NxRevoluteJointDesc& desc) const { return saveTyped(desc); }
bool NxJoint::saveToDesc(NxCylindricalJointDesc& desc) const { return saveTyped(desc); }
bool NxJoint::saveToDesc(NxSphericalJointDesc& desc) const { return saveTyped(desc); }
bool NxJoint::saveToDesc(NxPointOnLineJointDesc& desc) const { return saveTyped(desc); }
bool NxJoint::saveToDesc(NxPointInPlaneJointDesc& desc) const { return saveTyped(desc); }
bool NxJoint::saveToDesc(NxDistanceJointDesc& desc) const { return saveTyped(desc); }
bool NxJoint::saveToDesc(NxPulleyJointDesc& desc) const { return saveTyped(desc); }
bool NxJoint::saveToDesc(NxFixedJointDesc& desc) const { return saveTyped(desc); }
bool NxJoint::saveToDesc(NxD6JointDesc& desc) const { return saveTyped(desc); }

void NxJoint::setLimitPoint(const NxVec3& point, bool pointIsOnActor2) {
  limitPoint_ = point;
  limitPointOnActor2_ = pointIsOnActor2;
}
// The result tells whether the point lies on actor 2; it is not a success flag.
bool NxJoint::getLimitPoint(NxVec3& worldLimitPoint) const {
  worldLimitPoint = limitPoint_;
  return limitPointOnActor2_;
}
bool NxJoint::addLimitPlane(const NxVec3& normal, const NxVec3& pointInPlane, NxReal restitution) {
  // A zero normal defines no plane and is refused, with nothing stored.
  if (normal.magnitudeSquared() == 0) return false;
  // The plane is kept as normal · x + d = 0. Normal (0,1,0) through point (0,2,0) gives d = -2.
  // The normal is not normalized, so (0,2,0) through the same point stores d = -4, which is the
  // same plane.
  limitPlanes_.push_back(LimitPlane{normal, -normal.dot(pointInPlane), restitution});
  return true;
}
void NxJoint::purgeLimitPlanes() {
  limitPlanes_.clear();
  // The cursor is rewound with the list; otherwise planes added afterwards would be skipped by
  // getNextLimitPlane until their count passed the old position.
  planeIterator_ = 0;
}
bool NxJoint::getNextLimitPlane(NxVec3& planeNormal, NxReal& planeD, NxReal* restitution) {
  // The cursor lives in the joint, so all callers share one walk over the planes. At the end the
  // outputs are left as they were.
  if (planeIterator_ >= limitPlanes_.size()) return false;
  const LimitPlane& p = limitPlanes_[planeIterator_++];
  planeNormal = p.normal;
  planeD = p.d;
  if (restitution) *restitution = p.restitution;
  return true;
}

// ---------------------------------------------------------------------------
// Page maps
// ---------------------------------------------------------------------------
bool NxTriangleMesh::getPMapData(NxPMap& out) const {
  if (pmap.empty() || !out.data) return false;
  // dataSize is the buffer's capacity on entry and the bytes written on return. A 100-byte buffer
  // for a 250-byte map receives the first 100 bytes and still returns true.
  NxU32 n = out.dataSize < pmap.size() ? out.dataSize : (NxU32)pmap.size();
  std::memcpy(out.data, pmap.data(), n);
  out.dataSize = n;
  return true;
}
bool NxTriangleMesh::loadPMap(const NxPMap& in) {
  if (!in.data || in.dataSize == 0) return false;
  const NxU8* bytes = static_cast<const NxU8*>(in.data);
  // The bytes are copied and replace any earlier map, so the caller may release its buffer
  // afterwards.
  pmap.assign(bytes, bytes + in.dataSize);
  return true;
}

// ---------------------------------------------------------------------------
// Compartments
// ---------------------------------------------------------------------------
NxCompartment* NxScene::createCompartment(const NxCompartmentDesc& desc) {
  if (desc.type != NX_SCT_RIGIDBODY && desc.type != NX_SCT_FLUID && desc.type != NX_SCT_CLOTH) {
    sdk_->report(NXE_INVALID_PARAMETER, "Compartment descriptor is invalid", __FILE__, __LINE__);
    return nullptr;
  }
  // The scene owns the compartment. Each one is a separate heap object, so the returned pointer
  // stays valid when the vector grows.
  compartments_.push_back(std::make_unique<NxCompartment>(desc));
  return compartments_.back().get();
}

// Copies pointers in batches, with usersIterator carrying the position between calls. Start it at
// 0 and call until the result is 0: five compartments and a buffer of two give 2, 2, 1, then 0. A
// null buffer returns 0 without moving the iterator.
NxU32 NxScene::getCompartmentArray(NxCompartment** userBuffer, NxU32 bufferSize,
                                   NxU32& usersIterator) const {
  NxU32 n = 0;
  while (userBuffer && n < bufferSize && usersIterator < compartments_.size())
    userBuffer[n++] = compartments_[usersIterator++].get();
  return n;
}

// ---------------------------------------------------------------------------
// Families the layer does not simulate
// ---------------------------------------------------------------------------
NxCloth* NxScene::createCloth(const NxClothDesc&) {
  // Creation ignores the descriptor, reports the error through the SDK and returns null, so
  // callers must test the result. The other create functions below follow the same pattern.
  sdk_->report(NXE_INVALID_OPERATION, "Cloths are not simulated by this SDK", __FILE__, __LINE__);
  return nullptr;
}
NxSoftBody* NxScene::createSoftBody(const NxSoftBodyDesc&) {
  sdk_->report(NXE_INVALID_OPERATION, "Soft bodies are not simulated by this SDK", __FILE__,
               __LINE__);
  return nullptr;
}
NxForceField* NxScene::createForceField(const NxForceFieldDesc&) {
  sdk_->report(NXE_INVALID_OPERATION, "Force fields are not simulated by this SDK", __FILE__,
               __LINE__);
  return nullptr;
}
NxSpringAndDamperEffector* NxScene::createSpringAndDamperEffector(
    const NxSpringAndDamperEffectorDesc&) {
  sdk_->report(NXE_INVALID_OPERATION, "Spring and damper effectors are not simulated by this SDK",
               __FILE__, __LINE__);
  return nullptr;
}
NxHeightField* NxPhysicsSDK::createHeightField(const NxHeightFieldDesc&) {
  report(NXE_INVALID_OPERATION, "Height fields are not simulated by this SDK", __FILE__, __LINE__);
  return nullptr;
}
NxClothMesh* NxPhysicsSDK::createClothMesh(const NxStream&) {
  report(NXE_INVALID_OPERATION, "Cloth meshes are not simulated by this SDK", __FILE__, __LINE__);
  return nullptr;
}
NxSoftBodyMesh* NxPhysicsSDK::createSoftBodyMesh(const NxStream&) {
  report(NXE_INVALID_OPERATION, "Soft-body meshes are not simulated by this SDK", __FILE__,
         __LINE__);
  return nullptr;
}
