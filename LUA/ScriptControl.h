#pragma once
// The script functions through which scripts talk to the script runtime and to a
// few engine-wide settings: script variables (global and per script), the
// result a script hands back, its owner, its update rate, the frame time, global
// flags, key queries, the field of view, log messages, the level name and string
// comparison. Registered for scripts under these names (ScriptApiControl.cpp).
//
// The global variables live in the level's script factory (g_Game.scripts); the
// per-script functions act on the script whose turn runs now and refuse (false,
// 0, nothing) when no bound script is running.
#include <cstdint>
#include <string>

struct vector3;

int getScriptOwnerType();
int getScriptOwnerID();
int setScriptExecResult(int code);
int setScriptExecResult(int code, float seconds);

// Global variables. The forms without a value register 0, set 0 and add 1.
bool regVarGlobal(const std::string& name, float value);
bool regVarGlobal(const std::string& name);
float getVarGlobal(const std::string& name);
bool setVarGlobal(const std::string& name, float value);
bool setVarGlobal(const std::string& name);
bool incVarGlobal(const std::string& name, float delta);
bool incVarGlobal(const std::string& name);

// The running script's own variables.
bool regVar(const std::string& name, float value);
bool regVar(const std::string& name);
float getVar(const std::string& name);
bool setVar(const std::string& name, float value);
bool setVar(const std::string& name);
bool incVar(const std::string& name, float delta);
bool incVar(const std::string& name);

// The running script takes a turn every `divider` frames (0 and 1: every frame).
void setScriptUpdateFreq(unsigned char divider);

int getGlobalFlag(int index);             // -1 outside 0..2047
int setGlobalFlag(int index, int value);  // 1, or -1 outside 0..2047

int getFirstPressedKey();
int getForceCheckKey(unsigned long action);      // 1 while the action is held
int getForceCheckPrevKey(unsigned long action);  // 1 when pressed this frame

float getGameFOV();
void setGameFOV(float fov);
void setCursorOffsets(int x, int y);

int logCritical(const std::string& text);  // level 4
int logError(const std::string& text);     // level 3
int logWarning(const std::string& text);   // level 1

void setLevelName(const std::string& name);  // keeps the first 511 characters
std::string getLevelName();

// Equal after turning backslashes into slashes and letters into lower case; the
// extra flags are accepted and ignored.
bool isStrEqual(const std::string& a, const std::string& b);
bool isStrEqual(const std::string& a, const std::string& b, bool);
bool isStrEqual(const std::string& a, const std::string& b, bool, bool);

// The current script's named 3D sounds: added once under a name (false for an
// empty or used name or a file that cannot be loaded), played at a position
// (null keeps the sound's own) with the loop and restart flags, stopped; play
// and stop are false for an unknown name and touch the sound only while sound
// is on.
bool addScriptSound(const std::string& name, const std::string& file, float minDistance, float maxDistance,
                    const vector3& position);
bool playScriptSound(const std::string& name, int loop, int restart, const vector3* position);
bool stopScriptSound(const std::string& name);

// Level triggers: start (active not 0, the trigger's conditions must hold) or
// stop a trigger as the trigger action "start trigger" does; the count form
// also needs a repeat count above 0 and spends one when it starts the
// trigger. -1 for an index beyond the table, 0 when refused, 1 done.
int setTriggerActive(unsigned long trigger, int active);
int setTriggerActive(unsigned long trigger);
int setTriggerActiveCheckCount(unsigned long trigger, int active);

// Binds the script file to every placed level model (owner type 1 only) whose
// mesh file equals the object name (letter case and slash direction aside on
// the model's side), replacing a script it had; the number of models bound.
int bindScriptToAnyGameObject(int type, const std::string& objectName, const std::string& scriptFile);
