#pragma once
// Fonts drawn from glyph textures that the program renders itself from a
// TrueType file: one face at one pixel height and style per CGameFont, with
// 16-bit A4R4G4B4 glyph textures; the text operations batch their quads per
// glyph texture and draw them through the device's vertex ring. Only the first
// 256 code points and the characters of the game's text tables are rendered.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"

constexpr int GAME_FONTS = 16;
constexpr int FONT_TEXTURES = 16;
constexpr UINT FONT_VB_BYTES = 172032;  // a batch page: 6144 vertices of 28 bytes
constexpr int FONT_FLAG_BOLD = 1;
constexpr int FONT_FLAG_ITALIC = 2;
constexpr DWORD TEXT_FLAG_LINEAR = 4;

struct TextVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD TEXT_VERTEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class CGameFont {
 public:
  CGameFont(const char* faceName, int32_t height, int32_t flags);
  ~CGameFont();
  CGameFont(const CGameFont&) = delete;
  CGameFont& operator=(const CGameFont&) = delete;

  HRESULT InitDeviceObjects(IDirect3DDevice9* device);
  HRESULT RestoreDeviceObjects();
  HRESULT InvalidateDeviceObjects();
  HRESULT DeleteDeviceObjects();

  HRESULT DrawText(float x, float y, D3DCOLOR colour, const char* text, DWORD flags);
  HRESULT DrawTextCentered(D3DCOLOR colour, const char* text, int32_t ignored1, int32_t ignored2,
                           const RECT* rect);
  HRESULT DrawTextW(float x, float y, D3DCOLOR colour, const char16_t* text, uint8_t alphaRef);
  HRESULT DrawTextCenteredW(D3DCOLOR colour, const char16_t* text, uint8_t alphaRef, int32_t ignored,
                            const RECT* rect);
  int DrawTextWrapped(float x, float y, D3DCOLOR colour, const char16_t* text, float rightBound, float lineSpacing,
                      uint8_t alphaRef);
  // The width on the screen of an 8-bit text as DrawText draws it (its
  // characters 32 to 127), and the height of one of its rows.
  float TextWidth(const char* text) const;
  float RowHeight() const;
  // The width of a UTF-16 text as DrawTextW and DrawTextCenteredW lay it out.
  float TextWidthW(const char16_t* text) const;

  char faceName[80];
  std::string key;
  int32_t height;
  int32_t flags;
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* glyphTextures[FONT_TEXTURES] = {};
  uint32_t texSize[2] = {0, 0};
  float texScale = 1.0f;
  float (*glyphs)[4];     // 65536 records: uLeft, vTop, uRight, vBottom
  uint8_t* glyphTexture;  // 65536 texture indices
  uint8_t* used;          // 65536 flags: characters to render
  int32_t lineStep;

 private:
  struct Batch;
  void BeginText(int disableStages);
  void EndText(bool blendOff, bool alphaSelect);
  void AddGlyph(Batch& b, unsigned c, float& penX, float penY, D3DCOLOR colour, float divide);
  float GlyphWidth(unsigned c) const;

  // The line breaks of the texts drawn wrapped lately: a text that stays the
  // same is not measured again every frame, one that changes (or moves, or
  // gets another bound) is wrapped anew. Forgotten when the glyphs are made
  // again.
  struct Wrapping {
    std::u16string text;
    float startX, rightBound;
    std::vector<uint32_t> breaks;  // the characters that start a new line
    uint64_t lastUse;
  };
  const Wrapping& WrappingOf(const char16_t* text, float startX, float rightBound);
  std::vector<Wrapping> wrappings_;
  uint64_t wrapUses_ = 0;
};

extern CGameFont* GameFonts[GAME_FONTS];
// The font of the console, the statistics text, the menus and the debug texts.
extern CGameFont* SystemFont;

// The characters a font renders besides the first 256: those of these tables.
extern const char* const FontTextTables[6];

// Registers a TrueType file (a path inside the game folder) under the face name
// "<file without its last four characters>"; false when it is no font.
bool AddFontResourceA(const char* file);
bool RemoveFontResourceA(const char* file);

// Script and interface fonts: the font number (0..15) of the file at
// truncate(size x screen width / 1024) pixels in that style, made on first use;
// -1 when the table is full, the file is outside the game folder or not a
// font, or the font cannot be made.
int addGameFont(const char* file, int32_t size, uint8_t bold, uint8_t italic);

// Start-up: adds "font.ttf" and makes the system font (15 x screen width /
// 1024 pixels), font 0 (13 x screen width / 1024) and font 1 (10 pixels), and
// sets the console's row spacing from the system font; device resets then
// take the fonts through InvalidateFontsForReset and RestoreFontsAfterReset.
// False on any failure.
bool InitStartupFonts();
// Shutdown: every font deleted and the font files removed.
void ReleaseGameFonts();
// Around a device reset: the system font loses and regains its device objects.
void SystemFontInvalidate();
void SystemFontRestore();
// What a device reset does to the fonts (InvalidateObjects, RestoreObjects): the
// system font as above, and the numbered fonts' vertex buffers (default pool)
// released and made again. Without fonts they do nothing.
void InvalidateFontsForReset();
void RestoreFontsAfterReset();
