/*
 * Turns SDL events into window messages and gives the program a Windows-style message loop, with
 * clocks, message boxes and text helpers beside it. Pump moves SDL's events into one queue,
 * PeekMessage and GetMessage read from that queue, and DispatchMessage calls the window's
 * procedure. SendMessage skips the queue and calls the procedure directly. The queue and the
 * pending quit share a mutex; SDL's events go to the window created last.
 */
#include "Platform/Window/Window.h"
#include "Platform/Window/ManualClock.h"
#include "Platform/DataPath.h"
#include "Platform/DriverThread.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct GameWindow {
  SDL_Window* sdl = nullptr;
  WNDPROC proc = nullptr;
  std::string className;
  // Set by DestroyWindow; the functions taking a handle test it, or the cleared sdl pointer, so an
  // old handle does nothing.
  bool destroyed = false;
};

namespace {

std::mutex g_queueMutex;
std::deque<MSG> g_queue;
HWND g_window = nullptr;  // the one window the SDL events belong to
// Every window made; a destroyed one stays here (inert) until the program ends,
// so that stale handles never dangle.
std::vector<std::unique_ptr<GameWindow>> g_windows;
// The quit is a flag and not a queue entry, so WM_QUIT is handed out after the waiting messages.
bool g_quitPosted = false;
int g_quitCode = 0;

// Takes g_queueMutex, which is not recursive, so it must not be called with that lock held.
void Post(const MSG& m) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_queue.push_back(m);
}

// Letters and digits map to their upper-case character codes: SDLK_c gives 'C'. Zero means the key
// has no counterpart here, and Pump then posts nothing.
uint32_t VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return uint32_t('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return uint32_t('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + uint32_t(k - SDLK_F1);
  switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    default: return 0;
  }
}

// Decodes UTF-8 text into code points.
void ForEachCodePoint(const char* s, void (*fn)(uint32_t)) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    // The lead byte gives the top bits and the number of bytes to follow, each adding 6 bits: 0xD0
    // 0x9F gives 0x10, then 0x10 << 6 | 0x1F = 0x41F.
    uint32_t cp;
    int extra;
    if (*p < 0x80) { cp = *p; extra = 0; }
    else if ((*p & 0xE0) == 0xC0) { cp = *p & 0x1F; extra = 1; }
    else if ((*p & 0xF0) == 0xE0) { cp = *p & 0x0F; extra = 2; }
    else if ((*p & 0xF8) == 0xF0) { cp = *p & 0x07; extra = 3; }
    else { ++p; continue; }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i, ++p) {
      // A broken sequence yields nothing, and reading resumes at the byte that broke it. The
      // terminating zero fails this test too, so a cut-off sequence does not run past the end of
      // the text.
      if ((*p & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (ok) fn(cp);
  }
}

// Characters that have no CP1251 code come back as 0 and are dropped.
void PostChar(uint32_t cp) {
  uint8_t c = Utf32ToCp1251(cp);
  if (c && g_window) Post({g_window, WM_CHAR, c, 0});
}

// A client point as a message's lParam: x in the low word, y in the high one.
LPARAM MousePoint(int x, int y) { return LPARAM((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

// Moves pending SDL events into the queue as window messages.
void Pump() {
  SDL_Event e;
  while (SDL_WasInit(SDL_INIT_VIDEO) && SDL_PollEvent(&e)) {
    // Events are still taken from SDL without a live window, so they do not pile up for a later
    // one.
    if (!g_window || g_window->destroyed) continue;
    switch (e.type) {
      case SDL_QUIT:
        // Closing is passed on as a request, which leaves the decision to the window's procedure.
        Post({g_window, WM_CLOSE, 0, 0});
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: Post({g_window, WM_ACTIVATE, WA_ACTIVE, 0}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: Post({g_window, WM_ACTIVATE, WA_INACTIVE, 0}); break;
          // A minimised window is reported as activated while minimised: not active.
          case SDL_WINDOWEVENT_MINIMIZED: Post({g_window, WM_ACTIVATE, WA_ACTIVE | (1u << 16), 0}); break;
          case SDL_WINDOWEVENT_RESTORED: Post({g_window, WM_ACTIVATE, WA_ACTIVE, 0}); break;
          case SDL_WINDOWEVENT_EXPOSED: Post({g_window, WM_PAINT, 0, 0}); break;
          case SDL_WINDOWEVENT_CLOSE: Post({g_window, WM_CLOSE, 0, 0}); break;
          default: break;
        }
        break;
      case SDL_KEYDOWN: {
        uint32_t vk = VirtualKey(e.key.keysym.sym);
        // The lParam holds SDL's scancode alone, without the repeat count and state bits Windows
        // packs there. Repeats of a held key arrive as further WM_KEYDOWN messages.
        if (vk) Post({g_window, WM_KEYDOWN, vk, LPARAM(e.key.keysym.scancode)});
        break;
      }
      case SDL_KEYUP: {
        uint32_t vk = VirtualKey(e.key.keysym.sym);
        if (vk) Post({g_window, WM_KEYUP, vk, LPARAM(e.key.keysym.scancode)});
        break;
      }
      case SDL_TEXTINPUT:
        ForEachCodePoint(e.text.text, PostChar);
        break;
      case SDL_MOUSEMOTION:
        Post({g_window, WM_MOUSEMOVE, 0, MousePoint(e.motion.x, e.motion.y)});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT)
          Post({g_window, e.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0,
                MousePoint(e.button.x, e.button.y)});
        break;
      case SDL_MOUSEWHEEL:
        // The high word carries the turn as a signed 16-bit number, 120 a notch: one notch down is
        // -120, or 0xFF88, which makes the wParam 0xFF880000. No pointer position is given.
        Post({g_window, WM_MOUSEWHEEL, WPARAM(uint32_t(uint16_t(int16_t(e.wheel.y * 120))) << 16), 0});
        break;
      default:
        break;
    }
  }
}

// Without `remove` nothing changes, so repeated peeks see the same message, the pending quit
// included.
bool PopMessage(MSG* msg, bool remove) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  if (!g_queue.empty()) {
    *msg = g_queue.front();
    if (remove) g_queue.pop_front();
    return true;
  }
  if (g_quitPosted) {
    *msg = MSG{nullptr, WM_QUIT, WPARAM(g_quitCode), 0};
    if (remove) g_quitPosted = false;
    return true;
  }
  return false;
}

bool InitVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  AskForDriverThread();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  // No display: draw offscreen so that the game still runs.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// The zero point of timeGetTime and ClockMilliseconds while the manual clock is off.
const auto g_start = std::chrono::steady_clock::now();

}  // namespace

HWND CreateGameWindow(const char* className, const char* title, WindowStyle style, int width,
                      int height, WNDPROC proc, bool visible) {
  if (!InitVideo()) {
    std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
    return nullptr;
  }
  Uint32 flags = SDL_WINDOW_OPENGL | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
  if (style == WindowStyle::Overlapped) flags |= SDL_WINDOW_RESIZABLE;
  if (style == WindowStyle::Plain) flags |= SDL_WINDOW_BORDERLESS;
  SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                   height, flags);
  if (!w) {
    std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
    return nullptr;
  }
  g_windows.push_back(std::make_unique<GameWindow>());
  GameWindow* gw = g_windows.back().get();
  gw->sdl = w;
  gw->proc = proc;
  gw->className = className ? className : "";
  // From here on SDL's events are addressed to this window; an earlier one keeps its handle but
  // receives no more of them.
  g_window = gw;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // Messages and a quit left over from an earlier window must not reach the new loop, which a
    // stale quit would end at once. This comes before WM_CREATE so that whatever the procedure
    // posts there is kept.
    g_queue.clear();
    g_quitPosted = false;
  }
  // SDL reports typed text only while text input is on, and the WM_CHAR messages for ordinary
  // characters depend on it.
  SDL_StartTextInput();
  // Called directly, so the procedure runs before the caller has received the handle.
  if (gw->proc) gw->proc(gw, WM_CREATE, 0, 0);
  // A window that is shown becomes the active one.
  if (visible) Post({gw, WM_ACTIVATE, WA_ACTIVE, 0});
  return gw;
}

SDL_Window* GetSdlWindow(HWND hwnd) { return hwnd ? hwnd->sdl : nullptr; }

void ShowWindow(HWND hwnd, bool show) {
  if (!hwnd || hwnd->destroyed) return;
  if (show) {
    SDL_ShowWindow(hwnd->sdl);
    Post({hwnd, WM_ACTIVATE, WA_ACTIVE, 0});
  } else {
    SDL_HideWindow(hwnd->sdl);
  }
}

void SetWindowShape(HWND hwnd, WindowStyle style, int width, int height) {
  if (!hwnd || hwnd->destroyed || !hwnd->sdl) return;
  SDL_SetWindowBordered(hwnd->sdl, style == WindowStyle::Plain ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowResizable(hwnd->sdl, style == WindowStyle::Overlapped ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowSize(hwnd->sdl, width, height);
  // Comes last, because the placement is worked out from the new size and borders.
  PlaceWindowOnScreen(hwnd->sdl);
}

void PlaceWindowOnScreen(SDL_Window* w) {
  if (!w) return;
  const int display = SDL_GetWindowDisplayIndex(w);
  SDL_Rect area;
  // Without a known screen area the window stays where it is.
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return;
  int x = 0, y = 0, width = 0, height = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowPosition(w, &x, &y);
  SDL_GetWindowSize(w, &width, &height);
  // The frame's borders count (none known: the client area alone).
  if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  const int outerW = width + left + right, outerH = height + top + bottom;
  // A window larger than the screen keeps its top-left corner (and its title
  // bar) on it; else the whole window is brought inside.
  int nx = std::min(x - left, area.x + area.w - outerW), ny = std::min(y - top, area.y + area.h - outerH);
  // The limits are for the outer frame but SDL places the client area, so the left border is taken
  // off above and put back here. In an area 1920 wide, a client width of 800 at x = 1500 with side
  // borders of 8 is limited to 1920 - 816 = 1104 and lands at 1112. Applying the maximum last lets
  // the top-left corner win when the window is too large.
  nx = std::max(nx, area.x) + left;
  ny = std::max(ny, area.y) + top;
  if (nx != x || ny != y) SDL_SetWindowPosition(w, nx, ny);
}

void GetClientSize(HWND hwnd, int* width, int* height) {
  *width = *height = 0;
  if (hwnd && !hwnd->destroyed && hwnd->sdl) SDL_GetWindowSize(hwnd->sdl, width, height);
}

void DestroyWindow(HWND hwnd) {
  if (!hwnd || hwnd->destroyed) return;
  // Set before the procedure is called, so a DestroyWindow from inside WM_DESTROY returns at once.
  // The SDL window itself still exists during that call.
  hwnd->destroyed = true;
  if (hwnd->proc) hwnd->proc(hwnd, WM_DESTROY, 0, 0);
  SDL_DestroyWindow(hwnd->sdl);
  hwnd->sdl = nullptr;
  // Messages still queued for the window are dropped; the handle stays valid
  // (and inert) until the program ends.
  std::lock_guard<std::mutex> lock(g_queueMutex);
  // The lock is taken after the procedure has returned, since the procedure may post messages or a
  // quit and needs the lock for that. A quit posted there survives this loop because it is not in
  // the queue.
  for (auto it = g_queue.begin(); it != g_queue.end();)
    it = (it->hwnd == hwnd) ? g_queue.erase(it) : it + 1;
}

// Leaves the message in the queue; a loop takes it out with GetMessage.
bool PeekMessage(MSG* msg) {
  Pump();
  return PopMessage(msg, false);
}

// Blocks until a message comes, and returns false for WM_QUIT alone, so it can serve as the loop's
// condition. The exit code is then in msg->wParam.
bool GetMessage(MSG* msg) {
  for (;;) {
    Pump();
    if (PopMessage(msg, true)) return msg->message != WM_QUIT;
    WaitMessage();
  }
}

void TranslateMessage(const MSG* msg) {
  // Typed characters come from SDL's text input; the control keys that Windows
  // also turns into characters are added here.
  if (!msg || msg->message != WM_KEYDOWN) return;
  // The character goes to the end of the queue, behind messages already waiting.
  switch (msg->wParam) {
    case VK_RETURN: Post({msg->hwnd, WM_CHAR, 13, 0}); break;
    case VK_BACK: Post({msg->hwnd, WM_CHAR, 8, 0}); break;
    case VK_TAB: Post({msg->hwnd, WM_CHAR, 9, 0}); break;
    case VK_ESCAPE: Post({msg->hwnd, WM_CHAR, 27, 0}); break;
    default: break;
  }
}

LRESULT DispatchMessage(const MSG* msg) {
  // WM_QUIT carries no window and ends here, as does a message whose window was destroyed after it
  // was taken from the queue.
  if (!msg || !msg->hwnd || msg->hwnd->destroyed || !msg->hwnd->proc) return 0;
  return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd || hwnd->destroyed || !hwnd->proc) return 0;
  return hwnd->proc(hwnd, message, wParam, lParam);
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd || hwnd->destroyed) return false;
  Post({hwnd, message, wParam, lParam});
  return true;
}

// A second call before the quit is taken replaces the exit code and does not add another quit.
void PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_quitPosted = true;
  g_quitCode = exitCode;
}

void WaitMessage() {
  for (;;) {
    Pump();
    {
      std::lock_guard<std::mutex> lock(g_queueMutex);
      if (!g_queue.empty() || g_quitPosted) return;
    }
    // With a null event SDL leaves what arrived in its own queue for the next Pump. The 50 ms
    // limit lets the loop notice messages posted by other threads, which do not wake SDL.
    if (SDL_WasInit(SDL_INIT_VIDEO))
      SDL_WaitEventTimeout(nullptr, 50);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Closing destroys the window but posts no quit; a procedure that wants the loop to end must do
// that itself, for instance on WM_DESTROY.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

namespace {
bool g_offscreenShown = false;
}

void TreatOffscreenAsDisplay(bool on) { g_offscreenShown = on; }

bool HasDisplay() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const char* d = SDL_GetCurrentVideoDriver();
  // With the switch on, the offscreen driver counts as a display; the dummy driver does not in
  // either case.
  if (d && g_offscreenShown && std::strcmp(d, "offscreen") == 0) return true;
  return d && std::strcmp(d, "offscreen") != 0 && std::strcmp(d, "dummy") != 0;
}

void MessageBox(HWND hwnd, const char* text, const char* caption, uint32_t flags) {
  // While offscreen counts as a display the text goes to the error output, as it does when SDL
  // cannot open the box.
  if (HasDisplay() && !g_offscreenShown) {
    // The icon is the second hexadecimal digit of the flags, so the mask keeps other flags out of
    // the comparison.
    Uint32 kind = (flags & 0xF0) == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                  : (flags & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(kind, caption ? caption : "", text ? text : "",
                                 hwnd && !hwnd->destroyed ? hwnd->sdl : nullptr) == 0)
      return;
  }
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
}

namespace {
bool g_manualClock = false;
double g_manualMs = 0;
}  // namespace

// Switching does not reset the advanced milliseconds, so time continues from the sum reached
// earlier and may jump against the wall clock.
void SetManualClock(bool on) { g_manualClock = on; }
void AdvanceManualClock(double ms) { g_manualMs += ms; }

double ClockMilliseconds() {
  if (g_manualClock) return g_manualMs;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start).count();
}

uint32_t timeGetTime() {
  // Fractions are cut, not rounded: 16.9 reads as 16, while ClockMilliseconds keeps them.
  if (g_manualClock) return uint32_t(g_manualMs);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - g_start);
  // Wraps to 0 after about 49.7 days; unsigned differences between two readings stay right across
  // the wrap.
  return uint32_t(ms.count());
}

// Stays on the steady clock even while the manual clock is on. It counts nanoseconds, which
// QueryPerformanceFrequency must match.
int64_t QueryPerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t QueryPerformanceFrequency() { return 1000000000; }

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint8_t Utf32ToCp1251(uint32_t cp) {
  if (cp < 0x80) return uint8_t(cp);
  // This run of 64 letters is contiguous in both codings: 0x0410 gives 0xC0 and 0x044F gives 0xFF.
  if (cp >= 0x0410 && cp <= 0x044F) return uint8_t(0xC0 + (cp - 0x0410));
  // The index plus 0x80 is the byte: 0x0401 stands at index 40 and gives 0xA8. The zero entry
  // cannot match, because code point 0 has already returned above.
  static const uint16_t kHigh[64] = {
      0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
      0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
      0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
      0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
      0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
      0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
      0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
      0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
  };
  for (int i = 0; i < 64; ++i)
    if (kHigh[i] == cp) return uint8_t(0x80 + i);
  return 0;
}

// Opens no dialog: `answer` is taken as the chosen path, and the structure is filled from it. An
// empty answer returns false, as a cancelled choice would.
bool GetOpenFileNameA(OPENFILENAMEA* ofn, const std::string& answer) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return false;
  if (answer.empty()) return false;
  std::string path = SlashPath(answer);
  const size_t slash = path.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  // The dot is looked for after the last slash, so "a.b/save" still counts as having no extension.
  if (path.find('.', nameAt) == std::string::npos && ofn->lpstrDefExt) {
    std::string ext = ofn->lpstrDefExt;
    while (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    // With a default of "sav", "save" becomes "save.sav"; a default containing wildcards is not
    // appended.
    if (!ext.empty() && ext.find_first_of("*?") == std::string::npos) path += "." + ext;
  }
  // The terminating zero needs a place as well, and the offsets below are 16-bit. A path that is
  // too long is refused, not shortened.
  if (path.size() + 1 > ofn->nMaxFile || path.size() > 0xFFFF) {
    std::fprintf(stderr, "The file name %s is longer than %u characters.\n", path.c_str(), ofn->nMaxFile - 1);
    return false;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  ofn->nFileOffset = uint16_t(nameAt);
  const size_t dot = path.rfind('.');
  // Points just past the dot: "saves/one.sav" has its name at 6 and its extension at 10. Zero
  // stands for no extension.
  ofn->nFileExtension = (dot != std::string::npos && dot >= nameAt) ? uint16_t(dot + 1) : 0;
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    const std::string name = path.substr(nameAt);
    // Unlike the path, the title is cut to fit, with one place kept for the terminating zero.
    const size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, name.data(), n);
    ofn->lpstrFileTitle[n] = 0;
  }
  return true;
}
