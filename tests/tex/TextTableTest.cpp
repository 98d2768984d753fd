// UTF-16 text tables and the material table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Misc/Services.h"
#include "Render/TablesWiring.h"
#include "Render/TextTables.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

// A UTF-16 little-endian file with a byte-order mark and CR LF line ends.
void WriteUtf16(const std::string& file, const std::vector<std::u16string>& lines) {
  std::string bytes = "\xFF\xFE";
  for (const std::u16string& l : lines) {
    for (char16_t c : l + u"\r\n") {
      bytes.push_back(char(c & 0xFF));
      bytes.push_back(char(c >> 8));
    }
  }
  TestDir::Write(file, bytes);
}

std::u16string Text(const char* file, int id, char16_t fill = u'?') {
  std::vector<char16_t> buf(TEXT_BUFFER_CHARS, fill);
  buf[0] = u'?';
  buf[1] = 0;
  LoadTextById(file, id, buf.data());
  return std::u16string(buf.data());
}

TEST(TextTables, LinesAreReadByIdWithTypographicCharactersMapped) {
  TestDir dir;
  std::u16string longLine(5000, u'x');
  std::u16string longWord(9000, u'w');
  WriteUtf16("txt/system.txt", {u"7 second line",
                                u"12 Press \u00ABuse\u00BB \u2013 or wait\u2026",
                                u"3 " + longLine,
                                u"3 a later line with the same id",
                                u"40",
                                u"41 \u0416\u0443\u0440\u043D\u0430\u043B \u201Cquoted\u201D",
                                u"not a number",
                                u"50 " + longWord});
  struct Case {
    int id;
    std::u16string expected;
  } cases[] = {
      {7, u"second line"},
      {12, u"Press \"use\" - or wait."},
      {3, longLine.substr(0, 4095)},
      {40, u""},
      {41, u"\u0416\u0443\u0440\u043D\u0430\u043B \u201Cquoted\u201D"},
      {99, u""},  // no line carries it: empty
  };
  for (const Case& c : cases) EXPECT_EQ(Text("txt/system.txt", c.id), c.expected) << c.id;
  // The 9000-character first word is never copied whole into the buffer.
  EXPECT_EQ(Text("txt/system.txt", 50), longWord.substr(0, 4095));
  // A missing table leaves the buffer alone.
  EXPECT_EQ(Text("txt/none.txt", 7), u"?");
  // File names resolve case-insensitively.
  EXPECT_EQ(Text("TXT/System.txt", 7), u"second line");
}

TEST(TextTables, MaterialsLoadFromTheMaterialFile) {
  TestDir dir;
  TestDir::Write("txt/materialnum.txt",
                 "0 concrete\r\n"
                 "SHOOT_EMT1 emitters/hit_concrete.emt\r\n"
                 "PHYS_PARAMS 0.25 2 3\r\n"
                 "1 metal\r\n"
                 "SHOOT_EMT1 emitters/hit_metal.emt\r\n"
                 "SHOOT_EMT2 emitters/spark.emt\r\n"
                 "GRANATA_EMT1 emitters/boom.emt\r\n"
                 "GRANATA_EMT2 emitters/boom2.emt\r\n"
                 "3DPART chips\r\n"
                 "STEP_SOUND concrete\r\n"
                 "2 grass\r\n"
                 "STEP_SOUND water\r\n"
                 "3 water\r\n"
                 "70 ignored\r\n"
                 "PHYS_PARAMS 9 9 9\r\n"
                 "5 unused\r\n"
                 "SHOOT_EMT1 never.emt\r\n");
  LoadMaterialNames();
  EXPECT_STREQ(MaterialNames[1].name, "metal");
  EXPECT_EQ(MaterialNames[1].id, 1);
  EXPECT_EQ(MaterialNames[4].id, -1);
  EXPECT_STREQ(MaterialNames[3].name, "water");  // "3DPART" is no header of material 3
  EXPECT_FLOAT_EQ(MaterialInfo[0].physParams[0], 0.5f);

  for (int i : {0, 1, 2, 3}) MaterialInfo[i].usedInLevel = 1;
  LoadMaterialProperties();
  EXPECT_STREQ(MaterialInfo[0].shootEmitter1, "emitters/hit_concrete.emt");
  EXPECT_FLOAT_EQ(MaterialInfo[0].physParams[0], 0.25f);
  EXPECT_FLOAT_EQ(MaterialInfo[0].physParams[2], 3.0f);
  EXPECT_STREQ(MaterialInfo[1].shootEmitter2, "emitters/spark.emt");
  EXPECT_STREQ(MaterialInfo[1].grenadeEmitter1, "emitters/boom.emt");
  EXPECT_STREQ(MaterialInfo[1].grenadeEmitter2, "emitters/boom2.emt");
  EXPECT_STREQ(MaterialInfo[1].particleName, "chips");
  EXPECT_EQ(MaterialInfo[1].stepMaterial, 0);  // an earlier material
  EXPECT_EQ(MaterialInfo[2].stepMaterial, 2);  // "water" comes later: its own id
  // A header outside 0..63 ends the block; its keyword lines are skipped.
  EXPECT_FLOAT_EQ(MaterialInfo[3].physParams[0], 0.5f);
  EXPECT_STREQ(MaterialInfo[5].shootEmitter1, "");  // not used in the level
  EXPECT_EQ(MaterialNames[5].id, 5);

  char name[] = "METAL ";
  EXPECT_EQ(FindMaterialByName(name), 1);
  EXPECT_STREQ(name, "METAL");
  char shortName[] = "m";
  EXPECT_EQ(FindMaterialByName(shortName), -1);
  char unknown[] = "glass";
  EXPECT_EQ(FindMaterialByName(unknown), -1);
}

// The material table: a mesh marks the materials it uses; only a used and
// named material reports loaded sound properties and its step row, any other
// plays its own row; numbers outside the table are refused.
TEST(TextTables, MaterialServicesReadTheTable) {
  TestDir dir;
  ScopedServices services;
  WireTableServices();
  TestDir::Write("txt/materialnum.txt", "0 concrete\r\n1 metal\r\nSTEP_SOUND concrete\r\n7 glass\r\n");
  for (auto& m : MaterialInfo) m.usedInLevel = 0;
  LoadMaterialNames();
  for (int32_t m : {1, 9, 64, -1}) MarkMaterialUsed(m);
  LoadMaterialProperties();
  EXPECT_TRUE(IsMaterialUsed(1));
  EXPECT_TRUE(IsMaterialUsed(9));
  EXPECT_FALSE(IsMaterialUsed(7));
  EXPECT_FALSE(IsMaterialUsed(64));
  const SoundMaterialInfo metal = SoundMaterialOf(1);
  EXPECT_TRUE(metal.loaded);
  EXPECT_STREQ(metal.name, "metal");
  EXPECT_EQ(metal.stepSoundNumber, 0);
  const SoundMaterialInfo glass = SoundMaterialOf(7);  // named, not used
  EXPECT_FALSE(glass.loaded);
  EXPECT_EQ(glass.stepSoundNumber, 7);
  EXPECT_FALSE(SoundMaterialOf(9).loaded);  // used, no line in the file
  EXPECT_FALSE(SoundMaterialOf(70).loaded);
  for (auto& m : MaterialInfo) m.usedInLevel = 0;
}

TEST(TextTables, MissingMaterialFileLeavesDefaults) {
  TestDir dir;
  LoadMaterialNames();
  for (const MaterialName& m : MaterialNames) {
    EXPECT_EQ(m.id, -1);
    EXPECT_STREQ(m.name, "");
  }
  EXPECT_FLOAT_EQ(MaterialInfo[63].physParams[1], 1.0f);
}

}  // namespace

namespace {

// The demo game folder's own tables load as the game reads them.
TEST(TextTables, DemoGameFolderTablesLoad) {
  const char* data = KAVEL_DEMO_DATA;
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(data);
  EXPECT_EQ(Text("txt/system.txt", 14), u"Game saved");
  EXPECT_EQ(Text("txt/system.txt", 0), u"Loading the level.");
  EXPECT_EQ(Text("txt/dialogs.txt", 1), u"\"The gate opens from the control room - upstairs.\"");
  for (auto& m : MaterialInfo) m.usedInLevel = 1;
  LoadMaterialNames();
  LoadMaterialProperties();
  std::filesystem::current_path(old);
  EXPECT_STREQ(MaterialNames[2].name, "metal");
  EXPECT_STREQ(MaterialInfo[3].particleName, "chips");
  EXPECT_EQ(MaterialInfo[4].stepMaterial, 1);
  for (auto& m : MaterialInfo) m.usedInLevel = 0;
}

}  // namespace
