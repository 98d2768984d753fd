#pragma once
// The full-screen colour passes of the forward frame, drawn after the effect
// chain and before the 2D interface: the screen fade (a flash that adds a
// colour, or a fade that multiplies the screen by one) and the level's colour
// tint; and the black letterbox bars of the "wide" view, drawn as sprites at
// the start of the 2D interface.
#include <cstdint>

// The screen fade. Trigger actions and scripts start a fade by setting the
// colour, the step, the direction and the mode; the frame moves the colour by
// the step every frame and ends the fade when the colour reaches its end.
struct ScreenFadeState {
  uint32_t colour = 0;    // A8R8G8B8
  uint32_t step = 0;      // per-frame step of each of the four bytes
  uint8_t direction = 0;  // 0 up to all bytes 255, 1 down to all bytes 0
  uint8_t mode = 0;       // 0 none, 1 add, 2 multiply, 3 multiply twice
};
extern ScreenFadeState g_ScreenFade;

enum ScreenFadeMode : uint8_t {
  FADE_NONE = 0,
  FADE_ADD = 1,
  FADE_MULTIPLY = 2,
  FADE_MULTIPLY2X = 3,
};

// The fade and tint passes of one frame. `levelTint` is the level's colour
// tint (0: none). While no fade runs, a level tint takes the fade for this
// frame only (multiplying); the tint quad then multiplies the screen once
// more. Afterwards the fade colour moves by its step (see AdvanceScreenFade).
void DrawScreenFade(uint32_t levelTint);

// One frame's move of the fade colour: each byte moves by its step, saturating
// at 0 and 255; a fade upwards ends when every byte is 255, a fade downwards
// when every byte is 0, except a multiplying fade, which stays until changed.
void AdvanceScreenFade(ScreenFadeState& fade);

// The two black bars of the "wide" view (top and bottom, each
// WideBarHeight high), over the whole screen width; also drawn while a level
// trigger's cut-scene bars are on.
void DrawLetterboxBars();
extern uint8_t CutSceneBars;

// One white texel (the bars' texture), for flat quads tinted by DrawSprite;
// null without a device.
class IDirect3DTexture9;
IDirect3DTexture9* ScreenWhiteTexel();

// Releases the bars' texture (with the device).
void ReleaseScreenFadeObjects();
