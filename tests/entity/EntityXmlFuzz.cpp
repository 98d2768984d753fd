// Fuzz target: an entity description taken the way a level takes it. The input
// is the description of an AI person, the player's description and the level's
// overlay for the person; the game's entity manager is made through the wiring
// over a small person table (an AI person and the hero), updated with both frame masks, handed events
// (posted and direct) and dispatched for a few frames, then released.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/EntityWiring.h"
#include "Entity/Event.h"
#include "Control/GameMgr.h"
#include "Misc/Services.h"
#include "load3d/LevelSettings.h"
#include "persons/Persons.h"
#include "tests/TestDir.h"
#include "tests/ScratchFolder.h"

namespace {

void Persons() {
  ClearPersons();
  const char* files[] = {"persons/fuzz.per", "persons/hero.per"};
  for (int i = 0; i < 2; ++i) {
    AllocPerson(i);
    Person& p = *GetPerson(i);
    std::snprintf(p.fileName, sizeof p.fileName, "%s", files[i]);
    PersonType(p) = i == 0 ? 10 : 0;
    p.active = 1;
    p.position = Vec3(100.0f * float(i), 0, 0);
  }
  std::snprintf(GetPerson(0)->technicalName, sizeof GetPerson(0)->technicalName, "fuzz.xml");
  g_Persons.count = 2;
  MainHeroIndex = 1;
  std::snprintf(g_Level.sceneFile, sizeof g_Level.sceneFile, "scenes/fuzz.scn");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The working folder for the whole run, in memory: every input writes files.
  static const bool scratch = EnterScratchFolder("kavel_fuzz_entity_xml");
  (void)scratch;
  static const bool ready = [] {
    WireEntityServices();
    Persons();
    // The player's description and the overlay are the same file.
    TestDir::Write("persons/fuzz.xml", "");
    std::filesystem::create_directories("scenes");
    std::filesystem::create_symlink("fuzz.xml", "persons/mhero.xml");
    std::filesystem::create_symlink("../persons/fuzz.xml", "scenes/fuzz.xml");
    return true;
  }();
  (void)ready;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TestDir::Write("persons/fuzz.xml", bytes);

  g_Game.entityManager = CallService(g_App.entity.createEntityManager);
  CEntityManager* m = g_Game.entityManager;
  for (int frame = 0; frame < 3 && m; ++frame) {
    auto* sound = new CSoundEvent();
    sound->sender = m->GetPlayer();
    sound->SetDesc(Vec3(0, 0, 0), 500);
    CEventDispatcher::Get().PostEvent(sound);
    auto* damage = new CDamageEvent();
    damage->sender = m->GetPlayer();
    damage->target = m->GetEntity(0);
    CEventDispatcher::Get().PostEvent(damage);
    CallService(g_App.entity.deliverEvents);
    CallService(g_App.entity.entityStep, UPDATE_MASK_POST_PHYSICS);
    CallService(g_App.entity.deliverEvents);
    CallService(g_App.entity.entityStep, UPDATE_MASK_GAME);
    for (int32_t index : CallService(g_App.entity.activeEntityPersons))
      if (CallService(g_App.entity.resyncEntity, index)) CallService(g_App.entity.pingEntity, index);
  }
  // "abreload rpg" and the player's value of "edebug".
  CallService(g_App.entity.reloadAbilities, std::string("Rpg"));
  float value = 0;
  CallService(g_App.entity.mainEntityValue, &value);
  // A script's switch off and on: the description is read again.
  if (CEntity* e = m ? m->GetEntity(0) : nullptr) {
    e->Disable();
    e->Enable();
    CallService(g_App.entity.entityStep, UPDATE_MASK_GAME);
  }
  g_Game.entityManager = nullptr;
  CallService(g_App.entity.releaseEntityManager, m);
  return 0;
}
