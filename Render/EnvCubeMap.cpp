#include "Render/EnvCubeMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/MathUtils.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/DataPath.h"
#include "Platform/D3DX/D3DXEnvMap.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/FrameRender.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "Platform/NewFile.h"

namespace {

constexpr float HALF_PI = 1.5707964f;
const char* const kCubeTemp = "saves/cubetemp.dds";

int FreeCubeEntry() {
  for (int i = 0; i < CUBE_TEXTURES; ++i)
    if (!CubeTextureTable[i].texture) return i;
  return -1;
}

void FaceView(int face, const D3DXVECTOR3& eye) {
  g_Camera.eye = eye;
  D3DXMATRIX view;
  CubeFaceViewMatrix(&view, face, &eye);
  g_Camera.SetView(view);
  D3DXMatrixIdentity(&g_Camera.world);
  RenderDevice->SetTransform(D3DTS_WORLD, &g_Camera.world);
  RenderDevice->SetTransform(D3DTS_VIEW, &g_Camera.view);
}

// Writes the capture's DDS bytes to the cube file. A regular file of the same
// size is compared with them a block at a time and only the 4 KB pages that
// differ are written (the level's cube is the same picture at most loads, so
// nothing is written; a capture that changed a few texels writes those pages;
// a whole new file made the system free and allocate its pages again). Any
// other file of that name, or none, is replaced by a new one written whole,
// never through a link or into a pipe.
bool WriteCubeFile(const std::vector<uint8_t>& bytes) {
  const std::string path = ResolveDataPath(kCubeTemp);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) == bytes.size()) {
    constexpr size_t kPage = 4096, kBlock = 4 * kPage;
    static std::vector<uint8_t> block(kBlock);
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += kBlock) {
      const size_t n = std::min(kBlock, bytes.size() - at);
      const bool read = ::pread(fd, block.data(), n, off_t(at)) == ssize_t(n);
      for (size_t page = 0; ok && page < n; page += kPage) {
        const size_t m = std::min(kPage, n - page);
        if (read && std::memcmp(block.data() + page, bytes.data() + at + page, m) == 0) continue;
        ok = ::pwrite(fd, bytes.data() + at + page, m, off_t(at + page)) == ssize_t(m);
      }
    }
    return ::close(fd) == 0 && ok;
  }
  if (fd >= 0) ::close(fd);
  FILE* f = CreateFreshStream(path);  // never through a link or into a pipe
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// What a capture changes and puts back.
struct CaptureState {
  float fov;
  D3DXMATRIX projection;
  uint8_t hdr;
  D3DXVECTOR3 eye;
};

CaptureState BeginCapture(const D3DXVECTOR3& position) {
  CaptureState kept{GameFov, g_Camera.projection, GameConfig.hdr, position};
  D3DXMATRIX p;
  MatrixPerspectiveFov(&p, HALF_PI, 1.0f, 5.0f, 50000.0f);
  g_Camera.projection = p;
  kept.projection = p;
  D3DXMatrixPerspectiveFovLH(&g_Camera.projection, HALF_PI, 1.0f, 5.0f, ViewFarDistance);
  GameFov = 90.0f;
  RenderDevice->SetTransform(D3DTS_PROJECTION, &g_Camera.projection);
  GameConfig.hdr = 0;
  CubeMapRendering = 1;
  CallService(g_App.level.setStaticOnlyCapture, uint8_t(1));
  g_Camera.viewFlag = 1;
  CallService(g_App.level.requestViewRefresh);
  return kept;
}

// Puts back what the capture changed, stores the cube through the DDS file
// (the texture is made from the bytes written there, as read back from it).
int EndCapture(const CaptureState& kept, IDirect3DCubeTexture9* cube) {
  CubeMapRendering = 0;
  std::error_code ec;
  std::filesystem::create_directories("saves", ec);
  // Every capture has the same shape: its read-back lands in the memory the
  // last one used (fresh memory costs more than the read-back itself).
  static std::vector<uint8_t> bytes;
  const bool saved = SUCCEEDED(D3DXSaveTextureToFileInMemory(&bytes, D3DXIFF_DDS, cube)) && WriteCubeFile(bytes);
  cube->Release();
  GameFov = kept.fov;
  g_Camera.projection = kept.projection;
  g_Camera.eye = kept.eye;
  CallService(g_App.level.requestViewRefresh);
  CallService(g_App.level.setStaticOnlyCapture, uint8_t(0));
  GameConfig.hdr = kept.hdr;
  CurrentMapIndex = 0;
  if (!saved) return -1;
  const int entry = FreeCubeEntry();
  if (entry < 0) return -1;
  IDirect3DCubeTexture9* stored = nullptr;
  if (FAILED(D3DXCreateCubeTextureFromFileInMemoryEx(RenderDevice, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT, 1,
                                                     0, D3DFMT_DXT1, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                     0, nullptr, nullptr, &stored)) ||
      !stored)
    return -1;
  ++LiveTextures;  // the table's release counts it down
  CubeTextureTable[entry].texture = stored;
  CubeTextureTable[entry].name[0] = 0;
  return entry;
}

}  // namespace

int RenderEnvCubeMap(const D3DXVECTOR3& position) {
  g_Camera.eye = position;
  IDirect3DDevice9* d = RenderDevice;
  if (!d || FreeCubeEntry() < 0) return -1;
  ID3DXRenderToEnvMap* env = nullptr;
  if (FAILED(D3DXCreateRenderToEnvMap(d, ENV_CUBE_SIZE, 0, D3DFMT_X8R8G8B8, 1, D3DFMT_D24S8, &env)) || !env)
    return -1;
  IDirect3DCubeTexture9* cube = nullptr;
  if (FAILED(D3DXCreateCubeTexture(d, ENV_CUBE_SIZE, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                   &cube)) ||
      !cube) {
    env->Release();
    return -1;
  }
  const CaptureState kept = BeginCapture(position);
  env->BeginCube(cube);
  for (int f = 0; f < 6; ++f) {
    env->Face(D3DCUBEMAP_FACES(f), 0);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    // The environment map behind the level.
    FaceView(f, D3DXVECTOR3(0, 50, 0));
    g_Camera.viewFlag = 1;
    CurrentMapIndex = 1;
    CallService(g_App.level.requestViewRefresh);
    CallService(g_App.level.renderScene, 1);
    d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    CurrentMapIndex = 0;
    CallService(g_App.level.requestViewRefresh);
    FaceView(f, position);
    CallService(g_App.level.renderScene, 0);
  }
  env->End(0);
  env->Release();
  return EndCapture(kept, cube);
}

int CreateEnvCubeMap(const D3DXVECTOR3& position) {
  if (!GameConfig.deffered) return RenderEnvCubeMap(position);
  g_Camera.eye = position;
  IDirect3DDevice9* d = RenderDevice;
  if (!d || FreeCubeEntry() < 0 || !SceneCopyTarget) return -1;
  IDirect3DCubeTexture9* cube = nullptr;
  if (FAILED(D3DXCreateCubeTexture(d, ENV_CUBE_SIZE, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                   &cube)) ||
      !cube)
    return -1;
  const CaptureState kept = BeginCapture(position);
  for (int f = 0; f < 6; ++f) {
    IDirect3DSurface9 *keptTarget = nullptr, *keptDepth = nullptr, *scene = nullptr, *face = nullptr;
    d->GetRenderTarget(0, &keptTarget);
    d->GetDepthStencilSurface(&keptDepth);
    SceneCopyTarget->GetSurfaceLevel(0, &scene);
    d->SetRenderTarget(0, scene);
    g_Camera.viewFlag = 1;
    CurrentMapIndex = 0;
    CallService(g_App.level.requestViewRefresh);
    FaceView(f, position);
    d->BeginScene();
    d->SetRenderTarget(1, SceneColorTargetSurface);
    d->SetRenderTarget(2, SceneDepthTargetSurface);
    d->SetRenderTarget(3, SceneColorTarget2Surface);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00000009, 1.0f, 0);
    CallService(g_App.level.renderScene, 0);
    for (DWORD i = 1; i <= 3; ++i) d->SetRenderTarget(i, nullptr);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // The effect layer starts neutral grey for the composite.
    IDirect3DSurface9* layer = nullptr;
    if (!GameConfig.antialiasing && PostProcessTarget && SUCCEEDED(PostProcessTarget->GetSurfaceLevel(0, &layer)) &&
        layer) {
      d->SetRenderTarget(0, layer);
      layer->Release();
    }
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80808080, 0.0f, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderTarget(0, keptTarget);
    d->SetDepthStencilSurface(keptDepth);
    CallService(g_App.effects.applyPostProcess);
    d->EndScene();
    cube->GetCubeMapSurface(D3DCUBEMAP_FACES(f), 0, &face);
    if (scene && face) d->StretchRect(scene, nullptr, face, nullptr, D3DTEXF_LINEAR);
    for (IDirect3DSurface9* s : {keptTarget, keptDepth, scene, face})
      if (s) s->Release();
  }
  return EndCapture(kept, cube);
}
