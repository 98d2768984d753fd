// Connects the subsystems that are built into the program to start-up, the
// frame loop and the window procedure. A subsystem that is not built yet has no
// entry here, and its calls are simply not made.
#include "App/AppState.h"
#include "App/Config.h"
#include "App/Input.h"
#include "App/WinMain.h"
#include "Misc/Console.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/PhysConsole.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysicsCallbacks.h"
#include "LUA/ScriptFactory.h"
#include "LUA/ScriptSettings.h"
#include "Render/RenderWiring.h"
#include "Render/TablesWiring.h"
#include "Sound/SoundWiring.h"
#include "load3d/LoadMap.h"
#include "persons/MeshFile.h"
#include "persons/PersonWiring.h"
#include "Render/TextureTables.h"

namespace {

// The console variables owned by the start-up, the frame loop and the window
// procedure.
void RegisterAppConsoleVars() {
  RegisterConsoleVar("slowmomult", &SlowMoMult);
  RegisterConsoleVar("hdr_coeff", &HdrCoeff);
  RegisterConsoleVar("laser_edit", &LaserEdit);
  RegisterConsoleVar("multicore", &MultiCore);
}

}  // namespace

void WireSubsystems() {
  // The configuration file (the display set-up saves what it adjusted).
  SetService(g_App.saveConfig, [](uint8_t shown) { SaveConfig(shown); });

  // Input and the developer console.
  SetService(g_App.initInput, [] {
    if (InitDirectInput(g_hWnd, nullptr) != DI_OK) return false;
    AcquireInputDevices(g_hWnd, WindowActive != 0);
    return true;
  });
  SetService(g_App.releaseInput, [] { ReleaseDirectInput(); });
  SetService(g_App.consoleOpen, [] { return ConsoleOpen != 0; });
  SetService(g_App.consoleHistory, [](int delta) {
    ConsoleHistoryIndex += delta;
    RecallConsoleHistory();
  });
  SetService(g_App.consoleChar, [](uint8_t c) { ConsoleCharInput(c); });
  RegisterConsoleVars();
  RegisterAppConsoleVars();

  // The display device, its release and the movie-frame name.
  WireRenderServices();
  // The start-up fonts and the texture tables' console variables.
  WireTableServices();

  // Sound and music.
  WireSoundServices();

  // Persons, placed models and group relations.
  WirePersonServices();

  // Physics: the probe for the physics layer, the step and its results, the
  // console commands.
  SetService(g_App.probePhysics, [] {
    NxPhysicsSDKDesc desc;
    desc.hwPageSize = 65536;
    desc.hwPageMax = 256;
    desc.hwConvexMax = 2048;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, desc);
    if (!sdk) return false;
    sdk->release();  // the physics object makes its own
    return true;
  });
  SetService(g_App.simulate, [](float t) {
    if (g_Game.physics) g_Game.physics->simulate(t);
  });
  SetService(g_App.getPhysicsResults, [] {
    if (g_Game.physics) g_Game.physics->getPhysicsResults();
  });
  GamePhysicsServices().aiDebug = [] { return AiDebug != 0; };
  RegisterPhysicsConsoleCommands();
  for (const PhysicsConsoleCommand& c : PhysicsConsoleCommands())
    RegisterConsoleCommand(c.name, c.consoleHandler);
  RegisterConsoleVar("mult1", &g_PhysMult1);
  RegisterConsoleVar("mult2", &g_PhysMult2);

  // The level world's resource map: every texture and mesh file loaded is
  // recorded, the physics statistics print it, "copyres" walks it.
  SetService(g_App.addToResourceMap, AddToResourceMap);
  SetService(g_App.printResourceMap, PrintResourceMap);
  RegisterConsoleCommand("copyres", CopyResourcesCommand);

  // Scripts: their console variables (the script factory itself is made by the
  // game manager with the level).
  RegisterScriptConsoleVars();
  WireScriptServices();
}
