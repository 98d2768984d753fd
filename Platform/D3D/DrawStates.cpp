// The draw states a run drew with, kept beside the program list, and their
// replay at a later run's load (see DrawStateKey).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "Platform/D3D/DeviceGL.h"
#include "Platform/LittleEndian.h"

namespace {

// Packs the device state of a draw into a fixed-size, zero-filled key, remembers which keys each
// program list met, and later issues tiny draws with the same state so the driver has met it
// before the game needs it. NoteDrawState and NoteFeedbackState build keys; FirstNoted drops
// repeats and ListState files the rest under the list in use. ReadDrawStates and SaveDrawStates
// merge them with a file. WarmUpDrawStates leads to DrawListedStates, which replays the current
// list's keys. The live program number belongs in drawnStates and seenStates, but is zeroed in
// drawStates and in the file.
constexpr uint32_t kWords = sizeof(DrawStateKey) / 4;

void Words(const DrawStateKey& k, uint32_t* out) { std::memcpy(out, &k, sizeof k); }

bool PowerOfTwo(UINT n) { return n && !(n & (n - 1)); }

// The kind of primitive the driver makes code for (a strip, a fan and a list
// of the same kind share it).
uint32_t PrimitiveKind(D3DPRIMITIVETYPE type) {
  // Point, line and triangle are the three values Drawable accepts back from a file, so a new kind
  // here has to be added there and to the vertex count in DrawListedStates.
  switch (type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP:
      return GL_LINES;
    default:
      return GL_TRIANGLES;
  }
}

// The attributes as the vertex array object holds them for `p`: each buffer
// gets its number, and an attribute's offset is counted from the lowest of
// its buffer's (where the draw starts reading it changes from draw to draw).
void NoteAttributes(const AttributeBinding* attributes, const GLProgram& p, DrawStateKey& k) {
  // Numbers go to buffers in the order the program's attributes first meet them, so the key
  // doesn't depend on GL buffer names, which change from run to run.
  GLuint buffers[DrawStateKey::kAttributes];
  intptr_t lowest[DrawStateKey::kAttributes];
  int bufferCount = 0;
  // The lowest offsets need a full pass of their own: a later attribute may start before an
  // earlier one in the same buffer. With offsets 112 and 100 in one buffer, lowest ends at 100 and
  // the second pass stores 12 and 0.
  for (const GLProgram::Attribute& a : p.attributes) {
    if (a.location < 0 || a.location >= DrawStateKey::kAttributes) continue;
    const AttributeBinding& b = attributes[a.location];
    if (b.constant) continue;
    int i = 0;
    while (i < bufferCount && buffers[i] != b.buffer) i++;
    if (i == bufferCount) {
      buffers[bufferCount++] = b.buffer;
      lowest[i] = b.offset;
    }
    lowest[i] = std::min(lowest[i], b.offset);
  }
  for (const GLProgram::Attribute& a : p.attributes) {
    if (a.location < 0 || a.location >= DrawStateKey::kAttributes) continue;
    const AttributeBinding& b = attributes[a.location];
    DrawStateKey::Attribute& o = k.attributes[a.location];
    // Only the type is set for a constant attribute; the other fields stay at the zeros the
    // caller's memset left.
    if (b.constant) {
      o.type = DrawStateKey::kConstantAttribute;
      continue;
    }
    const int i = int(std::find(buffers, buffers + bufferCount, b.buffer) - buffers);
    o.type = b.type;
    // The low four bits hold the buffer's number and bit 16 marks data that steps per instance, so
    // buffer 1 read per instance gives 17. Drawable and DrawListedStates take it apart the same
    // way.
    o.layout = uint32_t(i) | (b.divisor ? 16u : 0u);
    o.offset = uint32_t(b.offset - lowest[i]);
    o.stride = uint32_t(b.stride);
  }
}

// The key a vertex processing pass is listed under: its shader's source
// hash and the outputs it stores.
std::string FeedbackKey(uint64_t sourceHash, const std::vector<std::string>& outputs) {
  // Sixteen hex digits and the closing zero. The fixed width lets ReadFeedbackKey find the outputs
  // without a separator search.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(sourceHash));
  std::string key = std::string("vertex processing ") + hash;
  for (const std::string& o : outputs) key += " " + o;
  return key;
}

// The shader's source hash and the outputs of a key made by FeedbackKey;
// false for another key.
bool ReadFeedbackKey(const std::string& key, uint64_t& sourceHash, std::vector<std::string>& outputs) {
  static const std::string kPrefix = "vertex processing ";
  // The length test comes before the digits are read, so the loop below can't run past the end of
  // a short key.
  if (key.compare(0, kPrefix.size(), kPrefix) != 0 || key.size() < kPrefix.size() + 16) return false;
  sourceHash = 0;
  for (size_t i = kPrefix.size(); i < kPrefix.size() + 16; i++) {
    const char c = key[i];
    // Just the lower-case digits that %016llx writes are taken; an upper-case one makes the key
    // unreadable.
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return false;
    sourceHash = sourceHash << 4 | uint64_t(v);
  }
  outputs.clear();
  size_t at = kPrefix.size() + 16;
  while (at < key.size()) {
    if (key[at] != ' ') return false;
    // For the last output find returns npos, and min turns that into the key's length. A key
    // ending in "00ff a b" gives the outputs "a" and "b", and the low byte of the hash is 255.
    const size_t end = std::min(key.find(' ', at + 1), key.size());
    outputs.push_back(key.substr(at + 1, end - at - 1));
    at = end;
  }
  return !outputs.empty() && outputs.size() <= 8;
}

// The key is taken by value on purpose: the caller passes a state that lives in drawStates, whose
// program number must stay 0, while the set needs the live number.
template <class Set>
void NoteDrawn(Set& drawn, DrawStateKey k, GLuint program) {
  k.program = program;
  drawn.insert(k);
}

// The raw bytes of the state are part of the id, so its program number must be 0 before the call;
// otherwise the same state would get a different id in each run. Padding and unused fields count
// too, which is why keys are cleared with memset before they are filled.
std::string StateId(const std::string& program, const DrawStateKey& state) {
  std::string id = program;
  id.append(reinterpret_cast<const char*>(&state), sizeof state);
  return id;
}

}  // namespace

// Asked for at every change of the draw state: the key's 64-bit words go
// through four independent lanes (one long chain of multiplies waited on
// each before), mixed at the end. Only the sets in memory use it.
size_t DrawStateKeyHash::operator()(const DrawStateKey& k) const {
  // The loop below takes whole 64-bit words and the tail exactly one 32-bit word. A field added to
  // the key that changes this remainder stops the build here instead of leaving bytes out of the
  // hash.
  static_assert(sizeof(DrawStateKey) % 8 == 4, "the key ends with a 32-bit word after its 64-bit ones");
  constexpr size_t kLong = sizeof(DrawStateKey) / 8;
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&k);
  auto mix = [](uint64_t h, uint64_t v) {
    h = (h ^ v) * kMul;
    return h ^ (h >> 29);
  };
  uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
  for (size_t i = 0; i < kLong; i++) {
    uint64_t v;
    std::memcpy(&v, bytes + 8 * i, 8);
    lane[i & 3] = mix(lane[i & 3], v);
  }
  uint32_t last;
  std::memcpy(&last, bytes + 8 * kLong, 4);
  // The lanes are folded one after another through mix rather than xored together, so equal values
  // in two lanes don't cancel out.
  const uint64_t h = mix(mix(mix(mix(lane[0], last), lane[1]), lane[2]), lane[3]);
  return size_t(h ^ (h >> 32));
}

// GL may hand a deleted program's number to a new one, and entries left here would then make the
// new program's states look drawn already. Erasing by iterator goes on from what erase returns, as
// the erased one is no longer valid.
void DeviceGL::ForgetDrawnStates(GLuint program) {
  if (!program) return;
  for (auto it = drawnStates.begin(); it != drawnStates.end();)
    it = it->program == program ? drawnStates.erase(it) : std::next(it);
  // Clearing seenStates lets states still in use enter drawnStates again with their new program
  // number. Setting lastStateList to 0 does the same for the one-state shortcut in FirstNoted,
  // since a list in use is numbered from 1.
  seenStates.clear();  // noted again under the list in use
  lastStateList = 0;
}

void DeviceGL::NoteDrawState(const GLProgram& p, D3DPRIMITIVETYPE type) {
  if (p.key.empty()) return;
  DrawStateKey k;
  // Clearing every byte first matters twice: the key is hashed and stored as raw bytes, and each
  // group skipped below must read as zero so draws that differ only in ignored settings share one
  // key.
  std::memset(&k, 0, sizeof k);
  k.program = p.program;
  k.primitive = PrimitiveKind(type);
  // Fill mode and depth bias are kept for triangles only; for points and lines they stay 0, and
  // the replay puts solid fill in place of the 0.
  if (k.primitive == GL_TRIANGLES) {
    k.fillMode = rs[D3DRS_FILLMODE];
    k.depthBias[0] = rs[D3DRS_DEPTHBIAS];
    k.depthBias[1] = rs[D3DRS_SLOPESCALEDEPTHBIAS];
  }
  k.clipPlanes = rs[D3DRS_CLIPPLANEENABLE] & 0x3F;
  const D3DRENDERSTATETYPE masks[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
                                       D3DRS_COLORWRITEENABLE3};
  // An empty slot keeps format 0 and mask 0, and its colour write state is left out. The replay
  // reads format 0 as no target.
  for (int i = 0; i < 4; i++)
    if (rt[i]) {
      k.targets[i] = rt[i]->format();
      k.colourMasks[i] = rs[masks[i]] & 0xF;
    }
  if (ds) k.targets[4] = ds->format();
  // With blending off, the factors the game left behind are ignored, so they are not recorded. The
  // separate alpha factors are likewise kept only when their own switch is on.
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    k.blend[0] = 1;
    k.blend[1] = rs[D3DRS_SRCBLEND];
    k.blend[2] = rs[D3DRS_DESTBLEND];
    k.blend[3] = rs[D3DRS_BLENDOP];
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      k.blend[4] = 1;
      k.blend[5] = rs[D3DRS_SRCBLENDALPHA];
      k.blend[6] = rs[D3DRS_DESTBLENDALPHA];
      k.blend[7] = rs[D3DRS_BLENDOPALPHA];
    }
  }
  // Depth and stencil count only with a depth surface bound, so a draw without one gives the same
  // key whatever the game left in these states.
  if (ds && rs[D3DRS_ZENABLE] != D3DZB_FALSE) {
    k.depth[0] = 1;
    k.depth[1] = rs[D3DRS_ZFUNC];
    k.depth[2] = rs[D3DRS_ZWRITEENABLE] != 0;
  }
  if (ds && rs[D3DRS_STENCILENABLE]) {
    const D3DRENDERSTATETYPE stencil[] = {D3DRS_STENCILFUNC,      D3DRS_STENCILFAIL,      D3DRS_STENCILZFAIL,
                                          D3DRS_STENCILPASS,      D3DRS_STENCILMASK,      D3DRS_STENCILWRITEMASK,
                                          D3DRS_TWOSIDEDSTENCILMODE};
    k.stencil[0] = 1;
    // The seven states fill stencil[1] to stencil[7], and the counter-clockwise ones follow in 8
    // to 11. DrawListedStates writes them back by position, so both orders must change together.
    // The stencil reference value is not part of the key.
    for (size_t i = 0; i < sizeof stencil / sizeof stencil[0]; i++) k.stencil[1 + i] = rs[stencil[i]];
    if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
      k.stencil[8] = rs[D3DRS_CCW_STENCILFUNC];
      k.stencil[9] = rs[D3DRS_CCW_STENCILFAIL];
      k.stencil[10] = rs[D3DRS_CCW_STENCILZFAIL];
      k.stencil[11] = rs[D3DRS_CCW_STENCILPASS];
    }
  }
  for (int s = 0; s < DrawStateKey::kSamplers; s++) {
    const IDirect3DBaseTexture9* t = textures[s];
    // A texture bound to a sampler the program doesn't read is left out, or leftovers from earlier
    // draws would split one state into many.
    if (p.samplers[s] < 0 || !t) continue;
    DrawStateKey::Sampler& o = k.samplers[s];
    const DWORD* st = samp[s];
    o.format = t->format();
    // The size itself isn't kept, just whether each side is a power of two: bit 1 is a cube, 2 the
    // width, 4 the height, 8 more than one level. A flat 256 by 100 texture with mipmaps gives 2 +
    // 8 = 10, which Stand::Texture answers with 4 by 12 and a full chain.
    o.shape = (t->isCube() ? 1u : 0u) | (PowerOfTwo(t->levelWidth(0)) ? 2u : 0u) |
              (PowerOfTwo(t->levelHeight(0)) ? 4u : 0u) | (t->GetLevelCount() > 1 ? 8u : 0u);
    const bool aniso = anisotropic && (st[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ||
                                       st[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC);
    // Six 4-bit fields, then the anisotropy from bit 24. Wrap (1) on all axes with linear (2) for
    // all three filters and no anisotropy packs to 0x222111. The anisotropy is 0 when not in use,
    // so changing an idle maximum doesn't make a new key.
    o.modes = (st[D3DSAMP_ADDRESSU] & 0xF) | (st[D3DSAMP_ADDRESSV] & 0xF) << 4 | (st[D3DSAMP_ADDRESSW] & 0xF) << 8 |
              (st[D3DSAMP_MAGFILTER] & 0xF) << 12 | (st[D3DSAMP_MINFILTER] & 0xF) << 16 |
              (st[D3DSAMP_MIPFILTER] & 0xF) << 20 | (aniso ? std::min<DWORD>(16, st[D3DSAMP_MAXANISOTROPY]) : 0) << 24;
    o.lod[0] = st[D3DSAMP_MIPMAPLODBIAS];
    o.lod[1] = st[D3DSAMP_MAXMIPLEVEL];
  }
  NoteAttributes(attributes, p, k);
  NoteState(p.key, k);
}

// A vertex processing pass: its program, the vertex layout; its key names
// the shader's source and the outputs stored.
void DeviceGL::NoteFeedbackState(const GLProgram& p, const std::vector<std::string>& outputs) {
  // Without a vertex shader there is no source hash to name the pass by.
  if (!vs) return;
  DrawStateKey k;
  std::memset(&k, 0, sizeof k);
  k.program = p.program;
  k.feedback = 1;
  k.primitive = GL_POINTS;
  for (int i = 0; i < 4; i++)
    if (rt[i]) k.targets[i] = rt[i]->format();
  if (ds) k.targets[4] = ds->format();
  NoteAttributes(attributes, p, k);
  // The key's text is made only for a state not noted yet (a skinned
  // person's pass comes every frame).
  if (FirstNoted(k)) ListState(FeedbackKey(vs->sourceHash, outputs), k);
}

// Tells whether the state is new under the list in use. It must see the live program number, so it
// runs before ListState zeroes it. The compare with the last state comes first because runs of
// draws with the same state then cost no hashing.
bool DeviceGL::FirstNoted(const DrawStateKey& k) {
  if (lastStateList == listInUse && DrawStateKeyEqual()(k, lastState)) return false;
  if (lastStateList != listInUse) seenStates.clear();  // each list notes its own
  lastState = k;
  lastStateList = listInUse;
  // seenStates covers one list, while drawnStates keeps its entries across lists. A state met
  // again under a second list therefore still gets through to ListState, which adds that list's
  // name.
  if (!seenStates.insert(k).second) return false;
  drawnStates.insert(k);
  return true;
}

void DeviceGL::NoteState(const std::string& key, DrawStateKey& k) {
  if (FirstNoted(k)) ListState(key, k);
}

// Adds the state, or only the list's name if the state is known already. It changes the caller's
// key by zeroing the program number, and needs a list in use, since listNames is indexed by
// listInUse - 1.
void DeviceGL::ListState(const std::string& key, DrawStateKey& k) {
  k.program = 0;
  const std::string id = StateId(key, k);
  auto at = drawStateIndex.find(id);
  if (at == drawStateIndex.end()) {
    // The index takes drawStates.size() before the push, which is the place the new entry gets.
    // Entries are only appended, so these positions stay right.
    at = drawStateIndex.emplace(id, drawStates.size()).first;
    drawStates.push_back(ListedDrawState{key, k, {}});
  }
  std::vector<std::string>& lists = drawStates[at->second].lists;
  const std::string& name = listNames[listInUse - 1];
  if (std::find(lists.begin(), lists.end(), name) != lists.end()) return;
  lists.push_back(name);
  // Set only when a name was really added, so a run that meets nothing new leaves the file alone.
  drawStatesChanged = true;
}

// ---- The file ---------------------------------------------------------------------
//
// "<binary folder>.states": "KVDS", the record version 1, the number of
// 32-bit words of a state, the number of states, then per state its
// program's key, the names of the lists it was drawn under (a count, then
// each text a 32-bit length and its bytes) and its words; last a 32-bit
// FNV-1a of everything before it. Numbers are 32-bit little-endian.

namespace {

// A key of another size is refused through the word count already. Raise this number when fields
// change meaning while the size stays the same.
constexpr uint32_t kStatesVersion = 1;
constexpr size_t kMaxStatesBytes = 16u * 1024 * 1024;

}  // namespace

void DeviceGL::ReadDrawStates() {
  // Set before anything can fail, so a missing or refused file isn't tried again at each
  // DrawListedStates.
  drawStatesRead = true;
  std::vector<uint8_t> file;
  if (binaryFolder.empty() || !ReadListFile(DrawStatesPath(), "KVDS", 20, kMaxStatesBytes, file)) return;
  le::Reader in(file.data(), file.size());
  in.skip(4);
  if (in.u32() != kStatesVersion || in.u32() != kWords) return;
  // A file read to its end, or none of it.
  const uint32_t count = in.u32();
  // Each state takes at least two length words and its key, so a count the remaining bytes can't
  // hold is refused before memory is set aside for it. Dividing rather than multiplying keeps a
  // huge count from wrapping round.
  if (!in.ok() || count > in.remaining() / (4 + 4 + sizeof(DrawStateKey))) return;
  std::vector<ListedDrawState> read(count);
  uint32_t w[kWords];
  for (ListedDrawState& s : read) {
    if (!ListTakeText(in, s.program)) return;
    const uint32_t names = in.u32();
    if (!in.ok() || names > in.remaining() / 4) return;
    s.lists.resize(names);
    for (std::string& name : s.lists)
      if (!ListTakeText(in, name)) return;
    for (uint32_t& v : w) v = in.u32();
    if (!in.ok()) return;
    std::memcpy(&s.state, w, sizeof w);
    // Whatever number the file holds, it is zeroed so the id matches those ListState makes.
    s.state.program = 0;
  }
  // Bytes left over refuse the file as a whole. Nothing has been merged up to here, because
  // everything went into the local vector.
  if (in.remaining()) return;
  // What this run noted itself stays; names are added.
  for (ListedDrawState& s : read) {
    // The id is made before the entry is moved from. Two equal states in the file also meet here:
    // the second finds the first and only adds its names.
    const std::string id = StateId(s.program, s.state);
    auto at = drawStateIndex.find(id);
    if (at == drawStateIndex.end()) {
      drawStateIndex.emplace(id, drawStates.size());
      drawStates.push_back(std::move(s));
      continue;
    }
    std::vector<std::string>& lists = drawStates[at->second].lists;
    for (const std::string& name : s.lists)
      if (std::find(lists.begin(), lists.end(), name) == lists.end()) lists.push_back(name);
  }
}

// Returns true when there is nothing to write. After a failed write drawStatesChanged stays set,
// so a later call tries again.
bool DeviceGL::SaveDrawStates() {
  if (binaryFolder.empty() || !drawStatesChanged) return true;
  ReadDrawStates();  // states another run listed since this one read the file are kept
  std::vector<uint8_t> out = {'K', 'V', 'D', 'S'};
  uint8_t n[4];
  for (uint32_t v : {kStatesVersion, kWords, uint32_t(drawStates.size())}) {
    le::store_u32(n, v);
    out.insert(out.end(), n, n + 4);
  }
  // The order of the fields here is the one ReadDrawStates takes them in; change both together.
  uint32_t w[kWords];
  for (const ListedDrawState& s : drawStates) {
    ListPutText(out, s.program);
    le::store_u32(n, uint32_t(s.lists.size()));
    out.insert(out.end(), n, n + 4);
    for (const std::string& name : s.lists) ListPutText(out, name);
    Words(s.state, w);
    for (uint32_t v : w) {
      le::store_u32(n, v);
      out.insert(out.end(), n, n + 4);
    }
  }
  if (!WriteListFile(DrawStatesPath(), out)) return false;
  drawStatesChanged = false;
  return true;
}

// ---- Drawing them ahead -------------------------------------------------------------

namespace {

// A state read from the file is drawn only with values the device would set
// itself: known primitive kinds, vertex layouts that fit the small buffers
// below, a colour target first.
constexpr UINT kBufferBytes = 4096;

bool Drawable(const DrawStateKey& k) {
  if (k.primitive != GL_POINTS && k.primitive != GL_LINES && k.primitive != GL_TRIANGLES) return false;
  // A draw needs a first colour target, but a vertex processing pass may have none, and it always
  // stores points.
  if (k.feedback > 1 || (k.feedback && k.primitive != GL_POINTS) || (!k.feedback && !k.targets[0])) return false;
  // The bias is kept as the bits of two floats, so a damaged file could hold an infinity or a NaN.
  float bias[2];
  std::memcpy(bias, k.depthBias, sizeof bias);
  if (!std::isfinite(bias[0]) || !std::isfinite(bias[1])) return false;
  for (const DrawStateKey::Attribute& a : k.attributes) {
    // An entry with type, layout and stride all zero is one the program had no attribute for.
    if (a.type == DrawStateKey::kConstantAttribute || (a.type == 0 && a.layout == 0 && a.stride == 0)) continue;
    // The limits keep a replay inside its buffer: the third vertex of a triangle starts at most at
    // 2 * 512 + 512 = 1536 and reads up to 16 bytes, ending at 1552 of 4096. The buffer number
    // must also fit Stand's array.
    if (a.type > D3DDECLTYPE_FLOAT16_4 || (a.layout & ~31u) || (a.layout & 15) >= DrawStateKey::kAttributes ||
        a.stride > 512 || a.offset > 512)
      return false;
  }
  return true;
}

// Small targets, textures and buffers of the states' formats, made once for
// all the states drawn.
struct Stand {
  // The device is borrowed, while every object made here is owned and released in the destructor;
  // a copy would release them twice.
  explicit Stand(IDirect3DDevice9* device) : dev(device) {}
  Stand(const Stand&) = delete;
  Stand& operator=(const Stand&) = delete;
  IDirect3DDevice9* dev;
  // A null entry records a format the device refused, so it is asked for just once however many
  // states name it.
  std::map<uint32_t, IDirect3DSurface9*> colour, depth;
  std::map<std::pair<uint32_t, uint32_t>, IDirect3DBaseTexture9*> textures;
  IDirect3DVertexBuffer9* buffers[DrawStateKey::kAttributes + 1] = {};  // the last: a pass's stored outputs
  ~Stand() {
    for (auto& c : colour)
      if (c.second) c.second->Release();
    for (auto& c : depth)
      if (c.second) c.second->Release();
    for (auto& t : textures)
      if (t.second) t.second->Release();
    for (IDirect3DVertexBuffer9* b : buffers)
      if (b) b->Release();
  }
  IDirect3DSurface9* Colour(uint32_t format) {
    auto [at, added] = colour.emplace(format, nullptr);
    if (added && dev->CreateRenderTarget(4, 4, D3DFORMAT(format), D3DMULTISAMPLE_NONE, 0, 0, &at->second, nullptr) != D3D_OK)
      at->second = nullptr;
    return at->second;
  }
  IDirect3DSurface9* Depth(uint32_t format) {
    auto [at, added] = depth.emplace(format, nullptr);
    if (added && dev->CreateDepthStencilSurface(4, 4, D3DFORMAT(format), D3DMULTISAMPLE_NONE, 0, 0, &at->second,
                                                nullptr) != D3D_OK)
      at->second = nullptr;
    return at->second;
  }
  // Sides of 4 or 12 texels (a power of two or not), with every level or one.
  IDirect3DBaseTexture9* Texture(uint32_t format, uint32_t shape) {
    auto [at, added] = textures.emplace(std::make_pair(format, shape & 15), nullptr);
    if (!added) return at->second;
    // Zero levels asks Direct3D for the full mipmap chain.
    const UINT levels = shape & 8 ? 0 : 1, w = shape & 2 ? 4 : 12, h = shape & 4 ? 4 : 12;
    if (shape & 1) {
      IDirect3DCubeTexture9* c = nullptr;
      // Cube faces are square, so a cube whose width and height bits differ stays null and its
      // states are passed over.
      if (w == h && dev->CreateCubeTexture(w, levels, 0, D3DFORMAT(format), D3DPOOL_MANAGED, &c, nullptr) == D3D_OK)
        at->second = c;
    } else {
      IDirect3DTexture9* t = nullptr;
      if (dev->CreateTexture(w, h, levels, 0, D3DFORMAT(format), D3DPOOL_MANAGED, &t, nullptr) == D3D_OK)
        at->second = t;
    }
    return at->second;
  }
  IDirect3DVertexBuffer9* Buffer(uint32_t number) {
    // Unlike the maps above, a failed buffer isn't remembered and is asked for again. The number
    // may go up to kAttributes, the slot for stored outputs.
    IDirect3DVertexBuffer9*& b = buffers[number];
    if (!b && dev->CreateVertexBuffer(kBufferBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &b, nullptr) != D3D_OK)
      b = nullptr;
    return b;
  }
};

}  // namespace

// Returns how many states were drawn. It writes the device's members directly instead of going
// through its Set methods, so everything touched must be both put back and marked dirty at the
// end.
int DeviceGL::DrawListedStates(IDirect3DDevice9* dev) {
  if (binaryFolder.empty() || !listInUse) return 0;
  if (!drawStatesRead) ReadDrawStates();
  const std::string& name = listNames[listInUse - 1];
  // A draw's program is held by its key; a vertex processing pass is drawn
  // with the live shader of its source (whose program the game's passes use).
  struct Todo {
    // Points into drawStates, so nothing may be appended to that vector while the work list is
    // alive. A set shader marks a vertex processing pass, a set program an ordinary draw.
    const ListedDrawState* state;
    GLProgram* program;
    IDirect3DVertexShader9* shader;
    std::vector<std::string> outputs;
  };
  std::vector<Todo> todo;
  for (const ListedDrawState& s : drawStates) {
    if (std::find(s.lists.begin(), s.lists.end(), name) == s.lists.end() || !Drawable(s.state)) continue;
    Todo t{&s, nullptr, nullptr, {}};
    // Drawn already with the program the device holds: passed by.
    DrawStateKey drawn = s.state;
    uint64_t hash = 0;
    if (s.state.feedback) {
      if (!ReadFeedbackKey(s.program, hash, t.outputs)) continue;
      for (IDirect3DVertexShader9* v : vertexShaders)
        if (v->sourceHash == hash) t.shader = v;
      // Without a program made for this source and these outputs, the number is 0 and the pass
      // counts as not drawn. It is listed only if a live shader has that source.
      auto held = feedbackPrograms.find(FeedbackProgramKey(hash, t.outputs));
      drawn.program = held != feedbackPrograms.end() ? held->second.program : 0;
      if (t.shader && !(drawn.program && drawnStates.count(drawn))) todo.push_back(std::move(t));
      continue;
    }
    auto p = programs.find(s.program);
    // States whose program isn't loaded are left for a later call; no ordinary program is built
    // here.
    if (p == programs.end() || !programStore[p->second].program) continue;
    t.program = &programStore[p->second];
    // The listed key gets the live number to be looked up, as drawnStates tells programs apart by
    // it. A program made anew under another number is therefore drawn with again.
    drawn.program = t.program->program;
    if (!drawnStates.count(drawn)) todo.push_back(std::move(t));
  }
  if (todo.empty()) return 0;
  // What the states change is put back afterwards.
  DWORD keptRs[D3D_RENDERSTATE_COUNT], keptSamp[DrawStateKey::kSamplers][D3D_SAMP_COUNT];
  std::memcpy(keptRs, rs, sizeof keptRs);
  std::memcpy(keptSamp, samp, sizeof keptSamp);
  IDirect3DBaseTexture9* keptTextures[DrawStateKey::kSamplers];
  std::copy(textures, textures + DrawStateKey::kSamplers, keptTextures);
  IDirect3DSurface9* keptRt[4] = {rt[0], rt[1], rt[2], rt[3]};
  IDirect3DSurface9* keptDs = ds;
  IDirect3DVertexShader9* keptVs = vs;
  const D3DVIEWPORT9 keptViewport = viewport;
  const RECT keptScissor = scissor;
  IDirect3DVertexDeclaration9* keptDecl = decl;
  StreamSource keptStreams[4];
  std::copy(streams, streams + 4, keptStreams);
  int drawn = 0;
  {
    // The inner block ends the stand's life after the device's own surfaces, textures and streams
    // are back in place, so the members never point at released objects.
    Stand stand(dev);
    std::string why;
    for (Todo& t : todo) {
      const DrawStateKey& k = t.state->state;
      GLProgram* program = t.program;
      bool ready = true;
      for (int i = 0; i < 4; i++) {
        rt[i] = k.targets[i] ? stand.Colour(k.targets[i]) : nullptr;
        // A missing target is fine if the state had none; one that couldn't be made drops the
        // state.
        ready = ready && (rt[i] || !k.targets[i]);
      }
      ds = k.targets[4] ? stand.Depth(k.targets[4]) : nullptr;
      ready = ready && (ds || !k.targets[4]);
      targetsDirty = true;
      if (t.shader) {
        // The shader goes into vs first because FeedbackProgram is handed only the outputs.
        vs = t.shader;
        program = ready ? FeedbackProgram(t.outputs, why) : nullptr;
        ready = program != nullptr;
      } else {
        for (int i = 0; i < DrawStateKey::kSamplers && ready; i++) {
          const DrawStateKey::Sampler& o = k.samplers[i];
          textures[i] = o.format ? stand.Texture(o.format, o.shape) : nullptr;
          ready = textures[i] || !o.format;
          const DWORD modes[6] = {D3DSAMP_ADDRESSU,  D3DSAMP_ADDRESSV,  D3DSAMP_ADDRESSW,
                                  D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
          for (int m = 0; m < 6; m++) samp[i][modes[m]] = (o.modes >> (4 * m)) & 0xF;
          // Undoes the packing of NoteDrawState; a stored 0, meaning no anisotropy, becomes 1, the
          // lowest value the state allows.
          samp[i][D3DSAMP_MAXANISOTROPY] = std::max<DWORD>(1, o.modes >> 24);
          samp[i][D3DSAMP_MIPMAPLODBIAS] = o.lod[0];
          samp[i][D3DSAMP_MAXMIPLEVEL] = std::min<DWORD>(o.lod[1], 16);
          samplerDirty[i] = true;
        }
      }
      // One stream per buffer and stride the state read from.
      std::vector<D3DVERTEXELEMENT9> elements;
      std::vector<std::pair<uint32_t, uint32_t>> layouts;  // (layout, stride) per stream
      bool instanced = false;
      for (size_t a = 0; ready && a < program->attributes.size(); a++) {
        const GLProgram::Attribute& at = program->attributes[a];
        if (at.location < 0 || at.location >= DrawStateKey::kAttributes) continue;
        const DrawStateKey::Attribute& o = k.attributes[at.location];
        if (o.type == DrawStateKey::kConstantAttribute) continue;
        const auto layout = std::make_pair(o.layout, o.stride);
        // Attributes with the same layout and stride share a stream. Two from buffer 0 with stride
        // 32 both use stream 0, and one with layout 17 and stride 64 opens stream 1. The device
        // has four streams here, so a fifth pair drops the state.
        const size_t stream = size_t(std::find(layouts.begin(), layouts.end(), layout) - layouts.begin());
        if (stream == layouts.size()) layouts.push_back(layout);
        ready = stream < 4;
        elements.push_back(D3DVERTEXELEMENT9{WORD(stream), WORD(o.offset), BYTE(o.type), D3DDECLMETHOD_DEFAULT,
                                             at.usage, at.index});
      }
      for (size_t i = 0; i < layouts.size() && ready; i++) {
        IDirect3DVertexBuffer9* b = stand.Buffer(layouts[i].first & 15);
        ready = b != nullptr;
        const bool perInstance = (layouts[i].first & 16) != 0;
        instanced = instanced || perInstance;
        streams[i] = StreamSource{b, 0, layouts[i].second, perInstance ? D3DSTREAMSOURCE_INSTANCEDATA | 1u : 1u};
      }
      IDirect3DVertexBuffer9* stored = t.shader ? stand.Buffer(DrawStateKey::kAttributes) : nullptr;
      // Each stored output takes 16 bytes, so the eight that ReadFeedbackKey allows need 128.
      if (!ready || (t.shader && (!stored || t.outputs.size() * 16 > kBufferBytes))) continue;
      // The end marker of a Direct3D vertex declaration.
      elements.push_back(D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
      auto* layout = new IDirect3DVertexDeclaration9(elements.data());
      decl = layout;
      if (t.shader) {
        // As ProcessVertices draws: no fragment, one point stored.
        if (SetupAttributes(*program, layout, false, why)) {
          DrawFeedbackPass(stored->glBuffer(), 0, GLsizeiptr(t.outputs.size() * 16), 0, 1);
          // Noted only after the draw was issued, so a state whose attributes couldn't be set up
          // is tried again at the next call.
          NoteDrawn(drawnStates, k, program->program);
          drawn++;
        }
        vs = keptVs;
        decl = keptDecl;
        layout->Release();
        continue;
      }
      // The viewport covers the 4 by 4 targets, and the scissor leaves a single pixel to fill,
      // keeping the cost of each draw small.
      viewport = D3DVIEWPORT9{0, 0, 4, 4, 0.0f, 1.0f};
      scissor = RECT{0, 0, 1, 1};
      rs[D3DRS_SCISSORTESTENABLE] = 1;
      rs[D3DRS_CULLMODE] = D3DCULL_NONE;
      // The key holds 0 as fill mode for points and lines, which is no Direct3D fill mode.
      rs[D3DRS_FILLMODE] = k.primitive == GL_TRIANGLES ? k.fillMode : D3DFILL_SOLID;
      rs[D3DRS_CLIPPLANEENABLE] = k.clipPlanes;
      rs[D3DRS_DEPTHBIAS] = k.depthBias[0];
      rs[D3DRS_SLOPESCALEDEPTHBIAS] = k.depthBias[1];
      const D3DRENDERSTATETYPE masks[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
                                           D3DRS_COLORWRITEENABLE3};
      for (int i = 0; i < 4; i++) rs[masks[i]] = k.colourMasks[i];
      const D3DRENDERSTATETYPE blend[8] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,      D3DRS_DESTBLEND,
                                           D3DRS_BLENDOP,          D3DRS_SEPARATEALPHABLENDENABLE,
                                           D3DRS_SRCBLENDALPHA,    D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA};
      for (int i = 0; i < 8; i++) rs[blend[i]] = k.blend[i];
      rs[D3DRS_ZENABLE] = k.depth[0];
      rs[D3DRS_ZFUNC] = k.depth[1];
      rs[D3DRS_ZWRITEENABLE] = k.depth[2];
      const D3DRENDERSTATETYPE stencil[12] = {
          D3DRS_STENCILENABLE,   D3DRS_STENCILFUNC,     D3DRS_STENCILFAIL,      D3DRS_STENCILZFAIL,
          D3DRS_STENCILPASS,     D3DRS_STENCILMASK,     D3DRS_STENCILWRITEMASK, D3DRS_TWOSIDEDSTENCILMODE,
          D3DRS_CCW_STENCILFUNC, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL,  D3DRS_CCW_STENCILPASS};
      for (int i = 0; i < 12; i++) rs[stencil[i]] = k.stencil[i];
      // The render states were written straight into rs, so every block has to be marked before
      // ApplyState sends them.
      dirtyBlocks = kStateAll;
      ApplyState();
      UseProgram(program->program);
      BindTextures();
      if (SetupAttributes(*program, layout, instanced, why)) {
        // The fewest vertices that make one point, line or triangle.
        const GLsizei count = k.primitive == GL_POINTS ? 1 : k.primitive == GL_LINES ? 2 : 3;
        if (instanced)
          glDrawArraysInstanced(GLenum(k.primitive), 0, count, 1);
        else
          glDrawArrays(GLenum(k.primitive), 0, count);
        NoteDrawn(drawnStates, k, program->program);
        drawn++;
      }
      // The game's declaration goes back before the temporary one is released.
      decl = keptDecl;
      layout->Release();
    }
    // GL still holds the last replayed state once the members are restored. The flags below make
    // the next real draw send everything again rather than trust what was last sent.
    std::memcpy(rs, keptRs, sizeof keptRs);
    std::memcpy(samp, keptSamp, sizeof keptSamp);
    std::copy(keptTextures, keptTextures + DrawStateKey::kSamplers, textures);
    std::copy(keptRt, keptRt + 4, rt);
    ds = keptDs;
    vs = keptVs;
    viewport = keptViewport;
    scissor = keptScissor;
    std::copy(keptStreams, keptStreams + 4, streams);
    for (bool& dirty : samplerDirty) dirty = true;
    dirtyBlocks = kStateAll;
    targetsDirty = true;
    current = nullptr;
    ffDirty = true;
  }  // the stand's objects go
  return drawn;
}

// Does nothing while lostPhase is set. The scope object lives until the return, so it spans all
// the GL calls of the replay.
int IDirect3DDevice9::WarmUpDrawStates() {
  DeviceGL& d = *gl_;
  if (d.lostPhase) return 0;
  ContextScope scope(d);
  return d.DrawListedStates(this);
}
