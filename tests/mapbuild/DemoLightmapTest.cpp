// The demo level the build compiled carries real lightmaps: its pages are lit
// and shadowed rather than one flat grey, and the compile report gives the
// lighting time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MapBuild/CompileContext.h"
#include "load3d/LevelFile.h"
#include "Platform/LittleEndian.h"

namespace {

// Both tests only read files that a map compile left under this folder, so the demo level has to
// be compiled before they run.
const std::filesystem::path kGame(KAVEL_GAME_DIR);

}  // namespace

TEST(DemoLightmaps, ThePagesHoldLitAndShadowedTexels) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(le::read_file((kGame / "maps/demo/demo.map").string(), bytes));
  MapFile map;
  std::string error;
  ASSERT_TRUE(ReadMapFile(bytes.data(), bytes.size(), map, &error)) << error;
  ASSERT_EQ(map.version, 0x200u);
  ASSERT_FALSE(map.lightmaps.empty());

  // Texels that a block covers (the rest of a page is cleared to black).
  std::vector<float> lit;
  for (const MapFileLightmap& page : map.lightmaps) {
    // Twelve bytes a texel are three 32-bit floats; the exact size keeps the copies below inside
    // the page.
    ASSERT_EQ(page.texels.size(), size_t(page.width) * page.height * 12);
    for (size_t i = 0; i < size_t(page.width) * page.height; ++i) {
      float bgr[3];
      std::memcpy(bgr, &page.texels[i * 12], 12);
      if (bgr[0] > 0 || bgr[1] > 0 || bgr[2] > 0) lit.push_back((bgr[0] + bgr[1] + bgr[2]) / 3);
    }
  }
  // Also keeps the percentile lookups below away from an empty list.
  ASSERT_GT(lit.size(), 1000u);
  size_t grey = 0;
  // Each comparison adds 0 or 1, so this counts averages from about 0.48 to 0.52.
  for (float v : lit) grey += std::fabs(v - 0.5f) <= 0.02f;
  EXPECT_LT(grey * 2, lit.size()) << "most texels are the flat mid-grey";
  std::sort(lit.begin(), lit.end());
  // Valid only on the sorted list: with 2000 values these are entries 100 and 1900. Percentiles
  // keep a few extreme texels from deciding the result.
  const float p5 = lit[lit.size() * 5 / 100], p95 = lit[lit.size() * 95 / 100];
  EXPECT_GE(p95, 2 * p5) << "5th percentile " << p5 << ", 95th " << p95;

  // Every polygon's lightmap coordinates lie on its page.
  for (const MapFileObject& o : map.objects)
    for (const MapFileFace& f : o.faces) {
      EXPECT_LT(f.lightmap, map.lightmaps.size());
      for (int k = 0; k < f.cornerCount(); ++k) {
        // A polygon's corners are consecutive entries of its object's coordinates, starting at
        // firstVertex.
        const MapFileCoords& c = o.coords[f.firstVertex + size_t(k)];
        EXPECT_GT(c.lightmapU, 0.0f);
        EXPECT_LT(c.lightmapU, 1.0f);
      }
    }
}

TEST(DemoLightmaps, TheReportGivesALightingTimeOfAtMostTwentySeconds) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(le::read_file((kGame / "maps/demo/demo.txt").string(), bytes));
  const std::string report(bytes.begin(), bytes.end());
  // The report's bytes are in code page 1251, so each Russian label is converted before the
  // search.
  const std::string head = mapbuild::ToCp1251("Время расчета света:");
  const size_t at = report.find(head);
  ASSERT_NE(at, std::string::npos) << "no lighting time in the report";
  int hours = -1, minutes = -1;
  float seconds = -1;
  const std::string rest = report.substr(at + head.size());
  ASSERT_EQ(std::sscanf(rest.c_str(), "%d", &hours), 1);
  // The next number starts at the first space after the unit word; sscanf skips that space. In "0
  // часов 1 минут 5.5" this reads 1, then 5.5.
  const size_t m = rest.find(' ', rest.find(mapbuild::ToCp1251("часов")));
  ASSERT_EQ(std::sscanf(rest.c_str() + m, "%d", &minutes), 1);
  const size_t s = rest.find(' ', rest.find(mapbuild::ToCp1251("минут")));
  ASSERT_EQ(std::sscanf(rest.c_str() + s, "%f", &seconds), 1);
  // In seconds: 0, 0 and 12.5 give 12.5, and exactly 20 still passes.
  EXPECT_LE(hours * 3600 + minutes * 60 + seconds, 20.0f);
  EXPECT_NE(report.find(mapbuild::ToCp1251("Слитых карт:")), std::string::npos);
}
