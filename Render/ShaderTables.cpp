// Shader tables and the pass set-up of the level batches.
#include "Render/ShaderTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Render/DeviceObjects.h"
#include "Misc/GameConfig.h"
#include "Render/RenderDevice.h"
#include "Render/ResLoaders.h"

// A slot stays null when its file is missing for this card, skipped or refused. The file lists
// fill only the lower part of the 128 entries, yet ReleaseShaderTables walks the whole array.
IDirect3DPixelShader9* PixelShaderTable[128];
IDirect3DVertexShader9* VertexShaderTable[128];
// Indexed by the slot numbers of MainDecl; the pass set-up below uses slot 0 (position and two
// texture sets) and slot 1 (the same with a vertex colour).
IDirect3DVertexDeclaration9* VertexDeclTable[64];
// ReleaseShaderTables indexes the three second tables with 0 to 63, so kTable2Slots must not drop
// below 64.
IDirect3DPixelShader9* PixelShaderTable2[kTable2Slots];
IDirect3DVertexShader9* VertexShaderTable2[kTable2Slots];
IDirect3DVertexDeclaration9* VertexDeclTable2[kTable2Slots];
IDirect3DVertexDeclaration9* StandaloneDecl[6];
// Both meshes are made once: CreateShaders skips them while the pointer is set, and
// ReleaseShaderTables leaves them alone.
ID3DXMesh* UnitBoxMesh;
ID3DXMesh* UnitSphereMesh;
EffectSet HdrEffectSet, DeferredEffectSet, ReliefEffectSet, DofEffectSet, WaterEffectSet, PostProcessEffectSet,
    SurfaceEffectSet;
// 6 holds for cards below pixel shader 2.0. CreatePixelShaders changes it to 7 from 2.0 on, or to
// 1 when deferred shading is on.
int LevelLightPassMultiplier = 6;
// The shared input of the pass functions below: fog, sky layer, HDR values, camera and frame
// factor. It must be filled before a pass is set up, since the functions read it at the moment of
// the call.
PassContext g_PassContext;

namespace {

// ---- File lists ----------------------------------------------------------------

const char* const kPixelFiles[kPixelShaderSlots] = {
    "pshaders/bumpcubeps11.psh", "pshaders/bumpcubealphaps11.psh", nullptr /* 2: by "ps" */,
    "pshaders/bumpcubewaterps11.psh", "pshaders/texSIalphaglow.psh", "pshaders/static1dynamic.psh",
    "pshaders/static1dynamicalpha.psh", nullptr, "pshaders/static1dynamic_addcolor.psh",
    "pshaders/static1dynamicalpha_addcolor.psh", "pshaders/static1dynamic_detal.psh",
    "pshaders/static1dynamicalpha_detal.psh",
    // 12..19
    "pshaders/dot3bumpspecular1light_ps20.psh", "pshaders/dot3bumpspecular2light_ps20.psh",
    "pshaders/dot3bumpspecular3light_ps20.psh", "pshaders/dot3bumpspecular4light_ps20.psh",
    "pshaders/dot3bumpspecular1light_ps20_SI.psh", "pshaders/dot3bumpspecular2light_ps20_SI.psh",
    "pshaders/dot3bumpspecular3light_ps20_SI.psh", "pshaders/dot3bumpspecular4light_ps20_SI.psh",
    // 20..29
    "pshaders/secondary_alpha.psh", "pshaders/static_1move_light.psh", "pshaders/hdr_ps11.psh",
    "pshaders/hdr_ps11_sky.psh", "pshaders/hdr_ps11_eye.psh", "pshaders/hdr_ps11_sky_eye.psh",
    "pshaders/vfog1_ps20.psh", "pshaders/vfog2_ps20.psh", "pshaders/hdr_ps20_sky_eye_depth.psh",
    "pshaders/secondary_alpha_static.psh",
    // 30..54
    "pshaders/hdr_ps20_sky_eye.psh", "pshaders/hdr_ps20_nosky_eye.psh", "pshaders/static_hdr_eye_ps20.psh",
    "pshaders/parallax_ps20.psh", "pshaders/bumpdiffspec1lightworld_parallax_ps20.psh",
    "pshaders/parallax_diff_spec_1light.psh", "pshaders/parallax_diff_spec_2light.psh",
    "pshaders/parallax_diff_spec_3light.psh", "pshaders/static_hdr_eye_parallax_ps20.psh",
    "pshaders/static_parallax_ps20.psh", "pshaders/parallax_decals_ps20.psh",
    "pshaders/dot3bumpspecular2lightworld_ps20.psh", "pshaders/dot3bumpspecular3lightworld_ps20.psh",
    "pshaders/dot3bumpspecular1light_hdr_ps20.psh", "pshaders/dot3bumpspecular2light_hdr_ps20.psh",
    "pshaders/dot3bumpspecular3light_hdr_ps20.psh", "pshaders/models_hdr_ps20.psh",
    "pshaders/models_nobump_hdr_ps20.psh", "pshaders/lmap_dof.psh", "pshaders/lmap_alpha_dof.psh",
    "pshaders/dot3bumpspecular1light_hdr_SI_ps20.psh", "pshaders/dot3bumpspecular2light_hdr_SI_ps20.psh",
    "pshaders/dot3bumpspecular3light_hdr_SI_ps20.psh", "pshaders/models_hdr_SI_ps20.psh",
    "pshaders/models_nobump_hdr_SI_ps20.psh",
    // 55..58
    "pshaders/models_nobump_SI_ps11.psh", "pshaders/models_SI_ps11.psh", "pshaders/BWdeath.psh",
    "pshaders/inverse.psh",
    // 59..76
    "pshaders/colordec.psh", "pshaders/edgedetect.psh", "pshaders/radial_blur.psh", "pshaders/monochrome.psh",
    "pshaders/color_filter.psh", "pshaders/monochrome2.psh", "pshaders/sharpen.psh", "pshaders/ebm_scr.psh",
    "pshaders/models_nobump_burn_ps20.psh", "pshaders/hdr_ps20_sky_eye_hi.psh",
    "pshaders/hdr_ps20_nosky_eye_hi.psh", "pshaders/hdr_all.psh", "pshaders/soft_particles.psh",
    "pshaders/fill_tex.psh", "pshaders/night_vis.psh", "pshaders/2texlerp.psh", "pshaders/2texlerp_height.psh",
    "pshaders/water_ebm.psh",
    // 77..81
    "pshaders/ebm_height.psh", "pshaders/static_hdr_eye_glow_ps20.psh", nullptr /* 79: by "ps" */,
    "pshaders/dot3bumpspecular4light_hdr_ps20.psh", "pshaders/dot3bumpspecular4light_hdr_SI_ps20.psh"};

bool PixelSlotIsPs2(int s) {
  return (s >= 12 && s <= 19) || (s >= 26 && s <= 28) || (s >= 30 && s <= 54) || (s >= 59 && s <= 76) || s >= 78;
}

// The position in the list is the slot number that the pass functions pass to Shader, so a new
// file goes at the end; inserting one would shift the numbers after it. Slots 22 to 26 are empty.
// Fogged shaders have slots of their own, for example 47 for plain slot 0 and 45 for plain slot 6.
const char* const kVertexFiles[kVertexShaderSlots] = {
    "vshader/lightmap.vsh", "vshader/lightmapscrollsky.vsh", "vshader/lightmapalpha.vsh",
    "vshader/lightmapscrollalpha.vsh", "vshader/lightmapdynamic.vsh", "vshader/lightmapmoved.vsh",
    "vshader/worldtexture.vsh", "vshader/worldtexturescroll.vsh", "vshader/caustic.vsh",
    "vshader/worldtextureplanarcube.vsh", "vshader/worldtexturescrollplanarcube.vsh",
    "vshader/worldtexturecubeenv.vsh", "vshader/shadowprojected.vsh", "vshader/smooth.vsh",
    "vshader/projector1.vsh", "vshader/glow.vsh", "vshader/glowscroll.vsh", "vshader/lightmapdetal.vsh",
    "vshader/toon.vsh", "vshader/static_radio.vsh", "vshader/worldalphatexturecubeenv.vsh",
    "vshader/depthsprite.vsh", nullptr, nullptr, nullptr, nullptr, nullptr,
    "vshader/dot3bumpspecular_direct_omni_spot_1ps2.vsh", "vshader/dot3bumpspecular_direct_omni_spot_2ps2.vsh",
    "vshader/dot3bumpspecular_direct_omni_spot_3ps2.vsh", "vshader/dot3bumpspecular_direct_omni_spot_4ps2.vsh",
    "vshader/static_1moved_light.vsh", "vshader/lerp_direct_omni_spot_1ps2.vsh",
    "vshader/lerp_direct_omni_spot_2ps2.vsh", "vshader/lerp_direct_omni_spot_3ps2.vsh",
    "vshader/lerp_direct_omni_spot_4ps2.vsh", "vshader/lightmap_hdr.vsh", "vshader/vfog1.vsh",
    "vshader/lightmapscrollsky_depth.vsh", "vshader/lerp_static_vs11.vsh", "vshader/parallax_vs11.vsh",
    "vshader/parallax_spec_vs11.vsh", "vshader/parallax_spec_vs11_3light.vsh", "vshader/static_parallax_vs11.vsh",
    "vshader/parallax_decals_vs11.vsh", "vshader/worldtexture_fog.vsh", "vshader/lightmapscrollsky_fog.vsh",
    "vshader/lightmap_fog.vsh", "vshader/lightmap_hdr_fog.vsh",
    "vshader/dot3bumpspecular_direct_omni_spot_1ps2_fog.vsh",
    "vshader/dot3bumpspecular_direct_omni_spot_2ps2_fog.vsh",
    "vshader/dot3bumpspecular_direct_omni_spot_3ps2_fog.vsh",
    "vshader/dot3bumpspecular_direct_omni_spot_4ps2_fog.vsh", "vshader/parallax_decals_vs11_fog.vsh",
    "vshader/static_parallax_vs11_fog.vsh", "vshader/lightmapalpha_fog.vsh", "vshader/lightmapscrollalpha_fog.vsh",
    "vshader/specbumpworldvs11_3light.vsh", "vshader/specbumpworldvs11_3light_fog.vsh",
    "vshader/parallax_vs11_fog.vsh", "vshader/parallax_spec_vs11_3light_fog.vsh", "vshader/grass1_fog.vsh",
    "vshader/copy_tex_fog.vsh", "vshader/dof_depth.vsh", "vshader/mdl_burn_no_bump.vsh",
    "vshader/mesh_scale_normal_dir.vsh", "vshader/particle.vsh", "vshader/particle_proj.vsh",
    "vshader/soft_particle.vsh"};

// These slots depend on rv.psCompanion, while the group in the next function depends on rv.ps. The
// two values are tested separately, so one group can be available without the other.
bool VertexSlotIsVs2(int s) { return (s >= 32 && s <= 35) || s == 64; }
bool VertexSlotIsPs2(int s) { return (s >= 27 && s <= 30) || (s >= 49 && s <= 52) || s >= 66; }

// The slots whose passes are not part of this build yet: the water bump, the
// persons' per-pixel lighting, the HDR lightmap shaders, the alpha-tested
// depth-of-field one, toon and radiosity statics and cube-map
// environment.
// (The models' HDR pixel shaders without bump mapping, 47 and 54, the
// ambient passes of bump models, 46, 53 and 56, with their fogged vertex
// shader, 62, the tween vertex shaders, 32 to 35, and the static models'
// tween pass, 39, are built.)
constexpr int kPixelSlotsNotBuilt[] = {3,  4,  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                       28, 29, 30, 31, 34, 43, 44, 45, 49, 50, 51, 52,
                                       55, 67, 68, 69, 70, 74, 76, 80, 81};
constexpr int kVertexSlotsNotBuilt[] = {11, 19, 20, 27, 28, 29, 30, 31,
                                        38, 49, 50, 51, 52, 64};
// Effect files and second-table shaders nothing built uses yet.
constexpr const char* kFilesNotBuilt[] = {"pshaders/dot3bumpdiffusespec.txt",
                                          "pshaders/dot3bumpdiffuse1light.psh",
                                          "pshaders/dot3bumpdiffspecular1light.psh",
                                          "pshaders/dot3bumpdiffspecular1light_SI.psh",
                                          "pshaders/dot3bumpdiffspecular1light_notex.psh",
                                          "pshaders/dot3bumpdiffspecular1light_SI_notex.psh",
                                          "pshaders/dot3bumpspecular1light.psh",
                                          "pshaders/dot3bumpspecular1light_ps14.psh",
                                          "pshaders/dot3bumpspecular1light_ps20.psh",
                                          "vshader/dot3bumpdiffuse_omni.vsh",
                                          "vshader/dot3bumpspecular_omni.vsh",
                                          "vshader/dot3bumpdiffuse_direct.vsh",
                                          "vshader/dot3bumpspecular_direct.vsh",
                                          "vshader/dot3bumpdiffuse_spot.vsh",
                                          "vshader/dot3bumpspecular_spot.vsh",
                                          "vshader/xyz.txt",
                                          "vshader/shadowmap.txt",
                                          "vshader/shadowmapnvidia.txt",
                                          "pshaders/shadowmap.txt",
                                          "pshaders/dot3diffuse1light_self_nvidia.txt",
                                          "vshader/dot3diffuse_spot_self_nvidia.txt",
                                          "vshader/dot3diffuse_omni_self_nvidia.txt"};

// The array size is deduced from the argument, so the slot lists can grow or shrink without a
// count to keep in step.
template <size_t N>
bool Listed(const int (&list)[N], int slot) {
  for (int s : list)
    if (s == slot) return true;
  return false;
}

// The files skipped while filling the tables, named in one line per filling.
std::vector<std::string> g_skipped;

// Null and repeated names are dropped. The same file can come from two places:
// "dot3bumpspecular1light_ps20.psh" is pixel slot 12 and also a choice for second-table slot 1 in
// CreateShaders, and is still logged once.
void Skip(const char* file) {
  if (file && std::find(g_skipped.begin(), g_skipped.end(), file) == g_skipped.end()) g_skipped.push_back(file);
}

// Writes nothing when no file was skipped. The list is emptied afterwards, so a second filling of
// the tables reports its own files and not those of the first.
void LogSkipped() {
  if (g_skipped.empty()) return;
  std::string line = "Shaders not built (not loaded):";
  for (const std::string& f : g_skipped) line += " " + f;
  StartupLog(line.c_str());
  g_skipped.clear();
}

// ---- Declarations --------------------------------------------------------------

struct E {
  // The stream number and the byte offset inside that stream's vertex. Offsets restart at 0 for a
  // new stream.
  WORD stream, offset;
  BYTE type, usage, index;
};
// Sizes in bytes, needed to check the offsets below: F1 4, F2 8, F3 12, F4 16 and COL 4. The
// vertex shader receives a COL as four values from 0 to 1.
constexpr BYTE F1 = D3DDECLTYPE_FLOAT1, F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4,
               COL = D3DDECLTYPE_D3DCOLOR;
constexpr BYTE POS = D3DDECLUSAGE_POSITION, NRM = D3DDECLUSAGE_NORMAL, TEX = D3DDECLUSAGE_TEXCOORD,
               CLR = D3DDECLUSAGE_COLOR, BW = D3DDECLUSAGE_BLENDWEIGHT, PSZ = D3DDECLUSAGE_PSIZE,
               BIN = D3DDECLUSAGE_BINORMAL, TAN = D3DDECLUSAGE_TANGENT;

// Adds the end marker Direct3D requires, so the element lists below leave it out. The caller owns
// the returned declaration; a refusal by the device gives null, which is stored in the table like
// any other result.
IDirect3DVertexDeclaration9* MakeDecl(std::initializer_list<E> elements) {
  std::vector<D3DVERTEXELEMENT9> v;
  for (const E& e : elements) v.push_back({e.stream, e.offset, e.type, D3DDECLMETHOD_DEFAULT, e.usage, e.index});
  v.push_back(D3DDECL_END());
  IDirect3DVertexDeclaration9* d = nullptr;
  if (FAILED(RenderDevice->CreateVertexDeclaration(v.data(), &d))) return nullptr;
  return d;
}

// Makes a new declaration object at each call. An element reads stream, offset, type, usage, usage
// index. The offsets must match the vertex buffers byte for byte: in slot 0 the position takes
// bytes 0 to 11, the first texture set 12 to 19 and the second 20 to 27, so a vertex is 28 bytes.
// An unknown slot gives null.
IDirect3DVertexDeclaration9* MainDecl(int slot) {
  switch (slot) {
    case 0: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F2, TEX, 0}, {0, 20, F2, TEX, 1}});
    case 1: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, CLR, 0}, {0, 16, F2, TEX, 0}, {0, 24, F2, TEX, 1}});
    case 2: return MakeDecl({{0, 0, F3, POS, 0}});
    case 3:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, COL, CLR, 0}, {0, 28, F2, TEX, 0},
                       {0, 36, F3, TEX, 1}, {0, 48, F3, TEX, 2}, {0, 60, F2, TEX, 3}});
    case 4: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F2, TEX, 0}});
    case 5:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}, {1, 0, COL, CLR, 0},
                       {2, 0, COL, CLR, 1}});
    case 6:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}, {0, 32, F3, TEX, 1},
                       {0, 44, F3, TEX, 2}, {1, 0, COL, CLR, 0}, {2, 0, COL, CLR, 1}});
    case 7: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, CLR, 0}, {0, 16, F2, TEX, 0}});
    // Stream 1 brings a second position and normal for the same vertex. They carry usage index 1
    // so that they do not collide with the pair in stream 0.
    case 8:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}, {1, 0, F3, POS, 1},
                       {1, 12, F3, NRM, 1}});
    case 9:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}, {1, 0, COL, CLR, 0},
                       {2, 0, F3, POS, 1}, {2, 12, F3, NRM, 1}});
    case 10:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F2, TEX, 0}, {0, 20, F2, TEX, 1}, {1, 0, F3, NRM, 0},
                       {1, 12, F3, TEX, 2}, {1, 24, F3, TEX, 3}, {1, 36, F3, TEX, 4}, {1, 48, F3, TEX, 5},
                       {1, 60, F3, TEX, 6}, {1, 72, F3, TEX, 7}});
    case 11:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}, {0, 32, F3, TEX, 1},
                       {0, 44, F3, TEX, 2}, {1, 0, COL, CLR, 0}});
    case 12:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F2, TEX, 0}, {0, 20, F3, NRM, 0}, {0, 32, F3, TEX, 1},
                       {0, 44, F3, TEX, 2}, {0, 56, COL, CLR, 0}});
    case 13: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F2, TEX, 0}});
    case 14: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, CLR, 0}, {0, 16, F2, TEX, 1}, {1, 0, F2, TEX, 0}});
    case 15: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}});
    case 16:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F2, TEX, 0}, {0, 20, F2, TEX, 1}, {1, 0, F3, NRM, 0},
                       {1, 12, F3, BIN, 0}, {1, 24, F3, TAN, 0}});
    // The same stream 0 as slot 16, but the three vectors of stream 1 are packed as colours: 12
    // bytes a vertex in place of 36. They also arrive under other usages (texture sets 2 and 3,
    // not binormal and tangent), so a shader written for one slot does not fit the other.
    case 17:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F2, TEX, 0}, {0, 20, F2, TEX, 1}, {1, 0, COL, NRM, 0},
                       {1, 4, COL, TEX, 2}, {1, 8, COL, TEX, 3}});
    case 18:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, NRM, 0}, {0, 16, F2, TEX, 0}, {0, 24, COL, TEX, 1},
                       {0, 28, COL, TEX, 2}});
    case 19: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, NRM, 0}, {0, 16, F2, TEX, 0}});
    case 20:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, NRM, 0}, {0, 16, F2, TEX, 0}, {0, 24, COL, TEX, 1},
                       {0, 28, COL, TEX, 2}, {1, 0, COL, CLR, 0}});
  }
  return nullptr;
}

// The layouts of the second table. Its slot numbers have nothing to do with those of MainDecl:
// slot 0 here has a three-component texture coordinate, slot 0 there two sets of two.
IDirect3DVertexDeclaration9* SecondDecl(int slot) {
  switch (slot) {
    case 0: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, CLR, 0}, {0, 16, F3, TEX, 0}});
    case 1: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}, {1, 0, COL, CLR, 0}});
    // Stream 0 is 64 bytes a vertex: position, one weight, normal, one point-size value and two
    // sets of four floats. The plain texture coordinates come from stream 1.
    case 2:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F1, BW, 0}, {0, 16, F3, NRM, 0}, {0, 28, F1, PSZ, 0},
                       {0, 32, F4, TEX, 1}, {0, 48, F4, TEX, 2}, {1, 0, F2, TEX, 0}});
    case 3:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}, {0, 32, F3, TEX, 1},
                       {0, 44, F3, TEX, 2}});
    case 4:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}, {0, 32, F3, TEX, 1},
                       {0, 44, F3, TEX, 2}, {1, 0, COL, CLR, 0}});
    case 5: return MakeDecl({{0, 0, F3, POS, 0}, {1, 0, F2, TEX, 0}});
    case 6: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F1, BW, 0}, {0, 16, F3, NRM, 0}, {1, 0, F2, TEX, 0}});
    case 7:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F2, TEX, 0}, {0, 20, F2, TEX, 1}, {1, 0, F3, NRM, 0},
                       {1, 12, F3, TEX, 2}, {1, 24, F3, TEX, 3}, {1, 36, F3, TEX, 4}});
    // The texture coordinates start at 24 although the position ends at 12. The 12 bytes between,
    // where slot 9 has its normal, are skipped, so both layouts can read the same vertex buffer.
    case 8: return MakeDecl({{0, 0, F3, POS, 0}, {0, 24, F2, TEX, 0}});
    case 9: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F3, NRM, 0}, {0, 24, F2, TEX, 0}});
    case 10:
      return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F2, TEX, 0}, {1, 0, F3, NRM, 0}, {1, 12, F3, TEX, 1},
                       {1, 24, F3, TEX, 2}});
    // The particles' shader path: position, colour, size and angle per
    // vertex, the quad corner in stream 1.
    case 11: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, CLR, 0}, {0, 16, F2, TEX, 1}, {1, 0, F2, TEX, 0}});
  }
  return nullptr;
}

// Declarations for StandaloneDecl, outside both slot tables. Entries 2 and 4 have the same layout
// but become two separate objects, and each is released on its own.
IDirect3DVertexDeclaration9* LooseDecl(int i) {
  switch (i) {
    case 0: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, F1, BW, 0}, {0, 16, F3, NRM, 0}, {1, 0, F2, TEX, 0}});
    case 1: return MakeDecl({{0, 0, F3, POS, 0}, {1, 0, COL, CLR, 0}});
    case 2: return MakeDecl({{0, 0, F3, POS, 0}, {1, 0, F2, TEX, 0}});
    case 3: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, CLR, 0}, {1, 0, F2, TEX, 0}});
    case 4: return MakeDecl({{0, 0, F3, POS, 0}, {1, 0, F2, TEX, 0}});
    case 5: return MakeDecl({{0, 0, F3, POS, 0}, {0, 12, COL, CLR, 0}, {0, 16, F2, TEX, 0}});
  }
  return nullptr;
}

// ---- Effect handles ------------------------------------------------------------

const char* const kHdrParams[] = {"g_fMiddleGray",         "g_avSampleOffsets", "g_fElapsedTime",
                                  "BRIGHT_PASS_THRESHOLD", "BRIGHT_PASS_OFFSET", "g_avSampleWeights"};
// The order is part of the interface: the position of a name here becomes its index in the set's
// technique array, and the parameter lists work the same way for the parameter array. New names
// belong at the end.
const char* const kHdrTechs[] = {"FinalScenePass",      "DownScale4x4",         "SampleAvgLum",    "ResampleAvgLum",
                                 "ResampleAvgLumExp",   "CalculateAdaptedLum",  "CalculateAdaptedLum2",
                                 "BrightPassFilter",    "GaussBlur5x5",         "DownScale2x2",    "Bloom"};
const char* const kWaterParams[] = {"World",          "From",          "WorldViewProj", "Alpha",          "BumpScale",
                                    "textureScale",   "bumpSpeed",     "time",          "waveFreq",       "waveAmp",
                                    "fresnelPower",   "fresnelBias",   "hdrMultiplier", "deepColor",      "shallowColor",
                                    "reflectionColor", "reflectionAmount", "waterAmount"};
const char* const kWaterTechs[] = {"Water1"};
const char* const kPostParams[] = {"WorldViewProj", "WorldView",   "EyeVector", "TexSizeUV",  "BlurSize",
                                   "Desaturation",  "Toning",      "LightColorS", "DarkColor", "Alpha"};
const char* const kPostTechs[] = {"AmbientOcclusion", "GaussBlur", "AntiAliasing", "Sepia"};
const char* const kSurfaceParams[] = {"WorldViewProj", "WorldView", "EyeVector", "WaterValues", "ScrollUV"};
const char* const kSurfaceTechs[] = {"Water", "WaterEBM", "WaterPoly"};
const char* const kDeferredParams[] = {
    "WorldViewProj", "WorldViewProjShadow", "ShadowTrans", "WorldView",   "WorldViewIT",   "InvViewProj",
    "World",         "WorldIT",             "ProjTexMat",  "LightDir",    "LightVector",   "LightPosition",
    "EyeVector",     "LightColor",          "LightRange",  "Ambient",     "fBumpScale",    "SpecularPower",
    "SpecularMask",  "LightHotSpot",        "LightFalloff", "RecipWhiteSqrt", "AlphaRef",  "FogEnd",
    "Fog1",          "FogColor",            "GlowValue",   "cLightQ",     "zfar",          "znear",
    "d_bias",        "ssd_bias",            "texDuDv",     "WorldView2",  "VolumeParam"};
const char* const kDeferredTechs[] = {"HDR_Scene",
                                      "MRTPerPixelNormal",
                                      "MRTSkinMeshPerPixelNormal",
                                      "MRTSkinMeshInterpolatedNormal",
                                      "MRTStaticMeshInterpolatedNormal",
                                      "MRTStaticMeshPerPixelNormal",
                                      "MRTWorldInterpolatedNormal",
                                      "MRTWorldInterpolatedNormalParallax",
                                      "AmbientLighting",
                                      "DirLighting",
                                      "PointLighting",
                                      "PointLightingSpec",
                                      "SpotLighting",
                                      "RenderToShadowMap",
                                      "ShadowMapDrawAti",
                                      "ShadowMapDrawAtiOmni",
                                      "ShadowMapDrawAtiAlpha",
                                      "ShadowMapDrawAtiAlphaOmni",
                                      "EBM_Scene",
                                      "MRTStaticMeshPerPixelNormalPack",
                                      "MRTSkinMeshPerPixelNormalPack",
                                      "MRTSkinMeshInterpolatedNormalPack",
                                      "PointLightingShadows",
                                      "PointLightingSpecShadows",
                                      "SpotLightingShadows",
                                      "MRTWorldInterpolatedNormalAmbOcludeCalc",
                                      "SpotLightingSpecShadows",
                                      "SpotLightingSpec"};
// The relief set keeps parameters and techniques in one array.
const char* const kReliefNames[] = {"WorldViewProj",          "WorldView",          "EyeVector",
                                    "fBumpScale",             "Ambient",            "FogEnd",
                                    "Fog1",                   "FogColor",           "ReliefMapping",
                                    "ReliefMappingFog",       "ReliefMapping1Light", "ReliefMapping1LightFog",
                                    "ReliefMapping2Light",    "ReliefMapping2LightFog", "ReliefMapping3Light",
                                    "ReliefMapping3LightFog", "ReliefMappingDecals", "ReliefMappingDecalsFog",
                                    "ParallaxOMapping",       "maxStepCount"};

// Fetches the handles once, so that drawing code can use an index in place of a name. It does
// nothing for a slot without an effect. A name the effect lacks gives a null handle, and the other
// handles keep their places.
template <size_t NP, size_t NT>
void LookUp(EffectSet& set, int slot, const char* const (&params)[NP], const char* const (&techs)[NT]) {
  ID3DXEffect* e = set.effect[slot];
  if (!e) return;
  for (size_t i = 0; i < NP; i++) set.parameter[slot][i] = e->GetParameterByName(nullptr, params[i]);
  for (size_t i = 0; i < NT; i++) set.technique[slot][i] = e->GetTechniqueByName(techs[i]);
}

// Relief names share one index range, so the index decides which lookup is used. If kReliefNames
// is changed, the range and the count of 20 here must change with it.
void LookUpRelief() {
  ID3DXEffect* e = ReliefEffectSet.effect[0];
  if (!e) return;
  for (int i = 0; i < 20; i++) {
    // Entries 8 (ReliefMapping) to 18 (ParallaxOMapping) are techniques; 0 to 7 and the last one,
    // maxStepCount at 19, are parameters.
    bool technique = i >= 8 && i <= 18;
    ReliefEffectSet.parameter[0][i] =
        technique ? e->GetTechniqueByName(kReliefNames[i]) : e->GetParameterByName(nullptr, kReliefNames[i]);
  }
}

// Handles are valid only as long as their effect lives, so they are cleared together with it. A
// later LookUp then starts from null handles, also for slots that get no new effect.
void ReleaseSet(EffectSet& set) {
  for (auto& e : set.effect) SafeRelease(e);
  std::memset(set.parameter, 0, sizeof set.parameter);
  std::memset(set.technique, 0, sizeof set.technique);
}

// ---- Matrices ----------------------------------------------------------------

D3DXMATRIX Mul(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX r;
  // Row-vector order: the result applies a first and b second. The chained products below, such as
  // world, view, projection, depend on this.
  D3DXMatrixMultiply(&r, &a, &b);
  return r;
}

D3DXMATRIX Transpose(const D3DXMATRIX& a) {
  D3DXMATRIX r;
  D3DXMatrixTranspose(&r, &a);
  return r;
}

D3DXMATRIX Inverse(const D3DXMATRIX& a) {
  D3DXMATRIX r;
  // D3DXMatrixInverse returns null for a matrix without an inverse, for example one with a zero
  // scale. A default-constructed matrix is returned then, and r is not used.
  if (!D3DXMatrixInverse(&r, nullptr, &a)) return D3DXMATRIX();
  return r;
}

}  // namespace

// ---- Table filling ----------------------------------------------------------------

const char* PixelShaderFile(int slot) {
  const RenderVars& rv = g_RenderVars;
  if (slot < 0 || slot >= kPixelShaderSlots) return nullptr;
  // rv.ps holds the pixel shader version times ten, so 20 stands for 2.0 and 14 for 1.4. A null
  // result tells the caller to leave the slot alone, without a log entry.
  if (PixelSlotIsPs2(slot) && rv.ps < 20) return nullptr;
  if (slot == 2)
    return rv.ps == 20 ? "pshaders/dot3bumpspecular1lightworld_ps20.psh" : "pshaders/dot3bumpspecular1lightworld.psh";
  // Slot 79 counts as a 2.0 slot, so the test above has already turned away older cards; the
  // second file here serves versions from 20 up to 29.
  if (slot == 79) return rv.ps >= 30 ? "pshaders/overlayps3.psh" : "pshaders/overlay.psh";
  return kPixelFiles[slot];
}

// Null has three causes: a number outside the table, a card below the needed version, or one of
// the empty slots 22 to 26. CreateVertexShaders treats them alike and moves on.
const char* VertexShaderFile(int slot) {
  const RenderVars& rv = g_RenderVars;
  if (slot < 0 || slot >= kVertexShaderSlots) return nullptr;
  if (VertexSlotIsVs2(slot) && rv.psCompanion < 20) return nullptr;
  if (VertexSlotIsPs2(slot) && rv.ps < 20) return nullptr;
  return kVertexFiles[slot];
}

// Says whether the passes for a slot exist in this build, whatever the card can do. Callers
// combine it with PixelShaderFile, which answers for the card. Numbers outside the table count as
// not built.
bool PixelSlotBuilt(int slot) { return slot >= 0 && slot < kPixelShaderSlots && !Listed(kPixelSlotsNotBuilt, slot); }
bool VertexSlotBuilt(int slot) {
  return slot >= 0 && slot < kVertexShaderSlots && !Listed(kVertexSlotsNotBuilt, slot);
}
// Compares the path exactly, including case and folder, so a file must be spelled here as it is at
// the call. Null is not in the list and therefore counts as built. MakeShader uses the test for
// plain shader files too, not just for effects.
bool EffectFileBuilt(const char* file) {
  for (const char* f : kFilesNotBuilt)
    if (file && std::strcmp(f, file) == 0) return false;
  return true;
}

namespace {

// Compiles a shader file and makes the shader object with the device call
// `create`; a device refusal logs the file and the device's reason. The slot is
// null unless the object was made, and `okText` is logged when it was.
template <class Shader, class Create>
bool MakeShader(const char* file, Shader** slot, const char* okText, Create create) {
  *slot = nullptr;
  // Tested before compiling, so that a listed file costs no work and leaves the slot null. The
  // name goes into the one summary line that LogSkipped writes.
  if (!EffectFileBuilt(file)) {
    Skip(file);
    return false;
  }
  ID3DXBuffer* code = nullptr;
  CreateShader(file, nullptr, nullptr, 0, &code, nullptr);
  // No code means the compile step gave nothing, so there is no object to make and no buffer to
  // release.
  if (!code) return false;
  // On a refusal the slot is set back to null, because the pass functions and the checks after
  // loading take a non-null slot for a usable shader.
  if (FAILED(create(static_cast<const DWORD*>(code->GetBufferPointer()), slot))) {
    *slot = nullptr;
    StartupLog(file);
    StartupLog(RenderDevice->lastSkipReason.c_str());
    // One row naming the file: the device's reason may run over several lines.
    std::string reason = RenderDevice->lastSkipReason;
    // Keeps the text up to the first line break: "a\nb" becomes "a". The start-up log above has
    // already received the full reason.
    const size_t end = reason.find('\n');
    if (end != std::string::npos) reason.erase(end);
    LOG_MSG(3, std::string("The shader \"") + file + "\" could not be loaded: " + reason);
  }
  // Released after success and after a refusal alike. The device does not need the buffer once the
  // create call has returned.
  code->Release();
  if (*slot) StartupLog(okText);
  return *slot != nullptr;
}

}  // namespace

// The old content of the slot is overwritten with null, not released. A caller that refills a used
// slot must release it first, as CreateShaders does for second-table slot 0. The result is true
// only when the slot holds a shader.
bool MakePixelShader(const char* file, IDirect3DPixelShader9** slot, const char* okText) {
  // The device call is passed in as a lambda, so pixel and vertex shaders share the logging and
  // clean-up of MakeShader.
  return MakeShader(file, slot, okText, [](const DWORD* code, IDirect3DPixelShader9** out) {
    return RenderDevice->CreatePixelShader(code, out);
  });
}

bool MakeVertexShader(const char* file, IDirect3DVertexShader9** slot, const char* okText) {
  return MakeShader(file, slot, okText, [](const DWORD* code, IDirect3DVertexShader9** out) {
    return RenderDevice->CreateVertexShader(code, out);
  });
}

// Fills the main declaration and vertex shader tables and switches off options whose shaders are
// missing. Existing entries are replaced without a release, so ReleaseShaderTables has to run
// before a second filling.
void CreateVertexShaders() {
  RenderVars& rv = g_RenderVars;
  for (int i = 0; i < kVertexDeclSlots; i++) VertexDeclTable[i] = MainDecl(i);
  // Slot order: 21 comes after 16, and 17 after 20.
  std::vector<int> order;
  for (int i = 0; i <= 16; i++) order.push_back(i);
  order.insert(order.end(), {21, 18, 19, 20, 17});
  // Continues at 27 because slots 22 to 26 have no file.
  for (int i = 27; i < kVertexShaderSlots; i++) order.push_back(i);
  for (int slot : order) {
    // Set from the pixel shader version just before slot 66 is made, then checked again after the
    // loop against the shader that really came out.
    if (slot == 66) rv.hal_emt = rv.ps >= 20 ? 1 : 0;
    // There are three outcomes: no file for this card leaves the slot untouched, a slot that is
    // not built is noted for the log, and the rest are compiled.
    if (const char* f = VertexShaderFile(slot); f && !VertexSlotBuilt(slot))
      Skip(f);
    else if (f)
      MakeVertexShader(f, &VertexShaderTable[slot], "CreateVertexShader ok");
    // Slot 61 is the fogged grass shader. Without it the vegetation animation is switched off in
    // the configuration itself, so later code sees the changed setting. CreateShaders does the
    // same for the plain grass shader.
    if (slot == 61 && !VertexShaderTable[61]) GameConfig.vegetationAnimation = 0;
  }
  // The flag survives only with pixel shader 2.0 and a working shader in slot 66; a failed compile
  // turns it off on a capable card as well.
  if (rv.ps < 20 || !VertexShaderTable[66]) rv.hal_emt = 0;
}

// Fills the main pixel shader table, loads the effect files and builds the deferred shading
// variants. It also adjusts the HDR setting and the light pass multiplier, so code that depends on
// those must run afterwards.
void CreatePixelShaders() {
  RenderVars& rv = g_RenderVars;
  // Both ends of the range are included.
  auto make = [&](int from, int to) {
    for (int s = from; s <= to; s++) {
      const char* f = PixelShaderFile(s);
      if (f && !PixelSlotBuilt(s))
        Skip(f);
      else if (f)
        MakePixelShader(f, &PixelShaderTable[s], "CreatePixelShader ok");
    }
  };
  make(0, 25);
  // HDR needs post-processing, so it is switched off here in the configuration;
  // SetHdrLightmapPixelShader and SetLightmapPass then take their non-HDR way.
  if (!GameConfig.postProcessing) GameConfig.hdr = 0;
  make(26, 29);
  // Below 2.0 the start value of 6 stays in place.
  if (rv.ps >= 20) LevelLightPassMultiplier = GameConfig.deffered ? 1 : 7;
  make(30, kPixelShaderSlots - 1);

  // Effects.
  struct {
    const char* file;
    EffectSet* set;
  } effects[] = {{"pshaders/hdr.psh", &HdrEffectSet},       {"pshaders/relief.psh", &ReliefEffectSet},
                 {"pshaders/dof.psh", &DofEffectSet},       {"pshaders/water.psh", &WaterEffectSet},
                 {"pshaders/postprocess.psh", &PostProcessEffectSet}, {"pshaders/effects.psh", &SurfaceEffectSet}};
  for (auto& e : effects) {
    if (!EffectFileBuilt(e.file)) {
      Skip(e.file);
      continue;
    }
    // The plain effects use slot 0 of their set; the higher slots serve the deferred variants. A
    // load that gives no effect leaves nothing to look up, which is why the code below tests
    // effect[0] first.
    ResD3DXCreateEffectFromFile(RenderDevice, e.file, nullptr, nullptr, 0, nullptr, &e.set->effect[0], nullptr);
  }
  // The depth-of-field set has no name list. Its one parameter needed here is fetched by name
  // further down.
  LookUp(HdrEffectSet, 0, kHdrParams, kHdrTechs);
  LookUpRelief();
  LookUp(WaterEffectSet, 0, kWaterParams, kWaterTechs);
  LookUp(PostProcessEffectSet, 0, kPostParams, kPostTechs);
  LookUp(SurfaceEffectSet, 0, kSurfaceParams, kSurfaceTechs);

  // Depth-of-field taps.
  const float taps[12][2] = {{-0.326212f, -0.405805f}, {-0.840144f, -0.07358f}, {-0.695914f, 0.457137f},
                             {-0.203345f, 0.620716f},  {0.96234f, -0.194983f},  {0.473434f, -0.480026f},
                             {0.519456f, 0.767022f},   {0.185461f, -0.893124f}, {0.507431f, 0.064425f},
                             {0.89642f, 0.412458f},    {-0.32194f, -0.932615f}, {-0.791559f, -0.597705f}};
  // The taps lie within a radius of 1 and are meant in pixels. Dividing by the effect target's
  // size turns them into texture coordinates: with a width of 512, 0.96234 becomes about 0.00188.
  // They must be set again if the target size changes. The same twelve values go to both effects.
  D3DXVECTOR4 v[12];
  for (int i = 0; i < 12; i++)
    v[i] = D3DXVECTOR4(taps[i][0] / EffectTargetWidth, taps[i][1] / EffectTargetHeight, 0, 0);
  if (DofEffectSet.effect[0])
    DofEffectSet.effect[0]->SetVectorArray(DofEffectSet.effect[0]->GetParameterByName(nullptr, "vFilterTaps"), v, 12);
  if (PostProcessEffectSet.effect[0])
    PostProcessEffectSet.effect[0]->SetVectorArray(
        PostProcessEffectSet.effect[0]->GetParameterByName(nullptr, "g_avSampleOffsets"), v, 12);

  // Deferred shading variants.
  ReleaseSet(DeferredEffectSet);
  if (GameConfig.deffered) {
    // Selects the macro for the depth texture format. D24X8 wins when both flags are set; with
    // neither flag no such macro is passed.
    const char* H = g_FormatFlags.depthD24X8 ? "NVHACK" : g_FormatFlags.depthDF24 ? "FETCH4" : nullptr;
    // Turns a slot number into a list of macros and compiles the one deferred effect file with
    // them. The number is therefore a set of features, and code choosing a slot must use the same
    // scheme.
    auto variant = [&](int slot) {
      int base = slot & 15;
      std::vector<const char*> names;
      if (slot < 32) {
        // The low three bits pick the surface kind. Slot 23, for example, has low bits 7 and is
        // above 16, so it gets RELIEF, FactorGlow, the depth macro if there is one, and
        // CUBEMAP_REFLECTION. Kind 0 adds no macro of its own.
        const char* first[8] = {nullptr, "UseFog", "AlphaTest", "AlphaSelfIllum", "FactorGlow", "AlphaGlow",
                                "RELIEF", "RELIEF"};
        if (first[base & 7]) names.push_back(first[base & 7]);
        if ((base & 7) == 7) names.push_back("FactorGlow");
        if (H) names.push_back(H);
        // Slots 16 to 23 are the kinds 0 to 7 once more, with the reflection added.
        if (slot >= 16) names.push_back("CUBEMAP_REFLECTION");
      } else {
        // Slots 32 to 37 combine fog, volume fog and finer shadows. Odd ones use fog. 32 and 33
        // have volume fog, 34 and 35 HI_SHADOWS, 36 and 37 both.
        int k = slot - 32;
        if (k & 1) names.push_back("UseFog");
        if (H) names.push_back(H);
        if (k == 0 || k == 1 || k == 4 || k == 5) names.push_back("VOLUME_FOG");
        if (k >= 2) names.push_back("HI_SHADOWS");
      }
      std::vector<D3DXMACRO> macros;
      for (const char* n : names) macros.push_back({n, "1"});
      // The macro list must end with a null pair, because no count is passed. The list stays alive
      // until the compile call returns, and the names in it are string literals.
      macros.push_back({nullptr, nullptr});
      ResD3DXCreateEffectFromFile(RenderDevice, "pshaders/deffered.psh", macros.data(), nullptr, 0, nullptr,
                                  &DeferredEffectSet.effect[slot], nullptr);
    };
    // Slots 8 to 15, 24 to 31 and those from 38 on are not made and remain empty.
    for (int s = 16; s <= 23; s++) variant(s);
    for (int s = 0; s <= 7; s++) variant(s);
    for (int s = 32; s <= 37; s++) variant(s);
  }
  // Goes over the full range, whichever variants were made; LookUp returns at once for an empty
  // slot.
  for (int s = 0; s < 64; s++) LookUp(DeferredEffectSet, s, kDeferredParams, kDeferredTechs);
}

// Entry point for loading the shaders. The main tables come first, then the second tables, whose
// choice depends on the configuration. It needs a working device, filled RenderVars and format
// flags, and empty tables, since slots are overwritten without a release.
void CreateShaders() {
  RenderVars& rv = g_RenderVars;
  CreateVertexShaders();
  CreatePixelShaders();
  // A box with edges of 1, and below it a sphere of radius 1 with 16 slices and 16 stacks, to be
  // scaled by the world matrix. The null tests keep a second call from making new meshes over the
  // old ones.
  if (!UnitBoxMesh) D3DXCreateBox(RenderDevice, 1, 1, 1, &UnitBoxMesh, nullptr);
  if (!UnitSphereMesh) D3DXCreateSphere(RenderDevice, 1, 16, 16, &UnitSphereMesh, nullptr);
  for (int i = 0; i < 6; i++) StandaloneDecl[i] = LooseDecl(i);
  VertexDeclTable2[7] = SecondDecl(7);
  if (GameConfig.pixelShader11) {
    // A name in kFilesNotBuilt may be passed like any other: MakeShader sets the slot to null and
    // notes the file. Taking the name off that list is enough to have it compiled here.
    MakePixelShader("pshaders/dot3bumpdiffusespec.txt", &PixelShaderTable2[0], "CreateShader ok");
    MakePixelShader("pshaders/blur.psh", &PixelShaderTable2[kBlurPixelShader], "CreateShader ok");
  }
  VertexDeclTable2[0] = SecondDecl(0);
  MakeVertexShader("vshader/grass1.vsh", &VertexShaderTable2[0], "CreateShader ok");
  // The setting needs both grass shaders: this plain one and the fogged one in main slot 61.
  // Either one missing turns the animation off.
  if (!VertexShaderTable2[0]) GameConfig.vegetationAnimation = 0;
  VertexDeclTable2[1] = SecondDecl(1);
  // White diffuse and ambient, with the remaining members zero, so lit fixed-function drawing is
  // not tinted by the material. It stays on the device until another material is set.
  D3DMATERIAL9 m{};
  m.Diffuse = m.Ambient = {1, 1, 1, 1};
  RenderDevice->SetMaterial(&m);
  if (GameConfig.bump) {
    // Slot 0 may already hold the shader of the pixelShader11 block, and MakePixelShader would
    // overwrite the pointer and lose the reference.
    SafeRelease(PixelShaderTable2[0]);
    MakePixelShader("pshaders/dot3bumpdiffuse1light.psh", &PixelShaderTable2[0], "CreateShader ok");
    MakePixelShader("pshaders/dot3bumpdiffspecular1light.psh", &PixelShaderTable2[5], "CreateShader ok");
    MakePixelShader("pshaders/dot3bumpdiffspecular1light_SI.psh", &PixelShaderTable2[6], "CreateShader ok");
    MakePixelShader("pshaders/dot3bumpdiffspecular1light_notex.psh", &PixelShaderTable2[7], "CreateShader ok");
    MakePixelShader("pshaders/dot3bumpdiffspecular1light_SI_notex.psh", &PixelShaderTable2[8], "CreateShader ok");
    // Versions 1.1 and 1.4 have files of their own; any other value, including 30, takes the 2.0
    // file.
    const char* slot1 = rv.ps == 11   ? "pshaders/dot3bumpspecular1light.psh"
                        : rv.ps == 14 ? "pshaders/dot3bumpspecular1light_ps14.psh"
                                      : "pshaders/dot3bumpspecular1light_ps20.psh";
    MakePixelShader(slot1, &PixelShaderTable2[1], "CreateShader ok");
    for (int s : {3, 4, 2, 5, 8}) VertexDeclTable2[s] = SecondDecl(s);
    // Pairs of second-table slot and file, in loading order rather than slot order. Of these,
    // copy_tex.vsh is the one not on the list of files that are skipped.
    const std::pair<int, const char*> vs[] = {{1, "vshader/dot3bumpdiffuse_omni.vsh"},
                                              {15, "vshader/dot3bumpspecular_omni.vsh"},
                                              {2, "vshader/dot3bumpdiffuse_direct.vsh"},
                                              {10, "vshader/dot3bumpspecular_direct.vsh"},
                                              {3, "vshader/dot3bumpdiffuse_spot.vsh"},
                                              {16, "vshader/dot3bumpspecular_spot.vsh"},
                                              {4, "vshader/copy_tex.vsh"},
                                              {8, "vshader/xyz.txt"}};
    for (auto& p : vs) MakeVertexShader(p.second, &VertexShaderTable2[p.first], "CreateShader ok");
  }
  // Self-shading needs the option and depth textures that can be used as shadow maps. The six
  // files of this block are on the skipped list at present, so their slots end up null.
  if (GameConfig.selfShade && DepthTextureShadows) {
    MakeVertexShader("vshader/shadowmap.txt", &VertexShaderTable2[5], "CreateShader ok");
    MakeVertexShader("vshader/shadowmapnvidia.txt", &VertexShaderTable2[9], "CreateShader ok");
    MakePixelShader("pshaders/shadowmap.txt", &PixelShaderTable2[2], "CreateShader ok");
    MakePixelShader("pshaders/dot3diffuse1light_self_nvidia.txt", &PixelShaderTable2[3], "CreateShader ok");
    MakeVertexShader("vshader/dot3diffuse_spot_self_nvidia.txt", &VertexShaderTable2[7], "CreateShader ok");
    MakeVertexShader("vshader/dot3diffuse_omni_self_nvidia.txt", &VertexShaderTable2[6], "CreateShader ok");
  }
  // Made whatever the bump setting is, unlike slots 2, 3, 4, 5 and 8. Slot 11 is the particles'
  // layout.
  for (int s : {6, 9, 10, 11}) VertexDeclTable2[s] = SecondDecl(s);
  MakeVertexShader("vshader/bumpcubevs11.vsh", &VertexShaderTable2[13], "CreateShader ok");
  MakeVertexShader("vshader/specbumpworldvs11.vsh", &VertexShaderTable2[14], "CreateShader ok");
  // The particles' depth-sprite and effect-layer pixel shaders (shader model 2.0).
  if (rv.ps >= 20) {
    MakePixelShader("pshaders/depthsprite.psh", &PixelShaderTable2[kDepthSpritePixelShader], "CreateShader ok");
    MakePixelShader("pshaders/particle_distortion.psh", &PixelShaderTable2[kParticleDistortionPixelShader],
                    "CreateShader ok");
  }
  // Comes last so that files skipped by any of the steps above end up in the same line.
  LogSkipped();
}

// Counterpart of CreateShaders, leaving out the unit meshes. Afterwards the tables can be filled
// again.
void ReleaseShaderTables() {
  for (auto& d : StandaloneDecl) SafeRelease(d);
  // The loop below reaches these five slots again, so this relies on SafeRelease leaving a null
  // pointer behind.
  SafeRelease(VertexShaderTable2[0]);
  SafeRelease(VertexDeclTable2[0]);
  SafeRelease(VertexDeclTable2[1]);
  SafeRelease(PixelShaderTable2[0]);
  SafeRelease(PixelShaderTable2[1]);
  // 64 is the size of the declaration table, the shortest one. The upper halves of the two main
  // shader tables follow in a loop of their own.
  for (int i = 0; i < 64; i++) {
    SafeRelease(VertexDeclTable[i]);
    SafeRelease(VertexShaderTable[i]);
    SafeRelease(PixelShaderTable[i]);
    SafeRelease(VertexShaderTable2[i]);
    SafeRelease(VertexDeclTable2[i]);
    SafeRelease(PixelShaderTable2[i]);
  }
  for (int i = 64; i < 128; i++) {
    SafeRelease(PixelShaderTable[i]);
    SafeRelease(VertexShaderTable[i]);
  }
  for (EffectSet* s : {&HdrEffectSet, &DeferredEffectSet, &ReliefEffectSet, &DofEffectSet, &WaterEffectSet,
                       &PostProcessEffectSet, &SurfaceEffectSet})
    ReleaseSet(*s);
}

// Ends a deferred variant's pass and then the effect, in the order D3DX asks for. Begin and
// BeginPass must have been called on the same slot. Numbers outside 0 to 63 and empty slots are
// ignored, so callers need not check whether a variant was made.
void EndEffect(int slot) {
  if (slot < 0 || slot >= 64 || !DeferredEffectSet.effect[slot]) return;
  DeferredEffectSet.effect[slot]->EndPass();
  DeferredEffectSet.effect[slot]->End();
}

// ---- Pass set-up -------------------------------------------------------------------

namespace {

// Gives the pass code the plain Direct3D interface of the global device. The global is read at
// each call, so a replaced device is picked up, and no reference is added.
IDirect3DDevice9* Dev() { return RenderDevice; }
// Decides in the pass functions between the fixed-function set-up and a vertex shader.
bool VertexShaders() { return g_RenderVars.vshaders != 0; }

// The vertex shader has to be cleared, or the device would go on running the one from the previous
// pass. SetFVF also replaces the vertex declaration set by Shader.
void FixedFunction(DWORD fvf) {
  Dev()->SetVertexShader(nullptr);
  Dev()->SetFVF(fvf);
}

// Both arguments are slots of the main tables and are not checked. The declaration must supply the
// inputs that the shader reads.
void Shader(int decl, int shader) {
  Dev()->SetVertexDeclaration(VertexDeclTable[decl]);
  Dev()->SetVertexShader(VertexShaderTable[shader]);
}

// Sends the fog colour as a render state and the distances as constant 10, where the fogged vertex
// shaders take them.
void SetFogConstant() {
  const PassContext& c = g_PassContext;
  Dev()->SetRenderState(D3DRS_FOGCOLOR, c.levelFogColour);
  // An end of exactly -1 means the level sets none, and the view distance takes its place.
  float end = c.levelFogEnd == -1.0f ? c.viewDistance : c.levelFogEnd;
  float span = end - c.levelFogStart;
  // Holds the end and the reciprocal of the fog's length, so that a linear factor (end - d) / (end
  // - start) needs no division in the shader. With start 100 and end 600 the values are 600 and
  // 0.002. A length of zero gives 0 and avoids the division.
  const float c10[4] = {0, end, span != 0 ? 1.0f / span : 0.0f, 0};
  Dev()->SetVertexShaderConstantF(10, c10, 1);
}

// Fog variant: with "fog" the fog constant and shader `fogged`, else `plain`.
void ShaderWithFog(int decl, int fogged, int plain) {
  if (g_RenderVars.fog) {
    SetFogConstant();
    Shader(decl, fogged);
  } else {
    Shader(decl, plain);
  }
}

D3DXMATRIX ScrollMatrix(float u, float v) {
  D3DXMATRIX m;
  // The offset goes in the third row, not the fourth: Direct3D extends a two-component texture
  // coordinate with a 1 in third place, so this is the row that gets added.
  m._31 = u;
  m._32 = v;
  return m;
}

// The fixed-function scroll of a texture stage's first coordinates by (u, v).
void ScrollStage(DWORD stage, float u, float v) {
  D3DXMATRIX m = ScrollMatrix(u, v);
  Dev()->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &m);
  // Two components are passed on after the transform. These stage states stay on the device, so a
  // later fixed-function pass on this stage inherits them unless it sets its own.
  Dev()->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  Dev()->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
}

// The scrolling vertex shaders take (u, v) in constant 4.
void SetScrollConstant(float u, float v) {
  // Constant 4 is shared: the sky layer and the detail texture passes put matrix rows in 4 and 5.
  // The value therefore has to be set again for each pass that uses it.
  const float c4[4] = {u, v, 0, 0};
  Dev()->SetVertexShaderConstantF(4, c4, 1);
}

// The sky's scroll position, kept between frames. SetSkyLayerPass is the one place that moves it,
// so setting that pass up twice in a frame doubles the speed.
float g_SkyScrollU = 0, g_SkyScrollV = 0;

}  // namespace

// Shows one texture through the first coordinate set. The fixed-function way sets that index
// itself, because SetDynamicLightmapPass leaves stage 0 on the second set.
void SetGlowPass() {
  if (!VertexShaders()) {
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
    Dev()->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  } else {
    Shader(0, 15);
  }
}

// Lays a moving sky texture over the surfaces as a second stage, projected straight down from
// world x and z. Both branches compute the same mapping, one with a texture matrix and one with
// two shader constants.
void SetSkyLayerPass() {
  PassContext& c = g_PassContext;
  // Moves on before the branches, so both see the new value. With a frame factor of 1 a call
  // subtracts 0.00002; the minus signs below turn this into a growing offset.
  g_SkyScrollU -= c.frameFactor * 0.00002f;
  g_SkyScrollV -= c.frameFactor * 0.00002f;
  IDirect3DDevice9* d = Dev();
  if (!VertexShaders()) {
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
    d->SetTexture(1, c.skyLayerTexture);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // The stage takes the view-space position as its coordinate, so the matrix below has to start
    // by undoing the view. The view transform on the device must therefore be the current one.
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DXMATRIX view;
    d->GetTransform(D3DTS_VIEW, &view);
    D3DXMATRIX scale;
    // One repeat of the sky texture covers 10000 world units.
    scale._11 = scale._22 = scale._33 = 0.0001f;
    D3DXMATRIX swap;
    // Exchanges y and z, so the ground plane's z becomes the second texture coordinate. A world
    // point with x 5000 and z 2500 gets (0.5, 0.25) before the scroll is added.
    swap._22 = 0;
    swap._23 = 1;
    swap._32 = 1;
    swap._33 = 0;
    D3DXMATRIX m = Mul(Mul(Inverse(view), scale), swap);
    // A generated position has a 1 as fourth component, so here the offset belongs in row four,
    // unlike in ScrollMatrix. The second direction runs 20 times as fast.
    m._41 -= g_SkyScrollU;
    m._42 -= 20.0f * g_SkyScrollV;
    d->SetTransform(D3DTS_TEXTURE1, &m);
    return;
  }
  D3DXMATRIX m;
  m._11 = m._22 = m._33 = 0.0001f;
  m._41 = -g_SkyScrollU;
  // No exchange of y and z here, so the second offset goes with column 3, the world z, and not
  // with column 2.
  m._43 = -20.0f * g_SkyScrollV;
  D3DXMATRIX t = Transpose(m);
  // After the transpose, rows 0 and 2 are the columns for x and z. The dot products of a position
  // with constants 4 and 5 give the two texture coordinates; the y column is not needed.
  d->SetVertexShaderConstantF(4, t.m[0], 1);
  d->SetVertexShaderConstantF(5, t.m[2], 1);
  d->SetTexture(1, c.skyLayerTexture);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  // Comes after the scroll constants; the fog way adds constant 10, which does not overlap them.
  ShaderWithFog(0, 46, 1);
}

void SetLightmapAlphaPass() {
  if (!VertexShaders())
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
  else
    ShaderWithFog(0, 55, 2);
}

// Vertices carry a colour here, hence declaration 1. In the fixed-function way stage 0 reads the
// second coordinate set and stays on it, so passes that want the first set have to switch back.
void SetDynamicLightmapPass() {
  if (!VertexShaders()) {
    FixedFunction(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    Dev()->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
  } else {
    Shader(1, 4);
  }
}

void SetMovedLightmapPass() {
  if (!VertexShaders()) {
    // Puts both stages back on their own coordinate sets, since an earlier pass may have left
    // others in place.
    Dev()->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    Dev()->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    FixedFunction(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2);
  } else {
    Shader(1, 5);
  }
}

void SetWorldTexturePass() {
  if (!VertexShaders()) {
    Dev()->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
  } else {
    ShaderWithFog(0, 45, 6);
  }
}

// Multiplies a finer texture over the base, with its coordinates derived from the first set by
// shift, turn and scale, in that order.
void SetDetailTexturePass(const PassBatch& b) {
  IDirect3DDevice9* d = Dev();
  // Scaled coordinates run past 1, so the texture has to repeat in both directions.
  d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  D3DXMATRIX t, r, s;
  // Moves the texture's centre to the origin, so the turn is about the centre. It is not moved
  // back afterwards: the centre (0.5, 0.5) ends up at (0, 0).
  t._41 = -0.5f;
  t._42 = -0.5f;
  // The batch gives the angle in degrees.
  float a = b.detailAngle * 3.14159265f / 180.0f;
  r._11 = std::cos(a);
  r._12 = std::sin(a);
  r._21 = -std::sin(a);
  r._22 = std::cos(a);
  s._11 = b.detailScaleU;
  s._22 = b.detailScaleV;
  D3DXMATRIX M = Mul(Mul(t, r), s);
  if (!VertexShaders()) {
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // Twice the product, so a detail texel of 0.5 leaves the base colour as it is, while darker
    // and lighter ones change it both ways.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    d->SetTransform(D3DTS_TEXTURE1, &M);
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
  } else {
    Shader(0, 17);
    // The shader already applies the matrix, so the stage's own transform is switched off; an
    // earlier pass may have left it on.
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    D3DXMATRIX T = Transpose(M);
    // Two registers, 4 and 5, hold the columns for u and v. With 90 degrees and a scale of 4, the
    // coordinate (1, 0.5) is shifted to (0.5, 0), turned to (0, 0.5) and scaled to (0, 2).
    d->SetVertexShaderConstantF(4, T.m[0], 2);
  }
}

void SetCausticPass() {
  if (!VertexShaders())
    FixedFunction(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  else
    Shader(1, 8);
}

void SetPlanarCubePass() {
  if (!VertexShaders()) {
    // The second stage reads the first coordinate set too, so both textures lie on the surface in
    // the same way.
    Dev()->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
  } else {
    Shader(0, 9);
  }
}

// Chooses the pixel shader to go with SetLightmapPass, and both read skyLayerDrawn, so the flag
// must not change between the two calls. Without HDR it returns and leaves the current pixel
// shader in place.
void SetHdrLightmapPixelShader() {
  const RenderVars& rv = g_RenderVars;
  const PassContext& c = g_PassContext;
  if (!GameConfig.hdr || !rv.hdr) return;
  IDirect3DDevice9* d = Dev();
  // Half of the coefficient goes to the three colour parts and the fourth stays 1: a coefficient
  // of 1.5 gives (0.75, 0.75, 0.75, 1).
  float h = c.hdr_coeff / 2;
  const float c1[4] = {h, h, h, 1};
  if (c.skyLayerDrawn) {
    if (rv.eyehdr) {
      const float c0[4] = {c.hdr_glow, c.hdr_glow, c.hdr_glow, c.hdr_spec};
      d->SetPixelShaderConstantF(1, c1, 1);
      d->SetPixelShaderConstantF(0, c0, 1);
      d->SetPixelShader(PixelShaderTable[30]);
      // Stage 1 holds the sky layer texture in this case, so the luminance texture goes to stage
      // 2. Without the sky layer it takes stage 1, as in the branch below.
      d->SetTexture(2, AdaptedLuminance[2]);
    } else {
      d->SetPixelShader(PixelShaderTable[23]);
    }
  } else if (rv.eyehdr) {
    // Levels with the sky switched off use their own glow strength. The branch with the sky layer
    // does not make this choice.
    float g = c.levelSkyOff ? c.hdr_env_glow : c.hdr_glow;
    const float c0[4] = {g, g, g, c.hdr_spec};
    d->SetPixelShaderConstantF(1, c1, 1);
    d->SetPixelShaderConstantF(0, c0, 1);
    d->SetPixelShader(PixelShaderTable[31]);
    d->SetTexture(1, AdaptedLuminance[2]);
  } else {
    d->SetPixelShader(PixelShaderTable[22]);
  }
}

// Sends the transform and the camera position that vertex shaders need. World, view and projection
// must already be set on the device, and the call has to be repeated after the world matrix
// changes. It does nothing when neither bump mapping nor vertex shaders are in use.
void SetWorldViewProjConstants() {
  const RenderVars& rv = g_RenderVars;
  if (!GameConfig.bump && !rv.vshaders) return;
  IDirect3DDevice9* d = Dev();
  D3DXMATRIX world, view, proj;
  d->GetTransform(D3DTS_WORLD, &world);
  d->GetTransform(D3DTS_VIEW, &view);
  d->GetTransform(D3DTS_PROJECTION, &proj);
  // Any value of viewFlag other than 1 takes the second view in place of the device's own.
  const D3DXMATRIX& V = g_PassContext.viewFlag == 1 ? view : g_PassContext.secondView;
  // Transposed so that each of the constants 0 to 3 holds a column, and a shader gets one output
  // component from one dot product.
  D3DXMATRIX M = Transpose(Mul(Mul(world, V), proj));
  d->SetVertexShaderConstantF(0, M.m[0], 4);
  D3DXMATRIX inv = Inverse(world);
  const D3DXVECTOR3& p = g_PassContext.cameraPosition;
  // The camera position in the object's own space, written out as a row vector times the inverse
  // world matrix. With an object moved to (10, 0, 0) and the camera at (12, 0, 5), the result is
  // (2, 0, 5).
  float c9[4] = {p.x * inv._11 + p.y * inv._21 + p.z * inv._31 + inv._41,
                 p.x * inv._12 + p.y * inv._22 + p.z * inv._32 + inv._42,
                 p.x * inv._13 + p.y * inv._23 + p.z * inv._33 + inv._43, 1};
  d->SetVertexShaderConstantF(9, c9, 1);
}

// Uses the batch's scroll position without moving it, hence the const reference.
// SetWorldTextureScrollPass is the function that advances these values.
void SetGlowScrollPass(const PassBatch& b) {
  if (!VertexShaders()) {
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
    ScrollStage(0, b.scrollU, b.scrollV);
  } else {
    SetScrollConstant(b.scrollU, b.scrollV);
    Shader(0, 16);
  }
}

// The basic pass of a lightmapped surface. When the sky layer is drawn, its set-up replaces this
// one completely, including the choice of the fogged shader.
void SetLightmapPass() {
  const RenderVars& rv = g_RenderVars;
  if (g_PassContext.skyLayerDrawn) {
    SetSkyLayerPass();
    return;
  }
  if (!VertexShaders()) {
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
  } else if (GameConfig.hdr && rv.hdr) {
    ShaderWithFog(0, 48, 36);
  } else {
    ShaderWithFog(0, 47, 0);
  }
}

// Like the glow scroll pass it reads the scroll position without advancing it, so several passes
// over one batch stay aligned.
void SetLightmapScrollAlphaPass(const PassBatch& b) {
  if (!VertexShaders()) {
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
    ScrollStage(0, b.scrollU, b.scrollV);
  } else {
    SetScrollConstant(b.scrollU, b.scrollV);
    ShaderWithFog(0, 56, 3);
  }
}

void SetWorldTextureScrollPass(PassBatch& b) {
  if (!VertexShaders()) {
    ScrollStage(0, b.scrollU, b.scrollV);
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
  } else {
    SetScrollConstant(b.scrollU, b.scrollV);
    Shader(0, 7);
  }
  // Moves on after the values were used, so the first frame shows the start position. With a frame
  // factor of 2 and a speed of 0.01 the next call is 0.02 further. Setting the pass up twice in a
  // frame would double the speed.
  b.scrollU += g_PassContext.frameFactor * b.scrollSpeedU;
  b.scrollV += g_PassContext.frameFactor * b.scrollSpeedV;
}

void SetPlanarCubeScrollPass(PassBatch& b) {
  // The second scroll pair moves before it is used, the other way round from
  // SetWorldTextureScrollPass. It belongs to stage 1, so the base texture in stage 0 stays still
  // in the fixed-function way.
  b.scroll2U += g_PassContext.frameFactor * b.scroll2SpeedU;
  b.scroll2V += g_PassContext.frameFactor * b.scroll2SpeedV;
  if (!VertexShaders()) {
    ScrollStage(1, b.scroll2U, b.scroll2V);
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
  } else {
    SetScrollConstant(b.scroll2U, b.scroll2V);
    Shader(0, 10);
  }
}

// Environment mapping without a vertex shader, with three textures: the reflection in stage 1 and
// a further texture in stage 2 that reads the second coordinate set.
void SetCubeEnvFixedPass() {
  IDirect3DDevice9* d = Dev();
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  // Three components are kept because a cube map is addressed by a direction, not by a pair of
  // coordinates.
  d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
  D3DXMATRIX flip;
  flip._22 = -1;
  // The environment matrix acts on the view-space position first, and then the y axis is turned
  // over.
  D3DXMATRIX m = Mul(g_PassContext.environmentMatrix, flip);
  d->SetTransform(D3DTS_TEXTURE1, &m);
  FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
  d->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 1);
}

void SetCubeEnvPass() {
  IDirect3DDevice9* d = Dev();
  if (!VertexShaders()) {
    // The same reflection set-up as in SetCubeEnvFixedPass, but stage 2 keeps whatever coordinate
    // set it had.
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    D3DXMATRIX flip;
    flip._22 = -1;
    D3DXMATRIX m = Mul(g_PassContext.environmentMatrix, flip);
    d->SetTransform(D3DTS_TEXTURE1, &m);
    FixedFunction(D3DFVF_XYZ | D3DFVF_TEX2);
  } else {
    Shader(0, 11);
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
  }
}
