// The run-time operations on a person's ragdoll: kinematic switch, collisions,
// impulses, the bodies moved to the animated bones, the bones read back from
// the bodies and the pending death hits.
#include <algorithm>
#include <cmath>

#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"

namespace {

// The person's ragdoll is usable: physics on, a slot below the person count
// with bodies. With `model`, also the person's model.
PersonRagdoll* Usable(int32_t person, Model** model = nullptr) {
  // The count check matters beside the slot check, as a slot at or past the person count can still
  // hold an old record. The record is judged by bodyCount alone, so callers still test each body's
  // actor for null.
  if (!PhysicsOn || person < 0 || person >= RAGDOLL_SLOTS || person >= g_Persons.count) return nullptr;
  PersonRagdoll& r = g_PersonRagdolls[size_t(person)];
  if (r.bodyCount == 0) return nullptr;
  if (model) {
    // A caller that asks for the model never gets a record without one: a person without a model
    // index, or an index GetModel does not know, makes the whole ragdoll unusable.
    const Person* p = GetPerson(person);
    *model = p && p->modelIndex != -1 ? GetModel(p->modelIndex) : nullptr;
    if (!*model) return nullptr;
  }
  return &r;
}

bool Kinematic(const NxActor& a) { return a.readBodyFlag(NX_BF_KINEMATIC); }

// The body of a bone, or null: its slot must lie below the body count.
RagdollBody* BoneBody(PersonRagdoll& r, const Model& model, int32_t bone) {
  // The bone index leads to a slot through the model, and that slot is held against both bodyCount
  // and the vector, since the two are separate fields. A bone without a body thus ends as null
  // here, as does the -1 that RootBone gives for an empty model.
  if (bone < 0 || size_t(bone) >= model.ragdollBones.size()) return nullptr;
  const int32_t slot = model.ragdollBones[size_t(bone)].bodyIndex;
  if (slot < 0 || uint32_t(slot) >= r.bodyCount || size_t(slot) >= r.bodies.size()) return nullptr;
  return &r.bodies[size_t(slot)];
}

// The root is the first entry of boneOrder, the order in which UpdatePersonBonesFromRagdoll also
// walks the bones.
int32_t RootBone(const Model& model) { return model.boneOrder.empty() ? -1 : model.boneOrder[0]; }

NxVec3 Nx(const Vec3& v) { return NxVec3(v.x, v.y, v.z); }

}  // namespace

// The flag and the shapes' collision group change together, so that contacts are filtered as the
// body now moves. True means a usable ragdoll was found, even when some of its bodies have no
// actor and were passed over.
bool SetPersonRagdollKinematic(int32_t person, bool kinematic) {
  PersonRagdoll* r = Usable(person);
  if (!r) return false;
  for (RagdollBody& b : r->bodies) {
    if (!b.actor) continue;
    // A living person's ragdoll is made kinematic every frame; the physics
    // layer leaves a body that already is, and its shapes' group, as they are.
    if (kinematic) {
      b.actor->raiseBodyFlag(NX_BF_KINEMATIC);
      SetActorShapesGroup(b.actor, PSG_KINEMATIC_RAGDOLL);
    } else {
      b.actor->clearBodyFlag(NX_BF_KINEMATIC);
      SetActorShapesGroup(b.actor, PSG_DYNAMIC_RAGDOLL);
    }
  }
  return true;
}

// Bodies that have come to rest are not simulated until woken; 0.4 is the time in seconds before a
// body may fall asleep again. DrivePersonRagdolls calls this right after the bodies turn dynamic,
// so the fall begins at once.
void WakeUpPersonRagdoll(int32_t person) {
  if (PersonRagdoll* r = Usable(person))
    for (RagdollBody& b : r->bodies)
      if (b.actor) b.actor->wakeUp(0.4f);
}

void DisablePersonRagdollCollision(int32_t person) {
  if (PersonRagdoll* r = Usable(person))
    for (RagdollBody& b : r->bodies)
      if (b.actor) b.actor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
}

void EnablePersonRagdollCollision(int32_t person) {
  if (PersonRagdoll* r = Usable(person))
    for (RagdollBody& b : r->bodies)
      if (b.actor) b.actor->clearActorFlag(NX_AF_DISABLE_COLLISION);
}

// The push goes to the first body that has an actor and stops there; the joints carry it on to the
// others. Handing it to each body would multiply the impulse by their number.
void AddPersonRagdollImpulse(int32_t person, const Vec3& impulse) {
  if (PersonRagdoll* r = Usable(person))
    for (RagdollBody& b : r->bodies)
      if (b.actor) {
        b.actor->addForce(Nx(impulse), NX_IMPULSE, true);
        return;
      }
}

// False means that the bone has no body to push. A body that exists but is kinematic, or has no
// actor, gives true without a push, so the result does not tell whether an impulse was given. The
// third parameter is not read.
bool AddRagdollBoneImpulse(int32_t person, int32_t bone, int32_t, const Vec3& direction, float scale) {
  Model* model = nullptr;
  PersonRagdoll* r = Usable(person, &model);
  if (!r || bone == -1) return false;
  RagdollBody* b = BoneBody(*r, *model, bone);
  if (!b) return false;
  if (!b->actor || !b->actor->isDynamic() || Kinematic(*b->actor)) return true;
  b->actor->addForce(Nx(direction) * scale, NX_IMPULSE, true);
  return true;
}

bool AddRagdollBoneImpulseAt(int32_t person, int32_t bone, const Vec3& point, const Vec3& direction, float scale) {
  Model* model = nullptr;
  PersonRagdoll* r = Usable(person, &model);
  if (!r || bone == -1) return false;
  RagdollBody* b = BoneBody(*r, *model, bone);
  if (!b) return false;
  if (!b->actor || !b->actor->isDynamic() || Kinematic(*b->actor)) return true;
  // The point comes in world units and becomes metres (a point at 250 is 2.5 m), while direction
  // times scale is already the impulse and is not converted.
  b->actor->addForceAtPos(Nx(direction) * scale, Nx(point) * 0.01f, NX_IMPULSE, true);
  return true;
}

// The offset is given in world units and added in metres: 50 moves a body by 0.5 m. With
// onlyKinematic the bodies that the simulation drives stay where they are.
void OffsetPersonRagdoll(int32_t person, const Vec3& offset, bool onlyKinematic) {
  Model* model = nullptr;
  PersonRagdoll* r = Usable(person, &model);
  if (!r) return;
  const NxVec3 o = Nx(offset) * 0.01f;
  for (RagdollBody& b : r->bodies) {
    if (!b.actor || (onlyKinematic && !Kinematic(*b.actor))) continue;
    b.actor->moveGlobalPosition(b.actor->getGlobalPosition() + o);
  }
}

bool SyncRagdollToBones(int32_t person, const D3DXMATRIX* boneMatrices, size_t count, bool onlyKinematic) {
  Model* model = nullptr;
  PersonRagdoll* r = Usable(person, &model);
  if (!r || !boneMatrices) return false;
  for (RagdollBody& b : r->bodies) {
    if (!b.actor || (onlyKinematic && !Kinematic(*b.actor))) continue;
    // A body whose bone has no matrix in the array keeps its pose and the others still move, so a
    // short array is no failure.
    if (b.boneIndex < 0 || size_t(b.boneIndex) >= count) continue;
    NxMat34 pose;
    MatrixToNxMat34(pose, boneMatrices[size_t(b.boneIndex)]);
    // The move is a target that a kinematic body travels to during the next physics step, pushing
    // what it meets on the way. PlaceRagdollAtBones sets the pose at once instead.
    b.actor->moveGlobalPose(pose);
  }
  return true;
}

bool FollowAnimationKinematic(int32_t person, int32_t bonesOf) {
  PersonRagdoll* r = Usable(person);
  if (!r) return false;
  // The pose and the position both come from bonesOf, while the bodies belong to person; the two
  // may be different persons.
  const Person* p = GetPerson(bonesOf);
  const PersAnimController* c = p ? p->animController : nullptr;
  const std::vector<D3DXMATRIX>* bones = c && !c->worldMatrices.empty() ? &c->worldMatrices : nullptr;
  // (The synchronisation needs a model, as SyncRagdollToBones asks.)
  Model* model = nullptr;
  // Without a model only the pose is dropped: the loop still runs, so the bodies become kinematic
  // all the same.
  if (bones && !Usable(person, &model)) bones = nullptr;
  for (RagdollBody& b : r->bodies) {
    if (!b.actor) continue;
    b.actor->raiseBodyFlag(NX_BF_KINEMATIC);
    SetActorShapesGroup(b.actor, PSG_KINEMATIC_RAGDOLL);
    // The flag has to be raised before this test, or a body that was dynamic until now would miss
    // its first move.
    if (!bones || !Kinematic(*b.actor)) continue;
    if (b.boneIndex < 0 || size_t(b.boneIndex) >= bones->size()) continue;
    // A copy is moved, as the controller's matrices must stay relative to the person's position;
    // adding the position in place would pile it up with each call.
    D3DXMATRIX m = (*bones)[size_t(b.boneIndex)];
    m._41 += p->position.x, m._42 += p->position.y, m._43 += p->position.z;
    NxMat34 pose;
    MatrixToNxMat34(pose, m);
    b.actor->moveGlobalPose(pose);
  }
  return true;
}

bool GetRagdollRootPosition(int32_t person, Vec3& out) {
  Model* model = nullptr;
  PersonRagdoll* r = Usable(person, &model);
  if (!r) return false;
  // A model with an empty boneOrder gives bone -1, which BoneBody refuses, so the result is false
  // and out keeps its value.
  RagdollBody* b = BoneBody(*r, *model, RootBone(*model));
  if (!b || !b->actor) return false;
  const NxVec3 p = b->actor->getGlobalPosition();
  // Metres back to world units: 1.5 becomes 150.
  out = Vec3(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f);
  return true;
}

// Reads the record directly and not through Usable, so neither PhysicsOn nor the person count is
// asked; the slot range, the bodies and the model still are.
bool GetRagdollBoneMatrix(int32_t person, int32_t bone, D3DXMATRIX& out) {
  if (person < 0 || person >= RAGDOLL_SLOTS) return false;
  PersonRagdoll& r = g_PersonRagdolls[size_t(person)];
  const Person* p = GetPerson(person);
  const Model* model = p && p->modelIndex != -1 ? GetModel(p->modelIndex) : nullptr;
  if (r.bodyCount == 0 || !model) return false;
  RagdollBody* b = BoneBody(r, *model, bone);
  if (!b || !b->actor) return false;
  NxMat34ToMatrix(out, b->actor->getGlobalPose());
  return true;
}

// Works in two passes over the drawn model's bones: those with a body take its matrix, then the
// rest are hung on their parents. Skinning matrices and bounds are filled along the way.
void UpdatePersonBonesFromRagdoll(int32_t person) {
  const Person* p = GetPerson(person);
  const Model* base = p && p->modelIndex != -1 ? GetModel(p->modelIndex) : nullptr;
  // The bodies sit on the base model's bones; the model drawn is the body
  // variant in use, reached through the variant's bone map.
  Model* drawn = base ? GetModel(BodyModelIndex(*p)) : nullptr;
  if (!drawn) return;
  Model& m = *drawn;
  // Bones past 512 are left out, as the done array below has that many entries; both must change
  // together.
  const uint32_t n = std::min<uint32_t>(std::min<uint32_t>(m.boneCount, uint32_t(m.bones.size())), 512);
  if (m.boneMatrices.size() < n) m.boneMatrices.resize(n);
  // The bounds start inside out, so the first bone replaces both corners. They enclose the bone
  // origins, not the skin around them.
  D3DXVECTOR3 mn(1e8f, 1e8f, 1e8f), mx(-1e8f, -1e8f, -1e8f);
  auto grow = [&](const D3DXMATRIX& w) {
    mn.x = std::min(mn.x, w._41), mn.y = std::min(mn.y, w._42), mn.z = std::min(mn.z, w._43);
    mx.x = std::max(mx.x, w._41), mx.y = std::max(mx.y, w._42), mx.z = std::max(mx.z, w._43);
  };
  auto skin = [&](uint32_t b) {
    // The offset matrix comes first: it takes a vertex from the bind pose into the bone's space,
    // and the bone matrix takes it from there into the world.
    if (m.skinMatrices) D3DXMatrixMultiply(&m.skinMatrices[b], &m.bones[b].offsetMatrix, &m.boneMatrices[b]);
    grow(m.boneMatrices[b]);
  };
  bool done[512] = {};
  const uint32_t baseBones = std::min<uint32_t>(base->boneCount, uint32_t(base->ragdollBones.size()));
  for (uint32_t b = 0; b < baseBones; ++b) {
    if (!base->ragdollBones[b].hasBody) continue;
    // b counts the base model's bones and t the drawn model's. The body is asked for by b and its
    // matrix stored at t; swapping them would put limbs on the wrong bones when the variant orders
    // its bones differently.
    const int32_t t = BodyVariantBone(*p, int32_t(b));
    if (t < 0 || uint32_t(t) >= n) continue;
    if (!GetRagdollBoneMatrix(person, int32_t(b), m.boneMatrices[size_t(t)])) continue;
    done[t] = true;
    skin(uint32_t(t));
  }
  // This pass relies on boneOrder naming a parent before its children, since a child multiplies
  // its bind matrix by the parent's finished matrix. Bones already set from a body are skipped, or
  // the animation's rest offset would overwrite the simulated pose.
  for (size_t j = 0; j < m.boneOrder.size(); ++j) {
    const int32_t t = m.boneOrder[j];
    if (t < 0 || uint32_t(t) >= n || done[t]) continue;
    const int32_t parent = m.bones[size_t(t)].parentIndex;
    // The first bone in the order, or one without a valid parent, keeps the matrix it already had
    // and is only skinned.
    if (j > 0 && parent >= 0 && uint32_t(parent) < n)
      D3DXMatrixMultiply(&m.boneMatrices[size_t(t)], &m.bones[size_t(t)].bindMatrix, &m.boneMatrices[size_t(parent)]);
    skin(uint32_t(t));
  }
  m.boundsMin = mn, m.boundsMax = mx;
}

void ApplyRagdollHits() {
  if (!PhysicsOn) return;
  for (int32_t i = 0; i < g_Persons.count && i < RAGDOLL_SLOTS; ++i) {
    Person* p = GetPerson(i);
    PersonRagdoll& r = g_PersonRagdolls[size_t(i)];
    const Model* model = p && p->modelIndex != -1 ? GetModel(p->modelIndex) : nullptr;
    if (!p || r.bodyCount == 0 || !model) continue;
    PersonDeathHit hit = ReadDeathHit(*p);
    // Written as a negation so that a strength that is not a number is skipped too.
    if (!(hit.strength > 0)) continue;
    NxVec3 d = Nx(hit.direction);
    if (d.magnitude() > 0) d.normalize();
    // A strength of 100 gives an impulse of length 0.2, and 0.8 after the factor 4 for kinds other
    // than 1. A zero direction stays zero, as it is not normalized.
    d = d * (hit.strength * 0.002f);
    const uint8_t kind = hit.kind;
    // The hit is cleared and written back before the kinds are told apart, so it is used up once
    // even when its kind gives no push; otherwise it would be applied again at each update.
    hit.strength = 0;
    WriteDeathHit(*p, hit);
    if (kind != 1) d = d * 4.0f;
    const NxVec3 at = Nx(hit.point) * 0.01f;
    RagdollBody* root = BoneBody(r, *model, RootBone(*model));
    if (kind == 0 || kind == 15 || kind == 16 || kind == 17) {
      const bool bodyBone = hit.bone >= 0 && size_t(hit.bone) < model->ragdollBones.size() &&
                            model->ragdollBones[size_t(hit.bone)].hasBody;
      // A hit on a bone without a body of its own falls back to the root body.
      RagdollBody* hitBody = bodyBone ? BoneBody(r, *model, hit.bone) : root;
      if (kind == 17) {
        // Kind 17 pushes two bodies at the same point: the hit one backwards by d, the root
        // forwards by five times d.
        if (hitBody && hitBody->actor) hitBody->actor->addForceAtPos(-d, at, NX_IMPULSE, true);
        if (root && root->actor) root->actor->addForceAtPos(d * 5.0f, at, NX_IMPULSE, true);
      } else if (kind == 16) {
        if (root && root->actor) root->actor->addForceAtPos(d, at, NX_IMPULSE, true);
      }
    } else if (kind != 5) {
      // Here each body gets the full impulse at its centre of mass, so the person is thrown as a
      // whole and the total grows with the number of bodies.
      for (RagdollBody& b : r.bodies)
        if (b.actor) b.actor->addForce(d, NX_IMPULSE, true);
    }
  }
}

void BodyHitsRagdollPart(NxContactPair& pair) {
  // The pair may name its actors in either order, so both are tried; the first match of groups
  // ends the function, and one contact posts at most one damage event.
  for (int i = 0; i < 2; ++i) {
    NxActor* part = pair.actors[i];
    NxActor* body = pair.actors[1 - i];
    if (!part || !body || part->getGroup() != PAG_RAGDOLL || body->getGroup() != PAG_DYNAMIC_BODY) continue;
    const auto* link = static_cast<const RagdollBodyLink*>(part->userData);
    // The user data is an untyped pointer, so the kind in its header is checked before objectIndex
    // is taken as a person.
    if (!link || link->header.kind != RAGDOLL_BODY_KIND) return;
    const float damage = BodyImpactDamage(*body, pair, part->getGlobalPosition());
    if (damage <= 0) return;
    if (void* entity = CallService(g_App.entity.entityOfPerson, link->header.objectIndex))
      CallService(g_App.entity.postBodyDamage, entity, damage, 1);
    return;
  }
}
