#pragma once
// The placed models' frame: the state update (spin, visibility by distance,
// size and the view frustum), the draw of every visible instance through
// RenderModelInstance, and the beam pass (lit fuses explode).
#include <cstdint>

#include "Platform/D3D/D3D9.h"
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

// "drawnakmd": 0 leaves the placed models undrawn (their state update goes on);
// 1 at start.
extern uint8_t DrawNakModels;

// The state update (pass 0) and the draw of the instances of a pass (0: the
// normal passes, blended instances last; non-zero: the second pass).
void UpdateNakModels(int pass);
// Every instance the frame's main view may draw in its normal pass (in view
// or not, the opaque ones first), near and far, each drawn as that pass
// draws it (its model, level of detail, textures, lights, blending) with
// nothing of the instance, its model record or the game moved on (the load's
// warm-up: the driver makes its code for their draw states before the first
// frame).
void DrawNakModelsOnly();
// The special pass: the instances marked for it, drawn blended without depth
// writes after the others (they spin and animate here, not in the state update).
void RenderNakModels();
// The beam pass: armed damage moves on, lit fuses older than a second
// explode, and each trip beam is tested against the level (a hit explodes the
// instance or lights its fuse, by beamAction) and drawn.
void UpdateNakModelBeams(float now);
// The world view's beam pass: only in game (no menu), in the main view of the
// main map, and once two physics steps have placed the bodies since the
// level load.
void RunNakModelBeamPass();

// A path instance turning toward its heading (turnRate nonzero): the yaw of
// its spin moves by turnRate per frame step, stops exactly on targetYaw (the
// rate becomes 0) and carries the hero standing on it. True on the step that
// ends the turn.
bool TurnNakModelOnPath(int32_t index, NakModel& m, float frameStep);
// The frames of the instance's texture (its first slot's frame count, 1 for
// none).
int32_t NakModelTextureFrames(const NakModel& m);
// An animated texture (more than one frame, the model's animatedTexture)
// moves on by frameStep x textureAnimSpeed / 100 frames; at or past the last
// it holds the last frame (the model's holdLastTextureFrame) or starts again.
void AdvanceNakModelTextureFrame(NakModel& m, const Model& model, int32_t frames, float frameStep);

// The hit boxes of an instance from the bones the draw just posed: for each
// bone of `drawn` with an enabled collider of its own model, the collider's
// eight corners turned by its angles (yaw y, pitch x, roll z, degrees),
// moved by its offset and carried by the bone's world matrix go to
// colliderCorners (8 per bone). A level-of-detail model other than the
// instance's own picks its bone through lodBoneMaps; a bone without a match
// uses its bind matrix. The number of colliders placed.
int BuildNakModelBoneMatrices(NakModel& m, const Model& own, const Model& drawn);
// What follows an instance's draw: the first bone's matrix kept in
// rootBoneMatrix, the posed hit boxes (poseLink), and the physics scene told
// to move the bone-driven shapes (physicsNotify on an instance of kind 0
// that does not block it).
void FinishNakModelDraw(int32_t index, NakModel& m, const Model& own, const Model& drawn);

// The trip beam of an instance (beamOn): from beamOrigin + beamOffset,
// beamLength along +z turned by beamAngles (yaw y, pitch x, roll z).
void NakModelBeam(const NakModel& m, D3DXVECTOR3* start, D3DXVECTOR3* end);
// Draws a beam as a camera-facing strip `width` across seen from `eye`: two
// triangles coloured by the texture factor, added to the picture without
// depth writes; the blend and depth-write states come back after.
void DrawNakModelBeamStrip(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3& eye, float width,
                           D3DCOLOR colour);

void WireNakModelUpdate();
