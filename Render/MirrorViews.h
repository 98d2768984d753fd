#pragma once
// The level's mirrors in the forward frame. Before the main view, every mirror
// that faces the eye and lies in the view gets its reflected view: the world
// seen from the eye reflected in the mirror's plane, culled to the space in
// front of the mirror and inside the pyramid from the reflected eye through the
// mirror's edges (clip-plane records 0-4), drawn over the whole target. The
// mirror surfaces then go into the depth buffer (colour kept), so that the
// main view covers the reflected picture everywhere but inside the mirrors.
// With the mirrors option ("reflections") off no reflected view is drawn and
// the mirror surfaces are drawn black.
#include <cstdint>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"

// Runs the mirror step of the frame with the level's clear colour. Eye,
// target, view matrix, view flag and cull mode are as before afterwards.
// Returns true when a level change happened during a reflected view (the frame
// is abandoned).
bool RenderLevelMirrors(uint32_t clearColour);
// No shaders, no texture, position and diffuse vertices drawn in their own
// colour: the state the mirror quads are drawn with.
void SetPlainColourDraw(IDirect3DDevice9* d);

// The plane records of one mirror: record 0 is the mirror's plane facing the
// eye, 1-4 the planes through `reflectedEye` and each edge (neighbouring
// corners), facing into the pyramid. Every record keeps its negated distance.
void SetMirrorClipPlanes(const D3DXVECTOR3* corners, const D3DXVECTOR3& eye, const D3DXVECTOR3& reflectedEye);
