// Pulley and distance constraints: one solver row per active limit, written
// from the current body poses each step.
#include "PhysX/Nx/NxRopeConstraints.h"

#include <algorithm>

namespace {

// One row of C(x) with J = dC/dv. `error` is the velocity the row aims at along
// J, `lo`/`hi` bound the impulse (lo = 0: may only increase C; hi = 0: only
// decrease it).
struct Row {
  btVector3 linA, angA, linB, angB;
  btScalar target, lo, hi;
};

void WriteRow(btTypedConstraint::btConstraintInfo2* info, int i, const Row& r) {
  const int s = i * info->rowskip;
  for (int k = 0; k < 3; ++k) {
    info->m_J1linearAxis[s + k] = r.linA[k];
    info->m_J1angularAxis[s + k] = r.angA[k];
    if (info->m_J2linearAxis) info->m_J2linearAxis[s + k] = r.linB[k];
    if (info->m_J2angularAxis) info->m_J2angularAxis[s + k] = r.angB[k];
  }
  info->m_constraintError[s] = r.target;
  info->m_lowerLimit[s] = r.lo;
  info->m_upperLimit[s] = r.hi;
}

// The velocity target for C kept on one side of zero: past the limit, give
// back `erp` of the error per step; before it, let the gap close in one step
// but not more (so a falling body is caught at the limit, not after it).
// `upper`: the limit is C <= 0; else C >= 0.
btScalar Target(btScalar c, bool upper, btScalar fps, btScalar erp) {
  const bool violated = upper ? c > 0 : c < 0;
  return violated ? -c * fps * erp : -c * fps;
}

btVector3 UnitOr(const btVector3& d, btScalar& len) {
  len = d.length();
  return len > SIMD_EPSILON ? d / len : btVector3(0, 1, 0);
}

}  // namespace

NxPulleyConstraint::NxPulleyConstraint(btRigidBody& a, btRigidBody& b, const btVector3& anchorA,
                                       const btVector3& anchorB, const btVector3& pulleyA,
                                       const btVector3& pulleyB, btScalar length, btScalar ratio,
                                       btScalar stiffness, bool rigid)
    : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b),
      length_(length),
      ratio_(ratio),
      stiffness_(btMax(btScalar(0), btMin(btScalar(1), stiffness))),
      rigid_(rigid) {
  anchor_[0] = anchorA;
  anchor_[1] = anchorB;
  pulley_[0] = pulleyA;
  pulley_[1] = pulleyB;
}

btScalar NxPulleyConstraint::currentLength() const {
  const btVector3 a = m_rbA.getCenterOfMassTransform() * anchor_[0];
  const btVector3 b = m_rbB.getCenterOfMassTransform() * anchor_[1];
  return (a - pulley_[0]).length() + ratio_ * (b - pulley_[1]).length();
}

void NxPulleyConstraint::getInfo1(btConstraintInfo1* info) {
  info->m_numConstraintRows = 1;
  info->nub = 0;
}

void NxPulleyConstraint::getInfo2(btConstraintInfo2* info) {
  const btTransform& ta = m_rbA.getCenterOfMassTransform();
  const btTransform& tb = m_rbB.getCenterOfMassTransform();
  const btVector3 ra = ta.getBasis() * anchor_[0], rb = tb.getBasis() * anchor_[1];
  btScalar la, lb;
  const btVector3 na = UnitOr(ta.getOrigin() + ra - pulley_[0], la);
  const btVector3 nb = UnitOr(tb.getOrigin() + rb - pulley_[1], lb);
  const btScalar c = la + ratio_ * lb - length_;
  const btScalar erp = (erp_ >= 0 ? erp_ : info->erp) * stiffness_;
  Row r{na, ra.cross(na), nb * ratio_, rb.cross(nb) * ratio_, 0, -SIMD_INFINITY, 0};
  if (rigid_) {
    r.target = -c * info->fps * erp;
    r.hi = SIMD_INFINITY;
  } else {
    r.target = Target(c, true, info->fps, erp);
  }
  WriteRow(info, 0, r);
  info->cfm[0] = cfm_;
}

void NxPulleyConstraint::setParam(int num, btScalar value, int) {
  if (num == BT_CONSTRAINT_ERP || num == BT_CONSTRAINT_STOP_ERP) erp_ = value;
  if (num == BT_CONSTRAINT_CFM || num == BT_CONSTRAINT_STOP_CFM) cfm_ = value;
}
btScalar NxPulleyConstraint::getParam(int num, int) const {
  return (num == BT_CONSTRAINT_CFM || num == BT_CONSTRAINT_STOP_CFM) ? cfm_ : erp_;
}

NxDistanceConstraint::NxDistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& anchorA,
                                           const btVector3& anchorB, bool useMin, btScalar minDistance,
                                           bool useMax, btScalar maxDistance)
    : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b),
      useMin_(useMin),
      useMax_(useMax),
      min_(minDistance),
      max_(maxDistance) {
  anchor_[0] = anchorA;
  anchor_[1] = anchorB;
}

void NxDistanceConstraint::setSpring(btScalar spring, btScalar damper) {
  spring_ = btMax(btScalar(0), spring);
  damper_ = btMax(btScalar(0), damper);
}

btScalar NxDistanceConstraint::currentDistance() const {
  return (m_rbA.getCenterOfMassTransform() * anchor_[0] - m_rbB.getCenterOfMassTransform() * anchor_[1]).length();
}

void NxDistanceConstraint::getInfo1(btConstraintInfo1* info) {
  info->m_numConstraintRows = (useMin_ ? 1 : 0) + (useMax_ ? 1 : 0);
  info->nub = 0;
}

void NxDistanceConstraint::getInfo2(btConstraintInfo2* info) {
  const btTransform& ta = m_rbA.getCenterOfMassTransform();
  const btTransform& tb = m_rbB.getCenterOfMassTransform();
  const btVector3 ra = ta.getBasis() * anchor_[0], rb = tb.getBasis() * anchor_[1];
  btScalar len;
  const btVector3 n = UnitOr(ta.getOrigin() + ra - (tb.getOrigin() + rb), len);
  btScalar erp = erp_ >= 0 ? erp_ : info->erp;
  if (spring_ > 0) {
    // A spring at the limits gives back only part of the error each step.
    const btScalar h = 1 / info->fps;
    erp = btMax(btScalar(0.02), btMin(erp, h * spring_ / (h * spring_ + damper_ + 1)));
  }
  int row = 0;
  if (useMax_) {
    WriteRow(info, row, Row{n, ra.cross(n), -n, -rb.cross(n), Target(len - max_, true, info->fps, erp),
                            -SIMD_INFINITY, 0});
    info->cfm[row * info->rowskip] = cfm_;
    ++row;
  }
  if (useMin_) {
    WriteRow(info, row, Row{n, ra.cross(n), -n, -rb.cross(n), Target(len - min_, false, info->fps, erp), 0,
                            SIMD_INFINITY});
    info->cfm[row * info->rowskip] = cfm_;
  }
}

void NxDistanceConstraint::setParam(int num, btScalar value, int) {
  if (num == BT_CONSTRAINT_ERP || num == BT_CONSTRAINT_STOP_ERP) erp_ = value;
  if (num == BT_CONSTRAINT_CFM || num == BT_CONSTRAINT_STOP_CFM) cfm_ = value;
}
btScalar NxDistanceConstraint::getParam(int num, int) const {
  return (num == BT_CONSTRAINT_CFM || num == BT_CONSTRAINT_STOP_CFM) ? cfm_ : erp_;
}
