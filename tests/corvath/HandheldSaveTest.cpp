// The handheld device's archive on a real script-interface manager: a device
// with items in all six lists, a locked container with a half-played lock
// game and an unlocked one comes back equal (lists, fields, targets, the
// game's play) with every item unviewed, and is written again byte for byte;
// damaged archives are refused with a log row and leave the device as the
// scripts made it; the hero state's file carries the device and makes one
// for it when the hero has none.
#include <gtest/gtest.h>

#include <boost/archive/binary_oarchive.hpp>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Corvath/Corvath.h"
#include "Corvath/DataContainer.h"
#include "Corvath/InterfaceData.h"
#include "Corvath/Lock.h"
#include "Hero/HeroScripts.h"
#include "Hero/HeroState.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/tex/TexFixture.h"

namespace {

class HandheldSaveTest : public TexFixture {
 protected:
  void SetUp() override {
    TexFixture::SetUp();
    SetLogMgr(new LogMgr("handheld_save_log.html"));
    manager = new ScripInterfaceManager();
    g_Game.scriptInterface = manager;
  }
  void TearDown() override {
    g_Game.scriptInterface = nullptr;
    delete manager;
    delete SetLogMgr(nullptr);
    TexFixture::TearDown();
  }

  static InterfaceDataDesc Desc(const std::string& name, int32_t type, const std::string& file, int32_t list,
                                bool background, const std::string& picture = "") {
    InterfaceDataDesc d;
    d.name = name;
    d.type = type;
    d.file = file;
    d.nameLine = 1;
    d.list = list;
    d.background = background;
    d.pictureFile = picture;
    return d;
  }

  // What the scripts of a level give the device: every kind of item over the
  // six lists, a locked container in the middle of its lock game and an
  // unlocked one, both holding items.
  static void Fill(CorvathInterface& d) {
    ASSERT_TRUE(d.AddData(Desc("letter", InterfaceData::Text, "scripts/corvath/letter.txt", 0, true)));
    ASSERT_TRUE(d.AddData(Desc("note", InterfaceData::Text, "scripts/corvath/note.txt", 0, false)));
    ASSERT_TRUE(d.AddData(Desc("recording", InterfaceData::Sound, "sounds/objects/corvath/recording.wav", 0, true)));
    ASSERT_TRUE(d.AddData(Desc("gun", InterfaceData::Info, "scripts/corvath/gun.txt", 1, true, "gun.dds")));
    ASSERT_TRUE(d.AddData(Desc("beast", InterfaceData::Info, "scripts/corvath/beast.txt", 2, false, "beast.dds")));
    ASSERT_TRUE(d.AddData(Desc("ring", InterfaceData::Sound, "sounds/objects/corvath/ring.wav", 3, false)));
    ASSERT_TRUE(d.AddData(Desc("plan", InterfaceData::Picture, "scripts/corvath/plan.dds", 3, false)));
    InterfaceDataDesc task = Desc("gate", InterfaceData::Task, "scripts/corvath/tasks.txt", 4, false);
    task.target[0] = 1605, task.target[1] = 12.5f, task.target[2] = -400;
    ASSERT_TRUE(d.AddData(task));
    ASSERT_TRUE(d.SetTaskExecuted("gate", true));
    ASSERT_TRUE(d.AddData(Desc("photo", InterfaceData::Picture, "scripts/corvath/screen3.dds", 5, true)));
    d.AddDataContainer("store", Vec3(1300, 0, 700), 42);
    d.AddDataContainer("shelf", Vec3(-20, 5, 60), 0);
    InterfaceDataDesc storeTask = Desc("robot", InterfaceData::Task, "scripts/corvath/tasks.txt", 4, false);
    storeTask.target[0] = 7, storeTask.target[1] = 8, storeTask.target[2] = 9;
    ASSERT_TRUE(d.AddDataToContainer("store", storeTask));
    ASSERT_TRUE(d.AddDataToContainer("store", Desc("notes", InterfaceData::Info, "scripts/corvath/n.txt", 0, false, "n.dds")));
    ASSERT_TRUE(d.AddDataToContainer("shelf", Desc("map", InterfaceData::Picture, "scripts/corvath/map.dds", 3, true)));
    // The store's game half played: the first digit entered, the second cell on 7.
    DataContainer* store = d.FindDataContainer("store");
    ASSERT_TRUE(store && store->unlockGame);
    store->unlocking = true;
    store->unlockGame->phase = UnlockGame::Playing;
    store->unlockGame->position = 2;
    store->unlockGame->shownDigits = {4, 7};
    store->unlockGame->timer = 0.05f;
    d.FindDataContainer("shelf")->loadTime = 1.25f;
    d.frame->mainMenu->selectedItem = 3;
    d.frame->files->firstVisible = 1;
    d.frame->tasks->info.fileNameStepY = 0.06f;
    // The player has read some of it.
    for (int list = 0; list < 4; ++list)
      for (size_t k = 0; k < d.Count(list); ++k) d.Item(list, k)->viewed = true;
  }

  static std::string Bytes(const CorvathInterface& d) {
    std::ostringstream out;
    EXPECT_TRUE(d.Save(out));
    return out.str();
  }

  static bool Load(CorvathInterface& d, const std::string& bytes) {
    std::istringstream in(bytes);
    return d.Load(in);
  }

  static std::string Log() { return TestDir::Read("handheld_save_log.html"); }

  ScripInterfaceManager* manager = nullptr;
};

// The kind byte of the item whose file comes first in the archive at `file`:
// kind, reserved (4), the file's length (8), the file.
void ForgeItemKind(std::string& bytes, const std::string& file, uint8_t kind) {
  const size_t at = bytes.find(file);
  ASSERT_NE(at, std::string::npos);
  bytes[at - 13] = char(kind);
}

TEST_F(HandheldSaveTest, ADeviceComesBackEqualUnviewedAndIsWrittenAgainByteForByte) {
  CorvathInterface saved;
  ASSERT_NO_FATAL_FAILURE(Fill(saved));
  saved.newTask = true;
  const std::string bytes = Bytes(saved);

  // The loading level's scripts made the device with an item of their own.
  CorvathInterface loaded;
  ASSERT_TRUE(loaded.AddData(Desc("old", InterfaceData::Text, "scripts/corvath/old.txt", 0, false)));
  ASSERT_TRUE(Load(loaded, bytes));

  for (int list = 0; list < CorvathInterface::kLists; ++list) {
    ASSERT_EQ(loaded.Count(list), saved.Count(list)) << "list " << list;
    for (size_t k = 0; k < saved.Count(list); ++k) {
      const InterfaceData& a = *saved.Item(list, k);
      const InterfaceData& b = *loaded.Item(list, k);
      EXPECT_EQ(b.GetType(), a.GetType()) << a.dataName;
      EXPECT_EQ(b.dataName, a.dataName);
      EXPECT_EQ(b.file, a.file);
      EXPECT_EQ(b.name, a.name);
      EXPECT_FALSE(b.viewed) << a.dataName;
    }
  }
  EXPECT_TRUE(loaded.HasNotViewedData());
  EXPECT_TRUE(loaded.newTask);
  // Fields of the subclasses, the task's target and its executed flag.
  auto* gun = dynamic_cast<InfoDataBackground*>(loaded.Item(1, 0));
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->pictureFile, "gun.dds");
  EXPECT_EQ(gun->textElement, "scripts/corvath/gun.txt");
  EXPECT_FLOAT_EQ(gun->pictureLeft, 0.59f);
  auto* gate = dynamic_cast<TaskData*>(loaded.Item(4, 0));
  ASSERT_NE(gate, nullptr);
  EXPECT_TRUE(gate->executed);
  EXPECT_EQ(gate->checkedBoxElement, "on_check_boxgate");
  EXPECT_EQ(gate->target.x, 1605.0f);
  EXPECT_EQ(gate->target.y, 12.5f);
  EXPECT_EQ(gate->target.z, -400.0f);
  EXPECT_NE(dynamic_cast<PictureDataBackground*>(loaded.Item(5, 0)), nullptr);
  EXPECT_NE(dynamic_cast<TextDataBackground*>(loaded.Item(0, 0)), nullptr);
  EXPECT_NE(dynamic_cast<SoundDataBackground*>(loaded.Item(0, 2)), nullptr);
  // The frame's menus.
  EXPECT_EQ(loaded.frame->mainMenu->selectedItem, 3);
  EXPECT_EQ(loaded.frame->files->firstVisible, 1);
  EXPECT_FLOAT_EQ(loaded.frame->tasks->info.fileNameStepY, 0.06f);

  // The containers: the locked one in its game, both with their items.
  ASSERT_EQ(loaded.containers.size(), 2u);
  const DataContainer* store = loaded.FindDataContainer("store");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->position.x, 1300.0f);
  EXPECT_EQ(store->backgroundElement, "DataContainerBackgroundstore");
  EXPECT_TRUE(store->IsLocked());
  EXPECT_TRUE(store->unlocking);
  ASSERT_TRUE(store->unlockGame);
  EXPECT_EQ(store->unlockGame->code, 42u);
  EXPECT_EQ(store->unlockGame->phase, UnlockGame::Playing);
  EXPECT_EQ(store->unlockGame->position, 2);
  EXPECT_EQ(store->unlockGame->shownDigits, (std::vector<uint8_t>{4, 7}));
  EXPECT_EQ(store->unlockGame->codeDigits, (std::vector<uint8_t>{4, 2}));
  std::vector<InterfaceData*> items;
  ASSERT_TRUE(store->GetItems(4, items));
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0]->GetType(), InterfaceData::Task);
  EXPECT_EQ(static_cast<TaskData*>(items[0])->target.z, 9.0f);
  ASSERT_TRUE(store->GetItems(0, items));
  EXPECT_EQ(items[0]->dataName, "notes");
  EXPECT_FALSE(loaded.IsDataContainerLocked("shelf"));
  const DataContainer* shelf = loaded.FindDataContainer("shelf");
  EXPECT_EQ(shelf->loadTime, 1.25f);
  ASSERT_TRUE(shelf->GetItems(3, items));
  EXPECT_EQ(items[0]->GetType(), InterfaceData::PictureBackground);

  EXPECT_TRUE(Bytes(loaded) == bytes) << "the loaded device writes other bytes";

  // The loaded game plays on from its second cell: with the code's 2 on
  // display, keypad 2 enters the last digit.
  UnlockGame& game = *loaded.FindDataContainer("store")->unlockGame;
  game.shownDigits[1] = 2;
  ActionPressed[72] = 1;
  const bool entered = game.Update(1 / 30.0f);
  ActionPressed[72] = 0;
  EXPECT_TRUE(entered);
}

TEST_F(HandheldSaveTest, AnEmptyDeviceWritesSixEmptyListsAndReplacesWhatTheDeviceHeld) {
  CorvathInterface empty;
  const std::string bytes = Bytes(empty);
  CorvathInterface loaded;
  ASSERT_NO_FATAL_FAILURE(Fill(loaded));
  // The store's game is on screen when the load replaces the store: it stops.
  loaded.FindDataContainer("store")->unlockGame->ShowRestoredCells();
  ASSERT_EQ(siElementIsVisible("UnlockGameDigitCounter1"), 1);
  ASSERT_TRUE(Load(loaded, bytes));
  EXPECT_NE(siElementIsVisible("UnlockGameDigitCounter1"), 1);
  for (int list = 0; list < CorvathInterface::kLists; ++list) EXPECT_EQ(loaded.Count(list), 0u);
  EXPECT_TRUE(loaded.containers.empty());
  EXPECT_FALSE(loaded.HasNotViewedData());
  EXPECT_TRUE(Bytes(loaded) == bytes) << "the loaded device writes other bytes";
}

TEST_F(HandheldSaveTest, DamagedArchivesAreRefusedAndTheDeviceStaysAsTheScriptsMadeIt) {
  CorvathInterface saved;
  ASSERT_NO_FATAL_FAILURE(Fill(saved));
  const std::string good = Bytes(saved);
  // The device state is the first number after the library's header.
  std::ostringstream head;
  { boost::archive::binary_oarchive a(head); }
  const size_t stateAt = head.str().size();
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
      {"cut by its last byte", [](std::string& b) { b.pop_back(); }},
      {"an item of a class no item has",
       [](std::string& b) { ForgeItemKind(b, "scripts/corvath/letter.txt", 10); }},
      {"the container's class for an item", [](std::string& b) { ForgeItemKind(b, "scripts/corvath/gun.txt", 9); }},
      // The store's game: presence byte, ten numbers (40 bytes), the cell count
      // (4), the first cell name's length (8), the name.
      {"a lock-game presence byte of 2",
       [](std::string& b) {
         const size_t at = b.find("UnlockGameDigitCounter1");
         ASSERT_NE(at, std::string::npos);
         b[at - 53] = 2;
       }},
      {"a device state of 5", [stateAt](std::string& b) { b[stateAt] = 5; }},
  };

  for (const Case& c : cases) {
    std::string bytes = good;
    ASSERT_NO_FATAL_FAILURE(c.damage(bytes)) << c.what;
    CorvathInterface device;
    ASSERT_TRUE(device.AddData(Desc("old", InterfaceData::Text, "scripts/corvath/old.txt", 0, false)));
    device.AddDataContainer("old_store", Vec3(1, 2, 3), 7);
    const std::string before = Bytes(device);
    const size_t rows = Log().size();
    EXPECT_FALSE(Load(device, bytes)) << c.what;
    EXPECT_NE(Log().find("the saved device is refused", rows), std::string::npos) << c.what;
    EXPECT_TRUE(Bytes(device) == before) << c.what;
    ASSERT_EQ(device.Count(0), 1u);
    EXPECT_EQ(device.Item(0, 0)->dataName, "old");
  }
}

// Whole archives of states no play leaves: an open device whose frame is
// closed (it could never close again), and a locked container whose code was
// entered whole (it could never be unlocked).
TEST_F(HandheldSaveTest, AnOpenDeviceWithItsFrameClosedAndAnEnteredLockAreRefused) {
  struct Case {
    const char* what;
    std::function<void(CorvathInterface&)> forge;
  } cases[] = {
      {"an open device whose frame is closed",
       [](CorvathInterface& d) {
         d.state = CorvathInterface::Open;
         d.frame->screen = CorvathFrame::Closed;
       }},
      {"a locked container whose code was entered whole",
       [](CorvathInterface& d) { d.FindDataContainer("store")->unlockGame->phase = UnlockGame::Finished; }},
      {"a locked container whose code was entered whole",
       [](CorvathInterface& d) {
         UnlockGame& g = *d.FindDataContainer("store")->unlockGame;
         g.position = g.digitCount + 1;
       }},
  };
  for (const Case& c : cases) {
    CorvathInterface forged;
    ASSERT_NO_FATAL_FAILURE(Fill(forged));
    c.forge(forged);
    const std::string bytes = Bytes(forged);
    CorvathInterface device;
    const size_t rows = Log().size();
    EXPECT_FALSE(Load(device, bytes)) << c.what;
    EXPECT_NE(Log().find(c.what, rows), std::string::npos) << c.what;
    EXPECT_EQ(device.state, CorvathInterface::Closed) << c.what;
  }
  // The same device open on its main menu is taken.
  CorvathInterface open;
  ASSERT_NO_FATAL_FAILURE(Fill(open));
  open.state = CorvathInterface::Open;
  open.frame->screen = CorvathFrame::MainMenu;
  CorvathInterface device;
  EXPECT_TRUE(Load(device, Bytes(open)));
  EXPECT_EQ(device.state, CorvathInterface::Open);
  device.state = CorvathInterface::Closed;
  heroscript::DisableMenuEscape(false);
}

TEST_F(HandheldSaveTest, TheHeroStateCarriesTheDeviceAndMakesOneWhenTheHeroHasNone) {
  ScopedService make(g_App.handheld.makeHandheldDevice, []() -> HandheldDevice* { return new CorvathInterface(); });
  std::string file, device;
  {
    HeroStateAbilities hero;
    hero.ActivateCorvath(true);
    auto* d = dynamic_cast<CorvathInterface*>(hero.handheld);
    ASSERT_NE(d, nullptr);
    ASSERT_NO_FATAL_FAILURE(Fill(*d));
    device = Bytes(*d);
    std::ostringstream out;
    ASSERT_TRUE(hero.Save(out));
    file = out.str();
  }
  ASSERT_NE(file.find(device), std::string::npos);
  {
    // No device: the load makes one and reads the saved one into it.
    HeroStateAbilities hero;
    std::istringstream in(file);
    ASSERT_TRUE(hero.Load(in));
    auto* d = dynamic_cast<CorvathInterface*>(hero.handheld);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(Bytes(*d) == device) << "the made device writes other bytes";
  }
  {
    // A forged item in the device's part: the hero state loads, the device
    // stays as the level's scripts made it.
    std::string forged = file;
    const size_t part = forged.find(device);
    std::string inner = device;
    ForgeItemKind(inner, "scripts/corvath/letter.txt", 10);
    forged.replace(part, device.size(), inner);
    HeroStateAbilities hero;
    hero.ActivateCorvath(true);
    auto* d = dynamic_cast<CorvathInterface*>(hero.handheld);
    ASSERT_TRUE(d->AddData(Desc("old", InterfaceData::Text, "scripts/corvath/old.txt", 0, false)));
    const std::string before = Bytes(*d);
    const size_t rows = Log().size();
    std::istringstream in(forged);
    EXPECT_TRUE(hero.Load(in));
    EXPECT_NE(Log().find("the saved device is refused", rows), std::string::npos);
    EXPECT_TRUE(Bytes(*d) == before) << "the refused part changed the device";
  }
}

}  // namespace
