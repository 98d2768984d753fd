#pragma once
// Program start-up and shutdown.
#include "Platform/Window/Window.h"

// The entry function: logs, command line, working folder, InitApp, the physics
// probe, tool workers or input, fonts and the one-time scene set-up, then the
// main loop. Returns 0 after a normal run (the WM_QUIT parameter), when a tool
// finished its work, or when the player quit in the start-up dialog; any
// failure returns non-zero (E_INVALIDARG for a bad command line, E_FAIL for the
// rest). Every early return first releases what start-up had opened.
int WinMain(int argc, char** argv);
// All of WinMain after the working folder is entered: the game run from the
// current folder (a test runs the start-up in a copy of the game folder).
int RunInGameFolder(int argc, char** argv);
// RunInGameFolder in its two halves: the start-up up to the first frame, and
// the main loop. StartInGameFolder sets `framesNext` when the game is ready
// to run frames (then it returns 0; a caller may run frames itself with
// RunGameFrame and end with RunGameUntilQuit); otherwise it returns what
// RunInGameFolder returns (a tool's status, a failure, the player's quit).
int StartInGameFolder(int argc, char** argv, bool* framesNext);
// The main loop until the game quits, and the run's exit code.
int RunGameUntilQuit();

// Reads the switches: "-debugmode", "-loadlevel" (whole, case-sensitive, no
// value), and for automated runs and the tools "-frames N", "-nodialog",
// "-mapbuild FILE.ase", "-batchbuild", "-texturetool [FILE]", "-anmtool [FILE]"
// (the file is what the tool's file dialog answers; without one the dialog
// reads as cancelled). False, after telling the user, when a switch lacks its
// value or "-frames" is not a whole number from 1 to 2147483647.
bool CheckCommandLineParams(int argc, char** argv);

// Makes the executable's folder the working folder.
void EnterExecutableFolder();

// Window, key defaults, configuration, display and sound. 0 on success,
// INIT_TOOL_FINISHED when a tool that runs during start-up did its work, else
// a failure code.
constexpr int INIT_TOOL_FINISHED = 1;
int InitApp();
// The game window's client size: the screen size the configuration's
// resolution names (800 x 600 for an index outside the list).
void GameWindowSize(int* width, int* height);

// Releases what start-up opened, in reverse order: fonts, input, sound slots
// and sound, then the display device and the Direct3D object. Used on the
// early ways out of WinMain; a normal shutdown releases through WM_DESTROY.
void ReleaseApp();

void StartMapBuildThread();
void StartBatchBuildThread();
// Waits for a started tool worker to return (nothing when none runs).
void JoinToolWorker();

// Sets the services of every subsystem that is built into the program (called
// by the executable before WinMain; a test may set its own services instead).
void WireSubsystems();
