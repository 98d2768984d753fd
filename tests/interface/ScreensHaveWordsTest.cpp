// The demo's front-end screens read back from the frame, as a player sees them,
// at 640 x 480 and 1280 x 720: every label a screen shows from its pictures
// (the main menu's items, the new-game page's difficulties and Start, the save
// and load screens' buttons, the options' tabs, sub-pages and OK / Cancel, the
// lobby's tabs and Back) has its words' ink in its rectangle, about as much ink
// as the label rendered alone with the game's font; the options pages keep
// their labels, key names and controls apart and on the screen (also at
// 800 x 600 and 1024 x 768); the menu
// cross's drawn centre is where a click lands, and such a click on Start
// starts the level. A contact sheet of the screens is written into the test's
// folder (ScreensHaveWords/contact_sheet_<w>x<h>.bmp) for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Hero/HeroViewControls.h"
#include "Interface/MainMenu.h"
#include "Interface/Menus.h"
#include "Interface/OptionsScreen.h"
#include "Interface/SaveLoadScreen.h"
#include "Misc/SharedState.h"
#include "Network/Session/Lobby.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/FrameRender.h"
#include "Render/GameFont.h"
#include "Render/ResLoaders.h"
#include "Render/RenderDevice.h"
#include "Render/SharedTextures.h"
#include "generators/datagen/Painter.h"
#include "tests/LabelInk.h"
#include "load3d/LevelSettings.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"

namespace {

namespace fs = std::filesystem;

using labelink::Ink;
using labelink::Shot;

Shot ReadBack() { return labelink::ReadBack(RenderDevice, int(ScreenWidth), int(ScreenHeight)); }

// One menu frame with the cursor at a screen point, clicked or not; the cursor
// itself drawn on request.
void Frame(int x, int y, bool click = false, bool cursor = false) {
  g_ViewAngles.cursorX = x;
  g_ViewAngles.cursorY = y;
  MouseButtonEdge[0] = click ? 1 : 0;
  RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  RenderDevice->BeginScene();
  UpdateMenus();
  if (cursor) DrawMenuCursor();
  RenderDevice->EndScene();
  MouseButtonEdge[0] = 0;
}
int X(float design) { return int(design * ScreenWidth / 1024); }
int Y(float design) { return int(design * ScreenHeight / 768); }
// A design point's frame with the cursor parked in the top-left corner, away from every item.
void Design(float x, float y, bool click) { Frame(X(x), Y(y), click); }

struct Label {
  const char* text;
  float x, y, w, h;  // design rectangle (1024 x 768), as the picture lays the label out
  int size;          // the words' pixel size in the picture (one texel per design unit)
  Ink ink;
};

struct Screen {
  const char* name;
  std::function<void()> open;
  std::vector<Label> labels;
};

// How much ink the words have when rendered alone in the label's box.
int InkAlone(const datagen::TextPainter& font, const Label& l) {
  return labelink::InkAlone(font, l.text, int(l.w), int(l.h), l.size);
}

// How much ink the frame shows in the label's rectangle (less a margin that
// keeps the button's bevel out).
int InkShown(const Shot& s, const Label& l) {
  return labelink::InkShown(s, X(l.x + 4), Y(l.y + 4), X(l.x + l.w - 4), Y(l.y + l.h - 4), l.ink);
}

void Open(int page) {
  MenuPageNumber = page;
  Design(1, 1, false);
}

void OpenOptionsOn(int page) {
  MenuPageNumber = MENU_PAGE_MAIN;
  OptionsPage = page;
  Design(600, 300, true);  // the main menu's item 53
}

std::vector<Screen> Screens() {
  std::vector<Label> mainMenu;
  const int top[8] = {121, 175, 229, 283, 337, 391, 445, 498}, bottom[8] = {165, 220, 275, 330, 382, 439, 494, 545};
  const char* items[8] = {"New game", "Load game", "Save game", "Options",
                          "Multiplayer", "Back to the game", "Credits", "Quit"};
  for (int k = 0; k < 8; ++k) mainMenu.push_back({items[k], 496, float(top[k]), 524, float(bottom[k] - top[k]), 30, Ink::Light});
  const std::vector<Label> buttons = {{"Save", 253, 645, 182, 29, 24, Ink::Light},
                                      {"Load", 487, 646, 181, 30, 24, Ink::Light},
                                      {"Back", 780, 643, 177, 27, 24, Ink::Light}};
  auto tabs = [](int lit) {
    const char* words[3] = {"Graphics", "Sound", "Controls"};
    const float x[3] = {53, 317, 796}, w[3] = {252, 253, 133};
    std::vector<Label> out;
    for (int k = 0; k < 3; ++k) out.push_back({words[k], x[k], 113, w[k], 34, 24, k == lit ? Ink::Dark : Ink::Light});
    out.push_back({"OK", 580, 640, 186, 30, 24, Ink::Light});
    out.push_back({"Cancel", 780, 640, 187, 30, 24, Ink::Light});
    return out;
  };
  std::vector<Label> controls = tabs(2);
  controls.push_back({"Movement", 127, 162, 142, 23, 18, Ink::Dark});
  controls.push_back({"Weapons", 446, 162, 120, 23, 18, Ink::Light});
  controls.push_back({"Actions", 738, 162, 109, 23, 18, Ink::Light});
  return {
      {"main menu", [] { Open(MENU_PAGE_MAIN); }, mainMenu},
      {"new game",
       [] {
         Open(MENU_PAGE_MAIN);
         Design(600, 140, true);  // item 50
         Design(1, 1, false);
       },
       {{"Easy", 456, 382, 200, 31, 24, Ink::Light},
        {"Normal", 456, 415, 200, 31, 24, Ink::Light},
        {"Hard", 456, 448, 200, 31, 24, Ink::Light},
        {"Start", 564, 522, 192, 34, 26, Ink::Light}}},
      {"save", [] { Open(MENU_PAGE_SAVE); }, buttons},
      {"load", [] { Open(MENU_PAGE_LOAD); }, buttons},
      {"options: graphics", [] { OpenOptionsOn(3); }, tabs(0)},
      {"options: sound", [] { OpenOptionsOn(4); }, tabs(1)},
      {"options: controls", [] { OpenOptionsOn(0); }, controls},
      {"lobby: create game",
       [] {
         LobbyPage = 2;
         LobbyPageSwitched = 0;
         Open(MENU_PAGE_LOBBY);
       },
       {{"Create", 100, 65, 95, 25, 18, Ink::Dark},
        {"Player", 390, 65, 95, 25, 18, Ink::Light},
        {"Join", 695, 65, 95, 25, 18, Ink::Light},
        {"Back", 855, 695, 100, 25, 18, Ink::Light}}},
  };
}

// The contact sheet: each screen at half size, three to a row.
void WriteSheet(const std::vector<Shot>& shots, const std::string& file) {
  if (shots.empty()) return;
  const int cw = shots[0].w / 2, ch = shots[0].h / 2, cols = 3;
  const int rows = int(shots.size() + cols - 1) / cols;
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = uint32_t(cw * cols);
  img.height = uint32_t(ch * rows);
  img.surfaces.emplace_back(size_t(img.width) * img.height * 4, 0);
  uint8_t* out = img.surfaces[0].data();
  for (size_t i = 0; i < shots.size(); ++i)
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        const uint32_t p = shots[i].At(2 * x, 2 * y);
        uint8_t* q = out + (size_t(int(i) / cols * ch + y) * img.width + size_t(int(i) % cols * cw + x)) * 4;
        q[0] = uint8_t(p), q[1] = uint8_t(p >> 8), q[2] = uint8_t(p >> 16), q[3] = 255;
      }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_BMP, bytes));
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr) << file;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool Intersect(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Every options page at the screen size in force: no two of its labels, key
// names and controls share pixels, and none leaves the screen.
void ExpectOptionsPagesApart() {
  const int w = int(ScreenWidth), h = int(ScreenHeight);
  for (int page = 0; page <= 4; ++page) {
    OpenOptionsOn(page);
    ASSERT_EQ(OptionsPage, page);
    const std::vector<OptionsBox> boxes = OptionsPageBoxes();
    EXPECT_FALSE(boxes.empty()) << "page " << page;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const RECT& a = boxes[i].r;
      EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= w && a.bottom <= h)
          << "page " << page << " at " << w << "x" << h << ": the " << boxes[i].part << " of line " << boxes[i].text
          << " leaves the screen";
      for (size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(Intersect(a, boxes[j].r))
            << "page " << page << " at " << w << "x" << h << ": the " << boxes[i].part << " of line "
            << boxes[i].text << " (" << a.left << "," << a.top << "-" << a.right << "," << a.bottom << ") and the "
            << boxes[j].part << " of line " << boxes[j].text << " (" << boxes[j].r.left << "," << boxes[j].r.top
            << "-" << boxes[j].r.right << "," << boxes[j].r.bottom << ")";
    }
    MenuEscape(MENU_PAGE_OPTIONS);
  }
}

struct Size {
  int w, h;
};
void PrintTo(const Size& s, std::ostream* os) { *os << s.w << "x" << s.h; }

class ScreensHaveWords : public ::testing::TestWithParam<Size> {};

TEST_P(ScreensHaveWords, EveryLabelShowsItsWordsTheOptionsKeepApartAndTheCrossClicksWhereItIs) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  const Size size = GetParam();
  const fs::path out = fs::current_path() / "ScreensHaveWords";
  fs::create_directories(out);
  const datagen::TextPainter font((fs::path(KAVEL_GAME_DIR) / "font.ttf").string());
  ASSERT_TRUE(font.Ok());
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/screens_have_words.html", UINT(size.w), UINT(size.h)));
  GameMode = 2;
  GameInProgress = 0;
  // The start's fonts and its cross cursor, as the game's scene start makes them.
  ASSERT_TRUE(InitStartupFonts());
  IDirect3DTexture9* cross = nullptr;
  ASSERT_EQ(ResD3DXCreateTextureFromFileExA(RenderDevice, "textures/Interface/CURSORS/cross_01.dds", D3DX_DEFAULT,
                                            D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                            D3DX_DEFAULT, 0, nullptr, nullptr, &cross),
            D3D_OK);
  IDirect3DTexture9* const keptCross = Cursors[1].texture;
  Cursors[1].texture = cross;
  const float scale = (ScreenWidth / 1024) * (ScreenHeight / 768);

  // Every label of every screen.
  std::vector<Shot> shots;
  for (const Screen& screen : Screens()) {
    screen.open();
    Design(1, 1, false);
    const Shot shot = ReadBack();
    shots.push_back(shot);
    for (const Label& l : screen.labels) {
      const double alone = InkAlone(font, l) * scale, shown = InkShown(shot, l);
      EXPECT_GT(alone, 20) << l.text;
      EXPECT_GE(shown, 0.4 * alone) << screen.name << ": \"" << l.text << "\" has too little ink at " << size.w << "x"
                                    << size.h;
      EXPECT_LE(shown, 2.5 * alone) << screen.name << ": \"" << l.text << "\" has too much ink at " << size.w << "x"
                                    << size.h;
    }
    MenuEscape(MenuPageNumber);
  }
  ASSERT_NO_FATAL_FAILURE(
      WriteSheet(shots, (out / ("contact_sheet_" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".bmp")).string()));

  // The options pages: no two labels, key names or controls share pixels, and
  // none leaves the screen.
  ExpectOptionsPagesApart();

  // The cross: its drawn centre is the cursor's point, and a click there on
  // the new-game page's Start starts the level.
  MenuPageNumber = MENU_PAGE_MAIN;
  Design(600, 140, true);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_NEW_GAME);
  CursorType = 1;
  const int px = X(660), py = Y(539);  // the middle of Start
  Frame(px, py, false, false);
  const Shot without = ReadBack();
  Frame(px, py, false, true);
  const Shot with = ReadBack();
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = 0; y < with.h; ++y)
    for (int x = 0; x < with.w; ++x)
      if (with.At(x, y) != without.At(x, y)) sx += x, sy += y, ++n;
  ASSERT_GT(n, 20) << "no cross drawn";
  EXPECT_NEAR(sx / n, px, 1.5) << "the cross's drawn centre across";
  EXPECT_NEAR(sy / n, py, 1.5) << "the cross's drawn centre down";
  Frame(int(std::lround(sx / n)), int(std::lround(sy / n)), true, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_GAME) << "a click at the cross's centre on Start";
  EXPECT_STREQ(g_Level.currentLevelName, "glacier_tavek/glacier_tavek.txt");
  Cursors[1].texture = keptCross;
  cross->Release();
  ReleaseGameFonts();
  demo.Close();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreensHaveWords, ::testing::Values(Size{640, 480}, Size{1280, 720}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace

namespace {

// The options pages at the four screen sizes the game offers most: the layout
// and the font follow the size (the font is made for the screen's width), the
// page's labels, key names and controls stay apart.
TEST(ScreensHaveWordsOptions, OptionsPagesKeepTheirLabelsApartAt640And800And1024And1280) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/options_apart.html", 1024, 768));
  GameMode = 2;
  const float keptW = ScreenWidth, keptH = ScreenHeight;
  for (const Size& size : {Size{640, 480}, Size{800, 600}, Size{1024, 768}, Size{1280, 720}}) {
    ScreenWidth = float(size.w);
    ScreenHeight = float(size.h);
    ReleaseGameFonts();
    ASSERT_TRUE(InitStartupFonts());
    FreeSaveLoadScreen();  // the main menu lays its items out again at the new size
    ExpectOptionsPagesApart();
  }
  ScreenWidth = keptW;
  ScreenHeight = keptH;
  ReleaseGameFonts();
  demo.Close();
}

}  // namespace
