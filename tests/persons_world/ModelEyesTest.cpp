// The model eyes: the eye groups' faces leave the model's index list in face
// order (as degenerate triangles) for the groups' own vertices, the copy stops
// at a group's buffer end, and the gaze wanders only where it may.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Misc/FrameTime.h"
#include "Render/Camera.h"
#include "persons/Model.h"
#include "persons/ModelEyes.h"
#include "persons/Persons.h"
#include "PersonsWorld/EyesRender.h"
#include "Platform/MsRand.h"

namespace {

// Four faces over eight vertices; vertex i sits at (i, 10 i, 0) with normal (0, 0, i).
Model FourFaces() {
  Model m;
  m.triangleCount = 4;
  m.vertexCount = 8;
  m.triangles = {0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7};
  for (int i = 0; i < 8; ++i) {
    m.positions.push_back(Vec4f{float(i), float(10 * i), 0, 1});
    m.normals.push_back(Vec4f{0, 0, float(i), 0});
  }
  return m;
}

TEST(ModelEyes, ListedFacesBecomeDegenerateAndAreCopiedInFaceOrder) {
  Model m = FourFaces();
  MeshEffectSurface& eye = m.effectSurfaces[0];
  eye.used = 1;
  eye.a = 6;
  eye.b = 2;
  eye.listB = {3, 1};  // listed backwards: the copy still follows the faces
  const EyeGroupSplit split = SplitEyeGroupTriangles(m);
  const std::vector<uint16_t> indices = {0, 1, 2, 1, 1, 1, 4, 5, 6, 5, 5, 5};
  EXPECT_EQ(split.indices, indices);
  ASSERT_EQ(split.vertices[0].size(), 6u * 6u);
  const int corners[6] = {1, 2, 3, 5, 6, 7};
  for (int k = 0; k < 6; ++k) {
    EXPECT_FLOAT_EQ(split.vertices[0][size_t(k) * 6 + 0], float(corners[k])) << k;
    EXPECT_FLOAT_EQ(split.vertices[0][size_t(k) * 6 + 1], float(10 * corners[k])) << k;
    EXPECT_FLOAT_EQ(split.vertices[0][size_t(k) * 6 + 5], float(corners[k])) << k;
  }
  EXPECT_TRUE(split.vertices[1].empty());
}

TEST(ModelEyes, TheCopyStopsAtTheGroupsBufferEnd) {
  Model m = FourFaces();
  for (MeshEffectSurface& eye : m.effectSurfaces) eye.used = 1;
  m.effectSurfaces[0].a = 3;  // room for one face of the two listed
  m.effectSurfaces[0].listB = {1, 3};
  m.effectSurfaces[1].a = 3;
  m.effectSurfaces[1].listB = {2};
  const EyeGroupSplit split = SplitEyeGroupTriangles(m);
  const std::vector<uint16_t> indices = {0, 1, 2, 1, 1, 1, 4, 4, 4, 5, 6, 7};
  EXPECT_EQ(split.indices, indices);
  EXPECT_EQ(split.vertices[0].size(), 3u * 6u);
  EXPECT_EQ(split.vertices[1].size(), 3u * 6u);
}

TEST(ModelEyes, TheGazeMovesOnItsChanceAndRestsAtItsTarget) {
  Person p{};
  p.gazeTarget.x = 7;
  StepGaze(p, 1, 0.5f, 0.4f, -0.2f);  // no chance taken: still resting
  EXPECT_EQ(p.gazeRate, 0.0f);
  StepGaze(p, 1, 0.01f, 0.4f, -0.2f);
  EXPECT_FLOAT_EQ(p.gazeRate, 0.25f);
  EXPECT_FLOAT_EQ(p.gazeTarget.x, 7);
  EXPECT_FLOAT_EQ(p.gazeTarget.y, 0.1f);
  EXPECT_FLOAT_EQ(p.gazeTarget.z, -0.2f);
  for (int i = 0; i < 4; ++i) StepGaze(p, 1, 0.9f, 0, 0);
  EXPECT_FLOAT_EQ(p.gazeProgress, 0);
  EXPECT_EQ(p.gazeRate, 0.0f);
  EXPECT_FLOAT_EQ(p.gazeStart.y, 0.1f);
}

// Without the head bone nothing happens; with the still-eyes byte the gaze
// gives a zero offset and the person's stored offset is left alone.
TEST(ModelEyes, NoHeadNoEyesAndStillEyesGiveNoOffset) {
  ClearPersons();
  AllocPerson(0);
  g_Persons.count = 1;
  Person& p = *GetPerson(0);
  p.gazeStart = D3DXVECTOR3(0, 0.2f, 0.3f);
  p.gazeTarget = p.gazeStart;
  p.gazeOffset = D3DXVECTOR3(5, 5, 5);
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  Model m = FourFaces();
  m.headBone = -1;
  DrawModelEyes(m, 0, world);
  EXPECT_FLOAT_EQ(p.gazeOffset.x, 5);
  m.headBone = 0;
  m.boneMatrices.assign(1, world);
  m.stillEyes = 1;
  DrawModelEyes(m, 0, world);
  EXPECT_FLOAT_EQ(p.gazeOffset.x, 5);
  m.stillEyes = 0;
  g_Camera.viewFlag = 0;  // not the main view: the gaze does not move
  DrawModelEyes(m, 0, world);
  EXPECT_FLOAT_EQ(p.gazeOffset.y, 0.2f);
  EXPECT_FLOAT_EQ(p.gazeOffset.z, 0.3f);
  g_Camera.viewFlag = 1;
  ClearPersons();
}

// The eyes drawn only (the load's warm-up): where a main-view draw steps the
// gaze (with random draws) and stores its offset, the draw-only path moves
// neither the person's gaze nor the random generator.
TEST(ModelEyes, DrawnOnlyTheGazeAndTheRandomDrawsStayWhereTheyWere) {
  ClearPersons();
  AllocPerson(0);
  g_Persons.count = 1;
  Person& p = *GetPerson(0);
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  Model m = FourFaces();
  m.headBone = 0;
  m.boneMatrices.assign(1, world);
  g_Camera.viewFlag = 1;
  CurrentMapIndex = 0;
  const float keptStep = FrameStep;
  FrameStep = 1;
  const auto reset = [&p] {
    p.gazeStart = D3DXVECTOR3(0, 0.2f, 0.3f);
    p.gazeTarget = D3DXVECTOR3(0, 0.4f, 0.1f);
    p.gazeRate = 0.25f;
    p.gazeProgress = 0.5f;
    p.gazeOffset = D3DXVECTOR3(5, 5, 5);
    ms_srand(77);
  };
  reset();
  DrawModelEyesOnly(m, p, world);
  EXPECT_FLOAT_EQ(p.gazeProgress, 0.5f);
  EXPECT_FLOAT_EQ(p.gazeOffset.x, 5);
  const uint32_t untouched = ms_rand_state();
  ms_srand(77);
  EXPECT_EQ(untouched, ms_rand_state());
  // The frame's draw of the same eyes steps and stores.
  reset();
  DrawModelEyes(m, 0, world);
  EXPECT_GT(p.gazeProgress, 0.5f);
  EXPECT_FLOAT_EQ(p.gazeOffset.y, 0.2f + 0.2f * p.gazeProgress);
  EXPECT_NE(ms_rand_state(), untouched);
  FrameStep = keptStep;
  ClearPersons();
}

}  // namespace
