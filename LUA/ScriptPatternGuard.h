#pragma once
// The string library's pattern functions under the script time limit. A count
// hook cannot stop a script that spends its time inside one C call (a
// backtracking string.find over a long text), so while a limited call runs,
// string.find, string.match, string.gmatch and string.gsub match in a state of
// their own and a watchdog thread interrupts a match that is still running at
// the deadline; the call then fails with the time limit's error.
#include <chrono>

struct lua_State;

// Puts the guarded functions into the state's string table (the originals stay
// their workers, so results and messages are the library's).
void InstallPatternGuard(lua_State* L);

// The deadline of the limited call that runs (a time_point::max() for none);
// matches started after it are stopped at once.
void ArmPatternGuard(std::chrono::steady_clock::time_point deadline);
void DisarmPatternGuard();

// The error text a guarded pattern function raises when it was stopped.
extern const char* const kPatternStoppedText;
