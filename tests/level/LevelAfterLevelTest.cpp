// A level loaded after another one starts its physics as it does when it is
// the first level the run loads: neither the last frame of the level before
// (here a slow one) nor the time since then becomes one of the new level's
// first steps, so its scene takes the same steps and its bodies leave the
// first step bit for bit where they leave it in the first run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "App/MainLoop.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "PhysX/PhysX.h"
#include "Platform/MsRand.h"
#include "Platform/Window/ManualClock.h"
#include "load3d/LoadLevel.h"
#include "persons/Model.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"

namespace {

// One frame of the level as the physics left it: the scene's last step and
// the bytes of every dynamic actor's pose and velocities.
struct StepRecord {
  NxReal step = 0;
  std::vector<unsigned char> bodies;
};

// Plays `frames` frames of `frameMs` each on the hand-driven clock.
std::vector<StepRecord> Play(int frames, double frameMs) {
  std::vector<StepRecord> out;
  for (int i = 0; i < frames; ++i) {
    RunGameFrame();
    AdvanceManualClock(frameMs);
    StepRecord r;
    if (NxScene* scene = g_Physics ? g_Physics->m_scene : nullptr) {
      NxU32 iterations = 0;
      NxTimeStepMethod method;
      scene->getTiming(r.step, iterations, method);
      for (NxU32 k = 0; k < scene->getNbActors(); ++k) {
        const NxActor* a = scene->getActors()[k];
        if (!a->isDynamic()) continue;
        const NxMat34 pose = a->getGlobalPose();
        const NxVec3 v = a->getLinearVelocity(), w = a->getAngularVelocity();
        for (const auto& [p, n] : {std::pair<const void*, size_t>{&pose, sizeof pose}, {&v, sizeof v}, {&w, sizeof w}}) {
          const auto* b = static_cast<const unsigned char*>(p);
          r.bodies.insert(r.bodies.end(), b, b + n);
        }
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

TEST(LevelAfterLevel, ItsFirstStepsAreTheStepsOfTheRunsFirstLevel) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  SetManualClock(true);
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/level_after_level_test.html", 320, 240));
  // A level after another goes on with the game's random draws and keeps the
  // scripts' globals (a new game starts both afresh); the checks' script
  // makes its rope and fluid only while its globals are unset. Both loads
  // start from the same draws and unset globals.
  const uint32_t draws = ms_rand_state();
  ASSERT_TRUE(LoadLevel("levels/demo_checks.txt", 0));
  constexpr int kFrames = 10;
  const std::vector<StepRecord> first = Play(kFrames, 1000.0 / 30.0);
  ASSERT_FALSE(first[0].bodies.empty());

  // The player's level, played on frames of a tenth of a second (each played
  // as two game steps of 0.05 s).
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  Play(10, 100.0);
  ASSERT_GT(getFrameTime(), 0.04f);

  ms_srand(draws);
  CallService(g_App.script.resetScriptGlobals);
  ASSERT_TRUE(LoadLevel("levels/demo_checks.txt", 0));
  const std::vector<StepRecord> again = Play(kFrames, 1000.0 / 30.0);
  // The first step is the shortest one and the first timed frame 1/30 s, as
  // in the first run: the frames after them are the test's own.
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(again[i].step, first[i].step) << "frame " << i;
  // The first step moves the same bodies bit for bit. (Later frames draw
  // random numbers for the checks' pushes, which the models drawn before
  // them also draw from.)
  EXPECT_EQ(again[0].bodies.size(), first[0].bodies.size());
  EXPECT_TRUE(again[0].bodies == first[0].bodies) << "the first step moved the bodies elsewhere";
  demo.Close();
  SetManualClock(false);
}

// Each person's models hung on bones (its weapon in its hand), by the
// person's file and the bone: the model files.
std::map<std::string, std::string> HeldModels() {
  std::map<std::string, std::string> out;
  for (int32_t k = 0; k < g_Persons.count; ++k)
    if (const Person* p = GetPerson(k))
      for (int b = 0; b < 128; ++b)
        if (p->attachedModels[b] != -1) {
          const Model* m = GetModel(p->attachedModels[b]);
          out[std::string(p->fileName) + " bone " + std::to_string(b)] = m ? m->name : "(no model)";
        }
  return out;
}

// The room B gate's level (the same scene) after the player's level: the
// persons hold the models of their tools as they do in the first level,
// though the tools' models went with the first level's models and other
// models took their slots.
TEST(LevelAfterLevel, ThePersonsHoldTheirToolsModelsAsInTheFirstLevel) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  SetManualClock(true);
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/level_after_level_models_test.html", 320, 240));
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  Play(2, 1000.0 / 30.0);
  const std::map<std::string, std::string> first = HeldModels();
  ASSERT_GT(first.size(), 5u);
  int tools = 0;
  for (const auto& held : first) tools += held.second.rfind("models/tools/", 0) == 0;
  EXPECT_GT(tools, 5) << "the soldiers hold no rifles";
  ASSERT_TRUE(LoadLevel("levels/glacier_tavek/glacier_tavek.txt", 0));
  Play(2, 1000.0 / 30.0);
  const std::map<std::string, std::string> again = HeldModels();
  EXPECT_EQ(again.size(), first.size());
  for (const auto& [held, model] : first) {
    const auto it = again.find(held);
    ASSERT_NE(it, again.end()) << held;
    EXPECT_EQ(it->second, model) << held;
  }
  demo.Close();
  SetManualClock(false);
}

}  // namespace
