// The player walks the hero on the demo level, in this process: the game's own
// wiring and frame loop, the keys pushed into the SDL queue and read through
// the key map, one thirtieth of a second a frame. Forward walks (the hero's
// person plays the walk on its leg track and moves along the view), forward
// with run runs and spends stamina, letting go stands idle again; the same
// through the deferred frame's hero update.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "App/Config.h"
#include "Misc/AiSwitch.h"
#include "App/WinMain.h"
#include "Hero/HeroAltFrame.h"
#include "Hero/HeroView.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "Render/RenderDevice.h"
#include "Hero/HeroMotionController.h"
#include "persons/Persons.h"
#include "tests/RenderTargetTexels.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kRunKey = 42;  // left shift, bound to the run action for the test

TEST(HeroWalk, KeysWalkRunAndStopTheHeroOnTheDemoLevel) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr int kWalkFrom = 20, kRunFrom = kWalkFrom + 30, kStopAt = kRunFrom + 10, kLast = kStopAt + 6;
  int frame = 0, walkFrames = 0, runFrames = 0;
  D3DXVECTOR3 start(0, 0, 0), walked(0, 0, 0);
  uint32_t stopped = NO_MOTION;
  float staminaBeforeRun = 0, staminaAfterRun = 0;
  auto hero = [] { return MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr; };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* h = hero();
      if (frame == kWalkFrom && h) {
        // The view looks along -x (a free stretch of room A), the run action
        // gets a key, and forward goes down.
        g_ViewAngles.yaw = -1.5707963f;
        ActionKeyTable[HERO_ACTION_RUN] = kRunKey;
        start = h->position;
        Key(SDL_SCANCODE_UP, true);
      }
      if (frame == kRunFrom) {
        staminaBeforeRun = g_HeroWeapon.stamina;
        Key(SDL_SCANCODE_LSHIFT, true);
      }
      if (frame == kStopAt) {
        Key(SDL_SCANCODE_LSHIFT, false);
        Key(SDL_SCANCODE_UP, false);
      }
      if (render) render();
      FixFrameTime();
      h = hero();
      if (!h) return;
      if (frame >= kWalkFrom + 10 && frame < kRunFrom && h->trackB.motion == 9) ++walkFrames;
      if (frame == kRunFrom - 1) walked = h->position;
      if (frame > kRunFrom && frame < kStopAt && h->trackB.motion == 13) ++runFrames;
      if (frame == kStopAt - 1) staminaAfterRun = g_HeroWeapon.stamina;
      if (frame == kLast) stopped = h->trackB.motion;
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  const int code = RunDemoLevel(70);

  EXPECT_EQ(code, 0) << TestDir::Read("startup_log.txt");
  EXPECT_EQ(frame, 70);
  // The walk plays on the legs (on the frame a loop wraps, the leg track
  // shows the motion's follow-up until the controller puts the walk back),
  // and the hero went along the view.
  EXPECT_GE(walkFrames, 18) << "of 20 frames";
  EXPECT_LE(walked.x, start.x - 100.0f) << "from x " << start.x;
  EXPECT_NEAR(walked.z, start.z, 20.0f);
  // Forward with run runs and spends stamina.
  EXPECT_GE(runFrames, 7) << "of 9 frames";
  EXPECT_LT(staminaAfterRun, staminaBeforeRun - 2.0f);
  // Letting go: idle.
  EXPECT_EQ(stopped, 0u);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The forward frame sounds the hero's steps: standing asks for none, every
// frame of the forward key asks for one (the sound code plays one each 0.4 s).
TEST(HeroWalk, TheForwardFrameAsksForTheHerosStepsWhileHeWalks) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr int kStillFrom = 15, kWalkFrom = 25, kStopAt = kWalkFrom + 20, kLast = kStopAt + 5;
  int frame = 0, deferredFrames = 0;
  uint32_t stillFrom = 0, walkFrom = 0, walkTo = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == kStillFrom) stillFrom = g_HeroAltFrame.stepCalls;
      if (frame == kWalkFrom) {
        walkFrom = g_HeroAltFrame.stepCalls;
        g_ViewAngles.yaw = -1.5707963f;  // a free stretch of room A
        Key(SDL_SCANCODE_UP, true);
      }
      if (frame == kStopAt) Key(SDL_SCANCODE_UP, false);
      if (render) render();
      FixFrameTime();
      if (frame == kStopAt) walkTo = g_HeroAltFrame.stepCalls;
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, [&, inner = g_App.render.renderDeferred] {
    ++deferredFrames;  // none: the demo draws forward frames
    if (inner) inner();
  });

  const int code = RunDemoLevel(kLast);

  EXPECT_EQ(code, 0) << TestDir::Read("startup_log.txt");
  EXPECT_EQ(frame, kLast);
  EXPECT_EQ(deferredFrames, 0) << "the demo draws forward frames";
  EXPECT_EQ(walkFrom, stillFrom) << "standing asks for no step";
  EXPECT_GE(walkTo - walkFrom, uint32_t(kStopAt - kWalkFrom - 2)) << "a step asked for each frame of the walk";
  EXPECT_LE(walkTo - walkFrom, uint32_t(kStopAt - kWalkFrom));
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// A console line typed and entered, as the player would.
void TypeConsoleLine(const char* line) {
  for (const char* c = line; *c; ++c) ConsoleCharInput(static_cast<unsigned char>(*c));
  ConsoleCharInput(13);
}

// The deferred frame ("deffered" 4) moves the hero through the combat's hero
// update: forward with run goes along the view and spends stamina; the hero's
// first-person part is drawn unless "disable_mh" is set.
TEST(HeroWalk, TheDeferredFrameRunsTheHeroAndDrawsItsFirstPersonPart) {
  TestDir dir;
  DemoFrameClock clock;
  fs::copy(fs::path(KAVEL_EXE).parent_path(), dir.path(), fs::copy_options::recursive);
  LoadConfig();
  GameConfig.deffered = 4;
  ASSERT_TRUE(SaveConfig(GameConfig.dialogShown));
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  WireSubsystems();

  constexpr int kRunFrom = 20, kStopAt = kRunFrom + 30, kHideAt = kStopAt + 4, kLast = kHideAt + 3;
  int frame = 0, deferredFrames = 0, drawnBeforeHide = 0, drawnAfterHide = 0;
  D3DXVECTOR3 start(0, 0, 0), ran(0, 0, 0);
  float staminaBefore = 0, staminaAfter = 0;
  auto deferred = [&, inner = g_App.render.renderDeferred] {
    ++frame;
    ++deferredFrames;
    Person* h = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
    if (frame == kRunFrom && h) {
      g_ViewAngles.yaw = -1.5707963f;
      ActionKeyTable[HERO_ACTION_RUN] = kRunKey;
      start = h->position;
      staminaBefore = g_HeroWeapon.stamina;
      Key(SDL_SCANCODE_UP, true);
      Key(SDL_SCANCODE_LSHIFT, true);
    }
    if (frame == kStopAt) {
      Key(SDL_SCANCODE_LSHIFT, false);
      Key(SDL_SCANCODE_UP, false);
      if (h) ran = h->position;
      staminaAfter = g_HeroWeapon.stamina;
    }
    if (frame == kHideAt) TypeConsoleLine("disable_mh 1");
    if (inner) inner();
    FixFrameTime();
    if (frame > kRunFrom && frame < kHideAt) drawnBeforeHide += g_HeroView.firstPersonDrawn;
    if (frame > kHideAt) drawnAfterHide += g_HeroView.firstPersonDrawn;
  };
  ScopedService renderDeferred(g_App.render.renderDeferred, deferred);

  const int code = RunDemoLevel(57);
  DisableMainHeroDraw = 0;
  DisableAI = 0;

  EXPECT_EQ(code, 0) << TestDir::Read("startup_log.txt");
  EXPECT_EQ(deferredFrames, kLast) << "every frame is a deferred one";
  EXPECT_LE(ran.x, start.x - 100.0f) << "from x " << start.x << " to " << ran.x;
  EXPECT_NEAR(ran.z, start.z, 20.0f);
  EXPECT_LT(staminaAfter, staminaBefore - 2.0f);
  EXPECT_GT(drawnBeforeHide, 0);
  EXPECT_EQ(drawnAfterHide, 0) << "\"disable_mh\" 1 draws no first-person part";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// Whether two pixels differ by more than the post effects' small flicker in
// any colour channel.
bool Differ(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return true;
  return false;
}
bool Differ(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t i) { return Differ(a[i], b[i]); }

// The hero's weapon is drawn in the first-person view, by the ordinary frame
// ("deffered" 0) and by the deferred one ("deffered" 4): four frames in a row
// alternate "disable_mh" 0 and 1 (typed on the console), and the pictures with
// the weapon differ from those without it where the weapon was. Only pixels
// that stay alike between the two frames with the weapon and between the two
// without it, and change at each of the three switches, count: the level's
// fade-in and the torch's flame in the view change the picture too, and a
// change of theirs between two of the frames would otherwise count as the
// weapon's (with the pictures taken as two pairs, one change between the
// pairs covered the whole frame). Many pixels must count, and nearly all in
// the lower right quarter of the screen, where the rifle lies under and right
// of the aim.
// One game a process: each frame kind is its own test.
void ExpectTheWeaponThatDisableMhLeavesOut(int deferredMode) {
  TestDir dir;
  DemoFrameClock clock;
  fs::copy(fs::path(KAVEL_EXE).parent_path(), dir.path(), fs::copy_options::recursive);
  LoadConfig();
  GameConfig.deffered = deferredMode;
  ASSERT_TRUE(SaveConfig(GameConfig.dialogShown));
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  WireSubsystems();

  constexpr int kShown = 30, kHidden = kShown + 1, kShownAgain = kHidden + 1, kHiddenAgain = kShownAgain + 1;
  int frame = 0;
  UINT width = 0;
  std::vector<uint32_t> shown, shownAgain, hidden, hiddenAgain;
  auto counted = [&](std::function<void()> inner) {
    return [&, inner] {
      ++frame;
      // The soldiers in view fire at the hero, and a hit's camera kick turns
      // the whole picture between two of the frames: they stand still.
      if (frame == 2) TypeConsoleLine("disable_ai 1");
      if (frame == kHidden || frame == kHiddenAgain) TypeConsoleLine("disable_mh 1");
      if (frame == kShownAgain) TypeConsoleLine("disable_mh 0");
      if (inner) inner();
      FixFrameTime();
    };
  };
  // The picture as the frame finished it, before the 2D interface.
  auto flush = [&, inner = g_App.control.flushModelDrawRequests](float t) {
    if (inner) inner(t);
    if (frame == kShown) shown = ReadTarget(&width);
    if (frame == kShownAgain) shownAgain = ReadTarget(&width);
    if (frame == kHidden) hidden = ReadTarget(&width);
    if (frame == kHiddenAgain) hiddenAgain = ReadTarget(&width);
  };
  ScopedService render(g_App.render.render, counted(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, counted(g_App.render.renderDeferred));
  ScopedService flushDraws(g_App.control.flushModelDrawRequests, flush);

  const int code = RunDemoLevel(kHiddenAgain);
  DisableMainHeroDraw = 0;

  EXPECT_EQ(code, 0) << TestDir::Read("startup_log.txt");
  EXPECT_EQ(frame, kHiddenAgain);
  ASSERT_FALSE(shown.empty());
  for (const auto* picture : {&shownAgain, &hidden, &hiddenAgain}) ASSERT_EQ(shown.size(), picture->size());
  const int height = int(shown.size() / width);
  int lowerRight = 0, elsewhere = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (Differ(shown, shownAgain, i) || Differ(hidden, hiddenAgain, i)) continue;
    if (!Differ(shown, hidden, i) || !Differ(hidden, shownAgain, i) || !Differ(shownAgain, hiddenAgain, i)) continue;
    const bool inQuarter = int(i % width) >= int(width) / 2 && int(i / width) >= height / 2;
    ++(inQuarter ? lowerRight : elsewhere);
  }
  EXPECT_GT(lowerRight, 1000) << "the weapon left few pixels; " << elsewhere << " elsewhere";
  EXPECT_GT(lowerRight, 9 * elsewhere) << lowerRight << " in the lower right quarter";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

TEST(HeroWalk, TheDeferredFrameShowsTheWeaponThatDisableMhLeavesOut) { ExpectTheWeaponThatDisableMhLeavesOut(4); }
TEST(HeroWalk, TheOrdinaryFrameShowsTheWeaponThatDisableMhLeavesOut) { ExpectTheWeaponThatDisableMhLeavesOut(0); }

// The vertical field of view (degrees) of a left-handed perspective
// projection: its second diagonal term is 1 / tan(fov / 2).
float FieldOfView(const D3DXMATRIX& p) { return 2.0f * std::atan(1.0f / p._22) * 57.2957795f; }

// The projection the device holds now, as the draws get it.
D3DXMATRIX DeviceProjection() {
  D3DXMATRIX p(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (RenderDevice) RenderDevice->GetTransform(D3DTS_PROJECTION, &p);
  return p;
}

// Zoomed by 20 degrees (the view's field of view 70), in a running frame: the
// device draws the scene up to the hero's view (the level, the persons) with a
// 50-degree projection, the hero's first-person weapon with a 45-degree one,
// and the scene's 50 degrees are back on the device for the rest of the frame.
// Read from the device's own projection record at each of these draws.
TEST(HeroWalk, ZoomTwentyGivesTheDeviceAFiftyDegreeSceneAndAFortyFiveDegreeWeapon) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr int kZoomFrom = 30, kLast = kZoomFrom + 3;  // zoomed frames before the one read
  int frame = 0, weaponDraws = 0;
  bool inHeroView = false;
  float gameFov = -1, scene = -1, weapon = -1, weaponAspect = -1, afterwards = -1;
  auto counted = [&](std::function<void()> inner) {
    return [&, inner] {
      ++frame;
      if (frame == 2) TypeConsoleLine("disable_ai 1");
      // The view's field of view at 70 (the level's start sets 55); the hero
      // without the whole-body flag (the demo's hero is drawn as his whole
      // person) has his first-person pass with its own projection.
      if (frame == kZoomFrom - 1) TypeConsoleLine("fov 70");
      if (Person* h = frame >= kZoomFrom - 1 && MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr) h->heroInput = 0;
      if (inner) inner();
      FixFrameTime();
    };
  };
  // Zoomed by 20 from frame kZoomFrom on: after the frame's zoom controls
  // (which let go of a zoom whose key is not held) the zoom is put back, so
  // the next frame's scene starts with it.
  ScopedService zoomControls(g_App.hero.updateHeroViewControls,
                             [&, inner = g_App.hero.updateHeroViewControls] {
                               if (inner) inner();
                               if (frame >= kZoomFrom) {
                                 g_HeroZoom.state = 1;
                                 g_HeroZoom.angle = 20.0f;
                               }
                             });
  ScopedService heroView(g_App.hero.updateControlledPersons,
                         [&, inner = g_App.hero.updateControlledPersons] {
                           const bool last = frame == kLast && g_Camera.viewFlag == 1 && CurrentMapIndex == 0;
                           if (last) {
                             gameFov = GameFov;
                             scene = FieldOfView(DeviceProjection());
                             inHeroView = true;
                           }
                           if (inner) inner();
                           inHeroView = false;
                           if (last) afterwards = FieldOfView(DeviceProjection());
                         });
  ScopedService attached(g_App.personsWorld.renderAttachedModel,
                         [&, inner = g_App.personsWorld.renderAttachedModel](int32_t model, const D3DXMATRIX& world,
                                                                              int32_t person) {
                           if (inHeroView && person == MainHeroIndex) {
                             const D3DXMATRIX p = DeviceProjection();
                             weapon = FieldOfView(p);
                             weaponAspect = p._22 / p._11;
                             ++weaponDraws;
                           }
                           if (inner) inner(model, world, person);
                         });
  ScopedService render(g_App.render.render, counted(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, counted(g_App.render.renderDeferred));

  const int code = RunDemoLevel(kLast);
  DisableAI = 0;
  g_HeroZoom = HeroZoomState();

  EXPECT_EQ(code, 0) << TestDir::Read("startup_log.txt");
  EXPECT_EQ(frame, kLast);
  EXPECT_FLOAT_EQ(gameFov, 70.0f);
  EXPECT_NEAR(scene, 50.0f, 0.01f);
  ASSERT_GT(weaponDraws, 0) << "the hero's first-person weapon was not drawn";
  EXPECT_NEAR(weapon, 45.0f, 0.01f);
  EXPECT_NEAR(weaponAspect, 16.0f / 9.0f, 0.001f);
  EXPECT_NEAR(afterwards, 50.0f, 0.01f);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
