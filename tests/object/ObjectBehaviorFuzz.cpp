// Fuzz target: the object behaviors' saved block and their settings. The input
// is a 16-bit little-endian length, that many bytes of settings (the
// attributes of a "Missile" node and of a turret file's root, one XML text for
// both) and the block. On an entity manager with the hero and one placed
// model, a missile and a turret are made from the settings, the block is
// loaded over them (a refused block leaves them), 30 frames are stepped and
// the behaviors are saved again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/EntityWiring.h"
#include "Control/GameMgr.h"
#include "Misc/ConfigNode.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Object/OBehavior/MissileOBehavior.h"
#include "Object/OBehavior/ObjectBehavior.h"
#include "Object/OBehavior/TurretOBehavior.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/TestDir.h"
#include "tests/ScratchFolder.h"

namespace {

void Level() {
  ClearPersons();
  AllocPerson(0);
  Person& hero = *GetPerson(0);
  std::snprintf(hero.fileName, sizeof hero.fileName, "persons/hero.per");
  hero.active = 1;
  hero.position = Vec3(600, 0, 50);
  TestDir::Write("persons/mhero.xml", "<entity group=\"0\"/>");
  g_Persons.count = 1;
  MainHeroIndex = 0;
  g_NakModels.models.assign(2, NewNakModel());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The working folder for the whole run, in memory: every input writes files.
  static const bool scratch = EnterScratchFolder("kavel_fuzz_object_behaviors");
  (void)scratch;
  static const bool ready = [] {
    WireEntityServices();
    WireObjectBehaviorServices();
    Level();
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  const size_t settingsSize = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
  const std::string settings(reinterpret_cast<const char*>(data + 2), settingsSize);
  const std::string block(reinterpret_cast<const char*>(data + 2 + settingsSize), size - 2 - settingsSize);

  g_Game.entityManager = CallService(g_App.entity.createEntityManager);
  CEntityManager* m = g_Game.entityManager;
  if (!m || !m->ObjectBehaviors()) return 0;
  GameClock* clock = GetGameClock();
  clock->frameDelta = 1.0f / 30.0f;
  TestDir::Write("settings.xml", settings);
  std::unique_ptr<ConfigNode> node(LoadXmlConfig("settings.xml"));
  auto* missile = new CMissileOBehavior(Vec3(600, 80, 50), node.get());
  m->ObjectBehaviors()->Add(missile);
  auto* turret = new CTurretOBehavior(0, "gun");
  turret->LoadSettings("settings.xml");
  m->ObjectBehaviors()->Add(turret);

  std::istringstream in(block);
  CallService(g_App.entity.loadObjectBehaviors, static_cast<std::istream&>(in));
  for (int frame = 0; frame < 30; ++frame) {
    clock->current += clock->frameDelta;
    CallService(g_App.entity.notifyModelUpdated, frame % 3);
    CallService(g_App.entity.entityStep, UPDATE_MASK_POST_PHYSICS);
  }
  std::ostringstream out;
  CallService(g_App.entity.saveObjectBehaviors, static_cast<std::ostream&>(out));
  g_Game.entityManager = nullptr;
  CallService(g_App.entity.releaseEntityManager, m);
  ModelDrawQueue().clear();
  return 0;
}
