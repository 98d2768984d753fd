/*
 * Builds effects from a sectioned text file and draws through them, and makes simple box and
 * sphere meshes. Creation splits the text at its '@' lines, turns the common section's uniforms
 * into parameters and compiles a vertex and pixel shader for each pass. Setters only store values
 * in the parameters; BeginPass and CommitChanges hand the whole set to the device. Callers go
 * Begin, BeginPass, draw, EndPass, End, with CommitChanges after a value changes inside a pass.
 * The device is given a pointer to the effect's own uniform list, so End and the destructor
 * withdraw it.
 */
#include "Platform/D3DX/D3DXEffect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Platform/DataPath.h"

namespace {

// Returns the number of floats in one element, -1 for integer, bool and sampler types, which take
// a single slot, and 0 for a type the effect does not handle.
int KindOf(const std::string& type) {
  if (type == "float") return 1;
  if (type == "vec2") return 2;
  if (type == "vec3") return 3;
  if (type == "vec4") return 4;
  if (type == "mat4") return 16;
  if (type == "int" || type == "bool" || type == "sampler2D" || type == "samplerCube") return -1;
  return 0;
}

// "uniform TYPE NAME;" or "uniform TYPE NAME[N];" declarations of the common text.
void ParseParameters(const std::string& common, std::vector<std::unique_ptr<ID3DXEffect::Param>>& out) {
  std::istringstream in(common);
  std::string line;
  int unit = 8;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word, type, name;
    if (!(ls >> word) || word != "uniform") continue;
    if (!(ls >> type >> name)) continue;
    int count = 1;
    // For "uniform vec4 c[3];" the name is read as "c[3];", loses the semicolon, gives count 3 and
    // ends as "c", with 12 floats of storage. A size that is not a plain number, such as a macro
    // name, makes atoi return 0 and so counts as 1.
    size_t semi = name.find(';');
    if (semi != std::string::npos) name.erase(semi);
    size_t br = name.find('[');
    if (br != std::string::npos) {
      count = std::max(1, std::atoi(name.c_str() + br + 1));
      name.erase(br);
    }
    int kind = KindOf(type);
    if (kind == 0 || name.empty()) continue;
    auto p = std::make_unique<ID3DXEffect::Param>();
    p->name = name;
    p->type = type;
    p->count = count;
    // Samplers get texture units from 8 upwards in order of declaration. The other types leave
    // unit alone, and the setters tell samplers apart by a unit of 0 or more.
    if (type == "sampler2D" || type == "samplerCube") p->unit = unit++;
    p->data.assign(size_t(kind < 0 ? 1 : kind) * count, 0.0f);
    // Matrices start as identity: d * 5 reaches floats 0, 5, 10 and 15 of each one, the diagonal.
    if (kind == 16)
      for (int i = 0; i < count; i++)
        for (int d = 0; d < 4; d++) p->data[size_t(i) * 16 + d * 5] = 1.0f;
    out.push_back(std::move(p));
  }
}

}  // namespace

ID3DXEffect::~ID3DXEffect() {
  // The device may still point at uniforms_, so it must let go before that vector is destroyed.
  // The effect's own device reference goes last for the same reason: it is needed here.
  if (device_) device_->SetExtraUniforms(nullptr, 0);
  for (auto& t : techniques_)
    for (auto& p : t->passes) {
      SafeRelease(p.vs);
      SafeRelease(p.ps);
    }
  for (auto& p : params_) SafeRelease(p->texture);
  SafeRelease(device_);
}

// A handle is the address of its Param. Searching for it instead of casting it back means a null
// or foreign handle yields nullptr and is not dereferenced.
ID3DXEffect::Param* ID3DXEffect::P(D3DXHANDLE h) {
  for (auto& p : params_)
    if (reinterpret_cast<D3DXHANDLE>(p.get()) == h) return p.get();
  return nullptr;
}

D3DXHANDLE ID3DXEffect::GetParameterByName(D3DXHANDLE, const char* name) {
  if (!name) return nullptr;
  for (auto& p : params_)
    if (p->name == name) return reinterpret_cast<D3DXHANDLE>(p.get());
  return nullptr;
}

D3DXHANDLE ID3DXEffect::GetTechniqueByName(const char* name) {
  if (!name) return nullptr;
  for (auto& t : techniques_)
    if (t->name == name) return reinterpret_cast<D3DXHANDLE>(t.get());
  return nullptr;
}

// Accepts only handles found in techniques_, since BeginPass later casts technique_ back without a
// search. On failure the earlier choice stays.
HRESULT ID3DXEffect::SetTechnique(D3DXHANDLE technique) {
  for (auto& t : techniques_)
    if (reinterpret_cast<D3DXHANDLE>(t.get()) == technique) {
      technique_ = technique;
      return D3D_OK;
    }
  return D3DERR_INVALIDCALL;
}

HRESULT ID3DXEffect::SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) {
  Param* p = P(h);
  // The test is on total floats, so a vec4 array of four elements also passes. For a matrix array
  // only the first matrix is written.
  if (!p || !m || p->data.size() < 16) return D3DERR_INVALIDCALL;
  std::memcpy(p->data.data(), &m->m[0][0], 64);
  generation_++;
  return D3D_OK;
}

HRESULT ID3DXEffect::SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  D3DXMATRIX t;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) t.m[i][j] = m->m[j][i];
  return SetMatrix(h, &t);
}

HRESULT ID3DXEffect::SetFloatArray(D3DXHANDLE h, const float* f, UINT count) {
  Param* p = P(h);
  if (!p || !f) return D3DERR_INVALIDCALL;
  // Input longer than the parameter is cut off without an error, and shorter input leaves the
  // remaining floats as they were.
  size_t n = std::min(size_t(count), p->data.size());
  std::memcpy(p->data.data(), f, n * 4);
  generation_++;
  return D3D_OK;
}

HRESULT ID3DXEffect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) {
  Param* p = P(h);
  if (!p || !v) return D3DERR_INVALIDCALL;
  // The cap of 4 keeps the copy inside the one source vector. A vec3 takes x, y and z; an array
  // changes only its first element or elements.
  return SetFloatArray(h, &v->x, UINT(std::min<size_t>(4, p->data.size())));
}

HRESULT ID3DXEffect::SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) {
  Param* p = P(h);
  if (!p || !v) return D3DERR_INVALIDCALL;
  int kind = KindOf(p->type);
  if (kind < 1 || kind > 4) return D3DERR_INVALIDCALL;
  // Elements are packed without padding: in a vec3 array, element 2 starts at float 6 and the
  // source's w is dropped. Extra source vectors are ignored.
  for (UINT i = 0; i < count && i < UINT(p->count); i++)
    for (int c = 0; c < kind; c++) p->data[size_t(i) * kind + c] = (&v[i].x)[c];
  generation_++;
  return D3D_OK;
}

HRESULT ID3DXEffect::GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT count) {
  Param* p = P(h);
  if (!p || !v) return D3DERR_INVALIDCALL;
  int kind = KindOf(p->type);
  if (kind < 1 || kind > 4) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count && i < UINT(p->count); i++) {
    // Components the parameter type lacks read back as zero.
    v[i] = D3DXVECTOR4(0, 0, 0, 0);
    for (int c = 0; c < kind; c++) (&v[i].x)[c] = p->data[size_t(i) * kind + c];
  }
  return D3D_OK;
}

HRESULT ID3DXEffect::SetFloat(D3DXHANDLE h, float f) { return SetFloatArray(h, &f, 1); }

HRESULT ID3DXEffect::SetInt(D3DXHANDLE h, int i) {
  Param* p = P(h);
  if (!p || p->unit >= 0) return D3DERR_INVALIDCALL;
  p->data[0] = float(i);
  generation_++;
  return D3D_OK;
}

HRESULT ID3DXEffect::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* t) {
  Param* p = P(h);
  if (!p || p->unit < 0) return D3DERR_INVALIDCALL;
  // The new reference is taken before the old one is dropped, so setting the same texture again
  // cannot destroy it in between.
  if (t) t->AddRef();
  SafeRelease(p->texture);
  p->texture = t;
  // Between Begin and End the texture is bound at once, while float values wait for the next
  // BeginPass or CommitChanges.
  if (begun_) device_->SetTexture(DWORD(p->unit), t);
  return D3D_OK;
}

HRESULT ID3DXEffect::Begin(UINT* passes, DWORD) {
  Technique* t = nullptr;
  for (auto& tt : techniques_)
    if (reinterpret_cast<D3DXHANDLE>(tt.get()) == technique_) t = tt.get();
  // Without a chosen technique the first one in the file is used, and it stays chosen for later
  // calls.
  if (!t && !techniques_.empty()) {
    t = techniques_.front().get();
    technique_ = reinterpret_cast<D3DXHANDLE>(t);
  }
  if (!t) return D3DERR_INVALIDCALL;
  if (passes) *passes = UINT(t->passes.size());
  begun_ = true;
  return D3D_OK;
}

void ID3DXEffect::Apply() {
  std::vector<D3DExtraUniform>& uniforms = uniforms_;
  uniforms.clear();
  for (auto& p : params_) {
    D3DExtraUniform u;
    u.name = p->name;
    u.kind = KindOf(p->type);
    u.count = p->count;
    // A sampler's uniform value is its texture unit; the texture itself is bound separately below.
    u.data = p->unit >= 0 ? std::vector<float>{float(p->unit)} : p->data;
    uniforms.push_back(std::move(u));
    if (p->unit >= 0) device_->SetTexture(DWORD(p->unit), p->texture);
  }
  // The second argument mixes the effect's address with generation_, so it changes whenever a
  // value setter has run. uniforms_ is passed by pointer and must outlive its use by the device.
  device_->SetExtraUniforms(&uniforms, reinterpret_cast<uintptr_t>(this) * 1000003u + generation_);
}

HRESULT ID3DXEffect::BeginPass(UINT pass) {
  if (!begun_) return D3DERR_INVALIDCALL;
  // The cast relies on Begin and SetTechnique, which leave only handles from techniques_ here.
  Technique* t = reinterpret_cast<Technique*>(const_cast<char*>(technique_));
  if (pass >= t->passes.size()) return D3DERR_INVALIDCALL;
  activePass_ = int(pass);
  device_->SetVertexShader(t->passes[pass].vs);
  device_->SetPixelShader(t->passes[pass].ps);
  Apply();
  return D3D_OK;
}

HRESULT ID3DXEffect::CommitChanges() {
  if (activePass_ < 0) return D3DERR_INVALIDCALL;
  Apply();
  return D3D_OK;
}

// Shaders and uniforms stay set on the device until the next BeginPass or End.
HRESULT ID3DXEffect::EndPass() {
  activePass_ = -1;
  return D3D_OK;
}

HRESULT ID3DXEffect::End() {
  begun_ = false;
  activePass_ = -1;
  device_->SetExtraUniforms(nullptr, 0);
  device_->SetVertexShader(nullptr);
  device_->SetPixelShader(nullptr);
  return D3D_OK;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines, void*,
                         DWORD, void*, ID3DXEffect** effect, ID3DXBuffer** errors) {
  if (errors) *errors = nullptr;
  if (!device || !data || !effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  std::string text(static_cast<const char*>(data), size);
  std::string common;
  std::map<std::string, std::string> vertex, pixel;
  struct PassNames {
    std::string vs, ps;
  };
  std::vector<std::pair<std::string, std::vector<PassNames>>> techniques;
  // Points at the string that receives the following lines, or is null where text is dropped. Map
  // entries do not move when others are added, so the pointer stays valid, and naming a section
  // twice appends to it.
  std::string* section = nullptr;
  std::istringstream in(text);
  std::string line;
  std::string problem;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '@') {
      std::istringstream ls(line.substr(1));
      std::string what, a, b;
      ls >> what >> a >> b;
      if (what == "common") {
        section = &common;
      } else if (what == "vertex" && !a.empty()) {
        section = &vertex[a];
      } else if (what == "pixel" && !a.empty()) {
        section = &pixel[a];
      } else if (what == "technique" && !a.empty()) {
        techniques.push_back({a, {}});
        section = nullptr;
      } else if (what == "pass" && !techniques.empty() && !a.empty() && !b.empty()) {
        techniques.back().second.push_back({a, b});
        section = nullptr;
      } else {
        problem = "bad line: " + line;
      }
      continue;
    }
    if (section) {
      *section += line;
      *section += '\n';
    }
  }
  // An effect draws through its techniques: a file without one (cut before
  // them, say) is no effect.
  if (problem.empty() && techniques.empty()) problem = "the file has no technique";
  auto* e = new ID3DXEffect();
  device->AddRef();
  e->device_ = device;
  ParseParameters(common, e->params_);
  // Macros come first so that they apply to the common text as well as to each program body.
  std::string prefix = D3DXMacroPrefix(defines) + common;
  std::map<std::string, IDirect3DVertexShader9*> vsMade;
  std::map<std::string, IDirect3DPixelShader9*> psMade;
  for (auto& t : techniques) {
    auto tech = std::make_unique<ID3DXEffect::Technique>();
    tech->name = t.first;
    for (auto& pn : t.second) {
      ID3DXEffect::Pass pass;
      auto vi = vertex.find(pn.vs);
      auto pi = pixel.find(pn.ps);
      if (vi == vertex.end() || pi == pixel.end()) {
        problem = "pass names a missing program in technique " + t.first;
        break;
      }
      std::string vsText = prefix + vi->second, psText = prefix + pi->second;
      if (FAILED(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vsText.c_str()), &pass.vs)) ||
          FAILED(device->CreatePixelShader(reinterpret_cast<const DWORD*>(psText.c_str()), &pass.ps))) {
        problem = device->lastSkipReason;
        // This pass is not yet in the technique, so the effect's destructor would not release its
        // vertex shader.
        SafeRelease(pass.vs);
        break;
      }
      tech->passes.push_back(pass);
    }
    // Even a partly built technique is stored, so that releasing the effect also frees the shaders
    // of its finished passes.
    e->techniques_.push_back(std::move(tech));
    if (!problem.empty()) break;
  }
  if (!problem.empty()) {
    if (errors) {
      std::vector<uint8_t> b(problem.begin(), problem.end());
      // The closing zero lets the caller read the buffer as a C string.
      b.push_back(0);
      *errors = new ID3DXBuffer(std::move(b));
    }
    e->Release();
    return D3DXERR_INVALIDDATA;
  }
  *effect = e;
  return D3D_OK;
}

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, const char* file, const D3DXMACRO* defines,
                                  void* include, DWORD flags, void* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors) {
  if (effect) *effect = nullptr;
  if (errors) *errors = nullptr;
  FILE* f = file ? OpenDataFile(file, "rb") : nullptr;
  if (!f) return D3DERR_NOTFOUND;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return D3DXCreateEffect(device, text.data(), UINT(text.size()), defines, include, flags, pool, effect, errors);
}

// ---- Meshes --------------------------------------------------------------------

ID3DXMesh::~ID3DXMesh() {
  SafeRelease(vb_);
  SafeRelease(ib_);
}

HRESULT ID3DXMesh::DrawSubset(DWORD subset) {
  // The whole mesh is subset 0. Other numbers succeed without drawing, so a loop over several
  // subsets does no harm.
  if (subset != 0) return D3D_OK;
  IDirect3DDevice9* dev = nullptr;
  vb_->GetDevice(&dev);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  dev->SetStreamSource(0, vb_, 0, 24);
  dev->SetIndices(ib_);
  HRESULT hr = dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices_, 0, faces_);
  // Balances the reference that GetDevice added.
  dev->Release();
  return hr;
}

HRESULT ID3DXMesh::GetVertexBuffer(IDirect3DVertexBuffer9** vb) {
  // The caller receives its own reference and must release it.
  vb_->AddRef();
  *vb = vb_;
  return D3D_OK;
}
HRESULT ID3DXMesh::GetIndexBuffer(IDirect3DIndexBuffer9** ib) {
  ib_->AddRef();
  *ib = ib_;
  return D3D_OK;
}

// Expects six floats per vertex, position then normal, which is the 24-byte stride used for
// drawing. The mesh takes over both buffer references. A box arrives as 144 floats and 36 indices
// and becomes 24 vertices and 12 triangles.
static HRESULT MakeMesh(IDirect3DDevice9* device, const std::vector<float>& v, const std::vector<uint16_t>& idx,
                        ID3DXMesh** mesh) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  if (FAILED(device->CreateVertexBuffer(UINT(v.size() * 4), 0, D3DFVF_XYZ | D3DFVF_NORMAL, D3DPOOL_MANAGED, &vb,
                                        nullptr)) ||
      FAILED(device->CreateIndexBuffer(UINT(idx.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr))) {
    SafeRelease(vb);
    return E_FAIL;
  }
  void* p;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, v.data(), v.size() * 4);
  vb->Unlock();
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, idx.data(), idx.size() * 2);
  ib->Unlock();
  *mesh = new ID3DXMesh(vb, ib, UINT(v.size() / 6), UINT(idx.size() / 3));
  return D3D_OK;
}

HRESULT D3DXCreateBox(IDirect3DDevice9* device, float w, float h, float d, ID3DXMesh** mesh, ID3DXBuffer** adj) {
  if (adj) *adj = nullptr;
  if (!device || !mesh) return D3DERR_INVALIDCALL;
  *mesh = nullptr;
  std::vector<float> v;
  std::vector<uint16_t> idx;
  const float n[6][3] = {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; f++) {
    // Two axes across the face, chosen so that the face is clockwise seen from outside.
    float N[3] = {n[f][0], n[f][1], n[f][2]};
    float U[3], V[3];
    if (N[0] != 0) {
      U[0] = 0, U[1] = 0, U[2] = N[0];
      V[0] = 0, V[1] = 1, V[2] = 0;
    } else if (N[1] != 0) {
      U[0] = 1, U[1] = 0, U[2] = 0;
      V[0] = 0, V[1] = 0, V[2] = N[1];
    } else {
      U[0] = -N[2], U[1] = 0, U[2] = 0;
      V[0] = 0, V[1] = 1, V[2] = 0;
    }
    // Faces do not share vertices, because each corner needs its own face's normal. The second
    // face has base 4 and indices 4, 5, 6 and 4, 6, 7.
    uint16_t base = uint16_t(v.size() / 6);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (auto& c : corners) {
      float p[3];
      // Gives a corner of a cube from -1 to 1, hence the halved sizes below. For the first face
      // and corner this is (-1, -1, 1); a 2 by 4 by 6 box puts it at (-1, -2, 3).
      for (int k = 0; k < 3; k++) p[k] = N[k] + U[k] * c[0] + V[k] * c[1];
      v.insert(v.end(), {p[0] * w / 2, p[1] * h / 2, p[2] * d / 2, N[0], N[1], N[2]});
    }
    idx.insert(idx.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3)});
  }
  return MakeMesh(device, v, idx, mesh);
}

HRESULT D3DXCreateSphere(IDirect3DDevice9* device, float r, UINT slices, UINT stacks, ID3DXMesh** mesh,
                         ID3DXBuffer** adj) {
  if (adj) *adj = nullptr;
  if (!device || !mesh || slices < 2 || stacks < 2) return D3DERR_INVALIDCALL;
  *mesh = nullptr;
  std::vector<float> v;
  std::vector<uint16_t> idx;
  const float pi = 3.14159265358979f;
  for (UINT i = 0; i <= stacks; i++) {
    float phi = pi * float(i) / float(stacks);
    // Each ring has slices + 1 vertices, the last in the same place as the first. The poles lie on
    // the z axis, where a whole ring falls on one point.
    for (UINT j = 0; j <= slices; j++) {
      float th = 2 * pi * float(j) / float(slices);
      float x = std::sin(phi) * std::cos(th), y = std::sin(phi) * std::sin(th), z = std::cos(phi);
      v.insert(v.end(), {x * r, y * r, z * r, x, y, z});
    }
  }
  for (UINT i = 0; i < stacks; i++)
    for (UINT j = 0; j < slices; j++) {
      // a is a vertex on this ring and b the one below it on the next. With 8 slices, i = 1 and j
      // = 2 give a = 11 and b = 20, so the triangles are 11, 12, 20 and 12, 21, 20.
      uint16_t a = uint16_t(i * (slices + 1) + j), b = uint16_t(a + slices + 1);
      idx.insert(idx.end(), {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b});
    }
  return MakeMesh(device, v, idx, mesh);
}
