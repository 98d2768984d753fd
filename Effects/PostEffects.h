#pragma once
// Named colour and image effects over the whole screen. Scripts and the hero's
// abilities switch them by writing named values into `PostEffectParamMap`
// every frame they want them; the frame reads the mailbox once and empties it.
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
};
extern PostEffectRendererState PostEffectRenderer;

// Moves the mailbox into the renderer's switches and values (and the motion
// blur's flag and "blurf"), then empties it.
void InitPostEffectParams();

// Reads the mailbox, then runs every switched-on pass whose pixel shader is
// loaded over the scene texture: each draws the scene texture through its
// shader into render target 0 and copies the screen back into the scene
// texture, so the next pass sees its result.
void RenderPostEffects();
