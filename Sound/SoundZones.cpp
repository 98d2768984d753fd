// Sound zones and the level ambience: zone picking by the camera, crossfades
// between the level ambience and the zone sounds, the variants, and the pauses
// of the placed level sounds.
#include "Sound/SoundZones.h"

#include <climits>
#include <cmath>

#include "Misc/GameConfig.h"
#include "Platform/MsRand.h"
#include "Sound/SoundRandom.h"
#include "Sound/Sound.h"

std::vector<SoundZone> SoundZones;
std::vector<LevelSound> LevelSounds;

// The zone the ambience is heading for, -1 for the level's own; fadedSoundZone is the one whose
// fade is complete. While the two differ, UpdateZoneAmbience runs a crossfade.
int32_t currentSoundZone = -1;
int32_t fadedSoundZone = -1;
// Progress of the crossfade in volume units; 0 means none is running, and PickCameraSoundZone
// changes the zone only then.
float zoneFadeTimer = 0.0f;
int32_t zoneFadeDepth = ZONE_FADE_DEPTH;
int32_t currentVariantSlot = -1;
// 0 means that no pause has been drawn yet.
float variantWait = 0.0f;
float variantWaitStart = 0.0f;

namespace {

// A slot index read from a record or kept across levels, checked against the table.
SoundSlot* ValidSlot(int32_t index) {
  if (index < 0 || size_t(index) >= SoundSlotTable.size()) return nullptr;
  return SoundSlotTable[size_t(index)];
}

const SoundZone* Zone(int32_t index) {
  if (index < 0 || size_t(index) >= SoundZones.size()) return nullptr;
  return &SoundZones[size_t(index)];
}

// A value in 0..bound-1 from the engine's generator.
int RandomBelow(float bound) {
  if (bound == 0.0f) return 0;
  const int v = int(bound * float(SoundRand()) / float(MS_RAND_MAX));
  // The highest draw gives bound itself, which is stepped back: 4 becomes 3.
  return float(v) < bound ? v : v - 1;
}

// A volume computed from level data, truncated and kept within 32 bits.
int32_t VolumeOf(double volume) {
  // The negated test also sends NaN here; converting it, or a value out of range, to int32_t would
  // be undefined.
  if (!(volume > double(INT32_MIN))) return INT32_MIN;
  if (volume >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(volume);
}

// Sets a faded slot's own volume and applies it at once.
void SetFadeVolume(int32_t index, double volume) {
  SoundSlot* s = ValidSlot(index);
  if (!s) return;
  s->volume = VolumeOf(volume);
  s->useEffectsVolume = true;
  s->active = true;
  if (s->buffer) s->buffer->SetVolume(AttenuateVolume(s->volume, GameConfig.effectsVolume, index));
}

// The end of a crossfade: the faded-in slot at its own volume (its flags stay).
void SetFinalVolume(int32_t index, int32_t volume) {
  SoundSlot* s = ValidSlot(index);
  if (!s) return;
  s->volume = volume;
  if (s->buffer) s->buffer->SetVolume(AttenuateVolume(volume, GameConfig.effectsVolume, index));
}

void StopSlot(int32_t index) {
  if (ValidSlot(index)) StopSound(index);
}

void MarkAmbience(int32_t index) {
  if (SoundSlot* s = ValidSlot(index)) s->useEffectsVolume = true;
}

void ScheduleVariants(const SoundZone* zone) {
  SoundSlot* playing = ValidSlot(currentVariantSlot);
  // No pause is drawn while the last variant is active, so its playing time does not count towards
  // the pause.
  if (playing && playing->active) return;
  const float gameTime = SoundFrame.gameTime;
  if (variantWait == 0.0f) {
    const float centre = float(zone ? zone->variantPauseCentre : LevelAmbience.variantPauseCentre);
    const float spread = float(zone ? zone->variantPauseSpread : LevelAmbience.variantPauseSpread);
    // Two separate statements fix the order of the draws; inside one expression it would be
    // unspecified.
    const int a = SoundRand();
    const int b = SoundRand();
    variantWaitStart = gameTime;
    // The difference of two draws favours values near the centre. With centre 10 and spread 4, a
    // difference of 32767 gives 12 and -32767 gives 8.
    variantWait = centre + float(a - b) / 65534.0f * spread;
    return;
  }
  if (gameTime - variantWaitStart < variantWait) return;
  variantWait = 0.0f;
  const int32_t* variants = zone ? zone->variantSlots : LevelVariantSlots;
  // An entry of -1 starts nothing, and the next call draws a new pause: a zone with two variants
  // stays silent at about half of its turns.
  currentVariantSlot = variants[RandomBelow(4)];
  if (SoundSlot* s = ValidSlot(currentVariantSlot)) {
    s->useEffectsVolume = true;
    s->active = true;
    s->restart = true;
    s->held = false;
    s->free = false;
  }
}

}  // namespace

void ResetSoundZoneState() {
  currentSoundZone = -1;
  fadedSoundZone = -1;
  zoneFadeTimer = 0.0f;
  zoneFadeDepth = ZONE_FADE_DEPTH;
  currentVariantSlot = -1;
  variantWait = 0.0f;
  variantWaitStart = 0.0f;
  eaxEnvironmentIndex = 0;
}

void InitSoundZones() {
  const Vec3 origin(0, 0, 0);
  for (SoundZone& z : SoundZones) {
    D3DXMATRIX toOrigin, rotation, back;
    D3DXMatrixTranslation(&toOrigin, -z.centre.x, -z.centre.y, -z.centre.z);
    D3DXMatrixRotationY(&rotation, -D3DXToRadian(z.rotationY));
    D3DXMatrixTranslation(&back, z.centre.x, z.centre.y, z.centre.z);
    // Vectors multiply from the left, so the order is: centre to origin, turn back by rotationY,
    // return. A world point then lies in the zone's unturned frame and can be tested against plain
    // bounds.
    D3DXMatrixMultiply(&z.matrix, &toOrigin, &rotation);
    D3DXMatrixMultiply(&z.matrix, &z.matrix, &back);
    z.boundsMin = z.centre - z.halfSize;
    z.boundsMax = z.centre + z.halfSize;
    // Every zone starts without slots, so that a zone without a sound never
    // names slot 0 of the table.
    z.soundSlot = -1;
    for (int32_t& v : z.variantSlots) v = -1;
    // Zones without a sound still need the matrix and bounds set above, since they choose the EAX
    // environment.
    if (z.excluded != 0 || z.hasSound == 0) continue;
    // The 1 after the position is the loop value: the zone's sound repeats, while the variants
    // below pass 0.
    z.soundSlot = LoadSound(z.soundName, 0, -1.0f, z.soundVolume, false, &origin, 1, false, false);
    MarkAmbience(z.soundSlot);
    std::vector<std::string> names = NumberedSoundVariants(z.variantName);
    for (size_t k = 0; k < names.size() && k < 4; ++k) {
      z.variantSlots[k] = LoadSound(names[k].c_str(), 0, -1.0f, z.variantVolume, false, &origin, 0, false, false);
      MarkAmbience(z.variantSlots[k]);
    }
  }
}

void LoadLevelSoundSlots() {
  for (LevelSound& r : LevelSounds) {
    r.slot = LoadSound(r.fileName, r.minDistance, r.maxDistance, r.volume, r.is3D != 0, &r.position, r.loop, false,
                       false);
    if (SoundSlot* s = ValidSlot(r.slot)) s->active = r.enabled != 0;
    r.wait = 0.0f;
    r.waitStart = 0.0f;
  }
}

void PickCameraSoundZone() {
  eaxEnvironmentIndex = 0;
  uint32_t best = 0;
  bool inSoundZone = false;
  int32_t candidate = -1;
  const Vec3& camera = SoundListenerState.position;
  for (size_t i = 0; i < SoundZones.size(); ++i) {
    const SoundZone& z = SoundZones[i];
    // Equal priority passes, so of two overlapping zones of the same kind and priority the later
    // in the table wins.
    if (z.enabled == 0 || z.excluded != 0 || z.priority < best) continue;
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &camera, &z.matrix);
    const bool inside = p.x > z.boundsMin.x && p.x < z.boundsMax.x && p.y > z.boundsMin.y && p.y < z.boundsMax.y &&
                        p.z > z.boundsMin.z && p.z < z.boundsMax.z;
    if (!inside) continue;
    best = z.priority;
    if (z.hasSound != 0) {
      inSoundZone = true;
      // No candidate while a fade runs or when the zone is already current; a change of zone waits
      // until the fade has ended.
      candidate = (int32_t(i) == currentSoundZone || zoneFadeTimer != 0.0f) ? -1 : int32_t(i);
    } else {
      eaxEnvironmentIndex = z.eaxEnvironment;
    }
  }
  if (inSoundZone && candidate != -1) {
    currentSoundZone = candidate;
    const SoundZone& z = SoundZones[size_t(candidate)];
    if (SoundSlot* s = ValidSlot(z.soundSlot)) {
      // Starts below its own volume, so that it is not heard in full before UpdateZoneAmbience
      // fades it in.
      s->volume = VolumeOf(double(z.soundVolume) - ZONE_START_ATTENUATION);
      s->active = true;
      s->restart = true;
    }
  }
  if (zoneFadeTimer == 0.0f && !inSoundZone) currentSoundZone = -1;
  // Comes last so that water overrides the environment of a zone.
  if (SoundFrame.cameraInWater) eaxEnvironmentIndex = UNDERWATER_EAX_ENVIRONMENT;
}

// A fade moves both sounds by the same amount. With a depth of 1000 and a timer of 250, a zone of
// volume -500 plays at -1250 while a level ambience of -600 sinks to -850. At the full depth the
// old sound is stopped and the new one set to its exact volume.
void UpdateZoneAmbience() {
  // Zone numbers of an earlier level mean the level ambience.
  if (!Zone(currentSoundZone)) currentSoundZone = -1;
  if (!Zone(fadedSoundZone)) fadedSoundZone = -1;
  const int32_t cur = currentSoundZone;
  const int32_t old = fadedSoundZone;
  const float depth = float(zoneFadeDepth);
  const float step = 30.0f * SoundFrame.frameFactor;
  if (cur != -1 && old != cur) {
    // Into a zone, from the level ambience or from another zone.
    const SoundZone& in = SoundZones[size_t(cur)];
    const int32_t outSlot = old == -1 ? LevelAmbientSlot : SoundZones[size_t(old)].soundSlot;
    const double outVolume = old == -1 ? LevelAmbience.ambientVolume : SoundZones[size_t(old)].soundVolume;
    zoneFadeTimer += step;
    if (zoneFadeTimer < depth) {
      SetFadeVolume(in.soundSlot, double(in.soundVolume) - depth + zoneFadeTimer);
      SetFadeVolume(outSlot, outVolume - zoneFadeTimer);
    } else {
      fadedSoundZone = cur;
      zoneFadeTimer = 0.0f;
      StopSlot(outSlot);
      SetFinalVolume(in.soundSlot, in.soundVolume);
    }
  } else if (cur == -1 && old != -1) {
    // Back to the level ambience.
    const SoundZone& out = SoundZones[size_t(old)];
    zoneFadeTimer += step;
    if (zoneFadeTimer < depth) {
      SetFadeVolume(out.soundSlot, double(out.soundVolume) - zoneFadeTimer);
      SetFadeVolume(LevelAmbientSlot, double(LevelAmbience.ambientVolume) - depth + zoneFadeTimer);
    } else {
      fadedSoundZone = -1;
      zoneFadeTimer = 0.0f;
      StopSlot(out.soundSlot);
      SetFinalVolume(LevelAmbientSlot, LevelAmbience.ambientVolume);
    }
  }
  ScheduleVariants(Zone(currentSoundZone));
}

// Runs a cycle per sound: playing, then a random pause of up to maxPause, then restart. With
// maxPause 20, a draw at half of MS_RAND_MAX waits 10. A maxPause of 0 leaves a finished sound
// alone here.
void UpdateLevelSoundPauses() {
  if (!GameConfig.soundOn) return;
  const float gameTime = SoundFrame.gameTime;
  for (LevelSound& r : LevelSounds) {
    SoundSlot* s = ValidSlot(r.slot);
    if (!s || !s->buffer) continue;
    if (r.enabled == 0) s->active = false;
    uint32_t status = 0;
    s->buffer->GetStatus(&status);
    if (status & DSBSTATUS_PLAYING) continue;
    if (r.wait != 0.0f) {
      if (gameTime - r.waitStart >= r.wait) {
        r.wait = 0.0f;
        s->restart = true;
      }
    } else if (r.maxPause != 0) {
      r.waitStart = gameTime;
      // A draw of 0 looks like no pause, so the next call draws again.
      r.wait = float(SoundRand()) / float(MS_RAND_MAX) * float(r.maxPause);
    }
  }
}
