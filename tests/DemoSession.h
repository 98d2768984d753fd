#pragma once
// The demo level's game run in this process as the game runs it, without the
// test framework (the save check tool uses it directly, tests through
// DemoInProcess): in the game folder, with a headless device of the given
// size, every subsystem wired (the hero's mover left out), the one-time
// start's shader tables, tool table and eye texture (persons' eye faces are
// drawn with it: without it they are a flat lit square), and the "Not wired"
// start-up line written. Close releases what the level and the frames made (the level as a
// whole, its name too, so that the next session's load of the same level
// loads it afresh rather than restarting what is gone), goes back to the
// folder it came from and returns the start-up log.
#include <filesystem>
#include <string>

#include "App/WinMain.h"
#include "Effects/Emitters.h"
#include "Control/GameMgr.h"
#include "Game/SceneInit.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadLevel.h"
#include "load3d/LoadMap.h"
#include "persons/Model.h"
#include "tools/ToolsWiring.h"
#include "tests/TestDir.h"

class DemoSession {
 public:
  // False when the display device cannot be made (the session is not open).
  // `config` is the configuration the device is made with.
  bool Open(const std::string& gameDir, const char* htmlLog, UINT width, UINT height,
            const GameConfigData& config = GameConfigData()) {
    here_ = std::filesystem::current_path();
    std::filesystem::current_path(gameDir);
    std::filesystem::remove("startup_log.txt");
    SetLogMgr(new LogMgr(htmlLog));
    GameConfig = config;
    DisplaySettings display;
    display.windowed = 1;
    display.clientWidth = int(width);
    display.clientHeight = int(height);
    if (InitDisplayDevice(nullptr, display) != D3D_OK) return false;
    WireSubsystems();
    g_App.hero.moveMainHero = nullptr;
    ResetFrameTiming();
    CreateShaders();
    LoadSharedEffectTexture(EFFECT_TEX_GLAZ);
    StartToolsTable();
    LogUnsetServices();
    return true;
  }

  std::string Close() {
    CloseLuaState();
    FreeEmitterInstances();
    ReleaseLevel();
    ReleaseShaderTables();
    SafeRelease(SharedEffectTextures[EFFECT_TEX_GLAZ]);
    ReleaseDisplayDevice();
    GameConfig = GameConfigData();
    delete SetLogMgr(nullptr);
    const std::string startup = TestDir::Read("startup_log.txt");
    std::filesystem::current_path(here_);
    return startup;
  }

 private:
  std::filesystem::path here_;
};
