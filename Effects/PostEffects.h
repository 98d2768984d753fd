#pragma once
// Named colour and image effects over the whole screen. Scripts and the hero's
// abilities switch them by writing named values into `PostEffectParamMap`
// every frame they want them; the frame reads the mailbox once and empties it.
#include <cstdint>
#include <map>
#include <string>

extern std::map<std::string, float> PostEffectParamMap;

struct PostEffectRendererState {
  bool inverseFx = false;
  bool colorDec = false;
  unsigned colorDecValue = 64;
  bool radialBlur = false;
  float radialBlurStartScale = 1.0f, blurWidth = -0.3f;
  bool edgeDetect = false;
  bool monochrome = false;
  float redMask = 1.0f, greenMask = 1.0f, blueMask = 1.0f;
  bool colorFilter = false;
  float filterRedMask = 1.0f, filterGreenMask = 0.5f, filterBlueMask = 1.0f;
  bool monochrome2 = false;
  float monochrome2Value = 0.5f;
  bool sharpen = false;
  bool nightVis = false;
  int toonShadeType = 0;
  // Switched by console variables ("overlay", "overlay_r/g/b/v", "blur",
  // "blur_size", "aa", "aaw", "ao"); they stay until switched off.
  uint8_t overlay = 0;
  float overlayR = 0.5f, overlayG = 0.5f, overlayB = 0.5f, overlayV = 0.5f;
  int32_t nightVisTexture = -1;  // "textures/eff/night1.bmp"
  uint8_t blur = 0;
  float blurSize = 2.0f;
  uint8_t antiAliasing = 0;
  float antiAliasingWidth = 1.0f;
  uint8_t ambientOcclusion = 0;
};
extern PostEffectRendererState PostEffectRenderer;

// The start-up values, the console variables and the night-vision texture
// (one-time scene initialisation).
void InitPostEffectRenderer();

// The script functions: each sets the renderer's fields at once and writes the
// same values into the mailbox.
void EnableMotionBlurFx(bool on, uint32_t factor);
void EnableInverseFx(bool on);
void EnableColorDecrementFx(bool on, uint32_t value);
void EnableRadialBlurFx(bool on, float width);
void EnableEdgeDetectFx(bool on);
void EnableMonochromeFx(bool on, float red, float green, float blue);
void EnableColorFilterFx(bool on, float red, float green, float blue);
void EnableMonochrome2Fx(bool on, float value);
void EnableSharpenFx(bool on);

// The HDR setting the night vision took over ("hdr" goes back to it when the
// night vision ends); -1 while the night vision is off.
extern int32_t NightVisKeptHdr;

// Moves the mailbox into the renderer's switches and values (and the motion
// blur's flag and "blurf"), then empties it.
void InitPostEffectParams();

// Reads the mailbox, then runs every switched-on pass whose pixel shader is
// loaded over the scene texture: each draws the scene texture through its
// shader into render target 0 and copies the screen back into the scene
// texture, so the next pass sees its result.
void RenderPostEffects();
