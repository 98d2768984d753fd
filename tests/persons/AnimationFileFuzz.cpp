// Fuzz target: a shared animation file taken the way a person takes it: read
// into the set table and mapped onto the demo figure's bones; a set that reads
// is written and read again.
#include <cstdint>
#include <string>

#include "Misc/GameConfig.h"
#include "persons/AnimationFile.h"
#include "persons/AnimationSets.h"
#include "persons/Persons.h"
#include "tests/TestDir.h"
#include "tests/persons/DemoPerson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TestDir dir;  // the working folder for the whole run
  // Persons and models are released before the folder goes.
  static struct Release {
    ~Release() {
      FreePersons();
      ClearPersons();
    }
  } release;
  static int32_t person = [] {
    GameConfig.soundOn = 0;
    for (const auto& f : demoperson::Files()) TestDir::Write(f.first, f.second);
    ClearPersons();
    return CreatePerson(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0.0f, 0, 1);
  }();
  const Person* p = GetPerson(person);
  if (!p) return 0;
  TestDir::Write("models/animation/base/07.anm", std::string(reinterpret_cast<const char*>(data), size));
  g_AnimationSets.sets.clear();
  const int32_t set = LoadPersonAnimations(p->modelIndex, 7, 0, person);
  if (const AnimationSet* s = GetAnimationSet(set)) {
    const auto bytes = WriteAnimationFile(*s);
    AnimationSet again;
    std::string error;
    if (!ReadAnimationFile(bytes.data(), bytes.size(), again, error)) __builtin_trap();
  }
  return 0;
}
