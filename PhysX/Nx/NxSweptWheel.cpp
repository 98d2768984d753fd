// Swept wheels: a capsule with NX_SWEPT_SHAPE is not part of its body's
// collision shape. Before each step it casts along its own axis, from its top
// (the hemisphere centre nearer the body) to the bottom of its lower
// hemisphere, against the other actors it may collide with. A hit compresses
// the wheel's spring (its material's NxSpringDesc): the body is pushed along
// the contact normal with spring x compression + damper x compression speed,
// the spring's target value shifting the compression. The material's
// anisotropic friction then works against the slip at the contact: the V
// coefficients along the wheel's forward axis (its local x), the others
// across, each bounded by the push. After the step each hit is reported as a
// contact of the capsule with the actor it touched.
#include <algorithm>
#include <cmath>

#include "PhysX/Nx/NxBullet.h"

namespace {

// Of two materials' values, the combine mode of higher priority wins
// (average < min < multiply < max).
NxReal CombineFriction(NxReal a, NxCombineMode ma, NxReal b, NxCombineMode mb) {
  switch (std::max(ma, mb)) {
    case NX_CM_MIN: return std::min(a, b);
    case NX_CM_MULTIPLY: return a * b;
    case NX_CM_MAX: return std::max(a, b);
    default: return (a + b) * 0.5f;
  }
}

// The closest shape the wheel may touch along its cast.
struct WheelCast : NxUserRaycastReport {
  const NxSceneImpl* scene;
  const NxShape* wheel;
  NxRaycastHit best;
  bool found = false;
  bool onHit(const NxRaycastHit& hit) override {
    NxShape* s = hit.shape;
    if (!s || &s->getActor() == &wheel->getActor()) return true;
    if (s->getFlags() & NX_TRIGGER_ENABLE) return true;
    if (!scene->shapesCollide(wheel, s)) return true;
    const NxActor& other = s->getActor();
    if (other.readActorFlag(NX_AF_DISABLE_COLLISION)) return true;
    if (scene->pairFlags(&wheel->getActor(), &other) & NX_IGNORE_PAIR) return true;
    if (!found || hit.distance < best.distance) best = hit;
    found = true;
    return true;
  }
};

}  // namespace

bool NxIsSweptWheel(const NxShape& shape) {
  const NxCapsuleShape* c = shape.getType() == NX_SHAPE_CAPSULE ? static_cast<const NxCapsuleShape*>(&shape) : nullptr;
  return c && (c->getCapsuleFlags() & NX_SWEPT_SHAPE);
}

void NxStepSweptWheels(NxSceneImpl& impl, NxReal dt) {
  impl.wheelHits.clear();
  if (dt <= 0) return;
  NxScene& scene = *impl.scene;
  // The dynamic bodies with a wheel, gathered by the step's first pass over the actors.
  for (NxActor* wheeled : impl.wheelBodies) {
    NxActor& body = *wheeled;
    if (body.readActorFlag(NX_AF_DISABLE_COLLISION)) continue;
    NxShape* const* shapes = body.getShapes();
    const NxU32 shapeCount = body.getNbShapes();
    // Casts first: the slip of every touching wheel is worked against with its
    // share of the body's mass.
    struct Found {
      NxShape* wheel;
      NxRaycastHit hit;
      NxVec3 down;
      NxReal length;
    };
    Found found[32];
    int count = 0;
    const NxMat34 bodyPose = body.getGlobalPose();
    for (NxU32 si = 0; si < shapeCount && count < 32; ++si) {
      NxShape* s = shapes[si];
      if (!NxIsSweptWheel(*s) || (s->getFlags() & NX_SF_DISABLE_COLLISION)) continue;
      const NxCapsuleShape& cap = *static_cast<NxCapsuleShape*>(s);
      const NxMat34 pose = bodyPose * s->getLocalPose();
      NxVec3 down = pose.M.getColumn(1);  // the capsule's axis, turned to point away from the body
      if (down.dot(bodyPose.M.getColumn(1)) > 0) down = -down;
      if (down.normalize() == 0) continue;
      const NxReal length = cap.getHeight() + cap.getRadius();
      NxRay ray(pose.t - down * (cap.getHeight() * 0.5f), down);
      WheelCast cast;
      cast.scene = &impl;
      cast.wheel = s;
      scene.raycastAllShapes(ray, cast, NX_ALL_SHAPES, 0xffffffff, length);
      if (!cast.found) continue;
      found[count++] = {s, cast.best, down, length};
    }
    if (count == 0) continue;
    btRigidBody* rb = body.impl()->body;
    rb->activate(true);
    const NxReal massShare = body.getMass() / NxReal(count);
    for (int i = 0; i < count; ++i) {
      const Found& f = found[i];
      NxMaterial* mat = scene.getMaterialFromIndex(f.wheel->getMaterial());
      NxSpringDesc spring;
      if (!mat->getSpring(spring)) spring = NxSpringDesc();
      NxActor& other = f.hit.shape->getActor();
      const NxVec3 point = f.hit.worldImpact;
      NxVec3 velocity = body.getPointVelocity(point);
      if (other.isDynamic()) velocity -= other.getPointVelocity(point);
      const NxReal compression = f.length - f.hit.distance;
      const NxReal compressionSpeed = velocity.dot(f.down);
      const NxReal push = std::max<NxReal>(
          0, spring.spring * compression + spring.damper * compressionSpeed + spring.targetValue);
      NxVec3 normal = f.hit.worldNormal;
      if (normal.normalize() == 0) normal = -f.down;
      NxVec3 force = normal * push;
      // Friction in the contact plane, forward (the wheel's x) and across.
      NxMaterial* ground = scene.getMaterialFromIndex(f.hit.materialIndex);
      const NxMat34 wheelPose = bodyPose * f.wheel->getLocalPose();
      NxVec3 forward = wheelPose.M.getColumn(0);
      forward -= normal * forward.dot(normal);
      if (forward.normalize() > 0) {
        NxVec3 side = normal.cross(forward);
        const NxCombineMode mw = mat->getFrictionCombineMode(), mg = ground->getFrictionCombineMode();
        const bool aniso = (mat->getFlags() & NX_MF_ANISOTROPIC) != 0;
        const NxReal along = CombineFriction(aniso ? mat->getDynamicFrictionV() : mat->getDynamicFriction(), mw,
                                             ground->getDynamicFriction(), mg);
        const NxReal across = CombineFriction(mat->getDynamicFriction(), mw, ground->getDynamicFriction(), mg);
        auto resist = [&](const NxVec3& axis, NxReal mu) {
          const NxReal wanted = -velocity.dot(axis) * massShare / dt;
          const NxReal bound = mu * push;
          force += axis * std::max(-bound, std::min(bound, wanted));
        };
        resist(forward, along);
        resist(side, across);
      }
      const btVector3 rel = toBt(point) - rb->getCenterOfMassPosition();
      rb->applyForce(toBt(force), rel);
      if (other.isDynamic() && !other.readBodyFlag(NX_BF_KINEMATIC)) {
        btRigidBody* ob = other.impl()->body;
        ob->applyForce(toBt(-force), toBt(point) - ob->getCenterOfMassPosition());
        ob->activate(true);
      }
      impl.wheelHits.push_back({f.wheel, f.hit.shape, point, normal});
    }
  }
}

void NxReportSweptWheels(NxSceneImpl& impl) {
  for (const NxSceneImpl::WheelHit& h : impl.wheelHits) {
    NxActor* a0 = &h.wheel->getActor();
    NxActor* a1 = &h.other->getActor();
    const NxU32 flags = impl.pairFlags(a0, a1);
    if (!(flags & (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH))) continue;
    NxSceneImpl::TouchKey key{a0, a1};
    bool swapped = false;
    bool was = impl.touching.count(key) != 0;
    if (!was && impl.touching.count(NxSceneImpl::TouchKey{a1, a0})) {
      key = NxSceneImpl::TouchKey{a1, a0};
      swapped = true;
      was = true;
    }
    if (!was) {
      auto manifold = impl.touchIndex.find(NxSceneImpl::TouchKey{a1, a0});
      if (manifold != impl.touchIndex.end()) {
        key = manifold->first;
        swapped = true;
      }
    }
    auto it = impl.touchIndex.find(key);
    if (it == impl.touchIndex.end()) {
      it = impl.touchIndex.emplace(key, impl.touchesNow.size()).first;
      impl.touchesNow.push_back({key, flags, was, impl.newStream()});
    }
    NxContactStreamData& stream = *impl.touchesNow[it->second].stream;
    stream.pairs.emplace_back();
    NxContactShapePair& sp = stream.pairs.back();
    sp.shapes[0] = swapped ? h.other : h.wheel;
    sp.shapes[1] = swapped ? h.wheel : h.other;
    sp.normal = swapped ? -h.normal : h.normal;
    sp.points.push_back({h.point, 0.0f, 0.0f, 0u, 0u});
  }
  impl.wheelHits.clear();
}
