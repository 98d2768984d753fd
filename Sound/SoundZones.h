#pragma once
// The level's ambience: one looping ambient sound with four numbered variants
// that play now and then, sound zones (boxes that either replace the ambience
// with their own looping sound and variants while the camera is inside, or set
// the EAX environment), and the placed level sounds that start again after
// random pauses.
//
// The level loader fills SoundZones, LevelSounds and LevelAmbience
// (load3d/SoundRecords.h reads and writes their file records), calls
// ResetSoundZoneState, InitSoundZones and LoadLevelSoundSlots (after
// LoadLevelAmbientSounds). The sound frame takes SoundFrame.cameraInWater from the level
// (level.cameraInWater) with the camera.
// Every frame UpdateSounds runs UpdateZoneAmbience before the
// listener matrix is rebuilt, and PickCameraSoundZone and UpdateLevelSoundPauses
// after it (through the services the sound wiring sets). Main thread only.
#include <cstdint>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

constexpr int SOUND_ZONE_NAME_SIZE = 131;
constexpr int SOUND_ZONE_VARIANT_NAME_SIZE = 128;
constexpr int LEVEL_SOUND_NAME_SIZE = 128;
constexpr int32_t ZONE_FADE_DEPTH = 3000;        // hundredths of a decibel
constexpr int32_t ZONE_START_ATTENUATION = 5000;  // a picked zone sound starts this far down
constexpr int32_t UNDERWATER_EAX_ENVIRONMENT = 22;

// A sound zone of the level. The first group is what the level file gives;
// the second is filled by InitSoundZones. `fileBytes2` and `fileTail` are the
// record's bytes the game does not use, kept so that a record written back is
// the record read.
struct SoundZone {
  uint8_t enabled = 0;   // takes part in the camera test
  uint8_t excluded = 0;  // ignored by the sound code
  uint8_t fileBytes2[2] = {};
  Vec3 centre{0, 0, 0};
  Vec3 halfSize{0, 0, 0};   // along the zone's own axes
  float rotationY = 0.0f;   // degrees
  int32_t eaxEnvironment = 0;  // for zones without a sound
  uint32_t priority = 0;       // the highest wins; later zones win ties
  uint8_t hasSound = 0;
  char soundName[SOUND_ZONE_NAME_SIZE] = {};  // looping; always terminated
  int32_t soundVolume = 0;                    // hundredths of a decibel
  char variantName[SOUND_ZONE_VARIANT_NAME_SIZE] = {};  // numbered, see NumberedSoundVariants
  int32_t variantVolume = 0;
  int32_t variantPauseCentre = 0;   // seconds of game time
  uint32_t variantPauseSpread = 0;  // seconds

  int32_t soundSlot = -1;
  int32_t variantSlots[4] = {-1, -1, -1, -1};
  D3DXMATRIX matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // world into the zone's unrotated frame
  Vec3 boundsMin{0, 0, 0};  // centre - half size
  Vec3 boundsMax{0, 0, 0};  // centre + half size

  uint8_t fileTail[28] = {};
};

// A sound placed in the level.
struct LevelSound {
  char fileName[LEVEL_SOUND_NAME_SIZE] = {};  // always terminated
  float minDistance = 0.0f;
  float maxDistance = 0.0f;
  int32_t volume = 0;  // hundredths of a decibel
  uint8_t is3D = 0;
  uint8_t loop = 0;
  uint8_t enabled = 0;  // switched by trigger actions
  uint8_t fileByte143 = 0;
  Vec3 position{0, 0, 0};
  int32_t slot = -1;         // what LoadSound gave; checked against the slot table before use
  uint32_t maxPause = 0;     // seconds; 0: no pauses
  float wait = 0.0f;         // the pause being waited out (0: none)
  float waitStart = 0.0f;    // game time at which it was drawn
  uint8_t fileTail[4] = {};
};

extern std::vector<SoundZone> SoundZones;
extern std::vector<LevelSound> LevelSounds;

// Crossfade state. currentSoundZone: the zone whose sound plays or fades in (-1
// the level ambience); fadedSoundZone: the zone fading out or last faded in.
extern int32_t currentSoundZone;
extern int32_t fadedSoundZone;
extern float zoneFadeTimer;  // progress of the running crossfade (hundredths of a decibel), 0: none
extern int32_t zoneFadeDepth;
// Variants: the slot last started, and the pause before the next one (0: none
// drawn) with the game time at which it was drawn.
extern int32_t currentVariantSlot;
extern float variantWait;
extern float variantWaitStart;

// The start state of a level: the level ambience, no fade, no variant pending.
void ResetSoundZoneState();
// Builds each zone's matrix and bounds and loads the sounds and variants of the
// zones that are not excluded and have a sound; a file that fails keeps -1.
void InitSoundZones();
// Loads every placed level sound into a slot (3D flag, distances, volume,
// position and loop flag of its record), switches the slot on as the record's
// enabled byte says and clears its pause.
void LoadLevelSoundSlots();
// The zone of the camera (SoundListenerState): currentSoundZone and the EAX
// environment. No new zone is taken while a crossfade runs; under water the
// environment is the underwater one whatever the zone.
void PickCameraSoundZone();
// Advances the crossfade between the level ambience and the zone sounds (900
// hundredths of a decibel per second) and schedules the variants.
void UpdateZoneAmbience();
// Restarts placed level sounds after their random pauses.
void UpdateLevelSoundPauses();
