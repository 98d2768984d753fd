/*
 * Gives level objects rigid bodies and keeps both sides in step. A GameDynamicBody holds one actor
 * and owns one GameObject; the actor's userData points to that GameObject and its owner back to
 * the body, which is how contact and trigger callbacks find their way. Placed models are addressed
 * by an index n, used both in g_NakModels.models and in the physics object's m_modelBodies. In
 * each step Draw reads the actor's pose, passes it to the placed model or the draw queue, and
 * spends stored knocks and pushes. Actor space is a hundredth of level space, hence the factors
 * 0.01 and 100.
 */
#include "PhysicsLevel/DynamicBody.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Control/GameMgr.h"
#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysX/BodyServices.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "PhysicsLevel/PhysXUtils.h"
#include "Render/TextureTables.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelMap.h"
#include "load3d/NakModelPhysics.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

namespace {

NakModel* Instance(int32_t n) {
  return n >= 0 && size_t(n) < g_NakModels.models.size() ? &g_NakModels.models[size_t(n)] : nullptr;
}

// Null without a physics object or past the end of m_modelBodies. That table's size is checked
// apart from the placed-model table's, so an index that Instance accepts may still give null here.
ModelBodyRecord* BodyRecord(int32_t n) {
  Physics* p = g_Physics;
  return p && n >= 0 && size_t(n) < p->m_modelBodies.size() ? &p->m_modelBodies[size_t(n)] : nullptr;
}

uint32_t ModelColour(const Model* m) {
  if (m && m->texture >= 0 && m->texture < TEXTURE_SLOTS) return TextureSlotAverageColour(m->texture);
  return 0xFFFFFFFFu;
}

// snprintf cuts the text at 319 characters, so a long model name is shortened and cannot overrun
// the buffer. Kind "CracksType", model "box", index 7 and hardware 0 give "CracksType
// [box][7]_HW_[0]".
std::string BodyName(const char* kind, const Model* m, int32_t index, int hardware) {
  char buf[320];
  std::snprintf(buf, sizeof buf, "%s [%s][%d]_HW_[%d]", kind, m ? m->name.c_str() : "", index, hardware ? 1 : 0);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------
GameDynamicBody* FindGameDynBody(NxActor* actor) {
  Physics* p = g_Physics;
  // A null actor must be refused before the search: a listed body can be without an actor, as
  // after loading a save, and would match it.
  if (!actor || !p) return nullptr;
  // Crack pieces are not found here, since SpawnCrackPieces puts them in m_levelDynBodies.
  for (GameDynamicBody* b : p->m_gameDynBodies)
    if (b->actor() == actor) return b;
  return nullptr;
}

// The first match in list order wins. Both kinds are accepted because createNakModelBody turns a
// movable model's kind into GOK_MOVABLE. The kind test also keeps out GOK_MODEL bodies, whose
// objectIndex is a model index and could equal n by chance.
GameDynamicBody* FindModelBody(int32_t n) {
  Physics* p = g_Physics;
  if (!p || n < 0 || size_t(n) >= g_NakModels.models.size()) return nullptr;
  for (GameDynamicBody* b : p->m_gameDynBodies) {
    const GameObject* o = b->gameObject();
    if (o && (o->kind() == GOK_NAK_MODEL || o->kind() == GOK_MOVABLE) && o->objIndex() == n) return b;
  }
  return nullptr;
}

GameDynamicBody* FindToolBody(int32_t item) {
  Physics* p = g_Physics;
  if (!p) return nullptr;
  for (GameDynamicBody* b : p->m_gameDynBodies) {
    const GameObject* o = b->gameObject();
    if (o && o->kind() == GOK_TOOL && o->objIndex() == item) return b;
  }
  return nullptr;
}

// The destructor releases the actor and takes the body off both lists, so a caller must do
// neither. False means no listed body has this actor, and the actor is then left as it was.
bool DeleteGameDynBody(NxActor* actor) {
  GameDynamicBody* b = FindGameDynBody(actor);
  if (!b) return false;
  delete b;
  return true;
}

// ---------------------------------------------------------------------------
// GameDynamicBody
// ---------------------------------------------------------------------------
GameDynamicBody::GameDynamicBody() : m_gameObject(new GameObject) {
  rootPose.id();
  m_gameObject->owner = this;
}

// Outside references to the actor go first, while the actor and the GameObject still exist; then
// what hangs on the actor, the actor itself, and last the list entries. A loop over either list
// must allow for its entry vanishing when it deletes a body.
GameDynamicBody::~GameDynamicBody() {
  Physics* p = g_Physics;
  if (m_actor) CallUpwardOnce(g_App.entity.releaseCarriedActor, m_actor);
  const int32_t index = m_gameObject->objIndex();
  if (m_gameObject->kind() == GOK_NAK_MODEL) {
    ModelBodyRecord* r = BodyRecord(index);
    // The record is cleared only while it still names this body's actor. If another body has
    // registered its own actor for the same index, deleting this one leaves that entry and the
    // model's visibility alone.
    if (r && m_actor && r->actor == m_actor) {
      r->actor = nullptr;
      if (NakModel* m = Instance(index)) m->visible = 0;
    }
  } else if (m_gameObject->kind() == GOK_TOOL) {
    // The item table answers false for an index at or past its count.
    const bool wired = bool(g_App.tools.clearPlacedToolActor);
    // `wired` tells an index the item table refused from a service that is not installed, so that
    // only the refusal is logged.
    if (!CallUpwardOnce(g_App.tools.clearPlacedToolActor, index) && wired)
      LOG_MSG(4,
              "GameDynamicBody::~GameDynamicBody() remove pointer from Tools "
              "(m_gameObject->objIndex >= NumTools)!!!");
  }
  if (m_actor && p && p->m_scene) {
    // The joints are gathered before the first is released, so that no release disturbs the walk
    // that finds them.
    std::vector<NxJoint*> joints;
    p->getActorJoints(m_actor, joints);
    for (NxJoint* j : joints) p->m_scene->releaseJoint(*j);
    NxShape* const* shapes = m_actor->getShapes();
    for (NxU32 i = 0; i < m_actor->getNbShapes(); ++i) {
      // The skeleton is taken off all the actor's shapes before it is released, so that no shape
      // is left pointing to it. The physics object's own m_ccdSkeleton is detached but not
      // released, as it does not belong to this body.
      if (NxCCDSkeleton* s = shapes[i]->getCCDSkeleton()) {
        for (NxU32 k = 0; k < m_actor->getNbShapes(); ++k) shapes[k]->setCCDSkeleton(nullptr);
        if (s != p->m_ccdSkeleton) p->m_physSDK->releaseCCDSkeleton(*s);
        break;
      }
    }
    // The records belong to this body and can be reached only through the shapes, so they must be
    // freed before releaseActor destroys the shapes.
    if (boneDriven)
      for (NxU32 i = 0; i < m_actor->getNbShapes(); ++i) {
        delete static_cast<BoneShapeRecord*>(shapes[i]->userData);
        shapes[i]->userData = nullptr;
      }
    p->m_scene->releaseActor(*m_actor);
  }
  m_actor = nullptr;
  // Freed after the actor, whose userData points to it.
  delete m_gameObject;
  if (p) {
    // The body does not note which list holds it, so both are asked.
    p->removeGameDynBody(this);
    p->removeLevelDynBody(this);
  }
}

// With buildShapes false, `desc` must arrive with its shapes and pose filled in, and the new actor
// is not entered in m_modelBodies. A false return comes before the body joins m_gameDynBodies, so
// the caller still owns the body and has to delete it.
bool GameDynamicBody::createNakModelBody(int32_t n, int hardware, bool isStatic, NxActorDesc& desc, bool kinematic,
                                         bool buildShapes) {
  Physics* p = g_Physics;
  NakModel* m = Instance(n);
  if (!p || !p->m_scene || !m || !m->active || m->model == -1) return false;
  const Model* model = GetModel(m->model);
  if (!model) return false;
  NxBodyDesc body;
  std::vector<int32_t> slots;
  if (buildShapes) {
    desc.setToDefault();
    const D3DXVECTOR3 scale(m->scale.x, m->scale.y, m->scale.z);
    if (!CreateShapeDescsFromColliders(m->model, scale, desc, &slots)) {
      desc.setToDefault();
      return false;
    }
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, m->angles.y, m->angles.x, m->angles.z);
    // D3DX matrices act on row vectors, so the model's own angles turn it first and the extra
    // rotation is applied to the result.
    if (m->extraRotationOn) rotation = rotation * m->extraRotation;
    desc.globalPose.M = MatrixToNxMat33(rotation);
    desc.globalPose.t = ToPhysXUnits(m->position);
  }
  if (!isStatic) {
    desc.body = &body;
    desc.density = 1;
  } else {
    // PhysX makes an actor without a body descriptor static.
    desc.body = nullptr;
  }
  if (!desc.isValid()) return false;
  m_actor = p->m_scene->createActor(desc);
  desc.body = nullptr;  // the body descriptor is this function's
  if (!m_actor) return false;

  GameObject& o = *m_gameObject;
  o.header.colour = ModelColour(model);
  o.header.kind = GOK_NAK_MODEL;
  o.header.objectIndex = n;
  o.header.modelIndex = m->model;
  o.scale = D3DXVECTOR3(m->scale.x, m->scale.y, m->scale.z);
  o.flag = 0;
  o.name = BodyName("NakModelType", model, n, hardware);
  m_actor->setName("testActorName");
  m_actor->userData = &o;
  m_shapeSlots = slots;

  if (!isStatic) {
    // With density 0, PhysX takes the second argument as the total mass. Without a positive model
    // mass, the density of 1 set above decides, and the body's weight follows from its volume.
    if (model->mass > 0) m_actor->updateMassFromShapes(0, model->mass);
    SetActorShapesGroup(m_actor, PSG_DYNAMIC);
    // The kind changes before attachBoneShapes, which accepts GOK_NAK_MODEL only, so a movable
    // model gets no bone records here.
    if (m->movable) o.header.kind = GOK_MOVABLE;
    // This must come before attachBoneShapes, which refuses an actor that is not kinematic.
    if (kinematic) m_actor->raiseBodyFlag(NX_BF_KINEMATIC);
    attachBoneShapes();
    // startAwake2 set with startAwake1 clear is the one combination that starts the body asleep.
    if (!m->startAwake1 && m->startAwake2) m_actor->putToSleep();
    // Read after the mass update above, since the choice rests on the final mass: 100 gives group
    // 3, 99 gives group 2.
    m_actor->setDominanceGroup(m_actor->getMass() >= 100 ? 3 : 2);
  } else {
    SetActorShapesGroup(m_actor, PSG_STATIC);
  }
  m_actor->setGroup(PAG_DYNAMIC_BODY);
  if (buildShapes)
    if (ModelBodyRecord* r = BodyRecord(n)) r->actor = m_actor;
  // Draw returns at once while this is set, so a body that cannot move does not write its pose
  // over the placed model's world.
  if (isStatic) hidden = 1;
  p->m_gameDynBodies.push_back(this);
  attachLights();
  return true;
}

// Makes a body from a model alone, without a placed instance. The body is put in no list and no
// record is set: the caller does that, or deletes the body on false. `position` is in level units,
// so 250 becomes 2.5 in the scene. Only the turn is taken from `rotation`, which may therefore
// carry a translation, as a crack piece's world does.
bool GameDynamicBody::createModelBody(int32_t modelIndex, const D3DXVECTOR3& scale, const D3DXVECTOR3& position,
                                      const D3DXMATRIX& rotation, NxCollisionGroup group, int hardware) {
  Physics* p = g_Physics;
  if (modelIndex == -1 || !p || !p->m_scene) return false;
  const Model* model = GetModel(modelIndex);
  if (!model) return false;
  NxActorDesc desc;
  if (!CreateShapeDescsFromColliders(modelIndex, scale, desc)) return false;
  NxBodyDesc body;
  desc.body = &body;
  // PhysX wants a mass or a density for a dynamic actor. This one only gets the actor created:
  // updateMassFromShapes below replaces it by the model's mass, or by 1 if the model has none.
  desc.density = 0.0001f;
  desc.globalPose.M = MatrixToNxMat33(rotation);
  desc.globalPose.t = NxVec3(position.x * 0.01f, position.y * 0.01f, position.z * 0.01f);
  if (!desc.isValid()) return false;
  m_actor = p->m_scene->createActor(desc);
  if (!m_actor) return false;
  GameObject& o = *m_gameObject;
  // BreakNakModel overwrites the kind and the indices when the body takes a placed model's place.
  o.header.kind = GOK_MODEL;
  o.header.objectIndex = modelIndex;
  o.header.modelIndex = modelIndex;
  o.header.colour = ModelColour(model);
  o.scale = scale;
  o.name = BodyName("CracksType", model, modelIndex, hardware);
  m_actor->setName("CracksType");
  m_actor->userData = &o;
  m_actor->updateMassFromShapes(0, model->mass > 0 ? model->mass : 1.0f);
  SetActorShapesGroup(m_actor, group);
  m_actor->setGroup(PAG_DYNAMIC_BODY);
  return true;
}

// On success m_gameDynBodies holds the body, unlike a crack piece's; on failure nothing is left
// behind.
bool ThrowMeshBody(int32_t modelIndex, const D3DXVECTOR3& at, const D3DXVECTOR3& velocity, const D3DXVECTOR3& spin) {
  Physics* p = g_Physics;
  if (!p) return false;
  D3DXMATRIX upright;
  D3DXMatrixIdentity(&upright);
  auto* b = new GameDynamicBody;
  if (!b->createModelBody(modelIndex, D3DXVECTOR3(1, 1, 1), at, upright, PSG_DEBRIS, 0)) {
    delete b;
    return false;
  }
  b->actor()->setLinearVelocity(NxVec3(velocity.x, velocity.y, velocity.z));
  b->permanent = 0;
  // Both are set because Draw counts lifetime down and takes the body's age from startLifetime -
  // lifetime.
  b->lifetime = b->startLifetime = kThrownMeshLifetime;
  p->m_gameDynBodies.push_back(b);
  // A small spinning body: more solver passes keep it out of the floor.
  b->actor()->setSolverIterationCount(20);
  b->actor()->setAngularVelocity(NxVec3(spin.x, spin.y, spin.z));
  return true;
}

// Puts a BoneShapeRecord in the userData of each shape made from a bone-attached collider;
// UpdateBoneDrivenShapes then moves those shapes. The actor must already be kinematic, and a
// shape's userData must be null or such a record, as it is deleted here. A second call gives fresh
// records, which drops the meshes set by AttachMeshToActorShape, so attach those afterwards.
bool GameDynamicBody::attachBoneShapes() {
  if (!m_actor || m_gameObject->kind() != GOK_NAK_MODEL) return false;
  NakModel* m = Instance(m_gameObject->objIndex());
  if (!m || !m_actor->isDynamic() || !m_actor->readBodyFlag(NX_BF_KINEMATIC) || m->model == -1) return false;
  const Model* model = GetModel(m->model);
  if (!model) return false;
  // A body read from a saved game has an actor from the scene file but no
  // collider slots: they are those its model's colliders give, in order.
  if (m_shapeSlots.empty()) {
    NxActorDesc shapes;
    CreateShapeDescsFromColliders(m->model, D3DXVECTOR3(m->scale.x, m->scale.y, m->scale.z), shapes, &m_shapeSlots);
  }
  // Each shape knows the collider slot it was made from, so a skipped collider
  // or a collision-mesh shape in front does not shift the pairing.
  NxShape* const* shapes = m_actor->getShapes();
  for (NxU32 i = 0; i < m_actor->getNbShapes(); ++i) {
    // With slots {-1, 0, 2}, shape 0 is skipped, shape 1 reads box 0 and shape 2 reads box 2. A
    // shape past the end of the table counts as -1.
    const int32_t slot = i < m_shapeSlots.size() ? m_shapeSlots[i] : -1;
    if (slot < 0 || size_t(slot) >= model->collisionBoxes.size()) continue;
    const CollisionBox& c = model->collisionBoxes[size_t(slot)];
    if (!c.boneAttached() || c.boneIndex() == -1) continue;
    auto* record = new BoneShapeRecord;
    record->colliderSlot = slot;
    record->previousPose.id();
    delete static_cast<BoneShapeRecord*>(shapes[i]->userData);
    shapes[i]->userData = record;
    // A PhysX trigger shape reports overlaps and does not collide; PusherTrigger works from such
    // reports.
    if (c.trigger()) shapes[i]->setFlag(NX_TRIGGER_ENABLE, true);
    boneDriven = 1;
  }
  return boneDriven != 0;
}

// Joins a body to an actor that already exists, such as one from a saved scene, by setting the
// links between record, actor, GameObject and body. An actor the body held before is not released.
// The body is not added to a list and bone shapes are not attached, so the caller sees to both.
void GameDynamicBody::bindActor(NxActor* actor) {
  if (!actor) return;
  const int32_t k = m_gameObject->kind();
  if (k == GOK_NAK_MODEL || k == GOK_MOVABLE) {
    if (ModelBodyRecord* r = BodyRecord(m_gameObject->objIndex())) r->actor = actor;
  } else if (k == GOK_TOOL) {
    CallUpwardOnce(g_App.tools.setPlacedToolActor, m_gameObject->objIndex(), actor);
  }
  actor->userData = m_gameObject;
  m_gameObject->owner = this;
  m_actor = actor;
}

void GameDynamicBody::setShapesGroup(NxCollisionGroup group) { SetActorShapesGroup(m_actor, group); }

// Only marks the placed model: breakState 1 is in the range BreakNakModelIfPending acts on, so the
// body is deleted in a later update. This matters because PusherTrigger calls it from a PhysX
// report, during which actors must not be released. The impulse waits in breakImpulse until
// BreakNakModel adds it to the velocity of the pieces.
void GameDynamicBody::requestBreak(const NxVec3& impulse) {
  if (boneDriven) return;
  if (m_gameObject->kind() != GOK_NAK_MODEL) return;
  NakModel* m = Instance(m_gameObject->objIndex());
  if (!m || m->model == -1) return;
  m->breakState = 1;
  m->hitPoints = -1;
  breakImpulse = impulse;
}

// Wakes sleeping bodies near a bone-driven one, looking at ten shapes at most. Draw calls this
// before it refreshes `bounds`, so the box is the one from the previous step.
void GameDynamicBody::wakeNeighbours() {
  Physics* p = g_Physics;
  if (!p || !p->m_scene) return;
  NxBox box;
  // 0.005 is one half times the 0.01 from level to physics units. A minimum of 100 and a maximum
  // of 300 give centre 2 and half extent 1.
  box.center =
      NxVec3((bounds[0] + bounds[3]) * 0.005f, (bounds[1] + bounds[4]) * 0.005f, (bounds[2] + bounds[5]) * 0.005f);
  box.extents =
      NxVec3((bounds[3] - bounds[0]) * 0.005f, (bounds[4] - bounds[1]) * 0.005f, (bounds[5] - bounds[2]) * 0.005f);
  box.rot.id();
  // The negated form also returns when an extent is not a number, which a plain `< 0` test would
  // let through.
  if (!(box.extents.x >= 0 && box.extents.y >= 0 && box.extents.z >= 0)) return;  // no bounds yet
  NxShape* found[10];
  const NxU32 n = p->m_scene->overlapOBBShapes(box, NX_DYNAMIC_SHAPES, 10, found, nullptr);
  for (NxU32 i = 0; i < n && i < 10; ++i) {
    NxActor& a = found[i]->getActor();
    if (a.isSleeping()) a.wakeUp(0.4f);
  }
}

// Stores each linked light's place and direction relative to the actor's pose at this moment, so
// that moveLights can rebuild them from a later pose. Actor and lights must therefore stand in
// their matching places when it runs. Skipped links leave no gap: m_lights is packed and
// m_lightCount may be below 8.
void GameDynamicBody::attachLights() {
  m_lightCount = 0;
  NakModel* m = Instance(m_gameObject->objIndex());
  if (!m || !m_actor) return;
  const NxMat34 pose = m_actor->getGlobalPose();
  NxMat34 inverse;
  pose.getInverseRT(inverse);
  for (int i = 0; i < 8; ++i) {
    const int32_t light = m->lightLinks[i];
    if (!m->lightLinkOn[i] || light < 0 || size_t(light) >= MainMap.lights.size() || !MainMap.lights[size_t(light)])
      continue;
    const LevelLight& l = *MainMap.lights[size_t(light)];
    const D3DXVECTOR3 wp = l.position(), wd = l.direction();
    NxVec3 local = inverse * NxVec3(wp.x * 0.01f, wp.y * 0.01f, wp.z * 0.01f);
    NxVec3 dir = NxVec3(wd.x, wd.y, wd.z);
    dir.normalize();
    // Only the rotation part is used, because a direction must turn with the body but not shift
    // with it.
    dir = inverse.M * dir;
    LightLink& link = m_lights[m_lightCount++];
    link.light = light;
    link.offset = D3DXVECTOR3(local.x * 100.0f, local.y * 100.0f, local.z * 100.0f);
    link.direction = D3DXVECTOR3(dir.x, dir.y, dir.z);
  }
}

void GameDynamicBody::moveLights(const NxMat34& pose) {
  for (int i = 0; i < m_lightCount; ++i) {
    const LightLink& link = m_lights[i];
    if (size_t(link.light) >= MainMap.lights.size() || !MainMap.lights[size_t(link.light)]) continue;
    LevelLight& l = *MainMap.lights[size_t(link.light)];
    // An offset of 100 along x is 1 in physics units; with an unturned actor at x = 2 the light
    // lands at 3, which is 300 in the level.
    const NxVec3 p = pose * NxVec3(link.offset.x * 0.01f, link.offset.y * 0.01f, link.offset.z * 0.01f);
    const NxVec3 d = pose.M * NxVec3(link.direction.x, link.direction.y, link.direction.z);
    l.setPosition(D3DXVECTOR3(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f));
    l.setDirection(D3DXVECTOR3(d.x, d.y, d.z));
  }
}

// Despite the name this is the body's whole step: ageing, level check, bounds, pose read-back,
// impulses and lights. A hidden body or an invisible GOK_NAK_MODEL skips all of it, so it does not
// age and a stored knock waits until it is visible again.
void GameDynamicBody::Draw(float dt) {
  if (hidden || !m_actor || !m_gameObject) return;
  const int32_t kind = m_gameObject->kind();
  const int32_t n = m_gameObject->objIndex();
  NakModel* m = kind == GOK_NAK_MODEL || kind == GOK_MOVABLE ? Instance(n) : nullptr;
  if (kind == GOK_NAK_MODEL && (!m || !m->visible)) return;
  if (boneDriven) wakeNeighbours();
  lifetime -= dt;
  // With startLifetime 30 and lifetime 28.9 the age is 1.1, so the shapes move to the debris
  // group, once.
  if (kind == GOK_MODEL && groupSwitchPending && startLifetime - lifetime > 1.0f) {
    groupSwitchPending = 0;
    SetActorShapesGroup(m_actor, PSG_DEBRIS);
  }
  // PhysX applies no forces to a static or kinematic body, so the level check and the impulses
  // below are for free bodies only.
  const bool freeBody = m_actor->isDynamic() && !m_actor->readBodyFlag(NX_BF_KINEMATIC);
  // The pose is read once for the level check, the bounds and the sync.
  const NxMat34 pose = m_actor->getGlobalPose();
  if ((kind == GOK_NAK_MODEL || kind == GOK_MODEL) && freeBody) {
    // Only the lower bounds are tested. A body past them is marked as expired and not deleted
    // here, because the rest of this method still uses it.
    const NxVec3 c = (pose * m_actor->getCMassLocalPose()).t * 100.0f;
    const D3DXVECTOR3& lo = MainMap.boundsMin;
    if (c.x < lo.x || c.y < lo.y || c.z < lo.z) {
      permanent = 0;
      lifetime = -1;
    }
  }
  GetActorWorldBounds(m_actor, pose, bounds);
  if (kind == GOK_TOOL || kind == GOK_MODEL)
    DrawModelAtActorPose(m_gameObject->modelIndex(), m_gameObject->scale, pose, bounds);
  if (kind == GOK_NAK_MODEL || kind == GOK_MOVABLE) SyncNakModelFromBody(n, pose, bounds);
  // The direction is normalised, so knockImpulse alone sets the strength, whereas the push below
  // also scales with its direction's length. The flag is cleared even if the body cannot be moved,
  // so an old knock does not strike once the body becomes free.
  if (kind == GOK_NAK_MODEL && m && m->active && m->knocked) {
    if (freeBody) {
      NxVec3 d(m->knockDirection.x, m->knockDirection.y, m->knockDirection.z);
      if (d.magnitude() > 0) d.normalize();
      m_actor->addForceAtPos(d * m->knockImpulse, ToPhysXUnits(m->knockPoint), NX_IMPULSE, true);
    }
    m->knocked = 0;
  }
  if (kind == GOK_NAK_MODEL && m && m->active && m->pushed) {
    if (freeBody)
      m_actor->addForceAtPos(NxVec3(m->pushDirection.x, m->pushDirection.y, m->pushDirection.z) * m->pushStrength,
                             ToPhysXUnits(m->pushOrigin), NX_IMPULSE, true);
    m->pushed = 0;
  }
  if (kind == GOK_NAK_MODEL || kind == GOK_MOVABLE) moveLights(pose);
}

// `other` serves the trace only. Whatever follows rests on this body's own state, and only a
// GOK_NAK_MODEL body reacts.
void GameDynamicBody::onContactNotify(NxActor* other, NxContactPair&, uint32_t events) {
  Physics* p = g_Physics;
  if (p && p->m_traceContacts)
    LOG_MSG(3, std::string("onContactNotify [") + (other ? other->getName() : "") + "] with [" +
                   (m_actor ? m_actor->getName() : "") + "]");
  if (!(events & (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH))) return;
  if (m_gameObject->kind() != GOK_NAK_MODEL || !m_actor) return;
  const int32_t n = m_gameObject->objIndex();
  NakModel* m = Instance(n);
  if (!m) return;
  // firstTouch is a latch: later contacts do not overwrite the first. The stored point is the
  // actor's position at that moment, not the point of contact.
  if (recordFirstTouch && (events & NX_NOTIFY_ON_START_TOUCH) && !m->firstTouch) {
    m->touchPoint = FromPhysXUnits(m_actor->getGlobalPosition());
    m->touchMaterial = m_actor->getNbShapes() ? m_actor->getShapes()[0]->getMaterial() : 0;
    m->firstTouch = 1;
  }
  if (canDamage) {
    // The damage comes from this body's own motion. A kinetic energy of 500 gives 5, the least
    // that is passed on; 400 gives 4 and is dropped.
    const float damage = m_actor->computeKineticEnergy() * 0.01f;
    if (damage >= 5) CallUpwardOnce(g_App.combat.damageNakModel, n, damage);
  }
}

// ---------------------------------------------------------------------------
// Placed models
// ---------------------------------------------------------------------------
void SyncNakModelFromBody(int32_t n, const NxMat34& pose, const float bounds[6]) {
  NakModel* m = Instance(n);
  if (!m || m->syncOff) return;
  // A kinematic model keeps its world and position, which PlaceNakModelBody sets; only the bounds
  // below are taken from the body.
  if (!m->kinematic) {
    D3DXMATRIX w;
    NxMat34ToMatrix(w, pose);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) m->world[r][c] = w.m[r][c];
    m->physicsPosition = FromPhysXUnits(pose.t);
  }
  // boundSize holds half sizes: bounds from 100 to 300 give centre 200 and size 100.
  m->centre = Vec3((bounds[0] + bounds[3]) * 0.5f, (bounds[1] + bounds[4]) * 0.5f, (bounds[2] + bounds[5]) * 0.5f);
  m->boundSize = Vec3((bounds[3] - bounds[0]) * 0.5f, (bounds[4] - bounds[1]) * 0.5f, (bounds[5] - bounds[2]) * 0.5f);
}

// Nothing is drawn at once; a request joins the draw queue. The scale stands on the left so that
// it acts along the model's own axes before the pose turns them.
void DrawModelAtActorPose(int32_t modelIndex, const D3DXVECTOR3& scale, const NxMat34& pose, const float[6]) {
  if (modelIndex == -1) return;
  D3DXMATRIX s, w;
  D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
  NxMat34ToMatrix(w, pose);
  ModelDrawRequest request;
  request.modelIndex = modelIndex;
  request.world = s * w;
  ModelDrawQueue().push_back(request);
}

// Sets each recorded shape to its collider's place on the bone. The bone matrices belong to the
// model, not to the placed instance, so they must hold the pose of n when this is called.
void UpdateBoneDrivenShapes(int32_t n) {
  ModelBodyRecord* r = BodyRecord(n);
  NakModel* m = Instance(n);
  if (!r || !r->actor || !m) return;
  const Model* model = GetModel(m->model);
  if (!model) return;
  NxActor* actor = r->actor;
  NxShape* const* shapes = actor->getShapes();
  for (NxU32 i = 0; i < actor->getNbShapes(); ++i) {
    auto* record = static_cast<BoneShapeRecord*>(shapes[i]->userData);
    if (!record || record->colliderSlot < 0 || size_t(record->colliderSlot) >= model->collisionBoxes.size()) continue;
    const CollisionBox& c = model->collisionBoxes[size_t(record->colliderSlot)];
    const int32_t bone = c.boneIndex();
    if (!c.boneAttached() || bone < 0 || size_t(bone) >= model->boneMatrices.size()) continue;
    D3DXMATRIX rot, move, world;
    D3DXMatrixRotationYawPitchRoll(&rot, c.angles.y, c.angles.x, c.angles.z);
    D3DXMatrixTranslation(&move, c.centre.x, c.centre.y, c.centre.z);
    world = rot * move * model->boneMatrices[size_t(bone)];
    // The old pose must be read before setGlobalPose below. PusherTrigger gets the shape's
    // velocity from the two poses and the frame time, and would otherwise see no movement.
    record->previousPose = shapes[i]->getGlobalPose();
    record->frameTime = getFrameTime();
    NxMat34 pose;
    MatrixToNxMat34(pose, world);
    shapes[i]->setGlobalPose(pose);
    if (record->drawModel != -1) {
      D3DXMATRIX sc, rr, tt;
      D3DXMatrixScaling(&sc, record->scale.x, record->scale.y, record->scale.z);
      D3DXMatrixRotationYawPitchRoll(&rr, record->rotation.y, record->rotation.x, record->rotation.z);
      D3DXMatrixTranslation(&tt, record->offset.x, record->offset.y, record->offset.z);
      ModelDrawRequest request;
      request.modelIndex = record->drawModel;
      // The mesh's own scale, turn and offset come first, then the collider's world, so the mesh
      // rides on the moving shape.
      request.world = sc * rr * tt * world;
      ModelDrawQueue().push_back(request);
    }
    // Reached only if shape 0 itself is bone-driven. BreakNakModel takes the place of the broken
    // body from this pose.
    if (i == 0)
      if (GameDynamicBody* b = FindModelBody(n)) b->rootPose = shapes[0]->getGlobalPose();
  }
}

// Marks both models of a joint, so a partner with no joint slot of its own is marked too. A joint
// to the world marks neither, and old marks are not cleared.
void MarkJointedLevelObjects() {
  for (size_t n = 0; n < g_NakModels.models.size(); ++n) {
    for (int s = 0; s < kJointSlots; ++s) {
      const JointSlot j = ReadJointSlot(int32_t(n), s);
      if (!j.used || j.world) continue;
      g_NakModels.models[n].jointedMark = 255;
      if (NakModel* partner = Instance(j.linked)) partner->jointedMark = 255;
    }
  }
}

// The host body must already have its bone records. -1 means a bad index or no actor. A shape
// without a record gives 1 although nothing is attached or stored.
int AttachMeshToActorShape(Physics& physics, const AttachedMesh& attached) {
  const int32_t meshModel = attached.attachedModel, bodyModel = attached.hostModel;
  if (meshModel < 0 || size_t(meshModel) >= g_NakModels.models.size() ||
      g_NakModels.models[size_t(meshModel)].model == -1)
    return -1;
  if (bodyModel < 0 || size_t(bodyModel) >= g_NakModels.models.size() ||
      size_t(bodyModel) >= physics.m_modelBodies.size())
    return -1;
  NxActor* a = physics.m_modelBodies[size_t(bodyModel)].actor;
  if (!a || attached.shapeIndex < 0 || uint32_t(attached.shapeIndex) >= a->getNbShapes()) return -1;
  auto* record = static_cast<BoneShapeRecord*>(a->getShapes()[attached.shapeIndex]->userData);
  if (!record) return 1;
  // The model index is copied, so a later change of the placed model's own model does not alter
  // the mesh drawn here.
  record->drawModel = g_NakModels.models[size_t(meshModel)].model;
  record->offset = attached.offset;
  record->rotation = attached.rotation;
  record->scale = attached.scale;
  physics.addAttachedMesh(attached);
  return 1;
}

// States 1 to 9 are pending. BreakNakModel sets 10 when it is done, which lies outside the range
// and prevents a second break; when it returns false the state stays and the next update tries
// again.
void BreakNakModelIfPending(size_t n) {
  if (n >= g_NakModels.models.size()) return;
  NakModel& m = g_NakModels.models[n];
  if (m.breakState < 1 || m.breakState > 9) return;
  // BreakNakModel subtracts this impulse, so it points against the knock: a knock of (2, 0, 0)
  // gives (-1, 0, 0), and each piece gains 1 along x.
  NxVec3 impulse(-m.knockDirection.x, -m.knockDirection.y, -m.knockDirection.z);
  if (impulse.magnitude() > 0) impulse.normalize();
  BreakNakModel(int32_t(n), false, impulse);
}

void UpdateNakModelBreaks() {
  for (size_t n = 0; n < g_NakModels.models.size(); ++n) BreakNakModelIfPending(n);
}

// Zero means no body, but also a body whose rootPose is still the identity set by the constructor,
// because UpdateBoneDrivenShapes has not written it.
D3DXVECTOR3 GetDynamicBodyRootColliderPos(int32_t n) {
  GameDynamicBody* b = FindModelBody(n);
  if (!b) return D3DXVECTOR3(0, 0, 0);
  return D3DXVECTOR3(b->rootPose.t.x * 100.0f, b->rootPose.t.y * 100.0f, b->rootPose.t.z * 100.0f);
}

void SetDynamicCanDamage(int32_t n, bool value) {
  if (GameDynamicBody* b = FindModelBody(n)) b->canDamage = value ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Wiring
// ---------------------------------------------------------------------------
namespace {

// A body's contact with a person's character controller: the controller
// actor's user data is the target entity.
void BodyHitsController(NxContactPair& pair, uint32_t) {
  // PhysX may list the two actors in either order, so both are tried; the first match ends the
  // search.
  for (int i = 0; i < 2; ++i) {
    NxActor* body = pair.actors[i];
    NxActor* controller = pair.actors[1 - i];
    if (!body || !controller || body->getGroup() != PAG_DYNAMIC_BODY || controller->getGroup() != PAG_CONTROLLER)
      continue;
    if (!controller->userData) return;
    const float damage = BodyImpactDamage(*body, pair, controller->getGlobalPosition());
    if (damage > 0) CallUpwardOnce(g_App.entity.postBodyDamage, controller->userData, damage, 1);
    return;
  }
}

// A bone-driven pusher shape meeting another body's shape: its velocity at the
// other shape pushes a free body and asks the other body to break.
void PusherTrigger(NxShape& trigger, NxShape& other, uint32_t) {
  const auto* record = static_cast<const BoneShapeRecord*>(trigger.userData);
  NxActor& otherActor = other.getActor();
  const auto* object = static_cast<const GameObject*>(otherActor.userData);
  if (!record || !object || !object->owner) return;
  const auto* host = static_cast<const GameObject*>(trigger.getActor().userData);
  const NakModel* m = host ? Instance(host->objIndex()) : nullptr;
  const Model* model = m ? GetModel(m->model) : nullptr;
  if (!model || record->colliderSlot < 0 || size_t(record->colliderSlot) >= model->collisionBoxes.size()) return;
  // frameTime divides the movement below, so a record without a positive one is refused.
  if (!model->collisionBoxes[size_t(record->colliderSlot)].pusher() || record->frameTime <= 0) return;
  // The point of the trigger shape at the other shape's position, now and at
  // its previous pose.
  const NxMat34 now = trigger.getGlobalPose();
  const NxVec3 at = other.getGlobalPosition();
  const NxVec3 local = now.multiplyByInverseRT(at);
  // `local` is the touched point in the trigger's own space; under the previous pose it shows
  // where that point was. A move of 0.1 in a frame time of 0.02 gives 0.1 * 1.1 / 0.02 = 5.5, and
  // so an impulse of 137.5 below.
  const NxVec3 v = (now * local - record->previousPose * local) * 1.1f / record->frameTime;
  if (v.magnitude() <= 0.001f) return;
  if (otherActor.isDynamic() && !otherActor.readBodyFlag(NX_BF_KINEMATIC))
    otherActor.addForce(v * 25.0f, NX_IMPULSE, true);
  // Asked even if the other body could not be pushed; requestBreak itself turns away bone-driven
  // bodies and other kinds.
  object->owner->requestBreak(NxVec3(0, 0, 0));
}

// A moving placed model's kinematic body follows it; the instance's world
// follows too, as no pose of a kinematic body is read back into it.
void PlaceNakModelBody(int n, const D3DXVECTOR3& position, const D3DXMATRIX& rotation) {
  NakModel* m = Instance(n);
  if (!m) return;
  SetNakModelActorPosition(n, position, rotation);
  const ModelBodyRecord* r = BodyRecord(n);
  // A free body is left to the simulation, and SyncNakModelFromBody writes its world. With a
  // kinematic or static actor, or none, the world is written here.
  if (r && r->actor && r->actor->isDynamic() && !r->actor->readBodyFlag(NX_BF_KINEMATIC)) return;
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) m->world[row][c] = rotation.m[row][c];
  m->world[3][0] = position.x;
  m->world[3][1] = position.y;
  m->world[3][2] = position.z;
  m->physicsPosition = position;
}

}  // namespace

void WireDynamicBodies() {
  SetService(g_App.physicsLevel.nakModelPhysicsLocked, [](int n) {
    const NakModel* m = Instance(n);
    return m && m->physicsLocked != 0;
  });
  // Reads the pose back without Draw's other work. The bounds arrive in physics units and are
  // passed on in level units, minimum first, as SyncNakModelFromBody expects.
  SetService(g_App.physicsLevel.nakModelSyncFromBody, [](int n, const NxBounds3& b) {
    ModelBodyRecord* r = BodyRecord(n);
    if (!r || !r->actor) return;
    const float bounds[6] = {b.min.x * 100.0f, b.min.y * 100.0f, b.min.z * 100.0f,
                             b.max.x * 100.0f, b.max.y * 100.0f, b.max.z * 100.0f};
    SyncNakModelFromBody(n, r->actor->getGlobalPose(), bounds);
  });
  SetService(g_App.physicsLevel.updateNakModels, [] {
    ProbeHeroStand();
    // Each model in turn: a pending break first, then its body's step.
    for (size_t n = 0; n < g_NakModels.models.size(); ++n) {
      // A break may delete the body and switch the model, so it has to come before the step, which
      // then finds the replacement.
      BreakNakModelIfPending(n);
      UpdateNakModelPhysics(int32_t(n));
    }
  });
  SetService(g_App.physicsLevel.placeNakModelBody, PlaceNakModelBody);
  SetService(g_App.physicsLevel.spawnCrackPieces, SpawnCrackPieces);
  // The destructor also takes the body off the lists, so the caller must not use the pointer or
  // its list entry afterwards.
  SetService(g_App.physicsLevel.deleteBody, [](GameDynamicBody* b) { delete b; });
  SetService(g_App.physicsLevel.bodyHitsController, BodyHitsController);
  SetService(g_App.physicsLevel.pusherTrigger, PusherTrigger);
  SetService(g_App.physicsLevel.bodyActorContact, [](void* user, NxActor* other, NxContactPair& pair, uint32_t events) {
    // `user` must be a GameObject, as the create functions and bindActor store in the actor's
    // userData.
    auto* object = static_cast<GameObject*>(user);
    if (object->owner) object->owner->onContactNotify(other, pair, events);
  });
  SetService(g_App.physicsLevel.updateBoneDrivenShapes, UpdateBoneDrivenShapes);
}
