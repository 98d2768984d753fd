// Game mode 4 on the demo level, in this process: the game's own wiring and
// frame loop, the keys pushed into the SDL queue and read through the key map
// (use: Enter, special subject: 3), one thirtieth of a second a frame. The
// hero looks at the large health kit lying in room A and takes it, takes it in
// hand and uses it: the kit pours 25 points of health into him over one
// second. Then he takes the wall mine, walks to room A's west wall, faces it
// (the manager draws the mine where it would be fixed) and uses the mine: a
// mine trap is made on the wall. A quick save and load in mode 4 bring the
// manager back with its running power-up.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>
#include <string>

#include "App/Config.h"
#include "App/WinMain.h"
#include "Hero/HeroAltFrame.h"
#include "Misc/AiSwitch.h"
#include "Control/GameMgr.h"
#include "Entity/Misc/AIObjMineTrap.h"
#include "Entity/Misc/SpecAIObject.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptSettings.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysicsLevel/DynamicBody.h"
#include "Hero/HeroCharacter.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "ToolsManager/ToolsManager.h"
#include "tools/PlacedTools.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

// Where the scene put the two special subjects (generators/scenegen/SceneGen.cpp).
const D3DXVECTOR3 kHealthKitAt(60, 6, 90), kMineAt(60, 3, 420);
constexpr int32_t kHealthKitTool = 9951, kMineTool = 9950;

float HeroParam(const char* name) {
  float v = -1;
  CallService(g_App.entity.heroEntityParam, std::string(name), &v);
  return v;
}

const PlacedTool* PlacedToolOf(int32_t toolId) {
  for (const PlacedTool& t : g_PlacedTools.tools)
    if (t.toolId == toolId) return &t;
  return nullptr;
}

// What the test saw at one moment of the run.
struct Taken {
  int32_t state = -1, count = -1;
  std::string subject;
  bool removed = false;
};

Taken Look(const ToolsManager& m, int32_t toolId) {
  const PlacedTool* t = PlacedToolOf(toolId);
  return {m.state, m.subjectCount, m.subjectName, t && t->removed};
}

// The game folder copied beside the test, the game wired and game mode 4.
void StartModeFour(const TestDir& dir) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  GameMode = 4;
}

// "kavel -loadlevel -frames N -nodialog" in this process; the game released
// and game mode 2 back afterwards. The start-up log goes to `log`.
int RunModeFour(const char* frames, std::string* log) {
  const int code = RunDemoLevel(std::stoi(frames), log);
  ResetToolsManager();
  GameMode = 2;
  GodMode = 0;
  return code;
}

TEST(DemoToolsManager, TheHeroTakesAndUsesTheHealthKitAndFixesTheMineOnRoomAsWall) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(StartModeFour(dir));

  // The frames of the run: look at the kit and take it; take it in hand and
  // use it; look at the mine and take it; walk west, face the wall and use it.
  constexpr int kKitLook = 20, kKitTake = 24, kKitTaken = 28, kKitHand = 30, kKitUse = 32;
  constexpr int kMineLook = 75, kMineTake = 79, kMineTaken = 83, kWalkFrom = 84, kWalkTo = 104;
  constexpr int kWallLook = 106, kMineUse = 112, kLast = 125;
  int frame = 0, kitFrames = 0, previewFrames = 0;
  float hpBefore = -1, hpAfter = -1, maxHp = -1;
  Taken kit, mine;
  int32_t kitStateAfterUse = -1;
  bool kitSubjectAfterUse = true;
  D3DXMATRIX trap;
  D3DXMatrixIdentity(&trap);
  int traps = 0, untimelyTraps = 0;
  D3DXVECTOR3 wallEye(0, 0, 0);

  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      // The hero's god mode, after the start-up script has set its own: room
      // A's soldier, the gun turret and the blast's shrapnel fight him, so
      // his health moves only by the kit; and as their hits' camera kick
      // moves the eye the mine is laid from, the AI stands still.
      if (frame == 1) GodMode = 1, DisableAI = 1;
      if (frame >= kKitLook && frame < kKitTaken) LookAt(kHealthKitAt);
      for (int at : {kKitTake, kKitUse, kMineTake, kMineUse}) {
        if (frame == at) Key(SDL_SCANCODE_RETURN, true);
        if (frame == at + 1) Key(SDL_SCANCODE_RETURN, false);
      }
      if (frame == kKitHand) Key(SDL_SCANCODE_3, true);
      if (frame == kKitHand + 1) Key(SDL_SCANCODE_3, false);
      if (frame == kKitHand) {
        maxHp = HeroParam("maxHP");
        CallService(g_App.entity.setHeroEntityParam, std::string("HP"), maxHp - 60);
        hpBefore = HeroParam("HP");
      }
      if (frame >= kMineLook && frame < kMineTaken) LookAt(kMineAt);
      if (frame >= kWalkFrom) {
        g_ViewAngles.yaw = -1.5707963f;  // along -x, at the west wall
        g_ViewAngles.pitch = 0;
      }
      if (frame == kWalkFrom) Key(SDL_SCANCODE_UP, true);
      if (frame == kWalkTo) Key(SDL_SCANCODE_UP, false);
      if (render) render();
      FixFrameTime();
      ToolsManager* m = GameMode == 4 && frame > 1 ? GetToolsManager() : nullptr;
      if (!m) return;
      if (frame == kKitTaken) kit = Look(*m, kHealthKitTool);
      if (frame > kKitUse && m->powerUp && m->powerUp->GetKind() == kHealthPowerUp) ++kitFrames;
      if (frame == kKitUse + 3) {
        kitStateAfterUse = m->state;
        kitSubjectAfterUse = !m->subjectName.empty();
      }
      if (frame == kMineLook - 1) hpAfter = HeroParam("HP");
      if (frame == kMineTaken) mine = Look(*m, kMineTool);
      if (frame >= kWallLook && frame < kMineUse) previewFrames += m->minePreview;
      if (frame == kMineUse - 1) wallEye = g_Camera.eye;
      // The mine traps among the level's markers (none before the mine is used).
      std::vector<SpecAIObject*> found;
      if (SpecAIObjectsManager* markers = GetAiObjects()) markers->FindByKind(AIOBJ_MINE_TRAP, found);
      if (frame < kMineUse) untimelyTraps += int(found.size());
      traps = int(found.size());
      if (!found.empty()) trap = found[0]->transform;
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunModeFour("125", &log);
  DisableAI = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kLast);
  // Enter on the kit in view takes it: a special subject in hand, one of it.
  EXPECT_EQ(kit.state, kSubjectInHand);
  EXPECT_EQ(kit.subject, "bighealthpowerup");
  EXPECT_EQ(kit.count, 1);
  EXPECT_TRUE(kit.removed);
  // 3 and Enter use it: the hands are free again, the kit is spent, and over
  // its second (one frame's worth more at most) it adds 25.
  EXPECT_EQ(kitStateAfterUse, kBareHands);
  EXPECT_FALSE(kitSubjectAfterUse);
  EXPECT_GE(kitFrames, 29);
  EXPECT_LE(kitFrames, 31);
  EXPECT_GT(maxHp, 60.0f);
  EXPECT_NEAR(hpAfter - hpBefore, 25.0f, 25.0f / 30.0f + 0.01f) << "from " << hpBefore;
  // The mine is taken the same way.
  EXPECT_EQ(mine.state, kSubjectInHand);
  EXPECT_EQ(mine.subject, "mine");
  EXPECT_EQ(mine.count, 1);
  EXPECT_TRUE(mine.removed);
  // Facing the west wall the manager shows where the mine would go, and Enter
  // fixes it there: one mine trap, on the wall (x 0), below the eye.
  EXPECT_GT(previewFrames, 0);
  EXPECT_EQ(untimelyTraps, 0);
  EXPECT_EQ(traps, 1);
  EXPECT_NEAR(trap._41, 0.0f, 2.0f) << "the eye at x " << wallEye.x;
  EXPECT_NEAR(trap._43, wallEye.z, 30.0f);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The manager as the test compares it after a run: its state, subject and
// running power-up.
struct ManagerValues {
  int32_t state = -1, count = -1, powerUpKind = kNoPowerUp;
  std::string subject;
  float elapsed = -1;
};

ManagerValues Values(const ToolsManager& m) {
  ManagerValues v{m.state, m.subjectCount, m.powerUp ? m.powerUp->GetKind() : kNoPowerUp, m.subjectName, -1};
  if (m.powerUp) v.elapsed = m.powerUp->elapsed;
  return v;
}

// Mode 4, quick-saved (F5) while the health kit pours health into the hero
// and a wall mine is in hand, run on, quick-loaded (F9) and run on as long
// again: the manager, its subject and the kit's power-up stand as they stood
// the first time.
TEST(DemoToolsManager, AQuickLoadInModeFourBringsBackTheManagerAndItsRunningPowerUp) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(StartModeFour(dir));

  constexpr int kKitLook = 20, kKitTake = 24, kKitHand = 30, kKitUse = 32, kMineLook = 36, kMineTake = 40;
  constexpr int kSave = 46, kLoad = 60, kAfter = 8, kLast = 80;
  int frame = 0, savedAt = -1, loadedAt = -1, saves = 0, loads = 0;
  bool loadTaken = false;
  ManagerValues atSave, straight, loaded;
  ScopedService save(g_App.tools.saveToolsManager, [&, inner = g_App.tools.saveToolsManager](std::ostream& out) {
    ++saves;
    savedAt = frame;
    return inner && inner(out);
  });
  ScopedService load(g_App.tools.loadToolsManager, [&, inner = g_App.tools.loadToolsManager](std::istream& in) {
    ++loads;
    loadedAt = frame;
    loadTaken = inner && inner(in);
    return loadTaken;
  });
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1;  // the shots and blasts round him are not what this test is about
      if (frame >= kKitLook && frame < kKitHand) LookAt(kHealthKitAt);
      if (frame >= kMineLook && frame < kSave) LookAt(kMineAt);
      for (int at : {kKitTake, kKitUse, kMineTake}) {
        if (frame == at) Key(SDL_SCANCODE_RETURN, true);
        if (frame == at + 1) Key(SDL_SCANCODE_RETURN, false);
      }
      if (frame == kKitHand) Key(SDL_SCANCODE_3, true);
      if (frame == kKitHand + 1) Key(SDL_SCANCODE_3, false);
      if (frame == kSave) Key(SDL_SCANCODE_F5, true);
      if (frame == kSave + 1) Key(SDL_SCANCODE_F5, false);
      if (frame == kLoad) Key(SDL_SCANCODE_F9, true);
      if (frame == kLoad + 1) Key(SDL_SCANCODE_F9, false);
      if (render) render();
      FixFrameTime();
      ToolsManager* m = GameMode == 4 && frame > 1 ? GetToolsManager() : nullptr;
      if (!m) return;
      if (frame == savedAt) atSave = Values(*m);
      if (savedAt > 0 && frame == savedAt + kAfter) straight = Values(*m);
      if (loadedAt > 0 && frame == loadedAt + kAfter) loaded = Values(*m);
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunModeFour("80", &log);

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kLast);
  ASSERT_EQ(saves, 1);
  ASSERT_EQ(loads, 1);
  EXPECT_TRUE(loadTaken);
  // At the save the kit runs and the mine is in hand.
  EXPECT_EQ(atSave.state, kSubjectInHand);
  EXPECT_EQ(atSave.subject, "mine");
  EXPECT_EQ(atSave.powerUpKind, kHealthPowerUp);
  EXPECT_GT(atSave.elapsed, 0.0f);
  // The same frames after the save and after the load end alike.
  EXPECT_EQ(loaded.state, straight.state);
  EXPECT_EQ(loaded.subject, straight.subject);
  EXPECT_EQ(loaded.count, straight.count);
  EXPECT_EQ(loaded.powerUpKind, kHealthPowerUp);
  EXPECT_EQ(straight.powerUpKind, kHealthPowerUp);
  EXPECT_NEAR(loaded.elapsed, straight.elapsed, 0.01f);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The kit in hand, the hero (standing still) takes the mine: the kit goes back
// into the world as a body of its own. It must not start inside the hero's
// capsule, so it is neither thrown off by the two pushing apart nor does it
// shove the hero; it falls and comes to rest on the floor near him, whole size,
// and can be seen and taken again.
TEST(DemoToolsManager, ASubjectPutBackWhileStandingLiesNearTheHeroOutsideHisCapsule) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(StartModeFour(dir));

  constexpr int kKitLook = 20, kKitTake = 24, kMineLook = 30, kMineTake = 36, kLast = 110;
  int frame = 0, putBackFrame = -1, insideFrames = 0, records = -1;
  float fastest = 0, heroMoved = 0, lowest = 1e9f;
  D3DXVECTOR3 heroAt(0, 0, 0), firstAt(0, 0, 0), lastAt(0, 0, 0);
  float lastSpeed = -1, bodyScale = -1;
  bool kitTaken = false;
  const PlacedTool* kitBack = nullptr;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1, DisableAI = 1;  // nobody fights him: he stands still
      if (frame >= kKitLook && frame < kMineLook) LookAt(kHealthKitAt);
      if (frame >= kMineLook && frame < kMineTake + 4) LookAt(kMineAt);
      for (int at : {kKitTake, kMineTake}) {
        if (frame == at) Key(SDL_SCANCODE_RETURN, true);
        if (frame == at + 1) Key(SDL_SCANCODE_RETURN, false);
      }
      if (render) render();
      FixFrameTime();
      ToolsManager* m = GameMode == 4 && frame > 1 ? GetToolsManager() : nullptr;
      Person* hero = GetPerson(MainHeroIndex);
      if (!m || !hero || !g_Physics) return;
      if (frame == kMineTake - 1) {
        heroAt = hero->position;
        records = g_PlacedTools.count();
      }
      if (frame < kMineTake || records < 0) return;
      const D3DXVECTOR3 moved = hero->position - heroAt;
      if (frame <= kMineTake + 30) heroMoved = std::max(heroMoved, D3DXVec3Length(&moved));  // the second after
      kitBack = nullptr;
      for (int32_t i = records; i < g_PlacedTools.count(); ++i)
        if (g_PlacedTools.tools[size_t(i)].toolId == kHealthKitTool) kitBack = &g_PlacedTools.tools[size_t(i)];
      if (kitBack && kitBack->taken) kitTaken = true;
      if (!kitBack || !kitBack->actor) return;
      NxActor* body = kitBack->actor;
      const NxVec3 p = body->getGlobalPosition() * 100.0f;
      const D3DXVECTOR3 at(p.x, p.y, p.z);
      if (putBackFrame < 0) {
        putBackFrame = frame;
        firstAt = at;
        if (const auto* o = static_cast<const GameObject*>(body->userData)) bodyScale = o->scale.x;
      }
      lastAt = at;
      lowest = std::min(lowest, at.y);
      lastSpeed = body->getLinearVelocity().magnitude();
      fastest = std::max(fastest, lastSpeed);
      // The body's shapes against the hero's capsule where he stands.
      HeroCapsuleShape c;
      if (HeroCapsuleWhereHeStands(*g_Physics, &c)) {
        NxShape* found[32];
        NxCapsule probe;
        probe.p0 = NxVec3(c.bottom.x, c.bottom.y, c.bottom.z);
        probe.p1 = NxVec3(c.top.x, c.top.y, c.top.z);
        probe.radius = c.radius;
        const NxU32 n = g_Physics->m_scene->overlapCapsuleShapes(probe, NX_ALL_SHAPES, 32, found, nullptr);
        for (NxU32 k = 0; k < n && k < 32; ++k)
          if (&found[k]->getActor() == body) {
            ++insideFrames;
            break;
          }
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunModeFour("110", &log);
  DisableAI = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kLast);
  // The mine's take put the kit back at once, as a body of the kit's size, and
  // the hero did not take it again by standing by it.
  EXPECT_FALSE(kitTaken) << "the kit put back was taken again at once";
  ASSERT_GE(putBackFrame, kMineTake) << "the kit was not put back into the world";
  EXPECT_LE(putBackFrame, kMineTake + 3);
  EXPECT_FLOAT_EQ(bodyScale, 1.0f);
  // Never inside the hero, who is not shoved; nothing throws the kit about: it
  // falls (a drop from eye height is at most some 6 m/s) and lies still near
  // him, on the floor, not under it.
  EXPECT_EQ(insideFrames, 0) << "first at " << firstAt.x << ", " << firstAt.y << ", " << firstAt.z;
  EXPECT_LT(heroMoved, 2.0f);
  EXPECT_LT(fastest, 7.0f);
  EXPECT_LT(std::hypot(lastAt.x - heroAt.x, lastAt.z - heroAt.z), 300.0f)
      << "the kit lies at " << lastAt.x << ", " << lastAt.y << ", " << lastAt.z;
  EXPECT_GT(lowest, -5.0f);
  EXPECT_LT(lastAt.y, 40.0f);
  EXPECT_LT(lastSpeed, 0.2f);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// What the hero's movement and the manager show after one frame.
struct MoveValues {
  uint8_t crouching = 0, inZone5 = 0, wasInZone5 = 0;
  float crouchBlend = -1;
  uint32_t leaves = 0;
  ManagerValues manager;
};

MoveValues MoveLook(const ToolsManager* m) {
  MoveValues v;
  v.crouching = g_Hero.crouching;
  v.crouchBlend = g_Hero.crouchBlend;
  v.inZone5 = g_HeroAltFrame.inZone5;
  v.wasInZone5 = g_HeroAltFrame.wasInZone5;
  v.leaves = g_HeroAltFrame.zone5Leaves;
  if (m) v.manager = Values(*m);
  return v;
}

// Mode 4 through the deferred frame, two quick saves (F5) and loads (F9): the
// frames after each load go as the frames after its save went. First the hero
// crouches (the flag a script sets, held by the crouch key) while the health
// kit runs, quick-saves, stands up and quick-loads: crouched again, the blend
// where it was, the manager and its power-up as they were. Then he walks into room A's pool (the
// water zone), quick-saves, and quick-loads there: the zone's flags come back,
// so the first frame after the load is not the entry's, and no leaving sounds.
TEST(DemoToolsManager, QuickLoadsInModeFourBringBackTheCrouchAndTheWaterZoneFlags) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(StartModeFour(dir));
  LoadConfig();
  GameConfig.deffered = 4;
  ASSERT_TRUE(SaveConfig(GameConfig.dialogShown));

  constexpr int kKitLook = 20, kKitTake = 24, kKitHand = 30, kKitUse = 32, kCrouch = 34, kSave1 = 38;
  constexpr int kStand = 46, kLoad1 = 54, kWalk = 62, kWalkMax = 110, kAfter = 7, kLast = 150;
  const D3DXVECTOR3 pool(200, 0, 600);  // the water zone's middle (x 100..300, z 500..700)
  int frame = 0, saves = 0, loads = 0, save2 = -1, load2 = -1, inWater = -1;
  std::vector<int> savedAt, loadedAt;
  std::vector<MoveValues> straight1, loaded1, straight2, loaded2;
  ScopedService save(g_App.tools.saveToolsManager, [&, inner = g_App.tools.saveToolsManager](std::ostream& out) {
    ++saves;
    savedAt.push_back(frame);
    return inner && inner(out);
  });
  ScopedService load(g_App.tools.loadToolsManager, [&, inner = g_App.tools.loadToolsManager](std::istream& in) {
    ++loads;
    loadedAt.push_back(frame);
    return inner && inner(in);
  });
  auto press = [&](SDL_Scancode key, int at) {
    if (frame == at) Key(key, true);
    if (frame == at + 1) Key(key, false);
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) DisableAI = 1;
      if (frame == 10) GodMode = 1;
      // The hero without the whole-body flag (the demo's hero is drawn as his
      // whole person and keeps his view level): the deferred frame runs his
      // movement steps itself, and he looks down at what he takes.
      if (Person* h = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr) h->heroInput = 0;
      if (frame >= kKitLook && frame < kKitHand) LookAt(kHealthKitAt);
      press(SDL_SCANCODE_RETURN, kKitTake);
      press(SDL_SCANCODE_3, kKitHand);
      press(SDL_SCANCODE_RETURN, kKitUse);
      // The crouch as "setMainHeroCrouch" sets it, held by the crouch key
      // (right Ctrl); let go, the hero stands again before the load. The key
      // is held again over the load and the frames after it.
      if (frame == kCrouch) g_Hero.crouching = 1;
      if (frame == kCrouch) Key(SDL_SCANCODE_RCTRL, true);
      if (frame == kStand) Key(SDL_SCANCODE_RCTRL, false);
      if (frame == kLoad1 - 1) Key(SDL_SCANCODE_RCTRL, true);
      if (frame == kLoad1 + kAfter + 1) Key(SDL_SCANCODE_RCTRL, false);
      press(SDL_SCANCODE_F5, kSave1);
      press(SDL_SCANCODE_F9, kLoad1);
      // Into the pool: forward towards its middle until he stands in the water
      // well inside it.
      if (frame == kWalk) Key(SDL_SCANCODE_UP, true);
      if (frame >= kWalk && inWater < 0) {
        const D3DXVECTOR3 d = pool - g_Hero.position;
        g_ViewAngles.yaw = std::atan2(d.x, d.z);
        g_ViewAngles.pitch = 0;
        if ((g_HeroAltFrame.inZone5 && std::hypot(d.x, d.z) < 40.0f) || frame == kWalkMax) {
          Key(SDL_SCANCODE_UP, false);
          inWater = frame;
          save2 = frame + 10;
          load2 = save2 + kAfter + 8;
        }
      }
      if (save2 > 0) press(SDL_SCANCODE_F5, save2);
      if (load2 > 0) press(SDL_SCANCODE_F9, load2);
      if (render) render();
      FixFrameTime();
      const ToolsManager* m = GameMode == 4 && frame > 1 ? GetToolsManager() : nullptr;
      auto record = [&](const std::vector<int>& at, size_t i, std::vector<MoveValues>& into) {
        if (at.size() > i && frame >= at[i] && frame <= at[i] + kAfter) into.push_back(MoveLook(m));
      };
      record(savedAt, 0, straight1);
      record(loadedAt, 0, loaded1);
      record(savedAt, 1, straight2);
      record(loadedAt, 1, loaded2);
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunModeFour(std::to_string(kLast).c_str(), &log);
  DisableAI = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kLast);
  ASSERT_EQ(saves, 2);
  ASSERT_EQ(loads, 2);
  ASSERT_LT(inWater, kWalkMax) << "the hero did not reach the pool's water";
  ASSERT_EQ(straight1.size(), size_t(kAfter + 1));
  ASSERT_EQ(loaded1.size(), straight1.size());
  ASSERT_EQ(straight2.size(), straight1.size());
  ASSERT_EQ(loaded2.size(), straight1.size());
  // The first save: crouched, the blend still rising, the kit's power-up running.
  EXPECT_EQ(straight1[0].crouching, 1);
  EXPECT_GT(straight1[0].crouchBlend, 0.0f);
  EXPECT_LT(straight1[0].crouchBlend, 1.0f);
  EXPECT_EQ(straight1[0].manager.powerUpKind, kHealthPowerUp);
  for (size_t k = 0; k < straight1.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k) + " after the first save and load");
    const MoveValues &a = straight1[k], &b = loaded1[k];
    EXPECT_EQ(b.crouching, a.crouching);
    EXPECT_NEAR(b.crouchBlend, a.crouchBlend, 1e-4f);
    EXPECT_EQ(b.inZone5, a.inZone5);
    EXPECT_EQ(b.wasInZone5, a.wasInZone5);
    EXPECT_EQ(b.manager.state, a.manager.state);
    EXPECT_EQ(b.manager.subject, a.manager.subject);
    EXPECT_EQ(b.manager.count, a.manager.count);
    EXPECT_EQ(b.manager.powerUpKind, a.manager.powerUpKind);
    EXPECT_NEAR(b.manager.elapsed, a.manager.elapsed, 0.01f);
  }
  // The second save: in the water since some frames.
  EXPECT_EQ(straight2[0].inZone5, 1);
  EXPECT_EQ(straight2[0].wasInZone5, 1);
  for (size_t k = 0; k < straight2.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k) + " after the second save and load");
    const MoveValues &a = straight2[k], &b = loaded2[k];
    EXPECT_EQ(b.inZone5, a.inZone5);
    EXPECT_EQ(b.wasInZone5, a.wasInZone5);
    EXPECT_EQ(b.crouching, a.crouching);
    EXPECT_NEAR(b.crouchBlend, a.crouchBlend, 1e-4f);
    // No leaving sound: the counter starts again with the load.
    EXPECT_EQ(b.leaves, 0u);
    EXPECT_EQ(a.leaves, straight2[0].leaves);
  }
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
