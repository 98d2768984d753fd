/*
 * Keeps a fixed table of flame records, tests them against the view and draws the visible ones as
 * camera-facing quads textured with the flame distortion map. A record is in use while its kind is
 * non-zero, and adding a flame takes the first free one. CullFlameSources has to run before
 * RenderFlameSources, because it writes the visible byte that drawing reads. Quads are gathered in
 * system memory and copied into the flame buffer in batches.
 */
#include "Effects/FlameSources.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/Frustum.h"
#include "Render/GeneratedTextures.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Sound/Sound.h"

std::array<FlameSource, MAX_FLAME_SOURCES> FlameSources;
int32_t FollowedFlameSource = -1;
std::array<LevelLightObject, MAX_LIGHT_OBJECTS> LevelLightObjects;
int32_t LevelLightObjectCount = 0;

int32_t LoadFlameSound(const D3DXVECTOR3& position) {
  Vec3 at(position.x, position.y, position.z);
  int index = LoadSound(FLAME_SOUND, 80.0f, 850.0f, 0, true, &at, 1, false, false);
  // The slot is marked active only when the index lies inside the table and the slot exists; the
  // caller gets the index back either way.
  if (index >= 0 && size_t(index) < SoundSlotTable.size() && SoundSlotTable[size_t(index)])
    SoundSlotTable[size_t(index)]->active = true;
  return index;
}

int32_t AddFlameSource(const D3DXVECTOR3& position, float size, uint32_t colour, uint8_t kind) {
  for (int i = 0; i < MAX_FLAME_SOURCES; ++i) {
    FlameSource& f = FlameSources[size_t(i)];
    if (f.kind() != 0) continue;
    f.setKind(kind);
    f.setPosition(position);
    // For these kinds the whole trail starts at the source, so no quad appears where the record's
    // previous user left one.
    if (kind > 100)
      for (int k = 0; k < int(FlameSourceRecord::kTrailPoints); ++k) f.setTrailPoint(k, position);
    f.setSize(size);
    f.setBaseSize(size);
    f.setColour(colour);
    f.setOn(1);
    f.setSound(kind >= 200 ? LoadFlameSound(position) : -1);
    return i;
  }
  return -1;
}

void ClearFlameSources() {
  for (auto& f : FlameSources) f.setKind(0);
}

void CullFlameSources() {
  for (FlameSource& f : FlameSources) {
    if (f.kind() == 0) {
      f.setVisible(0);
      continue;
    }
    const int32_t sound = f.sound();
    SoundSlot* slot = sound >= 0 && size_t(sound) < SoundSlotTable.size() ? SoundSlotTable[size_t(sound)] : nullptr;
    // Set before the on test below, so that a flame just switched off also has its slot's active
    // flag cleared.
    if (slot) slot->active = f.on() != 0;
    if (!f.on()) {
      f.setVisible(0);
      continue;
    }
    const float size = f.size();
    // The sphere sits above the source: size 2 puts its centre 50 units up with radius 100, so it
    // reaches from 50 below the position to 150 above.
    const D3DXVECTOR3 centre = f.position() + D3DXVECTOR3(0, size * 25.0f, 0);
    f.setVisible(IsSphereVisible(centre, size * 50.0f) ? 1 : 0);
  }
}

namespace {

// The flames' quads are written here and only the part written goes into
// the flame buffer: a discarding lock of the whole buffer sent all its 196 kB
// every frame for the few quads of the flames in view.
D3DXVECTOR3* FlameStaging() {
  // Allocated once and reused: 4096 quads of 4 corners at 12 bytes. Old corners stay behind, so
  // only the quads counted in the current batch are valid.
  static std::vector<D3DXVECTOR3> corners(size_t(FLAME_BUFFER_QUADS) * 4);
  return corners.data();
}

// The quads written into the staging corners go into the flame buffer (storage
// no queued draw uses) and are drawn.
void DrawFlameQuads(IDirect3DDevice9* d, const D3DXVECTOR3* corners, uint32_t quads) {
  if (!quads) return;
  const UINT bytes = quads * 4 * UINT(sizeof(D3DXVECTOR3));
  void* p = nullptr;
  if (FAILED(FlameVB->Lock(0, bytes, &p, D3DLOCK_DISCARD)) || !p) return;
  std::memcpy(p, corners, bytes);
  FlameVB->Unlock();
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, quads * 4, 0, quads * 2);
}

void SetFlameStates(IDirect3DDevice9* d) {
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  for (DWORD s = 1; s <= 4; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetVertexDeclaration(StandaloneDecl[2]);
  d->SetStreamSource(0, FlameVB, 0, 12);
  d->SetStreamSource(1, ParticleCornerVB, 0, 8);
  d->SetIndices(QuadIndexBuffer[0]);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTexture(0, FlameDistortionMap);
}

}  // namespace

void RenderFlameSources() {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !FlameVB) return;
  const D3DXMATRIX& billboard = g_Camera.invViewRotation;
  // The buffer and the quad index list both bound a draw; more quads than
  // that are drawn in further calls.
  const uint32_t limit = std::min<uint32_t>(FLAME_BUFFER_QUADS, uint32_t(kQuadIndexBufferQuads));
  D3DXVECTOR3* const out = FlameStaging();
  uint32_t quads = 0;
  bool statesSet = false;
  for (FlameSource& f : FlameSources) {
    if (f.kind() == 0) break;
    if (!f.on() || !f.visible()) continue;
    // States are set at the first flame drawn, so a frame without one leaves the device untouched
    // and skips the restore at the end.
    if (!statesSet) SetFlameStates(d);
    statesSet = true;
    for (int k = 0; k < FLAME_QUADS; ++k) {
      // Half the quad's side: size 3 with a trail scale of 0.5 gives 3 * 2 * 0.5 + 10 = 13, a quad
      // 26 units wide.
      const float s = f.size() * 2.0f * f.trailScale(k) + 10.0f;
      D3DXMATRIX m = billboard;
      const D3DXVECTOR3 at = f.trailPoint(k);
      // Row 4 holds the translation, so the copied billboard rotation turns the corners first and
      // then moves them to the trail point, raised by 50.
      m._41 = at.x;
      m._42 = at.y + 50.0f;
      m._43 = at.z;
      const D3DXVECTOR3 corners[4] = {{-s, -s, 0}, {-s, s, 0}, {s, -s, 0}, {s, s, 0}};
      for (int c = 0; c < 4; ++c) D3DXVec3TransformCoord(&out[quads * 4 + uint32_t(c)], &corners[c], &m);
      // A full batch is drawn at once and the staging corners are refilled from the start, their
      // contents having been copied out already.
      if (++quads == limit) {
        DrawFlameQuads(d, out, quads);
        quads = 0;
      }
    }
  }
  DrawFlameQuads(d, out, quads);
  if (!statesSet) return;
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
}
