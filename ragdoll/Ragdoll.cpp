/*
 * Builds, starts, swaps and frees the PhysX bodies and joints that stand for a person's bones.
 * Each person slot has a record at the same index, which owns the links its actors point to
 * through userData. Building first clears the slot's old record, then creates the actors, and only
 * then the joints between them. Bodies are created with collision and response off, and starting
 * the ragdoll turns both on. Swapping slots has to move record and person together and correct the
 * slot number in the links.
 */
#include "ragdoll/Ragdoll.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Boxes/Profiler/profilerManager.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "ragdoll/RagdollSettings.h"

std::array<PersonRagdoll, RAGDOLL_SLOTS> g_PersonRagdolls;

namespace {

// The ragdolls' shared buffer: the actor of each bone while a ragdoll is being
// built, kept between builds and freed with the level's physics.
std::vector<NxActor*> g_BoneActors;

bool ValidSlot(int32_t i) { return i >= 0 && i < RAGDOLL_SLOTS; }

// Truncates toward zero, so a size of 0.75 is logged as 0.
std::string Num(float v) { return std::to_string(int(v)); }

// Null means the bone has no settings: its body then gets the default pose, damage factor 1 and
// material 0, and no joint is made for it.
const RagdollSettings* SettingsOf(const std::vector<std::unique_ptr<RagdollSettings>>& list, int32_t bone) {
  for (const auto& s : list)
    if (s->boneIndex == bone) return s.get();
  return nullptr;
}

// The records' bodies and joints released through the scene each belongs to.
void ReleaseRecord(PersonRagdoll& r, NxScene* only) {
  // Joints are released before the actors they connect. With `only` set everything goes through
  // that scene, otherwise through the scene each object reports.
  for (uint32_t j = 0; j < r.jointCount && j < r.joints.size(); ++j) {
    NxJoint* joint = r.joints[j];
    if (!joint) continue;
    NxScene& scene = only ? *only : joint->getScene();
    scene.releaseJoint(*joint);
  }
  for (RagdollBody& b : r.bodies) {
    if (b.actor) {
      NxScene& scene = only ? *only : b.actor->getScene();
      // The link is freed just below, so the actor must stop pointing to it first.
      b.actor->userData = nullptr;
      scene.releaseActor(*b.actor);
    }
    b.actor = nullptr;
    b.link.reset();
  }
  // A fresh record has bodyCount 0, which the start and release functions read as "no ragdoll".
  r = PersonRagdoll();
}

}  // namespace

// Returns a heap descriptor the caller takes over, or null for a zero size, kind 1, an unknown
// kind or a descriptor PhysX finds invalid. The sizes are in and out: values raised to the minimum
// are written back to the caller's variables.
NxShapeDesc* CreateRagdollShapeDesc(uint8_t shapeKind, const std::string& modelName, NxVec3& boxSize, float& radius,
                                    float& height) {
  NxShapeDesc* desc = nullptr;
  const char* kindName = "";
  switch (shapeKind) {
    case 0: {
      if (boxSize.x == 0 || boxSize.y == 0 || boxSize.z == 0) {
        LOG_MSG(3, "Wrong box collider from [" + modelName + "] with x=" + Num(boxSize.x) + ",y=" + Num(boxSize.y) +
                       ",z=" + Num(boxSize.z));
        return nullptr;
      }
      auto* box = new NxBoxShapeDesc;
      box->setToDefault();
      // Zero was refused above, before this minimum could hide it: a side of 0.04 becomes 0.1,
      // while a side of 0 yields no shape.
      if (boxSize.x < 0.1f) boxSize.x = 0.1f;
      if (boxSize.y < 0.1f) boxSize.y = 0.1f;
      if (boxSize.z < 0.1f) boxSize.z = 0.1f;
      box->dimensions = boxSize;
      desc = box, kindName = "NxBoxShapeDesc";
      break;
    }
    case 1:
      LOG_MSG(3, "Cylindrical collider not support in PhysX [" + modelName + "]");
      return nullptr;
    case 2: {
      if (radius == 0 || height == 0) {
        LOG_MSG(3, "Wrong capsule collider from [" + modelName + "] with radius=" + Num(radius) + ",height=" + Num(height));
        return nullptr;
      }
      auto* capsule = new NxCapsuleShapeDesc;
      capsule->setToDefault();
      if (radius < 0.05f) radius = 0.05f;
      if (height < 0.05f) height = 0.05f;
      capsule->radius = radius, capsule->height = height;
      desc = capsule, kindName = "NxCapsuleShapeDesc";
      break;
    }
    case 3: {
      if (radius == 0) {
        LOG_MSG(3, "Wrong sphere collider from [" + modelName + "] with radius=" + Num(radius));
        return nullptr;
      }
      auto* sphere = new NxSphereShapeDesc;
      sphere->setToDefault();
      if (radius < 0.05f) radius = 0.05f;
      sphere->radius = radius;
      desc = sphere, kindName = "NxSphereShapeDesc";
      break;
    }
    default:
      return nullptr;
  }
  if (!desc->isValid()) {
    LOG_MSG(3, std::string("Wrong ") + kindName + " createg from [" + modelName + "]");
    delete desc;
    return nullptr;
  }
  return desc;
}

void CreatePersonRagdoll(int32_t i, bool kinematic) {
  if (!ValidSlot(i)) return;
  // Runs before the person and model are checked, so a call that then gives up has still freed the
  // slot's old ragdoll.
  DelPlayer(i);
  Person* person = GetPerson(i);
  if (!person || person->modelIndex == -1) return;
  const int32_t m = person->modelIndex;
  Model* model = GetModel(m);
  if (!model) return;
  person->ragdollBuilt = 0;
  const size_t boneCount = std::min<size_t>(model->ragdollBones.size(), model->boneCount);
  uint32_t bodyCount = 0, jointRoom = 0;
  for (size_t b = 0; b < boneCount; ++b) {
    RagdollBone& bone = model->ragdollBones[b];
    bone.bodyIndex = -1;  // every slot is written again below
    if (!bone.hasBody) continue;
    ++bodyCount;
    // Only an upper bound for the joints: jointCount counts those really created.
    if (bone.hasParent) ++jointRoom;
  }
  // Leaves ragdollBuilt at 0 and the record empty, so StartPersonRagdoll does not link the model's
  // pose.
  if (bodyCount == 0) return;

  std::vector<std::unique_ptr<RagdollSettings>> settings;
  LoadRagdollSettings(settings, RagdollSettingsName(model->name), uint32_t(boneCount));

  person->ragdollBuilt = 1;
  PersonRagdoll& r = g_PersonRagdolls[size_t(i)];
  r.bodyCount = bodyCount;
  r.jointCount = 0;
  r.bodies.resize(bodyCount);
  r.joints.assign(jointRoom, nullptr);

  Physics* physics = g_Physics;
  NxScene* scene = physics ? physics->m_scene : nullptr;
  const bool physicsOn = PhysicsOn && scene;
  std::vector<NxActor*>& boneActors = g_BoneActors;
  // One entry per bone, null until its actor exists; the joint pass looks parents up here by bone
  // index.
  boneActors.assign(boneCount, nullptr);
  uint32_t k = 0;
  for (size_t b = 0; b < boneCount && k < bodyCount; ++b) {
    RagdollBone& bone = model->ragdollBones[b];
    if (!bone.hasBody) continue;
    // Without physics the bodies are only counted: bodyCount stays set, the record's actors stay
    // null and each bodyIndex stays -1.
    if (!physicsOn) {
      ++k;
      continue;
    }
    // The shape's pose in the bone's frame.
    D3DXMATRIX rotation, translation, local;
    // A PhysX capsule lies along its local Y axis; the quarter turn lays it along Z before the
    // bone's own angles apply.
    const float pitch = bone.angles.x - (bone.shapeKind == 2 ? 1.5707964f : 0.0f);
    D3DXMatrixRotationYawPitchRoll(&rotation, bone.angles.y, pitch, bone.angles.z);
    D3DXMatrixTranslation(&translation, bone.position.x, bone.position.y, bone.position.z);
    // Rotation comes first, so the shape turns about its own centre and is then moved to its place
    // on the bone.
    D3DXMatrixMultiply(&local, &rotation, &translation);
    // Sizes are scaled by 0.01 before the minimums apply: a box side of 25 becomes 0.25, and one
    // of 4 becomes 0.04 and is raised to 0.1.
    NxVec3 box(bone.boxSize.x * 0.01f, bone.boxSize.y * 0.01f, bone.boxSize.z * 0.01f);
    float radius = bone.radius * 0.01f, height = bone.height * 0.01f;
    NxShapeDesc* shape = CreateRagdollShapeDesc(bone.shapeKind, model->name, box, radius, height);
    // `k` does not advance here. If the second of three bones is refused, the third takes
    // bodyIndex 1 and the record's last body stays without an actor.
    if (!shape) continue;  // no body and no slot
    MatrixToNxMat34(shape->localPose, local);
    physics->keepShapeDesc(shape);

    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.push_back(shape);
    desc.body = &body;
    // A dynamic actor needs a density or a mass to be valid; the real mass is set from the bone
    // after creation.
    desc.density = 0.0001f;
    const RagdollSettings* s = SettingsOf(settings, int32_t(b));
    if (s) MatrixToNxMat34(desc.globalPose, s->pose);
    NxActor* actor = desc.isValid() ? scene->createActor(desc) : nullptr;
    if (actor) {
      actor->setName("ragdoll");
      auto link = std::make_unique<RagdollBodyLink>();
      link->header.kind = RAGDOLL_BODY_KIND;
      link->header.objectIndex = i;
      link->header.modelIndex = m;
      link->header.events = 0;
      link->bodyIndex = int32_t(k);
      link->damageFactor = s ? s->damageFactor : 1.0f;
      link->material = s ? uint8_t(s->material & 0xFF) : 0;
      link->modelName = model->name;
      // The raw pointer stays good after the link moves into the record, since moving a unique_ptr
      // does not move the object it owns.
      actor->userData = link.get();
      // Density 0 with a total mass makes PhysX spread bone.mass over the shapes and derive the
      // inertia from it.
      actor->updateMassFromShapes(0, bone.mass);
      SetActorShapesGroup(actor, PSG_KINEMATIC_RAGDOLL);
      actor->setGroup(PAG_RAGDOLL);
      actor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
      actor->raiseActorFlag(NX_AF_DISABLE_RESPONSE);
      actor->setLinearDamping(1.5f);
      actor->setAngularDamping(1.5f);
      if (kinematic) actor->raiseBodyFlag(NX_BF_KINEMATIC);
      RagdollBody& e = r.bodies[k];
      e.created = 1;
      e.modelIndex = m;
      e.shapeKind = bone.shapeKind;
      e.boneIndex = int32_t(b);
      e.actor = actor;
      e.link = std::move(link);
      actor->setDominanceGroup(1);
      boneActors[b] = actor;
    }
    // Also reached when no actor was created: the bone keeps its slot, so users of the record must
    // test the actor for null.
    bone.bodyIndex = int32_t(k);
    ++k;
  }

  if (physicsOn) {
    // A separate pass, because a parent may come after its child in the bone order and both actors
    // must exist before they are joined.
    for (size_t b = 0; b < boneCount; ++b) {
      const RagdollBone& bone = model->ragdollBones[b];
      if (!bone.hasBody) continue;
      const RagdollSettings* s = SettingsOf(settings, int32_t(b));
      if (!s) continue;
      const int32_t parent = bone.hasParent ? bone.ragdollParent : -1;
      NxActor* own = boneActors[b];
      NxActor* parentActor = parent >= 0 && size_t(parent) < boneCount ? boneActors[size_t(parent)] : nullptr;
      NxD6JointDesc joint = s->joint;
      joint.actor[0] = parentActor;
      joint.actor[1] = own;
      D3DXMATRIX rotation;
      // The settings' angles are in degrees (90 becomes about 1.5708) and are passed as yaw from
      // y, pitch from x and roll from z.
      D3DXMatrixRotationYawPitchRoll(&rotation, s->angles.y * 0.017453292f, s->angles.x * 0.017453292f,
                                     s->angles.z * 0.017453292f);
      const D3DXVECTOR3 down(0, -1, 0);
      D3DXVECTOR3 axis;
      D3DXVec3TransformNormal(&axis, &down, &rotation);
      // The global axis and anchor are converted into each actor's local frame, so both actors
      // must already be set in the descriptor.
      NxJointDesc_SetGlobalAxis(joint, NxVec3(axis.x, axis.y, axis.z));
      NxJointDesc_SetGlobalAnchor(joint, s->anchor);
      // PhysX takes a null joint actor as the world, so a bone without a parent actor gets no
      // joint rather than being pinned in place.
      if (!parentActor || !joint.isValid() || r.jointCount >= r.joints.size()) continue;
      if (NxJoint* created = scene->createJoint(joint)) r.joints[r.jointCount++] = created;
    }
  }
}

void StartPersonRagdoll(int32_t i) {
  Person* person = GetPerson(i);
  if (!ValidSlot(i) || !person) return;
  // An excluded person gets no ragdoll and is no longer marked dead.
  if (person->ragdollExcluded) {
    person->dead = 0;
    return;
  }
  // With physics on, the bodies are always rebuilt as non-kinematic; with physics off, the
  // existing record is used as it stands.
  if (PhysicsOn) CreatePersonRagdoll(i, false);
  PersonRagdoll& r = g_PersonRagdolls[size_t(i)];
  // The base model and the body variant drawn in its place follow the bodies alike.
  const uint8_t link = r.bodyCount == 0 ? 0 : 1;
  person->ragdollMode = link;
  if (link == 0) person->ragdollBuilt = 0;
  for (const int32_t m : {person->modelIndex, BodyModelIndex(*person)})
    if (Model* model = GetModel(m)) model->poseLink = link;
  if (PhysicsOn)
    for (RagdollBody& b : r.bodies)
      if (b.actor) {
        // Undoes the flags raised at creation; until here the bodies neither collide nor respond.
        b.actor->clearActorFlag(NX_AF_DISABLE_COLLISION);
        b.actor->clearActorFlag(NX_AF_DISABLE_RESPONSE);
      }
  r.active = 1;
  r.started = 1;
}

// True only when the slot held a ragdoll. Unlike DelPlayer, it also resets the person's
// ragdollMode and prefers the physics' own scene.
bool ReleasePersonRagdoll(int32_t i) {
  if (!ValidSlot(i) || i >= g_Persons.count) return false;
  PersonRagdoll& r = g_PersonRagdolls[size_t(i)];
  if (r.bodyCount == 0) return false;
  ReleaseRecord(r, g_Physics ? g_Physics->m_scene : nullptr);
  if (Person* person = GetPerson(i)) person->ragdollMode = 0;
  return true;
}

void DelPlayer(int32_t i) {
  ProfileSample sample("DelPlayer");
  if (!ValidSlot(i)) return;
  PersonRagdoll& r = g_PersonRagdolls[size_t(i)];
  r.started = 0;
  r.active = 0;
  ReleaseRecord(r, nullptr);
}

// Records are overwritten without releasing their actors or joints, so these must already be gone,
// for example through ReleasePersonRagdolls.
void InitPersonRagdolls() {
  for (PersonRagdoll& r : g_PersonRagdolls) r = PersonRagdoll();
  for (int32_t i = 0; i < RAGDOLL_SLOTS; ++i) {
    Person* person = GetPerson(i);
    if (!person || !person->slotUsed) continue;
    // With physics on the person is only marked, as StartPersonRagdoll builds the bodies; with
    // physics off that step is skipped there, so the body counts are made now.
    if (PhysicsOn) person->ragdollBuilt = 1;
    else CreatePersonRagdoll(i, false);
  }
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
void FreeRagdollSharedBuffer() { std::vector<NxActor*>().swap(g_BoneActors); }

size_t RagdollSharedBufferCapacity() { return g_BoneActors.capacity(); }

// Must run while the scenes still exist, as each actor and joint is released through its own
// scene.
void ReleasePersonRagdolls() {
  for (int32_t i = 0; i < RAGDOLL_SLOTS; ++i) DelPlayer(i);
}

bool SwapPersonRagdolls(int32_t a, int32_t b) {
  if (!ValidSlot(a) || !ValidSlot(b) || a == b) return false;
  std::swap(g_PersonRagdolls[size_t(a)], g_PersonRagdolls[size_t(b)]);
  // The swapped links still name their old slots; the actors' userData needs no change, because
  // the link objects stay where they are.
  for (int32_t slot : {a, b})
    for (RagdollBody& body : g_PersonRagdolls[size_t(slot)].bodies)
      if (body.link) body.link->header.objectIndex = slot;
  return true;
}

// Persons are swapped only if their ragdolls were, which keeps both arrays in step. The result is
// -1 either way and does not tell success.
int32_t SwapPersonSlots(int32_t a, int32_t b) {
  if (SwapPersonRagdolls(a, b)) std::swap(g_Persons.persons[size_t(a)], g_Persons.persons[size_t(b)]);
  return -1;
}
