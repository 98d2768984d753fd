// Capsule character controllers by convex sweeps against the scene.
#include "PhysX/Nx/NxController.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "PhysX/Nx/NxBullet.h"

namespace {

NxVec3 ToVec(const NxExtendedVec3& v) { return NxVec3((NxReal)v.x, (NxReal)v.y, (NxReal)v.z); }
NxExtendedVec3 ToExt(const NxVec3& v) { return NxExtendedVec3(v.x, v.y, v.z); }

// The nearest blocking hit of a sweep: the controller's own actor, triggers,
// shapes outside the active groups and surfaces the motion leaves are skipped.
struct SweepResult : btCollisionWorld::ConvexResultCallback {
  const NxActor* self = nullptr;
  const NxSceneImpl* scene = nullptr;
  NxU32 groups = 0xffffffff;
  btVector3 dir;
  bool hit = false;
  btScalar fraction = 1;
  btVector3 normal, point;
  NxShape* shape = nullptr;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o->getUserIndex() != NX_OBJ_ACTOR || o->getUserPointer() == self || !ShapeGroupsMeet(o, groups)) return false;
    const NxActor* a = static_cast<const NxActor*>(o->getUserPointer());
    if (a->readActorFlag(NX_AF_DISABLE_COLLISION)) return false;
    // The shapes' groups first: most actors near a controller (the persons'
    // ragdoll bodies) are outside its groups, and the pair table is a search.
    if (!AcceptsAny(a)) return false;
    return !(scene->pairFlags(self, a) & NX_IGNORE_PAIR);
  }
  bool AcceptsAny(const NxActor* a) const {
    for (NxShape* s : a->impl()->solid)
      if (Accepts(s)) return true;
    return false;
  }
  bool Accepts(const NxShape* s) const {
    // A shape without contact response (a mine's box) blocks no controller.
    return !(s->getFlags() & (NX_SF_DISABLE_COLLISION | NX_SF_DISABLE_RESPONSE)) &&
           (groups & (1u << (s->getGroup() & 31)));
  }
  // The hit's normal (unit) and shape when it blocks the motion.
  bool Blocks(const btCollisionWorld::LocalConvexResult& r, bool normalInWorld, btVector3* normalOut,
              NxShape** shapeOut) const {
    btVector3 n = normalInWorld ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Only surfaces facing against the motion block it.
    if (n.dot(dir.normalized()) > -0.01f) return false;
    const NxActor* a = static_cast<const NxActor*>(r.m_hitCollisionObject->getUserPointer());
    int index = -1;
    if (a->impl()->compound && r.m_localShapeInfo) index = r.m_localShapeInfo->m_triangleIndex;
    NxShape* s = scene->shapeOfContact(r.m_hitCollisionObject, index);
    if (!s || !Accepts(s)) return false;
    *normalOut = n.length2() > 0 ? n.normalized() : btVector3(0, 1, 0);
    *shapeOut = s;
    return true;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    btVector3 n;
    NxShape* s = nullptr;
    if (!Blocks(r, normalInWorld, &n, &s)) return 1;
    if (r.m_hitFraction >= fraction && hit) return fraction;
    hit = true;
    fraction = r.m_hitFraction;
    normal = n;
    point = r.m_hitPointLocal;
    shape = s;
    return fraction;
  }
};

// What a capsule stands on, from a short sweep down: of the surfaces it
// touches at the start (met within `touch` of the sweep) the most level one,
// else the first it meets. A riser's edge touched by the capsule's rounded
// side also blocks a sweep down at once, but the capsule stands on the floor
// a millimetre under it.
struct SupportResult : SweepResult {
  btScalar touch = 0;
  bool touching = false;
  btVector3 touchNormal, touchPoint;

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    btVector3 n;
    NxShape* s = nullptr;
    if (!Blocks(r, normalInWorld, &n, &s)) return 1;
    if (r.m_hitFraction <= touch && (!touching || n.y() > touchNormal.y())) {
      touching = true;
      touchNormal = n;
      touchPoint = r.m_hitPointLocal;
    }
    if (!hit || r.m_hitFraction < fraction) {
      hit = true;
      fraction = r.m_hitFraction;
      normal = n;
      point = r.m_hitPointLocal;
      shape = s;
    }
    return std::max(fraction, touch);
  }
  // The height of the surface stood on.
  btScalar Height() const { return touching ? touchPoint.y() : point.y(); }
};

// The nearest surface a ray meets, among the shapes a sweep would stop at; its
// normal is the surface's own (a triangle's face), not a contact's.
struct SurfaceRay : btCollisionWorld::ClosestRayResultCallback {
  SurfaceRay(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
  SweepResult filter;
  bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.needsCollision(proxy); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    const NxActor* a = static_cast<const NxActor*>(r.m_collisionObject->getUserPointer());
    int index = -1;
    if (a->impl()->compound && r.m_localShapeInfo) index = r.m_localShapeInfo->m_triangleIndex;
    NxShape* s = filter.scene->shapeOfContact(r.m_collisionObject, index);
    if (!s || !filter.Accepts(s)) return m_closestHitFraction;
    return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
  }
};

// The contacts of a capsule that lies inside the static shapes it collides
// with (the level's triangles, static boxes): for each, the direction that
// leads out (towards the capsule) and how deep it is in.
struct PenetrationResult : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* probe = nullptr;
  const NxActor* self = nullptr;
  const NxSceneImpl* scene = nullptr;
  NxU32 groups = 0xffffffff;
  btVector3 out{0, 0, 0};
  btScalar depth = 0;

  bool Accepts(const NxShape* s) const {
    return !(s->getFlags() & (NX_SF_DISABLE_COLLISION | NX_SF_DISABLE_RESPONSE)) &&
           (groups & (1u << (s->getGroup() & 31)));
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == probe) return false;
    if (o->getUserIndex() != NX_OBJ_ACTOR || o->getUserPointer() == self) return false;
    const NxActor* a = static_cast<const NxActor*>(o->getUserPointer());
    if (a->isDynamic() || a->readActorFlag(NX_AF_DISABLE_COLLISION)) return false;
    bool accepted = false;
    for (NxShape* s : a->impl()->solid)
      if ((accepted = Accepts(s))) break;
    return accepted && !(scene->pairFlags(self, a) & NX_IGNORE_PAIR);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                           const btCollisionObjectWrapper* w1, int, int i1) override {
    const btScalar d = cp.getDistance();
    if (d >= 0) return 0;
    const bool probeIsA = w0->getCollisionObject() == probe;
    const btCollisionObjectWrapper* other = probeIsA ? w1 : w0;
    NxShape* s = scene->shapeOfContact(other->getCollisionObject(), probeIsA ? i1 : i0);
    if (!s || !Accepts(s)) return 0;
    // The normal on B points from B towards A.
    const btVector3 n = probeIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    if (-d > depth && n.length2() > 0) {
      depth = -d;
      out = n.normalized();
    }
    return 0;
  }
};

// Every live controller, to tell a controller's actor among the shapes a move
// touches.
std::vector<NxController*>& LiveControllers() {
  static std::vector<NxController*> live;
  return live;
}

}  // namespace

NxController* NxController::ownerOf(const NxActor* actor) {
  if (!actor) return nullptr;
  for (NxController* c : LiveControllers())
    if (c->actor_ == actor) return c;
  return nullptr;
}

NxController::NxController(NxScene* scene, const NxControllerDesc& desc)
    : scene_(scene),
      type_(desc.getType()),
      pos_(desc.position),
      slopeLimit_(desc.slopeLimit),
      skinWidth_(desc.skinWidth),
      stepOffset_(desc.stepOffset),
      callback_(desc.callback),
      interaction_(desc.interactionFlag),
      userData_(desc.userData) {
  LiveControllers().push_back(this);
}

// A controller may outlive its scene (the manager is released after the scene);
// its actor then went with the scene.
static bool ActorAlive(NxScene* scene, NxActor* actor) {
  NxPhysicsSDK* sdk = NxGetPhysicsSDK();
  if (!sdk || !actor) return false;
  for (NxU32 i = 0; i < sdk->getNbScenes(); ++i)
    if (sdk->getScene(i) == scene) {
      NxActor** actors = scene->getActors();
      return std::find(actors, actors + scene->getNbActors(), actor) != actors + scene->getNbActors();
    }
  return false;
}

NxController::~NxController() {
  auto& live = LiveControllers();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (ActorAlive(scene_, actor_)) scene_->releaseActor(*actor_);
}

NxCapsuleController::NxCapsuleController(NxScene* scene, const NxCapsuleControllerDesc& desc)
    : NxController(scene, desc), climbing_(desc.climbingMode) {
  radius_ = desc.radius;
  height_ = desc.height;
  NxBodyDesc body;
  body.flags |= NX_BF_KINEMATIC;
  body.mass = 1;
  NxCapsuleShapeDesc capsule;
  capsule.radius = radius_;
  capsule.height = height_;
  NxActorDesc ad;
  ad.body = &body;
  ad.shapes.push_back(&capsule);
  ad.globalPose.t = ToVec(pos_);
  ad.userData = desc.userData;
  actor_ = scene->createActor(ad);
}

bool NxCapsuleController::setRadius(NxF32 radius) {
  if (radius <= 0) return false;
  radius_ = radius;
  if (actor_ && actor_->getNbShapes()) actor_->getShapes()[0]->isCapsule()->setDimensions(radius_, height_);
  return true;
}

bool NxCapsuleController::setHeight(NxF32 height) {
  if (height <= 0) return false;
  height_ = height;
  if (actor_ && actor_->getNbShapes()) actor_->getShapes()[0]->isCapsule()->setDimensions(radius_, height_);
  return true;
}

bool NxController::setPosition(const NxExtendedVec3& position) {
  pos_ = position;
  if (actor_) actor_->setGlobalPosition(ToVec(pos_));
  return true;
}

void NxController::move(const NxVec3& disp, NxU32 activeGroups, NxF32 minDist, NxU32& collisionFlags, NxF32,
                        const NxGroupsMask*) {
  collisionFlags = 0;
  NxVec3 pos = ToVec(pos_);
  if (!collision_ || !actor_) {
    pos += disp;
    pos_ = ToExt(pos);
    if (actor_) actor_->moveGlobalPosition(pos);
    return;
  }
  NxSceneImpl* si = scene_->impl();
  // The skin keeps the capsule that far off every surface: the sweeps use the
  // capsule grown by it, and stop just short of what they touch.
  btCapsuleShape capsule(radius_ + skinWidth_, height_);
  constexpr NxReal kGap = 0.002f;
  const NxVec3 up(0, 1, 0);
  // A capsule that starts a little inside a static surface (left there by a
  // resize, a placement or the rounding of an earlier sweep) is first pushed
  // out of its deepest contact, a few times: sweeps that start inside a
  // surface stop at once against it or miss it, and the hero would stick or
  // fall through. A capsule deeper in than half its width was put there (a
  // person rising where its body lay): the contact's way out is no guide, and
  // it is left to its moves. Only a controller asked to does this (the
  // hero's); the persons keep the places their scenes and motions give them.
  if (pushOut_) {
    btCollisionObject probe;
    probe.setCollisionShape(&capsule);
    for (int i = 0; i < 4; ++i) {
      probe.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), toBt(pos)));
      PenetrationResult res;
      res.probe = &probe;
      res.self = actor_;
      res.scene = si;
      res.groups = activeGroups;
      NxContactAmong(*si, probe, res, activeGroups);
      if (res.depth <= kGap * 0.5f || res.depth > 0.5f * (radius_ + skinWidth_)) break;
      pos += toNx(res.out) * (res.depth + kGap);
    }
  }

  const NxVec3 start = pos;
  std::vector<std::pair<SweepResult, NxVec3>> hits;

  // One sweep from pos along motion; moves pos up to the first blocking surface
  // and returns whether something was hit.
  auto sweep = [&](const NxVec3& motion, SweepResult& res) {
    NxReal len = motion.magnitude();
    res.self = actor_;
    res.scene = si;
    res.groups = activeGroups;
    res.dir = toBt(motion);
    if (len < 1e-6f) return false;
    btTransform from(btMatrix3x3::getIdentity(), toBt(pos));
    btTransform to(btMatrix3x3::getIdentity(), toBt(pos + motion));
    NxSweepAmong(*si, &capsule, from, to, res, activeGroups);
    if (!res.hit) {
      pos += motion;
      return false;
    }
    NxReal travel = std::max<NxReal>(0, res.fraction * len - kGap);
    pos += motion * (travel / len);
    return true;
  };

  NxReal vertical = disp.dot(up);
  NxVec3 side = disp - up * vertical;
  const bool moving = side.magnitude() > minDist;

  // Up, side, down; with the step offset, or without it when the step would
  // end on a surface steeper than the slope limit.
  auto pass = [&](NxReal stepUp) {
    NxU32 flags = 0;
    NxReal upDist = stepUp + std::max<NxReal>(vertical, 0);
    NxReal climbed = 0;
    NxVec3 groundNormal(0, 0, 0), groundPoint(0, 0, 0);
    if (upDist > 0) {
      NxVec3 before = pos;
      SweepResult res;
      if (sweep(up * upDist, res)) {
        if (vertical > 0) flags |= NXCC_COLLISION_UP;
        hits.emplace_back(res, up * upDist);
      }
      climbed = std::min<NxReal>((pos - before).dot(up), stepUp);
    }

    // Sides: slide along what blocks the way.
    NxVec3 remaining = side;
    for (int i = 0; i < 4 && remaining.magnitude() > minDist; ++i) {
      SweepResult res;
      NxVec3 motion = remaining;
      if (!sweep(motion, res)) break;
      flags |= NXCC_COLLISION_SIDES;
      hits.emplace_back(res, motion);
      NxVec3 n = toNx(res.normal);
      n.y = 0;  // walls push sideways only
      if (n.normalize() == 0) break;
      remaining = motion * (1.0f - res.fraction);
      remaining -= n * remaining.dot(n);
    }

    // Down: back by what was climbed, plus any downward motion.
    NxReal downDist = climbed + std::max<NxReal>(-vertical, 0);
    if (downDist > 0) {
      SweepResult res;
      if (sweep(up * -downDist, res)) {
        if (res.normal.y() > 0) flags |= NXCC_COLLISION_DOWN;
        groundNormal = toNx(res.normal);
        groundPoint = toNx(res.point);
        hits.emplace_back(res, up * -downDist);
      }
    }
    return std::make_tuple(flags, groundNormal, groundPoint);
  };

  // The step a move ends on cannot be stood on. The rounded bottom of the
  // capsule that comes down onto a step's edge touches it with a slanted
  // normal, the more slanted the shorter the move: the slope that counts is
  // the face under the contact (a short ray down beside it), and an edge
  // (a contact slanted off its face) is climbed when it is no higher over the
  // feet than the step offset, whatever the move's length.
  auto steepGround = [&](const NxVec3& normal, const NxVec3& point) {
    NxVec3 face = normal;
    NxVec3 inward(-normal.x, 0, -normal.z);
    if (inward.normalize() > 0) {
      const NxVec3 at = point + inward * 0.005f;
      SurfaceRay ray(toBt(at + up * 0.05f), toBt(at - up * 0.05f));
      ray.filter.self = actor_;
      ray.filter.scene = si;
      ray.filter.groups = activeGroups;
      si->world->rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
      if (ray.hasHit() && ray.m_hitNormalWorld.length2() > 0) {
        face = toNx(ray.m_hitNormalWorld.normalized());
        if (face.y < 0) face = -face;
      }
    }
    if (face.y < slopeLimit_) return true;
    if (face.dot(normal) > 0.99f) return false;
    // The height is taken from what the capsule stood on at the start: the
    // floor under its feet, or the edge of the last step it rests on.
    NxReal base = start.y - (height_ * 0.5f + radius_ + skinWidth_);
    SupportResult below;
    below.self = actor_;
    below.scene = si;
    below.groups = activeGroups;
    below.dir = toBt(-up);
    // Touching: within twice the gap the sweeps keep off what they meet.
    below.touch = 2 * kGap / stepOffset_;
    NxSweepAmong(*si, &capsule, btTransform(btMatrix3x3::getIdentity(), toBt(start)),
                 btTransform(btMatrix3x3::getIdentity(), toBt(start - up * stepOffset_)), below, activeGroups);
    if (below.hit) base = std::max<NxReal>(base, below.Height());
    return point.y - base > stepOffset_ + kGap;
  };

  auto [flags, ground, groundAt] = pass(moving ? stepOffset_ : 0);
  if (moving && stepOffset_ > 0) {
    auto across = [&](const NxVec3& p) {
      NxVec3 d = p - start;
      d.y = 0;
      return d.magnitude();
    };
    // A slope steeper than the limit is not walked up: the move is made again
    // without the step, so that the slope stops it like a wall. A step that
    // runs into a low ceiling is not taken either when the level move goes
    // farther.
    const bool steep = slopeLimit_ > 0 && (flags & NXCC_COLLISION_DOWN) && (pos - start).dot(up) > 1e-4f &&
                       steepGround(ground, groundAt);
    if (steep || (flags & NXCC_COLLISION_SIDES)) {
      const NxVec3 stepped = pos;
      const auto steppedHits = hits;
      const auto steppedResult = std::make_tuple(flags, ground, groundAt);
      pos = start;
      hits.clear();
      std::tie(flags, ground, groundAt) = pass(0);
      if (!steep && across(pos) <= across(stepped) + 1e-4f) {
        pos = stepped;
        hits = steppedHits;
        std::tie(flags, ground, groundAt) = steppedResult;
      }
    }
  }
  collisionFlags = flags;
  pos_ = ToExt(pos);
  actor_->moveGlobalPosition(pos);
  // A long move that climbed a step and ran into the next goes on with what
  // is left of it: one move climbs as many steps as its length reaches, so
  // that a stair is walked up as fast in long frames as in short ones.
  static thread_local int stepDepth = 0;
  const NxVec3 gone(pos.x - start.x, 0, pos.z - start.z);
  const NxReal rest = side.magnitude() - gone.magnitude();
  const bool more = moving && stepOffset_ > 0 && (flags & NXCC_COLLISION_SIDES) && (pos - start).dot(up) > kGap &&
                    rest > std::max<NxReal>(minDist, 0.01f) && stepDepth < 4;

  // The hit report hears of every surface the move touched; another
  // controller's capsule is reported as that controller.
  if (callback_)
    for (const auto& [res, motion] : hits) {
      if (NxController* other = res.shape ? ownerOf(&res.shape->getActor()) : nullptr) {
        NxControllersHit pair;
        pair.controller = this;
        pair.other = other;
        callback_->onControllerHit(pair);
        continue;
      }
      NxControllerShapeHit hit;
      hit.controller = this;
      hit.shape = res.shape;
      hit.worldPos = ToExt(toNx(res.point));
      hit.worldNormal = toNx(res.normal);
      hit.dir = motion;
      hit.length = hit.dir.normalize();
      callback_->onShapeHit(hit);
    }
  if (more) {
    NxVec3 dir = side;
    dir.normalize();
    NxU32 restFlags = 0;
    ++stepDepth;
    move(dir * rest, activeGroups, minDist, restFlags);
    --stepDepth;
    collisionFlags |= restFlags;
  }
}

NxControllerManager::~NxControllerManager() { purgeControllers(); }

NxController* NxControllerManager::createController(NxScene* scene, const NxControllerDesc& desc) {
  if (!scene || desc.getType() != NX_CONTROLLER_CAPSULE || !desc.isValid()) return nullptr;
  auto* c = new NxCapsuleController(scene, static_cast<const NxCapsuleControllerDesc&>(desc));
  if (!c->getActor()) {
    delete c;
    return nullptr;
  }
  controllers_.push_back(c);
  return c;
}

void NxControllerManager::releaseController(NxController& controller) {
  auto it = std::find(controllers_.begin(), controllers_.end(), &controller);
  if (it == controllers_.end()) return;
  controllers_.erase(it);
  delete &controller;
}

void NxControllerManager::purgeControllers() {
  for (NxController* c : controllers_) delete c;
  controllers_.clear();
}

void NxControllerManager::updateControllers() {
  for (NxController* c : controllers_)
    if (ActorAlive(c->scene_, c->getActor())) c->getActor()->moveGlobalPosition(ToVec(c->getPosition()));
}

NxControllerManager* NxCreateControllerManager(NxUserAllocator* allocator) {
  return new NxControllerManager(allocator);
}

void NxReleaseControllerManager(NxControllerManager* manager) { delete manager; }
