#pragma once
// The map compiler: one ASE scene in, the compiled level files beside it out
// (".map", ".mapnak" and the plain-text compile report), or the scene's camera
// path (".cam") in camera-path mode.
#include <string>
#include <vector>

#include "App/MapBuildConfig.h"
#include "MapBuild/CompileContext.h"
#include "MapBuild/MapScene.h"
#include "load3d/LevelFile.h"

namespace mapbuild {

// `path` with the part of its file name from the first '.' on replaced by
// `extension` (which starts with '.'); a name without '.' gets it appended.
std::string ReplaceExtension(const std::string& path, const std::string& extension);

// The stand-in for the level static models' own bounds pass: every static
// model whose mesh loaded gets its per-vertex colour array (one colour per
// mesh vertex), eight free light channels and, when the context gives the
// mesh's geometry, its world-space vertices, normals, triangles and bounds.
void BuildStaticModelArrays(MapScene& scene, CompileContext& ctx);

// The compiled files from a read and merged scene with its octree cells.
MapFile BuildMapFile(const MapScene& scene, const std::vector<MapGeometry>& cells, bool ambientOcclusion);
MapNakFile BuildMapNakFile(const MapScene& scene);

struct CompileResult {
  bool ok = false;  // every file was written
  std::string mapPath, mapnakPath, reportPath;
};

// The compiled files of a scene's text, in memory: false (with a report line)
// when the level cannot be compiled.
bool CompileSceneText(const std::string& text, const MapBuildSettings& settings, CompileContext& ctx,
                      std::vector<uint8_t>& map, std::vector<uint8_t>& mapnak);

// Compiles the scene at `scenePath` with the settings; the outputs lie beside
// the scene. Reading problems are reported and the compile goes on; a scene
// that cannot be read or is damaged, settings that cannot be trusted
// (ctx.settingsDamage), a failed radiosity pass or a file that cannot be
// written fail it. The outputs are written as new files beside the old ones
// and replace them only when the whole compile, radiosity included, has
// succeeded: a failed compile leaves the old files as they were.
CompileResult CompileMap(const std::string& scenePath, const MapBuildSettings& settings, CompileContext& ctx);

// Why no map may be compiled with the settings read last: their file was
// damaged (MapBuildConfigDamage) and the user did not choose them since; the
// text names the file. Empty when the settings are sound.
std::string SettingsRefusal();

}  // namespace mapbuild
