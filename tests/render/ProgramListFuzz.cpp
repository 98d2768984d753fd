// The list of programs to build ahead as a later run of the game finds it
// beside its program binary folder: the input becomes the list file, the
// device builds the programs it names under "start" and then draws through a
// pixel shader. An input beginning "KVPL" whose last four bytes are 0 gets
// the checksum that fits, so that its records are read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/LittleEndian.h"

namespace {

struct World {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  std::string folder;
};

void Draw(IDirect3DDevice9* dev) {
  static const char* kPs = "void main() { oC0 = vec4(0.5, 0.25, 1.0, 1.0) * vColor0; }\n";
  IDirect3DPixelShader9* ps = nullptr;
  if (dev->CreatePixelShader(reinterpret_cast<const DWORD*>(kPs), &ps) != D3D_OK) return;
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
  } q[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {16, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 16, 0.5f, 1, 0xFFFFFFFF},
            {16, 16, 0.5f, 1, 0xFFFFFFFF}};
  dev->SetPixelShader(ps);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  dev->SetPixelShader(nullptr);
  ps->Release();  // the programs of its source go with it
}

std::string g_folder;
const char* FolderToRemove() { return g_folder.empty() ? nullptr : g_folder.c_str(); }

World* Open() {
  auto* w = new World;
  char tmpl[] = "/tmp/kavel_fuzz_program_list_XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) return w;
  g_folder = made;
  w->folder = g_folder + "/programs";
  std::atexit([] {
    std::error_code ec;
    if (const char* folder = FolderToRemove()) std::filesystem::remove_all(folder, ec);
  });
  w->d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  if (!w->d3d || w->d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &w->dev) != D3D_OK)
    return w;
  w->dev->SetProgramBinaryFolder(w->folder);
  return w;
}

uint32_t Fnv32(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace

// Every input may compile and link the programs it names.
extern "C" int KavelFuzzMutationsPerSeed() { return 100; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = Open();
  if (!w->dev) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 16 && std::string(bytes.begin(), bytes.begin() + 4) == "KVPL" &&
      le::load_u32(&bytes[bytes.size() - 4]) == 0)
    le::store_u32(&bytes[bytes.size() - 4], Fnv32(bytes.data(), bytes.size() - 4));
  FILE* f = std::fopen((w->folder + ".list").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  w->dev->PrebuildPrograms("start");
  Draw(w->dev);
  return 0;
}
