// The demo level run in this process as the game runs it (the game folder, the
// one-time start's tool table, the level load, 60 frames): the torch's smoke
// emitter has live particles, and the hero's rifle loads there with its model,
// icon and hidden muzzle emitters; "Not wired" names none of the entries built.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Misc/GameConfig.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadLevel.h"
#include "load3d/LoadMap.h"
#include "load3d/WorldView.h"
#include "persons/Model.h"
#include "Effects/Emitters.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tools/ToolTable.h"

namespace {

struct Seen {
  uint32_t torchParticles = 0;
  int32_t rifle = 0, model = -1, icon = -1;
  int hiddenMuzzles = 0;
  int frames = 0;
};

TEST(DemoItems, TheDemoLevelRunsItsTorchSmokeAndLoadsTheHerosRifle) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_items_test.html", 320, 240));
  // The level load, then the frames; after each frame whose world view ran
  // the particle simulation (WorldViewSteps) the test looks at the torch's
  // emitter (the scene's only one, index 0) and, after the 50th, loads the
  // hero's rifle.
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  Seen seen;
  std::vector<std::string> steps;
  WorldViewSteps = &steps;
  for (int frame = 0; frame < 60; ++frame) {
    steps.clear();
    EXPECT_EQ(App_Render(), 0);
    if (std::find(steps.begin(), steps.end(), "simulateParticles") == steps.end()) continue;
    ++seen.frames;
    if (const EmitterInstance* torch = GetEmitter(0)) {
      uint32_t live = 0;
      for (const EmitterParticle& p : torch->particles) live += p.life > 0;
      seen.torchParticles = std::max(seen.torchParticles, live);
    }
    if (seen.frames != 50) continue;
    seen.rifle = LoadTool(9907, 0);
    if (const ToolDesc* t = FindTool(9907)) {
      seen.model = t->modelSlot;
      seen.icon = t->icon;
      for (int32_t e : {t->parts[0].emitter1, t->parts[0].emitter2})
        if (const EmitterInstance* m = GetEmitter(e)) seen.hiddenMuzzles += m->u8(emt::Finished) && !m->u8(emt::Active);
    }
  }
  WorldViewSteps = nullptr;
  EXPECT_GE(seen.frames, 50);
  EXPECT_GT(seen.torchParticles, 0u);
  EXPECT_EQ(seen.rifle, 9907);
  EXPECT_GE(seen.model, 0);
  EXPECT_GE(seen.icon, 0);
  EXPECT_EQ(seen.hiddenMuzzles, 2);
  const std::string startup = demo.Close();

  size_t tools = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(KAVEL_GAME_DIR) / "tools"))
    tools += e.path().filename().string().rfind("tool_", 0) == 0 && e.path().extension() == ".tol";
  EXPECT_NE(startup.find("InitToolsTable Ok [" + std::to_string(tools) + "]"), std::string::npos) << startup;
  DemoInProcess::ExpectWired(startup, {"loadToolsMapping", "loadTool", "toolModel", "toolAnimation", "moveEmitter"});
}

}  // namespace
