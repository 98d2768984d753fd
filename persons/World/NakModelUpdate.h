#pragma once
// The placed models' frame: the state update (spin, visibility by distance,
// size and the view frustum), the draw of every visible instance through
// RenderModelInstance, and the beam pass (lit fuses explode).
#include "Platform/D3DXMath.h"

struct Model;
struct NakModel;

// Whether an instance of `size` units across is too small to draw at
// `distance`: at most 50 beyond 3000, 100 beyond 5000, 200 beyond 7000, 300
// beyond 9000.
bool NakModelTooSmall(float size, float distance);
// The visibility of an instance seen from `eye` (sets its cameraDistance):
// the model's distance cull, then alwaysVisible, the size cull and the frustum.
bool NakModelVisible(NakModel& m, const Model& model, const D3DXVECTOR3& eye);

// The state update (pass 0) and the draw of the instances of a pass (0: the
// normal passes, blended instances last; non-zero: the second pass).
void UpdateNakModels(int pass);
// The special pass: the instances marked for it, drawn blended without depth
// writes after the others (they spin and animate here, not in the state update).
void RenderNakModels();
// Lit fuses older than a second explode; armed damage moves on.
void UpdateNakModelBeams(float now);

void WireNakModelUpdate();
