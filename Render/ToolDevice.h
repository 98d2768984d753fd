#pragma once
// The small device of the tool modes: a windowed device on a square back
// buffer for the tool window, made at start-up on the main thread and then
// handed to the tool's worker thread, its only user.
#include "Platform/D3D/D3D9.h"

// Side of the tool device's back buffer (the radiosity view size).
constexpr int kToolDeviceSize = 64;

// Creates the Direct3D object and the device (software vertex processing; a
// 32-bit colour buffer with D24S8 depth, else R5G6B5 with D16) into
// RenderDevice, and lets go of it on the calling thread. False when no device
// can be made.
bool InitToolDevice(SDL_Window* window, int size = kToolDeviceSize);

// The worker's side: takes the tool device for the calling thread (true when
// there is none to take), and gives it back before the thread ends.
bool AcquireToolDevice();
void ReleaseToolDevice();
