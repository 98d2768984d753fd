#include "load3d/SweptMove.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Misc/AiSwitch.h"
#include "Misc/BehaviourLog.h"
#include "Misc/DebugQueue.h"
#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "Misc/PersonProbe.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Render/DebugDraw.h"
#include "Render/FrameTiming.h"
#include "Misc/HeroRecords.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelMap.h"
#include "load3d/PropertyZone.h"
#include "load3d/ZoneEffects.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"

GroundProbeBody HeroBody = [] {
  GroundProbeBody b;
  b.boxMin = D3DXVECTOR3(-25, 0, -25);
  b.boxMax = D3DXVECTOR3(25, 150, 25);
  return b;
}();

namespace {

// Face classes of the packet.
enum FaceClass : uint8_t { ClassLevel = 0, ClassLevelObject = 1, ClassModel = 2, ClassZone = 3, ClassPlatform = 10 };

constexpr int kTraceLimit = 15;
constexpr float kBumpInterval = 5.0f;

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const D3DXVECTOR3& v) { return std::sqrt(Dot(v, v)); }
D3DXVECTOR3 Mul(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return D3DXVECTOR3(a.x * b.x, a.y * b.y, a.z * b.z); }
D3DXVECTOR3 Div(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return D3DXVECTOR3(a.x / b.x, a.y / b.y, a.z / b.z); }
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  const float l = Length(v);
  return l > 0 ? v * (1.0f / l) : D3DXVECTOR3(0, 0, 0);
}
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
bool IsZero(const D3DXVECTOR3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// Axis-aligned boxes as centre and half extents.
struct Box {
  D3DXVECTOR3 centre{0, 0, 0}, half{0, 0, 0};
};
bool Overlaps(const Box& a, const D3DXVECTOR3& centre, const D3DXVECTOR3& half) {
  return std::fabs(a.centre.x - centre.x) <= a.half.x + half.x &&
         std::fabs(a.centre.y - centre.y) <= a.half.y + half.y &&
         std::fabs(a.centre.z - centre.z) <= a.half.z + half.z;
}
Box BoxOfMinMax(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) { return {(mn + mx) * 0.5f, (mx - mn) * 0.5f}; }

// The collision packet of the move under way (ellipsoid space unless noted).
struct Packet {
  D3DXVECTOR3 velocity, basePoint, worldCentre, unitVelocityWorld, worldVelocity, radius, unitVelocity;
  float speed = 0;
  bool foundCollision = false;
  float nearestDistance = -1;
  D3DXVECTOR3 contactPoint, contactNormal, contactFaceNormal;
  bool embedded = false, embeddedAny = false;
  D3DXVECTOR3 embeddedPoint, embeddedNormal;
  float embeddedDepth = 0;
  D3DXVECTOR3 faceNormal;  // world normal of the face under test
  uint8_t faceClass = 0, hitFaceClass = 0;
  Box sweepBox;           // world
  D3DXVECTOR3 bodyHalfExtent;
  int32_t standNakModel = -1;
  uint8_t mode = 0;
  int32_t moverPerson = -1;
  GroundProbeBody* body = nullptr;
  bool touchedPlatform = false, hitThisFace = false, topModelContact = false;
  uint8_t ignorePersons = 0, ignoreNakModels = 0;
};

struct MoveState {
  Packet p;
  int sweepLimit = 8, sweepDepth = 0;
  bool walkableOnly = false, walkContact = false, walkTouched = false, onGroundResult = false;
  bool running = false;
  bool stop = false;  // a one-sweep move found its contact
  // The level faces near the sweep (object, face); grown as needed and kept.
  std::vector<std::pair<uint32_t, uint32_t>> candidates;
};
MoveState g_Move;

// Hurting-zone gate and the bump sounds (per person slot).
float g_HurtZoneGate = 0;
std::array<float, PERSON_TABLE_SIZE> g_BumpTime{};

float WorldNow() { return g_FrameTiming.gameTime; }

// The main hero's body follows the hero's feet and box.
void SyncHeroBody() {
  if (!g_Hero.present) return;
  HeroBody.position = g_Hero.position;
  HeroBody.boxMin = g_Hero.boxMin;
  HeroBody.boxMax = g_Hero.boxMax;
}

bool PointInFace(const D3DXVECTOR3& q, const D3DXVECTOR3* c, bool quad, const D3DXVECTOR3& n) {
  if (IsPointInTriangle(q, c, -n)) return true;
  if (!quad) return false;
  const D3DXVECTOR3 second[3] = {c[3], c[2], c[1]};
  return IsPointInTriangle(q, second, -n);
}
D3DXVECTOR3 ClosestOnEdges(const D3DXVECTOR3* c, bool quad, const D3DXVECTOR3& p) {
  D3DXVECTOR3 out;
  if (quad) ClosestPointOnQuad(&out, c, p);
  else ClosestPointOnTriangle(&out, c, p);
  return out;
}

// One triangle or quad (corners in ellipsoid space, quads in Z order: the
// triangles are A B C and D C B) against the unit sphere at basePoint moving
// by velocity. `outward` is a world direction the face's normal must agree
// with (zero: take the corners' winding).
void SweepSphereTriangle(const D3DXVECTOR3* c, bool quad, bool walkable, bool twoSided, bool acceptDeep,
                         const D3DXVECTOR3& outward) {
  MoveState& m = g_Move;
  Packet& p = m.p;
  const bool wallProbe = (p.mode & MoveWallProbe) != 0;
  p.hitThisFace = false;
  if (m.walkableOnly && !walkable) return;
  if (wallProbe && walkable) return;
  D3DXVECTOR3 n = Unit(Cross(c[1] - c[2], c[0] - c[2]));
  if (IsZero(n)) return;
  if (!IsZero(outward) && Dot(n, Mul(outward, p.radius)) < 0) n = -n;
  if (twoSided && Dot(n, p.basePoint - c[0]) < 0) n = -n;
  if (p.faceClass != ClassPlatform && Dot(n, p.unitVelocity) >= 0.01f) return;
  const float t = IntersectRayPlane(p.basePoint, -n, c[0], n);
  if (t < 0) return;

  bool overlap = false;  // an accepted overlap
  float distance = 0, depth = 0;
  D3DXVECTOR3 q;
  bool sphereTest = true;
  if (t < 1) {
    q = p.basePoint - n * t;
    float d = t;
    if (!PointInFace(q, c, quad, n)) {
      q = ClosestOnEdges(c, quad, p.basePoint);
      d = Length(p.basePoint - q);
    }
    if (d < 1) {
      const bool probe = wallProbe && m.sweepLimit == 1;
      if (p.faceClass == ClassModel && p.faceNormal.y < -0.5f && !probe) return;
      depth = 1 - d;
      if (depth < 0) return;
      if (!(acceptDeep || depth < 0.075f || probe || p.faceClass == ClassPlatform)) return;
      overlap = true;
      sphereTest = false;
      distance = depth;
      p.embeddedPoint = q;
      p.embedded = true;
      p.hitThisFace = true;
    } else {
      // Near the plane but clear of the face: the sphere test from the edge point.
      const float r = IntersectRaySphere(q, -p.unitVelocity, p.basePoint, 1.0f);
      if (r < 0 || r > p.speed) return;
      distance = r;
      sphereTest = false;
      p.embeddedPoint = q;
      p.embedded = true;
      p.hitThisFace = true;
    }
  }
  if (sphereTest) {
    const D3DXVECTOR3 from = p.basePoint - n;
    const float s = IntersectRayPlane(from, p.unitVelocity, c[0], n);
    if (s < 0) return;
    q = from + p.unitVelocity * s;
    if (!PointInFace(q, c, quad, n)) q = ClosestOnEdges(c, quad, q);
    const float r = IntersectRaySphere(q, -p.unitVelocity, p.basePoint, 1.0f);
    if (r < 0 || r > p.speed) return;
    distance = r;
    p.hitThisFace = true;
  }
  if (walkable && overlap) m.walkContact = m.walkTouched = true;
  if (p.foundCollision && distance >= p.nearestDistance) return;
  if (walkable) m.walkContact = m.walkTouched = true;
  p.contactPoint = q;
  p.foundCollision = true;
  p.nearestDistance = distance;
  if (overlap) {
    p.embeddedAny = true;
    p.embeddedNormal = n;
    p.embeddedDepth = depth;
  }
  p.hitFaceClass = p.faceClass;
  p.contactNormal = n;
  p.contactFaceNormal = p.faceNormal;
}

// A face in world units: into ellipsoid space, then the test. True when the
// phase loop must end (a one-sweep move found its contact).
bool SweepWorldFace(const D3DXVECTOR3* world, bool quad, bool walkable, bool twoSided, bool acceptDeep,
                    const D3DXVECTOR3& outward) {
  D3DXVECTOR3 c[4];
  for (int k = 0; k < (quad ? 4 : 3); ++k) c[k] = Div(world[k], g_Move.p.radius);
  SweepSphereTriangle(c, quad, walkable, twoSided, acceptDeep, outward);
  g_Move.stop = g_Move.sweepLimit == 1 && g_Move.p.foundCollision;
  return g_Move.stop;
}

// The six faces of a box given by its 8 corners, corner k having +x when
// bit xb of k is set (and so on); each face is a quad in Z order with its
// outward normal. `fn(quad corners, outward normal)` returns true to stop.
template <class Fn>
bool ForEachBoxFace(const D3DXVECTOR3* corners, int xb, int yb, int zb, Fn fn) {
  const int bits[3] = {xb, yb, zb};
  D3DXVECTOR3 centre(0, 0, 0);
  for (int k = 0; k < 8; ++k) centre += corners[k];
  centre *= 0.125f;
  for (int axis = 0; axis < 3; ++axis) {
    const int fixed = 1 << bits[axis], u = 1 << bits[(axis + 1) % 3], v = 1 << bits[(axis + 2) % 3];
    for (int side = 0; side < 2; ++side) {
      const int base = side ? fixed : 0;
      D3DXVECTOR3 q[4] = {corners[base], corners[base | u], corners[base | v], corners[base | u | v]};
      const D3DXVECTOR3 faceCentre = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
      if (fn(q, Unit(faceCentre - centre))) return true;
    }
  }
  return false;
}

// A box as 8 corners from its minimum and maximum (bit 2 x, bit 1 y, bit 0 z).
void CornersOfBox(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, D3DXVECTOR3* out) {
  for (int k = 0; k < 8; ++k)
    out[k] = D3DXVECTOR3((k & 4) ? mx.x : mn.x, (k & 2) ? mx.y : mn.y, (k & 1) ? mx.z : mn.z);
}

// ---- obstacles --------------------------------------------------------------

bool FaceCollides(const LevelMap& map, const MapFace& f) {
  if (f.materialSlot >= map.materialSlots.size()) return true;
  const uint16_t mi = map.materialSlots[f.materialSlot].material;
  if (mi >= map.materials.size()) return true;
  const MapMaterial& mat = map.materials[mi];
  if (mat.collisionClass == 1) return false;
  return !(mat.noCollide() && !(f.flags & FaceForceCollide) && mat.collisionClass < 2);
}

void GatherLevelFaces(const LevelMap& map) {
  auto& list = g_Move.candidates;
  list.clear();
  const Box& sb = g_Move.p.sweepBox;
  for (int c = 0; c < MAP_CELLS; ++c) {
    const CollisionCell& cell = map.cells[size_t(c)];
    if (cell.objectIndices.empty() || !Overlaps(sb, map.cellCentre[size_t(c)], map.cellHalfExtent[size_t(c)])) continue;
    for (uint32_t o : cell.objectIndices) {
      if (o >= map.objects.size()) continue;
      const MapObject& obj = map.objects[o];
      if (!Overlaps(sb, obj.centre, obj.halfExtent)) continue;
      for (size_t fi = 0; fi < obj.faces.size() && fi < obj.faceBounds.size(); ++fi) {
        const FaceBounds& fb = obj.faceBounds[fi];
        if (!Overlaps(sb, fb.centre, fb.halfExtent)) continue;
        if (!FaceCollides(map, obj.faces[fi])) continue;
        list.emplace_back(o, uint32_t(fi));
      }
    }
  }
}

bool SweepLevelFaces(const LevelMap& map) {
  Packet& p = g_Move.p;
  p.faceClass = ClassLevel;
  for (const auto& [o, fi] : g_Move.candidates) {
    const MapObject& obj = map.objects[o];
    const MapFace& f = obj.faces[fi];
    const int corners = f.cornerCount();
    if (size_t(f.firstVertex) + size_t(corners) > obj.vertices.size()) continue;
    D3DXVECTOR3 w[4];
    for (int k = 0; k < corners; ++k) w[k] = obj.vertices[f.firstVertex + uint32_t(k)].position;
    bool twoSided = true;
    if (f.materialSlot < map.materialSlots.size()) {
      const uint16_t mi = map.materialSlots[f.materialSlot].material;
      if (mi < map.materials.size()) twoSided = map.materials[mi].collideOneSided() == 0;
    }
    p.faceNormal = f.planeNormal;
    if (twoSided && Dot(f.planeNormal, p.worldCentre) + f.planeDist < 0) p.faceNormal = -f.planeNormal;
    if (SweepWorldFace(w, corners == 4, f.planeNormal.y > 0.7f, twoSided, true, f.planeNormal)) return true;
  }
  return false;
}

// In use, active, collidable (not an open door), not destroyed and not carried by the hero.
bool NakModelUsable(const NakModel& n) {
  if (!n.hasModel || !n.active || !n.enabled || n.damageState || n.passable) return false;
  return !(n.carrier >= 0 && n.carrier == MainHeroIndex);
}

void NoteModelContact(int32_t index, bool top) {
  if (top) {
    g_Move.p.standNakModel = index;
    g_Move.p.topModelContact = true;
  }
}

// The collision type of a box: its own material, else its model's. Type 26
// lets every mover through.
constexpr int32_t kPassThroughCollision = 26;
int32_t BoxCollisionType(const Model& model, const CollisionBox& box) {
  return box.hasMaterial ? box.material : model.materialId;
}

// An explosive instance set to go off on approach goes off (kind 1) or lights
// its fuse (kind 2) once a mover comes closer to its centre than its radius.
void ExplodeOnApproach(int32_t index, NakModel& n) {
  const Packet& p = g_Move.p;
  if (n.approachKind != 1 && n.approachKind != 2) return;
  if (n.fuseArmed || n.destroyed || n.damageState || p.moverPerson < 0) return;
  D3DXVECTOR3 at = p.worldCentre;
  if (p.moverPerson == MainHeroIndex) {
    SyncHeroBody();
    at = HeroBody.position + (HeroBody.boxMin + HeroBody.boxMax) * 0.5f;
  }
  const D3DXVECTOR3 d = at - D3DXVECTOR3(n.centre);
  if (Dot(d, d) >= n.approachRadius * n.approachRadius) return;
  if (n.approachKind == 1)
    CallUpwardOnce(g_App.combat.explodeNakModel, index);
  else
    CallUpwardOnce(g_App.combat.startNakModelFuse, index);
}

// A platform's moving part touched from below against its travel, or any
// moving-part box of a model of kind 7.
bool TouchesPlatform(const NakModel& n, const Model& model, const CollisionBox& box) {
  if (!box.movingPart()) return false;
  if (model.modelKind == 7) return true;
  if (!n.platform || !n.running) return false;
  const D3DXVECTOR3 sweepCentre = Mul(g_Move.p.basePoint, g_Move.p.radius);
  const D3DXVECTOR3 toPlatform = D3DXVECTOR3(n.centre) - sweepCentre;
  return toPlatform.y > 0 && Dot(toPlatform, D3DXVECTOR3(n.lastStep)) < 0;
}

bool SweepNakModels() {
  Packet& p = g_Move.p;
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    if (!NakModelUsable(g_NakModels.models[i])) continue;
    ExplodeOnApproach(int32_t(i), g_NakModels.models[i]);
    // What went off is gone from the sweep (or lies broken).
    if (i >= g_NakModels.models.size()) break;
    NakModel& n = g_NakModels.models[i];
    // The bounds first: most models are far from the sweep, and their model
    // records are not read for them.
    if (!NakModelUsable(n) || n.breakState >= 10 || !Overlaps(p.sweepBox, n.centre, n.boundsMax)) continue;
    const Model* model = GetModel(n.model);
    if (!model) continue;
    const bool heavy = model->modelKind >= 2;
    if ((heavy && (p.mode & MoveSkipHeavyModels)) || (!heavy && (p.mode & MoveSkipLightModels))) continue;
    p.faceClass = ClassModel;
    if (!n.collisionVertices.empty()) {
      const Model* mesh = GetModel(model->collisionMesh);
      if (!mesh) continue;
      // A culled (one-sided) collision mesh stops only what comes at its front.
      const bool twoSided = mesh->cullMode == 0;
      const size_t triangles = std::min<size_t>(mesh->triangleCount, mesh->triangles.size() / 3);
      for (size_t t = 0; t < triangles; ++t) {
        const uint16_t* ix = &mesh->triangles[t * 3];
        if (ix[0] >= n.collisionVertices.size() || ix[1] >= n.collisionVertices.size() ||
            ix[2] >= n.collisionVertices.size())
          continue;
        const D3DXVECTOR3 w[3] = {n.collisionVertices[ix[0]], n.collisionVertices[ix[1]], n.collisionVertices[ix[2]]};
        p.faceNormal = Unit(Cross(w[1] - w[2], w[0] - w[2]));
        const bool walkable = p.faceNormal.y > 0.7f;
        const bool stop = SweepWorldFace(w, false, walkable, twoSided, !heavy, D3DXVECTOR3(0, 0, 0));
        if (p.hitThisFace && walkable) NoteModelContact(int32_t(i), true);
        if (stop) return true;
      }
      continue;
    }
    for (size_t b = 0; b * 8 + 8 <= n.boxCornersWorld.size() && b < model->collisionBoxes.size(); ++b) {
      const CollisionBox& box = model->collisionBoxes[b];
      if (!box.used || BoxCollisionType(*model, box) == kPassThroughCollision) continue;
      // The deck of a platform: its own class, and both sides while it runs.
      const bool deck = n.platform && box.movingPart();
      p.faceClass = deck ? ClassPlatform : ClassModel;
      const bool twoSided = deck && n.running;
      const bool acceptDeep = !heavy || n.platform;
      const bool stop = ForEachBoxFace(&n.boxCornersWorld[b * 8], 0, 2, 1, [&](const D3DXVECTOR3* q, const D3DXVECTOR3& out) {
        p.faceNormal = out;
        const bool walkable = out.y > 0.7f;
        const bool end = SweepWorldFace(q, true, walkable, twoSided, acceptDeep, out);
        if (p.hitThisFace) {
          NoteModelContact(int32_t(i), walkable);
          if (TouchesPlatform(n, *model, box)) p.touchedPlatform = true;
        }
        return end;
      });
      if (stop) return true;
    }
  }
  return false;
}

// The box a person collides with (world minimum and maximum).
void PersonBox(const Person& q, int32_t index, D3DXVECTOR3* mn, D3DXVECTOR3* mx) {
  if (index == MainHeroIndex) {
    SyncHeroBody();
    *mn = HeroBody.position + HeroBody.boxMin;
    *mx = HeroBody.position + HeroBody.boxMax;
  } else if (q.boundsBuilt) {
    const D3DXVECTOR3 c = q.position + q.boundsCentre;
    *mn = c - q.boundsHalfSize;
    *mx = c + q.boundsHalfSize;
  } else {
    *mn = q.position + D3DXVECTOR3(-25, 0, -25);
    *mx = q.position + D3DXVECTOR3(25, 150, 25);
  }
}

bool PersonCounts(const Person& q, int32_t index) {
  if (!q.slotUsed || !q.placed || !q.spawned || q.hidden || q.disabled) return false;
  if (q.dead && q.group != 42 && q.group != 43 && q.group != 44) return false;
  if (q.group == 30) return false;
  return index == MainHeroIndex || (q.collideValueA == 0 && q.collideValueB == 0);
}

// Bare hands or a melee weapon: no tool in hand, or one that fires no
// ammunition (the tools know; a tool they cannot tell counts as a gun).
bool FightsAtCloseRange(Person& p) {
  if (PersonWeaponTool(p) <= 0 || PersonWeaponPresent(p) == 0) return true;
  return EntryWired(g_App.tools.toolMagazineSize) && g_App.tools.toolMagazineSize(PersonWeaponTool(p)) < 0;
}

// What a touched person does: side-steps the hero, greets a friend; a person
// that runs into someone of a hostile group takes him as its target.
void PersonContact(int32_t touched) {
  const int32_t mover = g_Move.p.moverPerson;
  const bool heroMoves = mover >= 0 && mover == MainHeroIndex;
  // The persons' own AI only: not while "disable_ai" holds it, nor for a
  // person its entity drives, nor when either has its AI switched off.
  if (!heroMoves && mover >= 0 && DisableAI == 0 && GetGroupRelation(mover, touched) < 0) {
    Person* self = GetPerson(mover);
    const Person* other = GetPerson(touched);
    auto aiOff = [](const Person& p) { return p.aiOffA || p.aiOffB; };
    if (self && other && !self->dead && !other->dead && !self->noAI && !self->entityDriven && !aiOff(*self) &&
        !aiOff(*other)) {
      self->aiTarget = touched;
      // A sliding person keeps its stance and motion: the slide advances by
      // the step of a walk of its stance, so a raised stance or an idle motion
      // would hold the slide (and the script waiting for its end) forever.
      if (!self->slideActive) {
        // Alerted: its stance at least the alert one, unless its stance is held.
        if (!self->baseLocked && self->motionBase < 128) self->motionBase = 128;
        // Within its attack range, bare-handed or with a melee weapon, it stops
        // and faces the fight in its idle motion; a gunman keeps moving.
        const D3DXVECTOR3 apart = D3DXVECTOR3(other->position) - D3DXVECTOR3(self->position);
        if (D3DXVec3Length(&apart) < self->weaponRange && FightsAtCloseRange(*self)) StartPersIdleMotion(mover);
      }
    }
  }
  // The pushed person steps aside (the person movement, above the level world).
  if (heroMoves && !CallUpwardOnce(g_App.level.personAdvance, touched) &&
      !CallUpwardOnce(g_App.level.personSideMove, touched))
    CallUpwardOnce(g_App.level.personSideMoveRandom, touched);
  if (mover < 0 || (!heroMoves && touched != MainHeroIndex)) return;
  const int32_t friendPerson = heroMoves ? touched : mover;
  if (GetGroupRelation(friendPerson, MainHeroIndex) <= 0) return;
  const float now = WorldNow();
  float& last = g_BumpTime[size_t(friendPerson)];
  if (last > now) last = 0;
  if (now - last < kBumpInterval) return;
  last = now;
  PlayPersonSound(kBumpSoundSet, friendPerson, 0, 0);
}

bool SweepPersons() {
  Packet& p = g_Move.p;
  const Person* self = GetPerson(p.moverPerson);
  if (self && self->group == 30) return false;
  for (int32_t i = 0; i < g_Persons.count && i < PERSON_TABLE_SIZE; ++i) {
    if (i == p.moverPerson) continue;
    const Person* q = GetPerson(i);
    if (!q || !PersonCounts(*q, i)) continue;
    D3DXVECTOR3 mn, mx;
    PersonBox(*q, i, &mn, &mx);
    mn -= D3DXVECTOR3(30, 0, 30);
    mx += D3DXVECTOR3(30, 0, 30);
    const Box box = BoxOfMinMax(mn, mx);
    if (!Overlaps(p.sweepBox, box.centre, box.half)) continue;
    D3DXVECTOR3 corners[8];
    CornersOfBox(mn, mx, corners);
    p.faceClass = ClassModel;
    bool touched = false;
    const bool stop = ForEachBoxFace(corners, 2, 1, 0, [&](const D3DXVECTOR3* quad, const D3DXVECTOR3& out) {
      p.faceNormal = out;
      const bool end = SweepWorldFace(quad, true, false, false, true, out);
      touched = touched || p.hitThisFace;
      return end;
    });
    if (touched) PersonContact(i);
    if (stop) return true;
  }
  return false;
}

bool SweepLevelObjects() {
  Packet& p = g_Move.p;
  LevelMap& map = MainMap;
  p.faceClass = ClassLevelObject;
  for (int c = 0; c < MAP_CELLS; ++c) {
    const CollisionCell& cell = map.cells[size_t(c)];
    if (cell.levelObjectIndices.empty() || !Overlaps(p.sweepBox, map.cellCentre[size_t(c)], map.cellHalfExtent[size_t(c)]))
      continue;
    for (uint32_t li : cell.levelObjectIndices) {
      if (li >= map.levelObjects.size()) continue;
      const LevelObject& o = map.levelObjects[li];
      if (o.noModel() || !o.enabled()) continue;
      const Box ob = BoxOfMinMax(o.boundsMin, o.boundsMax);
      if (!Overlaps(p.sweepBox, ob.centre, ob.half)) continue;
      const Model* m = GetModel(o.modelIndex());
      if (!m || m->materialId == kPassThroughCollision) continue;
      const Model* cm = m->hasCollisionMesh ? GetModel(m->collisionMesh) : nullptr;
      if (cm && !o.collisionVertices.empty()) {
        const bool twoSided = cm->cullMode == 0;
        for (const LevelObjectCell& gc : o.gridCells) {
          if (!Overlaps(p.sweepBox, gc.centre, gc.halfExtent)) continue;
          for (uint32_t t : gc.triangles) {
            if (size_t(t) * 3 + 2 >= cm->triangles.size()) continue;
            const uint16_t* ix = &cm->triangles[size_t(t) * 3];
            const auto& v = o.collisionVertices;
            if (ix[0] >= v.size() || ix[1] >= v.size() || ix[2] >= v.size()) continue;
            const D3DXVECTOR3 w[3] = {v[ix[0]], v[ix[1]], v[ix[2]]};
            p.faceNormal = Unit(Cross(w[1] - w[2], w[0] - w[2]));
            if (SweepWorldFace(w, false, p.faceNormal.y > 0.7f, twoSided, true, D3DXVECTOR3(0, 0, 0))) return true;
          }
        }
        continue;
      }
      for (uint32_t b = 0; b < o.colliderCount && size_t(b) * 8 + 8 <= o.colliderCorners.size(); ++b) {
        if (!m->collisionBoxes[b].used || BoxCollisionType(*m, m->collisionBoxes[b]) == kPassThroughCollision) continue;
        if (ForEachBoxFace(&o.colliderCorners[size_t(b) * 8], 2, 1, 0, [&](const D3DXVECTOR3* q, const D3DXVECTOR3& out) {
              p.faceNormal = out;
              return SweepWorldFace(q, true, out.y > 0.7f, false, true, out);
            }))
          return true;
      }
    }
  }
  return false;
}

bool ZoneBlocks(const PropertyZone& z, int32_t mover) {
  if (z.free || !z.active || (z.kind != ZoneSolid && z.kind != ZoneHurtingSolid)) return false;
  const bool hero = mover >= 0 && mover == MainHeroIndex;
  if (z.blockSide == 1) return hero;
  if (z.blockSide == 2) return !hero;
  return true;
}

bool SweepZones() {
  Packet& p = g_Move.p;
  const bool embeddedBefore = p.embedded;
  p.embedded = false;
  bool touchedAny = false;
  p.faceClass = ClassZone;
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    const PropertyZone& z = PropertyZones[i];
    if (!ZoneBlocks(z, p.moverPerson) || !Overlaps(p.sweepBox, z.boxCentre, z.boxHalfExtent)) continue;
    bool touched = false;
    const bool stop = ForEachBoxFace(z.corners.data(), 2, 1, 0, [&](const D3DXVECTOR3* q, const D3DXVECTOR3& out) {
      p.faceNormal = out;
      const bool end = SweepWorldFace(q, true, out.y > 0.7f, false, true, out);
      touched = touched || p.hitThisFace;
      return end;
    });
    if (touched) {
      touchedAny = true;
      if (z.kind == ZoneHurtingSolid) TouchHurtZone(int32_t(i), p.moverPerson);
    }
    if (stop) break;
  }
  if (!touchedAny) p.embedded = embeddedBefore;
  return touchedAny;
}

void SweepObstacles() {
  Packet& p = g_Move.p;
  const LevelMap& map = CollisionMap();
  g_Move.stop = false;
  if (!(p.mode & MoveSkipLevel)) GatherLevelFaces(map);
  if (!p.ignoreNakModels && SweepNakModels()) return;
  if (!p.ignorePersons && !(p.mode & MoveSkipPersons) && SweepPersons()) return;
  if (!(p.mode & MoveSkipLevel) && SweepLevelFaces(map)) return;
  if (p.mode & MoveSkipLightModels) return;
  if (SweepLevelObjects()) return;
  SweepZones();
}

void SetSweepBox(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& half) {
  const D3DXVECTOR3 mn(std::min(from.x, to.x) - half.x - 10, std::min(from.y, to.y) - half.y - 10,
                       std::min(from.z, to.z) - half.z - 10);
  const D3DXVECTOR3 mx(std::max(from.x, to.x) + half.x + 10, std::max(from.y, to.y) + half.y + 10,
                       std::max(from.z, to.z) + half.z + 10);
  g_Move.p.sweepBox = BoxOfMinMax(mn, mx);
}

void AppendTrace(const D3DXVECTOR3& worldPoint) {
  GroundProbeBody& b = *g_Move.p.body;
  if (!b.tracePoints || b.traceCount >= kTraceLimit) return;
  b.tracePoints[b.traceCount] = worldPoint;
  if (b.traceTopFlags) b.traceTopFlags[b.traceCount] = g_Move.p.topModelContact ? 1 : 0;
  ++b.traceCount;
}

bool GroundBelow(const D3DXVECTOR3& P, const D3DXVECTOR3& V) {
  const Packet& p = g_Move.p;
  return P.y - p.contactPoint.y > 0.25f && Dot(p.contactNormal, V) < 0;
}

// The collision view ("debug" 2): a wire sphere of radius 4 round a contact
// point (world), three circles of 12 segments queued for the frame's flush.
void QueueContactSphere(const D3DXVECTOR3& at, uint32_t colour) {
  constexpr int kSegments = 12;
  constexpr float kRadius = 4.0f, kStep = 6.2831853f / kSegments;
  for (int axis = 0; axis < 3; ++axis)
    for (int k = 0; k < kSegments; ++k) {
      auto point = [&](int i) {
        const float c = std::cos(kStep * float(i)) * kRadius, s = std::sin(kStep * float(i)) * kRadius;
        return axis == 0 ? at + D3DXVECTOR3(0, c, s) : axis == 1 ? at + D3DXVECTOR3(c, 0, s) : at + D3DXVECTOR3(c, s, 0);
      };
      const D3DXVECTOR3 a = point(k), b = point(k + 1);
      QueueDebugLine(DebugLine{{a.x, a.y, a.z}, {b.x, b.y, b.z}, colour});
    }
}

// One sweep after another: each starts where the last one left the body
// (never advanced to its contact) with the motion slid along the contact.
D3DXVECTOR3 CollideAndSlide(D3DXVECTOR3 P, D3DXVECTOR3 V) {
  MoveState& m = g_Move;
  Packet& p = m.p;
  for (;;) {
    ++m.sweepDepth;
    if (m.sweepLimit != 1 && IsZero(V)) return P;
    p.speed = Length(V);
    p.unitVelocity = Unit(V);
    p.velocity = V;
    p.basePoint = P;
    p.foundCollision = false;
    p.embedded = p.embeddedAny = false;
    p.nearestDistance = -1;
    m.walkContact = false;
    SweepObstacles();
    if (!p.foundCollision) return P + V;
    D3DXVECTOR3 next = P;
    if (p.embeddedAny &&
        (p.contactFaceNormal.y >= 0 || p.contactFaceNormal.y < -0.75f || p.hitFaceClass == ClassPlatform))
      next = P + p.embeddedNormal * (p.embeddedDepth + 0.01f);
    AppendTrace(Mul(p.contactPoint, p.radius));
    if (m.walkContact && m.sweepLimit == 1 && GroundBelow(P, V)) m.onGroundResult = true;
    if (m.walkTouched && V.x == 0 && V.z == 0) {
      if (GroundBelow(P, V)) m.onGroundResult = true;
      return next;
    }
    if (m.sweepDepth >= m.sweepLimit) return next;
    // In the collision view each contact that slides on shows: green, blue
    // for an overlap; a walkable one white, red for an overlap, over it.
    if (DebugLevel == 2) {
      const D3DXVECTOR3 at = Mul(p.contactPoint, p.radius);
      QueueContactSphere(at, p.embeddedAny ? 0xFF0000FFu : 0xFF00FF00u);
      if (m.walkContact) QueueContactSphere(at, p.embeddedAny ? 0xFFFF0000u : 0xFFFFFFFFu);
    }
    D3DXVECTOR3 slid;
    if (p.embedded && (p.worldVelocity.x != 0 || p.worldVelocity.z != 0)) {
      const D3DXVECTOR3 n = Unit(P - p.unitVelocity - p.embeddedPoint);
      slid = V - n * Dot(n, V);
      if (2 * Length(slid) >= Length(V)) slid = Unit(slid) * (Length(V) * 0.25f);
    } else if (m.walkContact) {
      slid = V - p.contactNormal * Dot(p.contactNormal, V);
    } else {
      const D3DXVECTOR3& n = p.contactFaceNormal;
      p.worldVelocity = p.worldVelocity - n * Dot(n, p.worldVelocity);
      slid = Div(p.worldVelocity, p.radius);
    }
    if (IsZero(slid)) return next;
    SetSweepBox(Mul(next, p.radius), Mul(next + slid, p.radius), p.bodyHalfExtent);
    P = next;
    V = slid;
  }
}

// The moving platform a body stands on, or null.
NakModel* StoodPlatform(int32_t index) {
  if (index < 0 || size_t(index) >= g_NakModels.models.size()) return nullptr;
  NakModel& n = g_NakModels.models[size_t(index)];
  return n.platform ? &n : nullptr;
}

}  // namespace

bool MoveWithCollision(GroundProbeBody& body, uint8_t mode, uint8_t, int32_t moverPerson) {
  MoveState& m = g_Move;
  // A reaction started inside a move (a bumped person's probe before it
  // steps aside) is answered true and leaves its body as it is.
  if (m.running) return true;
  m.running = true;
  m.sweepLimit = 8;
  m.walkableOnly = false;
  if (mode & MoveWalkableOnly) {
    m.sweepLimit = 1;
    m.walkableOnly = true;
  } else if (mode & MoveWallProbe) {
    m.sweepLimit = 1;
  }
  m.sweepDepth = 0;
  m.walkTouched = m.onGroundResult = m.walkContact = false;
  body.onGround = 0;
  if (m.sweepLimit == 8 && IsZero(body.moveDelta)) {
    m.running = false;
    return false;
  }

  Packet& p = m.p;
  p = Packet();
  p.ignorePersons = body.ignorePersons;
  p.ignoreNakModels = body.ignoreNakModels;
  p.mode = mode;
  p.moverPerson = moverPerson;
  p.body = &body;
  body.traceCount = 0;
  const D3DXVECTOR3 offset = (body.boxMin + body.boxMax) * 0.5f;
  p.worldCentre = body.position + offset;
  p.radius = (body.boxMax - body.boxMin) * 0.5f;
  if (p.radius.x <= 0 || p.radius.y <= 0 || p.radius.z <= 0) {
    m.running = false;
    return false;  // a flat box has no ellipsoid to move
  }
  SetSweepBox(p.worldCentre, p.worldCentre + body.moveDelta, p.radius);
  p.worldVelocity = body.moveDelta;
  p.unitVelocityWorld = Unit(body.moveDelta);
  p.bodyHalfExtent = p.radius;
  body.prevPosition = body.position;
  p.standNakModel = -1;

  const D3DXVECTOR3 result = CollideAndSlide(Div(p.worldCentre, p.radius), Div(body.moveDelta, p.radius));
  body.position = Mul(result, p.radius) - offset;
  const D3DXVECTOR3 moved = body.position - body.prevPosition;
  if (p.foundCollision && Dot(moved, moved) <= 1.0f) m.onGroundResult = true;
  body.touchedPlatform = p.touchedPlatform ? 1 : 0;

  if (mode == 0) {
    const bool hero = &body == &HeroBody;
    const float step = InstantFrameStep;
    if (m.onGroundResult) {
      body.onGround = 1;
      if (body.fallVelocity.y < 0) body.fallVelocity.y = -0.5f;
      if (!hero) body.groundFlagB = 0;
    }
    if (m.walkTouched) {
      body.onGround = 1;
      // On a running platform the body is held down onto its deck.
      const NakModel* stood = StoodPlatform(p.standNakModel);
      if (stood && stood->running)
        body.fallVelocity.y = -10.5f;
      else if (body.fallVelocity.y < 0)
        body.fallVelocity.y = -0.5f;
      D3DXVECTOR3 flat(body.fallVelocity.x, 0, body.fallVelocity.z);
      const float len = Length(flat);
      if (len > 0) {
        const float keep = std::max(0.0f, len - 3 * step) / len;
        body.fallVelocity.x *= keep;
        body.fallVelocity.z *= keep;
      }
      if (!hero) body.groundFlagB = 0;
    }
    body.standNakModel = p.standNakModel;
    // A platform set to start on contact starts when something lands on it.
    if (NakModel* platform = StoodPlatform(p.standNakModel); platform && platform->platformStartOnContact && !platform->running) {
      platform->running = 1;
      LOG_MSG(2, "Placed model [" + std::to_string(p.standNakModel) + "] platform starts under a mover", LogSource::Hidden);
    }
  }
  m.running = false;
  if (mode == 0) return false;
  if ((mode & MoveWallProbe) && !(mode & MoveWalkableOnly)) return p.foundCollision || p.embeddedAny;
  return m.onGroundResult;
}

bool TouchHurtZone(int32_t zone, int32_t moverPerson) {
  if (moverPerson < 0 || zone < 0 || size_t(zone) >= PropertyZones.size()) return false;
  if (!ZoneGateOpen(g_HurtZoneGate, WorldNow())) return false;
  NoteBehaviourStarted("zone", std::to_string(PropertyZones[size_t(zone)].kind) + (moverPerson == MainHeroIndex ? " hurt hero" : " hurt person"));
  if (moverPerson == MainHeroIndex) CallUpwardOnce(g_App.menus.showDamageDirection, MainHeroIndex, nullptr);
  return true;
}

void ResetHurtZoneGate() {
  g_HurtZoneGate = 0;
  g_BumpTime.fill(0);
}

namespace {

// The hero's zone of a kind, when he is in one (and, given, `alsoHolds` in it
// too).
bool HeroInZoneOf(int32_t kind, const D3DXVECTOR3* alsoHolds = nullptr) {
  if (!g_Hero.present) return false;
  SyncHeroBody();
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    const PropertyZone& z = PropertyZones[i];
    if (z.free || !z.active || z.kind != kind || (kind == ZoneWater && z.waterDisabled)) continue;
    if (!IsPointInPropertyZone(HeroBody.position, int32_t(i))) continue;
    if (!alsoHolds || IsPointInPropertyZone(*alsoHolds, int32_t(i))) return true;
  }
  return false;
}

}  // namespace

bool HeroInClimbZone() { return HeroInZoneOf(ZoneMarker); }
bool HeroInWater() { return HeroInZoneOf(ZoneWater); }
bool CameraInWater(const D3DXVECTOR3& eye) { return HeroInZoneOf(ZoneWater, &eye); }

bool ProbePersonForCollision(int32_t index, PersonCollisionProbe* out) {
  const Person* q = GetPerson(index);
  if (!q || !out) return false;
  PersonCollisionProbe probe;
  probe.eligible = q->slotUsed && q->placed && q->spawned && !q->hidden && !q->disabled && !q->dead &&
                   q->collideValueA == 0 && q->collideValueB == 0;
  probe.mainHero = index == MainHeroIndex;
  probe.boundsBuilt = q->boundsBuilt != 0;
  probe.collisionRadius = q->boundsMax.x;
  probe.boundsHalfHeight = q->boundsHalfSize.y;
  SyncHeroBody();
  probe.heroBoxMaxX = HeroBody.boxMax.x;
  probe.position = q->position;
  *out = probe;
  return true;
}

void WireSweptMovement() {
  SetService(g_App.level.moveWithCollision,
             [](GroundProbeBody& body, uint8_t mode, int32_t mover) { return MoveWithCollision(body, mode, 0, mover); });
  SetService(g_App.level.heroInClimbZone, HeroInClimbZone);
  SetService(g_App.level.heroInWater, HeroInWater);
  SetService(g_App.level.cameraInWater, CameraInWater);
}
