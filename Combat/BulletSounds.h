#pragma once
// The bullet sound bank: the fly-by whistles of bullets in flight and the
// impact sounds of strikes on surface materials. The bank is eight copy
// blocks; every sound is loaded once into each block. Fly-by sounds get a
// sound slot of their own in every block (up to eight bullets of one group
// whistle at once); impact sounds are shared, so all blocks hold the same
// handle. Unloaded entries are -1; the counts of block 0 are the ones read.
#include <array>
#include <cstdint>
#include <functional>

#include "Platform/D3DXMath.h"

constexpr int SOUND_COPY_BLOCKS = 8;
constexpr int FLYBY_GROUPS = 8, FLYBY_VARIANTS = 8;
// One impact sound group per surface material number, so every material of
// the level's table (0..63) has room in the bank.
constexpr int IMPACT_SOUND_GROUPS = 64;
constexpr int IMPACT_SOUND_SETS = 8, IMPACT_VARIANTS = 4;

constexpr const char* FLYBY_SOUND_FILE = "sounds/predmet/zar_9mm/bfly/bfly_00.wav";
constexpr const char* DEFAULT_IMPACT_FOLDER = "sounds/predmet/zar_9mm/steps/";

struct SoundCopyBlock {
  int32_t flyBy[FLYBY_GROUPS][FLYBY_VARIANTS];
  int32_t flyByCount[FLYBY_GROUPS];
  int32_t impact[IMPACT_SOUND_GROUPS][IMPACT_SOUND_SETS][IMPACT_VARIANTS];
  int32_t impactCount[IMPACT_SOUND_GROUPS][IMPACT_SOUND_SETS];
};
struct BulletSoundBank {
  std::array<SoundCopyBlock, SOUND_COPY_BLOCKS> blocks;
};
extern BulletSoundBank g_BulletSounds;

// How the bank loads one sound file (combat.loadBankSound, set to
// LoadBankSound; a test may record): a sound slot handle or -1, loaded
// through the sound slots (3D, volume 0, idle).
int32_t LoadBankSound(const char* file, float minDistance, float maxDistance, bool looping, bool shared);

// Every handle -1 and every count 0 (a level's sounds are freed with it).
void ClearBulletSoundBank();
// The numbered variants of one fly-by sound ("bfly_00.wav", "bfly_01.wav", ...
// up to `count`) into one group of one copy block; the series ends at the
// first file that does not load. Nothing while sound is off.
void LoadFlyBySounds(const char* name, int32_t block, int32_t group, uint32_t count);
// The four variants ("hit_00.wav" .. "hit_03.wav") of one impact set for every
// surface material the level uses, from the folder's "steps/<material>/"
// part, into one copy block. A folder shorter than ten characters selects
// DEFAULT_IMPACT_FOLDER. Nothing while sound is off.
void LoadImpactSoundSet(int32_t block, int32_t set, const char* folder);

// The bullet's fly-by whistle: an idle copy of a variant of the bullet kind's
// group starts at the bullet. No idle copy: the bullet flies silently.
void StartBulletFlyBySound(int32_t slot);
// One impact sound of the material's group (set 0) at the bullet's position,
// started at once.
void PlayBulletImpactSound(int32_t slot, int32_t material);
