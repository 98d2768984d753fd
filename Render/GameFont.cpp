// Glyph textures rendered with FreeType, and batched text drawing.
#include "Render/GameFont.h"
#include "Misc/FirstUse.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Misc/SharedState.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Console.h"
#include "Platform/DataPath.h"
#include "Render/DeviceBuffers.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/RenderLink.h"
#include "file_system/file_system.h"

CGameFont* GameFonts[GAME_FONTS];
CGameFont* SystemFont = nullptr;

const char* const FontTextTables[6] = {"txt/dialogs.txt", "txt/system.txt",      "txt/tools.txt",
                                       "txt/credits.txt", "txt/levels_help.txt", "txt/game_nak_type.txt"};

namespace {

constexpr int kGlyphCount = 65536;
constexpr int kBatchLimit = 6138;  // a buffer holding more vertices is drawn and refilled
constexpr int kVerticesPerBuffer = int(FONT_VB_BYTES / sizeof(TextVertex));
constexpr int kScreenDpi = 96;

// Registered font files by face name (the fonts added with AddFontResourceA):
// their bytes, read once through the checked reader.
using FontBytes = std::shared_ptr<const std::vector<uint8_t>>;
std::map<std::string, FontBytes>& FontFiles() {
  static std::map<std::string, FontBytes> files;
  return files;
}

// The glyph tables are indexed by code point but hold only the few hundred
// characters the font renders (the first 256, the text tables' Cyrillic and
// punctuation): their memory is the device's zero pages (the storage of large
// buffer copies), so only the pages a rendered character is written to become
// resident (a few kB of each table, not a megabyte a font).
std::string FaceOf(const std::string& file) { return file.size() > 4 ? file.substr(0, file.size() - 4) : file; }

FT_Library Library() {
  static FT_Library library = nullptr;
  if (!library && FT_Init_FreeType(&library) != 0) library = nullptr;
  return library;
}

std::string FontKey(const std::string& file, int32_t height, int bold, int italic) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d%s%s", height, bold ? "1" : "0", italic ? "1" : "0");
  return file + buf;
}

// Marks the characters of one UTF-16 table: each piece of up to 4999
// characters (a line, or part of a long one) up to its first code of 13 or less.
void MarkTableCharacters(const char* path, uint8_t* used) {
  FILE* f = ResFOpen(path, "rb");
  if (!f) return;
  unsigned char b[2];
  if (std::fread(b, 1, 2, f) == 2) {
    bool stopped = false;
    int inPiece = 0;
    while (std::fread(b, 1, 2, f) == 2) {
      char16_t c = char16_t(b[0] | (b[1] << 8));
      if (c <= 13) stopped = true;
      if (!stopped) used[c] = 1;
      ++inPiece;
      if (c == u'\n' || inPiece == 4999) {
        inPiece = 0;
        stopped = false;
      }
    }
  }
  std::fclose(f);
}

// The glyph cells of one face at one pixel size, drawn into an 8-bit picture
// that stands in for the device context's bitmap.
struct GlyphRaster {
  FT_Face face = nullptr;
  int ascent = 0, cellHeight = 0;
  bool bold = false, italic = false;

  ~GlyphRaster() {
    if (face) FT_Done_Face(face);
  }
  FontBytes bytes;  // the face reads from them while it lives
  bool Open(const FontBytes& file, int pixels, int flags) {
    FT_Library lib = Library();
    bytes = file;
    if (!lib || !bytes ||
        FT_New_Memory_Face(lib, bytes->data(), FT_Long(bytes->size()), 0, &face) != 0) {
      face = nullptr;
      return false;
    }
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels > 0 ? pixels : 1)) != 0) return false;
    ascent = int((face->size->metrics.ascender + 63) >> 6);
    int descent = int((-face->size->metrics.descender + 63) >> 6);
    cellHeight = ascent + descent;
    bold = flags & FONT_FLAG_BOLD;
    italic = flags & FONT_FLAG_ITALIC;
    return true;
  }
  bool Has(unsigned c) const { return FT_Get_Char_Index(face, c) != 0; }
  bool Load(unsigned c) {
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) return false;
    if (italic) FT_GlyphSlot_Oblique(face->glyph);
    if (bold) FT_GlyphSlot_Embolden(face->glyph);
    return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
  }
  // The cell of a loaded glyph: its advance by the line height.
  int Advance() const { return int((face->glyph->advance.x + 32) >> 6); }
  // Draws the loaded glyph with the cell's top-left at (x, y), over an opaque
  // black cell of width cx.
  void Draw(std::vector<uint8_t>& dib, int size, int x, int y, int cx) const {
    for (int r = y; r < y + cellHeight && r < size; ++r)
      for (int c = x; c < x + cx && c < size; ++c) dib[size_t(r) * size + c] = 0;
    const FT_Bitmap& bm = face->glyph->bitmap;
    int left = x + face->glyph->bitmap_left, top = y + ascent - face->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
      int py = top + int(r);
      if (py < 0 || py >= size) continue;
      const uint8_t* row = bm.buffer + ptrdiff_t(r) * bm.pitch;
      for (unsigned c = 0; c < bm.width; ++c) {
        int px = left + int(c);
        if (px < 0 || px >= size) continue;
        uint8_t& dst = dib[size_t(py) * size + px];
        dst = std::max(dst, row[c]);
      }
    }
  }
};

// Turns the 8-bit picture into A4R4G4B4 texels: covered texels white with the
// intensity's high half as alpha, uncovered ones black with alpha 4.
void ConvertDib(const std::vector<uint8_t>& dib, int size, IDirect3DTexture9* texture) {
  D3DLOCKED_RECT lr;
  if (FAILED(texture->LockRect(0, &lr, nullptr, 0))) return;
  for (int y = 0; y < size; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lr.pBits) + ptrdiff_t(y) * lr.Pitch);
    for (int x = 0; x < size; ++x) {
      unsigned i = dib[size_t(y) * size + x] >> 4;
      row[x] = uint16_t(i > 0 ? (i * 4096) | 0x0FFF : 0x4000);
    }
  }
  texture->UnlockRect(0);
}

}  // namespace

struct CGameFont::Batch {
  TextVertex* data[FONT_TEXTURES] = {};
  int count[FONT_TEXTURES] = {};
  int buffers = 1;
};

CGameFont::CGameFont(const char* face, int32_t h, int32_t f) : height(h), flags(f) {
  std::snprintf(faceName, sizeof faceName, "%s", face ? face : "");
  lineStep = int32_t(h + 6.0f * ScreenWidth / 1024.0f);
  key = FontKey(std::string(faceName) + ".ttf", h, f & FONT_FLAG_BOLD, f & FONT_FLAG_ITALIC);
  glyphs = static_cast<float(*)[4]>(AllocateZeroedBufferCopy(sizeof(float[4]) * kGlyphCount));
  glyphTexture = static_cast<uint8_t*>(AllocateZeroedBufferCopy(kGlyphCount));
  used = new uint8_t[kGlyphCount]();
}

CGameFont::~CGameFont() {
  InvalidateDeviceObjects();
  DeleteDeviceObjects();
  FreeBufferCopy(glyphs, sizeof(float[4]) * kGlyphCount);
  FreeBufferCopy(glyphTexture, kGlyphCount);
  delete[] used;
}

HRESULT CGameFont::InitDeviceObjects(IDirect3DDevice9* dev) {
  if (!dev) return E_FAIL;
  device = dev;
  wrappings_.clear();
  for (int c = 0; c < kGlyphCount; ++c) used[c] = c < 256;
  for (const char* table : FontTextTables) MarkTableCharacters(table, used);

  uint32_t size = height > 40 ? 1024 : 512;
  D3DCAPS9 caps{};
  dev->GetDeviceCaps(&caps);
  texScale = 1.0f;
  if (caps.MaxTextureWidth && caps.MaxTextureWidth < size) {
    texScale = float(caps.MaxTextureWidth) / float(size);
    size = caps.MaxTextureWidth;
  }
  texSize[0] = texSize[1] = size;

  HRESULT hr = dev->CreateTexture(size, size, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &glyphTextures[0], nullptr);
  if (FAILED(hr)) return hr;
  ++LiveTextures;

  auto found = FontFiles().find(faceName);
  GlyphRaster raster;
  int pixels = int(std::lround(double(height) * int(kScreenDpi * texScale) / 72.0));
  if (found == FontFiles().end() || !raster.Open(found->second, pixels, flags)) return E_FAIL;

  std::vector<uint8_t> dib(size_t(size) * size, 0);
  int current = 0, x = 0, y = 0;
  int isize = int(size);
  auto pack = [&](unsigned c) -> bool {
    if (!raster.Load(c)) return true;
    int cx = raster.Advance(), cy = raster.cellHeight;
    if (x + cx + 1 > isize) {
      y += cy + 1;
      x = 0;
    }
    if (y + cy + 1 > isize) {
      ConvertDib(dib, isize, glyphTextures[current]);
      // The table holds sixteen glyph textures: packing ends there.
      if (current + 1 >= FONT_TEXTURES) return false;
      ++current;
      if (FAILED(dev->CreateTexture(size, size, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &glyphTextures[current],
                                    nullptr)))
        return false;
      ++LiveTextures;
      std::fill(dib.begin(), dib.end(), 0);
      x = y = 0;
    }
    raster.Draw(dib, isize, x, y, cx);
    glyphs[c][0] = float(x) / size;
    glyphs[c][1] = float(y) / size;
    glyphs[c][2] = float(x + cx) / size;
    glyphs[c][3] = float(y + cy) / size;
    glyphTexture[c] = uint8_t(current);
    x += cx + 1;
    return true;
  };
  bool more = true;
  for (unsigned c = 32; c < 256 && more; ++c)
    if (raster.Has(c)) more = pack(c);
  for (unsigned c = 256; c < 65535 && more; ++c)
    if (used[c] && raster.Has(c)) more = pack(c);
  if (more) ConvertDib(dib, isize, glyphTextures[current]);
  return D3D_OK;
}

// The texts' vertices go into the device's vertex ring: a font keeps no
// buffers of its own.
HRESULT CGameFont::RestoreDeviceObjects() { return device ? D3D_OK : E_FAIL; }

HRESULT CGameFont::InvalidateDeviceObjects() { return D3D_OK; }

HRESULT CGameFont::DeleteDeviceObjects() {
  for (auto& t : glyphTextures)
    if (t) {
      t->Release();
      t = nullptr;
      --LiveTextures;
    }
  device = nullptr;
  return D3D_OK;
}

void CGameFont::BeginText(int disableStages) {
  IDirect3DDevice9* d = device;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetFVF(TEXT_VERTEX_FVF);
  SetStageTextureTimesDiffuse(d);
  for (int s = 1; s <= disableStages; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

void CGameFont::EndText(bool blendOff, bool alphaSelect) {
  IDirect3DDevice9* d = device;
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_FILLMODE, WireframeMode ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  if (FogSwitchOn()) d->SetRenderState(D3DRS_FOGENABLE, 1);
  if (blendOff) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  }
  if (alphaSelect) d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

float CGameFont::GlyphWidth(unsigned c) const { return (glyphs[c][2] - glyphs[c][0]) * texSize[0]; }

namespace {

// A text's quads are gathered here, one page per glyph texture, and drawn
// from them through the device's ...UP draw: the device writes them straight
// into the frame's vertex ring (no lock or upload per text). Texts are drawn
// one at a time, so every font shares these pages; a page is made when a
// text first uses its glyph texture (most fonts have one or two).
TextVertex* StagingPage(int page) {
  static std::vector<TextVertex> pages[FONT_TEXTURES];
  std::vector<TextVertex>& p = pages[page];
  if (p.empty()) p.resize(size_t(kVerticesPerBuffer));
  return p.data();
}

void DrawBuffer(IDirect3DDevice9* d, IDirect3DTexture9* texture, const TextVertex* data, int vertices) {
  if (vertices <= 0) return;
  d->SetTexture(0, texture);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices / 3), data, sizeof(TextVertex));
}

}  // namespace

void CGameFont::AddGlyph(Batch& b, unsigned c, float& penX, float penY, D3DCOLOR colour, float divide) {
  int t = b.buffers == 1 ? 0 : glyphTexture[c];
  if (!b.data[t]) return;
  const float* g = glyphs[c];
  float w = (g[2] - g[0]) * texSize[0] / divide;
  float h = (g[3] - g[1]) * texSize[1] / divide;
  float x0 = penX - 0.5f, y0 = penY - 0.5f, x1 = x0 + w, y1 = y0 + h;
  TextVertex* v = b.data[t] + b.count[t];
  v[0] = {x0, y1, 0.9f, 1.0f, colour, g[0], g[3]};
  v[1] = {x0, y0, 0.9f, 1.0f, colour, g[0], g[1]};
  v[2] = {x1, y1, 0.9f, 1.0f, colour, g[2], g[3]};
  v[3] = {x1, y0, 0.9f, 1.0f, colour, g[2], g[1]};
  v[4] = {x1, y1, 0.9f, 1.0f, colour, g[2], g[3]};
  v[5] = {x0, y0, 0.9f, 1.0f, colour, g[0], g[1]};
  b.count[t] += 6;
  penX += w;
  if (b.count[t] > kBatchLimit) {
    DrawBuffer(device, glyphTextures[t], b.data[t], b.count[t]);
    b.count[t] = 0;
  }
}

namespace {

// The pages a text operation writes into, one for each buffer the font has
// (the 8-bit operations use buffer 0 only); false when the font has no device
// objects.
template <class Font, class B>
bool OpenBatch(Font& f, B& b, int buffers) {
  if (!f.device) return false;
  b.buffers = buffers;
  for (int i = 0; i < buffers; ++i)
    if (f.glyphTextures[i]) b.data[i] = StagingPage(i);
  return true;
}

template <class Font, class B>
void CloseBatch(Font& f, B& b) {
  for (int i = 0; i < b.buffers; ++i)
    if (b.data[i]) DrawBuffer(f.device, f.glyphTextures[i], b.data[i], b.count[i]);
}

}  // namespace

float CGameFont::TextWidth(const char* text) const {
  float width = 0;
  if (!text || texScale <= 0) return 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p >= 32 && *p < 128) width += GlyphWidth(*p) / texScale;
  return width;
}

float CGameFont::TextWidthW(const char16_t* text) const {
  float width = 0;
  for (const char16_t* p = text; p && *p >= 32; ++p) width += GlyphWidth(*p);
  return width;
}

float CGameFont::RowHeight() const {
  if (texScale <= 0) return float(height);
  return (glyphs[' '][3] - glyphs[' '][1]) * texSize[1] / texScale;
}

HRESULT CGameFont::DrawText(float x, float y, D3DCOLOR colour, const char* text, DWORD textFlags) {
  if (!device || !text) return E_FAIL;
  BeginText(2);
  device->SetRenderState(D3DRS_ALPHAREF, 128);
  if (textFlags & TEXT_FLAG_LINEAR) {
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  }
  Batch b;
  OpenBatch(*this, b, 1);
  float startX = std::floor(x), penX = startX, penY = std::floor(y);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned c = *p;
    if (c == '\n') {
      penX = startX;
      penY += (glyphs[' '][3] - glyphs[' '][1]) * texSize[1] / texScale;
    } else if (c == ' ') {
      penX += GlyphWidth(' ') / texScale;
    } else if (c > 32 && c < 128) {
      AddGlyph(b, c, penX, penY, colour, texScale);
    }
  }
  CloseBatch(*this, b);
  EndText(true, false);
  return D3D_OK;
}

HRESULT CGameFont::DrawTextCentered(D3DCOLOR colour, const char* text, int32_t, int32_t, const RECT* rect) {
  if (!device || !text || !rect) return E_FAIL;
  size_t n = 0;
  float width = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p >= 32 && *p <= 127; ++p, ++n)
    width += GlyphWidth(*p);
  BeginText(0);
  device->SetRenderState(D3DRS_ALPHAREF, 128);
  Batch b;
  OpenBatch(*this, b, 1);
  float penX = std::floor(rect->left + (rect->right - rect->left - width) / 2);
  float penY = std::floor(float(rect->top));
  for (size_t i = 0; i < n; ++i) AddGlyph(b, static_cast<unsigned char>(text[i]), penX, penY, colour, 1.0f);
  CloseBatch(*this, b);
  EndText(false, false);
  return D3D_OK;
}

HRESULT CGameFont::DrawTextW(float x, float y, D3DCOLOR colour, const char16_t* text, uint8_t alphaRef) {
  if (!device || !text) return E_FAIL;
  BeginText(3);
  device->SetRenderState(D3DRS_ALPHAREF, alphaRef);
  Batch b;
  OpenBatch(*this, b, FONT_TEXTURES);
  float penX = std::floor(x), penY = std::floor(y);
  for (const char16_t* p = text; *p >= 32; ++p) AddGlyph(b, *p, penX, penY, colour, 1.0f);
  CloseBatch(*this, b);
  EndText(false, false);
  return D3D_OK;
}

HRESULT CGameFont::DrawTextCenteredW(D3DCOLOR colour, const char16_t* text, uint8_t alphaRef, int32_t,
                                     const RECT* rect) {
  if (!device || !text || !rect) return E_FAIL;
  float width = 0;
  for (const char16_t* p = text; *p >= 32; ++p) width += GlyphWidth(*p);
  BeginText(3);
  device->SetRenderState(D3DRS_ALPHAREF, alphaRef);
  Batch b;
  OpenBatch(*this, b, FONT_TEXTURES);
  float penX = 2.0f * std::ceil((rect->left + (rect->right - rect->left - width) / 2) / 2);
  float penY = float(rect->top);
  for (const char16_t* p = text; *p >= 32; ++p) AddGlyph(b, *p, penX, penY, colour, 1.0f);
  CloseBatch(*this, b);
  EndText(false, false);
  return D3D_OK;
}

const CGameFont::Wrapping& CGameFont::WrappingOf(const char16_t* text, float startX, float rightBound) {
  const std::u16string_view wanted(text);
  ++wrapUses_;
  for (Wrapping& w : wrappings_)
    if (w.startX == startX && w.rightBound == rightBound && w.text == wanted) {
      w.lastUse = wrapUses_;
      return w;
    }
  // A new text takes the place of the one drawn longest ago.
  constexpr size_t kKept = 32;
  Wrapping* w = nullptr;
  if (wrappings_.size() < kKept) {
    w = &wrappings_.emplace_back();
  } else {
    w = &wrappings_.front();
    for (Wrapping& o : wrappings_)
      if (o.lastUse < w->lastUse) w = &o;
  }
  w->text.assign(wanted);
  w->startX = startX;
  w->rightBound = rightBound;
  w->lastUse = wrapUses_;
  w->breaks.clear();
  // A line ends at a line feed, or at a space when the word after it would
  // reach the bound.
  float penX = startX;
  for (const char16_t* p = text; *p; ++p) {
    bool breakDue = *p == u'\n';
    if (*p == u' ') {
      float word = 0;
      for (const char16_t* q = p + 1; *q > 32; ++q) word += GlyphWidth(*q) / texScale;
      breakDue = penX + word >= rightBound;
    }
    if (breakDue) {
      penX = startX;
      w->breaks.push_back(uint32_t(p - text));
    }
    penX += GlyphWidth(*p) / texScale;
  }
  return *w;
}

int CGameFont::DrawTextWrapped(float x, float y, D3DCOLOR colour, const char16_t* text, float rightBound,
                               float lineSpacing, uint8_t alphaRef) {
  if (!device || !text) return 0;
  const float startX = std::floor(x);
  const Wrapping& wrapping = WrappingOf(text, startX, rightBound);
  BeginText(0);
  device->SetRenderState(D3DRS_ALPHAREF, alphaRef);
  Batch b;
  OpenBatch(*this, b, FONT_TEXTURES);
  float penX = startX, penY = std::floor(y);
  size_t next = 0;
  for (const char16_t* p = text; *p; ++p) {
    if (next < wrapping.breaks.size() && wrapping.breaks[next] == uint32_t(p - text)) {
      penX = startX;
      penY += lineSpacing;
      ++next;
    }
    AddGlyph(b, *p, penX, penY, colour, texScale);
  }
  CloseBatch(*this, b);
  EndText(true, true);
  return text[0] ? 1 + int(wrapping.breaks.size()) : 0;
}

bool AddFontResourceA(const char* file) {
  if (!file || !*file) return false;
  // Read through the checked reader: a font that is a link to a device, a
  // pipe, a folder or a file beyond the size bound is refused with a row.
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (!ResReadFile(file, *bytes)) return false;
  FT_Library lib = Library();
  FT_Face face = nullptr;
  if (!lib || FT_New_Memory_Face(lib, bytes->data(), FT_Long(bytes->size()), 0, &face) != 0) {
    LOG_MSG(3, std::string("The font \"") + file + "\" cannot be used: it is no font FreeType can read");
    return false;
  }
  FT_Done_Face(face);
  FontFiles()[FaceOf(file)] = std::move(bytes);
  return true;
}

bool RemoveFontResourceA(const char* file) { return file && FontFiles().erase(FaceOf(file)) > 0; }

int addGameFont(const char* file, int32_t size, uint8_t bold, uint8_t italic) {
  if (!file) return -1;
  int32_t h = int32_t(size * ScreenWidth / 1024.0f);
  std::string key = FontKey(file, h, bold, italic);
  for (int i = 0; i < GAME_FONTS; ++i)
    if (GameFonts[i] && GameFonts[i]->key == key) return i;
  int slot = -1;
  for (int i = 0; i < GAME_FONTS; ++i)
    if (!GameFonts[i]) {
      slot = i;
      break;
    }
  // A full table is a failure, not font 0.
  if (slot < 0) return -1;
  StartupLog("AddFontResource()");
  // Only font files of the game folder are opened.
  if (!IsInsideGameFolder(file) || !AddFontResourceA(file)) return -1;
  int flags = (bold ? FONT_FLAG_BOLD : 0) | (italic ? FONT_FLAG_ITALIC : 0);
  std::string face = FaceOf(file);
  CGameFont* font = new CGameFont(face.c_str(), h, flags);
  if (FAILED(font->InitDeviceObjects(RenderDevice))) {
    StartupLog("Error init font: InitDeviceObjects");
    delete font;
    return -1;
  }
  if (FAILED(font->RestoreDeviceObjects())) {
    StartupLog("Error init font: RestoreDeviceObjects");
    delete font;
    return -1;
  }
  NoteMadeAtFirstUse("font", key);
  GameFonts[slot] = font;
  StartupLog("Init font Ok");
  return slot;
}

namespace {

CGameFont* MakeFont(int32_t height) {
  CGameFont* f = new CGameFont("font", height, 0);
  if (FAILED(f->InitDeviceObjects(RenderDevice)) || FAILED(f->RestoreDeviceObjects())) {
    delete f;
    return nullptr;
  }
  return f;
}

}  // namespace

bool InitStartupFonts() {
  if (!AddFontResourceA("font.ttf")) return false;
  float scale = ScreenWidth / 1024.0f;
  int32_t large = int32_t(scale * 15);
  TextLineHeight = int32_t(scale * 8 + large);
  SystemFont = MakeFont(large);
  GameFonts[0] = MakeFont(int32_t(13 * ScreenWidth / 1024.0f));
  GameFonts[1] = MakeFont(10);
  return SystemFont && GameFonts[0] && GameFonts[1];
}

void ReleaseGameFonts() {
  delete SystemFont;
  SystemFont = nullptr;
  for (auto& f : GameFonts) {
    delete f;
    f = nullptr;
  }
  FontFiles().clear();
}

void SystemFontInvalidate() {
  if (!SystemFont) return;
  SystemFont->InvalidateDeviceObjects();
  SystemFont->DeleteDeviceObjects();
}

void SystemFontRestore() {
  if (!SystemFont) return;
  SystemFont->InitDeviceObjects(RenderDevice);
  SystemFont->RestoreDeviceObjects();
}

void InvalidateFontsForReset() {
  SystemFontInvalidate();
  // The numbered fonts keep their glyph textures; their vertex buffers live in
  // the default pool and would keep the reset from succeeding.
  for (CGameFont* f : GameFonts)
    if (f) f->InvalidateDeviceObjects();
}

void RestoreFontsAfterReset() {
  SystemFontRestore();
  for (CGameFont* f : GameFonts)
    if (f && f->device) f->RestoreDeviceObjects();
}
