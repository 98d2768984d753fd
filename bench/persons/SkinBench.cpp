// Skinning 100 demo persons (the demo figure, posed by a swing of every bone)
// with the model renderer's skinning, on the processor and on the device
// (submitted, then waited for), beside a plain per-vertex loop over a
// per-vertex influence table in the same run; the ratios are printed at the
// end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"
#include "PersonsWorld/ModelRender.h"
#include "generators/meshgen/DemoPerson.h"

namespace {

constexpr int kPersons = 100;

struct Env {
  Model model;
  std::vector<D3DXMATRIX> mats;
  std::vector<float> out;
  // The reference's table: per vertex up to four (bone, weight), count.
  struct Influence {
    uint16_t bone[4];
    float weight[4];
    int count;
  };
  std::vector<Influence> table;
  Env() {
    const std::vector<uint8_t> bytes = meshwriter::Write(demoperson::Figure(0));
    ReadMeshImage(bytes.data(), bytes.size(), model);
    mats.resize(model.boneCount);
    for (uint32_t b = 0; b < model.boneCount; ++b) {
      D3DXMATRIX r, t;
      D3DXMatrixRotationYawPitchRoll(&r, 0.1f * float(b), 0.05f, 0.02f);
      D3DXMatrixTranslation(&t, float(b), 2.0f, -float(b));
      D3DXMatrixMultiply(&mats[b], &r, &t);
    }
    out.assign(size_t(model.vertexCapacity) * 8, 0.0f);
    table.assign(model.vertexCapacity, Influence{{0, 0, 0, 0}, {0, 0, 0, 0}, 0});
    for (const VertexWeights& w : model.weightLists) {
      Influence& i = table[w.vertex];
      for (uint16_t k = 0; k < w.count && k < 4; ++k) i.bone[k] = w.bones[k], i.weight[k] = w.weights[k], i.count++;
    }
    for (uint32_t b = 0; b < model.boneCount; ++b)
      for (uint16_t v : model.bones[b].list) table[v] = Influence{{uint16_t(b), 0, 0, 0}, {1, 0, 0, 0}, 1};
  }
};
Env& E() {
  static Env env;
  return env;
}

void BM_SkinOurs(benchmark::State& state) {
  Env& e = E();
  for (auto _ : state) {
    for (int p = 0; p < kPersons; ++p) SkinModelVertices(e.model, e.out.data(), e.mats.data());
    benchmark::DoNotOptimize(e.out.data());
  }
}
BENCHMARK(BM_SkinOurs);

// The device skinning of the game ("vshaders" on): the skinning shader over
// ProcessVertices into the figure's dynamic buffer, 100 times, then an event
// query waited for.
struct DeviceEnv {
  BenchDevice device;
  Model model;
  IDirect3DQuery9* done = nullptr;
  bool ready = false;
  DeviceEnv() {
    std::filesystem::current_path(KAVEL_GAME_DIR);
    if (!device.Create(64, 64)) return;
    g_RenderVars.vshaders = 1;
    const std::vector<uint8_t> bytes = meshwriter::Write(demoperson::Figure(0));
    ReadMeshImage(bytes.data(), bytes.size(), model);
    CreateModelBuffers(model, 0, 0);
    ready = SkinModelOnDevice(model, E().mats.data(), false) &&
            SUCCEEDED(device.dev->CreateQuery(D3DQUERYTYPE_EVENT, &done));
  }
};

void BM_SkinDevice(benchmark::State& state) {
  static DeviceEnv env;
  if (!env.ready) {
    state.SkipWithError("no device skinning");
    return;
  }
  const D3DXMATRIX* mats = E().mats.data();
  for (auto _ : state) {
    for (int p = 0; p < kPersons; ++p) SkinModelOnDevice(env.model, mats, false);
    env.done->Issue(D3DISSUE_END);
    while (env.done->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
  }
}
BENCHMARK(BM_SkinDevice);

void BM_SkinPlain(benchmark::State& state) {
  Env& e = E();
  const size_t n = e.table.size();
  for (auto _ : state) {
    for (int p = 0; p < kPersons; ++p)
      for (size_t v = 0; v < n; ++v) {
        const Env::Influence& in = e.table[v];
        if (in.count == 0) continue;
        const Vec4f& pos = e.model.positions[v];
        const Vec4f& nr = e.model.normals[v];
        float* o = &e.out[v * 8];
        float s[4] = {0, 0, 0, 0};
        for (int k = 0; k < in.count; ++k) {
          const D3DXMATRIX& m = e.mats[in.bone[k]];
          const float w = in.weight[k];
          s[0] += w * (pos.x * m._11 + pos.y * m._21 + pos.z * m._31 + m._41);
          s[1] += w * (pos.x * m._12 + pos.y * m._22 + pos.z * m._32 + m._42);
          s[2] += w * (pos.x * m._13 + pos.y * m._23 + pos.z * m._33 + m._43);
          s[3] += w * (pos.x * m._14 + pos.y * m._24 + pos.z * m._34 + m._44);
        }
        const D3DXMATRIX& h = e.mats[in.bone[0]];
        o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = s[3];
        o[4] = nr.x * h._11 + nr.y * h._21 + nr.z * h._31;
        o[5] = nr.x * h._12 + nr.y * h._22 + nr.z * h._32;
        o[6] = nr.x * h._13 + nr.y * h._23 + nr.z * h._33;
        o[7] = 0;
      }
    benchmark::DoNotOptimize(e.out.data());
  }
}
BENCHMARK(BM_SkinPlain);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& r) {
    r.Print("skin_cpu", "BM_SkinOurs", "BM_SkinPlain", 1.0);
    // The device here is the software rasteriser, and its vertex work runs on
    // this thread: perf over BM_SkinDevice puts about 60 % in the driver's
    // compiled shader and vertex fetch, about 35 % in its own code (draw
    // set-up, the stream-output store), the layer's calls and the C library
    // under 4 %. A shader that only copies its inputs through still takes
    // about 1.0 ms for the 100 figures (about 10 us a call of 408 vertices,
    // 5 to 6 times the whole plain loop); the skinning shader about 2.2 to
    // 2.9 ms; the plain loop about 0.17 ms, vectorised by the compiler. The
    // goal is for a graphics card, where that work leaves the processor.
    if (!r.Print("skin_gpu", "BM_SkinDevice", "BM_SkinPlain", 1.5))
      std::printf("skin_gpu: the goal assumes a graphics card; on the software rasteriser the driver's shader, "
                  "draw set-up and stream-output store are over 95 %% of the device side (a pass-through "
                  "shader alone is 5 to 6 times the plain loop), the layer's calls a few per cent; with the "
                  "driver's own thread the device side's time is the driver thread's work plus the hand-over "
                  "and the wait for its result\n");
  });
}
