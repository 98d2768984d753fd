// The hero's instant shot, the muzzle state and fire hold, beams and radar
// dots, and the spent cases (hand-made persons and tools, a fake level ray).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Combat/Traces.h"
#include "Combat/Casings.h"
#include "Combat/Bullets.h"
#include "Combat/PersonFire.h"
#include "Combat/PersonGunshot.h"
#include "Combat/Projectiles.h"
#include "Combat/ScriptShot.h"
#include "Combat/WeaponMuzzle.h"
#include "persons/PersonSlide.h"
#include "Render/Lights.h"
#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "Misc/SharedState.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "Hero/HeroController.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Misc/HeroRecords.h"
#include "persons/AnimationSet.h"
#include "Hero/HeroMotionController.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"
#include "PersonsWorld/PersonFrameEvents.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tools/ToolEffects.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

constexpr int32_t kHero = 0, kSoldier = 1, kTool = 9901;
const D3DXVECTOR3 kEye(0, 150, 0), kAim(0, 0, 1);

ToolDesc& AddTool(int32_t id) {
  ToolDesc d;
  d.toolId = id;
  d.loaded = true;
  ToolRecords.push_back(d);
  ToolIndex[size_t(id)] = int32_t(ToolRecords.size() - 1);
  return ToolRecords.back();
}

// A level ray that meets a wall across z = wallZ (none when wallZ is 0) and
// the floor at y = 0.
struct FakeLevel {
  float wallZ = 0;
  bool Cast(const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float len, D3DXVECTOR3* point, D3DXVECTOR3* normal,
            uint8_t* material) const {
    const D3DXVECTOR3 to = from + dir * len;
    if (wallZ != 0 && from.z < wallZ && to.z >= wallZ) {
      const float t = (wallZ - from.z) / (to.z - from.z);
      *point = from + (to - from) * t;
      *normal = D3DXVECTOR3(0, 0, -1);
      *material = 1;
      return true;
    }
    if (from.y >= 0 && to.y < 0) {
      const float t = from.y / (from.y - to.y);
      *point = from + (to - from) * t;
      *normal = D3DXVECTOR3(0, 1, 0);
      *material = 1;
      return true;
    }
    return false;
  }
};

class WeaponFireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolRecords.assign(1, ToolDesc());
    ToolIndex.fill(0);
    ToolDesc& t = AddTool(kTool);
    t.setI32(tool::PrimaryShot + tool::ShotRange, 5000);
    t.setI32(tool::PrimaryShot + tool::ShotDamage, 10);
    t.setI32(tool::SecondaryShot + tool::ShotRange, 5000);
    t.setI32(tool::SecondaryShot + tool::ShotDamage, 10);
    AddTool(9900) = ToolRecords[size_t(ToolIndex[kTool])];
    ToolRecords.back().toolId = 9900;
    savedPhysics_ = PhysicsOn;
    PhysicsOn = 1;
    physics_->rayCastHitInfo = [this](const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float len, uint32_t,
                                      D3DXVECTOR3* point, D3DXVECTOR3* normal, uint8_t* material, float*) {
      return level_.Cast(from, dir, len, point, normal, material);
    };
    entity_->personEntityGroup = [this](int32_t person) { return groups_[size_t(person)]; };
    entity_->postDamageEvent = [this](int32_t target, int32_t, float amount, float, int kind, int, const D3DXVECTOR3&,
                                      const D3DXVECTOR3&, float) { events_.push_back({target, amount, kind}); };
    // The main view is the camera's own flag; the zoom is the hero's record.
    g_Camera.viewFlag = 1;
    zoom_ = 0.0f;
    app_->actionDown = [this](int action) { return held_.count(action) != 0; };
    // The real person trace is kept for the tests that want it.
    WirePersonFireServices();
    realPersonTrace_ = combat_->tracePersonShot;
    combat_->impactSound = [this](int32_t set, int32_t material, const D3DXVECTOR3&) {
      sounds_.push_back({set, material});
    };
    // The soldier stands 1000 ahead; the fake person trace honours the end.
    combat_->tracePersonShot = [this](const D3DXVECTOR3& s, const D3DXVECTOR3&, const D3DXVECTOR3& e, int32_t,
                               D3DXVECTOR3* point, uint8_t* material, D3DXVECTOR3* normal, int32_t* bone) {
      if (e.z < 1000) return -1;
      *point = s + kAim * 1000;
      *material = victimMaterial_;
      *normal = -kAim;
      *bone = 0;
      return kSoldier;
    };
    MainHeroIndex = kHero;
    SecondHeroIndex = -1;
    HeroMutantMode = 0;
    AddPerson(kHero, D3DXVECTOR3(0, 0, 0), 0);
    AddPerson(kSoldier, D3DXVECTOR3(0, 0, 1000), 0);
    ClearCasings();
    g_CasingAssets.loaded = true;  // no files: cases are drawn through the hook
    ClearPersonMuzzles();
    FrameStep = 1.0f;
  }
  void TearDown() override {
    g_Camera.viewFlag = 1;
    zoom_ = 0.0f;
    FreePersons();
    g_Persons.count = 0;
    g_Models.models[0].reset();
    PhysicsOn = savedPhysics_;
    HeroMutantMode = 0;
    ClearCasings();
    MainHeroIndex = -1;
  }
  // A person with a model whose only collider has the given part class.
  void AddPerson(int32_t slot, const D3DXVECTOR3& at, uint8_t partClass) {
    AllocPerson(slot);
    g_Persons.count = std::max(g_Persons.count, slot + 1);
    Person& p = *GetPerson(slot);
    p.position = at;
    p.slotUsed = p.active = 1;
    p.aiTarget = -1;
    p.health = 100;
    if (!g_Models.models[0]) g_Models.models[0] = std::make_unique<Model>();
    g_Models.models[0]->loaded = true;
    g_Models.models[0]->colliders.resize(1);
    g_Models.models[0]->colliders[0].damageClass = partClass;
    p.modelIndex = 0;
  }
  uint8_t Fire(int32_t tool = kTool, uint8_t secondary = 0) {
    return PersFireWeaponAlong(kHero, tool, secondary, kEye, kAim);
  }

  struct Event {
    int32_t target;
    float amount;
    int kind;
  };
  struct Sound {
    int32_t set, material;
  };
  ScopedServiceGroup<PhysicsServices> physics_{g_App.physics};
  ScopedServiceGroup<EntityServices> entity_{g_App.entity};
  ScopedServiceGroup<LevelServices> levelServices_{g_App.level};
  ScopedServiceGroup<RenderServices> render_{g_App.render};
  ScopedServiceGroup<ApplicationServices> app_{g_App.app};
  ScopedServiceGroup<CombatServices> combat_{g_App.combat};
  decltype(CombatServices::tracePersonShot) realPersonTrace_;
  FakeLevel level_;
  std::vector<int32_t> groups_ = std::vector<int32_t>(PERSON_TABLE_SIZE, -1);
  std::vector<Event> events_;
  std::vector<Sound> sounds_;
  std::set<int> held_;
  uint8_t victimMaterial_ = FLESH_MATERIAL;
  ScopedGameTime gameTime_{100.0f};
  float& worldTime_ = g_FrameTiming.gameTime;
  float& zoom_ = g_HeroZoom.angle;
  uint8_t savedPhysics_ = 0;
};

TEST_F(WeaponFireTest, ShotDamageFollowsPartClassAndEntityGroups) {
  struct Case {
    uint8_t partClass;
    int32_t heroGroup, soldierGroup;
    size_t events;
    float amount;
  } cases[] = {
      {1, 1, 2, 1, 30},   // a head hit: three times the rolled damage
      {18, 1, 2, 1, 10},  // classes of 18 and up: the rolled damage
      {5, 1, 2, 1, 20},
      {1, 3, 3, 0, 0},    // the shooter's own entity group: effects only
      {1, 1, -1, 0, 0},   // no entity: effects and the last hit only
  };
  for (const Case& c : cases) {
    events_.clear();
    g_Models.models[0]->colliders[0].damageClass = c.partClass;
    groups_[kHero] = c.heroGroup;
    groups_[kSoldier] = c.soldierGroup;
    EXPECT_EQ(Fire(), SHOT_PERSON) << int(c.partClass);
    ASSERT_EQ(events_.size(), c.events) << int(c.partClass);
    if (c.events) {
      EXPECT_EQ(events_[0].target, kSoldier);
      EXPECT_FLOAT_EQ(events_[0].amount, c.amount);
      EXPECT_EQ(events_[0].kind, 4);
    }
    const PersonDeathHit hit = ReadDeathHit(*GetPerson(kSoldier));
    EXPECT_FLOAT_EQ(hit.strength, 30.0f);
    EXPECT_FLOAT_EQ(hit.point.z, 1000.0f);
  }
}

TEST_F(WeaponFireTest, ResultsSoundsAndCover) {
  struct Case {
    const char* what;
    float wallZ;
    int32_t kind;
    uint8_t material;
    int32_t tool;
    uint8_t result;
    std::vector<int32_t> sets;
  } cases[] = {
      {"flesh, 9900", 0, 0, FLESH_MATERIAL, 9900, SHOT_PERSON, {3}},
      {"wall, 9900", 500, 0, FLESH_MATERIAL, 9900, SHOT_SURFACE, {1}},
      {"flesh, 9901", 0, 0, FLESH_MATERIAL, kTool, SHOT_PERSON, {1}},
      // Flesh sound, then the surface sound of a person counted as a surface.
      {"armour", 0, 0, 14, kTool, SHOT_SURFACE, {1, 1}},
      {"turret", 0, KIND_TURRET, FLESH_MATERIAL, kTool, SHOT_SURFACE, {1}},
  };
  groups_[kHero] = 1;
  groups_[kSoldier] = 2;
  for (const Case& c : cases) {
    events_.clear();
    sounds_.clear();
    level_.wallZ = c.wallZ;
    victimMaterial_ = c.material;
    GetPerson(kSoldier)->group = c.kind;
    EXPECT_EQ(Fire(c.tool), c.result) << c.what;
    std::vector<int32_t> sets;
    for (const Sound& s : sounds_) sets.push_back(s.set);
    EXPECT_EQ(sets, c.sets) << c.what;
    // A wall in front hides the soldier: no damage.
    EXPECT_EQ(events_.size(), c.wallZ != 0 ? 0u : 1u) << c.what;
  }
  // Nothing hit, and nothing done outside the main view.
  GetPerson(kSoldier)->position.z = 9000;
  combat_->tracePersonShot = realPersonTrace_;
  EXPECT_EQ(Fire(), SHOT_NOTHING);
  g_Camera.viewFlag = 0;  // a sky or mirror pass
  level_.wallZ = 500;
  sounds_.clear();
  EXPECT_EQ(Fire(), SHOT_NOTHING);
  EXPECT_TRUE(sounds_.empty());
}

TEST_F(WeaponFireTest, MutantModesShapeTheLastHit) {
  struct Case {
    int32_t mode;
    uint8_t secondary;
    float strength;
    uint8_t kind;
  } cases[] = {{0, 0, 30, 0}, {98, 0, 90, 15}, {99, 0, 150, 16}, {100, 0, 210, 17}, {100, 1, 0, 17}};
  for (const Case& c : cases) {
    HeroMutantMode = c.mode;
    Fire(kTool, c.secondary);
    const PersonDeathHit hit = ReadDeathHit(*GetPerson(kSoldier));
    EXPECT_FLOAT_EQ(hit.strength, c.strength) << c.mode;
    EXPECT_EQ(hit.kind, c.kind) << c.mode;
    if (c.mode >= 99) { EXPECT_GT(hit.direction.y, 0.5f) << "the push lifts"; }
  }
}

// The mutant hero's bare hands (tool 9901, his ability set's hands tool) on a
// hit frame of his strike (motion 98): the strike hits the soldier ahead as
// the set's strike mode and takes the strike's energy from the set; it loads
// nothing and flashes nothing. Without the energy for a strike the hit still
// lands and nothing is taken; the strike of the secondary part (motion 101)
// is the set's drain, not a hit. In a plain hero's hands the same tool fires.
TEST_F(WeaponFireTest, TheMutantHerosBareHandsStrikeTheSoldierAndSpendHisEnergy) {
  ScopedServiceGroup<HeroServices> heroServices(g_App.hero);
  ScopedServiceGroup<PersonsWorldServices> world(g_App.personsWorld);
  ScopedServiceGroup<ToolServices> toolServices(g_App.tools);
  WireHeroServices();
  HeroStateAbilities* saved = g_HeroState;
  HeroStateAbilities state;
  g_HeroState = &state;
  state.CreateMutantAbilities(true);
  MutantAbilities& set = *state.abilities;
  ASSERT_EQ(set.handsToolId, kTool);
  set.useCost = 10;
  // The hero's record for the frame events, as the game's wiring fills it.
  world->heroViewState = [](HeroViewState* v) {
    *v = HeroViewState();
    if (const MutantAbilities* a = g_HeroState ? g_HeroState->abilities : nullptr) {
      v->hasAbilities = 1;
      v->abilityToolId = a->handsToolId;
    }
    return true;
  };
  combat_->persFireWeapon = [](int32_t person, int32_t tool, uint8_t secondary) {
    return PersFireWeapon(person, tool, secondary);
  };
  std::vector<std::string> fired;
  toolServices->consumeHeroShotAmmo = [&](bool) { fired.push_back("ammo"); };
  combat_->startMuzzleFlash = [&](int32_t, bool, int32_t) { fired.push_back("flash"); };
  g_Camera.eye = kEye;
  g_Camera.target = kEye + kAim * 500.0f;
  groups_[kHero] = 1;
  groups_[kSoldier] = 2;
  AnimationSet anims;
  Person& hero = *GetPerson(kHero);
  struct Case {
    const char* what;
    uint32_t motion;
    float energy;
    bool mutant;
    size_t hits;
    float energyAfter;
    std::vector<std::string> fired;
  } cases[] = {
      {"a strike", 98, 50, true, 1, 40, {}},
      {"a strike without the energy", 98, 5, true, 1, 5, {}},
      {"the secondary strike", 101, 50, true, 0, 50, {}},
      {"a plain hero's shot", 98, 50, false, 1, 50, {"ammo", "flash"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.mutant) state.DeleteMutantAbilities();
    if (state.abilities) state.abilities->energy = c.energy;
    events_.clear();
    fired.clear();
    hero.trackA.motion = c.motion;
    PersonFrameEvents(kHero, hero.trackA, anims, kTool, -1, 0, 1);
    ASSERT_EQ(events_.size(), c.hits);
    if (c.hits) {
      EXPECT_EQ(events_[0].target, kSoldier);
      EXPECT_GT(events_[0].amount, 0.0f);
      // A strike is one of the set's strike modes (kinds 15 to 17).
      EXPECT_EQ(ReadDeathHit(*GetPerson(kSoldier)).kind >= 15, c.mutant);
    }
    if (state.abilities) EXPECT_FLOAT_EQ(state.abilities->energy, c.energyAfter);
    EXPECT_EQ(fired, c.fired);
  }
  g_HeroState = saved;
}

// A shot person takes the hero as its enemy and faces him, unless a script
// drives it: then it keeps its course.
TEST_F(WeaponFireTest, AScriptDrivenVictimKeepsItsCourse) {
  groups_[kHero] = 1;
  groups_[kSoldier] = 2;
  for (bool scripted : {false, true}) {
    SCOPED_TRACE(scripted ? "scripted" : "free");
    Person& soldier = *GetPerson(kSoldier);
    soldier.aiTarget = -1;
    soldier.motionBase = 0;
    ScriptStateOf(kSoldier).scriptControl[0] = ScriptStateOf(kSoldier).scriptControl[1] = scripted ? 1 : 0;
    EXPECT_EQ(Fire(), SHOT_PERSON);
    EXPECT_EQ(soldier.aiTarget, scripted ? -1 : kHero);
  }
  ScriptStateOf(kSoldier).scriptControl[0] = ScriptStateOf(kSoldier).scriptControl[1] = 0;
}

TEST_F(WeaponFireTest, GrenadeThrowOnlyWithPhysicsOff) {
  EXPECT_FALSE(CanPersThrowGrenade(kSoldier));
  PhysicsOn = 0;
  EXPECT_FALSE(CanPersThrowGrenade(kSoldier)) << "no motion set";
  EXPECT_FALSE(CanPersThrowGrenade(77));
}

TEST_F(WeaponFireTest, FlashRollIsAMultipleOfTheStep) {
  ms_srand(7);
  std::set<int> seen;
  for (int i = 0; i < 500; ++i) {
    const float degrees = D3DXToDegree(FlashRoll(1, 45));
    const float steps = degrees / 45.0f;
    EXPECT_NEAR(steps, std::round(steps), 1e-3);
    EXPECT_GE(degrees, 0.0f);
    EXPECT_LE(degrees, 4500.0f);
    seen.insert(int(std::round(steps)));
  }
  EXPECT_GT(seen.size(), 20u);
  EXPECT_EQ(FlashRoll(0, 45), 0.0f);
  const float free = FlashRoll(1, 0);
  EXPECT_LE(std::fabs(free), 3.14f);
}

TEST_F(WeaponFireTest, StartMuzzleFlashSetsThePartsState) {
  ToolDesc& t = *FindTool(kTool);
  t.parts[0].setU8(wpart::Flash, 1);
  t.parts[0].setU8(wpart::CasingCount, 1);
  t.parts[1].setU8(wpart::CasingCount, 1);
  worldTime_ = 2.5f;
  StartMuzzleFlash(kSoldier, false, kTool);
  const MuzzleState& s = PersonMuzzles[kSoldier].parts[0];
  EXPECT_EQ(s.flashActive, 1);
  EXPECT_EQ(s.casingPending, 1);
  EXPECT_FLOAT_EQ(s.shotTime, 2500.0f);
  // While zoomed a tool's cases are not ejected; a part without a flash shows none.
  zoom_ = 10;
  StartMuzzleFlash(kSoldier, true, kTool);
  EXPECT_EQ(PersonMuzzles[kSoldier].parts[1].flashActive, 0);
  EXPECT_EQ(PersonMuzzles[kSoldier].parts[1].casingPending, 0);
}

TEST_F(WeaponFireTest, FireHoldByMotionKeyAndGrenade) {
  g_WeaponSlots.grenadeTool = 500;
  struct Case {
    uint32_t motion;
    int32_t tool;
    int heldAction;
    int answer;
  } cases[] = {
      {98, kTool, HERO_ACTION_FIRE, 1},  {98, kTool, -1, 0},    {99, 500, -1, 0},
      {98, 500, -1, 2},                  {101, 500, -1, 2},     {102, kTool, HERO_ACTION_STRIKE, 1},
      {102, kTool, -1, 0},               {40, kTool, -1, 1},
  };
  for (const Case& c : cases) {
    held_ = {c.heldAction};
    Person& hero = *GetPerson(kHero);
    hero.trackA.motion = c.motion;
    PersonWeaponTool(hero) = c.tool;
    EXPECT_EQ(CheckHeroFireHold(kHero), c.answer) << c.motion << " " << c.tool;
  }
  EXPECT_EQ(CheckHeroFireHold(kSoldier), 1) << "anyone else goes on";
  g_WeaponSlots.grenadeTool = 0;
}

TEST_F(WeaponFireTest, BeamEndsAtTheWallAndRadarReach) {
  level_.wallZ = 800;
  const D3DXVECTOR3 end = DrawWeaponBeam(D3DXVECTOR3(0, 100, 0), kAim, BEAM_LENGTH, true, 1, 0xFFFF0000u, kHero);
  EXPECT_NEAR(end.z, 800, 1e-2);
  level_.wallZ = 0;
  const D3DXVECTOR3 open = DrawWeaponBeam(D3DXVECTOR3(0, 100, 0), kAim, BEAM_LENGTH, true, 1, 0xFFFF0000u, kHero);
  EXPECT_NEAR(open.z, 5000, 1e-2);

  float x = 0, y = 0;
  EXPECT_TRUE(RadarDotPlace(D3DXVECTOR3(0, 0, 0), 0, D3DXVECTOR3(3500, 0, 0), 800, &x, &y));
  EXPECT_NEAR(std::hypot(x - (800 - 106), y - (100 - 6)), 100.0f, 1e-2) << "at the rim";
  EXPECT_FALSE(RadarDotPlace(D3DXVECTOR3(0, 0, 0), 0, D3DXVECTOR3(3501, 0, 0), 800, &x, &y));
  EXPECT_FALSE(RadarDotPlace(D3DXVECTOR3(0, 0, 0), 0, D3DXVECTOR3(0, 3501, 0), 800, &x, &y));
}

// The radar shows, while the tool effects' markers are on, the persons that
// are in play, alive, acting and playing a motion of their own, within its
// reach around the hero.
TEST_F(WeaponFireTest, TheRadarCountsTheActingPersonsAroundTheHeroWhileTheMarkersAreOn) {
  struct Case {
    const char* what;
    D3DXVECTOR3 at;
    void (*change)(Person&);
    bool acting, shown;
  } cases[] = {
      {"acting, in reach", D3DXVECTOR3(1000, 0, 0), [](Person&) {}, true, true},
      {"beyond the reach", D3DXVECTOR3(3600, 0, 0), [](Person&) {}, true, false},
      {"dead", D3DXVECTOR3(100, 0, 0), [](Person& p) { p.dead = 1; }, false, false},
      {"no AI action", D3DXVECTOR3(100, 0, 0), [](Person& p) { p.aiState = 0; }, false, false},
      {"playing its base motion", D3DXVECTOR3(100, 0, 0), [](Person& p) { p.trackA.motion = p.trackB.motion = 7; },
       false, false},
      {"acting in its second track", D3DXVECTOR3(100, 0, 0), [](Person& p) { p.trackA.motion = 7; }, true, true},
  };
  for (const Case& c : cases) {
    constexpr int32_t kOther = 2;
    AddPerson(kOther, c.at, 0);
    Person& p = *GetPerson(kOther);
    p.spawned = p.placed = 1;
    p.aiState = 1;
    p.motionBase = 7;
    p.trackA.motion = 9, p.trackB.motion = 13;
    c.change(p);
    GetPerson(kSoldier)->spawned = 0;  // the soldier is out of play here
    g_ToolEffects.personMarkers = 0;
    EXPECT_EQ(DrawPersonMarkers(), -1) << c.what;
    g_ToolEffects.personMarkers = 1;
    EXPECT_EQ(DrawPersonMarkers(), c.shown ? 1 : 0) << c.what;
    EXPECT_EQ(ShowsOnRadar(p), c.acting) << c.what;
  }
  g_ToolEffects.personMarkers = 0;
}

// Another person's shot leaves its eye for the centre of its aim target (the
// field the battle sets), or, without one, along its facing and aim yaw; the
// hero's own shot follows the camera. The camera looks at the person in front
// of the soldier throughout. The fake person trace takes the nearest box the
// line crosses.
TEST_F(WeaponFireTest, AnotherPersonShootsAtItsAimTargetNotAlongTheCamera) {
  constexpr int32_t kSide = 2, kFront = 3;
  AddPerson(kSide, D3DXVECTOR3(0, 0, 1500), 0);   // the soldier's +z side
  AddPerson(kFront, D3DXVECTOR3(500, 0, 1000), 0);  // ahead of the soldier (+x)
  for (int32_t i : {kHero, kSoldier, kSide, kFront}) {
    GetPerson(i)->boxMin = D3DXVECTOR3(-30, 0, -30);
    GetPerson(i)->boxMax = D3DXVECTOR3(30, 180, 30);
    groups_[size_t(i)] = i == kHero ? 0 : i == kSoldier ? 1 : 2;
  }
  g_Camera.eye = D3DXVECTOR3(0, 160, 0);
  g_Camera.target = D3DXVECTOR3(500, 90, 1000);
  D3DXVECTOR3 shotStart(0, 0, 0);
  combat_->tracePersonShot = [&](const D3DXVECTOR3& s, const D3DXVECTOR3& d, const D3DXVECTOR3& e, int32_t shooter,
                          D3DXVECTOR3* point, uint8_t* material, D3DXVECTOR3* normal, int32_t* bone) {
    shotStart = s;
    int32_t hit = -1;
    const D3DXVECTOR3 line = e - s;
    float nearest = D3DXVec3Length(&line);
    for (int32_t i : {kHero, kSoldier, kSide, kFront}) {
      if (i == shooter) continue;
      const Person& p = *GetPerson(i);
      const D3DXVECTOR3 lo = D3DXVECTOR3(p.position.x, p.position.y, p.position.z) + p.boxMin;
      const D3DXVECTOR3 hi = D3DXVECTOR3(p.position.x, p.position.y, p.position.z) + p.boxMax;
      float in = 0, out = nearest;
      for (int a = 0; a < 3; ++a) {
        if (std::fabs(d[a]) < 1e-6f) {
          if (s[a] < lo[a] || s[a] > hi[a]) out = -1;
          continue;
        }
        float t0 = (lo[a] - s[a]) / d[a], t1 = (hi[a] - s[a]) / d[a];
        if (t0 > t1) std::swap(t0, t1);
        in = std::max(in, t0);
        out = std::min(out, t1);
      }
      if (in <= out) {
        nearest = in;
        hit = i;
      }
    }
    if (hit >= 0) {
      *point = s + d * nearest;
      *material = FLESH_MATERIAL;
      *normal = -d;
      *bone = 0;
    }
    return hit;
  };
  std::vector<std::pair<int32_t, int32_t>> hits;  // target, sender
  entity_->postDamageEvent = [&](int32_t target, int32_t sender, float, float, int, int, const D3DXVECTOR3&,
                                 const D3DXVECTOR3&, float) { hits.push_back({target, sender}); };
  constexpr float kQuarter = 1.5707964f;
  struct Case {
    const char* what;
    int32_t shooter, aimTarget;
    float yaw, aimYaw;
    int32_t victim;
    uint8_t result;
  } cases[] = {
      {"target at the side", kSoldier, kSide, 0, 0, kSide, SHOT_PERSON},
      {"the hero behind", kSoldier, kHero, 0, 0, kHero, SHOT_MAIN_HERO},
      {"no target: facing +z", kSoldier, -1, -kQuarter, 0, kSide, SHOT_PERSON},
      {"no target: aim yaw to +z", kSoldier, -1, 0, -kQuarter, kSide, SHOT_PERSON},
      {"no target: facing +x", kSoldier, -1, 0, 0, kFront, SHOT_PERSON},
      {"the hero along the camera", kHero, kSide, 0, 0, kFront, SHOT_PERSON},
  };
  for (const Case& c : cases) {
    hits.clear();
    Person& shooter = *GetPerson(c.shooter);
    shooter.aiTarget = c.aimTarget;
    shooter.yaw = c.yaw;
    shooter.aimYaw = c.aimYaw;
    shooter.aimPitch = 0;
    EXPECT_EQ(PersFireWeapon(c.shooter, kTool, 0), c.result) << c.what;
    const D3DXVECTOR3 eye = c.shooter == kHero ? g_Camera.eye : D3DXVECTOR3(0, 160, 1000);
    const D3DXVECTOR3 offset = shotStart - eye;
    EXPECT_NEAR(D3DXVec3Length(&offset), 0.0f, 1e-3f) << c.what;
    ASSERT_EQ(hits.size(), 1u) << c.what;
    EXPECT_EQ(hits[0].first, c.victim) << c.what;
    // Every damage event names the shooter (a hit on the hero too).
    EXPECT_EQ(hits[0].second, c.shooter) << c.what;
  }
}

TEST_F(WeaponFireTest, AnotherPersonsShotShowsAtItsWeapon) {
  ToolDesc& t = *FindTool(kTool);
  t.parts[0].setU8(wpart::Flash, 1);
  t.parts[0].setU8(wpart::CasingCount, 1);
  t.parts[1].setU8(wpart::Flash, 1);
  worldTime_ = 3.0f;
  struct Case {
    const char* what;
    int32_t shooter;
    uint8_t secondary;
    bool mainView;
    bool shows;
  } cases[] = {
      {"soldier, primary", kSoldier, 0, true, true},
      {"soldier, secondary", kSoldier, 1, true, true},
      {"outside the main pass nothing is fired", kSoldier, 0, false, false},
      {"the hero's muzzle follows his motion's shot mark", kHero, 0, true, false},
  };
  for (const Case& c : cases) {
    ClearPersonMuzzles();
    g_Camera.viewFlag = c.mainView ? 1 : 0;
    PersFireWeapon(c.shooter, kTool, c.secondary);
    const MuzzleState& m = PersonMuzzles[size_t(c.shooter)].parts[c.secondary];
    EXPECT_EQ(m.flashActive, c.shows ? 1 : 0) << c.what;
    EXPECT_EQ(m.casingPending, c.shows && c.secondary == 0 ? 1 : 0) << c.what;
    if (c.shows) {
      EXPECT_FLOAT_EQ(m.shotTime, 3000.0f) << c.what;
    }
  }
}

// Another person's gunshot on its shot frame: the shot's ammunition, per
// bullet of the shot one bullet from the muzzle of the weapon in its right hand
// (the hand itself without a pose) along its look direction with the part's
// speed, damage and values, and the muzzle flash; the heroes and a thrown
// grenade's tool fire nothing here.
TEST_F(WeaponFireTest, AnotherPersonsGunshotLeavesTheMuzzleAlongItsLook) {
  constexpr float kQuarter = 1.5707964f;
  constexpr int32_t kHand = 3;
  ToolDesc& t = *FindTool(kTool);
  t.setU8(tool::PrimaryUsesAmmo, 1);
  t.setI32(tool::PrimaryAmmoPerShot, 1);
  t.setI32(tool::MagazineSize, 30);
  t.setI32(tool::BulletFactor, 2);
  for (size_t block : {tool::PrimaryShot, tool::SecondaryShot}) {
    t.setI32(block + tool::ShotSpeed, 300);
    t.setI32(block + tool::ShotBulletValue, 7);
  }
  t.setI32(tool::SecondaryShot + tool::ShotDamage, 40);
  t.parts[0].setU8(wpart::Flash, 1);
  t.parts[0].setVec3(wpart::FlashOffset, D3DXVECTOR3(0, 0, 45));
  t.parts[1].setU8(wpart::Flash, 1);
  g_Models.models[0]->rightHandBone = kHand;
  PersAnimController pose;
  pose.worldMatrices.resize(8);
  for (D3DXMATRIX& m : pose.worldMatrices) D3DXMatrixIdentity(&m);
  D3DXMatrixTranslation(&pose.worldMatrices[kHand], 5, 130, 20);
  const D3DXVECTOR3 hand(10, 140, 1000), muzzle(5, 130, 1065), look(0, 0, 1);
  struct Case {
    const char* what;
    int32_t shooter, tool, pellets;
    uint8_t secondary;
    bool posed;
    int bullets;
    D3DXVECTOR3 from;
    float damage;
  } cases[] = {
      {"no pose: from the right hand", kSoldier, kTool, 0, 0, false, 1, hand, 10},
      {"posed, rifle in hand: from its muzzle", kSoldier, kTool, 1, 0, true, 1, muzzle, 10},
      {"three pellets, each from the muzzle", kSoldier, kTool, 3, 0, true, 3, muzzle, 10},
      {"secondary part: its damage and muzzle", kSoldier, kTool, 1, 1, true, 1, D3DXVECTOR3(5, 130, 1020), 40},
      {"the main hero fires through his own shot", kHero, kTool, 1, 0, false, 0, hand, 0},
      {"a thrown grenade's tool", kSoldier, 9900, 1, 0, false, 0, hand, 0},
  };
  const int32_t savedGrenade = g_WeaponSlots.grenadeTool;
  g_WeaponSlots.grenadeTool = 9900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearBullets();
    ClearPersonMuzzles();
    t.setI32(tool::BulletsPerShot, c.pellets);
    Person& p = *GetPerson(c.shooter);
    PersonWeaponTool(p) = c.tool;
    PersonWeaponPresent(p) = 1;
    p.magazine = 5;
    p.keyBonePositions[0] = Vec3(hand.x, hand.y, hand.z);
    p.yaw = -kQuarter;
    p.aimPitch = p.headYaw = 0;
    p.animController = c.posed ? &pose : nullptr;
    p.attachedModels[kHand] = c.posed ? 0 : -1;
    PersGunshot(c.shooter, c.tool, c.secondary);
    p.animController = nullptr;
    std::vector<const Bullet*> bullets;
    for (const Bullet& b : g_Bullets.bullets)
      if (b.inUse) bullets.push_back(&b);
    ASSERT_EQ(int(bullets.size()), c.bullets);
    EXPECT_EQ(p.magazine, c.bullets ? 4 : 5) << "one shot's ammunition";
    EXPECT_EQ(PersonMuzzles[size_t(c.shooter)].parts[c.secondary].flashActive, c.bullets ? 1 : 0);
    for (const Bullet* b : bullets) {
      EXPECT_NEAR(b->position.x, c.from.x, 1e-3f);
      EXPECT_NEAR(b->position.y, c.from.y, 1e-3f);
      EXPECT_NEAR(b->position.z, c.from.z, 1e-3f);
      EXPECT_NEAR(b->direction.x, look.x, 1e-4f);
      EXPECT_NEAR(b->direction.y, look.y, 1e-4f);
      EXPECT_NEAR(b->direction.z, look.z, 1e-4f);
      EXPECT_FLOAT_EQ(b->speed, 300.0f);
      EXPECT_FLOAT_EQ(b->damage, c.damage);
      EXPECT_FLOAT_EQ(b->value, 7.0f);
      EXPECT_FLOAT_EQ(b->factor, 2.0f);
      EXPECT_EQ(b->owner, c.shooter);
    }
  }
  g_WeaponSlots.grenadeTool = savedGrenade;
  // The combat's frame step fires what the frame events left, once each.
  ClearBullets();
  t.setI32(tool::BulletsPerShot, 1);
  PersonWeaponTool(*GetPerson(kSoldier)) = kTool;
  PendingGunshots = {{kSoldier, kTool, 0}, {kSoldier, kTool, 1}};
  FirePendingGunshots();
  EXPECT_TRUE(PendingGunshots.empty());
  EXPECT_EQ(std::count_if(g_Bullets.bullets.begin(), g_Bullets.bullets.end(),
                          [](const Bullet& b) { return b.inUse && b.owner == kSoldier; }),
            2);
  ClearBullets();
}

// A drawn person's weapon point: with a muzzle on the tool in its hand, the
// muzzle offset on the holding bone and the direction toward the part's aim
// offset beyond it, turned with the bone; none without a muzzle, without the
// tool in hand or with nothing hanging on the bone.
TEST_F(WeaponFireTest, TheWeaponPointIsTheMuzzleOfTheToolInHand) {
  constexpr int32_t kHand = 3;
  ToolDesc& t = *FindTool(kTool);
  t.parts[0].setVec3(wpart::FlashOffset, D3DXVECTOR3(0, 0, 45));
  t.parts[0].setVec3(wpart::Emitter1Aim, D3DXVECTOR3(0, 0, 100));
  g_Models.models[0]->rightHandBone = kHand;
  PersAnimController pose;
  pose.worldMatrices.resize(8);
  for (D3DXMATRIX& m : pose.worldMatrices) D3DXMatrixIdentity(&m);
  D3DXMATRIX turn, at;
  D3DXMatrixRotationY(&turn, 1.5707964f);  // the barrel (local +z) along +x
  D3DXMatrixTranslation(&at, 5, 130, 20);
  pose.worldMatrices[kHand] = turn * at;
  Person& p = *GetPerson(kSoldier);  // at (0, 0, 1000)
  p.animController = &pose;
  struct Case {
    const char* what;
    uint8_t flash, present;
    int32_t hung;
    bool found;
  } cases[] = {
      {"a rifle with a muzzle in hand", 1, 1, 0, true},
      {"a tool without a muzzle", 0, 1, 0, false},
      {"the tool not in hand", 1, 0, 0, false},
      {"nothing hangs on the hand", 1, 1, -1, false},
  };
  for (const Case& c : cases) {
    t.parts[0].setU8(wpart::Flash, c.flash);
    PersonWeaponTool(p) = kTool;
    PersonWeaponPresent(p) = c.present;
    p.attachedModels[kHand] = c.hung;
    D3DXVECTOR3 point(-1, -1, -1), direction(0, 0, 0);
    EXPECT_EQ(PersonWeaponPoint(kSoldier, &point, &direction), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_NEAR(point.x, 50, 1e-3f) << c.what;
    EXPECT_NEAR(point.y, 130, 1e-3f) << c.what;
    EXPECT_NEAR(point.z, 1020, 1e-3f) << c.what;
    EXPECT_NEAR(direction.x, 1, 1e-4f) << c.what;
    EXPECT_NEAR(direction.y, 0, 1e-4f) << c.what;
    EXPECT_NEAR(direction.z, 0, 1e-4f) << c.what;
  }
  p.animController = nullptr;
}

// A person's muzzle light carries its script's shoot-light switch: with the
// light put out ("PersSetShootLight" 0) the flash's light is flagged, a
// spot with no cone; with it on the light is an ordinary one.
TEST_F(WeaponFireTest, TheShootLightSwitchFlagsTheMuzzleLight) {
  constexpr int32_t kHand = 3;
  ToolDesc& t = *FindTool(kTool);
  t.parts[0].setU8(wpart::Flash, 1);
  t.parts[0].setU32(wpart::FlashTime, 100000);
  g_Models.models[0]->rightHandBone = kHand;
  PersAnimController pose;
  pose.worldMatrices.resize(8);
  for (D3DXMATRIX& m : pose.worldMatrices) D3DXMatrixIdentity(&m);
  Person& p = *GetPerson(kSoldier);
  PersonWeaponTool(p) = kTool;
  PersonWeaponPresent(p) = 1;
  p.animController = &pose;
  p.attachedModels[kHand] = 0;
  for (const uint8_t off : {1, 0}) {
    ClearPersonMuzzles();
    ScriptStateOf(kSoldier).shootLightOff = off;
    DynamicLightAddList.count = 0;
    StartMuzzleFlash(kSoldier, false, kTool);
    DrawPersWeapons(kSoldier, D3DXVECTOR3(0, 0, 1000));
    ASSERT_EQ(DynamicLightAddList.count, 1u) << "off " << int(off);
    EXPECT_EQ(DynamicLightAddList.lights[0].colour, 0xFFA59A73u);
    EXPECT_EQ(DynamicLightAddList.lights[0].spot, off);
  }
  ScriptStateOf(kSoldier).shootLightOff = 0;
  p.animController = nullptr;
  p.attachedModels[kHand] = -1;
  DynamicLightAddList.count = 0;
}

// A placed model's scripted shot: a body turned a quarter about y, a tool
// whose primary part flashes 50 ms and ejects two cases, and whose secondary
// part flashes 200 ms.
class ScriptShotTest : public WeaponFireTest {
 protected:
  void SetUp() override {
    WeaponFireTest::SetUp();
    TestDir::Write("scripts/.keep", "");
    log_.reset(SetLogMgr(new LogMgr(LOG_FILE_NAME)));
    PhysicsAvailable = 1;
    physics_ = std::make_unique<Physics>();
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxActorDesc ad;
    ad.shapes.push_back(&box);
    D3DXMATRIX turn, at;
    D3DXMatrixRotationY(&turn, 1.5707964f);
    D3DXMatrixTranslation(&at, 300, 50, 0);
    pose_ = turn * at;
    MatrixToNxMat34(ad.globalPose, pose_);
    actor_ = physics_->m_scene->createActor(ad);
    WeaponFireTest::physics_->modelBodyActor = [this](int32_t model) { return model == kModel ? actor_ : nullptr; };
    combat_->drawShotFlash = [this](int32_t model, const D3DXMATRIX& world) { drawn_.push_back({model, world}); };
    ToolDesc& t = *FindTool(kTool);
    WeaponPart& primary = t.parts[0];
    primary.setU8(wpart::Flash, 1);
    primary.setU32(wpart::FlashTime, 50);
    primary.setVec3(wpart::FlashOffset, D3DXVECTOR3(0, 0, 10));
    primary.setU8(wpart::FixedRoll, 1);
    primary.setU32(wpart::RollStep, 45);
    primary.setU8(wpart::CasingCount, 2);
    primary.setU8(wpart::CasingKind, 1);
    primary.setVec3(wpart::CasingPoint, D3DXVECTOR3(0, 0, 20));
    primary.setVec3(wpart::CasingTarget, D3DXVECTOR3(0, 0, 40));
    primary.setF32(wpart::CasingSpeed, 10);
    primary.flashModel = 11;
    t.parts[1].setU8(wpart::Flash, 1);
    t.parts[1].setU32(wpart::FlashTime, 200);
    t.parts[1].flashModel = 12;
    g_CasingAssets.models = {{-1, 7, -1}};
  }
  void TearDown() override {
    physics_.reset();
    WeaponFireTest::TearDown();
  }
  std::vector<int32_t> Frame(ScriptShot& shot, float now) {
    drawn_.clear();
    DrawScriptShot(shot, now);
    std::vector<int32_t> models;
    for (const auto& d : drawn_) models.push_back(d.first);
    return models;
  }
  static constexpr int32_t kModel = 4;
  TestDir dir_;
  std::unique_ptr<LogMgr> log_;
  std::unique_ptr<Physics> physics_;
  NxActor* actor_ = nullptr;
  D3DXMATRIX pose_;
  std::vector<std::pair<int32_t, D3DXMATRIX>> drawn_;
};

TEST_F(ScriptShotTest, FlashesShowForTheirTimesAtTheMuzzle) {
  ScriptShot shot;
  const D3DXVECTOR3 muzzle(300, 80, 40);
  ASSERT_TRUE(StartScriptShot(shot, kModel, kTool, muzzle, 10.0f));
  const float rollDegrees = D3DXToDegree(shot.roll);
  EXPECT_NEAR(rollDegrees / 45.0f, std::round(rollDegrees / 45.0f), 1e-3f);
  EXPECT_EQ(Frame(shot, 10.02f), (std::vector<int32_t>{11, 12}));
  // The primary flash stands at its offset, turned with the body, from the muzzle.
  const D3DXMATRIX& flash = drawn_[0].second;
  EXPECT_NEAR(flash._41, muzzle.x + 10, 1e-3f);
  EXPECT_NEAR(flash._42, muzzle.y, 1e-3f);
  EXPECT_NEAR(flash._43, muzzle.z, 1e-3f);
  EXPECT_EQ(Frame(shot, 10.1f), std::vector<int32_t>{12});
  EXPECT_TRUE(Frame(shot, 10.3f).empty());
  // A shot at a model without a body draws nothing.
  ASSERT_TRUE(StartScriptShot(shot, kModel + 1, kTool, muzzle, 20.0f));
  EXPECT_TRUE(Frame(shot, 20.01f).empty());
  // A tool whose primary part has no flash starts nothing.
  FindTool(kTool)->parts[0].setU8(wpart::Flash, 0);
  ScriptShot none;
  EXPECT_FALSE(StartScriptShot(none, kModel, kTool, muzzle, 30.0f));
  EXPECT_TRUE(Frame(none, 30.01f).empty());
}

TEST_F(ScriptShotTest, CasesWaitForTheirModelThenLeaveOnceFromTheBody) {
  ScriptShot shot;
  ASSERT_TRUE(StartScriptShot(shot, kModel, kTool, D3DXVECTOR3(300, 80, 40), 10.0f));
  g_CasingAssets.models[1] = -1;
  EXPECT_TRUE(Frame(shot, 10.01f).empty()) << "no case model: nothing is drawn";
  EXPECT_EQ(shot.casingsPending, 1);
  EXPECT_EQ(g_Casings.count, 0u);
  g_CasingAssets.models[1] = 7;
  EXPECT_EQ(Frame(shot, 10.02f).size(), 2u);
  EXPECT_EQ(shot.casingsPending, 0);
  ASSERT_EQ(g_Casings.count, 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Casing& c = g_Casings.casings[i];
    EXPECT_EQ(c.person, kHero);
    EXPECT_EQ(c.kind, 1);
    // The case point (0, 0, 20) turned a quarter about y: +x of the body.
    EXPECT_NEAR(c.position.x, 320, 1e-3f);
    EXPECT_NEAR(c.position.y, 50, 1e-3f);
    EXPECT_NEAR(c.position.z, 0, 1e-3f);
    EXPECT_GT(c.velocity.x, 0.0f);
  }
  Frame(shot, 10.03f);
  EXPECT_EQ(g_Casings.count, 2u) << "the cases leave once a shot";
}

class CasingsTest : public WeaponFireTest {
 protected:
  void SetUp() override {
    WeaponFireTest::SetUp();
    combat_->drawCasing = [this](size_t slot, bool firstPerson) {
      draws_.push_back({slot, firstPerson, g_Camera.projection._22});
    };
    combat_->casingClink = [this](int set, const D3DXVECTOR3&) { clinks_.push_back(set); };
  }
  void Eject(int32_t person, uint8_t kind = 1) {
    SpawnCasing(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(10, 110, 0), 3.0f, kind, person);
  }
  struct Draw {
    size_t slot;
    bool firstPerson;
    float projectionY;  // the projection's vertical scale when the case was drawn
  };
  std::vector<Draw> draws_;
  std::vector<int> clinks_;
};

TEST_F(CasingsTest, PoolDropsThe513thAndUnknownKinds) {
  for (size_t i = 0; i < CASING_SLOTS; ++i) Eject(kSoldier);
  EXPECT_EQ(g_Casings.count, CASING_SLOTS);
  g_Casings.casings[3].inUse = 0;
  Eject(kSoldier);
  EXPECT_EQ(g_Casings.casings[3].inUse, 1) << "the first free slot is reused";
  const Casing last = g_Casings.casings[CASING_SLOTS - 1];
  Eject(kHero);
  EXPECT_EQ(g_Casings.casings[CASING_SLOTS - 1].person, last.person) << "a full pool drops the case";
  ClearCasings();
  g_CasingAssets.loaded = true;
  Eject(kSoldier, 3);
  EXPECT_EQ(g_Casings.count, 0u);
}

TEST_F(CasingsTest, BouncesClinksAndFallingThrough) {
  struct Case {
    int32_t person;
    uint8_t kind;
    size_t bounces;
    int set;
  } cases[] = {{kHero, 0, 4, 0}, {kSoldier, 1, 2, 0}, {kSoldier, 2, 2, 1}};
  for (const Case& c : cases) {
    ClearCasings();
    g_CasingAssets.loaded = true;
    clinks_.clear();
    Eject(c.person, c.kind);
    for (int f = 0; f < 120; ++f) UpdateCasings();
    EXPECT_EQ(clinks_.size(), c.bounces) << c.person;
    for (int set : clinks_) EXPECT_EQ(set, c.set);
    EXPECT_LT(g_Casings.casings[0].position.y, 0.0f) << "through the floor after the last bounce";
  }
  // A bounce leaves at half the incoming speed along the tilted normal.
  ClearCasings();
  g_CasingAssets.loaded = true;
  SpawnCasing(D3DXVECTOR3(0, 5, 0), D3DXVECTOR3(0, -5, 0), 20.0f, 1, kSoldier);
  UpdateCasings();
  const Casing& c = g_Casings.casings[0];
  EXPECT_NEAR(c.position.y, 0.0f, 1e-3);
  EXPECT_GT(c.velocity.y, 0.0f);
  EXPECT_LE(D3DXVec3Length(&c.velocity), (20.75f * 0.5f) * std::sqrt(0.25f * 2 + 1.5f * 1.5f) + 1e-3f);
}

TEST_F(CasingsTest, ExpiryDrawsTheLastFrameAndProjections) {
  worldTime_ = 100;
  Eject(kHero);
  Eject(kSoldier);
  const auto frame = [this](float t) {
    worldTime_ = t;
    draws_.clear();
    UpdateCasings();
    return draws_;
  };
  EXPECT_EQ(frame(104.9f).size(), 2u);
  const std::vector<Draw> last = frame(105.1f);
  ASSERT_EQ(last.size(), 2u) << "still drawn in the first frame after 105";
  EXPECT_TRUE(last[0].firstPerson) << "the hero's case, unzoomed";
  EXPECT_FALSE(last[1].firstPerson);
  EXPECT_TRUE(frame(105.2f).empty());

  zoom_ = 20;
  worldTime_ = 200;
  Eject(kHero);
  EXPECT_FALSE(frame(200.1f)[0].firstPerson) << "zoomed: the scene's projection";
  // A case whose person went stays frozen and unseen until it expires.
  FreePerson(kHero);
  const D3DXVECTOR3 at = g_Casings.casings[0].position;
  EXPECT_TRUE(frame(200.2f).empty());
  EXPECT_FLOAT_EQ(g_Casings.casings[0].position.y, at.y);
}

// Each case is drawn with its own projection whatever the order of the
// hero's and the others' cases: the first-person weapon's for the hero's
// unzoomed, the one in effect for the others (the camera's, or the scene's
// once a hero's case set it back), and the frame ends with the camera's when
// no hero's case was drawn, the scene's otherwise.
TEST_F(CasingsTest, EveryCaseIsDrawnUnderItsProjectionAndTheSceneIsSetBack) {
  const float width = ScreenWidth, height = ScreenHeight;
  ScreenWidth = 640;
  ScreenHeight = 480;
  const auto scale = [](float fovDegrees) { return 1.0f / std::tan(D3DXToRadian(fovDegrees) / 2); };
  constexpr float kCamera = 7.5f;  // no projection of the game's: what the camera had set
  struct Case {
    const char* order;  // h: the hero's case, s: a soldier's
    float zoom;
  } cases[] = {{"ss", 0}, {"hhsh", 0}, {"shhsshs", 0}, {"hs", 20}, {"sh", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.order) + " zoom " + std::to_string(c.zoom));
    ClearCasings();
    g_CasingAssets.loaded = true;
    zoom_ = c.zoom;
    for (const char* p = c.order; *p; ++p) Eject(*p == 'h' ? kHero : kSoldier);
    g_Camera.projection._22 = kCamera;
    draws_.clear();
    UpdateCasings();
    ASSERT_EQ(draws_.size(), std::strlen(c.order));
    float expected = kCamera;
    for (size_t i = 0; i < draws_.size(); ++i) {
      const bool hero = c.order[i] == 'h' && c.zoom == 0;
      if (hero) expected = scale(45);
      else if (expected != kCamera) expected = scale(70 - c.zoom);
      EXPECT_FLOAT_EQ(draws_[i].projectionY, expected) << "case " << i;
    }
    EXPECT_FLOAT_EQ(g_Camera.projection._22, expected == kCamera ? kCamera : scale(70 - c.zoom)) << "after the frame";
  }
  ScreenWidth = width;
  ScreenHeight = height;
}

}  // namespace

// A part whose fire type launches something fires one rocket, grenade, bolt
// or plasma ball from the hand along the look (the heroes from the eye along
// the view) instead of its bullets; the rocket, the launcher grenade and the
// bolt push the shooter back.
TEST_F(WeaponFireTest, AGunshotsFireTypeLaunchesItsShotInsteadOfBullets) {
  ToolDesc& t = *FindTool(kTool);
  t.setU8(tool::PrimaryUsesAmmo, 1);
  t.setI32(tool::PrimaryAmmoPerShot, 1);
  t.setI32(tool::MagazineSize, 30);
  t.setI32(tool::BulletsPerShot, 1);
  t.setI32(tool::PrimaryShot + tool::ShotSpeed, 40);
  t.setI32(tool::PrimaryShot + tool::ShotDamage, 25);
  t.parts[0].setU8(wpart::Flash, 1);
  const D3DXVECTOR3 hand(10, 140, 1000), look(0, 0, 1);
  enum Table { kBullets, kProjectile, kPlasma };
  struct Case {
    int32_t fireType;
    Table table;
    uint8_t kind;
    bool recoil;
  } cases[] = {
      {0, kBullets, 0, false},
      {SHOT_FIRE_ROCKET, kProjectile, PK_ROCKET, true},
      {SHOT_FIRE_LAUNCHER_GRENADE, kProjectile, PK_LAUNCHER_GRENADE, true},
      {SHOT_FIRE_GRENADE_LAUNCHER, kProjectile, PK_LAUNCHER_GRENADE, false},
      {SHOT_FIRE_PLASMA, kPlasma, 0, false},
      {SHOT_FIRE_BOW_BOLT, kProjectile, PK_BOW_BOLT, true},
  };
  auto liveProjectiles = [] {
    return std::count_if(g_Projectiles.slots.begin(), g_Projectiles.slots.end(),
                         [](const Projectile& s) { return s.inUse != 0; });
  };
  auto livePlasma = [] {
    return std::count_if(g_PlasmaShots.slots.begin(), g_PlasmaShots.slots.end(),
                         [](const PlasmaShot& s) { return s.inUse != 0; });
  };
  auto liveBullets = [] {
    return std::count_if(g_Bullets.bullets.begin(), g_Bullets.bullets.end(), [](const Bullet& b) { return b.inUse; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fireType);
    ClearBullets();
    ClearProjectiles();
    g_PlasmaShots.Clear();
    ClearPersonMuzzles();
    t.setI32(tool::PrimaryShot + tool::ShotFireType, c.fireType);
    Person& p = *GetPerson(kSoldier);
    PersonWeaponTool(p) = kTool;
    PersonWeaponPresent(p) = 1;
    p.magazine = 5;
    p.keyBonePositions[0] = Vec3(hand.x, hand.y, hand.z);
    p.yaw = -1.5707964f;
    p.aimPitch = p.headYaw = 0;
    p.pushVelocity = Vec3(0, 0, 0);
    p.aiTarget = -1;
    PersGunshot(kSoldier, kTool, 0);
    EXPECT_EQ(p.magazine, 4);
    EXPECT_EQ(PersonMuzzles[size_t(kSoldier)].parts[0].flashActive, 1);
    EXPECT_EQ(liveBullets(), c.table == kBullets ? 1 : 0);
    EXPECT_EQ(liveProjectiles(), c.table == kProjectile ? 1 : 0);
    EXPECT_EQ(livePlasma(), c.table == kPlasma ? 1 : 0);
    D3DXVECTOR3 from(0, 0, 0), velocity(0, 0, 0);
    float damage = 0;
    int32_t owner = -2;
    if (c.table == kProjectile) {
      const Projectile& s = g_Projectiles.slots[0];
      EXPECT_EQ(s.kind, c.kind);
      from = s.position, velocity = s.velocity, damage = s.damage, owner = s.owner;
    } else if (c.table == kPlasma) {
      const PlasmaShot& s = g_PlasmaShots.slots[0];
      EXPECT_EQ(s.colour, 0xFF9F05ADu);
      from = s.position, velocity = s.velocity, damage = s.damage, owner = s.owner;
    }
    if (c.table != kBullets) {
      EXPECT_NEAR(from.x, hand.x, 1e-3f);
      EXPECT_NEAR(from.y, hand.y, 1e-3f);
      EXPECT_NEAR(from.z, hand.z, 1e-3f);
      EXPECT_NEAR(velocity.x, 0, 1e-3f);
      EXPECT_NEAR(velocity.y, 0, 1e-3f);
      EXPECT_NEAR(velocity.z, 40, 1e-3f);
      EXPECT_FLOAT_EQ(damage, 25.0f);
      EXPECT_EQ(owner, kSoldier);
    }
    EXPECT_NEAR(p.pushVelocity.z, c.recoil ? -10.0f : 0.0f, 1e-4f);
  }
  // With a target the recoiling shot is aimed at a point at most 100 above
  // the target's feet (the main hero's view): here the hero, his view level
  // with the soldier's feet.
  ClearProjectiles();
  g_Camera.eye = D3DXVECTOR3(0, 0, 1500);
  t.setI32(tool::PrimaryShot + tool::ShotFireType, SHOT_FIRE_ROCKET);
  GetPerson(kHero)->position = D3DXVECTOR3(0, 0, 1500);
  GetPerson(kSoldier)->aiTarget = kHero;
  PersGunshot(kSoldier, kTool, 0);
  ASSERT_EQ(liveProjectiles(), 1);
  const D3DXVECTOR3 aimed = g_Projectiles.slots[0].direction;
  // The point lies 519 ahead of the hand and 40 to 140 below it.
  EXPECT_LT(aimed.y, -0.07f);
  EXPECT_GT(aimed.y, -0.27f);
  EXPECT_GT(aimed.z, 0.9f);
  // The main hero: from the eye along the view, his push taking the recoil;
  // a part of bullets leaves his shot to the instant trace.
  ClearProjectiles();
  g_Camera.eye = kEye;
  g_Camera.target = kEye + kAim * 100;
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
  EXPECT_TRUE(HeroLaunchShot(kHero, kTool, 0));
  ASSERT_EQ(liveProjectiles(), 1);
  EXPECT_NEAR(g_Projectiles.slots[0].position.y, kEye.y, 1e-3f);
  EXPECT_NEAR(g_Projectiles.slots[0].velocity.z, 40.0f, 1e-3f);
  EXPECT_EQ(g_Projectiles.slots[0].owner, kHero);
  EXPECT_NEAR(g_Hero.push.z, -10.0f, 1e-4f);
  t.setI32(tool::PrimaryShot + tool::ShotFireType, 0);
  EXPECT_FALSE(HeroLaunchShot(kHero, kTool, 0));
  EXPECT_EQ(liveProjectiles(), 1);
  ClearProjectiles();
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
}

// Fire type 5 shoots nothing. The main hero's part traces for a person from
// his eye along the view, 700 long unless the level stops it first, skipping
// himself with the hit reaction on; another person's part of that type takes
// its round and launches no bullet, rocket or ball.
TEST_F(WeaponFireTest, FireTypeFiveTracesTheHerosViewAndShootsNothing) {
  ToolDesc& t = *FindTool(kTool);
  t.setU8(tool::PrimaryUsesAmmo, 1);
  t.setI32(tool::PrimaryAmmoPerShot, 1);
  t.setI32(tool::MagazineSize, 30);
  t.setI32(tool::PrimaryShot + tool::ShotFireType, 5);
  struct Trace {
    D3DXVECTOR3 start, end;
    int32_t skipped;
    uint8_t reaction;
  };
  std::vector<Trace> traces;
  ScopedServiceGroup<CombatServices> combat{g_App.combat, g_App.combat};  // on top of the fixture's
  // The real world trace up to the persons; the soldier answers the person part.
  combat->traceWorld = [&](const WorldTrace& q) {
    WorldTrace levelAndModels = q;
    levelAndModels.persons = false;
    WorldTraceHit r = TraceWorld(levelAndModels);
    traces.push_back({q.start, r.personEnd, q.shooter, q.nearShots});
    r.person.hit = true;
    r.person.index = kSoldier;
    return r;
  };
  auto nothingFlies = [] {
    const bool bullets = std::any_of(g_Bullets.bullets.begin(), g_Bullets.bullets.end(),
                                     [](const Bullet& b) { return b.inUse != 0; });
    const bool projectiles = std::any_of(g_Projectiles.slots.begin(), g_Projectiles.slots.end(),
                                         [](const Projectile& s) { return s.inUse != 0; });
    const bool plasma = std::any_of(g_PlasmaShots.slots.begin(), g_PlasmaShots.slots.end(),
                                    [](const PlasmaShot& s) { return s.inUse != 0; });
    return !bullets && !projectiles && !plasma;
  };
  ClearBullets();
  ClearProjectiles();
  g_PlasmaShots.Clear();
  g_Camera.eye = kEye;
  const D3DXVECTOR3 view(0, 0.6f, 0.8f);
  struct Case {
    float wallZ;  // 0: no wall
    float length;
  } cases[] = {{0, 700}, {300, 375}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wallZ);
    traces.clear();
    level_.wallZ = c.wallZ;
    g_Camera.target = kEye + view * 100;
    g_Hero.push = D3DXVECTOR3(0, 0, 0);
    EXPECT_TRUE(HeroLaunchShot(kHero, kTool, 0));
    ASSERT_EQ(traces.size(), 1u);
    const D3DXVECTOR3 along = traces[0].end - traces[0].start;
    EXPECT_NEAR(D3DXVec3Length(&along), c.length, 0.5f);
    EXPECT_NEAR(D3DXVec3Dot(&along, &view) / D3DXVec3Length(&along), 1.0f, 1e-4f);
    EXPECT_NEAR(traces[0].start.y, kEye.y, 1e-3f);
    EXPECT_EQ(traces[0].skipped, kHero);
    EXPECT_EQ(traces[0].reaction, 1);
    EXPECT_TRUE(nothingFlies());
    EXPECT_EQ(g_Hero.push, D3DXVECTOR3(0, 0, 0)) << "no recoil";
  }
  level_.wallZ = 0;
  traces.clear();
  Person& p = *GetPerson(kSoldier);
  PersonWeaponTool(p) = kTool;
  PersonWeaponPresent(p) = 1;
  p.magazine = 5;
  PersGunshot(kSoldier, kTool, 0);
  EXPECT_EQ(p.magazine, 4);
  EXPECT_TRUE(traces.empty());
  EXPECT_TRUE(nothingFlies());
}
