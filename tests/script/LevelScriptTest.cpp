// Binding a level's scripts, and the script factory's archive with the script
// sounds it restores.
#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>

#include "LUA/ScriptFactory.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptTypes.h"
#include "Misc/Services.h"
#include "Platform/LittleEndian.h"
#include "tests/ScopedServices.h"
#include "generators/levelgen/SoundFixtures.h"
#include "tests/sound/SoundTestEnv.h"

namespace {

// Checks that a level's scripts are bound to their owners and that a script factory survives a
// trip through its archive. SetUp starts the sound environment first and then writes the small
// script files, so they exist before a test binds them. Each test builds its own ScriptFactory on
// the stack. The archive tests save one factory to a string stream and load the bytes into
// another, so what the second one holds can only have come from the archive.
class LevelScriptTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    for (const char* f : {"Scripts/Run/run.script", "scripts/nak.script", "scripts/t.script", "scripts/t.xml",
                          "scripts/p.script"})
      TestDir::Write(f, "x = 1\n");
    TestDir::Write("scripts/empty.script", "");
  }
  void TearDown() override {
    // The Lua state is closed while the sound environment still stands, and no state is carried
    // over into the next test.
    CloseLuaState();
    SoundTest::TearDown();
  }
  ScopedServices services;
};

TEST_F(LevelScriptTest, ScriptsAreBoundUnderTheirOwnersKeys) {
  ScriptFactory f;
  LevelScriptOwners owners;
  // The number of each pair becomes the ownerId and the end of the key: {1, "scripts/t.script"}
  // among the triggers is found as triggerScript1.
  owners.nakModels = {{0, "scripts/nak.script"}, {1, "scripts/empty.script"}};
  owners.triggers = {{1, "scripts/t.script"}, {2, "scripts/t.xml"}};
  owners.persons = {{3, "scripts/p.script"}, {4, "scripts/missing.script"}};
  RunLevelScripts(f, owners);

  struct Expect {
    const char* key;
    int32_t ownerType, ownerId;
    bool active;
  };
  // The run script is in none of the owner lists; it is picked up from the Scripts/Run folder. The
  // trigger script is the one bound inactive.
  for (const Expect& e : {Expect{"Scripts/Run/run0", RunScriptOwnerType, 0, true},
                          Expect{"nakScript0", NakModelType, 0, true}, Expect{"triggerScript1", TriggerType, 1, false},
                          Expect{"personrScript3", PersonType, 3, true}}) {
    SCOPED_TRACE(e.key);
    const GameScript* s = f.FindScript(e.key);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ownerType, e.ownerType);
    EXPECT_EQ(s->ownerId, e.ownerId);
    EXPECT_EQ(s->active, e.active);
  }
  // An ".xml" trigger script, an empty file and a missing one are not bound.
  EXPECT_EQ(f.FindScript("triggerScript2"), nullptr);
  EXPECT_EQ(f.FindScript("nakScript1"), nullptr);
  EXPECT_EQ(f.FindScript("personrScript4"), nullptr);
  EXPECT_EQ(f.scripts.size(), 4u);
}

TEST_F(LevelScriptTest, ASavedFactoryComesBackWithItsScriptsVariablesAndSounds) {
  TestDir::Write("sounds/loop.wav", sndtest::MakeWave(sndtest::Sine16(440, 22050, 22050)));
  const Vec3 place(1, 2, 3);
  const int handle = LoadSound("sounds/loop.wav", 10, 500, 0, true, &place, 1, false, false);
  ASSERT_GE(handle, 0);
  ASSERT_NE(SoundSlotTable[size_t(handle)]->buffer, nullptr);
  SoundSlotTable[size_t(handle)]->buffer->Play(0, 0, DSBPLAY_LOOPING);

  std::stringstream archive;
  {
    ScriptFactory f;
    f.BindScript("nakScript0", "scripts/nak.script", NakModelType, 0);
    f.SetScriptEnabled("nakScript0", true);
    GameScript& s = *f.FindScript("nakScript0");
    s.localVars["a"] = 2.5f;
    s.waitTime = 4;
    s.frameDivider = 3;
    // The script's record holds just the file name and the handle. Position and maximum distance
    // were given to LoadSound, so Save has to fetch them from the slot while the handle is still
    // valid.
    SoundPtr sound;
    sound.fileName = "sounds/loop.wav";
    sound.handle = handle;
    s.sounds["loop"] = sound;
    f.globalVars["g"] = 5;
    f.Save(archive);
  }
  // With the old slots gone, Load has to make a new sound. Its handle may differ, so the checks
  // below use the loaded one.
  FreeSoundSlots();

  ScriptFactory g;
  ASSERT_TRUE(g.Load(archive));
  const GameScript* s = g.FindScript("nakScript0");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, "scripts/nak.script");
  EXPECT_TRUE(s->active);
  EXPECT_EQ(s->ownerType, NakModelType);
  EXPECT_FLOAT_EQ(s->localVars.at("a"), 2.5f);
  EXPECT_FLOAT_EQ(s->waitTime, 4);
  EXPECT_EQ(s->frameDivider, 3);
  EXPECT_FLOAT_EQ(g.globalVars.at("g"), 5);
  EXPECT_FALSE(g.chunks.GetChunk("scripts/nak.script").empty());

  const SoundPtr& sound = s->sounds.at("loop");
  ASSERT_GE(sound.handle, 0);
  const SoundSlot& slot = *SoundSlotTable[size_t(sound.handle)];
  EXPECT_FLOAT_EQ(slot.position.x, 1);
  EXPECT_FLOAT_EQ(slot.position.z, 3);
  EXPECT_FLOAT_EQ(slot.maxDistance, 500);
  ASSERT_NE(slot.buffer, nullptr);
  uint32_t status = 0;
  slot.buffer->GetStatus(&status);
  EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
  EXPECT_NE(status & DSBSTATUS_LOOPING, 0u);
}

TEST_F(LevelScriptTest, ADamagedArchiveLeavesAnEmptyFactory) {
  std::string bytes;
  {
    ScriptFactory f;
    f.BindScript("personrScript0", "scripts/p.script", PersonType, 0);
    f.globalVars["g"] = 1;
    std::stringstream out;
    f.Save(out);
    bytes = out.str();
  }
  // The archive cut short inside a sound envelope (its length and CRC-32 made
  // to match): the reading itself fails half-way.
  std::string cut = bytes.substr(12, (bytes.size() - 12) * 2 / 3);
  // The header is 12 bytes, with the body length at offset 4 and the checksum at 8. For a 312-byte
  // archive the cut body is 300 * 2 / 3 = 200 bytes and the sealed one 212.
  std::string sealed = bytes.substr(0, 12) + cut;
  le::store_u32(reinterpret_cast<uint8_t*>(&sealed[4]), uint32_t(cut.size()));
  le::store_u32(reinterpret_cast<uint8_t*>(&sealed[8]),
                uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(cut.data()), uInt(cut.size()))));
  for (const std::string& damaged :
       {bytes.substr(0, bytes.size() / 2), std::string("not an archive at all"), sealed}) {
    ScriptFactory g;
    // Bound beforehand, so that the empty tables below prove a failed Load also drops what the
    // factory held.
    g.BindScript("nakScript9", "scripts/nak.script", NakModelType, 9);
    std::stringstream in(damaged);
    std::string error;
    EXPECT_FALSE(g.Load(in, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
    EXPECT_TRUE(g.scripts.empty());
    EXPECT_TRUE(g.globalVars.empty());
  }
  EXPECT_EQ(LogRows("Script factory archive cannot be read"), 3);
  EXPECT_EQ(LogRows("damaged or not a script archive"), 2);  // the third failed in the reading
}

}  // namespace
