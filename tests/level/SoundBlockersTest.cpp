// The level's property zones of kind 6 muffle sounds behind them: the level
// world hands them to the sound code's occlusion test through the services.
#include <gtest/gtest.h>

#include "App/WinMain.h"
#include "Misc/LogMgr.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Sound/Music.h"
#include "load3d/LevelSoundBlockers.h"
#include "load3d/PropertyZone.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "generators/levelgen/SoundFixtures.h"

namespace {

// An unturned zone from lo to hi, corners as the zone table orders them (x, y
// and z on the positive side by bits 2, 1 and 0).
PropertyZone Box(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, int32_t kind, uint8_t preset) {
  PropertyZone z;
  z.free = 0;
  z.active = 1;
  z.kind = kind;
  z.position = (lo + hi) * 0.5f;
  z.halfSize = (hi - lo) * 0.5f;
  z.boxMin = lo;
  z.boxMax = hi;
  z.boxCentre = z.position;
  z.boxHalfExtent = z.halfSize;
  for (int k = 0; k < 8; ++k)
    z.corners[size_t(k)] = D3DXVECTOR3((k & 4) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 1) ? hi.z : lo.z);
  z.occlusionPreset = preset;
  return z;
}

}  // namespace

TEST(SoundBlockers, PropertyZonesOfKindSixOccludeSounds) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  SetLogMgr(new LogMgr(LOG_FILE_NAME));
  ResetConsole();
  ScopedServices services;
  WireSubsystems();
  ASSERT_TRUE(bool(g_App.level.soundOccluders));

  GameConfig.soundOn = 1;
  GameConfig.hardwareSound = 1;
  GameConfig.eaxOn = 1;
  InitSound();
  TestDir::Write("sounds/hum.wav", sndtest::MakeWave(sndtest::Sine16(1000, 22050, 2205)));
  SoundListenerState.position = Vec3(0, 0, 0);
  const Vec3 at(0, 0, 1000);
  const int slot = LoadSound("sounds/hum.wav", 2000, 5000, 0, true, &at, 1, false, false);
  ASSERT_GE(slot, 0);
  SoundSlot& s = *SoundSlotTable[size_t(slot)];

  // A free stone wall and a solid wall (not a blocker) nearer, a curtain
  // beyond the sound, and the custom blocker between.
  PropertyZones = {Box(D3DXVECTOR3(-100, -100, 100), D3DXVECTOR3(100, 100, 150), ZoneSoundOccluder, 6),
                   Box(D3DXVECTOR3(-100, -100, 200), D3DXVECTOR3(100, 100, 250), ZoneSolid, 6),
                   Box(D3DXVECTOR3(-100, -100, 500), D3DXVECTOR3(100, 100, 550), ZoneSoundOccluder, 8),
                   Box(D3DXVECTOR3(-100, -100, 1500), D3DXVECTOR3(100, 100, 1550), ZoneSoundOccluder, 7)};
  PropertyZones[0].free = 1;
  PropertyZones[2].obstruction = 1;
  PropertyZones[2].customOcclusion = -2500;
  PropertyZones[2].customLFRatio = 0.3f;
  PropertyZones[2].customRoomRatio = 0.6f;
  SoundOccluderSet set = CallService(g_App.level.soundOccluders);
  EXPECT_EQ(set.count, 2);

  SoundFrame.gameTime = 5.0f;
  s.occlusionDone = false;
  occlusionTestedThisFrame = false;
  UpdateSoundOcclusion(slot);
  EXPECT_EQ(s.occlusionPreset, 8);
  EXPECT_TRUE(s.obstruction);
  EXPECT_EQ(s.targetOcclusion, -2500);
  EXPECT_FLOAT_EQ(s.targetOcclusionLF, 0.3f);
  EXPECT_FLOAT_EQ(s.targetOcclusionRoom, 0.6f);
  EXPECT_EQ(OcclusionPresets[OCCLUSION_PRESET_CUSTOM].occlusion, -2500);

  // The stone wall in use again: the nearer blocker wins.
  PropertyZones[0].free = 0;
  s.occlusionDone = false;
  occlusionTestedThisFrame = false;
  UpdateSoundOcclusion(slot);
  EXPECT_EQ(s.occlusionPreset, 6);
  EXPECT_EQ(s.targetOcclusion, -6000);

  PropertyZones.clear();
  FreeSoundSlots();
  ReleaseSound();
  CloseMusicDevice();
  ResetConsole();
  delete g_LogMgr;
}
