// Fuzz target: the mesh reader and the bone set-up on arbitrary file bytes.
#include <cstdint>
#include <memory>

#include "persons/Bones.h"
#include "persons/MeshFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto model = std::make_unique<Model>();
  if (ReadMeshImage(data, size, *model).status != MeshReadStatus::Ok) return 0;
  FindSceneRoot(*model);
  AssignBoneRoles(*model);
  ComputeColliderCorners(*model);
  return 0;
}
