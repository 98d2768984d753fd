// The level's combat assets from a material list: the input is
// "txt/materialnum.txt"; every material it names is taken as used by the
// level, its properties are read, and the whole combat asset load runs with
// the real emitter, model and sound loaders over a small game folder (the
// demo's emitters, impact and fly-by waves). Then every impact set is played
// on every material, and bullets are spawned and freed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Combat/BulletSounds.h"
#include "Combat/Bullets.h"
#include "Combat/CombatAssets.h"
#include "Effects/Emitters.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/TextTables.h"
#include "Sound/Sound.h"
#include "persons/Model.h"
#include "tests/ScratchFolder.h"
#include "tests/HeadlessSound.h"
#include "tests/TestDir.h"
#include "generators/meshgen/DemoPerson.h"
#include "generators/itemgen/ItemData.h"

namespace {

bool MakeGameFolder() {
  if (!EnterScratchFolder("kavel_fuzz_combat_assets")) return false;
  for (const auto& e : itemdata::Emitters()) {
    const std::vector<uint8_t> bytes = emitterwriter::Write(e.record);
    TestDir::Write(e.file, std::string(bytes.begin(), bytes.end()));
  }
  TestDir::Write(FLYBY_SOUND_FILE, demoperson::Tone());
  for (const char* set : {"zar_9mm", "zar_rip"})
    for (const char* material : {"concrete", "metal", "wood"})
      for (const char* variant : {"hit_00.wav", "hit_01.wav"})
        TestDir::Write(std::string("sounds/predmet/") + set + "/steps/" + material + "/" + variant,
                       demoperson::Tone(441));
  StartHeadlessSound();
  // The game's own loaders; the hero's weapon persons stay out.
  g_App.effects.loadEmitter = LoadEmitter;
  g_App.persons.loadMeshSlot = [](const char* file) { return LoadMeshSlotEx(file, 0); };
  g_App.combat.loadBankSound = LoadBankSound;
  return true;
}

}  // namespace

// Each input loads every combat asset of a level again (a few hundred emitter
// files, the models and the sound banks): the replay of the test run keeps to
// 250 mutations of each seed.
extern "C" int KavelFuzzMutationsPerSeed() { return 250; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = MakeGameFolder();
  if (!ready) return 0;
  TestDir::Write(MATERIAL_FILE, std::string(reinterpret_cast<const char*>(data), size));
  LoadMaterialNames();
  for (int k = 0; k < MATERIAL_COUNT; ++k) {
    MaterialInfo[k] = MaterialInfoRecord{};
    MaterialInfo[k].usedInLevel = MaterialNames[k].id != -1;
  }
  LoadMaterialProperties();
  LoadCombatAssets();
  for (int k = 0; k < COMBAT_MATERIALS; ++k) {
    const CombatMaterial& m = CombatEmitters.materials[size_t(k)];
    if (m.soundGroup < 0 || m.soundGroup >= IMPACT_SOUND_GROUPS) __builtin_trap();
    for (int32_t e : m.emitters)
      if (e != -1 && (!MaterialInfo[k].usedInLevel || !GetEmitter(e))) __builtin_trap();
    for (int set = 0; set < IMPACT_SOUND_SETS; ++set) PlayImpactSound(set, k, D3DXVECTOR3(0, 0, 0));
  }
  for (int i = 0; i < 10; ++i)
    SpawnBullet(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 100, 10, -1, uint8_t(i % 2), nullptr, -1, 0, 1);
  for (int i = 0; i < 10; ++i) {
    PlayBulletImpactSound(i, i);
    FreeBullet(i);
  }
  FreeSoundSlots();
  FreeEmitterInstances();
  return 0;
}
