#pragma once
// The tracer sources' glowing model: a model of the model table drawn
// additively around each tracer source (the streaks call it through the
// effects' services).
#include <cstdint>

#include "Platform/D3DXMath.h"

struct Model;

// The model table index of the tracer-source model (-1: none; 0 at start).
extern int32_t TracerSourceModelIndex;

// The model's own placement: the rotation and translation of its first track
// at the current frame of its own set (identity without one).
D3DXMATRIX TracerSourceKeyMatrix(const Model& model);
// Draws the tracer-source model with `world` after its own placement:
// additive (one, one), no depth writes, no lighting, no vertex shader, the
// model's culling, stage 0 texture x texture factor. Nothing without a model
// or its buffers.
void DrawTracerSourceModel(const D3DXMATRIX& world);
