// Registration of the script variables and engine control functions.
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptControl.h"
#include "App/AppState.h"
#include "LUA/ScriptSettings.h"
#include "LUA/ScriptTypes.h"

// Ties Lua names to the addresses of the control functions; none of them runs here. module(L)
// without a name puts them in the global table, so scripts call them without a prefix. luabind
// must already be open on the state, which RegisterScriptApi sees to before it calls this
// function.
void RegisterScriptControlFunctions(lua_State* L) {
  using namespace luabind;
  using Str = const std::string&;
  // A name listed more than once is a set of overloads. The address of an overloaded function is
  // ambiguous by itself, so static_cast picks one by its exact signature, and a changed
  // declaration must be matched here or the cast fails to compile. At run time luabind chooses by
  // the number and types of the arguments: setVar("x", 2) reaches the form with a float,
  // setVar("x") the one without. A function pointer carries no default arguments, so a shorter
  // call needs its own entry.
  module(L)[
      def("setCursorOffsets", &setCursorOffsets),
      def("setGameFOV", &setGameFOV),
      def("getGameFOV", &getGameFOV),
      def("setTriggerActiveCheckCount", &setTriggerActiveCheckCount),
      def("setTriggerActive", static_cast<int (*)(unsigned long, int)>(&setTriggerActive)),
      def("setTriggerActive", static_cast<int (*)(unsigned long)>(&setTriggerActive)),
      def("getForceCheckPrevKey", &getForceCheckPrevKey),
      def("getForceCheckKey", &getForceCheckKey),
      def("getFirstPressedKey", &getFirstPressedKey),
      def("setScriptUpdateFreq", &setScriptUpdateFreq),
      def("stopScriptSound", &stopScriptSound),
      def("playScriptSound", &playScriptSound),
      def("addScriptSound", &addScriptSound),
      def("logWarning", &logWarning),
      def("logError", &logError),
      def("logCritical", &logCritical),
      def("setGlobalFlag", &setGlobalFlag),
      def("getGlobalFlag", &getGlobalFlag),
      def("isStrEqual", static_cast<bool (*)(Str, Str, bool, bool)>(&isStrEqual)),
      def("isStrEqual", static_cast<bool (*)(Str, Str, bool)>(&isStrEqual)),
      def("isStrEqual", static_cast<bool (*)(Str, Str)>(&isStrEqual)),
      def("setLevelName", &setLevelName),
      def("getLevelName", &getLevelName),
      def("bindScriptToAnyGameObject", &bindScriptToAnyGameObject),
      def("getFrameTime", &getFrameTime),
      def("incVarGlobal", static_cast<bool (*)(Str, float)>(&incVarGlobal)),
      def("incVarGlobal", static_cast<bool (*)(Str)>(&incVarGlobal)),
      def("setVarGlobal", static_cast<bool (*)(Str, float)>(&setVarGlobal)),
      def("setVarGlobal", static_cast<bool (*)(Str)>(&setVarGlobal)),
      def("getVarGlobal", &getVarGlobal),
      def("regVarGlobal", static_cast<bool (*)(Str, float)>(&regVarGlobal)),
      def("regVarGlobal", static_cast<bool (*)(Str)>(&regVarGlobal)),
      def("incVar", static_cast<bool (*)(Str, float)>(&incVar)),
      def("incVar", static_cast<bool (*)(Str)>(&incVar)),
      def("setVar", static_cast<bool (*)(Str, float)>(&setVar)),
      def("setVar", static_cast<bool (*)(Str)>(&setVar)),
      def("getVar", &getVar),
      def("regVar", static_cast<bool (*)(Str, float)>(&regVar)),
      def("regVar", static_cast<bool (*)(Str)>(&regVar)),
      def("setScriptExecResult", static_cast<int (*)(int, float)>(&setScriptExecResult)),
      def("setScriptExecResult", static_cast<int (*)(int)>(&setScriptExecResult)),
      def("getScriptOwnerID", &getScriptOwnerID),
      def("getScriptOwnerType", &getScriptOwnerType)];
}
