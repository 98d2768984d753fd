// The machinery of kavel_uicheck's modes: a level run in a child process with
// the game's own start-up and frame loop, the input pushed as SDL events, the
// frames kept as pictures and the results handed back to the parent.
#include <SDL.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "App/MainLoop.h"
#include "App/WinMain.h"
#include "Misc/SharedState.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "tests/interface/UiCheck.h"

namespace {

// Filled only in the child: fork gives it its own copy of this vector, so the parent's stays as it
// was and the results travel through kResultsFile.
std::vector<UiCheckResult> g_results;
const char* const kResultsFile = "uicheck/results.txt";

}  // namespace

void UiRecord(const std::string& name, bool shown, const std::string& detail) {
  g_results.push_back({name, shown, detail});
}

// Without a device or render target no picture is written.
void UiKeepFrame(const std::string& name) {
  if (!RenderDevice) return;
  IDirect3DSurface9* rt = nullptr;
  if (FAILED(RenderDevice->GetRenderTarget(0, &rt)) || !rt) return;
  D3DXSaveSurfaceToFileA(("uicheck/" + name + ".bmp").c_str(), D3DXIFF_BMP, rt, nullptr, nullptr);
  rt->Release();
}

// A point outside the picture, or any point of an empty one, reads as 0, so callers need no bounds
// check.
uint32_t UiPicture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[size_t(y) * size_t(width) + size_t(x)];
}

// The right and bottom edges are exclusive, and the rectangle is clipped to the picture; one
// wholly outside gives false.
bool UiPicture::Any(int left, int top, int right, int bottom, const std::function<bool(uint32_t)>& test) const {
  for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, width); ++x)
      if (test(At(x, y))) return true;
  return false;
}

UiPicture UiReadFrame(const std::string& name) {
  UiPicture p;
  std::ifstream in("uicheck/" + name + ".bmp", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  D3DXImage image, argb;
  if (bytes.empty() || !D3DXDecodeImage(bytes.data(), bytes.size(), image) ||
      !D3DXConvertImage(image, D3DFMT_A8R8G8B8, argb) || argb.surfaces.empty())
    return p;
  p.width = int(argb.width);
  p.height = int(argb.height);
  const std::vector<uint8_t>& s = argb.surfaces[0];
  p.pixels.resize(size_t(p.width) * size_t(p.height));
  // The bytes lie blue, green, red, alpha: 20 30 40 FF (hex) becomes 0xFF403020. Pixels beyond the
  // end of the data stay 0.
  for (size_t i = 0; i < p.pixels.size() && i * 4 + 3 < s.size(); ++i)
    p.pixels[i] = uint32_t(s[i * 4]) | uint32_t(s[i * 4 + 1]) << 8 | uint32_t(s[i * 4 + 2]) << 16 |
                  uint32_t(s[i * 4 + 3]) << 24;
  return p;
}

void UiKey(int scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = SDL_Scancode(scancode);
  e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
  // SDL copies the event into its queue, so a local one is enough.
  SDL_PushEvent(&e);
}

void UiMouseMove(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = 0;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  SDL_PushEvent(&e);
}

void UiMouseButton(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.which = 0;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

bool RunUiLevel(const std::string& gameDir, const char* level, int frames, const UiFrameHook& step,
                const UiFrameHook& after, std::vector<UiCheckResult>* results) {
  // This moves the parent too and is not undone, so a caller running several levels needs an
  // absolute gameDir.
  if (::chdir(gameDir.c_str()) != 0) return false;
  ::mkdir("uicheck", 0755);
  // Otherwise results left by an earlier run could be read as this one's.
  std::remove(kResultsFile);
  // Text still buffered would be copied into the child by fork and could be printed twice.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    WireSubsystems();
    std::string count = std::to_string(frames + 1), file = level;
    char a0[] = "kavel", a1[] = "-loadlevel", a3[] = "-frames", a5[] = "-nodialog";
    // The pointers refer to the local arrays and strings above, which must outlive the start-up
    // call; the count of 6 leaves out the closing nullptr.
    char* argv[] = {a0, a1, file.data(), a3, count.data(), a5, nullptr};
    bool framesNext = false;
    StartInGameFolder(6, argv, &framesNext);
    if (!framesNext) ::_exit(3);
    for (int f = 1; f <= frames && !QuitRequest; ++f) {
      // Input pushed here is already queued when the frame runs, and `after` sees the state that
      // frame left.
      step(f);
      RunGameFrame();
      after(f);
    }
    std::ofstream out(kResultsFile);
    // Tab and newline separate the fields, so a name may hold neither and a detail no newline.
    for (const UiCheckResult& r : g_results) out << (r.shown ? 1 : 0) << '\t' << r.name << '\t' << r.detail << '\n';
    // _exit runs no destructors, so the file must be closed by hand to reach the disk.
    out.close();
    QuitRequest = 1;
    RunGameUntilQuit();
    ::_exit(0);
  }
  int status = 0;
  // A child ended by a signal or with a non-zero code, such as the 3 above, counts as no run, even
  // if it had written its results.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream in(kResultsFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string shown, name, detail;
    std::getline(fields, shown, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, detail);
    // Appended, so several levels can share one vector.
    results->push_back({name, shown == "1", detail});
  }
  return true;
}
