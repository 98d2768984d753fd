// What the player sees of the demo level's sky and surface passes, in this
// process as the game runs it (its own wiring and frame loop, the default
// settings of the game folder, a thirtieth of a second a frame on the
// hand-driven clock): the hero is put on a spot and looks at a point, and a
// frame is read back once the view has settled.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Hero/HeroController.h"
#include "LUA/ScriptSettings.h"
#include "Misc/GameConfig.h"
#include "Render/RenderDevice.h"
#include "Misc/Services.h"
#include "Render/DeviceObjects.h"
#include "load3d/LevelSurfaces.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"

#ifdef KAVEL_EXE
namespace {

// The demo played with the hero put at `stand` (on the floor) from frame 10,
// looking at `at`; `shot` runs right after the frame `kShot` was drawn.
constexpr int kShot = 60;
void LookFrom(const D3DXVECTOR3& stand, const D3DXVECTOR3& at, MainView* main, std::function<void(int frame)> after) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  WatchMainView(main);
  int frame = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      CEntity* hero = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
      CMoverAb* mover = hero ? hero->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
      if (frame == 10 && mover && mover->controller) {
        GodMode = 1;  // the rooms' fights are not what this is about
        mover->SetPosition(Vec3(stand.x, stand.y, stand.z));
      }
      if (frame >= 10) LookAt(at);
      if (frame >= kShot - 1) main->taken = false;
      if (render) render();
      if (after) after(frame);
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  std::string log;
  const int code = RunDemoLevel(kShot + 1, &log);
  GodMode = 0;
  EXPECT_EQ(code, 0) << log;
}

// The pixels of `p` inside `box` shrunk by `margin` on every side.
template <typename F>
int CountInside(const Picture& p, RECT box, int margin, int* all, F&& test) {
  box.left = std::max<int32_t>(0, box.left + margin), box.top = std::max<int32_t>(0, box.top + margin);
  box.right = std::min<int32_t>(p.width, box.right - margin), box.bottom = std::min<int32_t>(p.height, box.bottom - margin);
  int n = 0;
  *all = 0;
  for (int y = int(box.top); y < int(box.bottom); ++y)
    for (int x = int(box.left); x < int(box.right); ++x) {
      ++*all;
      n += test(&p.bytes[(size_t(y) * size_t(p.width) + size_t(x)) * 4]) ? 1 : 0;
    }
  return n;
}

// Room A's ceiling opens over the pool (x 100..300, z 500..700, 300 up): seen
// from beside the pool looking up, the opening shows the level's sky (its
// environment map, a blue sky with white clouds) and not the clear colour
// (the fog's grey) or the ceiling's bricks; the settings are the player's
// defaults.
TEST(DemoLook, TheSkyShowsThroughRoomAsSkylight) {
  MainView main;
  Picture shot;
  RECT opening{0, 0, 0, 0};
  LookFrom(D3DXVECTOR3(200, 0, 430), D3DXVECTOR3(200, 300, 600), &main, [&](int frame) {
    if (frame != kShot || !main.taken) return;
    shot = ReadPicture();
    opening = main.Box(D3DXVECTOR3(150, 300, 550), D3DXVECTOR3(250, 300, 650));
  });
  ASSERT_FALSE(shot.bytes.empty());
  ASSERT_GT(Area(opening), 60 * 60) << "the opening is not in view";
  int all = 0;
  const int sky = CountInside(shot, opening, 4, &all, [](const uint8_t* bgra) {
    const int b = bgra[0], g = bgra[1], r = bgra[2];
    const bool blue = b >= 170 && b >= r + 40 && b >= g + 15;
    const bool cloud = r >= 200 && g >= 200 && b >= 200 && b >= r;
    return blue || cloud;
  });
  ASSERT_GT(all, 0);
  EXPECT_GT(sky, all * 8 / 10) << sky << " of " << all << " pixels of the opening show the sky";
}

// Room B's refracting plate (its back wall's sixth plate, x 1260..1335, y
// 70..170): drawn lit (its frosted glass, not black), and every frame it is in
// view the environment-bump pass draws it into the distortion texture with the
// scene copy seen through its bumps (the texture's neutral grey elsewhere).
TEST(DemoLook, TheRefractingPlateIsLitAndDrawnIntoTheDistortionTexture) {
  MainView main;
  Picture shot, distortion;
  RECT plate{0, 0, 0, 0};
  std::vector<uint32_t> drawn;
  uint32_t before = 0;
  LookFrom(D3DXVECTOR3(1300, 0, 640), D3DXVECTOR3(1310, 120, 800), &main, [&](int frame) {
    if (frame >= kShot - 10 && frame <= kShot) drawn.push_back(g_LevelPassStats.envBump - before);
    before = g_LevelPassStats.envBump;
    if (frame != kShot || !main.taken) return;
    shot = ReadPicture();
    plate = main.Box(D3DXVECTOR3(1300, 80, 798), D3DXVECTOR3(1335, 160, 799));
    IDirect3DSurface9* layer = nullptr;
    if (PostProcessTarget && SUCCEEDED(PostProcessTarget->GetSurfaceLevel(0, &layer)) && layer) {
      distortion.width = int(layer->width());
      distortion.height = int(layer->height());
      if (!layer->Read(distortion.bytes)) distortion.bytes.clear();
      layer->Release();
    }
  });
  ASSERT_FALSE(shot.bytes.empty());
  ASSERT_GT(Area(plate), 20 * 20) << "the plate is not in view";
  int all = 0;
  const int lit = CountInside(shot, plate, 4, &all, [](const uint8_t* bgra) {
    return bgra[0] >= 120 && bgra[1] >= 110 && bgra[2] >= 100;  // pale blue glass
  });
  ASSERT_GT(all, 0);
  EXPECT_GT(lit, all * 9 / 10) << lit << " of " << all << " of the plate's pixels lit";
  ASSERT_EQ(drawn.size(), 11u);
  for (uint32_t n : drawn) EXPECT_GE(n, 1u) << "a frame without the environment-bump pass";
  ASSERT_FALSE(distortion.bytes.empty());
  const int refracted = CountInside(distortion, plate, 4, &all, [](const uint8_t* bgra) {
    return std::abs(int(bgra[0]) - 0x80) + std::abs(int(bgra[1]) - 0x80) + std::abs(int(bgra[2]) - 0x80) > 12;
  });
  EXPECT_GT(refracted, all * 9 / 10) << refracted << " of " << all << " distortion texels refracted";
}

// The level's fog thickens across a room: room C's far wall, 770 ahead of the
// eye, takes 27 % of the fog colour ((1500 - 770) / (1500 - 500) of its own
// colour left; the scene's colour 0x8898A8 is drawn as (132, 139, 146)). The
// frame before is drawn without fog for the wall's own colours.
TEST(DemoLook, RoomCsFarWallFadesIntoTheLevelsFog) {
  MainView main;
  Picture plain, fogged;
  RECT wall{0, 0, 0, 0};
  int fogSwitch = -1;
  LookFrom(D3DXVECTOR3(1630, 0, 400), D3DXVECTOR3(2400, 250, 400), &main, [&](int frame) {
    if (frame == kShot - 2) {
      fogSwitch = g_RenderVars.fog;
      g_RenderVars.fog = 0;
    } else if (frame == kShot - 1) {
      plain = ReadPicture();
      g_RenderVars.fog = uint8_t(fogSwitch);
    } else if (frame == kShot && main.taken) {
      fogged = ReadPicture();
      wall = main.Box(D3DXVECTOR3(2399, 225, 330), D3DXVECTOR3(2399, 285, 470));
    }
  });
  EXPECT_EQ(fogSwitch, 1) << "the level has no fog";
  ASSERT_FALSE(plain.bytes.empty());
  ASSERT_EQ(plain.bytes.size(), fogged.bytes.size());
  ASSERT_GT(Area(wall), 20 * 20) << "the wall is not in view";
  const double kept = (1500.0 - 770.0) / (1500.0 - 500.0);
  const int fog[3] = {146, 139, 132};  // blue, green, red
  double off = 0, moved = 0;
  int n = 0;
  for (int y = std::max(0, int(wall.top)); y < std::min(plain.height, int(wall.bottom)); ++y)
    for (int x = std::max(0, int(wall.left)); x < std::min(plain.width, int(wall.right)); ++x) {
      const size_t i = (size_t(y) * size_t(plain.width) + size_t(x)) * 4;
      for (int c = 0; c < 3; ++c) {
        const double expected = kept * plain.bytes[i + size_t(c)] + (1 - kept) * fog[c];
        off += std::abs(fogged.bytes[i + size_t(c)] - expected);
        moved += std::abs(int(fogged.bytes[i + size_t(c)]) - int(plain.bytes[i + size_t(c)]));
      }
      ++n;
    }
  ASSERT_GT(n, 0);
  EXPECT_LT(off / (3 * n), 8.0) << "the wall's colours are not the fog's mix";
  EXPECT_GT(moved / (3 * n), 8.0) << "the fog hardly shows on the wall";
}

}  // namespace
#endif
