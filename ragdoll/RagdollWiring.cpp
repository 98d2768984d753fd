/*
 * Connects the ragdoll functions to the services table, so that code elsewhere can call them
 * through g_App without including the ragdoll header. Functions whose signature fits are stored
 * directly; the others go through small lambdas that convert vector types, drop results or check
 * pointers.
 */
#include "ragdoll/RagdollWiring.h"

#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "persons/Persons.h"
#include "PhysX/PhysXEffects/PhysXRope.h"
#include "ragdoll/Ragdoll.h"

void WireRagdollServices() {
  // The fight's and the fall's ragdoll operations.
  SetService(g_App.ragdoll.setRagdollKinematic, SetPersonRagdollKinematic);
  SetService(g_App.ragdoll.ragdollBoneImpulse, [](int32_t person, int32_t bone, const D3DXVECTOR3& point,
                                                  const D3DXVECTOR3& direction, float force) {
    return AddRagdollBoneImpulseAt(person, bone, Vec3(point), Vec3(direction), force);
  });
  // The vector starts from the caller's value, so when no root body is found the caller gets its
  // own value back. The out pointer must not be null here.
  SetService(g_App.ragdoll.ragdollRootPosition, [](int32_t person, D3DXVECTOR3* out) {
    Vec3 root(*out);
    const bool found = GetRagdollRootPosition(person, root);
    *out = root;
    return found;
  });
  SetService(g_App.ragdoll.releasePersonRagdoll, ReleasePersonRagdoll);
  SetService(g_App.ragdoll.updatePersonBonesFromRagdoll, [](int32_t person) { UpdatePersonBonesFromRagdoll(person); });
  SetService(g_App.ragdoll.applyRagdollHits, [] { ApplyRagdollHits(); });
  SetService(g_App.ragdoll.delPlayer, [](int person) { DelPlayer(person); });
  SetService(g_App.ragdoll.releasePersonRagdolls, [] { ReleasePersonRagdolls(); });
  SetService(g_App.ragdoll.initPersonRagdolls, [] { InitPersonRagdolls(); });
  // A spawned person's ragdoll, as at the level start: with the physics on its
  // bodies are made when the person dies.
  SetService(g_App.ragdoll.createPersonRagdoll, [](int32_t person, bool kinematic) {
    // With physics on, the person is only marked and the kinematic argument goes unused;
    // DrivePersonRagdolls sees the mark and starts the ragdoll, kinematic. In the other case the
    // record is built right away with the argument as given.
    Person* p = GetPerson(person);
    if (p && PhysicsOn) p->ragdollBuilt = 1;
    else CreatePersonRagdoll(person, kinematic);
  });
  SetService(g_App.ragdoll.ragdollBoneMatrix, [](int32_t person, int32_t bone, D3DXMATRIX* out) {
    return out && GetRagdollBoneMatrix(person, bone, *out);
  });
  SetService(g_App.ragdoll.bodyHitsRagdollPart, [](NxContactPair& pair, uint32_t) { BodyHitsRagdollPart(pair); });
  SetService(g_App.ragdoll.drivePersonRagdolls, [] { DrivePersonRagdolls(); });
  SetService(g_App.ragdoll.swapPersonRagdolls, [](int32_t a, int32_t b) { SwapPersonRagdolls(a, b); });
  SetService(g_App.ragdoll.deleteRope, [](PhysXRope* rope) { delete rope; });
  // This entry belongs to the physics group, but the buffer it frees is the ragdolls' own.
  SetService(g_App.physics.freePhysicsSharedBuffers, [] { FreeRagdollSharedBuffer(); });
}
