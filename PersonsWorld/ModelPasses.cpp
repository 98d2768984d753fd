// The lit and deferred passes of a model: environment reflection stages, the
// per-pixel lit passes of bump-mapped models (one pass per light, or one
// four-light pass on pixel shader 2.0) and the G-buffer draws.
#include <algorithm>
#include <map>

#include "Misc/GameConfig.h"
#include "Render/Camera.h"
#include "Render/DeviceBuffers.h"
#include "Render/DeviceObjects.h"
#include "Render/GeneratedTextures.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelMap.h"
#include "load3d/ModelMaterial.h"
#include "load3d/WorldView.h"
#include "PersonsWorld/ModelPasses.h"
#include "PersonsWorld/ModelRender.h"

namespace {
// D, RS and TSS go straight to RenderDevice without a null test, so the passes below may run only
// while a device exists.
IDirect3DDevice9* D() { return RenderDevice; }
void RS(D3DRENDERSTATETYPE s, DWORD v) { D()->SetRenderState(s, v); }
void TSS(DWORD st, D3DTEXTURESTAGESTATETYPE t, DWORD v) { D()->SetTextureStageState(st, t, v); }

// Shaders by file name, belonging to the device whose id is stored beside them. The cache owns one
// reference to each shader; an entry may be null when its file gave no shader, which is why Clear
// tests before releasing.
template <class T>
struct OwnCache {
  uint64_t device = 0;
  std::map<std::string, T*> shaders;
  void Clear() {
    for (auto& e : shaders)
      if (e.second) e.second->Release();
    shaders.clear();
  }
  ~OwnCache() { Clear(); }
};

// Turns a selection entry into its light record. The empty entry -1 and a number past the table
// give null, so callers have to test the result.
const LevelLight* Light(int32_t index) {
  if (index < 0 || size_t(index) >= MainMap.lights.size()) return nullptr;
  return MainMap.lights[size_t(index)].get();
}

// Unpacks the ambient colour from alpha, red, green, blue bytes into the red, green, blue, alpha
// order of a shader constant: 0xFF804020 becomes about (0.50, 0.25, 0.13, 1).
void AmbientConstant(float* out) {
  const uint32_t a = LevelAmbientColour;
  out[0] = float((a >> 16) & 0xFF) / 255.0f, out[1] = float((a >> 8) & 0xFF) / 255.0f;
  out[2] = float(a & 0xFF) / 255.0f, out[3] = float((a >> 24) & 0xFF) / 255.0f;
}

// Moves a world-space point or direction into the model's own space, so the shaders can light
// vertices that have not been transformed. A world matrix without an inverse is treated as
// identity, which leaves the point as it is.
D3DXVECTOR3 ToObject(const D3DXMATRIX& world, const D3DXVECTOR3& p, bool direction) {
  D3DXMATRIX inv;
  if (!D3DXMatrixInverse(&inv, nullptr, &world)) D3DXMatrixIdentity(&inv);
  D3DXVECTOR3 out;
  if (direction) {
    // The translation must not touch a direction. A scale in the matrix changes its length, hence
    // the normalising; a zero vector is left alone.
    D3DXVec3TransformNormal(&out, &p, &inv);
    if (D3DXVec3LengthSq(&out) > 0) D3DXVec3Normalize(&out, &out);
  } else {
    D3DXVec3TransformCoord(&out, &p, &inv);
  }
  return out;
}

// Sets the constants the passes share: the combined matrix from c0, the camera in object space in
// c9 and fixed numbers in c10. They depend on the world matrix, so they must be set again for each
// model drawn.
void CommonConstants(const D3DXMATRIX& world) {
  SetTransposedVS(0, WorldViewProj(world));
  const D3DXVECTOR4 cam = CameraInObjectSpace(world);
  D()->SetVertexShaderConstantF(9, &cam.x, 1);
  const float c10[4] = {0, 1, 0.5f, 0.5f};
  D()->SetVertexShaderConstantF(10, c10, 1);
}

IDirect3DCubeTexture9* CubeTextureAt(int32_t i) {
  return i >= 0 && i < CUBE_TEXTURES ? CubeTextureTable[i].texture : nullptr;
}
// The HDR output samples the glow target, so without one the single-pass drawing falls back to its
// plain shaders.
bool GlowTargetReady() { return GlowTarget[0] != nullptr; }

// Effect parameters by name (the effect takes handles).
void SetEffectMatrix(ID3DXEffect* e, const char* name, const D3DXMATRIX& m) {
  if (D3DXHANDLE h = e->GetParameterByName(nullptr, name)) e->SetMatrix(h, &m);
}
void SetEffectFloat(ID3DXEffect* e, const char* name, float v) {
  if (D3DXHANDLE h = e->GetParameterByName(nullptr, name)) e->SetFloat(h, v);
}

// A level fog end of -1 means that the level sets none; the fog then ends at the far view
// distance.
float FogEnd() { return LevelFogEnd == -1.0f ? ViewFarDistance : LevelFogEnd; }

}  // namespace

// Returns a shader that the cache owns: callers must not release it, nor keep it across a change
// of device. Each shader type has its own static cache. The type argument alone decides which kind
// is made; the pixel parameter has no effect.
template <class T>
T* OwnShader(const char* file, bool pixel) {
  static OwnCache<T> cache;
  // A new device id makes all cached shaders useless, so they are released before the first lookup
  // for that device.
  if (cache.device != CurrentDeviceId()) {
    cache.Clear();
    cache.device = CurrentDeviceId();
  }
  auto it = cache.shaders.find(file);
  if (it != cache.shaders.end()) return it->second;
  T* s = nullptr;
  if constexpr (std::is_same_v<T, IDirect3DPixelShader9>)
    MakePixelShader(file, &s, "CreateShader ok");
  else
    MakeVertexShader(file, &s, "CreateShader ok");
  (void)pixel;
  // Stored even when null, so a file that fails to load is not tried again on every draw, only
  // after the device changes.
  cache.shaders[file] = s;
  return s;
}
// The template's body is in this source file, so both forms have to be instantiated here for other
// files to link against them.
template IDirect3DPixelShader9* OwnShader<IDirect3DPixelShader9>(const char*, bool);
template IDirect3DVertexShader9* OwnShader<IDirect3DVertexShader9>(const char*, bool);

DeviceGreyRamp::~DeviceGreyRamp() { ReleaseCountedTexture(texture); }

// Builds the ramp once per device id and afterwards returns the stored texture, which the ramp
// owns. The grey function is called once per texel, and only its low byte counts: 0x60 is stored
// as the opaque pixel 0xFF606060.
IDirect3DTexture9* GreyRampTexture(DeviceGreyRamp& ramp, int width, int height, uint32_t (*grey)(int x, int y)) {
  if (ramp.device == CurrentDeviceId()) return ramp.texture;
  ReleaseCountedTexture(ramp.texture);
  // The id is noted before the texture is created, so after a failure the function keeps returning
  // null for this device instead of retrying each time.
  ramp.device = CurrentDeviceId();
  if (!RenderDevice) return nullptr;
  if (FAILED(RenderDevice->CreateTexture(UINT(width), UINT(height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         &ramp.texture, nullptr)))
    return ramp.texture = nullptr;
  ++LiveTextures;
  D3DLOCKED_RECT lr{};
  if (FAILED(ramp.texture->LockRect(0, &lr, nullptr, 0))) {
    ReleaseCountedTexture(ramp.texture);
    return nullptr;
  }
  for (int y = 0; y < height; ++y) {
    // Rows are addressed through the pitch, as the driver may make them longer than width * 4
    // bytes.
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch));
    for (int x = 0; x < width; ++x) {
      const uint32_t g = grey(x, y) & 0xFF;
      row[x] = 0xFF000000u | g << 16 | g << 8 | g;
    }
  }
  ramp.texture->UnlockRect(0);
  return ramp.texture;
}

// Three flat tones across 64 texels: 0 to 15 dark, 16 to 37 middle, 38 to 63 full. A coordinate of
// 0.25 falls on texel 16 and so already gives the middle tone.
IDirect3DTexture9* ToonRampTexture() {
  static DeviceGreyRamp ramp;
  return GreyRampTexture(ramp, 64, 1, [](int x, int) -> uint32_t { return x < 16 ? 0x60 : x < 38 ? 0xB0 : 0xFF; });
}

// Pass 0 prepares a blend between this model and its tween model on the device; other passes go to
// SetStaticTweenPass. In pass 0 each refusal comes before the first device call, so false leaves
// the device state as it was. On success the caller still has to bind the model's own stream 0 and
// draw.
bool SetModelPassConstants(const Model& m, const D3DXMATRIX& world, int pass) {
  if (pass != 0) return SetStaticTweenPass(m, world);
  const Model* t = GetModel(m.tweenModel);
  // The two vertex streams are read in step with one declaration, so both models need the same
  // vertex count and plain 32-byte vertices. A tween model with several bones is refused.
  if (g_RenderVars.ps < 20 || !t || !t->vertexBuffer || t->vertexCount != m.vertexCount ||
      t->boneCount > 1 || t->vertexStride != 32 || t->packedVertices || m.vertexStride != 32 || m.packedVertices)
    return false;
  static const char* shaders[4] = {"vshader/lerp_direct_omni_spot_1ps2.vsh", "vshader/lerp_direct_omni_spot_2ps2.vsh",
                                   "vshader/lerp_direct_omni_spot_3ps2.vsh", "vshader/lerp_direct_omni_spot_4ps2.vsh"};
  uint32_t n = 0;
  while (m.lit && n < 4 && g_ModelLights.index[n] >= 0) ++n;
  // There is no shader for zero lights. An unlit model takes the one-light shader with an empty
  // light block: n = 0 and n = 1 both pick entry 0, n = 3 picks entry 2.
  IDirect3DVertexShader9* vs = VertexShaderByFile(shaders[std::max<uint32_t>(n, 1) - 1]);
  if (!vs) return false;
  const float f = m.tweenFactor;
  const float c11[4] = {f, f, f, 0};
  D()->SetVertexShaderConstantF(11, c11, 1);
  float ambient[4];
  AmbientConstant(ambient);
  D()->SetVertexShaderConstantF(5, ambient, 1);
  CommonConstants(world);
  // All four lights are written, used or not, so that nothing remains from the model drawn before.
  for (uint32_t i = 0; i < 4; ++i) {
    const LevelLight* l = i < n ? Light(g_ModelLights.index[i]) : nullptr;
    float kind[4] = {0, 0, 0, 0};
    float block[20] = {};  // no light: no colour
    if (l) {
      // One component is set to 1 by type: x for 0, y for 1 (directional), z for 2 (spot).
      kind[std::min<int>(l->type(), 2)] = 1;
      const D3DXVECTOR3 pos = ToObject(world, l->position(), false), dir = ToObject(world, l->direction(), true);
      const float end = l->farDistance(), start = l->nearDistance(), ic = l->innerCone(), oc = l->outerCone();
      const D3DXVECTOR3 c = l->colourCopy();
      // Five constants: position, direction, range, cone and colour. The third value of the range
      // is 1 / (end - start): with start 100 and end 300 it is 0.005, so (300 - 200) * 0.005 gives
      // 0.5 halfway. Equal bounds give 0 instead of a division by zero, and the cone values follow
      // the same pattern.
      const float lit[20] = {pos.x,
                             pos.y,
                             pos.z,
                             1,
                             dir.x,
                             dir.y,
                             dir.z,
                             0,
                             0.5f,
                             end,
                             end != start ? 1.0f / (end - start) : 0.0f,
                             0,
                             oc,
                             ic != oc ? 1.0f / (ic - oc) : 0.0f,
                             1,
                             0,
                             c.x,
                             c.y,
                             c.z,
                             1};
      std::copy(lit, lit + 20, block);
    }
    // The blocks fill c12 to c31, and the four kinds follow in c32 to c35.
    D()->SetVertexShaderConstantF(12 + 5 * i, block, 5);
    D()->SetVertexShaderConstantF(32 + i, kind, 1);
  }
  D()->SetVertexDeclaration(Decls().tween);
  // Stream 1 supplies the second pose. It stays bound after the draw, as do the declaration and
  // the shader, until someone sets them again.
  D()->SetStreamSource(1, t->vertexBuffer, 0, t->vertexStride);
  D()->SetVertexShader(vs);
  return true;
}

// Loads the constants of the HDR shaders: glow and specular strength in c12, half the HDR
// coefficient in c15. It also binds the glow target for reading in stage 2; DrawModelLitPs20
// unbinds it again when it has finished.
void SetModelHdrOutput() {
  const float h = g_PassContext.hdr_coeff / 2, g = g_PassContext.hdr_mdl_glow;
  const float c12[4] = {g, g, g, g_PassContext.hdr_spec}, c15[4] = {h, h, h, 1};
  D()->SetPixelShaderConstantF(12, c12, 1);
  D()->SetPixelShaderConstantF(15, c15, 1);
  D()->SetTexture(2, GlowTarget[0]);
}

uint32_t LevelFogColourForModels() { return LevelFogColour; }

// Answers for the model selected last, as the occlusion flags are rewritten per model. The flag is
// also set for lights that should still shine on a distant model but cast no shadow there.
bool ModelLightCastsShadow(int32_t index) {
  const LevelLight* l = Light(index);
  return l && l->castFlag() && !ModelLightOccluded(index);
}

// Sets the fixed texture stages for a reflection: stage 0 holds the base texture, stage 1 the cube
// map. With envDetail the model's own texture moves to stage 2. A model without an environment map
// leaves every stage untouched.
void SetupModelEnvMapStages(const Model& m, int32_t textureSlot) {
  if (!m.envMap) return;
  RS(D3DRS_LOCALVIEWER, 1);
  D()->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  D()->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  // The device generates the reflection vector per vertex as the coordinate; all three components
  // are needed to look up a cube map.
  TSS(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  TSS(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
  // A negative envCube keeps whatever cube texture is already bound to stage 1.
  if (m.envCube >= 0) D()->SetTexture(1, CubeTextureAt(m.envCube));
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  DWORD reflectionStage = 1;
  // With detail the order changes: stage 0 passes its texture through unlit, stage 1 adds the
  // reflection, and stage 2 joins the texture of textureSlot to that sum, using the first
  // coordinate set. The model's blend operation therefore belongs to stage 2.
  if (m.envDetail) {
    SetTextureSlot(2, textureSlot);
    TSS(2, D3DTSS_TEXCOORDINDEX, 0);
    TSS(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    if (m.envBaseTexture >= 0) SetTextureSlot(0, m.envBaseTexture);
    TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    TSS(1, D3DTSS_COLOROP, D3DTOP_ADD);
    reflectionStage = 2;
  }
  // Indexed by envBlend: 0 and 1 both multiply, 3 multiplies by four, and anything above 6 is
  // treated as 6.
  static const DWORD ops[7] = {D3DTOP_MODULATE, D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_MODULATE4X,
                               D3DTOP_ADD,      D3DTOP_SUBTRACT, D3DTOP_ADDSMOOTH};
  TSS(reflectionStage, D3DTSS_COLOROP, ops[std::min<int>(m.envBlend, 6)]);
}

// Draws a bump-mapped model once per light and sums the results in the target. The first light
// drawn lays down depth, ambient and possibly alpha; the later ones are added on top. Without
// lights a single ambient pass is drawn instead. n is the number of leading entries of
// g_ModelLights to use.
void DrawModelLitPasses(Model& m, const D3DXMATRIX& world, uint32_t n) {
  if (g_RenderVars.ps >= 20 && GameConfig.bump == 1) {
    DrawModelLitPs20(m, world, n);
    return;
  }
  // Fog has to stay off while passes are summed, or each light would add the fog colour once more.
  RS(D3DRS_FOGENABLE, 0);
  BindStreams(m, Decls().skinnedBump, Decls().rigidBump);
  CommonConstants(world);
  BindBaseTexture(m, 0);
  SetTextureSlot(1, m.normalMap);
  D()->SetTexture(2, NormalisationCubeMap);
  D()->SetTexture(3, NormalisationCubeMap);
  const bool notex = GameConfig.bump == 2;
  IDirect3DPixelShader9* ps = PixelShaderByFile(notex ? "pshaders/dot3bumpdiffspecular1light_notex.psh"
                                                      : "pshaders/dot3bumpdiffspecular1light.psh");
  D()->SetPixelShader(ps);
  float ambient[4];
  AmbientConstant(ambient);
  // Alpha is written by the first pass only for a textured model with alphaMode 0. The mask 0x7
  // stands for red, green and blue, 0xF includes alpha.
  const bool rgbOnly = notex || m.alphaMode != 0;
  bool first = true;
  for (uint32_t i = 0; i < n; ++i) {
    const LevelLight* l = Light(g_ModelLights.index[i]);
    // A missing light is skipped without clearing first, so the opaque setup goes to the first
    // light that exists rather than to entry 0.
    if (!l) continue;
    const D3DXVECTOR3 pos = ToObject(world, l->position(), false), dir = ToObject(world, l->direction(), true);
    const float end = l->farDistance(), start = l->nearDistance();
    const float c13[4] = {0.5f, end, end != start ? 1.0f / (end - start) : 0.0f, 0};
    const float c12[4] = {dir.x, dir.y, dir.z, 0};
    const char* vs = "vshader/dot3bumpspecular_omni.vsh";
    // Each light type loads only its own constants: direction in c12 for directional and spot,
    // range in c13 for point and spot, cone in c14 for spot alone.
    if (l->type() == LevelLight::Directional) {
      vs = "vshader/dot3bumpspecular_direct.vsh";
      D()->SetVertexShaderConstantF(12, c12, 1);
    } else if (l->type() == LevelLight::Spot) {
      vs = "vshader/dot3bumpspecular_spot.vsh";
      const float ic = l->innerCone(), oc = l->outerCone();
      const float c14[4] = {oc, ic != oc ? 1.0f / (ic - oc) : 0.0f, 1, 0};
      D()->SetVertexShaderConstantF(13, c13, 1);
      D()->SetVertexShaderConstantF(12, c12, 1);
      D()->SetVertexShaderConstantF(14, c14, 1);
    } else {
      D()->SetVertexShaderConstantF(13, c13, 1);
    }
    // The copy holds the colour decided by SelectModelLights, including the quarter colour of an
    // occluded sun.
    const D3DXVECTOR3 col = l->colourCopy();
    const float c15[4] = {2 * col.x, 2 * col.y, 2 * col.z, 1}, c11[4] = {col.x, col.y, col.z, 1};
    const float c8[4] = {pos.x, pos.y, pos.z, 1};
    D()->SetVertexShaderConstantF(15, c15, 1);
    D()->SetVertexShaderConstantF(11, c11, 1);
    D()->SetVertexShaderConstantF(8, c8, 1);
    D()->SetVertexShader(VertexShaderByFile(vs));
    if (first) {
      D()->SetPixelShaderConstantF(0, ambient, 1);
      RS(D3DRS_COLORWRITEENABLE, rgbOnly ? 0x7 : 0xF);
    } else {
      // Depth is already in place from the first pass, so the further lights only add their colour
      // to it.
      RS(D3DRS_ZWRITEENABLE, 0);
      RS(D3DRS_ALPHABLENDENABLE, 1);
      RS(D3DRS_SRCBLEND, D3DBLEND_ONE);
      RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
    // Self-illumination belongs to the last light alone, otherwise it would be added once per
    // pass.
    if (i + 1 == n && m.selfIllum) {
      D()->SetPixelShader(PixelShaderByFile(notex ? "pshaders/dot3bumpdiffspecular1light_SI_notex.psh"
                                                  : "pshaders/dot3bumpdiffspecular1light_SI.psh"));
      if (!notex) RS(D3DRS_COLORWRITEENABLE, 0xF);
    }
    if (ps && VertexShaderByFile(vs)) DrawModelTriangles(m);
    if (first) {
      // Ambient must count once: with 0.2 ambient and three lights the sum keeps 0.2 instead of
      // 0.6. Alpha is masked off as well, so the additive passes do not pile it up.
      const float zero[4] = {0, 0, 0, 0};
      D()->SetPixelShaderConstantF(0, zero, 1);
      RS(D3DRS_COLORWRITEENABLE, 0x7);
      first = false;
    }
    CountDrawn(m);
  }
  // The texture stages below take effect only with no pixel shader set.
  D()->SetPixelShader(nullptr);
  if (n == 0) {
    if (m.alphaMode != 0) {
      RS(D3DRS_COLORWRITEENABLE, 0x7);
    } else {
      RS(D3DRS_COLORWRITEENABLE, 0xF);
      TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      TSS(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    }
    RS(D3DRS_ZWRITEENABLE, 1);
    RS(D3DRS_ALPHABLENDENABLE, 0);
    // Texture times ambient times two: a white texel under ambient grey 0x40 comes out as 0x80.
    // With alphaMode 0 the ambient colour's alpha is written to the target.
    TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TSS(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    RS(D3DRS_TEXTUREFACTOR, LevelAmbientColour);
    if (IDirect3DVertexShader9* vs = VertexShaderByFile("vshader/copy_tex.vsh")) {
      D()->SetVertexShader(vs);
      DrawModelTriangles(m);
    }
  }
  // Puts back the depth, blend and fog states changed above, since the next model drawn may rely
  // on them.
  D()->SetVertexShader(nullptr);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  RS(D3DRS_ZWRITEENABLE, 1);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  if (g_RenderVars.fog && !GameConfig.deffered) RS(D3DRS_FOGENABLE, 1);
}

// Draws all lights of a bump-mapped model in one pass, so nothing is summed in the target and fog
// can be computed in the vertex shader. Alpha blending and alpha test are left off at the end; a
// caller that needs them must switch them on again.
void DrawModelLitPs20(Model& m, const D3DXMATRIX& world, uint32_t n) {
  RS(D3DRS_ALPHABLENDENABLE, 0);
  RS(D3DRS_ALPHATESTENABLE, 0);
  const bool hdr = GameConfig.hdr && g_RenderVars.hdr && GlowTargetReady();
  if (hdr) SetModelHdrOutput();
  BindStreams(m, Decls().skinnedBump, Decls().rigidBump);
  BindBaseTexture(m, 0);
  CommonConstants(world);
  float ambient[4];
  AmbientConstant(ambient);
  if (n > 0) {
    SetTextureSlot(1, m.normalMap);
    // HDR takes at most three lights, so a fourth selected light does not reach the shader.
    if (hdr && n > 3) n = 3;
    const uint32_t k = std::min<uint32_t>(n, 4);
    BOOL flags[12] = {};
    for (uint32_t i = 0; i < k; ++i) {
      const LevelLight* l = Light(g_ModelLights.index[i]);
      if (!l) continue;
      // Three flags per light with one set: a spot in entry 1 sets flags[5], which becomes the z
      // component of c29.
      flags[3 * i + std::min<int>(l->type(), 2)] = 1;
      const D3DXVECTOR3 pos = ToObject(world, l->position(), false), dir = ToObject(world, l->direction(), true);
      const float end = l->farDistance(), start = l->nearDistance(), ic = l->innerCone(), oc = l->outerCone();
      const float block[16] = {pos.x,
                               pos.y,
                               pos.z,
                               1,
                               dir.x,
                               dir.y,
                               dir.z,
                               0,
                               0.5f,
                               end,
                               end != start ? 1.0f / (end - start) : 0.0f,
                               0,
                               oc,
                               ic != oc ? 1.0f / (ic - oc) : 0.0f,
                               1,
                               0};
      // Four constants per light from c12; the colours go to the pixel shader instead, as a plain
      // and a doubled value from c2, so four lights fill c2 to c9.
      D()->SetVertexShaderConstantF(12 + 4 * i, block, 4);
      const D3DXVECTOR3 c = l->colourCopy();
      const float pc[8] = {c.x, c.y, c.z, 1, 2 * c.x, 2 * c.y, 2 * c.z, 1};
      D()->SetPixelShaderConstantF(2 + 2 * i, pc, 2);
    }
    // The shaders read the light kinds from c28 + i (x point, y directional, z spot).
    for (uint32_t i = 0; i < k; ++i) {
      const float kinds[4] = {float(flags[3 * i]), float(flags[3 * i + 1]), float(flags[3 * i + 2]), 0};
      D()->SetVertexShaderConstantF(28 + i, kinds, 1);
    }
    if (!hdr && n >= 4) {
      const LevelLight* a = Light(g_ModelLights.index[0]);
      const LevelLight* d = Light(g_ModelLights.index[3]);
      if (a && d && d->type() == LevelLight::Spot && a->type() != LevelLight::Spot)
        std::swap(g_ModelLights.index[0], g_ModelLights.index[3]);
    }
    static const char* plain[4][2] = {
        {"pshaders/dot3bumpspecular1light_ps20.psh", "pshaders/dot3bumpspecular1light_ps20_SI.psh"},
        {"pshaders/dot3bumpspecular2light_ps20.psh", "pshaders/dot3bumpspecular2light_ps20_SI.psh"},
        {"pshaders/dot3bumpspecular3light_ps20.psh", "pshaders/dot3bumpspecular3light_ps20_SI.psh"},
        {"pshaders/dot3bumpspecular4light_ps20.psh", "pshaders/dot3bumpspecular4light_ps20_SI.psh"}};
    static const char* hdrs[4][2] = {
        {"pshaders/dot3bumpspecular1light_hdr_ps20.psh", "pshaders/dot3bumpspecular1light_hdr_SI_ps20.psh"},
        {"pshaders/dot3bumpspecular2light_hdr_ps20.psh", "pshaders/dot3bumpspecular2light_hdr_SI_ps20.psh"},
        {"pshaders/dot3bumpspecular3light_hdr_ps20.psh", "pshaders/dot3bumpspecular3light_hdr_SI_ps20.psh"},
        {"pshaders/dot3bumpspecular4light_hdr_ps20.psh", "pshaders/dot3bumpspecular4light_hdr_SI_ps20.psh"}};
    static const char* vss[4][2] = {{"vshader/dot3bumpspecular_direct_omni_spot_1ps2.vsh",
                                     "vshader/dot3bumpspecular_direct_omni_spot_1ps2_fog.vsh"},
                                    {"vshader/dot3bumpspecular_direct_omni_spot_2ps2.vsh",
                                     "vshader/dot3bumpspecular_direct_omni_spot_2ps2_fog.vsh"},
                                    {"vshader/dot3bumpspecular_direct_omni_spot_3ps2.vsh",
                                     "vshader/dot3bumpspecular_direct_omni_spot_3ps2_fog.vsh"},
                                    {"vshader/dot3bumpspecular_direct_omni_spot_4ps2.vsh",
                                     "vshader/dot3bumpspecular_direct_omni_spot_4ps2_fog.vsh"}};
    // The row is the light count less one; the second index picks the self-illuminated or the fog
    // variant.
    const uint32_t row = std::min<uint32_t>(n, 4) - 1;
    const bool fog = g_RenderVars.fog != 0;
    IDirect3DPixelShader9* ps = PixelShaderByFile((hdr ? hdrs : plain)[row][m.selfIllum ? 1 : 0]);
    IDirect3DVertexShader9* vs = VertexShaderByFile(vss[row][fog ? 1 : 0]);
    if (fog) {
      const float end = FogEnd();
      // The third value scales the fog distance to 0..1: from 1000 to 5000 it is 0.00025. Equal
      // bounds give 0 rather than a division by zero.
      const float c30[4] = {0, end, end != LevelFogStart ? 1.0f / (end - LevelFogStart) : 0.0f, 0};
      D()->SetVertexShaderConstantF(30, c30, 1);
    }
    // Brightness 0 gives a factor of 1, 2 gives 4, and any other value gives 2.
    const float b = m.brightness == 0 ? 1.0f : m.brightness == 2 ? 4.0f : 2.0f;
    const float c11[4] = {b, b, b, 1};
    const float c10[4] = {ambient[0], ambient[1], ambient[2], m.selfIllum ? 0.25f : 0.0f};
    D()->SetPixelShaderConstantF(1, ambient, 1);
    D()->SetPixelShaderConstantF(11, c11, 1);
    D()->SetPixelShaderConstantF(10, c10, 1);
    RS(D3DRS_COLORWRITEENABLE, m.alphaMode != 0 ? 0x7 : 0xF);
    D()->SetPixelShader(ps);
    D()->SetVertexShader(vs);
    // If either shader is missing the model is not drawn in this pass.
    if (ps && vs) DrawModelTriangles(m);
    CountDrawn(m);
  }
  // Cleared ahead of the branch without lights, whose plain case draws through the fixed texture
  // stages.
  D()->SetPixelShader(nullptr);
  // No lights: HDR uses its own model shader, a self-illuminated model with alphaMode 0 another,
  // and the rest go through the texture stages. Those always double the colour, so the brightness
  // setting acts only in the two shader cases.
  if (n == 0) {
    RS(D3DRS_COLORWRITEENABLE, m.alphaMode != 0 ? 0x7 : 0xF);
    TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TSS(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    RS(D3DRS_TEXTUREFACTOR, LevelAmbientColour);
    const bool fog = g_RenderVars.fog != 0;
    if (fog) {
      const float end = FogEnd();
      const float c30[4] = {0, end, end != LevelFogStart ? 1.0f / (end - LevelFogStart) : 0.0f, 0};
      D()->SetVertexShaderConstantF(30, c30, 1);
    }
    const float b = m.brightness == 0 ? 1.0f : m.brightness == 2 ? 4.0f : 2.0f;
    const float c11[4] = {b, b, b, 1};
    if (hdr) {
      // The HDR output keeps the glow and the exposure of the lit passes.
      const float c10[4] = {ambient[0], ambient[1], ambient[2], m.selfIllum ? 0.25f : 0.0f};
      D()->SetPixelShaderConstantF(1, ambient, 1);
      D()->SetPixelShaderConstantF(11, c11, 1);
      D()->SetPixelShaderConstantF(10, c10, 1);
      D()->SetPixelShader(
          PixelShaderByFile(m.selfIllum ? "pshaders/models_hdr_SI_ps20.psh" : "pshaders/models_hdr_ps20.psh"));
    } else if (m.selfIllum && m.alphaMode == 0) {
      // This shader takes ambient in c0 and brightness in c1, unlike the HDR one, which takes them
      // in c1 and c11.
      D()->SetPixelShaderConstantF(0, ambient, 1);
      D()->SetPixelShaderConstantF(1, c11, 1);
      D()->SetPixelShader(PixelShaderByFile("pshaders/models_SI_ps11.psh"));
    }
    if (IDirect3DVertexShader9* vs = VertexShaderByFile(fog ? "vshader/copy_tex_fog.vsh" : "vshader/copy_tex.vsh")) {
      D()->SetVertexShader(vs);
      DrawModelTriangles(m);
    }
    D()->SetPixelShader(nullptr);
  }
  D()->SetVertexShader(nullptr);
  // Leaves the glow target unbound, as a texture must not be read while it is being rendered to.
  if (hdr) D()->SetTexture(2, nullptr);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  RS(D3DRS_ZWRITEENABLE, 1);
  RS(D3DRS_ALPHABLENDENABLE, 0);
}

namespace {
// Begins the material effect with the technique that suits the vertices. Bump models choose by
// bone count alone; the others take the packed form only with at most one bone and packed
// vertices. The result goes to EndEffect; a negative one means that nothing was begun, and the
// caller must neither draw nor end the effect.
int BeginGBuffer(const Model& m, const D3DXMATRIX& world, bool bump) {
  D3DXMATRIX wv;
  D3DXMatrixMultiply(&wv, &world, &g_Camera.view);
  const char* tech = bump ? (m.boneCount > 1 ? "MRTSkinMeshPerPixelNormal" : "MRTSkinMeshPerPixelNormalPack")
                          : (m.boneCount <= 1 && m.packedVertices ? "MRTSkinMeshInterpolatedNormalPack"
                                                                  : "MRTSkinMeshInterpolatedNormal");
  return BeginModelMaterialEffect(m, world, wv, WorldViewProj(world), bump ? 4 : 2, !bump, tech);
}
}  // namespace

int BeginModelGBuffer(const Model& m, const D3DXMATRIX& world) { return BeginGBuffer(m, world, false); }
int BeginModelGBufferBump(const Model& m, const D3DXMATRIX& world) { return BeginGBuffer(m, world, true); }

// Draws the model into the G-buffer without a normal map. The full colour mask is set first
// because lit passes may have left alpha masked off, and it stays set even when the effect cannot
// begin.
void DrawModelDeferred(Model& m, const D3DXMATRIX& world) {
  RS(D3DRS_COLORWRITEENABLE, 0xF);
  const int v = BeginModelGBuffer(m, world);
  if (v < 0) return;
  // The rigid declaration has to match the vertex format, just as the technique does.
  BindStreams(m, Decls().skinned, m.packedVertices ? Decls().rigidPacked : Decls().rigid);
  BindBaseTexture(m, 0);
  DrawModelTriangles(m);
  EndEffect(v);
}

// Like DrawModelDeferred, but with the normal map in stage 1. It does not touch the colour write
// mask, so the caller's mask applies.
void DrawModelDeferredBump(Model& m, const D3DXMATRIX& world) {
  const int v = BeginModelGBufferBump(m, world);
  if (v < 0) return;
  BindStreams(m, Decls().skinnedBump, m.packedVertices ? Decls().rigidPacked : Decls().rigidBump);
  BindBaseTexture(m, 0);
  SetTextureSlot(1, m.normalMap);
  DrawModelTriangles(m);
  EndEffect(v);
}
