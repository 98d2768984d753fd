/*
 * Draws one model from the model table as an additive glow at a place the caller gives.
 * TracerSourceKeyMatrix first works out the model's own offset from its animation, and
 * DrawTracerSourceModel puts that offset in front of the caller's world matrix. The draw uses the
 * fixed-function pipeline, so the caller's texture factor tints the texture.
 */
#include "EffectsWorld/TracerSourceModel.h"

#include <algorithm>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "persons/Model.h"
#include "persons/Person.h"

int32_t TracerSourceModelIndex = 0;

D3DXMATRIX TracerSourceKeyMatrix(const Model& model) {
  D3DXMATRIX out;
  D3DXMatrixIdentity(&out);
  const AnimationSet& set = model.ownAnimSet;
  if (set.tracks.empty()) return out;
  const AnimTrack& t = set.tracks[0];
  size_t frame = 0;
  if (model.trackA && model.trackA->frame > 0) frame = size_t(model.trackA->frame);
  // Looks up the key for the frame and holds the last entry when the frame runs past the list:
  // frame 12 in a list of 5 uses entry 4. A key outside the key table gives -1, and that part of
  // the placement is left out.
  auto key = [&](const std::vector<int32_t>& index, size_t size) -> int32_t {
    if (index.empty()) return -1;
    const int32_t k = index[std::min(frame, index.size() - 1)];
    return k >= 0 && size_t(k) < size ? k : -1;
  };
  const int32_t r = key(t.rotationKeyIndex, set.rotationKeys.size());
  const int32_t p = key(t.positionKeyIndex, set.positionKeys.size());
  // The rotation writes the whole matrix, so the translation has to follow it.
  if (r >= 0) D3DXMatrixRotationQuaternion(&out, &set.rotationKeys[size_t(r)]);
  if (p >= 0) {
    const D3DXVECTOR3& v = set.positionKeys[size_t(p)];
    out._41 = v.x, out._42 = v.y, out._43 = v.z;
  }
  return out;
}

void DrawTracerSourceModel(const D3DXMATRIX& world) {
  const Model* model = GetModel(TracerSourceModelIndex);
  IDirect3DDevice9* d = RenderDevice;
  if (!model || !d || !model->vertexBuffer || !model->indexBuffer || !model->triangleCount) return;
  // Direct3D multiplies row vectors from the left, so the model's own placement acts first and
  // `world` second.
  const D3DXMATRIX w = TracerSourceKeyMatrix(*model) * world;
  d->SetTransform(D3DTS_WORLD, &w);
  static constexpr DWORD kCull[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
  d->SetRenderState(D3DRS_CULLMODE, kCull[model->cullMode < 3 ? model->cullMode : 0]);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  // The fallback of 32 bytes matches the vertex format above: 12 for the position, 12 for the
  // normal and 8 for one texture coordinate pair.
  d->SetStreamSource(0, model->vertexBuffer, 0, model->vertexStride ? model->vertexStride : 32);
  d->SetIndices(model->indexBuffer);
  SetTextureSlot(0, model->texture);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, model->vertexCount, 0, model->triangleCount);
  // Blending and depth writes are put back for the next draws; the world matrix, culling and
  // lighting stay as set here.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
}
