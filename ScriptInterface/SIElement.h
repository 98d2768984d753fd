#pragma once
// The script interface's 2D elements: the value types scripts see, the sprite
// (a texel rectangle of a shared texture), the element base with its common
// behaviour (screen rectangle, colour, visibility, flashing, colour fading,
// scrolling, rotation) and the two quad routines that put a sprite on the
// screen. Elements are owned, found by name and drawn by the level's
// ScripInterfaceManager (SIManager.h).
#include <cstdint>
#include <string>
#include <vector>

// A colour as scripts hand it over: four floats a, r, g, b in 0..255.
struct ARGBColor {
  float a = 255.0f, r = 255.0f, g = 255.0f, b = 255.0f;
  ARGBColor() = default;
  ARGBColor(float a_, float r_, float g_, float b_) : a(a_), r(r_), g(g_), b(b_) {}
  bool operator==(const ARGBColor& o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
};

// The mouse state handed to interface scripts.
struct MouseEvent {
  float posX = 0, posY = 0;
  bool b1Down = false, b1Up = false, b1Click = false;
  bool b2Down = false, b2Up = false, b2Click = false;
  bool b3Down = false, b3Up = false, b3Click = false;
};

enum SizeMode : int32_t { FreeProportion = 0, KeepSpriteProportion = 1, KeepOriginalSpriteSize = 2 };
enum MetricsMode : int32_t { Relative = 0, Absolute = 1, Inherited = 2, ClipByParent = 3 };

// Each channel truncated to an integer, its low 8 bits kept (256 packs as 0).
uint32_t PackARGB(const ARGBColor& c);

struct SISprite {
  std::string name;
  std::string textureFile;  // the key of the shared texture
  int32_t texture = -1;     // texture slot
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // texels; right and bottom exclusive
};

struct SIRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const SIRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// The flashing step of images and texts: true when the element shows this frame.
bool SIFlashStep(bool flashing, float halfPeriod, float& timer, float dt);
// The colour fade step: advances progress and writes the mixed colour.
void SIFadeStep(bool& fading, const ARGBColor& start, const ARGBColor& end, float speed, float& progress,
                ARGBColor& colour, float dt);

// The element kinds, as the save writes them.
enum class SIKind : uint8_t { StaticImage = 0, ImageSet = 1, DigitCounter = 2 };

class SIInterfaceElement {
 public:
  SIInterfaceElement() = default;  // for loading
  SIInterfaceElement(const std::string& name, SIInterfaceElement* parent);
  virtual ~SIInterfaceElement() = default;
  SIInterfaceElement(const SIInterfaceElement&) = delete;
  SIInterfaceElement& operator=(const SIInterfaceElement&) = delete;

  virtual ARGBColor GetColor() const { return colour; }
  virtual void SetColor(const ARGBColor& c) { colour = c; }
  // Draws the visible children in list order (dt: seconds since the last frame).
  virtual void Draw(float dt);
  virtual SIKind Kind() const = 0;

  // Appends to the child list; a null element is refused (logged).
  bool AddChild(SIInterfaceElement* child);
  void RemoveChild(SIInterfaceElement* child);
  // Stores the relative rectangle and recomputes the screen rectangle.
  void SetRect(float l, float t, float r, float b);
  void GetCenter(float& cx, float& cy) const;
  // Keeps the size and places the rectangle around (cx, cy).
  void SetCenter(float cx, float cy);
  void SetFlashingHalfPeriod(float h);
  void SetScrolling(float stepU, float stepV, float interval);
  void StartColorFade(const ARGBColor& end, float speed);
  // The metrics mode the rectangle is computed in: the parent's for Inherited
  // (Relative without a parent).
  MetricsMode EffectiveMetrics() const;
  void ComputeScreenRect();
  // The screen rectangle in back-buffer pixels.
  SIRect PixelRect() const;

  std::vector<SIInterfaceElement*> children;  // not owned
  std::string name;
  uint8_t zOrder = 0;
  uint8_t blendType = 0;   // 1 alpha, 2 additive, other: the device's state
  uint8_t alphaRef = 0;    // 0: no alpha test
  ARGBColor colour;
  bool visible = true;
  MetricsMode metrics = Relative;
  SizeMode sizeMode = FreeProportion;
  SIRect rect;        // in the units of the metrics mode
  SIRect screenRect;  // screen fractions, pixels for Absolute
  float rotation = 0;
  bool flashing = false;
  float flashHalfPeriod = 0, flashTimer = 0;
  bool fading = false;
  ARGBColor fadeStart, fadeEnd;
  float fadeSpeed = 0, fadeProgress = 0;
  float scrollStepU = 0, scrollStepV = 0, scrollOffsetU = 0, scrollOffsetV = 0;
  float scrollInterval = 0, scrollTimer = 0;
  bool onTop = false;
  SIInterfaceElement* parent = nullptr;  // not owned
};

// One pre-transformed vertex of a quad: position, reciprocal w, one UV pair.
struct SIQuadVertex {
  float x, y, z, rhw, u, v;
};
static_assert(sizeof(SIQuadVertex) == 24, "24-byte vertices");

// The source rectangle of a quad in texels: left, top, width, height. Held
// as floats: a sprite's corners and a scroll offset may be anything a script
// or a saved game gave, and their sums must not overflow.
struct SISource {
  float x = 0, y = 0, w = 0, h = 0;
};

// The four vertices (top-left, top-right, bottom-right, bottom-left) of a
// texture of W x H texels: at (x0, y0) scaled by (sx, sy), or stretched into
// (l, t, r, b) turned by `rotation` about its centre.
void SIQuadAtScale(const SISource& src, int W, int H, float x0, float y0, float sx, float sy, SIQuadVertex out[4]);
void SIQuadInRect(const SISource& src, int W, int H, float l, float t, float r, float b, float rotation,
                  SIQuadVertex out[4]);

// Draw one quad of texture slot `texture` on the render device with the
// script interface's states; nothing without a device or a texture.
void DrawQuadAtScale(int32_t texture, const SISource& src, float x0, float y0, float sx, float sy, uint8_t blend,
                     uint8_t alphaRef, uint32_t colour);
void DrawQuadInRect(int32_t texture, const SISource& src, float l, float t, float r, float b, float rotation,
                    uint8_t blend, uint8_t alphaRef, uint32_t colour);
// Between Begin and End (the manager's draw of its elements), quads drawn one
// after another with the same texture, states and colour go to the device as
// one draw; Flush sends what is kept, before anything else draws.
void BeginSIQuadBatch();
void FlushSIQuadBatch();
void EndSIQuadBatch();
// The level-0 size of texture slot `texture`; false when it has no texture.
bool SITextureSize(int32_t texture, int& width, int& height);
