#pragma once
// One-time work done inside a frame in the first seconds of a level's play: a
// texture read from its file, a font built, a HUD or the handheld made. The
// load makes what the first frames need behind the loading screen; this watch
// counts what is still made at first use in the first seconds of play and
// writes one start-up log row with it ("First 5.0 s of play made at first
// use: 0"), each item in the debug log.
#include <map>
#include <string>

constexpr double FIRST_USE_WATCHED_SECONDS = 5.0;

// Called where such work is done; counted only while the watch runs.
void NoteMadeAtFirstUse(const char* kind, const std::string& what);

// The load's end: the watch starts over for the new level's play.
void StartFirstUseWatch();
// After each game frame, with the game clock: the row is written once, when
// the watched span of play is over.
void FirstUseWatchFrame(double gameTime);
// The run ends before the span is over: the row for the part played.
void EndFirstUseWatch(double gameTime);

// What the running (or last) watch counted, by kind.
const std::map<std::string, int>& FirstUseCounts();
