// The battle's cover-point search over 300 cover markers (a cover-attack sector
// set made for each marker on every search) against the same maths with each
// marker's sector set made once beforehand.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Control/GameMgr.h"
#include "Misc/ConfigNode.h"
#include "bench/entity/CoverBench.h"
#include "persons/Person.h"

namespace {

constexpr int MARKERS = 300;

// Both benchmarks share this scene. The persons are declared before the entities built on their
// addresses, so C++ destroys them after the entities.
struct CoverField {
  Person soldierPerson{}, enemyPerson{};
  std::unique_ptr<CEntity> soldier, enemy;
  std::unique_ptr<SpecAIObjectsManager> markers;
  ConfigNode root{"entity"};
  CoverField() {
    // The node names wall and crate must stay the same as the names given to the markers below,
    // since the attack sectors are filed by marker name.
    ConfigNode* hide = root.AddChild("AnimationAb")->AddChild("mapping")->AddChild("nowpn")->AddChild("hide");
    for (const char* type : {"wall", "crate"}) {
      ConfigNode* attack = hide->AddChild(type)->AddChild("attack");
      for (int s = 0; s < 3; ++s) {
        ConfigNode* sector = attack->AddChild("sector");
        sector->AddAttribute("angle", "20");
        // The three sectors get angle_incr -40, 0 and 40 and clips 40, 41 and 42; for s = 2 that
        // is 2 * 40 - 40 = 40.
        sector->AddAttribute("angle_incr", std::to_string(s * 40 - 40));
        sector->AddAttribute("distance_far", "30");
        sector->AddChild("clip")->AddAttribute("id", std::to_string(40 + s));
      }
    }
    soldierPerson.active = enemyPerson.active = 1;
    soldierPerson.position = Vec3(0, 0, 0);
    enemyPerson.position = Vec3(400, 0, 1500);
    soldier = std::make_unique<CEntity>(&soldierPerson, 0);
    soldier->Ability<CAnimationAb>(SLOT_ANIMATION)->Load(&root);
    enemy = std::make_unique<CEntity>(&enemyPerson, 1);
    CreateAnimationHelper();
    markers = std::make_unique<SpecAIObjectsManager>();
    // The markers spiral out round the soldier at the origin, from distance 100 for marker 0 to
    // 100 + 7 * 299 = 2193 for marker 299, well inside the 5000 passed to both searches.
    for (int i = 0; i < MARKERS; ++i) {
      auto* c = new AIObjCoverPoint();
      const float a = float(i) * 0.37f;
      c->position = Vec3(std::cos(a) * float(100 + 7 * i), 0, std::sin(a) * float(100 + 7 * i));
      c->angles = Vec3(0, float(i) * 1.1f, 0);
      c->name = i % 2 ? "wall" : "crate";
      markers->Add(c);
    }
    g_Game.aiObjects = markers.get();
  }
};

// Built on the first call, which each benchmark makes before its timed loop, so the set-up is not
// measured.
CoverField& TheField() {
  static CoverField f;
  return f;
}

void BM_CoverSearch(benchmark::State& state) {
  CoverField& f = TheField();
  for (auto _ : state) {
    CoverSearch search;
    search.owner = f.soldier.get();
    search.enemy = f.enemy.get();
    benchmark::DoNotOptimize(FindCoverPoint(search, 5000.0f));
  }
}
BENCHMARK(BM_CoverSearch)->Unit(benchmark::kMicrosecond);

void BM_CoverSearchSectorsOnce(benchmark::State& state) {
  CoverField& f = TheField();
  CSoldierAH& chooser = GetAnimationHelper()->soldier;
  std::vector<SpecAIObject*> all;
  f.markers->FindByKind(AIOBJ_COVER_POINT, all);
  // Indexed by marker id rather than by place in the list, so each id must be below nextId; an id
  // without a marker leaves a null slot.
  std::vector<std::unique_ptr<AnimSectorSet>> sectors(size_t(f.markers->nextId));
  for (SpecAIObject* o : all) sectors[size_t(o->id)].reset(chooser.CreateHideAttackSectors(f.soldier.get(), o->name));
  const Vec3 own(f.soldierPerson.position), foe(f.enemyPerson.position);
  for (auto _ : state) {
    std::vector<SpecAIObject*> found;
    f.markers->FindByKindWithin(AIOBJ_COVER_POINT, own, 5000.0f, found);
    const AIObjCoverPoint* best = nullptr;
    float bestDistance = FLT_MAX;
    for (SpecAIObject* o : found) {
      auto* point = static_cast<AIObjCoverPoint*>(o);
      if (point->occupied) continue;
      // The set was made from the soldier and the marker's name alone, so place and heading must
      // be filled in before PickAnim is asked about the enemy.
      AnimSectorSet& set = *sectors[size_t(o->id)];
      set.origin = point->position;
      set.heading = point->GetAngles().y;
      if (!set.PickAnim(f.soldier.get(), foe)) continue;
      const float d = point->position.Distance(own);
      // The strict comparison keeps the first of two equally near markers; best stays null if no
      // marker passes.
      if (d < bestDistance) bestDistance = d, best = point;
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_CoverSearchSectorsOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

// The two names must match the registered functions; 3 is the goal for their ratio.
void PrintCoverRatios(RatioReporter& r) { r.Print("cover_search", "BM_CoverSearch", "BM_CoverSearchSectorsOnce", 3); }
