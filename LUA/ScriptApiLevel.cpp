// Registration of the level world's script functions.
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "load3d/LevelObjects.h"

void RegisterLevelScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[def("StaticMeshEnable", &StaticMeshEnable)];
}
