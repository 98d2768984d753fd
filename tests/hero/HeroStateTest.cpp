// The hero state: the sound radii of "persons/mainhero.cfg", the light level,
// the look-around limits, the vehicle view and the mover attachment, cursors and the console's
// "spec_active".
#include <cmath>

#include "Hero/HeroScripts.h"
#include "LUA/ScriptFactory.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Platform/D3D/D3D9.h"
#include "Hero/HeroViewControls.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "Render/SharedTextures.h"
#include "tests/DeviceTestUtil.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "tests/hero/HeroFixture.h"
#include "tools/ToolTable.h"
#include "load3d/LevelSettings.h"

namespace {

TEST_F(HeroTest, SoundRadiiComeFromTheSoundEventsSectionWithTheDefaultsForTheRest) {
  const struct {
    const char* file;  // null: no file
    float step, run, sneak;
  } cases[] = {
      {nullptr, 300, 1000, 150},
      {"[SoundEvents]\nrunSoundRadius: 700\n", 300, 700, 150},
      {"[SoundEvents]\nstepSoundRadius = 10; 20\nsneakSoundRadius\t5\n", 10, 1000, 5},
      // Another section, a commented key and an unreadable value.
      {"[Other]\nrunSoundRadius: 1\n[SoundEvents]\n//runSoundRadius: 2\nstepSoundRadius: abc\n", 300, 1000, 150},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all("persons");
    if (c.file) TestDir::Write("persons/mainhero.cfg", c.file);
    HeroStateAbilities hero;
    EXPECT_EQ(hero.stepSoundRadius, c.step) << (c.file ? c.file : "no file");
    EXPECT_EQ(hero.runSoundRadius, c.run) << (c.file ? c.file : "no file");
    EXPECT_EQ(hero.sneakSoundRadius, c.sneak) << (c.file ? c.file : "no file");
  }
}

// The level's light scale ("LIGTH_MULT", 2 when the level gives none) times
// the mean of the eight samples, at most 1.
TEST_F(HeroTest, TheHeroesLightLevelIsTheLevelsLightScaleTimesTheMeanOfEightSamplesAtMostOne) {
  // No level lights: every sample is the ambient colour's brightest channel.
  const uint32_t ambient = LevelAmbientColour;
  const float scale = g_Level.lightMultiplier;
  std::vector<float> stored;
  ScopedService light(g_App.entity.setHeroLightLevel, [&](float level) { stored.push_back(level); });
  const struct {
    uint32_t ambient;
    float scale, level;
  } cases[] = {{0x00000000u, 2, 0},
               {0x00102040u, 2, 64 / 255.0f * 2},
               {0x00A0A0A0u, 2, 1},
               {0x00102040u, 3.5f, 64 / 255.0f * 3.5f},
               {0x00102040u, 0.5f, 64 / 255.0f * 0.5f}};
  for (const auto& c : cases) {
    LevelAmbientColour = c.ambient;
    g_Level.lightMultiplier = c.scale;
    stored.clear();
    Hero().Update(0.1f);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored[0], c.level, 1e-5f) << std::hex << c.ambient << " " << c.scale;
  }
  LevelAmbientColour = ambient;
  g_Level.lightMultiplier = scale;
}

TEST_F(HeroTest, LookOffsetsStayWithinTheLimitsWhileRidingAMover) {
  HeroStateAbilities& h = Hero();
  h.attachedToMover = 1;
  mouseDx = 100000;
  mouseDy = -100000;
  h.Update(0.1f);
  EXPECT_FLOAT_EQ(h.lookYaw, h.yawLimit);
  EXPECT_FLOAT_EQ(h.lookPitch, -h.pitchLimit);
  h.yawLimit = 0.5f;
  mouseDx = -100000;
  h.Update(0.1f);
  EXPECT_FLOAT_EQ(h.lookYaw, -0.5f);
  // On foot and not riding the offsets stay.
  h.attachedToMover = 0;
  mouseDx = 5;
  h.Update(0.1f);
  EXPECT_FLOAT_EQ(h.lookYaw, -0.5f);
}

TEST_F(HeroTest, AVehicleViewSetsTheLimitsAndLeavingItClearsTheCrouchBan) {
  HeroStateAbilities& h = Hero();
  h.dontCrouch = 1;
  h.EnterVehicleView(0.7f, 0.3f, 0.1f, 0.2f);
  EXPECT_EQ(h.yawLimit, 0.7f);
  EXPECT_EQ(h.attachRotY, 0.2f);
  h.LeaveVehicleView();
  EXPECT_EQ(h.dontCrouch, 0);
  EXPECT_FLOAT_EQ(h.yawLimit, 3.14159274f);
}

TEST_F(HeroTest, AttachingToAModelThatIsNotAMoverChangesNothing) {
  HeroStateAbilities& h = Hero();
  EXPECT_FALSE(h.AttachToMover(12345));
  EXPECT_EQ(h.moverId, -1);
  EXPECT_EQ(h.moveDisabled, 0);
  h.moverId = 3, h.attachedToMover = 1, h.moveDisabled = 1;
  EXPECT_TRUE(h.DetachFromMover());
  EXPECT_EQ(h.moverId, -1);
  EXPECT_EQ(h.moveDisabled, 0);
}

TEST_F(HeroTest, CursorsAndSpecActiveRefuseWhatTheyCannotTake) {
  EXPECT_EQ(AddCursor(3, ""), -1);
  EXPECT_EQ(AddCursor(-1, "textures/c.dds"), -1);
  EXPECT_EQ(AddCursor(128, "textures/c.dds"), -1);
  EXPECT_EQ(AddCursor(3, "textures/missing.dds"), -1);  // no image, width 0
  EXPECT_EQ(SetActiveCursor(200), -1);
  EXPECT_EQ(SetActiveCursor(5 + 256 * 7), SetActiveCursor(5));  // the low 8 bits
  EXPECT_EQ(SpecActiveCommand("spec_active", ""), 0);
  EXPECT_EQ(SpecActiveCommand("spec_active", "1"), 0);  // no ability set
  Set();
  EXPECT_EQ(SpecActiveCommand("spec_active", "1"), 1);
  EXPECT_EQ(Hero().abilities->specActiveFlag, 1);
  EXPECT_EQ(SpecActiveCommand("spec_active", "0"), 1);
  EXPECT_EQ(Hero().abilities->specActiveFlag, 0);
}

TEST_F(HeroTest, TheHandsSwitchRemembersTheViewAndTheConsoleValue) {
  heroscript::DisableMainHeroHands(2);
  EXPECT_EQ(DisableHeroControls, 2);
  EXPECT_EQ(Hero().handsDisabled, 1);
  DisableHeroControls = 0;
  heroscript::SetMainHeroDisableHands(false);
  EXPECT_EQ(Hero().handsDisabled, 0);
  EXPECT_EQ(DisableHeroControls, 0);  // the plain switch leaves the console value
}

TEST_F(HeroTest, AScriptedShotIsKeptForTheDrawPassOnlyForAToolWithAFlash) {
  ScopedServiceGroup<HeroServices> hero(g_App.hero);
  ScopedServiceGroup<RenderServices> render(g_App.render);
  WireHeroServices();
  ScopedGameTime clock(12.5f);
  const auto savedIndex = ToolIndex;
  const auto savedRecords = ToolRecords;
  ToolRecords.assign(2, ToolDesc());
  ToolIndex.fill(0);
  ToolIndex[40] = 1;
  ToolRecords[1].toolId = 40;
  ToolRecords[1].parts[0].setU8(wpart::CasingCount, 1);
  const D3DXVECTOR3 muzzle(10, 20, 30);
  g_App.hero.showScriptShot(3, 40, muzzle);
  EXPECT_EQ(Hero().shot.active, 0) << "no flash: nothing to show";
  ToolRecords[1].parts[0].setU8(wpart::Flash, 1);
  g_App.hero.showScriptShot(3, 40, muzzle);
  const ScriptShot& shot = Hero().shot;
  EXPECT_EQ(shot.active, 1);
  EXPECT_EQ(shot.casingsPending, 1);
  EXPECT_EQ(shot.model, 3);
  EXPECT_EQ(shot.toolId, 40);
  EXPECT_FLOAT_EQ(shot.startTime, 12.5f);
  EXPECT_FLOAT_EQ(shot.start.y, 20.0f);
  ToolIndex = savedIndex;
  ToolRecords = savedRecords;
}


// The input's and the frame renderer's question after the hero's wiring: the
// hero state holds an active person controller only with both a controller
// and its active flag; no hero state, no controller.
TEST_F(HeroTest, TheControllerIsActiveOnlyWithAControllerAndItsFlag) {
  ScopedServices services;
  WireHeroServices();
  const struct {
    int32_t controller;
    uint8_t active;
    bool expect;
  } cases[] = {{-1, 0, false}, {-1, 1, false}, {3, 0, false}, {3, 1, true}};
  for (const auto& c : cases) {
    g_HeroState->currentController = c.controller;
    g_HeroState->controllerActive = c.active;
    EXPECT_EQ(g_App.hero.heroControllerActive(), c.expect) << c.controller << " " << int(c.active);
  }
  HeroStateAbilities* state = g_HeroState;
  g_HeroState = nullptr;
  EXPECT_FALSE(g_App.hero.heroControllerActive());
  g_HeroState = state;
}

// A cursor image taken into a slot returns 1; replacing one of the first three
// (the base cursor, the crosshair, the logo) says so in the log, other slots
// are taken quietly.
TEST_F(HeroTest, ACursorTakenReturnsOneAndOnlyTheFirstThreeAreLogged) {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, false, &d3d, &dev));
  RenderDevice = dev;
  TestDir::Write("scripts/.keep", "");
  SetLogMgr(new LogMgr(LOG_FILE_NAME));
  // An 8 x 8 24-bit bitmap.
  std::string bmp = "BM";
  auto put32 = [&bmp](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(char((v >> (8 * i)) & 0xFF));
  };
  auto put16 = [&bmp](uint32_t v) { bmp.push_back(char(v & 0xFF)), bmp.push_back(char((v >> 8) & 0xFF)); };
  put32(54 + 8 * 8 * 3), put32(0), put32(54), put32(40), put32(8), put32(8), put16(1), put16(24), put32(0),
      put32(8 * 8 * 3), put32(2835), put32(2835), put32(0), put32(0);
  bmp.append(8 * 8 * 3, char(0x80));
  TestDir::Write("textures/cursor.bmp", bmp);
  auto rows = [] {
    const std::string html = TestDir::Read(LOG_FILE_NAME);
    int n = 0;
    for (size_t at = html.find("has been replaced"); at != std::string::npos; at = html.find("has been replaced", at + 1))
      ++n;
    return n;
  };

  EXPECT_EQ(AddCursor(3, "textures/cursor.bmp"), 1);
  EXPECT_FLOAT_EQ(Cursors[3].size, 8);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(AddCursor(0, "textures/cursor.bmp"), 1);
  EXPECT_EQ(rows(), 1);
  EXPECT_NE(TestDir::Read(LOG_FILE_NAME).find("Base cursor has been replaced"), std::string::npos);

  for (int n : {0, 3}) SafeRelease(Cursors[n].texture), Cursors[n].size = 0;
  delete g_LogMgr;
  SetLogMgr(nullptr);
  RenderDevice = nullptr;
  CloseTestDevice(d3d, dev);
}

}  // namespace

// While a scripted shot shows (inside the longest flash time of its tool's
// parts) the hero state marks it for the view, whose other views then narrow
// the zoom to 10; after the flashes the mark goes, though the shot stays.
TEST_F(HeroTest, AScriptedShotNarrowsTheZoomOnlyWhileItsFlashesShow) {
  ScopedServices services;
  WireHeroServices();
  WireScriptServices();
  ScopedGameTime clock(12.5f);
  float& now = g_FrameTiming.gameTime;
  const auto savedIndex = ToolIndex;
  const auto savedRecords = ToolRecords;
  ToolRecords.assign(2, ToolDesc());
  ToolIndex.fill(0);
  ToolIndex[40] = 1;
  ToolRecords[1].toolId = 40;
  ToolRecords[1].parts[0].setU8(wpart::Flash, 1);
  ToolRecords[1].parts[0].setU32(wpart::FlashTime, 200);
  ToolRecords[1].parts[1].setU8(wpart::Flash, 1);
  ToolRecords[1].parts[1].setU32(wpart::FlashTime, 500);
  g_App.hero.showScriptShot(3, 40, D3DXVECTOR3(0, 0, 0));
  struct Case {
    float after;
    uint8_t showing;
  };
  for (const Case& c : {Case{0.1f, 1}, Case{0.3f, 1}, Case{0.49f, 1}, Case{0.51f, 0}}) {
    now = 12.5f + c.after;
    g_HeroZoom.angle = 0;
    Hero().Update(1.0f / 30);
    EXPECT_EQ(ScriptedShotActive, c.showing) << c.after;
    g_App.script.updateScriptedShotZoom();
    EXPECT_FLOAT_EQ(g_HeroZoom.angle, c.showing ? 10.0f : 0.0f) << c.after;
  }
  EXPECT_EQ(Hero().shot.active, 1);
  ToolIndex = savedIndex;
  ToolRecords = savedRecords;
  ScriptedShotActive = 0;
}
