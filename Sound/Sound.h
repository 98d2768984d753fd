#pragma once
// Sound slots: the one table of loaded sounds that the whole game addresses by
// index (-1 = no sound), with the device, the listener space, the volume rules,
// the per-frame update, the loaders of wave files and of the fixed sound sets,
// and the occlusion of sounds behind blockers.
//
// Call order for the program: InitSound once after the window exists;
// LoadSound and the play operations while a level or menu runs; UpdateSounds
// once per frame (after the listener was set); FreeSoundSlots when a level is
// unloaded and at shutdown; ReleaseSound at shutdown. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"
#include "Platform/Sound/DirectSound.h"
#include "Sound/SoundInputs.h"

constexpr int SOUND_NAME_SIZE = 128;  // names of 128 characters or more are refused
constexpr int MENU_SOUND_COUNT = 64;
constexpr int32_t ATTENUATION_AT_MAX = -4000;
constexpr int32_t VOLUME_FLOOR = -10000;
constexpr float SLOW_TIME_FREQUENCY = 10000.0f;
constexpr int32_t PLAY3D_SKIP_VOLUME = -6000;

struct SoundSlot {
  char fileName[SOUND_NAME_SIZE] = {};  // empty for a slot made by duplication
  float minDistance = 0.0f;
  float maxDistance = 1000.0f;  // -1: no distance limit
  float maxDistanceSq = 0.0f;
  int32_t volume = 0;  // own volume, hundredths of a decibel
  bool is3D = false;
  uint8_t loopFlags = 0;  // 0 once, 1 looping
  bool active = false;    // UpdateSounds keeps it playing while in range
  bool playing = false;
  bool restart = false;  // the next start rewinds
  Vec3 position{0, 0, 0};
  Vec3 velocity{0, 0, 0};
  IDirectSoundBuffer* buffer = nullptr;
  IDirectSound3DBuffer* buffer3D = nullptr;
  IKsPropertySet* eaxProperties = nullptr;
  int32_t occlusionPreset = 0;  // -1 none, -2 after a stop
  bool obstruction = false;
  bool free = false;
  bool held = false;
  int32_t nameLength = 0;
  int32_t nameSum = 0;
  bool holdAfterStop = false;
  bool occlusionDone = false;
  bool useEffectsVolume = false;
  bool noOcclusion = false;
  int32_t targetOcclusion = 0;
  float targetOcclusionLF = 0.0f;
  float targetOcclusionRoom = 0.0f;
  uint32_t keptStatus = 0;
  uint32_t keptPosition = 0;
  bool keptActive = false;
  bool keptPlaying = false;
  int32_t keptVolume = 0;
  bool occlusionTransition = false;
  float transitionStart = 0.0f;
  float transitionLength = 0.0f;
  int32_t startOcclusion = 0;
  int32_t occlusion = 0;  // added to every volume AttenuateVolume computes
};

// ---- Device and table state ------------------------------------------------------
extern IDirectSound8* SoundDevice;
extern IDirectSound3DListener* SoundListener3D;
extern IKsPropertySet* ListenerProperties;  // EAX listener properties while EAX is in use
extern bool soundDeviceReady;
extern uint32_t buffer3DFlags;
extern GUID sound3DAlgorithm;
extern D3DXMATRIX ListenerMatrix;
extern D3DXMATRIX ListenerRotation;
extern int32_t lastEaxEnvironment;
extern int32_t firstSound3DIndex;
extern int32_t duplicateSoundCount;
extern std::vector<SoundSlot*> SoundSlotTable;
extern int32_t MenuSoundList[MENU_SOUND_COUNT];
// The EAX environment (0..25) chosen for the camera by the sound zones; sent to
// the listener by UpdateSounds outside menus.
extern int32_t eaxEnvironmentIndex;
// Console variable "wave_trace": occlusion tests run only while it is not 0.
extern int32_t WaveTrace;

// UpdateSounds runs the level's sound zones (Sound/SoundZones.h): the zone
// ambience before it rebuilds the listener matrix, the camera's zone and the
// level sounds' pauses after it.

// ---- Level ambience and music names (written by the level loader) ---------------------
struct LevelAmbienceInfo {
  char ambientName[256] = {};
  int32_t ambientVolume = 0;
  char variantName[256] = {};
  int32_t variantVolume = 0;
  int32_t variantPauseCentre = 0;
  uint32_t variantPauseSpread = 0;
};
extern LevelAmbienceInfo LevelAmbience;
extern int32_t LevelAmbientSlot;
extern int32_t LevelVariantSlots[4];
extern int32_t LevelFirstVariantSlot;

// ---- Slots and playback -----------------------------------------------------------------
void InitSound();
void ReleaseSound();
// The hardware 3D voices in use (the statistics' "debug" 2 line): the device's
// maximum less its free ones less one (the listener's); 0 while sound is off.
int Hardware3DVoicesInUse();
void FreeSoundSlots();
int CheckSoundIndex(int index);
void PlaySound(int index, int playFlags, bool restart, float distanceSq);
void PlaySound3D(int index, int playFlags, bool restart, const Vec3* position);
void StopSound(int index);
void HaltSound(int index);
// A level light's sound slot plays while the light says so (a slot out of the
// table is left alone).
void SetSoundSlotPlaying(int slot, bool playing);
void SetSoundsVolume(int volume);
void ApplyMenuSoundVolumes();
void PlayMenuSound(int n);
void SaveSoundStates();
void RestoreSoundStates();
void UpdateSounds();
int AttenuateVolume(int volume, int percent, int index);
// The volume rule of AttenuateVolume with an explicit occlusion (slots and sound
// objects share it).
int ApplyVolumeRule(int volume, int percent, int occlusion);
// The linear distance attenuation between the minimum and maximum distance
// (0 down to ATTENUATION_AT_MAX).
int DistanceAttenuation(float distance, float minDistance, float maxDistance);
// The buffer frequency for the current time flow: slowed while the hero slows
// time, else 0 (the file's own rate).
uint32_t TimeScaledFrequency();
float CameraDistanceSq(const Vec3& position);
// Opens the 3D interface of a fresh 3D buffer in normal mode and, while EAX is
// in use, its EAX property set (left null otherwise or when either is missing).
void Open3DInterfaces(IDirectSoundBuffer* buffer, IDirectSound3DBuffer*& buffer3D, IKsPropertySet*& properties);
// Length-and-sum key of a sound file name, compared before the name itself.
int SoundNameSum(const char* name);
void SetSound3DDistances(int index);
void UpdateSound3DPosition(int index);
// Rebuilds ListenerMatrix and ListenerRotation from SoundListenerState.
void BuildListenerMatrix();
bool TestSupport(IKsPropertySet* set, const GUID& propertySet, unsigned long propertyId);
// Registers "wave_trace" with the developer console.
void RegisterSoundConsoleVars();

// ---- Loading and sound sets --------------------------------------------------------------
int LoadSound(const char* name, float minDistance, float maxDistance, int volume, bool is3D,
              const Vec3* position, uint8_t loopFlags, bool held, bool shareExisting);
bool ReadWaveIntoSlot(const char* name, int index);
void LoadLevelAmbientSounds();
void LoadMenuSounds();
// The four numbered variant names of a name like "wind05.wav": "wind05.wav" ..
// "wind08.wav", built from the two characters before the first '.' of the
// file-name part. Empty when that part has no '.' with two characters before it.
std::vector<std::string> NumberedSoundVariants(const char* name);

// Decoded wave data, as ReadWaveIntoSlot takes it from a file.
struct WaveData {
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
  const uint8_t* samples = nullptr;
  uint32_t size = 0;  // bytes of samples, whole frames
};
// Walks the RIFF chunks of a wave file. Null on success, else the message of
// the refusal ("Error wrong sound format", "Error compressed sound file",
// "wrong lenght of sound file").
const char* ParseWave(const std::vector<uint8_t>& file, WaveData& out);
// Forgets the names whose loads failed (each failure is logged once until then);
// FreeSoundSlots calls it.
void ForgetFailedSounds();
// Reads a wave file into a new buffer (3D when `want3D` and the file is mono;
// `is3D` reports the outcome). Refusals are logged once per name.
IDirectSoundBuffer* CreateWaveBuffer(const char* name, bool want3D, bool& is3D, float* duration);

// ---- Occlusion --------------------------------------------------------------------------
struct OcclusionPreset {
  int32_t occlusion;
  float lfRatio;
  float roomRatio;
};
constexpr int OCCLUSION_PRESET_COUNT = 10;
constexpr int OCCLUSION_PRESET_CUSTOM = 8;
constexpr int OCCLUSION_PRESET_NONE = 9;
extern OcclusionPreset OcclusionPresets[OCCLUSION_PRESET_COUNT];
extern bool occlusionTestedThisFrame;

// A sound blocker of the level (a property zone of kind 6) as the occlusion
// test sees it.
struct SoundOccluder {
  Vec3 centre;    // of its world-aligned bounding box
  Vec3 halfSize;  // of that box
  Vec3 corners[8];
  uint8_t preset = 0;  // 0..9
  bool obstruction = false;
  int32_t customOcclusion = 0;
  float customLFRatio = 0.0f;
  float customRoomRatio = 0.0f;
};
// The six faces of a blocker's box, four corner indices each (the triangles
// (s0, s1, s2) and (s3, s2, s1) cover a face). Corner k has x, y and z on the
// positive side by one bit each: bit 2, 1 and 0 for the level's property zones;
// the list names the same faces whichever bit stands for x and z.
extern const uint16_t BoxFaceList[6][4];
struct SoundOccluderSet {
  const SoundOccluder* zones = nullptr;
  int count = 0;
  const uint16_t (*faces)[4] = nullptr;  // six faces; null: BoxFaceList
};
// The service `soundOccluders` supplies the blockers of the loaded level;
// unset or empty means there are none.

void InitOcclusionPresets();
void UpdateSoundOcclusion(int slot);
void UpdateOcclusionTransition(int slot);
void ResetSoundEax(int slot);
void ResetSoundOcclusion(int slot);
void ResetSoundObstruction(int slot);
void SetSoundOcclusion(int slot, int preset);
void SetSoundObstruction(int slot, int preset);

// Whether EAX properties are in use (the EAX setting survived InitSound).
bool EaxInUse();
// The sound-volume percentage that applies to a slot.
int SlotVolumePercent(const SoundSlot& slot);
