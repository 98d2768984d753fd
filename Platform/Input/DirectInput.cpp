/*
 * Turns the stream of SDL events into a keyboard array and a mouse record that can be polled. An
 * event watch writes held state, presses and movement into one process-wide hub, and the devices
 * copy from that hub when read. Creating the first input object registers the watch, and releasing
 * the last one removes it. A device needs a data format, then Acquire, before a read succeeds.
 * Losing window focus clears the hub and advances a counter, so a device acquired earlier has to
 * be acquired again.
 */
#include "Platform/Input/DirectInput.h"

#include <SDL.h>

#include <cstring>
#include <mutex>

// The ids must equal kKeyboard and kMouse below: CreateDevice compares them and hands the id to
// the device as its kind.
const DIGUID GUID_SysKeyboard = {1};
const DIGUID GUID_SysMouse = {2};
// SetDataFormat compares addresses, not sizes, so callers must pass these very objects; a copy
// holding the same number is refused.
const DIDATAFORMAT c_dfDIKeyboard = {256};
const DIDATAFORMAT c_dfDIMouse2 = {20};

namespace {

constexpr int kKeyboard = 1;
constexpr int kMouse = 2;

// What the devices see: the held keys and buttons, and the mouse movement
// gathered since the last mouse read. Fed by the SDL event watch. A key or
// button that went down since the last read reads as down in the next read
// even when it was let go before it (a tap between two frames counts once).
struct InputHub {
  // Guards every field below. It is not recursive, so code holding it must not call anything that
  // can deliver an SDL event, since WatchEvents takes it too.
  std::mutex lock;
  // Indexed by DirectInput scan code, not SDL scancode; 0x80 while held, otherwise 0.
  uint8_t keys[256] = {};
  uint8_t buttons[8] = {};
  // Set on a press and cleared by a read or a focus loss, but not by the key's release. That is
  // what lets a short tap survive until the next read.
  uint8_t keysPressed[256] = {};
  uint8_t buttonsPressed[8] = {};
  int32_t dx = 0, dy = 0, dz = 0;
  // Counts focus losses. Each device keeps the value it saw at Acquire, so one increment reaches
  // all devices without a list of them.
  uint32_t focusEpoch = 0;
  int inputObjects = 0;
};

// The hub is built on first use and shared by all devices, so two mouse devices draw on the same
// movement and the first to read it uses it up.
InputHub& Hub() {
  static InputHub hub;
  return hub;
}

// SDL numbers the middle button 2 and the right one 3, while the mouse record has right at 1 and
// middle at 2, hence the explicit cases. Buttons 6 to 8 map to 5 to 7, filling the eight slots; -1
// tells the caller to drop the button.
int ButtonIndex(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return sdlButton >= 6 && sdlButton <= 8 ? sdlButton - 1 : -1;
  }
}

// SDL may run a watch on whichever thread adds the event, hence the lock. The return value does
// not filter anything, as SDL ignores it for watches.
int SDLCALL WatchEvents(void*, SDL_Event* e) {
  InputHub& h = Hub();
  std::lock_guard<std::mutex> guard(h.lock);
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint8_t code = DikFromSdlScancode(e->key.keysym.scancode);
      // Code 0 means the key has no DirectInput scan code; skipping it keeps entry 0 of the arrays
      // clear.
      if (code) {
        // A key pressed and released between two reads leaves keys at 0 but keysPressed at 0x80,
        // so the next read reports it down and the one after reports it up.
        h.keys[code] = e->type == SDL_KEYDOWN ? 0x80 : 0;
        if (e->type == SDL_KEYDOWN) h.keysPressed[code] = 0x80;
      }
      break;
    }
    case SDL_MOUSEMOTION:
      // SDL also makes mouse motion out of touches; that motion is kept out of the gathered
      // movement.
      if (e->motion.which != SDL_TOUCH_MOUSEID) {
        h.dx += e->motion.xrel;
        h.dy += e->motion.yrel;
      }
      break;
    case SDL_MOUSEWHEEL: {
      int y = e->wheel.y;
      // A flipped wheel reports the opposite sign, so it is negated back before scaling: a flipped
      // y of 1 becomes -1 and adds -120 to dz.
      if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      h.dz += y * 120;
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int b = ButtonIndex(e->button.button);
      if (b >= 0) {
        h.buttons[b] = e->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
        if (e->type == SDL_MOUSEBUTTONDOWN) h.buttonsPressed[b] = 0x80;
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Foreground devices lose their input with the focus; nothing stays held.
        std::memset(h.keys, 0, sizeof h.keys);
        std::memset(h.buttons, 0, sizeof h.buttons);
        std::memset(h.keysPressed, 0, sizeof h.keysPressed);
        std::memset(h.buttonsPressed, 0, sizeof h.buttonsPressed);
        h.dx = h.dy = h.dz = 0;
        // The next read of a device acquired before this sees a different number, and answers
        // DIERR_INPUTLOST.
        ++h.focusEpoch;
      }
      break;
    default:
      break;
  }
  return 1;
}

}  // namespace

// Looks the key up in a table built once, on the first call. WatchEvents calls this with the hub
// locked, so it must not take that lock itself.
uint8_t DikFromSdlScancode(int sc) {
  static const auto table = [] {
    // Entries start at 0, so a scancode left out below reads as having no key. Several scancodes
    // may share one code, as both mute keys do.
    struct Table { uint8_t code[SDL_NUM_SCANCODES] = {}; } t;
    auto set = [&t](SDL_Scancode s, uint8_t dik) { t.code[s] = dik; };
    // Letters: SDL numbers them alphabetically, scan codes follow the rows.
    static const uint8_t letters[26] = {
        DIK_A, DIK_B, DIK_C, DIK_D, DIK_E, DIK_F, DIK_G, DIK_H, DIK_I, DIK_J, DIK_K, DIK_L, DIK_M,
        DIK_N, DIK_O, DIK_P, DIK_Q, DIK_R, DIK_S, DIK_T, DIK_U, DIK_V, DIK_W, DIK_X, DIK_Y, DIK_Z};
    // For example, i = 16 is SDL's Q and letters[16] is DIK_Q, 0x10.
    for (int i = 0; i < 26; ++i) set(SDL_Scancode(SDL_SCANCODE_A + i), letters[i]);
    // Digits 1..9 then 0, in the same order in both.
    for (int i = 0; i < 10; ++i) set(SDL_Scancode(SDL_SCANCODE_1 + i), uint8_t(DIK_1 + i));
    set(SDL_SCANCODE_RETURN, DIK_RETURN);
    set(SDL_SCANCODE_ESCAPE, DIK_ESCAPE);
    set(SDL_SCANCODE_BACKSPACE, DIK_BACK);
    set(SDL_SCANCODE_TAB, DIK_TAB);
    set(SDL_SCANCODE_SPACE, DIK_SPACE);
    set(SDL_SCANCODE_MINUS, DIK_MINUS);
    set(SDL_SCANCODE_EQUALS, DIK_EQUALS);
    set(SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET);
    set(SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET);
    set(SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH);
    set(SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH);  // the ISO key in the same place
    set(SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON);
    set(SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE);
    set(SDL_SCANCODE_GRAVE, DIK_GRAVE);
    set(SDL_SCANCODE_COMMA, DIK_COMMA);
    set(SDL_SCANCODE_PERIOD, DIK_PERIOD);
    set(SDL_SCANCODE_SLASH, DIK_SLASH);
    set(SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL);
    // The loop stops at F10 because the scan codes are contiguous only that far: F10 is 0x44, but
    // F11 jumps to 0x57.
    for (int i = 0; i < 10; ++i) set(SDL_Scancode(SDL_SCANCODE_F1 + i), uint8_t(DIK_F1 + i));
    set(SDL_SCANCODE_F11, DIK_F11);
    set(SDL_SCANCODE_F12, DIK_F12);
    set(SDL_SCANCODE_F13, DIK_F13);
    set(SDL_SCANCODE_F14, DIK_F14);
    set(SDL_SCANCODE_F15, DIK_F15);
    set(SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ);
    set(SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL);
    set(SDL_SCANCODE_PAUSE, DIK_PAUSE);
    set(SDL_SCANCODE_INSERT, DIK_INSERT);
    set(SDL_SCANCODE_HOME, DIK_HOME);
    set(SDL_SCANCODE_PAGEUP, DIK_PRIOR);
    set(SDL_SCANCODE_DELETE, DIK_DELETE);
    set(SDL_SCANCODE_END, DIK_END);
    set(SDL_SCANCODE_PAGEDOWN, DIK_NEXT);
    set(SDL_SCANCODE_RIGHT, DIK_RIGHT);
    set(SDL_SCANCODE_LEFT, DIK_LEFT);
    set(SDL_SCANCODE_DOWN, DIK_DOWN);
    set(SDL_SCANCODE_UP, DIK_UP);
    set(SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK);
    set(SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE);
    set(SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY);
    set(SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT);
    set(SDL_SCANCODE_KP_PLUS, DIK_ADD);
    set(SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER);
    set(SDL_SCANCODE_KP_1, DIK_NUMPAD1);
    set(SDL_SCANCODE_KP_2, DIK_NUMPAD2);
    set(SDL_SCANCODE_KP_3, DIK_NUMPAD3);
    set(SDL_SCANCODE_KP_4, DIK_NUMPAD4);
    set(SDL_SCANCODE_KP_5, DIK_NUMPAD5);
    set(SDL_SCANCODE_KP_6, DIK_NUMPAD6);
    set(SDL_SCANCODE_KP_7, DIK_NUMPAD7);
    set(SDL_SCANCODE_KP_8, DIK_NUMPAD8);
    set(SDL_SCANCODE_KP_9, DIK_NUMPAD9);
    set(SDL_SCANCODE_KP_0, DIK_NUMPAD0);
    set(SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL);
    set(SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS);
    set(SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA);
    set(SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102);
    set(SDL_SCANCODE_APPLICATION, DIK_APPS);
    set(SDL_SCANCODE_POWER, DIK_POWER);
    set(SDL_SCANCODE_SLEEP, DIK_SLEEP);
    set(SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1);
    set(SDL_SCANCODE_INTERNATIONAL2, DIK_KANA);
    set(SDL_SCANCODE_INTERNATIONAL3, DIK_YEN);
    set(SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT);
    set(SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT);
    set(SDL_SCANCODE_LCTRL, DIK_LCONTROL);
    set(SDL_SCANCODE_LSHIFT, DIK_LSHIFT);
    set(SDL_SCANCODE_LALT, DIK_LMENU);
    set(SDL_SCANCODE_LGUI, DIK_LWIN);
    set(SDL_SCANCODE_RCTRL, DIK_RCONTROL);
    set(SDL_SCANCODE_RSHIFT, DIK_RSHIFT);
    set(SDL_SCANCODE_RALT, DIK_RMENU);
    set(SDL_SCANCODE_RGUI, DIK_RWIN);
    set(SDL_SCANCODE_MUTE, DIK_MUTE);
    set(SDL_SCANCODE_AUDIOMUTE, DIK_MUTE);
    set(SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP);
    set(SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN);
    set(SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK);
    set(SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK);
    set(SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP);
    set(SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE);
    set(SDL_SCANCODE_MEDIASELECT, DIK_MEDIASELECT);
    set(SDL_SCANCODE_WWW, DIK_WEBHOME);
    set(SDL_SCANCODE_MAIL, DIK_MAIL);
    set(SDL_SCANCODE_CALCULATOR, DIK_CALCULATOR);
    set(SDL_SCANCODE_COMPUTER, DIK_MYCOMPUTER);
    set(SDL_SCANCODE_AC_SEARCH, DIK_WEBSEARCH);
    set(SDL_SCANCODE_AC_HOME, DIK_WEBHOME);
    set(SDL_SCANCODE_AC_BACK, DIK_WEBBACK);
    set(SDL_SCANCODE_AC_FORWARD, DIK_WEBFORWARD);
    set(SDL_SCANCODE_AC_STOP, DIK_WEBSTOP);
    set(SDL_SCANCODE_AC_REFRESH, DIK_WEBREFRESH);
    set(SDL_SCANCODE_AC_BOOKMARKS, DIK_WEBFAVORITES);
    return t;
  }();
  // Negative values, SDL's unknown scancode 0 and values past the table all give 0 without
  // indexing it.
  return sc > 0 && sc < SDL_NUM_SCANCODES ? table.code[sc] : 0;
}

// Aggregation is not supported, so outer must be null. Once the arguments pass the first check,
// *out is null on every failure.
HRESULT DirectInput8Create(void* instance, uint32_t version, IDirectInput8** out, void* outer) {
  if (!out || outer) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (version != DIRECTINPUT_VERSION) return DIERR_INVALIDPARAM;
  auto* di = new IDirectInput8();
  // The subsystem is started only when it is not running yet, and ownsEvents_ makes this object's
  // Release stop it again. A failure here comes before the object is counted, so deleting it is
  // all the cleanup needed.
  if (!SDL_WasInit(SDL_INIT_EVENTS)) {
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
      delete di;
      return DIERR_GENERIC;
    }
    di->ownsEvents_ = true;
  }
  InputHub& h = Hub();
  bool first;
  {
    std::lock_guard<std::mutex> guard(h.lock);
    // Only the step from 0 to 1 registers the watch. A second registration would run WatchEvents
    // twice per event and double the mouse movement.
    first = h.inputObjects++ == 0;
    // While no watch was registered, key releases went unseen; without this reset, a key held at
    // that time would still read as down.
    if (first) {
      std::memset(h.keys, 0, sizeof h.keys);
      std::memset(h.buttons, 0, sizeof h.buttons);
      h.dx = h.dy = h.dz = 0;
    }
  }
  // Done after the hub lock is dropped: SDL can hold its own watch lock while WatchEvents waits
  // for the hub's, so taking the two in the opposite order here could deadlock.
  if (first) SDL_AddEventWatch(WatchEvents, nullptr);
  *out = di;
  return DI_OK;
}

// There is no reference count per object: one call destroys it, and the pointer is dead
// afterwards. The hub's count covers separate objects.
uint32_t IDirectInput8::Release() {
  InputHub& h = Hub();
  bool last;
  {
    std::lock_guard<std::mutex> guard(h.lock);
    last = --h.inputObjects == 0;
  }
  // Outside the hub lock for the same reason as the registration in DirectInput8Create.
  if (last) SDL_DelEventWatch(WatchEvents, nullptr);
  if (ownsEvents_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
  delete this;
  return 0;
}

// Each call makes a new device, which the caller ends with its own Release. The device keeps no
// pointer to this object and reads the hub directly.
HRESULT IDirectInput8::CreateDevice(const DIGUID& guid, IDirectInputDevice8** device, void* outer) {
  if (!device || outer) return DIERR_INVALIDPARAM;
  *device = nullptr;
  if (guid.id != kKeyboard && guid.id != kMouse) return DIERR_DEVICENOTREG;
  *device = new IDirectInputDevice8(guid.id);
  return DI_OK;
}

HRESULT IDirectInputDevice8::SetDataFormat(const DIDATAFORMAT* format) {
  // The format is fixed while the device is acquired; call Unacquire first to set it.
  if (acquired_) return DIERR_GENERIC;
  const DIDATAFORMAT* wanted = kind_ == kKeyboard ? &c_dfDIKeyboard : &c_dfDIMouse2;
  if (format != wanted) return DIERR_INVALIDPARAM;
  format_ = format;
  return DI_OK;
}

HRESULT IDirectInputDevice8::SetCooperativeLevel(HWND window, uint32_t flags) {
  bool excl = flags & DISCL_EXCLUSIVE, nonexcl = flags & DISCL_NONEXCLUSIVE;
  bool fore = flags & DISCL_FOREGROUND, back = flags & DISCL_BACKGROUND;
  // Exactly one flag of each pair is required. 0x5 (exclusive, foreground) passes; 0x3 fails
  // because it names both of the first pair and neither of the second.
  if (excl == nonexcl || fore == back) return DIERR_INVALIDPARAM;
  if (fore && !window) return DIERR_INVALIDPARAM;
  // Changing the level on an acquired device does not touch the pointer by itself; Acquire is
  // where the exclusive flag takes effect.
  coop_ = flags;
  window_ = window;
  return DI_OK;
}

// Records the current focus count, which is what makes later reads valid: acquired at 3, a device
// fails once the count is 4, and acquiring again stores 4. If SDL refuses relative mode, this
// still succeeds with relative_ false, and the next Acquire tries again.
HRESULT IDirectInputDevice8::Acquire() {
  if (!format_) return DIERR_INVALIDPARAM;
  {
    InputHub& h = Hub();
    std::lock_guard<std::mutex> guard(h.lock);
    focusEpoch_ = h.focusEpoch;
  }
  acquired_ = true;
  // An exclusive mouse owns the pointer: hidden and reporting raw movement.
  if (kind_ == kMouse && (coop_ & DISCL_EXCLUSIVE) && !relative_ && window_ &&
      GetSdlWindow(window_) && SDL_WasInit(SDL_INIT_VIDEO))
    relative_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
  return DI_OK;
}

HRESULT IDirectInputDevice8::Unacquire() {
  // Checked before acquired_, because a device that lost its input is no longer acquired yet may
  // still hold the pointer in relative mode.
  if (relative_) {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    relative_ = false;
  }
  if (!acquired_) return DI_OK;  // DI_NOEFFECT in DirectInput, also a success
  acquired_ = false;
  return DI_OK;
}

HRESULT IDirectInputDevice8::GetDeviceState(uint32_t size, void* data) {
  if (!format_) return DIERR_NOTINITIALIZED;
  // The exact size match is what keeps the copies below within the caller's buffer, since
  // SetDataFormat admits just the format of the device's own kind.
  if (!data || size != format_->dataSize) return DIERR_INVALIDPARAM;
  if (!acquired_) return DIERR_NOTACQUIRED;
  // Must come before the lock: pumping runs WatchEvents on this thread, which would block on a
  // mutex already held here.
  SDL_PumpEvents();
  InputHub& h = Hub();
  std::lock_guard<std::mutex> guard(h.lock);
  if (focusEpoch_ != h.focusEpoch) {
    // The loss is reported once; later reads give DIERR_NOTACQUIRED until Acquire is called. The
    // caller's buffer is left untouched.
    acquired_ = false;
    return DIERR_INPUTLOST;
  }
  if (kind_ == kKeyboard) {
    uint8_t* keys = static_cast<uint8_t*>(data);
    // Held keys and presses since the last read are merged. Clearing the presses under the same
    // lock means an event from another thread cannot fall between the copy and the clear.
    for (int k = 0; k < 256; ++k) keys[k] = h.keys[k] | h.keysPressed[k];
    std::memset(h.keysPressed, 0, sizeof h.keysPressed);
  } else {
    DIMOUSESTATE2 s;
    s.lX = h.dx;
    s.lY = h.dy;
    s.lZ = h.dz;
    for (int b = 0; b < 8; ++b) s.rgbButtons[b] = h.buttons[b] | h.buttonsPressed[b];
    std::memset(h.buttonsPressed, 0, sizeof h.buttonsPressed);
    // Movement is relative, so it restarts from zero after each read: 5 then 3 units before one
    // read give 8, and an immediate second read gives 0 if nothing moved.
    h.dx = h.dy = h.dz = 0;
    std::memcpy(data, &s, sizeof s);
  }
  return DI_OK;
}

uint32_t IDirectInputDevice8::Release() {
  // Relative mouse mode is global to SDL and would outlast the device, so it is given back before
  // the object goes.
  Unacquire();
  delete this;
  return 0;
}

// The literals match the DIK_ values in the header, so a key added there needs a case here too.
// The returned strings are literals, which the caller must not free.
const char* DikKeyName(uint8_t code) {
  switch (code) {
    case 0x01: return "Esc";
    case 0x02: return "1";
    case 0x03: return "2";
    case 0x04: return "3";
    case 0x05: return "4";
    case 0x06: return "5";
    case 0x07: return "6";
    case 0x08: return "7";
    case 0x09: return "8";
    case 0x0A: return "9";
    case 0x0B: return "0";
    case 0x0C: return "-";
    case 0x0D: return "=";
    case 0x0E: return "Backspace";
    case 0x0F: return "Tab";
    case 0x10: return "Q";
    case 0x11: return "W";
    case 0x12: return "E";
    case 0x13: return "R";
    case 0x14: return "T";
    case 0x15: return "Y";
    case 0x16: return "U";
    case 0x17: return "I";
    case 0x18: return "O";
    case 0x19: return "P";
    case 0x1A: return "[";
    case 0x1B: return "]";
    case 0x1C: return "Enter";
    case 0x1D: return "Left Ctrl";
    case 0x1E: return "A";
    case 0x1F: return "S";
    case 0x20: return "D";
    case 0x21: return "F";
    case 0x22: return "G";
    case 0x23: return "H";
    case 0x24: return "J";
    case 0x25: return "K";
    case 0x26: return "L";
    case 0x27: return ";";
    case 0x28: return "'";
    case 0x29: return "`";
    case 0x2A: return "Left Shift";
    case 0x2B: return "\\";
    case 0x2C: return "Z";
    case 0x2D: return "X";
    case 0x2E: return "C";
    case 0x2F: return "V";
    case 0x30: return "B";
    case 0x31: return "N";
    case 0x32: return "M";
    case 0x33: return ",";
    case 0x34: return ".";
    case 0x35: return "/";
    case 0x36: return "Right Shift";
    case 0x37: return "Num *";
    case 0x38: return "Left Alt";
    case 0x39: return "Space";
    case 0x3A: return "Caps Lock";
    case 0x3B: return "F1";
    case 0x3C: return "F2";
    case 0x3D: return "F3";
    case 0x3E: return "F4";
    case 0x3F: return "F5";
    case 0x40: return "F6";
    case 0x41: return "F7";
    case 0x42: return "F8";
    case 0x43: return "F9";
    case 0x44: return "F10";
    case 0x45: return "Num Lock";
    case 0x46: return "Scroll Lock";
    case 0x47: return "Num 7";
    case 0x48: return "Num 8";
    case 0x49: return "Num 9";
    case 0x4A: return "Num -";
    case 0x4B: return "Num 4";
    case 0x4C: return "Num 5";
    case 0x4D: return "Num 6";
    case 0x4E: return "Num +";
    case 0x4F: return "Num 1";
    case 0x50: return "Num 2";
    case 0x51: return "Num 3";
    case 0x52: return "Num 0";
    case 0x53: return "Num .";
    case 0x56: return "<>";
    case 0x57: return "F11";
    case 0x58: return "F12";
    case 0x64: return "F13";
    case 0x65: return "F14";
    case 0x66: return "F15";
    case 0x70: return "Kana";
    case 0x73: return "ABNT C1";
    case 0x79: return "Convert";
    case 0x7B: return "No Convert";
    case 0x7D: return "Yen";
    case 0x7E: return "ABNT C2";
    case 0x8D: return "Num =";
    case 0x90: return "Previous Track";
    case 0x99: return "Next Track";
    // Many codes from here on are a main-block or keypad code plus 0x80: Enter 0x1C gives 0x9C,
    // Left Ctrl 0x1D gives 0x9D, and Num 7 at 0x47 gives Home at 0xC7.
    case 0x9C: return "Num Enter";
    case 0x9D: return "Right Ctrl";
    case 0xA0: return "Mute";
    case 0xA1: return "Calculator";
    case 0xA2: return "Play/Pause";
    case 0xA4: return "Media Stop";
    case 0xAE: return "Volume Down";
    case 0xB0: return "Volume Up";
    case 0xB2: return "Web Home";
    case 0xB3: return "Num ,";
    case 0xB5: return "Num /";
    case 0xB7: return "Print Screen";
    case 0xB8: return "Right Alt";
    case 0xC5: return "Pause";
    case 0xC7: return "Home";
    case 0xC8: return "Up";
    case 0xC9: return "Page Up";
    case 0xCB: return "Left";
    case 0xCD: return "Right";
    case 0xCF: return "End";
    case 0xD0: return "Down";
    case 0xD1: return "Page Down";
    case 0xD2: return "Insert";
    case 0xD3: return "Delete";
    case 0xDB: return "Left Windows";
    case 0xDC: return "Right Windows";
    case 0xDD: return "Menu";
    case 0xDE: return "Power";
    case 0xDF: return "Sleep";
    case 0xE3: return "Wake";
    case 0xE5: return "Web Search";
    case 0xE6: return "Web Favourites";
    case 0xE7: return "Web Refresh";
    case 0xE8: return "Web Stop";
    case 0xE9: return "Web Forward";
    case 0xEA: return "Web Back";
    case 0xEB: return "My Computer";
    case 0xEC: return "Mail";
    case 0xED: return "Media Select";
    // Callers must handle null, which gaps such as 0x00, 0x54 and 0x55 produce.
    default: return nullptr;
  }
}
