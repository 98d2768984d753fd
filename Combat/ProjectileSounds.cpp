/*
 * Manages the positioned voices of shots in flight and of their explosions and splashes. The
 * loaders fill fixed tables with sound handles and mark each loaded slot as held, meaning idle.
 * Starting a sound draws a variant at random, looks through the copy blocks for a held slot and
 * clears the flag, so that no other use can take it. The returned handle is kept by the shot,
 * which moves the voice each step and gives it back through StopSoundSlot. A handle of -1 stands
 * for no voice throughout, so silent shots need no special case.
 */
#include "Combat/ProjectileSounds.h"

#include <algorithm>
#include <string>

#include "Combat/Projectiles.h"
#include "Misc/GameConfig.h"
#include "file_system/file_system.h"
#include "Misc/Services.h"
#include "Sound/Sound.h"
#include "persons/Groups.h"

SoundSetTable ProjectileSoundSets, PlasmaSoundSets, NeedleSoundSets;
// The index is the copy group number that the loader fills and callers pass, so the order matters:
// ExplodeFlying asks for group 3 to get the splash.
const char* const ProjectileOneShotSounds[4] = {
    "sounds/predmet/explosion/explosion_01.wav", "sounds/predmet/explosion/explosion_02.wav",
    "sounds/predmet/explosion/explosion_plazma.wav", "sounds/predmet/explosion/watersplash.wav"};

// Forgets the handles without stopping any sound. With -1 in every entry, each lookup finds no
// voice until a loader has run.
void SoundSetTable::Clear() {
  for (SoundSetBlock& b : blocks) {
    std::fill(&b.numbered[0][0], &b.numbered[0][0] + SOUND_SET_GROUPS * SOUND_SET_VARIANTS, -1);
    std::fill(&b.copies[0][0], &b.copies[0][0] + SOUND_SET_GROUPS * SOUND_SET_VARIANTS, -1);
    std::fill(std::begin(b.numberedCount), std::end(b.numberedCount), 0);
    std::fill(std::begin(b.copyCount), std::end(b.copyCount), 0);
  }
}

namespace {

bool InRange(int32_t copy, int32_t group) {
  return copy >= 0 && copy < SOUND_SET_BLOCKS && group >= 0 && group < SOUND_SET_GROUPS;
}

SoundSetTable& TableOf(SoundSetMember member) {
  switch (member) {
    case SoundSetMember::Plasma: return PlasmaSoundSets;
    case SoundSetMember::Needle: return NeedleSoundSets;
    default: return ProjectileSoundSets;
  }
}

// The slot of a set handle, or null (-1, never loaded, sound off).
SoundSlot* VoiceOf(int32_t handle) {
  // The bounds come first, because the handle is used as an index just below.
  if (handle < 0 || size_t(handle) >= SoundSlotTable.size() || CheckSoundIndex(handle) < 0) return nullptr;
  return SoundSlotTable[size_t(handle)];
}

// The first idle copy of (group, variant) over the blocks of a table's
// numbered or copy groups; -1 none.
int32_t IdleVoice(const SoundSetTable& t, bool numbered, int group, int variant) {
  if (variant < 0 || variant >= SOUND_SET_VARIANTS) return -1;
  for (const SoundSetBlock& b : t.blocks) {
    const int32_t handle = numbered ? b.numbered[group][variant] : b.copies[group][variant];
    // A slot counts as idle only while held is set. If blocks 0 and 1 are busy with variant 2, the
    // copy in block 2 is returned.
    SoundSlot* s = VoiceOf(handle);
    if (s && s->held) return handle;
  }
  return -1;
}

// Takes a voice for a use at a point: not idle, wanted, restarted, the
// acoustic preset applied anew (unless `keepPreset`).
SoundSlot& TakeVoice(int32_t handle, const D3DXVECTOR3& at, bool releaseWhenDone, bool keepPreset) {
  // The handle is used unchecked, so it must come straight from IdleVoice.
  SoundSlot& s = *SoundSlotTable[size_t(handle)];
  s.holdAfterStop = releaseWhenDone;
  s.held = false;
  s.position = Vec3(at);
  s.velocity = Vec3(0, 0, 0);
  s.active = true;
  s.restart = true;
  if (!keepPreset) s.occlusionPreset = -2;
  return s;
}

// Only marks the voice as wanted; unlike PlayProjectileSound it does not call PlaySound. When
// every copy of the drawn variant is busy, no other variant is tried.
int32_t StartFlyBy(const SoundSetTable& t, const D3DXVECTOR3& at, bool keepPreset) {
  if (!GameConfig.soundOn) return -1;
  // Block 0 speaks for all blocks, since LoadProjectileSoundSets fills each of them from the same
  // files.
  const int variant = RandomInt(float(t.blocks[0].numberedCount[0]));
  const int32_t handle = IdleVoice(t, true, 0, variant);
  if (handle != -1) TakeVoice(handle, at, false, keepPreset);
  return handle;
}

void FollowShot(int32_t handle, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) {
  if (!GameConfig.soundOn) return;
  if (SoundSlot* s = VoiceOf(handle)) {
    s->position = Vec3(position);
    s->velocity = Vec3(velocity);
  }
}

template <class Table>
auto* LiveShot(Table& table, int32_t slot) {
  // Tests the index against the table only, not whether the shot is in use.
  return slot >= 0 && size_t(slot) < table.slots.size() ? &table.slots[size_t(slot)] : nullptr;
}

}  // namespace

void LoadNumberedSoundSet(SoundSetMember member, const char* file, int32_t copy, int32_t group, uint32_t n) {
  if (!GameConfig.soundOn || !file || !InRange(copy, group)) return;
  SoundSetBlock& b = TableOf(member).blocks[size_t(copy)];
  n = std::min<uint32_t>(n, SOUND_SET_VARIANTS);
  // The group is emptied before the name is checked, so a rejected name leaves it with no
  // variants.
  b.numberedCount[group] = 0;
  for (uint32_t i = 0; i < n; ++i) b.numbered[group][i] = -1;
  const std::string name(file);
  const size_t dot = name.find('.');
  if (dot == std::string::npos || dot < 2 || n == 0) return;
  const float minDistance = member == SoundSetMember::Needle ? 80.0f : 30.0f;
  for (uint32_t i = 0; i < n; ++i) {
    // Replaces the two digits before the dot: for i = 3, "bfly_00.wav" becomes "bfly_03.wav". The
    // first dot in the whole path counts, so folder names must not contain one.
    const std::string variant = name.substr(0, dot - 2) + char('0' + i / 10) + char('0' + i % 10) + ".wav";
    // The series ends at its first missing variant; only a missing first one
    // is a sound the game folder lacks (the loader reports it).
    if (i > 0 && !ResFileExists(variant.c_str())) return;
    const int32_t handle = CallService(g_App.combat.loadBankSound, variant.c_str(), minDistance, 2500.0f, true, false);
    b.numbered[group][i] = handle;
    // Stopping here keeps the loaded variants contiguous from 0, so the count can serve as the
    // range of the random draw.
    if (handle == -1) return;
    ++b.numberedCount[group];
    // Without this mark IdleVoice would never offer the slot.
    if (SoundSlot* s = VoiceOf(handle)) s->held = true;
  }
}

void LoadSoundCopies(const char* file, int32_t copy, int32_t group, uint32_t n) {
  if (!GameConfig.soundOn || !file || !InRange(copy, group)) return;
  SoundSetBlock& b = ProjectileSoundSets.blocks[size_t(copy)];
  n = std::min<uint32_t>(n, SOUND_SET_VARIANTS);
  b.copyCount[group] = 0;
  for (uint32_t i = 0; i < n; ++i) b.copies[group][i] = -1;
  std::string name(file);
  const size_t dot = name.find('.');
  if (dot == std::string::npos || n == 0) return;
  // Whatever follows the first dot is replaced by ".wav".
  name = name.substr(0, dot) + ".wav";
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t handle = CallService(g_App.combat.loadBankSound, name.c_str(), 30.0f, 5000.0f, false, true);
    b.copies[group][i] = handle;
    if (handle == -1) return;
    ++b.copyCount[group];
    if (SoundSlot* s = VoiceOf(handle)) s->held = true;
  }
}

void LoadProjectileSoundSets() {
  ProjectileSoundSets.Clear();
  PlasmaSoundSets.Clear();
  NeedleSoundSets.Clear();
  for (int32_t copy = 0; copy < SOUND_SET_BLOCKS; ++copy) {
    LoadNumberedSoundSet(SoundSetMember::Projectile, ROCKET_FLYBY_SOUND, copy, 0, SOUND_SET_VARIANTS);
    for (int32_t group = 0; group < 4; ++group)
      LoadSoundCopies(ProjectileOneShotSounds[group], copy, group, SOUND_SET_VARIANTS);
    LoadNumberedSoundSet(SoundSetMember::Plasma, PLASMA_FLYBY_SOUND, copy, 0, SOUND_SET_VARIANTS);
    LoadNumberedSoundSet(SoundSetMember::Needle, NEEDLE_FLYBY_SOUND, copy, 0, SOUND_SET_VARIANTS);
  }
}

void StartProjectileFlyBySound(int32_t slot) {
  if (Projectile* s = LiveShot(g_Projectiles, slot)) {
    // StartFlyBy also returns -1 on failure, so a handle left by the slot's previous shot is never
    // followed or stopped.
    s->flyBySound = -1;
    s->flyBySound = StartFlyBy(ProjectileSoundSets, s->position, false);
  }
}

void StartPlasmaFlyBySound(int32_t slot) {
  if (PlasmaShot* s = LiveShot(g_PlasmaShots, slot)) {
    s->flyBySound = -1;
    s->flyBySound = StartFlyBy(PlasmaSoundSets, s->position, true);
  }
}

void UpdateProjectileFlyBySound(int32_t slot) {
  if (const Projectile* s = LiveShot(g_Projectiles, slot)) FollowShot(s->flyBySound, s->position, s->velocity);
}

void UpdatePlasmaFlyBySound(int32_t slot) {
  if (const PlasmaShot* s = LiveShot(g_PlasmaShots, slot)) FollowShot(s->flyBySound, s->position, s->velocity);
}

void UpdateNeedleFlyBySound(int32_t slot) {
  if (const NeedleShot* s = LiveShot(g_NeedleShots, slot)) FollowShot(s->flyBySound, s->position, s->velocity);
}

bool PlayProjectileSound(int group, const D3DXVECTOR3& position) {
  if (!GameConfig.soundOn || group < 0 || group >= SOUND_SET_GROUPS) return false;
  const int variant = RandomInt(float(ProjectileSoundSets.blocks[0].copyCount[group]));
  const int32_t handle = IdleVoice(ProjectileSoundSets, false, group, variant);
  if (handle == -1) return false;
  // The position must be set before PlaySound, as the camera distance passed to it is measured
  // from the slot.
  SoundSlot& s = TakeVoice(handle, position, true, false);
  PlaySound(handle, s.loopFlags, true, CameraDistanceSq(s.position));
  return true;
}

// After this the slot may be handed to another shot, so the caller must not go on using its
// handle; StepFlying frees the shot right afterwards.
void StopSoundSlot(int32_t handle) {
  if (!GameConfig.soundOn || handle == -1) return;
  SoundSlot* s = VoiceOf(handle);
  if (!s) return;
  // Fly-by voices are taken with this flag off, so it is turned on here as the voice is returned.
  s->holdAfterStop = true;
  s->held = true;
  s->active = false;
  StopSound(handle);
}
