// A saved slot on the road of a load: the input is split into the slot's key
// file and packed level state, and LoadLastSave reads them over a small level
// (its level loader restores the level's saved state as the real one does).
#include <cstdint>
#include <string>

#include "saveload/SaveGame.h"
#include "saveload/LevelState.h"
#include "saveload/SaveSlots.h"
#include "tests/ScratchFolder.h"
#include "tests/TestDir.h"
#include "tests/saveload/SaveFixture.h"
#include "tests/saveload/SaveFuzzInput.h"
#include "load3d/LoadLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool entered = EnterScratchFolder("kavel_save_fuzz");
  (void)entered;
  const savefuzz::SlotFiles files = savefuzz::Split(data, size);
  DeleteSaveSlot(999);
  TestDir::Write("saves/save999/last.sav", files.key);
  TestDir::Write("saves/save999/a/b.sav", files.state);
  savefixture::MakeLevel();
  LoadLastSave(999, [](const std::string& level) {
    const std::string name = NormalizeLevelName(level);
    if (name.empty() || name.size() >= sizeof g_Level.currentLevelName) return false;
    std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "%s", name.c_str());
    LoadSerializedEntities();
    return true;
  });
  savefixture::ClearLevel();
  return 0;
}
