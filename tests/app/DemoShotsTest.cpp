// The hero's rifle shots on the demo level, in this process: the game's own
// wiring and frame loop, keys pushed into the SDL queue and read through the
// key map, one thirtieth of a second a frame. Held fire takes one round a
// shot, shows the muzzle flash and throws cases that bounce off the floor; a
// reload while walking fills the magazine. Bullets sent from
// the hero's eye damage the crate, mark the wall and blow up room A's
// explosive crate.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "App/WinMain.h"
#include "Combat/Bullets.h"
#include "Combat/ExplosionObjects.h"
#include "Combat/Casings.h"
#include "Hero/HeroView.h"
#include "Combat/PersonFire.h"
#include "Combat/Traces.h"
#include "Combat/WeaponMuzzle.h"
#include "Effects/CameraShake.h"
#include "EffectsWorld/Decals.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Brain/Brain.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "LUA/ScriptSettings.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "Hero/HeroMotionController.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"
#include "tests/app/MuzzleFlashWatch.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kFireKey = 57;  // space, bound to the fire action for the test
constexpr int32_t kMagazine = 30;

// Runs the demo level for `frames` frames with the game's wiring, where `wrap`
// may replace entries; `step` runs before each frame is drawn (keys), `look`
// after it (with the frame clock fixed again).
int RunDemo(int frames, const std::function<void()>& wrap, const std::function<void(int)>& step,
            const std::function<void(int)>& look) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  if (::testing::Test::HasFatalFailure()) return -1;
  wrap();
  int frame = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      step(frame);
      if (render) render();
      FixFrameTime();
      look(frame);
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(frames);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  EXPECT_EQ(frame, frames);
  return code;
}

void HoldFire(bool down) {
  if (down) {
    g_ViewAngles.yaw = -1.5707963f;  // room A's west wall
    ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
  }
  Key(SDL_SCANCODE_SPACE, down);
}

TEST(DemoShots, HeldFireTakesOneRoundAShotThrowsBouncingCasesAndAWalkingReloadRefills) {
  // Fire is held from frame 5: the empty magazine reloads, then the rifle
  // fires until the fire is let go. Then the hero walks forward and the
  // reload action is pressed: the reload plays on the upper body over the
  // walk and ends with a full magazine.
  constexpr int kFireFrom = 5, kFireTo = 40, kWalkFrom = 45, kReloadAt = 50, kFrames = 90;
  int32_t cycles = 0, bullets = 0, refilledAt = -1, magazineAfterFire = -1;
  uint32_t lastFireMotion = 0;
  int32_t magazineBefore = -1, reserveBefore = -1, magazineAfter = -1, reserveAfter = -1;
  int flashDraws = 0;
  uint32_t draws = 0;
  bool bounced = false, reloadOverWalk = false;
  float firstBounceY = 1e9f;
  std::vector<uint8_t> bouncesSeen(CASING_SLOTS, 4);
  auto wrap = [&] {
    g_App.combat.persFireWeapon = [&, inner = g_App.combat.persFireWeapon](int32_t person, int32_t tool,
                                                                          uint8_t secondary) {
      if (person == MainHeroIndex && refilledAt != -1) ++bullets;
      return inner(person, tool, secondary);
    };
  };
  const int code = RunDemo(
      kFrames, wrap,
      [&](int frame) {
        if (frame == kFireFrom) HoldFire(true);
        if (frame == kFireTo) HoldFire(false);
        if (frame == kWalkFrom) Key(SDL_SCANCODE_UP, true);
        if (frame == kReloadAt) Key(SDL_SCANCODE_R, true);
        if (frame == kReloadAt + 2) Key(SDL_SCANCODE_R, false);
      },
      [&](int frame) {
        // The hero's weapon drawn this frame with a shot's flash showing.
        if (MainHeroIndex >= 0 && MainHeroIndex < PERSON_TABLE_SIZE) {
          const WeaponDrawRecord& d = PersonMuzzles[size_t(MainHeroIndex)].lastDraw;
          if (d.count != draws && d.flashLive) ++flashDraws;
          draws = d.count;
        }
        const WeaponSlot* slot = CurrentSlot();
        if (!slot) return;
        if (refilledAt == -1 && slot->primaryMagazine == kMagazine) refilledAt = frame;
        // Fire cycles: the controller's track A going into the fire motion 98.
        const HeroController& c = MainHero_Controller;
        if (refilledAt != -1 && c.trackA.motion == 98 && lastFireMotion != 98) ++cycles;
        lastFireMotion = c.trackA.motion;
        if (frame == kWalkFrom - 1) magazineAfterFire = slot->primaryMagazine;
        if (frame == kReloadAt - 1) magazineBefore = slot->primaryMagazine, reserveBefore = slot->primaryReserve;
        if (frame == kFrames) magazineAfter = slot->primaryMagazine, reserveAfter = slot->primaryReserve;
        reloadOverWalk = reloadOverWalk || (frame > kReloadAt && c.trackA.motion == 124 && c.trackB.motion == 9);
        // A hero case's first bounce: the frame its bounces left drop from 4
        // leaves it at the point it hit.
        for (size_t i = 0; i < g_Casings.count; ++i) {
          const Casing& k = g_Casings.casings[i];
          if (!k.inUse || k.person != MainHeroIndex) continue;
          if (k.bouncesLeft < bouncesSeen[i] && bouncesSeen[i] == 4) {
            bounced = true;
            firstBounceY = std::min(firstBounceY, k.position.y);
          }
          bouncesSeen[i] = k.bouncesLeft;
        }
      });
  EXPECT_EQ(code, 0);
  // The first reload filled the magazine, then every fire cycle sent one
  // bullet and took one round.
  ASSERT_NE(refilledAt, -1);
  EXPECT_GT(cycles, 3);
  EXPECT_EQ(bullets, cycles);
  EXPECT_EQ(magazineAfterFire, kMagazine - cycles);
  EXPECT_GT(flashDraws, 0);
  // The cases fly out and bounce off room A's floor (y 0).
  EXPECT_TRUE(bounced);
  EXPECT_LT(std::fabs(firstBounceY), 5.0f) << firstBounceY;
  // The reload while walking took the missing rounds from the reserve.
  EXPECT_EQ(magazineBefore, magazineAfterFire);
  EXPECT_TRUE(reloadOverWalk);
  EXPECT_EQ(magazineAfter, kMagazine);
  EXPECT_EQ(reserveAfter, reserveBefore - (kMagazine - magazineBefore));
}


// A shot's flash is seen: the muzzle of the hero's rifle (placed where the
// first-person view draws the held weapon) lies in the lower half of the view,
// and the picture of the first frame that draws the flash, as the frame's model
// draws finished it, differs in the flash's screen box from the frame before,
// which drew the same view-held weapon without it.
TEST(DemoShots, TheFirstFlashOfHeldFireChangesThePixelsAroundTheMuzzle) {
  constexpr int kFireFrom = 5, kFrames = 40;
  constexpr float kFlashReach = 6.0f;  // world units around the muzzle point
  MuzzleFlashWatch flash;
  bool& flashNow = flash.flashNow;
  bool& found = flash.found;
  Picture &before = flash.before, &after = flash.after;
  RECT& box = flash.box;
  auto wrap = [&] { WatchMuzzleFlash(&flash, [] { return MainHeroIndex; }, kFlashReach, false); };
  const int code = RunDemo(
      kFrames, wrap,
      [&](int frame) {
        flashNow = false;
        if (frame == kFireFrom) HoldFire(true);
      },
      [&](int) {});
  HoldFire(false);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(found) << "no shot drew its flash";
  ASSERT_GT(Area(box), 0) << "the muzzle lies behind the eye";
  // The box lies on the screen, in its lower half.
  EXPECT_GE(box.left, 0);
  EXPECT_LE(box.right, after.width);
  EXPECT_GT((box.top + box.bottom) / 2, after.height / 2);
  const int changed = ChangedPixels(before, after, box);
  EXPECT_GT(changed * 4, Area(box)) << changed << " of " << Area(box) << " pixels changed in the flash's box "
                                    << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
}

// The crate (models/crate.msh) at (x, y, z) with the given explosive byte.
int32_t CrateAt(float x, float y, float z, uint8_t explosive) {
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    const NakModel& m = g_NakModels.models[i];
    if (m.explosive == explosive && std::fabs(m.position.x - x) < 5 && std::fabs(m.position.z - z) < 5 &&
        std::fabs(m.position.y - y) < 20 && std::strcmp(m.meshName, "models/crate.msh") == 0)
      return int32_t(i);
  }
  return -1;
}

CMoverAb* HeroMover() {
  CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
  return player ? player->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
}

// The newest active decal of a set laid since `before` (a copy of the table's
// active bytes); null when none.
const Decal* NewDecal(const std::vector<uint8_t>& before, uint8_t set) {
  for (int32_t i = g_Decals.count - 1; i >= 0; --i) {
    const Decal& d = g_Decals.decals[size_t(i)];
    if (d.active && d.set == set && (size_t(i) >= before.size() || !before[size_t(i)])) return &d;
  }
  return nullptr;
}
std::vector<uint8_t> ActiveDecals() {
  std::vector<uint8_t> active(size_t(std::max(0, g_Decals.count)));
  for (size_t i = 0; i < active.size(); ++i) active[i] = g_Decals.decals[i].active;
  return active;
}

TEST(DemoShots, BulletsFromTheHerosEyeDamageTheCrateMarkTheWallAndBlowUpTheExplosiveCrate) {
  // The hero stands at his start; bullets leave his eye through the game's
  // bullet entry: at the lower half of room A's first crate (under the plain
  // crate stacked on it) and nearly ahead at the wall he faces. Then his mover
  // puts him east of the pool, at (320, 0, 520) facing east, where he sees
  // room A's explosive crate among the soldiers (490, 32, 545) that the
  // crates ahead of his start hide from there, and a bullet leaves his eye at
  // it. All before the run script's own blast.
  constexpr int kFrames = 60;
  const D3DXVECTOR3 inSight(320, 0, 520);
  int kCrateAt = -1, kWallAt = -1, kStepAt = -1, kBlastAt = -1;
  D3DXVECTOR3 eyeAtBlast(0, 0, 0);
  constexpr float kDamage = 7, kBlastDamage = 20;
  MainView main;
  int32_t crate = -1, stacked = -1, explosive = -1;
  float crateBefore = -1, crateAfter = -1, stackedBefore = -1, stackedAfterCrateShot = -1;
  float explosiveBefore = -1, explosiveAfterCrateShot = -1;
  // The crate's first change after the shot, and the stacked crate's and the
  // explosive crate's hit points then (later hits, such as the run script's,
  // are not the bullet's).
  int crateChangedAt = -1;
  std::vector<uint8_t> decalsBeforeWall, decalsBeforeBlast;
  Picture plainWall, markedWall;
  RECT markBox{0, 0, 0, 0};
  bool markLaid = false, scorched = false, destroyed = false;
  uint8_t shakeBefore = 1, shakeAfter = 0;
  float shakeStartBefore = 0, shakeStartAfter = 0;
  auto shoot = [](const D3DXVECTOR3& from, const D3DXVECTOR3& at, float damage) {
    D3DXVECTOR3 d = at - from;
    D3DXVec3Normalize(&d, &d);
    ASSERT_TRUE(g_App.combat.spawnBullet);
    g_App.combat.spawnBullet(from, d, BULLET_MAX_SPEED, damage, MainHeroIndex, 0, -1, 0.0f, 1.0f);
  };
  const int code = RunDemo(
      kFrames, [&] { WatchMainView(&main); },
      [&](int frame) {
        if (frame == 1) GodMode = 1;  // the blast beside him leaves the hero be
      },
      [&](int frame) {
        if (!main.taken) return;
        // The shots start once the view is the hero's, at his start.
        const Person* hero = GetPerson(MainHeroIndex);
        if (kCrateAt == -1 && frame >= 5 && hero &&
            std::hypot(main.eye.x - hero->position.x, main.eye.z - hero->position.z) < 50.0f) {
          kCrateAt = frame;
          kWallAt = frame + 10;
          kStepAt = frame + 16;
          kBlastAt = frame + 22;
        }
        if (frame == kCrateAt) {
          crate = CrateAt(300, 32, 300, 0);
          stacked = CrateAt(300, 97, 300, 0);
          explosive = CrateAt(490, 32, 545, 1);
          ASSERT_NE(crate, -1);
          ASSERT_NE(stacked, -1);
          ASSERT_NE(explosive, -1);
          crateBefore = g_NakModels.models[size_t(crate)].hitPoints;
          stackedBefore = g_NakModels.models[size_t(stacked)].hitPoints;
          explosiveBefore = g_NakModels.models[size_t(explosive)].hitPoints;
          shoot(main.eye, D3DXVECTOR3(g_NakModels.models[size_t(crate)].position) + D3DXVECTOR3(0, -20, 0), kDamage);
        }
        if (kCrateAt != -1 && frame > kCrateAt && frame < kWallAt && crateChangedAt == -1 &&
            g_NakModels.models[size_t(crate)].hitPoints != crateBefore) {
          crateChangedAt = frame;
          crateAfter = g_NakModels.models[size_t(crate)].hitPoints;
          stackedAfterCrateShot = g_NakModels.models[size_t(stacked)].hitPoints;
          explosiveAfterCrateShot = g_NakModels.models[size_t(explosive)].hitPoints;
        }
        if (kWallAt != -1 && frame == kWallAt - 1) plainWall = ReadPicture();
        if (frame == kWallAt) {
          decalsBeforeWall = ActiveDecals();
          // A little left of and above the view: a soldier stands in line with
          // it, and a bullet that meets him marks no wall.
          const D3DXVECTOR3 a = main.Along();
          constexpr float kTurn = 0.21f;  // 12 degrees
          const D3DXVECTOR3 past(a.x * std::cos(kTurn) - a.z * std::sin(kTurn), a.y + 0.09f,
                                 a.x * std::sin(kTurn) + a.z * std::cos(kTurn));
          shoot(main.eye, main.eye + past * 100.0f, kDamage);
        }
        if (kWallAt != -1 && frame == kWallAt + 4) {
          markedWall = ReadPicture();
          if (const Decal* mark = NewDecal(decalsBeforeWall, 0)) {
            markLaid = true;
            const D3DXVECTOR3 r(mark->size, mark->size, mark->size);
            markBox = main.Box(mark->centre - r, mark->centre + r);
          }
        }
        if (kStepAt != -1 && frame == kStepAt) {
          ASSERT_TRUE(HeroMover() && HeroMover()->controller);
          HeroMover()->SetPosition(Vec3(inSight.x, inSight.y, inSight.z));
          g_ViewAngles.yaw = 1.5707963f;  // east, towards the crate
          g_ViewAngles.pitch = 0;
        }
        if (kBlastAt != -1 && frame == kBlastAt) {
          eyeAtBlast = main.eye;
          decalsBeforeBlast = ActiveDecals();
          shakeBefore = g_CameraShake.active;
          shakeStartBefore = g_CameraShake.start;
          shoot(main.eye, D3DXVECTOR3(g_NakModels.models[size_t(explosive)].position), kBlastDamage);
        }
        if (kBlastAt != -1 && frame == kBlastAt + 4) {
          const NakModel& m = g_NakModels.models[size_t(explosive)];
          destroyed = m.destroyed != 0;
          if (const Decal* scorch = NewDecal(decalsBeforeBlast, 2)) {
            const D3DXVECTOR3 off = scorch->centre - D3DXVECTOR3(m.position);
            scorched = std::fabs(off.x) < 50 && std::fabs(off.z) < 50;
          }
          shakeAfter = g_CameraShake.active;
          shakeStartAfter = g_CameraShake.start;
        }
      });
  GodMode = 0;
  EXPECT_EQ(code, 0);
  ASSERT_NE(kCrateAt, -1) << "the view never became the hero's";
  ASSERT_LT(kBlastAt + 4, kFrames);
  // The crate lost the bullet's damage within a few frames of the shot; the
  // crate stacked on it and the explosive one nothing.
  ASSERT_NE(crateChangedAt, -1) << "the bullet never reached the crate";
  EXPECT_LE(crateChangedAt, kCrateAt + 3);
  EXPECT_FLOAT_EQ(crateAfter, crateBefore - kDamage);
  EXPECT_FLOAT_EQ(stackedAfterCrateShot, stackedBefore);
  EXPECT_FLOAT_EQ(explosiveAfterCrateShot, explosiveBefore);
  // The wall: a bullet mark, which changes the picture where it lies.
  ASSERT_TRUE(markLaid);
  ASSERT_GT(Area(markBox), 0);
  EXPECT_GT(ChangedPixels(plainWall, markedWall, markBox) * 4, Area(markBox))
      << ChangedPixels(plainWall, markedWall, markBox) << " of " << Area(markBox);
  // The explosive crate blew up: destroyed, a scorch mark under it, and the
  // camera shakes for the hero 170 units from it.
  EXPECT_LT(std::hypot(eyeAtBlast.x - inSight.x, eyeAtBlast.z - inSight.z), 50.0f)
      << "the shot left from " << eyeAtBlast.x << " " << eyeAtBlast.z;
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(scorched);
  EXPECT_EQ(shakeBefore, 0);
  EXPECT_EQ(shakeAfter, 1);
  EXPECT_GT(shakeStartAfter, shakeStartBefore);
}

TEST(DemoShots, HeldFireAtTheFightingSoldierHitsItAndEveryHitReachesItsEntity) {
  // Fire is held with the view kept on soldier_c's chest (its box middle):
  // the hero's shots meet its colliders, and each hit the person trace
  // reports comes to the soldier's entity as one damage event from the hero.
  constexpr int kFireFrom = 5, kFrames = 150;
  int32_t soldierIndex = -1, traced = 0, hits = 0, events = 0;
  CEntity* soldier = nullptr;
  CEntity* hero = nullptr;
  D3DXVECTOR3 boxMiddle(0, 0, 0), standsAt(0, 0, 0);
  auto wrap = [&] {
    g_App.combat.tracePersonShot = [&](const D3DXVECTOR3& s, const D3DXVECTOR3& d, const D3DXVECTOR3& e,
                                       int32_t shooter, D3DXVECTOR3* point, uint8_t* material, D3DXVECTOR3* normal,
                                       int32_t* bone) {
      const int32_t hit = TraceRayVsPersons(s, d, e, point, material, shooter, normal, 1);
      if (hit >= 0) *bone = PersonLastHitBone[size_t(hit)];
      if (shooter == MainHeroIndex && soldierIndex >= 0) {
        ++traced;
        if (hit == soldierIndex) ++hits;
      }
      return hit;
    };
  };
  // The box middle of the soldier in the world (its box is kept relative to
  // its position).
  auto middle = [](const Person& p) { return (p.boxMin + p.boxMax) * 0.5f + D3DXVECTOR3(p.position); };
  const int code = RunDemo(
      kFrames, wrap,
      [&](int frame) {
        if (frame == 1) GodMode = 1;
        // The soldier outlives the shots (a dead one's entity takes no more
        // damage): its "HP" starts every frame high.
        if (soldier) soldier->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RPG_HP, 1e6f);
        if (soldierIndex >= 0 && frame >= kFireFrom) LookAt(middle(*GetPerson(soldierIndex)));
        if (frame == kFireFrom) {
          ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
          Key(SDL_SCANCODE_SPACE, true);
        }
        if (frame == kFrames - 5) Key(SDL_SCANCODE_SPACE, false);
      },
      [&](int frame) {
        if (!soldier) {
          soldier = entitytest::ActiveEntityNamed("soldier_c");
          hero = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
          if (!soldier || !hero || !soldier->GetPers()) return;
          // Its post is out of sight of the hero's start: out in the room, turned to him.
          if (entitytest::PutSoldierCInSightOfTheStart() != 1) return;
          soldierIndex = soldier->GetPersIndex();
          auto* heard = new entitytest::RecordingBrain(100, false);
          heard->onEvent = [&](CEvent* e) {
            if (e->type == EVENT_DAMAGE && e->sender == hero) ++events;
          };
          soldier->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(heard);
        }
        const Person& p = *GetPerson(soldierIndex);
        if (frame == kFireFrom) boxMiddle = middle(p), standsAt = D3DXVECTOR3(p.position);
      });
  GodMode = 0;
  EXPECT_EQ(code, 0);
  ASSERT_GE(soldierIndex, 0) << "no soldier_c";
  // The standing soldier's box reaches from about its feet to above its
  // head: its middle is about its chest.
  EXPECT_GT(boxMiddle.y - standsAt.y, 60.0f);
  EXPECT_LT(boxMiddle.y - standsAt.y, 130.0f);
  EXPECT_GT(traced, 3);
  EXPECT_GT(hits, 0) << traced << " shots traced, none met the soldier";
  EXPECT_EQ(events, hits);
}

// The blast damage (kind 3, no sender) the hero's entity receives, into a
// list the test keeps (the entity owns the brain).
class BlastDamageCounter : public CBrain {
 public:
  explicit BlastDamageCounter(std::vector<float>* out) : CBrain(100, "BlastDamageCounter"), out_(out) {}
  void Update() override {}
  bool OnEvent(CEvent* e) override {
    if (e->type == EVENT_DAMAGE && !e->sender && static_cast<CDamageEvent*>(e)->desc.kind == 3)
      out_->push_back(static_cast<CDamageEvent*>(e)->desc.amount);
    return false;
  }

 private:
  std::vector<float>* out_;
};

TEST(DemoShots, ABlastBesideWhereTheHeroStandsHurtsHimAndOneBesideHisStartDoesNot) {
  // The player's mover carries the hero from his start (200, 0, 250) to room
  // C's south side; a grenade blast (300 units at most) goes off beside the
  // start, then one beside where he stands.
  constexpr int kPlace = 10, kAtStart = 20, kBesideHim = 40, kFrames = 60;
  const D3DXVECTOR3 start(200, 0, 250), away(1700, 0, 120);
  std::vector<float> hits;
  size_t hitsFromTheFirst = 0;
  D3DXVECTOR3 stood(0, 0, 0);
  bool placed = false;
  auto mover = [] {
    CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
    return player ? player->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
  };
  const int code = RunDemo(
      kFrames, [] {},
      [&](int frame) {
        if (frame == 1) GodMode = 1;  // the soldiers' fire and the blasts leave him standing
        if (frame == kPlace) {
          CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
          ASSERT_TRUE(player && mover() && mover()->controller);
          player->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(new BlastDamageCounter(&hits));
          mover()->SetPosition(Vec3(away.x, away.y, away.z));
        }
        if (frame == kAtStart) {
          Vec3 feet;
          ASSERT_TRUE(mover() && mover()->Feet(&feet));
          stood = D3DXVECTOR3(feet.x, feet.y, feet.z);
          placed = true;
          ASSERT_TRUE(CreateExplosion("Grenade", start + D3DXVECTOR3(60, 60, 0), -1, EXPLOSION_SPHERICAL));
        }
        if (frame == kBesideHim) {
          hitsFromTheFirst = hits.size();
          Vec3 feet;
          ASSERT_TRUE(mover() && mover()->Feet(&feet));
          ASSERT_TRUE(CreateExplosion("Grenade", D3DXVECTOR3(feet.x + 60, feet.y + 60, feet.z), -1,
                                      EXPLOSION_SPHERICAL));
        }
      },
      [](int) {});
  GodMode = 0;
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(placed);
  // He stands where the mover put him, far outside the first blast's reach.
  EXPECT_LT(std::hypot(stood.x - away.x, stood.z - away.z), 50.0f);
  EXPECT_EQ(hitsFromTheFirst, 0u) << "the blast beside his start reached him";
  EXPECT_GT(hits.size(), hitsFromTheFirst) << "the blast beside him never reached him";
}

// Held fire with the view on room A's west wall: the rifle the first-person
// view draws points along the view (from its grip in the hand to its muzzle,
// which lies ahead of the eye), and every shot of the hero is traced from the
// eye of that frame's view along its line of sight, not from the muzzle.
TEST(DemoShots, TheHeldRiflePointsAlongTheViewAndItsShotsLeaveTheEyeAlongIt) {
  constexpr int kFireFrom = 5, kFrames = 40;
  struct Traced {
    int frame;
    D3DXVECTOR3 from, along;
  };
  MainView main;
  int frame = 0, drawn = 0, drawnIn = -1;
  uint32_t draws = 0;
  float leastAxisAlong = 2, leastMuzzleAhead = 1e9f, mostEyeMiss = 0, leastShotAlong = 2;
  D3DXVECTOR3 grip(0, 0, 0), muzzle(0, 0, 0);
  std::vector<Traced> traced;
  auto wrap = [&] {
    WatchMainView(&main);
    g_App.combat.tracePersonShot = [&](const D3DXVECTOR3& s, const D3DXVECTOR3& d, const D3DXVECTOR3& e,
                                       int32_t shooter, D3DXVECTOR3* point, uint8_t* material, D3DXVECTOR3* normal,
                                       int32_t* bone) {
      if (shooter == MainHeroIndex) traced.push_back(Traced{frame, s, d});
      const int32_t hit = TraceRayVsPersons(s, d, e, point, material, shooter, normal, 1);
      if (hit >= 0) *bone = PersonLastHitBone[size_t(hit)];
      return hit;
    };
  };
  const int code = RunDemo(
      kFrames, wrap,
      [&](int f) {
        frame = f;
        if (f == 1) GodMode = 1;
        if (f == kFireFrom) HoldFire(true);
      },
      [&](int f) {
        // The weapon as this frame's draw placed it (the hand holding it, its muzzle).
        if (Person* p = GetPerson(MainHeroIndex); p && MainHeroIndex < PERSON_TABLE_SIZE) {
          const WeaponDrawRecord& d = PersonMuzzles[size_t(MainHeroIndex)].lastDraw;
          if (d.count != draws && main.taken && DrawnMuzzlePoint(MainHeroIndex, false, PersonWeaponTool(*p), &muzzle)) {
            grip = D3DXVECTOR3(d.hold._41, d.hold._42, d.hold._43) + d.origin;
            drawnIn = f;
          }
          draws = d.count;
        }
        // Once the view is the hero's: the weapon this frame drew against its view.
        const D3DXVECTOR3 fromHero = main.eye - g_HeroView.cameraPoint;
        if (!main.taken || D3DXVec3Length(&fromHero) > 1.0f) return;
        const D3DXVECTOR3 along = main.Along();
        if (drawnIn == f) {
          D3DXVECTOR3 axis = muzzle - grip;
          D3DXVec3Normalize(&axis, &axis);
          leastAxisAlong = std::min(leastAxisAlong, D3DXVec3Dot(&axis, &along));
          const D3DXVECTOR3 ahead = muzzle - main.eye;
          leastMuzzleAhead = std::min(leastMuzzleAhead, D3DXVec3Dot(&ahead, &along));
          ++drawn;
        }
        // The frame's shots against the view that frame drew.
        for (const Traced& t : traced) {
          if (t.frame != f) continue;
          const D3DXVECTOR3 miss = t.from - main.eye;
          mostEyeMiss = std::max(mostEyeMiss, D3DXVec3Length(&miss));
          leastShotAlong = std::min(leastShotAlong, D3DXVec3Dot(&t.along, &along));
        }
      });
  HoldFire(false);
  GodMode = 0;
  EXPECT_EQ(code, 0);
  ASSERT_GT(drawn, 0) << "the rifle was never drawn";
  EXPECT_GT(leastAxisAlong, 0.95f) << "the rifle points away from the view";
  EXPECT_GT(leastMuzzleAhead, 20.0f) << "the muzzle is not ahead of the eye";
  ASSERT_FALSE(traced.empty()) << "no shot of the hero was traced";
  EXPECT_LT(mostEyeMiss, 1.0f) << "a shot started away from the eye";
  EXPECT_GT(leastShotAlong, 0.999f) << "a shot left off the line of sight";
}

// The demo's static crate (models/crate_static.msh, the crate texture) aimed
// at from the hero's start: the frame reads back the crate's texture where the
// crate stands. Two frames in a row from the same view, the second with the
// crate left out of the draw: the pixels the crate makes (those that change
// by more than 40 between the two) are, in the frame with the crate, of the
// crate texture's colour (its average colour's share of red, green and blue),
// and without it they are not.
TEST(DemoShots, AFrameAimedAtTheDemoCrateReadsBackItsTexture) {
  constexpr int kAimFrom = 5, kShown = 20, kHidden = 21, kFrames = 22;
  MainView main;
  int32_t crate = -1, texture = -1;
  Picture shown, hidden;
  RECT box{0, 0, 0, 0};
  D3DXVECTOR3 centre(0, 0, 0);
  int frameNow = 0;
  auto wrap = [&] {
    // The level's 2D interface (its blinking set and seconds counter change
    // between the two frames) is left out: only the crate may tell them apart.
    GuiEnabled = 0;
    WatchMainView(&main);
    g_App.control.flushModelDrawRequests = [&, inner = g_App.control.flushModelDrawRequests](float t) {
      if (inner) inner(t);
      if (frameNow == kShown) {
        shown = ReadPicture(true);
        const D3DXVECTOR3 half(32, 32, 32);
        box = main.Box(centre - half, centre + half);
      }
      if (frameNow == kHidden) hidden = ReadPicture(true);
    };
  };
  const int code = RunDemo(
      kFrames, wrap,
      [&](int frame) {
        frameNow = frame;
        // The soldiers hold their fire: their flashes would light the crate.
        DisableAI = 1;
        for (size_t i = 0; i < g_NakModels.models.size() && crate < 0; ++i)
          if (std::strcmp(g_NakModels.models[i].meshName, "models/crate_static.msh") == 0) crate = int32_t(i);
        if (crate < 0) return;
        NakModel& m = g_NakModels.models[size_t(crate)];
        texture = m.texture;
        centre = D3DXVECTOR3(m.centre.x, m.centre.y, m.centre.z);
        m.enabled = frame == kHidden ? 0 : 1;
        // Aimed at the crate's middle from the eye of the frame before.
        if (frame >= kAimFrom && main.taken) {
          const D3DXVECTOR3 d = centre - main.eye;
          g_ViewAngles.yaw = std::atan2(d.x, d.z);
          g_ViewAngles.pitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z));
        }
      },
      [&](int) {});
  GuiEnabled = 1;
  DisableAI = 0;
  EXPECT_EQ(code, 0);
  ASSERT_GE(crate, 0) << "no static crate in the demo";
  ASSERT_TRUE(texture >= 0 && texture < TEXTURE_SLOTS) << "the crate has no texture";
  ASSERT_FALSE(shown.bytes.empty());
  ASSERT_EQ(shown.bytes.size(), hidden.bytes.size());
  // The crate lies in the middle of the view.
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  EXPECT_NEAR(cx, shown.width / 2, shown.width / 8);
  EXPECT_NEAR(cy, shown.height / 2, shown.height / 8);
  // Shares of red, green and blue: the texture's average, and the mean over
  // the crate's pixels with and without the crate: those of its screen box
  // that it changes (its shadow on the floor beside it changes too, by as
  // much as the level's lights at that frame cast it).
  const uint32_t average = TextureSlotAverageColour(texture);
  const double ar = (average >> 16) & 0xFF, ag = (average >> 8) & 0xFF, ab = average & 0xFF;
  const double want[3] = {ar / (ar + ag + ab), ag / (ar + ag + ab), ab / (ar + ag + ab)};
  double with[3] = {0, 0, 0}, without[3] = {0, 0, 0};
  int cratePixels = 0;
  for (size_t i = 0; i + 3 < shown.bytes.size(); i += 4) {
    const int x = int(i / 4) % shown.width, y = int(i / 4) / shown.width;
    if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) continue;
    const uint8_t* a = &shown.bytes[i];
    const uint8_t* b = &hidden.bytes[i];
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
    if (d <= 40) continue;
    ++cratePixels;
    const double sa = a[0] + a[1] + a[2] + 1.0, sb = b[0] + b[1] + b[2] + 1.0;
    for (int c = 0; c < 3; ++c) with[c] += a[2 - c] / sa, without[c] += b[2 - c] / sb;
  }
  ASSERT_GT(cratePixels, 2000) << "the crate takes a large part of the view";
  double offWith = 0, offWithout = 0;
  for (int c = 0; c < 3; ++c) {
    with[c] /= cratePixels, without[c] /= cratePixels;
    offWith = std::max(offWith, std::fabs(with[c] - want[c]));
    offWithout = std::max(offWithout, std::fabs(without[c] - want[c]));
  }
  EXPECT_LT(offWith, 0.07) << "the crate's pixels " << with[0] << " " << with[1] << " " << with[2] << ", its texture "
                           << want[0] << " " << want[1] << " " << want[2];
  // Behind the crate stands room A's grey wall, lit as the level's lights
  // are at that frame: its share of each colour is at least 0.06 further off
  // the crate texture's than the crate's own pixels are.
  EXPECT_GT(offWithout, offWith + 0.06) << "without the crate " << without[0] << " " << without[1] << " "
                                        << without[2];
}

}  // namespace
#endif
