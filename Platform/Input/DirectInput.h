#pragma once
// Keyboard and mouse in the shape of DirectInput 8, backed by SDL2.
//
// The game reads the full device state once per frame: a 256-byte keyboard
// array indexed by DirectInput scan codes (bit 7 set while a key is down) and a
// 20-byte mouse record (x, y and wheel movement since the last read, then 8
// button bytes). SDL events are tapped with an event watch, so whoever pumps
// the SDL queue (the window layer, or GetDeviceState itself) feeds the devices
// without the events being taken away from anyone else.
#include <cstdint>

#include "Platform/Window/Window.h"

constexpr uint32_t DIRECTINPUT_VERSION = 0x0800;

// Result codes (the values DirectInput uses).
constexpr HRESULT DI_OK = 0;
constexpr HRESULT DIERR_INPUTLOST = int32_t(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = int32_t(0x8007000Cu);
constexpr HRESULT DIERR_INVALIDPARAM = int32_t(0x80070057u);
constexpr HRESULT DIERR_NOTINITIALIZED = int32_t(0x80070015u);
constexpr HRESULT DIERR_DEVICENOTREG = int32_t(0x80040154u);
constexpr HRESULT DIERR_GENERIC = int32_t(0x80004005u);

// Cooperative levels.
constexpr uint32_t DISCL_EXCLUSIVE = 0x1;
constexpr uint32_t DISCL_NONEXCLUSIVE = 0x2;
constexpr uint32_t DISCL_FOREGROUND = 0x4;
constexpr uint32_t DISCL_BACKGROUND = 0x8;

struct DIGUID {
  int id;
};
extern const DIGUID GUID_SysKeyboard;
extern const DIGUID GUID_SysMouse;

struct DIDATAFORMAT {
  uint32_t dataSize;  // bytes GetDeviceState fills
};
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 bytes
extern const DIDATAFORMAT c_dfDIMouse2;    // 20 bytes

// The extended mouse record: movement since the last read and 8 buttons.
struct DIMOUSESTATE2 {
  int32_t lX;
  int32_t lY;
  int32_t lZ;  // wheel, 120 per notch, positive away from the user
  uint8_t rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20, "the mouse record is 20 bytes");

class IDirectInputDevice8 {
 public:
  HRESULT SetDataFormat(const DIDATAFORMAT* format);
  HRESULT SetCooperativeLevel(HWND window, uint32_t flags);
  HRESULT Acquire();
  HRESULT Unacquire();
  // size must match the data format; fails with DIERR_NOTACQUIRED before
  // Acquire and with DIERR_INPUTLOST after the window lost the focus.
  HRESULT GetDeviceState(uint32_t size, void* data);
  uint32_t Release();

 private:
  friend class IDirectInput8;
  explicit IDirectInputDevice8(int kind) : kind_(kind) {}
  ~IDirectInputDevice8() = default;
  int kind_;
  const DIDATAFORMAT* format_ = nullptr;
  uint32_t coop_ = 0;
  HWND window_ = nullptr;
  bool acquired_ = false;
  bool relative_ = false;
  uint32_t focusEpoch_ = 0;  // focus losses seen when acquired
};

class IDirectInput8 {
 public:
  HRESULT CreateDevice(const DIGUID& guid, IDirectInputDevice8** device, void* outer);
  uint32_t Release();

 private:
  friend HRESULT DirectInput8Create(void*, uint32_t, IDirectInput8**, void*);
  IDirectInput8() = default;
  ~IDirectInput8() = default;
  bool ownsEvents_ = false;
};

// Creates the input object; it starts SDL's event subsystem when nobody has.
HRESULT DirectInput8Create(void* instance, uint32_t version, IDirectInput8** out, void* outer);

// Scan code of an SDL scancode (0 when the key has none).
uint8_t DikFromSdlScancode(int sdlScancode);

// The name a player reads for a keyboard scan code ("Esc", "A", "Num 7",
// "Left Shift", ...); null for a code without a key.
const char* DikKeyName(uint8_t code);

// DirectInput keyboard scan codes.
enum : uint8_t {
  DIK_ESCAPE = 0x01, DIK_1 = 0x02, DIK_2 = 0x03, DIK_3 = 0x04, DIK_4 = 0x05, DIK_5 = 0x06,
  DIK_6 = 0x07, DIK_7 = 0x08, DIK_8 = 0x09, DIK_9 = 0x0A, DIK_0 = 0x0B, DIK_MINUS = 0x0C,
  DIK_EQUALS = 0x0D, DIK_BACK = 0x0E, DIK_TAB = 0x0F, DIK_Q = 0x10, DIK_W = 0x11, DIK_E = 0x12,
  DIK_R = 0x13, DIK_T = 0x14, DIK_Y = 0x15, DIK_U = 0x16, DIK_I = 0x17, DIK_O = 0x18,
  DIK_P = 0x19, DIK_LBRACKET = 0x1A, DIK_RBRACKET = 0x1B, DIK_RETURN = 0x1C,
  DIK_LCONTROL = 0x1D, DIK_A = 0x1E, DIK_S = 0x1F, DIK_D = 0x20, DIK_F = 0x21, DIK_G = 0x22,
  DIK_H = 0x23, DIK_J = 0x24, DIK_K = 0x25, DIK_L = 0x26, DIK_SEMICOLON = 0x27,
  DIK_APOSTROPHE = 0x28, DIK_GRAVE = 0x29, DIK_LSHIFT = 0x2A, DIK_BACKSLASH = 0x2B,
  DIK_Z = 0x2C, DIK_X = 0x2D, DIK_C = 0x2E, DIK_V = 0x2F, DIK_B = 0x30, DIK_N = 0x31,
  DIK_M = 0x32, DIK_COMMA = 0x33, DIK_PERIOD = 0x34, DIK_SLASH = 0x35, DIK_RSHIFT = 0x36,
  DIK_MULTIPLY = 0x37, DIK_LMENU = 0x38, DIK_SPACE = 0x39, DIK_CAPITAL = 0x3A,
  DIK_F1 = 0x3B, DIK_F2 = 0x3C, DIK_F3 = 0x3D, DIK_F4 = 0x3E, DIK_F5 = 0x3F, DIK_F6 = 0x40,
  DIK_F7 = 0x41, DIK_F8 = 0x42, DIK_F9 = 0x43, DIK_F10 = 0x44, DIK_NUMLOCK = 0x45,
  DIK_SCROLL = 0x46, DIK_NUMPAD7 = 0x47, DIK_NUMPAD8 = 0x48, DIK_NUMPAD9 = 0x49,
  DIK_SUBTRACT = 0x4A, DIK_NUMPAD4 = 0x4B, DIK_NUMPAD5 = 0x4C, DIK_NUMPAD6 = 0x4D,
  DIK_ADD = 0x4E, DIK_NUMPAD1 = 0x4F, DIK_NUMPAD2 = 0x50, DIK_NUMPAD3 = 0x51,
  DIK_NUMPAD0 = 0x52, DIK_DECIMAL = 0x53, DIK_OEM_102 = 0x56, DIK_F11 = 0x57, DIK_F12 = 0x58,
  DIK_F13 = 0x64, DIK_F14 = 0x65, DIK_F15 = 0x66, DIK_KANA = 0x70, DIK_ABNT_C1 = 0x73,
  DIK_CONVERT = 0x79, DIK_NOCONVERT = 0x7B, DIK_YEN = 0x7D, DIK_ABNT_C2 = 0x7E,
  DIK_NUMPADEQUALS = 0x8D, DIK_PREVTRACK = 0x90, DIK_NEXTTRACK = 0x99, DIK_NUMPADENTER = 0x9C,
  DIK_RCONTROL = 0x9D, DIK_MUTE = 0xA0, DIK_CALCULATOR = 0xA1, DIK_PLAYPAUSE = 0xA2,
  DIK_MEDIASTOP = 0xA4, DIK_VOLUMEDOWN = 0xAE, DIK_VOLUMEUP = 0xB0, DIK_WEBHOME = 0xB2,
  DIK_NUMPADCOMMA = 0xB3, DIK_DIVIDE = 0xB5, DIK_SYSRQ = 0xB7, DIK_RMENU = 0xB8,
  DIK_PAUSE = 0xC5, DIK_HOME = 0xC7, DIK_UP = 0xC8, DIK_PRIOR = 0xC9, DIK_LEFT = 0xCB,
  DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0, DIK_NEXT = 0xD1, DIK_INSERT = 0xD2,
  DIK_DELETE = 0xD3, DIK_LWIN = 0xDB, DIK_RWIN = 0xDC, DIK_APPS = 0xDD, DIK_POWER = 0xDE,
  DIK_SLEEP = 0xDF, DIK_WAKE = 0xE3, DIK_WEBSEARCH = 0xE5, DIK_WEBFAVORITES = 0xE6,
  DIK_WEBREFRESH = 0xE7, DIK_WEBSTOP = 0xE8, DIK_WEBFORWARD = 0xE9, DIK_WEBBACK = 0xEA,
  DIK_MYCOMPUTER = 0xEB, DIK_MAIL = 0xEC, DIK_MEDIASELECT = 0xED,
};
