// 100,000 closest-hit rays onto a level terrain of about 50,000 triangles: the
// game's RayCastHitInfo (world units, owner and colour of the hit) against the
// same rays straight through NxScene::raycastClosestShape.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchMain.h"

#include "PhysX/LevelMeshes.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "load3d/LevelMap.h"
#include "Platform/MsRand.h"

namespace {

const int kGrid = 158;         // quads per side: 2 x 158 x 158 = 49,928 triangles
const float kCell = 100.0f;    // world units per quad
const int kRays = 100000;

// Holds what both benchmarks share: the map in the global MainMap, the physics built on it and one
// list of rays. The map is filled before createTerrain, which is handed only a name.
struct World {
  std::unique_ptr<Physics> physics;
  std::vector<Vec3> origins, directions;
  World() {
    LevelMap& map = MainMap;
    map = LevelMap();
    map.loaded = 1;
    map.objects.resize(1);
    map.cells[0].objectIndices = {0};
    MapMaterial ground;
    ground.setU8(MapMaterial::kCollideOneSided, 1);
    ground.setAverageColor(0xFF808080);
    map.materials.push_back(ground);
    // This reference stays valid because map.objects is not resized again below.
    MapObject& seg = map.objects[0];
    // Depends on the grid corner alone, so neighbouring quads agree on the corners they share.
    // Heights run from 0 to 160 in steps of 40: corner (1, 0) gives 7 % 5 = 2, so 80.
    auto height = [](int x, int z) { return 40.0f * float((x * 7 + z * 13) % 5); };
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x) {
        MapFace f;
        // Taken before the four pushes below, so it indexes this quad's first corner. Quads share
        // no vertices.
        f.firstVertex = uint32_t(seg.vertices.size());
        f.flags = FaceQuad;
        for (int k = 0; k < 4; ++k) {
          // Bit 0 of k steps in x and bit 1 in z, so the corners go row by row, not round the
          // edge: (0,0), (1,0), (0,1), (1,1).
          int cx = x + (k & 1), cz = z + (k >> 1);
          MapVertex v;
          v.position = D3DXVECTOR3(cx * kCell, height(cx, cz), cz * kCell);
          seg.vertices.push_back(v);
        }
        seg.faces.push_back(f);
      }
    physics = std::make_unique<Physics>();
    physics->createTerrain("bench");
    // The fixed seed repeats the same rays in every run.
    ms_srand(7);
    const float extent = kGrid * kCell;
    for (int i = 0; i < kRays; ++i) {
      // ms_rand gives 0 to 32767, so origins span 0 to 15,800 units, well above the highest
      // ground.
      origins.emplace_back(extent * ms_rand() / 32767.0f, 1000.0f, extent * ms_rand() / 32767.0f);
      // Sideways parts lie between -0.25 and just under 0.25, so a ray drifts at most 250 units
      // while falling 1000. The vector is not of unit length.
      directions.emplace_back((ms_rand() - 16384) / 65536.0f, -1.0f, (ms_rand() - 16384) / 65536.0f);
    }
  }
};

// Built on the first call, by whichever benchmark runs first, and outside its timed loop.
World& TheWorld() {
  static World w;
  return w;
}

void GameRayCastHitInfo(benchmark::State& state) {
  World& w = TheWorld();
  size_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRays; ++i) {
      ContactElement c;
      hits += RayCastHitInfo(w.origins[size_t(i)], w.directions[size_t(i)], 5000.0f, c, 0xFFFFFFFFu, NX_ALL_SHAPES);
    }
    w.physics->m_rayCastClosestCount = 0;
  }
  state.counters["hits"] = double(hits) / double(state.iterations());
}

void SceneRaycastClosestShape(benchmark::State& state) {
  World& w = TheWorld();
  NxScene* scene = w.physics->m_scene;
  size_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRays; ++i) {
      const Vec3& o = w.origins[size_t(i)];
      NxVec3 d(w.directions[size_t(i)].x, w.directions[size_t(i)].y, w.directions[size_t(i)].z);
      // NxRay needs a unit direction, and the stored ones are longer than 1 unless straight down.
      d.normalize();
      NxRaycastHit hit;
      // The scene is in hundredths of world units: the 5000-unit reach of the other side becomes
      // 50 here.
      hits += scene->raycastClosestShape(NxRay(NxVec3(o.x * 0.01f, o.y * 0.01f, o.z * 0.01f), d), NX_ALL_SHAPES, hit,
                                         0xFFFFFFFFu, 50.0f) != nullptr;
    }
  }
  state.counters["hits"] = double(hits) / double(state.iterations());
}

BENCHMARK(GameRayCastHitInfo)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(SceneRaycastClosestShape)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The two sides' repetitions take turns, so that a busy machine weighs on
  // both alike; flags given on the command line come later and win.
  return RunBenchmarks(
      argc, argv,
      [](RatioReporter& reporter) {
        std::printf("%d closest-hit rays onto a terrain of %d triangles\n", kRays, 2 * kGrid * kGrid);
        reporter.Print("ray_hit_info", "GameRayCastHitInfo", "SceneRaycastClosestShape", 1.15);
      },
      {"--benchmark_enable_random_interleaving=true"});
}
