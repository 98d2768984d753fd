// Writes the start-up data of the game folder that we author ourselves: the
// shared effect textures, the water caustics, the default lightmaps, the HUD image sheet, the
// crosshair and cursors, the logo and menu clips and the text tables of the
// options and map-build dialogs, the items' icons and texts, the particle
// textures and the bullet sounds. Run by the build: kavel_datagen <game folder>.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "App/Config.h"
#include "Platform/Image/ImageCodec.h"
#include "Platform/Input/DirectInput.h"
#include "Platform/Video/VideoWriter.h"
#include "generators/datagen/HudPictures.h"
#include "generators/datagen/FrontEndPictures.h"
#include "generators/datagen/MapPictures.h"
#include "generators/itemgen/ItemData.h"

namespace {

std::string g_root;
bool g_ok = true;
// The game's font for the words in the interface pictures (set by main).
const datagen::TextPainter* g_words = nullptr;

using Texel = std::function<uint32_t(int x, int y)>;  // 0xAARRGGBB

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path p = std::filesystem::path(g_root) / name;
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  FILE* f = std::fopen(p.string().c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "kavel_datagen: cannot write %s\n", p.string().c_str());
    g_ok = false;
  }
  if (f) std::fclose(f);
}

void WriteImage(const std::string& name, int w, int h, const Texel& texel) {
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = uint32_t(w);
  img.height = uint32_t(h);
  img.surfaces.emplace_back(size_t(w) * h * 4);
  uint8_t* p = img.surfaces[0].data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 4) {
      const uint32_t c = texel(x, y);
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = uint8_t(c >> 24);
    }
  auto ends = [&](const char* ext) { return name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0; };
  const D3DXIMAGE_FILEFORMAT format = ends(".bmp") ? D3DXIFF_BMP : ends(".tga") ? D3DXIFF_TGA : D3DXIFF_DDS;
  // A DDS picture holds its whole mip chain, made by the same filter the game
  // would run at load: a texture loaded with its chain takes the file's levels
  // as they are, one loaded with fewer levels drops the rest.
  if (format == D3DXIFF_DDS && !D3DXBuildMipChain(img, 0)) {
    std::fprintf(stderr, "kavel_datagen: cannot filter %s\n", name.c_str());
    g_ok = false;
    return;
  }
  std::vector<uint8_t> bytes;
  if (!D3DXEncodeImage(img, format, bytes)) {
    std::fprintf(stderr, "kavel_datagen: cannot encode %s\n", name.c_str());
    g_ok = false;
    return;
  }
  WriteFile(name, bytes);
}

uint32_t Argb(int a, int r, int g, int b) {
  auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// A small repeatable noise in 0..255.
int Noise(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return int((h ^ (h >> 16)) & 0xFF);
}

// 0 at the centre of a w x h image, 1 at its edge circle.
float Radius(int x, int y, int w, int h) {
  const float dx = (x + 0.5f) / w * 2 - 1, dy = (y + 0.5f) / h * 2 - 1;
  return std::sqrt(dx * dx + dy * dy);
}

void EffectTextures() {
  WriteImage("textures/eff/gray.bmp", 32, 32, [](int, int) { return Argb(255, 128, 128, 128); });
  WriteImage("textures/trasser.bmp", 64, 16, [](int x, int y) {
    const int v = 255 - std::abs(y * 2 - 15) * 16;
    return Argb(255, v, v * (64 + x) / 128, v / 3);
  });
  WriteImage("textures/eff/laser.bmp", 64, 16, [](int, int y) {
    const int v = 255 - std::abs(y * 2 - 15) * 17;
    return Argb(255, v, v / 6, v / 6);
  });
  WriteImage("textures/eff/laser_noise.bmp", 64, 64, [](int x, int y) {
    const int n = Noise(x, y, 1);
    return Argb(255, n, n, n);
  });
  // One eye across the picture (the eye pass projects it once onto each of a
  // head's two eye polygons, whose corners touch the edge circle): a black
  // pupil in the middle, a blue-grey iris with a darker ring at its edge, the
  // white eyeball and a dark outline from 0.8 of the radius out, which also
  // fills the corners that the gaze may shift onto the eye. The pass doubles
  // the texture times the lit colour.
  WriteImage("textures/glaz.bmp", 64, 64, [](int x, int y) {
    const float r = Radius(x, y, 64, 64);
    if (r < 0.26f) return Argb(255, 6, 6, 8);
    if (r < 0.50f) {
      const int streak = Noise(int(std::atan2(float(y) - 31.5f, float(x) - 31.5f) * 10.0f), 0, 3) / 16;
      return Argb(255, 40 + streak, 80 + streak, 118 + streak);
    }
    if (r < 0.56f) return Argb(255, 22, 40, 62);
    if (r < 0.80f) return Argb(255, 236, 234, 226);
    return Argb(255, 30, 18, 12);
  });
  auto fire = [](int seed) {
    return [seed](int x, int y) {
      const float r = Radius(x, y, 64, 64);
      const int v = r > 1 ? 0 : int((1 - r) * (200 + Noise(x / 4, y / 4, seed) / 5));
      return Argb(v, v, v * 2 / 3, v / 5);
    };
  };
  WriteImage("textures/fire00.dds", 64, 64, fire(0));
  WriteImage("textures/fire01.bmp", 64, 64, fire(1));
  WriteImage("textures/fire02.bmp", 64, 64, fire(2));
  WriteImage("textures/fire03.bmp", 64, 64, fire(3));
  WriteImage("textures/eff/fire_01.bmp", 64, 64, fire(4));
  WriteImage("textures/eff/fired.dds", 64, 64, fire(5));
  WriteImage("textures/eff/ligh1.bmp", 64, 64, [](int x, int y) {
    const int d = std::abs(x - 32 - int(8 * std::sin(y * 0.3f)));
    const int v = d > 6 ? 0 : 255 - d * 40;
    return Argb(255, v * 3 / 4, v * 3 / 4, v);
  });
  WriteImage("textures/eff/sky1.bmp", 256, 256, [](int x, int y) {
    const int n = Noise(x / 16, y / 16, 7) / 8;
    return Argb(255, 90 + y / 8 + n, 130 + y / 6 + n, 200 + n);
  });
  // "textures/white_alpha.dds", the deferred pass's occlusion map while ambient
  // occlusion is off, is all white and ships in data/: it is not written here.
}

// The water caustics: two looping sets of 32 frames of bright wavy lines
// ("textures/caustic/caustNN.tga", "caust_01_NN.tga"), each a sum of three
// travelling waves whose phases turn once over the set so that frame 31 leads
// into frame 0; and the flame distortion map, whose blue channel the ps 1.x
// path turns into offsets.
void CausticTextures() {
  constexpr int kSize = 64;
  constexpr float kTwoPi = 6.2831853f;
  for (int set = 0; set < 2; ++set)
    for (int frame = 0; frame < 32; ++frame) {
      char name[64];
      std::snprintf(name, sizeof name,
                    set == 0 ? "textures/caustic/caust%02d.tga" : "textures/caustic/caust_01_%02d.tga", frame);
      const float t = kTwoPi * float(frame) / 32.0f;
      WriteImage(name, kSize, kSize, [&](int x, int y) {
        const float u = kTwoPi * float(x) / kSize, v = kTwoPi * float(y) / kSize;
        const float k = set == 0 ? 1.0f : 2.0f;
        const float w = std::sin(k * u + 2 * v + t) + std::sin(3 * u - k * v - t) + std::sin(2 * u + 3 * v + 2 * t);
        // Bright where the waves meet: a narrow ridge around their sum's peaks.
        const float ridge = std::max(0.0f, 1.0f - std::fabs(w - 1.5f));
        const int c = int(40 + 215 * ridge * ridge);
        return Argb(255, c, c, c);
      });
    }
  WriteImage("textures/eff/shader_02.dds", 128, 128, [](int x, int y) {
    const int b = 128 + int(100 * std::sin(x * 0.19f) * std::cos(y * 0.23f));
    return Argb(255, 128, 128, b);
  });
}

// The textures the demo meshes name (data/models): the crate's planks, the
// demo person's clothes and skin, the soldier's uniform and the wreck's burns.
void ModelTextures() {
  WriteImage("textures/models/crate.dds", 64, 64, [](int x, int y) {
    const bool edge = x < 4 || y < 4 || x >= 60 || y >= 60;
    const int grain = Noise(x / 2, y, 11) / 12;
    return edge ? Argb(255, 90, 60, 30) : Argb(255, 170 + grain, 120 + grain, 60);
  });
  WriteImage("textures/models/figure.dds", 64, 64, [](int x, int y) {
    const int shade = Noise(x, y, 23) / 16;
    if (y < 16) return Argb(255, 210 + shade, 170 + shade, 140 + shade);  // skin
    if (y < 40) return Argb(255, 60 + shade, 90 + shade, 60 + shade);     // jacket
    return Argb(255, 50 + shade, 50 + shade, 70 + shade);                 // trousers
  });
  // The soldier's uniform: one saturated green that nothing else in the demo
  // uses, so that a picture shows where the soldier is.
  WriteImage("textures/models/soldier.dds", 64, 64, [](int, int) { return Argb(255, 24, 230, 40); });
  // The generator's wreck: charred metal glowing red through its cracks.
  WriteImage("textures/models/wreck.dds", 64, 64, [](int x, int y) {
    const int n = Noise(x, y, 37);
    return n > 200 ? Argb(255, 200, 40, 10) : Argb(255, 70 + n / 16, 22, 14);
  });
}

// The multiplayer player types' pictures (scripts/mplayer/mpconfig.xml): per
// type a skin, two coloured skins (red, blue) and two coloured avatars, each
// one flat colour.
void MultiplayerTextures() {
  const struct {
    const char* name;
    uint8_t r, g, b;
  } pictures[] = {{"skin_a", 90, 110, 70},      {"skin_a_red", 200, 40, 40},   {"skin_a_blue", 40, 60, 200},
                  {"avatar_a_red", 220, 60, 60}, {"avatar_a_blue", 60, 80, 220}, {"skin_b", 110, 90, 70},
                  {"skin_b_red", 180, 30, 30},  {"skin_b_blue", 30, 40, 180},  {"avatar_b_red", 200, 50, 50},
                  {"avatar_b_blue", 50, 70, 200}};
  for (const auto& p : pictures)
    WriteImage(std::string("textures/mplayer/") + p.name + ".dds", 32, 32,
               [&p](int, int) { return Argb(255, p.r, p.g, p.b); });
}

// The blood splats shown over the screen when the hero is hit: a red blot,
// its place and shape varying with the picture.
void DamageSplats() {
  for (int i = 1; i <= 7; ++i) {
    WriteImage("textures/damage/Damage_splat_" + std::to_string(i) + ".dds", 128, 128, [i](int x, int y) {
      const float r = Radius(x + 4 * i - 16, y - 3 * i + 12, 128, 128) + float(Noise(x / 8, y / 8, 40 + i)) / 1024.0f;
      const int a = r > 0.9f ? 0 : int(220 * (0.9f - r) / 0.9f);
      return Argb(a, 150 + a / 4, 10, 10);
    });
  }
  // The rotated hit flashes: an eight-sector wedge pointing up from the centre
  // (game mode 1), and the HUD's damage picture with its flash, a red arc, at
  // texels (311, 20), 184 x 183 (game mode 3).
  WriteImage("textures/damage/damage_sector.dds", 256, 256, [](int x, int y) {
    const float dx = float(x - 128), dy = float(128 - y), r = std::sqrt(dx * dx + dy * dy);
    const bool wedge = dy > 0 && std::fabs(dx) < dy * 0.41f && r > 70 && r < 124;
    return wedge ? Argb(int(255 * (r - 70) / 54), 230, 30, 20) : Argb(0, 0, 0, 0);
  });
  WriteImage("textures/damage/damage_hud.dds", 512, 256, [](int x, int y) {
    if (x < 311 || x >= 311 + 184 || y < 20 || y >= 20 + 183) return Argb(0, 0, 0, 0);
    const float dx = float(x - 403), dy = float(111 - y), r = std::sqrt(dx * dx + dy * dy);
    return dy > 0 && r > 60 && r < 90 ? Argb(220, 230, 30, 20) : Argb(0, 0, 0, 0);
  });
}

void Lightmaps() {
  auto flat = [](int v) { return [v](int, int) { return Argb(255, v, v, v); }; };
  WriteImage("textures/lmaps/map01.bmp", 32, 32, flat(255));
  WriteImage("textures/lmaps/light01.bmp", 32, 32, flat(200));
  WriteImage("textures/lmaps/map0.bmp", 32, 32, flat(255));
  WriteImage("textures/lmaps/map1.bmp", 32, 32, flat(160));
  WriteImage("textures/lmaps/map10.bmp", 32, 32, flat(128));
  // The wound marks on persons: a dark red blot fading to nothing well inside
  // the picture's edge (the wound triangles clamp their texture coordinates,
  // so the edge texels reach to the triangles' borders).
  WriteImage("textures/lmaps/map22.bmp", 32, 32, [](int x, int y) {
    const float r = Radius(x, y, 32, 32) * 1.4f + Noise(x / 2, y / 2, 22) / 2048.0f;
    return Argb(r >= 1 ? 0 : int(235 * (1 - r * r)), 110, 8, 8);
  });
  WriteImage("textures/decals/blood_dec.dds", 64, 64, [](int x, int y) {
    const float r = Radius(x, y, 64, 64) + Noise(x / 4, y / 4, 9) / 1024.0f;
    return Argb(r > 1 ? 0 : int(230 * (1 - r * r)), 120, 8, 8);
  });
}

// The map compiler's radiosity pictures: the shading picture and the day,
// night and indoor sky sets (loaded with the pass, the gathering view draws its
// own gradient sky), and the occlusion texture its ambient-occlusion view draws
// near surfaces with (the grey of the default darkest occlusion, 64).
void RadiosityTextures() {
  const std::string tech = "textures/rovozir_01/tech/";
  WriteImage(tech + "00_radshade_00.bmp", 8, 8, [](int, int) { return Argb(255, 128, 128, 128); });
  const struct {
    const char* set;
    int top[3], bottom[3];
  } skies[] = {{"day", {150, 190, 240}, {90, 80, 60}},
               {"night", {10, 14, 40}, {6, 6, 10}},
               {"indoor", {60, 60, 60}, {30, 30, 30}}};
  for (const auto& sky : skies) {
    const auto shade = [](const int* c) { return [c](int, int) { return Argb(255, c[0], c[1], c[2]); }; };
    WriteImage(tech + sky.set + "_top.bmp", 8, 8, shade(sky.top));
    WriteImage(tech + sky.set + "_frn.bmp", 8, 8, [&sky](int, int y) {
      const float t = float(y) / 7.0f;
      return Argb(255, int(sky.top[0] + t * (sky.bottom[0] - sky.top[0])),
                  int(sky.top[1] + t * (sky.bottom[1] - sky.top[1])),
                  int(sky.top[2] + t * (sky.bottom[2] - sky.top[2])));
    });
    WriteImage(tech + sky.set + "_bak.bmp", 8, 8, shade(sky.bottom));
  }
  WriteImage("textures/ambient_occlusion.bmp", 8, 8, [](int, int) { return Argb(255, 64, 64, 64); });
}

// The in-play pictures with their words and digits (HudPictures.cpp: the HUD
// sheet, the crosshair, the digit counter, the HUDs' pictures), then the gas
// mask's view, the menu cursor, the logo and the use icons.
void HudSheet() {
  static const datagen::TextPainter text(KAVEL_DATAGEN_FONT);
  if (!text.Ok()) {
    std::fprintf(stderr, "kavel_datagen: cannot open the font %s\n", KAVEL_DATAGEN_FONT);
    g_ok = false;
  }
  datagen::WriteHudPictures(
      [](const std::string& name, const datagen::Canvas& c) { WriteImage(name, c.Width(), c.Height(), c.Texel()); },
      text);
  // The gas mask's view: dark at the edges, clear in two lenses.
  WriteImage("textures/Interface/protivogaz.dds", 1024, 768, [](int x, int y) {
    const float l = Radius(x - 200, y, 624, 768), r = Radius(x + 200, y, 624, 768);
    const float lens = std::min(l, r);
    return Argb(lens < 0.8f ? 0 : lens > 1 ? 255 : int((lens - 0.8f) * 5 * 255), 8, 10, 8);
  });
  WriteImage("textures/Interface/CURSORS/cursor_base.dds", 32, 32,
             [](int x, int y) { return x <= y && x + y / 2 < 24 ? Argb(255, 240, 240, 240) : Argb(0, 0, 0, 0); });
  WriteImage("textures/Interface/hflogo.dds", 64, 64, [](int x, int y) {
    const float r = Radius(x, y, 64, 64);
    return r > 1 ? Argb(0, 0, 0, 0) : Argb(255, 40, 90 + int(100 * r), 40);
  });
  auto icon = [](int shape) {
    return [shape](int x, int y) {
      const float r = Radius(x, y, 32, 32);
      const bool mark = shape == 0 ? std::abs(x - y) < 3 : shape == 1 ? std::abs(x - 16) < 3 : std::abs(y - 16) < 3;
      if (r > 1) return Argb(0, 0, 0, 0);
      return mark ? Argb(255, 250, 250, 250) : Argb(160, 40, 60, 40);
    };
  };
  WriteImage("textures/Interface/CURSORS/icon_take.dds", 32, 32, icon(0));
  WriteImage("textures/Interface/CURSORS/icon_stranglehold.dds", 32, 32, icon(1));
  WriteImage("textures/Interface/CURSORS/icon_use.dds", 32, 32, icon(2));
}

// Short uncompressed clips: a bar sweeping over a gradient. The two intro
// films (trigger actions 81 and 82) run 3 s each: the first in red, the second
// in teal.
void Clips() {
  struct Clip {
    const char* name;
    int frames;
    int r, g, b;
  } clips[] = {
      {"video/logo.avi", 4, 40, 140, 60}, {"video/logo2.avi", 4, 60, 60, 150}, {"video/menu.avi", 30, 30, 50, 40},
      {"video/01.avi", 60, 110, 70, 30}, {"video/intro1.avi", 45, 150, 30, 40},
      {"video/intro2.avi", 45, 30, 130, 140}};
  for (const Clip& c : clips) {
    const bool ok = WriteVideoClip(std::filesystem::path(g_root) / c.name, 128, 96, 15, c.frames,
                                   [&c](int f, std::vector<uint8_t>& px) {
                                     const int bar = f * 128 / c.frames;
                                     for (int y = 0; y < 96; ++y)
                                       for (int x = 0; x < 128; ++x) {
                                         uint8_t* p = &px[(size_t(y) * 128 + x) * 3];
                                         const int lift = std::abs(x - bar) < 6 ? 100 : y;
                                         p[0] = uint8_t(std::min(255, c.b + lift));
                                         p[1] = uint8_t(std::min(255, c.g + lift));
                                         p[2] = uint8_t(std::min(255, c.r + lift));
                                       }
                                   });
    if (!ok) {
      std::fprintf(stderr, "kavel_datagen: cannot write %s\n", c.name);
      g_ok = false;
    }
  }
}

// Story video 1's dialog lines (the demo platform's video, 4 s): dialog line 0
// from 0.3 to 1.8 s, line 1 from 2 to 3.8 s.
void StoryVideoLines() {
  const std::string text =
      "START_TIME 0.3\r\nEND_TIME 1.8\r\nDIALOG 0\r\n"
      "START_TIME 2.0\r\nEND_TIME 3.8\r\nDIALOG 1\r\n";
  WriteFile("video/01.txt", std::vector<uint8_t>(text.begin(), text.end()));
}

// A UTF-16 text table: the mark, then "<id> <text>" lines ending in CR LF.
void WriteTextTable(const std::string& name, const std::vector<std::pair<int, std::u16string>>& lines) {
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  auto put = [&bytes](const std::u16string& s) {
    for (char16_t c : s) bytes.push_back(uint8_t(c)), bytes.push_back(uint8_t(c >> 8));
  };
  for (const auto& l : lines) {
    const std::string id = std::to_string(l.first) + " ";
    put(std::u16string(id.begin(), id.end()) + l.second + u"\r\n");
  }
  WriteFile(name, bytes);
}

// The weapon names of game mode 3's HUD (its pictures are written with the
// HUD sheet).
void HeroHudTextures() {
  WriteTextTable("txt/weapons.txt",
                 {{1, u"Grenade launcher"}, {2, u"CASE assault rifle"}, {3, u"Sniper rifle"}, {4, u"Varka assault rifle"},
                  {5, u"Beam rifle"}, {6, u"Laser gun"}, {7, u"Gauss rifle"}, {8, u"Impulse rifle"},
                  {9, u"Rocket launcher"}, {10, u"Submachine gun"}, {11, u"Pistol"}, {12, u"D4 laser gun"}});
}

void Texts() {
  WriteTextTable("txt/init.txt", {{0, u"Run benchmark"},
                                  {1, u"Display settings"},
                                  {2, u"Resolution"},
                                  {3, u"Refresh rate"},
                                  {4, u"32-bit colour"},
                                  {5, u"Triple buffering"},
                                  {7, u"Texture detail"},
                                  {8, u"Reflections"},
                                  {9, u"Texture compression"},
                                  {10, u"Bump mapping"},
                                  {11, u"Bump mapping level"},
                                  {12, u"Scene post-processing"},
                                  {13, u"Character shadows"},
                                  {14, u"Shading quality"},
                                  {15, u"Soft shadows"},
                                  {16, u"Object shadows"},
                                  {17, u"Sky"},
                                  {18, u"Gamma"},
                                  {19, u"View distance"},
                                  {20, u"Texture filtering"},
                                  {21, u"Anisotropy"},
                                  {22, u"Texture quality"},
                                  {23, u"Bump quality"},
                                  {24, u"Lighting quality"},
                                  {25, u"Antialiasing"},
                                  {26, u"Sound settings"},
                                  {27, u"Sound on"},
                                  {28, u"Hardware acceleration"},
                                  {29, u"EAX on"},
                                  {30, u"Music on"},
                                  {31, u"Music volume"},
                                  {32, u"Effects volume"},
                                  {33, u"Sound volume"},
                                  {34, u"Windowed"},
                                  {35, u"Physics"},
                                  {36, u"HDR effects"},
                                  {37, u"Parallax mapping"},
                                  {38, u"Options shown"},
                                  {39, u"Enable video"},
                                  {40, u"Deferred renderer"},
                                  {41, u"HDR quality"}});
  const char* presets =
      "0 Day\r\nAMBIENT_R 150\r\nAMBIENT_G 150\r\nAMBIENT_B 140\r\nSKY_R 255\r\nSKY_G 250\r\nSKY_B 230\r\n"
      "1 Dusk\r\nAMBIENT_R 90\r\nAMBIENT_G 70\r\nAMBIENT_B 80\r\nSKY_R 255\r\nSKY_G 150\r\nSKY_B 90\r\n"
      "2 Night\r\nAMBIENT_R 30\r\nAMBIENT_G 35\r\nAMBIENT_B 60\r\nSKY_R 80\r\nSKY_G 90\r\nSKY_B 140\r\n"
      "3 Indoor\r\nAMBIENT_R 70\r\nAMBIENT_G 70\r\nAMBIENT_B 70\r\nSKY_R 0\r\nSKY_G 0\r\nSKY_B 0\r\n";
  WriteFile("txt/radiosity.txt", std::vector<uint8_t>(presets, presets + std::char_traits<char>::length(presets)));
}

// The particle textures of the emitters: soft round sprites, the alpha fading
// to the edge.
void ParticleTextures() {
  auto sprite = [](int r, int g, int b, float hardness, int seed) {
    return [=](int x, int y) {
      const float d = Radius(x, y, 32, 32);
      const float a = d > 1 ? 0 : std::pow(1 - d, hardness) * (0.75f + Noise(x / 2, y / 2, seed) / 1020.0f);
      return Argb(int(255 * a), r, g, b);
    };
  };
  WriteImage(itemdata::kSmokeTexture, 32, 32, sprite(200, 200, 200, 1.0f, 11));
  WriteImage(itemdata::kSparkTexture, 32, 32, sprite(255, 230, 150, 3.0f, 12));
  WriteImage(itemdata::kBloodTexture, 32, 32, sprite(160, 10, 10, 1.5f, 13));
  WriteImage(itemdata::kFireTexture, 32, 32, sprite(255, 170, 60, 1.5f, 14));
  WriteImage(itemdata::kBubbleTexture, 32, 32, sprite(220, 240, 255, 0.5f, 15));
  WriteImage(itemdata::kDustTexture, 32, 32, sprite(170, 150, 120, 1.0f, 16));
}

// The tools' icons (a frame and a shape of the tool's colour), the default icon
// and "txt/tools.txt".
void ToolData() {
  struct Icon {
    const char* file;
    uint32_t colour;
  };
  const Icon icons[] = {{"tools/icons/tool_0001.dds", 0xFF606060},   {"tools/icons/tool_9907.dds", 0xFF405040},
                        // The hero's rifle as a pick-up; the mutant hero's bare hands.
                        {"tools/icons/tool_0007.dds", 0xFF405040},   {"tools/icons/tool_9901.dds", 0xFFC09070},
                        {"tools/icons/tool_0020.dds", 0xFFA08020},   {"tools/icons/tool_0100.dds", 0xFF2060C0},
                        {"tools/icons/global_icon.dds", 0xFF808080}, {"tools/icons/tool_9950.dds", 0xFF604020},
                        {"tools/icons/tool_9951.dds", 0xFFC02020},   {"tools/icons/tool_0040.dds", 0xFF506030},
                        {"tools/icons/tool_0041.dds", 0xFF30A060},   {"tools/icons/tool_9960.dds", 0xFF506030},
                        {"tools/icons/tool_9961.dds", 0xFF30A060},   {"tools/icons/tool_0200.dds", 0xFF9F05AD},
                        {"tools/icons/tool_0201.dds", 0xFF705030},   {"tools/icons/tool_0202.dds", 0xFF80A0C0},
                        {"tools/icons/tool_0802.dds", 0xFF20C040},   {"tools/icons/tool_0030.dds", 0xFFE04040},
                        {"tools/icons/tool_0002.dds", 0xFF705030},   {"tools/icons/tool_9902.dds", 0xFF705030},
                        // The yard gunners' grenade launcher, mortar, bow and flare pistol.
                        {"tools/icons/tool_0203.dds", 0xFF607030},   {"tools/icons/tool_0204.dds", 0xFF506070},
                        {"tools/icons/tool_0206.dds", 0xFF806040},   {"tools/icons/tool_0207.dds", 0xFFC06020},
                        // The power-ups of the player's levels.
                        {"tools/icons/tool_0801.dds", 0xFFE03030},   {"tools/icons/tool_0806.dds", 0xFF30A0E0},
                        {"tools/icons/tool_0809.dds", 0xFFE0E030},   {"tools/icons/tool_0811.dds", 0xFFE08030},
                        {"tools/icons/tool_0814.dds", 0xFFE030A0},   {"tools/icons/tool_0818.dds", 0xFF6060A0},
                        // The hero's close-up focus (slot group 7).
                        {"tools/icons/tool_0124.dds", 0xFFA0E0E0}};
  for (const Icon& icon : icons)
    WriteImage(icon.file, 64, 32, [&](int x, int y) {
      const bool frame = x < 2 || y < 2 || x > 61 || y > 29;
      const bool shape = x > 8 && x < 56 && y > 12 && y < 20;
      return frame ? 0xFFFFFFFFu : shape ? icon.colour : 0x40000000u;
    });
  WriteFile("txt/tools.txt", itemdata::ToolTexts());
}

// The bullet sounds, 16-bit mono waves at 22050 Hz: the fly-by whistles
// "sounds/predmet/zar_9mm/bfly/bfly_00.wav" to "bfly_07.wav" (short loops of
// falling tones), and impact sounds "hit_00.wav" to "hit_03.wav" under the
// "steps/<material>/" folders of the five impact sets (zar_9mm, zar_rip,
// zar_hand, zar_truba, zar_bita) for the materials of "txt/materialnum.txt".
// An impact is a decaying noise burst whose colour follows the material.
void WriteWave(const std::string& name, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> w;
  auto put16 = [&w](uint32_t v) { w.push_back(uint8_t(v)), w.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  auto tag = [&w](const char* t) { w.insert(w.end(), t, t + 4); };
  const uint32_t bytes = uint32_t(samples.size() * 2);
  tag("RIFF"), put32(36 + bytes), tag("WAVE"), tag("fmt "), put32(16), put16(1), put16(1), put32(22050), put32(44100),
      put16(2), put16(16), tag("data"), put32(bytes);
  for (int16_t v : samples) put16(uint16_t(v));
  WriteFile(name, w);
}

// As many variants as the loaders take (they stop at the first missing one and
// log it): eight fly-by whistles, four impacts of each set and material.
constexpr int kFlyByVariants = 8, kImpactVariants = 4;

void CombatSounds() {
  for (int variant = 0; variant < kFlyByVariants; ++variant) {
    std::vector<int16_t> fly(4410);
    for (size_t i = 0; i < fly.size(); ++i) {
      const double t = double(i) / 22050.0;
      fly[i] = int16_t(6000 * std::sin(6.2831853 * (1400 - 90 * variant - 2000 * t) * t) * std::sin(3.14159 * t / 0.2));
    }
    WriteWave("sounds/predmet/zar_9mm/bfly/bfly_0" + std::to_string(variant) + ".wav", fly);
  }
  const char* const materials[] = {"default", "concrete", "metal", "wood", "grass", "glass"};
  const char* const sets[] = {"zar_9mm", "zar_rip", "zar_hand", "zar_truba", "zar_bita"};
  uint32_t seed = 12345;
  for (int m = 0; m < 6; ++m)
    for (int s = 0; s < 5; ++s)
      for (int variant = 0; variant < kImpactVariants; ++variant) {
        std::vector<int16_t> hit(2205 + 441 * s);
        float low = 0;
        const float smooth = 0.15f + 0.15f * float(m % 3) + 0.05f * float(variant);
        for (size_t i = 0; i < hit.size(); ++i) {
          seed = seed * 1103515245u + 12345u;
          const float noise = float(int((seed >> 16) & 0x7FFF) - 16384) / 16384.0f;
          low += (noise - low) * smooth;
          hit[i] = int16_t(20000 * low * std::exp(-float(i) / (300.0f + 60.0f * float(m))));
        }
        WriteWave(std::string("sounds/predmet/") + sets[s] + "/steps/" + materials[m] + "/hit_0" +
                      std::to_string(variant) + ".wav",
                  hit);
      }
}

// Game mode 4's tools manager: the hints shown while the hero looks at a
// special subject ("txt/tools_up.txt", the line of the tool id below 9900:
// the wall mine 9950, the large health kit 9951) and the whistle that calls
// the AI ("sounds/objects/whistle/whistle.wav", two short rising blasts).
void ToolsManagerData() {
  WriteTextTable("txt/tools_up.txt", {{50, u"Wall mine: take it, face a wall and use it to fix the mine"},
                                      {51, u"Large health kit: take it and use it to heal"}});
  std::vector<int16_t> whistle(11025);
  for (size_t i = 0; i < whistle.size(); ++i) {
    const double t = double(i) / 22050.0, blast = t < 0.2 ? t / 0.2 : (t - 0.3) / 0.2;
    const bool on = t < 0.2 || (t >= 0.3 && t < 0.5);
    whistle[i] = on ? int16_t(9000 * std::sin(6.2831853 * (2200 + 600 * blast) * t) * std::sin(3.14159 * blast)) : 0;
  }
  WriteWave("sounds/objects/whistle/whistle.wav", whistle);
}

// The hero's ability voices, 16-bit mono waves at 22050 Hz in the folder of each
// ability under "sounds/persons/VOICES_HERO/Tavek/specAbility/": "start.wav" (a
// short rising call), "process.wav" (a soft hum of whole cycles that loops
// without a click) and "end.wav" (a short falling call). Each ability has its
// own pitch.
void AbilityVoices() {
  struct Voice {
    const char* folder;
    double pitch;
  };
  const Voice voices[] = {{"FlashSpeed", 520}, {"X-Eye", 330}, {"TimeUp", 220}, {"MadWave", 150}};
  const double rate = 22050, twoPi = 6.2831853071795865;
  for (const Voice& v : voices) {
    const std::string folder = std::string("sounds/persons/VOICES_HERO/Tavek/specAbility/") + v.folder + "/";
    for (int rising = 1; rising >= 0; --rising) {
      std::vector<int16_t> call(6615);  // 0.3 s
      double phase = 0;
      for (size_t i = 0; i < call.size(); ++i) {
        const double t = double(i) / rate, along = t / 0.3;
        const double f = v.pitch * (rising ? 1 + along : 2 - along);
        phase += twoPi * f / rate;
        call[i] = int16_t(9000 * std::sin(phase) * std::sin(3.14159265 * along));
      }
      WriteWave(folder + (rising ? "start.wav" : "end.wav"), call);
    }
    // One second of the hum, its frequencies whole numbers of cycles per second.
    std::vector<int16_t> hum(22050);
    const double base = std::floor(v.pitch / 2);
    for (size_t i = 0; i < hum.size(); ++i) {
      const double t = double(i) / rate;
      hum[i] = int16_t(4000 * std::sin(twoPi * base * t) +
                       1500 * std::sin(twoPi * (base * 2 + 3) * t) * (0.6 + 0.4 * std::sin(twoPi * 2 * t)));
    }
    WriteWave(folder + "process.wav", hum);
  }
}

// A decaying noise burst: `seconds` long, its colour from `smooth` (0..1, low
// is dull), falling off over `decay` seconds, drawn from `seed`.
std::vector<int16_t> NoiseBurst(double seconds, float smooth, double decay, uint32_t seed, float loudness = 16000) {
  std::vector<int16_t> out(size_t(seconds * 22050));
  float low = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const float noise = float(int((seed >> 16) & 0x7FFF) - 16384) / 16384.0f;
    low += (noise - low) * smooth;
    out[i] = int16_t(loudness * low * std::exp(-double(i) / 22050.0 / decay));
  }
  return out;
}

// A tone gliding from `from` to `to` Hz over `seconds`, faded in and out, with
// a touch of its second harmonic.
std::vector<int16_t> Glide(double seconds, double from, double to, float loudness = 9000) {
  std::vector<int16_t> out(size_t(seconds * 22050));
  double phase = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double along = double(i) / double(out.size());
    phase += 6.2831853071795865 * (from + (to - from) * along) / 22050.0;
    const double envelope = std::sin(3.14159265 * along);
    out[i] = int16_t(loudness * envelope * (0.8 * std::sin(phase) + 0.2 * std::sin(2 * phase)));
  }
  return out;
}

// A loop of whole cycles (no click where it wraps): a low hum under a slow
// swell, `seconds` long.
std::vector<int16_t> Hum(double seconds, double base, float loudness = 5000) {
  std::vector<int16_t> out(size_t(seconds * 22050));
  const double twoPi = 6.2831853071795865;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / 22050.0;
    out[i] = int16_t(loudness * (0.7 * std::sin(twoPi * base * t) + 0.3 * std::sin(twoPi * (base * 3) * t)) *
                     (0.75 + 0.25 * std::sin(twoPi * t / seconds)));
  }
  return out;
}

std::string Two(int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", n);
  return digits;
}

// The demo's ambience: the level's air loop and its four drips, room B's hum
// and its four ticks, and room C's machine; room C's object turret's shot.
void DemoAmbientSounds() {
  uint32_t seed = 4242;
  const std::string folder = "sounds/ambience/";
  WriteWave(folder + "demo_air.wav", NoiseBurst(4.0, 0.02f, 4.0, seed += 13, 3000));
  WriteWave(folder + "room_b_hum.wav", Hum(3.0, 50, 4000));
  WriteWave(folder + "machine.wav", Hum(2.0, 85, 6000));
  for (int n = 0; n < 4; ++n) {
    WriteWave(folder + "demo_drip" + Two(n) + ".wav", Glide(0.12, 1400 + 150 * n, 700 + 80 * n, 9000));
    WriteWave(folder + "room_b_tick" + Two(n) + ".wav", NoiseBurst(0.05, 0.3f, 0.02, seed += 13, 14000));
  }
  WriteWave("sounds/predmet/turret/turret_shot.wav", NoiseBurst(0.3, 0.5f, 0.06, seed += 13, 22000));
}

// Every other sound the demo names, synthesised (16-bit mono waves at 22050
// Hz), each set with as many variants as its loader takes:
// - the persons' weapon sounds of sound set 0 under "sounds/persons/weapon/0000/":
//   four shots "fire_NN.wav" and "afire_NN.wav" (a sharp crack), and the
//   one-off sounds (stops, draws, reloads, the firing loop's start, loop and end);
// - the hero's footsteps and landing ("sounds/persons/hero/steps/global/" and the
//   demo floor's "steps/default/": "step_01.wav" to "step_04.wav", "jump.wav"),
//   his screams "hscream1.wav" to "hscream4.wav", the water's loop and splash;
// - the pick-up, the jumping mine, the explosions, the cases' clinks on the
//   floor (four each for 9 mm and 195x76), the placed models' impacts of each
//   material ("sounds/predmet/material_udar/NN/", three sets of four), the menu
//   clicks and the torch's crackle.
void DemoSounds() {
  uint32_t seed = 777;
  const std::string weapon = "sounds/persons/weapon/0000/";
  for (int n = 0; n < 4; ++n) {
    WriteWave(weapon + "fire_" + Two(n) + ".wav", NoiseBurst(0.25, 0.7f - 0.05f * float(n), 0.05, seed += 17, 24000));
    WriteWave(weapon + "afire_" + Two(n) + ".wav", NoiseBurst(0.2, 0.6f - 0.05f * float(n), 0.04, seed += 17, 24000));
  }
  const struct {
    const char* name;
    double from, to, seconds;
  } singles[] = {{"stop1", 300, 200, 0.1},       {"stop2", 320, 210, 0.1},       {"stop3", 340, 220, 0.1},
                 {"stop4", 360, 230, 0.1},       {"dost1", 500, 700, 0.15},      {"dost2", 520, 720, 0.15},
                 {"reld1", 900, 600, 0.12},      {"reld2", 800, 500, 0.12},      {"reld3", 1000, 700, 0.12},
                 {"reld4", 700, 900, 0.12},      {"reld5", 600, 800, 0.12},      {"areld", 850, 550, 0.15},
                 {"pfire", 200, 120, 0.2},       {"fire_start", 180, 220, 0.1},  {"fire_loop", 220, 220, 0.5},
                 {"fire_end", 220, 160, 0.15},   {"afire_start", 160, 200, 0.1}, {"afire_loop", 200, 200, 0.5},
                 {"afire_end", 200, 140, 0.15}};
  for (const auto& w : singles) WriteWave(weapon + w.name + "_00.wav", Glide(w.seconds, w.from, w.to));

  for (const char* floor : {"global", "default"}) {
    const std::string steps = std::string("sounds/persons/hero/steps/") + floor + "/";
    for (int n = 1; n <= 4; ++n)
      WriteWave(steps + "step_" + Two(n) + ".wav", NoiseBurst(0.12, 0.08f + 0.02f * float(n), 0.03, seed += 31, 12000));
    WriteWave(steps + "jump.wav", NoiseBurst(0.2, 0.06f, 0.05, seed += 31, 16000));
  }
  for (int n = 1; n <= 4; ++n)
    WriteWave("sounds/persons/hero/hscream" + std::to_string(n) + ".wav", Glide(0.4, 300 + 20 * n, 180));
  WriteWave("sounds/persons/VOICES_HERO/underwater_stereo_l.wav", Hum(2.0, 60));
  WriteWave("sounds/persons/VOICES_HERO/water_splash.wav", NoiseBurst(0.5, 0.3f, 0.15, seed += 31));

  WriteWave("sounds/predmet/pickup/mag4.wav", Glide(0.1, 1200, 1600));
  WriteWave("sounds/predmet/mine/mina_jump.wav", Glide(0.3, 200, 800));
  WriteWave("sounds/predmet/explosion/explosion_01.wav", NoiseBurst(1.2, 0.05f, 0.4, seed += 31, 30000));
  WriteWave("sounds/predmet/explosion/explosion_02.wav", NoiseBurst(1.0, 0.07f, 0.3, seed += 31, 30000));
  WriteWave("sounds/predmet/explosion/explosion_plazma.wav", Glide(0.6, 900, 150, 14000));
  WriteWave("sounds/predmet/explosion/watersplash.wav", NoiseBurst(0.6, 0.35f, 0.2, seed += 31));
  // The shots' fly-by voices, one variant each (looping; each is loaded into
  // eight copy blocks, and the sound device has a few hundred voices in all):
  // a rocket's roar, a plasma ball's hum and a needle's hiss.
  WriteWave("sounds/predmet/zar_rocket/bfly/bfly_00.wav", NoiseBurst(0.5, 0.1f, 0.5, seed += 31));
  WriteWave("sounds/predmet/zar_plazma/bfly/bfly_00.wav", Hum(0.5, 110));
  WriteWave("sounds/predmet/zar_igla/bfly/bfly_00.wav", Glide(0.3, 4000, 3600, 5000));
  for (const char* calibre : {"9mm", "195x76"})
    for (int n = 0; n < 4; ++n)
      WriteWave(std::string("sounds/predmet/gilza_hit/") + calibre + "/sound_" + Two(n) + ".wav",
                Glide(0.08, 3000 + 250 * n, 2600 + 250 * n, 6000));
  const char* const impactSets[] = {"sound_", "sound1_", "sound2_"};
  for (int material = 0; material < 32; ++material)
    for (int set = 0; set < 3; ++set)
      for (int n = 0; n < 4; ++n)
        WriteWave("sounds/predmet/material_udar/" + Two(material) + "/" + impactSets[set] + Two(n) + ".wav",
                  NoiseBurst(0.1, 0.1f + 0.02f * float(material % 8) + 0.05f * float(set), 0.025, seed += 13, 14000));
  for (const char* click : {"cancel2", "Bott1", "Bott2", "galka_on", "galka_off", "line1", "line2", "click1",
                            "08x_Base_Panel_off", "08x_Map_on", "08x_Map_off"})
    WriteWave(std::string("sounds/menu/") + click + ".wav", Glide(0.06, 1500, 1100, 7000));
  WriteWave("sounds/menu/scream.wav", Glide(0.5, 500, 200));
  WriteWave("sounds/ambient/flames/fackel_l_01.wav", NoiseBurst(1.0, 0.2f, 10.0, seed += 31, 5000));
}

}  // namespace

// The demo game's default settings ("saves/config_default.cfg", read while the
// player has no configuration of their own): the record's defaults with the
// music on, on a display with pixel shaders 1.1 (every display of our device
// has them; the options dialog sets the flag from the hardware). Every action
// a player binds in the options has its key: the built-in table's, and Tab for
// the objectives panel (31), Z for the zoom (34), G for dropping the weapon in
// hand (36), L for the launch (49), M for the map screen (42) and Insert, the
// built-in table's key of action 12, for the flashlight's switch (44). The handheld
// computer has no row there: it opens on the numeric pad's Enter, one of the
// keys the input rewrites every frame whatever the settings hold.
void DefaultConfig() {
  GameConfig = GameConfigData();
  std::fill(std::begin(ActionKeyTable), std::end(ActionKeyTable), uint8_t(0));
  ApplyDefaultActionKeys();
  ActionKeyTable[31] = DIK_TAB;
  ActionKeyTable[34] = DIK_Z;
  ActionKeyTable[36] = DIK_G;
  ActionKeyTable[42] = DIK_M;
  ActionKeyTable[44] = DIK_INSERT;
  ActionKeyTable[49] = DIK_L;
  GameConfig.pixelShader11 = 1;
  GameConfig.musicOn = 1;
  GameConfig.musicVolume = 80;
  const std::vector<uint8_t> record = ConfigRecordBytes(0);
  WriteFile("saves/config_default.cfg", record);
}

// The decal atlases and the water textures. Decals: "decals.dds" (8 x 8 cells
// of bullet marks, round dark holes with a lighter rim, their upper half the
// cells set 0 uses, the lower quarters sets 2 and 3), its height map
// "decals_parallax.dds", the blood atlas "blood_mal_01.dds" (2 x 2 splashes)
// and the big scorch marks "big.dds" (4 x 4) with "big_parallax.dds". Water:
// four animation frames "water000.dds" .. "water003.dds" (blue-green ripples
// shifting frame by frame), the environment-bump frame "waterebm000.dds" and
// the waves normal map "WATER/new/waves.dds".
void DecalAndWaterTextures() {
  auto atlas = [](int cells, int seed, int r, int g, int b) {
    return [=](int x, int y) {
      const int cell = 256 / cells;
      const float d =
          Radius(x % cell, y % cell, cell, cell) + Noise(x / 2, y / 2, seed + (x / cell) * 7 + y / cell) / 2048.0f;
      if (d > 0.9f) return Argb(0, r, g, b);
      const int alpha = d < 0.35f ? 255 : int(255 * (0.9f - d) / 0.55f);
      const int shade = d < 0.35f ? 20 : 90;
      return Argb(alpha, r * shade / 100, g * shade / 100, b * shade / 100);
    };
  };
  auto height = [](int cells) {
    return [=](int x, int y) {
      const int cell = 256 / cells;
      const int h = int(255 * std::min(1.0f, Radius(x % cell, y % cell, cell, cell)));
      return Argb(255, h, h, h);
    };
  };
  WriteImage("textures/decals/decals.dds", 256, 256, atlas(8, 21, 60, 55, 50));
  WriteImage("textures/decals/decals_parallax.dds", 256, 256, height(8));
  WriteImage("textures/decals/blood_mal_01.dds", 128, 128, [](int x, int y) {
    const float r = Radius(x % 64, y % 64, 64, 64) + Noise(x / 4, y / 4, 33) / 700.0f;
    return Argb(r > 1 ? 0 : int(240 * (1 - r * r)), 130, 6, 6);
  });
  WriteImage("textures/decals/big.dds", 256, 256, atlas(4, 45, 40, 36, 30));
  WriteImage("textures/decals/big_parallax.dds", 256, 256, height(4));
  for (int frame = 0; frame < 4; ++frame) {
    char name[64];
    std::snprintf(name, sizeof name, "textures/water/water%03d.dds", frame);
    WriteImage(name, 64, 64, [frame](int x, int y) {
      const float w = std::sin((x + 4 * frame) * 0.3927f) + std::sin((y + 2 * frame) * 0.3927f);
      return Argb(255, 20 + int(10 * w), 90 + int(25 * w), 140 + int(30 * w));
    });
  }
  WriteImage("textures/water/waterebm000.dds", 64, 64, [](int x, int y) {
    return Argb(255, 128 + int(40 * std::sin(x * 0.3927f)), 128 + int(40 * std::sin(y * 0.3927f)), 255);
  });
  WriteImage("textures/WATER/new/waves.dds", 64, 64, [](int x, int y) {
    return Argb(255, 128 + int(60 * std::cos(x * 0.19635f)), 128 + int(60 * std::cos(y * 0.19635f)), 230);
  });
}

// The demo projector's image ("textures/eff/projector_spot.bmp"): a warm
// round spot fading to black at its rim, with a cross of window bars.
void ProjectorTextures() {
  WriteImage("textures/eff/projector_spot.bmp", 64, 64, [](int x, int y) {
    const float r = Radius(x, y, 64, 64);
    const bool bar = std::abs(x - 32) < 2 || std::abs(y - 32) < 2;
    const int v = r > 1 || bar ? 0 : int(255 * (1 - r * r));
    return Argb(255, v, v * 15 / 16, v * 3 / 4);
  });
}

// The screen effects: the night vision's noise and the MadWave wave, sixteen
// frames of a ring that runs out from the centre (red and green the offsets
// about 128 along the ring's normal).
void ScreenEffectTextures() {
  WriteImage("textures/eff/night1.bmp", 128, 128, [](int x, int y) {
    const int n = Noise(x, y, 7) / 2 + Noise(x / 2, y / 2, 8) / 2;
    return Argb(255, n, n, n);
  });
  for (int frame = 0; frame < 16; ++frame) {
    char name[64];
    std::snprintf(name, sizeof name, "textures/volna/volna%04d.bmp", frame);
    WriteImage(name, 128, 128, [frame](int x, int y) {
      const float dx = (x + 0.5f) / 64 - 1, dy = (y + 0.5f) / 64 - 1;
      const float r = std::sqrt(dx * dx + dy * dy), ring = (frame + 1) / 16.0f;
      const float push = std::max(0.0f, 1 - std::abs(r - ring) * 10) * (1 - ring * 0.5f);
      const float nx = r > 0 ? dx / r : 0, ny = r > 0 ? dy / r : 0;
      return Argb(255, int(128 + 120 * push * nx), int(128 + 120 * push * ny), 128);
    });
  }
}

// The robot-tank command screen's label rectangles in "textures/corvath/titles.dds"
// (left, top, right, bottom; the unlit label grey-blue RGB 70, 90, 120, the lit one
// yellow RGB 240, 210, 60, single labels white), its two forms
// "textures/robot/form_00.dds" (opaque RGB 170, 60, 40) and "form_01.dds" (opaque
// RGB 150, 80, 40), and the check boxes of "textures/corvath/infoMenu.dds" (ticked
// 84, 470, 111, 497 green RGB 60, 200, 60; empty 51, 470, 77, 497 grey RGB 90, 90, 90).
uint32_t RobotLabelTexel(int x, int y) {
  struct Box {
    int l, t, r, b;
    int kind;  // 0 unlit, 1 lit, 2 single
  };
  static const Box boxes[] = {
      {0, 0, 180, 20, 0},     {0, 20, 180, 40, 1},    {0, 40, 180, 60, 0},    {0, 60, 180, 80, 1},
      {0, 80, 180, 100, 0},   {0, 100, 180, 120, 1},  {245, 160, 410, 180, 2}, {0, 630, 160, 670, 0},
      {0, 670, 160, 710, 1},  {0, 790, 210, 830, 0},  {0, 830, 210, 870, 1},  {0, 950, 200, 990, 0},
      {246, 120, 446, 160, 1}, {245, 40, 380, 60, 0}, {245, 60, 380, 80, 1},  {245, 0, 400, 20, 0},
      {245, 20, 400, 40, 1},  {0, 710, 65, 730, 0},   {0, 730, 65, 750, 1},   {0, 750, 65, 770, 0},
      {0, 770, 65, 790, 1},   {245, 180, 430, 200, 2}, {245, 200, 430, 220, 2}, {250, 220, 340, 240, 2},
      {250, 240, 315, 260, 2}};
  for (const Box& b : boxes)
    if (x >= b.l && x < b.r && y >= b.t && y < b.b)
      return b.kind == 0 ? Argb(255, 70, 90, 120) : b.kind == 1 ? Argb(255, 240, 210, 60) : Argb(255, 240, 240, 240);
  return Argb(0, 0, 0, 0);
}

void RobotScreenData() {
  WriteImage("textures/robot/form_00.dds", 512, 512, [](int, int) { return Argb(255, 170, 60, 40); });
  WriteImage("textures/robot/form_01.dds", 512, 512, [](int, int) { return Argb(255, 150, 80, 40); });
  // infoMenu.dds also holds the camera menu's panel (0, 0, 512, 374: RGB 35, 55, 90), its tab
  // backgrounds (unlit 20, 388, 212, 412: RGB 60, 70, 90; lit 228, 388, 420, 412: RGB 200, 170,
  // 60) and the capacity marker's six cells (140 + 60k, 435, 200 + 60k, 475: green shading to red).
  WriteImage("textures/corvath/infoMenu.dds", 512, 512, [](int x, int y) {
    if (x >= 84 && x < 111 && y >= 470 && y < 497) return Argb(255, 60, 200, 60);
    if (x >= 51 && x < 77 && y >= 470 && y < 497) return Argb(255, 90, 90, 90);
    if (y < 374) return Argb(255, 35, 55, 90);
    if (y >= 388 && y < 412 && x >= 20 && x < 212) return Argb(255, 60, 70, 90);
    if (y >= 388 && y < 412 && x >= 228 && x < 420) return Argb(255, 200, 170, 60);
    if (y >= 435 && y < 475 && x >= 140 && x < 500) {
      const int k = (x - 140) / 60;
      return Argb(255, 40 + 40 * k, 200 - 30 * k, 60);
    }
    return Argb(0, 0, 0, 0);
  });
  // The task marker: an orange square frame.
  WriteImage("textures/corvath/taskMarker.dds", 128, 128, [](int x, int y) {
    const bool frame = x < 10 || x >= 118 || y < 10 || y >= 118;
    return frame ? Argb(255, 250, 150, 40) : Argb(0, 0, 0, 0);
  });
  // The closed device's HUD icons: a lit (yellow) and an unlit (grey) screen
  // in a dark frame.
  for (const auto& [file, lit] : {std::pair<const char*, bool>{"textures/corvath/activeIcon.dds", true},
                                  std::pair<const char*, bool>{"textures/corvath/unactiveIcon.dds", false}}) {
    // A handheld computer seen from the front: its body, its screen (lit or
    // dark) with two lines of text on it, and three keys below the screen.
    datagen::Canvas icon(64, 64);
    icon.Button({8, 2, 48, 60}, datagen::Argb(255, 70, 75, 85), false, 2);
    const datagen::Box screen{13, 7, 38, 30};
    icon.FillBox(screen, lit ? datagen::Argb(255, 240, 210, 60) : datagen::Argb(255, 110, 110, 120));
    icon.Frame(screen, datagen::Argb(255, 20, 20, 25), 1);
    for (int line = 0; line < 2; ++line)
      icon.FillBox({17, 14 + 9 * line, 30 - 10 * line, 3},
                   lit ? datagen::Argb(255, 90, 60, 10) : datagen::Argb(255, 80, 80, 90));
    for (int key = 0; key < 3; ++key)
      icon.Button({14 + 13 * key, 44, 10, 10}, datagen::Argb(255, 150, 155, 165), false, 1);
    WriteImage(file, 64, 64, icon.Texel());
  }
  // The camera's lens: a white ring with a cross, transparent elsewhere.
  WriteImage("textures/corvath/lens.dds", 128, 128, [](int x, int y) {
    const int dx = x - 64, dy = y - 64, d2 = dx * dx + dy * dy;
    const bool ring = d2 >= 56 * 56 && d2 < 62 * 62, cross = (std::abs(dx) < 2 || std::abs(dy) < 2) && d2 < 20 * 20;
    return ring || cross ? Argb(255, 240, 240, 240) : Argb(0, 0, 0, 0);
  });
  const struct {
    const char* name;
    double hz, seconds;
  } tones[] = {{"moveUpDown", 700, 0.06}, {"newWindow", 520, 0.15}, {"changeCheckBoxState", 1200, 0.05},
               {"showData", 840, 0.12}, {"newFoto", 1500, 0.2}, {"deleteData", 300, 0.2},
               {"openCorvath", 660, 0.2}, {"closeCorvath", 440, 0.2}, {"newTask", 990, 0.1},
               {"helper", 880, 0.15}};
  for (const auto& t : tones) {
    std::vector<int16_t> wave(size_t(22050 * t.seconds));
    for (size_t i = 0; i < wave.size(); ++i) {
      const double s = double(i) / 22050.0, fade = 1.0 - double(i) / double(wave.size());
      wave[i] = int16_t(6000 * fade * std::sin(6.2831853 * t.hz * s));
    }
    WriteWave(std::string("sounds/objects/corvath/") + t.name + ".wav", wave);
  }
}

// The handheld's data items of the demo: the shared panels
// "textures/corvath/textBackground.dds" (opaque RGB 40, 100, 170) and
// "infoMenu_descrip.dds" (opaque RGB 30, 70, 120), the list titles
// "scripts/corvath/files.txt" (1 to 6 the demo items, 1001 to 1008 the
// camera's photos), a letter, notes and task texts, the hint at the hero's
// start, a picture of room C's plan and a recording.
void HandheldItemData() {
  WriteImage("textures/corvath/textBackground.dds", 512, 512, [](int, int) { return Argb(255, 40, 100, 170); });
  WriteImage("textures/corvath/infoMenu_descrip.dds", 512, 512, [](int, int) { return Argb(255, 30, 70, 120); });
  std::vector<std::pair<int, std::u16string>> titles = {
      {1, u"Letter from the gate"}, {2, u"Plan of room C"},   {3, u"Guard's recording"},
      {4, u"Plant notes"},          {5, u"Find the gate key"}, {6, u"Reprogram the robot"}};
  const char16_t* photoNames[8] = {u"Photo 1", u"Photo 2", u"Photo 3", u"Photo 4",
                                   u"Photo 5", u"Photo 6", u"Photo 7", u"Photo 8"};
  for (int i = 0; i < 8; ++i) titles.push_back({1001 + i, photoNames[i]});
  WriteTextTable("scripts/corvath/files.txt", titles);
  WriteTextTable("scripts/corvath/letter.txt", {{1, u"The gate opens at dusk. Bring the key\\nand tell no one."}});
  WriteTextTable("scripts/corvath/notes.txt", {{1, u"Room C holds the frozen robot. Its code is short."}});
  WriteTextTable("scripts/corvath/store_notes.txt", {{1, u"The store keeps the robot's orders. Its code is 42."}});
  // The hint at the hero's start (the run script's "addHelper").
  WriteTextTable("scripts/corvath/hint_handheld.txt",
                 {{1, u"Your handheld: keypad Enter opens it.\\nEscape closes this hint."}});
  WriteImage("scripts/corvath/plant.dds", 256, 256, [](int x, int y) {
    return (x / 32 + y / 32) % 2 ? Argb(255, 60, 140, 70) : Argb(255, 40, 90, 50);
  });
  WriteImage("scripts/corvath/store.dds", 256, 256, [](int x, int) {
    return x % 64 < 8 ? Argb(255, 200, 170, 90) : Argb(255, 70, 60, 50);
  });
  WriteTextTable("scripts/corvath/tasks.txt",
                 {{1, u"Find the key of the gate."}, {2, u"Give the robot in room C new orders."}});
  WriteImage("scripts/corvath/plan.dds", 512, 512, [](int x, int y) {
    const bool wall = x % 128 < 6 || y % 128 < 6;
    return wall ? Argb(255, 230, 230, 230) : Argb(255, 50, 60, 80);
  });
  std::vector<int16_t> wave(22050);
  for (size_t i = 0; i < wave.size(); ++i) {
    const double t = double(i) / 22050.0;
    wave[i] = int16_t(5000 * std::sin(6.2831853 * (300 + 80 * std::sin(6.2831853 * 3 * t)) * t));
  }
  WriteWave("sounds/objects/corvath/recording.wav", wave);
}

// The handheld computer's code lock: the panel "textures/corvath/UnlockGame2.dds"
// (its 256 x 142 top part opaque green, RGB 60, 160, 60, in a lighter frame),
// the title strip of "textures/corvath/titles.dds" (row 120 to 135, 142 wide),
// and the lock-code game's atlas "textures/corvath/UnlockGame.dds": the left,
// centre and right cell frames side by side at x 47, 97, 147 in the first 50
// rows, then the digits 0 to 8 in three rows of three 50 x 50 cells and the 9
// below the 0. Its sounds are short tones under "sounds/objects/corvath/".
void CorvathLockData() {
  WriteImage("textures/corvath/UnlockGame2.dds", 256, 256, [](int x, int y) {
    if (y >= 142) return Argb(0, 0, 0, 0);
    const bool frame = x < 3 || x >= 253 || y < 3 || y >= 139;
    return frame ? Argb(255, 150, 220, 150) : Argb(255, 60, 160, 60);
  });
  // The robot-tank screen's labels share the sheet (see RobotScreenData).
  datagen::Canvas titles(512, 1024);
  titles.Fill([](int x, int y) {
    if (y >= 120 && y < 135 && x < 142)
      return (x / 6 + y / 5) % 3 == 0 ? Argb(255, 230, 250, 230) : Argb(255, 30, 80, 30);
    // The camera menu's tab captions (rows 530 to 610) and its delete caption.
    if (x < 100 && y >= 530 && y < 610) return (y - 530) / 20 % 2 ? Argb(255, 240, 210, 60) : Argb(255, 70, 90, 120);
    if (x >= 250 && x < 360 && y >= 260 && y < 280) return Argb(255, 240, 240, 240);
    // The main menu's entries (normal and highlighted rows of 25 from row 200)
    // and the info menu's tabs (inactive and active rows of 20 from row 450).
    if (y >= 200 && y < 450 && x < 160) return ((y - 200) / 25) % 2 == 0 ? Argb(255, 180, 200, 220) : Argb(255, 255, 220, 60);
    if (y >= 450 && y < 530 && x < 150) return ((y - 450) / 20) % 2 == 0 ? Argb(255, 150, 150, 170) : Argb(255, 255, 255, 255);
    return RobotLabelTexel(x, y);
  });
  // The handheld main menu's entries (normal at 200 + 50 k, highlighted 25
  // below, 160 x 25) and the code lock's title strip, with their words.
  const char* const entries[5] = {"Files", "Info", "Rings", "Camera", "Tasks"};
  for (int k = 0; k < 5; ++k)
    for (int lit = 0; lit < 2; ++lit) {
      const datagen::Box b{0, 200 + 50 * k + 25 * lit, 160, 25};
      titles.Button(b, lit ? datagen::Argb(255, 240, 200, 60) : datagen::Argb(255, 40, 80, 130), false, 2);
      g_words->Draw(titles, entries[k], {b.x + 8, b.y, b.w - 8, b.h}, 18,
                    lit ? datagen::Argb(255, 30, 20, 0) : datagen::Argb(255, 220, 235, 255), datagen::Align::Left);
    }
  // The data containers' captions, 190 x 20, with their words: locked (row
  // 120, the code lock's title strip in its top 15 rows), the link that asks
  // for the download (160) and the download running (610).
  titles.FillBox({0, 120, 190, 20}, datagen::Argb(255, 30, 80, 30));
  g_words->Draw(titles, "Code lock", {0, 120, 142, 15}, 13, datagen::Argb(255, 230, 250, 230));
  for (const auto& [row, words] : {std::pair<int, const char*>{160, "Keypad Enter: download"}, {610, "Downloading..."}}) {
    titles.FillBox({0, row, 190, 20}, datagen::Argb(255, 40, 90, 160));
    g_words->Draw(titles, words, {4, row, 186, 20}, 15, datagen::Argb(255, 220, 240, 255), datagen::Align::Left);
  }
  WriteImage("textures/corvath/titles.dds", 512, 1024, titles.Texel());
  const auto keysTexel = [](int x, int y) {
    if (x < 47 || x >= 197) return Argb(0, 0, 0, 0);
    const int column = (x - 47) / 50, cx = (x - 47) % 50;
    if (y < 50) {
      const bool edge = (y < 3 || y >= 47) || (column == 0 && cx < 3) || (column == 2 && cx >= 47);
      return edge ? Argb(255, 180, 240, 180) : Argb(255, 20, 60, 20);
    }
    // A key: a bevelled face (drawn below) with its digit.
    return Argb(0, 0, 0, 0);
  };
  datagen::Canvas keys(256, 256);
  keys.Fill(keysTexel);
  for (int d = 0; d <= 9; ++d) {
    const int column = d == 9 ? 0 : d % 3, row = d == 9 ? 3 : d / 3;
    const datagen::Box cell{47 + 50 * column + 3, 50 + 50 * row + 3, 44, 44};
    keys.Button(cell, datagen::Argb(255, 30, 90, 40), false, 3);
    g_words->DrawShadowed(keys, std::to_string(d), cell, 34, datagen::Argb(255, 210, 255, 210));
  }
  WriteImage("textures/corvath/UnlockGame.dds", 256, 256, keys.Texel());
  const struct {
    const char* name;
    double hz, seconds;
  } tones[] = {{"showCode", 660, 0.25},         {"hideCode", 440, 0.25},          {"showNewDigit", 880, 0.08},
               {"showRightDigit", 1320, 0.05}, {"unlockCode", 990, 0.5},         {"pushCorrectDigit", 1100, 0.1},
               {"pushNoCorrectDigit", 220, 0.3}};
  for (const auto& t : tones) {
    std::vector<int16_t> wave(size_t(22050 * t.seconds));
    for (size_t i = 0; i < wave.size(); ++i) {
      const double s = double(i) / 22050.0, fade = 1.0 - double(i) / double(wave.size());
      wave[i] = int16_t(7000 * fade * std::sin(6.2831853 * t.hz * s));
    }
    WriteWave(std::string("sounds/objects/corvath/") + t.name + ".wav", wave);
  }
}

// The handheld's menus: flat-coloured rectangles where the menus cut their
// sprites (colours listed in CONTRIBUTING.md, "The handheld's menus").
void CorvathMenuData() {
  using Rect = std::array<int, 4>;
  auto flat = [](const std::string& name, std::vector<std::pair<Rect, uint32_t>> rects) {
    WriteImage(name, 512, 512, [rects](int x, int y) {
      for (const auto& [r, c] : rects)
        if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) return c;
      return Argb(0, 0, 0, 0);
    });
  };
  flat("textures/corvath/layer_00.dds",
       {{{0, 0, 329, 478}, Argb(255, 20, 60, 120)}, {{347, 260, 397, 505}, Argb(255, 200, 160, 40)}});
  flat("textures/corvath/cells.dds", {{{0, 0, 329, 478}, Argb(255, 30, 120, 60)}});
  flat("textures/corvath/layer_03.dds",
       {{{0, 405, 253, 476}, Argb(255, 120, 40, 140)}, {{0, 0, 256, 402}, Argb(255, 40, 110, 130)}});
  flat("textures/corvath/files_00.dds", {{{0, 0, 329, 478}, Argb(255, 25, 50, 90)},
                                         {{356, 366, 374, 380}, Argb(255, 240, 240, 90)},
                                         {{382, 366, 400, 380}, Argb(255, 90, 90, 90)}});
  // "infoMenu.dds" (its tabs), "textBackground.dds", the menus' titles in
  // "titles.dds" and the sounds "moveUpDown", "newWindow" and "showData" are
  // written with the items' and the robot screen's data.
}

// The demo dialog: its text table "txt/dialogs/demo_talk.txt" (lines 1 to 5:
// the character's three phrases and the hero's two replies), the voices
// "sounds/persons/dialogs/0101.wav" to "0105.wav" (100 past the line ids: the
// trigger dialogs' voices 0000-0099 stay apart)
// (short murmurs of their own pitch), the two icons and the backgrounds'
// sheet "Textures/Interface/dialogs/dialogsBackground.dds" (the answer strip in
// rows 366 to 686, the phrase strip in rows 0 to 320).
void DialogData() {
  WriteTextTable("txt/dialogs/demo_talk.txt",
                 {{1, u"Stay away from the window. Who sent you here?"},
                  {2, u"Nobody sent me.\\nI came on my own."},
                  {3, u"The people downstairs sent me."},
                  {4, u"On your own? Then keep your head down."},
                  {5, u"Downstairs? Go back to them and tell them the code is 305."}});
  for (int line = 1; line <= 5; ++line) {
    std::vector<int16_t> voice(size_t(22050 * 0.6));
    for (size_t i = 0; i < voice.size(); ++i) {
      const double t = double(i) / 22050.0;
      voice[i] = int16_t(5000 * std::sin(6.2831853 * (160 + 40 * line) * t) * std::sin(3.14159 * t / 0.6));
    }
    char name[64];
    std::snprintf(name, sizeof name, "sounds/persons/dialogs/%4.4d.wav", 100 + line);
    WriteWave(name, voice);
  }
  auto icon = [](int r, int g, int b) {
    return [=](int x, int y) {
      const int dx = x - 128, dy = y - 128;
      return dx * dx + dy * dy < 110 * 110 ? Argb(255, r, g, b) : Argb(0, 0, 0, 0);
    };
  };
  WriteImage("textures/Interface/dialogs/demo_phrase_icon.dds", 256, 256, icon(200, 120, 60));
  WriteImage("textures/Interface/dialogs/demo_answer_icon.dds", 256, 256, icon(60, 120, 200));
  WriteImage("textures/Interface/dialogs/dialogsBackground.dds", 1280, 688, [](int, int y) {
    if (y < 320) return Argb(160, 10, 20, 40);
    if (y >= 366 && y < 686) return Argb(160, 40, 20, 10);
    return Argb(0, 0, 0, 0);
  });
}

// "txt/key_tokens.txt": line k names key code k: the keyboard's scan codes by
// the input layer's names, then the wheel and the mouse buttons; line 0 is
// shown for an action without a key.
void KeyTokens() {
  std::vector<std::pair<int, std::u16string>> lines = {{0, u"-"}};
  for (int code = 1; code <= 237; ++code)
    if (const char* name = DikKeyName(uint8_t(code))) {
      const std::string n(name);
      lines.push_back({code, std::u16string(n.begin(), n.end())});
    }
  lines.push_back({238, u"Wheel up"});
  lines.push_back({239, u"Wheel down"});
  lines.push_back({240, u"Left button"});
  lines.push_back({241, u"Right button"});
  lines.push_back({242, u"Middle button"});
  WriteTextTable("txt/key_tokens.txt", lines);
}

// Game mode 4's notebook: its double page "textures/Interface/notebook/notebook.dds"
// (two cream pages on a dark cover, tabs at the top), the hand cursors
// "lefthand.dds" and "righthand.dds" beside it, and its text table
// "txt/notebook.txt" of 60 numbered notes.
void NotebookData() {
  WriteImage("textures/Interface/notebook/notebook.dds", 1024, 1024, [](int x, int y) {
    const int px = x * 800 / 1024, py = y * 600 / 1024;
    if (py < 40 && ((px > 168 && px < 216) || (px > 232 && px < 280))) return Argb(255, 180, 150, 100);
    const bool page = py > 50 && py < 570 && ((px > 30 && px < 392) || (px > 408 && px < 770));
    return page ? Argb(255, 240, 232, 205) : Argb(255, 70, 45, 30);
  });
  auto hand = [](bool left) {
    return [=](int x, int y) {
      const int dx = left ? 63 - x : x;
      return dx > 8 && dx < 56 && y > 16 && y < 48 && (dx - 8) > (y > 32 ? y - 32 : 32 - y)
                 ? Argb(255, 230, 190, 150)
                 : Argb(0, 0, 0, 0);
    };
  };
  WriteImage("textures/Interface/notebook/lefthand.dds", 64, 64, hand(true));
  WriteImage("textures/Interface/notebook/righthand.dds", 64, 64, hand(false));
  std::vector<std::pair<int, std::u16string>> notes;
  for (int i = 1; i <= 60; ++i) {
    const std::string n = std::to_string(i);
    notes.push_back({i, u"Note " + std::u16string(n.begin(), n.end()) + u": the code of room C is three digits."});
  }
  WriteTextTable("txt/notebook.txt", notes);
}

// The in-game screens' data: the dialog voices "sounds/persons/dialogs/0000.wav"
// and "0001.wav" (two seconds of a spoken-like hum each); the demo level's map
// picture "textures/maps/demo_map.dds" (its rooms, doorways, fixtures and names
// from the level's floor plan, drawn over the frame "textures/maps/map.dds",
// MapPictures.cpp); and the pages
// the triggers open: "textures/Interface/choice_page.dds" (the page, four
// answers and their blinking parts, the prompt strip) and the keypad pages
// "keypad_3x3.dds" (kinds 2 and 4) and "keypad_7x4.dds" (kind 3): the page in
// the top 800 x 600 texels and the tiles below it, each numbered by its shade.
void InGameScreens() {
  for (int line = 0; line < 2; ++line) {
    std::vector<int16_t> voice(44100);
    for (size_t i = 0; i < voice.size(); ++i) {
      const double t = double(i) / 22050.0;
      const double syllable = 0.5 + 0.5 * std::sin(6.2831853 * (3.0 + line) * t);
      voice[i] = int16_t(5000 * syllable * std::sin(6.2831853 * (180.0 + 40.0 * line) * t));
    }
    WriteWave("sounds/persons/dialogs/000" + std::to_string(line) + ".wav", voice);
  }
  datagen::WriteMapPictures(
      [](const std::string& name, const datagen::Canvas& c) { WriteImage(name, c.Width(), c.Height(), c.Texel()); },
      *g_words);
  WriteImage("textures/Interface/choice_page.dds", 1024, 1024, [](int x, int y) {
    if (y < 600) return x < 800 ? Argb(255, 30, 40, 70) : Argb(0, 0, 0, 0);
    if (y >= 974) return x < 800 ? Argb(200, 230, 230, 120) : Argb(0, 0, 0, 0);
    if (x < 241) return Argb(255, 60 + 40 * ((y - 600) / 81), 120, 60);
    if (x >= 243 && x < 605) return Argb(255, 240, 240, 240);
    return Argb(0, 0, 0, 0);
  });
  for (const int columns : {3, 7}) {
    const int rows = columns == 3 ? 3 : 4, h = columns == 3 ? 119 : 86;
    WriteImage(columns == 3 ? "textures/Interface/keypad_3x3.dds" : "textures/Interface/keypad_7x4.dds", 1024, 1024,
               [=](int x, int y) {
                 if (y < 600) return x < 800 ? Argb(255, 25, 25, 35) : Argb(0, 0, 0, 0);
                 const int c = x / 107, r = (y - 600) / h;
                 if (c >= columns || r >= rows) return Argb(0, 0, 0, 0);
                 const bool edge = x % 107 < 3 || (y - 600) % h < 3;
                 const int n = r * columns + c;
                 return edge ? Argb(255, 10, 10, 10) : Argb(255, 80 + 6 * n, 200 - 5 * n, 60 + 4 * n);
               });
  }
}

// Game mode 3's low-health heart beat: two soft thumps a second, looped.
void HeartSound() {
  std::vector<int16_t> beat(22050, 0);
  for (int thump : {0, 5500})
    for (int i = 0; i < 2000; ++i)
      beat[size_t(thump + i)] = int16_t(9000 * std::sin(2 * 3.14159265 * 55 * i / 22050.0) * (1 - i / 2000.0));
  WriteWave("sounds/objects/heart/heart.wav", beat);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_datagen <game folder>\n");
    return 2;
  }
  g_root = argv[1];
  const datagen::TextPainter words(KAVEL_DATAGEN_FONT);
  // Without the font the pictures are written without their words (as the
  // game folder then has no font.ttf either), and the build says so.
  if (!words.Ok())
    std::fprintf(stderr, "kavel_datagen: warning: cannot open the font %s; the interface pictures get no words\n",
                 KAVEL_DATAGEN_FONT);
  g_words = &words;
  EffectTextures();
  CausticTextures();
  ModelTextures();
  MultiplayerTextures();
  Lightmaps();
  DamageSplats();
  RadiosityTextures();
  HudSheet();
  HeroHudTextures();
  HeartSound();
  // The front end's pictures, with their words in the game's font.
  datagen::WriteFrontEndPictures(
      [](const std::string& name, const datagen::Canvas& c) { WriteImage(name, c.Width(), c.Height(), c.Texel()); },
      words);
  Clips();
  StoryVideoLines();
  Texts();
  KeyTokens();
  ParticleTextures();
  DecalAndWaterTextures();
  ProjectorTextures();
  ScreenEffectTextures();
  ToolData();
  CombatSounds();
  ToolsManagerData();
  AbilityVoices();
  DemoSounds();
  DemoAmbientSounds();
  CorvathLockData();
  RobotScreenData();
  HandheldItemData();
  CorvathMenuData();
  DialogData();
  NotebookData();
  InGameScreens();
  DefaultConfig();
  return g_ok ? 0 : 1;
}
