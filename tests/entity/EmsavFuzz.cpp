// Fuzz target: the entity manager's saved file (".emsav") read over a small
// level: four soldiers with the demo soldiers' descriptions and the hero. The
// manager is made as a level load makes it, emptied, loaded from the input
// (refused input leaves the level's entities), run for 30 frames of updates
// and event dispatches, saved again and released.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/EntityWiring.h"
#include "Entity/Event.h"
#include "Entity/Save/EntitySave.h"
#include "Control/GameMgr.h"
#include "Misc/Services.h"
#include "load3d/LevelSettings.h"
#include "persons/Persons.h"
#include "tests/TestDir.h"
#include "tests/ScratchFolder.h"

namespace {

constexpr int kSoldiers = 4;

void Level() {
  ClearPersons();
  const char* demo[] = {"soldier_a", "soldier_b", "soldier_c", "soldier_a"};
  for (int i = 0; i <= kSoldiers; ++i) {
    AllocPerson(i);
    Person& p = *GetPerson(i);
    const std::string name = i < kSoldiers ? "soldier" + std::to_string(i) : "hero";
    std::snprintf(p.fileName, sizeof p.fileName, "persons/%s.per", name.c_str());
    PersonType(p) = i < kSoldiers ? 10 : 0;
    p.active = 1;
    p.position = Vec3(200.0f * float(i), 0, 0);
    if (i < kSoldiers)
      TestDir::Write("persons/" + name + ".xml",
                     TestDir::Read(std::string(KAVEL_DEMO_DATA) + "/persons/" + demo[i] + ".xml"));
  }
  TestDir::Write("persons/mhero.xml", TestDir::Read(std::string(KAVEL_DEMO_DATA) + "/persons/mhero.xml"));
  g_Persons.count = kSoldiers + 1;
  MainHeroIndex = kSoldiers;
  std::snprintf(g_Level.sceneFile, sizeof g_Level.sceneFile, "scenes/fuzz.scn");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The working folder for the whole run, in memory: every input writes files.
  static const bool scratch = EnterScratchFolder("kavel_fuzz_emsav");
  (void)scratch;
  static const bool ready = [] {
    WireEntityServices();
    Level();
    return true;
  }();
  (void)ready;

  g_Game.entityManager = CallService(g_App.entity.createEntityManager);
  CEntityManager* m = g_Game.entityManager;
  if (!m) return 0;
  m->Clear();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  CallService(g_App.entity.loadEntityManager, static_cast<std::istream&>(in));
  for (int frame = 0; frame < 30; ++frame) {
    if (frame % 10 == 0) {
      auto* sound = new CSoundEvent();
      sound->sender = m->GetPlayer();
      sound->SetDesc(Vec3(0, 0, 0), 800);
      CEventDispatcher::Get().PostEvent(sound);
    }
    CallService(g_App.entity.deliverEvents);
    CallService(g_App.entity.entityStep, UPDATE_MASK_POST_PHYSICS);
    CallService(g_App.entity.deliverEvents);
    CallService(g_App.entity.entityStep, UPDATE_MASK_GAME);
  }
  std::ostringstream out;
  CallService(g_App.entity.saveEntityManager, static_cast<std::ostream&>(out));
  g_Game.entityManager = nullptr;
  CallService(g_App.entity.releaseEntityManager, m);
  return 0;
}

// Each input makes the level's manager and runs it for 30 frames: the replay
// of the test run keeps to 500 mutations of each seed.
extern "C" int KavelFuzzMutationsPerSeed() { return 500; }
