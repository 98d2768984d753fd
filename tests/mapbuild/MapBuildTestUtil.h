#pragma once
// Shared pieces of the map compiler tests: a compile context that records
// warnings and serves texture twins and meshes from memory, small scenes made
// with the ASE fixture writer, and a walker over a compiled ".map".
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "MapBuild/CompileContext.h"
#include "generators/levelgen/AseWriter.h"
#include "Platform/LittleEndian.h"

namespace mbtest {

struct Recorder {
  std::vector<std::pair<std::string, std::string>> warnings;  // caption, text
  std::map<std::string, mapbuild::TwinImage> twins;            // by path as asked
  std::vector<std::string> twinRequests;
  std::map<std::string, uint32_t> meshes;                      // path -> vertex count

  mapbuild::CompileContext Context() {
    mapbuild::CompileContext ctx;
    ctx.warn = [this](const char* c, const char* t) { warnings.emplace_back(c, t); };
    ctx.loadTwin = [this](const std::string& path, mapbuild::TwinImage& out) {
      twinRequests.push_back(path);
      auto it = twins.find(path);
      if (it == twins.end()) return false;
      out = it->second;
      return true;
    };
    ctx.loadMesh = [this](const std::string& path, uint32_t& vertexCount) -> int32_t {
      auto it = meshes.find(path);
      if (it == meshes.end()) return -1;
      vertexCount = it->second;
      return int32_t(std::distance(meshes.begin(), it));
    };
    return ctx;
  }
  bool Warned(const std::string& caption) const {
    for (const auto& w : warnings)
      if (w.first == caption) return true;
    return false;
  }
};

inline mapbuild::TwinImage Alphas(std::vector<uint8_t> alphas) {
  mapbuild::TwinImage img;
  img.width = uint32_t(alphas.size());
  img.height = 1;
  for (uint8_t a : alphas) img.texels.push_back((uint32_t(a) << 24) | 0x808080u);
  return img;
}

inline asewriter::Material Mat(const std::string& name, const std::string& bitmap) {
  asewriter::Material m;
  m.name = name;
  m.bitmap = bitmap;
  return m;
}

// A quad object in the scene's XY plane (Z up), two faces sharing the edge
// 0-2, with texture coordinates.
inline asewriter::Object QuadObject(const std::string& name, float x0, float y0, float size, int material,
                                    int sub = -1) {
  asewriter::Object o;
  o.name = name;
  o.verts = {{x0, y0, 0}, {x0 + size, y0, 0}, {x0 + size, y0 + size, 0}, {x0, y0 + size, 0}};
  o.tverts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  o.faces = {{0, 1, 2, material, sub}, {0, 2, 3, material, sub}};
  o.tfaces = {{0, 1, 2}, {0, 2, 3}};
  return o;
}

// Walks a compiled ".map" section by section with the sizes the format gives
// and returns the offset where the walk ended (0 on a count that does not fit).
struct MapWalk {
  size_t end = 0;
  uint32_t cells = 0, polygons = 0, pages = 0, materials = 0, flames = 0, lights = 0, portals = 0, mirrors = 0,
           fogVolumes = 0, statics = 0;
};

inline MapWalk WalkMap(const std::vector<uint8_t>& f) {
  MapWalk w;
  le::Reader r(f);
  const uint32_t version = r.u32();
  r.skip(16);
  w.cells = r.u32();
  r.skip(24);
  for (uint32_t c = 0; c < w.cells && r.ok(); ++c) {
    const uint32_t n = r.u32(), k = r.u32();
    r.skip(24);
    for (uint32_t p = 0; p < n && r.ok(); ++p) {
      r.skip(2);
      const uint32_t flags = r.u32();
      r.skip(4);
      const uint8_t channels = r.u8();
      for (uint8_t ch = 0; ch < channels; ++ch) r.skip(4 + ((flags & 1) ? 4 : 3) * 8);
      r.skip(12);
      if (flags & 0x8000) r.skip(48);
      ++w.polygons;
    }
    r.skip(size_t(k) * 28);
  }
  w.pages = r.u32();
  for (uint32_t p = 0; p < w.pages && r.ok(); ++p) {
    const uint32_t width = r.u16(), height = r.u16();
    r.skip(size_t(width) * height * (version >= 0x300 ? 1 : 12));
  }
  w.materials = r.u16();
  r.skip(size_t(w.materials) * r.u32());
  auto section = [&](uint32_t& count) {
    count = r.u32();
    r.skip(size_t(count) * r.u32());
  };
  section(w.flames);
  r.skip(4);
  section(w.lights);
  r.skip(256);
  section(w.portals);
  section(w.mirrors);
  section(w.fogVolumes);
  w.statics = r.u32();
  const uint32_t size = r.u32();
  std::vector<uint32_t> vertexCounts;
  for (uint32_t s = 0; s < w.statics && r.ok(); ++s) {
    const size_t at = r.pos();
    r.skip(size);
    const uint32_t n = at + 692 <= f.size() ? le::load_u32(&f[at + 688]) : 0;
    vertexCounts.push_back(n);
    r.skip(size_t(n) * 4);
  }
  for (uint32_t n : vertexCounts) r.skip(size_t(r.u32()) * n * 4);
  w.end = r.ok() ? r.pos() : 0;
  return w;
}

// A small level: two quads, one of a material and one of a sub-material, a
// placed static model (when asked for: its mesh "models\\static_crate.msh"
// must be served) and a dynamic one, an omni light and a target light.
inline asewriter::Scene SmallLevel(bool staticModel = true) {
  asewriter::Scene s;
  asewriter::Material multi = Mat("multi", "");
  multi.subs = {Mat("stone", "textures\\stone.tga"), Mat("brick", "textures\\brick.tga")};
  s.materials = {Mat("floor", "textures\\floor.tga"), multi};
  s.objects.push_back(QuadObject("ground", 0, 0, 500, 0));
  s.objects.push_back(QuadObject("wall", 0, 500, 300, 1, 1));
  asewriter::Object crate;
  crate.name = "static_crate.msh";
  crate.placed = true;
  asewriter::Object barrel = crate;
  barrel.name = "dynamic_barrel.msh";
  if (staticModel) s.objects.push_back(crate);
  s.objects.push_back(barrel);
  asewriter::Light lamp, spot;
  lamp.name = "lamp";
  lamp.position = D3DXVECTOR3(100, 100, 200);
  spot.name = "spot";
  spot.type = "Target";
  spot.position = D3DXVECTOR3(200, 100, 300);
  s.lights = {lamp, spot};
  return s;
}

// `text` with the first `from` at or after `after` replaced by `to`.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to, size_t after = 0) {
  const size_t at = text.find(from, after);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The file line (from 1) of the first `what` in `text`; 0 when there is none.
inline uint32_t LineOf(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return 0;
  uint32_t line = 1;
  for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

}  // namespace mbtest
