// The EAX environment and buffer properties over EFX, occlusion by blockers,
// and the 3D sound objects.
#include "generators/levelgen/SoundFixtures.h"
#include "SoundTestEnv.h"
#include "Misc/Services.h"
#include "Sound/SoundZones.h"
#include "tests/ScopedServices.h"

using namespace sndtest;

namespace {

std::string MonoTone(uint32_t frames = 4410) { return MakeWave(Sine16(440, 22050, frames)); }

int32_t GetInt(IKsPropertySet* p, const GUID& set, uint32_t id) {
  int32_t v = 12345;
  p->Get(set, id, nullptr, 0, &v, sizeof v, nullptr);
  return v;
}
float GetFloat(IKsPropertySet* p, uint32_t id) {
  float v = -1.0f;
  p->Get(DSPROPSETID_EAX20_BufferProperties, id, nullptr, 0, &v, sizeof v, nullptr);
  return v;
}

// A box blocker from min to max.
SoundOccluder Box(const Vec3& lo, const Vec3& hi, uint8_t preset) {
  SoundOccluder o;
  o.centre = (lo + hi) * 0.5f;
  o.halfSize = (hi - lo) * 0.5f;
  for (int k = 0; k < 8; ++k)
    o.corners[k] = Vec3((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
  o.preset = preset;
  return o;
}
std::vector<SoundOccluder> g_blockers;
SoundOccluderSet Blockers() { return {g_blockers.data(), int(g_blockers.size()), BoxFaceList}; }

}  // namespace

TEST_F(SoundTest, ReverbEnvironmentIsSetAndReadBack) {
  ASSERT_NE(SoundDevice, nullptr);
  ASSERT_TRUE(SoundDevice->HasEfx()) << "OpenAL Soft offers EFX on its null output";
  EXPECT_EQ(GameConfig.eaxOn, 1);
  ASSERT_NE(ListenerProperties, nullptr);
  EXPECT_TRUE(TestSupport(ListenerProperties, DSPROPSETID_EAX20_ListenerProperties, 0));
  EXPECT_FALSE(TestSupport(nullptr, DSPROPSETID_EAX20_ListenerProperties, 0));

  // The listener stands in a zone without a sound that names the cave.
  SoundZone cave;
  cave.enabled = 1;
  cave.halfSize = Vec3(10, 10, 10);
  cave.eaxEnvironment = EAX_ENVIRONMENT_CAVE;
  SoundZones = {cave};
  InitSoundZones();
  SoundListenerState.position = Vec3(0, 0, 0);
  UpdateSounds();
  EXPECT_EQ(eaxEnvironmentIndex, EAX_ENVIRONMENT_CAVE);
  EXPECT_EQ(lastEaxEnvironment, 8);
  EXPECT_EQ(GetInt(ListenerProperties, DSPROPSETID_EAX20_ListenerProperties, DSPROPERTY_EAXLISTENER_ENVIRONMENT), 8);
  EXPECT_NEAR(SoundDevice->ReverbDecayTime(), 2.91f, 0.001f);  // the cave preset reached the mixer

  SoundFrame.menuState = 3;  // menus are heard in the generic environment
  UpdateSounds();
  EXPECT_EQ(GetInt(ListenerProperties, DSPROPSETID_EAX20_ListenerProperties, DSPROPERTY_EAXLISTENER_ENVIRONMENT), 0);
  EXPECT_NEAR(SoundDevice->ReverbDecayTime(), 1.49f, 0.001f);

  uint32_t bad = 26;
  EXPECT_EQ(ListenerProperties->Set(DSPROPSETID_EAX20_ListenerProperties, DSPROPERTY_EAXLISTENER_ENVIRONMENT,
                                    nullptr, 0, &bad, sizeof bad),
            DSERR_INVALIDPARAM);
  SoundZones.clear();
  ResetSoundZoneState();
}

TEST_F(SoundTest, OcclusionAndObstructionPropertiesOfABuffer) {
  TestDir::Write("sounds/voice.wav", MonoTone());
  int i = LoadSound("sounds/voice.wav", 0, 1000, 0, true, nullptr, 0, false, false);
  ASSERT_GE(i, 0);
  IKsPropertySet* p = SoundSlotTable[size_t(i)]->eaxProperties;
  ASSERT_NE(p, nullptr);
  const GUID& set = DSPROPSETID_EAX20_BufferProperties;
  // A new 3D buffer starts reset.
  EXPECT_EQ(GetInt(p, set, DSPROPERTY_EAXBUFFER_OCCLUSION), 0);
  EXPECT_FLOAT_EQ(GetFloat(p, DSPROPERTY_EAXBUFFER_OCCLUSIONLFRATIO), 0.25f);
  EXPECT_FLOAT_EQ(GetFloat(p, DSPROPERTY_EAXBUFFER_OCCLUSIONROOMRATIO), 0.5f);

  SetSoundOcclusion(i, 6);  // stone wall
  EXPECT_EQ(GetInt(p, set, DSPROPERTY_EAXBUFFER_OCCLUSION), -6000);
  EXPECT_FLOAT_EQ(GetFloat(p, DSPROPERTY_EAXBUFFER_OCCLUSIONLFRATIO), 0.68f);
  EXPECT_FLOAT_EQ(GetFloat(p, DSPROPERTY_EAXBUFFER_OCCLUSIONROOMRATIO), 0.2f);
  EXPECT_EQ(GetInt(p, set, DSPROPERTY_EAXBUFFER_OBSTRUCTION), 0);

  SetSoundObstruction(i, 2);  // thin door, as obstruction: the occlusion goes
  EXPECT_EQ(GetInt(p, set, DSPROPERTY_EAXBUFFER_OBSTRUCTION), -1800);
  EXPECT_FLOAT_EQ(GetFloat(p, DSPROPERTY_EAXBUFFER_OBSTRUCTIONLFRATIO), 0.66f);
  EXPECT_EQ(GetInt(p, set, DSPROPERTY_EAXBUFFER_OCCLUSION), 0);

  ResetSoundEax(i);
  EXPECT_EQ(GetInt(p, set, DSPROPERTY_EAXBUFFER_OBSTRUCTION), 0);
  SetSoundOcclusion(i, 99);  // no such preset
  SetSoundOcclusion(-1, 6);
  EXPECT_EQ(GetInt(p, set, DSPROPERTY_EAXBUFFER_OCCLUSION), 0);
}

class SoundNoEfxTest : public SoundTest {
 protected:
  void SetUp() override {
    SetSoundEfxAllowed(false);
    SoundTest::SetUp();
  }
};

TEST_F(SoundNoEfxTest, EaxCallsFailSoftlyWithoutEfx) {
  ASSERT_NE(SoundDevice, nullptr);
  EXPECT_FALSE(SoundDevice->HasEfx());
  EXPECT_EQ(GameConfig.eaxOn, 0);  // the EAX test failed and sound went on without it
  EXPECT_EQ(ListenerProperties, nullptr);
  EXPECT_TRUE(soundDeviceReady);

  TestDir::Write("sounds/voice.wav", MonoTone());
  int i = LoadSound("sounds/voice.wav", 0, 1000, 0, true, nullptr, 0, false, false);
  ASSERT_GE(i, 0);
  EXPECT_NE(SoundSlotTable[size_t(i)]->buffer3D, nullptr);
  EXPECT_EQ(SoundSlotTable[size_t(i)]->eaxProperties, nullptr);
  void* props = nullptr;
  EXPECT_EQ(SoundSlotTable[size_t(i)]->buffer3D->QueryInterface(IID_IKsPropertySet, &props), DSERR_NOINTERFACE);
  SetSoundOcclusion(i, 6);
  SetSoundObstruction(i, 6);
  ResetSoundEax(i);
  eaxEnvironmentIndex = 8;
  UpdateSounds();
  EXPECT_EQ(lastEaxEnvironment, -1);
  PlaySound(i, 0, true, 100.0f);
  EXPECT_TRUE(SoundSlotTable[size_t(i)]->playing);  // the sound itself still plays
}

TEST_F(SoundTest, OcclusionFollowsTheNearestBlockerOverOneUnitOfTime) {
  TestDir::Write("sounds/a.wav", MonoTone());
  TestDir::Write("sounds/b.wav", MonoTone());
  Vec3 soundAt(0, 0, 1000);
  int i = LoadSound("sounds/a.wav", 0, 5000, 0, true, &soundAt, 1, false, false);
  ASSERT_GE(i, 0);
  SoundSlot& s = *SoundSlotTable[size_t(i)];
  g_blockers = {Box(Vec3(-100, -100, 600), Vec3(100, 100, 650), 6),   // stone wall, farther
                Box(Vec3(-100, -100, 300), Vec3(100, 100, 350), 2),   // thin door, nearer
                Box(Vec3(-100, -100, 1200), Vec3(100, 100, 1300), 1)};  // beyond the sound
  g_blockers[1].obstruction = true;
  ScopedService occluders(g_App.level.soundOccluders, Blockers);
  SoundFrame.gameTime = 10.0f;
  s.occlusionDone = false;
  occlusionTestedThisFrame = false;
  UpdateSoundOcclusion(i);
  EXPECT_EQ(s.occlusionPreset, 2);
  EXPECT_TRUE(s.obstruction);
  EXPECT_EQ(s.targetOcclusion, -1800);

  // Only the stone wall is left: a new transition from -1800 to -6000.
  g_blockers.erase(g_blockers.begin() + 1);
  s.occlusionDone = false;
  occlusionTestedThisFrame = false;
  UpdateSoundOcclusion(i);
  EXPECT_EQ(s.targetOcclusion, -6000);
  EXPECT_TRUE(s.occlusionTransition);
  SoundFrame.gameTime = 10.5f;
  UpdateOcclusionTransition(i);
  EXPECT_EQ(s.occlusion, -3900);
  SoundFrame.gameTime = 11.2f;
  UpdateOcclusionTransition(i);
  EXPECT_EQ(s.occlusion, -6000);
  EXPECT_FALSE(s.occlusionTransition);
  EXPECT_EQ(AttenuateVolume(0, 100, i), -6000);

  // One test per frame: a second slot waits for the next frame.
  int j = LoadSound("sounds/b.wav", 0, 5000, 0, true, &soundAt, 1, false, false);
  ASSERT_GE(j, 0);
  occlusionTestedThisFrame = false;
  s.occlusionDone = true;
  SoundSlotTable[size_t(j)]->occlusionDone = false;
  UpdateSoundOcclusion(j);
  EXPECT_EQ(SoundSlotTable[size_t(j)]->targetOcclusion, -6000);
  g_blockers.clear();
  s.occlusionDone = false;
  UpdateSoundOcclusion(i);  // same frame: no test
  EXPECT_EQ(s.targetOcclusion, -6000);

  // "wave_trace" 0 stops the tests and leaves the values.
  WaveTrace = 0;
  occlusionTestedThisFrame = false;
  UpdateSoundOcclusion(i);
  EXPECT_EQ(s.targetOcclusion, -6000);
  WaveTrace = 1;

  // Out of every blocker: back to 0 over one unit of time.
  SoundFrame.gameTime = 20.0f;
  UpdateSoundOcclusion(i);
  EXPECT_EQ(s.targetOcclusion, 0);
  EXPECT_EQ(s.occlusionPreset, -1);
  SoundFrame.gameTime = 20.0f;
  UpdateOcclusionTransition(i);
  EXPECT_EQ(s.occlusion, -6000);
  SoundFrame.gameTime = 20.5f;
  UpdateOcclusionTransition(i);
  EXPECT_EQ(s.occlusion, -3000);
}

TEST_F(SoundTest, SoundObjectsCopyBuffersWhileTheOriginalPlays) {
  TestDir::Write("sounds/shot.wav", MonoTone(22050));
  EXPECT_EQ(GetSoundObject("", true), nullptr);
  EXPECT_EQ(CreateSoundObject("sounds/nothing.wav", true), -1);
  EXPECT_TRUE(SoundObjectTable.empty());

  int a = CreateSoundObject("sounds/shot.wav", true);
  ASSERT_GE(a, 0);
  EXPECT_EQ(CreateSoundObject("sounds/shot.wav", true), a);  // idle: the same object
  SoundObject& o = *SoundObjectTable[size_t(a)];
  EXPECT_NEAR(o.duration, 1.0f, 1e-6f);

  o.SetPosition(Vec3(0, 0, 2000), 0, 1000, 1.0f);
  EXPECT_FLOAT_EQ(o.minDistance, 300.0f);
  o.Play(0, true);  // beyond the maximum: stays silent
  EXPECT_FALSE(o.IsPlaying());

  o.SetPosition(Vec3(0, 0, 650), 0, 1000, 0.5f);
  o.Play(0, true);
  ASSERT_TRUE(o.IsPlaying());
  int32_t volume = 0;
  o.buffer->GetVolume(&volume);
  EXPECT_EQ(volume, -4000);  // 350 of 700 units gives -2000, then 50 %

  int copy = CreateSoundObject("sounds/shot.wav", true);
  ASSERT_GE(copy, 0);
  ASSERT_NE(copy, a);
  SoundObject& c = *SoundObjectTable[size_t(copy)];
  EXPECT_TRUE(c.isCopy);
  EXPECT_EQ(c.sourceIndex, a);
  EXPECT_NE(c.buffer3D, nullptr);
  EXPECT_STREQ(c.fileName, "");

  // The copy never played: the next update takes its buffer back, and the next
  // copy reuses the record.
  UpdateSoundObjects(false);
  EXPECT_EQ(c.buffer, nullptr);
  EXPECT_EQ(CreateSoundObject("sounds/shot.wav", true), copy);
  EXPECT_EQ(SoundObjectTable.size(), 2u);

  StopSoundObject("sounds/shot.wav");
  EXPECT_FALSE(o.IsPlaying());
  FreeSoundSlots();
  EXPECT_TRUE(SoundObjectTable.empty());
}
