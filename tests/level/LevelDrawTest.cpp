// The level objects' and the grass's draws on the headless device, read back
// from the back buffer: baked colours, the occlusion pixel shader, the grass
// colours with and without the wave shader, and the switches that turn the
// draws off.
#include <filesystem>

#include "Misc/Services.h"
#include "Misc/GameConfig.h"
#include "Platform/MsRand.h"
#include "Render/Lights.h"
#include "Render/ShaderTables.h"
#include "load3d/Grass.h"
#include "load3d/GrassTypes.h"
#include "load3d/LevelObjects.h"
#include "load3d/ModelMaterial.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/level/LevelMapFixture.h"
#include "generators/meshgen/MeshWriter.h"

namespace {

// Opaque dark blue: red 0, green 0, blue 0x80. A probed pixel that reads (0, 0, 0x80) was not
// touched by any draw, so the tests use this colour to show where nothing was drawn.
constexpr D3DCOLOR kClear = 0xFF000080;

// A 2 x 2 32-bit picture of one colour, fully opaque.
void WriteTga(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
  // The 18 bytes are the TGA header: type 2 is uncompressed true colour, bytes 12 and 14 are the
  // low bytes of width and height, then come 32 bits per pixel and 8 alpha bits.
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = 2;
  t[14] = 2;
  t[16] = 32;
  t[17] = 8;
  // TGA stores a pixel as blue, green, red, alpha, so the arguments go in reversed.
  for (int i = 0; i < 4; ++i) t += {char(b), char(g), char(r), '\xFF'};
  TestDir::Write(name, t);
}
void WriteWhiteTga(const std::string& name) { WriteTga(name, 255, 255, 255); }

// A square in the xy plane (facing -z) or the xz plane (facing up), half size h.
meshwriter::Mesh Square(float h, bool horizontal) {
  meshwriter::Mesh m;
  for (int k = 0; k < 4; ++k) {
    // Bit 0 of k picks the side in x and bit 1 the side in the other axis, for positions and uvs
    // alike: k = 2 gives (-h, h) with uv (0, 1), k = 3 gives (h, h) with uv (1, 1).
    float a = (k & 1) ? h : -h, b = (k & 2) ? h : -h;
    m.positions.push_back(horizontal ? D3DXVECTOR3(a, 0, b) : D3DXVECTOR3(a, b, 0));
    m.normals.push_back(horizontal ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, -1));
    m.uvs.push_back({float(k & 1), float(k >> 1)});
  }
  // The two triangles share the edge from corner 1 to corner 2 and run in the same direction, so
  // both face the same way.
  m.triangles = {0, 1, 2, 1, 3, 2};
  // The skeleton is borrowed from the ready-made cube, and the collision boxes are dropped because
  // only the drawing matters here.
  m.bones = meshwriter::Cube().bones;
  m.boxes.clear();
  m.cullMode = 0;
  return m;
}

void WriteMeshFile(const std::string& name, const meshwriter::Mesh& mesh) {
  const auto bytes = meshwriter::Write(mesh);
  TestDir::Write(name, std::string(bytes.begin(), bytes.end()));
}

// A floor and the panel "models/panel.msh" as the map's one level object, in
// the left half of the view, its corners baked `colour`.
D3DXMATRIX PanelWorld() {
  D3DXMATRIX world;
  // With the half size of 8 the tests give the panel, -8 puts it at x -16 to 0. In the 32-unit
  // view that is pixels 0 to 15, so pixel 8 lies on the panel and pixel 24 beside it.
  D3DXMatrixTranslation(&world, -8, 0, 0);
  return world;
}

MapFile PanelMap(uint32_t colour) {
  MapFile m = world::QuadMap({{world::Floor(-100, -100, 100, 100, -50)}}, {world::Material("floor.tga", true)});
  MapFileLevelObject lo;
  lo.record.setModelName("models/panel.msh");
  lo.record.setWorld(PanelWorld());
  // The count and the baked colours must fit the mesh: Square makes four vertices, and each gets
  // one colour.
  lo.record.setVertexCount(4);
  lo.colours.assign(4, colour);
  m.levelObjects = {lo};
  return m;
}

// Channels run from 0 to 255. A value of -1 means that the back buffer could not be read.
struct Pixel {
  int r, g, b;
};

class LevelDrawTest : public LevelTest {
 protected:
  // The draws read their settings from globals that outlive a test, so each test begins by putting
  // them back to plain values: static objects and grass on, occlusion and grass animation off.
  void SetUp() override {
    LevelTest::SetUp();
    g_GrassTypes = GrassTypeTable();
    g_PassContext = PassContext();
    g_LevelView = LevelViewState();
    DrawStatic = 1;
    GameConfig.grass = 1;
    GameConfig.occlude = 0;
    GameConfig.vegetationAnimation = 0;
    // The shader files the passes name, from the game's data.
    for (const char* dir : {"vshader", "pshaders"})
      std::filesystem::copy(std::string(KAVEL_SOURCE_DATA) + "/" + dir, dir,
                            std::filesystem::copy_options::recursive);
    WriteWhiteTga("textures/white.tga");
  }
  // Maps, models and shaders are released before the base class tears down, while the fixture's
  // device can still be used. The fog, HDR and ambient values changed by single tests go back to
  // their defaults here, so the next test does not inherit them.
  void TearDown() override {
    for (LevelMap* m : {&MainMap, &EnvironmentMap, &CollideMap1, &CollideMap2}) ReleaseLevelMap(m);
    FreeModelTable();
    g_GrassTypes = GrassTypeTable();
    ReleaseLevelObjectShaders();
    ReleaseGrassShaders();
    g_RenderVars.fog = 0;
    g_RenderVars.hdr = 0;
    LevelAmbientColour = 0x20202020;
    LevelTest::TearDown();
  }
  // An orthographic camera, one world unit per pixel over the 32 x 32 buffer.
  void Camera(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up) {
    // The same matrices go to the device, for the draw calls, and to the game's own view state
    // through ViewFrom. SeeEverything works on MainMap, so a test loads its map before it calls
    // this.
    D3DXMATRIX view, proj;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // A 32 x 32 volume on a 32 x 32 buffer makes positions easy to convert: for a camera at x = 0,
    // world x = -8 lands at pixel 8.
    D3DXMatrixOrthoLH(&proj, 32, 32, 1, 1000);
    dev_->SetTransform(D3DTS_VIEW, &view);
    dev_->SetTransform(D3DTS_PROJECTION, &proj);
    world::ViewFrom(eye, view, proj);
    world::SeeEverything(MainMap);
  }
  // Runs the given draw as one complete frame. Colour and depth are both cleared first, so a case
  // cannot pass on pixels left by the case before it or lose its draw to old depth values.
  template <typename Draw>
  void Frame(Draw draw) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    dev_->BeginScene();
    draw();
    dev_->EndScene();
  }
  Pixel At(int x, int y) {
    IDirect3DSurface9* bb = nullptr;
    dev_->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    // Stays at -1 when the lock fails. Each colour expected in these tests has a channel of 127 or
    // more, so -1 fails there despite the tolerance of 2.
    Pixel px{-1, -1, -1};
    if (bb && bb->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      // Rows are stepped by Pitch, which may be larger than 32 x 4 bytes. A pixel lies in memory
      // as blue, green, red, alpha, hence the reversed indices below.
      const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4;
      px = {p[2], p[1], p[0]};
      bb->UnlockRect();
    }
    // GetBackBuffer adds a reference to the surface, which has to be given back even when the lock
    // failed.
    if (bb) bb->Release();
    return px;
  }
  static void ExpectColour(Pixel p, int r, int g, int b, const std::string& what) {
    // The tolerance of 2 absorbs rounding in the shading and in the conversion to 8 bits.
    EXPECT_NEAR(p.r, r, 2) << what;
    EXPECT_NEAR(p.g, g, 2) << what;
    EXPECT_NEAR(p.b, b, 2) << what;
  }
};

// Draws one panel through several paths, changing only the switches between frames. The left probe
// shows which path coloured the panel, and the right probe shows that nothing spilled past its
// edge.
TEST_F(LevelDrawTest, LevelObjectShowsItsBakedColoursAndItsLightOcclusion) {
  WriteMeshFile("models/panel.msh", Square(8, false));
  MapFile m = world::QuadMap({{world::Floor(-100, -100, 100, 100, -50)}}, {world::Material("floor.tga", true)});
  LevelLight lamp;
  lamp.setEnabled(1);
  lamp.setColour(D3DXVECTOR3(1, 1, 1));
  lamp.setLevel(1);
  m.lights = {lamp};
  MapFileLevelObject lo;
  lo.record.setModelName("models/panel.msh");
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, -8, 0, 0);  // the left half of the view
  lo.record.setWorld(world);
  lo.record.setVertexCount(4);
  lo.colours.assign(4, 0xFF408020);
  // Ties the object's first light slot to light 0, the lamp above. The slot below holds one
  // occlusion value for each of the four vertices, all of them full, so the occlusion case comes
  // out white instead of in the baked colour.
  lo.record.setLightIndex(0, 0);
  lo.lightSlots = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
  m.levelObjects = {lo};
  WriteMap("levels/draw.map", m);
  ASSERT_TRUE(LoadMap(&MainMap, "levels/draw.map", 2));
  Model* model = GetModel(MainMap.levelObjects[0].modelIndex());
  ASSERT_NE(model, nullptr);
  // White leaves the colour it is multiplied with unchanged, so the baked 0x40, 0x80, 0x20 can be
  // read straight from the pixel.
  model->texture = CreateMdlTexture("textures/white.tga", 0, 0, 0, D3DFMT_A8R8G8B8, 0, 0, 0, 0);
  ASSERT_NE(model->texture, -1);
  Camera({0, 0, -100}, {0, 0, 0}, {0, 1, 0});

  // The HDR rows scale the baked colour by the exposure and clamp it: at 2, 0x40 becomes 0x80,
  // 0x20 becomes 0x40, and 0x80 would be 0x100 but stops at 0xFF.
  struct Case {
    const char* what;
    uint8_t drawStatic;
    int32_t occlude;
    float hdrCoeff;  // 0: the HDR path is off
    Pixel left;
  } cases[] = {
      {"baked colours", 1, 0, 0, {0x40, 0x80, 0x20}},
      {"lit through the occlusion shader", 1, 1, 0, {255, 255, 255}},
      {"HDR path, exposure 1", 1, 0, 1, {0x40, 0x80, 0x20}},
      {"HDR path, exposure 2 doubles", 1, 0, 2, {0x80, 0xFF, 0x40}},
      {"\"drawstatic\" 0", 0, 0, 0, {0, 0, 0x80}},
  };
  for (const Case& c : cases) {
    DrawStatic = c.drawStatic;
    GameConfig.occlude = c.occlude;
    // The configured option and the renderer's own flag are switched together, so both agree on
    // the path for the frame.
    GameConfig.hdr = c.hdrCoeff > 0 ? 1 : 0;
    g_RenderVars.hdr = c.hdrCoeff > 0 ? 1 : 0;
    g_PassContext.hdr_coeff = c.hdrCoeff;
    Frame([] { RenderLevelObjects(MainMap); });
    ExpectColour(At(8, 16), c.left.r, c.left.g, c.left.b, c.what);
    ExpectColour(At(24, 16), 0, 0, 0x80, std::string(c.what) + ": the right half keeps the clear colour");
  }
  GameConfig.hdr = 0;
  g_RenderVars.hdr = 0;
  EXPECT_EQ(MainMap.levelObjects[0].visible, 1);
  EXPECT_GT(g_LevelView.drawnTriangles, 0u);

  // The deferred renderer's depth pass draws the object's own buffers with
  // its world matrix and nothing more (no colour stream: the texture alone).
  DrawStatic = 1;
  GameConfig.occlude = 0;
  GameConfig.deffered = 1;
  g_LevelView.depthPass = 1;
  Frame([] { RenderLevelObjects(MainMap); });
  ExpectColour(At(8, 16), 255, 255, 255, "depth pass: " + dev_->lastSkipReason);
  ExpectColour(At(24, 16), 0, 0, 0x80, "depth pass: the right half");
  g_LevelView.depthPass = 0;
  GameConfig.deffered = 0;
}

TEST_F(LevelDrawTest, DeferredLevelObjectWritesItsMaterialIntoTheGBuffer) {
  WriteMeshFile("models/panel.msh", Square(8, false));
  MapFile m = PanelMap(0xFF408020);
  const D3DXMATRIX world = PanelWorld();
  WriteMap("levels/gbuffer.map", m);
  ASSERT_TRUE(LoadMap(&MainMap, "levels/gbuffer.map", 2));
  Model* model = GetModel(MainMap.levelObjects[0].modelIndex());
  ASSERT_NE(model, nullptr);
  model->texture = CreateMdlTexture("textures/white.tga", 0, 0, 0, D3DFMT_A8R8G8B8, 0, 0, 0, 0);
  Camera({0, 0, -100}, {0, 0, 0}, {0, 1, 0});
  // The shader level and the deferred switch are set before CreateShaders runs. The assertion
  // after it stops the test early if the first deferred effect was not made.
  g_RenderVars.ps = g_RenderVars.psCompanion = 20;
  GameConfig.deffered = 1;
  CreateShaders();
  ASSERT_NE(DeferredEffectSet.effect[0], nullptr);

  // The effect variant by the material: self-illumination, alpha test (which
  // wins over both others), environment reflection.
  struct Variant {
    // The expected number is the effect index that the bind returns. Self-illumination gives 3 and
    // reflection 16, and together they give 19. Alpha modes 1 and 2 both give 2, whatever else is
    // set.
    uint8_t selfIllum, alphaMode, envMap;
    int expected;
  } variants[] = {{0, 0, 0, 0}, {1, 0, 0, 3}, {1, 1, 0, 2}, {0, 2, 1, 2}, {0, 0, 1, 16}, {1, 0, 1, 19}};
  for (const Variant& v : variants) {
    Model probe = Model();
    probe.selfIllum = v.selfIllum;
    probe.alphaMode = v.alphaMode;
    probe.envMap = v.envMap;
    // Both bind functions have to choose the same variant for the same material.
    for (int ex = 0; ex < 2; ++ex) {
      const int got = ex ? BindModelMaterialEx(probe, world) : BindModelMaterial(probe, world);
      EXPECT_EQ(got, v.expected) << int(v.selfIllum) << int(v.alphaMode) << int(v.envMap) << " ex " << ex;
      // Closes the effect that was just bound, by its returned index, before the next bind opens
      // another.
      EndEffect(got);
    }
  }

  // The deferred draw: the base texture alone in target 0 (the baked colours
  // are the forward draw's light) and the view-space normal in target 1: the
  // panel faces the camera, (0, 0, -1) -> (0.5, 0.5, 0), specular mask 0.
  IDirect3DTexture9* normals = nullptr;
  // Has the size of the back buffer because Direct3D 9 wants render targets that are used together
  // to be equally large.
  ASSERT_EQ(dev_->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &normals, nullptr),
            D3D_OK);
  IDirect3DSurface9* target = nullptr;
  normals->GetSurfaceLevel(0, &target);
  dev_->SetRenderTarget(1, target);
  Frame([] { RenderLevelObjects(MainMap); });
  // Target 1 is bound for that single frame. Without this the additive frame further down would
  // still have it attached.
  dev_->SetRenderTarget(1, nullptr);
  ExpectColour(At(8, 16), 255, 255, 255, "G-buffer colour: " + dev_->lastSkipReason);
  ExpectColour(At(24, 16), 0, 0, 0x80, "G-buffer colour: the right half");
  std::vector<uint8_t> texels;
  ASSERT_TRUE(normals->ReadLevel(0, 0, texels));
  // Row 16, column 8, four bytes a texel: offset 2080, the same spot as At(8, 16). The bytes are
  // blue, green, red, alpha, so n[2] is the normal's x, n[1] its y, n[0] its z and n[3] the mask.
  const uint8_t* n = &texels[(16 * 32 + 8) * 4];
  EXPECT_NEAR(n[2], 128, 2);
  EXPECT_NEAR(n[1], 128, 2);
  EXPECT_NEAR(n[0], 0, 2);
  EXPECT_EQ(n[3], 0);
  // An additive model has nothing to write into the G-buffer: it keeps the
  // forward draw, its baked colours added to the picture.
  model->alphaMode = 3;
  Frame([] { RenderLevelObjects(MainMap); });
  // The sum of clear colour and baked colour: red 0 + 0x40, green 0 + 0x80, blue 0x80 + 0x20 =
  // 0xA0.
  ExpectColour(At(8, 16), 0x40, 0x80, 0xA0, "additive model in the deferred frame");
  model->alphaMode = 0;
  target->Release();
  normals->Release();
  ReleaseShaderTables();
  GameConfig.deffered = 0;
}

// A static model whose tween model holds the same square 16 units to the
// right: the tween pass draws it where the tween factor puts it, lit by the
// object's baked colours.
TEST_F(LevelDrawTest, TweeningLevelObjectDrawsBetweenItsTwoModels) {
  WriteMeshFile("models/panel.msh", Square(8, false));
  meshwriter::Mesh moved = Square(8, false);
  // The object's world matrix still moves this mesh by -8, so it covers x 0 to 16, the right half
  // of the view.
  for (D3DXVECTOR3& p : moved.positions) p.x += 16;
  WriteMeshFile("models/panel_moved.msh", moved);
  MapFile m = PanelMap(0xFF408020);
  const D3DXMATRIX world = PanelWorld();
  WriteMap("levels/tween.map", m);
  ASSERT_TRUE(LoadMap(&MainMap, "levels/tween.map", 2));
  Model* model = GetModel(MainMap.levelObjects[0].modelIndex());
  ASSERT_NE(model, nullptr);
  model->texture = CreateMdlTexture("textures/white.tga", 0, 0, 0, D3DFMT_A8R8G8B8, 0, 0, 0, 0);
  const int32_t target = LoadMeshSlot("models/panel_moved.msh", 0, 0);
  ASSERT_GE(target, 0);
  model = GetModel(MainMap.levelObjects[0].modelIndex());
  model->tween = 1;
  model->tweenModel = target;
  Camera({0, 0, -100}, {0, 0, 0}, {0, 1, 0});
  // Factor 0 leaves the panel at its own vertices on the left, and factor 1 takes it fully to the
  // target's vertices on the right. The half it is not in must show the clear colour.
  struct Case {
    float factor;
    Pixel left, right;
  } cases[] = {{0, {0x40, 0x80, 0x20}, {0, 0, 0x80}}, {1, {0, 0, 0x80}, {0x40, 0x80, 0x20}}};
  for (const Case& c : cases) {
    model->tweenFactor = c.factor;
    Frame([] { RenderLevelObjects(MainMap); });
    const std::string what = "tween factor " + std::to_string(c.factor) + " " + dev_->lastSkipReason;
    ExpectColour(At(8, 16), c.left.r, c.left.g, c.left.b, what + ": left");
    ExpectColour(At(24, 16), c.right.r, c.right.g, c.right.b, what + ": right");
  }
  // A tween model of another vertex count is no tween: the plain draw.
  meshwriter::Mesh other = moved;
  // A fifth vertex that no triangle uses. Position, normal and uv are added together so that the
  // three lists stay equally long.
  other.positions.push_back(other.positions[0]);
  other.normals.push_back(other.normals[0]);
  other.uvs.push_back(other.uvs[0]);
  WriteMeshFile("models/panel_other.msh", other);
  model->tweenModel = LoadMeshSlot("models/panel_other.msh", 0, 0);
  ASSERT_GE(model->tweenModel, 0);
  model = GetModel(MainMap.levelObjects[0].modelIndex());
  // The factor is still 1 from the last case, so a tween would put the panel on the right. Finding
  // it on the left proves that the plain draw was used.
  EXPECT_FALSE(SetStaticTweenPass(*model, world));
  Frame([] { RenderLevelObjects(MainMap); });
  ExpectColour(At(8, 16), 0x40, 0x80, 0x20, "another vertex count: the plain draw");
}

TEST_F(LevelDrawTest, LevelObjectIsDrawnWithTheTextureItsMeshNames) {
  // Red and blue differ, so a swap of the two channels would show. The baked colours are white and
  // let the texture through unchanged.
  WriteTga("textures/panel.tga", 0x40, 0x80, 0xC0);
  meshwriter::Mesh panel = Square(8, false);
  panel.texture = "textures/panel.tga";
  WriteMeshFile("models/panel.msh", panel);
  MapFile m = PanelMap(0xFFFFFFFF);
  WriteMap("levels/tex.map", m);
  ASSERT_TRUE(LoadMap(&MainMap, "levels/tex.map", 2));
  const Model* model = GetModel(MainMap.levelObjects[0].modelIndex());
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->texture, -1);
  Camera({0, 0, -100}, {0, 0, 0}, {0, 1, 0});
  Frame([] { RenderLevelObjects(MainMap); });
  ExpectColour(At(8, 16), 0x40, 0x80, 0xC0, "the panel's texture");
  ExpectColour(At(24, 16), 0, 0, 0x80, "the right half keeps the clear colour");
}

TEST_F(LevelDrawTest, GrassFaceShowsItsClumpColours) {
  WriteMeshFile("models/tuft.msh", Square(12, true));
  ASSERT_TRUE(LoadGrassType("models/tuft.msh", 0, 1.0f, 0));
  g_GrassTypes.types[0].texture = CreateMdlTexture("textures/white.tga", 0, 0, 0, D3DFMT_A8R8G8B8, 0, 0, 0, 0);
  // Links the floor's material texture to grass type 0. The file has to be there before LoadMap,
  // which makes the clumps.
  TestDir::Write("txt/grass.txt", "type 0\nmeadow.tga\n");
  MapFile m = world::QuadMap({{world::Floor(0, 0, 32, 32, 0)}}, {world::Material("meadow.tga", true)});
  LevelAmbientColour = 0x00FFFFFF;  // no level lights: white; a flat clump takes half of it
  WriteMap("levels/meadow.map", m);
  GrassDensity = 124;  // step 6
  // A fixed seed keeps the random draws of the load the same in each run, so the probed pixels do
  // not depend on chance.
  ms_srand(3);
  ASSERT_TRUE(LoadMap(&MainMap, "levels/meadow.map", 2));
  ASSERT_GT(MainMap.objects[0].faces[0].grassTriangleCount, 0);
  // Looks straight down on the middle of the 32 x 32 floor, which fills the view exactly.
  Camera({16, 100, 16}, {16, 0, 16}, {0, 0, 1});

  // The grey is half of the white ambient light, 255 / 2 = 127, on each drawing path. A grey of -1
  // marks the case where no grass may appear and the clear colour is expected.
  struct Case {
    const char* what;
    int32_t grass, animation, fog;
    int grey;
  } cases[] = {
      {"fixed-function path", 1, 0, 0, 127},
      {"wave shader", 1, 1, 0, 127},
      {"wave shader with fog", 1, 1, 1, 127},
      {"\"grass\" 0", 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    GameConfig.grass = c.grass;
    GameConfig.vegetationAnimation = c.animation;
    g_RenderVars.fog = c.fog;
    Frame([] { RenderGrass(); });
    for (auto [x, y] : {std::pair{16, 16}, std::pair{10, 20}}) {
      if (c.grey < 0)
        ExpectColour(At(x, y), 0, 0, 0x80, c.what);
      else
        ExpectColour(At(x, y), c.grey, c.grey, c.grey, c.what);
    }
  }
}

// Compiles the shader files one by one without drawing, so a broken file is named even if no draw
// test reaches it.
TEST_F(LevelDrawTest, EveryShaderFileOfTheLevelPassesCompiles) {
  for (const char* file : {"vshader/grass1.vsh", "vshader/grass1_fog.vsh", "vshader/static_parallax_vs11.vsh",
                           "vshader/static_parallax_vs11_fog.vsh"}) {
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_TRUE(MakeVertexShader(file, &vs, "ok")) << file;
    if (vs) vs->Release();
  }
  for (const char* file :
       {"pshaders/static1dynamic.psh", "pshaders/static1dynamicalpha.psh", "pshaders/static1dynamic_addcolor.psh",
        "pshaders/static1dynamicalpha_addcolor.psh", "pshaders/static1dynamic_detal.psh",
        "pshaders/static1dynamicalpha_detal.psh", "pshaders/static_parallax_ps20.psh",
        "pshaders/static_hdr_eye_ps20.psh", "pshaders/static_hdr_eye_glow_ps20.psh",
        "pshaders/static_hdr_eye_parallax_ps20.psh"}) {
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_TRUE(MakePixelShader(file, &ps, "ok")) << file;
    if (ps) ps->Release();
  }
}

}  // namespace
