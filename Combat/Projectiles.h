#pragma once
// Projectiles and the other shot tables: rockets, launched grenades and bow
// bolts fly along traced segments and explode at their first contact; thrown
// grenades and molotovs are physics bodies with a fuse. Molotov fires burn
// where a molotov's fuse ends; plasma shots burst into an explosion event at
// their first contact; needles pin persons and stick in walls for 30 s.
//
// A launch returns its slot (-1 when the table is full or the values are not
// finite) and may hand out a ShotHandle: the slot with the launch count at the
// time, so that a handle of a freed and reused slot no longer finds a position.
#include <array>
#include <cstdint>

#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"
#include "Platform/MathHelpers.h"

constexpr int SHOT_TABLE_SLOTS = 512;
constexpr int MOLOTOV_FIRES = 16;

enum ProjectileKind : uint8_t {
  PK_LAUNCHER_GRENADE = 0,
  PK_ROCKET = 1,
  PK_SPIRAL_ROCKET = 2,
  PK_BOW_BOLT = 3,
  PK_THROWN_GRENADE = 4,
  PK_THROWN_MOLOTOV = 5,
};

struct ShotHandle {
  int32_t slot = -1;
  uint32_t launch = 0;
};

struct Projectile {
  uint8_t inUse = 0;
  uint8_t kind = 0;
  float gravityScale = 0;
  float damage = 0;
  D3DXVECTOR3 position{0, 0, 0}, wobbleOffset{0, 0, 0}, segmentStart{0, 0, 0};
  D3DXVECTOR3 velocity{0, 0, 0}, direction{0, 0, 0};
  float roll = 0, yaw = 0, elevation = 0;
  int32_t model = -1;
  int32_t owner = -1;
  int32_t flyBySound = -1;
  D3DXVECTOR3 up{0, 0, 0}, side{0, 0, 0};
  float amplitudeUp = 0, amplitudeSide = 0, phaseUp = 0, phaseSide = 0, rateUp = 0, rateSide = 0;
  float launchTime = 0, fuse = 0;
  NxActor* actor = nullptr;
  uint32_t launch = 0;  // the table's launch count when this shot started
  // A networked shot: its shooter's network number (-1: none); the explosion
  // of the local player's shot goes to the other players.
  int32_t networkPlayer = -1;
};

struct PlasmaArc {
  uint8_t active = 0;
  D3DXVECTOR3 endPoint{0, 0, 0};
  float timeLeft = 0, cooldown = 0;
};

struct PlasmaShot {
  uint8_t inUse = 0;
  uint32_t colour = 0;
  float damage = 0;
  D3DXVECTOR3 position{0, 0, 0}, segmentStart{0, 0, 0}, velocity{0, 0, 0}, direction{0, 0, 0};
  D3DXVECTOR3 coreSpin{0, 0, 0};
  D3DXVECTOR3 angles[4];
  D3DXVECTOR3 layerSpins[3];
  int32_t owner = -1;
  int32_t flyBySound = -1;
  PlasmaArc arcs[4];
  uint32_t launch = 0;
};

struct NeedleShot {
  uint8_t inUse = 0;
  uint8_t kind = 0;
  uint8_t resting = 0;
  float restStart = 0, restDuration = 30.0f;
  float gravityScale = 0.05f;
  float damage = 0;
  D3DXVECTOR3 position{0, 0, 0}, segmentStart{0, 0, 0}, velocity{0, 0, 0}, direction{0, 0, 0};
  float heading = 0, elevation = 0;
  int32_t owner = -1;
  int32_t flyBySound = -1;
  uint32_t launch = 0;
};

struct MolotovFire {
  uint8_t active = 0;
  float startTime = 0, duration = 10.0f;
  int32_t fireEmitter = -1;
  float fireSize = 0;
  uint32_t fireLightRadius = 0, fireLightRadiusSpread = 0;
  int32_t smokeEmitter = -1;
  float smokeSize = 0;
};

template <class T>
struct ShotTable {
  std::array<T, SHOT_TABLE_SLOTS> slots{};
  int32_t count = 0;  // one past the highest slot that may be live
  uint32_t launches = 0;
  // The first free slot, -1 when every slot is live.
  int32_t FreeSlot() const {
    for (int32_t i = 0; i < SHOT_TABLE_SLOTS; ++i)
      if (!slots[size_t(i)].inUse) return i;
    return -1;
  }
  void Raise(int32_t slot) {
    if (slot >= count) count = slot + 1;
    slots[size_t(slot)].launch = ++launches;
  }
  // A shot that ends in flight lowers the count by one when it held the top slot.
  void FreeInFlight(int32_t slot) {
    slots[size_t(slot)].inUse = 0;
    if (slot == count - 1) --count;
  }
  void Clear() {
    for (T& s : slots) s.inUse = 0;
    count = 0;
  }
  const D3DXVECTOR3* PositionOf(const ShotHandle& h) const {
    if (h.slot < 0 || h.slot >= SHOT_TABLE_SLOTS) return nullptr;
    const T& s = slots[size_t(h.slot)];
    return s.inUse && s.launch == h.launch ? &s.position : nullptr;
  }
};

extern ShotTable<Projectile> g_Projectiles;
extern ShotTable<PlasmaShot> g_PlasmaShots;
extern ShotTable<NeedleShot> g_NeedleShots;
extern std::array<MolotovFire, MOLOTOV_FIRES> g_MolotovFires;

// The models and emitters of the shots (handles -1 until loaded).
struct ProjectileAssetSet {
  int32_t kindModels[4] = {-1, -1, -1, -1};
  int32_t shotModels[6] = {-1, -1, -1, -1, -1, -1};
  int32_t kindEmitter = -1;  // kind 0's own emitter
  int32_t bowTrail = -1, rocketTrail = -1, grenadeTrail = -1, spareBoom = -1;
  int32_t boomColumns[4][16];
  int32_t plasmaColumns[4][8];
  int32_t plasmaTrail = -1;
};
extern ProjectileAssetSet ProjectileAssets;

// ---- projectiles -------------------------------------------------------------------
int32_t LaunchProjectile(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float speed, float damage,
                         int32_t owner, uint8_t kind, ShotHandle* out);
void UpdateProjectiles();
// Level load: the tables cleared, the models, emitters and tools of the shots loaded.
void LoadProjectileAssets();
void ClearProjectiles();
NxActor* CreateGrenadeActor(int32_t model, const D3DXMATRIX& world, const D3DXVECTOR3& velocity);
void PlayExplosionEffects(const D3DXVECTOR3& position);
void PlayBowExplosionEffects(const D3DXVECTOR3& position);
// A thrown grenade's body (actor group 20) touched something.
void ThrownGrenadeContact(NxContactPair& pair, uint32_t events);
// The thrown tools' numbers (grenade, molotov): the scripts' values, 40 and 41 without them.
int32_t ThrownToolNumber(int which);

// Level load: the projectile, molotov, plasma and needle assets in that order.
void LoadShotAssets();

// ---- molotov fires -----------------------------------------------------------------
void LoadMolotovFires();
void ClearMolotovFires();
void StartMolotovFire(const D3DXVECTOR3& position, float radius);
void UpdateMolotovFires();

// ---- plasma shots ------------------------------------------------------------------
int32_t LaunchPlasmaShot(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float speed, float damage,
                         int32_t owner, uint32_t colour, ShotHandle* out);
void UpdatePlasmaShots();
void LoadPlasmaAssets();
void PlayPlasmaExplosionEffects(const D3DXVECTOR3& position, uint32_t colour);

// ---- needle shots ------------------------------------------------------------------
int32_t LaunchNeedleShot(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float speed, float damage,
                         int32_t owner, uint8_t kind, ShotHandle* out);
void UpdateNeedleShots();
void LoadNeedleAssets();

// ---- shared by the shot tables -------------------------------------------------------
namespace shots {
using ::Centred;
using ::Finite;
float Unit01();
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v);
// The elevation of a step: the angle above the horizontal, negative downward.
float StepElevation(const D3DXVECTOR3& step);
bool OutsideLevel(const D3DXVECTOR3& p);
void DrawModel(int32_t model, const D3DXVECTOR3& position, const D3DXMATRIX& rotation);
// A placed model struck by a shot: its hit state, impulse, point and force, then its trigger.
void StrikeModel(int32_t model, uint8_t state, const D3DXVECTOR3& impulse, const D3DXVECTOR3& point, float force);
// A one-shot emitter fired at a point: cleared, placed, stepped once, finished.
void FireOnce(int32_t emitter, const D3DXVECTOR3& position);
// A person struck by a shot: the hit record, the hand-back to its AI, alarm,
// pain or death sounds and attitude, the half-chance hit reaction.
void StrikePerson(int32_t person, int32_t owner, const D3DXVECTOR3& direction, const D3DXVECTOR3& point, float force);
// Half the time one of the three hit motions at 61-63 past the person's motion base.
void HitReaction(int32_t person);
// The one-shot projectile sounds: 0, 1 explosions, 2 plasma, 3 water splash.
void PlayProjectileSound(int group, const D3DXVECTOR3& position);
}  // namespace shots
