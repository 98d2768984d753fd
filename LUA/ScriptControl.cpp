/*
 * Carries out what scripts ask of the runtime and the engine, keeping no state of its own: each
 * call acts on the game's script factory, the script whose turn is running, or engine-wide globals
 * and tables. The variable functions pick a map, global or local, and hand it to shared helpers
 * that take a null map as a refusal. A result code and wait time are only left in globals here,
 * and GameScript::Update acts on them once the chunk has returned. Sounds belong to the running
 * script, while triggers and placed models are reached through their level tables.
 */
#include "LUA/ScriptControl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "App/AppState.h"
#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "LUA/ScriptFactory.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptSettings.h"
#include "LUA/ScriptTypes.h"
#include "Sound/Sound.h"
#include "load3d/Scene.h"
#include "load3d/Triggers.h"
#include "persons/NakModel.h"

namespace {

using VarMap = std::map<std::string, float>;

VarMap* GlobalVars() { return g_Game.scripts ? &g_Game.scripts->globalVars : nullptr; }

// Looked up afresh on each call, because ScriptFactory::Update changes the current script from one
// turn to the next.
VarMap* LocalVars() {
  GameScript* s = g_Game.scripts ? g_Game.scripts->CurrentScript() : nullptr;
  return s ? &s->localVars : nullptr;
}

// An existing variable keeps its value, since emplace does not overwrite. A chunk runs again on
// every turn, so it can register at its top: regVar("n", 5) stores 5 the first time, and after
// incVar("n") the next turn's regVar returns false and leaves 6.
bool RegVar(VarMap* vars, const std::string& name, float value) {
  if (!vars || name.empty()) return false;
  return vars->emplace(name, value).second;
}

// Uses find rather than operator[], so that reading an unknown name does not create it and make a
// later RegVar fail. A result of 0 can mean either an unregistered name or a stored 0.
float GetVar(const VarMap* vars, const std::string& name) {
  if (!vars || name.empty()) return 0.0f;
  auto it = vars->find(name);
  return it == vars->end() ? 0.0f : it->second;
}

// Changes registered names only, so a misspelled name gives false instead of a new variable.
bool SetVar(VarMap* vars, const std::string& name, float value) {
  if (!vars || name.empty()) return false;
  auto it = vars->find(name);
  if (it == vars->end()) return false;
  it->second = value;
  return true;
}

bool IncVar(VarMap* vars, const std::string& name, float delta) {
  if (!vars || name.empty()) return false;
  auto it = vars->find(name);
  if (it == vars->end()) return false;
  it->second += delta;
  return true;
}

std::string ComparablePath(const std::string& s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

// Set by GameScript::Update just before the chunk runs. A completed turn puts the type back to -1
// but leaves the id, so read the id together with the type.
int getScriptOwnerType() { return ScriptCurrentOwnerType; }
int getScriptOwnerID() { return ScriptCurrentOwnerId; }

// Does not end the script: the rest of the chunk still runs, and the last code set is the one
// Update acts on before it restores ResOK.
int setScriptExecResult(int code) {
  ScriptResultCode = code;
  return 1;
}

// The seconds matter only with ResWait, when Update copies them into the script's waitTime. The
// form without seconds leaves the earlier ScriptWaitSeconds in place.
int setScriptExecResult(int code, float seconds) {
  ScriptResultCode = code;
  ScriptWaitSeconds = seconds;
  return 1;
}

bool regVarGlobal(const std::string& name, float value) { return RegVar(GlobalVars(), name, value); }
bool regVarGlobal(const std::string& name) { return regVarGlobal(name, 0.0f); }
float getVarGlobal(const std::string& name) { return GetVar(GlobalVars(), name); }
bool setVarGlobal(const std::string& name, float value) { return SetVar(GlobalVars(), name, value); }
bool setVarGlobal(const std::string& name) { return setVarGlobal(name, 0.0f); }
bool incVarGlobal(const std::string& name, float delta) { return IncVar(GlobalVars(), name, delta); }
bool incVarGlobal(const std::string& name) { return incVarGlobal(name, 1.0f); }

bool regVar(const std::string& name, float value) { return RegVar(LocalVars(), name, value); }
bool regVar(const std::string& name) { return regVar(name, 0.0f); }
float getVar(const std::string& name) { return GetVar(LocalVars(), name); }
bool setVar(const std::string& name, float value) { return SetVar(LocalVars(), name, value); }
bool setVar(const std::string& name) { return setVar(name, 0.0f); }
bool incVar(const std::string& name, float delta) { return IncVar(LocalVars(), name, delta); }
bool incVar(const std::string& name) { return incVar(name, 1.0f); }

void setScriptUpdateFreq(unsigned char divider) {
  GameScript* s = g_Game.scripts ? g_Game.scripts->CurrentScript() : nullptr;
  // Update zeroes frameCounter before running the chunk, so the new divider counts from this turn:
  // with 3, the next two frames are skipped and the third runs.
  if (s) s->frameDivider = divider;
}

int getGlobalFlag(int index) {
  // One unsigned comparison covers both ends, as an index of -1 becomes a huge number and fails
  // it.
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(LEVEL_FLAG_COUNT)) return -1;
  return LevelFlags[index];
}

int setGlobalFlag(int index, int value) {
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(LEVEL_FLAG_COUNT)) return -1;
  LevelFlags[index] = value;
  return 1;
}

int getFirstPressedKey() { return static_cast<int>(LastKey); }

int getForceCheckKey(unsigned long action) {
  // The range is tested before narrowing to int, so a large value cannot wrap into a valid action.
  return action < 128 && IsActionDown(static_cast<int>(action)) ? 1 : 0;
}

int getForceCheckPrevKey(unsigned long action) {
  return action < 128 && IsActionPressed(static_cast<int>(action)) ? 1 : 0;
}

float getGameFOV() { return GameFov; }
void setGameFOV(float fov) { GameFov = fov; }

void setCursorOffsets(int x, int y) {
  CursorOffsets[0] = x;
  CursorOffsets[1] = y;
}

int logCritical(const std::string& text) {
  LOG_MSG(4, text, LogSource::Hidden);
  return 1;
}

int logError(const std::string& text) {
  LOG_MSG(3, text, LogSource::Hidden);
  return 1;
}

int logWarning(const std::string& text) {
  LOG_MSG(1, text, LogSource::Hidden);
  return 1;
}

void setLevelName(const std::string& name) {
  // Leaves room for the terminator, which memcpy does not write.
  size_t n = name.size() < LEVEL_NAME_SIZE - 1 ? name.size() : LEVEL_NAME_SIZE - 1;
  std::memcpy(ScriptLevelName, name.data(), n);
  ScriptLevelName[n] = 0;
}

std::string getLevelName() { return ScriptLevelName; }

bool isStrEqual(const std::string& a, const std::string& b) { return ComparablePath(a) == ComparablePath(b); }
bool isStrEqual(const std::string& a, const std::string& b, bool) { return isStrEqual(a, b); }
bool isStrEqual(const std::string& a, const std::string& b, bool, bool) { return isStrEqual(a, b); }

// ---- script sounds -----------------------------------------------------------------------

namespace {

SoundPtr* FindScriptSound(const std::string& name) {
  GameScript* s = g_Game.scripts ? g_Game.scripts->CurrentScript() : nullptr;
  if (!s) return nullptr;
  auto it = s->sounds.find(name);
  return it == s->sounds.end() ? nullptr : &it->second;
}

}  // namespace

bool addScriptSound(const std::string& name, const std::string& file, float minDistance, float maxDistance,
                    const vector3& position) {
  GameScript* s = g_Game.scripts ? g_Game.scripts->CurrentScript() : nullptr;
  // A used name is refused before loading, so no second sound is loaded that no entry would hold.
  if (!s || name.empty() || s->sounds.count(name)) return false;
  const Vec3 at(position.x, position.y, position.z);
  const int handle = LoadSound(file.c_str(), minDistance, maxDistance, 0, true, &at, 0, false, false);
  if (handle == -1) return false;
  // The entry is made only after a successful load, so a failed one leaves the name free for
  // another try.
  SoundPtr& sound = s->sounds[name];
  sound.fileName = file;
  sound.handle = handle;
  sound.minDistance = minDistance;
  sound.maxDistance = maxDistance;
  sound.position[0] = position.x;
  sound.position[1] = position.y;
  sound.position[2] = position.z;
  return true;
}

// The result tells whether the name is known, not whether anything was played.
bool playScriptSound(const std::string& name, int loop, int restart, const vector3* position) {
  SoundPtr* sound = FindScriptSound(name);
  if (!sound) return false;
  if (CheckSoundIndex(sound->handle) >= 0) {
    if (position) {
      const Vec3 at(position->x, position->y, position->z);
      PlaySound3D(sound->handle, loop, restart != 0, &at);
    } else {
      PlaySound3D(sound->handle, loop, restart != 0, nullptr);
    }
  }
  return true;
}

bool stopScriptSound(const std::string& name) {
  SoundPtr* sound = FindScriptSound(name);
  if (!sound) return false;
  // A negative handle cast to size_t would fail the size test, and a slot in range may still be
  // empty.
  if (CheckSoundIndex(sound->handle) >= 0 && size_t(sound->handle) < SoundSlotTable.size() &&
      SoundSlotTable[size_t(sound->handle)]) {
    StopSound(sound->handle);
    SoundSlotTable[size_t(sound->handle)]->playing = false;
  }
  return true;
}

// ---- triggers ----------------------------------------------------------------------------

namespace {

// Stopping skips the count and condition checks. An exhausted trigger is refused before its
// conditions are evaluated, and a refusal changes nothing here.
int SwitchTrigger(unsigned long trigger, int active, bool checkCount) {
  if (trigger >= g_Triggers.size()) return -1;
  Trigger& t = g_Triggers[trigger];
  if (checkCount && active != 0 && t.repeatCount <= 0) return 0;
  if (active != 0 && !CheckTriggerConditions(int32_t(trigger))) return 0;
  // Only a stopped trigger goes back to its first step; starting one that is already running keeps
  // its place.
  if (!t.running && active != 0) t.step = 0;
  t.running = uint8_t(active & 0xFF);
  // Spent on every accepted start, even of a running trigger: a repeatCount of 2 allows two, and
  // the third call returns 0.
  if (checkCount && t.running) --t.repeatCount;
  return 1;
}

}  // namespace

int setTriggerActive(unsigned long trigger, int active) { return SwitchTrigger(trigger, active, false); }
int setTriggerActive(unsigned long trigger) { return SwitchTrigger(trigger, 1, false); }
int setTriggerActiveCheckCount(unsigned long trigger, int active) { return SwitchTrigger(trigger, active, true); }

// ---- scripts bound to placed models ------------------------------------------------------

int bindScriptToAnyGameObject(int type, const std::string& objectName, const std::string& scriptFile) {
  if (objectName.empty() || scriptFile.empty() || type != 1 || !g_Game.scripts) return 0;
  std::string object = objectName;
  // Only letter case is evened out here, while the mesh name below also has its backslashes
  // turned, so the object name must be given with forward slashes.
  for (char& c : object) c = char(std::tolower(static_cast<unsigned char>(c)));
  int bound = 0;
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    NakModel& m = g_NakModels.models[i];
    if (!m.active || !m.enabled) continue;
    // strnlen bounds the read in case the name fills the whole array without a terminator.
    std::string mesh(m.meshName, strnlen(m.meshName, sizeof m.meshName));
    for (char& c : mesh) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    if (mesh != object) continue;
    char key[64];
    // The key comes from the model's index, "nakScript7" for index 7, so a model has at most one
    // script under it.
    std::snprintf(key, sizeof key, "nakScript%d", int(i));
    // The resize must come before the pointer below is taken, as it may move the buffer.
    if (m.image.size() < NAK_SCRIPT_OFFSET + OWNER_SCRIPT_SIZE) m.image.resize(NAK_SCRIPT_OFFSET + OWNER_SCRIPT_SIZE, 0);
    char* name = reinterpret_cast<char*>(m.image.data() + NAK_SCRIPT_OFFSET);
    // BindScript ignores a key already in use, so the old script has to go first. If that is the
    // running script, DeleteScript keeps it alive until the factory's update ends.
    if (name[0]) g_Game.scripts->DeleteScript(key);
    const size_t n = std::min(scriptFile.size(), OWNER_SCRIPT_SIZE - 1);
    // Clearing the whole field removes the tail of a longer old name and supplies the terminator.
    std::memset(name, 0, OWNER_SCRIPT_SIZE);
    std::memcpy(name, scriptFile.data(), n);
    // Passes the shortened name, so the script and the model's image agree on the file.
    g_Game.scripts->BindScript(key, std::string(name, n), 1, int32_t(i));
    g_Game.scripts->SetScriptEnabled(key, true);
    ++bound;
  }
  if (bound > 0) {
    char row[512];
    std::snprintf(row, sizeof row, "Script [%s] binded to %d object [%s]", scriptFile.c_str(), bound, objectName.c_str());
    LOG_MSG(2, row);
  }
  return bound;
}
