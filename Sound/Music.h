#pragma once
// Music: two looping streams apart from the sound slots. The music stream plays
// the menu music in menus and the level's music in a level; the ambient stream
// plays the level's second track. A fade factor scales both volumes.
//
// The main loop calls FadeMusic, UpdateMusic and UpdateAmbientMusic once per
// frame, in that order; the updates also refill the streams' queues. Main
// thread only.
#include <cstdint>
#include <string>

class AudioDevice;
class AudioStream;

extern AudioDevice* MusicDevice;
extern AudioStream* MusicStream;
extern AudioStream* AmbientStream;
extern bool musicDeviceMissing;
extern bool musicRequestPending;
extern bool ambientRequestPending;
extern char menuMusicName[128];
extern char currentMusicName[128];
extern char lastLevelMusicName[256];
extern char lastAmbientMusicName[256];
extern int64_t savedMusicPosition;
extern int64_t savedAmbientPosition;

// The level's music file names ("MUSIC" and "MUSIC2" of the level description),
// written by the level loader, which empties them at each level load.
extern char LevelMusicName[256];
extern char LevelAmbientMusicName[256];

struct MusicFadeState {
  float factor = 1.0f;  // multiplies both stream volumes
  uint8_t state = 0;    // 0 none, 1 towards 0, 2 towards 1
  float rate = 0.0f;    // change per frame at 30 frames per second
  void Start(bool towardsFull, float rate);
};
extern MusicFadeState MusicFade;

void OpenMusicDevice();
// Releases both streams and the device (program exit).
void CloseMusicDevice();
void FadeMusic();
void UpdateMusic();
void UpdateAmbientMusic();
void PlayMusic();
void PlayAmbientMusic();
void StopMusic();
void StopAmbientMusic();
void StopMusicStreams();
void SetMusicVolume(int percent);
void SetAmbientMusicVolume(int percent);
void SaveMusicPosition();
void SaveAmbientMusicPosition();
void RestoreMusicPosition();
void RestoreAmbientMusicPosition();

// The file a level music name opens: the extension after the last path
// separator replaced by ".ogg" ("music/level1.mp3" gives "music/level1.ogg").
// Empty when the file part has no '.'.
std::string MusicFileName(const char* levelName);
