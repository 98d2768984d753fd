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
#include "tests/render/FuzzDevice.h"

namespace {

struct World : FuzzDevice {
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

World* Open() {
  auto* w = new World;
  static_cast<FuzzDevice&>(*w) = OpenFuzzDevice("kavel_fuzz_programs");
  if (!w->dev) return w;
  Draw(w->dev);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(w->folder, ec)) w->files.push_back(e.path().string());
  if (!w->files.empty()) {
    std::vector<uint8_t> bytes;
    if (le::read_file(w->files[0], bytes)) w->real.assign(bytes.begin(), bytes.end());
  }
  return w;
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
      le::store_u32(&bytes[24], KeptFileChecksum(bytes.data() + 28, bytes.size() - 28));
    }
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  Draw(w->dev);
  return 0;
}
