#pragma once
// The demo person's figure read from its mesh image into slot 0 of the model
// table, as the ragdoll fuzz target and benchmark use it.
#include <memory>
#include <vector>

#include "persons/MeshFile.h"
#include "persons/Model.h"
#include "generators/meshgen/DemoPerson.h"

inline void LoadDemoFigureModel() {
  auto model = std::make_unique<Model>();
  const std::vector<uint8_t> mesh = meshwriter::Write(demoperson::Figure(0));
  ReadMeshImage(mesh.data(), mesh.size(), *model);
  model->loaded = 1;
  model->name = demoperson::MESH;
  g_Models.models[0] = std::move(model);
  g_Models.count = 1;
}
