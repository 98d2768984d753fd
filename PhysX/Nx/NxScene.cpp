// The SDK object and scenes over Bullet: filtering, stepping, contact and trigger
// reports, contact modification, queries, statistics and debug geometry.
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PhysX/Nx/NxBullet.h"
#include "PhysX/Nx/NxFluid.h"

namespace {

// Runs rigid-body scenes on Bullet worlds behind one process-wide SDK object. A call to simulate
// cuts the elapsed time into steps; around each internal Bullet step the tick callbacks prepare
// joints, triggers and solver settings, then gather touches, trigger overlaps and broken joints
// into queues. fetchResults hands those queues to the user's callbacks, which may release objects,
// so a release also cleans the queues. Filter settings live in the scene's internals and are read
// by the dispatcher and the child-shape filter. Ray and overlap queries first collect candidate
// bodies by their bounds, then test shapes.
NxPhysicsSDK* g_sdk = nullptr;

// How long a body stays below its sleep velocities before it falls asleep: the
// wake counter's default.
const btScalar kSleepAfterSeconds = 0.4f;
// The longest step the solver is given at once (seconds).
const btScalar kLongestSolverStep = 1.0f / 60.0f;

// The shape's user pointer leads back to the layer's shape. A shape Bullet makes on the fly, such
// as one triangle of a mesh, carries no pointer and gives null, as does a null argument.
NxShape* ShapeOf(const btCollisionShape* s) {
  return s ? static_cast<NxShape*>(s->getUserPointer()) : nullptr;
}

// Child shapes of compound actors are filtered one pair at a time.
bool ChildPairFilter(const btCollisionShape* s0, const btCollisionShape* s1) {
  // A child without a layer shape has no settings to check and is let through. The scene is found
  // through the first shape's actor, which lets one process-wide callback serve several scenes.
  NxShape* a = ShapeOf(s0);
  NxShape* b = ShapeOf(s1);
  if (!a || !b) return true;
  return a->getActor().getScene().impl()->shapesCollide(a, b);
}

// Materials combine by the mode of higher priority of the two (average < min <
// multiply < max).
NxReal Combine(NxReal a, NxReal b, NxCombineMode mode) {
  // With 0.2 and 0.6 the modes give 0.2 (min), 0.12 (multiply), 0.6 (max) and 0.4 (average, which
  // is also the answer for a mode not listed).
  switch (mode) {
    case NX_CM_MIN: return std::min(a, b);
    case NX_CM_MULTIPLY: return a * b;
    case NX_CM_MAX: return std::max(a, b);
    default: return (a + b) * 0.5f;
  }
}

// A mesh may carry one material per triangle. The index is checked against that table, so -1 (no
// triangle known) or a mesh without a table falls back to the material of the whole shape; no
// shape at all gives 0, the default material.
NxMaterialIndex MaterialAt(NxShape* shape, int triangle) {
  if (!shape) return 0;
  if (NxTriangleMeshShape* m = shape->isTriangleMesh()) {
    NxTriangleMesh& mesh = m->getTriangleMesh();
    if (triangle >= 0 && (size_t)triangle < mesh.materials.size()) return mesh.materials[triangle];
  }
  return shape->getMaterial();
}

// The second friction of an anisotropic contact, kept in the contact point's
// user word (tagged so that it is never mistaken for a pointer).
const uintptr_t kFrictionTag = uintptr_t(0xA5) << 56;
// The float's 32 bits go into the low half of the word and the tag into the top byte, so the word
// must be 64 bits wide. The bits are copied with memcpy because reading a float through an integer
// pointer breaks the aliasing rules.
void* EncodeFrictionV(NxReal f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return reinterpret_cast<void*>(kFrictionTag | bits);
}
// The reverse of EncodeFrictionV: the tag is tested first, and a word without it (a null one, for
// instance) leaves `f` untouched and returns false. The solver relies on that to skip isotropic
// points.
bool DecodeFrictionV(const void* p, NxReal& f) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  if ((v & (uintptr_t(0xFF) << 56)) != kFrictionTag) return false;
  uint32_t bits = (uint32_t)v;
  std::memcpy(&f, &bits, sizeof f);
  return true;
}

// The layer's shape behind a collision wrapper (triangles of a mesh and children
// of a compound lead back to their shape through the parent wrappers).
NxShape* ShapeOfWrapper(const btCollisionObjectWrapper* w) {
  // The innermost wrapper comes first, so a compound's child is found before the compound itself,
  // and a bare triangle falls through to the mesh shape in a parent wrapper.
  for (const btCollisionObjectWrapper* p = w; p; p = p->m_parent)
    if (NxShape* s = ShapeOf(p->getCollisionShape())) return s;
  // No wrapper named a shape, so the world object decides. The user index must be read before the
  // user pointer is cast: a trigger object points to its shape, an actor's body to its actor. An
  // actor answers with its first solid shape, or null when it has none.
  const btCollisionObject* obj = w->getCollisionObject();
  if (obj->getUserIndex() == NX_OBJ_TRIGGER) return static_cast<NxShape*>(obj->getUserPointer());
  if (obj->getUserIndex() != NX_OBJ_ACTOR) return nullptr;
  NxActor* a = static_cast<NxActor*>(obj->getUserPointer());
  return a && !a->impl()->solid.empty() ? a->impl()->solid[0] : nullptr;
}

// Bullet calls this when a manifold gains a contact point, and the friction and restitution
// written into the point replace Bullet's own combination of the two bodies' values. The indices
// name the triangle or child on each side and select the per-triangle material. Without a layer
// shape on both sides the point keeps what Bullet gave it.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int partId0, int index0,
                  const btCollisionObjectWrapper* w1, int partId1, int index1) {
  NxShape* s0 = ShapeOfWrapper(w0);
  NxShape* s1 = ShapeOfWrapper(w1);
  if (!s0 || !s1) return false;
  NxScene& scene = s0->getActor().getScene();
  NxMaterial* m0 = scene.getMaterialFromIndex(MaterialAt(s0, index0));
  NxMaterial* m1 = scene.getMaterialFromIndex(MaterialAt(s1, index1));
  // Taking the larger enum value picks the mode of higher priority, which works because the modes
  // are ordered average, min, multiply, max. One side asking for max thus beats the other side's
  // average. Friction and restitution choose their modes separately.
  NxCombineMode fm = std::max(m0->getFrictionCombineMode(), m1->getFrictionCombineMode());
  NxCombineMode rm = std::max(m0->getRestitutionCombineMode(), m1->getRestitutionCombineMode());
  // A material with friction disabled enters the combination as 0 and does not force the result to
  // 0: against 0.8, multiply and min give 0, but average gives 0.4 and max 0.8.
  NxReal f0 = (m0->getFlags() & NX_MF_DISABLE_FRICTION) ? 0 : m0->getDynamicFriction();
  NxReal f1 = (m1->getFlags() & NX_MF_DISABLE_FRICTION) ? 0 : m1->getDynamicFriction();
  cp.m_combinedFriction = Combine(f0, f1, fm) * scene.getPhysicsSDK().getParameter(NX_DYN_FRICT_SCALING);
  cp.m_combinedRestitution = Combine(m0->getRestitution(), m1->getRestitution(), rm);
  // Anisotropic friction: the first friction direction follows the material's
  // direction of anisotropy; the second takes the "V" frictions.
  bool an0 = (m0->getFlags() & NX_MF_ANISOTROPIC) != 0, an1 = (m1->getFlags() & NX_MF_ANISOTROPIC) != 0;
  if (an0 || an1) {
    // When both materials are anisotropic the first shape's direction is used, since a contact
    // point has room for one pair of friction directions.
    NxShape* owner = an0 ? s0 : s1;
    NxMaterial* m = an0 ? m0 : m1;
    btVector3 n = cp.m_normalWorldOnB;
    btVector3 d = toBt(owner->getGlobalOrientation() * m->getDirOfAnisotropy());
    // Removes the part of the direction along the normal, leaving its projection in the contact
    // plane. For the normal (0,1,0), a direction (0.6,0.8,0) becomes (0.6,0,0) and is then scaled
    // to (1,0,0).
    d -= n * n.dot(d);
    // A direction nearly parallel to the normal has no usable projection, and normalizing it would
    // divide by almost zero. Such a point stays isotropic, with no tagged word for the solver to
    // find.
    if (d.length2() > 1e-8f) {
      d.normalize();
      cp.m_lateralFrictionDir1 = d;
      cp.m_lateralFrictionDir2 = n.cross(d);
      // Tells Bullet that the lateral directions are already set, so that it does not derive its
      // own from the sliding velocity. It takes effect together with the direction caching that
      // preStep switches on in the solver mode.
      cp.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
      // An isotropic side has no separate second friction and contributes its ordinary one. The
      // result cannot go into the point's single combined friction, so it travels in the user word
      // until convertContacts writes it into the second friction row.
      NxReal v0 = an0 ? m0->getDynamicFrictionV() : f0, v1 = an1 ? m1->getDynamicFrictionV() : f1;
      NxReal fv = (m0->getFlags() | m1->getFlags()) & NX_MF_DISABLE_FRICTION ? 0 : Combine(v0, v1, fm);
      cp.m_userPersistentData = EncodeFrictionV(fv);
    }
  }
  return true;
}

// Whether two world objects may touch: the layer's full filtering (actor and
// shape flags, pair flags, the 32x32 group matrix). Run by the dispatcher before
// every narrow-phase test, so that a changed setting applies at the next step.
bool PairAllowed(const NxSceneImpl* scene, const btCollisionObject* o0, const btCollisionObject* o1) {
  // The user index tells what a world object is and therefore what its user pointer may be cast
  // to; the casts below depend on these tests coming first.
  int k0 = o0->getUserIndex(), k1 = o1->getUserIndex();
  if (k0 == NX_OBJ_TRIGGER && k1 == NX_OBJ_TRIGGER) return false;
  if (k0 == NX_OBJ_TRIGGER || k1 == NX_OBJ_TRIGGER) {
    const btCollisionObject* t = k0 == NX_OBJ_TRIGGER ? o0 : o1;
    const btCollisionObject* b = k0 == NX_OBJ_TRIGGER ? o1 : o0;
    if (b->getUserIndex() != NX_OBJ_ACTOR) return true;  // a query object
    NxShape* ts = static_cast<NxShape*>(t->getUserPointer());
    NxActor* other = static_cast<NxActor*>(b->getUserPointer());
    // A trigger shape does not report its own actor, which would otherwise overlap it at every
    // step.
    if (!ts || !other || &ts->getActor() == other) return false;
    // Here isDynamic alone decides, so a kinematic actor still sets off the trigger of a static
    // actor, although actorsMayCollide treats kinematic bodies as not moving.
    if (!other->isDynamic() && !ts->getActor().isDynamic()) return false;
    if (other->readActorFlag(NX_AF_DISABLE_COLLISION)) return false;
    if (scene->pairFlags(&ts->getActor(), other) & NX_IGNORE_PAIR) return false;
    // A trigger never collides: its own "no collision" flag (which the level's
    // zones carry) does not keep it from reporting what enters it.
    for (NxShape* s : other->impl()->solid)
      if (scene->shapesCollide(ts, s) || ((ts->getFlags() & NX_SF_DISABLE_COLLISION) &&
                                          !(s->getFlags() & NX_SF_DISABLE_COLLISION) &&
                                          scene->groupsCollide(ts->getGroup(), s->getGroup())))
        return true;
    return false;
  }
  if (k0 != NX_OBJ_ACTOR || k1 != NX_OBJ_ACTOR) return true;  // query objects of the layer
  // Two actors pass when at least one pair of their solid shapes may collide. For compounds,
  // ChildPairFilter then sorts out the single child pairs.
  return scene->actorsMayCollide(static_cast<NxActor*>(o0->getUserPointer()),
                                 static_cast<NxActor*>(o1->getUserPointer()));
}

// Objects that are not actors count as moving, so that the pair test does not drop them. A
// kinematic actor does not count: it is moved from outside, and two such bodies cannot push each
// other.
bool Moves(const btCollisionObject* o) {
  if (o->getUserIndex() != NX_OBJ_ACTOR) return true;
  const NxActor* a = static_cast<const NxActor*>(o->getUserPointer());
  return a && a->isDynamic() && !a->readBodyFlag(NX_BF_KINEMATIC);
}

// The broad phase keeps every pair that could ever touch: a pair it drops would
// not come back when a setting changes later.
class OverlapFilter : public btOverlapFilterCallback {
 public:
  // Called when two bounds begin to overlap. Left out are pairs without owners, two triggers,
  // parts of the same actor and two actors of which neither moves. Flags and groups are
  // deliberately not looked at here; PairAllowed reads them before each narrow-phase test.
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
    if (!o0 || !o1) return false;
    int k0 = o0->getUserIndex(), k1 = o1->getUserIndex();
    if (k0 == NX_OBJ_TRIGGER && k1 == NX_OBJ_TRIGGER) return false;
    if (k0 == NX_OBJ_ACTOR && k1 == NX_OBJ_ACTOR) {
      if (o0->getUserPointer() == o1->getUserPointer()) return false;
      return Moves(o0) || Moves(o1);
    }
    return true;
  }
};

// Puts the layer's filter behind Bullet's own test. Bullet's test goes first: it rejects two
// sleeping objects and pairs whose collision a constraint has switched off, which spares the walk
// over the shapes in PairAllowed.
class Dispatcher : public btCollisionDispatcher {
 public:
  Dispatcher(btCollisionConfiguration* c, NxSceneImpl* s) : btCollisionDispatcher(c), scene_(s) {}
  bool needsCollision(const btCollisionObject* b0, const btCollisionObject* b1) override {
    return btCollisionDispatcher::needsCollision(b0, b1) && PairAllowed(scene_, b0, b1);
  }

 private:
  NxSceneImpl* scene_;
};

// A box against a plane: every corner below the plane (or within the
// manifold's breaking distance above it) is a contact point of the same step.
// The general convex-plane test finds one deepest point a step, so a box that
// lands flat fills its manifold corner by corner and the first corner's push
// turns it and slides it away.
class BoxPlaneAlgorithm : public btActivatingCollisionAlgorithm {
 public:
  // The manifold is made with the box as body A and the plane as body B whatever order the pair
  // arrived in. `swapped` records that order, so processCollision can tell which wrapper is the
  // box.
  BoxPlaneAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                    const btCollisionObjectWrapper* w1, bool swapped)
      : btActivatingCollisionAlgorithm(ci, w0, w1), swapped_(swapped) {
    const btCollisionObjectWrapper* box = swapped ? w1 : w0;
    const btCollisionObjectWrapper* plane = swapped ? w0 : w1;
    manifold_ = m_dispatcher->getNewManifold(box->getCollisionObject(), plane->getCollisionObject());
  }
  // The manifold belongs to this algorithm. It is returned to the dispatcher when the pair
  // separates or is cleaned, and the pair's contacts go with it.
  ~BoxPlaneAlgorithm() override {
    if (manifold_) m_dispatcher->releaseManifold(manifold_);
  }
  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo&, btManifoldResult* out) override {
    const btCollisionObjectWrapper* boxW = swapped_ ? w1 : w0;
    const btCollisionObjectWrapper* planeW = swapped_ ? w0 : w1;
    const auto* box = static_cast<const btBoxShape*>(boxW->getCollisionShape());
    const auto* plane = static_cast<const btStaticPlaneShape*>(planeW->getCollisionShape());
    const btTransform& bt = boxW->getWorldTransform();
    const btTransform& pt = planeW->getWorldTransform();
    const btVector3 n = pt.getBasis() * plane->getPlaneNormal();
    // The plane's equation in world space is n.x = d0. A plane shape with constant 0 whose object
    // sits at height 2 gives d0 = 2 for the normal (0,1,0).
    const btScalar d0 = plane->getPlaneConstant() + n.dot(pt.getOrigin());
    // Half extents with the margin are the box's full size; the extents without it would place the
    // corners inside the real surface and let the box sink by the margin.
    const btVector3 h = box->getHalfExtentsWithMargin();
    out->setPersistentManifold(manifold_);
    const btScalar reach = manifold_->getContactBreakingThreshold();
    for (int i = 0; i < 8; ++i) {
      // The three low bits of `i` choose the sign on each axis: i = 5 (binary 101) is the corner
      // +x, -y, +z. The eight values cover the eight corners once each.
      const btVector3 corner = bt * btVector3(i & 1 ? h.x() : -h.x(), i & 2 ? h.y() : -h.y(), i & 4 ? h.z() : -h.z());
      // Signed height of the corner over the plane, negative when below it. A level box with half
      // height 0.5 and its centre 0.49 above the plane has its four lower corners at -0.01; these
      // become contacts, while the upper ones at 0.99 lie out of reach.
      const btScalar depth = n.dot(corner) - d0;
      if (depth >= reach) continue;
      // The normal and point are the manifold's (box A, plane B) whichever
      // order the pair came in; the result swaps them itself.
      out->addContactPoint(n, corner - n * depth, depth);
    }
    // Points stored in earlier steps are moved with the bodies, and those that have drifted apart
    // beyond the breaking distance are dropped. Without this a box that has tipped over would keep
    // the contacts of its old face.
    out->refreshContactPoints();
  }
  // A fraction of 1 means no impact earlier than the end of the motion, so this pair does not
  // shorten a continuous step.
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray& manifolds) override {
    if (manifold_) manifolds.push_back(manifold_);
  }

  struct CreateFunc : btCollisionAlgorithmCreateFunc {
    // Bullet looks algorithms up by the ordered pair of shape types, so the class is registered
    // once per order, each time with its own flag.
    explicit CreateFunc(bool swapped) { m_swapped = swapped; }
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* w0,
                                                   const btCollisionObjectWrapper* w1) override {
      // The memory comes from the dispatcher, which also takes it back, hence placement new; an
      // object made with plain new would not match the way Bullet frees algorithms.
      void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxPlaneAlgorithm));
      return new (mem) BoxPlaneAlgorithm(ci, w0, w1, m_swapped);
    }
  };

 private:
  btPersistentManifold* manifold_ = nullptr;
  bool swapped_;
};

// Collects the world's debug lines into the scene's renderable.
class DebugCollector : public btIDebugDraw {
 public:
  explicit DebugCollector(NxDebugRenderable* r) : r_(r) {}
  // Packs a colour as 0xAARRGGBB with full alpha. Components are clamped to 0..1 first, so an
  // overbright one cannot spill into its neighbour: (1, 0.5, 0) becomes 0xFFFF7F00, as 0.5 * 255
  // is cut to 127.
  static NxU32 Colour(const btVector3& c) {
    auto ch = [](btScalar v) { return (NxU32)(std::min(std::max(v, btScalar(0)), btScalar(1)) * 255); };
    return 0xFF000000u | (ch(c.x()) << 16) | (ch(c.y()) << 8) | ch(c.z());
  }
  void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
    r_->lines.push_back({toNx(from), toNx(to), Colour(color)});
  }
  void drawContactPoint(const btVector3& p, const btVector3& normal, btScalar distance, int,
                        const btVector3& color) override {
    r_->points.push_back({toNx(p), Colour(color)});
    if (mode_ & DBG_DrawNormals) r_->lines.push_back({toNx(p), toNx(p + normal * 0.2f), Colour(color)});
  }
  void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& color,
                    btScalar) override {
    r_->triangles.push_back({toNx(a), toNx(b), toNx(c), Colour(color)});
  }
  void reportErrorWarning(const char*) override {}
  void draw3dText(const btVector3&, const char*) override {}
  void setDebugMode(int mode) override { mode_ = mode; }
  int getDebugMode() const override { return mode_; }

 private:
  NxDebugRenderable* r_;
  int mode_ = 0;
};

// The solver hands every contact of actors that ask for contact modification to
// the user's callback before solving, and applies the impulse limits it returns.
class ModifyingSolver : public btSequentialImpulseConstraintSolver {
 public:
  // Remembers the row solver that checks the lower limit alone, so that each step can begin with
  // it and change to the generic one when an upper limit appears.
  explicit ModifyingSolver(NxSceneImpl* s) : scene_(s), lowerOnly_(getActiveConstraintRowSolverLowerLimit()) {}
  void convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) override {
    // The base class fills the constraint pools that the rest of this method edits, so it must run
    // first. Its warm-start impulses are already in the solver bodies by then, which
    // applyDominance has to allow for.
    btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
    // Contacts are solved with a lower bound only, unless some contact of this
    // step has an upper impulse limit.
    setConstraintRowSolverLowerLimit(lowerOnly_);
    // preStep decides whether some material is anisotropic; without one the pass over the contacts
    // is saved.
    if (scene_->anisotropic)
      for (int i = 0; i < m_tmpSolverContactConstraintPool.size(); ++i) {
        const btSolverConstraint& c = m_tmpSolverContactConstraintPool[i];
        auto* cp = static_cast<btManifoldPoint*>(c.m_originalContactPoint);
        NxReal fv;
        // Bullet lays the two friction rows of a contact next to each other, the second at
        // m_frictionIndex + 1. It exists because preStep turns on two friction directions; the
        // bound check covers a pool that ends sooner.
        if (cp && DecodeFrictionV(cp->m_userPersistentData, fv) &&
            c.m_frictionIndex + 1 < m_tmpSolverContactFrictionConstraintPool.size())
          m_tmpSolverContactFrictionConstraintPool[c.m_frictionIndex + 1].m_friction = fv;
      }
    if (!scene_->dominance.empty()) {
      // Normal and friction rows both need the treatment, otherwise a side that ignores the push
      // would still be dragged along by friction. This also comes before the user's callback, so
      // the limits set there are the last word.
      for (int i = 0; i < m_tmpSolverContactConstraintPool.size(); ++i) applyDominance(m_tmpSolverContactConstraintPool[i]);
      for (int i = 0; i < m_tmpSolverContactFrictionConstraintPool.size(); ++i)
        applyDominance(m_tmpSolverContactFrictionConstraintPool[i]);
    }
    NxUserContactModify* modify = scene_->scene->getUserContactModify();
    if (!modify) return;
    for (int i = 0; i < m_tmpSolverContactConstraintPool.size(); ++i) {
      btSolverConstraint& c = m_tmpSolverContactConstraintPool[i];
      auto* cp = static_cast<btManifoldPoint*>(c.m_originalContactPoint);
      if (!cp) continue;
      const btCollisionObject* o0 = m_tmpSolverBodyPool[c.m_solverBodyIdA].m_originalBody;
      const btCollisionObject* o1 = m_tmpSolverBodyPool[c.m_solverBodyIdB].m_originalBody;
      NxActor* a0 = o0 ? static_cast<NxActor*>(o0->getUserPointer()) : nullptr;
      NxActor* a1 = o1 ? static_cast<NxActor*>(o1->getUserPointer()) : nullptr;
      if (!a0 && !a1) continue;
      // Three ways lead to the callback: a flag on either actor, or the notify bit on the pair, be
      // it from the pair itself, the actor groups or the actors' report flags.
      bool wants = (a0 && a0->readActorFlag(NX_AF_CONTACT_MODIFICATION)) ||
                   (a1 && a1->readActorFlag(NX_AF_CONTACT_MODIFICATION)) ||
                   (a0 && a1 && (scene_->pairFlags(a0, a1) & NX_NOTIFY_CONTACT_MODIFICATION));
      if (!wants) continue;
      NxUserContactModify::NxContactCallbackData data;
      // The callback sees the separation as a vector along the normal, and the same combined
      // friction for both directions and for static and dynamic. Of what it changes, the impulse
      // limits are read back, each when its bit is set in `change`.
      data.error = toNx(cp->m_normalWorldOnB * cp->getDistance());
      data.restitution = cp->m_combinedRestitution;
      data.dynamicFriction0 = data.dynamicFriction1 = cp->m_combinedFriction;
      data.staticFriction0 = data.staticFriction1 = cp->m_combinedFriction;
      NxU32 change = 0;
      NxShape* s0 = a0 ? scene_->shapeOfContact(o0, cp->m_index0) : nullptr;
      NxShape* s1 = a1 ? scene_->shapeOfContact(o1, cp->m_index1) : nullptr;
      if (!modify->onContactConstraint(change, s0, s1, cp->m_index0, cp->m_index1, data)) {
        // With both limits at 0 the row can apply no impulse. The limit of 0 above takes effect
        // only in the generic row solver, because the faster one does not look at upper limits, so
        // the switch below belongs to this line.
        c.m_lowerLimit = c.m_upperLimit = 0;  // the contact is dropped
        c.m_rhsPenetration = 0;
        setConstraintRowSolverLowerLimit(getActiveConstraintRowSolverGeneric());
        continue;
      }
      if (change & NX_CCC_MINIMPULSE) c.m_lowerLimit = data.minImpulse;
      if (change & NX_CCC_MAXIMPULSE) {
        c.m_upperLimit = data.maxImpulse;
        // The row solver is one setting for the whole step: a single limited contact moves every
        // contact row to the generic version. It is reset at the start of the next
        // convertContacts.
        setConstraintRowSolverLowerLimit(getActiveConstraintRowSolverGeneric());
        // The position correction is not limited by the solver; a contact that may
        // push with no impulse at all must not push apart either.
        if (data.maxImpulse <= 0) c.m_rhsPenetration = 0;
      }
    }
  }

 private:
  // Gives the dynamic actor behind a solver body, or null for the world's fixed body, for objects
  // that are not actors and for static actors.
  const NxActor* ActorOf(int solverBody) {
    const btCollisionObject* o = m_tmpSolverBodyPool[solverBody].m_originalBody;
    if (!o || o->getUserIndex() != NX_OBJ_ACTOR) return nullptr;
    const NxActor* a = static_cast<const NxActor*>(o->getUserPointer());
    return a && a->isDynamic() ? a : nullptr;
  }

  // Dominance: a side whose dominance against the other is 0 takes no impulse
  // from the contact, as if the other side were infinitely heavy.
  void applyDominance(btSolverConstraint& c) {
    const NxActor* a = ActorOf(c.m_solverBodyIdA);
    const NxActor* b = ActorOf(c.m_solverBodyIdB);
    if (!a || !b) return;  // a static side already takes nothing
    const NxDominanceGroup ga = a->getDominanceGroup(), gb = b->getDominanceGroup();
    // A pair never set keeps the default (1, 1): both sides take the impulse.
    if (ga < 32 && gb < 32 && !(scene_->dominanceSet[ga] & (1u << gb))) return;
    NxConstraintDominance d = scene_->scene->getDominanceGroupPair(ga, gb);
    bool freeA = d.dominance0 == 0, freeB = d.dominance1 == 0;
    // If both sides take impulses, or neither is meant to, there is no one-sided case to build and
    // the row stays as Bullet made it.
    if (freeA == freeB) return;
    btSolverBody& A = m_tmpSolverBodyPool[c.m_solverBodyIdA];
    btSolverBody& B = m_tmpSolverBodyPool[c.m_solverBodyIdB];
    // Take back the warm-start impulse the setup already gave the free side.
    if (c.m_appliedImpulse != 0) {
      // Applies the same impulse with the opposite sign to the free side alone. The other side
      // keeps its share, and the row keeps m_appliedImpulse, so the solver goes on from the
      // warm-started value. This must come before the normals are cleared, as it needs them.
      if (freeA)
        A.internalApplyImpulse(c.m_contactNormal1 * A.internalGetInvMass(), c.m_angularComponentA, -c.m_appliedImpulse);
      else
        B.internalApplyImpulse(c.m_contactNormal2 * B.internalGetInvMass(), c.m_angularComponentB, -c.m_appliedImpulse);
    }
    // With its Jacobian and angular response at zero, the free side neither receives impulses nor
    // adds its velocity to the row, so its partner is solved against a contact that stands still.
    if (freeA) {
      c.m_contactNormal1.setZero();
      c.m_relpos1CrossNormal.setZero();
      c.m_angularComponentA.setZero();
    } else {
      c.m_contactNormal2.setZero();
      c.m_relpos2CrossNormal.setZero();
      c.m_angularComponentB.setZero();
    }
    // The effective inverse mass along the row without the free side, whose terms are now zero.
    // The stored right-hand sides were multiplied by the old m_jacDiagABInv and must be brought to
    // the new one.
    btScalar denom = (c.m_contactNormal1 * A.internalGetInvMass()).dot(c.m_contactNormal1) +
                     c.m_angularComponentA.dot(c.m_relpos1CrossNormal) +
                     (c.m_contactNormal2 * B.internalGetInvMass()).dot(c.m_contactNormal2) +
                     c.m_angularComponentB.dot(c.m_relpos2CrossNormal);
    if (denom <= SIMD_EPSILON || c.m_jacDiagABInv == 0) return;
    // Two bodies of inverse mass 1, with no rotation, had 1 / 2 = 0.5 stored. With one side
    // cleared denom is 1, so scale is 1 / 0.5 = 2: the remaining body needs twice the impulse per
    // unit of error as the pair did before, when... its partner gave way too.
    btScalar scale = (1 / denom) / c.m_jacDiagABInv;
    c.m_jacDiagABInv = 1 / denom;
    c.m_rhs *= scale;
    c.m_rhsPenetration *= scale;
  }

  NxSceneImpl* scene_;
  btSingleConstraintRowSolver lowerOnly_;
};

// Bullet hands back the user info given with setInternalTickCallback, which is the scene's
// internals. The callbacks run once per internal step, so `dt` is the length of that step and not
// of the whole simulate call.
void PreTick(btDynamicsWorld* world, btScalar dt) {
  static_cast<NxSceneImpl*>(world->getWorldUserInfo())->preStep(dt);
}
void PostTick(btDynamicsWorld* world, btScalar dt) {
  static_cast<NxSceneImpl*>(world->getWorldUserInfo())->postStep(dt);
}

// One key for both orders of two 16-bit groups: the smaller goes into the upper half. Groups 3 and
// 7 give 0x00030007 either way round.
NxU32 PairKey(NxU32 a, NxU32 b) { return a < b ? (a << 16) | b : (b << 16) | a; }

}  // namespace

// ---------------------------------------------------------------------------
// Contact stream iterator
// ---------------------------------------------------------------------------
NxContactStreamIterator::NxContactStreamIterator(NxConstContactStream stream) : stream_(stream) {}

static const NxContactStreamData* Data(const void* s) { return static_cast<const NxContactStreamData*>(s); }

NxU32 NxContactStreamIterator::getNumPairs() const { return stream_ ? (NxU32)Data(stream_)->pairs.size() : 0; }
// A walk goes pair, patch, point: each of the three calls moves one level on and resets the levels
// below it. At the last pair this returns false and leaves the position where it was.
bool NxContactStreamIterator::goNextPair() {
  if (!stream_ || pair_ + 1 >= (int)Data(stream_)->pairs.size()) return false;
  ++pair_;
  patch_ = -1;
  point_ = -1;
  return true;
}
// Each pair is presented as one patch, since its points share the one normal stored with it. The
// first call enters the patch and a second one returns false until the next pair.
bool NxContactStreamIterator::goNextPatch() {
  if (pair_ < 0 || patch_ >= 0) return false;
  patch_ = 0;
  point_ = -1;
  return true;
}
bool NxContactStreamIterator::goNextPoint() {
  if (pair_ < 0 || patch_ < 0) return false;
  if (point_ + 1 >= (int)Data(stream_)->pairs[pair_].points.size()) return false;
  ++point_;
  return true;
}
NxShape* NxContactStreamIterator::getShape(NxU32 i) const {
  return pair_ >= 0 && i < 2 ? Data(stream_)->pairs[pair_].shapes[i] : nullptr;
}
NxU32 NxContactStreamIterator::getNumPatches() const { return pair_ >= 0 ? 1 : 0; }
NxU32 NxContactStreamIterator::getNumPatchesRemaining() const { return pair_ >= 0 && patch_ < 0 ? 1 : 0; }
// Needs a current pair: there is no check here, so goNextPair must have returned true before. The
// point getters below need a successful goNextPoint in the same way.
const NxVec3& NxContactStreamIterator::getPatchNormal() const { return Data(stream_)->pairs[pair_].normal; }
NxU32 NxContactStreamIterator::getNumPoints() const {
  return pair_ >= 0 ? (NxU32)Data(stream_)->pairs[pair_].points.size() : 0;
}
// point_ is the index of the current point, or -1 before the first. Of 4 points, 4 remain at -1
// and 2 remain at index 1.
NxU32 NxContactStreamIterator::getNumPointsRemaining() const { return getNumPoints() - (NxU32)(point_ + 1); }
const NxVec3& NxContactStreamIterator::getPoint() const { return Data(stream_)->pairs[pair_].points[point_].pos; }
NxReal NxContactStreamIterator::getSeparation() const {
  return Data(stream_)->pairs[pair_].points[point_].separation;
}
NxU32 NxContactStreamIterator::getFeatureIndex0() const { return Data(stream_)->pairs[pair_].points[point_].feature0; }
NxU32 NxContactStreamIterator::getFeatureIndex1() const { return Data(stream_)->pairs[pair_].points[point_].feature1; }
NxReal NxContactStreamIterator::getPointNormalForce() const {
  return Data(stream_)->pairs[pair_].points[point_].force;
}

// ---------------------------------------------------------------------------
// Scene internals
// ---------------------------------------------------------------------------
NxSceneImpl::NxSceneImpl(NxScene* owner, const NxSceneDesc& desc) : scene(owner) {
  // The contact and algorithm pools are made and linked in full with the scene
  // (every page touched, once per level load); a level holds far fewer pairs
  // than the library's 4096 of each, and one beyond the pool is allocated on
  // its own.
  btDefaultCollisionConstructionInfo pools;
  pools.m_defaultMaxPersistentManifoldPoolSize = 1024;
  pools.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
  config = new btDefaultCollisionConfiguration(pools);
  dispatcher = new Dispatcher(config, this);
  // The two create functions are static because the dispatcher keeps their addresses and all
  // scenes share them; they hold nothing but the order flag.
  static BoxPlaneAlgorithm::CreateFunc boxOnPlane(false), planeUnderBox(true);
  dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, STATIC_PLANE_PROXYTYPE, &boxOnPlane);
  dispatcher->registerCollisionCreateFunc(STATIC_PLANE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &planeUnderBox);
  broadphase = new btDbvtBroadphase();
  solver = new ModifyingSolver(this);
  world = new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config);
  filter = new OverlapFilter();
  // The pair cache does not own the filter, so the destructor deletes it.
  world->getPairCache()->setOverlapFilterCallback(filter);
  // The last argument chooses the callback: true is called before an internal step, false after
  // it. Both share one user-info pointer, so each must be given the same `this`.
  world->setInternalTickCallback(PreTick, this, true);
  world->setInternalTickCallback(PostTick, this, false);
  // A step renews the bounds of awake bodies only: static and sleeping ones
  // keep theirs until the layer moves or reshapes them (each such call renews
  // them at once), and the broadphase keeps them in its tree of still objects.
  world->setForceUpdateAllAabbs(false);
  debugDraw = new DebugCollector(&debugRenderable);
  world->setDebugDrawer(debugDraw);
  gravity = desc.gravity;
  world->setGravity(toBt(gravity));
  maxTimestep = desc.maxTimestep;
  maxIter = desc.maxIter;
  method = desc.timeStepMethod;
  for (NxU32& row : groupCollision) row = 0xFFFFFFFFu;  // every group collides by default
  // These three callbacks are globals of Bullet, shared by every world of the process. Each scene
  // sets the same functions, which find their scene through the shapes, so a second scene changes
  // nothing for the first.
  gCompoundChildShapePairCallback = ChildPairFilter;
  gCompoundCompoundChildShapePairCallback = ChildPairFilter;
  gContactAddedCallback = ContactAdded;
}

NxSceneImpl::~NxSceneImpl() {
  // The world goes first because it still uses the objects below while it is torn down. The
  // dispatcher goes before the configuration, whose pools it returns its memory to.
  delete world;
  delete debugDraw;
  delete filter;
  delete solver;
  delete broadphase;
  delete dispatcher;
  delete config;
}

// The notify and ignore flags in force between two actors. An entry for the exact pair wins
// outright, even one holding 0, and then neither the groups nor the actors' own report flags
// count. Otherwise the group pair's flags are joined with both actors' report flags.
NxU32 NxSceneImpl::pairFlags(const NxActor* a, const NxActor* b) const {
  if (!actorPairs.empty()) {
    // Pairs are stored with the lower address first, so the lookup orders its arguments the same
    // way; the setter and getter of the pair flags do so too.
    auto it = actorPairs.find(a < b ? std::make_pair(a, b) : std::make_pair(b, a));
    if (it != actorPairs.end()) return it->second;
  }
  NxU32 flags = 0;
  if (!actorGroupPairs.empty()) {
    const NxActorGroup ga = a->getGroup(), gb = b->getGroup();
    if (ga < 32 && gb < 32) {
      // smallGroupPairs mirrors the map for groups below 32 and saves a lookup on a path taken for
      // many pairs each step. setActorGroupPairFlags must keep both equal.
      flags = smallGroupPairs[ga][gb];
    } else {
      auto it = actorGroupPairs.find(PairKey(ga, gb));
      if (it != actorGroupPairs.end()) flags = it->second;
    }
  }
  // NX_IGNORE_PAIR is masked out of the actors' own flags, because one actor's report flags must
  // not switch off its collisions with everybody.
  return flags | ((a->getContactReportFlags() | b->getContactReportFlags()) & ~NxU32(NX_IGNORE_PAIR));
}

bool NxSceneImpl::groupsCollide(NxCollisionGroup a, NxCollisionGroup b) const {
  // Row `a` holds one bit per partner group. The mask folds larger numbers into the table, so
  // group 33 is treated as group 1.
  return (groupCollision[a & 31] & (1u << (b & 31))) != 0;
}

// The test for one pair of shapes. Each of the three conditions can only forbid: the flag on
// either shape, the group matrix, and an ignore entry for this exact pair.
bool NxSceneImpl::shapesCollide(const NxShape* a, const NxShape* b) const {
  if ((a->getFlags() | b->getFlags()) & NX_SF_DISABLE_COLLISION) return false;
  if (!groupsCollide(a->getGroup(), b->getGroup())) return false;
  if (!shapePairs.empty()) {
    auto it = shapePairs.find(a < b ? std::make_pair(a, b) : std::make_pair(b, a));
    if (it != shapePairs.end() && (it->second & NX_IGNORE_PAIR)) return false;
  }
  return true;
}

// Runs from the cheapest test to the dearest, the loop over shape pairs coming last. Two bodies of
// which neither is driven by the solver are refused, and an actor without solid shapes collides
// with nothing.
bool NxSceneImpl::actorsMayCollide(const NxActor* a, const NxActor* b) const {
  if (!a || !b || a == b) return false;
  bool da = a->isDynamic() && !a->readBodyFlag(NX_BF_KINEMATIC);
  bool db = b->isDynamic() && !b->readBodyFlag(NX_BF_KINEMATIC);
  if (!da && !db) return false;
  if ((a->readActorFlag(NX_AF_DISABLE_COLLISION)) || b->readActorFlag(NX_AF_DISABLE_COLLISION)) return false;
  if (pairFlags(a, b) & NX_IGNORE_PAIR) return false;
  for (NxShape* sa : a->impl()->solid)
    for (NxShape* sb : b->impl()->solid)
      if (shapesCollide(sa, sb)) return true;
  return false;
}

// Drops the narrow-phase state of every pair, so that the next step tests each
// pair against the current filter settings.
void NxSceneImpl::refilter() {
  // Cleaning a pair frees its collision algorithm and so its manifold; the overlapping pair itself
  // stays in the cache. The next step builds the algorithm anew if PairAllowed agrees. The stored
  // contacts and their warm-start impulses are lost, so resting bodies start from a fresh contact.
  btOverlappingPairCache* cache = world->getPairCache();
  btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i) cache->cleanOverlappingPair(pairs[i], dispatcher);
}

// Does nothing for a body that is already in the world or has no solid shape. The lists kept for
// the few-body queries are discarded, as they may lack the new body.
void NxSceneImpl::addBody(NxActor* actor) {
  NxActorImpl* ai = actor->impl();
  if (ai->inWorld || ai->solid.empty()) return;
  world->addRigidBody(ai->body);
  ai->inWorld = true;
  forgetBodiesOfGroups();
  // The world enters a body with its shape's bare bounds; a step widens an
  // awake body's by the contact distance, and a static body gets the same here.
  if (!ai->body->isActive()) world->updateSingleAabb(ai->body);
  // A joint can hold its constraint in the world only while its bodies are there, so the joints
  // are told after each body enters or leaves.
  for (NxJoint* j : scene->joints_) j->syncWithWorld();
}

void NxSceneImpl::removeBody(NxActor* actor) {
  NxActorImpl* ai = actor->impl();
  if (!ai->inWorld) return;
  world->removeRigidBody(ai->body);
  ai->inWorld = false;
  forgetBodiesOfGroups();
  for (NxJoint* j : scene->joints_) j->syncWithWorld();
}

// A short list of the bodies with a shape in `groups`, built on first request and kept per mask
// until a body enters or leaves the world. Null means there are too many and the caller should use
// the broadphase; an empty list is a real answer, nothing to test. Use the pointer at once, since
// a later call may clear or move the lists.
const std::vector<btCollisionObject*>* NxSceneImpl::fewBodiesOfGroups(NxU32 groups) {
  for (const BodiesOfGroups& b : bodiesOfGroups)
    if (b.groups == groups) return b.few ? &b.bodies : nullptr;
  // A handful of masks is asked for; one that goes on changing does not grow the list.
  if (bodiesOfGroups.size() >= 32) bodiesOfGroups.clear();
  BodiesOfGroups made{groups, true, {}};
  const btCollisionObjectArray& all = world->getCollisionObjectArray();
  for (int i = 0; i < all.size() && made.few; ++i) {
    btCollisionObject* o = all[i];
    if (o->getUserIndex() != NX_OBJ_ACTOR || !ShapeGroupsMeet(o, groups) || !o->getBroadphaseHandle()) continue;
    // The body that would exceed kFewBodies ends the search. The entry is still stored, with `few`
    // false, so the next request for this mask gets its null without scanning the world again.
    if (made.bodies.size() == kFewBodies) {
      made.few = false;
      made.bodies.clear();
    } else {
      made.bodies.push_back(o);
    }
  }
  // Triangle meshes last: a ray that asks whether anything is hit stops at
  // the first hit, and a box or capsule is tested in a fraction of a mesh's time.
  std::stable_partition(made.bodies.begin(), made.bodies.end(),
                        [](const btCollisionObject* o) { return !o->getCollisionShape()->isConcave(); });
  bodiesOfGroups.push_back(std::move(made));
  return bodiesOfGroups.back().few ? &bodiesOfGroups.back().bodies : nullptr;
}

namespace {
// How far the bounds the few-body queries test are grown (metres): they may
// take a body the broadphase's grown leaves would have passed over, never
// leave out one whose shape the query meets.
constexpr btScalar kQueryBoundsGrow = 0.01f;

// Whether the segment from `a` to `b` passes through the box from `lo` to
// `hi` grown by kQueryBoundsGrow. A segment with an end that is not a number
// meets nothing (as in the tree's walk).
bool SegmentMeetsBox(const btVector3& a, const btVector3& b, const btVector3& lo, const btVector3& hi) {
  // A comparison with a value that is not a number is false, which could let such a segment slip
  // through the box test, so it is refused beforehand.
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(a[i]) || !std::isfinite(b[i])) return false;
  const btVector3 grow(kQueryBoundsGrow, kQueryBoundsGrow, kQueryBoundsGrow);
  // The range tested along the segment: 1 is its far end, so a box beyond `b` is not met. A
  // segment that starts inside the box does meet it.
  btScalar param = 1;
  btVector3 normal;
  return btRayAabb(a, b, lo - grow, hi + grow, param, normal);
}
}  // namespace

// Sweeps a convex shape against the bodies of `groups`. With a short list each body is tested
// directly, and otherwise the world's own sweep does the work. In both cases hits reach `result`
// through its usual callbacks.
void NxSweepAmong(NxSceneImpl& scene, const btConvexShape* shape, const btTransform& from, const btTransform& to,
                  btCollisionWorld::ConvexResultCallback& result, NxU32 groups) {
  const std::vector<btCollisionObject*>* few = scene.fewBodiesOfGroups(groups);
  if (!few) return scene.world->convexSweepTest(shape, from, to, result, 0);
  // The swept shape's bounds about its origin (it turns not at all along a
  // sweep), added to each body's bounds: the box the shape's origin passes
  // through while it touches the body's bounds.
  btVector3 castMin, castMax;
  shape->getAabb(btTransform(from.getBasis()), castMin, castMax);
  for (btCollisionObject* o : *few) {
    // A hit at fraction 0 means the shape already touches something at its start; no later body
    // can be nearer.
    if (result.m_closestHitFraction == btScalar(0)) return;
    const btBroadphaseProxy* p = o->getBroadphaseHandle();
    // The shape's origin stands in for the shape, so the body's box grows by the shape's extent on
    // the opposite side. A body from x = 5 to 6 and a shape reaching 0.5 each way give 4.5 to 6.5
    // for the origin.
    if (!SegmentMeetsBox(from.getOrigin(), to.getOrigin(), p->m_aabbMin - castMax, p->m_aabbMax - castMin)) continue;
    if (!result.needsCollision(o->getBroadphaseHandle())) continue;
    btCollisionWorld::objectQuerySingle(shape, from, to, o, o->getCollisionShape(), o->getWorldTransform(), result, 0);
  }
}

// The contact counterpart of NxSweepAmong: bounds first, then the callback's own filter, then the
// narrow phase for the bodies that remain. The bounds are grown here as in SegmentMeetsBox, so
// that touching shapes are not lost to rounding.
void NxContactAmong(NxSceneImpl& scene, btCollisionObject& probe, btCollisionWorld::ContactResultCallback& result,
                    NxU32 groups) {
  const std::vector<btCollisionObject*>* few = scene.fewBodiesOfGroups(groups);
  if (!few) return scene.world->contactTest(&probe, result);
  btVector3 lo, hi;
  probe.getCollisionShape()->getAabb(probe.getWorldTransform(), lo, hi);
  for (btCollisionObject* o : *few) {
    if (o == &probe) continue;
    const btBroadphaseProxy* p = o->getBroadphaseHandle();
    const btVector3 grow(kQueryBoundsGrow, kQueryBoundsGrow, kQueryBoundsGrow);
    if (!TestAabbAgainstAabb2(lo, hi, p->m_aabbMin - grow, p->m_aabbMax + grow)) continue;
    if (!result.needsCollision(o->getBroadphaseHandle())) continue;
    scene.world->contactPairTest(&probe, o, result);
  }
}

// Gives a shape its own world object that reports overlaps and pushes nothing. It is exempt from
// sleep because a step renews the bounds of awake objects only; asleep, a trigger on a moving
// actor would stay behind in the broadphase. The pose is set before the object enters the world,
// so its first bounds are right.
void NxSceneImpl::addTrigger(NxShape* shape) {
  if (shape->triggerObject || !shape->bulletShape()) return;
  auto* obj = new btCollisionObject();
  obj->setCollisionShape(shape->bulletShape());
  obj->setUserIndex(NX_OBJ_TRIGGER);
  obj->setUserPointer(shape);
  obj->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_KINEMATIC_OBJECT);
  obj->setActivationState(DISABLE_DEACTIVATION);
  shape->triggerObject = obj;
  updateTriggerPose(shape);
  world->addCollisionObject(obj, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
}

// Overlaps with this shape are erased without a leave report, since nothing may refer to the shape
// afterwards through this set.
void NxSceneImpl::removeTrigger(NxShape* shape) {
  if (!shape->triggerObject) return;
  world->removeCollisionObject(shape->triggerObject);
  delete shape->triggerObject;
  shape->triggerObject = nullptr;
  for (auto it = triggerOverlaps.begin(); it != triggerOverlaps.end();)
    it = it->first == shape ? triggerOverlaps.erase(it) : std::next(it);
}

// Both transforms are set to the same pose, so the jump is not taken for motion between two
// states.
void NxSceneImpl::updateTriggerPose(NxShape* shape) {
  if (!shape->triggerObject) return;
  btTransform t = toBt(shape->getGlobalPose());
  shape->triggerObject->setWorldTransform(t);
  shape->triggerObject->setInterpolationWorldTransform(t);
}

// Drops every pending or remembered mention of an actor that is going away.
void NxSceneImpl::forgetActor(NxActor* actor) {
  // The remembered touch goes without an end-touch report. postStep compares this set with the new
  // touches and reads the flags of both actors, so an entry left here would lead to a deleted
  // actor.
  for (auto it = touching.begin(); it != touching.end();)
    it = (it->a == actor || it->b == actor) ? touching.erase(it) : std::next(it);
  for (auto it = actorPairs.begin(); it != actorPairs.end();)
    it = (it->first.first == actor || it->first.second == actor) ? actorPairs.erase(it) : std::next(it);
  pendingContacts.erase(std::remove_if(pendingContacts.begin(), pendingContacts.end(),
                                       [&](const PendingContact& p) {
                                         return p.actors[0] == actor || p.actors[1] == actor;
                                       }),
                        pendingContacts.end());
  // The list being handed out must not shrink while fetchResults walks it by index, so entries are
  // blanked instead of erased and the walk skips them.
  for (PendingContact& p : dispatching)
    if (p.actors[0] == actor || p.actors[1] == actor) p.actors[0] = p.actors[1] = nullptr;
  // An actor released by a report while its own pair is being reported: the rest
  // of that report sees it as deleted instead of reading it.
  if (reporting)
    for (int i = 0; i < 2; ++i)
      if (reporting->actors[i] == actor) {
        reporting->actors[i] = nullptr;
        reporting->isDeletedActor[i] = true;
      }
  // The actor's shapes have their own mentions in the trigger, pair and stream records, so each is
  // forgotten in turn.
  for (NxShape* s : std::vector<NxShape*>(actor->getShapes(), actor->getShapes() + actor->getNbShapes()))
    forgetShape(s);
}

// Erases the shape from the overlap and pair tables and from waiting trigger events. Trigger
// events already being handed out are blanked, as for actors. Contact streams keep their pair and
// points but lose the pointer, so getShape returns null for that side.
void NxSceneImpl::forgetShape(NxShape* shape) {
  for (auto it = triggerOverlaps.begin(); it != triggerOverlaps.end();)
    it = (it->first == shape || it->second == shape) ? triggerOverlaps.erase(it) : std::next(it);
  for (auto it = shapePairs.begin(); it != shapePairs.end();)
    it = (it->first.first == shape || it->first.second == shape) ? shapePairs.erase(it) : std::next(it);
  pendingTriggers.erase(std::remove_if(pendingTriggers.begin(), pendingTriggers.end(),
                                       [&](const PendingTrigger& p) {
                                         return p.trigger == shape || p.other == shape;
                                       }),
                        pendingTriggers.end());
  for (PendingTrigger& p : dispatchingTriggers)
    if (p.trigger == shape || p.other == shape) p.trigger = p.other = nullptr;
  for (auto* list : {&pendingContacts, &dispatching})
    for (PendingContact& p : *list)
      for (NxContactShapePair& sp : p.stream->pairs)
        for (NxShape*& s : sp.shapes)
          if (s == shape) s = nullptr;
}

NxShape* NxSceneImpl::shapeOfContact(const btCollisionObject* obj, int index) const {
  if (!obj) return nullptr;
  if (obj->getUserIndex() == NX_OBJ_TRIGGER) return static_cast<NxShape*>(obj->getUserPointer());
  NxActor* a = static_cast<NxActor*>(obj->getUserPointer());
  if (!a) return nullptr;
  const auto& solid = a->impl()->solid;
  if (solid.empty()) return nullptr;
  // In a compound the contact's index is the child's number, which matches the position in
  // `solid`. For a single shape the index is a mesh triangle or meaningless, so the first and only
  // candidate is taken.
  if (a->impl()->compound && index >= 0 && (size_t)index < solid.size()) return solid[index];
  return solid[0];
}

// Runs before each internal step, while Bullet has not yet looked at collisions. Settings that
// follow from the materials, the joints and the awake actors are worked out anew each time, so a
// change by the user needs no notification.
void NxSceneImpl::preStep(btScalar dt) {
  currentStep = dt;
  // Anisotropic materials need two friction directions that stay with the point.
  anisotropic = false;
  for (NxMaterial* m : scene->materials_)
    if (m && (m->getFlags() & NX_MF_ANISOTROPIC)) anisotropic = true;
  const int modes = SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
  int& mode = world->getSolverInfo().m_solverMode;
  mode |= modes;
  for (NxJoint* j : scene->joints_)
    if (j->constraint() && j->maxForce_ < NX_MAX_REAL)
      j->constraint()->setBreakingImpulseThreshold(std::max(j->maxForce_, j->maxTorque_) * dt);
  const NxPhysicsSDK& sdk = scene->getPhysicsSDK();
  btContactSolverInfo& info = world->getSolverInfo();
  // Contacts closing slower than the bounce threshold do not bounce.
  info.m_restitutionVelocityThreshold = std::fabs(sdk.getParameter(NX_BOUNCE_THRESHOLD));
  // One pass over the actors: trigger shapes follow their moving actors, and the
  // sweep count is gathered. Bullet solves the whole world with one sweep count:
  // the highest count any awake body asks for. Bullet's solver needs about two
  // and a half times the sweeps for the same stiffness, so the default of 4
  // keeps Bullet's own 10.
  // The same pass clamps the angular velocities (as clampAngularVelocities)
  // and gathers the bodies with a swept wheel, the only ones the wheels' step
  // looks at: each pass over the actors reads every actor's record anew.
  NxU32 sweeps = 0;
  wheelBodies.clear();
  const NxReal sdkLimit = sdk.getParameter(NX_MAX_ANGULAR_VELOCITY);
  for (NxActor* a : scene->actors_) {
    if (!a->isDynamic()) continue;
    NxShape* const* shapes = a->getShapes();
    const NxU32 shapeCount = a->getNbShapes();
    // This comes before the kinematic test below, because kinematic actors move too and their
    // triggers must follow them.
    for (NxU32 i = 0; i < shapeCount; ++i)
      if (shapes[i]->triggerObject) updateTriggerPose(shapes[i]);
    if (a->readBodyFlag(NX_BF_KINEMATIC)) continue;
    if (!a->isSleeping()) sweeps = std::max(sweeps, a->solverIterations_);
    clampAngularVelocity(*a, sdkLimit);
    if (std::any_of(shapes, shapes + shapeCount, [](const NxShape* s) { return NxIsSweptWheel(*s); }))
      wheelBodies.push_back(a);
  }
  // Two and a half times the request, rounded up: 4 gives 21 / 2 = 10, 5 gives 26 / 2 = 13. The
  // cap of 1000 keeps an extreme request from stalling the step. When no body is awake the
  // previous count stays.
  if (sweeps > 0) info.m_numIterations = (int)std::min<NxU32>((sweeps * 5 + 1) / 2, 1000);
  // Must follow the loop, which has just filled wheelBodies.
  NxStepSweptWheels(*this, dt);
}

void NxSceneImpl::clampAngularVelocity(NxActor& a, NxReal sdkLimit) {
  // An actor's own positive limit replaces the SDK's; if neither is positive the spin is left
  // alone. Past the limit the axis is kept and the speed is scaled: a spin of 14 under a limit of
  // 7 is multiplied by 0.5. Since w > limit > 0 at that point, the division cannot be by zero.
  const NxReal limit = a.maxAngVel_ > 0 ? a.maxAngVel_ : sdkLimit;
  if (limit <= 0) return;
  btRigidBody* b = a.impl()->body;
  const btScalar w = b->getAngularVelocity().length();
  if (w > limit) b->setAngularVelocity(b->getAngularVelocity() * (limit / w));
}

void NxSceneImpl::clampAngularVelocities() {
  const NxReal sdkLimit = scene->getPhysicsSDK().getParameter(NX_MAX_ANGULAR_VELOCITY);
  for (NxActor* a : scene->actors_)
    if (a->isDynamic() && !a->readBodyFlag(NX_BF_KINEMATIC)) clampAngularVelocity(*a, sdkLimit);
}

// Runs after each internal step and turns Bullet's manifolds into queued reports. What touches now
// is compared with what touched after the step before, which yields start, stay and end. The
// queues grow over the steps of one simulate call until fetchResults takes them.
void NxSceneImpl::postStep(btScalar dt) {
  // Velocities leave the step within their limits too.
  clampAngularVelocities();
  // Contacts and trigger overlaps of this step.
  touchIndex.clear();
  touchesNow.clear();
  overlapsNow.clear();
  const int n = dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    const int np = m->getNumContacts();
    if (np == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    int k0 = o0->getUserIndex(), k1 = o1->getUserIndex();
    if (k0 == NX_OBJ_TRIGGER || k1 == NX_OBJ_TRIGGER) {
      if (k0 == k1) continue;
      bool swap = k1 == NX_OBJ_TRIGGER;
      const btCollisionObject* t = swap ? o1 : o0;
      const btCollisionObject* b = swap ? o0 : o1;
      if (b->getUserIndex() != NX_OBJ_ACTOR) continue;
      for (int p = 0; p < np; ++p) {
        const btManifoldPoint& cp = m->getContactPoint(p);
        // A manifold keeps points that are close but still apart. A trigger counts real overlap
        // only, whereas the contact branch below accepts such near points too.
        if (cp.getDistance() > 0) continue;
        // The index belonging to the actor's side of the point: index0 if the actor is body 0,
        // which is the case when the trigger is body 1.
        NxShape* other = shapeOfContact(b, swap ? cp.m_index0 : cp.m_index1);
        if (other) overlapsNow.insert({static_cast<NxShape*>(t->getUserPointer()), other});
      }
      continue;
    }
    if (k0 != NX_OBJ_ACTOR || k1 != NX_OBJ_ACTOR) continue;
    NxActor* a0 = static_cast<NxActor*>(o0->getUserPointer());
    NxActor* a1 = static_cast<NxActor*>(o1->getUserPointer());
    NxU32 flags = pairFlags(a0, a1);
    if (!(flags & (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH))) continue;
    TouchKey key{a0, a1};
    bool swapped = false;
    bool was = touching.count(key) != 0;
    // Bullet may list the same two bodies in the other order than in an earlier step. The key
    // first used is kept as long as the touch lasts, otherwise one lasting touch would look like
    // an end and a new start. Shapes, normal and indices are then swapped to match the key.
    if (!was && touching.count(TouchKey{a1, a0})) {
      key = TouchKey{a1, a0};
      swapped = true;
      was = true;
    }
    NxContactStreamData* stream = nullptr;
    for (int p = 0; p < np; ++p) {
      const btManifoldPoint& cp = m->getContactPoint(p);
      if (!stream) {
        auto it = touchIndex.find(key);
        if (it == touchIndex.end()) {
          // Several manifolds may belong to one actor pair. The first makes the entry and its
          // stream, and the others find it through touchIndex, so the pair gets one report per
          // step with one shape pair for each manifold.
          it = touchIndex.emplace(key, touchesNow.size()).first;
          touchesNow.push_back({key, flags, was, newStream()});
        }
        stream = touchesNow[it->second].stream.get();
        stream->pairs.emplace_back();
        NxContactShapePair& sp = stream->pairs.back();
        NxShape* s0 = shapeOfContact(o0, cp.m_index0);
        NxShape* s1 = shapeOfContact(o1, cp.m_index1);
        sp.shapes[0] = swapped ? s1 : s0;
        sp.shapes[1] = swapped ? s0 : s1;
        sp.normal = toNx(swapped ? -cp.m_normalWorldOnB : cp.m_normalWorldOnB);
        sp.points.reserve(size_t(np));
      }
      NxContactShapePair& sp = stream->pairs.back();
      sp.points.push_back({toNx(cp.getPositionWorldOnB()), cp.getDistance(),
                           dt > 0 ? cp.getAppliedImpulse() / dt : 0.0f,
                           (NxU32)(swapped ? cp.m_index1 : cp.m_index0),
                           (NxU32)(swapped ? cp.m_index0 : cp.m_index1)});
    }
  }
  // The wheels add their touches here, before the events are worked out, so that they take part in
  // the same comparison.
  NxReportSweptWheels(*this);
  for (TouchNow& t : touchesNow) {
    NxU32 events = NX_NOTIFY_ON_TOUCH;
    if (!t.wasTouching) events |= NX_NOTIFY_ON_START_TOUCH;
    // Keeps the events the pair asked for. A pair wanting the end of touch alone comes out as 0
    // here and its stream is reused, but its key still enters `touching` below, without which the
    // end could not be noticed.
    events &= t.flags;
    if (events)
      pendingContacts.push_back({{t.key.a, t.key.b}, events, std::move(t.stream)});
    else
      recycle(t.stream);
  }
  for (const TouchKey& k : touching) {
    if (touchIndex.count(k)) continue;
    // The flags are read again, as they may have changed since the touch began. The report carries
    // an empty stream, there being no contact left to describe.
    if (pairFlags(k.a, k.b) & NX_NOTIFY_ON_END_TOUCH)
      pendingContacts.push_back({{k.a, k.b}, NX_NOTIFY_ON_END_TOUCH, newStream()});
  }
  // Done after the loop above, which still needs the previous set.
  touching.clear();
  for (const TouchNow& t : touchesNow) touching.insert(t.key);

  for (const auto& o : overlapsNow) {
    bool was = triggerOverlaps.count(o) != 0;
    NxTriggerFlag status = was ? NX_TRIGGER_ON_STAY : NX_TRIGGER_ON_ENTER;
    // The status values double as shape flags, so the trigger shape itself says which of the three
    // events it wants. An overlap nobody asked about is still remembered, which keeps later enter
    // and leave reports right.
    if (o.first->getFlags() & status) pendingTriggers.push_back({o.first, o.second, status});
  }
  for (const auto& o : triggerOverlaps)
    if (!overlapsNow.count(o) && (o.first->getFlags() & NX_TRIGGER_ON_LEAVE))
      pendingTriggers.push_back({o.first, o.second, NX_TRIGGER_ON_LEAVE});
  triggerOverlaps.swap(overlapsNow);

  for (NxJoint* j : scene->joints_)
    if (j->constraint() && !j->broken_ && !j->constraint()->isEnabled()) {
      j->broken_ = true;
      brokenJoints.push_back(j);
    }
}

// Takes a used stream when there is one, so that steady contact does not allocate in each step.
// The pairs are cleared when a stream is taken out, not when it is put back.
std::shared_ptr<NxContactStreamData> NxSceneImpl::newStream() {
  if (spareStreams.empty()) return std::make_shared<NxContactStreamData>();
  std::shared_ptr<NxContactStreamData> s = std::move(spareStreams.back());
  spareStreams.pop_back();
  s->pairs.clear();  // keeps the storage
  return s;
}

void NxSceneImpl::recycle(std::shared_ptr<NxContactStreamData>& stream) {
  // Only a stream with no other owner may be reused, since its contents will be overwritten. The
  // limit bounds the memory a crowded moment leaves behind. In either case the caller's pointer
  // ends up empty.
  if (stream && stream.use_count() == 1 && spareStreams.size() < 4096) spareStreams.push_back(std::move(stream));
  stream.reset();
}

// Bullet keeps the time a body must rest before it falls asleep in one global
// of the process. The layer's time (the wake counter's default) holds only
// while its own world steps: other Bullet worlds of the process keep theirs,
// and a released SDK leaves nothing behind.
void NxSceneImpl::stepOnce(NxReal dt) {
  const btScalar before = gDeactivationTime;
  gDeactivationTime = kSleepAfterSeconds;
  // A step longer than the collision library stays stiff for is run as equal
  // internal steps of at most kLongestSolverStep: in one long step a body
  // resting on the level's triangles (a crate under another, at a slow frame)
  // sinks into them and falls through. Kinematic bodies keep one velocity
  // over the whole step.
  const int parts = int(std::ceil(dt / kLongestSolverStep - 1e-4f));
  if (parts <= 1)
    world->stepSimulation(dt, 0, dt);
  else
    world->stepSimulation(dt, parts, dt / btScalar(parts) * (1 - 1e-5f));
  gDeactivationTime = before;
}

// ---------------------------------------------------------------------------
// Scene
// ---------------------------------------------------------------------------
NxScene::NxScene(NxPhysicsSDK* sdk, const NxSceneDesc& desc) : sdk_(sdk) {
  impl_ = new NxSceneImpl(this, desc);
  userData = desc.userData;
  contactReport_ = desc.userContactReport;
  triggerReport_ = desc.userTriggerReport;
  contactModify_ = desc.userContactModify;
  userNotify_ = desc.userNotify;
  // Material 0 is the default material.
  materials_.push_back(new NxMaterial(this, 0));
  NxMaterialDesc def;
  def.staticFriction = 0.5f;
  def.dynamicFriction = 0.5f;
  materials_[0]->loadFromDesc(def);
}

NxScene::~NxScene() {
  // The release functions erase from these lists, so each loop runs over a copy. Joints go before
  // the actors they hold, and the internals go last because every release still uses them.
  for (NxFluid* f : std::vector<NxFluid*>(fluids_)) releaseFluid(*f);
  for (NxJoint* j : std::vector<NxJoint*>(joints_)) releaseJoint(*j);
  for (NxActor* a : std::vector<NxActor*>(actors_)) releaseActor(*a);
  for (NxMaterial* m : materials_) delete m;
  delete impl_;
}

void NxScene::setGravity(const NxVec3& g) {
  impl_->gravity = g;
  impl_->world->setGravity(toBt(g));
  for (NxActor* a : actors_)
    if (a->isDynamic()) a->impl()->body->setGravity(a->readBodyFlag(NX_BF_DISABLE_GRAVITY) ? btVector3(0, 0, 0) : toBt(g));
}
void NxScene::getGravity(NxVec3& g) const { g = impl_->gravity; }

NxActor* NxScene::createActor(const NxActorDesc& desc) {
  if (!desc.isValid()) {
    sdk_->report(NXE_INVALID_PARAMETER, "Actor descriptor is invalid", __FILE__, __LINE__);
    return nullptr;
  }
  NxActor* a = new NxActor(this, desc);
  actors_.push_back(a);
  return a;
}

// An actor of another scene is ignored. The order matters: joints first, because their constraints
// refer to the body, then the queues and tables, and the deletion at the end.
void NxScene::releaseActor(NxActor& actor) {
  auto it = std::find(actors_.begin(), actors_.end(), &actor);
  if (it == actors_.end()) return;
  // Joints on the actor go with it.
  for (NxJoint* j : std::vector<NxJoint*>(joints_))
    if (j->actors_[0] == &actor || j->actors_[1] == &actor) releaseJoint(*j);
  impl_->forgetActor(&actor);
  actors_.erase(it);
  delete &actor;
}

NxU32 NxScene::getNbStaticShapes() const {
  NxU32 n = 0;
  for (NxActor* a : actors_)
    if (!a->isDynamic()) n += a->getNbShapes();
  return n;
}
NxU32 NxScene::getNbDynamicShapes() const {
  NxU32 n = 0;
  for (NxActor* a : actors_)
    if (a->isDynamic()) n += a->getNbShapes();
  return n;
}

NxJoint* NxScene::createJoint(const NxJointDesc& desc) {
  if (!desc.isValid()) {
    sdk_->report(NXE_INVALID_PARAMETER, "Joint descriptor is invalid", __FILE__, __LINE__);
    return nullptr;
  }
  // Both bodies must live in this scene: a constraint to a body of another
  // world corrupts this world's island bookkeeping.
  for (NxActor* a : desc.actor)
    if (a && std::find(actors_.begin(), actors_.end(), a) == actors_.end()) {
      sdk_->report(NXE_INVALID_PARAMETER, "Joint actor belongs to another scene", __FILE__, __LINE__);
      return nullptr;
    }
  NxJoint* j = new NxJoint(this, desc);
  // Built before it enters joints_, so that the loops over the joints do not meet one that is half
  // made.
  j->build();
  joints_.push_back(j);
  return j;
}

void NxScene::releaseJoint(NxJoint& joint) {
  auto it = std::find(joints_.begin(), joints_.end(), &joint);
  if (it == joints_.end()) return;
  size_t index = it - joints_.begin();
  // An iteration in progress stands at jointIterator_. Removing an earlier joint shifts the rest
  // down by one: at position 3, releasing joint 1 moves it to 2, so no joint is skipped.
  if (index < jointIterator_) --jointIterator_;
  joints_.erase(it);
  impl_->brokenJoints.erase(std::remove(impl_->brokenJoints.begin(), impl_->brokenJoints.end(), &joint),
                            impl_->brokenJoints.end());
  // The list being handed out by fetchResults is blanked rather than shortened, for the same
  // reason as in forgetActor.
  for (NxJoint*& j : impl_->dispatchingJoints)
    if (j == &joint) j = nullptr;
  delete &joint;
}

NxMaterial* NxScene::createMaterial(const NxMaterialDesc& desc) {
  if (!desc.isValid()) {
    sdk_->report(NXE_INVALID_PARAMETER, "Material descriptor is invalid", __FILE__, __LINE__);
    return nullptr;
  }
  // The first free slot after the default material.
  size_t slot = 1;
  while (slot < materials_.size() && materials_[slot]) ++slot;
  if (slot >= 0xFFFF) return nullptr;
  NxMaterial* m = new NxMaterial(this, (NxMaterialIndex)slot);
  m->loadFromDesc(desc);
  if (slot == materials_.size())
    materials_.push_back(m);
  else
    materials_[slot] = m;
  return m;
}

void NxScene::releaseMaterial(NxMaterial& material) {
  NxMaterialIndex i = material.getMaterialIndex();
  if (i == 0 || i >= materials_.size() || materials_[i] != &material) return;  // the default stays
  delete materials_[i];
  // The hole keeps the indices of later materials valid. Shapes still carrying the released index
  // get the default material until the slot is used again. Empty slots at the end are trimmed, but
  // slot 0 stays.
  materials_[i] = nullptr;
  while (materials_.size() > 1 && !materials_.back()) materials_.pop_back();
}

NxU32 NxScene::getNbMaterials() const {
  NxU32 n = 0;
  for (NxMaterial* m : materials_)
    if (m) ++n;
  return n;
}

NxMaterial* NxScene::getMaterialFromIndex(NxMaterialIndex index) {
  if (index < materials_.size() && materials_[index]) return materials_[index];
  return materials_[0];
}

void NxScene::setGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2, bool enable) {
  // Groups beyond the matrix are ignored. The bit is written in both rows, so that groupsCollide
  // gives the same answer whichever shape comes first.
  if (g1 >= 32 || g2 >= 32) return;
  if (enable) {
    impl_->groupCollision[g1] |= 1u << g2;
    impl_->groupCollision[g2] |= 1u << g1;
  } else {
    impl_->groupCollision[g1] &= ~(1u << g2);
    impl_->groupCollision[g2] &= ~(1u << g1);
  }
  impl_->refilter();
}
bool NxScene::getGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2) const {
  return g1 < 32 && g2 < 32 && (impl_->groupCollision[g1] & (1u << g2)) != 0;
}

void NxScene::setActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2, NxU32 flags) {
  impl_->actorGroupPairs[PairKey(g1, g2)] = flags;
  // Keeps the fast table in step with the map, in both orders; pairFlags reads this table for
  // small groups.
  if (g1 < 32 && g2 < 32) impl_->smallGroupPairs[g1][g2] = impl_->smallGroupPairs[g2][g1] = flags;
  impl_->refilter();
}
NxU32 NxScene::getActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2) const {
  auto it = impl_->actorGroupPairs.find(PairKey(g1, g2));
  return it == impl_->actorGroupPairs.end() ? 0 : it->second;
}
void NxScene::setActorPairFlags(NxActor& a1, NxActor& a2, NxU32 flags) {
  const NxActor* a = &a1;
  const NxActor* b = &a2;
  // Storing 0 is not the same as having no entry: it overrides the groups' and the actors' own
  // flags for this pair.
  impl_->actorPairs[a < b ? std::make_pair(a, b) : std::make_pair(b, a)] = flags;
  impl_->refilter();
}
NxU32 NxScene::getActorPairFlags(NxActor& a1, NxActor& a2) const {
  const NxActor* a = &a1;
  const NxActor* b = &a2;
  auto it = impl_->actorPairs.find(a < b ? std::make_pair(a, b) : std::make_pair(b, a));
  return it == impl_->actorPairs.end() ? 0 : it->second;
}
void NxScene::setShapePairFlags(NxShape& s1, NxShape& s2, NxU32 flags) {
  const NxShape* a = &s1;
  const NxShape* b = &s2;
  impl_->shapePairs[a < b ? std::make_pair(a, b) : std::make_pair(b, a)] = flags;
  impl_->refilter();
}
NxU32 NxScene::getShapePairFlags(NxShape& s1, NxShape& s2) const {
  const NxShape* a = &s1;
  const NxShape* b = &s2;
  auto it = impl_->shapePairs.find(a < b ? std::make_pair(a, b) : std::make_pair(b, a));
  return it == impl_->shapePairs.end() ? 0 : it->second;
}
void NxScene::setDominanceGroupPair(NxDominanceGroup g1, NxDominanceGroup g2, NxConstraintDominance& d) {
  // Stored for both orders, with the two values exchanged in the second, so that a lookup gives
  // dominance0 for its first argument. No refiltering is needed, as the solver reads the table in
  // each step.
  impl_->dominance[((NxU32)g1 << 16) | g2] = d;
  impl_->dominance[((NxU32)g2 << 16) | g1] = NxConstraintDominance(d.dominance1, d.dominance0);
  if (g1 < 32 && g2 < 32) {
    impl_->dominanceSet[g1] |= 1u << g2;
    impl_->dominanceSet[g2] |= 1u << g1;
  }
}
NxConstraintDominance NxScene::getDominanceGroupPair(NxDominanceGroup g1, NxDominanceGroup g2) const {
  auto it = impl_->dominance.find(((NxU32)g1 << 16) | g2);
  return it == impl_->dominance.end() ? NxConstraintDominance() : it->second;
}

void NxScene::setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method) {
  // A step of zero or less would make the loop in simulate endless up to its limit or divide by
  // zero, so such values are replaced.
  impl_->maxTimestep = maxTimestep > 0 ? maxTimestep : 1.0f / 60.0f;
  impl_->maxIter = maxIter > 0 ? maxIter : 1;
  impl_->method = method;
}

void NxScene::getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps) const {
  maxTimestep = impl_->maxTimestep;
  maxIter = impl_->maxIter;
  method = impl_->method;
  if (numSubSteps) *numSubSteps = impl_->lastSubSteps;
}

void NxScene::simulate(NxReal elapsedTime) {
  NxU32 steps = 0;
  if (elapsedTime > 0) {
    if (impl_->method == NX_TIMESTEP_VARIABLE) {
      // One step of the elapsed time, cut into maxIter equal sub-steps at most as
      // long as maxTimestep each.
      NxU32 n = (NxU32)std::ceil(elapsedTime / impl_->maxTimestep - 1e-4f);
      n = std::max<NxU32>(1, std::min(n, impl_->maxIter));
      for (NxU32 i = 0; i < n; ++i) impl_->stepOnce(elapsedTime / n);
      steps = n;
      stepFluids(elapsedTime);
    } else {
      // Fixed steps: the remainder waits for the next call. With maxTimestep 0.02, a call of 0.05
      // s runs two steps and keeps 0.01.
      impl_->accumulator += elapsedTime;
      while (impl_->accumulator >= impl_->maxTimestep && steps < impl_->maxIter) {
        impl_->stepOnce(impl_->maxTimestep);
        impl_->accumulator -= impl_->maxTimestep;
        ++steps;
      }
      // When the cap is reached the time left over is dropped. The scene then runs slower than the
      // clock, but a slow frame does not leave a growing debt of steps to the next ones.
      if (steps == impl_->maxIter) impl_->accumulator = 0;
      stepFluids(steps * impl_->maxTimestep);
    }
  }
  impl_->lastSubSteps = steps;
  // The work above is already done when simulate returns, so the results are ready at once, even
  // if no step was run.
  impl_->pendingResults = true;
}

bool NxScene::checkResults(NxSimulationStatus, bool) { return impl_->pendingResults; }

// Returns false when there was no simulate call since the last fetch. Contacts are handed out
// first, then triggers, then broken joints.
bool NxScene::fetchResults(NxSimulationStatus, bool, NxU32* errorState) {
  if (errorState) *errorState = 0;
  if (!impl_->pendingResults) return false;
  impl_->pendingResults = false;
  // Reports may release actors and shapes; anything released is dropped from the
  // queues by releaseActor/releaseShape, so the queues are walked by index.
  std::vector<NxSceneImpl::PendingContact>& contacts = impl_->dispatching;
  contacts.clear();
  // Takes the queue over by swapping, so that anything queued from now on waits for the next fetch
  // and the storage of both lists is kept.
  contacts.swap(impl_->pendingContacts);
  for (size_t i = 0; i < contacts.size(); ++i) {
    NxSceneImpl::PendingContact& p = contacts[i];
    if (!p.actors[0] || !p.actors[1]) continue;  // released by an earlier report
    if (!contactReport_) continue;
    NxContactPair pair;
    pair.actors[0] = p.actors[0];
    pair.actors[1] = p.actors[1];
    pair.stream = p.stream.get();
    for (const NxContactShapePair& sp : p.stream->pairs)
      for (const auto& pt : sp.points) pair.sumNormalForce += sp.normal * pt.force;
    // Lets forgetActor reach the pair the callback is reading, in case that callback releases one
    // of its actors. The pair lives on the stack, so the pointer is cleared right afterwards.
    impl_->reporting = &pair;
    contactReport_->onContactNotify(pair, p.events);
    impl_->reporting = nullptr;
  }
  // Runs over the blanked entries as well, whose streams can be reused like the others.
  for (NxSceneImpl::PendingContact& p : contacts) impl_->recycle(p.stream);
  contacts.clear();
  // Triggers and broken joints likewise: handed out in order, by index, each
  // skipped once a report before it released its shape or joint.
  std::vector<NxSceneImpl::PendingTrigger>& triggers = impl_->dispatchingTriggers;
  triggers.clear();
  triggers.swap(impl_->pendingTriggers);
  for (size_t i = 0; i < triggers.size(); ++i) {
    // Copied, so that the arguments of the call do not depend on the entry, which a release may
    // blank meanwhile.
    const NxSceneImpl::PendingTrigger t = triggers[i];
    if (t.trigger && t.other && triggerReport_) triggerReport_->onTrigger(*t.trigger, *t.other, t.status);
  }
  triggers.clear();
  std::vector<NxJoint*>& joints = impl_->dispatchingJoints;
  joints.clear();
  joints.swap(impl_->brokenJoints);
  for (size_t i = 0; i < joints.size(); ++i) {
    NxJoint* j = joints[i];
    // A true answer from the callback asks for the broken joint to be released. releaseJoint
    // blanks its entry in this same list, and the list keeps its length.
    if (j && userNotify_ && userNotify_->onJointBreak(j->maxForce_, *j)) releaseJoint(*j);
  }
  joints.clear();
  return true;
}

void NxScene::getStats(NxSceneStats& stats) const {
  stats.reset();
  int contacts = 0, pairs = 0;
  for (int i = 0; i < impl_->dispatcher->getNumManifolds(); ++i) {
    int n = impl_->dispatcher->getManifoldByIndexInternal(i)->getNumContacts();
    contacts += n;
    if (n) ++pairs;
  }
  stats.numContacts = contacts;
  stats.numPairs = impl_->world->getPairCache()->getNumOverlappingPairs();
  for (NxActor* a : actors_) {
    ++stats.numActors;
    if (a->isDynamic()) {
      ++stats.numDynamicActors;
      stats.numDynamicShapes += a->getNbShapes();
      if (!a->isSleeping() && !a->readBodyFlag(NX_BF_KINEMATIC)) ++stats.numDynamicActorsInAwakeGroups;
    } else {
      stats.numStaticShapes += a->getNbShapes();
    }
  }
  stats.numJoints = (NxI32)joints_.size();
  stats.numSolverBodies = stats.numDynamicActorsInAwakeGroups;
  // Each touching pair contributes a normal and two friction rows per point; each
  // joint up to six rows.
  stats.numAxisConstraints = contacts * 3 + stats.numJoints * 6;
  (void)pairs;
  // The peaks are kept in the internals because reset has cleared the caller's structure; they are
  // raised with this call's figures and then copied out.
  NxSceneStats& m = impl_->maxStats;
  m.maxContacts = std::max(m.maxContacts, stats.numContacts);
  m.maxPairs = std::max(m.maxPairs, stats.numPairs);
  m.maxDynamicActorsInAwakeGroups = std::max(m.maxDynamicActorsInAwakeGroups, stats.numDynamicActorsInAwakeGroups);
  m.maxAxisConstraints = std::max(m.maxAxisConstraints, stats.numAxisConstraints);
  m.maxSolverBodies = std::max(m.maxSolverBodies, stats.numSolverBodies);
  m.maxActors = std::max(m.maxActors, stats.numActors);
  m.maxDynamicActors = std::max(m.maxDynamicActors, stats.numDynamicActors);
  m.maxStaticShapes = std::max(m.maxStaticShapes, stats.numStaticShapes);
  m.maxDynamicShapes = std::max(m.maxDynamicShapes, stats.numDynamicShapes);
  m.maxJoints = std::max(m.maxJoints, stats.numJoints);
  stats.maxContacts = m.maxContacts;
  stats.maxPairs = m.maxPairs;
  stats.maxDynamicActorsInAwakeGroups = m.maxDynamicActorsInAwakeGroups;
  stats.maxAxisConstraints = m.maxAxisConstraints;
  stats.maxSolverBodies = m.maxSolverBodies;
  stats.maxActors = m.maxActors;
  stats.maxDynamicActors = m.maxDynamicActors;
  stats.maxStaticShapes = m.maxStaticShapes;
  stats.maxDynamicShapes = m.maxDynamicShapes;
  stats.maxJoints = m.maxJoints;
}

// The result belongs to the scene and is emptied and refilled by each call, so the caller must not
// keep its contents. With a scale of zero or less, or no kind of drawing selected, it comes back
// empty.
const NxDebugRenderable* NxScene::getDebugRenderable() {
  NxDebugRenderable& r = impl_->debugRenderable;
  r.points.clear();
  r.lines.clear();
  r.triangles.clear();
  if (sdk_->getParameter(NX_VISUALIZATION_SCALE) <= 0) return &r;
  int mode = 0;
  auto on = [&](NxParameter p) { return sdk_->getParameter(p) > 0; };
  if (on(NX_VISUALIZE_COLLISION_SHAPES) || on(NX_VISUALIZE_COLLISION_EDGES)) mode |= btIDebugDraw::DBG_DrawWireframe;
  if (on(NX_VISUALIZE_ACTOR_AXES) || on(NX_VISUALIZE_BODY_AXES)) mode |= btIDebugDraw::DBG_DrawFrames;
  if (on(NX_VISUALIZE_CONTACT_POINT)) mode |= btIDebugDraw::DBG_DrawContactPoints;
  if (on(NX_VISUALIZE_CONTACT_NORMAL)) mode |= btIDebugDraw::DBG_DrawNormals | btIDebugDraw::DBG_DrawContactPoints;
  if (on(NX_VISUALIZE_JOINT_LOCAL_AXES) || on(NX_VISUALIZE_JOINT_WORLD_AXES)) mode |= btIDebugDraw::DBG_DrawConstraints;
  if (on(NX_VISUALIZE_JOINT_LIMITS)) mode |= btIDebugDraw::DBG_DrawConstraintLimits;
  if (on(NX_VISUALIZE_COLLISION_AABBS)) mode |= btIDebugDraw::DBG_DrawAabb;
  if (!mode) return &r;
  impl_->debugDraw->setDebugMode(mode);
  // Bullet draws through debugDraw, which was tied to this renderable when the scene was made;
  // that is how the lines arrive in `r`.
  impl_->world->debugDrawWorld();
  // The fluids are the layer's own particles, not Bullet's: with the shapes
  // shown, each particle of a fluid with its visualization flag is a small
  // cross (lines: the points' size is the device's to choose).
  if (mode & btIDebugDraw::DBG_DrawWireframe)
    for (const NxFluid* f : fluids_) {
      if (!(f->getFlags() & NX_FF_VISUALIZATION)) continue;
      const NxReal h = 0.02f;
      const NxVec3 axes[3] = {NxVec3(h, 0, 0), NxVec3(0, h, 0), NxVec3(0, 0, h)};
      for (const NxVec3& p : f->positions())
        for (const NxVec3& a : axes) r.lines.push_back({p - a, p + a, 0xFF4080FFu});
    }
  return &r;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------
namespace {

struct ShapeRayResult : btCollisionWorld::RayResultCallback {
  btVector3 from, to;
  btVector3 normal;
  int triangle = -1;
  // Whether the shape is hit at all is the question: the first hit ends the
  // test (a mesh's later triangles are not intersected).
  bool anyHit = false;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    // Fraction 0 leaves Bullet nothing nearer to search for, which ends the test early. Setting
    // the object is what makes hasHit answer true.
    if (anyHit) {
      m_collisionObject = r.m_collisionObject;
      m_closestHitFraction = 0;
      return 0;
    }
    if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    // Bullet says whether the normal is already in world space; if not, it is turned by the
    // object's rotation.
    normal = normalInWorld ? r.m_hitNormalLocal
                           : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return r.m_hitFraction;
  }
};

// The one rule for what a query may report, shared by rays, overlaps, sweeps and culling. Trigger
// shapes and wheels are left out, and so is a shape without a Bullet shape to test.
bool ShapeIsQueryable(const NxShape* s, NxShapesType type, NxU32 groups, const NxGroupsMask* mask) {
  if (s->getFlags() & (NX_SF_DISABLE_RAYCASTING | NX_SF_DISABLE_SCENE_QUERIES | NX_TRIGGER_ENABLE)) return false;
  if (!s->bulletShape() || s->getType() == NX_SHAPE_WHEEL) return false;
  if (!(groups & (1u << (s->getGroup() & 31)))) return false;
  bool dyn = s->getActor().isDynamic();
  if (dyn && !(type & NX_DYNAMIC_SHAPES)) return false;
  if (!dyn && !(type & NX_STATIC_SHAPES)) return false;
  if (mask) {
    const NxGroupsMask& g = s->getGroupsMask();
    // The two masks must share at least one bit in one of the four words. Without a mask from the
    // caller this test does not apply.
    if (!((g.bits0 & mask->bits0) | (g.bits1 & mask->bits1) | (g.bits2 & mask->bits2) | (g.bits3 & mask->bits3)))
      return false;
  }
  return true;
}

// Whether a world object is an actor with a shape the query may report: the
// others need no narrow-phase test at all.
bool HasQueryableShape(const btCollisionObject* o, NxShapesType type, NxU32 groups, const NxGroupsMask* mask) {
  // The group test on the body comes first because it can rule out an actor without visiting its
  // shapes.
  if (o->getUserIndex() != NX_OBJ_ACTOR || !ShapeGroupsMeet(o, groups)) return false;
  for (const NxShape* s : static_cast<const NxActor*>(o->getUserPointer())->impl()->solid)
    if (ShapeIsQueryable(s, type, groups, mask)) return true;
  return false;
}

// Gathers the actors whose bounds the ray passes and that have a shape the
// query may report, without testing them.
// The usual handful of candidates stays on the stack: a cast allocates only
// when a ray passes more objects than that.
struct CandidateCollector : btCollisionWorld::RayResultCallback {
  static constexpr size_t kInline = 32;
  const btCollisionObject* inlineObjects[kInline];
  size_t count = 0;
  std::vector<const btCollisionObject*> more;
  NxShapesType type = NX_ALL_SHAPES;
  NxU32 groups = 0xffffffff;
  const NxGroupsMask* mask = nullptr;
  // Bullet asks this for each object whose bounds the ray passes. The object is noted here and the
  // answer is false in every case, so Bullet does no shape test of its own. The method is const in
  // Bullet's interface, hence the cast to write.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* self = const_cast<CandidateCollector*>(this);
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!HasQueryableShape(o, type, groups, mask)) return false;
    if (count < kInline)
      self->inlineObjects[self->count++] = o;
    else
      self->more.push_back(o);
    return false;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult&, bool) override { return 1; }
  size_t size() const { return count + more.size(); }
  // The first 32 are in the array and the rest in the vector: index 35 is more[3].
  const btCollisionObject* operator[](size_t i) const { return i < kInline ? inlineObjects[i] : more[i - kInline]; }
};

// Every hit of the ray on queryable shapes, nearest first is not promised.
// With `anyHit` each shape's first hit is reported with its shape alone (no
// distance, impact, normal or material).
template <typename F>
void RayHits(NxSceneImpl* impl, const NxRay& ray, NxShapesType type, NxU32 groups, NxReal maxDist,
             const NxGroupsMask* mask, F&& onHit, bool anyHit = false) {
  // The length is capped, since an unlimited ray would have an end point too large for float
  // arithmetic. Distances are later computed from this shortened length, which is why it is kept.
  NxReal len = std::min<NxReal>(maxDist, 1.0e5f);
  if (len <= 0) return;
  NxVec3 dir = ray.dir;
  if (dir.normalize() == 0) return;
  btVector3 from = toBt(ray.orig), to = toBt(ray.orig + dir * len);
  CandidateCollector cands;
  cands.type = type;
  cands.groups = groups;
  cands.mask = mask;
  if (const std::vector<btCollisionObject*>* few = impl->fewBodiesOfGroups(groups)) {
    for (btCollisionObject* o : *few) {
      const btBroadphaseProxy* p = o->getBroadphaseHandle();
      // Called for its side effect: it filters the body and adds it to the candidates, just as the
      // broadphase does in the other branch.
      if (SegmentMeetsBox(from, to, p->m_aabbMin, p->m_aabbMax)) cands.needsCollision(o->getBroadphaseHandle());
    }
  } else {
    impl->world->rayTest(from, to, cands);
  }
  btTransform tf(btMatrix3x3::getIdentity(), from), tt(btMatrix3x3::getIdentity(), to);
  for (size_t c = 0, n = cands.size(); c < n; ++c) {
    const btCollisionObject* obj = cands[c];
    NxActor* actor = static_cast<NxActor*>(obj->getUserPointer());
    // Each solid shape is tested alone at its own world pose. A hit is thereby known to belong to
    // `s`, with no need to work out a compound's child, and one actor can yield several hits.
    for (NxShape* s : actor->impl()->solid) {
      if (!ShapeIsQueryable(s, type, groups, mask)) continue;
      ShapeRayResult res;
      res.anyHit = anyHit;
      btCollisionWorld::rayTestSingle(tf, tt, const_cast<btCollisionObject*>(obj), s->bulletShape(),
                                      toBt(s->getGlobalPose()), res);
      if (!res.hasHit()) continue;
      NxRaycastHit hit;
      hit.shape = s;
      if (anyHit) {
        // The caller's function ends the whole search by returning false.
        if (!onHit(hit)) return;
        continue;
      }
      hit.distance = res.m_closestHitFraction * len;
      hit.worldImpact = ray.orig + dir * hit.distance;
      btVector3 nrm = res.normal;
      if (nrm.length2() > 0) nrm.normalize();
      hit.worldNormal = toNx(nrm);
      // Other shapes may leave a number in the result that is not a face, so it is passed on for
      // meshes only.
      hit.faceID = hit.internalFaceID = res.triangle >= 0 && s->getType() == NX_SHAPE_MESH ? (NxU32)res.triangle : 0;
      hit.materialIndex = MaterialAt(s, s->getType() == NX_SHAPE_MESH ? res.triangle : -1);
      hit.flags = NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_DISTANCE |
                  NX_RAYCAST_MATERIAL | (s->getType() == NX_SHAPE_MESH ? NX_RAYCAST_FACE_INDEX : 0);
      if (!onHit(hit)) return;
    }
  }
}

}  // namespace

NxShape* NxScene::raycastClosestShape(const NxRay& ray, NxShapesType type, NxRaycastHit& hit, NxU32 groups,
                                      NxReal maxDist, NxU32, const NxGroupsMask* mask, NxShape**) const {
  NxRaycastHit best;
  bool found = false;
  RayHits(impl_, ray, type, groups, maxDist, mask, [&](const NxRaycastHit& h) {
    // The hits come in no particular order, so the search runs to the end and keeps the nearest.
    // `hit` is written only if there was one.
    if (!found || h.distance < best.distance) best = h;
    found = true;
    return true;
  });
  if (!found) return nullptr;
  hit = best;
  return best.shape;
}

bool NxScene::raycastAnyShape(const NxRay& ray, NxShapesType type, NxU32 groups, NxReal maxDist,
                              const NxGroupsMask* mask, NxShape**) const {
  bool found = false;
  RayHits(
      impl_, ray, type, groups, maxDist, mask,
      [&](const NxRaycastHit&) {
        // The first hit settles the question; returning false stops the search, and anyHit spares
        // the search for the nearest triangle.
        found = true;
        return false;
      },
      true);
  return found;
}

NxU32 NxScene::raycastAllShapes(const NxRay& ray, NxUserRaycastReport& report, NxShapesType type, NxU32 groups,
                                NxReal maxDist, NxU32, const NxGroupsMask* mask) const {
  NxU32 n = 0;
  RayHits(impl_, ray, type, groups, maxDist, mask, [&](const NxRaycastHit& h) {
    ++n;
    // The report decides whether to go on. The hit on which it stops is included in the count.
    return report.onHit(h);
  });
  return n;
}

namespace {

struct OverlapResult : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* probe = nullptr;
  std::vector<const btCollisionObject*>* objs;
  std::vector<int>* indices;
  NxShapesType type = NX_ALL_SHAPES;
  NxU32 groups = 0xffffffff;
  const NxGroupsMask* mask = nullptr;
  // Objects none of whose shapes the query may report get no contact test
  // (the persons' ragdoll bodies near a movement probe of the level).
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return ContactResultCallback::needsCollision(proxy) &&
           HasQueryableShape(static_cast<const btCollisionObject*>(proxy->m_clientObject), type, groups, mask);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                           const btCollisionObjectWrapper* w1, int, int i1) override {
    // Bullet also delivers points that are close but apart; an overlap needs a distance of zero or
    // less.
    if (cp.getDistance() > 0) return 0;
    // The probe may be on either side of the point. The other side is the body found, and the
    // child or triangle index must be taken from that same side.
    const btCollisionObjectWrapper* w = w0->getCollisionObject() == probe ? w1 : w0;
    objs->push_back(w->getCollisionObject());
    indices->push_back(w == w1 ? i1 : i0);
    return 0;
  }
};

// Common end of the overlap queries: gathers contacts with the probe, turns them into shapes and
// removes repeats, since one shape may give many points. The callback gets the full list. With an
// array the result is the number written into it, otherwise the number found.
NxU32 Overlap(NxSceneImpl* impl, btCollisionShape* probe, const btTransform& pose, NxShapesType type,
              NxU32 nbShapes, NxShape** shapes, NxUserEntityReport* callback, NxU32 groups,
              const NxGroupsMask* mask) {
  btCollisionObject obj;
  obj.setCollisionShape(probe);
  obj.setWorldTransform(pose);
  std::vector<const btCollisionObject*> objs;
  std::vector<int> indices;
  OverlapResult res;
  res.probe = &obj;
  res.objs = &objs;
  res.indices = &indices;
  res.type = type;
  res.groups = groups;
  res.mask = mask;
  NxContactAmong(*impl, obj, res, groups);
  std::vector<NxShape*> found;
  for (size_t i = 0; i < objs.size(); ++i) {
    if (objs[i]->getUserIndex() != NX_OBJ_ACTOR) continue;
    NxShape* s = impl->shapeOfContact(objs[i], indices[i]);
    if (!s || !ShapeIsQueryable(s, type, groups, mask)) continue;
    if (std::find(found.begin(), found.end(), s) == found.end()) found.push_back(s);
  }
  NxU32 n = 0;
  for (NxShape* s : found) {
    if (shapes && n < nbShapes) shapes[n] = s;
    ++n;
  }
  if (callback && !found.empty()) callback->onEvent((NxU32)found.size(), found.data());
  return shapes ? std::min(n, nbShapes) : n;
}

}  // namespace

NxU32 NxScene::overlapSphereShapes(const NxSphere& s, NxShapesType type, NxU32 nb, NxShape** shapes,
                                   NxUserEntityReport* cb, NxU32 groups, const NxGroupsMask* mask, bool) {
  btSphereShape probe(s.radius);
  return Overlap(impl_, &probe, btTransform(btMatrix3x3::getIdentity(), toBt(s.center)), type, nb, shapes, cb,
                 groups, mask);
}
NxU32 NxScene::linearSphereSweep(const NxSphere& s, const NxVec3& motion, NxU32 flags, void* userData, NxU32 nb,
                                 NxSweepQueryHit* hits, void*, NxU32 groups, const NxGroupsMask* mask) {
  // A sweep without motion or with a radius that is not positive finds nothing; written this way
  // the radius test also refuses a value that is not a number.
  if (motion.magnitudeSquared() <= 0 || !(s.radius > 0)) return 0;
  const NxShapesType type = NxShapesType(((flags & NX_SF_STATICS) ? NX_STATIC_SHAPES : 0) |
                                         ((flags & NX_SF_DYNAMICS) ? NX_DYNAMIC_SHAPES : 0));
  struct Collect : btCollisionWorld::ConvexResultCallback {
    NxSceneImpl* impl;
    NxShapesType type;
    NxU32 groups;
    const NxGroupsMask* mask;
    std::vector<std::pair<btScalar, NxSweepQueryHit>> found;
    bool needsCollision(btBroadphaseProxy* p) const override {
      return static_cast<const btCollisionObject*>(p->m_clientObject)->getUserIndex() == NX_OBJ_ACTOR;
    }
    // Returns 1 in each case, so the sweep is not shortened to the hit and farther shapes are
    // found as well. That is why sorting is needed afterwards.
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
      const int triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
      NxShape* shape = impl->shapeOfContact(r.m_hitCollisionObject, triangle);
      if (!shape || !ShapeIsQueryable(shape, type, groups, mask)) return 1;
      NxSweepQueryHit h;
      h.t = r.m_hitFraction;
      h.hitShape = shape;
      h.faceID = h.internalFaceID = triangle >= 0 ? NxU32(triangle) : 0;
      h.point = toNx(r.m_hitPointLocal);
      btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                  : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
      h.normal = toNx(n);
      found.push_back({r.m_hitFraction, h});
      return 1;
    }
  } cb;
  cb.impl = impl_;
  cb.type = type;
  cb.groups = groups;
  cb.mask = mask;
  btSphereShape sphere(s.radius);
  const btTransform from(btMatrix3x3::getIdentity(), toBt(s.center));
  const btTransform to(btMatrix3x3::getIdentity(), toBt(s.center + motion));
  impl_->world->convexSweepTest(&sphere, from, to, cb);
  // Nearest first, so that the loop below keeps the nearest hit of a shape and a full array lacks
  // the farthest. Hits A at 0.2, A at 0.5 and B at 0.7 give A at 0.2 and B.
  std::stable_sort(cb.found.begin(), cb.found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  NxU32 n = 0;
  for (auto& f : cb.found) {
    if (n >= nb) break;
    // One hit per shape: the nearest.
    bool seen = false;
    for (NxU32 i = 0; i < n; ++i) seen = seen || hits[i].hitShape == f.second.hitShape;
    if (seen) continue;
    hits[n] = f.second;
    hits[n].userData = userData;
    ++n;
  }
  return n;
}
NxU32 NxScene::overlapAABBShapes(const NxBounds3& b, NxShapesType type, NxU32 nb, NxShape** shapes,
                                 NxUserEntityReport* cb, NxU32 groups, const NxGroupsMask* mask, bool) {
  NxVec3 c, e;
  b.getCenter(c);
  b.getExtents(e);
  btBoxShape probe(toBt(e));
  return Overlap(impl_, &probe, btTransform(btMatrix3x3::getIdentity(), toBt(c)), type, nb, shapes, cb, groups,
                 mask);
}
NxU32 NxScene::overlapOBBShapes(const NxBox& box, NxShapesType type, NxU32 nb, NxShape** shapes,
                                NxUserEntityReport* cb, NxU32 groups, const NxGroupsMask* mask, bool) {
  btBoxShape probe(toBt(box.extents));
  return Overlap(impl_, &probe, btTransform(toBt(box.rot), toBt(box.center)), type, nb, shapes, cb, groups, mask);
}
NxU32 NxScene::overlapCapsuleShapes(const NxCapsule& c, NxShapesType type, NxU32 nb, NxShape** shapes,
                                    NxUserEntityReport* cb, NxU32 groups, const NxGroupsMask* mask, bool) {
  NxVec3 axis = c.p1 - c.p0;
  // The distance between the two end points, which is what Bullet's capsule takes as its height:
  // the round caps come on top.
  NxReal h = axis.normalize();
  btCapsuleShape probe(c.radius, h);
  btVector3 up(0, 1, 0), ax = toBt(axis);
  // Bullet's capsule stands along y and is turned onto the axis. From (0,0,0) to (2,0,0) this
  // gives height 2, y turned onto x and the centre (1,0,0). Two equal end points leave no axis, so
  // no turn is made and the probe is a sphere.
  btQuaternion q = h > 0 ? shortestArcQuatNormalize2(up, ax) : btQuaternion::getIdentity();
  return Overlap(impl_, &probe, btTransform(q, toBt((c.p0 + c.p1) * 0.5f)), type, nb, shapes, cb, groups, mask);
}

// Tests the shapes' world bounds against the planes, not the shapes themselves, so a shape near an
// edge may be reported although it lies just outside. With no planes, each queryable shape is
// taken.
NxU32 NxScene::cullShapes(NxU32 nbPlanes, const NxPlane* planes, NxShapesType type, NxU32 nb, NxShape** shapes,
                          NxUserEntityReport* cb, NxU32 groups, const NxGroupsMask* mask) {
  std::vector<NxShape*> found;
  for (NxActor* a : actors_) {
    for (NxU32 i = 0; i < a->getNbShapes(); ++i) {
      NxShape* s = a->getShapes()[i];
      if (!ShapeIsQueryable(s, type, groups, mask)) continue;
      NxBounds3 b;
      s->getWorldBounds(b);
      NxVec3 c, e;
      b.getCenter(c);
      b.getExtents(e);
      bool inside = true;
      for (NxU32 k = 0; k < nbPlanes && inside; ++k) {
        const NxVec3& n = planes[k].normal;
        // How far the box reaches from its centre along the normal. It is outside when even its
        // nearest point has a positive distance: extents of 1, normal (1,0,0), d = -5 and a centre
        // at x = 7 give 7 - 5 - 1 = 1, so the shape is left out.
        const NxReal reach = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
        if (n.dot(c) + planes[k].d - reach > 0) inside = false;
      }
      if (inside) found.push_back(s);
    }
  }
  NxU32 n = 0;
  for (NxShape* s : found)
    if (shapes && n < nb) shapes[n++] = s;
  if (cb && !found.empty()) cb->onEvent((NxU32)found.size(), found.data());
  // With an array this is the number written, at most `nb`; without one it is the number found.
  // The callback gets the complete list either way.
  return shapes ? n : (NxU32)found.size();
}

// ---------------------------------------------------------------------------
// SDK
// ---------------------------------------------------------------------------
namespace {

// Also used by setParameter to tell whether a value departs from the default. The bounce threshold
// is negative here, and preStep takes its absolute value for Bullet.
NxReal DefaultParameter(NxU32 p) {
  switch (p) {
    case NX_PENALTY_FORCE: return 0.6f;
    case NX_SKIN_WIDTH: return 0.025f;
    case NX_DEFAULT_SLEEP_LIN_VEL_SQUARED: return 0.15f * 0.15f;
    case NX_DEFAULT_SLEEP_ANG_VEL_SQUARED: return 0.14f * 0.14f;
    case NX_BOUNCE_THRESHOLD: return -2.0f;
    case NX_DYN_FRICT_SCALING: return 1.0f;
    case NX_STA_FRICT_SCALING: return 1.0f;
    case NX_MAX_ANGULAR_VELOCITY: return 7.0f;
    case NX_ADAPTIVE_FORCE: return 1.0f;
    case NX_COLL_VETO_JOINTED: return 1.0f;
    case NX_TRIGGER_TRIGGER_CALLBACK: return 1.0f;
    case NX_CCD_EPSILON: return 0.01f;
    case NX_BBOX_NOISE_LEVEL: return 0.001f;
    case NX_IMPLICIT_SWEEP_CACHE_SIZE: return 5.0f;
    case NX_DEFAULT_SLEEP_ENERGY: return 0.005f;
    default: return 0;
  }
}

// The parameters the simulation (or the debug drawing) follows. Any other one
// is kept and read back, but a value other than its default is reported.
bool ParameterIsSimulated(NxU32 p) {
  switch (p) {
    case NX_DEFAULT_SLEEP_LIN_VEL_SQUARED:
    case NX_DEFAULT_SLEEP_ANG_VEL_SQUARED:
    case NX_BOUNCE_THRESHOLD:
    case NX_DYN_FRICT_SCALING:
    case NX_MAX_ANGULAR_VELOCITY:
    case NX_COLL_VETO_JOINTED:
    case NX_VISUALIZATION_SCALE:
    case NX_VISUALIZE_COLLISION_SHAPES:
    case NX_VISUALIZE_COLLISION_EDGES:
    case NX_VISUALIZE_ACTOR_AXES:
    case NX_VISUALIZE_BODY_AXES:
    case NX_VISUALIZE_CONTACT_POINT:
    case NX_VISUALIZE_CONTACT_NORMAL:
    case NX_VISUALIZE_JOINT_LOCAL_AXES:
    case NX_VISUALIZE_JOINT_WORLD_AXES:
    case NX_VISUALIZE_JOINT_LIMITS:
    case NX_VISUALIZE_COLLISION_AABBS:
      return true;
    default:
      return false;
  }
}

}  // namespace

NxPhysicsSDK::NxPhysicsSDK(NxUserOutputStream* output, const NxPhysicsSDKDesc& desc) : output_(output), desc_(desc) {
  for (NxU32 p = 0; p < NX_PARAMS_NUM_VALUES; ++p) params_[p] = DefaultParameter(p);
}

NxPhysicsSDK::~NxPhysicsSDK() {
  // Scenes go first, because their shapes still refer to the meshes deleted after them.
  for (NxScene* s : scenes_) delete s;
  for (NxConvexMesh* m : convexMeshes_) delete m;
  for (NxTriangleMesh* m : triangleMeshes_) delete m;
  for (NxCCDSkeleton* m : ccdSkeletons_) delete m;
}

void NxPhysicsSDK::release() {
  // Frees the process-wide place, so that NxCreatePhysicsSDK can succeed again. The object deletes
  // itself and must not be used after this call.
  if (g_sdk == this) g_sdk = nullptr;
  delete this;
}

bool NxPhysicsSDK::setParameter(NxParameter p, NxReal v) {
  // The cast makes a negative number very large, so one comparison covers both ends of the array.
  if ((unsigned)p >= NX_PARAMS_NUM_VALUES) {
    report(NXE_INVALID_PARAMETER, "setParameter: unknown parameter", __FILE__, __LINE__);
    return false;
  }
  // The value is stored even when it is not simulated, so getParameter returns what was set; the
  // call then still succeeds, with a warning.
  params_[p] = v;
  if (!ParameterIsSimulated(p) && v != DefaultParameter(p)) {
    char message[128];
    std::snprintf(message, sizeof message, "SDK parameter %d is not simulated; the value %g has no effect", (int)p,
                  (double)v);
    reportUnsupportedOnce("parameter " + std::to_string((int)p), message, __FILE__, __LINE__);
  }
  return true;
}
NxReal NxPhysicsSDK::getParameter(NxParameter p) const {
  return (unsigned)p < NX_PARAMS_NUM_VALUES ? params_[p] : 0;
}

NxScene* NxPhysicsSDK::createScene(const NxSceneDesc& desc) {
  if (!desc.isValid()) {
    report(NXE_INVALID_PARAMETER, "Scene descriptor is invalid", __FILE__, __LINE__);
    return nullptr;
  }
  NxScene* s = new NxScene(this, desc);
  scenes_.push_back(s);
  return s;
}

void NxPhysicsSDK::releaseScene(NxScene& scene) {
  // A scene that is not in the list, for instance one made by another SDK object, is left
  // untouched.
  auto it = std::find(scenes_.begin(), scenes_.end(), &scene);
  if (it == scenes_.end()) return;
  scenes_.erase(it);
  delete &scene;
}

void NxPhysicsSDK::report(NxErrorCode code, const char* message, const char* file, int line) const {
  if (output_) output_->reportError(code, message, file, line);
}

void NxPhysicsSDK::reportUnsupportedOnce(const std::string& key, const std::string& message, const char* file,
                                         int line) {
  // The insertion fails when the key is already known, which limits each kind of message to one
  // report for the lifetime of the SDK object.
  if (!reportedUnsupported_.insert(key).second) return;
  report(NXE_DB_WARNING, message.c_str(), file, line);
}

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 version, NxUserAllocator*, NxUserOutputStream* output,
                                 const NxPhysicsSDKDesc& desc, NxSDKCreateError* error) {
  auto fail = [&](NxSDKCreateError e) -> NxPhysicsSDK* {
    if (error) *error = e;
    return nullptr;
  };
  if (version != NX_PHYSICS_SDK_VERSION) return fail(NXCE_WRONG_VERSION);
  if (!desc.isValid()) return fail(NXCE_DESCRIPTOR_INVALID);
  // One SDK object at a time: a second request fails until release has been called. Version and
  // descriptor are checked before that, so their errors are reported first.
  if (g_sdk) return fail(NXCE_IN_USE_ERROR);
  g_sdk = new NxPhysicsSDK(output, desc);
  if (error) *error = NXCE_NO_ERROR;
  return g_sdk;
}

// Null before a successful creation and again after release.
NxPhysicsSDK* NxGetPhysicsSDK() { return g_sdk; }
