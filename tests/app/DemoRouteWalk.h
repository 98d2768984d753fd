#pragma once
// The hero of an in-process demo check walked along a route of floor points
// through the key map: the forward key held, the view turned towards the next
// point each frame, the key let go at the last one.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <vector>

#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "Misc/HeroRecords.h"
#include "persons/Persons.h"
#include "tests/app/DemoKeys.h"

struct RouteWalk {
  struct Point {
    float x, z;
  };
  std::vector<Point> points;
  size_t next = 0;  // the first point not yet reached
  bool walking = false, stopped = false;
};

// Starts the walk. With the default skin (0.2) the hero's controller is
// exactly as wide as the 100-unit doorways; a thinner one lets him through.
inline void StartRouteWalk(RouteWalk* walk) {
  CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
  CRpgAb* rpg = player ? player->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  CMoverAb* mover = player ? player->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
  ASSERT_TRUE(rpg && mover);
  rpg->SetParamFloat(RpgParamMap().at("CC_SkinWidth"), 0.05f);
  mover->ReleaseController();
  mover->CreateController();
  Key(SDL_SCANCODE_UP, true);
  walk->walking = true;
}

// A frame of the walk: points within 30 units count as reached; the view
// turns towards the next one, or the walk stops after the last.
inline void SteerRouteWalk(RouteWalk* walk, const Person& hero) {
  if (!walk->walking) return;
  const std::vector<RouteWalk::Point>& p = walk->points;
  while (walk->next < p.size() &&
         std::hypot(hero.position.x - p[walk->next].x, hero.position.z - p[walk->next].z) < 30.0f)
    ++walk->next;
  if (walk->next == p.size()) {
    Key(SDL_SCANCODE_UP, false);
    walk->walking = false;
    walk->stopped = true;
    return;
  }
  g_ViewAngles.yaw = std::atan2(p[walk->next].x - hero.position.x, p[walk->next].z - hero.position.z);
  g_ViewAngles.pitch = 0;
}
