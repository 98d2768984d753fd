#include "load3d/NakModelPhysics.h"

#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Render/Camera.h"
#include "Misc/Services.h"
#include "Misc/HeroRecords.h"
#include "load3d/LevelMap.h"
#include "load3d/SweptMove.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "persons/PersonSlots.h"

namespace {

NakModel* Instance(int32_t n) {
  return n >= 0 && size_t(n) < g_NakModels.models.size() ? &g_NakModels.models[size_t(n)] : nullptr;
}

void MoveLevelObject(LevelObject& o, const Vec3& d) {
  D3DXMATRIX w = o.world();
  w._41 += d.x;
  w._42 += d.y;
  w._43 += d.z;
  o.setWorld(w);
  o.boundsMin += d;
  o.boundsMax += d;
}

}  // namespace

D3DXMATRIX NakModelBodyMatrix(const Vec3& spin, const D3DXVECTOR3& centre, const Vec3& angles, const Vec3& position) {
  D3DXMATRIX s, c, a, t;
  D3DXMatrixRotationYawPitchRoll(&s, spin.y, spin.x, spin.z);
  D3DXMatrixTranslation(&c, centre.x, centre.y, centre.z);
  D3DXMatrixRotationYawPitchRoll(&a, angles.y, angles.x, angles.z);
  D3DXMatrixTranslation(&t, position.x, position.y, position.z);
  return s * c * a * t;
}

void MoveNakModelLinked(const Vec3& displacement, int32_t instance) {
  NakModel* m = Instance(instance);
  if (!m) return;
  for (int k = 0; k < 8; ++k) {
    const int32_t o = m->linkedObjects[k];
    if (m->linkedObjectOn[k] && o >= 0 && size_t(o) < MainMap.levelObjects.size())
      MoveLevelObject(MainMap.levelObjects[size_t(o)], displacement);
  }
  for (size_t i = 0; i < g_NakModels.models.size(); ++i)
    if (int32_t(i) != instance && g_NakModels.models[i].carrier == instance)
      g_NakModels.models[i].physicsPosition += displacement;
  const D3DXVECTOR3 d(displacement.x, displacement.y, displacement.z);
  if (d == D3DXVECTOR3(0, 0, 0)) return;
  // The persons standing on a platform ride it: an entity's mover takes the
  // step in its next move, a person without one is moved at once. The main
  // hero rides a moving platform the same way (his mover's capsule does not
  // follow a kinematic body by itself).
  const NakModel* moved = Instance(instance);
  if (moved && moved->platform && MainHeroIndex >= 0 && HeroBody.standNakModel == instance && g_Hero.present) {
    if (!CallService(g_App.entity.carryPersonMover, MainHeroIndex, d)) g_Hero.position += d;
  }
  if (!g_App.personsWorld.personStandNakModel) return;
  for (int32_t p = 0, end = PersonScanEnd(); p < end; ++p) {
    Person* person = p == MainHeroIndex ? nullptr : GetPerson(p);
    if (!person || !person->slotUsed || !person->active || person->dead) continue;
    if (CallService(g_App.personsWorld.personStandNakModel, p) != instance) continue;
    if (!CallService(g_App.entity.carryPersonMover, p, d)) person->position += displacement;
  }
}

void ProbeHeroStand() {
  if (!g_Hero.present || MainHeroIndex < 0 || !GetPerson(MainHeroIndex)) {
    HeroBody.standNakModel = -1;
    return;
  }
  // A short drop of the hero's body from where his mover left him: what he
  // stands on, a platform that starts under him, what explodes as he comes.
  // The drop is a probe: the mover keeps the hero where it put him.
  HeroBody.position = g_Hero.position;
  HeroBody.boxMin = g_Hero.boxMin;
  HeroBody.boxMax = g_Hero.boxMax;
  HeroBody.moveDelta = D3DXVECTOR3(0, -kHeroStandProbeDrop, 0);
  const uint8_t ignorePersons = HeroBody.ignorePersons;
  HeroBody.ignorePersons = 1;
  MoveWithCollision(HeroBody, 0, 0, MainHeroIndex);
  HeroBody.ignorePersons = ignorePersons;
  HeroBody.position = g_Hero.position;
}

void CarryHeroOnNakModel(int32_t instance, const Vec3& oldSpin, const Vec3& newSpin) {
  NakModel* m = Instance(instance);
  if (!m || MainHeroIndex < 0 || HeroBody.standNakModel != instance) return;
  const Vec3 turn = newSpin - oldSpin;
  if (m->kind != 4 && turn.x == 0 && turn.y == 0 && turn.z == 0) return;
  D3DXMATRIX r;
  D3DXMatrixRotationYawPitchRoll(&r, turn.y, turn.x, turn.z);
  const D3DXVECTOR3 offset = HeroBody.position - D3DXVECTOR3(m->position);
  D3DXVECTOR3 turned;
  D3DXVec3TransformCoord(&turned, &offset, &r);
  const D3DXVECTOR3 target = D3DXVECTOR3(m->position) + turned;
  if (Person* hero = GetPerson(MainHeroIndex)) hero->yaw += turn.y;
  if (m->kind == 4) {
    HeroBody.position = target;
    return;
  }
  HeroBody.moveDelta = target - HeroBody.position;
  MoveWithCollision(HeroBody, 0, 0, MainHeroIndex);
}

void UpdateNakModelPhysics(int32_t instance) {
  NakModel* m = Instance(instance);
  if (!m || m->kind == 0) return;
  // The main-view flag's owner is not wired yet; without it the view counts as main.
  if (!MainViewActive()) return;
  if (CallService(g_App.physicsLevel.nakModelPhysicsLocked, int(instance))) return;
  const Vec3 before = m->movePosition;
  StepNakModelMovement(instance, FrameStep);
  const Vec3 displacement = m->movePosition - before;
  MoveNakModelLinked(displacement, instance);
  m->lastStep = displacement;
  const Model* model = GetModel(m->model);
  // The ragdoll physics mode places bodies without the box centre.
  const D3DXVECTOR3 centre = model && GameConfig.physics == 0 ? model->collisionBoxCentre : D3DXVECTOR3(0, 0, 0);
  const D3DXMATRIX place = NakModelBodyMatrix(m->spin, centre, m->angles, m->movePosition);
  D3DXMATRIX rotation = place;
  rotation._41 = rotation._42 = rotation._43 = 0;
  CallService(g_App.physicsLevel.placeNakModelBody, int(instance), D3DXVECTOR3(place._41, place._42, place._43),
              rotation);
  // Its collision boxes go where its body was placed (once it is a unit away
  // from where they were last built).
  BuildNakModelTransform(*m);
}
