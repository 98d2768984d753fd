/*
 * Loads a mesh file into one slot of the shared grass type table, as arrays that can be copied
 * without going back to the model. The loaded flag is cleared before the mesh is fetched and set
 * as the last step, so it vouches for the slot's arrays. Vertices, sway weights and height
 * fractions run parallel, one entry per mesh vertex.
 */
#include "load3d/GrassTypes.h"

#include <algorithm>

#include "persons/Model.h"

GrassTypeTable g_GrassTypes;

bool LoadGrassType(const char* meshFile, int typeIndex, float swayFactor, float /*unused*/) {
  if (typeIndex < 0 || typeIndex >= GRASS_TYPE_COUNT) return false;
  const size_t t = size_t(typeIndex);
  GrassType& type = g_GrassTypes.types[t];
  type.loaded = 0;
  type.modelIndex = LoadMeshSlot(meshFile, 0, 0);
  const Model* m = GetModel(type.modelIndex);
  // A failed load leaves the arrays and texture of an earlier load in the slot, so the loaded flag
  // must be checked before they are used.
  if (!m) return false;

  // World matrix: the first bone's offset matrix times the rotation of its
  // frame-0 key and the translation by its first position key.
  type.world = D3DXMATRIX();
  if (!m->bones.empty()) {
    const AnimationSet& set = m->ownAnimSet;
    D3DXMATRIX rot, move;
    if (!set.tracks.empty() && !set.tracks[0].rotationKeyIndex.empty()) {
      const int32_t k = set.tracks[0].rotationKeyIndex[0];
      // The track holds an index into the set's key table, not the key itself, so it is
      // range-checked first.
      if (k >= 0 && size_t(k) < set.rotationKeys.size()) D3DXMatrixRotationQuaternion(&rot, &set.rotationKeys[size_t(k)]);
    }
    if (!set.tracks.empty() && !set.tracks[0].positionKeyIndex.empty()) {
      const int32_t k = set.tracks[0].positionKeyIndex[0];
      if (k >= 0 && size_t(k) < set.positionKeys.size()) {
        const D3DXVECTOR3& p = set.positionKeys[size_t(k)];
        D3DXMatrixTranslation(&move, p.x, p.y, p.z);
      }
    }
    // D3DX transforms row vectors, so the product applies from left to right: offset, rotation,
    // translation.
    type.world = m->bones[0].offsetMatrix * (rot * move);
  }

  auto& verts = g_GrassTypes.vertices[t];
  auto& indices = g_GrassTypes.indices[t];
  auto& sway = g_GrassTypes.sway[t];
  auto& fraction = g_GrassTypes.heightFraction[t];
  const size_t n = m->vertexCount;
  verts.assign(n, GrassVertex{});
  indices.assign(m->triangles.begin(), m->triangles.end());
  sway.assign(n, 0.0f);
  fraction.assign(n, 0.0f);

  float lowest = 1000000.0f, highest = -1000000.0f;
  for (size_t i = 0; i < n; ++i) {
    verts[i].position = m->restPositions[i];
    verts[i].u = m->texCoords[i].u;
    verts[i].v = m->texCoords[i].v;
    D3DXVECTOR3 w;
    D3DXVec3TransformCoord(&w, &verts[i].position, &type.world);
    lowest = std::min(lowest, w.y);
    highest = std::max(highest, w.y);
  }
  // A flat grass mesh has no height to sway with: fraction 0.
  const float range = highest - lowest;
  for (size_t i = 0; i < n; ++i) {
    fraction[i] = range > 0 ? (verts[i].position.y - lowest) / range : 0.0f;
    sway[i] = swayFactor * fraction[i];
  }
  type.texture = m->texture;
  type.loaded = 1;
  return true;
}
