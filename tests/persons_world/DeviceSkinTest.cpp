// Skinning on the device (the skinning vertex shaders through
// ProcessVertices) against the processor skinning: the same records, for the
// demo person over its walk and for weighted vertices in both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Misc/GameConfig.h"
#include "Render/DeviceBuffers.h"
#include "Render/RenderDevice.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"
#include "PersonsWorld/ModelPasses.h"
#include "PersonsWorld/ModelRender.h"
#include "tests/DeviceTestUtil.h"
#include "generators/meshgen/DemoPerson.h"
#include "tests/persons_world/ModelFixture.h"

namespace {

class DeviceSkin : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path game(KAVEL_GAME_DIR);
    if (!std::filesystem::exists(game / "vshader/skin.vsh")) GTEST_SKIP() << "no skinning shaders in the game folder";
    here_ = std::filesystem::current_path();
    std::filesystem::current_path(game);
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d_, &dev_));
    RenderDevice = dev_;
    g_RenderVars.vshaders = 1;
    entered_ = true;
  }
  void TearDown() override {
    if (!entered_) return;
    RenderDevice = nullptr;
    CloseTestDevice(d3d_, dev_);
    std::filesystem::current_path(here_);
  }
  // What the device stored for `m`, read back (floats of `stride` bytes per vertex).
  std::vector<float> DeviceRecords(Model& m, const D3DXMATRIX* mats, bool bump) {
    EXPECT_TRUE(SkinModelOnDevice(m, mats, bump)) << dev_->lastSkipReason;
    const size_t floats = m.positions.size() * (bump ? 16 : 8);
    std::vector<float> out(floats);
    void* data = nullptr;
    EXPECT_EQ(m.vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    if (data) std::memcpy(out.data(), data, floats * 4);
    m.vertexBuffer->Unlock();
    return out;
  }
  // Every x, y, z of every attribute within 1e-4 relative (of at least 1).
  static void ExpectSame(const std::vector<float>& gpu, const std::vector<float>& cpu, const char* what, int* worst) {
    ASSERT_EQ(gpu.size(), cpu.size());
    for (size_t i = 0; i < cpu.size(); ++i) {
      if (i % 4 == 3) continue;  // the fourth float is not part of the record's contract
      const double tol = 1e-4 * std::max(1.0, double(std::fabs(cpu[i])));
      if (std::fabs(double(gpu[i]) - cpu[i]) > tol) {
        if ((*worst)++ < 5) ADD_FAILURE() << what << ": float " << i << " device " << gpu[i] << " processor " << cpu[i];
      }
    }
  }
  std::filesystem::path here_;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  bool entered_ = false;
};

TEST_F(DeviceSkin, TheDemoPersonAgreesWithTheProcessorOverItsWalk) {
  const std::vector<uint8_t> bytes = meshwriter::Write(demoperson::Figure(0));
  Model m;
  ASSERT_EQ(ReadMeshImage(bytes.data(), bytes.size(), m).status, MeshReadStatus::Ok);
  CreateModelBuffers(m, 0, 0);
  ASSERT_NE(m.vertexBuffer, nullptr);
  m.ownAnimSet = demoperson::BaseAnimations();
  MotionTrack walk{};
  m.trackA = m.trackB = &walk;
  m.drawMode = 3;
  int bad = 0;
  for (float frame = 10; frame <= 29; frame += 0.5f) {
    walk.frame = frame;
    PoseModel(m);
    std::vector<float> cpu(m.positions.size() * 8, 0.0f);
    SkinModelVertices(m, cpu.data(), m.skinMatrices);
    ExpectSame(DeviceRecords(m, m.skinMatrices, false), cpu, "walk", &bad);
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(m.deviceSkin, 1);
  FreeModel(m);
}

// Weighted vertices (half weights, two bones heaviest first), bone lists and
// the tangent frame of the 64-byte form; a vertex of five influences and
// "vshaders" 0 keep the model on the processor.
TEST_F(DeviceSkin, WeightedVerticesAgreeInBothFormsAndTheLimitsHold) {
  auto m = worldfixture::MakeModel(5, 3);
  m->weightLists.push_back({0, 1, {1}, {0.5f}});
  m->weightLists.push_back({1, 2, {1, 0}, {0.7f, 0.3f}});
  m->weightLists.push_back({2, 3, {2, 0, 1}, {0.5f, 0.25f, 0.25f}});
  m->bones[1].list = {3, 4};
  ASSERT_EQ(dev_->CreateVertexBuffer(5 * 64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &m->vertexBuffer, nullptr), D3D_OK);
  D3DXMATRIX mats[3], r, t;
  for (int b = 0; b < 3; ++b) {
    D3DXMatrixRotationYawPitchRoll(&r, 0.3f * float(b + 1), 0.2f, -0.1f * float(b));
    D3DXMatrixTranslation(&t, 10.0f * float(b), -5.0f, 2.5f);
    D3DXMatrixMultiply(&mats[b], &r, &t);
  }
  int bad = 0;
  for (const bool bump : {false, true}) {
    std::vector<float> cpu(5 * (bump ? 16 : 8), 0.0f);
    if (bump)
      SkinModelVerticesBump(*m, cpu.data(), mats);
    else
      SkinModelVertices(*m, cpu.data(), mats);
    ExpectSame(DeviceRecords(*m, mats, bump), cpu, bump ? "64-byte form" : "32-byte form", &bad);
  }
  EXPECT_EQ(bad, 0);
  g_RenderVars.vshaders = 0;
  EXPECT_FALSE(SkinModelOnDevice(*m, mats, false)) << "\"vshaders\" 0";
  g_RenderVars.vshaders = 1;
  auto five = worldfixture::MakeModel(1, 5);
  five->weightLists.push_back({0, 5, {0, 1, 2, 3, 4}, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f}});
  five->vertexBuffer = m->vertexBuffer;
  EXPECT_FALSE(SkinModelOnDevice(*five, mats, false)) << "five influences";
  EXPECT_EQ(five->deviceSkin, 2);
  five->vertexBuffer = nullptr;
  SafeRelease(m->vertexBuffer);
  ReleaseCountedBuffer(m->skinSource);
}

// A pose is skinned once for every pass that draws it: a draw of the same
// bone matrices in the same layout by the same path draws the buffer as it
// is, and a changed pose, layout (the shadow map's plain records against the
// bumped 64-byte ones), path ("vshaders" off) or a processor copy for the
// wound decals skins again. After every draw the buffer holds the records of
// what was asked.
TEST_F(DeviceSkin, APoseIsSkinnedOncePerLayoutAndPath) {
  const std::vector<uint8_t> bytes = meshwriter::Write(demoperson::Figure(0));
  Model m;
  ASSERT_EQ(ReadMeshImage(bytes.data(), bytes.size(), m).status, MeshReadStatus::Ok);
  const GameConfigData keepConfig = GameConfig;
  GameConfig.bump = 1;
  CreateModelBuffers(m, 0, 1);
  ASSERT_NE(m.vertexBuffer, nullptr);
  ASSERT_NE(m.skinCache, nullptr);
  ASSERT_EQ(m.skinBufferStride, 64u);
  m.bumpMapped = 1;
  m.ownAnimSet = demoperson::BaseAnimations();
  MotionTrack walk{};
  m.trackA = m.trackB = &walk;
  m.drawMode = 3;
  walk.frame = 10.0f;
  PoseModel(m);
  // The second pose: the first turned a little about its upright.
  std::vector<D3DXMATRIX> poses[2];
  poses[0].assign(m.skinMatrices, m.skinMatrices + m.boneCount);
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, 0.3f);
  for (const D3DXMATRIX& b : poses[0]) {
    poses[1].emplace_back();
    D3DXMatrixMultiply(&poses[1].back(), &b, &turn);
  }
  ASSERT_NE(std::memcmp(poses[0].data(), poses[1].data(), sizeof(D3DXMATRIX) * m.boneCount), 0);

  struct Step {
    const char* what;
    int pose;
    bool shadowPass, vshaders, copy, skins;
  };
  const Step steps[] = {
      {"main pass", 0, false, true, false, true},
      {"main pass again", 0, false, true, false, false},
      {"shadow map: plain records", 0, true, true, false, true},
      {"shadow map again", 0, true, true, false, false},
      {"shadow map, another pose", 1, true, true, false, true},
      {"main pass, the first pose", 0, false, true, false, true},
      {"main pass without vertex shaders", 0, false, false, false, true},
      {"main pass without vertex shaders again", 0, false, false, false, false},
      {"main pass with a processor copy", 0, false, true, true, true},
      {"main pass with a processor copy again", 0, false, true, true, false},
      {"main pass on the device", 0, false, true, false, true},
  };
  const uint8_t keepCopy = g_ModelRenderOptions.skinCopy;
  g_ModelRenderOptions.skinCopy = 1;
  int bad = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    g_ModelRenderOptions.shadowMapPass = s.shadowPass;
    g_RenderVars.vshaders = s.vshaders;
    m.keepSkinCopy = s.copy;
    const uint64_t skinnings = g_ModelRenderStats.skinnings, reused = g_ModelRenderStats.skinsReused;
    ASSERT_TRUE(UploadSkin(m, poses[s.pose].data()));
    EXPECT_EQ(g_ModelRenderStats.skinnings - skinnings, s.skins ? 1u : 0u);
    EXPECT_EQ(g_ModelRenderStats.skinsReused - reused, s.skins ? 0u : 1u);
    const bool bump = !s.shadowPass;
    EXPECT_EQ(m.vertexStride, bump ? 64u : 32u);
    std::vector<float> cpu(m.positions.size() * (bump ? 16 : 8), 0.0f);
    if (bump)
      SkinModelVerticesBump(m, cpu.data(), poses[s.pose].data());
    else
      SkinModelVertices(m, cpu.data(), poses[s.pose].data());
    std::vector<float> held(cpu.size());
    void* data = nullptr;
    ASSERT_EQ(m.vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    std::memcpy(held.data(), data, held.size() * 4);
    m.vertexBuffer->Unlock();
    ExpectSame(held, cpu, s.what, &bad);
    if (s.copy) {
      std::vector<float> copy(cpu.size());
      std::memcpy(copy.data(), m.skinCache, copy.size() * 4);
      ExpectSame(copy, cpu, "the processor copy", &bad);
    }
  }
  EXPECT_EQ(bad, 0);
  // New buffers hold no pose.
  ReleaseModelBuffers(m);
  EXPECT_EQ(m.skinned.path, 0);
  g_ModelRenderOptions.shadowMapPass = 0;
  g_ModelRenderOptions.skinCopy = keepCopy;
  g_RenderVars.vshaders = 1;
  GameConfig = keepConfig;
  FreeModel(m);
}

}  // namespace
