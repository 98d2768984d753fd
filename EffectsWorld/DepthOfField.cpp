// The world's share of the screen effects: the depth-of-field depth passes of
// the level and of the models, the focus that follows the crosshair, the glow
// pass of glow-only models and the night vision's noise in the light layer.
#include "EffectsWorld/DepthOfField.h"

#include <cmath>

#include "Effects/PostEffects.h"
#include "Effects/ScreenEffects.h"
#include "Misc/BehaviourLog.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/WorldTrace.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"
#include "load3d/LevelMap.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/WorldView.h"
#include "persons/Model.h"
#include "persons/Persons.h"

// Texture offsets of the noise, kept from one rendering to the next; RenderNightVision moves only
// V.
float NightVisionOffsetU = 0, NightVisionOffsetV = 0;

namespace {

// Vertex constants c0..c3: the transposed world x view x projection of the
// device's current transforms.
void SetDeviceWorldViewProj(IDirect3DDevice9* d) {
  D3DXMATRIX world, view, projection, wvp, t;
  d->GetTransform(D3DTS_WORLD, &world);
  d->GetTransform(D3DTS_VIEW, &view);
  d->GetTransform(D3DTS_PROJECTION, &projection);
  D3DXMatrixMultiply(&wvp, &world, &view);
  D3DXMatrixMultiply(&wvp, &wvp, &projection);
  // The transpose puts each column of the row-vector matrix into one register, so a shader can
  // form each output coordinate with a single dot product.
  D3DXMatrixTranspose(&t, &wvp);
  d->SetVertexShaderConstantF(0, &t._11, 4);
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 v = b - a;
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

void RenderDofDepthLevel() {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !DofPassAllowed()) return;
  LevelMap& map = MainMap;
  // Everything that can refuse the pass is tested before this point, so each successful begin is
  // matched by the end below.
  if (!BeginDofDepthPass()) return;
  // The level's vertices are drawn with an identity world matrix, which stays set on the device
  // afterwards.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetTransform(D3DTS_WORLD, &identity);
  SetDeviceWorldViewProj(d);
  for (uint32_t i = 0; i < map.slotCount && i < map.batches.size(); ++i) {
    const LevelMaterial* m = BatchMaterial(map, i);
    const RenderBatch& b = map.batches[i];
    // Only blend kinds 0 and 255 write depth here; batches of other kinds, or without a material,
    // are left out.
    if (!m || (m->blendKind != 0 && m->blendKind != 255)) continue;
    if (b.visibleTriangles == 0 || !b.baseStream || !b.indexBuffer) continue;
    // Materials that do not cull back faces are drawn from both sides, so their depth matches what
    // is seen.
    d->SetRenderState(D3DRS_CULLMODE, m->cullBackFaces ? DWORD(ViewCullMode) : D3DCULL_NONE);
    d->SetStreamSource(0, b.baseStream, 0, sizeof(MapVertex));
    d->SetIndices(b.indexBuffer);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, b.vertexCount, 0, b.visibleTriangles);
  }
  EndDofDepthPass();
}

// Draws with the world matrix, vertex stream and indices already on the device and binds none
// itself, so the caller must have set them for this model.
void RenderDofDepthModel(Model& m) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || m.modelKind > 1 || !m.indexBuffer || m.triangleCount == 0 || !DofPassAllowed()) return;
  if (!BeginDofDepthPass()) return;
  SetDeviceWorldViewProj(d);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.triangleCount);
  EndDofDepthPass();
}

void UpdateDofFocus() {
  if (!DofPassAllowed()) return;
  DofFocusInput in;
  in.now = g_FrameTiming.gameTime;
  in.frameStep = FrameStep;
  in.farDistance = ViewFarDistance;
  const Person* hero = GetPerson(MainHeroIndex);
  // The hero may be missing; the tool then counts as not held and the focus follows the view.
  in.closeUpTool = hero && hero->handSlots[2][0] == kDofCloseUpToolId;
  if (in.closeUpTool) NoteBehaviourStarted("effect", std::to_string(kDofCloseUpToolId));
  // With the close-up tool in hand no cast is made, and the hit fields keep their defaults.
  if (!in.closeUpTool) {
    const D3DXVECTOR3 eye = g_Camera.eye;
    D3DXVECTOR3 dir = g_Camera.target - eye;
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // When eye and target coincide the direction stays zero instead of being divided by zero.
    if (length > 0) dir /= length;
    const D3DXVECTOR3 end = eye + dir * ViewFarDistance;
    D3DXVECTOR3 hit;
    if (CallService(g_App.physics.rayCastClosest, eye, end, 0xFFFFFFFFu, &hit)) {
      in.levelHit = true;
      in.levelDistance = Distance(eye, hit);
    }
    // The persons along the whole view (the hero skipped), whatever the level hides.
    if (g_App.combat.traceWorld) {
      // With no level groups and no models the trace can report only persons. The level's and the
      // person's distances are handed over separately, and StepDofFocus gets both.
      WorldTrace trace;
      trace.start = eye;
      trace.dir = dir;
      trace.end = end;
      trace.shooter = MainHeroIndex;
      trace.levelGroups = 0;
      trace.models = false;
      const WorldHitPart person = g_App.combat.traceWorld(trace).person;
      in.person = person.index;
      if (person.hit) in.personDistance = Distance(eye, person.point);
    }
  }
  StepDofFocus(g_Dof, in);
}

// Adds the model's texture onto the picture: with both blend factors at one, a texel of 0.3 over
// 0.5 gives 0.8, and black adds nothing. The buffers are tested but not bound, so the caller must
// have bound them.
void RenderModelGlowPass(Model& m) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !m.vertexBuffer || !m.indexBuffer || m.triangleCount == 0) return;
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  SetTextureSlot(0, m.texture);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.triangleCount);
  // Blending and depth writes go back to their usual values, and stage 0 again multiplies texture
  // by diffuse colour.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
}

void RenderNightVision() {
  IDirect3DDevice9* d = RenderDevice;
  const int32_t slot = PostEffectRenderer.nightVisTexture;
  // The slot's range is tested before it is used as an index.
  if (!d || !PostEffectRenderer.nightVis || slot < 0 || slot >= TEXTURE_SLOTS || !TextureSlots[slot].texture) return;
  IDirect3DTexture9* t = TextureSlots[slot].texture;
  D3DSURFACE_DESC desc{};
  // An empty size would divide by zero in the scale below.
  if (FAILED(t->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return;
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // 0x7 enables red, green and blue, so the target's alpha is kept. This mask is not restored
  // here.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
  // The scale stretches the texture over the whole screen: 256 texels on a width of 1280 give 5.
  DrawSprite(t, 0, 0, nullptr, SPRITE_BLEND_ADD, 0, 0xFFFFFFFFu, ScreenWidth / float(desc.Width),
             ScreenHeight / float(desc.Height), NightVisionOffsetU, NightVisionOffsetV, 0);
  // Set again after the sprite, so blending and the equal depth test are in force on return
  // whatever DrawSprite left.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
  // The noise drifts down by the frame's length, not by the slowed time.
  NightVisionOffsetV += 0.001f * LevelFrameFactor;
}

// Connects these functions to the service table, through which other code can call them without
// including this module.
void WireDepthOfFieldServices() {
  SetService(g_App.effects.renderDofDepthLevel, [] { RenderDofDepthLevel(); });
  SetService(g_App.effects.renderDofDepthModel, [](Model& m) { RenderDofDepthModel(m); });
  SetService(g_App.effects.updateDofFocus, [] { UpdateDofFocus(); });
  SetService(g_App.effects.renderModelGlowPass, [](Model& m) { RenderModelGlowPass(m); });
  SetService(g_App.effects.renderNightVision, [] { RenderNightVision(); });
}
