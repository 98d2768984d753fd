// Registration of the handheld computer's functions (engine module 1): the
// dialogs. The functions themselves are the handheld library's.
#include "Corvath/quillornDialogs.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"

void RegisterHandheldScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[def("startDialog", &startDialog), def("isMainHeroInDialog", &isMainHeroInDialog)];
}
