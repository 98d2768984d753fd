// The lightmap pass on a generated scene of 20,000 polygons (a floor of
// 10,000 quads and 2,500 posts of four walls each, three shadowing lights),
// one worker, against a brute-force gathering of the same texels: the same
// sample points and lights, every light ray tested against every polygon
// with no occluder cells.
//
//   ratio lightmap ours/bruteforce goal <= 0.3
//
// The brute force is too slow to run over every texel in a benchmark: it
// gathers every kStride-th texel and its time is scaled by kStride, so that
// both sides stand for the same texels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "MapBuild/Lightmaps.h"
#include "Platform/MathHelpers.h"
#include "bench/BenchMain.h"

namespace {

using namespace mapbuild;

constexpr int kStride = 64;

void AddQuad(MapGeometry& g, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& d,
             const D3DXVECTOR3& normal) {
  MapPolygon p;
  // Taken before the four pushes below, so it is the index of corner a; the three vertex arrays
  // grow in step, one entry per corner.
  p.firstVertex = g.VertexCount();
  p.flags = kPolyQuad;
  p.normal = normal;
  for (auto& n : p.vertexNormals) n = normal;
  for (const D3DXVECTOR3& v : {a, b, c, d}) {
    g.positions.push_back(v);
    g.texCoords.push_back(MapTexCoord());
    g.channelCoords.push_back(ChannelCoords{});
  }
  g.polygons.push_back(p);
}

MapScene MakeScene() {
  MapScene s;
  mapbuild::MapMaterial m;
  m.used = 1;
  s.materials.push_back(m);
  MapGeometry& g = s.polygons;
  const float cell = 100;
  for (int z = 0; z < 100; ++z)
    for (int x = 0; x < 100; ++x) {
      const float x0 = x * cell, z0 = z * cell;
      AddQuad(g, {x0, 0, z0}, {x0, 0, z0 + cell}, {x0 + cell, 0, z0 + cell}, {x0 + cell, 0, z0}, {0, 1, 0});
    }
  // Posts 40 wide and 300 high, one every 200 units.
  for (int z = 0; z < 50; ++z)
    for (int x = 0; x < 50; ++x) {
      // The last post spans 9880 to 9920, still on the 10,000-unit floor. Each one is centred
      // where four floor quads meet, so its shadows fall across quad borders.
      const float x0 = x * 200.0f + 80, z0 = z * 200.0f + 80, x1 = x0 + 40, z1 = z0 + 40, h = 300;
      // In every wall, as in the floor quads, the corners are ordered so that (b - a) x (c - a)
      // points along the given normal.
      AddQuad(g, {x0, 0, z0}, {x0, h, z0}, {x1, h, z0}, {x1, 0, z0}, {0, 0, -1});
      AddQuad(g, {x0, 0, z1}, {x1, 0, z1}, {x1, h, z1}, {x0, h, z1}, {0, 0, 1});
      AddQuad(g, {x0, 0, z0}, {x0, 0, z1}, {x0, h, z1}, {x0, h, z0}, {-1, 0, 0});
      AddQuad(g, {x1, 0, z0}, {x1, h, z0}, {x1, h, z1}, {x1, 0, z1}, {1, 0, 0});
    }
  for (int i = 0; i < 3; ++i) {
    mapbuild::MapLight l;
    l.useLight = 1;
    l.castShadows = 1;
    l.colour[0] = l.colour[1] = l.colour[2] = 1;
    l.intensity = 1;
    l.attenuation = 1;
    l.attenStart = 100;
    l.attenEnd = 1500;
    // The lights stand at x = 2000, 5000 and 8000, 200 above the post tops. With a reach of 1500
    // their spheres only touch, and each covers a floor circle of radius about 1414.
    l.position = D3DXVECTOR3(2000.0f + 3000.0f * float(i), 500, 5000);
    s.lights.push_back(l);
  }
  s.sceneMin = D3DXVECTOR3(-100, -100, -100);
  s.sceneMax = D3DXVECTOR3(10100, 400, 10100);
  return s;
}

const MapScene& BaseScene() {
  static const MapScene scene = MakeScene();
  return scene;
}

LightmapSettings Settings() {
  LightmapSettings s;
  // Both benchmarks take their quality from here, so the block sizes agree; a different value on
  // one side would compare different texels.
  s.samples = 1;
  s.quality = 3;
  s.workers = 1;
  return s;
}

void BM_LightmapPass(benchmark::State& state) {
  for (auto _ : state) {
    // The copy is left out of the time, and each run starts from the scene as it was generated.
    state.PauseTiming();
    MapScene scene = BaseScene();
    CompileContext ctx;
    state.ResumeTiming();
    benchmark::DoNotOptimize(BuildLightMaps(scene, Settings(), ctx));
  }
}
BENCHMARK(BM_LightmapPass)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// ---- The brute-force reference -------------------------------------------------


bool HitsTriangle(const D3DXVECTOR3& o, const D3DXVECTOR3& d, const D3DXVECTOR3& c0, const D3DXVECTOR3& c1,
                  const D3DXVECTOR3& c2) {
  // Solves o + s*d = c0 + u*e1 + v*e2 for u and v by determinants. The distance s is not worked
  // out, because the caller has already bounded it with the plane.
  const D3DXVECTOR3 e1 = c1 - c0, e2 = c2 - c0;
  D3DXVECTOR3 p;
  D3DXVec3Cross(&p, &d, &e2);
  const float det = Dot(e1, p);
  // Near zero the ray runs along the triangle's plane and the divisions below would blow up. Both
  // signs pass, so a triangle blocks from either side.
  if (det >= -0.001f && det <= 0.001f) return false;
  const D3DXVECTOR3 t = o - c0;
  const float u = Dot(t, p) / det;
  if (u < 0 || u > 1) return false;
  D3DXVECTOR3 q;
  D3DXVec3Cross(&q, &t, &e1);
  const float v = Dot(d, q) / det;
  return v >= 0 && u + v <= 1;
}

// Every polygon but the receiver, by its plane and then its triangles.
bool BruteForceBlocked(const MapGeometry& g, const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t receiver) {
  const D3DXVECTOR3 d = to - from;
  const float length = std::sqrt(Dot(d, d));
  // With a unit direction, s below is a distance in world units and can be compared with length.
  const D3DXVECTOR3 u = d / length;
  for (uint32_t i = 0; i < g.PolygonCount(); ++i) {
    // A ray that starts on its own polygon's plane would give s near 0 and could shadow itself.
    if (i == receiver) continue;
    const MapPolygon& q = g.polygons[i];
    const float den = Dot(q.normal, u);
    if (den > -0.001f && den < 0.001f) continue;
    // The plane is Dot(normal, x) + planeDistance = 0. For normal (1, 0, 0) and distance -120, a
    // ray from x = 200 along -x gives (120 - 200) / -1 = 80.
    const float s = (-q.planeDistance - Dot(q.normal, from)) / den;
    if (!(s >= 0 && s < length)) continue;
    const D3DXVECTOR3* P = &g.positions[q.firstVertex];
    if (HitsTriangle(from, u, P[0], P[1], P[2]) || HitsTriangle(from, u, P[3], P[2], P[1])) return true;
  }
  return false;
}

double g_bruteForceSum = 0;

void BM_BruteForceGathering(benchmark::State& state) {
  MapScene scene = BaseScene();
  // Laid out before the clock starts, so the scaled time holds gathering alone. Blocks are indexed
  // by polygon.
  const std::vector<LightmapBlock> blocks = LayOutLightmaps(scene.polygons, Settings().quality);
  const MapGeometry& g = scene.polygons;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    size_t texel = 0;
    for (uint32_t pi = 0; pi < g.PolygonCount(); ++pi) {
      const MapPolygon& p = g.polygons[pi];
      const LightmapBlock& b = blocks[pi];
      const D3DXVECTOR3 K0 = Lift(p, p.lightmapMin[0], p.lightmapMin[1]);
      const D3DXVECTOR3 EU = Lift(p, p.lightmapMax[0], p.lightmapMin[1]) - K0;
      const D3DXVECTOR3 EV = Lift(p, p.lightmapMin[0], p.lightmapMax[1]) - K0;
      for (int x = 0; x < b.width; ++x)
        for (int y = 0; y < b.height; ++y) {
          // The count runs on from block to block, so a block of fewer than 64 texels may get no
          // sample.
          if (texel++ % kStride) continue;
          // The outermost texels form a border half a texel outside the lightmap rectangle. At
          // width 10, x = 1 gives 0.0625 and x = 8 gives 0.9375, while x = 0 gives -0.0625. The
          // width and height must exceed 2.
          const float s = (float(x) - 0.5f) / float(b.width - 2), t = (float(y) - 0.5f) / float(b.height - 2);
          const D3DXVECTOR3 point = K0 + EU * s + EV * t;
          for (const mapbuild::MapLight& l : scene.lights) {
            const D3DXVECTOR3 d = l.position - point;
            const float dist = std::sqrt(Dot(d, d));
            // The range and facing tests come first, since the shadow ray may walk all 20,000
            // polygons.
            if (dist > l.attenEnd) continue;
            const float cosine = Dot(d / dist, p.normal);
            if (cosine <= 0) continue;
            if (!BruteForceBlocked(g, point, l.position, pi)) sum += cosine;
          }
        }
    }
    g_bruteForceSum = sum;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A gathering of 2 ms is reported as 128 ms; UseManualTime below makes this the benchmark's
    // time.
    state.SetIterationTime(seconds * kStride);
  }
}
BENCHMARK(BM_BruteForceGathering)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  // The first call to BaseScene builds the scene here, before either benchmark is timed.
  std::printf("scene: %u polygons, %zu lights; brute force gathers every %d-th texel, time scaled by %d\n",
              BaseScene().polygons.PolygonCount(), BaseScene().lights.size(), kStride, kStride);
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("lightmap", "BM_LightmapPass", "BM_BruteForceGathering", 0.3);
  });
}
