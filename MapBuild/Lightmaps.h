#pragma once
// The lightmap pass of the map compiler: every merged polygon gets a block of
// lit texels sampled over its plane (and one more block per dynamic light that
// reaches it), every placed static model gets vertex colours, and the blocks
// are packed onto 512 x 512 pages.
//
// Light rays are tested against the placed static models and, through a grid
// of occluder cells, against the merged polygons; translucent polygons let
// light through tinted. The lighting runs on several worker threads; every
// result that depends on order (dynamic-light block ids, texel positions,
// random darkening) is assigned afterwards in polygon order, so the output is
// the same for any number of workers.
#include <cstdint>
#include <string>
#include <vector>

#include "MapBuild/CompileContext.h"
#include "MapBuild/MapScene.h"

namespace mapbuild {

constexpr uint32_t kMaxLightmapPolygons = 128000;
constexpr int kLightmapPageSize = 512;
constexpr uint32_t kMaxLightmapPages = 256;

// Polygon flag bits read by the lightmap pass.
constexpr uint32_t kPolyLowLightmap = 0x2;       // size halved
constexpr uint32_t kPolyHighLightmap = 0x4;      // size times 4
constexpr uint32_t kPolyTinyLightmap = 0x8;      // 2 x 2 inner texels
constexpr uint32_t kPolyNoCastShadow = 0x10;     // samples not tested for shadow
constexpr uint32_t kPolyNoShadow = 0x80;         // never blocks a light ray
constexpr uint32_t kPolySelfLit = 0x200;         // fully self-lit material: texels not computed
constexpr uint32_t kPolyDirt = 0x800;            // random darkening
constexpr uint32_t kPolyAmbientOnly = 0x2000;    // self-illumination plus ambient
constexpr uint32_t kPolyVeryLowLightmap = 0x10000;  // size divided by 8
constexpr uint32_t kPolyNoLight = 0x400000;      // self-illumination alone

struct LightmapSettings {
  int samples = 1;  // sample points per texel side, 1..4
  int quality = 0;  // 0 normal (20 units a texel), 1 high (10), 2 low (30), 3 (40)
  bool softShadows = false;
  bool ambientOcclusion = false;
  unsigned workers = 0;  // 0: one per hardware thread
};

// ---- Occluder cells -----------------------------------------------------------

struct OccluderCell {
  D3DXVECTOR3 centre{0, 0, 0};
  float radius = 0;
  float halfSquaredDiagonal = 0;
  D3DXVECTOR3 min{0, 0, 0}, max{0, 0, 0};
  D3DXVECTOR3 halfExtents{0, 0, 0};
  std::vector<uint32_t> polygons;  // ascending
};

struct PolygonBounds {
  D3DXVECTOR3 centre{0, 0, 0};
  D3DXVECTOR3 min{0, 0, 0}, max{0, 0, 0};
  D3DXVECTOR3 halfExtents{0, 0, 0};
};

struct OccluderGrid {
  int nx = 0, ny = 0, nz = 0;
  std::vector<OccluderCell> cells;     // nx * ny * nz, index (y * nx + x) * nz + z
  std::vector<uint32_t> filled;        // the cells with polygons, ascending
  std::vector<int32_t> cellOf;         // per polygon, -1: in no cell
  std::vector<PolygonBounds> bounds;   // per polygon
  uint32_t CellCount() const { return uint32_t(cells.size()); }
};

// Cells per axis for a scene box and polygon count (5..32 each; y twice as fine).
void OccluderGridSize(uint32_t polygons, const D3DXVECTOR3& min, const D3DXVECTOR3& max, int& nx, int& ny, int& nz);
// Sorts the polygons into the grid over the box: each polygon goes to the
// first cell (y, then x, then z) holding one of its vertices, bounds inclusive.
void BuildOccluderGrid(const MapGeometry& geo, const D3DXVECTOR3& min, const D3DXVECTOR3& max, OccluderGrid& grid,
                       CompileContext& ctx);

// ---- Light rays and gathering ------------------------------------------------

// What one light ray left behind: the coverage of the translucent polygons it
// passed (coverage, red, green, blue) and the weights of the last projected
// triangle test. One per worker.
struct RayState {
  float coverage = 0, red = 0, green = 0, blue = 0;
  float w1 = 0, w2 = 0;
  void ClearCoverage() { coverage = red = green = blue = 0; }
};

// Everything the rays and the gathering read; shared by the workers, which
// only write their own receiver's channels.
struct LightingScene {
  MapGeometry* geo = nullptr;
  const std::vector<MapMaterial>* materials = nullptr;
  const std::vector<MapLight>* lights = nullptr;
  std::vector<StaticModel>* statics = nullptr;
  const OccluderGrid* grid = nullptr;
  std::vector<TwinImage> twins;  // per material: the texels of a translucent occluder (empty: none)
  bool ambientOcclusion = false;
};

// A colour of a texel or sample: blue, green, red.
struct Bgr {
  float b = 0, g = 0, r = 0;
};

// A point of the polygon's plane at lightmap coordinates (u, v) of its axis.
D3DXVECTOR3 Lift(const MapPolygon& p, float u, float v);

// True when the segment from `from` to `to` crosses a triangle of a placed
// static model (its own triangles that touch `from` excepted).
bool RayVsLevelObject(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const std::vector<StaticModel>& statics);
// 1 when the ray from `origin` along the unit `direction` meets triangle
// (a, b, c) of polygon q, measured in q's lightmap axes; sets the weights.
int RayHitsProjectedTriangle(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& a,
                             const D3DXVECTOR3& b, const D3DXVECTOR3& c, const MapPolygon& q, RayState& ray);
// 1 when `point` (on q's plane) lies in triangle (a, b, c); sets the weights.
int PointInProjectedTriangle(const D3DXVECTOR3& point, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                             const D3DXVECTOR3& c, const MapPolygon& q, RayState& ray);
// Whether the segment from a sample to a light is blocked. mode 0: the sample
// lies on polygon r; mode 1: it is a vertex of static model r. Translucent
// polygons add to the ray's coverage instead of blocking.
bool IsLightRayBlocked(const LightingScene& scene, const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t r,
                       int mode, RayState& ray);

// The light of every static light at point p with normal n; dynamic lights
// that reach it are registered in the receiver's channels instead (a polygon
// channel gets the light index and the block id kPendingBlock until the pass
// assigns blocks).
constexpr uint16_t kPendingBlock = 0xFFFE;
Bgr GatherLight(const LightingScene& scene, const D3DXVECTOR3& p, const D3DXVECTOR3& n, uint32_t r, int mode,
                RayState& ray);
// The light of one light at p (for its dynamic channel).
Bgr GatherDynamicLight(const LightingScene& scene, const D3DXVECTOR3& p, const D3DXVECTOR3& n, uint32_t r,
                       uint32_t light, int mode, RayState& ray);

// ---- Layout and packing ------------------------------------------------------

struct LightmapBlock {
  uint8_t width = 0, height = 0;
  size_t texels = 0;  // first texel in the pool
  uint8_t placed = 0;
};

// The block size of a polygon with lightmap extents (su, sv) and its flags.
void LightmapBlockSize(float su, float sv, uint32_t flags, int quality, int& width, int& height);
// Flatness, projection axis, lightmap coordinates (normalised, copied to all
// 8 channels) and block size of every polygon; returns the blocks (one per
// polygon).
std::vector<LightmapBlock> LayOutLightmaps(MapGeometry& geo, int quality);

// Pages and placement of blocks.
struct LightmapPage {
  uint32_t used = 0;
  uint32_t blocks = 0;
  std::vector<float> texels;       // 512 x 512 x (blue, green, red); empty until first used
  std::vector<uint8_t> occupancy;  // 512 x 512
  std::vector<uint16_t> rowHints;  // 512
};
bool IsPageAreaFree(const LightmapPage& page, int x, int y, int w, int h);
// First-fit placement of a w x h block of texels (blue, green, red each;
// null: only the place is wanted, the pages keep no texels); false when no
// page has room. `pages` grows up to kMaxLightmapPages.
bool PlaceBlockOnPage(std::vector<LightmapPage>& pages, const float* texels, int w, int h, uint32_t& page, int& x,
                      int& y);
// Where lightmap coordinate u of a w-wide block placed at column x lands on
// a page: u = 0 at x + 1, u = 1 at x + w - 1 (in page widths).
float PageCoordinate(float u, int w, int x);

// "N часов M минут S секунд" of a lighting time in seconds.
void SplitSeconds(float seconds, int& hours, int& minutes, float& rest);

// The whole pass over a merged scene: lightmap blocks, static-model colours,
// pages in scene.lightmapPages and page indices and coordinates in the
// polygons. False (with a report line) when the scene is beyond the pass's
// capacity or the blocks do not fit on the pages.
bool BuildLightMaps(MapScene& scene, const LightmapSettings& settings, CompileContext& ctx);

}  // namespace mapbuild
