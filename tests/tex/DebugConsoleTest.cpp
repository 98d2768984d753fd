// Debug texts and lines, and the console drawn into the device.
#include <filesystem>

#include "App/AppState.h"
#include "Misc/Console.h"
#include "Render/ConsoleDraw.h"
#include "Render/DebugDraw.h"
#include "TexFixture.h"
#include "Misc/Services.h"
#include "tests/ScopedServices.h"

namespace {

class Overlay : public TexFixture {
 protected:
  void SetUp() override {
    TexFixture::SetUp();
    if (!std::filesystem::exists(KAVEL_TEST_FONT)) GTEST_SKIP() << "no font at " << KAVEL_TEST_FONT;
    std::filesystem::copy_file(KAVEL_TEST_FONT, "font.ttf");
    // The fonts of a 1024-pixel-wide screen (the system font 15 pixels high);
    // the back buffer shows its left quarter.
    ScreenWidth = 1024;
    ASSERT_TRUE(InitStartupFonts());
  }
  void TearDown() override {
    ConsoleOpen = 0;
    DebugLevel = 0;
    TexFixture::TearDown();
  }
  static int Count(const std::vector<uint8_t>& f, int x0, int y0, int x1, int y1, bool (*test)(Pixel)) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (test(At(f, x, y))) ++n;
    return n;
  }
};

bool Yellowish(Pixel p) { return p.r > 150 && p.g > 150 && p.b < 100; }
bool NotBackground(Pixel p) { return !Near(p, 0, 0, 200, 4); }

TEST_F(Overlay, ConsoleShowsItsRowsOverAHalfDarkBand) {
  EXPECT_EQ(TextLineHeight, 8 + 15);  // set by the start-up fonts
  std::memset(ConsoleLines, 0, sizeof ConsoleLines);
  std::snprintf(ConsoleLines[0], CONSOLE_LINE_SIZE, "fov 60");
  std::snprintf(ConsoleLines[7], CONSOLE_LINE_SIZE, "oldest line");
  const D3DCOLOR background = D3DCOLOR_XRGB(0, 0, 200);

  ConsoleOpen = 0;
  Clear(background);
  DrawConsole();
  EXPECT_EQ(Count(Frame(), 0, 0, kSize, kSize, NotBackground), 0);

  ConsoleOpen = 1;
  Clear(background);
  DrawConsole();
  std::vector<uint8_t> f = Frame();
  Dump(f, "console");
  const int h = TextLineHeight;
  // Rows of asterisks at the top and in row 9, ">>" prompts and the lines.
  EXPECT_GT(Count(f, 0, 0, kSize, h, Yellowish), 20);
  EXPECT_GT(Count(f, 0, 9 * h, kSize, 10 * h, Yellowish), 20);
  EXPECT_GT(Count(f, 10, 8 * h, 30, 9 * h, Yellowish), 3);     // the input line's prompt
  EXPECT_GT(Count(f, 30, 8 * h, kSize, 9 * h, Yellowish), 10);  // "fov 60"
  EXPECT_GT(Count(f, 30, 1 * h, kSize, 2 * h, Yellowish), 10);  // the oldest history line
  EXPECT_EQ(Count(f, 45, 4 * h, kSize, 5 * h, Yellowish), 0);   // an empty history line (past ">>")
  // The band halves the background; below it the background is untouched.
  EXPECT_TRUE(Near(At(f, kSize - 3, 5 * h), 0, 0, 100, 3));
  EXPECT_EQ(Count(f, 0, 10 * h, kSize, kSize, NotBackground), 0);
}

TEST_F(Overlay, DebugTextsAreDrawnAndTheQueuesEmptied) {
  Clear(0);
  QueueDebugText({0, {10, 20, 99}, 0, "Hi", 0xFFFFFFFF});
  // Behind the camera (identity view and a projection looking down +z).
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.0f, 1.0f, 100.0f);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  dev->SetTransform(D3DTS_VIEW, &identity);
  QueueDebugText({1, {0, 0, -10}, 0, "behind", 0xFFFFFFFF});
  QueueDebugLine({{-1, 0, 5}, {1, 0, 5}, 0xFFFF0000});
  FlushDebugTexts();
  EXPECT_TRUE(QueuedDebugTexts().empty());
  EXPECT_TRUE(QueuedDebugLines().empty());
  std::vector<uint8_t> f = Frame();
  auto white = [](Pixel p) { return p.r > 150 && p.g > 150 && p.b > 150; };
  EXPECT_GT(Count(f, 10, 20, 40, 40, white), 5);
  EXPECT_EQ(Count(f, 0, 0, kSize, 19, white), 0);
  EXPECT_EQ(Count(f, 0, 41, kSize, kSize, white), 0);
  // The queued line crosses the middle of the screen in red.
  auto red = [](Pixel p) { return p.r > 200 && p.g < 50; };
  EXPECT_GT(Count(f, 0, kSize / 2 - 2, kSize, kSize / 2 + 2, red), 50);
}

TEST_F(Overlay, HeroPositionLineHonoursTheDebugLevel) {
  ScopedService hero(g_App.persons.mainHeroPosition, [](D3DXVECTOR3* p) {
    *p = D3DXVECTOR3(1, 2, 3);
    return true;
  });
  auto yellow = [](Pixel p) { return p.r > 150 && p.g > 150 && p.b < 100; };
  DebugLevel = 3;
  Clear(0);
  DrawHeroPositionText(108);
  EXPECT_EQ(Count(Frame(), 0, 0, kSize, kSize, yellow), 0);
  DebugLevel = 0;
  // y is on the 800 x 600 text screen: one for one on a 600-line screen, half
  // on a 300-line one.
  const float height = ScreenHeight;
  for (const int lines : {600, 300}) {
    SCOPED_TRACE(lines);
    ScreenHeight = float(lines);
    const int y = 108 * lines / 600;
    Clear(0);
    DrawHeroPositionText(108);
    std::vector<uint8_t> f = Frame();
    EXPECT_GT(Count(f, 0, y, kSize, y + 22, yellow), 20);
    EXPECT_EQ(Count(f, 0, 0, kSize, y - 1, yellow), 0);
  }
  ScreenHeight = height;
}

}  // namespace
