// The screen, digit-counter, cursor, video, sound and zone-portal functions of
// the script API (the ropes are LUA/RopeScripts.cpp).
#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

#include "Effects/CameraShake.h"
#include "Effects/EffectChain.h"
#include "Effects/PostEffects.h"
#include "LUA/ScriptBinding.h"
#include "ScriptInterface/SIFunctions.h"
#include "LUA/ScriptSettings.h"
#include "LUA/WorldScripts.h"
#include "Misc/LevelFlags.h"
#include "Misc/UpwardCall.h"
#include "PhysX/DebugQueues.h"
#include "Misc/GameConfig.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/ScreenProject.h"
#include "Render/SharedTextures.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Sound/Video.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadLevel.h"
#include "load3d/ZonePortals.h"
#include "tools/WeaponSlots.h"

namespace {

// ---- screen -------------------------------------------------------------------------

void screenQuakeOn(float amplitude) { StartCameraShake(g_FrameTiming.gameTime, CAMERA_SHAKE_ENDLESS, amplitude); }
void screenQuakeOnAutoOff(float duration, float amplitude) {
  StartCameraShake(g_FrameTiming.gameTime, duration, amplitude);
}
void screenQuakeOff() { StopCameraShake(); }

// The blur holds the script's amount (at most 255 blends) until it sets 0.
void setMotionBlur(uint32_t n) {
  g_MotionBlur.scriptAmount = n;
  g_MotionBlur.flag = n != 0;
  BlurAmount = int32_t(std::min<uint32_t>(n, 0x7FFFFFFFu));
}

uint8_t getDebugMode() { return g_ScriptDebugMode; }
uint32_t getCursorType() { return CursorType; }
void setCursorType(uint32_t type) { CursorType = type; }

// The projections live with the renderer (Render/ScreenProject.h).
vector3 vec3TransformToScreen(const vector3& point) {
  const D3DXVECTOR3 s = Vec3TransformToScreen(D3DXVECTOR3(point.x, point.y, point.z));
  return vector3(s.x, s.y, s.z);
}

vector3 vec3TransformToScreenRel(const vector3& point) {
  const D3DXVECTOR3 s = Vec3TransformToScreenRel(D3DXVECTOR3(point.x, point.y, point.z));
  return vector3(s.x, s.y, s.z);
}

int startAviVideo(const std::string& file) { return StartPlayVideo(file.c_str()); }

// A game font from a ".ttf" file of the game folder: its number 0 to 15, -1
// when it cannot be made.
int scriptAddGameFont(const std::string& file, uint32_t size, bool bold, bool italic) {
  return addGameFont(file.c_str(), int32_t(size), bold ? 1 : 0, italic ? 1 : 0);
}

// Starts a music stream as the music player does: stream 0 the level's music,
// any other the ambient track; 1 when music is on and the stream was asked to
// play, else 0. The second number is kept for the scripts' calls and not read.
long startPlayMusic(unsigned long stream, unsigned long) {
  if (!GameConfig.musicOn || !GameConfig.soundOn) return 0;
  if (stream == 0)
    PlayMusic();
  else
    PlayAmbientMusic();
  return 1;
}

void allocSoundResource(const std::string& file) {
  LoadSound(file.c_str(), -1, -1, 0, false, nullptr, 0, false, false);
}

// ---- digit counters (the script interface) ------------------------------------------
// The rectangles of the scripts are left, bottom, right, top.

int scriptAddDigitCounter(const std::string& name, uint8_t digits, const std::string& parent, float a, float b,
                          float c, float d) {
  return addDigitCounter(name, digits, parent, a, b, c, d);
}
void scriptDigitCounterSetRect(const std::string& name, float l, float b, float r, float t) {
  digitCounterSetRect(name, l, t, r, b);
}
// Always 1; the four values mean nothing when the counter is not found.
int scriptDigitCounterGetRect(const std::string& name, float& l, float& b, float& r, float& t) {
  l = b = r = t = 0;
  return digitCounterGetRect(name, l, t, r, b);
}

// ---- zone portals ---------------------------------------------------------------------

struct PendingPortal {
  bool pending = false;
  std::string level;   // the level asked for, as the loader will name it
  std::string target;  // the portal to place the player at there
  bool selected = false;  // the weapon slots' hero selection before the load
  int32_t group = -1, entry = -1;
};
PendingPortal g_PendingPortal;

bool ValidPortal(uint32_t index) { return index < g_ZonePortals.size(); }

void setZonePortalEnable(uint32_t index, bool on) {
  if (!ValidPortal(index)) {
    LOG_MSG(1, "You trying to manage zone portal with ID=" + std::to_string(index) + ". This level haven't so portals");
    return;
  }
  g_ZonePortals[index].open = on ? 1 : 0;
}
// The one-argument form enables the portal.
void setZonePortalEnableOn(uint32_t index) { setZonePortalEnable(index, true); }

// The first named portal of the level's table called `target` gets the player.
bool TeleportToNamedPortal(const std::string& target) {
  if (target.empty()) return false;
  for (size_t i = 0; i < g_ZonePortals.size(); ++i) {
    if (g_ZonePortals[i].isDestination && g_ZonePortals[i].name == target) {
      TeleportToPortal(int32_t(i));
      return true;
    }
  }
  return false;
}

// Takes the player through a portal. A portal to another level queues the
// load (the running script's factory must outlive its turn); the teleport
// follows in the new level.
void processZonePortal(uint32_t index) {
  if (!ValidPortal(index)) {
    LOG_MSG(1, "You trying to process zone portal with ID=" + std::to_string(index) + ". This level haven't so portals");
    return;
  }
  if (EntryWired(g_App.vehicles.currentVehicle)) {
    const int32_t vehicle = g_App.vehicles.currentVehicle();
    if (vehicle >= 0) CallUpwardOnce(g_App.vehicles.leaveVehicle, vehicle);
  }
  const ZonePortal& p = g_ZonePortals[index];
  const std::string target = p.targetPortal;
  // Both names below "levels/": the portal stores "levels/<name>", the level
  // its bare name.
  const std::string current = g_Level.currentLevelName;
  const std::string portalLevel = p.levelFile.empty() ? std::string() : NormalizeLevelName(p.levelFile);
  const bool sameLevel = p.levelFile.empty() ||
                         (!portalLevel.empty() && portalLevel.size() >= current.size() &&
                          strncasecmp(portalLevel.c_str(), current.c_str(), current.size()) == 0);
  if (sameLevel) {
    TeleportToNamedPortal(target);
    return;
  }
  const std::string level = NormalizeLevelName(p.levelFile);
  if (level.empty()) {
    LOG_MSG(3, "Zone portal level refused: the name leaves the levels folder [" + p.levelFile + "]");
    return;
  }
  if (p.entryFlag >= 1 && p.entryFlag < LEVEL_FLAG_COUNT) ++LevelFlags[p.entryFlag];
  RequestLevelChange("levels/" + level);
  g_PendingPortal = PendingPortal{true, level, target};
  // The weapon slot selected before the load: after it, the hero selection
  // picks the main hero from it.
  g_PendingPortal.selected = true;
  g_PendingPortal.group = g_WeaponSlots.currentGroup;
  g_PendingPortal.entry = g_WeaponSlots.currentEntry;
}

}  // namespace

bool RunPendingPortalTeleport() {
  if (!g_PendingPortal.pending) return false;
  const PendingPortal p = g_PendingPortal;
  g_PendingPortal = PendingPortal{};
  // A load that did not happen leaves the player where it is.
  if (p.level != g_Level.currentLevelName) return false;
  if (p.selected) PickHeroAfterPortalLoad(p.group, p.entry);
  return TeleportToNamedPortal(p.target);
}

void RegisterScreenScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[def("vec3TransformToScreenRel", &vec3TransformToScreenRel),
            def("vec3TransformToScreen", &vec3TransformToScreen), def("setMotionBlur", &setMotionBlur),
            def("startAviVideo", &startAviVideo), def("startPlayMusic", &startPlayMusic),
            def("addGameFont", &scriptAddGameFont)];
  // The named post effects.
  module(L)[def("enableMotionBlurFx", &EnableMotionBlurFx), def("enableInverseFx", &EnableInverseFx),
            def("enableColorDecrementFx", &EnableColorDecrementFx), def("enableRadialBlurFx", &EnableRadialBlurFx),
            def("enableEdgeDetectFx", &EnableEdgeDetectFx), def("enableMonochromeFx", &EnableMonochromeFx),
            def("enableColorFilterFx", &EnableColorFilterFx), def("enableMonochrome2Fx", &EnableMonochrome2Fx),
            def("enableSharpenFx", &EnableSharpenFx)];
}

void RegisterScreenScriptFunctions2(lua_State* L) {
  using namespace luabind;
  module(L)[def("allocSoundResource", &allocSoundResource), def("getDebugMode", &getDebugMode),
            def("processZonePortal", &processZonePortal),
            def("setZonePortalEnable", &setZonePortalEnable), def("setZonePortalEnable", &setZonePortalEnableOn),
            def("setCursorType", &setCursorType), def("getCursorType", &getCursorType),
            def("digitCounterSetColor", &digitCounterSetColor),
            def("digitCounterGetColor", &digitCounterGetColor,
                pure_out_value(_2) + pure_out_value(_3) + pure_out_value(_4) + pure_out_value(_5)),
            def("digitCounterGetBlendType", &digitCounterGetBlendType),
            def("digitCounterSetBlendType", &digitCounterSetBlendType),
            def("digitCounterGetAlphaTest", &digitCounterGetAlphaTest),
            def("digitCounterSetAlphaTest", &digitCounterSetAlphaTest),
            def("digitCounterGetRect", &scriptDigitCounterGetRect,
                pure_out_value(_2) + pure_out_value(_3) + pure_out_value(_4) + pure_out_value(_5)),
            def("digitCounterSetRect", &scriptDigitCounterSetRect), def("digitCounterSetValue", &digitCounterSetValue),
            def("digitCounterAddSprite", &digitCounterAddSprite), def("addDigitCounter", &scriptAddDigitCounter),
            def("screenQuakeOff", &screenQuakeOff), def("screenQuakeOnAutoOff", &screenQuakeOnAutoOff),
            def("screenQuakeOn", &screenQuakeOn)];
}
