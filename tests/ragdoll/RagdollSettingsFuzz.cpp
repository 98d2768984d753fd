// Ragdoll settings files through the build of the demo person's ragdoll: the
// bytes are the figure's ".rgd", the ragdoll is built, made dynamic, hit,
// stepped, read back and released.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "generators/meshgen/DemoPerson.h"
#include "tests/ragdoll/DemoFigureModel.h"

namespace {

Physics& World() {
  static Physics* physics = [] {
    char folder[] = "/tmp/kavel_rgd_fuzz_XXXXXX";
    if (::mkdtemp(folder)) std::filesystem::current_path(folder);
    std::filesystem::create_directories("models/persons/demo");
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    LoadDemoFigureModel();
    AllocPerson(0);
    GetPerson(0)->modelIndex = 0;
    GetPerson(0)->slotUsed = 1;
    g_Persons.count = 1;
    return new Physics();
  }();
  return *physics;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Physics& p = World();
  if (FILE* f = std::fopen(demoperson::RAGDOLL, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  StartPersonRagdoll(0);
  SetPersonRagdollKinematic(0, false);
  PersonDeathHit hit;
  hit.bone = size > 0 ? int32_t(data[0]) - 4 : 0;
  hit.kind = 17;
  hit.direction = Vec3(1, 0, 0);
  hit.strength = 100;
  WriteDeathHit(*GetPerson(0), hit);
  ApplyRagdollHits();
  p.simulate(1.0f / 30);
  p.getPhysicsResults();
  UpdatePersonBonesFromRagdoll(0);
  ReleasePersonRagdoll(0);
  return 0;
}
