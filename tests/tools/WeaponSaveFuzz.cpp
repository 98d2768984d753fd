// The saved block of the hero's weapons and the timed tool effects on the load
// path of a saved game: read through the checked archive, then the tables are
// used as a frame uses them (the pooling of the current weapon's ammunition,
// the next-weapon step, one effect update).
#include <cstdint>
#include <sstream>
#include <string>

#include "persons/Persons.h"
#include "tools/Ammo.h"
#include "tools/ToolEffects.h"
#include "tools/ToolSave.h"
#include "tools/WeaponSlots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    ClearPersons();
    return true;
  }();
  (void)ready;
  ResetWeaponSlots();
  ResetToolEffects();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  LoadWeaponTools(in);
  GatherAmmoToCurrentWeapon();
  SelectNextWeapon();
  StartHeroReload(false);
  UpdateToolEffects(1.5f, 1.0f);
  return 0;
}
