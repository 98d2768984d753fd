// Data containers on a real script-interface manager: the codes and their
// lock-code games, the items held by list index, the panel's opening and
// closing read back from its right edge, the blinking download, and leaving
// during the game.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Corvath/DataContainer.h"
#include "Corvath/InterfaceData.h"
#include "Corvath/Lock.h"
#include "Misc/GameConfig.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "tests/DeviceTestUtil.h"
#include "tests/entity/EntityFixture.h"
#include "tests/tex/TexFixture.h"

namespace {

using entitytest::EntityTest;

// Containers are built by the tests after the manager is installed in g_Game and are destroyed
// before TearDown removes it. The global pointer is cleared before the manager is deleted, so it
// never points to a dead one.
class DataContainerTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(256, 256, true, &d3d_, &dev_, &pp_));
    RenderDevice = dev_;
    for (const char* texture : {"TEXTURES/corvath/UnlockGame2.dds", "TEXTURES/corvath/titles.dds",
                                "TEXTURES/corvath/UnlockGame.dds"})
      TexFixture::WriteImage(texture, 0xFF3CA03Cu, 512, 1024);
    manager_ = new ScripInterfaceManager();
    g_Game.scriptInterface = manager_;
  }
  void TearDown() override {
    g_Game.scriptInterface = nullptr;
    delete manager_;
    TexFixture::ClearTables();
    RenderDevice = nullptr;
    if (dev_) CloseTestDevice(d3d_, dev_);
    EntityTest::TearDown();
  }
  static float Right(const std::string& element) {
    float l, t, r, b;
    siElementGetPosition(element, l, t, r, b);
    return r;
  }
  static bool Visible(const std::string& element) { return siElementIsVisible(element) == 1; }

  ScripInterfaceManager* manager_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
};

// A stand-in item: the container only holds pointers.
class Item : public InterfaceData {
 public:
  void SetFont(int32_t) override {}
  void Show(float, float, float, float) override {}
  void Hide() override {}
  int32_t GetType() const override { return Text; }
};

TEST_F(DataContainerTest, CodesGiveTheirDigitCountsAndItemsKeepTheirOrderByList) {
  struct Case {
    uint32_t code;
    bool locked;
    int32_t digits;
  } cases[] = {{0, false, 0}, {7, true, 1}, {42, true, 2}, {4294967295u, true, 10}};
  int n = 0;
  for (const Case& c : cases) {
    // The name becomes part of the element names, as in "DataContainerBackgrounditems", so each
    // box gets its own.
    DataContainer box("box" + std::to_string(n++), 1, 2, 3, c.code);
    EXPECT_EQ(box.IsLocked(), c.locked) << c.code;
    // A container can be without a game, so its digits and code are read only where one exists.
    if (box.unlockGame) {
      EXPECT_EQ(box.unlockGame->digitCount, c.digits) << c.code;
      EXPECT_EQ(box.unlockGame->code, c.code);
    }
  }
  DataContainer box("items", 10, 0, 20, 0);
  EXPECT_EQ(box.GetPosition().z, 20.0f);
  EXPECT_TRUE(SIElementExists("DataContainerBackgrounditems"));
  EXPECT_FALSE(Visible("DataContainerLinkTextitems"));
  // These are locals, so the container must never delete the items it is given.
  Item a, b, c;
  box.AddData(&a, 2);
  box.AddData(&b, 0);
  box.AddData(&c, 2);
  // Starts with an entry to show that a failed lookup also empties the result.
  std::vector<InterfaceData*> out = {&a};
  EXPECT_FALSE(box.GetItems(5, out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(box.GetItems(2, out));
  EXPECT_EQ(out, (std::vector<InterfaceData*>{&a, &c}));
  // A second call with the same vector replaces its contents; appending would give four items.
  ASSERT_TRUE(box.GetItems(2, out));
  EXPECT_EQ(out, (std::vector<InterfaceData*>{&a, &c}));
}

TEST_F(DataContainerTest, ThePanelOpensInASecondDownloadsInThreeAndCloses) {
  DataContainer box("open", 0, 0, 0, 0);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_FALSE(box.ShowStep(0.25f)) << i;
    // The full width of 0.2 is reached in one second, so each 0.25 s adds 0.05. The fourth call
    // arrives at 0.2 but still returns false; the next one reports the panel open.
    EXPECT_NEAR(Right(box.backgroundElement), 0.05f * i, 1e-5f);
  }
  EXPECT_TRUE(box.ShowStep(0.25f));
  EXPECT_FLOAT_EQ(Right(box.backgroundElement), 0.2f);
  EXPECT_TRUE(Visible(box.linkTextElement));
  EXPECT_FALSE(Visible(box.lockTextElement));

  // The load caption changes on every call; done after more than 3 s.
  bool lastShown = Visible(box.loadTextElement);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_FALSE(box.DownloadStep(0.5f)) << i;
    // The caption flips once per call, whatever the frame time, so its blinking follows the frame
    // rate.
    EXPECT_NE(Visible(box.loadTextElement), lastShown);
    lastShown = Visible(box.loadTextElement);
  }
  EXPECT_FALSE(Visible(box.linkTextElement));
  // Six calls make exactly 3.0 s, which is not yet enough; the seventh passes it with 3.5 s.
  EXPECT_TRUE(box.DownloadStep(0.5f));

  EXPECT_FALSE(box.HideStep(0.5f));
  EXPECT_FALSE(Visible(box.loadTextElement));
  // Closing also takes a second: 0.5 s leaves the panel partly open, and 1.1 s in all closes it.
  EXPECT_TRUE(box.HideStep(0.6f));
  EXPECT_FALSE(Visible(box.backgroundElement));
  EXPECT_FLOAT_EQ(Right(box.backgroundElement), 0.0f);

  // A huge frame time opens the locked panel in one call, with the lock caption.
  DataContainer locked("locked", 0, 0, 0, 42);
  EXPECT_TRUE(locked.ShowStep(1000.0f));
  EXPECT_TRUE(Visible(locked.lockTextElement));
}

TEST_F(DataContainerTest, TheGameRunsOnceThePanelGaveWayAndLeavingStopsItStillLocked) {
  DataContainer box("game", 0, 0, 0, 7);
  ASSERT_TRUE(box.ShowStep(2.0f));
  // From here ShowStep drives the unlocking instead of the opening: it shrinks the panel, then
  // starts and runs the game, returning false throughout.
  box.StartUnlock();
  EXPECT_TRUE(box.IsUnlocking());
  EXPECT_FALSE(box.ShowStep(0.5f));  // shrinking
  EXPECT_FALSE(Visible(box.lockTextElement));
  EXPECT_FALSE(box.ShowStep(0.6f));  // gone; the game starts
  EXPECT_FALSE(Visible(box.backgroundElement));
  // Even a step of no time moves the game on to Playing, the phase in which its cells show.
  EXPECT_FALSE(box.ShowStep(0.0f));
  EXPECT_EQ(box.unlockGame->phase, UnlockGame::Playing);
  EXPECT_TRUE(Visible(box.unlockGame->cellNames[0]));

  // The panel is already gone, so leaving needs no closing time: one short step stops the game,
  // hides its cells and returns true.
  EXPECT_TRUE(box.HideStep(0.1f));
  EXPECT_FALSE(box.IsUnlocking());
  EXPECT_TRUE(box.IsLocked());
  EXPECT_FALSE(Visible(box.unlockGame->cellNames[0]));

  // Unlocked: the next ShowStep opens from size 0 with the link caption.
  box.Unlock();
  EXPECT_FALSE(box.IsLocked());
  // Had the size been kept from before the game, this half second would have been enough; starting
  // from 0 it takes the 1.1 s of both calls.
  EXPECT_FALSE(box.ShowStep(0.5f));
  EXPECT_TRUE(box.ShowStep(0.6f));
  EXPECT_TRUE(Visible(box.linkTextElement));
}

}  // namespace
