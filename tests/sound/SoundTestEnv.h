#pragma once
// A fresh working folder and a started sound system for each sound test.
#include <gtest/gtest.h>

#include "../TestDir.h"
#include "App/Config.h"
#include "Misc/LogMgr.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Sound/SoundObject.h"
#include "Misc/Services.h"
#include "tests/ScopedServices.h"

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    SetLogMgr(new LogMgr(LOG_FILE_NAME));
    GameConfig.soundOn = 1;
    GameConfig.hardwareSound = 1;
    GameConfig.eaxOn = 1;
    GameConfig.speakerConfig = 0;
    GameConfig.soundVirtualization = 0;
    GameConfig.soundVolume = 100;
    GameConfig.effectsVolume = 100;
    GameConfig.musicOn = 1;
    GameConfig.musicVolume = 100;
    SoundListenerState = SoundListener();
    SoundFrame = SoundFrameInputs();
    eaxEnvironmentIndex = 0;
    WaveTrace = 1;
    occlusionTestedThisFrame = false;
    if (startSound_) InitSound();
  }
  void TearDown() override {
    GameConfig.soundOn = 1;
    FreeSoundSlots();
    ReleaseSound();
    CloseMusicDevice();
    SetSoundEfxAllowed(true);
    MusicFade = MusicFadeState();
    LevelMusicName[0] = 0;
    LevelAmbientMusicName[0] = 0;
    savedMusicPosition = savedAmbientPosition = 0;
    musicRequestPending = ambientRequestPending = false;
    delete g_LogMgr;
  }
  // The number of log rows that contain `text`.
  static int LogRows(const std::string& text) {
    std::string html = TestDir::Read(LOG_FILE_NAME);
    int n = 0;
    for (size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + 1)) ++n;
    return n;
  }

  TestDir dir_;
  // Each test starts from an empty services table; its fakes go at the end.
  ScopedServices services_;
  bool startSound_ = true;
};
