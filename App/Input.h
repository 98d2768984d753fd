#pragma once
// Game input: the keyboard and mouse are read once per frame and turned into
// 128 numbered game actions through `ActionKeyTable` (App/Config.h).
//
// Key codes share one byte: 1-237 keyboard scan codes, 238 wheel up, 239 wheel
// down, 240/241/242 left/right/middle mouse button, 243-255 never active.
//
// Per frame: ReadInputDevices → UpdateInputActions → UpdateMouseButtonEdges →
// UpdateAction7Latch / UpdateAction34Latch, then the queries for the rest of
// the frame. Main thread only.
#include <cstdint>

#include "Misc/Console.h"  // DisableHeroControls
#include "Platform/Input/DirectInput.h"

constexpr uint8_t KEY_WHEEL_UP = 238;
constexpr uint8_t KEY_WHEEL_DOWN = 239;
constexpr uint8_t KEY_MOUSE_LEFT = 240;
constexpr uint8_t KEY_MOUSE_RIGHT = 241;
constexpr uint8_t KEY_MOUSE_MIDDLE = 242;

constexpr int ACTION_CONSOLE = 64;  // fixed to the grave accent

// The devices' state as read this frame.
extern uint8_t KeyboardState[256];   // bit 7 set while the key is down
extern DIMOUSESTATE2 MouseState;     // movement since the last frame, 8 buttons
extern uint8_t KeyLatches[256];      // 1 while the key has been seen down
extern uint8_t ActionPressed[128];   // 1 when the action was pressed this frame
extern uint8_t MouseButtonEdge[3];   // 1 in the first frame a button is down
extern uint8_t MouseButtonLatch[3];  // 1 while the button is down
extern uint8_t Action7Edge, Action7Latch;
extern uint8_t Action34Edge, Action34Latch;

// Set by scripted sequences of a level: every action reads as not held.
extern int32_t InputBlock;

// The console variable "disablehero" (`DisableHeroControls`, Misc/Console.h)
// turns the hero's controls off.

// Creates DirectInput, the keyboard (non-exclusive, foreground) and the mouse
// (exclusive, foreground). A failing call shows a "DirectInput Error" box named
// after it and returns its failure code.
HRESULT InitDirectInput(HWND window, void* instance);

// Acquires both devices when the window is active, otherwise unacquires them.
// Returns 0, or 1 when there is no mouse device.
int32_t AcquireInputDevices(HWND window, bool windowActive = true);

// Unacquires and releases the mouse, then the keyboard, then DirectInput.
int32_t ReleaseDirectInput();

// The frame's device read: the keyboard state, then the mouse state. A device
// that lost its input or is not acquired is acquired again and read again; a
// read that keeps failing leaves that device's previous state in place.
void ReadInputDevices();

// Empties what the devices buffered (a long load's key presses and mouse
// motion): the devices are read and the mouse motion of that read dropped.
void FlushInputDevices();

void UpdateInputActions();
void UpdateMouseButtonEdges();
// The frame's presses, mouse-button edges, wheel and mouse motion are
// forgotten (the held keys and buttons stay): a further game step of the same
// frame does not take them again.
void ForgetInputEdges();
void UpdateAction7Latch();
void UpdateAction34Latch();

// Action 7 also reads as held while the hero's current controller is active
// (the service `heroControllerActive`, set by the hero code).
bool IsActionDown(int action);
bool IsActionPressed(int action);
bool IsAction5Pressed();

// For the key-rebinding menus: the lowest held scan code 2-237, else the first
// mouse button just pressed, else the wheel; 0 for none or with the console open.
uint8_t GetAnyPressedKey();

// UpdateInputActions runs a built-in toggle on an action's pressed flag, through
// the services (Misc/Services.h) of the subsystems that own the switches:
// 31 `toggleObjectives`, 32 `nextObjective`, 33 `previousObjective`, 37
// `toggleSceneView` (the scene view mode), 42 `toggleMapScreen`, 44
// `switchControlledPerson`.
