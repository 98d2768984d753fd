// The hero's weapons and the timed tool effects on the load path of a saved
// game: the key file's tables read after the level load, then used as a frame
// uses them (the pooling of the current weapon's ammunition, the next-weapon
// step, one effect update).
#include <algorithm>
#include <cstdint>
#include <cstring>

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
  KeyFile key;
  std::memcpy(key.bytes.data(), data, std::min(size, KEY_FILE_SIZE));
  LoadWeaponTools(key);
  GatherAmmoToCurrentWeapon();
  SelectNextWeapon();
  StartHeroReload(false);
  UpdateToolEffects(1.5f, 1.0f);
  return 0;
}
