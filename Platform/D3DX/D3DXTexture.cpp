// D3DX texture files on the device: decode with the image codecs, convert,
// scale and filter, then fill the device's textures level by level.
#include "Platform/D3DX/D3DXTexture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Image/ImageCodec.h"
#include "Platform/DataPath.h"
#include "Platform/NewFile.h"

namespace {

bool ReadWholeFile(const char* file, std::vector<uint8_t>& out) {
  if (!file) return false;
  FILE* f = OpenDataFile(file, "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (n < 0 || n > (1L << 30)) {
    std::fclose(f);
    return false;
  }
  out.resize(size_t(n));
  bool ok = n == 0 || std::fread(out.data(), 1, size_t(n), f) == size_t(n);
  std::fclose(f);
  return ok;
}

bool WriteWholeFile(const char* file, const std::vector<uint8_t>& bytes) {
  if (!file) return false;
  return WriteFileAnew(ResolveDataPath(file), bytes);  // never through a link or into a pipe, never cut
}

UINT FullMips(UINT w, UINT h) {
  UINT n = 1;
  while (w > 1 || h > 1) {
    w = std::max<UINT>(1, w / 2);
    h = std::max<UINT>(1, h / 2);
    n++;
  }
  return n;
}

// Resamples A8R8G8B8 texels: nearest texel, or the average of the covered
// source texels (shrinking) / bilinear interpolation (enlarging).
void ScaleARGB(const uint8_t* src, UINT sw, UINT sh, UINT dw, UINT dh, bool point, std::vector<uint8_t>& dst) {
  dst.assign(size_t(dw) * dh * 4, 0);
  for (UINT y = 0; y < dh; y++)
    for (UINT x = 0; x < dw; x++) {
      uint8_t* o = &dst[(size_t(y) * dw + x) * 4];
      if (point) {
        UINT sx = std::min(sw - 1, UINT((x + 0.5) * sw / dw)), sy = std::min(sh - 1, UINT((y + 0.5) * sh / dh));
        std::memcpy(o, src + (size_t(sy) * sw + sx) * 4, 4);
        continue;
      }
      if (sw >= dw && sh >= dh) {
        UINT x0 = x * sw / dw, x1 = std::max(x0 + 1, (x + 1) * sw / dw);
        UINT y0 = y * sh / dh, y1 = std::max(y0 + 1, (y + 1) * sh / dh);
        uint32_t sum[4] = {};
        for (UINT yy = y0; yy < y1; yy++)
          for (UINT xx = x0; xx < x1; xx++)
            for (int c = 0; c < 4; c++) sum[c] += src[(size_t(yy) * sw + xx) * 4 + c];
        uint32_t n = (x1 - x0) * (y1 - y0);
        for (int c = 0; c < 4; c++) o[c] = uint8_t((sum[c] + n / 2) / n);
        continue;
      }
      float fx = std::max(0.0f, (x + 0.5f) * sw / dw - 0.5f), fy = std::max(0.0f, (y + 0.5f) * sh / dh - 0.5f);
      UINT ix = std::min(sw - 1, UINT(fx)), iy = std::min(sh - 1, UINT(fy));
      UINT jx = std::min(sw - 1, ix + 1), jy = std::min(sh - 1, iy + 1);
      float ax = fx - ix, ay = fy - iy;
      for (int c = 0; c < 4; c++) {
        float a = src[(size_t(iy) * sw + ix) * 4 + c] * (1 - ax) + src[(size_t(iy) * sw + jx) * 4 + c] * ax;
        float b = src[(size_t(jy) * sw + ix) * 4 + c] * (1 - ax) + src[(size_t(jy) * sw + jx) * 4 + c] * ax;
        o[c] = uint8_t(a * (1 - ay) + b * ay + 0.5f);
      }
    }
}

void FillInfo(const D3DXImage& img, D3DXIMAGE_INFO* info) {
  if (!info) return;
  info->Width = img.width;
  info->Height = img.height;
  info->Depth = 1;
  info->MipLevels = img.mipLevels;
  info->Format = img.format;
  info->ResourceType = img.faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
  info->ImageFileFormat = img.fileFormat;
}

// A 128-bit hash of bytes, continued from `h` (four interleaved
// multiply-rotate lanes over 32-byte runs; two differently mixed results).
uint64_t Rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0x165667B19E3779F9ull;
  return h ^ (h >> 32);
}
void HashBytes(const uint8_t* p, size_t n, uint64_t h[2]) {
  constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull;
  uint64_t v[4] = {h[0] + P1 + P2, h[0] + P2, h[1], h[1] - P1};
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, p + i + 8 * k, 8);
      v[k] = Rotl(v[k] + w * P2, 31) * P1;
    }
  uint64_t tail = uint64_t(n);
  for (; i < n; ++i) tail = Rotl(tail ^ (p[i] * P3), 11) * P1;
  h[0] = Mix(Rotl(v[0], 1) + Rotl(v[1], 7) + Rotl(v[2], 12) + Rotl(v[3], 18) + tail);
  h[1] = Mix((v[0] ^ Rotl(v[2], 29)) + (Rotl(v[1], 41) ^ v[3]) + tail * P3 + h[0]);
}

// What a preparation is made from: the top level of every face of the
// decoded image and the size, levels, format, filter and colour key asked for.
struct PreparedKey {
  uint64_t hash[2] = {0, 0};
  bool operator==(const PreparedKey& o) const { return hash[0] == o.hash[0] && hash[1] == o.hash[1]; }
};

PreparedKey KeyOf(const D3DXImage& img, UINT width, UINT height, UINT levels, D3DFORMAT format, DWORD filter,
                  D3DCOLOR colorKey) {
  const uint32_t head[11] = {uint32_t(img.format), img.width,        img.height,       img.faces,
                             uint32_t(img.fileFormat), width,         height,           levels,
                             uint32_t(format),       uint32_t(filter), uint32_t(colorKey)};
  PreparedKey key;
  key.hash[0] = 0x5EED0001u;
  key.hash[1] = 0x5EED0002u;
  HashBytes(reinterpret_cast<const uint8_t*>(head), sizeof head, key.hash);
  for (UINT f = 0; f < img.faces; ++f) {
    const std::vector<uint8_t>& s = img.Surface(f, 0);
    HashBytes(s.data(), s.size(), key.hash);
  }
  return key;
}

// Prepared images kept by what they were made from, up to a byte budget (the
// least recently used go first): a texture loaded again from the same texels
// (a level loaded a second time, the water's environment cube captured again
// with the same picture) takes the kept levels instead of converting,
// filtering and DXT-encoding them again. The preparation is a function of its
// key alone, so the levels are the same bytes.
class PreparedImages {
 public:
  // The kept image (shared, never changed: a texture is made from its levels
  // where they are), or null.
  std::shared_ptr<const D3DXImage> Take(const PreparedKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->key == key) {
        entries_.splice(entries_.begin(), entries_, it);
        ++stats_.hits;
        return it->image;
      }
    ++stats_.misses;
    return nullptr;
  }
  void Keep(const PreparedKey& key, std::shared_ptr<const D3DXImage> img) {
    size_t bytes = 0;
    for (const auto& s : img->surfaces) bytes += s.size();
    if (bytes > kBudget / 4) return;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_front(Entry{key, std::move(img), bytes});
    stats_.bytes += bytes;
    while (stats_.bytes > kBudget && !entries_.empty()) {
      stats_.bytes -= entries_.back().bytes;
      entries_.pop_back();
    }
    stats_.entries = entries_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    stats_ = D3DXPreparedImageStats();
  }
  D3DXPreparedImageStats Stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
  }

 private:
  static constexpr size_t kBudget = size_t(64) << 20;
  struct Entry {
    PreparedKey key;
    std::shared_ptr<const D3DXImage> image;
    size_t bytes;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
  D3DXPreparedImageStats stats_;
};

PreparedImages& KeptPreparations() {
  static PreparedImages kept;
  return kept;
}

// Prepares the image for a texture of the requested size, levels and format.
// With `shared`, a preparation that is kept (or taken from the kept ones) is
// given there instead, without a copy, and `img` is left as it was.
bool Prepare(D3DXImage& img, UINT width, UINT height, UINT mips, D3DFORMAT format, DWORD filter,
             D3DCOLOR colorKey, std::shared_ptr<const D3DXImage>* shared = nullptr) {
  if (width == 0 || width == D3DX_DEFAULT || width == D3DX_DEFAULT_NONPOW2 || width == D3DX_FROM_FILE)
    width = img.width;
  if (height == 0 || height == D3DX_DEFAULT || height == D3DX_DEFAULT_NONPOW2 || height == D3DX_FROM_FILE)
    height = img.height;
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = img.format;
  UINT levels = (mips == D3DX_FROM_FILE) ? img.mipLevels
                : (mips == 0 || mips == D3DX_DEFAULT) ? FullMips(width, height)
                                                      : std::min(mips, FullMips(width, height));
  bool resize = width != img.width || height != img.height;
  bool relevel = levels != img.mipLevels;
  if (!resize && !relevel && format == img.format && colorKey == 0) return true;
  if (!resize && relevel && levels < img.mipLevels && format == img.format && colorKey == 0) {
    // Fewer levels than the file holds: drop the rest.
    std::vector<std::vector<uint8_t>> kept;
    for (UINT f = 0; f < img.faces; f++)
      for (UINT l = 0; l < levels; l++) kept.push_back(img.Surface(f, l));
    img.surfaces = std::move(kept);
    img.mipLevels = levels;
    return true;
  }
  if (img.faces > 1) {
    // Nothing in a preparation mixes faces, so each face is prepared and kept
    // on its own: a cube captured again with one face changed (the water's
    // environment) prepares that face alone.
    D3DXImage out;
    out.faces = img.faces;
    out.fileFormat = img.fileFormat;
    for (UINT f = 0; f < img.faces; f++) {
      D3DXImage one;
      one.format = img.format;
      one.width = img.width;
      one.height = img.height;
      one.faces = 1;
      one.mipLevels = img.mipLevels;
      one.fileFormat = img.fileFormat;
      for (UINT l = 0; l < img.mipLevels; l++) one.surfaces.push_back(std::move(img.surfaces[f * img.mipLevels + l]));
      if (!Prepare(one, width, height, mips, format, filter, colorKey)) return false;
      out.format = one.format;
      out.width = one.width;
      out.height = one.height;
      out.mipLevels = one.mipLevels;
      for (auto& level : one.surfaces) out.surfaces.push_back(std::move(level));
    }
    img = std::move(out);
    return true;
  }
  const PreparedKey key = KeyOf(img, width, height, levels, format, filter, colorKey);
  if (std::shared_ptr<const D3DXImage> kept = KeptPreparations().Take(key)) {
    if (shared)
      *shared = std::move(kept);
    else
      img = *kept;
    return true;
  }
  // Everything else goes through A8R8G8B8 top levels.
  D3DXImage out;
  out.format = D3DFMT_A8R8G8B8;
  out.width = width;
  out.height = height;
  out.faces = img.faces;
  out.mipLevels = 1;
  out.fileFormat = img.fileFormat;
  for (UINT f = 0; f < img.faces; f++) {
    std::vector<uint8_t> argb;
    if (!D3DXConvertSurface(img.Surface(f, 0).data(), img.format, img.width, img.height, D3DFMT_A8R8G8B8, argb))
      return false;
    if (colorKey)
      for (size_t i = 0; i + 3 < argb.size(); i += 4) {
        uint32_t t;
        std::memcpy(&t, &argb[i], 4);
        if (t == colorKey) std::memset(&argb[i], 0, 4);
      }
    if (resize) {
      std::vector<uint8_t> scaled;
      ScaleARGB(argb.data(), img.width, img.height, width, height, (filter & 0xFF) == D3DX_FILTER_POINT, scaled);
      argb.swap(scaled);
    }
    out.surfaces.push_back(std::move(argb));
  }
  if (levels > 1) {
    // Build the chain face by face (the chain builder works on whole images).
    std::vector<std::vector<uint8_t>> all;
    for (UINT f = 0; f < out.faces; f++) {
      D3DXImage one = out;
      one.faces = 1;
      one.surfaces = {out.surfaces[f]};
      if (!D3DXBuildMipChain(one, levels)) return false;
      for (auto& s : one.surfaces) all.push_back(std::move(s));
    }
    out.surfaces = std::move(all);
    out.mipLevels = levels;
  }
  if (format != D3DFMT_A8R8G8B8) {
    D3DXImage conv = out;
    for (UINT f = 0; f < out.faces; f++)
      for (UINT l = 0; l < out.mipLevels; l++) {
        std::vector<uint8_t> dst;
        if (!D3DXConvertSurface(out.Surface(f, l).data(), D3DFMT_A8R8G8B8, std::max<UINT>(1, width >> l),
                                std::max<UINT>(1, height >> l), format, dst))
          return false;
        conv.surfaces[f * out.mipLevels + l] = std::move(dst);
      }
    conv.format = format;
    out = std::move(conv);
  }
  auto made = std::make_shared<const D3DXImage>(std::move(out));
  KeptPreparations().Keep(key, made);
  if (shared)
    *shared = std::move(made);
  else
    img = *made;
  return true;
}

// The device takes the prepared levels over when it makes the texture; a level
// it left (not of the size it takes) is written as before, and one that does
// not fit fails the load.
HRESULT WriteLevelsLeft(IDirect3DBaseTexture9* tex, D3DXImage& img) {
  for (UINT f = 0; f < img.faces; f++)
    for (UINT l = 0; l < img.mipLevels && l < tex->GetLevelCount(); l++) {
      std::vector<uint8_t>& s = img.surfaces[size_t(f) * img.mipLevels + l];
      if (!s.empty() && !tex->WriteLevel(f, l, s.data(), s.size())) return D3DERR_INVALIDCALL;
    }
  return D3D_OK;
}

// Reads every level (or only the top one) of a texture into an image.
bool ReadTexture(IDirect3DBaseTexture9* tex, bool topOnly, D3DXImage& img) {
  D3DSURFACE_DESC desc;
  tex->GetLevelDesc(0, &desc);
  img.format = desc.Format;
  img.width = desc.Width;
  img.height = desc.Height;
  img.faces = tex->isCube() ? 6 : 1;
  img.mipLevels = topOnly ? 1 : tex->GetLevelCount();
  img.surfaces.clear();
  for (UINT f = 0; f < img.faces; f++)
    for (UINT l = 0; l < img.mipLevels; l++) {
      std::vector<uint8_t> s;
      if (!tex->ReadLevel(f, l, s)) return false;
      img.surfaces.push_back(std::move(s));
    }
  return true;
}

// A texture's DDS file made in `bytes`: the header, then every level read from
// the texture straight into its place (no copy of the texels on the way; a
// vector kept between saves takes them in memory it already holds). False,
// with `bytes` emptied, when a level cannot be read there.
bool ReadTextureAsDds(IDirect3DBaseTexture9* tex, std::vector<uint8_t>& bytes) {
  D3DSURFACE_DESC desc;
  tex->GetLevelDesc(0, &desc);
  D3DXImage shape;
  shape.format = desc.Format;
  shape.width = desc.Width;
  shape.height = desc.Height;
  shape.faces = tex->isCube() ? 6 : 1;
  shape.mipLevels = tex->GetLevelCount();
  shape.fileFormat = D3DXIFF_DDS;
  std::vector<uint8_t> header;
  if (!D3DXEncodeDdsHeader(shape, header)) return false;
  size_t total = header.size();
  for (UINT l = 0; l < shape.mipLevels; l++) {
    const size_t n = D3DXSurfaceBytes(shape.format, D3DXMipSize(shape.width, l), D3DXMipSize(shape.height, l));
    if (tex->LevelSize(l) != n) return false;
    total += n * shape.faces;
  }
  bytes.resize(total);
  std::memcpy(bytes.data(), header.data(), header.size());
  size_t at = header.size();
  for (UINT f = 0; f < shape.faces; f++)
    for (UINT l = 0; l < shape.mipLevels; l++) {
      const size_t n = tex->LevelSize(l);
      if (!tex->ReadLevel(f, l, bytes.data() + at, n)) {
        bytes.clear();
        return false;
      }
      at += n;
    }
  return true;
}

bool EncodeImageBytes(D3DXIMAGE_FILEFORMAT format, const D3DXImage& img, std::vector<uint8_t>& bytes) {
  if (!D3DXEncodeImage(img, format, bytes)) {
    // Formats the encoder cannot take go through A8R8G8B8.
    D3DXImage argb = img;
    argb.format = D3DFMT_A8R8G8B8;
    for (UINT f = 0; f < img.faces; f++)
      for (UINT l = 0; l < img.mipLevels; l++)
        if (!D3DXConvertSurface(img.Surface(f, l).data(), img.format, std::max<UINT>(1, img.width >> l),
                                std::max<UINT>(1, img.height >> l), D3DFMT_A8R8G8B8,
                                argb.surfaces[f * img.mipLevels + l]))
          return false;
    if (!D3DXEncodeImage(argb, format, bytes)) return false;
  }
  return true;
}

// A DDS file whose levels a texture takes as they are (the file's size and
// format asked for, its levels or fewer, no colour key: nothing to prepare)
// is made from the file's bytes, without copying its levels into an image
// first. False when the file needs more or the device refuses the texture:
// the caller decodes the file as any other.
bool CreateFromDdsInPlace(IDirect3DDevice9* device, const void* data, UINT size, UINT width, UINT height,
                          UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, D3DCOLOR colorKey,
                          D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
  D3DXImage shape;
  std::vector<const uint8_t*> levels;
  if (colorKey != 0 || !D3DXDdsLevelsInPlace(data, size, shape, levels) || shape.faces != 1) return false;
  if (width == 0 || width == D3DX_DEFAULT || width == D3DX_DEFAULT_NONPOW2 || width == D3DX_FROM_FILE)
    width = shape.width;
  if (height == 0 || height == D3DX_DEFAULT || height == D3DX_DEFAULT_NONPOW2 || height == D3DX_FROM_FILE)
    height = shape.height;
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = shape.format;
  const UINT count = mipLevels == D3DX_FROM_FILE                    ? shape.mipLevels
                     : (mipLevels == 0 || mipLevels == D3DX_DEFAULT) ? FullMips(width, height)
                                                                     : std::min(mipLevels, FullMips(width, height));
  if (width != shape.width || height != shape.height || format != shape.format || count > shape.mipLevels ||
      levels.size() < count)
    return false;
  for (UINT l = 0; l < count; ++l)
    if (size_t(D3DFormatPitch(format, D3DXMipSize(width, l))) * D3DFormatRows(format, D3DXMipSize(height, l)) !=
        D3DXSurfaceBytes(format, D3DXMipSize(width, l), D3DXMipSize(height, l)))
      return false;
  IDirect3DTexture9* tex = nullptr;
  if (FAILED(device->CreateTextureFrom(width, height, count, usage, format, pool, levels.data(), &tex)) || !tex)
    return false;
  FillInfo(shape, info);
  *texture = tex;
  return true;
}

bool EncodeAndWrite(const char* file, D3DXIMAGE_FILEFORMAT format, const D3DXImage& img) {
  std::vector<uint8_t> bytes;
  return EncodeImageBytes(format, img, bytes) && WriteWholeFile(file, bytes);
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
  D3DXImage img;
  if (!data || !D3DXDecodeImage(data, size, img)) return D3DXERR_INVALIDDATA;
  FillInfo(img, info);
  return D3D_OK;
}

HRESULT D3DXGetImageInfoFromFileA(const char* file, D3DXIMAGE_INFO* info) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file, bytes)) return D3DERR_NOTFOUND;
  return D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), info);
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
  if (!device) return D3DERR_INVALIDCALL;
  if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
  return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, void*, IDirect3DTexture9** texture) {
  if (!device || !data || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (CreateFromDdsInPlace(device, data, size, width, height, mipLevels, usage, format, pool, colorKey, info, texture))
    return D3D_OK;
  D3DXImage img;
  if (!D3DXDecodeImage(data, size, img)) return D3DXERR_INVALIDDATA;
  return D3DXCreateTextureFromImage(device, std::move(img), width, height, mipLevels, usage, format, pool, filter,
                                    colorKey, info, texture);
}

HRESULT D3DXCreateTextureFromImage(IDirect3DDevice9* device, D3DXImage&& image, UINT width, UINT height,
                                   UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                   D3DCOLOR colorKey, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  D3DXImage img = std::move(image);
  FillInfo(img, info);
  if (img.faces != 1) return D3DXERR_INVALIDDATA;
  std::shared_ptr<const D3DXImage> shared;
  if (!Prepare(img, width, height, mipLevels, format, filter, colorKey, &shared)) return D3DXERR_INVALIDDATA;
  IDirect3DTexture9* tex = nullptr;
  if (shared) {
    // A kept preparation: the texture reads its levels where they are kept
    // (copied only into the levels the device keeps a copy of).
    const D3DXImage& k = *shared;
    std::vector<const uint8_t*> levels;
    for (UINT l = 0; l < k.mipLevels && l < k.surfaces.size(); ++l)
      if (k.surfaces[l].size() ==
          size_t(D3DFormatPitch(k.format, D3DXMipSize(k.width, l))) * D3DFormatRows(k.format, D3DXMipSize(k.height, l)))
        levels.push_back(k.surfaces[l].data());
    if (levels.size() == k.mipLevels &&
        SUCCEEDED(device->CreateTextureFrom(k.width, k.height, k.mipLevels, usage, k.format, pool, levels.data(),
                                            &tex)) &&
        tex) {
      *texture = tex;
      return D3D_OK;
    }
    tex = nullptr;
    img = k;
  }
  // The texture is made from the prepared levels in one upload.
  HRESULT hr = device->CreateTextureFilled(img.width, img.height, img.mipLevels, usage, img.format, pool,
                                           &img.surfaces, &tex);
  if (FAILED(hr) && img.format != D3DFMT_A8R8G8B8) {
    // A format the device refuses (DXT without support) is loaded as A8R8G8B8.
    if (!Prepare(img, img.width, img.height, img.mipLevels, D3DFMT_A8R8G8B8, filter, 0))
      return D3DXERR_INVALIDDATA;
    hr = device->CreateTextureFilled(img.width, img.height, img.mipLevels, usage, img.format, pool, &img.surfaces,
                                     &tex);
  }
  if (FAILED(hr)) return hr;
  hr = WriteLevelsLeft(tex, img);
  if (FAILED(hr)) {
    tex->Release();
    return hr;
  }
  *texture = tex;
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                     IDirect3DTexture9** texture) {
  if (texture) *texture = nullptr;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file, bytes)) return D3DERR_NOTFOUND;
  return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, mipLevels, usage,
                                             format, pool, filter, mipFilter, colorKey, info, palette, texture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* file, IDirect3DTexture9** texture) {
  return D3DXCreateTextureFromFileExA(device, file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT dataSize,
                                                UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, DWORD filter, DWORD, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* info, void*, IDirect3DCubeTexture9** texture) {
  if (!device || !data || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Face by face (nothing in a preparation mixes faces): the file's texels of
  // one face are copied and prepared before the next, in the same memory.
  D3DXImage img;
  for (uint32_t f = 0; f < 6; ++f) {
    D3DXImage one;
    uint32_t faces = 0;
    if (!D3DXDecodeImageFace(data, dataSize, f, one, &faces)) return D3DXERR_INVALIDDATA;
    if (f == 0) {
      one.faces = faces;
      FillInfo(one, info);
      one.faces = 1;
      if (faces != 6 || one.width != one.height) return D3DXERR_INVALIDDATA;
    }
    if (!Prepare(one, size, size, mipLevels, format, filter, colorKey)) return D3DXERR_INVALIDDATA;
    img.format = one.format;
    img.width = one.width;
    img.height = one.height;
    img.mipLevels = one.mipLevels;
    img.fileFormat = one.fileFormat;
    for (auto& level : one.surfaces) img.surfaces.push_back(std::move(level));
  }
  img.faces = 6;
  IDirect3DCubeTexture9* tex = nullptr;
  HRESULT hr =
      device->CreateCubeTextureFilled(img.width, img.mipLevels, usage, img.format, pool, &img.surfaces, &tex);
  if (FAILED(hr) && img.format != D3DFMT_A8R8G8B8) {
    if (!Prepare(img, img.width, img.height, img.mipLevels, D3DFMT_A8R8G8B8, filter, 0))
      return D3DXERR_INVALIDDATA;
    hr = device->CreateCubeTextureFilled(img.width, img.mipLevels, usage, img.format, pool, &img.surfaces, &tex);
  }
  if (FAILED(hr)) return hr;
  hr = WriteLevelsLeft(tex, img);
  if (FAILED(hr)) {
    tex->Release();
    return hr;
  }
  *texture = tex;
  return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT size, UINT mipLevels,
                                         DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                         DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                         IDirect3DCubeTexture9** texture) {
  if (texture) *texture = nullptr;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file, bytes)) return D3DERR_NOTFOUND;
  return D3DXCreateCubeTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), size, mipLevels, usage,
                                                 format, pool, filter, mipFilter, colorKey, info, palette, texture);
}

HRESULT D3DXSaveTextureToFileA(const char* file, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                               const void*) {
  if (!file || !texture) return D3DERR_INVALIDCALL;
  D3DXImage img;
  img.fileFormat = format;
  if (!ReadTexture(texture, format != D3DXIFF_DDS, img)) return D3DERR_INVALIDCALL;
  return EncodeAndWrite(file, format, img) ? D3D_OK : E_FAIL;
}

HRESULT D3DXSaveTextureToFileInMemory(std::vector<uint8_t>* bytes, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* texture) {
  if (!bytes || !texture) return D3DERR_INVALIDCALL;
  if (format == D3DXIFF_DDS && ReadTextureAsDds(texture, *bytes)) return D3D_OK;
  bytes->clear();
  D3DXImage img;
  img.fileFormat = format;
  if (!ReadTexture(texture, format != D3DXIFF_DDS, img)) return D3DERR_INVALIDCALL;
  return EncodeImageBytes(format, img, *bytes) ? D3D_OK : E_FAIL;
}

HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void*, const RECT* rect) {
  if (!file || !surface) return D3DERR_INVALIDCALL;
  D3DXImage img;
  img.format = surface->format();
  img.width = surface->width();
  img.height = surface->height();
  img.fileFormat = format;
  std::vector<uint8_t> bytes;
  if (!surface->Read(bytes)) return D3DERR_INVALIDCALL;
  if (rect) {
    if (D3DFormatIsCompressed(img.format) || rect->left < 0 || rect->top < 0 || rect->right <= rect->left ||
        rect->bottom <= rect->top || UINT(rect->right) > img.width || UINT(rect->bottom) > img.height)
      return D3DERR_INVALIDCALL;
    UINT bpp = D3DFormatBytes(img.format), w = UINT(rect->right - rect->left), h = UINT(rect->bottom - rect->top);
    std::vector<uint8_t> part(size_t(w) * h * bpp);
    for (UINT y = 0; y < h; y++)
      std::memcpy(&part[size_t(y) * w * bpp], &bytes[(size_t(rect->top) + y) * img.width * bpp + size_t(rect->left) * bpp],
                  size_t(w) * bpp);
    bytes.swap(part);
    img.width = w;
    img.height = h;
  }
  // A surface saved as a BMP (a screenshot of the back buffer) keeps its
  // colour only: a render target's alpha is what the blending left there.
  if (format == D3DXIFF_BMP && img.format == D3DFMT_A8R8G8B8) img.format = D3DFMT_X8R8G8B8;
  img.surfaces.push_back(std::move(bytes));
  return EncodeAndWrite(file, format, img) ? D3D_OK : E_FAIL;
}

HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* texture, const void*, UINT srcLevel, DWORD) {
  if (!texture) return D3DERR_INVALIDCALL;
  if (srcLevel == D3DX_DEFAULT) srcLevel = 0;
  UINT levels = texture->GetLevelCount();
  if (srcLevel >= levels) return D3DERR_INVALIDCALL;
  if (srcLevel + 1 == levels) return D3D_OK;
  UINT faces = texture->isCube() ? 6 : 1;
  D3DFORMAT fmt = texture->format();
  for (UINT f = 0; f < faces; f++) {
    D3DXImage one;
    one.format = fmt;
    one.width = texture->levelWidth(srcLevel);
    one.height = texture->levelHeight(srcLevel);
    one.faces = 1;
    one.mipLevels = 1;
    std::vector<uint8_t> top;
    if (!texture->ReadLevel(f, srcLevel, top)) return D3DERR_INVALIDCALL;
    one.surfaces.push_back(std::move(top));
    if (!D3DXBuildMipChain(one, levels - srcLevel)) return D3DERR_INVALIDCALL;
    for (UINT l = 1; l < one.mipLevels; l++) {
      const auto& s = one.Surface(0, l);
      if (!texture->WriteLevel(f, srcLevel + l, s.data(), s.size())) return D3DERR_INVALIDCALL;
    }
  }
  return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dst, const void*, const RECT* dstRect, IDirect3DSurface9* src,
                                   const void*, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey) {
  if (!dst || !src) return D3DERR_INVALIDCALL;
  if (srcRect || dstRect) {
    // Whole surfaces only; the game copies whole surfaces.
    RECT fullS{0, 0, int32_t(src->width()), int32_t(src->height())};
    RECT fullD{0, 0, int32_t(dst->width()), int32_t(dst->height())};
    if ((srcRect && std::memcmp(srcRect, &fullS, sizeof fullS)) || (dstRect && std::memcmp(dstRect, &fullD, sizeof fullD)))
      return D3DERR_INVALIDCALL;
  }
  std::vector<uint8_t> bytes, argb;
  if (!src->Read(bytes)) return D3DERR_INVALIDCALL;
  if (!D3DXConvertSurface(bytes.data(), src->format(), src->width(), src->height(), D3DFMT_A8R8G8B8, argb))
    return D3DERR_INVALIDCALL;
  if (colorKey)
    for (size_t i = 0; i + 3 < argb.size(); i += 4) {
      uint32_t t;
      std::memcpy(&t, &argb[i], 4);
      if (t == colorKey) std::memset(&argb[i], 0, 4);
    }
  std::vector<uint8_t> scaled;
  if (src->width() != dst->width() || src->height() != dst->height()) {
    ScaleARGB(argb.data(), src->width(), src->height(), dst->width(), dst->height(),
              (filter & 0xFF) == D3DX_FILTER_POINT || (filter & 0xFF) == D3DX_FILTER_NONE, scaled);
    argb.swap(scaled);
  }
  std::vector<uint8_t> out;
  if (!D3DXConvertSurface(argb.data(), D3DFMT_A8R8G8B8, dst->width(), dst->height(), dst->format(), out))
    return D3DERR_INVALIDCALL;
  return dst->Write(out.data(), out.size()) ? D3D_OK : D3DERR_INVALIDCALL;
}

D3DXPreparedImageStats D3DXGetPreparedImageStats() { return KeptPreparations().Stats(); }

void D3DXClearPreparedImages() { KeptPreparations().Clear(); }
