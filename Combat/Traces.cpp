/*
 * Finds what a straight segment meets first among persons, level objects, placed models, level
 * geometry and water. Cheap segment-against-box tests weed out candidates, then TraceBoxFaces or a
 * triangle mesh gives the exact distance, kept in a running best that later candidates must match
 * or beat. TraceWorld chains the stages in a fixed order, level, water, models and persons, and
 * each stage that stops the trace shortens the segment for the next. Person traces also leave
 * marks in two shared tables: who noticed a near shot and which collider was hit last.
 */
#include "Combat/Traces.h"

#include <algorithm>
#include <cmath>

#include "EffectsWorld/Water.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Platform/MsRand.h"
#include "Render/TextureTables.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelMap.h"
#include "load3d/TriggerActions.h"
#include "PersonsWorld/PersonMovement.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersonSlots.h"

// In each row b and c are the ends of the shared diagonal, and both triangles wind the same way,
// so one normal taken from a, b, c serves the whole quad. The row 3, 1, 2, 0 gives the triangles
// (3, 1, 2) and (0, 2, 1).
const std::array<std::array<uint8_t, 4>, 6> BoxFaceCorners = {
    {{{3, 1, 2, 0}}, {{6, 7, 2, 3}}, {{6, 4, 7, 5}}, {{5, 4, 1, 0}}, {{2, 0, 6, 4}}, {{7, 5, 3, 1}}}};

std::array<uint8_t, PERSON_TABLE_SIZE> PersonNearShot{};
// Filled with -1 because 0 is a valid collider index; a zeroed table would read as a hit on the
// first collider.
std::array<int32_t, PERSON_TABLE_SIZE> PersonLastHitBone = [] {
  std::array<int32_t, PERSON_TABLE_SIZE> a{};
  a.fill(-1);
  return a;
}();

void ClearNearShotFlags() { PersonNearShot.fill(0); }

namespace {

// The person kinds of turrets, which never dodge.
constexpr int32_t TURRET_PERSON_A = 43, TURRET_PERSON_B = 44;
// The aiming motions (offsets from the person's motion base) in which a
// person may dodge a near shot, and the dodge motions already under way.
constexpr uint32_t AIM_MOTION_A = 124, AIM_MOTION_B = 125, DODGE_MOTION_A = 33, DODGE_MOTION_B = 34;

// The math library's sums written in place (the same results to the bit):
// every trace takes a few lengths, and the calls were a tenth of a rocket's step.
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// The unit normal of the face a, b, c (zero for a degenerate face).
D3DXVECTOR3 FaceNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  D3DXVECTOR3 ab = b - a, ac = c - a, n;
  D3DXVec3Cross(&n, &ab, &ac);
  const float l = Length(n);
  return l > 0 ? n * (1.0f / l) : n;
}
// A zero vector comes back unchanged instead of dividing by zero, so a segment with equal ends
// gets a zero direction.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  const float l = Length(v);
  return l > 0 ? v * (1.0f / l) : v;
}
// Both ends are included: a draw of 32767 gives exactly 1.
float Random01() { return float(ms_rand()) / 32767.0f; }

// The nearest face of the eight-corner boxes that the ray start + t * dir
// meets with t <= *best. `present(j)` filters boxes; one-sided tests take
// only faces turned toward the ray; `firstHit` stops at the first face met.
template <class Present>
bool TraceBoxFaces(const D3DXVECTOR3* corners, size_t count, const D3DXVECTOR3& start, const D3DXVECTOR3& dir,
                   bool twoSided, bool firstHit, Present present, float* best, int32_t* box, D3DXVECTOR3* normal) {
  // The value t counts in lengths of dir, so it compares with *best as a distance only when dir
  // has unit length. Since *best is both read and lowered, a caller can pass the same variable for
  // several sets of boxes and keep the nearest hit over all of them.
  bool hit = false;
  for (size_t j = 0; j < count; ++j) {
    if (!present(j)) continue;
    const D3DXVECTOR3* c = corners + 8 * j;
    for (const auto& f : BoxFaceCorners) {
      const D3DXVECTOR3 &a = c[f[0]], &b = c[f[1]], &cc = c[f[2]], &d = c[f[3]];
      const D3DXVECTOR3 n = FaceNormal(a, b, cc);
      // A face seen edge-on counts as turned away. With normal (0, 1, 0), a ray along (0, -1, 0)
      // gives -1 and is tested, while one along (1, 0, 0) gives 0 and is skipped. A degenerate
      // face has a zero normal, so it is skipped here too.
      if (!twoSided && Dot(n, dir) >= 0) continue;
      float t = 0;
      if ((D3DXIntersectTri(&a, &b, &cc, &start, &dir, nullptr, nullptr, &t) ||
           D3DXIntersectTri(&d, &cc, &b, &start, &dir, nullptr, nullptr, &t)) &&
          t <= *best) {
        *best = t;
        if (box) *box = int32_t(j);
        if (normal) *normal = n;
        hit = true;
        // The face returned here is the first in table order within reach, not necessarily the
        // nearest, so this suits callers that need only a yes or no.
        if (firstHit) return true;
      }
    }
  }
  return hit;
}

// Converts corners to the centre and half size the overlap test takes: 0 to 10 on an axis becomes
// centre 5, half size 5.
bool SegmentMeetsBox(const Segment& s, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  return SegmentOverlapsBox(s, (mn + mx) * 0.5f, (mx - mn) * 0.5f);
}

// A person's colliders that traces test: those its model keeps enabled.
auto PersonColliderPresent(const Model* model) {
  // A collider index past the end of the model's list counts as enabled, so the corner array may
  // hold more boxes than the list.
  return [model](size_t j) { return !model || j >= model->colliders.size() || model->colliders[j].enabled != 0; };
}

// Death is not checked here: TraceRayVsPersons can hit a dead person, while FindPersOnSegment adds
// its own test.
bool PersonTraceable(const Person& p) { return p.slotUsed && p.active && !p.hidden && !p.disabled; }

// A hostile person aiming at the shooter notices a shot that starts near its
// eye: its near-shot flag is set and, in its aiming motions, it dodges one
// time in two with a turn move or a side step away from the shot.
void NoticeNearShot(int32_t i, Person& p, const D3DXVECTOR3& start, int32_t shooter) {
  if (p.turnOnlyHold || p.moveBlock || p.noAI || p.turnActive || p.entityDriven || i == MainHeroIndex ||
      p.dead || p.aiTarget != shooter)
    return;
  // Only a negative relation is hostile; zero and above leave the person unaware.
  if (GetGroupRelation(shooter, i) >= 0) return;
  if (p.type == TURRET_PERSON_A || p.type == TURRET_PERSON_B) return;
  const D3DXVECTOR3 eye = p.position + D3DXVECTOR3(0, p.eyeHeight, 0);
  const D3DXVECTOR3 toEye = start - eye;
  // The limit is 300 units, compared squared to save a root: a start 299 away is noticed, one
  // exactly 300 away is not.
  if (Dot(toEye, toEye) >= NEAR_SHOT_DISTANCE_SQ) return;
  // Raised before the motion checks, so the flag is set even for a person that then does not
  // dodge.
  PersonNearShot[size_t(i)] = 1;
  const uint32_t cur = p.trackA.motion, next = p.trackB.motion;
  if (cur != p.motionBase + AIM_MOTION_A && cur != p.motionBase + AIM_MOTION_B) return;
  if (next == p.motionBase + DODGE_MOTION_A || next == p.motionBase + DODGE_MOTION_B) return;
  const float a = p.yaw + 1.5707964f;
  const D3DXVECTOR3 side(std::cos(a), 0, -std::sin(a));  // (1, 0, 0) turned about the vertical by a
  // Vectors from the shot's start to points one unit to either side of the person; the longer one
  // marks the side away from the shot. At yaw 0, side is (0, 0, -1): for a person at the origin
  // and a start at (100, 0, 50), plus is (-100, 0, -51) and minus is (-100, 0, -49), so far is
  // true.
  const D3DXVECTOR3 plus = p.position + side - start, minus = p.position - side - start;
  const bool far = Dot(plus, plus) > Dot(minus, minus);
  if (Random01() >= 0.5f) return;
  // A second draw picks between the two kinds of move. If the move away from the shot is refused,
  // its mirror is tried, so a person with one side blocked can still dodge.
  if (Random01() < 0.5f) {
    if (!(far ? PersTrySetMove39(i) : PersTrySetMove40(i))) far ? PersTrySetMove40(i) : PersTrySetMove39(i);
  } else {
    if (!(far ? PersTrySideStepB(i) : PersTrySideStepA(i))) far ? PersTrySideStepA(i) : PersTrySideStepB(i);
  }
}

}  // namespace

int32_t TraceRayVsPersons(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& end,
                          D3DXVECTOR3* hitPoint, uint8_t* material, int32_t shooter, D3DXVECTOR3* normal,
                          uint8_t nearShots) {
  // The segment and its length are made for the first person that reaches
  // the box test: most traces pass no person that can be hit.
  float best = 0;
  // These stay -1 until a face is hit, and best gets its real starting value along with the
  // segment below.
  int32_t hitPerson = -1, hitCollider = -1;
  Segment seg;
  bool segmentMade = false;
  const Person* shooterPerson = shooter >= 0 ? GetPerson(shooter) : nullptr;
  const int32_t partner = shooterPerson ? shooterPerson->partnerPerson : -1;
  // In a multiplayer game the main hero is nobody's target here (the players'
  // hits go through their avatars).
  // Nor while a level's trigger has the hero ignored.
  const int32_t skipHero =
      CallService(g_App.network.multiplayerRunning) || g_TriggerActions.heroIgnored ? MainHeroIndex : -1;
  // Only the slots that can hold a record; empty ones are skipped reading the table itself.
  const int32_t slots = PersonScanEnd();
  for (int32_t i = 0; i < slots; ++i) {
    Person* p = g_Persons.persons[size_t(i)].get();
    if (!p || i == shooter || (partner >= 0 && i == partner) || (skipHero >= 0 && i == skipHero)) continue;
    if (!PersonTraceable(*p)) continue;
    // Friends: a person of the shooter's group, unless either carries the hero mark.
    if (shooterPerson && !p->heroBody && !shooterPerson->heroBody && p->group == shooterPerson->group) continue;
    // Runs before the box test because a shot that misses must be noticed as well. Friends, the
    // partner and the shooter have already been skipped.
    if (nearShots && shooter >= 0) NoticeNearShot(i, *p, start, shooter);
    if (!segmentMade) {
      best = Length(end - start);
      InitSegment(&seg, start, end);
      segmentMade = true;
    }
    // The person's box is stored relative to its position, so both corners are shifted into the
    // world first.
    if (!SegmentMeetsBox(seg, p->boxMin + p->position, p->boxMax + p->position)) continue;
    const Model* model = GetModel(p->modelIndex);
    if (!model || !p->colliderCorners || p->colliderCount <= 0) continue;
    // best carries over from person to person, so success means this one is at least as near as
    // the previous hit, and the collider and normal are overwritten to match.
    if (TraceBoxFaces(p->colliderCorners, size_t(p->colliderCount), start, dir, false, false,
                      PersonColliderPresent(model), &best, &hitCollider, normal)) {
      hitPerson = i;
      // Cutting the segment at the hit lets the box test reject persons standing wholly behind it
      // without trying their faces.
      InitSegment(&seg, start, start + dir * best);
    }
  }
  // A miss leaves the caller's outputs and the last-hit table as they were.
  if (hitPerson < 0) return -1;
  if (hitPoint) *hitPoint = start + dir * best;
  PersonLastHitBone[size_t(hitPerson)] = hitCollider;
  if (material) {
    const Model* model = GetModel(GetPerson(hitPerson)->modelIndex);
    *material = model ? uint8_t(model->materialId) : 0;
  }
  return hitPerson;
}

int32_t FindPersOnSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, uint8_t precise, int32_t skip1,
                          int32_t skip2) {
  // The 30 units of slack let a person just past the end count: a segment 100 long accepts
  // distances up to 130.
  const float reach = Length(end - start) + 30.0f;
  const D3DXVECTOR3 dir = Unit(end - start);
  Segment seg;
  InitSegment(&seg, start, end);
  const int32_t slots = PersonScanEnd();
  for (int32_t i = 0; i < slots; ++i) {
    Person* p = GetPerson(i);
    if (!p || i == skip1 || i == skip2 || !PersonTraceable(*p) || p->dead) continue;
    const D3DXVECTOR3 mn = p->boxMin + p->position, mx = p->boxMax + p->position;
    if (!SegmentMeetsBox(seg, mn, mx)) continue;
    const Model* model = GetModel(p->modelIndex);
    if (!model) continue;
    // The main hero is held to the collider faces even without precise. For others the distance
    // from start to the box centre settles the answer at once.
    if (i != MainHeroIndex && !precise) {
      const D3DXVECTOR3 toCentre = (mn + mx) * 0.5f - start;
      return Dot(toCentre, toCentre) <= reach * reach ? i : -1;
    }
    // Reset for each person, since the search ends at the first one hit and no nearest distance
    // needs carrying over.
    float best = reach;
    if (p->colliderCorners && p->colliderCount > 0 &&
        TraceBoxFaces(p->colliderCorners, size_t(p->colliderCount), start, dir, false, true,
                      PersonColliderPresent(model), &best, nullptr, nullptr))
      return i;
  }
  return -1;
}

// Walks cells, then the objects in each, and returns the first object hit in that order, which
// need not be the one nearest to start.
int32_t TraceRayVsLevelObjects(const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
  LevelMap& map = MainMap;
  float length = Length(end - start);
  const D3DXVECTOR3 dir = Unit(end - start);
  Segment seg;
  InitSegment(&seg, start, end);
  for (const CollisionCell& cell : map.cells) {
    if (cell.levelObjectIndices.empty() || !SegmentMeetsBox(seg, cell.boundsMin, cell.boundsMax)) continue;
    for (uint32_t index : cell.levelObjectIndices) {
      if (index >= map.levelObjects.size()) continue;
      const LevelObject& o = map.levelObjects[index];
      if (!o.enabled() || o.noModel() || !SegmentMeetsBox(seg, o.boundsMin, o.boundsMax)) continue;
      const Model* model = GetModel(o.modelIndex());
      if (!model) continue;
      float best = length;
      // The triangle indices come from the collision mesh's model, while the vertices are the
      // object's own copy. The two sizes can differ, hence the range check on each index.
      if (model->hasCollisionMesh && !o.collisionVertices.empty()) {
        const Model* mesh = GetModel(model->collisionMesh);
        if (!mesh) continue;
        for (size_t t = 0; t + 2 < mesh->triangles.size(); t += 3) {
          const uint16_t a = mesh->triangles[t], b = mesh->triangles[t + 1], c = mesh->triangles[t + 2];
          if (a >= o.collisionVertices.size() || b >= o.collisionVertices.size() || c >= o.collisionVertices.size())
            continue;
          float d = 0;
          if (D3DXIntersectTri(&o.collisionVertices[a], &o.collisionVertices[b], &o.collisionVertices[c], &start,
                               &dir, nullptr, nullptr, &d) &&
              d <= best)
            return int32_t(index);
        }
      } else {
        // Takes only boxes with a full set of eight corners: 20 corners allow at most 2 boxes,
        // whatever the count says.
        const size_t boxes = std::min<size_t>(o.colliderCount, o.colliderCorners.size() / 8);
        auto present = [model](size_t j) {
          // A box's own material wins over the model's. The index wraps so that box numbers past
          // the model's fixed set still read a valid entry.
          const CollisionBox& b = model->collisionBoxes[j % COLLISION_BOX_COUNT];
          return (b.hasMaterial ? b.material : model->materialId) != TRACE_IGNORED_MATERIAL;
        };
        if (TraceBoxFaces(o.colliderCorners.data(), boxes, start, dir, true, true, present, &best, nullptr, nullptr))
          return int32_t(index);
      }
    }
  }
  return -1;
}

namespace {

// The shape groups a world trace meets: bodies, doors, movers, group 11 and vehicles.
constexpr uint32_t WORLD_TRACE_GROUPS = 1u << PSG_DYNAMIC | 1u << PSG_DOOR | 1u << PSG_MOVER | 1u << 11 |
                                        1u << PSG_VEHICLE;

int32_t TraceWorldPhysics(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& end,
                          D3DXVECTOR3* hitPoint, uint8_t* material, D3DXVECTOR3* normal, uint32_t* colour) {
  NxRaycastHit hit;
  // The end point serves only to give the ray's length. Just the closest shape is returned, so one
  // rejected below still hides whatever lies behind it.
  NxShape* shape = RayCastClosest(Vec3(start), Vec3(dir), Length(end - start), hit, WORLD_TRACE_GROUPS, NX_ALL_SHAPES);
  if (!shape) return -1;
  NxActor& actor = shape->getActor();
  const auto* owner = static_cast<const PhysOwnerHeader*>(actor.userData);
  // Called only once a case has accepted the owner, so a rejected hit writes no outputs. The
  // impact is scaled by 100 into the caller's units, 1.5 becoming 150; the normal is a direction
  // and is not scaled.
  auto report = [&] {
    if (hitPoint) *hitPoint = D3DXVECTOR3(hit.worldImpact.x, hit.worldImpact.y, hit.worldImpact.z) * 100.0f;
    if (normal) *normal = D3DXVECTOR3(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
    if (material) *material = uint8_t(hit.materialIndex);
  };
  switch (actor.getGroup()) {
    case PAG_DYNAMIC_BODY:
      if (!owner || (owner->kind != 1 && owner->kind != 6 && owner->kind != 8)) return -1;
      report();
      if (colour) *colour = owner->colour;
      return owner->objectIndex;
    case PAG_VEHICLE:
    case PAG_14: {
      if (!owner) return -1;
      report();
      const int32_t index = owner->objectIndex;
      // An owner index outside the model list leaves the caller's colour alone; a model without a
      // usable texture slot gives white.
      if (colour && index >= 0 && size_t(index) < g_NakModels.models.size()) {
        const Model* model = GetModel(g_NakModels.models[size_t(index)].model);
        *colour = model && model->texture >= 0 && model->texture < TEXTURE_SLOTS
                      ? TextureSlotAverageColour(model->texture)
                      : 0xFFFFFFFFu;
      }
      return index;
    }
    case PAG_MINE:
      // The mine goes off as a side effect of the trace, so even a trace meant as a mere query
      // triggers it.
      if (owner) CallService(g_App.entity.detonateMineTrap, owner->objectIndex, 100.0f);
      return -1;
    default:
      return -1;
  }
}

int32_t TraceWorldInstances(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& end,
                            D3DXVECTOR3* hitPoint, uint8_t* material, D3DXVECTOR3* normal, int32_t only) {
  float best = Length(end - start);
  int32_t found = -1;
  D3DXVECTOR3 foundNormal(0, 1, 0);
  uint8_t foundMaterial = 0;
  Segment seg;
  InitSegment(&seg, start, end);
  auto& models = g_NakModels.models;
  for (size_t i = 0; i < models.size(); ++i) {
    if (only >= 0 && int32_t(i) != only) continue;
    NakModel& m = models[i];
    if (!m.active || !m.enabled || !m.visible || !m.drawFlag) continue;
    // boundSize is passed as the half size around the centre, not the full width.
    if (!SegmentOverlapsBox(seg, m.centre, m.boundSize)) continue;
    const Model* model = GetModel(m.model);
    if (!model || !m.hasModel || model->hitFlag) continue;
    int32_t box = -1;
    D3DXVECTOR3 n;
    bool hit = false;
    // World-space collider corners are preferred and tested from the front only; the model's plain
    // collision boxes are the fallback, tested from both sides and filtered by material.
    if (!m.colliderCorners.empty()) {
      hit = TraceBoxFaces(m.colliderCorners.data(), m.colliderCorners.size() / 8, start, dir, false, false,
                          PersonColliderPresent(model), &best, &box, &n);
      // Written whenever this model beats the best so far, so it stays set even if a later model
      // turns out nearer.
      if (hit) m.hitCollider = uint16_t(box);
    } else if (model->colliderMode >= 2) {
      auto present = [model](size_t j) {
        const CollisionBox& b = model->collisionBoxes[j % COLLISION_BOX_COUNT];
        return b.used && (b.hasMaterial ? b.material : model->materialId) != TRACE_IGNORED_MATERIAL;
      };
      hit = TraceBoxFaces(m.boxCornersWorld.data(), m.boxCornersWorld.size() / 8, start, dir, true, false, present,
                          &best, &box, &n);
    }
    // best has just been lowered, so this model replaces any earlier find. n is filled only on a
    // hit and must not be read otherwise.
    if (hit) {
      found = int32_t(i);
      foundNormal = n;
      foundMaterial = uint8_t(model->materialId);
    }
  }
  if (found < 0) return -1;
  if (hitPoint) *hitPoint = start + dir * best;
  if (normal) *normal = foundNormal;
  if (material) *material = foundMaterial;
  return found;
}

}  // namespace

int32_t TraceRayVsWorld(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& end,
                        D3DXVECTOR3* hitPoint, uint8_t* material, D3DXVECTOR3* normal, uint32_t* colour,
                        int32_t model) {
  // The physics path takes no model filter, and the instance path takes no colour, so there the
  // caller's colour keeps its value.
  if (PhysicsOn) return TraceWorldPhysics(start, dir, end, hitPoint, material, normal, colour);
  return TraceWorldInstances(start, dir, end, hitPoint, material, normal, model);
}

// Suppose a wall at 600 units, water at 400 and a model at 300 on one line: water replaces the
// wall, the model is sought up to 400, and persons only up to 300 if the model hides them.
WorldTraceHit TraceWorld(const WorldTrace& q) {
  WorldTraceHit r;
  r.colour = q.colour;
  D3DXVECTOR3 end = q.end;
  if (q.levelGroups != 0) {
    WorldHitPart& l = r.level;
    // The filter is asked only after a hit, and an absent filter means every material stops the
    // trace. A refused hit is wiped and end stays put; no second level hit is sought behind it.
    if (RayCastClosestSegment(&q.start, &end, &l.point, int(q.levelGroups), &l.normal, &l.material, nullptr) &&
        (!q.levelStops || q.levelStops(l.material))) {
      l.hit = true;
      end = l.point;
    } else {
      l = WorldHitPart();
    }
  }
  if (q.water) {
    // A separate part is used so that a miss cannot disturb the level hit already stored.
    WorldHitPart w;
    uint32_t colour = 0;
    if (IntersectWater(q.start, q.dir, end, &w.point, &w.material, &w.normal, &colour)) {
      w.hit = true;
      r.level = w;
      r.water = true;
      r.colour = colour;
      end = w.point;
    }
  }
  r.levelEnd = end;
  if (q.models) {
    WorldHitPart& m = r.model;
    // Starts from the colour found so far, because a model hit does not always write one.
    uint32_t colour = r.colour;
    m.index = TraceRayVsWorld(q.start, q.dir, end, &m.point, &m.material, &m.normal, &colour, -1);
    if (m.index != -1) {
      m.hit = true;
      r.colour = colour;
      // A model that does not hide is still reported, but persons behind it remain reachable, and
      // the final end may lie beyond the model.
      if (!q.modelHides || q.modelHides(m.index, m.material)) end = m.point;
    } else {
      m = WorldHitPart();
    }
  }
  r.personEnd = end;
  WorldHitPart& p = r.person;
  if (!q.persons) {
    p.index = -1;
  } else if (q.shot) {
    p.index = CallService(g_App.combat.tracePersonShot, q.start, q.dir, end, q.shooter, &p.point, &p.material,
                          &p.normal, &r.bone);
  } else {
    p.index = TraceRayVsPersons(q.start, q.dir, end, &p.point, &p.material, q.shooter, &p.normal, q.nearShots);
  }
  p.hit = p.index != -1;
  if (p.hit) {
    end = p.point;
  } else {
    // Clears whatever the trace may have written, so a miss reads as an empty part.
    p = WorldHitPart();
  }
  r.end = end;
  return r;
}
