#pragma once
// The last pass of the frame's effect chain: the composite that puts the
// rendered scene, seen through the effect layer's offsets and with the glow
// layers added, into the current render target (the back buffer).
#include <cstdint>

#include "Platform/D3D/D3D9.h"

// The texture the composite shows for a "deffered" value: the scene texture,
// or with 2, 3 and 5 one of the deferred renderer's geometry targets (2 the
// view-space normals, 3 the linear depth, 5 the specular and occlusion
// target). Null when that target does not exist.
IDirect3DTexture9* CompositeSceneTexture(uint8_t deffered);

// A fan over the effect size (corners (-0.5, -0.5) and (effect width - 0.5,
// effect height - 0.5), depth 0.5) with the same texture coordinates, 0 to
// (rightU, bottomV), for the four stages; the device's vertex format is set.
void DrawEffectSizeQuad(float rightU, float bottomV);

// Draws the composite into the current render target. Does nothing while
// "deffered" is 1 (that frame draws its scene straight into the back buffer),
// without a device, or without the texture the composite shows. With pixel
// shaders 2.0 and "pshaders/ebm_scr.psh" loaded it uses that shader, else the
// fixed-function bump-environment stages.
void ApplyPostProcess();

// Sets the services this library provides.
void WireEffectServices();
