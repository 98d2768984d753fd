// The script factory's archive and the binding of a level's scripts. The
// serialization headers stay in this file.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <cstdio>
#include <istream>
#include <ostream>

#include "LUA/LogMgr.h"
#include "LUA/ScriptFactory.h"
#include "LUA/ScriptTypes.h"
#include "Misc/Services.h"

namespace boost {
namespace serialization {

template <class A>
void serialize(A& ar, SoundPtr& s, const unsigned) {
  ar & s.fileName;
  ar & s.handle;
  ar & s.minDistance;
  ar & s.maxDistance;
  ar & s.position[0];
  ar & s.position[1];
  ar & s.position[2];
  ar & s.status;
  ar & s.slotState[0];
  ar & s.slotState[1];
  ar & s.playPosition;
  ar & s.volume;
}

template <class A>
void serialize(A& ar, GameScript& g, const unsigned) {
  ar & g.name;
  ar & g.flags[0];
  ar & g.flags[1];
  ar & g.flags[2];
  ar & g.active;
  ar & g.deletePending;
  ar & g.ownerType;
  ar & g.ownerId;
  ar & g.localVars;
  ar & g.sounds;
  ar & g.waiting;
  ar & g.waitTime;
  ar & g.frameCounter;
  ar & g.frameDivider;
}

// A script read back starts as "default", owner -1, every flag 0, divider 1.
template <class A>
void save_construct_data(A&, const GameScript*, const unsigned) {}
template <class A>
void load_construct_data(A&, GameScript* g, const unsigned) {
  ::new (g) GameScript("default");
  g->flags[0] = g->flags[1] = g->flags[2] = 0;
  g->ownerType = g->ownerId = -1;
  g->frameDivider = 1;
}

}  // namespace serialization
}  // namespace boost

void ScriptFactory::Save(std::ostream& out) {
  CallService(g_App.saveSoundStates);
  for (auto& [key, script] : scripts)
    for (auto& [name, sound] : script->sounds)
      if (!sound.fileName.empty()) CallService(g_App.captureScriptSound, sound);
  std::map<std::string, GameScript*> map;
  for (auto& [key, script] : scripts) map[key] = script.get();
  boost::archive::binary_oarchive ar(out);
  ar << map;
  ar << globalVars;
}

bool ScriptFactory::Load(std::istream& in, std::string* error) {
  CallService(g_App.removeExpiredRigidParticles);
  scripts.clear();
  globalVars.clear();
  std::map<std::string, GameScript*> map;
  std::map<std::string, float> globals;
  try {
    boost::archive::binary_iarchive ar(in);
    ar >> map;
    ar >> globals;
  } catch (const std::exception& e) {
    for (auto& [key, script] : map) delete script;
    const std::string why = std::string("Script factory archive cannot be read: ") + e.what();
    LogMessage(3, why, __FILE__, __LINE__);
    if (error) *error = why;
    return false;
  }
  for (auto& [key, script] : map) scripts[key].reset(script);
  globalVars = std::move(globals);
  for (auto& [key, script] : scripts)
    for (auto& [name, sound] : script->sounds)
      if (!sound.fileName.empty()) CallService(g_App.restoreScriptSound, sound);
  for (auto& [key, script] : scripts) chunks.LoadChunk(script->name);
  return true;
}

void RunLevelScripts(ScriptFactory& factory, const LevelScriptOwners& owners,
                     const std::function<void()>& buildPhysics, const std::function<void()>& removeEmitters) {
  if (buildPhysics) buildPhysics();
  if (removeEmitters) removeEmitters();
  char key[64];
  std::snprintf(key, sizeof key, "Scripts/Run/run%d", 0);
  factory.BindScript(key, "Scripts/Run/run.script", RunScriptOwnerType, 0);
  factory.SetScriptEnabled(key, true);
  for (const auto& [i, file] : owners.nakModels) {
    std::snprintf(key, sizeof key, "nakScript%d", i);
    factory.BindScript(key, file, NakModelType, i);
    factory.SetScriptEnabled(key, true);
  }
  for (const auto& [i, file] : owners.triggers) {
    std::snprintf(key, sizeof key, "triggerScript%d", i);
    factory.BindScript(key, file, TriggerType, i);
  }
  for (const auto& [i, file] : owners.persons) {
    std::snprintf(key, sizeof key, "personrScript%d", i);
    factory.BindScript(key, file, PersonType, i);
    factory.SetScriptEnabled(key, true);
  }
}
