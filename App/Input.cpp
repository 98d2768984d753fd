/*
 * Polls the keyboard and mouse through DirectInput and turns their state into numbered actions by
 * way of ActionKeyTable, whose one-byte codes name a key, a mouse button or a wheel direction.
 * ReadInputDevices refreshes the raw state, from which the update functions derive presses by
 * comparing it with latches kept from earlier calls. In each frame the read must come first, and
 * UpdateMouseButtonEdges must precede the action 7 and 34 updates, which copy its results. The
 * query functions at the end only look at this shared state.
 */
#include "App/Input.h"

#include "App/AppState.h"

#include <cstring>

#include "App/Config.h"
#include "Misc/Logs.h"
#include "Misc/Console.h"

uint8_t KeyboardState[256];
DIMOUSESTATE2 MouseState;
// 1 while a key is held, so that holding it counts as one press.
uint8_t KeyLatches[256];
// Rebuilt by each UpdateInputActions: a new press for key-bound actions, the current state for
// mouse-bound ones.
uint8_t ActionPressed[128];
// An edge is 1 only in the update that first sees the button down; its latch stays 1 until the
// button is released.
uint8_t MouseButtonEdge[3];
uint8_t MouseButtonLatch[3];
uint8_t Action7Edge, Action7Latch;
uint8_t Action34Edge, Action34Latch;
// While nonzero, IsActionDown refuses every action but 25 and IsAction5Pressed returns false.
// UpdateInputActions does not look at it.
int32_t InputBlock = 0;

namespace {

IDirectInput8* g_pDI = nullptr;
IDirectInputDevice8* g_pKeyboard = nullptr;
IDirectInputDevice8* g_pMouse = nullptr;

// Fixed bindings, rewritten at the start of every frame: Esc, the console key
// and the numeric pad.
constexpr struct { uint8_t action, key; } kFixedBindings[] = {
    {63, 1},  {64, 41}, {70, 82}, {71, 79}, {72, 80}, {73, 81}, {74, 75}, {75, 76},
    {76, 77}, {77, 71}, {78, 72}, {79, 73}, {80, 156}, {81, 83}, {82, 78}, {83, 74}};

// A failed read is retried this many times after acquiring the device again.
constexpr int kReadRetries = 3;

// Hands the code back so that a failed step can report and return in one statement.
HRESULT Fail(const char* what, HRESULT hr) {
  DebugLog(what);
  ReportToUser(what, "DirectInput Error");
  return hr;
}

// DirectInput marks a held key or button by the high bit of its byte.
bool KeyDown(uint8_t code) { return (KeyboardState[code] & 0x80) != 0; }
bool ButtonDown(int b) { return (MouseState.rgbButtons[b] & 0x80) != 0; }

// Reads one device into `out`, keeping the previous contents when every try fails.
void ReadDevice(IDirectInputDevice8* dev, uint32_t size, void* out) {
  if (!dev) return;
  // Read here first so that a failed try cannot spoil `out`. `size` must not exceed 256, which the
  // keyboard state fills exactly.
  uint8_t buf[256];
  // One first try plus kReadRetries, so at most four reads.
  for (int attempt = 0; attempt <= kReadRetries; ++attempt) {
    HRESULT hr = dev->GetDeviceState(size, buf);
    if (hr == DI_OK) {
      std::memcpy(out, buf, size);
      return;
    }
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
      // The device cannot be had now, for instance because the window is in the background; the
      // next frame tries again.
      if (dev->Acquire() != DI_OK) return;
      continue;
    }
    if (hr == DIERR_INVALIDPARAM || hr == DIERR_NOTINITIALIZED) return;
  }
}

// Shared by the action 7 and action 34 latches.
void UpdateActionLatch(int action, uint8_t& edge, uint8_t& latch) {
  // Gives edge 1 on the first call that finds the control active and 0 after that: a key held over
  // three calls gives 1, 0, 0. A mouse button has its edge and latch copied instead, so they are
  // as fresh as the last UpdateMouseButtonEdges.
  uint8_t code = ActionKeyTable[action];
  if (code >= KEY_MOUSE_LEFT && code <= KEY_MOUSE_MIDDLE) {
    edge = MouseButtonEdge[code - KEY_MOUSE_LEFT];
    latch = MouseButtonLatch[code - KEY_MOUSE_LEFT];
    return;
  }
  bool active;
  // The wheel codes are tested before the range test, which turns down any other code above the
  // mouse buttons.
  if (code == KEY_WHEEL_UP) active = MouseState.lZ > 0;
  else if (code == KEY_WHEEL_DOWN) active = MouseState.lZ < 0;
  else if (code > KEY_MOUSE_MIDDLE) active = false;
  else active = KeyDown(code);
  if (active) {
    if (!latch) {
      edge = 1;
      latch = 1;
    } else {
      edge = 0;
    }
  } else {
    edge = 0;
    latch = 0;
  }
}

}  // namespace

// Creates and sets up both devices but acquires neither; AcquireInputDevices does that, or
// ReadDevice when a read finds them not acquired. A failure returns at once and keeps what was
// made so far, which ReleaseDirectInput can free because it tests each pointer.
HRESULT InitDirectInput(HWND window, void* instance) {
  std::memset(KeyboardState, 0, sizeof KeyboardState);
  std::memset(KeyLatches, 0, sizeof KeyLatches);
  std::memset(ActionPressed, 0, 64);
  HRESULT hr = DirectInput8Create(instance, DIRECTINPUT_VERSION, &g_pDI, nullptr);
  if (hr < 0) return Fail("DirectInput8Create", hr);
  hr = g_pDI->CreateDevice(GUID_SysKeyboard, &g_pKeyboard, nullptr);
  if (hr < 0) return Fail("CreateDevice GUID_SysKeyboard", hr);
  hr = g_pKeyboard->SetDataFormat(&c_dfDIKeyboard);
  if (hr < 0) return Fail("SetDataFormat g_pKeyboard", hr);
  // Foreground access is lost when the window loses the focus, which is why ReadDevice has to
  // acquire again.
  hr = g_pKeyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
  if (hr < 0) return Fail("SetCooperativeLevel g_pKeyboard", hr);
  hr = g_pDI->CreateDevice(GUID_SysMouse, &g_pMouse, nullptr);
  if (hr < 0) return Fail("SetCooperativeLevel g_pMouse", hr);
  hr = g_pMouse->SetDataFormat(&c_dfDIMouse2);
  if (hr < 0) return Fail("SetDataFormat g_pMouse", hr);
  hr = g_pMouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
  if (hr < 0) return Fail("SetCooperativeLevel g_pMouse", hr);
  return DI_OK;
}

// Returns 1, with the keyboard left alone too, when there is no mouse device. Failed acquires are
// ignored here because ReadDevice repeats them.
int32_t AcquireInputDevices(HWND, bool windowActive) {
  if (!g_pMouse) return 1;
  if (windowActive) {
    g_pMouse->Acquire();
    if (g_pKeyboard) g_pKeyboard->Acquire();
  } else {
    g_pMouse->Unacquire();
    if (g_pKeyboard) g_pKeyboard->Unacquire();
  }
  return 0;
}

// The devices go before the interface that created them. Cleared pointers make a second call do
// nothing and later reads return early.
int32_t ReleaseDirectInput() {
  if (g_pMouse) {
    g_pMouse->Unacquire();
    g_pMouse->Release();
    g_pMouse = nullptr;
  }
  if (g_pKeyboard) {
    g_pKeyboard->Unacquire();
    g_pKeyboard->Release();
    g_pKeyboard = nullptr;
  }
  if (g_pDI) {
    g_pDI->Release();
    g_pDI = nullptr;
  }
  return 0;
}

void ReadInputDevices() {
  ReadDevice(g_pKeyboard, sizeof KeyboardState, KeyboardState);
  ReadDevice(g_pMouse, sizeof MouseState, &MouseState);
}

// The mouse reports movement since the last read, so reading and then zeroing it discards what
// piled up. Keys and buttons keep the state just read.
void FlushInputDevices() {
  ReadInputDevices();
  MouseState.lX = MouseState.lY = MouseState.lZ = 0;
}

void UpdateInputActions() {
  std::memset(ActionPressed, 0, sizeof ActionPressed);
  for (const auto& b : kFixedBindings) ActionKeyTable[b.action] = b.key;

  // Code 0 means unbound and is left out. Code 1 is outside too, so action 63 shows in
  // IsActionDown but not in ActionPressed.
  for (int k = 2; k <= 237; ++k) {
    if (KeyDown(uint8_t(k))) {
      if (!KeyLatches[k]) {
        KeyLatches[k] = 1;
        // One key may serve several actions, and each of them gets the press.
        for (int a = 0; a < 128; ++a)
          if (ActionKeyTable[a] == k) ActionPressed[a] = 1;
      }
    } else {
      KeyLatches[k] = 0;
    }
  }

  if (ActionPressed[ACTION_CONSOLE]) ConsoleOpen = !ConsoleOpen;
  // The latches were already updated above, so a key pressed in the console and still held when it
  // closes does not count as a new press.
  if (ConsoleOpen) {
    std::memset(ActionPressed, 0, sizeof ActionPressed);
    return;
  }

  // Mouse-bound actions report the current state, not an edge.
  for (int a = 0; a < 128; ++a) {
    switch (ActionKeyTable[a]) {
      case KEY_WHEEL_UP: ActionPressed[a] = MouseState.lZ > 0; break;
      case KEY_WHEEL_DOWN: ActionPressed[a] = MouseState.lZ < 0; break;
      case KEY_MOUSE_LEFT: ActionPressed[a] = ButtonDown(0); break;
      case KEY_MOUSE_RIGHT: ActionPressed[a] = ButtonDown(1); break;
      case KEY_MOUSE_MIDDLE: ActionPressed[a] = ButtonDown(2); break;
      default: break;
    }
  }

  // The built-in toggles, each run by the subsystem that owns its switch.
  const struct {
    int action;
    // A reference, so the service functions are not copied each frame.
    const std::function<void()>& toggle;
  } toggles[] = {{31, g_App.menus.toggleObjectives},  {32, g_App.menus.nextObjective},   {33, g_App.menus.previousObjective},
                 {37, g_App.effects.toggleSceneView},   {42, g_App.menus.toggleMapScreen}, {44, g_App.hero.switchControlledPerson}};
  for (const auto& t : toggles)
    if (ActionPressed[t.action]) CallService(t.toggle);
}

// Call once per read: a second call with the button still down would clear the edge before anyone
// saw it.
void UpdateMouseButtonEdges() {
  for (int b = 0; b < 3; ++b) {
    if (ButtonDown(b)) {
      if (!MouseButtonLatch[b]) {
        MouseButtonEdge[b] = 1;
        MouseButtonLatch[b] = 1;
      } else {
        MouseButtonEdge[b] = 0;
      }
    } else {
      MouseButtonEdge[b] = 0;
      MouseButtonLatch[b] = 0;
    }
  }
}

// Drops pending presses and movement but keeps the latches, so a key or button still held must be
// released before it counts again.
void ForgetInputEdges() {
  std::memset(ActionPressed, 0, sizeof ActionPressed);
  std::memset(MouseButtonEdge, 0, sizeof MouseButtonEdge);
  Action7Edge = Action34Edge = 0;
  MouseState.lX = MouseState.lY = MouseState.lZ = 0;
}

void UpdateAction7Latch() { UpdateActionLatch(7, Action7Edge, Action7Latch); }

void UpdateAction34Latch() {
  if (DisableHeroControls) return;
  UpdateActionLatch(34, Action34Edge, Action34Latch);
}

// Tells whether the control is held now, where IsActionPressed looks for a new press.
bool IsActionDown(int action) {
  if (action < 0 || action >= 128) return false;
  if ((ConsoleOpen || InputBlock) && action != 25) return false;
  // An active hero controller counts as action 7 held whatever its key, but only after the console
  // and InputBlock test has passed.
  if (action == 7 && CallService(g_App.hero.heroControllerActive)) return true;
  uint8_t code = ActionKeyTable[action];
  if (code == KEY_WHEEL_UP) return MouseState.lZ >= 1;
  if (code == KEY_WHEEL_DOWN) return MouseState.lZ < 0;
  if (code >= KEY_MOUSE_LEFT && code <= KEY_MOUSE_MIDDLE) return ButtonDown(code - KEY_MOUSE_LEFT);
  if (code > KEY_MOUSE_MIDDLE) return false;
  return KeyDown(code);
}

// Makes no console or InputBlock test. An open console silences key-bound actions, as
// UpdateInputActions clears them, but mouse-bound ones still answer.
bool IsActionPressed(int action) {
  if (action < 0 || action >= 128) return false;
  uint8_t code = ActionKeyTable[action];
  if (code == KEY_WHEEL_UP) return MouseState.lZ > 0;
  if (code == KEY_WHEEL_DOWN) return MouseState.lZ < 0;
  if (code >= KEY_MOUSE_LEFT && code <= KEY_MOUSE_MIDDLE)
    return MouseButtonEdge[code - KEY_MOUSE_LEFT] != 0;
  if (code > KEY_MOUSE_MIDDLE) return false;
  return ActionPressed[action] != 0;
}

bool IsAction5Pressed() {
  // Needed here because IsActionPressed would still report a mouse button or the wheel.
  if (ConsoleOpen || InputBlock) return false;
  return IsActionPressed(5);
}

// Returns a code as ActionKeyTable stores it, or 0 for none. The lowest held key wins, then a
// newly pressed button, then the wheel. A held key is reported on every call, a button only on its
// edge.
uint8_t GetAnyPressedKey() {
  if (ConsoleOpen) return 0;
  for (int k = 2; k <= 237; ++k)
    if (KeyDown(uint8_t(k))) return uint8_t(k);
  for (int b = 0; b < 3; ++b)
    if (MouseButtonEdge[b]) return uint8_t(KEY_MOUSE_LEFT + b);
  if (MouseState.lZ >= 1) return KEY_WHEEL_UP;
  if (MouseState.lZ < 0) return KEY_WHEEL_DOWN;
  return 0;
}
