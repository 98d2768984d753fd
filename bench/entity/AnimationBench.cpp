// The animation ability's root motion for 100 persons against a plain loop that
// samples the same root keys (slerp, lerp), inverts and multiplies the two
// matrices and moves the person; and the chooser's stay pick by path against
// the same weighted pick on a node looked up once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Misc/ConfigNode.h"
#include "bench/entity/AnimationBench.h"
#include "persons/Model.h"
#include "persons/Person.h"
#include "tests/entity/RootFigureModel.h"

namespace {

constexpr int PERSONS = 100;
constexpr int32_t BENCH_MODEL = 901;
constexpr uint32_t WALK = 1;

// Persons and entities are held by pointer, so the raw pointers between them stay valid while the
// vectors grow. Members are destroyed in reverse order, so the entities go before the persons they
// were built on.
struct Figures {
  std::vector<std::unique_ptr<Person>> persons;
  std::vector<std::unique_ptr<CEntity>> entities;
  std::vector<CAnimationAb*> abilities;  // as a behavior holds its entity's
  ConfigNode root{"entity"};
  Figures() {
    auto m = RootFigureModel(40);
    AnimationSet& s = m->ownAnimSet;
    for (int f = 0; f < 40; ++f) {
      const float a = 0.01f * float(f);
      // A quaternion holds half the angle, so each frame turns the root by 0.02 radians about y
      // and moves it 5 units along x: frame 10 is at 0.2 radians and x = 50.
      s.rotationKeys.push_back(D3DXQUATERNION(0, std::sin(a), 0, std::cos(a)));
      s.positionKeys.push_back(D3DXVECTOR3(5.0f * float(f), 0, 0));
    }
    AnimTrack track;
    // Frame f uses key f, 40 of each, so the last frame that can be blended with a following one
    // is 38.
    for (int f = 0; f < 40; ++f) track.rotationKeyIndex.push_back(f), track.positionKeyIndex.push_back(f);
    track.present = 1;
    s.tracks = {track, track};
    s.motions[WALK].firstFrame = 0, s.motions[WALK].lastFrame = 39, s.motions[WALK].loopFrame = 0;
    s.motions[WALK].present = 1;
    g_Models.models[BENCH_MODEL] = std::move(m);

    // This is the branch the stay pick chooses from, with six clips, 20 to 25. It must be complete
    // before the abilities load from root below.
    ConfigNode* stay = root.AddChild("AnimationAb")->AddChild("mapping")->AddChild("nowpn")->AddChild("stay");
    for (int i = 0; i < 6; ++i) stay->AddChild("clip")->AddAttribute("id", std::to_string(20 + i));
    for (int i = 0; i < PERSONS; ++i) {
      auto p = std::make_unique<Person>();
      p->modelIndex = BENCH_MODEL;
      p->active = 1;
      for (int b = 0; b < PERSON_BONE_SLOTS; ++b) p->boneTrackMaps[0][b] = b;
      p->trackA.motion = WALK;
      auto e = std::make_unique<CEntity>(p.get(), i);
      abilities.push_back(e->Ability<CAnimationAb>(SLOT_ANIMATION));
      abilities.back()->Load(&root);
      persons.push_back(std::move(p));
      entities.push_back(std::move(e));
    }
    // BM_PickStay takes its chooser from this helper, so it has to exist before that benchmark
    // runs.
    CreateAnimationHelper();
  }
  void Step(int i, float& t) { AdvanceClipFrames(*persons[size_t(i)], t); }
};

Figures& TheFigures() {
  static Figures f;
  return f;
}

D3DXMATRIX PlainKey(const AnimationSet& s, const AnimTrack& t, float f) {
  const int k = int(f);
  const float w = f - float(k);
  D3DXQUATERNION q;
  D3DXVECTOR3 at;
  D3DXQuaternionSlerp(&q, &s.rotationKeys[size_t(t.rotationKeyIndex[size_t(k)])],
                      &s.rotationKeys[size_t(t.rotationKeyIndex[size_t(k + 1)])], w);
  D3DXVec3Lerp(&at, &s.positionKeys[size_t(t.positionKeyIndex[size_t(k)])],
               &s.positionKeys[size_t(t.positionKeyIndex[size_t(k + 1)])], w);
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &q);
  m._41 = at.x, m._42 = at.y, m._43 = at.z;
  return m;
}

void BM_RootMotion(benchmark::State& state) {
  Figures& f = TheFigures();
  float t = 0;
  for (auto _ : state)
    for (int i = 0; i < PERSONS; ++i) {
      // Both root motion benchmarks make this call inside the timed loop, so its cost is on both
      // sides.
      f.Step(i, t);
      f.abilities[size_t(i)]->ApplyRootMotion();
    }
}
BENCHMARK(BM_RootMotion)->Unit(benchmark::kMicrosecond);

void BM_RootMotionPlain(benchmark::State& state) {
  Figures& f = TheFigures();
  const AnimationSet& s = g_Models.models[BENCH_MODEL]->ownAnimSet;
  float t = 0;
  for (auto _ : state)
    for (int i = 0; i < PERSONS; ++i) {
      f.Step(i, t);
      Person& p = *f.persons[size_t(i)];
      const D3DXMATRIX cur = PlainKey(s, s.tracks[1], p.trackA.frame), prev = PlainKey(s, s.tracks[1], p.trackA.lastFrame);
      D3DXMATRIX inv, delta, yaw;
      D3DXMatrixInverse(&inv, nullptr, &prev);
      // With row vectors this expresses the current key in the space of the previous one: the move
      // and turn made since lastFrame. Here that is 1.3 frames, or 6.5 units and 0.026 radians.
      D3DXMatrixMultiply(&delta, &cur, &inv);
      D3DXVECTOR3 axis(1, 0, 0), turned, move(delta._41, delta._42, delta._43), world;
      // Turning the x axis by the delta and taking its angle gives the change of heading; a normal
      // transform leaves the translation out.
      D3DXVec3TransformNormal(&turned, &axis, &delta);
      D3DXMatrixRotationY(&yaw, p.yaw);
      // Uses the yaw from before this step, so it has to come before the yaw is updated.
      D3DXVec3TransformNormal(&world, &move, &yaw);
      // A turn of +0.026 gives atan2 a negative angle, hence the subtraction. Adding a full turn
      // before fmod keeps the result from going negative: 6.28 becomes about 0.023.
      p.yaw = std::fmod(p.yaw - std::atan2(turned.z, turned.x) + 6.2831855f, 6.2831855f);
      p.position = Vec3(p.position) + Vec3(world);
    }
}
BENCHMARK(BM_RootMotionPlain)->Unit(benchmark::kMicrosecond);

void BM_PickStay(benchmark::State& state) {
  Figures& f = TheFigures();
  CSoldierAH& chooser = GetAnimationHelper()->soldier;
  for (auto _ : state)
    for (int i = 0; i < PERSONS; ++i) benchmark::DoNotOptimize(chooser.PickStayAnim(f.entities[size_t(i)].get()));
}
BENCHMARK(BM_PickStay)->Unit(benchmark::kMicrosecond);

void BM_PickStayCached(benchmark::State& state) {
  Figures& f = TheFigures();
  // Looked up before timing starts, one node per entity in the same order, so that the loop
  // measures the pick without the path search.
  std::vector<const ConfigNode*> nodes;
  for (auto& e : f.entities)
    nodes.push_back(e->Ability<CAnimationAb>(SLOT_ANIMATION)->GetMapping()->Root()->GetChildByPath("nowpn/stay"));
  for (auto _ : state)
    for (int i = 0; i < PERSONS; ++i)
      benchmark::DoNotOptimize(PickDescriptor(f.entities[size_t(i)].get(), nodes[size_t(i)]));
}
BENCHMARK(BM_PickStayCached)->Unit(benchmark::kMicrosecond);

}  // namespace

// The time is shared by all persons and moves 0.7 per call, so neighbours sample different frames.
// Wrapping at 37 keeps frame below 38.3, within what PlainKey can blend, and lastFrame is always
// 1.3 behind, never across the loop: t = 36.4 gives 36.4 and 37.7, the next call about 0.1 and
// 1.4.
void AdvanceClipFrames(Person& p, float& t) {
  p.trackA.lastFrame = std::fmod(t, 37.0f);
  p.trackA.frame = p.trackA.lastFrame + 1.3f;
  t += 0.7f;
}

void PrintAnimationRatios(RatioReporter& r) {
  r.Print("root_motion", "BM_RootMotion", "BM_RootMotionPlain", 1.5);
  r.Print("chooser_pick", "BM_PickStay", "BM_PickStayCached", 2.0);
}
