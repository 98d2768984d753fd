// The tools manager's saved record and its settings of any content: the input
// is "scripts/objects/weaponSettings.xml", then (after a line "--") the
// record. A fresh manager reads the settings, loads the record and steps 30
// frames with actions taken from the input's bytes, in a physics scene.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Control/GameMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "tests/ScratchFolder.h"
#include "ToolsManager/ToolsManager.h"
#include "tools/ToolsMapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool entered = [] {
    EnterScratchFolder("kavel_fuzz_tools_manager");
    std::filesystem::create_directories("scripts/objects");
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    new Physics();
    GameMode = 4;
    ToolsMapping = {{"hands", 9900}, {"rifle", 9901}, {"body", 9902}, {"mine", 9950}, {"bighealthpowerup", 9951}};
    g_Camera.eye = D3DXVECTOR3(0, 0, 0);
    g_Camera.target = D3DXVECTOR3(1, 0, 0);
    return true;
  }();
  (void)entered;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find("\n--\n");
  std::ofstream("scripts/objects/weaponSettings.xml", std::ios::binary | std::ios::trunc) << input.substr(0, cut);
  const std::string record = cut == std::string::npos ? std::string() : input.substr(cut + 4);

  // Actions of frame i: the bits of one byte of the record (use, whistle, put
  // away, weapon, special subject).
  static const int kActions[] = {kUseAction, kWhistleAction, kPutAwayAction, kWeaponAction, kSubjectAction};
  int frame = 0;
  g_App.app.actionPressed = [&](int action) {
    if (record.empty()) return false;
    const uint8_t bits = uint8_t(record[size_t(frame) % record.size()]);
    for (int k = 0; k < 5; ++k)
      if (kActions[k] == action) return (bits >> k & 1) != 0;
    return false;
  };
  ResetToolsManager();
  ToolsManager* m = GetToolsManager();
  std::istringstream in(record);
  m->Load(in);
  GetGameClock()->frameDelta = 1.0f / 30.0f;
  for (frame = 0; frame < 30; ++frame) m->Update();
  std::ostringstream out;
  m->Save(out);
  g_App.app.actionPressed = nullptr;
  return 0;
}
