#pragma once
// The level's patrol routes: the navigation markers grouped by the name their
// placed models bear. The order a patrol walks follows the markers' own
// next/previous links; a route keeps its markers in the manager's order. One
// registry, rebuilt by each entity manager and destroyed with it.
#include <string>
#include <vector>

#include "Misc/Vec3.h"

class AIObjNavigation;

class PatrolPath {
 public:
  // The point nearest to the position (the earlier on a tie); null when empty.
  AIObjNavigation* FindNearestPoint(const Vec3& position) const;
  // Magenta lines 20 above the points, in array order.
  void DebugDraw() const;

  std::string name;
  std::vector<AIObjNavigation*> points;
};

class PatrolPathRegistry {
 public:
  PatrolPathRegistry() = default;
  ~PatrolPathRegistry();
  PatrolPathRegistry(const PatrolPathRegistry&) = delete;
  PatrolPathRegistry& operator=(const PatrolPathRegistry&) = delete;

  // A new global registry built from the level's marker manager (the old one goes).
  static void Rebuild();
  static void Destroy();
  static PatrolPathRegistry* Get();

  void Build();
  // The first path of exactly that name, or null.
  PatrolPath* Find(const std::string& name) const;
  void DebugDraw() const;
  // One row per route: "PatrolPath NAME: K points, L links".
  void LogRoutes() const;

  std::vector<PatrolPath*> paths;
};
