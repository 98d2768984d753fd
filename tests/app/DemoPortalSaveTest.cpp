// Room B's show and the demo's saves as a player meets them, in this process
// on the automated run's clock:
//
// PortalSavesTheGame: the gate by room B's north wall, opened by flag 101 (the
// room's show's last step), takes the hero into the new
// game's first level; once that level has stood two seconds after its load,
// the automatic slot (13) holds a save of it, and not before.
//
// RoomBShowRunsItsActions: the show that walking into room B's north side
// starts, action by action, up to the open gate.
//
// IntroVideosShowTheirPictures: a trigger running actions 81 and 82 plays the
// two intro films the game folder holds, one after the other, each drawn over
// the screen.
//
// NoQuickSaveSaysSo: F9 through the key map before any quick save: the help
// line says there is none, and no element of game mode 4's bars HUD is put
// into the level's interface.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Entity/Ability/MoverAb.h"
#include "Entity/EntityManager.h"
#include "Interface/InGameTexts.h"
#include "Misc/GameConfig.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/Window/ManualClock.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIManager.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadMap.h"
#include "Effects/CameraShake.h"
#include "persons/Persons.h"
#include "Sound/Video.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"
#include "generators/scenegen/SceneWriter.h"
#include "tests/DemoPlayer.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/interface/BackBufferPixels.h"

#ifdef KAVEL_EXE
namespace {

CEntity* Player() { return GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr; }
CMoverAb* PlayerMover() { return Player() ? Player()->Ability<CMoverAb>(SLOT_MOVER) : nullptr; }

std::string Narrow(const char16_t* t) {
  std::string s;
  for (; t && *t; ++t) s += *t < 128 ? char(*t) : '?';
  return s;
}
std::string ShownHelp() { return g_Help.line[0].active ? Narrow(g_Help.line[0].text) : std::string(); }

// A frame observer around both frame renderers: `step` runs once per drawn
// frame before it is drawn, `after` once after.
struct FrameWatch {
  std::function<void()> step, after;
  std::function<void()> Wrap(std::function<void()> render) {
    return AroundDrawnFrames(
        render, [this] { if (step) step(); }, [this] { if (after) after(); });
  }
};

TEST(DemoPortalSave, PortalSavesTheGame) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  const std::string autoSave = "saves/save013/last.sav";
  std::filesystem::remove_all("saves/save013");

  constexpr int kEnter = 40, kLast = 260;
  int frame = 0, loadedAt = -1, savedAt = -1;
  bool gateOpened = false;
  std::string levelAfter, savedLevel;
  FrameWatch watch;
  watch.step = [&] {
    ++frame;
    if (frame == kEnter) {
      // The show's last step opens the gate; the hero steps into it.
      LevelFlags[101] = 1;
      if (CMoverAb* mover = PlayerMover()) mover->SetPosition(Vec3(1300, 2, 760));
    }
  };
  watch.after = [&] {
    if (frame == kEnter + 1)
      for (const ZonePortal& p : g_ZonePortals)
        if (p.name == "room_b_gate") gateOpened = p.open != 0;
    if (loadedAt < 0 && std::string(g_Level.currentLevelName) == "glacier_tavek/glacier_tavek.txt") {
      loadedAt = frame;
      levelAfter = g_Level.currentLevelName;
    }
    if (savedAt < 0 && std::filesystem::exists(autoSave)) {
      savedAt = frame;
      savedLevel = TestDir::Read(autoSave);
    }
  };
  ScopedService render(g_App.render.render, watch.Wrap(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, watch.Wrap(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  EXPECT_EQ(code, 0) << log;
  EXPECT_TRUE(gateOpened) << "flag 101 opens room B's gate";
  ASSERT_GE(loadedAt, kEnter) << "the gate leads into the new game's first level";
  EXPECT_LE(loadedAt, kEnter + 5);
  ASSERT_GT(savedAt, 0) << "no automatic save in slot 13";
  // Two seconds (60 frames) after the load, not before.
  EXPECT_GE(savedAt, loadedAt + 58) << "saved at frame " << savedAt << ", loaded at " << loadedAt;
  EXPECT_LE(savedAt, loadedAt + 75) << "saved at frame " << savedAt << ", loaded at " << loadedAt;
  EXPECT_NE(savedLevel.find("levels/glacier_tavek/glacier_tavek.txt"), std::string::npos)
      << "the save is of the new level";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// Room B's show as the player meets it: the hero walks into the room's north
// side; the ground shakes, the lamp over the ramp goes out and comes
// back, the room's spawner sends its soldiers again, the sign's material scrolls,
// story video 1 plays with its dialog lines, and once it has ended the
// room's gate stands open.
TEST(DemoPortalSave, RoomBShowRunsItsActions) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  constexpr int kStep = 40, kLast = 400;
  SetVideoClock([] { return double(timeGetTime()) * 0.001; });
  int frame = 0, shakeFrames = 0, lampOffFrames = 0, lampOnAfter = 0, videoFrames = 0;
  int gateFrame = -1, videosBefore = 0;
  float signScroll = 0;
  D3DXVECTOR3 lamp(0, 0, 0);
  bool lampFound = false, dialogShown = false;
  FrameWatch watch;
  watch.step = [&] {
    ++frame;
    // Videos on (the settings the run read have them off), on the run's clock.
    if (frame == 1) GameConfig.video = 1;
    if (frame == kStep) {
      videosBefore = videoStartCount;
      if (CMoverAb* mover = PlayerMover()) mover->SetPosition(Vec3(1150, 2, 700));
    }
  };
  watch.after = [&] {
    if (frame < kStep) return;
    if (!lampFound && MainMap.lights.size() > 4 && MainMap.lights[4]) {
      lamp = MainMap.lights[4]->position();
      lampFound = true;
    }
    if (g_CameraShake.active) ++shakeFrames;
    if (MainMap.lights.size() > 4 && MainMap.lights[4]) {
      if (!MainMap.lights[4]->enabled()) ++lampOffFrames;
      else if (lampOffFrames > 0) ++lampOnAfter;
    }
    if (MainMap.materials.size() > 4) signScroll = MainMap.materials[4].scrollU();
    // The video's frames are drawn instead of the game's: its start counts.
    videoFrames = videoStartCount - videosBefore;
    if (CallService(g_App.menus.dialogLinePlaying)) dialogShown = true;
    if (gateFrame < 0)
      for (const ZonePortal& p : g_ZonePortals)
        if (p.name == "room_b_gate" && p.open) gateFrame = frame;
  };
  ScopedService render(g_App.render.render, watch.Wrap(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, watch.Wrap(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  GameConfig.video = 0;
  SetVideoClock(nullptr);
  EXPECT_EQ(code, 0) << log;
  ASSERT_TRUE(lampFound);
  const D3DXVECTOR3 offLamp = lamp - D3DXVECTOR3(1200, 250, 400);
  EXPECT_LT(D3DXVec3Length(&offLamp), 1.0f) << "light 4 is the lamp over the ramp";
  EXPECT_GT(shakeFrames, 30) << "the ground shakes two seconds";
  EXPECT_GE(lampOffFrames, 10) << "the lamp goes out for half a second";
  EXPECT_GT(lampOnAfter, 0) << "and comes back";
  // The room's spawner runs again (a soldier whose place is still taken by one
  // of the first row is not made).
  const std::string html = TestDir::Read(LOG_FILE_NAME);
  int runs = 0;
  for (size_t at = html.find("Spawner [0] created"); at != std::string::npos; at = html.find("Spawner [0] created", at + 1))
    ++runs;
  EXPECT_EQ(runs, 2) << "the room's spawner sends its row of soldiers again";
  EXPECT_FLOAT_EQ(signScroll, 0.25f) << "the sign scrolls";
  EXPECT_EQ(videoFrames, 1) << "story video 1 plays";
  EXPECT_TRUE(dialogShown) << "with its dialog lines";
  EXPECT_GT(gateFrame, kStep) << "the gate opens after the video";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The intro films of trigger actions 81 and 82 as the game plays them: both
// stand in the game folder and each shows its own picture (the first red, the
// second teal, a steady difference between the channels over the gradient),
// the second once the first has ended.
TEST(DemoPortalSave, IntroVideosShowTheirPictures) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  SetVideoClock([] { return double(timeGetTime()) * 0.001; });
  constexpr int kStart = 20, kLast = 260;
  int frame = 0, firstSeen = -1, firstLast = -1, secondSeen = -1, secondLast = -1;
  FrameWatch watch;
  watch.step = [&] {
    ++frame;
    if (frame == 1) GameConfig.video = 1;
    if (frame == kStart) {
      ::Trigger t = scenewriter::TriggerDef(TriggerBox, Vec3(0, -5000, 0), Vec3(1, 1, 1));
      t.volumeArmed = 0;
      scenewriter::AddStep(t, 81);
      scenewriter::AddStep(t, 82);
      const std::vector<uint8_t> image = EncodeTrigger(t);
      g_Triggers.push_back(DecodeTrigger(image.data(), image.size()));
      PrepareLoadedTrigger(g_Triggers.back());
      g_Triggers.back().running = 1;
      g_Triggers.back().step = 0;
    }
  };
  // The film's pixels in the middle of the screen right after it is drawn.
  ScopedService video(g_App.sound.drawVideoFrame, [&, inner = g_App.sound.drawVideoFrame] {
    if (inner) inner();
    const int w = int(ScreenWidth), h = int(ScreenHeight), all = (w / 2) * (h / 2);
    auto count = [&](int rg, int rb) {
      return CountBackBufferPixels(w / 4, h / 4, w / 4 + w / 2, h / 4 + h / 2, [rg, rb](int r, int g, int b) {
        return std::abs(r - g - rg) <= 6 && std::abs(r - b - rb) <= 6;
      });
    };
    if (count(120, 110) > all / 2) {
      if (firstSeen < 0) firstSeen = frame;
      firstLast = frame;
    }
    if (count(-100, -110) > all / 2) {
      if (secondSeen < 0) secondSeen = frame;
      secondLast = frame;
    }
  });
  ScopedService render(g_App.render.render, watch.Wrap(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, watch.Wrap(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  GameConfig.video = 0;
  SetVideoClock(nullptr);
  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(log.find("Could not add source filter"), std::string::npos) << log;
  ASSERT_GE(firstSeen, kStart) << "action 81's film shows no picture";
  ASSERT_GE(secondSeen, kStart) << "action 82's film shows no picture";
  EXPECT_GT(secondSeen, firstLast) << "the second film follows the first";
  // Each runs its 3 s (90 frames at 30 a second), give or take its start.
  EXPECT_GE(firstLast - firstSeen, 80);
  EXPECT_GE(secondLast - secondSeen, 80);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

TEST(DemoPortalSave, NoQuickSaveSaysSo) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  std::filesystem::remove_all("saves/save014");

  constexpr int kPress = 30, kLast = 60;
  int frame = 0, saidFrames = 0, hudElements = 0, mode = -1;
  std::string said;
  FrameWatch watch;
  watch.step = [&] {
    ++frame;
    if (frame == kPress) Key(SDL_SCANCODE_F9, true);
    if (frame == kPress + 1) Key(SDL_SCANCODE_F9, false);
  };
  watch.after = [&] {
    if (frame <= kPress) return;
    mode = GameMode;
    if (ShownHelp().find("There is no quick save to load") != std::string::npos) ++saidFrames;
    if (said.empty()) said = ShownHelp();
    if (ScripInterfaceManager* m = GetScriptInterface())
      for (const auto& [name, element] : m->elements)
        if (name.rfind("TC_hud", 0) == 0) ++hudElements;
  };
  ScopedService render(g_App.render.render, watch.Wrap(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, watch.Wrap(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  EXPECT_EQ(code, 0) << log;
  EXPECT_NE(mode, 4) << "the demo plays in another game mode than the bars HUD's";
  EXPECT_GT(saidFrames, 10) << "the help line said: " << said;
  EXPECT_EQ(hudElements, 0) << "elements of game mode 4's HUD in the level's interface";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
