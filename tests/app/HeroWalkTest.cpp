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
#include "LUA/ScriptSettings.h"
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
#include "Sound/Sound.h"
#include "Sound/SoundZones.h"
#include "load3d/PropertyZone.h"
#include "load3d/LoadLevel.h"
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

// The hero walks into room A's pool, dives to its deep end and walks out again
// in the forward frame: the splash plays on his first frame in the water, the underwater loop runs
// while he is in it, the reverb is the underwater one (22) while his eye is
// under the surface, and the loop and the reverb end when he climbs out.
TEST(HeroWalk, UnderWaterSoundsAndReverb) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  LoadConfig();
  GameConfig.soundOn = 1;
  GameConfig.deffered = 0;
  ASSERT_TRUE(SaveConfig(GameConfig.dialogShown));

  // Into the pool's deep end and back to where he came from.
  const D3DXVECTOR3 deep(200, 0, 680), out(200, 0, 400);
  constexpr int kWalkFrom = 15, kLast = 330;
  int frame = 0, enteredAt = -1, underAt = -1, outAt = -1, splashes = 0;
  bool loopWhileIn = true, loopAfterOut = false, reverbWhileUnder = true, reverbAfterOut = false, turned = false;
  float lowestEye = 1e9f;
  auto status = [](int slot) {
    uint32_t st = 0;
    if (slot >= 0 && size_t(slot) < SoundSlotTable.size() && SoundSlotTable[size_t(slot)]->buffer)
      SoundSlotTable[size_t(slot)]->buffer->GetStatus(&st);
    return st;
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) DisableAI = 1;
      if (frame >= kWalkFrom && outAt < 0) {
        const D3DXVECTOR3 goal = turned ? out : deep;
        const D3DXVECTOR3 d = goal - g_Hero.position;
        g_ViewAngles.yaw = std::atan2(d.x, d.z);
        g_ViewAngles.pitch = 0;
        if (frame == kWalkFrom) Key(SDL_SCANCODE_UP, true);
        // In the water he dives with the crouch key on his way to the deep end.
        Key(SDL_SCANCODE_RCTRL, !turned && g_Hero.inWater != 0);
        if (!turned && std::hypot(d.x, d.z) < 25.0f) turned = true;
      }
      const bool wasIn = g_Hero.inWater != 0;
      const uint32_t splashBefore = status(LevelWaterSplashSound());
      if (render) render();
      FixFrameTime();
      const bool in = g_Hero.inWater != 0;
      if (in && !wasIn && enteredAt < 0) enteredAt = frame;
      if ((status(LevelWaterSplashSound()) & DSBSTATUS_PLAYING) && !(splashBefore & DSBSTATUS_PLAYING)) ++splashes;
      const bool eyeUnder = CallService(g_App.level.cameraInWater, g_Camera.eye);
      lowestEye = std::min(lowestEye, g_Camera.eye.y);
      if (in && frame > enteredAt + 1) {
        const uint32_t st = status(LevelUnderwaterSound());
        loopWhileIn = loopWhileIn && (st & DSBSTATUS_PLAYING) && (st & DSBSTATUS_LOOPING);
      }
      if (eyeUnder) {
        if (underAt < 0) underAt = frame;
        reverbWhileUnder = reverbWhileUnder && eaxEnvironmentIndex == 22;
      }
      if (turned && !in && wasIn && outAt < 0) {
        outAt = frame;
        Key(SDL_SCANCODE_UP, false);
      }
      if (outAt > 0 && frame > outAt + 1) {
        loopAfterOut = loopAfterOut || (status(LevelUnderwaterSound()) & DSBSTATUS_PLAYING);
        reverbAfterOut = reverbAfterOut || eaxEnvironmentIndex == 22;
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));

  const int code = RunDemoLevel(kLast);

  EXPECT_EQ(code, 0) << TestDir::Read("startup_log.txt");
  ASSERT_GT(enteredAt, 0) << "the hero reaches the water";
  EXPECT_EQ(splashes, 1) << "one splash, on the way in";
  EXPECT_TRUE(loopWhileIn);
  ASSERT_GT(underAt, 0) << "his eye goes under (lowest " << lowestEye << ")";
  EXPECT_TRUE(reverbWhileUnder);
  ASSERT_GT(outAt, underAt) << "he climbs out";
  EXPECT_LT(outAt, kLast - 3);
  EXPECT_FALSE(loopAfterOut);
  EXPECT_FALSE(reverbAfterOut);
  DisableAI = 0;
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The demo's sounds as the player walks from room A into room B and back:
// the level's ambience plays in room A; stepping into room B's sound zone
// crossfades it into the room's hum (the hum at its own volume and the ambience
// stopped once 3000 hundredths of a decibel have passed at 900 a second), and
// room A's tone, heard through the brick-wall occluder between the rooms, is
// muffled by the wall's preset one unit of game time after the test; back in
// room A the hum fades out, the ambience comes back and the tone is clear again.
TEST(HeroWalk, DemoSoundZones) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  LoadConfig();
  GameConfig.soundOn = 1;
  GameConfig.deffered = 0;
  ASSERT_TRUE(SaveConfig(GameConfig.dialogShown));

  // Round room A's crates and the pillar, through the doorway into
  // room B, and back to the doorway's room A side.
  const std::vector<D3DXVECTOR3> route = {{200, 0, 180}, {720, 0, 180}, {720, 0, 400}, {1150, 0, 400}, {720, 0, 400}};
  constexpr int kWalkFrom = 15, kStayInB = 130, kLast = 700;
  int frame = 0, leg = 0, arrivedAt = -1, inBAt = -1, fadedInAt = -1, backAt = -1, fadedOutAt = -1;
  int32_t occludedInB = 1, clearInA = 1, zoneInB = -2, ambienceInA = 0, ambienceInB = 1, ambienceBack = 0;
  int32_t humVolumeInB = 0, humAfterOut = 1, humVolume = 0;
  bool hasOccluder = false, fadeRan = false;
  auto status = [](int slot) {
    uint32_t st = 0;
    if (slot >= 0 && size_t(slot) < SoundSlotTable.size() && SoundSlotTable[size_t(slot)]->buffer)
      SoundSlotTable[size_t(slot)]->buffer->GetStatus(&st);
    return st;
  };
  auto tone = []() -> const SoundSlot* {
    if (LevelSounds.empty() || LevelSounds[0].slot < 0 || size_t(LevelSounds[0].slot) >= SoundSlotTable.size())
      return nullptr;
    return SoundSlotTable[size_t(LevelSounds[0].slot)];
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) DisableAI = 1, GodMode = 1;
      if (frame >= kWalkFrom && leg < int(route.size())) {
        const D3DXVECTOR3 d = route[size_t(leg)] - g_Hero.position;
        g_ViewAngles.yaw = std::atan2(d.x, d.z);
        g_ViewAngles.pitch = 0;
        const bool wait = leg == 4 && frame < arrivedAt + kStayInB;  // in room B until the fade is done
        Key(SDL_SCANCODE_UP, !wait);
        if (std::hypot(d.x, d.z) < 30.0f) {
          if (leg == 3) arrivedAt = frame;
          ++leg;
          if (leg == int(route.size())) Key(SDL_SCANCODE_UP, false);
        }
      }
      if (render) render();
      FixFrameTime();
      if (frame == kWalkFrom) {
        for (const PropertyZone& z : PropertyZones)
          hasOccluder = hasOccluder || (!z.free && z.kind == ZoneSoundOccluder && z.occlusionPreset == 5);
        ambienceInA = status(LevelAmbientSlot) & DSBSTATUS_PLAYING;
        if (const SoundSlot* t = tone()) clearInA = t->occlusion;
      }
      const bool inB = g_Camera.eye.x > 810;
      if (inB && inBAt < 0) inBAt = frame;
      if (inBAt > 0 && backAt < 0 && !inB) backAt = frame;
      if (zoneFadeTimer != 0) fadeRan = true;
      if (inBAt > 0 && backAt < 0 && fadedInAt < 0 && fadedSoundZone >= 0) {
        fadedInAt = frame;
        zoneInB = currentSoundZone;
        const int32_t slot = SoundZones[size_t(currentSoundZone)].soundSlot;
        humVolume = SoundZones[size_t(currentSoundZone)].soundVolume;
        humVolumeInB = SoundSlotTable[size_t(slot)]->volume;
        ambienceInB = status(LevelAmbientSlot) & DSBSTATUS_PLAYING;
      }
      if (arrivedAt > 0 && frame == arrivedAt + kStayInB - 1)
        if (const SoundSlot* t = tone()) occludedInB = t->occlusion;
      if (backAt > 0 && fadedOutAt < 0 && currentSoundZone == -1 && fadedSoundZone == -1 && zoneFadeTimer == 0) {
        fadedOutAt = frame;
        humAfterOut = zoneInB >= 0 ? status(SoundZones[size_t(zoneInB)].soundSlot) & DSBSTATUS_PLAYING : 1;
        ambienceBack = status(LevelAmbientSlot) & DSBSTATUS_PLAYING;
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));

  const int code = RunDemoLevel(kLast);

  EXPECT_EQ(code, 0) << TestDir::Read("startup_log.txt");
  EXPECT_TRUE(hasOccluder) << "a brick-wall occluder between rooms A and B";
  EXPECT_TRUE(ambienceInA) << "the level's ambience plays in room A";
  EXPECT_EQ(clearInA, 0) << "the tone is clear in its own room";
  ASSERT_GT(inBAt, 0) << "the hero reaches room B (leg " << leg << ")";
  ASSERT_GT(fadedInAt, inBAt) << "the crossfade into room B's zone ends";
  EXPECT_TRUE(fadeRan);
  EXPECT_EQ(zoneInB, 0);
  // 3000 at 900 a second: a little over 3.3 s, 100 frames at 30 a second.
  EXPECT_NEAR(fadedInAt - inBAt, 100, 4);
  EXPECT_EQ(humVolumeInB, humVolume) << "the hum at its own volume";
  EXPECT_FALSE(ambienceInB) << "the ambience stopped";
  EXPECT_EQ(occludedInB, OcclusionPresets[5].occlusion) << "room A's tone through the brick wall";
  EXPECT_LT(occludedInB, 0);
  ASSERT_GT(backAt, fadedInAt) << "back in room A";
  ASSERT_GT(fadedOutAt, backAt) << "the hum fades out";
  EXPECT_NEAR(fadedOutAt - backAt, 100, 4);
  EXPECT_FALSE(humAfterOut);
  EXPECT_TRUE(ambienceBack) << "the ambience is back";
  DisableAI = 0, GodMode = 0;
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
