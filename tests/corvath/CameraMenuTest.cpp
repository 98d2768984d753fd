// The handheld's camera menu on a real script-interface manager and a test
// device: photos taken in the lens view through the keypad, the eight-photo
// limit, deleting a photo, and a counter that never overwrites a photo.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "App/Input.h"
#include "Corvath/CorvathCameraMenu.h"
#include "Corvath/InterfaceData.h"
#include "Hero/HeroState.h"
#include "Misc/HandheldLinks.h"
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

// kActions, kKeys and the first seven values of Key run in step: Enter is 5, so action 80 is bound
// to key 0x9C. None is 7, past the end of both arrays, and must never be used as an index.
constexpr int kActions[7] = {63, 72, 74, 76, 78, 80, 81};
constexpr uint8_t kKeys[7] = {0x01, 0x50, 0x4B, 0x4D, 0x48, 0x9C, 0x53};
enum Key { Esc, Down, Left, Right, Up, Enter, Point, None };

// Records only whether a photo was reported; the alarm lock call is accepted and dropped.
class Device : public HandheldDevice {
 public:
  void SetAlarmLock(const std::string&) override {}
  void SetPhotoTaken(bool on) override { photo = on; }
  bool photo = false;
};

using testimages::WriteTable;

// Runs the menu against real globals: the render device, script interface, hero state and key
// table are set here and put back in TearDown. Menus are locals of the tests, so they are gone
// before TearDown deletes the photos and the manager.
class CameraMenuTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(256, 256, true, &d3d_, &dev_, &pp_));
    RenderDevice = dev_;
    for (const char* texture : {"TEXTURES/corvath/infoMenu.dds", "TEXTURES/corvath/titles.dds",
                                "TEXTURES/corvath/lens.dds", "TEXTURES/corvath/UnlockGame2.dds",
                                "TEXTURES/corvath/textBackground.dds"})
      TexFixture::WriteImage(texture, 0xFF2864AAu, 512, 1024);
    std::u16string titles;
    // Builds title lines numbered 1001 to 1008, one for each of the eight photos a menu can hold.
    for (int i = 1; i <= 8; ++i) titles += std::u16string(u"100") + char16_t(u'0' + i) + u" Photo\r\n";
    WriteTable(kCorvathTitlesFile, titles);
    // Writing this file makes the folder that the photos are saved in.
    TestDir::Write("scripts/corvath/keep.txt", "");
    manager_ = new ScripInterfaceManager();
    g_Game.scriptInterface = manager_;
    heroState_ = std::make_unique<HeroStateAbilities>();
    g_HeroState = heroState_.get();
    g_HeroState->handheld = &device_;
    // The comma keeps the order: the old binding is saved before the test's key replaces it. The
    // table is global, so TearDown must restore it for later tests.
    for (int i = 0; i < 7; ++i) saved_[size_t(i)] = ActionKeyTable[kActions[i]], ActionKeyTable[kActions[i]] = kKeys[i];
    Release();
  }
  void TearDown() override {
    // The menu appends to this vector but the fixture frees what is left in it, while the
    // script-interface manager still exists.
    for (InterfaceData* p : photos_) delete p;
    Release();
    for (int i = 0; i < 7; ++i) ActionKeyTable[kActions[i]] = saved_[size_t(i)];
    // The test's device is not the hero state's to delete.
    heroState_->handheld = nullptr;
    g_HeroState = nullptr;
    heroState_.reset();
    g_Game.scriptInterface = nullptr;
    delete manager_;
    TexFixture::ClearTables();
    RenderDevice = nullptr;
    if (dev_) CloseTestDevice(d3d_, dev_);
    EntityTest::TearDown();
  }
  static void Release() {
    for (uint8_t k : kKeys) KeyboardState[k] = 0;
  }
  // One update with `key` held; whether the menu was left.
  static bool Frame(CorvathCameraMenu& m, Key key, float dt = 0.31f) {
    Release();
    // The high bit marks a key as held, as in DirectInput's keyboard state. None is tested first
    // because it has no entry in kKeys.
    if (key != None) KeyboardState[kKeys[key]] = 0x80;
    int32_t result = 0;
    const bool left = m.Update(dt, result);
    Release();
    return left;
  }
  // From the list into the lens view.
  static void ToLens(CorvathCameraMenu& m) {
    // A failed ASSERT here returns from this helper only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    Frame(m, Right);
    ASSERT_EQ(m.state, StartingCamera);
    Frame(m, None, 0.6f);
    Frame(m, None, 0.6f);
    ASSERT_EQ(m.state, Camera);
  }
  // Enter in the lens view, then the three updates to the photo.
  static void Shoot(CorvathCameraMenu& m) {
    Frame(m, Enter);
    // The photo waits for a number of updates, not for time: three steps of 0.01 s are enough.
    for (int i = 0; i < 3; ++i) Frame(m, None, 0.01f);
  }
  static bool Visible(const std::string& e) { return siElementIsVisible(e) == 1; }

  ScripInterfaceManager* manager_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
  std::unique_ptr<HeroStateAbilities> heroState_;
  Device device_;
  std::vector<InterfaceData*> photos_;
  std::array<uint8_t, 7> saved_{};
};

TEST_F(CameraMenuTest, EnterInTheLensViewWritesAPhotoThreeUpdatesLater) {
  CorvathCameraMenu menu(0);
  menu.SetPhotos(&photos_);
  menu.Open();
  ASSERT_NO_FATAL_FAILURE(ToLens(menu));
  EXPECT_TRUE(Visible("corvathLens"));
  EXPECT_FALSE(Visible("CorvathCameraMenuBackground"));
  Frame(menu, Enter);
  // The lens goes away in the same update as Enter and is back once the photo exists, two checks
  // further down.
  EXPECT_FALSE(Visible("corvathLens"));
  Frame(menu, None, 0.01f);
  Frame(menu, None, 0.01f);
  EXPECT_TRUE(photos_.empty());
  Frame(menu, None, 0.01f);
  ASSERT_EQ(photos_.size(), 1u);
  EXPECT_TRUE(Visible("corvathLens"));
  EXPECT_TRUE(device_.photo);
  EXPECT_EQ(photos_[0]->GetType(), InterfaceData::PictureBackground);
  // The name is the file's path with "Sprite" added; the counter starts at 0 in an empty folder,
  // which gives screen0.
  EXPECT_EQ(photos_[0]->GetName(), "scripts/corvath/screen0.ddsSprite");
  EXPECT_TRUE(manager_->FindText("scripts/corvath/screen0.ddsSprite")) << "the title of line 1001";
  // A 512 x 512 DDS: the header's height and width.
  std::ifstream dds("scripts/corvath/screen0.dds", std::ios::binary);
  ASSERT_TRUE(dds);
  char header[20] = {};
  dds.read(header, sizeof header);
  EXPECT_EQ(std::memcmp(header, "DDS ", 4), 0);
  uint32_t height = 0, width = 0;
  // A DDS file starts with four magic bytes, then the header's size and flags at 4 and 8, so
  // height is at 12 and width at 16.
  std::memcpy(&height, header + 12, 4);
  std::memcpy(&width, header + 16, 4);
  EXPECT_EQ(width, 512u);
  EXPECT_EQ(height, 512u);

  // Escape goes back to the list; a new menu goes on after the photo on disk.
  Frame(menu, Esc);
  EXPECT_EQ(menu.state, List);
  // Neither opened nor given the photo list: the constructor alone finds that screen0.dds is taken
  // and starts at 1.
  CorvathCameraMenu next(0);
  EXPECT_EQ(next.photoCounter, 1);
}

TEST_F(CameraMenuTest, EightPhotosBlockTheCameraAndDeletingTheSecondMovesTheThirdUp) {
  CorvathCameraMenu menu(0);
  menu.SetPhotos(&photos_);
  menu.Open();
  ASSERT_NO_FATAL_FAILURE(ToLens(menu));
  for (int i = 0; i < 3; ++i) Shoot(menu);
  ASSERT_EQ(photos_.size(), 3u);
  Frame(menu, Esc);
  ASSERT_EQ(menu.state, List);
  // Copied before the deletion, because the third photo is expected to take over this name.
  const std::string secondTitle = photos_[1]->GetName();
  InterfaceData* third = photos_[2];
  Frame(menu, Down);
  // The selection counts from 1, so 2 means photos_[1].
  EXPECT_EQ(menu.selected, 2);
  Frame(menu, Point);
  ASSERT_EQ(menu.state, DeleteDialog);
  Frame(menu, None);
  EXPECT_TRUE(Visible("offCheckBox"));
  // The dialog opens unconfirmed; Up switches it to confirmed, and only then is Enter expected to
  // delete.
  Frame(menu, Up);
  EXPECT_TRUE(menu.deleteConfirmed);
  Frame(menu, Enter);
  EXPECT_EQ(menu.state, List);
  ASSERT_EQ(photos_.size(), 2u);
  // The same object moves up one place and is renamed, so titles stay with positions rather than
  // with photos.
  EXPECT_EQ(photos_[1], third);
  EXPECT_EQ(third->GetName(), secondTitle);
  Frame(menu, None, 0.01f);
  EXPECT_TRUE(Visible(secondTitle));

  // Up to eight: the lens view gives way to the list at the eighth.
  ASSERT_NO_FATAL_FAILURE(ToLens(menu));
  // Two photos are left, so six more reach the limit; the state check ends the loop early if the
  // menu leaves the lens view.
  for (int i = 0; i < 6 && menu.state == Camera; ++i) Shoot(menu);
  EXPECT_EQ(photos_.size(), 8u);
  Frame(menu, None, 0.01f);
  EXPECT_EQ(menu.state, List);
  EXPECT_EQ(imageSetGetCurrent("freePlaceMarker"), 4);
  Frame(menu, Right);
  EXPECT_EQ(menu.state, List) << "no camera with eight photos";
  // The deleted photo's number is not given again.
  EXPECT_EQ(menu.photoCounter, 9);  // nine taken, one deleted
}

TEST_F(CameraMenuTest, EnterWithNoPhotosComesBackAndEscapeLeavesTheMenu) {
  CorvathCameraMenu menu(0);
  menu.SetPhotos(&photos_);
  menu.Open();
  // With an empty list Enter still changes the state for one update, and the next update brings
  // the list back.
  Frame(menu, Enter);
  EXPECT_EQ(menu.state, ViewingPhoto);
  Frame(menu, None);
  EXPECT_EQ(menu.state, List);
  // With photos this key opens the delete dialog; with none it must do nothing.
  Frame(menu, Point);
  EXPECT_EQ(menu.state, List);
  EXPECT_TRUE(Frame(menu, Esc));
}

}  // namespace
