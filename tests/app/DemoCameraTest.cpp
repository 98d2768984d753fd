// The handheld's camera on the demo level, in this process: a camera menu made
// over the running level, keypad 6 into the lens view and keypad Enter through
// the key map take a photo of the game view, which loads back as a 512 x 512
// texture.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Corvath/CorvathCameraMenu.h"
#include "Corvath/InterfaceData.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

// Drives the menu from inside the level's own frames: both render services are wrapped by one
// observer, which sends the keys, steps the menu and notes the frame of each milestone in locals.
// The run then ends and the checks read those locals, where -1 still means "never happened".
TEST(DemoCameraTest, APhotoTakenThroughTheCameraMenuLoadsBackAsATexture) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr int kMakeAt = 20, kFrames = 120;
  std::unique_ptr<CorvathCameraMenu> menu;
  std::vector<InterfaceData*> photos;
  int frame = 0, lensAt = -1, photoAt = -1;
  std::string file;
  int texture = -1;
  UINT width = 0, height = 0;
  auto observe = [&](std::function<void()> render) {
    // `render` is captured by value because the parameter is gone once `observe` returns; the rest
    // is by reference, so both wrappers share one frame count and one menu.
    return [&, render] {
      ++frame;
      if (frame == kMakeAt) {
        menu = std::make_unique<CorvathCameraMenu>(0);
        menu->SetPhotos(&photos);
        menu->Open();
      }
      if (frame == kMakeAt + 12) Key(SDL_SCANCODE_KP_6, true);  // once the 0.3 s repeat delay ran out
      if (frame == kMakeAt + 14) Key(SDL_SCANCODE_KP_6, false);
      if (render) render();
      FixFrameTime();
      if (!menu) return;
      int32_t result = 0;
      menu->Update(1.0f / 30.0f, result);
      // Latches the first frame in the lens view. Enter goes down after this frame's Update, so
      // the next Update is the first that can see it, and it stays down for two frames.
      if (lensAt < 0 && menu->state == Camera) {
        lensAt = frame;
        Key(SDL_SCANCODE_KP_ENTER, true);
      }
      if (lensAt > 0 && frame == lensAt + 2) Key(SDL_SCANCODE_KP_ENTER, false);
      if (photoAt < 0 && !photos.empty()) {
        photoAt = frame;
        file = static_cast<PictureData*>(photos[0])->pictureElement;
        texture = CreateMdlTexture(file.c_str(), 0, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0, 0);
        // Without a loaded texture the sizes stay 0 and the checks after the run fail instead of a
        // null being read.
        if (texture >= 0 && TextureSlots[texture].texture) {
          D3DSURFACE_DESC desc{};
          TextureSlots[texture].texture->GetLevelDesc(0, &desc);
          width = desc.Width;
          height = desc.Height;
        }
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  // The menu goes first, since it was handed the address of `photos`; the entries are the test's
  // to delete.
  menu.reset();
  for (InterfaceData* p : photos) delete p;

  EXPECT_EQ(code, 0) << log;
  // At 30 frames a second this means frame 51 at the earliest, 19 frames after keypad 6 went down
  // at 32.
  EXPECT_GT(lensAt, kMakeAt + 30) << "the lens view after a second";
  ASSERT_GT(photoAt, 0) << "a photo was taken";
  EXPECT_EQ(file, "scripts/corvath/screen0.dds");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_GE(texture, 0);
  EXPECT_EQ(width, 512u);
  EXPECT_EQ(height, 512u);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
