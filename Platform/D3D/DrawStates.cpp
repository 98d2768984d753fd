// The draw-state combinations a level's first frames drew with: the list file
// (DrawStates.h), what a draw notes while a level's first frames are learned,
// and the replay of a list under a one-pixel scissor rectangle.
#include "Platform/D3D/DrawStates.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Platform/D3D/DeviceGL.h"
#include "Platform/LittleEndian.h"
#include "Platform/NewFile.h"

namespace {

constexpr uint32_t kDrawStateVersion = 1;

uint32_t Fnv32(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

uint64_t Fnv64(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

void PutU16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
  uint8_t n[4];
  le::store_u32(n, uint32_t(text.size()));
  out.insert(out.end(), n, n + 4);
  out.insert(out.end(), text.begin(), text.end());
}

bool TakeText(le::Reader& in, std::string& text, size_t most) {
  const uint32_t n = in.u32();
  if (!in.ok() || n > in.remaining() || n > most) return false;
  text.resize(n);
  return n == 0 || in.bytes(text.data(), n);
}

// The render states of a record, in order: those the driver's fixed stages
// read (a state that the others switch off is 0, so that it makes no
// combination of its own).
enum RecordedState : size_t {
  kZEnable, kZFunc, kZWrite, kCull, kFill, kDepthBias,
  kBlend, kSrcBlend, kDestBlend, kSeparateAlpha, kSrcBlendAlpha, kDestBlendAlpha, kBlendOp, kBlendOpAlpha,
  kStencil, kStencilFunc, kStencilFail, kStencilZFail, kStencilPass,
  kTwoSided, kCcwFunc, kCcwFail, kCcwZFail, kCcwPass,
  kStencilMasks,  // the read mask's low byte, the write mask's low byte above it
  kWriteAndClip,  // the four colour write masks (a nibble each), the clip planes enabled above them
  kStateCountCheck
};
static_assert(kStateCountCheck == kDrawStateRenderStates, "one value per recorded render state");

// The largest value each recorded state may have in a file.
constexpr uint32_t kStateLimit[kDrawStateRenderStates] = {
    1, 8, 1, 3, 3, 1,                          // depth, raster
    1, 17, 17, 1, 17, 17, 5, 5,                // blend
    1, 8, 8, 8, 8, 1, 8, 8, 8, 8, 0xFFFF,      // stencil
    0x3FFFFF};                                 // colour masks, clip planes
constexpr uint8_t kSamplerLimit[kDrawStateSamplerStates] = {5, 5, 5, 7, 7, 7, 16, 1, 1};

}  // namespace

bool D3DDrawState::Texture::operator==(const Texture& o) const {
  return unit == o.unit && kind == o.kind && flags == o.flags && format == o.format &&
         std::memcmp(sampler, o.sampler, sizeof sampler) == 0;
}

bool D3DDrawState::operator==(const D3DDrawState& o) const {
  return program == o.program && primitive == o.primitive && indexBytes == o.indexBytes &&
         instanced == o.instanced && attributes == o.attributes && std::memcmp(states, o.states, sizeof states) == 0 &&
         textures == o.textures && std::memcmp(targets, o.targets, sizeof targets) == 0 && depth == o.depth;
}

void EncodeDrawState(const D3DDrawState& s, std::string& out) {
  out.clear();
  PutU32(out, uint32_t(s.program.size()));
  out += s.program;
  out.push_back(char(s.primitive));
  out.push_back(char(s.indexBytes));
  out.push_back(char(s.instanced));
  out.push_back(char(s.attributes.size()));
  for (const D3DDrawState::Attribute& a : s.attributes) {
    out.push_back(char(a.location));
    out.push_back(char(a.type));
    out.push_back(char(a.constant));
    out.push_back(char(a.divisor));
    PutU16(out, a.offset);
    PutU16(out, a.stride);
  }
  for (uint32_t v : s.states) PutU32(out, v);
  out.push_back(char(s.textures.size()));
  for (const D3DDrawState::Texture& t : s.textures) {
    out.push_back(char(t.unit));
    out.push_back(char(t.kind));
    out.push_back(char(t.flags));
    PutU32(out, t.format);
    out.append(reinterpret_cast<const char*>(t.sampler), kDrawStateSamplerStates);
  }
  for (uint32_t f : s.targets) PutU32(out, f);
  PutU32(out, s.depth);
}

bool DecodeDrawState(const uint8_t* data, size_t size, D3DDrawState& s) {
  s = D3DDrawState();
  le::Reader in(data, size);
  if (!TakeText(in, s.program, kDrawStateMaxKey) || s.program.size() < 16) return false;
  s.primitive = in.u8();
  s.indexBytes = in.u8();
  s.instanced = in.u8();
  if (!in.ok() || s.primitive < 1 || s.primitive > 6 || (s.indexBytes != 0 && s.indexBytes != 2 && s.indexBytes != 4) ||
      s.instanced > 1 || (s.instanced && !s.indexBytes))
    return false;
  const uint8_t attributes = in.u8();
  if (!in.ok() || attributes > 16) return false;
  for (uint8_t i = 0; i < attributes; ++i) {
    D3DDrawState::Attribute a;
    a.location = in.u8();
    a.type = in.u8();
    a.constant = in.u8();
    a.divisor = in.u8();
    a.offset = in.u16();
    a.stride = in.u16();
    if (!in.ok() || a.location >= 16 || a.offset > 2048 || a.stride > 2048 ||
        (!s.attributes.empty() && a.location <= s.attributes.back().location))
      return false;
    if (a.type == 0xFF) {
      if (a.constant < 1 || a.constant > 3 || a.divisor || a.offset || a.stride) return false;
    } else if (a.type > D3DDECLTYPE_FLOAT16_4 || a.type == 13 || a.type == 14 || a.constant ||
               (a.divisor && !s.instanced)) {
      return false;
    }
    s.attributes.push_back(a);
  }
  for (size_t i = 0; i < kDrawStateRenderStates; ++i) {
    s.states[i] = in.u32();
    if (!in.ok() || s.states[i] > kStateLimit[i]) return false;
  }
  const uint8_t textures = in.u8();
  if (!in.ok() || textures > 8) return false;
  for (uint8_t i = 0; i < textures; ++i) {
    D3DDrawState::Texture t;
    t.unit = in.u8();
    t.kind = in.u8();
    t.flags = in.u8();
    t.format = in.u32();
    if (!in.bytes(t.sampler, kDrawStateSamplerStates) || t.unit >= 8 ||
        (!s.textures.empty() && t.unit <= s.textures.back().unit) || t.kind > 2 || t.flags > 7)
      return false;
    for (size_t k = 0; k < kDrawStateSamplerStates; ++k)
      if (t.sampler[k] > kSamplerLimit[k]) return false;
    if (t.kind == 0 && (t.format || t.flags)) return false;
    s.textures.push_back(t);
  }
  for (uint32_t& f : s.targets) f = in.u32();
  s.depth = in.u32();
  return in.ok() && in.remaining() == 0;
}

bool ParseDrawStateList(const uint8_t* data, size_t size, D3DDrawStateLists& lists) {
  lists = D3DDrawStateLists();
  if (!data || size < 20 || size > kDrawStateMaxBytes) return false;
  const size_t body = size - 4;
  if (std::memcmp(data, "KVDS", 4) != 0 || le::load_u32(data + body) != Fnv32(data, body)) return false;
  le::Reader in(data, body);
  in.skip(4);
  D3DDrawStateLists read;
  if (in.u32() != kDrawStateVersion || !TakeText(in, read.driver, 4096)) return false;
  const uint32_t count = in.u32();
  if (!in.ok() || count > kDrawStateMaxLists) return false;
  std::string name, bytes;
  for (uint32_t i = 0; i < count; ++i) {
    if (!TakeText(in, name, 1024) || name.empty() || read.lists.count(name)) return false;
    const uint32_t records = in.u32();
    if (!in.ok() || records > kDrawStateMaxRecords) return false;
    std::vector<D3DDrawState>& list = read.lists[name];
    for (uint32_t r = 0; r < records; ++r) {
      D3DDrawState s;
      if (!TakeText(in, bytes, 64 * 1024) ||
          !DecodeDrawState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), s) ||
          std::find(list.begin(), list.end(), s) != list.end())
        return false;
      list.push_back(std::move(s));
    }
  }
  if (!in.ok() || in.remaining() != 0) return false;
  lists = std::move(read);
  return true;
}

std::vector<uint8_t> WriteDrawStateList(const D3DDrawStateLists& lists) {
  std::vector<uint8_t> out = {'K', 'V', 'D', 'S', 0, 0, 0, 0};
  le::store_u32(out.data() + 4, kDrawStateVersion);
  PutText(out, lists.driver.substr(0, 4096));
  const size_t countAt = out.size();
  out.resize(out.size() + 4);
  uint32_t count = 0;
  std::string bytes;
  for (const auto& [name, records] : lists.lists) {
    if (name.empty() || name.size() > 1024 || count >= kDrawStateMaxLists) continue;
    PutText(out, name);
    const size_t recordsAt = out.size();
    out.resize(out.size() + 4);
    uint32_t n = 0;
    for (size_t r = 0; r < records.size() && n < kDrawStateMaxRecords; ++r) {
      const D3DDrawState& s = records[r];
      EncodeDrawState(s, bytes);
      D3DDrawState back;
      // Only what reads back (and once) is written.
      if (!DecodeDrawState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back) ||
          std::find(records.begin(), records.begin() + long(r), s) != records.begin() + long(r))
        continue;
      PutText(out, bytes);
      ++n;
    }
    le::store_u32(out.data() + recordsAt, n);
    ++count;
  }
  le::store_u32(out.data() + countAt, count);
  uint8_t sum[4];
  le::store_u32(sum, Fnv32(out.data(), out.size()));
  out.insert(out.end(), sum, sum + 4);
  return out;
}

// ---- The device's side -----------------------------------------------------------------

namespace {

void CaptureStates(const DeviceGL& d, uint32_t* v) {
  const DWORD* rs = d.rs;
  std::fill(v, v + kDrawStateRenderStates, 0u);
  auto limited = [](DWORD value, uint32_t most) { return value > most ? 0u : uint32_t(value); };
  if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && d.ds) {
    v[kZEnable] = 1;
    v[kZFunc] = limited(rs[D3DRS_ZFUNC], 8);
  }
  v[kZWrite] = rs[D3DRS_ZWRITEENABLE] ? 1 : 0;
  v[kCull] = limited(rs[D3DRS_CULLMODE], 3);
  v[kFill] = limited(rs[D3DRS_FILLMODE], 3);
  v[kDepthBias] = rs[D3DRS_DEPTHBIAS] != 0 || rs[D3DRS_SLOPESCALEDEPTHBIAS] != 0;
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    v[kBlend] = 1;
    v[kSrcBlend] = limited(rs[D3DRS_SRCBLEND], 17);
    v[kDestBlend] = limited(rs[D3DRS_DESTBLEND], 17);
    v[kBlendOp] = limited(rs[D3DRS_BLENDOP], 5);
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      v[kSeparateAlpha] = 1;
      v[kSrcBlendAlpha] = limited(rs[D3DRS_SRCBLENDALPHA], 17);
      v[kDestBlendAlpha] = limited(rs[D3DRS_DESTBLENDALPHA], 17);
      v[kBlendOpAlpha] = limited(rs[D3DRS_BLENDOPALPHA], 5);
    }
  }
  if (rs[D3DRS_STENCILENABLE] && d.ds) {
    v[kStencil] = 1;
    v[kStencilFunc] = limited(rs[D3DRS_STENCILFUNC], 8);
    v[kStencilFail] = limited(rs[D3DRS_STENCILFAIL], 8);
    v[kStencilZFail] = limited(rs[D3DRS_STENCILZFAIL], 8);
    v[kStencilPass] = limited(rs[D3DRS_STENCILPASS], 8);
    v[kStencilMasks] = (rs[D3DRS_STENCILMASK] & 0xFF) | (rs[D3DRS_STENCILWRITEMASK] & 0xFF) << 8;
    if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
      v[kTwoSided] = 1;
      v[kCcwFunc] = limited(rs[D3DRS_CCW_STENCILFUNC], 8);
      v[kCcwFail] = limited(rs[D3DRS_CCW_STENCILFAIL], 8);
      v[kCcwZFail] = limited(rs[D3DRS_CCW_STENCILZFAIL], 8);
      v[kCcwPass] = limited(rs[D3DRS_CCW_STENCILPASS], 8);
    }
  }
  v[kWriteAndClip] = (rs[D3DRS_COLORWRITEENABLE] & 0xF) | (rs[D3DRS_COLORWRITEENABLE1] & 0xF) << 4 |
                     (rs[D3DRS_COLORWRITEENABLE2] & 0xF) << 8 | (rs[D3DRS_COLORWRITEENABLE3] & 0xF) << 12 |
                     (rs[D3DRS_CLIPPLANEENABLE] & 0x3F) << 16;
}

void PutStates(DWORD* rs, const uint32_t* v) {
  rs[D3DRS_ZENABLE] = v[kZEnable] ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_ZFUNC] = v[kZFunc] ? v[kZFunc] : D3DCMP_LESSEQUAL;
  rs[D3DRS_ZWRITEENABLE] = v[kZWrite];
  rs[D3DRS_CULLMODE] = v[kCull];
  rs[D3DRS_FILLMODE] = v[kFill];
  const float bias = v[kDepthBias] ? 1e-5f : 0.0f, none = 0.0f;
  std::memcpy(&rs[D3DRS_DEPTHBIAS], &bias, 4);
  std::memcpy(&rs[D3DRS_SLOPESCALEDEPTHBIAS], &none, 4);
  rs[D3DRS_ALPHABLENDENABLE] = v[kBlend];
  rs[D3DRS_SRCBLEND] = v[kSrcBlend];
  rs[D3DRS_DESTBLEND] = v[kDestBlend];
  rs[D3DRS_BLENDOP] = v[kBlendOp];
  rs[D3DRS_SEPARATEALPHABLENDENABLE] = v[kSeparateAlpha];
  rs[D3DRS_SRCBLENDALPHA] = v[kSrcBlendAlpha];
  rs[D3DRS_DESTBLENDALPHA] = v[kDestBlendAlpha];
  rs[D3DRS_BLENDOPALPHA] = v[kBlendOpAlpha];
  rs[D3DRS_STENCILENABLE] = v[kStencil];
  rs[D3DRS_STENCILFUNC] = v[kStencilFunc];
  rs[D3DRS_STENCILFAIL] = v[kStencilFail];
  rs[D3DRS_STENCILZFAIL] = v[kStencilZFail];
  rs[D3DRS_STENCILPASS] = v[kStencilPass];
  rs[D3DRS_STENCILMASK] = v[kStencilMasks] & 0xFF;
  rs[D3DRS_STENCILWRITEMASK] = v[kStencilMasks] >> 8;
  rs[D3DRS_TWOSIDEDSTENCILMODE] = v[kTwoSided];
  rs[D3DRS_CCW_STENCILFUNC] = v[kCcwFunc];
  rs[D3DRS_CCW_STENCILFAIL] = v[kCcwFail];
  rs[D3DRS_CCW_STENCILZFAIL] = v[kCcwZFail];
  rs[D3DRS_CCW_STENCILPASS] = v[kCcwPass];
  rs[D3DRS_COLORWRITEENABLE] = v[kWriteAndClip] & 0xF;
  rs[D3DRS_COLORWRITEENABLE1] = v[kWriteAndClip] >> 4 & 0xF;
  rs[D3DRS_COLORWRITEENABLE2] = v[kWriteAndClip] >> 8 & 0xF;
  rs[D3DRS_COLORWRITEENABLE3] = v[kWriteAndClip] >> 12 & 0xF;
  rs[D3DRS_CLIPPLANEENABLE] = v[kWriteAndClip] >> 16 & 0x3F;
}

bool Pow2(UINT n) { return n && (n & (n - 1)) == 0; }

// The sampler values a record keeps (their order in D3DDrawState::Texture).
void CaptureSampler(const DWORD* st, uint8_t* v) {
  auto limited = [](DWORD value, uint8_t most) { return uint8_t(value > most ? 0 : value); };
  v[0] = limited(st[D3DSAMP_ADDRESSU], 5);
  v[1] = limited(st[D3DSAMP_ADDRESSV], 5);
  v[2] = limited(st[D3DSAMP_ADDRESSW], 5);
  v[3] = limited(st[D3DSAMP_MAGFILTER], 7);
  v[4] = limited(st[D3DSAMP_MINFILTER], 7);
  v[5] = limited(st[D3DSAMP_MIPFILTER], 7);
  const bool aniso = st[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || st[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
  v[6] = aniso ? uint8_t(std::max<DWORD>(1, std::min<DWORD>(16, st[D3DSAMP_MAXANISOTROPY]))) : 0;
  v[7] = st[D3DSAMP_MIPMAPLODBIAS] != 0;
  v[8] = st[D3DSAMP_MAXMIPLEVEL] != 0;
}

void PutSampler(DWORD* st, const uint8_t* v) {
  st[D3DSAMP_ADDRESSU] = v[0];
  st[D3DSAMP_ADDRESSV] = v[1];
  st[D3DSAMP_ADDRESSW] = v[2];
  st[D3DSAMP_MAGFILTER] = v[3];
  st[D3DSAMP_MINFILTER] = v[4];
  st[D3DSAMP_MIPFILTER] = v[5];
  st[D3DSAMP_MAXANISOTROPY] = std::max<DWORD>(1, v[6]);
  const float bias = v[7] ? -0.5f : 0.0f;
  std::memcpy(&st[D3DSAMP_MIPMAPLODBIAS], &bias, 4);
  st[D3DSAMP_MAXMIPLEVEL] = v[8];
}

UINT ReplayVertexCount(uint8_t primitive) {
  switch (primitive) {
    case D3DPT_POINTLIST:
      return 1;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP:
      return 2;
    case D3DPT_TRIANGLELIST:
      return 3;
    default:
      return 4;
  }
}

GLenum ReplayPrimitive(uint8_t primitive) {
  switch (primitive) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

}  // namespace

void DeviceGL::NoteDrawState(const GLProgram& p, int primitive, int indexBytes, bool instanced) {
  DrawStateLearning& L = drawStates;
  D3DDrawState& s = L.scratch;
  s.program = p.key;
  s.primitive = uint8_t(primitive);
  s.indexBytes = uint8_t(indexBytes);
  s.instanced = instanced;
  s.attributes.clear();
  // Offsets relative to the lowest of the attributes read from the same
  // buffer: the driver fetches the attributes of one buffer and stride as one
  // vertex, wherever in the buffer the draw starts.
  for (const auto& a : p.attributes) {
    if (a.location < 0 || a.location >= 16) continue;
    const AttributeBinding& b = attributes[a.location];
    D3DDrawState::Attribute r;
    r.location = uint8_t(a.location);
    if (b.constant || b.buffer == 0) {
      r.type = 0xFF;
      r.constant = b.constant ? b.constant : 3;
    } else {
      intptr_t lowest = b.offset;
      for (const auto& o : p.attributes)
        if (o.location >= 0 && o.location < 16 && attributes[o.location].buffer == b.buffer &&
            !attributes[o.location].constant)
          lowest = std::min(lowest, attributes[o.location].offset);
      r.type = b.type;
      r.offset = uint16_t(std::min<intptr_t>(b.offset - lowest, 2048));
      r.stride = uint16_t(std::min<GLsizei>(b.stride, 2048));
      r.divisor = instanced ? uint8_t(std::min<GLuint>(b.divisor, 0xFF)) : 0;
    }
    s.attributes.push_back(r);
  }
  std::sort(s.attributes.begin(), s.attributes.end(),
            [](const D3DDrawState::Attribute& x, const D3DDrawState::Attribute& y) { return x.location < y.location; });
  CaptureStates(*this, s.states);
  s.textures.clear();
  for (int u = 0; u < 8; ++u) {
    if (p.samplers[u] < 0) continue;
    D3DDrawState::Texture t;
    t.unit = uint8_t(u);
    if (const IDirect3DBaseTexture9* tex = textures[u]) {
      t.kind = tex->isCube() ? 2 : 1;
      t.format = uint32_t(tex->format());
      t.flags = uint8_t((tex->GetLevelCount() > 1 ? kDrawStateMipmapped : 0) |
                        (Pow2(tex->levelWidth(0)) ? kDrawStateWidthPow2 : 0) |
                        (Pow2(tex->levelHeight(0)) ? kDrawStateHeightPow2 : 0));
      CaptureSampler(samp[u], t.sampler);
    }
    s.textures.push_back(t);
  }
  for (int i = 0; i < 4; ++i) s.targets[i] = rt[i] ? uint32_t(rt[i]->format()) : 0;
  s.depth = ds ? uint32_t(ds->format()) : 0;
  EncodeDrawState(s, L.bytes);
  if (!L.seen.insert(Fnv64(L.bytes)).second || L.phase != 2) return;
  std::vector<D3DDrawState>& list = L.lists.lists[L.list];
  if (list.size() >= kDrawStateMaxRecords) return;
  list.push_back(s);
  L.changed = true;
  L.learned++;
}

void DeviceGL::ReadDrawStateList() {
  DrawStateLearning& L = drawStates;
  if (L.read || L.file.empty()) return;
  L.read = true;
  std::vector<uint8_t> file;
  if (!le::read_file(L.file, file, kDrawStateMaxBytes)) return;  // none yet
  D3DDrawStateLists lists;
  if (!ParseDrawStateList(file.data(), file.size(), lists)) {
    L.problem = "the list of draw states \"" + L.file + "\" is damaged: ignored";
    return;
  }
  if (lists.driver != GLDriverText()) {
    L.problem = "the list of draw states \"" + L.file + "\" was written with another driver: ignored";
    return;
  }
  L.lists = std::move(lists);
}

void IDirect3DDevice9::SetDrawStateListFile(const std::string& path) {
  DrawStateLearning& L = gl_->drawStates;
  L = DrawStateLearning();
  // KAVEL_DRAW_STATES=0 leaves the list out (a measuring switch: the load and
  // the first frames as without it).
  const char* off = std::getenv("KAVEL_DRAW_STATES");
  if (!off || std::strcmp(off, "0") != 0) L.file = path;
}

std::string IDirect3DDevice9::TakeDrawStateListProblem() {
  std::string problem;
  std::swap(problem, gl_->drawStates.problem);
  return problem;
}

std::string IDirect3DDevice9::GetDriverText() {
  ContextScope scope(*gl_);
  return GLDriverText();
}

int IDirect3DDevice9::ReplayDrawStates(const std::string& list) {
  DeviceGL& d = *gl_;
  DrawStateLearning& L = d.drawStates;
  L.phase = 0;
  L.seen.clear();
  L.list.clear();
  L.learned = 0;
  if (L.file.empty() || list.empty() || d.lostPhase) return 0;
  ContextScope scope(d);
  d.ReadDrawStateList();
  L.list = list;
  L.phase = 1;
  auto listed = L.lists.lists.find(list);
  if (listed == L.lists.lists.end() || listed->second.empty()) return 0;
  const std::vector<D3DDrawState>& records = listed->second;

  // What the replay changes, put back after it.
  DWORD keptRs[D3D_RENDERSTATE_COUNT];
  std::memcpy(keptRs, d.rs, sizeof keptRs);
  DWORD keptSamp[8][D3D_SAMP_COUNT];
  std::memcpy(keptSamp, d.samp, sizeof keptSamp);
  IDirect3DBaseTexture9* keptTextures[8];
  std::copy(d.textures, d.textures + 8, keptTextures);
  IDirect3DSurface9* keptRt[4];
  std::copy(d.rt, d.rt + 4, keptRt);
  IDirect3DSurface9* keptDs = d.ds;
  const RECT keptScissor = d.scissor;

  // Stand-ins: one vertex buffer of zeros (its zeros are also the indices),
  // textures and targets of the recorded formats, made at their first need.
  size_t bytes = 64;
  for (const D3DDrawState& s : records)
    for (const D3DDrawState::Attribute& a : s.attributes)
      bytes = std::max(bytes, size_t(a.offset) + size_t(a.stride) * 4 + 16);
  // (Names from the device's batches: asking the driver for one waits for
  // its queue, and the draws below are queued behind each other.)
  const GLuint vbo = d.NewBufferName();
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  const std::vector<uint8_t> zeros(bytes, 0);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), zeros.data(), GL_STATIC_DRAW);
  std::map<std::pair<int, uint32_t>, IDirect3DBaseTexture9*> standInTextures;  // (kind and flags, format)
  std::map<std::pair<int, uint32_t>, IDirect3DSurface9*> standInTargets;       // (attachment, format)
  auto texture = [&](const D3DDrawState::Texture& t) -> IDirect3DBaseTexture9* {
    const auto key = std::make_pair(t.kind << 8 | t.flags, t.format);
    auto it = standInTextures.find(key);
    if (it != standInTextures.end()) return it->second;
    const UINT width = t.flags & kDrawStateWidthPow2 ? 16 : 12, height = t.flags & kDrawStateHeightPow2 ? 16 : 12;
    const UINT levels = t.flags & kDrawStateMipmapped ? 0 : 1;
    IDirect3DBaseTexture9* made = nullptr;
    if (t.kind == 2) {
      IDirect3DCubeTexture9* cube = nullptr;
      if (CreateCubeTexture(width, levels, 0, D3DFORMAT(t.format), D3DPOOL_MANAGED, &cube, nullptr) == D3D_OK)
        made = cube;
    } else {
      IDirect3DTexture9* plain = nullptr;
      if (CreateTexture(width, height, levels, 0, D3DFORMAT(t.format), D3DPOOL_MANAGED, &plain, nullptr) == D3D_OK)
        made = plain;
    }
    standInTextures[key] = made;
    return made;
  };
  auto target = [&](int attachment, uint32_t format) -> IDirect3DSurface9* {
    const auto key = std::make_pair(attachment, format);
    auto it = standInTargets.find(key);
    if (it != standInTargets.end()) return it->second;
    IDirect3DSurface9* made = nullptr;
    if (attachment == 4) {
      if (CreateDepthStencilSurface(16, 16, D3DFORMAT(format), D3DMULTISAMPLE_NONE, 0, 0, &made, nullptr) != D3D_OK ||
          (made && !made->glRenderbuffer())) {
        if (made) made->Release();
        made = nullptr;
      }
    } else if (CreateRenderTarget(16, 16, D3DFORMAT(format), D3DMULTISAMPLE_NONE, 0, 0, &made, nullptr) != D3D_OK) {
      made = nullptr;
    }
    standInTargets[key] = made;
    return made;
  };

  // Every stand-in is made before the first draw: making one may wait for the
  // driver's queue (a depth surface's name), which would then hold the
  // driver's code for the draws queued before it.
  for (const D3DDrawState& s : records) {
    if (d.programs.find(s.program) == d.programs.end() && !(d.worker && d.worker->Building(s.program))) continue;
    for (int i = 0; i < 4; ++i)
      if (s.targets[i]) target(i, s.targets[i]);
    if (s.depth) target(4, s.depth);
    for (const D3DDrawState::Texture& t : s.textures)
      if (t.kind) texture(t);
  }
  int replayed = 0;
  for (const D3DDrawState& s : records) {
    EncodeDrawState(s, L.bytes);
    L.seen.insert(Fnv64(L.bytes));
    auto found = d.programs.find(s.program);
    if (found == d.programs.end() && d.worker && d.worker->Building(s.program)) {
      d.TakeWorkerPrograms(&s.program);
      found = d.programs.find(s.program);
    }
    if (found == d.programs.end()) continue;
    const GLProgram& p = d.programStore[found->second];
    if (!p.program) continue;
    bool ready = true;
    for (int i = 0; i < 4 && ready; ++i) {
      d.rt[i] = s.targets[i] ? target(i, s.targets[i]) : nullptr;
      ready = !s.targets[i] || d.rt[i];
    }
    d.ds = s.depth ? target(4, s.depth) : nullptr;
    ready = ready && (!s.depth || d.ds);
    std::fill(d.textures, d.textures + 8, nullptr);
    for (const D3DDrawState::Texture& t : s.textures) {
      if (!t.kind) continue;
      d.textures[t.unit] = texture(t);
      ready = ready && d.textures[t.unit];
      PutSampler(d.samp[t.unit], t.sampler);
      d.samplerDirty[t.unit] = true;
    }
    if (!ready) continue;
    d.targetsDirty = true;
    PutStates(d.rs, s.states);
    d.rs[D3DRS_SCISSORTESTENABLE] = 1;
    d.scissor = RECT{0, 0, 1, 1};
    d.dirtyBlocks = kStateAll;
    d.ApplyState();
    d.UseProgram(p.program);
    d.BindTextures();
    uint32_t enabled = 0;
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    for (const D3DDrawState::Attribute& a : s.attributes) {
      AttributeBinding& b = d.attributes[a.location];
      b = AttributeBinding();
      b.divisor = ~0u;  // sent again by the next draw
      if (a.type == 0xFF) {
        const float v = a.constant == 1 ? 1.0f : 0.0f;
        glVertexAttrib4f(a.location, v, v, v, a.constant == 2 ? 0.0f : 1.0f);
        continue;
      }
      if (!PointAttribute(a.location, a.type, a.stride, reinterpret_cast<const void*>(intptr_t(a.offset)))) continue;
      glVertexAttribDivisor(a.location, a.divisor);
      enabled |= 1u << a.location;
    }
    for (uint32_t on = enabled & ~d.enabledAttributes, l = 0; on; l++, on >>= 1)
      if (on & 1) glEnableVertexAttribArray(l);
    for (uint32_t off = d.enabledAttributes & ~enabled, l = 0; off; l++, off >>= 1)
      if (off & 1) glDisableVertexAttribArray(l);
    d.enabledAttributes = enabled;
    const GLenum mode = ReplayPrimitive(s.primitive);
    const GLsizei count = GLsizei(ReplayVertexCount(s.primitive));
    if (s.indexBytes) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vbo);
      d.boundElements = DeviceGL::kUnknown;
      const GLenum type = s.indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
      if (s.instanced)
        glDrawElementsInstanced(mode, count, type, nullptr, 1);
      else
        glDrawElements(mode, count, type, nullptr);
    } else {
      glDrawArrays(mode, 0, count);
    }
    ++replayed;
  }

  // Every state as it was; what the replay left bound in GL is sent again by
  // the next draw.
  std::memcpy(d.rs, keptRs, sizeof keptRs);
  std::memcpy(d.samp, keptSamp, sizeof keptSamp);
  std::copy(keptTextures, keptTextures + 8, d.textures);
  std::copy(keptRt, keptRt + 4, d.rt);
  d.ds = keptDs;
  d.scissor = keptScissor;
  d.targetsDirty = true;
  d.dirtyBlocks = kStateAll;
  for (int u = 0; u < 8; ++u) {
    d.samplerDirty[u] = true;
    d.boundTexture[u] = DeviceGL::kUnknown;
  }
  d.usedProgram = DeviceGL::kUnknown;
  for (AttributeBinding& b : d.attributes) {
    b = AttributeBinding();
    b.divisor = ~0u;
  }
  d.boundElements = DeviceGL::kUnknown;
  d.ForgetBuffer(vbo);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &vbo);
  for (auto& [key, t] : standInTextures)
    if (t) t->Release();
  for (auto& [key, s] : standInTargets)
    if (s) s->Release();
  return replayed;
}

void IDirect3DDevice9::LearnDrawStates(int frames) {
  DrawStateLearning& L = gl_->drawStates;
  if (L.phase == 0) return;
  L.phase = frames > 0 ? 2 : 0;
  L.framesLeft = frames;
}

int IDirect3DDevice9::DrawStatesLearned() const { return gl_->drawStates.learned; }

bool IDirect3DDevice9::SaveDrawStateList() {
  DrawStateLearning& L = gl_->drawStates;
  if (L.file.empty() || !L.changed) return true;
  {
    ContextScope scope(*gl_);
    L.lists.driver = GLDriverText();
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(L.file).parent_path(), ec);
  if (!WriteFileAnew(L.file, WriteDrawStateList(L.lists))) return false;
  L.changed = false;
  return true;
}

void DeviceGL::DrawStateFrameEnded(IDirect3DDevice9* device) {
  if (drawStates.phase != 2 || --drawStates.framesLeft > 0) return;
  drawStates.phase = 0;
  drawStates.seen.clear();
  device->SaveDrawStateList();
}
