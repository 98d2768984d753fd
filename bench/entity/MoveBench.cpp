// The move behavior walking 100 persons along a path planned once on a
// way-point web (a zigzag of 20 points) against the same walk by direct calls:
// the next point dropped within 25 units, TurnToPoint at 200 degrees a second
// and the root motion of the walk clip. A walker at the end of the path starts
// over from the origin on both sides.
#include "bench/entity/MoveBench.h"

#include <cmath>
#include <memory>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Entity.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/PathTraking.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Entity/WalkBehaviors.h"
#include "Control/GameMgr.h"
#include "Misc/ConfigNode.h"
#include "Misc/Services.h"
#include "bench/entity/AnimationBench.h"
#include "persons/Model.h"
#include "persons/Person.h"
#include "persons/WayPoint.h"
#include "tests/entity/RootFigureModel.h"

namespace {

constexpr int WALKERS = 100;
constexpr int POINTS = 20;
constexpr int32_t MOVE_MODEL = 902;
constexpr uint32_t WALK = 1;

struct Walkers {
  std::vector<std::unique_ptr<Person>> persons;
  std::vector<std::unique_ptr<CEntity>> entities;
  std::vector<std::unique_ptr<CMoveBehavior>> moves;
  std::vector<int> next;  // the plain walk's next point (index into the path's points)
  CPathTraking path;
  ConfigNode root{"entity"};

  Walkers() {
    // The root walks 5 units a frame along the model's forward axis.
    auto m = RootFigureModel(40);
    AnimationSet& s = m->ownAnimSet;
    s.rotationKeys.push_back(D3DXQUATERNION(0, 0, 0, 1));
    for (int f = 0; f < 40; ++f) s.positionKeys.push_back(D3DXVECTOR3(5.0f * float(f), 0, 0));
    AnimTrack track;
    for (int f = 0; f < 40; ++f) track.rotationKeyIndex.push_back(0), track.positionKeyIndex.push_back(f);
    track.present = 1;
    s.tracks = {track, track};
    s.motions[WALK].firstFrame = 0, s.motions[WALK].lastFrame = 39, s.motions[WALK].loopFrame = 0;
    s.motions[WALK].present = 1;
    g_Models.models[MOVE_MODEL] = std::move(m);
    root.AddChild("AnimationAb")->AddChild("mapping")->AddChild("nowpn")->AddChild("move")->AddChild("walk")
        ->AddChild("forward")->AddChild("normal")->AddAttribute("id", std::to_string(WALK));
    CreateAnimationHelper();
    GetGameClock()->frameDelta = 0.1f;
    for (int i = 0; i < WALKERS; ++i) {
      auto p = std::make_unique<Person>();
      p->modelIndex = MOVE_MODEL;
      p->active = 1;
      for (int b = 0; b < PERSON_BONE_SLOTS; ++b) p->boneTrackMaps[0][b] = b;
      p->trackA.motion = WALK;
      auto e = std::make_unique<CEntity>(p.get(), i);
      e->Ability<CAnimationAb>(SLOT_ANIMATION)->Load(&root);
      e->DeleteAbility(SLOT_MOVER);  // the root motion moves the person itself
      persons.push_back(std::move(p));
      entities.push_back(std::move(e));
    }
    Plan();
    moves.resize(WALKERS);
    next.resize(WALKERS);
    for (int i = 0; i < WALKERS; ++i) Restart(i);
  }

  // The zigzag web, searched once from the origin to its far end; every ray
  // is blocked, so that the path keeps each of its points.
  void Plan() {
    g_WayPoints.clear();
    for (int k = 0; k < POINTS; ++k) {
      WayPoint w;
      w.group = 0;
      w.enabled = 1;
      w.position = Vec3(k % 2 ? 150.0f : -150.0f, 0, 300.0f * float(k));
      if (k > 0) w.links.push_back(uint16_t(k - 1));
      if (k + 1 < POINTS) w.links.push_back(uint16_t(k + 1));
      w.linkCount = int32_t(w.links.size());
      g_WayPoints.push_back(w);
    }
    g_App.physics.rayCastAny = [](const D3DXVECTOR3&, const D3DXVECTOR3&, float, uint32_t, int) { return true; };
    CWebAnalizer search;
    search.SetEntity(entities[0].get());
    CWebAnalizerFilter_SafeMovePoint far;
    far.reference = Vec3(g_WayPoints.back().position);
    search.filter = &far;
    search.Search(Vec3(0, 0, 0), 1e6f);
    path.owner = entities[0].get();
    path.SetFromSearch(&search, far.chosenIndex);
    g_App.physics.rayCastAny = nullptr;
    g_WayPoints.clear();
  }

  void Restart(int i) {
    Person& p = *persons[size_t(i)];
    p.position = Vec3(0, 0, 0);
    p.yaw = -HALF_PI_F;
    CPathTraking own = path;
    own.owner = entities[size_t(i)].get();
    moves[size_t(i)] = std::make_unique<CMoveBehavior>(own);
    moves[size_t(i)]->SetEntity(entities[size_t(i)].get());
    moves[size_t(i)]->Activate();
    next[size_t(i)] = int(path.points.size()) - 1;
  }

  void Step(int i, float& t) { AdvanceClipFrames(*persons[size_t(i)], t); }
};

Walkers& TheWalkers() {
  static Walkers w;
  return w;
}

void BM_MoveBehavior(benchmark::State& state) {
  Walkers& w = TheWalkers();
  for (int i = 0; i < WALKERS; ++i) w.Restart(i);
  float t = 0;
  int64_t restarts = 0;
  for (auto _ : state)
    for (int i = 0; i < WALKERS; ++i) {
      w.Step(i, t);
      if (w.moves[size_t(i)]->Update()) w.Restart(i), ++restarts;
    }
  // The same on both sides: the walks are as long.
  state.counters["restarts_per_1000_steps"] = 1000.0 * double(restarts) / double(state.iterations() * WALKERS);
}
BENCHMARK(BM_MoveBehavior)->Unit(benchmark::kMicrosecond);

void BM_MovePlain(benchmark::State& state) {
  Walkers& w = TheWalkers();
  for (int i = 0; i < WALKERS; ++i) w.Restart(i);
  const std::vector<Vec3>& points = w.path.points;
  std::vector<CAnimationAb*> anims;
  for (auto& e : w.entities) anims.push_back(e->Ability<CAnimationAb>(SLOT_ANIMATION));
  float t = 0;
  int64_t restarts = 0;
  for (auto _ : state) {
    for (int i = 0; i < WALKERS; ++i) {
      w.Step(i, t);
      int& k = w.next[size_t(i)];
      if (points[size_t(k)].DistanceXZ(Vec3(w.persons[size_t(i)]->position)) < 25.0f && --k < 0) {
        w.Restart(i), ++restarts;
        continue;
      }
      anims[size_t(i)]->TurnToPoint(points[size_t(k)], 200.0f);
      anims[size_t(i)]->ApplyRootMotion();
    }
  }
  state.counters["restarts_per_1000_steps"] = 1000.0 * double(restarts) / double(state.iterations() * WALKERS);
}
BENCHMARK(BM_MovePlain)->Unit(benchmark::kMicrosecond);

}  // namespace

void PrintMoveRatios(RatioReporter& r) { r.Print("move_behavior", "BM_MoveBehavior", "BM_MovePlain", 1.5); }
