#include "ScriptInterface/SIStaticImage.h"

#include <cmath>

#include "Render/RenderDevice.h"

void SIStaticImage::Draw(float dt) {
  if (!visible) return;
  const bool shown = SIFlashStep(flashing, flashHalfPeriod, flashTimer, dt);
  if (sprite) {
    SISource src{sprite->left, sprite->top, sprite->right - sprite->left, sprite->bottom - sprite->top};
    if (shown && (scrollStepU != 0 || scrollStepV != 0)) {
      scrollTimer -= dt;
      if (scrollTimer < 0) {
        scrollTimer = scrollInterval;
        scrollOffsetU += scrollStepU;
        scrollOffsetV += scrollStepV;
        int W = 0, H = 0;
        if (SITextureSize(sprite->texture, W, H)) {
          if (scrollOffsetU >= W) scrollOffsetU = 0;
          if (scrollOffsetV >= H) scrollOffsetV = 0;
        }
      }
      src.x = int32_t(std::trunc(sprite->left + scrollOffsetU));
      src.y = int32_t(std::trunc(sprite->top + scrollOffsetV));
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
