// The texture slot, map-texture and cube-texture tables.
#include "Render/TextureTables.h"

#include "Misc/Services.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "Misc/FirstUse.h"
#include "Misc/GameConfig.h"
#include "Misc/Logs.h"
#include "Misc/LogMgr.h"
#include "Misc/Console.h"
#include "Platform/Image/ImageCodec.h"
#include "Platform/MathHelpers.h"
#include "Render/DebugDraw.h"
#include "Render/DeviceBuffers.h"
#include "Render/ImagesAhead.h"
#include "RenderTexels/GeneratedTexels.h"
#include "Render/RenderLink.h"
#include "file_system/file_system.h"

TextureSlot TextureSlots[TEXTURE_SLOTS];
int32_t TextureSlotCount = 0;
MapTextureRecord* MapTextureTable[MAP_TEXTURES];
CubeTextureEntry CubeTextureTable[CUBE_TEXTURES];
float RendererClock = 0.0f;
uint32_t InitialTextureMemory = 0;
IDirect3DTexture9* GrayDistanceTexture = nullptr;
int32_t DrawMipMap = 0;

namespace {

// D3DX_FILTER_MIRROR: mirrored edges when filtering.
constexpr DWORD kFilterMirror = 0x70000;

uint32_t DeviceTextureMemory() { return RenderDevice ? RenderDevice->GetAvailableTextureMem() : 0; }

// The mip-level test textures, -1 until first used after a level load.
int MipTestHandles[3] = {-1, -1, -1};

// The two start-up log lines, and an error row naming the file and the cause.
void LogFailure(const char* what, const char* name, const char* cause = nullptr) {
  StartupLog(what);
  StartupLog(name ? name : "");
  if (cause)
    LOG_MSG(3, std::string(what) + " [" + (name ? name : "") + "]: " + cause);
}

// Answered from folder listings and archive directories: nothing is unpacked.
bool FileExists(const std::string& name) { return ResFileExists(name.c_str()); }

// The ".ddc" twins looked for while lookups are kept: normalised name, found.
int g_twinLookupHolders = 0;
std::unordered_map<std::string, bool> g_twinLookups;

bool TwinExists(const std::string& ddc) {
  if (g_twinLookupHolders == 0) return FileExists(ddc);
  std::string key = ddc;
  NormalizePath(key);
  auto it = g_twinLookups.find(key);
  if (it != g_twinLookups.end()) return it->second;
  const bool found = FileExists(ddc);
  g_twinLookups.emplace(std::move(key), found);
  return found;
}

// The name cut three characters after its first "." (npos when it has none).
std::string CutAfterExtension(const std::string& name) {
  size_t dot = name.find('.');
  if (dot == std::string::npos) return name;
  return name.substr(0, std::min(name.size(), dot + 4));
}

// The name with the three characters after its first "." replaced by `ext`
// (anything after them dropped).
std::string WithExtension(const std::string& name, const char* ext) {
  size_t dot = name.find('.');
  if (dot == std::string::npos) return name;
  return name.substr(0, dot + 1) + ext;
}

bool SameName(const char* a, const std::string& b) {
  return std::strlen(a) == b.size() && strcasecmp(a, b.c_str()) == 0;
}

void CopyName(char* dst, size_t size, const std::string& src) {
  std::snprintf(dst, size, "%s", src.c_str());
}

// Table entries by lower-cased name, so that finding a loaded texture compares
// one or two names instead of every entry's. An entry is a hint, checked against
// the table before use; every name set in a table is noted here.
class NameIndex {
 public:
  void Note(const char* name, int slot) {
    if (!name[0]) return;
    std::vector<int>& v = slots_[Lower(name)];
    auto it = std::lower_bound(v.begin(), v.end(), slot);
    if (it == v.end() || *it != slot) v.insert(it, slot);
  }
  // The slots that held `name` at some time, in ascending order (null: none).
  const std::vector<int>* Find(const std::string& name) const {
    auto it = slots_.find(Lower(name));
    return it == slots_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, std::vector<int>> slots_;
};
NameIndex TextureNames, MapTextureNames;

bool SlotFree(const TextureSlot& s) { return !s.texture && !s.onDemand && !s.loaded; }
bool SlotInUse(const TextureSlot& s) { return s.texture || s.onDemand; }

// The top level of a texture as A8R8G8B8 texels.
bool ReadTopLevelARGB(IDirect3DTexture9* texture, std::vector<uint8_t>& argb) {
  std::vector<uint8_t> raw;
  if (!texture->ReadLevel(0, 0, raw)) return false;
  D3DFORMAT f = texture->format();
  if (f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8) {
    argb.swap(raw);
    return true;
  }
  return D3DXConvertSurface(raw.data(), f, texture->levelWidth(0), texture->levelHeight(0), D3DFMT_A8R8G8B8, argb);
}

UINT MipArgument(int mipLevels) { return mipLevels == 0 ? D3DX_DEFAULT : UINT(mipLevels); }

struct LoadArgs {
  uint8_t kind;
  float bumpAmplitude;
  int mipLevels;  // after the special modes are taken out
  int mode;       // 0, MIP_MODE_GREY_DISTANCE or MIP_MODE_DUDV
  D3DFORMAT format;
  uint8_t keepAlpha, onDemand;
  int reduce;
  uint8_t permanent;
};

// A computed normal map: a normal map made from the height source's red
// channel, written into the target's top level (the source may be the target:
// its heights are read first).
void ComputeNormalMap(IDirect3DTexture9* target, IDirect3DTexture9* source, float amplitude, bool keepAlpha) {
  std::vector<uint8_t> heights, normals;
  if (!ReadTopLevelARGB(source, heights)) return;
  UINT w = source->levelWidth(0), h = source->levelHeight(0);
  if (!D3DXComputeNormalMapARGB(heights.data(), w, h, kNormalMapChannelRed, amplitude, normals)) return;
  if (keepAlpha)
    for (size_t i = 3; i < normals.size(); i += 4) normals[i] = heights[i];
  target->WriteLevel(0, 0, normals.data(), normals.size());
}

// A large texture's average colour (a level of many texels, such as a picture
// stored without a mip chain) by its file, the file's time and the shape it
// was loaded in: the same file loaded the same way has the same texels, so a
// level loaded again does not read and sum them again.
struct KeptAverage {
  int64_t fileTime;
  uint32_t colour;
};
std::unordered_map<std::string, KeptAverage> g_keptAverages;
constexpr size_t kKeptAverageTexels = 256 * 256;

// The smallest level of `texture` has at least kKeptAverageTexels texels.
bool LargeSmallestLevel(IDirect3DTexture9* texture) {
  const UINT levels = texture->GetLevelCount(), last = levels ? levels - 1 : 0;
  return size_t(texture->levelWidth(last)) * texture->levelHeight(last) >= kKeptAverageTexels;
}

// The file each slot whose average is summed at its first read was loaded from.
std::string g_pendingAverageFile[TEXTURE_SLOTS];

void DropPendingAverage(TextureSlot& s) {
  if (!s.averagePending) return;
  s.averagePending = 0;
  std::string().swap(g_pendingAverageFile[&s - TextureSlots]);
}

uint32_t AverageColourOfLoaded(IDirect3DTexture9* texture, const std::string& file) {
  const UINT levels = texture->GetLevelCount(), last = levels ? levels - 1 : 0;
  int64_t fileTime = 0;
  if (size_t(texture->levelWidth(last)) * texture->levelHeight(last) < kKeptAverageTexels ||
      !ResFileTime(file.c_str(), fileTime))
    return GetTextureAverageColor(texture, 0);
  // Relative names are kept per working folder.
  std::error_code ec;
  std::string key = file;
  NormalizePath(key);
  key = std::filesystem::current_path(ec).string() + "/" + key + "|" + std::to_string(int(texture->format())) + "|" + std::to_string(levels) + "|" +
         std::to_string(texture->levelWidth(0)) + "x" + std::to_string(texture->levelHeight(0));
  auto it = g_keptAverages.find(key);
  if (it != g_keptAverages.end() && it->second.fileTime == fileTime) return it->second.colour;
  const uint32_t colour = GetTextureAverageColor(texture, 0);
  g_keptAverages[key] = KeptAverage{fileTime, colour};
  return colour;
}

// Loads one frame into `slot` (steps of the frame load). False when the call
// as a whole fails (the du/dv mode without what it needs).
bool LoadFrame(int first, int index, const std::string& file, bool twin, const LoadArgs& a, D3DFORMAT* usedFormat,
               int* storedMips) {
  TextureSlot& slot = TextureSlots[index];
  TextureSlot& head = TextureSlots[first];
  IDirect3DDevice9* dev = RenderDevice;
  DropPendingAverage(slot);
  if (a.kind == 1) {
    // The picture is loaded once: its heights are read out of the texture
    // before the normals are written over its top level. The normal map is
    // kept as the device keeps a texture made from a file (the file's key and
    // the computation's arguments): a later load of the unchanged file with the
    // same arguments takes it back instead of loading and computing it again.
    char computation[64];
    std::snprintf(computation, sizeof computation, "normals|%a|%d", double(a.bumpAmplitude), a.keepAlpha ? 1 : 0);
    const std::string key =
        ResComputedTextureKey(file.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, MipArgument(a.mipLevels), 0, D3DFMT_X8R8G8B8,
                              D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, computation);
    IDirect3DTexture9* target = key.empty() || !dev ? nullptr : dev->TakeKeptTexture(key);
    const bool kept = target != nullptr;
    if (!kept)
      ResD3DXCreateTextureFromFileExA(dev, file.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, MipArgument(a.mipLevels), 0,
                                      D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                      nullptr, &target);
    if (target) ++LiveTextures;
    slot.texture = target;
    if (target) {
      if (!kept) {
        ComputeNormalMap(target, target, a.bumpAmplitude, a.keepAlpha != 0);
        D3DXFilterTexture(target, nullptr, D3DX_DEFAULT, D3DX_DEFAULT);
        if (!key.empty()) target->KeepWhenReleased(key);
      }
      ++head.frameCount;
      slot.permanent = a.permanent;
    }
    *usedFormat = D3DFMT_X8R8G8B8;
    return true;
  }

  // Slot textures live in the managed pool. A first attempt in the default
  // pool would leave textures that nothing releases before a device reset,
  // and the reset would then fail for good.
  const bool managedOnly = true;
  IDirect3DTexture9* texture = nullptr;
  D3DFORMAT format = a.format;
  if (twin) {
    for (int attempt = managedOnly ? 1 : 0; attempt < 2 && !texture; ++attempt)
      ResD3DXCreateTextureFromFileExASized(dev, file.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, MipArgument(a.mipLevels), 0,
                                           format, attempt ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, D3DX_DEFAULT,
                                           D3DX_DEFAULT, 0, nullptr, nullptr, &texture, a.reduce);
  } else {
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_DXT1;
    bool dxt1 = DeviceTakesDxt1() && GameConfig.textureCompression != 0;
    D3DFORMAT loadFormat = dxt1 ? format : D3DFMT_A8R8G8B8;
    for (int attempt = managedOnly ? 1 : 0; attempt < 2 && !texture; ++attempt)
      ResD3DXCreateTextureFromFileExA(dev, file.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, MipArgument(a.mipLevels), 0,
                                      loadFormat, attempt ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, D3DX_DEFAULT,
                                      D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
  }
  *usedFormat = format;
  if (texture) ++LiveTextures;
  slot.texture = texture;
  if (texture && (!twin || !a.onDemand)) {
    // An on-demand slot may lose its texture while it stays in use: its
    // colour is summed now, as is that of a texture with a small last level.
    if (!a.onDemand && LargeSmallestLevel(texture)) {
      slot.averageColour = 0xFFFFFFFFu;
      slot.averagePending = 1;
      g_pendingAverageFile[index] = file;
    } else {
      slot.averageColour = AverageColourOfLoaded(texture, file);
    }
  }
  ++head.frameCount;
  slot.permanent = a.permanent;

  if (a.mode == MIP_MODE_DUDV) {
    IDirect3DTexture9* dudv = nullptr;
    std::vector<uint8_t> argb, texels;
    bool ok = GameConfig.postProcessing != 0 && texture != nullptr;
    D3DFORMAT dudvFormat = PixelShaderVersion() >= 20 ? D3DFMT_X8R8G8B8 : D3DFMT_V8U8;
    if (ok) ok = ReadTopLevelARGB(texture, argb);
    if (ok) {
      UINT w = texture->levelWidth(0), h = texture->levelHeight(0);
      ok = SUCCEEDED(D3DXCreateTexture(dev, w, h, 0, 0, dudvFormat, D3DPOOL_MANAGED, &dudv)) && dudv;
      // The right neighbour of a row's last texel is taken inside the row.
      if (ok) ok = gentex::MakeDuDvFromBlue(argb.data(), w, h, dudvFormat, texels);
      if (ok) dudv->WriteLevel(0, 0, texels.data(), texels.size());
    }
    if (!ok) {
      if (dudv) dudv->Release();
      ReleaseCountedTexture(slot.texture);
      return false;
    }
    ++LiveTextures;
    ReleaseCountedTexture(slot.texture);
    slot.texture = dudv;
  } else if (a.mode == MIP_MODE_GREY_DISTANCE && texture) {
    UINT levels = texture->GetLevelCount();
    if (GrayDistanceTexture) {
      IDirect3DSurface9* grey = nullptr;
      GrayDistanceTexture->GetSurfaceLevel(0, &grey);
      for (UINT level = levels / 2; level < levels && grey; ++level) {
        IDirect3DSurface9* dst = nullptr;
        if (SUCCEEDED(texture->GetSurfaceLevel(level, &dst)) && dst) {
          D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, grey, nullptr, nullptr, D3DX_FILTER_NONE, 0);
          dst->Release();
        }
      }
      SafeRelease(grey);
    }
    *storedMips = int(levels);
  }
  return true;
}

// The file a texture of key name `key` is read from: its "dds" or "ddc"
// variant (`twin`) when there is one, else the name itself; false when none
// exists. `ddc` is the key's "ddc" name, looked for already (`hasDdc`).
bool FindTextureFile(const std::string& key, const std::string& ddc, bool hasDdc, std::string& file, bool& twin) {
  twin = false;
  bool keyLookedFor = false;
  for (const char* ext : {"dds", "ddc"}) {
    std::string candidate = WithExtension(key, ext);
    // The twin of the name asked for was looked for above.
    if (!hasDdc && candidate == ddc) continue;
    if (FileExists(candidate)) {
      file = candidate;
      twin = true;
      return true;
    }
    keyLookedFor = keyLookedFor || candidate == key;
  }
  // A ".dds" name was one of the variants: it is not there.
  if (keyLookedFor || !FileExists(key)) return false;
  file = key;
  return true;
}

}  // namespace

uint32_t QueryAvailableTextureMemory() {
  return g_App.app.availableTextureMemory ? g_App.app.availableTextureMemory() : DeviceTextureMemory();
}

void RegisterTableConsoleVars() {
  RegisterConsoleVar("drawmipmap", &DrawMipMap);
}

void MeasureInitialTextureMemory() { InitialTextureMemory = QueryAvailableTextureMemory(); }

int CreateMdlTexture(const char* name, uint8_t kind, float bumpAmplitude, int mipLevels, D3DFORMAT format,
                     uint8_t keepAlpha, uint8_t onDemand, int reduce, uint8_t permanent) {
  if (name) CallService(g_App.level.addToResourceMap, name);
  if (!name || !std::strchr(name, '.')) {
    LogFailure("CreateMdlTexture failed", name, "the name has no extension");
    return -1;
  }
  LoadArgs a{kind, bumpAmplitude, mipLevels, 0, format, keepAlpha, onDemand, reduce, permanent};
  if (mipLevels >= 100) {
    a.mode = mipLevels;
    a.mipLevels = 0;
  }

  // Key name: the "ddc" twin's name when that file exists.
  std::string cut = CutAfterExtension(name);
  std::string ddc = WithExtension(cut, "ddc");
  const bool hasDdc = TwinExists(ddc);
  std::string key = hasDdc ? ddc : cut;

  // The first free slot; an entry of the same kind and name before it is the
  // texture asked for. The slots are looked at only as far as the entries the
  // name index knows: a texture asked for again (the common case) stops there.
  int handle = -1, scanned = 0;
  auto firstFreeBefore = [&scanned](int end) {
    for (; scanned < end; ++scanned)
      if (SlotFree(TextureSlots[scanned])) return scanned;
    return -1;
  };
  if (const std::vector<int>* held = TextureNames.Find(key)) {
    for (int i : *held) {
      if (i < scanned || i >= TEXTURE_SLOTS) continue;
      handle = firstFreeBefore(i);
      if (handle >= 0) break;
      const TextureSlot& s = TextureSlots[i];
      if (SlotInUse(s) && s.kind == kind && SameName(s.name, key)) return i;
      if (SlotFree(s)) {
        handle = i;
        break;
      }
      scanned = i + 1;
    }
  }
  if (handle < 0) handle = firstFreeBefore(TEXTURE_SLOTS);
  if (handle < 0) {
    // Every slot is taken: refuse the new entry.
    LogFailure("CreateMdlTexture failed", name, "every texture slot is taken");
    return -1;
  }

  std::string file;
  bool twin = false;
  if (!FindTextureFile(key, ddc, hasDdc, file, twin)) {
    LogFailure("CreateMdlTexture failed", name, "the file does not exist");
    return -1;
  }

  TextureSlot& head = TextureSlots[handle];
  head.kind = kind;
  CopyName(head.name, sizeof head.name, key);
  TextureNames.Note(head.name, handle);
  head.frameCount = 0;

  D3DFORMAT usedFormat = format;
  int storedMips = a.mipLevels;
  if (!LoadFrame(handle, handle, file, twin, a, &usedFormat, &storedMips)) {
    head.name[0] = 0;
    head.frameCount = 0;
    LogFailure("CreateMdlTexture failed", name, "the file cannot be read as a texture");
    return -1;
  }
  NoteMadeAtFirstUse("texture", file);

  // Animation frames: name000.ext is followed by name001.ext, name002.ext ...
  int frames = 1;
  int index = handle;
  size_t dot = file.find('.');
  for (int i = 1;; ++i) {
    TextureSlots[index].loaded = 1;
    TextureSlots[index].permanent = permanent;
    if (dot == std::string::npos || dot < 3 || i > 999) break;
    ++index;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%3.3d", i);
    std::string frame = file;
    frame.replace(dot - 3, 3, digits);
    if (!FileExists(frame)) break;
    if (index >= TEXTURE_SLOTS || TextureSlots[index].loaded || TextureSlots[index].onDemand ||
        TextureSlots[index].texture) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", handle + i);
      StartupLog("CreateAnimMdlTexture failed, Slot used");
      StartupLog(frame.c_str());
      StartupLog(number);
      break;
    }
    D3DFORMAT ignored;
    int ignoredMips;
    LoadFrame(handle, index, frame, twin, a, &ignored, &ignoredMips);
    ++frames;
  }
  TextureSlotCount = std::min(handle + frames, TEXTURE_SLOTS - 1);

  if (onDemand) {
    head.format = usedFormat;
    head.mipLevels = uint8_t(storedMips);
    head.onDemand = 1;
    head.loaded = 0;
    ReleaseCountedTexture(head.texture);
  }
  return handle;
}

std::vector<std::string> DecodeTexturesAhead(const std::vector<std::string>& textureNames) {
  std::vector<std::string> files;
  for (const std::string& name : textureNames) {
    if (name.find('.') == std::string::npos) continue;
    // The key and file as CreateMdlTexture finds them; a name a slot holds is
    // taken from there, not read.
    const std::string cut = CutAfterExtension(name), ddc = WithExtension(cut, "ddc");
    const bool hasDdc = TwinExists(ddc);
    const std::string key = hasDdc ? ddc : cut;
    bool held = false;
    if (const std::vector<int>* slots = TextureNames.Find(key))
      for (int i : *slots)
        held = held || (i >= 0 && i < TEXTURE_SLOTS && SlotInUse(TextureSlots[i]) && SameName(TextureSlots[i].name, key));
    std::string file;
    bool twin = false;
    if (!held && FindTextureFile(key, ddc, hasDdc, file, twin)) files.push_back(file);
  }
  return DecodeImagesAhead(files);
}

TexturesDecodedAhead::TexturesDecodedAhead(const std::vector<std::string>& textureNames)
    : queued_(DecodeTexturesAhead(textureNames)) {}

TexturesDecodedAhead::~TexturesDecodedAhead() { DropImagesDecodedAhead(queued_); }

TextureTwinLookupsKept::TextureTwinLookupsKept() { ++g_twinLookupHolders; }

TextureTwinLookupsKept::~TextureTwinLookupsKept() {
  if (--g_twinLookupHolders == 0) g_twinLookups.clear();
}

void ReleaseTextureSlot(int handle) {
  if (handle < 0 || handle >= TEXTURE_SLOTS) return;
  TextureSlot& s = TextureSlots[handle];
  if (s.permanent) return;
  if (s.onDemand && !s.loaded) {
    s.onDemand = 0;
    return;
  }
  ReleaseCountedTexture(s.texture);
  DropPendingAverage(s);
  s.name[0] = 0;
  s.loaded = 0;
  s.onDemand = 0;
}

void EmptyTextureSlot(int handle) {
  if (handle < 0 || handle >= TEXTURE_SLOTS) return;
  TextureSlot& s = TextureSlots[handle];
  ReleaseCountedTexture(s.texture);
  DropPendingAverage(s);
  s.name[0] = 0;
  s.frameCount = 0;
  s.loaded = 0;
  s.onDemand = 0;
  s.permanent = 0;
}

void SetTextureSlot(DWORD stage, int handle) {
  if (!RenderDevice) return;
  if (handle < 0 || handle >= TEXTURE_SLOTS) {
    RenderDevice->SetTexture(stage, nullptr);
    return;
  }
  TextureSlot& s = TextureSlots[handle];
  if (s.onDemand && !s.loaded) {
    IDirect3DTexture9* t = nullptr;
    ResD3DXCreateTextureFromFileExA(RenderDevice, s.name, D3DX_DEFAULT, D3DX_DEFAULT, MipArgument(s.mipLevels), 0,
                                    s.format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t);
    if (t) {
      s.texture = t;
      s.loaded = 1;
      ++LiveTextures;
      NoteMadeAtFirstUse("texture", s.name);
    }
  }
  s.lastUse = RendererClock;
  RenderDevice->SetTexture(stage, s.texture);
}

void EvictIdleTextures() {
  uint32_t available = QueryAvailableTextureMemory();
  int best = -1;
  float bestIdle = 0.0f;
  for (int i = 0; i < TextureSlotCount && i < TEXTURE_SLOTS; ++i) {
    const TextureSlot& s = TextureSlots[i];
    if (!s.onDemand || !s.loaded) continue;
    float idle = RendererClock - s.lastUse;
    if (best < 0 || idle > bestIdle) {
      best = i;
      bestIdle = idle;
    }
  }
  if (best < 0) return;
  bool lowMemory = available < InitialTextureMemory / 3;
  if ((bestIdle > 30.0f && lowMemory) || bestIdle > 120.0f) {
    TextureSlots[best].loaded = 0;
    ReleaseCountedTexture(TextureSlots[best].texture);
  }
}

uint32_t TextureSlotAverageColour(int handle) {
  if (handle < 0 || handle >= TEXTURE_SLOTS) return 0xFFFFFFFFu;
  TextureSlot& s = TextureSlots[handle];
  if (s.averagePending && s.texture) {
    s.averageColour = AverageColourOfLoaded(s.texture, g_pendingAverageFile[handle]);
    DropPendingAverage(s);
  }
  return s.averageColour;
}

uint32_t GetTextureAverageColor(IDirect3DTexture9* texture, uint8_t limit) {
  if (!texture || !RenderDevice) return 0xFFFFFFFFu;
  UINT levels = texture->GetLevelCount();
  UINT level = levels ? levels - 1 : 0;
  if (limit && levels > 3) level = 2;
  IDirect3DSurface9* src = nullptr;
  if (FAILED(texture->GetSurfaceLevel(level, &src)) || !src) return 0xFFFFFFFFu;
  ++LiveSurfaces;
  UINT w = texture->levelWidth(level), h = texture->levelHeight(level);
  // The level's texels as the device keeps them, converted here: no copy
  // texture is made (a level load asks this of every model texture).
  std::vector<uint8_t> stored, argb;
  if (texture->ReadLevel(0, level, stored) && stored.size() >= D3DXSurfaceBytes(texture->format(), w, h) &&
      (texture->format() == D3DFMT_A8R8G8B8
           ? (argb.swap(stored), true)  // already as wanted: not copied again
           : D3DXConvertSurface(stored.data(), texture->format(), w, h, D3DFMT_A8R8G8B8, argb)) &&
      argb.size() >= size_t(w) * h * 4) {
    src->Release();
    --LiveSurfaces;
    return gentex::AverageColorDoubled(argb.data(), size_t(w) * h);
  }
  IDirect3DTexture9* copy = nullptr;
  uint32_t colour = 0xFFFFFFFFu;
  if (SUCCEEDED(RenderDevice->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) && copy) {
    IDirect3DSurface9* dst = nullptr;
    copy->GetSurfaceLevel(0, &dst);
    if (dst) {
      ++LiveSurfaces;
      D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_NONE, 0);
      D3DLOCKED_RECT lr;
      if (SUCCEEDED(copy->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) {
        std::vector<uint8_t> texels(size_t(w) * h * 4);
        for (UINT y = 0; y < h; ++y)
          std::memcpy(&texels[size_t(y) * w * 4], static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, w * 4);
        copy->UnlockRect(0);
        colour = gentex::AverageColorDoubled(texels.data(), size_t(w) * h);
      }
      dst->Release();
      --LiveSurfaces;
    }
    copy->Release();
  }
  src->Release();
  --LiveSurfaces;
  return colour;
}

namespace {

bool SlotUsable(int h) {
  return h >= 0 && h < TEXTURE_SLOTS && TextureSlots[h].texture && TextureSlots[h].loaded;
}

bool IsArgb32(IDirect3DTexture9* t) {
  return t->format() == D3DFMT_A8R8G8B8 || t->format() == D3DFMT_X8R8G8B8;
}

// Rewrites byte 3 of every top-level texel, then rebuilds the mip chain.
void RewriteAlpha(IDirect3DTexture9* t, bool invert) {
  std::vector<uint8_t> texels;
  if (!t->ReadLevel(0, 0, texels)) return;
  if (invert)
    gentex::InvertAlphaBytes(texels.data(), texels.size() / 4);
  else
    gentex::SetAlphaBytesOpaque(texels.data(), texels.size() / 4);
  t->WriteLevel(0, 0, texels.data(), texels.size());
  D3DXFilterTexture(t, nullptr, D3DX_DEFAULT, D3DX_DEFAULT);
}

}  // namespace

int CombineNormalMaps(int normalSlot, int heightSlot) {
  bool nUsable = SlotUsable(normalSlot);
  bool hUsable = SlotUsable(heightSlot);
  if (nUsable) {
    IDirect3DTexture9* n = TextureSlots[normalSlot].texture;
    if (hUsable && IsArgb32(n)) {
      IDirect3DTexture9* h = TextureSlots[heightSlot].texture;
      UINT w = n->levelWidth(0), ht = n->levelHeight(0);
      if (w != h->levelWidth(0) || ht != h->levelHeight(0)) {
        // Raised in the middle of a load, so it is logged rather than shown in a
        // message box.
        StartupLog("Ошибка");
        StartupLog("Размер карты нормалей и карты высот должен быть одинаковый.");
        return normalSlot;
      }
      int slot = -1;
      for (int i = 0; i < TEXTURE_SLOTS; ++i)
        if (!TextureSlots[i].texture) {
          slot = i;
          break;
        }
      if (slot < 0) return -1;
      IDirect3DTexture9* combined = nullptr;
      if (FAILED(D3DXCreateTexture(RenderDevice, w, ht, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &combined)) ||
          !combined)
        return -1;
      ++LiveTextures;
      std::vector<uint8_t> nt, htx;
      n->ReadLevel(0, 0, nt);
      std::vector<uint8_t> hARGB;
      ReadTopLevelARGB(h, hARGB);
      std::vector<uint8_t> out(size_t(w) * ht * 4);
      if (nt.size() >= out.size() && hARGB.size() >= out.size())
        gentex::CombineNormalTexels(nt.data(), hARGB.data(), size_t(w) * ht, out.data());
      combined->WriteLevel(0, 0, out.data(), out.size());
      D3DXFilterTexture(combined, nullptr, D3DX_DEFAULT, D3DX_DEFAULT);
      TextureSlots[slot].texture = combined;
      std::string joined = std::string(TextureSlots[normalSlot].name) + TextureSlots[heightSlot].name;
      CopyName(TextureSlots[slot].name, TEXTURE_NAME_SIZE, joined);
      TextureNames.Note(TextureSlots[slot].name, slot);
      return slot;
    }
    if (IsArgb32(n)) {
      RewriteAlpha(n, true);
      return normalSlot;
    }
    return -1;
  }
  if (heightSlot >= 0 && heightSlot < TEXTURE_SLOTS && TextureSlots[heightSlot].texture) {
    RewriteAlpha(TextureSlots[heightSlot].texture, false);
    return heightSlot;
  }
  return -1;
}

int FindCombinedNormalMap(int normalSlot, int heightSlot) {
  if (normalSlot < 0 || heightSlot < 0 || normalSlot >= TEXTURE_SLOTS || heightSlot >= TEXTURE_SLOTS) return -1;
  std::string joined = std::string(TextureSlots[normalSlot].name) + TextureSlots[heightSlot].name;
  for (int i = 0; i < TEXTURE_SLOTS && TextureSlots[i].texture; ++i)
    if (SameName(TextureSlots[i].name, joined)) return i;
  return -1;
}

int CreateMapTexture(const char* name, D3DFORMAT format, uint8_t keepLowerMips, uint8_t resizeLoad) {
  if (!name || !std::strchr(name, '.')) {
    LogFailure("CreateMapTexture failed", name, "the name has no extension");
    return -1;
  }
  std::string cut = CutAfterExtension(name);
  // The first empty entry; an entry of the same name before it is the texture.
  int index = -1;
  for (int i = 0; i < MAP_TEXTURES && index < 0; ++i)
    if (!MapTextureTable[i] || !MapTextureTable[i]->texture) index = i;
  if (const std::vector<int>* held = MapTextureNames.Find(cut)) {
    for (int i : *held) {
      if (index >= 0 && i >= index) break;
      const MapTextureRecord* r = MapTextureTable[i];
      if (r && r->texture && SameName(r->name, cut)) return i;
    }
  }
  if (index < 0) {
    // The table is full: refuse the new entry.
    LogFailure("CreateMapTexture failed", name, "the map texture table is full");
    return -1;
  }
  if (!MapTextureTable[index]) MapTextureTable[index] = static_cast<MapTextureRecord*>(std::calloc(1, sizeof(MapTextureRecord)));
  MapTextureRecord& r = *MapTextureTable[index];
  CopyName(r.name, sizeof r.name, cut);
  MapTextureNames.Note(r.name, index);

  IDirect3DDevice9* dev = RenderDevice;
  int quality = GameConfig.textureQuality;
  IDirect3DTexture9* texture = nullptr;
  if (quality <= 0 || quality > 3) {
    ResD3DXCreateTextureFromFileExA(dev, cut.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
  } else {
    IDirect3DTexture9* source = nullptr;
    ResD3DXCreateTextureFromFileExA(dev, cut.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT, 0,
                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                    nullptr, &source);
    if (source) {
      ++LiveTextures;
      UINT w = std::max(2u, source->levelWidth(0) >> quality);
      UINT h = std::max(2u, source->levelHeight(0) >> quality);
      D3DFORMAT own = source->format();
      if (resizeLoad) {
        ResD3DXCreateTextureFromFileExA(dev, cut.c_str(), w, h, D3DX_DEFAULT, 0, own, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                        D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
      } else if (keepLowerMips) {
        UINT levels = source->GetLevelCount();
        UINT keep = levels > UINT(quality) ? levels - quality : 1;
        if (SUCCEEDED(RenderDevice->CreateTexture(w, h, keep, 0, own, D3DPOOL_MANAGED, &texture, nullptr)) && texture) {
          for (UINT j = quality; j < levels; ++j) {
            IDirect3DSurface9 *s = nullptr, *d = nullptr;
            source->GetSurfaceLevel(j, &s);
            texture->GetSurfaceLevel(j - quality, &d);
            if (s && d) D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_NONE, 0);
            SafeRelease(s);
            SafeRelease(d);
          }
        }
      } else {
        bool dxt1 = DeviceTakesDxt1() && GameConfig.textureCompression != 0;
        ResD3DXCreateTextureFromFileExA(dev, cut.c_str(), w, h, 8, 0, dxt1 ? D3DFMT_DXT1 : D3DFMT_R5G6B5,
                                        D3DPOOL_MANAGED, dxt1 ? (DWORD(D3DX_FILTER_TRIANGLE) | kFilterMirror)
                                                              : D3DX_DEFAULT,
                                        D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
      }
      ReleaseCountedTexture(source);
    }
  }
  if (texture) {
    ++LiveTextures;
    r.texture = texture;
    r.loaded = 1;
  }
  return index;
}

void SetMapTexture(DWORD stage, int index) {
  if (index < 0 || index >= MAP_TEXTURES || !RenderDevice) return;
  IDirect3DTexture9* t = MapTextureTable[index] ? MapTextureTable[index]->texture : nullptr;
  if (DrawMipMap)
    SetMipMapTestTexture(t);
  else
    RenderDevice->SetTexture(stage, t);
}

void SetMipMapTestTexture(IDirect3DTexture9* texture) {
  if (!texture || !RenderDevice) return;
  if (MipTestHandles[0] == -1 && MipTestHandles[1] == -1 && MipTestHandles[2] == -1) {
    MipTestHandles[0] = CreateMdlTexture("textures/mip_map0.dds", 0, 0, 0, D3DFMT_DXT1, 0, 0, 0, 0);
    MipTestHandles[1] = CreateMdlTexture("textures/mip_map1.dds", 0, 0, 0, D3DFMT_DXT1, 0, 0, 0, 0);
    MipTestHandles[2] = CreateMdlTexture("textures/mip_map2.dds", 0, 0, 0, D3DFMT_DXT1, 0, 0, 0, 0);
  }
  UINT h = texture->levelHeight(0);
  int which = h == 2048 ? 0 : h == 1024 ? 1 : 2;
  int handle = MipTestHandles[which];
  RenderDevice->SetTexture(0, handle >= 0 ? TextureSlots[handle].texture : nullptr);
}

int LoadCubeTexture(const char* name, UINT mipLevels) {
  if (!name || !*name) return -1;
  std::string n = name;
  for (int i = 0; i < CUBE_TEXTURES; ++i)
    if (CubeTextureTable[i].texture && SameName(CubeTextureTable[i].name, n)) return i;
  int index = -1;
  for (int i = 0; i < CUBE_TEXTURES; ++i)
    if (!CubeTextureTable[i].texture) {
      index = i;
      break;
    }
  if (index < 0) return -1;  // the table is full
  if (!FileExists(n)) return -1;
  CubeTextureEntry& e = CubeTextureTable[index];
  CopyName(e.name, sizeof e.name, n);
  IDirect3DCubeTexture9* cube = nullptr;
  std::string dds = WithExtension(n, "dds");
  if (n.find('.') != std::string::npos && FileExists(dds)) {
    ResD3DXCreateCubeTextureFromFileEx(RenderDevice, dds.c_str(), D3DX_DEFAULT, mipLevels, 0, D3DFMT_UNKNOWN,
                                       D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cube);
  } else {
    ResD3DXCreateCubeTextureFromFileEx(RenderDevice, n.c_str(), D3DX_DEFAULT, mipLevels, 0,
                                       DeviceTakesDxt1() ? D3DFMT_DXT1 : D3DFMT_R5G6B5, D3DPOOL_MANAGED,
                                       D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cube);
  }
  if (!cube) return -1;
  ++LiveTextures;
  e.texture = cube;
  return index;
}

void ClearCubeTextureTable() {
  for (auto& r : MapTextureTable) r = nullptr;
  for (auto& e : CubeTextureTable) {
    e.name[0] = 0;
    e.texture = nullptr;
  }
}

void ReleaseLevelTextures() {
  for (auto& r : MapTextureTable) {
    if (!r) continue;
    ReleaseCountedTexture(r->texture);
    std::free(r);
    r = nullptr;
  }
  int count = 0;
  for (int i = 0; i < TEXTURE_SLOTS; ++i) {
    TextureSlot& s = TextureSlots[i];
    if (s.permanent) {
      count = i + 1;
      continue;
    }
    if (s.onDemand && !s.loaded) {
      s.onDemand = 0;
      continue;
    }
    s.name[0] = 0;
    ReleaseCountedTexture(s.texture);
    DropPendingAverage(s);
    s.loaded = 0;
    s.onDemand = 0;
  }
  for (auto& e : CubeTextureTable) {
    e.name[0] = 0;
    if (e.texture) {
      e.texture->Release();
      e.texture = nullptr;
      --LiveTextures;
    }
  }
  for (int& h : MipTestHandles) h = -1;
  TextureSlotCount = count;
}
