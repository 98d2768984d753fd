#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "Platform/Window/Window.h"

namespace {
std::vector<MSG> g_seen;
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  g_seen.push_back({h, m, w, l});
  if (m == WM_DESTROY) PostQuitMessage(7);
  return DefWindowProc(h, m, w, l);
}
std::vector<UINT> Drain() {
  std::vector<UINT> out;
  MSG m;
  while (PeekMessage(&m)) {
    if (!GetMessage(&m)) { out.push_back(WM_QUIT); break; }
    TranslateMessage(&m);
    DispatchMessage(&m);
    out.push_back(m.message);
  }
  return out;
}
}  // namespace

TEST(Window, SdlEventsBecomeMessagesAndCloseEndsTheLoop) {
  HWND w = CreateGameWindow("Game beta engine", "Game", WindowStyle::Overlapped, 808, 627, Proc);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  EXPECT_FALSE(HasDisplay());  // tests run offscreen
  g_seen.clear();

  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  SDL_PushEvent(&e);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  SDL_strlcpy(t.text.text, "a\xD0\xB6\xC3\xA9", sizeof t.text.text);  // "a", Cyrillic zhe, e-acute
  SDL_PushEvent(&t);
  Drain();

  std::vector<std::pair<UINT, WPARAM>> got;
  for (auto& m : g_seen) got.push_back({m.message, m.wParam});
  std::vector<std::pair<UINT, WPARAM>> want = {
      {WM_ACTIVATE, WA_ACTIVE}, {WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 'a'}, {WM_CHAR, 0xE6},
      {WM_CHAR, 27}};
  // The char of the Esc key is added by TranslateMessage when the key is dispatched,
  // so it follows the typed text already queued.
  EXPECT_EQ(got, want);

  g_seen.clear();
  PostMessage(w, WM_CLOSE, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessage(&m));
  DispatchMessage(&m);  // WM_CLOSE -> DestroyWindow -> WM_DESTROY -> PostQuitMessage(7)
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].message, WM_DESTROY);
  EXPECT_FALSE(GetMessage(&m));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PostMessage(w, WM_CLOSE, 0, 0));  // the window is gone
}

TEST(Window, Cp1251Table) {
  struct Case { uint32_t cp; uint8_t c; } cases[] = {
      {'A', 'A'}, {0x0410, 0xC0}, {0x044F, 0xFF}, {0x0401, 0xA8}, {0x0451, 0xB8},
      {0x2026, 0x85}, {0x2013, 0x96}, {0x00AB, 0xAB}, {0x00E9, 0}, {0x4E00, 0},
  };
  for (auto& c : cases) EXPECT_EQ(Utf32ToCp1251(c.cp), c.c) << c.cp;
}

// The file-open dialog answers once with the file named for it.
TEST(Window, TheFileDialogAnswersOnceWithTheNamedFile) {
  struct Case {
    const char* answer;  // null: none
    const char* defExt;
    uint32_t bufferSize;
    const char* path;  // null: cancelled
    uint16_t nameAt, extAt;
    const char* title;
  };
  const Case cases[] = {
      {"models\\animation\\x.anm", ".anm", 1024, "models/animation/x.anm", 17, 19, "x.anm"},
      {"models/animation/x", ".anm", 1024, "models/animation/x.anm", 17, 19, "x.anm"},
      {"textures/t.v1/a", ".*", 512, "textures/t.v1/a", 14, 0, "a"},  // no extension to add
      {"a.bmp", nullptr, 6, "a.bmp", 0, 2, "a.bmp"},
      {"a.bmp", nullptr, 5, nullptr, 0, 0, ""},  // too long for the buffer
      {nullptr, ".anm", 1024, nullptr, 0, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<char> file(c.bufferSize, 0);
    std::strcpy(file.data(), "*.*");
    char title[64] = "";
    OPENFILENAMEA ofn;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = c.bufferSize;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrDefExt = c.defExt;
    const char* what = c.answer ? c.answer : "none";
    ASSERT_EQ(GetOpenFileNameA(&ofn, c.answer ? c.answer : ""), c.path != nullptr) << what;
    if (c.path) {
      EXPECT_STREQ(file.data(), c.path) << what;
      EXPECT_EQ(ofn.nFileOffset, c.nameAt) << what;
      EXPECT_EQ(ofn.nFileExtension, c.extAt) << what;
      EXPECT_STREQ(title, c.title) << what;
    }
  }
}

// The mouse reaches the queue as client-pixel messages (the dialogs read them).
TEST(Window, MouseEventsBecomeMessages) {
  HWND w = CreateGameWindow("Game beta engine", "Game", WindowStyle::Overlapped, 320, 200, Proc);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  Drain();
  g_seen.clear();
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 17;
  e.motion.y = 123;
  SDL_PushEvent(&e);
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_LEFT;
  b.button.x = 18;
  b.button.y = 124;
  SDL_PushEvent(&b);
  b.type = SDL_MOUSEBUTTONUP;
  SDL_PushEvent(&b);
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_RIGHT;  // not reported
  SDL_PushEvent(&b);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  SDL_PushEvent(&wheel);
  Drain();
  std::vector<std::pair<UINT, LPARAM>> got;
  for (auto& m : g_seen) got.push_back({m.message, m.message == WM_MOUSEWHEEL ? LPARAM(m.wParam >> 16) : m.lParam});
  std::vector<std::pair<UINT, LPARAM>> want = {
      {WM_MOUSEMOVE, 17 | (123 << 16)}, {WM_LBUTTONDOWN, 18 | (124 << 16)}, {WM_LBUTTONUP, 18 | (124 << 16)},
      {WM_MOUSEWHEEL, LPARAM(uint16_t(-120))}};
  EXPECT_EQ(got, want);
  DestroyWindow(w);
  Drain();
}

// A window given a new size (the start-up dialog's resolution) is moved, as
// little as it takes, to lie inside its screen's usable area: one left hanging
// off the bottom right corner comes back in, one inside stays where it is.
TEST(Window, ANewSizeKeepsTheWindowOnItsScreen) {
  HWND w = CreateGameWindow("Game beta engine", "Game", WindowStyle::Overlapped, 320, 200, Proc);
  ASSERT_NE(w, nullptr);
  SDL_Window* s = GetSdlWindow(w);
  SDL_Rect area;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(s), &area), 0) << SDL_GetError();
  const int width = area.w / 2, height = area.h / 2;
  int x = 0, y = 0;

  SDL_SetWindowPosition(s, area.x + 10, area.y + 20);
  SetWindowShape(w, WindowStyle::Overlapped, width, height);
  SDL_GetWindowPosition(s, &x, &y);
  EXPECT_EQ(x, area.x + 10);
  EXPECT_EQ(y, area.y + 20);

  SDL_SetWindowPosition(s, area.x + area.w - 50, area.y + area.h - 40);
  SetWindowShape(w, WindowStyle::Plain, width, height);
  SDL_GetWindowPosition(s, &x, &y);
  EXPECT_GE(x, area.x);
  EXPECT_GE(y, area.y);
  EXPECT_LE(x + width, area.x + area.w);
  EXPECT_LE(y + height, area.y + area.h);
  DestroyWindow(w);
  Drain();
}
