#pragma once
// Positioned one-shot sounds with buffers of their own, for callers that play
// one effect from several places at once: while the object of a file plays, a
// new request gets a copy of its buffer, and the copy gives its buffer back
// once it has played. Kept up to date by UpdateSoundObjects from UpdateSounds.
#include <cstdint>
#include <string>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/Sound/DirectSound.h"

struct SoundObject {
  char fileName[128] = {};  // empty for a copy
  float minDistance = 0.0f;
  float maxDistance = 1000.0f;
  float maxDistanceSq = 0.0f;
  float volumeFactor = 1.0f;  // multiplies the sound-volume percentage
  bool is3D = false;
  Vec3 position{0, 0, 0};
  IDirectSoundBuffer* buffer = nullptr;
  IDirectSound3DBuffer* buffer3D = nullptr;
  IKsPropertySet* eaxProperties = nullptr;
  int32_t occlusionPreset = -1;
  bool obstruction = false;
  int32_t nameLength = 0;
  int32_t nameSum = 0;
  bool occlusionDone = false;
  int32_t targetOcclusion = 0;
  float targetOcclusionLF = 0.0f;
  float targetOcclusionRoom = 0.0f;
  bool isCopy = false;
  int32_t sourceIndex = -1;
  int32_t index = -1;
  float duration = 0.0f;  // seconds
  bool occlusionTransition = false;
  float transitionStart = 0.0f;
  float transitionLength = 0.0f;
  int32_t startOcclusion = 0;
  int32_t occlusion = 0;

  void SetPosition(const Vec3& position, float minDistance, float maxDistance, float volumeFactor);
  void Play(uint8_t playFlags, bool restart);
  void ResetEax();
  void UpdateOcclusion(bool force);
  void AdvanceOcclusionTransition();
  int AttenuateVolume(int volume, int percent) const;
  bool IsPlaying() const;
  // Releases the 3D buffer, property set and buffer.
  void ReleaseBuffers();
};

extern std::vector<SoundObject*> SoundObjectTable;

int CreateSoundObject(const char* name, bool is3D);
SoundObject* GetSoundObject(const std::string& name, bool is3D);
void StopSoundObject(const char* name);
void UpdateSoundObjects(bool newOcclusionPass);
void FreeSoundObjects();
bool ReadWaveIntoObject(const char* name, SoundObject* object);
