// Quick save and quick load in the demo level run in this process as the game
// runs it: the key map's quick save (action 24) writes slot 14, the quick load
// (action 25) brings back the flags, the persons and the crate's body as they
// were saved, and a forged physics archive or a damaged key file is refused
// while the game runs on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "Misc/LevelFlags.h"
#include "Misc/Services.h"
#include "Render/FrameRender.h"
#include "load3d/LoadLevel.h"
#include "PhysX/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "persons/Persons.h"
#include "saveload/KeyFile.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/saveload/OwnSavesFolder.h"

namespace {

TEST(DemoSave, QuickSaveAndQuickLoadThroughTheKeyMap) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_save_test.html", 320, 240));
  OwnSavesFolder folder(std::filesystem::current_path().string());
  ASSERT_TRUE(folder.ok());
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  int action = -1;
  g_App.app.actionDown = [&](int a) { return a == action; };
  for (int frame = 0; frame < 30; ++frame) ASSERT_EQ(App_Render(), 0);

  // The demo crate: the level's placed-model body.
  auto crate = []() -> GameDynamicBody* {
    if (!g_Physics) return nullptr;
    for (GameDynamicBody* b : g_Physics->m_gameDynBodies)
      if (b->gameObject()->kind() == GOK_NAK_MODEL && b->actor()) return b;
    return nullptr;
  };
  ASSERT_NE(crate(), nullptr);
  const NxVec3 levelPlace = crate()->actor()->getGlobalPosition();
  crate()->actor()->setGlobalPosition(levelPlace + NxVec3(1, 0, 0));

  const int32_t soldier = 1;
  ASSERT_NE(GetPerson(soldier), nullptr);
  LevelFlags[100] = 5;
  LocalLevelFlags[10] = 6;
  // Away from where the scene puts it, so that a reload of the bare level
  // would not pass.
  GetPerson(soldier)->position.x += 200;
  const D3DXVECTOR3 scenePlace = GetPerson(soldier)->position - D3DXVECTOR3(200, 0, 0);
  action = 24;
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  ASSERT_EQ(std::filesystem::file_size("saves/save014/last.sav"), KEY_FILE_SIZE);
  EXPECT_TRUE(std::filesystem::exists("saves/save014/demo.sav"));
  EXPECT_GT(std::filesystem::file_size("saves/save014/scr.dds"), 512u * 512u) << "the last frame, 512 x 512";
  const D3DXVECTOR3 saved = GetPerson(soldier)->position;
  const NxVec3 crateSaved = crate()->actor()->getGlobalPosition();
  EXPECT_TRUE(std::filesystem::exists("saves/save014/demo.phsave"));
  EXPECT_TRUE(std::filesystem::exists("saves/save014/demo.xml"));
  const std::string scene = TestDir::Read("saves/save014/demo.xml");
  EXPECT_NE(scene.find("_castType_2_objType_1_objIndex_"), std::string::npos);
  EXPECT_EQ(scene.find("objType_7"), std::string::npos);
  crate()->actor()->setGlobalPosition(levelPlace + NxVec3(-1, 0, 0));

  LevelFlags[100] = 50;
  LocalLevelFlags[10] = 60;
  GetPerson(soldier)->position.x += 500;
  for (int frame = 0; frame < 10; ++frame) ASSERT_EQ(App_Render(), 0);
  action = 25;
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  EXPECT_EQ(LevelFlags[100], 5);
  EXPECT_EQ(LocalLevelFlags[10], 6);
  ASSERT_NE(GetPerson(soldier), nullptr);
  const D3DXVECTOR3 back = GetPerson(soldier)->position;
  EXPECT_NEAR(back.x, saved.x, 5.0f);
  EXPECT_NEAR(back.z, saved.z, 5.0f);
  EXPECT_GT(std::abs(back.x - scenePlace.x), 100.0f);
  ASSERT_NE(crate(), nullptr) << "the crate's body is linked to its saved actor";
  const NxVec3 crateBack = crate()->actor()->getGlobalPosition();
  EXPECT_NEAR(crateBack.x, crateSaved.x, 0.03f);
  EXPECT_NEAR(crateBack.z, crateSaved.z, 0.03f);
  EXPECT_GT(std::abs(crateBack.x - levelPlace.x), 0.5f);

  // A forged physics archive: refused, the level's own bodies stay.
  TestDir::Write("saves/save014/demo.phsave", std::string(64, '\x7f'));
  action = 25;
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  ASSERT_NE(crate(), nullptr);
  EXPECT_EQ(LevelFlags[100], 5) << "the rest of the save still loads";

  // A cut key file: refused with a log row, the first level loads, the game runs on.
  std::string key = TestDir::Read("saves/save014/last.sav");
  key.resize(100);
  TestDir::Write("saves/save014/last.sav", key);
  action = 25;
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(App_Render(), 0);
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  const std::string html = TestDir::Read("scripts/demo_save_test.html");
  const std::string startup = demo.Close();
  EXPECT_NE(startup.find("SaveNewGame Ok"), std::string::npos) << startup;
  DemoInProcess::ExpectWired(startup, {"saveGame", "loadLastSave", "copySaveSlot", "deleteSaveSlot",
                                       "loadSerializedEntities", "saveScriptFactory", "loadPersonControllers"});
  EXPECT_NE(html.find("demo.phsave is refused"), std::string::npos);
  EXPECT_NE(html.find("last.sav is refused"), std::string::npos);
}

}  // namespace
