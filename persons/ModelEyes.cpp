/*
 * Splits a model's triangles between its index buffer and the vertex buffers of its effect groups.
 * SplitEyeGroupTriangles works out the result in ordinary memory, and CopyMeshGroupTriangles then
 * locks the device buffers and writes it. A taken face keeps its three index slots, so the other
 * faces stay at the same place in the index list.
 */
#include "persons/ModelEyes.h"

#include <algorithm>
#include <cstring>

#include "Platform/D3D/D3D9.h"
#include "persons/Model.h"

EyeGroupSplit SplitEyeGroupTriangles(const Model& m) {
  EyeGroupSplit out;
  // Integer division drops a trailing partial triangle, so the three corner reads below stay
  // inside the list: 10 indices give at most 3 faces.
  const uint32_t faces = std::min<uint32_t>(m.triangleCount, uint32_t(m.triangles.size() / 3));
  out.indices.reserve(size_t(faces) * 3);
  for (uint32_t f = 0; f < faces; ++f) {
    const uint16_t* corner = &m.triangles[size_t(f) * 3];
    bool taken = false;
    for (size_t g = 0; g < m.effectSurfaces.size() && g < out.vertices.size(); ++g) {
      const MeshEffectSurface& group = m.effectSurfaces[g];
      if (!group.used) continue;
      std::vector<float>& v = out.vertices[g];
      for (uint16_t listed : group.listB) {
        // listB holds face numbers, not vertex numbers. The break below leaves just this group's
        // list, so the other group may still take the face.
        if (listed != f) continue;
        // The group's buffer holds `a` vertices: a face that no longer fits stays in the model.
        if (v.size() / 6 + 3 > group.a) break;
        for (int k = 0; k < 3; ++k) {
          const uint16_t i = corner[k];
          const Vec4f p = i < m.positions.size() ? m.positions[i] : Vec4f{};
          const Vec4f n = i < m.normals.size() ? m.normals[i] : Vec4f{};
          v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
        }
        taken = true;
      }
    }
    if (taken)
      out.indices.insert(out.indices.end(), {corner[0], corner[0], corner[0]});
    else
      out.indices.insert(out.indices.end(), {corner[0], corner[1], corner[2]});
  }
  return out;
}

void CopyMeshGroupTriangles(Model& m) {
  if (!m.indexBuffer) return;
  const EyeGroupSplit split = SplitEyeGroupTriangles(m);
  for (size_t g = 0; g < split.vertices.size(); ++g) {
    MeshEffectSurface& group = m.effectSurfaces[g];
    if (!group.used || !group.vertexBuffer || split.vertices[g].empty()) continue;
    void* data = nullptr;
    if (SUCCEEDED(group.vertexBuffer->Lock(0, 0, &data, 0)) && data) {
      std::memcpy(data, split.vertices[g].data(), split.vertices[g].size() * sizeof(float));
      group.vertexBuffer->Unlock();
    }
  }
  void* data = nullptr;
  if (SUCCEEDED(m.indexBuffer->Lock(0, 0, &data, 0)) && data) {
    std::memcpy(data, split.indices.data(), split.indices.size() * sizeof(uint16_t));
    m.indexBuffer->Unlock();
  }
}

float EyeGroupTextureScale(const MeshEffectSurface& group) {
  float s = 1.0f;
  // Copying the bytes reads the float without any demand on the alignment of the raw record.
  std::memcpy(&s, group.image.data() + 52, sizeof s);
  return s;
}
