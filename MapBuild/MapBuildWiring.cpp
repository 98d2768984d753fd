/*
 * Installs the jobs behind the tool modes and gives the map compiler the callbacks it uses to
 * reach the image decoders, the model table, the log and the tool window. The two worker jobs and
 * the texture tool run between acquiring and releasing the tool device. The workers report through
 * ToolExitStatus, while the animation and texture tools return their status.
 */
#include "MapBuild/MapBuildWiring.h"

#include <cstdio>
#include <string>

#include "App/AppState.h"
#include "App/MapBuildConfig.h"
#include "Misc/LogMgr.h"
#include "MapBuild/AnmTool.h"
#include "MapBuild/BatchBuild.h"
#include "MapBuild/MapCompiler.h"
#include "MapBuild/TextureTool.h"
#include "Platform/Image/ImageCodec.h"
#include "Platform/DataPath.h"
#include "Render/ToolDevice.h"
#include "file_system/file_system.h"
#include "persons/Model.h"

namespace {

// Returns false with out untouched when the file can't be read, decoded or converted; out is
// filled only after the last check.
bool LoadTwinArgb(const std::string& path, mapbuild::TwinImage& out) {
  std::vector<uint8_t> bytes;
  if (!ResReadFile(SlashPath(path).c_str(), bytes)) return false;
  D3DXImage image, argb;
  if (!D3DXDecodeImage(bytes.data(), bytes.size(), image)) return false;
  D3DXLoadRequest request;
  request.mipLevels = 1;
  request.format = D3DFMT_A8R8G8B8;
  if (!D3DXPrepareImage(image, request, argb) || argb.surfaces.empty()) return false;
  const std::vector<uint8_t>& top = argb.surfaces[0];
  out.width = argb.width;
  out.height = argb.height;
  out.texels.resize(top.size() / 4);
  // Packs four bytes into one word, first byte lowest: 10 20 30 FF in hex becomes 0xFF302010, so
  // alpha ends in the top eight bits.
  for (size_t i = 0; i < out.texels.size(); ++i)
    out.texels[i] = uint32_t(top[i * 4]) | (uint32_t(top[i * 4 + 1]) << 8) | (uint32_t(top[i * 4 + 2]) << 16) |
                    (uint32_t(top[i * 4 + 3]) << 24);
  return true;
}

// Returns the model table index, or -1 with vertexCount left unwritten.
int32_t LoadStaticMesh(const std::string& path, uint32_t& vertexCount) {
  const int32_t index = LoadMeshSlot(path.c_str(), 0, 0);
  const Model* model = GetModel(index);
  if (index < 0 || !model) return -1;
  vertexCount = model->vertexCount;
  return index;
}

// Flattens the rest pose to three floats a vertex, so vertex v starts at element 3 * v, the layout
// BuildStaticModelArrays reads. Arrays shorter than vertexCount are refused before the loop
// indexes them.
bool StaticMeshGeometry(int32_t index, mapbuild::MeshGeometry& out) {
  const Model* model = GetModel(index);
  if (!model || model->restPositions.size() < model->vertexCount || model->restNormals.size() < model->vertexCount)
    return false;
  out.positions.clear();
  out.normals.clear();
  for (uint32_t v = 0; v < model->vertexCount; ++v) {
    const D3DXVECTOR3& p = model->restPositions[v];
    const D3DXVECTOR3& n = model->restNormals[v];
    out.positions.insert(out.positions.end(), {p.x, p.y, p.z});
    out.normals.insert(out.normals.end(), {n.x, n.y, n.z});
  }
  // Indices are copied unchecked; BuildStaticModelArrays drops triangles that name a vertex out of
  // range.
  out.triangles.assign(model->triangles.begin(), model->triangles.end());
  return true;
}

}  // namespace

mapbuild::CompileContext MakeToolCompileContext() {
  mapbuild::CompileContext ctx;
  ctx.progress = [](const char* text) { SetToolStatusText(1, text); };
  ctx.warn = [](const char* caption, const char* text) {
    LOG_MSG(3, std::string(caption) + ": " + text);
    std::fprintf(stderr, "%s: %s\n", caption, text);
  };
  ctx.loadTwin = LoadTwinArgb;
  ctx.loadMesh = LoadStaticMesh;
  ctx.meshGeometry = StaticMeshGeometry;
  // Makes CompileMap relight the newly written map before it replaces the old one.
  ctx.radiosity = true;
  return ctx;
}

void WireMapBuildServices() {
  SetService(g_App.mapBuild.mapBuildWorker, [] {
    AcquireToolDevice();
    SetToolStatusText(0, MapBuildSource.c_str());
    mapbuild::CompileContext ctx = MakeToolCompileContext();
    // A non-empty text makes CompileMap refuse before it reads the scene, leaving the old map in
    // place.
    ctx.settingsDamage = mapbuild::SettingsRefusal();
    const mapbuild::CompileResult r = mapbuild::CompileMap(MapBuildSource, g_MapBuildSettings, ctx);
    SetToolStatusText(1, r.ok ? "Done" : "Failed");
    FreeModelTable();  // the static meshes, while the device is still this thread's
    ReleaseToolDevice();
    ToolExitStatus = r.ok ? 0 : 1;
  });
  SetService(g_App.mapBuild.batchBuildWorker, [] {
    AcquireToolDevice();
    SetToolStatusText(0, "Batch build");
    const bool ok = mapbuild::BuildAllMaps([](const char* text) { SetToolStatusText(1, text); });
    // Models are freed before the device is released, as in the single-map job.
    FreeModelTable();
    ReleaseToolDevice();
    ToolExitStatus = ok ? 0 : 1;
  });
  // The animation and texture tools run on the main thread at start-up; the
  // texture tool takes the tool device for its conversions.
  SetService(g_App.mapBuild.anmTool, [](const std::string& file) { return mapbuild::RunAnmTool(file); });
  SetService(g_App.mapBuild.textureTool, [](const std::string& file) {
    AcquireToolDevice();
    const int status = mapbuild::RunTextureTool(D3DFORMAT(TextureConverterFormat), file);
    ReleaseToolDevice();
    return status;
  });
}
