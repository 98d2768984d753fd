// The option "Character shadows" on the demo level, in this process: the
// game's own wiring and frame loop, one thirtieth of a second a frame. Two
// frames in a row aimed at the fighting soldier's feet from room A's floor in its sight,
// the first with the option off, read back before the 2D layer is drawn.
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
#include "Render/RenderDevice.h"
#include "PersonsWorld/ModelRender.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"
#include "tests/entity/EntityFixture.h"

#ifdef KAVEL_EXE
namespace {

int32_t PersonByFile(const char* file) {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::strstr(p->fileName, file)) return i;
  return -1;
}

// The soldier's projected shadows reach the level: with the option on, the
// frame that draws him projects his silhouette onto the faces round him (the
// receivers' triangles are counted) and the floor round his feet is darker
// than in the frame before, drawn with it off, which projects nothing.
TEST(DemoShadows, CharacterShadowsProjectTheSoldierOntoTheFloorOnlyWithTheOption) {
  // The level's opening flash and fade long over; each picture after ten frames
  // of its setting (the glow of a frame carries into the next).
  constexpr int kAimFrom = 5, kOff = 90, kOn = 100;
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
  // The two frames' pictures before the 2D layer, and the floor round his feet.
  Picture offPicture, onPicture;
  RECT floorBox{0, 0, 0, 0};
  D3DXVECTOR3 feet(0, 0, 0);
  GuiEnabled = 0;
  // The eye's adaptation would answer the shadow's darker floor by brightening
  // the next frame: the two pictures are compared at one exposure.
  const uint8_t eyeAdaptation = g_RenderVars.eyehdr;
  g_RenderVars.eyehdr = 0;
  g_App.control.flushModelDrawRequests = [&, inner = g_App.control.flushModelDrawRequests](float t) {
    if (inner) inner(t);
    if (frame == kOff) offPicture = ReadPicture(true);
    if (frame == kOn) {
      onPicture = ReadPicture(true);
      floorBox = main.Box(feet + D3DXVECTOR3(-70, 0, -70), feet + D3DXVECTOR3(70, 1, 70));
    }
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      DisableAI = 1;  // he stands where he landed and holds his fire
      if (soldier < 0 && entitytest::PutHeroInRoomASoldiersSight() == 1) soldier = PersonByFile("soldier_c.per");
      if (const Person* p = soldier >= 0 ? GetPerson(soldier) : nullptr) {
        shadowFlag = p->shadowByte;
        if (frame < kOff) feet = D3DXVECTOR3(p->position.x, 0, p->position.z);
        if (frame >= kAimFrom && main.taken) LookAt(feet);
      }
      GameConfig.shadows = frame > kOff - 10 && frame <= kOff ? 0 : 1;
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
  GuiEnabled = 1;
  g_RenderVars.eyehdr = eyeAdaptation;
  GameConfig.shadows = 0;
  EXPECT_EQ(code, 0);
  ASSERT_GE(soldier, 0) << "no fighting soldier in the demo";
  EXPECT_EQ(shadowFlag, 1) << "the soldier casts no shadow";
  EXPECT_EQ(offTriangles, 0u);
  EXPECT_GT(onTriangles, 0u) << "no projected shadow was drawn";

  // The floor's pixels round his feet (his green uniform left out): darker
  // with the option on, none much lighter.
  ASSERT_FALSE(offPicture.bytes.empty());
  ASSERT_EQ(offPicture.bytes.size(), onPicture.bytes.size());
  ASSERT_GT(Area(floorBox), 400) << "the soldier's feet are not in view";
  const Picture& a = offPicture;
  const Picture& b = onPicture;
  int floorPixels = 0, darker = 0, lighter = 0;
  double sumOff = 0, sumOn = 0;
  for (int y = std::max(0, int(floorBox.top)); y < std::min(a.height, int(floorBox.bottom)); ++y)
    for (int x = std::max(0, int(floorBox.left)); x < std::min(a.width, int(floorBox.right)); ++x) {
      const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
      auto uniform = [](const uint8_t* c) { return c[1] > 100 && c[1] > 2 * c[2] && c[1] > 2 * c[0]; };
      if (uniform(&a.bytes[i]) || uniform(&b.bytes[i])) continue;
      const int ga = a.bytes[i] + a.bytes[i + 1] + a.bytes[i + 2], gb = b.bytes[i] + b.bytes[i + 1] + b.bytes[i + 2];
      ++floorPixels;
      sumOff += ga, sumOn += gb;
      darker += gb < ga - 24;
      lighter += gb > ga + 24;
    }
  ASSERT_GT(floorPixels, 300);
  EXPECT_GT(darker * 10, floorPixels) << darker << " of " << floorPixels << " darker";
  EXPECT_LT(lighter * 100, floorPixels) << lighter << " of " << floorPixels << " lighter";
  EXPECT_LT(sumOn, sumOff * 0.98) << "mean brightness on " << sumOn / floorPixels << ", off " << sumOff / floorPixels;
}

}  // namespace
#endif
