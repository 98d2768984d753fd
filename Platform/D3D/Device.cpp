// The device: creation, life cycle, targets, states and drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3D/DeviceGL.h"
#include "Platform/D3D/DrawHold.h"
#include "Platform/DriverThread.h"
#include "Platform/MathHelpers.h"

// ---- Direct3D object ---------------------------------------------------------------

static bool g_drawingHeld = false;
// While held, Draw, Clear, StretchRect and the two UP draws return D3D_OK without touching GL, so
// callers go on as if the work were done. The flag belongs to the process, not to one device.
// Present, ProcessVertices and the state setters do not test it, so states set while held still
// apply to later draws.
void HoldDeviceDrawing(bool held) { g_drawingHeld = held; }
bool DeviceDrawingHeld() { return g_drawingHeld; }

// Devices whose driver work is queued to the driver's thread (see
// FinishQueuedDriverWork).
static std::vector<DeviceGL*>& QueuedDevices() {
  // The list is allocated once and not freed, so code that runs during process exit can still walk
  // it after other statics are gone. A device enters it at the end of its GL set-up and leaves it
  // as the first step of its destructor.
  static std::vector<DeviceGL*>* devices = new std::vector<DeviceGL*>();  // outlives every exit handler
  return *devices;
}

void FinishQueuedDriverWork() {
  // Each listed device is entered through a ContextScope because glFinish acts on the context that
  // is current. The call returns when that device's queued commands have been carried out. With no
  // queued device the loop does nothing.
  for (DeviceGL* d : QueuedDevices()) {
    ContextScope scope(*d);
    glFinish();
  }
}

// Returns null for a foreign SDK version or when SDL video cannot start. If the program already
// brought video up, that set-up is used as it stands and no driver thread is asked for here. The
// constructor of the device later reads that wish back through DriverThreadAsked.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) {
    // The wish is made before SDL_InitSubSystem, and only on the path where this call starts video
    // itself. Keep this order, since the request is meant for the driver that video start-up
    // brings in.
    AskForDriverThread();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  }
  return new IDirect3D9();
}

IDirect3D9::IDirect3D9() = default;
IDirect3D9::~IDirect3D9() = default;

uint8_t g_D3DForceAllStates = 0;

// SDL keeps these attributes globally and reads them when a window or context is made, so they
// must be set before SDL_CreateWindow and SDL_GL_CreateContext. Both places that make a context,
// the device constructor and GetAdapterIdentifier, call this first. The core 3.3 asked for here
// matches the version test in the constructor.
void SetContextAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
#ifndef NDEBUG
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
#endif
}

// GL errors and serious warnings reported by the driver (debug builds, or any
// build with KAVEL_GL_DEBUG=1 in the environment).
static void GLAPIENTRY LogGLMessage(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei, const GLchar* message,
                                    const void*) {
  // Errors pass at any severity, other messages only at high severity. A performance hint of
  // medium severity, for instance, is dropped, while a high one is printed as a warning.
  if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH) return;
  std::fprintf(stderr, "kavel: GL %s %u: %s\n", type == GL_DEBUG_TYPE_ERROR ? "error" : "warning", id, message);
}

// True when installed (the driver then reports at each call, on this thread).
static bool InstallGLDebugLog() {
  // The build type gives the default and the environment variable overrides it both ways: the text
  // 0 switches the log off even in a debug build, and other text switches it on in a release
  // build. The result matters beyond logging, because the constructor leaves the queued mode off
  // when the log is installed.
  bool want = false;
#ifndef NDEBUG
  want = true;
#endif
  if (const char* e = std::getenv("KAVEL_GL_DEBUG")) want = std::strcmp(e, "0") != 0;
  if (!want) return false;
  // Debug output is core since GL 4.3; below that the KHR_debug extension must supply it. Without
  // either the entry points cannot be called, so the log is given up with one line on stderr.
  if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) {
    std::fprintf(stderr, "kavel: the GL driver has no debug output; GL errors are not logged\n");
    return false;
  }
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(LogGLMessage, nullptr);
  return true;
}

// The strings are read once and kept, so a later device does not replace them. A context must be
// current, since glGetString answers for the current one. The null test in the helper matters
// because a std::string cannot be built from a null pointer.
void IDirect3D9::NoteDriver() {
  if (!glVendor.empty()) return;
  auto text = [](GLenum name) {
    const GLubyte* t = glGetString(name);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  glVendor = text(GL_VENDOR);
  glRenderer = text(GL_RENDERER);
  glVersion = text(GL_VERSION);
}

// Only adapter 0 exists. The driver strings come from the cache that NoteDriver fills, so the
// hidden window below is made at most until one attempt succeeds. If no context can be had the
// cache stays empty and the call answers D3DERR_NOTAVAILABLE, leaving the caller's structure
// untouched.
HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
  if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
  if (glVendor.empty()) {
    // No device yet: a hidden window's context tells which driver GL gives us.
    SDL_Window* prevWindow = SDL_GL_GetCurrentWindow();
    // The window and context current before the probe are remembered and put back afterwards.
    // Without this a caller that already draws with its own context would find none current, and
    // its next GL calls would go nowhere.
    SDL_GLContext prevContext = SDL_GL_GetCurrentContext();
    SetContextAttributes();
    if (SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
      if (SDL_GLContext c = SDL_GL_CreateContext(w)) {
        NoteDriver();
        // The context is released from the thread before it is deleted, and the window goes last
        // because the context was made for it.
        SDL_GL_MakeCurrent(w, nullptr);
        SDL_GL_DeleteContext(c);
      }
      SDL_DestroyWindow(w);
    }
    if (prevContext) SDL_GL_MakeCurrent(prevWindow, prevContext);
  }
  if (glVendor.empty()) return D3DERR_NOTAVAILABLE;
  std::memset(id, 0, sizeof *id);
  std::snprintf(id->Driver, sizeof id->Driver, "OpenGL %s", glVersion.c_str());
  std::snprintf(id->Description, sizeof id->Description, "%s (%s)", glRenderer.c_str(), glVendor.c_str());
  std::snprintf(id->DeviceName, sizeof id->DeviceName, "DISPLAY1");
  return D3D_OK;
}

// The mode starts with a fallback of 1024 x 768 at 60 Hz and the desktop's values replace it when
// SDL can tell them. A refresh rate of 0, which SDL uses for unknown, becomes 60 so that callers
// may divide by it.
HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  SDL_DisplayMode dm{};
  mode->Width = 1024;
  mode->Height = 768;
  mode->RefreshRate = 60;
  if (SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0) {
    mode->Width = UINT(dm.w);
    mode->Height = UINT(dm.h);
    mode->RefreshRate = dm.refresh_rate > 0 ? UINT(dm.refresh_rate) : 60;
  }
  mode->Format = D3DFMT_X8R8G8B8;
  // The desktop format is reported as 32-bit unless that format is on the refused list. Then the
  // 16-bit format is named instead, so the mode does not offer what CheckDeviceFormat and
  // CreateDevice turn down.
  for (D3DFORMAT f : refusedFormats)
    if (f == D3DFMT_X8R8G8B8) mode->Format = D3DFMT_R5G6B5;
  return D3D_OK;
}

// The numbers are fixed rather than asked from GL, and several mirror limits enforced elsewhere in
// the device: 8192 texels a side in the texture creators, four streams in SetStreamSource, eight
// lights, six clip planes, four targets and 256 vertex constants. Change such a limit in both
// places. Fields not named here stay 0.
HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) {
  if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
  std::memset(caps, 0, sizeof *caps);
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
  caps->TextureCaps = D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP;
  caps->TextureOpCaps = D3DTEXOPCAPS_BUMPENVMAP;
  caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
  caps->MaxAnisotropy = 16;
  caps->MaxTextureBlendStages = 8;
  caps->MaxSimultaneousTextures = 8;
  caps->MaxActiveLights = 8;
  caps->MaxUserClipPlanes = 6;
  caps->MaxStreams = 4;
  caps->MaxPrimitiveCount = 0xFFFFF;
  caps->MaxVertexIndex = 0xFFFFFF;
  caps->VertexShaderVersion = D3DVS_VERSION(2, 0);
  caps->MaxVertexShaderConst = 256;
  caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
  caps->NumSimultaneousRTs = 4;
  return D3D_OK;
}

// The tests go from the strictest to the most general: refused formats, depth use, formats left
// out altogether, compressed ones, those without a known texel size, then the list of colour
// formats that can be drawn into. A DXT texture, for example, is accepted for sampling but turned
// down with the render target usage.
HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE rtype,
                                      D3DFORMAT format) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  for (D3DFORMAT f : refusedFormats)
    if (f == format) return D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_DEPTHSTENCIL) {
    // Depth buffers yes; depth textures (sampled shadow maps) are not offered.
    if (rtype == D3DRTYPE_SURFACE &&
        (format == D3DFMT_D24S8 || format == D3DFMT_D16 || format == D3DFMT_D24X8 || format == D3DFMT_D32))
      return D3D_OK;
    return D3DERR_NOTAVAILABLE;
  }
  if (format == D3DFMT_P8 || format == D3DFMT_DF24) return D3DERR_NOTAVAILABLE;
  if (D3DFormatIsCompressed(format)) return (usage & D3DUSAGE_RENDERTARGET) ? D3DERR_NOTAVAILABLE : D3D_OK;
  if (D3DFormatBytes(format) == 0) return D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_RENDERTARGET) {
    switch (format) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
      case D3DFMT_R5G6B5:
      case D3DFMT_A16B16G16R16:
      case D3DFMT_A16B16G16R16F:
      case D3DFMT_G16R16F:
      case D3DFMT_R32F:
      case D3DFMT_R16F:
      case D3DFMT_G32R32F:
      case D3DFMT_A32B32G32R32F:
        return D3D_OK;
      default:
        return D3DERR_NOTAVAILABLE;
    }
  }
  return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE ms,
                                               DWORD* quality) {
  if (quality) *quality = 1;
  return ms == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) { return D3D_OK; }

// The order of the early exits matters to the counters: a call with bad arguments is not counted
// in createCalls, while a forced failure is, and it uses up one of failNextCreates. With
// failNextCreates at 2, the next two valid calls fail and the third goes on to make a device.
HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, SDL_Window* window, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device) {
  if (!device || !pp || adapter != 0) return D3DERR_INVALIDCALL;
  *device = nullptr;
  createCalls++;
  if (failNextCreates > 0) {
    failNextCreates--;
    return D3DERR_NOTAVAILABLE;
  }
  for (D3DFORMAT f : refusedFormats)
    if (f == pp->BackBufferFormat || (pp->EnableAutoDepthStencil && f == pp->AutoDepthStencilFormat))
      return D3DERR_NOTAVAILABLE;
  // The device constructor cannot return an error, so it leaves created() false when a step fails.
  // The half-built object is then dropped through Release, and its destructor frees whatever had
  // been made. The caller's pointer stays null in that case.
  auto* dev = new IDirect3DDevice9(this, window ? window : pp->hDeviceWindow, behaviorFlags, *pp);
  if (!dev->created()) {
    dev->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *device = dev;
  return D3D_OK;
}

// ---- Device --------------------------------------------------------------------

IDirect3DDevice9::IDirect3DDevice9(IDirect3D9* d3d, SDL_Window* window, DWORD behaviorFlags,
                                   const D3DPRESENT_PARAMETERS& pp)
    : d3d_(d3d), gl_(new DeviceGL) {
  // The counter gives each device a number of its own, starting at 1. Unlike the object's address,
  // the number is not used again after a device is destroyed.
  static uint64_t devicesMade = 0;
  uniqueId_ = ++devicesMade;
  d3d_->AddRef();
  DeviceGL& d = *gl_;
  d.pp = pp;
  d.behavior = behaviorFlags;
  // Zero sizes and an unknown format are replaced before anything reads them, since the window,
  // the viewport, the scissor rectangle and the back buffer are all made from these values. Reset
  // applies the same defaults, so the two places must agree.
  if (d.pp.BackBufferWidth == 0) d.pp.BackBufferWidth = 800;
  if (d.pp.BackBufferHeight == 0) d.pp.BackBufferHeight = 600;
  if (d.pp.BackBufferFormat == D3DFMT_UNKNOWN) d.pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  SetContextAttributes();
  if (window) {
    d.window = window;
  } else {
    // With no window given the device makes a hidden one, only to have something to make a context
    // for. The ownWindow flag makes the destructor destroy it, lets Reset resize it, and tells
    // ApplyPresentInterval that there is no display refresh to wait for.
    d.window = SDL_CreateWindow("Kavel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                int(d.pp.BackBufferWidth), int(d.pp.BackBufferHeight),
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    d.ownWindow = true;
  }
  if (!d.window) return;
  d.context = SDL_GL_CreateContext(d.window);
  if (!d.context) return;
  SDL_GL_MakeCurrent(d.window, d.context);
  // The shaders and entry points used here need GL 3.3. Leaving at this point, before any object
  // is made, still leaves a context behind, which the destructor deletes.
  if (epoxy_gl_version() < 33) return;
  d3d_->NoteDriver();
  // Synchronous debug output keeps the driver's work on this thread.
  const bool debugLog = InstallGLDebugLog();
  // Queued mode needs three things at once: no synchronous debug log, a driver thread that was
  // asked for, and Mesa named in the version string, which NoteDriver has just read. The flag
  // later changes how FencePresentedFrame and RingSpace learn that the driver has finished with
  // memory.
  d.queued = !debugLog && DriverThreadAsked() && d3d_->glVersion.find("Mesa") != std::string::npos;
  d.ApplyPresentInterval();
  d.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  d.clearTexture = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture");
  d.textureStorage = epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
  d.anisotropic = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                  epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  glGenVertexArrays(1, &d.vao);
  // A core profile refuses vertex attribute set-up and draws without a vertex array object. One
  // object stays bound and its attributes are changed as draws need.
  glBindVertexArray(d.vao);
  glGenFramebuffers(1, &d.fbo);
  glGenFramebuffers(1, &d.readFbo);
  glGenFramebuffers(1, &d.writeFbo);
  glGenBuffers(1, &d.upVbo);
  glGenBuffers(1, &d.upIbo);
  glGenSamplers(16, d.samplers);
  // Rows are handed to GL tightly packed. With GL's default alignment of 4, a 16-bit texture 3
  // texels wide has 6-byte rows that GL would step through as 8 bytes, skewing the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glEnable(GL_PROGRAM_POINT_SIZE);
  // The starting ramp changes nothing. Multiplying by 257 spreads 0 to 255 evenly over 16 bits: 0
  // stays 0, 128 becomes 32896 and 255 becomes 65535, and the high byte of each entry is its own
  // index.
  for (int i = 0; i < 256; i++) d.gamma.red[i] = d.gamma.green[i] = d.gamma.blue[i] = WORD(i * 257);
  d.MakeTexelRingStorage();
  // The device is listed once its GL objects exist, before the back buffer is made. If
  // CreateBackBuffer then fails, the destructor still takes it off the list.
  if (d.queued) QueuedDevices().push_back(&d);
  if (!CreateBackBuffer()) return;
  ResetStates();
  created_ = true;
}

// Tears down in dependency order: first off the queued list so nobody enters a dying device, then
// the GL objects with this context current, then the context, the window made here, and last the
// reference on the Direct3D object. A device that failed during creation passes through here as
// well, so each part is tested before use.
IDirect3DDevice9::~IDirect3DDevice9() {
  DeviceGL& d = *gl_;
  auto& queued = QueuedDevices();
  queued.erase(std::remove(queued.begin(), queued.end(), &d), queued.end());
  SaveProgramList();  // the programs this run listed are built ahead by the next
  if (d.context) {
    // Another device's context that is current stays current afterwards.
    SDL_Window* otherWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext other = SDL_GL_GetCurrentContext();
    // If the context that is current is this device's own, nothing is put back at the end, because
    // that context is about to be deleted.
    if (other == d.context) other = nullptr;
    SDL_GL_MakeCurrent(d.window, d.context);
    if (d.worker) {
      // The worker is stopped while the context is still alive. Programs it had finished, but
      // which the device had not taken over, come back in the list from Stop and are deleted here,
      // since nothing else refers to them.
      for (ProgramBuild& b : d.worker->Stop())
        if (b.program.program) glDeleteProgram(b.program.program);
      d.worker.reset();
    }
    d.kept.closed = true;
    d.kept.DropAll();
    for (auto& s : d.streams) s.vb = nullptr;
    d.indices = nullptr;
    for (auto& t : d.textures) t = nullptr;
    SafeRelease(d.vs);
    SafeRelease(d.ps);
    SafeRelease(d.decl);
    // The table holds one reference on each declaration made for a vertex format. SetFVF takes a
    // second one for the declaration in use, which the SafeRelease of decl above has given back.
    for (auto& kv : d.fvfDecls) kv.second->Release();
    d.fvfDecls.clear();
    for (auto& r : d.rt) SafeRelease(r);
    SafeRelease(d.ds);
    ReleaseBackBuffer();
    SafeRelease(d.upVertices);
    SafeRelease(d.upIndices);
    d.ReleaseRing();
    // The store is the one place the GL programs are deleted from. The lookup tables cleared after
    // it are emptied without deleting anything, and the current pointer is reset so that it does
    // not point into the emptied store.
    for (GLProgram& p : d.programStore)
      if (p.program) glDeleteProgram(p.program);
    d.programStore.clear();
    d.freePrograms.clear();
    d.programs.clear();
    d.ForgetRecentPrograms();
    d.shaderPairs.clear();
    d.current = nullptr;
    for (auto& kv : d.feedbackPrograms) glDeleteProgram(kv.second.program);
    d.feedbackPrograms.clear();
    glDeleteSamplers(16, d.samplers);
    for (auto& f : d.frameFences) glDeleteSync(f.second);
    d.frameFences.clear();
    if (d.gammaProgram) glDeleteProgram(d.gammaProgram);
    if (d.gammaLut) glDeleteTextures(1, &d.gammaLut);
    glDeleteBuffers(1, &d.upVbo);
    glDeleteBuffers(1, &d.upIbo);
    d.ReleaseTexelRing();
    if (d.unpackBuffer) glDeleteBuffers(1, &d.unpackBuffer);
    if (d.zeroBuffer) glDeleteBuffers(1, &d.zeroBuffer);
    d.unpackBuffer = d.zeroBuffer = 0;
    d.zeroBytes = 0;
    if (!d.spareTextureNames.empty())
      glDeleteTextures(GLsizei(d.spareTextureNames.size()), d.spareTextureNames.data());
    if (!d.spareBufferNames.empty()) glDeleteBuffers(GLsizei(d.spareBufferNames.size()), d.spareBufferNames.data());
    d.spareTextureNames.clear();
    d.spareBufferNames.clear();
    glDeleteFramebuffers(1, &d.fbo);
    glDeleteFramebuffers(1, &d.readFbo);
    glDeleteFramebuffers(1, &d.writeFbo);
    glDeleteVertexArrays(1, &d.vao);
    // The context is taken off the thread before it is deleted; GL puts off deleting a context
    // that is still current. The other device's context can then be made current again.
    SDL_GL_MakeCurrent(d.window, nullptr);
    SDL_GL_DeleteContext(d.context);
    if (other) SDL_GL_MakeCurrent(otherWindow, other);
  }
  if (d.ownWindow && d.window) SDL_DestroyWindow(d.window);
  d3d_->Release();
}

bool IDirect3DDevice9::MakeCurrent() { return gl_->context && SDL_GL_MakeCurrent(gl_->window, gl_->context) == 0; }

// Makes the back buffer and, if asked for, the depth buffer, and binds them as target 0 and depth
// target. Two references are held on each: one in backBuffer or autoDepth for the device itself,
// one in the binding slot. SetRenderTarget can thus give up the slot without destroying the
// surface. On failure everything is released and no target is bound.
bool IDirect3DDevice9::CreateBackBuffer() {
  DeviceGL& d = *gl_;
  // The flag is up only while the device makes objects for itself. Reset tests the count of live
  // default-pool objects while these surfaces still exist, so they must not be part of that count
  // or no Reset could succeed.
  g_D3DInternalCreate = true;
  d.backBuffer = new IDirect3DSurface9(this, IDirect3DSurface9::RenderTarget, d.pp.BackBufferWidth,
                                       d.pp.BackBufferHeight, d.pp.BackBufferFormat, D3DPOOL_DEFAULT);
  if (d.pp.EnableAutoDepthStencil)
    d.autoDepth = new IDirect3DSurface9(this, IDirect3DSurface9::DepthStencil, d.pp.BackBufferWidth,
                                        d.pp.BackBufferHeight, d.pp.AutoDepthStencilFormat, D3DPOOL_DEFAULT);
  g_D3DInternalCreate = false;
  if (!d.backBuffer->owner()) {
    ReleaseBackBuffer();
    return false;
  }
  for (auto& r : d.rt) SafeRelease(r);
  SafeRelease(d.ds);
  d.rt[0] = d.backBuffer;
  d.rt[0]->AddRef();
  if (d.autoDepth) {
    d.ds = d.autoDepth;
    d.ds->AddRef();
  }
  d.targetsDirty = true;
  return true;
}

void IDirect3DDevice9::ReleaseBackBuffer() {
  DeviceGL& d = *gl_;
  for (auto& r : d.rt) SafeRelease(r);
  SafeRelease(d.ds);
  SafeRelease(d.backBuffer);
  SafeRelease(d.autoDepth);
}

static float DW2F(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

// Puts the device into its starting condition, for a new device and again after each successful
// Reset. The cached values are written directly instead of through the setters, so the end of the
// function marks everything for sending. It needs pp and the back buffer settled first, because
// the viewport, scissor and depth default come from there.
void IDirect3DDevice9::ResetStates() {
  DeviceGL& d = *gl_;
  std::memset(d.rs, 0, sizeof d.rs);
  // Depth testing starts on only when the device was asked to make a depth buffer of its own.
  // SendDepth also needs a depth surface bound, so this state alone does not turn the test on.
  d.rs[D3DRS_ZENABLE] = d.pp.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  d.rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  d.rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  d.rs[D3DRS_ZWRITEENABLE] = 1;
  d.rs[D3DRS_LASTPIXEL] = 1;
  d.rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  d.rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  d.rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  d.rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  d.rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  d.rs[D3DRS_FOGSTART] = F2DW(0.0f);
  d.rs[D3DRS_FOGEND] = F2DW(1.0f);
  d.rs[D3DRS_FOGDENSITY] = F2DW(1.0f);
  d.rs[D3DRS_STENCILFAIL] = d.rs[D3DRS_STENCILZFAIL] = d.rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  d.rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  d.rs[D3DRS_CCW_STENCILFAIL] = d.rs[D3DRS_CCW_STENCILZFAIL] = d.rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  d.rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  d.rs[D3DRS_STENCILMASK] = d.rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  d.rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  d.rs[D3DRS_CLIPPING] = 1;
  d.rs[D3DRS_LIGHTING] = 1;
  d.rs[D3DRS_COLORVERTEX] = 1;
  d.rs[D3DRS_LOCALVIEWER] = 1;
  d.rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  d.rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  d.rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  d.rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  d.rs[D3DRS_POINTSIZE] = F2DW(1.0f);
  d.rs[D3DRS_POINTSIZE_MIN] = F2DW(1.0f);
  d.rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  d.rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  d.rs[D3DRS_COLORWRITEENABLE] = d.rs[D3DRS_COLORWRITEENABLE1] = d.rs[D3DRS_COLORWRITEENABLE2] =
      d.rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  d.rs[D3DRS_BLENDOP] = d.rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  d.rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  d.rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  d.rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
  for (int s = 0; s < 8; s++) {
    std::memset(d.tss[s], 0, sizeof d.tss[s]);
    // Stage 0 starts by multiplying texture and current colour and the other stages start off, so
    // with nothing else set the fixed pixel pipeline ends after the first texture. Each stage
    // reads the texture coordinate set of its own number.
    d.tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    d.tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    d.tss[s][D3DTSS_COLORARG1] = d.tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    d.tss[s][D3DTSS_COLORARG2] = d.tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    d.tss[s][D3DTSS_COLORARG0] = d.tss[s][D3DTSS_ALPHAARG0] = d.tss[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
    d.tss[s][D3DTSS_TEXCOORDINDEX] = DWORD(s);
    d.texMat[s] = D3DXMATRIX();
  }
  for (int s = 0; s < 16; s++) {
    std::memset(d.samp[s], 0, sizeof d.samp[s]);
    d.samp[s][D3DSAMP_ADDRESSU] = d.samp[s][D3DSAMP_ADDRESSV] = d.samp[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    d.samp[s][D3DSAMP_MAGFILTER] = d.samp[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    d.samp[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    d.samp[s][D3DSAMP_MAXANISOTROPY] = 1;
    d.samplerDirty[s] = true;
    d.textures[s] = nullptr;
  }
  d.world = d.view = d.proj = D3DXMATRIX();
  std::memset(&d.material, 0, sizeof d.material);
  std::memset(d.lights, 0, sizeof d.lights);
  for (bool& b : d.lightOn) b = false;
  std::memset(d.clipPlanes, 0, sizeof d.clipPlanes);
  std::memset(d.vsConst, 0, sizeof d.vsConst);
  std::memset(d.psConst, 0, sizeof d.psConst);
  // The generation numbers tell the uniform upload that the constants differ from what a program
  // last received. Clearing the arrays alone would leave programs with the old values.
  d.vsConstGen++;
  d.psConstGen++;
  for (auto& s : d.streams) s = StreamSource{};
  d.indices = nullptr;
  SafeRelease(d.vs);
  SafeRelease(d.ps);
  SafeRelease(d.decl);
  d.fvf = 0;
  d.viewport = {0, 0, d.pp.BackBufferWidth, d.pp.BackBufferHeight, 0.0f, 1.0f};
  d.scissor = {0, 0, int32_t(d.pp.BackBufferWidth), int32_t(d.pp.BackBufferHeight)};
  // The whole cache was changed behind the setters' backs, so all state blocks, the program choice
  // and the fixed-function uniforms are marked as changed. The next draw then sends or picks them
  // afresh.
  d.dirtyBlocks = kStateAll;
  d.ffDirty = true;
  d.ffGeneration++;
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** d3d) {
  d3d_->AddRef();
  *d3d = d3d_;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) { return d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps); }
HRESULT IDirect3DDevice9::GetDisplayMode(UINT, D3DDISPLAYMODE* mode) {
  HRESULT hr = d3d_->GetAdapterDisplayMode(0, mode);
  // A full-screen device reports the size of its back buffer as the display mode, while the
  // refresh rate and format still come from the desktop. A windowed device reports the desktop as
  // it is.
  if (SUCCEEDED(hr) && !gl_->pp.Windowed) {
    mode->Width = gl_->pp.BackBufferWidth;
    mode->Height = gl_->pp.BackBufferHeight;
  }
  return hr;
}

// The ramp is kept, then offered to the window. Only if the window does not take it, and the ramp
// would change something, does the device apply it itself in Present and in read-backs. A window
// that takes the ramp must not get it twice, which is why the two ways exclude each other.
void IDirect3DDevice9::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* ramp) {
  if (!ramp) return;
  DeviceGL& d = *gl_;
  d.gamma = *ramp;
  // The window's gamma follows the ramp where the display allows it. A window
  // that takes none (no display, a hidden window of our own) leaves the ramp
  // to the device: it then goes into the frames presented and read back.
  const bool taken = !d.ownWindow && d.window &&
                     SDL_SetWindowGammaRamp(d.window, ramp->red, ramp->green, ramp->blue) == 0;
  bool identity = true;
  for (int i = 0; i < 256 && identity; i++) {
    // Only the high bytes are compared, since 8-bit colours cannot show a finer difference. Entry
    // 128 counts as unchanged for any value from 32768 to 33023, so both the i * 257 ramp and an i
    // * 256 ramp are identities and skip the gamma pass.
    const int want = i * 256;
    for (const WORD* channel : {ramp->red, ramp->green, ramp->blue})
      if (channel[i] >> 8 != want >> 8) identity = false;
  }
  d.gammaByDevice = !taken && !identity;
  // The table texture exists only after the first gamma pass, so here it is refreshed in place. If
  // the pass has not run yet, PresentThroughGamma fills the table from the stored ramp when it
  // makes it.
  if (d.gammaByDevice && d.gammaLut) {
    uint16_t texels[256 * 4];
    for (int i = 0; i < 256; i++) {
      texels[i * 4 + 0] = ramp->red[i];
      texels[i * 4 + 1] = ramp->green[i];
      texels[i * 4 + 2] = ramp->blue[i];
      texels[i * 4 + 3] = 65535;
    }
    // Unit 15 is the uploads' own; the units the draws track stay as they are.
    glActiveTexture(GL_TEXTURE0 + 15);
    glBindTexture(GL_TEXTURE_2D, d.gammaLut);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_SHORT, texels);
  }
}
bool IDirect3DDevice9::AppliesGammaRamp() const { return gl_->gammaByDevice; }
void IDirect3DDevice9::ApplyGammaToReadBack(const IDirect3DBaseTexture9* source, D3DFORMAT format,
                                            std::vector<uint8_t>& bytes) const {
  const DeviceGL& d = *gl_;
  // Only read-backs of the back buffer get the ramp; other textures return what was drawn. Reading
  // pixels thus shows the same colours as the window does when the device applies the ramp.
  if (!d.gammaByDevice || !d.backBuffer || source != d.backBuffer->owner()) return;
  if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return;
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    // The two formats accepted lie in memory as blue, green, red, alpha, so byte 0 goes through
    // the blue channel of the ramp. The 16-bit result is cut back to its high byte: with the
    // starting ramp 128 gives 32896, and 32896 >> 8 is 128 again. Alpha in byte 3 is left as it
    // is.
    bytes[i + 0] = uint8_t(d.gamma.blue[bytes[i + 0]] >> 8);
    bytes[i + 1] = uint8_t(d.gamma.green[bytes[i + 1]] >> 8);
    bytes[i + 2] = uint8_t(d.gamma.red[bytes[i + 2]] >> 8);
  }
}

// The back buffer drawn into the window through the gamma ramp: one full-window
// triangle whose fragments look their colour up in a 256 x 1 table. The states
// it touches are sent again before the next draw.
void DeviceGL::PresentThroughGamma(GLuint source, int width, int height) {
  // The program and its table are made at the first use and kept. A failure is remembered too, so
  // the compile is not tried again and the message is not printed at every frame; the function
  // then returns without drawing.
  if (!gammaProgram && !gammaProgramFailed) {
    std::string log;
    // The three corners come from gl_VertexID alone, without a buffer: 0, 1 and 2 give (-1,-1),
    // (3,-1) and (-1,3), a triangle that covers the whole window. The vertical coordinate is
    // turned over, so p.y of 1 reads v of 0: the back buffer's first row in memory is the top of
    // the picture.
    const GLuint vs = CompileGLShader(GL_VERTEX_SHADER,
                                      "#version 330 core\nout vec2 uv;\nvoid main() {\n"
                                      "  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);\n"
                                      "  uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);\n  gl_Position = vec4(p, 0.0, 1.0);\n}\n",
                                      &log);
    // A colour is rounded to a step from 0 to 255 and moved to the middle of its texel. A value of
    // 1.0 becomes 255, then 255.5 / 256, which is the centre of the last entry; nearest filtering
    // then picks exactly that entry.
    const GLuint fs = CompileGLShader(GL_FRAGMENT_SHADER,
                                      "#version 330 core\nin vec2 uv;\nuniform sampler2D frame;\nuniform sampler2D ramp;\n"
                                      "layout(location = 0) out vec4 colour;\nvoid main() {\n"
                                      "  vec4 c = texture(frame, uv);\n"
                                      "  vec3 at = (floor(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5) + 0.5) / 256.0;\n"
                                      "  colour = vec4(texture(ramp, vec2(at.r, 0.5)).r, texture(ramp, vec2(at.g, 0.5)).g,\n"
                                      "                texture(ramp, vec2(at.b, 0.5)).b, 1.0);\n}\n",
                                      &log);
    if (vs && fs) {
      gammaProgram = glCreateProgram();
      glAttachShader(gammaProgram, vs);
      glAttachShader(gammaProgram, fs);
      glLinkProgram(gammaProgram);
      GLint ok = 0;
      glGetProgramiv(gammaProgram, GL_LINK_STATUS, &ok);
      if (!ok) {
        glDeleteProgram(gammaProgram);
        gammaProgram = 0;
      }
    }
    // The shader objects are flagged for deletion once the program is linked, or after a failure
    // when only one of them compiled. A linked program keeps working without our names for them.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (gammaProgram) {
      glGenTextures(1, &gammaLut);
      glActiveTexture(GL_TEXTURE0 + 15);
      glBindTexture(GL_TEXTURE_2D, gammaLut);
      uint16_t texels[256 * 4];
      for (int i = 0; i < 256; i++) {
        texels[i * 4 + 0] = gamma.red[i];
        texels[i * 4 + 1] = gamma.green[i];
        texels[i * 4 + 2] = gamma.blue[i];
        texels[i * 4 + 3] = 65535;
      }
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, 256, 1, 0, GL_RGBA, GL_UNSIGNED_SHORT, texels);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
      gammaProgramFailed = true;
      std::fprintf(stderr, "kavel: the gamma pass cannot be made; frames are presented without the ramp\n%s\n",
                   log.c_str());
    }
  }
  if (!gammaProgram) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The cached binding is kept in step with the call above. BindTargets compares against it, and
  // would otherwise believe the device's own framebuffer were still bound and send the next draw
  // into the window.
  drawFramebuffer = 0;
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(gammaProgram);
  usedProgram = kUnknown;
  glUniform1i(glGetUniformLocation(gammaProgram, "frame"), 0);
  glUniform1i(glGetUniformLocation(gammaProgram, "ramp"), 1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, source);
  // Sampler object 0 is bound so that the frame and table textures are read with their own filter
  // and wrap settings instead of what the last draw's samplers asked for.
  glBindSampler(0, 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, gammaLut);
  glBindSampler(1, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // These calls went round the caches, so the entries for units 0 and 1, the sampler bindings, the
  // program in use and all state blocks are marked unknown. The next draw then sends them again
  // instead of relying on stale entries.
  boundTexture[0] = boundTexture[1] = kUnknown;
  samplersBound = false;
  dirtyBlocks = kStateAll;
}
void IDirect3DDevice9::GetGammaRamp(UINT, D3DGAMMARAMP* ramp) {
  if (ramp) *ramp = gl_->gamma;
}

// Starts the loss cycle at phase 1. TestCooperativeLevel moves it to phase 2, and a successful
// Reset ends it at 0. In both phases draws are skipped and Present reports the loss. Kept textures
// are dropped at once, as Reset would do.
void IDirect3DDevice9::SimulateDeviceLoss() {
  gl_->lostPhase = 1;
  DropKeptTextures();
}

IDirect3DTexture9* IDirect3DDevice9::TakeKeptTexture(const std::string& key) {
  return dynamic_cast<IDirect3DTexture9*>(gl_->kept.Take(key, false));
}
IDirect3DCubeTexture9* IDirect3DDevice9::TakeKeptCubeTexture(const std::string& key) {
  return dynamic_cast<IDirect3DCubeTexture9*>(gl_->kept.Take(key, true));
}
D3DKeptTextureStats IDirect3DDevice9::GetKeptTextureStats() const { return gl_->kept.stats; }
void IDirect3DDevice9::DropKeptTextures() {
  ContextScope scope(*gl_);
  gl_->kept.DropAll();
}
void IDirect3DDevice9::SetKeptTextureBudget(size_t bytes) {
  ContextScope scope(*gl_);
  gl_->kept.budget = bytes;
  gl_->kept.Trim();
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
  DeviceGL& d = *gl_;
  // The first question after a loss answers that the device is lost, and the following ones that
  // it can be reset. A caller polling in a loop therefore sees both answers in the order it
  // expects, one call apart.
  if (d.lostPhase == 1) {
    d.lostPhase = 2;
    return D3DERR_DEVICELOST;
  }
  if (d.lostPhase == 2) return D3DERR_DEVICENOTRESET;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* pp) {
  DeviceGL& d = *gl_;
  if (!pp) return D3DERR_INVALIDCALL;
  // Like Direct3D: every default-pool object must be released first.
  if (liveDefaultResources > 0) return D3DERR_INVALIDCALL;
  // The count above is checked before anything is released, so a refused Reset leaves the device
  // as it was. From here on the old back buffer is gone, and only a successful CreateBackBuffer
  // brings a target back.
  DropKeptTextures();
  ReleaseBackBuffer();
  d.pp = *pp;
  if (d.pp.BackBufferWidth == 0) d.pp.BackBufferWidth = 800;
  if (d.pp.BackBufferHeight == 0) d.pp.BackBufferHeight = 600;
  if (d.pp.BackBufferFormat == D3DFMT_UNKNOWN) d.pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (d.ownWindow) SDL_SetWindowSize(d.window, int(d.pp.BackBufferWidth), int(d.pp.BackBufferHeight));
  d.ApplyPresentInterval();
  if (!CreateBackBuffer()) {
    // After a failed attempt there is no back buffer. The phase set here keeps Present and the
    // draws from reaching for it, and TestCooperativeLevel goes on telling the caller to try
    // again.
    d.lostPhase = 2;  // still waiting for a reset that works
    return D3DERR_DEVICELOST;
  }
  ResetStates();
  d.lostPhase = 0;
  return D3D_OK;
}

// The scene flag only enforces pairing: a second BeginScene, or an EndScene without a begin, is
// refused. Draw does not look at it, so a draw outside a scene is carried out.
HRESULT IDirect3DDevice9::BeginScene() {
  if (gl_->inScene) return D3DERR_INVALIDCALL;
  gl_->inScene = true;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::EndScene() {
  if (!gl_->inScene) return D3DERR_INVALIDCALL;
  gl_->inScene = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT* src, const RECT* dst, SDL_Window*, const void*) {
  DeviceGL& d = *gl_;
  // This test also guards the next line: the back buffer pointer is null after a Reset that
  // failed, and lostPhase is then 2.
  if (d.lostPhase) return D3DERR_DEVICELOST;
  IDirect3DBaseTexture9* bb = d.backBuffer->owner();
  int ww = 0, wh = 0;
  SDL_GL_GetDrawableSize(d.window, &ww, &wh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bb->glTexture(), 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  d.drawFramebuffer = 0;
  glDisable(GL_SCISSOR_TEST);
  if (d.gammaByDevice) {
    // The back buffer is taken off the read framebuffer before the gamma pass samples it as a
    // texture, so that no binding of the picture is left behind on that framebuffer.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    d.PresentThroughGamma(bb->glTexture(), ww, wh);
  } else {
    // The back buffer, or its source rectangle, over the window, or over the
    // window's destination rectangle (the rest of the window keeps what it
    // showed). Memory order is top row first; the window wants the bottom
    // row first.
    RECT from{0, 0, int32_t(d.pp.BackBufferWidth), int32_t(d.pp.BackBufferHeight)}, to{0, 0, ww, wh};
    if (src) from = *src;
    if (dst) to = *dst;
    // The vertical window coordinates are subtracted from the window height because GL counts rows
    // from the bottom. For a window 600 high and the whole picture, the source rows 0 to 600 go to
    // 600 to 0, which turns the picture over. A stretch over the whole window is filtered, one
    // with a destination rectangle is not.
    glBlitFramebuffer(GLint(from.left), GLint(from.top), GLint(from.right), GLint(from.bottom), GLint(to.left),
                      GLint(wh - to.top), GLint(to.right), GLint(wh - to.bottom), GL_COLOR_BUFFER_BIT,
                      dst ? GL_NEAREST : GL_LINEAR);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  }
  SDL_GL_SwapWindow(d.window);
  // The frame is fenced after the swap, so the fence stands behind all its commands.
  // FencePresentedFrame also raises the frame number, so storage and ring space used from here on
  // belong to the next frame.
  d.FencePresentedFrame();
  d.PaceFrame();
  // The window's framebuffer was bound and the scissor test switched off without going through the
  // state cache. Both marks make the next draw restore the targets and send the scissor state
  // again.
  d.targetsDirty = true;
  d.dirtyBlocks |= kStateScissor;
  return D3D_OK;
}

// No current video driver counts as headless too. ApplyPresentInterval uses the answer to avoid
// asking for a swap interval where there is no refresh.
static bool HeadlessVideo() {
  const char* v = SDL_GetCurrentVideoDriver();
  return !v || std::strcmp(v, "offscreen") == 0 || std::strcmp(v, "dummy") == 0;
}

void DeviceGL::ApplyPresentInterval() {
  DWORD pi = pp.PresentationInterval;
  // Immediate gives 0, the values 2 to 4 are taken as that many refreshes, and everything else,
  // the default included, means one refresh. An own window or a headless driver then overrides
  // this with 0.
  int want = pi == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : (pi >= 2 && pi <= 4) ? int(pi) : 1;
  // A hidden window of our own or no display at all: nothing to wait for.
  if (ownWindow || HeadlessVideo()) want = 0;
  swapInterval = want;
  // Records whether the swap itself holds the pace. If SDL refuses the interval and one was
  // wanted, this is false and PaceFrame waits instead. Clearing lastPresent makes the first frame
  // after a change go without a wait.
  pacedBySwap = SDL_GL_SetSwapInterval(want) == 0 || want == 0;
  lastPresent = 0;
}

void DeviceGL::PaceFrame() {
  // The driver paces the swap, or nothing asks for pacing.
  if (pacedBySwap || swapInterval == 0) return;
  // The driver refused the interval: wait out the display's refresh periods.
  SDL_DisplayMode dm{};
  int hz = SDL_GetWindowDisplayMode(window, &dm) == 0 && dm.refresh_rate > 0 ? dm.refresh_rate : 60;
  const uint64_t freq = SDL_GetPerformanceFrequency();
  // The wait is worked out in counter ticks. At 60 Hz with interval 2 and a counter of 1,000,000
  // ticks a second, the period is 33,333 ticks; if 20,000 have passed since the last Present, the
  // delay is 13 ms. The delay is cut to whole milliseconds, so it does not overshoot by its own
  // rounding.
  const uint64_t period = freq * uint64_t(swapInterval) / uint64_t(hz);
  uint64_t now = SDL_GetPerformanceCounter();
  if (lastPresent && now - lastPresent < period) {
    SDL_Delay(Uint32((period - (now - lastPresent)) * 1000 / freq));
    now = SDL_GetPerformanceCounter();
  }
  lastPresent = now;
}

// ---- Resource creation ------------------------------------------------------------

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** vb, void*) {
  if (!vb || length == 0) return D3DERR_INVALIDCALL;
  *vb = new IDirect3DVertexBuffer9(this, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBufferFilled(BufferCopy* bytes, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                   IDirect3DVertexBuffer9** vb) {
  // Takes the caller's bytes by moving them, so a large buffer is not copied, and leaves the
  // caller's container empty. The size must fit the 32-bit lengths that the interface uses; an
  // empty one is refused like a zero length in CreateVertexBuffer.
  if (!vb || !bytes || bytes->empty() || bytes->size() > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
  *vb = new IDirect3DVertexBuffer9(this, std::move(*bytes), usage, fvf, pool);
  bytes->clear();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBufferToFill(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                   IDirect3DVertexBuffer9** vb) {
  if (!vb || length == 0) return D3DERR_INVALIDCALL;
  *vb = new IDirect3DVertexBuffer9(this, length, usage, fvf, pool, IDirect3DVertexBuffer9::ToFill());
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** ib, void*) {
  if (!ib || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
  *ib = new IDirect3DIndexBuffer9(this, length, usage, format, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, void*) {
  // CreateTexture, CreateTextureFilled and the public CreateTextureFrom all end in the
  // CreateTextureFrom that takes both sources. At most one of texels and from is set, and with
  // neither the texture starts without content from the caller.
  return CreateTextureFilled(width, height, levels, usage, format, pool, nullptr, texture);
}

HRESULT IDirect3DDevice9::CreateTextureFilled(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool, std::vector<std::vector<uint8_t>>* texels,
                                              IDirect3DTexture9** texture) {
  return CreateTextureFrom(width, height, levels, usage, format, pool, texels, nullptr, texture);
}

HRESULT IDirect3DDevice9::CreateTextureFrom(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, const uint8_t* const* from, IDirect3DTexture9** texture) {
  return CreateTextureFrom(width, height, levels, usage, format, pool, nullptr, from, texture);
}

HRESULT IDirect3DDevice9::CreateTextureFrom(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, std::vector<std::vector<uint8_t>>* texels,
                                            const uint8_t* const* from, IDirect3DTexture9** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // The checks run before any object is made, and the out pointer is already null, so a caller
  // that ignores the result does not keep an old pointer. The limit of 8192 equals the size
  // reported in the caps.
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  // Only the render target bit is passed on, because the other usage bits do not decide whether a
  // format can be used. Formats on the refused list are turned down here too, so creation agrees
  // with what CheckDeviceFormat reported.
  if (FAILED(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage & D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_TEXTURE, format)))
    return D3DERR_NOTAVAILABLE;
  auto* t = new IDirect3DTexture9(this, width, height, levels, usage, format, pool, texels, from);
  if (!t->valid()) {
    t->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *texture = t;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** texture, void*) {
  return CreateCubeTextureFilled(edge, levels, usage, format, pool, nullptr, texture);
}

HRESULT IDirect3DDevice9::CreateCubeTextureFilled(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                                  D3DPOOL pool, std::vector<std::vector<uint8_t>>* texels,
                                                  IDirect3DCubeTexture9** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (edge == 0 || edge > 8192) return D3DERR_INVALIDCALL;
  if (FAILED(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage & D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_CUBETEXTURE, format)))
    return D3DERR_NOTAVAILABLE;
  auto* t = new IDirect3DCubeTexture9(this, edge, levels, usage, format, pool, texels);
  if (!t->valid()) {
    t->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *texture = t;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                             DWORD, BOOL, IDirect3DSurface9** surface, void*) {
  if (!surface || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  auto* s = new IDirect3DSurface9(this, IDirect3DSurface9::RenderTarget, width, height, format, D3DPOOL_DEFAULT);
  // A render target surface draws into a texture that owns its memory. No owner means that texture
  // could not be made, so the surface is released and the caller gets null with an error.
  if (!s->owner()) {
    s->Release();
    *surface = nullptr;
    return D3DERR_NOTAVAILABLE;
  }
  *surface = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9** surface,
                                                    void*) {
  if (!surface || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  *surface = new IDirect3DSurface9(this, IDirect3DSurface9::DepthStencil, width, height, format, D3DPOOL_DEFAULT);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, void*) {
  if (!surface || width == 0 || height == 0 || D3DFormatBytes(format) == 0) return D3DERR_INVALIDCALL;
  *surface = new IDirect3DSurface9(this, IDirect3DSurface9::Plain, width, height, format, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** decl) {
  if (!elements || !decl) return D3DERR_INVALIDCALL;
  *decl = new IDirect3DVertexDeclaration9(elements);
  return D3D_OK;
}

// A shader whose text this driver compiled before (the program list says so)
// is not compiled again: the programs built ahead hold it already.
template <class Shader>
HRESULT MakeShader(IDirect3DDevice9* device, DeviceGL& gl, GLenum type, const char* kind,
                   std::string (*wrap)(const std::string&), const DWORD* function, Shader** shader) {
  if (!function || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  // The function argument is read as zero-terminated shader text rather than as bytecode. The
  // text's hash identifies the shader from here on, so two shaders with the same text share one
  // hash and one source slot.
  std::string body(reinterpret_cast<const char*>(function));
  const uint64_t hash = SourceHash(body);
  GLuint s = 0;
  // When the hash is known already, s stays 0 and the shader object is made without a GL shader.
  // Code that links with a shader must allow for that 0 and compile from the kept body if it turns
  // out to be needed.
  if (!gl.sourcesCompiled.count(hash)) {
    std::string log;
    s = CompileGLShader(type, wrap(body), &log);
    gl.stats.shaderCompiles++;
    if (!s) {
      device->lastSkipReason = std::string(kind) + " shader: " + log;
      return D3DERR_INVALIDCALL;
    }
    // Sources are remembered only when a folder for program binaries is set, since the list of
    // them is what a later run reads. Without a folder, each creation of the same text compiles
    // again.
    if (!gl.binaryFolder.empty()) {
      gl.sourcesCompiled.insert(hash);
      gl.listChanged = true;
    }
  }
  *shader = new Shader(device, s, body);
  (*shader)->serial = gl.nextSerial++;
  (*shader)->sourceHash = hash;
  (*shader)->sourceSlot = gl.SourceSlot(hash);
  // Counts the shader objects alive for one text. Several may share it, so a single one going away
  // does not mean the source is out of use.
  gl.liveSources[hash]++;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  const HRESULT hr = MakeShader(this, *gl_, GL_VERTEX_SHADER, "vertex", WrapVertexShaderSource, function, shader);
  if (hr == D3D_OK) gl_->vertexShaders.push_back(*shader);
  return hr;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  return MakeShader(this, *gl_, GL_FRAGMENT_SHADER, "pixel", WrapPixelShaderSource, function, shader);
}

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
  if (type != D3DQUERYTYPE_OCCLUSION && type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
  if (!query) return D3D_OK;  // a support test
  *query = new IDirect3DQuery9(this, type);
  return D3D_OK;
}

void IDirect3DDevice9::SetExtraUniforms(const std::vector<D3DExtraUniform>* uniforms, uint64_t generation) {
  // Only the pointer is stored, so the caller must keep the vector alive while draws can read it.
  // The generation is how a change of the values is noticed; changing the vector without a new
  // generation would go unseen.
  gl_->extra = uniforms;
  gl_->extraGeneration = generation;
}

D3DBindingStats IDirect3DDevice9::GetBindingStats() const { return gl_->bindings; }

void IDirect3DDevice9::SetProgramBinaryFolder(const std::string& folder) { gl_->binaryFolder = folder; }

D3DProgramCacheStats IDirect3DDevice9::GetProgramCacheStats() const {
  // The counters are copied and the number of programs is filled in from the table at that moment,
  // so the stored counters need not be kept in step with it.
  D3DProgramCacheStats s = gl_->stats;
  s.programs = gl_->programs.size();
  return s;
}

// ---- Targets -------------------------------------------------------------------

HRESULT IDirect3DDevice9::GetBackBuffer(UINT, UINT index, int, IDirect3DSurface9** surface) {
  if (!surface || index != 0 || !gl_->backBuffer) return D3DERR_INVALIDCALL;
  gl_->backBuffer->AddRef();
  *surface = gl_->backBuffer;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  DeviceGL& d = *gl_;
  // Target 0 must be a surface, while targets 1 to 3 may be cleared with null. A surface without
  // an owning texture, such as a depth surface, cannot be attached as a colour target and is
  // refused.
  if (index >= 4 || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
  if (surface && !surface->owner()) return D3DERR_INVALIDCALL;
  if (surface) {
    surface->owner()->NoteWritten();  // drawn into: never kept
    surface->AddRef();
  }
  // The new surface got its reference before the old one is released. Setting the surface that is
  // bound already would otherwise drop its last reference and leave a dead pointer in the slot.
  SafeRelease(d.rt[index]);
  d.rt[index] = surface;
  if (index == 0) {
    // As in Direct3D, a new target 0 resets viewport and scissor to cover it fully, so a caller
    // that wants a smaller viewport sets it after the target. Targets 1 to 3 leave both alone.
    d.viewport = {0, 0, surface->width(), surface->height(), 0.0f, 1.0f};
    d.scissor = {0, 0, int32_t(surface->width()), int32_t(surface->height())};
    d.dirtyBlocks |= kStateViewport | kStateScissor;
    d.ffGeneration++;  // pre-transformed vertices are placed by the viewport size
  }
  d.targetsDirty = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (index >= 4 || !surface) return D3DERR_INVALIDCALL;
  *surface = gl_->rt[index];
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  DeviceGL& d = *gl_;
  if (surface && surface->kind() != IDirect3DSurface9::DepthStencil) return D3DERR_INVALIDCALL;
  if (surface) surface->AddRef();
  SafeRelease(d.ds);
  d.ds = surface;
  d.targetsDirty = true;
  d.dirtyBlocks |= kStateDepth | kStateStencil;  // both tests depend on a depth buffer being set
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = gl_->ds;
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}

static void AttachColour(GLenum fb, GLenum attachment, IDirect3DSurface9* s) {
  if (!s || !s->owner()) {
    glFramebufferTexture2D(fb, attachment, GL_TEXTURE_2D, 0, 0);
    return;
  }
  IDirect3DBaseTexture9* t = s->owner();
  // A cube face is chosen by adding its number to the target for +X, which works because GL
  // numbers the six face targets in sequence. A missing surface detaches instead, which clears
  // what an earlier target left there.
  glFramebufferTexture2D(fb, attachment, t->isCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->face() : GL_TEXTURE_2D,
                         t->glTexture(), GLint(s->level()));
}

// Two things are tracked apart: which framebuffer is bound, and whether its attachments are out of
// date. Present and StretchRect bind others, so the binding is restored first; the costly
// attaching is done only when targetsDirty is set.
void DeviceGL::BindTargets() {
  if (drawFramebuffer != fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    drawFramebuffer = fbo;
  }
  if (!targetsDirty) return;
  GLenum bufs[4];
  for (int i = 0; i < 4; i++) {
    // All four slots are written, also the empty ones, so that a target dropped since the last
    // call does not stay attached. Empty slots get GL_NONE in the list of draw buffers, so shader
    // outputs to them are discarded.
    AttachColour(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, rt[i]);
    bufs[i] = rt[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
  }
  glDrawBuffers(4, bufs);
  GLuint rb = ds ? ds->glRenderbuffer() : 0;
  bool stencil = ds && ds->format() != D3DFMT_D16 && ds->format() != D3DFMT_D24X8 && ds->format() != D3DFMT_D32;
  // The combined attachment is cleared before the new buffer goes on. When a depth buffer with
  // stencil is followed by a D16 one, attaching only to the depth point would leave the old buffer
  // on the stencil point.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  if (rb) glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                    GL_RENDERBUFFER, rb);
  targetsDirty = false;
}

UINT DeviceGL::TargetWidth() const { return rt[0] ? rt[0]->width() : 1; }
UINT DeviceGL::TargetHeight() const { return rt[0] ? rt[0]->height() : 1; }

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                                      const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) {
  DeviceGL& d = *gl_;
  if (!src || !dst || !src->owner() || !dst->owner()) return D3DERR_INVALIDCALL;
  // A lost device or held drawing answers success without copying, like Clear. The arguments are
  // checked before this, so wrong ones are reported either way.
  if (d.lostPhase || g_drawingHeld) return D3D_OK;
  dst->owner()->NoteWritten();
  RECT s = srcRect ? *srcRect : RECT{0, 0, int32_t(src->width()), int32_t(src->height())};
  RECT t = dstRect ? *dstRect : RECT{0, 0, int32_t(dst->width()), int32_t(dst->height())};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  // Source and destination go on two helper framebuffers, so the attachments of the device's own
  // one are not disturbed. The cached binding is set to writeFbo, which makes BindTargets bind the
  // device's framebuffer before the next draw.
  AttachColour(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.writeFbo);
  d.drawFramebuffer = d.writeFbo;
  AttachColour(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dst);
  GLenum buf = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &buf);
  // The scissor test would cut a blit as well, so it is switched off and marked to be sent again.
  // Both surfaces store their top row first, so rows are copied straight, without the turn that
  // Present makes.
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(s.left, s.top, s.right, s.bottom, t.left, t.top, t.right, t.bottom, GL_COLOR_BUFFER_BIT,
                    filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
  // Both surfaces are detached after the copy, so the helper framebuffers do not keep a texture
  // attached that may be deleted or sampled later.
  AttachColour(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
  AttachColour(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
  d.targetsDirty = true;
  d.dirtyBlocks |= kStateScissor;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dst) {
  if (!rt || !dst) return D3DERR_INVALIDCALL;
  std::vector<uint8_t> bytes;
  // The source is read before the sizes and formats are compared, so a mismatch costs a read-back.
  // Reading pulls the pixels out of GL, which waits for the draws that produce them.
  if (!rt->Read(bytes) || rt->format() != dst->format() || rt->width() != dst->width() ||
      rt->height() != dst->height())
    return D3DERR_INVALIDCALL;
  return dst->Write(bytes.data(), bytes.size()) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil) {
  DeviceGL& d = *gl_;
  if (d.lostPhase || g_drawingHeld) return D3D_OK;
  d.BindTargets();
  // GL's clear obeys the colour, depth and stencil write masks, while Direct3D's does not. The
  // masks are therefore opened directly here, and the blocks are marked so that the next draw
  // sends the masks the program had set.
  d.dirtyBlocks |= kStateColourMask | kStateDepth | kStateStencil | kStateScissor;
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    // The colour is packed as alpha, red, green and blue from the top byte down. 0x80FF0000 gives
    // red 1.0, green and blue 0.0, and alpha 128 / 255, about 0.502.
    glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                 ((color >> 24) & 0xFF) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_ZBUFFER) && d.ds) {
    glClearDepth(z);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_STENCIL) && d.ds) {
    glClearStencil(GLint(stencil));
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // Clear covers the viewport (intersected with the rectangles given).
  const D3DVIEWPORT9& v = d.viewport;
  glEnable(GL_SCISSOR_TEST);
  // Each rectangle is cut to the viewport and used as the scissor box. With a viewport of 200 x
  // 200 at (100, 100), the rectangle (0, 0, 150, 150) clears 50 x 50 texels at (100, 100). One
  // that misses the viewport is skipped. The caller's own scissor rectangle plays no part.
  auto clearRect = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    l = std::max<int32_t>(l, int32_t(v.X));
    t = std::max<int32_t>(t, int32_t(v.Y));
    r = std::min<int32_t>(r, int32_t(v.X + v.Width));
    b = std::min<int32_t>(b, int32_t(v.Y + v.Height));
    if (r <= l || b <= t) return;
    glScissor(l, t, r - l, b - t);
    glClear(mask);
  };
  if (count && rects) {
    for (DWORD i = 0; i < count; i++) clearRect(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
  } else {
    // Without rectangles a huge one is passed, and the cut to the viewport makes it exactly the
    // viewport.
    clearRect(0, 0, 1 << 30, 1 << 30);
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  gl_->viewport = *vp;
  gl_->dirtyBlocks |= kStateViewport;
  // The viewport is also an input of the uniforms for pre-transformed vertices, so the generation
  // is raised along with the GL state block.
  gl_->ffGeneration++;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = gl_->viewport;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  gl_->scissor = *rect;
  gl_->dirtyBlocks |= kStateScissor;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = gl_->scissor;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetClipPlane(DWORD index, const float* plane) {
  if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
  std::memcpy(gl_->clipPlanes[index], plane, 16);
  gl_->ffGeneration++;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetClipPlane(DWORD index, float* plane) {
  if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
  std::memcpy(plane, gl_->clipPlanes[index], 16);
  return D3D_OK;
}

// ---- States --------------------------------------------------------------------

static bool AffectsProgram(D3DRENDERSTATETYPE s) {
  switch (s) {
    case D3DRS_FOGENABLE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_CLIPPLANEENABLE:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_ALPHATESTENABLE:  // the fixed pixel shader tests alpha only when it is on
      return true;
    default:
      return false;
  }
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  DeviceGL& d = *gl_;
  if (DWORD(state) >= D3D_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
  // Setting the value already held ends here, so repeated states cost no resend and no new program
  // choice. This relies on the cache holding what was last asked for; code that changes GL behind
  // it must mark the block dirty.
  if (d.rs[state] == value) return D3D_OK;
  d.rs[state] = value;
  // A state can have up to three effects: a new program choice, a GL state block to send, and
  // uniforms to upload. D3DRS_CLIPPLANEENABLE has all three, D3DRS_ZFUNC only the block, and
  // D3DRS_FOGCOLOR only the uniforms.
  if (AffectsProgram(state)) d.ffDirty = true;
  d.dirtyBlocks |= StateBlockOf(state);
  switch (state) {  // states that programs read as uniforms
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_ALPHAREF:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_AMBIENT:
    case D3DRS_CLIPPLANEENABLE:  // the planes' uniforms hold only the enabled ones
      d.ffGeneration++;
      break;
    default:
      break;
  }
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (DWORD(state) >= D3D_RENDERSTATE_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = gl_->rs[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  DeviceGL& d = *gl_;
  if (stage >= 8 || DWORD(type) >= D3D_TSS_COUNT) return D3DERR_INVALIDCALL;
  if (d.tss[stage][type] == value) return D3D_OK;
  d.tss[stage][type] = value;
  // The bump matrix, the luminance values and the stage constant are plain numbers that reach the
  // shader as uniforms, so a new generation is enough. Any other stage state shapes the shader
  // code, and the program must be chosen again.
  switch (type) {
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
    case D3DTSS_CONSTANT:
      d.ffGeneration++;
      break;
    default:
      d.ffDirty = true;
  }
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= 8 || DWORD(type) >= D3D_TSS_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = gl_->tss[stage][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= 16 || DWORD(type) >= D3D_SAMP_COUNT) return D3DERR_INVALIDCALL;
  if (gl_->samp[sampler][type] == value) return D3D_OK;
  gl_->samp[sampler][type] = value;
  // Only the mark is set here. ApplySampler sends the values when a draw has a texture on that
  // stage, so several changes between two draws are sent together.
  gl_->samplerDirty[sampler] = true;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (sampler >= 16 || DWORD(type) >= D3D_SAMP_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = gl_->samp[sampler][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  DeviceGL& d = *gl_;
  if (stage >= 16) return D3DERR_INVALIDCALL;
  IDirect3DBaseTexture9* old = d.textures[stage];
  if (old == texture) return D3D_OK;
  // The stage's texture kind (none, 2D, cube) is part of the program key.
  int kindOld = old ? (old->isCube() ? 2 : 1) : 0, kindNew = texture ? (texture->isCube() ? 2 : 1) : 0;
  if (kindOld != kindNew) d.ffDirty = true;
  d.textures[stage] = texture;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (stage >= 16 || !texture) return D3DERR_INVALIDCALL;
  *texture = gl_->textures[stage];
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

// Maps a transform state to its stored matrix, shared by the setter, the getter and the multiply.
// Only view, projection, the one world matrix and the eight texture matrices exist; other values
// give null, which the callers turn into D3DERR_INVALIDCALL.
static D3DXMATRIX* TransformSlot(DeviceGL& d, D3DTRANSFORMSTATETYPE state) {
  if (state == D3DTS_VIEW) return &d.view;
  if (state == D3DTS_PROJECTION) return &d.proj;
  if (state == D3DTS_WORLD) return &d.world;
  if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) return &d.texMat[state - D3DTS_TEXTURE0];
  return nullptr;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX* matrix) {
  D3DXMATRIX* m = TransformSlot(*gl_, state);
  if (!m || !matrix) return D3DERR_INVALIDCALL;
  *m = *matrix;
  gl_->ffGeneration++;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DXMATRIX* matrix) {
  D3DXMATRIX* m = TransformSlot(*gl_, state);
  if (!m || !matrix) return D3DERR_INVALIDCALL;
  *matrix = *m;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX* matrix) {
  D3DXMATRIX* m = TransformSlot(*gl_, state);
  if (!m || !matrix) return D3DERR_INVALIDCALL;
  D3DXMATRIX r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      float s = 0;
      // The given matrix is the left factor, so with Direct3D's row vectors it acts before the one
      // already stored. With a translation stored and a scale passed in, points are scaled first
      // and moved afterwards. The product is built in r because the loop still reads the stored
      // matrix.
      for (int k = 0; k < 4; k++) s += matrix->m[i][k] * m->m[k][j];
      r.m[i][j] = s;
    }
  *m = r;
  gl_->ffGeneration++;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  gl_->material = *material;
  gl_->ffGeneration++;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = gl_->material;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (index >= 8 || !light) return D3DERR_INVALIDCALL;
  // The kind of light is part of the shader code, while its colours, position and range are
  // uniforms. Moving a light thus needs only a new generation; turning a point light into a spot
  // needs a new program.
  if (gl_->lights[index].Type != light->Type) gl_->ffDirty = true;
  gl_->lights[index] = *light;
  gl_->ffGeneration++;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light) {
  if (index >= 8 || !light) return D3DERR_INVALIDCALL;
  *light = gl_->lights[index];
  return D3D_OK;
}
HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable) {
  if (index >= 8) return D3DERR_INVALIDCALL;
  if (gl_->lightOn[index] != (enable != 0)) gl_->ffDirty = true;
  gl_->lightOn[index] = enable != 0;
  // A light enabled before SetLight was called has type 0, which is no valid kind. It gets the
  // default here, so that the program chosen and the uniforms describe a real light.
  if (enable && gl_->lights[index].Type == 0) {
    // Direct3D's default light: white, directional, pointing down +z.
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 0};
    l.Direction = {0, 0, 1};
    gl_->lights[index] = l;
  }
  gl_->ffGeneration++;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable) {
  if (index >= 8 || !enable) return D3DERR_INVALIDCALL;
  *enable = gl_->lightOn[index];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
  DeviceGL& d = *gl_;
  // Format 0 is ignored and leaves the current declaration in place; SetVertexDeclaration is the
  // way to change it.
  if (fvf == 0) return D3D_OK;
  // The format in use again: its declaration is the one set (the two are set
  // together, and a declaration set on its own clears the format).
  if (fvf == d.fvf && d.decl) return D3D_OK;
  IDirect3DVertexDeclaration9* decl = DeclForFVF(d, fvf);
  // The same pointer can come back when a declaration from DeclForFVF was set directly before.
  // Then the program may stay, and only the remembered format changes. The reference is taken
  // before the old one is released, which also covers this case.
  if (decl != d.decl) d.ffDirty = true;
  decl->AddRef();
  SafeRelease(d.decl);
  d.decl = decl;
  d.fvf = fvf;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = gl_->fvf;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  DeviceGL& d = *gl_;
  if (decl == d.decl) return D3D_OK;
  if (decl) decl->AddRef();
  SafeRelease(d.decl);
  d.decl = decl;
  // Clearing the format keeps SetFVF from taking its shortcut: calling it with the former format
  // must put that format's declaration back.
  d.fvf = 0;
  d.ffDirty = true;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) {
  if (!decl) return D3DERR_INVALIDCALL;
  *decl = gl_->decl;
  if (*decl) (*decl)->AddRef();
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) {
  if (stream >= 4) return D3DERR_INVALIDCALL;
  StreamSource& s = gl_->streams[stream];
  s.vb = vb;
  s.offset = offset;
  s.stride = stride;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetStreamSourceFreq(UINT stream, UINT setting) {
  if (stream >= 4) return D3DERR_INVALIDCALL;
  // The setting packs a count into the low bits and a flag above it. INDEXEDDATA with 10 on stream
  // 0 asks for 10 instances; INSTANCEDATA with 1 on another stream moves on by one element for
  // each instance. Both flags together, or a flag with a count of 0, are refused.
  const UINT flags = setting & (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
  const UINT n = setting & ~flags;
  if (flags == (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA)) return D3DERR_INVALIDCALL;
  if (flags && n == 0) return D3DERR_INVALIDCALL;
  // Stream 0 carries the geometry: it counts instances, it is never per instance.
  if (stream == 0 && flags == D3DSTREAMSOURCE_INSTANCEDATA) return D3DERR_INVALIDCALL;
  // A per-vertex frequency divider (without instancing flags) is not built.
  if (!flags && n != 1) return D3DERR_NOTAVAILABLE;
  gl_->streams[stream].freq = setting;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetStreamSourceFreq(UINT stream, UINT* setting) {
  if (stream >= 4 || !setting) return D3DERR_INVALIDCALL;
  *setting = gl_->streams[stream].freq;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* ib) {
  gl_->indices = ib;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
  DeviceGL& d = *gl_;
  // Shaders are held by raw pointer, so the reference is counted by hand: the new one is taken,
  // then the old one released. The same shader set again leaves early and does not force a new
  // program choice.
  if (shader == d.vs) return D3D_OK;
  if (shader) shader->AddRef();
  SafeRelease(d.vs);
  d.vs = shader;
  d.ffDirty = true;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = gl_->vs;
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
  DeviceGL& d = *gl_;
  if (shader == d.ps) return D3D_OK;
  if (shader) shader->AddRef();
  SafeRelease(d.ps);
  d.ps = shader;
  d.ffDirty = true;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = gl_->ps;
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  if (!data || start + count > 256) return D3DERR_INVALIDCALL;
  // A register is four floats, so the start is scaled by 4 floats and the length by 16 bytes.
  // Setting 4 registers from 8 on copies 64 bytes to float index 32. The values are only stored;
  // the generation tells the next draw to upload them.
  std::memcpy(gl_->vsConst + start * 4, data, count * 16);
  gl_->vsConstGen++;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  if (!data || start + count > 256) return D3DERR_INVALIDCALL;
  std::memcpy(data, gl_->vsConst + start * 4, count * 16);
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  if (!data || start + count > 32) return D3DERR_INVALIDCALL;
  std::memcpy(gl_->psConst + start * 4, data, count * 16);
  gl_->psConstGen++;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  if (!data || start + count > 32) return D3DERR_INVALIDCALL;
  std::memcpy(data, gl_->psConst + start * 4, count * 16);
  return D3D_OK;
}

// ---- Fixed GL state ----------------------------------------------------------------

static GLenum GLCompare(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER:
      return GL_NEVER;
    case D3DCMP_LESS:
      return GL_LESS;
    case D3DCMP_EQUAL:
      return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
      return GL_LEQUAL;
    case D3DCMP_GREATER:
      return GL_GREATER;
    case D3DCMP_NOTEQUAL:
      return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
      return GL_GEQUAL;
    default:
      return GL_ALWAYS;
  }
}
// Factors that are not listed fall to GL_ONE. The two BOTH factors of Direct3D have no GL
// counterpart and must be resolved by SendBlend before they get here.
static GLenum GLBlend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_ONE:
      return GL_ONE;
    case D3DBLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
      return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
      return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
      return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
      return GL_ONE;
  }
}
static GLenum GLBlendOp(DWORD o) {
  switch (o) {
    case D3DBLENDOP_SUBTRACT:
      return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
      return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
      return GL_MIN;
    case D3DBLENDOP_MAX:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}
static GLenum GLStencilOp(DWORD o) {
  switch (o) {
    case D3DSTENCILOP_ZERO:
      return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
      return GL_REPLACE;
    // The names cross over: Direct3D's INCR wraps round and its INCRSAT stops at the limit, while
    // in GL plain INCR stops and INCR_WRAP wraps. With 8 stencil bits, 255 becomes 0 for the first
    // and stays 255 for the second.
    case D3DSTENCILOP_INCRSAT:
      return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
      return GL_DECR;
    case D3DSTENCILOP_INVERT:
      return GL_INVERT;
    case D3DSTENCILOP_INCR:
      return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
      return GL_DECR_WRAP;
    default:
      return GL_KEEP;
  }
}

// Gives the GL state block a render state belongs to, or 0 for states that reach the GPU only
// through programs or uniforms or have no effect. Each state read by one of the Send functions
// must be listed under that function's block, or a change to it would not be sent.
uint32_t StateBlockOf(D3DRENDERSTATETYPE state) {
  switch (state) {
    case D3DRS_SCISSORTESTENABLE:
      return kStateScissor;
    case D3DRS_ZENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_ZWRITEENABLE:
      return kStateDepth;
    case D3DRS_DEPTHBIAS:
    case D3DRS_SLOPESCALEDEPTHBIAS:
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
      return kStateRaster;
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOP:
    case D3DRS_BLENDOPALPHA:
    case D3DRS_BLENDFACTOR:
      return kStateBlend;
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_COLORWRITEENABLE1:
    case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3:
      return kStateColourMask;
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_CCW_STENCILFUNC:
      return kStateStencil;
    case D3DRS_CLIPPLANEENABLE:
      return kStateClip;
    default:
      return 0;
  }
}

static void SendDepth(const DeviceGL& d) {
  const DWORD* rs = d.rs;
  // Without a depth surface the test is switched off even if the program enabled it. This is why
  // SetDepthStencilSurface marks the depth and stencil blocks dirty although no render state
  // changed.
  if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && d.ds) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GLCompare(rs[D3DRS_ZFUNC]));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
}

static void SendRaster(const DeviceGL& d) {
  const DWORD* rs = d.rs;
  float bias = 0, slope = 0;
  // Both values are floats stored in the DWORD array by their bits, so they are copied out
  // bytewise; a cast would convert the integer instead. A bias of 0.0001 comes out as about 1678
  // GL units.
  std::memcpy(&bias, &rs[D3DRS_DEPTHBIAS], 4);
  std::memcpy(&slope, &rs[D3DRS_SLOPESCALEDEPTHBIAS], 4);
  if (bias != 0 || slope != 0) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Direct3D's bias is in depth units of [0,1]; GL's unit is one step of the depth buffer.
    glPolygonOffset(slope, bias * 16777215.0f);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  // Memory order is top row first, so screen winding appears mirrored to GL.
  switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_NONE:
      glDisable(GL_CULL_FACE);
      break;
    case D3DCULL_CW:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(GL_FRONT);
      break;
    default:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(GL_BACK);
      break;
  }
  glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                   : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                           : GL_FILL);
}

static void SendBlend(const DeviceGL& d) {
  const DWORD* rs = d.rs;
  if (!rs[D3DRS_ALPHABLENDENABLE]) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
  // The BOTH values set source and destination together and override the destination the program
  // gave: BOTHSRCALPHA means source alpha and one minus source alpha. They are replaced by the
  // pair before the GL calls.
  if (src == D3DBLEND_BOTHSRCALPHA) {
    src = D3DBLEND_SRCALPHA;
    dst = D3DBLEND_INVSRCALPHA;
  } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
    src = D3DBLEND_INVSRCALPHA;
    dst = D3DBLEND_SRCALPHA;
  }
  if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
    glBlendFuncSeparate(GLBlend(src), GLBlend(dst), GLBlend(rs[D3DRS_SRCBLENDALPHA]),
                        GLBlend(rs[D3DRS_DESTBLENDALPHA]));
    glBlendEquationSeparate(GLBlendOp(rs[D3DRS_BLENDOP]), GLBlendOp(rs[D3DRS_BLENDOPALPHA]));
  } else {
    glBlendFunc(GLBlend(src), GLBlend(dst));
    glBlendEquation(GLBlendOp(rs[D3DRS_BLENDOP]));
  }
  D3DCOLOR f = rs[D3DRS_BLENDFACTOR];
  // The blend constant is sent whenever blending is on, even if no factor uses it. Skipping it
  // while blending is off loses nothing, since turning blending on marks this block dirty and
  // sends everything again.
  glBlendColor(((f >> 16) & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f, (f & 0xFF) / 255.0f,
               ((f >> 24) & 0xFF) / 255.0f);
}

static void SendStencil(const DeviceGL& d) {
  const DWORD* rs = d.rs;
  if (!rs[D3DRS_STENCILENABLE] || !d.ds) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  glEnable(GL_STENCIL_TEST);
  GLenum f = GLCompare(rs[D3DRS_STENCILFUNC]);
  glStencilFuncSeparate(GL_FRONT, f, GLint(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
  glStencilOpSeparate(GL_FRONT, GLStencilOp(rs[D3DRS_STENCILFAIL]), GLStencilOp(rs[D3DRS_STENCILZFAIL]),
                      GLStencilOp(rs[D3DRS_STENCILPASS]));
  // With two-sided stencil, back faces get their own function and operations but share the
  // reference and the mask. Otherwise back faces are given the front values, so that settings of
  // an earlier two-sided draw do not linger.
  if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
    glStencilFuncSeparate(GL_BACK, GLCompare(rs[D3DRS_CCW_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF]),
                          rs[D3DRS_STENCILMASK]);
    glStencilOpSeparate(GL_BACK, GLStencilOp(rs[D3DRS_CCW_STENCILFAIL]), GLStencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                        GLStencilOp(rs[D3DRS_CCW_STENCILPASS]));
  } else {
    glStencilFuncSeparate(GL_BACK, f, GLint(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
    glStencilOpSeparate(GL_BACK, GLStencilOp(rs[D3DRS_STENCILFAIL]), GLStencilOp(rs[D3DRS_STENCILZFAIL]),
                        GLStencilOp(rs[D3DRS_STENCILPASS]));
  }
  glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
}

// Brings GL in line with the cached states before a draw, sending only the blocks marked since the
// last one. The marks are cleared before sending, and each Send function reads the cache as a
// whole, so a block can be sent any number of times with the same result. Setting
// g_D3DForceAllStates sends all blocks at every draw.
void DeviceGL::ApplyState() {
  BindTargets();
  const uint32_t blocks = g_D3DForceAllStates ? uint32_t(kStateAll) : dirtyBlocks;
  if (!blocks) return;
  dirtyBlocks = 0;
  // Counts the set bits: b & (b - 1) clears the lowest one, so binary 1010 goes to 1000 and then
  // to 0, adding 2 to the counter.
  for (uint32_t b = blocks; b; b &= b - 1) bindings.stateBlocks++;
  if (blocks & kStateViewport) {
    glViewport(GLint(viewport.X), GLint(viewport.Y), GLsizei(viewport.Width), GLsizei(viewport.Height));
    glDepthRange(viewport.MinZ, viewport.MaxZ);
  }
  if (blocks & kStateScissor) {
    if (rs[D3DRS_SCISSORTESTENABLE]) {
      glEnable(GL_SCISSOR_TEST);
      // GL raises an error for a negative size, so a rectangle turned inside out becomes an empty
      // one that lets nothing through.
      glScissor(scissor.left, scissor.top, std::max(0, scissor.right - scissor.left),
                std::max(0, scissor.bottom - scissor.top));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
  }
  if (blocks & kStateDepth) SendDepth(*this);
  if (blocks & kStateRaster) SendRaster(*this);
  if (blocks & kStateBlend) SendBlend(*this);
  if (blocks & kStateColourMask) {
    const D3DRENDERSTATETYPE masks[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
                                         D3DRS_COLORWRITEENABLE3};
    for (int i = 0; i < 4; i++) {
      DWORD m = rs[masks[i]];
      // The mask bits 1, 2, 4 and 8 stand for red, green, blue and alpha. A value of 7 writes
      // colour and keeps the target's alpha. Each of the four targets has its own mask, hence the
      // indexed call.
      glColorMaski(GLuint(i), (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
  }
  if (blocks & kStateStencil) SendStencil(*this);
  if (blocks & kStateClip) {
    for (int i = 0; i < 6; i++) {
      if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i))
        glEnable(GL_CLIP_DISTANCE0 + i);
      else
        glDisable(GL_CLIP_DISTANCE0 + i);
    }
  }
}

static GLint GLAddress(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
      return GL_MIRRORED_REPEAT;
    default:
      return GL_REPEAT;
  }
}

// Sends one stage's sampler values into its GL sampler object if they changed since last time. The
// objects stay bound to their units, so changing their parameters is enough. GL joins the
// minifying and the mipmap filter in one value, which is why two Direct3D states are merged below.
static void ApplySampler(DeviceGL& d, int s) {
  if (!d.samplerDirty[s]) return;
  d.samplerDirty[s] = false;
  const DWORD* st = d.samp[s];
  GLuint o = d.samplers[s];
  glSamplerParameteri(o, GL_TEXTURE_WRAP_S, GLAddress(st[D3DSAMP_ADDRESSU]));
  glSamplerParameteri(o, GL_TEXTURE_WRAP_T, GLAddress(st[D3DSAMP_ADDRESSV]));
  glSamplerParameteri(o, GL_TEXTURE_WRAP_R, GLAddress(st[D3DSAMP_ADDRESSW]));
  bool magLinear = st[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
  bool minLinear = st[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
  glSamplerParameteri(o, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  GLint min;
  switch (st[D3DSAMP_MIPFILTER]) {
    case D3DTEXF_NONE:
      min = minLinear ? GL_LINEAR : GL_NEAREST;
      break;
    case D3DTEXF_POINT:
      min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      break;
    default:
      min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
  glSamplerParameteri(o, GL_TEXTURE_MIN_FILTER, min);
  D3DCOLOR b = st[D3DSAMP_BORDERCOLOR];
  float border[4] = {((b >> 16) & 0xFF) / 255.0f, ((b >> 8) & 0xFF) / 255.0f, (b & 0xFF) / 255.0f,
                     ((b >> 24) & 0xFF) / 255.0f};
  glSamplerParameterfv(o, GL_TEXTURE_BORDER_COLOR, border);
  glSamplerParameterf(o, GL_TEXTURE_LOD_BIAS, DW2F(st[D3DSAMP_MIPMAPLODBIAS]));
  // Direct3D's maximum mip level names the most detailed level allowed, which is a lower limit for
  // GL's level of detail: 2 keeps the sampler from using levels 0 and 1.
  glSamplerParameterf(o, GL_TEXTURE_MIN_LOD, float(st[D3DSAMP_MAXMIPLEVEL]));
  if (d.anisotropic) {
    bool aniso = st[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || st[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // The setting is used only if a filter asks for anisotropy and is held between 1 and 16.
    // Otherwise 1 is sent, which switches it off and replaces a higher value from before.
    float a = aniso ? float(std::max<DWORD>(1, std::min<DWORD>(16, st[D3DSAMP_MAXANISOTROPY]))) : 1.0f;
    glSamplerParameterf(o, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
  }
}

// ---- Drawing -------------------------------------------------------------------

static UINT VertexCount(D3DPRIMITIVETYPE type, UINT prims) {
  switch (type) {
    case D3DPT_POINTLIST:
      return prims;
    case D3DPT_LINELIST:
      return prims * 2;
    case D3DPT_LINESTRIP:
      return prims + 1;
    case D3DPT_TRIANGLELIST:
      return prims * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return prims + 2;
  }
  return 0;
}
static GLenum GLPrimitive(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

// Size in memory of one vertex element, needed to find the last byte a draw reads. The types not
// listed take 4 bytes, such as a single float, a packed colour or two shorts; a wider type added
// elsewhere must get its own case.
static int64_t ElementBytes(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
      return 8;
    case D3DDECLTYPE_FLOAT3:
      return 12;
    case D3DDECLTYPE_FLOAT4:
      return 16;
    default:
      return 4;
  }
}

// Binds the textures of units 0 to 7 for the next draw and skips units whose GL name is unchanged.
// The cache also holds the target per unit, since GL keeps separate 2D and cube bindings on one
// unit and an old one has to be cleared when the kind changes.
void DeviceGL::BindTextures() {
  if (!samplersBound) {
    for (int s = 0; s < 8; s++) glBindSampler(GLuint(s), samplers[s]);
    samplersBound = true;
  }
  for (int s = 0; s < 8; s++) {
    IDirect3DBaseTexture9* t = textures[s];
    if (t) ApplySampler(*this, s);
    const GLuint name = t ? t->glTexture() : 0;
    const GLuint old = boundTexture[s];
    if (old == name) continue;
    const GLenum target = t && t->isCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glActiveTexture(GL_TEXTURE0 + s);
    // An unknown unit may carry a texture on either target, so both are cleared before binding. A
    // known one needs clearing only on its old target, when the stage becomes empty or changes
    // kind.
    if (old == kUnknown) {
      glBindTexture(GL_TEXTURE_2D, 0);
      glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    } else if (old != 0 && (name == 0 || boundTarget[s] != target)) {
      glBindTexture(boundTarget[s], 0);
    }
    if (name) glBindTexture(target, name);
    boundTexture[s] = name;
    boundTarget[s] = name ? target : 0;
    bindings.textureBinds++;
  }
}

// To be called when a texture name is deleted. GL may give the number to a new texture, and a
// cached entry with the same number would make BindTextures skip a bind that is needed.
void DeviceGL::ForgetTexture(GLuint texture) {
  for (GLuint& b : boundTexture)
    if (b == texture) b = kUnknown;
}

// Finds out without waiting which presented frames the driver has finished, and frees what they
// held. Setting finishedFrame lets RenewStorage hand out storage retired up to that frame, and
// doneUpTo gives ring space back. A frame without a fence of its own is covered by the next later
// fence that has passed.
void DeviceGL::RetireFinishedFrames() {
  // Frames finish in order: the oldest fences are looked at first.
  while (!frameFences.empty()) {
    // A timeout of 0 makes this a question, not a wait. The first fence not yet passed ends the
    // loop, as later ones cannot have passed before it.
    const GLenum r = glClientWaitSync(frameFences.front().second, 0, 0);
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) break;
    finishedFrame = frameFences.front().first;
    glDeleteSync(frameFences.front().second);
    frameFences.pop_front();
  }
  while (!ring.frames.empty() && ring.frames.front().first <= finishedFrame) {
    ring.doneUpTo = std::max(ring.doneUpTo, ring.frames.front().second);
    ring.frames.pop_front();
  }
  // Remembers that the fences were looked at in this frame, so RingSpace asks at most once a frame
  // when the ring is full.
  retiredInFrame = frameSerial;
}

void DeviceGL::RetireMarkedFrames() {
  // Marks are numbers that rise with the queue. Each entry passed by the driver carries the ring
  // position written up to then, and doneUpTo moves there. The max keeps it from moving back when
  // a fence has already brought it further.
  const uint64_t passed = PassedMark();
  while (!ring.marked.empty() && ring.marked.front().first <= passed) {
    ring.doneUpTo = std::max(ring.doneUpTo, ring.marked.front().second);
    ring.marked.pop_front();
  }
}

void DeviceGL::FencePresentedFrame() {
  // Without the driver's queue a fence is a cheap question: the frames done
  // are looked for after every Present, and every frame that put storage
  // aside or wrote into the ring gets its fence. With the queue, setting a
  // fence or asking about one returns a value, so the game thread waits for
  // the queue to empty and runs its last batch itself (done at every Present
  // that was a fifth of the game thread's time a frame, the driver's work on
  // the wrong thread; done once a quarter of the ring, every 30 to 40 frames
  // of the demo, such a frame took two or three times the others: the queue
  // emptied then held its next frame). There only the ring needs to know
  // (storage is not put aside), and a frame that wrote into it is followed
  // by the texel ring's next number instead: the driver writes it into
  // mapped memory when it gets there, and the ring reads it when it finds no
  // room, no GL call either way. Without that count a fence is set when the
  // ring has taken a quarter of its size since the last, and the fences are
  // looked at only when the ring finds no room.
  if (!queued) RetireFinishedFrames();
  const bool ringUsed = ring.usedThisFrame;
  const bool marked = ringUsed && queued && MapTexelRing();
  // The ring position at the end of the frame is noted under a mark or under the frame's serial,
  // depending on how its completion will be learned. Frames that did not write into the ring add
  // no entry.
  if (ringUsed) {
    if (marked)
      ring.marked.emplace_back(QueueMark(), ring.written);
    else
      ring.frames.emplace_back(frameSerial, ring.written);
    ring.usedThisFrame = false;
  }
  // Limits the list when the ring seldom fills and RingSpace therefore has no cause to look at the
  // marks.
  if (ring.marked.size() > 64) RetireMarkedFrames();
  const bool fenceDue = queued ? ringUsed && !marked && ring.written - ring.fencedAt >= ring.size / 4
                               : !spareStorage.empty() || ringUsed;
  // At 64 open fences no more are set. The frames noted meanwhile stay in the list until a later
  // fence covers them, so their memory is freed late rather than early.
  if (fenceDue && frameFences.size() < 64)
    if (GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) {
      frameFences.emplace_back(frameSerial, f);
      ring.fencedAt = ring.written;
      ++fencesSet;
    }
  ++frameSerial;
}

// Reserves bytes in the persistently mapped vertex ring and returns their place in offset, a
// multiple of align. False means the caller must use another buffer. The counters written and
// doneUpTo only grow; their difference is the space the driver may still be reading, which must
// not exceed the ring's size.
bool DeviceGL::RingSpace(IDirect3DDevice9* dev, UINT bytes, UINT align, UINT& offset) {
  if (!ring.vb && !ring.unavailable) {
    // Storage mapped for good needs the driver's buffer storage (core since 4.4).
    ring.unavailable = !(epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage"));
    if (!ring.unavailable) {
      g_D3DInternalCreate = true;
      // The buffer object is made with length 0 because its storage comes from glBufferStorage
      // instead. For this reason Draw takes the ring's size from ring.size and not from the
      // buffer's own bytes.
      ring.vb = new IDirect3DVertexBuffer9(dev, 0, D3DUSAGE_DYNAMIC, 0, D3DPOOL_SYSTEMMEM);
      g_D3DInternalCreate = false;
      const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
      glBindBuffer(GL_ARRAY_BUFFER, ring.vb->glBuffer());
      glBufferStorage(GL_ARRAY_BUFFER, kVertexRingBytes, nullptr, flags);
      ring.mapped = static_cast<uint8_t*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, kVertexRingBytes, flags));
      ring.size = kVertexRingBytes;
      // ReleaseRing resets the whole ring, the unavailable flag included, so that flag has to be
      // set after it. Otherwise each later call would try to map the storage again.
      if (!ring.mapped) ReleaseRing();
      ring.unavailable = !ring.mapped;
    }
  }
  if (!ring.mapped || bytes > ring.size) return false;
  uint64_t at = ring.written;
  UINT inRing = UINT(at % ring.size);
  // Suppose the ring holds 1000 bytes, written is 2950, and 100 bytes with align 32 are wanted.
  // The place in the ring is 950, rounded up to 960; 960 + 100 passes the end, so start is 0 and
  // at rises by 50 to 3000. The data may go there only once doneUpTo has reached 2100.
  UINT start = (inRing + align - 1) / align * align;
  if (uint64_t(start) + bytes > ring.size) start = 0;  // the rest of the ring is skipped
  at += (start >= inRing ? start - inRing : ring.size - inRing + start);
  // No room: with the driver's queue the marked frames the driver has passed
  // are freed; when those it has not passed yet would free enough, the ring
  // waits for the driver to pass them (the wait a fence's question made,
  // without the queue's last batch run on this thread). The fences were not
  // looked at since they were set (once a frame at most: the question waits
  // for the queue).
  if (at + bytes - ring.doneUpTo > ring.size && queued && !ring.marked.empty()) {
    RetireMarkedFrames();
    // The position the driver must have passed for this request to fit. The wait starts only if
    // the newest mark reaches that far; else waiting could not free enough, since the rest was
    // written in the current frame and has no mark yet.
    const uint64_t need = at + bytes - ring.size;
    if (ring.doneUpTo < need && !ring.marked.empty() && ring.marked.back().second >= need)
      AwaitDriver([&] {
        RetireMarkedFrames();
        return ring.doneUpTo >= need;
      });
  }
  if (at + bytes - ring.doneUpTo > ring.size && queued && retiredInFrame != frameSerial) RetireFinishedFrames();
  // Last test after all attempts to free space. On failure written is unchanged, so the bytes
  // skipped for alignment are not lost, and the caller falls back to the scratch buffer.
  if (at + bytes - ring.doneUpTo > ring.size) {
    ++ring.fallbacks;
    return false;
  }
  ring.written = at + bytes;
  ring.usedThisFrame = true;
  offset = start;
  return true;
}

void DeviceGL::ReleaseRing() {
  if (ring.vb) {
    // The cached bindings are cleared before the buffer is released, since its name may be given
    // to another buffer afterwards.
    ForgetBuffer(ring.vb->glBuffer());
    ring.vb->Release();  // deleting the buffer unmaps it
  }
  ring = VertexRing{};
}

// Gives a buffer owner fresh storage while the driver still reads the old one. A spare whose frame
// is finished is reused first, else a new buffer is made. The current name passes to the spare
// list, and the caller goes on with the one returned. The size is not compared, so an owner must
// ask for the same size each time.
GLuint DeviceGL::RenewStorage(const void* owner, GLuint current, GLsizeiptr size, GLenum usage) {
  std::vector<SpareStorage>& spares = spareStorage[owner];
  GLuint fresh = 0;
  for (size_t i = 0; i < spares.size(); ++i)
    if (spares[i].retiredFrame <= finishedFrame) {
      fresh = spares[i].buffer;
      // The last spare fills the gap, which avoids shifting the list; the order of spares carries
      // no meaning.
      spares[i] = spares.back();
      spares.pop_back();
      ++storageReused;
      break;
    }
  if (!fresh) {
    // When all spares are still in use and the limit is reached, 0 is returned and nothing
    // changes: current remains the caller's buffer, and the caller must manage with it.
    if (spares.size() >= kMaxSpareStorage) return 0;
    glGenBuffers(1, &fresh);
    glBindBuffer(GL_ARRAY_BUFFER, fresh);
    glBufferData(GL_ARRAY_BUFFER, size, nullptr, usage);
    ++storageCreated;
  }
  // The storage given up may still be drawn from until this frame is done.
  spares.push_back({current, frameSerial});
  return fresh;
}

// Deletes the spares of an owner that goes away. The key is the owner's address, so the entry must
// be removed before another object can appear at the same address and inherit them. The storage
// the owner has in use is not in the list and stays its own matter.
void DeviceGL::DropStorage(const void* owner) {
  auto it = spareStorage.find(owner);
  if (it == spareStorage.end()) return;
  for (const SpareStorage& s : it->second) {
    ForgetBuffer(s.buffer);
    glDeleteBuffers(1, &s.buffer);
  }
  spareStorage.erase(it);
}

// Marks attribute and index bindings of a deleted buffer as unknown. The caches compare GL names,
// and a reused name would otherwise look as if it were bound already.
void DeviceGL::ForgetBuffer(GLuint buffer) {
  for (AttributeBinding& a : attributes)
    if (a.buffer == buffer) a.buffer = AttributeBinding::kUnknown;
  if (boundElements == buffer) boundElements = kUnknown;
}

// Takes the two instancing flags off a stream's setting and leaves the number: the instances for
// stream 0, the step rate for an instanced stream.
static constexpr UINT kFreqCount = ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);

// All draw calls end here. States and targets are sent first, then the program is chosen, its
// uniforms, textures and vertex attributes are set, the ranges read are checked, and only then is
// GL told to draw. A refused draw leaves its reason in lastSkipReason; the states already sent
// stay valid, since the caches match them.
HRESULT IDirect3DDevice9::Draw(D3DPRIMITIVETYPE type, UINT prims, bool indexed, int32_t baseVertex,
                               UINT startIndex, UINT startVertex) {
  DeviceGL& d = *gl_;
  lastSkipReason.clear();
  if (g_drawingHeld && !d.lostPhase) return D3D_OK;
  // A lost device takes draws silently, as Direct3D does, but the reason is still noted. Held
  // drawing leaves no reason at all.
  if (d.lostPhase) {
    lastSkipReason = "device lost";
    return D3D_OK;
  }
  if (prims == 0) return D3D_OK;
  if (!d.decl) {
    lastSkipReason = "no vertex declaration";
    return D3DERR_INVALIDCALL;
  }
  d.ApplyState();
  GLProgram* p = d.SelectProgram(d.decl, lastSkipReason);
  if (!p) return D3DERR_INVALIDCALL;
  d.UploadUniforms(*p);
  d.BindTextures();
  // Instancing applies to indexed draws, as in Direct3D.
  const bool instanced = indexed && (d.streams[0].freq & D3DSTREAMSOURCE_INDEXEDDATA);
  const UINT instances = instanced ? d.streams[0].freq & kFreqCount : 1;
  if (!d.SetupAttributes(*p, d.decl, instanced, lastSkipReason)) return D3DERR_INVALIDCALL;
  if (d.listInUse && !d.binaryFolder.empty()) d.NoteDrawState(*p, type);
  UINT count = VertexCount(type, prims);
  // The vertices the draw reads must lie inside the vertex buffers: a draw
  // past their end is refused rather than handed to the driver.
  int64_t first = startVertex, last = int64_t(startVertex) + count - 1;
  bool i32 = false;
  if (indexed) {
    if (!d.indices) {
      lastSkipReason = "no index buffer";
      return D3DERR_INVALIDCALL;
    }
    i32 = d.indices->format() == D3DFMT_INDEX32;
    uint32_t lo = 0, hi = 0;
    // For an indexed draw the lowest and highest index in use decide which vertices are read. The
    // same call reports indices that lie outside the index buffer.
    if (!d.indices->IndexRange(startIndex, count, lo, hi)) {
      lastSkipReason = "indices past the end of the index buffer";
      return D3DERR_INVALIDCALL;
    }
    first = int64_t(baseVertex) + lo;
    last = int64_t(baseVertex) + hi;
  }
  for (const auto& e : d.decl->elements()) {
    const StreamSource& st = d.streams[e.Stream < 4 ? e.Stream : 0];
    if (!st.vb) continue;  // streams the program does not read were checked by SetupAttributes
    int64_t lo = first, hi = last;
    if (instanced && (st.freq & D3DSTREAMSOURCE_INSTANCEDATA)) {
      lo = 0;
      // An instanced stream is read by instance, not by vertex. With 10 instances and a step rate
      // of 3 the last element read is 9 / 3 = 3, so four elements must exist, whatever the indices
      // say.
      hi = int64_t(instances - 1) / std::max<UINT>(1, st.freq & kFreqCount);
    }
    int64_t size = st.vb == d.ring.vb ? int64_t(d.ring.size) : int64_t(st.vb->bytes().size());
    // One past the last byte read for this element. With offset 0, element offset 12, stride 32,
    // last vertex 99 and a FLOAT3, that is 12 + 3168 + 12 = 3192. The last vertex needs only its
    // elements and not a full stride, so a buffer that ends right after them passes.
    int64_t end = int64_t(st.offset) + e.Offset + hi * int64_t(st.stride) + ElementBytes(e.Type);
    if (lo < 0 || end > size) {
      lastSkipReason = "vertices past the end of stream " + std::to_string(e.Stream);
      return D3DERR_INVALIDCALL;
    }
  }
  if (indexed) {
    if (d.boundElements != d.indices->glBuffer()) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.indices->glBuffer());
      d.boundElements = d.indices->glBuffer();
    }
    // GL takes the start in the index buffer as a byte offset in the form of a pointer: start
    // index 6 is byte 12 with 16-bit and byte 24 with 32-bit indices.
    const void* offset = reinterpret_cast<const void*>(size_t(startIndex) * (i32 ? 4 : 2));
    const GLenum itype = i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    if (instanced)
      glDrawElementsInstancedBaseVertex(GLPrimitive(type), GLsizei(count), itype, offset, GLsizei(instances),
                                        GLint(baseVertex));
    else
      glDrawElementsBaseVertex(GLPrimitive(type), GLsizei(count), itype, offset, GLint(baseVertex));
  } else {
    glDrawArrays(GLPrimitive(type), GLint(startVertex), GLsizei(count));
  }
  drawCalls++;
  return D3D_OK;
}

// Runs count vertices through the program as points and stores its outputs in the given part of
// the buffer, one record for each point. The caller must have set the program, uniforms and
// attributes already. Rasterizing is off, so nothing reaches the targets.
void DeviceGL::DrawFeedbackPass(GLuint buffer, GLintptr offset, GLsizeiptr bytes, GLint first, GLsizei count) {
  // No fragment is made, but the driver still makes its fragment code for the
  // blend, depth and stencil states the last draw left (a software driver at
  // each new combination), and its vertex and set-up code for the clip
  // planes and depth bias the last draw left on (the stored vertices are
  // neither clipped nor biased either way): the pass runs with these off,
  // always the same, and the next draw sends its own again. The targets
  // bound are the device's (the driver's fragment code is made for their
  // formats even so).
  dirtyBlocks |= kStateBlend | kStateDepth | kStateStencil | kStateColourMask | kStateClip | kStateRaster;
  BindTargets();
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDepthMask(GL_FALSE);
  for (int i = 0; i < 6; i++) glDisable(GL_CLIP_DISTANCE0 + i);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_RASTERIZER_DISCARD);
  glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, offset, bytes);
  glBeginTransformFeedback(GL_POINTS);
  glDrawArrays(GL_POINTS, first, count);
  glEndTransformFeedback();
  // The buffer is unbound from the feedback point afterwards, because GL does not allow a buffer
  // to be read as vertices while it is in use there for output.
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
  glDisable(GL_RASTERIZER_DISCARD);
}

// Runs the current vertex shader over source vertices and stores the results in dest on the GPU.
// Everything that can be refused is tested before the pass, so a refused call writes nothing into
// dest. A lost device is an error here, unlike in Draw, because the caller expects data.
HRESULT IDirect3DDevice9::ProcessVertices(UINT srcStart, UINT destIndex, UINT count, IDirect3DVertexBuffer9* dest,
                                          IDirect3DVertexDeclaration9* outDecl, DWORD) {
  DeviceGL& d = *gl_;
  lastSkipReason.clear();
  if (d.lostPhase) {
    lastSkipReason = "device lost";
    return D3DERR_DEVICELOST;
  }
  auto refuse = [&](const std::string& why) {
    lastSkipReason = why;
    return D3DERR_INVALIDCALL;
  };
  if (!dest || !outDecl) return refuse("no destination or output declaration");
  if (!d.decl) return refuse("no vertex declaration");
  if (!d.vs) return refuse("vertex processing needs a vertex shader");
  if (count == 0) return D3D_OK;
  // The stored outputs: four floats each, back to back.
  std::vector<std::string> outputs;
  UINT stride = 0;
  for (const D3DVERTEXELEMENT9& e : outDecl->elements()) {
    if (e.Stream == 0xFF) break;
    // Each element must start where the last one ended. A position, a colour and one texture
    // coordinate have offsets 0, 16 and 32 and give a stride of 48, which is exactly how transform
    // feedback writes the outputs, in the order of this list.
    if (e.Stream != 0 || e.Type != D3DDECLTYPE_FLOAT4 || e.Offset != stride)
      return refuse("output elements must be FLOAT4 of stream 0, back to back");
    if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0)
      outputs.push_back("kavel_oPos");
    else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8)
      outputs.push_back("vTex" + std::to_string(e.UsageIndex));
    else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex < 2)
      outputs.push_back("vColor" + std::to_string(e.UsageIndex));
    else
      return refuse("output element a vertex shader cannot write");
    stride += 16;
  }
  if (outputs.empty()) return refuse("empty output declaration");
  // The sum is made in 64 bits so that it cannot wrap. Writing 100 vertices of 48 bytes from index
  // 20 on needs 5760 bytes in the destination.
  if ((uint64_t(destIndex) + count) * stride > dest->bytes().size()) return refuse("destination too short");
  // Reading and writing one buffer in a single feedback pass has no defined result in GL, so a
  // destination bound as a source stream is refused.
  for (const auto& e : d.decl->elements())
    if (e.Stream < 4 && d.streams[e.Stream].vb == dest) return refuse("the destination is a source stream");
  GLProgram* p = d.FeedbackProgram(outputs, lastSkipReason);
  if (!p) return D3DERR_INVALIDCALL;
  d.UploadUniforms(*p);
  if (!d.SetupAttributes(*p, d.decl, false, lastSkipReason)) return D3DERR_INVALIDCALL;
  if (d.listInUse && !d.binaryFolder.empty()) d.NoteFeedbackState(*p, outputs);
  for (const auto& e : d.decl->elements()) {
    const StreamSource& st = d.streams[e.Stream < 4 ? e.Stream : 0];
    if (!st.vb) continue;
    const int64_t end = int64_t(st.offset) + e.Offset + (int64_t(srcStart) + count - 1) * int64_t(st.stride) +
                        ElementBytes(e.Type);
    if (end > int64_t(st.vb->bytes().size()))
      return refuse("vertices past the end of stream " + std::to_string(e.Stream));
  }
  d.DrawFeedbackPass(dest->glBuffer(), GLintptr(destIndex) * stride, GLsizeiptr(count) * stride, GLint(srcStart),
                     GLsizei(count));
  // Tells the buffer that its content now comes from the GPU, since the copy it holds in memory
  // was not written by this pass.
  dest->MarkDeviceWritten();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  return Draw(type, primitiveCount, false, 0, 0, startVertex);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT, UINT,
                                               UINT startIndex, UINT primitiveCount) {
  return Draw(type, primitiveCount, true, baseVertex, startIndex, 0);
}

// The user data of the ...UP draws goes through scratch buffers that grow as
// needed; stream 0 and the indices are unset afterwards (as Direct3D does).
static IDirect3DVertexBuffer9* ScratchVertices(IDirect3DDevice9* dev, DeviceGL& d, UINT bytes) {
  // The scratch buffer is made at the first use with at least 65536 bytes and replaced only when a
  // single draw needs more. A new buffer starts empty, so the end position goes back to 0.
  if (!d.upVertices || d.upVertices->bytes().size() < bytes) {
    SafeRelease(d.upVertices);
    g_D3DInternalCreate = true;
    d.upVertices = new IDirect3DVertexBuffer9(dev, std::max<UINT>(bytes, 65536), D3DUSAGE_DYNAMIC, 0,
                                              D3DPOOL_SYSTEMMEM);
    g_D3DInternalCreate = false;
    d.upVertexEnd = 0;
  }
  return d.upVertices;
}

// A ...UP draw's data goes into its scratch buffer after the data of the
// draws before it, through a no-overwrite lock, so that the draws the driver
// still has queued keep theirs and nothing waits for them; only a full buffer
// is discarded (fresh storage). Returns the data's offset, a multiple of `align`.
// The draw reads it from the buffer's start with its first vertex (or base
// vertex) at the offset, so that ...UP draws of one stride leave the vertex
// attributes as they are (the driver sets up its vertex fetch only when they
// change).
template <class Buffer>
static UINT StreamInto(Buffer* b, UINT& end, const void* data, UINT bytes, UINT align) {
  // Rounds the end up to the next multiple of align. With 100 bytes used and a stride of 32 that
  // is 131 / 32 = 4, times 32 = 128, so the data starts at vertex 4. The alignment need not be a
  // power of two.
  UINT offset = (end + align - 1) / align * align;
  DWORD flags = D3DLOCK_NOOVERWRITE;
  if (size_t(offset) + bytes > b->bytes().size()) {
    offset = 0;
    flags = D3DLOCK_DISCARD;
  }
  void* p = nullptr;
  b->Lock(offset, bytes, &p, flags);
  if (p) std::memcpy(p, data, bytes);
  b->Unlock();
  end = offset + bytes;
  return offset;
}

// A ...UP draw's vertices: written into the vertex ring when it has room,
// else streamed into the scratch buffer. Returns the buffer and their offset.
static IDirect3DVertexBuffer9* UpVertices(IDirect3DDevice9* dev, DeviceGL& d, const void* data, UINT bytes,
                                          UINT stride, UINT& offset) {
  if (d.RingSpace(dev, bytes, stride, offset)) {
    std::memcpy(d.ring.mapped + offset, data, bytes);
    return d.ring.vb;
  }
  IDirect3DVertexBuffer9* vb = ScratchVertices(dev, d, bytes);
  offset = StreamInto(vb, d.upVertexEnd, data, bytes, stride);
  return vb;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                          UINT stride) {
  DeviceGL& d = *gl_;
  if (!data || stride == 0) return D3DERR_INVALIDCALL;
  if (d.lostPhase || g_drawingHeld) return D3D_OK;
  // The data is placed at a multiple of the stride, so offset / stride below is exact. Data at
  // byte 128 with stride 32 is drawn from vertex 4, with the stream offset left at 0.
  UINT n = VertexCount(type, primitiveCount);
  UINT offset = 0;
  IDirect3DVertexBuffer9* vb = UpVertices(this, d, data, n * stride, stride, offset);
  const StreamSource saved = d.streams[0];
  // The stream gets a frequency of 1 for this draw, so that instancing set up for other draws does
  // not apply. Afterwards the buffer is unset but the program's own frequency is put back, also
  // when the draw failed.
  d.streams[0] = {vb, 0, stride, 1};
  HRESULT hr = Draw(type, primitiveCount, false, 0, 0, offset / stride);
  d.streams[0] = StreamSource{};
  d.streams[0].freq = saved.freq;
  return hr;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                                 UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                                 const void* data, UINT stride) {
  DeviceGL& d = *gl_;
  if (!data || !indices || stride == 0) return D3DERR_INVALIDCALL;
  if (d.lostPhase || g_drawingHeld) return D3D_OK;
  UINT n = VertexCount(type, primitiveCount);
  UINT isize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  // The indices count from the start of the data, so the vertices below minIndex are copied too.
  // With minIndex 10, 20 vertices and a stride of 32, 30 vertices or 960 bytes go into the buffer.
  UINT vbytes = (minIndex + numVertices) * stride;
  // A buffer has one index format for its whole life, so switching between 16 and 32 bits makes a
  // new one even when the size would do.
  if (!d.upIndices || d.upIndices->bytes().size() < n * isize || d.upIndices->format() != indexFormat) {
    SafeRelease(d.upIndices);
    g_D3DInternalCreate = true;
    d.upIndices = new IDirect3DIndexBuffer9(this, std::max<UINT>(n * isize, 16384), D3DUSAGE_DYNAMIC, indexFormat,
                                            D3DPOOL_SYSTEMMEM);
    g_D3DInternalCreate = false;
    d.upIndexEnd = 0;
  }
  UINT offset = 0;
  IDirect3DVertexBuffer9* vb = UpVertices(this, d, data, vbytes, stride, offset);
  const UINT indexOffset = StreamInto(d.upIndices, d.upIndexEnd, indices, n * isize, isize);
  const StreamSource saved = d.streams[0];
  d.streams[0] = {vb, 0, stride, 1};
  d.indices = d.upIndices;
  // The vertex position goes in as the base vertex, so the caller's indices can be used without
  // being rewritten: index 3 with data at vertex 4 reads vertex 7. The first index is the byte
  // offset divided by the index size, which is exact because that size was the alignment.
  HRESULT hr = Draw(type, primitiveCount, true, int32_t(offset / stride), indexOffset / isize, 0);
  d.streams[0] = StreamSource{};
  d.streams[0].freq = saved.freq;
  d.indices = nullptr;
  return hr;
}
