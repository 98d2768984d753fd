#include "load3d/LoadMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/Logs.h"
#include "Effects/FlameSources.h"
#include "Effects/FogVolumes.h"
#include "Misc/LogMgr.h"
#include "Platform/MathHelpers.h"
#include "load3d/LevelSettings.h"
#include "load3d/LevelVisibility.h"
#include "Platform/DataPath.h"
#include "Platform/NewFile.h"
#include "Render/DeviceBuffers.h"
#include "Render/ImagesAhead.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"
#include "file_system/file_system.h"
#include "load3d/Grass.h"
#include "load3d/LevelObjects.h"
#include "load3d/LoadingScreen.h"
#include "load3d/MapCells.h"
#include "persons/Model.h"
#include "Misc/Services.h"
#include "load3d/Triggers.h"
#include "Effects/Emitters.h"
#include "Effects/Streaks.h"

MapFaceCounters g_MapFaceCounters;
uint32_t maxQuadCount = 4000, maxTriangleCount = 4000;
uint32_t LevelPolygonTotal = 0;
uint32_t AmbientColor = 0;
int LightStreamSlots = 7;
std::array<uint8_t, 64> MaterialTerrainMark{};
std::array<int32_t, 64> MaterialTerrainId{};
std::string TerrainListPath = "txt/total.txt";

namespace {

// Refusals and files that cannot be read are error rows.
void LogLoad(const std::string& text) { LOG_MSG(3, text); }


void Normalise(D3DXVECTOR3& v) {
  float len = std::sqrt(Dot(v, v));
  if (len > 0) v = v * (1.0f / len);
}

bool Refuse(LevelMap* map, const std::string& path, const std::string& why) {
  LogLoad("LoadMap: " + path + " refused: " + why);
  ReleaseLevelMap(map);
  map->loaded = 0;
  return false;
}

// The terrain list "txt/total.txt" exists (made empty) before a map is opened.
// Only an absent name is made; whatever has the name is left as it is (and
// judged by the checked reader when it is read).
void EnsureTerrainList() {
  const std::string path = ResolveDataPath(TerrainListPath);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
}

// The camera paths "<stem>_NN.cam" of the main map.
void LoadCameraTracks(const std::string& path) {
  for (int k = 0; k < CAMERA_TRACK_COUNT; ++k) {
    CameraTrack& t = CameraTracks[size_t(k)];
    std::vector<uint8_t> bytes;
    CameraFile cam;
    std::string name = CameraFileName(path, k);
    if (!ResReadFile(name.c_str(), bytes)) {
      t = CameraTrack();
      continue;
    }
    std::string err;
    t = CameraTrack();
    if (!ReadCameraFile(bytes.data(), bytes.size(), cam, &err)) {
      LogLoad("LoadMap: " + name + ": " + err);
      continue;
    }
    t.keyCount = uint32_t(cam.positions.size());
    t.keyPositions = cam.positions;
    t.keySecond = cam.second;
    t.keyRotations.resize(cam.rotations.size());
    for (size_t i = 0; i < cam.rotations.size(); ++i) {
      const D3DXQUATERNION& q = cam.rotations[i];
      t.keyRotations[i] = D3DXQUATERNION(-q.x, -q.z, -q.y, q.w);
    }
  }
}

// The device light of a level light.
D3DLIGHT9 DeviceLight(const LevelLight& l) {
  D3DLIGHT9 d{};
  d.Type = l.type() == 1 ? D3DLIGHT_DIRECTIONAL : l.type() == 2 ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
  D3DXVECTOR3 c = l.colour();
  d.Diffuse = {c.x, c.y, c.z, 0};
  D3DXVECTOR3 p = l.position(), dir = l.direction();
  d.Position = {p.x, p.y, p.z};
  d.Direction = {-dir.x, -dir.y, -dir.z};
  if (l.useAttenuation()) {
    float range = l.farDistance();
    d.Range = range;
    d.Attenuation0 = 0;
    d.Attenuation1 = range != 0 ? 2.0f / range : 0;
    d.Attenuation2 = range != 0 ? 0.01f / range : 0;
  } else {
    d.Range = 1e9f;
    d.Attenuation0 = 1;
  }
  d.Falloff = 1;
  auto angle = [](float cosine) { return 2.0f * std::acos(std::max(-1.0f, std::min(1.0f, cosine))); };
  d.Theta = angle(l.innerCone());
  d.Phi = angle(l.outerCone());
  if (d.Theta > d.Phi) d.Theta = d.Phi;
  return d;
}

// Material set-up after the record has been read (textures and scales).
void PrepareMaterial(MapMaterial& m) {
  m.setU32(MapMaterial::kClearedA, 0);
  m.setU32(MapMaterial::kClearedB, 0);
  m.setU32(MapMaterial::kClearedC, 0);
  m.setU32(MapMaterial::kMapTexture, 0);
  m.setTerrainMaterial(0);
  std::string textureName = m.textureName();
  // (a) plain texture, (b) default format.
  if (m.hasTexture() && !m.textureModeA() && !m.textureModeB()) {
    m.setTexture(CreateMdlTexture(textureName.c_str(), 0, 0, MIP_MODE_GREY_DISTANCE, D3DFMT_DXT1, 0, 0, 0, 0));
  }
  if (m.textureModeA()) {
    m.setHasTexture(0);
    m.setTexture(CreateMdlTexture(textureName.c_str(), 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 0));
    if (m.texture() == -1) m.setTextureModeA(0);
  }
  // (c) reflection.
  m.setReflectionTexture(-1);
  uint8_t kind = m.reflectionKind();
  std::string refl = m.reflectionTextureName();
  if (kind == 1 || kind == 3) m.setReflectionTexture(LoadCubeTexture(refl.c_str(), 0));
  if (kind == 2 || kind == 4 || kind == MapMaterial::kDetailLayer)
    m.setReflectionTexture(CreateMdlTexture(refl.c_str(), 0, 0, 0, D3DFMT_DXT1, 0, 0, 0, 0));
  if ((kind >= 1 && kind <= MapMaterial::kDetailLayer) && m.reflectionTexture() == -1) {
    if (kind == 3) m.setBump(0);
    m.setReflectionKind(0);
  }
  // (d) second texture mode.
  if (m.hasTexture() && !m.textureModeA() && m.textureModeB()) {
    m.setHasTexture(0);
    m.setTexture(CreateMdlTexture(textureName.c_str(), 0, 0, 0, D3DFMT_DXT1, 0, 0, 0, 0));
    if (m.texture() == -1) m.setTextureModeB(0);
  }
  bool bumpOn = GameConfig.bump != 0 && GameConfig.bumpLevel != 0;
  std::string name = m.name();
  auto generatedBump = [&] {
    return CreateMdlTexture(name.c_str(), 1, 2.0f, 0, D3DFMT_UNKNOWN, 0, 0, GameConfig.bumpQuality, 0);
  };
  // (e) bump map.
  if (m.bump()) {
    int t = -1;
    if (bumpOn)
      t = CreateMdlTexture(m.bumpTextureName().c_str(), m.bumpParamA(), float(m.bumpParamB()), 0, D3DFMT_UNKNOWN,
                           m.bumpParamC(), 0, GameConfig.bumpQuality, 0);
    if (t == -1 && m.reflectionKind() == 3 && bumpOn) t = generatedBump();
    m.setBumpTexture(t);
    if (t == -1) {
      m.setBump(0);
      if (m.reflectionKind() == 3) m.setReflectionKind(0);
    }
  } else if (m.reflectionKind() == 3) {
    // (f) kind 3 needs a bump map: generated from the material's name.
    m.setBump(1);
    int t = generatedBump();
    m.setBumpTexture(t);
    if (t == -1) {
      m.setBump(0);
      m.setReflectionKind(0);
    }
  }
  // (g)
  m.setScaleA(m.scaleA() / 100.0f);
  // The glow starts at the compiler's level; the light animation moves it on.
  m.setGlowLevel(m.specularLevel());
  m.setAlpha(m.alphaByte() / 255.0f);
}

// The names PrepareMaterial makes textures of (a name too many only costs a
// decode that is dropped).
std::vector<std::string> MaterialPictureNames(const std::vector<MapMaterial>& materials) {
  std::vector<std::string> names;
  const bool bumpOn = GameConfig.bump != 0 && GameConfig.bumpLevel != 0;
  for (const MapMaterial& m : materials) {
    if (m.hasTexture() || m.textureModeA()) names.push_back(m.textureName());
    if (m.reflectionKind() == 2 || m.reflectionKind() == 4 || m.reflectionKind() == MapMaterial::kDetailLayer)
      names.push_back(m.reflectionTextureName());
    if (m.bump() && bumpOn) names.push_back(m.bumpTextureName());
    if (m.reflectionKind() == 3 && bumpOn) names.push_back(m.name());
  }
  return names;
}

bool StartsWithNoCase(const char* line, const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (!line[i]) return false;
    if (std::tolower(uint8_t(line[i])) != std::tolower(uint8_t(name[i]))) return false;
  }
  return true;
}

// Terrain ids from the terrain list; names it does not hold are appended.
void InitTerrainMaterials(LevelMap& map) {
  StartupLog("Init terrain materials Start");
  MaterialTerrainMark.fill(0);
  MaterialTerrainMark[24] = MaterialTerrainMark[25] = 1;
  for (const MapObject& obj : map.objects)
    for (const MapFace& f : obj.faces)
      if (f.flags & FaceSolidA) {
        uint16_t m = map.materialSlots[f.materialSlot].material;
        if (m < map.materials.size()) map.materials[m].setTerrainMaterial(1);
      }
  // The list is read through the checked reader; the names it does not hold
  // are appended to it as a regular file only (never through a link, never
  // waiting on a pipe).
  std::vector<uint8_t> list;
  if (!ResReadFile(TerrainListPath.c_str(), list)) {
    LogLoad("LoadMap: cannot read " + TerrainListPath + ", terrain ids skipped");
  } else {
    // Lines as a line reader of 1025 bytes gives them: up to 1024 characters,
    // a longer line in pieces.
    std::vector<std::string> lines;
    for (size_t at = 0; at < list.size();) {
      size_t end = at;
      while (end < list.size() && end - at < 1024 && list[end] != '\n') ++end;
      if (end < list.size() && list[end] == '\n' && end - at < 1024) ++end;
      lines.emplace_back(reinterpret_cast<const char*>(list.data()) + at, end - at);
      at = end;
    }
    std::string appended;
    for (MapMaterial& m : map.materials) {
      if (!m.terrain()) continue;
      std::string name = m.name();
      int current = 31;
      bool matched = false;
      for (const std::string& text : lines) {
        char probe[1025] = {};
        std::memcpy(probe, text.c_str(), std::min(text.size(), sizeof probe - 1));
        const char* line = text.c_str();
        int p = FindMaterialByName(probe);
        if (p >= 0 && p < int(MaterialTerrainMark.size())) {
          MaterialTerrainMark[size_t(p)] = 1;
          int id = MaterialNames[p].id >= 0 ? MaterialNames[p].id : p;
          MaterialTerrainId[size_t(p)] = id;
          current = id;
          continue;
        }
        if (StartsWithNoCase(line, name)) {
          m.setTerrainMaterial(uint8_t(current));
          matched = true;
          break;
        }
      }
      if (!matched) {
        const std::string row = name + " \n";
        lines.push_back(row);
        appended += row;
      }
    }
    if (!appended.empty()) {
      const int fd = OpenForAppend(ResolveDataPath(TerrainListPath));
      bool written = fd >= 0 && ::write(fd, appended.data(), appended.size()) == ssize_t(appended.size());
      if (fd >= 0) written = ::close(fd) == 0 && written;
      if (!written) LogLoad("LoadMap: cannot add the new terrain names to " + TerrainListPath);
    }
  }
  MaterialTerrainId[25] = 25;
  MaterialTerrainId[24] = 24;
  StartupLog("Init terrain materials Ok");
}

// The level objects' own device buffers (colours and light slots).
void ReleaseLevelObjectBuffers(LevelMap& map) {
  for (LevelObject& o : map.levelObjects) {
    ReleaseCountedBuffer(o.colourBuffer);
    for (auto*& vb : o.lightSlotBuffers) ReleaseCountedBuffer(vb);
  }
}

IDirect3DVertexBuffer9* WordBuffer(const std::vector<uint32_t>& words) {
  return CreateFilledVertexBuffer(RenderDevice, words.data(), words.size() * 4);
}

// The state of one load: where it reads from and what it builds.
struct MapLoad {
  LevelMap* map;
  std::string path;
  uint8_t mode;
  int kind;
  bool deferred;
  MapFile file;
  std::string* why;
  // FindOrAddMaterialPair's answers by (material, lightmap) pair: slots are
  // only added during a load, so an answer holds to its end (a long table
  // was searched from its start for each face).
  std::unordered_map<uint32_t, uint16_t> pairSlots;
};

uint16_t PairSlot(MapLoad& load, uint16_t material, uint16_t lightmap) {
  const uint32_t key = (uint32_t(material) << 16) | lightmap;
  const auto found = load.pairSlots.find(key);
  if (found != load.pairSlots.end()) return found->second;
  const uint16_t slot = FindOrAddMaterialPair(*load.map, material, lightmap);
  load.pairSlots.emplace(key, slot);
  return slot;
}

bool RefuseLoad(MapLoad& load, const std::string& cause) {
  if (load.why) *load.why = cause;
  return Refuse(load.map, load.path, cause);
}

// The per-load counters and tables every map load starts from.
void StartMapLoad(MapLoad& load) {
  LevelMap* map = load.map;
  ShowMapLoadingText(0);
  // A map still holding an earlier load gives its device objects back first.
  if (map->loaded || !map->objects.empty()) ReleaseLevelMap(map);
  g_MapFaceCounters = MapFaceCounters();
  LevelPolygonTotal = 0;
  for (auto& s : map->materialSlots) s.used = 0;
  FreeEmitterInstances();
  ClearTracerSources();
  ClearFlameSources();
  map->portals.clear();
  map->mirrors.clear();
  ResetClipPlaneTable(0);
  map->loaded = 1;
  map->path = load.path;
}

// Reads the file and checks the indices its faces hold against its tables.
bool ReadCheckedMapFile(MapLoad& load) {
  EnsureTerrainList();
  std::vector<uint8_t> bytes;
  if (load.path.empty() || !ResReadFile(load.path.c_str(), bytes)) {
    const std::string cause = "the file cannot be opened";
    if (load.why) *load.why = cause;
    LogLoad("LoadMap: cannot open " + load.path);
    return false;
  }
  if (bytes.empty()) return RefuseLoad(load, "the file is empty");
  std::string err;
  if (!ReadMapFile(bytes.data(), bytes.size(), load.file, &err)) return RefuseLoad(load, err);
  const MapFile& file = load.file;
  const size_t materialCount = file.materials.size();
  const size_t lightmapCount = file.lightmaps.size();
  for (size_t o = 0; o < file.objects.size(); ++o)
    for (const MapFileFace& f : file.objects[o].faces) {
      if (f.material >= materialCount)
        return RefuseLoad(load, "material index " + std::to_string(f.material) + " above the material count");
      bool lightmapOk = f.lightmap < lightmapCount || (lightmapCount == 0 && f.lightmap == 0);
      if (!lightmapOk)
        return RefuseLoad(load, "lightmap index " + std::to_string(f.lightmap) + " above the lightmap count");
      for (const MapFileLayer& l : f.layers)
        if (l.key != 0xFFFF && l.lightmap != 0xFFFF && l.lightmap >= lightmapCount)
          return RefuseLoad(load, "layer lightmap index " + std::to_string(l.lightmap) + " above the lightmap count");
    }
  return true;
}

void ReadMapHeader(MapLoad& load) {
  LevelMap* map = load.map;
  const MapFile& file = load.file;
  MapFileVersion = file.version;
  std::memset(MapFileKind, 0, sizeof MapFileKind);
  std::memcpy(MapFileKind, file.kind.data(), std::min(file.kind.size(), sizeof MapFileKind - 1));
  map->objectCount = uint32_t(file.objects.size());
  map->boundsMin = file.boundsMin;
  map->boundsMax = file.boundsMax;
  map->objects.assign(file.objects.size(), MapObject());
  map->objectVisible.assign(file.objects.size(), 0);
  map->objectTriangles.assign(file.objects.size(), {});
}

// The object's bounds, its arrays and its vertices from the file's object.
void PrepareObject(MapLoad& load, const MapFileObject& src, MapObject& obj) {
  obj.boundsMin = src.boundsMin;
  obj.boundsMax = src.boundsMax;
  obj.faceCount = uint32_t(src.faces.size());
  obj.vertexCount = uint32_t(src.positions.size());
  LevelPolygonTotal += obj.faceCount;
  obj.centre = (obj.boundsMin + obj.boundsMax) * 0.5f;
  obj.halfExtent = (obj.boundsMax - obj.boundsMin) * 0.5f;
  obj.radiusSq = BoxRadiusSq(obj.boundsMin, obj.boundsMax);
  obj.faceVisible.assign(obj.faceCount, 0);
  obj.faceDistance.assign(obj.faceCount, 0.0f);
  obj.faces.assign(obj.faceCount, MapFace());
  // Layer coordinates only for an object that has layered faces (64 bytes a
  // vertex; nothing reads them for a face without layers).
  const bool layered = std::any_of(src.faces.begin(), src.faces.end(),
                                   [](const MapFileFace& f) { return !f.layers.empty(); });
  if (layered)
    obj.layerCoords.assign(obj.vertexCount, {});
  else
    obj.layerCoords.clear();
  obj.faceBounds.assign(obj.faceCount, FaceBounds());
  if (load.mode == 1) {
    obj.toolFaceData.assign(size_t(obj.faceCount) * 56, 0);
    obj.toolVertexData.assign(size_t(obj.vertexCount) * 16, 0);
  }
  // Each vertex written once (not made as zeros first).
  obj.vertices.clear();
  obj.vertices.reserve(obj.vertexCount);
  for (uint32_t v = 0; v < obj.vertexCount; ++v) {
    MapVertex mv;
    mv.position = src.positions[v];
    mv.u = src.coords[v].u;
    mv.v = src.coords[v].v;
    mv.lightmapU = src.coords[v].lightmapU;
    mv.lightmapV = src.coords[v].lightmapV;
    obj.vertices.push_back(mv);
  }
}

// The face's fields, layers and normals as the file gives them.
void CopyFace(const MapFileFace& sf, MapObject& obj, MapFace& f) {
  f.firstVertex = sf.firstVertex;
  f.flags = sf.flags;
  f.materialSlot = sf.material;  // the material until the slot is found
  f.lightmap = sf.lightmap;
  const int corners = f.cornerCount();
  for (size_t l = 0; l < sf.layers.size(); ++l) {
    f.layers[l].layerSlot = sf.layers[l].lightmap;
    f.layers[l].layerKey = sf.layers[l].key;
    for (int k = 0; k < corners; ++k) {
      auto& lc = obj.layerCoords[f.firstVertex + uint32_t(k)];
      lc[l * 2] = sf.layers[l].uv[k][0];
      lc[l * 2 + 1] = sf.layers[l].uv[k][1];
    }
  }
  f.planeNormal = sf.normal;
  for (int k = 0; k < 4; ++k) f.vertexNormals[k] = sf.vertexNormals[k];
}

// Plane, the tools' axis byte and the special buffers' face counts.
void PlaceFacePlane(MapLoad& load, MapObject& obj, MapFace& f, uint32_t fi) {
  Normalise(f.planeNormal);
  f.planeDist = -Dot(f.planeNormal, obj.vertices[f.firstVertex].position);
  if (load.mode == 1) {
    float ax = std::fabs(f.planeNormal.x), ay = std::fabs(f.planeNormal.y), az = std::fabs(f.planeNormal.z);
    uint8_t axis = 0;
    if (ax >= ay && ax >= az) axis = 4;
    if (az >= ax && az >= ay) axis = 1;
    if (ay >= ax && ay >= az) axis = 2;
    obj.toolFaceData[size_t(fi) * 56] = axis;
  }
  MapFaceCounters& counters = g_MapFaceCounters;
  const bool quad = (f.flags & FaceQuad) != 0;
  if (f.flags & FaceCaustic) ++(quad ? counters.causticQuads : counters.causticTriangles);
  if (f.flags & FaceCaustic1) ++(quad ? counters.caustic1Quads : counters.caustic1Triangles);
  if (f.flags & FaceReflect) ++(quad ? counters.reflectQuads : counters.reflectTriangles);
  f.layerCount = 0;
}

// The face's layer slots and base slot (material with lightmap), counted for
// the render batches; false when the slot table is full.
bool AssignFaceSlots(MapLoad& load, const MapFileFace& sf, MapFace& f) {
  // Deferred rendering drops the layers and colour lightmaps.
  if (load.deferred) {
    for (auto& l : f.layers) l.layerKey = 0xFFFF;
    if (load.file.version < MAP_VERSION_AO) f.lightmap = 0;
  }
  for (auto& l : f.layers)
    if (l.layerKey == 0xFFFF) l.layerSlot = 0xFFFF;
  MapFaceCounters& counters = g_MapFaceCounters;
  const bool quad = (f.flags & FaceQuad) != 0;
  const uint16_t material = sf.material;
  for (auto& l : f.layers) {
    if (l.layerSlot == 0xFFFF) continue;
    f.layerCount++;
    l.layerSlot = PairSlot(load, material, l.layerSlot);
    if (l.layerSlot >= MAX_RENDER_BATCHES) return false;
    ++(quad ? counters.layerQuads : counters.layerTriangles)[l.layerSlot];
  }
  f.materialSlot = PairSlot(load, material, f.lightmap);
  if (f.materialSlot >= MAX_RENDER_BATCHES) return false;
  ++(quad ? counters.baseQuads : counters.baseTriangles)[f.materialSlot];
  return true;
}

void ComputeFaceBounds(const MapObject& obj, const MapFace& f, FaceBounds& b) {
  b.boundsMin = D3DXVECTOR3(1e8f, 1e8f, 1e8f);
  b.boundsMax = D3DXVECTOR3(-1e8f, -1e8f, -1e8f);
  for (int k = 0; k < f.cornerCount(); ++k) {
    const D3DXVECTOR3& p = obj.vertices[f.firstVertex + uint32_t(k)].position;
    b.boundsMin.x = std::min(b.boundsMin.x, p.x);
    b.boundsMin.y = std::min(b.boundsMin.y, p.y);
    b.boundsMin.z = std::min(b.boundsMin.z, p.z);
    b.boundsMax.x = std::max(b.boundsMax.x, p.x);
    b.boundsMax.y = std::max(b.boundsMax.y, p.y);
    b.boundsMax.z = std::max(b.boundsMax.z, p.z);
  }
  b.centre = (b.boundsMin + b.boundsMax) * 0.5f;
  b.halfExtent = (b.boundsMax - b.boundsMin) * 0.5f;
  b.radiusSq = BoxRadiusSq(b.boundsMin, b.boundsMax);
  b.radius = std::sqrt(b.radiusSq * 2) / 2;
}

// A face facing up that is not marked solid otherwise is a floor face: its
// floor triangles (2 for a quad) are counted.
uint32_t MarkFloorFace(MapFace& f) {
  if (f.planeNormal.y > 0.7f && !(f.flags & FaceSolidB)) {
    f.flags |= FaceSolidA;
    return (f.flags & FaceQuad) ? 2 : 1;
  }
  f.flags &= ~uint32_t(FaceSolidA);
  return 0;
}

// The dominant-axis flags of every face and the floor triangles of the object.
void BuildFloorTriangles(MapObject& obj, std::vector<MapTriangle>& tris, uint32_t floorTriangles) {
  tris.reserve(floorTriangles);
  for (MapFace& f : obj.faces) {
    f.flags &= ~uint32_t(FaceAxisZ | FaceAxisY | FaceAxisX);
    float ax = std::fabs(f.planeNormal.x), ay = std::fabs(f.planeNormal.y), az = std::fabs(f.planeNormal.z);
    if (ax >= ay && ax >= az) f.flags |= FaceAxisX;
    if (az >= ax && az >= ay) f.flags |= FaceAxisZ;
    if (ay >= ax && ay >= az) f.flags |= FaceAxisY;
    if (!(f.flags & FaceSolidA)) continue;
    const MapVertex* v = &obj.vertices[f.firstVertex];
    MapTriangle t;
    t.corners[0] = v[0].position;
    t.corners[1] = v[1].position;
    t.corners[2] = v[2].position;
    t.planeNormal = f.planeNormal;
    t.planeDist = f.planeDist;
    t.materialSlot = f.materialSlot;
    tris.push_back(t);
    if (f.flags & FaceQuad) {
      t.corners[0] = v[3].position;
      t.corners[1] = v[2].position;
      t.corners[2] = v[1].position;
      tris.push_back(t);
    }
  }
}

bool BuildObjects(MapLoad& load) {
  LevelMap* map = load.map;
  for (size_t o = 0; o < load.file.objects.size(); ++o) {
    MapFileObject& src = load.file.objects[o];
    MapObject& obj = map->objects[o];
    PrepareObject(load, src, obj);
    uint32_t floorTriangles = 0;
    for (uint32_t fi = 0; fi < obj.faceCount; ++fi) {
      const MapFileFace& sf = src.faces[fi];
      MapFace& f = obj.faces[fi];
      CopyFace(sf, obj, f);
      PlaceFacePlane(load, obj, f, fi);
      if (!AssignFaceSlots(load, sf, f))
        return RefuseLoad(load, "more than " + std::to_string(MAX_RENDER_BATCHES) + " material slots");
      ComputeFaceBounds(obj, f, obj.faceBounds[fi]);
      floorTriangles += MarkFloorFace(f);
    }
    BuildFloorTriangles(obj, map->objectTriangles[o], floorTriangles);
    // The file's arrays of this object are no longer needed.
    src = MapFileObject();
  }
  return true;
}

void BuildLightmaps(MapLoad& load) {
  LevelMap* map = load.map;
  MapFile& file = load.file;
  const size_t lightmapCount = file.lightmaps.size();
  map->lightmapCount = uint16_t(lightmapCount);
  LightmapSectionOffset = file.lightmapSectionOffset;
  LightmapTexelFormat = ChooseLightmapFormat(file.version);
  ShowMapLoadingText(1);
  map->lightmaps.assign(lightmapCount, nullptr);
  for (size_t i = 0; i < lightmapCount; ++i) {
    hasAmbientOcclusionMaps = file.version >= MAP_VERSION_AO ? 1 : 0;
    map->lightmaps[i] = CreateLightmapTexture(file.lightmaps[i], file.version, load.kind, load.deferred);
  }
  file.lightmaps.clear();
}

void AssignCellsAndSlots(LevelMap* map) {
  AssignObjectsToCells(*map);
  map->slotCount = 0;
  for (const auto& s : map->materialSlots) {
    if (!s.used) break;
    map->slotCount++;
  }
}

void BuildMaterials(MapLoad& load) {
  LevelMap* map = load.map;
  map->materialCount = uint16_t(load.file.materials.size());
  map->materials = std::move(load.file.materials);
  for (MapMaterial& m : map->materials) {
    if (load.file.materialRecordSize < MapMaterial::kScaleB + 4) m.setScaleB(50.0f);
    m.setScaleB(m.scaleB() / 1000.0f);
    PrepareMaterial(m);
  }
}

void BuildFlameSources(MapLoad& load) {
  const MapFile& file = load.file;
  for (size_t i = 0; i < file.flames.size(); ++i) {
    FlameSource& f = FlameSources[i];
    f = file.flames[i];
    f.setSound(LoadFlameSound(f.position()));
    f.setVisible(1);
  }
  if (load.kind == MapKindMain) FollowedFlameSource = -1;
}

// The ambient colour, each byte x 4 (saturating).
void ApplyAmbientColour(const MapFile& file) {
  uint32_t ambient = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t b = std::min<uint32_t>(255, ((file.ambient >> shift) & 0xFF) * 4);
    ambient |= b << shift;
  }
  AmbientColor = ambient;
  g_Level.ambientColor = ambient;  // the level's "AMBIENT" lines after its scene may replace it
  if (RenderDevice) RenderDevice->SetRenderState(D3DRS_AMBIENT, ambient);
}

// One level light made ready for the game (and, on the main map, the device).
void PrepareLight(LevelLight& l, size_t i, int kind) {
  if (l.rangeA() == 0) l.setRangeA(l.farDistance());
  if (l.rangeB() == 0) l.setRangeB(l.farDistance());
  l.setPresentFlag(1);
  if (l.cast()) l.setCastFlag(1);
  l.setIntensity(l.baseIntensity());
  if (l.type() == LevelLight::Directional) {
    l.setCast(2);
    l.setCastFlag(1);
    l.setIsSun(1);
    SunLightIndex = int32_t(i);
  } else if (l.farDistance() < l.nearDistance()) {
    l.setFarDistance(l.nearDistance());
  }
  if (l.animationKind() != 0xFF) l.setPresentFlag(1);
  l.setColourCopy(l.colour());
  l.setFarDistanceSq(l.farDistance() * l.farDistance());
  l.setAnimationState(l.animationKind() == 8 ? 0 : 0xFF);
  if (kind == MapKindMain && RenderDevice) {
    D3DLIGHT9 d = DeviceLight(l);
    RenderDevice->SetLight(DWORD(i), &d);
    RenderDevice->LightEnable(DWORD(i), 0);
  }
  if (l.level() < 0) {
    l.setEnabled(0);
    l.setCast(0);
    l.setCastFlag(0);
    l.setPresentFlag(0);
  }
}

void BuildLights(MapLoad& load) {
  LevelMap* map = load.map;
  MapFile& file = load.file;
  map->lightCount = uint32_t(file.lights.size());
  SunLightIndex = -1;
  map->lights.clear();
  for (size_t i = 0; i < file.lights.size(); ++i) {
    auto light = std::make_unique<LevelLight>(file.lights[i]);
    PrepareLight(*light, i, load.kind);
    map->lights.push_back(std::move(light));
  }
  file.lights.clear();
  // Spare records.
  for (int i = 0; i < SPARE_LIGHTS; ++i) {
    auto spare = std::make_unique<LevelLight>();
    spare->setU8(LevelLight::kSpareFlag, 1);
    spare->setU8(LevelLight::kSpareFlag2, 1);
    map->lights.push_back(std::move(spare));
  }
}

// Portals and mirrors with their planes; the clip-plane table.
void BuildPortalsAndMirrors(MapLoad& load) {
  LevelMap* map = load.map;
  map->portals = std::move(load.file.portals);
  for (MapPortal& p : map->portals) {
    D3DXVECTOR3 c[4] = {p.corner(0), p.corner(1), p.corner(2), p.corner(3)};
    // The run-time bytes are cleared; the disabled and light-portal bytes are the file's.
    for (size_t b = 48; b < MAP_PORTAL_SIZE; ++b)
      if (b != MapPortal::kDisabled && b != MapPortal::kLightPortal) p.bytes[b] = 0;
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &c[0], &c[1], &c[2]);
    p.setPlane(plane);
    p.setCentre((c[0] + c[1] + c[2] + c[3]) * 0.25f);
  }
  ResetClipPlaneTable(map->portals.size());
  map->mirrors = std::move(load.file.mirrors);
  for (MapMirror& m : map->mirrors) {
    D3DXVECTOR3 c[3] = {m.corner(0), m.corner(1), m.corner(2)};
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &c[0], &c[1], &c[2]);
    m.setPlane(plane);
  }
}

// Level light objects: read, none active.
void ReadLightObjects(const MapFile& file) {
  for (auto& lo : LevelLightObjects) lo.setU8(LightObjectRecord::kEnabled, 0);
  for (size_t i = 0; i < file.lightObjects.size(); ++i) LevelLightObjects[i] = file.lightObjects[i];
  LevelLightObjectCount = 0;
}

// A level object's model; a burning model adds its flame source.
void LoadLevelObjectModel(LevelObject& o) {
  if (o.noModel()) {
    o.setModelIndex(-1);
    return;
  }
  std::string name = o.modelName();
  int32_t model = LoadMeshSlot(name.c_str(), 0, 0);
  o.setModelIndex(model);
  if (model == -1) {
    StartupLog(("Error, No static mesh " + name).c_str());
    LOG_MSG(3, "Level object without its static mesh [" + name + "]");
    o.setNoModel(1);
  } else if (Model* m = GetModel(model)) {
    LevelPolygonTotal += m->triangleCount;
    if (m->lightKind == 4) {
      o.burning = 1;
      D3DXVECTOR3 c = o.boundsCentre();
      D3DXVECTOR3 at(c.x, o.minOffset().y + 10, c.z);
      o.flameSource = AddFlameSource(at, 2.0f, 0x808080, 200);
      if (o.flameSource >= 0) FlameSources[size_t(o.flameSource)].setVisible(0);
    }
  }
}

// Level objects with their colours and light slots.
void BuildLevelObjects(MapLoad& load) {
  LevelMap* map = load.map;
  MapFile& file = load.file;
  ReleaseLevelObjectBuffers(*map);
  ReleaseLevelObjects(*map);
  map->levelObjects.clear();
  map->levelObjectCount = uint32_t(file.levelObjects.size());
  map->levelObjects.resize(file.levelObjects.size());
  const bool drawn = load.kind != MapKindCollision && RenderDevice;
  for (size_t i = 0; i < file.levelObjects.size(); ++i) {
    MapFileLevelObject& src = file.levelObjects[i];
    LevelObject& o = map->levelObjects[i];
    static_cast<LevelObjectRecord&>(o) = src.record;
    o.setEnabled(1);
    LoadLevelObjectModel(o);
    o.colourFileOffset = src.colourOffset;
    o.colours = std::move(src.colours);
    if (load.kind != MapKindCollision && load.deferred && !hasAmbientOcclusionMaps)
      std::fill(o.colours.begin(), o.colours.end(), 0xFFFFFFFFu);
    if (drawn) o.colourBuffer = WordBuffer(o.colours);
    if (src.lightSlots.empty())
      for (int s = 0; s < MAX_OBJECT_LIGHT_SLOTS; ++s) o.setLightIndex(s, -1);
    o.lightSlotValues = std::move(src.lightSlots);
    if (drawn)
      for (const auto& values : o.lightSlotValues) o.lightSlotBuffers.push_back(WordBuffer(values));
  }
}

void BuildStaticModels(LevelMap* map) {
  StartupLog("InitStaticMesh Start");
  InitStaticMesh(*map);
  StartupLog("InitStaticMesh OK");
  StartupLog("BuildStaticMeshesTransform2 Start");
  BuildStaticMeshesTransform2(*map);
  StartupLog("BuildStaticMeshesTransform2 OK");
}

// Level state that the scene file sets again.
void ResetSceneState() {
  StartupLog("delete Triggers Start");
  ReleaseTriggers();
  StartupLog("delete Triggers Ok");
  ResetSceneSettings();
  StartupLog("delete Light_Bolt Start");
  ReleaseLightningBolts();
  StartupLog("delete Light_Bolt Ok");
}

// Clip planes of the cells (from the map box) and objects (own box).
void BuildClipPlanes(LevelMap* map) {
  StartupLog("ComputeClipPlaneBBox Start");
  for (int c = 0; c < MAP_CELLS; ++c)
    if (map->cells[size_t(c)].objectCount)
      BuildBoxClipPlanes(map->cellClipPlanes[size_t(c)].data(), map->boundsMin, map->boundsMax);
  for (MapObject& obj : map->objects)
    if (obj.faceCount) BuildBoxClipPlanes(obj.clipPlanes, obj.boundsMin, obj.boundsMax);
  StartupLog("ComputeClipPlaneBBox Ok");
}

// What the drawn maps (main and environment) build after the static models:
// render batches, clip planes, terrain ids and, for the main map, the
// renderer's per-level state and the grass.
void BuildDrawnMapState(MapLoad& load) {
  LevelMap* map = load.map;
  ResetSceneState();
  BuildRenderBatches(*map, load.kind, load.deferred);
  BuildClipPlanes(map);
  ResetDynamicLightsForLevel();
  InitTerrainMaterials(*map);
  if (load.kind != MapKindMain) return;
  PrepareLevelVisibility(*map);
  ShowMapLoadingText(2);
  SetupGrass(*map);
}

}  // namespace

bool LoadMap(LevelMap* map, const char* pathArg, uint8_t mode, std::string* why) {
  MapLoad load{map, pathArg ? pathArg : "", mode, CurrentMapIndex, GameConfig.deffered != 0, MapFile(), why, {}};
  if (why) why->clear();
  StartMapLoad(load);
  if (!ReadCheckedMapFile(load)) return false;
  // The materials' pictures are decoded on worker threads while the geometry
  // is built; their textures are made in BuildMaterials as before.
  std::unique_ptr<TexturesDecodedAhead> pictures;
  if (load.kind != MapKindCollision && RenderDevice)
    pictures = std::make_unique<TexturesDecodedAhead>(MaterialPictureNames(load.file.materials));
  // Camera paths beside the main map (once the map itself is accepted).
  if (load.kind == MapKindMain) LoadCameraTracks(load.path);
  ReadMapHeader(load);
  if (!BuildObjects(load)) return false;
  BuildLightmaps(load);
  AssignCellsAndSlots(map);
  BuildMaterials(load);
  BuildFlameSources(load);
  ApplyAmbientColour(load.file);
  BuildLights(load);
  BuildPortalsAndMirrors(load);
  ReadLightObjects(load.file);
  // The main map's light objects of kind 1 are the level's fog volumes.
  if (load.kind == MapKindMain) LoadFogVolumes(load.file.lightObjects.data(), load.file.lightObjects.size());
  BuildLevelObjects(load);
  load.file = MapFile();
  BuildStaticModels(map);
  if (load.kind != MapKindCollision) BuildDrawnMapState(load);
  return true;
}
