// The way-web search (root, radius, group and busy rules, the serial's wrap),
// its point filters, and the path tracker's smoothing and lengths.
#include <cfloat>

#include "Entity/Entity.h"
#include "Entity/Misc/PathTraking.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Platform/MsRand.h"
#include "persons/Person.h"
#include "tests/entity/NavFixture.h"

namespace navtest {
namespace {

std::vector<int> ClosedIndices(const CWebAnalizer& s) {
  std::vector<int> out;
  for (const WebNode& n : s.closed) out.push_back(n.index);
  return out;
}

TEST_F(NavTest, SearchRootRadiusGroupAndBusyRules) {
  // A chain 0-1-2 100 apart, a point of group 1 and a switched-off one linked to 0.
  const int a = Point(Vec3(0, 0, 0)), b = Point(Vec3(100, 0, 0)), c = Point(Vec3(200, 0, 0));
  const int other = Point(Vec3(0, 0, 100), 1), off = Point(Vec3(0, 0, -100));
  g_WayPoints[size_t(off)].off = 1;
  Link(a, b);
  Link(b, c);
  Link(a, other);
  Link(a, off);

  struct Case {
    const char* what;
    Vec3 from;
    float radius;
    int busy;  // way point busy until after the game time, -1 none
    std::vector<int> closed;
  } cases[] = {
      {"the root is the nearest point whatever the radius", Vec3(-5000, 0, 0), 10, -1, {a}},
      {"points 100 apart with radius 50 leave the root alone", Vec3(0, 0, 0), 50, -1, {a}},
      {"the whole group within the radius, other groups and switched-off points skipped", Vec3(0, 0, 0), 1000, -1,
       {a, b, c}},
      {"a busy point is skipped while expanding", Vec3(0, 0, 0), 1000, b, {a}},
      {"a busy point can still be the root", Vec3(100, 0, 0), 1000, b, {b, a, c}},
  };
  for (const Case& k : cases) {
    for (WayPoint& w : g_WayPoints) w.busyUntil = 0;
    if (k.busy >= 0) g_WayPoints[size_t(k.busy)].busyUntil = 10.5f;
    CWebAnalizer s;
    s.Search(k.from, k.radius);
    EXPECT_EQ(ClosedIndices(s), k.closed) << k.what;
  }
  for (WayPoint& w : g_WayPoints) w.busyUntil = 0;

  // Path distances and the back-chain from the far end.
  CWebAnalizer s;
  s.Search(Vec3(0, 0, -30), 1000);
  ASSERT_EQ(s.closed.size(), 3u);
  EXPECT_FLOAT_EQ(s.closed[0].pathDistance, 30);
  EXPECT_FLOAT_EQ(s.closed[2].step, 100);
  EXPECT_FLOAT_EQ(s.closed[2].pathDistance, 230);
  std::vector<Vec3> path;
  s.GetPath(2, path);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path.front(), Vec3(200, 0, 0));
  EXPECT_EQ(path.back(), Vec3(0, 0, 0));
  for (int bad : {-1, 3}) {
    s.GetPath(bad, path);
    EXPECT_TRUE(path.empty()) << bad;
  }

  // Another group searches its own points only; an empty group finds no root.
  s.group = 1;
  s.Search(Vec3(0, 0, 0), 1000);
  EXPECT_EQ(ClosedIndices(s), std::vector<int>{other});
  s.group = 7;
  CWebAnalizerFilter_SafeMovePoint filter;
  filter.chosenIndex = -1;
  s.filter = &filter;
  s.Search(Vec3(0, 0, 0), 1000);
  EXPECT_TRUE(s.closed.empty());
  EXPECT_EQ(filter.chosenIndex, -1);
}

TEST_F(NavTest, PointsNeverReachedStillExpandWhenTheSerialWraps) {
  const int a = Point(Vec3(0, 0, 0)), b = Point(Vec3(100, 0, 0));
  Link(a, b);
  for (int i = 0; i < 300; ++i) {
    // The mark a freshly loaded level gives every point.
    g_WayPoints[size_t(b)].visitMark = 0;
    CWebAnalizer s;
    s.Search(Vec3(0, 0, 0), 1000);
    ASSERT_EQ(ClosedIndices(s), (std::vector<int>{a, b})) << "search " << i << ", serial " << int(WebSearchSerial());
  }
}

TEST_F(NavTest, FiltersChooseTheirPoints) {
  // Root at the origin, two points 400 to either side, one 800 along z.
  const int r = Point(Vec3(0, 0, 0)), east = Point(Vec3(400, 0, 0)), west = Point(Vec3(-400, 0, 0));
  const int far = Point(Vec3(0, 0, 800));
  Link(r, east);
  Link(r, west);
  Link(r, far);
  auto run = [](CWebAnalizerFilter& f, const Vec3& reference) {
    CWebAnalizer s;
    f.reference = reference;
    s.filter = &f;
    s.Search(Vec3(0, 0, 0), 5000);
    return f.chosenIndex < 0 ? -1 : f.chosenNode->index;
  };

  // Attack: equal scores go to the later node; a blocked eye ray rules a node out.
  CWebAnalizerFilter_AttackPoint attack;
  EXPECT_EQ(run(attack, Vec3(0, 0, 0)), west);
  EXPECT_FLOAT_EQ(attack.bestScore, 500);
  AddWall(-300, -50, -250, 50);
  EXPECT_EQ(run(attack, Vec3(0, 0, 0)), east);
  // Hide: a point with a path distance in [500, 1000] hidden from the reference.
  CWebAnalizerFilter_HidePoint hide;
  walls.clear();
  EXPECT_EQ(run(hide, Vec3(0, 0, 0)), -1);
  AddWall(-50, 500, 50, 600);
  EXPECT_EQ(run(hide, Vec3(0, 0, 0)), far);
  EXPECT_FLOAT_EQ(hide.bestScore, 800);
  // Safe move: the nearest to the reference, the later on a tie (the root and
  // the far point are both 400 from it).
  CWebAnalizerFilter_SafeMovePoint safe;
  EXPECT_EQ(run(safe, Vec3(0, 0, 1000)), far);
  EXPECT_EQ(run(safe, Vec3(0, 0, 400)), far);
  EXPECT_EQ(run(safe, Vec3(0, 0, 390)), r);

  // Search and wander: no candidate leaves -1 and draws no random number; a
  // candidate is drawn.
  CWebAnalizerFilter_SearchPoint search;
  CWebAnalizerFilter_WanderPoint wander;
  for (CWebAnalizerFilter* f : {static_cast<CWebAnalizerFilter*>(&search), static_cast<CWebAnalizerFilter*>(&wander)}) {
    const uint32_t before = ms_rand_state();
    EXPECT_EQ(run(*f, Vec3(9000, 0, 9000)), -1);
    EXPECT_EQ(ms_rand_state(), before);
  }
  const uint32_t before = ms_rand_state();
  const int chosen = run(wander, Vec3(0, 0, 0));
  EXPECT_NE(ms_rand_state(), before);
  EXPECT_TRUE(chosen == east || chosen == west || chosen == far) << chosen;  // path distance in [400, 2000]
}

TEST_F(NavTest, SmoothingCutsVisibleCornersOnly) {
  const Vec3 start(-100, 0, 0);
  // One trimming step over [goal side ..., start]: the start is never a far end.
  struct Case {
    const char* what;
    std::vector<Vec3> points;
    std::vector<Wall> walls;
    bool removed;
  } cases[] = {
      {"a visible middle point goes", {Vec3(200, 0, 0), Vec3(100, 0, 100), Vec3(0, 0, 0), start}, {}, true},
      {"a wall between its neighbours keeps it",
       {Vec3(200, 0, 0), Vec3(100, 0, 100), Vec3(0, 0, 0), start},
       {{Vec3(90, -100, -10), Vec3(110, 1000, 30)}},
       false},
      {"a height step over 20 is never cut", {Vec3(200, 30, 0), Vec3(100, 0, 0), Vec3(0, 0, 0), start}, {}, false},
      {"a step of exactly 20 may be cut", {Vec3(200, 20, 0), Vec3(100, 0, 0), Vec3(0, 0, 0), start}, {}, true},
      {"the last point is never a far end", {Vec3(200, 0, 0), Vec3(100, 0, 100), start}, {}, false},
  };
  for (const Case& k : cases) {
    walls = k.walls;
    CPathTraking path;
    path.points = k.points;
    EXPECT_EQ(path.RemoveRedundantPoint(), k.removed) << k.what;
    EXPECT_EQ(path.points.size(), k.points.size() - (k.removed ? 1 : 0)) << k.what;
    if (k.removed) {
      EXPECT_EQ(path.points[1], k.points[2]) << k.what;
    }
  }

  // The whole smoothing: with clear sight the walker goes straight to the goal
  // side's last point; a wall keeps the corner; a single point stays.
  struct Smoothing {
    std::vector<Vec3> points;
    std::vector<Wall> walls;
    std::vector<Vec3> expected;
  } smoothing[] = {
      {{Vec3(200, 0, 0), Vec3(100, 0, 100), Vec3(0, 0, 0)}, {}, {Vec3(200, 0, 0)}},
      {{Vec3(200, 0, 0), Vec3(100, 0, 100), Vec3(0, 0, 0)},
       {{Vec3(90, -100, -10), Vec3(110, 1000, 30)}},
       {Vec3(200, 0, 0), Vec3(100, 0, 100)}},
      {{Vec3(200, 0, 0)}, {}, {Vec3(200, 0, 0)}},
  };
  for (const Smoothing& k : smoothing) {
    walls = k.walls;
    CPathTraking path;
    path.start = start;
    path.points = k.points;
    path.Smooth(false);
    EXPECT_EQ(path.points, k.expected) << k.points.size() << " points, " << k.walls.size() << " walls";
  }
}

TEST_F(NavTest, FindPathAttachesTheGoalWhenSeen) {
  const int w0 = Point(Vec3(0, 0, 0)), w1 = Point(Vec3(300, 0, 0)), w2 = Point(Vec3(600, 0, 0));
  Link(w0, w1);
  Link(w1, w2);
  // A wall after the first point keeps the walker on the web.
  AddWall(100, -500, 120, 100);
  const Vec3 goal(700, 0, 300);

  CPathTraking visible;
  visible.goal = goal;
  visible.FindPath();
  ASSERT_FALSE(visible.points.empty());
  EXPECT_EQ(visible.points.front(), goal);
  EXPECT_FLOAT_EQ(visible.goalGap, 0);

  // Hidden from the last two nodes: the path ends at the last node.
  AddWall(250, 120, 800, 200);
  CPathTraking hidden;
  hidden.goal = goal;
  hidden.FindPath();
  ASSERT_FALSE(hidden.points.empty());
  EXPECT_EQ(hidden.points.front(), Vec3(600, 0, 0));
  EXPECT_FLOAT_EQ(hidden.goalGap, goal.Distance(Vec3(600, 0, 0)));
  Vec3 next;
  ASSERT_TRUE(hidden.GetNextPoint(next));
  EXPECT_EQ(next, hidden.points.back());

  // No way point of the group: the record stays as it was.
  CPathTraking none;
  none.goal = goal;
  g_WayPoints.clear();
  none.FindPath();
  EXPECT_TRUE(none.points.empty());
  EXPECT_EQ(none.goalGap, FLT_MAX);
}

TEST_F(NavTest, PathLengthAndConsumption) {
  auto person = std::make_unique<Person>();
  person->active = 0;
  const Vec3 p1(100, 0, 0), goal(400, 0, 400);
  person->position = p1;
  CEntity walker(person.get(), 0);
  CPathTraking path;
  path.owner = &walker;
  EXPECT_EQ(path.GetPathLength(), 0);
  Vec3 next;
  EXPECT_FALSE(path.GetNextPoint(next));
  path.PopNextPoint();
  path.points = {goal, p1};
  EXPECT_FLOAT_EQ(path.GetPathLength(), p1.Distance(goal) + goal.Distance(p1));
  path.SetStartFromEntity(&walker);
  EXPECT_EQ(path.start, p1);
  path.PopNextPoint();
  ASSERT_TRUE(path.GetNextPoint(next));
  EXPECT_EQ(next, goal);
}

}  // namespace
}  // namespace navtest
