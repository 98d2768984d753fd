#pragma once
// One window and a message queue shaped like the Win32 one, fed from SDL events,
// so that the main loop (peek, get, translate, dispatch, wait while inactive) and
// the window procedure read as they would on Windows.
#include <cstdint>
#include <string>

#include "Platform/WinTypes.h"

struct SDL_Window;

struct GameWindow;
using HWND = GameWindow*;

// Messages (Win32 values).
enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_SETCURSOR = 0x0020,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_MOUSEMOVE = 0x0200,  // lParam: x in the low word, y in the high word (client pixels)
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_MOUSEWHEEL = 0x020A,  // wParam's high word: the turn (120 a notch, positive away)
};

// WM_ACTIVATE's low word.
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

// Virtual keys the window procedure handles (Win32 values); letters and digits
// are their upper-case ASCII codes.
enum : uint32_t {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_F1 = 0x70,
  VK_F6 = 0x75,
  VK_F7 = 0x76,
  VK_F12 = 0x7B,
  VK_OEM_3 = 0xC0,  // the key left of "1"
};

struct MSG {
  HWND hwnd = nullptr;
  UINT message = WM_NULL;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

enum class WindowStyle { Overlapped, Plain, Tool };

// Creates the window (hidden when `visible` is false) and, once shown, posts the
// activation a shown window gets. Null when SDL has no video (the caller shows
// its own failure).
HWND CreateGameWindow(const char* className, const char* title, WindowStyle style, int width,
                      int height, WNDPROC proc, bool visible = true);
SDL_Window* GetSdlWindow(HWND hwnd);
// Sends WM_DESTROY to the window procedure, then closes the window.
void DestroyWindow(HWND hwnd);
void ShowWindow(HWND hwnd, bool show);
// Gives the window a new style and client size (the start-up dialog changed
// the screen).
// The window is then moved, as little as it takes, to lie inside the usable
// area of its screen.
void SetWindowShape(HWND hwnd, WindowStyle style, int width, int height);
void PlaceWindowOnScreen(SDL_Window* w);
// The window's client size in pixels (0 x 0 without a window).
void GetClientSize(HWND hwnd, int* width, int* height);

// The queue. Peek never blocks; Get blocks until a message arrives and returns
// false for WM_QUIT.
bool PeekMessage(MSG* msg);
bool GetMessage(MSG* msg);
void TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
void WaitMessage();
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Message boxes: SDL's box when a display exists, otherwise standard error (the
// caller logs the text too).
enum : uint32_t { MB_OK = 0, MB_ICONERROR = 0x10, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40 };
void MessageBox(HWND hwnd, const char* text, const char* caption, uint32_t flags);
// True when windows are really shown (not SDL's offscreen or dummy driver).
bool HasDisplay();
// For tests that play a user at the screen: SDL's offscreen window is taken as
// a shown one (HasDisplay is true), so that what a desktop run shows (the
// start-up dialog) runs offscreen too.
void TreatOffscreenAsDisplay(bool on);

// The file-open dialog. There is no dialog to show here: it answers with the
// file its caller names (the one named on the command line after the switch),
// as if the user had chosen it; with none named the dialog reads as
// cancelled. The name is given relative to the program's folder and comes
// back as it was given (backslashes become slashes); the current folder is
// not changed. A name without an extension gets the default extension.
// Filter, initial folder and title are taken for the dialog's shape only.
enum : uint32_t { OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000 };
struct OPENFILENAMEA {
  HWND hwndOwner = nullptr;
  const char* lpstrFilter = nullptr;  // pairs of description and pattern, each NUL-ended
  char* lpstrFile = nullptr;          // in: the first pattern; out: the chosen path
  uint32_t nMaxFile = 0;              // size of lpstrFile, the NUL included
  char* lpstrFileTitle = nullptr;     // out (when set): the chosen file's name
  uint32_t nMaxFileTitle = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  uint32_t Flags = 0;
  uint16_t nFileOffset = 0;           // out: where the file name starts in lpstrFile
  uint16_t nFileExtension = 0;        // out: where its extension starts (0: none)
  const char* lpstrDefExt = nullptr;
};
// True with the chosen path; false when cancelled (`answer` empty) or when the
// path does not fit the buffer (then said on standard error).
bool GetOpenFileNameA(OPENFILENAMEA* ofn, const std::string& answer);

// Milliseconds since the program started (32-bit, wraps like timeGetTime).
uint32_t timeGetTime();
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();
void Sleep(uint32_t ms);

// Typed text arrives as UTF-8; the game's text is code page 1251. Characters
// outside it give 0.
uint8_t Utf32ToCp1251(uint32_t codepoint);
