#pragma once
// The search over the level's way-point web (g_WayPoints): a breadth-first
// expansion outward from the way point nearest to a position, within a radius,
// over the points of one way-point group that are switched on and not taken
// (busy). Every reached point keeps its parent and its path distance, so a
// point filter can pick one and the path tracker can turn it into a path.
// A search is made, run and dropped within one behavior step; main thread only
// (the visit marks and the search serial are shared by all searches).
#include <cstdint>
#include <vector>

#include "Misc/Vec3.h"

class CEntity;
class CWebAnalizer;
struct WayPoint;

struct WebNode {
  int32_t index = -1;          // in g_WayPoints
  Vec3 position;
  WayPoint* waypoint = nullptr;
  int32_t parent = -1;         // in the closed list; -1 for the root
  float step = 0;              // from the parent (the root: from the query position)
  float pathDistance = 0;      // query position -> root -> ... -> this node
};

// Chooses one reached node once the search is over. The base accepts every
// node and never stops a search.
class CWebAnalizerFilter {
 public:
  virtual bool Begin(CWebAnalizer* search) { return true; }
  virtual bool Accept(CWebAnalizer* search, const WebNode& node) { return true; }
  virtual bool Continue(CWebAnalizer* search) { return true; }
  virtual void Finish(CWebAnalizer* search) {}

  CEntity* entity = nullptr;
  Vec3 reference{0, 0, 0};
  const WebNode* chosenNode = nullptr;  // into the search's closed list, valid while it lives
  int32_t chosenIndex = -1;
  float bestScore = 0;

 protected:
  ~CWebAnalizerFilter() = default;
  void Choose(CWebAnalizer* search, int32_t index, float score);
  void Reset(bool resetScore);
};

// A point from which to attack the reference: path distance in [min, max],
// scored by how far the distance to the reference is from the optimal one plus
// the path distance; an eye ray from the reference must be clear.
class CWebAnalizerFilter_AttackPoint : public CWebAnalizerFilter {
 public:
  virtual ~CWebAnalizerFilter_AttackPoint() = default;
  void Finish(CWebAnalizer* search) override;
};
// The nearest point (by path distance, in [min, max]) hidden from the reference.
class CWebAnalizerFilter_HidePoint : public CWebAnalizerFilter {
 public:
  virtual ~CWebAnalizerFilter_HidePoint() = default;
  void Finish(CWebAnalizer* search) override;
};
// The point nearest to the reference.
class CWebAnalizerFilter_SafeMovePoint : public CWebAnalizerFilter {
 public:
  virtual ~CWebAnalizerFilter_SafeMovePoint() = default;
  void Finish(CWebAnalizer* search) override;
};
// A random point near the reference with a path distance in [min, max].
class CWebAnalizerFilter_SearchPoint : public CWebAnalizerFilter {
 public:
  virtual ~CWebAnalizerFilter_SearchPoint() = default;
  void Finish(CWebAnalizer* search) override;
};
// As the search filter, with the wider defaults of wandering.
class CWebAnalizerFilter_WanderPoint : public CWebAnalizerFilter {
 public:
  virtual ~CWebAnalizerFilter_WanderPoint() = default;
  void Finish(CWebAnalizer* search) override;
};

class CWebAnalizer {
 public:
  CWebAnalizer() = default;
  // Hands the lists' storage on to the next search record.
  ~CWebAnalizer();
  CWebAnalizer(const CWebAnalizer&) = delete;
  CWebAnalizer& operator=(const CWebAnalizer&) = delete;

  // The group from the entity's "WayPointGroup" (kept without a role-playing ability).
  void SetEntity(CEntity* entity);
  void Search(const Vec3& position, float radius);
  // The usable way point of the group nearest to the position (index -1: none).
  WebNode FindNearestNode(const Vec3& position);
  void Expand(const Vec3& position, float radius);
  // The positions from the node back to the root; empty for an index outside the closed list.
  void GetPath(int32_t index, std::vector<Vec3>& out) const;
  // The closed list as spheres and lines on the physics debug renderer.
  void DebugDraw() const;

  Vec3 position{0, 0, 0};
  float radius = 0;
  int32_t group = 0;
  std::vector<WebNode> open;
  std::vector<WebNode> closed;
  CWebAnalizerFilter* filter = nullptr;
};

// The serial of the current search (visit marks equal to it are visited).
uint8_t WebSearchSerial();

// Holds a way point a search chose for whoever walks there: its busy-until
// time becomes at least the game time plus `seconds`, and the searches skip it
// until then. Null does nothing.
void ReserveWayPoint(WayPoint* point, float seconds = 5.0f);
