// The demo soldier drawn by the model renderer into a headless device: its
// uniform's green fills the box of its bones on the screen, and the draw
// leaves the device in the rest state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "Misc/LogMgr.h"
#include "Misc/FrameTime.h"
#include "Control/GameMgr.h"
#include "Misc/GameConfig.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "persons/MeshFile.h"
#include "generators/meshgen/MeshWriter.h"
#include "persons/HeldWeaponPlacement.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"
#include "persons/PersonHighlight.h"
#include "persons/Persons.h"
#include "PersonsWorld/ModelRender.h"
#include "PersonsWorld/NakModelUpdate.h"
#include "persons/NakModel.h"
#include "Render/DeviceObjects.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelMap.h"
#include "tests/DeviceTestUtil.h"
#include "tests/PrivateGameFolder.h"
#include "tests/ScopedServices.h"
#include "PersonsWorld/ModelPasses.h"
#include "PersonsWorld/StuckRigidParticles.h"
#include "Render/Lights.h"
#include "Platform/MsRand.h"
#include "Render/SharedTextures.h"
#include "Render/ResLoaders.h"

namespace {

constexpr UINT W = 320, H = 240;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The soldier's green after lighting: green well above red and blue.
bool SoldierGreen(uint8_t r, uint8_t g, uint8_t b) { return g >= 24 && g > 2 * r && g > 2 * b; }

struct Shot {
  std::vector<uint8_t> bgra;
  bool Green(int x, int y) const {
    const uint8_t* p = &bgra[(size_t(y) * W + size_t(x)) * 4];
    return SoldierGreen(p[2], p[1], p[0]);
  }
};

class SoldierDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path game(KAVEL_GAME_DIR);
    if (!std::filesystem::exists(game / "models/persons/soldier/soldier.msh") ||
        !std::filesystem::exists(game / "textures/models/soldier.dds"))
      GTEST_SKIP() << "no soldier in the game folder";
    const std::filesystem::path own = ProcessGameFolder(game);
    ASSERT_FALSE(own.empty()) << "no folder of its own for the game";
    here_ = std::filesystem::current_path();
    std::filesystem::current_path(own);
    SetLogMgr(new LogMgr("scripts/soldier_draw_test.html"));
    GameConfig = GameConfigData();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(W, H, true, &d3d_, &dev_));
    RenderDevice = dev_;
    g_RenderVars.ps = g_RenderVars.psCompanion = 20;
    CreateShaders();
    ClearModelTable();
    index_ = LoadMeshSlotEx("models/persons/soldier/soldier.msh", 0);
    ASSERT_GE(index_, 0);
    entered_ = true;
  }
  void TearDown() override {
    if (!entered_) return;
    ClearShadowCasters();
    FreeModelTable();
    // The next test's device loads the soldier's texture again.
    for (int i = 0; i < TEXTURE_SLOTS; ++i) EmptyTextureSlot(i);
    ReleaseShaderTables();
    RenderDevice = nullptr;
    CloseTestDevice(d3d_, dev_);
    GameConfig = GameConfigData();
    delete SetLogMgr(nullptr);
    std::filesystem::current_path(here_);
  }
  // The camera at (0, 90, 0) looking along z; `m` drawn on a cleared picture.
  void DrawOne(Model& m, D3DCOLOR clear) {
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
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    dev_->BeginScene();
    RenderModelInstance(m);
    dev_->EndScene();
  }
  // A point light at (0, 100, 800) that casts, and a wall facing it at z 100
  // (the level's one object, in its one visible cell).
  void LightAndWall() {
    MainMap.lights.clear();
    auto light = std::make_unique<LevelLight>();
    light->setEnabled(1);
    light->setType(LevelLight::Point);
    light->setCastFlag(1);
    light->setPosition(D3DXVECTOR3(0, 100, 800));
    light->setAnimationKind(0xFF);
    MainMap.lights.push_back(std::move(light));
    MainMap.lightCount = 1;
    MainMap.cellVisible.fill(0);
    MainMap.cellVisible[0] = 1;
    MainMap.cells[0].objectIndices = {0};
    MainMap.cells[0].boundsMin = D3DXVECTOR3(-1e4f, -1e4f, -1e4f);
    MainMap.cells[0].boundsMax = D3DXVECTOR3(1e4f, 1e4f, 1e4f);
    MainMap.objects.assign(1, MapObject());
    MapObject& wall = MainMap.objects[0];
    wall.boundsMin = D3DXVECTOR3(-200, -100, 99), wall.boundsMax = D3DXVECTOR3(200, 400, 101);
    MapFace f;
    f.flags = FaceQuad;
    f.planeNormal = D3DXVECTOR3(0, 0, 1);  // toward the light
    wall.faces.push_back(f);
    for (const D3DXVECTOR3& c : {D3DXVECTOR3(-200, -100, 100), D3DXVECTOR3(-200, 400, 100), D3DXVECTOR3(200, 400, 100),
                                 D3DXVECTOR3(200, -100, 100)}) {
      MapVertex v;
      v.position = c;
      wall.vertices.push_back(v);
    }
  }
  // The back buffer's picture as it stands.
  Shot Picture() {
    Shot shot;
    IDirect3DSurface9* s = nullptr;
    dev_->GetBackBuffer(0, 0, 0, &s);
    EXPECT_TRUE(s && s->Read(shot.bgra));
    if (s) s->Release();
    return shot;
  }
  // The person of controller `c` drawn on a picture cleared to `clear`.
  void DrawPersonOnto(PersAnimController& c, D3DCOLOR clear) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    dev_->BeginScene();
    DrawPersonController(c, 0);
    dev_->EndScene();
  }
  // The soldier posed as the table's person 7 (whose gaze the eye pass
  // steps; it starts resting at `gaze`), turned a quarter about its place so
  // that its head's +x side (the face) looks at the camera at the origin,
  // drawn on blue through a narrow view on the head; the picture.
  Shot HeadSideOnPicture(const D3DXVECTOR3& gaze = D3DXVECTOR3(0, 0, 0)) {
    Model& m = *GetModel(index_);
    auto person = std::make_unique<Person>();
    PersAnimController c;
    Box box{};
    Shot shot;
    [&] { ASSERT_NO_FATAL_FAILURE(PosePerson(m, *person, c, &box)); }();
    if (::testing::Test::HasFatalFailure()) return shot;
    AllocPerson(7);
    const int32_t keptCount = g_Persons.count;
    g_Persons.count = 8;
    Person& seen = *GetPerson(7);
    seen.gazeStart = seen.gazeTarget = seen.gazeOffset = gaze;
    seen.gazeRate = seen.gazeProgress = 0;
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 1.5707964f);
    for (uint32_t b = 0; b < m.boneCount; ++b) c.skinMatrices[b] = m.skinMatrices[b] * turn;
    // The camera keeps its place and looks at the head, about 8 pixels a unit.
    g_Camera.target = D3DXVECTOR3(0, 158, 291);
    D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &g_Camera.eye, &g_Camera.target, &up);
    g_Camera.SetView(view);
    D3DXMatrixPerspectiveFovLH(&g_Camera.projection, 0.1f, float(W) / float(H), 1.0f, 5000.0f);
    dev_->SetTransform(D3DTS_VIEW, &g_Camera.view);
    dev_->SetTransform(D3DTS_PROJECTION, &g_Camera.projection);
    DrawPersonOnto(c, kSideClear);
    shot = Picture();
    FreePerson(7);
    g_Persons.count = keptCount;
    return shot;
  }
  static constexpr D3DCOLOR kSideClear = 0xFF0000FFu;
  // The pixel of `shot` where the point (x, y) of the head's turned side (half
  // size 9 round (0, 158), at z 291) is drawn; null off the picture.
  static const uint8_t* SidePixel(const Shot& shot, float x, float y) {
    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &g_Camera.view, &g_Camera.projection);
    D3DXVECTOR3 s;
    const D3DXVECTOR3 w(x, y, 291);
    D3DXVec3TransformCoord(&s, &w, &vp);
    const int px = int((s.x * 0.5f + 0.5f) * W), py = int((0.5f - s.y * 0.5f) * H);
    if (px < 0 || px >= int(W) || py < 0 || py >= int(H) || shot.bgra.size() < size_t(W) * H * 4) return nullptr;
    return &shot.bgra[(size_t(py) * W + size_t(px)) * 4];
  }
  // The face on the turned side: each eye's centre (x, y) on it (the model's
  // z becomes x), and the eye's radius; the eyes' picture spans the radius
  // twice, its pupil 0.26 of the radius, its iris to 0.56, the white to 0.8.
  static constexpr float kEyeY = 160, kEyeX[2] = {-5, 5}, kEyeRadius = 3;
  // The eye texture as the start loads it, released with the returned holder.
  std::unique_ptr<IDirect3DTexture9, void (*)(IDirect3DTexture9*)> LoadEyeTexture() {
    IDirect3DTexture9* eyes = nullptr;
    EXPECT_EQ(
        ResD3DXCreateTextureFromFileExA(dev_, "textures/glaz.bmp", D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &eyes),
        D3D_OK);
    SharedEffectTextures[EFFECT_TEX_GLAZ] = eyes;
    return {eyes, [](IDirect3DTexture9* t) {
              SharedEffectTextures[EFFECT_TEX_GLAZ] = nullptr;
              if (t) t->Release();
            }};
  }
  // The picture's colour at (x, y), 0xRRGGBB.
  uint32_t At(int x, int y) {
    const std::vector<uint8_t> bgra = Picture().bgra;
    if (bgra.size() < size_t(W) * H * 4) return 0;
    const uint8_t* p = &bgra[(size_t(y) * W + size_t(x)) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  // Draws the soldier 300 units in front of the camera; returns the picture
  // and the screen box of its bones.
  Shot Draw(Box* box) {
    Model& m = *GetModel(index_);
    static MotionTrack idle{};
    m.trackA = m.trackB = &idle;
    m.position = D3DXVECTOR3(0, 0, 300);
    D3DXMatrixIdentity(&m.orientation);
    DrawOne(m, 0xFF000000u);
    // The box of the bone positions on the screen.
    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &g_Camera.view, &g_Camera.projection);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int c = 0; c < 8; ++c) {
      const D3DXVECTOR3 p((c & 1 ? m.boundsMax.x : m.boundsMin.x) + m.position.x,
                          (c & 2 ? m.boundsMax.y : m.boundsMin.y) + m.position.y,
                          (c & 4 ? m.boundsMax.z : m.boundsMin.z) + m.position.z);
      D3DXVECTOR3 s;
      D3DXVec3TransformCoord(&s, &p, &vp);
      const float sx = (s.x * 0.5f + 0.5f) * W, sy = (0.5f - s.y * 0.5f) * H;
      x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
    }
    box->left = int(std::max(0.0f, x0)), box->right = int(std::min(float(W), x1));
    box->top = int(std::max(0.0f, y0)), box->bottom = int(std::min(float(H), y1));
    return Picture();
  }
  // The posed soldier as person 7 (not the main hero, not in the table) at
  // 300 units before the camera, its controller holding the model's skin
  // matrices: what the person draw takes. `box` is where the plain model drew.
  void PosePerson(Model& m, Person& p, PersAnimController& c, Box* box) {
    Draw(box);  // poses the model: its skin matrices serve the person draw
    ASSERT_GT(box->right - box->left, 4);
    for (int32_t& a : p.attachedModels) a = -1;
    p.texture = -1;
    p.position = Vec3(0, 0, 300);
    D3DXMatrixIdentity(&p.personMatrix);
    c.model = &m;
    c.person = &p;
    c.personIndex = 7;
    c.cameraDistance = 300;
    c.centre = m.centre;
    c.skinMatrices.Allocate(m.boneCount);
    for (uint32_t b = 0; b < m.boneCount; ++b) c.skinMatrices[b] = m.skinMatrices[b];
  }
  std::filesystem::path here_;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  int32_t index_ = -1;
  bool entered_ = false;
};

TEST_F(SoldierDraw, TheUniformFillsTheBoxOfTheBonesAndTheDeviceRests) {
  Box box{};
  const Shot shot = Draw(&box);
  ASSERT_EQ(shot.bgra.size(), size_t(W) * H * 4);
  ASSERT_GT(box.right - box.left, 4);
  ASSERT_GT(box.bottom - box.top, 20);
  int green = 0, total = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) total++, green += shot.Green(x, y) ? 1 : 0;
  EXPECT_GE(green * 100, total * 40) << green << " of " << total << " pixels of the box are the soldier's green";
  int outside = 0;
  for (int y = 0; y < int(H); ++y)
    for (int x = 0; x < 10; ++x) outside += shot.Green(x, y) ? 1 : 0;
  EXPECT_EQ(outside, 0) << "nothing green at the picture's left edge";
  // The rest state.
  DWORD v = 0;
  dev_->GetRenderState(D3DRS_LIGHTING, &v);
  EXPECT_EQ(v, 0u);
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);
  dev_->GetRenderState(D3DRS_ZWRITEENABLE, &v);
  EXPECT_EQ(v, 1u);
  dev_->GetRenderState(D3DRS_COLORWRITEENABLE, &v);
  EXPECT_EQ(v, 0x7u);
  IDirect3DVertexShader9* vs = nullptr;
  dev_->GetVertexShader(&vs);
  EXPECT_EQ(vs, nullptr);
  if (vs) vs->Release();
}

// Every way through the forward draw ends in the rest state the next draw
// assumes, whatever the model's settings.
TEST_F(SoldierDraw, EveryPathEndsInTheRestState) {
  struct Case {
    const char* what;
    void (*set)(Model&);
  };
  const Case cases[] = {
      {"alpha test", [](Model& m) { m.alphaMode = 1; }},
      {"alpha blend", [](Model& m) { m.alphaMode = 2; }},
      {"additive", [](Model& m) { m.alphaMode = 3; }},
      {"outline", [](Model& m) { m.outline = 1, m.outlineWidth = 2, m.outlineColour = 0xFF000000u; }},
      {"tint and scroll", [](Model& m) { m.tint = 0xFF808080u, m.scrollSpeedU = 1; }},
      {"colour override", [](Model& m) { m.colourOverride = 0xFFFF0000u; }},
      {"self-illuminated", [](Model& m) { m.selfIllum = 1; }},
  };
  for (const Case& c : cases) {
    Model& m = *GetModel(index_);
    c.set(m);
    dev_->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);  // as the level's second pass leaves it
    Box box{};
    Draw(&box);
    const struct {
      D3DRENDERSTATETYPE state;
      DWORD value;
    } rest[] = {{D3DRS_LIGHTING, 0},         {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ALPHATESTENABLE, 0},
                {D3DRS_ZWRITEENABLE, 1},     {D3DRS_COLORWRITEENABLE, 7}, {D3DRS_CULLMODE, D3DCULL_CW},
                {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}};
    for (const auto& r : rest) {
      DWORD v = 0;
      dev_->GetRenderState(r.state, &v);
      EXPECT_EQ(v, r.value) << c.what << ": render state " << int(r.state);
    }
    DWORD op = 0;
    dev_->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, DWORD(D3DTOP_DISABLE)) << c.what;
    dev_->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &op);
    EXPECT_EQ(op, DWORD(D3DTTFF_DISABLE)) << c.what;
    IDirect3DPixelShader9* ps = nullptr;
    dev_->GetPixelShader(&ps);
    EXPECT_EQ(ps, nullptr) << c.what;
    if (ps) ps->Release();
    m.alphaMode = 0, m.outline = 0, m.tint = 0, m.scrollSpeedU = 0, m.colourOverride = 0, m.selfIllum = 0;
  }
}

// Skinned on the device ("vshaders" 1) and on the processor ("vshaders" 0),
// the soldier's pixels agree within 2/255 on 99% of its box.
TEST_F(SoldierDraw, WithoutVertexShadersThePixelsMatchTheDeviceSkinning) {
  g_RenderVars.vshaders = 1;

  Box box{};
  const Shot gpu = Draw(&box);
  EXPECT_EQ(GetModel(index_)->deviceSkin, 1) << "the device skinned the soldier";
  g_RenderVars.vshaders = 0;
  Box cpuBox{};
  const Shot cpu = Draw(&cpuBox);
  g_RenderVars.vshaders = 1;
  ASSERT_EQ(gpu.bgra.size(), cpu.bgra.size());
  int same = 0, total = 0, green = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const uint8_t* a = &gpu.bgra[(size_t(y) * W + size_t(x)) * 4];
      const uint8_t* b = &cpu.bgra[(size_t(y) * W + size_t(x)) * 4];
      bool close = true;
      for (int k = 0; k < 3; ++k) close = close && std::abs(int(a[k]) - int(b[k])) <= 2;
      total++, same += close ? 1 : 0, green += gpu.Green(x, y) ? 1 : 0;
    }
  ASSERT_GT(total, 100);
  EXPECT_GE(green * 100, total * 40) << "the device-skinned soldier is drawn";
  EXPECT_GE(same * 100, total * 99) << same << " of " << total << " pixels within 2/255";
}

// A rigid model tweened toward a model of the same vertices 60 units to its
// right: at factor 0 it stands on its own vertices, at 1 on the other's.
TEST_F(SoldierDraw, ATweenModelMovesTowardItsTweenModel) {
  auto add = [](float dx) {
    meshwriter::Mesh cube = meshwriter::Cube(15.0f);
    for (D3DXVECTOR3& p : cube.positions) p.x += dx;
    const std::vector<uint8_t> bytes = meshwriter::Write(cube);
    auto m = std::make_unique<Model>();
    EXPECT_EQ(ReadMeshImage(bytes.data(), bytes.size(), *m).status, MeshReadStatus::Ok);
    CreateModelBuffers(*m, 0, 0);
    const int32_t i = g_Models.count++;
    g_Models.models[size_t(i)] = std::move(m);
    return i;
  };
  const int32_t a = add(0), b = add(60);
  Model& m = *GetModel(a);
  static MotionTrack still{};
  m.trackA = m.trackB = &still;
  m.position = D3DXVECTOR3(0, 90, 300);
  D3DXMatrixIdentity(&m.orientation);
  m.tween = 1;
  m.tweenModel = b;
  // The centres of the two cubes on the screen (x grows to the right).
  const int cy = int(H) / 2, ownX = int(W) / 2, otherX = ownX + int(60.0f / (300.0f * std::tan(0.45f)) * (H / 2.0f));
  const uint32_t clear = 0x0000FF;
  for (const float f : {0.0f, 1.0f}) {
    m.tweenFactor = f;
    DrawOne(m, 0xFF000000u | clear);
    EXPECT_EQ(At(ownX, cy) != clear, f == 0.0f) << "factor " << f << " at the model's own place";
    EXPECT_EQ(At(otherX, cy) != clear, f == 1.0f) << "factor " << f << " at the tween model's place";
  }
  IDirect3DVertexShader9* vs = nullptr;
  dev_->GetVertexShader(&vs);
  EXPECT_EQ(vs, nullptr) << "the draw ends without a vertex shader";
  if (vs) vs->Release();
  m.tween = 0;
}

// The loader's warm-up draw through the wiring: the model is drawn once (in
// the forward passes, whatever "deffered" says), its device skinning is set
// up, and the state the game gave it is put back.
TEST_F(SoldierDraw, TheWarmUpDrawsTheModelOnceAndPutsItsStateBack) {
  ScopedServices services;
  WirePersonsWorld();
  ASSERT_TRUE(g_App.personsWorld.warmUpModel);
  Model& m = *GetModel(index_);
  MotionTrack walk{};
  walk.frame = 12;
  m.trackA = m.trackB = &walk;
  m.position = D3DXVECTOR3(7, 8, 9);
  m.drawMode = 1;
  GameConfig.deffered = 1;
  g_RenderVars.vshaders = 1;
  const uint64_t before = g_ModelRenderStats.drawnTriangles;
  dev_->BeginScene();
  g_App.personsWorld.warmUpModel(index_);
  dev_->EndScene();
  GameConfig.deffered = 0;
  EXPECT_EQ(g_ModelRenderStats.drawnTriangles - before, m.triangleCount) << "drawn once";
  EXPECT_EQ(m.deviceSkin, 1) << "the device skinning is ready";
  EXPECT_EQ(m.position, D3DXVECTOR3(7, 8, 9));
  EXPECT_EQ(m.trackA, &walk);
  EXPECT_EQ(m.drawMode, 1);
  EXPECT_EQ(walk.frame, 12) << "the game's track is not touched";
  m.drawMode = 0;
  g_App.personsWorld.warmUpModel(-1);  // no model: nothing
}

// The load's warm-up draw of the placed models: an instance in view looks as
// the frame's pass draws it, one out of view is drawn too, and nothing of
// the instances (scroll, spin, texture frame, first-draw flag, root bone) or
// of their shared model record (placement, settings, pose) moves.
// A placed model keeps its light selection from draw to draw: a second
// frame where it stands chooses no lights and casts no occlusion rays; once
// it has moved more than 50 units it chooses (and casts) again.
TEST_F(SoldierDraw, APlacedModelKeepsItsLightsFromDrawToDraw) {
  ScopedServices services;
  int rays = 0;
  g_App.level.segmentLevelBlocked = [&](const D3DXVECTOR3&, const D3DXVECTOR3&, int) {
    ++rays;
    return false;
  };
  Model& m = *GetModel(index_);
  const int32_t keptMenu = MenuPageNumber;
  MenuPageNumber = 0;
  LightAndWall();
  LevelLight& light = *MainMap.lights[0];
  light.setPosition(D3DXVECTOR3(0, 150, 200));
  light.setCast(2);  // its occlusion is tested by a ray
  light.setFarDistance(1000);
  light.setFarDistanceSq(1e6f);
  g_NakModels.models.assign(1, NewNakModel());
  NakModel& n = g_NakModels.models[0];
  n.active = n.enabled = n.hasModel = 1;
  n.model = index_;
  n.alwaysVisible = 1;
  for (int r = 0; r < 3; ++r) n.world[r][r] = 1;
  n.world[3][2] = 300.0f;
  n.centre = Vec3(0, 90, 300);
  n.boundsMin = Vec3(-60, -90, -60);
  n.boundsMax = Vec3(60, 90, 60);
  MotionTrack idle{};
  m.trackA = m.trackB = &idle;
  DrawOne(m, 0xFF000000u);  // the camera placed
  auto frame = [&] {
    rays = 0;
    dev_->BeginScene();
    UpdateNakModels(0);
    dev_->EndScene();
    return rays;
  };
  EXPECT_GT(frame(), 0) << "the first draw chooses its lights";
  EXPECT_EQ(frame(), 0) << "where it stands it keeps them";
  n.world[3][0] = 60.0f;
  n.centre.x = 60.0f;
  EXPECT_GT(frame(), 0) << "moved 60 units it chooses again";
  g_NakModels.models.clear();
  MainMap.lights.clear();
  MainMap.objects.clear();
  MainMap.cells[0].objectIndices.clear();
  MainMap.lightCount = 0;
  MenuPageNumber = keptMenu;
}

TEST_F(SoldierDraw, PlacedModelsDrawnOnlyLookAsInTheFrameAndMoveNothing) {
  ScopedServices services;
  Model& m = *GetModel(index_);
  const int32_t keptMenu = MenuPageNumber;
  const float keptStep = FrameStep;
  MenuPageNumber = 0;  // the game runs: the frame's pass scrolls and turns
  FrameStep = 1.0f;
  g_NakModels.models.assign(2, NewNakModel());
  for (size_t i = 0; i < 2; ++i) {
    NakModel& n = g_NakModels.models[i];
    n.active = n.enabled = n.hasModel = 1;
    n.model = index_;
    n.scrollSpeed[0] = 0.25f;
    n.textureFrame = 0.5f;
    for (int r = 0; r < 3; ++r) n.world[r][r] = 1;
    n.world[3][2] = i == 0 ? 300.0f : -300.0f;  // the second behind the camera
    n.centre = Vec3(0, 90, n.world[3][2]);
    n.boundsMin = Vec3(-60, -90, -60);
    n.boundsMax = Vec3(60, 90, 60);
  }
  g_NakModels.models[0].alwaysVisible = 1;
  MotionTrack idle{};
  m.trackA = m.trackB = &idle;
  m.position = D3DXVECTOR3(5, 6, 7);
  m.texture = -1;
  m.lit = 0;
  m.personIndex = -1;
  m.boneMatrices.assign(m.boneMatrices.size(), D3DXMATRIX());
  const std::vector<D3DXMATRIX> bones = m.boneMatrices;
  const NakModel before = g_NakModels.models[1];
  const uint64_t triangles = g_ModelRenderStats.drawnTriangles;
  DrawOne(m, 0xFF000000u);  // the camera placed; the model itself drawn
  const uint64_t own = g_ModelRenderStats.drawnTriangles;
  m.position = D3DXVECTOR3(5, 6, 7);
  m.boneMatrices = bones;
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204080u, 1.0f, 0);
  dev_->BeginScene();
  DrawNakModelsOnly();
  dev_->EndScene();
  const Shot drawnOnly = Picture();
  EXPECT_EQ(g_ModelRenderStats.drawnTriangles - own, 2 * (own - triangles)) << "both instances drawn";
  for (const NakModel& n : g_NakModels.models) {
    EXPECT_FLOAT_EQ(n.scroll[0], 0);
    EXPECT_FLOAT_EQ(n.textureFrame, 0.5f);
    EXPECT_EQ(n.drawnOnce, 0);
    EXPECT_EQ(n.visible, 0);
  }
  EXPECT_EQ(std::memcmp(&g_NakModels.models[1].rootBoneMatrix, &before.rootBoneMatrix, sizeof(D3DXMATRIX)), 0);
  EXPECT_EQ(m.position, D3DXVECTOR3(5, 6, 7));
  EXPECT_EQ(m.texture, -1);
  EXPECT_EQ(m.lit, 0);
  EXPECT_EQ(m.personIndex, -1);
  EXPECT_EQ(m.trackA, &idle);
  ASSERT_EQ(m.boneMatrices.size(), bones.size());
  for (size_t b = 0; b < bones.size(); ++b)
    EXPECT_EQ(std::memcmp(&m.boneMatrices[b], &bones[b], sizeof(D3DXMATRIX)), 0) << "bone " << b;
  // The frame's pass draws the one in view: the same picture.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204080u, 1.0f, 0);
  dev_->BeginScene();
  UpdateNakModels(0);
  dev_->EndScene();
  const Shot framed = Picture();
  EXPECT_FLOAT_EQ(g_NakModels.models[0].scroll[0], 0.25f) << "the frame's draw scrolls";
  int differing = 0, soldier = 0;
  for (int y = 0; y < int(H); ++y)
    for (int x = 0; x < int(W); ++x) {
      const uint8_t* p = &framed.bgra[(size_t(y) * W + size_t(x)) * 4];
      soldier += (p[0] != 0x80 || p[1] != 0x40 || p[2] != 0x20) ? 1 : 0;
      differing += std::memcmp(&framed.bgra[(size_t(y) * W + size_t(x)) * 4],
                               &drawnOnly.bgra[(size_t(y) * W + size_t(x)) * 4], 4) != 0;
    }
  EXPECT_GT(soldier, 20) << "the instance in view drawn";
  EXPECT_EQ(differing, 0);
  g_NakModels.models.clear();
  MenuPageNumber = keptMenu;
  FrameStep = keptStep;
}

TEST_F(SoldierDraw, WithDefferedABlendedModelOnlyJoinsTheCasterList) {
  Model& m = *GetModel(index_);
  m.alphaMode = 3;
  GameConfig.deffered = 1;
  ClearShadowCasters();
  Box box{};
  const Shot shot = Draw(&box);
  EXPECT_EQ(ShadowCasterList().size(), 1u);
  int green = 0;
  for (int y = 0; y < int(H); ++y)
    for (int x = 0; x < int(W); ++x) green += shot.Green(x, y) ? 1 : 0;
  EXPECT_EQ(green, 0) << "nothing drawn";
  m.surfaceMode = 1;
  Draw(&box);
  EXPECT_EQ(ShadowCasterList().size(), 1u) << "a special surface is drawn here";
  m.surfaceMode = 0;
  // The deferred frame's caster draw puts the listed model on the picture,
  // forward and blended, where it was handed over, and empties the list.
  m.position = D3DXVECTOR3(500, 0, 0);  // moved since the hand-over
  dev_->BeginScene();
  DrawShadowCasters(true);
  dev_->EndScene();
  EXPECT_TRUE(ShadowCasterList().empty());
  EXPECT_EQ(m.position.x, 500) << "the model's own state is put back";
  const Shot drawn = Picture();
  ASSERT_EQ(drawn.bgra.size(), size_t(W) * H * 4);
  int drawnGreen = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) drawnGreen += drawn.Green(x, y) ? 1 : 0;
  EXPECT_GT(drawnGreen, 20) << "the additive soldier drawn at its hand-over place";
  Draw(&box);
  ASSERT_EQ(ShadowCasterList().size(), 1u);
  DrawShadowCasters(false);
  EXPECT_TRUE(ShadowCasterList().empty()) << "an aborted frame only empties the list";
  m.alphaMode = 0;
  m.position = D3DXVECTOR3(0, 0, 300);
}

// A point light 100 units up in front of the soldier and a wall behind it:
// the caster throws its projected shadow unless it stands more than 50 units
// above the light.
TEST_F(SoldierDraw, ACasterMoreThan50UnitsAboveItsLightCastsNoShadow) {
  ASSERT_EQ(dev_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &ShadowTexture[0],
                                nullptr),
            D3D_OK);
  GameConfig.smoothShadows = 0;
  LightAndWall();
  Model& m = *GetModel(index_);
  m.vertexStride = 32;
  for (const auto& row : {std::make_pair(140.0f, false), std::make_pair(160.0f, true), std::make_pair(0.0f, false)}) {
    m.position = D3DXVECTOR3(0, row.first, 300);
    g_ModelLights.index[0] = 0;
    const uint64_t before = g_ModelRenderStats.shadowTriangles;
    dev_->BeginScene();
    RenderProjectedShadow(m, 0);
    dev_->EndScene();
    const bool cast = g_ModelRenderStats.shadowTriangles > before;
    EXPECT_EQ(cast, !row.second) << "caster " << row.first - 100 << " units above the light";
  }
  MainMap.lights.clear();
  MainMap.objects.clear();
  MainMap.cells[0].objectIndices.clear();
  MainMap.lightCount = 0;
  SafeRelease(ShadowTexture[0]);
}

// The weapon in a person's hand is part of the person's projected shadow: the
// person draw hangs the rifle on the right hand, and the silhouette the light
// then sees has the rifle's shape beside the body; without the rifle the
// silhouette is the body's alone.
TEST_F(SoldierDraw, HeldWeaponInTheShadowOfThePersonDraw) {
  ScopedServices services;
  g_App.personsWorld.renderAttachedModel = RenderAttachedModel;
  constexpr UINT S = 128;
  ASSERT_EQ(dev_->CreateTexture(S, S, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &ShadowTexture[0],
                                nullptr),
            D3D_OK);
  GameConfig.smoothShadows = 0;
  Model& m = *GetModel(index_);
  const int32_t rifle = LoadMeshSlotEx("models/tools/rifle.msh", 0);
  ASSERT_GE(rifle, 0);
  ASSERT_GE(m.rightHandBone, 0);
  auto person = std::make_unique<Person>();
  Person& p = *person;
  PersAnimController c;
  Box box{};
  ASSERT_NO_FATAL_FAILURE(PosePerson(m, p, c, &box));
  // The bones the held items hang on: those of the posed model.
  c.worldMatrices = m.boneMatrices;
  c.boneCapacity = uint32_t(m.boneMatrices.size());
  LightAndWall();
  // The light to the soldier's side, where the rifle in his hand stands out.
  MainMap.lights[0]->setPosition(D3DXVECTOR3(800, 100, 300));
  auto silhouette = [&](int32_t held) {
    p.attachedModels[m.rightHandBone] = held;
    DrawPersonOnto(c, 0xFF000000u);
    g_ModelLights.index[0] = 0;
    dev_->BeginScene();
    RenderProjectedShadow(m, 0);
    dev_->EndScene();
    IDirect3DSurface9* t = nullptr;
    ShadowTexture[0]->GetSurfaceLevel(0, &t);
    std::vector<uint8_t> bgra;
    EXPECT_TRUE(t && t->Read(bgra));
    if (t) t->Release();
    std::vector<bool> shaded;
    for (size_t i = 2; i < bgra.size(); i += 4) shaded.push_back(bgra[i] < 255);
    return shaded;
  };
  const std::vector<bool> with = silhouette(rifle), without = silhouette(-1);
  ASSERT_EQ(with.size(), size_t(S) * S);
  ASSERT_EQ(without.size(), with.size());
  int body = 0, extra = 0, lost = 0;
  for (size_t i = 0; i < with.size(); ++i) {
    body += without[i];
    extra += with[i] && !without[i];
    lost += without[i] && !with[i];
  }
  EXPECT_GT(body, 20) << "the body's silhouette";
  EXPECT_GT(extra, 5) << "the rifle's shape beside the body";
  EXPECT_EQ(lost, 0) << "the body's silhouette is the same with the rifle";
  MainMap.lights.clear();
  MainMap.objects.clear();
  MainMap.cells[0].objectIndices.clear();
  MainMap.lightCount = 0;
  SafeRelease(ShadowTexture[0]);
}

// A mesh that a script hung on one of the person's bones is drawn with the
// person: scaled, turned and moved in the bone's frame; without it the
// picture is the person's alone.
TEST_F(SoldierDraw, AMeshHungOnABoneIsDrawnWithThePerson) {
  ScopedServices services;
  Model& m = *GetModel(index_);
  const int32_t rifle = LoadMeshSlotEx("models/tools/rifle.msh", 0);
  ASSERT_GE(rifle, 0);
  const int32_t bone = m.rightHandBone;
  ASSERT_GE(bone, 0);
  auto person = std::make_unique<Person>();
  Person& p = *person;
  PersAnimController c;
  Box box{};
  ASSERT_NO_FATAL_FAILURE(PosePerson(m, p, c, &box));
  c.worldMatrices = m.boneMatrices;
  c.boneCapacity = uint32_t(m.boneMatrices.size());
  DrawPersonOnto(c, 0xFF000000u);
  const Shot alone = Picture();
  g_App.personControl.forEachAttachedMesh = [&](int32_t who, const auto& each) {
    if (who == 7) each(bone, rifle, D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 90, 0), D3DXVECTOR3(2, 2, 2));
  };
  DrawPersonOnto(c, 0xFF000000u);
  const Shot with = Picture();
  ASSERT_EQ(alone.bgra.size(), with.bgra.size());
  int changed = 0;
  for (size_t i = 0; i < with.bgra.size(); i += 4) changed += std::memcmp(&alone.bgra[i], &with.bgra[i], 3) != 0;
  EXPECT_GT(changed, 20) << "the hung mesh is not in the picture";
  // Where it was drawn: scale x turn x offset in the hand's frame, at the person.
  D3DXMATRIX s, r, t, sr, srt, expected;
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixRotationYawPitchRoll(&r, 1.5707964f, 0, 0);
  D3DXMatrixTranslation(&t, 0, 0, 10);
  D3DXMatrixMultiply(&sr, &s, &r);
  D3DXMatrixMultiply(&srt, &sr, &t);
  D3DXMatrixMultiply(&expected, &srt, &c.worldMatrices[size_t(bone)]);
  expected._43 += 300;
  const Model& hung = *GetModel(rifle);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&hung.carrierMatrix._11)[i], (&expected._11)[i], 1e-3f) << i;
}

// A rigid particle stuck to a person is drawn with it: the person draw hangs
// the particle's model on its bone, placed by the particle's angles, scale
// and offset in the bone's frame; a person without stuck particles draws no
// model there.
TEST_F(SoldierDraw, RigidParticlesStuckToAPersonAreDrawnWithIt) {
  ScopedServices services;
  std::vector<std::pair<int32_t, D3DXMATRIX>> drawn;
  g_App.personsWorld.renderAttachedModel = [&](int32_t model, const D3DXMATRIX& world, int32_t) {
    drawn.emplace_back(model, world);
  };
  Model& m = *GetModel(index_);
  const int32_t rifle = LoadMeshSlotEx("models/tools/rifle.msh", 0);
  ASSERT_GE(rifle, 0);
  const int32_t bone = m.leftHandBone;
  ASSERT_GE(bone, 0);
  ASSERT_LT(size_t(bone), m.ownAnimSet.tracks.size());
  const AnimTrack kept = m.ownAnimSet.tracks[size_t(bone)];
  auto person = std::make_unique<Person>();
  Person& p = *person;
  PersAnimController c;
  Box box{};
  ASSERT_NO_FATAL_FAILURE(PosePerson(m, p, c, &box));
  c.worldMatrices = m.boneMatrices;
  c.boneCapacity = uint32_t(m.boneMatrices.size());
  for (int32_t& a : p.attachedModels) a = -1;
  ClearStuckRigidParticles();
  DrawPersonOnto(c, 0xFF000000u);
  EXPECT_TRUE(drawn.empty());

  StuckRigidParticle stuck;
  stuck.bone = bone;
  stuck.model = rifle;
  stuck.offset = D3DXVECTOR3(0, 0, 10);
  stuck.angles = D3DXVECTOR3(0, 90, 0);
  stuck.scale = D3DXVECTOR3(200, 200, 200);
  StuckRigidParticles(c.personIndex).push_back(stuck);
  StuckRigidParticles(c.personIndex + 1).push_back(StuckRigidParticle{bone, rifle + 1});
  DrawPersonOnto(c, 0xFF000000u);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].first, rifle);
  EXPECT_EQ(p.attachedModels[bone], rifle);
  D3DXMATRIX r, s, t, rs, rst, expected;
  D3DXMatrixRotationY(&r, 1.5707964f);
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixTranslation(&t, 0, 0, 10);
  D3DXMatrixMultiply(&rs, &r, &s);
  D3DXMatrixMultiply(&rst, &rs, &t);
  D3DXMatrixMultiply(&expected, &rst, &c.worldMatrices[size_t(bone)]);
  expected._41 += p.position.x, expected._42 += p.position.y, expected._43 += p.position.z;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&drawn[0].second._11)[i], (&expected._11)[i], 1e-3f) << i;
  ClearStuckRigidParticles();
  m.ownAnimSet.tracks[size_t(bone)] = kept;
}

// With "smooth_shadows" the caster's silhouette is blurred on its way to the
// receivers: every texel of the blurred texture is the mean of the four
// neighbours of the silhouette's texel.
TEST_F(SoldierDraw, WithSmoothShadowsTheSilhouetteIsBlurredWithFourTaps) {
  constexpr UINT S = 64;
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(dev_->CreateTexture(S, S, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                  &ShadowTexture[i], nullptr),
              D3D_OK);
  ASSERT_TRUE(MakePixelShader("pshaders/blur.psh", &PixelShaderTable2[kBlurPixelShader], "CreateShader ok"));
  GameConfig.smoothShadows = 1;
  Box box;
  Draw(&box);  // the model's device buffers
  LightAndWall();
  Model& m = *GetModel(index_);
  m.position = D3DXVECTOR3(0, 140, 300);
  g_ModelLights.index[0] = 0;
  dev_->BeginScene();
  RenderProjectedShadow(m, 0);
  dev_->EndScene();
  auto red = [&](int t) {
    IDirect3DSurface9* s = nullptr;
    ShadowTexture[t]->GetSurfaceLevel(0, &s);
    std::vector<uint8_t> bgra;
    EXPECT_TRUE(s && s->Read(bgra));
    if (s) s->Release();
    std::vector<int> r;
    for (size_t i = 2; i < bgra.size(); i += 4) r.push_back(bgra[i]);
    r.resize(S * S);
    return r;
  };
  const std::vector<int> sharp = red(0), soft = red(1);
  int shaded = 0, ramp = 0;
  for (UINT y = 1; y + 1 < S; ++y)
    for (UINT x = 1; x + 1 < S; ++x) {
      const size_t i = size_t(y) * S + x;
      const int mean = (sharp[i - S] + sharp[i + S] + sharp[i - 1] + sharp[i + 1]) / 4;
      ASSERT_NEAR(soft[i], mean, 2) << x << "," << y;
      shaded += sharp[i] < 255;
      ramp += soft[i] != sharp[i];
    }
  EXPECT_GT(shaded, 0) << "the soldier's silhouette is in the shadow texture";
  EXPECT_GT(ramp, 0) << "its edges are softened";
  MainMap.lights.clear();
  MainMap.objects.clear();
  MainMap.cells[0].objectIndices.clear();
  MainMap.lightCount = 0;
  SafeRelease(ShadowTexture[0]);
  SafeRelease(ShadowTexture[1]);
}

// A person whose opacity switch is set is drawn at that opacity over what lies
// behind it (its body, and the draws it lends the opacity to); the opacity
// value alone changes nothing, and the draw leaves no blending behind.
TEST_F(SoldierDraw, APersonsOpacityBlendsItOverThePicture) {
  ScopedServices services;  // no weapon owner: the person draw logs it once
  Model& m = *GetModel(index_);
  auto person = std::make_unique<Person>();
  Person& p = *person;
  PersAnimController c;
  Box box{};
  ASSERT_NO_FATAL_FAILURE(PosePerson(m, p, c, &box));
  const uint32_t blue = 0x0000FF;
  auto drawPerson = [&](uint8_t on, uint8_t opacity) {
    p.opacitySwitch = on, p.opacity = opacity;
    DrawPersonOnto(c, 0xFF000000u | blue);
    return Picture();
  };
  const Shot solid = drawPerson(0, 0);
  ASSERT_EQ(solid.bgra.size(), size_t(W) * H * 4);
  struct Case {
    uint8_t on, opacity;
    float share;  // of the person's colour in the written pixel
  };
  for (const Case& k : {Case{0, 64, 1.0f}, Case{1, 128, 128 / 255.0f}, Case{1, 64, 64 / 255.0f}, Case{1, 0, 0.0f},
                        Case{1, 255, 1.0f}}) {
    const Shot shot = drawPerson(k.on, k.opacity);
    int body = 0, off = 0;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x) {
        if (!solid.Green(x, y)) continue;
        ++body;
        const uint8_t* a = &solid.bgra[(size_t(y) * W + size_t(x)) * 4];
        const uint8_t* b = &shot.bgra[(size_t(y) * W + size_t(x)) * 4];
        for (int ch = 0; ch < 3; ++ch) {
          const float behind = ch == 0 ? 255.0f : 0.0f;  // the blue picture
          const float want = k.share * float(a[ch]) + (1 - k.share) * behind;
          if (std::abs(float(b[ch]) - want) > 3.0f) {
            ++off;
            break;
          }
        }
      }
    ASSERT_GT(body, 50);
    // Where the body overlaps itself (an arm before the chest) the
    // translucent draw blends twice: most of the body is the single blend.
    EXPECT_LE(off * 100, body * 15) << "switch " << int(k.on) << " opacity " << int(k.opacity) << ": " << off << " of "
                               << body << " pixels are not the blend";
    const struct {
      D3DRENDERSTATETYPE state;
      DWORD value;
    } rest[] = {{D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_BLENDFACTOR, 0xFFFFFFFFu}};
    for (const auto& r : rest) {
      DWORD v = 0;
      dev_->GetRenderState(r.state, &v);
      EXPECT_EQ(v, r.value) << "opacity " << int(k.opacity) << ": render state " << int(r.state);
    }
    DWORD src = 0;
    dev_->GetRenderState(D3DRS_SRCBLEND, &src);
    EXPECT_NE(src, DWORD(D3DBLEND_BLENDFACTOR)) << "the blend factor is not left for the next blended draw";
  }
  EXPECT_EQ(g_ModelRenderOptions.drawOpacity, 255) << "the person lends its opacity only to its own draw";
}

// The person drawn only (the load's warm-up): it is drawn where it stands,
// and nothing of it, of its model record (which the frame's draw sets for
// each person) or of the random draws moves.
TEST_F(SoldierDraw, DrawnOnlyThePersonIsDrawnAndNothingOfItOrItsModelMoves) {
  ScopedServices services;
  Model& m = *GetModel(index_);
  auto person = std::make_unique<Person>();
  Person& p = *person;
  PersAnimController c;
  Box box{};
  ASSERT_NO_FATAL_FAILURE(PosePerson(m, p, c, &box));
  p.gazeRate = 0.25f;
  p.gazeProgress = 0.5f;
  p.gazeOffset = D3DXVECTOR3(5, 5, 5);
  m.position = D3DXVECTOR3(1, 2, 3);
  m.personIndex = -1;
  m.lit = 0;
  m.lightCache = nullptr;
  m.hasAttachments = 1;
  m.lastWorld = D3DXMATRIX(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 5, 6, 1);
  const int32_t texture = m.texture;
  const D3DXMATRIX lastWorld = m.lastWorld;
  ms_srand(5);
  const uint32_t random = ms_rand_state();
  g_Camera.viewFlag = 1;
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
  dev_->BeginScene();
  DrawPersonOnly(c);
  dev_->EndScene();
  const Shot shot = Picture();
  ASSERT_EQ(shot.bgra.size(), size_t(W) * H * 4);
  int drawn = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const uint8_t* q = &shot.bgra[(size_t(y) * W + size_t(x)) * 4];
      drawn += q[0] == 255 && q[1] == 0 && q[2] == 0 ? 0 : 1;
    }
  EXPECT_GT(drawn, 20) << "the body is drawn where the person stands";
  EXPECT_EQ(m.position, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(m.personIndex, -1);
  EXPECT_EQ(m.lit, 0);
  EXPECT_EQ(m.lightCache, nullptr);
  EXPECT_EQ(m.hasAttachments, 1);
  EXPECT_EQ(m.texture, texture);
  EXPECT_EQ(std::memcmp(&m.lastWorld, &lastWorld, sizeof lastWorld), 0);
  EXPECT_FLOAT_EQ(p.gazeProgress, 0.5f);
  EXPECT_FLOAT_EQ(p.gazeOffset.x, 5);
  EXPECT_EQ(ms_rand_state(), random);
}

// The person draw hands the weapon's placement in the person's hand to the
// model it draws (turn, offset, scale less 1: what the hold bone's
// attachment of that model reads).
TEST_F(SoldierDraw, ThePersonsHoldPlacementGoesToItsModel) {
  ScopedServices services;
  Model& m = *GetModel(index_);
  auto person = std::make_unique<Person>();
  Person& p = *person;
  PersAnimController c;
  Box box{};
  ASSERT_NO_FATAL_FAILURE(PosePerson(m, p, c, &box));
  HeldWeaponPlacement* w = WeaponPlacementOf(7);
  ASSERT_NE(w, nullptr);
  *w = HeldWeaponPlacement{D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(0.1f, 0.2f, 0.3f)};
  DrawPersonOnto(c, 0xFF000000u);
  const float expected[9] = {4, 5, 6, 1, 2, 3, 0.1f, 0.2f, 0.3f};
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(m.holdAdjust[k], expected[k]) << k;
  *w = HeldWeaponPlacement();
  DrawPersonOnto(c, 0xFF000000u);
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(m.holdAdjust[k], 0) << k;
}

// The draw ends with the person's weapon point: the hand holding the weapon,
// or, when the combat finds a muzzle on the tool there, the muzzle and its
// direction.
TEST_F(SoldierDraw, TheDrawKeepsTheWeaponPointAtTheMuzzleOrTheHand) {
  ScopedServices services;
  Model& m = *GetModel(index_);
  auto person = std::make_unique<Person>();
  Person& p = *person;
  PersAnimController c;
  Box box{};
  ASSERT_NO_FATAL_FAILURE(PosePerson(m, p, c, &box));
  c.worldMatrices = m.boneMatrices;
  const int32_t hand = m.rightHandBone;
  ASSERT_GE(hand, 0);
  ASSERT_LT(size_t(hand), c.worldMatrices.size());
  const D3DXMATRIX& w = c.worldMatrices[size_t(hand)];
  const D3DXVECTOR3 handPoint(w._41, w._42, w._43 + 300);
  struct Case {
    const char* what;
    bool wired, muzzle;
    D3DXVECTOR3 point, direction;
  } cases[] = {
      {"no combat: the hand", false, false, handPoint, D3DXVECTOR3(0, 0, 0)},
      {"no muzzle: the hand", true, false, handPoint, D3DXVECTOR3(0, 0, 0)},
      {"a muzzle: its point and direction", true, true, D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 1, 0)},
  };
  for (const Case& k : cases) {
    int32_t asked = -1;
    g_App.combat.persWeaponPoint = nullptr;
    if (k.wired)
      g_App.combat.persWeaponPoint = [&](int32_t person, D3DXVECTOR3* point, D3DXVECTOR3* direction) {
        asked = person;
        if (!k.muzzle) return false;
        *point = k.point;
        *direction = k.direction;
        return true;
      };
    c.culledPos = c.culledDir = D3DXVECTOR3(0, 0, 0);
    DrawPersonOnto(c, 0xFF000000u);
    EXPECT_EQ(asked, k.wired ? 7 : -1) << k.what;
    EXPECT_NEAR(c.culledPos.x, k.point.x, 1e-3f) << k.what;
    EXPECT_NEAR(c.culledPos.y, k.point.y, 1e-3f) << k.what;
    EXPECT_NEAR(c.culledPos.z, k.point.z, 1e-3f) << k.what;
    EXPECT_EQ(c.culledDir, k.direction) << k.what;
  }
}

// A highlighted person is drawn with a rim of its highlight's colour round
// its body, as wide as the highlight's size; without the highlight the
// picture round it stays as it was, and the model keeps no rim afterwards.
TEST_F(SoldierDraw, AHighlightedPersonGetsARimOfItsColour) {
  ScopedServices services;
  Model& m = *GetModel(index_);
  auto person = std::make_unique<Person>();
  Person& p = *person;
  PersAnimController c;
  Box box{};
  ASSERT_NO_FATAL_FAILURE(PosePerson(m, p, c, &box));
  PersonHighlight* h = HighlightOf(7);
  ASSERT_NE(h, nullptr);
  auto drawPerson = [&](const PersonHighlight& with) {
    *h = with;
    DrawPersonOnto(c, 0xFF0000FFu);
    return Picture();
  };
  // Red pixels (the rim's colour) where the plain draw left the blue picture.
  auto rim = [&](const Shot& plain, const Shot& shot) {
    int n = 0;
    for (int y = 0; y < int(H); ++y)
      for (int x = 0; x < int(W); ++x) {
        const uint8_t* a = &plain.bgra[(size_t(y) * W + size_t(x)) * 4];
        const uint8_t* b = &shot.bgra[(size_t(y) * W + size_t(x)) * 4];
        if (a[0] == 255 && a[1] == 0 && a[2] == 0 && b[2] >= 200 && b[1] < 40 && b[0] < 40) ++n;
      }
    return n;
  };
  const Shot plain = drawPerson(PersonHighlight{});
  ASSERT_EQ(plain.bgra.size(), size_t(W) * H * 4);
  const Shot narrow = drawPerson(PersonHighlight{1, 0xFFE60000u, 3.5f});
  const Shot wide = drawPerson(PersonHighlight{1, 0xFFFF0000u, 5.0f});
  const Shot off = drawPerson(PersonHighlight{0, 0xFFFF0000u, 5.0f});
  EXPECT_GT(rim(plain, narrow), 20) << "a rim round the body";
  EXPECT_GT(rim(plain, wide), rim(plain, narrow)) << "the larger size, the wider rim";
  EXPECT_EQ(rim(plain, off), 0) << "a highlight switched off draws no rim";
  EXPECT_EQ(m.outline, 0) << "the person lends its rim only to its own draw";
  *h = PersonHighlight{};
}

// The head's eye groups (its two eye polygons on the +x side, which the mesh
// load takes out of the model's triangles for the eye pass) are drawn on the
// head where the person's pose puts it: a person turned a quarter, so that
// this side of its head faces the camera, shows both eyes on it, pupils dark;
// carried by the model's own unposed head bone they stood a head's height
// above and unturned, and the side showed bare skin there.
TEST_F(SoldierDraw, TheHeadsEyeFacesAreDrawnWhereThePosePutsTheHead) {
  ScopedServices services;
  Model& m = *GetModel(index_);
  ASSERT_GE(m.headBone, 0);
  ASSERT_TRUE(m.effectSurfaces[0].used && m.effectSurfaces[0].vertexBuffer) << "the soldier's head has no eye groups";
  const auto eyes = LoadEyeTexture();
  const Shot shot = HeadSideOnPicture();
  ASSERT_EQ(shot.bgra.size(), size_t(W) * H * 4);
  for (float x : kEyeX) {
    const uint8_t* px = SidePixel(shot, x, kEyeY);
    ASSERT_TRUE(px) << "the eye at " << x << " is off the picture";
    EXPECT_FALSE(SoldierGreen(px[2], px[1], px[0]) || (px[0] == 255 && px[1] == 0 && px[2] == 0))
        << "no eye on the head where the eye at " << x << " stands";
  }
  // The rest of the side is the head's own skin, not open.
  const struct {
    float x, y;
  } skin[] = {{0, 151}, {-7, 151}, {7, 151}, {0, 165}};
  for (const auto& at : skin) {
    const uint8_t* px = SidePixel(shot, at.x, at.y);
    ASSERT_TRUE(px) << "(" << at.x << ", " << at.y << ") is off the picture";
    EXPECT_TRUE(SoldierGreen(px[2], px[1], px[0]))
        << "the head's turned side is not skin at (" << at.x << ", " << at.y << ")";
  }
}

// With "deffered" on, the geometry pass cannot blend: a translucent person
// is handed over and drawn by the caster draw over the composed picture, as
// the forward frame draws it; an opaque one is drawn at once; a frame whose
// caster draw is skipped drops the hand-over.
TEST_F(SoldierDraw, WithDefferedATranslucentPersonIsDrawnBlendedAfterTheGeometryPass) {
  ScopedServices services;
  Model& m = *GetModel(index_);
  auto person = std::make_unique<Person>();
  Person& p = *person;
  PersAnimController c;
  Box box{};
  ASSERT_NO_FATAL_FAILURE(PosePerson(m, p, c, &box));
  const D3DCOLOR blue = 0xFF0000FFu;
  auto read = [&] {
    return Picture();
  };
  // The picture of one person draw, then (with `casters`) of the caster draw.
  auto frame = [&](uint8_t deferred, uint8_t opacity, int casters) {
    GameConfig.deffered = deferred;
    p.opacitySwitch = 1, p.opacity = opacity;
    DrawPersonOnto(c, blue);
    Shot afterPerson = read();
    if (casters >= 0) {
      dev_->BeginScene();
      DrawShadowCasters(casters == 1);
      dev_->EndScene();
    }
    GameConfig.deffered = 0;
    return std::make_pair(afterPerson, read());
  };
  auto bodyPixels = [&](const Shot& shot) {
    int n = 0;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x) {
        const uint8_t* q = &shot.bgra[(size_t(y) * W + size_t(x)) * 4];
        n += (q[0] != 255 || q[1] != 0 || q[2] != 0) ? 1 : 0;
      }
    return n;
  };
  const Shot forward = frame(0, 128, -1).first;
  ASSERT_GT(bodyPixels(forward), 50);

  const auto handedOver = frame(1, 128, 1);
  EXPECT_EQ(bodyPixels(handedOver.first), 0) << "the geometry pass leaves the translucent person out";
  int same = 0, body = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const uint8_t* a = &forward.bgra[(size_t(y) * W + size_t(x)) * 4];
      const uint8_t* b = &handedOver.second.bgra[(size_t(y) * W + size_t(x)) * 4];
      if (a[0] == 255 && a[1] == 0 && a[2] == 0) continue;
      ++body;
      same += (std::abs(a[0] - b[0]) <= 3 && std::abs(a[1] - b[1]) <= 3 && std::abs(a[2] - b[2]) <= 3) ? 1 : 0;
    }
  EXPECT_GE(same * 100, body * 95) << same << " of " << body << " pixels match the forward frame's blend";
  EXPECT_EQ(g_ModelRenderOptions.drawOpacity, 255);
  EXPECT_EQ(GameConfig.deffered, 0);

  frame(1, 255, -1);  // an opaque person is drawn by the geometry pass
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, blue, 1.0f, 0);
  dev_->BeginScene();
  DrawShadowCasters(true);
  dev_->EndScene();
  EXPECT_EQ(bodyPixels(read()), 0) << "an opaque person is not handed over";
  const auto skipped = frame(1, 128, 0);
  EXPECT_EQ(bodyPixels(skipped.second), 0) << "a skipped caster draw draws nothing";
  dev_->BeginScene();
  DrawShadowCasters(true);
  dev_->EndScene();
  EXPECT_EQ(bodyPixels(read()), 0) << "and its hand-over is gone by the next frame";
}

}  // namespace

// A bump-mapped rigid quad that no light reaches draws its ambient pass: the
// texture at twice the ambient colour by the fixed stages; under HDR output
// through "pshaders/models_hdr_ps20.psh" (times the brightness and the
// exposure); opaque and self-illuminated through "pshaders/models_SI_ps11.psh"
// (the texture's alpha marks self-lit texels, here all of them).
TEST_F(SoldierDraw, BumpModelOutOfAllLightsDrawsItsAmbientPass) {
  struct V {
    float p[3], n[3], uv[2], t[3], b[3];
  };
  const V quad[4] = {{{-1, -1, 0.5f}, {0, 0, -1}, {0, 1}, {1, 0, 0}, {0, 1, 0}},
                     {{-1, 1, 0.5f}, {0, 0, -1}, {0, 0}, {1, 0, 0}, {0, 1, 0}},
                     {{1, -1, 0.5f}, {0, 0, -1}, {1, 1}, {1, 0, 0}, {0, 1, 0}},
                     {{1, 1, 0.5f}, {0, 0, -1}, {1, 0}, {1, 0, 0}, {0, 1, 0}}};
  const uint16_t tris[6] = {0, 1, 2, 2, 1, 3};
  Model m;
  m.boneCount = 1;
  m.vertexCount = 4;
  m.triangleCount = 2;
  m.vertexStride = sizeof(V);
  ASSERT_EQ(sizeof(V), 56u);
  ASSERT_EQ(dev_->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &m.vertexBuffer, nullptr), D3D_OK);
  ASSERT_EQ(dev_->CreateIndexBuffer(sizeof(tris), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m.indexBuffer, nullptr), D3D_OK);
  void* data = nullptr;
  m.vertexBuffer->Lock(0, 0, &data, 0);
  std::memcpy(data, quad, sizeof(quad));
  m.vertexBuffer->Unlock();
  m.indexBuffer->Lock(0, 0, &data, 0);
  std::memcpy(data, tris, sizeof(tris));
  m.indexBuffer->Unlock();
  // A grey (0x80) texture, fully opaque, in the last texture slot.
  IDirect3DTexture9* grey = nullptr;
  ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &grey, nullptr), D3D_OK);
  ++LiveTextures;
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(grey->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) static_cast<uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = 0xFF808080u;
  grey->UnlockRect(0);
  const int slot = TEXTURE_SLOTS - 1;
  TextureSlots[slot].texture = grey;
  TextureSlots[slot].frameCount = 1;
  TextureSlots[slot].loaded = 1;
  m.texture = slot;
  IDirect3DTexture9* glow = nullptr;
  ASSERT_EQ(dev_->CreateTexture(W, H, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &glow, nullptr),
            D3D_OK);
  IDirect3DTexture9* keptGlow = GlowTarget[0];
  const uint32_t keptAmbient = LevelAmbientColour;
  const float keptCoeff = g_PassContext.hdr_coeff;
  LevelAmbientColour = 0xFF404040;  // twice that: 0x80, times the texture's 0x80: 0x40
  GameConfig.bump = 1;
  struct Case {
    const char* what;
    bool hdr;
    uint8_t selfIllum;
    int grey;
  } cases[] = {
      {"fixed-function ambient pass", false, 0, 0x40},
      {"HDR output, exposure 1, brightness 2", true, 0, 0x80},
      {"self-illuminated: the texture itself", false, 1, 0x80},
  };
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  for (const Case& c : cases) {
    GameConfig.hdr = g_RenderVars.hdr = c.hdr ? 1 : 0;
    GlowTarget[0] = c.hdr ? glow : nullptr;
    g_PassContext.hdr_coeff = 1;  // c15 = 0.5: the exposure scale 1
    m.selfIllum = c.selfIllum;
    m.brightness = c.hdr ? 1 : 0;  // 1: twice
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    g_Camera.SetView(identity);
    g_Camera.projection = identity;
    g_Camera.viewFlag = 1;
    dev_->SetTransform(D3DTS_VIEW, &identity);
    dev_->SetTransform(D3DTS_PROJECTION, &identity);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev_->BeginScene();
    DrawModelLitPs20(m, world, 0);
    dev_->EndScene();
    const uint32_t px = At(W / 2, H / 2);
    EXPECT_NEAR(int((px >> 16) & 0xFF), c.grey, 3) << c.what << " " << dev_->lastSkipReason;
    EXPECT_NEAR(int(px & 0xFF), c.grey, 3) << c.what;
  }
  GlowTarget[0] = keptGlow;
  LevelAmbientColour = keptAmbient;
  g_PassContext.hdr_coeff = keptCoeff;
  GameConfig.hdr = g_RenderVars.hdr = 0;
  glow->Release();
  m.vertexBuffer->Release();
  m.indexBuffer->Release();
  m.vertexBuffer = nullptr;
  m.indexBuffer = nullptr;
}

// The eye pass projects the eye texture once onto each eye polygon: seen face
// on, the turned side shows two eyes, each a dark pupil in its middle with
// the white eyeball above and below it and a dark outline at its rim, and
// the skin between them; for every gaze the eyes may take (up to half a unit
// sideways and an eighth up or down) the pupil stays on the eye's centre.
TEST_F(SoldierDraw, TheHeadsFaceShowsTwoEyesWithPupilsForEveryGaze) {
  ScopedServices services;
  Model& m = *GetModel(index_);
  ASSERT_TRUE(m.effectSurfaces[0].used && m.effectSurfaces[0].vertexBuffer) << "the soldier's head has no eye groups";
  const auto eyes = LoadEyeTexture();
  const D3DXVECTOR3 gazes[] = {{0, 0, 0}, {0, 0.125f, 0.5f}, {0, -0.125f, -0.5f}, {0, 0.125f, -0.5f}};
  for (const D3DXVECTOR3& gaze : gazes) {
    SCOPED_TRACE(::testing::Message() << "gaze (" << gaze.y << ", " << gaze.z << ")");
    const Shot shot = HeadSideOnPicture(gaze);
    ASSERT_EQ(shot.bgra.size(), size_t(W) * H * 4);
    auto at = [&](float x, float y) {
      const uint8_t* q = SidePixel(shot, x, y);
      if (!q) ADD_FAILURE() << "(" << x << ", " << y << ") is off the picture";
      static const uint8_t none[4] = {255, 0, 0, 0};
      return q ? q : none;
    };
    auto brightest = [](const uint8_t* q) { return std::max({q[0], q[1], q[2]}); };
    auto darkest = [](const uint8_t* q) { return std::min({q[0], q[1], q[2]}); };
    // Compared with each other, whatever light falls on the head: the white
    // is grey (its channels within a fifth of each other) and at least
    // twice as bright as the outline and four times as bright as the pupil.
    for (float x : kEyeX) {
      const uint8_t* pupil = at(x, kEyeY);
      for (float dy : {-1.0f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "the eye at " << x << ", " << (dy > 0 ? "above" : "below"));
        const uint8_t* white = at(x, kEyeY + dy * 0.68f * kEyeRadius);
        const uint8_t* rim = at(x, kEyeY + dy * 0.9f * kEyeRadius);
        EXPECT_GT(darkest(white) * 10, brightest(white) * 8) << "the eyeball is not white";
        EXPECT_GT(darkest(white), 4 * brightest(pupil)) << "no dark pupil in the eye's middle";
        EXPECT_GT(darkest(white), 2 * brightest(rim)) << "no dark outline at the eye's rim";
      }
    }
    const uint8_t* between = at(0, kEyeY);
    EXPECT_TRUE(SoldierGreen(between[2], between[1], between[0])) << "the skin between the eyes";
  }
}
