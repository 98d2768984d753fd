// The abilities' voices through the sound library on OpenAL Soft's null
// output: the start voice on switching on, the process voice looped while on,
// the end voice on switching off with the loop stopped.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Misc/GameConfig.h"
#include "Hero/HeroController.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Sound/SoundObject.h"
#include "tests/HeadlessSound.h"
#include "tests/hero/HeroFixture.h"

namespace {

const std::string kVoices = "SOUNDS/PERSONS/VOICES_HERO/Tavek/specAbility/";

class AbilityVoiceTest : public HeroTest {
 protected:
  void SetUp() override {
    kept_ = GameConfig;
    StartHeadlessSound();
    g_Hero.position = D3DXVECTOR3(0, 0, 0);
    for (const char* folder : {"FlashSpeed", "X-Eye", "TimeUp", "MadWave"}) WriteVoices(folder);
  }
  void TearDown() override {
    FreeSoundSlots();
    ReleaseSound();
    CloseMusicDevice();
    GameConfig = kept_;
  }
  static void WriteVoices(const std::string& folder) {
    for (const char* file : {"start.wav", "process.wav", "end.wav"})
      TestDir::Write(kVoices + folder + "/" + file, ToneWave(10));
  }
  // Whether a sound object of `file` (or a copy of one) plays.
  static bool VoicePlaying(const std::string& file) {
    for (const SoundObject* o : SoundObjectTable) {
      const SoundObject* named = o->isCopy && o->sourceIndex >= 0 ? SoundObjectTable[size_t(o->sourceIndex)] : o;
      if (strcasecmp(named->fileName, file.c_str()) == 0 && o->IsPlaying()) return true;
    }
    return false;
  }
  static uint32_t SlotStatus(int slot) {
    if (slot < 0 || size_t(slot) >= SoundSlotTable.size() || !SoundSlotTable[size_t(slot)]->buffer) return 0;
    uint32_t status = 0;
    SoundSlotTable[size_t(slot)]->buffer->GetStatus(&status);
    return status;
  }
  // Frames of the ability set followed by the sound library's frame, as the game runs them.
  void Frames(MutantAbilities& set, int n) {
    FrameTime = 0.1f;
    for (int i = 0; i < n; ++i) {
      set.Update(0.1f);
      UpdateSounds();
    }
  }

  GameConfigData kept_;
};

TEST_F(AbilityVoiceTest, EachAbilitySpeaksOnSwitchingOnLoopsWhileOnAndEndsOnSwitchingOff) {
  MutantAbilities& set = Set();
  set.AddFlashSpeed();
  set.AddXRay();
  set.AddTimeUp();
  set.AddMadWave();
  const struct {
    AbilityId id;
    const char* folder;
    bool firesOnce;  // goes off by itself in its first update
  } cases[] = {{ABILITY_FLASH_SPEED, "FlashSpeed", false},
               {ABILITY_XRAY, "X-Eye", false},
               {ABILITY_TIME_UP, "TimeUp", false},
               {ABILITY_MAD_WAVE, "MadWave", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = kVoices + c.folder + "/";
    BaseAbility* a = set.GetAbility(c.id);
    ASSERT_NE(a, nullptr);
    set.energy = 100;
    set.Activate(c.id, false);
    ASSERT_TRUE(set.IsAbilityActive(c.id));
    EXPECT_TRUE(VoicePlaying(folder + "start.wav"));
    EXPECT_FALSE(VoicePlaying(folder + "end.wav"));

    Frames(set, 1);
    const int slot = a->processSoundSlot;
    ASSERT_GE(slot, 0) << "the process voice is loaded in the first update while on";
    EXPECT_STRCASEEQ(SoundSlotTable[size_t(slot)]->fileName, (folder + "process.wav").c_str());
    if (c.firesOnce) {
      EXPECT_FALSE(set.IsAbilityActive(c.id));
      EXPECT_EQ(SlotStatus(slot) & DSBSTATUS_PLAYING, 0u);
      EXPECT_TRUE(VoicePlaying(folder + "end.wav"));
      continue;
    }
    EXPECT_EQ(SlotStatus(slot) & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    const size_t slots = SoundSlotTable.size();
    Frames(set, 5);
    EXPECT_EQ(a->processSoundSlot, slot) << "the loop continues in its slot";
    EXPECT_EQ(SoundSlotTable.size(), slots);
    EXPECT_TRUE(SlotStatus(slot) & DSBSTATUS_PLAYING);
    EXPECT_FALSE(VoicePlaying(folder + "end.wav"));

    set.Deactivate(c.id, false);
    EXPECT_FALSE(set.IsAbilityActive(c.id));
    EXPECT_EQ(SlotStatus(slot) & DSBSTATUS_PLAYING, 0u);
    EXPECT_TRUE(VoicePlaying(folder + "end.wav"));
    Frames(set, 2);
    EXPECT_EQ(SlotStatus(slot) & DSBSTATUS_PLAYING, 0u) << "the loop stays off";
  }
}

// Switching one ability off for another (TimeUp and FlashSpeed exclude each
// other) ends the first one's loop with its end voice.
TEST_F(AbilityVoiceTest, TimeUpEndsFlashSpeedsLoopWithItsEndVoice) {
  MutantAbilities& set = Set();
  set.AddFlashSpeed();
  set.AddTimeUp();
  set.Activate(ABILITY_FLASH_SPEED, false);
  Frames(set, 2);
  const int flashLoop = set.GetAbility(ABILITY_FLASH_SPEED)->processSoundSlot;
  ASSERT_TRUE(SlotStatus(flashLoop) & DSBSTATUS_PLAYING);
  set.Activate(ABILITY_TIME_UP, false);
  EXPECT_FALSE(set.IsAbilityActive(ABILITY_FLASH_SPEED));
  EXPECT_EQ(SlotStatus(flashLoop) & DSBSTATUS_PLAYING, 0u);
  EXPECT_TRUE(VoicePlaying(kVoices + "FlashSpeed/end.wav"));
  EXPECT_TRUE(VoicePlaying(kVoices + "TimeUp/start.wav"));
  Frames(set, 2);
  EXPECT_TRUE(SlotStatus(set.GetAbility(ABILITY_TIME_UP)->processSoundSlot) & DSBSTATUS_PLAYING);
  EXPECT_EQ(SlotStatus(flashLoop) & DSBSTATUS_PLAYING, 0u);
}

// The level's sounds go (the slot table is emptied) while an ability is on: its
// old slot number now names another sound, which it must not play; it loads its
// loop again. Dropping the set while on stops the loop.
TEST_F(AbilityVoiceTest, TheLoopComesBackAfterTheSoundsAreFreedAndEndsWithTheSet) {
  MutantAbilities& set = Set();
  set.AddXRay();
  BaseAbility* xray = set.GetAbility(ABILITY_XRAY);
  set.Activate(ABILITY_XRAY, false);
  Frames(set, 1);
  const int before = xray->processSoundSlot;
  ASSERT_TRUE(SlotStatus(before) & DSBSTATUS_PLAYING);

  FreeSoundSlots();
  TestDir::Write("sounds/other.wav", ToneWave(10));
  const int other = LoadSound("sounds/other.wav", 0, 5000, 0, true, nullptr, 0, false, false);
  ASSERT_EQ(other, before) << "the other sound takes the freed slot number";
  Frames(set, 1);
  EXPECT_EQ(SlotStatus(other) & DSBSTATUS_PLAYING, 0u);
  const int after = xray->processSoundSlot;
  ASSERT_GE(after, 0);
  EXPECT_NE(after, other);
  EXPECT_TRUE(SlotStatus(after) & DSBSTATUS_PLAYING);

  Hero().DeleteMutantAbilities();
  EXPECT_EQ(SlotStatus(after) & DSBSTATUS_PLAYING, 0u);
}

// The time-up ability slows time, and every sound that plays slows with it:
// a tracked looping slot and its own process voice run at "slowmomult" x
// 10000 Hz while it is on and at their files' rate once it is off; the same
// with the night-vision device's slow motion while the hero runs.
TEST_F(AbilityVoiceTest, SlowTimeLowersThePitch) {
  TestDir::Write("sounds/hum.wav", ToneWave(10));
  const int hum = LoadSound("sounds/hum.wav", 0, -1.0f, 0, false, nullptr, 1, false, false);
  ASSERT_GE(hum, 0);
  SoundSlotTable[size_t(hum)]->active = true;
  MutantAbilities& set = Set();
  set.AddTimeUp();
  BaseAbility* timeUp = set.GetAbility(ABILITY_TIME_UP);
  auto frequency = [](int slot) {
    uint32_t f = 0;
    SoundSlotTable[size_t(slot)]->buffer->GetFrequency(&f);
    return f;
  };
  Frames(set, 1);
  const uint32_t own = frequency(hum);
  ASSERT_GT(own, 0u);
  set.Activate(ABILITY_TIME_UP, false);
  Frames(set, 2);
  ASSERT_TRUE(set.IsAbilityActive(ABILITY_TIME_UP));
  ASSERT_GE(timeUp->processSoundSlot, 0);
  const uint32_t slowed = uint32_t(int32_t(SlowMoMult * 10000.0f));
  EXPECT_EQ(slowed, 2000u) << "time-up slows time to 0.2";
  EXPECT_EQ(frequency(hum), slowed);
  SoundSlotTable[size_t(timeUp->processSoundSlot)]->active = true;  // kept up to date like a tracked slot
  UpdateSounds();
  EXPECT_EQ(frequency(timeUp->processSoundSlot), slowed);
  set.Deactivate(ABILITY_TIME_UP, false);
  Frames(set, 1);
  EXPECT_EQ(frequency(hum), own) << "time runs again";

  // The night-vision device slows time as the ability does while the hero
  // runs with it on (the player's levels have the device, not the ability).
  GeaaDevice* device = GetGeaaDevice(true);
  device->enabled = 1;
  device->on = 1;
  for (uint8_t moving : {2, 1}) {
    g_Hero.movingState = moving;
    device->Update(0.1f);
    UpdateSounds();
    EXPECT_EQ(frequency(hum), moving == 2 ? 2000u : own) << "moving state " << int(moving);
  }
  DeleteGeaaDevice();
  g_Hero.movingState = 0;
  SlowMoMult = 0.1f;
}

// With sound switched off the abilities touch no sound and still switch; a
// missing process voice is tried again on each update and plays once it exists.
TEST_F(AbilityVoiceTest, SoundOffIsSilentAndAMissingLoopIsTriedAgain) {
  MutantAbilities& set = Set();
  set.AddXRay();
  set.AddTimeUp();
  GameConfig.soundOn = 0;
  set.Activate(ABILITY_XRAY, false);
  Frames(set, 2);
  EXPECT_TRUE(set.IsAbilityActive(ABILITY_XRAY));
  set.Deactivate(ABILITY_XRAY, false);
  EXPECT_FALSE(set.IsAbilityActive(ABILITY_XRAY));
  EXPECT_TRUE(SoundObjectTable.empty());
  EXPECT_TRUE(SoundSlotTable.empty());
  EXPECT_EQ(set.GetAbility(ABILITY_XRAY)->processSoundSlot, -1);

  GameConfig.soundOn = 1;
  std::remove((kVoices + "TimeUp/process.wav").c_str());
  BaseAbility* timeUp = set.GetAbility(ABILITY_TIME_UP);
  set.Activate(ABILITY_TIME_UP, false);
  Frames(set, 2);
  EXPECT_TRUE(set.IsAbilityActive(ABILITY_TIME_UP));
  EXPECT_EQ(timeUp->processSoundSlot, -1);
  // A failed name is refused until the sounds are freed; then the file is read again.
  WriteVoices("TimeUp");
  ForgetFailedSounds();
  Frames(set, 1);
  ASSERT_GE(timeUp->processSoundSlot, 0);
  EXPECT_TRUE(SlotStatus(timeUp->processSoundSlot) & DSBSTATUS_PLAYING);
  set.Deactivate(ABILITY_TIME_UP, false);
}

}  // namespace
