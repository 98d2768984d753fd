// The persons' own emitters: the eleven emitter files a person file names,
// loaded when a scene places the person (the level's effects entry), and the
// file names kept through the person image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Effects/Emitters.h"
#include "EffectsWorld/EffectsWorldWiring.h"
#include "EffectsWorld/SceneEffects.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "generators/itemgen/EmitterWriter.h"
#include "persons/PersonImage.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

class PersonEmittersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    SetLogMgr(new LogMgr("scripts/person_emitters_test.html"));
    FreeEmitterInstances();
    const auto smoke = emitterwriter::Write(
        emitterwriter::Sprite("", 8, 20, 0xFFFFFFFF, 0xFF808080, D3DXVECTOR3(0, 1, 0), 2), EMITTER_INSTANCE_SIZE);
    TestDir::Write("emitters/own.emt", std::string(smoke.begin(), smoke.end()));
  }
  void TearDown() override {
    FreePersons();
    g_Persons.count = 0;
    FreeEmitterInstances();
    delete SetLogMgr(nullptr);
  }
  static Person& Add(int32_t slot) {
    AllocPerson(slot);
    g_Persons.count = std::max(g_Persons.count, slot + 1);
    Person& p = *GetPerson(slot);
    for (int32_t& e : p.emitterSlots) e = -1;
    return p;
  }
};

TEST_F(PersonEmittersTest, ThePlacedPersonsNamedEmittersLoadIntoTheirSlotsAndShow) {
  // One level emitter already holds index 0; the persons' take the next ones.
  SetupLevelEmitters({std::vector<uint8_t>(EMITTER_INSTANCE_SIZE, 0)});
  Person& a = Add(0);
  std::strcpy(a.emitterFiles[2], "emitters/own.emt");
  std::strcpy(a.emitterFiles[10], "emitters/own.emt");
  std::strcpy(a.emitterFiles[5], "emitters/missing.emt");
  Person& b = Add(1);  // names none
  LoadScenePersonEmitters();
  // Slots load in the order 0, 1, 3, ..., 7, 2, 8, 9, 10.
  EXPECT_EQ(a.emitterSlots[2], 1);
  EXPECT_EQ(a.emitterSlots[10], 2);
  EXPECT_EQ(a.emitterSlots[5], -1);
  for (int k : {0, 1, 3, 4, 6, 7, 8, 9}) EXPECT_EQ(a.emitterSlots[k], -1) << k;
  for (int k = 0; k < PERSON_EMITTER_FILES; ++k) EXPECT_EQ(b.emitterSlots[k], -1) << k;
  for (int k : {2, 10}) {
    const EmitterInstance* e = GetEmitter(a.emitterSlots[k]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->u8(emt::OwnerVisible), 1) << k;
    EXPECT_EQ(e->u8(emt::Active), 0) << k;  // the person's motions switch it on
  }
  // A second load (a scene read again) reuses the slot it gave up.
  LoadScenePersonEmitters();
  EXPECT_EQ(a.emitterSlots[2], 1);
  EXPECT_EQ(a.emitterSlots[10], 2);
}

TEST_F(PersonEmittersTest, TheEffectsWiringProvidesTheSceneStep) {
  ScopedServiceGroup effects(g_App.effects);
  WireEffectsWorldServices();
  ASSERT_TRUE(g_App.effects.loadPersonEmitters);
  Person& a = Add(0);
  std::strcpy(a.emitterFiles[0], "emitters/own.emt");
  g_App.effects.loadPersonEmitters();
  EXPECT_NE(GetEmitter(a.emitterSlots[0]), nullptr);
}

TEST(PersonEmitterFiles, ThePersonImageKeepsTheElevenNamesTerminated) {
  auto p = std::make_unique<Person>();
  for (int k = 0; k < PERSON_EMITTER_FILES; ++k)
    std::snprintf(p->emitterFiles[k], sizeof p->emitterFiles[k], "emitters/e%d.emt", k);
  const std::vector<uint8_t> image = EncodePersonImage(*p, 0, 4316);
  ASSERT_GE(image.size(), 3008u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[2304 + 64 * 3])), "emitters/e3.emt");
  auto q = std::make_unique<Person>();
  DecodePersonImage(*q, image.data(), image.size(), 0);
  for (int k = 0; k < PERSON_EMITTER_FILES; ++k)
    EXPECT_EQ(std::string(q->emitterFiles[k]), "emitters/e" + std::to_string(k) + ".emt");
  // A name that fills its 64 bytes is cut to 63 characters.
  std::vector<uint8_t> full = image;
  std::memset(&full[2304], 'x', 64);
  DecodePersonImage(*q, full.data(), full.size(), 0);
  EXPECT_EQ(std::strlen(q->emitterFiles[0]), 63u);
}

}  // namespace
