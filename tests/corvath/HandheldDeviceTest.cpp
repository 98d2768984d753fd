// The hero's handheld device and the hints, on a real script-interface
// manager, a test render device, the sound on OpenAL's null output and a hero
// state that owns the device, driven as the game drives them: the hero
// state's device steps, then the entity registry (the hints, and the deletion
// of the finished ones), the keys through the key map.
// The device takes a data container only closer than 200 units; holding
// keypad Enter at a locked one starts its lock-code game, and once the code is
// entered and the 3-s download has run, the container's items join the lists
// of their index and a task among them makes the closed device's icons swap
// every 0.3 s with the new-task sound. A hint opens only closer than 200
// units, over one second, holding the device meanwhile; Escape is ignored
// while it opens and closes it, in one second, once it is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "App/Input.h"
#include "Control/EntityMgr.h"
#include "Control/GameMgr.h"
#include "Corvath/Corvath.h"
#include "Corvath/DataContainer.h"
#include "Corvath/InterfaceData.h"
#include "Corvath/Lock.h"
#include "Hero/HeroScripts.h"
#include "Hero/HeroState.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "Sound/Sound.h"
#include "persons/Persons.h"
#include "tests/DeviceTestUtil.h"
#include "tests/HeadlessSound.h"
#include "tests/TestImages.h"
#include "tests/entity/EntityFixture.h"
#include "tests/tex/TexFixture.h"

namespace {

using entitytest::EntityTest;

constexpr float kFrame = 1.0f / 30.0f;
constexpr int kEscape = 63, kOpen = 80;
constexpr uint8_t kEscapeCode = 0x01, kOpenCode = 0x9C;

class HandheldTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(256, 256, true, &d3d_, &dev_, &pp_));
    RenderDevice = dev_;
    for (const char* t :
         {"TEXTURES/corvath/layer_00.dds", "TEXTURES/corvath/cells.dds", "TEXTURES/corvath/layer_03.dds",
          "TEXTURES/corvath/titles.dds", "TEXTURES/corvath/files_00.dds", "TEXTURES/corvath/infoMenu.dds",
          "TEXTURES/corvath/textBackground.dds", "TEXTURES/corvath/infoMenu_descrip.dds",
          "TEXTURES/corvath/UnlockGame2.dds", "TEXTURES/corvath/UnlockGame.dds", "TEXTURES/corvath/lens.dds",
          "textures/corvath/activeIcon.dds", "textures/corvath/unactiveIcon.dds", "textures/corvath/taskMarker.dds"})
      TexFixture::WriteImage(t, 0xFF808080u, 512, 1024);
    testimages::WriteTable("scripts/corvath/files.txt", u"1 Letter\r\n2 Notes\r\n3 Task\r\n");
    testimages::WriteTable("hint.txt", u"1 Keypad Enter opens the handheld.\r\n");
    testimages::WriteTable("notes.txt", u"1 Notes\r\n");
    kept_ = GameConfig;
    StartHeadlessSound();
    for (const char* s : {"openCorvath", "closeCorvath", "newTask", "helper"})
      TestDir::Write(std::string("SOUNDS/objects/corvath/") + s + ".wav", ToneWave(5));
    manager_ = new ScripInterfaceManager();
    g_Game.scriptInterface = manager_;
    auto hero = std::make_unique<Person>();
    hero->slotUsed = 1;
    g_Persons.persons[0] = std::move(hero);
    g_Persons.count = 1;
    savedHero_ = MainHeroIndex;
    MainHeroIndex = 0;
    std::copy(std::begin(ActionKeyTable), std::end(ActionKeyTable), savedKeys_);
    // The keypad digits (actions 70 to 79) read their pressed flags.
    for (int a = 70; a <= 79; ++a) ActionKeyTable[a] = uint8_t(0x47 + a - 70);
    ActionKeyTable[kEscape] = kEscapeCode;
    ActionKeyTable[kOpen] = kOpenCode;
    Release();
    heroscript::DisableMenuEscape(false);
    savedMaker_ = g_App.handheld.makeHandheldDevice;
    g_App.handheld.makeHandheldDevice = []() -> HandheldDevice* { return new CorvathInterface(); };
    // The hero state before the registry: the test runs its device steps.
    g_HeroState = new HeroStateAbilities();
    registry_ = new EntityMgr();
    g_Game.registry = registry_;
  }
  void TearDown() override {
    registry_->DeleteAllSelfRemovables();
    g_Game.registry = nullptr;
    delete registry_;
    delete g_HeroState;
    g_HeroState = nullptr;
    g_App.handheld.makeHandheldDevice = savedMaker_;
    heroscript::DisableMenuEscape(false);
    Release();
    std::copy(std::begin(savedKeys_), std::end(savedKeys_), ActionKeyTable);
    g_Persons.persons[0].reset();
    g_Persons.count = 0;
    MainHeroIndex = savedHero_;
    g_Game.scriptInterface = nullptr;
    delete manager_;
    FreeSoundSlots();
    ReleaseSound();
    GameConfig = kept_;
    TexFixture::ClearTables();
    RenderDevice = nullptr;
    if (dev_) CloseTestDevice(d3d_, dev_);
    EntityTest::TearDown();
  }

  static CorvathInterface& Device() {
    g_HeroState->ActivateCorvath(true);
    return *GetCorvath();
  }
  static void Hero(float x, float z) { g_Persons.persons[0]->position = Vec3(x, 0, z); }
  // Action held (and pressed in the frame it goes down) through its key.
  static void Hold(int action, bool down = true) {
    const uint8_t code = ActionKeyTable[action];
    if (down && !(KeyboardState[code] & 0x80)) ActionPressed[action] = 1;
    KeyboardState[code] = down ? 0x80 : 0;
  }
  static void Release() {
    KeyboardState[kEscapeCode] = KeyboardState[kOpenCode] = 0;
    for (uint8_t& p : ActionPressed) p = 0;
  }
  // A game frame: the hero state's device steps, then the registry's pass
  // (the hints); a pressed action counts for one frame.
  void Frame(float dt = kFrame) {
    g_HeroState->UpdateHandheld(dt);
    registry_->Update(dt);
    for (uint8_t& p : ActionPressed) p = 0;
  }
  static bool Visible(const std::string& element) { return siElementIsVisible(element) == 1; }
  static float Right(const std::string& element) {
    float l = 0, t = 0, r = 0, b = 0;
    siElementGetPosition(element, l, t, r, b);
    return r;
  }
  static float Width(const std::string& element) {
    float l = 0, t = 0, r = 0, b = 0;
    siElementGetPosition(element, l, t, r, b);
    return r - l;
  }
  static bool Playing(int32_t sound) {
    const int slot = sound < 0 ? -1 : CheckSoundIndex(sound);
    if (slot < 0 || size_t(slot) >= SoundSlotTable.size() || !SoundSlotTable[size_t(slot)]->buffer) return false;
    uint32_t status = 0;
    SoundSlotTable[size_t(slot)]->buffer->GetStatus(&status);
    return (status & DSBSTATUS_PLAYING) != 0;
  }
  static InterfaceDataDesc Item(const std::string& name, int32_t type, int32_t list) {
    InterfaceDataDesc d;
    d.name = name;
    d.type = type;
    d.file = "notes.txt";
    d.nameLine = 1;
    d.list = list;
    return d;
  }

  ScripInterfaceManager* manager_ = nullptr;
  EntityMgr* registry_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
  GameConfigData kept_;
  int32_t savedHero_ = -1;
  uint8_t savedKeys_[128] = {};
  std::function<HandheldDevice*()> savedMaker_;
};

TEST_F(HandheldTest, TheClosedDeviceTakesAContainerOnlyCloserThan200Units) {
  const struct {
    float distance;
    int32_t state;
  } cases[] = {{200.0f, CorvathInterface::Closed}, {199.9f, CorvathInterface::AtContainer}};
  for (const auto& c : cases) {
    CorvathInterface& device = Device();
    device.AddDataContainer("far", Vec3(5000, 0, 0), 0);
    device.AddDataContainer("box", Vec3(c.distance, 0, 0), 0);
    Hero(0, 0);
    Frame();
    EXPECT_EQ(device.state, c.state) << c.distance;
    EXPECT_EQ(device.containerIndex, c.state == CorvathInterface::AtContainer ? 1u : 0u) << c.distance;
    // The closed device shows its inactive icon; at the container both hide.
    EXPECT_EQ(Visible(CorvathFrame::kInactiveIcon), c.state == CorvathInterface::Closed) << c.distance;
    EXPECT_FALSE(Visible(CorvathFrame::kActiveIcon)) << c.distance;
    g_HeroState->ActivateCorvath(false);
  }
}

TEST_F(HandheldTest, ALockedContainersGameThenTheDownloadHandItsItemsOverAndATaskBlinksTheIcons) {
  CorvathInterface& device = Device();
  device.AddDataContainer("store", Vec3(100, 0, 0), 42);
  const struct {
    const char* name;
    int32_t type, list;
  } items[] = {{"notes", InterfaceData::Info, 1}, {"letter", InterfaceData::Text, 0},
               {"order", InterfaceData::Task, 4}, {"more", InterfaceData::Info, 1}};
  for (const auto& i : items) ASSERT_TRUE(device.AddDataToContainer("store", Item(i.name, i.type, i.list)));
  EXPECT_FALSE(device.newTask);  // a container's task waits for the download
  DataContainer* store = device.FindDataContainer("store");
  ASSERT_NE(store, nullptr);

  // The panel opens in a second; the game starts only with keypad Enter held.
  Hero(0, 0);
  for (int f = 0; f < 40; ++f) Frame();
  ASSERT_EQ(device.state, CorvathInterface::AtContainer);
  EXPECT_TRUE(device.containerShown);
  EXPECT_TRUE(store->IsLocked());
  EXPECT_FALSE(store->IsUnlocking());
  Hold(kOpen);
  Frame();
  Hold(kOpen, false);
  EXPECT_TRUE(store->IsUnlocking());
  // The panel gives way to the game, which then runs its cells.
  for (int f = 0; f < 40 && store->unlockGame->phase != UnlockGame::Playing; ++f) Frame();
  ASSERT_EQ(store->unlockGame->phase, UnlockGame::Playing);
  // The code's digits, each entered while the cell shows it.
  for (int guard = 0; guard < 20 && store->IsLocked(); ++guard) {
    UnlockGame& game = *store->unlockGame;
    const size_t p = size_t(game.position - 1);
    game.shownDigits[p] = game.codeDigits[p];
    ActionPressed[70 + game.codeDigits[p]] = 1;
    Frame();
  }
  EXPECT_FALSE(store->IsLocked());
  EXPECT_TRUE(device.IsDataContainerLocked("none"));
  EXPECT_FALSE(device.IsDataContainerLocked("store"));

  // The panel opens again with the link caption; keypad Enter held asks for
  // the download, which takes three seconds.
  for (int f = 0; f < 40; ++f) Frame();
  EXPECT_TRUE(Visible(store->linkTextElement));
  EXPECT_FALSE(device.downloadRequested);
  Hold(kOpen);
  Frame();
  Hold(kOpen, false);
  ASSERT_TRUE(device.downloadRequested);
  int frames = 1;
  while (!device.downloadDone && frames < 200) Frame(), ++frames;
  EXPECT_GE(frames, 90);
  EXPECT_LE(frames, 92);
  EXPECT_EQ(device.Count(0) + device.Count(1) + device.Count(4), 0u);  // not yet: the panel still hides
  for (int f = 0; f < 40 && device.state == CorvathInterface::AtContainer; ++f) Frame();
  ASSERT_EQ(device.state, CorvathInterface::Closed);

  // The items joined the lists of their index, in their order; the container is gone.
  ASSERT_EQ(device.Count(0), 1u);
  ASSERT_EQ(device.Count(1), 2u);
  ASSERT_EQ(device.Count(4), 1u);
  EXPECT_EQ(device.Item(0, 0)->dataName, "letter");
  EXPECT_EQ(device.Item(1, 0)->dataName, "notes");
  EXPECT_EQ(device.Item(1, 1)->dataName, "more");
  EXPECT_EQ(device.Item(4, 0)->GetType(), InterfaceData::Task);
  EXPECT_EQ(device.Count(2) + device.Count(3) + device.Count(5), 0u);
  EXPECT_EQ(device.FindDataContainer("store"), nullptr);
  EXPECT_TRUE(device.IsDataContainerLocked("store"));
  EXPECT_TRUE(device.newTask);
  EXPECT_TRUE(device.HasNotViewedData());

  // The closed device with a task waiting: the new-task sound plays and the
  // icons swap each time more than 0.3 s has gathered (frames of 0.125 s: at
  // the third, sixth, ninth ...).
  device.frame->blinkTimer = 0;
  siElementShow(CorvathFrame::kInactiveIcon);
  siElementHide(CorvathFrame::kActiveIcon);
  std::vector<int> swaps;
  bool inactive = true, soundPlayed = false;
  for (int f = 1; f <= 12; ++f) {
    Frame(0.125f);
    soundPlayed = soundPlayed || Playing(device.frame->newTaskSound);
    const bool nowInactive = Visible(CorvathFrame::kInactiveIcon);
    EXPECT_NE(nowInactive, Visible(CorvathFrame::kActiveIcon)) << f;  // one icon at a time
    if (nowInactive != inactive) swaps.push_back(f);
    inactive = nowInactive;
  }
  EXPECT_EQ(swaps, (std::vector<int>{3, 6, 9, 12}));
  EXPECT_TRUE(soundPlayed);
  EXPECT_EQ(device.state, CorvathInterface::Closed);
}

TEST_F(HandheldTest, AHintOpensOnlyCloserThan200UnitsHoldsTheDeviceAndClosesWithEscapeOnceShown) {
  const struct {
    float distance;
    bool triggers;
  } cases[] = {{200.0f, false}, {199.9f, true}};
  for (const auto& c : cases) {
    CorvathInterface& device = Device();
    Hero(0, c.distance);
    ASSERT_TRUE(AddHelper(Vec3(0, 0, 0), "hint.txt"));
    ASSERT_EQ(registry_->SelfRemovableCount(), 1u);
    Frame();
    Frame();
    // Keypad Enter pressed meanwhile: the device opens only when no hint holds it.
    Hold(kOpen);
    Frame();
    Hold(kOpen, false);
    EXPECT_EQ(device.state, c.triggers ? CorvathInterface::Closed : CorvathInterface::Open) << c.distance;
    if (!c.triggers) {
      EXPECT_FALSE(Visible(TextDataBackground::backgroundElement));
      registry_->DeleteAllSelfRemovables();
      g_HeroState->ActivateCorvath(false);
      EXPECT_FALSE(heroscript::MenuEscapeDisabled());
    }
  }
  CorvathInterface& held = *GetCorvath();
  EXPECT_EQ(held.state, CorvathInterface::Closed);
  EXPECT_FALSE(Visible(CorvathFrame::kInactiveIcon));  // hidden while the hint holds the device
  // Three frames opened the panel by three thirtieths of its size.
  const float full = Helper::kWidth;
  EXPECT_NEAR(Width(TextDataBackground::backgroundElement), full * 3 * kFrame, 1e-4f);
  // Escape held while it opens is ignored (the game menu still takes it).
  Hold(kEscape);
  for (int f = 0; f < 10; ++f) Frame();
  Hold(kEscape, false);
  EXPECT_FALSE(heroscript::MenuEscapeDisabled());
  EXPECT_NEAR(Width(TextDataBackground::backgroundElement), full * 13 * kFrame, 1e-4f);
  // Full after one second: the text shows in the whole panel, right of the
  // objectives tab (18 of 1024 design units wide, from 64 of 768 down) and
  // under the subtitle band, its right edge at 0.4 of the width.
  int frames = 13;
  while (Width(TextDataBackground::backgroundElement) < full - 1e-6f && frames < 60) Frame(), ++frames;
  EXPECT_GE(frames, 30);
  EXPECT_LE(frames, 31);
  float l = 0, t = 0, r = 0, b = 0;
  siElementGetPosition(TextDataBackground::backgroundElement, l, t, r, b);
  EXPECT_GE(l, 18.0f / 1024.0f);
  EXPECT_GE(t, 64.0f / 768.0f);
  EXPECT_FLOAT_EQ(r, 0.4f);
  EXPECT_NEAR(b - t, 0.3681640625f, 1e-6f);
  EXPECT_TRUE(Visible("hint.txt"));
  Frame();
  EXPECT_TRUE(heroscript::MenuEscapeDisabled());  // shown: Escape closes the hint, not the game
  EXPECT_EQ(held.state, CorvathInterface::Closed);

  // Escape held closes it in one second; the registry then deletes it.
  Hold(kEscape);
  Frame();
  Hold(kEscape, false);
  EXPECT_FALSE(Visible("hint.txt"));
  EXPECT_LT(Width(TextDataBackground::backgroundElement), full);
  frames = 1;
  while (registry_->SelfRemovableCount() > 0 && frames < 60) Frame(), ++frames;
  EXPECT_EQ(registry_->SelfRemovableCount(), 0u);
  EXPECT_GE(frames, 30);
  EXPECT_LE(frames, 31);
  EXPECT_FLOAT_EQ(Right(TextDataBackground::backgroundElement), 0.0f);
  EXPECT_FALSE(heroscript::MenuEscapeDisabled());
  // The device is free again after the frame the last hint step held it:
  // its icon shows and keypad Enter opens it.
  Frame();
  Frame();
  EXPECT_TRUE(Visible(CorvathFrame::kInactiveIcon));
  Hold(kOpen);
  Frame();
  EXPECT_EQ(held.state, CorvathInterface::Open);
  EXPECT_TRUE(heroscript::MenuEscapeDisabled());
}

// What a load leaves: the script interface as the file had it, the hints of
// the running game deleted with the level (hints are in no saved file). A
// live hint standing shown gets its panel back; a panel and text that no hint
// owns go, unless the loaded device is open on its own items.
TEST_F(HandheldTest, AfterALoadOnlyAHintOnScreenKeepsThePanelAndItsEscape) {
  const std::string& panel = TextDataBackground::backgroundElement;
  auto showAsLoaded = [&] {
    siElementShow(panel);
    siElementSetPosition(panel, 0, 0, 0.4f, 0.3681640625f);
    siElementShow("hint.txt");
  };
  CorvathInterface& device = Device();
  Hero(0, 0);
  ASSERT_TRUE(AddHelper(Vec3(0, 0, 0), "hint.txt"));
  for (int f = 0; f < 33; ++f) Frame();
  ASSERT_TRUE(heroscript::MenuEscapeDisabled());
  // The loaded interface had the panel away: the shown hint shows it again.
  siElementHide(panel);
  siElementSetPosition(panel, 0, 0, 0, 0);
  siElementHide("hint.txt");
  DropOrphanedHints(false);
  EXPECT_TRUE(Visible(panel));
  EXPECT_FLOAT_EQ(Right(panel), 0.4f);
  EXPECT_TRUE(Visible("hint.txt"));
  EXPECT_TRUE(heroscript::MenuEscapeDisabled());
  // A saved game read under it (the hint stayed alive through the load): the
  // hint is of the game before the load and goes, its Escape with it.
  showAsLoaded();
  DropOrphanedHints(true);
  EXPECT_FALSE(Visible(panel));
  EXPECT_EQ(Right(panel), 0.0f);
  EXPECT_FALSE(Visible("hint.txt"));
  EXPECT_FALSE(heroscript::MenuEscapeDisabled());
  Frame();
  EXPECT_EQ(registry_->SelfRemovableCount(), 0u);
  ASSERT_TRUE(AddHelper(Vec3(0, 0, 0), "hint.txt"));
  for (int f = 0; f < 33; ++f) Frame();
  ASSERT_TRUE(heroscript::MenuEscapeDisabled());

  // The level's release deletes the hint; the file shows its panel.
  registry_->DeleteAllSelfRemovables();
  EXPECT_FALSE(heroscript::MenuEscapeDisabled());
  const struct {
    bool deviceOpen;
    bool panelStays;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    device.state = c.deviceOpen ? CorvathInterface::Open : CorvathInterface::Closed;
    showAsLoaded();
    DropOrphanedHints(false);
    EXPECT_EQ(Visible(panel), c.panelStays) << c.deviceOpen;
    EXPECT_EQ(Right(panel), c.panelStays ? 0.4f : 0.0f) << c.deviceOpen;
    EXPECT_EQ(Visible("hint.txt"), c.panelStays) << c.deviceOpen;
    EXPECT_FALSE(heroscript::MenuEscapeDisabled()) << c.deviceOpen;
  }
  device.state = CorvathInterface::Closed;

  // A new hint grows the panel from nothing again.
  ASSERT_TRUE(AddHelper(Vec3(0, 0, 0), "hint.txt"));
  Frame();
  EXPECT_NEAR(Width(panel), Helper::kWidth * kFrame, 1e-4f);
}

}  // namespace
