/*
 * Paints pictures in memory as rows of 0xAARRGGBB texels and renders UTF-8 labels into them with
 * FreeType. The shape methods overwrite texels through Set, which drops whatever lies outside the
 * canvas, while text goes through Blend, which composites over what is already there, so a panel
 * has to be painted before its label. TextPainter holds one open font face whose current pixel
 * size is shared state: Measure and Draw both set it, even though they are const. Without a usable
 * font, measuring gives 0 and drawing leaves the canvas untouched.
 */
#include "generators/datagen/Painter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace datagen {

namespace {

uint8_t Channel(uint32_t c, int shift) { return uint8_t(c >> shift); }

// The code points of a UTF-8 text; a broken sequence gives U+FFFD.
std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    // The lead byte's high bits give the number of continuation bytes: 0xC3 >> 5 is 6, so one
    // follows; a stray continuation byte such as 0x80 matches nothing and gives -1.
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // Also catches a sequence cut off by the end of the text, so the loop below can't read past
    // it; the added (extra == 0) keeps a final ASCII byte from being rejected.
    if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t d = uint8_t(s[i + size_t(k)]);
      ok = ok && (d >> 6) == 2;
      // Each continuation byte appends six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 =
      // 0xE9.
      cp = cp << 6 | (d & 0x3Fu);
    }
    out.push_back(ok ? cp : 0xFFFD);
    // A broken sequence uses up its lead byte alone, so C3 41 gives U+FFFD and then still "A".
    i += ok ? size_t(extra) + 1 : 1;
  }
  return out;
}

}  // namespace

Canvas::Canvas(int width, int height, uint32_t argb)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(size_t(width_) * size_t(height_), argb) {}

uint32_t Canvas::At(int x, int y) const {
  return x < 0 || y < 0 || x >= width_ || y >= height_ ? 0u : pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void Canvas::Set(int x, int y, uint32_t argb) {
  if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * size_t(width_) + size_t(x)] = argb;
}

void Canvas::Blend(int x, int y, uint32_t argb, float coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const float sa = std::clamp(coverage, 0.0f, 1.0f) * float(Channel(argb, 24)) / 255.0f;
  // Leaving here also keeps oa above zero for the division in mix.
  if (sa <= 0.0f) return;
  uint32_t& d = pixels_[size_t(y) * size_t(width_) + size_t(x)];
  const float da = float(Channel(d, 24)) / 255.0f;
  // Colours are stored without alpha multiplied in, hence the division by oa. Opaque white at
  // coverage 0.5 over opaque black gives alpha 255 and channels of 128; over a fully transparent
  // texel the source colour stays unchanged and only its alpha is scaled.
  const float oa = sa + da * (1.0f - sa);
  auto mix = [&](int shift) {
    const float s = float(Channel(argb, shift)), t = float(Channel(d, shift));
    return int(std::lround((s * sa + t * da * (1.0f - sa)) / oa));
  };
  d = Argb(int(std::lround(oa * 255.0f)), mix(16), mix(8), mix(0));
}

void Canvas::Fill(const std::function<uint32_t(int, int)>& texel) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) pixels_[size_t(y) * size_t(width_) + size_t(x)] = texel(x, y);
}

void Canvas::FillBox(const Box& b, uint32_t argb) {
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) Set(x, y, argb);
}

void Canvas::Gradient(const Box& b, uint32_t top, uint32_t bottom) {
  for (int y = b.y; y < b.y + b.h; ++y) {
    // The last row reaches the bottom colour exactly: five rows give t = 0, 0.25, 0.5, 0.75, 1. A
    // single row takes the top colour instead of dividing by zero.
    const float t = b.h > 1 ? float(y - b.y) / float(b.h - 1) : 0.0f;
    auto lerp = [&](int shift) {
      return int(std::lround(Channel(top, shift) + (float(Channel(bottom, shift)) - Channel(top, shift)) * t));
    };
    const uint32_t c = Argb(lerp(24), lerp(16), lerp(8), lerp(0));
    for (int x = b.x; x < b.x + b.w; ++x) Set(x, y, c);
  }
}

void Canvas::Frame(const Box& b, uint32_t argb, int thickness) {
  for (int k = 0; k < thickness; ++k) {
    FillBox({b.x + k, b.y + k, b.w - 2 * k, 1}, argb);
    FillBox({b.x + k, b.y + b.h - 1 - k, b.w - 2 * k, 1}, argb);
    FillBox({b.x + k, b.y + k, 1, b.h - 2 * k}, argb);
    FillBox({b.x + b.w - 1 - k, b.y + k, 1, b.h - 2 * k}, argb);
  }
}

void Canvas::Button(const Box& b, uint32_t face, bool sunken, int bevel) {
  // Scales the colour but keeps the alpha; factors above 1 rely on Argb to clamp, as 200 * 1.7
  // does to 255.
  auto shade = [&](float f) {
    auto s = [&](int shift) { return int(float(Channel(face, shift)) * f); };
    return Argb(Channel(face, 24), s(16), s(8), s(0));
  };
  Gradient(b, shade(sunken ? 0.75f : 1.25f), shade(sunken ? 1.05f : 0.7f));
  // The names stand for positions: light is the upper-left edge and dark the lower-right, so a
  // sunken button swaps which one is brighter.
  const uint32_t light = sunken ? shade(0.45f) : shade(1.7f);
  const uint32_t dark = sunken ? shade(1.5f) : shade(0.4f);
  // Keeps the rings from crossing in a small box: 20 x 5 with bevel 3 gets 2.
  bevel = std::min(bevel, std::min(b.w, b.h) / 2);
  for (int k = 0; k < bevel; ++k) {
    FillBox({b.x + k, b.y + k, b.w - 2 * k, 1}, light);
    FillBox({b.x + k, b.y + k, 1, b.h - 2 * k}, light);
    FillBox({b.x + k, b.y + b.h - 1 - k, b.w - 2 * k, 1}, dark);
    FillBox({b.x + b.w - 1 - k, b.y + k, 1, b.h - 2 * k}, dark);
  }
  // Drawn last over the outermost bevel ring, so a bevel of 3 shows two texels.
  Frame(b, Argb(Channel(face, 24), 10, 10, 10), 1);
}

void Canvas::Line(int x0, int y0, int x1, int y1, uint32_t argb, int thickness) {
  // One step per texel of the longer axis leaves no gaps: (0,0) to (4,2) takes y = 0, 0, 1, 1, 2.
  // Equal end points still draw one dot.
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= steps; ++i) {
    const int x = steps ? x0 + (x1 - x0) * i / steps : x0, y = steps ? y0 + (y1 - y0) * i / steps : y0;
    for (int dy = 0; dy < thickness; ++dy)
      for (int dx = 0; dx < thickness; ++dx) Set(x + dx - thickness / 2, y + dy - thickness / 2, argb);
  }
}

// The function keeps a pointer to this canvas, which must outlive it and stay in place.
std::function<uint32_t(int, int)> Canvas::Texel() const {
  return [this](int x, int y) { return At(x, y); };
}

struct TextPainter::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

TextPainter::TextPainter(const std::string& fontFile) : face_(std::make_unique<Face>()) {
  if (FT_Init_FreeType(&face_->library) != 0) {
    face_->library = nullptr;
    return;
  }
  if (FT_New_Face(face_->library, fontFile.c_str(), 0, &face_->face) != 0) face_->face = nullptr;
}

// The face goes first, because closing the library also frees the faces it still owns.
TextPainter::~TextPainter() {
  if (face_->face) FT_Done_Face(face_->face);
  if (face_->library) FT_Done_FreeType(face_->library);
}

bool TextPainter::Ok() const { return face_->face != nullptr; }

int TextPainter::Measure(const std::string& utf8, int pixelSize) const {
  if (!Ok() || pixelSize <= 0) return 0;
  FT_Face f = face_->face;
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize));
  long pen = 0;
  FT_UInt previous = 0;
  for (uint32_t cp : CodePoints(utf8)) {
    const FT_UInt glyph = FT_Get_Char_Index(f, cp);
    if (previous && glyph && FT_HAS_KERNING(f)) {
      FT_Vector k;
      if (FT_Get_Kerning(f, previous, glyph, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
    }
    if (FT_Load_Glyph(f, glyph, FT_LOAD_DEFAULT) == 0) pen += f->glyph->advance.x;
    previous = glyph;
  }
  // Advances are in 1/64 texel, rounded up here: 130 units give 3 texels.
  return int((pen + 63) >> 6);
}

Box TextPainter::Draw(Canvas& canvas, const std::string& utf8, const Box& box, int pixelSize, uint32_t argb,
                      Align align) const {
  Box ink{0, 0, 0, 0};
  if (!Ok() || box.w <= 0 || box.h <= 0) return ink;
  const int margin = align == Align::Centre ? 0 : std::max(1, box.h / 6);
  // Shrinking stops at 6 even if the text is still too wide; the overhang is then clipped by the
  // box test below.
  int size = std::min(pixelSize, box.h);
  while (size > 6 && Measure(utf8, size) > box.w - 2 * margin) --size;
  if (size <= 0) return ink;
  FT_Face f = face_->face;
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(size));
  const int width = Measure(utf8, size);
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(size));
  const int ascender = int(f->size->metrics.ascender >> 6), descender = int(-(f->size->metrics.descender >> 6));
  // Centre the cap height and the descender's half on the box, which reads as centred.
  const int lineH = ascender + descender;
  const int baseline = box.y + (box.h - lineH) / 2 + ascender;
  int penX = align == Align::Left    ? box.x + margin
             : align == Align::Right ? box.x + box.w - margin - width
                                     : box.x + (box.w - width) / 2;
  long pen = long(penX) << 6;
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  FT_UInt previous = 0;
  for (uint32_t cp : CodePoints(utf8)) {
    const FT_UInt glyph = FT_Get_Char_Index(f, cp);
    if (previous && glyph && FT_HAS_KERNING(f)) {
      FT_Vector k;
      if (FT_Get_Kerning(f, previous, glyph, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
    }
    previous = glyph;
    if (FT_Load_Glyph(f, glyph, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = f->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int gx = int(pen >> 6) + g->bitmap_left, gy = baseline - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row)
      for (unsigned col = 0; col < bm.width; ++col) {
        // Rows are pitch bytes apart, which can be more than the bitmap's width.
        const uint8_t cover = bm.buffer[int(row) * bm.pitch + int(col)];
        const int x = gx + int(col), y = gy + int(row);
        if (!cover || !box.Holds(x, y)) continue;
        canvas.Blend(x, y, argb, float(cover) / 255.0f);
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    pen += g->advance.x;
  }
  // maxX is still -1 when no texel was inked, which leaves the empty box.
  if (maxX >= 0) ink = {minX, minY, maxX - minX + 1, maxY - minY + 1};
  return ink;
}

Box TextPainter::DrawShadowed(Canvas& canvas, const std::string& utf8, const Box& box, int pixelSize, uint32_t argb,
                              Align align, uint32_t shadow) const {
  // Shifting the box without resizing it gives both passes the same fitted size, and drawing the
  // shadow first leaves the text on top.
  Draw(canvas, utf8, {box.x + 1, box.y + 1, box.w, box.h}, pixelSize, shadow, align);
  return Draw(canvas, utf8, box, pixelSize, argb, align);
}

}  // namespace datagen
