#pragma once
// The fixture of the script emitters' and damage zones' tests: a fresh working
// folder with emitter files, the real wiring of both libraries, a running level
// (the entity registry and the emitter factory) and the HTML log.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScriptEmitters/ParticleEmitters.h"
#include "Effects/Emitters.h"
#include "Control/EntityMgr.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/script_emitters/GasEmitter.h"
#include "ToolsManager/DamageZones.h"

namespace scriptemitters {

class LevelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    SetLogMgr(new LogMgr("scripts/emitters_test.html"));
    WriteEmitter("emitters/gas.emt", Gas());
    FreeEmitterInstances();
    WireScriptEmitterServices();
    WireToolsManagerServices();
    g_Game.registry = new EntityMgr();
    g_Game.particleEmitters = CallService(g_App.effects.createParticleEmitters);
    GetGameClock()->frameDelta = 0;
  }
  void TearDown() override {
    g_Game.registry->DeleteAllSelfRemovables();
    CallService(g_App.effects.releaseParticleEmitters, g_Game.particleEmitters);
    g_Game.particleEmitters = nullptr;
    delete g_Game.registry;
    g_Game.registry = nullptr;
    ReleaseGameClock();
    FreeEmitterInstances();
    delete SetLogMgr(nullptr);
  }
  ParticleEmittersFactory& Factory() { return *g_Game.particleEmitters; }
  ParticleEmitter& Emitter(const std::string& name) {
    ParticleEmitter* e = Factory().Find(name);
    EXPECT_NE(e, nullptr) << name;
    static ParticleEmitter none;
    return e ? *e : none;
  }
  // One game-manager update pass of dt seconds (the game clock as the frame sets it).
  void Frame(float dt) {
    GetGameClock()->frameDelta = dt;
    g_Game.registry->Update(dt);
  }
  static std::string Log() { return TestDir::Read("scripts/emitters_test.html"); }

  TestDir dir_;
  ScopedServices services_;
};

}  // namespace scriptemitters
