// The draw states a later run of the game draws ahead at a level's load, as
// it finds them beside its program binary folder: the input becomes the
// states file, the device draws what it lists under "start" (the programs of
// the harness's own draws are held) and then draws once more. An input
// beginning "KVDS" whose last four bytes are 0 gets the checksum that fits,
// so that its records are read (the seeds end so). With KAVEL_DRAW_STATES_SEED
// naming a file (a full path: the harness works in a scratch folder), it
// first writes there the states its own draws made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3D/DeviceGL.h"
#include "Platform/LittleEndian.h"
#include "tests/render/FuzzDevice.h"

namespace {

struct World : FuzzDevice {
  IDirect3DTexture9 *texture = nullptr, *target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  IDirect3DPixelShader9* ps = nullptr;  // kept: its programs go with it
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DVertexDeclaration9 *in = nullptr, *out = nullptr;
  IDirect3DVertexBuffer9 *source = nullptr, *stored = nullptr;
};

// A textured quad blended over the back buffer with depth and stencil tests
// on a surface of their own, then one through a pixel shader into a
// half-float target, then a vertex processing pass: samplers, blending,
// depth, stencil, other formats and a stored pass.
void Draw(World& w) {
  IDirect3DDevice9* dev = w.dev;
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
    float u, v;
  } q[4] = {{0, 0, 0.5f, 1, 0x80FFFFFF, 0, 0},
            {16, 0, 0.5f, 1, 0x80FFFFFF, 1, 0},
            {0, 16, 0.5f, 1, 0x80FFFFFF, 0, 1},
            {16, 16, 0.5f, 1, 0x80FFFFFF, 1, 1}};
  IDirect3DSurface9 *bb = nullptr, *keptDepth = nullptr, *level = nullptr;
  dev->GetRenderTarget(0, &bb);
  dev->GetDepthStencilSurface(&keptDepth);
  dev->SetDepthStencilSurface(w.depth);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev->SetTexture(0, w.texture);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetRenderState(D3DRS_STENCILENABLE, 1);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  dev->SetRenderState(D3DRS_STENCILENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetTexture(0, nullptr);
  dev->SetDepthStencilSurface(keptDepth);
  w.target->GetSurfaceLevel(0, &level);
  dev->SetRenderTarget(0, level);
  dev->SetPixelShader(w.ps);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  dev->SetPixelShader(nullptr);
  dev->SetRenderTarget(0, bb);
  // A vertex processing pass.
  dev->SetVertexDeclaration(w.in);
  dev->SetStreamSource(0, w.source, 0, 20);
  dev->SetVertexShader(w.vs);
  dev->ProcessVertices(0, 0, 3, w.stored, w.out, 0);
  dev->SetVertexShader(nullptr);
  dev->SetStreamSource(0, nullptr, 0, 0);
  level->Release();
  bb->Release();
  if (keptDepth) keptDepth->Release();
}

const char* kPs = "void main() { oC0 = vec4(0.5, 0.25, 1.0, 1.0) * vColor0; }\n";
const char* kVs = "in vec4 position0;\nin vec4 texcoord0;\nvoid main() { gl_Position = position0; vTex0 = texcoord0; }\n";
const D3DVERTEXELEMENT9 kIn[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                 {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
const D3DVERTEXELEMENT9 kOut[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                  {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};

World* Open() {
  auto* w = new World;
  static_cast<FuzzDevice&>(*w) = OpenFuzzDevice("kavel_fuzz_draw_states");
  if (!w->dev) return w;
  if (w->dev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &w->texture, nullptr) != D3D_OK ||
      w->dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &w->target,
                            nullptr) != D3D_OK ||
      w->dev->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &w->depth, nullptr) != D3D_OK ||
      w->dev->CreatePixelShader(reinterpret_cast<const DWORD*>(kPs), &w->ps) != D3D_OK ||
      w->dev->CreateVertexShader(reinterpret_cast<const DWORD*>(kVs), &w->vs) != D3D_OK ||
      w->dev->CreateVertexDeclaration(kIn, &w->in) != D3D_OK || w->dev->CreateVertexDeclaration(kOut, &w->out) != D3D_OK ||
      w->dev->CreateVertexBuffer(3 * 20, 0, 0, D3DPOOL_MANAGED, &w->source, nullptr) != D3D_OK ||
      w->dev->CreateVertexBuffer(3 * 32, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &w->stored, nullptr) != D3D_OK) {
    w->dev = nullptr;
    return w;
  }
  w->dev->PrebuildPrograms("start");
  Draw(*w);
  if (const char* seed = std::getenv("KAVEL_DRAW_STATES_SEED")) {
    w->dev->SaveProgramList();
    std::error_code ec;
    std::filesystem::copy_file(w->folder + ".states", seed, std::filesystem::copy_options::overwrite_existing, ec);
  }
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = Open();
  if (!w->dev) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 20 && std::string(bytes.begin(), bytes.begin() + 4) == "KVDS" &&
      le::load_u32(&bytes[bytes.size() - 4]) == 0)
    le::store_u32(&bytes[bytes.size() - 4], KeptFileChecksum(bytes.data(), bytes.size() - 4));
  FILE* f = std::fopen((w->folder + ".states").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // The file is read again, as by a new run.
  DeviceGL& gl = w->dev->gl();
  gl.drawStates.clear();
  gl.drawStateIndex.clear();
  gl.drawStatesRead = false;
  gl.drawnStates.clear();
  w->dev->WarmUpDrawStates();
  Draw(*w);
  return 0;
}
