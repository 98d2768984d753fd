#pragma once
// Small models built in memory for the model-drawing tests.
#include <memory>

#include "persons/Model.h"
#include "persons/Person.h"

namespace worldfixture {

// A model of `vertices` vertices and `bones` bones (skinning matrices allocated,
// identity bind), every vertex at (i, 2i, 3i) with normal (0, 0, 1).
inline std::unique_ptr<Model> MakeModel(uint32_t vertices, uint32_t bones) {
  auto m = std::make_unique<Model>();
  m->vertexCount = m->vertexCapacity = vertices;
  m->boneCount = bones;
  m->positions.resize(vertices);
  m->normals.resize(vertices);
  m->tangentsA.resize(vertices);
  m->tangentsB.resize(vertices);
  for (uint32_t i = 0; i < vertices; ++i) {
    m->positions[i] = {float(i), float(2 * i), float(3 * i), 1};
    m->normals[i] = {0, 0, 1, 0};
    m->tangentsA[i] = {1, 0, 0, 0};
    m->tangentsB[i] = {0, 1, 0, 0};
  }
  m->bones.resize(bones);
  for (uint32_t b = 0; b < bones; ++b) {
    m->bones[b].name = "bone" + std::to_string(b);
    m->bones[b].parentIndex = b == 0 ? -1 : 0;
    m->boneOrder.push_back(int32_t(b));
  }
  m->boneMatrices.resize(bones);
  return m;
}

}  // namespace worldfixture
