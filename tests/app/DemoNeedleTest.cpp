// The needle gunner of room B, in this process: the game's own wiring and
// frame loop, keys through the key map, one thirtieth of a second a frame.
// The hero walks from his start through the sliding door into room B and
// stops inside, in sight of the needle gunner in the room's far corner, the
// needle gun (tool 202) in its hand. It fires at him: each
// shot is a needle, launched from its hand, flying silently (a needle takes
// no fly-by voice), and the log tells of it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "App/Config.h"
#include "App/WinMain.h"
#include "Combat/Projectiles.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PersonControllers/PersonMotionScript.h"
#include "Hero/HeroController.h"
#include "Sound/Sound.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoRouteWalk.h"

#ifdef KAVEL_EXE
namespace {

int32_t PersonByFile(const char* file) {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::strstr(p->fileName, file)) return i;
  return -1;
}

TEST(DemoNeedles, TheNeedleGunnerFiresSilentNeedlesAtTheHeroInRoomB) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  // The demo's settings have the sound off; the needles are to be heard.
  LoadConfig();
  GameConfig.soundOn = 1;
  ASSERT_TRUE(SaveConfig(1));

  // Through the sliding door (805, 400) to a stop inside room B, at the foot
  // of the ramp, in the needle gunner's view.
  RouteWalk walk{{{650, 300}, {740, 400}, {930, 400}}};
  constexpr int kFrames = 500;
  int frame = 0;
  int32_t needler = -1, heldTool = 0;
  // The needles seen in flight: their launches and the voices they had.
  std::vector<int32_t> launches;
  int voiced = 0, voicesWanted = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      if (needler < 0 && (needler = PersonByFile("needle_gunner.per")) >= 0)
        heldTool = PersonWeaponTool(*GetPerson(needler));
      if (hero && frame == 10) {
        GodMode = 1;  // the hero's health is not what this test is about
        StartRouteWalk(&walk);
      }
      if (hero) SteerRouteWalk(&walk, *hero);
      if (render) render();
      FixFrameTime();
      for (int32_t i = 0; i < g_NeedleShots.count; ++i) {
        const NeedleShot& s = g_NeedleShots.slots[size_t(i)];
        if (!s.inUse || s.owner != needler || s.resting) continue;
        if (std::find(launches.begin(), launches.end(), int32_t(s.launch)) != launches.end()) continue;
        launches.push_back(int32_t(s.launch));
        if (s.flyBySound >= 0) {
          ++voiced;
          const SoundSlot* voice = size_t(s.flyBySound) < SoundSlotTable.size() ? SoundSlotTable[size_t(s.flyBySound)] : nullptr;
          if (voice && voice->active) ++voicesWanted;
        }
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(needler, 0) << "no needle gunner in the demo level";
  EXPECT_EQ(heldTool, 202) << "the needle gun is not in its hand";
  EXPECT_TRUE(walk.stopped) << "the hero stopped short of room B at waypoint " << walk.next;
  ASSERT_FALSE(launches.empty()) << "the needle gunner launched no needle";
  EXPECT_EQ(voiced, 0) << "a needle flew with a fly-by voice";
  EXPECT_EQ(voicesWanted, 0);
  const std::string html = TestDir::Read(LOG_FILE_NAME);
  EXPECT_NE(html.find("Needle shot ["), std::string::npos);
  EXPECT_NE(html.find("by person " + std::to_string(needler)), std::string::npos);
}

}  // namespace
#endif
