/*
 * Runs a tripwire mine as a small state machine that Update advances by at most one state per
 * call. The constructor measures the beam up to its first obstacle, and while armed each update
 * casts the ray again and compares the two lengths; Detonate is the other way into the exploding
 * state. The trap owns its physics actor, whose user data points into the trap itself, so the
 * destructor must release the actor.
 */
#include "Entity/Misc/AIObjMineTrap.h"

#include <cfloat>
#include <cmath>

#include "Control/GameMgr.h"
#include "Misc/UpwardCall.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "persons/Model.h"

AIObjMineTrap::AIObjMineTrap(const D3DXMATRIX& world) : SpecAIObject(AIOBJ_MINE_TRAP), beamLength(FLT_MIN) {
  model = LoadMeshSlotEx(kModelFile, 0);
  transform = world;
  position = Vec3(world._41, world._42, world._43);
  active = 1;
  name = "Mine trap";
  owner.kind = AIOBJ_MINE_TRAP;

  D3DXVECTOR3 x(1, 0, 0), turned;
  D3DXVec3TransformNormal(&turned, &x, &world);
  D3DXVec3Normalize(&turned, &turned);
  beamDirection = turned;

  if (g_Physics && g_Physics->m_scene) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.1f, 0.1f, 0.1f);
    // Bullets hit the box; nothing is pushed by it.
    box.shapeFlags = NX_SF_VISUALIZATION | NX_SF_DISABLE_RESPONSE;
    box.group = 2;
    NxActorDesc desc;
    desc.shapes.push_back(&box);
    MatrixToNxMat34(desc.globalPose, world);
    desc.group = PAG_MINE;
    desc.userData = &owner;
    body = g_Physics->m_scene->createActor(desc);
  }
  float hit;
  if (CastBeam(FLT_MAX, kPlacementGroups, &hit)) beamLength = hit;
}

AIObjMineTrap::~AIObjMineTrap() {
  if (body && g_Physics && g_Physics->m_scene) g_Physics->m_scene->releaseActor(*body);
  if (SpecAIObjectsManager* markers = GetAiObjects()) markers->Remove(this);
}

bool AIObjMineTrap::CastBeam(float length, uint32_t groups, float* distance) {
  // The beam starts inside the trap's own box, so the box is hidden from rays during the cast. It
  // must be shown again afterwards, or later rays would pass through it too.
  NxShape* own = body && body->getNbShapes() ? body->getShapes()[0] : nullptr;
  if (own) own->setFlag(NX_SF_DISABLE_RAYCASTING, true);
  NxRaycastHit hit;
  const bool found = RayCastClosest(position, beamDirection, length, hit, groups, NX_ALL_SHAPES) != nullptr;
  if (own) own->setFlag(NX_SF_DISABLE_RAYCASTING, false);
  if (found) *distance = hit.distance * 100.0f;
  return found;
}

bool AIObjMineTrap::IsBeamBroken() {
  float hit;
  // The ray reaches a tenth past the measured length to find the old obstacle again. For a beam of
  // 400 it is 440 long: a hit at 401 leaves the beam whole, while a hit at 150 or 402, or none at
  // all, breaks it.
  if (!CastBeam(beamLength * 1.1f, kTriggerGroups, &hit)) return true;
  return std::fabs(beamLength - hit) >= 2.0f;
}

void AIObjMineTrap::Detonate() {
  if (state == Armed) state = Exploding;
}

void AIObjMineTrap::Update(float) {
  switch (state) {
    case Arming:
      armingTimer += GetGameClock()->frameDelta;
      if (armingTimer > 3.0f) state = Armed;
      break;
    case Armed:
      if (IsBeamBroken()) state = Exploding;
      break;
    case Exploding:
      // The state is still Exploding during this call, so a Detonate made from inside it changes
      // nothing.
      CallUpwardOnce(g_App.combat.createExplosion, std::string("Grenade"), D3DXVECTOR3(position), int32_t(-1), 0);
      state = Finished;
      break;
    default:
      break;
  }
}

void AIObjMineTrap::Draw(float) {
  if (model == -1) return;
  ModelDrawRequest request;
  request.modelIndex = model;
  request.world = transform;
  ModelDrawQueue().push_back(request);
  LaserAimRequest beam;
  beam.start = position;
  beam.direction = beamDirection;
  beam.length = beamLength;
  beam.halfWidth = 0.1f;
  beam.colour = 0x96960000u;  // alpha 150, red 150, green 0, blue 0
  LaserAimQueue().push_back(beam);
}

AIObjMineTrap* CreateMineTrap(const D3DXMATRIX& world) {
  SpecAIObjectsManager* markers = GetAiObjects();
  if (!markers) return nullptr;
  auto* trap = new AIObjMineTrap(world);
  markers->Add(trap);
  // The id is copied after Add so that the owner record names the trap by the id FindMineTrap
  // searches for.
  trap->owner.objectIndex = trap->id;
  return trap;
}

AIObjMineTrap* FindMineTrap(int32_t id) {
  SpecAIObjectsManager* markers = GetAiObjects();
  SpecAIObject* found = markers ? markers->FindById(id) : nullptr;
  return found && found->kind == AIOBJ_MINE_TRAP ? static_cast<AIObjMineTrap*>(found) : nullptr;
}
