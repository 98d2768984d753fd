#pragma once
// The demo level run in the test's process as the game runs it: in the game
// folder, with a headless device of the given size, every subsystem wired
// (the hero's mover left out), the one-time start's shader tables and tool
// table, and the "Not wired" start-up line written. Close releases what the level and the
// frames made, goes back to the test's folder and returns the start-up log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "App/WinMain.h"
#include "Effects/Emitters.h"
#include "LUA/Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadMap.h"
#include "persons/Model.h"
#include "tests/TestDir.h"

class DemoInProcess {
 public:
  // Whether the build has the compiled demo map (the test is skipped without).
  static bool Available() { return std::filesystem::exists(std::filesystem::path(KAVEL_GAME_DIR) / "maps/demo/demo.map"); }

  // Call inside ASSERT_NO_FATAL_FAILURE.
  void Open(const char* htmlLog, UINT width, UINT height) {
    here_ = std::filesystem::current_path();
    std::filesystem::current_path(KAVEL_GAME_DIR);
    std::filesystem::remove("startup_log.txt");
    SetLogMgr(new LogMgr(htmlLog));
    GameConfig = GameConfigData();
    DisplaySettings display;
    display.windowed = 1;
    display.clientWidth = int(width);
    display.clientHeight = int(height);
    ASSERT_EQ(InitDisplayDevice(nullptr, display), D3D_OK);
    WireSubsystems();
    g_App.physics.moveMainHero = nullptr;
    ResetFrameTiming();
    CreateShaders();
    g_App.tools.initToolsTable();
    LogUnsetServices();
  }

  std::string Close() {
    g_Game.Release();
    CloseLuaState();
    FreeEmitterInstances();
    ReleaseLevelMap(&MainMap);
    ReleaseLevelTextures();
    ClearModelTable();
    ReleaseShaderTables();
    ReleaseDisplayDevice();
    GameConfig = GameConfigData();
    delete SetLogMgr(nullptr);
    const std::string startup = TestDir::Read("startup_log.txt");
    std::filesystem::current_path(here_);
    return startup;
  }

  // The start-up log's "Not wired" line (empty when it has none).
  static std::string NotWired(const std::string& startup) {
    const size_t at = startup.find("Not wired");
    return at == std::string::npos ? std::string() : startup.substr(at, startup.find('\n', at) - at);
  }
  // Expects none of `entries` in the "Not wired" line.
  static void ExpectWired(const std::string& startup, std::initializer_list<const char*> entries) {
    const std::string line = NotWired(startup);
    ASSERT_FALSE(line.empty()) << startup;
    for (const char* entry : entries)
      for (const char* end : {",", "}"})
        EXPECT_EQ(line.find(std::string(entry) + end), std::string::npos) << entry << " in " << line;
  }

 private:
  std::filesystem::path here_;
};
