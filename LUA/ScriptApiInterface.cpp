// The script interface's functions (ScriptInterface/SIFunctions.h) under
// their script names; the digit counters are registered with the screen
// functions (ScriptApiScreen.cpp).
#include "LUA/ScriptBinding.h"
#include "ScriptInterface/SIFunctions.h"
#include "LUA/WorldScripts.h"
#include "Misc/UpwardCall.h"

namespace {

// The HUDs' script functions: the help panel's line of "txt/dialogs.txt" and
// game mode 3's HUD switched off (0) or on.
void SetHelpString(int line) { CallUpwardOnce(g_App.menus.setHelpString, int32_t(line)); }
// The script's number is passed on as a 32-bit integer and not reduced to a bool here, so the
// receiver behind g_App.menus gets exactly the value the script gave.
void SetQuillornHudVisible(int flag) { CallUpwardOnce(g_App.menus.setQuillornHudVisible, int32_t(flag)); }

}  // namespace

// Neither module call below names a module, so luabind puts these functions straight into Lua's
// global table. luabind must already be opened on this Lua state. The quoted names are what level
// scripts call, so a C++ function can be renamed freely, while its string has to stay.
void RegisterScriptInterfaceFunctions(lua_State* L) {
  using namespace luabind;
  // The second script name is spelled "Visivle", unlike the C++ function. Scripts find the
  // function by this exact string, so correcting the spelling here would leave their calls with a
  // nil value.
  module(L)[def("setHelpString", &SetHelpString), def("setQuillornHudVisivle", &SetQuillornHudVisible)];
  // pure_out_value marks a C++ reference parameter that the script does not pass but gets back as
  // an extra result after the function's own. The placeholders count parameters from _1, so
  // siElementGetPosition takes its first argument from the script and hands parameters 2 to 5 back
  // as four more values. When a signature in SIFunctions.h gains, loses or moves a parameter,
  // these numbers must follow. Functions without a policy give the script only their return value.
  module(L)[def("addScriptSprite", &addScriptSprite), def("addStaticImage", &addStaticImage),
            def("addImageSet", &addImageSet), def("addStaticTextFromUniFile", &addStaticTextFromUniFile),
            def("siElementIsVisible", &siElementIsVisible), def("siElementSetVisible", &siElementSetVisible),
            def("siElementShow", &siElementShow), def("siElementHide", &siElementHide),
            def("siElementGetRotation", &siElementGetRotation), def("siElementSetRotation", &siElementSetRotation),
            def("siElementGetBlendType", &siElementGetBlendType),
            def("siElementSetBlendType", &siElementSetBlendType),
            def("siElementGetAlphaTest", &siElementGetAlphaTest),
            def("siElementSetAlphaTest", &siElementSetAlphaTest), def("siElementGetZOrder", &siElementGetZOrder),
            def("siElementSetZOrder", &siElementSetZOrder),
            def("siElementGetPosition", &siElementGetPosition,
                pure_out_value(_2) + pure_out_value(_3) + pure_out_value(_4) + pure_out_value(_5)),
            def("siElementSetPosition", &siElementSetPosition),
            // Scripts get the centre and the scroll values after the result too.
            def("siElementGetCenterPos", &siElementGetCenterPos, pure_out_value(_2) + pure_out_value(_3)),
            def("siElementSetCenterPos", &siElementSetCenterPos), def("siElementGetMetrics", &siElementGetMetrics),
            def("siElementSetMetrics", &siElementSetMetrics), def("siElementGetSizeMode", &siElementGetSizeMode),
            def("siElementSetSizeMode", &siElementSetSizeMode), def("siElementGetColor", &siElementGetColor),
            def("siElementSetColor", &siElementSetColor), def("siElementIsFlashing", &siElementIsFlashing),
            def("siElementSetFlashing", &siElementSetFlashing),
            def("siElementGetFlashingTTL", &siElementGetFlashingTTL),
            def("siElementSetFlashingTTL", &siElementSetFlashingTTL),
            def("siElementSetFlashingParam", &siElementSetFlashingParam),
            def("siElementGetScrollParams", &siElementGetScrollParams,
                pure_out_value(_2) + pure_out_value(_3) + pure_out_value(_4)),
            def("siElementSetScrollParams", &siElementSetScrollParams),
            def("siElementSetColorLerpParam", &siElementSetColorLerpParam),
            def("siElementIsOnTop", &siElementIsOnTop), def("siElementSetOnTop", &siElementSetOnTop),
            def("siElementSetParent", &siElementSetParent), def("siElementGetParent", &siElementGetParent),
            def("imageSetAddSprite", &imageSetAddSprite), def("imageSetGetCurrent", &imageSetGetCurrent),
            def("imageSetGetCurrentName", &imageSetGetCurrentName),
            def("imageSetSetCurrent", &imageSetSetCurrent),
            def("imageSetSetCurrentName", &imageSetSetCurrentName),
            def("staticTextGetNumSimbols", &staticTextGetNumSimbols),
            def("staticTextSetNumSimbols", &staticTextSetNumSimbols),
            def("staticTextSetFont", &staticTextSetFont),
            def("staticTextGetOriginalLen", &staticTextGetOriginalLen),
            def("staticTextSetRowWidthHeight", &staticTextSetRowWidthHeight), def("setAimColor", &setAimColor),
            def("setSelectAimColor", &setSelectAimColor), def("getMouseState", &getMouseState)];
}
