// The front-end menus on a 1024 x 768 headless device: the text fields and the
// image-font text, the game modes without a front end, the main menu driven by
// the cursor and the left button's edge (highlight, hover sound, the items that
// need a game), the new-game page's dimming and boxes, and the save screen's
// slot summaries, titles, dates and refusals.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Entity/Brain/DamageBrains.h"
#include "Entity/DeathBehaviors.h"
#include "Interface/MainMenu.h"
#include "Interface/Menus.h"
#include "Interface/SaveLoadScreen.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/FrameTiming.h"
#include "Render/ImagesAhead.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "Render/RenderDevice.h"
#include "Render/RenderLink.h"
#include "Render/Screenshots.h"
#include "Render/TextureTables.h"
#include "tests/DeviceTestUtil.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/TestImages.h"

namespace {

constexpr int W = 1024, H = 768;
constexpr uint32_t kBackground = 0xFFC89664;  // 200, 150, 100
constexpr uint32_t kTitle = 0xFFE68C14;       // 230, 140, 20
constexpr uint32_t kHighlight = 0xFF10F010;   // 16, 240, 16

struct Rgb {
  int r, g, b;
};

using testimages::WriteImage;

using testimages::WriteTable;

class Menus : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(W, H, true, &d3d, &dev));
    RenderDevice = dev;
    ScreenWidth = float(W);
    ScreenHeight = float(H);
    SetLogMgr(new LogMgr("menu_log.html"));
    ClearTables();
    GameMode = 2;
    MenuPageNumber = MENU_PAGE_MAIN;
    MenuHoverItem = 0;
    GameInProgress = 0;
    HeroDead = false;
    QuickSaveBlock = 0;
    VideoPlaying = 0;
    FullScreenLayoutKind = 0;
    MouseButtonEdge[0] = 0;
    SelectedSaveSlot = 1;
    // The atlas: the background, the title and the eight highlights.
    ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/interface.dds", 1024, 1664, [](uint32_t x, uint32_t y) {
      if (y < 768) return kBackground;
      if (y < 1198) return x < 555 ? kTitle : 0u;
      return x < 540 ? kHighlight : 0u;
    }));
    ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/save_load.dds", 64, 64, [](uint32_t, uint32_t) {
      return 0xFF404040u;
    }));
    ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/new_game.dds", 512, 1024, [](uint32_t x, uint32_t y) {
      return y < 316 ? 0xFF283040u : 0xFFFFFF00u;
    }));
  }
  void TearDown() override {
    FreeSaveLoadScreen();
    FreeMenuPageTexture();
    ClearTables();
    MenuPageNumber = 0;
    GameMode = 2;
    RenderDevice = nullptr;
    delete SetLogMgr(nullptr);
    CloseTestDevice(d3d, dev);
  }
  static void ClearTables() {
    for (auto& s : TextureSlots) s.permanent = 0;
    ReleaseLevelTextures();
    for (auto& s : TextureSlots) std::memset(&s, 0, sizeof s);
    TextureSlotCount = 0;
    for (int32_t& t : InterfaceTextures) t = -1;
  }

  // One menu frame with the cursor at (x, y), clicked or not.
  void Frame(int x, int y, bool click = false) {
    g_ViewAngles.cursorX = x;
    g_ViewAngles.cursorY = y;
    MouseButtonEdge[0] = click ? 1 : 0;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    UpdateMenus();
    dev->EndScene();
    MouseButtonEdge[0] = 0;
  }
  Rgb At(int x, int y) {
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + size_t(x) * 4;
    const Rgb c{p[2], p[1], p[0]};
    bb->UnlockRect();
    bb->Release();
    return c;
  }
  static bool Near(Rgb c, uint32_t argb, int tolerance = 2) {
    return std::abs(c.r - int(argb >> 16 & 0xFF)) <= tolerance && std::abs(c.g - int(argb >> 8 & 0xFF)) <= tolerance &&
           std::abs(c.b - int(argb & 0xFF)) <= tolerance;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  TestDir dir;
};

// ---- the framework --------------------------------------------------------------------

TEST(MenuTextFields, TypedCharactersFillAFieldUpToItsCapacityAndEnterReadsTheLimits) {
  struct Case {
    const char* name;
    int field;
    const char* typed;  // '\b' backspace, '\r' Enter
    const char* text;
    int32_t frag, time;
  } cases[] = {
      {"a 4-byte field keeps three characters", 3, "1234", "123", 50, 30},
      {"backspace on an empty text does nothing", 3, "\b\b1", "1", 50, 30},
      {"backspace takes the last character", 1, "ab\bc", "Kavelac", 50, 30},
      {"Enter on nothing stores 1", 3, "\r", "", 1, 30},
      {"Enter on 0 stores 1", 4, "0\r", "0", 50, 1},
      {"Enter reads the leading digits", 4, "12\r", "12", 50, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuFragLimit = 50;
    MenuTimeLimit = 30;
    for (int f = 0; f < MENU_TEXT_FIELDS; ++f) {
      MenuTextFields[f] = 0;
      const MenuTextBuffer b = MenuTextFieldBuffer(f);
      std::memset(b.text, 0, size_t(b.capacity));
    }
    std::strcpy(MenuTextFieldBuffer(1).text, "Kavel");
    MenuTextFields[c.field] = 1;
    for (const char* t = c.typed; *t; ++t) EXPECT_TRUE(MenuTextEntryChar(uint8_t(*t)));
    EXPECT_STREQ(MenuTextFieldBuffer(c.field).text, c.text);
    EXPECT_EQ(MenuFragLimit, c.frag);
    EXPECT_EQ(MenuTimeLimit, c.time);
  }
  // Enter ended the editing: the next character goes nowhere.
  EXPECT_FALSE(MenuTextEntryChar('7'));
}

TEST_F(Menus, ImageTextStopsAtTheFirstCharacterOutsideThirtyTwoToOneHundredTwentySeven) {
  ASSERT_NO_FATAL_FAILURE(WriteImage("glyph.dds", 8, 8, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
  InterfaceTextures[20] = CreateMdlTexture("glyph.dds", 0, 0, 1, D3DFMT_UNKNOWN, 0, 0, 0, 0);
  ASSERT_GE(InterfaceTextures[20], 0);
  SetMenuImage('A' - 18, 20, 0, 0, 8, 8);
  struct Case {
    const char* text;
    bool first, second;  // the glyph cells at x 0-7 and 8-15 lit
  } cases[] = {{"AA", true, true}, {"A\x80" "A", true, false}, {"\x1f" "AA", false, false}, {"A\x7f", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    DrawImageText(c.text, 0, 0, 1, 1, 0xFFFFFFFF);
    dev->EndScene();
    EXPECT_EQ(Near(At(4, 4), 0xFFFFFFFF), c.first);
    EXPECT_EQ(Near(At(12, 4), 0xFFFFFFFF), c.second);
  }
}

TEST_F(Menus, GameModesOneThreeAndFourHaveNoFrontEnd) {
  for (int mode : {1, 3, 4}) {
    SCOPED_TRACE(mode);
    GameMode = mode;
    for (int page : {1, 2, 3, 7}) {
      MenuPageNumber = page;
      Frame(600, 300, true);
      EXPECT_TRUE(Near(At(100, 700), 0xFF000000));
      EXPECT_EQ(InterfaceTextures[MENU_SLOT_ATLAS], -1);
      EXPECT_EQ(MenuPageNumber, page);
    }
  }
  // Mode 2 draws the main menu and its title.
  GameMode = 2;
  MenuPageNumber = MENU_PAGE_MAIN;
  Frame(10, 10);
  EXPECT_TRUE(Near(At(100, 700), kBackground));
  EXPECT_TRUE(Near(At(900, 520), kTitle));
}

// The sheets a start to the main menu decodes ahead are what the first menu
// frame makes its textures from, and it draws the same picture as from the
// files read there; sheets changed since they were decoded are read anew.
TEST_F(Menus, TheMainMenusFirstFrameTakesItsSheetsDecodedAheadAndDrawsTheSamePicture) {
  auto backBuffer = [&] {
    std::vector<uint8_t> bytes;
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch;
      bytes.insert(bytes.end(), row, row + W * 4);
    }
    bb->UnlockRect();
    bb->Release();
    return bytes;
  };
  for (const char* f : {"textures/Interface/interface.dds", "textures/Interface/save_load.dds"})
    std::filesystem::last_write_time(f, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  Frame(10, 10);
  const std::vector<uint8_t> readThen = backBuffer();
  EXPECT_TRUE(Near(At(900, 520), kTitle));
  struct Case {
    const char* name;
    bool rewritten;  // the atlas written again after its decoding was queued
    uint64_t taken;
  } cases[] = {{"decoded ahead", false, 2}, {"atlas rewritten", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeSaveLoadScreen();
    ClearTables();
    RenderDevice->DropKeptTextures();  // the sheets are made anew, not taken back
    const uint64_t before = ImagesTakenDecodedAhead();
    DecodeMenuSheetsAhead();
    for (int wait = 0; wait < 2000 && ImagesDecodingAhead() > 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (c.rewritten)
      ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/interface.dds", 1024, 1664, [](uint32_t, uint32_t y) {
        return y < 768 ? kHighlight : 0u;
      }));
    Frame(10, 10);
    EXPECT_EQ(ImagesTakenDecodedAhead() - before, c.taken);
    if (c.rewritten)
      EXPECT_TRUE(Near(At(100, 700), kHighlight)) << "the atlas as it is now";
    else
      EXPECT_EQ(backBuffer(), readThen);
    DropImagesDecodedAhead();
  }
}

// ---- the main menu --------------------------------------------------------------------

TEST_F(Menus, TheItemUnderTheCursorIsHighlightedEveryFrameAndSoundsOnce) {
  std::vector<int> sounds;
  ScopedService sound(g_App.sound.playMenuSound, [&](int n) { sounds.push_back(n); });
  // Item 53, options: rows 283-330 from x 472 at 1024 x 768; its highlight at
  // (471, 281).
  for (int frame = 0; frame < 10; ++frame) {
    Frame(600, 300);
    // The highlight's corner, and the title it covers just left of and above it.
    EXPECT_TRUE(Near(At(471, 281), kHighlight)) << frame;
    EXPECT_TRUE(Near(At(470, 300), kTitle)) << frame;
    EXPECT_TRUE(Near(At(600, 280), kTitle)) << frame;
    EXPECT_EQ(MenuHoverItem, ITEM_OPTIONS);
  }
  EXPECT_EQ(sounds, std::vector<int>{MENU_SOUND_HOVER}) << "line1.wav once";
  // Off every item and back: the sound again.
  Frame(100, 700);
  EXPECT_EQ(MenuHoverItem, 0);
  Frame(600, 300);
  EXPECT_EQ(sounds.size(), 2u);
  // A click on the item opens its page: the options.
  Frame(600, 300, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_OPTIONS);
}

TEST_F(Menus, SaveAndBackToTheGameNeedAGameAndSaveIsSkippedWhileSavingIsBlocked) {
  std::vector<int> sounds;
  ScopedService sound(g_App.sound.playMenuSound, [&](int n) { sounds.push_back(n); });
  // Item 52 (save, rows 229-275) and 55 (back to the game, rows 391-439)
  // without a game: hovered and sounded, no highlight, no action.
  Frame(600, 240, true);
  EXPECT_EQ(MenuHoverItem, ITEM_SAVE);
  EXPECT_TRUE(Near(At(471, 227), kTitle));
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  Frame(600, 400, true);
  EXPECT_EQ(MenuHoverItem, ITEM_BACK_TO_GAME);
  EXPECT_TRUE(Near(At(471, 389), kTitle));
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  EXPECT_EQ(sounds.size(), 2u);
  // With a game both highlight.
  GameInProgress = 1;
  Frame(600, 240);
  EXPECT_TRUE(Near(At(471, 227), kHighlight));
  // Saving blocked: item 52 is not there at all.
  QuickSaveBlock = 1;
  Frame(600, 400);
  Frame(600, 240, true);
  EXPECT_EQ(MenuHoverItem, 0);
  EXPECT_TRUE(Near(At(471, 227), kTitle));
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  QuickSaveBlock = 0;
  // Unblocked, a click opens the save page.
  Frame(600, 240, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_SAVE);
  // Back to the game: the game view, the fire key latched until released.
  MenuPageNumber = MENU_PAGE_MAIN;
  FireLatch = 0;
  Frame(600, 400, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  EXPECT_EQ(FireLatch, 1);
  FireLatch = 0;
  // Quit sets the quit request.
  MenuPageNumber = MENU_PAGE_MAIN;
  QuitRequest = 0;
  Frame(600, 520, true);
  EXPECT_EQ(QuitRequest, 1);
  QuitRequest = 0;
}

TEST_F(Menus, EscapeWalksBackToTheMainMenuAndOnlyAGameResumes) {
  struct Case {
    int page;
    uint8_t game;
    int after;
  } cases[] = {{2, 1, 1}, {3, 0, 1}, {7, 0, 1}, {1, 0, 1}, {1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    MenuPageNumber = c.page;
    GameInProgress = c.game;
    MenuEscape(c.page);
    EXPECT_EQ(MenuPageNumber, c.after);
  }
  // From the game: the main menu, the game's frame kept for a save; back in
  // the game, the time the menu was open has not passed in it.
  GameInProgress = 1;
  g_FrameTiming.gameTime = 5.0f;
  MenuEscape(MENU_PAGE_GAME);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  EXPECT_TRUE(HasSavePreviewSource());
  g_FrameTiming.gameTime = 9.0f;
  MenuEscape(MENU_PAGE_MAIN);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  EXPECT_EQ(g_FrameTiming.gameTime, 5.0f);
  EXPECT_FALSE(HasSavePreviewSource());
  g_FrameTiming.gameTime = 0;
}

// ---- the new-game page ----------------------------------------------------------------

TEST_F(Menus, TheNewGamePageDimsTheMenuAndItsBoxesAreExclusive) {
  std::vector<int> sounds;
  ScopedService sound(g_App.sound.playMenuSound, [&](int n) { sounds.push_back(n); });
  DifficultyLevel = 0;
  // Item 50 opens the page with box 1 checked, whatever "Difficult" holds.
  Frame(600, 140, true);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_NEW_GAME);
  EXPECT_EQ(MenuCheckBoxes[1].checked, 1);
  EXPECT_EQ(DifficultyLevel, 0);
  Frame(10, 10);
  // The menu behind the page at 160/255 of its value.
  const Rgb dim = At(100, 700);
  EXPECT_NEAR(dim.r, 200 * 160 / 255, 2);
  EXPECT_NEAR(dim.g, 150 * 160 / 255, 2);
  EXPECT_NEAR(dim.b, 100 * 160 / 255, 2);
  EXPECT_TRUE(Near(At(300, 300), 0xFF283040)) << "the page";
  // Box 2 (design 420, 448, 28 x 31): difficulty 2, the others unchecked.
  sounds.clear();
  Frame(430, 460, true);
  EXPECT_EQ(DifficultyLevel, 2);
  EXPECT_EQ(MenuCheckBoxes[0].checked + MenuCheckBoxes[1].checked, 0);
  EXPECT_EQ(MenuCheckBoxes[2].checked, 1);
  EXPECT_EQ(sounds, std::vector<int>{MENU_SOUND_TICK});
  // Escape goes back to the main menu and releases the page.
  MenuEscape(MENU_PAGE_NEW_GAME);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  EXPECT_EQ(InterfaceTextures[MENU_SLOT_PAGE], -1);
  DifficultyLevel = 1;
}

// ---- the save and load screens --------------------------------------------------------

// A key file of `size` bytes with a title id, last written at the local time.
void WriteKeyFile(int slot, size_t size, int32_t title, int month, int day, int h, int m, int s) {
  std::string bytes(size, '\0');
  std::memcpy(&bytes[32], "levels/demo.txt", 15);
  if (size >= 544) std::memcpy(&bytes[540], &title, 4);
  char path[64];
  std::snprintf(path, sizeof path, "saves/save%3.3d/last.sav", slot);
  TestDir::Write(path, bytes);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_mon = month - 1, tm.tm_mday = day, tm.tm_hour = h, tm.tm_min = m, tm.tm_sec = s, tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  const timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimes(path, times), 0);
}

TEST_F(Menus, ASlotShowsItsTitleDateAndTimeAndAShortKeyFileIsEmpty) {
  WriteTable("txt/system.txt", u"218 Empty slot\r\n219 Glacier\r\n");
  ASSERT_NO_FATAL_FAILURE(WriteKeyFile(5, 600, 0, 3, 7, 9, 5, 3));
  SlotSummary s = ReadSlotSummary(5);
  ASSERT_TRUE(s.present);
  EXPECT_EQ(s.level, "levels/demo.txt");
  EXPECT_EQ(SlotTitleLine(s), 218);
  std::tm tm{};
  const std::time_t written = s.written;
  localtime_r(&written, &tm);
  EXPECT_EQ(SlotDateText(s.written), "7/3/" + std::to_string(tm.tm_year + 1900));
  EXPECT_EQ(SlotTimeText(s.written), "09:05:03");
  struct Case {
    int32_t title;
    int line;
  } titles[] = {{219, 219}, {777, 218}, {-5, 218}};
  for (const Case& c : titles) {
    ASSERT_NO_FATAL_FAILURE(WriteKeyFile(6, 544, c.title, 1, 1, 0, 0, 0));
    EXPECT_EQ(SlotTitleLine(ReadSlotSummary(6)), c.line) << c.title;
  }
  // One byte short of the title id: no save.
  ASSERT_NO_FATAL_FAILURE(WriteKeyFile(7, 543, 0, 1, 1, 0, 0, 0));
  EXPECT_FALSE(ReadSlotSummary(7).present);
  EXPECT_FALSE(ReadSlotSummary(8).present);
}

TEST_F(Menus, APreviewLoadsOnlyFromASaveAndADamagedPictureLeavesNone) {
  ASSERT_NO_FATAL_FAILURE(WriteKeyFile(2, 600, 0, 1, 1, 0, 0, 0));
  ASSERT_NO_FATAL_FAILURE(WriteImage("saves/save002/scr.dds", 512, 512, [](uint32_t, uint32_t) { return 0xFF0000FFu; }));
  Frame(10, 10);  // the main menu, its textures loaded (a first load frees the preview)
  EXPECT_EQ(LoadSlotPreview(2), 1);
  EXPECT_EQ(SelectedSaveSlot, 2);
  ASSERT_NE(TextureSlots[PREVIEW_TEXTURE_SLOT].texture, nullptr);
  EXPECT_EQ(TextureSlots[PREVIEW_TEXTURE_SLOT].texture->format(), D3DFMT_DXT1);
  // The screen draws it into its rectangle (613, 177)-(933, 415).
  MenuPageNumber = MENU_PAGE_LOAD;
  Frame(10, 10);
  const Rgb preview = At(770, 300);
  EXPECT_TRUE(Near(preview, 0xFF0000FF, 8)) << preview.r << " " << preview.g << " " << preview.b;
  // A slot without a save, and a damaged picture: no preview.
  EXPECT_EQ(LoadSlotPreview(3), 0);
  EXPECT_EQ(TextureSlots[PREVIEW_TEXTURE_SLOT].texture, nullptr);
  TestDir::Write("saves/save002/scr.dds", "DDS broken");
  EXPECT_EQ(LoadSlotPreview(2), 0);
  EXPECT_EQ(TextureSlots[PREVIEW_TEXTURE_SLOT].texture, nullptr);
  EXPECT_NE(TestDir::Read("menu_log.html").find("saves/save002/scr.dds cannot be loaded"), std::string::npos);
}

TEST_F(Menus, RowsSelectWithStrictBoundsAndTheSaveButtonIgnoresTheLoadOnlySlots) {
  MenuPageNumber = MENU_PAGE_SAVE;
  GameInProgress = 1;
  // Row 13 (design y 552 to 583): selected by a click inside.
  Frame(100, 560, true);
  EXPECT_EQ(SelectedSaveSlot, 13);
  // The line between rows 1 and 2 (y 211) selects neither.
  Frame(100, 211, true);
  EXPECT_EQ(SelectedSaveSlot, 13);
  // The save button (253-440, 641-674) with slot 13: nothing is written.
  Frame(300, 660, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_SAVE);
  EXPECT_FALSE(std::filesystem::exists("saves/save013"));
  // A save that cannot be made (no level is loaded) keeps the page and says so.
  Frame(100, 190, true);
  ASSERT_EQ(SelectedSaveSlot, 1);
  Frame(300, 660, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_SAVE);
  EXPECT_NE(TestDir::Read("menu_log.html").find("SaveNewGame Error"), std::string::npos);
  EXPECT_EQ(SaveLoadScreenError(), "This game could not be saved");
  // Back (780-972, 630-670).
  Frame(800, 650, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  // Loading a slot without a save goes back to the main menu.
  MenuPageNumber = MENU_PAGE_LOAD;
  Frame(500, 660, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
}

// Game mode 0's layout: two columns of seven slots from design y 535, the
// pulsing action and back buttons (item rectangles 209 and 210, inclusive),
// a refused load that keeps the screen and an empty slot that leaves it.
TEST_F(Menus, TheClassicSaveLoadLayoutSelectsInTwoColumnsAndItsButtonsAct) {
  GameMode = 0;
  GameInProgress = 1;
  ASSERT_NO_FATAL_FAILURE(WriteKeyFile(9, 600, 0, 3, 7, 9, 5, 3));
  MenuPageNumber = MENU_PAGE_LOAD;
  struct Case {
    int x, y, slot;
  } rows[] = {{800, 540, 1}, {800, 636, 7}, {900, 540, 8}, {900, 556, 9}, {900, 535, 9} /* a row's edge */};
  for (const Case& c : rows) {
    Frame(c.x, c.y, true);
    EXPECT_EQ(SelectedSaveSlot, c.slot) << c.x << " " << c.y;
  }
  // Slot 9's key file is no save the game can load: the screen stays.
  Frame(600, 650, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_LOAD);
  EXPECT_FALSE(SaveLoadScreenError().empty());
  const MenuItemRect action = MenuItemRects[209], back = MenuItemRects[210];
  EXPECT_EQ(action.left, 579);
  EXPECT_EQ(back.left, 781);
  // An empty slot goes back to the main menu.
  Frame(800, 556, true);
  ASSERT_EQ(SelectedSaveSlot, 2);
  EXPECT_TRUE(SaveLoadScreenError().empty());
  Frame(action.right, action.bottom, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  // The save page: its action button lies left of the load button's place;
  // slot 13 cannot be written, back leaves.
  MenuPageNumber = MENU_PAGE_SAVE;
  Frame(800, 540 + 16 * 5, true);
  ASSERT_EQ(SelectedSaveSlot, 6);
  Frame(900, 540 + 16 * 5, true);
  ASSERT_EQ(SelectedSaveSlot, 13);
  EXPECT_EQ(MenuItemRects[209].left, 377);
  Frame(400, 650, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_SAVE);
  EXPECT_FALSE(std::filesystem::exists("saves/save013"));
  Frame(back.left, back.top, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
}

}  // namespace
