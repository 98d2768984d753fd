// Person records, person files, creation and set-up, and the person table.
#include <cmath>
#include <cstring>

#include "Platform/LittleEndian.h"
#include "persons/Bones.h"
#include "persons/PersonImage.h"
#include "tests/persons/MeshTestUtil.h"
#include "tests/persons/PersonTestUtil.h"
#include "tests/ScopedServices.h"

namespace {

using meshwriter::Mesh;

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

float F32At(const std::vector<uint8_t>& image, size_t at) {
  const uint32_t u = le::load_u32(image.data() + at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

TEST(PersonImageTest, FieldTablesMatchTheirMembersAndTheStoredSizes) {
  EXPECT_EQ(imagecodec::CheckTable(PersonImageFields().data(), PersonImageFields().size(), PERSON_RECORD_SIZE), "");
  EXPECT_EQ(imagecodec::CheckTable(ExtraModelFields().data(), ExtraModelFields().size(), EXTRA_MODEL_SIZE), "");
  EXPECT_EQ(imagecodec::CheckTable(NakModelFields().data(), NakModelFields().size(), NAK_MODEL_RECORD_SIZE), "");
}

TEST(PersonImageTest, FieldsLandAtTheirStoredOffsetsAndUnnamedBytesSurvive) {
  auto p = std::make_unique<Person>();
  p->group = 17;
  p->health = 55.5f;
  p->trackB.frame = 12.25f;
  p->trackB.endState = 2;
  p->soundSets[2].playing = 77;
  p->soundSets[13].count = 3;
  p->weaponSounds.single[WSND_AFIRE_END] = 99;
  p->woundTriangles[4095][2] = 0xBEEF;
  p->aimOverride = 1;
  std::strcpy(p->soundPath, "sounds/persons/x/a.wav");
  // Bytes no field names: kept as read.
  std::vector<uint8_t> stored(PERSON_RECORD_SIZE, 0);
  stored[548] = 0xAB;
  stored[163335] = 0xCD;
  auto copy = std::make_unique<Person>();
  DecodePersonImage(*copy, stored.data(), stored.size(), 0);
  copy->group = p->group;
  copy->health = p->health;
  copy->trackB = p->trackB;
  copy->soundSets[2] = p->soundSets[2];
  copy->soundSets[13] = p->soundSets[13];
  copy->weaponSounds = p->weaponSounds;
  copy->woundTriangles[4095][2] = 0xBEEF;
  copy->aimOverride = 1;
  std::strcpy(copy->soundPath, p->soundPath);

  const auto image = EncodePersonImage(*copy, 0, PERSON_RECORD_SIZE);
  ASSERT_EQ(image.size(), PERSON_RECORD_SIZE);
  EXPECT_EQ(le::load_u32(image.data() + 544), 17u);
  EXPECT_FLOAT_EQ(F32At(image, 18096), 55.5f);
  EXPECT_FLOAT_EQ(F32At(image, 18936 + 8), 12.25f);  // trackB.frame
  EXPECT_EQ(image[18936 + 52], 2);                     // trackB.endState
  EXPECT_EQ(le::load_u32(image.data() + 31216 + 2 * 24 + 20), 77u);
  EXPECT_EQ(image[31216 + 13 * 24 + 17], 3);
  EXPECT_EQ(le::load_u32(image.data() + 31592 + 4 * WSND_AFIRE_END), 99u);
  EXPECT_EQ(le::load_u16(image.data() + 33260 + 2 * (3 * 4095 + 2)), 0xBEEF);
  EXPECT_EQ(image[163328], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 3192), "sounds/persons/x/a.wav");
  EXPECT_EQ(image[548], 0xAB);
  EXPECT_EQ(image[163335], 0xCD);

  // A scene's person part starts at 4316: decoding it leaves the description alone.
  auto scene = std::make_unique<Person>();
  scene->group = 5;
  const auto part = EncodePersonImage(*copy, PERSON_SCENE_OFFSET, PERSON_RECORD_SIZE - PERSON_SCENE_OFFSET);
  DecodePersonImage(*scene, part.data(), part.size(), PERSON_SCENE_OFFSET);
  EXPECT_EQ(scene->group, 5);
  EXPECT_FLOAT_EQ(scene->health, 55.5f);
  EXPECT_EQ(scene->trackB.endState, 2);

  // An image ending inside a field changes only the bytes it holds.
  auto partial = std::make_unique<Person>();
  partial->health = 1.0f;  // 0x3F800000
  const uint8_t two[2] = {0x12, 0x34};
  DecodePersonImage(*partial, two, 2, 18096);
  uint32_t bits;
  std::memcpy(&bits, &partial->health, 4);
  EXPECT_EQ(bits, 0x3F803412u);
}

struct FileCase {
  const char* what;
  uint32_t imageLength;  // N as stored
  size_t imageBytes;     // bytes of image actually written
  bool writeEntries;
  uint32_t entrySize;
  size_t entryBytes;     // bytes of entries actually written
  bool accepted;
};

TEST(PersonImageTest, PersonFilesAreCheckedAgainstTheRecordAndTheirLength) {
  const FileCase cases[] = {
      {"whole file", 5000, 5000, true, 616, 1232, true},
      {"no entries after the image", 5000, 5000, false, 0, 0, true},
      {"short entries", 5000, 5000, true, 100, 200, true},
      {"image longer than the record", uint32_t(PERSON_RECORD_SIZE + 1), 100, false, 0, 0, false},
      {"file ends inside the image", 5000, 4000, false, 0, 0, false},
      {"entry larger than 616", 5000, 5000, true, 617, 1234, false},
      {"file ends inside an entry", 5000, 5000, true, 616, 700, false},
  };
  for (const FileCase& c : cases) {
    le::Writer w;
    w.u32(c.imageLength);
    std::vector<uint8_t> image(c.imageBytes, 0);
    if (c.imageBytes > 548) le::store_u32(image.data() + 544, 9);
    w.raw(image.data(), image.size());
    if (c.writeEntries) {
      w.u32(c.entrySize);
      std::vector<uint8_t> entries(c.entryBytes, 0);
      if (c.entryBytes >= 8) std::memcpy(entries.data() + 5, "a.msh", 5);
      w.raw(entries.data(), entries.size());
    }
    auto p = std::make_unique<Person>();
    std::string error;
    EXPECT_EQ(ParsePersonFile(w.data().data(), w.size(), *p, error), c.accepted) << c.what << ": " << error;
    if (c.accepted) {
      EXPECT_EQ(p->group, 9) << c.what;
    }
  }
}

TEST_F(PersonTest, TheDemoPersonLoadsWithItsModelLevelsOfDetailAndSharedSet) {
  WriteDemoFiles();
  const int32_t a = CreatePerson(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0.0f, 1, 0);
  ASSERT_EQ(a, 0);
  const Person& p = *GetPerson(a);
  const Model* model = GetModel(p.modelIndex);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->name, demoperson::MESH);
  EXPECT_EQ(p.lodCount, 2u);  // the figure and its first level of detail
  EXPECT_EQ(GetModel(p.lodModels[1])->name, "models/persons/demo/figure_l1.mda");
  EXPECT_EQ(p.lodModels[2], -1);
  // The figure's own set is short: it plays the base set.
  EXPECT_EQ(p.usesSharedAnimSet, 1);
  ASSERT_EQ(p.sharedAnimSet, 0);
  const AnimationSet& set = *GetAnimationSet(0);
  EXPECT_EQ(set.name, demoperson::ANIMATION);
  for (uint32_t id : {0u, 9u, 13u}) EXPECT_EQ(set.motions[id].present, 1) << id;
  // Each bone of each model maps to the track of its name; the level of detail
  // has no hands, so its bones map onto the main bones by name.
  const int head = GetBoneIndex("Bip01 Head", *model);
  ASSERT_GE(head, 0);
  EXPECT_EQ(set.tracks[size_t(p.boneTrackMaps[0][head])].boneName, "Bip01 Head");
  EXPECT_EQ(p.lodBoneMaps[1][head], GetBoneIndex("Bip01 Head", *GetModel(p.lodModels[1])));
  // Description and starting values.
  EXPECT_EQ(p.aiRange1, 2000u);
  EXPECT_EQ(p.aiRange4, 500u);
  EXPECT_NEAR(p.viewCos, 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(p.health, 100.0f);
  EXPECT_FLOAT_EQ(p.maxHealth, 100.0f);
  EXPECT_EQ(p.slotUsed, 1);
  EXPECT_EQ(p.spawned, 1);
  EXPECT_EQ(p.placed, 1);
  EXPECT_STREQ(p.fileName, demoperson::PERSON_FILE);
  EXPECT_EQ(p.colliderCount, int32_t(model->bones.size()));
  EXPECT_NE(p.colliderCorners, nullptr);
  // The body box of the figure is not a radius box: the default 80 x 170.
  EXPECT_FLOAT_EQ(p.boundsMax.y, 170.0f);

  // A second person of the same file shares the model and the set.
  const int32_t models = g_Models.count;
  const int32_t b = CreatePerson(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0.0f, 1, 0);
  ASSERT_EQ(b, 1);
  EXPECT_EQ(GetPerson(b)->modelIndex, p.modelIndex);
  EXPECT_EQ(GetPerson(b)->sharedAnimSet, 0);
  EXPECT_EQ(g_Models.count, models);
  EXPECT_EQ(g_AnimationSets.sets.size(), 1u);

  // A freed slot is taken again first.
  FreePerson(a);
  EXPECT_EQ(GetPerson(a), nullptr);
  EXPECT_EQ(g_Persons.count, 2);
  EXPECT_EQ(CreatePerson(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0.0f, 1, 0), a);
}

TEST_F(PersonTest, TheCommittedDemoPersonIsWhatTheGeneratorWrites) {
  for (const auto& f : demoperson::Files())
    EXPECT_TRUE(TestDir::Read(std::string(KAVEL_DEMO_DATA) + "/" + f.first) == f.second)
        << f.first << " differs: run kavel_meshgen person data";
}

struct SetupCase {
  const char* what;
  const char* fileName;
  uint32_t imageLength;
  float storedHealth;
  float expectHealth, expectMaxHealth;
  float expectYaw;
  uint32_t expectRange1;
};

TEST_F(PersonTest, ShortImagesAndRunTimeFilesGetTheirStartingValues) {
  WriteDemoFiles();
  const SetupCase cases[] = {
      // The image ends before startHealth: health 100 after creation, maxHealth 0.
      {"short image", "persons/short.per", 560, 0, 100, 0, 0.5f, 0},
      {"description", "persons/full.per", personwriter::DESCRIPTION_LENGTH, 40, 100, 100, 0.5f, 2000},
      // Second letter of the extension "r": yaw, health and ranges stay as stored.
      {"run-time form", "persons/full.prs", personwriter::DESCRIPTION_LENGTH, 40, 40, 0, 2.0f, 20},
  };
  for (const SetupCase& c : cases) {
    auto record = demoperson::DemoRecord();
    record->yaw = 2.0f;
    record->health = c.storedHealth;
    TestDir::Write(c.fileName, Bytes(personwriter::Write(*record, c.imageLength)));
    const int32_t i = CreatePerson(c.fileName, D3DXVECTOR3(0, 0, 0), 0.5f, 0, 0);
    ASSERT_GE(i, 0) << c.what;
    const Person& p = *GetPerson(i);
    EXPECT_FLOAT_EQ(p.health, c.expectHealth) << c.what;
    EXPECT_FLOAT_EQ(p.maxHealth, c.expectMaxHealth) << c.what;
    EXPECT_FLOAT_EQ(p.yaw, c.expectYaw) << c.what;
    EXPECT_EQ(p.aiRange1, c.expectRange1) << c.what;
  }
}

TEST_F(PersonTest, RefusedFilesAndAFullTableGiveMinusOne) {
  WriteDemoFiles();
  // An image length beyond the record is refused, and so is a missing file.
  le::Writer w;
  w.u32(uint32_t(PERSON_RECORD_SIZE + 4));
  w.zeros(64);
  TestDir::Write("persons/huge.per", Bytes(w.data()));
  EXPECT_EQ(CreatePerson("persons/huge.per", D3DXVECTOR3(0, 0, 0), 0, 0, 0), -1);
  EXPECT_NE(Log().find("persons/huge.per"), std::string::npos);
  EXPECT_EQ(CreatePerson("persons/none.per", D3DXVECTOR3(0, 0, 0), 0, 0, 0), -1);
  FreePersons();

  // Creations until the table refuses: the set-up limit ends them before slot 159.
  int32_t last = -1, created = 0;
  for (int k = 0; k < 200; ++k) {
    const int32_t i = CreatePerson(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0, 0, 0);
    if (i == -1) break;
    last = i;
    ++created;
  }
  EXPECT_LT(last, PERSON_SETUP_LIMIT);
  EXPECT_LE(g_Persons.count, PERSON_TABLE_SIZE);
  EXPECT_EQ(CreatePerson(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0, 0, 0), -1);

  // Every one of the 160 slots counted and taken: no room, nothing written past the table.
  for (int i = 0; i < PERSON_TABLE_SIZE; ++i)
    if (!g_Persons.persons[size_t(i)]) AllocPerson(i);
  g_Persons.count = PERSON_TABLE_SIZE;
  EXPECT_EQ(CreatePerson(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0, 0, 0), -1);
  EXPECT_EQ(CreatePersonEx(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0, 0, 1), -1);
  EXPECT_EQ(AllocPersonSlot(), -1);
  EXPECT_EQ(g_Persons.count, PERSON_TABLE_SIZE);
}

TEST_F(PersonTest, SpawnersTakeTheSlotsOfTheirDeadAgain) {
  WriteDemoFiles();
  const int32_t first = AllocPersonSlot();
  ASSERT_EQ(first, 0);
  EXPECT_EQ(g_Persons.count, 0);  // the set-up counts it
  ASSERT_EQ(SetupPersonModel(demoperson::MESH, D3DXVECTOR3(0, 0, 0), 0, 1, 0, 1, 0, first), first);
  AllocPerson(1);
  ASSERT_EQ(SetupPersonModel(demoperson::MESH, D3DXVECTOR3(0, 0, 0), 0, 1, 0, 1, 0, -1), 1);
  EXPECT_EQ(g_Persons.count, 2);
  // A dead person of a spawner that is no longer spawned gives its slot back.
  Person& dead = *GetPerson(first);
  dead.dead = 1;
  dead.spawnerMade = 1;
  dead.spawned = 0;
  EXPECT_EQ(AllocPersonSlot(), first);
  AllocPerson(2);
  EXPECT_EQ(SetupPersonModel(demoperson::MESH, D3DXVECTOR3(5, 0, 0), 0, 1, 0, 1, 0, -1), first);
  EXPECT_FLOAT_EQ(GetPerson(first)->position.x, 5.0f);
  EXPECT_EQ(GetPerson(first)->dead, 0);
  // Without reuse the search starts at the count.
  dead.dead = 1;
  dead.spawnerMade = 1;
  EXPECT_EQ(SetupPersonModel(demoperson::MESH, D3DXVECTOR3(0, 0, 0), 0, 0, 0, 1, 0, -1), 2);
  EXPECT_EQ(g_Persons.count, 3);
}

TEST_F(PersonTest, LevelsOfDetailLeaveRoomForTheAlternativeModel) {
  Mesh figure = demoperson::Figure();
  figure.attachments[31] = "models/alt.msh";
  WriteMesh("models/many.msh", figure);
  WriteMesh("models/alt.msh", meshwriter::Cube());
  for (int k = 1; k <= 7; ++k) WriteMesh("models/many_l" + std::to_string(k) + ".msh", meshwriter::Cube());
  const int32_t i = SetupPersonModel("models/many.msh", D3DXVECTOR3(0, 0, 0), 0, 0, 0, 0, 0, -1);
  EXPECT_EQ(i, -1);  // no record at the count yet
  AllocPerson(0);
  const int32_t j = SetupPersonModel("models/many.msh", D3DXVECTOR3(0, 0, 0), 0, 0, 0, 0, 0, -1);
  ASSERT_EQ(j, 0);
  const Person& p = *GetPerson(j);
  ASSERT_EQ(p.lodCount, 8u);
  EXPECT_EQ(GetModel(p.lodModels[6])->name, "models/many_l6.mda");
  EXPECT_EQ(GetModel(p.lodModels[7])->name, "models/alt.msh");
}

TEST_F(PersonTest, SquadsShareTheAttitudeExceptDisabledMembers) {
  for (int i = 0; i < 4; ++i) AllocPerson(i);
  g_Persons.count = 4;
  const int squads[4] = {7, 7, 7, 3};
  for (int i = 0; i < 4; ++i) {
    GetPerson(i)->squad = squads[i];
    GetPerson(i)->attitude = 0;
  }
  GetPerson(0)->attitude = -2;
  GetPerson(2)->disabled = 1;
  SetGroupAttitude(0);
  EXPECT_EQ(GetPerson(1)->attitude, -2);
  EXPECT_EQ(GetPerson(2)->attitude, 0);
  EXPECT_EQ(GetPerson(3)->attitude, 0);
  GetPerson(3)->attitude = 2;
  GetPerson(3)->squad = 0;
  GetPerson(1)->squad = 0;
  SetGroupAttitude(3);  // squad 0 shares nothing
  EXPECT_EQ(GetPerson(1)->attitude, -2);
}

TEST_F(PersonTest, GroundAheadDropsABoxInFrontOfThePerson) {
  AllocPerson(0);
  g_Persons.count = 1;
  Person& p = *GetPerson(0);
  p.position = Vec3(100, 0, 0);
  p.modelIndex = 4;
  EXPECT_FALSE(CheckGroundAhead(D3DXVECTOR3(0, 0, 1), 0));  // no swept movement yet
  GroundProbeBody seen;
  int seenMode = -1, seenMover = -2;
  // A fake level: ground 300 below the start.
  ScopedService move(g_App.level.moveWithCollision, [&](GroundProbeBody& body, uint8_t mode, int32_t mover) {
    seen = body;
    seenMode = mode;
    seenMover = mover;
    return -body.moveDelta.y >= 300.0f;
  });
  EXPECT_TRUE(CheckGroundAhead(D3DXVECTOR3(0, 0, 1), 0));
  EXPECT_EQ(seenMode, 1);  // settles onto walkable ground
  EXPECT_EQ(seenMover, 0);
  EXPECT_FLOAT_EQ(seen.position.x, 100.0f);
  EXPECT_FLOAT_EQ(seen.position.y, 50.0f);
  EXPECT_FLOAT_EQ(seen.position.z, 100.0f);
  EXPECT_FLOAT_EQ(seen.boxMax.y, 40.0f);
  g_App.level.moveWithCollision = [](GroundProbeBody& body, uint8_t, int32_t) {
    return -body.moveDelta.y >= 600.0f;  // a cliff 600 deep
  };
  EXPECT_FALSE(CheckGroundAhead(D3DXVECTOR3(1, 0, 0), 0));
  p.entityLike = 1;
  EXPECT_TRUE(CheckGroundAhead(D3DXVECTOR3(1, 0, 0), 0));
}

}  // namespace
