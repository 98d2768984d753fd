// Writes the seeds of the saved-slot fuzz target: a real save of the fixture
// level and damaged copies of it.
//   kavel_saveseeds tests/saveload/seeds
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "load3d/TriggerActions.h"
#include "persons/PersonCombatState.h"
#include "saveload/KeyFile.h"
#include "saveload/LevelState.h"
#include "saveload/SaveSlots.h"
#include "tests/TestDir.h"
#include "tests/saveload/SaveFixture.h"
#include "tests/saveload/SaveFuzzInput.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_saveseeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  savefixture::MakeLevel();
  LevelFlags[3] = 33;
  g_ZonePortals[1].open = 1;
  g_Triggers[0].step = 4;
  GetPerson(1)->dead = 1;
  GetPerson(1)->position = Vec3(100, 0, 50);
  LevelSounds[0].enabled = 1;
  MainMap.levelObjects[1].burnState = 3;
  MainMap.lights[1]->setEnabled(0);
  // A person in the middle of a fight (its chase target, its memory of whom
  // it saw and heard) and the level's turrets switched off.
  GetPerson(1)->aiTarget = 0;
  GetPerson(1)->weaponAmmo = 17;
  PersonCombatState& memory = CombatState(1);
  memory.lastTarget = 0;
  memory.heardTarget = 1;
  memory.lastSeenPosition = Vec3(10, 0, 20);
  memory.lastSeenTime = 3.5f;
  memory.dormant = 1;
  g_TriggerActions.turretsOff = 1;
  const KeyFile key = CaptureKeyFile();
  const std::vector<uint8_t> state = WriteLevelState();
  const std::vector<uint8_t> packed = RlePack(state.data(), state.size());
  savefuzz::SlotFiles real{std::string(key.bytes.begin(), key.bytes.end()), std::string(packed.begin(), packed.end())};

  auto write = [&](const std::string& name, const savefuzz::SlotFiles& f) {
    const std::vector<uint8_t> bytes = savefuzz::Join(f);
    TestDir::Write(folder + "/" + name, std::string(bytes.begin(), bytes.end()));
  };
  write("real_save", real);
  savefuzz::SlotFiles cut = real;
  cut.key.resize(cut.key.size() - 10);
  write("key_cut", cut);
  savefuzz::SlotFiles size = real;
  size.key[keyfile::WEAPON_SLOT_SIZE] = 37;
  write("key_record_size", size);
  savefuzz::SlotFiles stateCut = real;
  stateCut.state.resize(stateCut.state.size() / 2);
  write("state_cut", stateCut);
  // The person header size in the unpacked state, packed again.
  std::vector<uint8_t> bad = state;
  bad[3072 * 4 + 4] = 149;
  const std::vector<uint8_t> badPacked = RlePack(bad.data(), bad.size());
  write("state_record_size", {real.key, std::string(badPacked.begin(), badPacked.end())});
  g_TriggerActions.turretsOff = 0;
  savefixture::ClearLevel();
  return 0;
}
