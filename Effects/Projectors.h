#pragma once
// Texture projectors placed by the level's author: each throws its texture
// from a point along a direction onto the level polygons the level tools
// found for it, may carry a light shaft (crossed translucent slices along its
// direction) and gives its texture to the particles inside its volume. The
// list is replaced at every scene load.
#include <cstdint>
#include <vector>

#include "Misc/ByteRecord.h"
#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"
#include "Render/ClipPlanes.h"

constexpr size_t PROJECTOR_RECORD_SIZE = 652;

// Field offsets of the 652-byte projector record (the scene file stores it
// byte for byte; fields marked run time are set at load or while drawing).
namespace prj {
constexpr size_t Enabled = 0, Active = 1, OnParticles = 2, Position = 4, Pitch = 16, Yaw = 20, Roll = 24, Fov = 28,
                 Range = 32, BaseRotation = 36, RotationSpeed = 48, Rotation = 60 /* run time */, TextureName = 72,
                 TextureNameSize = 128, TextureHandle = 200 /* run time */, VertexCount = 204, IndexCount = 208,
                 MeshBoxMin = 220, MeshBoxMax = 232, BlendMode = 244, TextureWidth = 248 /* run time */,
                 TextureHeight = 252 /* run time */, NoLevelProjection = 256, HasShaft = 257, ShaftStart = 260,
                 ShaftLength = 264, ShaftNearWidth = 268, ShaftFarWidth = 272, ShaftSlices = 276,
                 ShaftNearColour = 280, ShaftFarColour = 284, ShaftVertexCount = 292 /* run time */,
                 ShaftTriangleCount = 296 /* run time */, Planes = 316 /* 5 x 48 bytes, run time */,
                 PlaneStride = 48, ShaftWorld = 544 /* run time */, ShaftBoxMin = 628 /* run time */,
                 ShaftBoxMax = 640 /* run time */;
}  // namespace prj

// The most shaft slices per set: both sets, 2 (n + 1) quads, fit the shared
// quad index buffer.
uint32_t MaxShaftSlices();

struct ProjectorVolume : ByteRecord<PROJECTOR_RECORD_SIZE> {
  IDirect3DVertexBuffer9* meshVB = nullptr;   // positions of the level polygons
  IDirect3DIndexBuffer9* meshIB = nullptr;    // their 16-bit triangle list
  IDirect3DVertexBuffer9* shaftVB = nullptr;  // 16-byte position and colour vertices
  ClipPlane planes[5];                        // far, left, right, bottom, top (normals inwards)
  bool enabled() const { return u8(prj::Enabled) && u8(prj::Active); }
};

extern std::vector<ProjectorVolume> Projectors;

// Releases every projector's buffers and empties the list.
void ReleaseProjectors();
// Appends a projector read from the scene: its record (at most 652 bytes,
// the rest zero), the level polygons' positions (x, y, z) and indices. Runs
// the load steps: planes, texture (a missing one turns the projector off),
// shaft, level mesh buffers. Indices at or above the vertex count are the
// caller's to refuse. Returns the new index.
int32_t AddProjector(const uint8_t* record, size_t size, const std::vector<float>& vertices,
                     const std::vector<uint16_t>& indices);

// The target and up vector of a projector's view.
void ProjectorView(const ProjectorVolume& p, D3DXVECTOR3* target, D3DXVECTOR3* up);
// The five volume planes (into the record and `planes`).
void SetProjectorCamera(int32_t index);
// The light-shaft mesh, its world matrix and its box.
void BuildProjectorGeometry(int32_t index);
// The projective texture matrix V x Base x Turn x P x B.
void ProjectorTextureMatrix(const ProjectorVolume& p, D3DXMATRIX* out);

// The level projection pass and the shaft pass of one rendering.
void RenderProjectorsOnLevel();
void RenderProjectorShafts();
// Gives an emitter the texture of the first enabled projector whose volume
// holds its box (stage 1, projected from camera space). On the particle
// shader path (`shaded`) the projected-particle vertex shader takes over the
// projection; the caller sets its particle vertex shader again after the draw.
void ApplyProjectorToEmitter(int32_t emitter, bool shaded = false);
