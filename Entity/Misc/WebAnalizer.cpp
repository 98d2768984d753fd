/*
 * Searches the way-point web outward from a position in waves and lets a filter pick one of the
 * reached points. Search finds the root, then Expand repeatedly moves the open wave into the
 * closed list and opens its unvisited neighbours, until no wave is left or the filter stops it;
 * the filter's Finish then looks through the closed list. The group and the filter count only if
 * they are set before Search. The serial, the marks in g_WayPoints and the spare lists are shared,
 * so a new search makes the marks of the one before stale.
 */
#include "Entity/Misc/WebAnalizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Control/GameMgr.h"
#include "PhysX/PhysXDebugRender.h"
#include "Platform/MsRand.h"
#include "load3d/LevelCollision.h"
#include "persons/WayPoint.h"

namespace {

// Shared by all searches; 0 is the mark of a point no search has reached.
uint8_t g_serial = 0;

// The eye rays of the filters: level geometry and solid bodies, not persons.
constexpr int EYE_RAY_GROUPS = 0x01000097;

// The lists' storage of the last search record dropped: searches are made and
// dropped within one behavior step, so the next one takes it over instead of
// growing (and touching) fresh memory every time.
std::vector<WebNode> g_spareOpen, g_spareClosed;

// Keeps the larger of the two storages for the next search; after a swap the smaller one sits in
// the list and is freed with its owner.
void Recycle(std::vector<WebNode>& list, std::vector<WebNode>& spare) {
  if (list.capacity() <= spare.capacity()) return;
  list.clear();
  list.swap(spare);
}

void Adopt(std::vector<WebNode>& list, std::vector<WebNode>& spare) {
  if (list.capacity() < spare.capacity()) list.swap(spare);
  // Clearing comes last so that both cases start empty: a list kept from an earlier Search, and a
  // storage taken over with nodes still in it.
  list.clear();
}

void NextSerial() {
  // The serial is one byte: it runs from 1 to 255 and wraps to 0 on the next search.
  if (++g_serial == 0) {
    // A wrapped serial would meet the marks of points never reached since the
    // level loaded; clear them all and start again from 1.
    for (WayPoint& w : g_WayPoints) w.visitMark = 0;
    g_serial = 1;
  }
}

// Reservations are not part of this test: Expand checks busyUntil itself and FindNearestNode does
// not, so a search can still start from a reserved point.
bool Usable(const WayPoint& w, int32_t group) { return w.enabled && !w.off && w.group == group; }

float Now() { return GetGameClock()->current; }

// A tuning parameter of the entity's role-playing ability (metres x 100 unless
// `scale` says otherwise), or the default without one.
float Tuning(const CEntity* entity, const char* name, float fallback, float scale = 100.0f) {
  const CRpgAb* rpg = entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  if (!rpg) return fallback;
  const auto& names = RpgParamMap();
  auto it = names.find(name);
  // The fallback is returned unscaled, so callers pass it already multiplied: a stored 3 gives
  // 300, like a default of 300.
  return it == names.end() ? fallback : rpg->Param(it->second).GetFloat() * scale;
}

// True means the line is blocked: an attack point needs false, a hiding point true.
bool EyeRayHits(const Vec3& from, const Vec3& to) { return RayCastAnySegment(&from, &to, EYE_RAY_GROUPS); }

// The search and wander rule: a random candidate within reach of the
// reference whose path distance lies in [min, max]; no draw without one.
void ChooseRandom(CWebAnalizerFilter& f, CWebAnalizer* search, float min, float max, float reach,
                  std::vector<int32_t>& candidates) {
  candidates.clear();
  for (size_t i = 0; i < search->closed.size(); ++i) {
    const WebNode& n = search->closed[i];
    if (f.reference.Distance(n.position) <= reach && n.pathDistance >= min && n.pathDistance <= max)
      candidates.push_back(int32_t(i));
  }
  if (candidates.empty()) return;
  // The draw picks a place in the candidate list, not in the closed list: with candidates {4, 7,
  // 9} a draw of 10 gives 10 % 3 = 1, so closed node 7.
  const int32_t index = candidates[size_t(ms_rand()) % candidates.size()];
  f.chosenIndex = index;
  f.chosenNode = &search->closed[size_t(index)];
}

}  // namespace

uint8_t WebSearchSerial() { return g_serial; }

void ReserveWayPoint(WayPoint* point, float seconds) {
  // The later time wins: a point busy until 12 stays so when 5 seconds are asked for at time 4.
  if (point) point->busyUntil = std::max(point->busyUntil, Now() + seconds);
}

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

void CWebAnalizerFilter::Reset(bool resetScore) {
  chosenIndex = -1;
  chosenNode = nullptr;
  if (resetScore) bestScore = FLT_MAX;
}

void CWebAnalizerFilter::Choose(CWebAnalizer* search, int32_t index, float score) {
  chosenIndex = index;
  chosenNode = &search->closed[size_t(index)];
  bestScore = score;
}

void CWebAnalizerFilter_AttackPoint::Finish(CWebAnalizer* search) {
  Reset(true);
  const float min = Tuning(entity, "APF_PathDistanceMin", 300);
  const float max = Tuning(entity, "APF_PathDistanceMax", 3000);
  const float optimal = Tuning(entity, "APF_OptimalDistance", 500);
  const float factor = Tuning(entity, "APF_OptimalFactor", 1.0f, 1.0f);
  const Vec3 eye = reference + Vec3(0, 160, 0);
  for (size_t i = 0; i < search->closed.size(); ++i) {
    const WebNode& n = search->closed[i];
    if (n.pathDistance < min || n.pathDistance > max) continue;
    // Lower is better. With the defaults, a node 700 from the reference and 900 along the path
    // scores |700 - 500| * 1 + 900 = 1100.
    const float score = std::fabs(n.position.Distance(reference) - optimal) * factor + n.pathDistance;
    // The score is tested first so that the ray is cast only for nodes that could win; on a tie
    // the later node replaces the earlier.
    if (score <= bestScore && !EyeRayHits(eye, n.position + Vec3(0, 140, 0))) Choose(search, int32_t(i), score);
  }
}

void CWebAnalizerFilter_HidePoint::Finish(CWebAnalizer* search) {
  Reset(true);
  const float min = Tuning(entity, "HPF_PathDistanceMin", 500);
  const float max = Tuning(entity, "HPF_PathDistanceMax", 1000);
  const Vec3 eye = reference + Vec3(0, 120, 0);
  for (size_t i = 0; i < search->closed.size(); ++i) {
    const WebNode& n = search->closed[i];
    // All nodes must be looked at, since the closed list is ordered by number of links and not by
    // path distance.
    if (n.pathDistance < min || n.pathDistance > max || n.pathDistance > bestScore) continue;
    if (EyeRayHits(eye, n.position + Vec3(0, 120, 0))) Choose(search, int32_t(i), n.pathDistance);
  }
}

void CWebAnalizerFilter_SafeMovePoint::Finish(CWebAnalizer* search) {
  Reset(true);
  for (size_t i = 0; i < search->closed.size(); ++i) {
    // No distance limits and no ray here, so even the root can be chosen.
    const float score = search->closed[i].position.Distance(reference);
    if (score <= bestScore) Choose(search, int32_t(i), score);
  }
}

void CWebAnalizerFilter_SearchPoint::Finish(CWebAnalizer* search) {
  // The random draw has no score, so bestScore is left alone.
  Reset(false);
  std::vector<int32_t> candidates;
  ChooseRandom(*this, search, Tuning(entity, "WPF_PathDistanceMin", 500), Tuning(entity, "WPF_PathDistanceMax", 1000),
               Tuning(entity, "WPF_WanderDistance", 1000), candidates);
}

void CWebAnalizerFilter_WanderPoint::Finish(CWebAnalizer* search) {
  Reset(false);
  std::vector<int32_t> candidates;
  // The parameter names are those of the search filter; the two differ only where a default is
  // used.
  ChooseRandom(*this, search, Tuning(entity, "WPF_PathDistanceMin", 400), Tuning(entity, "WPF_PathDistanceMax", 2000),
               Tuning(entity, "WPF_WanderDistance", 2000), candidates);
}

// ---------------------------------------------------------------------------
// The search
// ---------------------------------------------------------------------------

CWebAnalizer::~CWebAnalizer() {
  Recycle(open, g_spareOpen);
  Recycle(closed, g_spareClosed);
}

void CWebAnalizer::SetEntity(CEntity* entity) {
  if (const CRpgAb* rpg = entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr)
    group = rpg->Param(RPG_WAY_POINT_GROUP).GetInt();
}

void CWebAnalizer::Search(const Vec3& at, float r) {
  NextSerial();
  Adopt(open, g_spareOpen);
  Adopt(closed, g_spareClosed);
  // The marks let each point enter the closed list once at most, so this size is enough and the
  // storage does not move while waves are added.
  closed.reserve(g_WayPoints.size());
  position = at;
  radius = r;
  const WebNode root = FindNearestNode(at);
  // Without a usable point no filter method is called, and the filter's chosen fields keep what
  // they held before.
  if (root.index < 0) return;
  open.push_back(root);
  if (!filter || filter->Begin(this)) {
    while (!open.empty()) {
      Expand(at, r);
      // After a stop the wave just opened stays in the open list, so the filters above do not
      // consider it.
      if (filter && !filter->Continue(this)) break;
    }
  }
  if (filter) filter->Finish(this);
}

WebNode CWebAnalizer::FindNearestNode(const Vec3& at) {
  WebNode node;
  float best = FLT_MAX;
  for (size_t i = 0; i < g_WayPoints.size(); ++i) {
    const WayPoint& w = g_WayPoints[i];
    if (!Usable(w, group)) continue;
    const float d = at.Distance(w.position);
    if (node.index < 0 || d < best) {
      best = d;
      node.index = int32_t(i);
    }
  }
  if (node.index < 0) return node;
  WayPoint& w = g_WayPoints[size_t(node.index)];
  w.visitMark = g_serial;
  node.position = w.position;
  node.waypoint = &w;
  // The way from the query position to the root counts as the first step; the root is not tested
  // against the radius.
  node.step = node.pathDistance = best;
  return node;
}

void CWebAnalizer::Expand(const Vec3& at, float r) {
  // The new wave starts here; only its links are followed, as earlier nodes had their turn.
  const size_t first = closed.size();
  closed.insert(closed.end(), open.begin(), open.end());
  open.clear();
  const float now = Now();
  for (size_t i = first; i < closed.size(); ++i) {
    // The links are the checked ones the scene reader keeps (all within the table).
    const std::vector<uint16_t>& links = g_WayPoints[size_t(closed[i].index)].links;
    for (uint16_t link : links) {
      if (link >= g_WayPoints.size()) continue;
      WayPoint& w = g_WayPoints[link];
      if (!Usable(w, group) || w.visitMark == g_serial || w.busyUntil > now) continue;
      // The radius is a straight line from the query position, not a length along the path.
      if (at.Distance(w.position) > r) continue;
      WebNode node;
      node.index = link;
      node.position = w.position;
      node.waypoint = &w;
      node.parent = int32_t(i);
      node.step = closed[i].position.Distance(w.position);
      // The first route to arrive fixes the distance: a point linked directly at 900 keeps 900
      // even if two links of 300 and 400 also lead there.
      node.pathDistance = node.step + closed[i].pathDistance;
      // Marked before the filter is asked, so a rejected point is not offered again through
      // another link.
      w.visitMark = g_serial;
      if (!filter || filter->Accept(this, node)) open.push_back(node);
    }
  }
}

void CWebAnalizer::GetPath(int32_t index, std::vector<Vec3>& out) const {
  out.clear();
  if (index < 0 || size_t(index) >= closed.size()) return;
  // A parent stands earlier in the closed list than its children, so the walk ends at the root's
  // -1. The chosen node comes out first and the query position is not included.
  for (int32_t i = index; i >= 0 && size_t(i) < closed.size(); i = closed[size_t(i)].parent)
    out.push_back(closed[size_t(i)].position);
}

void CWebAnalizer::DebugDraw() const {
  const uint32_t cyan = Vec3(0.1f, 0.9f, 0.9f).ToARGB();
  const uint32_t green = Vec3(0.2f, 0.9f, 0.4f).ToARGB();
  const uint32_t red = Vec3(0.9f, 0, 0).ToARGB();
  const Vec3 query = position + Vec3(0, 30, 0);
  DebugDrawSphere(query, 15, cyan);
  const float now = Now();
  for (size_t i = 0; i < closed.size(); ++i) {
    const WebNode& n = closed[i];
    DebugDrawSphere(n.position, 10, green);
    if (i == 0) DebugDrawLine(n.position, query, cyan);
    // A reserved point gets a larger red sphere round its green one.
    if (n.waypoint && n.waypoint->busyUntil > now) DebugDrawSphere(n.position, 15, red);
    if (n.parent >= 0) DebugDrawLine(n.position, closed[size_t(n.parent)].position, green);
  }
}
