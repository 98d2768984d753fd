/*
 * Fills the render slots of g_App with functions of the renderer, so that code holding only g_App
 * can set up, use and release the display. Nothing runs here: each function runs when its service
 * is called.
 */
#include "Render/RenderWiring.h"

#include "Misc/Services.h"
#include "Platform/Window/Window.h"
#include "Render/LaserBeams.h"
#include "Render/RenderDevice.h"
#include "Render/ToolDevice.h"
#include "Render/Screenshots.h"
#include "Render/SharedTextures.h"

void WireRenderServices() {
  SetService(g_App.render.initDisplay, [](HWND hwnd) {
    // The console variables are registered before the settings are read and the device is made.
    RegisterRenderConsoleVars();
    SDL_Window* window = GetSdlWindow(hwnd);
    return SUCCEEDED(InitDisplayDevice(window, DisplaySettingsFromConfig(window)));
  });
  // The shared effect textures go before the device.
  SetService(g_App.render.releaseDisplay, [] {
    ReleaseSharedTextures();
    ReleaseDisplayDevice();
  });
  SetService(g_App.render.initToolDevice, [](HWND hwnd) { return InitToolDevice(GetSdlWindow(hwnd)); });
  SetService(g_App.render.readVideoFramePrefix, [] { ReadVideoFramePrefix(); });
  SetService(g_App.render.gameDrawDepthStates, [] {
    // Device states last until changed, so this puts back depth testing and writing after passes
    // that turned them off; without a device there is nothing to set.
    if (!RenderDevice) return;
    RenderDevice->SetRenderState(D3DRS_ZENABLE, 1);
    RenderDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    RenderDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  });
  SetService(g_App.render.drawLaserBeams, DrawLaserBeams);
}
