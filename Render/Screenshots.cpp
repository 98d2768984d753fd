/*
 * Saves the picture on the screen to files: numbered screenshots, numbered movie frames and DDS
 * pictures for saved games. The first two write the current render target at full size through
 * SaveRenderTarget, while the DDS pictures are first scaled into a 512 by 512 texture. For saves
 * made from the menu, CaptureSavePreviewSource has to run beforehand, as it keeps the frame that
 * SaveGamePictureToDds then writes.
 */
#include "Render/Screenshots.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/DataPath.h"
#include "Render/RenderDevice.h"
#include "file_system/file_system.h"

uint32_t ScreenshotCounter = 0;
uint32_t MovieFrameCounter = 0;
std::string MovieFramePath = "sshoots/move000000.bmp";

namespace {

// Anything under the name counts (a pipe is never opened, so never waited on).
bool FileExists(const std::string& name) {
  struct stat st;
  // A link is not followed, so one that points nowhere also counts as taken.
  return ::lstat(ResolveDataPath(name).c_str(), &st) == 0;
}

void SaveRenderTarget(const std::string& name, D3DXIMAGE_FILEFORMAT format) {
  if (!RenderDevice) return;
  IDirect3DSurface9* rt = nullptr;
  if (FAILED(RenderDevice->GetRenderTarget(0, &rt))) return;
  // GetRenderTarget adds a reference, which is counted here and given back below, so both lines
  // must stay paired.
  LiveSurfaces++;
  D3DXSaveSurfaceToFileA(name.c_str(), format, rt, nullptr, nullptr);
  rt->Release();
  LiveSurfaces--;
}

}  // namespace

void TakeScreenshot() {
  ::mkdir(ResolveDataPath("sshoots").c_str(), 0755);
  char name[64];
  // The counter starts at 0 in each run, so names from earlier runs are stepped over: with
  // shot000000 and shot000001 present, shot000002 is written and the counter ends at 3.
  for (;;) {
    std::snprintf(name, sizeof name, "sshoots/shot%6.6d.bmp", int(ScreenshotCounter));
    if (!FileExists(name)) break;
    ScreenshotCounter++;
  }
  ScreenshotCounter++;
  SaveRenderTarget(name, D3DXIFF_BMP);
}

// Without the file, or with an empty one, the present MovieFramePath stays.
void ReadVideoFramePrefix() {
  FILE* f = ResFOpen("txt/video.txt", "rb");
  if (!f) return;
  char line[512] = {};
  bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) return;
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  // Only the file name counts: frames always go to the "sshoots" folder.
  size_t slash = s.find_last_of("/\\");
  std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
  size_t dot = name.find('.');
  // SaveMovieFrame replaces the six characters before the first dot, so they must exist. A cleared
  // path turns movie frames off.
  if (dot == std::string::npos || dot < 6 || name == "." || name == "..") {
    if (dot != std::string::npos) LOG_MSG(3, "txt/video.txt: the frame name needs six characters before its \".\"");
    MovieFramePath.clear();
    return;
  }
  MovieFramePath = "sshoots/" + name;
}

void SaveMovieFrame() {
  size_t dot = MovieFramePath.find('.');
  if (dot == std::string::npos || dot < 6) return;
  char number[16];
  std::snprintf(number, sizeof number, "%6.6d.bmp", int(MovieFrameCounter));
  // The dot of "sshoots/move000000.bmp" is at 18, so the first 12 characters stay and frame 7
  // becomes "sshoots/move000007.bmp". The ending is .bmp whatever the path says.
  std::string name = MovieFramePath.substr(0, dot - 6) + number;
  MovieFrameCounter++;
  ::mkdir(ResolveDataPath("sshoots").c_str(), 0755);
  SaveRenderTarget(name, D3DXIFF_BMP);
}

void SaveScreenToDds(const char* file) {
  if (!RenderDevice || !file) return;
  IDirect3DTexture9* tex = nullptr;
  // The square size is fixed, so a wider screen is squeezed to fit.
  if (FAILED(RenderDevice->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr))) return;
  IDirect3DSurface9 *top = nullptr, *rt = nullptr;
  tex->GetSurfaceLevel(0, &top);
  if (SUCCEEDED(RenderDevice->GetRenderTarget(0, &rt))) {
    LiveSurfaces++;
    if (SUCCEEDED(D3DXLoadSurfaceFromSurface(top, nullptr, nullptr, rt, nullptr, nullptr, D3DX_DEFAULT, 0)))
      D3DXSaveSurfaceToFileA(file, D3DXIFF_DDS, top, nullptr, nullptr);
    rt->Release();
    LiveSurfaces--;
  }
  SafeRelease(top);
  tex->Release();
}

namespace {
// Owned here and made in the default pool; Direct3D 9 cannot reset a device while such a texture
// is alive, so it has to be released first.
IDirect3DTexture9* g_savePreviewSource = nullptr;
}  // namespace

void ReleaseSavePreviewSource() {
  if (!g_savePreviewSource) return;
  g_savePreviewSource->Release();
  g_savePreviewSource = nullptr;
}

bool HasSavePreviewSource() { return g_savePreviewSource != nullptr; }

void CaptureSavePreviewSource() {
  // The old frame goes first, so a failed capture leaves none and the save falls back to the live
  // screen instead of an outdated picture.
  ReleaseSavePreviewSource();
  if (!RenderDevice) return;
  IDirect3DTexture9* tex = nullptr;
  if (FAILED(RenderDevice->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr)) || !tex)
    return;
  IDirect3DSurface9 *top = nullptr, *back = nullptr;
  tex->GetSurfaceLevel(0, &top);
  bool ok = false;
  // This copies the back buffer, whereas SaveScreenToDds copies whichever render target is set.
  if (top && SUCCEEDED(RenderDevice->GetBackBuffer(0, 0, 0, &back)) && back) {
    ok = SUCCEEDED(D3DXLoadSurfaceFromSurface(top, nullptr, nullptr, back, nullptr, nullptr, D3DX_DEFAULT, 0));
    back->Release();
  }
  SafeRelease(top);
  if (!ok) {
    tex->Release();
    return;
  }
  // Stored only after a successful copy; the reference from CreateTexture passes to
  // g_savePreviewSource.
  g_savePreviewSource = tex;
}

void SaveGamePictureToDds(const char* file) {
  if (!file) return;
  // The kept frame serves a save made while the menu is open (a quick save in
  // play shows the frame on the screen).
  if (!g_savePreviewSource || CallService(g_App.control.menuState) == 0) {
    SaveScreenToDds(file);
    return;
  }
  IDirect3DSurface9* top = nullptr;
  // The surface carries its own reference, released below; the kept texture stays for further
  // saves.
  if (SUCCEEDED(g_savePreviewSource->GetSurfaceLevel(0, &top)) && top) {
    D3DXSaveSurfaceToFileA(file, D3DXIFF_DDS, top, nullptr, nullptr);
    top->Release();
  }
}
