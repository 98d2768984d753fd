// The bullet table, spawning, the per-step trace and the frame's bullet walk.
#include "Combat/Bullets.h"

#include <algorithm>
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <cmath>
#include <istream>
#include <ostream>

#include "Combat/BulletHits.h"
#include "Combat/BulletSounds.h"
#include "Combat/CombatAssets.h"
#include "Effects/Emitters.h"
#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/HeroRecords.h"
#include "PhysX/Nx/NxController.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Sound/Sound.h"
#include "Platform/MsRand.h"
#include "load3d/LevelMap.h"
#include "tools/ToolTable.h"
#include "persons/Persons.h"

BulletTable g_Bullets;
float BulletTimeScale = 1.0f;
uint8_t BulletTimeFlag = 0;

namespace {

// The shape groups a bullet's step is traced against.
constexpr uint32_t kBulletShapeGroups = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 7) | (1u << 9) |
                                        (1u << 13) | (1u << 15) | (1u << 16) | (1u << 22) | (1u << 25);

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// A zero vector comes back unchanged, which avoids a division by zero; callers can't count on
// length 1 in that case.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  const float l = Length(v);
  return l > 0 ? v * (1.0f / l) : v;
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The fly-by voice's sound slot, or null (sound off, no such slot).
SoundSlot* VoiceSlot(int32_t handle) {
  if (CheckSoundIndex(handle) < 0 || size_t(handle) >= SoundSlotTable.size()) return nullptr;
  return SoundSlotTable[size_t(handle)];
}

// Ruling out negative numbers keeps an ownerless bullet from matching a hero index that is unset.
bool IsHero(int32_t person) { return person >= 0 && (person == MainHeroIndex || person == SecondHeroIndex); }

// The alarm the player's shots raise: the tool's danger radius around the
// player's person.
void PostWeaponNoiseEvent(int32_t owner, int32_t toolId) {
  if (toolId == -1 || !g_App.entity.playerPersonIndex) return;
  if (CallService(g_App.entity.playerPersonIndex) != owner) return;
  const ToolDesc* tool = FindTool(toolId);
  const Person* p = GetPerson(owner);
  const float radius = tool ? tool->f32(tool::DangerRadius) : 0.0f;
  // A missing tool gives radius 0, and such a radius raises no event.
  if (p && radius >= 1.1920929e-7f) CallService(g_App.entity.postDangerousEvent, D3DXVECTOR3(p->position), radius);
}

}  // namespace

Vec3* BulletPosition(const BulletHandle& handle) {
  if (handle.slot < 0 || handle.slot >= BULLET_SLOTS) return nullptr;
  Bullet& b = g_Bullets.bullets[size_t(handle.slot)];
  // The spawn count tells a reused slot from the bullet the handle was made for. A handle {3, 7}
  // gives null once slot 3 has been filled again and its count is 8.
  return b.inUse && b.spawnCount == handle.spawnCount ? &b.position : nullptr;
}

// Forgets the voices without stopping them, so StopAllBulletSounds has to run first if whistles
// may still be playing. The spawn counts stay, so old handles don't match bullets spawned later.
void ClearBullets() {
  for (Bullet& b : g_Bullets.bullets) {
    b.inUse = 0;
    b.flyBySound = -1;
  }
  g_Bullets.count = 0;
}

void SpawnBullet(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float speed, float damage, int32_t owner,
                 uint8_t kind, BulletHandle* positionOut, int32_t toolId, float value, float factor) {
  // The noise and the ammunition call come before the search for a slot, so they happen even when
  // the table is full and no bullet appears.
  PostWeaponNoiseEvent(owner, toolId);
  if (owner >= 0) CallService(g_App.entity.lowerPersonAmmo, owner);
  int32_t slot = 0;
  while (slot < BULLET_SLOTS && g_Bullets.bullets[size_t(slot)].inUse) ++slot;
  if (slot == BULLET_SLOTS) return;
  Bullet& b = g_Bullets.bullets[size_t(slot)];
  b.inUse = 1;
  b.kind = kind;
  b.owner = owner;
  b.position = start;
  b.damage = damage;
  b.value = value;
  b.factor = factor;
  b.direction = Unit(direction);
  b.speed = std::min(speed, BULLET_MAX_SPEED);
  b.velocity = b.direction * b.speed;
  // Kind 1 never ricochets. Others get 0, 1 or 2 bounces by an even draw, and 3 only when
  // ms_rand() returns its top value of 32767.
  b.ricochetsLeft = kind == 1 ? 0 : uint8_t(float(ms_rand()) / 32767.0f * 3.0f);
  // A reused slot never keeps the voice of the bullet it held before.
  b.flyBySound = -1;
  // Raised before the handle is made, so the new handle matches and those of the slot's earlier
  // bullets don't.
  ++b.spawnCount;
  if (positionOut && !IsHero(owner)) {
    *positionOut = BulletHandle{slot, b.spawnCount};
    // With a handle wanted, the bullet starts on the shooter's own vertical axis and keeps just
    // the height of the given start.
    if (const Person* p = GetPerson(owner)) b.position = Vec3(p->position.x, start.y, p->position.z);
  }
  // The count is one past the highest slot that may be in use, not the number of bullets; slots
  // below it can be free.
  if (slot >= g_Bullets.count) g_Bullets.count = slot + 1;
  // The whistle is started last because it reads the slot's kind and position.
  if (!IsHero(owner)) StartBulletFlyBySound(slot);
}

// Returns -1 when the bullet has no voice and 0 otherwise. The slot is not checked, so it must lie
// within the table.
int32_t StopBulletSound(int32_t slot) {
  const Bullet& b = g_Bullets.bullets[size_t(slot)];
  if (b.flyBySound == -1) return -1;
  SoundSlot* s = VoiceSlot(b.flyBySound);
  if (!s) return 0;
  // Back to idle: the next bullet of its group may take this copy.
  s->holdAfterStop = true;
  s->held = true;
  s->active = false;
  StopSound(b.flyBySound);
  return 0;
}

void StopAllBulletSounds() {
  for (int32_t i = 0; i < BULLET_SLOTS; ++i) StopBulletSound(i);
}

void FreeBullet(int32_t slot) {
  StopBulletSound(slot);
  g_Bullets.bullets[size_t(slot)].inUse = 0;
  // Lowers the count by one at most. With slots 0 to 4 in use, freeing 3 leaves it at 5, and
  // freeing 4 then gives 4 although slot 3 is empty, so walks over the table must test inUse.
  if (slot == g_Bullets.count - 1) --g_Bullets.count;
}

// Each result is a fraction of the ray vector, so 0 to 1 covers its length; values outside that
// range are returned too, and the caller filters them. Returns how many entries of t were set, 0
// to 2.
int RayCapsule(const D3DXVECTOR3& origin, const D3DXVECTOR3& ray, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
               float radius, float t[2]) {
  // The capsule is the set of points within `radius` of the segment a..b:
  // the hits of the infinite cylinder clipped to the segment, and of the two
  // end spheres, gathered and sorted.
  std::vector<float> hits;
  const D3DXVECTOR3 axis = b - a;
  const float axisLen2 = Dot(axis, axis);
  const auto sphere = [&](const D3DXVECTOR3& c) {
    const D3DXVECTOR3 m = origin - c;
    // Solves A*u*u + 2*B*u + C = 0. With radius 1, centre (0, 0, 0), origin (-2, 0, 0) and ray (4,
    // 0, 0): A = 16, B = -8, C = 3, the root is 4, and u is 0.25 and 0.75.
    const float A = Dot(ray, ray), B = Dot(m, ray), C = Dot(m, m) - radius * radius;
    if (A <= 0) return;
    const float disc = B * B - A * C;
    if (disc < 0) return;
    const float s = std::sqrt(disc);
    for (float u : {(-B - s) / A, (-B + s) / A}) {
      // Only the cap half outside the cylinder counts.
      const float along = axisLen2 > 0 ? Dot(origin + ray * u - a, axis) / axisLen2 : 0.5f;
      // The end is recognized by its address, so the lambda must be called with a and b themselves
      // and not with copies.
      if ((&c == &a && along <= 0) || (&c == &b && along >= 1) || axisLen2 <= 0) hits.push_back(u);
    }
  };
  if (axisLen2 > 0) {
    const D3DXVECTOR3 m = origin - a;
    const float md = Dot(m, axis) / axisLen2, nd = Dot(ray, axis) / axisLen2;
    // Removing the part along the axis leaves a circle test in the plane across it. A ray parallel
    // to the axis gives A = 0 and can only meet the end spheres.
    const D3DXVECTOR3 mp = m - axis * md, np = ray - axis * nd;
    const float A = Dot(np, np), B = Dot(mp, np), C = Dot(mp, mp) - radius * radius;
    if (A > 0) {
      const float disc = B * B - A * C;
      if (disc >= 0) {
        const float s = std::sqrt(disc);
        for (float u : {(-B - s) / A, (-B + s) / A}) {
          const float along = md + nd * u;
          if (along > 0 && along < 1) hits.push_back(u);
        }
      }
    }
  }
  sphere(a);
  sphere(b);
  std::sort(hits.begin(), hits.end());
  const int n = int(std::min<size_t>(hits.size(), 2));
  if (n == 1) {
    t[0] = hits[0];
  } else if (n == 2) {
    t[0] = hits.front();
    // The last hit is taken, not the second, because values can repeat. When a equals b both
    // spheres report the same pair, as in 0.25, 0.25, 0.75, 0.75, and the exit is the last one.
    t[1] = hits.back();
  }
  return n;
}

bool TraceBulletVsHeroCapsule(const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float* distance,
                              NxActor** actor) {
  HeroCapsuleShape capsule;
  if (!g_Physics || !CallService(g_App.hero.heroCapsule, *g_Physics, &capsule)) return false;
  float t[2];
  // The ray is scaled to the full distance, so a hit between 0 and 1 lies within the step. Taking
  // the first such value gives the entry point, or the exit when the start is already inside. The
  // distance is changed only on a hit.
  const int n = RayCapsule(from, dir * *distance, capsule.top, capsule.bottom, capsule.radius, t);
  for (int i = 0; i < n; ++i) {
    if (t[i] >= 0 && t[i] <= 1) {
      *distance = t[i] * *distance;
      if (actor) *actor = capsule.actor;
      return true;
    }
  }
  return false;
}

bool StepBullet(int32_t slot, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
  if (slot < 0 || slot >= g_Bullets.count || !g_Bullets.bullets[size_t(slot)].inUse) return false;
  if (!PhysicsOn) return false;
  Bullet& b = g_Bullets.bullets[size_t(slot)];
  D3DXVECTOR3 v = to - from;
  const float length = Length(v);
  v = Unit(v);
  // The hero's capsule is tested in physics units, a hundredth of world units, while
  // RayCastClosest below gets the world values.
  const D3DXVECTOR3 f = from * 0.01f;
  const D3DXVECTOR3 d = Unit(to * 0.01f - f);
  float r = Length(to * 0.01f - f);

  NxActor* heroActor = nullptr;
  // The hero's own bullets skip the capsule. On a hit r shrinks to the hit's distance, which is
  // then compared with the one from the ray cast.
  const bool heroHit = b.owner != MainHeroIndex && TraceBulletVsHeroCapsule(f, d, &r, &heroActor) && heroActor;

  NxRaycastHit hit;
  NxShape* shape = length > 0 ? RayCastClosest(from, v, length, hit, kBulletShapeGroups, NX_ALL_SHAPES) : nullptr;
  // The nearer of the two hits wins: a wall in front of the hero takes the bullet, and a shape
  // behind the hero is ignored.
  if (shape && !(heroHit && r < hit.distance)) {
    NxActor& actor = shape->getActor();
    const BulletHitInput in{slot, from, to, v, b.factor, &actor, hit};
    switch (actor.getGroup()) {
      case 1:
      case 7:
        StopBulletSound(slot);
        return BulletHitLevel(in);
      case 2:
        StopBulletSound(slot);
        return BulletHitObject(in, nullptr);
      case 3:
        // The sound isn't stopped here, unlike in the other cases, since the bullet may pass
        // through this person; the handler stops it itself.
        return BulletHitPersonBody(in);
      case 6:
        StopBulletSound(slot);
        return BulletHitObjectPart(in);
      case 13:
        StopBulletSound(slot);
        return BulletHitWater(in);
      default:
        StopBulletSound(slot);
        return false;
    }
  }
  if (!heroHit) return false;
  if (!shape) StopBulletSound(slot);
  return BulletHitHero(slot, f + d * r, heroActor);
}

void StepBullets(float frameStep, const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt,
                 std::vector<BulletStreak>* streaks) {
  streaks->clear();
  const float scale = frameStep * BulletTimeScale;
  const D3DXVECTOR3 view = Unit(lookAt - eye);
  // The count is read afresh on each round, since freeing the last bullet lowers it during the
  // walk.
  for (int32_t i = 0; i < g_Bullets.count; ++i) {
    Bullet& b = g_Bullets.bullets[size_t(i)];
    if (!b.inUse) continue;
    // A handler that moved the bullet asks for the rest of the step again.
    while (StepBullet(i, b.position, b.position + b.velocity * scale)) {
    }
    if (BulletTimeFlag && b.velocity.y < 0 && CombatEmitters.bulletTimeTrail != -1) {
      const D3DXVECTOR3 step = b.velocity * scale;
      for (int k = 0; k < BULLET_TRAIL_BURSTS; ++k)
        FireEmitterBurst(CombatEmitters.bulletTimeTrail, b.position + step * (float(k) / float(BULLET_TRAIL_BURSTS - 1)));
      if (EmitterInstance* e = GetEmitter(CombatEmitters.bulletTimeTrail)) e->setU8(emt::Finished, 1);
    }
    if (SoundSlot* s = VoiceSlot(b.flyBySound)) {
      // Carries the whistle along with the bullet, velocity included, because the start of the
      // sound set only a fixed position.
      s->position = b.position;
      s->velocity = b.velocity;
    }
    // Streaks are drawn for bullets still in flight, but not for the main hero's own or those of
    // kind 1, and the list stops at its limit.
    if (!(b.owner >= 0 && b.owner == MainHeroIndex) && b.kind != 1 && b.inUse && streaks->size() < size_t(BULLET_STREAK_LIMIT)) {
      // The view direction turned by 90 degrees about the bullet's direction.
      D3DXMATRIX turn;
      const D3DXVECTOR3 axis = Unit(b.direction);
      D3DXMatrixRotationAxis(&turn, &axis, 3.14159265f / 2);
      D3DXVECTOR3 s;
      D3DXVec3TransformNormal(&s, &view, &turn);
      s *= BULLET_STREAK_HALF_WIDTH;
      const D3DXVECTOR3 tip = b.position + axis * BULLET_STREAK_LENGTH;
      streaks->push_back(BulletStreak{{b.position - s, b.position + s, tip - s, tip + s}});
    }
    b.position += b.velocity * scale;
    const D3DXVECTOR3& mn = MainMap.boundsMin;
    const D3DXVECTOR3& mx = MainMap.boundsMax;
    const Vec3& p = b.position;
    // The upper limit lies 10000 units above the map, so a bullet shot upwards lives on for a
    // while; every other side frees it at the bounds.
    if (b.inUse && (p.x > mx.x || p.y > mx.y + 10000.0f || p.z > mx.z || p.x < mn.x || p.y < mn.y || p.z < mn.z))
      FreeBullet(i);
  }
}

bool WriteBulletTime(std::ostream& out) {
  try {
    boost::archive::binary_oarchive oa(out);
    // Scale first, then flag: ReadBulletTime takes them in the same order.
    oa << BulletTimeScale << BulletTimeFlag;
  } catch (const boost::archive::archive_exception&) {
    return false;
  }
  return bool(out);
}

bool ReadBulletTime(std::istream& in) {
  float scale = 1.0f;
  uint8_t flag = 0;
  try {
    CheckedBinaryIArchive ia(in);
    ia >> scale >> flag;
  } catch (const boost::archive::archive_exception& e) {
    LOG_MSG(1, std::string("Bullet time record refused: ") + e.what());
    return false;
  }
  // Written as a negated range so that a scale that is not a number fails too. 0.5 passes; 0 and
  // 1.5 are refused.
  if (flag > 1 || !(scale > 0 && scale <= 1)) {
    LOG_MSG(1, "Bullet time record refused: values out of range");
    return false;
  }
  // The globals are set only after both values were read and checked, so a refused record leaves
  // the current bullet time as it was.
  BulletTimeScale = scale;
  BulletTimeFlag = flag;
  return true;
}
