#include "file_system/file_system.h"
#include "Boxes/ConfigUtils.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Misc/LogMgr.h"
#include "Platform/LittleEndian.h"
#include "Platform/MsRand.h"
#include "tests/TestDir.h"
#include "tests/core/ResArchiveBuilder.h"

namespace {

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

std::string ReadAll(FILE* f) {
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Texture-like bytes: runs of a few random values, compressible but not trivially so.
std::string SampleBytes(size_t n) {
  ms_srand(7);
  std::string s;
  while (s.size() < n) s.append(size_t(1 + ms_rand() % 6), char(ms_rand() % 16));
  s.resize(n);
  return s;
}

// A test folder with the HTML log open, so that logged lines can be counted.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    log_ = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  }
  void TearDown() override { delete log_; }
  size_t LoggedDamage() const { return Count(TestDir::Read(LOG_FILE_NAME), "damaged archive"); }

  TestDir dir_;
  LogMgr* log_ = nullptr;
};

TEST_F(ArchiveTest, ArchivedEntryIsFoundCaseInsensitivelyAndUnpacked) {
  const std::string wall = SampleBytes(5000);
  TestDir::Write("textures/wall.res", BuildResArchive({{"textures/wall.dds", wall}}));

  int size = -1;
  char name[18];
  std::memset(name, '#', sizeof name);
  FILE* f = ResFOpen("Textures\\Wall.DDS", "rt", &size, name);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(size, 5000);
  EXPECT_EQ(ReadAll(f), wall);
  // The stream seeks like a file.
  ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(f), 5000);
  ASSERT_EQ(std::fseek(f, 10, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(f), static_cast<unsigned char>(wall[10]));
  std::fclose(f);

  // The name buffer gets a label of the in-memory stream; nothing is left on disk.
  ASSERT_NE(std::memchr(name, 0, sizeof name), nullptr);
  EXPECT_EQ(std::string(name).rfind("archive_", 0), 0u);
  EXPECT_EQ(std::string(name).substr(std::strlen(name) - 4), ".tmp");
  EXPECT_FALSE(std::filesystem::exists("saves"));
  EXPECT_FALSE(std::filesystem::exists(name));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ResReadFile("textures\\WALL.dds", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), wall);
  EXPECT_EQ(LoggedDamage(), 0u);
}

TEST_F(ArchiveTest, PlainFileWinsAndLeavesTheNameBufferAlone) {
  TestDir::Write("textures/wall.res", BuildResArchive({{"textures/wall.dds", "archived"}}));
  TestDir::Write("textures/wall.dds", "plain!");
  int size = -1;
  char name[18] = "untouched";
  FILE* f = ResFOpen("Textures\\Wall.DDS", "rb", &size, name);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "plain!");
  std::fclose(f);
  EXPECT_EQ(size, 6);
  EXPECT_STREQ(name, "untouched");

  // A damaged archive beside a plain file is never opened.
  TestDir::Write("textures/wall.res", "junk");
  f = ResFOpen("textures/wall.dds", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(LoggedDamage(), 0u);
}

TEST_F(ArchiveTest, LookupRulesForNamesAndPaths) {
  TestDir::Write("a.b", "three");
  EXPECT_EQ(ResFOpen("a.b", "rb"), nullptr);  // shorter than 4 characters
  TestDir::Write("maps/level.res",
                 BuildResArchive({{"MAPS\\Level.Dat", "dat"},
                                  {"maps\\Level.txt.old", "level"},
                                  {"maps/level.txt", "second match"}}));
  // The first entry whose name, cut after the dot and three letters, matches.
  FILE* f = ResFOpen("maps/level.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "level");
  std::fclose(f);
  EXPECT_STREQ(FileTable[0].name, "MAPS/Level.Dat");  // directory entries land in the table
  EXPECT_STREQ(FileTable[1].name, "maps/Level.txt");

  // Other extensions of the same stem share the archive.
  f = ResFOpen("maps/level.dat", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "dat");
  std::fclose(f);

  // Absent entries, archives and folders give null without a log line.
  EXPECT_EQ(ResFOpen("maps/missing.txt", "rb"), nullptr);
  EXPECT_EQ(ResFOpen("nowhere/x.txt", "rb"), nullptr);
  std::filesystem::create_directories("folder.dds");
  EXPECT_EQ(ResFOpen("folder.dds", "rb"), nullptr);
  EXPECT_EQ(LoggedDamage(), 0u);
}

TEST_F(ArchiveTest, PathsOutsideTheGameFolderAreRefused) {
  TestDir::Write("inside/secret.txt", "secret");
  TestDir::Write("inside/ok.txt", "ok");
  std::filesystem::create_directories("inside/sub");
  // A whole path climbing out of the game folder is refused; one that lies
  // inside it is read like its relative name.
  const std::string climbing = dir_.path() + "/../inside/secret.txt";
  for (const char* path : {"../x/inside/secret.txt", "inside/../../inside/secret.txt",
                           "..\\inside\\secret.txt", climbing.c_str()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ResFOpen(path, "rb"), nullptr);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ResReadFile(path, bytes));
  }
  FILE* f = ResFOpen("inside/sub/../ok.txt", "rb");  // ".." that stays inside is fine
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const std::string whole = dir_.path() + "/inside/ok.txt";
  f = ResFOpen(whole.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "ok");
  std::fclose(f);
  EXPECT_EQ(Count(TestDir::Read(LOG_FILE_NAME), "outside the game folder"), 8u);
}

TEST_F(ArchiveTest, StreamsOfSeveralArchivedOpensStayIndependent) {
  TestDir::Write("a/one.res", BuildResArchive({{"a/one.txt", "first data"}}));
  TestDir::Write("a/two.res", BuildResArchive({{"a/two.txt", "second data"}}));
  FILE* one = ResFOpen("a/one.txt", "rb");
  FILE* two = ResFOpen("a/two.txt", "rb");
  FILE* again = ResFOpen("a/one.txt", "rb");
  ASSERT_TRUE(one && two && again);
  EXPECT_EQ(ReadAll(two), "second data");
  EXPECT_EQ(ReadAll(one), "first data");
  EXPECT_EQ(ReadAll(again), "first data");
  std::fclose(one);
  std::fclose(two);
  std::fclose(again);

  // Data that deflate packs near its best ratio is not mistaken for damage.
  const std::string zeros(8 * 1024 * 1024, '\0');
  TestDir::Write("a/zeros.res", BuildResArchive({{"a/zeros.bin", zeros}}, 9));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ResReadFile("a/zeros.bin", bytes));
  EXPECT_EQ(bytes.size(), zeros.size());
  EXPECT_EQ(LoggedDamage(), 0u);
}

TEST_F(ArchiveTest, DamagedArchivesGiveNullAndOneLogLine) {
  const std::string data = SampleBytes(3000);
  const std::string good = BuildResArchive({{"textures/wall.dds", data}});
  // Layout: count at 0, directory entry at 4 (offset field 132, size field 136),
  // block at 140 (unpacked size, then the zlib stream from 144).
  ASSERT_EQ(le::load_u32(reinterpret_cast<const uint8_t*>(good.data()) + 132), 140u);
  auto set32 = [](std::string& s, size_t at, uint32_t v) {
    le::store_u32(reinterpret_cast<uint8_t*>(&s[at]), v);
  };
  auto get32 = [](const std::string& s, size_t at) {
    return le::load_u32(reinterpret_cast<const uint8_t*>(s.data()) + at);
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"empty file", [](std::string& s) { s.clear(); }},
      {"cut inside the count", [](std::string& s) { s.resize(2); }},
      {"count only", [](std::string& s) { s.resize(4); }},
      {"cut inside the directory", [](std::string& s) { s.resize(70); }},
      {"directory only", [](std::string& s) { s.resize(140); }},
      {"cut inside the unpacked size", [](std::string& s) { s.resize(142); }},
      {"cut inside the zlib data", [](std::string& s) { s.resize(s.size() / 2); }},
      {"last byte missing", [](std::string& s) { s.pop_back(); }},
      {"count 0", [&](std::string& s) { set32(s, 0, 0); }},
      {"count one past the file", [&](std::string& s) { set32(s, 0, uint32_t(s.size() / 136 + 1)); }},
      {"count huge", [&](std::string& s) { set32(s, 0, 0xFFFFFFFFu); }},
      {"count bit 16", [&](std::string& s) { s[2] ^= 1; }},
      {"offset bit 0", [&](std::string& s) { s[132] ^= 1; }},
      {"offset bit 31", [&](std::string& s) { s[135] ^= char(0x80); }},
      {"offset at the end", [&](std::string& s) { set32(s, 132, uint32_t(s.size())); }},
      {"size bit 0", [&](std::string& s) { s[136] ^= 1; }},
      {"size one less", [&](std::string& s) { set32(s, 136, get32(s, 136) - 1); }},
      {"size below its header", [&](std::string& s) { set32(s, 136, 3); }},
      {"size huge", [&](std::string& s) { set32(s, 136, 0xFFFFFFF0u); }},
      {"unpacked size one more", [&](std::string& s) { set32(s, 140, get32(s, 140) + 1); }},
      {"unpacked size one less", [&](std::string& s) { set32(s, 140, get32(s, 140) - 1); }},
      {"unpacked size huge", [&](std::string& s) { set32(s, 140, 0xFFFFFFFFu); }},
      {"unpacked size zero", [&](std::string& s) { set32(s, 140, 0); }},
      {"zlib header bit", [](std::string& s) { s[144] ^= 4; }},
      {"zlib data bit", [](std::string& s) { s[160] ^= 0x10; }},
      {"zlib checksum bit", [](std::string& s) { s.back() ^= 1; }},
      {"name without NUL",
       [](std::string& s) {
         for (size_t i = 4 + 17; i < 4 + 128; ++i) s[i] = 'x';  // "textures/wall.ddsxxx..."
       }},
  };
  size_t logged = LoggedDamage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.damage(bad);
    TestDir::Write("textures/wall.res", bad);
    int size = 12345;
    char name[18] = "untouched";
    FILE* f = ResFOpen("textures/wall.dds", "rb", &size, name);
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
    EXPECT_EQ(size, 12345);
    EXPECT_STREQ(name, "untouched");
    std::vector<uint8_t> bytes{1};
    EXPECT_FALSE(ResReadFile("textures/wall.dds", bytes));
    EXPECT_TRUE(bytes.empty());
    const size_t now = LoggedDamage();
    EXPECT_EQ(now, logged + 2) << "one line per damaged open";
    logged = now;
  }
  // The undamaged archive still reads after all that.
  TestDir::Write("textures/wall.res", good);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ResReadFile("textures/wall.dds", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);
}

// Existence answers as ResFOpen would find the file, without unpacking.
TEST_F(ArchiveTest, ExistenceFollowsTheOpenRulesWithoutUnpacking) {
  TestDir::Write("Textures/Stone.DDS", "plain");
  TestDir::Write("maps/level.res", BuildResArchive({{"MAPS\\Level.Dat", "dat"}}));
  TestDir::Write("maps/sky.res", BuildResArchive({{"maps/x.txt", "x"}, {"maps\\Sky.txt.old", "sky"}}));
  std::filesystem::create_directories("folder.dds");
  const uint64_t inflates = ArchiveInflates;
  const struct {
    const char* path;
    bool exists;
  } cases[] = {
      {"Textures/Stone.DDS", true},  {"textures\\stone.dds", true},  {"TEXTURES/STONE.dds", true},
      {"maps/level.dat", true},      {"Maps\\LEVEL.DAT", true},      {"maps/sky.txt", true},
      {"maps/sky.txt.old", false},   {"maps/missing.txt", false},    {"nowhere/x.txt", false},
      {"folder.dds", false},         {"a.b", false},                 {"../outside.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResFileExists(c.path), c.exists) << c.path;
    FILE* f = ResFOpen(c.path, "rb");
    EXPECT_EQ(f != nullptr, c.exists) << c.path << " (as ResFOpen finds it)";
    if (f) std::fclose(f);
  }
  // Only the opens unpacked anything: three archived hits.
  EXPECT_EQ(ArchiveInflates - inflates, 3u);

  // A file added after a miss is found: the folder's listing is read again.
  EXPECT_FALSE(ResFileExists("textures/new.dds"));
  TestDir::Write("Textures/NEW.dds", "new");
  // (The folder's time stamp may not tick between the two calls: set it apart.)
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "Textures", times, 0), 0);
  EXPECT_TRUE(ResFileExists("textures/new.dds"));
  // A rewritten archive is read again.
  EXPECT_FALSE(ResFileExists("maps/level.txt"));
  TestDir::Write("maps/level.res", BuildResArchive({{"maps/level.txt", "a longer entry than before"}}));
  EXPECT_FALSE(ResFileExists("maps/level.dat"));
  EXPECT_TRUE(ResFileExists("maps/level.txt"));
  EXPECT_EQ(LoggedDamage(), 0u);
  // A damaged directory answers false and is logged once.
  TestDir::Write("maps/level.res", "junk");
  EXPECT_FALSE(ResFileExists("maps/level.txt"));
  EXPECT_FALSE(ResFileExists("maps/level.txt"));
  EXPECT_EQ(LoggedDamage(), 1u);
}

TEST_F(ArchiveTest, NamesResolveInTheirOwnLetterCaseThroughLinksAndPerWorkingFolder) {
  // A case-sensitive folder may hold one name in two letter cases: the one
  // written wins, another letter case takes one of them.
  TestDir::Write("cased/Foo.txt", "upper");
  TestDir::Write("cased/foo.txt", "lower");
  std::filesystem::create_directory_symlink("cased", "linked");
  std::filesystem::create_symlink("Foo.txt", "cased/alias.txt");
  std::filesystem::create_symlink("nothing.txt", "cased/dead.txt");
  const struct {
    const char* path;
    const char* bytes;  // null: not found
  } cases[] = {
      {"cased/Foo.txt", "upper"},       {"cased/foo.txt", "lower"},   {"CASED/Foo.txt", "upper"},
      {"Cased/foo.txt", "lower"},       {"linked/Foo.txt", "upper"},  {"linked/alias.txt", "upper"},
      {"LINKED/ALIAS.TXT", "upper"},    {"cased/DEAD.txt", nullptr},  {"cased/dead.txt", nullptr},
      {"CASED/nothere.txt", nullptr},   {"nowhere/foo.txt", nullptr}, {"cased/./FOO.txt/", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    const bool exists = ResFileExists(c.path);
    if (!c.bytes) {
      EXPECT_FALSE(exists) << c.path;
      continue;
    }
    EXPECT_TRUE(exists) << c.path;
    ASSERT_TRUE(ResReadFile(c.path, bytes)) << c.path;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.path;
  }
  // "FOO.txt" matches both names: either is taken.
  std::vector<uint8_t> either;
  ASSERT_TRUE(ResReadFile("LINKED/FOO.txt", either));
  EXPECT_TRUE(either == std::vector<uint8_t>({'u', 'p', 'p', 'e', 'r'}) ||
              either == std::vector<uint8_t>({'l', 'o', 'w', 'e', 'r'}));
  // Listings are kept by the folder, not by the relative name: the same
  // relative names in another working folder find that folder's files.
  TestDir::Write("one/Sub/first.dds", "1");
  TestDir::Write("two/sub/second.dds", "2");
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path("one");
  EXPECT_TRUE(ResFileExists("SUB/first.dds"));
  EXPECT_FALSE(ResFileExists("SUB/second.dds"));
  std::filesystem::current_path(home / "two");
  EXPECT_TRUE(ResFileExists("SUB/second.dds"));
  EXPECT_FALSE(ResFileExists("SUB/first.dds"));
  std::filesystem::current_path(home);
}

TEST(FilePaths, Normalisation) {
  std::string p = "Textures\\Eff\\Glass.BMP";
  NormalizePath(p);
  EXPECT_EQ(p, "textures/eff/glass.bmp");
  EXPECT_EQ(GetNormalizedPath("A\\B/C"), "a/b/c");
  EXPECT_EQ(GetNormalizedPath(""), "");
  EXPECT_EQ(GetNormalizedPath(nullptr), "");
  char q[] = "Maps\\Level1\\X.txt";
  NormalizeSlashes(q);
  EXPECT_STREQ(q, "Maps/Level1/X.txt");
}

TEST(FilePaths, RelativeFileName) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  EXPECT_EQ(getRelFileName("Textures\\Eff\\glass.bmp", "textures"), "eff/glass.bmp");
  EXPECT_EQ(getRelFileName("data/Textures/a.dds", "textures"), "a.dds");
  EXPECT_EQ(getRelFileName("Textures\\a.dds", ""), "");
  EXPECT_EQ(getRelFileName("", "textures"), "");
  EXPECT_EQ(Count(TestDir::Read(LOG_FILE_NAME), "not contain delims"), 0u);
  EXPECT_EQ(getRelFileName("Models\\Hero.X", "textures"), "models/hero.x");
  delete log;
  const std::string html = TestDir::Read(LOG_FILE_NAME);
  EXPECT_EQ(Count(html, "getRelFileName (models/hero.x) not contain delims (textures)"), 1u);
  EXPECT_NE(html.find("file_system.cpp"), std::string::npos);
}

TEST(FilePaths, ExtractFileTitle) {
  struct Case {
    const char* path;
    const char* title;  // null: the buffer stays unchanged
    const char* pathAfter;
  };
  const Case cases[] = {
      {"levels/mplayer/dm01.txt", "dm01", "levels/mplayer/dm01.txt"},
      {"Levels\\Mplayer\\DM02.TXT", "DM02", "Levels\\Mplayer\\DM02.TXT"},
      {"levels/a.txt", nullptr, "levels/a.txt"},
      {"dm01.txt", nullptr, "dm01.txt"},
      {"levels/noext", nullptr, "levels/noext"},
      {"maps/level1.txt.bak", "level1", "maps/level1.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char path[64];
    std::strcpy(path, c.path);
    char title[64] = "unchanged";
    ExtractFileTitle(path, title);
    EXPECT_STREQ(title, c.title ? c.title : "unchanged");
    EXPECT_STREQ(path, c.pathAfter);
  }
  char title[8] = "x";
  ExtractFileTitle(nullptr, title);
  EXPECT_STREQ(title, "x");
}

TEST(FileTableWalk, CollectFilesRecursesTerminatesAndStopsWhenFull) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  TestDir::Write("maps/b.txt", "12345");
  TestDir::Write("maps/A.txt", "1");
  TestDir::Write("maps/sub/c.txt", "123");
  TestDir::Write("maps/.hidden/d.txt", "1");
  const std::string longName(150, 'x');
  TestDir::Write("maps/" + longName, "");

  FileTableCount = 0;
  std::memset(FileTable[3].name, 'z', sizeof FileTable[3].name);
  CollectFiles("Maps/*.*");
  ASSERT_EQ(FileTableCount, 4u);
  EXPECT_STREQ(FileTable[0].name, "Maps/A.txt");
  EXPECT_EQ(FileTable[0].size, 1u);
  EXPECT_STREQ(FileTable[1].name, "Maps/b.txt");
  EXPECT_EQ(FileTable[1].size, 5u);
  EXPECT_STREQ(FileTable[2].name, "Maps/sub/c.txt");
  EXPECT_EQ(FileTable[2].size, 3u);
  EXPECT_EQ(std::strlen(FileTable[3].name), 127u);  // cut and terminated
  EXPECT_EQ(std::string(FileTable[3].name), ("Maps/" + longName).substr(0, 127));

  FileTableCount = 0;
  CollectFiles("nowhere/*.*");
  EXPECT_EQ(FileTableCount, 0u);

  // A full table takes what fits and says so once.
  FileTableCount = FILE_TABLE_SIZE - 2;
  CollectFiles("maps/*.*");
  EXPECT_EQ(FileTableCount, FILE_TABLE_SIZE);
  EXPECT_STREQ(FileTable[FILE_TABLE_SIZE - 1].name, "maps/b.txt");
  FileTableCount = 0;
  delete log;
  EXPECT_EQ(Count(TestDir::Read(LOG_FILE_NAME), "file table is full"), 1u);
}

TEST(AlignedBlocks, CountedAllocation) {
  const int32_t before = AlignedBlockCount;
  EXPECT_EQ(CountedAlignedAlloc(0, 16), nullptr);
  EXPECT_EQ(AlignedBlockCount, before);
  void* a = CountedAlignedAlloc(100, 16);
  void* b = CountedAlignedAlloc(10, 64);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
  std::memset(a, 1, 100);
  EXPECT_EQ(AlignedBlockCount, before + 2);
  CountedAlignedFree(a);
  CountedAlignedFree(nullptr);
  EXPECT_EQ(AlignedBlockCount, before + 1);
  CountedAlignedFree(b);
  EXPECT_EQ(AlignedBlockCount, before);
}

}  // namespace

// A file asked for again and again is read once while it stays the same, and
// read anew when it changes; the kept bytes also come as a stream.
// A file's identity names the file found and its status: the same while it
// is unchanged, another once it changes or a plain file stands in for an
// archived one; none for a missing file or one younger than a second (a write
// within the same tick of the file system's clock would not show).
TEST_F(ArchiveTest, FileIdentityFollowsTheFileFoundAndItsStatus) {
  TestDir::Write("textures/wall.res", BuildResArchive({{"textures/wall.dds", "archived"}}));
  TestDir::Write("textures/sky.dds", "plain");
  const auto age = [](const char* file, int seconds) {
    std::error_code ec;
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds), ec);
    ASSERT_FALSE(ec) << file;
  };
  std::string sky, again, packed;
  EXPECT_FALSE(ResFileIdentity("textures/sky.dds", sky)) << "younger than a second";
  age("textures/sky.dds", 60);
  age("textures/wall.res", 60);
  ASSERT_TRUE(ResFileIdentity("textures/sky.dds", sky));
  ASSERT_TRUE(ResFileIdentity("Textures\\SKY.dds", again));
  EXPECT_EQ(again, sky);
  ASSERT_TRUE(ResFileIdentity("textures/wall.dds", packed));
  EXPECT_NE(packed, sky);
  // Written again at the same size: another time, another identity.
  TestDir::Write("textures/sky.dds", "PLAIN");
  age("textures/sky.dds", 30);
  ASSERT_TRUE(ResFileIdentity("textures/sky.dds", again));
  EXPECT_NE(again, sky);
  // A plain file beside the archive is the file found.
  TestDir::Write("textures/wall.dds", "the plain wall");
  age("textures/wall.dds", 60);
  ASSERT_TRUE(ResFileIdentity("textures/wall.dds", again));
  EXPECT_NE(again, packed);
  EXPECT_FALSE(ResFileIdentity("textures/none.dds", again));
  EXPECT_TRUE(again.empty());
}

TEST_F(ArchiveTest, KeptFilesAreReadOnceUntilTheyChange) {
  TestDir::Write("emitters/smoke.emt", "first");
  std::vector<std::string> opens;
  ResOpenRecord = &opens;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ResReadFileKept("emitters/smoke.emt", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first");
  }
  EXPECT_EQ(opens.size(), 1u);
  TestDir::Write("emitters/smoke.emt", "second, longer");
  ASSERT_TRUE(ResReadFileKept("emitters/smoke.emt", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second, longer");
  EXPECT_EQ(opens.size(), 2u);
  FILE* f = ResFOpenKept("emitters/smoke.emt");
  ASSERT_NE(f, nullptr);
  char text[32] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 14u);
  std::fclose(f);
  EXPECT_STREQ(text, "second, longer");
  EXPECT_EQ(opens.size(), 2u);
  ResOpenRecord = nullptr;
  std::filesystem::remove("emitters/smoke.emt");
  EXPECT_FALSE(ResReadFileKept("emitters/smoke.emt", bytes));
  EXPECT_EQ(ResFOpenKept("emitters/smoke.emt"), nullptr);
}

// During a load each status is taken once: what changes meanwhile is seen
// when the load says it wrote something, and by everything after the load.
TEST_F(ArchiveTest, ALoadTakesEachStatusOnceAndEverythingAfterItSeesTheFilesAsTheyAre) {
  TestDir::Write("emitters/smoke.emt", "first");
  TestDir::Write("emitters/spark.res", BuildResArchive({{"emitters/spark.emt", "archived"}}));
  std::vector<uint8_t> bytes;
  const auto text = [&] { return std::string(bytes.begin(), bytes.end()); };
  {
    const FileStatusesKept kept;
    // The look-ups answer as without it, letter case and archives included.
    ASSERT_TRUE(ResReadFileKept("Emitters\\SMOKE.emt", bytes));
    EXPECT_EQ(text(), "first");
    EXPECT_TRUE(ResFileExists("emitters/spark.emt"));
    ASSERT_TRUE(ResReadFile("EMITTERS/Spark.emt", bytes));
    EXPECT_EQ(text(), "archived");
    EXPECT_FALSE(ResFileExists("emitters/fire.emt"));
    // Written meanwhile: the statuses taken before stand...
    TestDir::Write("emitters/smoke.emt", "second, longer");
    TestDir::Write("emitters/fire.emt", "fire");
    ASSERT_TRUE(ResReadFileKept("emitters/smoke.emt", bytes));
    EXPECT_EQ(text(), "first");
    EXPECT_FALSE(ResFileExists("emitters/fire.emt"));
    // ...until the writer tells (a nested holder changes nothing of that).
    {
      const FileStatusesKept nested;
      ForgetKeptFileStatuses();
    }
    EXPECT_TRUE(ResFileExists("emitters/fire.emt"));
    ASSERT_TRUE(ResReadFileKept("emitters/smoke.emt", bytes));
    EXPECT_EQ(text(), "second, longer");
    std::filesystem::remove("emitters/fire.emt");
    EXPECT_TRUE(ResFileExists("emitters/fire.emt"));
  }
  EXPECT_FALSE(ResFileExists("emitters/fire.emt"));
  TestDir::Write("emitters/smoke.emt", "third");
  ASSERT_TRUE(ResReadFileKept("emitters/smoke.emt", bytes));
  EXPECT_EQ(text(), "third");
}

// A folder under a data file's name is no file: said once for that folder,
// whether the name is written as on disk or in another letter case (the
// message gives it as asked), and an absent name says nothing.
TEST_F(ArchiveTest, AFolderUnderAFilesNameIsToldOnceAndAnAbsentNameNotAtAll) {
  std::filesystem::create_directories("Pics/Wall.tga");
  std::filesystem::create_directories("Pics/Floor.tga");
  TestDir::Write("Pics/Sky.tga", "sky");
  const auto told = [](const std::string& asked) {
    return Count(TestDir::Read(LOG_FILE_NAME), "The file &quot;" + asked + "&quot; cannot be used: it is a folder, not a file");
  };
  const struct {
    const char* asked;
    bool exists;
    const char* toldAs;  // the message's name, or null: no message
  } cases[] = {
      {"Pics/Wall.tga", false, "Pics/Wall.tga"},   // as written
      {"pics/WALL.tga", false, nullptr},           // the same folder again
      {"PICS\\floor.TGA", false, "PICS\\floor.TGA"},  // found only through the listings
      {"Pics/none.tga", false, nullptr},           // absent
      {"pics/sky.TGA", true, nullptr},             // a file
  };
  for (const auto& c : cases) {
    const std::string before = TestDir::Read(LOG_FILE_NAME);
    EXPECT_EQ(ResFileExists(c.asked), c.exists) << c.asked;
    const std::string after = TestDir::Read(LOG_FILE_NAME);
    EXPECT_EQ(Count(after, "it is a folder, not a file") - Count(before, "it is a folder, not a file"),
              c.toldAs ? 1u : 0u)
        << c.asked;
    if (c.toldAs) EXPECT_EQ(told(c.toldAs), 1u) << c.asked;
  }
}

// A plain file is read whole straight from its descriptor: larger files than
// one read's chunk come byte for byte, an empty one gives nothing and its
// row, and the real path the check takes from the open file still refuses
// links that lead out of the game folder (a linked-in data folder counts as
// inside, a linked file by itself does not).
TEST_F(ArchiveTest, AWholeFileIsReadFromItsDescriptorAndLinksOutOfTheFolderStayRefused) {
  char outsideTemplate[] = "/tmp/kavel_outside_XXXXXX";
  const char* made = ::mkdtemp(outsideTemplate);
  ASSERT_NE(made, nullptr);
  const std::string outside = made;
  {
    FILE* o = std::fopen((outside + "/far.txt").c_str(), "wb");
    ASSERT_NE(o, nullptr);
    std::fputs("far away", o);
    std::fclose(o);
  }
  const std::string big = SampleBytes(200000);
  TestDir::Write("maps/big.bin", big);
  TestDir::Write("maps/empty.bin", "");
  std::filesystem::create_symlink(outside + "/far.txt", "maps/far.txt");
  std::filesystem::create_directory_symlink(outside, "linkeddata");
  std::filesystem::create_directories("maps/deep");
  std::filesystem::create_directory_symlink(outside, "maps/deep/out");
  const struct {
    const char* path;
    const char* bytes;  // null: the big sample; "" with `read` false: refused
    bool read;
  } cases[] = {
      {"maps/big.bin", nullptr, true},        {"MAPS\\BIG.BIN", nullptr, true},
      {"maps/empty.bin", "", true},           {"maps/far.txt", "", false},
      {"linkeddata/far.txt", "far away", true}, {"maps/deep/out/far.txt", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string want = c.bytes ? c.bytes : big;
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(ResReadFile(c.path, bytes), c.read);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.read ? want : std::string());
    FILE* f = ResFOpen(c.path, "rb");
    EXPECT_EQ(f != nullptr, c.read);
    if (f) {
      EXPECT_EQ(ReadAll(f), want);
      std::fclose(f);
    }
  }
  // The kept reader: an absent name (and archive) is nothing and says
  // nothing; a folder under the name is still named in its row.
  std::filesystem::create_directories("maps/folder.bin");
  std::vector<uint8_t> kept{1};
  EXPECT_FALSE(ResReadFileKept("maps/absent.bin", kept));
  EXPECT_FALSE(ResReadFileKept("MAPS/ABSENT.BIN", kept));
  EXPECT_TRUE(kept.empty());
  EXPECT_FALSE(ResReadFileKept("maps/folder.bin", kept));
  ASSERT_TRUE(ResReadFileKept("Maps/Big.bin", kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), big);
  const std::string log = TestDir::Read(LOG_FILE_NAME);
  EXPECT_EQ(Count(log, "leads outside the game folder"), 4u);
  EXPECT_EQ(Count(log, "is empty: it is damaged"), 2u);
  EXPECT_EQ(Count(log, "absent"), 0u);
  // The look-up (once per name) and the reader each name it.
  EXPECT_EQ(Count(log, "folder.bin&quot; cannot be used: it is a folder"), 2u);
  // A folder listed for its files: a sub-folder named like a file is named
  // once however often the folder is listed; one named like a folder is not.
  std::filesystem::create_directories("maps/named.ini");
  std::filesystem::create_directories("maps/subfolder");
  std::vector<std::string> paths, names;
  for (int pass = 0; pass < 2; ++pass) {
    ConfigUtils::ListDirectory("maps", paths, names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "named.ini"), 0);
  }
  const std::string listed = TestDir::Read(LOG_FILE_NAME);
  EXPECT_EQ(Count(listed, "maps/named.ini&quot; cannot be used: it is a folder"), 1u);
  EXPECT_EQ(Count(listed, "subfolder"), 0u);
  std::error_code ec;
  std::filesystem::remove_all(outside, ec);
}
