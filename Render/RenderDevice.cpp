// The display device set-up at start-up.
#include "Render/RenderDevice.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Console.h"
#include "Render/DeviceObjects.h"
#include "Render/GeneratedTextures.h"
#include "Render/ImageList.h"
#include "Render/ScreenFade.h"
#include "Render/ShaderTables.h"

RenderVars g_RenderVars;
IDirect3D9* g_Direct3D;
IDirect3DDevice9* RenderDevice;
D3DCAPS9 g_DeviceCaps;
char g_AdapterDescription[512];
D3DPRESENT_PARAMETERS g_PresentParams;
D3DDISPLAYMODE g_DisplayMode;
float ScreenWidth = 800, ScreenHeight = 600;
int g_Colour32 = 1, g_ColourBits = 32, g_StencilBits = 8, g_BackBufferCount = 1;
D3DMULTISAMPLE_TYPE g_MultiSampleType = D3DMULTISAMPLE_NONE;
int g_HardwareTransform;
DWORD g_DynamicBufferUsage = D3DUSAGE_WRITEONLY, g_DynamicLockFlags = D3DLOCK_NOSYSLOCK;
DWORD g_MaxSimultaneousTextures;
int g_UserClipPlanes;
int g_PixelShaderLevel, g_ShaderModel3, g_VertexShaderLevel;
DeviceFormatFlags g_FormatFlags;
DWORD g_MaxAnisotropy = 1;
IDirect3DIndexBuffer9* QuadIndexBuffer[2];
IDirect3DIndexBuffer9* OcclusionBoxIB;
IDirect3DVertexBuffer9* StartupPositionVB;
IDirect3DVertexBuffer9* StartupSmallVB;
IDirect3DSurface9* ThumbnailSurface;
D3DVIEWPORT9 g_MainViewport, g_ShadowMapViewport;
float g_TextureBiasMatrix[16];
D3DGAMMARAMP g_GammaRamp;
int LiveVertexBuffers, LiveIndexBuffers, LiveTextures, LiveSurfaces;

uint32_t ShadowTextureSize() {
  int q = GameConfig.shadingQuality;
  if (q < 0) q = 0;
  if (q > 3) q = 3;
  return 64u << q;
}

WORD GammaRampEntry(int gamma, int i) {
  // Gamma above 90 is built as 90: at 100 the exponent is 0 and every entry,
  // black included, would be white, a screen the player could not undo.
  if (gamma > GAMMA_RAMP_MAX) gamma = GAMMA_RAMP_MAX;
  const float e = 1.0f - float(gamma) / 100.0f;
  const float v = std::trunc(std::pow(float(i) / 255.0f, e) * 255.0f * 256.0f);
  if (!(v > 0)) return 0;
  if (v > 65535.0f) return 65535;
  return WORD(v);
}

void SetDisplayGammaRamp(int gamma) {
  for (int i = 0; i < 256; i++)
    g_GammaRamp.red[i] = g_GammaRamp.green[i] = g_GammaRamp.blue[i] = GammaRampEntry(gamma, i);
  if (!RenderDevice) return;
  RenderDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &g_GammaRamp);
  static bool reported = false;
  if (RenderDevice->AppliesGammaRamp() && !reported) {
    reported = true;
    LOG_MSG(2, "The display takes no gamma ramp: the device applies it to the frames it presents and to screenshots");
  }
}

void RegisterRenderConsoleVars() {
  RegisterConsoleVar("ps", &g_RenderVars.ps);
  RegisterConsoleVar("vshaders", &g_RenderVars.vshaders);
  RegisterConsoleVar("hdr", &g_RenderVars.hdr);
  RegisterConsoleVar("hal_emt", &g_RenderVars.hal_emt);
  RegisterConsoleVar("fog", &g_RenderVars.fog);
  RegisterConsoleVar("eyehdr", &g_RenderVars.eyehdr);
  RegisterConsoleVar("hdr_glow", &g_PassContext.hdr_glow);
  RegisterConsoleVar("hdr_env_glow", &g_PassContext.hdr_env_glow);
  RegisterConsoleVar("hdr_spec", &g_PassContext.hdr_spec);
  RegisterConsoleVar("hdr_mdl_glow", &g_PassContext.hdr_mdl_glow);
  // Debugging the device layer: every draw sends every fixed GL state.
  RegisterConsoleVar("gl_allstates", &g_D3DForceAllStates);
}

DisplaySettings DisplaySettingsFromConfig(SDL_Window* window) {
  DisplaySettings s;
  if (window) SDL_GetWindowSize(window, &s.clientWidth, &s.clientHeight);
  const GameConfigData& c = GameConfig;
  s.windowed = c.windowed;
  s.resolutionIndex = c.resolution;
  s.refreshIndex = c.refreshRate;
  s.colour32 = c.color32;
  s.tripleBuffering = c.tripleBuffering;
  s.antialiasingIndex = c.antialiasing;
  s.anisotropyIndex = c.anisotropy;
  s.textureFilterIndex = c.textureFilter;
  s.gamma = c.gamma;
  s.pixelShaderLevel = c.pixelShaderLevel;
  s.vertexShaderLevel = c.vertexShaderLevel;
  s.textureCompression = c.textureCompression;
  s.bumpMapping = c.bump;
  s.bumpLevel = c.bumpLevel;
  return s;
}

namespace {

void FillQuadIndices(IDirect3DIndexBuffer9* ib, bool fan) {
  void* p = nullptr;
  if (!ib || FAILED(ib->Lock(0, 0, &p, 0))) return;
  auto* idx = static_cast<uint16_t*>(p);
  // Every quad the buffer has room for (the consumers draw up to 8192 quads).
  for (int q = 0; q < kQuadIndexBufferQuads; q++) {
    uint16_t v = uint16_t(4 * q);
    uint16_t* o = idx + 6 * q;
    if (!fan) {
      o[0] = v, o[1] = uint16_t(v + 1), o[2] = uint16_t(v + 2);
      o[3] = uint16_t(v + 1), o[4] = uint16_t(v + 2), o[5] = uint16_t(v + 3);
    } else {
      o[0] = v, o[1] = uint16_t(v + 1), o[2] = uint16_t(v + 2);
      o[3] = uint16_t(v + 2), o[4] = uint16_t(v + 3), o[5] = v;
    }
  }
  ib->Unlock();
}

int PixelShaderLevelOf(DWORD version) {
  DWORD v = version & 0xFFFF;
  if (v >= 0x0300) return 4;
  if (v >= 0x0200) return 3;
  if (v >= 0x0104) return 2;
  if (v >= 0x0101) return 1;
  return 0;
}

bool TryCreate(SDL_Window* window, DWORD flags, D3DFORMAT colour, D3DFORMAT depth) {
  g_PresentParams.BackBufferFormat = colour;
  g_PresentParams.AutoDepthStencilFormat = depth;
  if (FAILED(g_Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, window, flags, &g_PresentParams, &RenderDevice))) return false;
  // Linked shader programs are kept in the game folder between runs: a start
  // after the first links none of the programs it has drawn with before.
  RenderDevice->SetProgramBinaryFolder(kProgramBinaryFolder);
  // So are the pictures each level's load made (decoded ahead by the next).
  SetImageListFile(kImageListFile);
  return true;
}

// The adapter's capabilities; outside the tools also its name, the shader levels
// (the configuration is lowered to what the hardware has and saved) and the
// anisotropy and clip-plane limits.
void ReadAdapterCapabilities(const DisplaySettings& cfg, RenderVars& rv) {
  g_DynamicBufferUsage = D3DUSAGE_WRITEONLY;
  g_DynamicLockFlags = D3DLOCK_NOSYSLOCK;
  g_Direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &g_DeviceCaps);
  // (The options dialog is shown by start-up before this.)
  if (!rv.toolMode) {
    g_PixelShaderLevel = PixelShaderLevelOf(g_DeviceCaps.PixelShaderVersion);
    g_ShaderModel3 = g_PixelShaderLevel == 4;
    if (GameConfig.pixelShaderLevel > g_PixelShaderLevel - 1)
      GameConfig.pixelShaderLevel = std::max(0, g_PixelShaderLevel - 1);
    const int psValue[5][2] = {{11, 11}, {11, 11}, {14, 11}, {20, 20}, {30, 30}};
    rv.ps = psValue[g_PixelShaderLevel][0];
    rv.psCompanion = psValue[g_PixelShaderLevel][1];
    g_VertexShaderLevel = (g_DeviceCaps.VertexShaderVersion & 0xFFFF) >= 0x0200 ? 1 : 0;
    if (GameConfig.vertexShaderLevel > g_VertexShaderLevel) GameConfig.vertexShaderLevel = g_VertexShaderLevel;
    GameConfig.displayOption = 0;
    CallService(g_App.app.saveConfig, uint8_t(0));
    const DWORD aniso[9] = {1, 2, 4, 8, 16, 32, 64, 128, 128};
    if (cfg.anisotropyIndex >= 0 && cfg.anisotropyIndex <= 8) g_MaxAnisotropy = aniso[cfg.anisotropyIndex];
    g_UserClipPlanes = g_DeviceCaps.MaxUserClipPlanes >= 5;
  }
  g_MaxSimultaneousTextures = g_DeviceCaps.MaxSimultaneousTextures;
}

// The adapter's name, once the device is made (before it, asking the driver
// for its name would make a context of its own).
void NoteAdapterName() {
  D3DADAPTER_IDENTIFIER9 id;
  if (SUCCEEDED(g_Direct3D->GetAdapterIdentifier(0, 0, &id))) {
    std::memcpy(g_AdapterDescription, id.Description, sizeof g_AdapterDescription);
    StartupLog((std::string("Display adapter: ") + id.Description + ", " + id.Driver).c_str());
  } else {
    StartupLog("Display adapter: the GL driver could not be identified");
  }
}

// Hardware vertex processing (and dynamic buffers) when the adapter transforms.
DWORD ChooseVertexProcessing() {
  g_HardwareTransform = (g_DeviceCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
  if (!g_HardwareTransform) return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  g_DynamicBufferUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
  g_DynamicLockFlags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
  return D3DCREATE_HARDWARE_VERTEXPROCESSING;
}

// The screen size from the resolution index (or the window's client area) and
// the presentation parameters of a window or of the full screen.
void FillPresentParameters(const DisplaySettings& cfg) {
  int w = 0, h = 0;
  if (ResolutionSize(cfg.resolutionIndex, &w, &h)) {
    ScreenWidth = float(w);
    ScreenHeight = float(h);
  }
  std::memset(&g_PresentParams, 0, sizeof g_PresentParams);
  g_Colour32 = cfg.colour32 ? 1 : 0;
  if (cfg.windowed) {
    g_PresentParams.BackBufferWidth = UINT(cfg.clientWidth);
    g_PresentParams.BackBufferHeight = UINT(cfg.clientHeight);
    ScreenWidth = float(cfg.clientWidth);
    ScreenHeight = float(cfg.clientHeight);
    g_PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    g_PresentParams.Windowed = 1;
    g_Colour32 = (g_DisplayMode.Format == D3DFMT_R5G6B5 || g_DisplayMode.Format == D3DFMT_X1R5G5B5) ? 0 : 1;
  } else {
    g_PresentParams.BackBufferWidth = UINT(ScreenWidth);
    g_PresentParams.BackBufferHeight = UINT(ScreenHeight);
    g_PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    g_PresentParams.Windowed = 0;
    const UINT rates[7] = {0, 60, 75, 85, 100, 120, 140};
    g_PresentParams.FullScreen_RefreshRateInHz =
        (cfg.refreshIndex >= 0 && cfg.refreshIndex <= 6) ? rates[cfg.refreshIndex] : 0;
  }
}

// The antialiasing index counts the multisample types the adapter supports
// (the non-maskable type 1 aside); none when the index is past them.
void ChooseMultiSampleType(const DisplaySettings& cfg) {
  g_MultiSampleType = D3DMULTISAMPLE_NONE;
  int count = 0;
  for (int t = 0; t <= 16; t++) {
    if (t == 1) continue;
    if (FAILED(g_Direct3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, g_Colour32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5,
                                                      0, D3DMULTISAMPLE_TYPE(t), nullptr)))
      continue;
    if (count == cfg.antialiasingIndex) {
      g_MultiSampleType = D3DMULTISAMPLE_TYPE(t);
      break;
    }
    count++;
  }
  g_PresentParams.MultiSampleType = g_MultiSampleType;
}

// Makes the device, trying the colour and depth formats in turn, then again
// without the full-screen refresh rate. False when no combination works.
bool CreateDeviceWithFallbacks(SDL_Window* window, DWORD behaviour, const DisplaySettings& cfg) {
  for (;;) {
    bool full = !g_PresentParams.Windowed;
    g_PresentParams.PresentationInterval =
        (cfg.tripleBuffering && full) ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;
    g_PresentParams.EnableAutoDepthStencil = 1;
    g_PresentParams.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    g_PresentParams.BackBufferCount = (cfg.tripleBuffering && full) ? 2 : 1;
    g_BackBufferCount = int(g_PresentParams.BackBufferCount);
    struct Try {
      D3DFORMAT colour, depth;
      int bits, stencil;
    };
    const Try first = g_Colour32 ? Try{D3DFMT_A8R8G8B8, D3DFMT_D24S8, 32, 8} : Try{D3DFMT_R5G6B5, D3DFMT_D16, 16, 0};
    const Try tries[5] = {first,
                          {D3DFMT_R5G6B5, D3DFMT_D24S8, 16, 8},
                          {D3DFMT_X1R5G5B5, D3DFMT_D24S8, 15, 8},
                          {D3DFMT_R5G6B5, D3DFMT_D16, 16, 0},
                          {D3DFMT_X1R5G5B5, D3DFMT_D16, 15, 0}};
    for (const Try& t : tries)
      if (TryCreate(window, behaviour, t.colour, t.depth)) {
        g_ColourBits = t.bits;
        g_StencilBits = t.stencil;
        return true;
      }
    if (g_PresentParams.FullScreen_RefreshRateInHz == 0) return false;
    g_PresentParams.FullScreen_RefreshRateInHz = 0;
  }
}

// Which depth and texture formats the adapter takes (compressed ones only when
// texture compression is on).
void ProbeTextureFormats(const DisplaySettings& cfg) {
  D3DFORMAT adapter = g_PresentParams.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8
                                                                          : g_PresentParams.BackBufferFormat;
  auto ok = [&](DWORD usage, D3DFORMAT f) {
    return SUCCEEDED(g_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapter, usage, D3DRTYPE_TEXTURE, f)) ? 1 : 0;
  };
  DeviceFormatFlags& ff = g_FormatFlags;
  ff.depthDF24 = ok(D3DUSAGE_DEPTHSTENCIL, D3DFMT_DF24);
  ff.depthD24X8 = ok(D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24X8);
  if (ff.depthD24X8) ff.depthDF24 = 0;
  ff.dxt1 = cfg.textureCompression ? ok(0, D3DFMT_DXT1) : 0;
  ff.dxt3 = cfg.textureCompression ? ok(0, D3DFMT_DXT3) : 0;
  ff.dxt5 = cfg.textureCompression ? ok(0, D3DFMT_DXT5) : 0;
  ff.a8r8g8b8 = ok(0, D3DFMT_A8R8G8B8);
  ff.x8r8g8b8 = ok(0, D3DFMT_X8R8G8B8);
  ff.r8g8b8 = ok(0, D3DFMT_R8G8B8);
  ff.r5g6b5 = ok(0, D3DFMT_R5G6B5);
  ff.x1r5g5b5 = ok(0, D3DFMT_X1R5G5B5);
  ff.a16b16g16r16 = ok(0, D3DFMT_A16B16G16R16);
  ff.a16b16g16r16f = ok(0, D3DFMT_A16B16G16R16F);
  ff.p8 = ok(0, D3DFMT_P8);
}

// Self-shading starts off; bump mapping needs hardware transform.
void ApplyShadingSettings(RenderVars& rv) {
  GameConfig.selfShade = 0;
  if (g_HardwareTransform && GameConfig.bump) {
    rv.vshaders = GameConfig.bump;
  } else if (!g_HardwareTransform) {
    GameConfig.bumpLevel = 0;
    GameConfig.bump = 0;
    rv.vshaders = 0;
  }
}

// The occlusion box and start-up buffers, the render targets and the two quad
// index buffers (triangle pairs and fans).
void CreateSharedBuffers() {
  if (SUCCEEDED(RenderDevice->CreateIndexBuffer(144, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &OcclusionBoxIB, nullptr)))
    LiveIndexBuffers++;
  if (SUCCEEDED(RenderDevice->CreateVertexBuffer(96, g_DynamicBufferUsage, D3DFVF_XYZ, D3DPOOL_DEFAULT,
                                                 &StartupPositionVB, nullptr)))
    LiveVertexBuffers++;
  StartupLog("CreateMainObjects Start");
  CreateRenderTargets();
  StartupLog("CreateMainObjects End");
  if (SUCCEEDED(RenderDevice->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &StartupSmallVB, nullptr)))
    LiveVertexBuffers++;
  for (int i = 0; i < 2; i++) {
    if (SUCCEEDED(RenderDevice->CreateIndexBuffer(UINT(kQuadIndexBufferQuads * 12), 0, D3DFMT_INDEX16,
                                                  D3DPOOL_MANAGED, &QuadIndexBuffer[i], nullptr)))
      LiveIndexBuffers++;
    FillQuadIndices(QuadIndexBuffer[i], i == 1);
  }
}

// Sampler defaults, the fixed render states and the configured texture filter.
void SetStartupDeviceStates(IDirect3DDevice9* d, const DisplaySettings& cfg) {
  for (DWORD s = 0; s < 8; s++) {
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, s <= 2 ? D3DTEXF_NONE : D3DTEXF_POINT);
    if (s >= 1 && s <= 4) {
      d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
  }
  d->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, g_MaxAnisotropy);
  d->SetRenderState(D3DRS_DITHERENABLE, 1);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  bool wBuffer = g_PresentParams.AutoDepthStencilFormat == D3DFMT_D16 && g_StencilBits == 0;
  d->SetRenderState(D3DRS_ZENABLE, wBuffer ? D3DZB_USEW : D3DZB_TRUE);
  d->SetRenderState(D3DRS_LOCALVIEWER, 0);
  d->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  struct Filter {
    DWORD min0, mip0, min1;
  };
  const Filter filters[5] = {{D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR},
                             {D3DTEXF_ANISOTROPIC, D3DTEXF_POINT, D3DTEXF_ANISOTROPIC},
                             {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC},
                             {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                             {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC}};
  if (cfg.textureFilterIndex >= 0 && cfg.textureFilterIndex <= 4) {
    const Filter& f = filters[cfg.textureFilterIndex];
    d->SetSamplerState(0, D3DSAMP_MINFILTER, f.min0);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, f.mip0);
    d->SetSamplerState(1, D3DSAMP_MINFILTER, f.min1);
  }
  d->SetRenderState(D3DRS_NORMALIZENORMALS, 0);
  d->SetRenderState(D3DRS_SPECULARENABLE, 0);
}

// With post-processing the effect targets take the screen size and start black.
void ClearEffectTargets(IDirect3DDevice9* d) {
  if (!GameConfig.postProcessing) return;
  EffectTargetWidth = ScreenWidth;
  EffectTargetHeight = ScreenHeight;
  IDirect3DSurface9 *rt = nullptr, *ds = nullptr;
  d->GetRenderTarget(0, &rt);
  d->GetDepthStencilSurface(&ds);
  for (IDirect3DSurface9* s : {SceneColorTargetSurface, SceneDepthTargetSurface}) {
    if (!s) continue;
    d->SetRenderTarget(0, s);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
  }
  if (rt) d->SetRenderTarget(0, rt);
  d->SetDepthStencilSurface(ds);
  SafeRelease(rt);
  SafeRelease(ds);
}

// The main and shadow-map viewports, the save-game thumbnail surface, the
// projective texture bias matrix and multisample antialiasing.
void SetViewportsAndThumbnail(IDirect3DDevice9* d, const DisplaySettings& cfg) {
  g_MainViewport = {0, 0, UINT(ScreenWidth), UINT(ScreenHeight), 0.0f, 1.0f};
  d->SetViewport(&g_MainViewport);
  if (FAILED(d->CreateOffscreenPlainSurface(400, 300, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &ThumbnailSurface, nullptr)))
    d->CreateOffscreenPlainSurface(400, 300, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &ThumbnailSurface, nullptr);
  std::memset(g_TextureBiasMatrix, 0, sizeof g_TextureBiasMatrix);
  g_TextureBiasMatrix[0] = 0.5f;
  g_TextureBiasMatrix[5] = -0.5f;
  g_TextureBiasMatrix[12] = g_TextureBiasMatrix[13] = 0.5f;
  g_TextureBiasMatrix[14] = g_TextureBiasMatrix[15] = 1.0f;
  g_ShadowMapViewport = {0, 0, 256, 256, 0.0f, 1.0f};
  if (cfg.antialiasingIndex > 1) d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
  d->SetRenderState(D3DRS_LOCALVIEWER, 0);
}

}  // namespace

HRESULT InitDisplayDevice(SDL_Window* window, const DisplaySettings& cfg) {
  RenderVars& rv = g_RenderVars;
  // (A Direct3D object made beforehand is used as it is: tools and tests.)
  if (!g_Direct3D) g_Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!g_Direct3D) return E_FAIL;
  ReadAdapterCapabilities(cfg, rv);
  const DWORD behaviour = ChooseVertexProcessing();
  if (FAILED(g_Direct3D->GetAdapterDisplayMode(0, &g_DisplayMode))) return E_FAIL;
  FillPresentParameters(cfg);
  ChooseMultiSampleType(cfg);
  const bool created = CreateDeviceWithFallbacks(window, behaviour, cfg);
  if (!rv.toolMode) NoteAdapterName();
  if (!created) return E_FAIL;
  ProbeTextureFormats(cfg);
  ApplyShadingSettings(rv);
  CreateGeneratedTextures();
  CreateSharedBuffers();
  SetStartupDeviceStates(RenderDevice, cfg);
  ClearEffectTargets(RenderDevice);
  SetViewportsAndThumbnail(RenderDevice, cfg);
  SetDisplayGammaRamp(cfg.gamma);
  // The window shows black from here to the first frame, and the process's
  // first present is paid where the player waits for the window anyway: the
  // driver makes its code for the present's blit and the window's buffers
  // then (40 to 50 ms on the software rasteriser), which the first loading
  // screen or menu frame paid before.
  if (window && !rv.toolMode) {
    RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    RenderDevice->Present(nullptr, nullptr, nullptr, nullptr);
  }
  // The start's programs are built by a worker while the start goes on
  // where one can be (a draw that needs one first waits for it), else here.
  UseProgramList(kStartPrograms);
  if (!StartPrebuildingPrograms(kStartPrograms)) PrebuildPrograms(kStartPrograms);
  // Sound is started by the caller.
  return D3D_OK;
}

namespace {
std::string g_programList;  // the list the last PrebuildPrograms took up
}  // namespace

const std::string& ProgramListInUse() { return g_programList; }

void PrebuildPrograms(const std::string& list) {
  if (!RenderDevice) return;
  g_programList = list;
  const int built = RenderDevice->PrebuildPrograms(list);
  StartupLog(("Programs built ahead for \"" + list + "\": " + std::to_string(built)).c_str());
}

void UseProgramList(const std::string& list) {
  if (!RenderDevice) return;
  g_programList = list;
  RenderDevice->UseProgramList(list);
}

bool StartPrebuildingPrograms(const std::string& list) {
  if (!RenderDevice) return false;
  const int queued = RenderDevice->StartPrebuildingPrograms(list);
  if (queued >= 0) {
    StartupLog(("Programs being built ahead for \"" + list + "\" by a worker: " + std::to_string(queued)).c_str());
    return true;
  }
  static bool said = false;
  if (!said)
    StartupLog(queued == kProgramsCompiledPerContext
                   ? "Programs are built on the game thread: the driver compiles a program for each context "
                     "(a worker's build would be compiled again at its first draw)"
                   : "Programs are built on the game thread: no GL context sharing the display's can be made");
  said = true;
  return false;
}

void ReleaseDisplayDevice() {
  if (RenderDevice) {
    // None when every program was built ahead (by the start-up or the loads).
    const D3DProgramCacheStats programs = RenderDevice->GetProgramCacheStats();
    StartupLog(("Programs built at first use: " + std::to_string(programs.builtAtFirstUse)).c_str());
    // None in a start after a first one with the same driver.
    StartupLog(("Shaders compiled at their creation: " + std::to_string(programs.shaderCompiles)).c_str());
    if (!RenderDevice->SaveProgramList()) StartupLog("The list of programs to build ahead cannot be written");
    InvalidateObjects();
    ReleaseGeneratedTextures();
    ReleaseScreenFadeObjects();
    SafeRelease(UnitBoxMesh);
    SafeRelease(UnitSphereMesh);
    for (auto& ib : QuadIndexBuffer) SafeRelease(ib);
    SafeRelease(OcclusionBoxIB);
    SafeRelease(ThumbnailSurface);
    SafeRelease(StartupSmallVB);
    SafeRelease(StartupPositionVB);
    SafeRelease(RenderDevice);
  }
  SafeRelease(g_Direct3D);
}

void SetStageTextureTimesDiffuse(IDirect3DDevice9* d) {
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}
