#pragma once
// The G-buffer material set-ups of rigid models shared by the level's static
// models and the model renderer above, and the tween pass of a static model
// (its vertices blended toward another model's by the model's tween factor).
#include <cstdint>

#include "Platform/D3D/D3D9.h"

struct Model;

// The rule the G-buffer set-ups share: the effect variant (0; 3 for a
// self-illuminated model; 2 for an alpha-tested one, whose "AlphaRef" is
// alphaRef / 255; plus 16 with an environment map, whose cube texture goes on
// cubeStage), the matrices ("World", "WorldIT", "WorldViewProj", "WorldView",
// "WorldView2"), "SpecularPower" 32/255, "SpecularMask" 0 when asked, the
// technique; the effect and its pass 0 begun. Returns the variant, or -1 when
// the effect or the technique is missing (nothing begun). The caller ends it
// with EndEffect.
int BeginModelMaterialEffect(const Model& m, const D3DXMATRIX& world, const D3DXMATRIX& worldView,
                             const D3DXMATRIX& worldViewProj, DWORD cubeStage, bool specularMask,
                             const char* technique);

// The level's static models in the deferred renderer (matrices from the
// device's view and projection): interpolated normals, the cube on stage 2
// ("MRTStaticMeshInterpolatedNormal"; a model with packed normals takes the
// packed variant of the same pass), and the per-pixel normals of a bump
// model, the cube on stage 4 ("MRTStaticMeshPerPixelNormalPack").
int BindModelMaterial(const Model& m, const D3DXMATRIX& world);
int BindModelMaterialEx(const Model& m, const D3DXMATRIX& world);

// The tween pass of a static model after the main pass: c0..c3 the transposed
// world x view x projection, c11 = (f, f, f, 0) with f the model's tween
// factor, vertex shader "vshader/lerp_static_vs11.vsh", the three-stream
// declaration (the model's vertices, the caller's colour stream 1, the tween
// model's vertices as stream 2). False, with nothing set, when the tween
// model is missing or of another vertex layout or count, or the shader file
// is absent.
bool SetStaticTweenPass(const Model& m, const D3DXMATRIX& world);
void ReleaseModelMaterialObjects();
