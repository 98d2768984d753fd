// A saved slot on the road of a load: the input is split into the slot's key
// file, packed level state and family files, and LoadLastSave reads them over
// a small level (its level loader restores the level's saved state and the
// family as the real one does) with a physics object of its own, so that the
// physics pair (bodies' archive and scene file) and the floating persons'
// file are read; a family file whose manager is not made here is skipped as
// in a game without it.
#include <cstdint>
#include <memory>
#include <string>

#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXEffects/PhysXRope.h"
#include "Misc/Services.h"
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
  // The bodies' own entries, as the game wires them: the physics object's end
  // deletes its bodies through them (a static placed model's body made again
  // by the load among them).
  static const bool wired = (WireDynamicBodies(), true);
  (void)wired;
  // The ropes a save brings back go with the physics object, as in the game.
  static const bool ropes = (g_App.ragdoll.deleteRope = [](PhysXRope* rope) { delete rope; }, true);
  (void)ropes;
  const savefuzz::SlotFiles files = savefuzz::Split(data, size);
  DeleteSaveSlot(999);
  TestDir::Write("saves/save999/last.sav", files.key);
  TestDir::Write("saves/save999/a/b.sav", files.state);
  for (size_t i = 0; i < files.family.size(); ++i)
    if (!files.family[i].empty()) TestDir::Write("saves/save999/a/b" + savefuzz::Family()[i], files.family[i]);
  savefixture::MakeLevel();
  PhysicsAvailable = 1;
  auto physics = std::make_unique<Physics>();
  LoadLastSave(999, [](const std::string& level) {
    const std::string name = NormalizeLevelName(level);
    if (name.empty() || name.size() >= sizeof g_Level.currentLevelName) return false;
    std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "%s", name.c_str());
    LoadSerializedEntities();
    return true;
  });
  physics.reset();
  savefixture::ClearLevel();
  return 0;
}
