// The game's wiring connects the resource map: texture and mesh loads record
// their names, the physics statistics print it, and "copyres" is a command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "App/WinMain.h"
#include "Misc/Services.h"
#include "Misc/Console.h"
#include "Render/TextureTables.h"
#include "load3d/LoadMap.h"
#include "persons/MeshFile.h"

namespace {

TEST(LevelWiring, ResourceMapIsConnected) {
  ResetConsole();
  g_App = AppServices{};
  WireSubsystems();
  ASSERT_TRUE(bool(g_App.addToResourceMap));
  ASSERT_TRUE(bool(g_App.printResourceMap));
  CallService(g_App.addToResourceMap, "models/wired.msh");
  CallService(g_App.addToResourceMap, "textures/wired.dds");
  std::vector<std::string> names = ResourceMapNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "models/wired.msh"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "textures/wired.dds"), names.end());
  bool found = false;
  for (int i = 0; i < ConsoleVarCount; ++i)
    if (ConsoleVarTable[i].inUse && std::strcmp(ConsoleVarTable[i].name, "copyres") == 0)
      found = ConsoleVarTable[i].handler == &CopyResourcesCommand;
  EXPECT_TRUE(found);
  ResetConsole();
  g_App = AppServices{};
}

}  // namespace
