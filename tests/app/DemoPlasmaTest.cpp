// The hero's plasma gun on the demo level, in this process: the game's own
// wiring and frame loop, keys pushed into the SDL queue and read through the
// key map, one thirtieth of a second a frame. The hero starts with the plasma
// gun's slot (group 1) current; once the view is his, fire sends one violet
// ball from his eye along the view at room A's floor by its first crate,
// where it bursts into an explosion event of the gun's damage.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "Combat/Explosions.h"
#include "Combat/Projectiles.h"
#include "LUA/ScriptSettings.h"
#include "Misc/SharedState.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "Hero/HeroMotionController.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

constexpr uint8_t kFireKey = 57;  // space, bound to the fire action for the test
constexpr int32_t kPlasmaGun = 200;

// Room A's first crate (on the floor, another stacked on it), where the
// physics scene holds it.
D3DXVECTOR3 FirstCrateAt() {
  for (const NakModel& m : g_NakModels.models)
    if (!m.explosive && std::fabs(m.position.x - 300) < 1 && std::fabs(m.position.z - 300) < 1 &&
        m.position.y < 64 && std::strcmp(m.meshName, "models/crate.msh") == 0)
      return D3DXVECTOR3(m.world[3][0], m.world[3][1], m.world[3][2]);
  return D3DXVECTOR3(300, 0, 300);
}

bool ViewIsTheHeros() {
  const Person* hero = GetPerson(MainHeroIndex);
  return hero && std::hypot(g_Camera.eye.x - hero->position.x, g_Camera.eye.z - hero->position.z) < 50.0f &&
         g_Camera.eye.y > hero->position.y;
}

// The hero's live plasma ball, -1 none.
int32_t LivePlasma() {
  for (int32_t i = 0; i < g_PlasmaShots.count; ++i) {
    const PlasmaShot& s = g_PlasmaShots.slots[size_t(i)];
    if (s.inUse && s.owner == MainHeroIndex) return i;
  }
  return -1;
}

// Runs the level for `frames` with both frame renderers wrapped by
// `observe`, then closes the run's log.
template <class Observe>
int RunObserved(int frames, Observe& observe) {
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(frames);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  return code;
}

// The level starts the hero with the plasma gun's slot current (the key map's
// number keys reach the selection through the interface overlay): the slot is
// chosen before the level's combat assets rebuild the hero.
void StartWithThePlasmaGun() {
  g_App.combat.loadCombatAssets = [inner = g_App.combat.loadCombatAssets] {
    g_WeaponSlots.currentGroup = g_WeaponSlots.pendingGroup = 1;
    g_WeaponSlots.currentEntry = g_WeaponSlots.pendingEntry = 0;
    inner();
  };
}

TEST(DemoPlasma, FireSendsOneBallAlongTheViewThatBurstsIntoTheGunsDamage) {
  constexpr int kFrames = 150;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  StartWithThePlasmaGun();
  int frame = 0, selectedAt = -1, fireFrom = -1, launchedAt = -1, burstAt = -1, balls = 0;
  int32_t ammoBefore = -1, ammoAfter = -1;
  float alongView = 0;
  D3DXVECTOR3 lastAt(0, 0, 0), view(0, 0, 0);
  ExplosionEvent burst;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      // The turret's and the run script's rounds are not what this is about.
      if (frame == 1) GodMode = 1;
      if (selectedAt != -1 && fireFrom == -1 && frame > selectedAt + 5 && ViewIsTheHeros()) {
        fireFrom = frame;
        ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
        Key(SDL_SCANCODE_SPACE, true);
      }
      if (fireFrom != -1 && launchedAt == -1) LookAt(FirstCrateAt() - D3DXVECTOR3(0, 40, 0));
      if (launchedAt != -1 || (fireFrom != -1 && frame > fireFrom + 60)) Key(SDL_SCANCODE_SPACE, false);
      if (render) render();
      FixFrameTime();
      const Person* hero = GetPerson(MainHeroIndex);
      const WeaponSlot* slot = CurrentSlot();
      if (selectedAt == -1 && hero && hero->handSlots[2][0] == kPlasmaGun && !g_WeaponSlots.changing && slot) {
        selectedAt = frame;
        ammoBefore = slot->primaryReserve + slot->primaryMagazine;
      }
      const int32_t live = LivePlasma();
      if (live != -1) {
        const PlasmaShot& s = g_PlasmaShots.slots[size_t(live)];
        if (launchedAt == -1) {
          launchedAt = frame;
          view = g_Camera.target - g_Camera.eye;
          D3DXVec3Normalize(&view, &view);
          alongView = D3DXVec3Dot(&view, &s.direction);
          if (slot) ammoAfter = slot->primaryReserve + slot->primaryMagazine;
        }
        lastAt = s.position;
      }
      for (int32_t i = 0; i < g_PlasmaShots.count; ++i)
        if (g_PlasmaShots.slots[size_t(i)].inUse && g_PlasmaShots.slots[size_t(i)].owner == MainHeroIndex &&
            i != live)
          ++balls;
      if (launchedAt != -1 && burstAt == -1 && live == -1) {
        burstAt = frame;
        for (const ExplosionEvent& e : ExplosionEvents)
          if (e.inUse && e.owner == MainHeroIndex && e.damage == 25) burst = e;
      }
    };
  };
  const int code = RunObserved(kFrames, observe);
  GodMode = 0;
  EXPECT_EQ(code, 0);
  ASSERT_NE(selectedAt, -1) << "the plasma gun never came into the hero's hands";
  ASSERT_NE(fireFrom, -1) << "the view never became the hero's";
  ASSERT_NE(launchedAt, -1) << "fire launched no plasma ball";
  EXPECT_EQ(balls, 0) << "a second ball flew beside the first";
  EXPECT_GT(alongView, 0.99f) << "the ball leaves along the view";
  EXPECT_EQ(ammoAfter, ammoBefore - 1) << "one shot's ammunition";
  ASSERT_NE(burstAt, -1) << "the ball never burst";
  EXPECT_LT(burstAt - launchedAt, 30);
  ASSERT_EQ(burst.inUse, 1) << "no explosion event of the gun's damage";
  EXPECT_FLOAT_EQ(burst.radius, 100.0f);
  // The event sits one unit back from the contact, within a frame's flight of the last seen ball.
  const D3DXVECTOR3 apart = D3DXVECTOR3(burst.position.x, burst.position.y, burst.position.z) - lastAt;
  EXPECT_LT(D3DXVec3Length(&apart), 45.0f);
}

// The flying shots' models: the level loads the plasma ball's core and layer
// and the rocket from the game folder, and while a ball and a rocket fly
// across room A each frame draws their models where the shots are.
TEST(DemoPlasma, TheBallAndTheRocketAreDrawnWithTheirModelsWhereTheyFly) {
  constexpr int kFrames = 90;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  int frame = 0, launchedAt = -1, ballFrames = 0, rocketFrames = 0;
  int32_t ball = -1, rocket = -1;
  int32_t models[3] = {-1, -1, -1};
  std::string files[3];
  float ballApart = 0, rocketApart = 0;
  auto translation = [](int32_t model) {
    const Model* m = GetModel(model);
    return m ? D3DXVECTOR3(m->orientation._41, m->orientation._42, m->orientation._43) : D3DXVECTOR3(1e9f, 0, 0);
  };
  auto apart = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 10) GodMode = 1, DisableAI = 1;
      // Once the view is the hero's, a ball and a rocket leave his eye along
      // the view, the rocket a little to the left of the ball.
      if (launchedAt == -1 && frame > 20 && ViewIsTheHeros()) {
        launchedAt = frame;
        LookAt(FirstCrateAt() + D3DXVECTOR3(0, 40, 0));
        D3DXVECTOR3 view = g_Camera.target - g_Camera.eye;
        D3DXVec3Normalize(&view, &view);
        ball = LaunchPlasmaShot(g_Camera.eye, view, 10, 0, MainHeroIndex, 0xFF9F05ADu, nullptr);
        rocket = LaunchProjectile(g_Camera.eye + D3DXVECTOR3(-20, 0, 0), view, 10, 0, MainHeroIndex, PK_ROCKET,
                                  nullptr);
        models[0] = ProjectileAssets.shotModels[4];
        models[1] = ProjectileAssets.shotModels[5];
        models[2] = ProjectileAssets.kindModels[PK_ROCKET];
        for (int i = 0; i < 3; ++i)
          if (const Model* m = GetModel(models[i])) files[i] = m->name;
      }
      if (render) render();
      FixFrameTime();
      if (launchedAt == -1 || frame == launchedAt) return;
      if (ball >= 0 && g_PlasmaShots.slots[size_t(ball)].inUse) {
        const D3DXVECTOR3 at = g_PlasmaShots.slots[size_t(ball)].position;
        ballApart = std::max({ballApart, apart(translation(models[0]), at), apart(translation(models[1]), at)});
        ++ballFrames;
      }
      if (rocket >= 0 && g_Projectiles.slots[size_t(rocket)].inUse) {
        rocketApart = std::max(rocketApart, apart(translation(models[2]), g_Projectiles.slots[size_t(rocket)].position));
        ++rocketFrames;
      }
    };
  };
  const int code = RunObserved(kFrames, observe);
  GodMode = 0;
  DisableAI = 0;
  EXPECT_EQ(code, 0);
  ASSERT_NE(launchedAt, -1) << "the view never became the hero's";
  const char* expected[3] = {"models/effect/shotfire/plasma_sp.msh", "models/effect/shotfire/plasma.msh",
                             "models/predmet/0100_clip/raketa.msh"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(models[i], -1) << expected[i] << " was not loaded";
    EXPECT_NE(files[i].find(expected[i]), std::string::npos) << files[i];
  }
  ASSERT_GE(ball, 0);
  ASSERT_GE(rocket, 0);
  EXPECT_GT(ballFrames, 5) << "the ball did not fly";
  EXPECT_GT(rocketFrames, 5) << "the rocket did not fly";
  EXPECT_LT(ballApart, 0.01f) << "the ball's models were not drawn where it flew";
  EXPECT_LT(rocketApart, 0.01f) << "the rocket's model was not drawn where it flew";
}

// "laser_edit" on the demo level: with the plasma gun (its laser sight) in
// the hero's hands, characters typed into the SDL queue reach the laser editor
// through the window's character messages: "u" and the Cyrillic letter on the
// same key move the aim by +2 in x, "k" by -1 in y; "z" moves nothing.
TEST(DemoPlasma, LaserEditingKeysTypedInTheGameMoveTheGunsLaserAim) {
  constexpr int kFrames = 60;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  StartWithThePlasmaGun();
  int frame = 0, typedAt = -1;
  bool before = false, after = false;
  D3DXVECTOR3 aimBefore(0, 0, 0), aimAfter(0, 0, 0);
  auto type = [](const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    SDL_PushEvent(&e);
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      const Person* hero = GetPerson(MainHeroIndex);
      if (typedAt == -1 && hero && hero->handSlots[2][0] == kPlasmaGun && !g_WeaponSlots.changing) {
        typedAt = frame;
        LaserEdit = 1;
        before = CallService(g_App.tools.heroLaserDirection, &aimBefore);
        for (const char* c : {"u", "\xD0\xB3", "k", "z"}) type(c);
      }
      if (typedAt != -1 && frame == typedAt + 3) after = CallService(g_App.tools.heroLaserDirection, &aimAfter);
      if (render) render();
      FixFrameTime();
    };
  };
  const int code = RunObserved(kFrames, observe);
  LaserEdit = 0;
  EXPECT_EQ(code, 0);
  ASSERT_NE(typedAt, -1) << "the plasma gun never came into the hero's hands";
  ASSERT_TRUE(before) << "the plasma gun shows no laser sight";
  ASSERT_TRUE(after);
  EXPECT_EQ(aimAfter - aimBefore, D3DXVECTOR3(2, -1, 0));
}

// The plasma gun's laser sight in the hero's view: with the gun in hand, the
// frame's picture has a red line that the same frame without the sight lacks,
// from below the view's middle (the gun) to the middle (where the view aims);
// "i" typed with "laser_edit" on raises the sight's aim, and the line moves.
TEST(DemoPlasma, HeroLaserSightShowsFromTheGunToTheAimAndLaserEditMovesIt) {
  constexpr int kFrames = 80;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  StartWithThePlasmaGun();
  int frame = 0, readyAt = -1;
  Picture with, without, edited;
  const int kWith = 1, kWithout = 2, kEdited = 8;  // frames after the gun is ready
  auto sight = [](bool on) {
    Person* hero = GetPerson(MainHeroIndex);
    if (ToolDesc* tool = hero ? FindTool(PersonWeaponTool(*hero)) : nullptr)
      tool->parts[0].setI32(wpart::BeamOffset, on ? 1 : 0);
  };
  auto type = [](const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    SDL_PushEvent(&e);
  };
  GuiEnabled = 0;
  // The eye's adaptation would brighten the floor to white, where an added
  // red cannot show: the pictures are taken at one exposure.
  const uint8_t eyeAdaptation = g_RenderVars.eyehdr;
  g_RenderVars.eyehdr = 0;
  g_App.control.flushModelDrawRequests = [&, inner = g_App.control.flushModelDrawRequests](float t) {
    if (inner) inner(t);
    if (readyAt == -1) return;
    if (frame == readyAt + kWith) with = ReadPicture(true);
    if (frame == readyAt + kWithout) without = ReadPicture(true);
    if (frame == readyAt + kEdited) edited = ReadPicture(true);
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1, DisableAI = 1;
      const Person* hero = GetPerson(MainHeroIndex);
      if (readyAt == -1 && frame > 20 && hero && hero->handSlots[2][0] == kPlasmaGun && !g_WeaponSlots.changing &&
          ViewIsTheHeros())
        readyAt = frame + 10;  // the draw motion over
      // Along room A's floor: its grey tiles show the added red (the bright
      // brick and the water drawn after the view's weapons would not).
      if (readyAt != -1 && frame >= readyAt) LookAt(D3DXVECTOR3(600, 40, 150));
      if (readyAt != -1 && frame == readyAt + kWithout) sight(false);
      if (readyAt != -1 && frame == readyAt + kWithout + 1) {
        sight(true);
        LaserEdit = 1;
        for (int i = 0; i < 40; ++i) type("i");
      }
      if (render) render();
      FixFrameTime();
    };
  };
  const int code = RunObserved(kFrames, observe);
  LaserEdit = 0;
  GodMode = 0;
  DisableAI = 0;
  GuiEnabled = 1;
  g_RenderVars.eyehdr = eyeAdaptation;
  EXPECT_EQ(code, 0);
  ASSERT_NE(readyAt, -1) << "the plasma gun never came into the hero's hands";
  ASSERT_FALSE(with.bytes.empty());
  ASSERT_EQ(with.bytes.size(), without.bytes.size());
  ASSERT_EQ(with.bytes.size(), edited.bytes.size());
  // The pixels a picture has redder than the one without the sight.
  const int w = with.width, h = with.height;
  auto beam = [&](const Picture& p) {
    std::vector<bool> red(size_t(w) * size_t(h), false);
    for (size_t i = 0; i < red.size(); ++i) {
      const uint8_t* a = &p.bytes[i * 4];
      const uint8_t* b = &without.bytes[i * 4];
      const int dr = a[2] - b[2], dg = a[1] - b[1], db = a[0] - b[0];
      // Red risen well above any change of green and blue (the room's light
      // flickers between the two frames).
      red[i] = dr - std::max(dg, db) > 60;
    }
    return red;
  };
  const std::vector<bool> seen = beam(with), moved = beam(edited);
  int count = 0, lowest = -1;
  float nearest = 1e9f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (seen[size_t(y) * size_t(w) + size_t(x)]) {
        ++count;
        lowest = std::max(lowest, y);
        nearest = std::min(nearest, std::hypot(float(x - w / 2), float(y - h / 2)));
      }
  EXPECT_GT(count, 30) << "no laser sight in the picture";
  EXPECT_LT(nearest, w * 0.08f) << "the line does not reach the aim in the view's middle";
  EXPECT_GT(lowest, h * 0.6f) << "the line does not come from the gun below the middle";
  int shifted = 0, kept = 0;
  for (size_t i = 0; i < seen.size(); ++i) shifted += moved[i] && !seen[i], kept += moved[i];
  EXPECT_GT(kept, 30) << "no laser sight after the edit";
  EXPECT_GT(shifted * 4, kept) << "the edit did not move the line";
}

}  // namespace
#endif
