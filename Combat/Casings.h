#pragma once
// Spent cartridge cases: a fixed pool of 512 cases that fly out of a weapon,
// fall, bounce off the level a few times with a clink, tumble and vanish after
// five seconds. Pure decoration: no physics bodies, nothing saved.
#include <array>
#include <cstdint>
#include <functional>

#include "Platform/D3DXMath.h"

constexpr size_t CASING_SLOTS = 512;
constexpr uint8_t CASING_KINDS = 3;  // 7.62 mm, 9 mm, 19.5 x 76
constexpr float CASING_LIFE = 5.0f;  // seconds of world time
constexpr int CASING_RAY_GROUPS = 135;  // groups 0, 1, 2 and 7

struct Casing {
  uint8_t inUse = 0;
  uint8_t kind = 0;
  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 velocity{0, 0, 0};  // world units per frame step
  D3DXVECTOR3 spin{0, 0, 0};      // yaw, pitch and roll rates, radians per frame step
  D3DXVECTOR3 angles{0, 0, 0};    // yaw, pitch, roll
  float gravityFactor = 0.5f;
  float spawnTime = 0;
  float life = CASING_LIFE;
  int32_t person = -1;
  uint8_t bouncesLeft = 0;
};

struct CasingTable {
  std::array<Casing, CASING_SLOTS> casings;
  uint32_t count = 0;  // one past the highest slot that may be in use
};
extern CasingTable g_Casings;

// The case models per kind and the two clink sets (9 mm for kinds 0 and 1,
// 19.5 x 76 for kind 2); -1 when not loaded.
struct CasingAssets {
  std::array<int32_t, CASING_KINDS> models{{-1, -1, -1}};
  std::array<std::array<int32_t, 4>, 2> clinks{{{{-1, -1, -1, -1}}, {{-1, -1, -1, -1}}}};
  bool loaded = false;  // for the level in play
};
extern CasingAssets g_CasingAssets;

// What the update draws and plays goes through combat.drawCasing (slot,
// first-person projection) and combat.casingClink (set 0 or 1, point), which
// WireCasingServices sets (tests record them; the benchmark leaves the models
// out).
void WireCasingServices();

// A model drawn once, unanimated, at a world matrix (none: nothing). A given
// `colour` (0xAARRGGBB) is the model's colour for this draw only.
void DrawModelOnce(int32_t model, const D3DXMATRIX& world, const D3DXVECTOR3& centre, uint8_t lit,
                   const uint32_t* colour = nullptr);

// The table emptied and the models and clinks loaded; the first case of a
// level loads them when the level load has not.
void LoadCasingAssets();
// The table emptied and the assets forgotten (a new level starts).
void ClearCasings();
// The model of a case kind (the assets loaded first when the level load has
// not); -1 for an unknown kind or a model that did not load.
int32_t CasingModel(uint8_t kind);
// One case from `from` toward `to` at `speed`; dropped when the pool is full
// or the kind is unknown (logged once).
void SpawnCasing(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float speed, uint8_t kind, int32_t person);
// Moves, bounces, expires and draws every case (the combat frame step).
void UpdateCasings();
// One clink of a set of four handles at a point: the first one not playing.
void PlayCasingSound(const std::array<int32_t, 4>& handles, const D3DXVECTOR3& point);
