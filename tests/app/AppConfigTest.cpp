#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "App/Config.h"
#include "Misc/LogMgr.h"
#include "Platform/LittleEndian.h"
#include "tests/TestDir.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameConfig = GameConfigData{};
    std::memset(ActionKeyTable, 0, sizeof ActionKeyTable);
    MapBuildMode = false;
    std::filesystem::create_directories("saves");
  }
  TestDir dir_;
};

std::string Bytes(const le::Writer& w) { return std::string(reinterpret_cast<const char*>(w.data().data()), w.size()); }

// The 32-bit fields of the record that hold a small range (offset, largest
// value), as the options dialog, the menus and the console give them.
struct RangedField {
  size_t offset;
  int32_t high;
};
const RangedField kRangedFields[] = {
    {4, 1},   {8, 1},   {12, 1},  {16, 1},  {20, 1},    {32, 1},    {36, 2},  {40, 6},   {44, 8},  {48, 4},
    {52, 3},  {56, 2},  {60, 2},  {64, 1},  {68, 1},    {72, 1},    {76, 16}, {80, 100}, {84, 1},  {100, 1},
    {104, 1}, {108, 7}, {112, 3}, {116, 1}, {120, 1},   {124, 100}, {129, 3}, {133, 3},  {137, 7}, {142, 6},
    {146, 1}, {158, 3}, {162, 1}, {166, 1}, {170, 100}, {174, 100}, {178, 1}, {383, 1},  {387, 1}, {398, 1}};

// A 402-byte record whose bytes differ from their neighbours and from the
// forced values where the field's range allows, every field in its range,
// with sane mouse settings and terminated names.
std::string PatternRecord() {
  std::string r(CONFIG_RECORD_SIZE, 0);
  for (size_t i = 0; i < r.size(); ++i) r[i] = char((i * 7 + 3) & 0xFF);
  for (const RangedField& f : kRangedFields) {
    uint8_t value[4];
    le::store_u32(value, uint32_t((f.offset / 4 + 1) % uint32_t(f.high + 1)));
    r.replace(f.offset, 4, reinterpret_cast<const char*>(value), 4);
  }
  r[128] = 1;                                               // nPatches
  r[141] = 2;                                               // characterClass
  for (size_t k = 182; k < 310; ++k) r[k] = char(k - 150);  // key codes 32..159
  r[393] = 1, r[395] = 0, r[396] = 1;                       // windowed, dof, video
  r[398] = 1;                                               // HDR quality
  le::Writer w;
  w.f32(2.5f);
  w.f32(-3.0f);
  w.text("Ada", 32);
  w.text("Lobby", 32);
  r.replace(311, w.size(), Bytes(w));
  r[391] = 1;  // HDR on
  return r;
}

uint32_t U32At(const std::string& s, size_t off) {
  return le::load_u32(reinterpret_cast<const uint8_t*>(s.data()) + off);
}

}  // namespace

TEST_F(ConfigTest, RecordRoundTripsFieldByFieldAtItsOffsets) {
  const std::string file = PatternRecord();
  TestDir::Write(CONFIG_FILE, file);
  EXPECT_EQ(LoadConfig(), 0);

  // Fields land where the record puts them, including those after the
  // single-byte fields that break the 4-byte rhythm.
  EXPECT_EQ(uint32_t(GameConfig.tripleBuffering), U32At(file, 4));
  EXPECT_EQ(uint32_t(GameConfig.musicVolume), U32At(file, 124));
  EXPECT_EQ(GameConfig.nPatches, uint8_t(file[128]));
  EXPECT_EQ(uint32_t(GameConfig.modelRenderLevel), U32At(file, 129));
  EXPECT_EQ(uint32_t(GameConfig.saveSlot), U32At(file, 137));
  EXPECT_EQ(GameConfig.characterClass, uint8_t(file[141]));
  EXPECT_EQ(uint32_t(GameConfig.refreshRate), U32At(file, 142));
  EXPECT_EQ(uint32_t(GameConfig.objShadows), U32At(file, 178));
  EXPECT_EQ(ActionKeyTable[0], uint8_t(file[182]));
  EXPECT_EQ(ActionKeyTable[127], uint8_t(file[309]));
  EXPECT_EQ(GameConfig.dialogShown, uint8_t(file[310]));
  EXPECT_FLOAT_EQ(GameConfig.mouseSensitivity, 2.5f);
  EXPECT_FLOAT_EQ(GameConfig.mouseSetting2, -3.0f);
  EXPECT_STREQ(GameConfig.playerName, "Ada");
  EXPECT_STREQ(GameConfig.gameName, "Lobby");
  EXPECT_EQ(uint32_t(GameConfig.bumpLevel), U32At(file, 383));
  EXPECT_EQ(uint32_t(GameConfig.parallax), U32At(file, 387));
  EXPECT_EQ(GameConfig.reserved, uint8_t(file[392]));
  EXPECT_EQ(GameConfig.deffered, uint8_t(file[397]));
  EXPECT_EQ(uint32_t(GameConfig.hdrQuality), U32At(file, 398));

  // Forced at load.
  EXPECT_EQ(GameConfig.color32, 1);
  EXPECT_EQ(GameConfig.postProcessing, 1);
  EXPECT_EQ(GameConfig.hardwareVertexProcessing, 1);
  EXPECT_EQ(GameConfig.grass, 1);
  EXPECT_EQ(GameConfig.mapSetting, 0.0f);
  EXPECT_EQ(GameConfig.grassRange, 25);
  EXPECT_EQ(GameConfig.vegetationAnimation, 1);
  EXPECT_EQ(GameConfig.occlude, 0);
  EXPECT_EQ(GameConfig.physics, 1);
  EXPECT_EQ(GameConfig.hdr, 2);  // HDR quality set and HDR on

  SaveConfig(1);
  const std::string saved = TestDir::Read(CONFIG_FILE);
  ASSERT_EQ(saved.size(), CONFIG_RECORD_SIZE);
  EXPECT_EQ(saved[310], 1);  // the argument, not the stored value
  // Apart from the forced fields and field 49, saving reproduces the file.
  const struct {
    size_t off, size;
  } kChanged[] = {{0, 4},   {24, 4},  {28, 4},  {88, 4},  {92, 4}, {96, 4},
                  {150, 4}, {154, 4}, {310, 1}, {391, 1}, {394, 1}};
  std::string a = file, b = saved;
  for (const auto& c : kChanged) {
    a.replace(c.off, c.size, c.size, '\0');
    b.replace(c.off, c.size, c.size, '\0');
  }
  EXPECT_EQ(a, b);
}

// A short file is damaged: it is logged, kept beside as config.cfg.bad, and
// the defaults are taken (with the values forced at every load).
TEST_F(ConfigTest, ShortFileIsKeptBesideAndTheDefaultsAreTaken) {
  SetLogMgr(new LogMgr("log.html"));
  GameConfig.soundOn = 7;
  GameConfig.musicVolume = 55;
  GameConfig.objShadows = 3;
  std::strcpy(GameConfig.gameName, "Mine");
  SetStartupActionKeys();
  const std::string full = PatternRecord();
  TestDir::Write(CONFIG_FILE, full.substr(0, 100));
  LoadConfig();
  SetLogMgr(nullptr);
  const std::string log = TestDir::Read("log.html");
  EXPECT_NE(log.find("is damaged: 100 of 402 bytes"), std::string::npos) << log;
  EXPECT_EQ(TestDir::Read(std::string(CONFIG_FILE) + ".bad"), full.substr(0, 100));

  const GameConfigData defaults;
  EXPECT_EQ(GameConfig.resolution, defaults.resolution);
  EXPECT_EQ(GameConfig.soundOn, defaults.soundOn);
  EXPECT_EQ(GameConfig.musicVolume, defaults.musicVolume);
  EXPECT_EQ(GameConfig.objShadows, defaults.objShadows);
  EXPECT_STREQ(GameConfig.gameName, defaults.gameName);
  EXPECT_EQ(ActionKeyTable[0], 200);  // the key map is unread: start-up keys stay
  EXPECT_EQ(ActionKeyTable[5], 241);  // and the unbound actions get their defaults

  EXPECT_EQ(GameConfig.color32, 1);
  EXPECT_EQ(GameConfig.postProcessing, 1);
  EXPECT_EQ(GameConfig.grass, 1);
  EXPECT_EQ(GameConfig.mapSetting, 0.0f);
  EXPECT_EQ(GameConfig.grassRange, 25);
  EXPECT_EQ(GameConfig.hardwareVertexProcessing, 1);
  EXPECT_EQ(GameConfig.vegetationAnimation, 1);
  EXPECT_EQ(GameConfig.occlude, 0);
  EXPECT_EQ(GameConfig.physics, 1);
  // The values set on the way through the record are set even without bytes.
  EXPECT_FLOAT_EQ(GameConfig.mouseSensitivity, 0.005f);
  EXPECT_STREQ(GameConfig.playerName, "Player");
}

// Every field is range-checked before use: a value outside its range takes the
// field's default, the file is logged as damaged and kept beside; the fields
// in range stay the player's.
TEST_F(ConfigTest, FieldsOutOfRangeTakeTheirDefaults) {
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
    int32_t GameConfigData::*field;
  };
  const Case cases[] = {
      {"soundVolume", 174, 0x7fffffffu, &GameConfigData::soundVolume},
      {"musicVolume", 124, 101, &GameConfigData::musicVolume},
      {"effectsVolume", 170, uint32_t(-1), &GameConfigData::effectsVolume},
      {"resolution", 40, 7, &GameConfigData::resolution},
      {"textureQuality", 52, 0x80000000u, &GameConfigData::textureQuality},
      {"shadingQuality", 133, 40, &GameConfigData::shadingQuality},
      {"saveSlot", 137, 8, &GameConfigData::saveSlot},
  };
  const GameConfigData defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(std::string(CONFIG_FILE) + ".bad");
    std::string file = PatternRecord();
    uint8_t value[4];
    le::store_u32(value, c.value);
    file.replace(c.offset, 4, reinterpret_cast<const char*>(value), 4);
    TestDir::Write(CONFIG_FILE, file);
    SetLogMgr(new LogMgr("log.html"));
    LoadConfig();
    SetLogMgr(nullptr);
    EXPECT_EQ(GameConfig.*c.field, defaults.*c.field);
    EXPECT_EQ(uint32_t(GameConfig.tripleBuffering), U32At(file, 4));  // a field in range stays
    EXPECT_EQ(TestDir::Read(std::string(CONFIG_FILE) + ".bad"), file);
    const std::string log = TestDir::Read("log.html");
    EXPECT_NE(log.find(std::string("out of range: ") + c.name), std::string::npos) << log;
  }
  // A whole file in range is no damage.
  std::filesystem::remove(std::string(CONFIG_FILE) + ".bad");
  TestDir::Write(CONFIG_FILE, PatternRecord());
  LoadConfig();
  EXPECT_FALSE(std::filesystem::exists(std::string(CONFIG_FILE) + ".bad"));
}

TEST_F(ConfigTest, MouseSensitivityOutsideZeroToTenBecomesTheDefault) {
  const struct {
    float stored, loaded;
  } kCases[] = {{0.0f, 0.005f}, {-1.0f, 0.005f}, {10.5f, 0.005f}, {NAN, 0.005f},
                {10.0f, 10.0f}, {0.3f, 0.3f},    {1e-6f, 1e-6f}};
  for (const auto& c : kCases) {
    GameConfig.mouseSensitivity = c.stored;
    SaveConfig(1);
    GameConfig.mouseSensitivity = 123.0f;
    LoadConfig();
    EXPECT_EQ(GameConfig.mouseSensitivity, c.loaded) << "stored " << c.stored;
  }
  // A refused sensitivity is named in the damage row.
  GameConfig.mouseSensitivity = -1.0f;
  SaveConfig(1);
  SetLogMgr(new LogMgr("log.html"));
  LoadConfig();
  SetLogMgr(nullptr);
  const std::string log = TestDir::Read("log.html");
  EXPECT_NE(log.find("out of range: mouseSensitivity -1.0"), std::string::npos) << log;
}

TEST_F(ConfigTest, NamesAreTerminatedAndBounded) {
  std::string file = PatternRecord();
  file.replace(319, 32, 32, 'p');  // no terminating zero in either name
  file.replace(351, 32, 32, 'g');
  TestDir::Write(CONFIG_FILE, file);
  LoadConfig();
  EXPECT_EQ(std::string(GameConfig.playerName), std::string(PLAYER_NAME_MAX, 'p'));
  EXPECT_EQ(std::string(GameConfig.gameName), std::string(31, 'g'));

  file.replace(319, 32, 32, '\0');
  TestDir::Write(CONFIG_FILE, file);
  LoadConfig();
  EXPECT_STREQ(GameConfig.playerName, "Player");
}

TEST_F(ConfigTest, MissingFileFallsBackToTheDefaultFileAndShowsTheDialog) {
  std::string file = PatternRecord();
  file[310] = 1;  // the dialog was shown when this file was made
  TestDir::Write(CONFIG_DEFAULT_FILE, file);
  LoadConfig();
  EXPECT_EQ(uint32_t(GameConfig.resolution), U32At(file, 40));
  EXPECT_EQ(GameConfig.dialogShown, 0);

  // A saved configuration is preferred to the default one.
  GameConfig.resolution = 4;
  SaveConfig(1);
  GameConfig.resolution = 0;
  LoadConfig();
  EXPECT_EQ(GameConfig.resolution, 4);
  EXPECT_EQ(GameConfig.dialogShown, 1);
}

TEST_F(ConfigTest, FirstRunWithoutAnyFileBindsEveryDefaultKey) {
  SetStartupActionKeys();
  GameConfig.dialogShown = 1;
  LoadConfig();
  const uint8_t kDefaults[28] = {200, 208, 203, 205, 157, 241, 240, 242, 28, 26, 27, 22, 210, 46,
                                 47,  19,  2,   3,   4,   5,   6,   7,   8,  9,  63, 67, 239, 238};
  for (int a = 0; a < 28; ++a) EXPECT_EQ(ActionKeyTable[a], kDefaults[a]) << "action " << a;
  EXPECT_EQ(ActionKeyTable[5], 241);  // jump
  EXPECT_EQ(ActionKeyTable[6], 240);  // fire
  EXPECT_EQ(ActionKeyTable[28], 0);
  EXPECT_EQ(GameConfig.dialogShown, 0);
}

TEST_F(ConfigTest, RecordWithoutTheFirstThreeKeysGetsDefaultsOnlyForUnboundActions) {
  std::string file = PatternRecord();
  file.replace(182, 128, 128, '\0');
  file[182 + 4] = char(30);   // action 4 bound to A
  file[182 + 6] = char(242);  // action 6 bound to the middle button
  file[182 + 40] = char(50);  // an action beyond the default table
  TestDir::Write(CONFIG_FILE, file);
  LoadConfig();
  EXPECT_EQ(ActionKeyTable[0], 200);
  EXPECT_EQ(ActionKeyTable[3], 205);
  EXPECT_EQ(ActionKeyTable[4], 30);
  EXPECT_EQ(ActionKeyTable[5], 241);
  EXPECT_EQ(ActionKeyTable[6], 242);
  EXPECT_EQ(ActionKeyTable[27], 238);
  EXPECT_EQ(ActionKeyTable[40], 50);
}

TEST_F(ConfigTest, MapBuildModeNeverSaves) {
  MapBuildMode = true;
  SaveConfig(1);
  EXPECT_FALSE(std::filesystem::exists(CONFIG_FILE));
}

// A file cut short by a crash during a save (0 or 1 byte, or ending inside the
// key table) binds every unbound default key as if there were no file, and
// saves back whole.
TEST_F(ConfigTest, FileTooShortForTheKeyTableBindsTheDefaultKeys) {
  const uint8_t kDefaults[28] = {200, 208, 203, 205, 157, 241, 240, 242, 28, 26, 27, 22, 210, 46,
                                 47,  19,  2,   3,   4,   5,   6,   7,   8,  9,  63, 67, 239, 238};
  for (size_t length : {size_t(0), size_t(1), size_t(200)}) {
    SCOPED_TRACE(length);
    std::memset(ActionKeyTable, 0, sizeof ActionKeyTable);
    SetStartupActionKeys();
    TestDir::Write(CONFIG_FILE, PatternRecord().substr(0, length));
    LoadConfig();
    for (int a = 0; a < 28; ++a) EXPECT_EQ(ActionKeyTable[a], kDefaults[a]) << "action " << a;
    ASSERT_TRUE(SaveConfig(1));
    EXPECT_EQ(TestDir::Read(CONFIG_FILE).size(), CONFIG_RECORD_SIZE);
  }
}

// A save that cannot be made says why in the log, and leaves the file that
// was there as it was.
TEST_F(ConfigTest, FailedSaveIsLoggedAndKeepsTheOldFile) {
  std::filesystem::create_directories("scripts");
  auto* log = SetLogMgr(new LogMgr("scripts/log.html"));
  struct Case {
    const char* name;
    void (*arrange)();
    const char* cause;
  };
  const Case cases[] = {
      {"no saves folder", [] { std::filesystem::remove_all("saves"); }, "can't create \"saves/config.cfg.tmp\""},
      {"a folder where the temporary file goes", [] { std::filesystem::create_directories("saves/config.cfg.tmp"); },
       "can't create"},
      {"a folder where the settings go",
       [] {
         std::filesystem::remove(CONFIG_FILE);
         std::filesystem::create_directories("saves/config.cfg/inside");
       },
       "can't replace \"saves/config.cfg\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("saves");
    std::filesystem::create_directories("saves");
    TestDir::Write(CONFIG_FILE, PatternRecord());
    c.arrange();
    const std::string before = std::filesystem::is_regular_file(CONFIG_FILE) ? TestDir::Read(CONFIG_FILE) : "";
    EXPECT_FALSE(SaveConfig(1));
    if (!before.empty()) {
      EXPECT_EQ(TestDir::Read(CONFIG_FILE), before);
    }
    EXPECT_FALSE(std::filesystem::exists("saves/config.cfg.tmp") &&
                 std::filesystem::is_regular_file("saves/config.cfg.tmp"));
    const std::string html = TestDir::Read("scripts/log.html");
    EXPECT_NE(html.find(HtmlEscape(std::string("The settings were not saved: ") + c.cause)), std::string::npos) << html;
  }
  delete log;
  std::filesystem::remove_all("saves");
  std::filesystem::create_directories("saves");
  EXPECT_TRUE(SaveConfig(1));
  EXPECT_EQ(TestDir::Read(CONFIG_FILE).size(), CONFIG_RECORD_SIZE);
  EXPECT_FALSE(std::filesystem::exists("saves/config.cfg.tmp"));
}
