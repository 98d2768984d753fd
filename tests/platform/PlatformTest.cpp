/*
 * Pins down three platform helpers by their visible results: a random sequence fixed by its seed,
 * binary fields that read back as they were written, and data paths matched to what is on disk
 * whatever their case or slashes.
 */
#include <gtest/gtest.h>

#include "Platform/DataPath.h"
#include "Platform/LittleEndian.h"
#include "Platform/MsRand.h"
#include "tests/TestDir.h"

TEST(MsRand, MatchesTheMicrosoftRuntimeSequence) {
  ms_srand(1);
  EXPECT_EQ(ms_rand(), 41);
  EXPECT_EQ(ms_rand(), 18467);
  EXPECT_EQ(ms_rand(), 6334);
  ms_srand(12345);
  // Seeding again with the same value must restart the sequence, so the first number repeats.
  int a = ms_rand();
  ms_srand(12345);
  EXPECT_EQ(ms_rand(), a);
  for (int i = 0; i < 1000; ++i) {
    int v = ms_rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, MS_RAND_MAX);
  }
}

TEST(LittleEndian, RoundTripsFieldsAndRefusesReadsPastTheEnd) {
  le::Writer w;
  w.u8(0xAB);
  w.u16(0x1234);
  w.i32(-2);
  w.f32(1.5f);
  w.text("wall.dds", 12);
  w.text("a-name-longer-than-the-field", 8);
  const auto& d = w.data();
  ASSERT_EQ(d.size(), 1u + 2 + 4 + 4 + 12 + 8);
  EXPECT_EQ(d[1], 0x34);  // low byte first
  EXPECT_EQ(d[2], 0x12);
  EXPECT_EQ(d[d.size() - 1], 0);  // a cut text still ends with NUL

  le::Reader r(d);
  // The 31 bytes carry no field types or names, so reads must repeat the order and widths of the
  // writes.
  EXPECT_EQ(r.u8(), 0xAB);
  EXPECT_EQ(r.u16(), 0x1234);
  EXPECT_EQ(r.i32(), -2);
  EXPECT_FLOAT_EQ(r.f32(), 1.5f);
  EXPECT_EQ(r.text(12), "wall.dds");
  EXPECT_EQ(r.text(8), "a-name-");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u32(), 0u);  // nothing left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0u);  // stays failed
}

TEST(DataPath, ResolvesBackslashesAndAnyLetterCase) {
  TestDir dir;
  TestDir::Write("Textures/Eff/Glass.bmp", "x");
  EXPECT_EQ(ResolveDataPath("textures\\eff\\GLASS.BMP"), "Textures/Eff/Glass.bmp");
  EXPECT_EQ(ResolveDataPath("Textures/Eff/Glass.bmp"), "Textures/Eff/Glass.bmp");
  // A file that does not exist keeps its own name inside the matched folder.
  EXPECT_EQ(ResolveDataPath("TEXTURES\\new.dds"), "Textures/new.dds");
  // With no folder to match, the path comes back unchanged, capitals included.
  EXPECT_EQ(ResolveDataPath("nowhere/At/all.txt"), "nowhere/At/all.txt");
  FILE* f = OpenDataFile("TEXTURES\\EFF\\glass.BMP", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST(DataPath, KeepsPathsInsideTheGameFolder) {
  // Depth along the path decides, not the mere presence of "..": "levels\..\txt" goes down one and
  // back to zero, while "a/../../b" climbs one above the start.
  struct Case { const char* path; bool inside; } cases[] = {
      {"textures/wall.dds", true},   {"levels\\..\\txt\\a.txt", true},
      {"../secret", false},          {"a/../../b", false},
      {"/etc/passwd", false},        {"C:\\windows\\x", false},
      {"..\\x", false},              {"./a/./b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInsideGameFolder(c.path), c.inside) << c.path;
}
