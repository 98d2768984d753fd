// Registration of the vehicle script functions (engine module 1). The
// vehicles sit above the scripts: every call goes through the services table,
// and an index without a vehicle answers -1.
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "Misc/Services.h"

namespace {

void SitInVehicleScript(int index) { CallService(g_App.vehicles.sitInVehicle, int32_t(index)); }
void LeaveVehicleScript(int index) { CallService(g_App.vehicles.leaveVehicle, int32_t(index)); }
void ReleaseAllVehiclesScript() { CallService(g_App.vehicles.releaseAllVehicles); }
float GetVehicleVelocityScript(int index) {
  return g_App.vehicles.vehicleVelocity ? g_App.vehicles.vehicleVelocity(int32_t(index)) : -1.0f;
}
float GetVehicleMotorRpmScript(int index) {
  return g_App.vehicles.vehicleMotorRpm ? g_App.vehicles.vehicleMotorRpm(int32_t(index)) : -1.0f;
}
int GetVehicleGearScript(int index) {
  return g_App.vehicles.vehicleGear ? g_App.vehicles.vehicleGear(int32_t(index)) : -1;
}

}  // namespace

void RegisterVehicleScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[
      def("SitInVehicle", &SitInVehicleScript),
      def("LeaveVehicle", &LeaveVehicleScript),
      def("releaseAllVehicles", &ReleaseAllVehiclesScript),
      def("getVehicleVelocity", &GetVehicleVelocityScript),
      def("getVehicleMotorRpm", &GetVehicleMotorRpmScript),
      def("getVehicleGear", &GetVehicleGearScript)
  ];
}
