// Writes the fuzz seeds of fuzz_tools_manager: the settings, a line "--" and a
// saved record of the manager in each of its states, with either power-up.
//   kavel_toolsmgr_seeds tests/tools_manager/fuzz_seeds
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ToolsManager/ToolsManager.h"

namespace {

// Runs one manager through a chain of states and saves it after each step. Fields a step does not
// set keep their earlier values, so reordering the steps changes the later seeds.
constexpr const char* kSettings =
    "<weapons noWeapon=\"Hands\" Body=\"Body\">\n"
    "  <Weapons Rifle=\"1\"/>\n"
    "  <SpecSubjects Mine=\"1\" BigHealthPowerUp=\"1\"/>\n"
    "</weapons>";

void Write(const std::string& folder, const std::string& name, const ToolsManager& m) {
  std::ostringstream record;
  m.Save(record);
  // The fuzz target cuts at the first newline, "--", newline, so the settings must not contain
  // that sequence. Binary mode keeps the record's bytes unchanged.
  std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc) << kSettings << "\n--\n" << record.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  ToolsManager m;
  m.noWeaponName = "hands", m.bodyName = "body";
  m.weaponNames = {"rifle"}, m.subjectNames = {"mine", "bighealthpowerup"};
  Write(folder, "bare_hands.bin", m);
  m.state = kWeaponInHand, m.weaponName = "rifle";
  Write(folder, "weapon.bin", m);
  m.state = kSubjectInHand, m.subjectName = "mine", m.subjectCount = 2;
  D3DXMatrixTranslation(&m.mineMatrix, 150, 0, 0);
  Write(folder, "mine_in_hand.bin", m);
  m.state = kUsingSubject, m.useStarted = 1;
  // Without the false, the constructor would lay a trap among the level's markers, which are not
  // set up here.
  m.powerUp = std::make_unique<CMineInstallPowerUp>(m.mineMatrix, false);
  m.powerUp->elapsed = 1.0f;
  Write(folder, "mine_installing.bin", m);
  m.state = kUsingSubject, m.subjectName = "bighealthpowerup", m.subjectCount = 1, m.useApplied = 1;
  m.powerUp = std::make_unique<HealthPowerUp>();
  Write(folder, "health_kit.bin", m);
  // Keeps the health power-up out of the two remaining records.
  m.powerUp.reset();
  m.state = kCarryingBody, m.carriedPerson = 3, m.useStarted = 0, m.useApplied = 0;
  Write(folder, "carrying_body.bin", m);
  // carriedPerson is still 3, as a dropped body keeps its person until its release.
  m.state = kBareHands, m.dropTimer = 0.1f, m.throwDirection = D3DXVECTOR3(0, 0, 1);
  Write(folder, "body_dropped.bin", m);
  return 0;
}
