// Registration of the handheld computer's functions (engine module 1): the
// dialogs and the notebook. The functions themselves are the handheld library's.
#include "Corvath/notepad/notepad.h"
#include "Corvath/quillornDialogs.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"

void RegisterHandheldScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[def("startDialog", &startDialog), def("isMainHeroInDialog", &isMainHeroInDialog),
            def("addNotepadMapImage", &addNotepadMapImage), def("addNotepadDataToTextPage", &addNotepadDataToTextPage),
            def("addNotepadDataToMapPage", &addNotepadDataToMapPage)];
}
