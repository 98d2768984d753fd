// The map screen of the demo level, played in this process as a player plays
// it: the game's own wiring and frame loop on the automated run's clock, M and
// the arrow key pushed into the SDL queue and read through the key map.
//
// MapScreenShowsTheLevel: M opens the map over the game; read back from the
// device, it shows every room of the level's floor plan where the level's map
// placement puts it: the room's name in its label area, its wall along its
// far edge and its floor (no wall) just inside; and the hero's red marker
// where he stands. M closes the map, the hero walks, M opens it again: the
// marker stands at his new place and no longer at the old one.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Interface/MapScreen.h"
#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "generators/levelgen/DemoLayout.h"
#include "tests/DemoPlayer.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"

#ifdef KAVEL_EXE
namespace {

using Plan = demolayout::Area;

// What the map screen showed once its marker stood bright.
struct MapView {
  Picture picture;
  float eyeX = 0, eyeZ = 0;
};

// The screen box of a world rectangle through the map's placement.
RECT OnScreen(const Picture& p, const Plan& a) {
  float u0, v0, u1, v1;
  demolayout::MapPoint(a.x0, a.z1, &u0, &v0);
  demolayout::MapPoint(a.x1, a.z0, &u1, &v1);
  const float sx = float(p.width) / 1024.0f, sy = float(p.height) / 768.0f;
  return RECT{int32_t(u0 * sx), int32_t(v0 * sy), int32_t(std::ceil(u1 * sx)), int32_t(std::ceil(v1 * sy))};
}

template <class Pick>
int Count(const Picture& p, const RECT& box, Pick pick) {
  int n = 0;
  for (int y = std::max(0, int(box.top)); y < std::min(p.height, int(box.bottom)); ++y)
    for (int x = std::max(0, int(box.left)); x < std::min(p.width, int(box.right)); ++x) {
      const uint8_t* c = &p.bytes[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
      n += pick(int(c[2]), int(c[1]), int(c[0])) ? 1 : 0;
    }
  return n;
}

// The map's inks as the screen shows them at any size (the picture's thin
// lines and letters blend with their neighbours when the screen is smaller
// than the picture): the names' yellow, the walls' pale grey, the floors' dark
// green and grey.
bool NameInk(int r, int g, int b) { return r > 150 && g > 120 && b < 120 && r - b > 70; }
bool Wall(int r, int g, int b) {
  return std::min({r, g, b}) > 120 && std::max({r, g, b}) - std::min({r, g, b}) < 60;
}
bool Floor(int r, int g, int b) { return std::max({r, g, b}) < 120 && std::max({r, g, b}) > 30; }
bool Red(int r, int g, int b) { return r > 130 && g < 100 && b < 100 && r - g > 70; }

// The red of the marker within 30 x 10 design units of the hero's map point.
int MarkerAt(const MapView& v, float x, float z) {
  float u, w;
  demolayout::MapPoint(x, z, &u, &w);
  const float sx = float(v.picture.width) / 1024.0f, sy = float(v.picture.height) / 768.0f;
  const RECT box{int32_t((u - 30) * sx), int32_t((w - 10) * sy), int32_t((u + 30) * sx), int32_t((w + 10) * sy)};
  return Count(v.picture, box, Red);
}

TEST(DemoMapScreen, MapScreenShowsTheLevelAndTheHeroWhereHeStands) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // M at kOpen; once the marker stands bright the view is taken and M closes
  // the map; the hero walks kWalk frames; M again, and the second view.
  constexpr int kOpen = 30, kWalk = 90, kLast = 320;
  enum Stage { Wait, Opening, Closing, Walking, Reopening, Done } stage = Wait;
  int frame = 0, staged = 0;
  std::vector<MapView> views;
  auto press = [](SDL_Scancode key, int at, int now) {
    if (now == at) Key(key, true);
    if (now == at + 1) Key(key, false);
  };
  auto step = [&] {
    ++frame;
    ++staged;
    switch (stage) {
      case Wait:
        if (frame == kOpen) stage = Opening, staged = 0;
        break;
      case Opening:
      case Reopening:
        press(SDL_SCANCODE_M, 0, staged - 1);
        break;
      case Closing:
        press(SDL_SCANCODE_M, 0, staged - 1);
        if (staged == 4) stage = Walking, staged = 0;
        break;
      case Walking:
        if (staged == 1) Key(SDL_SCANCODE_UP, true);
        if (staged == kWalk) Key(SDL_SCANCODE_UP, false);
        if (staged == kWalk + 10) stage = Reopening, staged = 0;
        break;
      case Done:
        break;
    }
  };
  auto look = [&] {
    if ((stage == Opening || stage == Reopening) && MapScreenOpen && g_MapScreen.pulse > 0.8f) {
      views.push_back({ReadPicture(), g_Camera.eye.x, g_Camera.eye.z});
      stage = stage == Opening ? Closing : Done;
      staged = 0;
      // Both views are taken: kLast frames are the most it may take.
      if (stage == Done) EndDemoRunWithNextFrame();
    }
  };
  ScopedService render(g_App.render.render, AroundDrawnFrames(g_App.render.render, step, look));
  ScopedService renderDeferred(g_App.render.renderDeferred,
                               AroundDrawnFrames(g_App.render.renderDeferred, step, look));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  EXPECT_EQ(code, 0) << log;
  ASSERT_EQ(views.size(), 2u) << "the map did not open twice with its marker lit";
  const MapView& first = views[0];
  ASSERT_FALSE(first.picture.bytes.empty());

  // Every room: its name in its label area, its wall along its far (top) edge
  // away from the corners, and floor without wall just inside it.
  for (int r = 0; r < int(std::size(demolayout::kRooms)); ++r) {
    const Plan& room = demolayout::kRooms[r];
    SCOPED_TRACE(room.name);
    const RECT label = OnScreen(first.picture, demolayout::NameArea(r));
    const int ink = Count(first.picture, label, NameInk);
    EXPECT_GT(ink, Area(label) / 30) << "no name in the room's label area";
    // A wall pixel in (nearly) every column of the band across the top edge.
    const RECT top = OnScreen(first.picture, {"", room.x0 + 100, room.x1 - 100, room.z1 - 40, room.z1 + 20});
    int walled = 0;
    for (int32_t x = top.left; x < top.right; ++x) walled += Count(first.picture, {x, top.top, x + 1, top.bottom}, Wall) > 0;
    EXPECT_GE(walled, int(top.right - top.left) * 9 / 10) << "no wall along the top edge";
    const RECT inside = OnScreen(first.picture, {"", room.x0 + 100, room.x1 - 100, room.z1 - 100, room.z1 - 60});
    EXPECT_EQ(Count(first.picture, inside, Wall), 0) << "wall where the floor should be";
    EXPECT_EQ(Count(first.picture, inside, Floor), Area(inside)) << "no floor inside the walls";
  }

  // The marker where the hero stands; after his walk, at his new place only.
  const MapView& second = views[1];
  const float moved = std::hypot(second.eyeX - first.eyeX, second.eyeZ - first.eyeZ);
  ASSERT_GT(moved, 120.0f) << "the hero did not walk far enough to move the marker";
  EXPECT_GT(MarkerAt(first, first.eyeX, first.eyeZ), 15) << "no marker where the hero stood";
  EXPECT_GT(MarkerAt(second, second.eyeX, second.eyeZ), 15) << "no marker where the hero walked to";
  EXPECT_EQ(MarkerAt(second, first.eyeX, first.eyeZ), 0) << "the marker stayed where the hero stood";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
