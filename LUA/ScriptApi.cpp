/*
 * Binds the engine's functions, classes and enumerations to a Lua state by walking one constant
 * table. RegisterScriptApi opens luabind on the state, fetches the table with its length from
 * ScriptRegistrations, and calls each row's function in turn, so the order of the rows is the
 * order of registration. The table holds nothing that belongs to a particular state.
 */
#include "LUA/ScriptApi.h"

#include "LUA/ScriptBinding.h"
#include "LUA/PhysXScripts.h"
#include "LUA/RopeScripts.h"
#include "LUA/WorldScripts.h"

namespace {

// In module order. A later subsystem adds its registration function here.
const ScriptRegistration kRegistrations[] = {
    {ScriptModule::Engine1, "engine value classes and enumerations", RegisterEngineScriptTypes},
    {ScriptModule::Engine1, "debug line and text queues", RegisterDebugQueueFunctions},
    {ScriptModule::Engine1, "script variables and engine control", RegisterScriptControlFunctions},
    {ScriptModule::Engine1, "level objects", RegisterLevelScriptFunctions},
    {ScriptModule::Engine1, "persons and person controllers", RegisterPersonScriptFunctions},
    {ScriptModule::Engine1, "vehicles", RegisterVehicleScriptFunctions},
    {ScriptModule::Engine1, "hero abilities", RegisterHeroScriptFunctions},
    {ScriptModule::Engine1, "placed models", RegisterNakModelScriptFunctions},
    {ScriptModule::Engine1, "triggers, zones, sectors and lists", RegisterZoneScriptFunctions},
    {ScriptModule::Engine1, "bodies, rays and way points", RegisterBodyScriptFunctions},
    {ScriptModule::Engine1, "screen", RegisterScreenScriptFunctions},
    {ScriptModule::Engine1, "script interface", RegisterScriptInterfaceFunctions},
    {ScriptModule::Engine1, "emitters, shots and explosions", RegisterEffectScriptFunctions},
    {ScriptModule::Engine1, "main hero", RegisterMainHeroScriptFunctions},
    {ScriptModule::Engine1, "damage zones", RegisterDamageZoneScriptFunctions},
    {ScriptModule::Engine1, "AI doors", RegisterDoorScriptFunctions},
    {ScriptModule::Engine1, "handheld dialogs and notebook", RegisterHandheldScriptFunctions},
    {ScriptModule::Physics, "physics functions", RegisterPhysXScripts},
    {ScriptModule::Engine2, "engine module 2 classes and enumerations", RegisterEngineScriptTypes2},
    {ScriptModule::Engine2, "ropes", RegisterRopeScriptFunctions},
    {ScriptModule::Engine2, "placed-model types and names", RegisterNakModelScriptFunctions2},
    {ScriptModule::Engine2, "point, zone and name queries", RegisterZoneScriptFunctions2},
    {ScriptModule::Engine2, "screen, digit counters, cursor and zone portals", RegisterScreenScriptFunctions2},
    {ScriptModule::Engine2, "main hero in water", RegisterMainHeroScriptFunctions2},
    {ScriptModule::EntityAI, "entities and behaviors", RegisterEntityScriptFunctions},
};

}  // namespace

// The length is computed from the array, so a new row needs no other change. Pass null for count
// when only the pointer is wanted. The rows are static storage: the caller must not free them, and
// the pointer stays valid while the program runs.
const ScriptRegistration* ScriptRegistrations(int* count) {
  if (count) *count = static_cast<int>(sizeof kRegistrations / sizeof kRegistrations[0]);
  return kRegistrations;
}

void RegisterScriptApi(lua_State* L) {
  // This must come first: luabind keeps its class and conversion records in the state, and
  // module() in the registration functions relies on them.
  luabind::open(L);
  int n = 0;
  const ScriptRegistration* r = ScriptRegistrations(&n);
  // Only registerFn matters to this loop; the module and description fields do not change what is
  // run.
  for (int i = 0; i < n; ++i) r[i].registerFn(L);
}
