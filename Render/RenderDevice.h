#pragma once
// The render device and what the display set-up settles about it once per run.
#include <string>

#include "Platform/D3D/D3D9.h"

// The renderer's console variables that are not configuration fields (those
// live in GameConfig, App/Config.h: "shadows", "smooth_shadows", "dof",
// "deffered", "occlude", "selfshade", "bump", the post-processing and HDR
// options ...). The console registers these by their names.
struct RenderVars {
  int ps = 11;           // "ps": pixel shader version x 10 used by the shaders
  int psCompanion = 11;  // its companion (11 when "ps" is 14, else equal)
  int vshaders = 1;      // "vshaders"
  uint8_t hdr = 1;       // "hdr": the level's HDR setting (each level load writes it)
  uint8_t hal_emt = 1;   // "hal_emt": particles through their vertex shader (set at shader creation)
  uint8_t fog = 0;       // "fog": the level's fog (each scene load writes it)
  uint8_t eyehdr = 1;    // "eyehdr": eye adaptation of the HDR pass
  int toolMode = 0;      // a tool mode is running
};
extern RenderVars g_RenderVars;

// Display settings from the configuration and the options dialog
// (DisplaySettingsFromConfig fills them from GameConfig).
struct DisplaySettings {
  int windowed = 1;
  int resolutionIndex = 1;  // 0..6: 640x480 .. 1600x1200
  int refreshIndex = 0;     // 0 default, 1..6: 60, 75, 85, 100, 120, 140 Hz
  int colour32 = 1;         // 32-bit colour asked for
  int tripleBuffering = 0;
  int antialiasingIndex = 0;
  int anisotropyIndex = 0;  // 0..8
  int textureFilterIndex = 0;
  int gamma = 0;            // 0..100
  int pixelShaderLevel = 4; // wanted level (lowered to what the hardware offers)
  int vertexShaderLevel = 1;
  int textureCompression = 1;
  int bumpMapping = 0;
  int bumpLevel = 0;
  int benchmark = 0;
  int clientWidth = 800, clientHeight = 600;  // the window's client area (windowed)
};

struct DeviceFormatFlags {
  int depthDF24 = 0, depthD24X8 = 0, dxt1 = 0, dxt3 = 0, dxt5 = 0, a8r8g8b8 = 0, x8r8g8b8 = 0, r8g8b8 = 0,
      r5g6b5 = 0, x1r5g5b5 = 0, a16b16g16r16 = 0, a16b16g16r16f = 0, p8 = 0;
};

extern IDirect3D9* g_Direct3D;
extern IDirect3DDevice9* RenderDevice;
// Where the game's device keeps its linked shader programs between runs (in
// the game folder).
inline constexpr const char* kProgramBinaryFolder = "cache/programs";
inline constexpr const char* kImageListFile = "cache/images.list";
// The list of programs the start-up draws with (the loading screen, the menus).
inline constexpr const char* kStartPrograms = "start";
// Builds ahead every program the kept list names under `list` (the ones the
// past runs drew with under it), and lists the programs first drawn with from
// now on under it; the start-up and every level load call it.
void PrebuildPrograms(const std::string& list);
// Starts building them on a worker thread (a GL context of its own sharing
// the display's objects) while the caller goes on: the next PrebuildPrograms,
// or a draw that needs one of them, takes them. False (said once in the
// start-up log) when no such context can be made: nothing started.
bool StartPrebuildingPrograms(const std::string& list);
// Programs first drawn with from now on are listed under `list`, nothing built.
void UseProgramList(const std::string& list);
// The list the last PrebuildPrograms or UseProgramList took up (empty before the first).
const std::string& ProgramListInUse();
extern D3DCAPS9 g_DeviceCaps;
extern char g_AdapterDescription[512];
extern D3DPRESENT_PARAMETERS g_PresentParams;
extern D3DDISPLAYMODE g_DisplayMode;
extern float ScreenWidth, ScreenHeight;
extern int g_Colour32, g_ColourBits, g_StencilBits, g_BackBufferCount;
extern D3DMULTISAMPLE_TYPE g_MultiSampleType;
extern int g_HardwareTransform;
extern DWORD g_DynamicBufferUsage, g_DynamicLockFlags;
extern DWORD g_MaxSimultaneousTextures;
extern int g_UserClipPlanes;
extern int g_PixelShaderLevel, g_ShaderModel3, g_VertexShaderLevel;
extern DeviceFormatFlags g_FormatFlags;
extern DWORD g_MaxAnisotropy;
extern IDirect3DIndexBuffer9* QuadIndexBuffer[2];
extern IDirect3DIndexBuffer9* OcclusionBoxIB;
extern IDirect3DVertexBuffer9* StartupPositionVB;  // 96 bytes, default pool
extern IDirect3DVertexBuffer9* StartupSmallVB;     // 16 bytes, managed
extern IDirect3DSurface9* ThumbnailSurface;
extern D3DVIEWPORT9 g_MainViewport, g_ShadowMapViewport;
extern float g_TextureBiasMatrix[16];
extern D3DGAMMARAMP g_GammaRamp;

// The shadow-texture size from the shading quality: 64, 128, 256 or 512.
uint32_t ShadowTextureSize();

// Live counts of device objects (diagnostics only).
extern int LiveVertexBuffers, LiveIndexBuffers, LiveTextures, LiveSurfaces;

// Number of quads the two shared quad index buffers hold (all are filled).
constexpr int kQuadIndexBufferQuads = 8192;

// The Direct3D half of start-up: creates the Direct3D object and the device
// (with its fallbacks), reads the capabilities and formats, makes the shared
// buffers and the render targets and sets the default states and gamma.
// `window` may be null (a hidden window is made). Returns E_FAIL when no
// Direct3D object, display mode or device can be had.
HRESULT InitDisplayDevice(SDL_Window* window, const DisplaySettings& settings);
// The settings from GameConfig; a window gives the client size used windowed.
DisplaySettings DisplaySettingsFromConfig(SDL_Window* window = nullptr);
// Registers the console variables of RenderVars by their names.
void RegisterRenderConsoleVars();
// Releases the device objects, the device and the Direct3D object.
void ReleaseDisplayDevice();

// Stage 0 colour and alpha = texture x diffuse: the usual stage of the
// effects, the fonts and the dialogs.
void SetStageTextureTimesDiffuse(IDirect3DDevice9* d);

// The gamma ramp entry i of gamma value g (0..100), in single precision:
// (i / 255) to the power 1 - g / 100, x 255, x 256, truncated. Gamma is built
// as at most GAMMA_RAMP_MAX.
constexpr int GAMMA_RAMP_MAX = 90;
WORD GammaRampEntry(int gamma, int i);
// Builds g_GammaRamp from gamma g and hands it to the display (swap chain 0,
// no calibration); logs once when the device applies it in place of the display.
void SetDisplayGammaRamp(int gamma);
