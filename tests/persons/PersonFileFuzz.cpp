// Fuzz target: a person file taken the way a level takes it: read, its extra
// models and its model loaded, set up with levels of detail, bone maps, its
// animation set and sounds, posed for a few frames of the person pass, then
// released.
#include <cstdint>
#include <string>

#include "Misc/GameConfig.h"
#include "persons/AnimationSets.h"
#include "persons/Persons.h"
#include "persons/ProcessPersons.h"
#include "tests/TestDir.h"
#include "generators/meshgen/DemoPerson.h"
#include "tests/ScratchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The working folder for the whole run, in memory: every input writes files.
  static const bool scratch = EnterScratchFolder("kavel_fuzz_person_file");
  (void)scratch;
  static struct Release {
    ~Release() { ClearPersons(); }
  } release;
  static const bool ready = [] {
    GameConfig.soundOn = 0;
    for (const auto& f : demoperson::Files()) TestDir::Write(f.first, f.second);
    ClearPersons();
    return true;
  }();
  (void)ready;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TestDir::Write("persons/fuzz.per", bytes);
  TestDir::Write("persons/fuzz.prs", bytes);  // the same image in run-time form
  CreatePerson("persons/fuzz.per", D3DXVECTOR3(0, 0, 0), 0.0f, 1, 0);
  CreatePersonEx("persons/fuzz.prs", D3DXVECTOR3(0, 0, 0), 0.0f, 1, 1);
  for (int frame = 0; frame < 3; ++frame) ProcessPersons(0);
  FreePersons();
  return 0;
}
