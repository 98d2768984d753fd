#pragma once
// Shared set-up of the level map tests: a fresh working folder with its HTML
// log, an empty model table, a headless render device and the map writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "App/Config.h"
#include "Misc/LogMgr.h"
#include "Platform/D3D/D3D9.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "load3d/LoadMap.h"
#include "persons/Model.h"
#include "tests/TestDir.h"
#include "tests/level/MapFixture.h"
#include "tests/DeviceTestUtil.h"

inline void WriteMap(const std::string& name, const MapFile& map) {
  auto bytes = WriteMapFile(map);
  TestDir::Write(name, std::string(bytes.begin(), bytes.end()));
}

// A 2 x 2 uncompressed 24-bit picture, enough for a texture slot to load.
inline void WriteSmallTga(const std::string& name) {
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = 2;
  t[14] = 2;
  t[16] = 24;
  t += std::string(12, '\x40');
  TestDir::Write(name, t);
}

// Gives material `m` a bump map that loads, so that its batch gets a light
// stream ("bump" and "bump_level" on).
inline void GiveBumpMap(MapMaterial& m) {
  WriteSmallTga("textures/bump.tga");
  m.setBump(1);
  m.setText(MapMaterial::kBumpTextureName, MapMaterial::kBumpTextureNameSize, "textures/bump.tga");
  GameConfig.bump = 1;
  GameConfig.bumpLevel = 1;
}

class LevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("scripts");
    std::filesystem::create_directories("txt");
    log_ = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    ClearModelTable();
    GameConfig = GameConfigData();
    CurrentMapIndex = MapKindMain;
    g_HardwareTransform = 1;
    g_FormatFlags = DeviceFormatFlags();
    g_FormatFlags.a8r8g8b8 = g_FormatFlags.x8r8g8b8 = 1;
    if (WithDevice()) {
      ASSERT_NO_FATAL_FAILURE(OpenTestDevice(32, 32, false, &d3d_, &dev_));
      RenderDevice = dev_;
    }
    vertexBuffers_ = LiveVertexBuffers;
    indexBuffers_ = LiveIndexBuffers;
    textures_ = LiveTextures;
  }
  void TearDown() override {
    for (LevelMap* m : {&MainMap, &EnvironmentMap, &CollideMap1, &CollideMap2}) ReleaseLevelMap(m);
    ReleaseCausticTextures();
    ReleaseLevelTextures();
    EXPECT_EQ(LiveVertexBuffers, vertexBuffers_);
    EXPECT_EQ(LiveIndexBuffers, indexBuffers_);
    EXPECT_EQ(LiveTextures, textures_);
    ClearModelTable();
    RenderDevice = nullptr;
    GameConfig = GameConfigData();
    CurrentMapIndex = MapKindMain;
    CloseTestDevice(d3d_, dev_);
    delete g_LogMgr;
  }
  virtual bool WithDevice() const { return true; }
  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }
  // The compiled demo map copied into the test folder as "maps/demo.map";
  // false when the build has not compiled it.
  static bool CopyDemoMap() {
    const std::filesystem::path demo = std::filesystem::path(KAVEL_GAME_DIR) / "maps/demo/demo.map";
    if (!std::filesystem::exists(demo)) return false;
    std::filesystem::create_directories("maps");
    std::filesystem::copy_file(demo, "maps/demo.map");
    return true;
  }

  TestDir dir_;
  LogMgr* log_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  int vertexBuffers_ = 0, indexBuffers_ = 0, textures_ = 0;
};
