/*
 * Steps the level's person controllers once a frame: the manager walks its map, each controller
 * pins an attached person to its physics body, then its state queue runs one step. AttachToNak
 * measures the person's place and angles against the body once, PinToActor reapplies them every
 * frame, and Detach turns the pose back into a plain yaw. Other modules come in through the
 * entries set at the end; the controller lookups among them find the level's manager at call time.
 */
#include "PersonControllers/PersonControllers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Control/GameMgr.h"
#include "PersonControllers/PersonMotionScript.h"
#include "Misc/LogMgr.h"
#include "Misc/MathUtils.h"
#include "Misc/Services.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

namespace {

// Placed model n's physics actor, or null.
NxActor* NakActor(uint32_t n) {
  Physics* physics = g_Game.physics;
  if (!physics || n >= physics->m_modelBodies.size()) return nullptr;
  return physics->m_modelBodies[n].actor;
}

// The actor's orientation as a 4x4 rotation (its 3x3 transposed into the upper block).
D3DXMATRIX RotationOf(const NxMat33& m) {
  float rows[9];
  m.getRowMajor(rows);
  D3DXMATRIX out;
  D3DXMatrixIdentity(&out);
  // PhysX rotates column vectors and D3DX row vectors, so the indices swap: rows[1], first row and
  // second column, lands in out.m[1][0]. Without the swap the result would be the inverse
  // rotation.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[c][r] = rows[r * 3 + c];
  return out;
}

}  // namespace

void SimpleStateMachine::AddState(const StateMachineState& s) {
  if (states.size() >= kMaxQueuedStates) {
    char line[64];
    std::snprintf(line, sizeof line, "person controller [%d] is out of states number", personId);
    LOG_MSG(3, line);
    return;
  }
  states.push_back(s);
}

PersonController::PersonController(int32_t person)
    : stateMachine(std::make_unique<SimpleStateMachine>(person)), personId(person) {
  D3DXMatrixIdentity(&attachMatrix);
}

void PersonController::Update(float dt) {
  // Pinning comes first so that the state step works from the actor's place in this frame, not the
  // last one.
  if (attached) PinToActor();
  stateMachine->Execute(dt);
}

bool PersonController::AttachToNak(uint32_t n) {
  NxActor* actor = NakActor(n);
  Person* p = GetPerson(personId);
  // The refusals come before the first write, so a false result leaves person and controller
  // untouched.
  if (!actor || !p || n >= g_NakModels.models.size()) return false;
  // Person coordinates are a hundred times the physics ones: a height of 250 becomes 2.5 before it
  // goes into the actor's frame, and PinToActor multiplies by 100 on the way back.
  const Vec3 at = Vec3(p->position) * 0.01f;
  attachLocalOffset = ActorWorldToLocalPos(*actor, at);
  const NxQuat q = actor->getGlobalOrientationQuat();
  attachActorRotation[0] = q.x, attachActorRotation[1] = q.y, attachActorRotation[2] = q.z,
  attachActorRotation[3] = q.w;
  // The person's yaw is folded into its world rotation, then cleared.
  D3DXMATRIX yaw, rotation = p->personMatrix;
  rotation._41 = rotation._42 = rotation._43 = 0;
  rotation._44 = 1;
  D3DXMatrixRotationY(&yaw, p->yaw);
  D3DXMatrixMultiply(&rotation, &rotation, &yaw);
  p->yaw = 0;
  p->personMatrix = rotation;
  D3DXQUATERNION pq;
  D3DXQuaternionRotationMatrix(&pq, &rotation);
  attachPersonRotation[0] = pq.x, attachPersonRotation[1] = pq.y, attachPersonRotation[2] = pq.z,
  attachPersonRotation[3] = pq.w;
  attachedNak = int32_t(n);
  attached = 1;
  PersAiControl(uint32_t(personId), 0);
  PersSetCollideBit(uint32_t(personId), 1, 1);
  const D3DXMATRIX actorRotation = RotationOf(actor->getGlobalOrientation());
  float ay, ap, ar, py, pp, pr;
  MatrixToYawPitchRoll(&actorRotation, &ay, &ap, &ar);
  MatrixToYawPitchRoll(&rotation, &py, &pp, &pr);
  attachYaw = ay - py;
  attachPitch = ap - pp;
  attachRoll = ar - pr;
  return true;
}

void PersonController::PinToActor() {
  NxActor* actor = attachedNak >= 0 ? NakActor(uint32_t(attachedNak)) : nullptr;
  Person* p = GetPerson(personId);
  if (!actor || !p) return;  // the model lost its body: the person stays where it is
  // Repeated every frame, so a hand-over to the AI or a collide change made since the last frame
  // does not last. Mode 0 returns before PersAiControl clears the aim flags, so scripted aiming
  // survives the ride.
  PersAiControl(uint32_t(personId), 0);
  PersSetCollideBit(uint32_t(personId), 1, 1);
  p->velocity = D3DXVECTOR3(0, 0, 0);
  p->position = ActorLocalToWorldPos(*actor, attachLocalOffset) * 100.0f;
  const D3DXMATRIX m = RotationOf(actor->getGlobalOrientation());
  D3DXMATRIX r;
  D3DXMatrixRotationYawPitchRoll(&r, attachYaw, attachPitch, attachRoll);
  D3DXMatrixMultiply(&p->personMatrix, &m, &r);
}

// The ridden orientation must still be in personMatrix: its yaw is added to p->yaw before the
// matrix is reset, so the person keeps its heading but loses pitch and roll. AttachToNak left
// p->yaw at 0, so a matrix yaw of 1.2 then gives 1.2. Script control stays on; handing the person
// to its AI takes a separate PersAiControl call.
void PersonController::Detach() {
  attached = 0;
  attachedNak = -1;
  PersSetCollideBit(uint32_t(personId), 0, 0);
  if (Person* p = GetPerson(personId)) {
    float yaw, pitch, roll;
    MatrixToYawPitchRoll(&p->personMatrix, &yaw, &pitch, &roll);
    p->yaw += yaw;
    D3DXMatrixIdentity(&p->personMatrix);
  }
  D3DXMatrixIdentity(&attachMatrix);
}

PersonControllersManager::PersonControllersManager() {
  LOG_MSG(2, "Creating PersonControllersManager");
  for (int32_t i = 0; i < g_Persons.count; ++i) controllers[i] = std::make_unique<PersonController>(i);
}

PersonControllersManager::~PersonControllersManager() {
  LOG_MSG(2, "Destroying PersonControllersManager");
  controllers.clear();
}

void PersonControllersManager::Update(float dt) {
  // The map runs the controllers in rising person order. A step must not erase the entry being
  // visited, as that would invalidate the loop's iterator.
  for (auto& [id, c] : controllers)
    if (c) c->Update(dt);
}

PersonController* PersonControllersManager::Find(int32_t person) const {
  const auto it = controllers.find(person);
  return it == controllers.end() ? nullptr : it->second.get();
}

PersonControllersManager* PersonControllers() { return g_Game.personControllers; }

PersonController* FindPersonController(uint32_t person) {
  PersonControllersManager* m = PersonControllers();
  // A negative id cast to unsigned is huge (-1 becomes 4294967295) and fails this one comparison;
  // the clamp keeps a negative count from turning into a huge limit.
  if (!m || person >= uint32_t(std::max(g_Persons.count, 0))) return nullptr;
  return m->Find(int32_t(person));
}

void WirePersonControlServices() {
  SetService(g_App.personControl.personControllerLookDir, [](int32_t person, D3DXVECTOR3* out) {
    PersonController* c = FindPersonController(uint32_t(person));
    if (!c || !c->attached) return false;
    if (out) *out = c->attachedShootDir;
    return true;
  });
  SetService(g_App.personControl.updatePersAim, [](int32_t person) { UpdatePersAim(person); });
  SetService(g_App.personControl.forEachAttachedMesh,
             [](int32_t person,
                const std::function<void(int32_t, int32_t, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&)>&
                    each) {
               const PersonController* c = person >= 0 ? FindPersonController(uint32_t(person)) : nullptr;
               if (!c) return;
               // The vectors are temporaries that live only during the call, so the callback must
               // copy what it keeps, and it must not remove the entry being visited.
               for (const auto& [bone, r] : c->attachedMeshes)
                 each(bone, r.mesh, D3DXVECTOR3(r.offset), D3DXVECTOR3(r.rotation), D3DXVECTOR3(r.scale));
             });
  // The caller owns the new manager and gives it back through releasePersonControllers; deleting
  // null does nothing.
  SetService(g_App.personControl.createPersonControllers, []() { return new PersonControllersManager(); });
  SetService(g_App.personControl.releasePersonControllers, [](PersonControllersManager* m) { delete m; });
  SetService(g_App.personControl.drawWayPoints, DrawWayPoints);
  SetService(g_App.personControl.traceAimRay, TraceAimRay);
  // The level triggers' slide actions.
  SetService(g_App.personControl.startTriggerSlide,
             [](int32_t person, int32_t wayPoint, float value, uint8_t turn, float speed, float duration) {
               return person < 0 || wayPoint < 0
                          ? -1
                          : PersStartSlide(uint32_t(person), uint32_t(wayPoint), value, turn, speed, duration);
             });
  SetService(g_App.personControl.triggerSlideEnded,
             [](int32_t person, uint8_t flag) { return person < 0 ? -1 : PersCheckSlideEnd(uint32_t(person), flag); });
  // The saved game's ".pcsav": the level's manager (none: nothing written or read).
  SetService(g_App.personControl.savePersonControllers, [](std::ostream& out) {
    PersonControllersManager* m = PersonControllers();
    if (!m) return false;
    m->Save(out);
    return bool(out);
  });
  SetService(g_App.personControl.loadPersonControllers, [](std::istream& in) {
    PersonControllersManager* m = PersonControllers();
    return m && m->Load(in);
  });
}
