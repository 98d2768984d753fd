#pragma once
// What scripts know of the engine: free functions, value classes and
// enumerations, registered with the script state when it is created.
//
// Each subsystem registers its own names from a registration function in its
// own folder (one function per module file, in a source file that includes
// LUA/ScriptBinding.h). The functions are listed once, in ScriptApi.cpp, in the
// order of the four modules: engine module 1, the physics module, engine
// module 2, the entity and AI module. A subsystem adds one line there, and puts
// its registration source into the script library from its own folder's
// CMakeLists.txt: target_sources(kavel_script PRIVATE ScriptXxx.cpp).
// A name is registered once the code behind it exists, or once a services
// entry leads to the library that will hold it: while that entry is unset, a
// call logs the entry's name once and returns the function's failure value
// (Misc/UpwardCall.h).
struct lua_State;

enum class ScriptModule { Engine1, Physics, Engine2, EntityAI };

struct ScriptRegistration {
  ScriptModule module;
  const char* what;               // for the log and the tests
  void (*registerFn)(lua_State*);
};

// The registrations in the order they run.
const ScriptRegistration* ScriptRegistrations(int* count);

// Initialises the binding library on the state, then runs every registration.
void RegisterScriptApi(lua_State* L);

// Registration functions of the script runtime itself.
void RegisterEngineScriptTypes(lua_State* L);     // engine module 1: value classes and enumerations
void RegisterDebugQueueFunctions(lua_State* L);      // engine module 1: debug lines and texts
void RegisterScriptControlFunctions(lua_State* L);  // engine module 1: script variables and engine control
void RegisterEngineScriptTypes2(lua_State* L);
// Direct metamethods for vector3 fields and operators, installed once the
// class is registered (the binding library's own ones handle the rest).
void InstallVector3FastPaths(lua_State* L);
// Engine module 1: the level world (StaticMeshEnable).
void RegisterLevelScriptFunctions(lua_State* L);    // engine module 2: RopeConfig and AnimType
// Engine module 1: the person motion layer, the person functions and
// personController, the person controllers (PersonControllers/).
void RegisterPersonScriptFunctions(lua_State* L);
// Engine module 1: the vehicles ("SitInVehicle", "getVehicleGear", ...).
void RegisterVehicleScriptFunctions(lua_State* L);
// Engine module 1: the hero state and abilities (Hero/).
void RegisterHeroScriptFunctions(lua_State* L);
// Engine module 1: the handheld computer's dialogs (Corvath/).
void RegisterHandheldScriptFunctions(lua_State* L);
// Engine module 1: the main hero's camera, crouch, mover, view limits, grenade
// kinds, knock-back and mainHeroController; engine module 2: its water test.
void RegisterMainHeroScriptFunctions(lua_State* L);
void RegisterMainHeroScriptFunctions2(lua_State* L);
// The AI doors' functions (engine module 1) and the entity functions, the
// "CEntity" class and the "BehaviorType" enumeration, registered last.
void RegisterDoorScriptFunctions(lua_State* L);
void RegisterEntityScriptFunctions(lua_State* L);
