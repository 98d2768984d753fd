#pragma once
// The world's depth-of-field passes and focus, the glow-only models' pass and
// the night vision's noise drawn into the level's light layer.
struct Model;

// The depth of the visible opaque level batches into the depth-of-field
// target (the world view's level pass, forward frame only).
void RenderDofDepthLevel();
// The same for one model whose streams the model draw has bound.
void RenderDofDepthModel(Model& m);
// Once per view: the focus follows what lies under the crosshair.
void UpdateDofFocus();
// The additive pass of a model drawn by its glow alone.
void RenderModelGlowPass(Model& m);
// The night-vision noise over the view while the night vision runs; its
// texture scrolls down a little every view.
extern float NightVisionOffsetU, NightVisionOffsetV;
void RenderNightVision();

void WireDepthOfFieldServices();
