// The handheld's menus: their layout files (a table of small files), the
// records' saved form, and the main, file, info and tasks menus driven through
// the key map on a script-interface manager.
#include <gtest/gtest.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Corvath/CorvathFileMenu.h"
#include "Corvath/CorvathInfoMenu.h"
#include "Corvath/CorvathMainMenu.h"
#include "Corvath/CorvathTasksMenu.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "tests/TestDir.h"
#include "tests/tex/TexFixture.h"

namespace {

// ---- layout files ----------------------------------------------------------------------------

struct LayoutCase {
  // Given to SCOPED_TRACE, so a failed check names the case it came from.
  const char* what;
  const char* file;  // "main", "file", "info", "tasks"
  const char* text;
  // Gets all four records, but just the one picked by `file` has been through a reader; the other
  // three still hold their defaults.
  std::function<void(const MainMenuInfo&, const FileMenuInfo&, const InfoMenuInfo&, const TasksMenuInfo&)> check;
};

TEST(MenuLayoutTest, FilesSetTheRecordsByTheirRules) {
  // Several cases set the same key twice. The first value moves the field off its default, so the
  // check can tell whether the second value was stored, replaced by a fallback or ignored. With
  // 0.3 and then a word, a result of 1 must have been written by the word.
  const LayoutCase cases[] = {
      {"a word for startTime stores 1", "main", "[Panel1ParamsShow]\nstartTime = 0.3\nstartTime = word\n",
       [](auto& m, auto&, auto&, auto&) { EXPECT_EQ(m.PanelShow(1).startTime, 1.0f); }},
      {"an empty value keeps the field", "main", "[Panel2ParamsShow]\nstartTime = 0.3\nstartTime =\n",
       [](auto& m, auto&, auto&, auto&) { EXPECT_FLOAT_EQ(m.PanelShow(2).startTime, 0.3f); }},
      {"three numbers for a rectangle store zeros", "main",
       "[Panel3ParamsShow]\nshowRectEnd = 1 2 3 4\nshowRectEnd = 0.1, 0.2, 0.3\n",
       [](auto& m, auto&, auto&, auto&) {
         for (float f : m.PanelShow(3).rectEnd) EXPECT_EQ(f, 0.0f);
       }},
      {"the first ; piece is used", "main", "[ButtonsParamsHide]\nendTime = 0.5;0.7\n",
       [](auto& m, auto&, auto&, auto&) { EXPECT_FLOAT_EQ(m.buttonsHide.endTime, 0.5f); }},
      {"comments, # and // keys, keys before the first section", "main",
       "startTime = 7\n# comment\n@ comment\n[Panel4ParamsHide]\n #startTime = 4\nstart//Time = 4\n"
       "endTime: 0.25\nhideRectEnd\t0.1 0.2 0.3 0.4\nshowRectEnd = 1 1 1 1\n",
       [](auto& m, auto&, auto&, auto&) {
         // Three lines could have set this field: the 7 before any section, the key starting with
         // # and the key with // inside. A 0 shows that none of them did.
         EXPECT_EQ(m.PanelHide(4).startTime, 0.0f);
         // This key is followed by a colon and the next one by a tab, so both separators are
         // covered along with the equals sign.
         EXPECT_FLOAT_EQ(m.PanelHide(4).endTime, 0.25f);
         EXPECT_FLOAT_EQ(m.PanelHide(4).rectEnd[3], 0.4f);
         for (float f : m.PanelShow(4).rectEnd) EXPECT_EQ(f, 0.0f);  // a show key in a hide section
       }},
      {"numbers that are no finite numbers", "main",
       "[Panel5ParamsShow]\nendTime = inf\nshowEndColor = nan 1 2 3\nstartTime = 0.5x\n",
       [](auto& m, auto&, auto&, auto&) {
         // Both inf and 0.5x are treated like a word and store 1. In the color, the fallback
         // applies per number: nan becomes 0 while the 3 in the last place is kept.
         EXPECT_EQ(m.PanelShow(5).endTime, 1.0f);
         EXPECT_EQ(m.PanelShow(5).startTime, 1.0f);
         EXPECT_EQ(m.PanelShow(5).endColor[0], 0.0f);
         EXPECT_EQ(m.PanelShow(5).endColor[3], 3.0f);
       }},
      {"a repeated section continues the first", "info",
       "[infoPanel]\nshowRect = 0.1 0.1 0.2 0.2\nfileNameStepY = 0.07\n[other]\nshowRect = 1 1 1 1\n"
       "[infoPanel]\nshowRect = 0.3, 0.3, 0.4, 0.4\n",
       [](auto&, auto&, auto& i, auto&) {
         // The second [infoPanel] replaces showRect but leaves the 0.07 read from the first, so
         // reading a section again does not reset its record. The rectangle in [other] is not
         // taken.
         EXPECT_FLOAT_EQ(i.showRect[0], 0.3f);
         EXPECT_FLOAT_EQ(i.fileNameStepY, 0.07f);
       }},
      {"an empty second value keeps the first", "info",
       "[infoPanel]\nshowRect = 0.1 0.1 0.2 0.2\n[infoPanel]\nshowRect =\n",
       [](auto&, auto&, auto& i, auto&) { EXPECT_FLOAT_EQ(i.showRect[2], 0.2f); }},
      {"maxShowFileName 0, and fileNameStartPosition", "file",
       "[selectFilePanel]\nmaxShowFileName = 0\nfileNameStartPosition = 0.1 0.2 0.3\n",
       [](auto&, auto& f, auto&, auto&) {
         // Zero is a valid count and must not be mistaken for a failed parse, which gives 5.
         // FileMenuThumbAndOneRowList depends on it.
         EXPECT_EQ(f.maxShowFileName, 0);
         EXPECT_FLOAT_EQ(f.fileNameStartPosition[1], 0.2f);
       }},
      {"maxShowFileName above 1000 is 1000", "file", "[selectFilePanel]\nmaxShowFileName = 4294967295\n",
       [](auto&, auto& f, auto&, auto&) { EXPECT_EQ(f.maxShowFileName, 1000); }},
      {"maxShowFileName not a number is 5", "file", "[selectFilePanel]\nmaxShowFileName = 3\nmaxShowFileName = rows\n",
       [](auto&, auto& f, auto&, auto&) { EXPECT_EQ(f.maxShowFileName, 5); }},
      {"a file menu reads its own section only", "file", "[infoPanel]\nshowRect = 1 1 1 1\n",
       [](auto&, auto& f, auto&, auto&) { EXPECT_FLOAT_EQ(f.showRect[2], 0.257f); }},
      {"tasks: step fallback 0.05, default start", "tasks", "[showTasksPanel]\nfileNameStepY = step\n",
       [](auto&, auto&, auto&, auto& t) {
         EXPECT_FLOAT_EQ(t.fileNameStepY, 0.05f);
         EXPECT_FLOAT_EQ(t.fileNameStartPosition[0], 0.03f);
       }},
      {"CR LF lines", "main", "[Panel1ParamsHide]\r\nendTime = 0.75\r\n",
       [](auto& m, auto&, auto&, auto&) { EXPECT_FLOAT_EQ(m.PanelHide(1).endTime, 0.75f); }},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    TestDir::Write("layout.ui", c.text);
    // New records on each pass, so a value stored by one case cannot satisfy the check of the
    // next.
    MainMenuInfo m;
    FileMenuInfo f;
    InfoMenuInfo i;
    TasksMenuInfo t;
    // A std::string makes the comparisons below compare text; with the bare const char* they would
    // compare addresses.
    const std::string kind = c.file;
    if (kind == "main") ReadMainMenuLayout("layout.ui", m);
    if (kind == "file") ReadFileMenuLayout("layout.ui", f);
    if (kind == "info") ReadInfoMenuLayout("layout.ui", i);
    if (kind == "tasks") ReadTasksMenuLayout("layout.ui", t);
    c.check(m, f, i, t);
  }
}

TEST(MenuLayoutTest, AMissingFileKeepsTheRecord) {
  TestDir dir;
  MainMenuInfo m;
  // Values unlike the defaults are put in before reading, so a reader that reset the record when
  // it finds no file would fail here. The fields left alone check the defaults themselves.
  m.PanelShow(2).rectEnd[1] = 0.5f;
  FileMenuInfo f;
  f.maxShowFileName = 9;
  ReadMainMenuLayout("scripts/corvath/mainmenu.ui", m);
  ReadFileMenuLayout("scripts/corvath/filemenu.ui", f);
  EXPECT_EQ(m.PanelShow(2).rectEnd[1], 0.5f);
  EXPECT_EQ(m.showDuration, 2.1f);
  EXPECT_EQ(m.PanelHide(5).endTime, 1.0f);
  EXPECT_EQ(m.buttonsShow.endColor[0], 255.0f);
  EXPECT_EQ(f.maxShowFileName, 9);
  InfoMenuInfo i;
  EXPECT_FLOAT_EQ(i.showRect[3], 0.53f);
}

// The record's saved form is its 202 floats in declaration order, and reads back.
TEST(MenuLayoutTest, MainMenuInfoSavesItsFloatsInOrder) {
  MainMenuInfo out;
  // Treats the record as one flat array, which holds only while it consists of exactly 202 floats
  // with no padding or other members. Adding a field means changing the count throughout this
  // test.
  float* f = reinterpret_cast<float*>(&out);
  // Gives each float its own value, from 0 to 100.5 in steps of 0.5. Halves are exact in binary,
  // so the byte comparisons below are fair and two swapped fields would show.
  for (int k = 0; k < 202; ++k) f[k] = float(k) * 0.5f;
  std::stringstream s;
  {
    // The inner block destroys the archive before the stream is read, so that all of its output is
    // in the stream by then.
    boost::archive::binary_oarchive a(s, boost::archive::no_header);
    a << out;
  }
  const std::string bytes = s.str();
  ASSERT_GE(bytes.size(), 202 * sizeof(float));
  // The archive puts its class information ahead of the object's data, so the record is looked for
  // at the end: the last 202 * 4 = 808 bytes must equal the memory of `out`, with nothing between
  // the floats.
  EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 202 * sizeof(float), &out, 202 * sizeof(float)), 0);
  MainMenuInfo in;
  boost::archive::binary_iarchive r(s, boost::archive::no_header);
  r >> in;
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);

  TasksMenuInfo t;
  t.maxShowFileName = 7;
  FileMenuInfo fi;
  fi.showColor[1] = 10;
  std::stringstream s2;
  {
    boost::archive::binary_oarchive a(s2, boost::archive::no_header);
    a << t << fi;
  }
  TasksMenuInfo t2;
  FileMenuInfo f2;
  boost::archive::binary_iarchive r2(s2, boost::archive::no_header);
  // A binary archive has no names to match, so the records must be read in the order they were
  // written, tasks first.
  r2 >> t2 >> f2;
  EXPECT_EQ(t2.maxShowFileName, 7);
  EXPECT_EQ(f2.showColor[1], 10.0f);
}

// ---- menus -----------------------------------------------------------------------------------

constexpr float kFrame = 1.0f / 30.0f;
// Runs in parallel with kCodes: SetUp binds action kActions[k] to key code kCodes[k]. In the tests
// below 72 moves the selection down, 78 moves it up, 80 chooses, 63 goes back and 76 changes to
// the enemy tab. A new entry needs one in both arrays, and the loops and `saved` count to 6.
constexpr int kActions[] = {63, 72, 74, 76, 78, 80};
constexpr uint8_t kCodes[] = {0x01, 0x50, 0x4B, 0x4D, 0x48, 0x9C};

// An item whose row is a plain image; it records what the menus ask of it.
class TestItem : public CorvathListItem {
 public:
  // Needs the sprite "rowSprite", so items can be made only after SetUp has added it. The row
  // starts hidden; if it is visible later, a menu has shown it.
  explicit TestItem(std::string row) : row_(std::move(row)) {
    addStaticImage(row_, "rowSprite", "");
    siElementSetPosition(row_, 0, 0, 0.1f, 0.02f);
    siElementHide(row_);
  }
  const std::string& GetName() const override { return row_; }
  void SetFont(int32_t f) override { font = f; }
  // Records the call without touching the row's element. `shown` therefore tells that the item
  // itself was opened, while Visible() tells that its row is on the list, and the tests can check
  // the two apart.
  void Show(float l, float t, float r, float b) override {
    shown = true;
    ++shows;
    rect[0] = l, rect[1] = t, rect[2] = r, rect[3] = b;
  }
  void Hide() override { shown = false; }
  bool shown = false;
  int shows = 0;
  // -1 means that no menu has set a font yet.
  int32_t font = -1;
  float rect[4] = {};

 private:
  std::string row_;
};

class MenuTest : public TexFixture {
 protected:
  void SetUp() override {
    TexFixture::SetUp();
    SetLogMgr(new LogMgr("menu_log.html"));
    for (const char* t : {"TEXTURES/corvath/layer_00.dds", "TEXTURES/corvath/cells.dds", "TEXTURES/corvath/layer_03.dds",
                          "TEXTURES/corvath/titles.dds", "TEXTURES/corvath/files_00.dds",
                          "TEXTURES/corvath/infoMenu.dds", "TEXTURES/corvath/textBackground.dds", "row.dds"})
      WriteImage(t, 0xFF808080u, 512, 1024);
    manager = new ScripInterfaceManager();
    // The script functions take no manager argument, so the fixture's own is installed before the
    // first sprite is added.
    g_Game.scriptInterface = manager;
    addScriptSprite("rowSprite", "row.dds", 0, 0, 16, 16);
    // The key table is global. Each old binding is saved before it is replaced, and TearDown puts
    // it back so that other tests see their own keys.
    for (size_t k = 0; k < 6; ++k) saved[k] = ActionKeyTable[kActions[k]], ActionKeyTable[kActions[k]] = kCodes[k];
    Release();
  }
  void TearDown() override {
    Release();
    for (size_t k = 0; k < 6; ++k) ActionKeyTable[kActions[k]] = saved[k];
    items.clear();
    // The global pointer is cleared before the manager is deleted, so it never points at a
    // destroyed object.
    g_Game.scriptInterface = nullptr;
    delete manager;
    delete SetLogMgr(nullptr);
    TexFixture::TearDown();
  }
  // Presses or lets go of the key bound to `action`, with 0x80 marking a key as down. Other keys
  // keep their state, so two calls hold two keys at once; an action not in kActions changes
  // nothing.
  static void Hold(int action, bool down = true) {
    for (size_t k = 0; k < 6; ++k)
      if (kActions[k] == action) KeyboardState[kCodes[k]] = down ? 0x80 : 0;
  }
  static void Release() {
    for (uint8_t c : kCodes) KeyboardState[c] = 0;
  }
  // Items "<prefix>0" ... into `list`.
  void MakeItems(CorvathItemList& list, const std::string& prefix, int n) {
    // Empties the list but not `items`, which owns the objects until TearDown. A test can
    // therefore fill several lists, and shrink or clear them, without leaving bad pointers. The
    // items are held by unique_ptr, so growth of the vector does not move them.
    list.clear();
    for (int k = 0; k < n; ++k) {
      items.push_back(std::make_unique<TestItem>(prefix + std::to_string(k)));
      list.push_back(items.back().get());
    }
  }
  // The unchecked cast is valid because MakeItems fills the lists with TestItem objects and
  // nothing else.
  static TestItem* At(const CorvathItemList& list, size_t k) { return static_cast<TestItem*>(list[k]); }
  static bool Visible(const std::string& name) { return siElementIsVisible(name) == 1; }
  static float Top(const std::string& name) {
    float l, t, r, b;
    siElementGetPosition(name, l, t, r, b);
    return t;
  }

  ScripInterfaceManager* manager = nullptr;
  uint8_t saved[6] = {};
  std::vector<std::unique_ptr<TestItem>> items;
};

TEST_F(MenuTest, MainMenuTakesNoKeyBeforeItsAnimationAndDelayAreOver) {
  CorvathMainMenu menu;
  menu.Open();
  Hold(80);
  int result = 0;
  float clock = 0;
  bool chosen = false;
  // Enter is down from the first frame. The 200 frames, about 6.7 s, only bound the loop if the
  // menu never answers. The expected time is the default showDuration of 2.1 s plus about 1 s of
  // delay.
  for (int frame = 0; frame < 200 && !chosen; ++frame) {
    chosen = menu.Update(kFrame, result);
    clock += kFrame;
  }
  ASSERT_TRUE(chosen);
  EXPECT_GT(clock, 3.1f);
  EXPECT_LT(clock, 3.2f);
  EXPECT_EQ(result, 2);  // Files
}

TEST_F(MenuTest, MainMenuMovesOneStepPerDelayAndWraps) {
  CorvathMainMenu menu;
  menu.Open();
  // Sets the state directly to skip the show animation, and puts the timer just below zero so that
  // the next Update takes a key.
  menu.state = CorvathMainMenu::Active;
  menu.repeatTimer = -0.01f;
  int result = 0;
  Hold(78);
  EXPECT_FALSE(menu.Update(kFrame, result));
  EXPECT_EQ(menu.selectedItem, 5);  // Files up to Tasks
  EXPECT_EQ(imageSetGetCurrent("corvathMainMenuTasks"), 1);
  EXPECT_EQ(imageSetGetCurrent("corvathMainMenuFiles"), 0);
  // Four more frames with the key held make 0.133 s, still inside the 0.15 s delay, so nothing
  // moves. The fifth brings it to 0.167 s and the selection goes from 5 to 4.
  for (int frame = 0; frame < 4; ++frame) menu.Update(kFrame, result);
  EXPECT_EQ(menu.selectedItem, 5);
  menu.Update(kFrame, result);  // 0.15 s later
  EXPECT_EQ(menu.selectedItem, 4);

  // Keypad 8 and Enter in one frame only move.
  Release();
  menu.repeatTimer = -0.01f;
  Hold(78);
  Hold(80);
  EXPECT_FALSE(menu.Update(kFrame, result));
  EXPECT_EQ(menu.selectedItem, 3);
  // Keypad 2 past Tasks wraps to Files; Enter then chooses it.
  Release();
  menu.selectedItem = 5;
  menu.repeatTimer = -0.01f;
  Hold(72);
  menu.Update(kFrame, result);
  EXPECT_EQ(menu.selectedItem, 1);
  Release();
  Hold(80);
  // The move has started the delay again, so the timer must be set back or Enter would not be
  // taken on this frame.
  menu.repeatTimer = -0.01f;
  EXPECT_TRUE(menu.Update(kFrame, result));
  EXPECT_EQ(result, 2);
}

TEST_F(MenuTest, MainMenuEscapeHidesThenFinishes) {
  CorvathMainMenu menu;
  menu.Open();
  menu.state = CorvathMainMenu::Active;
  menu.repeatTimer = -0.01f;
  int result = 0;
  Hold(63);
  ASSERT_TRUE(menu.Update(kFrame, result));
  EXPECT_EQ(result, 1);
  Release();
  // Escape just reports 1; hiding starts when the caller asks for it. `result` is cleared so that
  // the 2 below must come from the end of the hiding.
  menu.StartHide();
  result = 0;
  int frames = 0;
  while (!menu.Update(kFrame, result) && frames < 200) ++frames;
  // Counts only the updates that returned false; 2.1 s at 30 frames a second is 63 of them, plus
  // the extra one.
  EXPECT_EQ(frames, 64);  // 2.1 s of hiding, then one more update
  EXPECT_EQ(result, 2);
  for (const std::string& name : menu.elementNames) EXPECT_FALSE(Visible(name)) << name;
}

TEST_F(MenuTest, MainMenuPanelsFollowTheLayoutFile) {
  // The file has to exist before the menu is made and opened. Panel 1 has equal start and end
  // times, an animation of no length, while panel 2 runs over a full second and can be caught
  // midway.
  TestDir::Write("scripts/corvath/mainmenu.ui",
                 "[Panel1ParamsShow]\nstartTime = 0.5\nendTime = 0.5\nshowRectStart = 0 0 0 0\n"
                 "showRectEnd = 0.1 0.2 0.3 0.4\nshowEndColor = 255 255 0 0\n"
                 "[Panel2ParamsShow]\nstartTime = 0\nendTime = 1\nshowRectEnd = 0 0 0.4 0.8\n");
  CorvathMainMenu menu;
  menu.Open();
  int result = 0;
  for (int frame = 0; frame < 12; ++frame) menu.Update(kFrame, result);  // 0.4 s
  float l, t, r, b;
  siElementGetPosition("corvathMainMenuBackground2", l, t, r, b);
  // At 0.4 s panel 2 is 0.4 of the way from 0 to its end rectangle: 0.4 * 0.4 = 0.16 for the right
  // edge and 0.8 * 0.4 = 0.32 for the bottom.
  EXPECT_NEAR(r, 0.16f, 1e-4f);
  EXPECT_NEAR(b, 0.32f, 1e-4f);
  siElementGetPosition("corvathMainMenuBackground1", l, t, r, b);
  EXPECT_EQ(r, 0.0f);  // its start time has not come
  for (int frame = 0; frame < 4; ++frame) menu.Update(kFrame, result);  // past 0.5 s
  siElementGetPosition("corvathMainMenuBackground1", l, t, r, b);
  // Sixteen frames make 0.533 s, past the shared start and end time, so panel 1 stands at its end
  // rectangle and color at once, without a step between.
  EXPECT_FLOAT_EQ(t, 0.2f);
  EXPECT_FLOAT_EQ(b, 0.4f);
  EXPECT_TRUE(siElementGetColor("corvathMainMenuBackground1") == ARGBColor(255, 255, 0, 0));
}

TEST_F(MenuTest, FileMenuScrollsOneRowAndMarksTheSelection) {
  CorvathItemList list;
  MakeItems(list, "row", 10);
  CorvathFileMenu menu(3, 4);
  menu.SetItems(&list);
  menu.Open();
  int result = 0;
  // `selected` counts from 1 and `firstVisible` from 0. Selection 6 is row5, the last of the six
  // rows shown from row0; moving down to 7 selects row6 and pushes firstVisible to 1.
  menu.selected = 6;
  menu.repeatTimer = -0.01f;
  Hold(72);
  menu.Update(kFrame, result);
  EXPECT_EQ(menu.selected, 7);
  EXPECT_EQ(menu.firstVisible, 1);
  EXPECT_TRUE(Visible("corvathFileMenuDownCursorActive"));
  EXPECT_FALSE(Visible("corvathFileMenuDownCursorUnActive"));
  // One row more than maxShowFileName is shown: here six, row1 to row6, and a single one when the
  // layout sets 0.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(Visible(list[size_t(k)]->GetName()), k >= 1 && k <= 6) << k;
  EXPECT_TRUE(siElementGetColor("row6") == ARGBColor(255, 255, 0, 0));
  EXPECT_TRUE(siElementGetColor("row5") == ARGBColor(255, 255, 255, 255));
  EXPECT_NEAR(Top("row1"), 0.0f, 1e-6f);
  // A row's place depends on its distance from firstVisible, not on its index: row6 is five steps
  // of 0.05 below row1.
  EXPECT_NEAR(Top("row6"), 5 * 0.05f, 1e-5f);
  Release();
  menu.Update(kFrame, result);
  EXPECT_FALSE(Visible("corvathFileMenuDownCursorActive"));
  EXPECT_TRUE(Visible("corvathFileMenuDownCursorUnActive"));

  // A list that shrinks while shown clamps the selection before any row is read.
  list.resize(3);
  menu.Update(kFrame, result);
  EXPECT_EQ(menu.selected, 3);
}

TEST_F(MenuTest, FileMenuThumbAndOneRowList) {
  TestDir::Write("scripts/corvath/filemenu.ui", "[selectFilePanel]\nmaxShowFileName = 0\n");
  CorvathItemList list;
  MakeItems(list, "row", 4);
  CorvathFileMenu menu(3, 4);
  menu.SetItems(&list);
  menu.Open();
  menu.selected = 4;
  // Matches selection 4: the fourth item has index 3, and with room for one row it must also be
  // the first visible one.
  menu.firstVisible = 3;
  int result = 0;
  menu.Update(kFrame, result);
  EXPECT_NEAR(Top("corvathFileMenuProcentCursor"), 0.06367f + 0.225f, 1e-5f);
  int visible = 0;
  for (CorvathListItem* item : list) visible += Visible(item->GetName()) ? 1 : 0;
  EXPECT_EQ(visible, 1);
  EXPECT_TRUE(Visible("row3"));
}

TEST_F(MenuTest, FileMenuEscapeClosesAnOpenItemFirst) {
  CorvathItemList list;
  MakeItems(list, "row", 3);
  CorvathFileMenu menu(3, 4);
  CorvathFileMenu rings(3, 4);  // the second instance finds the elements made
  const size_t elements = manager->elements.size();
  CorvathFileMenu third(3, 4);
  EXPECT_EQ(manager->elements.size(), elements);
  menu.SetItems(&list);
  menu.Open();
  int result = 0;
  Hold(72);
  menu.repeatTimer = -0.01f;
  menu.Update(kFrame, result);  // row 2
  Release();
  Hold(80);
  menu.repeatTimer = 0;  // Enter is taken at 0 already
  menu.Update(kFrame, result);
  // Mode 1 means an item is open and mode 0 that the list is shown. Opening hides the background
  // and the rows in the same update.
  ASSERT_EQ(menu.mode, 1);
  EXPECT_FALSE(Visible("corvathFileMenuBackGround"));
  EXPECT_FALSE(Visible("row0"));
  Release();
  menu.Update(kFrame, result);
  EXPECT_TRUE(At(list, 1)->shown);
  // 3 is the first argument of the menu's constructor, handed on to the item.
  EXPECT_EQ(At(list, 1)->font, 3);
  EXPECT_FLOAT_EQ(At(list, 1)->rect[3], 0.367f);
  Hold(63);
  EXPECT_FALSE(menu.Update(kFrame, result));
  EXPECT_EQ(menu.mode, 0);
  EXPECT_FALSE(At(list, 1)->shown);
  // Starts at 1 to count the update that ends the loop. Escape stays held from closing the item,
  // so the 0.3 s is the delay that keeps one long press from closing the menu right after it.
  int frames = 1;
  while (!menu.Update(kFrame, result) && frames < 100) ++frames;
  EXPECT_EQ(result, 1);
  EXPECT_GE(float(frames) * kFrame, 0.3f);

  // An item open while its list shrinks below it is neither shown nor hidden.
  Release();
  menu.Open();
  // Selection 3 means index 2, which lies past the end once the list is cut to one entry.
  menu.selected = 3;
  menu.mode = 1;
  list.resize(1);
  menu.Update(kFrame, result);
  Hold(63);
  menu.repeatTimer = 0;
  menu.Update(kFrame, result);
  EXPECT_EQ(menu.mode, 0);
}

TEST_F(MenuTest, InfoMenuTabsAndRows) {
  CorvathItemList weapons, enemies;
  MakeItems(weapons, "weapon", 3);
  MakeItems(enemies, "enemy", 4);
  CorvathInfoMenu menu;
  // The menu is given the list's address, so later changes to the vector, such as the clear() near
  // the end, reach it without another call.
  menu.SetWeaponItems(&weapons);
  menu.SetEnemyItems(&enemies);
  menu.Open();
  int result = 0;
  menu.repeatTimer = -0.01f;
  menu.Update(kFrame, result);
  EXPECT_TRUE(Visible("weapon0"));
  EXPECT_TRUE(siElementGetColor("weapon0") == ARGBColor(255, 255, 0, 0));
  EXPECT_EQ(imageSetGetCurrent("weaponButton"), 1);
  Hold(76);
  menu.Update(kFrame, result);
  EXPECT_FALSE(menu.weaponTab);
  // Changing tabs must also hide the rows of the tab being left, or both lists would be drawn over
  // each other.
  for (CorvathListItem* item : weapons) EXPECT_FALSE(Visible(item->GetName()));
  for (CorvathListItem* item : enemies) EXPECT_TRUE(Visible(item->GetName()));
  EXPECT_TRUE(Visible("enemyButtonActiveBackground"));
  EXPECT_FALSE(Visible("weaponButtonActiveBackground"));
  Release();
  menu.repeatTimer = -0.01f;
  Hold(72);
  menu.Update(kFrame, result);
  EXPECT_EQ(menu.selected, 2);
  Release();
  menu.Close();
  for (CorvathListItem* item : enemies) EXPECT_FALSE(Visible(item->GetName()));
  menu.Open();
  EXPECT_FALSE(menu.weaponTab);  // the enemy tab again, on row 1
  EXPECT_EQ(menu.selected, 1);

  // Enter opens the item in the info rectangle; Escape puts it away.
  menu.repeatTimer = -0.01f;
  Hold(80);
  menu.Update(kFrame, result);
  ASSERT_EQ(menu.mode, 1);
  Release();
  menu.Update(kFrame, result);
  EXPECT_TRUE(At(enemies, 0)->shown);
  EXPECT_FLOAT_EQ(At(enemies, 0)->rect[3], 0.53f);
  Hold(63);
  menu.repeatTimer = 0;
  EXPECT_FALSE(menu.Update(kFrame, result));
  EXPECT_FALSE(At(enemies, 0)->shown);

  // An empty tab: Enter does nothing.
  Release();
  // Clears only the pointers; the items themselves still live in the fixture.
  enemies.clear();
  menu.repeatTimer = -0.01f;
  Hold(80);
  EXPECT_FALSE(menu.Update(kFrame, result));
  EXPECT_EQ(menu.mode, 0);
}

TEST_F(MenuTest, TasksMenuLaysOutEveryTaskAndClosesAfterItsDelay) {
  CorvathItemList tasks;
  MakeItems(tasks, "task", 10);
  CorvathTasksMenu menu(7);
  menu.SetItems(&tasks);
  menu.Open();
  EXPECT_TRUE(Visible("corvathTasksMenuBackground"));
  for (size_t i = 0; i < tasks.size(); ++i) {
    const TestItem* t = At(tasks, i);
    EXPECT_EQ(t->font, 7);
    EXPECT_FLOAT_EQ(t->rect[0], 0.03f);
    // Task i takes a strip 0.04 high starting at 0.05 + 0.04 * i, so the tenth, with i = 9, runs
    // from 0.41 to 0.45. All ten are laid out by Open alone, before any Update.
    EXPECT_NEAR(t->rect[1], 0.05f + 0.04f * float(i), 1e-5f);
    EXPECT_FLOAT_EQ(t->rect[2], 0.4f);
    EXPECT_NEAR(t->rect[3], 0.09f + 0.04f * float(i), 1e-5f);
  }
  Hold(63);
  int result = 0, frames = 1;
  while (!menu.Update(kFrame, result) && frames < 100) ++frames;
  EXPECT_EQ(result, 1);
  // Nine frames of 1/30 s may add up to slightly less than 0.3 in float, hence the small
  // allowance. The upper bound gives the menu one frame more.
  EXPECT_GE(float(frames) * kFrame, 0.3f - 1e-5f);
  EXPECT_LE(float(frames) * kFrame, 0.3f + kFrame);
  menu.Close();
  EXPECT_FALSE(Visible("corvathTasksMenuBackground"));
  for (CorvathListItem* item : tasks) EXPECT_FALSE(static_cast<TestItem*>(item)->shown);
}

// The menus' saved fields come back into menus made anew; lists and sounds stay.
TEST_F(MenuTest, MenusSaveTheirFieldsAsValues) {
  CorvathMainMenu main;
  CorvathFileMenu files(3, 4);
  CorvathInfoMenu info;
  CorvathTasksMenu tasks(7);
  // The values set here differ from those of a new menu, so a field left out of the archive would
  // show up in the copy.
  main.selectedItem = 4;
  main.state = CorvathMainMenu::Active;
  main.info.PanelHide(5).rectEnd[2] = 0.75f;
  main.showTimer = 1.5f;
  files.firstVisible = 9;
  files.selected = 12;
  files.info.maxShowFileName = 8;
  info.weaponTab = false;
  info.info.showRect[1] = 0.25f;
  tasks.info.fileNameStepY = 0.06f;
  std::stringstream s;
  {
    boost::archive::binary_oarchive a(s);
    a << main << files << info << tasks;
  }
  CorvathMainMenu main2;
  // Made with fonts 0 and 0, so the 3 checked below can only have come from the archive; the same
  // goes for the tasks menu's 7.
  CorvathFileMenu files2(0, 0);
  CorvathInfoMenu info2;
  CorvathTasksMenu tasks2(0);
  boost::archive::binary_iarchive r(s);
  r >> main2 >> files2 >> info2 >> tasks2;
  EXPECT_EQ(main2.selectedItem, 4);
  EXPECT_EQ(main2.state, CorvathMainMenu::Active);
  EXPECT_EQ(main2.info.PanelHide(5).rectEnd[2], 0.75f);
  EXPECT_EQ(main2.showTimer, 1.5f);
  EXPECT_EQ(main2.buttonNames, main.buttonNames);
  EXPECT_EQ(files2.itemFont, 3);
  EXPECT_EQ(files2.firstVisible, 9);
  // Loading takes the number as it is, even with no list set. Fitting it to the list is left to
  // Update.
  EXPECT_EQ(files2.selected, 12);
  EXPECT_EQ(files2.info.maxShowFileName, 8);
  EXPECT_FALSE(info2.weaponTab);
  EXPECT_EQ(info2.info.showRect[1], 0.25f);
  EXPECT_EQ(tasks2.font, 7);
  EXPECT_FLOAT_EQ(tasks2.info.fileNameStepY, 0.06f);
}

}  // namespace
