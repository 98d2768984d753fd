#pragma once
// Program start-up and shutdown.
#include "Platform/Window/Window.h"

// The entry function: logs, command line, working folder, InitApp, the physics
// probe, tool workers or input, fonts and the one-time scene set-up, then the
// main loop. Returns the loop's exit code, 0 when start-up stops early, E_FAIL
// when input or a font cannot be made; a tool run returns 0 when the tool did
// its work (or its file dialog was cancelled) and 1 when it failed.
int WinMain(int argc, char** argv);

// Reads the switches: "-debugmode", "-loadlevel" (whole, case-sensitive, no
// value), and for automated runs and the tools "-frames N", "-nodialog",
// "-mapbuild FILE.ase", "-batchbuild", "-texturetool [FILE]", "-anmtool [FILE]"
// (the file is what the tool's file dialog answers).
void CheckCommandLineParams(int argc, char** argv);

// Makes the executable's folder the working folder.
void EnterExecutableFolder();

// Window, key defaults, configuration, display and sound. 0 on success.
int InitApp();

// Sound slots and sound, then the display device and the Direct3D object.
void ReleaseApp();

void StartMapBuildThread();
void StartBatchBuildThread();
// Waits for a started tool worker to return (nothing when none runs).
void JoinToolWorker();

// Sets the services of every subsystem that is built into the program (called
// by the executable before WinMain; a test may set its own services instead).
void WireSubsystems();
