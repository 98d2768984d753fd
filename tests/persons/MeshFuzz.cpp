// Fuzz target: a mesh file through the whole load a game run makes: the reader,
// the device buffers on a headless device, the bone order and roles, the
// collider corners, and the release of it all.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Platform/D3D/D3D9.h"
#include "Render/RenderDevice.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"

namespace {

IDirect3D9* g_d3d = nullptr;

// One small device for every input, made on first use and kept to the end.
IDirect3DDevice9* Device() {
  static IDirect3DDevice9* device = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    IDirect3D9* d3d = g_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return static_cast<IDirect3DDevice9*>(nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* dev = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) != D3D_OK)
      dev = nullptr;
    return dev;
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RenderDevice = Device();
  // The last byte picks the kind of load: drawn models and collision meshes
  // (data only) build different buffers.
  const uint8_t dataOnly = size > 0 && (data[size - 1] & 1) ? 1 : 0;
  auto model = std::make_unique<Model>();
  LoadMeshImage(*model, data, size, "models/fuzz.msh", dataOnly, /*forceBump=*/1, /*permanent=*/0);
  FreeModel(*model);
  return 0;
}
