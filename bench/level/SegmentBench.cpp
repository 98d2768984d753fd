// Segment queries against a generated 100,000-face level: the level's walk
// with its cell, object and face pruning (IntersectSegmentLevel) beside a
// brute-force walk over every face with the same face test, in the same run
// on the same segments; the queries per second of both and their ratio are
// printed at the end (and the two must agree on every answer).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Misc/MathUtils.h"
#include "Platform/MsRand.h"
#include "load3d/LevelCollision.h"
#include "load3d/LoadMap.h"
#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kSide = 10;              // 10 x 10 objects
// Four corners a quad make 4,000 vertices an object, and a face's 16-bit firstVertex must be able
// to index them all: 16,384 quads an object is the limit.
constexpr int kQuadsPerObject = 1000;  // 100,000 faces
constexpr float kObjectSize = 1000;
constexpr int kSegments = 4096;

float Rand01() { return float(ms_rand()) / 32767.0f; }

MapFile GeneratedMap() {
  MapFile m;
  m.version = MAP_VERSION_HDR;
  m.boundsMin = D3DXVECTOR3(0, 0, 0);
  m.boundsMax = D3DXVECTOR3(kSide * kObjectSize, 400, kSide * kObjectSize);
  for (int o = 0; o < kSide * kSide; ++o) {
    MapFileObject obj;
    const float ox = float(o % kSide) * kObjectSize, oz = float(o / kSide) * kObjectSize;
    obj.boundsMin = D3DXVECTOR3(ox, 0, oz);
    obj.boundsMax = D3DXVECTOR3(ox + kObjectSize, 400, oz + kObjectSize);
    for (int q = 0; q < kQuadsPerObject; ++q) {
      MapFileFace f;
      f.firstVertex = uint16_t(obj.positions.size());
      f.flags = FACE_FILE_QUAD;
      // Taking 40 off x and z and stopping y at 360 keeps a 40-unit quad inside its object's
      // bounds: the highest wall ends at 400. A face that stuck out could be pruned with its
      // object while the brute-force walk still hit it.
      const float x = ox + Rand01() * (kObjectSize - 40), z = oz + Rand01() * (kObjectSize - 40);
      const float y = Rand01() * 360;
      D3DXVECTOR3 c[4];
      if (q % 2 == 0) {  // a floor tile
        f.normal = D3DXVECTOR3(0, 1, 0);
        // Bit 0 of k steps along one edge and bit 1 along the other, so corners 0 to 3 lie at
        // (0,0), (40,0), (0,40) and (40,40). In that order triangles 0-1-2 and 3-2-1 cover the
        // quad, as BruteForce tests them.
        for (int k = 0; k < 4; ++k) c[k] = D3DXVECTOR3(x + 40 * float(k & 1), y, z + 40 * float(k >> 1));
      } else if (q % 4 == 1) {  // a wall facing -z
        f.normal = D3DXVECTOR3(0, 0, -1);
        for (int k = 0; k < 4; ++k) c[k] = D3DXVECTOR3(x + 40 * float(k >> 1), y + 40 * float(k & 1), z);
      } else {  // a wall facing +x
        f.normal = D3DXVECTOR3(1, 0, 0);
        for (int k = 0; k < 4; ++k) c[k] = D3DXVECTOR3(x, y + 40 * float(k & 1), z + 40 * float(k >> 1));
      }
      for (const D3DXVECTOR3& p : c) {
        obj.positions.push_back(p);
        obj.coords.push_back({0, 0, 0, 0});
      }
      obj.faces.push_back(f);
    }
    m.objects.push_back(std::move(obj));
  }
  MapMaterial mat;
  mat.setName("stone.tga");
  m.materials.push_back(mat);
  return m;
}

struct SegmentPair {
  D3DXVECTOR3 a, b;
};

// The same face test as the level's walk, over every face without pruning.
bool BruteForce(const LevelMap& map, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 d = b - a;
  const float L = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Written as a negation so that a NaN length is turned away along with a zero one, before the
  // division.
  if (!(L > 0)) return false;
  const D3DXVECTOR3 dir = d * (1.0f / L);
  for (const MapObject& obj : map.objects)
    for (const MapFace& f : obj.faces) {
      // side is the start's signed distance from the plane, so faces are one-sided: a segment that
      // starts behind one cannot hit it.
      const float side = f.planeNormal.x * a.x + f.planeNormal.y * a.y + f.planeNormal.z * a.z + f.planeDist;
      if (side < 0) continue;
      const float den = f.planeNormal.x * dir.x + f.planeNormal.y * dir.y + f.planeNormal.z * dir.z;
      if (den > -0.001f && den < 0.001f) continue;
      // The bracket recovers the dot product of normal and start, so t is -side / den, a distance
      // because dir has unit length. Starting 30 in front with den -0.5 gives t = 60; moving away
      // from the face gives a negative t, which the next line drops.
      const float t = (-f.planeDist - (side - f.planeDist)) / den;
      if (!(t >= 0 && t < L)) continue;
      const MapVertex* v = &obj.vertices[f.firstVertex];
      if (RayHitsTriangle(a, dir, v[0].position, v[1].position, v[2].position)) return true;
      if ((f.flags & FaceQuad) && RayHitsTriangle(a, dir, v[3].position, v[2].position, v[1].position)) return true;
    }
  return false;
}

struct Env {
  BenchFolder folder{"kavel_segbench"};
  std::vector<SegmentPair> segments;
  Env() {
    // The map and the segments draw from one random stream, so the map must be built first, and
    // any change in its number of draws also changes the segments below.
    ms_srand(12345);
    WriteFileBytes("maps/bench.map", WriteMapFile(GeneratedMap()));
    CurrentMapIndex = MapKindMain;
    if (!LoadMap(&MainMap, "maps/bench.map", 2)) std::fprintf(stderr, "the generated map did not load\n");
    const float size = kSide * kObjectSize;
    for (int i = 0; i < kSegments; ++i) {
      D3DXVECTOR3 a(Rand01() * size, Rand01() * 400, Rand01() * size);
      const float len = 100 + Rand01() * 1500, yaw = Rand01() * 6.283f, pitch = (Rand01() - 0.5f) * 1.5f;
      D3DXVECTOR3 b = a + D3DXVECTOR3(std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)) * len;
      segments.push_back({a, b});
    }
    int disagree = 0, hits = 0;
    for (const SegmentPair& s : segments) {
      const bool pruned = IntersectSegmentLevel(&s.a, &s.b, 0);
      hits += pruned;
      if (pruned != BruteForce(MainMap, s.a, s.b)) ++disagree;
    }
    std::printf("segments: %d, hits: %d, answers that differ: %d\n", kSegments, hits, disagree);
  }
  ~Env() {
    ReleaseLevelMap(&MainMap);
  }
};

Env& TheEnv() {
  // Built on the first call, by whichever benchmark runs first, and before that benchmark enters
  // its timed loop; the other one reuses the same level and segments.
  static Env env;
  return env;
}

void BM_SegmentPruned(benchmark::State& state) {
  Env& env = TheEnv();
  size_t i = 0;
  for (auto _ : state) {
    // One iteration is one query, cycling through the 4,096 segments; main relies on this when it
    // reads the mean time as the time of a query.
    const SegmentPair& s = env.segments[i++ % env.segments.size()];
    benchmark::DoNotOptimize(IntersectSegmentLevel(&s.a, &s.b, 0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SegmentPruned);

void BM_SegmentBruteForce(benchmark::State& state) {
  Env& env = TheEnv();
  size_t i = 0;
  for (auto _ : state) {
    const SegmentPair& s = env.segments[i++ % env.segments.size()];
    benchmark::DoNotOptimize(BruteForce(MainMap, s.a, s.b));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SegmentBruteForce);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    const double pruned = reporter.Mean("BM_SegmentPruned"), brute = reporter.Mean("BM_SegmentBruteForce");
    // Skips the summary where a mean is not positive, as both are divisors. Means of 2e-6 and 4e-4
    // seconds would print 500000 and 2500 queries per second and 200.0 x.
    if (pruned > 0 && brute > 0)
      std::printf("queries per second: pruned %.0f, every face %.0f; pruned is %.1f x faster\n", 1 / pruned,
                  1 / brute, brute / pruned);
    // Queries per second, pruned beside every face: higher is better.
    reporter.Print("segment_pruned_vs_every_face", "BM_SegmentPruned", "BM_SegmentBruteForce", 10.0, true);
  });
}
