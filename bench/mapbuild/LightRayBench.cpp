// The demo level's texel-to-light rays (every sample point of every static
// lightmap texel over its polygon's rectangle, 2 x 2 samples a texel as the demo is compiled, to every
// shadowing light that reaches it) through IsLightRayBlocked and through
// Embree's rtcOccluded1 on the same opaque triangles, one thread each.
//
//   ratio lightrays ours/embree goal <= 15
//
// The two must agree on 99% of the rays that meet no translucent polygon
// (ours skips a receiver's neighbours near shared edges, Embree does not).
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MapBuild/AseReader.h"
#include "MapBuild/Lightmaps.h"
#include "MapBuild/MapPasses.h"
#include "Platform/LittleEndian.h"
#include "Platform/MathHelpers.h"
#include "bench/BenchMain.h"

namespace {

using namespace mapbuild;

struct Ray {
  D3DXVECTOR3 from, to;
  uint32_t receiver;
  // Starts true in Prepare and is rewritten by each pass of BM_OursLightRays; main then uses it to
  // choose the rays to compare.
  bool opaque;  // our test met no translucent polygon
};

MapScene g_scene;
OccluderGrid g_grid;
LightingScene g_lighting;
std::vector<Ray> g_rays;
RTCDevice g_device = nullptr;
RTCScene g_embree = nullptr;
size_t g_oursBlocked = 0, g_embreeBlocked = 0;


bool Prepare(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!le::read_file(path, bytes)) return false;
  CompileContext ctx;
  ReadAseScene(std::string(bytes.begin(), bytes.end()), g_scene, ctx);
  D3DXVECTOR3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const D3DXVECTOR3& p : g_scene.triangles.positions) {
    lo = D3DXVECTOR3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
    hi = D3DXVECTOR3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
  }
  g_scene.sceneMin = lo - D3DXVECTOR3(100, 100, 100);
  g_scene.sceneMax = hi + D3DXVECTOR3(100, 100, 100);
  MergePolygons(g_scene, ctx);
  MapGeometry& g = g_scene.polygons;
  const std::vector<LightmapBlock> blocks = LayOutLightmaps(g, 0);
  BuildOccluderGrid(g, g_scene.sceneMin, g_scene.sceneMax, g_grid, ctx);
  g_lighting.geo = &g;
  g_lighting.materials = &g_scene.materials;
  g_lighting.lights = &g_scene.lights;
  g_lighting.statics = &g_scene.statics;
  g_lighting.grid = &g_grid;
  g_lighting.twins.resize(g_scene.materials.size());

  // The rays: 2 x 2 samples a texel, each to every shadowing light in reach.
  const int q = 2;
  for (uint32_t pi = 0; pi < g.PolygonCount(); ++pi) {
    const MapPolygon& p = g.polygons[pi];
    const LightmapBlock& b = blocks[pi];
    // K0 is one corner of the polygon's lightmap rectangle and EU and EV are its edges, so s and t
    // from 0 to 1 span it.
    const D3DXVECTOR3 K0 = Lift(p, p.lightmapMin[0], p.lightmapMin[1]);
    const D3DXVECTOR3 EU = Lift(p, p.lightmapMax[0], p.lightmapMin[1]) - K0;
    const D3DXVECTOR3 EV = Lift(p, p.lightmapMin[0], p.lightmapMax[1]) - K0;
    // Two texels of a block's width and height are border, so a width of 10 gives steps of 1/8. At
    // a width of 2 the division gives infinity, but the x loop then runs no times and du goes
    // unused.
    const float du = 1.0f / float(b.width - 2), dv = 1.0f / float(b.height - 2);
    // The texels over the polygon's rectangle (the border texels around it
    // are padding for filtering).
    for (int x = 1; x + 1 < b.width; ++x)
      for (int y = 1; y + 1 < b.height; ++y)
        for (int i = 0; i < q; ++i)
          for (int j = 0; j < q; ++j) {
            // Samples sit at the centres of a texel's quarters. With width 10, x = 1 and i = 0
            // give s = 0.25 / 8 = 0.03125, and x = 8 and i = 1 give 7.75 / 8 = 0.96875, so no
            // sample falls on the rectangle's edge.
            const float s = (float(x - 1) + (float(i) + 0.5f) / q) * du, t = (float(y - 1) + (float(j) + 0.5f) / q) * dv;
            const D3DXVECTOR3 point = K0 + EU * s + EV * t;
            for (const mapbuild::MapLight& l : g_scene.lights) {
              if (!l.useLight || !l.castShadows) continue;
              D3DXVECTOR3 end = l.position;
              if (l.type == 1) {
                // For this type the ray follows the light's direction instead of aiming at its
                // position: k is the point's value in the light's plane equation and the end lies
                // k directions back, so the rays of one such light are parallel.
                const float k = l.plane[0] * point.x + l.plane[1] * point.y + l.plane[2] * point.z + l.plane[3];
                end = point - l.direction * k;
              }
              const D3DXVECTOR3 d = end - point;
              const float dist = std::sqrt(Dot(d, d));
              // Drops lights within one unit, past the end of their attenuation, or behind or
              // edge-on to the polygon; the negated test also drops a NaN distance.
              if (!(dist > 1) || (l.attenuation && dist > l.attenEnd) || Dot(d, p.normal) <= 0) continue;
              g_rays.push_back({point, end, pi, true});
            }
          }
  }

  // Embree: the opaque, shadow-casting polygons as triangles.
  std::vector<float> vertices;
  std::vector<unsigned> indices;
  for (const MapPolygon& p : g.polygons) {
    // A polygon whose material index is out of range counts as opaque.
    const uint8_t blend = p.material < g_scene.materials.size() ? g_scene.materials[p.material].blend : 0;
    if (blend != 0 || (p.flags & kPolyNoShadow)) continue;
    // vertices holds three floats a corner, so after one quad its 12 floats give the next polygon
    // base 4. Corners are not shared between polygons.
    const unsigned base = unsigned(vertices.size() / 3);
    for (int k = 0; k < p.CornerCount(); ++k) {
      const D3DXVECTOR3& v = g.positions[p.firstVertex + size_t(k)];
      vertices.insert(vertices.end(), {v.x, v.y, v.z});
    }
    indices.insert(indices.end(), {base, base + 1, base + 2});
    if (p.flags & kPolyQuad) indices.insert(indices.end(), {base + 3, base + 2, base + 1});
  }
  g_device = rtcNewDevice("threads=1");
  g_embree = rtcNewScene(g_device);
  RTCGeometry geom = rtcNewGeometry(g_device, RTC_GEOMETRY_TYPE_TRIANGLE);
  float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), vertices.size() / 3));
  unsigned* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                3 * sizeof(unsigned), indices.size() / 3));
  // The geometry owns both buffers, and they must be filled before it is committed.
  std::copy(vertices.begin(), vertices.end(), vb);
  std::copy(indices.begin(), indices.end(), ib);
  rtcCommitGeometry(geom);
  rtcAttachGeometry(g_embree, geom);
  // The scene keeps its own reference once the geometry is attached, so this one can go.
  rtcReleaseGeometry(geom);
  rtcCommitScene(g_embree);
  return true;
}

void BM_OursLightRays(benchmark::State& state) {
  for (auto _ : state) {
    size_t blocked = 0;
    RayState ray;
    for (Ray& r : g_rays) {
      // One RayState serves the whole pass, so coverage must be cleared for each ray, or a
      // translucent polygon met by one ray could mark later rays as not opaque.
      ray.ClearCoverage();
      blocked += IsLightRayBlocked(g_lighting, r.from, r.to, r.receiver, 0, ray);
      r.opaque = ray.coverage == 0;
    }
    g_oursBlocked = blocked;
  }
}
BENCHMARK(BM_OursLightRays)->Unit(benchmark::kMillisecond);

bool EmbreeBlocked(const Ray& r) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRay ray;
  ray.org_x = r.from.x, ray.org_y = r.from.y, ray.org_z = r.from.z;
  const D3DXVECTOR3 d = r.to - r.from;
  ray.dir_x = d.x, ray.dir_y = d.y, ray.dir_z = d.z;
  // The direction is not normalised, so distances along the ray are fractions of its length: tfar
  // 1 is the light end, and this offset is 0.05 units on a ray of 500.
  ray.tnear = 1e-4f;  // off the receiver's own plane
  ray.tfar = 1.0f;
  ray.time = 0;
  ray.mask = 0xFFFFFFFFu;
  ray.id = 0;
  ray.flags = 0;
  rtcOccluded1(g_embree, &context, &ray);
  // Embree marks an occluded ray by setting tfar to minus infinity.
  return ray.tfar < 0;
}

void BM_EmbreeLightRays(benchmark::State& state) {
  for (auto _ : state) {
    size_t blocked = 0;
    for (const Ray& r : g_rays) blocked += EmbreeBlocked(r);
    g_embreeBlocked = blocked;
  }
}
BENCHMARK(BM_EmbreeLightRays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string path = std::string(KAVEL_GAME_DIR) + "/maps/demo/demo.ase";
  if (!Prepare(path)) {
    std::printf("no demo scene at %s (the build writes it)\n", path.c_str());
    return 1;
  }
  std::printf("demo: %u polygons, %zu rays\n", g_scene.polygons.PolygonCount(), g_rays.size());
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    // Agreement on the rays that met no translucent polygon.
    size_t opaque = 0, agree = 0;
    RayState ray;
    for (const Ray& r : g_rays) {
      // The flags come from the last pass of BM_OursLightRays; if it did not run, they are all
      // still true.
      if (!r.opaque) continue;
      ++opaque;
      ray.ClearCoverage();
      agree += IsLightRayBlocked(g_lighting, r.from, r.to, r.receiver, 0, ray) == EmbreeBlocked(r);
    }
    // With no opaque rays the share is 0 rather than the result of a division by zero.
    const double share = opaque ? double(agree) / double(opaque) : 0;
    std::printf("blocked: ours %zu, embree %zu of %zu rays; agreement on %zu opaque rays %.2f%% (goal >= 99%%)\n",
                g_oursBlocked, g_embreeBlocked, g_rays.size(), opaque, 100 * share);
    reporter.Print("lightrays", "BM_OursLightRays", "BM_EmbreeLightRays", 15);
    // Released only after the agreement loop, whose EmbreeBlocked calls still need the scene.
    rtcReleaseScene(g_embree);
    rtcReleaseDevice(g_device);
  });
}
