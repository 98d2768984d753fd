// Buffers, textures, surfaces, declarations, shaders and queries of the device.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>

#include "Platform/Image/ImageCodec.h"

#include "Platform/D3D/DeviceGL.h"

// ---- Formats -------------------------------------------------------------------

UINT D3DFormatBytes(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D32:
    case D3DFMT_INDEX32:
      return 4;
    case D3DFMT_R8G8B8:
      return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L16:
    case D3DFMT_R16F:
    case D3DFMT_D16:
    case D3DFMT_INDEX16:
      return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
      return 1;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
      return 8;
    case D3DFMT_A32B32G32R32F:
      return 16;
    case D3DFMT_DXT1:
      return 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
      return 16;
    default:
      return 0;
  }
}

bool D3DFormatIsCompressed(D3DFORMAT f) {
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}
UINT D3DFormatPitch(D3DFORMAT f, UINT width) {
  if (D3DFormatIsCompressed(f)) return ((width + 3) / 4) * D3DFormatBytes(f);
  return width * D3DFormatBytes(f);
}
UINT D3DFormatRows(D3DFORMAT f, UINT height) { return D3DFormatIsCompressed(f) ? (height + 3) / 4 : height; }

namespace {

// The channels a GL texture gives where the format stores fewer than four.
struct Swizzle {
  GLint channel[4];
};
constexpr Swizzle kAsStored = {{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
constexpr Swizzle kOpaque = {{GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
constexpr Swizzle kAlphaOnly = {{GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
constexpr Swizzle kLuminance = {{GL_RED, GL_RED, GL_RED, GL_ONE}};
constexpr Swizzle kLuminanceAlpha = {{GL_RED, GL_RED, GL_RED, GL_GREEN}};
constexpr Swizzle kTwoChannels = {{GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
constexpr Swizzle kOneChannel = {{GL_RED, GL_ONE, GL_ONE, GL_ONE}};

// The uncompressed formats: how their texels go to GL as they are.
struct PlainFormat {
  D3DFORMAT d3d;
  GLenum internalFormat, format, type;
  Swizzle swizzle;
};
constexpr PlainFormat kPlainFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, kAsStored},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, kOpaque},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kAsStored},
    {D3DFMT_X8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kOpaque},
    {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, kAsStored},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kAsStored},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, kOpaque},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, kAsStored},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, kAsStored},
    {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, kOpaque},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, kAlphaOnly},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, kLuminance},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, kLuminanceAlpha},
    {D3DFMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, kLuminance},
    {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, kTwoChannels},
    {D3DFMT_Q8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, kAsStored},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, kTwoChannels},
    {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, kAsStored},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, kOneChannel},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, kTwoChannels},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, kAsStored},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, kOneChannel},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, kTwoChannels},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, kAsStored},
};

}  // namespace

GLFormat GLFormatFor(D3DFORMAT f, bool s3tc) {
  GLFormat g;
  g.ok = true;
  for (const PlainFormat& plain : kPlainFormats) {
    if (plain.d3d != f) continue;
    g.internalFormat = plain.internalFormat;
    g.format = plain.format;
    g.type = plain.type;
    std::copy(std::begin(plain.swizzle.channel), std::end(plain.swizzle.channel), g.swizzle);
    return g;
  }
  switch (f) {
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
      if (!s3tc) {
        g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        g.decompress = true;
        g.ok = true;
        break;
      }
      g.compressed = true;
      g.internalFormat = f == D3DFMT_DXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                         : (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                                   : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
      g.ok = true;
      break;
    default:
      return GLFormat{};
  }
  return g;
}

thread_local bool g_D3DInternalCreate = false;

// ---- Resources -----------------------------------------------------------------

IDirect3DResource9::IDirect3DResource9(IDirect3DDevice9* device, D3DPOOL pool)
    : device_(device),
      pool_(pool),
      counted_(pool == D3DPOOL_DEFAULT && !g_D3DInternalCreate),
      holdsDevice_(!g_D3DInternalCreate) {
  if (holdsDevice_) device_->AddRef();
  if (counted_) device_->liveDefaultResources++;
}
IDirect3DResource9::~IDirect3DResource9() {
  if (counted_) device_->liveDefaultResources--;
  if (holdsDevice_) device_->Release();
}
HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** device) {
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

// ---- Vertex and index buffers ------------------------------------------------------

// Below this a copy comes from the C library (zeroed); from it, whole pages
// from the kernel.
static constexpr size_t kZeroPagesFrom = 64 * 1024;

void* AllocateZeroedBufferCopy(size_t bytes, bool sparse) {
  void* p = sparse && bytes >= kZeroPagesFrom
                ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                : std::calloc(bytes, 1);
  if (!p || p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void FreeBufferCopy(void* p, size_t bytes, bool sparse) {
  if (sparse && bytes >= kZeroPagesFrom)
    munmap(p, bytes);
  else
    std::free(p);
}

static void QueueWrite(GLenum target, UINT offset, UINT size, const uint8_t* bytes);

// A new buffer's storage, bound to `target`, filled with its zeros. With the
// driver's queue they are copied from the device's zero buffer (sending them
// with the storage would wait for the queue when larger than a queued call).
static void FillWithZeros(DeviceGL& d, GLenum target, GLuint buffer, UINT length, const uint8_t* zeros,
                          GLenum usage) {
  if (!d.queued || length == 0) {
    glBufferData(target, length, zeros, usage);
    return;
  }
  glBufferData(target, length, nullptr, usage);
  d.GrowZeros(length);
  glBindBuffer(GL_COPY_READ_BUFFER, d.zeroBuffer);
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, GLsizeiptr(length));
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf,
                                               D3DPOOL pool)
    : IDirect3DResource9(device, pool), data_(length), usage_(usage), fvf_(fvf) {
  buffer_ = device->gl().NewBufferName();
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  FillWithZeros(device->gl(), GL_ARRAY_BUFFER, buffer_, length, data_.data(),
                (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}
IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device, BufferCopy&& bytes, DWORD usage,
                                               DWORD fvf, D3DPOOL pool)
    : IDirect3DResource9(device, pool), data_(std::move(bytes)), usage_(usage), fvf_(fvf) {
  buffer_ = device->gl().NewBufferName();
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  const GLenum use = (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  if (!device->gl().queued) {
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(), use);
    return;
  }
  // Through the queue as an unlock writes: storage first, then the bytes
  // (sent with the storage they would make this thread wait for the queue).
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), nullptr, use);
  QueueWrite(GL_ARRAY_BUFFER, 0, UINT(data_.size()), data_.data());
}
IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf,
                                               D3DPOOL pool, ToFill)
    : IDirect3DResource9(device, pool), data_(length), usage_(usage), fvf_(fvf), toFill_(true) {
  // Storage without contents: the driver's own (the software rasteriser
  // clears it, on the driver's thread when there is one); nothing is sent.
  buffer_ = device->gl().NewBufferName();
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(length), nullptr,
               (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}
uint8_t* IDirect3DVertexBuffer9::BeginFill() {
  if (!toFill_) return nullptr;
  if (fillAt_) return fillAt_;
  ContextScope scope(device_->gl());
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  // No draw has used the storage: nothing to wait for. (With the driver's
  // queue, a mapping waits for the queue once; the next ones find it empty.)
  void* p = glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(data_.size()),
                             GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  fillAt_ = p ? static_cast<uint8_t*>(p) : data_.data();
  return fillAt_;
}
void IDirect3DVertexBuffer9::EndFill() {
  if (!toFill_) return;
  toFill_ = false;
  if (!fillAt_) return;  // never begun: the storage stays as the driver made it
  ContextScope scope(device_->gl());
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  if (fillAt_ != data_.data()) {
    // Written in place: the driver holds the only copy of the bytes.
    if (glUnmapBuffer(GL_ARRAY_BUFFER) == GL_FALSE) {
      // The storage was lost while mapped (the contents are undefined): the
      // buffer reads as its processor copy, zeros, as a new buffer does.
      glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(data_.size()), data_.data());
    } else {
      deviceNewer_ = true;
    }
  } else if (device_->gl().queued) {
    QueueWrite(GL_ARRAY_BUFFER, 0, UINT(data_.size()), data_.data());
  } else {
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(data_.size()), data_.data());
  }
  fillAt_ = nullptr;
}
IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9() {
  ContextScope scope(device_->gl());
  if (fillAt_ && toFill_ && fillAt_ != data_.data()) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glUnmapBuffer(GL_ARRAY_BUFFER);
  }
  DeviceGL& d = device_->gl();
  for (auto& s : d.streams)
    if (s.vb == this) s.vb = nullptr;
  d.DropStorage(this);
  d.ForgetBuffer(buffer_);
  glDeleteBuffers(1, &buffer_);
}
// Writes a buffer range through the driver's queue. Mesa's queue copies a
// write at an offset past the buffer's start into an upload buffer of its own
// and has the driver thread copy it from there, whatever its size; a write
// from the start larger than a queued call makes the calling thread wait for
// the queue and run it itself. So a range from the start goes as one small
// queued piece and the rest from behind it. (Writing a large range in 4 kB
// pieces filled a queue batch every other piece: the map load of a 200,000
// triangle map took three times as long as without the driver thread.)
static void QueueWrite(GLenum target, UINT offset, UINT size, const uint8_t* bytes) {
  constexpr UINT kPiece = 4096;
  if (size == 0) return;
  const UINT first = offset == 0 && size > kPiece ? kPiece : size;
  glBufferSubData(target, GLintptr(offset), GLsizeiptr(first), bytes);
  if (first < size) glBufferSubData(target, GLintptr(offset + first), GLsizeiptr(size - first), bytes + first);
}

// Writes a buffer range without waiting for the draws queued on the buffer
// (the range is one they do not use).
static void WriteUnsynchronized(const DeviceGL& d, GLenum target, UINT offset, UINT size, const uint8_t* bytes) {
  if (size == 0) return;
  if (d.queued) {
    QueueWrite(target, offset, size, bytes);
    return;
  }
  void* p = glMapBufferRange(target, GLintptr(offset), GLsizeiptr(size),
                             GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
  if (!p) {
    glBufferSubData(target, GLintptr(offset), GLsizeiptr(size), bytes);
    return;
  }
  std::memcpy(p, bytes, size);
  glUnmapBuffer(target);
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data || locked_ || offset > data_.size()) return D3DERR_INVALIDCALL;
  if (toFill_) EndFill();  // a buffer locked before its fill keeps what was written
  if (size == 0) size = UINT(data_.size()) - offset;
  if (size > data_.size() - offset) return D3DERR_INVALIDCALL;
  locked_ = true;
  lockOffset_ = offset;
  lockSize_ = size;
  lockDiscard_ = (flags & D3DLOCK_DISCARD) != 0;
  lockNoOverwrite_ = !lockDiscard_ && (flags & D3DLOCK_NOOVERWRITE) != 0;
  if (deviceNewer_) {
    // What the device stored is read back, unless the lock throws it away.
    deviceNewer_ = false;
    if (!lockDiscard_) {
      ContextScope scope(device_->gl());
      glBindBuffer(GL_ARRAY_BUFFER, buffer_);
      glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(data_.size()), data_.data());
    }
  }
  *data = data_.data() + offset;
  return D3D_OK;
}
HRESULT IDirect3DVertexBuffer9::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  GLenum use = (usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  const bool whole = lockOffset_ == 0 && lockSize_ == data_.size();
  if (device_->gl().queued) {
    // Queued draws took their data when they were queued: the range is
    // written in place.
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    QueueWrite(GL_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_);
    return D3D_OK;
  }
  if (lockDiscard_ || (whole && (usage_ & D3DUSAGE_DYNAMIC))) {
    // The contents are replaced: storage no queued draw uses takes the
    // written range (nothing waits, nothing new is allocated and cleared).
    if (GLuint fresh = device_->gl().RenewStorage(this, buffer_, GLsizeiptr(data_.size()), use)) {
      buffer_ = fresh;
      glBindBuffer(GL_ARRAY_BUFFER, buffer_);
      WriteUnsynchronized(device_->gl(), GL_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_);
      return D3D_OK;
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  if (whole) {
    glBufferData(GL_ARRAY_BUFFER, data_.size(), data_.data(), use);
  } else if (lockNoOverwrite_) {
    // The caller promised not to touch what queued draws use: the range is
    // written without waiting for them.
    WriteUnsynchronized(device_->gl(), GL_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_);
  } else {
    // A discarding lock lets the driver hand out fresh storage (the old
    // contents may still be drawn from); only the locked range is sent.
    if (lockDiscard_) glBufferData(GL_ARRAY_BUFFER, data_.size(), nullptr, use);
    glBufferSubData(GL_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_);
  }
  return D3D_OK;
}
HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  desc->Format = D3DFMT_VERTEXDATA;
  desc->Type = D3DRTYPE_VERTEXBUFFER;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->Size = UINT(data_.size());
  desc->FVF = fvf_;
  return D3D_OK;
}

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool)
    : IDirect3DResource9(device, pool), data_(length), usage_(usage), format_(format) {
  buffer_ = device->gl().NewBufferName();
  glBindVertexArray(device->gl().vao);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_);
  device->gl().boundElements = buffer_;
  FillWithZeros(device->gl(), GL_ELEMENT_ARRAY_BUFFER, buffer_, length, data_.data(), GL_STATIC_DRAW);
}
IDirect3DIndexBuffer9::~IDirect3DIndexBuffer9() {
  ContextScope scope(device_->gl());
  DeviceGL& d = device_->gl();
  if (d.indices == this) d.indices = nullptr;
  d.ForgetBuffer(buffer_);
  glDeleteBuffers(1, &buffer_);
}
HRESULT IDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data || locked_ || offset > data_.size()) return D3DERR_INVALIDCALL;
  if (size == 0) size = UINT(data_.size()) - offset;
  if (size > data_.size() - offset) return D3DERR_INVALIDCALL;
  locked_ = true;
  lockOffset_ = offset;
  lockSize_ = size;
  lockDiscard_ = (flags & D3DLOCK_DISCARD) != 0;
  lockNoOverwrite_ = !lockDiscard_ && (flags & D3DLOCK_NOOVERWRITE) != 0;
  *data = data_.data() + offset;
  return D3D_OK;
}
HRESULT IDirect3DIndexBuffer9::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  glBindVertexArray(device_->gl().vao);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_);
  device_->gl().boundElements = buffer_;
  // As for vertex buffers: a discarding lock takes fresh storage, a
  // no-overwrite lock writes without waiting for queued draws.
  if (device_->gl().queued) {
    QueueWrite(GL_ELEMENT_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_);
  } else if (lockNoOverwrite_) {
    WriteUnsynchronized(device_->gl(), GL_ELEMENT_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_);
  } else {
    if (lockDiscard_)
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(),
                   (usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    else
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_);
  }
  ranges_.clear();  // the indices may have changed: every range is scanned again
  return D3D_OK;
}
bool IDirect3DIndexBuffer9::IndexRange(UINT start, UINT count, uint32_t& lo, uint32_t& hi) {
  const bool i32 = format_ == D3DFMT_INDEX32;
  const size_t isize = i32 ? 4 : 2;
  if (count == 0 || (size_t(start) + count) * isize > data_.size()) return false;
  const uint64_t key = (uint64_t(start) << 32) | count;
  auto it = ranges_.find(key);
  if (it != ranges_.end()) {
    lo = it->second.first;
    hi = it->second.second;
    return true;
  }
  lo = 0xFFFFFFFFu;
  hi = 0;
  const uint8_t* p = data_.data() + size_t(start) * isize;
  for (UINT i = 0; i < count; i++) {
    uint32_t v;
    if (i32) {
      std::memcpy(&v, p + size_t(i) * 4, 4);
    } else {
      uint16_t w;
      std::memcpy(&w, p + size_t(i) * 2, 2);
      v = w;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  rangeScans++;
  if (ranges_.size() >= 4096) ranges_.clear();  // a buffer drawn in ever new ranges stays small
  ranges_.emplace(key, std::make_pair(lo, hi));
  return true;
}
HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  desc->Format = format_;
  desc->Type = D3DRTYPE_INDEXBUFFER;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->Size = UINT(data_.size());
  return D3D_OK;
}

// ---- Textures ------------------------------------------------------------------

static UINT MipCount(UINT w, UINT h) {
  UINT n = 1;
  while (w > 1 || h > 1) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    n++;
  }
  return n;
}

namespace {

// Zeroed bytes for a level's first upload, freed after it (a large block comes
// from the system already zero, so nothing is written to make it).
struct ZeroBlock {
  explicit ZeroBlock(size_t n) : p(static_cast<uint8_t*>(std::calloc(n ? n : 1, 1))) {}
  ~ZeroBlock() { std::free(p); }
  ZeroBlock(const ZeroBlock&) = delete;
  ZeroBlock& operator=(const ZeroBlock&) = delete;
  uint8_t* p;
};

// Texels for an upload. With the driver's queue, an upload from memory makes
// the calling thread wait for every queued call and copy the texels itself;
// they go instead into the device's pixel-unpack buffer (fresh storage, written
// through the queue), from which the driver copies them in order with the other
// queued calls. pixels() is what the upload call takes: the texels, or the
// offset 0 in the bound buffer, which is unbound when the staging ends.
class StagedTexels {
 public:
  StagedTexels(DeviceGL& d, const void* bytes, size_t size) : pixels_(bytes) {
    if (!d.queued || !bytes || size == 0 || size > 0x7FFFFFFF) return;
    size_t offset = 0;
    if (uint8_t* room = d.TexelSpace(size, offset)) {
      std::memcpy(room, bytes, size);
      bound_ = true;
      ring_ = &d;
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, d.texelRing.buffer);
      pixels_ = reinterpret_cast<const void*>(uintptr_t(offset));
      return;
    }
    if (!d.unpackBuffer) d.unpackBuffer = d.NewBufferName();
    bound_ = true;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, d.unpackBuffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_DRAW);
    QueueWrite(GL_PIXEL_UNPACK_BUFFER, 0, UINT(size), static_cast<const uint8_t*>(bytes));
    pixels_ = nullptr;
  }
  // `size` zeros, from the device's zero-filled buffer (grown by queued
  // writes when it is too small; never written otherwise).
  StagedTexels(DeviceGL& d, size_t size) : pixels_(nullptr), bound_(true) {
    d.GrowZeros(size);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, d.zeroBuffer);
  }
  // Unbinds the buffer; after an upload from the texel ring, queues the mark
  // that frees its range.
  ~StagedTexels() {
    if (bound_) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (ring_) ring_->MarkTexelRing();
  }
  StagedTexels(const StagedTexels&) = delete;
  StagedTexels& operator=(const StagedTexels&) = delete;
  const void* pixels() const { return pixels_; }

 private:
  const void* pixels_;
  bool bound_ = false;
  DeviceGL* ring_ = nullptr;  // the texels are in this device's texel ring
};

// A level's texels written into its image (made before) through the texel
// ring, in bands of rows of at most a quarter of the ring, so that a level of
// any size is queued with the driver's other work instead of making the
// calling thread wait for the whole queue.
void WriteLevelInBands(DeviceGL& d, GLenum t, GLint level, UINT w, UINT h, const GLFormat& g, D3DFORMAT format,
                       const uint8_t* texels) {
  const size_t pitch = D3DFormatPitch(format, w);
  const UINT rows = D3DFormatRows(format, h);
  const UINT texelRows = g.compressed ? 4 : 1;  // rows of texels in a row of bytes (a row of blocks)
  UINT perBand = rows;
  if (d.queued && pitch) perBand = UINT(std::max<size_t>(1, (DeviceGL::kTexelRingBytes / 4) / pitch));
  for (UINT row = 0; row < rows; row += perBand) {
    const UINT n = std::min(perBand, rows - row);
    const UINT y = row * texelRows;
    const GLsizei bandHeight = GLsizei(std::min(h - y, n * texelRows));
    const size_t bytes = pitch * n;
    const StagedTexels staged(d, texels + row * pitch, bytes);
    if (g.compressed)
      glCompressedTexSubImage2D(t, level, 0, GLint(y), GLsizei(w), bandHeight, g.internalFormat, GLsizei(bytes),
                                staged.pixels());
    else
      glTexSubImage2D(t, level, 0, GLint(y), GLsizei(w), bandHeight, g.format, g.type, staged.pixels());
  }
}

}  // namespace

void DeviceGL::GrowZeros(size_t size) {
  if (size <= zeroBytes) return;
  // The first buffer is written from memory, once; a larger one is filled by
  // the driver, copying the zeros it already has into its first part and then
  // each filled part behind itself (doubling), so that the processor writes
  // no zeros past the first block. The first block is large enough for the
  // usual images of a level, so that most runs never grow it.
  constexpr size_t kFirst = size_t(1) << 20;
  size_t grown = std::max(kFirst, zeroBytes);
  while (grown < size) grown *= 2;
  const GLuint previous = zeroBuffer;
  zeroBuffer = NewBufferName();
  glBindBuffer(GL_COPY_WRITE_BUFFER, zeroBuffer);
  glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(grown), nullptr, GL_STATIC_DRAW);
  size_t filled = zeroBytes;
  if (previous) {
    glBindBuffer(GL_COPY_READ_BUFFER, previous);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, GLsizeiptr(filled));
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glDeleteBuffers(1, &previous);
  } else {
    filled = std::min(grown, kFirst);
    const ZeroBlock zero(filled);
    QueueWrite(GL_COPY_WRITE_BUFFER, 0, UINT(filled), zero.p);
  }
  while (filled < grown) {
    const size_t n = std::min(filled, grown - filled);
    glCopyBufferSubData(GL_COPY_WRITE_BUFFER, GL_COPY_WRITE_BUFFER, 0, GLintptr(filled), GLsizeiptr(n));
    filled += n;
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  zeroBytes = grown;
}

void DeviceGL::MakeTexelRingStorage() {
  TexelRing& r = texelRing;
  // Storage mapped for good needs the driver's buffer storage (core since 4.4).
  if (!queued || r.buffer || !(epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage"))) return;
  r.buffer = NewBufferName();
  r.markBuffer = NewBufferName();
  glBindBuffer(GL_COPY_WRITE_BUFFER, r.buffer);
  glBufferStorage(GL_COPY_WRITE_BUFFER, GLsizeiptr(kTexelRingBytes), nullptr, kRingWrite);
  glBindBuffer(GL_COPY_WRITE_BUFFER, r.markBuffer);
  glBufferStorage(GL_COPY_WRITE_BUFFER, 64, nullptr, kRingRead | GL_DYNAMIC_STORAGE_BIT);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  r.size = kTexelRingBytes;
  glFlush();  // the driver's thread makes (allocates and clears) the storage now
}

uint8_t* DeviceGL::TexelSpace(size_t bytes, size_t& offset) {
  if (uint8_t* room = TexelRoom(bytes, offset)) return room;
  TexelRing& r = texelRing;
  if (!r.mapped || bytes == 0 || bytes > r.size / 2) return nullptr;
  // Full for now: every range written is followed by a queued mark (each
  // upload from the ring queues one); the queue's last batch goes to the
  // driver's thread, and the count it writes is read until the room is there
  // (a mapped value, no GL call). A driver that has not moved on in two
  // seconds gets the upload the way round instead.
  uint8_t* room = nullptr;
  if (AwaitDriver([&] { return (room = TexelRoom(bytes, offset)) != nullptr; })) return room;
  ++r.refused;
  return nullptr;
}

bool DeviceGL::AwaitDriver(const std::function<bool()>& done) {
  glFlush();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (unsigned tries = 1;; ++tries) {
    if (done()) return true;
    if (tries < 64) continue;
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (tries < 512)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

bool DeviceGL::MapTexelRing() {
  TexelRing& r = texelRing;
  if (r.mapped || r.unavailable) return r.mapped != nullptr;
  // Mapped at the first use (mapping waits for the queue, once).
  if (!r.buffer) MakeTexelRingStorage();
  if (r.buffer) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, r.buffer);
    r.mapped = static_cast<uint8_t*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(r.size), kRingWrite));
    glBindBuffer(GL_COPY_WRITE_BUFFER, r.markBuffer);
    r.mark = static_cast<const uint64_t*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, 64, kRingRead));
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  }
  if (!r.mapped || !r.mark) {
    ReleaseTexelRing();
    r.unavailable = true;
    return false;
  }
  return true;
}

uint8_t* DeviceGL::TexelRoom(size_t bytes, size_t& offset) {
  TexelRing& r = texelRing;
  // A level larger than half the ring would find it full too often.
  if (!MapTexelRing() || bytes == 0 || bytes > r.size / 2) return nullptr;
  // The ranges of the uploads the driver has passed are free (the driver
  // writes a number after it has read every range queued before it).
  const uint64_t passed = PassedMark();
  while (!r.pending.empty() && r.pending.front().first <= passed) {
    r.readUpTo = r.pending.front().second;
    r.pending.pop_front();
  }
  // Offsets a multiple of 64: any texel type's size, and the driver's
  // alignment for reading a buffer as texels.
  constexpr size_t kAlign = 64;
  uint64_t at = r.written;
  const size_t inRing = size_t(at % r.size);
  size_t start = (inRing + kAlign - 1) / kAlign * kAlign;
  if (start + bytes > r.size) start = 0;  // the rest of the ring is skipped
  at += start >= inRing ? start - inRing : r.size - inRing + start;
  if (at + bytes > r.readUpTo + r.size) return nullptr;
  r.written = at + bytes;
  ++r.staged;
  offset = start;
  return r.mapped + start;
}

uint64_t DeviceGL::QueueMark() {
  TexelRing& r = texelRing;
  // Written from the start of the buffer, the number goes with the queued
  // call (a write at an offset would wait for the queue).
  const uint64_t number = ++r.marks;
  glBindBuffer(GL_COPY_WRITE_BUFFER, r.markBuffer);
  glBufferSubData(GL_COPY_WRITE_BUFFER, 0, sizeof number, &number);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return number;
}

void DeviceGL::MarkTexelRing() {
  TexelRing& r = texelRing;
  if (!r.markBuffer || r.written == r.marked) return;
  r.pending.emplace_back(QueueMark(), r.written);
  r.marked = r.written;
}

void DeviceGL::ReleaseTexelRing() {
  TexelRing& r = texelRing;
  // Deleting a buffer unmaps it.
  if (r.buffer) glDeleteBuffers(1, &r.buffer);
  if (r.markBuffer) glDeleteBuffers(1, &r.markBuffer);
  r = TexelRing{};
}

// A name from `gen` (glGenTextures or glGenBuffers): one at a time on the
// calling thread's driver, else from `spares`, asked for 64 at a time.
static GLuint NewName(bool queued, std::vector<GLuint>& spares, PFNGLGENTEXTURESPROC gen) {
  if (!queued) {
    GLuint name = 0;
    gen(1, &name);
    return name;
  }
  if (spares.empty()) {
    spares.resize(64);
    gen(64, spares.data());
  }
  const GLuint name = spares.back();
  spares.pop_back();
  return name;
}

GLuint DeviceGL::NewTextureName() { return NewName(queued, spareTextureNames, glGenTextures); }
GLuint DeviceGL::NewBufferName() { return NewName(queued, spareBufferNames, glGenBuffers); }

// Bytes of one level of `t` in its Direct3D format. A level's processor copy
// (shadow_) is made at its first lock or write: while it is empty the
// driver's image is the level (the texels it was given, or the zeros it was
// made with; a render target keeps none).
static size_t LevelBytes(const IDirect3DBaseTexture9& t, UINT level) {
  return size_t(D3DFormatPitch(t.format(), t.levelWidth(level))) * D3DFormatRows(t.format(), t.levelHeight(level));
}

// Whether a level's texels, once given to the driver, are read back from it
// when a lock or a read needs them, instead of being kept in memory too:
// levels over 4 kB (the small ones cost little to keep, and a level load
// reads the smallest level of every model texture for its average colour:
// a read-back waits for the driver's queue) of every format but those the
// driver holds decompressed (their blocks cannot be read back), and not for
// dynamic textures (locked again and again) or the processor's pools.
static bool TexelsReadBack(const GLFormat& g, DWORD usage, D3DPOOL pool, size_t bytes) {
  return bytes > 4096 && !g.decompress && !(usage & (D3DUSAGE_DYNAMIC | D3DUSAGE_RENDERTARGET)) &&
         (pool == D3DPOOL_MANAGED || pool == D3DPOOL_DEFAULT);
}

// A level's entry in lockCount_: how it is locked (kLockedForWriting,
// kLockedForReading, or 0), and whether its texels are the driver's alone
// (given at the creation, the copy here dropped): a level without a copy
// and without that mark holds the zeros it was made with.
constexpr int kLockedForWriting = 1, kLockedForReading = 2, kLockBits = 3, kTexelsInDriver = 0x100;

// A level's texels as the driver holds them, in the texture's own format.
static void FetchLevel(const DeviceGL& d, const IDirect3DBaseTexture9& t, UINT face, UINT level, void* out) {
  const GLFormat g = GLFormatFor(t.format(), d.s3tc);
  const GLenum target = t.isCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  const GLenum image = t.isCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
  glActiveTexture(GL_TEXTURE0 + 15);
  glBindTexture(target, t.glTexture());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (g.compressed)
    glGetCompressedTexImage(image, GLint(level), out);
  else
    glGetTexImage(image, GLint(level), g.format, g.type, out);
}

static void FetchLevel(const DeviceGL& d, const IDirect3DBaseTexture9& t, UINT face, UINT level,
                       std::vector<uint8_t>& out) {
  out.assign(LevelBytes(t, level), 0);
  FetchLevel(d, t, face, level, out.data());
}

IDirect3DBaseTexture9::IDirect3DBaseTexture9(IDirect3DDevice9* device, UINT width, UINT height, UINT levels,
                                             DWORD usage, D3DFORMAT format, D3DPOOL pool, bool cube,
                                             std::vector<std::vector<uint8_t>>* initial, const uint8_t* const* from)
    : IDirect3DResource9(device, pool), width_(width), height_(height), usage_(usage), format_(format), cube_(cube) {
  UINT full = MipCount(width, height);
  levels_ = (levels == 0 || levels > full) ? full : levels;
  if (usage & D3DUSAGE_RENDERTARGET) levels_ = levels == 0 ? full : levels_;
  GLFormat g = GLFormatFor(format, device->gl().s3tc);
  if (!g.ok || width == 0 || height == 0) return;
  UINT faces = cube ? 6 : 1;
  shadow_.resize(faces * levels_);
  lockCount_.assign(faces * levels_, 0);
  GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  texture_ = device->gl().NewTextureName();
  glActiveTexture(GL_TEXTURE0 + 15);
  glBindTexture(target, texture_);
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels_ - 1));
  glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const bool rt = (usage & D3DUSAGE_RENDERTARGET) != 0;
  std::vector<size_t> cleared;  // images made as storage alone, cleared after
  // A level larger than half the texel ring would go round it (the calling
  // thread waiting for the driver's whole queue and running its last batch):
  // a texture with such a level whose every level's texels are given is made
  // as storage alone, every level at once, and each level written into it in
  // bands through the ring.
  bool banded = device->gl().queued && device->gl().textureStorage && !rt && !g.decompress &&
                size_t(D3DFormatPitch(format, width)) * D3DFormatRows(format, height) > DeviceGL::kTexelRingBytes / 2;
  for (UINT i = 0; banded && i < faces * levels_; ++i) {
    const UINT l = i % levels_;
    const size_t bytes = size_t(D3DFormatPitch(format, levelWidth(l))) * D3DFormatRows(format, levelHeight(l));
    banded = (initial && i < initial->size() && (*initial)[i].size() >= bytes) || (from && from[i]);
  }
  if (banded) glTexStorage2D(target, GLsizei(levels_), g.internalFormat, GLsizei(width), GLsizei(height));
  for (UINT f = 0; f < faces; f++)
    for (UINT l = 0; l < levels_; l++) {
      UINT w = levelWidth(l), h = levelHeight(l);
      size_t bytes = size_t(D3DFormatPitch(format, w)) * D3DFormatRows(format, h);
      GLenum t = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
      const size_t i = f * levels_ + l;
      std::vector<uint8_t>& s = shadow_[i];
      // Given texels are taken as they are (moved out of `initial`, or read
      // where the caller keeps them and copied only when the level keeps its
      // copy here); the others start as zeros in the driver's storage alone
      // (a level's copy here is made when it is locked; a render target keeps
      // none).
      const uint8_t* texels = nullptr;
      if (initial && i < initial->size() && (*initial)[i].size() >= bytes) {
        s = std::move((*initial)[i]);
        s.resize(bytes);
        texels = s.data();
      } else if (from && from[i]) {
        if (!TexelsReadBack(g, usage, pool, bytes)) s.assign(from[i], from[i] + bytes);
        texels = s.empty() ? from[i] : s.data();
      }
      const bool given = texels != nullptr;
      DeviceGL& dgl = device->gl();
      // The level's image from `pixels` (memory, or an offset in the bound
      // unpack buffer), `bytes` of the texture's own format.
      auto image = [&](const void* pixels) {
        if (g.compressed)
          glCompressedTexImage2D(t, GLint(l), g.internalFormat, GLsizei(w), GLsizei(h), 0, GLsizei(bytes), pixels);
        else
          glTexImage2D(t, GLint(l), GLint(g.internalFormat), GLsizei(w), GLsizei(h), 0, g.format, g.type, pixels);
      };
      if (banded) {
        WriteLevelInBands(dgl, t, GLint(l), w, h, g, format, texels);
      } else if (!given && !g.compressed && !dgl.queued && dgl.clearTexture) {
        // Storage only; the driver clears it once every image is there (with
        // the driver's queue a clear would wait for it: zeros are copied
        // from the device's zero buffer below instead).
        glTexImage2D(t, GLint(l), GLint(g.internalFormat), GLsizei(w), GLsizei(h), 0, g.format, g.type, nullptr);
        cleared.push_back(i);
      } else if (g.decompress) {
        std::vector<uint8_t> argb;
        if (given && D3DXConvertSurface(texels, format, w, h, D3DFMT_A8R8G8B8, argb)) {
          const StagedTexels staged(dgl, argb.data(), argb.size());
          glTexImage2D(t, GLint(l), GLint(g.internalFormat), GLsizei(w), GLsizei(h), 0, g.format, g.type,
                       staged.pixels());
        } else if (dgl.queued) {
          const StagedTexels zeros(dgl, size_t(w) * h * 4);
          glTexImage2D(t, GLint(l), GLint(g.internalFormat), GLsizei(w), GLsizei(h), 0, g.format, g.type,
                       zeros.pixels());
        } else {
          const ZeroBlock zero(size_t(w) * h * 4);
          glTexImage2D(t, GLint(l), GLint(g.internalFormat), GLsizei(w), GLsizei(h), 0, g.format, g.type, zero.p);
        }
      } else if (!given && dgl.queued) {
        // Zeros from the device's zero-filled buffer, queued like the rest.
        const StagedTexels zeros(dgl, bytes);
        image(zeros.pixels());
      } else {
        const ZeroBlock zero(given ? 0 : bytes);
        const StagedTexels staged(dgl, given ? texels : zero.p, bytes);
        image(staged.pixels());
      }
      // The driver has the texels now (copied at the call, or from the unpack buffer).
      if (given && TexelsReadBack(g, usage, pool, bytes)) {
        std::vector<uint8_t>().swap(s);
        lockCount_[i] = kTexelsInDriver;
      }
    }
  for (size_t i : cleared) {
    const UINT f = UINT(i / levels_), l = UINT(i % levels_);
    glClearTexSubImage(texture_, GLint(l), 0, 0, GLint(f), GLsizei(levelWidth(l)), GLsizei(levelHeight(l)), 1,
                       g.format, g.type, nullptr);
  }
  if (rt) shadow_.assign(faces * levels_, {});
}

IDirect3DBaseTexture9::~IDirect3DBaseTexture9() {
  ContextScope scope(device_->gl());
  DeviceGL& d = device_->gl();
  for (auto& t : d.textures)
    if (t == this) t = nullptr;
  d.ForgetTexture(texture_);
  if (texture_) glDeleteTextures(1, &texture_);
}

void IDirect3DBaseTexture9::KeepWhenReleased(std::string key) {
  const bool keepable = texture_ && holdsDevice_ && pool_ == D3DPOOL_MANAGED &&
                        !(usage_ & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_DEPTHSTENCIL));
  keepKey_ = keepable ? std::move(key) : std::string();
}

size_t IDirect3DBaseTexture9::keptBytes() const {
  size_t n = 0;
  for (UINT l = 0; l < levels_; ++l) n += LevelBytes(*this, l);
  return n * (cube_ ? 6 : 1);
}

bool IDirect3DBaseTexture9::Retire() {
  if (keepKey_.empty()) return false;
  for (int c : lockCount_)
    if (c & kLockBits) return false;
  return device_->gl().kept.Adopt(this);
}

// ---- Kept textures -------------------------------------------------------------

bool KeptTextures::Adopt(IDirect3DBaseTexture9* t) {
  const size_t bytes = t->keptBytes();
  if (closed || bytes > budget / 4) return false;
  IDirect3DDevice9* device = t->device_;
  DeviceGL& d = device->gl();
  // As at its deletion: no stage holds it any more.
  for (auto& s : d.textures)
    if (s == t) s = nullptr;
  d.ForgetTexture(t->texture_);
  entries.push_front(Entry{t, bytes});
  byKey.emplace(t->keepKey_, entries.begin());
  stats.bytes += bytes;
  ++stats.kept;
  Trim();
  // A kept texture holds no reference on its device. Released last: the
  // device may end here, deleting every kept texture.
  t->holdsDevice_ = false;
  device->Release();
  return true;
}

IDirect3DBaseTexture9* KeptTextures::Take(const std::string& key, bool cube) {
  auto range = byKey.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    IDirect3DBaseTexture9* t = it->second->texture;
    if (t->isCube() != cube) continue;
    stats.bytes -= it->second->bytes;
    entries.erase(it->second);
    byKey.erase(it);
    stats.entries = entries.size();
    ++stats.taken;
    t->Revive();
    t->holdsDevice_ = true;
    t->device_->AddRef();
    return t;
  }
  return nullptr;
}

void KeptTextures::Drop(IDirect3DBaseTexture9* t) {
  ++stats.dropped;
  delete t;
}

void KeptTextures::Trim() {
  while (stats.bytes > budget && !entries.empty()) {
    Entry e = entries.back();
    auto range = byKey.equal_range(e.texture->keepKey_);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second->texture == e.texture) {
        byKey.erase(it);
        break;
      }
    entries.pop_back();
    stats.bytes -= e.bytes;
    Drop(e.texture);
  }
  stats.entries = entries.size();
}

void KeptTextures::DropAll() {
  std::list<Entry> all;
  all.swap(entries);
  byKey.clear();
  stats.bytes = 0;
  stats.entries = 0;
  for (const Entry& e : all) Drop(e.texture);
}

UINT IDirect3DBaseTexture9::levelWidth(UINT level) const {
  UINT w = width_ >> level;
  return w ? w : 1;
}
UINT IDirect3DBaseTexture9::levelHeight(UINT level) const {
  UINT h = height_ >> level;
  return h ? h : 1;
}

HRESULT IDirect3DBaseTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= levels_ || !desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = levelWidth(level);
  desc->Height = levelHeight(level);
  return D3D_OK;
}

void IDirect3DBaseTexture9::Upload(UINT face, UINT level) {
  GLFormat g = GLFormatFor(format_, device_->gl().s3tc);
  GLenum target = cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  GLenum t = cube_ ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
  const std::vector<uint8_t>& s = shadow_[face * levels_ + level];
  glActiveTexture(GL_TEXTURE0 + 15);
  glBindTexture(target, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (g.decompress) {
    std::vector<uint8_t> argb;
    if (!D3DXConvertSurface(s.data(), format_, levelWidth(level), levelHeight(level), D3DFMT_A8R8G8B8, argb)) return;
    const StagedTexels staged(device_->gl(), argb.data(), argb.size());
    glTexSubImage2D(t, GLint(level), 0, 0, GLsizei(levelWidth(level)), GLsizei(levelHeight(level)), g.format, g.type,
                    staged.pixels());
  } else {
    WriteLevelInBands(device_->gl(), t, GLint(level), levelWidth(level), levelHeight(level), g, format_, s.data());
  }
}

size_t IDirect3DBaseTexture9::LevelSize(UINT level) const {
  if (!(usage_ & D3DUSAGE_RENDERTARGET)) return LevelBytes(*this, level);
  return size_t(D3DFormatPitch(format_, levelWidth(level))) * levelHeight(level);
}

bool IDirect3DBaseTexture9::ReadLevel(UINT face, UINT level, std::vector<uint8_t>& out) {
  if (!texture_ || level >= levels_ || face >= (cube_ ? 6u : 1u)) return false;
  if (!(usage_ & D3DUSAGE_RENDERTARGET)) {
    // A level without its copy here holds the driver's texels or its zeros.
    const size_t i = face * levels_ + level;
    const std::vector<uint8_t>& s = shadow_[i];
    if (!s.empty())
      out = s;
    else if (lockCount_[i] & kTexelsInDriver)
      FetchLevel(device_->gl(), *this, face, level, out);
    else
      out.assign(LevelBytes(*this, level), 0);
    return true;
  }
  out.resize(LevelSize(level));
  return ReadLevel(face, level, out.data(), out.size());
}

bool IDirect3DBaseTexture9::ReadLevel(UINT face, UINT level, void* out, size_t size) {
  if (!texture_ || level >= levels_ || face >= (cube_ ? 6u : 1u) || !out || size < LevelSize(level)) return false;
  if (!(usage_ & D3DUSAGE_RENDERTARGET)) {
    const size_t i = face * levels_ + level;
    const std::vector<uint8_t>& s = shadow_[i];
    if (!s.empty())
      std::memcpy(out, s.data(), std::min(size, s.size()));
    else if (lockCount_[i] & kTexelsInDriver)
      FetchLevel(device_->gl(), *this, face, level, out);
    else
      std::memset(out, 0, LevelSize(level));
    return true;
  }
  GLFormat g = GLFormatFor(format_, false);
  DeviceGL& d = device_->gl();
  UINT w = levelWidth(level), h = levelHeight(level);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                         cube_ ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D, texture_, GLint(level));
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(w), GLsizei(h), g.format, g.type, out);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  return true;
}

bool IDirect3DBaseTexture9::WriteLevel(UINT face, UINT level, const void* bytes, size_t size) {
  if (!texture_ || level >= levels_ || face >= (cube_ ? 6u : 1u)) return false;
  UINT w = levelWidth(level), h = levelHeight(level);
  size_t need = size_t(D3DFormatPitch(format_, w)) * D3DFormatRows(format_, h);
  if (size < need) return false;
  NoteWritten();
  std::vector<uint8_t>& s = shadow_[face * levels_ + level];
  bool rt = (usage_ & D3DUSAGE_RENDERTARGET) != 0;
  s.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + need);
  Upload(face, level);
  if (rt) s.clear();
  return true;
}

// A locked area must be a non-empty rectangle inside the image.
static bool AreaInside(const RECT* area, UINT width, UINT height) {
  return !area || (area->left >= 0 && area->top >= 0 && area->left < area->right && area->top < area->bottom &&
                   UINT(area->right) <= width && UINT(area->bottom) <= height);
}

HRESULT IDirect3DBaseTexture9::LockLevel(UINT face, UINT level, D3DLOCKED_RECT* rect, const RECT* area,
                                         DWORD flags) {
  if (!texture_ || !rect || level >= levels_ || face >= (cube_ ? 6u : 1u)) return D3DERR_INVALIDCALL;
  size_t i = face * levels_ + level;
  if ((lockCount_[i] & kLockBits) || !AreaInside(area, levelWidth(level), levelHeight(level)))
    return D3DERR_INVALIDCALL;
  if (!(flags & D3DLOCK_READONLY)) NoteWritten();
  if (usage_ & D3DUSAGE_RENDERTARGET) {
    // The level's copy keeps its storage between locks (cleared, not freed, at
    // the unlock), so that repeated reads allocate nothing.
    std::vector<uint8_t> data;
    data.swap(shadow_[i]);
    // A read-only lock of some rows reads those rows alone from the card
    // (the image is sized up to the last of them; the rows above stay zero).
    if (area && (flags & D3DLOCK_READONLY) && !D3DFormatIsCompressed(format_)) {
      const GLFormat g = GLFormatFor(format_, false);
      const UINT pitch = D3DFormatPitch(format_, levelWidth(level)), top = UINT(area->top), bottom = UINT(area->bottom);
      data.resize(size_t(pitch) * bottom);
      std::memset(data.data(), 0, size_t(pitch) * top);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, device_->gl().readFbo);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                             cube_ ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D, texture_, GLint(level));
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, GLint(top), GLsizei(levelWidth(level)), GLsizei(bottom - top), g.format, g.type,
                   data.data() + size_t(pitch) * top);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    } else {
      ReadLevel(face, level, data);
    }
    shadow_[i] = std::move(data);
  } else if (shadow_[i].empty()) {
    // The level's first lock: its copy starts as the texels the driver was
    // given (unless the lock discards them), or as the zeros it was made with.
    if ((lockCount_[i] & kTexelsInDriver) && !(flags & D3DLOCK_DISCARD))
      FetchLevel(device_->gl(), *this, face, level, shadow_[i]);
    else
      shadow_[i].assign(LevelBytes(*this, level), 0);
  }
  lockCount_[i] = (flags & D3DLOCK_READONLY) ? kLockedForReading : kLockedForWriting;
  UINT pitch = D3DFormatPitch(format_, levelWidth(level));
  uint8_t* bits = shadow_[i].data();
  if (area) {
    UINT bx = D3DFormatIsCompressed(format_) ? UINT(area->left) / 4 * D3DFormatBytes(format_)
                                             : UINT(area->left) * D3DFormatBytes(format_);
    UINT by = D3DFormatIsCompressed(format_) ? UINT(area->top) / 4 : UINT(area->top);
    bits += size_t(by) * pitch + bx;
  }
  rect->Pitch = int32_t(pitch);
  rect->pBits = bits;
  return D3D_OK;
}

HRESULT IDirect3DBaseTexture9::UnlockLevel(UINT face, UINT level) {
  if (!texture_ || level >= levels_ || face >= (cube_ ? 6u : 1u)) return D3DERR_INVALIDCALL;
  size_t i = face * levels_ + level;
  if (!(lockCount_[i] & kLockBits)) return D3DERR_INVALIDCALL;
  bool readOnly = lockCount_[i] == kLockedForReading;
  lockCount_[i] = 0;
  if (!readOnly) Upload(face, level);
  if (usage_ & D3DUSAGE_RENDERTARGET) shadow_[i].clear();
  return D3D_OK;
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface || level >= levels_ || !texture_) return D3DERR_INVALIDCALL;
  *surface = new IDirect3DSurface9(device_, this, 0, level);
  return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
  if (!surface || level >= levels_ || face > 5 || !texture_) return D3DERR_INVALIDCALL;
  *surface = new IDirect3DSurface9(device_, this, face, level);
  return D3D_OK;
}

// ---- Surfaces ------------------------------------------------------------------

IDirect3DSurface9::IDirect3DSurface9(IDirect3DDevice9* device, IDirect3DBaseTexture9* owner, UINT face, UINT level)
    : IDirect3DResource9(device, D3DPOOL_SCRATCH), kind_(TextureLevel), owner_(owner), face_(face), level_(level) {
  owner_->AddRef();
  width_ = owner->levelWidth(level);
  height_ = owner->levelHeight(level);
  format_ = owner->format();
  pool_ = owner->Pool();
}

IDirect3DSurface9::IDirect3DSurface9(IDirect3DDevice9* device, Kind kind, UINT width, UINT height,
                                     D3DFORMAT format, D3DPOOL pool)
    : IDirect3DResource9(device, pool), kind_(kind), width_(width), height_(height), format_(format) {
  if (kind == RenderTarget) {
    // A render-target surface is the top level of a texture of its own.
    ownTexture_ = new IDirect3DTexture9(device, width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_SCRATCH);
    if (!ownTexture_->valid()) SafeRelease(ownTexture_);
    owner_ = ownTexture_;
  } else if (kind == DepthStencil) {
    glGenRenderbuffers(1, &renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    GLenum f = (format == D3DFMT_D16) ? GL_DEPTH_COMPONENT16
               : (format == D3DFMT_D24X8 || format == D3DFMT_D32) ? GL_DEPTH_COMPONENT24
                                                                 : GL_DEPTH24_STENCIL8;
    glRenderbufferStorage(GL_RENDERBUFFER, f, GLsizei(width), GLsizei(height));
  } else {
    plain_.assign(size_t(D3DFormatPitch(format, width)) * D3DFormatRows(format, height), 0);
  }
}

IDirect3DSurface9::~IDirect3DSurface9() {
  ContextScope scope(device_->gl());
  DeviceGL& d = device_->gl();
  if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
  if (ownTexture_)
    ownTexture_->Release();
  else if (owner_)
    owner_->Release();
  (void)d;
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = kind_ == RenderTarget ? D3DUSAGE_RENDERTARGET
                : kind_ == DepthStencil ? D3DUSAGE_DEPTHSTENCIL
                : owner_ ? owner_->usage()
                         : 0;
  desc->Pool = pool_ == D3DPOOL_SCRATCH && kind_ != Plain ? D3DPOOL_DEFAULT : pool_;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = width_;
  desc->Height = height_;
  return D3D_OK;
}

bool IDirect3DSurface9::Read(std::vector<uint8_t>& out) {
  if (kind_ == Plain) {
    out = plain_;
    return true;
  }
  if (!owner_ || !owner_->ReadLevel(face_, level_, out)) return false;
  // What is read back from the back buffer carries the ramp the device applies
  // in place of the display.
  if (device_) device_->ApplyGammaToReadBack(owner_, format_, out);
  return true;
}

bool IDirect3DSurface9::Write(const void* bytes, size_t size) {
  if (kind_ == Plain) {
    if (size < plain_.size()) return false;
    std::memcpy(plain_.data(), bytes, plain_.size());
    return true;
  }
  if (owner_) return owner_->WriteLevel(face_, level_, bytes, size);
  return false;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* rect, const RECT* area, DWORD flags) {
  if (!rect || locked_) return D3DERR_INVALIDCALL;
  if (kind_ == DepthStencil) return D3DERR_INVALIDCALL;
  if (kind_ == Plain) {
    if (!AreaInside(area, width_, height_)) return D3DERR_INVALIDCALL;
    UINT pitch = D3DFormatPitch(format_, width_);
    uint8_t* bits = plain_.data();
    if (area) bits += size_t(area->top) * pitch + size_t(area->left) * D3DFormatBytes(format_);
    rect->Pitch = int32_t(pitch);
    rect->pBits = bits;
    locked_ = true;
    return D3D_OK;
  }
  if (!owner_) return D3DERR_INVALIDCALL;
  HRESULT hr = owner_->LockLevel(face_, level_, rect, area, flags);
  if (SUCCEEDED(hr)) locked_ = true;
  return hr;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (kind_ == Plain) return D3D_OK;
  return owner_->UnlockLevel(face_, level_);
}

// ---- Declarations, shaders, queries ----------------------------------------------

static uint32_t g_nextDeclId = 1;

IDirect3DVertexDeclaration9::IDirect3DVertexDeclaration9(const D3DVERTEXELEMENT9* elements) : id_(g_nextDeclId++) {
  for (const D3DVERTEXELEMENT9* e = elements; e && e->Stream != 0xFF; ++e) elements_.push_back(*e);
}
HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  if (elements) {
    for (size_t i = 0; i < elements_.size(); i++) elements[i] = elements_[i];
    elements[elements_.size()] = D3DDECL_END();
  }
  *count = UINT(elements_.size() + 1);
  return D3D_OK;
}

IDirect3DVertexShader9::~IDirect3DVertexShader9() {
  ContextScope scope(device_->gl());
  DeviceGL& d = device_->gl();
  if (d.vs == this) d.vs = nullptr;
  d.vertexShaders.erase(std::remove(d.vertexShaders.begin(), d.vertexShaders.end(), this), d.vertexShaders.end());
  d.ForgetShader(sourceHash);
  glDeleteShader(shader_);
}
IDirect3DPixelShader9::~IDirect3DPixelShader9() {
  ContextScope scope(device_->gl());
  DeviceGL& d = device_->gl();
  if (d.ps == this) d.ps = nullptr;
  d.ForgetShader(sourceHash);
  glDeleteShader(shader_);
}

IDirect3DQuery9::IDirect3DQuery9(IDirect3DDevice9* device, D3DQUERYTYPE type)
    : IDirect3DResource9(device, D3DPOOL_DEFAULT), type_(type) {
  glGenQueries(1, &query_);
}
IDirect3DQuery9::~IDirect3DQuery9() {
  ContextScope scope(device_->gl());
  if (fence_) glDeleteSync(static_cast<GLsync>(fence_));
  glDeleteQueries(1, &query_);
}

HRESULT IDirect3DQuery9::Issue(DWORD flags) {
  if (type_ == D3DQUERYTYPE_OCCLUSION) {
    if (flags & D3DISSUE_BEGIN) {
      glBeginQuery(GL_SAMPLES_PASSED, query_);
      issued_ = false;
    }
    if (flags & D3DISSUE_END) {
      glEndQuery(GL_SAMPLES_PASSED);
      issued_ = true;
    }
  } else if (flags & D3DISSUE_END) {
    // The event is reached when the GPU has done every command sent before it.
    if (fence_) glDeleteSync(static_cast<GLsync>(fence_));
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    issued_ = fence_ != nullptr;
  }
  return D3D_OK;
}

HRESULT IDirect3DQuery9::GetData(void* data, DWORD size, DWORD flags) {
  if (!issued_) return S_FALSE;
  if (type_ == D3DQUERYTYPE_OCCLUSION) {
    GLuint ready = 0;
    glGetQueryObjectuiv(query_, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready && !(flags & D3DGETDATA_FLUSH)) return S_FALSE;
    GLuint n = 0;
    glGetQueryObjectuiv(query_, GL_QUERY_RESULT, &n);
    if (data && size >= 4) std::memcpy(data, &n, 4);
    return D3D_OK;
  }
  GLenum r = glClientWaitSync(static_cast<GLsync>(fence_), (flags & D3DGETDATA_FLUSH) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0,
                              0);
  if (r == GL_TIMEOUT_EXPIRED) return S_FALSE;
  if (r == GL_WAIT_FAILED) return D3DERR_INVALIDCALL;
  if (data && size >= 4) {
    BOOL t = 1;
    std::memcpy(data, &t, 4);
  }
  return D3D_OK;
}
