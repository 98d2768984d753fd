#pragma once
// The path a behavior walks: way-web points from a search, trimmed by line of
// sight so that the walker cuts corners where it can see past a point, stored
// goal first and consumed from the end (the last element is the next point).
#include <cfloat>
#include <vector>

#include "Misc/Vec3.h"

class CEntity;
class CWebAnalizer;

class CPathTraking {
 public:
  CPathTraking() = default;

  void SetStartFromEntity(CEntity* entity);
  bool GetNextPoint(Vec3& out) const;
  void PopNextPoint();
  // From the owner's person to element 0, then along the stored points.
  float GetPathLength() const;
  // A path from start to goal through a search of its own (safe-move filter, radius 6000).
  void FindPath();
  // A path to node `index` of a finished search.
  void SetFromSearch(const CWebAnalizer* search, int index);
  void Smooth(bool attachGoal);
  bool RemoveRedundantPoint();

  CEntity* owner = nullptr;
  Vec3 start{0, 0, 0};
  Vec3 goal{0, 0, 0};
  float reserve = 50.0f;
  float goalGap = FLT_MAX;  // FLT_MAX: no path made yet
  std::vector<Vec3> points;
};
