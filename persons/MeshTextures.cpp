// The textures a mesh's material names, loaded into texture slots.
#include <cstdint>
#include <string>

#include "Misc/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/DataPath.h"
#include "Render/TextureTables.h"
#include "file_system/file_system.h"
#include "persons/MeshFile.h"

namespace {

// A texture load of a name the material may leave empty: an empty name is no
// texture, not a failed load.
int LoadSlot(const std::string& name, uint8_t kind, float amplitude, int mipLevels, D3DFORMAT format, int reduce,
             uint8_t permanent) {
  if (name.empty()) return -1;
  return CreateMdlTexture(name.c_str(), kind, amplitude, mipLevels, format, 0, 0, reduce, permanent);
}

// The cache of the combined normal map: the height-map source's name with
// everything from its first "." replaced by "_m.dds".
std::string CombinedCacheName(const std::string& source) {
  const size_t dot = source.find('.');
  return (dot == std::string::npos ? source : source.substr(0, dot)) + "_m.dds";
}

// Whether the cache exists and was written after both of its sources.
bool CacheIsCurrent(const std::string& cache, const std::string& normalSource, const std::string& heightSource) {
  int64_t cacheTime = 0, normalTime = 0, heightTime = 0;
  if (!ResFileTime(cache.c_str(), cacheTime)) return false;
  if (!ResFileTime(heightSource.c_str(), heightTime)) return false;
  if (!ResFileTime(normalSource.c_str(), normalTime)) return false;
  return cacheTime > heightTime && cacheTime > normalTime;
}

// The model's normal map: the cache when it is current, else the combination
// of the two sources, written to the cache and loaded from there.
void LoadNormalMap(Model& model, uint8_t permanent) {
  MeshMaterial& mat = model.material;
  const std::string cache = CombinedCacheName(mat.normalMapB);
  if (GameConfig.bump && model.bumpMapped && !mat.normalMapB.empty() &&
      CacheIsCurrent(cache, mat.normalMapA, mat.normalMapB)) {
    model.normalMap = LoadSlot(cache, 0, 0, 0, D3DFMT_UNKNOWN, 0, permanent);
    if (model.normalMap < 0) model.bumpMapped = 0;
    return;
  }

  const int normal = LoadSlot(mat.normalMapA, 0, 0, 0, D3DFMT_A8R8G8B8, 0, permanent);
  const int height = LoadSlot(mat.normalMapB, 1, model.bumpScale, 0, D3DFMT_A8R8G8B8, 0, permanent);
  mat.normalMapASlot = normal;
  mat.normalMapBSlot = height;
  if (normal < 0 && height < 0) {
    model.bumpMapped = 0;
    return;
  }
  int combined = FindCombinedNormalMap(normal, height);
  if (combined < 0) combined = CombineNormalMaps(normal, height);
  if (combined < 0 || !TextureSlots[combined].texture) {
    model.bumpMapped = 0;
    return;
  }

  // The cache is written next to its source; a name that leads out of the game
  // folder is not written, and the combination is used from its slot.
  const bool inside = !mat.normalMapB.empty() && IsInsideGameFolder(cache);
  if (!inside ||
      FAILED(D3DXSaveTextureToFileA(cache.c_str(), D3DXIFF_DDS, TextureSlots[combined].texture, nullptr))) {
    LOG_MSG(2, "Normal map cache not written: " + cache);
    model.normalMap = combined;
    return;
  }
  ForgetKeptFileStatuses();
  EmptyTextureSlot(combined);
  if (height >= 0 && height != combined) EmptyTextureSlot(height);
  model.normalMap = LoadSlot(cache, 0, 0, 0, D3DFMT_UNKNOWN, 0, permanent);
  if (model.normalMap < 0) model.bumpMapped = 0;
}

}  // namespace

void LoadModelTextures(Model& model, uint8_t permanent) {
  MeshMaterial& mat = model.material;
  model.scrollU = model.scrollV = 0;
  model.scrollSpeedU = mat.scrollU / 1000.0f;
  model.scrollSpeedV = mat.scrollV / 1000.0f;

  model.secondaryOn = 0;
  model.secondaryTexture = -1;
  if (mat.hasExtraTexture) {
    model.secondaryMode = mat.extraKind;
    model.extraA = mat.extraA;
    model.extraB = mat.extraB;
    // Kind 9 fades to grey in the distance.
    const int mips = mat.extraKind == 9 ? MIP_MODE_GREY_DISTANCE : 0;
    model.secondaryTexture = LoadSlot(mat.extraTexture, 0, 0, mips, D3DFMT_UNKNOWN, 0, permanent);
    model.secondaryOn = model.secondaryTexture >= 0;
  }

  // The main texture follows the texture quality setting unless the model
  // asks for its texture as it is.
  model.selfIllum = mat.shine;
  const int reduce = model.plainMainTexture ? 0 : GameConfig.textureQuality;
  model.texture = LoadSlot(mat.texture, 0, 0, 0, D3DFMT_UNKNOWN, reduce, permanent);

  model.tangentSpaceTexture = -1;
  if (model.tangentSpace) model.tangentSpaceTexture = LoadSlot(mat.normalMapB, 0, 0, 0, D3DFMT_DXT1, 0, permanent);

  model.normalMap = -1;
  LoadNormalMap(model, permanent);

  model.envCube = -1;
  if (mat.hasCubeMap) {
    model.cubeMapValue = mat.cubeMapValue;
    if (!mat.cubeMap.empty()) model.envCube = LoadCubeTexture(mat.cubeMap.c_str(), 0);
  }
}
