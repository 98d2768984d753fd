// The demo level loaded again in this process: the textures of the load before
// it, released at its start, are taken back from the device (their files are
// unchanged), and every texture the level's tables hold is then the one a load
// that made every texture afresh gives: the same texels in every level.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Window/ManualClock.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadLevel.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"

namespace {

constexpr size_t kBudget = size_t(64) << 20;

// A table entry's name, shape and a digest of the texels of all its levels.
struct Held {
  std::string table;
  int index;
  std::string name;
  D3DFORMAT format;
  UINT width, levels;
  size_t digest;
  bool operator==(const Held& o) const {
    return table == o.table && index == o.index && name == o.name && format == o.format && width == o.width &&
           levels == o.levels && digest == o.digest;
  }
};

void Note(std::vector<Held>& out, const char* table, int index, const char* name, IDirect3DBaseTexture9* t) {
  if (!t) return;
  std::string texels;
  const UINT faces = t->isCube() ? 6 : 1;
  for (UINT f = 0; f < faces; ++f)
    for (UINT l = 0; l < t->GetLevelCount(); ++l) {
      std::vector<uint8_t> level;
      EXPECT_TRUE(t->ReadLevel(f, l, level)) << name;
      texels.append(level.begin(), level.end());
    }
  out.push_back(Held{table, index, name, t->format(), t->levelWidth(0), t->GetLevelCount(),
                     std::hash<std::string_view>()(texels)});
}

std::vector<Held> TablesHeld() {
  std::vector<Held> held;
  for (int i = 0; i < TEXTURE_SLOTS; ++i) Note(held, "slot", i, TextureSlots[i].name, TextureSlots[i].texture);
  for (int i = 0; i < MAP_TEXTURES; ++i)
    if (MapTextureTable[i]) Note(held, "map", i, MapTextureTable[i]->name, MapTextureTable[i]->texture);
  // An unnamed cube is the water's environment, captured from the scene at
  // each load (its flame follows the game clock): no file's texture.
  for (int i = 0; i < CUBE_TEXTURES; ++i)
    if (CubeTextureTable[i].name[0]) Note(held, "cube", i, CubeTextureTable[i].name, CubeTextureTable[i].texture);
  return held;
}

// The level loaded again in full (its name cleared: not a restart), textures
// kept at its release or not.
void LoadAgain(bool keep) {
  RenderDevice->SetKeptTextureBudget(keep ? kBudget : 0);
  g_Level.currentLevelName[0] = 0;
  EXPECT_TRUE(LoadLevel("levels/demo.txt", 0));
  RenderDevice->SetKeptTextureBudget(kBudget);
}

TEST(DemoReload, TexturesTakenBackAreThoseOfALoadThatMadeThemAfresh) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  SetManualClock(true);
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_reload_test.html", 320, 240));
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));

  const D3DKeptTextureStats start = RenderDevice->GetKeptTextureStats();
  LoadAgain(false);
  EXPECT_EQ(RenderDevice->GetKeptTextureStats().taken, start.taken) << "nothing was kept to take";
  const std::vector<Held> fresh = TablesHeld();
  LoadAgain(true);
  EXPECT_GT(RenderDevice->GetKeptTextureStats().taken - start.taken, 50u) << "the level's textures are taken back";
  const std::vector<Held> taken = TablesHeld();

  ASSERT_GT(fresh.size(), 50u);
  ASSERT_EQ(taken.size(), fresh.size());
  for (size_t i = 0; i < fresh.size(); ++i)
    EXPECT_TRUE(taken[i] == fresh[i]) << fresh[i].table << " " << fresh[i].index << " " << fresh[i].name;

  demo.Close();
  SetManualClock(false);
}

}  // namespace
