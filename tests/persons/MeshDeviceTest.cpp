// Meshes on the render device (headless GL): index and vertex buffers in the
// model's layout, and the crate mesh of the demo game folder.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "App/Config.h"
#include "Platform/D3D/D3D9.h"
#include "Render/RenderDevice.h"
#include "tests/DeviceTestUtil.h"
#include "tests/persons/MeshTestUtil.h"

namespace {

// Opens a small device for each test and compares the live buffer counts before and after, so a
// model that keeps a buffer past ClearModelTable fails the test that loaded it.
class MeshDeviceTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    // If no device opens, SetUp stops here, before the null pointer is handed to RenderDevice.
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(32, 32, false, &d3d_, &dev_));
    RenderDevice = dev_;
    // Buffers may already be alive at this point, so the tests check differences from these counts
    // and not absolute numbers.
    vertexBuffers_ = LiveVertexBuffers;
    indexBuffers_ = LiveIndexBuffers;
    // Bump on and deferred off is the starting point for every test. The vertex layout is chosen
    // while a mesh loads, so a test that changes either option must do it before its LoadMeshSlot
    // call.
    GameConfig.bump = 1;
    GameConfig.deffered = 0;
  }
  void TearDown() override {
    // The models must let go of their buffers first: the counts below are compared right after it,
    // and the buffers belong to the device that is closed further down.
    ClearModelTable();
    EXPECT_EQ(LiveVertexBuffers, vertexBuffers_);
    EXPECT_EQ(LiveIndexBuffers, indexBuffers_);
    RenderDevice = nullptr;
    GameConfig = GameConfigData();
    CloseTestDevice(d3d_, dev_);
    MeshTest::TearDown();
  }

  // Copies the whole buffer out as floats; a lock size of 0 means all of it. Packed fields come
  // out as raw bits in a float and have to be copied back with memcpy. The check is EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  static std::vector<float> Floats(IDirect3DVertexBuffer9* vb) {
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    D3DVERTEXBUFFER_DESC desc;
    vb->GetDesc(&desc);
    std::vector<float> out(desc.Size / 4);
    std::memcpy(out.data(), data, out.size() * 4);
    vb->Unlock();
    return out;
  }
  static std::vector<uint16_t> Indices(IDirect3DIndexBuffer9* ib) {
    void* data = nullptr;
    EXPECT_EQ(ib->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    D3DINDEXBUFFER_DESC desc;
    ib->GetDesc(&desc);
    // Indices are 16 bits wide, so the count is half the size in bytes.
    std::vector<uint16_t> out(desc.Size / 2);
    std::memcpy(out.data(), data, desc.Size);
    ib->Unlock();
    return out;
  }
  // Checks a 32-byte position, normal, u, v buffer against a mesh.
  static void ExpectPlainVertices(const std::vector<float>& f, const meshwriter::Mesh& mesh) {
    // Eight floats make up the 32 bytes of a vertex. A wrong size returns from this helper before
    // the loop can read past the end of f.
    ASSERT_EQ(f.size(), mesh.positions.size() * 8);
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
      SCOPED_TRACE(i);
      const float* v = &f[i * 8];
      EXPECT_EQ(D3DXVECTOR3(v[0], v[1], v[2]), mesh.positions[i]);
      EXPECT_EQ(D3DXVECTOR3(v[3], v[4], v[5]), mesh.normals[i]);
      EXPECT_EQ(v[6], mesh.uvs[i].first);
      EXPECT_EQ(v[7], mesh.uvs[i].second);
    }
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  int vertexBuffers_ = 0, indexBuffers_ = 0;
};

TEST_F(MeshDeviceTest, RigidModelGetsItsVerticesAndIndicesAtLoad) {
  const meshwriter::Mesh cube = meshwriter::Cube(3.0f);
  WriteMesh("models/cube.msh", cube);
  const Model& m = *GetModel(LoadMeshSlot("models/cube.msh", 0, 0));
  ASSERT_NE(m.vertexBuffer, nullptr);
  ASSERT_NE(m.indexBuffer, nullptr);
  // A rigid model keeps its texture coordinates inside the 32-byte vertex, so it needs no separate
  // stream and adds just one vertex buffer to the count.
  EXPECT_EQ(m.uvBuffer, nullptr);
  EXPECT_EQ(m.vertexStride, 32u);
  EXPECT_EQ(Indices(m.indexBuffer), cube.triangles);
  ExpectPlainVertices(Floats(m.vertexBuffer), cube);
  EXPECT_EQ(LiveVertexBuffers, vertexBuffers_ + 1);
  EXPECT_EQ(LiveIndexBuffers, indexBuffers_ + 1);
  EXPECT_NE(m.skinCache, nullptr);
}

TEST_F(MeshDeviceTest, SkinnedModelGetsTheTextureCoordinateStream) {
  const meshwriter::Mesh strip = SkinnedStrip();
  WriteMesh("models/strip.msh", strip);
  const Model& m = *GetModel(LoadMeshSlot("models/strip.msh", 0, 0));
  ASSERT_NE(m.uvBuffer, nullptr);
  ASSERT_NE(m.vertexBuffer, nullptr);
  EXPECT_EQ(m.vertexStride, 32u);
  const auto uv = Floats(m.uvBuffer);
  // Four vertices with two floats each.
  ASSERT_EQ(uv.size(), 8u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(uv[i * 2], strip.uvs[i].first);
    EXPECT_EQ(uv[i * 2 + 1], strip.uvs[i].second);
  }
  D3DVERTEXBUFFER_DESC desc;
  m.vertexBuffer->GetDesc(&desc);
  // Only the size of the skinned vertex buffer is checked, 4 * 32 = 128 bytes; its contents are
  // not compared.
  EXPECT_EQ(desc.Size, 4u * 32u);
  // The two new buffers are the vertices and the texture coordinate stream.
  EXPECT_EQ(LiveVertexBuffers, vertexBuffers_ + 2);
}

TEST_F(MeshDeviceTest, BumpAndTangentSpaceLayouts) {
  meshwriter::Mesh cube = meshwriter::Cube();
  cube.bumpFlag = 1;
  // The two tangent arrays hold different vectors, so that swapping them in the vertex would be
  // noticed.
  cube.tangentsA.assign(cube.positions.size(), D3DXVECTOR3(1, 0, 0));
  cube.tangentsB.assign(cube.positions.size(), D3DXVECTOR3(0, 0, -1));
  WriteMesh("models/bump.msh", cube);
  meshwriter::Mesh tangent = meshwriter::Cube();
  tangent.tangentSpace = 1;
  WriteMesh("models/tangent.msh", tangent);

  const Model& bump = *GetModel(LoadMeshSlot("models/bump.msh", 0, 0));
  // 56 bytes are 14 floats: the plain eight, then tangentsA in floats 8 to 10 and tangentsB in 11
  // to 13.
  EXPECT_EQ(bump.vertexStride, 56u);
  const auto f = Floats(bump.vertexBuffer);
  ASSERT_EQ(f.size(), cube.positions.size() * 14);
  EXPECT_EQ(D3DXVECTOR3(f[8], f[9], f[10]), D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(D3DXVECTOR3(f[11], f[12], f[13]), D3DXVECTOR3(0, 0, -1));

  // The deferred renderer packs the static layout into 32 bytes.
  GameConfig.deffered = 1;
  const Model& packed = *GetModel(LoadMeshSlot("models/tangent.msh", 0, 0));
  EXPECT_EQ(packed.vertexStride, 32u);
  EXPECT_EQ(packed.packedVertices, 1);
  const auto p = Floats(packed.vertexBuffer);
  uint32_t normal;
  // The packed normal is a 32-bit integer in the place of the fourth float, right after the
  // position. Copying its bits avoids a numeric conversion that would change them. A component of
  // 1 is stored as 255 and a component of 0 as 127.
  std::memcpy(&normal, &p[3], 4);
  // The first face's normal is +x: (255, 127, 127).
  EXPECT_EQ(normal, (255u << 16) | (127u << 8) | 127u);

  // Without the bump option a bump flag alone keeps the plain layout.
  GameConfig.bump = 0;
  GameConfig.deffered = 0;
  WriteMesh("models/bump2.msh", cube);
  // The mesh still carries its bump flag and both tangent arrays, yet the stride falls from 56 to
  // 32.
  EXPECT_EQ(GetModel(LoadMeshSlot("models/bump2.msh", 0, 0))->vertexStride, 32u);
}

TEST_F(MeshDeviceTest, DataOnlyLoadsGetTheirIndicesAndEffectSurfacesTheirBuffers) {
  meshwriter::Mesh strip = SkinnedStrip();
  auto& es = strip.effectSurfaces[1];
  es.used = 1;
  // The three numbers equal the lengths of points, listC and listB set below; a list longer than
  // its number of points is refused at load.
  es.a = 3, es.c = 2, es.b = 1;
  es.origin = D3DXVECTOR3(1, 1, 1);
  es.end = D3DXVECTOR3(1, 4, 1);
  es.points = {D3DXVECTOR3(), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)};
  es.listC = {0, 2};
  es.listB = {1};
  WriteMesh("models/hull.msh", strip);
  // The 1 asks for a data-only load: the model gets an index buffer, but no vertex buffer, texture
  // coordinate stream or skin cache.
  const Model& m = *GetModel(LoadMeshSlot("models/hull.msh", 1, 0));
  // Face 1, the eye group's, moved into the group's buffer: a degenerate
  // triangle on its first corner stays in the model's index buffer.
  std::vector<uint16_t> indices = strip.triangles;
  // Face 1 owns indices 3 to 5. Collapsing it onto one corner draws nothing, yet keeps the index
  // count and the position of every later face.
  indices[3] = indices[4] = indices[5] = strip.triangles[3];
  EXPECT_EQ(Indices(m.indexBuffer), indices);
  EXPECT_EQ(m.vertexBuffer, nullptr);
  EXPECT_EQ(m.uvBuffer, nullptr);
  EXPECT_EQ(m.skinCache, nullptr);
  EXPECT_EQ(m.effectSurfaces[0].vertexBuffer, nullptr);
  ASSERT_NE(m.effectSurfaces[1].vertexBuffer, nullptr);
  D3DVERTEXBUFFER_DESC desc;
  m.effectSurfaces[1].vertexBuffer->GetDesc(&desc);
  // Three points at 24 bytes each, 72 bytes in all.
  EXPECT_EQ(desc.Size, 3u * 24u);
  // The direction is end minus origin and is not normalised: (1, 4, 1) - (1, 1, 1) = (0, 3, 0).
  EXPECT_EQ(m.effectSurfaces[1].direction, D3DXVECTOR3(0, 3, 0));
  EXPECT_EQ(m.effectSurfaces[1].listC, (std::vector<uint16_t>{0, 2}));
  EXPECT_EQ(m.effectSurfaces[1].points[2], D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(LiveIndexBuffers, indexBuffers_ + 1);
  // The single new vertex buffer belongs to effect surface 1, since surface 0 is unused and the
  // model has none of its own.
  EXPECT_EQ(LiveVertexBuffers, vertexBuffers_ + 1);
}

TEST_F(MeshDeviceTest, DemoCrateLoadsWithItsVertices) {
  const char* data = KAVEL_DEMO_DATA;
  std::filesystem::create_directories("models");
  std::filesystem::copy_file(std::string(data) + "/models/crate.msh", "models/crate.msh");
  // The request spells the path with capitals while the file on disk is in lower case, so on a
  // case-sensitive file system this also checks that the loader copes with the difference.
  const int32_t index = LoadMeshSlotEx("Models/Crate.msh", 0);
  ASSERT_GE(index, 0);
  const Model& m = *GetModel(index);
  // A box with four corners of its own on each of six faces has 24 vertices, and two triangles a
  // face make 12.
  EXPECT_EQ(m.vertexCount, 24u);
  EXPECT_EQ(m.triangleCount, 12u);
  EXPECT_EQ(m.boneCount, 1u);
  EXPECT_EQ(m.collisionBoxCount, 1u);
  ASSERT_NE(m.vertexBuffer, nullptr);
  const auto f = Floats(m.vertexBuffer);
  // Must hold before the loop, which reads up to float 23 * 8 + 2 = 186.
  ASSERT_EQ(f.size(), 24u * 8u);
  for (size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(f[i * 8], m.restPositions[i].x);
    EXPECT_EQ(f[i * 8 + 1], m.restPositions[i].y);
    EXPECT_EQ(f[i * 8 + 2], m.restPositions[i].z);
  }
  EXPECT_EQ(Indices(m.indexBuffer), m.triangles);
  EXPECT_FALSE(m.material.texture.empty());
}

}  // namespace
