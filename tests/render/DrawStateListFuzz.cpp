// The list of draw-state combinations a level's first frames drew with, as a
// later run finds it in the game folder ("cache/drawstates.list"): parsed, and
// when accepted written again and read back the same; then the device reads
// it as its list file and replays it, and draws afterwards as before.
// An input beginning "KVDS" whose last four bytes are 0 gets the checksum that
// fits; a driver text "*" becomes the device's own, and a record's program key
// beginning "draw:" the key of the program the target draws with, so that the
// replay draws the fuzzed formats, states and attributes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3D/DeviceGL.h"
#include "Platform/D3D/DrawStates.h"
#include "Platform/LittleEndian.h"
#include "tests/ScratchFolder.h"

namespace {

struct World {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* tex = nullptr;
  std::string driver, programKey;
};

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR c;
  float u, v;
};

// A textured quad over the 16 x 16 target: false when the device refused it.
bool Draw(World& w) {
  const Vertex q[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {16, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                       {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {16, 16, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
  w.dev->SetTexture(0, w.tex);
  w.dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const bool drawn = w.dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex)) == D3D_OK;
  w.dev->SetTexture(0, nullptr);
  return drawn;
}

World* Open() {
  auto* w = new World;
  if (!EnterScratchFolder("kavel_fuzz_draw_state_list")) return w;
  w->d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  if (!w->d3d ||
      w->d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &w->dev) != D3D_OK) {
    w->dev = nullptr;
    return w;
  }
  w->dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &w->tex, nullptr);
  w->dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  w->dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  if (!Draw(*w) || !w->dev->gl().current) std::abort();
  w->programKey = w->dev->gl().current->key;
  w->driver = w->dev->GetDriverText();
  return w;
}

uint32_t Fnv32(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

// Every accepted input makes textures and targets of its formats.
extern "C" int KavelFuzzMutationsPerSeed() { return 300; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = Open();
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 20 && std::memcmp(bytes.data(), "KVDS", 4) == 0 && le::load_u32(&bytes[bytes.size() - 4]) == 0)
    le::store_u32(&bytes[bytes.size() - 4], Fnv32(bytes.data(), bytes.size() - 4));
  D3DDrawStateLists lists;
  if (!ParseDrawStateList(bytes.data(), bytes.size(), lists)) {
    if (!lists.lists.empty() || !lists.driver.empty()) std::abort();  // a refused list lists nothing
  } else {
    const std::vector<uint8_t> again = WriteDrawStateList(lists);
    D3DDrawStateLists back;
    if (!ParseDrawStateList(again.data(), again.size(), back) || back.lists != lists.lists ||
        back.driver != lists.driver)
      std::abort();
  }
  if (!w->dev) return 0;
  // The input as the device's list file, and for an accepted one with the
  // stand-ins above.
  if (!lists.lists.empty()) {
    if (lists.driver == "*") lists.driver = w->driver;
    for (auto& [name, records] : lists.lists)
      for (D3DDrawState& s : records)
        if (s.program.rfind("draw:", 0) == 0) s.program = w->programKey;
    bytes = WriteDrawStateList(lists);
  }
  WriteFile("drawstates.list", bytes);
  w->dev->SetDrawStateListFile("drawstates.list");
  const std::string list = lists.lists.empty() ? std::string("level") : lists.lists.begin()->first;
  const int replayed = w->dev->ReplayDrawStates(list);
  if (replayed < 0 || (lists.lists.empty() && replayed != 0)) std::abort();
  w->dev->TakeDrawStateListProblem();
  w->dev->LearnDrawStates(0);
  if (!Draw(*w) || w->dev->gl().current->key != w->programKey) std::abort();
  return 0;
}
