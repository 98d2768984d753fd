// A player's first start of the game, in this process: a fresh copy of the game
// folder (no saved configuration), the window at the configured screen size,
// the options dialog shown on it and confirmed with the Return key, the level
// named on the command line loaded and its frames run until the frame limit
// ends the game, with a screenshot of the last frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "App/AppState.h"
#include "Game/DialogView.h"
#include "App/WinMain.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/Window/Window.h"
#include "Render/RenderDevice.h"
#include "tests/TestDir.h"
#include "tests/ScopedServices.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

// A key pressed and released on the keyboard, as SDL reports it.
void PressKey(SDL_Keycode key, SDL_Scancode code) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = code;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
}

uint32_t U32At(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

TEST(FirstRun, DialogConfirmedWithReturnThenTheLevelRunsItsFramesInAWindowOfTheScreenSize) {
  TestDir dir;
  fs::copy(fs::path(KAVEL_EXE).parent_path(), dir.path(), fs::copy_options::recursive);
  for (const char* stale : {"saves/config.cfg", "startup_log.txt", "debug_log.txt", "scripts/scripts.html"})
    fs::remove(fs::path(dir.path()) / stale);
  fs::remove_all(fs::path(dir.path()) / "sshoots");

  // The player at the screen: the Return key is already waiting when the
  // dialog opens.
  TreatOffscreenAsDisplay(true);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  PressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);

  WireSubsystems();
  // The frames are counted and the window's size compared with the back
  // buffer's while they run.
  int frames = 0, windowW = 0, windowH = 0;
  D3DSURFACE_DESC back{};
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frames;
      GetClientSize(g_hWnd, &windowW, &windowH);
      IDirect3DSurface9* bb = nullptr;
      if (RenderDevice && RenderDevice->GetBackBuffer(0, 0, 0, &bb) == D3D_OK && bb) {
        bb->GetDesc(&back);
        bb->Release();
      }
      if (render) render();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  char a0[] = "kavel", a1[] = "-loadlevel", a2[] = "-frames", a3[] = "120", a4[] = "-screenshot";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  const int code = RunInGameFolder(5, argv);
  g_Game.Release();
  CloseLuaState();
  TreatOffscreenAsDisplay(false);

  const std::string startup = TestDir::Read("startup_log.txt");
  EXPECT_EQ(code, 0) << startup;
  // The dialog was shown and confirmed (its choices saved) ...
  EXPECT_EQ(TestDir::Read("saves/config.cfg").size(), CONFIG_RECORD_SIZE);
  // ... with its OK button inside the screen ...
  float okX = -1, okY = -1;
  ASSERT_TRUE(DialogViewItemCentre("OK", &okX, &okY));
  EXPECT_GT(okX, 0);
  EXPECT_LT(okX, 640);
  EXPECT_GT(okY, 0);
  EXPECT_LT(okY, 480);
  // ... and after it the game ran every frame, in a window the size of the
  // back buffer (the first run's screen is 640 x 480).
  EXPECT_EQ(frames, 120);
  EXPECT_EQ(back.Width, 640u);
  EXPECT_EQ(back.Height, 480u);
  EXPECT_EQ(windowW, int(back.Width));
  EXPECT_EQ(windowH, int(back.Height));
  const std::string shot = TestDir::Read("sshoots/shot000000.bmp");
  ASSERT_GT(shot.size(), 54u);
  EXPECT_EQ(U32At(shot, 18), 640u);
  EXPECT_EQ(std::abs(int32_t(U32At(shot, 22))), 480);  // bottom-up or (negative) top-down
  // No statistics line in the default settings: no yellow text in the
  // picture's last lines (rows 450 to 479), where the hero position line used to be.
  const int32_t rows = int32_t(U32At(shot, 22));
  const uint32_t bits = U32At(shot, 10), bpp = uint32_t(uint8_t(shot[28])) / 8, pitch = (640 * bpp + 3) & ~3u;
  int yellow = 0;
  for (int y = 450; y < 480 && bpp >= 3; ++y) {
    const size_t row = size_t(rows > 0 ? 479 - y : y);
    for (int x = 0; x < 640; ++x) {
      const size_t at = bits + row * pitch + size_t(x) * bpp;
      if (at + 2 >= shot.size()) continue;
      const int b = uint8_t(shot[at]), g = uint8_t(shot[at + 1]), r = uint8_t(shot[at + 2]);
      if (r > 180 && g > 180 && b < 90) ++yellow;
    }
  }
  EXPECT_LT(yellow, 20);
  EXPECT_NE(startup.find("App_OneTimeSceneInit Ok"), std::string::npos);
  // Every data file the built subsystems load is in the game folder; what is
  // not built yet is not looked for.
  EXPECT_EQ(startup.find("File not found"), std::string::npos) << startup;
  EXPECT_EQ(startup.find("Failed"), std::string::npos) << startup;
  EXPECT_NE(startup.find("Shaders not built (not loaded):"), std::string::npos);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
