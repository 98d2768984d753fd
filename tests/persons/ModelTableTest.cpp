// The model table: names, reuse, limits, permanence, collision meshes,
// attachments, person tools and grass types.
#include <cstdlib>
#include <filesystem>

#include "load3d/GrassTypes.h"
#include "persons/PersonBones.h"
#include "tests/persons/MeshTestUtil.h"
#include "Misc/Services.h"
#include "tests/ScopedServices.h"

namespace {

using meshwriter::Mesh;

// A name is matched against the table without regard to case, and the entry keeps the name that
// was asked for, not the file that was opened. The three loads that succeed take slots 0, 1 and 2
// in turn. Failed loads return -1 and leave the count alone.
TEST_F(MeshTest, NamesResolveOnceAndLevelOfDetailNamesOpenTheMeshFile) {
  WriteMesh("models/crate.msh", meshwriter::Cube());
  const int32_t first = LoadMeshSlot("Models/Crate.msh", 0, 0);
  ASSERT_EQ(first, 0);
  // The file is gone: the second name can only come from the table.
  std::filesystem::remove("models/crate.msh");
  EXPECT_EQ(LoadMeshSlot("models/crate.msh", 0, 0), first);
  // LoadMeshSlotEx searches the same table as LoadMeshSlot, so a mesh loaded through one is found
  // through the other and the count stays at 1.
  EXPECT_EQ(LoadMeshSlotEx("MODELS/CRATE.MSH", 0), first);
  EXPECT_EQ(g_Models.count, 1);

  // Only the .msh file exists on disk. A request for x_l1.mda opens it, and the repeat in capitals
  // is then matched against the stored .mda name.
  WriteMesh("x_l1.msh", meshwriter::Cube());
  const int32_t lod = LoadMeshSlot("x_l1.mda", 0, 0);
  ASSERT_EQ(lod, 1);
  EXPECT_EQ(GetModel(lod)->name, "x_l1.mda");
  EXPECT_EQ(LoadMeshSlot("X_L1.MDA", 0, 0), lod);

  // The first "." of the whole name starts the extension, even in a folder name.
  WriteMesh("models.msh", meshwriter::Cube());
  // Cutting at the first dot leaves "models", so the file opened is models.msh in the working
  // folder, not a crate.msh in a models.v2 folder. The full requested name still becomes the key.
  const int32_t dotted = LoadMeshSlot("models.v2/crate.msh", 0, 0);
  ASSERT_EQ(dotted, 2);
  EXPECT_EQ(GetModel(dotted)->name, "models.v2/crate.msh");

  EXPECT_EQ(LoadMeshSlot("abc", 0, 0), -1);             // too short, no message
  EXPECT_EQ(LoadMeshSlot("models/none.msh", 0, 0), -1);  // missing file, no message
  EXPECT_EQ(LoadMeshSlot("models/nodot", 0, 0), -1);
  EXPECT_EQ(LogCount(MSG_WRONG_FILE), 0);
  EXPECT_EQ(g_Models.count, 3);
}

// Once the count reaches the limit, a new name is refused through either load function, yet a name
// already in the table still resolves because the lookup needs no free slot.
TEST_F(MeshTest, FullTableRefusesNewNamesButResolvesLoadedOnes) {
  WriteMesh("models/crate.msh", meshwriter::Cube());
  WriteMesh("models/extra.msh", meshwriter::Cube());
  ASSERT_EQ(LoadMeshSlot("models/crate.msh", 0, 0), 0);
  // Slot 0 holds the real crate, so the fillers start at 1 and each filler's number equals its
  // slot; that is why filler77 must resolve to 77. They have no files behind them, so only the
  // table can answer for them.
  for (int i = 1; i < MODEL_TABLE_LIMIT; ++i) {
    auto m = std::make_unique<Model>();
    m->loaded = 1;
    m->name = "models/filler" + std::to_string(i) + ".msh";
    g_Models.models[size_t(i)] = std::move(m);
  }
  // The fillers bypass the loader, so the count has to be set by hand to match them.
  g_Models.count = MODEL_TABLE_LIMIT;

  // extra.msh is on disk, so -1 here comes from the limit and not from a missing file.
  EXPECT_EQ(LoadMeshSlot("models/extra.msh", 0, 0), -1);
  EXPECT_EQ(LoadMeshSlotEx("models/extra.msh", 1), -1);
  EXPECT_EQ(LogCount(std::string(MSG_TOO_MANY_MESHES) + ": models/extra.msh"), 2);
  // Each refusal also logs table entries with their slot and name, so after two refusals this
  // entry appears twice.
  EXPECT_EQ(LogCount("mesh [1022] name [models/filler1022.msh]"), 2);
  EXPECT_EQ(g_Models.count, MODEL_TABLE_LIMIT);
  EXPECT_EQ(LoadMeshSlot("models/crate.msh", 0, 0), 0);
  EXPECT_EQ(LoadMeshSlot("models/filler77.msh", 0, 0), 77);
}

TEST_F(MeshTest, PermanentModelsSurviveTheLevelAndFreedSlotsAreReused) {
  WriteMesh("models/a.msh", meshwriter::Cube());
  WriteMesh("models/b.msh", meshwriter::Cube());
  WriteMesh("models/c.msh", meshwriter::Cube());
  ASSERT_EQ(LoadMeshSlot("models/a.msh", 0, 0), 0);
  // The last argument, 1, marks b as permanent; a and c are loaded with 0.
  ASSERT_EQ(LoadMeshSlotEx("models/b.msh", 1), 1);
  ASSERT_EQ(LoadMeshSlot("models/c.msh", 0, 0), 2);
  FreeModelTable();
  // The count is one past the highest slot in use, not the number of models: only b is left, in
  // slot 1, which gives 2.
  EXPECT_EQ(g_Models.count, 2);
  EXPECT_EQ(GetModel(0), nullptr);
  EXPECT_EQ(GetModel(2), nullptr);
  EXPECT_EQ(LoadMeshSlot("models/b.msh", 0, 0), 1);
  // c was in slot 2 before and is now loaded ahead of a, so getting 0 shows that the lowest free
  // slot is taken, not the model's former one. a then goes to slot 2 and the count returns to 3.
  EXPECT_EQ(LoadMeshSlot("models/c.msh", 0, 0), 0);  // the first free slot
  EXPECT_EQ(LoadMeshSlot("models/a.msh", 0, 0), 2);
  EXPECT_EQ(g_Models.count, 3);
}

TEST_F(MeshTest, CollisionMeshAndAttachmentsAreLoadedAsModels) {
  Mesh owner = meshwriter::Cube();
  owner.hasCollisionMesh = 1;
  owner.collisionMeshName = "models/hull.msh";
  owner.attachments[0] = "models/gun.msh";
  owner.attachments[100] = "models/lamp.msh";
  owner.attachments[5] = "models/missing.msh";
  WriteMesh("models/owner.msh", owner);
  Mesh hull = meshwriter::Cube(3.0f);
  // Without boxes the hull's collision box centre is expected to be the zero vector, as checked
  // below.
  hull.boxes.clear();
  WriteMesh("models/hull.msh", hull);
  WriteMesh("models/gun.msh", meshwriter::Cube(0.5f));
  WriteMesh("models/lamp.msh", meshwriter::Cube(0.25f));

  // The owner takes its slot before its hull is loaded, so the owner is 0 and the hull is 1.
  const int32_t index = LoadMeshSlot("models/owner.msh", 0, 0);
  ASSERT_EQ(index, 0);
  const Model& m = *GetModel(index);
  ASSERT_EQ(m.collisionMesh, 1);
  const Model& h = *GetModel(1);
  EXPECT_EQ(h.dataOnly, 1);
  EXPECT_TRUE(h.boneOrder.empty());  // data only: no bone order
  EXPECT_EQ(h.collisionBoxCentre, D3DXVECTOR3());
  EXPECT_TRUE(m.collisionMeshName.empty());

  // Attachments are resolved by this separate call, once the owner is in the table.
  LoadModelAttachments(index);
  EXPECT_EQ(GetModel(index)->attachments[0].modelIndex, LoadMeshSlot("models/gun.msh", 0, 0));
  EXPECT_EQ(GetModel(GetModel(index)->attachments[100].modelIndex)->name, "models/lamp.msh");
  // -1 stands both for an attachment whose file is missing (5) and for one that was never named
  // (6).
  EXPECT_EQ(GetModel(index)->attachments[5].modelIndex, -1);
  EXPECT_EQ(GetModel(index)->attachments[6].modelIndex, -1);
}

// The tool id is read from the digits in the attachment file's name (pistol_0012 gives 12), while
// the model comes from the mesh name stored inside the file.
TEST_F(MeshTest, PersonToolsComeFromAttachmentFiles) {
  Mesh body = SkinnedStrip();
  meshwriter::Bone hand;
  hand.name = "Bip01 R Hand";
  hand.parentName = "Bip01";
  meshwriter::Bone left = hand;
  left.name = "Bip01 L Hand";
  // SkinnedStrip already has the head bone; the hands are added so that the hand attachments have
  // bones to go with.
  body.bones.push_back(hand);
  body.bones.push_back(left);
  WriteMesh("models/body.msh", body);
  WriteMesh("models/pistol.msh", meshwriter::Cube(0.1f));
  // Attachment file: 4 bytes, then the mesh name in 128 characters.
  auto attachment = [](const std::string& mesh) {
    std::string s(4, '\0');
    s += mesh;
    s.resize(132, '\0');
    return s;
  };
  TestDir::Write("tools/pistol_0012.atc", attachment("models/pistol.msh"));
  // The knife names the same mesh as the pistol, so both hands must share one model slot while
  // their tool ids stay 12 and 31.
  TestDir::Write("tools/knife_0031.atc", attachment("models/pistol.msh"));
  TestDir::Write("tools/hat_0000.atc", attachment("models/nothing.msh"));

  std::vector<std::pair<int32_t, uint8_t>> loadedTools;
  // Replaces the tool loader with a recorder, so the test can check which ids are requested and in
  // what order.
  ScopedService loadTool(g_App.tools.loadTool, [&](int32_t id, uint8_t flag) { loadedTools.push_back({id, flag}); });

  PersonBoneTools p;
  p.modelIndex = LoadMeshSlotEx("models/body.msh", 0);
  ASSERT_GE(p.modelIndex, 0);
  p.attachmentFiles[ATTACH_R_HAND] = "tools/pistol_0012.atc";
  p.attachmentFiles[ATTACH_L_HAND] = "tools/knife_0031.atc";
  p.attachmentFiles[ATTACH_HEAD] = "tools/hat_0000.atc";
  p.attachmentFiles[ATTACH_NECK] = "short.atc";  // 9 characters: refused
  InitPersonBoneIds(p, 1);

  EXPECT_EQ(p.heldTool, 1);
  EXPECT_EQ(p.heldToolId, 12);
  // Hand mode is 3 with both hands filled, 1 with only the left and 0 with only the right.
  EXPECT_EQ(p.handMode, 3);
  EXPECT_EQ(p.secondHeldTool, 1);
  EXPECT_EQ(p.secondHeldToolId, 31);
  EXPECT_EQ(p.headTool, 1);  // tool 0 counts for the head
  EXPECT_EQ(p.headToolId, 0);
  EXPECT_EQ(p.neckTool, 0);
  const int32_t pistol = LoadMeshSlot("models/pistol.msh", 0, 0);
  EXPECT_EQ(p.attachedModels[2], pistol);
  EXPECT_EQ(p.attachedModels[3], pistol);
  EXPECT_EQ(p.attachedModels[0], -1);  // the head's mesh is missing
  // Requests come in the order right hand, left hand, head. The hat's tool is requested even
  // though its mesh is missing, and the refused neck file adds no entry.
  EXPECT_EQ(loadedTools, (std::vector<std::pair<int32_t, uint8_t>>{{12, 1}, {31, 1}, {0, 1}}));

  // Only the right hand: held tool, no hand mode; only the left: hand mode 1.
  PersonBoneTools right;
  right.modelIndex = p.modelIndex;
  right.attachmentFiles[ATTACH_R_HAND] = "tools/pistol_0012.atc";
  InitPersonBoneIds(right, 0);
  EXPECT_EQ(right.handMode, 0);
  EXPECT_EQ(right.heldToolId, 12);
  PersonBoneTools leftOnly;
  leftOnly.modelIndex = p.modelIndex;
  leftOnly.attachmentFiles[ATTACH_L_HAND] = "tools/knife_0031.atc";
  InitPersonBoneIds(leftOnly, 0);
  EXPECT_EQ(leftOnly.handMode, 1);
  // With the right hand empty, the left hand's tool becomes the held tool and the second one stays
  // unset.
  EXPECT_EQ(leftOnly.heldToolId, 31);
  EXPECT_EQ(leftOnly.secondHeldTool, 0);
}

TEST_F(MeshTest, GrassTypesTakeHeightFractionsAndSway) {
  Mesh blade;
  blade.positions = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 4, 0), D3DXVECTOR3(1, 2, 0)};
  blade.uvs = {{0, 1}, {1, 1}, {0, 0}, {1, 0.5f}};
  blade.triangles = {0, 1, 2, 1, 3, 2};
  // Places the blade 10 units up, which shows up as the y translation _42 in the type's world
  // matrix.
  meshwriter::HoldStill(blade, D3DXVECTOR3(0, 10, 0));
  WriteMesh("models/grass/blade.msh", blade);

  ASSERT_TRUE(LoadGrassType("models/grass/blade.msh", 3, 2.0f, 0));
  const GrassType& t = g_GrassTypes.types[3];
  EXPECT_EQ(t.loaded, 1);
  EXPECT_EQ(t.world._42, 10.0f);
  ASSERT_EQ(g_GrassTypes.vertices[3].size(), 4u);
  EXPECT_EQ(g_GrassTypes.vertices[3][3].v, 0.5f);
  EXPECT_EQ(g_GrassTypes.indices[3], blade.triangles);
  // Fractions measure the untransformed height against the transformed range
  // (10 to 14).
  EXPECT_FLOAT_EQ(g_GrassTypes.heightFraction[3][2], (4.0f - 10.0f) / 4.0f);
  // Sway is the fraction times the 2.0 passed to the load: vertex 2 has fraction -1.5, so its sway
  // is -3.
  EXPECT_FLOAT_EQ(g_GrassTypes.sway[3][2], 2.0f * (4.0f - 10.0f) / 4.0f);

  // A flat blade: fraction 0, no division by zero.
  Mesh flat = blade;
  // With every height equal, the range used as divisor is 0.
  for (auto& p : flat.positions) p.y = 1;
  WriteMesh("models/grass/flat.msh", flat);
  ASSERT_TRUE(LoadGrassType("models/grass/flat.msh", 4, 2.0f, 0));
  for (float f : g_GrassTypes.heightFraction[4]) EXPECT_EQ(f, 0.0f);
  for (float s : g_GrassTypes.sway[4]) EXPECT_EQ(s, 0.0f);

  EXPECT_FALSE(LoadGrassType("models/grass/none.msh", 5, 1.0f, 0));
  EXPECT_EQ(g_GrassTypes.types[5].loaded, 0);
  // The blade file exists, so this failure comes from the type index 32.
  EXPECT_FALSE(LoadGrassType("models/grass/blade.msh", 32, 1.0f, 0));
}

}  // namespace
