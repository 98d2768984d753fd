#pragma once
// What a map compile reports to and asks of its surroundings: the progress
// text, the plain-text compile report, warnings, and the loaders of texture
// twins and static meshes (tests give their own).
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mapbuild {

// The top level of a texture as 32-bit ARGB texels (alpha in the top byte).
struct TwinImage {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> texels;
};

// A static mesh in its own space: positions and normals per vertex, three
// vertex indices per triangle.
struct MeshGeometry {
  std::vector<float> positions, normals;  // x, y, z per vertex
  std::vector<uint32_t> triangles;
};

struct CompileContext {
  bool warnings = true;  // warnings also go to the user, not only to the report

  // The progress line (the tool window's second status text).
  std::function<void(const char*)> progress;
  // A warning the user should see: caption and object name.
  std::function<void(const char* caption, const char* text)> warn;
  // Loads a texture's compressed twin as ARGB; false when it does not load.
  std::function<bool(const std::string& path, TwinImage& out)> loadTwin;
  // Loads a static mesh: model index (-1 when it cannot be loaded) and its
  // vertex count.
  std::function<int32_t(const std::string& path, uint32_t& vertexCount)> loadMesh;
  // The geometry of a mesh that loadMesh loaded; false when it has none.
  std::function<bool(int32_t modelIndex, MeshGeometry& out)> meshGeometry;
  // Lighting workers of the lightmap pass; 0: one per hardware thread.
  unsigned lightWorkers = 0;
  // Relight the written map with the radiosity pass (the map-build tool sets
  // it: the pass draws with the tool device).
  bool radiosity = false;

  // The compile report, in code page 1251.
  std::string report;

  void Progress(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends to the report; Cyrillic text of the format (UTF-8 in the source)
  // is stored in code page 1251.
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A warning box (when warnings are on). Once the compile has failed no more
  // warnings are shown: the failure is the one thing the user is told.
  void Warn(const char* caption, const char* text);

  // The first error that stops the compile (empty while it goes well): the
  // scene is damaged and nothing is written but the report.
  std::string error;
  // The scene's file line the error is about (0: none).
  uint32_t errorLine = 0;
  // Records the error (the first one wins) and writes it into the report.
  void Fail(const std::string& why, uint32_t line = 0);
  bool failed() const { return !error.empty(); }

  // Why the compile's settings cannot be trusted (their file is damaged and
  // was not confirmed in the setup dialog); not empty: the compile is refused
  // before it reads the scene.
  std::string settingsDamage;
};

// UTF-8 text to code page 1251 (Cyrillic letters; other characters above
// 0x7F become '?').
std::string ToCp1251(const std::string& utf8);

}  // namespace mapbuild
