// Fuzz target: a shared animation file taken the way a person takes it: read
// into the set table and mapped onto the demo figure's bones; a set that reads
// is written and read again, and the person plays it for a few frames of the
// person pass (a motion start, track updates, the bone build).
#include <cstdint>
#include <string>

#include "Misc/GameConfig.h"
#include "persons/AnimationFile.h"
#include "persons/AnimationSets.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "persons/ProcessPersons.h"
#include "tests/TestDir.h"
#include "generators/meshgen/DemoPerson.h"
#include "tests/ScratchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The working folder for the whole run, in memory: every input writes files.
  static const bool scratch = EnterScratchFolder("kavel_fuzz_animation_file");
  (void)scratch;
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
  Person* p = GetPerson(person);
  if (!p) return 0;
  TestDir::Write("models/animation/base/07.anm", std::string(reinterpret_cast<const char*>(data), size));
  g_AnimationSets.sets.clear();
  const int32_t set = LoadPersonAnimations(p->modelIndex, 7, 0, person);
  if (const AnimationSet* s = GetAnimationSet(set)) {
    const auto bytes = WriteAnimationFile(*s);
    AnimationSet again;
    std::string error;
    if (!ReadAnimationFile(bytes.data(), bytes.size(), again, error)) __builtin_trap();

    // The person plays the set from a motion the input names.
    p->usesSharedAnimSet = 1;
    p->sharedAnimSet = set;
    p->motionBase = 0;
    for (MotionTrack* t : {&p->trackA, &p->trackB, &p->fadeTrackA, &p->fadeTrackB}) *t = MotionTrack{};
    const uint32_t id = size >= 2 ? uint32_t(data[0] | data[1] << 8) % 1100u : 0u;
    StartPersMotion(person, id, 1, 0.2f, 0, 1, 0);
    for (int frame = 0; frame < 4; ++frame) ProcessPersons(0);
    p->usesSharedAnimSet = 0;
    p->sharedAnimSet = -1;
  }
  return 0;
}
