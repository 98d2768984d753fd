/*
 * Turns name prefixes into material and object settings, and keeps the scene's table of materials.
 * Prefix tests and digit reads both count from the character after the opening quote, so the
 * positions used here skip that quote. Prefix flags replace one another instead of adding up,
 * which makes the order of the tests and of the table rows part of the result. AddMapMaterial does
 * not look at prefixes, so they must be applied to a candidate before it is added; what it returns
 * is an index into scene.materials.
 */
#include "MapBuild/MapMaterials.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace mapbuild {

bool NameHasPrefix(const char* name, const char* prefix) {
  // An empty name must stop here, because name + 1 would lie past its terminator. A name shorter
  // than the prefix fails at its own terminator.
  if (!name || !*name) return false;
  return strncasecmp(name + 1, prefix, std::strlen(prefix)) == 0;
}

int NameNumber(const char* name, int first, int count) {
  if (!name || !*name) return 0;
  const char* body = name + 1;
  const int len = int(std::strlen(body));
  // The zeroed buffer keeps the copied characters terminated, and atoi stops at the first
  // non-digit. In water_10_250_040, first 9 and count 3 give 250; an absent number gives 0.
  char digits[16] = {};
  int n = 0;
  for (int i = first; i < first + count && i < len && n < 15; ++i) digits[n++] = body[i];
  return std::atoi(digits);
}

namespace {

// Scroll speeds from four positions: u direction, v direction, then the first
// of three digits for the u speed and for the v speed.
void ReadScroll(const char* name, MapMaterial& m, int du, int dv, int su, int sv) {
  // A direction digit other than 0 is positive; 0, a letter or a missing character is negative.
  // Speeds are in thousandths: water_10_250_040 gives scrollU 0.25 and scrollV -0.04.
  const float signU = NameNumber(name, du, 1) != 0 ? 1.0f : -1.0f;
  const float signV = NameNumber(name, dv, 1) != 0 ? 1.0f : -1.0f;
  m.scrollU = signU * float(NameNumber(name, su, 3)) / 1000.0f;
  m.scrollV = signV * float(NameNumber(name, sv, 3)) / 1000.0f;
}

struct PrefixFlags {
  const char* prefix;
  uint32_t flags;
};

// Later entries win over earlier ones.
const PrefixFlags kMaterialFlags[] = {
    {"caustic_", 0x20},          {"nolight_", 0x400000},      {"caustic1_", 0x4000},
    {"no_shadow", 0x80},         {"dirt_", 0x800},            {"no_cast_shadow", 0x10},
    {"ambient_", 0x2080},        {"2x2_", 0x8},               {"low2_", 0x2},
    {"low4_", 0x20000},          {"low8_", 0x40000},          {"low2_phong_", 0x8002},
    {"low4_phong_", 0x28000},    {"low8_phong_", 0x48000},    {"phong_", 0x8000},
    {"hi2_", 0x40000},           {"hi4_", 0x4},               {"hi8_", 0x80000},
    {"hi2_phong_", 0x48000},     {"hi4_phong_", 0x8004},      {"hi8_phong_", 0x88000},
    {"collide_", 0x100000},      {"glass_", 0x300000},
};

// A longer prefix must stand after the shorter one it begins with: low_phong_no_shadow_ also
// matches low_ and low_phong_, and ends with 0x8082 only because its row comes last of the three.
const PrefixFlags kObjectFlags[] = {
    {"nolight_", 0x400000},        {"low_", 0x2},
    {"low_phong_", 0x8002},        {"low_phong_no_shadow_", 0x8082},
    {"low_no_shadow_", 0x82},      {"hi_", 0x8004},
    {"2x2_", 0x8},                 {"verylow_", 0x10000},
    {"verylow_phong_", 0x18000},   {"terrain", 0x9000},
    {"terrain_low_", 0x9002},      {"phong_", 0x8000},
    {"no_shadow", 0x80},           {"no_cast_shadow", 0x10},
    {"no_cast_no_shadow", 0x90},   {"nocollide_", 0x100},
    {"no_collide_", 0x800000},     {"2x2_no_collide_", 0x800004},
    {"phong_no_collide_", 0x808000}, {"hi_no_collide_", 0x808004},
    {"verylow_no_collide_", 0x810000},
};

}  // namespace

// The positions passed to ReadScroll follow from the length of the prefix: water_ has 6
// characters, so 6 and 7 hold the directions, 9 to 11 the u speed and 13 to 15 the v speed, with 8
// and 12 skipped.
void ApplyMaterialPrefixes(const char* name, MapMaterial& m) {
  if (NameHasPrefix(name, "no_shade_scroll_")) {
    ReadScroll(name, m, 16, 17, 19, 23);
    m.flags = 0x80;
  }
  if (NameHasPrefix(name, "scroll_")) ReadScroll(name, m, 7, 8, 10, 14);
  if (NameHasPrefix(name, "water_")) {
    ReadScroll(name, m, 6, 7, 9, 13);
    m.blend = 5;
  }
  // Such a name has matched water_ as well, so this test must come second to replace the speeds
  // read at the shorter prefix's positions.
  if (NameHasPrefix(name, "water_sin")) {
    ReadScroll(name, m, 10, 11, 13, 17);
    m.flags = 0x40;
    m.blend = 5;
  }
  // A match replaces the whole flag word; without one m.flags stays as it was.
  for (const PrefixFlags& p : kMaterialFlags)
    if (NameHasPrefix(name, p.prefix)) m.flags = p.flags;
}

uint32_t ObjectPrefixFlags(const char* name) {
  uint32_t flags = 0;
  for (const PrefixFlags& p : kObjectFlags)
    if (NameHasPrefix(name, p.prefix)) flags = p.flags;
  return flags;
}

// None of these prefixes begins another, so the order of the tests does not matter.
ObjectKind ObjectKindOf(const char* name) {
  if (NameHasPrefix(name, "portal")) return ObjectKind::Portal;
  if (NameHasPrefix(name, "light_portal")) return ObjectKind::LightPortal;
  if (NameHasPrefix(name, "mirror")) return ObjectKind::Mirror;
  if (NameHasPrefix(name, "static")) return ObjectKind::Static;
  if (NameHasPrefix(name, "dynamic")) return ObjectKind::Dynamic;
  return ObjectKind::Geometry;
}

std::string TwinPath(const std::string& texture) {
  // The dot is searched after the last slash of either kind, so folder names may hold dots:
  // maps/v1.2/wall.old.tga gives maps/v1.2/wall.dds.
  const size_t slash = texture.find_last_of("/\\");
  const size_t dot = texture.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot == std::string::npos) return std::string();
  return texture.substr(0, dot + 1) + "dds";
}

namespace {

// Paths compare without case, numbers exactly. A new field that sets materials apart must be
// compared here too, or materials differing only in it would share an entry.
bool Identical(const MapMaterial& a, const MapMaterial& b) {
  return strcasecmp(a.texture.c_str(), b.texture.c_str()) == 0 && a.blend == b.blend &&
         a.culling == b.culling && a.flags == b.flags && a.selfIllum == b.selfIllum &&
         a.scrollU == b.scrollU && a.scrollV == b.scrollV && a.specularMode == b.specularMode &&
         a.specularLevel == b.specularLevel && a.layerKind == b.layerKind &&
         strcasecmp(a.layerTexture.c_str(), b.layerTexture.c_str()) == 0 &&
         strcasecmp(a.normalMap.c_str(), b.normalMap.c_str()) == 0 && a.detail == b.detail &&
         a.envBump == b.envBump && a.bumpCubeAlpha == b.bumpCubeAlpha && a.lightmapScrollOff == b.lightmapScrollOff &&
         a.parallaxScale == b.parallaxScale && a.normalMapRate == b.normalMapRate &&
         a.specularPower == b.specularPower && a.specularMask == b.specularMask;
}

}  // namespace

uint16_t AddMapMaterial(MapScene& scene, MapMaterial candidate, const std::string& texture,
                        CompileContext& ctx) {
  candidate.texture = texture.substr(0, 243);  // the loader's own fields start at 244
  // This search runs before the capacity test, so a match is still found when the table is full.
  if (!(candidate.flags & kMaterialUnshared))
    for (size_t i = 0; i < scene.materials.size(); ++i)
      if (Identical(scene.materials[i], candidate)) return uint16_t(i);

  // The twin is loaded for each blend mode but 0 and 5, yet its texels count only for 0xFF. If it
  // cannot be loaded, the mode stays as it is.
  if (candidate.blend != 0 && candidate.blend != 5 && ctx.loadTwin) {
    const std::string twin = TwinPath(candidate.texture);
    TwinImage image;
    if (!twin.empty() && ctx.loadTwin(twin, image) && candidate.blend == 0xFF) {
      // The first half-transparent texel ends the scan; what was seen before
      // it decides.
      bool transparent = false, opaque = false;
      for (uint32_t argb : image.texels) {
        const uint32_t a = argb >> 24;
        if (a < 8)
          transparent = true;
        else if (a > 0xF8)
          opaque = true;
        else
          break;
      }
      // Alphas 0, 255, 128 keep 0xFF, since both kinds came before the 128; 0, 128, 255 give 4,
      // and so does a fully opaque image.
      candidate.blend = (transparent && opaque) ? 0xFF : 4;
    }
  }

  if (scene.materials.size() >= kMaxMaterials) {
    // Reported once; every further material shares the last entry.
    if (!scene.materialOverflow) {
      scene.materialOverflow = true;
      if (ctx.warn) ctx.warn("Zyn", "Error Materials>65535");
      ctx.Report("Error Materials>65535\n");
    }
    return uint16_t(kMaxMaterials - 1);
  }
  scene.materials.push_back(candidate);
  return uint16_t(scene.materials.size() - 1);
}

}  // namespace mapbuild
