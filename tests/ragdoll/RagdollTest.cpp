// Person ragdolls: the settings file, the bodies and joints built from a
// model's bone records, the run-time operations and a ragdoll falling onto a
// floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LUA/WorldScripts.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "ragdoll/RagdollSettings.h"
#include "ragdoll/RagdollWiring.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "generators/meshgen/RgdWriter.h"

namespace {

constexpr const char* kModelFile = "models/test/fig.msh";
constexpr const char* kSettingsFile = "models/test/fig.rgd";

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Bone b: a body of the given box half size (world units) at the bone, hanging
// on bone b - 1 for b > 0. Bones stand 40 units above each other.
struct BoneBody {
  uint8_t body = 1;
  uint8_t shape = 0;
  D3DXVECTOR3 box{10, 10, 10};
  float radius = 0, height = 0;
};

class Ragdolls : public ::testing::Test {
 protected:
  ScopedServices services;
  TestDir dir;
  LogMgr* log = nullptr;
  Physics* physics = nullptr;

  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    ClearModelTable();
    ClearPersons();
    physics = new Physics();
    InitPersonRagdolls();
  }
  void TearDown() override {
    ReleasePersonRagdolls();
    delete physics;
    ClearPersons();
    ClearModelTable();
    PhysicsOn = 0;
    delete log;
  }
  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }

  Model& MakeModel(const std::vector<BoneBody>& bones, bool chained = true) {
    auto m = std::make_unique<Model>();
    m->loaded = 1;
    m->name = kModelFile;
    m->boneCount = uint32_t(bones.size());
    m->bones.resize(bones.size());
    m->ragdollBones.resize(bones.size());
    for (size_t b = 0; b < bones.size(); ++b) {
      ModelBone& bone = m->bones[b];
      bone.parentIndex = int32_t(b) - 1;
      D3DXMatrixTranslation(&bone.bindMatrix, 0, b == 0 ? 100.0f : 40.0f, 0);
      D3DXMatrixIdentity(&bone.offsetMatrix);
      RagdollBone& r = m->ragdollBones[b];
      r.hasBody = bones[b].body;
      r.shapeKind = bones[b].shape;
      r.boxSize = bones[b].box;
      r.radius = bones[b].radius, r.height = bones[b].height;
      r.mass = 5;
      r.ragdollParent = int32_t(b) - 1;
      r.hasParent = chained && b > 0 ? 1 : 0;
      m->boneOrder.push_back(int32_t(b));
    }
    Model& ref = *m;
    g_Models.models[0] = std::move(m);
    g_Models.count = 1;
    AllocPerson(0);
    Person& p = *GetPerson(0);
    p.modelIndex = 0;
    p.slotUsed = 1;
    g_Persons.count = 1;
    return ref;
  }
  // Records placing bone b at (0, 100 + 40 b, 0), each joined at its own bone.
  static std::vector<rgdwriter::Record> Settings(size_t count) {
    std::vector<rgdwriter::Record> out;
    for (size_t b = 0; b < count; ++b) {
      rgdwriter::Record r;
      r.bone = int32_t(b);
      r.motions = {0, 0, 0, 1, 1, 2};
      r.twistHigh.value = 0.4f, r.twistLow.value = -0.3f, r.swing1.value = 0.6f;
      r.angles = D3DXVECTOR3(0, 0, 90);
      r.anchor = D3DXVECTOR3(0, 1.0f + 0.4f * float(b), 0);
      r.material = 0x107;
      r.damageFactor = 2.5f;
      D3DXMatrixTranslation(&r.pose, 0, 100.0f + 40.0f * float(b), 0);
      out.push_back(r);
    }
    return out;
  }
  void Step(float seconds) {
    for (float t = 0; t < seconds; t += 1.0f / 60) {
      physics->simulate(1.0f / 60);
      physics->getPhysicsResults();
    }
  }
  static PersonRagdoll& Record() { return g_PersonRagdolls[0]; }
  static NxVec3 Velocity(int body) { return Record().bodies[size_t(body)].actor->getLinearVelocity(); }
};

TEST_F(Ragdolls, SettingsFileRecordsAreCheckedOneByOne) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t records;
    const char* logged;
  };
  auto good = Settings(2);
  auto badBone = Settings(2);
  badBone[1].bone = 7;
  auto badMotion = Settings(2);
  badMotion[0].motions[4] = 3;
  std::vector<uint8_t> cut = rgdwriter::Write(good);
  cut.resize(cut.size() - 10);
  const Case cases[] = {
      {"two records", rgdwriter::Write(good), 2, nullptr},
      {"count past the file", rgdwriter::Write(good, 1000), 2, "names 1000 records and holds 2"},
      {"last record cut short", cut, 1, "record 1 is cut short"},
      {"bone past the count", rgdwriter::Write(badBone), 1, "names bone 7 of 3"},
      {"motion outside 0..2", rgdwriter::Write(badMotion), 1, "has a motion outside 0..2"},
      {"empty", {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = ParseRagdollSettings(c.bytes.data(), c.bytes.size(), 3, "case.rgd");
    EXPECT_EQ(records.size(), c.records);
    if (c.logged) EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
  }
  const auto records = ParseRagdollSettings(rgdwriter::Write(good).data(), rgdwriter::Write(good).size(), 3, "x");
  ASSERT_EQ(records.size(), 2u);
  const RagdollSettings& r = *records[1];
  EXPECT_EQ(r.boneIndex, 1);
  EXPECT_EQ(r.joint.twistMotion, NX_D6JOINT_MOTION_LIMITED);
  EXPECT_EQ(r.joint.swing2Motion, NX_D6JOINT_MOTION_FREE);
  EXPECT_FLOAT_EQ(r.joint.twistLimit.high.value, 0.4f);
  EXPECT_FLOAT_EQ(r.joint.twistLimit.low.value, -0.3f);
  EXPECT_FLOAT_EQ(r.damageFactor, 2.5f);
  EXPECT_FLOAT_EQ(r.pose._42, 140.0f);
  EXPECT_EQ(RagdollSettingsName("models/persons/demo/figure.msh"), "models/persons/demo/figure.rgd");
  EXPECT_EQ(RagdollSettingsName("./models/fig"), "./models/fig.rgd");
}

TEST_F(Ragdolls, ShapesAreRaisedToTheirLeastSizesOrRefused) {
  struct Case {
    uint8_t kind;
    NxVec3 box;
    float radius, height;
    bool made;
    NxVec3 box2;
    float radius2, height2;
  };
  const Case cases[] = {
      {0, NxVec3(0.03f, 0.5f, 0.2f), 0, 0, true, NxVec3(0.1f, 0.5f, 0.2f), 0, 0},
      {0, NxVec3(0.3f, 0, 0.2f), 0, 0, false, NxVec3(0.3f, 0, 0.2f), 0, 0},
      {1, NxVec3(1, 1, 1), 1, 1, false, NxVec3(1, 1, 1), 1, 1},
      {2, NxVec3(0, 0, 0), 0.01f, 0.3f, true, NxVec3(0, 0, 0), 0.05f, 0.3f},
      {2, NxVec3(0, 0, 0), 0.2f, 0, false, NxVec3(0, 0, 0), 0.2f, 0},
      {3, NxVec3(0, 0, 0), 0.02f, 0, true, NxVec3(0, 0, 0), 0.05f, 0},
      {3, NxVec3(0, 0, 0), 0, 0, false, NxVec3(0, 0, 0), 0, 0},
      {9, NxVec3(1, 1, 1), 1, 1, false, NxVec3(1, 1, 1), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    NxVec3 box = c.box;
    float radius = c.radius, height = c.height;
    std::unique_ptr<NxShapeDesc> desc(CreateRagdollShapeDesc(c.kind, "fig.msh", box, radius, height));
    EXPECT_EQ(desc != nullptr, c.made);
    EXPECT_FLOAT_EQ(box.x, c.box2.x);
    EXPECT_FLOAT_EQ(radius, c.radius2);
    EXPECT_FLOAT_EQ(height, c.height2);
  }
  const std::string log = Log();
  EXPECT_NE(log.find("Wrong box collider from [fig.msh]"), std::string::npos) << log;
  EXPECT_NE(log.find("Cylindrical collider not support in PhysX [fig.msh]"), std::string::npos);
  EXPECT_NE(log.find("Wrong capsule collider from [fig.msh]"), std::string::npos);
  EXPECT_NE(log.find("Wrong sphere collider from [fig.msh]"), std::string::npos);
}

TEST_F(Ragdolls, BuildGivesBodiesAndJointsFromTheSettings) {
  BoneBody zero;
  zero.box = D3DXVECTOR3(0, 10, 10);
  Model& model = MakeModel({BoneBody(), BoneBody(), zero});
  TestDir::Write(kSettingsFile, Bytes(rgdwriter::Write(Settings(2))));
  StartPersonRagdoll(0);
  PersonRagdoll& r = Record();
  EXPECT_EQ(r.bodyCount, 3u);
  EXPECT_TRUE(r.active && r.started);
  ASSERT_EQ(r.bodies.size(), 3u);
  EXPECT_EQ(GetPerson(0)->ragdollMode, 1);
  EXPECT_EQ(GetPerson(0)->ragdollBuilt, 1);
  // The zero box has no body and takes no slot; the left-over slot stays empty.
  EXPECT_EQ(model.ragdollBones[0].bodyIndex, 0);
  EXPECT_EQ(model.ragdollBones[1].bodyIndex, 1);
  EXPECT_EQ(model.ragdollBones[2].bodyIndex, -1);
  EXPECT_FALSE(r.bodies[2].created);
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    NxActor* a = r.bodies[size_t(b)].actor;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getGroup(), PAG_RAGDOLL);
    EXPECT_NEAR(a->getMass(), 5.0f, 1e-4f);
    EXPECT_NEAR(a->getGlobalPosition().y, 1.0f + 0.4f * float(b), 1e-5f);
    const auto* link = static_cast<const RagdollBodyLink*>(a->userData);
    ASSERT_EQ(link, r.bodies[size_t(b)].link.get());
    EXPECT_EQ(link->header.kind, 9);
    EXPECT_EQ(link->header.objectIndex, 0);
    EXPECT_EQ(link->bodyIndex, b);
    EXPECT_FLOAT_EQ(link->damageFactor, 2.5f);
    EXPECT_EQ(link->material, 7);
    EXPECT_FALSE(a->readActorFlag(NX_AF_DISABLE_COLLISION));
    EXPECT_FALSE(a->readBodyFlag(NX_BF_KINEMATIC));
  }
  ASSERT_EQ(r.jointCount, 1u);
  NxJoint* joint = r.joints[0];
  NxActor *a0 = nullptr, *a1 = nullptr;
  joint->getActors(&a0, &a1);
  EXPECT_EQ(a0, r.bodies[0].actor);
  EXPECT_EQ(a1, r.bodies[1].actor);
  NxD6JointDesc d;
  ASSERT_TRUE(joint->saveToDesc(d));
  EXPECT_EQ(d.xMotion, NX_D6JOINT_MOTION_LOCKED);
  EXPECT_EQ(d.twistMotion, NX_D6JOINT_MOTION_LIMITED);
  EXPECT_FLOAT_EQ(d.swing1Limit.value, 0.6f);
  // The axis is (0, -1, 0) rolled by 90 degrees; the anchor as stored.
  const NxVec3 axis = joint->getGlobalAxis(), anchor = joint->getGlobalAnchor();
  EXPECT_NEAR(std::fabs(axis.x), 1.0f, 1e-4f);
  EXPECT_NEAR(anchor.y, 1.4f, 1e-4f);

  // Building again replaces the ragdoll; releasing empties the record.
  CreatePersonRagdoll(0, true);
  EXPECT_EQ(Record().jointCount, 1u);
  EXPECT_TRUE(Record().bodies[0].actor->readBodyFlag(NX_BF_KINEMATIC));
  EXPECT_TRUE(ReleasePersonRagdoll(0));
  EXPECT_EQ(Record().bodyCount, 0u);
  EXPECT_FALSE(ReleasePersonRagdoll(0));
}

TEST_F(Ragdolls, MissingSettingsBuildBodiesAtTheOriginWithoutJoints) {
  MakeModel({BoneBody(), BoneBody()});
  StartPersonRagdoll(0);
  EXPECT_NE(Log().find(" not found ragdoll settings models/test/fig.rgd"), std::string::npos) << Log();
  ASSERT_EQ(Record().bodyCount, 2u);
  EXPECT_EQ(Record().jointCount, 0u);
  for (const RagdollBody& b : Record().bodies) {
    ASSERT_NE(b.actor, nullptr);
    EXPECT_FLOAT_EQ(b.actor->getGlobalPosition().magnitude(), 0.0f);
    EXPECT_FLOAT_EQ(b.link->damageFactor, 1.0f);
  }
}

// The AI's door markers look for persons by their ragdoll's root in the cube
// around a placed model.
TEST_F(Ragdolls, PersonsAreFoundByTheirRagdollRootAroundAPlacedModel) {
  MakeModel({BoneBody(), BoneBody()});
  TestDir::Write(kSettingsFile, Bytes(rgdwriter::Write(Settings(2))));
  StartPersonRagdoll(0);
  Vec3 root;
  ASSERT_TRUE(GetRagdollRootPosition(0, root));
  for (float dx : {0.0f, 500.0f}) {
    NakModel m = NewNakModel();
    m.world[3][0] = root.x + dx, m.world[3][1] = root.y, m.world[3][2] = root.z;
    g_NakModels.models.push_back(m);
  }
  const struct {
    uint32_t model;
    float r;
    int expected;
  } cases[] = {{0, 10, 1}, {1, 10, 0}, {1, 500, 1}, {2, 1000, -1}};
  for (const auto& c : cases) {
    int32_t found = -7;
    EXPECT_EQ(IsAnyPersonRagdollInNakModelZone(c.model, c.r, found), c.expected) << c.model << " " << c.r;
    EXPECT_EQ(found, c.expected == 1 ? 0 : -7) << c.model << " " << c.r;
  }
  // A hidden person, and one without a ragdoll, is not looked at.
  GetPerson(0)->hidden = 1;
  int32_t found = -7;
  EXPECT_EQ(IsAnyPersonRagdollInNakModelZone(0, 10, found), 0);
  GetPerson(0)->hidden = 0;
  EXPECT_TRUE(ReleasePersonRagdoll(0));
  EXPECT_EQ(IsAnyPersonRagdollInNakModelZone(0, 10, found), 0);
  EXPECT_EQ(found, -7);
  g_NakModels.models.clear();
}

TEST_F(Ragdolls, ModelWithoutBodyBonesLeavesThePersonNotReady) {
  BoneBody none;
  none.body = 0;
  MakeModel({none, none});
  GetPerson(0)->ragdollBuilt = 1;
  StartPersonRagdoll(0);
  EXPECT_EQ(Record().bodyCount, 0u);
  EXPECT_EQ(GetPerson(0)->ragdollMode, 0);
  EXPECT_EQ(GetPerson(0)->ragdollBuilt, 0);
  EXPECT_FALSE(SetPersonRagdollKinematic(0, true));
}

TEST_F(Ragdolls, DeathHitsTurnIntoImpulsesByKind) {
  MakeModel({BoneBody(), BoneBody()});
  TestDir::Write(kSettingsFile, Bytes(rgdwriter::Write(Settings(1))));  // bone 1 without joint
  StartPersonRagdoll(0);
  struct Case {
    uint8_t kind;
    int32_t bone;
    float root, hit;  // expected x velocity change per unit of d = strength * 0.002 * 4 / mass
  };
  const Case cases[] = {
      {0, 1, 0, 0}, {15, 1, 0, 0}, {17, 1, 5, -1}, {16, 1, 1, 0}, {1, 1, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    for (const RagdollBody& b : Record().bodies) b.actor->setLinearVelocity(NxVec3(0, 0, 0));
    PersonDeathHit hit;
    hit.bone = c.bone;
    hit.kind = c.kind;
    hit.direction = Vec3(3, 0, 0);
    hit.point = Vec3(0, 0, 0);
    hit.strength = 1000;
    WriteDeathHit(*GetPerson(0), hit);
    ApplyRagdollHits();
    EXPECT_EQ(ReadDeathHit(*GetPerson(0)).strength, 0.0f);  // consumed
    const float d = 1000 * 0.002f * 4 / 5;
    EXPECT_NEAR(Velocity(0).x, c.root * d, 1e-3f);
    EXPECT_NEAR(Velocity(1).x, c.hit * d, 1e-3f);
  }
}

// A push given at a point of a bone's body: through its centre it only moves
// the body; above the centre it also turns it (about the axis across the push
// and the offset). Both give the body the same speed.
TEST_F(Ragdolls, AnImpulseAtAHitPointOffTheCentreTurnsTheBody) {
  MakeModel({BoneBody()});
  TestDir::Write(kSettingsFile, Bytes(rgdwriter::Write(Settings(1))));
  StartPersonRagdoll(0);
  NxActor& body = *Record().bodies[0].actor;
  const NxVec3 centre = body.getGlobalPosition() * 100.0f;
  struct Case {
    float above;  // the point's height over the body's centre
    bool turns;
  } cases[] = {{0, false}, {10, true}};
  float speed[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k].above);
    body.setLinearVelocity(NxVec3(0, 0, 0));
    body.setAngularVelocity(NxVec3(0, 0, 0));
    const Vec3 point(centre.x, centre.y + cases[k].above, centre.z);
    ASSERT_TRUE(AddRagdollBoneImpulseAt(0, 0, point, Vec3(1, 0, 0), 2));
    speed[k] = Velocity(0).x;
    const NxVec3 spin = body.getAngularVelocity();
    if (cases[k].turns) {
      EXPECT_LT(spin.z, -1e-3f) << "pushed along +x above its centre, it tips over about -z";
      EXPECT_NEAR(spin.x, 0, 1e-4f);
    } else {
      EXPECT_NEAR(spin.magnitude(), 0, 1e-5f);
    }
  }
  EXPECT_GT(speed[0], 0);
  EXPECT_NEAR(speed[0], speed[1], 1e-4f);
  EXPECT_FALSE(AddRagdollBoneImpulseAt(0, -1, Vec3(0, 0, 0), Vec3(1, 0, 0), 2)) << "no bone";
}

TEST_F(Ragdolls, SyncMovesKinematicBodiesAndBonesReadThemBack) {
  MakeModel({BoneBody(), BoneBody(), BoneBody()}, false);
  TestDir::Write(kSettingsFile, Bytes(rgdwriter::Write(Settings(3))));  // apart, no joints
  StartPersonRagdoll(0);
  EXPECT_EQ(Record().jointCount, 0u);
  ASSERT_TRUE(SetPersonRagdollKinematic(0, true));
  // Body 2 dynamic: the only-kinematic sync and offset leave it alone.
  Record().bodies[2].actor->clearBodyFlag(NX_BF_KINEMATIC);
  std::vector<D3DXMATRIX> bones(3);
  for (size_t b = 0; b < 3; ++b) D3DXMatrixTranslation(&bones[b], 500, 100.0f + 40 * float(b), -200);
  ASSERT_TRUE(SyncRagdollToBones(0, bones.data(), bones.size(), true));
  Step(0.05f);
  OffsetPersonRagdoll(0, Vec3(100, 0, 0), true);
  Step(0.05f);
  D3DXMATRIX m;
  ASSERT_TRUE(GetRagdollBoneMatrix(0, 1, m));
  EXPECT_NEAR(m._41, 600, 0.5f);
  EXPECT_NEAR(m._42, 140, 0.5f);
  EXPECT_NEAR(m._43, -200, 0.5f);
  ASSERT_TRUE(GetRagdollBoneMatrix(0, 2, m));
  EXPECT_LT(std::fabs(m._41), 1.0f);  // the dynamic body was not moved there
  EXPECT_LT(m._42, 180.0f);           // but falls
  Vec3 root;
  ASSERT_TRUE(GetRagdollRootPosition(0, root));
  EXPECT_NEAR(root.x, 600, 0.5f);

  // A bone without a body keeps the caller's matrix.
  D3DXMATRIX mine;
  D3DXMatrixTranslation(&mine, 1, 2, 3);
  m = mine;
  EXPECT_FALSE(GetRagdollBoneMatrix(0, 7, m));
  EXPECT_EQ(m._41, 1.0f);
  EXPECT_EQ(m._43, 3.0f);
}

TEST_F(Ragdolls, DynamicRagdollFallsOntoTheFloor) {
  MakeModel({BoneBody(), BoneBody(), BoneBody()});
  TestDir::Write(kSettingsFile, Bytes(rgdwriter::Write(Settings(3))));
  NxBoxShapeDesc floorShape;
  floorShape.setToDefault();
  floorShape.dimensions = NxVec3(20, 0.5f, 20);
  NxActorDesc floor;
  floor.shapes.push_back(&floorShape);
  floor.globalPose.t = NxVec3(0, -0.5f, 0);  // its top at y 0
  ASSERT_NE(physics->m_scene->createActor(floor), nullptr);
  StartPersonRagdoll(0);
  ASSERT_TRUE(SetPersonRagdollKinematic(0, false));
  WakeUpPersonRagdoll(0);
  Step(2.0f);
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    D3DXMATRIX m;
    ASSERT_TRUE(GetRagdollBoneMatrix(0, b, m));
    EXPECT_GT(m._42, 5.0f);                      // above the floor (boxes of half size 10)
    EXPECT_LT(m._42, 100.0f + 40 * b - 80.0f);  // fallen by the 90 units below the lowest box
  }
  // The posed model's bones follow the bodies.
  UpdatePersonBonesFromRagdoll(0);
  const Model& model = *GetModel(0);
  D3DXMATRIX m;
  GetRagdollBoneMatrix(0, 1, m);
  EXPECT_FLOAT_EQ(model.boneMatrices[1]._42, m._42);
  EXPECT_LE(model.boundsMin.y, m._42);
}

// An excluded person gets no ragdoll and is not left dead; a body variant is
// driven through its bone map while the bodies stay on the base model's bones.
TEST_F(Ragdolls, ExcludedPersonsStayOutAndBodyVariantsFollowThroughTheirBoneMap) {
  MakeModel({BoneBody(), BoneBody()});
  TestDir::Write(kSettingsFile, Bytes(rgdwriter::Write(Settings(2))));
  Person& p = *GetPerson(0);
  p.ragdollExcluded = 1;
  p.dead = 1;
  StartPersonRagdoll(0);
  EXPECT_EQ(Record().bodyCount, 0u);
  EXPECT_EQ(p.dead, 0);
  EXPECT_EQ(p.ragdollMode, 0);
  p.ragdollExcluded = 0;

  // The variant: three bones in a chain; base bone 0 drives variant bone 1,
  // base bone 1 has no counterpart, variant bones 0 and 2 follow their parents.
  auto variant = std::make_unique<Model>();
  variant->loaded = 1;
  variant->name = "models/test/fig_variant.msh";
  variant->boneCount = 3;
  variant->bones.resize(3);
  for (int b = 0; b < 3; ++b) {
    variant->bones[size_t(b)].parentIndex = b - 1;
    D3DXMatrixTranslation(&variant->bones[size_t(b)].bindMatrix, 0, 10, 0);
    D3DXMatrixIdentity(&variant->bones[size_t(b)].offsetMatrix);
    variant->boneOrder.push_back(b);
  }
  g_Models.models[1] = std::move(variant);
  g_Models.count = 2;
  Person::BodyVariant v;
  v.model = 1;
  v.boneMap[0] = 1;
  p.bodyVariants = {v};
  p.bodyVariant = 1;

  StartPersonRagdoll(0);
  ASSERT_EQ(Record().bodyCount, 2u);
  EXPECT_EQ(GetModel(0)->poseLink, 1);
  EXPECT_EQ(GetModel(1)->poseLink, 1);
  std::vector<D3DXMATRIX> bones(2);
  D3DXMatrixTranslation(&bones[0], 300, 100, 0);
  D3DXMatrixTranslation(&bones[1], 300, 140, 0);
  ASSERT_TRUE(SetPersonRagdollKinematic(0, true));
  ASSERT_TRUE(SyncRagdollToBones(0, bones.data(), bones.size(), true));
  Step(0.05f);
  const Model& drawn = *GetModel(1);
  GetModel(1)->boneMatrices.assign(3, D3DXMATRIX());
  D3DXMatrixTranslation(&GetModel(1)->boneMatrices[0], -50, 0, 0);
  const std::vector<D3DXMATRIX> baseBefore = GetModel(0)->boneMatrices;
  UpdatePersonBonesFromRagdoll(0);
  EXPECT_NEAR(drawn.boneMatrices[1]._41, 300, 0.5f);  // base bone 0's body
  EXPECT_NEAR(drawn.boneMatrices[1]._42, 100, 0.5f);
  EXPECT_NEAR(drawn.boneMatrices[2]._41, 300, 0.5f);  // hangs from it, 10 above
  EXPECT_NEAR(drawn.boneMatrices[2]._42, 110, 0.5f);
  EXPECT_EQ(drawn.boneMatrices[0]._41, -50);           // the root keeps its matrix
  // The base model is not the one drawn: its bones are left as they were.
  ASSERT_EQ(GetModel(0)->boneMatrices.size(), baseBefore.size());
  for (size_t b = 0; b < baseBefore.size(); ++b)
    EXPECT_EQ(std::memcmp(&GetModel(0)->boneMatrices[b], &baseBefore[b], sizeof(D3DXMATRIX)), 0);
}

TEST_F(Ragdolls, SwapMovesRecordsAndRelinksBodies) {
  MakeModel({BoneBody()});
  AllocPerson(1);
  g_Persons.count = 2;
  StartPersonRagdoll(0);
  Person* first = GetPerson(0);
  EXPECT_EQ(SwapPersonSlots(0, 1), -1);
  EXPECT_EQ(GetPerson(1), first);
  EXPECT_EQ(g_PersonRagdolls[0].bodyCount, 0u);
  ASSERT_EQ(g_PersonRagdolls[1].bodyCount, 1u);
  EXPECT_EQ(g_PersonRagdolls[1].bodies[0].link->header.objectIndex, 1);
  // A trigger's swap moves the records alone; the persons stay in their slots.
  EXPECT_TRUE(SwapPersonRagdolls(1, 0));
  EXPECT_EQ(GetPerson(1), first);
  ASSERT_EQ(g_PersonRagdolls[0].bodyCount, 1u);
  EXPECT_EQ(g_PersonRagdolls[0].bodies[0].link->header.objectIndex, 0);
  EXPECT_FALSE(SwapPersonRagdolls(0, 0));
  EXPECT_FALSE(SwapPersonRagdolls(0, -1));
}

TEST_F(Ragdolls, SharedBufferIsFreed) {
  MakeModel({BoneBody(), BoneBody()});
  StartPersonRagdoll(0);
  EXPECT_GE(RagdollSharedBufferCapacity(), 2u);
  FreeRagdollSharedBuffer();
  EXPECT_EQ(RagdollSharedBufferCapacity(), 0u);
}

// A placed person's ragdoll over its life: started kinematic at its animated
// bones, following them, dynamic from the last pose once the person is dead.
TEST_F(Ragdolls, LivingPersonsCarryKinematicRagdollsThatFallAtDeath) {
  MakeModel({BoneBody(), BoneBody(), BoneBody()});
  TestDir::Write(kSettingsFile, Bytes(rgdwriter::Write(Settings(3))));
  Person& p = *GetPerson(0);
  PersAnimController animation;
  animation.worldMatrices.resize(3);
  auto pose = [&](float x) {
    for (size_t b = 0; b < 3; ++b) D3DXMatrixTranslation(&animation.worldMatrices[b], x, 100.0f + 40 * float(b), 0);
  };
  pose(300);
  p.animController = &animation;
  p.ragdollBuilt = 1;
  DrivePersonRagdolls();
  EXPECT_EQ(Record().bodyCount, 0u);  // not placed yet
  p.placed = p.spawned = 1;

  DrivePersonRagdolls();
  ASSERT_EQ(Record().bodyCount, 3u);
  EXPECT_EQ(p.ragdollMode, 1);
  EXPECT_NE(Log().find("Ragdoll of person [0] started: [3] bodies, [2] joints"), std::string::npos);
  D3DXMATRIX m;
  ASSERT_TRUE(GetRagdollBoneMatrix(0, 2, m));
  EXPECT_NEAR(m._41, 300, 0.01f);
  EXPECT_NEAR(m._42, 180, 0.01f);
  for (const RagdollBody& b : Record().bodies) EXPECT_TRUE(b.actor->readBodyFlag(NX_BF_KINEMATIC));

  pose(320);
  DrivePersonRagdolls();
  Step(0.05f);
  ASSERT_TRUE(GetRagdollBoneMatrix(0, 2, m));
  EXPECT_NEAR(m._41, 320, 0.5f);
  EXPECT_NEAR(m._42, 180, 0.5f);
  // Frame after frame the kinematic bodies (kept in the world as they are)
  // follow the animation.
  for (float x : {340.0f, 330.0f}) {
    pose(x);
    DrivePersonRagdolls();
    Step(0.05f);
    ASSERT_TRUE(GetRagdollBoneMatrix(0, 2, m));
    EXPECT_NEAR(m._41, x, 0.5f);
  }
  for (const RagdollBody& b : Record().bodies) EXPECT_TRUE(b.actor->readBodyFlag(NX_BF_KINEMATIC));

  p.dead = 1;
  DrivePersonRagdolls();
  EXPECT_EQ(p.ragdollMode, 2);
  for (const RagdollBody& b : Record().bodies) EXPECT_FALSE(b.actor->readBodyFlag(NX_BF_KINEMATIC));
  pose(900);  // the animation no longer moves the bodies
  DrivePersonRagdolls();
  Step(0.5f);
  ASSERT_TRUE(GetRagdollBoneMatrix(0, 2, m));
  EXPECT_NEAR(m._41, 330, 20.0f);
  EXPECT_LT(m._42, 150.0f);
  p.animController = nullptr;
}

// A living person's step in one pass: every body made kinematic, then moved to
// its bone of the animation, which keeps its bones about the person's position.
TEST_F(Ragdolls, FollowingTheAnimationMakesTheBodiesKinematicAtTheirBonesAboutThePerson) {
  MakeModel({BoneBody(), BoneBody(), BoneBody()}, false);
  TestDir::Write(kSettingsFile, Bytes(rgdwriter::Write(Settings(3))));  // apart, no joints
  Person& p = *GetPerson(0);
  p.position = Vec3(1000, 5, -400);
  StartPersonRagdoll(0);
  ASSERT_EQ(Record().bodyCount, 3u);
  for (const RagdollBody& b : Record().bodies) EXPECT_FALSE(b.actor->readBodyFlag(NX_BF_KINEMATIC));
  // Before the bones exist the bodies turn kinematic where they are.
  ASSERT_TRUE(FollowAnimationKinematic(0, 0));
  for (const RagdollBody& b : Record().bodies) EXPECT_TRUE(b.actor->readBodyFlag(NX_BF_KINEMATIC));
  Step(0.05f);
  D3DXMATRIX m;
  ASSERT_TRUE(GetRagdollBoneMatrix(0, 2, m));
  EXPECT_NEAR(m._41, 0, 0.5f);
  EXPECT_NEAR(m._42, 180, 0.5f);

  PersAnimController animation;
  animation.worldMatrices.resize(3);
  for (size_t b = 0; b < 3; ++b) D3DXMatrixTranslation(&animation.worldMatrices[b], 20.0f * float(b), 60.0f * float(b), 7);
  p.animController = &animation;
  ASSERT_TRUE(FollowAnimationKinematic(0, 0));
  Step(0.05f);
  for (int32_t b = 0; b < 3; ++b) {
    ASSERT_TRUE(GetRagdollBoneMatrix(0, b, m));
    EXPECT_NEAR(m._41, 1000 + 20.0f * float(b), 0.5f) << b;
    EXPECT_NEAR(m._42, 5 + 60.0f * float(b), 0.5f) << b;
    EXPECT_NEAR(m._43, -393, 0.5f) << b;
  }
  // A slot without a ragdoll has nothing to follow.
  AllocPerson(1);
  g_Persons.count = 2;
  EXPECT_FALSE(FollowAnimationKinematic(1, 0));
  p.animController = nullptr;
}

// A game body thrown at a ragdoll part: its impact damage goes to the entity of
// the part's person; a slow one posts nothing.
TEST_F(Ragdolls, BodiesHittingRagdollPartsDamageTheirPersonsEntity) {
  WireRagdollServices();
  int entity = 0;
  std::vector<float> posted;
  g_App.entity.entityOfPerson = [&](int32_t person) -> void* { return person == 0 ? &entity : nullptr; };
  g_App.entity.postBodyDamage = [&](void* target, float amount, int kind) {
    EXPECT_EQ(target, &entity);
    EXPECT_EQ(kind, 1);
    posted.push_back(amount);
  };
  MakeModel({BoneBody()});
  StartPersonRagdoll(0);
  ASSERT_TRUE(SetPersonRagdollKinematic(0, false));
  physics->m_scene->setGravity(NxVec3(0, 0, 0));
  NxActor* part = Record().bodies[0].actor;
  part->setGlobalPosition(NxVec3(0, 1, 0));
  struct Case {
    float speed;
    size_t posts;
  };
  for (const Case& c : {Case{0.08f, 0}, Case{2.0f, 1}}) {
    posted.clear();
    NxSphereShapeDesc ball;
    ball.radius = 0.2f;
    ball.group = PSG_DYNAMIC;
    NxBodyDesc body;
    NxActorDesc bd;
    bd.body = &body;
    bd.density = 1;
    bd.shapes.push_back(&ball);
    bd.group = PAG_DYNAMIC_BODY;
    bd.globalPose.t = NxVec3(-0.305f, 1, 0);
    NxActor* a = physics->m_scene->createActor(bd);
    ASSERT_NE(a, nullptr);
    a->updateMassFromShapes(0, 20);  // kinetic energy 40 at 2 m/s: damage 2
    a->setLinearVelocity(NxVec3(c.speed, 0, 0));
    for (int i = 0; i < 30 && posted.empty(); ++i) Step(1.0f / 60);
    EXPECT_EQ(posted.size(), c.posts) << c.speed;
    if (!posted.empty()) EXPECT_GT(posted[0], 1.0f);
    physics->m_scene->releaseActor(*a);
    part->setGlobalPosition(NxVec3(0, 1, 0));
    part->setLinearVelocity(NxVec3(0, 0, 0));
  }
}

}  // namespace
