// Explosion settings and rigid emitter descriptions of any content: the input
// is the settings XML, then (after a line "--") a description file. Both are
// loaded, every type is set off, every description started, and explosions,
// debris and every kind of shot step 30 frames.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "RigidEmitters/RigidEmitters.h"
#include "Combat/ExplosionObjects.h"
#include "Combat/Projectiles.h"
#include "Control/GameMgr.h"
#include "Misc/FrameTime.h"
#include "load3d/LevelMap.h"
#include "tests/ScratchFolder.h"

// Each input replaces the two files on disk, runs what they define for one simulated second, and
// then empties the global managers and shot lists, because the same process goes on to the next
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser runs on the first input only; the relative paths below depend on it.
  static const bool entered = [] {
    EnterScratchFolder("kavel_fuzz_combat");
    std::filesystem::create_directories("scripts/Explosions");
    std::filesystem::create_directories("scripts/particles");
    return true;
  }();
  (void)entered;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // With "A\n--\nB" cut is 1 and the description starts at 1 + 4 = 5; with no separator the whole
  // input is settings and the description is empty.
  const size_t cut = input.find("\n--\n");
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // anything loads it.
  std::ofstream("scripts/Explosions/settings.xml", std::ios::binary | std::ios::trunc) << input.substr(0, cut);
  std::ofstream("scripts/particles/fuzz.ini", std::ios::binary | std::ios::trunc)
      << (cut == std::string::npos ? std::string() : input.substr(cut + 4));

  MainMap.boundsMin = D3DXVECTOR3(-5000, -5000, -5000);
  MainMap.boundsMax = D3DXVECTOR3(5000, 5000, 5000);
  FrameStep = 1.0f;
  GetGameClock()->frameDelta = 1.0f / 30.0f;
  DestroyExplosionManager();
  CreateRigidEmitters();
  WireRigidEmitterServices();
  for (const char* type : {"Grenade", "ZombieGrenade", "MadWave", "MadWaveMP"})
    for (int kind = 0; kind < 4; ++kind) CreateExplosion(type, D3DXVECTOR3(0, 0, 0), -1, kind);
  for (const auto& [name, desc] : g_RigidEmitters->Descs())
    g_RigidEmitters->StartEmitter(name, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
  for (uint8_t kind = 0; kind <= PK_THROWN_MOLOTOV; ++kind)
    LaunchProjectile(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0.1f, 0), 20, 10, -1, kind, nullptr);
  LaunchPlasmaShot(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 20, 25, -1, 0xFF9F05ADu, nullptr);
  LaunchNeedleShot(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -1), 20, 5, -1, 0, nullptr);
  for (int frame = 0; frame < 30; ++frame) {
    GetExplosionManager()->Update();
    // This step is passed by hand and has to match the clock's frameDelta set above.
    g_RigidEmitters->Update(1.0f / 30.0f);
    UpdateMolotovFires();
    UpdateProjectiles();
    UpdatePlasmaShots();
    UpdateNeedleShots();
  }
  // Effects may still be running after 30 frames, so they are dropped here.
  ReleaseRigidEmitters();
  DestroyExplosionManager();
  ClearProjectiles();
  g_PlasmaShots.Clear();
  g_NeedleShots.Clear();
  return 0;
}
