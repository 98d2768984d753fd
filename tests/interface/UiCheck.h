#pragma once
// kavel_uicheck: the real game run in this process on the fixed clock of an
// automated run, its input pushed into SDL's queue as the player's keyboard
// and mouse would (read through the key map), and its frames checked and kept
// as "uicheck/NAME.bmp" in the game folder.
#include <functional>
#include <string>
#include <vector>

// One named check of a run: whether what it looks for was shown.
struct UiCheckResult {
  std::string name;
  bool shown = false;
  std::string detail;
};

// A run of a level for `frames` frames; `step` is called before each frame
// with its number (from 1) and `after` after it. Returns false when the game
// could not start. Runs in a child process so that each level has a fresh
// program; the results the child records come back.
using UiFrameHook = std::function<void(int frame)>;
bool RunUiLevel(const std::string& gameDir, const char* level, int frames, const UiFrameHook& step,
                const UiFrameHook& after, std::vector<UiCheckResult>* results);

// Inside a run: records a check's result (kept for the parent).
void UiRecord(const std::string& name, bool shown, const std::string& detail = std::string());
// Keeps the frame just drawn as "uicheck/NAME.bmp".
void UiKeepFrame(const std::string& name);
// A picture kept by UiKeepFrame, read back (empty when it cannot be read):
// pixel (x, y) as 0xAARRGGBB, top row first.
struct UiPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const;
  // Whether any pixel of the rectangle satisfies `test`.
  bool Any(int left, int top, int right, int bottom, const std::function<bool(uint32_t)>& test) const;
};
UiPicture UiReadFrame(const std::string& name);

// A key of the keyboard pressed or released (SDL scancode).
void UiKey(int scancode, bool down);
// The mouse moved by (dx, dy) pixels; the left button pressed or released.
void UiMouseMove(int dx, int dy);
void UiMouseButton(bool down);

// The modes.
int RunUiCheckScreens(const std::string& gameDir);
