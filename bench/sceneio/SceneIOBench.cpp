// 1,000 boxes brought into a scene two ways in one run: loaded from a saved XML
// collection and instantiated, and created through the physics layer directly;
// prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "PhysX/Nx/NxPhysics.h"
#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnSdk.h"
#include "bench/BenchMain.h"

namespace {

const int kBoxes = 1000;

NxVec3 BoxPosition(int i) {
  int x = i % 10, z = (i / 10) % 10, y = i / 100;
  return NxVec3((x - 5) * 1.5f, 2.0f + y * 1.2f, (z - 5) * 1.5f);
}

NxPhysicsSDK* Sdk() {
  static NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  return sdk;
}

NxScene* NewScene() {
  NxSceneDesc d;
  d.gravity = NxVec3(0, -9.81f, 0);
  return Sdk()->createScene(d);
}

void CreateBoxes(NxScene* scene) {
  for (int i = 0; i < kBoxes; ++i) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.25f, 0.25f, 0.25f);
    NxBodyDesc body;
    NxActorDesc a;
    a.globalPose.id();
    a.globalPose.t = BoxPosition(i);
    a.body = &body;
    a.density = 100;
    a.shapes.push_back(&box);
    scene->createActor(a);
  }
}

// The saved collection: the same boxes exported from a live scene.
const std::string& SavedFile() {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/kavel_bench_sceneio_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    NxScene* scene = NewScene();
    CreateBoxes(scene);
    SCN::ScnPhysicsCollection* c = SCN::createCollection(nullptr, nullptr);
    for (NxU32 i = 0; i < scene->getNbActors(); ++i)
      SCN::addActor(c, scene->getActors()[i], "box", nullptr);
    SCN::saveCollection(c, path.c_str(), SCN::Xml, false, false);
    SCN::releaseCollection(c);
    Sdk()->releaseScene(*scene);
  }
  return path;
}

void LoadAndInstantiate(benchmark::State& state) {
  const std::string& file = SavedFile();
  for (auto _ : state) {
    state.PauseTiming();
    NxScene* scene = NewScene();
    state.ResumeTiming();
    SCN::ScnPhysicsCollection* c = SCN::loadCollection(file.c_str(), SCN::Xml);
    SCN::instantiateCollection(c, Sdk(), scene, nullptr, nullptr);
    SCN::releaseCollection(c);
    state.PauseTiming();
    if (scene->getNbActors() != kBoxes) state.SkipWithError("not every box came back");
    Sdk()->releaseScene(*scene);
    state.ResumeTiming();
  }
}

// The reading alone, to show how the first figure divides.
void LoadOnly(benchmark::State& state) {
  const std::string& file = SavedFile();
  for (auto _ : state) SCN::releaseCollection(SCN::loadCollection(file.c_str(), SCN::Xml));
}

void LayerCreate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    NxScene* scene = NewScene();
    state.ResumeTiming();
    CreateBoxes(scene);
    state.PauseTiming();
    Sdk()->releaseScene(*scene);
    state.ResumeTiming();
  }
}

BENCHMARK(LoadAndInstantiate)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(LoadOnly)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(LayerCreate)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    const double load = reporter.Mean("LoadAndInstantiate"), create = reporter.Mean("LayerCreate");
    if (load > 0 && create > 0)
      std::printf("load and instantiate vs create: %.2fx (%d boxes from an XML collection)\n",
                  load / create, kBoxes);
    reporter.Print("load_and_instantiate_vs_create", "LoadAndInstantiate", "LayerCreate", 10.0);
  },
  // Ten iterations of a few milliseconds each: three repetitions of each side,
  // interleaved, so that the shared machine's load falls on both alike.
  {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"});
  if (!SavedFile().empty()) std::remove(SavedFile().c_str());
  if (Sdk()) Sdk()->release();
  return 0;
}
