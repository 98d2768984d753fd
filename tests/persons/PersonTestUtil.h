#pragma once
// Shared set-up of the person tests: a fresh working folder, the HTML log,
// empty person, model and animation-set tables, sound off unless a test starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/LogMgr.h"
#include "persons/AnimationSets.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "generators/meshgen/DemoPerson.h"

class PersonTest : public ::testing::Test {
 protected:
  // The services the person code calls start unset (each test sets what it
  // fakes) and are put back after the test.
  ScopedServices services;
  void SetUp() override {
    std::filesystem::create_directories("scripts");
    SetLogMgr(new LogMgr(LOG_FILE_NAME));
    GameConfig.soundOn = 0;
    ClearPersons();
    g_AnimationSets.sets.clear();
    MainHeroIndex = SecondHeroIndex = -1;
  }
  void TearDown() override {
    FreePersons();
    ClearPersons();
    g_AnimationSets.sets.clear();
    delete g_LogMgr;
  }
  // Writes the demo person's files into the working folder.
  static void WriteDemoFiles() {
    for (const auto& f : demoperson::Files()) TestDir::Write(f.first, f.second);
  }
  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }

  TestDir dir_;
};
