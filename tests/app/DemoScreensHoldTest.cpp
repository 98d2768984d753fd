// The screens that stop the game view on the demo level, in this process: the
// map screen (M through the key map), a trigger's full-screen page and the
// statistics screen. Under each, two seconds of the forward key and of mouse
// motion leave the camera and the view's angles as they were; the map screen
// also holds the physics and the game's update, so that the hero, every person
// and every physics body stand, and the level's triggers still run. And the
// frame's overlays in their order: the crosshair and the damage flashes lie
// under the map screen, the sight shows while zoomed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "App/Config.h"
#include "Interface/DamageIndicator.h"
#include "Interface/Menus.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "LUA/ScriptSettings.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "Render/FrameRender.h"
#include "Sound/Sound.h"
#include "load3d/Triggers.h"
#include "Render/Camera.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"

#ifdef KAVEL_EXE
namespace {

// What the game holds still: the hero, his view, the persons and the bodies.
struct Still {
  D3DXVECTOR3 hero{0, 0, 0}, eye{0, 0, 0}, target{0, 0, 0};
  float viewYaw = 0, viewPitch = 0, yaw = 0;
  std::vector<D3DXVECTOR3> persons;
  std::vector<NxVec3> bodies;

  static Still Take() {
    Still s;
    s.hero = g_Hero.position;
    s.eye = g_Camera.eye;
    s.target = g_Camera.target;
    s.viewYaw = g_ViewAngles.viewYaw;
    s.viewPitch = g_ViewAngles.viewPitch;
    s.yaw = g_ViewAngles.yaw;
    for (int32_t i = 0; i < g_Persons.count; ++i)
      if (const Person* p = GetPerson(i)) s.persons.push_back(p->position);
    if (g_Physics && g_Physics->m_scene) {
      NxScene* scene = g_Physics->m_scene;
      for (NxU32 i = 0; i < scene->getNbActors(); ++i) s.bodies.push_back(scene->getActors()[i]->getGlobalPose().t);
    }
    return s;
  }
};

// The mouse moved right and down, as a player turning the view would.
void MouseMotion(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = 0;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

float Apart(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return D3DXVec3Length(&d);
}

// A frame-by-frame script over the demo level: the handheld's hint closed
// first, then `step(frame since the hint closed)` once a frame after the
// frame's picture; the run ends `frames` after the hint closed.
int RunAfterHint(int frames, const std::function<void(int)>& step) {
  int frame = 0, after = -1;
  DemoHintCloser hint;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      if (UndrawnGameStep) {
        if (render) render();
        return;
      }
      ++frame;
      if (frame == 1) GodMode = 1;
      if (render) render();
      FixFrameTime();
      if (!hint.Closed()) {
        hint.Step(frame);
        return;
      }
      if (frame <= hint.closedFrame + 3) return;
      step(++after);
      if (after == frames) QuitRequest = 1;
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  const int code = RunDemoLevel(1200);
  GodMode = 0;
  EXPECT_GE(after, frames) << "the run ended early";
  return code;
}

}  // namespace

// Declared first, so that it plays the process's first game: a later start of
// the game in the same process draws something else than the sight's picture
// where the sight goes.
// The crosshair and the damage flashes are drawn before the screens: under
// the map screen the pixels they cover in play stay as the map screen drew
// them. The sight is drawn only while zoomed: stretched over the screen, its
// cross's white arms cover the world through the screen's middle and its clear
// parts leave the world as it was; the screens drawn after it leave it showing.
// What a step of the frame drew is read from the render target right before
// and right after it, in the same frame.
TEST(DemoScreensHold, OverlaysInTheirOrder) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  bool watch = false;      // the target is read around the steps in this frame
  bool noFlashes = false;  // the flashes left out of this frame
  Picture crossUnder, crossOver, mapDrawn, linesUnder, linesOver, sightUnder, sightOver;
  // The crosshair, then the flashes: the target before the one and after the other.
  ScopedService crosshair(g_App.menus.drawCrosshair, [&, inner = g_App.menus.drawCrosshair](bool deferred) {
    if (watch) crossUnder = ReadPicture(true);
    if (inner) inner(deferred);
  });
  ScopedService flashes(g_App.menus.drawDamageDirection, [&, inner = g_App.menus.drawDamageDirection] {
    if (inner && !noFlashes) inner();
    if (watch) crossOver = ReadPicture(true);
  });
  ScopedService map(g_App.menus.drawMapScreen, [&, inner = g_App.menus.drawMapScreen] {
    if (inner) inner();
    if (watch) mapDrawn = ReadPicture(true);
  });
  // The subtitle and help lines, drawn over the map screen.
  ScopedService lines(g_App.menus.drawSubtitles, [&, inner = g_App.menus.drawSubtitles] {
    if (watch) linesUnder = ReadPicture(true);
    if (inner) inner();
    if (watch) linesOver = ReadPicture(true);
  });
  ScopedService sight(g_App.menus.drawScreenOverlays, [&, inner = g_App.menus.drawScreenOverlays] {
    if (watch) sightUnder = ReadPicture(true);
    if (inner) inner();
    if (watch) sightOver = ReadPicture(true);
  });
  // In play: what the crosshair and the flashes drew, and the frame; under
  // the map screen: the map screen's drawing, the lines' and the frame; the sight's
  // drawing unzoomed and zoomed, and the zoomed frame. A step runs after its
  // frame's picture: what it sets holds for the next frame.
  Picture playUnder, playOver, play, mapUnderScreens, mapLinesUnder, mapLinesOver, map_, unzoomedUnder, unzoomedOver, zoomedUnder, zoomedOver,
      zoomed;
  const int code = RunAfterHint(70, [&](int f) {
    // The hero hurts himself every frame: every flash shows.
    ShowDamageDirection(MainHeroIndex, nullptr);
    watch = f + 1 == 10 || f + 1 == 30 || f + 1 == 48 || f + 1 == 65;
    // The zoomed frame without the flashes, which lie over the sight.
    noFlashes = f + 1 == 65;
    if (f == 10) playUnder = crossUnder, playOver = crossOver, play = ReadPicture();
    if (f == 20) Key(SDL_SCANCODE_M, true);
    if (f == 21) Key(SDL_SCANCODE_M, false);
    if (f == 30) {
      mapUnderScreens = mapDrawn, mapLinesUnder = linesUnder, mapLinesOver = linesOver;
      map_ = ReadPicture();
    }
    if (f == 40) Key(SDL_SCANCODE_M, true);
    if (f == 41) Key(SDL_SCANCODE_M, false);
    if (f == 48) unzoomedUnder = sightUnder, unzoomedOver = sightOver;
    if (f == 50) Key(SDL_SCANCODE_Z, true);
    if (f == 65) {
      zoomedUnder = sightUnder, zoomedOver = sightOver;
      zoomed = ReadPicture();
      Key(SDL_SCANCODE_Z, false);
    }
  });
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(play.bytes.empty());
  ASSERT_EQ(playOver.bytes.size(), play.bytes.size());
  ASSERT_EQ(mapUnderScreens.bytes.size(), play.bytes.size()) << "the map screen was drawn";

  // The pixels the crosshair and the flashes cover in play.
  const RECT screen{0, 0, play.width, play.height};
  std::vector<size_t> covered;
  for (int y = 0; y < play.height; ++y)
    for (int x = 0; x < play.width; ++x) {
      const RECT one{x, y, x + 1, y + 1};
      if (ChangedPixels(playUnder, playOver, one)) covered.push_back(size_t(y) * size_t(play.width) + size_t(x));
    }
  ASSERT_GT(covered.size(), 100u) << "the crosshair and the flashes draw in play";
  ASSERT_GT(ChangedPixels(play, mapUnderScreens, screen), Area(screen) / 2) << "the map screen covers the screen";
  // Under the map screen nothing but the subtitle and help lines is drawn
  // there after it.
  int shownOverMap = 0;
  for (size_t i : covered) {
    const int x = int(i % size_t(play.width)), y = int(i / size_t(play.width));
    const RECT one{x, y, x + 1, y + 1};
    if (!ChangedPixels(mapLinesUnder, mapLinesOver, one)) shownOverMap += ChangedPixels(mapUnderScreens, map_, one);
  }
  EXPECT_EQ(shownOverMap, 0) << "of " << covered.size() << " pixels";

  // Unzoomed there is no sight.
  ASSERT_FALSE(unzoomedOver.bytes.empty());
  EXPECT_EQ(ChangedPixels(unzoomedUnder, unzoomedOver, screen), 0);

  // The sight picture (512 x 512 texels) stretched over the screen: its
  // cross's arms are white 14 texels wide through the middle from 40 to 190
  // texels off the centre, in a white ring of radius 220; the rest is clear.
  ASSERT_FALSE(zoomedOver.bytes.empty());
  const int w = zoomed.width, h = zoomed.height;
  auto screenBox = [&](int left, int top, int right, int bottom) {
    return RECT{left * w / 512, top * h / 512, right * w / 512, bottom * h / 512};
  };
  // The left arm's middle row, 80 to 200 texels across.
  auto whiteOnArm = [&](const Picture& p, int* changedFrom = nullptr, const Picture* under = nullptr) {
    int white = 0, all = 0;
    const RECT arm = screenBox(80, 256, 200, 257);
    for (int x = arm.left; x < arm.right; ++x, ++all) {
      const uint8_t* c = &p.bytes[(size_t(arm.top) * size_t(w) + size_t(x)) * 4];
      white += c[0] > 200 && c[1] > 200 && c[2] > 200;
      if (under && changedFrom) *changedFrom += ChangedPixels(*under, p, RECT{x, arm.top, x + 1, arm.top + 1});
    }
    return double(white) / double(all);
  };
  int armChanged = 0;
  EXPECT_GT(whiteOnArm(zoomedOver, &armChanged, &zoomedUnder), 0.95) << "the sight's arm is drawn white";
  EXPECT_GT(armChanged, 0) << "the arm covers the world";
  // The clear parts: inside the ring between the arms, and the corners
  // outside it.
  for (const RECT& clear : {screenBox(140, 140, 190, 190), screenBox(322, 140, 372, 190), screenBox(140, 322, 190, 372),
                            screenBox(322, 322, 372, 372), screenBox(8, 8, 40, 40), screenBox(472, 472, 504, 504)}) {
    EXPECT_EQ(ChangedPixels(zoomedUnder, zoomedOver, clear), 0)
        << "the sight's clear part at " << clear.left << ", " << clear.top;
  }
  // The screens drawn after the sight (the 2D layer, the lines, the menus)
  // leave its arm showing in the frame.
  EXPECT_GT(whiteOnArm(zoomed), 0.95);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

TEST(DemoScreensHold, MapScreenHoldsTheGame) {
  // Each row: the screen opened, then two seconds of the forward key and of
  // the mouse moving right and down, then the screen closed again.
  struct Row {
    const char* name;
    std::function<void()> open, close;
    bool held;        // the game view stops: the hero controller, the camera, the world's steps
    bool mouseTurns;  // the mouse still turns the view's angles behind the screen (seen once it closes)
    // The physics and the game's update wait too, so that the hero (whose
    // mover reads the keys in the game's update), every person and every body
    // stand. Only the map screen holds them; under a page or the statistics
    // screen the game runs on behind the screen.
    bool worldHeld;
  };
  const std::vector<Row> rows = {
      {"nothing shown", [] {}, [] {}, false, true, false},
      {"the map screen (M)", [] { Key(SDL_SCANCODE_M, true); }, [] { Key(SDL_SCANCODE_M, true); }, true, true, true},
      // What a trigger's action does to show its page (kind 2, the keypad).
      {"a full-screen page", [] { CallService(g_App.menus.fullScreenLayout, 2, 1); },
       [] { CallService(g_App.menus.fullScreenLayout, 2, 0); }, true, false, false},
      {"the statistics screen",
       [] {
         g_StatsScreen.shown[0] = 1;
         g_StatsScreen.page = 0;
       },
       [] { Key(SDL_SCANCODE_GRAVE, true); }, true, true, false},
  };
  // The rows one after another in one run of the level, kRowFrames each.
  constexpr int kHoldFrom = 5, kHoldTo = 65, kRowFrames = 90;  // two seconds of the held keys and the mouse
  struct Seen {
    Still before, after;
    int triggerUpdates = 0;
    bool shown = false, closed = false;
  };
  std::vector<Seen> seen(rows.size());
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  int triggerUpdates = 0;
  ScopedService triggers(g_App.level.updateTriggers, [&, inner = g_App.level.updateTriggers] {
    ++triggerUpdates;
    if (inner) inner();
  });
  const int code = RunAfterHint(kRowFrames * int(rows.size()), [&](int frame) {
    const size_t row = size_t(frame / kRowFrames);
    if (row >= rows.size()) return;
    const Row& r = rows[row];
    Seen& s = seen[row];
    const int f = frame % kRowFrames;
    if (f == 0) r.open();
    if (f == 1) {
      Key(SDL_SCANCODE_M, false);
      Key(SDL_SCANCODE_GRAVE, false);
    }
    if (f == kHoldFrom) {
      s.shown = MapScreenOpen || FullScreenLayoutKind != 0 || g_StatsScreen.Shown();
      s.before = Still::Take();
      triggerUpdates = 0;
      Key(SDL_SCANCODE_UP, true);
    }
    if (f >= kHoldFrom && f < kHoldTo) MouseMotion(6, 2);
    if (f == kHoldTo) {
      s.after = Still::Take();
      s.triggerUpdates = triggerUpdates;
      Key(SDL_SCANCODE_UP, false);
      r.close();
    }
    if (f == kHoldTo + 1) {
      Key(SDL_SCANCODE_M, false);
      Key(SDL_SCANCODE_GRAVE, false);
    }
    if (f == 80) {
      s.closed = !MapScreenOpen && FullScreenLayoutKind == 0 && !g_StatsScreen.Shown();
      // The grave key opened the console too.
      if (ConsoleOpen) Key(SDL_SCANCODE_GRAVE, true);
    }
    if (f == 81) Key(SDL_SCANCODE_GRAVE, false);
  });
  delete g_LogMgr;
  g_LogMgr = nullptr;
  EXPECT_EQ(code, 0);
  for (size_t row = 0; row < rows.size(); ++row) {
    const Row& r = rows[row];
    SCOPED_TRACE(r.name);
    const Still &before = seen[row].before, &after = seen[row].after;
    const bool shown = seen[row].shown, closed = seen[row].closed;
    const int triggerUpdates = seen[row].triggerUpdates;
    EXPECT_EQ(shown, r.held);
    EXPECT_TRUE(closed);
    // The mouse's motion reached the game: the accumulated yaw turned right.
    if (r.mouseTurns) {
      EXPECT_GT(after.yaw - before.yaw, 0.05f) << "the mouse turned nothing";
    } else {
      EXPECT_EQ(before.yaw, after.yaw) << "a trigger's page keeps the mouse from the view";
    }
    if (!r.held) {
      // The same two seconds in play walk the hero and turn his view.
      EXPECT_GT(Apart(before.hero, after.hero), 50.0f);
      EXPECT_GT(std::fabs(after.viewYaw - before.viewYaw), 0.05f);
      continue;
    }
    EXPECT_LT(Apart(before.eye, after.eye), 0.01f);
    EXPECT_LT(Apart(before.target, after.target), 0.01f);
    EXPECT_EQ(before.viewYaw, after.viewYaw);
    EXPECT_EQ(before.viewPitch, after.viewPitch);
    if (r.worldHeld) {
      EXPECT_LT(Apart(before.hero, after.hero), 0.01f);
      ASSERT_EQ(before.persons.size(), after.persons.size());
      for (size_t i = 0; i < before.persons.size(); ++i)
        EXPECT_LT(Apart(before.persons[i], after.persons[i]), 0.01f) << "person " << i;
      ASSERT_EQ(before.bodies.size(), after.bodies.size());
      for (size_t i = 0; i < before.bodies.size(); ++i)
        EXPECT_LT((before.bodies[i] - after.bodies[i]).magnitude(), 0.0001f) << "body " << i;
    }
    // The level's triggers are updated under each screen, every frame.
    EXPECT_GE(triggerUpdates, kHoldTo - kHoldFrom);
  }
}

// The edge flashes as the player sees them when hit from the front, the back
// and both sides in game mode 2: drawn over a plain grey screen, every pixel
// they change is the flashes' red (no dark
// box, no blue frame or words of another image of the HUD sheet), and each
// edge shows its flash bright red at its middle.
TEST(DemoScreensHold, DamageFlashesShowOnlyTheirRed) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  constexpr uint32_t kGrey = 0xFF808080u;
  bool watch = false;
  Picture under, over;
  ScopedService flashes(g_App.menus.drawDamageDirection, [&, inner = g_App.menus.drawDamageDirection] {
    if (watch) {
      RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
      under = ReadPicture(true);
    }
    if (inner) inner();
    if (watch) over = ReadPicture(true);
  });
  int32_t mode = -1;
  int sidesHit = 0;
  const int code = RunAfterHint(12, [&](int f) {
    watch = false;
    if (f != 10) return;
    // A hit from 10 m ahead, behind, and on each side of the view.
    mode = GameMode;
    for (DamageFlash& flash : g_DamageFlashes) flash = DamageFlash();
    const float yaw = g_ViewAngles.viewYaw;
    const D3DXVECTOR3 hero = g_Hero.position, ahead(std::sin(yaw), 0, std::cos(yaw)),
                      side(std::cos(yaw), 0, -std::sin(yaw));
    for (const D3DXVECTOR3& d : {ahead, -ahead, side, -side}) {
      const D3DXVECTOR3 source = hero + d * 1000.0f;
      ShowDamageDirection(-1, &source);
    }
    for (int i = 0; i < 4; ++i) sidesHit += g_DamageFlashes[i].active;
    watch = true;
  });
  delete g_LogMgr;
  g_LogMgr = nullptr;
  EXPECT_EQ(code, 0);
  ASSERT_EQ(mode, 2);
  ASSERT_EQ(sidesHit, 4) << "each side took a hit";
  ASSERT_FALSE(under.bytes.empty());
  ASSERT_EQ(over.bytes.size(), under.bytes.size());

  const int w = over.width, h = over.height;
  auto rgb = [&](const Picture& p, int x, int y) {
    const uint8_t* c = &p.bytes[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return std::array<int, 3>{c[2], c[1], c[0]};
  };
  int changed = 0, foreign = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!ChangedPixels(under, over, RECT{x, y, x + 1, y + 1})) continue;
      ++changed;
      const auto [r, g, b] = rgb(over, x, y);
      // The flash's red over grey lifts red above green and blue, which fall
      // alike; its fading rim at most dims the grey a little. A dark box, a
      // blue frame or blue words are none of these.
      const bool flash = r >= 112 && r >= g && r >= b && g + 4 >= b && g - b <= 16;
      if (!flash && foreign++ == 0) firstX = x, firstY = y;
    }
  EXPECT_GT(changed, w * h / 20) << "the four flashes cover the screen's edges";
  EXPECT_EQ(foreign, 0) << "of " << changed << " pixels are not the flashes' red; the first at " << firstX << ", "
                        << firstY;
  // Each edge's flash is bright red at its middle.
  const struct {
    const char* edge;
    RECT box;
  } edges[] = {{"left", {0, h / 3, w / 10, 2 * h / 3}},
               {"right", {w - w / 10, h / 3, w, 2 * h / 3}},
               {"top", {w / 3, 0, 2 * w / 3, h / 10}},
               {"bottom", {w / 3, h - h / 10, 2 * w / 3, h}}};
  for (const auto& e : edges) {
    int bright = 0;
    for (int y = int(e.box.top); y < int(e.box.bottom); ++y)
      for (int x = int(e.box.left); x < int(e.box.right); ++x) {
        const auto [r, g, b] = rgb(over, x, y);
        bright += r > 190 && r - g > 110 && r - b > 110;
      }
    EXPECT_GT(bright, Area(e.box) / 20) << "the " << e.edge << " flash";
  }
}

// The "debug" 2 statistics in play, as the frame draws them: the hardware 3D
// voices that the sound device has in use (a positioned whistle playing by the
// hero), the hero's path goal and the game clock's hour, minute and second.
TEST(DemoScreensHold, DebugLinesShowTheVoicesThePathGoalAndTheClock) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  // The demo's settings have the sound off; hardware 3D voices need it on.
  LoadConfig();
  GameConfig.soundOn = 1;
  GameConfig.hardwareSound = 1;
  ASSERT_TRUE(SaveConfig(1));
  std::string goalRow, clockRow, noGoalRow;
  int voices = -1, hour = -1, minute = -1, second = -1;
  const D3DXVECTOR3 goal(123.5f, 4.25f, -567.75f);
  auto row = [](int y) {
    for (const StatisticsLine& l : StatisticsLines(false))
      if (l.y == y) return l.text;
    return std::string();
  };
  const int code = RunAfterHint(40, [&](int f) {
    if (f == 1) g_ScriptDebugMode = 2;
    if (f == 2) noGoalRow = row(72);
    if (f == 30) {
      Person* hero = GetPerson(MainHeroIndex);
      ASSERT_NE(hero, nullptr);
      hero->pendingDestination = 1;
      hero->pendingDestinationPoint = goal;
      EXPECT_TRUE(CallService(g_App.sound.playSoundAt, std::string("sounds/objects/whistle/whistle.wav"), g_Hero.position,
                              5000.0f, 1.0f));
    }
    if (f == 31) {
      goalRow = row(72), clockRow = row(84);
      voices = Hardware3DVoicesInUse();
      hour = int(g_GameCalendar.hour), minute = int(g_GameCalendar.minute), second = int(g_GameCalendar.second);
      GetPerson(MainHeroIndex)->pendingDestination = 0;
      g_ScriptDebugMode = 0;
    }
  });
  g_ScriptDebugMode = 0;
  delete g_LogMgr;
  g_LogMgr = nullptr;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(noGoalRow.rfind("3D HW voices: ", 0), 0u) << noGoalRow;
  EXPECT_NE(noGoalRow.find("GoPath:0 GoPos X:0.000000 Y:0.000000 Z:0.000000"), std::string::npos) << noGoalRow;
  EXPECT_GE(voices, 1) << "the whistle plays on a hardware voice";
  char expected[160];
  std::snprintf(expected, sizeof expected, "3D HW voices: %d GoPath:1 GoPos X:%f Y:%f Z:%f", voices, goal.x, goal.y,
                goal.z);
  EXPECT_EQ(goalRow, expected);
  EXPECT_GE(hour, 10) << "the game's calendar starts at ten o'clock";
  std::snprintf(expected, sizeof expected, "Hour:%d Min:%d Sec:%d ", hour, minute, second);
  EXPECT_NE(clockRow.find(expected), std::string::npos) << clockRow << " / " << expected;
}

#endif
