// The night vision on its key in the player's demo level, in this process: the
// game's own wiring and frame loop, keys pushed into the SDL queue and read
// through the key map, one thirtieth of a second a frame. The level's run
// script enables the night-vision device; the numeric pad's 8 switches the
// night vision on (the post effect's flag, the rifle of slot (0, 0) in hand
// instead of the plasma gun the hero took up), the weapon keys choose nothing
// while it is on, and the key switches it off again.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <vector>

#include "Effects/PostEffects.h"
#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

constexpr int32_t kRifle = 9907, kPlasmaGun = 200;

// The hero's weapon tool once no change runs, else -1.
int32_t HeroTool() {
  const Person* hero = GetPerson(MainHeroIndex);
  return hero && !g_WeaponSlots.changing ? hero->handSlots[2][0] : -1;
}

}  // namespace

TEST(DemoNightVision, ThePadEightKeySwitchesTheNightVisionOnAndOff) {
  constexpr int kFrames = 300, kSettle = 30;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // The steps, each pressed for one frame once the one before has settled.
  struct Step {
    SDL_Scancode key;
    const char* what;
  };
  const std::vector<Step> steps = {{SDL_SCANCODE_2, "weapon key 2"},
                                   {SDL_SCANCODE_KP_8, "night vision on"},
                                   {SDL_SCANCODE_2, "weapon key 2 with the night vision on"},
                                   {SDL_SCANCODE_KP_8, "night vision off"}};
  struct Seen {
    bool nightVision;
    int32_t tool;
  };
  std::vector<Seen> after;  // what each step left
  int frame = 0, pressedAt = -1;
  size_t step = 0;
  bool nightVisionBefore = false;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1, DisableAI = 1;
      if (pressedAt != -1 && frame == pressedAt + 1) Key(steps[step - 1].key, false);
      if (render) render();
      FixFrameTime();
      if (step == 0 && frame == 20) {
        nightVisionBefore = PostEffectRenderer.nightVis;
        Key(steps[0].key, true);
        pressedAt = frame;
        step = 1;
      } else if (step > 0 && frame == pressedAt + kSettle) {
        after.push_back({PostEffectRenderer.nightVis, HeroTool()});
        if (step < steps.size()) {
          Key(steps[step].key, true);
          pressedAt = frame;
          ++step;
        }
      }
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(kFrames);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  GodMode = DisableAI = 0;
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(nightVisionBefore);
  ASSERT_EQ(after.size(), steps.size()) << "the steps did not all run";
  const std::vector<std::pair<bool, int32_t>> expected = {
      {false, kPlasmaGun}, {true, kRifle}, {true, kRifle}, {false, kRifle}};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].what);
    EXPECT_EQ(after[i].nightVision, expected[i].first);
    EXPECT_EQ(after[i].tool, expected[i].second);
  }
}
#endif
