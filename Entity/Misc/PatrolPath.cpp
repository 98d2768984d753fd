/*
 * Groups the level's navigation markers into named routes held by one global registry. Build asks
 * the marker manager for its navigation markers and files each under its path name. Routes only
 * point at markers, so the registry has to be rebuilt when the manager's markers are replaced.
 */
#include "Entity/Misc/PatrolPath.h"

#include <cfloat>

#include "Entity/Misc/SpecAIObject.h"
#include "Misc/LogMgr.h"
#include "PhysX/DebugQueues.h"

namespace {
PatrolPathRegistry* g_registry = nullptr;
constexpr uint32_t ROUTE_COLOUR = 0xFFFF00FFu;
}  // namespace

AIObjNavigation* PatrolPath::FindNearestPoint(const Vec3& position) const {
  float best = FLT_MAX;
  AIObjNavigation* result = nullptr;
  for (AIObjNavigation* p : points) {
    const float d = p->position.Distance(position);
    if (d < best) {
      best = d;
      result = p;
    }
  }
  return result;
}

void PatrolPath::DebugDraw() const {
  const Vec3 up(0, 20, 0);
  // Writing i + 1 on the left keeps an empty route from wrapping the unsigned size.
  for (size_t i = 0; i + 1 < points.size(); ++i)
    drawVector2Point(points[i]->position + up, points[i + 1]->position + up, ROUTE_COLOUR);
}

PatrolPathRegistry::~PatrolPathRegistry() {
  // Deletes the routes only; the markers they point to belong to the marker manager.
  for (PatrolPath* p : paths) delete p;
}

// Pointers to the old registry or its routes are dead after this call. Without a marker manager
// the new registry exists but is empty.
void PatrolPathRegistry::Rebuild() {
  delete g_registry;
  g_registry = new PatrolPathRegistry();
  g_registry->Build();
}

void PatrolPathRegistry::Destroy() {
  delete g_registry;
  g_registry = nullptr;
}

PatrolPathRegistry* PatrolPathRegistry::Get() { return g_registry; }

void PatrolPathRegistry::Build() {
  const SpecAIObjectsManager* manager = GetAiObjects();
  if (!manager) return;
  std::vector<SpecAIObject*> navigation;
  manager->FindByKind(AIOBJ_NAVIGATION, navigation);
  for (SpecAIObject* object : navigation) {
    auto* marker = static_cast<AIObjNavigation*>(object);
    // A route is created at the first marker bearing its name. Markers named A, B, A give route A
    // with the first and third, and route B with the second.
    PatrolPath* path = Find(marker->pathName);
    if (!path) {
      path = new PatrolPath();
      path->name = marker->pathName;
      paths.push_back(path);
    }
    path->points.push_back(marker);
  }
}

PatrolPath* PatrolPathRegistry::Find(const std::string& name) const {
  for (PatrolPath* p : paths)
    if (p->name == name) return p;
  return nullptr;
}

void PatrolPathRegistry::DebugDraw() const {
  for (const PatrolPath* p : paths) p->DebugDraw();
}

void PatrolPathRegistry::LogRoutes() const {
  for (const PatrolPath* p : paths) {
    // Counts outgoing links only: four markers chained in a line give 3, closed into a ring 4. A
    // link to a marker of another route counts too.
    size_t links = 0;
    for (const AIObjNavigation* point : p->points)
      if (point->next) ++links;
    LOG_MSG(2, "PatrolPath " + p->name + ": " + std::to_string(p->points.size()) + " points, " +
                   std::to_string(links) + " links");
  }
}
