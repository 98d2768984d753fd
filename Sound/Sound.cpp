// Sound slots and playback: the device, listener space, volume rules and the
// per-frame update.
#include "Sound/Sound.h"

#include <cmath>
#include <cstring>

#include "Misc/SharedState.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Console.h"
#include "Sound/Music.h"
#include "Sound/SoundObject.h"
#include "Sound/SoundZones.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"

SoundListener SoundListenerState;
SoundFrameInputs SoundFrame;

IDirectSound8* SoundDevice = nullptr;
IDirectSound3DListener* SoundListener3D = nullptr;
IKsPropertySet* ListenerProperties = nullptr;
bool soundDeviceReady = false;
uint32_t buffer3DFlags = 0;
GUID sound3DAlgorithm = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Takes world positions into listener space. ListenerRotation holds the turn alone, for
// velocities, which must not be shifted by the camera position.
D3DXMATRIX ListenerMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
D3DXMATRIX ListenerRotation(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
// The environment last sent to the listener. The value -1 differs from the 0 used in menus, so the
// first update after InitSound sends one.
int32_t lastEaxEnvironment = -1;
int32_t firstSound3DIndex = -1;
int32_t duplicateSoundCount = 0;
// Owns its slots, which FreeSoundSlots deletes. A sound is named by its index here, and loops over
// the table use each entry without a null test.
std::vector<SoundSlot*> SoundSlotTable;
// Slot indices of the menu sounds; -1 marks an entry without a sound.
int32_t MenuSoundList[MENU_SOUND_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t eaxEnvironmentIndex = 0;
int32_t WaveTrace = 1;

namespace {

// Gives null for -1 and any other index outside the table, so callers can pass an unset index on.
SoundSlot* Slot(int index) {
  if (index < 0 || size_t(index) >= SoundSlotTable.size()) return nullptr;
  return SoundSlotTable[size_t(index)];
}

// A slot that exists and has a buffer (the guard of the play operations).
SoundSlot* PlayableSlot(int index) {
  if (!GameConfig.soundOn) return nullptr;
  SoundSlot* s = Slot(index);
  return s && s->buffer ? s : nullptr;
}

template <class T>
void ReleasePtr(T*& p) {
  // The pointer is cleared as well, so releasing twice does nothing the second time.
  if (p) p->Release();
  p = nullptr;
}

// The yaw of a flat direction as the persons measure it: in (-2π, 0].
float DirectionYaw(Vec3 d) {
  d.Normalize();
  float angle;
  // With x near zero the quotient z / x is useless, so directions along z get their angle
  // directly.
  if (std::fabs(d.x) <= 0.00001f) {
    angle = d.z >= 0.0f ? float(M_PI / 2) : 4.712389f;
    if (std::fabs(d.z) <= 0.00001f) angle = 0.0f;
  } else {
    angle = std::atan(d.z / d.x);
    // atan covers only half a circle; directions with negative x are turned by the other half.
    if (d.x < 0.0f) angle -= float(M_PI);
  }
  float yaw = -angle;
  if (yaw < -2.0f * float(M_PI)) yaw += 2.0f * float(M_PI);
  // Zero also takes this step: a direction along +x gives -2π, along +z -π/2 and along -x -π.
  if (yaw >= 0.0f) yaw -= 2.0f * float(M_PI);
  return yaw;
}

// PlaySound and PlaySound3D from the volume on; `checkSkip` is PlaySound3D's
// rule that a quiet 3D sound neither starts nor changes.
void PlaySlot(int index, SoundSlot& s, int playFlags, bool restart, float distanceSq, bool checkSkip,
              bool markActive) {
  int v;
  int percent = SlotVolumePercent(s);
  // A distance of -1 means the caller wants no distance rule. Otherwise a 3D sound's loudness
  // comes from the distance alone and s.volume is not used.
  if (distanceSq != -1.0f && s.is3D) {
    float d = std::sqrt(distanceSq);
    // Beyond the range nothing is touched; a buffer already sounding is left for the caller to
    // halt.
    if (s.maxDistance != -1.0f && d > s.maxDistance) return;
    int att = s.maxDistance == -1.0f ? 0 : DistanceAttenuation(d, s.minDistance, s.maxDistance);
    v = AttenuateVolume(att, percent, index);
    if (checkSkip && v <= PLAY3D_SKIP_VOLUME) return;
  } else {
    v = AttenuateVolume(s.volume, percent, index);
  }
  int32_t current = 0;
  s.buffer->GetVolume(&current);
  // The buffer is written only when the volume differs from what it has.
  if (current != v) s.buffer->SetVolume(v);
  UpdateSound3DPosition(index);
  bool start = true;
  // A restart rewinds and plays even when the slot is already playing. Without it, a playing slot
  // only gets its volume, position, occlusion and frequency refreshed.
  if (restart) {
    s.buffer->SetCurrentPosition(0);
  } else {
    if (s.is3D) UpdateSoundOcclusion(index);
    if (s.playing) {
      start = false;
      uint32_t status = 0;
      s.buffer->GetStatus(&status);
      if (!(status & DSBSTATUS_PLAYING)) {
        // A one-shot that has run out loses its flags here, so UpdateSounds does not start it
        // again on the next frame.
        if (playFlags == 0) {
          s.active = false;
          s.playing = false;
        }
        s.occlusionPreset = -2;
        s.buffer->Stop();
        s.held = s.holdAfterStop;
      }
    }
  }
  if (start) {
    s.buffer->Play(0, 0, uint32_t(playFlags));
    s.playing = true;
    s.restart = false;
    // Only PlaySound3D asks for this. A slot started through PlaySound keeps its active flag as it
    // was and may be left to run out by UpdateSounds.
    if (markActive) s.active = true;
  }
  s.buffer->SetFrequency(TimeScaledFrequency());
}

}  // namespace

bool EaxInUse() { return GameConfig.eaxOn != 0 && SoundDevice != nullptr; }

int SlotVolumePercent(const SoundSlot& slot) {
  return slot.useEffectsVolume ? GameConfig.effectsVolume : GameConfig.soundVolume;
}

void RegisterSoundConsoleVars() { RegisterConsoleVar("wave_trace", &WaveTrace); }

bool TestSupport(IKsPropertySet* set, const GUID& propertySet, unsigned long propertyId) {
  if (!set) return false;
  uint32_t support = 0;
  if (DS_FAILED(set->QuerySupport(propertySet, uint32_t(propertyId), &support))) return false;
  uint32_t both = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
  // Both the get and the set bit are needed; a property with only one of them counts as
  // unsupported.
  return (support & both) == both;
}

void BuildListenerMatrix() {
  const SoundListener& l = SoundListenerState;
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, -l.position.x, -l.position.y, -l.position.z);
  Vec3 d = l.lookAt - l.position;
  // The height difference is dropped, so looking up or down does not tilt the listener.
  d.y = 0.0f;
  // The quarter turn makes +z the forward direction: a camera looking along +z has yaw -π/2, which
  // gives 0 and no rotation. This fits the fixed orientation that InitSound sets.
  float yaw = DirectionYaw(d) + float(M_PI / 2);
  D3DXMatrixRotationY(&ListenerRotation, -yaw);
  // Translation first, then rotation, so the world turns about the listener and not about the
  // world origin.
  D3DXMatrixMultiply(&ListenerMatrix, &t, &ListenerRotation);
}

// Prepares the music output even when sound effects are off, then creates the device and tests
// what it can do. A failed hardware or EAX test switches that setting off, releases everything and
// goes round the loop again. As the setting is off by then, the same test cannot force another
// round.
void InitSound() {
  InitOcclusionPresets();
  OpenMusicDevice();
  if (!GameConfig.soundOn) {
    soundDeviceReady = false;
    return;
  }
  const uint32_t softwareFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE;
  if (GameConfig.hardwareSound) {
    buffer3DFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 |
                    DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCDEFER;
  } else {
    buffer3DFlags = softwareFlags;
    // EAX is used only together with hardware buffers.
    GameConfig.eaxOn = 0;
  }
  // One 16-bit channel takes 2 bytes per sample frame, hence 44100 × 2 = 88200 bytes per second;
  // the stereo format below has 4 bytes and 176400.
  WAVEFORMATEX mono = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  if (SoundDevice) ReleaseSound();  // started again: the old device goes first
  for (;;) {
    // The device. EAX comes from the mixer's EFX, not from a separate library.
    if (DS_FAILED(DirectSoundCreate8(nullptr, &SoundDevice, nullptr))) {
      SoundDevice = nullptr;
      LOG_MSG(3, "Sound device could not be created");
      return;
    }
    SoundDevice->SetCooperativeLevel(nullptr, DSSCL_EXCLUSIVE);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    if (!DS_FAILED(SoundDevice->CreateSoundBuffer(&desc, &primary, nullptr))) {
      WAVEFORMATEX f = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
      // UpdateSounds does nothing until this is set, so the primary buffer must have taken the
      // format.
      if (!DS_FAILED(primary->SetFormat(&f))) soundDeviceReady = true;
      primary->Release();
    }
    // The hardware test.
    desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_CTRL3D;
    desc.dwBufferBytes = 64;
    desc.lpwfxFormat = &mono;
    IDirectSoundBuffer* test = nullptr;
    if (!DS_FAILED(SoundDevice->CreateSoundBuffer(&desc, &test, nullptr))) {
      DSBCAPS caps{};
      caps.dwSize = sizeof caps;
      test->GetCaps(&caps);
      test->Release();
      // The small test buffer shows where the device really places 3D sounds. If it is not in
      // hardware, the device is made again with the software flags.
      if (!(caps.dwFlags & DSBCAPS_LOCHARDWARE) && GameConfig.hardwareSound) {
        GameConfig.hardwareSound = 0;
        buffer3DFlags = softwareFlags;
        ReleaseSound();
        GameConfig.eaxOn = 0;
        continue;
      }
    }
    // The listener.
    desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    if (!DS_FAILED(SoundDevice->CreateSoundBuffer(&desc, &primary, nullptr))) {
      void* l = nullptr;
      if (!DS_FAILED(primary->QueryInterface(IID_IDirectSound3DListener, &l)))
        SoundListener3D = static_cast<IDirectSound3DListener*>(l);
      primary->Release();
    }
    // The factor is in metres per unit, so 100 world units count as one metre.
    if (SoundListener3D) SoundListener3D->SetDistanceFactor(0.01f, DS3D_IMMEDIATE);
    switch (GameConfig.soundVirtualization) {
      case 0: sound3DAlgorithm = DS3DALG_DEFAULT; break;
      case 1: sound3DAlgorithm = DS3DALG_NO_VIRTUALIZATION; break;
      case 2: sound3DAlgorithm = DS3DALG_HRTF_LIGHT; break;
      case 3: sound3DAlgorithm = DS3DALG_HRTF_FULL; break;
      default: break;
    }
    static const uint32_t speakers[8] = {0,
                                         DSSPEAKER_MONO,
                                         DSSPEAKER_HEADPHONE,
                                         DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE),
                                         DSSPEAKER_QUAD,
                                         DSSPEAKER_SURROUND,
                                         DSSPEAKER_5POINT1,
                                         DSSPEAKER_7POINT1};
    // Setting 0, or one outside the table, leaves the speaker setup untouched.
    if (GameConfig.speakerConfig >= 1 && GameConfig.speakerConfig <= 7)
      SoundDevice->SetSpeakerConfig(speakers[GameConfig.speakerConfig]);
    duplicateSoundCount = 0;
    // The EAX test.
    if (GameConfig.eaxOn) {
      desc = {};
      desc.dwSize = sizeof desc;
      desc.dwFlags = DSBCAPS_CTRL3D;
      desc.dwBufferBytes = 64;
      desc.lpwfxFormat = &mono;
      IDirectSoundBuffer* b = nullptr;
      void* b8 = nullptr;
      void* b3d = nullptr;
      void* props = nullptr;
      // Each step needs the interface from the one before, and the chain stops at the first
      // failure. Only the property set is kept; its own reference lets the other three be released
      // below.
      if (!DS_FAILED(SoundDevice->CreateSoundBuffer(&desc, &b, nullptr)) &&
          !DS_FAILED(b->QueryInterface(IID_IDirectSoundBuffer8, &b8)) &&
          !DS_FAILED(static_cast<IDirectSoundBuffer*>(b8)->QueryInterface(IID_IDirectSound3DBuffer, &b3d)) &&
          !DS_FAILED(static_cast<IDirectSound3DBuffer*>(b3d)->QueryInterface(IID_IKsPropertySet, &props)))
        ListenerProperties = static_cast<IKsPropertySet*>(props);
      if (b3d) static_cast<IDirectSound3DBuffer*>(b3d)->Release();
      if (b8) static_cast<IDirectSoundBuffer*>(b8)->Release();
      if (b) b->Release();
      // TestSupport also returns false for a null set, so a broken chain above takes the same way
      // out.
      if (!TestSupport(ListenerProperties, DSPROPSETID_EAX20_ListenerProperties, 0) ||
          !TestSupport(ListenerProperties, DSPROPSETID_EAX20_BufferProperties, 0)) {
        LOG_MSG(2, "EAX properties are not available; sound goes on without them");
        ReleaseSound();
        GameConfig.eaxOn = 0;
        continue;
      }
    }
    break;
  }
  // The listener stays at the origin facing +z for good, because UpdateSound3DPosition moves the
  // sounds into its space instead.
  if (SoundListener3D) {
    SoundListener3D->SetRolloffFactor(2.0f, DS3D_IMMEDIATE);
    SoundListener3D->SetDistanceFactor(0.01f, DS3D_IMMEDIATE);
    SoundListener3D->SetPosition(0, 0, 0, DS3D_IMMEDIATE);
    SoundListener3D->SetOrientation(0, 0, 1, 0, 1, 0, DS3D_IMMEDIATE);
  }
  lastEaxEnvironment = -1;
  BuildListenerMatrix();
}

int Hardware3DVoicesInUse() {
  if (!GameConfig.soundOn || !SoundDevice) return 0;
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  if (DS_FAILED(SoundDevice->GetCaps(&caps))) return 0;
  // With 64 voices in all and 60 free the result is 3, as one used voice is left out of the count.
  return int(caps.dwMaxHw3DAllBuffers) - int(caps.dwFreeHw3DAllBuffers) - 1;
}

void ReleaseSound() {
  // Call this while soundOn is still set, or the interfaces stay held. The slots' buffers are not
  // released here but in FreeSoundSlots.
  if (!GameConfig.soundOn) return;
  ReleasePtr(ListenerProperties);
  ReleasePtr(SoundListener3D);
  ReleasePtr(SoundDevice);
  soundDeviceReady = false;
}

void FreeSoundSlots() {
  FreeSoundObjects();
  for (SoundSlot* s : SoundSlotTable) {
    s->active = false;
    s->playing = false;
    if (s->buffer) {
      s->occlusionPreset = -2;
      s->buffer->Stop();
    }
    // The interfaces obtained for the buffer go before the buffer itself.
    ReleasePtr(s->eaxProperties);
    ReleasePtr(s->buffer3D);
    ReleasePtr(s->buffer);
    delete s;
  }
  // Swapping with an empty vector gives back the memory too, which clear() need not do.
  std::vector<SoundSlot*>().swap(SoundSlotTable);
  duplicateSoundCount = 0;
  firstSound3DIndex = -1;
  // The menu sounds named slots of the table just emptied.
  for (int32_t& m : MenuSoundList) m = -1;
  ForgetFailedSounds();
}

int CheckSoundIndex(int index) { return GameConfig.soundOn ? index : -1; }

int ApplyVolumeRule(int volume, int percent, int occlusion) {
  // 64-bit: volumes come from level files unchecked and percentages from the configuration.
  int64_t v = volume;
  int64_t c = v < -6000 ? -v : (v > 6000 ? v : 6000);
  // Scales the height above -c. With c = 6000, a volume of -1000 at 50 percent gives 5000 / 2 -
  // 6000 = -3500; 100 percent leaves the volume unchanged and 0 percent gives -6000. A volume
  // beyond 6000 either way widens c to its own size. Occlusion is added afterwards and is not
  // scaled.
  int64_t r = (v + c) * percent / 100 - c;
  if (r < -c) r = -c;
  r += occlusion;
  if (r < VOLUME_FLOOR) return VOLUME_FLOOR;
  return r > INT32_MAX ? INT32_MAX : int(r);
}

int AttenuateVolume(int volume, int percent, int index) {
  SoundSlot* s = Slot(index);
  return ApplyVolumeRule(volume, percent, s ? s->occlusion : 0);
}

int DistanceAttenuation(float distance, float minDistance, float maxDistance) {
  // Nothing is lost up to minDistance, and the loss then grows evenly: with a range of 100 to 500,
  // a distance of 300 gives half of ATTENUATION_AT_MAX.
  float a = distance - minDistance;
  if (a <= 0.0f) return 0;
  const float v = a / (maxDistance - minDistance) * float(ATTENUATION_AT_MAX);
  // Distances from damaged level data: a range of zero or a value that is not
  // a number attenuates fully; nothing overflows the conversion.
  if (std::isnan(v)) return ATTENUATION_AT_MAX;
  return SaturatingInt32(v);
}

uint32_t TimeScaledFrequency() {
  // In DirectSound a frequency of 0 means the buffer's original rate, so normal time undoes an
  // earlier slowdown.
  return SlowTimeFlag ? uint32_t(int32_t(SlowMoMult * SLOW_TIME_FREQUENCY)) : 0;
}

float CameraDistanceSq(const Vec3& p) { return (p - SoundListenerState.position).LengthSq(); }

void PlaySound(int index, int playFlags, bool restart, float distanceSq) {
  SoundSlot* s = PlayableSlot(index);
  if (!s) return;
  PlaySlot(index, *s, playFlags, restart, distanceSq, false, false);
}

void PlaySound3D(int index, int playFlags, bool restart, const Vec3* position) {
  SoundSlot* s = PlayableSlot(index);
  if (!s) return;
  if (position) s->position = *position;
  // Flat sounds pass -1, which switches off the distance rules in PlaySlot.
  float d2 = s->is3D ? CameraDistanceSq(s->position) : -1.0f;
  PlaySlot(index, *s, playFlags, restart, d2, true, true);
}

void StopSound(int index) {
  if (!GameConfig.soundOn) return;
  SoundSlot* s = Slot(index);
  if (!s) return;
  if (s->buffer) {
    s->occlusionPreset = -2;
    s->buffer->Stop();
  }
  // Clearing active is what sets this apart from HaltSound: UpdateSounds will not start the slot
  // again until something makes it active.
  s->active = false;
  s->playing = false;
  s->held = s->holdAfterStop;
}

void HaltSound(int index) {
  SoundSlot* s = Slot(index);
  if (!s) return;
  if (s->buffer) {
    s->occlusionPreset = -2;
    s->buffer->Stop();
  }
  // The active flag stays, so a loop halted for distance can start again when the camera returns,
  // unless holdAfterStop now holds it.
  s->playing = false;
  s->held = s->holdAfterStop;
}

void SetSoundSlotPlaying(int slot, bool playing) {
  if (slot >= 0 && size_t(slot) < SoundSlotTable.size() && SoundSlotTable[size_t(slot)])
    SoundSlotTable[size_t(slot)]->active = playing;
}

void SetSoundsVolume(int volume) {
  if (!GameConfig.soundOn) return;
  // Only the buffers change. The slots keep their own volume, and PlaySlot writes the computed one
  // again when it next gets that far.
  for (SoundSlot* s : SoundSlotTable)
    if (s->buffer) s->buffer->SetVolume(volume);
}

void ApplyMenuSoundVolumes() {
  if (!GameConfig.soundOn) return;
  for (int32_t entry : MenuSoundList) {
    SoundSlot* s = entry == -1 ? nullptr : Slot(entry);
    if (!s || !s->buffer) continue;
    // The scale starts at -5000 here, not at -6000 as in ApplyVolumeRule: -1000 at 50 percent
    // gives 4000 / 2 - 5000 = -3000.
    int v = (s->volume + 5000) * GameConfig.soundVolume / 100 - 5000;
    s->buffer->SetVolume(v < VOLUME_FLOOR ? VOLUME_FLOOR : v);
  }
}

void PlayMenuSound(int n) {
  if (!GameConfig.soundOn || n < 0 || n >= MENU_SOUND_COUNT) return;
  int index = MenuSoundList[n];
  SoundSlot* s = PlayableSlot(index);
  if (!s) return;
  uint32_t status = 0;
  s->buffer->GetStatus(&status);
  // A menu sound already playing is just rewound, without a second start or a new volume.
  if (status & DSBSTATUS_PLAYING) {
    s->buffer->SetCurrentPosition(0);
    return;
  }
  s->buffer->SetCurrentPosition(0);
  s->restart = true;
  // Placed at the listener so that a 3D slot is heard without direction; the -1 below leaves
  // distance out as well.
  s->position = SoundListenerState.position;
  PlaySound(index, 0, true, -1.0f);
}

void SaveSoundStates() {
  if (!GameConfig.soundOn) return;
  // Keeps one state per slot, so a second save overwrites the first.
  for (SoundSlot* s : SoundSlotTable) {
    if (!s->buffer) continue;
    s->buffer->GetStatus(&s->keptStatus);
    s->buffer->GetCurrentPosition(&s->keptPosition, nullptr);
    s->buffer->GetVolume(&s->keptVolume);
    s->keptActive = s->active;
    s->keptPlaying = s->playing;
  }
}

void RestoreSoundStates() {
  if (!GameConfig.soundOn) return;
  // All slots are silenced before any is started again, which also stops sounds begun since the
  // save.
  for (SoundSlot* s : SoundSlotTable) {
    s->active = false;
    s->playing = false;
    if (s->buffer) s->buffer->Stop();
  }
  for (SoundSlot* s : SoundSlotTable) {
    if (!s->buffer) continue;
    s->active = s->keptActive;
    s->playing = s->keptPlaying;
    // A buffer that was not playing at the save still gets its position and volume back but stays
    // stopped.
    if (s->keptStatus & DSBSTATUS_PLAYING)
      s->buffer->Play(0, 0, (s->keptStatus & DSBSTATUS_LOOPING) ? DSBPLAY_LOOPING : 0);
    s->buffer->SetCurrentPosition(s->keptPosition);
    s->buffer->SetVolume(s->keptVolume);
  }
}

void SetSound3DDistances(int index) {
  SoundSlot* s = Slot(index);
  if (!s || !s->buffer3D) return;
  s->buffer3D->SetMaxDistance(s->maxDistance, DS3D_IMMEDIATE);
  s->buffer3D->SetMinDistance(s->maxDistance, DS3D_IMMEDIATE);
}

void UpdateSound3DPosition(int index) {
  SoundSlot* s = Slot(index);
  if (!s || !s->buffer3D) return;
  D3DXVECTOR3 p, v;
  // Uses the matrix of the last BuildListenerMatrix call, which UpdateSounds therefore makes
  // before it goes through the slots.
  D3DXVec3TransformCoord(&p, &s->position, &ListenerMatrix);
  D3DXVec3TransformNormal(&v, &s->velocity, &ListenerRotation);
  s->buffer3D->SetPosition(p.x, p.y, p.z, DS3D_IMMEDIATE);
  s->buffer3D->SetVelocity(v.x, v.y, v.z, DS3D_IMMEDIATE);
}

void UpdateSounds() {
  if (!GameConfig.soundOn || !soundDeviceReady) return;
  // Read before it is cleared. If nothing has set the flag since the last update, a new pass
  // begins and every slot's occlusionDone is reset.
  bool newPass = !occlusionTestedThisFrame;
  occlusionTestedThisFrame = false;
  UpdateZoneAmbience();
  BuildListenerMatrix();
  PickCameraSoundZone();
  UpdateLevelSoundPauses();
  UpdateSoundObjects(newPass);
  for (size_t i = 0; i < SoundSlotTable.size(); ++i) {
    int index = int(i);
    SoundSlot& s = *SoundSlotTable[i];
    if (newPass) s.occlusionDone = false;
    if (!s.buffer || s.free) continue;
    UpdateOcclusionTransition(index);
    uint32_t status = 0;
    // An inactive slot that still plays is left to finish; its playing flag goes once the buffer
    // has stopped.
    if (!s.active && s.playing) {
      s.buffer->GetStatus(&status);
      if (!(status & DSBSTATUS_PLAYING)) HaltSound(index);
      continue;
    }
    // A held slot is silenced if it still sounds and is not started while the flag stays set.
    if (s.held) {
      if (s.playing) {
        s.buffer->GetStatus(&status);
        if (status & DSBSTATUS_PLAYING) HaltSound(index);
      }
      continue;
    }
    if (s.loopFlags == 0) {
      if (!s.active) continue;
      if (s.maxDistance == -1.0f) {
        PlaySound(index, s.loopFlags, s.restart, -1.0f);
      } else {
        float d2 = CameraDistanceSq(s.position);
        // Squared distances are compared, which spares the root. A one-shot out of range is
        // dropped for good, while a loop further down is only halted and stays active.
        if (d2 <= s.maxDistanceSq)
          PlaySound(index, s.loopFlags, s.restart, d2);
        else
          s.active = false;
      }
    } else if (s.maxDistance == -1.0f) {
      if (s.active)
        PlaySound(index, s.loopFlags, s.restart, -1.0f);
      else
        HaltSound(index);
    } else {
      float d2 = CameraDistanceSq(s.position);
      if (!s.active || d2 > s.maxDistanceSq)
        HaltSound(index);
      else
        PlaySound(index, s.loopFlags, s.restart, d2);
    }
  }
  int32_t environment = SoundFrame.menuState != 0 ? 0 : eaxEnvironmentIndex;
  // Sent only on a change. Menus use environment 0, and leaving them brings the level's value back
  // through the same comparison.
  if (EaxInUse() && ListenerProperties && environment != lastEaxEnvironment) {
    lastEaxEnvironment = environment;
    uint32_t value = uint32_t(environment);
    ListenerProperties->Set(DSPROPSETID_EAX20_ListenerProperties, DSPROPERTY_EAXLISTENER_ENVIRONMENT, nullptr, 0,
                            &value, sizeof value);
  }
}
