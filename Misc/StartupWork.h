#pragma once
// Start-up work that the main menu's first frame does not need (the HUD's
// sheets, the decal sets: what a level shows). The start-up hands it here
// instead of doing it before that frame; it runs before the second frame, or
// at the start of a level's load if that comes first. Each piece runs once,
// in the order it was handed over.
#include <functional>

void DeferStartupWork(std::function<void()> work);
// Runs what is waiting (nothing when nothing is).
void RunDeferredStartupWork();
// Forgets what is waiting: the program's shutdown (the device it would use
// is going).
void DropDeferredStartupWork();

// Has workers write, ahead of the first level load, the heap memory the start
// and that load grow into (HeapPagesAhead.h; once a process, the first load
// ends the writing). The game's start calls it when it loads a level at once,
// else hands it over to run before the main menu's second frame (or at the
// first load's start, if that comes first).
void WriteHeapAheadOfFirstLevel();
