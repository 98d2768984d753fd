#include "LUA/ScriptControl.h"

#include <cctype>
#include <cstring>
#include <map>

#include "App/AppState.h"
#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "LUA/ScriptFactory.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptSettings.h"

namespace {

using VarMap = std::map<std::string, float>;

VarMap* GlobalVars() { return g_Game.scripts ? &g_Game.scripts->globalVars : nullptr; }

VarMap* LocalVars() {
  GameScript* s = g_Game.scripts ? g_Game.scripts->CurrentScript() : nullptr;
  return s ? &s->localVars : nullptr;
}

bool RegVar(VarMap* vars, const std::string& name, float value) {
  if (!vars || name.empty()) return false;
  return vars->emplace(name, value).second;
}

float GetVar(const VarMap* vars, const std::string& name) {
  if (!vars || name.empty()) return 0.0f;
  auto it = vars->find(name);
  return it == vars->end() ? 0.0f : it->second;
}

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
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

int getScriptOwnerType() { return ScriptCurrentOwnerType; }
int getScriptOwnerID() { return ScriptCurrentOwnerId; }

int setScriptExecResult(int code) {
  ScriptResultCode = code;
  return 1;
}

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
  if (s) s->frameDivider = divider;
}

int getGlobalFlag(int index) {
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
  size_t n = name.size() < LEVEL_NAME_SIZE - 1 ? name.size() : LEVEL_NAME_SIZE - 1;
  std::memcpy(ScriptLevelName, name.data(), n);
  ScriptLevelName[n] = 0;
}

std::string getLevelName() { return ScriptLevelName; }

bool isStrEqual(const std::string& a, const std::string& b) { return ComparablePath(a) == ComparablePath(b); }
bool isStrEqual(const std::string& a, const std::string& b, bool) { return isStrEqual(a, b); }
bool isStrEqual(const std::string& a, const std::string& b, bool, bool) { return isStrEqual(a, b); }
