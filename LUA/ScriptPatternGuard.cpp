#include "LUA/ScriptPatternGuard.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

const char* const kPatternStoppedText = "the pattern match ran past the script's time limit";

namespace {

using Clock = std::chrono::steady_clock;

// What the watchdog thread and the signal handler share with the script thread.
std::atomic<int64_t> g_deadlineNs{INT64_MAX};  // Clock ticks since its epoch; max: not armed
volatile sig_atomic_t g_inMatch = 0;            // a match may be interrupted now
volatile sig_atomic_t g_inAlloc = 0;            // the match state allocates: wait
sigjmp_buf g_stopMatch;
pthread_t g_scriptThread;
int g_signal = 0;

// The state the matches run in: only strings and numbers, no finalizers, no
// script code. One interrupted mid-match is abandoned (never touched again).
lua_State* g_matchState = nullptr;

void* MatchAlloc(void*, void* ptr, size_t, size_t nsize) {
  g_inAlloc = 1;
  void* out = nullptr;
  if (nsize == 0)
    std::free(ptr);
  else
    out = std::realloc(ptr, nsize);
  g_inAlloc = 0;
  return out;
}

void OnWatchdogSignal(int) {
  if (g_inMatch && !g_inAlloc) {
    g_inMatch = 0;
    siglongjmp(g_stopMatch, 1);
  }
}

// Wakes every 20 ms; signals the script thread when a match runs past the deadline.
class Watchdog {
 public:
  void EnsureRunning() {
    const pid_t pid = ::getpid();
    if (pid_ == pid) return;  // a forked process starts its own
    pid_ = pid;
    g_scriptThread = ::pthread_self();
    if (!g_signal) {
      g_signal = SIGRTMIN + 3;
      struct sigaction sa {};
      sa.sa_handler = OnWatchdogSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      ::sigaction(g_signal, &sa, nullptr);
    }
    // A forked process has no copy of the parent's thread: its handle is left
    // alone (never joined or detached here) and a thread of its own started.
    // Nor are its lock and its condition taken over: the parent's thread may
    // have held the lock at the fork.
    mutex_ = new std::mutex;
    wake_ = new std::condition_variable;
    stop_ = false;
    thread_ = new std::thread([this] { Run(); });
  }
  ~Watchdog() {
    if (!thread_ || pid_ != ::getpid()) return;
    {
      std::lock_guard<std::mutex> lock(*mutex_);
      stop_ = true;
    }
    wake_->notify_all();
    thread_->join();
    delete thread_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(*mutex_);
    while (!stop_) {
      wake_->wait_for(lock, std::chrono::milliseconds(20));
      const int64_t deadline = g_deadlineNs.load();
      if (deadline != INT64_MAX && g_inMatch && Clock::now().time_since_epoch().count() >= deadline)
        ::pthread_kill(g_scriptThread, g_signal);
    }
  }

  pid_t pid_ = 0;
  bool stop_ = false;
  std::mutex* mutex_ = nullptr;
  std::condition_variable* wake_ = nullptr;
  std::thread* thread_ = nullptr;
};
Watchdog g_watchdog;

lua_State* MatchState() {
  if (!g_matchState) g_matchState = lua_newstate(MatchAlloc, nullptr);
  return g_matchState;
}

bool Copyable(lua_State* L, int i) {
  const int t = lua_type(L, i);
  return t == LUA_TNIL || t == LUA_TNUMBER || t == LUA_TSTRING || t == LUA_TBOOLEAN || t == LUA_TNONE;
}

// Copies value `i` of `from` onto `to`.
void CopyValue(lua_State* from, int i, lua_State* to) {
  switch (lua_type(from, i)) {
    case LUA_TNUMBER:
      lua_pushnumber(to, lua_tonumber(from, i));
      break;
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(from, i, &n);
      lua_pushlstring(to, s, n);
      break;
    }
    case LUA_TBOOLEAN:
      lua_pushboolean(to, lua_toboolean(from, i));
      break;
    default:
      lua_pushnil(to);
  }
}

int Stopped(lua_State* L) {
  luaL_where(L, 1);
  lua_pushstring(L, kPatternStoppedText);
  lua_concat(L, 2);
  return lua_error(L);
}

// Runs the library's `work` on the arguments `first`..`last` of L in the match
// state under the watchdog, and leaves its results on L.
int RunGuarded(lua_State* L, lua_CFunction work, int first, int last) {
  lua_State* S = MatchState();
  if (!S) return luaL_error(L, "not enough memory");
  lua_settop(S, 0);
  lua_pushcfunction(S, work);
  for (int i = first; i <= last; ++i) CopyValue(L, i, S);
  if (Clock::now().time_since_epoch().count() >= g_deadlineNs.load()) return Stopped(L);
  int status;
  if (sigsetjmp(g_stopMatch, 1) == 0) {
    g_inMatch = 1;
    status = lua_pcall(S, last - first + 1, LUA_MULTRET, 0);
    g_inMatch = 0;
  } else {
    g_matchState = nullptr;  // left in the middle of a call: abandoned
    return Stopped(L);
  }
  const int results = lua_gettop(S);
  if (status != LUA_OK) {
    CopyValue(S, -1, L);
    lua_settop(S, 0);
    return lua_error(L);
  }
  luaL_checkstack(L, results, "too many captures");
  for (int i = 1; i <= results; ++i) CopyValue(S, i, L);
  lua_settop(S, 0);
  return results;
}

bool Armed() { return g_deadlineNs.load() != INT64_MAX; }

// find, match and gsub with a text replacement: the library's function in the
// match state; other calls (a bad argument, a function or table replacement)
// run as they are.
int GuardedCall(lua_State* L) {
  const lua_CFunction work = lua_tocfunction(L, lua_upvalueindex(1));
  const int n = lua_gettop(L);
  bool copyable = Armed() && lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING;
  for (int i = 3; copyable && i <= n; ++i) copyable = Copyable(L, i);
  if (!copyable) return work(L);
  return RunGuarded(L, work, 1, n);
}

// gmatch's iterator: the next match from the position kept in upvalue 3,
// found by the library's find (so each step is guarded). Upvalue 1: the text,
// 2: the pattern (a leading "^" is no anchor here), 3: the next start (1-based),
// 4: the library's find.
int GmatchStep(lua_State* L) {
  size_t length = 0;
  const char* text = lua_tolstring(L, lua_upvalueindex(1), &length);
  const lua_Number start = lua_tonumber(L, lua_upvalueindex(3));
  if (start > lua_Number(length) + 1) return 0;
  const lua_CFunction find = lua_tocfunction(L, lua_upvalueindex(4));
  const int base = lua_gettop(L);
  if (!Armed()) lua_pushcfunction(L, find);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_pushnumber(L, start);
  int results;
  if (Armed()) {
    results = RunGuarded(L, find, base + 1, base + 3);
  } else {
    lua_call(L, 3, LUA_MULTRET);
    results = lua_gettop(L) - base;
  }
  const int first = lua_gettop(L) - results + 1;
  if (lua_isnil(L, first)) return 0;
  const lua_Number at = lua_tonumber(L, first), end = lua_tonumber(L, first + 1);
  lua_pushnumber(L, end >= at ? end + 1 : at + 1);  // an empty match steps on by one
  lua_replace(L, lua_upvalueindex(3));
  if (results == 2) {  // no captures: the whole match
    lua_pushlstring(L, text + size_t(at) - 1, size_t(end - at + 1));
    return 1;
  }
  return results - 2;
}

int GuardedGmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  size_t n = 0;
  const char* p = luaL_checklstring(L, 2, &n);
  lua_settop(L, 2);
  if (n > 0 && p[0] == '^') {  // matched as a plain character by gmatch
    lua_pushliteral(L, "%");
    lua_pushvalue(L, 2);
    lua_concat(L, 2);
    lua_replace(L, 2);
  }
  lua_pushnumber(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushcclosure(L, GmatchStep, 4);
  return 1;
}

// gsub with a function or table replacement: each match is found by the
// library's find in the match state under the watchdog (the text and the
// pattern stay at the bottom of its stack, so a step copies only its captures;
// a pattern function called by the replacement empties that stack, and the
// next step copies them again), and the
// replacement is called or looked up here, in the script's state, where the
// count hook watches it. The answer is the library's: the same matches, empty
// ones included, the same anchor, count and replacement rules.
// Upvalue 1: the library's gsub (for every other call), 2: the library's find.
int GuardedGsub(lua_State* L) {
  const int replacement = lua_type(L, 3);
  if (!Armed() || lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING ||
      (replacement != LUA_TFUNCTION && replacement != LUA_TTABLE) || lua_gettop(L) > 4)
    return GuardedCall(L);
  lua_settop(L, 4);
  const lua_CFunction find = lua_tocfunction(L, lua_upvalueindex(2));
  size_t length = 0, patternLength = 0;
  const char* text = lua_tolstring(L, 1, &length);
  const char* pattern = lua_tolstring(L, 2, &patternLength);
  const lua_Integer most = luaL_optinteger(L, 4, lua_Integer(length) + 1);
  const bool anchored = patternLength > 0 && pattern[0] == '^';
  lua_State* S = MatchState();
  if (!S) return luaL_error(L, "not enough memory");
  lua_settop(S, 0);
  luaL_Buffer out;
  luaL_buffinit(L, &out);
  size_t at = 1;  // 1-based start of the next attempt
  lua_Integer count = 0;
  while (count < most) {
    if (g_matchState != S || Clock::now().time_since_epoch().count() >= g_deadlineNs.load()) return Stopped(L);
    if (lua_gettop(S) < 2) {
      lua_settop(S, 0);
      CopyValue(L, 1, S);
      CopyValue(L, 2, S);
    }
    lua_settop(S, 2);
    lua_pushcfunction(S, find);
    lua_pushvalue(S, 1);
    lua_pushvalue(S, 2);
    lua_pushnumber(S, lua_Number(at));
    int status;
    if (sigsetjmp(g_stopMatch, 1) == 0) {
      g_inMatch = 1;
      status = lua_pcall(S, 3, LUA_MULTRET, 0);
      g_inMatch = 0;
    } else {
      g_matchState = nullptr;  // left in the middle of a call: abandoned
      return Stopped(L);
    }
    if (status != LUA_OK) {
      CopyValue(S, -1, L);
      lua_settop(S, 0);
      return lua_error(L);
    }
    const int first = 3, results = lua_gettop(S) - 2;  // find's answers follow the text and pattern
    if (results < 2 || lua_isnil(S, first)) break;
    const size_t start = size_t(lua_tonumber(S, first)), end = size_t(lua_tonumber(S, first + 1));
    const int captures = results - 2;
    if (anchored && start != at) break;
    luaL_addlstring(&out, text + at - 1, start - at);
    // The replacement gets the captures, or the whole match when there are none.
    const int base = lua_gettop(L);
    if (replacement == LUA_TFUNCTION) lua_pushvalue(L, 3);
    luaL_checkstack(L, captures + 2, "too many captures");
    if (captures == 0)
      lua_pushlstring(L, text + start - 1, end + 1 - start);
    else
      for (int i = first + 2; i < first + results; ++i) CopyValue(S, i, L);
    lua_settop(S, 2);
    if (replacement == LUA_TFUNCTION) {
      lua_call(L, captures == 0 ? 1 : captures, 1);
    } else {
      lua_settop(L, base + 1);
      lua_gettable(L, 3);
    }
    ++count;
    if (!lua_toboolean(L, -1)) {
      lua_pop(L, 1);
      luaL_addlstring(&out, text + start - 1, end + 1 - start);  // false or nil keeps the match
    } else if (lua_isstring(L, -1)) {
      luaL_addvalue(&out);
    } else {
      return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    lua_settop(L, base);
    if (end >= start) {
      at = end + 1;
    } else if (start <= length) {
      luaL_addlstring(&out, text + start - 1, 1);  // an empty match steps on by one character
      at = start + 1;
    } else {
      at = length + 2;
      break;
    }
    if (anchored) break;
  }
  if (at <= length) luaL_addlstring(&out, text + at - 1, length + 1 - at);
  if (g_matchState == S) lua_settop(S, 0);
  luaL_pushresult(&out);
  lua_pushinteger(L, count);
  return 2;
}

void Replace(lua_State* L, const char* name, lua_CFunction guard, const char* worker) {
  lua_getfield(L, -1, worker);
  if (!lua_iscfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcclosure(L, guard, 1);
  lua_setfield(L, -2, name);
}

}  // namespace

void InstallPatternGuard(lua_State* L) {
  lua_getglobal(L, "string");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  // gmatch and gsub take the library's find before it is replaced; gsub keeps
  // the library's function too (its upvalues 1 and 2).
  lua_getfield(L, -1, "gsub");
  lua_getfield(L, -2, "find");
  if (lua_iscfunction(L, -2) && lua_iscfunction(L, -1)) {
    lua_pushcclosure(L, GuardedGsub, 2);
    lua_setfield(L, -2, "gsub");
  } else {
    lua_pop(L, 2);
  }
  Replace(L, "gmatch", GuardedGmatch, "find");
  Replace(L, "find", GuardedCall, "find");
  Replace(L, "match", GuardedCall, "match");
  lua_pop(L, 1);
  g_watchdog.EnsureRunning();
}

void ArmPatternGuard(Clock::time_point deadline) {
  g_watchdog.EnsureRunning();
  g_deadlineNs.store(deadline == Clock::time_point::max() ? INT64_MAX : deadline.time_since_epoch().count());
}

void DisarmPatternGuard() { g_deadlineNs.store(INT64_MAX); }
