// The in-game screens without a device: the help lines' times and order, the
// dialog voice's name and the music's duck, the credits' rows and scroll, the
// objectives list and its browsing, the map marker and its pulse, the keypad
// pages, the damage indicator's sides, flashes and splat, and the level
// file's LAYOUT lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Control/GameMgr.h"
#include "Effects/PostEffects.h"
#include "Interface/DamageIndicator.h"
#include "Interface/InGameTexts.h"
#include "Interface/Interface2D.h"
#include "Interface/MapScreen.h"
#include "Interface/Menus.h"
#include "Misc/HeroRecords.h"
#include "Misc/LevelFlags.h"
#include "Misc/SharedState.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/ScreenFade.h"
#include "Sound/Music.h"
#include "load3d/LayoutPages.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadingScreen.h"
#include "load3d/Objectives.h"
#include "persons/Persons.h"
#include "tests/GameTime.h"
#include "tests/TestDir.h"

namespace {

// A UTF-16 text table "<id> <text>" lines.
void WriteTable(const std::string& path, const std::u16string& lines) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : lines) bytes += char(c & 0xFF), bytes += char(c >> 8);
  TestDir::Write(path, bytes);
}

std::u16string Chars(size_t n) { return std::u16string(n, u'a'); }

struct ScreenSize {
  float w = ScreenWidth, h = ScreenHeight;
  ScreenSize(float width, float height) { ScreenWidth = width, ScreenHeight = height; }
  ~ScreenSize() { ScreenWidth = w, ScreenHeight = h; }
};

TEST(HelpLines, DurationsFollowTheLengthAndPickUpsFillAndMoveUp) {
  TestDir dir;
  WriteTable("txt/levels_help.txt", u"1 " + Chars(45) + u"\r\n2 " + Chars(50) + u"\r\n3 " + Chars(120) + u"\r\n");
  ScopedGameTime clock(10.0f);
  const struct {
    int id;
    float seconds;
  } cases[] = {{1, 4.0f}, {2, 5.0f}, {3, 12.0f}};
  for (const auto& c : cases) {
    ShowLevelHelp(c.id);
    EXPECT_TRUE(g_Help.line[0].active) << c.id;
    EXPECT_FLOAT_EQ(g_Help.line[0].duration, c.seconds) << c.id;
  }
  ShowLevelHelp(99);  // no such line: nothing shows
  EXPECT_FALSE(g_Help.line[0].active);

  ClearInGameTexts();
  ShowPickUpText(u"A");
  ShowPickUpText(u"B");
  ShowPickUpText(u"C");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(g_Help.line[i].active) << i;
  EXPECT_EQ(std::u16string(g_Help.line[2].text), u"C");
  g_FrameTiming.gameTime = 14.5f;  // A's 4 s are over
  g_Help.line[1].start = g_Help.line[2].start = 14.0f;
  DrawHelpText();
  EXPECT_EQ(std::u16string(g_Help.line[0].text), u"B");
  EXPECT_EQ(std::u16string(g_Help.line[1].text), u"C");
  EXPECT_FALSE(g_Help.line[2].active);
  // A fourth name with all three busy: the lines move up, the name takes C.
  ShowPickUpText(u"D");
  ShowPickUpText(u"E");
  EXPECT_EQ(std::u16string(g_Help.line[0].text), u"C");
  EXPECT_EQ(std::u16string(g_Help.line[2].text), u"E");
  // A text longer than a line is cut to the line's capacity and terminated.
  ShowHintText(Chars(3000).c_str());
  EXPECT_EQ(std::u16string(g_Help.line[0].text).size(), size_t(HELP_LINE_CHARS - 1));
  ClearInGameTexts();
}

TEST(DialogLine, VoiceNameDuckAndEnd) {
  TestDir dir;
  EXPECT_EQ(DialogVoiceName(12), "sounds/persons/dialogs/0012.wav");
  EXPECT_EQ(DialogVoiceName(9999), "sounds/persons/dialogs/9999.wav");
  EXPECT_EQ(DialogVoiceName(10000), "");  // no voice past 9999
  WriteTable("txt/dialogs.txt", u"12 " + Chars(60) + u"\r\n");
  ScopedGameTime clock(3.0f);
  MusicFade = MusicFadeState();
  PlayDialogLine(12);
  EXPECT_TRUE(g_DialogLine.active);
  EXPECT_FLOAT_EQ(g_DialogLine.duration, 6.0f);
  EXPECT_EQ(MusicFade.state, 1);  // ducking towards silence
  // Without a voice the line ends on its time; the fade goes back up and the
  // fire key is latched.
  g_DialogLine.voice = -1;
  FireLatch = 0;
  g_FrameTiming.gameTime = 9.5f;
  DrawDialogSubtitle();
  EXPECT_FALSE(g_DialogLine.active);
  EXPECT_EQ(MusicFade.state, 2);
  EXPECT_EQ(FireLatch, 1);
  FireLatch = 0;
  MusicFade = MusicFadeState();
}

TEST(Credits, RowsByScreenHeightAndFortyFivePixelsASecond) {
  TestDir dir;
  std::u16string lines;
  for (int i = 0; i < 30; ++i) lines += u"line\r\n";
  WriteTable("txt/credits.txt", lines);
  for (const auto& c : {std::pair<float, uint32_t>{600, 20}, {3000, 100}, {3600, 100}}) {
    ScreenSize size(800, c.first);
    ShowCredits();
    EXPECT_EQ(g_Credits.rowCount, c.second) << c.first;
    EndCredits();
  }
  ScreenSize size(800, 600);
  ShowCredits();
  g_FrameTiming.smoothFrameFactor = 1.0f;
  for (int f = 0; f < 22; ++f) DrawCreditsScreen();  // the first line starts after 32 pixels
  ASSERT_TRUE(g_Credits.rows[0].active);
  const float y = g_Credits.rows[0].y;
  for (int f = 0; f < 30; ++f) DrawCreditsScreen();  // one second at 30 frames
  EXPECT_NEAR(y - g_Credits.rows[0].y, 45.0f, 0.01f);
  EndCredits();
  EXPECT_STREQ(currentMusicName, "music//menu.ogg");
}

TEST(ObjectivesList, RepeatedTextKeepsOneRecordAndClearedListsKeepTakingObjectives) {
  g_Objectives = ObjectiveList{};
  AddObjective(4, 0, 1);
  AddObjective(4, 0, 1);
  EXPECT_EQ(g_Objectives.count, 1u);
  for (int round = 0; round < 300; ++round) {
    ClearObjectives();
    AddObjective(round, 0, 1);
  }
  EXPECT_EQ(g_Objectives.count, 1u);
  EXPECT_EQ(g_Objectives.records[0].text, 299);
  // Browsing: 0 and 2 active, 1 not.
  g_Objectives = ObjectiveList{};
  AddObjective(10, 0, 1);
  AddObjective(11, 0, 0);
  AddObjective(12, 0, 1);
  NextObjective();
  EXPECT_EQ(g_Objectives.current, 2u);
  NextObjective();
  EXPECT_EQ(g_Objectives.current, 0u);  // none after: back to 0
  PrevObjective();
  EXPECT_EQ(g_Objectives.current, 2u);  // none before: the last counted one
  g_Objectives = ObjectiveList{};
  NextObjective();
  PrevObjective();
  EXPECT_EQ(g_Objectives.current, 0u);
}

TEST(MapScreen, MarkerPlacementAndPulse) {
  LevelSettings& L = g_Level;
  const LevelSettings saved = L;
  L.mapWorldLeftTop[0] = -1000, L.mapWorldLeftTop[1] = 2000;
  L.mapWorldRightBottom[0] = 3000, L.mapWorldRightBottom[1] = -2000;
  L.mapPictureLeftTop[0] = 100, L.mapPictureLeftTop[1] = 50;
  L.mapPictureRightBottom[0] = 900, L.mapPictureRightBottom[1] = 650;
  float u = 0, v = 0;
  ASSERT_TRUE(MapMarkerPoint(-1000, 2000, &u, &v));
  EXPECT_FLOAT_EQ(u, 100);
  EXPECT_FLOAT_EQ(v, 50);
  ASSERT_TRUE(MapMarkerPoint(-1000, 0, &u, &v));  // half-way down the level
  EXPECT_FLOAT_EQ(v, 50 + 300 * 0.68f);
  L.mapWorldRightBottom[0] = -1000;  // a zero span: no marker
  EXPECT_FALSE(MapMarkerPoint(0, 0, &u, &v));
  L = saved;

  // The pulse: invisible to opaque in 20 frames and back in 20 more.
  const int32_t slot = InterfaceTextures[MAP_SLOT_PICTURE];
  InterfaceTextures[MAP_SLOT_PICTURE] = 1;  // a picture (drawn as nothing here)
  g_FrameTiming.frameFactor = 1.0f;
  g_MapScreen = MapScreenState();
  int up = 0;
  while (g_MapScreen.rising && up < 100) DrawMapScreen(), ++up;
  EXPECT_EQ(up, 20);
  EXPECT_FLOAT_EQ(g_MapScreen.pulse, 1.0f);
  int down = 0;
  while (!g_MapScreen.rising && down < 100) DrawMapScreen(), ++down;
  EXPECT_EQ(down, 20);
  InterfaceTextures[MAP_SLOT_PICTURE] = slot;
}

TEST(KeypadPages, CodesCountsAndClosing) {
  ScreenSize size(800, 600);
  g_LayoutPages[3].codeLength = 5;
  const int32_t code[5] = {301, 302, 303, 304, 305};
  std::copy(code, code + 5, g_LayoutPages[3].code);
  auto click = [](int tile) {
    const MenuItemRect& r = MenuItemRects[tile];
    KeypadClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  // Tile 320 after four entries closes the page without the flag.
  LevelFlags[100] = 0;
  FullScreenLayoutKind = 3;
  SetupFullScreenLayout();
  for (int t : {301, 302, 303, 304}) click(t);
  EXPECT_EQ(g_Layout.entered, 4);
  click(320);
  EXPECT_EQ(FullScreenLayoutKind, 0);
  EXPECT_EQ(LevelFlags[100], 0);
  // The code, then more tiles than fit (kept at five), then 326: the flag.
  FullScreenLayoutKind = 3;
  SetupFullScreenLayout();
  EXPECT_EQ(g_Layout.entered, 0);  // each opening starts a new entry
  for (int t : {301, 302, 303, 304, 305, 306, 307}) click(t);
  EXPECT_EQ(g_Layout.entered, 5);
  click(326);
  EXPECT_EQ(LevelFlags[100], 1);
  EXPECT_EQ(FullScreenLayoutKind, 0);
  // Kind 2: three tiles close the page, a wrong code sets no flag.
  LevelFlags[133] = 0;
  g_LayoutPages[2].codeLength = 3;
  g_LayoutPages[2].code[0] = 300, g_LayoutPages[2].code[1] = 304, g_LayoutPages[2].code[2] = 308;
  FullScreenLayoutKind = 2;
  SetupFullScreenLayout();
  for (int t : {300, 304, 307}) click(t);
  EXPECT_EQ(FullScreenLayoutKind, 0);
  EXPECT_EQ(LevelFlags[133], 0);
  FullScreenLayoutKind = 2;
  SetupFullScreenLayout();
  for (int t : {300, 304, 308}) click(t);
  EXPECT_EQ(LevelFlags[133], 1);
  LevelFlags[100] = LevelFlags[133] = 0;
  for (LayoutPage& p : g_LayoutPages) p = LayoutPage();
}

TEST(LayoutLines, ParsedOrRefused) {
  const struct {
    const char* values;
    bool ok;
    int kind, codeLength;
  } cases[] = {{" 3 \"textures/k.dds\" 301 302 303 304 305", true, 3, 5},
               {" 1 textures/choice.dds", true, 1, 0},
               {" 5 \"a.dds\"", false, 0, 0},              // no such kind
               {" 2 \"a.dds\" 299", false, 0, 0},          // not a tile
               {" 3 \"a.dds\" 301 302 303 304 305 306", false, 0, 0},  // too long
               {" 2 \"unterminated", false, 0, 0},
               {" 2", false, 0, 0}};
  for (const auto& c : cases) {
    int32_t kind = 0;
    LayoutPage page;
    EXPECT_EQ(ParseLayoutLine(c.values, &kind, &page), c.ok) << c.values;
    if (!c.ok) continue;
    EXPECT_EQ(kind, c.kind) << c.values;
    EXPECT_EQ(page.codeLength, c.codeLength) << c.values;
  }
}

TEST(DamageIndicator, SidesOfASource) {
  // The hero at the origin looking along +z (yaw 0); the camera behind him.
  DamageView view{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 50, -100), D3DXVECTOR3(0, 50, 100), 0.0f};
  const float r75 = 0.75f, side = std::sqrt(1 - r75 * r75);
  const struct {
    D3DXVECTOR3 source;
    int expected;
  } cases[] = {{{0, 0, 100}, 1},                       // r 1: front
               {{side * 100, 0, r75 * 100}, 2},       // r 0.75: not front, right of the camera plane
               {{-side * 100, 0, r75 * 100}, 0},      // left
               {{100, 0, 0}, 2},                      // r 0: left/right test
               {{-100, 0, 0}, 0},
               {{0, 0, -100}, 3},                     // below 0: back
               {{0, 1000, 10}, 0}};                   // far above: counts less as front
  for (const auto& c : cases) EXPECT_EQ(DamageSide(c.source, view), c.expected) << c.source.x << " " << c.source.z;
}

TEST(DamageIndicator, FlashesLetterboxAndSplat) {
  ScopedGameTime clock(20.0f);
  const int32_t mode = GameMode, hero = MainHeroIndex;
  for (DamageFlash& f : g_DamageFlashes) f = DamageFlash();
  // Self-damage: every edge at half strength, fading in 1.5 s.
  MainHeroIndex = 0;
  ShowDamageDirection(0, nullptr);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(g_DamageFlashes[i].active);
    EXPECT_EQ(int((1.0f - (20.0f - g_DamageFlashes[i].hitTime) / 3.0f) * 255.0f), 127);
  }
  g_FrameTiming.gameTime = 21.6f;
  GameMode = 2;
  DrawDamageDirection();
  EXPECT_FALSE(g_DamageFlashes[0].active);
  // Nothing without a person or a point.
  ShowDamageDirection(-1, nullptr);
  EXPECT_FALSE(g_DamageFlashes[1].active);
  // Mode 1: a ninth hit while eight flash takes entry 0.
  GameMode = 1;
  for (DamageFlash& f : g_DamageFlashes) f = DamageFlash();
  const D3DXVECTOR3 source(100, 0, 100);
  for (int i = 0; i < 8; ++i) ShowDamageDirection(-1, &source);
  for (const DamageFlash& f : g_DamageFlashes) EXPECT_TRUE(f.active);
  g_DamageFlashes[0].hitTime = 1.0f;
  ShowDamageDirection(-1, &source);
  EXPECT_FLOAT_EQ(g_DamageFlashes[0].hitTime, 21.6f);
  for (DamageFlash& f : g_DamageFlashes) f = DamageFlash();
  GameMode = mode;
  MainHeroIndex = hero;

  // The letterbox: bars of 150 in all at 800 x 600.
  {
    ScreenSize size(800, 600);
    const uint8_t wide = WideScreen;
    WideScreen = 1;
    float v = 0, y = 0;
    DamageFlashArea(&v, &y);
    EXPECT_FLOAT_EQ(v, 450);
    EXPECT_FLOAT_EQ(y, 75);
    WideScreen = wide;
  }
  EXPECT_EQ(WideBarHeight(800, 600), 75);
  EXPECT_EQ(WideBarHeight(1280, 720), 0);
  EXPECT_EQ(WideBarHeight(1920, 800), 0);

  // The splat at a quarter of its second: alpha 0.5, blur size 12; gone after.
  g_FrameTiming.gameTime = 5.0f;
  StartDamageSplat();
  const int32_t first = g_DamageSplat.current;
  StartDamageSplat();
  EXPECT_NE(g_DamageSplat.current, first);  // never the same picture twice
  EXPECT_FLOAT_EQ(SplatAlpha(0.25f), 0.5f);
  g_FrameTiming.gameTime = 5.25f;
  DrawDamageOverlay();
  EXPECT_FLOAT_EQ(PostEffectRenderer.blurSize, 12.0f);
  EXPECT_EQ(PostEffectRenderer.blur, 1);
  g_FrameTiming.gameTime = 6.5f;
  DrawDamageOverlay();
  EXPECT_FALSE(g_DamageSplat.active);
  EXPECT_EQ(PostEffectRenderer.blur, 0);
  // A splat that would start after the scene's time (a new game) ends at once.
  g_FrameTiming.gameTime = 5.0f;
  StartDamageSplat();
  g_FrameTiming.gameTime = 0.5f;
  DrawDamageOverlay();
  EXPECT_FALSE(g_DamageSplat.active);
  PostEffectRenderer.blur = 0;
  PostEffectRenderer.blurSize = 2.0f;
}

TEST(WeaponStrip, EdgeSitsAtTheScreenHeightLessSeventeenDesignUnits) {
  ScreenSize size(1024, 768);
  EXPECT_FLOAT_EQ(WeaponStripEdgeY(), 768 - 17 * 1024.0f / 800.0f);
}

}  // namespace
