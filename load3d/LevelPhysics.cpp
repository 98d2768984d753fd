/*
 * Prepares the physics data of placed models and releases the previous level's physics objects.
 * The collider pass reduces each model's boxes to one axis-aligned box, stores its centre and
 * radius on the shared model and its corners on the placed record, then starts the matrix pass.
 * That order matters, because the matrix pass can read the collider centre just computed. Results
 * go to the record's world matrix and, as raw integers and bytes at fixed offsets, to its record
 * image.
 */
#include "load3d/LevelPhysics.h"

#include <cmath>
#include <cstring>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/LittleEndian.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

namespace {

constexpr size_t PHYSICS_LINK_OFFSET = 7600;  // two int32 link values in the record image

// Grows a short image to the full record size with zeros first, so callers may write into a record
// whose image is still empty.
void SetImageI32(NakModel& m, size_t offset, int32_t v) {
  if (m.image.size() < NAK_MODEL_RECORD_SIZE) m.image.resize(NAK_MODEL_RECORD_SIZE, 0);
  le::store_u32(m.image.data() + offset, uint32_t(v));
}

// Angles are stored as x pitch, y yaw, z roll, while the D3DX call takes yaw first, hence the
// swapped arguments.
D3DXMATRIX YawPitchRoll(const Vec3& pitchYawRoll) {
  D3DXMATRIX r;
  D3DXMatrixRotationYawPitchRoll(&r, pitchYawRoll.y, pitchYawRoll.x, pitchYawRoll.z);
  return r;
}

}  // namespace

void ReleaseLevelPhysics() {
  // Runs over the whole person table without asking whether a slot is in use.
  if (g_App.ragdoll.delPlayer)
    for (int32_t i = 0; i < PERSON_TABLE_SIZE; ++i) g_App.ragdoll.delPlayer(i);
  CallService(g_App.physics.freePhysicsSharedBuffers);
  CallService(g_App.ragdoll.releasePersonRagdolls);
  CallService(g_App.vehicles.releaseAllVehicles);
}

void ResetNakModelPhysicsLinks() {
  for (NakModel& m : g_NakModels.models) {
    if (!m.hasModel || m.model == -1) continue;
    SetImageI32(m, PHYSICS_LINK_OFFSET, -1);
    SetImageI32(m, PHYSICS_LINK_OFFSET + 4, 0);
  }
}

void BuildNakModelColliderBounds() {
  for (NakModel& m : g_NakModels.models) {
    if (!m.hasModel) continue;
    // The world matrix starts as identity without translation and stays so when physics is off or
    // the model can't be found.
    std::memset(m.world, 0, sizeof m.world);
    m.world[0][0] = m.world[1][1] = m.world[2][2] = 1.0f;
    Model* model = GetModel(m.model);
    if (!model) continue;
    // The inverted start values make the first corner replace both limits.
    D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    bool any = false;
    const uint32_t n = std::min<uint32_t>(model->collisionBoxCount, uint32_t(model->collisionBoxes.size()));
    for (uint32_t b = 0; b < n; ++b) {
      const CollisionBox& box = model->collisionBoxes[b];
      if (!box.used) continue;
      any = true;
      D3DXMATRIX r;
      D3DXMatrixRotationYawPitchRoll(&r, box.angles.y, box.angles.x, box.angles.z);
      for (int c = 0; c < 8; ++c) {
        // The bits of c pick the signs: c = 5 gives +x, -y, +z.
        const D3DXVECTOR3 corner((c & 4) ? box.halfSize.x : -box.halfSize.x,
                                 (c & 2) ? box.halfSize.y : -box.halfSize.y,
                                 (c & 1) ? box.halfSize.z : -box.halfSize.z);
        D3DXVECTOR3 p;
        // The corner is turned about the box's own centre before that centre is added; the other
        // order would swing the box around the model origin.
        D3DXVec3TransformCoord(&p, &corner, &r);
        p += box.centre;
        lo = D3DXVECTOR3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = D3DXVECTOR3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
      }
    }
    // A model without a usable collider gets an empty box at its origin.
    if (!any) lo = hi = D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 centre = (lo + hi) * 0.5f;
    const D3DXVECTOR3 half = (hi - lo) * 0.5f;
    model->collisionBoxCentre = centre;
    // Half the box diagonal: half sizes 1, 2, 2 give a radius of 3.
    model->collisionRadius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    for (int c = 0; c < 8; ++c)
      m.boundCorners[c] = Vec3(centre.x + ((c & 4) ? half.x : -half.x), centre.y + ((c & 2) ? half.y : -half.y),
                               centre.z + ((c & 1) ? half.z : -half.z));
  }
  BuildNakModelPhysicsMatrices();
}

void BuildNakModelPhysicsMatrices() {
  if (!PhysicsOn) return;
  for (size_t i = 0; i < g_NakModels.models.size(); ++i)
    if (g_NakModels.models[i].hasModel) BuildNakModelPhysicsMatrix(int32_t(i));
  CallService(g_App.ragdoll.initPersonRagdolls);
}

void BuildNakModelPhysicsMatrix(int32_t index) {
  if (index < 0 || size_t(index) >= g_NakModels.models.size()) return;
  NakModel& m = g_NakModels.models[size_t(index)];
  Model* model = GetModel(m.model);
  if (!m.hasModel || !model) return;
  D3DXVECTOR3 scale(1, 1, 1);
  D3DXMATRIX stored = m.storedMatrix;
  if (m.hasStoredMatrix) {
    // Splits the scale off the stored rotation: a row (0, 2, 0) gives scale 2 and becomes (0, 1,
    // 0). A zero row is left alone to avoid dividing by zero.
    for (int r = 0; r < 3; ++r) {
      float* row = &stored.m[r][0];
      const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
      (&scale.x)[r] = len;
      if (len > 0)
        for (int c = 0; c < 3; ++c) row[c] /= len;
    }
  }
  D3DXMATRIX M;
  if (m.hasStoredMatrix) {
    M = stored;
    M.m[3][0] = m.position.x;
    M.m[3][1] = m.position.y;
    M.m[3][2] = m.position.z;
  } else {
    D3DXMATRIX R = YawPitchRoll(m.angles), T;
    // D3DX uses row vectors, so the centre offset applies first, then rotation, then position.
    // With no rotation, centre (0, 1, 0) and position (10, 0, 0) give translation (10, 1, 0).
    if (GameConfig.physics == 0) {
      D3DXMATRIX C;
      D3DXMatrixTranslation(&C, model->collisionBoxCentre.x, model->collisionBoxCentre.y,
                            model->collisionBoxCentre.z);
      D3DXMatrixMultiply(&R, &C, &R);
    }
    D3DXMatrixTranslation(&T, m.position.x, m.position.y, m.position.z);
    D3DXMatrixMultiply(&M, &R, &T);
  }
  const D3DXMATRIX S = YawPitchRoll(m.spin);
  // Multiplied from the left, the spin acts in the model's own axes and leaves the translation row
  // unchanged.
  D3DXMatrixMultiply(&M, &S, &M);
  m.scale = Vec3(m.scale.x * scale.x, m.scale.y * scale.y, m.scale.z * scale.z);
  SetImageI32(m, 6516, index);
  // These direct writes rely on the SetImageI32 call above having sized the image.
  for (size_t off : {size_t(6816), size_t(6817), size_t(6953)}) m.image[off] = 0;
  std::memset(m.image.data() + 6956, 0, 6 * 12);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) m.world[r][c] = M.m[r][c];
}
