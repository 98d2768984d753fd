// The bullet sound bank: loading the fly-by and impact sounds, and playing them.
#include "Combat/BulletSounds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Combat/Bullets.h"
#include "Combat/CombatAssets.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/TextTables.h"
#include "Sound/Sound.h"
#include "persons/Groups.h"
#include "persons/PersonSounds.h"

BulletSoundBank g_BulletSounds;

namespace {

// The slot of a bank handle, or null (-1, never loaded, sound off).
SoundSlot* BankSlot(int32_t handle) {
  // The negative test comes first, because -1 turned into size_t would be a huge index. The entry
  // itself may still be null, so callers test the result.
  if (handle < 0 || size_t(handle) >= SoundSlotTable.size() || CheckSoundIndex(handle) < 0) return nullptr;
  return SoundSlotTable[size_t(handle)];
}

// Asks the slot to play at a point: the sound update starts it (now, when
// `startNow`), and it goes back to idle when it has played.
void RequestImpact(int32_t handle, SoundSlot& s, const D3DXVECTOR3& point, bool startNow) {
  // This flag sends the slot back to idle after one play. The fly-by start clears it, because a
  // whistle loops until StopBulletSound ends it.
  s.holdAfterStop = true;
  s.held = false;
  s.position = Vec3(point);
  s.velocity = Vec3(0, 0, 0);
  s.active = true;
  s.restart = true;
  if (startNow) PlaySound(handle, s.loopFlags, true, CameraDistanceSq(s.position));
}

// The first copy of (group, set, a random variant) that is not already asked
// to play, requested at the point. False when the group has no sound of the
// set or every copy is busy.
bool PlayImpact(int32_t set, int32_t material, const D3DXVECTOR3& point, bool startNow) {
  // The ranges are checked before the material is used to look up its sound group, and the group
  // is checked again before it indexes the bank.
  if (!GameConfig.soundOn || set < 0 || set >= IMPACT_SOUND_SETS || material < 0 || material >= MATERIAL_COUNT)
    return false;
  const int32_t group = CombatMaterialOf(material).soundGroup;
  if (group < 0 || group >= IMPACT_SOUND_GROUPS) return false;
  const int32_t count = g_BulletSounds.blocks[0].impactCount[group][set];
  if (count <= 0) return false;
  // The variant is drawn once and then searched for in the blocks in order; if each copy of it is
  // busy, no other variant is tried.
  const int variant = RandomInt(float(count));
  for (const SoundCopyBlock& block : g_BulletSounds.blocks) {
    const int32_t handle = block.impact[group][set][variant];
    SoundSlot* s = BankSlot(handle);
    // Skips a copy that is missing or already asked to play, so a running sound isn't cut off and
    // moved to the new point.
    if (!s || s->active) continue;
    RequestImpact(handle, *s, point, startNow);
    return true;
  }
  return false;
}

bool ValidBlock(int32_t block) { return block >= 0 && block < SOUND_COPY_BLOCKS; }

}  // namespace

int32_t LoadBankSound(const char* file, float minDistance, float maxDistance, bool looping, bool shared) {
  return LoadSound(file, minDistance, maxDistance, 0, true, nullptr, looping ? 1 : 0, true, shared);
}

void ClearBulletSoundBank() {
  for (SoundCopyBlock& b : g_BulletSounds.blocks) {
    // Each array is filled as one flat run from its first element, so the length must be the
    // product of all its dimensions: 8 * 8 = 64 handles here, 64 * 8 * 4 = 2048 for the impacts.
    std::fill(&b.flyBy[0][0], &b.flyBy[0][0] + FLYBY_GROUPS * FLYBY_VARIANTS, -1);
    std::fill(std::begin(b.flyByCount), std::end(b.flyByCount), 0);
    std::fill(&b.impact[0][0][0], &b.impact[0][0][0] + IMPACT_SOUND_GROUPS * IMPACT_SOUND_SETS * IMPACT_VARIANTS, -1);
    std::fill(&b.impactCount[0][0], &b.impactCount[0][0] + IMPACT_SOUND_GROUPS * IMPACT_SOUND_SETS, 0);
  }
}

void LoadFlyBySounds(const char* name, int32_t block, int32_t group, uint32_t count) {
  if (!GameConfig.soundOn || !name || !ValidBlock(block) || group < 0 || group >= FLYBY_GROUPS) return;
  SoundCopyBlock& b = g_BulletSounds.blocks[size_t(block)];
  count = std::min<uint32_t>(count, FLYBY_VARIANTS);
  // The group is emptied before the name is looked at, so a name that can't be used leaves it
  // silent and without stale handles.
  b.flyByCount[group] = 0;
  for (uint32_t i = 0; i < count; ++i) b.flyBy[group][i] = -1;
  const std::string base(name);
  // Takes the first dot as the start of the extension and the two characters before it as the
  // number, so folder names must hold no dot. "bfly/bfly_00.wav" is cut to "bfly/bfly_", and
  // variant 3 becomes "bfly/bfly_03.wav".
  const size_t dot = base.find('.');
  if (dot == std::string::npos || dot < 2) return;
  for (uint32_t i = 0; i < count; ++i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%2.2u.wav", i);
    const std::string file = base.substr(0, dot - 2) + digits;
    const int32_t handle = CallService(g_App.combat.loadBankSound, file.c_str(), 80.0f, 2500.0f, true, false);
    b.flyBy[group][i] = handle;
    if (handle == -1) return;
    // Counting only loaded files keeps the valid handles at 0 to count - 1, the range from which a
    // variant is later drawn.
    ++b.flyByCount[group];
  }
}

void LoadImpactSoundSet(int32_t block, int32_t set, const char* folder) {
  if (!GameConfig.soundOn || !ValidBlock(block) || set < 0 || set >= IMPACT_SOUND_SETS) return;
  std::string base = folder && std::strlen(folder) >= 10 ? folder : DEFAULT_IMPACT_FOLDER;
  for (char& c : base)
    if (c == '\\') c = '/';
  SoundCopyBlock& b = g_BulletSounds.blocks[size_t(block)];
  for (int k = 0; k < MATERIAL_COUNT; ++k) {
    // The bank is indexed by the material's id, while the name and level tables are indexed by k;
    // the two numbers must not be mixed.
    const int32_t n = MaterialNames[k].id;
    if (n < 0 || n >= IMPACT_SOUND_GROUPS) continue;
    // Cleared before the test for use in the level, so a material this level lacks ends up with no
    // sounds.
    b.impactCount[n][set] = 0;
    for (int32_t& h : b.impact[n][set]) h = -1;
    if (!MaterialInfo[k].usedInLevel) continue;
    // A fresh copy for each material, because SetStepsFolder changes the path it is given.
    std::string path = base;
    SetStepsFolder(path, MaterialNames[k].name);
    for (int i = 0; i < IMPACT_VARIANTS; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "hit_%2.2d.wav", i);
      const int32_t handle = CallService(g_App.combat.loadBankSound, (path + file).c_str(), 60.0f, 2500.0f, false, true);
      b.impact[n][set][i] = handle;
      if (handle == -1) break;
      ++b.impactCount[n][set];
    }
  }
}

void StartBulletFlyBySound(int32_t slot) {
  if (!GameConfig.soundOn || slot < 0 || slot >= BULLET_SLOTS) return;
  Bullet& bullet = g_Bullets.bullets[size_t(slot)];
  const int group = bullet.kind;
  // The kind is unsigned, so the upper limit is the only one to test.
  if (group >= FLYBY_GROUPS) return;
  const int variant = RandomInt(float(g_BulletSounds.blocks[0].flyByCount[group]));
  for (const SoundCopyBlock& block : g_BulletSounds.blocks) {
    const int32_t handle = block.flyBy[group][variant];
    SoundSlot* s = BankSlot(handle);
    // Only a held, that is idle, copy may be taken. Clearing held below claims it for this bullet
    // until StopBulletSound sets it again.
    if (!s || !s->held) continue;
    // The bullet remembers its copy, so that StepBullets can move the sound along and
    // StopBulletSound can give it back.
    bullet.flyBySound = handle;
    s->holdAfterStop = false;
    s->held = false;
    s->position = bullet.position;
    s->velocity = Vec3(0, 0, 0);
    s->active = true;
    s->restart = true;
    PlaySound(handle, s->loopFlags, true, CameraDistanceSq(bullet.position));
    return;
  }
}

void PlayBulletImpactSound(int32_t slot, int32_t material) {
  if (slot < 0 || slot >= BULLET_SLOTS) return;
  // Plays where the bullet is stored, so hit handlers move the bullet to the impact before they
  // call this.
  PlayImpact(0, material, D3DXVECTOR3(g_Bullets.bullets[size_t(slot)].position), true);
}

void PlayImpactSound(int32_t set, int32_t material, const D3DXVECTOR3& point) {
  // Not started at once: the request waits for the sound update.
  PlayImpact(set, material, point, false);
}
