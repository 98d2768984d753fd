#pragma once
// Private to the physics layer: constraints Bullet has no ready form of. Both
// act on the distance between points of two bodies and are one-sided where a
// rope would be: they pull (or push) only while their limit is reached.
#include <btBulletDynamicsCommon.h>

// A rope over two fixed pulleys: |anchorA - pulleyA| + ratio * |anchorB - pulleyB|
// stays at or under `length` (exactly at it when rigid). Anchors are given in the
// bodies' centre-of-mass frames, pulleys in world space.
class NxPulleyConstraint : public btTypedConstraint {
 public:
  NxPulleyConstraint(btRigidBody& a, btRigidBody& b, const btVector3& anchorA, const btVector3& anchorB,
                     const btVector3& pulleyA, const btVector3& pulleyB, btScalar length, btScalar ratio,
                     btScalar stiffness, bool rigid);
  // The rope's current length, counted as the constraint counts it.
  btScalar currentLength() const;

  void getInfo1(btConstraintInfo1* info) override;
  void getInfo2(btConstraintInfo2* info) override;
  void setParam(int num, btScalar value, int axis = -1) override;
  btScalar getParam(int num, int axis = -1) const override;

 private:
  btVector3 anchor_[2], pulley_[2];
  btScalar length_, ratio_, stiffness_;
  bool rigid_;
  btScalar erp_ = -1, cfm_ = 0;  // -1: the solver's error reduction
};

// The distance between two anchors kept within [minDistance, maxDistance];
// either side may be off. A spring makes both limits soft.
class NxDistanceConstraint : public btTypedConstraint {
 public:
  NxDistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& anchorA, const btVector3& anchorB,
                       bool useMin, btScalar minDistance, bool useMax, btScalar maxDistance);
  void setSpring(btScalar spring, btScalar damper);
  btScalar currentDistance() const;

  void getInfo1(btConstraintInfo1* info) override;
  void getInfo2(btConstraintInfo2* info) override;
  void setParam(int num, btScalar value, int axis = -1) override;
  btScalar getParam(int num, int axis = -1) const override;

 private:
  btVector3 anchor_[2];
  bool useMin_, useMax_;
  btScalar min_, max_;
  btScalar spring_ = 0, damper_ = 0;
  btScalar erp_ = -1, cfm_ = 0;
};
