// Skinning on the device: the skinning vertex shaders run over a static
// source stream of the model (bind-pose position and frame, up to four bone
// indices and weights per vertex) through ProcessVertices, which stores the
// same 32- or 64-byte records the processor skinning writes into the model's
// dynamic buffer; every pass then reads that one stream.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "Misc/LogMgr.h"
#include "Render/DeviceBuffers.h"
#include "Render/RenderDevice.h"
#include "persons/Model.h"
#include "PersonsWorld/ModelPasses.h"
#include "PersonsWorld/ModelRender.h"

namespace {

// Position, normal, tangent, binormal (three floats each), four bone
// indices (bytes), four weights (floats).
constexpr UINT kSourceStride = 68;
// The palette fills the 256 vertex constants at four rows per bone.
constexpr uint32_t kPaletteBones = 64;

void NoteOnce(const Model& m, const std::string& why) {
  static std::set<std::string> noted;
  if (!noted.insert(m.name + why).second) return;
  LOG_MSG(2, "model " + m.name + ": skinned on the processor (" + why + ")");
}

void PutFloat3(uint8_t* p, const Vec4f& v) {
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(p, f, 12);
}

// The source stream from the skinning plan; false when the model needs what
// the shaders do not do (more than four influences, a palette too large).
bool BuildSkinSource(Model& m, std::string& why) {
  const Model::SkinPlan& plan = ModelSkinPlan(m);
  if (m.boneCount > kPaletteBones) {
    why = std::to_string(m.boneCount) + " bones do not fit the palette";
    return false;
  }
  if (plan.maxInfluences > 4) {
    why = "a vertex of more than four influences";
    return false;
  }
  const size_t slots = m.positions.size();
  m.skinSource =
      CreateCountedVertexBuffer(RenderDevice, UINT(slots * kSourceStride), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED);
  void* data = nullptr;
  if (!m.skinSource || FAILED(m.skinSource->Lock(0, 0, &data, 0)) || !data) {
    ReleaseCountedBuffer(m.skinSource);
    why = "its source stream could not be made";
    return false;
  }
  uint8_t* base = static_cast<uint8_t*>(data);
  std::memset(base, 0, slots * kSourceStride);
  const bool frame = m.tangentsA.size() >= slots && m.tangentsB.size() >= slots;
  for (size_t v = 0; v < slots; ++v) {
    uint8_t* p = base + v * kSourceStride;
    PutFloat3(p, m.positions[v]);
    PutFloat3(p + 12, m.normals[v]);
    if (frame) PutFloat3(p + 24, m.tangentsA[v]), PutFloat3(p + 36, m.tangentsB[v]);
  }
  auto influences = [&](size_t v, const uint16_t* bones, const float* weights, uint32_t n) {
    uint8_t* p = base + v * kSourceStride;
    float w[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) p[48 + i] = uint8_t(bones[i]), w[i] = weights[i];
    std::memcpy(p + 52, w, sizeof w);
  };
  const float one = 1.0f;
  for (size_t b = 0; b + 1 < plan.boneFirst.size(); ++b) {
    const uint16_t bone = uint16_t(b);
    for (uint32_t i = plan.boneFirst[b]; i < plan.boneFirst[b + 1]; ++i)
      influences(plan.oneBoneVertices[i], &bone, &one, 1);
  }
  for (const Model::SkinEntry& e : plan.entries)
    influences(e.vertex, &plan.bones[e.first], &plan.weights[e.first], e.count);
  m.skinSource->Unlock();
  return true;
}

}  // namespace

bool SkinModelOnDevice(Model& m, const D3DXMATRIX* matrices, bool bump) {
  if (!g_RenderVars.vshaders || !RenderDevice || !m.vertexBuffer || !matrices || m.deviceSkin == 2) return false;
  std::string why;
  IDirect3DVertexShader9* vs = VertexShaderByFile(bump ? "vshader/skin_bump.vsh" : "vshader/skin.vsh");
  if (!vs) {
    NoteOnce(m, "no skinning vertex shader");
    return false;
  }
  if (m.deviceSkin == 0) {
    m.deviceSkin = BuildSkinSource(m, why) ? 1 : 2;
    if (m.deviceSkin == 2) {
      NoteOnce(m, why);
      return false;
    }
  }
  const ModelDecls& decls = Decls();
  IDirect3DDevice9* dev = RenderDevice;
  dev->SetVertexShaderConstantF(0, &matrices[0]._11, 4 * m.boneCount);
  dev->SetVertexDeclaration(decls.skinSource);
  dev->SetStreamSource(0, m.skinSource, 0, kSourceStride);
  dev->SetVertexShader(vs);
  const HRESULT hr =
      dev->ProcessVertices(0, 0, UINT(m.positions.size()), m.vertexBuffer, bump ? decls.skinOut64 : decls.skinOut32, 0);
  dev->SetVertexShader(nullptr);
  if (FAILED(hr)) {
    // A device that cannot process vertices never will: the model stays on
    // the processor.
    m.deviceSkin = 2;
    NoteOnce(m, "the device refused the vertex processing: " + dev->lastSkipReason);
    return false;
  }
  return true;
}
