#pragma once
// The projectiles' sound sets: fly-by voices of rockets, plasma balls and
// needles, and the one-shot explosion and splash sounds. Every set is held
// in eight copy blocks: a sound that may be heard several times at once is
// loaded once into each block (its own sound slot each), and a use takes the
// first copy that is idle as its voice.
#include <array>
#include <cstdint>

#include "Platform/D3DXMath.h"

constexpr int SOUND_SET_BLOCKS = 8, SOUND_SET_GROUPS = 8, SOUND_SET_VARIANTS = 8;

struct SoundSetBlock {
  int32_t numbered[SOUND_SET_GROUPS][SOUND_SET_VARIANTS];  // numbered variants (looping, own slots)
  int32_t numberedCount[SOUND_SET_GROUPS];
  int32_t copies[SOUND_SET_GROUPS][SOUND_SET_VARIANTS];  // one-shot copies (shared slots)
  int32_t copyCount[SOUND_SET_GROUPS];
};

struct SoundSetTable {
  std::array<SoundSetBlock, SOUND_SET_BLOCKS> blocks;
  SoundSetTable() { Clear(); }
  void Clear();
};

// The three tables: the projectiles' (fly-by group 0 and the one-shot copy
// groups 0 to 3), the plasma balls' and the needles' (fly-by group 0).
extern SoundSetTable ProjectileSoundSets, PlasmaSoundSets, NeedleSoundSets;
enum class SoundSetMember { Projectile, Plasma, Needle };

// The fly-by and one-shot files the loaders read.
constexpr const char* ROCKET_FLYBY_SOUND = "sounds/predmet/zar_rocket/bfly/bfly_00.wav";
constexpr const char* PLASMA_FLYBY_SOUND = "sounds/predmet/zar_plazma/bfly/bfly_00.wav";
constexpr const char* NEEDLE_FLYBY_SOUND = "sounds/predmet/zar_igla/bfly/bfly_00.wav";
extern const char* const ProjectileOneShotSounds[4];

// Loads up to `n` numbered variants ("..._00.wav", "..._01.wav", ...: the two
// characters before the first "." are the number) of one group of one copy
// block of a member's table, each into a slot of its own, looping and idle;
// the count says how many loaded (the first missing one ends the group; a
// missing variant after the first is not reported).
// Nothing with sound off, a name without ".", a block or group out of range.
void LoadNumberedSoundSet(SoundSetMember member, const char* file, int32_t copy, int32_t group, uint32_t n);
// Loads one file `n` times into a copy group of the projectiles' table,
// sharing: every entry of the group names the one slot of that file.
void LoadSoundCopies(const char* file, int32_t copy, int32_t group, uint32_t n);
// Every set of the level: for each copy block the projectiles' fly-by group
// and the four one-shot groups, the plasma and the needle fly-by groups.
void LoadProjectileSoundSets();

// The fly-by voice of a projectile or plasma ball just launched: a random
// variant, the first idle copy of it becomes the shot's voice (wanted,
// restarted, at the shot); none idle: the shot flies silent. The sound update
// starts it when it is in range.
void StartProjectileFlyBySound(int32_t slot);
void StartPlasmaFlyBySound(int32_t slot);
// The shot's voice follows it (position and velocity). Needles are launched
// without a voice; their set is loaded but nothing plays it.
void UpdateProjectileFlyBySound(int32_t slot);
void UpdatePlasmaFlyBySound(int32_t slot);
void UpdateNeedleFlyBySound(int32_t slot);
// A one-shot voice of copy group `group` at a point (0, 1 explosions, 2 the
// plasma burst, 3 a water splash); no idle copy: no sound. True when played.
bool PlayProjectileSound(int group, const D3DXVECTOR3& position);
// A voice given back: idle again, no longer wanted, stopped. Nothing for -1.
void StopSoundSlot(int32_t handle);
