// Overlays of the demo level run in this process at 1024 x 768: the use
// cursor over the demo's use zone, in the colour a script gave the aim; the
// person-marker radar after a trip through the main menu, and its dots at the
// bearings of the persons around the hero.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Combat/WeaponMuzzle.h"
#include "Game/SceneInit.h"
#include "Hero/HeroViewControls.h"
#include "Interface/Interface2D.h"
#include "Interface/MainMenu.h"
#include "Interface/Menus.h"
#include "tools/ToolEffects.h"
#include "Interface/Interface2D.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/FrameRender.h"
#include "Render/RenderDevice.h"
#include "Render/SharedTextures.h"
#include "Render/Camera.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Misc/Console.h"
#include "Entity/DeathBehaviors.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "load3d/LevelSettings.h"
#include "load3d/PropertyZone.h"
#include "load3d/ZoneEffects.h"
#include "persons/Persons.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/interface/BackBufferPixels.h"

namespace {

// Pixels within `radius` of the screen centre close to the colour (red,
// green, blue).
int PixelsNearCentre(int radius, int r, int g, int b) {
  const int cx = int(ScreenWidth) / 2, cy = int(ScreenHeight) / 2;
  return CountBackBufferPixels(cx - radius, cy - radius, cx + radius, cy + radius, [&](int pr, int pg, int pb) {
    return std::abs(pr - r) < 40 && std::abs(pg - g) < 40 && std::abs(pb - b) < 40;
  });
}

// The demo level started as "-loadlevel" starts it (the HUD images, the
// cursors, the fonts), in the game view, with no key held.
void StartDemoInTheGameView(DemoInProcess& demo, const char* htmlLog) {
  ASSERT_NO_FATAL_FAILURE(demo.Open(htmlLog, 1024, 768));
  LoadLevelFlag = 1;
  const int started = App_OneTimeSceneInit("levels/demo.txt");
  LoadLevelFlag = 0;
  ASSERT_EQ(started, 0);
  ASSERT_STREQ(g_Level.currentLevelName, "demo.txt");
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  g_App.app.actionDown = [](int) { return false; };
  g_App.app.actionPressed = g_App.app.actionDown;
}

// The view turned toward a point from the eye of the last frame.
void AimAt(const D3DXVECTOR3& at) {
  const D3DXVECTOR3 d = at - g_Camera.eye;
  g_ViewAngles.yaw = std::atan2(d.x, d.z);
  g_ViewAngles.pitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z));
}

TEST(DemoCrosshair, UseCursorOverAZoneIsDrawnInTheAimColour) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoInTheGameView(demo, "scripts/demo_crosshair_test.html"));
  int use = -1;
  for (size_t i = 0; i < PropertyZones.size(); ++i)
    if (PropertyZones[i].kind == ZoneUse) use = int(i);
  ASSERT_GE(use, 0) << "the demo has no use zone";
  const PropertyZone& zone = PropertyZones[size_t(use)];
  const D3DXVECTOR3 centre = zone.position;
  // A script's aim colours: magenta over a zone, and the selection colour.
  setAimColor(ARGBColor(255, 255, 0, 255));
  setSelectAimColor(ARGBColor(255, 0, 255, 255));
  int magenta = 0, picked = -2, away = -1;
  ScopedService crosshair(g_App.menus.drawCrosshair, [&, inner = g_App.menus.drawCrosshair](bool deferred) {
    if (inner) inner(deferred);
    picked = g_ZoneEffects.pickedZone;
    magenta = PixelsNearCentre(24, 255, 0, 255);
  });
  // Turned away from the zone first (the eye settles after the start), then at it.
  for (int frame = 0; frame < 60; ++frame) {
    if (frame < 40)
      AimAt(centre + D3DXVECTOR3(0, 0, 400));
    else
      AimAt(centre);
    ASSERT_EQ(App_Render(), 0);
    if (frame == 39) away = magenta;
  }
  EXPECT_EQ(picked, use) << "the view does not meet the use zone";
  EXPECT_EQ(away, 0) << "the use cursor away from the zone";
  EXPECT_GT(magenta, 20) << "no use cursor in the aim colour over the zone";
  setAimColor(ARGBColor(255, 255, 255, 255));
  setSelectAimColor(ARGBColor(255, 255, 0, 0));
  demo.Close();
}

// The centre crosshair of the two frames, for each state of the hero: the
// forward frame leaves it out for a dead hero, with "disablehero" set and
// under remote control, and makes the crosshair (cursor 1) active again after
// it; the deferred frame draws it in all four and leaves the active cursor.
// The active cursor here is a magenta square a script chose.
TEST(DemoCrosshair, TheDeferredFrameDrawsTheCentreCrosshairWhateverTheHerosState) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoInTheGameView(demo, "scripts/demo_centre_crosshair_test.html"));
  constexpr int kSquare = 50;
  IDirect3DTexture9* square = nullptr;
  ASSERT_EQ(D3DXCreateTexture(RenderDevice, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &square), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(square->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) static_cast<uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] = 0xFFFF00FFu;
  square->UnlockRect(0);
  const CursorEntry kept = Cursors[kSquare];
  Cursors[kSquare] = CursorEntry{square, 16};
  // Settle the view first (nothing to use at the centre, no zoom).
  for (int frame = 0; frame < 10; ++frame) ASSERT_EQ(App_Render(), 0);
  int magenta = -1;
  ScopedService crosshair(g_App.menus.drawCrosshair, [&, inner = g_App.menus.drawCrosshair](bool deferred) {
    if (inner) inner(deferred);
    magenta = PixelsNearCentre(12, 255, 0, 255);
  });
  bool remote = false;
  ScopedService remoteControl(g_App.network.heroRemoteControl, [&] { return remote; });
  const struct {
    const char* what;
    bool deferred, dead, disabled, remote;
    bool drawn;
    int cursorAfter;
  } cases[] = {
      {"forward, in play", false, false, false, false, true, 1},
      {"forward, dead", false, true, false, false, false, kSquare},
      {"forward, disablehero", false, false, true, false, false, kSquare},
      {"forward, remote control", false, false, false, true, false, kSquare},
      {"deferred, in play", true, false, false, false, true, kSquare},
      {"deferred, dead", true, true, false, false, true, kSquare},
      {"deferred, disablehero", true, false, true, false, true, kSquare},
      {"deferred, remote control", true, false, false, true, true, kSquare},
  };
  const int32_t keptDisabled = DisableHeroControls;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ActiveCursor = kSquare;
    HeroDead = c.dead;
    DisableHeroControls = c.disabled ? 1 : 0;
    remote = c.remote;
    magenta = -1;
    ASSERT_EQ(c.deferred ? App_RenderDeferred() : App_Render(), 0);
    HeroDead = false;
    DisableHeroControls = keptDisabled;
    remote = false;
    ASSERT_GE(magenta, 0) << "no crosshair step in the frame";
    if (c.drawn)
      EXPECT_GT(magenta, 100) << "the centre crosshair is missing";
    else
      EXPECT_LT(magenta, 10) << "a centre crosshair was drawn";
    EXPECT_EQ(ActiveCursor, c.cursorAfter);
  }
  ActiveCursor = 1;
  Cursors[kSquare] = kept;
  square->Release();
  demo.Close();
}

// Pixels of the radar's corner (the top right 200 x 200) tinted green.
int RadarGreen() {
  return CountBackBufferPixels(int(ScreenWidth) - 200, 0, int(ScreenWidth), 200,
                               [](int r, int g, int b) { return g > 40 && g > 2 * r && g > 2 * b; });
}

// The radar's images are the HUD's own: the main menu, which sets and frees
// the atlas of its items, leaves them drawable.
TEST(DemoRadar, PersonMarkersAreDrawnAfterAMainMenuRoundTrip) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoInTheGameView(demo, "scripts/demo_radar_test.html"));
  int green = 0, dots = -2;
  ScopedService overlay(g_App.menus.drawInterface2D, [&, inner = g_App.menus.drawInterface2D] {
    if (inner) inner();
    green = RadarGreen();
    dots = DrawPersonMarkers();
  });
  // The first frames take the tools lying beside the hero's start, the radar
  // among them (its effect sets the person markers); the radar is then
  // switched off for the picture without it.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(App_Render(), 0);
  g_ToolEffects.personMarkers = 0;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(App_Render(), 0);
  const int without = green;
  g_ToolEffects.personMarkers = 1;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(App_Render(), 0);
  const int before = green;
  EXPECT_GT(before, without + 2000) << "the radar is not drawn";
  // Escape, a few main-menu frames (the atlas and its items), back to the game.
  MenuEscape(MENU_PAGE_GAME);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(App_Render(), 0);
  MenuEscape(MENU_PAGE_MAIN);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(App_Render(), 0);
  EXPECT_GE(dots, 0);
  EXPECT_NE(MenuImageTexture(RADAR_BACKGROUND_IMAGE), nullptr);
  EXPECT_NE(MenuImageTexture(RADAR_DOT_IMAGE), nullptr);
  EXPECT_GT(green, without + 2000) << "the radar is gone after the menu";
  g_ToolEffects.personMarkers = 0;
  demo.Close();
}

// The radar's dot of the demo's fighting soldier, as the game leaves him when
// the radar draws (driven by his entity's behaviours, playing his aim motion,
// no AI state), with the hero standing in the yard facing a quarter turn from +z:
// ahead of the hero the dot is above the radar's middle, to his right on its
// right, behind him on the left below and left; at 34 m on the rim; at 36 m,
// beyond the radar's reach, it is not drawn. The radar's middle is 100 pixels
// from the screen's top and right edges; 35 m are its 100 pixel radius.
TEST(DemoRadar, RadarShowsPersonsAtTheirBearings) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoInTheGameView(demo, "scripts/demo_radar_bearing_test.html"));
  Person* hero = GetPerson(MainHeroIndex);
  ASSERT_NE(hero, nullptr);
  int32_t soldierIndex = -1;
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::string(p->fileName) == "persons/soldier_c.per") soldierIndex = i;
  ASSERT_GE(soldierIndex, 0) << "the demo has no fighting soldier";
  ASSERT_TRUE(GetPerson(soldierIndex)->entityDriven);

  // The hero in the yard; his view turns from +z towards +x by his heading
  // plus a quarter turn.
  const D3DXVECTOR3 at(3400, 0, 400);
  const float heading = 0.6f, view = heading + D3DX_PI / 2;
  const D3DXVECTOR3 ahead(std::sin(view), 0, std::cos(view)), right(std::cos(view), 0, -std::sin(view));
  D3DXVECTOR3 place(0, 0, 0);
  int dotRed = -1, rimRed = -1;
  float expectX = 0, expectY = 0;
  auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
  // The frame's update has run when the 2D layer draws: the persons are put in
  // place for the radar there (only the soldier in play), then the pixels read.
  ScopedService overlay(g_App.menus.drawInterface2D, [&, inner = g_App.menus.drawInterface2D] {
    std::vector<uint8_t> spawned(size_t(g_Persons.count));
    for (int32_t i = 0; i < g_Persons.count; ++i)
      if (Person* p = GetPerson(i); p && i != soldierIndex && i != MainHeroIndex)
        spawned[size_t(i)] = p->spawned, p->spawned = 0;
    Person& hero = *GetPerson(MainHeroIndex);
    Person& soldier = *GetPerson(soldierIndex);
    hero.position = at;
    hero.yaw = heading;
    soldier.position = place;
    soldier.aiState = 0;
    soldier.trackA.motion = soldier.trackB.motion = soldier.motionBase + 20;
    if (inner) inner();
    for (int32_t i = 0; i < g_Persons.count; ++i)
      if (Person* p = GetPerson(i); p && spawned[size_t(i)]) p->spawned = spawned[size_t(i)];
    const int x = int(std::lround(expectX)), y = int(std::lround(expectY));
    dotRed = CountBackBufferPixels(x - 5, y - 5, x + 5, y + 5, red);
    // The rest of the radar's corner and its left side, away from the dot.
    rimRed = CountBackBufferPixels(int(ScreenWidth) - 320, 0, int(ScreenWidth), 210, red) -
             CountBackBufferPixels(x - 8, y - 8, x + 8, y + 8, red);
  });
  g_ToolEffects.personMarkers = 1;
  const struct {
    const char* where;
    float ahead, right;
    bool drawn;
  } cases[] = {
      {"10 m ahead", 1000, 0, true},         {"20 m to the right", 0, 2000, true},
      {"behind on the left", -1500, -1500, true}, {"34 m to the left, on the rim", 0, -3400, true},
      {"36 m to the left, beyond the reach", 0, -3600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    place = at + ahead * c.ahead + right * c.right;
    expectX = ScreenWidth - 100 + c.right / 3500 * 100;
    expectY = 100 - c.ahead / 3500 * 100;
    ASSERT_EQ(App_Render(), 0);
    if (c.drawn)
      EXPECT_GE(dotRed, 50) << "no dot at " << expectX << ", " << expectY;
    else
      EXPECT_EQ(dotRed, 0) << "a dot beyond the radar's reach";
    EXPECT_EQ(rimRed, 0) << "red elsewhere on the radar";
  }
  g_ToolEffects.personMarkers = 0;
  demo.Close();
}

}  // namespace
