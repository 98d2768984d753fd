// The handheld's main and file menus on the demo level, in this process, made
// by the test beside the device's own: the game's own wiring and frame
// loop, the demo's ".ui" files and textures, keys pushed into the SDL queue
// and read through the key map, a thirtieth of a second a frame. Once Escape
// has closed the hint at the hero's start (it covers the top left corner), the
// main menu's five panels stand at their end rectangles after 2.2 s (each panel's
// colour at its centre on the screen); keypad Enter on Files opens the file
// menu, whose selected row is drawn red.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Corvath/CorvathFileMenu.h"
#include "Corvath/CorvathMainMenu.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "tests/RenderTargetTexels.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

// A row of the list: a static text of the test's name table.
class RowItem : public CorvathListItem {
 public:
  RowItem(std::string row, uint32_t line) : row_(std::move(row)) {
    addStaticTextFromUniFile(row_, "txt/handheld_rows.txt", line);
    siElementHide(row_);
  }
  const std::string& GetName() const override { return row_; }
  void SetFont(int32_t) override {}
  void Show(float, float, float, float) override {}
  void Hide() override {}

 private:
  std::string row_;
};

void WriteRows() {
  std::string bytes = "\xFF\xFE";
  for (int i = 1; i <= 8; ++i) {
    const std::string n = std::to_string(i);
    const std::u16string row = std::u16string(n.begin(), n.end()) + u" MMMMMMMMMM\r\n";
    for (char16_t c : row) bytes.push_back(char(c & 0xFF)), bytes.push_back(char(c >> 8));
  }
  TestDir::Write("txt/handheld_rows.txt", bytes);
}

TEST(DemoHandheldMenus, MainMenuPanelsStandAtTheirEndsAndFilesShowsItsRows) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  WriteRows();

  std::unique_ptr<CorvathMainMenu> mainMenu;
  std::unique_ptr<CorvathFileMenu> fileMenu;
  std::vector<std::unique_ptr<RowItem>> rows;
  CorvathItemList list;
  int frame = 0, openFrame = -1, chosenFrame = -1, result = 0, chosen = 0;
  DemoHintCloser hint;
  // Each panel's datagen colour (RGB) expected at its end rectangle's centre;
  // panel 5's centre lies under the Rings entry, so it is probed beside the
  // entries' column, at 0.85, 0.4 of the panel.
  struct Probe {
    float x, y;
    int r, g, b;
  };
  const Probe panels[5] = {{0.2f, 0.05f, 20, 60, 120},
                           {0.04f, 0.35f, 30, 120, 60},
                           {0.10f, 0.35f, 200, 160, 40},
                           {0.2f, 0.65f, 120, 40, 140},
                           {0.358f, 0.30f, 40, 110, 130}};
  int panelsAtEnd = -1, redInSelected = -1, redInNext = -1, rowsVisible = -1;
  auto near = [](uint32_t c, int r, int g, int b) {
    return std::abs(int(c >> 16 & 0xFF) - r) < 12 && std::abs(int(c >> 8 & 0xFF) - g) < 12 &&
           std::abs(int(c & 0xFF) - b) < 12;
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      // The hint at the hero's start covers the top left corner: closed first.
      hint.Step(frame);
      if (hint.Closed() && openFrame < 0 && frame >= hint.closedFrame + 2 && g_Game.scriptInterface) {
        mainMenu = std::make_unique<CorvathMainMenu>();
        fileMenu = std::make_unique<CorvathFileMenu>(0, 0);
        for (int i = 0; i < 8; ++i) {
          rows.push_back(std::make_unique<RowItem>("handheldRow" + std::to_string(i), uint32_t(i + 1)));
          list.push_back(rows.back().get());
        }
        fileMenu->SetItems(&list);
        mainMenu->Open();
        openFrame = frame;
      }
      if (mainMenu && chosenFrame < 0) {
        if (mainMenu->Update(1 / 30.0f, result)) {
          chosen = result;
          chosenFrame = frame;
          Key(SDL_SCANCODE_KP_ENTER, false);
          mainMenu->HideElements();
          fileMenu->ResetSelection();
          fileMenu->Open();
        }
        if (frame == openFrame + 100) Key(SDL_SCANCODE_KP_ENTER, true);  // Files is highlighted
      } else if (fileMenu && chosenFrame >= 0) {
        fileMenu->Update(1 / 30.0f, result);
      }
      if (render) render();
      UINT w = 0, h = 0;
      if (openFrame > 0 && frame == openFrame + 66) {  // 2.2 s
        const std::vector<uint32_t> shot = ReadTarget(&w, &h);
        panelsAtEnd = 0;
        for (const Probe& p : panels) {
          const uint32_t c = shot.empty() ? 0 : shot[size_t(p.y * float(h)) * w + size_t(p.x * float(w))];
          if (near(c, p.r, p.g, p.b))
            ++panelsAtEnd;
          else
            ADD_FAILURE() << "panel at " << p.x << ", " << p.y << " shows " << std::hex << c;
        }
      }
      if (chosenFrame > 0 && frame == chosenFrame + 5) {
        const std::vector<uint32_t> shot = ReadTarget(&w, &h);
        const FileMenuInfo& info = fileMenu->info;
        auto reds = [&](int row) {
          int n = 0;
          const float top = info.fileNameStartPosition[1] + float(row) * info.fileNameStepY;
          for (UINT y = UINT(top * float(h)); y < UINT((top + info.fileNameStepY) * float(h)) && y < h; ++y)
            // From 0.04 of the width: a hit on the hero lights the red damage
            // flash along the screen's left edge, drawn over the 2D layer.
            for (UINT x = UINT(0.04f * float(w)); x < UINT(0.257f * float(w)); ++x) {
              const uint32_t c = shot[size_t(y) * w + x];
              if ((c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) < 60 && (c & 0xFF) < 60) ++n;
            }
          return n;
        };
        if (!shot.empty()) {
          redInSelected = reds(0);
          redInNext = reds(1);
        }
        rowsVisible = 0;
        for (CorvathListItem* item : list) rowsVisible += siElementIsVisible(item->GetName()) == 1 ? 1 : 0;
      }
      FixFrameTime();
    };
  };
  {
    ScopedService render(g_App.render.render, observe(g_App.render.render));
    ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
    std::string log;
    const int code = RunDemoLevel(240, &log);
    EXPECT_EQ(code, 0) << log;
  }
  ASSERT_TRUE(hint.Closed());
  EXPECT_GT(openFrame, 0);
  EXPECT_LE(openFrame + 110, 240);
  EXPECT_EQ(panelsAtEnd, 5);
  EXPECT_EQ(chosen, 2);  // Files
  EXPECT_EQ(rowsVisible, 6);
  EXPECT_GT(redInSelected, 0);
  EXPECT_EQ(redInNext, 0);
  rows.clear();
  fileMenu.reset();
  mainMenu.reset();
  delete g_LogMgr;
}

}  // namespace
#endif
