// The task target marker on a real script-interface manager and a test device
// whose transforms are the identity: its four-second showing (growing,
// blinking, fading), targets offered meanwhile, and the points it hides for.
#include <gtest/gtest.h>

#include <memory>

#include "Corvath/TaskTargetMarker.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "persons/Persons.h"
#include "tests/DeviceTestUtil.h"
#include "tests/entity/EntityFixture.h"
#include "tests/tex/TexFixture.h"

namespace {

using entitytest::EntityTest;

class TaskMarkerTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(256, 256, true, &d3d_, &dev_, &pp_));
    RenderDevice = dev_;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With all three matrices the identity, world coordinates are also clip coordinates: a target
    // at (0, 0, 0.5) lands in the middle of the screen, and x or y beyond 1 in size is outside it.
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) dev_->SetTransform(t, &identity);
    D3DVIEWPORT9 vp{0, 0, 256, 256, 0.0f, 1.0f};
    dev_->SetViewport(&vp);
    savedW_ = ScreenWidth, savedH_ = ScreenHeight;
    ScreenWidth = ScreenHeight = 256;
    TexFixture::WriteImage("textures/corvath/taskMarker.dds", 0xFFFA9628u, 128, 128);
    manager_ = new ScripInterfaceManager();
    g_Game.scriptInterface = manager_;
    // The hero 100 to the left of the screen's centre point, facing +x.
    auto hero = std::make_unique<Person>();
    hero->slotUsed = 1;
    // At yaw 0 this hero looks along +x, so a target at x = 0 is straight ahead of him.
    hero->position = Vec3(-100, 0, 0.5f);
    hero->yaw = 0;
    g_Persons.persons[0] = std::move(hero);
    g_Persons.count = 1;
    savedHero_ = MainHeroIndex;
    MainHeroIndex = 0;
  }
  void TearDown() override {
    // The person is freed and the count set to 0 together, so no later test finds a used slot
    // without a person.
    g_Persons.persons[0].reset();
    g_Persons.count = 0;
    MainHeroIndex = savedHero_;
    ScreenWidth = savedW_, ScreenHeight = savedH_;
    g_Game.scriptInterface = nullptr;
    delete manager_;
    TexFixture::ClearTables();
    RenderDevice = nullptr;
    if (dev_) CloseTestDevice(d3d_, dev_);
    EntityTest::TearDown();
  }
  static bool Visible() { return siElementIsVisible("targetMarker") == 1; }

  ScripInterfaceManager* manager_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
  float savedW_ = 0, savedH_ = 0;
  int32_t savedHero_ = -1;
};

TEST_F(TaskMarkerTest, AShowingGrowsBlinksAndFadesInFourSecondsIgnoringOtherTargets) {
  TaskTargetMarker marker;
  marker.Update(0.1f);  // no target: nothing
  EXPECT_FALSE(Visible());
  // A new marker starts at 4 s, the end of a showing. That is what lets the first SetTarget
  // through.
  EXPECT_FLOAT_EQ(marker.time, 4.0f);

  marker.SetTarget(0, 0, 0.5f);
  marker.Update(0.15f);
  // 0.15 s is half of the 0.3 s growth, so every value is half its full one: width 0.05 of 0.1,
  // brightness 127.5 of 255.
  EXPECT_NEAR(marker.width, 0.05f, 1e-5f);
  EXPECT_NEAR(marker.height, 0.0625f, 1e-5f);
  EXPECT_NEAR(marker.brightness, 127.5f, 1e-3f);
  ASSERT_TRUE(Visible());
  float l, t, r, b;
  siElementGetPosition("targetMarker", l, t, r, b);
  EXPECT_NEAR((l + r) / 2, 0.5f, 1e-3f) << "centred on the projected point";
  EXPECT_NEAR(r - l, 0.05f, 1e-4f);

  // Offered during the showing: ignored.
  marker.SetTarget(1, 2, 3);
  // The x of the first target is still there, so the second call changed nothing.
  EXPECT_FLOAT_EQ(marker.target.x, 0.0f);

  // Full size from 0.3 s; shown and hidden by turns, each turn at least 0.2 s, until 3 s.
  marker.Update(0.2f);  // 0.35 s
  EXPECT_FLOAT_EQ(marker.width, 0.1f);
  EXPECT_FLOAT_EQ(marker.brightness, 255.0f);
  int changes = 0, frames = 0;
  bool was = Visible();
  // The loop stops one step short of 3 s, so no frame of the fading part is counted as a blink.
  while (marker.time + 0.05f < 3.0f) {
    marker.Update(0.05f);
    ++frames;
    if (Visible() != was) ++changes, was = Visible();
  }
  // About 2.65 s remain from 0.35 s to 3 s. Turns of exactly 0.2 s would give at most 13 changes.
  // Turns that run one 0.05 s frame over give about 10, and the lower limit leaves a little room
  // below that.
  EXPECT_GE(changes, 9);
  EXPECT_LE(changes, 13);

  // Fading: half size at 3.5 s, nothing at 4 s.
  while (marker.time < 3.5f - 1e-4f) marker.Update(0.05f);
  // The fade takes the last second, so at 3.5 s half the full width of 0.1 is left.
  EXPECT_NEAR(marker.width, 0.05f, 0.003f);
  EXPECT_TRUE(Visible()) << "no blinking while fading";
  while (marker.time < 4.0f + 1e-4f) marker.Update(0.05f);
  // The loop above has carried the time just past 4 s. The size must stop at 0 there and not turn
  // negative.
  EXPECT_FLOAT_EQ(marker.width, 0.0f);
  EXPECT_FLOAT_EQ(marker.height, 0.0f);
  EXPECT_FLOAT_EQ(marker.brightness, 0.0f);
  EXPECT_EQ(siElementGetColor("targetMarker").r, 0.0f);

  // The showing is over: a new target is taken.
  marker.SetTarget(1, 2, 3);
  EXPECT_FLOAT_EQ(marker.target.x, 1.0f);
  // Taking the target also starts the showing again from its growth.
  EXPECT_FLOAT_EQ(marker.time, 0.0f);
}

TEST_F(TaskMarkerTest, HiddenForATargetAtNinetyDegreesOffTheScreenOrWithoutAHero) {
  struct Case {
    const char* what;
    Vec3 heroAt;
    Vec3 target;
    bool hero;
    bool visible;
  } cases[] = {
      {"in front, on the screen", Vec3(-100, 0, 0.5f), Vec3(0, 0, 0.5f), true, true},
      {"at 90 degrees", Vec3(0, 0, -100), Vec3(0, 0, 0.5f), true, false},
      {"behind", Vec3(100, 0, 0.5f), Vec3(0, 0, 0.5f), true, false},
      {"off the screen", Vec3(-100, 0, 0.5f), Vec3(3, 0, 0.5f), true, false},
      {"no active hero", Vec3(-100, 0, 0.5f), Vec3(0, 0, 0.5f), false, false},
  };
  // The cases change one condition at a time from the visible first one. At (0, 0, -100) the way
  // to the target is along z, square to the hero's view along +x. From x = 100 it points along -x,
  // behind him. The target at x = 3 projects to (3 + 1) / 2 = 2, beyond the right edge at 1.
  for (const Case& c : cases) {
    TaskTargetMarker marker;
    g_Persons.persons[0]->position = c.heroAt;
    // A dead person in the hero's slot stands for having no active hero, while MainHeroIndex still
    // points at him.
    g_Persons.persons[0]->dead = !c.hero;
    marker.SetTarget(c.target.x, c.target.y, c.target.z);
    // 0.2 s is still within the growth, before blinking starts at 0.3 s, so a hidden marker here
    // is due to the case and not to a blink.
    marker.Update(0.2f);
    EXPECT_EQ(Visible(), c.visible) << c.what;
    // The element belongs to the manager and outlives each case's marker. Without this, the
    // visible first case could show through in the next one.
    siElementHide("targetMarker");
  }
}

}  // namespace
