// Skinning, bone lookups and the pose of a model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Misc/SharedState.h"
#include "persons/MeshFile.h"
#include "persons/Person.h"
#include "PersonsWorld/ModelRender.h"
#include "generators/meshgen/MeshWriter.h"
#include "tests/persons_world/ModelFixture.h"

namespace {

// Checks how bone matrices move vertices, how bones are looked up by name or index, and how
// animation keys become a model's pose. The skinning tests bind small fixture models to hand-made
// matrices and read back the written floats, while the pose tests drive a two-bone model whose
// keys encode their own number, so the resulting matrix tells which key was used. The processor
// flag is global state shared by the skinning tests, so a test that needs a given write path sets
// it before the call.
D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}
// Vectors are rows here, so a quarter turn takes (x, y, z) to (z, y, -x).
D3DXMATRIX TurnY(float a) {
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, a);
  return m;
}

// One output vertex as the plain skinning writes it: 32 bytes, position then normal, each with a
// fourth float that the tests use to tell the two write paths apart.
struct Rec32 {
  float p[4], n[4];
};

TEST(Skinning, WeightsAreUsedAsStoredAndDirectionsFollowTheHeaviestBone) {
  auto m = worldfixture::MakeModel(4, 2);
  // Vertex 0: one influence of weight 0.5; vertex 1: 0.3 of bone 0 and 0.7 of
  // bone 1, stored heaviest first as the loader leaves them; vertices 2 and 3
  // bound to bone 1 alone.
  m->weightLists.push_back({0, 1, {1}, {0.5f}});
  m->weightLists.push_back({1, 2, {1, 0}, {0.7f, 0.3f}});
  m->bones[1].list = {2, 3};
  m->bones[1].listCount = 2;
  // With row vectors the left matrix applies first: bone 1 turns a vertex and then raises it by
  // 10, so (1, 2, 3) becomes (3, 12, -1).
  const D3DXMATRIX mats[2] = {Translation(100, 0, 0), TurnY(1.5707964f) * Translation(0, 10, 0)};
  // The -7 fill is a value no expected result has, so a float that skinning leaves alone shows up.
  std::vector<Rec32> out(4, Rec32{{-7, -7, -7, -7}, {-7, -7, -7, -7}});
  SseFlag = 1;  // the processor's SSE bit, as the one-time start reads it
  SkinModelVertices(*m, out.data(), mats);
  // The flag outlives this test, so it is put back for the ones that follow.
  SseFlag = 0;

  D3DXVECTOR3 p0, p1a, p1b, n1, p2;
  const D3DXVECTOR3 v0(0, 0, 0), v1(1, 2, 3), v2(2, 4, 6), z(0, 0, 1);
  D3DXVec3TransformCoord(&p0, &v0, &mats[1]);
  EXPECT_NEAR(out[0].p[0], 0.5f * p0.x, 1e-4f);
  EXPECT_NEAR(out[0].p[1], 0.5f * p0.y, 1e-4f) << "one influence of 0.5 gives half the position";
  EXPECT_NEAR(out[0].p[2], 0.5f * p0.z, 1e-4f);
  D3DXVec3TransformCoord(&p1a, &v1, &mats[1]);
  D3DXVec3TransformCoord(&p1b, &v1, &mats[0]);
  // 0.7 x (3, 12, -1) + 0.3 x (101, 2, 3) gives (32.4, 9, 0.2).
  const D3DXVECTOR3 mix = p1a * 0.7f + p1b * 0.3f;
  EXPECT_NEAR(out[1].p[0], mix.x, 1e-4f);
  EXPECT_NEAR(out[1].p[1], mix.y, 1e-4f);
  EXPECT_NEAR(out[1].p[2], mix.z, 1e-4f);
  D3DXVec3TransformNormal(&n1, &z, &mats[1]);
  EXPECT_NEAR(out[1].n[0], n1.x, 1e-4f) << "the normal turns with the heaviest bone only";
  EXPECT_NEAR(out[1].n[2], n1.z, 1e-4f);
  D3DXVec3TransformCoord(&p2, &v2, &mats[1]);
  EXPECT_NEAR(out[2].p[0], p2.x, 1e-4f);
  EXPECT_NEAR(out[2].p[1], p2.y, 1e-4f);
  EXPECT_NEAR(out[2].p[3], 1.0f, 1e-5f) << "the full write stores w";
  EXPECT_NEAR(out[2].n[3], 0.0f, 1e-5f);
}

TEST(Skinning, WithoutSseTheFourthFloatIsKeptAndTheBumpFormCarriesTheFrame) {
  auto m = worldfixture::MakeModel(2, 1);
  m->bones[0].list = {0, 1};
  const D3DXMATRIX mats[1] = {TurnY(1.5707964f)};
  SseFlag = 0;
  // The bump form takes 16 floats a vertex: position at 0, normal at 4, tangent at 8 and binormal
  // at 12. The checks below read vertex 1, which starts at float 16.
  std::vector<float> out(2 * 16, -7.0f);
  SkinModelVerticesBump(*m, out.data(), mats);
  EXPECT_EQ(out[16 + 3], -7.0f) << "position w untouched";
  EXPECT_NEAR(out[16 + 0], 3.0f, 1e-4f) << "(1, 2, 3) turned a quarter about y";
  EXPECT_NEAR(out[16 + 2], -1.0f, 1e-4f);
  EXPECT_NEAR(out[16 + 8], 0.0f, 1e-4f) << "tangent (1, 0, 0) turned";
  EXPECT_NEAR(out[16 + 10], -1.0f, 1e-4f);
  EXPECT_NEAR(out[16 + 13], 1.0f, 1e-4f) << "binormal (0, 1, 0) stays";
}

TEST(BoneLookups, NamesMatchWholeIgnoringCase) {
  AnimationSet set;
  set.tracks.resize(3);
  set.tracks[0].boneName = "Bip01";
  set.tracks[1].boneName = "Bip01 Head";
  set.tracks[2].boneName = "bip01 head";
  EXPECT_EQ(FindMeshByName("BIP01 HEAD", &set), 1) << "the first match wins";
  EXPECT_EQ(FindMeshByName("Bip01 Hea", &set), -1) << "a prefix is no match";
  EXPECT_EQ(FindMeshByName("Bip01 Head2", &set), -1);
  EXPECT_EQ(FindMeshByName("Bip01", nullptr), -1);
  auto m = worldfixture::MakeModel(1, 2);
  m->boneMatrices[1] = Translation(5, 6, 7);
  D3DXVECTOR3 out;
  GetBoneWorldPos(&out, *m, 1, -1);
  EXPECT_NEAR(out.x, 5, 1e-5f);
  // The point still holds (5, 6, 7) from the call above, so a y of 0 shows that bone -1 overwrites
  // it.
  GetBoneWorldPos(&out, *m, -1, -1);
  EXPECT_NEAR(out.y, 0, 1e-5f) << "bone -1 is the origin (no person)";
  EXPECT_EQ(GetPersonHoldBone(nullptr), -1);
}

// A two-bone model driven by one track of a set with known keys: rotation key
// k is a turn of k x 10 degrees about y, position key k is (k, 0, 0).
struct PoseCase {
  std::unique_ptr<Model> m;
  MotionTrack a{}, b{};
  PoseCase(uint32_t frames) {
    m = worldfixture::MakeModel(1, 2);
    m->skinMatrices = new D3DXMATRIX[2];
    AnimationSet& s = m->ownAnimSet;
    s.frameCount = frames;
    for (uint32_t k = 0; k < frames; ++k) {
      D3DXQUATERNION q;
      D3DXQuaternionRotationYawPitchRoll(&q, float(k) * 0.17453292f, 0, 0);
      s.rotationKeys.push_back(q);
      s.positionKeys.push_back(D3DXVECTOR3(float(k), 0, 0));
    }
    s.tracks.resize(2);
    for (auto& t : s.tracks) {
      // Frame f uses key f in both tracks, so a frame number and its key number are
      // interchangeable in the tests.
      for (uint32_t f = 0; f < frames; ++f) t.rotationKeyIndex.push_back(int32_t(f)), t.positionKeyIndex.push_back(int32_t(f));
      t.present = 1;
    }
    // The model points at this object's own tracks, so changes to a and b are what the next pose
    // reads, and blend progress is written back into them.
    m->trackA = &a;
    m->trackB = &b;
  }
  // The array was allocated by this struct, so it is freed here; the pointer is cleared because
  // the model is destroyed after this body runs.
  ~PoseCase() { delete[] m->skinMatrices; m->skinMatrices = nullptr; }
  // Position key k lies at x = k, so the root's x reads back the key, or the mix of keys, that was
  // used.
  float RootX() const { return m->boneMatrices[0]._41; }
};

TEST(ModelPose, FramesAreClampedAndBlendsUseWholeFrames) {
  struct Row {
    const char* what;
    float frame;
    bool blending;
    float from, to, fraction;
    float wantX;
  };
  // Ten frames make 9 the last key. Between whole frames the keys are mixed, but 9.5 has no key 10
  // to mix with and stays at 9. The blend drops fractions first: halfway from 3 to 7 is 5, where
  // the unrounded ends would give 5.55.
  const Row rows[] = {
      {"a whole frame", 4, false, 0, 0, 0, 4},
      {"between frames", 4.25f, false, 0, 0, 0, 4.25f},
      {"frame n - 0.5 reads n - 1", 9.5f, false, 0, 0, 0, 9},
      {"beyond the set reads the last frame", 40, false, 0, 0, 0, 9},
      {"blend 3.9 to 7.2 uses keys 3 and 7", 0, true, 3.9f, 7.2f, 0.5f, 5},
  };
  for (const Row& r : rows) {
    PoseCase c(10);
    c.a.frame = r.frame;
    c.a.blending = r.blending;
    // A rate of 0 keeps the fraction at 0.5 whether or not the pose advances it.
    c.a.blendFrom = r.from, c.a.blendTo = r.to, c.a.blendFraction = r.fraction, c.a.blendRate = 0;
    c.m->drawMode = 3;
    EXPECT_FALSE(PoseModel(*c.m)) << r.what;
    EXPECT_NEAR(c.RootX(), r.wantX, 1e-4f) << r.what;
  }
}

TEST(ModelPose, DrawModesEndThePoseWhereTheySay) {
  for (uint8_t mode : {0, 1, 2, 3}) {
    PoseCase c(4);
    c.m->position = D3DXVECTOR3(100, 0, 0);
    c.m->centre = D3DXVECTOR3(-1, -1, -1);
    c.m->drawMode = mode;
    const bool draws = PoseModel(*c.m);
    EXPECT_EQ(draws, mode == 0) << "mode " << int(mode);
    // The root key of frame 0 is at x = 0, so a 0 here also shows that the model's position of 100
    // is not part of the skin matrix.
    EXPECT_NEAR(c.m->skinMatrices[0]._41, 0, 1e-4f) << "bones are posed in every mode";
    if (mode == 3)
      EXPECT_EQ(c.m->centre.x, -1) << "mode 3 leaves the centre";
    else
      EXPECT_NEAR(c.m->centre.x, 100, 1e-3f) << "modes 0 to 2 set the centre, mode " << int(mode);
  }
}

TEST(ModelPose, BlendsAdvanceAndEndOnTheTarget) {
  PoseCase c(10);
  c.a.blending = 1;
  // 0.9 + 0.5 passes 1, so this blend ends in a single pose, while trackB only gets from 0 to 0.1
  // and goes on.
  c.a.blendFrom = 1, c.a.blendTo = 6, c.a.blendFraction = 0.9f, c.a.blendRate = 0.5f;
  c.b.blending = 1;
  c.b.blendFrom = 2, c.b.blendTo = 8, c.b.blendFraction = 0, c.b.blendRate = 0.1f;
  c.m->drawMode = 3;
  PoseModel(*c.m);
  EXPECT_EQ(c.a.blending, 0);
  // The result is 8, trackB's target, and not trackA's own 6.
  EXPECT_EQ(c.a.frame, 8) << "trackA ends on trackB's target";
  EXPECT_EQ(c.b.blending, 1);
}

TEST(MeshLoad, BoneListVerticesBeyondTheModelAreRefused) {
  meshwriter::Mesh mesh = meshwriter::Cube();
  mesh.bones[0].list = {uint16_t(mesh.positions.size() + 10)};
  const std::vector<uint8_t> bytes = meshwriter::Write(mesh);
  Model m;
  const MeshReadResult r = ReadMeshImage(bytes.data(), bytes.size(), m);
  EXPECT_EQ(r.status, MeshReadStatus::Damaged) << r.detail;
}

TEST(Skinning, InfluencesOfBonesBeyondTheModelAreSkipped) {
  auto m = worldfixture::MakeModel(1, 1);
  // The second influence names bone 0xFFFF in a one-bone model. Its weight is dropped without
  // rescaling the rest, so the vertex at the origin moves by 0.5 x 10 = 5 and not by 10.
  m->weightLists.push_back({0, 2, {0, 0xFFFF}, {0.5f, 0.5f}});
  const D3DXMATRIX mats[1] = {Translation(10, 0, 0)};
  std::vector<Rec32> out(1);
  SkinModelVertices(*m, out.data(), mats);
  EXPECT_NEAR(out[0].p[0], 5.0f, 1e-4f) << "only the valid half counts";
}

}  // namespace
