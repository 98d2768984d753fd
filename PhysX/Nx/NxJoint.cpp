// Joints over Bullet constraints, and the joint-frame and intersection helpers.
#include <BulletDynamics/ConstraintSolver/btFixedConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>

#include "PhysX/Nx/NxBullet.h"
#include "PhysX/Nx/NxRopeConstraints.h"

namespace {

// Copies by the concrete type, because copying through the base class would slice off the limits,
// springs and motors that build() reads later. The static_casts rely on getType() matching the
// real class. The caller receives a new heap object; an unlisted type yields a default fixed
// descriptor without data from d.
NxJointDesc* CopyDesc(const NxJointDesc& d) {
  switch (d.getType()) {
    case NX_JOINT_REVOLUTE: return new NxRevoluteJointDesc(static_cast<const NxRevoluteJointDesc&>(d));
    case NX_JOINT_SPHERICAL: return new NxSphericalJointDesc(static_cast<const NxSphericalJointDesc&>(d));
    case NX_JOINT_D6: return new NxD6JointDesc(static_cast<const NxD6JointDesc&>(d));
    case NX_JOINT_DISTANCE: return new NxDistanceJointDesc(static_cast<const NxDistanceJointDesc&>(d));
    case NX_JOINT_PULLEY: return new NxPulleyJointDesc(static_cast<const NxPulleyJointDesc&>(d));
    case NX_JOINT_FIXED: return new NxFixedJointDesc(static_cast<const NxFixedJointDesc&>(d));
    case NX_JOINT_PRISMATIC: return new NxPrismaticJointDesc(static_cast<const NxPrismaticJointDesc&>(d));
    case NX_JOINT_CYLINDRICAL: return new NxCylindricalJointDesc(static_cast<const NxCylindricalJointDesc&>(d));
    case NX_JOINT_POINT_ON_LINE: return new NxPointOnLineJointDesc(static_cast<const NxPointOnLineJointDesc&>(d));
    case NX_JOINT_POINT_IN_PLANE: return new NxPointInPlaneJointDesc(static_cast<const NxPointInPlaneJointDesc&>(d));
    default: return new NxFixedJointDesc();
  }
}

// The joint frame on one side: columns axis, normal and their cross product (or,
// for hinges, normal, binormal and axis so that the axis is the frame's Z).
btTransform Frame(const NxJointDesc& d, int i, bool axisIsZ) {
  NxVec3 axis = d.localAxis[i], normal = d.localNormal[i];
  axis.normalize();
  // Removes the part of the normal that lies along the axis, so the frame is orthogonal even if
  // the descriptor's vectors are not. Axis (1,0,0) with normal (1,1,0) gives (0,1,0).
  normal = normal - axis * normal.dot(axis);
  // A normal parallel to the axis leaves nothing, so another perpendicular is built by a cross
  // product. Y is the helper unless the axis is nearly along Y, where that product would shrink
  // towards zero; X is used then.
  if (normal.normalize() == 0) normal = std::fabs(axis.y) < 0.9f ? axis.cross(NxVec3(0, 1, 0)) : axis.cross(NxVec3(1, 0, 0));
  normal.normalize();
  NxMat33 m;
  // Both column orders are right-handed, as a rotation matrix must be. Swapping the cross
  // product's operands would turn the frame into a mirror image.
  if (axisIsZ) {
    m.setColumn(0, normal);
    m.setColumn(1, axis.cross(normal));
    m.setColumn(2, axis);
  } else {
    m.setColumn(0, axis);
    m.setColumn(1, normal);
    m.setColumn(2, axis.cross(normal));
  }
  return btTransform(toBt(m), toBt(d.localAnchor[i]));
}

// Sets one axis of the six-axis constraint: 0 to 2 are translations, 3 to 5 rotations. Equal
// limits lock the axis; lo and hi matter just for limited motion.
void Motion(btGeneric6DofSpring2Constraint* c, int axis, NxD6JointMotion m, btScalar lo, btScalar hi) {
  if (m == NX_D6JOINT_MOTION_LOCKED)
    c->setLimit(axis, 0, 0);
  else if (m == NX_D6JOINT_MOTION_LIMITED)
    c->setLimit(axis, lo, hi);
  else
    c->setLimit(axis, 1, -1);  // lower above upper: free
}

}  // namespace

// Takes its own copies of the descriptor and the name, so the caller's may go away. No Bullet
// constraint is made here; build() does that.
NxJoint::NxJoint(NxScene* scene, const NxJointDesc& desc)
    : scene_(scene), type_(desc.getType()), maxForce_(desc.maxForce), maxTorque_(desc.maxTorque),
      name_(desc.name ? desc.name : ""), desc_(CopyDesc(desc)) {
  actors_[0] = desc.actor[0];
  actors_[1] = desc.actor[1];
  userData = desc.userData;
}

NxJoint::~NxJoint() {
  // The world holds a raw pointer to the constraint, so it must be removed before it is deleted.
  // The scene and its world must therefore still exist when a joint is destroyed.
  if (bt_) {
    scene_->impl()->world->removeConstraint(bt_);
    delete bt_;
  }
}

// Makes the Bullet constraint from the stored descriptor, replacing any existing one. It runs
// again whenever the anchor or axis changes, so a setting that must survive a rebuild has to be
// written to desc_ as well.
void NxJoint::build() {
  NxSceneImpl* si = scene_->impl();
  if (bt_) {
    si->world->removeConstraint(bt_);
    delete bt_;
    bt_ = nullptr;
  }
  const NxJointDesc& d = *desc_;
  btRigidBody* rb[2];
  // A null actor means the joint is attached to the world; Bullet's shared fixed body stands in
  // for it, and that side's anchor and axis are already world coordinates.
  for (int i = 0; i < 2; ++i) rb[i] = actors_[i] ? actors_[i]->impl()->body : &btTypedConstraint::getFixedBody();
  // Springs need the six-axis constraint; plain hinges and ball joints keep
  // Bullet's dedicated ones.
  bool springy = false;
  if (type_ == NX_JOINT_REVOLUTE)
    springy = (static_cast<const NxRevoluteJointDesc&>(d).flags & NX_RJF_SPRING_ENABLED) != 0;
  if (type_ == NX_JOINT_SPHERICAL)
    springy = (static_cast<const NxSphericalJointDesc&>(d).flags &
               (NX_SJF_TWIST_SPRING_ENABLED | NX_SJF_SWING_SPRING_ENABLED)) != 0;
  // btHingeConstraint turns about its frame's Z axis, while the six-axis and cone-twist
  // constraints twist about X. The choice of constraint must therefore be known before the frames
  // are built.
  const bool hinge = type_ == NX_JOINT_REVOLUTE && !springy;
  btTransform fa = Frame(d, 0, hinge), fb = Frame(d, 1, hinge);
  // Frames are given on the actors; the bodies sit at their centres of mass.
  if (actors_[0]) fa = toBt(actors_[0]->getCMassLocalPose()).inverse() * fa;
  // With the centre of mass at (0,0.4,0) and no rotation, an anchor at (0,1,0) on the actor
  // becomes (0,0.6,0) on the body. Without an actor there is no offset to remove.
  if (actors_[1]) fb = toBt(actors_[1]->getCMassLocalPose()).inverse() * fb;
  switch (type_) {
    case NX_JOINT_FIXED:
      bt_ = new btFixedConstraint(*rb[0], *rb[1], fa, fb);
      break;
    case NX_JOINT_DISTANCE: {
      const auto& dj = static_cast<const NxDistanceJointDesc&>(d);
      // Just the frame origins are passed, since a distance joint does not constrain orientation.
      // Each bound has its own flag, so either can be active alone.
      auto* c = new NxDistanceConstraint(*rb[0], *rb[1], fa.getOrigin(), fb.getOrigin(),
                                         (dj.flags & NX_DJF_MIN_DISTANCE_ENABLED) != 0, dj.minDistance,
                                         (dj.flags & NX_DJF_MAX_DISTANCE_ENABLED) != 0, dj.maxDistance);
      if (dj.flags & NX_DJF_SPRING_ENABLED) c->setSpring(dj.spring.spring, dj.spring.damper);
      bt_ = c;
      break;
    }
    case NX_JOINT_PULLEY: {
      const auto& pj = static_cast<const NxPulleyJointDesc&>(d);
      // An enabled motor is reported, but the pulley is still built.
      if (pj.flags & NX_PJF_MOTOR_ENABLED)
        scene_->getPhysicsSDK().reportUnsupportedOnce(
            "pulley motor", "pulley joint motors are not simulated; the rope moves without its motor", __FILE__,
            __LINE__);
      bt_ = new NxPulleyConstraint(*rb[0], *rb[1], fa.getOrigin(), fb.getOrigin(), toBt(pj.pulley[0]),
                                   toBt(pj.pulley[1]), pj.distance, pj.ratio, pj.stiffness,
                                   (pj.flags & NX_PJF_IS_RIGID) != 0);
      break;
    }
    case NX_JOINT_REVOLUTE:
      if (springy) {
        const auto& r = static_cast<const NxRevoluteJointDesc&>(d);
        auto* c = new btGeneric6DofSpring2Constraint(*rb[0], *rb[1], fa, fb);
        // Every axis is locked first, then axis 3, the rotation about the hinge axis, is limited
        // or freed. What remains is a hinge that can also carry a spring.
        for (int i = 0; i < 6; ++i) c->setLimit(i, 0, 0);
        if (r.flags & NX_RJF_LIMIT_ENABLED)
          c->setLimit(3, r.limit.low.value, r.limit.high.value);
        else
          c->setLimit(3, 1, -1);
        c->enableSpring(3, true);
        c->setStiffness(3, r.spring.spring);
        c->setDamping(3, r.spring.damper);
        c->setEquilibriumPoint(3, r.spring.targetValue);
        if (r.flags & NX_RJF_MOTOR_ENABLED) {
          c->enableMotor(3, true);
          // An NX_MAX_REAL target means as fast as possible; it is replaced by 1e6 to keep the
          // solver's arithmetic in a usable range.
          c->setTargetVelocity(3, r.motor.velTarget >= NX_MAX_REAL ? btScalar(1e6) : btScalar(r.motor.velTarget));
          c->setMaxMotorForce(3, r.motor.maxForce);
        }
        bt_ = c;
        break;
      }
      {
      const auto& r = static_cast<const NxRevoluteJointDesc&>(d);
      auto* h = new btHingeConstraint(*rb[0], *rb[1], fa, fb);
      if (r.flags & NX_RJF_LIMIT_ENABLED) h->setLimit(r.limit.low.value, r.limit.high.value);
      if (r.flags & NX_RJF_MOTOR_ENABLED) {
        btScalar v = r.motor.velTarget >= NX_MAX_REAL ? btScalar(1e6) : btScalar(r.motor.velTarget);
        // This hinge call takes a maximum impulse per step, not a force, hence the division for a
        // 60 Hz step: a maxForce of 600 becomes 10. The six-axis motor above takes the force
        // itself.
        h->enableAngularMotor(true, v, r.motor.maxForce / 60.0f);
      }
      bt_ = h;
      break;
    }
    case NX_JOINT_SPHERICAL: {
      const auto& s = static_cast<const NxSphericalJointDesc&>(d);
      if (springy) {
        auto* c = new btGeneric6DofSpring2Constraint(*rb[0], *rb[1], fa, fb);
        for (int i = 0; i < 3; ++i) c->setLimit(i, 0, 0);
        if (s.flags & NX_SJF_TWIST_LIMIT_ENABLED)
          c->setLimit(3, s.twistLimit.low.value, s.twistLimit.high.value);
        else
          c->setLimit(3, 1, -1);
        // One swing limit serves both swing axes symmetrically: a value of 0.5 allows -0.5 to 0.5
        // on each.
        for (int i = 4; i < 6; ++i) {
          if (s.flags & NX_SJF_SWING_LIMIT_ENABLED)
            c->setLimit(i, -s.swingLimit.value, s.swingLimit.value);
          else
            c->setLimit(i, 1, -1);
        }
        if (s.flags & NX_SJF_TWIST_SPRING_ENABLED) {
          c->enableSpring(3, true);
          c->setStiffness(3, s.twistSpring.spring);
          c->setDamping(3, s.twistSpring.damper);
          c->setEquilibriumPoint(3, s.twistSpring.targetValue);
        }
        if (s.flags & NX_SJF_SWING_SPRING_ENABLED)
          for (int i = 4; i < 6; ++i) {
            c->enableSpring(i, true);
            c->setStiffness(i, s.swingSpring.spring);
            c->setDamping(i, s.swingSpring.damper);
            c->setEquilibriumPoint(i, s.swingSpring.targetValue);
          }
        bt_ = c;
        break;
      }
      if (s.flags & (NX_SJF_TWIST_LIMIT_ENABLED | NX_SJF_SWING_LIMIT_ENABLED)) {
        auto* c = new btConeTwistConstraint(*rb[0], *rb[1], fa, fb);
        btScalar swing = (s.flags & NX_SJF_SWING_LIMIT_ENABLED) ? btScalar(s.swingLimit.value) : SIMD_PI;
        // The cone-twist limit is symmetric, so the larger magnitude is used: a range of -0.2 to
        // 0.7 becomes -0.7 to 0.7. Whichever of swing or twist has no limit gets a half turn each
        // way.
        btScalar twist = (s.flags & NX_SJF_TWIST_LIMIT_ENABLED)
                             ? btScalar(std::max(std::fabs(s.twistLimit.low.value), std::fabs(s.twistLimit.high.value)))
                             : SIMD_PI;
        c->setLimit(swing, swing, twist);
        if (s.flags & (NX_SJF_TWIST_SPRING_ENABLED | NX_SJF_SWING_SPRING_ENABLED | NX_SJF_JOINT_SPRING_ENABLED))
          c->setDamping(std::max(s.swingSpring.damper, s.twistSpring.damper));
        bt_ = c;
      } else {
        // With neither limits nor springs, holding the two anchors together is enough, and the
        // frames' rotations are not needed.
        bt_ = new btPoint2PointConstraint(*rb[0], *rb[1], fa.getOrigin(), fb.getOrigin());
      }
      break;
    }
    default: {
      auto* c = new btGeneric6DofSpring2Constraint(*rb[0], *rb[1], fa, fb);
      NxD6JointDesc g;  // every motion locked unless the type frees it
      // The simpler types are expressed as D6 motions in a frame whose X is the joint axis. A
      // prismatic joint frees X alone and a cylindrical one adds twist. For a point in a plane X
      // is the plane's normal, so X stays locked while Y and Z are free.
      g.xMotion = g.yMotion = g.zMotion = g.twistMotion = g.swing1Motion = g.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
      switch (type_) {
        case NX_JOINT_D6: g = static_cast<const NxD6JointDesc&>(d); break;
        case NX_JOINT_PRISMATIC: g.xMotion = NX_D6JOINT_MOTION_FREE; break;
        case NX_JOINT_CYLINDRICAL: g.xMotion = g.twistMotion = NX_D6JOINT_MOTION_FREE; break;
        case NX_JOINT_POINT_ON_LINE:
          g.xMotion = NX_D6JOINT_MOTION_FREE;
          g.twistMotion = g.swing1Motion = g.swing2Motion = NX_D6JOINT_MOTION_FREE;
          break;
        case NX_JOINT_POINT_IN_PLANE:
          g.yMotion = g.zMotion = NX_D6JOINT_MOTION_FREE;
          g.twistMotion = g.swing1Motion = g.swing2Motion = NX_D6JOINT_MOTION_FREE;
          break;
        default:
          g.xMotion = g.yMotion = g.zMotion = NX_D6JOINT_MOTION_FREE;
          break;
      }
      // One linear limit serves all three translations, symmetric about the anchor: a value of 2
      // allows -2 to 2 on each limited axis. Twist alone has separate low and high values.
      btScalar l = g.linearLimit.value;
      Motion(c, 0, g.xMotion, -l, l);
      Motion(c, 1, g.yMotion, -l, l);
      Motion(c, 2, g.zMotion, -l, l);
      Motion(c, 3, g.twistMotion, g.twistLimit.low.value, g.twistLimit.high.value);
      Motion(c, 4, g.swing1Motion, -g.swing1Limit.value, g.swing1Limit.value);
      Motion(c, 5, g.swing2Motion, -g.swing2Limit.value, g.swing2Limit.value);
      // Soft limits: a spring and damper past the limit give back only part of
      // the limit error each step (the stop's error reduction for a 60 Hz step).
      auto soft = [&](int axis, NxD6JointMotion m, const NxJointLimitSoftDesc& lim) {
        // Axes that are not limited, or whose limit has no spring, keep Bullet's default error
        // reduction.
        if (m != NX_D6JOINT_MOTION_LIMITED || lim.spring <= 0) return;
        const btScalar h = 1.0f / 60.0f, k = lim.spring, damp = lim.damping;
        // Spring 600 with damping 4 gives 10 / (10 + 4 + 1), about 0.67. The clamp keeps weak
        // springs at 0.05, so the limit still pulls back, and stiff ones at 0.8, so no step
        // corrects the whole error at once.
        btScalar erp = btMax(btScalar(0.05), btMin(btScalar(0.8), h * k / (h * k + damp + btScalar(1))));
        c->setParam(BT_CONSTRAINT_STOP_ERP, erp, axis);
      };
      soft(0, g.xMotion, g.linearLimit);
      soft(1, g.yMotion, g.linearLimit);
      soft(2, g.zMotion, g.linearLimit);
      // Twist takes its softness from the low limit, and that one value serves both ends of the
      // range.
      soft(3, g.twistMotion, g.twistLimit.low);
      soft(4, g.swing1Motion, g.swing1Limit);
      soft(5, g.swing2Motion, g.swing2Limit);
      if (g.linearLimit.restitution > 0)
        for (int i = 0; i < 3; ++i) c->setBounce(i, g.linearLimit.restitution);
      if (g.twistLimit.low.restitution > 0) c->setBounce(3, g.twistLimit.low.restitution);
      if (g.swing1Limit.restitution > 0) c->setBounce(4, g.swing1Limit.restitution);
      if (g.swing2Limit.restitution > 0) c->setBounce(5, g.swing2Limit.restitution);
      bt_ = c;
      break;
    }
  }
  // Lets code that holds just the Bullet constraint find the joint it belongs to.
  bt_->setUserConstraintPtr(this);
  // Jointed bodies do not touch unless the joint asks for it (or the SDK lets
  // every jointed pair collide).
  const bool veto = scene_->getPhysicsSDK().getParameter(NX_COLL_VETO_JOINTED) != 0;
  // Contacts between the two bodies are dropped when the SDK parameter is nonzero and the joint
  // lacks the collision flag. The value is stored because syncWithWorld() passes it each time it
  // adds the constraint.
  noCollide_ = veto && !(d.jointFlags & NX_JF_COLLISION_ENABLED);
  // The new constraint has not been added yet. If the flag stayed true after a rebuild,
  // syncWithWorld() would see no change and the joint would never enter the world.
  inWorld_ = false;
  syncWithWorld();
  // A sleeping body would not react to the new constraint, so dynamic ones are woken.
  for (NxActor* a : actors_)
    if (a && a->isDynamic()) a->impl()->body->activate(true);
}

// Keeps the constraint in the world exactly while every non-null actor's body is there, as Bullet
// must not solve a constraint on an absent body. Repeated calls change nothing until that
// condition changes, so it can follow any add or removal of a body.
void NxJoint::syncWithWorld() {
  if (!bt_) return;
  bool bodiesIn = true;
  for (NxActor* a : actors_)
    if (a && !a->impl()->inWorld) bodiesIn = false;
  if (bodiesIn == inWorld_) return;
  btDiscreteDynamicsWorld* world = scene_->impl()->world;
  if (bodiesIn)
    world->addConstraint(bt_, noCollide_);
  else
    world->removeConstraint(bt_);
  inWorld_ = bodiesIn;
}

void NxJoint::setBreakable(NxReal maxForce, NxReal maxTorque) {
  maxForce_ = maxForce;
  maxTorque_ = maxTorque;
  // The descriptor is updated along with the live fields so the two agree.
  desc_->maxForce = maxForce;
  desc_->maxTorque = maxTorque;
  // With both limits at NX_MAX_REAL the joint is unbreakable, so Bullet's own threshold is lifted
  // too.
  if (bt_ && maxForce >= NX_MAX_REAL && maxTorque >= NX_MAX_REAL) bt_->setBreakingImpulseThreshold(SIMD_INFINITY);
  for (NxActor* a : actors_)
    if (a) a->wakeUp();
}

NxJointState NxJoint::getState() const { return broken_ ? NX_JS_BROKEN : NX_JS_SIMULATING; }

void NxJoint::setGlobalAnchor(const NxVec3& anchor) {
  // The descriptor turns the world point into local anchors using the actors' current poses. The
  // Bullet constraint holds frames fixed at its creation, so it has to be rebuilt to take them up.
  desc_->setGlobalAnchor(anchor);
  build();
}
void NxJoint::setGlobalAxis(const NxVec3& axis) {
  desc_->setGlobalAxis(axis);
  build();
}
NxVec3 NxJoint::getGlobalAnchor() const {
  // Answers from actor 0's side, so the anchor follows that actor as it moves. Without actor 0 the
  // stored anchor is already in world space.
  return actors_[0] ? actors_[0]->getGlobalPose() * desc_->localAnchor[0] : desc_->localAnchor[0];
}
NxVec3 NxJoint::getGlobalAxis() const {
  return actors_[0] ? actors_[0]->getGlobalOrientation() * desc_->localAxis[0] : desc_->localAxis[0];
}

NxReal NxJoint::getAngle() const {
  if (auto* h = dynamic_cast<btHingeConstraint*>(bt_)) return h->getHingeAngle();
  if (auto* g = dynamic_cast<btGeneric6DofSpring2Constraint*>(bt_)) {
    // The cached transforms date from the last solve, so they are refreshed before reading. Index
    // 0 counts rotations alone, making it the same axis as index 3 in setLimit. Joints on other
    // constraint types return 0.
    g->calculateTransforms();
    return g->getAngle(0);
  }
  return 0;
}
NxReal NxJoint::getVelocity() const {
  NxVec3 w0 = actors_[0] ? actors_[0]->getAngularVelocity() : NxVec3();
  NxVec3 w1 = actors_[1] ? actors_[1]->getAngularVelocity() : NxVec3();
  // The spin of actor 0 relative to actor 1 about the joint axis, with a missing actor counted as
  // at rest: 3 and 1 along the axis give 2.
  return (w0 - w1).dot(getGlobalAxis());
}
void NxJoint::setMotor(const NxMotorDesc& motor) {
  if (type_ != NX_JOINT_REVOLUTE) return;
  auto& r = static_cast<NxRevoluteJointDesc&>(*desc_);
  // The motor is stored in the descriptor, so a later build() recreates it, and is then applied to
  // the live constraint in place. Joints other than revolute ones ignore the call.
  r.motor = motor;
  r.flags |= NX_RJF_MOTOR_ENABLED;
  btScalar v = motor.velTarget >= NX_MAX_REAL ? btScalar(1e6) : btScalar(motor.velTarget);
  // The two constraint kinds take different units, as in build(): the hinge gets an impulse for a
  // 60 Hz step, the six-axis constraint the full force.
  if (auto* h = dynamic_cast<btHingeConstraint*>(bt_)) h->enableAngularMotor(true, v, motor.maxForce / 60.0f);
  if (auto* g = dynamic_cast<btGeneric6DofSpring2Constraint*>(bt_)) {
    g->enableMotor(3, true);
    g->setTargetVelocity(3, v);
    g->setMaxMotorForce(3, motor.maxForce);
  }
  // Sleeping actors would not respond to the new motor.
  for (NxActor* a : actors_)
    if (a) a->wakeUp();
}

// ---------------------------------------------------------------------------
// Joint-frame helpers
// ---------------------------------------------------------------------------
void NxJointDesc::setGlobalAnchor(const NxVec3& ws) {
  // Uses each actor's pose at the time of the call, so the actors must be assigned and placed
  // first. An unrotated actor at (5,0,0) turns world point (6,1,0) into local (1,1,0).
  for (int i = 0; i < 2; ++i) localAnchor[i] = actor[i] ? actor[i]->getGlobalPose().multiplyByInverseRT(ws) : ws;
}

// Both sides get the same world axis and normal, each expressed in its actor's space, so the two
// joint frames are aligned at the current pose and the joint angle starts from zero there. The
// axis must not be zero. For (0,1,0) the helper is X and the normal becomes (0,0,-1).
void NxJointDesc::setGlobalAxis(const NxVec3& wsAxis) {
  NxVec3 axis = wsAxis;
  axis.normalize();
  NxVec3 normal = std::fabs(axis.y) < 0.9f ? axis.cross(NxVec3(0, 1, 0)) : axis.cross(NxVec3(1, 0, 0));
  normal.normalize();
  for (int i = 0; i < 2; ++i) {
    if (actor[i]) {
      NxMat33 r = actor[i]->getGlobalOrientation();
      localAxis[i] = r.multiplyByTranspose(axis);
      localNormal[i] = r.multiplyByTranspose(normal);
    } else {
      localAxis[i] = axis;
      localNormal[i] = normal;
    }
  }
}

void NxJointDesc_SetGlobalAnchor(NxJointDesc& desc, const NxVec3& ws) { desc.setGlobalAnchor(ws); }
void NxJointDesc_SetGlobalAxis(NxJointDesc& desc, const NxVec3& ws) { desc.setGlobalAxis(ws); }

bool NxSegmentOBBIntersect(const NxVec3& p0, const NxVec3& p1, const NxVec3& center, const NxVec3& extents,
                           const NxMat33& rot) {
  // Slab test in the box's frame.
  NxVec3 a = rot.multiplyByTranspose(p0 - center), b = rot.multiplyByTranspose(p1 - center);
  NxVec3 d = b - a;
  // The range of the segment still inside every slab tested so far, with 0 at p0 and 1 at p1. For
  // half extent 1 and a segment running from -3 to 1 on one axis, the range shrinks to 0.5 to 1.
  NxReal t0 = 0, t1 = 1;
  for (int i = 0; i < 3; ++i) {
    // A segment parallel to the slab would divide by almost zero. It either lies outside, which
    // rules out a hit, or puts no bound on the range.
    if (std::fabs(d[i]) < 1e-12f) {
      if (a[i] < -extents[i] || a[i] > extents[i]) return false;
      continue;
    }
    NxReal u0 = (-extents[i] - a[i]) / d[i], u1 = (extents[i] - a[i]) / d[i];
    // A negative direction meets the far face first, so the two crossings are put in order.
    if (u0 > u1) std::swap(u0, u1);
    t0 = std::max(t0, u0);
    t1 = std::min(t1, u1);
    // The comparison is strict, so a segment that just touches the box counts as a hit, as does
    // one that starts inside it.
    if (t0 > t1) return false;
  }
  return true;
}

// Returns true when no tested axis separates the boxes. Without fullTest the edge axes are
// skipped, which is cheaper but can report an overlap for boxes that are apart along an edge pair.
bool NxBoxBoxIntersect(const NxVec3& e0, const NxVec3& c0, const NxMat33& r0, const NxVec3& e1, const NxVec3& c1,
                       const NxMat33& r1, bool fullTest) {
  // Separating axes: the 3 + 3 face normals and, for the full test, the 9 edge
  // cross products.
  NxVec3 ax0[3] = {r0.getColumn(0), r0.getColumn(1), r0.getColumn(2)};
  NxVec3 ax1[3] = {r1.getColumn(0), r1.getColumn(1), r1.getColumn(2)};
  NxVec3 t = c1 - c0;
  auto separated = [&](NxVec3 L) {
    // Parallel edges have a cross product near zero, which gives no usable direction, so that axis
    // is passed over.
    if (L.magnitudeSquared() < 1e-10f) return false;
    NxReal ra = 0, rb = 0;
    for (int i = 0; i < 3; ++i) {
      ra += e0[i] * std::fabs(ax0[i].dot(L));
      rb += e1[i] * std::fabs(ax1[i].dot(L));
    }
    // The axis need not have unit length, because its length scales both sides alike. Aligned
    // boxes of half extent 1 with centres 2.5 apart are separated, since 2.5 exceeds 1 + 1; at
    // exactly 2 they touch and count as overlapping.
    return std::fabs(t.dot(L)) > ra + rb;
  };
  for (int i = 0; i < 3; ++i)
    if (separated(ax0[i]) || separated(ax1[i])) return false;
  if (fullTest)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (separated(ax0[i].cross(ax1[j]))) return false;
  return true;
}
