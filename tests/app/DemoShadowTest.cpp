// The option "Character shadows" on the demo level, in this process: the
// game's own wiring and frame loop, one thirtieth of a second a frame. Two
// frames in a row aimed at the fighting soldier's feet from the hero's start,
// the first with the option off.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "App/Config.h"
#include "App/WinMain.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "PersonsWorld/ModelRender.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"

#ifdef KAVEL_EXE
namespace {

int32_t PersonByFile(const char* file) {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::strstr(p->fileName, file)) return i;
  return -1;
}

// The soldier's projected shadows reach the level: with the option on, each
// frame that draws him projects his silhouette onto the floor faces round him
// (the receivers' triangles are counted); with it off, none.
TEST(DemoShadows, CharacterShadowsProjectTheSoldierOntoTheFloorOnlyWithTheOption) {
  constexpr int kAimFrom = 5, kOff = 40, kOn = 41;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  // The option is on from the start (its shadow textures are made with the
  // device); one frame is drawn with it switched off.
  LoadConfig();
  GameConfig.shadows = 1;
  ASSERT_TRUE(SaveConfig(1));
  MainView main;
  WatchMainView(&main);
  int frame = 0;
  int32_t soldier = -1;
  uint8_t shadowFlag = 0;
  uint64_t before = 0, offTriangles = 0, onTriangles = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      DisableAI = 1;  // he stands where he landed and holds his fire
      if (soldier < 0) soldier = PersonByFile("soldier_c.per");
      if (const Person* p = soldier >= 0 ? GetPerson(soldier) : nullptr) {
        shadowFlag = p->shadowByte;
        if (frame >= kAimFrom && main.taken) LookAt(D3DXVECTOR3(p->position.x, 0, p->position.z));
      }
      GameConfig.shadows = frame == kOff ? 0 : 1;
      before = g_ModelRenderStats.shadowTriangles;
      if (render) render();
      if (frame == kOff) offTriangles = g_ModelRenderStats.shadowTriangles - before;
      if (frame == kOn) onTriangles = g_ModelRenderStats.shadowTriangles - before;
      FixFrameTime();
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(kOn + 1);
  DisableAI = 0;
  GameConfig.shadows = 0;
  EXPECT_EQ(code, 0);
  ASSERT_GE(soldier, 0) << "no fighting soldier in the demo";
  EXPECT_EQ(shadowFlag, 1) << "the soldier casts no shadow";
  EXPECT_EQ(offTriangles, 0u);
  EXPECT_GT(onTriangles, 0u) << "no projected shadow was drawn";
}

}  // namespace
#endif
