// The list of programs to build ahead as a later run of the game finds it
// beside its program binary folder: the input becomes the list file, the
// device builds the programs it names under "start" and then draws through a
// pixel shader. An input beginning "KVPL" whose last four bytes are 0 gets
// the checksum that fits, so that its records are read.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/LittleEndian.h"
#include "tests/render/FuzzDevice.h"

namespace {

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

}  // namespace

// Every input may compile and link the programs it names.
extern "C" int KavelFuzzMutationsPerSeed() { return 100; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDevice* w = new FuzzDevice(OpenFuzzDevice("kavel_fuzz_program_list"));
  if (!w->dev) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 16 && std::string(bytes.begin(), bytes.begin() + 4) == "KVPL" &&
      le::load_u32(&bytes[bytes.size() - 4]) == 0)
    le::store_u32(&bytes[bytes.size() - 4], KeptFileChecksum(bytes.data(), bytes.size() - 4));
  FILE* f = std::fopen((w->folder + ".list").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  w->dev->PrebuildPrograms("start");
  Draw(w->dev);
  return 0;
}
