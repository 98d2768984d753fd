// kavel_levelgen: writes the demo level's sources into a game folder:
//   maps/demo/demo.ase          three rooms with floors, walls, a ramp, stairs,
//                               a pool, a grate, an alpha-blended glass window,
//                               a one-sided sign, two portals, lights and two
//                               placed crates
//   textures/demo/*.dds         the generated textures of its materials
//   models/static_crate.msh, models/dynamic_crate.msh
//   music/demo.ogg, music/demo_wind.ogg  the level's music and ambient music
//   levels/demo.txt, levels/benchmark/benchmark1.txt (naming the map, the
//                               scene "scenes/demo.scn", the music and the
//                               display values)
//   levels/demo_checks.txt      the same with the checks' scene
//                               "scenes/demo_checks.scn"
//   levels/test/lever.txt       the same with the lever's scene
//                               "scenes/lever.scn" (game mode 4's runs)
//   levels/glacier_tavek/glacier_tavek.txt  the same as the demo level under
//                               its own title: the new game's first level
//   levels/mplayer/demo_dm.txt  the deathmatch arena: the same map with the
//                               scene "scenes/mplayer/demo_dm.scn"
//   levels/mplayer/demo_tdm.txt the team arena: the same map with the scene
//                               "scenes/mplayer/demo_tdm.scn"
//   saves/config_map_build.cfg  the compiler's settings, when the folder has none
// The build then compiles the scene with "kavel -mapbuild maps/demo/demo.ase".
//   kavel_levelgen GAME_FOLDER
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "App/MapBuildConfig.h"
#include "generators/levelgen/AseWriter.h"
#include "generators/levelgen/DemoLayout.h"
#include "Platform/Image/ImageCodec.h"
#include "generators/meshgen/MeshWriter.h"
#include "generators/levelgen/SoundFixtures.h"

namespace {

namespace fs = std::filesystem;
using asewriter::SceneFromEngine;

bool Save(const fs::path& path, const void* data, size_t size) {
  fs::create_directories(path.parent_path());
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}
bool Save(const fs::path& path, const std::vector<uint8_t>& bytes) { return Save(path, bytes.data(), bytes.size()); }
bool Save(const fs::path& path, const std::string& text) { return Save(path, text.data(), text.size()); }

// A square ARGB texture (64 x 64 unless told) from a texel function, as a DDS
// file with its whole mip chain (the filter the game would run at load) unless
// the game draws it with one level.
template <class F>
bool SaveTexture(const fs::path& path, F texel, uint32_t size = 64, bool mipChain = true) {
  D3DXImage image;
  image.format = D3DFMT_A8R8G8B8;
  image.width = image.height = size;
  image.fileFormat = D3DXIFF_DDS;
  std::vector<uint8_t> s(size_t(size) * size * 4);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      const uint32_t argb = texel(x, y);
      uint8_t* p = &s[(size_t(y) * size + x) * 4];
      p[0] = uint8_t(argb), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb >> 16), p[3] = uint8_t(argb >> 24);
    }
  image.surfaces.push_back(std::move(s));
  if (mipChain && !D3DXBuildMipChain(image, 0)) return false;
  std::vector<uint8_t> out;
  return D3DXEncodeImage(image, D3DXIFF_DDS, out) && Save(path, out);
}

uint32_t Grey(uint32_t v, uint32_t alpha = 255) { return (alpha << 24) | (v << 16) | (v << 8) | v; }
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t alpha = 255) {
  return (alpha << 24) | (r << 16) | (g << 8) | b;
}

// The bumps of the relief plates: round studs in a 16-texel grid (0 low, 1 high).
double StudHeight(uint32_t x, uint32_t y) {
  const double dx = double(x % 16) - 7.5, dy = double(y % 16) - 7.5;
  const double r = std::sqrt(dx * dx + dy * dy);
  return r < 5 ? std::cos(r / 5 * 1.5707963) : 0.0;
}

// The textures of the surface passes' materials: a detail texture, the studs'
// height map and normal map, a cube map for the reflecting layers and the sky.
bool WriteSurfaceTextures(const fs::path& dir) {
  bool ok = SaveTexture(dir / "detail.dds", [](uint32_t x, uint32_t y) {
    const uint32_t h = (x * 73856093u) ^ (y * 19349663u);
    return Grey(112 + (h >> 7) % 32);
  });
  ok = SaveTexture(dir / "height.dds",
                   [](uint32_t x, uint32_t y) {
                     const uint32_t h = uint32_t(255 * StudHeight(x, y));
                     return Grey(h, h);
                   }) &&
       ok;
  ok = SaveTexture(dir / "normal.dds",
                   [](uint32_t x, uint32_t y) {
                     const double sx = (StudHeight((x + 1) % 64, y) - StudHeight((x + 63) % 64, y)) * 2;
                     const double sy = (StudHeight(x, (y + 1) % 64) - StudHeight(x, (y + 63) % 64)) * 2;
                     const double l = std::sqrt(sx * sx + sy * sy + 1);
                     auto c = [](double v) { return uint32_t(127.5 + 127.5 * v); };
                     return Rgb(c(-sx / l), c(-sy / l), c(1 / l), uint32_t(255 * StudHeight(x, y)));
                   }) &&
       ok;
  // A glowing panel: its alpha is the glow (the bright frame and the letters' bars).
  ok = SaveTexture(dir / "lamp.dds",
                   [](uint32_t x, uint32_t y) {
                     const bool lit = x < 6 || y < 6 || x > 57 || y > 57 || (y / 8 == 4 && x / 8 % 2 == 1);
                     return lit ? Rgb(255, 220, 120, 255) : Rgb(60, 50, 40, 40);
                   }) &&
       ok;
  // The refracting plate's frosted glass: opaque (the half-transparent glass
  // loses its colour where the texture's alpha is cut to one bit), pale blue
  // with faint diagonal streaks.
  ok = SaveTexture(dir / "frosted.dds",
                   [](uint32_t x, uint32_t y) {
                     const uint32_t streak = ((x + 2 * y) / 6) % 4 == 0 ? 12 : 0;
                     return Rgb(165 + streak, 195 + streak, 215 + streak);
                   }) &&
       ok;
  // The sky: blue, lighter towards the horizon (the bottom rows), with soft clouds.
  ok = SaveTexture(dir / "sky.dds",
                   [](uint32_t x, uint32_t y) {
                     const double k = 2 * 3.14159265358979 / 128, fx = double(x), fy = double(y);
                     double cloud = std::sin(k * (fx + 2 * fy)) + std::sin(k * (3 * fx - fy) + 1.3) +
                                    0.5 * std::sin(k * (7 * fx + 5 * fy) + 0.4);
                     cloud = std::max(0.0, cloud - 0.9) / 1.6;
                     const double t = fy / 127.0;
                     const double r = 70 + 90 * t, g = 110 + 80 * t, b = 200 + 40 * t;
                     auto mix = [&](double c) { return uint32_t(std::min(255.0, c + (250 - c) * cloud)); };
                     return Rgb(mix(r), mix(g), mix(b));
                   },
                   128) &&
       ok;
  // The reflections' cube map: the sky's colours, lighter faces up, dim (the
  // layers add it to the surface).
  D3DXImage cube;
  cube.format = D3DFMT_A8R8G8B8;
  cube.width = cube.height = 32;
  cube.faces = 6;
  cube.fileFormat = D3DXIFF_DDS;
  for (uint32_t f = 0; f < 6; ++f) {
    std::vector<uint8_t> face(32 * 32 * 4);
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) {
        const uint32_t up = f == 2 ? 255 : f == 3 ? 40 : 255 - y * 6;
        uint8_t* p = &face[(y * 32 + x) * 4];
        p[0] = uint8_t(30 + up / 4), p[1] = uint8_t(up / 5), p[2] = uint8_t(up / 8), p[3] = 255;
      }
    cube.surfaces.push_back(std::move(face));
  }
  std::vector<uint8_t> bytes;
  ok = D3DXEncodeImage(cube, D3DXIFF_DDS, bytes) && Save(dir / "env.dds", bytes) && ok;
  return ok;
}

bool WriteTextures(const fs::path& game) {
  const fs::path dir = game / "textures" / "demo";
  bool ok =
      SaveTexture(dir / "floor.dds", [](uint32_t x, uint32_t y) { return Grey(((x / 16 + y / 16) % 2) ? 150 : 110); });
  ok = SaveTexture(dir / "wall.dds",
                   [](uint32_t x, uint32_t y) {
                     const uint32_t row = y / 8, shift = (row % 2) * 8;
                     const bool mortar = y % 8 == 0 || (x + shift) % 16 == 0;
                     return mortar ? Grey(90) : Rgb(150, 90 + (row * 7) % 20, 70);
                   }) &&
       ok;
  // Ripples: three waves across the tile (whole numbers of them, so that the
  // tile repeats seamlessly); the water's scroll moves them across the pool.
  ok = SaveTexture(dir / "water.dds",
                   [](uint32_t x, uint32_t y) {
                     const double k = 2 * 3.14159265358979 / 64, fx = double(x), fy = double(y);
                     const double w = (std::sin(k * (2 * fx + fy)) + 0.8 * std::sin(k * (fx - 3 * fy) + 1) +
                                       0.6 * std::sin(k * (5 * fx + 2 * fy) + 2)) /
                                      2.4;
                     return Rgb(uint32_t(30 + 20 * w), uint32_t(110 + 35 * w), uint32_t(170 + 40 * w), 160);
                   }) &&
       ok;
  // Fully transparent holes in an opaque grid: the compiler makes it alpha-tested.
  ok = SaveTexture(dir / "grate.dds",
                   [](uint32_t x, uint32_t y) { return (x % 16 < 4 || y % 16 < 4) ? Grey(70, 255) : Grey(0, 0); }) &&
       ok;
  // Half-transparent throughout: the compiler makes it alpha-blended.
  // The sliding bars of room B's last plate: the grate's holes and bars, finer.
  ok = SaveTexture(dir / "bars.dds",
                   [](uint32_t x, uint32_t y) { return (x % 8 < 3 || y % 32 < 3) ? Grey(90, 255) : Grey(0, 0); }) &&
       ok;
  ok = SaveTexture(dir / "glass.dds", [](uint32_t, uint32_t) { return Rgb(170, 200, 220, 110); }) && ok;
  ok = SaveTexture(dir / "sign.dds",
                   [](uint32_t x, uint32_t y) { return ((x + y) / 8) % 2 ? Rgb(230, 190, 40) : Grey(30); }) &&
       ok;
  ok = SaveTexture(dir / "crate.dds",
                   [](uint32_t x, uint32_t y) {
                     return (x < 4 || y < 4 || x > 59 || y > 59) ? Rgb(90, 60, 30) : Rgb(160, 110, 60 + (y % 8) * 4);
                   }) &&
       ok;
  // Room B's meadow: dark green ground flecked with brown, under its grass.
  ok = SaveTexture(dir / "meadow.dds",
                   [](uint32_t x, uint32_t y) {
                     const uint32_t h = (x * 2654435761u) ^ (y * 40503u);
                     return (h >> 11) % 7 == 0 ? Rgb(90, 70, 40) : Rgb(40, 80 + (h >> 5) % 30, 30);
                   }) &&
       ok;
  // The blades of the grass types (kavel_meshgen grass): green stems, lighter
  // towards their tips (v 0), with cut-out gaps between them that the grass
  // pass's alpha test leaves open.
  ok = SaveTexture(dir / "grass_blades.dds",
                   [](uint32_t x, uint32_t y) {
                     const uint32_t stem = x % 8, tip = 63 - y;
                     const bool blade = stem >= 1 && stem <= 4 + (y / 16);
                     return blade ? Rgb(50 + tip, 110 + tip, 30, 255) : Rgb(50, 110, 30, 0);
                   }) &&
       ok;
  ok = WriteSurfaceTextures(dir) && ok;
  // The loading screen picture (1024 x 1024): the background in the top 768
  // rows, the empty bar at (6, 783) and the full bar at (6, 821), 502 x 26 each.
  ok = SaveTexture(
           game / "textures" / "levels" / "l10_00.dds",
           [](uint32_t x, uint32_t y) {
             const bool inBar = x >= 6 && x < 508;
             if (y < 768) return Rgb(20, 24 + y / 32, 40 + y / 16);
             if (inBar && y >= 783 && y < 809) return Rgb(50, 50, 60);
             if (inBar && y >= 821 && y < 847) return Rgb(255, 203, 74);
             return Grey(0, 0);
           },
           1024, false) &&
       ok;
  return ok;
}

// Builds one object from quads given in engine space (Y up, centimetres).
struct Builder {
  asewriter::Object obj;

  explicit Builder(const std::string& name) { obj.name = name; }

  // The compiler's face normal of corners a, b, c (engine space).
  static D3DXVECTOR3 EngineNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    const D3DXVECTOR3 e1 = b - c, e2 = a - c;
    return D3DXVECTOR3(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
  }

  // A quad p0..p3 facing `facing`, textured at `texelsPerUnit` of world size.
  void Quad(D3DXVECTOR3 p0, D3DXVECTOR3 p1, D3DXVECTOR3 p2, D3DXVECTOR3 p3, const D3DXVECTOR3& facing, int material,
            int sub = -1, float tile = 200.0f) {
    D3DXVECTOR3 n = EngineNormal(p0, p1, p2);
    if (n.x * facing.x + n.y * facing.y + n.z * facing.z < 0) std::swap(p1, p3);
    const D3DXVECTOR3 u = p1 - p0, v = p3 - p0;
    const float lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z) / tile;
    const float lv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) / tile;
    const int base = int(obj.verts.size());
    const D3DXVECTOR3 corners[4] = {p0, p1, p2, p3};
    const float uv[4][2] = {{0, 0}, {lu, 0}, {lu, lv}, {0, lv}};
    for (int k = 0; k < 4; ++k) {
      obj.verts.push_back(SceneFromEngine(corners[k]));
      obj.tverts.push_back({uv[k][0], 1.0f - uv[k][1]});
    }
    obj.faces.push_back({base, base + 1, base + 2, material, sub});
    obj.faces.push_back({base, base + 2, base + 3, material, sub});
    obj.tfaces.push_back({base, base + 1, base + 2});
    obj.tfaces.push_back({base, base + 2, base + 3});
  }

  // A box face-set of a horizontal rectangle at height y. An upward floor at
  // y 0 that holds `floorHole` whole is laid around it, leaving the hole open.
  void Floor(float x0, float x1, float z0, float z1, float y, bool up, int material, int sub = -1) {
    if (const demolayout::Area* h = floorHole;
        h && up && y == 0 && h->x0 > x0 && h->x1 < x1 && h->z0 > z0 && h->z1 < z1) {
      floorHole = nullptr;
      Floor(x0, x1, z0, h->z0, y, up, material, sub);
      Floor(x0, x1, h->z1, z1, y, up, material, sub);
      Floor(x0, h->x0, h->z0, h->z1, y, up, material, sub);
      Floor(h->x1, x1, h->z0, h->z1, y, up, material, sub);
      floorHole = h;
      return;
    }
    Quad({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, {0, up ? 1.0f : -1.0f, 0}, material, sub);
  }
  const demolayout::Area* floorHole = nullptr;
  // A wall along x (constant z) or along z (constant x), from y0 to y1.
  void WallX(float x0, float x1, float z, float y0, float y1, float facingZ, int material) {
    Quad({x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {0, 0, facingZ}, material);
  }
  void WallZ(float z0, float z1, float x, float y0, float y1, float facingX, int material) {
    Quad({x, y0, z0}, {x, y0, z1}, {x, y1, z1}, {x, y1, z0}, {facingX, 0, 0}, material);
  }
};

constexpr int kFloor = 0, kWall = 1, kPoolMaterial = 2, kGlass = 3, kSign = 4;
// The materials of the plates on room B's back wall, one for each surface
// pass, and room B's detailed floor.
constexpr int kParallaxPlate = 5, kBumpPlate = 6, kBumpCubePlate = 7, kBumpCubeAlphaPlate = 8, kGlowPlate = 9;
constexpr int kRefractPlate = 10, kMetalPlate = 11, kCubeLayerPlate = 12, kScrollGratePlate = 13, kDetailFloor = 14;
// Room B's meadow, the one ground that "txt/grass.txt" grows grass on.
constexpr int kMeadow = 15;
constexpr float kHeight = demolayout::kRoomHeight, kDepth = demolayout::kRoomDepth;

// A room from x0 to x1 (z from 0 to kDepth); the end walls at x0 and x1 get a
// doorway (z 350..450, 220 high) when asked.
void Room(Builder& b, float x0, float x1, bool doorLow, bool doorHigh, int floor = kFloor,
          const demolayout::Area* skylight = nullptr) {
  b.Floor(x0, x1, 0, kDepth, 0, true, floor);
  if (!skylight) {
    b.Floor(x0, x1, 0, kDepth, kHeight, false, kWall);
  } else {
    // The ceiling around an opening to the sky.
    const demolayout::Area& o = *skylight;
    b.Floor(x0, x1, 0, o.z0, kHeight, false, kWall);
    b.Floor(x0, x1, o.z1, kDepth, kHeight, false, kWall);
    b.Floor(x0, o.x0, o.z0, o.z1, kHeight, false, kWall);
    b.Floor(o.x1, x1, o.z0, o.z1, kHeight, false, kWall);
  }
  b.WallX(x0, x1, 0, 0, kHeight, 1, kWall);
  b.WallX(x0, x1, kDepth, 0, kHeight, -1, kWall);
  auto endWall = [&](float x, float facing, bool door) {
    if (!door) {
      b.WallZ(0, kDepth, x, 0, kHeight, facing, kWall);
      return;
    }
    using namespace demolayout;
    b.WallZ(0, kDoorZ0, x, 0, kHeight, facing, kWall);
    b.WallZ(kDoorZ1, kDepth, x, 0, kHeight, facing, kWall);
    b.WallZ(kDoorZ0, kDoorZ1, x, kDoorHeight, kHeight, facing, kWall);
  };
  endWall(x0, 1, doorLow);
  endWall(x1, -1, doorHigh);
}

// The passage through the 10-unit wall between two rooms.
void Doorway(Builder& b, float xa, float xb) {
  using namespace demolayout;
  b.WallX(xa, xb, kDoorZ0, 0, kDoorHeight, 1, kWall);
  b.WallX(xa, xb, kDoorZ1, 0, kDoorHeight, -1, kWall);
  b.Floor(xa, xb, kDoorZ0, kDoorZ1, kDoorHeight, false, kWall);
  b.Floor(xa, xb, kDoorZ0, kDoorZ1, 0, true, kFloor);
}

// A square pillar, floor to ceiling, in room A: omni_room_a throws its
// shadow across the floor towards the doorway, which the start view sees.
void Pillar(Builder& b, float x0, float z0, float side) {
  b.WallX(x0, x0 + side, z0, 0, kHeight, -1, kWall);
  b.WallX(x0, x0 + side, z0 + side, 0, kHeight, 1, kWall);
  b.WallZ(z0, z0 + side, x0, 0, kHeight, -1, kWall);
  b.WallZ(z0, z0 + side, x0 + side, 0, kHeight, 1, kWall);
}

asewriter::Material Mat(const std::string& name, const std::string& bitmap) {
  asewriter::Material m;
  m.name = name;
  m.bitmap = bitmap;
  return m;
}

asewriter::Scene DemoScene() {
  asewriter::Scene s;
  s.ambient[0] = 0.12f, s.ambient[1] = 0.12f, s.ambient[2] = 0.14f;
  const std::string root = "C:\\kavel\\game\\textures\\demo\\";
  asewriter::Material floor = Mat("floor", root + "floor.dds");
  asewriter::Material wall = Mat("wall", root + "wall.dds");
  asewriter::Material pool = Mat("pool", "");
  asewriter::Material water = Mat("water_sin_10_050_020", root + "water.dds");
  asewriter::Material grate = Mat("grate", root + "grate.dds");
  grate.opacity = true;
  grate.twoSided = true;  // a grate is seen from both rooms
  pool.subs = {water, grate};
  // Glass: two-sided and alpha-blended (its opacity map is half transparent).
  asewriter::Material glass = Mat("glass", root + "glass.dds");
  glass.twoSided = true;
  glass.opacity = true;
  // A sign board: one-sided, so it is not drawn from behind.
  asewriter::Material sign = Mat("sign", root + "sign.dds");
  // The surface passes, one plate each (the scene's surface lines).
  const std::string bumps = "*NORMAL_MAP \"" + root + "normal.dds\"";
  const std::string cube = "*LAYER_MAP 3 \"" + root + "env.dds\"";
  asewriter::Material parallax = Mat("plate_parallax", root + "wall.dds");
  parallax.surface = {"*LAYER_MAP 4 \"" + root + "height.dds\"", bumps, "*PARALLAX_SCALE 0.04"};
  asewriter::Material bumped = Mat("plate_bump", root + "wall.dds");
  bumped.surface = {bumps};
  asewriter::Material bumpCube = Mat("plate_bump_cube", root + "floor.dds");
  bumpCube.surface = {cube, bumps, "*NORMAL_MAP_RATE 0.5"};
  asewriter::Material bumpCubeAlpha = Mat("plate_bump_cube_alpha", root + "floor.dds");
  bumpCubeAlpha.surface = {cube, bumps, "*BUMP_CUBE_ALPHA 1"};
  asewriter::Material glow = Mat("plate_glow", root + "lamp.dds");
  glow.specularGlow = 70;
  glow.shine = true;  // the glow follows the texture's alpha
  asewriter::Material refract = Mat("plate_refract", root + "frosted.dds");
  // The refraction's bumps come from the detail slot (a layer of kind 5, not
  // drawn as a detail texture: the studs' black would darken the glass).
  refract.surface = {"*LAYER_MAP 5 \"" + root + "height.dds\"", "*ENV_BUMP 1"};
  asewriter::Material metal = Mat("plate_metal", root + "floor.dds");
  metal.surface = {bumps, "*SPECULAR_POWER 200", "*SPECULAR_MASK 180"};
  asewriter::Material cubeLayer = Mat("plate_cube", root + "floor.dds");
  cubeLayer.surface = {"*LAYER_MAP 1 \"" + root + "env.dds\""};
  // A grate whose bars slide over a lightmap that stays still.
  asewriter::Material scrollGrate = Mat("scroll_10_030_000", root + "bars.dds");
  scrollGrate.opacity = true;
  scrollGrate.surface = {"*LIGHTMAP_SCROLL_OFF 1"};
  asewriter::Material detailFloor = Mat("floor_detail", root + "floor.dds");
  detailFloor.surface = {"*DETAIL_MAP \"" + root + "detail.dds\""};
  asewriter::Material meadow = Mat("meadow", root + "meadow.dds");
  s.materials = {floor,    wall,  pool,    glass,     sign,        parallax,    bumped,     bumpCube,
                 bumpCubeAlpha, glow, refract, metal, cubeLayer, scrollGrate, detailFloor, meadow};

  // Room A (0..800): a pool and a grate; room B (810..1600): a ramp to a
  // platform; room C (1610..2400): stairs and a window. Walls between rooms
  // are 10 thick.
  // The rooms and the fixtures come from the floor plan the map picture is
  // drawn from.
  using namespace demolayout;
  Builder level("level_rooms");
  level.floorHole = &kPool;  // room A's floor leaves the pool's pit open
  Room(level, kRooms[kRoomA].x0, kRooms[kRoomA].x1, false, true, kFloor, &kSkylight);
  level.floorHole = nullptr;
  Room(level, kRooms[kRoomB].x0, kRooms[kRoomB].x1, true, true, kDetailFloor);
  // Room B's back wall: the plates of the surface passes, 75 wide and 100
  // high, a unit in front of the wall.
  const int plates[] = {kParallaxPlate, kBumpPlate,    kBumpCubePlate,   kBumpCubeAlphaPlate, kGlowPlate,
                        kRefractPlate,  kMetalPlate,   kCubeLayerPlate,  kScrollGratePlate};
  for (size_t i = 0; i < sizeof plates / sizeof plates[0]; ++i) {
    const float x0 = kRooms[kRoomB].x0 + 25.0f + 85.0f * float(i);
    level.WallX(x0, x0 + 75.0f, kDepth - 1.0f, 70, 170, -1, plates[i]);
  }
  Room(level, kRooms[kRoomC].x0, kRooms[kRoomC].x1, true, true);
  for (const Area& door : kDoorways) Doorway(level, door.x0, door.x1);
  level.Floor(kPool.x0, kPool.x1, kPool.z0, kPool.z1, 5, true, kPoolMaterial, 0);
  // The pool's pit under the water: its floor slopes down from the south
  // edge to the north wall, with its three walls.
  level.Quad({kPool.x0, 0, kPool.z0}, {kPool.x1, 0, kPool.z0}, {kPool.x1, kPoolBottom, kPool.z1},
             {kPool.x0, kPoolBottom, kPool.z1}, {0, 1, 0}, kFloor);
  level.WallZ(kPool.z0, kPool.z1, kPool.x0, kPoolBottom, 0, 1, kWall);
  level.WallZ(kPool.z0, kPool.z1, kPool.x1, kPoolBottom, 0, -1, kWall);
  level.WallX(kPool.x0, kPool.x1, kPool.z1, kPoolBottom, 0, -1, kWall);
  level.WallX(500, 700, 600, 0, 200, 1, kPoolMaterial);
  level.obj.faces[level.obj.faces.size() - 1].sub = 1;
  level.obj.faces[level.obj.faces.size() - 2].sub = 1;
  // Ramp up to a platform 150 high, with its front.
  level.Quad({kRamp.x0, 0, kRamp.z0}, {kRamp.x1, 150, kRamp.z0}, {kRamp.x1, 150, kRamp.z1}, {kRamp.x0, 0, kRamp.z1},
             {0, 1, 0}, kFloor);
  level.Floor(kPlatform.x0, kPlatform.x1, kPlatform.z0, kPlatform.z1, 150, true, kFloor);
  level.WallZ(300, 500, 1500, 0, 150, 1, kWall);
  level.WallX(1300, 1500, 300, 0, 150, -1, kWall);
  level.WallX(1300, 1500, 500, 0, 150, 1, kWall);
  // Five steps of 30 along x.
  for (int i = 0; i < 5; ++i) {
    const float x = kStairs.x0 + 60.0f * float(i), y = 30.0f * float(i + 1);
    level.WallZ(300, 500, x, y - 30, y, -1, kWall);
    level.Floor(x, x + 60, 300, 500, y, true, kFloor);
  }
  level.WallZ(300, 500, 2100, 0, 150, 1, kWall);
  // A window pane, seen from both sides.
  level.WallX(1900, 2100, 780, 100, 250, -1, kGlass);
  // A free-standing sign in room B facing the ramp, invisible from behind.
  level.WallX(1100, 1300, 700, 40, 180, -1, kSign);
  s.objects.push_back(level.obj);
  // Room B's meadow: a patch of ground a unit over the floor in the room's
  // south-east corner, clear of the ramp, the platform's ladder and the
  // spawner's walk; the grass grows on it.
  Builder meadowPatch("meadow_room_b");
  meadowPatch.Floor(1340, 1590, 20, 280, 1, true, kMeadow);
  s.objects.push_back(meadowPatch.obj);
  Builder pillar("pillar_room_a");
  Pillar(pillar, kPillar.x0, kPillar.z0, kPillar.x1 - kPillar.x0);
  s.objects.push_back(pillar.obj);
  // The vehicle yard beside room C, outside its end wall's doorway: a flat floor
  // of 20 x 20 m (x 2420..4420, z -600..1400) with a kerb 40 high around it.
  Builder yard("yard");
  const Area& y = kRooms[kYard];
  yard.Floor(y.x0, y.x1, y.z0, y.z1, 0, true, kFloor);
  yard.WallX(y.x0, y.x1, y.z0, 0, 40, 1, kWall);
  yard.WallX(y.x0, y.x1, y.z1, 0, 40, -1, kWall);
  // Its west kerb leaves the way in from room C's doorway open.
  yard.WallZ(y.z0, kDoorZ0, y.x0, 0, 40, 1, kWall);
  yard.WallZ(kDoorZ1, y.z1, y.x0, 0, 40, 1, kWall);
  yard.WallZ(y.z0, y.z1, y.x1, 0, 40, -1, kWall);
  s.objects.push_back(yard.obj);

  auto portal = [&](const std::string& name, float x, float z) {
    Builder p(name);
    p.WallX(x, x + 100, z, 0, 200, 1, kWall);
    s.objects.push_back(p.obj);
  };
  portal("portal_start", 150, 150);
  portal("portal_exit", 2200, 150);

  auto placed = [&](const std::string& name, const D3DXVECTOR3& at) {
    asewriter::Object o;
    o.name = name;
    o.placed = true;
    const D3DXVECTOR3 p = SceneFromEngine(at);
    o.matrix._41 = p.x, o.matrix._42 = p.y, o.matrix._43 = p.z;
    s.objects.push_back(o);
  };
  // The static crate stands clear of room A's way-point loop (x, z 150..450),
  // so that persons walking the loop's edges pass it.
  placed("static_crate.msh", {600, 32, 150});
  placed("dynamic_crate.msh", {1100, 32, 650});
  // A wooden crate in room B's north-west corner by the west wall, off the ways through the
  // room: a molotov's fire sets it burning.
  placed("static_wood_crate.msh", {840, 32, 740});
  // Room C's mirror: a pane on its south wall west of the robot, 200 wide and
  // 180 high, facing into the room.
  Builder mirror("mirror_room_c");
  mirror.WallX(1850, 2050, 1, 40, 220, 1, kWall);
  s.objects.push_back(mirror.obj);

  asewriter::Light omni;
  omni.name = "omni_room_a";
  omni.colour[0] = 1, omni.colour[1] = 0.9f, omni.colour[2] = 0.8f;
  omni.attnStart = 100, omni.attnEnd = 900;
  omni.position = SceneFromEngine({400, 260, 400});
  asewriter::Light sun;
  sun.name = "sun";
  sun.type = "Directional";
  sun.targetDistance = true;
  sun.intensity = 0.6f;
  sun.position = SceneFromEngine({1200, 2000, -500});
  sun.target = SceneFromEngine({1200, 0, 400});
  asewriter::Light spot;
  spot.name = "spot_stairs";
  spot.type = "Target";
  spot.colour[1] = 0.95f, spot.colour[2] = 0.7f;
  spot.attnStart = 50, spot.attnEnd = 600;
  spot.position = SceneFromEngine({1950, 290, 400});
  spot.target = SceneFromEngine({1950, 0, 400});
  asewriter::Light fire;
  fire.name = "fire05_torch";
  fire.colour[0] = 1, fire.colour[1] = 0.5f, fire.colour[2] = 0.2f;
  fire.intensity = 1.5f;
  fire.attnStart = 20, fire.attnEnd = 400;
  fire.position = SceneFromEngine({700, 60, 700});
  asewriter::Light flicker;
  flicker.name = "dynamic_02_300_lamp";
  flicker.attnStart = 50, flicker.attnEnd = 500;
  flicker.position = SceneFromEngine({1200, 250, 400});
  // Room B's fog volume: a sphere of fog of radius 120 in front of the ramp,
  // clear of the floor, walls and ceiling; the light itself is faint.
  asewriter::Light fog;
  fog.name = "volumetric_fog01";
  fog.colour[0] = fog.colour[1] = fog.colour[2] = 0.8f;
  fog.intensity = 0.1f;
  fog.attnStart = 10, fog.attnEnd = 120;
  fog.position = SceneFromEngine({1000, 150, 150});
  // Room C's shaft of light: a light volume of radius 90 over the stairs,
  // under the ceiling, and a smoke light by the beam turret's corner whose
  // smoke rises to the ceiling.
  asewriter::Light shaft;
  shaft.name = "volumetric_light01";
  shaft.colour[0] = 1, shaft.colour[1] = 0.95f, shaft.colour[2] = 0.7f;
  shaft.intensity = 0.3f;
  shaft.attnStart = 10, shaft.attnEnd = 90;
  shaft.position = SceneFromEngine({1950, 180, 400});
  asewriter::Light smoke;
  smoke.name = "smoke_01";
  smoke.colour[0] = smoke.colour[1] = smoke.colour[2] = 0.6f;
  smoke.intensity = 0.5f;
  smoke.attnStart = 10, smoke.attnEnd = 60;
  smoke.position = SceneFromEngine({2250, 10, 760});
  s.lights = {omni, sun, spot, fire, flicker, fog, shaft, smoke};
  return s;
}

// The level's sky (its ENVIRONMENT map, drawn around the eye's direction from
// (0, 50, 0) before the level): a box 3000 across of the sky texture, faces
// inward, lit evenly (no lights, a mid-grey ambient: the texture as it is).
asewriter::Scene SkyScene() {
  asewriter::Scene s;
  s.ambient[0] = s.ambient[1] = s.ambient[2] = 0.5f;
  asewriter::Material sky = Mat("sky", "C:\\kavel\\game\\textures\\demo\\sky.dds");
  sky.twoSided = true;
  s.materials = {sky};
  Builder box("sky_box");
  const float r = 1500, lo = -1000, hi = 1500, tile = 2 * r;
  box.Quad({-r, hi, -r}, {r, hi, -r}, {r, hi, r}, {-r, hi, r}, {0, -1, 0}, 0, -1, tile);
  box.Quad({-r, lo, -r}, {r, lo, -r}, {r, lo, r}, {-r, lo, r}, {0, 1, 0}, 0, -1, tile);
  box.Quad({-r, lo, r}, {r, lo, r}, {r, hi, r}, {-r, hi, r}, {0, 0, -1}, 0, -1, tile);
  box.Quad({-r, lo, -r}, {r, lo, -r}, {r, hi, -r}, {-r, hi, -r}, {0, 0, 1}, 0, -1, tile);
  box.Quad({r, lo, -r}, {r, lo, r}, {r, hi, r}, {r, hi, -r}, {-1, 0, 0}, 0, -1, tile);
  box.Quad({-r, lo, -r}, {-r, lo, r}, {-r, hi, r}, {-r, hi, -r}, {1, 0, 0}, 0, -1, tile);
  s.objects.push_back(box.obj);
  return s;
}

bool WriteCrates(const fs::path& game) {
  meshwriter::Mesh crate = meshwriter::Cube(32.0f);
  crate.texture = "textures/demo/crate.dds";
  crate.bones[0].name = "Crate";
  const std::vector<uint8_t> bytes = meshwriter::Write(crate);
  // The wooden crate a fire sets burning (light kind 4): it burns down to
  // its burnt look.
  meshwriter::Mesh wood = crate;
  wood.bones[0].name = "WoodCrate";
  wood.lightKind = 4;
  return Save(game / "models" / "static_crate.msh", bytes) && Save(game / "models" / "dynamic_crate.msh", bytes) &&
         Save(game / "models" / "static_wood_crate.msh", meshwriter::Write(wood));
}

// The map compiler's settings for the demo, unless the game folder has its
// own: normal lightmap quality, 2 x 2 samples a texel, soft shadows, one
// radiosity pass.
bool WriteMapBuildConfig(const fs::path& game) {
  const fs::path path = game / kMapBuildConfigFile;
  if (fs::exists(path)) return true;
  MapBuildSettings settings;
  settings.lightmapQuality = 0;
  settings.antialiasing = 1;
  settings.softShadows = 1;
  settings.radiosityPasses = 1;
  uint8_t bytes[kMapBuildConfigSize];
  SerializeMapBuildConfig(settings, bytes);
  return Save(path, bytes, sizeof bytes);
}

// The level's music and its ambient track: short looping tones.
bool WriteMusic(const fs::path& game) {
  const std::string music = sndtest::EncodeOggSine(220.0, 3.0);
  const std::string wind = sndtest::EncodeOggSine(110.0, 2.0);
  return !music.empty() && !wind.empty() && Save(game / "music" / "demo.ogg", music) &&
         Save(game / "music" / "demo_wind.ogg", wind);
}

// The map screen's keywords: the demo map's picture, the world corners (x, z,
// written negated) of its top-left and bottom-right and the same corners on the
// 1024 x 768 design grid, from the floor plan the picture is drawn from.
std::string MapKeywords() {
  using namespace demolayout;
  char text[512];
  std::snprintf(text, sizeof text,
                "VIEWMAP \"textures/maps/demo_map.dds\"\n"
                "MAP3DCOORDLEFTTOP %g %g\n"
                "MAP3DCOORDRIGHTBOTTOM %g %g\n"
                "MAP2DCOORDLEFTTOP %g %g\n"
                "MAP2DCOORDRIGHTBOTTOM %g %.9g\n",
                -kMapWorldLeft, -kMapWorldTop, -kMapWorldRight, -kMapWorldBottom, kMapGridLeft, kMapGridTop,
                kMapGridRight, kMapGridBottom);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_levelgen GAME_FOLDER\n");
    return 2;
  }
  const fs::path game = argv[1];
  bool ok = WriteTextures(game);
  ok = WriteCrates(game) && ok;
  ok = WriteMapBuildConfig(game) && ok;
  ok = WriteMusic(game) && ok;
  ok = Save(game / "maps" / "demo" / "demo.ase", asewriter::Write(DemoScene())) && ok;
  ok = Save(game / "maps" / "demo" / "sky.ase", asewriter::Write(SkyScene())) && ok;
  // The demo level: its map, its scene (written into the data folder by
  // kavel_scenegen) and its display values.
  const std::string level =
      "SCREEN \"textures/levels/l10_00.dds\"\n"
      "GRASS 1\n"
      "GRASS_DENSITY 100\n"
      "LIGTH_MULT 2.0\n"
      "ENVIRONMENT \"maps/demo/sky.map\"\n"
      "MAPD \"maps/demo/demo.map\"\n"
      "SCENED \"scenes/demo.scn\"\n"
      "AMBIENT 40404040\n"
      "MUSIC music/demo.ogg\n"
      "MUSIC2 music/demo_wind.ogg\n"
      "LEVELNAME 220\n" +
      MapKeywords() +
      // The pages the triggers open, with their codes.
      "LAYOUT 1 \"textures/Interface/choice_page.dds\"\n"
      "LAYOUT 2 \"textures/Interface/keypad_3x3.dds\" 300 304 308\n"
      "LAYOUT 3 \"textures/Interface/keypad_7x4.dds\" 301 302 303 304 305\n"
      "LAYOUT 4 \"textures/Interface/keypad_3x3.dds\" 302 304 306\n"
      // The hero's weapons: the rifle slot (group 0, entry 0) with a reserve of
      // 60 and no secondary ammunition, the plasma gun (group 1, entry 0) with
      // 20, three grenades (group 6, entry 0) and two molotovs (group 6,
      // entry 1) and the close-up focus (group 7, entry 0: the weapon key 8).
      // The list runs to the end of the file.
      "WEAPONS 1\n"
      "9900 60 0\n"
      "9910 20 0\n"
      "9960 3 0\n"
      "9961 2 0\n"
      "9970 0 0\n";
  // The player's levels show a help text on their loading screen (line 230
  // of "txt/system.txt"); the checks and the arenas keep theirs bare.
  auto withHelp = [](std::string text) {
    const std::string title = "LEVELNAME ";
    text.insert(text.find(title), "HELPTXT 230\n");
    return text;
  };
  ok = Save(game / "levels" / "demo.txt", withHelp(level)) && ok;
  // The demo's checks: the same map with the checks' scene, whose script does
  // at fixed turns what the tests look for.
  std::string checks = level;
  const std::string scene = "SCENED \"scenes/demo.scn\"";
  checks.replace(checks.find(scene), scene.size(), "SCENED \"scenes/demo_checks.scn\"");
  ok = Save(game / "levels" / "demo_checks.txt", checks) && ok;
  // Room A's lever in game mode 4, which only that mode's player behaviour
  // uses: the demo level with the lever's scene (the demo scene and the lever).
  std::string lever = level;
  lever.replace(lever.find(scene), scene.size(), "SCENED \"scenes/lever.scn\"");
  ok = Save(game / "levels" / "test" / "lever.txt", lever) && ok;
  ok = Save(game / "levels" / "benchmark" / "benchmark1.txt", level) && ok;
  // The first level of a new game from the main menu: the demo level under its
  // own title (line 219 of "txt/system.txt").
  std::string glacier = level;
  const std::string title = "LEVELNAME 220\n";
  glacier.replace(glacier.find(title), title.size(), "LEVELNAME 219\n");
  ok = Save(game / "levels" / "glacier_tavek" / "glacier_tavek.txt", withHelp(glacier)) && ok;
  // The deathmatch arena of the multiplayer list: the same map with the
  // arena's scene (its spawn portals and pick-ups).
  std::string arena = level;
  arena.replace(arena.find(scene), scene.size(), "SCENED \"scenes/mplayer/demo_dm.scn\"");
  ok = Save(game / "levels" / "mplayer" / "demo_dm.txt", arena) && ok;
  // The team arena: the same map with the team arena's scene (each team's
  // spawn portals in its own room).
  std::string teamArena = level;
  teamArena.replace(teamArena.find(scene), scene.size(), "SCENED \"scenes/mplayer/demo_tdm.scn\"");
  ok = Save(game / "levels" / "mplayer" / "demo_tdm.txt", teamArena) && ok;
  if (!ok) std::fprintf(stderr, "kavel_levelgen: could not write the demo level into %s\n", argv[1]);
  return ok ? 0 : 1;
}
