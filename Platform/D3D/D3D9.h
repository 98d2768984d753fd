#pragma once
// The Direct3D 9 object model as the game uses it, drawn with OpenGL 3.3 core.
//
// Objects are reference counted (AddRef/Release) like their Direct3D models.
// Every picture lives in "top row first" memory order: textures, render targets
// and the back buffer alike; Present turns the back buffer upright for the window.
// The fixed-function pipeline is emulated by GLSL programs generated from the
// render, texture-stage and sampler states and cached by a key of that state.
//
// Shader objects are made from GLSL text (see D3DXShader.h for the file
// conventions): CreateVertexShader/CreatePixelShader take the NUL-terminated
// source in place of the assembled token stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/D3D/D3D9Types.h"
#include "Platform/D3DXMath.h"

class IDirect3DDevice9;
class IDirect3D9;
struct DeviceGL;

class D3DUnknown {
 public:
  virtual ~D3DUnknown() = default;
  uint32_t AddRef() { return ++refs_; }
  uint32_t Release() {
    uint32_t r = --refs_;
    if (r == 0 && !Retire()) delete this;
    return r;
  }

 protected:
  // The last reference went: true when the object was taken over (a texture
  // its device keeps) instead of being deleted.
  virtual bool Retire() { return false; }
  // A taken-over object handed out again: its one reference.
  void Revive() { refs_ = 1; }

 private:
  uint32_t refs_ = 1;
};

class IDirect3DResource9 : public D3DUnknown {
 public:
  IDirect3DResource9(IDirect3DDevice9* device, D3DPOOL pool);
  ~IDirect3DResource9() override;
  HRESULT GetDevice(IDirect3DDevice9** device);
  D3DPOOL Pool() const { return pool_; }

 protected:
  IDirect3DDevice9* device_;
  D3DPOOL pool_;
  bool counted_;      // counts as a live default-pool resource
  bool holdsDevice_;  // holds a reference on the device (the device's own surfaces do not)
};

// While set, new resources are the device's own: they hold no reference on it
// and do not count as live default-pool resources.
extern thread_local bool g_D3DInternalCreate;

// A vertex buffer's processor copy. A large one's storage comes from the
// kernel as zero pages, so the parts never written take no memory (the
// particle batches' buffers are sized for the most a frame may draw, a decal
// set's for every decal it may hold). Value-initialisation writes nothing:
// the storage is zero already.
// A copy that will be written whole (`sparse` false) comes from the C
// library, whose freed memory a later load reuses without faulting its pages
// in again.
void* AllocateZeroedBufferCopy(size_t bytes, bool sparse = true);
void FreeBufferCopy(void* p, size_t bytes, bool sparse = true);
template <class T>
struct ZeroedCopyAllocator {
  using value_type = T;
  bool sparse = true;
  ZeroedCopyAllocator() = default;
  explicit ZeroedCopyAllocator(bool sparseCopy) : sparse(sparseCopy) {}
  template <class U>
  ZeroedCopyAllocator(const ZeroedCopyAllocator<U>& other) : sparse(other.sparse) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateZeroedBufferCopy(n * sizeof(T), sparse)); }
  void deallocate(T* p, size_t n) { FreeBufferCopy(p, n * sizeof(T), sparse); }
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const ZeroedCopyAllocator<U>& other) const { return sparse == other.sparse; }
  template <class U>
  bool operator!=(const ZeroedCopyAllocator<U>& other) const { return sparse != other.sparse; }
};
using BufferCopy = std::vector<uint8_t, ZeroedCopyAllocator<uint8_t>>;

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  // A buffer holding `bytes` (taken over): its storage is made from them.
  IDirect3DVertexBuffer9(IDirect3DDevice9* device, BufferCopy&& bytes, DWORD usage, DWORD fvf,
                         D3DPOOL pool);
  // A buffer of `length` bytes that its maker fills once, every byte, between
  // BeginFill and EndFill (see CreateVertexBufferToFill).
  struct ToFill {};
  IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, ToFill);
  ~IDirect3DVertexBuffer9() override;
  // Where the maker writes the buffer's bytes: the driver's storage mapped
  // (written in place: no copy of them is kept or sent), or, where the driver
  // maps nothing, the processor copy, sent at EndFill. Any thread may write
  // there until EndFill; the buffer is neither locked nor drawn meanwhile.
  // Null for a buffer not made to be filled or filled already.
  uint8_t* BeginFill();
  // The bytes are written: the mapping is given back (a later lock reads
  // them back from the driver) or the copy is sent.
  void EndFill();
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock();
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);

  // Stand-in internals.
  uint32_t glBuffer() const { return buffer_; }
  const BufferCopy& bytes() const { return data_; }
  // The device wrote the GL buffer (ProcessVertices): the next lock that keeps
  // the contents reads them back first.
  void MarkDeviceWritten() { deviceNewer_ = true; }

 private:
  BufferCopy data_;
  uint32_t buffer_ = 0;
  DWORD usage_, fvf_;
  UINT lockOffset_ = 0, lockSize_ = 0;
  bool locked_ = false, lockDiscard_ = false, lockNoOverwrite_ = false, deviceNewer_ = false;
  bool toFill_ = false;              // made by CreateVertexBufferToFill and not filled yet
  uint8_t* fillAt_ = nullptr;        // where BeginFill said to write
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  IDirect3DIndexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~IDirect3DIndexBuffer9() override;
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock();
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);

  uint32_t glBuffer() const { return buffer_; }
  D3DFORMAT format() const { return format_; }
  const std::vector<uint8_t>& bytes() const { return data_; }
  // The smallest and largest index of `count` indices from `start` (false when
  // they run past the buffer). Each range is scanned once after an unlock and
  // remembered for the draws that follow.
  bool IndexRange(UINT start, UINT count, uint32_t& lo, uint32_t& hi);
  uint64_t rangeScans = 0;  // ranges scanned (tests)

 private:
  std::vector<uint8_t> data_;
  uint32_t buffer_ = 0;
  DWORD usage_;
  D3DFORMAT format_;
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> ranges_;
  UINT lockOffset_ = 0, lockSize_ = 0;
  bool locked_ = false, lockDiscard_ = false, lockNoOverwrite_ = false;
};

class IDirect3DSurface9;

// Textures and cube textures. Each level keeps a copy of its texels in the
// Direct3D format (except render targets, whose texels live on the GPU and are
// read back when locked).
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  // `initial`, when given, holds the texels of every face's levels (face-major);
  // a level of the right size is taken over (moved) instead of starting as zeros.
  // `from`, instead, points at every face's levels (face-major, each of the
  // level's size in the format): they are read during the construction alone
  // (copied only where the texture keeps a copy of a level).
  IDirect3DBaseTexture9(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, bool cube,
                        std::vector<std::vector<uint8_t>>* initial = nullptr, const uint8_t* const* from = nullptr);
  ~IDirect3DBaseTexture9() override;
  DWORD GetLevelCount() const { return levels_; }
  D3DRESOURCETYPE GetType() const { return cube_ ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);

  // Stand-in internals.
  bool valid() const { return texture_ != 0; }
  bool isCube() const { return cube_; }
  uint32_t glTexture() const { return texture_; }
  D3DFORMAT format() const { return format_; }
  DWORD usage() const { return usage_; }
  UINT levelWidth(UINT level) const;
  UINT levelHeight(UINT level) const;
  HRESULT LockLevel(UINT face, UINT level, D3DLOCKED_RECT* rect, const RECT* area, DWORD flags);
  HRESULT UnlockLevel(UINT face, UINT level);
  // Texels of one level in the Direct3D format (read back for render targets).
  bool ReadLevel(UINT face, UINT level, std::vector<uint8_t>& out);
  // The same into the caller's memory of at least LevelSize(level) bytes (a
  // read-back lands where it is kept, with no copy of its own).
  bool ReadLevel(UINT face, UINT level, void* out, size_t size);
  size_t LevelSize(UINT level) const;
  bool WriteLevel(UINT face, UINT level, const void* bytes, size_t size);
  // The sampler states last applied to the GL texture object (avoids redundant calls).
  DWORD appliedSampler[8] = {};
  bool samplerApplied = false;

  // Kept textures. A texture made from a file is given the key of what it was
  // made from (the file and its status, the load's arguments); when its last
  // reference goes, its device keeps it instead of deleting it (a managed
  // texture that is neither a render target nor dynamic, up to the device's
  // byte budget, the least recently kept going first), and
  // IDirect3DDevice9::TakeKeptTexture hands it out again for the same key. Any
  // write after the key is given (a level written, a lock for writing, a
  // target set on one of its levels) drops the key for good: a texture changed
  // after its load is never kept.
  void KeepWhenReleased(std::string key);
  const std::string& keepKey() const { return keepKey_; }
  void NoteWritten() { keepKey_.clear(); }
  // Bytes of its texels as the device keeps them.
  size_t keptBytes() const;

 protected:
  friend struct KeptTextures;
  bool Retire() override;
  void Upload(UINT face, UINT level);
  UINT width_, height_, levels_;
  DWORD usage_;
  D3DFORMAT format_;
  bool cube_;
  uint32_t texture_ = 0;
  std::vector<std::vector<uint8_t>> shadow_;  // face * levels + level
  std::vector<int> lockCount_;
  std::string keepKey_;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  IDirect3DTexture9(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                    D3DFORMAT format, D3DPOOL pool, std::vector<std::vector<uint8_t>>* initial = nullptr,
                    const uint8_t* const* from = nullptr)
      : IDirect3DBaseTexture9(device, width, height, levels, usage, format, pool, false, initial, from) {}
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* rect, const RECT* area, DWORD flags) {
    return LockLevel(0, level, rect, area, flags);
  }
  HRESULT UnlockRect(UINT level) { return UnlockLevel(0, level); }
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  IDirect3DCubeTexture9(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, std::vector<std::vector<uint8_t>>* initial = nullptr)
      : IDirect3DBaseTexture9(device, edge, edge, levels, usage, format, pool, true, initial) {}
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface);
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* rect, const RECT* area, DWORD flags) {
    return LockLevel(face, level, rect, area, flags);
  }
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) { return UnlockLevel(face, level); }
};

// A surface: one level of a texture, a render-target or depth-stencil surface
// of its own, or a plain surface in system memory.
class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  enum Kind { TextureLevel, RenderTarget, DepthStencil, Plain };
  // A level of a texture (holds a reference to the texture).
  IDirect3DSurface9(IDirect3DDevice9* device, IDirect3DBaseTexture9* owner, UINT face, UINT level);
  // A render target, depth-stencil or plain surface of its own.
  IDirect3DSurface9(IDirect3DDevice9* device, Kind kind, UINT width, UINT height, D3DFORMAT format,
                    D3DPOOL pool);
  ~IDirect3DSurface9() override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc);
  HRESULT LockRect(D3DLOCKED_RECT* rect, const RECT* area, DWORD flags);
  HRESULT UnlockRect();

  // Stand-in internals.
  Kind kind() const { return kind_; }
  IDirect3DBaseTexture9* owner() const { return owner_; }
  UINT face() const { return face_; }
  UINT level() const { return level_; }
  UINT width() const { return width_; }
  UINT height() const { return height_; }
  D3DFORMAT format() const { return format_; }
  uint32_t glRenderbuffer() const { return renderbuffer_; }
  // Texels in the surface's format, top row first, tightly packed.
  bool Read(std::vector<uint8_t>& out);
  bool Write(const void* bytes, size_t size);

 private:
  Kind kind_;
  IDirect3DBaseTexture9* owner_ = nullptr;
  IDirect3DTexture9* ownTexture_ = nullptr;  // the colour texture of a render-target surface
  UINT face_ = 0, level_ = 0, width_ = 0, height_ = 0;
  D3DFORMAT format_ = D3DFMT_UNKNOWN;
  uint32_t renderbuffer_ = 0;
  std::vector<uint8_t> plain_;
  std::vector<uint8_t> lockCopy_;
  bool locked_ = false;
};

class IDirect3DVertexDeclaration9 : public D3DUnknown {
 public:
  explicit IDirect3DVertexDeclaration9(const D3DVERTEXELEMENT9* elements);
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count);
  const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }
  uint32_t id() const { return id_; }

 private:
  std::vector<D3DVERTEXELEMENT9> elements_;
  uint32_t id_;
};

class IDirect3DVertexShader9 : public IDirect3DResource9 {
 public:
  IDirect3DVertexShader9(IDirect3DDevice9* device, uint32_t shader, std::string source)
      : IDirect3DResource9(device, D3DPOOL_MANAGED), shader_(shader), source_(std::move(source)) {}
  ~IDirect3DVertexShader9() override;
  uint32_t glShader() const { return shader_; }  // 0: not compiled at its creation (a listed text)
  const std::string& source() const { return source_; }
  uint64_t serial = 0;
  uint64_t sourceHash = 0;  // the programs of equal sources are shared
  uint32_t sourceSlot = 0;  // the device's number of those sources

 private:
  uint32_t shader_;
  std::string source_;
};

class IDirect3DPixelShader9 : public IDirect3DResource9 {
 public:
  IDirect3DPixelShader9(IDirect3DDevice9* device, uint32_t shader, std::string source)
      : IDirect3DResource9(device, D3DPOOL_MANAGED), shader_(shader), source_(std::move(source)) {}
  ~IDirect3DPixelShader9() override;
  uint32_t glShader() const { return shader_; }  // 0: not compiled at its creation (a listed text)
  const std::string& source() const { return source_; }
  uint64_t serial = 0;
  uint64_t sourceHash = 0;  // the programs of equal sources are shared
  uint32_t sourceSlot = 0;  // the device's number of those sources

 private:
  uint32_t shader_;
  std::string source_;
};

class IDirect3DQuery9 : public IDirect3DResource9 {
 public:
  IDirect3DQuery9(IDirect3DDevice9* device, D3DQUERYTYPE type);
  ~IDirect3DQuery9() override;
  D3DQUERYTYPE GetType() const { return type_; }
  DWORD GetDataSize() const { return 4; }
  HRESULT Issue(DWORD flags);
  HRESULT GetData(void* data, DWORD size, DWORD flags);

 private:
  D3DQUERYTYPE type_;
  uint32_t query_ = 0;
  void* fence_ = nullptr;  // the GL sync object of an event query
  bool issued_ = false;
};

// A named uniform value given to the programs drawn while it is set (the
// effect framework's parameters). kind: 1..4 float vectors, 16 mat4, -1 int.
struct D3DExtraUniform {
  std::string name;
  int kind = 4;
  int count = 1;
  std::vector<float> data;
};

// GL binding calls the draws made, for tests and the benchmark: a steady
// sequence of identical draws makes none.
struct D3DBindingStats {
  uint64_t textureBinds = 0;     // glBindTexture calls of the draws
  uint64_t attributeSetups = 0;  // vertex attribute pointers and constant values set
  uint64_t stateBlocks = 0;      // fixed-state blocks sent to GL
  uint64_t uniformLookups = 0;   // uniform locations asked of GL for effect parameters (each waits for its queue)
};

// Debugging: while non-zero every draw sends every fixed GL state again
// instead of only the blocks that changed.
extern uint8_t g_D3DForceAllStates;

// What the kept textures (IDirect3DBaseTexture9::KeepWhenReleased) have done.
struct D3DKeptTextureStats {
  uint64_t kept = 0;     // textures kept at their last release
  uint64_t taken = 0;    // kept textures handed out again
  uint64_t dropped = 0;  // kept textures deleted (over the budget, a reset, a lost device, a drop)
  size_t entries = 0, bytes = 0;  // held now
};

// What the program cache has done, for diagnostics and the benchmark.
struct D3DProgramCacheStats {
  uint64_t lookups = 0;   // draws that needed a program looked up
  uint64_t compiles = 0;  // programs generated and linked
  uint64_t programs = 0;  // programs held
  uint64_t binaryLoads = 0;  // programs taken from the program binary folder instead of being linked
  uint64_t binarySaves = 0;  // linked programs written into it
  uint64_t builtAhead = 0;   // programs built by PrebuildPrograms
  uint64_t builtAtFirstUse = 0;  // programs a draw had to build (none listed and built ahead)
  uint64_t shaderCompiles = 0;   // shaders compiled at their creation (a listed text is not)
};

// What StartPrebuildingPrograms returns when it starts nothing.
constexpr int kNoSharedContext = -1;
constexpr int kProgramsCompiledPerContext = -2;

class IDirect3DDevice9 : public D3DUnknown {
 public:
  IDirect3DDevice9(IDirect3D9* d3d, SDL_Window* window, DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& pp);
  ~IDirect3DDevice9() override;
  bool created() const { return created_; }

  // Life cycle.
  HRESULT TestCooperativeLevel();
  HRESULT Reset(D3DPRESENT_PARAMETERS* pp);
  HRESULT Present(const RECT* src, const RECT* dst, SDL_Window* window, const void* dirty);
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT GetDirect3D(IDirect3D9** d3d);
  HRESULT GetDeviceCaps(D3DCAPS9* caps);
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode);
  UINT GetAvailableTextureMem() { return 256u << 20; }
  void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp);
  void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp);
  // True while the window takes no gamma ramp (offscreen, a hidden window of
  // the device's own) and the set ramp is not the identity: the device then
  // applies the ramp itself, to the frame it presents (a final lookup pass)
  // and to what is read back from the back buffer (screenshots).
  bool AppliesGammaRamp() const;
  // The back buffer's texels as read back, in place (B, G, R, A bytes of
  // A8R8G8B8 / X8R8G8B8), through the ramp the device applies itself.
  void ApplyGammaToReadBack(const IDirect3DBaseTexture9* source, D3DFORMAT format, std::vector<uint8_t>& bytes) const;
  // Tests and tools: makes the device report a lost device until it is reset
  // (TestCooperativeLevel answers DEVICELOST once, then DEVICENOTRESET).
  void SimulateDeviceLoss();

  // Resources.
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                             void* shared);
  // The same, holding the given bytes (moved out of `bytes`; the length is
  // their count): made from them in one upload, not cleared and written again.
  HRESULT CreateVertexBufferFilled(BufferCopy* bytes, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** vb);
  // The same, of `length` bytes that the caller writes, all of them, between
  // the buffer's BeginFill and EndFill: the driver's storage is made without
  // contents (no zeros made, sent or copied) and written in place where the
  // driver maps it; the processor copy stays unwritten (zero pages) until a
  // lock reads the bytes back. Many such buffers can be made, then mapped,
  // filled on other threads and given back together.
  HRESULT CreateVertexBufferToFill(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb);
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** ib,
                            void* shared);
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* shared);
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, void* shared);
  // The same, with the texels of every face's levels given (face-major, each
  // level's size as the format takes it): the texture is made from them in one
  // upload, and the levels of the right size are moved out of `levels`.
  HRESULT CreateTextureFilled(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              std::vector<std::vector<uint8_t>>* texels, IDirect3DTexture9** texture);
  // The same from texels the caller keeps: `levels` points at every level's
  // bytes (each of the level's size in the format), read during the call alone.
  HRESULT CreateTextureFrom(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            const uint8_t* const* texels, IDirect3DTexture9** texture);
  HRESULT CreateCubeTextureFilled(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  std::vector<std::vector<uint8_t>>* texels, IDirect3DCubeTexture9** texture);
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                             BOOL lockable, IDirect3DSurface9** surface, void* shared);
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface, void* shared);
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* shared);
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl);
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader);
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader);
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query);

  // Targets.
  HRESULT GetBackBuffer(UINT swapChain, UINT index, int type, IDirect3DSurface9** surface);
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
  HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                      D3DTEXTUREFILTERTYPE filter);
  HRESULT GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dst);
  HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
  HRESULT SetViewport(const D3DVIEWPORT9* vp);
  HRESULT GetViewport(D3DVIEWPORT9* vp);
  HRESULT SetScissorRect(const RECT* rect);
  HRESULT GetScissorRect(RECT* rect);
  HRESULT SetClipPlane(DWORD index, const float* plane);
  HRESULT GetClipPlane(DWORD index, float* plane);

  // States.
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX* matrix);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DXMATRIX* matrix);
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX* matrix);
  HRESULT SetMaterial(const D3DMATERIAL9* material);
  HRESULT GetMaterial(D3DMATERIAL9* material);
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
  HRESULT GetLight(DWORD index, D3DLIGHT9* light);
  HRESULT LightEnable(DWORD index, BOOL enable);
  HRESULT GetLightEnable(DWORD index, BOOL* enable);

  // Vertex input and shaders.
  HRESULT SetFVF(DWORD fvf);
  HRESULT GetFVF(DWORD* fvf);
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl);
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl);
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride);
  // Instancing: stream 0 with D3DSTREAMSOURCE_INDEXEDDATA | instances, the
  // per-instance streams with D3DSTREAMSOURCE_INSTANCEDATA | divider; indexed
  // draws then draw every instance (GL attribute divisors). A bare divider
  // other than 1 (per-vertex frequency) is not available.
  HRESULT SetStreamSourceFreq(UINT stream, UINT setting);
  HRESULT GetStreamSourceFreq(UINT stream, UINT* setting);
  HRESULT SetIndices(IDirect3DIndexBuffer9* ib);
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader);
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader);
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count);
  HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count);
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count);
  HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count);

  // Drawing.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount);
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride);
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride);
  // Runs the set vertex shader over `count` vertices of the set streams from
  // `srcStart` and stores what it writes into `dest` from vertex `destIndex`
  // on (GL transform feedback; nothing is drawn). `outDecl` lays out each
  // stored vertex: FLOAT4 elements of stream 0 back to back from offset 0,
  // POSITION0 taking the shader's position as it wrote it, TEXCOORDn its
  // texture output n and COLORn its colour output n. A fixed-function
  // transform, another layout, a destination too short or one of the source
  // streams is refused with D3DERR_INVALIDCALL (lastSkipReason says why).
  HRESULT ProcessVertices(UINT srcStart, UINT destIndex, UINT count, IDirect3DVertexBuffer9* dest,
                          IDirect3DVertexDeclaration9* outDecl, DWORD flags);

  // Effect parameters for the following draws (null: none); a new generation
  // makes the device upload them again.
  void SetExtraUniforms(const std::vector<D3DExtraUniform>* uniforms, uint64_t generation);

  // A number no other device of the process has had (caches of device objects
  // compare it: a new device may be made where an old one stood).
  uint64_t uniqueId() const { return uniqueId_; }

  // Stand-in internals.
  DeviceGL& gl() { return *gl_; }
  bool MakeCurrent();
  D3DProgramCacheStats GetProgramCacheStats() const;
  // A folder where linked programs are kept between runs as the driver's
  // binaries, one file per program named by a hash of its sources (empty, the
  // default: every program is compiled and linked). A file that is damaged,
  // from another driver or refused by it is ignored and written again.
  void SetProgramBinaryFolder(const std::string& folder);
  // The programs the device builds are listed beside the binary folder (in
  // "<folder>.list", with their sources and the names of the lists they were
  // first used under). From now on a program first drawn with is listed under
  // `list`, and every program listed under it that is not held yet is built
  // now (from its binary or its sources): the number built. A list file that
  // is missing or damaged lists nothing.
  // With what a worker built taken first (waiting for it).
  int PrebuildPrograms(const std::string& list);
  // Starts building the programs listed under `list` that are not held on a
  // thread of the device's own, with a GL context sharing the device's
  // objects, while the caller goes on: the number queued. The next
  // PrebuildPrograms takes them, waiting for the ones not yet built; a draw
  // that needs one of them before waits for that one. The list in use stays
  // (see UseProgramList). Nothing is started (PrebuildPrograms builds them)
  // when no such context can be made (kNoSharedContext) or the driver
  // compiles a program for each context that uses it
  // (kProgramsCompiledPerContext: the worker's work would be done again).
  int StartPrebuildingPrograms(const std::string& list);
  // Programs first drawn with from now on are listed under `list` (as after
  // PrebuildPrograms(list)), nothing built.
  void UseProgramList(const std::string& list);
  // Writes the list file when it has changed, and the draw states file
  // beside it ("<folder>.states"); false when one cannot be written.
  bool SaveProgramList();
  // The draw states (blend, depth and stencil states, targets' and textures'
  // formats, vertex layouts) drawn with under a list are kept with it; this
  // draws each state listed under the list in use whose program is held once,
  // with small textures and targets of its own and cut to one pixel, so that
  // the driver makes its code for them now rather than in the first frames
  // that draw them; a state drawn already in the device's life with the
  // program it holds is passed by. The device's states are as before. The
  // number drawn.
  int WarmUpDrawStates();
  D3DBindingStats GetBindingStats() const;
  // The texture kept under `key` at its last release (see
  // IDirect3DBaseTexture9::KeepWhenReleased), given its one reference again,
  // or null. The kept ones are dropped by Reset, a lost device and the
  // device's end.
  IDirect3DTexture9* TakeKeptTexture(const std::string& key);
  IDirect3DCubeTexture9* TakeKeptCubeTexture(const std::string& key);
  D3DKeptTextureStats GetKeptTextureStats() const;
  void DropKeptTextures();
  // The kept textures' byte budget (64 MB; tests set a smaller one).
  void SetKeptTextureBudget(size_t bytes);
  // Number of live default-pool resources (Reset refuses to run while any exist).
  int liveDefaultResources = 0;
  // Why the last draw was skipped (empty when it was drawn): tests and logs.
  std::string lastSkipReason;
  uint64_t drawCalls = 0;

 private:
  friend class IDirect3D9;
  HRESULT CreateTextureFrom(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            std::vector<std::vector<uint8_t>>* texels, const uint8_t* const* from,
                            IDirect3DTexture9** texture);
  bool CreateBackBuffer();
  void ReleaseBackBuffer();
  void ResetStates();
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT count, bool indexed, int32_t baseVertex, UINT startIndex,
               UINT startVertex);
  IDirect3D9* d3d_;
  std::unique_ptr<DeviceGL> gl_;
  bool created_ = false;
  uint64_t uniqueId_;
};

class IDirect3D9 : public D3DUnknown {
 public:
  IDirect3D9();
  ~IDirect3D9() override;
  UINT GetAdapterCount() { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id);
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE rtype, D3DFORMAT format);
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE ms, DWORD* quality);
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT rtFormat,
                                 D3DFORMAT dsFormat);
  // The window is an SDL window made with SDL_WINDOW_OPENGL; without one the
  // device makes a hidden window of its own (tests, headless runs).
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, SDL_Window* window, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device);

  // Tests: formats listed here are reported unsupported by CheckDeviceFormat and
  // refused by CreateDevice as back-buffer or depth formats.
  std::vector<D3DFORMAT> refusedFormats;
  // Tests: the number of CreateDevice calls that fail before one succeeds.
  int failNextCreates = 0;
  // Tests: no context sharing a device's objects can be made (as with a
  // driver without them): StartPrebuildingPrograms refuses.
  bool refuseSharedContexts = false;
  // Tests: the worker is used with a driver that compiles programs per
  // context too (the software rasteriser the tests run on).
  bool workerOnAnyDriver = false;
  int createCalls = 0;
  // The GL driver's vendor, renderer and version strings (read from the first
  // context made; empty before).
  std::string glVendor, glRenderer, glVersion;
  void NoteDriver();
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);
// Waits until the driver's thread of every device made with one has run all
// that was queued to it. A process that ends while such a device is still
// made calls it first: its exit handlers would otherwise run while that thread
// may still be running the queue, and the driver's code generator, whose
// lazily made statics are destroyed by those handlers, crashes the process at
// its end (the game destroys its device before it ends, which waits as well).
void FinishQueuedDriverWork();

// Bytes per texel (block formats: bytes per 4x4 block) and whether a format is
// block compressed.
UINT D3DFormatBytes(D3DFORMAT format);
bool D3DFormatIsCompressed(D3DFORMAT format);
// Bytes of one row (of blocks for compressed formats).
UINT D3DFormatPitch(D3DFORMAT format, UINT width);
// Rows (of blocks) of a surface.
UINT D3DFormatRows(D3DFORMAT format, UINT height);

template <class T>
inline void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}
