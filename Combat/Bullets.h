#pragma once
// Bullets: visible shots that fly through the world for several frames, are
// traced against the physics scene every frame and hand every hit to the hit
// handlers (Combat/BulletHits.h). Persons, turrets, explosion shrapnel and the
// script all put bullets in flight through SpawnBullet.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

class NxActor;

constexpr int32_t BULLET_SLOTS = 1024;
constexpr float BULLET_MAX_SPEED = 500.0f;
constexpr int32_t BULLET_STREAK_LIMIT = 256;
constexpr float BULLET_STREAK_LENGTH = 150.0f;
constexpr float BULLET_STREAK_HALF_WIDTH = 1.5f;
constexpr float BULLET_TIME_SCALE_SLOW = 0.05f;
constexpr int BULLET_TRAIL_BURSTS = 20;

struct Bullet {
  uint8_t inUse = 0;
  uint8_t kind = 0;  // 1: no streak, no ricochet; also the fly-by sound group
  float damage = 0;
  float value = 0;   // the second value of the damage description
  Vec3 position{0, 0, 0};
  Vec3 velocity{0, 0, 0};   // world units per frame step
  Vec3 direction{0, 0, 0};  // unit, rewritten by a ricochet
  float speed = 0;
  int32_t owner = -1;       // the shooter's person index
  uint8_t ricochetsLeft = 0;
  int32_t flyBySound = -1;
  float factor = 0;         // scale of the push a hit gives to bodies
  uint32_t spawnCount = 0;  // raised by every spawn into the slot
};

struct BulletTable {
  std::array<Bullet, BULLET_SLOTS> bullets;
  int32_t count = 0;  // one past the highest slot that may be in use
};
extern BulletTable g_Bullets;

// Bullet time: the scale every bullet's step is multiplied by (1, or 0.05
// while the hero's time-up ability runs) and its flag.
extern float BulletTimeScale;
extern uint8_t BulletTimeFlag;

// A handed-out bullet position: valid only while the slot still holds the
// bullet it was made for.
struct BulletHandle {
  int32_t slot = -1;
  uint32_t spawnCount = 0;
};
// The bullet's position, or null when the slot was freed or reused since.
Vec3* BulletPosition(const BulletHandle& handle);

// Every slot freed, the count 0 (level load).
void ClearBullets();
// Puts a bullet in flight (see the header comment). `positionOut`, when not
// null and the owner is not one of the heroes, receives a handle to the
// bullet's position and the bullet starts at the owner's x and z. A full
// table spawns nothing (the noise event and the "Ammo" step still happen).
void SpawnBullet(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float speed, float damage, int32_t owner,
                 uint8_t kind, BulletHandle* positionOut, int32_t toolId, float value, float factor);
// Frees the slot (its fly-by sound stopped first); the count drops by one
// when it was the last slot.
void FreeBullet(int32_t slot);
// One traced step from `from` to `to`; true: a handler moved the bullet and the
// rest of the step is traced again.
bool StepBullet(int32_t slot, const D3DXVECTOR3& from, const D3DXVECTOR3& to);
// The ray (physics units) from F along D scaled by r against the hero's
// capsule where he stands; on a hit r becomes the distance to the entry point
// and `actor` (when given) receives the capsule's actor.
bool TraceBulletVsHeroCapsule(const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float* distance,
                              NxActor** actor = nullptr);
// The ray-capsule intersection: the parameters t (ascending) at which
// origin + t * ray enters and leaves the capsule of the segment a..b grown by
// `radius`. Returns how many were found (0..2).
int RayCapsule(const D3DXVECTOR3& origin, const D3DXVECTOR3& ray, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
               float radius, float t[2]);
// The fly-by sound's stop (the handle is kept); -1 without a handle.
int32_t StopBulletSound(int32_t slot);
void StopAllBulletSounds();

// One streak quad: four corners facing the camera.
struct BulletStreak {
  D3DXVECTOR3 corners[4];
};
// Every bullet traced, its trail laid, its streak collected and moved; the
// bullets leaving the level box are freed. `eye` and `lookAt` orient the
// streaks; the streaks of this frame are left in `streaks`.
void StepBullets(float frameStep, const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt,
                 std::vector<BulletStreak>* streaks);

// The saved-game record: bullet time scale and flag.
bool WriteBulletTime(std::ostream& out);
bool ReadBulletTime(std::istream& in);
