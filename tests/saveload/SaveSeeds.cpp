// Writes the seeds of the saved-slot fuzz target: a real save of the fixture
// level (key file, packed state and the family this program can write: the
// physics pair with one placed model's body, the floating persons) and
// damaged copies of it.
//   kavel_saveseeds tests/saveload/seeds
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "load3d/TriggerActions.h"
#include "saveload/SaveFamily.h"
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
  savefuzz::SlotFiles real;
  real.key.assign(key.bytes.begin(), key.bytes.end());
  real.state.assign(packed.begin(), packed.end());
  {
    // Placed model 0's body, a box in the air, is saved by the physics pair
    // and bound to its actor again by the load.
    PhysicsAvailable = 1;
    Physics physics;
    auto* body = new GameDynamicBody;
    GameObject& o = *body->gameObject();
    o.header.kind = GOK_NAK_MODEL;
    o.header.objectIndex = 0;
    o.name = "crate";
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxBodyDesc motion;
    NxActorDesc actor;
    actor.body = &motion;
    actor.density = 1;
    actor.group = PAG_DYNAMIC_BODY;
    actor.shapes.push_back(&box);
    actor.globalPose.t = NxVec3(1, 2, 3);
    body->bindActor(physics.m_scene->createActor(actor));
    physics.m_gameDynBodies.push_back(body);
    // A rope of three segments: its segments and joints in the scene file,
    // what it is made of in the bodies' archive.
    physics.createRope(Vec3(4, 1, 0), 0.1f, 0.04f, 3, 2000.0f);
    const std::string family = folder + "/family_scratch";
    std::filesystem::create_directories(family);
    SaveGameFamily(family + "/b.sav");
    for (size_t i = 0; i < real.family.size(); ++i) {
      const std::string file = family + "/b" + savefuzz::Family()[i];
      if (std::filesystem::exists(file)) real.family[i] = TestDir::Read(file);
    }
    std::filesystem::remove_all(family);
  }
  const size_t physicsPart = 5, scenePart = 6;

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
  savefuzz::SlotFiles badState = real;
  badState.state.assign(badPacked.begin(), badPacked.end());
  write("state_record_size", badState);
  savefuzz::SlotFiles forged = real;
  forged.family[physicsPart] = std::string(64, '\x7f');
  write("physics_forged", forged);
  savefuzz::SlotFiles sceneCut = real;
  sceneCut.family[scenePart].resize(sceneCut.family[scenePart].size() / 2);
  write("scene_cut", sceneCut);
  g_TriggerActions.turretsOff = 0;
  savefixture::ClearLevel();
  return 0;
}
