// Sound zones: picking the camera's zone, crossfades between the level
// ambience and the zone sounds, variants, pauses of placed level sounds, and
// occlusion in the per-frame update.
#include <cstring>
#include <set>

#include "generators/levelgen/SoundFixtures.h"
#include "SoundTestEnv.h"
#include "Sound/SoundRandom.h"
#include "Sound/SoundWiring.h"
#include "Sound/SoundZones.h"
#include "tests/ScopedServices.h"

using namespace sndtest;

namespace {

std::string Loop(double hz) { return MakeWave(Sine16(hz, 22050, 2205)); }

SoundZone MakeZone(const Vec3& centre, const Vec3& half, uint32_t priority, const char* sound = nullptr,
                   int32_t environment = 0, float rotationY = 0.0f) {
  SoundZone z;
  z.enabled = 1;
  z.centre = centre;
  z.halfSize = half;
  z.priority = priority;
  z.rotationY = rotationY;
  z.eaxEnvironment = environment;
  if (sound) {
    z.hasSound = 1;
    std::snprintf(z.soundName, sizeof z.soundName, "%s", sound);
  }
  return z;
}

SoundSlot& SlotAt(int32_t index) { return *SoundSlotTable[size_t(index)]; }

bool Playing(int32_t index) {
  uint32_t status = 0;
  SlotAt(index).buffer->GetStatus(&status);
  return (status & DSBSTATUS_PLAYING) != 0;
}

class SoundZoneTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    WireSoundServices();
    SoundZones.clear();
    LevelSounds.clear();
    ResetSoundZoneState();
    LevelAmbience = LevelAmbienceInfo();
    LevelAmbientSlot = -1;
    for (int32_t& v : LevelVariantSlots) v = -1;
  }
  void TearDown() override {
    SoundZones.clear();
    LevelSounds.clear();
    ResetSoundZoneState();
    SoundTest::TearDown();
  }
  // One frame of the game at 30 frames per second.
  void Frame(float frameFactor = 1.0f) {
    SoundFrame.frameFactor = frameFactor;
    SoundFrame.gameTime += frameFactor / 30.0f;
    UpdateSounds();
  }
  ScopedServices services;
};

}  // namespace

TEST_F(SoundZoneTest, TheCameraPicksItsZoneAndEnvironment) {
  // Zones 0..4: an environment box around the origin, a sound zone inside it,
  // a second sound zone of the same priority over the same place, an excluded
  // zone of the highest priority, and a zone turned by 45 degrees.
  SoundZones = {MakeZone(Vec3(0, 0, 0), Vec3(1000, 1000, 1000), 0, nullptr, 5),
                MakeZone(Vec3(0, 0, 0), Vec3(100, 100, 100), 2, "sounds/a.wav"),
                MakeZone(Vec3(50, 0, 0), Vec3(100, 100, 100), 2, "sounds/b.wav"),
                MakeZone(Vec3(0, 0, 0), Vec3(500, 500, 500), 9, nullptr, 12),
                MakeZone(Vec3(2000, 0, 0), Vec3(100, 100, 10), 1, nullptr, 7, 45.0f)};
  SoundZones[3].excluded = 1;
  InitSoundZones();

  struct Case {
    const char* what;
    Vec3 camera;
    bool inWater;
    int32_t zone;
    int32_t environment;
  } cases[] = {
      {"outside every zone", Vec3(5000, 0, 0), false, -1, 0},
      {"only in the environment box", Vec3(800, 0, 0), false, -1, 5},
      {"exactly on a face of the environment box", Vec3(1000, 0, 0), false, -1, 0},
      {"in both sound zones: the later one wins the tie", Vec3(20, 0, 0), false, 2, 5},
      {"only in the first sound zone", Vec3(-80, 0, 0), false, 1, 5},
      {"on the first sound zone's face", Vec3(-100, 0, 0), false, -1, 5},
      {"under water in a zone", Vec3(800, 0, 0), true, -1, 22},
      {"under water outside every zone", Vec3(5000, 0, 0), true, -1, 22},
      // The turned zone is 200 long along its own x axis and 20 thick; turned
      // by 45 degrees that axis runs along (1, 0, -1).
      {"along the turned zone's long axis", Vec3(2060, 0, -60), false, -1, 7},
      {"across the turned zone", Vec3(2060, 0, 60), false, -1, 0},
  };
  for (const Case& c : cases) {
    ResetSoundZoneState();
    SoundListenerState.position = c.camera;
    SoundFrame.cameraInWater = c.inWater;
    PickCameraSoundZone();
    EXPECT_EQ(currentSoundZone, c.zone) << c.what;
    EXPECT_EQ(eaxEnvironmentIndex, c.environment) << c.what;
  }
}

TEST_F(SoundZoneTest, ZonesWithoutFilesOrSoundsKeepNoSlots) {
  TestDir::Write("sounds/zone.wav", Loop(1000));
  TestDir::Write("sounds/amb.d/drip05.wav", Loop(300));
  TestDir::Write("sounds/amb.d/drip06.wav", Loop(310));
  TestDir::Write("sounds/amb.d/drip08.wav", Loop(330));  // drip07 is missing
  SoundZones = {MakeZone(Vec3(0, 0, 0), Vec3(10, 10, 10), 0, "sounds/zone.wav"),
                MakeZone(Vec3(0, 0, 0), Vec3(10, 10, 10), 0, "sounds/missing.wav"),
                MakeZone(Vec3(0, 0, 0), Vec3(10, 10, 10), 0),
                MakeZone(Vec3(0, 0, 0), Vec3(10, 10, 10), 0, "sounds/zone.wav")};
  std::snprintf(SoundZones[0].variantName, sizeof SoundZones[0].variantName, "sounds/amb.d/drip05.wav");
  SoundZones[2].soundSlot = 0;  // what a stale record might hold
  SoundZones[3].excluded = 1;
  InitSoundZones();

  const SoundZone& z = SoundZones[0];
  ASSERT_GE(z.soundSlot, 0);
  EXPECT_TRUE(SlotAt(z.soundSlot).useEffectsVolume);
  EXPECT_FALSE(SlotAt(z.soundSlot).active);  // it plays only once picked
  EXPECT_EQ(SlotAt(z.soundSlot).loopFlags, 1);
  EXPECT_GE(z.variantSlots[0], 0);
  EXPECT_GE(z.variantSlots[1], 0);
  EXPECT_EQ(z.variantSlots[2], -1);
  EXPECT_GE(z.variantSlots[3], 0);
  EXPECT_STREQ(SlotAt(z.variantSlots[3]).fileName, "sounds/amb.d/drip08.wav");
  for (int k : {1, 2, 3}) {
    EXPECT_EQ(SoundZones[size_t(k)].soundSlot, -1) << k;
    for (int32_t v : SoundZones[size_t(k)].variantSlots) EXPECT_EQ(v, -1) << k;
  }
  // Picking the zone whose file failed touches no slot.
  SoundZones[0].enabled = 0;
  SoundListenerState.position = Vec3(0, 0, 0);
  PickCameraSoundZone();
  EXPECT_EQ(currentSoundZone, 1);
  for (int i = 0; i < 200; ++i) Frame();
  EXPECT_EQ(fadedSoundZone, 1);
}

TEST(SoundVariantNames, NumberedFromTheFileNamePart) {
  struct Case {
    const char* name;
    std::vector<std::string> variants;
  } cases[] = {
      {"sounds/wind05.wav", {"sounds/wind05.wav", "sounds/wind06.wav", "sounds/wind07.wav", "sounds/wind08.wav"}},
      {"sounds\\amb.v2\\w98.wav", {"sounds\\amb.v2\\w98.wav", "sounds\\amb.v2\\w99.wav", "sounds\\amb.v2\\w100.wav",
                                   "sounds\\amb.v2\\w101.wav"}},
      {"sounds/amb.v2/x", {}},         // no '.' in the file-name part
      {"sounds/amb.v2/1.wav", {}},     // one character before the '.'
      {".wav", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberedSoundVariants(c.name), c.variants) << c.name;
}

TEST_F(SoundZoneTest, EnteringAndLeavingAZoneCrossfadesOverAHundredFrames) {
  TestDir::Write("sounds/level.wav", Loop(440));
  TestDir::Write("sounds/a.wav", Loop(1000));
  TestDir::Write("sounds/b.wav", Loop(700));
  std::snprintf(LevelAmbience.ambientName, sizeof LevelAmbience.ambientName, "sounds/level.wav");
  LevelAmbience.ambientVolume = -500;
  LoadLevelAmbientSounds();
  const int32_t level = LevelAmbientSlot;
  ASSERT_GE(level, 0);
  SoundZones = {MakeZone(Vec3(0, 0, 0), Vec3(100, 100, 100), 1, "sounds/a.wav"),
                MakeZone(Vec3(300, 0, 0), Vec3(100, 100, 100), 1, "sounds/b.wav")};
  SoundZones[0].soundVolume = -200;
  SoundZones[1].soundVolume = -300;
  InitSoundZones();
  const int32_t a = SoundZones[0].soundSlot, b = SoundZones[1].soundSlot;
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);

  SoundListenerState.position = Vec3(-500, 0, 0);
  Frame();
  EXPECT_TRUE(Playing(level));
  EXPECT_FALSE(Playing(a));

  // The frame the camera enters: the zone sound starts 50 dB down.
  SoundListenerState.position = Vec3(0, 0, 0);
  Frame();
  EXPECT_EQ(currentSoundZone, 0);
  EXPECT_EQ(SlotAt(a).volume, -200 - 5000);
  int frames = 0;
  while (fadedSoundZone != 0 && frames < 1000) {
    Frame();
    ++frames;
    if (frames == 50) {
      EXPECT_EQ(SlotAt(a).volume, -200 - 3000 + 1500);
      EXPECT_EQ(SlotAt(level).volume, -500 - 1500);
      int32_t applied = 0;
      SlotAt(a).buffer->GetVolume(&applied);
      EXPECT_EQ(applied, -1700);
      EXPECT_TRUE(Playing(a));
      EXPECT_TRUE(Playing(level));
      // No new zone while the fade runs.
      SoundListenerState.position = Vec3(250, 0, 0);
    }
  }
  EXPECT_EQ(frames, 100);
  EXPECT_EQ(SlotAt(a).volume, -200);
  EXPECT_FALSE(SlotAt(level).active);
  EXPECT_FALSE(Playing(level));
  // The frame that ended the fade took zone 1 at once: zone to zone.
  EXPECT_EQ(currentSoundZone, 1);
  EXPECT_EQ(SlotAt(b).volume, -300 - 5000);
  frames = 0;
  while (fadedSoundZone != 1 && frames < 1000) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 100);
  EXPECT_FALSE(Playing(a));
  EXPECT_TRUE(Playing(b));
  EXPECT_EQ(SlotAt(b).volume, -300);

  // Out of every zone: back to the level ambience the same way, at 60 frames
  // per second in twice the frames.
  SoundListenerState.position = Vec3(-500, 0, 0);
  frames = 0;
  while (fadedSoundZone != -1 && frames < 1000) {
    Frame(0.5f);
    ++frames;
  }
  EXPECT_EQ(frames, 201);  // the frame that sees the camera leave, then 200
  EXPECT_EQ(currentSoundZone, -1);
  EXPECT_FALSE(Playing(b));
  EXPECT_TRUE(Playing(level));
  EXPECT_EQ(SlotAt(level).volume, -500);
}

TEST_F(SoundZoneTest, VariantPausesAndPicks) {
  for (int k = 1; k <= 4; ++k) TestDir::Write("sounds/var0" + std::to_string(k) + ".wav", Loop(200 + 100 * k));
  std::snprintf(LevelAmbience.variantName, sizeof LevelAmbience.variantName, "sounds/var01.wav");
  LevelAmbience.variantPauseCentre = 10;
  LevelAmbience.variantPauseSpread = 4;
  LoadLevelAmbientSounds();
  for (int32_t v : LevelVariantSlots) ASSERT_GE(v, 0);
  for (int32_t v : LevelVariantSlots) SlotAt(v).active = false;

  // Pauses over generator seeds lie within centre +- spread / 2, and differ.
  std::set<int> tenths;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SoundSrand(seed * 7919u);
    ResetSoundZoneState();
    SoundFrame.gameTime = 100.0f;
    UpdateZoneAmbience();
    EXPECT_GE(variantWait, 8.0f) << seed;
    EXPECT_LE(variantWait, 12.0f) << seed;
    EXPECT_EQ(variantWaitStart, 100.0f);
    tenths.insert(int(variantWait * 10.0f));
  }
  EXPECT_GT(tenths.size(), 10u);

  // Once the pause is over one of the four starts; none is drawn while it plays.
  std::set<int32_t> picked;
  for (int round = 0; round < 40; ++round) {
    const float wait = variantWait;
    SoundFrame.gameTime = variantWaitStart + wait - 0.01f;
    UpdateZoneAmbience();
    EXPECT_EQ(variantWait, wait);
    SoundFrame.gameTime = variantWaitStart + wait + 0.01f;
    UpdateZoneAmbience();
    EXPECT_EQ(variantWait, 0.0f);
    ASSERT_GE(currentVariantSlot, 0);
    picked.insert(currentVariantSlot);
    SoundSlot& s = SlotAt(currentVariantSlot);
    EXPECT_TRUE(s.active && s.restart && s.useEffectsVolume);
    UpdateZoneAmbience();
    EXPECT_EQ(variantWait, 0.0f) << "no pause is drawn while the variant plays";
    s.active = false;  // it ended
    UpdateZoneAmbience();
    EXPECT_NE(variantWait, 0.0f);
  }
  EXPECT_EQ(picked, std::set<int32_t>(LevelVariantSlots, LevelVariantSlots + 4));

  // Inside a zone its own pauses apply.
  SoundZones = {MakeZone(Vec3(0, 0, 0), Vec3(10, 10, 10), 0, "sounds/var01.wav")};
  SoundZones[0].variantPauseCentre = 100;
  SoundZones[0].variantPauseSpread = 0;
  InitSoundZones();
  currentSoundZone = fadedSoundZone = 0;
  variantWait = 0.0f;
  currentVariantSlot = -1;
  UpdateZoneAmbience();
  EXPECT_EQ(variantWait, 100.0f);
}

TEST_F(SoundZoneTest, PlacedSoundsRestartAfterTheirPauses) {
  TestDir::Write("sounds/bell.wav", Loop(900));
  LevelSound bell;
  std::snprintf(bell.fileName, sizeof bell.fileName, "sounds/bell.wav");
  bell.maxDistance = 5000;
  bell.is3D = 1;
  bell.enabled = 1;
  bell.maxPause = 10;
  bell.position = Vec3(0, 0, 100);
  LevelSound off = bell;
  off.enabled = 0;
  LevelSound stale = bell;
  LevelSounds = {bell, off, stale};
  LoadLevelSoundSlots();
  LevelSounds[2].slot = 999;  // a slot the table does not have
  ASSERT_GE(LevelSounds[0].slot, 0);
  ASSERT_GE(LevelSounds[1].slot, 0);
  EXPECT_TRUE(SlotAt(LevelSounds[0].slot).active);
  EXPECT_FALSE(SlotAt(LevelSounds[1].slot).active);

  SoundFrame.gameTime = 50.0f;
  SlotAt(LevelSounds[1].slot).active = true;  // the disabled record switches its slot off
  UpdateLevelSoundPauses();
  EXPECT_FALSE(SlotAt(LevelSounds[1].slot).active);
  LevelSound& r = LevelSounds[0];
  EXPECT_EQ(r.waitStart, 50.0f);
  EXPECT_GT(r.wait, 0.0f);
  EXPECT_LE(r.wait, 10.0f);
  SoundSlot& s = SlotAt(r.slot);
  s.restart = false;
  SoundFrame.gameTime = 50.0f + r.wait - 0.01f;
  UpdateLevelSoundPauses();
  EXPECT_FALSE(s.restart);
  SoundFrame.gameTime = 50.0f + r.wait + 0.01f;
  UpdateLevelSoundPauses();
  EXPECT_TRUE(s.restart);
  EXPECT_EQ(r.wait, 0.0f);

  // While the buffer plays nothing is drawn.
  s.buffer->Play(0, 0, DSBPLAY_LOOPING);
  UpdateLevelSoundPauses();
  EXPECT_EQ(r.wait, 0.0f);
  s.buffer->Stop();
  UpdateLevelSoundPauses();
  EXPECT_NE(r.wait, 0.0f);
}

TEST_F(SoundZoneTest, OcclusionInTheFrameUpdateTestsOneSoundPerFrame) {
  TestDir::Write("sounds/hum.wav", Loop(1000));
  Vec3 at(0, 0, 1000);
  int32_t slots[3];
  for (int32_t& i : slots) {
    i = LoadSound("sounds/hum.wav", 2000, 5000, 0, true, &at, 1, false, false);
    ASSERT_GE(i, 0);
    SlotAt(i).active = true;
  }
  // A stone wall between the camera and the sounds, and a curtain beyond them.
  std::vector<SoundOccluder> blockers(2);
  const Vec3 lo[2] = {Vec3(-100, -100, 400), Vec3(-100, -100, 1500)};
  const Vec3 hi[2] = {Vec3(100, 100, 450), Vec3(100, 100, 1600)};
  for (int b = 0; b < 2; ++b) {
    blockers[size_t(b)].centre = (lo[b] + hi[b]) * 0.5f;
    blockers[size_t(b)].halfSize = (hi[b] - lo[b]) * 0.5f;
    for (int k = 0; k < 8; ++k)
      blockers[size_t(b)].corners[k] =
          Vec3((k & 4) ? hi[b].x : lo[b].x, (k & 2) ? hi[b].y : lo[b].y, (k & 1) ? hi[b].z : lo[b].z);
  }
  blockers[0].preset = 6;
  blockers[1].preset = 7;
  int rayTests = 0;
  g_App.level.soundOccluders = [&] {
    ++rayTests;
    return SoundOccluderSet{blockers.data(), int(blockers.size()), nullptr};
  };
  for (int32_t i : slots) SlotAt(i).occlusionDone = false;
  occlusionTestedThisFrame = false;

  SoundFrame.gameTime = 10.0f;
  std::vector<int> perFrame;
  std::vector<float> testedAt(3, -1.0f);
  for (int f = 0; f < 12; ++f) {
    rayTests = 0;
    std::vector<int32_t> before;
    for (int32_t i : slots) before.push_back(SlotAt(i).occlusionPreset);
    Frame();
    perFrame.push_back(rayTests);
    for (int k = 0; k < 3; ++k)
      if (before[size_t(k)] != 6 && SlotAt(slots[k]).occlusionPreset == 6) testedAt[size_t(k)] = SoundFrame.gameTime;
  }
  for (int n : perFrame) EXPECT_LE(n, 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(SlotAt(slots[k]).targetOcclusion, -6000) << k;
    ASSERT_GT(testedAt[size_t(k)], 0.0f) << k;
  }
  // The first sound's occlusion: -3000 half a unit of game time after its
  // test, -6000 one unit after, and its buffer is that much quieter.
  SoundSlot& s = SlotAt(slots[0]);
  SoundFrame.gameTime = testedAt[0] + 0.5f;
  UpdateOcclusionTransition(slots[0]);
  EXPECT_EQ(s.occlusion, -3000);
  SoundFrame.gameTime = testedAt[0] + 1.0f;
  UpdateOcclusionTransition(slots[0]);
  EXPECT_EQ(s.occlusion, -6000);
  Frame();
  int32_t applied = 0;
  s.buffer->GetVolume(&applied);
  EXPECT_EQ(applied, -6000);

  // "wave_trace" 0: no further tests, the values stay.
  WaveTrace = 0;
  blockers.clear();
  for (int f = 0; f < 6; ++f) Frame();
  EXPECT_EQ(s.targetOcclusion, -6000);
  EXPECT_EQ(s.occlusion, -6000);
  WaveTrace = 1;
}
