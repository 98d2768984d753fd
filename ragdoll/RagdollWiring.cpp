#include "ragdoll/RagdollWiring.h"

#include "Misc/Services.h"
#include "PhysX/PhysXEffects/PhysXRope.h"
#include "ragdoll/Ragdoll.h"

void WireRagdollServices() {
  SetService(g_App.ragdoll.updatePersonBonesFromRagdoll, [](int32_t person) { UpdatePersonBonesFromRagdoll(person); });
  SetService(g_App.ragdoll.applyRagdollHits, [] { ApplyRagdollHits(); });
  SetService(g_App.ragdoll.delPlayer, [](int person) { DelPlayer(person); });
  SetService(g_App.ragdoll.releasePersonRagdolls, [] { ReleasePersonRagdolls(); });
  SetService(g_App.ragdoll.initPersonRagdolls, [] { InitPersonRagdolls(); });
  SetService(g_App.ragdoll.ragdollBoneMatrix, [](int32_t person, int32_t bone, D3DXMATRIX* out) {
    return out && GetRagdollBoneMatrix(person, bone, *out);
  });
  SetService(g_App.ragdoll.bodyHitsRagdollPart, [](NxContactPair& pair, uint32_t) { BodyHitsRagdollPart(pair); });
  SetService(g_App.ragdoll.drivePersonRagdolls, [] { DrivePersonRagdolls(); });
  SetService(g_App.ragdoll.deleteRope, [](PhysXRope* rope) { delete rope; });
  SetService(g_App.physics.freePhysicsSharedBuffers, [] { FreeRagdollSharedBuffer(); });
}
