// The front end in the demo game run in this process at 1024 x 768, driven by
// the cursor and the left button's edge as the player's mouse moves them: the
// new game after box 2 (the per-game state, the empty working slot, the first
// level with the hero at its first open portal), then a save to slot 3 from the
// menu opened by Escape, a new game, and a load of slot 3 that brings the hero
// back; a failing save keeps slot 3 whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Entity/Brain/DamageBrains.h"
#include "Interface/MainMenu.h"
#include "Interface/Menus.h"
#include "Interface/SaveLoadScreen.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/SharedState.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/GameFont.h"
#include "Hero/HeroController.h"
#include "Render/RenderDevice.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Sound/Video.h"
#include "load3d/LevelSettings.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"
#include "persons/Persons.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/interface/BackBufferPixels.h"
#include "tests/saveload/OwnSavesFolder.h"
#include "saveload/LevelState.h"
#include "saveload/SaveSlots.h"
#include "tools/ToolEffects.h"
#include "tools/WeaponSlots.h"

namespace {

namespace fs = std::filesystem;

// One menu frame with the cursor at the design point, clicked or not.
void MenuFrame(int x, int y, bool click) {
  g_ViewAngles.cursorX = x * int(ScreenWidth) / 1024;
  g_ViewAngles.cursorY = y * int(ScreenHeight) / 768;
  MouseButtonEdge[0] = click ? 1 : 0;
  RenderDevice->BeginScene();
  UpdateMenus();
  RenderDevice->EndScene();
  MouseButtonEdge[0] = 0;
}

void PlayFrames(int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(App_Render(), 0);
}

std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = TestDir::Read(e.path().string());
  return out;
}

D3DXVECTOR3 HeroAt() {
  const Person* hero = GetPerson(MainHeroIndex);
  if (!hero) return D3DXVECTOR3(0, 0, 0);
  return D3DXVECTOR3(hero->position.x, hero->position.y, hero->position.z);
}

TEST(DemoMenus, NewGameSaveNewGameAndLoadThroughTheMenus) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_menu_test.html", 1024, 768));
  OwnSavesFolder folder(fs::current_path().string());
  ASSERT_TRUE(folder.ok());
  g_App.app.actionDown = [](int) { return false; };
  g_App.app.actionPressed = g_App.app.actionDown;
  // A file of an earlier game in the working slot.
  TestDir::Write("saves/save999/old_game.sav", "earlier");
  g_GameCalendar.year = 2010;
  DifficultyLevel = 1;
  // The previous game's hero at an object, with a second value of his own.
  HeroUsingObject = 1;
  g_ToolEffects.heroSecondHealth = 150;
  g_ToolEffects.heroThird = 40;

  // The main menu's new game, box 2, start.
  MenuPageNumber = MENU_PAGE_MAIN;
  MenuFrame(600, 140, true);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_NEW_GAME);
  MenuFrame(430, 460, true);
  EXPECT_EQ(DifficultyLevel, 2);
  MenuFrame(600, 540, true);
  EXPECT_EQ(DifficultyLevel, 2);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  EXPECT_EQ(GameInProgress, 1);
  EXPECT_STREQ(g_Level.currentLevelName, "glacier_tavek/glacier_tavek.txt");
  EXPECT_FALSE(fs::exists("saves/save999/old_game.sav"));
  EXPECT_EQ(g_GameCalendar.year, 2002.0f);
  EXPECT_EQ(g_GameCalendar.month, 9.0f);
  EXPECT_EQ(g_GameCalendar.day, 29.0f);
  EXPECT_EQ(g_GameCalendar.hour, 10.0f);
  EXPECT_EQ(g_GameCalendar.minute, 0.0f);
  EXPECT_EQ(g_FrameTiming.gameTime, 0.0f);
  EXPECT_EQ(HeroUsingObject, 0);
  EXPECT_EQ(g_ToolEffects.heroHealth, 100.0f);
  EXPECT_EQ(g_ToolEffects.heroSecondHealth, 0.0f);
  // The starting weapon (1, 1) is in use with a reserve of 200; the level's
  // weapon list then puts a weapon of its own in the hero's hands (the demo
  // hero's set has no person for (1, 1)).
  EXPECT_EQ(g_WeaponSlots.current.slots[1][1].available, 1);
  EXPECT_EQ(g_WeaponSlots.current.slots[1][1].primaryReserve, 200);
  EXPECT_EQ(g_WeaponSlots.current.slots[0][1].primaryReserve, 0) << "the previous game's ammunition goes";
  EXPECT_EQ(InterfaceTextures[MENU_SLOT_ATLAS], -1) << "the menu's textures go with the new game";

  // Play, open the menu with Escape, save to slot 3.
  ASSERT_NO_FATAL_FAILURE(PlayFrames(30));
  MenuEscape(MENU_PAGE_GAME);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  MenuFrame(600, 240, true);  // item 52
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_SAVE);
  MenuFrame(100, 250, true);  // row 3
  ASSERT_EQ(SelectedSaveSlot, 3);
  const D3DXVECTOR3 saved = HeroAt();
  MenuFrame(300, 660, true);  // save
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  ASSERT_TRUE(fs::exists("saves/save003/last.sav"));
  // Its picture is the game's frame kept when Escape opened the menu, not the menu.
  const std::string picture = TestDir::Read("saves/save003/scr.dds");
  D3DXImage image;
  ASSERT_TRUE(D3DXDecodeImage(picture.data(), picture.size(), image));
  EXPECT_EQ(image.width, 512u);
  EXPECT_EQ(image.height, 512u);
  std::vector<uint8_t> argb;
  ASSERT_TRUE(D3DXConvertSurface(image.surfaces[0].data(), image.format, 512, 512, D3DFMT_A8R8G8B8, argb));
  // The main menu's dark blue and the save screen's background (what the
  // back buffer holds while the save is made) cover little of it.
  int menu = 0;
  for (size_t i = 0; i + 3 < argb.size(); i += 4) {
    const int r = argb[i + 2], g = argb[i + 1], b = argb[i];
    menu += (r == 20 && g == 30 && b == 60) || (r == 25 && g == 35 && b == 40);
  }
  EXPECT_LT(menu, 512 * 512 / 10) << "the menu in the saved picture";
  const SlotSummary summary = ReadSlotSummary(3);
  EXPECT_TRUE(summary.present);
  EXPECT_EQ(summary.titleId, 219);
  const auto slot3 = Files("saves/save003");

  // A save that fails (no level name to save under) keeps slot 3 whole.
  const std::string level = g_Level.currentLevelName;
  g_Level.currentLevelName[0] = 0;
  MenuFrame(600, 240, true);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_SAVE);
  MenuFrame(300, 660, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_SAVE) << "the screen stays";
  EXPECT_EQ(Files("saves/save003"), slot3);
  std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "%s", level.c_str());
  MenuFrame(800, 650, true);  // back
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_MAIN);

  // A new game, a walk away, then the load of slot 3.
  MenuFrame(600, 140, true);
  MenuFrame(600, 540, true);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  if (Person* hero = GetPerson(MainHeroIndex)) hero->position.x += 300;
  ASSERT_NO_FATAL_FAILURE(PlayFrames(5));
  MenuEscape(MENU_PAGE_GAME);
  MenuFrame(600, 190, true);  // item 51
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_LOAD);
  EXPECT_EQ(SelectedSaveSlot, 3);
  MenuFrame(500, 660, true);  // load
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  const D3DXVECTOR3 back = HeroAt();
  EXPECT_NEAR(back.x, saved.x, 1.0f);
  EXPECT_NEAR(back.y, saved.y, 1.0f);
  EXPECT_NEAR(back.z, saved.z, 1.0f);
  // The working slot holds slot 3's files (the running game then works in it).
  for (const auto& f : slot3) EXPECT_TRUE(fs::exists("saves/save999/" + f.first)) << f.first;
  EXPECT_FALSE(fs::exists("saves/save999/old_game.sav"));
  ASSERT_NO_FATAL_FAILURE(PlayFrames(5));
  demo.Close();
}

// The volume of every sound buffer (the menu silences the game's).
std::vector<int32_t> SoundVolumes() {
  std::vector<int32_t> out;
  for (SoundSlot* s : SoundSlotTable) {
    int32_t v = 1;
    if (s && s->buffer) s->buffer->GetVolume(&v);
    out.push_back(v);
  }
  return out;
}

// Red pixels of the back buffer in the screen rectangle.
int RedPixels(int x0, int y0, int x1, int y1) {
  return CountBackBufferPixels(x0, y0, x1, y1, [](int r, int g, int b) { return r > 180 && g < 60 && b < 60; });
}

// A save whose key file or level state file is damaged is refused from the load
// screen: the screen stays with the error in red, the game's sounds stay as the
// menu left them, the menu music and the paused clock are unchanged, the working
// slot keeps the running game's files, and Escape still returns to that game.
TEST(DemoMenus, RefusedLoadStaysOnTheLoadScreen) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_menu_test.html", 1024, 768));
  // The screen's texts (the error among them) need the start-up's fonts.
  ASSERT_TRUE(InitStartupFonts());
  OwnSavesFolder folder(fs::current_path().string());
  ASSERT_TRUE(folder.ok());
  g_App.app.actionDown = [](int) { return false; };
  g_App.app.actionPressed = g_App.app.actionDown;
  MenuPageNumber = MENU_PAGE_MAIN;
  MenuFrame(600, 140, true);
  MenuFrame(600, 540, true);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  ASSERT_NO_FATAL_FAILURE(PlayFrames(10));
  // A whole save in slot 4, copied to slots 5 and 6 and damaged there.
  MenuEscape(MENU_PAGE_GAME);
  SelectedSaveSlot = 4;
  ASSERT_TRUE(SaveToSelectedSlot());
  const std::string level = ReadSlotSummary(4).level;
  const std::string state = StateFilePath(SlotFolder(4), level);
  ASSERT_TRUE(fs::exists(state)) << state;
  // The key file cut short (still long enough for the slot's row), the state
  // file cut in half.
  struct Case {
    const char* what;
    int slot, row;
    std::string file;
    size_t keep;
  } cases[] = {{"a damaged key file", 5, 5, "saves/save005/last.sav", 600},
               {"a damaged state file", 6, 6, StateFilePath(SlotFolder(6), level), 0}};
  for (const Case& c : cases) {
    fs::copy("saves/save004", SlotFolder(c.slot), fs::copy_options::recursive);
    std::string bytes = TestDir::Read(c.file);
    ASSERT_GT(bytes.size(), 600u) << c.what;
    bytes.resize(c.keep ? c.keep : bytes.size() / 2);
    TestDir::Write(c.file, bytes);
    ASSERT_TRUE(ReadSlotSummary(c.slot).present) << c.what;
  }
  ResumeGameFromMenu();
  ASSERT_NO_FATAL_FAILURE(PlayFrames(5));
  const float gameTime = g_FrameTiming.gameTime;
  MenuEscape(MENU_PAGE_GAME);
  const auto working = Files("saves/save999");
  const std::vector<int32_t> volumes = SoundVolumes();
  const std::string music = currentMusicName;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuPageNumber = MENU_PAGE_MAIN;
    MenuFrame(600, 190, true);  // item 51
    ASSERT_EQ(MenuPageNumber, MENU_PAGE_LOAD);
    MenuFrame(100, 180 + 31 * (c.row - 1) + 15, true);
    ASSERT_EQ(SelectedSaveSlot, c.slot);
    EXPECT_TRUE(SaveLoadScreenError().empty());
    MenuFrame(500, 660, true);  // load
    EXPECT_EQ(MenuPageNumber, MENU_PAGE_LOAD) << "the load screen stays";
    EXPECT_FALSE(SaveLoadScreenError().empty());
    MenuFrame(10, 10, false);
    EXPECT_GT(RedPixels(360, 600, 1014, 630), 20) << "the error is shown";
    EXPECT_EQ(SoundVolumes(), volumes) << "the sounds stay as the menu left them";
    EXPECT_EQ(std::string(currentMusicName), music);
    EXPECT_EQ(Files("saves/save999"), working) << "the working slot keeps the running game";
    EXPECT_EQ(GameInProgress, 1);
  }
  // Back on the main menu, Escape returns to the game with the clock where the
  // menu stopped it.
  MenuFrame(800, 650, true);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  MenuEscape(MENU_PAGE_MAIN);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  EXPECT_EQ(g_FrameTiming.gameTime, gameTime);
  ASSERT_NO_FATAL_FAILURE(PlayFrames(3));
  ReleaseGameFonts();
  demo.Close();
}

// The menu backdrop the data ships ("video/menu.avi", a bar sweeping over a
// dark green gradient whose green stands 20 over its red and 10 over its blue)
// runs behind the main menu and the credits once videos are on: it takes the
// place of the menu's background picture; the game stops it. With videos off
// the picture stays.
TEST(DemoMenus, TheBackdropVideoRunsBehindTheMainMenuAndTheCredits) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_menu_backdrop_test.html", 1024, 768));
  g_App.app.actionDown = [](int) { return false; };
  g_App.app.actionPressed = g_App.app.actionDown;
  // The credits darken the screen to a quarter: the clip's steps shrink with it.
  auto clipPixels = [](int page) {
    const int shade = page == MENU_PAGE_CREDITS ? 4 : 1;
    return CountBackBufferPixels(0, 700, 120, 768, [shade](int r, int g, int b) {
      return std::abs((g - r) * shade - 20) <= 4 && std::abs((g - b) * shade - 10) <= 4 && g * shade >= 45;
    });
  };
  const uint8_t keptVideo = GameConfig.video;
  for (int video : {0, 1}) {
    SCOPED_TRACE(video ? "videos on" : "videos off");
    GameConfig.video = uint8_t(video);
    for (int page : {MENU_PAGE_MAIN, MENU_PAGE_CREDITS}) {
      MenuPageNumber = page;
      int frames = 0;
      for (; frames < 200 && !(video && MenuBackdropShown); ++frames) {
        MenuFrame(10, 10, false);
        if (video && !MenuBackdropShown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      MenuFrame(10, 10, false);
      EXPECT_EQ(menuVideoPlaying, video) << "page " << page;
      EXPECT_EQ(MenuBackdropShown, video) << "page " << page << " after " << frames << " frames";
      if (video)
        EXPECT_GT(clipPixels(page), 120 * 68 / 2) << "page " << page;
      else
        EXPECT_LT(clipPixels(page), 120 * 68 / 10) << "page " << page;
    }
    MenuPageNumber = MENU_PAGE_GAME;
    MenuFrame(10, 10, false);
    EXPECT_EQ(menuVideoPlaying, 0) << "the game stops the backdrop";
  }
  GameConfig.video = keptVideo;
  demo.Close();
}

}  // namespace
