// The console's variables as a developer types them: every tuning variable of
// the game answers its name with the value it starts with and has its type in
// the table, and the switches some code acts on do what they are for: the
// one-time start's "phizik", the HDR glows and specular amount of the lightmap
// passes (and the level's own values of them), the deferred level's fog, the
// persons' step, the tween pass, and the persons and placed models left out of
// the demo's frame. The frame renderer's profile sample runs with every frame.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/MainLoop.h"
#include "App/WinMain.h"
#include "Boxes/Profiler/profilerManager.h"
#include "Control/GameMgr.h"
#include "Game/SceneInit.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Misc/StartupWork.h"
#include "Effects/PostEffects.h"
#include "Sound/Sound.h"
#include "PersonsWorld/ModelPasses.h"
#include "PersonsWorld/ModelRender.h"
#include "PersonsWorld/NakModelUpdate.h"
#include "PersonsWorld/PersonStep.h"
#include "Platform/Window/ManualClock.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/SharedTextures.h"
#include "Render/TextureTables.h"
#include "generators/meshgen/MeshWriter.h"
#include "generators/scenegen/SceneWriter.h"
#include "load3d/LevelSettings.h"
#include "load3d/Scene.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "persons/ProcessPersons.h"
#include "tests/DemoInProcess.h"
#include "tests/DeviceTestUtil.h"
#include "tests/GameTime.h"
#include "tests/PrivateGameFolder.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoPictures.h"
#include "tests/entity/EntityFixture.h"
#include "tests/level/LevelMapFixture.h"
#include "tests/level/LevelTestUtil.h"

namespace {

// A line typed into the console and Enter.
void Type(const std::string& line) {
  for (char c : line) ConsoleCharInput(static_cast<unsigned char>(c));
  ConsoleCharInput(13);
}
// What the console answers a variable's name with.
std::string Answer(const std::string& name) {
  Type(name);
  return ConsoleLines[1];
}

// The game's console: the table as the program's wiring fills it, with what
// the start-up registers as it makes the display, the sound and the post
// effects.
struct GameConsole {
  ScopedServices services;
  GameConsole() {
    ResetConsole();
    WireSubsystems();
    RegisterRenderConsoleVars();
    RegisterSoundConsoleVars();
    InitPostEffectRenderer();
  }
  ~GameConsole() { ResetConsole(); }
};

// The first entry the console would take for `name`.
const ConsoleVarEntry* Entry(const char* name) {
  for (int i = 0; i < ConsoleVarCount; ++i) {
    const ConsoleVarEntry& e = ConsoleVarTable[i];
    if (e.inUse && std::strlen(e.name) == std::strlen(name) && strcasecmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

struct VarRow {
  const char* name;
  uint8_t type;
  const char* start;  // as the console prints it
};

// Every tuning variable: its name, its type and the value the program starts with.
const VarRow kVariables[] = {
    {"disable_ai", CVAR_INT32, "0"}, {"gravity", CVAR_BYTE, "0"}, {"phizik", CVAR_INT32, "0"},
    {"pers_move_check", CVAR_INT32, "1"}, {"pers_move", CVAR_INT32, "1"}, {"shadows", CVAR_INT32, "0"},
    {"smooth_shadows", CVAR_INT32, "1"}, {"wave_trace", CVAR_INT32, "1"}, {"addtool", CVAR_INT32, "0"},
    {"newtrace", CVAR_BYTE, "1"}, {"movie", CVAR_INT32, "0"}, {"bump", CVAR_INT32, "1"},
    {"bump_level", CVAR_INT32, "1"}, {"debug", CVAR_BYTE, "0"}, {"portals", CVAR_BYTE, "1"},
    {"lod", CVAR_INT32, "1"}, {"wire", CVAR_BYTE, "0"}, {"hudenable", CVAR_BYTE, "1"},
    {"vshaders", CVAR_INT32, "1"}, {"fps", CVAR_BYTE, "0"}, {"drawpersons", CVAR_INT32, "1"},
    {"objshadows", CVAR_INT32, "0"}, {"calcsmoke", CVAR_BYTE, "1"}, {"checksmoke", CVAR_BYTE, "1"},
    {"drawsmoke", CVAR_BYTE, "1"}, {"drawstatic", CVAR_BYTE, "1"}, {"drawnakmd", CVAR_BYTE, "1"},
    {"ps", CVAR_INT32, "11"}, {"person_bump_dist", CVAR_FLOAT, "1500.000000"},
    {"obj_bump_dist", CVAR_FLOAT, "2000.000000"}, {"selfshade", CVAR_INT32, "1"}, {"infbullets", CVAR_BYTE, "0"},
    {"occlude", CVAR_INT32, "1"}, {"tween", CVAR_INT32, "1"}, {"hdr", CVAR_BYTE, "1"}, {"eyehdr", CVAR_BYTE, "1"},
    {"parallax", CVAR_INT32, "1"}, {"deffered", CVAR_BYTE, "0"}, {"scissor", CVAR_BYTE, "1"},
    {"mblur", CVAR_BYTE, "0"}, {"blurf", CVAR_INT32, "224"}, {"aspect", CVAR_FLOAT, "1.777778"},
    {"fov", CVAR_FLOAT, "70.000000"}, {"wide", CVAR_BYTE, "0"}, {"relief", CVAR_INT32, "1"},
    {"relief2", CVAR_INT32, "1"}, {"hdr_glow", CVAR_FLOAT, "0.500000"}, {"hdr_mdl_glow", CVAR_FLOAT, "0.500000"},
    {"hdr_env_glow", CVAR_FLOAT, "0.350000"}, {"hdr_spec", CVAR_FLOAT, "0.300000"},
    {"hdr_coeff", CVAR_FLOAT, "1.000000"}, {"dof", CVAR_BYTE, "0"}, {"fog", CVAR_BYTE, "0"},
    {"fog_def", CVAR_BYTE, "0"}, {"dof_smooth", CVAR_FLOAT, "2.500000"}, {"weaponbob", CVAR_BYTE, "1"},
    // The post effects' start gives the overlay colour and strength, the blur
    // size and the anti-aliasing width their values before the console can
    // show them (a level's overlay takes the strength as it is).
    {"overlay", CVAR_BYTE, "0"}, {"overlay_r", CVAR_FLOAT, "0.500000"}, {"overlay_g", CVAR_FLOAT, "0.500000"},
    {"overlay_b", CVAR_FLOAT, "0.500000"}, {"overlay_v", CVAR_FLOAT, "0.500000"}, {"ao", CVAR_BYTE, "0"},
    {"slowmo", CVAR_BYTE, "0"}, {"slowmomult", CVAR_FLOAT, "0.100000"}, {"blur", CVAR_BYTE, "0"},
    {"blur_size", CVAR_FLOAT, "2.000000"}, {"AlphaSSDBIAS", CVAR_FLOAT, "0.000000"},
    {"AlphaDBIAS", CVAR_FLOAT, "-0.000001"}, {"aa", CVAR_BYTE, "0"}, {"aaw", CVAR_FLOAT, "1.000000"},
    {"Difficult", CVAR_INT32, "1"}, {"grass", CVAR_INT32, "1"}, {"laser_edit", CVAR_BYTE, "0"},
    {"DrawWorld", CVAR_INT32, "1"}, {"hal_emt", CVAR_BYTE, "1"}, {"sse", CVAR_INT32, "0"},
    {"hdr_glow_def", CVAR_FLOAT, "1.500000"}, {"hdr_offset_def", CVAR_FLOAT, "1.000000"},
    {"ssdbias", CVAR_FLOAT, "1.500000"}, {"dbias", CVAR_FLOAT, "0.000100"}, {"nearclip", CVAR_FLOAT, "5.000000"},
    {"farclip", CVAR_FLOAT, "7500.000000"}, {"psmcashe", CVAR_INT32, "2"}, {"camera2pers", CVAR_INT32, "-1"},
    {"sun_ssdbias", CVAR_FLOAT, "2.500000"}, {"sun_dbias", CVAR_FLOAT, "0.000400"}, {"drawmipmap", CVAR_INT32, "0"},
    {"useao", CVAR_BYTE, "0"}, {"disable_sun", CVAR_BYTE, "0"}, {"disable_mh", CVAR_BYTE, "0"},
    {"def_scissor", CVAR_BYTE, "0"}, {"def_stencil", CVAR_BYTE, "0"}, {"shade_type", CVAR_BYTE, "0"},
    {"cubemap", CVAR_BYTE, "1"}, {"multicore", CVAR_BYTE, "0"}, {"trimesh", CVAR_BYTE, "0"},
    {"static", CVAR_BYTE, "0"}, {"nakmodel", CVAR_BYTE, "0"}, {"ragdoll", CVAR_BYTE, "0"},
    {"contacts", CVAR_BYTE, "0"}, {"enabled", CVAR_BYTE, "0"}, {"persons", CVAR_BYTE, "0"},
    {"mover", CVAR_BYTE, "0"}, {"scripts_update", CVAR_BYTE, "1"}, {"scripts_reload", CVAR_BYTE, "0"},
    {"gui", CVAR_BYTE, "1"}, {"disablehero", CVAR_INT32, "0"}, {"mult1", CVAR_FLOAT, "1.000000"},
    {"mult2", CVAR_FLOAT, "2.500000"}, {"ricohet", CVAR_BYTE, "0"}, {"god", CVAR_BYTE, "0"},
    {"noclip", CVAR_BYTE, "0"}, {"speed", CVAR_INT32, "100"},
};

// Run first in its process (each test is), before anything sets a variable.
TEST(EveryConsoleVariable, AnswersItsNameWithItsTypeAndStartValue) {
  GameConsole console;
  EXPECT_EQ(std::size(kVariables), 113u);
  for (const VarRow& v : kVariables) {
    SCOPED_TRACE(v.name);
    const ConsoleVarEntry* e = Entry(v.name);
    if (!e) {
      ADD_FAILURE() << "not registered";
      continue;
    }
    EXPECT_NE(e->target, nullptr);
    EXPECT_EQ(int(e->type), int(v.type));
    EXPECT_EQ(Answer(v.name), std::string(v.name) + " " + v.start);
    // One variable behind each name: every reader acts on what is typed.
    int entries = 0;
    for (int i = 0; i < ConsoleVarCount; ++i)
      entries += ConsoleVarTable[i].inUse && strcasecmp(ConsoleVarTable[i].name, v.name) == 0;
    EXPECT_EQ(entries, 1);
  }
  // An unknown name stays one.
  Type("drawperson");
  EXPECT_STREQ(ConsoleLines[1], "Unknown command");
}

// "phizik" is the one-time start's: 0 before it, 1 after.
TEST(EveryConsoleVariable, PhizikIsSetByTheOneTimeStart) {
  TestDir dir;
  ScopedServices services;
  services.Clear();
  ResetConsole();
  WireSceneInit();
  GameConfig = GameConfigData{};
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d, &dev));
  RenderDevice = dev;
  EXPECT_EQ(Answer("phizik"), "phizik 0");
  App_OneTimeSceneInit();
  EXPECT_EQ(Answer("phizik"), "phizik 1");
  Type("phizik 0");
  EXPECT_EQ(ScenePhysicsStarted, 0);
  g_Game.Release();
  ReleaseSharedTextures();
  DropDeferredStartupWork();
  RenderDevice = nullptr;
  CloseTestDevice(d3d, dev);
  ResetFrameTiming();
  ResetConsole();
}

// The lightmap passes' HDR constant c0 takes "hdr_glow" (or "hdr_env_glow" on a
// level without a sky layer) and "hdr_spec" as typed; a level's description
// sets them, the models' "hdr_mdl_glow" and "hdr_glow_def", which only the
// level writes.
class HdrConsole : public LevelTest {
 protected:
  void TearDown() override {
    g_PassContext = PassContext();
    g_RenderVars = RenderVars();
    g_Level = LevelSettings();
    LevelTest::TearDown();
  }
  GameConsole console;
};

TEST_F(HdrConsole, EveryConsoleVariableOfTheHdrGlowsReachesTheLightmapPass) {
  GameConfig.hdr = 1;
  g_RenderVars.hdr = 1;
  g_RenderVars.eyehdr = 1;
  g_PassContext.skyLayerDrawn = 0;
  Type("hdr_glow 0.75");
  Type("hdr_env_glow 0.4");
  Type("hdr_spec 0.25");
  struct Case {
    int skyOff;
    float glow, spec;
  } cases[] = {{0, 0.75f, 0.25f}, {1, 0.4f, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skyOff);
    g_PassContext.levelSkyOff = c.skyOff;
    const float clear[4] = {9, 9, 9, 9};
    dev_->SetPixelShaderConstantF(0, clear, 1);
    SetHdrLightmapPixelShader();
    float c0[4] = {};
    ASSERT_EQ(dev_->GetPixelShaderConstantF(0, c0, 1), D3D_OK);
    EXPECT_FLOAT_EQ(c0[0], c.glow);
    EXPECT_FLOAT_EQ(c0[1], c.glow);
    EXPECT_FLOAT_EQ(c0[2], c.glow);
    EXPECT_FLOAT_EQ(c0[3], c.spec);
  }

  // The level's description writes the variables (its defaults without them).
  // The models' glow is the level's own, else its lightmap glow; the models'
  // HDR output takes it as c12 = (glow x3, specular).
  struct Level {
    const char* text;
    const char *glow, *envGlow, *spec, *glowDef, *mdlGlow;
    float c12[4];
  } levels[] = {
      {"HDR_GLOW 2.5\nHDR_ENV_GLOW 0.9\nHDR_SPEC 0.6\nHDR_MDL_GLOW 0.8\n", "2.500000", "0.900000", "0.600000",
       "2.500000", "0.800000", {0.8f, 0.8f, 0.8f, 0.6f}},
      {"HDR_GLOW 2\n", "2.000000", "1.350000", "0.300000", "2.000000", "2.000000", {2, 2, 2, 0.3f}},
      {"", "1.500000", "1.350000", "0.300000", "1.500000", "1.500000", {1.5f, 1.5f, 1.5f, 0.3f}},
  };
  for (const Level& l : levels) {
    SCOPED_TRACE(l.text);
    ReadDisplayKeywords(LevelDescription(l.text), 1);
    EXPECT_EQ(Answer("hdr_glow"), std::string("hdr_glow ") + l.glow);
    EXPECT_EQ(Answer("hdr_env_glow"), std::string("hdr_env_glow ") + l.envGlow);
    EXPECT_EQ(Answer("hdr_spec"), std::string("hdr_spec ") + l.spec);
    EXPECT_EQ(Answer("hdr_glow_def"), std::string("hdr_glow_def ") + l.glowDef);
    EXPECT_EQ(Answer("hdr_mdl_glow"), std::string("hdr_mdl_glow ") + l.mdlGlow);
    const float clear[4] = {9, 9, 9, 9};
    dev_->SetPixelShaderConstantF(12, clear, 1);
    SetModelHdrOutput();
    float c12[4] = {};
    ASSERT_EQ(dev_->GetPixelShaderConstantF(12, c12, 1), D3D_OK);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c12[k], l.c12[k]) << k;
  }
  // Typed, the models' glow reaches their HDR output as it is.
  Type("hdr_mdl_glow 0.25");
  SetModelHdrOutput();
  float c12[4] = {};
  ASSERT_EQ(dev_->GetPixelShaderConstantF(12, c12, 1), D3D_OK);
  EXPECT_FLOAT_EQ(c12[0], 0.25f);
  // A glow typed later leaves the level's default glow as it was.
  Type("hdr_glow 3");
  EXPECT_EQ(Answer("hdr_glow_def"), "hdr_glow_def 1.500000");
}

// The deferred renderer takes a scene's fog itself: "fog" stays off and
// "fog_def" keeps the scene's fog byte; the forward renderer switches "fog" on
// and leaves "fog_def" alone.
class SceneFogConsole : public LevelTest {
 protected:
  bool WithDevice() const override { return false; }
  void TearDown() override {
    SceneFogDeferred = 0;
    g_RenderVars = RenderVars();
    g_Scene = SceneTables();
    LevelTest::TearDown();
  }
  GameConsole console;
};

TEST_F(SceneFogConsole, EveryConsoleVariableFogDefTakesTheDeferredScenesFog) {
  struct Case {
    uint8_t deffered, sceneFog;
    const char *fog, *fogDef;
  } cases[] = {
      {0, 1, "fog 1", "fog_def 0"},
      {1, 1, "fog 0", "fog_def 1"},
      {1, 0, "fog 0", "fog_def 0"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    GameConfig.deffered = c.deffered;
    scenewriter::Scene scene;
    scene.fogOn = c.sceneFog;
    scene.fogColour = 0x808080;
    ASSERT_TRUE(LoadSceneBytes(scenewriter::Write(scene), "fog.scn"));
    EXPECT_EQ(Answer("fog"), c.fog);
    EXPECT_EQ(Answer("fog_def"), c.fogDef);
  }
  // A forward scene after a deferred one with fog leaves "fog_def" as it was.
  GameConfig.deffered = 1;
  scenewriter::Scene fogged;
  fogged.fogOn = 1;
  ASSERT_TRUE(LoadSceneBytes(scenewriter::Write(fogged), "fog.scn"));
  GameConfig.deffered = 0;
  ASSERT_TRUE(LoadSceneBytes(scenewriter::Write(fogged), "fog.scn"));
  EXPECT_EQ(Answer("fog_def"), "fog_def 1");
  GameConfig.deffered = 0;
}

// The persons' step of the frame: "pers_move 0" holds every person where it
// stands; "pers_move_check 0" lets a walker go on past the end of its leg.
class PersonMoveConsole : public LevelTest {
 protected:
  bool WithDevice() const override { return false; }
  void SetUp() override {
    LevelTest::SetUp();
    ClearPersons();
    MainHeroIndex = SecondHeroIndex = -1;
    g_FrameTiming.gameTime = 100.0f;
    FrameStep = 1;
    using namespace world;
    WriteMap("levels/room.map", QuadMap({{Floor(0, 0, 2000, 2000, 0)}}, {Material("floor.tga", true)}));
    ASSERT_TRUE(LoadMap(&MainMap, "levels/room.map", 2));
  }
  void TearDown() override {
    PersonMoveOn = PersonMoveCheck = 1;
    FreePersons();
    ClearPersons();
    FrameStep = 1;
    LevelTest::TearDown();
  }
  // A person on the floor walking along +x toward a point `leg` ahead.
  int32_t Walker(const D3DXVECTOR3& at, float leg) {
    const int32_t slot = g_Persons.count;
    AllocPerson(slot);
    g_Persons.count = slot + 1;
    Person& p = *GetPerson(slot);
    p.slotUsed = p.placed = p.spawned = 1;
    p.position = at;
    p.trackA.motion = p.trackB.motion = NO_MOTION;
    p.routePointIndex = -1;
    p.aiState = 1;
    p.moveDirection = D3DXVECTOR3(1, 0, 0);
    p.lookTarget = at + D3DXVECTOR3(leg, 0, 0);
    return slot;
  }
  ScopedGameTime gameTime_;
  GameConsole console;
};

TEST_F(PersonMoveConsole, EveryConsoleVariableOfThePersonsStepHoldsOrOverrunsTheWalkers) {
  struct Case {
    const char* line;
    float walkedMin, walkedMax;  // along x after 60 steps of 4 units, the leg ending 200 ahead
  } cases[] = {
      {"pers_move 1", 140, 160},  // stops once within 50 of the leg's end
      {"pers_move 0", 0, 0.01f},
      {"pers_move_check 0", 239, 241},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Type(c.line);
    const int32_t i = Walker(D3DXVECTOR3(300, 1, 300 + 100 * float(g_Persons.count)), 200);
    const float x0 = GetPerson(i)->position.x;
    for (int k = 0; k < 60; ++k) StepPersons();
    const float walked = GetPerson(i)->position.x - x0;
    EXPECT_GE(walked, c.walkedMin);
    EXPECT_LE(walked, c.walkedMax);
    Type("pers_move 1");
    Type("pers_move_check 1");
  }
}

// "tween 0": a model set to tween toward another is drawn on its own vertices.
class TweenConsole : public ::testing::Test {
 protected:
  static constexpr UINT W = 320, H = 240;
  void SetUp() override {
    const std::filesystem::path game(KAVEL_GAME_DIR);
    if (!std::filesystem::exists(game / "vshader/lerp_direct_omni_spot_1ps2.vsh"))
      GTEST_SKIP() << "no tween shaders in the game folder";
    const std::filesystem::path own = ProcessGameFolder(game);
    ASSERT_FALSE(own.empty());
    here_ = std::filesystem::current_path();
    std::filesystem::current_path(own);
    SetLogMgr(new LogMgr("scripts/console_tween_test.html"));
    GameConfig = GameConfigData();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(W, H, true, &d3d_, &dev_));
    RenderDevice = dev_;
    g_RenderVars.ps = g_RenderVars.psCompanion = 20;
    CreateShaders();
    ClearModelTable();
    entered_ = true;
  }
  void TearDown() override {
    if (!entered_) return;
    g_ModelRenderOptions.tween = 1;
    FreeModelTable();
    ReleaseShaderTables();
    RenderDevice = nullptr;
    CloseTestDevice(d3d_, dev_);
    g_RenderVars = RenderVars();
    GameConfig = GameConfigData();
    delete SetLogMgr(nullptr);
    std::filesystem::current_path(here_);
  }
  int32_t Cube(float dx) {
    meshwriter::Mesh cube = meshwriter::Cube(15.0f);
    for (D3DXVECTOR3& p : cube.positions) p.x += dx;
    const std::vector<uint8_t> bytes = meshwriter::Write(cube);
    auto m = std::make_unique<Model>();
    EXPECT_EQ(ReadMeshImage(bytes.data(), bytes.size(), *m).status, MeshReadStatus::Ok);
    CreateModelBuffers(*m, 0, 0);
    const int32_t i = g_Models.count++;
    g_Models.models[size_t(i)] = std::move(m);
    return i;
  }
  std::vector<uint8_t> Draw(Model& m) {
    g_Camera.eye = D3DXVECTOR3(0, 90, 0);
    g_Camera.target = D3DXVECTOR3(0, 90, 300);
    D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &g_Camera.eye, &g_Camera.target, &up);
    g_Camera.SetView(view);
    D3DXMatrixPerspectiveFovLH(&g_Camera.projection, 0.9f, float(W) / float(H), 1.0f, 5000.0f);
    D3DXMatrixIdentity(&g_Camera.world);
    g_Camera.viewFlag = 1;
    dev_->SetTransform(D3DTS_VIEW, &g_Camera.view);
    dev_->SetTransform(D3DTS_PROJECTION, &g_Camera.projection);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    dev_->BeginScene();
    RenderModelInstance(m);
    dev_->EndScene();
    return ReadPicture().bytes;
  }
  bool Drawn(const std::vector<uint8_t>& bgra, int x, int y) const {
    const uint8_t* p = &bgra[(size_t(y) * W + size_t(x)) * 4];
    return !(p[0] == 0xFF && p[1] == 0 && p[2] == 0);
  }
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  std::filesystem::path here_;
  bool entered_ = false;
};

TEST_F(TweenConsole, EveryConsoleVariableTweenSwitchesTheTweenPass) {
  GameConsole console;
  const int32_t a = Cube(0), b = Cube(60);
  Model& m = *GetModel(a);
  static MotionTrack still{};
  m.trackA = m.trackB = &still;
  m.position = D3DXVECTOR3(0, 90, 300);
  D3DXMatrixIdentity(&m.orientation);
  m.tween = 1;
  m.tweenModel = b;
  m.tweenFactor = 1.0f;  // wholly on the tween model's vertices
  const int cy = int(H) / 2, ownX = int(W) / 2, otherX = ownX + int(60.0f / (300.0f * std::tan(0.45f)) * (H / 2.0f));
  struct Case {
    const char* line;
    bool onTweenModel;
  } cases[] = {{"tween 1", true}, {"tween 0", false}, {"tween 1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Type(c.line);
    const std::vector<uint8_t> picture = Draw(m);
    ASSERT_EQ(picture.size(), size_t(W) * H * 4);
    EXPECT_EQ(Drawn(picture, otherX, cy), c.onTweenModel);
    EXPECT_EQ(Drawn(picture, ownX, cy), !c.onTweenModel);
  }
  m.tween = 0;
}

// The demo level on the hand-driven clock, the hero in sight of room A's
// soldiers and the AI off (they stand still).
class DemoDrawSwitches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!DemoInProcess::Available()) return;
    ASSERT_NO_FATAL_FAILURE(level_.Start("scripts/console_vars_test.html"));
    DisableAI = 1;
    GuiEnabled = 0;
    ASSERT_EQ(entitytest::PutHeroInRoomASoldiersSight(), 1);
  }
  static void TearDownTestSuite() {
    DisableAI = 0;
    GuiEnabled = 1;
    DrawPersons = 1;
    DrawNakModels = 1;
    level_.Stop();
  }
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_TRUE(level_.open);
  }
  // One frame of the game's loop looking along `yaw`, level.
  static void Frame(float yaw) {
    g_ViewAngles.yaw = g_ViewAngles.viewYaw = yaw;
    g_ViewAngles.pitch = g_ViewAngles.viewPitch = 0;
    RunGameFrame();
    AdvanceManualClock(1000.0 / 30.0);
  }
  static inline ManualClockDemoLevel level_;
};

TEST_F(DemoDrawSwitches, EveryConsoleVariableOfTheDrawLeavesPersonsAndPlacedModelsOut) {
  int personDraws = 0, modelDraws = 0;
  ScopedService persons(g_App.personsWorld.drawPersonController,
                        [&, inner = g_App.personsWorld.drawPersonController](PersAnimController& c, int argument) {
                          ++personDraws;
                          inner(c, argument);
                        });
  ScopedService models(g_App.entity.notifyModelUpdated, [&, inner = g_App.entity.notifyModelUpdated](int32_t i) {
    ++modelDraws;
    if (inner) inner(i);
  });
  // The level's opening fades are over.
  for (int i = 0; i < 90; ++i) Frame(0);
  struct Case {
    const char* line;
    bool persons, models;
  } cases[] = {
      {"drawpersons 0", false, true},
      {"drawnakmd 0", true, false},
  };
  // Four views round the hero: what a frame draws with the switch on, then off.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string name = std::string(c.line).substr(0, std::string(c.line).find(' '));
    int personsOn = 0, modelsOn = 0, personsOff = 0, modelsOff = 0;
    for (int view = 0; view < 4; ++view) {
      const float yaw = float(view) * 1.5707964f;
      Type(name + " 1");
      for (int settle = 0; settle < 8; ++settle) Frame(yaw);  // the view turned and settled
      personDraws = modelDraws = 0;
      Frame(yaw);
      personsOn += personDraws, modelsOn += modelDraws;
      Type(c.line);
      personDraws = modelDraws = 0;
      Frame(yaw);
      personsOff += personDraws, modelsOff += modelDraws;
    }
    Type(name + " 1");
    EXPECT_GT(personsOn, 0);
    EXPECT_GT(modelsOn, 0);
    EXPECT_EQ(personsOff > 0, c.persons) << personsOff;
    EXPECT_EQ(modelsOff > 0, c.models) << modelsOff;
  }
}

// The frame renderer's body is one "App_Render" sample a frame.
TEST_F(DemoDrawSwitches, TheFrameRendererIsOneProfileSampleAFrame) {
  ReleaseProfilerManager();
  for (int i = 0; i < 10; ++i) Frame(0);
  const ProfileRecord* r = GetProfilerManager()->Find("App_Render");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->startCount, 10);
  EXPECT_EQ(r->stopCount, 10);
  EXPECT_FALSE(r->running);
}

}  // namespace
