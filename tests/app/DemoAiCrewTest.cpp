// The AI crew of the player's demo level, in this process: the game's own
// wiring and frame loop, keys through the key map, one thirtieth of a second
// a frame, one game a case. The hero walks from his start as a player would,
// and the person of each case reaches its behaviour: the companion waiting by
// room B's doorway stands facing him (near); room A's worker runs from him
// once it sees him coming (fear); once he is in room B's north half, the level
// script sends the brawler after him (pursuit) and the sentry to his cover
// point, where he lines up and attacks from cover, and makes the companion
// his team mate; the brawler, walked up to, clubs him (his blow's "damage"
// marker: the marker brain's sweeps). Each start is a row of the game's log
// ("Behaviour started: brain [NAME]").
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Behavior.h"
#include "Entity/Brain/MarkerBrain.h"
#include "Entity/CoverAttackBehavior.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoRouteWalk.h"

#ifdef KAVEL_EXE
namespace {

// What a case watches in its person each frame, besides its behaviour.
enum class Also { Nothing, Sweep, InCover };

struct CrewCase {
  const char* name;
  const char* person;      // the person's file
  const char* behaviour;   // the class of the behaviour it reaches
  const char* logName;     // its name in the log's start row
  Also also;
  std::vector<RouteWalk::Point> route;  // the last point follows the person when `chase` is set
  bool chase = false;
};

// From the hero's start (200, 250): north past the static crate, east along
// the pool's south edge, north along its east side and west behind it
// towards room A's worker in the north-west corner (60, 745), stopping 1.6 m
// short of him (it sees him some 3 m off on his way north past the crate,
// south-east of it, where its eyes look); or through the sliding
// door into room B and on past the ramp into its north half (the level
// script's cue).
const std::vector<RouteWalk::Point> kTowardsTheWorker = {{150, 475}, {360, 475}, {360, 745}, {220, 750}};
const std::vector<RouteWalk::Point> kIntoRoomB = {{650, 300}, {740, 400}, {930, 400}, {1000, 560}};
// Into room B and up to the brawler north of the way in, wherever he has come.
const std::vector<RouteWalk::Point> kUpToTheBrawler = {{650, 300}, {740, 400}, {880, 400}, {850, 560}};

const CrewCase kCases[] = {
    {"CompanionFacesTheHero", "persons/companion.per", "CNearBehavior", "near", Also::Nothing, {{180, 280}}},
    {"WorkerFleesTheHero", "persons/civilian.per", "CFearBehavior", "fear", Also::Nothing, kTowardsTheWorker},
    {"BrawlerHuntsTheHero", "persons/brawler.per", "CPursuitBehavior", "pursuit", Also::Nothing, kIntoRoomB},
    {"BrawlerClubsTheHero", "persons/brawler.per", "CBattleBehavior", "marker", Also::Sweep, kUpToTheBrawler, true},
    {"SentryAttacksFromCover", "persons/sentry.per", "CCoverAttackBehavior", "cover attack", Also::InCover,
     kIntoRoomB},
    {"CompanionJoinsTheHero", "persons/companion.per", "CTeamMateBehavior", "team mate", Also::Nothing, kIntoRoomB},
};

// Cases print by name (the test list then names no bytes of the case).
void PrintTo(const CrewCase& c, std::ostream* os) { *os << c.name; }

int32_t PersonOfFile(const char* file) {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::strstr(p->fileName, file)) return i;
  return -1;
}

class DemoAiCrew : public ::testing::TestWithParam<CrewCase> {};

TEST_P(DemoAiCrew, ThePersonReachesItsBehaviourWhenTheHeroComes) {
  const CrewCase& c = GetParam();
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  RouteWalk walk{c.route};
  constexpr int kFrames = 900;
  int frame = 0, reachedFrame = -1, alsoFrame = -1;
  int32_t person = -1;
  std::string seen;  // the behaviours the person ran, in order
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      if (person < 0) person = PersonOfFile(c.person);
      if (hero && frame == 10) {
        GodMode = 1;  // the hero's health is not what these checks are about
        StartRouteWalk(&walk);
      }
      CEntity* e = person >= 0 && GetEntityManager() ? GetEntityManager()->GetEntity(person) : nullptr;
      // Walking up to a person who moves: the last leg heads for where he is.
      if (c.chase && e && e->GetPers() && walk.walking && walk.next + 1 == walk.points.size())
        walk.points.back() = {e->GetPers()->position.x, e->GetPers()->position.z};
      if (hero) SteerRouteWalk(&walk, *hero);
      if (render) render();
      FixFrameTime();
      auto* behaviors = e ? e->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr;
      const CBehavior* active = behaviors ? behaviors->GetActive() : nullptr;
      if (!active) return;
      if (seen.empty() || seen.rfind(active->name) != seen.size() - active->name.size())
        seen += (seen.empty() ? "" : " ") + active->name;
      if (reachedFrame < 0 && active->name == c.behaviour) reachedFrame = frame;
      if (alsoFrame < 0 && c.also == Also::InCover)
        if (auto* cover = dynamic_cast<const CCoverAttackBehavior*>(active); cover && cover->inCover)
          alsoFrame = frame;
      if (alsoFrame < 0 && c.also == Also::Sweep)
        if (auto* brains = e->Ability<CBrainAb>(SLOT_BRAIN))
          for (CBrain* b : brains->Brains())
            if (auto* marker = dynamic_cast<CMarkerBrain*>(b); marker && marker->currentMarker) alsoFrame = frame;
      if (reachedFrame >= 0 && (c.also == Also::Nothing || alsoFrame >= 0)) EndDemoRunWithNextFrame();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(person, 0) << "no " << c.person << " in the demo level";
  EXPECT_GE(reachedFrame, 0) << c.person << " never ran " << c.behaviour << "; it ran: " << seen
                             << "; the hero stopped at way point " << walk.next;
  if (c.also == Also::Sweep) EXPECT_GE(alsoFrame, 0) << "no blow's sweep; it ran: " << seen;
  if (c.also == Also::InCover) EXPECT_GE(alsoFrame, 0) << "it never lined up in cover; it ran: " << seen;
  const std::string html = TestDir::Read(LOG_FILE_NAME);
  if (HasFailure()) {
    // The log's rows about the person and the crew's script, to tell why.
    const std::string file(c.person), name = file.substr(8, file.size() - 12);
    std::string rows;
    for (size_t at = 0, n = 0; (at = html.find('\n', at)) != std::string::npos && n < 60; ++at) {
      const size_t end = html.find('\n', at + 1);
      const std::string row = html.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      if (row.find(name) != std::string::npos || row.find("crew") != std::string::npos ||
          row.find("rror") != std::string::npos) rows += row + "\n", ++n;
    }
    ADD_FAILURE() << "the log's rows of " << name << ":\n" << rows;
  }
  EXPECT_NE(html.find(std::string("Behaviour started: brain [") + c.logName + "]"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoAiCrew, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CrewCase>& info) { return std::string(info.param.name); });

}  // namespace
#endif
