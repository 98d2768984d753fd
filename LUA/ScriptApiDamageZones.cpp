// The damage-zone functions of the script API: a sphere of poison gas or
// radiation with its emitter, for a time (the zones belong to the tools
// manager above this library).
#include <string>

#include "LUA/ScriptBinding.h"
#include "LUA/WorldScripts.h"
#include "Misc/UpwardCall.h"
#include "Platform/D3DXMath.h"

namespace {

constexpr int32_t kPoisonGas = 0, kRadiation = 2;

bool CreateZone(int32_t kind, const vector3& centre, float radius, float time, float value,
                const std::string& prefix, const std::string& file) {
  CallUpwardOnce(g_App.tools.createDamageZone, kind, D3DXVECTOR3(centre.x, centre.y, centre.z), radius, time, value,
                 prefix, file);
  return true;
}

bool createPoisonGasZone(const vector3& centre, float radius, float time, float value, const std::string& prefix,
                         const std::string& file) {
  return CreateZone(kPoisonGas, centre, radius, time, value, prefix, file);
}
bool createRadiationZone(const vector3& centre, float radius, float time, float value, const std::string& prefix,
                         const std::string& file) {
  return CreateZone(kRadiation, centre, radius, time, value, prefix, file);
}

}  // namespace

void RegisterDamageZoneScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[def("createPoisonGasZone", &createPoisonGasZone), def("createRadiationZone", &createRadiationZone)];
}
