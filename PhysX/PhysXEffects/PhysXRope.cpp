// Ropes made by level scripts and kept by the physics object.
#include "PhysX/PhysXEffects/PhysXRope.h"

#include <algorithm>
#include <string>

#include "Misc/BehaviourLog.h"
#include "Misc/LogMgr.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"

namespace {

NxScene* GameScene() { return g_Physics ? g_Physics->m_scene : nullptr; }

}  // namespace

NxActor* CreateRopeSegment(const NxVec3& position, float height, float radius, float density) {
  NxScene* scene = GameScene();
  if (!scene) return nullptr;
  NxCapsuleShapeDesc capsule;
  capsule.radius = radius;
  capsule.height = height;
  capsule.shapeFlags = NX_SF_VISUALIZATION;
  // Lifted by half the height plus the radius so the lower tip sits on the actor's origin. With
  // height 10 and radius 4 the centre is at 9 and the shape spans 0 to 18, exactly one spacing().
  capsule.localPose.t = NxVec3(0, height * 0.5f + radius, 0);
  NxBodyDesc body;
  NxActorDesc desc;
  desc.shapes.push_back(&capsule);
  desc.globalPose.t = position;
  // Without a body descriptor the SDK makes a static actor; with one, it works out the mass from
  // the density. desc holds pointers to these locals, so they must live until createActor returns.
  if (density != 0) {
    desc.body = &body;
    desc.density = density;
  }
  NxActor* actor = scene->createActor(desc);
  if (actor) SetActorShapesGroup(actor, PSG_ROPE);
  return actor;
}

NxJoint* JoinRopeActors(NxActor* a, NxActor* b, const NxVec3& anchor, float spring, float damper) {
  NxScene* scene = GameScene();
  if (!scene) return nullptr;
  NxSphericalJointDesc desc;
  // Null stands for the world frame, so a segment that could not be created is treated like a
  // static one.
  desc.actor[0] = a && a->isDynamic() ? a : nullptr;
  desc.actor[1] = b && b->isDynamic() ? b : nullptr;
  // The actors must already be set: the global anchor and axis are converted into each actor's
  // local frame.
  NxJointDesc_SetGlobalAnchor(desc, anchor);
  NxJointDesc_SetGlobalAxis(desc, NxVec3(0, 1, 0));
  // Limits are in radians: twist about 18 degrees either way, swing about 54. The springs below
  // pull towards a target of 0.
  desc.twistLimit.low.value = -0.3141593f;
  desc.twistLimit.high.value = 0.3141593f;
  desc.swingLimit.value = 0.9424778f;
  desc.twistSpring = NxSpringDesc(spring, damper, 0);
  desc.swingSpring = NxSpringDesc(spring, damper, 0);
  desc.flags |= NX_SJF_TWIST_LIMIT_ENABLED | NX_SJF_SWING_LIMIT_ENABLED | NX_SJF_TWIST_SPRING_ENABLED |
                NX_SJF_SWING_SPRING_ENABLED;
  return scene->createJoint(desc);
}

void PhysXRope::create(const Vec3& position, float height, float radius, int32_t numsegs, float density) {
  RopeParams p = params_;
  p.position = position;
  p.height = height;
  p.radius = radius;
  p.numsegs = numsegs;
  p.density = density;
  create(p);
}

void PhysXRope::create(const RopeParams& params) {
  params_ = params;
  build();
}

void PhysXRope::build() {
  // Tested before release(), so a refused count leaves a rope that already stands untouched. It
  // also keeps count_ - 1 below from wrapping around.
  if (params_.numsegs < 1) {
    LOG_MSG(3, "Rope of " + std::to_string(params_.numsegs) + " segments refused: a rope has at least one");
    return;
  }
  release();
  built_ = 1;
  count_ = uint32_t(params_.numsegs);
  // spacing() reads these copies, not params_, so it still describes the standing rope after a
  // refused create() has overwritten params_.
  radiusCopy_ = params_.radius;
  heightCopy_ = params_.height;
  // Remembered so that release() gives the objects back to the scene that made them. With no scene
  // the rope still counts as built, but its segments and joints are all null.
  scene_ = GameScene();
  attached_.assign(count_, 0);
  segments_.assign(count_, nullptr);
  joints_.assign(count_ - 1, nullptr);
  const Vec3& at = params_.position;
  for (uint32_t i = 0; i < count_; ++i)
    segments_[i] = CreateRopeSegment(NxVec3(at.x, at.y + float(i) * spacing(), at.z), params_.height,
                                     params_.radius, params_.density);
  // Joint i sits where segment i ends and the next begins: with height 10 and radius 4, joint 0 is
  // 18 above the rope's position and joint 1 is 36. A single segment gets no joint.
  for (uint32_t i = 0; i + 1 < count_; ++i)
    joints_[i] = JoinRopeActors(segments_[i], segments_[i + 1],
                                NxVec3(at.x, at.y + float(i + 1) * spacing(), at.z), params_.spring,
                                params_.damper);
}

void PhysXRope::attachSegment(int32_t nakModel, int32_t segment) {
  if (!built_) {
    LOG_MSG(3, "Can't attach rope to nak. No rope created. call createRope() first");
    return;
  }
  if (segment < 0 || uint32_t(segment) >= count_) {
    LOG_MSG(3, "Seg with ID = " + std::to_string(segment) + " is not exist");
    return;
  }
  Physics* physics = g_Physics;
  if (!physics || nakModel < 0 || size_t(nakModel) >= physics->m_modelBodies.size()) return;
  NxActor* model = physics->m_modelBodies[size_t(nakModel)].actor;
  if (!model) return;
  if (attached_[size_t(segment)]) {
    LOG_MSG(3, "You trying to attach already attached segment");
    return;
  }
  attached_[size_t(segment)] = 1;
  // The anchor is measured from where the bottom segment is now, straight up by whole spacings;
  // params_.position serves only when that segment is null.
  NxActor* first = segments_[0];
  const NxVec3 base = first ? first->getGlobalPosition()
                            : NxVec3(params_.position.x, params_.position.y, params_.position.z);
  const NxVec3 anchor = base + NxVec3(0, float(segment) * spacing(), 0);
  NxJoint* joint = JoinRopeActors(model, segments_[size_t(segment)], anchor, params_.spring, params_.damper);
  if (joint)
    attachments_.push_back(joint);
  else
    LOG_MSG(3, "I can't to joint rope to this actor. the suxx :-(");
}

void PhysXRope::detachSegment(int32_t segment) {
  if (!built_) {
    LOG_MSG(3, "Can't deattach rope from nak. No rope created. call createRope() first");
    return;
  }
  if (segment < 0 || uint32_t(segment) >= count_) {
    LOG_MSG(3, "Seg with ID = " + std::to_string(segment) + " is not exist");
    return;
  }
  if (!attached_[size_t(segment)]) {
    LOG_MSG(3, "Seg with ID = " + std::to_string(segment) + " is not attached");
    return;
  }
  attached_[size_t(segment)] = 0;
  NxActor* own = segments_[size_t(segment)];
  // Searches by the second actor, because attachSegment() passes the segment in that place. The
  // loop must end after erase(), which invalidates the iterator.
  for (auto it = attachments_.begin(); it != attachments_.end(); ++it) {
    NxActor *a0 = nullptr, *a1 = nullptr;
    (*it)->getActors(&a0, &a1);
    if (a1 != own) continue;
    (*it)->getScene().releaseJoint(**it);
    attachments_.erase(it);
    return;
  }
  LOG_MSG(3, "Error in rope-logic. You trying to remove joint but he is not present. Go to programmers");
}

// Joints go before the actors they connect, so none is left referring to a released actor.
// Clearing the state makes a second call, such as the destructor's, do nothing.
void PhysXRope::release() {
  if (built_ && scene_) {
    for (NxJoint* j : attachments_) scene_->releaseJoint(*j);
    for (NxJoint* j : joints_)
      if (j) scene_->releaseJoint(*j);
    for (NxActor* a : segments_)
      if (a) scene_->releaseActor(*a);
  }
  attachments_.clear();
  joints_.clear();
  segments_.clear();
  attached_.clear();
  built_ = 0;
  count_ = 0;
}

void PhysXRope::restore(const RopeParams& params, const std::vector<NxActor*>& segments,
                        const std::vector<NxJoint*>& joints) {
  release();
  if (params.numsegs < 1) return;
  params_ = params;
  built_ = 1;
  count_ = uint32_t(params.numsegs);
  radiusCopy_ = params.radius;
  heightCopy_ = params.height;
  scene_ = GameScene();
  attached_.assign(count_, 0);
  segments_ = segments;
  segments_.resize(count_, nullptr);
  joints_.assign(count_ - 1, nullptr);
  auto place = [&](NxActor* a) -> long {
    // A null actor stands for the world; without this test it would match a segment that did not
    // come back.
    if (!a) return -1;
    for (size_t i = 0; i < segments_.size(); ++i)
      if (segments_[i] == a) return long(i);
    return -1;
  };
  for (NxJoint* j : joints) {
    if (!j) continue;
    NxActor *a0 = nullptr, *a1 = nullptr;
    j->getActors(&a0, &a1);
    const long i0 = place(a0), i1 = place(a1);
    // The lower index names the slot: a joint between segments 3 and 2 becomes joints_[2]. A
    // second joint for the same pair falls through to the attachments.
    if (i0 >= 0 && i1 >= 0 && (i0 - i1 == 1 || i1 - i0 == 1) && !joints_[size_t(std::min(i0, i1))]) {
      joints_[size_t(std::min(i0, i1))] = j;
    } else if (i1 >= 0 || i0 >= 0) {
      attachments_.push_back(j);
      attached_[size_t(i1 >= 0 ? i1 : i0)] = 1;
    }
  }
}

namespace {

// A rope joins the physics object's list, which the teardown releases.
void KeepRope(std::vector<PhysXRope*>& ropes, PhysXRope* rope) {
  // A refused rope is listed too, only without the log line.
  ropes.push_back(rope);
  if (rope->isBuilt())
    LOG_MSG(1, "Rope [" + std::to_string(ropes.size() - 1) + "] of [" + std::to_string(rope->count()) +
                   "] segments made");
}

}  // namespace

void Physics::createRope(const Vec3& position, float height, float radius, int32_t numsegs, float density) {
  auto* rope = new PhysXRope();
  rope->create(position, height, radius, numsegs, density);
  NoteBehaviourStarted("physics", "rope");
  KeepRope(m_ropes, rope);
}

void Physics::createRope(const RopeParams& params) {
  auto* rope = new PhysXRope();
  rope->create(params);
  NoteBehaviourStarted("physics", "rope");
  KeepRope(m_ropes, rope);
}
