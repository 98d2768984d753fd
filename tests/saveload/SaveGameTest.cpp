// The key file, the level state file, the family of per-manager files and the
// save and load flows over a small level held in the world tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/LevelFlags.h"
#include "PhysX/PhysX.h"
#include "PhysicsSave/PhysicsSave.h"
#include "Render/Camera.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "load3d/Objectives.h"
#include "saveload/KeyFile.h"
#include "saveload/LevelState.h"
#include "saveload/SaveFamily.h"
#include "saveload/SaveGame.h"
#include "saveload/SaveSlots.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/saveload/SaveFixture.h"
#include "PersonsWorld/PersonSpawners.h"
#include "load3d/TriggerActions.h"
#include "persons/PersonCombatState.h"

namespace {

// gtest builds a new object for each test, so the test folder and the service scope exist before
// SetUp fills the world tables and are destroyed only after TearDown has emptied them. The tests
// use relative paths such as "saves/save005". Most of them call MakeLevel again halfway, to wipe
// the tables between writing an image and reading it back.
class SaveGameFixture : public ::testing::Test {
 protected:
  void SetUp() override { savefixture::MakeLevel(); }
  // ClearLevel leaves the level flags, the local flags and the trigger timers as the test set
  // them. It is the next MakeLevel that zeroes them, so a test without this fixture can't count on
  // clean flags.
  void TearDown() override { savefixture::ClearLevel(); }
  TestDir dir_;
  ScopedServices services_;
};

// The image offsets of the state file's sections in the fixture level.
constexpr size_t kFlagsEnd = 3072 * 4;
// Counted back from the image's end: the sound states (size field and two
// records), the lights and the level objects (a count and two records of 9
// bytes each), the sound emitters (a count and two bytes), the effect models'
// count, the property zone section and the two spawners.
constexpr size_t kSoundStatesFromEnd = 2 * 336 + 4;
// Each FromEnd constant is the distance from the image's end to the first byte of its section,
// which is the count field where the section has one. Here that is 676 + 4 + 18 = 698, so the
// lights' count stands at size - 698 and the first light record at size - 694.
constexpr size_t kLightsFromEnd = kSoundStatesFromEnd + 4 + 2 * 9;
constexpr size_t kObjectsFromEnd = kLightsFromEnd + 4 + 2 * 9;
constexpr size_t kEmittersFromEnd = kObjectsFromEnd + 4 + 2;
// This sum ends at the first spawner record, not at a count: 726 for the emitters and what follows
// them, 4 for the effect models' count, 936 for the property zone and 1544 for two records give
// 3210. A change to the fixture's number of spawners, zones, objects, lights or sounds shifts
// these offsets, so the constants must change with MakeLevel.
constexpr size_t kSpawnersFromEnd = kEmittersFromEnd + 4 + (8 + 928) + 2 * 772;

// Every file of a slot (path below the slot folder) with its bytes.
static std::map<std::string, std::string> SlotFiles(int slot) {
  std::map<std::string, std::string> files;
  // With the error code a slot folder that doesn't exist gives an empty map instead of an
  // exception. Links are left out because is_regular_file follows them, and a link to a file would
  // otherwise be read as a file of the slot.
  std::error_code e;
  for (const auto& f : std::filesystem::recursive_directory_iterator(SlotFolder(slot), e))
    if (f.is_regular_file() && !f.is_symlink())
      files[std::filesystem::relative(f.path(), SlotFolder(slot)).string()] = TestDir::Read(f.path().string());
  return files;
}

// The level name loses its "levels/" prefix if it has one, is lowered in case, gets forward
// slashes and swaps its extension for .sav, so "LEVELS\Demo.txt" in slot 14 becomes
// saves/save014/demo.sav. A name that climbs out of the folder or starts at the root gives an
// empty path, which callers must treat as no file.
TEST(StateFilePath, TheLevelNameBelowLevelsGivesTheSlotPath) {
  EXPECT_EQ(StateFilePath(SlotFolder(3), "levels/a/b.txt"), "saves/save003/a/b.sav");
  EXPECT_EQ(StateFilePath(SlotFolder(3), "a/b.txt"), "saves/save003/a/b.sav");
  EXPECT_EQ(StateFilePath(SlotFolder(14), "LEVELS\\Demo.txt"), "saves/save014/demo.sav");
  EXPECT_EQ(StateFilePath(SlotFolder(3), "levels/../../etc/x.txt"), "");
  EXPECT_EQ(StateFilePath(SlotFolder(3), "/etc/x.txt"), "");
}

// The name is written from a kind and an index, with cast type 2 put in front, and is parsed back
// into the three numbers. A name without the index part still gives its cast type and kind with
// index 0, while one with an empty cast type number gives zeros throughout, even though its later
// parts are well formed. A null name also reads as zeros.
TEST(SavedActorName, NamesLinkAnActorToItsBody) {
  EXPECT_EQ(SavedActorName(1, 14), "_castType_2_objType_1_objIndex_14");
  const struct {
    const char* name;
    SavedActorLink link;
  } cases[] = {
      {"_castType_2_objType_1_objIndex_14", {2, 1, 14}},
      {"_castType_2_objType_6_objIndex_3", {2, 6, 3}},
      {"_castType_2_objType_2", {2, 2, 0}},
      {"_castType_3_objType_1_objIndex_14", {3, 1, 14}},
      {"_castType__objType_1_objIndex_14", {0, 0, 0}},
      {"Actor_7", {0, 0, 0}},
      {nullptr, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    const SavedActorLink got = ParseSavedActorName(c.name);
    EXPECT_EQ(got.castType, c.link.castType);
    EXPECT_EQ(got.kind, c.link.kind);
    EXPECT_EQ(got.index, c.link.index);
  }
}

TEST_F(SaveGameFixture, StateRoundTripRestoresTheTablesAndTakesFlagsOnlyWhileASaveLoads) {
  // The values differ from the fixture's defaults and sit at different indices, for example open
  // on portal 2 and disabled on portal 3, so a field or a record read from the wrong place shows
  // up in the checks below.
  LevelFlags[7] = 70;
  LocalLevelFlags[5] = 50;
  g_ZonePortals[2].open = 1;
  g_ZonePortals[3].disabled = 1;
  g_NakModels.models[1].position = Vec3(1, 2, 3);
  g_NakModels.models[1].key = 4;
  g_Triggers[1].step = 9;
  g_Triggers[1].running = 1;
  g_TriggerTimers[200].remaining = 2.5f;
  GetPerson(1)->position = Vec3(10, 20, 30);
  GetPerson(1)->health = 42;
  GetPerson(1)->dead = 1;
  GetPerson(1)->inventory[3][1][0] = 9901;
  const std::vector<uint8_t> image = WriteLevelState();

  // The level is built afresh so that the values checked later can only come from the image. The
  // two flags then get values other than the saved 70 and 50, which tells "kept" apart from
  // "restored" and from "zeroed".
  savefixture::MakeLevel();
  LevelFlags[7] = 1;
  LocalLevelFlags[5] = 2;
  std::string error;
  // The third argument says whether a save is being loaded. With false, as when a level is entered
  // again, the tables are restored but the flags in the image are passed over.
  ASSERT_TRUE(ReadLevelState(image.data(), image.size(), false, error)) << error;
  EXPECT_EQ(LevelFlags[7], 1) << "re-entering a level keeps the running flags";
  EXPECT_EQ(LocalLevelFlags[5], 2);
  EXPECT_EQ(g_ZonePortals[2].open, 1);
  EXPECT_EQ(g_ZonePortals[3].disabled, 1);
  EXPECT_EQ(g_NakModels.models[1].position, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(g_NakModels.models[1].key, 4);
  EXPECT_EQ(g_Triggers[1].step, 9u);
  EXPECT_EQ(g_Triggers[1].running, 1);
  EXPECT_EQ(g_TriggerTimers[200].remaining, 2.5f);
  const Person& p = *GetPerson(1);
  EXPECT_EQ(p.position, D3DXVECTOR3(10, 20, 30));
  EXPECT_EQ(p.health, 42.0f);
  EXPECT_EQ(p.dead, 1);
  EXPECT_EQ(p.inventory[3][1][0], 9901);

  // The same image is read again over the tables it has already filled, now as part of a save, so
  // the flags change from 1 and 2 to the saved 70 and 50.
  ASSERT_TRUE(ReadLevelState(image.data(), image.size(), true, error)) << error;
  EXPECT_EQ(LevelFlags[7], 70);
  EXPECT_EQ(LocalLevelFlags[5], 50) << "the local flags stay as restored";
}

TEST_F(SaveGameFixture, SpawnersSoundsLevelObjectsAndLightsComeBack) {
  SpawnerRecord spawner;
  spawner.personFile = "persons/guard.per";
  spawner.active = 1;
  spawner.liveCount = 3;
  // The scene holds spawners in their encoded form, so a change goes through a SpawnerRecord and
  // WriteSpawnerRecord, and the check below has to decode the record before it can compare fields.
  g_Scene.spawners[1] = WriteSpawnerRecord(spawner);
  LevelSounds[1].enabled = 1;
  MainMap.levelObjects[1].setEnabled(0);
  MainMap.levelObjects[1].burnState = 3;
  MainMap.levelObjects[1].burnStart = 12.5f;
  MainMap.lights[0]->setEnabled(0);
  MainMap.lights[0]->setLevel(0.5f);
  MainMap.lights[0]->setIntensity(2.0f);
  const std::vector<uint8_t> image = WriteLevelState();

  savefixture::MakeLevel();
  // The level object whose switch changes loses its static actor; the other
  // keeps its own.
  std::vector<std::pair<int32_t, bool>> actors;
  // MakeLevel switches both level objects on and the image has object 1 off, so the restore should
  // make exactly one call, (1, false). A call for object 0 would mean that actors are touched even
  // where the switch stays the same.
  ScopedService actor(g_App.physicsLevel.setLevelObjectActor,
                      [&](int32_t index, bool on) { actors.push_back({index, on}); });
  std::string error;
  ASSERT_TRUE(ReadLevelState(image.data(), image.size(), true, error)) << error;
  EXPECT_EQ(actors, (std::vector<std::pair<int32_t, bool>>{{1, false}}));
  SpawnerRecord back;
  ASSERT_TRUE(ReadSpawnerRecord(g_Scene.spawners[1], back));
  EXPECT_EQ(back.personFile, "persons/guard.per");
  EXPECT_EQ(back.active, 1);
  EXPECT_EQ(back.liveCount, 3);
  EXPECT_EQ(LevelSounds[0].enabled, 0);
  EXPECT_EQ(LevelSounds[1].enabled, 1);
  EXPECT_EQ(MainMap.levelObjects[0].enabled(), 1);
  EXPECT_EQ(MainMap.levelObjects[1].enabled(), 0);
  EXPECT_EQ(MainMap.levelObjects[1].burnState, 3);
  EXPECT_EQ(MainMap.levelObjects[1].burnStart, 12.5f);
  EXPECT_EQ(MainMap.lights[0]->enabled(), 0);
  EXPECT_EQ(MainMap.lights[0]->level(), 0.5f);
  EXPECT_EQ(MainMap.lights[0]->intensity(), 2.0f);
  EXPECT_EQ(MainMap.lights[1]->enabled(), 1);

  // A level with fewer of each takes the first ones and skips the rest exactly.
  g_Scene.spawners.resize(1);
  LevelSounds.resize(1);
  MainMap.levelObjects.resize(1);
  MainMap.lights.resize(1);
  // The light is switched on so that the saved "off" is visible when it comes back. The lights
  // follow the spawners, the emitters and the level objects in the image, so a wrong skip in one
  // of the shortened tables before them would make this read land on other bytes.
  MainMap.lights[0]->setEnabled(1);
  ASSERT_TRUE(ReadLevelState(image.data(), image.size(), true, error)) << error;
  EXPECT_EQ(MainMap.lights[0]->enabled(), 0);
}

// The placed tools travel through their owner's entries: its records are
// written, its check can refuse the file (nothing changes) and its restore
// gets the records read.
TEST_F(SaveGameFixture, PlacedToolsTravelThroughTheirOwnersEntries) {
  // Each record is an opaque block of PLACED_TOOL_SIZE bytes. The one marked byte in the second
  // record shows that both the contents and the order of the records survive.
  std::vector<std::vector<uint8_t>> held(2, std::vector<uint8_t>(PLACED_TOOL_SIZE, 0));
  held[1][5] = 55;
  std::vector<std::vector<uint8_t>> restored;
  bool refuse = false;
  g_App.tools.placedToolRecords = [&] { return held; };
  // The check sees one record at a time and answers for it, and a single refusal is enough to
  // reject the whole image. The flag lets the second half of the test refuse the very image that
  // the first half accepted.
  g_App.tools.placedToolRecordSound = [&](const uint8_t* image, size_t size) {
    return !refuse && size == PLACED_TOOL_SIZE && image[5] != 99;
  };
  g_App.tools.restorePlacedTools = [&](const std::vector<std::vector<uint8_t>>& records) { restored = records; };
  // The open portal is the witness for the refused load: it is 1 in the image and 0 in a fresh
  // level, so it stays 0 only if the tools are checked before the portals are written.
  g_ZonePortals[0].open = 1;
  const std::vector<uint8_t> image = WriteLevelState();

  savefixture::MakeLevel();
  std::string error;
  ASSERT_TRUE(ReadLevelState(image.data(), image.size(), true, error)) << error;
  EXPECT_EQ(restored, held);

  // The list still holds the records of the successful load. It is emptied so that anything in it
  // after the refused load would prove that the restore was called.
  restored.clear();
  refuse = true;
  savefixture::MakeLevel();
  EXPECT_FALSE(ReadLevelState(image.data(), image.size(), true, error));
  EXPECT_TRUE(restored.empty());
  EXPECT_EQ(g_ZonePortals[0].open, 0) << "a refused tool record changes nothing";
}

// Person 1 died at 10 s with a respawn delay of 30 s and its spawn copies
// holding one tool; the level loads at `now`.
TEST_F(SaveGameFixture, TheDeadComeBackAtTheirSpawnPositionOnceTheirDelayIsUp) {
  const struct {
    const char* name;
    float now, delay;
    bool blocker;  // a living person stands at the spawn position
    bool back;
  } cases[] = {
      {"died 40 s ago, delay 30 s", 50, 30, false, true},
      {"died 20 s ago, delay 30 s", 30, 30, false, false},
      {"no respawn delay", 50, 0, false, false},
      {"someone stands at the spawn position", 50, 30, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    savefixture::MakeLevel();
    Person& p = *GetPerson(1);
    // The start health of 80 differs from the fixture's maximum of 100, so the check tells a
    // return with the start value from a plain full heal.
    p.startHealth = 80;
    p.startPosition = Vec3(500, 0, 500);
    p.spawnInventory[0][0][0] = 7;
    p.spawnInventory[0][0][1] = 1;
    p.position = Vec3(0, 0, 0);
    p.health = 0;
    p.dead = 1;
    p.deathTime = 10;
    p.respawnDelay = c.delay;
    // The blocker stands 20 and 10 units off along two axes, about 22 units from the spawn
    // position, so nearness is enough to block and no exact match is needed. In the other cases
    // the hero is moved far away, so that his own position can't decide the result.
    GetPerson(0)->position = c.blocker ? Vec3(520, 0, 490) : Vec3(-1000, 0, 0);
    RespawnDeadPersons(c.now);
    EXPECT_EQ(p.dead, c.back ? 0 : 1);
    EXPECT_EQ(p.position, c.back ? D3DXVECTOR3(500, 0, 500) : D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(p.health, c.back ? 80.0f : 0.0f);
    EXPECT_EQ(p.inventory[0][0][0], c.back ? 7 : 0);
    // The time of death is cleared along with the dead flag when a person returns. For one who
    // stays dead it must remain 10, since a later check measures the delay from it.
    EXPECT_EQ(p.deathTime, c.back ? 0.0f : 10.0f);
  }
}

TEST_F(SaveGameFixture, RecordsBeyondAShorterTableAreSkipped) {
  // The image gets ten portal records while the level it is read into has eight. The reader has to
  // fill the eight and step over the last two, and the size check below shows that it doesn't grow
  // the table to fit the file.
  g_ZonePortals.resize(10);
  for (ZonePortal& p : g_ZonePortals) p.open = 1;
  g_TriggerTimers[0].value = 77;  // read after the portals: the skip must be exact
  const std::vector<uint8_t> image = WriteLevelState();
  savefixture::MakeLevel();
  std::string error;
  ASSERT_TRUE(ReadLevelState(image.data(), image.size(), true, error)) << error;
  ASSERT_EQ(g_ZonePortals.size(), size_t(savefixture::kPortals));
  for (const ZonePortal& p : g_ZonePortals) EXPECT_EQ(p.open, 1);
  EXPECT_EQ(g_TriggerTimers[0].value, 77);
}

TEST_F(SaveGameFixture, DamagedStateImagesAreRefusedAndChangeNothing) {
  g_ZonePortals[0].open = 1;
  LevelFlags[1] = 11;
  const std::vector<uint8_t> image = WriteLevelState();
  // The persons' section opens with three 4-byte fields right after the flags, so the first person
  // header starts at 12288 + 12 = 12300, and the size field changed below is the second of the
  // three, at 12292. The header begins with the person's file name.
  const size_t header = kFlagsEnd + 12;  // count, 148, 328
  const size_t personSizeField = kFlagsEnd + 4;
  // Overwrites bytes in a copy and keeps the length, so each damaged image differs from the valid
  // one in a single place and a refusal can be traced to the check for that place.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> v = image;
    for (size_t i = 0; i < bytes.size(); ++i) v[at + i] = bytes[i];
    return v;
  };
  std::vector<uint8_t> unterminated = image;
  // The whole name field is filled without a zero byte, so code that took it for a C string would
  // run on into the fields after it.
  for (size_t i = 0; i < 128; ++i) unterminated[header + i] = 'x';
  std::vector<uint8_t> truncated(image.begin(), image.end() - 3);
  const size_t end = image.size();
  // These are the little-endian bytes of 0x7fc00000, a float NaN. The case below writes them 4 + 1
  // bytes into the lights' section, past the count and the first light's switch byte, which is
  // where that light's level starts.
  const uint8_t nan[4] = {0x00, 0x00, 0xc0, 0x7f};
  // The counts are chosen to be far larger than the data: 0x10000000 level objects of 9 bytes
  // would take about 2.4 GB, so a count must be compared with the bytes left before it is used to
  // size or walk anything. The last case spoils the final section, so it is found only after the
  // sections before it have been gone through.
  const struct {
    const char* name;
    std::vector<uint8_t> image;
  } cases[] = {
      {"a person header size of 149", with(personSizeField, {149, 0, 0, 0})},
      {"a person count beyond the file", with(kFlagsEnd, {0xff, 0xff, 0xff, 0x0f})},
      {"a person file leaving the game folder", with(header, {'.', '.', '/', 'x', '.', 'p', 'e', 'r', 0})},
      {"a person file that is no .per file", with(header, {'x', '.', 'l', 'u', 'a', 0})},
      {"a person file name without its end", unterminated},
      {"a cut file", truncated},
      {"a spawner's person file leaving the game folder",
       with(end - kSpawnersFromEnd + 44, {'.', '.', '/', 'x', '.', 'p', 'e', 'r', 0})},
      {"a spawner's person file that is no .per file", with(end - kSpawnersFromEnd + 44, {'x', '.', 'l', 'u', 'a', 0})},
      {"a sound emitter count beyond the file", with(end - kEmittersFromEnd, {0xff, 0xff, 0xff, 0x7f})},
      {"a level object count beyond the file", with(end - kObjectsFromEnd, {0x00, 0x00, 0x00, 0x10})},
      {"a light level that is no number", with(end - kLightsFromEnd + 4 + 1, {nan[0], nan[1], nan[2], nan[3]})},
      {"a sound state size of 335", with(end - kSoundStatesFromEnd, {0x4f, 0x01, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh level has portal 0 closed and flag 1 at zero, while the image holds 1 and 11. The
    // flags stand first in the file and the load asks for them, so they stay zero only if the
    // whole image is checked before the first value is applied.
    savefixture::MakeLevel();
    std::string error;
    EXPECT_FALSE(ReadLevelState(c.image.data(), c.image.size(), true, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(g_ZonePortals[0].open, 0);
    EXPECT_EQ(LevelFlags[1], 0);
  }
}

TEST_F(SaveGameFixture, KeyFileChecks) {
  std::snprintf(GameConfig.playerName, sizeof GameConfig.playerName, "Ann");
  const KeyFile good = CaptureKeyFile();
  KeyFile read;
  std::string error;
  ASSERT_TRUE(CheckKeyFile(good.bytes.data(), good.bytes.size(), read, error)) << error;
  // The level's name in memory is "a/b.txt"; the key file stores it with "levels/" in front, and
  // that is the path later handed to the level loader.
  EXPECT_EQ(read.text(keyfile::LEVEL_FILE, keyfile::LEVEL_FILE_SIZE), "levels/a/b.txt");
  EXPECT_EQ(read.text(keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE), "Ann");
  EXPECT_EQ(read.i32(keyfile::HERO_VEHICLE), -1);  // on foot
  {
    // The service is replaced only inside this block, so the keys captured before and after it are
    // those of a hero on foot, with -1 as the vehicle.
    ScopedService driving(g_App.vehicles.currentVehicle, [] { return int32_t(3); });
    EXPECT_EQ(CaptureKeyFile().i32(keyfile::HERO_VEHICLE), 3);
  }

  // An empty player name is no damage: the check accepts the file and puts "Player" into the copy
  // it returns. This loop and the one for noNameEnd index the bytes from 0, so they hold only
  // while the name is the file's first field.
  KeyFile unnamed = good;
  for (size_t i = 0; i < keyfile::PLAYER_NAME_SIZE; ++i) unnamed.bytes[i] = 0;
  ASSERT_TRUE(CheckKeyFile(unnamed.bytes.data(), unnamed.bytes.size(), read, error));
  EXPECT_EQ(read.text(keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE), "Player");

  // Each call starts from the good key and changes one 32-bit field, floats included, which are
  // given as their bit patterns. In the cases below 0x7fc00000 and 0xffc00000 are NaNs, 0x7f800000
  // is infinity and 0xbf800000 is -1.0.
  auto changed = [&](size_t at, uint32_t value) {
    KeyFile k = good;
    k.setU32(at, value);
    return k;
  };
  KeyFile noNameEnd = good, noLevelEnd = good, outside = good;
  for (size_t i = 0; i < keyfile::PLAYER_NAME_SIZE; ++i) noNameEnd.bytes[i] = 'a';
  for (size_t i = 0; i < keyfile::LEVEL_FILE_SIZE; ++i) noLevelEnd.bytes[keyfile::LEVEL_FILE + i] = 'a';
  // The first ".." only cancels "levels" and the second one leaves the game folder, so looking at
  // the "levels/" prefix alone would let this name through.
  outside.setText(keyfile::LEVEL_FILE, keyfile::LEVEL_FILE_SIZE, "levels/../../x.txt");
  // The size is a column of its own because the cut file has the good key's bytes and differs only
  // in the length passed. The count of 256 is the smallest that is too large, since a list holds
  // at most 255 counted objectives.
  const struct {
    const char* name;
    KeyFile key;
    size_t size;
  } cases[] = {
      {"weapon slots of 37", changed(keyfile::WEAPON_SLOT_SIZE, 37), KEY_FILE_SIZE},
      {"tool effects of 4000", changed(keyfile::TOOL_EFFECT_SIZE, 4000), KEY_FILE_SIZE},
      {"hero 0 weapons of 0", changed(keyfile::HERO0_WEAPON_SIZE, 0), KEY_FILE_SIZE},
      {"hero 1 weapons of 72", changed(keyfile::HERO1_WEAPON_SIZE, 72), KEY_FILE_SIZE},
      {"objectives of 13", changed(keyfile::OBJECTIVE_SIZE, 13), KEY_FILE_SIZE},
      {"a player name without its end", noNameEnd, KEY_FILE_SIZE},
      {"a level name without its end", noLevelEnd, KEY_FILE_SIZE},
      {"a level outside levels", outside, KEY_FILE_SIZE},
      {"a cut file", good, KEY_FILE_SIZE - 1},
      {"a view kick that is no number", changed(keyfile::RECOIL_PITCH, 0x7fc00000u), KEY_FILE_SIZE},
      {"a zoom angle that is no number", changed(keyfile::ZOOM_ANGLE, 0x7f800000u), KEY_FILE_SIZE},
      {"a camera eye that is no number", changed(keyfile::CAMERA_EYE + 4, 0xffc00000u), KEY_FILE_SIZE},
      {"a zoom flag of 2", changed(keyfile::ZOOM_FLAG, 2), KEY_FILE_SIZE},
      {"256 objectives", changed(keyfile::OBJECTIVE_COUNT, 256), KEY_FILE_SIZE},
      {"a world time of -1 s", changed(keyfile::WORLD_TIME, 0xbf800000u), KEY_FILE_SIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CheckKeyFile(c.key.bytes.data(), c.size, read, error));
  }
}

TEST_F(SaveGameFixture, TheKeyFileCarriesTheWorldTimeTheViewKickTheZoomAndTheObjectives) {
  // The clock is shared by the whole test program, so its value is kept here and put back once the
  // early half of the load has been checked.
  const float runningTime = g_FrameTiming.gameTime;
  g_FrameTiming.gameTime = 75.5f;
  g_Objectives = ObjectiveList{};
  // Four calls leave two records: 501 is added, 502 becomes the main objective, 503 takes over its
  // record, and the second 501 finds its text already listed. Hence the count of 2, with 503 in
  // the second record.
  AddObjective(501, 0, 1);
  AddObjective(502, 1, 1);
  AddObjective(503, 1, 1);  // replaces the main objective
  AddObjective(501, 0, 1);  // already there
  g_Objectives.records[0].seen = 1;
  ASSERT_EQ(g_Objectives.count, 2u);
  g_ViewAngles.yawRecoil = 0.25f, g_ViewAngles.pitchRecoil = -0.5f;
  g_HeroZoom.state = 1, g_HeroZoom.angle = 12.5f;
  g_Camera.eye = D3DXVECTOR3(10, 20, 30);
  // The saved target is 500 units from the eye along z. Only the direction survives the load: the
  // restored target is set 100 units out, at z = 130.
  g_Camera.target = D3DXVECTOR3(10, 20, 530);
  g_TriggerActions.turretsOff = 1;  // trigger action 68
  const KeyFile key = CaptureKeyFile();
  // The byte's position is written as a number on purpose of the check: a moved field would
  // otherwise go unseen, because capture and apply would both follow the changed constant.
  EXPECT_EQ(key.bytes[10403], 1) << "the turrets' switch is item 53";
  // The objectives' bytes as the file lays them out.
  const uint8_t* second = key.bytes.data() + keyfile::OBJECTIVES + 12;
  // A record takes 12 bytes, so the second one starts 12 bytes into the list. Its middle field is
  // the text number, 503 = 0x01f7, lowest byte first.
  EXPECT_EQ((std::vector<uint8_t>(second, second + 12)),
            (std::vector<uint8_t>{1, 0, 0, 0, 0xf7, 0x01, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(key.u32(keyfile::OBJECTIVE_COUNT), 2u);

  // A level load deactivates the objectives and resets the view.
  ClearObjectives();
  EXPECT_EQ(g_Objectives.records[0].active, 0);
  g_ViewAngles = ViewAnglesState{};
  g_HeroZoom = HeroZoomState{};
  // A wrong count is planted so that the 2 checked below must come from the key file and can't be
  // left over from the capture.
  g_Objectives.count = 7;
  g_TriggerActions.turretsOff = 0;  // the level's release clears it
  // A new session's clock: the saved times of death and timers count from
  // the saved world time again.
  g_FrameTiming.gameTime = 3.0f;
  KeyFile read;
  std::string error;
  ASSERT_TRUE(CheckKeyFile(key.bytes.data(), key.bytes.size(), read, error)) << error;
  // The key file is applied in two halves around the level load. The clock belongs to the first,
  // because times in the level state are measured against it; the view, the zoom, the objectives
  // and the turrets' switch wait for the second, since loading a level resets them.
  ApplyKeyFileBeforeLevel(read);
  EXPECT_EQ(g_FrameTiming.gameTime, 75.5f);
  g_FrameTiming.gameTime = runningTime;
  ApplyKeyFileAfterLevel(read);
  EXPECT_EQ(g_ViewAngles.yawRecoil, 0.25f);
  EXPECT_EQ(g_ViewAngles.pitchRecoil, -0.5f);
  EXPECT_EQ(g_HeroZoom.state, 1);
  EXPECT_EQ(g_HeroZoom.angle, 12.5f);
  ASSERT_EQ(g_Objectives.count, 2u);
  EXPECT_EQ(g_Objectives.records[0].text, 501);
  EXPECT_EQ(g_Objectives.records[0].seen, 1);
  EXPECT_EQ(g_Objectives.records[1].text, 503);
  EXPECT_EQ(g_Objectives.records[1].kind, 1);
  // The view looks from the eye towards the saved target, 100 units out.
  EXPECT_EQ(g_Camera.eye, D3DXVECTOR3(10, 20, 30));
  EXPECT_EQ(g_Camera.target, D3DXVECTOR3(10, 20, 130));
  EXPECT_EQ(g_TriggerActions.turretsOff, 1) << "the loaded level's turrets stay switched off";
  // These are program-wide globals that MakeLevel doesn't touch, so the test sets them back itself
  // to keep the turrets, the objectives and the view from leaking into later tests.
  g_TriggerActions.turretsOff = 0;
  g_Objectives = ObjectiveList{};
  g_HeroZoom = HeroZoomState{};
  g_ViewAngles = ViewAnglesState{};
}

TEST(Objectives, AFullListCountsNoMoreAndAMainObjectiveIsReplaced) {
  g_Objectives = ObjectiveList{};
  // The first 255 calls fill records 0 to 254 and the count stops there. Each later call writes
  // into record 255 again, so after 300 calls it holds the last text, 1000 + 299 = 1299, and
  // nothing is written past the array.
  for (int32_t i = 0; i < 300; ++i) AddObjective(1000 + i, 0, 1);
  EXPECT_EQ(g_Objectives.count, OBJECTIVE_COUNT_MAX);
  EXPECT_EQ(g_Objectives.records[254].text, 1254);
  EXPECT_EQ(g_Objectives.records[255].text, 1299);  // the spare record, never counted
  g_Objectives = ObjectiveList{};
  AddObjective(7, 1, 1);
  AddObjective(8, 1, 1);
  EXPECT_EQ(g_Objectives.count, 1u);
  EXPECT_EQ(g_Objectives.records[0].text, 8);
  // After the clear the next objective must land in record 0 with a count of 1. A count of 2, or
  // text 8 still in place, would mean that the old main objective was still taken into account.
  ClearObjectives();
  AddObjective(9, 1, 1);  // the level load emptied the list
  EXPECT_EQ(g_Objectives.count, 1u);
  EXPECT_EQ(g_Objectives.records[0].text, 9);
  g_Objectives = ObjectiveList{};
}

// Every pair of the family records its calls and writes its name.
struct FamilyRecorder {
  std::vector<std::string> calls;
  // Both lambdas keep a pointer to this recorder and a copy of the name, so the recorder must
  // outlive any call through the two functions. Each pair writes its own name as the file's
  // content, which lets the load side check that it was given its own file.
  void Pair(std::function<bool(std::ostream&)>& save, std::function<bool(std::istream&)>& load, const std::string& n) {
    save = [this, n](std::ostream& out) { return calls.push_back("save " + n), bool(out << n); };
    load = [this, n](std::istream& in) {
      std::string got;
      in >> got;
      // The word found in the file is recorded, not the expected name, so a manager handed
      // another's file shows up in the list as that other name, and its false result fails the
      // load as well.
      calls.push_back("load " + got);
      return got == n;
    };
  }
};

TEST_F(SaveGameFixture, TheFamilyWritesAndReadsItsFilesInOrder) {
  FamilyRecorder r;
  r.Pair(g_App.script.saveScriptFactory, g_App.script.loadScriptFactory, "sfsav");
  r.Pair(g_App.effects.saveParticleEmitters, g_App.effects.loadParticleEmitters, "pesav");
  r.Pair(g_App.personControl.savePersonControllers, g_App.personControl.loadPersonControllers, "pcsav");
  r.Pair(g_App.scriptInterface.saveScriptInterface, g_App.scriptInterface.loadScriptInterface, "sisav");
  r.Pair(g_App.hero.saveHeroState, g_App.hero.loadHeroState, "mhsav");
  r.Pair(g_App.entity.saveAiObjects, g_App.entity.loadAiObjects, "aiobjsav");
  r.Pair(g_App.entity.saveEntityManager, g_App.entity.loadEntityManager, "emsav");
  // The vehicle records get a file path instead of a stream and open the file themselves, so they
  // can't go through Pair and have their own recording functions here.
  g_App.vehicles.saveVehicleRecords = [&](const std::string& f) {
    r.calls.push_back("save vhsav");
    TestDir::Write(f, "v");
    return true;
  };
  g_App.vehicles.loadVehicleRecords = [&](const std::string& f) { return r.calls.push_back("load vhsav"), true; };
  std::filesystem::create_directories("saves/save000");
  ASSERT_TRUE(SaveGameFamily("saves/save000/game.sav"));
  // The order differs between saving and loading: the entity manager is written last but read
  // second, right after the script factory. Both lists are compared whole, so a manager moved in
  // either direction fails the test.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"save sfsav", "save pesav", "save pcsav", "save sisav", "save mhsav",
                                               "save aiobjsav", "save vhsav", "save emsav"}));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator("saves/save000")) files.push_back(e.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(files.begin(), files.end());
  // The floating persons' drift is written by the persons' own library, so
  // always (an empty record list here).
  EXPECT_EQ(files, (std::vector<std::string>{"game.aiobjsav", "game.emsav", "game.flsav", "game.mhsav", "game.pcsav",
                                             "game.pesav", "game.sfsav", "game.sisav", "game.vhsav"}))
      << "no .mmsav, .tmsav or script-globals file";

  r.calls.clear();
  ASSERT_TRUE(LoadGameFamily("saves/save000/game.sav"));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"load sfsav", "load emsav", "load pesav", "load pcsav", "load sisav",
                                               "load mhsav", "load aiobjsav", "load vhsav"}));

  // A missing file leaves its manager alone; an unset pair writes nothing.
  std::filesystem::remove("saves/save000/game.pesav");
  g_App.hero.saveHeroState = nullptr;
  r.calls.clear();
  EXPECT_TRUE(LoadGameFamily("saves/save000/game.sav"));
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "load pesav"), 0);
  // Saving under another name starts a set of files with no earlier versions, so a missing
  // other.mhsav can only mean that the unset hero function was skipped. The load above still finds
  // the old game.mhsav.
  ASSERT_TRUE(SaveGameFamily("saves/save000/other.sav"));
  EXPECT_FALSE(std::filesystem::exists("saves/save000/other.mhsav"));

  // A manager that throws on its file is logged; the others are still read.
  g_App.hero.loadHeroState = [](std::istream&) -> bool { throw std::runtime_error("damaged"); };
  r.calls.clear();
  EXPECT_FALSE(LoadGameFamily("saves/save000/game.sav"));
  EXPECT_EQ(r.calls.back(), "load vhsav");
}

// A manager's file is written over the last save's: it holds only what the
// manager wrote now, and what a throwing manager wrote before it threw.
TEST_F(SaveGameFixture, AFamilyFileHoldsOnlyWhatItsManagerWroteThisTime) {
  std::filesystem::create_directories("saves/save000");
  // The old contents are far longer than the new ones, so a file opened without being emptied
  // would keep a tail of 'o' bytes after "hero" or "half".
  TestDir::Write("saves/save000/game.mhsav", std::string(4000, 'o'));
  TestDir::Write("saves/save000/game.emsav", std::string(4000, 'o'));
  g_App.hero.saveHeroState = [](std::ostream& out) { return bool(out << "hero"); };
  g_App.entity.saveEntityManager = [](std::ostream& out) -> bool {
    out << "half";
    throw std::runtime_error("cut short");
  };
  EXPECT_FALSE(SaveGameFamily("saves/save000/game.sav")) << "the throwing manager fails the save";
  EXPECT_EQ(TestDir::Read("saves/save000/game.mhsav"), "hero");
  EXPECT_EQ(TestDir::Read("saves/save000/game.emsav"), "half");
  // A file that cannot be made fails the save without asking its manager.
  bool asked = false;
  // The slot folder in the next call doesn't exist and isn't created for the caller, so opening
  // the file fails first. A manager asked before that would have its output lost.
  g_App.hero.saveHeroState = [&](std::ostream&) { return asked = true; };
  g_App.entity.saveEntityManager = nullptr;
  EXPECT_FALSE(SaveGameFamily("saves/no_such_slot/game.sav"));
  EXPECT_FALSE(asked);
}

TEST_F(SaveGameFixture, SaveAndLoadLastSaveRoundTripThroughTheSlot) {
  LevelFlags[3] = 33;
  g_ZonePortals[1].open = 1;
  GetPerson(0)->position = Vec3(5, 6, 7);
  GetPerson(0)->inventory[0][0][0] = 20;
  // The second argument of SaveGame names the slot whose other level files are carried along, here
  // the working slot 999. This file belongs to a level that isn't running, so it can reach slot 5
  // only by being copied.
  TestDir::Write("saves/save999/levels_other/c.sav", "other level");
  ASSERT_TRUE(SaveGame(5, 999));
  EXPECT_EQ(std::filesystem::file_size("saves/save005/last.sav"), KEY_FILE_SIZE);
  EXPECT_TRUE(std::filesystem::exists("saves/save005/a/b.sav"));
  EXPECT_TRUE(std::filesystem::exists("saves/save005/levels_other/c.sav")) << "the source slot's levels come over";
  EXPECT_FALSE(std::filesystem::exists("saves/save005_new"));

  savefixture::MakeLevel();
  std::vector<std::string> loaded;
  // The callback plays the level loader: it gets the level path stored in the key file and must be
  // called once. The tables were rebuilt just before, so the position and inventory checked below
  // come from the state file.
  LoadLastSave(5, [&](const std::string& level) {
    loaded.push_back(level);
    LoadSerializedEntities();  // what the level loader does at its end
    return true;
  });
  EXPECT_EQ(loaded, (std::vector<std::string>{"levels/a/b.txt"}));
  // LoadLastSave makes the given slot the current one, unlike LoadSavedSlot further down, which
  // ends on the working slot. The global is set back at the end for the tests that follow.
  EXPECT_EQ(CurrentSaveSlot, 5);
  EXPECT_EQ(LevelFlags[3], 33);
  EXPECT_EQ(g_ZonePortals[1].open, 1);
  EXPECT_EQ(GetPerson(0)->position, D3DXVECTOR3(5, 6, 7));
  EXPECT_EQ(GetPerson(0)->inventory[0][0][0], 20);
  CurrentSaveSlot = WORKING_SAVE_SLOT;
}

TEST_F(SaveGameFixture, AFailingSaveKeepsThePreviousSlotWhole) {
  ASSERT_TRUE(SaveGame(5, 999));
  const std::string before = TestDir::Read("saves/save005/last.sav");
  LevelFlags[0] = 1234;  // the key file would differ
  // One failing manager is enough to fail the whole save. The flag changed above makes the new key
  // file differ from the old one, so equal bytes afterwards prove that the failed save never
  // reached the slot, and its "_new" folder must be gone too.
  g_App.script.saveScriptFactory = [](std::ostream&) { return false; };
  EXPECT_FALSE(SaveGame(5, 999));
  EXPECT_EQ(TestDir::Read("saves/save005/last.sav"), before);
  EXPECT_FALSE(std::filesystem::exists("saves/save005_new"));
}

// A save that cannot be loaded leaves the running game as it is: no level is
// loaded, the working slot stays, nothing of the key file is applied.
TEST_F(SaveGameFixture, ASaveThatCannotBeLoadedLeavesTheRunningGameAsItWas) {
  TestDir::Write("levels/a.txt", "MAPD \"maps/a.map\"\n");
  ASSERT_TRUE(SaveGame(7, 999));
  const std::string key = TestDir::Read("saves/save007/last.sav");
  const std::string state = TestDir::Read("saves/save007/a/b.sav");
  ASSERT_FALSE(state.empty());
  // A file beside the game folder (the test's working folder), not in it.
  const std::string outside = std::filesystem::current_path().string() + "_outside.sav";
  TestDir::Write(outside, key);
  struct Damage {
    const char* name;
    std::function<void()> apply;
  };
  const std::vector<Damage> damages = {
      {"no key file", [] { std::filesystem::remove("saves/save007/last.sav"); }},
      {"a key file cut short", [&] { TestDir::Write("saves/save007/last.sav", key.substr(0, key.size() - 1)); }},
      {"a key file linked to the zero device",
       [] {
         std::filesystem::remove("saves/save007/last.sav");
         // Reading this device never reaches an end, so a loader that read until the end of the
         // file, before looking at what kind of file it is or at its size, would hang or run out
         // of memory here.
         std::filesystem::create_symlink("/dev/zero", "saves/save007/last.sav");
       }},
      {"a key file linked outside the game folder",
       [&] {
         std::filesystem::remove("saves/save007/last.sav");
         std::filesystem::create_symlink(outside, "saves/save007/last.sav");
       }},
      {"no state file of the level", [] { std::filesystem::remove("saves/save007/a/b.sav"); }},
      {"a damaged state file", [] { TestDir::Write("saves/save007/a/b.sav", "xx"); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // The damage before may have left a link under this name. Writing without removing it first
    // would follow the link and change its target instead of restoring a plain key file in the
    // slot.
    std::filesystem::remove("saves/save007/last.sav");
    TestDir::Write("saves/save007/last.sav", key);
    TestDir::Write("saves/save007/a/b.sav", state);
    d.apply();
    CurrentSaveSlot = WORKING_SAVE_SLOT;
    LevelFlags[3] = 44;
    int loads = 0;
    // The callback counts its calls and reports success, so a count of zero shows that the slot
    // was refused before any level loading began.
    LoadLastSave(7, [&](const std::string&) { return ++loads, true; });
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(CurrentSaveSlot, WORKING_SAVE_SLOT);
    EXPECT_EQ(LevelFlags[3], 44);
    // Loaded as the player loads a slot (quick load, load menu), the refused
    // slot leaves the working slot's files as they were.
    TestDir::Write("saves/save999/running.txt", "the running game's");
    const std::map<std::string, std::string> working = SlotFiles(WORKING_SAVE_SLOT);
    LoadSavedSlot(7, [&](const std::string&) { return ++loads, true; });
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(SlotFiles(WORKING_SAVE_SLOT), working);
    EXPECT_EQ(LevelFlags[3], 44);
  }
  // A whole slot replaces the working slot and loads from there.
  std::filesystem::remove("saves/save007/last.sav");
  TestDir::Write("saves/save007/last.sav", key);
  TestDir::Write("saves/save007/a/b.sav", state);
  int loads = 0;
  // For a slot that can be loaded the working slot is replaced, not merged: it receives the key
  // and state files of slot 7, and running.txt, which slot 7 doesn't have, must be gone.
  LoadSavedSlot(7, [&](const std::string&) { return ++loads, true; });
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(CurrentSaveSlot, WORKING_SAVE_SLOT);
  EXPECT_EQ(TestDir::Read("saves/save999/last.sav"), key);
  EXPECT_EQ(TestDir::Read("saves/save999/a/b.sav"), state);
  EXPECT_FALSE(std::filesystem::exists("saves/save999/running.txt"));
  std::filesystem::remove(outside);
  CurrentSaveSlot = WORKING_SAVE_SLOT;
}

// A save stopped after any step of the slot replacement (a kill, a power cut)
// leaves, once the next start has repaired the saves folder, a slot that loads:
// the previous save up to the moment the new one is in place, the new one after.
TEST_F(SaveGameFixture, ASaveStoppedAtAnyStepLeavesALoadableSlot) {
  LevelFlags[3] = 1;
  ASSERT_TRUE(SaveGame(5, 999));
  // The steps stand in the order in which a save goes through them. Only the last one comes after
  // the new folder has taken the slot's name, so it is the only one after which the new save is
  // expected.
  const SaveStep steps[] = {SaveStep::FilesWritten, SaveStep::KeyWritten, SaveStep::Synced, SaveStep::OldSetAside,
                            SaveStep::NewInPlace};
  for (SaveStep stop : steps) {
    SCOPED_TRACE(int(stop));
    const std::string previous = TestDir::Read("saves/save005/last.sav");
    LevelFlags[3] = 2;
    // The check is asked at each step and false stops the save there, which SaveGame reports as a
    // failure. It must be taken out again before the later saves, or they would stop at the same
    // step.
    SetSaveStepCheck([stop](SaveStep step) { return step != stop; });
    EXPECT_FALSE(SaveGame(5, 999));
    SetSaveStepCheck(nullptr);
    // This does the work of the next start. After OldSetAside the previous save has been moved
    // aside and the new one isn't in place yet, so the repair has to settle which of them gets the
    // slot's name; the checks below expect the previous one.
    RepairSaveSlots("saves");
    for (const char* left : {"saves/save005_old", "saves/save005_new"})
      EXPECT_FALSE(std::filesystem::exists(left)) << left;
    const bool newInPlace = stop == SaveStep::NewInPlace;
    if (!newInPlace) EXPECT_EQ(TestDir::Read("saves/save005/last.sav"), previous);

    LevelFlags[3] = 0;
    savefixture::MakeLevel();
    int loads = 0;
    LoadLastSave(5, [&](const std::string&) {
      ++loads;
      LoadSerializedEntities();
      return true;
    });
    EXPECT_EQ(loads, 1);
    // The flag tells which save was loaded: 1 was stored by the last complete save and 2 by the
    // stopped one, while the fresh level has 0.
    EXPECT_EQ(LevelFlags[3], newInPlace ? 2 : 1);
    CurrentSaveSlot = WORKING_SAVE_SLOT;
    // The next save starts again from the previous one.
    LevelFlags[3] = 1;
    // After the round that stopped at NewInPlace the slot holds the flag value 2. Saving again
    // with 1 gives each round the same starting point, whatever step the one before it stopped at.
    ASSERT_TRUE(SaveGame(5, 999));
  }
}

}  // namespace

// A person in the middle of a fight keeps its chase target, its loaded weapon
// and its combat memory (whom it saw and heard, where and when, its switches)
// through the state file; a saved person index outside the table reads as
// none.
TEST_F(SaveGameFixture, APersonsCombatMemoryAndChaseTargetComeBack) {
  Person& soldier = *GetPerson(1);
  // Index 0 is the main hero, so a target of 0 is a real person and must not be mistaken for
  // "none", which is -1.
  soldier.aiTarget = 0;
  soldier.weaponAmmo = 17;
  soldier.magazine = 5;
  soldier.reloading = 1;
  PersonCombatState& memory = CombatState(1);
  memory.lastTarget = 0;
  memory.heardTarget = 0;
  memory.lastAttacker = 0;
  memory.lastSeenPosition = Vec3(10, 0, 20);
  memory.heardPosition = Vec3(-5, 0, 7);
  memory.lastSeenTime = 3.5f;
  memory.lastAlertTime = 2.0f;
  memory.startleTime = 1.25f;
  memory.dormant = 1;
  memory.holdPosition = 1;
  memory.sideCounter = 3;
  memory.crouchTimer = 1;
  memory.crouchDuration = 0.75f;
  memory.alarmFlag = 1200;
  memory.targetLogged = 1;
  const std::vector<uint8_t> image = WriteLevelState();
  // The same person naming persons outside the table.
  soldier.aiTarget = 5000;
  // The bad indices cover both ends of the range: 5000 and PERSON_TABLE_SIZE, the first index past
  // the table, on one side and -7 on the other. They are written to the image as they are and
  // turned into -1 when it is read.
  memory.lastTarget = memory.heardTarget = -7;
  memory.lastAttacker = PERSON_TABLE_SIZE;
  const std::vector<uint8_t> outside = WriteLevelState();

  savefixture::MakeLevel();
  EXPECT_EQ(CombatState(1).lastTarget, -1) << "a new person starts with a fresh memory";
  std::string error;
  ASSERT_TRUE(ReadLevelState(image.data(), image.size(), false, error)) << error;
  // The person and its memory are looked up again instead of using the references from above,
  // because MakeLevel has allocated the slots anew in between.
  const Person& p = *GetPerson(1);
  EXPECT_EQ(p.aiTarget, 0);
  EXPECT_EQ(p.weaponAmmo, 17);
  EXPECT_EQ(p.magazine, 5);
  EXPECT_EQ(p.reloading, 1);
  const PersonCombatState& c = CombatState(1);
  EXPECT_EQ(c.lastTarget, 0);
  EXPECT_EQ(c.heardTarget, 0);
  EXPECT_EQ(c.lastAttacker, 0);
  EXPECT_EQ(c.lastSeenPosition, Vec3(10, 0, 20));
  EXPECT_EQ(c.heardPosition, Vec3(-5, 0, 7));
  EXPECT_EQ(c.lastSeenTime, 3.5f);
  EXPECT_EQ(c.lastAlertTime, 2.0f);
  EXPECT_EQ(c.startleTime, 1.25f);
  EXPECT_EQ(c.dormant, 1);
  EXPECT_EQ(c.holdPosition, 1);
  EXPECT_EQ(c.sideCounter, 3);
  EXPECT_EQ(c.crouchTimer, 1);
  EXPECT_EQ(c.crouchDuration, 0.75f);
  EXPECT_EQ(c.alarmFlag, 1200);
  EXPECT_EQ(c.targetLogged, 1);
  EXPECT_EQ(CombatState(0).lastTarget, -1) << "the hero's memory stays its own";

  savefixture::MakeLevel();
  // Unlike a damaged name or count, an index outside the table doesn't refuse the image: the load
  // succeeds and only the link to the other person is dropped.
  ASSERT_TRUE(ReadLevelState(outside.data(), outside.size(), false, error)) << error;
  EXPECT_EQ(GetPerson(1)->aiTarget, -1);
  EXPECT_EQ(CombatState(1).lastTarget, -1);
  EXPECT_EQ(CombatState(1).heardTarget, -1);
  EXPECT_EQ(CombatState(1).lastAttacker, -1);
}

// With a physics object the family's physics pair (its bodies' archive and the
// scene file beside it) is written after the hero state and before the AI
// objects, and read back right after the script factory, leaving the next
// step to re-arm the scene.
TEST_F(SaveGameFixture, ThePhysicsFilesComeBetweenTheHeroStateAndTheAiObjects) {
  const uint8_t available = PhysicsAvailable;
  PhysicsAvailable = 1;
  auto physics = std::make_unique<Physics>();
  FamilyRecorder r;
  bool saved = false, read = false;
  // Each call first notes the physics files written or read since the last one.
  auto notePhysics = [&] {
    if (!saved && std::filesystem::exists("saves/save000/game.phsave")) {
      saved = true;
      r.calls.push_back(std::filesystem::exists("saves/save000/game.xml") ? "save phsave xml" : "save phsave");
    }
    if (!read && !physics->m_runArmed) {
      read = true;
      r.calls.push_back("load phsave");
    }
  };
  r.Pair(g_App.script.saveScriptFactory, g_App.script.loadScriptFactory, "sfsav");
  r.Pair(g_App.effects.saveParticleEmitters, g_App.effects.loadParticleEmitters, "pesav");
  r.Pair(g_App.personControl.savePersonControllers, g_App.personControl.loadPersonControllers, "pcsav");
  r.Pair(g_App.scriptInterface.saveScriptInterface, g_App.scriptInterface.loadScriptInterface, "sisav");
  r.Pair(g_App.hero.saveHeroState, g_App.hero.loadHeroState, "mhsav");
  r.Pair(g_App.entity.saveAiObjects, g_App.entity.loadAiObjects, "aiobjsav");
  r.Pair(g_App.entity.saveEntityManager, g_App.entity.loadEntityManager, "emsav");
  // The recording functions are wrapped so that each looks for physics traces before it adds its
  // own entry. While saving, the AI objects' call is the first to find the archive, which puts
  // "save phsave xml" between the hero's entry and theirs.
  for (auto* save : {&g_App.script.saveScriptFactory, &g_App.effects.saveParticleEmitters,
                     &g_App.personControl.savePersonControllers, &g_App.scriptInterface.saveScriptInterface,
                     &g_App.hero.saveHeroState, &g_App.entity.saveAiObjects, &g_App.entity.saveEntityManager})
    *save = [&notePhysics, inner = *save](std::ostream& out) { return notePhysics(), inner(out); };
  for (auto* load : {&g_App.script.loadScriptFactory, &g_App.effects.loadParticleEmitters,
                     &g_App.personControl.loadPersonControllers, &g_App.scriptInterface.loadScriptInterface,
                     &g_App.hero.loadHeroState, &g_App.entity.loadAiObjects, &g_App.entity.loadEntityManager})
    *load = [&notePhysics, inner = *load](std::istream& in) { return notePhysics(), inner(in); };

  // The flag must be set before the save begins. If it were false, the first wrapped call would
  // already record "load phsave", and the later load would leave no trace to find.
  physics->m_runArmed = true;
  std::filesystem::create_directories("saves/save000");
  ASSERT_TRUE(SaveGameFamily("saves/save000/game.sav"));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"save sfsav", "save pesav", "save pcsav", "save sisav", "save mhsav",
                                               "save phsave xml", "save aiobjsav", "save emsav"}));
  r.calls.clear();
  ASSERT_TRUE(LoadGameFamily("saves/save000/game.sav"));
  // The script factory's call still sees the flag set and the entity manager's call finds it
  // cleared, so the physics files were read between those two.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"load sfsav", "load phsave", "load emsav", "load pesav", "load pcsav",
                                               "load sisav", "load mhsav", "load aiobjsav"}));
  // The physics object is destroyed while PhysicsAvailable still has the value it was created
  // under, and only then does the global go back to what it was before the test.
  physics.reset();
  PhysicsAvailable = available;
}
