// COLLADA import of a 100,000-vertex triangle mesh (welding through the grid)
// beside the plain linear weld of 10,000 of its vertices, and our hull builder
// beside Bullet's btConvexHullComputer on the same 10,000 points. Prints the
// ratios of each pair from one run.
#include <benchmark/benchmark.h>
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/MsRand.h"
#include "SceneIO/ScnCollada.h"
#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnHull.h"
#include "SceneIO/ScnStreamFile.h"
#include "bench/BenchMain.h"

namespace {

// Times mesh import, point welding and hull building on inputs that are made at first use and kept
// in function-local statics, so preparing them falls outside the timed loops. The import reads a
// document written to memory, the welder gets the bare triangle corners in either of its two
// modes, and one point cloud goes to both hull builders. Vertex counts and the return code of our
// hull builder are checked inside the loops. The callback in main finds the results by benchmark
// name, so names must agree in both places.
const int kColumns = 400, kRows = 250;  // 100,000 vertices

// Numbers the vertices row by row and splits each cell into two triangles along its b-d diagonal.
// A grid of 100 by 100 gives 99 * 99 * 2 = 19,602 triangles; fewer than two rows or columns give
// none.
SCN::ScnTriangleArray GridTriangles(int columns, int rows) {
  SCN::ScnTriangleArray tris;
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      // With 400 columns, the cell at r = 1, c = 2 has a = 402, b = 403, d = 802 and e = 803.
      uint32_t a = uint32_t(r * columns + c), b = a + 1, d = a + uint32_t(columns), e = d + 1;
      SCN::ScnTriangle t0, t1;
      t0.v[0] = a, t0.v[1] = d, t0.v[2] = b;
      t1.v[0] = b, t1.v[1] = d, t1.v[2] = e;
      tris.push_back(t0);
      tris.push_back(t1);
    }
  return tris;
}

// Different grid places differ by at least 0.25 in x or z, and the same place yields the same
// floats again. The vertex counts checked below rest on both.
SCN::ScnVec3 GridPoint(int r, int c) {
  return {float(c) * 0.25f, 0.1f * std::sin(float(r + c) * 0.3f), float(r) * 0.25f};
}

// The document of one static actor standing on the 100,000-vertex mesh.
const std::string& Document() {
  static std::string doc;
  if (!doc.empty()) return doc;
  SCN::ScnPhysicsCollection* c = SCN::createCollection("bench", nullptr);
  SCN::ScnTriangleMeshDesc& m = c->mTriangleMeshes.add();
  m.mId = "Terrain";
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kColumns; ++col) m.mSimpleMesh.mPoints.push_back(GridPoint(r, col));
  m.mSimpleMesh.mTriangles = GridTriangles(kColumns, kRows);
  SCN::ScnActorDesc& a = c->mScenes.add().mActors.add();
  auto* shape = new SCN::ScnTriangleMeshShapeDesc();
  // The shape refers to the mesh by name, so this must match mId above.
  shape->mMeshData = "Terrain";
  a.mShapes.items.emplace_back(shape);
  SCN::StreamFile* f = SCN::StreamFile::open(nullptr, "wmem", nullptr, 0);
  SCN::writeColladaDocument(c, f, "bench.dae");
  // The bytes are copied out before the stream that holds them is closed; the write position
  // serves as the length.
  doc.assign(reinterpret_cast<const char*>(f->image()), size_t(f->tell()));
  SCN::StreamFile::close(f);
  SCN::releaseCollection(c);
  return doc;
}

// The corners of the first 10,000 vertices' triangles, in the order the import
// meets them.
const SCN::ScnVec3Array& Corners10k() {
  static SCN::ScnVec3Array corners;
  if (!corners.empty()) return corners;
  const int columns = 100, rows = 100;
  for (const SCN::ScnTriangle& t : GridTriangles(columns, rows))
    for (uint32_t v : t.v) corners.push_back(GridPoint(int(v) / columns, int(v) % columns));
  return corners;
}

// Draws points in steps of 0.001 from the cube between -1 and 1 and keeps those inside the unit
// ball, as 30,000 floats in x, y, z order. The fixed seed is there to repeat the cloud from run to
// run.
const std::vector<float>& CloudPoints() {
  static std::vector<float> pts;
  if (!pts.empty()) return pts;
  ms_srand(7);
  for (int i = 0; i < 10000; ++i) {
    float x, y, z, l;
    do {
      x = float(ms_rand() % 2001) / 1000.0f - 1;
      y = float(ms_rand() % 2001) / 1000.0f - 1;
      z = float(ms_rand() % 2001) / 1000.0f - 1;
      l = x * x + y * y + z * z;
    } while (l > 1 || l < 1e-6f);
    pts.insert(pts.end(), {x, y, z});
  }
  return pts;
}

void ImportGridWeld100k(benchmark::State& state) {
  // loadCollection takes a writable pointer while the shared document is const, hence a copy, made
  // once before timing.
  std::string image = Document();
  for (auto _ : state) {
    SCN::ScnPhysicsCollection* c =
        SCN::loadCollection("bench.dae", SCN::Collada, &image[0], image.size());
    // The null test has to come first. An exact count shows that repeated corners were joined and
    // no separate points were merged.
    if (!c || c->mTriangleMeshes.size() != 1 ||
        c->mTriangleMeshes.items[0]->mSimpleMesh.mPoints.size() != size_t(kColumns * kRows))
      state.SkipWithError("import lost vertices");
    SCN::releaseCollection(c);
  }
}

// The flag selects the grid or the linear search; all else is equal. Each iteration starts with an
// empty welder, so its setup and teardown are timed too.
void Weld10k(benchmark::State& state, bool grid) {
  const SCN::ScnVec3Array& corners = Corners10k();
  for (auto _ : state) {
    SCN::PointWelder welder(grid);
    for (const SCN::ScnVec3& p : corners) welder.add(p);
    if (welder.points.size() != 10000) state.SkipWithError("weld lost vertices");
  }
}
void LinearWeld10k(benchmark::State& state) { Weld10k(state, false); }
void GridWeld10k(benchmark::State& state) { Weld10k(state, true); }

// state.range(0): the vertex limit (0 none; the COLLADA import asks for 32).
void OurHull10k(benchmark::State& state) {
  const std::vector<float>& pts = CloudPoints();
  for (auto _ : state) {
    SCN::HullRequest req;
    req.pointCount = uint32_t(pts.size() / 3);
    // Only a pointer is handed over; the static cloud outlives the request.
    req.points = pts.data();
    req.maxVertices = uint32_t(state.range(0));
    SCN::HullOutput out;
    if (SCN::buildConvexHull(req, out) != 0) state.SkipWithError("hull failed");
    SCN::releaseHullOutput(out);
  }
}

void BulletHullComputer10k(benchmark::State& state) {
  const std::vector<float>& pts = CloudPoints();
  for (auto _ : state) {
    btConvexHullComputer hull;
    // The stride is 12 bytes, three packed floats, and the two zeros ask for no shrinking of the
    // hull.
    hull.compute(pts.data(), 12, int(pts.size() / 3), 0, 0);
    benchmark::DoNotOptimize(hull.vertices.size());
  }
}

BENCHMARK(ImportGridWeld100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LinearWeld10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(GridWeld10k)->Unit(benchmark::kMillisecond)->Iterations(3);
// Each Arg makes a run of its own, and its value becomes the /0 or /32 in the names main looks up.
BENCHMARK(OurHull10k)->Arg(0)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BulletHullComputer10k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    const double import100k = reporter.Mean("ImportGridWeld100k"), linear = reporter.Mean("LinearWeld10k"),
                 grid = reporter.Mean("GridWeld10k"), ours = reporter.Mean("OurHull10k/0"),
                 ours32 = reporter.Mean("OurHull10k/32"), bullet = reporter.Mean("BulletHullComputer10k");
    // A value below 1 means that importing ten times the vertices still took less time than the
    // linear weld.
    if (import100k > 0 && linear > 0)
      std::printf("import of 100,000 vertices (grid weld) / linear weld of 10,000: %.3f\n",
                  import100k / linear);
    if (grid > 0 && linear > 0)
      std::printf("grid weld / linear weld, same 10,000 vertices: %.4f\n", grid / linear);
    if (ours > 0 && bullet > 0)
      std::printf("hull of 10,000 points, ours / btConvexHullComputer: %.3f (with a limit of 32 "
                  "vertices: %.3f)\n",
                  ours / bullet, ours32 / bullet);
    reporter.Print("grid_weld_vs_linear_weld", "GridWeld10k", "LinearWeld10k", 1.0);
    reporter.Print("hull_vs_bullet", "OurHull10k/0", "BulletHullComputer10k", 3.0);
  });
}
