/*
 * The Direct3D 9 device here sits on an SDL OpenGL context, and a context can be current on only
 * one thread at a time. Start-up creates the device and unbinds its context; the thread that draws
 * then binds it with AcquireToolDevice and unbinds it with ReleaseToolDevice before another thread
 * may take it.
 */
#include "Render/ToolDevice.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "Render/RenderDevice.h"

bool InitToolDevice(SDL_Window* window, int size) {
  g_RenderVars.toolMode = 1;
  if (!g_Direct3D) g_Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!g_Direct3D) return false;
  std::memset(&g_PresentParams, 0, sizeof g_PresentParams);
  g_PresentParams.BackBufferWidth = UINT(size);
  g_PresentParams.BackBufferHeight = UINT(size);
  g_PresentParams.Windowed = 1;
  g_PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  g_PresentParams.EnableAutoDepthStencil = 1;
  g_PresentParams.BackBufferCount = 1;
  // Each row pairs a colour format with its depth format; the 16-bit pair is tried only after the
  // 32-bit one fails.
  const D3DFORMAT tries[2][2] = {{D3DFMT_A8R8G8B8, D3DFMT_D24S8}, {D3DFMT_R5G6B5, D3DFMT_D16}};
  for (const auto& t : tries) {
    g_PresentParams.BackBufferFormat = t[0];
    g_PresentParams.AutoDepthStencilFormat = t[1];
    if (SUCCEEDED(g_Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, window,
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
                                           &g_PresentParams, &RenderDevice)) &&
        RenderDevice) {
      ScreenWidth = ScreenHeight = float(size);
      // The worker thread takes the device; the main thread only paints the
      // status texts.
      SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
      return true;
    }
    // Cleared so that after a failed start AcquireToolDevice finds no device and reports success
    // without binding.
    RenderDevice = nullptr;
  }
  return false;
}

bool AcquireToolDevice() { return !RenderDevice || RenderDevice->MakeCurrent(); }

void ReleaseToolDevice() {
  if (RenderDevice) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
}
