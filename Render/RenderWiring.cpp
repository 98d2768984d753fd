#include "Render/RenderWiring.h"

#include "App/AppState.h"
#include "Platform/Window/Window.h"
#include "Render/RenderDevice.h"
#include "Render/Screenshots.h"

namespace {
template <class F, class G>
void Set(F& entry, G fn) {
  if (!entry) entry = fn;
}
}  // namespace

void WireRenderServices() {
  Set(g_App.initDisplay, [](HWND hwnd) {
    RegisterRenderConsoleVars();
    SDL_Window* window = GetSdlWindow(hwnd);
    return SUCCEEDED(InitDisplayDevice(window, DisplaySettingsFromConfig(window)));
  });
  Set(g_App.releaseDisplay, [] { ReleaseDisplayDevice(); });
  Set(g_App.readVideoFramePrefix, [] { ReadVideoFramePrefix(); });
}
