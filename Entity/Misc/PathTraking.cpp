/*
 * Turns way-web search results into a short walking path. FindPath runs its own search, while
 * SetFromSearch takes over a finished one; both then call Smooth, which needs start to be set
 * already. Points lie goal first, so walkers read and pop at the back.
 */
#include "Entity/Misc/PathTraking.h"

#include <cmath>

#include "Entity/Entity.h"
#include "Entity/Misc/WebAnalizer.h"
#include "load3d/LevelCollision.h"
#include "persons/Persons.h"

namespace {

// Line of sight for walking: level geometry and solid bodies.
constexpr int PATH_RAY_GROUPS = 0x01200097;
constexpr float EYE_RISE = 50.0f;
constexpr float MAX_SHORTCUT_STEP = 20.0f;
constexpr float SEARCH_RADIUS = 6000.0f;

Vec3 Raised(const Vec3& p) { return p + Vec3(0, EYE_RISE, 0); }
// The goal and the start are raised on every axis.
Vec3 RaisedAll(const Vec3& p) { return p + Vec3(EYE_RISE, EYE_RISE, EYE_RISE); }

// A clear line means the ray hits nothing in the walking groups.
bool Visible(const Vec3& a, const Vec3& b) { return !RayCastAnySegment(&a, &b, PATH_RAY_GROUPS); }

Vec3 PersonPosition(const CEntity* e) {
  const Person* p = e ? e->GetPers() : nullptr;
  return p ? Vec3(p->position) : Vec3(0, 0, 0);
}

}  // namespace

// Without an entity or a person the start becomes the world origin.
void CPathTraking::SetStartFromEntity(CEntity* entity) { start = PersonPosition(entity); }

bool CPathTraking::GetNextPoint(Vec3& out) const {
  if (points.empty()) return false;
  out = points.back();
  return true;
}

void CPathTraking::PopNextPoint() {
  if (!points.empty()) points.pop_back();
}

float CPathTraking::GetPathLength() const {
  if (points.empty()) return 0;
  float length = PersonPosition(owner).Distance(points[0]);
  for (size_t i = 1; i < points.size(); ++i) length += points[i - 1].Distance(points[i]);
  return length;
}

void CPathTraking::FindPath() {
  CWebAnalizer search;
  search.SetEntity(owner);
  CWebAnalizerFilter_SafeMovePoint filter;
  filter.entity = owner;
  filter.reference = goal;
  search.filter = &filter;
  search.Search(start, SEARCH_RADIUS);
  // When the filter chose no node, the earlier points and goalGap stay as they were.
  if (filter.chosenIndex < 0) return;
  search.GetPath(filter.chosenIndex, points);
  Smooth(true);
  // Smoothing never removes element 0, so this is what remains between the path's end and the
  // goal: 0 when the goal itself was attached.
  if (!points.empty()) goalGap = goal.Distance(points[0]);
}

void CPathTraking::SetFromSearch(const CWebAnalizer* search, int index) {
  if (!search) return;
  start = search->position;
  search->GetPath(index, points);
  Smooth(false);
  if (!points.empty()) goal = points[0];
  goalGap = 0;
}

// With two or more points, the goal replaces element 0 if element 1 sees it, or else goes in front
// of element 0 if that one sees it. A single point never gets the goal attached.
void CPathTraking::Smooth(bool attachGoal) {
  if (attachGoal && points.size() >= 2) {
    const Vec3 g = RaisedAll(goal);
    const bool fromSecond = Visible(Raised(points[1]), g);
    if (fromSecond)
      points[0] = goal;
    else if (Visible(Raised(points[0]), g))
      points.insert(points.begin(), goal);
  }
  // RemoveRedundantPoint stops one short of the end, so the start serves as a temporary tail. With
  // points A, B, C only this fourth element lets C be compared with A and B be dropped.
  points.push_back(start);
  while (RemoveRedundantPoint()) {
  }
  points.pop_back();
  // Drops the next point while the one behind it is visible from the start, always leaving one.
  const Vec3 s = RaisedAll(start);
  while (points.size() >= 2 && Visible(Raised(points[points.size() - 2]), s)) points.pop_back();
}

bool CPathTraking::RemoveRedundantPoint() {
  for (size_t i = 2; i + 1 < points.size(); ++i) {
    const Vec3& a = points[i - 2];
    const Vec3& b = points[i];
    // A middle point stays when its neighbours differ by more than 20 in height: 100 and 125 keep
    // it even with a clear line.
    if (std::fabs(a.y - b.y) > MAX_SHORTCUT_STEP) continue;
    if (Visible(Raised(a), Raised(b))) {
      points.erase(points.begin() + std::ptrdiff_t(i - 1));
      // Erasing shifts the elements under a and b, so the caller starts a fresh scan; each success
      // shortens the path by one, which ends its loop.
      return true;
    }
  }
  return false;
}
