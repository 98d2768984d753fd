#pragma once
// The set-up of the benchmarks that query the demo level's physics: the game
// folder's compiled demo map as the main map and the level's physics built on it.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadMap.h"

// Works in the game folder `game`; false (with a line saying why) when the
// build has not written the map or it does not load.
inline bool OpenDemoMapPhysics(const std::filesystem::path& game, std::unique_ptr<Physics>& physics) {
  if (!std::filesystem::exists(game / "maps/demo/demo.map")) {
    std::printf("no demo map in %s (the build writes it)\n", game.c_str());
    return false;
  }
  std::filesystem::current_path(game);
  if (!LoadMap(&MainMap, "maps/demo/demo.map", 2)) {
    std::printf("the demo map could not be loaded\n");
    return false;
  }
  physics = std::make_unique<Physics>();
  BuildLevelPhysics(*physics);
  return true;
}

// Frees what OpenDemoMapPhysics made.
inline void CloseDemoMapPhysics(std::unique_ptr<Physics>& physics) {
  physics.reset();
  ReleaseLevelMap(&MainMap);
}
