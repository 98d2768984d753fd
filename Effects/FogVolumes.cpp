/*
 * Turns the map's light records into a table of fog spheres and draws those in view into two
 * fog-depth targets, which a full-screen composite then combines with the scene. The order is
 * LoadFogVolumes once per map, then CullFogVolumes, RenderFogVolumes and ComposeEffectTargets for
 * a frame. FogVolumeOptionOn gates both the passes and the composite. CurrentFogPass tells the
 * model drawing which sides to keep, and FogDepthTargetsClear remembers whether the targets hold
 * nothing but their clear colour, so that empty frames can skip the passes.
 */
#include "Effects/FogVolumes.h"

#include <iterator>

#include "Effects/PostProcess.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/DeviceObjects.h"
#include "Render/Frustum.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"

// Only the first `count` entries are in use; the loops here stop there.
FogVolumeTable g_FogVolumes;
// Doubles as the loop counter of DrawFogPasses, which puts it back to 0 when done.
int32_t CurrentFogPass = 0;

namespace {

// Table slots of "pshaders/vfog1_ps20.psh", "pshaders/vfog2_ps20.psh",
// "vshader/vfog1.vsh" and the position-only vertex declaration.
constexpr int kDepthPixelShader = 26, kCompositePixelShader = 27, kDepthVertexShader = 37, kPositionDecl = 2;
// The unit sphere's vertices: position and normal.
constexpr UINT kSphereStride = 24;

// The render states the fog passes change, read before and put back after.
struct KeptFogStates {
  // The cull mode has to stay first: DrawFogPasses reads it back as values[0].
  static constexpr D3DRENDERSTATETYPE kStates[] = {D3DRS_CULLMODE,  D3DRS_ZWRITEENABLE,     D3DRS_ALPHABLENDENABLE,
                                                   D3DRS_SRCBLEND,  D3DRS_DESTBLEND,        D3DRS_LIGHTING,
                                                   D3DRS_FOGENABLE, D3DRS_COLORWRITEENABLE, D3DRS_ALPHATESTENABLE};
  DWORD values[sizeof kStates / sizeof kStates[0]] = {};
  explicit KeptFogStates(IDirect3DDevice9* d) {
    for (size_t i = 0; i < std::size(kStates); ++i) d->GetRenderState(kStates[i], &values[i]);
  }
  void Restore(IDirect3DDevice9* d) const {
    for (size_t i = 0; i < std::size(kStates); ++i) d->SetRenderState(kStates[i], values[i]);
  }
};

}  // namespace

void LoadFogVolumes(const LightObjectRecord* records, size_t count) {
  g_FogVolumes = FogVolumeTable();
  for (size_t i = 0; i < count && g_FogVolumes.count < int32_t(g_FogVolumes.volumes.size()); ++i) {
    const LightObjectRecord& r = records[i];
    // The negated comparison also turns away a radius that is not a number. Records of kind 1 with
    // radius 100, kind 2, and kind 1 with radius 0 leave a single volume.
    if (r.kind() != 1 || !(r.radius() > 0.0f)) continue;
    FogVolumeEntry& v = g_FogVolumes.volumes[size_t(g_FogVolumes.count++)];
    v.enabled = 1;
    v.centre = r.centre();
    v.radius = r.radius();
  }
}

// Tests the loaded volumes, not the visible ones, so the option does not flicker on and off as
// volumes enter and leave the view.
bool FogVolumeOptionOn() {
  return g_FogVolumes.count > 0 && g_RenderVars.ps >= 20 && !GameConfig.deffered && FogDepthTarget[0] &&
         FogDepthTarget[1] && FogDepthTargetSurface[0] && FogDepthTargetSurface[1];
}

void CullFogVolumes() {
  for (int32_t i = 0; i < g_FogVolumes.count; ++i) {
    FogVolumeEntry& v = g_FogVolumes.volumes[size_t(i)];
    v.visible = v.enabled && IsSphereVisible(v.centre, v.radius) ? 1 : 0;
  }
}

// For side 2 in pass 0 without reflection, the first test gives true and the flip makes it false,
// so D3DCULL_CW removes the clockwise faces; pass 1 ends in D3DCULL_CCW. Reflection swaps the two.
D3DCULL FogVolumeCullMode(uint8_t fogSide, int32_t fogPass, bool reflection, D3DCULL current) {
  if (fogSide > 2) return current;
  bool counterClockwise = (fogPass == 0) != reflection;
  if (fogSide == 2) counterClockwise = !counterClockwise;
  return counterClockwise ? D3DCULL_CCW : D3DCULL_CW;
}

// Leaves its blend, cull, lighting and shader settings on the device; the caller has to save and
// restore what it needs. Depth writes are not touched here, so they must be off already.
void RenderFogVolumeModel(const FogVolumeModel& model) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !model.vertices || !model.indices || model.faceCount == 0) return;
  // One plus one adds each volume's output to what the target holds, so overlapping volumes sum up
  // whatever order they are drawn in.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // The starting value stands if the device cannot report its cull mode.
  DWORD current = D3DCULL_CCW;
  d->GetRenderState(D3DRS_CULLMODE, &current);
  d->SetRenderState(D3DRS_CULLMODE, FogVolumeCullMode(model.fogSide, CurrentFogPass, false, D3DCULL(current)));
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetVertexDeclaration(VertexDeclTable[kPositionDecl]);
  d->SetStreamSource(0, model.vertices, 0, model.stride);
  d->SetIndices(model.indices);
  d->SetPixelShader(PixelShaderTable[kDepthPixelShader]);
  d->SetVertexShader(VertexShaderTable[kDepthVertexShader]);
  D3DXMATRIX view, projection, wvp, transposed;
  d->GetTransform(D3DTS_VIEW, &view);
  d->GetTransform(D3DTS_PROJECTION, &projection);
  D3DXMatrixMultiply(&wvp, &model.world, &view);
  D3DXMatrixMultiply(&wvp, &wvp, &projection);
  // Transposed so that each of the four constant registers holds one column of the matrix, ready
  // for a dot product with the position.
  D3DXMatrixTranspose(&transposed, &wvp);
  d->SetVertexShaderConstantF(0, &transposed._11, 4);
  d->SetTexture(0, nullptr);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, model.vertexCount, 0, model.faceCount);
}

namespace {

// The two fog passes. As the frame draws them (`drawOnly` false): the visible
// volumes, the targets' clear state noted. Drawn only (the load's warm-up):
// every enabled volume with the same draw states, then both targets cleared
// again, so that they hold what they held and nothing the frame reads moves.
void DrawFogPasses(bool drawOnly) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !FogVolumeOptionOn() || !UnitSphereMesh || !PixelShaderTable[kDepthPixelShader] ||
      !VertexShaderTable[kDepthVertexShader])
    return;
  // The warm-up goes by the enabled flag because it must not depend on culling having run.
  const auto drawn = [drawOnly](const FogVolumeEntry& v) { return drawOnly ? v.enabled != 0 : v.visible != 0; };
  // Without a visible volume both passes only clear the targets: nothing to
  // do when they hold nothing else already.
  bool anyVisible = false;
  for (int32_t i = 0; i < g_FogVolumes.count; ++i) anyVisible = anyVisible || drawn(g_FogVolumes.volumes[size_t(i)]);
  // When the last volume leaves the view, the flag is still false, so the passes run once more to
  // wipe the targets; the frames after that return here.
  if (!anyVisible && (FogDepthTargetsClear || drawOnly)) return;
  // GetRenderTarget adds a reference, which is released once the target has been put back.
  IDirect3DSurface9* kept = nullptr;
  if (FAILED(d->GetRenderTarget(0, &kept)) || !kept) return;
  D3DVIEWPORT9 viewport{};
  d->GetViewport(&viewport);
  const KeptFogStates states(d);
  FogVolumeModel sphere;
  UnitSphereMesh->GetVertexBuffer(&sphere.vertices);
  UnitSphereMesh->GetIndexBuffer(&sphere.indices);
  sphere.stride = kSphereStride;
  sphere.vertexCount = UnitSphereMesh->GetNumVertices();
  sphere.faceCount = UnitSphereMesh->GetNumFaces();
  // The unit sphere's faces wind counter-clockwise seen from outside: side 2.
  sphere.fogSide = 2;
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  for (CurrentFogPass = 0; CurrentFogPass < 2; ++CurrentFogPass) {
    d->SetRenderTarget(0, FogDepthTargetSurface[CurrentFogPass]);
    // Setting a render target resets the viewport to the whole surface, so clearing before the
    // kept viewport returns wipes all of it.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    d->SetViewport(&viewport);
    for (int32_t i = 0; i < g_FogVolumes.count; ++i) {
      const FogVolumeEntry& v = g_FogVolumes.volumes[size_t(i)];
      if (!drawn(v)) continue;
      D3DXMATRIX scale, move;
      D3DXMatrixScaling(&scale, v.radius, v.radius, v.radius);
      D3DXMatrixTranslation(&move, v.centre.x, v.centre.y, v.centre.z);
      // Scale first, then move: with radius 100 and centre (50, 0, 0), the sphere point (1, 0, 0)
      // becomes (100, 0, 0) and then (150, 0, 0). The other order would scale the centre too.
      D3DXMatrixMultiply(&sphere.world, &scale, &move);
      // The previous draw changed the cull mode, so each volume starts again from the one the
      // world pass had.
      d->SetRenderState(D3DRS_CULLMODE, states.values[0]);
      RenderFogVolumeModel(sphere);
    }
  }
  CurrentFogPass = 0;
  if (drawOnly) {
    for (IDirect3DSurface9* target : FogDepthTargetSurface) {
      d->SetRenderTarget(0, target);
      d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    }
  } else {
    FogDepthTargetsClear = !anyVisible;
  }
  // The mesh handed out both buffers with an added reference.
  sphere.vertices->Release();
  sphere.indices->Release();
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
  d->SetRenderTarget(0, kept);
  kept->Release();
  // Has to follow the render target, whose change resets the viewport.
  d->SetViewport(&viewport);
  states.Restore(d);
}

}  // namespace

void RenderFogVolumes() { DrawFogPasses(false); }

void DrawFogVolumesOnly() { DrawFogPasses(true); }

// Repeats the conditions under which ComposeEffectTargets draws, so the two must change together.
// The clear flag is the one the last RenderFogVolumes left, so ask after that pass.
bool FogCompositeLeavesGlowUnread() {
  return FogVolumeOptionOn() && PixelShaderTable[kCompositePixelShader] && SceneCopyTarget && FogDepthTargetsClear &&
         !(GameConfig.hdr && g_RenderVars.hdr);
}

bool ComposeEffectTargets() {
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DPixelShader9* shader = PixelShaderTable[kCompositePixelShader];
  // These tests come before any state change, so on false the caller can run another composite on
  // an untouched device.
  if (!d || !FogVolumeOptionOn() || !shader || !SceneCopyTarget) return false;
  IDirect3DTexture9* stages[4] = {SceneCopyTarget, FogDepthTarget[0], FogDepthTarget[1], GlowTarget[1]};
  for (DWORD s = 0; s < 4; ++s) {
    d->SetTexture(s, stages[s]);
    const DWORD filter = s < 2 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  d->SetPixelShader(shader);
  d->SetVertexShader(nullptr);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  DrawEffectSizeQuad(EffectTargetScaleU, EffectTargetScaleV);
  // Stages 2 and 3 off, no pixel shader; the 2D drawing that follows expects
  // the depth test on and every stage wrapping.
  d->SetPixelShader(nullptr);
  // Only the depth test and depth writes come back on; blending, alpha test and culling stay off
  // for the drawing that follows.
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  for (DWORD s = 1; s <= 3; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
  for (DWORD s = 0; s < 4; ++s) {
    // Unbinding matters because these textures are render targets, which must not stay bound for
    // sampling while they are drawn into.
    d->SetTexture(s, nullptr);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  return true;
}


