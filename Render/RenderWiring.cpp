#include "Render/RenderWiring.h"

#include "Misc/Services.h"
#include "Platform/Window/Window.h"
#include "Render/RenderDevice.h"
#include "Render/ToolDevice.h"
#include "Render/Screenshots.h"

void WireRenderServices() {
  SetService(g_App.initDisplay, [](HWND hwnd) {
    RegisterRenderConsoleVars();
    SDL_Window* window = GetSdlWindow(hwnd);
    return SUCCEEDED(InitDisplayDevice(window, DisplaySettingsFromConfig(window)));
  });
  SetService(g_App.releaseDisplay, [] { ReleaseDisplayDevice(); });
  SetService(g_App.initToolDevice, [](HWND hwnd) { return InitToolDevice(GetSdlWindow(hwnd)); });
  SetService(g_App.readVideoFramePrefix, [] { ReadVideoFramePrefix(); });
}
