// The lightmap pass: layout of the polygons' lightmap blocks, the static and
// dynamic texel passes, the static-model colours and the page packing.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "MapBuild/Lightmaps.h"
#include "MapBuild/MapMaterials.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"

namespace mapbuild {

namespace {


// The steady clock does not jump when the system time is changed, so differences between two calls
// can be used as durations.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// World units per texel by lightmap quality.
float TexelDensity(int quality) {
  // A larger value means fewer texels for the same surface. Quality 0 and every value not listed
  // give 20.
  switch (quality) {
    case 1: return 10;
    case 2: return 30;
    case 3: return 40;
    default: return 20;
  }
}

}  // namespace

void SplitSeconds(float seconds, int& hours, int& minutes, float& rest) {
  const int m = int(std::floor(seconds / 60));
  hours = m / 60;
  minutes = m - 60 * hours;
  rest = seconds - 60.0f * float(m);
}

// ---- Layout -------------------------------------------------------------------

void LightmapBlockSize(float su, float sv, uint32_t flags, int quality, int& width, int& height) {
  const float density = TexelDensity(quality);
  // Extents beyond any block (or not numbers, from a broken scene) take the largest.
  auto texels = [density](float extent) {
    // The range is tested before the cast because converting a float that does not fit an int is
    // undefined. The comparison is false for NaN, and 100000 times 4 still fits an int before
    // bound() cuts it to 192.
    const float t = extent / density;
    return t >= 0 && t < 100000 ? int(t) : 100000;
  };
  int w = texels(su), h = texels(sv);
  w -= w & 1;
  h -= h & 1;
  if (flags & kPolyHighLightmap) w *= 4, h *= 4;
  auto bound = [](int& v) {
    if (v < 4) v = 2;
    if (v > 192) v = 192;
  };
  bound(w);
  bound(h);
  if (flags & kPolyLowLightmap) w /= 2, h /= 2;
  if (flags & kPolyVeryLowLightmap) w /= 8, h /= 8;
  if (flags & kPolyTinyLightmap) w = h = 2;
  if (flags & kPolySelfLit) {
    w = h = 2;
  } else {
    if (w > 192) w = 192;
    if (h > 192) h = 192;
    if (w < 4) w = 2;
    if (h < 4) h = 2;
  }
  // The extra 2 is a border of one texel on each side. An extent of 250 at density 20 gives 12
  // texels without flags, so the block is 14 wide with 12 inside. Results are even and lie between
  // 4 and 194, so they fit the 8-bit block fields, and the divisor w - 2 in ForSamples is at least
  // 2.
  width = 2 * (w / 2) + 2;
  height = 2 * (h / 2) + 2;
}

namespace {

void LightmapUv(const D3DXVECTOR3& p, uint8_t axis, float& u, float& v) {
  // Projects a point by dropping one coordinate: axis 1 drops z, axis 2 drops y, and the others
  // drop x. Lift undoes exactly this choice, including u = z and v = y in the last case, so the
  // two must change together.
  switch (axis) {
    case 1: u = p.x, v = p.y; break;
    case 2: u = p.x, v = p.z; break;
    default: u = p.z, v = p.y; break;
  }
}

}  // namespace

// Turns lightmap coordinates back into a point by solving the plane equation for the dropped
// coordinate. With normal (0, 1, 0), planeDistance -5 and axis 2 the height is -(-5) / 1 = 5. The
// axis and planeDistance must have been set by LayOutLightmaps, which picks the largest normal
// component and so keeps the divisor away from zero for a unit normal.
D3DXVECTOR3 Lift(const MapPolygon& p, float u, float v) {
  const D3DXVECTOR3& n = p.normal;
  const float d = p.planeDistance;
  switch (p.axis) {
    case 1: return D3DXVECTOR3(u, v, -(n.x * u + n.y * v + d) / n.z);
    case 2: return D3DXVECTOR3(u, -(n.x * u + n.z * v + d) / n.y, v);
    default: return D3DXVECTOR3(-(n.z * u + n.y * v + d) / n.x, v, u);
  }
}

// Gives each polygon a projection axis, its extent in that projection, and a block whose texels
// follow those of the previous block. Corner coordinates are left running from 0 to 1 over the
// polygon's own extent; PackPages turns them into page coordinates once the block has a place. All
// eight dynamic channels start with the same coordinates as the static block.
std::vector<LightmapBlock> LayOutLightmaps(MapGeometry& geo, int quality) {
  std::vector<LightmapBlock> blocks(geo.polygons.size());
  size_t texels = 0;
  for (size_t i = 0; i < geo.polygons.size(); ++i) {
    MapPolygon& p = geo.polygons[i];
    const D3DXVECTOR3& P0 = geo.positions[p.firstVertex];
    p.planeDistance = -Dot(p.normal, P0);
    const float ax = std::fabs(p.normal.x), ay = std::fabs(p.normal.y), az = std::fabs(p.normal.z);
    uint8_t axis = 0;
    // On a tie the later test wins: a normal with equal x and y parts and no z part first gets 4
    // and ends with 2.
    if (ay <= ax && az <= ax) axis = 4;
    if (ax <= az && ay <= az) axis = 1;
    if (ax <= ay && az <= ay) axis = 2;
    p.axis = axis ? axis : 2;  // a normal that compares with nothing (NaN)

    const int corners = p.CornerCount();
    float u[4], v[4];
    for (int k = 0; k < corners; ++k) LightmapUv(geo.positions[p.firstVertex + size_t(k)], p.axis, u[k], v[k]);
    float umin = u[0], umax = u[0], vmin = v[0], vmax = v[0];
    for (int k = 1; k < corners; ++k) {
      umin = std::min(umin, u[k]), umax = std::max(umax, u[k]);
      vmin = std::min(vmin, v[k]), vmax = std::max(vmax, v[k]);
    }
    p.lightmapMin[0] = umin, p.lightmapMin[1] = vmin;
    p.lightmapMax[0] = umax, p.lightmapMax[1] = vmax;
    float su = umax - umin, sv = vmax - vmin;
    // A polygon with no extent in one direction would divide by zero when its corners are
    // normalised. The small value gives those corners coordinate 0, while lightmapMin and
    // lightmapMax keep the true extent.
    if (su == 0) su = 0.0001f;
    if (sv == 0) sv = 0.0001f;
    int w, h;
    LightmapBlockSize(su, sv, p.flags, quality, w, h);
    blocks[i].width = uint8_t(w);
    blocks[i].height = uint8_t(h);
    // The offset counts texels, not floats, so users multiply it by 3 to index the pool.
    blocks[i].texels = texels;
    texels += size_t(w) * size_t(h);
    for (int k = 0; k < corners; ++k) {
      const size_t vi = p.firstVertex + size_t(k);
      const float nu = (u[k] - umin) / su, nv = (v[k] - vmin) / sv;
      geo.texCoords[vi].lu = nu;
      geo.texCoords[vi].lv = nv;
      if (vi < geo.channelCoords.size())
        for (int c = 0; c < 8; ++c) {
          geo.channelCoords[vi][size_t(c) * 2] = nu;
          geo.channelCoords[vi][size_t(c) * 2 + 1] = nv;
        }
    }
  }
  return blocks;
}

// ---- Packing ------------------------------------------------------------------

namespace {

// The rightmost occupied column of the w x h area at (x, y) on the first row
// that has one, or -1 when the area is free (it must lie inside the page).
int AreaBlocker(const LightmapPage& page, int x, int y, int w, int h) {
  for (int l = y; l < y + h; ++l) {
    const uint8_t* row = &page.occupancy[size_t(l) * kLightmapPageSize];
    for (int c = x + w - 1; c >= x; --c)
      if (row[c]) return c;
  }
  return -1;
}

}  // namespace

// Only the right and bottom edges are tested here, so x and y must not be negative.
bool IsPageAreaFree(const LightmapPage& page, int x, int y, int w, int h) {
  if (x + w > kLightmapPageSize || y + h > kLightmapPageSize) return false;
  return AreaBlocker(page, x, y, w, h) < 0;
}

// First-fit search: pages in order, then rows from the top, then columns from the left. A page is
// added only when no existing one has room, and false means that kMaxLightmapPages pages were
// tried in vain. With null texels the block is only marked as occupied, and a page created by such
// a call has no texel storage.
bool PlaceBlockOnPage(std::vector<LightmapPage>& pages, const float* texels, int w, int h, uint32_t& pageOut,
                      int& xOut, int& yOut) {
  const uint32_t full = uint32_t(kLightmapPageSize) * kLightmapPageSize;
  for (uint32_t i = 0; i < kMaxLightmapPages; ++i) {
    if (i == pages.size()) {
      // A new page: cleared, so that texels no block covers are black.
      LightmapPage page;
      if (texels) page.texels.assign(size_t(full) * 3, 0.0f);
      page.occupancy.assign(full, 0);
      page.rowHints.assign(kLightmapPageSize, 0);
      pages.push_back(std::move(page));
    }
    LightmapPage& page = pages[i];
    if (page.used >= full) continue;
    for (int y = 0; y < kLightmapPageSize; ++y) {
      // Every column to the left of a row's hint is occupied. The hint moves only over a column
      // found taken or over a block just placed at it, so starting there skips no free space. A
      // hint equal to the page size means that the row is full.
      const int start = page.rowHints[size_t(y)];
      if (start >= kLightmapPageSize) continue;
      const bool startTaken = page.occupancy[size_t(y) * kLightmapPageSize + size_t(start)] != 0;
      if (y + h > kLightmapPageSize) {
        // Nothing fits from this row on; only the hint moves as a search would move it.
        if (startTaken) page.rowHints[size_t(y)] += 1;
        continue;
      }
      for (int x = start; x < kLightmapPageSize; ++x) {
        if (x + w > kLightmapPageSize) {
          if (x == start && startTaken) page.rowHints[size_t(y)] += 1;
          break;
        }
        // Every start up to an occupied column of the area fails too: the
        // search goes on after it (the row hint moves only at the first start).
        const int blocker = AreaBlocker(page, x, y, w, h);
        if (blocker < 0) {
          page.used += uint32_t(w * h);
          // Only the top row's hint jumps past the block. The other rows it covers catch up by one
          // column each time a later search finds their start taken.
          if (x == start) page.rowHints[size_t(y)] = uint16_t(x + w);
          for (int l = 0; l < h; ++l)
            for (int c = 0; c < w; ++c) {
              const size_t to = size_t(y + l) * kLightmapPageSize + size_t(x + c);
              if (texels && !page.texels.empty())
                std::memcpy(&page.texels[to * 3], &texels[(size_t(l) * size_t(w) + size_t(c)) * 3], 12);
              page.occupancy[to] = 1;
            }
          pageOut = i;
          xOut = x;
          yOut = y;
          return true;
        }
        if (x == start && startTaken) page.rowHints[size_t(y)] += 1;
        // The loop's ++x continues one column after the blocker. For an area 4 wide at x = 10 with
        // column 12 taken, starts 11 and 12 would cover that column too, so the next start tried
        // is 13.
        x = blocker;
      }
    }
  }
  return false;
}

// Maps 0 to 1 onto the inside of the block, leaving out the border texel on each side. With w = 14
// and x = 0, u = 0 gives texel position 1 and u = 1 gives 13, before the division by the page
// size. Filtering at a polygon's edge therefore reads the block's own border and not its
// neighbour, and the inset matches the texel positions in ForSamples.
float PageCoordinate(float u, int w, int x) {
  const float k = 1 - 2.0f / float(w);
  return (((u - 0.5f) * k + 0.5f) * float(w) + float(x)) / float(kLightmapPageSize);
}

// ---- The pass -----------------------------------------------------------------

namespace {

// Runs fn(index, ray) for every index below count on the workers; each index
// runs once, on one worker, with that worker's own ray state.
template <class F>
void ForEachOnWorkers(unsigned workers, size_t count, F fn) {
  if (workers > count) workers = unsigned(count);
  std::atomic<size_t> next{0};
  auto run = [&] {
    RayState ray;
    // The shared counter hands out indices in rising order, but they can finish in any order. So
    // fn may write only to data belonging to its own index, or to atomics and data under a lock.
    for (size_t i = next++; i < count; i = next++) fn(i, ray);
  };
  if (workers <= 1 || count <= 1) {
    run();
    return;
  }
  std::vector<std::thread> threads;
  // The calling thread is one of the workers, so one thread fewer is started. All are joined
  // before the function returns, which keeps the captured references valid.
  for (unsigned t = 1; t < workers; ++t) threads.emplace_back(run);
  run();
  for (std::thread& t : threads) t.join();
}

// Progress texts from the workers, at most every 50 ms.
class Progress {
 public:
  explicit Progress(CompileContext& ctx) : ctx_(ctx) {}
  template <class F>
  void Maybe(F write) {
    // A worker that finds another one writing goes on without waiting, so a text can be dropped
    // but lighting is not held up. The lock is kept during write(), so texts come one at a time,
    // possibly from a worker thread rather than the caller's.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const double now = Now();
    if (now - last_ < 0.05) return;
    last_ = now;
    write();
  }

 private:
  CompileContext& ctx_;
  std::mutex mutex_;
  double last_ = -1;
};

// Replaces each texel by the mean of the 3 x 3 texels around it. Neighbours outside the block are
// clamped to its edge, so a corner texel counts itself four times and no colour comes in from
// other blocks. The result is collected in scratch because writing in place would feed smoothed
// texels into their neighbours.
void BoxSmooth(float* texels, int w, int h, std::vector<float>& scratch) {
  scratch.assign(size_t(w) * size_t(h) * 3, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float sum[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int cx = std::min(w - 1, std::max(0, x + dx)), cy = std::min(h - 1, std::max(0, y + dy));
          const float* t = &texels[(size_t(cy) * size_t(w) + size_t(cx)) * 3];
          sum[0] += t[0], sum[1] += t[1], sum[2] += t[2];
        }
      float* o = &scratch[(size_t(y) * size_t(w) + size_t(x)) * 3];
      o[0] = sum[0] / 9, o[1] = sum[1] / 9, o[2] = sum[2] / 9;
    }
  std::memcpy(texels, scratch.data(), scratch.size() * sizeof(float));
}

// The data shared by the stages of one BuildLightMaps call. During a stage each worker writes only
// the texels of its own polygon's blocks, so pool and blocks must not change size while workers
// run. AddChannelBlocks grows both, and therefore runs between two stages on one thread.
struct PassState {
  MapScene& scene;
  const LightmapSettings& settings;
  CompileContext& ctx;
  LightingScene lighting;
  OccluderGrid grid;
  std::vector<LightmapBlock> blocks;
  std::vector<float> pool;  // 3 floats a texel, blocks in block order
  // Per polygon, the block of each dynamic channel (the channels' 16-bit
  // fields take the page index once the block is placed).
  std::vector<std::array<uint32_t, 8>> channelBlocks;
  double t0 = 0;

  PassState(MapScene& s, const LightmapSettings& st, CompileContext& c) : scene(s), settings(st), ctx(c) {}

  // Samples of texel (x, y) of a w x h block of polygon p: calls fn(point, normal).
  template <class F>
  void ForSamples(const MapPolygon& p, int x, int y, int w, int h, RayState& ray, F fn) const {
    // The three lifted corners span the polygon's extent on its plane, so a point built from K0,
    // EU and EV lies on the plane for any s and t, even outside the polygon.
    const D3DXVECTOR3 K0 = Lift(p, p.lightmapMin[0], p.lightmapMin[1]);
    const D3DXVECTOR3 EU = Lift(p, p.lightmapMax[0], p.lightmapMin[1]) - K0;
    const D3DXVECTOR3 EV = Lift(p, p.lightmapMin[0], p.lightmapMax[1]) - K0;
    const int q = settings.samples;
    const float du = 1.0f / float(w - 2), dv = 1.0f / float(h - 2);
    const float ru = du / float(q), rv = dv / float(q);
    const MapGeometry& geo = scene.polygons;
    const D3DXVECTOR3* P = &geo.positions[p.firstVertex];
    const bool smooth = p.distinctNormals && (p.flags & kPolySmooth);
    for (int i = 0; i < q; ++i)
      for (int j = 0; j < q; ++j) {
        // Texel 1 starts at s = 0, since texel 0 is the border. With w = 14 and q = 2, texel 1 is
        // sampled at 1/48 and 3/48, the middles of its two halves. Texel 0 gets -3/48 and -1/48,
        // so the border is lit from points just beyond the edge.
        const float s = float(x - 1) * du + float(i) * ru + ru / 2;
        const float t = float(y - 1) * dv + float(j) * rv + rv / 2;
        const D3DXVECTOR3 point = K0 + EU * s + EV * t;
        D3DXVECTOR3 normal = p.normal;
        if (smooth) {
          const auto& N = p.vertexNormals;
          if (p.flags & kPolyQuad) {
            // A quad is tried as triangle 1-2-3 first and otherwise taken as 0-1-2. The test
            // leaves the weights of the triangle's second and third corners in ray.w1 and ray.w2,
            // so both zero gives the first corner's normal. The result of the other calls is
            // ignored because border samples may lie in neither triangle and still need a normal.
            // The blended normal is passed on without being normalised.
            if (PointInProjectedTriangle(point, P[1], P[2], P[3], p, ray)) {
              normal = N[1] + (N[2] - N[1]) * ray.w1 + (N[3] - N[1]) * ray.w2;
            } else {
              PointInProjectedTriangle(point, P[0], P[1], P[2], p, ray);
              normal = N[0] + (N[1] - N[0]) * ray.w1 + (N[2] - N[0]) * ray.w2;
            }
          } else {
            PointInProjectedTriangle(point, P[0], P[1], P[2], p, ray);
            normal = N[0] + (N[1] - N[0]) * ray.w1 + (N[2] - N[0]) * ray.w2;
          }
        }
        fn(point, normal);
      }
  }

  float SelfIllum(const MapPolygon& p) const {
    // A material index beyond the table counts as not self-lit; PackPages accepts such polygons
    // too.
    return p.material < scene.materials.size() ? scene.materials[p.material].selfIllum : 0.0f;
  }

  // Stage 4 for one polygon, without the random darkening (drawn afterwards
  // in polygon order).
  void StaticBlock(uint32_t pi, RayState& ray, std::vector<float>& scratch) {
    MapPolygon& p = scene.polygons.polygons[pi];
    p.staticPage = uint16_t(pi);
    // Cleared before any light is gathered for this polygon. AddChannelBlocks later gives blocks
    // to the channels it finds at kPendingBlock, and a channel still free has no block in the
    // later stages.
    p.channelPage.fill(kFreeChannel);
    p.channelLight.fill(kFreeChannel);
    const LightmapBlock& b = blocks[pi];
    float* texels = &pool[b.texels * 3];
    const float si = SelfIllum(p);
    const float* ambient = scene.ambientRgb;
    const float qq = float(settings.samples * settings.samples);
    for (int x = 0; x < b.width; ++x)
      for (int y = 0; y < b.height; ++y) {
        float* t = &texels[(size_t(y) * b.width + size_t(x)) * 3];
        if (settings.ambientOcclusion) {
          t[0] = t[1] = t[2] = 1;
          continue;
        }
        Bgr c;
        if (p.flags & kPolySelfLit) {
          c = Bgr{si + ambient[2], si + ambient[1], si + ambient[0]};  // the material lights itself
        } else if (p.flags & kPolyAmbientOnly) {
          c = Bgr{si + ambient[2], si + ambient[1], si + ambient[0]};
        } else if (p.flags & kPolyNoLight) {
          c = Bgr{si, si, si};
        } else {
          Bgr sum;
          ForSamples(p, x, y, b.width, b.height, ray, [&](const D3DXVECTOR3& point, const D3DXVECTOR3& n) {
            const Bgr g = GatherLight(lighting, point, n, pi, 0, ray);
            sum.b += g.b, sum.g += g.g, sum.r += g.r;
          });
          // Self-illumination replaces part of the gathered light instead of only adding to it:
          // with si = 0.25, a sample mean of 0.8 and ambient 0.1 the result is 0.6 + 0.25 + 0.1 =
          // 0.95. Texels are stored blue first, hence ambientRgb[2] for b. Negative values are cut
          // to 0 below, but values above 1 are kept.
          c.b = (1 - si) * sum.b / qq + si + ambient[2];
          c.g = (1 - si) * sum.g / qq + si + ambient[1];
          c.r = (1 - si) * sum.r / qq + si + ambient[0];
        }
        t[0] = std::max(0.0f, c.b), t[1] = std::max(0.0f, c.g), t[2] = std::max(0.0f, c.r);
      }
    // "dirt_" polygons are left out because DarkenDirtPolygons smooths them after darkening. One
    // that is also self-lit is smoothed in neither place, which makes no difference since all its
    // texels are equal.
    if (settings.softShadows && !(p.flags & kPolyDirt)) BoxSmooth(texels, b.width, b.height, scratch);
  }

  // Stage 5 for one polygon: every dynamic channel's block.
  void DynamicBlocks(uint32_t pi, RayState& ray, std::vector<float>& scratch) {
    const MapPolygon& p = scene.polygons.polygons[pi];
    const float qq = float(settings.samples * settings.samples);
    for (int k = 0; k < 8; ++k) {
      if (p.channelLight[size_t(k)] == kFreeChannel) continue;
      const LightmapBlock& b = blocks[channelBlocks[pi][size_t(k)]];
      float* texels = &pool[b.texels * 3];
      for (int x = 0; x < b.width; ++x)
        for (int y = 0; y < b.height; ++y) {
          if (p.flags & kPolySelfLit) continue;
          Bgr sum;
          ForSamples(p, x, y, b.width, b.height, ray, [&](const D3DXVECTOR3& point, const D3DXVECTOR3& n) {
            const Bgr g = GatherDynamicLight(lighting, point, n, pi, p.channelLight[size_t(k)], 0, ray);
            sum.b += g.b, sum.g += g.g, sum.r += g.r;
          });
          float* t = &texels[(size_t(y) * b.width + size_t(x)) * 3];
          // Holds the light of this channel alone. Ambient light and self-illumination are already
          // in the static block and would be counted twice if they were added here.
          t[0] = std::max(0.0f, sum.b / qq), t[1] = std::max(0.0f, sum.g / qq), t[2] = std::max(0.0f, sum.r / qq);
        }
      if (settings.softShadows) BoxSmooth(texels, b.width, b.height, scratch);
    }
  }

  static uint32_t PackColour(const Bgr& c) {
    // Clamps to 0..1 and then cuts off the fraction, so 0.5 becomes 127. The top byte of the
    // packed colour stays 0, unlike the unlit white 0xFFFFFFFF in StaticModelColours.
    auto byte = [](float v) { return uint32_t(std::min(1.0f, std::max(0.0f, v)) * 255.0f); };
    return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
  }

  // Stage 6 for one static model: its colours, then its dynamic channels.
  void StaticModelColours(uint32_t mi, RayState& ray) {
    StaticModel& m = scene.statics[mi];
    // A model that did not load keeps its colours untouched. For a loaded one, positions, normals
    // and vertexCount must agree before any vertex is lit, since the loops index all of them
    // together.
    if (m.modelIndex == -1) return;
    const size_t n = m.positions.size();
    // A mesh whose geometry could not be had stays unlit (white).
    const bool white = settings.ambientOcclusion || n != m.vertexCount || m.normals.size() != n;
    m.colours.assign(m.vertexCount, white ? 0xFFFFFFFFu : 0u);
    if (white) return;
    for (size_t v = 0; v < n; ++v) {
      // The last number before the ray tells what the index means: 1 goes with a static model's
      // index, 0 with a polygon's.
      Bgr c = GatherLight(lighting, m.positions[v], m.normals[v], mi, 1, ray);
      c.b += scene.ambientRgb[2], c.g += scene.ambientRgb[1], c.r += scene.ambientRgb[0];
      m.colours[v] = PackColour(c);
    }
    for (int k = 0; k < 8; ++k) {
      const int32_t light = m.channelLights[size_t(k)];
      // The lights fill the channels from the front, so the first -1 ends the list.
      if (light == -1) break;
      std::vector<uint32_t>& out = m.channelColours[size_t(k)];
      out.assign(m.vertexCount, 0);
      for (size_t v = 0; v < n && v < out.size(); ++v)
        out[v] = PackColour(GatherDynamicLight(lighting, m.positions[v], m.normals[v], mi, uint32_t(light), 1, ray));
    }
  }
};

// Where a block's coordinates live: the static block of polygon `polygon`
// (channel -1) or its dynamic channel.
struct BlockOwner {
  uint32_t polygon = 0;
  int channel = -1;
};

// The time since the lighting started (t0) and the time left of a stage that
// started at `stageStart` with `done` of `total` done, as hours, minutes and
// seconds.
void StageTime(double t0, double stageStart, uint64_t done, uint64_t total, int& eh, int& em, float& es, int& rh,
               int& rm, float& rs) {
  const double now = Now();
  SplitSeconds(float(now - t0), eh, em, es);
  const uint32_t left = uint32_t(total - done);
  // Assumes that the rest goes at the speed so far: 100 of 400 done in 10 seconds leaves 300 * 10
  // / 100 = 30 seconds. Nothing done yet gives 0 instead of a division by zero. The stages add an
  // item when a worker takes it up, not when it is finished, so the estimate runs slightly low.
  SplitSeconds(done ? float(double(left) * (now - stageStart) / double(done)) : 0.0f, rh, rm, rs);
}

// Step 1: a polygon whose corner normals are all equal is flat.
void MarkFlatPolygons(MapGeometry& geo) {
  // The normals are compared exactly, so the smallest difference keeps a polygon smooth. A flat
  // one also loses kPolySmooth, which makes ForSamples use the plane normal and skip the triangle
  // search. The flag is only taken away here: differing normals do not set it.
  for (MapPolygon& p : geo.polygons) {
    bool equal = true;
    for (int k = 1; k < p.CornerCount(); ++k) equal = equal && p.vertexNormals[size_t(k)] == p.vertexNormals[0];
    p.distinctNormals = equal ? 0 : 1;
    if (equal) p.flags &= ~kPolySmooth;
  }
}

// Step 2: the blocks of the polygons, the occluder grid, the texel pool and the
// lighting scene; returns the static texels.
size_t LayOutBlocks(PassState& st) {
  MapScene& scene = st.scene;
  MapGeometry& geo = scene.polygons;
  const LightmapSettings& settings = st.settings;
  CompileContext& ctx = st.ctx;
  // 2. Layout, blocks and the texel pool.
  ctx.Progress("Init Light Maps\n");
  st.blocks = LayOutLightmaps(geo, settings.quality);
  BuildOccluderGrid(geo, scene.sceneMin, scene.sceneMax, st.grid, ctx);
  size_t staticTexels = 0;
  for (const LightmapBlock& b : st.blocks) staticTexels += size_t(b.width) * b.height;
  st.pool.assign(staticTexels * 3, 0.0f);

  LightingScene& L = st.lighting;
  // These are pointers, not copies, so the scene's tables and st.grid must stay in place until the
  // last lighting stage ends. BuildLightMaps empties the grid only after that.
  L.geo = &geo;
  L.materials = &scene.materials;
  L.lights = &scene.lights;
  L.statics = &scene.statics;
  L.grid = &st.grid;
  L.ambientOcclusion = settings.ambientOcclusion;
  // Translucent occluders sample their texture's alpha.
  L.twins.assign(scene.materials.size(), TwinImage());
  for (size_t m = 0; m < scene.materials.size(); ++m) {
    const MapMaterial& mat = scene.materials[m];
    // Only used materials with blend 4 or 0xFF get an image. The table still has an entry for each
    // material, so it can be indexed by material number; the others stay 0 x 0. An image whose
    // texel count does not match its size is dropped as if it had not loaded.
    if ((mat.blend != 4 && mat.blend != 0xFF) || !mat.used || !ctx.loadTwin) continue;
    const std::string twin = TwinPath(mat.texture);
    TwinImage image;
    if (!twin.empty() && ctx.loadTwin(twin, image) && image.texels.size() == size_t(image.width) * image.height)
      L.twins[m] = std::move(image);
  }
  return staticTexels;
}

// Step 4: the static lightmaps.
void LightStaticBlocks(PassState& st, unsigned workers, Progress& progress, size_t staticTexels) {
  MapScene& scene = st.scene;
  MapGeometry& geo = scene.polygons;
  const LightmapSettings& settings = st.settings;
  CompileContext& ctx = st.ctx;
  const uint32_t n = geo.PolygonCount();
  const int q = settings.samples;
  // 4. Static lightmaps.
  {
    const double ts = Now();
    std::atomic<uint64_t> done{0};
    ForEachOnWorkers(workers, n, [&](size_t i, RayState& ray) {
      // Each worker thread keeps its own smoothing buffer and reuses it from polygon to polygon.
      thread_local std::vector<float> scratch;
      const LightmapBlock& b = st.blocks[i];
      // Adding to the atomic returns the new total, so every worker gets its own value for the
      // time estimate.
      const uint64_t d = done += uint64_t(b.width) * b.height;
      progress.Maybe([&] {
        int eh, em, rh, rm;
        float es, rs;
        StageTime(st.t0, ts, d, staticTexels, eh, em, es, rh, rm, rs);
        ctx.Progress("Calculate Light maps %d лучей на точку\nРазмер:%d (в видеопамяти:%d)\nПрошло времени %d:%d:%2.0f\n"
                     "Осталось времени %d:%d:%2.0f\n Objects:%d\nTotal Polys:%d Static Meshes:%d\n Poly:%d Sx*Sy:%dx%d",
                     q * q, int(3 * staticTexels), int(4 * staticTexels), eh, em, double(es), rh, rm, double(rs),
                     int(st.grid.CellCount()), int(n), int(scene.statics.size()), int(i), b.width, b.height);
      });
      st.StaticBlock(uint32_t(i), ray, scratch);
    });
  }
}

// Runs on one thread because the random numbers come from a single sequence. The fixed order of
// polygons, columns and rows means that the number of workers cannot change which texels are
// darkened.
void DarkenDirtPolygons(PassState& st) {
  MapScene& scene = st.scene;
  MapGeometry& geo = scene.polygons;
  const LightmapSettings& settings = st.settings;
  const uint32_t n = geo.PolygonCount();
  // The random darkening of "dirt_" polygons, in polygon and texel order, and
  // their smoothing after it.
  {
    std::vector<float> scratch;
    for (uint32_t i = 0; i < n; ++i) {
      const MapPolygon& p = geo.polygons[i];
      if (!(p.flags & kPolyDirt) || (p.flags & kPolySelfLit)) continue;
      const LightmapBlock& b = st.blocks[i];
      float* texels = &st.pool[b.texels * 3];
      for (int x = 0; x < b.width; ++x)
        for (int y = 0; y < b.height; ++y) {
          const float r1 = float(ms_rand()) / float(MS_RAND_MAX);
          if (r1 >= 0.25f || settings.ambientOcclusion) {
            // With ambient occlusion nothing is darkened, but the second number is still drawn
            // where it would have been, so the sequence advances exactly as in a normal compile.
            if (r1 < 0.25f) ms_rand();
            continue;
          }
          // About a quarter of the texels get here and are scaled by 0.7 to 1.0: a draw at half of
          // MS_RAND_MAX gives 0.85.
          const float factor = 0.7f + 0.3f * float(ms_rand()) / float(MS_RAND_MAX);
          float* t = &texels[(size_t(y) * b.width + size_t(x)) * 3];
          for (int c = 0; c < 3; ++c) t[c] = std::max(0.0f, t[c] * factor);
        }
      if (settings.softShadows) BoxSmooth(texels, b.width, b.height, scratch);
    }
  }
}

std::vector<BlockOwner> AddChannelBlocks(PassState& st) {
  MapScene& scene = st.scene;
  MapGeometry& geo = scene.polygons;
  const uint32_t n = geo.PolygonCount();
  // Dynamic-light blocks in polygon and channel order: the order in which
  // one worker would have registered them. Beyond 4 x N blocks a light is
  // dropped for its polygon.
  st.channelBlocks.assign(n, std::array<uint32_t, 8>{});
  std::vector<BlockOwner> owners(n);
  for (uint32_t i = 0; i < n; ++i) owners[i].polygon = i;
  for (uint32_t i = 0; i < n; ++i) {
    MapPolygon& p = geo.polygons[i];
    for (int k = 0; k < 8; ++k) {
      if (p.channelPage[size_t(k)] != kPendingBlock) continue;
      // The limit includes the static blocks: 100 polygons allow 400 blocks, so 300 for channels.
      if (st.blocks.size() >= size_t(4) * n) {
        p.channelPage[size_t(k)] = kFreeChannel;
        // The light must be cleared along with the page, because DynamicBlocks and PackPages look
        // at channelLight to decide whether a channel has a block.
        p.channelLight[size_t(k)] = kFreeChannel;
        continue;
      }
      LightmapBlock b;
      b.width = st.blocks[i].width;
      b.height = st.blocks[i].height;
      // The new block starts where the pool ends now, so this is read before the pool grows.
      // Growing can move the whole pool, which invalidates texel pointers taken earlier.
      b.texels = st.pool.size() / 3;
      st.pool.resize(st.pool.size() + size_t(b.width) * b.height * 3, 0.0f);
      st.channelBlocks[i][size_t(k)] = uint32_t(st.blocks.size());
      st.blocks.push_back(b);
      owners.push_back(BlockOwner{i, k});
    }
  }
  return owners;
}

// Step 5: the dynamic lightmaps.
void LightDynamicBlocks(PassState& st, unsigned workers, Progress& progress, size_t staticTexels) {
  MapScene& scene = st.scene;
  MapGeometry& geo = scene.polygons;
  const LightmapSettings& settings = st.settings;
  CompileContext& ctx = st.ctx;
  const uint32_t n = geo.PolygonCount();
  const int q = settings.samples;
  // 5. Dynamic lightmaps.
  {
    const double ts = Now();
    std::atomic<uint64_t> done{0};
    ForEachOnWorkers(workers, n, [&](size_t i, RayState& ray) {
      thread_local std::vector<float> scratch;
      // Each polygon counts with the area of its static block, whether or not it has dynamic
      // channels, so the sum reaches staticTexels at the end of the stage.
      const uint64_t d = done += uint64_t(st.blocks[i].width) * st.blocks[i].height;
      progress.Maybe([&] {
        int eh, em, rh, rm;
        float es, rs;
        StageTime(st.t0, ts, d, staticTexels, eh, em, es, rh, rm, rs);
        ctx.Progress("Calculate Dynamic Light maps %d лучей на точку\nПрошло времени\n%d:%d:%2.0f\nОсталось времени\n"
                     "%d:%d:%2.0f\n Objects:%d\nTotal Polys:%d\n Poly:%d Sx*Sy:%dx%d",
                     q * q, eh, em, double(es), rh, rm, double(rs), int(st.grid.CellCount()), int(n), int(i),
                     st.blocks[i].width, st.blocks[i].height);
      });
      st.DynamicBlocks(uint32_t(i), ray, scratch);
    });
  }
}

// Step 6: the static-model colours and their dynamic channels.
void LightStaticModels(PassState& st, unsigned workers, Progress& progress) {
  MapScene& scene = st.scene;
  CompileContext& ctx = st.ctx;
  // 6. Static-model colours and their dynamic channels.
  {
    const double ts = Now();
    // Progress is measured in vertices, but a whole model is one piece of work, so a large model
    // moves the estimate in one step.
    uint64_t total = 0;
    for (const StaticModel& m : scene.statics) total += m.vertexCount;
    std::atomic<uint64_t> done{0};
    ForEachOnWorkers(workers, scene.statics.size(), [&](size_t i, RayState& ray) {
      const uint64_t d = done += scene.statics[i].vertexCount;
      progress.Maybe([&] {
        int eh, em, rh, rm;
        float es, rs;
        StageTime(st.t0, ts, d, total, eh, em, es, rh, rm, rs);
        ctx.Progress("Calculate Static Meshes \nПрошло времени %d:%d:%2.0f\nОсталось времени %d:%d:%2.0f\n Objects:%d\n"
                     "Total Verts:%d\n Vert:%d",
                     eh, em, double(es), rh, rm, double(rs), int(i), int(scene.statics[i].vertexCount), 0);
      });
      st.StaticModelColours(uint32_t(i), ray);
    });
  }
}

// Step 9: the blocks packed onto pages, material by material.
bool PackPages(PassState& st, const std::vector<BlockOwner>& owners, std::vector<LightmapPage>& pages) {
  MapScene& scene = st.scene;
  MapGeometry& geo = scene.polygons;
  const LightmapSettings& settings = st.settings;
  CompileContext& ctx = st.ctx;
  const uint32_t n = geo.PolygonCount();
  // 9. Page packing, material by material.
  uint64_t summary = 0;
  for (const LightmapBlock& b : st.blocks) summary += uint64_t(b.width) * b.height;
  ctx.Report("*************************************\n");
  ctx.Report("Summary Lightmap size:%d 32bpp:%d 24 bpp:%d 16bpp:%d\n", int(summary), int(4 * summary),
             int(3 * summary), int(2 * summary));
  ctx.Report("All Lmaps:%d After compress:%d\n", int(n), int(st.blocks.size()));

  std::vector<uint8_t> packed(n, 0);
  uint32_t usedMaterials = 0;
  for (const MapMaterial& m : scene.materials) usedMaterials += m.used != 0;
  // Polygons by material, in index order (a material beyond the table packs last).
  const size_t materialCount = scene.materials.size();
  // The additional last list takes polygons whose material index lies beyond the table, which is
  // why the packing loop runs up to and including materialCount.
  std::vector<std::vector<uint32_t>> byMaterial(materialCount + 1);
  for (uint32_t i = 0; i < n; ++i) byMaterial[std::min<size_t>(geo.polygons[i].material, materialCount)].push_back(i);

  // Places one block and moves its corner coordinates from the block to the page. This must happen
  // once per block, since a second conversion would treat page coordinates as block coordinates;
  // the placed flag guards against it. A channel's page field changes here from kPendingBlock to
  // the real page index.
  auto pack = [&](uint32_t b) -> bool {
    LightmapBlock& block = st.blocks[b];
    uint32_t page = 0;
    int x = 0, y = 0;
    // An occlusion map's pages are written as bytes its own pass fills: no texels to copy.
    const float* texels = settings.ambientOcclusion ? nullptr : &st.pool[block.texels * 3];
    if (!PlaceBlockOnPage(pages, texels, block.width, block.height, page, x, y)) {
      ctx.Report("Error, lightmap block %d (%dx%d) fits on none of the %u pages\n", int(b), block.width, block.height,
                 kMaxLightmapPages);
      ctx.Warn("Error, lightmap pages full", "a lightmap block fits on no page");
      return false;
    }
    const BlockOwner& o = owners[b];
    MapPolygon& p = geo.polygons[o.polygon];
    for (int k = 0; k < p.CornerCount(); ++k) {
      const size_t v = p.firstVertex + size_t(k);
      if (o.channel < 0) {
        geo.texCoords[v].lu = PageCoordinate(geo.texCoords[v].lu, block.width, x);
        geo.texCoords[v].lv = PageCoordinate(geo.texCoords[v].lv, block.height, y);
      } else {
        float* uv = &geo.channelCoords[v][size_t(o.channel) * 2];
        uv[0] = PageCoordinate(uv[0], block.width, x);
        uv[1] = PageCoordinate(uv[1], block.height, y);
      }
    }
    if (o.channel < 0)
      p.staticPage = uint16_t(page);
    else
      p.channelPage[size_t(o.channel)] = uint16_t(page);
    pages[page].blocks += 1;
    block.placed = 1;
    return true;
  };

  for (size_t m = 0; m <= materialCount; ++m) {
    ctx.Progress("Merge Light maps: Mallocs:%d\n Materials:%d Used:%d Work:%d", int(pages.size()), int(materialCount),
                 int(usedMaterials), int(m));
    for (uint32_t i : byMaterial[m]) {
      if (packed[i]) continue;
      packed[i] = 1;
      MapPolygon& p = geo.polygons[i];
      // The static block goes first and the polygon's dynamic channels follow directly, so blocks
      // of one polygon and one material tend to land near each other. The first block that finds
      // no page ends the packing, and BuildLightMaps then returns false with no pages in the
      // scene.
      if (!st.blocks[i].placed && !pack(i)) return false;
      for (int k = 0; k < 8; ++k) {
        if (p.channelLight[size_t(k)] == kFreeChannel) continue;
        const uint32_t b = st.channelBlocks[i][size_t(k)];
        if (!st.blocks[b].placed && !pack(b)) return false;
      }
    }
  }

  ctx.Report("Слитых карт:%d\n", int(pages.size()));
  for (size_t i = 0; i < pages.size(); ++i)
    ctx.Report("карта:%d размер:%d  количество mip-карт:%d занято:%d свободно:%d\n", int(i), kLightmapPageSize,
               int(pages[i].blocks), int(pages[i].used),
               int(uint32_t(kLightmapPageSize) * kLightmapPageSize - pages[i].used));
  return true;
}

}  // namespace

// Runs the stages in a fixed order: layout sets the planes and blocks that lighting reads, the
// static stage comes before the channel blocks are made, and packing needs every block finished.
// The old pages are cleared first, so a failed call leaves none behind.
bool BuildLightMaps(MapScene& scene, const LightmapSettings& settings, CompileContext& ctx) {
  MapGeometry& geo = scene.polygons;
  const uint32_t n = geo.PolygonCount();
  scene.lightmapPages.clear();
  if (n > kMaxLightmapPolygons) {
    ctx.Report("Error, %u polygons are more than the lightmap pass takes (%u)\n", n, kMaxLightmapPolygons);
    ctx.Warn("Error, too many polygons", "the lightmap pass takes at most 128000 polygons");
    return false;
  }
  // Must come before the layout, which fills channel coordinates only for vertices that have an
  // entry, while PackPages later indexes them without a check.
  if (geo.channelCoords.size() < geo.positions.size()) geo.channelCoords.resize(geo.positions.size(), ChannelCoords{});
  // hardware_concurrency may return 0 when the number is not known, and the next line then falls
  // back to one worker.
  unsigned workers = settings.workers ? settings.workers : std::thread::hardware_concurrency();
  if (workers < 1) workers = 1;

  PassState st(scene, settings, ctx);

  // 1. Flatness, then the occluder grid.
  MarkFlatPolygons(geo);
  // 2. Layout, blocks and the texel pool.
  const size_t staticTexels = LayOutBlocks(st);
  // 3. The lighting time starts.
  st.t0 = Now();
  Progress progress(ctx);
  // 4. Static lightmaps, the darkening of "dirt_" polygons and the blocks of
  // the dynamic lights.
  LightStaticBlocks(st, workers, progress, staticTexels);
  DarkenDirtPolygons(st);
  const std::vector<BlockOwner> owners = AddChannelBlocks(st);
  // 5. Dynamic lightmaps.
  LightDynamicBlocks(st, workers, progress, staticTexels);
  // 6. Static-model colours and their dynamic channels.
  LightStaticModels(st, workers, progress);

  // 7. The lighting time.
  const float lightingTime = float(Now() - st.t0);
  // 8. The cells' lists are not needed any more.
  st.grid = OccluderGrid();

  std::vector<LightmapPage> pages;
  if (!PackPages(st, owners, pages)) return false;

  // 10. The lighting time.
  int hours, minutes;
  float seconds;
  // The reported time was taken before packing, so it covers the lighting stages alone.
  SplitSeconds(lightingTime, hours, minutes, seconds);
  ctx.Report("Время расчета света:%d часов %d минут %f секунд\n", hours, minutes, double(seconds));

  // 11. The pages for the writer.
  scene.pageSize = kLightmapPageSize;
  scene.lightmapPages.reserve(pages.size());
  // Moves the texels instead of copying them. For an occlusion map each entry is an empty vector,
  // so the list still tells the number of pages.
  for (LightmapPage& page : pages) scene.lightmapPages.push_back(std::move(page.texels));
  return true;
}

}  // namespace mapbuild
