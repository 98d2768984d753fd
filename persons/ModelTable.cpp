// The model table: mesh names into model indices, attachments, freeing.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "Misc/LogMgr.h"
#include "file_system/file_system.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"

ModelTable g_Models;

// Returns null for an index out of range, an empty slot and a record that is not loaded, so
// callers need one test. The table keeps ownership, and the pointer dies when the slot is reset.
Model* GetModel(int32_t index) {
  if (index < 0 || index >= MODEL_TABLE_SIZE) return nullptr;
  Model* m = g_Models.models[size_t(index)].get();
  return m && m->loaded ? m : nullptr;
}

namespace {

int32_t FindLoaded(const char* name) {
  const size_t len = std::strlen(name);
  for (int32_t i = 0; i < g_Models.count; ++i) {
    const Model* m = g_Models.models[size_t(i)].get();
    if (m && m->loaded && m->name.size() == len && strcasecmp(m->name.c_str(), name) == 0) return i;
  }
  return -1;
}

// Returns the slot of the model, or -1 for a short name, a full table or a failed load. A model
// already loaded under that name is returned as it is, and the flags of this call then have no
// effect.
int32_t LoadSlot(const char* fileName, uint8_t dataOnly, uint8_t forceBump, uint8_t permanent) {
  if (!fileName || std::strlen(fileName) < 4) return -1;
  const int32_t found = FindLoaded(fileName);
  if (found >= 0) return found;

  // The first unloaded slot below the count is reused, otherwise the model goes to the end. With a
  // count of 5 and slot 2 unloaded, it goes into slot 2.
  int32_t slot = g_Models.count;
  for (int32_t i = 0; i < g_Models.count; ++i) {
    const Model* m = g_Models.models[size_t(i)].get();
    if (!m || !m->loaded) {
      slot = i;
      break;
    }
  }
  if (g_Models.count >= MODEL_TABLE_LIMIT) {
    for (int32_t i = 0; i < g_Models.count; ++i) {
      const Model* m = g_Models.models[size_t(i)].get();
      if (m && m->loaded)
        LOG_MSG(2, "mesh [" + std::to_string(i) + "] name [" + m->name + "]", LogSource::Hidden);
    }
    ReportMeshProblem(MSG_TOO_MANY_MESHES, fileName, "the model table is full");
    return -1;
  }

  auto& record = g_Models.models[size_t(slot)];
  if (!record) record = std::make_unique<Model>();
  LoadMesh(*record, fileName, dataOnly, forceBump, permanent);
  // A failed load leaves the record unloaded and the count as it was, so a later load can take the
  // same slot.
  if (!record->loaded) return -1;
  ComputeCollisionBoxCentre(slot);
  // The count and the name must be set before the collision mesh loads. That nested call looks for
  // a slot again, and with the old count it would pick this one and overwrite the model.
  if (slot == g_Models.count) ++g_Models.count;
  record->name = fileName;
  if (record->hasCollisionMesh) {
    const std::string collisionName = record->collisionMeshName;
    record->collisionMeshName.clear();
    const int32_t collision = LoadMeshSlot(collisionName.c_str(), 1, 0);
    // The table may not move records, but read the slot again for clarity.
    g_Models.models[size_t(slot)]->collisionMesh = collision;
  }
  return slot;
}

}  // namespace

int32_t LoadMeshSlot(const char* fileName, uint8_t dataOnly, uint8_t forceBump) {
  return LoadSlot(fileName, dataOnly, forceBump, 0);
}

int32_t LoadMeshSlotEx(const char* fileName, uint8_t permanent) { return LoadSlot(fileName, 0, 0, permanent); }

// Centres the box that encloses the turned corners of the used collision boxes, in model space.
// Corners from (-1, 0, 0) to (3, 2, 2) give (1, 1, 1), and no used box gives zero. Models with a
// collision mesh are skipped, as InitNakModels sets their centre.
void ComputeCollisionBoxCentre(int32_t modelIndex) {
  Model* m = GetModel(modelIndex);
  if (!m || m->hasCollisionMesh) return;
  D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
  bool any = false;
  for (const CollisionBox& box : m->collisionBoxes) {
    if (!box.used) continue;
    any = true;
    D3DXMATRIX rot;
    D3DXMatrixRotationYawPitchRoll(&rot, box.angles.y, box.angles.x, box.angles.z);
    for (float sx : {-1.0f, 1.0f})
      for (float sy : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f}) {
          D3DXVECTOR3 c(sx * box.halfSize.x, sy * box.halfSize.y, sz * box.halfSize.z), t;
          D3DXVec3TransformCoord(&t, &c, &rot);
          t += box.centre;
          lo = {std::min(lo.x, t.x), std::min(lo.y, t.y), std::min(lo.z, t.z)};
          hi = {std::max(hi.x, t.x), std::max(hi.y, t.y), std::max(hi.z, t.z)};
        }
  }
  m->collisionBoxCentre = any ? (lo + hi) * 0.5f : D3DXVECTOR3();
}

void LoadModelAttachments(int32_t modelIndex) {
  Model* owner = GetModel(modelIndex);
  if (!owner) return;
  const uint8_t bump = owner->bumpMapped;
  std::vector<int32_t> loaded;
  for (int i = 0; i < MODEL_ATTACHMENT_COUNT; ++i) {
    // Loading may add models; the owner's record stays with its slot.
    ModelAttachment& a = g_Models.models[size_t(modelIndex)]->attachments[size_t(i)];
    if (!a.used) continue;
    const std::string meshName = a.meshName;
    // Attachment 31 takes over the owner's bump flag, the others load without it. A failed load
    // stores -1, which the pass over `loaded` ignores through GetModel.
    const int32_t index = LoadMeshSlot(meshName.c_str(), 0, i == 31 ? bump : 0);
    g_Models.models[size_t(modelIndex)]->attachments[size_t(i)].modelIndex = index;
    loaded.push_back(index);
  }
  for (int32_t index : loaded) ComputeCollisionBoxCentre(index);
}

namespace {

// What a model holds outside itself: its device buffers and skinning memory.
void ReleaseModelResources(Model& model) {
  model.name.clear();
  model.loaded = 0;
  ReleaseModelBuffers(model);
  CountedAlignedFree(model.skinCache);
  model.skinCache = nullptr;
  CountedAlignedFree(model.skinMatrices);
  model.skinMatrices = nullptr;
}

}  // namespace

// Empties the model in place and keeps its `permanent` flag. The table slot and the count are not
// touched, so the slot counts as free while its record still exists.
void FreeModel(Model& model) {
  ReleaseModelResources(model);
  if (!model.positions.empty()) {
    Model empty;
    empty.permanent = model.permanent;
    model = std::move(empty);
  }
}

// The tables' models that go are released and dropped whole (not emptied first).
void ClearModelTable() {
  for (auto& m : g_Models.models) {
    if (m) ReleaseModelResources(*m);
    m.reset();
  }
  g_Models.count = 0;
}

// Permanent models keep their slots, because other records refer to them by index. With permanent
// models in slots 0 and 4 the count becomes 5, and LoadSlot can fill slots 1 to 3 again.
void FreeModelTable() {
  int32_t highest = -1;
  for (int32_t i = 0; i < MODEL_TABLE_SIZE; ++i) {
    auto& m = g_Models.models[size_t(i)];
    if (!m) continue;
    if (m->loaded && m->permanent) {
      highest = i;
      continue;
    }
    ReleaseModelResources(*m);
    m.reset();
  }
  g_Models.count = highest + 1;
}
