#pragma once
// A person model's two eye groups: triangles drawn in a pass of their own
// with the eye texture projected onto them. At load their faces move out of
// the model's index buffer (left there as degenerate triangles) into one small
// buffer of positions and normals per group.
#include <array>
#include <cstdint>
#include <vector>

struct Model;
struct MeshEffectSurface;

// What the copy writes: the model's whole index list (three per face, a face
// an eye group took becomes (k, k, k)) and each group's vertices (position and
// normal, six floats a vertex, in the model's face order). A group takes no
// more vertices than its buffer holds.
struct EyeGroupSplit {
  std::vector<uint16_t> indices;
  std::array<std::vector<float>, 2> vertices;
};
EyeGroupSplit SplitEyeGroupTriangles(const Model& m);

// Locks the model's index buffer and the enabled groups' vertex buffers and
// writes the split into them (after the mesh load made the buffers).
void CopyMeshGroupTriangles(Model& m);

// The group's texture scale (1.0 unless the file sets it).
float EyeGroupTextureScale(const MeshEffectSurface& group);
