/*
 * Turns resource files into effects, shaders and textures by reading their bytes into memory and
 * passing them to D3DX. A texture load first builds a key from the file's identity and the
 * arguments, and MadeOrKept looks for a texture the device has kept under it. Failing that, the 2D
 * loaders take an image decoded ahead if there is one, and otherwise ReadAndDecode reads and
 * decodes the file. The new texture is then given the key, so that a later load with the same
 * arguments can find it. Effects and shaders have no key and are built on each call.
 */
#include "Render/ResLoaders.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Misc/Logs.h"
#include "Misc/LogMgr.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/ImageList.h"
#include "Render/ImagesAhead.h"
#include "Render/RenderDevice.h"
#include "file_system/file_system.h"

namespace {
// A null name counts as a file that cannot be read, so the callers need no test of their own
// before reading.
bool Read(const char* file, std::vector<uint8_t>& data) { return file && ResReadFile(file, data); }
void Failed(const char* what, const char* file) {
  StartupLog(what);
  StartupLog(file ? file : "");
}
// A texture file that is there but cannot be made into a texture is logged
// once per attempt, like a missing one.
HRESULT Decoded(HRESULT hr, const char* file) {
  // The result passes through unchanged, so a caller can wrap a D3DX call in this and return it
  // directly.
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", unsigned(hr));
    LOG_MSG(3, std::string("Texture file ") + (file ? file : "") + " does not decode (error 0x" + code + ")");
  }
  return hr;
}

// The key a texture made from `file` is kept under (see
// IDirect3DBaseTexture9::KeepWhenReleased): the file as it is now and every
// argument that shapes the texture. Empty (nothing kept) without a device, for
// a file found nowhere, for textures the device does not keep and when the
// caller asks for the file's description.
std::string KeptKey(char kind, const char* file, UINT width, UINT height, UINT mipLevels, DWORD usage,
                    D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                    const D3DXIMAGE_INFO* info, int reduce) {
  std::string identity;
  // A description asked for through info rules keeping out because a kept texture is handed over
  // without decoding, which would leave info unfilled. ResFileIdentity comes last, so the file is
  // looked up only when the cheaper tests have passed.
  if (!RenderDevice || info || pool != D3DPOOL_MANAGED ||
      (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_DEPTHSTENCIL)) || !file ||
      !ResFileIdentity(file, identity))
    return std::string();
  // The longest text is 101 characters: the kind, eight numbers of up to 10 digits, 8 hex digits,
  // one digit for the level and 11 bars. A new argument in the key must still fit.
  char args[160];
  // A level outside 1 to 3 has no effect on loading and is written as 0, so a sized load without
  // reduction shares its key with the plain loader. The kind letter keeps a cube texture from
  // being looked up as a 2D one.
  std::snprintf(args, sizeof args, "%c|%u|%u|%u|%u|%u|%u|%u|%u|%08X|%d|", kind, unsigned(width), unsigned(height),
                unsigned(mipLevels), unsigned(usage), unsigned(format), unsigned(pool), unsigned(filter),
                unsigned(mipFilter), unsigned(colorKey), reduce >= 1 && reduce <= 3 ? reduce : 0);
  return args + identity;
}

// A texture made from a file: the kept one when there is one, else made and
// given its key.
template <class Texture, class Make>
HRESULT MadeOrKept(const std::string& key, Texture** texture, Make make) {
  // An empty key means the texture may not be kept, so the lookup is skipped and make() runs.
  if (!key.empty() && texture) {
    Texture* kept = nullptr;
    // The device has a separate call for each texture type, so the choice is made at compile time;
    // the branch not taken would not convert to Texture.
    if constexpr (std::is_same_v<Texture, IDirect3DCubeTexture9>)
      kept = RenderDevice->TakeKeptCubeTexture(key);
    else
      kept = RenderDevice->TakeKeptTexture(key);
    if (kept) {
      *texture = kept;
      // make() has not run here, so nothing was read, decoded or logged for this load.
      return D3D_OK;
    }
  }
  const HRESULT hr = make();
  // Only a texture that was really made gets the key; a failed load leaves nothing to find and is
  // tried afresh next time.
  if (SUCCEEDED(hr) && texture && *texture && !key.empty()) (*texture)->KeepWhenReleased(key);
  return hr;
}

// Reads `file` and makes its texture from the bytes (`decode(data, size)`);
// a file that cannot be read is logged under `what`.
template <class Decode>
HRESULT ReadAndDecode(const char* file, const char* what, Decode decode) {
  // The bytes are freed when this returns, so decode must finish with them during the call and
  // keep no pointer to them.
  std::vector<uint8_t> data;
  if (!Read(file, data)) {
    Failed(what, file);
    return D3DERR_NOTFOUND;
  }
  return Decoded(decode(data.data(), UINT(data.size())), file);
}

// The image of `file` a worker decoded ahead (ImagesAhead.h), counted as the
// file's read; false when there is none to take.
bool DecodedAhead(const char* file, D3DXImage& image) {
  // A true result means image now holds the pixels and the file need not be read; on false the
  // callers go on to ReadAndDecode.
  if (!file || !TakeImageDecodedAhead(file, image)) return false;
  // ResOpenRecord is optional. When it is set, the name is added by hand because this path does
  // not go through ResReadFile.
  if (ResOpenRecord) ResOpenRecord->push_back(file);
  return true;
}

}  // namespace

HRESULT ResD3DXCreateEffectFromFile(IDirect3DDevice9* device, const char* file, const D3DXMACRO* defines,
                                    void* include, DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer**) {
  // Cleared first, so the caller sees null rather than an old pointer when the file is missing.
  if (effect) *effect = nullptr;
  std::vector<uint8_t> data;
  if (!Read(file, data)) return D3DERR_NOTFOUND;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXCreateEffect(device, data.data(), UINT(data.size()), defines, include, flags, pool, effect, &errors);
  if (FAILED(hr)) {
    // Read has refused a null name already, so file can be logged as it is.
    StartupLog(file);
    if (device) StartupLog(device->lastSkipReason.c_str());
    // The reason is the compiler's text if there is any, else the device's last skip reason, else
    // "no device".
    std::string reason = errors && errors->GetBufferSize() > 0
                             ? std::string(static_cast<const char*>(errors->GetBufferPointer()))
                             : device ? device->lastSkipReason : std::string("no device");
    // Only the first line is kept, so that the message stays on one line of the log.
    const size_t end = reason.find('\n');
    if (end != std::string::npos) reason.erase(end);
    LOG_MSG(3, std::string("The effect \"") + (file ? file : "") + "\" could not be loaded: " + reason);
  }
  // The error buffer belongs to this function and may exist after a success too, so it is released
  // on both paths.
  if (errors) errors->Release();
  return hr;
}

HRESULT CreateShader(const char* file, const D3DXMACRO* defines, void* include, DWORD flags, ID3DXBuffer** shader,
                     ID3DXBuffer** errors) {
  // As with effects, the output is null unless the assembler sets it.
  if (shader) *shader = nullptr;
  StartupLog("CreateShader");
  StartupLog(file ? file : "");
  std::vector<uint8_t> data;
  if (!Read(file, data)) {
    Failed("File not found", file);
    return D3DERR_NOTFOUND;
  }
  return D3DXAssembleShader(data.data(), UINT(data.size()), defines, include, flags, shader, errors);
}

HRESULT ResD3DXCreateTextureFromFileExA(IDirect3DDevice9*, const char* file, UINT width, UINT height,
                                        UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                        DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                        IDirect3DTexture9** texture) {
  if (texture) *texture = nullptr;
  // Called on every load, also when a kept texture then answers it.
  NoteImageMade(file);
  // The key is built before the load, from the arguments as the caller gave them.
  const std::string key =
      KeptKey('T', file, width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, info, 0);
  return MadeOrKept(key, texture, [&] {
    D3DXImage image;
    // Both branches report a decoding error through Decoded; only the second can fail because the
    // file is missing. The image is moved into the texture call and must not be used afterwards.
    if (DecodedAhead(file, image))
      return Decoded(D3DXCreateTextureFromImage(RenderDevice, std::move(image), width, height, mipLevels, usage,
                                                format, pool, filter, colorKey, info, texture),
                     file);
    return ReadAndDecode(file, "ResD3DXCreateTextureFromFileExA Failed", [&](const uint8_t* data, UINT size) {
      return D3DXCreateTextureFromFileInMemoryEx(RenderDevice, data, size, width, height, mipLevels, usage, format,
                                                 pool, filter, mipFilter, colorKey, info, palette, texture);
    });
  });
}

std::string ResComputedTextureKey(const char* file, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                  const std::string& computation) {
  // The arguments must match those of the source load exactly, since this rebuilds the key that
  // load would use without an info pointer.
  const std::string key =
      KeptKey('T', file, width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, nullptr, 0);
  // The prefix keeps the computed texture apart from its source: a source under "T|256|..." gives
  // "blur|T|256|..." for a computation named "blur".
  return key.empty() ? key : computation + "|" + key;
}

HRESULT ResD3DXCreateTextureFromFileExASized(IDirect3DDevice9*, const char* file, UINT width, UINT height,
                                             UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                             DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                             void* palette, IDirect3DTexture9** texture, int reduce) {
  if (texture) *texture = nullptr;
  NoteImageMade(file);
  const std::string key =
      KeptKey('T', file, width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, info, reduce);
  return MadeOrKept(key, texture, [&] {
    D3DXImage image;
    if (DecodedAhead(file, image)) {
      // The size is taken from the image before it is moved away in the call below. Changing width
      // and height here does not touch the key, which already holds the caller's sizes and the
      // level.
      if (reduce >= 1 && reduce <= 3) {
        width = std::max<UINT>(1, image.width >> reduce);
        height = std::max<UINT>(1, image.height >> reduce);
      }
      return Decoded(D3DXCreateTextureFromImage(RenderDevice, std::move(image), width, height, mipLevels, usage,
                                                format, pool, filter, colorKey, info, texture),
                     file);
    }
    return ReadAndDecode(file, "ResD3DXCreateTextureFromFileExASized Failed", [&](const uint8_t* data, UINT size) {
      if (reduce >= 1 && reduce <= 3) {
        D3DXIMAGE_INFO stored{};
        // If the header cannot be read, width and height stay the caller's and the decoder reports
        // the failure. At level 3 a stored 1024 by 4 image gives 128 by 1.
        if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, size, &stored))) {
          width = std::max<UINT>(1, stored.Width >> reduce);
          height = std::max<UINT>(1, stored.Height >> reduce);
        }
      }
      return D3DXCreateTextureFromFileInMemoryEx(RenderDevice, data, size, width, height, mipLevels, usage, format,
                                                 pool, filter, mipFilter, colorKey, info, palette, texture);
    });
  });
}

HRESULT ResD3DXCreateCubeTextureFromFileEx(IDirect3DDevice9*, const char* file, UINT size, UINT mipLevels,
                                           DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                           DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                           IDirect3DCubeTexture9** texture) {
  if (texture) *texture = nullptr;
  // A cube has one edge length, which fills both size fields of the key.
  const std::string key =
      KeptKey('C', file, size, size, mipLevels, usage, format, pool, filter, mipFilter, colorKey, info, 0);
  return MadeOrKept(key, texture, [&] {
    // Cube maps have no path for images decoded ahead, so a load without a kept texture reads the
    // file.
    return ReadAndDecode(file, "ResD3DXCreateCubeTextureFromFileEx Failed", [&](const uint8_t* data, UINT bytes) {
      return D3DXCreateCubeTextureFromFileInMemoryEx(RenderDevice, data, bytes, size, mipLevels, usage, format, pool,
                                                     filter, mipFilter, colorKey, info, palette, texture);
    });
  });
}
