// The gunner of room B, in this process: the game's own wiring and frame
// loop, keys through the key map, one thirtieth of a second a frame. The hero
// walks from his start through the sliding door into room B and stops inside;
// the gunner, a person no AI entity drives, is startled at him (its first
// sight), then aims its fire motion at him.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/HeroController.h"
#include "persons/Groups.h"
#include "persons/PersonCombatState.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

struct Point {
  float x, z;
};

// Groups outside the demo's relation rows (neutral to everyone else).
constexpr int32_t kHeroGroup = 40, kGunnerGroup = 41;

int32_t GunnerIndex() {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::strstr(p->fileName, "gunner.per")) return i;
  return -1;
}

TEST(DemoGunner, TheHeroWalkingIntoRoomBIsStartledAtThenFiredAt) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // Through the sliding door (805, 400) to a stop inside room B, in the
  // gunner's view (it stands at (1290, 90) facing -x).
  const std::vector<Point> intoRoomB = {{650, 300}, {740, 400}, {930, 400}};
  constexpr int kFrames = 500;
  int frame = 0;
  size_t next = 0;
  bool walking = false, stopped = false;
  int32_t gunner = -1, heroIndex = -1;
  int startledFrame = -1, fireFrame = -1;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      if (gunner < 0) gunner = GunnerIndex();
      if (hero && gunner >= 0 && heroIndex < 0) {
        // From the first frame, only the hero is the gunner's enemy: the
        // soldiers it would also fight through the open door are not what
        // this test is about.
        heroIndex = MainHeroIndex;
        hero->group = kHeroGroup;
        // As the level places it, the gunner holds nothing (its shots would
        // hurt the hero in every demo run); here it holds tool 1 and keeps to
        // the relaxed stance, whose fire motion the demo figure has.
        Person& g = *GetPerson(gunner);
        PersonWeaponTool(g) = 1;
        PersonWeaponPresent(g) = 1;
        g.baseLocked = 1;
        g.group = kGunnerGroup;
        GroupRelationTable[kGunnerGroup][kHeroGroup] = -2;
      }
      if (hero && frame == 10) {
        GodMode = 1;  // the hero's health is not what this test is about
        // With the default skin (0.2) the hero's controller is exactly as wide
        // as the 100-unit doorways; a thinner one lets him through them.
        CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
        CRpgAb* rpg = player ? player->Ability<CRpgAb>(SLOT_RPG) : nullptr;
        CMoverAb* mover = player ? player->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
        ASSERT_TRUE(rpg && mover);
        rpg->SetParamFloat(RpgParamMap().at("CC_SkinWidth"), 0.05f);
        mover->ReleaseController();
        mover->CreateController();
        Key(SDL_SCANCODE_UP, true);
        walking = true;
      }
      if (hero && walking) {
        while (next < intoRoomB.size() &&
               std::hypot(hero->position.x - intoRoomB[next].x, hero->position.z - intoRoomB[next].z) < 30.0f)
          ++next;
        if (next == intoRoomB.size()) {
          Key(SDL_SCANCODE_UP, false);
          walking = false;
          stopped = true;
        } else {
          g_ViewAngles.yaw = std::atan2(intoRoomB[next].x - hero->position.x, intoRoomB[next].z - hero->position.z);
          g_ViewAngles.pitch = 0;
        }
      }
      if (render) render();
      FixFrameTime();
      const Person* g = GetPerson(gunner);
      if (startledFrame < 0 && CombatState(gunner).startled) startledFrame = frame;
      if (fireFrame < 0 && !CombatState(gunner).startled && g->trackA.motion == g->motionBase + 98)
        fireFrame = frame;
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;
  GroupRelationTable[kGunnerGroup][kHeroGroup] = 0;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(gunner, 0) << "no gunner in the demo level";
  EXPECT_TRUE(stopped) << "the hero stopped short of room B at waypoint " << next;
  EXPECT_GE(startledFrame, 0) << "the gunner never took the hero as its target";
  EXPECT_GT(fireFrame, startledFrame) << "the gunner never fired at the hero";
  const std::string html = TestDir::Read(LOG_FILE_NAME);
  EXPECT_NE(html.find("gunner targets " + std::to_string(heroIndex)), std::string::npos);
}

}  // namespace
#endif
