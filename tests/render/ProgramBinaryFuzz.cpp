// A kept shader program binary as a later run of the game finds it in the
// device's program binary folder: the input becomes the file of the program a
// draw through a pixel shader needs, and the draw takes it or links the program
// again (and writes the file anew). An input beginning "KVPB" with a checksum
// of 0 gets the program's own hash and a checksum that fits, so that the driver
// itself is handed the binary.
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
  std::vector<std::string> files;  // the program files one draw needs
  std::string real;                // the driver's own file of the first one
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
  ps->Release();  // the device forgets its programs: the next draw looks in the folder again
}

std::string g_folder;
const char* FolderToRemove() { return g_folder.empty() ? nullptr : g_folder.c_str(); }

World* Open() {
  auto* w = new World;
  char tmpl[] = "/tmp/kavel_fuzz_programs_XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) return w;
  w->folder = g_folder = made;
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
  Draw(w->dev);
  for (const auto& e : std::filesystem::directory_iterator(w->folder)) w->files.push_back(e.path().string());
  if (!w->files.empty()) {
    std::vector<uint8_t> bytes;
    if (le::read_file(w->files[0], bytes)) w->real.assign(bytes.begin(), bytes.end());
  }
  return w;
}

uint32_t Fnv32(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace

// Every input links a program or hands one to the driver: the replay takes
// fewer mutations of each seed.
extern "C" int KavelFuzzMutationsPerSeed() { return 200; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = Open();
  if (!w->dev || w->files.empty()) return 0;
  for (const std::string& file : w->files) {
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 28 && std::string(bytes.begin(), bytes.begin() + 4) == "KVPB" && le::load_u32(&bytes[24]) == 0) {
      if (w->real.size() >= 28) std::copy(w->real.begin() + 12, w->real.begin() + 20, bytes.begin() + 12);
      le::store_u32(&bytes[24], Fnv32(bytes.data() + 28, bytes.size() - 28));
    }
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  Draw(w->dev);
  return 0;
}
