#include "MapBuild/AseReader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Effects/Emitters.h"
#include "Effects/FlameSources.h"
#include "MapBuild/MapMaterials.h"
#include "Platform/MsRand.h"

namespace mapbuild {

bool AseLines::Next() {
  if (unread_) {
    unread_ = false;
    return line_[0] != 0;
  }
  if (pos_ >= text_->size()) {
    line_[0] = 0;
    ended_ = true;
    return false;
  }
  lineNumber_ = nextLineNumber_;
  depthBefore_ = depth_;
  size_t n = 0;
  while (pos_ < text_->size() && n < sizeof line_ - 1) {
    const char c = (*text_)[pos_++];
    line_[n++] = c;
    if (c == '"') inQuote_ = !inQuote_;
    if (!inQuote_) depth_ += c == '{' ? 1 : c == '}' ? -1 : 0;
    if (c == '\n') {
      // A name's quotes never span lines.
      inQuote_ = false;
      ++nextLineNumber_;
      break;
    }
  }
  line_[n] = 0;
  return true;
}

uint32_t UnbalancedBlockLine(const std::string& text, std::string& why) {
  long depth = 0;
  uint32_t line = 1;
  bool quoted = false;
  std::vector<uint32_t> openLines;  // the line of each block still open
  for (char c : text) {
    if (c == '\n') {
      ++line;
      quoted = false;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '{') {
      ++depth;
      openLines.push_back(line);
    } else if (!quoted && c == '}') {
      if (depth == 0) {
        why = "a '}' that closes no block";
        return line;
      }
      --depth;
      openLines.pop_back();
    }
  }
  // The line the file ends on (the last one, when it ends with a line end).
  const uint32_t last = !text.empty() && text.back() == '\n' && line > 1 ? line - 1 : line;
  if (depth != 0) {
    why = "the file is cut short: it ends inside " + std::to_string(depth) + (depth == 1 ? " block" : " blocks") +
          " (the outermost opened on line " + std::to_string(openLines.front()) + ")";
    return last;
  }
  // Every line of a scene ends with a line end; a file cut right after a
  // closing brace has none.
  if (!text.empty() && text.back() != '\n') {
    why = "the file is cut short: its last line has no line end";
    return last;
  }
  return 0;
}

bool AseLines::Skip(int n) {
  for (int i = 0; i < n; ++i)
    if (!Next()) return false;
  return true;
}

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr const char* kStars = "*******************************************\n";

using Name = char[256];

bool IsGeomObject(const char* line) {
  char c;
  return std::sscanf(line, "*GEOMOBJECT %c", &c) == 1;
}
bool IsLightObject(const char* line) {
  char c;
  return std::sscanf(line, "*LIGHTOBJECT %c", &c) == 1;
}

// Reads lines until `match` accepts one; false at the end of the text.
template <class F>
bool Search(AseLines& lines, F match) {
  while (lines.Next())
    if (match(lines.line())) return true;
  return false;
}
// The same, but the current line is tested first.
template <class F>
bool SearchFromCurrent(AseLines& lines, F match) {
  if (match(lines.line())) return true;
  return Search(lines, match);
}

// Searches a keyword line inside the block (an object's, a light's) that was
// opened when `outer` blocks were open: the search ends with the line that
// closes the block, and no line after it is read.
template <class F>
bool SearchInBlock(AseLines& lines, long outer, F match) {
  while (lines.depth() > outer && lines.Next())
    if (match(lines.line())) return true;
  return false;
}

// SearchInBlock that moves the reader only when the line is found: a line the
// block lacks leaves the reader where it was, for the next search.
template <class F>
bool FindInBlock(AseLines& lines, long outer, F match) {
  AseLines ahead = lines;
  if (!SearchInBlock(ahead, outer, match)) return false;
  lines = ahead;
  return true;
}

// Whether the line begins (after blanks) with the keyword, followed by a
// blank or the line's end.
bool IsKeyword(const char* line, const char* keyword) {
  while (*line == ' ' || *line == '\t') ++line;
  const size_t n = std::strlen(keyword);
  return std::strncmp(line, keyword, n) == 0 &&
         (line[n] == 0 || line[n] == ' ' || line[n] == '\t' || line[n] == '\r' || line[n] == '\n');
}

// The blocks opened right inside the block the current line lies in by lines
// of `keyword` (the materials of the material list, the sub-materials of a
// material), counted ahead without moving the reader.
long ChildBlocks(const AseLines& lines, const char* keyword) {
  AseLines ahead = lines;
  const long inside = lines.depthBefore();
  long blocks = 0;
  while (ahead.Next()) {
    if (ahead.depthBefore() == inside && ahead.depth() > inside && IsKeyword(ahead.line(), keyword)) ++blocks;
    if (ahead.depth() < inside) break;
  }
  return blocks;
}

// The entries of the list the current line opens (the lines before the line
// that closes it), read ahead without moving the reader; -1 when the current
// line opens no block.
long ListEntries(const AseLines& lines) {
  if (lines.depth() <= lines.depthBefore()) return -1;
  AseLines ahead = lines;
  const long outer = lines.depthBefore();
  long entries = 0;
  while (ahead.Next() && ahead.depth() > outer) ++entries;
  return entries;
}

bool ScanName(const char* line, const char* format, Name out) {
  out[0] = 0;
  return std::sscanf(line, format, out) == 1;
}

uint32_t PackColour(const float c[3]) {
  auto channel = [](float f) {
    const float v = 255.0f * f;
    if (!(v > 0)) return 0u;  // also NaN
    return v >= 255.0f ? 255u : uint32_t(v);
  };
  return (channel(c[0]) << 16) + (channel(c[1]) << 8) + channel(c[2]);
}

float RandomUnit() { return float(ms_rand()) / 32767.0f; }

// A matrix block: one skipped line, then rows 0 to 3 of three numbers.
D3DXMATRIX ReadMatrixBlock(AseLines& lines) {
  D3DXMATRIX m;
  lines.Next();
  for (int r = 0; r < 4; ++r) {
    lines.Next();
    float v[3] = {m.m[r][0], m.m[r][1], m.m[r][2]};
    std::sscanf(lines.line(), "%f%f%f", &v[0], &v[1], &v[2]);
    for (int c = 0; c < 3; ++c) m.m[r][c] = v[c];
    m.m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
  return m;
}

bool FiniteMatrix(const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

bool MatchPosTrack(const char* line) {
  char c;
  return std::sscanf(line, " *CONTROL_POS_TRACK %c", &c) == 1;
}

// The texture path of a bitmap token: cut three characters after its first
// '.', then from the first "textures" (any of three spellings) on.
std::string BitmapTexture(const char* token) {
  std::string s(token);
  const size_t dot = s.find('.');
  if (dot != std::string::npos && dot + 4 < s.size()) s.resize(dot + 4);
  size_t at = std::string::npos;
  for (const char* t : {"textures", "TEXTURES", "Textures"}) {
    const size_t p = s.find(t);
    if (p < at) at = p;
  }
  return at == std::string::npos ? s : s.substr(at);
}

std::string CutAfterDot(const char* token) {
  std::string s(token);
  const size_t dot = s.find('.');
  if (dot != std::string::npos && dot + 4 < s.size()) s.resize(dot + 4);
  return s;
}

// "models\" and the object name without its opening quote, cut three
// characters after its first '.'.
std::string ModelPath(const char* name) { return "models\\" + CutAfterDot(*name ? name + 1 : name); }

}  // namespace

D3DXMATRIX PlacedModelMatrix(const D3DXMATRIX& sceneMatrix) {
  const D3DXMATRIX swapYZ(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
  const D3DXMATRIX toEngine(-1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
  D3DXMATRIX a, out;
  D3DXMatrixMultiply(&a, &swapYZ, &sceneMatrix);
  D3DXMatrixMultiply(&out, &a, &toEngine);
  return out;
}

void CountSceneObjects(AseLines& lines, MapScene& scene) {
  scene.objectCount = 0;
  lines.Rewind();
  while (lines.Next())
    if (IsGeomObject(lines.line())) ++scene.objectCount;

  scene.lightBlocks = 0;
  lines.Rewind();
  while (lines.Next())
    if (IsLightObject(lines.line())) ++scene.lightBlocks;
  lines.Rewind();
}

void ReadSceneHeader(AseLines& lines, MapScene& scene, CompileContext& ctx) {
  lines.Rewind();
  int first = 0, last = 0;
  if (Search(lines, [&](const char* l) { return std::sscanf(l, "\t*SCENE_FIRSTFRAME %d", &first) == 1; }) &&
      Search(lines, [&](const char* l) { return std::sscanf(l, "\t*SCENE_LASTFRAME %d", &last) == 1; })) {
    scene.frames = int32_t(int64_t(last) - first + 1);
    lines.Skip(3);
    float c[3];
    if (std::sscanf(lines.line(), " *SCENE_AMBIENT_STATIC %f %f %f", &c[0], &c[1], &c[2]) == 3) {
      scene.ambient = PackColour(c);
      for (int i = 0; i < 3; ++i) scene.ambientRgb[i] = c[i];
    }
  }
  lines.Rewind();
}

void CheckSceneCounts(AseLines& lines, const MapScene& scene, CompileContext& ctx) {
  lines.Rewind();
  struct Count {
    const char* keyword;
    const char* what;
    uint32_t held;
  };
  const Count counts[] = {{"\t*SCENE_GEOMOBJECT_COUNT", "objects", scene.objectCount},
                          {"\t*SCENE_LIGHTOBJECT_COUNT", "lights", scene.lightBlocks}};
  bool inScene = false;
  while (lines.Next()) {
    const char* l = lines.line();
    if (!inScene) {
      inScene = std::strncmp(l, "*SCENE {", 8) == 0;
      continue;
    }
    if (l[0] == '}') break;  // the end of the scene block
    for (const Count& c : counts) {
      const size_t n = std::strlen(c.keyword);
      if (std::strncmp(l, c.keyword, n) != 0 || (l[n] != ' ' && l[n] != '\t')) continue;
      char* end = nullptr;
      errno = 0;
      const long long value = std::strtoll(l + n, &end, 10);
      while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
      const uint32_t line = lines.lineNumber();
      if (end == l + n || !end || *end != 0 || errno != 0 || value < 0) {
        lines.Rewind();
        return ctx.Fail(std::string("the scene's ") + (c.keyword + 1) + " is not a count", line);
      }
      if (uint64_t(value) != c.held) {
        lines.Rewind();
        return ctx.Fail("the scene header counts " + std::to_string(value) + " " + c.what + ", the file holds " +
                            std::to_string(c.held) + " (a file cut short?)",
                        line);
      }
    }
  }
  lines.Rewind();
}

namespace {

struct MaterialReader {
  AseLines& lines;
  MapScene& scene;
  CompileContext& ctx;

  static void Reset(MapMaterial& m) { m = MapMaterial(); }

  // The surface lines after the glow, in any order, each consumed when it
  // matches: "*LAYER_MAP kind path", "*DETAIL_MAP path" (the layer of kind 5
  // with the detail switch on), "*NORMAL_MAP path", "*ENV_BUMP n",
  // "*BUMP_CUBE_ALPHA n", "*LIGHTMAP_SCROLL_OFF n", "*PARALLAX_SCALE f",
  // "*NORMAL_MAP_RATE f", "*SPECULAR_POWER n" (0 to 255) and
  // "*SPECULAR_MASK n" (0 to 255). Paths are cut as the diffuse bitmap's.
  void SurfaceLines(MapMaterial& m) {
    for (;;) {
      const char* l = lines.line();
      Name path;
      int n = 0;
      float f = 0;
      auto byte = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
      if (std::sscanf(l, "\t*LAYER_MAP %d %255s", &n, path) == 2) {
        m.layerKind = n >= 1 && n <= 5 ? uint8_t(n) : 0;
        m.layerTexture = m.layerKind ? BitmapTexture(path) : std::string();
      } else if (ScanName(l, "\t*DETAIL_MAP %255s", path)) {
        m.layerKind = 5;
        m.layerTexture = BitmapTexture(path);
        m.detail = 1;
      } else if (std::sscanf(l, "\t*NORMAL_MAP_RATE %f", &f) == 1) {
        // (before the normal map's line, whose keyword starts this one)
        m.normalMapRate = finite(f);
      } else if (ScanName(l, "\t*NORMAL_MAP %255s", path)) {
        m.normalMap = BitmapTexture(path);
      } else if (std::sscanf(l, "\t*ENV_BUMP %d", &n) == 1) {
        m.envBump = n != 0;
      } else if (std::sscanf(l, "\t*BUMP_CUBE_ALPHA %d", &n) == 1) {
        m.bumpCubeAlpha = n != 0;
      } else if (std::sscanf(l, "\t*LIGHTMAP_SCROLL_OFF %d", &n) == 1) {
        m.lightmapScrollOff = n != 0;
      } else if (std::sscanf(l, "\t*PARALLAX_SCALE %f", &f) == 1) {
        m.parallaxScale = finite(f);
      } else if (std::sscanf(l, "\t*SPECULAR_POWER %d", &n) == 1) {
        m.specularPower = byte(n);
      } else if (std::sscanf(l, "\t*SPECULAR_MASK %d", &n) == 1) {
        m.specularMask = byte(n);
      } else {
        return;
      }
      if (!lines.Next()) return;
    }
  }

  // The property lines of one material, starting with the current line.
  // `sub`: a sub-material, whose map lines are skipped when the block ends.
  void Properties(MapMaterial& m, int number, int subNumber, bool sub) {
    const char* l = lines.line();
    Name token;
    if (ScanName(l, "\t*MATERIAL_WIRESIZE %255s", token)) {
      m.flags |= kMaterialUnshared;
      lines.Next();
    }
    m.culling = 0x80;
    if (ScanName(lines.line(), "\t*MATERIAL_TWOSIDED %255s", token)) {
      m.culling = 0;
      lines.Next();
    }
    if (ScanName(lines.line(), "\t*FILTER_ADD %255s", token)) {
      m.blend = 1;
      lines.Next();
    } else if (ScanName(lines.line(), "\t*FILTER_SUB %255s", token)) {
      m.blend = 2;
      lines.Next();
    } else if (ScanName(lines.line(), "\t*FILTER_NONE %255s", token)) {
      lines.Next();
    }
    int value = 0;
    if (std::sscanf(lines.line(), "\t*SELF_ILLUM %d", &value) == 1) {
      m.selfIllum = float(value) / 100.0f;
      if (value == 100) m.flags |= 0x200;
      lines.Next();
    }
    if (std::sscanf(lines.line(), "\t*SPECULAR_GLOW %d", &value) == 1) {
      const int64_t level = int64_t(value) * 255 / 100;
      m.specularLevel = uint8_t(level);
      if (value != 0) m.specularMode = 1;
      lines.Next();
    }
    SurfaceLines(m);
    if (!ScanName(lines.line(), "\t*MAP_DIFFUSE %255s", token)) return;
    Name bitmap;
    if (!Search(lines, [&](const char* x) { return ScanName(x, "\t*BITMAP %255s", bitmap); })) return;
    const std::string texture = BitmapTexture(bitmap);
    lines.Skip(2);
    if (!(sub && lines.line()[0] == '}')) {
      if (ScanName(lines.line(), "\t*MAP_SHINE %255s", token)) {
        m.specularMode = 2;
        lines.Skip(7);
      }
      if (ScanName(lines.line(), "\t*MAP_OPACITY %255s", token)) {
        m.blend = 0xFF;
        lines.Skip(7);
      }
      if (ScanName(lines.line(), "\t*MAP_REFLECT %255s", token)) {
        m.flags |= 0x400;
        lines.Skip(5);
        Name reflect;
        if (ScanName(lines.line(), "\t*BITMAP %255s", reflect)) {
          const std::string cut = CutAfterDot(reflect);
          scene.reflectionMap = cut.size() > 4 ? cut.substr(4) : std::string();
        }
      }
    }
    const uint16_t index = AddMapMaterial(scene, m, texture, ctx);
    if (number >= 0 && number < int(kMaterialMapSide) && subNumber >= 0 && subNumber < int(kMaterialMapSide))
      scene.MaterialEntry(uint32_t(number), uint32_t(subNumber)) = index;
  }

  void Read() {
    lines.Rewind();
    int count = 0;
    if (!Search(lines, [&](const char* l) { return std::sscanf(l, "\t*MATERIAL_COUNT %d", &count) == 1; })) return;
    // The count is that of the material blocks of the list.
    const long held = ChildBlocks(lines, "*MATERIAL");
    if (held != count)
      return ctx.Fail("*MATERIAL_COUNT says " + std::to_string(count) + ", the material list holds " +
                          std::to_string(held),
                      lines.lineNumber());
    for (int number = 0; number < count; ++number) {
      Name name;
      if (!SearchFromCurrent(lines, [&](const char* l) { return ScanName(l, "\t*MATERIAL_NAME %255s", name); }))
        return;
      if (number >= int(kMaterialMapSide)) {
        ctx.Report("Material number > 255 %s\n", name);
        ctx.Warn("Material number > 255", name);
      }
      MapMaterial m;
      ApplyMaterialPrefixes(name, m);
      Name cls;
      if (!Search(lines, [&](const char* l) { return ScanName(l, "\t*MATERIAL_CLASS %255s", cls); })) return;
      lines.Next();
      int subs = 0;
      if (std::sscanf(lines.line(), "\t*NUMSUBMTLS %d", &subs) != 1) {
        Properties(m, number, 0, false);
        continue;
      }
      const long heldSubs = ChildBlocks(lines, "*SUBMATERIAL");
      if (heldSubs != subs)
        return ctx.Fail("material " + std::string(name) + ": *NUMSUBMTLS says " + std::to_string(subs) +
                            ", it holds " + std::to_string(heldSubs) + " sub-materials",
                        lines.lineNumber());
      for (int s = 0; s < subs; ++s) {
        int subNumber = 0;
        Name rest;
        if (!Search(lines, [&](const char* l) {
              return std::sscanf(l, "\t*SUBMATERIAL %d %255s", &subNumber, rest) == 2;
            }))
          return;
        MapMaterial sm;
        lines.Next();
        Name subName;
        if (ScanName(lines.line(), "\t*MATERIAL_NAME %255s", subName)) ApplyMaterialPrefixes(subName, sm);
        if (!SearchFromCurrent(lines, [&](const char* l) { return ScanName(l, "\t*MATERIAL_CLASS %255s", cls); }))
          return;
        lines.Next();
        if (subNumber < 0 || subNumber >= int(kMaterialMapSide)) {
          ctx.Report("Sub Material number > 255 %s\n", name);
          ctx.Warn("Sub Material number > 255", name);
        }
        Properties(sm, number, subNumber, true);
      }
    }
  }
};

}  // namespace

void ReadMaterials(AseLines& lines, MapScene& scene, CompileContext& ctx) {
  if (scene.materialMap.size() != kMaterialMapSide * kMaterialMapSide)
    scene.materialMap.assign(kMaterialMapSide * kMaterialMapSide, -1);
  MaterialReader{lines, scene, ctx}.Read();
  lines.Rewind();
}

void ReadLights(AseLines& lines, MapScene& scene, CompileContext& ctx) {
  lines.Rewind();
  for (uint32_t k = 0; k < scene.lightBlocks; ++k) {
    if (!Search(lines, IsLightObject)) break;
    // Every line of the light is looked for in its own block: a line it lacks
    // is never taken from the next light.
    const long outer = lines.depthBefore();
    const uint32_t lightLine = lines.lineNumber();
    auto inLight = [&](auto match) { return FindInBlock(lines, outer, match); };
    lines.Next();
    Name name;
    ScanName(lines.line(), " *NODE_NAME %255s", name);
    MapLight light;
    const bool dynamic = NameHasPrefix(name, "dynamic");
    if (dynamic) {
      light.animationKind = int8_t(NameNumber(name, 8, 2));
      light.animationSpeed = float(NameNumber(name, 11, 3)) / 1000.0f;
      light.randomPhase = RandomUnit();
    }
    FogVolume fog;
    if (NameHasPrefix(name, "volumetric_fog")) {
      fog.kind = 1;
      fog.number = uint8_t(NameNumber(name, 15, 2));
      fog.factor = float(NameNumber(name, 18, 3)) / 1000.0f;
      fog.randomValue = RandomUnit();
    }
    if (NameHasPrefix(name, "volumetric_light")) {
      fog.kind = 2;
      fog.number = uint8_t(NameNumber(name, 17, 2));
      fog.factor = float(NameNumber(name, 20, 3)) / 1000.0f;
      fog.randomValue = RandomUnit();
    }
    Name token;
    if (inLight([&](const char* l) { return ScanName(l, " *LIGHT_TYPE %255s", token); }))
      light.type = token[0] == 'D' ? 1 : token[0] == 'T' ? 2 : 0;
    if (inLight([&](const char* l) { return ScanName(l, " *LIGHT_SHADOWS %255s", token); }))
      light.castShadows = token[0] == 'O' ? 0 : 1;
    int use = 0;
    if (inLight([&](const char* l) { return std::sscanf(l, " *LIGHT_USELIGHT %d", &use) == 1; }))
      light.useLight = uint8_t(use);
    inLight([&](const char* l) {
      return std::sscanf(l, " *LIGHT_COLOR %f %f %f", &light.colour[0], &light.colour[1], &light.colour[2]) == 3;
    });
    inLight([&](const char* l) { return std::sscanf(l, " *LIGHT_INTENS %f", &light.intensity) == 1; });
    float angle = 0;
    if (inLight([&](const char* l) { return std::sscanf(l, " *LIGHT_HOTSPOT %f", &angle) == 1; }))
      light.hotspotCos = std::cos(angle * kPi / 360.0f);
    if (inLight([&](const char* l) { return std::sscanf(l, " *LIGHT_FALLOFF %f", &angle) == 1; }))
      light.falloffCos = std::cos(angle * kPi / 360.0f);
    if (lines.depth() > outer) lines.Next();
    float tdist = 0;
    if (std::sscanf(lines.line(), " *LIGHT_TDIST %f", &tdist) == 1) {
      light.attenuation = 0;
    } else {
      light.attenuation = 1;
      auto start = [&](const char* l) { return std::sscanf(l, " *LIGHT_ATTNSTART %f", &light.attenStart) == 1; };
      auto end = [&](const char* l) { return std::sscanf(l, " *LIGHT_ATTNEND %f", &light.attenEnd) == 1; };
      if (!start(lines.line())) inLight(start);
      if (!end(lines.line())) inLight(end);
    }
    int specular = 1;
    if (inLight([&](const char* l) { return std::sscanf(l, " *LIGHT_SPECULAR %d", &specular) == 1; }))
      light.noSpecular = specular == 0 ? 1 : 0;
    // A light is placed by its own position track; without it the light
    // would shine from the scene's origin.
    if (!inLight(MatchPosTrack)) {
      ctx.Fail("light " + std::string(name) + ": it has no placement track (No anim matrix)", lightLine);
      break;
    }
    const D3DXMATRIX placement = ReadMatrixBlock(lines);
    if (!FiniteMatrix(placement)) {
      ctx.Fail("light " + std::string(name) + ": its placement matrix is not finite", lines.lineNumber());
      break;
    }
    light.position = ConvertPoint(Translation(placement));

    const uint32_t colour = PackColour(light.colour);
    if (NameHasPrefix(name, "fire")) {
      const int32_t slot = AddFlameSource(light.position, light.intensity,
                                          colour | (uint32_t(NameNumber(name, 4, 2)) << 24), 255);
      if (slot < 0 || slot >= int32_t(kFlameSlots)) {
        // Only the first slots are written: a flame past them is given back.
        if (slot >= 0) FlameSources[size_t(slot)].setKind(0);
        ctx.Report("Too many fire lights, skipped %s\n", name);
      }
    }
    if (light.type == 1 || light.type == 2) {
      // The target's track follows the light's own, in the same block.
      if (!inLight(MatchPosTrack)) {
        ctx.Fail("light " + std::string(name) + ": its target has no placement track (No anim matrix)", lightLine);
        break;
      }
      const D3DXMATRIX aim = ReadMatrixBlock(lines);
      if (!FiniteMatrix(aim)) {
        ctx.Fail("light " + std::string(name) + ": its target's matrix is not finite", lines.lineNumber());
        break;
      }
      {
        const D3DXVECTOR3 target = ConvertPoint(Translation(aim));
        const D3DXVECTOR3 d = light.position - target;
        const float len = D3DXVec3Length(&d);
        light.targetDistance = len;
        if (len > 0) light.direction = d / len;
        light.plane[0] = light.direction.x;
        light.plane[1] = light.direction.y;
        light.plane[2] = light.direction.z;
        light.plane[3] = -D3DXVec3Dot(&light.direction, &light.position);
      }
    }
    if (fog.kind && light.type == 0 && light.attenuation == 1) {
      if (scene.fogVolumes.size() < kMaxFogVolumes) {
        fog.centre = light.position;
        fog.radius = light.attenEnd;
        fog.colour = colour;
        fog.density = fog.radius != 0 ? light.intensity * 255.0f / (2.0f * fog.radius) : 0.0f;
        scene.fogVolumes.push_back(fog);
      } else {
        ctx.Report("Too many fog volumes, skipped %s\n", name);
      }
    }
    if (NameHasPrefix(name, "smoke_")) {
      SmokeEmitter s;
      s.position = light.position;
      const size_t k = scene.smoke.size();
      if (k < EmitterInstances.size()) {
        auto e = std::make_unique<EmitterInstance>();
        e->setU8(0, 1);
        e->setU8(2, 4);
        e->setU32(4, colour);
        e->setI32(12, 500);
        e->setVec3(24, light.position);
        e->setVec3(36, D3DXVECTOR3(0, light.intensity, 0));
        e->setVec3(48, D3DXVECTOR3(0, 0.0005f, 0));
        e->setF32(60, light.attenEnd);
        e->setF32(64, 0.5f);
        EmitterInstances[k] = std::move(e);
        s.slot = int32_t(k);
      } else {
        ctx.Report("Too many smoke lights, skipped %s\n", name);
      }
      scene.smoke.push_back(s);
    }
    if (light.useLight != 0) {
      if (light.animationKind != -1) ++scene.dynamicLights;
      scene.lights.push_back(light);
    }
  }
  scene.flames.clear();
  for (size_t i = 0; i < kFlameSlots; ++i)
    if (FlameSources[i].kind() != 0) scene.flames.push_back(FlameSources[i]);
  lines.Rewind();
}

namespace {

struct Face {
  int32_t v[3];
  int32_t material, sub;
};

struct ObjectReader {
  ObjectReader(AseLines& l, MapScene& s, CompileContext& c) : lines(l), scene(s), ctx(c) {}
  AseLines& lines;
  MapScene& scene;
  CompileContext& ctx;
  uint32_t objectNumber = 0;
  uint32_t objectLine = 0;  // the file line that opens the object's block

  std::vector<D3DXVECTOR3> verts;
  std::vector<std::array<float, 2>> tverts;
  std::vector<Face> faces;
  std::vector<std::array<int32_t, 3>> tfaces;
  std::vector<D3DXVECTOR3> faceNormals;
  std::vector<std::array<D3DXVECTOR3, 3>> vertexNormals;

  void StaticModel(const char* name, long outer) {
    mapbuild::StaticModel rec;
    rec.path = ModelPath(name);
    uint32_t vertexCount = 0;
    rec.modelIndex = ctx.loadMesh ? ctx.loadMesh(rec.path, vertexCount) : -1;
    if (rec.modelIndex < 0) {
      rec.missing = 1;
      ctx.Report("No static mesh %s\n", rec.path.c_str());
      ctx.Warn("No static mesh", rec.path.c_str());
    } else {
      rec.vertexCount = vertexCount;
    }
    // Without its placement the model would stand at the scene's origin.
    if (!SearchInBlock(lines, outer, MatchPosTrack)) return Damaged(name, "it has no placement track (No anim matrix)", objectLine);
    rec.world = PlacedModelMatrix(ReadMatrixBlock(lines));
    if (!Finite(rec.world)) return Damaged(name, "its placement matrix is not finite");
    scene.statics.push_back(std::move(rec));
  }

  void DynamicModel(const char* name, long outer) {
    mapbuild::DynamicModel rec;
    rec.path = ModelPath(name);
    if (!SearchInBlock(lines, outer, MatchPosTrack)) return Damaged(name, "it has no placement track (No anim matrix)", objectLine);
    rec.world = PlacedModelMatrix(ReadMatrixBlock(lines));
    if (!Finite(rec.world)) return Damaged(name, "its placement matrix is not finite");
    scene.dynamics.push_back(std::move(rec));
  }

  void Problem(const char* message, const char* name) {
    ctx.Report("%s%s %s \n ", kStars, message, name);
    ctx.Warn(message, name);
  }

  // A damage that stops the compile, named with its object and the file line
  // it was found on (the current line unless given).
  void Damaged(const char* name, const std::string& what, uint32_t line = 0) {
    ctx.Fail("object " + std::string(name) + ": " + what, line ? line : lines.lineNumber());
  }

  // A count read from the file: negative, or more lines than the file has left.
  bool CountOk(const char* name, const char* what, int count, uint32_t limit, uint32_t line) {
    if (count < 0) {
      Damaged(name, std::string("negative ") + what + " count " + std::to_string(count), line);
      return false;
    }
    if (uint32_t(count) > limit || size_t(count) > lines.remaining()) {
      Damaged(name, std::string(what) + " count " + std::to_string(count) + " beyond the file", line);
      return false;
    }
    return true;
  }

  // The entries of the list the current line opens (the list a count line
  // promises); -1 (the compile failed) when it opens none.
  long List(const char* name, const char* keyword, const char* what) {
    const long entries = ListEntries(lines);
    if (entries < 0) Damaged(name, std::string("no ") + what + " list follows " + keyword);
    return entries;
  }

  // A count agrees with its list; false (the compile failed) when not. Told
  // once the entries both have were read, so that a damaged entry before the
  // list's end is named first.
  bool Agree(const char* name, const char* keyword, const char* what, int count, long entries, uint32_t countLine) {
    if (entries == count) return true;
    Damaged(name,
            std::string(keyword) + " says " + std::to_string(count) + ", its " + what + " list holds " +
                std::to_string(entries),
            countLine);
    return false;
  }

  static bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
  static bool Finite(const D3DXMATRIX& m) { return FiniteMatrix(m); }

  // Reads a count line "<keyword> N" as the current line; false (the compile
  // failed) when the line holds no such count.
  bool CountLine(const char* name, const char* keyword, const char* what, int& count, uint32_t& line) {
    const std::string format = std::string(" ") + keyword + " %d";
    line = lines.lineNumber();
    if (std::sscanf(lines.line(), format.c_str(), &count) == 1) return true;
    Damaged(name, std::string(keyword) + " is not where the mesh's " + what + " count belongs");
    return false;
  }

  void Mesh(const char* name, ObjectKind kind, long outer) {
    const bool portal = kind == ObjectKind::Portal || kind == ObjectKind::LightPortal || kind == ObjectKind::Mirror;
    const uint32_t objectFlags = ObjectPrefixFlags(name);
    char c;
    if (!SearchInBlock(lines, outer, [&](const char* l) { return std::sscanf(l, " *MESH %c", &c) == 1; })) return;
    int v = 0, f = 0;
    uint32_t vLine = 0, fLine = 0;
    lines.Skip(2);
    // The counts stand on the lines right after the mesh's time value; any
    // other line there is a damaged mesh, not an empty one. Every list that
    // follows holds as many entries as its count says.
    if (!CountLine(name, "*MESH_NUMVERTEX", "vertex", v, vLine)) return;
    lines.Next();
    if (!CountLine(name, "*MESH_NUMFACES", "face", f, fLine)) return;
    lines.Next();
    ctx.Report("object %u %s\n numverts %d \n numfaces %d \n", objectNumber, name, v, f);
    if (!CountOk(name, "vertex", v, kMaxObjectVertices, vLine) || !CountOk(name, "face", f, kMaxObjectFaces, fLine))
      return;
    const long vList = List(name, "*MESH_NUMVERTEX", "vertex");
    if (vList < 0) return;
    // A portal or mirror keeps its first four corners.
    const int readVerts = portal ? std::min(v, 4) : v;
    verts.assign(size_t(readVerts), D3DXVECTOR3(0, 0, 0));
    for (int i = 0; i < v && i < vList; ++i) {
      lines.Next();
      int index;
      float x = 0, y = 0, z = 0;
      if (std::sscanf(lines.line(), "%d%f%f%f", &index, &x, &y, &z) != 4)
        return Damaged(name, "vertex " + std::to_string(i) + " is not a vertex line");
      if (!Finite(D3DXVECTOR3(x, y, z))) return Damaged(name, "vertex " + std::to_string(i) + " is not a finite point");
      if (i < readVerts) verts[size_t(i)] = D3DXVECTOR3(x, y, z);
    }
    if (!Agree(name, "*MESH_NUMVERTEX", "vertex", v, vList, vLine)) return;
    lines.Skip(2);
    const long fList = List(name, "*MESH_NUMFACES", "face");
    if (fList < 0) return;
    faces.assign(size_t(f), Face{{0, 0, 0}, -1, -1});
    std::vector<uint8_t> faceOk(size_t(f), 1);
    for (int i = 0; i < f && i < fList; ++i) {
      lines.Next();
      int index;
      Face& face = faces[size_t(i)];
      const int n = std::sscanf(lines.line(), "%d%d%d%d%d%d", &index, &face.v[0], &face.v[1], &face.v[2],
                                &face.material, &face.sub);
      if (n < 4) return Damaged(name, "face " + std::to_string(i) + " is not a face line");
      for (int k = 0; k < 3; ++k)
        if ((face.v[k] < 0 || face.v[k] >= readVerts) && !portal)
          return Damaged(name, "face " + std::to_string(i) + " names vertex " + std::to_string(face.v[k]) +
                                   " of " + std::to_string(readVerts));
        else if (face.v[k] < 0 || face.v[k] >= readVerts)
          faceOk[size_t(i)] = 0;
      const int32_t sub = face.sub == -1 ? 0 : face.sub;
      if (n >= 5 && (face.material < -1 || face.material >= int32_t(kMaterialMapSide) || sub < 0 ||
                     sub >= int32_t(kMaterialMapSide)))
        return Damaged(name, "face " + std::to_string(i) + " names material " + std::to_string(face.material) +
                                 "/" + std::to_string(sub) + ", out of range");
    }
    if (!Agree(name, "*MESH_NUMFACES", "face", f, fList, fLine)) return;
    // Texture vertices and faces.
    lines.Skip(2);
    int t = 0;
    uint32_t tLine = 0;
    if (!CountLine(name, "*MESH_NUMTVERTEX", "texture vertex", t, tLine)) return;
    lines.Next();
    ctx.Report("nutverts %d \n", t);
    if (!CountOk(name, "texture vertex", t, kMaxObjectVertices, tLine)) return;
    // Without texture vertices no texture vertex list may follow either.
    long tList = 0;
    if (t > 0 || IsKeyword(lines.line(), "*MESH_TVERTLIST")) {
      tList = List(name, "*MESH_NUMTVERTEX", "texture vertex");
      if (tList < 0) return;
    }
    tverts.assign(size_t(t), {0.0f, 0.0f});
    tfaces.assign(size_t(f), {0, 0, 0});
    if (t > 0 || tList > 0) {
      for (int i = 0; i < t && i < tList; ++i) {
        lines.Next();
        int index;
        float u = 0, w = 0;
        if (std::sscanf(lines.line(), "%d%f%f", &index, &u, &w) != 3)
          return Damaged(name, "texture vertex " + std::to_string(i) + " is not a texture vertex line");
        if (!std::isfinite(u) || !std::isfinite(w))
          return Damaged(name, "texture vertex " + std::to_string(i) + " is not finite");
        tverts[size_t(i)] = {u, 1.0f - w};
      }
      if (!Agree(name, "*MESH_NUMTVERTEX", "texture vertex", t, tList, tLine)) return;
      lines.Skip(2);
      int g = 0;
      uint32_t gLine = 0;
      if (!CountLine(name, "*MESH_NUMTVFACES", "texture face", g, gLine)) return;
      lines.Next();
      ctx.Report("numtfaces %d \n", g);
      if (!CountOk(name, "texture face", g, kMaxObjectFaces, gLine)) return;
      const long gList = List(name, "*MESH_NUMTVFACES", "texture face");
      if (gList < 0) return;
      for (int i = 0; i < g && i < gList; ++i) {
        lines.Next();
        int index;
        std::array<int32_t, 3> tf{0, 0, 0};
        if (std::sscanf(lines.line(), "%d%d%d%d", &index, &tf[0], &tf[1], &tf[2]) != 4)
          return Damaged(name, "texture face " + std::to_string(i) + " is not a texture face line");
        if (i < f) tfaces[size_t(i)] = tf;
      }
      if (!Agree(name, "*MESH_NUMTVFACES", "texture face", g, gList, gLine)) return;
      lines.Skip(2);
    } else if (!portal) {
      Problem("Warning !!! No Texture coords", name);
    }
    // Normals: a face normal line and its three vertex normal lines for each
    // face, and no more.
    faceNormals.assign(size_t(f), D3DXVECTOR3(0, 0, 0));
    vertexNormals.assign(size_t(f), {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)});
    int fi = 0;
    D3DXVECTOR3 n;
    auto faceNormal = [&](const char* l) { return std::sscanf(l, " *MESH_FACENORMAL %d%f%f%f", &fi, &n.x, &n.y, &n.z) == 4; };
    if (FindInBlock(lines, outer, faceNormal)) {
      const long normalsDepth = lines.depthBefore();
      for (int i = 0; i < f; ++i) {
        if (i > 0) {
          lines.Next();
          if (!faceNormal(lines.line()))
            return Damaged(name, "the normals list holds no normal for face " + std::to_string(i) + " of " +
                                     std::to_string(f));
        }
        std::array<D3DXVECTOR3, 3> vn{};
        for (int k = 0; k < 3; ++k) {
          lines.Next();
          int index;
          if (std::sscanf(lines.line(), "%d%f%f%f", &index, &vn[size_t(k)].x, &vn[size_t(k)].y, &vn[size_t(k)].z) != 4)
            return Damaged(name, "face " + std::to_string(i) + " lacks a vertex normal line");
          if (!Finite(vn[size_t(k)])) return Damaged(name, "a vertex normal is not finite");
        }
        if (!Finite(n)) return Damaged(name, "a face normal is not finite");
        if (fi >= 0 && fi < f) {
          faceNormals[size_t(fi)] = n;
          vertexNormals[size_t(fi)] = vn;
        }
      }
      lines.Next();
      if (lines.depth() >= normalsDepth)
        return Damaged(name, "the normals list holds more than the normals of its " + std::to_string(f) + " faces");
    } else {
      Problem("Error, No normals", name);
    }
    D3DXMATRIX m;
    if (SearchInBlock(lines, outer, MatchPosTrack)) {
      m = ReadMatrixBlock(lines);
    } else {
      // Without its placement the object would land at the scene's origin.
      return Damaged(name, "it has no placement track (No anim matrix)", objectLine);
    }
    if (!Finite(m)) return Damaged(name, "its placement matrix is not finite");

    if (portal) {
      // A portal's faces mark their materials used all the same.
      for (size_t i = 0; i < faces.size(); ++i) {
        const int32_t sub = faces[i].sub == -1 ? 0 : faces[i].sub;
        if (!faceOk[i] || faces[i].material < 0 || faces[i].material >= int32_t(kMaterialMapSide) || sub < 0 ||
            sub >= int32_t(kMaterialMapSide))
          continue;
        const int32_t entry = scene.MaterialEntry(uint32_t(faces[i].material), uint32_t(sub));
        if (entry >= 0 && size_t(entry) < scene.materials.size()) scene.materials[size_t(entry)].used = 1;
      }
      Portal(kind, m, faceOk);
      return;
    }
    Triangles(name, m, faceOk, objectFlags);
  }

  // The quad of a portal or mirror from its first two triangles: the second
  // triangle's own corner goes between the two shared ones, in the first
  // triangle's winding.
  void Portal(ObjectKind kind, const D3DXMATRIX& m, const std::vector<uint8_t>& faceOk) {
    std::array<int32_t, 4> order{0, 1, 2, 3};
    if (faces.size() >= 2 && faceOk[0] && faceOk[1]) {
      const Face& a = faces[0];
      const Face& b = faces[1];
      int other = -1, shared = 0;
      for (int k = 0; k < 3; ++k) {
        bool inA = false;
        for (int j = 0; j < 3; ++j) inA |= b.v[k] == a.v[j];
        if (inA) ++shared; else other = b.v[k];
      }
      if (shared == 2 && other >= 0) {
        for (int k = 0; k < 3; ++k) {
          const int32_t x = a.v[k], y = a.v[(k + 1) % 3];
          bool xs = false, ys = false;
          for (int j = 0; j < 3; ++j) xs |= b.v[j] == x, ys |= b.v[j] == y;
          if (xs && ys) {
            order = {a.v[(k + 2) % 3], x, other, y};
            break;
          }
        }
      }
    }
    MapPortal p;
    for (int k = 0; k < 4; ++k) {
      D3DXVECTOR3 corner(0, 0, 0);
      if (order[size_t(k)] >= 0 && size_t(order[size_t(k)]) < verts.size()) corner = verts[size_t(order[size_t(k)])];
      D3DXVECTOR3 w;
      D3DXVec3TransformCoord(&w, &corner, &m);
      p.corners[size_t(k)] = ConvertPoint(w);
    }
    if (kind == ObjectKind::Mirror) {
      scene.mirrors.push_back(p);
    } else {
      p.kind = kind == ObjectKind::LightPortal ? 1 : 0;
      scene.portals.push_back(p);
    }
  }

  static D3DXVECTOR3 Direction(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 w, u;
    D3DXVec3TransformNormal(&w, &v, &m);
    D3DXVec3Normalize(&u, &w);
    return ConvertPoint(u);
  }

  void Triangles(const char* name, const D3DXMATRIX& m, const std::vector<uint8_t>& faceOk, uint32_t objectFlags) {
    MapGeometry& tri = scene.triangles;
    const size_t firstTriangle = tri.polygons.size();
    bool noMaterialReported = false, badFaceReported = false;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (!faceOk[i]) {
        if (!badFaceReported) Problem("Error, face index out of range", name);
        badFaceReported = true;
        continue;
      }
      if (tri.polygons.size() >= kMaxSceneTriangles) {
        Problem("Error, too many triangles", name);
        break;
      }
      const Face& face = faces[i];
      MapPolygon poly;
      const int32_t sub = face.sub == -1 ? 0 : face.sub;
      if (face.material >= int32_t(kMaterialMapSide)) {
        ctx.Report("Material number > 255 %s\n", name);
        ctx.Warn("Material number > 255", name);
      }
      if (sub >= int32_t(kMaterialMapSide)) {
        ctx.Report("Sub Material number > 255 %s\n", name);
        ctx.Warn("Sub Material number > 255", name);
      }
      int32_t entry = -1;
      if (face.material >= 0 && face.material < int32_t(kMaterialMapSide) && sub >= 0 && sub < int32_t(kMaterialMapSide))
        entry = scene.MaterialEntry(uint32_t(face.material), uint32_t(sub));
      if (entry >= 0 && size_t(entry) < scene.materials.size()) {
        MapMaterial& mat = scene.materials[size_t(entry)];
        mat.used = 1;
        poly.material = uint16_t(entry);
        poly.flags = mat.flags | objectFlags;
      } else {
        poly.material = 0;
        poly.flags = objectFlags;
        // One line for each such face, as the designers expect to count them.
        ctx.Report("%sWarning !!! No Material %s \n ", kStars, name);
        if (!noMaterialReported) ctx.Warn("Warning !!! No Material", name);
        noMaterialReported = true;
      }
      poly.flags &= ~kPolyQuad;
      poly.normal = Direction(faceNormals[i], m);
      for (int k = 0; k < 3; ++k) poly.vertexNormals[size_t(k)] = Direction(vertexNormals[i][size_t(k)], m);
      poly.vertexNormals[3] = poly.vertexNormals[2];
      poly.firstVertex = tri.VertexCount();
      for (int k = 0; k < 3; ++k) {
        D3DXVECTOR3 w;
        D3DXVec3TransformCoord(&w, &verts[size_t(face.v[k])], &m);
        tri.positions.push_back(ConvertPoint(w));
        MapTexCoord tc;
        const int32_t ti = tfaces[i][size_t(k)];
        if (ti >= 0 && size_t(ti) < tverts.size()) {
          tc.u = tverts[size_t(ti)][0];
          tc.v = tverts[size_t(ti)][1];
        }
        tri.texCoords.push_back(tc);
      }
      tri.polygons.push_back(poly);
    }
    DisableDegenerate(name, firstTriangle);
  }

  // Lines (zero-area triangles) and doubled triangles of one object are
  // disabled; of two triangles with the same corners the later one is kept.
  void DisableDegenerate(const char* name, size_t first) {
    MapGeometry& tri = scene.triangles;
    const size_t count = tri.polygons.size() - first;
    auto corner = [&](size_t t, int k) -> const D3DXVECTOR3& { return tri.positions[tri.polygons[t].firstVertex + size_t(k)]; };
    auto bits = [](float f) {
      if (f == 0) f = 0;  // -0 and +0 are the same corner
      uint32_t b;
      std::memcpy(&b, &f, 4);
      return b;
    };
    auto cornerHash = [&](const D3DXVECTOR3& p) {
      uint64_t h = bits(p.x);
      h = h * 0x9E3779B97F4A7C15ull ^ bits(p.y);
      h = h * 0x9E3779B97F4A7C15ull ^ bits(p.z);
      return h * 0xC2B2AE3D27D4EB4Full;
    };
    // Order-free key of a triangle's corners.
    auto key = [&](size_t t) { return cornerHash(corner(t, 0)) + cornerHash(corner(t, 1)) + cornerHash(corner(t, 2)); };
    auto same = [&](size_t a, size_t b) {
      for (int i = 0; i < 3; ++i) {
        bool found = false;
        for (int j = 0; j < 3 && !found; ++j) found = corner(a, i) == corner(b, j);
        if (!found) return false;
      }
      for (int j = 0; j < 3; ++j) {
        bool found = false;
        for (int i = 0; i < 3 && !found; ++i) found = corner(a, i) == corner(b, j);
        if (!found) return false;
      }
      return true;
    };
    std::unordered_multimap<uint64_t, size_t> later;
    std::vector<uint8_t> doubled(count, 0);
    for (size_t i = count; i-- > 0;) {
      const size_t t = first + i;
      const uint64_t k = key(t);
      auto range = later.equal_range(k);
      for (auto it = range.first; it != range.second; ++it)
        if (same(t, it->second)) {
          doubled[i] = 1;
          break;
        }
      later.emplace(k, t);
    }
    for (size_t i = 0; i < count; ++i) {
      const size_t t = first + i;
      const D3DXVECTOR3 e1 = corner(t, 1) - corner(t, 2), e2 = corner(t, 0) - corner(t, 2);
      D3DXVECTOR3 cross, unit;
      D3DXVec3Cross(&cross, &e1, &e2);
      D3DXVec3Normalize(&unit, &cross);
      if (unit.x == 0 && unit.y == 0 && unit.z == 0) {
        tri.polygons[t].enabled = 0;
        ctx.Report("%sWarning !!! Полигон линия %s \n ", kStars, name);
      } else if (doubled[i]) {
        tri.polygons[t].enabled = 0;
        ctx.Report("%sWarning !!! Сдвоенный полигон %s \n ", kStars, name);
      }
    }
  }

  void Read() {
    lines.Rewind();
    for (uint32_t k = 0; k < scene.objectCount && !ctx.failed(); ++k) {
      objectNumber = k;
      if (!Search(lines, IsGeomObject)) break;
      // The object's lines are those of the block its first line opens.
      const long outer = lines.depthBefore();
      objectLine = lines.lineNumber();
      lines.Next();
      Name name;
      ScanName(lines.line(), " *NODE_NAME %255s", name);
      const ObjectKind kind = ObjectKindOf(name);
      if (kind == ObjectKind::Static)
        StaticModel(name, outer);
      else if (kind == ObjectKind::Dynamic)
        DynamicModel(name, outer);
      else
        Mesh(name, kind, outer);
    }
  }
};

}  // namespace

void ReadObjects(AseLines& lines, MapScene& scene, CompileContext& ctx) {
  ObjectReader(lines, scene, ctx).Read();
  lines.Rewind();
}

// The scene's frames and its material list are read by searching their lines
// from the top of the file; without them the searches run to the end and the
// header and the materials would be whatever was read before. A scene without
// its *SCENE block (first and last frame) or without the count of its
// material list (a scene cut after a whole block with its count lines gone,
// not another exporter's) is refused, naming the line where the block belongs.
void CheckSceneAndMaterialHeads(AseLines& lines, CompileContext& ctx) {
  lines.Rewind();
  uint32_t firstBlock = 0, materialList = 0, lastLine = 0;
  bool firstFrame = false, lastFrame = false, materialCount = false;
  int n = 0;
  while (lines.Next()) {
    const char* l = lines.line();
    lastLine = lines.lineNumber();
    if (!firstBlock && l[0] == '*' && std::strchr(l, '{')) firstBlock = lastLine;
    if (!materialList && std::strncmp(l, "*MATERIAL_LIST", 14) == 0) materialList = lastLine;
    firstFrame = firstFrame || std::sscanf(l, "\t*SCENE_FIRSTFRAME %d", &n) == 1;
    lastFrame = lastFrame || (firstFrame && std::sscanf(l, "\t*SCENE_LASTFRAME %d", &n) == 1);
    materialCount = materialCount || std::sscanf(l, "\t*MATERIAL_COUNT %d", &n) == 1;
  }
  lines.Rewind();
  if (!firstFrame || !lastFrame)
    return ctx.Fail("the scene has no *SCENE block with its first and last frames", firstBlock ? firstBlock : 1);
  if (!materialCount)
    return ctx.Fail("the scene has no *MATERIAL_COUNT", materialList ? materialList : lastLine);
}

void ReadAseScene(const std::string& text, MapScene& scene, CompileContext& ctx) {
  // The flame slots a compile fills are emptied first.
  for (size_t i = 0; i < kFlameSlots; ++i) FlameSources[i].setKind(0);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return ctx.Fail("the scene file is empty");
  if (text.find("*3DSMAX_ASCIIEXPORT") == std::string::npos)
    return ctx.Fail("not an ASE scene (no *3DSMAX_ASCIIEXPORT line)");
  // Every block the file opens it closes, and its last line ends: a file cut
  // short leaves blocks open or its last line unended.
  std::string why;
  if (const uint32_t line = UnbalancedBlockLine(text, why)) return ctx.Fail(why, line);
  AseLines lines(text);
  CountSceneObjects(lines, scene);
  // A scene without any object is refused by the compiler on its own.
  if (scene.objectCount > 0) CheckSceneCounts(lines, scene, ctx);
  if (ctx.failed()) return;
  CheckSceneAndMaterialHeads(lines, ctx);
  if (ctx.failed()) return;
  ctx.Progress("Find Mirrors, Portals & Static Meshes");
  ReadSceneHeader(lines, scene, ctx);
  ctx.Progress("Find Materials");
  ReadMaterials(lines, scene, ctx);
  if (ctx.failed()) return;
  ctx.Progress("Find Lights");
  ReadLights(lines, scene, ctx);
  if (ctx.failed()) return;
  ctx.Progress("Find Objects");
  ReadObjects(lines, scene, ctx);
}

bool ReadCameraPath(const std::string& text, int32_t frames, std::vector<D3DXVECTOR3>& positions,
                    std::vector<D3DXQUATERNION>& rotations, CompileContext& ctx) {
  AseLines lines(text);
  positions.clear();
  rotations.clear();
  char c;
  bool found = false;
  while (!found && Search(lines, [&](const char* l) { return std::sscanf(l, "*CAMERAOBJECT %c", &c) == 1; })) {
    for (int k = 0; k < 3 && !found; ++k) {
      if (!lines.Next()) break;
      Name type;
      if (k >= 1 && ScanName(lines.line(), " *CAMERA_TYPE %255s", type)) {
        ctx.Report("камера %s \n ", type);
        found = std::strcmp(type, "Target") == 0 || std::strcmp(type, "Free") == 0;
      }
    }
  }
  if (!found || !Search(lines, MatchPosTrack)) return false;
  const int32_t n = std::max<int32_t>(0, std::min<int32_t>(frames, 1 << 20));
  for (int32_t i = 0; i < n; ++i) {
    const D3DXMATRIX m = ReadMatrixBlock(lines);
    positions.push_back(ConvertPoint(Translation(m)));
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    rotations.push_back(q);
  }
  return true;
}

}  // namespace mapbuild
