// Writes the ".pesav" fuzz seeds into a folder:
//   kavel_pesavseeds tests/script_emitters/pesav_seeds
// bound, switched-on and auto-unbinding emitters, one whose file is missing,
// one already unbound, and an empty level.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ScriptEmitters/ParticleEmitters.h"
#include "Effects/Emitters.h"
#include "tests/TestDir.h"
#include "tests/script_emitters/GasEmitter.h"

namespace {

// Serialises into memory first, so a failed Save returns before the target file is opened or
// truncated.
bool Write(const std::filesystem::path& file, const ParticleEmittersFactory& f) {
  std::ostringstream out;
  if (!f.Save(out)) return false;
  std::ofstream o(file, std::ios::binary);
  o << out.str();
  return bool(o);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_pesavseeds FOLDER\n");
    return 2;
  }
  // Made absolute before TestDir exists, so a relative argument still means the caller's folder if
  // the working folder changes.
  const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(folder);
  TestDir dir;
  // Both files must exist before the CreateEmitter calls below, which make nothing when the file
  // is missing.
  scriptemitters::WriteEmitter("emitters/gas.emt", scriptemitters::Gas());
  scriptemitters::WriteEmitter("emitters/other.emt", scriptemitters::Gas());
  bool ok = true;
  {
    ParticleEmittersFactory f;
    // Write stands left of && so that a seed is still written after an earlier one failed.
    ok = Write(folder / "empty.pesav", f) && ok;
    f.CreateEmitter("crate_gas", "emitters/gas.emt");
    f.CreateEmitter("hero_smoke", "emitters/other.emt");
    f.CreateEmitter("zone0", "emitters/gas.emt");
    ParticleEmitter& crate = *f.Find("crate_gas");
    crate.Attach(kOwnerNakModel, 0, 1);
    crate.relPos = D3DXVECTOR3(0, 40, 0);
    crate.startAlpha = 200;
    crate.particleLifeTime = 90;
    ParticleEmitter& hero = *f.Find("hero_smoke");
    hero.Attach(kOwnerPerson, 0, 1);
    // Only switched-on time counts: at the fuzz target's 1.5 second frames, the second one (3.0)
    // passes this limit.
    hero.autoUnbindTime = 2;
    hero.onlyPosUpdate = 1;
    ParticleEmitter& zone = *f.Find("zone0");
    zone.active = 1;
    zone.globalPos = D3DXVECTOR3(2000, 50, 400);
    zone.volumeSize = D3DXVECTOR3(141.42f, 10, 141.42f);
    zone.unbound = 1;
    // An unbound emitter lasts 10 seconds, so one 1.5 second frame (10.5) is enough to reach its
    // removal.
    zone.unboundTime = 9;
    ok = Write(folder / "three.pesav", f) && ok;
    // Changed on the finished emitter, because creating one from a missing file is refused.
    zone.fileName = "emitters/missing.emt";
    crate.ownerIndex = 100000;
    hero.ownerIndex = -7;  // owners a saved game cannot have
    ok = Write(folder / "missing_file.pesav", f) && ok;
  }
  // Comes after the inner block, so the factory is destroyed before the instances its emitters
  // index.
  FreeEmitterInstances();
  if (!ok) std::fprintf(stderr, "kavel_pesavseeds: cannot write %s\n", folder.c_str());
  return ok ? 0 : 1;
}
