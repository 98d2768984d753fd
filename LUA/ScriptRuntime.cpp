#include "LUA/ScriptRuntime.h"

#include "Misc/Services.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Misc/LogMgr.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptMemory.h"
#include "LUA/ScriptPatternGuard.h"
#include "LUA/ScriptSettings.h"
#include "Misc/Console.h"
#include "Misc/StringUtils.h"
#include "Misc/Vec3.h"
#include "PhysX/DebugQueues.h"
#include "PhysX/PhysConsole.h"
#include "Platform/DataPath.h"
#include "Platform/MsRand.h"
#include "tools/WeaponSlots.h"
#include "file_system/file_system.h"
#include "file_system/PlainDataFile.h"

lua_State* g_LuaState = nullptr;

int32_t ScriptCurrentOwnerType = -1;
int32_t ScriptCurrentOwnerId = -1;
int32_t ScriptResultCode = 0;
float ScriptWaitSeconds = 0.0f;

float ScriptTimeLimit = 5.0f;
size_t ScriptMemoryLimit = size_t(256) * 1024 * 1024;

uint32_t ScriptUpdateCount = 0;
float ScriptUpdateAverageCycles = 0.0f;
std::map<std::string, int32_t> ScriptRunCounts;

namespace {

constexpr uint32_t kErrorColour = 0xFFFF0000u;

// The state's allocator. A userdata block follows a 40-byte header in its
// allocation, and the binding library keeps objects that need 16-byte alignment
// in such blocks; every allocation is therefore handed out 8 bytes into a
// 16-byte-aligned block, which puts userdata blocks on a 16-byte boundary.
constexpr size_t kAllocPrefix = 8;

// The time limit of the call that runs: its deadline, and how deep calls
// under the limit are nested.
constexpr const char* kTimeLimitText = "ran past its time limit";
constexpr int kHookInstructions = 10000;
std::chrono::steady_clock::time_point g_deadline = std::chrono::steady_clock::time_point::max();
int g_limitedCalls = 0;

// Once the deadline has passed the hook fires at every instruction and raises
// the error each time, so a script that catches it (pcall in a loop) meets it
// again at its next instruction outside the catching call, until the whole call
// has unwound.
bool g_pastDeadline = false;
// Set while the hook makes its error text: the one growth allowed past the deadline.
bool g_inLimitHook = false;

// What the state holds, and the most it may hold: a script that builds ever
// larger strings or tables meets a memory error instead of taking the machine's
// memory.
size_t g_stateBytes = 0;
unsigned g_allocationsSinceClock = 0;

// Set while the state is closed. Closing calls every C finalizer the state
// still has, the finalizer watchers' among them; a finalizer that fails there
// leaves its error on the stack, unchecked, and one that fails for want of
// stack space (the memory bound refusing the stack's growth) does so again
// for the next object, so that the stack's top walks past the end of its
// block. While closing, growth is therefore never refused, and the watchers
// queue nothing (the queue is never run again).
bool g_closingState = false;

// Whether the running limited call is past its deadline; the clock is read
// on every 64th allocation and on every large one.
bool AllocationPastDeadline(size_t growth) {
  if (g_limitedCalls == 0 || g_deadline == std::chrono::steady_clock::time_point::max()) return false;
  if (g_pastDeadline) return true;
  if (growth < 65536 && ++g_allocationsSinceClock < 64) return false;
  g_allocationsSinceClock = 0;
  if (std::chrono::steady_clock::now() < g_deadline) return false;
  g_pastDeadline = true;
  return true;
}

// One long library call (string.rep, a concatenation, table.concat, load of a
// huge chunk) runs only a few instructions, so the count hook never looks at
// the clock during it; the allocator does. Growth is refused past the deadline
// of a limited call and beyond ScriptMemoryLimit (the library then raises a
// memory error); shrinking and freeing always succeed.
void* ScriptAlloc(void*, void* ptr, size_t osize, size_t nsize) {
  char* base = ptr ? static_cast<char*>(ptr) - kAllocPrefix : nullptr;
  const size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    std::free(base);
    g_stateBytes -= std::min(g_stateBytes, old);
    return nullptr;
  }
  if (nsize > old && !g_closingState) {
    const size_t growth = nsize - old;
    if (g_stateBytes + growth > ScriptMemoryLimit) return nullptr;
    if (!g_inLimitHook && AllocationPastDeadline(growth)) return nullptr;
  }
  char* p = static_cast<char*>(std::realloc(base, nsize + kAllocPrefix));
  if (!p) return nsize <= old ? ptr : nullptr;  // a failed shrink keeps the larger block
  g_stateBytes = g_stateBytes - std::min(g_stateBytes, old) + nsize;
  return p + kAllocPrefix;
}

void TimeLimitHook(lua_State* L, lua_Debug*) {
  if (g_deadline == std::chrono::steady_clock::time_point::max()) {
    // A coroutine hooked during an earlier limited call, resumed outside one.
    lua_sethook(L, nullptr, 0, 0);
    return;
  }
  if (!g_pastDeadline) {
    if (std::chrono::steady_clock::now() < g_deadline) return;
    g_pastDeadline = true;
  }
  lua_sethook(L, TimeLimitHook, LUA_MASKCOUNT, 1);
  if (g_LuaState && g_LuaState != L) lua_sethook(g_LuaState, TimeLimitHook, LUA_MASKCOUNT, 1);
  // Where the script was: the chunk and line of the function that runs.
  g_inLimitHook = true;
  lua_Debug where;
  if (lua_getstack(L, 0, &where) && lua_getinfo(L, "Sl", &where) && where.currentline > 0)
    lua_pushfstring(L, "%s:%d: ", where.short_src, where.currentline);
  else
    lua_pushliteral(L, "");
  lua_pushfstring(L, "the script %s of %s seconds and was stopped", kTimeLimitText,
                  std::to_string(ScriptTimeLimit).c_str());
  lua_concat(L, 2);
  g_inLimitHook = false;
  lua_error(L);
}

// xpcall's message handler, guarded: an error raised by the time limit comes
// from the count hook, and the library runs a message handler for it with the
// hooks off, so a handler that loops would never be stopped. Past the deadline
// the message goes through unchanged; before it, the script's handler runs
// (hooked, like any other code).
int GuardedMessageHandler(lua_State* L) {
  if (g_pastDeadline) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

int FinishXpcall(lua_State* L, bool ok) {
  if (!lua_checkstack(L, 1)) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    lua_pushliteral(L, "stack overflow");
    return 2;
  }
  lua_pushboolean(L, ok);
  lua_replace(L, 1);
  return lua_gettop(L);
}

int XpcallContinued(lua_State* L) { return FinishXpcall(L, lua_getctx(L, nullptr) == LUA_YIELD); }

// xpcall as the library has it, with the message handler guarded.
int GuardedXpcall(lua_State* L) {
  const int n = lua_gettop(L);
  luaL_argcheck(L, n >= 2, 2, "value expected");
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, GuardedMessageHandler, 1);
  lua_pushvalue(L, 1);   // the function ...
  lua_replace(L, 2);
  lua_replace(L, 1);     // ... after the guarded handler
  const int status = lua_pcallk(L, n - 2, LUA_MULTRET, 1, 0, XpcallContinued);
  return FinishXpcall(L, status == LUA_OK);
}

// Finalizers a script gives its tables. The library runs finalizers with the
// hooks off, where a finalizer that loops would never be stopped, and it reads
// "__gc" from the metatable at collection time, so whatever a script puts there
// later would run unguarded. A script's table is therefore never marked for the
// library's finalization: setmetatable sets the metatable while its "__gc" is
// out of it (and puts it back at once), and when "__gc" was there, as the
// language marks tables, a watcher takes over. The watcher is a userdata of a
// private metatable tied to the table through an ephemeron table; when the
// table dies the watcher's own C finalizer queues the table, and the queue runs
// at the end of the limited call (RunPendingFinalizers) under that call's limit,
// calling the "__gc" the table's metatable holds by then.
constexpr const char* kPendingFinalizers = "kavel.pending_finalizers";
constexpr const char* kFinalizerWatchers = "kavel.finalizer_watchers";  // table -> watcher, weak keys
constexpr const char* kWatcherMeta = "kavel.finalizer_watcher";

// A watcher's finalizer: queues {table, script that gave the finalizer}.
int QueueFinalizer(lua_State* L) {
  if (g_closingState) return 0;
  lua_getuservalue(L, 1);
  if (!lua_istable(L, -1)) return 0;
  lua_getfield(L, LUA_REGISTRYINDEX, kPendingFinalizers);
  if (!lua_istable(L, -1)) return 0;
  lua_pushvalue(L, -2);
  lua_rawseti(L, -2, int(lua_rawlen(L, -2)) + 1);
  return 0;
}

// The chunk of the function that called the running C function.
void PushCallerChunk(lua_State* L) {
  lua_Debug where;
  if (lua_getstack(L, 1, &where) && lua_getinfo(L, "S", &where))
    lua_pushstring(L, where.short_src);
  else
    lua_pushliteral(L, "?");
}

// setmetatable as the library has it, with the finalizer left to a watcher.
int GuardedSetMetatable(lua_State* L) {
  const int type = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
  if (luaL_getmetafield(L, 1, "__metatable")) return luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  bool finalized = false;
  if (type == LUA_TTABLE) {
    lua_pushliteral(L, "__gc");
    lua_rawget(L, 2);
    finalized = !lua_isnil(L, -1);
  } else {
    lua_pushnil(L);
  }
  // 3: the metatable's "__gc"
  if (finalized) {
    lua_getfield(L, LUA_REGISTRYINDEX, kFinalizerWatchers);
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_pushvalue(L, 1);
      lua_newuserdata(L, 0);
      luaL_setmetatable(L, kWatcherMeta);
      lua_createtable(L, 2, 0);
      lua_pushvalue(L, 1);
      lua_rawseti(L, -2, 1);
      PushCallerChunk(L);
      lua_rawseti(L, -2, 2);
      lua_setuservalue(L, -2);
      lua_rawset(L, -3);
    }
    lua_settop(L, 3);
  }
  if (!finalized) {
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
  }
  // Every value is pushed first: between taking "__gc" out and putting it back
  // nothing may allocate (a collection step could drop the emptied key).
  luaL_checkstack(L, 5, "setmetatable");
  lua_pushliteral(L, "__gc");
  lua_pushvalue(L, 3);
  lua_pushvalue(L, 2);
  lua_pushliteral(L, "__gc");
  lua_pushnil(L);
  lua_rawset(L, 2);        // "__gc" out
  lua_setmetatable(L, 1);  // the table is not marked for the library's finalization
  lua_rawset(L, 2);        // "__gc" back
  lua_settop(L, 1);
  return 1;
}

// Runs the queued finalizers (and those they queue in turn) while the call's
// limit lasts; a finalizer's failure is logged with the script that gave it,
// and the others run on.
int RunPendingFinalizers(lua_State* L) {
  const int top = lua_gettop(L);
  for (int round = 0; round < 64 && !g_pastDeadline; ++round) {
    lua_getfield(L, LUA_REGISTRYINDEX, kPendingFinalizers);
    if (!lua_istable(L, -1) || lua_rawlen(L, -1) == 0) break;
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kPendingFinalizers);
    const int queued = int(lua_rawlen(L, -1));
    for (int i = 1; i <= queued && !g_pastDeadline; ++i) {
      lua_rawgeti(L, top + 1, i);      // {table, script}
      lua_rawgeti(L, top + 2, 1);      // the table
      if (lua_getmetatable(L, -1)) {  // its "__gc" as it is now
        lua_pushliteral(L, "__gc");
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (!lua_isnil(L, -1)) {
          lua_insert(L, -2);
          if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
            const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
            lua_rawgeti(L, top + 2, 2);
            const char* script = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "?";
            LOG_MSG(3, std::string("A finalizer given by the script [") + script + "] failed: " + message);
          }
        }
      }
      lua_settop(L, top + 1);
    }
    lua_settop(L, top);
  }
  lua_settop(L, top);
  return 0;
}

int ScriptPanic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  LOG_MSG(4, std::string("unprotected error in a script: ") + (message ? message : "?"));
  return 0;  // the library then ends the program
}

// math.random and math.randomseed as scripts expect them: the game's generator,
// with the scaling the scripts were written against.
int ScriptRandom(lua_State* L) {
  double r = double(ms_rand() % MS_RAND_MAX) / double(MS_RAND_MAX);
  switch (lua_gettop(L)) {
    case 0:
      lua_pushnumber(L, r);
      break;
    case 1: {
      int u = luaL_checkint(L, 1);
      luaL_argcheck(L, 1 <= u, 1, "interval is empty");
      lua_pushnumber(L, std::floor(r * u) + 1);
      break;
    }
    case 2: {
      int l = luaL_checkint(L, 1);
      int u = luaL_checkint(L, 2);
      luaL_argcheck(L, l <= u, 2, "interval is empty");
      lua_pushnumber(L, std::floor(r * (double(u) - l + 1)) + l);
      break;
    }
    default:
      return luaL_error(L, "wrong number of arguments");
  }
  return 1;
}

int ScriptRandomSeed(lua_State* L) {
  ms_srand(static_cast<uint32_t>(static_cast<int64_t>(luaL_checknumber(L, 1))));
  return 0;
}

// table.getn: the "n" field when it is a number, else the length.
int TableGetn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_getfield(L, 1, "n");
  if (lua_type(L, -1) == LUA_TNUMBER) return 1;
  lua_pop(L, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, 1)));
  return 1;
}

// table.setn: stores the size in the "n" field.
int TableSetn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checknumber(L, 2);
  lua_pushvalue(L, 2);
  lua_setfield(L, 1, "n");
  return 0;
}

// Hands a string chunk to the compiler a piece at a time and watches the
// clock between pieces: compiling a huge chunk runs no instruction the count
// hook could see, and allocates too seldom for the allocator's clock check.
struct PieceReader {
  const char* text;
  size_t left;
};
constexpr size_t kLoadPiece = 64 * 1024;

const char* ReadLoadPiece(lua_State* L, void* data, size_t* size) {
  PieceReader* r = static_cast<PieceReader*>(data);
  if (r->left == 0) {
    *size = 0;
    return nullptr;
  }
  if (g_limitedCalls > 0 && g_deadline != std::chrono::steady_clock::time_point::max() &&
      (g_pastDeadline || std::chrono::steady_clock::now() >= g_deadline)) {
    // The error ends the compile; the hook ends the call at its next instruction.
    g_pastDeadline = true;
    lua_sethook(L, TimeLimitHook, LUA_MASKCOUNT, 1);
    if (g_LuaState && g_LuaState != L) lua_sethook(g_LuaState, TimeLimitHook, LUA_MASKCOUNT, 1);
    g_inLimitHook = true;
    lua_pushfstring(L, "the script %s of %s seconds and was stopped", kTimeLimitText,
                    std::to_string(ScriptTimeLimit).c_str());
    g_inLimitHook = false;
    lua_error(L);
  }
  const char* piece = r->text;
  *size = std::min(r->left, kLoadPiece);
  r->text += *size;
  r->left -= *size;
  return piece;
}

// load of a string as the library has it (the chunk named after its text by
// default, the fourth argument as its environment), read in pieces.
int LoadStringInPieces(lua_State* L) {
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  const char* chunkName = luaL_optstring(L, 2, text);
  const bool env = !lua_isnone(L, 4);
  PieceReader reader{text, length};
  const int status = lua_load(L, ReadLoadPiece, &reader, chunkName, "t");
  if (status != LUA_OK) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  if (env) {
    lua_pushvalue(L, 4);
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
  }
  return 1;
}

// load and loadstring take text only: a precompiled chunk can break the state.
int SafeLoad(lua_State* L) {
  int n = lua_gettop(L);
  if (lua_type(L, 1) == LUA_TSTRING) return LoadStringInPieces(L);
  if (n < 3) lua_settop(L, 3);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n < 3 ? 3 : n, LUA_MULTRET);
  return lua_gettop(L);
}

// debug.getinfo without the "f" option: the function of a stack level may be a
// library function replaced above (the raw load, reached from a reader
// function that load calls). A level of this thread counts from the caller, as
// if this wrapper were not there.
int SafeGetInfo(lua_State* L) {
  const int what = lua_type(L, 1) == LUA_TTHREAD ? 3 : 2;
  if (lua_gettop(L) < what) lua_settop(L, what);
  if (what == 2 && lua_type(L, 1) == LUA_TNUMBER) {
    lua_pushnumber(L, lua_tonumber(L, 1) + 1);
    lua_replace(L, 1);
  }
  luaL_gsub(L, luaL_optstring(L, what, "flnStu"), "f", "");
  lua_replace(L, what);
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, 1);
  return 1;
}

// The path of a script file named by a script, or an error for one outside the game folder.
std::string ScriptFilePath(lua_State* L, int arg) {
  const char* name = luaL_checkstring(L, arg);
  if (!IsInsideGameFolder(name)) luaL_error(L, "cannot open %s: outside the game folder", name);
  return ResolveDataPath(name);
}

// Loads a script file as text through the checked reader (a link to a
// device, a pipe, a folder or a file beyond the size bound is refused with a
// row naming it, never read or waited on). The chunk is named "@path".
int LoadScriptFile(lua_State* L, const std::string& path) {
  std::vector<uint8_t> bytes;
  bool read = false;
  if (FILE* f = ResFOpenPlain(path.c_str())) {
    uint8_t buf[65536];
    size_t n;
    read = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    read = !std::ferror(f);
    std::fclose(f);
  }
  if (!read) {
    lua_pushfstring(L, "cannot open %s", path.c_str());
    return LUA_ERRFILE;
  }
  const std::string chunkName = "@" + path;
  return luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(), chunkName.c_str(), "t");
}

int SafeLoadFile(lua_State* L) {
  std::string path = ScriptFilePath(L, 1);
  if (LoadScriptFile(L, path) != LUA_OK) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

// A script error unwinds past this frame without running destructors, so the
// path is gone before the chunk's error (or the load error) is raised.
int SafeDoFile(lua_State* L) {
  int status;
  {
    const std::string path = ScriptFilePath(L, 1);
    status = LoadScriptFile(L, path);
  }
  if (status != LUA_OK) return lua_error(L);
  lua_replace(L, 1);
  lua_settop(L, 1);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L);
}

void OpenLibrary(lua_State* L, const char* name, lua_CFunction open) {
  luaL_requiref(L, name, open, 1);
  lua_pop(L, 1);
}

void SetField(lua_State* L, const char* table, const char* name, lua_CFunction f) {
  lua_getglobal(L, table);
  lua_pushcfunction(L, f);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

// Opens the libraries scripts use and the names of the older language they were
// written for (table.getn/setn, math.mod, string.gfind). Level scripts get no
// file library, and only the traceback and information part of the debug
// library; file loading is limited to the game folder and to text.
void OpenScriptLibraries(lua_State* L) {
  OpenLibrary(L, "_G", luaopen_base);
  OpenLibrary(L, LUA_COLIBNAME, luaopen_coroutine);
  OpenLibrary(L, LUA_TABLIBNAME, luaopen_table);
  OpenLibrary(L, LUA_STRLIBNAME, luaopen_string);
  OpenLibrary(L, LUA_MATHLIBNAME, luaopen_math);
  OpenLibrary(L, LUA_DBLIBNAME, luaopen_debug);

  // Keep only debug.traceback and debug.getinfo (which hands out no functions).
  lua_getglobal(L, LUA_DBLIBNAME);
  lua_newtable(L);
  lua_getfield(L, -2, "traceback");
  lua_setfield(L, -2, "traceback");
  lua_getfield(L, -2, "getinfo");
  lua_pushcclosure(L, SafeGetInfo, 1);
  lua_setfield(L, -2, "getinfo");
  lua_setglobal(L, LUA_DBLIBNAME);
  lua_pop(L, 1);
  // The package library was opened by nobody, but the base library's loaders
  // still reach files: route them through the checks above.
  lua_getglobal(L, "load");
  lua_pushcclosure(L, SafeLoad, 1);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "load");
  lua_setglobal(L, "loadstring");
  lua_pushcfunction(L, SafeLoadFile);
  lua_setglobal(L, "loadfile");
  lua_pushcfunction(L, SafeDoFile);
  lua_setglobal(L, "dofile");
  // Message handlers and finalizers stay under the time limit.
  lua_pushcfunction(L, GuardedXpcall);
  lua_setglobal(L, "xpcall");
  lua_pushcfunction(L, GuardedSetMetatable);
  lua_setglobal(L, "setmetatable");
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kPendingFinalizers);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kFinalizerWatchers);
  luaL_newmetatable(L, kWatcherMeta);
  lua_pushcfunction(L, QueueFinalizer);
  lua_setfield(L, -2, "__gc");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);

  SetField(L, LUA_MATHLIBNAME, "random", ScriptRandom);
  SetField(L, LUA_MATHLIBNAME, "randomseed", ScriptRandomSeed);
  SetField(L, LUA_TABLIBNAME, "getn", TableGetn);
  SetField(L, LUA_TABLIBNAME, "setn", TableSetn);
  lua_getglobal(L, LUA_MATHLIBNAME);
  lua_getfield(L, -1, "fmod");
  lua_setfield(L, -2, "mod");
  lua_pop(L, 1);
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_getfield(L, -1, "gmatch");
  lua_setfield(L, -2, "gfind");
  lua_pop(L, 1);
  lua_getglobal(L, LUA_TABLIBNAME);
  lua_getfield(L, -1, "unpack");
  lua_setglobal(L, "unpack");
  lua_pop(L, 1);
}

// A number truncated toward zero into 32 bits (out of range and NaN give 0).
int32_t TruncateToInt(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  return static_cast<int32_t>(v);
}

bool GlobalNumber(lua_State* L, const char* name, double* out) {
  lua_getglobal(L, name);
  bool isNumber = lua_type(L, -1) == LUA_TNUMBER;
  if (isNumber) *out = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return isNumber;
}

}  // namespace

namespace {

// The registry's copy of the globals table as the state was made: the
// libraries and the script API, before any script ran.
const char kStartGlobals = 0;

void KeepStartGlobals(lua_State* L) {
  lua_createtable(L, 0, 64);
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);  // copy, globals
  lua_pushnil(L);
  while (lua_next(L, -2)) {  // copy, globals, key, value
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, -5);
  }
  lua_pop(L, 1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kStartGlobals);
}

}  // namespace

lua_State* CreateLuaState() {
  lua_State* L = lua_newstate(ScriptAlloc, nullptr);
  if (!L) return nullptr;
  lua_atpanic(L, ScriptPanic);
  OpenScriptLibraries(L);
  InstallPatternGuard(L);
  RegisterScriptApi(L);
  KeepStartGlobals(L);
  lua_settop(L, 0);
  return L;
}

void ResetScriptGlobals() {
  lua_State* L = g_LuaState;
  if (!L) return;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kStartGlobals);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);  // start, globals
  // Every global whose value is not its start value gets that value back (nil
  // for one a script made). Changing or clearing a field that exists is
  // allowed while the table is walked.
  lua_pushnil(L);
  while (lua_next(L, -2)) {  // start, globals, key, value
    lua_pushvalue(L, -2);
    lua_rawget(L, -5);  // start, globals, key, value, start value
    if (!lua_rawequal(L, -1, -2)) {
      lua_pushvalue(L, -3);
      lua_insert(L, -2);
      lua_rawset(L, -5);  // globals[key] = start value
    } else {
      lua_pop(L, 1);
    }
    lua_pop(L, 1);  // start, globals, key
  }
  // The start's globals that a script removed come back.
  lua_pushnil(L);
  while (lua_next(L, -3)) {  // start, globals, key, value
    lua_pushvalue(L, -2);
    lua_rawget(L, -4);
    const bool gone = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (gone) {
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, -4);  // globals[key] = value; start, globals, key
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 2);
  // What the scripts held only through their globals goes now.
  lua_gc(L, LUA_GCCOLLECT, 0);
}

lua_State* GetLuaState() {
  if (!g_LuaState) g_LuaState = CreateLuaState();
  return g_LuaState;
}

void CloseLuaState() {
  if (!g_LuaState) return;
  g_closingState = true;
  lua_close(g_LuaState);
  g_closingState = false;
  g_LuaState = nullptr;
  g_stateBytes = 0;
}

int ScriptErrorCode(int luaStatus) {
  switch (luaStatus) {
    case LUA_OK:
      return 0;
    case LUA_ERRSYNTAX:
      return SCRIPT_ERRSYNTAX;
    case LUA_ERRMEM:
      return SCRIPT_ERRMEM;
    case LUA_ERRERR:
      return SCRIPT_ERRERR;
    case LUA_ERRFILE:
      return SCRIPT_ERRFILE;
    default:  // a run error, an error in a finaliser, a yield outside a coroutine
      return SCRIPT_ERRRUN;
  }
}

const char* ScriptErrorName(int code) {
  switch (code) {
    case SCRIPT_ERRRUN:
      return "LUA_ERRRUN";
    case SCRIPT_ERRFILE:
      return "LUA_ERRFILE";
    case SCRIPT_ERRSYNTAX:
      return "LUA_ERRSYNTAX";
    case SCRIPT_ERRMEM:
      return "LUA_ERRMEM";
    case SCRIPT_ERRERR:
      return "LUA_ERRERR";
    default:
      return nullptr;
  }
}

const char* ScriptOwnerTypeName(int32_t ownerType) {
  switch (ownerType) {
    case 0:
      return "TriggerType";
    case 1:
      return "NakModelType";
    case 2:
      return "ToolType";
    case 3:
      return "PersonType";
    default:
      return "undefID";
  }
}

void DrawScriptText(const char* text, float x, float y, uint32_t colour) {
  drawScriptText(text, Vec3(x, y, 0), colour, false);
}

bool ReportScriptError(const std::string& scriptName, int32_t ownerType, int32_t ownerId, int code) {
  lua_State* L = g_LuaState;
  const char* codeName = ScriptErrorName(code);
  if (!L || !codeName) return true;
  std::string description;
  if (lua_type(L, -1) == LUA_TSTRING) description = lua_tostring(L, -1);
  std::string first = FormatTempString("%s in [%s] with ownerType [%s] ownerID [%d]", codeName,
                                       scriptName.c_str(), ScriptOwnerTypeName(ownerType), ownerId);
  std::string second = "LUA ERROR DESRIPTION : " + description;
  LOG_MSG(3, first);
  LOG_MSG(1, second, LogSource::Hidden);
  DrawScriptText(first.c_str(), 10, 50, kErrorColour);
  DrawScriptText(second.c_str(), 10, 70, kErrorColour);
  return true;
}

// The count hook watches the clock, and so does the state's allocator during
// one long library call. xpcall's message handlers and the finalizers scripts
// give their tables (run at the end of the call) stay under the limit. A call
// that ends past its deadline fails with the limit's error even when the
// script caught it or a library call finished late.
int CallScriptWithTimeLimit(lua_State* L, int nargs, int nresults) {
  if (ScriptTimeLimit <= 0 || g_limitedCalls > 0) {
    ++g_limitedCalls;
    const int status = lua_pcall(L, nargs, nresults, 0);
    --g_limitedCalls;
    return status;
  }
  const auto limit = std::chrono::duration<double>(double(ScriptTimeLimit));
  g_deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
  g_pastDeadline = false;
  ++g_limitedCalls;
  ArmPatternGuard(g_deadline);
  g_allocationsSinceClock = 0;
  lua_sethook(L, TimeLimitHook, LUA_MASKCOUNT, kHookInstructions);
  int status = lua_pcall(L, nargs, nresults, 0);
  // The call's finalizers run within its limit (protected: past the deadline
  // even their queue's bookkeeping may meet a memory error).
  g_inLimitHook = true;
  const bool room = lua_checkstack(L, 4);
  g_inLimitHook = false;
  if (room) {
    lua_pushcfunction(L, RunPendingFinalizers);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
  }
  // The clock is read once more: a call that caught the limit's error, or one
  // long library call that finished late, ran past the limit all the same.
  const bool overran = g_pastDeadline || std::chrono::steady_clock::now() >= g_deadline;
  lua_sethook(L, nullptr, 0, 0);
  if (L != g_LuaState && g_LuaState) lua_sethook(g_LuaState, nullptr, 0, 0);
  DisarmPatternGuard();
  g_deadline = std::chrono::steady_clock::time_point::max();
  // The caller sees the time limit's error like any other stop; an error that
  // says something else (a pattern match stopped by the watchdog, a memory
  // error past the deadline) keeps its words.
  if (overran && !(status != LUA_OK && ScriptStoppedByTimeLimit(L))) {
    const bool withText = status != LUA_OK && lua_type(L, -1) == LUA_TSTRING;
    lua_pushfstring(L, withText ? " (the script %s of %s seconds and was stopped)"
                                : "the script %s of %s seconds and was stopped",
                    kTimeLimitText, std::to_string(ScriptTimeLimit).c_str());
    if (withText) lua_concat(L, 2);
    status = LUA_ERRRUN;
  }
  g_pastDeadline = false;
  --g_limitedCalls;
  return status;
}

bool ScriptStoppedByTimeLimit(lua_State* L) {
  const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  return text && std::strstr(text, kTimeLimitText) != nullptr;
}

void RunStartupConfigScript(const std::string& path) {
  lua_State* L = GetLuaState();
  if (!L || path.empty()) return;
  int top = lua_gettop(L);
  int status = LUA_ERRFILE;
  if (IsInsideGameFolder(path)) {
    status = LoadScriptFile(L, path);
    if (status == LUA_OK) status = CallScriptWithTimeLimit(L, 0, LUA_MULTRET);
  } else {
    lua_pushfstring(L, "cannot open %s: outside the game folder", path.c_str());
  }
  if (status != LUA_OK) {
    ReportScriptError(path, -1, -1, ScriptErrorCode(status));
    lua_settop(L, top);
    return;
  }
  lua_settop(L, top);

  double v;
  if (GlobalNumber(L, "god", &v)) GodMode = static_cast<uint8_t>(TruncateToInt(v));
  if (GlobalNumber(L, "disable_ai", &v)) DisableAI = TruncateToInt(v);
  if (GlobalNumber(L, "debug", &v)) g_ScriptDebugMode = static_cast<uint8_t>(TruncateToInt(v));
  if (GlobalNumber(L, "speed", &v)) {
    SpeedFactor = static_cast<float>(v);
    GameSpeedPercent = TruncateToInt(SpeedFactor * 100.0f);
  }
  if (GlobalNumber(L, "fps", &v)) ShowFps = static_cast<uint8_t>(TruncateToInt(v));
  if (GlobalNumber(L, "wide", &v)) WideScreen = static_cast<uint8_t>(TruncateToInt(v));
  if (GlobalNumber(L, "MainHeroGrenadeToolNum", &v)) {
    HeroGrenadeToolId = TruncateToInt(v);
    g_WeaponSlots.grenadeTool = HeroGrenadeToolId;
  }
  if (GlobalNumber(L, "GrenadeToolNum", &v)) PersonGrenadeToolId = TruncateToInt(v);
}
