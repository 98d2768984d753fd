// The bone build of 100 persons of a 30-bone model per frame, with blends,
// cross-fades and the overlay pose on, beside plain key sampling of the same
// bones (slerp, lerp, chain to the parent) in the same run; the ratio of the
// two is printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Misc/FrameTime.h"
#include "persons/AnimationSets.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kPersons = 100;
constexpr int kBones = 30;
constexpr int kFrames = 60;

struct Env {
  Env() {
    ClearPersons();
    auto model = std::make_unique<Model>();
    Model& m = *model;
    m.loaded = 1;
    m.boneCount = kBones;
    m.bones.resize(kBones);
    for (int b = 0; b < kBones; ++b) {
      m.bones[size_t(b)].name = "Bone" + std::to_string(b);
      m.bones[size_t(b)].parentIndex = b - 1;  // a chain
      m.bones[size_t(b)].trackFlag = uint8_t(b % 2);
      m.bones[size_t(b)].overlayWeights.fill(0.5f);
      D3DXMatrixTranslation(&m.bones[size_t(b)].offsetMatrix, 0, -float(b) * 5, 0);
      m.boneOrder.push_back(b);
    }
    g_Models.models[0] = std::move(model);
    g_Models.count = 1;

    auto set = std::make_unique<AnimationSet>();
    set->frameCount = kFrames;
    for (int f = 0; f < kFrames; ++f) {
      const float a = float(f) * 0.05f;
      set->rotationKeys.push_back(D3DXQUATERNION(std::sin(a), 0, 0, std::cos(a)));
      set->positionKeys.push_back(D3DXVECTOR3(0, 5, float(f) * 0.1f));
    }
    for (int b = 0; b < kBones; ++b) {
      AnimTrack t;
      t.present = 1;
      for (int f = 0; f < kFrames; ++f) {
        t.rotationKeyIndex.push_back((f + b) % kFrames);
        t.positionKeyIndex.push_back((f * 3 + b) % kFrames);
      }
      set->tracks.push_back(std::move(t));
    }
    set->trackCount = kBones;
    set->motions[0].present = 1;
    set->motions[0].lastFrame = kFrames - 1;
    set->motions[0].rate = 1;
    g_AnimationSets.sets.clear();
    g_AnimationSets.sets.push_back(std::move(set));

    for (int i = 0; i < kPersons; ++i) {
      AllocPerson(i);
      Person& p = *GetPerson(i);
      p.slotUsed = p.spawned = p.placed = 1;
      p.modelIndex = 0;
      p.lodCount = 1;
      p.lodModels[0] = 0;
      p.usesSharedAnimSet = 1;
      p.sharedAnimSet = 0;
      for (int b = 0; b < kBones; ++b) p.boneTrackMaps[0][b] = b;
      p.position = Vec3(float(i) * 100, 0, 0);
      p.boundsBuilt = 1;
      for (MotionTrack* t : {&p.trackA, &p.trackB, &p.fadeTrackA, &p.fadeTrackB}) {
        t->motion = 0;
        t->frame = float(i % kFrames) + 0.3f;
      }
      for (int k = 0; k < 16; ++k) p.emitterSlots[k] = p.emitterSlots2[k] = -1;
      g_Persons.count = i + 1;
      CreatePersAnimController(i);
      p.animController->overlayActive = 1;
      p.animController->overlayFrame = 7;
      p.animController->overlayWeight = 0.3f;
      p.animController->PrepareModel();
    }
  }
  // Keeps the blends and fades of every person running.
  static void Arm(Person& p) {
    p.trackA.blending = 1;
    p.trackA.blendFrom = 3, p.trackA.blendTo = 20, p.trackA.blendFraction = 0.4f, p.trackA.blendRate = 0;
    p.trackB.fading = p.trackB.fadeRunning = 1;
    p.trackB.fadeFraction = 0.3f, p.trackB.fadeRate = 0;
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

void BM_BuildBoneMatrices(benchmark::State& state) {
  TheEnv();
  for (auto _ : state) {
    for (int i = 0; i < kPersons; ++i) {
      Person& p = *GetPerson(i);
      Env::Arm(p);
      p.animController->BuildBoneMatrices();
    }
    benchmark::ClobberMemory();
  }
  state.counters["persons"] = kPersons;
}
BENCHMARK(BM_BuildBoneMatrices)->Unit(benchmark::kMicrosecond);

// The same bones posed by sampling the keys at one frame and chaining them.
void BM_PlainKeySampling(benchmark::State& state) {
  TheEnv();
  const AnimationSet& s = *g_AnimationSets.sets[0];
  std::vector<D3DXMATRIX> world(size_t(kBones) * kPersons), skin(size_t(kBones) * kPersons);
  const Model& m = *GetModel(0);
  for (auto _ : state) {
    for (int i = 0; i < kPersons; ++i) {
      const float f = GetPerson(i)->trackB.frame;
      const int f0 = int(f), f1 = std::min(f0 + 1, kFrames - 1);
      const float t = f - float(f0);
      for (int b = 0; b < kBones; ++b) {
        const AnimTrack& tr = s.tracks[size_t(b)];
        D3DXQUATERNION q;
        D3DXQuaternionSlerp(&q, &s.rotationKeys[size_t(tr.rotationKeyIndex[size_t(f0)])],
                            &s.rotationKeys[size_t(tr.rotationKeyIndex[size_t(f1)])], t);
        D3DXVECTOR3 pos;
        D3DXVec3Lerp(&pos, &s.positionKeys[size_t(tr.positionKeyIndex[size_t(f0)])],
                     &s.positionKeys[size_t(tr.positionKeyIndex[size_t(f1)])], t);
        D3DXMATRIX local;
        D3DXMatrixRotationQuaternion(&local, &q);
        local._41 = pos.x, local._42 = pos.y, local._43 = pos.z;
        D3DXMATRIX& w = world[size_t(i * kBones + b)];
        if (b == 0)
          w = local;
        else
          D3DXMatrixMultiply(&w, &local, &world[size_t(i * kBones + b - 1)]);
        D3DXMatrixMultiply(&skin[size_t(i * kBones + b)], &m.bones[size_t(b)].offsetMatrix, &w);
      }
    }
    benchmark::DoNotOptimize(skin.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainKeySampling)->Unit(benchmark::kMicrosecond);

}  // namespace

// Three repetitions of each side, interleaved: run one side after the other,
// a shared machine's changing load alone moved the ratio between about 2.8
// and 4.7 from run to run.
int main(int argc, char** argv) {
  return RunBenchmarks(
      argc, argv,
      [](RatioReporter& reporter) {
        const double build = reporter.Mean("BM_BuildBoneMatrices"), plain = reporter.Mean("BM_PlainKeySampling");
        if (build > 0 && plain > 0)
          std::printf("bone build (blends, fades, overlay) / plain key sampling: %.2f\n", build / plain);
        // Most of both sides is the slerp (its arc cosine and sines): the bone
        // build mixes three rotations a bone on average here (the blend or the
        // fade between two sampled keys, then the overlay), the plain sampling
        // one.
        reporter.Print("bone_build_vs_plain_sampling", "BM_BuildBoneMatrices", "BM_PlainKeySampling", 4.0);
      },
      {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"});
}
