/*
 * Chooses, opens and steers the music and ambient streams, comparing the wanted track name with
 * the last one opened on every update. Entering a menu saves the level track's position and clears
 * its remembered name, which makes the return to the level open the track again and resume it. The
 * play and stop calls act at once and raise a pending flag that makes the next update skip its
 * choice of track. Volumes combine the player's setting with the shared fade factor.
 */
#include "Sound/Music.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "App/Logs.h"
#include "Misc/SharedState.h"
#include "Misc/GameConfig.h"
#include "LUA/LogMgr.h"
#include "Platform/Sound/AudioStream.h"
#include "Platform/Sound/DirectSound.h"
#include "Sound/SoundInputs.h"
#include "file_system/file_system.h"

AudioDevice* MusicDevice = nullptr;
AudioStream* MusicStream = nullptr;
AudioStream* AmbientStream = nullptr;
// Stays true until OpenMusicDevice succeeds; nearly all operations below test it first.
bool musicDeviceMissing = true;
bool musicRequestPending = false;
bool ambientRequestPending = false;
char menuMusicName[128] = "music//menu.ogg";
char currentMusicName[128] = "";
char lastLevelMusicName[256] = "";
char lastAmbientMusicName[256] = "";
int64_t savedMusicPosition = 0;
int64_t savedAmbientPosition = 0;
char LevelMusicName[256] = "";
char LevelAmbientMusicName[256] = "";
MusicFadeState MusicFade;

namespace {

// The last name that failed to open on each stream, so that it is neither
// opened again every frame nor logged more than once.
std::string g_failedMusic;
std::string g_failedAmbient;

void ReleaseStream(AudioStream*& s) {
  delete s;
  s = nullptr;
}

// Returns null when the file or the stream cannot be opened. A success clears the failed name, so
// a later failure of the same file is logged again.
AudioStream* OpenStream(const std::string& name, std::string& failed) {
  FILE* f = ResFOpen(name.c_str(), "rb");
  AudioStream* s = f ? AudioStream::Open(MusicDevice, f) : nullptr;
  if (!s && failed != name) {
    failed = name;
    LOG_MSG(3, "Music file could not be opened: " + name);
  }
  if (s) failed.clear();
  return s;
}

void CopyName(char* to, size_t size, const char* from) {
  std::snprintf(to, size, "%s", from);
}

// Compares without case and only over the length of levelName. An empty level name therefore
// matches any last name, and OpenLevelTrack leaves the stream as it is.
bool SameName(const char* levelName, const char* last) {
  return strncasecmp(levelName, last, std::strlen(levelName)) == 0;
}

// The level-track step of UpdateMusic, shared by both streams: a changed level name opens its
// track and resumes it at the kept position.
void OpenLevelTrack(const char* levelName, char* lastName, AudioStream*& stream, std::string& failed,
                    void (*setVolume)(int), void (*restore)()) {
  if (SameName(levelName, lastName)) return;
  std::string file = MusicFileName(levelName);
  if (file.empty()) return;
  // Noted before the open, so a track that fails is not tried again each frame. Clearing lastName,
  // as the menu branch does, allows another try.
  CopyName(lastName, 256, levelName);
  ReleaseStream(stream);
  // A missing file skips the track; the music setting stays as the player chose it.
  stream = OpenStream(file, failed);
  if (!stream) return;
  stream->SetRepeat(true);
  setVolume(GameConfig.musicVolume);
  stream->Play();
  // The kept position belongs to the stream, not to a track name; it is 0 after a stop call.
  restore();
}

}  // namespace

std::string MusicFileName(const char* levelName) {
  if (!levelName) return std::string();
  std::string name(levelName);
  size_t slash = name.find_last_of("/\\");
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // The search starts behind the last separator and takes the first dot: "music/a.b.mp3" gives
  // "music/a.ogg", and "my.dir/song" gives an empty string.
  size_t dot = name.find('.', start);
  if (dot == std::string::npos) return std::string();
  return name.substr(0, dot) + ".ogg";
}

// The factor is left alone, so a fade started in the middle of another goes on from the current
// loudness.
void MusicFadeState::Start(bool towardsFull, float r) {
  state = towardsFull ? 2 : 1;
  rate = r;
}

void OpenMusicDevice() {
  // The streams go even when the device is already open and kept.
  ReleaseStream(MusicStream);
  ReleaseStream(AmbientStream);
  if (MusicDevice) return;
  MusicDevice = AudioDevice::Open();
  musicDeviceMissing = MusicDevice == nullptr;
  if (musicDeviceMissing) LOG_MSG(3, "Music output could not be opened");
  // Sound and music share the output: a silent one is said once.
  static bool silentNoted = false;
  if (const char* reason = SilentSoundOutputReason(); reason && !silentNoted) {
    silentNoted = true;
    StartupLog((std::string("Sound and music: ") + reason + ", OpenAL Soft's null output is used (silent)").c_str());
  }
}

void CloseMusicDevice() {
  // The streams were opened on the device, so they are deleted before it.
  ReleaseStream(MusicStream);
  ReleaseStream(AmbientStream);
  delete MusicDevice;
  MusicDevice = nullptr;
  musicDeviceMissing = true;
  // Forgetting the names lets the updates open their tracks anew after the device is opened again.
  currentMusicName[0] = 0;
  lastLevelMusicName[0] = 0;
  lastAmbientMusicName[0] = 0;
  g_failedMusic.clear();
  g_failedAmbient.clear();
}

void SetMusicVolume(int percent) {
  if (musicDeviceMissing || !MusicStream || !GameConfig.musicOn) return;
  // A setting of 80 with a fade factor of 0.5 gives a stream volume of 0.4.
  MusicStream->SetVolume(float(percent) * MusicFade.factor / 100.0f);
}

void SetAmbientMusicVolume(int percent) {
  if (musicDeviceMissing || !AmbientStream || !GameConfig.musicOn) return;
  AmbientStream->SetVolume(float(percent) * MusicFade.factor / 100.0f);
}

void FadeMusic() {
  if (!GameConfig.musicOn || musicDeviceMissing || VideoPlaying) return;
  if (MusicFade.state == 0) return;
  // With rate 0.25 and a frame factor of 1, a fade from 1 reaches 0 in four calls. The factor is
  // clamped at the end value and the state returns to 0, which ends the volume updates below.
  float step = MusicFade.rate * SoundFrame.smoothFrameFactor;
  if (MusicFade.state == 1) {
    MusicFade.factor -= step;
    if (MusicFade.factor <= 0.0f) {
      MusicFade.factor = 0.0f;
      MusicFade.state = 0;
    }
  } else {
    MusicFade.factor += step;
    if (MusicFade.factor >= 1.0f) {
      MusicFade.factor = 1.0f;
      MusicFade.state = 0;
    }
  }
  SetMusicVolume(GameConfig.musicVolume);
  SetAmbientMusicVolume(GameConfig.musicVolume);
}

void PlayMusic() {
  if (musicDeviceMissing || !MusicStream) return;
  if (GameConfig.musicOn) MusicStream->Play();
  // Raised even when music is switched off; UpdateMusic returns before clearing it then, so it
  // waits until music is on.
  musicRequestPending = true;
}

void PlayAmbientMusic() {
  if (musicDeviceMissing || !AmbientStream) return;
  if (GameConfig.musicOn) AmbientStream->Play();
  ambientRequestPending = true;
}

void StopMusic() {
  if (musicDeviceMissing || !MusicStream) return;
  MusicStream->Stop();
  // Rewinds the stream and drops the saved position, so a later restore begins at the start.
  // StopMusicStreams, by contrast, keeps both.
  MusicStream->SetPosition(0);
  savedMusicPosition = 0;
  musicRequestPending = true;
}

void StopAmbientMusic() {
  if (musicDeviceMissing || !AmbientStream) return;
  AmbientStream->Stop();
  AmbientStream->SetPosition(0);
  savedAmbientPosition = 0;
  ambientRequestPending = true;
}

void StopMusicStreams() {
  if (musicDeviceMissing) return;
  if (MusicStream) MusicStream->Stop();
  if (AmbientStream) AmbientStream->Stop();
}

void SaveMusicPosition() {
  if (musicDeviceMissing || !MusicStream || !GameConfig.musicOn) return;
  savedMusicPosition = MusicStream->GetPosition();
}

void SaveAmbientMusicPosition() {
  if (musicDeviceMissing || !AmbientStream || !GameConfig.musicOn) return;
  savedAmbientPosition = AmbientStream->GetPosition();
}

void RestoreMusicPosition() {
  if (musicDeviceMissing || !MusicStream || !GameConfig.musicOn) return;
  MusicStream->SetPosition(savedMusicPosition);
}

void RestoreAmbientMusicPosition() {
  if (musicDeviceMissing || !AmbientStream || !GameConfig.musicOn) return;
  AmbientStream->SetPosition(savedAmbientPosition);
}

void UpdateMusic() {
  if (!GameConfig.musicOn) {
    if (!musicDeviceMissing && MusicStream && MusicStream->IsPlaying()) MusicStream->Stop();
    return;
  }
  if (musicDeviceMissing) return;
  if (MusicStream) MusicStream->Update();
  if (VideoPlaying) SetMusicVolume(0);
  if (musicRequestPending) {
    musicRequestPending = false;
    return;
  }
  // In a menu the menu track owns the stream; with the level name cleared, the first update back
  // in the level sees a change and opens the level track.
  if (SoundFrame.menuState != 0) {
    lastLevelMusicName[0] = 0;
    if (std::strlen(currentMusicName) == std::strlen(menuMusicName) &&
        strcasecmp(currentMusicName, menuMusicName) == 0) {
      if (MusicStream && !MusicStream->IsPlaying()) MusicStream->Play();
      // Done when the menu track is open or is known to have failed; otherwise it is opened below.
      if (MusicStream || g_failedMusic == menuMusicName) return;
    }
    // Must come before ReleaseStream, because the position is read from the stream being replaced.
    SaveMusicPosition();
    CopyName(currentMusicName, sizeof currentMusicName, menuMusicName);
    ReleaseStream(MusicStream);
    MusicStream = OpenStream(menuMusicName, g_failedMusic);
    if (!MusicStream) return;
    MusicStream->SetRepeat(true);
    SetMusicVolume(GameConfig.musicVolume);
    MusicStream->Play();
    return;
  }
  // Has to run before OpenLevelTrack, which makes the two names equal. Clearing the current name
  // makes the next menu visit open the menu track instead of taking the level's stream for it.
  if (!SameName(LevelMusicName, lastLevelMusicName)) currentMusicName[0] = 0;
  OpenLevelTrack(LevelMusicName, lastLevelMusicName, MusicStream, g_failedMusic, SetMusicVolume,
                 RestoreMusicPosition);
}

void UpdateAmbientMusic() {
  if (!GameConfig.musicOn) {
    if (!musicDeviceMissing && AmbientStream && AmbientStream->IsPlaying()) AmbientStream->Stop();
    return;
  }
  if (musicDeviceMissing) return;
  if (AmbientStream) AmbientStream->Update();
  if (VideoPlaying) SetAmbientMusicVolume(0);
  if (ambientRequestPending) {
    ambientRequestPending = false;
    return;
  }
  if (SoundFrame.menuState != 0) {
    lastAmbientMusicName[0] = 0;
    // Unlike the music stream, the ambient one is only stopped in menus. The position is saved
    // just while it plays, so later menu frames do not overwrite it.
    if (AmbientStream && AmbientStream->IsPlaying()) {
      SaveAmbientMusicPosition();
      AmbientStream->Stop();
    }
    return;
  }
  OpenLevelTrack(LevelAmbientMusicName, lastAmbientMusicName, AmbientStream, g_failedAmbient,
                 SetAmbientMusicVolume, RestoreAmbientMusicPosition);
}
