// Registration of the hero functions (engine module 1): the mutant hero and
// his abilities, the vision device, cursors and the main hero's small
// controls. The functions themselves are the hero library's.
#include "Hero/HeroScripts.h"
#include "Hero/HeroState.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptSettings.h"
#include "Misc/ContactElement.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/Window/Window.h"

namespace {

template <int Id>
void Registry() {
  heroscript::RegistryAbility(Id);
}
template <int Id>
void Activate() {
  heroscript::ActivateAbility(Id);
}
template <int Id>
void Deactivate() {
  heroscript::DeactivateAbility(Id);
}

int AddCursorScript(int n, const std::string& path) { return AddCursor(n, path); }
bool IsMainHeroGodMode() { return GodMode != 0; }
bool IsEscapePress() { return CallService(g_App.app.keyDown, 1); }
// The Escape key sent to the game window, as the player's key opens the menu;
// the window procedure's result.
int GameMoveToMainMenu() { return int(SendMessage(g_hWnd, WM_KEYDOWN, VK_ESCAPE, 0)); }
// The player's multiplayer skin number (0 without the session's library).
int GetMultyPlayerSkinNum() { return CallService(g_App.network.multiplayerSkinNumber); }
void SetCompassTargetScript(const vector3& at) { heroscript::SetCompassTarget(at.x, at.y, at.z); }
// Accepted and ignored: the team settings of a multiplayer level (three numbers
// each) and the hero's weapons cleared by a level script.
void SetMultyPlayerTeamParams(uint32_t, uint32_t, uint32_t) {}
void ClearMainHeroAllWeapons() {}

}  // namespace

void RegisterHeroScriptFunctions(lua_State* L) {
  using namespace luabind;
  using namespace heroscript;
  module(L)[def("activateMutant", &ActivateMutant), def("activateMutantGun", &ActivateMutantGun),
            def("registryFlashSpeedAbility", &Registry<1>), def("registryXRayAbility", &Registry<2>),
            def("registryTimeUpAbility", &Registry<3>), def("registryMadWaveAbility", &Registry<4>),
            def("activateFlashSpeedAbility", &Activate<1>), def("activateXRayAbility", &Activate<2>),
            def("activateTimeUpAbility", &Activate<3>), def("activateMadWaveAbility", &Activate<4>),
            def("deActivateFlashSpeedAbility", &Deactivate<1>), def("deActivateXRayAbility", &Deactivate<2>),
            def("deActivateTimeUpAbility", &Deactivate<3>), def("deActivateMadWaveAbility", &Deactivate<4>),
            def("activateGeaa", &ActivateGeaa), def("activateCorvath", &ActivateCorvath), def("addCursor", &AddCursorScript),
            def("setActiveCursor", &SetActiveCursor), def("setDontLeaveVehicle", &SetDontLeaveVehicle),
            def("disableMainHeroHands", &DisableMainHeroHands),
            def("setMainHeroDisableHands", &SetMainHeroDisableHands), def("isMainHeroGodMode", &IsMainHeroGodMode),
            def("getMainHeroCar", &GetMainHeroCar), def("blockFireKey", &BlockFireKey),
            def("disableMainHeroRot", &DisableMainHeroRot), def("disableMenuEscape", &DisableMenuEscape),
            def("isEscapePress", &IsEscapePress), def("gameMoveToMainMenu", &GameMoveToMainMenu),
            def("getMultyPlayerSkinNum", &GetMultyPlayerSkinNum), def("setMainHeroAvailableWeapon", &SetMainHeroAvailableWeapon),
            def("setMainHeroActiveWeapon", &SetMainHeroActiveWeapon), def("addMainHeroAmmo", &AddMainHeroAmmo),
            def("setMainHeroAmmo", &SetMainHeroAmmo), def("setMainHeroAmmoInWeapon", &SetMainHeroAmmoInWeapon),
            def("setMainHeroAlternativeAmmo", &SetMainHeroAlternativeAmmo), def("getMainHeroAmmo", &GetMainHeroAmmo),
            def("setMainHeroAmmoType", &SetMainHeroAmmoType), def("getMainHeroAmmoType", &GetMainHeroAmmoType),
            def("subMainHeroAmmoType", &SubMainHeroAmmoType), def("addMainHeroAmmoType", &AddMainHeroAmmoType),
            def("ammoTypeSetMaximum", &AmmoTypeSetMaximum),
            def("setCompassEnable", &SetCompassEnable), def("setCompassTarget", &SetCompassTargetScript),
            def("setMultyPlayerTeam1Params", &SetMultyPlayerTeamParams),
            def("setMultyPlayerTeam2Params", &SetMultyPlayerTeamParams),
            def("clearMainHeroAllWeapons", &ClearMainHeroAllWeapons)];
}
