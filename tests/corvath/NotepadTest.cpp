// Game mode 4's notebook: its settings, opening and closing with action 84
// (the hero held and given back), turning the text page by keys and by the
// corner clicks (once per 0.4 s while held), the page switch, the lines added
// and their reflow.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Corvath/notepad/notepad.h"
#include "Hero/HeroState.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "tests/DeviceTestUtil.h"
#include "tests/TestDir.h"
#include "tests/tex/TexFixture.h"

namespace {

void WriteTable(const std::string& file, int lines) {
  std::u16string text;
  for (int i = 1; i <= lines; ++i) {
    const std::string n = std::to_string(i);
    // One word of 19: with the space that joins it to the next, one row of 20.
    text += std::u16string(n.begin(), n.end()) + u" " + std::u16string(n.begin(), n.end()) +
            std::u16string(19 - n.size(), u'a') + u"\r\n";
  }
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes.push_back(char(c & 0xFF)), bytes.push_back(char(c >> 8));
  TestDir::Write(file, bytes);
}

class NotepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogMgr(new LogMgr("notepad_log.html"));
    // The elements' sprites need their textures and a device to load them.
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(256, 256, true, &d3d_, &dev_, &pp_));
    RenderDevice = dev_;
    for (const char* texture : {"page.dds", "left.dds", "right.dds", "textures/interface/cursors/cursor_base.dds"})
      TexFixture::WriteImage(texture, 0xFFF0E8D0u, 64, 64);
    TestDir::Write(NOTEPAD_CONFIG,
                   "[other]\ntextLeft = 0.9\n[notebook]\ntextData = notes.txt\nsymbolsInString = 20\n"
                   "texture = page.dds\nlefthand = left.dds\nrighthand = right.dds\n"
                   "stringOnPage = 25\nstringShift = 0.03\ntextLeft = 0.1; 0.7\n#textTop = 0.5\ntextTop = 0.2\n");
    WriteTable("notes.txt", 61);
    g_Game.scriptInterface = &si_;
    heroState_ = std::make_unique<HeroStateAbilities>();
    g_HeroState = heroState_.get();
    ScreenWidth = 800, ScreenHeight = 600;
    for (int a : {15, 84, 85, 86}) ActionPressed[a] = 0;
  }
  void TearDown() override {
    ReleaseNotepad();
    for (int a : {15, 84, 85, 86}) ActionPressed[a] = 0;
    InterfaceMouseState = SIMouseState();
    g_HeroState = nullptr;
    heroState_.reset();
    g_Game.scriptInterface = nullptr;
    TexFixture::ClearTables();
    RenderDevice = nullptr;
    if (dev_) CloseTestDevice(d3d_, dev_);
    delete SetLogMgr(nullptr);
  }
  static void Frame(Notepad& n, int action = -1, float dt = 1 / 30.0f) {
    if (action >= 0) ActionPressed[action] = 1;
    n.Update(dt);
    if (action >= 0) ActionPressed[action] = 0;
  }

  TestDir dir_;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
  ScripInterfaceManager si_;
  std::unique_ptr<HeroStateAbilities> heroState_;
};

TEST_F(NotepadTest, SettingsAndLinesJoinedWithASpace) {
  CreateNotepad();
  Notepad& n = *GetNotepad();
  EXPECT_EQ(n.textData, "notes.txt");
  EXPECT_FLOAT_EQ(n.textLeft, 0.1f);  // the first item of a list
  EXPECT_FLOAT_EQ(n.textTop, 0.2f);   // a key with "#" is no key
  EXPECT_FLOAT_EQ(n.mapRect[2], 0);   // placement starts at 0
  EXPECT_EQ(n.linesPerPage, 25);
  addNotepadDataToTextPage(1);
  addNotepadDataToTextPage(2);
  const std::u16string one = u"1" + std::u16string(18, u'a'), two = u"2" + std::u16string(18, u'a');
  EXPECT_EQ(n.textPageText, one + u" " + two);
  // The last word joins the last line whatever its length.
  EXPECT_EQ(n.textPageLines, (std::vector<std::u16string>{one + u" " + two}));
  addNotepadDataToTextPage(3);
  EXPECT_EQ(n.textPageLines.size(), 2u);
  EXPECT_EQ(Notepad::Reflow(u"ab cd\nef gh ij", 6), (std::vector<std::u16string>{u"ab ", u"cd", u"ef ", u"gh ij"}));
  EXPECT_EQ(Notepad::Reflow(u"abcdefgh ij", 4), (std::vector<std::u16string>{u"", u"abcdefgh ij"}));
  EXPECT_EQ(Notepad::Reflow(u"abcdefgh ij kl", 4), (std::vector<std::u16string>{u"", u"abcdefgh ", u"ij kl"}));
}

TEST_F(NotepadTest, ActionEightyFourHoldsTheHeroAndGivesHimBack) {
  CreateNotepad();
  Notepad& n = *GetNotepad();
  Frame(n, 84);
  EXPECT_EQ(n.state, Notepad::TextPage);
  EXPECT_EQ(g_HeroControl.movementDisabled, 1);
  EXPECT_EQ(MainHeroRotationDisabled, 1);
  EXPECT_EQ(DisableHeroControls, 1);
  EXPECT_FLOAT_EQ(g_HeroState->yawLimit, 0);
  EXPECT_EQ(siElementIsVisible("tinCretsNotepadBackground"), 0);  // shown by the next page step
  Frame(n);
  EXPECT_EQ(siElementIsVisible("tinCretsNotepadBackground"), 1);
  Frame(n, 15);
  EXPECT_EQ(n.state, Notepad::MapPage);
  Frame(n, 85);  // next does nothing on the map page
  EXPECT_EQ(n.mapSpread, 0u);
  Frame(n, 84);
  EXPECT_EQ(n.state, Notepad::Closed);
  EXPECT_EQ(g_HeroControl.movementDisabled, 0);
  EXPECT_EQ(MainHeroRotationDisabled, 0);
  EXPECT_EQ(DisableHeroControls, 0);
  EXPECT_FLOAT_EQ(g_HeroState->yawLimit, 1000);
  EXPECT_EQ(siElementIsVisible("tinCretsNotepadBackground"), 0);
  // A level released with the notebook open gives the hero back too.
  Frame(n, 84);
  ASSERT_EQ(g_HeroControl.movementDisabled, 1);
  ReleaseNotepad();
  EXPECT_EQ(g_HeroControl.movementDisabled, 0);
  EXPECT_EQ(MainHeroRotationDisabled, 0);
}

TEST_F(NotepadTest, SixtyLinesReachTheSecondSpreadFiftyDoNot) {
  for (int lines : {60, 50}) {
    CreateNotepad();
    Notepad& n = *GetNotepad();
    // The last two words share the last line: one more note than lines.
    for (int i = 1; i <= lines + 1; ++i) addNotepadDataToTextPage(i);
    ASSERT_EQ(n.textPageLines.size(), size_t(lines)) << lines;
    Frame(n, 84);
    Frame(n, 85);
    Frame(n, 85);
    EXPECT_EQ(n.textSpread, lines == 60 ? 1u : 0u) << lines;
    si_.queue.clear();
    Frame(n);
    EXPECT_EQ(si_.queue.size(), lines == 60 ? 10u : 50u) << lines;
    Frame(n, 86);
    EXPECT_EQ(n.textSpread, 0u);
    ReleaseNotepad();
  }
}

TEST_F(NotepadTest, AHeldCornerClickCountsOncePerPauseAndTheTabSwitches) {
  CreateNotepad();
  Notepad& n = *GetNotepad();
  for (int i = 1; i <= 60; ++i) addNotepadDataToTextPage(i);
  Frame(n, 84);
  InterfaceMouseState.posX = 0.97f * ScreenWidth;  // clamped to 0.95
  InterfaceMouseState.posY = 0.9f * ScreenHeight;
  InterfaceMouseState.button[0].down = true;
  int clicks = 0;
  for (int frame = 0; frame < 8; ++frame) {
    Frame(n, -1, 0.25f);
    clicks += n.nextClick ? 1 : 0;
  }
  EXPECT_EQ(clicks, 4);  // every second frame of 0.25 s
  EXPECT_EQ(n.textSpread, 1u);
  float l, t, r, b;
  ASSERT_EQ(siElementGetPosition("tinCrestNotepadMouse", l, t, r, b), 1);
  EXPECT_FLOAT_EQ(l, 0.95f);
  EXPECT_EQ(imageSetGetCurrent("tinCrestNotepadMouse"), 2);
  // The tab at the top switches to the map page.
  InterfaceMouseState.posX = 0.24f * ScreenWidth;
  InterfaceMouseState.posY = 0.05f * ScreenHeight;
  Frame(n, -1, 0.5f);
  Frame(n, -1, 0.03f);
  EXPECT_EQ(n.state, Notepad::MapPage);
}

}  // namespace
