// The level visibility of one view on a generated map of 2,000 objects
// (nodes) in up to 256 cells with portal quads: a static camera (the index
// lists are kept, only the light streams are rebuilt) beside a moving camera
// (everything re-tested and rewritten), and the box tests per second of the
// clip-plane table beside a plain eight-corner test of the same six planes,
// in the same run; the ratios are printed at the end.
// Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "App/Config.h"
#include "Platform/D3D/D3D9.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "Render/Portals.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "load3d/LevelVisibility.h"
#include "load3d/LoadMap.h"
#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kColumns = 50, kRows = 40;  // 2,000 objects
constexpr int kQuadsPerObject = 6;
constexpr float kPi = 3.14159265358979323846f;

// Builds the map from loop indices alone, with nothing random, so every run measures the same
// level.
MapFile GeneratedMap() {
  MapFile m;
  m.boundsMin = D3DXVECTOR3(0, 0, 0);
  m.boundsMax = D3DXVECTOR3(5000, 400, 4000);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      MapFileObject obj;
      const float ox = float(c) * 100, oz = float(r) * 100;
      for (int q = 0; q < kQuadsPerObject; ++q) {
        MapFileFace f;
        // Taken before the quad's four corners are added, so quad 2 starts at vertex 8.
        f.firstVertex = uint16_t(obj.positions.size());
        f.flags = FACE_FILE_QUAD | (q == 0 ? 0x20u : 0u);
        // The remainder keeps the index within the four materials added below: row 1, column 2,
        // quad 3 gives 6 % 4 = 2.
        f.material = uint16_t((r + c + q) % 4);
        f.normal = D3DXVECTOR3(0, 0, q % 2 ? 1.0f : -1.0f);
        // Just the second quad of each object carries a light layer; its lightmap index 0 is the
        // single lightmap added below.
        if (q == 1) {
          MapFileLayer layer;
          layer.lightmap = 0;
          layer.key = uint16_t((r + c) % 4);
          f.layers.push_back(layer);
        }
        obj.faces.push_back(f);
        const float x = ox + float(q) * 15, z = oz + 10 + float(q) * 12;
        // Bit 0 of k picks the side and bit 1 the height, so the corners run row by row, not round
        // the edge as the portal corners do.
        for (int k = 0; k < 4; ++k) {
          obj.positions.push_back(D3DXVECTOR3(x + 12 * float(k & 1), 20 + 40 * float(k >> 1), z));
          obj.coords.push_back({float(k & 1), float(k >> 1), 0.5f, 0.5f});
        }
      }
      // Written by hand to enclose the quads: the last one reaches ox + 75 + 12 = ox + 87 and oz +
      // 10 + 60 = oz + 70. Change the offsets above and these must follow, or culling would test
      // the wrong box.
      obj.boundsMin = D3DXVECTOR3(ox, 20, oz + 10);
      obj.boundsMax = D3DXVECTOR3(ox + 90, 60, oz + 70);
      m.objects.push_back(std::move(obj));
    }
  MapFileLightmap lm;
  lm.width = lm.height = 4;
  lm.texels.assign(size_t(4) * 4 * 12, 0);
  m.lightmaps.push_back(lm);
  for (int i = 0; i < 4; ++i) {
    MapMaterial mat;
    mat.setName("mat" + std::to_string(i));
    mat.setCullBackFaces(i % 2 ? 1 : 0);
    m.materials.push_back(mat);
  }
  for (int i = 0; i < 4; ++i) {
    LevelLight l;
    l.setEnabled(1);
    l.setType(LevelLight::Point);
    l.setLevel(1);
    l.setColour(D3DXVECTOR3(1, 1, 1));
    l.setNearDistance(100);
    l.setFarDistance(800);
    l.setAnimationKind(0xFF);
    l.setPosition(D3DXVECTOR3(float(i) * 1200, 100, 2000));
    m.lights.push_back(l);
  }
  // Walls of portals across the map.
  for (int i = 0; i < 8; ++i) {
    // Each wall is 900 wide and 450 behind the one before, with x cycling through four places: i =
    // 5 stands at x 1200, z 2750.
    MapPortal p;
    const float z = 500 + float(i) * 450, x = float(i % 4) * 1200;
    p.setCorner(0, D3DXVECTOR3(x, 0, z));
    p.setCorner(1, D3DXVECTOR3(x, 300, z));
    p.setCorner(2, D3DXVECTOR3(x + 900, 300, z));
    p.setCorner(3, D3DXVECTOR3(x + 900, 0, z));
    m.portals.push_back(p);
  }
  return m;
}

// Places the eye just outside the map's low z edge, looking into it at yaw 0. It changes the view
// matrix only; the frustum planes stay old until BuildFrustumPlanes runs.
void SetCamera(float yaw) {
  g_Camera.eye = D3DXVECTOR3(2500, 100, -200);
  g_Camera.target = g_Camera.eye + D3DXVECTOR3(std::sin(yaw), -0.1f, std::cos(yaw));
  D3DXMatrixLookAtLH(&g_Camera.view, &g_Camera.eye, &g_Camera.target, &g_Camera.up);
}

// The level and device all four benchmarks share. The folder is declared first, so it is there
// before the map is written and is destroyed after the device. `loaded` stays false when either
// the device or the map fails.
struct Env {
  BenchFolder folder{"kavel_visbench"};
  BenchDevice device;
  bool loaded = false;
  Env() {
    WriteFileBytes("maps/bench.map", WriteMapFile(GeneratedMap()));
    device.Create(64, 64);
    CurrentMapIndex = MapKindMain;
    loaded = device.dev && LoadMap(&MainMap, "maps/bench.map", 2);
    ScreenWidth = 640;
    D3DXMatrixPerspectiveFovLH(&g_Camera.projection, kPi / 3, 1, 1, 10000);
    ViewFarDistance = 10000;
    SetCamera(0);
  }
  ~Env() {
    // The view buffers are unlocked before the device and level that own them go.
    UnlockLevelViewBuffers(MainMap);
    device.ReleaseWithLevel();
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

// One visibility pass for the camera as it stands. The planes must be rebuilt before the level is
// tested. Passing false reuses the index lists, so it needs an earlier pass with true from the
// same camera.
void OneView(bool moved) {
  ViewMoved = moved ? 1 : 0;
  BuildFrustumPlanes();
  ResetLevelViewCounts(MainMap, moved);
  DetermineLevelVisibility(MainMap);
  UnlockLevelViewBuffers(MainMap);
}

void BM_VisibilityStaticCamera(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.loaded) {
    state.SkipWithError("no map");
    return;
  }
  SetCamera(0.2f);
  // An untimed full pass fills the index lists that the timed passes keep.
  OneView(true);
  for (auto _ : state) OneView(false);
  state.counters["visibleTriangles"] = double(g_LevelVisibilityStats.triangles) / double(state.iterations() + 1);
}
BENCHMARK(BM_VisibilityStaticCamera)->Unit(benchmark::kMicrosecond);

void BM_VisibilityMovingCamera(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.loaded) {
    state.SkipWithError("no map");
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    // Turns through 40 yaws from 0.2 to 0.59, then starts again, so the view differs from the one
    // before it in every pass.
    SetCamera(0.2f + 0.01f * float(frame++ % 40));
    OneView(true);
  }
  SetCamera(0);
}
BENCHMARK(BM_VisibilityMovingCamera)->Unit(benchmark::kMicrosecond);

// 4096 boxes of side 40, stored as minimum and maximum in turn. The strides scatter them the same
// way each time: i = 200 starts at (2400, 100, 2600).
std::vector<D3DXVECTOR3> Boxes() {
  std::vector<D3DXVECTOR3> b;
  for (int i = 0; i < 4096; ++i) {
    const D3DXVECTOR3 mn(float((i * 37) % 5000), float((i * 11) % 300), float((i * 53) % 4000));
    b.push_back(mn);
    b.push_back(mn + D3DXVECTOR3(40, 40, 40));
  }
  return b;
}

void BM_BoxTestsClipPlaneTable(benchmark::State& state) {
  // Called for its constructor, which sets the projection the planes are built from; the box tests
  // don't need the loaded map.
  TheEnv();
  SetCamera(0.2f);
  BuildFrustumPlanes();
  const std::vector<D3DXVECTOR3> boxes = Boxes();
  int culled = 0;
  for (auto _ : state)
    for (size_t i = 0; i < boxes.size(); i += 2) culled += IsBoxCulled(boxes[i], boxes[i + 1]);
  benchmark::DoNotOptimize(culled);
  // Two entries make one box, so the rate counts boxes, not corners.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(boxes.size() / 2));
}
BENCHMARK(BM_BoxTestsClipPlaneTable);

// The plain test: all eight corners against the six view planes.
void BM_BoxTestsEightCorners(benchmark::State& state) {
  TheEnv();
  SetCamera(0.2f);
  BuildFrustumPlanes();
  const std::vector<D3DXVECTOR3> boxes = Boxes();
  const ClipPlane* planes = &ClipPlaneTable[5];
  int culled = 0;
  for (auto _ : state)
    for (size_t i = 0; i < boxes.size(); i += 2) {
      const D3DXVECTOR3& mn = boxes[i];
      const D3DXVECTOR3& mx = boxes[i + 1];
      bool out = false;
      // Stops at the first plane that has the whole box behind it. A box outside the view but not
      // wholly behind any single plane counts as visible.
      for (int p = 0; p < 6 && !out; ++p) {
        int behind = 0;
        for (int k = 0; k < 8; ++k) {
          // The three bits of k choose minimum or maximum per axis: k = 5 takes the largest x, the
          // smallest y and the largest z.
          const D3DXVECTOR3 c(k & 1 ? mx.x : mn.x, k & 2 ? mx.y : mn.y, k & 4 ? mx.z : mn.z);
          // Adds the comparison's 0 or 1; a corner exactly on the plane is not behind.
          behind += planes[p].normal.x * c.x + planes[p].normal.y * c.y + planes[p].normal.z * c.z + planes[p].d < 0;
        }
        out = behind == 8;
      }
      culled += out;
    }
  benchmark::DoNotOptimize(culled);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(boxes.size() / 2));
}
BENCHMARK(BM_BoxTestsEightCorners);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    const double still = reporter.Mean("BM_VisibilityStaticCamera");
    const double moving = reporter.Mean("BM_VisibilityMovingCamera");
    const double table = reporter.Mean("BM_BoxTestsClipPlaneTable");
    const double plain = reporter.Mean("BM_BoxTestsEightCorners");
    // Printed only when both means are positive, which also keeps the division off zero.
    if (still > 0 && moving > 0) std::printf("moving camera / static camera: %.2f\n", moving / still);
    if (table > 0 && plain > 0)
      std::printf("eight-corner test / clip-plane table (box tests): %.2f\n", plain / table);
    reporter.Print("static_camera_vs_moving", "BM_VisibilityStaticCamera", "BM_VisibilityMovingCamera", 0.75);
    reporter.Print("clip_plane_table_vs_eight_corners", "BM_BoxTestsClipPlaneTable", "BM_BoxTestsEightCorners",
                   0.75);
  });
}
