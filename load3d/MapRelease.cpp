// Map release, the map textures of terrain materials, the collision maps'
// terrain ids, and the resource map of loaded file names.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Effects/FogVolumes.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Render/DeviceBuffers.h"
#include "Render/ImagesAhead.h"
#include "Render/RenderDevice.h"
#include "Render/RenderLink.h"
#include "Render/ResLoaders.h"
#include "Render/TextureTables.h"
#include "file_system/file_system.h"
#include "Render/Frustum.h"
#include "Render/Portals.h"
#include "load3d/LevelBuffers.h"
#include "load3d/LevelObjects.h"
#include "load3d/LoadMap.h"
#include "load3d/LoadingScreen.h"

// Filled by LoadMapTextures for the main map only, and emptied by ReleaseCausticTextures. Entry i
// of both arrays comes from the pictures numbered i.
std::array<IDirect3DTexture9*, 32> CausticTextures{};
std::array<IDirect3DTexture9*, 32> Caustic1Textures{};

namespace {

bool Exists(const std::string& name) {
  FILE* f = ResFOpen(name.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The name with the three letters after its first '.' replaced.
std::string Variant(const std::string& name, const char* ext) {
  // Everything after the first dot is replaced, so "a.b.tga" with "dds" gives "a.dds". A name
  // without a dot comes back unchanged.
  size_t dot = name.find('.');
  if (dot == std::string::npos) return name;
  return name.substr(0, dot + 1) + ext;
}

// Built on first call, so names can be added even during static initialisation. The map keeps them
// sorted and without duplicates.
std::map<std::string, std::string>& ResourceMap() {
  static std::map<std::string, std::string> names;
  return names;
}

}  // namespace

// Releases the device resources the map's record points to, then resets the record. The reset must
// come last, because it discards the pointers the loops above it need. Null is ignored.
void ReleaseLevelMap(LevelMap* map) {
  if (!map) return;
  ForgetLevelBuffers(map);
  // Special buffers.
  for (SpecialBuffer& s : map->special) {
    ReleaseCountedBuffer(s.vertexBuffer);
    ReleaseCountedBuffer(s.indexBuffer);
  }
  // Batches.
  for (RenderBatch& b : map->batches) {
    ReleaseCountedBuffer(b.indexBuffer);
    ReleaseCountedBuffer(b.baseStream);
    ReleaseCountedBuffer(b.lightStream);
    ReleaseCountedBuffer(b.screenStream);
    ReleaseCountedBuffer(b.layerStream);
  }
  // Shared quad indices.
  ReleaseCountedBuffer(map->sharedQuadIndexBuffer);
  // Per-face grass buffers.
  for (MapObject& obj : map->objects)
    for (MapFace& f : obj.faces) {
      ReleaseCountedBuffer(f.grassVertexBuffer);
      ReleaseCountedBuffer(f.grassIndexBuffer);
    }
  // Level objects' colour and light-slot buffers.
  for (LevelObject& o : map->levelObjects) {
    ReleaseCountedBuffer(o.colourBuffer);
    for (auto*& vb : o.lightSlotBuffers) ReleaseCountedBuffer(vb);
  }
  if (!map->levelObjects.empty()) ReleaseLevelObjects(*map);
  // Lightmaps.
  for (auto*& t : map->lightmaps) ReleaseCountedTexture(t);
  // These tables are global and not part of the record, so they are cleared only when the main map
  // goes; releasing another map leaves them alone.
  if (map == &MainMap) {
    ResetClipPlaneTable(0);
    LevelPortalQuads.clear();
    ClearZoneTables();
    LoadFogVolumes(nullptr, 0);
  }
  // Everything else, the light list and the cells included, goes with the record.
  *map = LevelMap();
}

namespace {

// The main map's caustic pictures, in the order they are made.
std::vector<std::string> CausticPictureNames() {
  // Both series alternate: picture i of the first is at 2 * i and of the second at 2 * i + 1.
  // Numbers are padded to two digits, so i = 7 gives "caust07.tga" and "caust_01_07.tga".
  std::vector<std::string> names;
  for (int i = 0; i < 32; ++i) {
    char a[64], b[64];
    std::snprintf(a, sizeof a, "textures/caustic/caust%2.2d.tga", i);
    std::snprintf(b, sizeof b, "textures/caustic/caust_01_%2.2d.tga", i);
    names.push_back(a);
    names.push_back(b);
  }
  return names;
}

}  // namespace

// Picks a file and format for each terrain material, creates its texture and stores the index and
// average colour in the material. For the main map it then loads the caustic pictures. The count
// is zeroed before the early return, so a map without objects reports none.
void LoadMapTextures(LevelMap* map) {
  ShowMapLoadingText(3);
  map->mapTextureCount = 0;
  if (map->objects.empty()) return;
  // The caustic pictures are decoded on worker threads while the map
  // textures before them are made.
  const bool caustics = CurrentMapIndex == MapKindMain && RenderDevice;
  // The destructor hands the queued names to DropImagesDecodedAhead on every way out of the
  // function, so decoded pictures nobody took don't stay behind.
  struct DropLeft {
    std::vector<std::string> queued;
    ~DropLeft() { DropImagesDecodedAhead(queued); }
  } dropLeft;
  if (caustics) dropLeft.queued = DecodeImagesAhead(CausticPictureNames());
  const bool deferred = GameConfig.deffered != 0;
  for (MapMaterial& m : map->materials) {
    if (!m.terrain()) continue;
    map->mapTextureCount++;
    m.setU32(MapMaterial::kClearedA, 0);
    m.setU32(MapMaterial::kClearedB, 0);
    std::string name = m.name();
    std::string dds = Variant(name, "dds"), ddc = Variant(name, "ddc"), jpg = Variant(name, "jpg");
    bool ddsExists = Exists(dds);
    // The dds is preferred only if it exists and the material's settings or the deffered option
    // ask for it. Otherwise the order is ddc, then jpg, then the name as written.
    bool direct = ddsExists && (m.noCollide() == 4 || m.noCollide() == 255 || m.textureLoadMode() == 2 || deferred);
    bool twin = false;
    std::string file = name;
    // This default stands for a jpg and for a name with none of the variants; the other branches
    // set D3DFMT_UNKNOWN, which makes D3DX take the format from the file.
    D3DFORMAT format = DeviceTakesDxt1() ? D3DFMT_DXT1 : D3DFMT_R5G6B5;
    if (direct) {
      file = dds;
      format = D3DFMT_UNKNOWN;
    } else if (Exists(ddc)) {
      file = ddc;
      twin = true;
      format = D3DFMT_UNKNOWN;
    } else if (Exists(jpg)) {
      file = jpg;
    } else if (ddsExists) {
      format = D3DFMT_UNKNOWN;  // the name as written, in its own format
    }
    int index = CreateMapTexture(file.c_str(), format, direct ? 1 : 0, twin ? 1 : 0);
    m.setMapTexture(index);
    uint32_t average = 0;
    // A failed load may leave an index outside the table or an entry without a texture; the
    // average colour then stays 0.
    if (index >= 0 && index < MAP_TEXTURES && MapTextureTable[index] && MapTextureTable[index]->texture)
      average = GetTextureAverageColor(MapTextureTable[index]->texture, direct ? 3 : 0);
    m.setAverageColor(average);
  }
  if (CurrentMapIndex != MapKindMain || !RenderDevice) return;
  // Old pictures go first, since the loads below write straight into the array slots and would
  // overwrite pointers still held.
  ReleaseCausticTextures();
  D3DFORMAT format = DeviceTakesDxt1() ? D3DFMT_DXT1 : D3DFMT_R5G6B5;
  const std::vector<std::string> names = CausticPictureNames();
  // For i = 5 the names are entries 10 and 11. A picture that fails to load is skipped without
  // stopping the rest, and only textures really created raise LiveTextures.
  for (int i = 0; i < 32; ++i) {
    const char* a = names[size_t(2 * i)].c_str();
    const char* b = names[size_t(2 * i + 1)].c_str();
    IDirect3DTexture9*& ta = CausticTextures[size_t(i)];
    IDirect3DTexture9*& tb = Caustic1Textures[size_t(i)];
    if (SUCCEEDED(ResD3DXCreateTextureFromFileExA(RenderDevice, a, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                  &ta)) &&
        ta)
      ++LiveTextures;
    if (SUCCEEDED(ResD3DXCreateTextureFromFileExA(RenderDevice, b, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                  &tb)) &&
        tb)
      ++LiveTextures;
  }
}

void ReleaseCausticTextures() {
  for (auto*& t : CausticTextures) ReleaseCountedTexture(t);
  for (auto*& t : Caustic1Textures) ReleaseCountedTexture(t);
}

// Copies the terrain material value from main map materials to terrain materials of the same name
// in the collision map. Both maps need objects, so the main map must be loaded first; otherwise
// nothing changes.
void CopyWalkableMaterialFlags(LevelMap* collisionMap) {
  if (!collisionMap || !collisionMap->hasObjects() || !MainMap.hasObjects()) return;
  for (MapMaterial& m : collisionMap->materials) {
    if (!m.terrain()) continue;
    std::string name = m.name();
    for (const MapMaterial& main : MainMap.materials) {
      std::string other = main.name();
      // Names match whole and regardless of case; the length test stops a name from matching a
      // longer one it begins. The first match wins, and a material without one keeps its value.
      if (other.size() != name.size() || strncasecmp(other.c_str(), name.c_str(), name.size()) != 0) continue;
      m.setTerrainMaterial(main.terrainMaterial());
      break;
    }
  }
}

// Null and empty names are ignored, and adding a name again leaves the existing entry as it is.
void AddToResourceMap(const char* name) {
  if (!name || !*name) return;
  ResourceMap().emplace(name, name);
}

// Returns copies in sorted order, so the caller may keep them while more names are added.
std::vector<std::string> ResourceMapNames() {
  std::vector<std::string> out;
  for (const auto& kv : ResourceMap()) out.push_back(kv.first);
  return out;
}

// Walks the map once per section and sorts names by substring, case-sensitively. Whatever contains
// neither ".per" nor ".msh" lands under Textures, whatever its type.
void PrintResourceMap() {
  const std::string sep(86, '>');
  auto line = [](const std::string& t) { LOG_MSG(2, t); };
  line(sep);
  line("Print Resource Map");
  line(sep);
  line("Persons");
  line(sep);
  for (const auto& kv : ResourceMap())
    if (kv.first.find(".per") != std::string::npos) line(kv.first);
  line(sep);
  line("Models");
  line(sep);
  for (const auto& kv : ResourceMap())
    if (kv.first.find(".msh") != std::string::npos) line(kv.first);
  line(sep);
  line("Textures");
  line(sep);
  for (const auto& kv : ResourceMap())
    if (kv.first.find(".per") == std::string::npos && kv.first.find(".msh") == std::string::npos) line(kv.first);
  line(sep);
}

float CopyResourcesCommand(const char* name, const char* arg) {
  if (arg && *arg) {
    size_t walked = 0;
    for (const auto& kv : ResourceMap()) walked += kv.first.empty() ? 0 : 1;
    (void)walked;
  }
  return 0;
}
