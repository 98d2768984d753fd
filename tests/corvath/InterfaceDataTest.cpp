// The handheld's data items on a real script-interface manager: the elements
// each of the nine classes makes, the shared backgrounds, photos, the layouts
// of Show and Hide, sound items with the sound off, and the logged failures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Corvath/InterfaceData.h"
#include "Misc/GameConfig.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "tests/DeviceTestUtil.h"
#include "tests/TestDir.h"
#include "tests/entity/EntityFixture.h"
#include "tests/tex/TexFixture.h"
#include "tests/TestImages.h"

namespace {

using entitytest::EntityTest;

using testimages::WriteTable;

class InterfaceDataTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(256, 256, true, &d3d_, &dev_, &pp_));
    // Must be set before the first item is made: sprites are refused without a device.
    RenderDevice = dev_;
    for (const char* texture : {"textures/corvath/textBackground.dds", "textures/corvath/infoMenu_descrip.dds",
                                "textures/corvath/infoMenu.dds", "pics/map.dds", "pics/info.dds",
                                "a/scripts/corvath/screen3.dds"})
      TexFixture::WriteImage(texture, 0xFF2864AAu, 512, 512);
    // The number that starts a row is the line an item asks for as its title. Only 1 to 4 exist,
    // so 77 further down is a missing title.
    WriteTable(kCorvathTitlesFile, u"1 Letter\r\n2 Map\r\n3 Recording\r\n4 Notes\r\n");
    WriteTable("texts/letter.txt", u"1 Meet me at the gate.\r\n");
    WriteTable("texts/tasks.txt", u"1 Find the key.\r\n2 Open the gate.\r\n");
    manager_ = new ScripInterfaceManager();
    g_Game.scriptInterface = manager_;
    soundWas_ = GameConfig.soundOn;
  }
  void TearDown() override {
    // TearDown also runs when SetUp stops at a fatal failure; the members' initial values (null
    // pointers, sound on) keep these steps valid then.
    GameConfig.soundOn = soundWas_;
    g_Game.scriptInterface = nullptr;
    // The manager is deleted while the device is still open, and after g_Game has let go of it.
    delete manager_;
    TexFixture::ClearTables();
    RenderDevice = nullptr;
    if (dev_) CloseTestDevice(d3d_, dev_);
    EntityTest::TearDown();
  }
  // The call's result is dropped, so use this only for an element known to exist.
  static SIRect At(const std::string& element) {
    SIRect r;
    siElementGetPosition(element, r.left, r.top, r.right, r.bottom);
    return r;
  }
  // Any answer other than 1 counts as not visible, so a false result alone does not prove that the
  // element exists; pair it with Exists.
  static bool Visible(const std::string& element) { return siElementIsVisible(element) == 1; }
  // An element or a static text of that name.
  bool Exists(const std::string& name) const { return manager_->FindText(name) || SIElementExists(name); }

  ScripInterfaceManager* manager_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
  bool soundWas_ = true;
};

TEST_F(InterfaceDataTest, EachClassMakesItsElementsHiddenAndShowsAndHidesThem) {
  GameConfig.soundOn = false;
  struct Case {
    // A factory, so that each item lives for one round only. Several cases use the same file, and
    // the file's path is the element's name: two of them alive together would share
    // "texts/letter.txt".
    std::function<InterfaceData*()> make;
    // Plain numbers instead of the enum's names, so that renumbering the types fails here.
    int32_t type;
    const char* listTitle;             // "" for none
    std::vector<std::string> shown;    // by Show (0.1, 0.1, 0.5, 0.6)
    const char* background;            // "" for none
  } cases[] = {
      {[] { return new TextData("letter", "texts/letter.txt", 1); }, 0, "letterSprite", {"texts/letter.txt"}, ""},
      {[] { return new TextDataBackground("letterB", "texts/letter.txt", 1); }, 1, "letterBSprite", {"texts/letter.txt"},
       "TextDataBackground"},
      {[] { return new SoundData("rec", "sounds/none.wav", 3); }, 2, "recSprite", {}, ""},
      {[] { return new SoundDataBackground("recB", "sounds/none.wav", 3); }, 3, "recBSprite", {},
       "SoundDataBackground"},
      {[] { return new PictureData("map", "pics/map.dds", 2); }, 4, "mapSprite", {"pics/map.dds"}, ""},
      {[] { return new PictureDataBackground("mapB", "pics/map.dds", 2); }, 5, "mapBSprite", {"pics/map.dds"},
       "PictureDataBackground"},
      {[] { return new InfoData("notes", "texts/letter.txt", "pics/info.dds", 4); }, 6, "notesSprite",
       {"texts/letter.txt", "pics/info.dds"}, ""},
      {[] { return new InfoDataBackground("notesB", "texts/letter.txt", "pics/info.dds", 4); }, 7, "notesBSprite",
       {"texts/letter.txt", "pics/info.dds"}, "InfoDataBackground"},
      {[] { return new TaskData("task1", "texts/tasks.txt", 2, 1, 2, 3); }, 8, "", {"task1", "off_check_boxtask1"},
       ""},
  };
  for (Case& c : cases) {
    std::unique_ptr<InterfaceData> item(c.make());
    SCOPED_TRACE(c.type);
    EXPECT_EQ(item->GetType(), c.type);
    // The title element is the item's name plus "Sprite" ("letter" gives "letterSprite"); a task
    // has none and returns an empty name.
    EXPECT_EQ(item->GetName(), c.listTitle);
    if (*c.listTitle) {
      EXPECT_TRUE(Exists(c.listTitle));
      EXPECT_FALSE(Visible(c.listTitle));
    }
    for (const std::string& e : c.shown) {
      ASSERT_TRUE(Exists(e)) << e;
    }
    if (*c.background) {
      // The panel is named after the class, not the item, which is what lets later items of that
      // class find it.
      ASSERT_TRUE(SIElementExists(c.background));
      EXPECT_FALSE(Visible(c.background));
    }
    EXPECT_FALSE(item->viewed);
    item->Show(0.1f, 0.1f, 0.5f, 0.6f);
    EXPECT_TRUE(item->viewed);
    // The sound cases list no elements, so for them only the viewed flag and the background are
    // checked.
    for (const std::string& e : c.shown) {
      EXPECT_TRUE(Visible(e)) << e;
    }
    if (*c.background) {
      EXPECT_TRUE(Visible(c.background));
    }
    item->Hide();
    for (const std::string& e : c.shown) {
      EXPECT_FALSE(Visible(e)) << e;
    }
    if (*c.background) {
      EXPECT_FALSE(Visible(c.background));
    }
  }
  // The backgrounds were made once: a second item of a class reuses the panel, unlogged.
  const std::string before = entitytest::LogText();
  TextDataBackground again("letterC", "texts/letter.txt", 1);
  // Looks only at the text logged after the snapshot; rows from the rounds above would otherwise
  // count too.
  EXPECT_EQ(entitytest::LogText().substr(before.size()).find("TextDataBackground"), std::string::npos);
}

TEST_F(InterfaceDataTest, PhotosLayoutsTasksAndFailures) {
  // A photo anywhere in the path: its texel rectangle, opaque blend, alpha 0.
  PictureData photo("photo3", "a/scripts/corvath/screen3.dds", 1003);
  SISprite* sprite = manager_->FindSprite("a/scripts/corvath/screen3.dds");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->left, 0);
  // Rows 102 to 409 of the 512 written by SetUp: about a fifth is cut off at the top and at the
  // bottom, while the full width stays.
  EXPECT_EQ(sprite->top, 102);
  EXPECT_EQ(sprite->right, 512);
  EXPECT_EQ(sprite->bottom, 409);
  EXPECT_EQ(siElementGetBlendType(photo.pictureElement), 0);
  EXPECT_EQ(siElementGetColor(photo.pictureElement).a, 0.0f);

  InfoDataBackground info("infoB", "texts/letter.txt", "pics/info.dds", 4);
  info.Show(0, 0, 0.4f, 0.5f);
  const SIRect p = At("pics/info.dds");
  // The picture's place is a fraction of the item's rectangle, here 0.4 wide and 0.5 high: 0.59 *
  // 0.4 = 0.236, 0.1 * 0.5 = 0.05, 0.97 * 0.4 = 0.388 and 0.46 * 0.5 = 0.23.
  EXPECT_NEAR(p.left, 0.236f, 1e-5f);
  EXPECT_NEAR(p.top, 0.05f, 1e-5f);
  EXPECT_NEAR(p.right, 0.388f, 1e-5f);
  EXPECT_NEAR(p.bottom, 0.23f, 1e-5f);

  PictureDataBackground framed("framed", "pics/map.dds", 2);
  EXPECT_FLOAT_EQ(framed.marginBottom, 0.1f);
  framed.Show(0, 0, 1, 1);
  // Show itself changes the margin, so the value from construction holds only until the first
  // Show.
  EXPECT_FLOAT_EQ(framed.marginBottom, 0.071f);
  EXPECT_NEAR(At("pics/map.dds").right, 1 - 0.039f, 1e-5f);

  // A task marked done shows the ticked box at its next Show only.
  TaskData task("task2", "texts/tasks.txt", 1, 5, 6, 7);
  task.Show(0, 0.2f, 0.6f, 0.3f);
  task.SetExecuted(true);
  EXPECT_TRUE(Visible("off_check_boxtask2"));
  task.Show(0, 0.2f, 0.6f, 0.3f);
  EXPECT_TRUE(Visible("on_check_boxtask2"));
  // No Hide came between the two Shows, so the second must also take away the box left by the
  // first.
  EXPECT_FALSE(Visible("off_check_boxtask2"));
  // The box is placed back from the row's right edge: 0.6 - 0.0125 - 0.07 = 0.5175.
  EXPECT_NEAR(At("on_check_boxtask2").left, 0.6f - 0.0125f - 0.07f, 1e-5f);
  EXPECT_FLOAT_EQ(task.target.z, 7.0f);

  // Sound off: Show only marks the item viewed.
  GameConfig.soundOn = false;
  SoundData quiet("quiet", "sounds/none.wav", 3);
  quiet.Show(0, 0, 1, 1);
  EXPECT_TRUE(quiet.viewed);

  // A missing title line, a missing text file, a file out of the game folder: logged, items made.
  TextData noTitle("noTitle", "texts/letter.txt", 77);
  // Each of these items has one thing wrong: this one and the next have a valid title line, and
  // the one before has a valid text file.
  TextData noText("noText", "texts/none.txt", 1);
  TextData outside("outside", "../../etc/passwd", 2);
  const std::string log = entitytest::LogText();
  EXPECT_NE(log.find("error add dataNameText from scripts/corvath/files.txt line 77"), std::string::npos);
  EXPECT_NE(log.find("error add dataFile texts/none.txt"), std::string::npos);
  EXPECT_NE(log.find("leaves the game folder"), std::string::npos);
  // The name is still returned though no such element was made, so a name that is not empty does
  // not prove there is a title to show.
  EXPECT_EQ(noTitle.GetName(), "noTitleSprite");
  EXPECT_FALSE(Exists("noTitleSprite"));

  // A second picture of the same file shares the first's sprite and element (logged).
  PictureData twin("map2", "pics/map.dds", 2);
  EXPECT_NE(entitytest::LogText().find("error add dataFile pics/map.dds"), std::string::npos);
}

}  // namespace
