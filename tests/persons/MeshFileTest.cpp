// Mesh files read into model records: layout, weights, bones, refusals.
#include <cmath>
#include <cstring>
#include <limits>

#include "persons/Bones.h"
#include "tests/persons/MeshTestUtil.h"

namespace {

using meshwriter::Mesh;

TEST_F(MeshTest, RigidCubeLoadsItsGeometryBoxesAndMaterialNames) {
  Mesh cube = meshwriter::Cube(2.0f);
  cube.texture = "textures/models/cube.dds";
  cube.materialId = 12;
  cube.boxes[0].centre = D3DXVECTOR3(1, 2, 3);
  cube.boxes[0].halfSize = D3DXVECTOR3(-1, 1, 1);  // made non-negative
  cube.boxes.resize(3);
  cube.boxes[2].centre = D3DXVECTOR3(10, 0, 0);
  cube.boxes[2].halfSize = D3DXVECTOR3(1, 1, 1);
  cube.boxes[2].angles = D3DXVECTOR3(0, 90, 0);
  cube.boxes[1].used = 0;
  cube.mass = 12.5f;
  cube.pivot = D3DXVECTOR3(4, -5, 6);
  WriteMesh("models/cube.msh", cube);

  const int32_t index = LoadMeshSlot("models/cube.msh", 0, 0);
  ASSERT_EQ(index, 0);
  const Model& m = *GetModel(index);
  EXPECT_EQ(m.vertexCount, 24u);
  EXPECT_EQ(m.triangleCount, 12u);
  EXPECT_EQ(m.boneCount, 1u);
  EXPECT_EQ(m.name, "models/cube.msh");
  EXPECT_EQ(m.positions[5].x, cube.positions[5].x);
  EXPECT_EQ(m.positions[5].w, 1.0f);
  EXPECT_EQ(m.triangles[7], cube.triangles[7]);
  EXPECT_EQ(m.material.texture, "textures/models/cube.dds");
  EXPECT_EQ(m.texture, -1);  // resolved by the texture table
  EXPECT_EQ(m.materialId, 12);
  // A body made from it: its mass and the point it turns about.
  EXPECT_EQ(m.mass, 12.5f);
  EXPECT_EQ(m.pivot, D3DXVECTOR3(4, -5, 6));
  // Boxes: the count is the last used box + 1, unused boxes keep index -1.
  EXPECT_EQ(m.collisionBoxCount, 3u);
  EXPECT_EQ(m.collisionBoxes[0].index, 0);
  EXPECT_EQ(m.collisionBoxes[1].index, -1);
  EXPECT_EQ(m.collisionBoxes[0].halfSize.x, 1.0f);
  EXPECT_NEAR(m.collisionBoxes[2].angles.y, 1.5707963f, 1e-5f);
  // Centre of all corners: x from 0 (box 0) to 11 (box 2), y from 1 to 3, z from -1 to 4.
  EXPECT_NEAR(m.collisionBoxCentre.x, 5.5f, 1e-4f);
  EXPECT_NEAR(m.collisionBoxCentre.y, 1.0f, 1e-4f);
  EXPECT_NEAR(m.collisionBoxCentre.z, 1.5f, 1e-4f);
  // The one bone: ordered, its collider corners in their fixed order.
  EXPECT_EQ(m.boneOrder, std::vector<int32_t>{0});
  EXPECT_EQ(m.colliders[0].corners[0], D3DXVECTOR3(-2, -2, -2));
  EXPECT_EQ(m.colliders[0].corners[1], D3DXVECTOR3(-2, -2, 2));
  EXPECT_EQ(m.colliders[0].corners[6], D3DXVECTOR3(2, 2, -2));
  // Defaults of the tail as written.
  EXPECT_EQ(m.alphaRef, 128);
  EXPECT_EQ(m.surfaceScale, 10);
  EXPECT_EQ(m.singleTrack, 1);
}

TEST_F(MeshTest, SkinnedStripSortsWeightsAndOrdersBonesFromTheSceneRoot) {
  WriteMesh("models/strip.msh", SkinnedStrip());
  const int32_t index = LoadMeshSlotEx("models/strip.msh", 0);
  ASSERT_GE(index, 0);
  const Model& m = *GetModel(index);

  ASSERT_EQ(m.weightLists.size(), 2u);
  const VertexWeights& w = m.weightLists[0];
  EXPECT_EQ(w.vertex, 2);
  EXPECT_EQ(w.bones, (std::vector<uint16_t>{9, 7, 5}));
  EXPECT_EQ(w.weights, (std::vector<float>{0.5f, 0.5f, 0.2f}));
  EXPECT_EQ(m.weightLists[1].bones, (std::vector<uint16_t>{0, 1}));

  // Bones: "Bip01" (index 1) is the child of "Scene Root" and comes first.
  EXPECT_EQ(m.boneOrder, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(m.bones[0].parentIndex, 1);
  EXPECT_EQ(m.bones[1].parentIndex, -1);
  EXPECT_EQ(m.bones[0].role, ROLE_HEAD);
  EXPECT_EQ(m.bones[1].role, ROLE_NONE);
  EXPECT_EQ(m.headBone, 0);
  EXPECT_EQ(m.rootBone, 1);
  EXPECT_EQ(m.rightHandBone, -1);
  EXPECT_EQ(m.bones[0].loadedMark, 1);
  EXPECT_EQ(m.bones[0].overlayWeights[15], 1.0f);

  // The built-in animation set.
  const AnimationSet& set = m.ownAnimSet;
  ASSERT_EQ(set.tracks.size(), 2u);
  EXPECT_EQ(set.tracks[0].rotationKeyIndex, (std::vector<int32_t>{0, 1, -1}));
  EXPECT_EQ(set.tracks[1].positionKeyIndex, (std::vector<int32_t>{0, -1, 0}));
  EXPECT_EQ(set.tracks[0].referenceA, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(set.tracks[0].present, 1);
  EXPECT_NEAR(set.rotationKeys[1].y, 0.7071f, 1e-6f);
  EXPECT_EQ(set.positionKeys[1].y, 5.0f);
  EXPECT_EQ(set.motions[0].lastFrame, 2.0f);
  EXPECT_EQ(set.motions[600].loopFrame, -1.0f);
  EXPECT_EQ(set.motions[600].nextOffset, 3);
  EXPECT_EQ(set.motions[600].turn, 1);
  EXPECT_EQ(set.eventCodes, (std::vector<uint8_t>{0, 7, 0}));
  EXPECT_EQ(set.texts[1], "step");
  EXPECT_TRUE(set.texts[0].empty());
  // Normals are normalised.
  EXPECT_EQ(m.normals[0].z, -1.0f);
  EXPECT_EQ(m.restNormals[3].z, -1.0f);
}

TEST_F(MeshTest, BoneRolesOrderAndTrackFlagsOfASkeleton) {
  // Index: name, parent.
  const char* bones[][2] = {
      {"Bip01 Neck", "Bip01 Spine1"},   // 0
      {"Bip01 Spine", "Bip01"},         // 1
      {"bip01", "Scene Root"},          // 2  (any case)
      {"Bip01 Spine1", "Bip01 Spine"},  // 3
      {"Bone L Hair", "Bip01 Neck"},    // 4
      {"Bip01 Head", "Bip01 Neck"},     // 5
      {"Bip01 Pelvis", "Bip01"},        // 6
      {"Pulemet", "Bip01 Pelvis"},      // 7
      {"Bone01", "Bip01 Pelvis"},       // 8
      {"Orphan", "Nobody"},             // 9
      {"Bip01 R Calf", "Bip01 Pelvis"}, // 10
  };
  Mesh mesh = meshwriter::Cube();
  mesh.bones.clear();
  for (auto& b : bones) {
    meshwriter::Bone bone;
    bone.name = b[0];
    bone.parentName = b[1];
    mesh.bones.push_back(bone);
  }
  WriteMesh("models/skel.msh", mesh);
  const Model& m = *GetModel(LoadMeshSlot("models/skel.msh", 0, 0));

  // Breadth-first from bip01; the orphan is not placed.
  EXPECT_EQ(m.boneOrder, (std::vector<int32_t>{2, 1, 6, 3, 7, 8, 10, 0, 4, 5, 0}));
  EXPECT_EQ(m.bones[9].parentIndex, -1);
  EXPECT_EQ(m.bones[0].parentIndex, 3);
  EXPECT_EQ(m.bones[3].role, ROLE_SPINE1);
  EXPECT_EQ(m.bones[7].role, ROLE_GUN);
  EXPECT_EQ(m.bones[8].role, ROLE_NONE);  // "Bone01" only without a "Pulemet"
  EXPECT_EQ(m.bones[10].role, ROLE_R_CALF);
  EXPECT_EQ(m.rootBone, 2);
  EXPECT_EQ(m.spine1Bone, 3);
  // Track flags: spine1 and gun bones and what hangs from spine1 follow trackA,
  // except the "Bone L"/"Bone R" helpers.
  EXPECT_EQ(m.singleTrack, 0);
  EXPECT_EQ(m.bones[3].trackFlag, 0);
  EXPECT_EQ(m.bones[0].trackFlag, 0);
  EXPECT_EQ(m.bones[5].trackFlag, 0);
  EXPECT_EQ(m.bones[4].trackFlag, 1);
  EXPECT_EQ(m.bones[7].trackFlag, 0);
  EXPECT_EQ(m.bones[8].trackFlag, 1);
  EXPECT_EQ(m.bones[1].trackFlag, 1);

  // Lookups by name.
  EXPECT_EQ(GetBoneIndex("BIP01 HEAD", m), 5);
  EXPECT_EQ(FindBoneByName("bip01 head", &m), 5);
  EXPECT_EQ(FindBoneByName("Bip01 Hea", &m), -1);
  EXPECT_EQ(FindBoneByName("Bip01 Head", nullptr), -1);
  EXPECT_EQ(FindBoneByParentName("BIP01 PELVIS", m), 7);
}

TEST_F(MeshTest, SkeletonWithoutSceneRootHasNoOrder) {
  Mesh mesh = meshwriter::Cube();
  mesh.bones[0].parentName = "World";
  WriteMesh("models/noroot.msh", mesh);
  Model& m = *GetModel(LoadMeshSlot("models/noroot.msh", 0, 0));
  EXPECT_EQ(FindSceneRoot(m), -1);
  EXPECT_EQ(m.boneOrder, std::vector<int32_t>{0});

  // Parent indices left over from elsewhere are never followed: without a
  // root they are worked out from the names all the same.
  m.bones.resize(3, m.bones[0]);
  m.bones[1].name = "Bip01 Spine1";
  m.bones[2].parentName = "Bip01 Spine1";
  for (ModelBone& b : m.bones) b.parentIndex = 0x7FFFFFFF;
  EXPECT_EQ(FindSceneRoot(m), -1);
  AssignBoneRoles(m);
  EXPECT_EQ(m.bones[0].parentIndex, -1);
  EXPECT_EQ(m.bones[2].parentIndex, 1);
}

// Influences are sorted heaviest first; on equal weights the later entry goes
// first; bones 0x7FFF and above are dropped and leave empty slots at the end;
// a weight that is not a number counts as the lightest.
TEST_F(MeshTest, WeightListsSortHeaviestFirstLaterEntryFirstOnTies) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Mesh mesh = SkinnedStrip();
  mesh.weights = {{0, {{1, 0.3f}, {2, 0.5f}, {0x7FFF, 0.9f}, {3, 0.5f}, {4, nan}, {5, 0.3f}}}};
  // A long list as a crafted file holds it: 30000 entries of three weights.
  meshwriter::Weights big{1, {}};
  for (uint16_t i = 0; i < 30000; ++i) big.influences.push_back({i, float(i % 3)});
  mesh.weights.push_back(big);
  WriteMesh("models/weights.msh", mesh);
  const int32_t index = LoadMeshSlotEx("models/weights.msh", 0);
  ASSERT_GE(index, 0);
  const Model& m = *GetModel(index);
  ASSERT_EQ(m.weightLists.size(), 2u);
  EXPECT_EQ(m.weightLists[0].bones, (std::vector<uint16_t>{3, 2, 5, 1, 4, 0xFFFF}));
  const std::vector<float>& w = m.weightLists[0].weights;
  EXPECT_EQ(std::vector<float>(w.begin(), w.begin() + 4), (std::vector<float>{0.5f, 0.5f, 0.3f, 0.3f}));
  EXPECT_TRUE(std::isnan(w[4]));
  EXPECT_EQ(w[5], 0.0f);

  const VertexWeights& b = m.weightLists[1];
  ASSERT_EQ(b.bones.size(), 30000u);
  for (size_t k = 0; k < b.bones.size(); ++k) {
    // Weight 2 (bones 29999, 29996, ... 2), then 1, then 0, each from the back.
    const size_t group = k / 10000, within = k % 10000;
    const uint16_t expected = uint16_t(29999 - group - 3 * within);
    if (b.bones[k] != expected) {
      ADD_FAILURE() << "slot " << k << ": bone " << b.bones[k] << ", expected " << expected;
      break;
    }
  }
}

TEST_F(MeshTest, SignatureAndVersionChecks) {
  struct Case {
    const char* what;
    uint32_t version;
    const char* signature;
    size_t offset;
    const char* message;  // null: loads
  };
  const Case cases[] = {
      {"version 257", 257, "Kavel engine v1", 0, nullptr},
      {"banner later in the field", 300, "Kavel engine v1", 1, nullptr},
      {"version 256", 256, "Kavel engine v1", 0, MSG_OLD_MESH},
      {"bad signature", 257, "Kavel engine v2", 0, MSG_WRONG_FILE},
      {"bad signature and old", 12, "nothing", 0, MSG_WRONG_FILE},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh mesh = meshwriter::Cube();
    mesh.version = c.version;
    mesh.signature = c.signature;
    mesh.signatureOffset = c.offset;
    const std::string name = "models/sig" + std::to_string(n++) + ".msh";
    WriteMesh(name, mesh);
    const int32_t before = g_Models.count;
    const int32_t index = LoadMeshSlot(name.c_str(), 0, 0);
    if (!c.message) {
      EXPECT_GE(index, 0);
      continue;
    }
    EXPECT_EQ(index, -1);
    EXPECT_EQ(g_Models.count, before);
    EXPECT_EQ(LogCount(std::string(c.message) + ": " + name), 1);
  }
  EXPECT_EQ(LogCount(MSG_OLD_MESH), 1);
}

// Damaged files are refused with "Wrong File" and the cause in the log; none
// may read or write outside its buffers (the sanitizer build checks that).
TEST_F(MeshTest, DamagedFilesAreRefusedAndLeaveTheTableUnchanged) {
  struct Case {
    const char* what;
    void (*edit)(Mesh&);
    const char* cause;
  };
  const Case cases[] = {
      {"bone record size 600", [](Mesh& m) { m.boneSize = 600; }, "bone record size 600"},
      {"collider record size", [](Mesh& m) { m.colliderSize = 409; }, "collider record size 409"},
      {"collision box size", [](Mesh& m) { m.boxSize = 1000; }, "collision box record size"},
      {"attachment size", [](Mesh& m) { m.attachmentSize = 173; }, "attachment record size"},
      {"morph target size", [](Mesh& m) { m.morphSize = 161; }, "morph target record size"},
      {"ragdoll size", [](Mesh& m) { m.ragdollSize = 189; }, "ragdoll bone record size"},
      {"effect surface size", [](Mesh& m) { m.effectSurfaceSize = 200; }, "effect surface record size"},
      {"material size", [](Mesh& m) { m.materialSize = 1628; }, "material record size"},
      {"triangle corner outside", [](Mesh& m) { m.triangles[4] = 24; }, "triangle corner 24"},
      {"key index outside",
       [](Mesh& m) {
         m.frameCount = 1;
         m.bones[0].rotationKeyIndex = {3};
       },
       "key index 3"},
      {"effect list longer than its points",
       [](Mesh& m) {
         auto& es = m.effectSurfaces[0];
         es.used = 1, es.a = 1, es.c = 2;
         es.points = {D3DXVECTOR3()};
         es.listC = {0, 1};
       },
       "effect surface list of 2"},
      {"vertex capacity without data", [](Mesh& m) { m.vertexCapacity = 0x40000000; }, "vertex capacity"},
      {"stored parent index past the bones, no scene root",
       [](Mesh& m) {
         m.bones[0].parentName = "World";
         m.bones[0].storedParentIndex = 0x01000000;
       },
       "parent index 16777216 of 1 bones"},
      {"negative stored parent index", [](Mesh& m) { m.bones[0].storedParentIndex = -7; }, "parent index -7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh mesh = meshwriter::Cube();
    c.edit(mesh);
    WriteMesh("models/bad.msh", mesh);
    const int32_t before = g_Models.count;
    EXPECT_EQ(LoadMeshSlot("models/bad.msh", 0, 0), -1);
    EXPECT_EQ(g_Models.count, before);
    EXPECT_EQ(GetModel(0), nullptr);
    EXPECT_EQ(LogCount(c.cause), 1) << Log();
  }
  EXPECT_EQ(LogCount(std::string(MSG_WRONG_FILE) + ": models/bad.msh"), int(std::size(cases)));
}

TEST_F(MeshTest, CountsThatOverrunTheFileAreRefused) {
  // A weight list claiming more influences than the file holds, and head
  // counts far beyond the file.
  auto bytes = meshwriter::Write(SkinnedStrip());
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  const Case cases[] = {{"vertex count", 28, 0x10000000}, {"triangle count", 24, 0x7FFFFFFF},
                        {"bone count", 36, 1025},         {"weight lists", 40, 0xFFFFFFFF},
                        {"frames", 44, 0x20000000},       {"rotation keys", 48, 0x0FFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto copy = bytes;
    le::store_u32(copy.data() + c.offset, c.value);
    Model m;
    EXPECT_EQ(ReadMeshImage(copy.data(), copy.size(), m).status, MeshReadStatus::Damaged);
  }
  // Without bones nothing before the per-frame arrays reads the frame count.
  Mesh boneless = meshwriter::Cube();
  boneless.bones.clear();
  auto frames = meshwriter::Write(boneless);
  le::store_u32(frames.data() + 44, 0x40000000);
  Model noBones;
  EXPECT_EQ(ReadMeshImage(frames.data(), frames.size(), noBones).status, MeshReadStatus::Damaged);
  // Cut inside the geometry: refused; cut after the weight lists: loads with
  // the tail's defaults.
  Model cut;
  EXPECT_EQ(ReadMeshImage(bytes.data(), 300, cut).status, MeshReadStatus::Damaged);
  Mesh plain = meshwriter::Cube();
  plain.alphaRef = 7;
  plain.surfaceScale = 99;
  auto full = meshwriter::Write(plain);
  Model whole, shortened;
  ASSERT_EQ(ReadMeshImage(full.data(), full.size(), whole).status, MeshReadStatus::Ok);
  EXPECT_EQ(whole.alphaRef, 7);
  EXPECT_EQ(whole.surfaceScale, 99);
  ASSERT_EQ(ReadMeshImage(full.data(), full.size() - 40, shortened).status, MeshReadStatus::Ok);
  EXPECT_EQ(shortened.alphaRef, 128);
  EXPECT_EQ(shortened.surfaceScale, 10);
  EXPECT_EQ(shortened.vectorA, D3DXVECTOR3(0, -90, 0));
}

TEST_F(MeshTest, ShorterRecordsKeepTheirPresets) {
  Mesh mesh = SkinnedStrip();
  mesh.boneSize = 344;  // up to the overlay weights
  mesh.bones[0].overlayWeights = std::vector<float>(16, 0.25f);
  mesh.attachmentSize = 100;
  mesh.attachments[3] = "models/gun.msh";
  WriteMesh("models/old.msh", mesh);
  const Model& m = *GetModel(LoadMeshSlot("models/old.msh", 0, 0));
  EXPECT_EQ(m.bones[0].overlayWeights[0], 1.0f);
  EXPECT_EQ(m.bones[0].name, "Bip01 Head");
  EXPECT_EQ(m.attachments[3].used, 1);
  EXPECT_EQ(m.attachments[3].meshName, "models/gun.msh");
  EXPECT_EQ(m.attachments[3].modelIndex, -1);
}

}  // namespace
