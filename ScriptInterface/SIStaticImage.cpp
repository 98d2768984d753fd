/*
 * Draws one image element per frame and advances its flashing, scrolling and fading by dt.
 * Flashing is stepped first and decides whether the other two advance, so both pause while the
 * image is blinked off. The screen rectangle is recomputed even without a sprite, and the base
 * class Draw then runs; a hidden element returns before any of this.
 */
#include "ScriptInterface/SIStaticImage.h"

#include <cmath>

#include "Render/RenderDevice.h"

void SIStaticImage::Draw(float dt) {
  if (!visible) return;
  const bool shown = SIFlashStep(flashing, flashHalfPeriod, flashTimer, dt);
  if (sprite) {
    const float left = float(sprite->left), top = float(sprite->top);
    SISource src{left, top, float(sprite->right) - left, float(sprite->bottom) - top};
    // With a texture 256 wide and a step of 64, the offset goes 64, 128, 192, then 0 instead of
    // 256. At most one step is taken per frame, however long dt is.
    if (shown && (scrollStepU != 0 || scrollStepV != 0)) {
      scrollTimer -= dt;
      if (scrollTimer < 0) {
        scrollTimer = scrollInterval;
        scrollOffsetU += scrollStepU;
        scrollOffsetV += scrollStepV;
        int W = 0, H = 0;
        if (SITextureSize(sprite->texture, W, H)) {
          // A whole texture's width either way is where the strip starts over.
          if (scrollOffsetU >= W || scrollOffsetU <= -W) scrollOffsetU = 0;
          if (scrollOffsetV >= H || scrollOffsetV <= -H) scrollOffsetV = 0;
        }
      }
      src.x = std::trunc(left + scrollOffsetU);
      src.y = std::trunc(top + scrollOffsetV);
    }
    ComputeScreenRect();
    if (shown) {
      SIFadeStep(fading, fadeStart, fadeEnd, fadeSpeed, fadeProgress, colour, dt);
      const uint32_t packed = PackARGB(colour);
      const SIRect px = PixelRect();
      if (sizeMode == KeepSpriteProportion)
        DrawQuadAtScale(sprite->texture, src, px.left, px.top, ScreenWidth / 1024.0f, ScreenHeight / 768.0f,
                        blendType, alphaRef, packed);
      else if (sizeMode == FreeProportion)
        DrawQuadInRect(sprite->texture, src, px.left, px.top, px.right, px.bottom, rotation, blendType, alphaRef,
                       packed);
    }
  } else {
    ComputeScreenRect();
  }
  SIInterfaceElement::Draw(dt);
}
