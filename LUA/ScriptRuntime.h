#pragma once
// The one script state of the program and what every script run shares: the
// owner and result registers, error reporting, and the start-up configuration
// script. The state is created on first need and lives to the end of the run;
// its globals survive level changes and loads (a new game gives them back the
// values they had when the state was made). Main thread only.
#include <cstdint>
#include <map>
#include <string>

struct lua_State;

// The script state, or null before the first need.
extern lua_State* g_LuaState;

// Opens a new state with the standard libraries and registers the script API
// (LUA/ScriptApi.h). Returns null when no state can be made. The caller stores it.
lua_State* CreateLuaState();
// g_LuaState, created first when there is none.
lua_State* GetLuaState();
// Closes the state (for tests and the program's exit; the game never needs to).
void CloseLuaState();
// A new game: every global of the state gets back the value it had when the
// state was made (the libraries and the script API); what the scripts added
// goes, so the new game's scripts start as in a new run. Nothing without a state.
void ResetScriptGlobals();

// Registers shared by the runtime and the script functions.
extern int32_t ScriptCurrentOwnerType;  // -1 outside a run
extern int32_t ScriptCurrentOwnerId;    // not reset after a run
extern int32_t ScriptResultCode;        // a ScriptExecResultLUA value, 0 after each run
extern float ScriptWaitSeconds;         // the seconds given with ResWait

// Statistics for the physics statistics command: timed factory updates, their
// average processor cycles, and how often each script (by file path) was loaded
// for a run.
extern uint32_t ScriptUpdateCount;
extern float ScriptUpdateAverageCycles;
extern std::map<std::string, int32_t> ScriptRunCounts;

// Error codes as the scripts' messages name them.
constexpr int SCRIPT_ERRRUN = 1;
constexpr int SCRIPT_ERRFILE = 2;
constexpr int SCRIPT_ERRSYNTAX = 3;
constexpr int SCRIPT_ERRMEM = 4;
constexpr int SCRIPT_ERRERR = 5;
// The script library's status of a failed load or call in the numbering above
// (0 stays 0).
int ScriptErrorCode(int luaStatus);
// "LUA_ERRRUN", "LUA_ERRFILE", "LUA_ERRSYNTAX", "LUA_ERRMEM", "LUA_ERRERR"; null otherwise.
const char* ScriptErrorName(int code);
// "TriggerType", "NakModelType", "ToolType", "PersonType", else "undefID".
const char* ScriptOwnerTypeName(int32_t ownerType);

// Logs a failed load or run of a script (or of any chunk another subsystem runs):
// the code, the script name and owner at level 3, the error text from the top of
// the script stack at level 1, and draws both lines in red. Nothing happens
// without a state or for a code outside 1..5. Returns true.
bool ReportScriptError(const std::string& scriptName, int32_t ownerType, int32_t ownerId, int code);

// Queues a script text at a screen position in a colour (ARGB); it shows only in
// debug mode 3 (drawScriptText of PhysX/DebugQueues.h).
void DrawScriptText(const char* text, float x, float y, uint32_t colour);

// The longest one call of a script may run, in seconds ("script_time_limit",
// 5 by default; 0 or less: no limit). A call that runs longer is stopped with a
// run error ("... ran past its time limit ..."), which is reported like any
// other script error; the game goes on.
extern float ScriptTimeLimit;
// lua_pcall under the time limit (a count hook watches the clock). Calls made
// inside a running call share its limit.
int CallScriptWithTimeLimit(lua_State* L, int nargs, int nresults);
// True when the error text on the top of the stack is the time limit's.
bool ScriptStoppedByTimeLimit(lua_State* L);

constexpr const char* STARTUP_CONFIG_SCRIPT = "scripts/startup/startup.script";

// Runs the start-up configuration script and copies the developer switches out
// of its globals ("god", "disable_ai", "debug", "speed", "fps", "wide",
// "MainHeroGrenadeToolNum", "GrenadeToolNum"). An error is reported and leaves
// every setting unchanged.
void RunStartupConfigScript(const std::string& path);
