#pragma once
// Shared set-up of the person tests: a fresh working folder, the HTML log,
// empty person, model and animation-set tables, sound off unless a test starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "LUA/LogMgr.h"
#include "persons/AnimationSets.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/TestDir.h"
#include "tests/persons/DemoPerson.h"

class PersonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("scripts");
    SetLogMgr(new LogMgr(LOG_FILE_NAME));
    GameConfig.soundOn = 0;
    ClearPersons();
    g_AnimationSets.sets.clear();
    ResetServices();
    MainHeroIndex = SecondHeroIndex = -1;
  }
  void TearDown() override {
    FreePersons();
    ClearPersons();
    g_AnimationSets.sets.clear();
    ResetServices();
    delete g_LogMgr;
  }
  // Writes the demo person's files into the working folder.
  static void WriteDemoFiles() {
    for (const auto& f : demoperson::Files()) TestDir::Write(f.first, f.second);
  }
  // The services the person code calls, unset (each test sets what it fakes).
  static void ResetServices() {
    g_App.level.placeOnTerrain = nullptr;
    g_App.level.moveWithCollision = nullptr;
    g_App.tools.toolAnimation = nullptr;
    g_App.level.groupTruceActive = nullptr;
    g_App.persons.animControllerLookDir = nullptr;
    g_App.personControl.personControllerLookDir = nullptr;
    g_App.level.fireTrigger = nullptr;
    g_App.render.materialUsed = nullptr;
    g_App.level.mainViewActive = nullptr;
    g_App.render.worldTime = nullptr;
  }
  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }

  TestDir dir_;
};
