#pragma once
// The main message and frame loop.

// Runs one game frame in the fixed order (physics, music, rendering,
// multiplayer, triggers, game update).
void RunGameFrame();

// Hands every queued message to the window procedure. False when the quit
// message came, with its parameter in `exitCode`.
bool DispatchQueuedMessages(int* exitCode);

// Takes messages whenever there are any; otherwise, while the window is active,
// runs a frame (or, in a tool mode, paints the progress and sleeps). Returns the
// exit code: WM_QUIT's parameter, or E_INVALIDARG when a tool worker finished.
int RunMainLoop();

// True while any tool mode is selected.
bool InToolMode();
