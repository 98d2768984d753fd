#include "MapBuild/MapCompiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "MapBuild/AseReader.h"
#include "MapBuild/Lightmaps.h"
#include "MapBuild/MapPasses.h"
#include "MapBuild/Radiosity.h"
#include "Misc/Services.h"
#include "Platform/DataPath.h"
#include "Platform/LittleEndian.h"
#include "Platform/MsRand.h"
#include "Platform/NewFile.h"

namespace mapbuild {

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
  return path.substr(0, dot) + extension;
}

void BuildStaticModelArrays(MapScene& scene, CompileContext& ctx) {
  for (StaticModel& s : scene.statics) {
    s.channelLights.fill(-1);
    for (auto& c : s.channelColours) c.clear();
    s.colours.assign(s.modelIndex >= 0 ? s.vertexCount : 0, 0);
    s.positions.clear();
    s.normals.clear();
    s.triangles.clear();
    MeshGeometry mesh;
    if (s.modelIndex < 0 || !ctx.meshGeometry || !ctx.meshGeometry(s.modelIndex, mesh)) continue;
    const size_t n = s.vertexCount;
    if (mesh.positions.size() < n * 3 || mesh.normals.size() < n * 3) continue;
    s.positions.resize(n);
    s.normals.resize(n);
    for (size_t v = 0; v < n; ++v) {
      const D3DXVECTOR3 p(mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]);
      const D3DXVECTOR3 nm(mesh.normals[v * 3], mesh.normals[v * 3 + 1], mesh.normals[v * 3 + 2]);
      D3DXVec3TransformCoord(&s.positions[v], &p, &s.world);
      D3DXVec3TransformNormal(&s.normals[v], &nm, &s.world);
      if (D3DXVec3LengthSq(&s.normals[v]) > 0) D3DXVec3Normalize(&s.normals[v], &s.normals[v]);
    }
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
      if (mesh.triangles[t] < n && mesh.triangles[t + 1] < n && mesh.triangles[t + 2] < n)
        s.triangles.insert(s.triangles.end(), mesh.triangles.begin() + long(t), mesh.triangles.begin() + long(t) + 3);
    if (n == 0) continue;
    s.boundsMin = s.boundsMax = s.positions[0];
    for (const D3DXVECTOR3& p : s.positions) {
      s.boundsMin = D3DXVECTOR3(std::min(s.boundsMin.x, p.x), std::min(s.boundsMin.y, p.y), std::min(s.boundsMin.z, p.z));
      s.boundsMax = D3DXVECTOR3(std::max(s.boundsMax.x, p.x), std::max(s.boundsMax.y, p.y), std::max(s.boundsMax.z, p.z));
    }
    s.sphereCentre = (s.boundsMin + s.boundsMax) * 0.5f;
    const D3DXVECTOR3 half = s.boundsMax - s.sphereCentre;
    s.sphereRadius = D3DXVec3Length(&half);
  }
}

namespace {

// A lightmap page as stored: 0xFF bytes in an occlusion map (its pass fills
// them), else the pass's float texels (blue, green, red).
MapFileLightmap PageRecord(const std::vector<float>& texels, uint16_t size, bool ambientOcclusion) {
  MapFileLightmap page;
  page.width = page.height = size;
  const size_t count = size_t(size) * size;
  if (ambientOcclusion) {
    page.texels.assign(count, 0xFF);
  } else {
    page.texels.assign(count * 12, 0);
    for (size_t i = 0; i < count * 3 && i < texels.size(); ++i) {
      uint32_t bits;
      std::memcpy(&bits, &texels[i], 4);
      le::store_u32(&page.texels[i * 4], bits);
    }
  }
  return page;
}

::MapMaterial MaterialRecord(const MapMaterial& m) {
  ::MapMaterial r;
  r.setName(m.texture);
  r.setCulling(m.culling);
  r.setBlendMode(m.blend);
  // The renderer draws by the surface fields: back faces culled for a
  // one-sided material, and the blend mode as its blend kind.
  r.setCullBackFaces(m.culling);
  r.setBlendKind(m.blend);
  r.setUsed(m.used);
  r.setScrollU(m.scrollU);
  r.setScrollV(m.scrollV);
  r.setMaterialFlags(m.flags);
  r.setSelfIllumination(m.selfIllum);
  r.setSpecularMode(m.specularMode);
  r.setSpecularLevel(m.specularLevel);
  // The surface passes' fields.
  if (m.layerKind && !m.layerTexture.empty()) {
    r.setReflectionKind(m.layerKind);
    r.setReflectionTextureName(m.layerTexture);
  }
  if (!m.normalMap.empty()) {
    r.setBump(1);
    r.setBumpTextureName(m.normalMap);
  }
  r.setDetail(m.detail);
  r.setEnvBump(m.envBump);
  r.setBumpCubeAlpha(m.bumpCubeAlpha);
  r.setLightmapScrollOff(m.lightmapScrollOff);
  r.setParallaxScale(m.parallaxScale);
  r.setAnimFrameRate(m.normalMapRate);
  r.setSpecularPower(m.specularPower);
  if (m.specularMask >= 0) {
    r.setSpecularMaskOn(1);
    r.setSpecularMask(uint8_t(m.specularMask));
  }
  // The game takes the texture from its own name field.
  if (!m.texture.empty()) {
    r.setHasTexture(1);
    r.setText(::MapMaterial::kTextureName, ::MapMaterial::kTextureNameSize, m.texture);
  }
  return r;
}

LevelLight LightRecord(const MapLight& l) {
  LevelLight r;
  r.setEnabled(l.useLight);
  r.setCast(l.castShadows);
  r.setType(l.type);
  r.setColour(D3DXVECTOR3(l.colour[0], l.colour[1], l.colour[2]));
  r.setLevel(l.intensity);
  r.setUseAttenuation(l.attenuation);
  r.setNearDistance(l.attenStart);
  r.setFarDistance(l.attenEnd);
  r.setInnerCone(l.hotspotCos);
  r.setOuterCone(l.falloffCos);
  r.setPosition(l.position);
  if (l.type != 0) {
    r.setDirection(l.direction);
    r.setTargetDistance(l.targetDistance);
    for (int i = 0; i < 4; ++i) r.setCompilerPlane(i, l.plane[i]);
  }
  r.setAnimationKind(uint8_t(l.animationKind));
  r.setRandomPhase(l.randomPhase);
  r.setAnimationSpeed(l.animationSpeed);
  r.setUnusedLink(-1);
  // The game's light takes its intensity from here when it loads.
  r.setBaseIntensity(l.intensity);
  r.setNoSpecular(l.noSpecular);
  return r;
}

::MapPortal PortalRecord(const MapPortal& p) {
  ::MapPortal r;
  for (int i = 0; i < 4; ++i) r.setCorner(i, p.corners[size_t(i)]);
  r.setLightPortal(p.kind);
  return r;
}

LightObjectRecord FogRecord(const FogVolume& f) {
  LightObjectRecord r;
  r.setKind(f.kind);
  r.setCentre(f.centre);
  r.setRadius(f.radius);
  r.setRadiusSq(f.radius * f.radius);
  r.setColour(f.colour);
  r.setDensity(f.density);
  r.setNumber(f.number);
  r.setRandomValue(f.randomValue);
  r.setFactor(f.factor);
  return r;
}

MapFileLevelObject StaticRecord(const StaticModel& s) {
  MapFileLevelObject o;
  o.record.setModelName(s.path);
  o.record.setWorld(s.world);
  o.record.setNoModel(s.missing);
  o.record.setEnabled(1);
  o.record.setPlaced(1);
  o.record.setModelIndex(s.modelIndex);
  o.record.setMeshLoaded(s.modelIndex >= 0 ? 1 : 0);
  for (int i = 0; i < MAX_OBJECT_LIGHT_SLOTS; ++i) o.record.setLightIndex(i, s.channelLights[size_t(i)]);
  o.colours = s.colours;
  // The channels in use are those before the first free slot.
  for (size_t k = 0; k < s.channelLights.size() && s.channelLights[k] != -1; ++k) {
    std::vector<uint32_t> slot = s.channelColours[k];
    slot.resize(s.colours.size(), 0u);
    o.lightSlots.push_back(std::move(slot));
  }
  return o;
}

MapFileObject CellObject(const MapGeometry& cell) {
  MapFileObject o;
  o.boundsMin = cell.min;
  o.boundsMax = cell.max;
  o.positions = cell.positions;
  o.coords.reserve(cell.texCoords.size());
  for (const MapTexCoord& t : cell.texCoords) o.coords.push_back({t.u, t.v, t.lu, t.lv});
  o.faces.reserve(cell.polygons.size());
  for (const MapPolygon& p : cell.polygons) {
    MapFileFace f;
    f.firstVertex = uint16_t(p.firstVertex);
    f.flags = p.flags;
    f.material = p.material;
    f.lightmap = p.staticPage;
    for (int s = 0; s < 8; ++s) {
      if (p.channelLight[size_t(s)] == kFreeChannel) continue;
      MapFileLayer layer;
      layer.lightmap = p.channelPage[size_t(s)];
      layer.key = p.channelLight[size_t(s)];
      for (int k = 0; k < p.CornerCount(); ++k) {
        const size_t v = p.firstVertex + size_t(k);
        if (v < cell.channelCoords.size()) {
          layer.uv[k][0] = cell.channelCoords[v][size_t(s) * 2];
          layer.uv[k][1] = cell.channelCoords[v][size_t(s) * 2 + 1];
        }
      }
      f.layers.push_back(layer);
    }
    f.normal = p.normal;
    for (int k = 0; k < 4; ++k) f.vertexNormals[k] = p.vertexNormals[size_t(k)];
    o.faces.push_back(f);
  }
  return o;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

MapFile BuildMapFile(const MapScene& scene, const std::vector<MapGeometry>& cells, bool ambientOcclusion) {
  MapFile m;
  m.version = ambientOcclusion ? MAP_VERSION_AO : MAP_VERSION_HDR;
  m.kind = ambientOcclusion ? MAP_KIND_AO : MAP_KIND_HDR;
  m.boundsMin = scene.sceneMin;
  m.boundsMax = scene.sceneMax;
  for (const MapGeometry& cell : cells) m.objects.push_back(CellObject(cell));
  for (const std::vector<float>& page : scene.lightmapPages)
    m.lightmaps.push_back(PageRecord(page, scene.pageSize, ambientOcclusion));
  for (const MapMaterial& mat : scene.materials) m.materials.push_back(MaterialRecord(mat));
  m.flames = scene.flames;
  m.ambient = scene.ambient;
  for (const MapLight& l : scene.lights) m.lights.push_back(LightRecord(l));
  m.reflectionName = scene.reflectionMap;
  for (const MapPortal& p : scene.portals) m.portals.push_back(PortalRecord(p));
  for (const MapPortal& p : scene.mirrors) m.mirrors.push_back(PortalRecord(p));
  for (const FogVolume& f : scene.fogVolumes) m.lightObjects.push_back(FogRecord(f));
  for (const StaticModel& s : scene.statics) m.levelObjects.push_back(StaticRecord(s));
  return m;
}

MapNakFile BuildMapNakFile(const MapScene& scene) {
  MapNakFile nak;
  for (const DynamicModel& d : scene.dynamics) {
    DynamicModelRecord r;
    r.setModelName(d.path);
    r.setWorld(d.world);
    nak.models.push_back(r);
  }
  return nak;
}

namespace {

void CannotWrite(const std::string& path, CompileContext& ctx) {
  ctx.Report("Error, can't write %s\n", path.c_str());
  if (ctx.warn) ctx.warn("Error, can't write file", path.c_str());
}

// A file written on its own (the report, a camera path): made anew beside
// its old one and put in its place.
bool WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes, CompileContext& ctx) {
  if (WriteFileBytes(path, bytes)) return true;
  CannotWrite(path, ctx);
  return false;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The compiled files of one compile on their way: each is made anew beside
// its old file (never written through a file, link or pipe of any name that
// was there), the radiosity pass relights the new map there, and the old
// files are replaced only when the whole compile has succeeded. Whatever is
// not put in place is removed.
class StagedOutputs {
 public:
  explicit StagedOutputs(CompileContext& ctx) : ctx_(ctx) {}
  ~StagedOutputs() {
    for (const Output& o : outputs_)
      if (!o.made.empty()) ::unlink(o.made.c_str());
  }
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;

  // Writes the file that will become `path`; false (the compile failed) when
  // it cannot be written.
  bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    Output o{path, std::string()};
    // A folder in the file's place could never be replaced.
    if (IsFolder(path) || !WriteNewFileBeside(path, bytes, o.made)) {
      ctx_.Fail("can't write " + path);
      return false;
    }
    outputs_.push_back(o);
    return true;
  }
  // The name the file that will become `path` has meanwhile.
  std::string MadeFor(const std::string& path) const {
    for (const Output& o : outputs_)
      if (o.path == path) return o.made;
    return std::string();
  }
  // Every file into its place, in the order written.
  bool Place() {
    for (Output& o : outputs_) {
      if (std::rename(o.made.c_str(), o.path.c_str()) != 0) {
        ctx_.Fail("can't write " + o.path);
        return false;
      }
      o.made.clear();
    }
    return true;
  }

 private:
  struct Output {
    std::string path, made;
  };
  CompileContext& ctx_;
  std::vector<Output> outputs_;
};

// The one line that tells the user the compile failed and left the old map.
void TellFailure(const std::string& scenePath, CompileContext& ctx) {
  const std::string line = ctx.errorLine ? "line " + std::to_string(ctx.errorLine) + ": " : std::string();
  if (ctx.warn) ctx.warn("Error, the map was not compiled", (scenePath + ": " + line + ctx.error).c_str());
}

void SceneBounds(MapScene& scene, CompileContext& ctx) {
  D3DXVECTOR3 lo(0, 0, 0), hi(0, 0, 0);
  bool first = true;
  for (const D3DXVECTOR3& p : scene.triangles.positions) {
    if (first) {
      lo = hi = p;
      first = false;
      continue;
    }
    lo = D3DXVECTOR3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = D3DXVECTOR3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  ctx.Report("MinX:%f \n", double(lo.x));
  ctx.Report("MinY:%f \n", double(lo.y));
  ctx.Report("MinZ:%f \n", double(lo.z));
  ctx.Report("MaxX:%f \n", double(hi.x));
  ctx.Report("MaxY:%f \n", double(hi.y));
  ctx.Report("MaxZ:%f \n", double(hi.z));
  scene.sceneMin = lo - D3DXVECTOR3(100, 100, 100);
  scene.sceneMax = hi + D3DXVECTOR3(100, 100, 100);
}

CompileResult CompileCameraPath(const std::string& text, const std::string& scenePath, CompileContext& ctx) {
  CompileResult result;
  result.reportPath = ReplaceExtension(scenePath, ".txt");
  result.mapPath = ReplaceExtension(scenePath, ".cam");
  MapScene scene;
  AseLines lines(text);
  CountSceneObjects(lines, scene);
  ReadSceneHeader(lines, scene, ctx);
  ReadMaterials(lines, scene, ctx);
  ReadLights(lines, scene, ctx);
  CameraFile cam;
  bool ok = ReadCameraPath(text, scene.frames, cam.positions, cam.rotations, ctx);
  if (ctx.failed()) {
    ok = false;
    TellFailure(scenePath, ctx);
  } else if (!ok) {
    ctx.Report("Error, no camera path\n");
    if (ctx.warn) ctx.warn("Error, no camera path", scenePath.c_str());
  } else {
    cam.second.assign(cam.positions.size(), D3DXVECTOR3(0, 0, 0));
    ok = WriteOutput(result.mapPath, WriteCameraFile(cam), ctx);
  }
  ok = WriteOutput(result.reportPath, std::vector<uint8_t>(ctx.report.begin(), ctx.report.end()), ctx) && ok;
  result.ok = ok;
  return result;
}

}  // namespace

bool CompileSceneText(const std::string& text, const MapBuildSettings& settings, CompileContext& ctx,
                      std::vector<uint8_t>& mapBytes, std::vector<uint8_t>& mapnakBytes) {
  ctx.warnings = settings.warnings != 0;
  int samples = settings.antialiasing <= 3 ? settings.antialiasing + 1 : 1;
  if (settings.ambientOcclusion) samples = 1;

  MapScene scene;
  // Random light phases and fog values repeat from one compile to the next.
  ms_srand(1);
  ReadAseScene(text, scene, ctx);
  if (ctx.failed()) return false;
  // A file cut on a block boundary before its first object would compile to
  // an empty map in place of a good one.
  if (scene.objectCount == 0) {
    ctx.Fail("the scene holds no object (a file cut short?)");
    return false;
  }

  SceneBounds(scene, ctx);
  ctx.Report("общее количество кадров %d \n", 0);
  const uint32_t triangles = scene.triangles.PolygonCount();

  ctx.Progress("Find n-gons");
  scene.quadCount = MergePolygons(scene, ctx);
  scene.triangles = MapGeometry();

  ctx.Progress("Calculate Light maps");
  ctx.Report("%s\n", std::string(58, '*').c_str());
  ctx.Report("Качество карт освещенности (лучей на точку):%d \n", samples * samples);
  BuildStaticModelArrays(scene, ctx);
  LightmapSettings lighting;
  lighting.samples = samples;
  lighting.quality = settings.lightmapQuality;
  lighting.softShadows = settings.softShadows != 0;
  lighting.ambientOcclusion = settings.ambientOcclusion != 0;
  lighting.workers = ctx.lightWorkers;
  if (!BuildLightMaps(scene, lighting, ctx)) return false;

  // The triangle figure counts every triangle read that did not join a quad,
  // the disabled ones (lines, doubles) included.
  const uint32_t q = scene.quadCount;
  ctx.Report("*************************\n Всего треугольников:%u Точек:%u \n После оптимизации:\nПолигонов:%u\n"
             "4-х угольников:%u \n3-х угольников:%u\nТочек:%u\n",
             triangles, 3 * triangles, scene.polygons.PolygonCount(), q, triangles - 2 * q,
             scene.polygons.VertexCount());
  ctx.Report("Источников света:%u Ambient:%x\n", scene.lightBlocks, scene.ambient);
  ctx.Report("Динамических источников света:%u \n", scene.dynamicLights);
  ctx.Report("Источников объемного тумана:%u \n", uint32_t(scene.fogVolumes.size()));
  ctx.Report("Источников дыма:%u \n", uint32_t(scene.smoke.size()));

  ctx.Progress("Create Octree");
  std::vector<MapGeometry> cells;
  if (!BuildOctreeCells(scene, cells, ctx)) return false;
  const MapFile map = BuildMapFile(scene, cells, settings.ambientOcclusion != 0);
  ctx.Report("Num Fires:%u\n", uint32_t(map.flames.size()));
  mapBytes = WriteMapFile(map);
  mapnakBytes = WriteMapNakFile(BuildMapNakFile(scene));
  return true;
}

std::string SettingsRefusal() {
  if (MapBuildConfigDamage.empty()) return std::string();
  return std::string(kMapBuildConfigFile) + ": the settings file is damaged (" + MapBuildConfigDamage +
         "); choose the settings in the \"Radiosity setup\" dialog, or delete the file to compile with the "
         "default settings";
}

CompileResult CompileMap(const std::string& scenePath, const MapBuildSettings& settings, CompileContext& ctx) {
  CompileResult result;
  ctx.Progress("Loading File");
  std::string path = scenePath;
  if (!FileExists(path)) path = ResolveDataPath(scenePath);
  // Settings read from a damaged file were chosen by nobody: no map is
  // compiled with them (and the old one stays).
  if (!ctx.settingsDamage.empty()) {
    ctx.Fail(ctx.settingsDamage);
    if (ctx.warn) ctx.warn("Error, the map was not compiled", ctx.settingsDamage.c_str());
    return result;
  }
  std::vector<uint8_t> bytes;
  // Only a regular file of bounded size is read (never waited on).
  if (!le::read_file(path, bytes)) {
    if (ctx.warn) ctx.warn("Can't open scene file", scenePath.c_str());
    return result;
  }
  const std::string text(bytes.begin(), bytes.end());
  if (settings.cameraPathMode) return CompileCameraPath(text, path, ctx);

  result.reportPath = ReplaceExtension(path, ".txt");
  result.mapPath = ReplaceExtension(path, ".map");
  result.mapnakPath = ReplaceExtension(path, ".mapnak");
  // A compile killed part-way left its new files beside the old ones.
  for (const std::string* output : {&result.mapnakPath, &result.mapPath, &result.reportPath})
    RemoveStaleNewFiles(*output);
  ctx.Report("%s\n", path.c_str());
  std::vector<uint8_t> map, mapnak;
  bool ok = CompileSceneText(text, settings, ctx, map, mapnak);
  if (!ok && !ctx.failed()) ctx.Fail("the scene could not be compiled");
  {
    StagedOutputs outputs(ctx);
    ok = ok && outputs.Write(result.mapnakPath, mapnak) && outputs.Write(result.mapPath, map);
    if (ok && ctx.radiosity) {
      std::string preset;
      uint32_t top = 0, bottom = 0;
      // The pass's sky comes from the settings' lighting preset: without it
      // the pass would gather under a black sky and call that a success.
      if (settings.radiosityPasses >= 1 && g_App.app.radiosityPreset &&
          !g_App.app.radiosityPreset(&preset, &top, &bottom)) {
        ctx.Fail("radiosity: the lighting preset " + std::to_string(settings.ambientPreset) +
                 " is not in \"txt/radiosity.txt\"");
        ok = false;
      } else {
        // The pass relights the new map where it was written, beside the old.
        ok = RunRadiosity(outputs.MadeFor(result.mapPath), settings, preset, top, bottom, ctx).ok;
        if (!ok && !ctx.failed()) ctx.Fail("the radiosity pass failed");
      }
    }
    ok = ok && outputs.Place();
  }
  if (!ok) TellFailure(path, ctx);
  ok = WriteOutput(result.reportPath, std::vector<uint8_t>(ctx.report.begin(), ctx.report.end()), ctx) && ok;
  result.ok = ok;
  return result;
}

}  // namespace mapbuild
