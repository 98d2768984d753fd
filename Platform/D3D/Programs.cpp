// GLSL programs: the fixed-function pipeline generated from the device state,
// shader-file programs, the program cache, uniforms and vertex attributes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "Platform/D3D/DeviceGL.h"
#include "Platform/LittleEndian.h"
#include "Platform/NewFile.h"

// The index into this table is the D3DDECLUSAGE value, so the order must not change: entry 5 is
// texcoord, entry 9 positiont, entry 10 color. The same words, with the usage index appended as in
// texcoord0, name the inputs of the vertex shaders, and ParseAttributeName turns them back into
// usage and index.
static const char* const kUsageNames[] = {"position", "blendweight", "blendindices", "normal",  "psize",
                                          "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                          "color",    "fog",         "depth",        "sample"};

// Values past the table give "unused", so the value that ends a declaration or a damaged one never
// indexes out of the array.
const char* D3DUsageName(uint8_t usage) { return usage < 14 ? kUsageNames[usage] : "unused"; }

// Splits a shader input's name such as texcoord3 into usage 5 and index 3. False means the name
// follows no usage word, and FindProgramInputs then leaves that input out of the program's
// attributes.
static bool ParseAttributeName(const char* name, uint8_t& usage, uint8_t& index) {
  for (uint8_t u = 0; u < 14; u++) {
    size_t n = std::strlen(kUsageNames[u]);
    // The digit right after the word is what tells position0 from positiont0: for the latter the
    // first word matches eight letters but is followed by 't', so the loop goes on to the longer
    // word.
    if (std::strncmp(name, kUsageNames[u], n) == 0 && name[n] >= '0' && name[n] <= '9') {
      // A transformed position is filed as a plain position, as FindElement does on the
      // declaration's side, so that either spelling in a shader finds either kind of element.
      usage = u == D3DDECLUSAGE_POSITIONT ? uint8_t(D3DDECLUSAGE_POSITION) : u;
      index = uint8_t(std::atoi(name + n));
      return true;
    }
  }
  return false;
}

// ---- FVF ---------------------------------------------------------------------------

IDirect3DVertexDeclaration9* DeclForFVF(DeviceGL& d, DWORD fvf) {
  // One declaration is made for each distinct vertex format code and kept in fvfDecls, so repeated
  // calls return the same pointer. Callers share that object.
  auto it = d.fvfDecls.find(fvf);
  if (it != d.fvfDecls.end()) return it->second;
  std::vector<D3DVERTEXELEMENT9> e;
  WORD off = 0;
  DWORD pos = fvf & D3DFVF_POSITION_MASK;
  // Both of these formats hold four floats, but only the first marks vertices already transformed
  // to the screen. The usage tells them apart later: BuildFixedVertexShader skips the matrices
  // when it meets D3DDECLUSAGE_POSITIONT.
  if (pos == D3DFVF_XYZRHW || pos == D3DFVF_XYZW) {
    e.push_back({0, off, D3DDECLTYPE_FLOAT4, 0, BYTE(pos == D3DFVF_XYZRHW ? D3DDECLUSAGE_POSITIONT : 0), 0});
    off += 16;
  } else if (pos) {
    e.push_back({0, off, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0});
    off += 12;
    if (pos >= D3DFVF_XYZB1 && pos <= 0x00E) off += WORD(4 * ((pos - D3DFVF_XYZ) / 2));
  }
  // The blocks from here on follow the fixed order in which such a vertex stores its fields, since
  // each takes its offset from the running total. With a three-float position, a normal and one 2D
  // texture coordinate the offsets are 0, 12 and 24, and the vertex ends at 32.
  if (fvf & D3DFVF_NORMAL) {
    e.push_back({0, off, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0});
    off += 12;
  }
  if (fvf & D3DFVF_PSIZE) {
    e.push_back({0, off, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_PSIZE, 0});
    off += 4;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    e.push_back({0, off, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0});
    off += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    e.push_back({0, off, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1});
    off += 4;
  }
  int tex = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  for (int i = 0; i < tex && i < 8; i++) {
    // Each coordinate set has two bits from bit 16 up that give its size, and the codes do not run
    // in order of size: zero, the code of a format that says nothing, means two floats, which is
    // why 2 is the last choice below.
    DWORD f = (fvf >> (i * 2 + 16)) & 3;
    int n = f == D3DFVF_TEXTUREFORMAT1 ? 1 : f == D3DFVF_TEXTUREFORMAT3 ? 3 : f == D3DFVF_TEXTUREFORMAT4 ? 4 : 2;
    // The float types are numbered one after another, so n floats are D3DDECLTYPE_FLOAT1 + n - 1;
    // for n = 3 that is D3DDECLTYPE_FLOAT3.
    e.push_back({0, off, BYTE(D3DDECLTYPE_FLOAT1 + n - 1), 0, D3DDECLUSAGE_TEXCOORD, BYTE(i)});
    off += WORD(4 * n);
  }
  e.push_back(D3DDECL_END());
  auto* decl = new IDirect3DVertexDeclaration9(e.data());
  d.fvfDecls[fvf] = decl;
  return decl;
}

// How many components an element gives the shader, whatever their storage. Packed colours and the
// four-byte and four-short types fall to the default of 4. The count goes into the program key and
// decides how BuildFixedVertexShader fills up a texture coordinate.
static int ComponentCount(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1:
      return 1;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2:
      return 2;
    case D3DDECLTYPE_FLOAT3:
      return 3;
    default:
      return 4;
  }
}

// Finds the element that feeds an input of the given usage and index, or null when the declaration
// has none. The pointer is into the declaration's own elements and lasts no longer than they do.
static const D3DVERTEXELEMENT9* FindElement(IDirect3DVertexDeclaration9* decl, uint8_t usage, uint8_t index) {
  for (const auto& e : decl->elements()) {
    uint8_t u = e.Usage == D3DDECLUSAGE_POSITIONT ? uint8_t(D3DDECLUSAGE_POSITION) : e.Usage;
    if (u == usage && e.UsageIndex == index) return &e;
  }
  return nullptr;
}

// ---- Keys ----------------------------------------------------------------------

static bool StageUsesTexture(const DWORD* t) {
  // The mask drops the complement and alpha-replicate flags, so an argument such as the texture's
  // complement still counts as reading the texture.
  auto uses = [](DWORD a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  DWORD cop = t[D3DTSS_COLOROP], aop = t[D3DTSS_ALPHAOP];
  // These operations read the texture by themselves, as a bump offset or as a blend weight, even
  // when no argument names it. Without this case the shader would have no sampler for them.
  if (cop == D3DTOP_BUMPENVMAP || cop == D3DTOP_BUMPENVMAPLUMINANCE || cop == D3DTOP_BLENDTEXTUREALPHA ||
      cop == D3DTOP_BLENDTEXTUREALPHAPM || aop == D3DTOP_BLENDTEXTUREALPHA || aop == D3DTOP_BLENDTEXTUREALPHAPM)
    return true;
  // Argument 0 counts only for the two operations with three operands; for the others its state
  // may name the texture without being read.
  bool three = cop == D3DTOP_MULTIPLYADD || cop == D3DTOP_LERP;
  bool threeA = aop == D3DTOP_MULTIPLYADD || aop == D3DTOP_LERP;
  return uses(t[D3DTSS_COLORARG1]) || uses(t[D3DTSS_COLORARG2]) || (three && uses(t[D3DTSS_COLORARG0])) ||
         (aop != D3DTOP_DISABLE &&
          (uses(t[D3DTSS_ALPHAARG1]) || uses(t[D3DTSS_ALPHAARG2]) || (threeA && uses(t[D3DTSS_ALPHAARG0]))));
}

// The stages in use end at the first one whose colour operation is disabled. Stages after it are
// left out even if they are set up, both from the key and from the generated pixel shader, which
// must agree on this count.
static int ActiveStages(const DeviceGL& d) {
  int n = 0;
  while (n < 8 && d.tss[n][D3DTSS_COLOROP] != D3DTOP_DISABLE) n++;
  return n;
}

// The key is written into the kept string's storage, made long enough for
// any key of the declaration first, and cut to its length at the end
// (appended piece by piece, each of its some 150 pieces checked the string's
// room: a tenth of the draws' program selection).
namespace {
// Appends without a bounds check: the caller must have sized the buffer for the longest key. Put
// copies the number's bytes in the machine's own order through memcpy, as the position in the
// buffer is seldom a multiple of four.
struct KeyWriter {
  char* bytes;
  size_t n = 0;
  void Byte(char c) { bytes[n++] = c; }
  void Put(DWORD v) {
    std::memcpy(bytes + n, &v, 4);
    n += 4;
  }
};
}  // namespace

// Writes down each state that changes the text of a generated shader, so equal keys mean equal
// shaders. A state newly read by BuildFixedVertexShader or BuildFixedPixelShader must be added
// here too, or draws would get a program generated for another value of it. A stage that comes
// from a shader file writes nothing; SelectProgram appends the hashes that tell those apart.
void FixedFunctionKey(std::string& k, const DeviceGL& d, IDirect3DVertexDeclaration9* decl) {
  // The vertex part: 3 bytes an element and 114 more at most; the pixel
  // part: 41 bytes a stage and 13 more.
  k.resize(3 * (d.vs ? 0 : decl->elements().size()) + 114 + 8 * 41 + 13);
  // The sum above has to hold the longest key, because the writer does not check. The 114 bytes
  // are the two markers, 8 for lighting and normalising, 8 light types, 28 for seven lighting
  // states, 64 for the eight stages' coordinates and 4 for fog; adding a Put means adding 4 there.
  KeyWriter w{&k[0]};
  if (!d.vs) {
    w.Byte('V');
    for (const auto& e : decl->elements()) {
      w.Byte(char(e.Usage));
      w.Byte(char(e.UsageIndex));
      // Type and offset stay out of the key: the attribute setup converts the stored type before
      // the shader sees it, so vertices that differ only in layout share one program.
      w.Byte(char(ComponentCount(e.Type)));
    }
    w.Byte('|');
    bool lighting = d.rs[D3DRS_LIGHTING] != 0 && FindElement(decl, D3DDECLUSAGE_NORMAL, 0);
    w.Put(lighting);
    // Normals are normalised for texture generation too, lit or not.
    w.Put(d.rs[D3DRS_NORMALIZENORMALS] != 0);
    // The lighting states are written only when lit, so unlit draws that differ in leftover light
    // settings do not each get a program. The lengths still cannot be confused, as the lighting
    // flag comes before them.
    if (lighting) {
      // Only a light's type shapes the shader, with 0 for a light that is off. Colours, positions
      // and ranges are uniforms, so moving a light needs no new program.
      for (int i = 0; i < 8; i++) w.Byte(char(d.lightOn[i] ? DWORD(d.lights[i].Type) : 0u));
      w.Put(d.rs[D3DRS_SPECULARENABLE]);
      w.Put(d.rs[D3DRS_LOCALVIEWER]);
      w.Put(d.rs[D3DRS_COLORVERTEX]);
      w.Put(d.rs[D3DRS_DIFFUSEMATERIALSOURCE]);
      w.Put(d.rs[D3DRS_SPECULARMATERIALSOURCE]);
      w.Put(d.rs[D3DRS_AMBIENTMATERIALSOURCE]);
      w.Put(d.rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    }
    for (int i = 0; i < 8; i++) {
      w.Put(d.tss[i][D3DTSS_TEXCOORDINDEX]);
      w.Put(d.tss[i][D3DTSS_TEXTURETRANSFORMFLAGS]);
    }
    // The 0x10000 bit marks fog as enabled, so that fog enabled with vertex mode zero differs from
    // fog disabled, which is written as 0.
    w.Put(d.rs[D3DRS_FOGENABLE] ? d.rs[D3DRS_FOGVERTEXMODE] | (d.rs[D3DRS_RANGEFOGENABLE] << 8) | 0x10000 : 0);
  }
  if (!d.ps) {
    w.Byte('P');
    int n = ActiveStages(d);
    for (int i = 0; i < n; i++) {
      const DWORD* t = d.tss[i];
      w.Put(t[D3DTSS_COLOROP]);
      w.Put(t[D3DTSS_COLORARG1]);
      w.Put(t[D3DTSS_COLORARG2]);
      w.Put(t[D3DTSS_COLORARG0]);
      w.Put(t[D3DTSS_ALPHAOP]);
      w.Put(t[D3DTSS_ALPHAARG1]);
      w.Put(t[D3DTSS_ALPHAARG2]);
      w.Put(t[D3DTSS_ALPHAARG0]);
      w.Put(t[D3DTSS_RESULTARG]);
      w.Put(t[D3DTSS_TEXTURETRANSFORMFLAGS]);
      // The kind of texture decides between a 2D and a cube sampler, and an empty stage has no
      // sampler at all, so each of the three needs a program of its own.
      w.Byte(char(d.textures[i] ? (d.textures[i]->isCube() ? 2 : 1) : 0));
    }
    w.Put(d.rs[D3DRS_SPECULARENABLE]);
    w.Put(d.rs[D3DRS_FOGENABLE] ? d.rs[D3DRS_FOGTABLEMODE] | (d.rs[D3DRS_FOGVERTEXMODE] << 8) | 0x10000 : 0);
    w.Put(d.rs[D3DRS_ALPHATESTENABLE] != 0);
  }
  // Cuts off the unused room. Without it the bytes left behind from a longer, earlier key would
  // take part in comparisons and hashes.
  k.resize(w.n);
}

// ---- Generated shaders --------------------------------------------------------------

static const char* kFixTail =
    "  gl_Position.y = -gl_Position.y;\n"
    "  gl_Position.xy += kavel_fix.xy * gl_Position.w;\n"
    "  gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n";

// Generates the vertex stage for the current state. Everything in FixedFunctionKey's vertex part
// is decided here in C++ and written out as straight code; what may change without a new program
// is left as uniforms that UploadUniforms fills. The outputs match the inputs that
// BuildFixedPixelShader and the wrapped pixel shaders declare.
std::string BuildFixedVertexShader(const DeviceGL& d, IDirect3DVertexDeclaration9* decl) {
  std::ostringstream s;
  s << "#version 330 core\n";
  const D3DVERTEXELEMENT9* pos = FindElement(decl, D3DDECLUSAGE_POSITION, 0);
  bool rhw = false;
  for (const auto& e : decl->elements())
    if (e.Usage == D3DDECLUSAGE_POSITIONT) rhw = true;
  bool normal = FindElement(decl, D3DDECLUSAGE_NORMAL, 0) != nullptr;
  bool col0 = FindElement(decl, D3DDECLUSAGE_COLOR, 0) != nullptr;
  bool col1 = FindElement(decl, D3DDECLUSAGE_COLOR, 1) != nullptr;
  int texSize[8] = {};
  for (int i = 0; i < 8; i++)
    if (const D3DVERTEXELEMENT9* e = FindElement(decl, D3DDECLUSAGE_TEXCOORD, uint8_t(i)))
      texSize[i] = ComponentCount(e->Type);
  // Lighting needs a normal and untransformed vertices; otherwise the vertex colours go through
  // unchanged, whatever the lighting state says.
  bool lighting = d.rs[D3DRS_LIGHTING] != 0 && normal && !rhw;
  if (pos) s << "in vec4 position0;\n";
  if (normal) s << "in vec3 normal0;\n";
  if (col0) s << "in vec4 color0;\n";
  if (col1) s << "in vec4 color1;\n";
  for (int i = 0; i < 8; i++)
    if (texSize[i]) s << "in vec4 texcoord" << i << ";\n";
  s << "uniform mat4 uWorld, uView, uProj;\nuniform mat4 uTexMat[8];\nuniform vec4 uViewportRhw;\n"
       "uniform vec4 uFogParams;\nuniform vec4 kavel_fix;\nuniform vec4 kavel_clip[6];\n"
       "out float gl_ClipDistance[6];\n"
       "out vec4 vColor0, vColor1, vTex0, vTex1, vTex2, vTex3, vTex4, vTex5, vTex6, vTex7;\n"
       "out float vFog;\nout float vEyeZ;\n";
  if (lighting)
    s << "uniform vec4 uAmbient, uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\nuniform float uMatPower;\n"
         "uniform vec4 uLightPos[8], uLightDir[8], uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8],"
         " uLightAtt[8], uLightSpot[8];\n";
  s << "void main() {\n";
  s << "  vec4 P = " << (pos ? "position0" : "vec4(0.0, 0.0, 0.0, 1.0)") << ";\n";
  s << "  vec4 eye = vec4(0.0, 0.0, 0.0, 1.0);\n  vec3 N = vec3(0.0, 0.0, 1.0);\n  vec4 clip;\n";
  // Screen positions are taken back to clip space: w is the reciprocal of the stored fourth
  // component and everything is multiplied by it, so the later division restores it. In a 640 by
  // 480 viewport at the origin, (320, 240, 0.5, 0.5) gives w = 2, the centre (0, 0) and clip (0,
  // 0, 1, 2).
  if (rhw) {
    s << "  float w = P.w != 0.0 ? 1.0 / P.w : 1.0;\n"
         "  vec2 ndc = vec2((P.x - uViewportRhw.x) / uViewportRhw.z * 2.0 - 1.0,"
         " 1.0 - (P.y - uViewportRhw.y) / uViewportRhw.w * 2.0);\n"
         "  clip = vec4(ndc * w, P.z * w, w);\n  eye.z = w;\n";
    // Clip planes do not apply to transformed vertices, but the outputs are declared, so each gets
    // a positive distance that keeps the vertex.
    s << "  for (int i = 0; i < 6; i++) gl_ClipDistance[i] = 1.0;\n";
  } else {
    // The distances are measured in world space here, while a shader file's vertices are measured
    // in clip space by WrapVertexShaderSource. The planes must therefore be given in the space
    // that suits the kind of vertex shader in use.
    s << "  vec4 wp = uWorld * vec4(P.xyz, 1.0);\n  eye = uView * wp;\n  clip = uProj * eye;\n"
         "  for (int i = 0; i < 6; i++) gl_ClipDistance[i] = dot(wp, kavel_clip[i]);\n";
    if (normal) {
      s << "  N = mat3(uView * uWorld) * normal0;\n";
      if (d.rs[D3DRS_NORMALIZENORMALS] || lighting) s << "  N = normalize(N);\n";
    }
  }
  s << "  vec4 diffuse = " << (col0 ? "color0" : "vec4(1.0)") << ";\n";
  s << "  vec4 specular = " << (col1 ? "color1" : "vec4(0.0)") << ";\n";
  if (lighting) {
    // Chooses where a material colour comes from. A vertex colour is used only when colour
    // vertices are on, the state names it and the declaration has it; in any other case it falls
    // back to the material's uniform, so the text never names an undeclared input.
    auto src = [&](D3DRENDERSTATETYPE st, const char* mat) -> std::string {
      if (!d.rs[D3DRS_COLORVERTEX]) return mat;
      DWORD v = d.rs[st];
      if (v == D3DMCS_COLOR1 && col0) return "color0";
      if (v == D3DMCS_COLOR2 && col1) return "color1";
      return mat;
    };
    s << "  vec4 Md = " << src(D3DRS_DIFFUSEMATERIALSOURCE, "uMatDiffuse") << ";\n";
    s << "  vec4 Ma = " << src(D3DRS_AMBIENTMATERIALSOURCE, "uMatAmbient") << ";\n";
    s << "  vec4 Ms = " << src(D3DRS_SPECULARMATERIALSOURCE, "uMatSpecular") << ";\n";
    s << "  vec4 Me = " << src(D3DRS_EMISSIVEMATERIALSOURCE, "uMatEmissive") << ";\n";
    s << "  vec3 amb = uAmbient.rgb, dif = vec3(0.0), spe = vec3(0.0);\n";
    s << "  vec3 V = " << (d.rs[D3DRS_LOCALVIEWER] ? "normalize(-eye.xyz)" : "vec3(0.0, 0.0, -1.0)") << ";\n";
    for (int i = 0; i < 8; i++) {
      if (!d.lightOn[i]) continue;
      D3DLIGHTTYPE t = d.lights[i].Type;
      s << "  {\n    vec3 L; float att = 1.0;\n";
      // A directional light has no position or attenuation, so its block uses neither uLightPos
      // nor uLightAtt. The linker may then drop those uniforms, and their locations become -1.
      if (t == D3DLIGHT_DIRECTIONAL) {
        s << "    L = -normalize(mat3(uView) * uLightDir[" << i << "].xyz);\n";
      } else {
        // The position goes to camera space, where eye already is. The attenuation vector holds
        // the range in x and the constant, linear and quadratic factors in y, z and w: with
        // factors 1, 0.1 and 0 a vertex 10 units away gets 1 / (1 + 1) = 0.5, and past the range
        // nothing.
        s << "    vec3 lp = (uView * vec4(uLightPos[" << i << "].xyz, 1.0)).xyz - eye.xyz;\n"
          << "    float dist = length(lp);\n    L = lp / max(dist, 1e-6);\n"
          << "    vec4 a = uLightAtt[" << i << "];\n"
          << "    att = dist > a.x ? 0.0 : 1.0 / max(a.y + a.z * dist + a.w * dist * dist, 1e-6);\n";
        // The spot vector holds cosines of half angles, so a larger value is nearer the axis: full
        // light above sp.x, none at or below sp.y, and between them the share of the way raised to
        // the falloff. With x = 0.9, y = 0.5, falloff 1 and rho = 0.7 the factor is 0.5.
        if (t == D3DLIGHT_SPOT)
          s << "    vec4 sp = uLightSpot[" << i << "];\n"
            << "    float rho = dot(-L, normalize(mat3(uView) * uLightDir[" << i << "].xyz));\n"
            << "    att *= rho > sp.x ? 1.0 : rho <= sp.y ? 0.0 : pow(max((rho - sp.y) / max(sp.x - sp.y, 1e-6), 0.0), sp.z);\n";
      }
      s << "    float nl = max(dot(N, L), 0.0);\n"
        << "    dif += att * nl * uLightDiffuse[" << i << "].rgb;\n"
        << "    amb += att * uLightAmbient[" << i << "].rgb;\n";
      if (d.rs[D3DRS_SPECULARENABLE])
        s << "    if (nl > 0.0) spe += att * pow(max(dot(N, normalize(L + V)), 0.0), uMatPower) * uLightSpecular[" << i
          << "].rgb;\n";
      s << "  }\n";
    }
    // The alpha comes from the diffuse source alone, as the sums of light are made of colours
    // only. Both results are clamped here because the stages that follow take them as colours from
    // 0 to 1.
    s << "  vColor0 = vec4(clamp(Me.rgb + Ma.rgb * amb + Md.rgb * dif, 0.0, 1.0), Md.a);\n";
    s << "  vColor1 = vec4(clamp(Ms.rgb * spe, 0.0, 1.0), specular.a);\n";
  } else {
    s << "  vColor0 = diffuse;\n  vColor1 = specular;\n";
  }
  // Texture coordinates per stage.
  for (int i = 0; i < 8; i++) {
    // The state packs two things: the high half says whether the coordinate is generated, the low
    // half which of the vertex's sets is read. Stage 1 with value 0 reads texcoord0 again. A set
    // that the vertex lacks leaves (0, 0, 0, 1).
    DWORD tci = d.tss[i][D3DTSS_TEXCOORDINDEX];
    DWORD gen = tci & 0xFFFF0000u;
    int set = int(tci & 0xFFFF);
    s << "  {\n    vec4 t = vec4(0.0, 0.0, 0.0, 1.0);\n";
    if (gen == D3DTSS_TCI_CAMERASPACEPOSITION) {
      s << "    t = vec4(eye.xyz, 1.0);\n";
    } else if (gen == D3DTSS_TCI_CAMERASPACENORMAL) {
      s << "    t = vec4(N, 1.0);\n";
    } else if (gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
      s << "    t = vec4(reflect(normalize(eye.xyz), N), 1.0);\n";
    } else if (set < 8 && texSize[set]) {
      // Missing components: the one after the last given is 1 (so that a
      // 2D coordinate is translated by the third matrix row).
      switch (texSize[set]) {
        case 1:
          s << "    t = vec4(texcoord" << set << ".x, 1.0, 0.0, 0.0);\n";
          break;
        case 2:
          s << "    t = vec4(texcoord" << set << ".xy, 1.0, 0.0);\n";
          break;
        case 3:
          s << "    t = vec4(texcoord" << set << ".xyz, 1.0);\n";
          break;
        default:
          s << "    t = texcoord" << set << ";\n";
      }
    }
    // Only the low byte counts here, as the projected flag lies above it; the division for that
    // flag is done by the pixel shader. Transformed vertices skip the matrix.
    if ((d.tss[i][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF) != D3DTTFF_DISABLE && !rhw)
      s << "    t = uTexMat[" << i << "] * t;\n";
    s << "    vTex" << i << " = t;\n  }\n";
  }
  // Fog.
  s << "  vEyeZ = " << (rhw ? "w" : "eye.z") << ";\n";
  if (d.rs[D3DRS_FOGENABLE] && d.rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !rhw) {
    // Range fog measures the straight distance to the eye, the other kind only the depth. At eye
    // position (3, 0, 4) the first gives 5 and the second 4, so range fog does not change as the
    // view turns.
    s << "  float fd = " << (d.rs[D3DRS_RANGEFOGENABLE] ? "length(eye.xyz)" : "abs(eye.z)") << ";\n";
    switch (d.rs[D3DRS_FOGVERTEXMODE]) {
      case D3DFOG_EXP:
        s << "  vFog = clamp(exp(-uFogParams.z * fd), 0.0, 1.0);\n";
        break;
      case D3DFOG_EXP2:
        s << "  vFog = clamp(exp(-(uFogParams.z * fd) * (uFogParams.z * fd)), 0.0, 1.0);\n";
        break;
      default:
        // Linear fog: y is the end and w is 1 / (end - start). With start 10 and end 110, distance
        // 60 gives (110 - 60) * 0.01 = 0.5; 1 means no fog.
        s << "  vFog = clamp((uFogParams.y - fd) * uFogParams.w, 0.0, 1.0);\n";
    }
  } else {
    // Without vertex fog the factor is the alpha of the second colour, where an application may
    // supply its own, or 1 for no fog.
    s << "  vFog = " << (col1 ? "color1.a" : "1.0") << ";\n";
  }
  s << "  gl_Position = clip;\n" << kFixTail << "}\n";
  return s.str();
}

// The GLSL expression for one stage argument. The result is a name, a vec4 call or a bracketed
// term, so Op can join arguments with operators without brackets of its own.
static std::string Arg(DWORD a, int stage, bool alpha) {
  std::string v;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      v = "vColor0";
      break;
    case D3DTA_CURRENT:
      v = "cur";
      break;
    case D3DTA_TEXTURE:
      v = "tex" + std::to_string(stage);
      break;
    case D3DTA_TFACTOR:
      v = "uTFactor";
      break;
    case D3DTA_SPECULAR:
      v = "vColor1";
      break;
    case D3DTA_TEMP:
      v = "temp";
      break;
    case D3DTA_CONSTANT:
      v = "uStageConst[" + std::to_string(stage) + "]";
      break;
    default:
      v = "cur";
  }
  // The complement is taken before the alpha is spread, so both flags together give 1 - alpha in
  // each component. For an alpha argument the spreading is left out, as only the result's alpha is
  // used there.
  if (a & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  if ((a & D3DTA_ALPHAREPLICATE) && !alpha) v = "vec4(" + v + ".a)";
  return v;
}

// The GLSL expression for a stage operation on whole vec4 values. It is called once for colour and
// once for alpha, and the caller clamps each result and picks rgb from one and a from the other.
// Results may therefore leave the range 0 to 1 here, as with the factor 4 of D3DTOP_MODULATE4X.
static std::string Op(DWORD op, const std::string& a1, const std::string& a2, const std::string& a0, int stage) {
  std::string t = "tex" + std::to_string(stage);
  switch (op) {
    case D3DTOP_SELECTARG1:
      return a1;
    case D3DTOP_SELECTARG2:
      return a2;
    case D3DTOP_MODULATE:
      return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
      return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X:
      return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD:
      return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
      return a1 + " + " + a2 + " - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X:
      return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
    case D3DTOP_SUBTRACT:
      return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
      return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA:
      // In the blends mix(x, y, w) gives x at weight 0, so argument 2 comes first: a weight of 1
      // selects argument 1. D3DTOP_LERP below follows the same order with argument 0 as the
      // weight.
      return "mix(" + a2 + ", " + a1 + ", vColor0.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
      return "mix(" + a2 + ", " + a1 + ", " + t + ".a)";
    case D3DTOP_BLENDFACTORALPHA:
      return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM:
      return a1 + " + " + a2 + " * (1.0 - " + t + ".a)";
    case D3DTOP_BLENDCURRENTALPHA:
      return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
      return "vec4(" + a1 + ".rgb + " + a1 + ".a * " + a2 + ".rgb, " + a1 + ".a)";
    case D3DTOP_MODULATECOLOR_ADDALPHA:
      return "vec4(" + a1 + ".rgb * " + a2 + ".rgb + vec3(" + a1 + ".a), " + a1 + ".a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      return "vec4((1.0 - " + a1 + ".a) * " + a2 + ".rgb + " + a1 + ".rgb, " + a1 + ".a)";
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return "vec4((vec3(1.0) - " + a1 + ".rgb) * " + a2 + ".rgb + vec3(" + a1 + ".a), " + a1 + ".a)";
    case D3DTOP_DOTPRODUCT3:
      // The inputs are unpacked from 0..1 to -1..1 before the product, and the scalar fills all
      // four components. For two normals stored as (0.5, 0.5, 1) each unpacks to (0, 0, 1) and the
      // result is 1.
      return "vec4(dot(" + a1 + ".rgb * 2.0 - 1.0, " + a2 + ".rgb * 2.0 - 1.0))";
    case D3DTOP_MULTIPLYADD:
      return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP:
      return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    case D3DTOP_BUMPENVMAP:
    case D3DTOP_BUMPENVMAPLUMINANCE:
      return "cur";
    default:
      return a1 + " * " + a2;
  }
}

// Generates the pixel stage. Each active stage turns into a block that reads `cur`, `temp` and its
// own texture and writes one of the two registers; specular, fog and the alpha test then act on
// what `cur` holds after the last one.
std::string BuildFixedPixelShader(const DeviceGL& d) {
  std::ostringstream s;
  s << "#version 330 core\n"
       "in vec4 vColor0, vColor1, vTex0, vTex1, vTex2, vTex3, vTex4, vTex5, vTex6, vTex7;\n"
       "in float vFog;\nin float vEyeZ;\n"
       "uniform vec4 uTFactor;\nuniform vec4 uStageConst[8];\nuniform vec4 uFogColor;\nuniform vec4 uFogParams;\n"
       "uniform vec4 uBumpMat[8];\nuniform vec4 kavel_alpha;\n"
       "layout(location = 0) out vec4 oC0;\n";
  int n = ActiveStages(d);
  for (int i = 0; i < n; i++) {
    // The test is the same as the one before the sampling below. If they differed, the text would
    // sample an undeclared sampler or declare one that is not read.
    if (!StageUsesTexture(d.tss[i]) || !d.textures[i]) continue;
    s << "uniform " << (d.textures[i]->isCube() ? "samplerCube" : "sampler2D") << " s" << i << ";\n";
  }
  s << "void main() {\n  vec4 cur = vColor0;\n  vec4 temp = vec4(0.0);\n  vec2 bump = vec2(0.0);\n";
  for (int i = 0; i < n; i++) {
    const DWORD* t = d.tss[i];
    std::string tex = "tex" + std::to_string(i);
    std::string tc = "vTex" + std::to_string(i);
    DWORD ttff = t[D3DTSS_TEXTURETRANSFORMFLAGS];
    bool usesTex = StageUsesTexture(t);
    // A stage whose arguments name a texture while none is set reads opaque white, so a modulation
    // with it changes nothing.
    s << "  vec4 " << tex << " = vec4(1.0);\n";
    if (usesTex && d.textures[i]) {
      std::string coord;
      if (d.textures[i]->isCube()) {
        coord = tc + ".xyz";
      } else {
        coord = tc + ".xy";
        // The projected flag divides by the last component the transform gives: with a count of 3
        // the coordinate becomes xy / z, with 4 it becomes xy / w. A count below 2 leaves no
        // component to divide by and is sampled as it is.
        if ((ttff & D3DTTFF_PROJECTED) && (ttff & 0xFF) >= 2) {
          const char* comp[] = {"x", "x", "y", "z", "w"};
          coord = "(" + tc + ".xy / " + tc + "." + comp[ttff & 0xFF] + ")";
        }
        coord += " + bump";
      }
      s << "  " << tex << " = texture(s" << i << ", " << coord << ");\n";
    }
    // The offset is cleared after each stage has sampled, so a bump stage moves only the
    // coordinates of the stage right after it.
    s << "  bump = vec2(0.0);\n";
    DWORD cop = t[D3DTSS_COLOROP], aop = t[D3DTSS_ALPHAOP];
    if (cop == D3DTOP_BUMPENVMAP || cop == D3DTOP_BUMPENVMAPLUMINANCE) {
      // The next stage's coordinates move by the bump matrix times (du, dv).
      s << "  bump = vec2(uBumpMat[" << i << "].x * " << tex << ".r + uBumpMat[" << i << "].z * " << tex << ".g, "
        << "uBumpMat[" << i << "].y * " << tex << ".r + uBumpMat[" << i << "].w * " << tex << ".g);\n";
      // A bump stage only sets the offset. Skipping the rest keeps `cur` as the stage before left
      // it, for the next stage to combine with.
      continue;
    }
    std::string c = Op(cop, Arg(t[D3DTSS_COLORARG1], i, false), Arg(t[D3DTSS_COLORARG2], i, false),
                       Arg(t[D3DTSS_COLORARG0], i, false), i);
    std::string a = aop == D3DTOP_DISABLE ? "cur"
                                          : Op(aop, Arg(t[D3DTSS_ALPHAARG1], i, true), Arg(t[D3DTSS_ALPHAARG2], i, true),
                                               Arg(t[D3DTSS_ALPHAARG0], i, true), i);
    std::string dst = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP ? "temp" : "cur";
    // Both parts are worked out into locals before the register is written, so the alpha operation
    // still reads the previous value of `cur` and not the colour just made. The braces let every
    // stage reuse the names rc and ra.
    s << "  { vec4 rc = clamp(" << c << ", 0.0, 1.0);\n    vec4 ra = clamp(" << a << ", 0.0, 1.0);\n"
      << "    " << dst << " = vec4(rc.rgb, ra.a); }\n";
  }
  s << "  vec4 col = cur;\n";
  // Specular is added before the fog, so distant highlights fade into the fog colour along with
  // the rest.
  if (d.rs[D3DRS_SPECULARENABLE]) s << "  col.rgb = clamp(col.rgb + vColor1.rgb, 0.0, 1.0);\n";
  if (d.rs[D3DRS_FOGENABLE]) {
    DWORD table = d.rs[D3DRS_FOGTABLEMODE];
    // Table fog is worked out for each fragment from vEyeZ and takes precedence over the factor
    // from the vertices, which is used only when no table mode is set.
    if (table != D3DFOG_NONE) {
      s << "  float fd = abs(vEyeZ);\n  float f;\n";
      if (table == D3DFOG_EXP)
        s << "  f = exp(-uFogParams.z * fd);\n";
      else if (table == D3DFOG_EXP2)
        s << "  f = exp(-(uFogParams.z * fd) * (uFogParams.z * fd));\n";
      else
        s << "  f = (uFogParams.y - fd) * uFogParams.w;\n";
      s << "  f = clamp(f, 0.0, 1.0);\n";
    } else {
      s << "  float f = clamp(vFog, 0.0, 1.0);\n";
    }
    // mix goes from the fog colour at 0 to the fragment's own at 1, matching the factor's sense of
    // 1 for no fog. Alpha is untouched.
    s << "  col.rgb = mix(uFogColor.rgb, col.rgb, f);\n";
  }
  s << "  oC0 = col;\n";
  // Without the alpha test the shader never discards, so that the driver may
  // test depth before shading (a software rasteriser then skips the texture
  // work of hidden fragments).
  if (d.rs[D3DRS_ALPHATESTENABLE])
    s << "  if (kavel_alpha.x > 0.5) {\n"
       "    float a = floor(col.a * 255.0 + 0.5), r = kavel_alpha.y; int f = int(kavel_alpha.x + 0.5);\n"
       "    bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||"
       " (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);\n"
       "    if (!pass) discard;\n  }\n";
  s << "}\n";
  return s.str();
}

// The standard varyings are declared here, so that a file shader writes only
// those it needs and the others keep their defaults.
static const char* kVaryings =
    "vec4 vColor0, vColor1, vTex0, vTex1, vTex2, vTex3, vTex4, vTex5, vTex6, vTex7;\n";

// A shader file's main() runs as kavel_main inside a main() that gives every
// output its default first and ends with `tail`.
static std::string WrapVertexBody(const char* declarations, const std::string& body, const std::string& tail) {
  // The define lets a shader file write c[n] for the constant registers while the uniform keeps
  // the name that FindProgramInputs asks for.
  std::string s = "#version 330 core\nuniform vec4 kavel_vc[256];\n#define c kavel_vc\n";
  s += std::string("out ") + kVaryings + "out float vFog;\n" + declarations;
  // The file's own main is renamed by the preprocessor, which leaves its text as it is. Restarting
  // the line count makes the driver's error messages give lines of the shader file and not of the
  // wrapped text.
  s += "#define main kavel_main\n#line 1\n";
  s += body;
  s += "\n#undef main\nvoid main() {\n"
       "  vColor0 = vec4(1.0); vColor1 = vec4(0.0); vFog = 1.0;\n"
       "  vTex0 = vTex1 = vTex2 = vTex3 = vTex4 = vTex5 = vTex6 = vTex7 = vec4(0.0, 0.0, 0.0, 1.0);\n"
       "  kavel_main();\n";
  s += tail;
  s += "}\n";
  return s;
}

// The distances are taken from gl_Position before kFixTail changes it, so the clip planes apply to
// the position as the file's code wrote it. vEyeZ is the clip w, which table fog in a generated
// pixel shader uses as the depth.
std::string WrapVertexShaderSource(const std::string& body) {
  return WrapVertexBody(
      "uniform vec4 kavel_fix;\nuniform vec4 kavel_clip[6];\nout float gl_ClipDistance[6];\nout float vEyeZ;\n", body,
      std::string("  vEyeZ = gl_Position.w;\n"
                  "  for (int i = 0; i < 6; i++) gl_ClipDistance[i] = dot(gl_Position, kavel_clip[i]);\n") +
          kFixTail);
}

// For vertex processing the position is handed out as the shader wrote it, without the flip, the
// half-pixel shift or the depth change, since it is stored by transform feedback and not
// rasterised.
std::string WrapProcessVertexSource(const std::string& body) {
  return WrapVertexBody("out vec4 kavel_oPos;\n", body, "  kavel_oPos = gl_Position;\n");
}

// The alpha test is always part of the text here and switched by the uniform, unlike in the
// generated shader. One program therefore serves a file shader with the test on or off:
// kavel_alpha.x is 0 when off, else the comparison's number from 1 to 8, and number 1 passes
// nothing.
std::string WrapPixelShaderSource(const std::string& body) {
  std::string s =
      "#version 330 core\n"
      "uniform vec4 kavel_pc[32];\n#define c kavel_pc\nuniform vec4 kavel_alpha;\n"
      "layout(location = 0) out vec4 oC0;\n";
  s += std::string("in ") + kVaryings + "in float vFog;\n";
  s += "#define main kavel_main\n#line 1\n";
  s += body;
  s += "\n#undef main\nvoid main() {\n  kavel_main();\n"
       "  if (kavel_alpha.x > 0.5) {\n"
       "    float a = floor(clamp(oC0.a, 0.0, 1.0) * 255.0 + 0.5), r = kavel_alpha.y; int f = int(kavel_alpha.x + 0.5);\n"
       "    bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||"
       " (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);\n"
       "    if (!pass) discard;\n  }\n}\n";
  return s;
}

// Returns 0 on failure after deleting the shader object, so the caller has nothing to free; the
// driver's message goes into `log` if one is given, cut to the buffer. On success the caller owns
// the shader.
GLuint CompileGLShader(GLenum type, const std::string& source, std::string* log) {
  GLuint sh = glCreateShader(type);
  const char* src = source.c_str();
  glShaderSource(sh, 1, &src, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    if (log) {
      char buf[2048] = {};
      glGetShaderInfoLog(sh, sizeof buf, nullptr, buf);
      *log = buf;
    }
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

// ---- Program cache -------------------------------------------------------------------

// ---- Program binaries kept between runs ------------------------------------------------
//
// A file per program, "<folder>/<16 hex digits>.bin", named by a 64-bit FNV-1a
// hash of the driver's name and version and of the program's sources (and its
// stored outputs); its contents: "KVPB", the record version 1, the driver's
// binary format, the whole hash again, the binary's length and a 32-bit
// FNV-1a of it, then the binary (all numbers 32-bit little-endian but the
// hash, 64-bit). The file is written beside and renamed into place, so a
// reader meets a whole file or none.

namespace {

constexpr uint32_t kBinaryVersion = 1;
// The record's 28 bytes in file order: mark, version, format, hash, length and checksum.
// LoadProgramBinary and SaveProgramBinary both count on this size and order, so a change of layout
// needs a new kBinaryVersion too.
constexpr size_t kBinaryHeader = 4 + 4 + 4 + 8 + 4 + 4;
constexpr uint64_t kMaxBinaryBytes = 64ull * 1024 * 1024;

uint64_t Fnv64(uint64_t h, const std::string& text) {
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  // The hash can be continued: the value returned is passed in as `h` for the next text, and the
  // order of the texts matters.
  return (h ^ 0xFF) * 1099511628211ull;  // a separator, so that "ab"+"c" differs from "a"+"bc"
}

uint32_t Fnv32(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// The driver's name and version, as the GL context tells them.
std::string DriverText() {
  std::string text;
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
    const GLubyte* part = glGetString(name);
    // A part the driver does not give counts as empty, and the line break is still added, so the
    // four parts keep their places.
    text += part ? reinterpret_cast<const char*>(part) : "";
    text += '\n';
  }
  return text;
}

// Names the binary's file. The driver's texts go in because a binary is only of use to the driver
// that made it: after a driver change the hash differs, no file is found and the program is
// compiled again. The feedback names go in since the same sources linked with other stored outputs
// are another program.
uint64_t ProgramHash(const std::string& vs, const std::string& fs, const std::vector<std::string>* feedback) {
  uint64_t h = 14695981039346656037ull;
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
    const GLubyte* text = glGetString(name);
    h = Fnv64(h, text ? reinterpret_cast<const char*>(text) : "");
  }
  h = Fnv64(Fnv64(h, vs), fs);
  if (feedback)
    for (const std::string& n : *feedback) h = Fnv64(h, n);
  return h;
}

// Covers the sources alone. SelectProgram compares it with the hash of a program built ahead in
// the same run, so the driver need not be part of it.
uint64_t ProgramSourcesHash(const std::string& vs, const std::string& fs) {
  return Fnv64(Fnv64(14695981039346656037ull, vs), fs);
}

std::string BinaryPath(const std::string& folder, uint64_t hash) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.bin", static_cast<unsigned long long>(hash));
  return folder + "/" + name;
}

// A program made from its kept binary, or 0 (no file, a damaged one, or one
// the driver refuses).
GLuint LoadProgramBinary(const std::string& folder, uint64_t hash) {
  std::vector<uint8_t> file;
  // The limit keeps an oversized file from being taken in, and the size test makes sure that the
  // whole header is there before its fields are read.
  if (!le::read_file(BinaryPath(folder, hash), file, kMaxBinaryBytes + kBinaryHeader) || file.size() < kBinaryHeader)
    return 0;
  le::Reader in(file.data(), file.size());
  char magic[4];
  in.bytes(magic, 4);
  const uint32_t version = in.u32(), format = in.u32();
  const uint64_t lo = in.u32(), hi = in.u32();
  const uint32_t length = in.u32(), sum = in.u32();
  // Every field is checked before the bytes go to the driver. Comparing the full hash catches a
  // file that was renamed, the length one that was cut or extended, and the checksum one whose
  // contents changed.
  if (std::memcmp(magic, "KVPB", 4) != 0 || version != kBinaryVersion || (lo | hi << 32) != hash ||
      length != file.size() - kBinaryHeader || Fnv32(file.data() + kBinaryHeader, length) != sum)
    return 0;
  GLuint program = glCreateProgram();
  glProgramBinary(program, GLenum(format), file.data() + kBinaryHeader, GLsizei(length));
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  // A driver may refuse its own earlier binary; the result is then 0 as for a file that is not
  // there, and BuildProgramIn goes on to compile the sources.
  if (!ok) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Fetches the linked program's binary and writes it with its header. False means only that nothing
// was kept: the program itself stays usable, and the next run compiles it again.
bool SaveProgramBinary(const std::string& folder, uint64_t hash, GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  // A length of 0 is what a driver without binary support reports. The upper limit is the one
  // LoadProgramBinary applies, so no file is written that could not be read back.
  if (length <= 0 || uint64_t(length) > kMaxBinaryBytes) return false;
  std::vector<uint8_t> file(kBinaryHeader + size_t(length));
  GLenum format = 0;
  GLsizei written = 0;
  glGetProgramBinary(program, length, &written, &format, file.data() + kBinaryHeader);
  if (written <= 0 || written > length) return false;
  // The driver may write less than it announced, so the buffer is cut to the real length before
  // the length and checksum are stored; the reader compares that length with the file's size.
  file.resize(kBinaryHeader + size_t(written));
  uint8_t* at = file.data();
  std::memcpy(at, "KVPB", 4);
  le::store_u32(at + 4, kBinaryVersion);
  le::store_u32(at + 8, uint32_t(format));
  le::store_u32(at + 12, uint32_t(hash));
  le::store_u32(at + 16, uint32_t(hash >> 32));
  le::store_u32(at + 20, uint32_t(written));
  le::store_u32(at + 24, Fnv32(file.data() + kBinaryHeader, size_t(written)));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Beside it under a name no file had: two games sharing a folder never
  // write into one file, and none writes through a link or into a pipe.
  return WriteFileAnew(BinaryPath(folder, hash), file);
}

}  // namespace

uint64_t SourceHash(const std::string& text) { return Fnv64(14695981039346656037ull, text); }

// The uniform and attribute places of a linked program, and its samplers set.
static void FindProgramInputs(GLProgram& p);

// `fs` 0 links the vertex shader alone; `feedback` names the outputs stored
// by transform feedback, back to back.
static bool LinkProgram(GLProgram& p, GLuint vs, GLuint fs, std::string& why,
                        const std::vector<std::string>* feedback = nullptr, bool retrievable = false) {
  p.program = glCreateProgram();
  // This hint and the feedback outputs below take effect at the link, so both must be set before
  // glLinkProgram.
  if (retrievable) glProgramParameteri(p.program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  glAttachShader(p.program, vs);
  if (fs) glAttachShader(p.program, fs);
  if (feedback) {
    std::vector<const char*> names;
    for (const std::string& n : *feedback) names.push_back(n.c_str());
    glTransformFeedbackVaryings(p.program, GLsizei(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
  }
  glLinkProgram(p.program);
  // Once detached, a shader can be deleted and its memory freed while the linked program lives on;
  // a shader that is still attached would be kept by GL until the program goes.
  glDetachShader(p.program, vs);
  if (fs) glDetachShader(p.program, fs);
  GLint ok = 0;
  glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {};
    glGetProgramInfoLog(p.program, sizeof buf, nullptr, buf);
    why = std::string("link: ") + buf;
    glDeleteProgram(p.program);
    p.program = 0;
    return false;
  }
  FindProgramInputs(p);
  return true;
}

// A program of the given sources: from its kept binary when the device keeps
// them and one is there, else compiled (`vs`/`fs` nonzero: the shaders already
// compiled from those sources) and linked, and its binary kept.
// (Any thread whose current context shares the device's objects: it touches
// nothing of the device but `stats`.)
static bool BuildProgramIn(const std::string& binaryFolder, D3DProgramCacheStats& stats, GLProgram& p,
                           const std::string& vsSource, GLuint vs, const std::string& fsSource, GLuint fs,
                           bool vertexOnly, std::string& why, const std::vector<std::string>* feedback = nullptr) {
  uint64_t hash = 0;
  if (!binaryFolder.empty()) {
    // For a program with a vertex shader only, the pixel source is replaced by an empty text, so
    // whatever the caller passed there does not change the hash.
    hash = ProgramHash(vsSource, vertexOnly ? std::string() : fsSource, feedback);
    if (GLuint program = LoadProgramBinary(binaryFolder, hash)) {
      p.program = program;
      // A program from a binary needs the same work as a linked one: its locations are asked for
      // and its samplers tied to their units.
      FindProgramInputs(p);
      stats.binaryLoads++;
      return true;
    }
  }
  std::string log;
  const GLuint v = vs ? vs : CompileGLShader(GL_VERTEX_SHADER, vsSource, &log);
  const GLuint f = vertexOnly ? 0 : fs ? fs : CompileGLShader(GL_FRAGMENT_SHADER, fsSource, &log);
  bool ok = v && (vertexOnly || f);
  if (!ok) why = (v ? "pixel shader: " : "vertex shader: ") + log;
  if (ok) ok = LinkProgram(p, v, f, why, feedback, !binaryFolder.empty());
  // Only shaders compiled here are deleted. The ones passed in belong to the caller's shader
  // objects, which may be linked into further programs.
  if (v && !vs) glDeleteShader(v);
  if (f && !fs) glDeleteShader(f);
  if (ok && !binaryFolder.empty() && SaveProgramBinary(binaryFolder, hash, p.program)) stats.binarySaves++;
  return ok;
}

static bool BuildProgram(DeviceGL& gl, GLProgram& p, const std::string& vsSource, GLuint vs,
                         const std::string& fsSource, GLuint fs, bool vertexOnly, std::string& why,
                         const std::vector<std::string>* feedback = nullptr) {
  return BuildProgramIn(gl.binaryFolder, gl.stats, p, vsSource, vs, fsSource, fs, vertexOnly, why, feedback);
}

// Builds one listed program from its stored sources, on the worker's thread or the device's own.
// It works only on `b`, statistics included, so it needs no lock; StoreBuilt adds the result to
// the device afterwards.
void BuildListedProgram(ProgramBuild& b) {
  std::string why;
  if (!BuildProgramIn(b.folder, b.stats, b.program, b.vs, 0, b.fs, 0, false, why)) return;
  // The key ends with the two shader hashes that SelectProgram appended, 8 bytes each, vertex
  // first. The key must therefore have at least 16 bytes, which ListedBuilds checks.
  std::memcpy(&b.program.vsHash, b.key.data() + b.key.size() - 16, 8);
  std::memcpy(&b.program.psHash, b.key.data() + b.key.size() - 8, 8);
  b.program.sourcesHash = ProgramSourcesHash(b.vs, b.fs);
  // The sources came from a file, so they may no longer be what the state gives today.
  // SelectProgram compares them at the program's first use and builds it anew if they differ.
  b.program.checked = false;
  b.program.listedUnder = b.list;
}

static void FindProgramInputs(GLProgram& p) {
  // A program linked anew has its effect parameters' locations asked again.
  p.namedLocations.clear();
  p.extraLocations.clear();
  p.extraOwner = nullptr;
  GLint n = 0;
  glGetProgramiv(p.program, GL_ACTIVE_ATTRIBUTES, &n);
  for (GLint i = 0; i < n; i++) {
    char name[64];
    GLint size;
    GLenum type;
    glGetActiveAttrib(p.program, GLuint(i), sizeof name, nullptr, &size, &type, name);
    uint8_t usage, index;
    // Built-in inputs and names that match no usage are passed over here, so SetupAttributes does
    // not meet them.
    if (ParseAttributeName(name, usage, index))
      p.attributes.push_back({glGetAttribLocation(p.program, name), usage, index});
  }
  // A uniform that the program does not have, or that the linker dropped as unread, gives -1.
  // UploadUniforms takes that as the sign to skip the value, so no list of which program uses what
  // is needed.
  auto loc = [&](const char* n) { return glGetUniformLocation(p.program, n); };
  p.vsConst = loc("kavel_vc");
  p.psConst = loc("kavel_pc");
  // The constant arrays' active sizes (the linker drops the registers past
  // the last one the shaders read).
  GLint uniforms = 0;
  glGetProgramiv(p.program, GL_ACTIVE_UNIFORMS, &uniforms);
  for (GLint i = 0; i < uniforms; i++) {
    char name[64];
    GLint size = 0;
    GLenum type;
    glGetActiveUniform(p.program, GLuint(i), sizeof name, nullptr, &size, &type, name);
    // Drivers report an array with or without "[0]" at the end, so both spellings are accepted.
    // The size is capped at the registers the device keeps, since SendConstants reads that many
    // from its arrays.
    if (std::strcmp(name, "kavel_vc[0]") == 0 || std::strcmp(name, "kavel_vc") == 0)
      p.vsConstCount = std::min(size, 256);
    if (std::strcmp(name, "kavel_pc[0]") == 0 || std::strcmp(name, "kavel_pc") == 0)
      p.psConstCount = std::min(size, 32);
  }
  // Finds out whether an array's elements lie at consecutive locations, by asking for the last
  // one: with 40 registers from location 5 it must be at 44. Only then may SendConstants start in
  // the middle of the array. Unknown sizes give false.
  auto runs = [&](const char* array, GLint base, int count) {
    if (base < 0 || count <= 0) return false;
    const std::string last = std::string(array) + "[" + std::to_string(count - 1) + "]";
    return loc(last.c_str()) == base + count - 1;
  };
  p.vsConstRuns = runs("kavel_vc", p.vsConst, p.vsConstCount);
  p.psConstRuns = runs("kavel_pc", p.psConst, p.psConstCount);
  p.fix = loc("kavel_fix");
  p.clipPlanes = loc("kavel_clip");
  p.world = loc("uWorld");
  p.view = loc("uView");
  p.proj = loc("uProj");
  p.texMat = loc("uTexMat");
  p.viewportRhw = loc("uViewportRhw");
  p.tfactor = loc("uTFactor");
  p.stageConst = loc("uStageConst");
  p.fogColor = loc("uFogColor");
  p.fogParams = loc("uFogParams");
  p.alphaRef = loc("kavel_alpha");
  p.bumpMat = loc("uBumpMat");
  p.ambient = loc("uAmbient");
  p.matDiffuse = loc("uMatDiffuse");
  p.matAmbient = loc("uMatAmbient");
  p.matSpecular = loc("uMatSpecular");
  p.matEmissive = loc("uMatEmissive");
  p.matPower = loc("uMatPower");
  p.lightPos = loc("uLightPos");
  p.lightDir = loc("uLightDir");
  p.lightDiffuse = loc("uLightDiffuse");
  p.lightSpecular = loc("uLightSpecular");
  p.lightAmbient = loc("uLightAmbient");
  p.lightAtt = loc("uLightAtt");
  p.lightSpot = loc("uLightSpot");
  glUseProgram(p.program);  // SelectProgram then records it as the program in use
  for (int i = 0; i < 8; i++) {
    // The samplers are named s0 to s7 and sampler i reads texture unit i. The assignment is kept
    // in the program object, so it is made once here and not at each draw.
    char n[4] = {'s', char('0' + i), 0, 0};
    p.samplers[i] = loc(n);
    if (p.samplers[i] >= 0) glUniform1i(p.samplers[i], i);
  }
}

void DeviceGL::UseProgram(GLuint program) {
  // Every change of program should pass through here, so that usedProgram stays true. Code that
  // makes a program current by another way, as building one does, has to set usedProgram to
  // kUnknown.
  if (usedProgram == program) return;
  glUseProgram(program);
  usedProgram = program;
}

// The sources a program of the current state is linked from (the shader
// files' wrapped, the generated stages' built).
static void CurrentSources(const DeviceGL& d, IDirect3DVertexDeclaration9* decl, std::string& vsSource,
                           std::string& fsSource) {
  vsSource = d.vs ? WrapVertexShaderSource(d.vs->source()) : BuildFixedVertexShader(d, decl);
  fsSource = d.ps ? WrapPixelShaderSource(d.ps->source()) : BuildFixedPixelShader(d);
}

static constexpr uint32_t kNoProgram = ~0u;

// Finds or makes the program for the current state and makes it current. The tries go from cheap
// to dear: the program in use, the pair of shader numbers, the key of the last program, the recent
// slots, the map, the worker, and at last a build. Null means no program, with the reason in
// `why`.
GLProgram* DeviceGL::SelectProgram(IDirect3DVertexDeclaration9* decl, std::string& why) {
  // With ffDirty clear the last choice still holds. Whatever changes a state that the key covers
  // must set ffDirty, or draws go on with the program of the old state.
  if (!ffDirty && current) {
    NoteListed(*current);
    UseProgram(current->program);
    return current;
  }
  stats.lookups++;
  ffDirty = false;
  uint32_t index = kNoProgram;
  // Both stages from shaders: the program is found by the shaders' numbers,
  // without a key.
  if (vs && ps && vs->sourceSlot < shaderPairs.size())
    for (const auto& pair : shaderPairs[vs->sourceSlot])
      if (pair.first == ps->sourceSlot) {
        index = pair.second;
        break;
      }
  // Else by the key, built in storage kept from the last draw (no
  // allocation); a state change that comes back to the program in use (a
  // pass that sets its states and puts them back) keeps it without a search.
  std::string& key = ffKey;
  bool keyBuilt = false;
  auto buildKey = [&] {
    FixedFunctionKey(key, *this, decl);
    // The hashes of the shaders complete the key, with 0 for a generated stage. Their place at the
    // end and their order are relied on by BuildListedProgram.
    const uint64_t hashes[2] = {vs ? vs->sourceHash : 0, ps ? ps->sourceHash : 0};
    key.append(reinterpret_cast<const char*>(hashes), sizeof hashes);
    keyBuilt = true;
  };
  if (index == kNoProgram) {
    buildKey();
    if (current && key == current->key) {
      NoteListed(*current);
      UseProgram(current->program);
      return current;
    }
    const size_t hash = std::hash<std::string>{}(key);
    RecentProgram& recent = recentPrograms[hash % kRecentPrograms];
    // The slot holds the index plus one, so that 0 marks it empty. The key is compared in full as
    // well, because two keys may share a hash.
    if (recent.index && recent.hash == hash && programStore[recent.index - 1].key == key) {
      index = recent.index - 1;
    } else {
      auto it = programs.find(key);
      // Being built by the worker: taken once built (waited for).
      if (it == programs.end() && worker && worker->Building(key)) {
        // Waits for this key only, but takes everything the worker has finished so far. If its
        // build failed there, the key is still not in the map and the program is built below.
        TakeWorkerPrograms(&key);
        it = programs.find(key);
      }
      if (it != programs.end()) {
        index = it->second;
        recent = {hash, index + 1};
      }
    }
  }
  // A program built ahead from the list is used once its sources are those
  // this build makes for the state (else it is built again).
  if (index != kNoProgram && !programStore[index].checked) {
    std::string vsSource, fsSource;
    CurrentSources(*this, decl, vsSource, fsSource);
    if (ProgramSourcesHash(vsSource, fsSource) == programStore[index].sourcesHash) {
      programStore[index].checked = true;
    } else {
      // Deleting frees the index, and StoreProgram gives the rebuilt program a free one. The old
      // program must go first, since both have the same key.
      DeleteProgram(index);
      index = kNoProgram;
    }
  }
  if (index != kNoProgram) {
    GLProgram& found = programStore[index];
    // A failed program stays stored with program 0, so the same state does not compile again at
    // each draw. ffDirty is set again because there is no current program to keep.
    if (!found.program) {
      why = "program failed to link earlier";
      ffDirty = true;
      current = nullptr;
      return nullptr;
    }
    current = &found;
    NoteListed(found);
    UseProgram(found.program);
    return current;
  }
  // The key is still needed when the pair of shader numbers found a program whose sources had
  // changed: that path has not built one.
  if (!keyBuilt) buildKey();
  stats.compiles++;
  stats.builtAtFirstUse++;
  GLProgram p;
  p.vsHash = vs ? vs->sourceHash : 0;
  p.psHash = ps ? ps->sourceHash : 0;
  // With a binary folder the programs are listed with their sources; without
  // one a shader file's program links the shaders compiled at their creation.
  const bool listing = !binaryFolder.empty();
  std::string vsSource, fsSource;
  if (listing) {
    CurrentSources(*this, decl, vsSource, fsSource);
  } else {
    if (!vs) vsSource = BuildFixedVertexShader(*this, decl);
    if (!ps) fsSource = BuildFixedPixelShader(*this);
  }
  const bool ok = BuildProgram(*this, p, vsSource, vs ? vs->glShader() : 0, fsSource, ps ? ps->glShader() : 0, false, why);
  usedProgram = kUnknown;  // linking made its program current
  // The prefix tells that the faulty text was generated and is in no file. Messages that begin
  // with "link" concern both stages together and stay as they are.
  if (!ok && (!vs || !ps) && why.rfind("link", 0) != 0) why = "generated shader: " + why;
  if (listing && ok) {
    p.sourcesHash = ProgramSourcesHash(vsSource, fsSource);
    ListedProgram& l = listed[key];
    // An entry from an earlier run with other sources is replaced, so the next run builds the
    // current ones ahead. The texts are moved away here, after the build and the hash have used
    // them.
    if (l.vs != vsSource || l.fs != fsSource) {
      l.vs = std::move(vsSource);
      l.fs = std::move(fsSource);
      listChanged = true;
    }
  }
  // Stored even when the build failed, so the failure is remembered. `current` then points into
  // programStore, so elements there have to keep their addresses when it grows.
  GLProgram& stored = programStore[StoreProgram(key, std::move(p))];
  if (!ok) {
    std::fprintf(stderr, "kavel: program for the current state failed: %s\n", why.c_str());
    current = nullptr;
    ffDirty = true;
    return nullptr;
  }
  current = &stored;
  NoteListed(stored);
  UseProgram(stored.program);
  return current;
}

// Gives each source hash a small number for indexing shaderPairs. Numbers start at 1 and follow
// from the map's size, so an entry must never be erased from sourceSlots: the next number would
// then already be taken.
uint32_t DeviceGL::SourceSlot(uint64_t hash) {
  auto it = sourceSlots.find(hash);
  if (it != sourceSlots.end()) return it->second;
  const uint32_t slot = uint32_t(sourceSlots.size() + 1);
  sourceSlots.emplace(hash, slot);
  return slot;
}

// Takes the program over and enters it in every index that SelectProgram searches: the map by key
// and, when both stages come from shaders, the pairs. DeleteProgram undoes the same steps, so a
// change to one needs the other changed.
uint32_t DeviceGL::StoreProgram(const std::string& key, GLProgram&& p) {
  uint32_t index;
  if (!freePrograms.empty()) {
    index = freePrograms.back();
    freePrograms.pop_back();
    programStore[index] = std::move(p);
  } else {
    index = uint32_t(programStore.size());
    programStore.push_back(std::move(p));
  }
  GLProgram& stored = programStore[index];
  stored.key = key;
  programs[key] = index;
  // The recent slots hold indices into programStore, and an index may have been used before by
  // another program, so they are emptied at each change.
  ForgetRecentPrograms();
  if (stored.vsHash && stored.psHash) {
    const uint32_t v = SourceSlot(stored.vsHash);
    if (shaderPairs.size() <= v) shaderPairs.resize(v + 1);
    shaderPairs[v].push_back({SourceSlot(stored.psHash), index});
  }
  return index;
}

// Removes a program from all the places that refer to it and frees its index. The entry itself
// stays, emptied, so that the other indices keep their meaning.
void DeviceGL::DeleteProgram(uint32_t index) {
  GLProgram& p = programStore[index];
  if (current == &p) current = nullptr;
  if (p.program) {
    // GL may give the deleted name to a later program. If usedProgram kept it, UseProgram would
    // take the new program for the one already current and skip the call.
    if (usedProgram == p.program) usedProgram = kUnknown;
    ForgetDrawnStates(p.program);
    glDeleteProgram(p.program);
  }
  programs.erase(p.key);
  ForgetRecentPrograms();
  if (p.vsHash && p.psHash) {
    auto& pairs = shaderPairs[SourceSlot(p.vsHash)];
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [&](const auto& e) { return e.second == index; }),
                pairs.end());
  }
  // Comes last, as the steps above still read the key and hashes. The empty key marks the entry as
  // free, which ForgetShader tests for.
  p = GLProgram{};
  freePrograms.push_back(index);
}

std::string DeviceGL::FeedbackProgramKey(uint64_t sourceHash, const std::vector<std::string>& outputs) {
  std::string key(reinterpret_cast<const char*>(&sourceHash), sizeof sourceHash);
  // The comma ends each name, so outputs "ab" and "c" do not give the same key as "a" and "bc".
  for (const std::string& n : outputs) key += n + ",";
  return key;
}

GLProgram* DeviceGL::FeedbackProgram(const std::vector<std::string>& outputs, std::string& why) {
  if (!vs) {
    why = "no vertex shader";
    return nullptr;
  }
  // Shaders of one source share the program (and the driver's code made for it).
  const std::string key = FeedbackProgramKey(vs->sourceHash, outputs);
  auto it = feedbackPrograms.find(key);
  if (it == feedbackPrograms.end()) {
    stats.compiles++;
    GLProgram p;
    p.vsHash = vs->sourceHash;
    BuildProgram(*this, p, WrapProcessVertexSource(vs->source()), 0, std::string(), 0, true, why, &outputs);
    usedProgram = kUnknown;  // linking made its program current
    // A failed program is kept too, with program 0, so later calls report the failure without
    // compiling again. Their `why` is filled in below when the build's own message is gone.
    it = feedbackPrograms.emplace(key, p).first;
    if (!p.program) std::fprintf(stderr, "kavel: vertex processing program failed: %s\n", why.c_str());
  }
  if (!it->second.program) {
    if (why.empty()) why = "vertex processing program failed to link earlier";
    return nullptr;
  }
  UseProgram(it->second.program);
  return &it->second;
}

// To be called when a shader goes away. Programs are shared by all shaders of one source, so
// liveSources counts them: with two alive the first call only lowers the count to 1, and the
// second deletes every program that contains the source.
void DeviceGL::ForgetShader(uint64_t sourceHash) {
  ffDirty = true;
  auto live = liveSources.find(sourceHash);
  if (live == liveSources.end() || --live->second > 0) return;
  liveSources.erase(live);
  for (auto it = feedbackPrograms.begin(); it != feedbackPrograms.end();) {
    if (it->second.vsHash == sourceHash) {
      if (usedProgram == it->second.program) usedProgram = kUnknown;
      ForgetDrawnStates(it->second.program);
      if (it->second.program) glDeleteProgram(it->second.program);
      it = feedbackPrograms.erase(it);
    } else {
      ++it;
    }
  }
  for (uint32_t i = 0; i < programStore.size(); i++) {
    const GLProgram& p = programStore[i];
    // Free entries have an empty key and are passed over. Deleting during the loop is fine because
    // it moves no other entry.
    if (!p.key.empty() && (p.vsHash == sourceHash || p.psHash == sourceHash)) DeleteProgram(i);
  }
}

// ---- The list of programs to build ahead ---------------------------------------------
//
// "<binary folder>.list": "KVPL", the record version 2, the driver's name
// and version (a text), the number of programs, then per program its key,
// its vertex and pixel sources and the names of the lists it is in (each
// text a 32-bit length and its bytes; a count of names before them), then
// the number of shader texts that compiled with that driver and their 64-bit
// hashes (low half first), and last a 32-bit FNV-1a of everything before it.
// Numbers are 32-bit little-endian.

namespace {

constexpr uint32_t kListVersion = 2;
constexpr size_t kMaxListBytes = 64u * 1024 * 1024;

}  // namespace

void ListPutText(std::vector<uint8_t>& out, const std::string& text) {
  uint8_t n[4];
  le::store_u32(n, uint32_t(text.size()));
  out.insert(out.end(), n, n + 4);
  out.insert(out.end(), text.begin(), text.end());
}

bool ListTakeText(le::Reader& in, std::string& text) {
  const uint32_t n = in.u32();
  // The length is checked against what is left before the text is resized, so a damaged length
  // cannot ask for gigabytes.
  if (!in.ok() || n > in.remaining()) return false;
  text.resize(n);
  return in.bytes(text.data(), n);
}

bool ReadListFile(const std::string& path, const char* magic, size_t minBytes, size_t maxBytes,
                  std::vector<uint8_t>& file) {
  // At least 8 bytes are required whatever the caller asks, for the mark and the checksum;
  // otherwise the subtraction below could go under zero.
  if (!le::read_file(path, file, maxBytes) || file.size() < std::max<size_t>(minBytes, 8)) return false;
  const size_t body = file.size() - 4;
  if (std::memcmp(file.data(), magic, 4) != 0 || le::load_u32(file.data() + body) != Fnv32(file.data(), body))
    return false;
  // Drops the checksum but leaves the mark, so readers skip 4 bytes first and then reach the end
  // of the data exactly.
  file.resize(body);
  return true;
}

// Appends the checksum to the caller's own buffer, which is therefore longer afterwards and must
// not be passed in a second time.
bool WriteListFile(const std::string& path, std::vector<uint8_t>& out) {
  uint8_t sum[4];
  le::store_u32(sum, Fnv32(out.data(), out.size()));
  out.insert(out.end(), sum, sum + 4);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return WriteFileAnew(path, out);
}

// Merges the file into `listed` and may be called repeatedly: what is known already stays. Reading
// stops at the first text that does not fit, and the entries before it are kept.
void DeviceGL::ReadProgramList() {
  std::vector<uint8_t> file;
  if (binaryFolder.empty() || !ReadListFile(ListPath(), "KVPL", 16, kMaxListBytes, file)) return;
  le::Reader in(file.data(), file.size());
  in.skip(4);
  std::string driver;
  if (in.u32() != kListVersion || !ListTakeText(in, driver)) return;
  const uint32_t count = in.u32();
  std::string key;
  ListedProgram l;
  for (uint32_t i = 0; i < count && in.ok(); i++) {
    if (!ListTakeText(in, key) || !ListTakeText(in, l.vs) || !ListTakeText(in, l.fs)) return;
    const uint32_t names = in.u32();
    // Each name takes at least the 4 bytes of its length, so a count above a quarter of the rest
    // cannot be true and is refused before the vector is sized by it.
    if (!in.ok() || names > in.remaining() / 4) return;
    l.lists.resize(names);
    for (std::string& name : l.lists)
      if (!ListTakeText(in, name)) return;
    // What this run listed itself stays; names are added.
    auto [at, added] = listed.emplace(key, l);
    if (!added)
      for (const std::string& name : l.lists)
        if (std::find(at->second.lists.begin(), at->second.lists.end(), name) == at->second.lists.end())
          at->second.lists.push_back(name);
  }
  // The shader texts that compiled with this driver: a shader of one of them
  // is compiled only if a program needs it.
  const uint32_t texts = in.u32();
  // The programs above were taken whatever driver wrote the file, as they are plain sources. That
  // a text compiled says something about one driver only, so these hashes are dropped when the
  // driver differs.
  if (!in.ok() || texts > in.remaining() / 8 || driver != DriverText()) return;
  for (uint32_t i = 0; i < texts; i++) {
    const uint64_t lo = in.u32(), hi = in.u32();
    sourcesCompiled.insert(lo | hi << 32);
  }
}

void DeviceGL::NoteListedSlow(GLProgram& p) {
  // The number is noted first, even if nothing is added below, so that the program counts as
  // handled for this list. 0 means no list is in use.
  p.listedUnder = listInUse;
  if (!listInUse) return;
  auto it = listed.find(p.key);
  if (it == listed.end()) return;
  const std::string& name = listNames[listInUse - 1];
  std::vector<std::string>& lists = it->second.lists;
  // Only a name that is really new marks the list as changed, so a run that draws nothing new
  // leaves the file unwritten.
  if (std::find(lists.begin(), lists.end(), name) != lists.end()) return;
  lists.push_back(name);
  listChanged = true;
}

// Numbers start at 1, which leaves 0 for no list; the name is at listNames[number - 1]. Numbers
// hold for this run only, while the file stores the names.
uint32_t DeviceGL::ListNumber(const std::string& list) {
  auto name = std::find(listNames.begin(), listNames.end(), list);
  if (name == listNames.end()) name = listNames.insert(listNames.end(), list);
  return uint32_t(name - listNames.begin()) + 1;
}

std::vector<ProgramBuild> DeviceGL::ListedBuilds(uint32_t list) {
  std::vector<ProgramBuild> builds;
  const std::string& name = listNames[list - 1];
  for (const auto& [key, l] : listed) {
    // Left out are keys too short for the two hashes, programs that exist already, those of other
    // lists, and those the worker has but has not handed over, so nothing is built twice.
    if (key.size() < 16 || programs.count(key) || std::find(l.lists.begin(), l.lists.end(), name) == l.lists.end() ||
        (worker && worker->Building(key)))
      continue;
    // The build gets copies of all it needs, the folder included, so the worker's thread never
    // reads `listed` or the device while they change.
    ProgramBuild b;
    b.key = key;
    b.vs = l.vs;
    b.fs = l.fs;
    b.folder = binaryFolder;
    b.list = list;
    builds.push_back(std::move(b));
  }
  return builds;
}

// Takes a finished build into the device, on the device's thread. The statistics are added first,
// so they count even for a build that is then dropped. True only if the program was stored.
bool DeviceGL::StoreBuilt(ProgramBuild& b) {
  stats.binaryLoads += b.stats.binaryLoads;
  stats.binarySaves += b.stats.binarySaves;
  if (!b.program.program) return false;  // its first use will say why
  // Built at its first use meanwhile: that one stays.
  if (programs.count(b.key)) {
    glDeleteProgram(b.program.program);
    return false;
  }
  StoreProgram(b.key, std::move(b.program));
  stats.builtAhead++;
  return true;
}

void DeviceGL::TakeWorkerPrograms(const std::string* key) {
  if (!worker) return;
  for (ProgramBuild& b : worker->Take(key))
    if (StoreBuilt(b)) {
      // Counts by list number how many worker programs were stored, for PrebuildPrograms to report
      // later.
      if (takenFor.size() < b.list) takenFor.resize(b.list);
      takenFor[b.list - 1]++;
    }
}

int IDirect3DDevice9::PrebuildPrograms(const std::string& list) {
  DeviceGL& d = *gl_;
  if (d.binaryFolder.empty()) return 0;
  ContextScope scope(d);
  d.listInUse = d.ListNumber(list);
  // What the worker builds is taken first (waiting for it); the rest here.
  d.TakeWorkerPrograms(nullptr);
  int built = 0;
  // Moves the count of the programs the worker already made for this list into `built` and leaves
  // 0 behind, so they are reported once. If the worker's programs gave 5 and 3 more are built
  // below, the call returns 8.
  if (d.takenFor.size() >= d.listInUse) std::swap(built, d.takenFor[d.listInUse - 1]);
  d.ReadProgramList();
  for (ProgramBuild& b : d.ListedBuilds(d.listInUse)) {
    BuildListedProgram(b);
    if (d.StoreBuilt(b)) built++;
  }
  // Each build made its program current behind UseProgram's back, so both the record of the
  // current program and the last selection are given up.
  d.usedProgram = DeviceGL::kUnknown;
  d.ffDirty = true;
  return built;
}

void IDirect3DDevice9::UseProgramList(const std::string& list) {
  DeviceGL& d = *gl_;
  if (!d.binaryFolder.empty()) d.listInUse = d.ListNumber(list);
}

// Mesa's software rasterisers make a program's compiled code for the
// context that links it (a second context sharing the program compiles it
// again at its first draw there): measured with llvmpipe, the device's
// context spent at its first draws what a worker had spent building, and the
// worker's copies stayed in memory (about 0.4 MB a program).
static bool CompilesPerContext(const IDirect3D9& d3d) {
  return d3d.glRenderer.find("llvmpipe") != std::string::npos || d3d.glRenderer.find("softpipe") != std::string::npos;
}

int IDirect3DDevice9::StartPrebuildingPrograms(const std::string& list) {
  DeviceGL& d = *gl_;
  if (d.binaryFolder.empty()) return 0;
  if (!d.worker) {
    if (CompilesPerContext(*d3d_) && !d3d_->workerOnAnyDriver) return kProgramsCompiledPerContext;
    // A refusal is remembered in workerRefused, so a driver that cannot share contexts is not
    // asked again at every call.
    if (d.workerRefused || d3d_->refuseSharedContexts) return kNoSharedContext;
    ContextScope scope(d);
    d.worker = ProgramWorker::Make(d.window, d.context);
    if (!d.worker) {
      d.workerRefused = true;
      return kNoSharedContext;
    }
  }
  d.ReadProgramList();
  std::vector<ProgramBuild> builds = d.ListedBuilds(d.ListNumber(list));
  const int count = int(builds.size());
  d.worker->Add(std::move(builds));
  // The count is of programs handed to the worker, not of finished ones. They are collected when a
  // draw needs one or when PrebuildPrograms is called. The list in use does not change here.
  return count;
}

bool IDirect3DDevice9::SaveProgramList() {
  DeviceGL& d = *gl_;
  // The draw states are saved first and in any case, even if the program list has nothing new to
  // write.
  const bool states = d.SaveDrawStates();
  if (d.binaryFolder.empty() || !d.listChanged) return states;
  // Programs another run listed since this one read the file are kept.
  d.ReadProgramList();
  ContextScope scope(d);
  std::vector<uint8_t> out = {'K', 'V', 'P', 'L', 0, 0, 0, 0};
  le::store_u32(out.data() + 4, kListVersion);
  ListPutText(out, DriverText());
  const size_t countAt = out.size();
  // The number of programs is not known yet, since entries in no list are passed over below; room
  // is left for it here and filled in after the loop.
  out.resize(out.size() + 4);
  uint32_t count = 0;
  for (const auto& [key, l] : d.listed) {
    if (l.lists.empty()) continue;  // drawn with before any list was in use
    ListPutText(out, key);
    ListPutText(out, l.vs);
    ListPutText(out, l.fs);
    uint8_t n[4];
    le::store_u32(n, uint32_t(l.lists.size()));
    out.insert(out.end(), n, n + 4);
    for (const std::string& name : l.lists) ListPutText(out, name);
    count++;
  }
  le::store_u32(out.data() + countAt, count);
  uint8_t n[8];
  le::store_u32(n, uint32_t(d.sourcesCompiled.size()));
  out.insert(out.end(), n, n + 4);
  for (uint64_t hash : d.sourcesCompiled) {
    le::store_u32(n, uint32_t(hash));
    le::store_u32(n + 4, uint32_t(hash >> 32));
    out.insert(out.end(), n, n + 8);
  }
  if (!WriteListFile(d.ListPath(), out)) return false;
  // Cleared only after the file was written, so a failed save is tried again at the next call.
  d.listChanged = false;
  return states;
}

// Unpacks a colour stored as 0xAARRGGBB into red, green, blue and alpha from 0 to 1: 0x80FF0000
// gives (1, 0, 0, 0.502).
static void ColourVec(D3DCOLOR c, float* v) {
  v[0] = ((c >> 16) & 0xFF) / 255.0f;
  v[1] = ((c >> 8) & 0xFF) / 255.0f;
  v[2] = (c & 0xFF) / 255.0f;
  v[3] = ((c >> 24) & 0xFF) / 255.0f;
}
// Some states hold a float's bits in a DWORD; this reads them back without converting the number,
// so 0x3F800000 gives 1.0.
static float AsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

namespace {

// The parts of a program's uniforms the device keeps a copy of, with their
// sizes in floats; each part's copy starts after the ones before it.
enum UniformPart {
  kVsConstPart,
  kPsConstPart,
  kFixPart,
  kClipPart,
  kAlphaPart,
  kWorldPart,
  kViewPart,
  kProjPart,
  kTexMatPart,
  kViewportPart,
  kTFactorPart,
  kStageConstPart,
  kBumpMatPart,
  kFogColorPart,
  kFogParamsPart,
  kAmbientPart,
  kMatDiffusePart,
  kMatAmbientPart,
  kMatSpecularPart,
  kMatEmissivePart,
  kMatPowerPart,
  kLightPosPart,
  kLightDirPart,
  kLightDiffusePart,
  kLightSpecularPart,
  kLightAmbientPart,
  kLightAttPart,
  kLightSpotPart,
  kUniformParts
};
// In the order of the enumeration, which must be kept in step. There are 28 parts, and each needs
// a bit of the 32-bit masks made from its number, so at most 32 are possible.
constexpr int kPartFloats[kUniformParts] = {256 * 4, 32 * 4, 4, 24, 4, 16, 16, 16, 128, 4,  4,  32, 32, 4,
                                            4,       4,      4, 4,  4, 4,  1,  32, 32,  32, 32, 32, 32, 32};
struct PartOffsets {
  int at[kUniformParts + 1] = {};
  constexpr PartOffsets() {
    // Running totals: the pixel constants start at 1024, the fix at 1152, the clip planes at 1156.
    // The last entry is the whole size, 1685 floats for each program.
    for (int i = 0; i < kUniformParts; i++) at[i + 1] = at[i] + kPartFloats[i];
  }
};
constexpr PartOffsets kParts;

// True when `n` floats of the part differ from what the program was last
// given (or it was never given the part); the copy then holds them.
// (The size is a constant of each call, so that the comparison is inlined.)
template <int n>
bool Differs(GLProgram& p, UniformPart part, const float* v) {
  if (p.sentValues.empty()) p.sentValues.resize(size_t(kParts.at[kUniformParts]));
  float* kept = p.sentValues.data() + kParts.at[part];
  const uint32_t bit = 1u << part;
  // The bit has to be tested as well as the bytes: the copy starts out as zeros, and a first value
  // of all zeros would otherwise look as if it had been sent.
  if ((p.sent & bit) && std::memcmp(kept, v, size_t(n) * sizeof(float)) == 0) return false;
  std::memcpy(kept, v, size_t(n) * sizeof(float));
  p.sent |= bit;
  return true;
}

// The shader constants the program reads (`count` registers of four floats
// at `location`): only the run from the first to the last register that
// differs from what it holds is sent when its elements are at consecutive
// locations, else the whole array when anything differs.
void SendConstants(GLProgram& p, UniformPart part, GLint location, int count, bool runs, const float* values,
                   int registers) {
  if (count <= 0) count = registers;  // sizes unknown: the whole array, as declared
  if (p.sentValues.empty()) p.sentValues.resize(size_t(kParts.at[kUniformParts]));
  float* kept = p.sentValues.data() + kParts.at[part];
  const uint32_t bit = 1u << part;
  int lo = 0, hi = count - 1;
  // Narrows the run from both ends. If registers 3 and 7 changed, lo stops at 3 and hi at 7, and
  // five registers are sent. The second loop needs no limit, because the first one has already
  // found a difference.
  if (p.sent & bit) {
    while (lo < count && std::memcmp(kept + 4 * lo, values + 4 * lo, 16) == 0) lo++;
    if (lo == count) return;
    while (std::memcmp(kept + 4 * hi, values + 4 * hi, 16) == 0) hi--;
    if (!runs) lo = 0, hi = count - 1;
  }
  std::memcpy(kept + 4 * lo, values + 4 * lo, size_t(hi - lo + 1) * 16);
  p.sent |= bit;
  if (runs)
    glUniform4fv(location + lo, hi - lo + 1, values + 4 * lo);
  else
    glUniform4fv(location, registers, values);
}

}  // namespace

void DeviceGL::UploadUniforms(GLProgram& p) {
  // Each value reaches the driver's queue only when it differs from what the
  // program holds: the queue's batches are small, and each one filled makes
  // this thread hand it over and, when the driver is behind, wait for it.
  if (p.vsConst >= 0 && p.uploadedVsConst != vsConstGen) {
    SendConstants(p, kVsConstPart, p.vsConst, p.vsConstCount, p.vsConstRuns, vsConst, 256);
    p.uploadedVsConst = vsConstGen;
  }
  if (p.psConst >= 0 && p.uploadedPsConst != psConstGen) {
    SendConstants(p, kPsConstPart, p.psConst, p.psConstCount, p.psConstRuns, psConst, 32);
    p.uploadedPsConst = psConstGen;
  }
  // Named uniforms are sent again when another owner or a new generation of values comes.
  // Locations are kept by name in the program, so switching between owners asks the driver only
  // for names it has not met.
  if (extra && (p.extraOwner != extra || p.extraGeneration != extraGeneration)) {
    if (p.extraOwner != extra || p.extraLocations.size() != extra->size()) {
      p.extraLocations.clear();
      for (const auto& u : *extra) {
        auto known = std::find_if(p.namedLocations.begin(), p.namedLocations.end(),
                                  [&u](const std::pair<std::string, GLint>& n) { return n.first == u.name; });
        if (known == p.namedLocations.end()) {
          p.namedLocations.emplace_back(u.name, glGetUniformLocation(p.program, u.name.c_str()));
          ++bindings.uniformLookups;
          known = p.namedLocations.end() - 1;
        }
        p.extraLocations.push_back(known->second);
      }
    }
    p.extraOwner = extra;
    p.extraGeneration = extraGeneration;
    for (size_t i = 0; i < extra->size(); i++) {
      const D3DExtraUniform& u = (*extra)[i];
      GLint l = p.extraLocations[i];
      if (l < 0 || u.data.empty()) continue;
      GLsizei n = GLsizei(u.count);
      switch (u.kind) {
        case -1:
          glUniform1i(l, GLint(u.data[0]));
          break;
        case 1:
          glUniform1fv(l, n, u.data.data());
          break;
        case 2:
          glUniform2fv(l, n, u.data.data());
          break;
        case 3:
          glUniform3fv(l, n, u.data.data());
          break;
        case 16:
          glUniformMatrix4fv(l, n, GL_FALSE, u.data.data());
          break;
        default:
          glUniform4fv(l, n, u.data.data());
      }
    }
  }
  // Everything below depends on the fixed-function states, which share one generation number.
  // Whatever changes one of them must raise ffGeneration, or this program keeps its old values.
  if (p.uploadedGeneration == ffGeneration) return;
  p.uploadedGeneration = ffGeneration;
  // One over the size is half a pixel, since clip space spans 2 units: at width 640 a pixel is
  // 2/640 wide and the shift 1/640. It moves Direct3D 9's pixel centres, at whole coordinates,
  // onto GL's. A size of 0 counts as 1 to avoid the division.
  float fix[4] = {1.0f / float(viewport.Width ? viewport.Width : 1), 1.0f / float(viewport.Height ? viewport.Height : 1),
                  0, 0};
  if (p.fix >= 0 && Differs<4>(p, kFixPart, fix)) glUniform4fv(p.fix, 1, fix);
  if (p.clipPlanes >= 0) {
    // A plane that is not enabled keeps everything (its distance is w), even
    // where the driver clips by every distance the shader writes.
    float planes[6][4];
    for (int i = 0; i < 6; i++)
      for (int k = 0; k < 4; k++)
        planes[i][k] = rs[D3DRS_CLIPPLANEENABLE] & (1u << i) ? clipPlanes[i][k] : (k == 3 ? 1.0f : 0.0f);
    if (Differs<24>(p, kClipPart, &planes[0][0])) glUniform4fv(p.clipPlanes, 6, &planes[0][0]);
  }
  // Matches the test in the shaders: x is 0 when off, else the comparison's number, and y the
  // reference from 0 to 255. With greater-or-equal, number 7, and reference 128, an alpha of 0.5
  // rounds to 128 and passes.
  float alpha[4] = {rs[D3DRS_ALPHATESTENABLE] ? float(rs[D3DRS_ALPHAFUNC]) : 0.0f, float(rs[D3DRS_ALPHAREF] & 0xFF),
                    0, 0};
  if (p.alphaRef >= 0 && Differs<4>(p, kAlphaPart, alpha)) glUniform4fv(p.alphaRef, 1, alpha);
  // Sent without transposing although Direct3D stores rows: its matrices multiply row vectors, and
  // reading the rows as columns gives just the matrix that the shader's matrix * vector needs.
  if (p.world >= 0 && Differs<16>(p, kWorldPart, &world.m[0][0]))
    glUniformMatrix4fv(p.world, 1, GL_FALSE, &world.m[0][0]);
  if (p.view >= 0 && Differs<16>(p, kViewPart, &view.m[0][0])) glUniformMatrix4fv(p.view, 1, GL_FALSE, &view.m[0][0]);
  if (p.proj >= 0 && Differs<16>(p, kProjPart, &proj.m[0][0])) glUniformMatrix4fv(p.proj, 1, GL_FALSE, &proj.m[0][0]);
  if (p.texMat >= 0 && Differs<128>(p, kTexMatPart, &texMat[0].m[0][0]))
    glUniformMatrix4fv(p.texMat, 8, GL_FALSE, &texMat[0].m[0][0]);
  if (p.viewportRhw >= 0) {
    float v[4] = {float(viewport.X), float(viewport.Y), float(viewport.Width), float(viewport.Height)};
    if (Differs<4>(p, kViewportPart, v)) glUniform4fv(p.viewportRhw, 1, v);
  }
  float v[4];
  if (p.tfactor >= 0) {
    ColourVec(rs[D3DRS_TEXTUREFACTOR], v);
    if (Differs<4>(p, kTFactorPart, v)) glUniform4fv(p.tfactor, 1, v);
  }
  if (p.stageConst >= 0) {
    float sc[32];
    for (int i = 0; i < 8; i++) ColourVec(tss[i][D3DTSS_CONSTANT], sc + 4 * i);
    if (Differs<32>(p, kStageConstPart, sc)) glUniform4fv(p.stageConst, 8, sc);
  }
  if (p.bumpMat >= 0) {
    float bm[32];
    for (int i = 0; i < 8; i++) {
      bm[4 * i] = AsFloat(tss[i][D3DTSS_BUMPENVMAT00]);
      bm[4 * i + 1] = AsFloat(tss[i][D3DTSS_BUMPENVMAT01]);
      bm[4 * i + 2] = AsFloat(tss[i][D3DTSS_BUMPENVMAT10]);
      bm[4 * i + 3] = AsFloat(tss[i][D3DTSS_BUMPENVMAT11]);
    }
    if (Differs<32>(p, kBumpMatPart, bm)) glUniform4fv(p.bumpMat, 8, bm);
  }
  if (p.fogColor >= 0) {
    ColourVec(rs[D3DRS_FOGCOLOR], v);
    if (Differs<4>(p, kFogColorPart, v)) glUniform4fv(p.fogColor, 1, v);
  }
  if (p.fogParams >= 0) {
    float st = AsFloat(rs[D3DRS_FOGSTART]), en = AsFloat(rs[D3DRS_FOGEND]);
    // The last value is the factor for linear fog, worked out here once and not for each vertex;
    // equal start and end give 0 in place of a division by zero.
    float f[4] = {st, en, AsFloat(rs[D3DRS_FOGDENSITY]), en != st ? 1.0f / (en - st) : 0.0f};
    if (Differs<4>(p, kFogParamsPart, f)) glUniform4fv(p.fogParams, 1, f);
  }
  if (p.ambient >= 0) {
    ColourVec(rs[D3DRS_AMBIENT], v);
    if (Differs<4>(p, kAmbientPart, v)) glUniform4fv(p.ambient, 1, v);
  }
  if (p.matDiffuse >= 0 && Differs<4>(p, kMatDiffusePart, &material.Diffuse.r))
    glUniform4fv(p.matDiffuse, 1, &material.Diffuse.r);
  if (p.matAmbient >= 0 && Differs<4>(p, kMatAmbientPart, &material.Ambient.r))
    glUniform4fv(p.matAmbient, 1, &material.Ambient.r);
  if (p.matSpecular >= 0 && Differs<4>(p, kMatSpecularPart, &material.Specular.r))
    glUniform4fv(p.matSpecular, 1, &material.Specular.r);
  if (p.matEmissive >= 0 && Differs<4>(p, kMatEmissivePart, &material.Emissive.r))
    glUniform4fv(p.matEmissive, 1, &material.Emissive.r);
  if (p.matPower >= 0 && Differs<1>(p, kMatPowerPart, &material.Power)) glUniform1f(p.matPower, material.Power);
  if (p.lightPos >= 0) {
    float pos[32], dir[32], dif[32], spe[32], amb[32], att[32], spot[32];
    for (int i = 0; i < 8; i++) {
      const D3DLIGHT9& l = lights[i];
      float* P = pos + 4 * i;
      P[0] = l.Position.x;
      P[1] = l.Position.y;
      P[2] = l.Position.z;
      P[3] = 1;
      float* D = dir + 4 * i;
      D[0] = l.Direction.x;
      D[1] = l.Direction.y;
      D[2] = l.Direction.z;
      D[3] = 0;
      std::memcpy(dif + 4 * i, &l.Diffuse, 16);
      std::memcpy(spe + 4 * i, &l.Specular, 16);
      std::memcpy(amb + 4 * i, &l.Ambient, 16);
      float* A = att + 4 * i;
      // A range that is not positive is sent as a huge one, so the shader's distance test does not
      // switch the light off.
      A[0] = l.Range > 0 ? l.Range : 1e30f;
      A[1] = l.Attenuation0;
      A[2] = l.Attenuation1;
      A[3] = l.Attenuation2;
      float* S = spot + 4 * i;
      // The shader compares cosines, and the angles are those of the full cones, hence the halves:
      // an outer cone of 120 degrees gives cos 60 = 0.5.
      S[0] = std::cos(l.Theta * 0.5f);
      S[1] = std::cos(l.Phi * 0.5f);
      S[2] = l.Falloff;
      S[3] = 0;
    }
    if (Differs<32>(p, kLightPosPart, pos)) glUniform4fv(p.lightPos, 8, pos);
    if (p.lightDir >= 0 && Differs<32>(p, kLightDirPart, dir)) glUniform4fv(p.lightDir, 8, dir);
    if (p.lightDiffuse >= 0 && Differs<32>(p, kLightDiffusePart, dif)) glUniform4fv(p.lightDiffuse, 8, dif);
    if (p.lightSpecular >= 0 && Differs<32>(p, kLightSpecularPart, spe)) glUniform4fv(p.lightSpecular, 8, spe);
    if (p.lightAmbient >= 0 && Differs<32>(p, kLightAmbientPart, amb)) glUniform4fv(p.lightAmbient, 8, amb);
    if (p.lightAtt >= 0 && Differs<32>(p, kLightAttPart, att)) glUniform4fv(p.lightAtt, 8, att);
    if (p.lightSpot >= 0 && Differs<32>(p, kLightSpotPart, spot)) glUniform4fv(p.lightSpot, 8, spot);
  } else if (p.lightDir >= 0) {
    float dir[32];
    for (int i = 0; i < 8; i++) {
      dir[4 * i] = lights[i].Direction.x;
      dir[4 * i + 1] = lights[i].Direction.y;
      dir[4 * i + 2] = lights[i].Direction.z;
      dir[4 * i + 3] = 0;
    }
    if (Differs<32>(p, kLightDirPart, dir)) glUniform4fv(p.lightDir, 8, dir);
    if (p.lightDiffuse >= 0) {
      float dif[32];
      for (int i = 0; i < 8; i++) std::memcpy(dif + 4 * i, &lights[i].Diffuse, 16);
      if (Differs<32>(p, kLightDiffusePart, dif)) glUniform4fv(p.lightDiffuse, 8, dif);
    }
    if (p.lightAmbient >= 0) {
      float amb[32];
      for (int i = 0; i < 8; i++) std::memcpy(amb + 4 * i, &lights[i].Ambient, 16);
      if (Differs<32>(p, kLightAmbientPart, amb)) glUniform4fv(p.lightAmbient, 8, amb);
    }
  }
}

// Sets the vertex attributes the program reads. Each attribute location keeps
// what it was last given; only a change of buffer, offset, stride, type or
// divisor reaches GL.
bool DeviceGL::SetupAttributes(GLProgram& p, IDirect3DVertexDeclaration9* d, bool instanced, std::string& why) {
  uint32_t enabled = 0;  // the device's vertex array object stays bound
  for (const auto& a : p.attributes) {
    if (a.location < 0 || a.location >= 16) continue;
    const GLuint l = GLuint(a.location);
    AttributeBinding& b = attributes[l];
    const D3DVERTEXELEMENT9* e = FindElement(d, a.usage, a.index);
    if (!e) {
      // Missing inputs read a constant: white for the diffuse colour, black
      // for the specular one, (0, 0, 0, 1) otherwise.
      const uint8_t c = a.usage == D3DDECLUSAGE_COLOR ? (a.index == 0 ? 1 : 2) : 3;
      // Sent only if the location last read a buffer or another constant. The location stays out
      // of `enabled`, so its array is switched off below, which GL needs to read the constant at
      // all.
      if (b.buffer != 0 || b.constant != c) {
        const float v = c == 1 ? 1.0f : 0.0f;
        glVertexAttrib4f(l, v, v, v, c == 2 ? 0.0f : 1.0f);
        b.buffer = 0;
        b.constant = c;
        b.type = 0xFF;
        bindings.attributeSetups++;
      }
      continue;
    }
    const StreamSource& st = streams[e->Stream < 4 ? e->Stream : 0];
    if (!st.vb) {
      why = "stream " + std::to_string(e->Stream) + " has no vertex buffer";
      return false;
    }
    const GLuint buffer = st.vb->glBuffer();
    const intptr_t off = intptr_t(st.offset) + e->Offset;
    const GLsizei stride = GLsizei(st.stride);
    // Compares with what the location was last given, whichever program that was for. A location
    // that last read a constant is set again in any case, as its record no longer describes a
    // buffer.
    if (b.buffer != buffer || b.offset != off || b.stride != stride || b.type != e->Type || b.constant) {
      // glVertexAttribPointer takes the buffer bound at that moment, so the binding has to come
      // right before it.
      glBindBuffer(GL_ARRAY_BUFFER, buffer);
      const void* ptr = reinterpret_cast<const void*>(off);
      switch (e->Type) {
        case D3DDECLTYPE_FLOAT1:
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_FLOAT3:
        case D3DDECLTYPE_FLOAT4:
          glVertexAttribPointer(l, e->Type - D3DDECLTYPE_FLOAT1 + 1, GL_FLOAT, GL_FALSE, stride, ptr);
          break;
        case D3DDECLTYPE_D3DCOLOR:
          // The bytes of such a colour lie in memory as blue, green, red, alpha; GL_BGRA puts them
          // in order, and the colour reaches the shader as 0 to 1.
          glVertexAttribPointer(l, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, ptr);
          break;
        case D3DDECLTYPE_UBYTE4:
          glVertexAttribPointer(l, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, ptr);
          // Not normalised: the shader gets whole numbers from 0 to 255, as blend indices need.
          break;
        case D3DDECLTYPE_UBYTE4N:
          glVertexAttribPointer(l, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, ptr);
          break;
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT4:
          glVertexAttribPointer(l, e->Type == D3DDECLTYPE_SHORT2 ? 2 : 4, GL_SHORT, GL_FALSE, stride, ptr);
          break;
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_SHORT4N:
          glVertexAttribPointer(l, e->Type == D3DDECLTYPE_SHORT2N ? 2 : 4, GL_SHORT, GL_TRUE, stride, ptr);
          break;
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_USHORT4N:
          glVertexAttribPointer(l, e->Type == D3DDECLTYPE_USHORT2N ? 2 : 4, GL_UNSIGNED_SHORT, GL_TRUE, stride, ptr);
          break;
        case D3DDECLTYPE_FLOAT16_2:
        case D3DDECLTYPE_FLOAT16_4:
          glVertexAttribPointer(l, e->Type == D3DDECLTYPE_FLOAT16_2 ? 2 : 4, GL_HALF_FLOAT, GL_FALSE, stride, ptr);
          break;
        default:
          why = "unsupported vertex element type";
          return false;
      }
      b.buffer = buffer;
      b.offset = off;
      b.stride = stride;
      b.type = e->Type;
      b.constant = 0;
      bindings.attributeSetups++;
    }
    // The stream's frequency holds flags and a step in one number: the flags are masked off and a
    // step of 0 is raised to 1, because divisor 0 would advance with each vertex. Outside
    // instanced draws the divisor goes back to 0.
    const GLuint divisor =
        instanced && (st.freq & D3DSTREAMSOURCE_INSTANCEDATA)
            ? std::max<GLuint>(1, st.freq & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA))
            : 0;
    if (b.divisor != divisor) {
      glVertexAttribDivisor(l, divisor);
      b.divisor = divisor;
      bindings.attributeSetups++;
    }
    enabled |= 1u << l;
  }
  // Only the differences reach GL. If locations 0, 1 and 2 were on and now 0 and 2 are needed,
  // this loop does nothing and the next one switches off location 1.
  for (uint32_t on = enabled & ~enabledAttributes, l = 0; on; l++, on >>= 1)
    if (on & 1) glEnableVertexAttribArray(l);
  for (uint32_t off = enabledAttributes & ~enabled, l = 0; off; l++, off >>= 1)
    if (off & 1) glDisableVertexAttribArray(l);
  // Updated only at the end: an early return above has not switched any array on or off, so the
  // old mask is still right then.
  enabledAttributes = enabled;
  return true;
}
