// Drawing for the generated interface pictures: a picture held in memory
// (0xAARRGGBB texels, row by row from the top-left corner), the shapes the
// screens are made of (panels, bevelled buttons, frames, lines) and labels
// rendered with FreeType from the game's font (DejaVu Sans, the file the build
// copies into the game folder as font.ttf).
//
//   Canvas c(1024, 2048);
//   c.Fill([](int x, int y) { return 0xFF203040u; });
//   TextPainter text(KAVEL_DATAGEN_FONT);
//   text.Draw(c, "New game", {472, 121, 548, 44}, 28, 0xFFFFFFFF, Align::Left);
//   // then hand c.Texel() to the writer of the picture.
//
// Text is drawn blended over what the canvas holds (the glyph coverage times
// the colour's alpha); drawing never reaches outside the canvas or the rectangle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace datagen {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;  // texels; x, y the top-left corner
  bool Holds(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

inline uint32_t Argb(int a, int r, int g, int b) {
  auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

class Canvas {
 public:
  Canvas(int width, int height, uint32_t argb = 0);
  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t At(int x, int y) const;  // 0 outside
  void Set(int x, int y, uint32_t argb);  // replaces; ignored outside
  void Blend(int x, int y, uint32_t argb, float coverage = 1.0f);  // "over" compositing
  // Every texel from a function of its position.
  void Fill(const std::function<uint32_t(int x, int y)>& texel);
  void FillBox(const Box& b, uint32_t argb);
  // A vertical gradient from top to bottom colour.
  void Gradient(const Box& b, uint32_t top, uint32_t bottom);
  // A frame `thickness` texels wide just inside the box.
  void Frame(const Box& b, uint32_t argb, int thickness = 1);
  // A raised (or, with sunken, pressed-in) button: gradient face, light upper-left
  // edges and dark lower-right edges `bevel` texels wide.
  void Button(const Box& b, uint32_t face, bool sunken = false, int bevel = 3);
  void Line(int x0, int y0, int x1, int y1, uint32_t argb, int thickness = 1);
  // The writer's view of the picture.
  std::function<uint32_t(int, int)> Texel() const;
  const std::vector<uint32_t>& Pixels() const { return pixels_; }

 private:
  int width_, height_;
  std::vector<uint32_t> pixels_;
};

enum class Align { Left, Centre, Right };

class TextPainter {
 public:
  // The TrueType file to render with; Ok() tells whether it opened.
  explicit TextPainter(const std::string& fontFile);
  ~TextPainter();
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;
  bool Ok() const;

  // Width in texels of the UTF-8 text at a pixel size (the font's em).
  int Measure(const std::string& utf8, int pixelSize) const;
  // Draws the UTF-8 text inside `box`, horizontally by `align` (Left and Right
  // keep a margin of box.h / 6) and vertically centred on the box. When the text
  // is wider than the box the size shrinks until it fits (down to 6 texels).
  // Returns the box the ink covers (w = 0 when nothing was drawn).
  Box Draw(Canvas& canvas, const std::string& utf8, const Box& box, int pixelSize, uint32_t argb,
           Align align = Align::Centre) const;
  // As Draw, with a one-texel dark shadow below right for legibility on a busy face.
  Box DrawShadowed(Canvas& canvas, const std::string& utf8, const Box& box, int pixelSize, uint32_t argb,
                   Align align = Align::Centre, uint32_t shadow = 0xC0000000u) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
};

}  // namespace datagen
