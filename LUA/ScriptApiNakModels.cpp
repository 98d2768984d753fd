// The placed-model functions of the script API: health and destruction,
// knock-back, drawing and the body, animation, texture, type, shield, the
// body's position and orientation, and meshes hung on a person's bones.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "Combat/LevelModelDamage.h"
#include "LUA/PhysXScripts.h"
#include "LUA/ScriptBinding.h"
#include "LUA/WorldScripts.h"
#include "Misc/MathUtils.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "Platform/MathHelpers.h"
#include "Render/TextureTables.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

namespace worldscript {

// The returned pointer is to the stored element itself, so writes through it change the model.
// Only the range is checked: with 5 models, index 5 gives null, while an inactive model inside the
// range is still returned.
NakModel* Nak(uint32_t index) {
  return index < g_NakModels.models.size() ? &g_NakModels.models[index] : nullptr;
}

// The body table shares the models' index but may be shorter, hence its own range check. Null is
// also the normal answer for a model that has no body at the moment, so callers must test for it.
NxActor* NakActor(uint32_t index) {
  Physics* p = g_Physics;
  if (!p || !Nak(index) || index >= p->m_modelBodies.size()) return nullptr;
  return p->m_modelBodies[index].actor;
}

// Row 3 of a D3DX matrix holds the translation.
vector3 NakCurrentPosition(const NakModel& m) { return vector3(m.world[3][0], m.world[3][1], m.world[3][2]); }

// A cube test with half edge r, borders included, not a sphere: with r = 10 an offset of (10, 10,
// 10) is inside although it is about 17.3 away.
bool InBox(const vector3& p, const vector3& c, float r) {
  return std::fabs(p.x - c.x) <= r && std::fabs(p.y - c.y) <= r && std::fabs(p.z - c.z) <= r;
}

}  // namespace worldscript

using namespace worldscript;

namespace {

// Both nakKill and setNakHealth deal this damage, so a scripted death runs through the combat
// code.
constexpr float kKillDamage = 1000000.0f;

vector3 V(const NxVec3& v) { return vector3(v.x, v.y, v.z); }
NxVec3 Nx(const vector3& v) { return NxVec3(v.x, v.y, v.z); }

// The model's damage through the combat code, which destroys a model once.
void Damage(uint32_t index, float damage) {
  DamageNakModel(int32_t(index), damage, 0, 0.0f);
}

// The order matters: only a dynamic actor has a body whose flags can be read, so static ones must
// drop out first.
bool MovedKinematically(const NxActor& a) { return a.isDynamic() && a.readBodyFlag(NX_BF_KINEMATIC); }

// The physics layout of a D3DX rotation: its 3x3 block transposed.
NxMat33 ToPhysicsRotation(const D3DXMATRIX& m) {
  NxMat33 r;
  // D3DX multiplies row vectors and PhysX column vectors, so element [0][2] of the one becomes
  // [2][0] of the other.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
  return r;
}

// A kinematic body gets a target that it reaches in the next simulation step, pushing what is in
// its way; other actors take the new orientation at once.
void Turn(NxActor& a, const NxMat33& r) {
  if (MovedKinematically(a))
    a.moveGlobalOrientation(r);
  else
    a.setGlobalOrientation(r);
}

// Shows a model without a body: a new body from its model, kinematic unless
// the model is marked dynamic.
void CreateShownBody(uint32_t index, NakModel& m) {
  // Cleared before the checks, so every early return below leaves the model without a body number.
  m.physicsBody = -1;
  const Model* model = m.model != -1 ? GetModel(m.model) : nullptr;
  if (!m.active || m.noBody || !model || model->modelKind > 2 || !g_Physics) return;
  Physics& p = *g_Physics;
  const int hardware = m.sceneByte == 255 ? 0 : int(p.m_hwUse[0]);
  // Kinds above 2 were turned away above, so only kind 2 without shapeSwitch1 gets a body that is
  // not static.
  const bool isStatic = m.shapeSwitch1 || model->modelKind <= 1;
  NxActorDesc desc;
  auto* body = new GameDynamicBody();
  if (!body->createNakModelBody(int32_t(index), hardware, isStatic, desc, m.shapeSwitch2 != 0, true)) {
    // Taken off the physics list before the delete, so that the list cannot keep a dangling
    // pointer.
    p.removeGameDynBody(body);
    delete body;
    return;
  }
  if (!m.dynamic && !m.dynamic2) nxActorSetKinematic(index, true);
}

// Hides a model's body: the game body that owns its actor is deleted.
void DeleteShownBody(uint32_t index, NakModel& m) {
  Physics* p = g_Physics;
  NxActor* actor = NakActor(index);
  if (!p || !actor) return;
  // The model does not store its game body, so the owner is found by comparing actors; empty list
  // entries are skipped.
  auto it = std::find_if(p->m_gameDynBodies.begin(), p->m_gameDynBodies.end(),
                         [&](GameDynamicBody* b) { return b && b->actor() == actor; });
  if (it == p->m_gameDynBodies.end()) return;
  GameDynamicBody* body = *it;
  const uint8_t visible = m.visible;  // the body's teardown clears it; the draw switch alone changes
  p->removeGameDynBody(body);
  delete body;
  m.visible = visible;
  // With the entry cleared NakActor returns null, which sends the next setNakDraw(true) to
  // CreateShownBody instead of to a deleted actor.
  p->m_modelBodies[index].actor = nullptr;
}


// ---- the script functions --------------------------------------------------------------

int getNakExtendedID(uint32_t i) { return Nak(i) ? Nak(i)->extendedId : -1; }

vector3 getNakPosition(uint32_t i) {
  const NakModel* m = Nak(i);
  if (!m) return vector3(0, 0, 0);
  // The body's place comes first, the drawn matrix is the fallback. Physics works in units 100
  // times larger: a body at 1.5 is reported as 150.
  if (NxActor* a = NakActor(i)) return V(a->getGlobalPosition() * 100.0f);
  return NakCurrentPosition(*m);
}

// Gives -1 for no such model, 0 for a model without a body, which is then not moved at all, and 1
// when the move was made.
int setNakPosition(uint32_t i, const vector3& position) {
  if (!Nak(i)) return -1;
  NxActor* a = NakActor(i);
  if (!a) return 0;
  const NxVec3 target = Nx(position) * 0.01f;
  if (MovedKinematically(*a)) {
    a->moveGlobalPosition(target);
  } else {
    // A sleeping body is woken so that the simulation carries on from the new place.
    a->wakeUp(0.4f);
    a->setGlobalPosition(target);
  }
  return 1;
}

float getNakHealth(uint32_t i) { return Nak(i) ? Nak(i)->hitPoints : 0.0f; }

int setNakHealth(uint32_t i, float health) {
  NakModel* m = Nak(i);
  if (!m) return -1;
  m->hitPoints = health;
  // A positive value is only stored, without a limit at maxHitPoints; zero or less also goes
  // through the combat code.
  if (health <= 0) Damage(i, kKillDamage);
  return 1;
}

float getNakHealthRelMax(uint32_t i) {
  const NakModel* m = Nak(i);
  return m ? m->hitPoints / m->maxHitPoints * 100.0f : 0.0f;
}

int setNakHealthRelMax(uint32_t i, float percent) {
  NakModel* m = Nak(i);
  if (!m) return -1;
  // 25 percent of a maximum of 120 stores 30. Only the field changes: unlike setNakHealth, this
  // does not call the combat code, even at 0.
  m->hitPoints = percent / 100.0f * m->maxHitPoints;
  return 1;
}

// Lua treats 0 and -1 as true, so scripts must compare the result with 1.
int isNakDead(uint32_t i) { return Nak(i) ? (Nak(i)->hitPoints <= 0 ? 1 : 0) : -1; }

int nakKill(uint32_t i) {
  if (!Nak(i)) return -1;
  Damage(i, kKillDamage);
  return 1;
}

int doDamageNakModel(uint32_t i, float damage) {
  if (!Nak(i)) return -1;
  Damage(i, damage);
  return 1;
}

bool isNakKnocked(uint32_t i) { return Nak(i) && Nak(i)->knocked; }

bool getNakKnockParam(uint32_t i, vector3& point, vector3& direction) {
  const NakModel* m = Nak(i);
  // On false the point and direction are not filled in, so a script may use them only after a true
  // result.
  if (!m || !m->knocked) return false;
  point = vector3(m->knockPoint.x, m->knockPoint.y, m->knockPoint.z);
  direction = vector3(m->knockDirection.x, m->knockDirection.y, m->knockDirection.z);
  return true;
}

// Only records the knock in the model; no force is applied here. There is one record per model, so
// a later call overwrites an earlier one. The direction comes before the point, the reverse of
// getNakKnockParam's results.
int applyNakModelKnock(uint32_t i, const vector3& direction, const vector3& point, float impulse) {
  NakModel* m = Nak(i);
  if (!m) return -1;
  m->knocked = 1;
  m->knockDirection = Vec3(direction.x, direction.y, direction.z);
  m->knockPoint = Vec3(point.x, point.y, point.z);
  m->knockImpulse = impulse;
  return 1;
}

int isNakDraw(uint32_t i) { return Nak(i) ? Nak(i)->drawFlag : -1; }

int setNakDraw(uint32_t i, bool draw) {
  NakModel* m = Nak(i);
  if (!m) return -1;
  if (draw) {
    m->drawFlag = m->visible = 1;
    if (NakActor(i)) {
      nxActorShow(i, true);
      // Set again so that both switches end at 1 whatever nxActorShow does to them.
      m->drawFlag = m->visible = 1;
    } else if (!m->damageArmed) {
      // A lit fuse (or a trigger's fuse byte) keeps the body away.
      CreateShownBody(i, *m);
    }
  } else {
    // The actor is hidden while it still exists; DeleteShownBody then destroys it and keeps the
    // visible switch as it finds it.
    nxActorShow(i, false);
    m->drawFlag = 0;
    DeleteShownBody(i, *m);
  }
  return 1;
}

int startNakMotion(uint32_t i, int32_t motion) {
  NakModel* m = Nak(i);
  if (!m || motion == -1) return -1;
  m->motion = motion;
  return 1;
}

int getNakModelMotion(uint32_t i) { return Nak(i) ? Nak(i)->motion : -1; }
// The unsigned twin of getNakModelMotion: a missing model reads as 4294967295 here and as -1
// there.
uint32_t getNakMotion(uint32_t i) { return Nak(i) ? uint32_t(Nak(i)->motion) : 0xFFFFFFFFu; }
float getNakModelFrame(uint32_t i) { return Nak(i) ? Nak(i)->frame : -1.0f; }

int getNakAutorot(uint32_t i, vector3& rotation) {
  const NakModel* m = Nak(i);
  if (!m) return -1;
  rotation = vector3(m->spinSpeed.x, m->spinSpeed.y, m->spinSpeed.z);
  return 1;
}

int setNakAutorot(uint32_t i, const vector3& rotation) {
  NakModel* m = Nak(i);
  if (!m) return -1;
  m->spinSpeed = Vec3(rotation.x, rotation.y, rotation.z);
  return 1;
}

int setNakModelFriendlyGroup(uint32_t i, int32_t group) {
  NakModel* m = Nak(i);
  if (!m) return -1;
  m->friendlyGroup = group;
  return 1;
}

int setNakModelDrawShield(uint32_t i, uint8_t on, const ARGBColor& colour, float parameter) {
  NakModel* m = Nak(i);
  if (!m) return -1;
  // Drops the fraction and keeps the low 8 bits without clamping: 255.9 gives 255, but 256 gives 0
  // and -1 gives 255. The step through int64_t keeps negative values defined.
  auto byte = [](float v) { return uint32_t(int64_t(v)) & 0xFFu; };
  m->shieldOn = on;
  m->shieldColor = byte(colour.a) << 24 | byte(colour.r) << 16 | byte(colour.g) << 8 | byte(colour.b);
  m->shieldParam = parameter;
  return 1;
}

int setNakTexture(uint32_t i, const std::string& file) {
  NakModel* m = Nak(i);
  if (!m || file.empty()) return -1;
  const int slot = CreateMdlTexture(file.c_str(), 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 0);
  // A failed load leaves the model's present texture in place.
  if (slot < 0) return -1;
  m->texture = slot;
  return 1;
}

vector3 getNakModelBonePos(uint32_t i, const std::string& bone) {
  const NakModel* m = Nak(i);
  const Model* model = m && m->model != -1 ? GetModel(m->model) : nullptr;
  if (!model) return vector3(0, 0, 0);
  const int32_t b = FindBoneByName(bone.c_str(), model);
  if (b < 0 || size_t(b) >= model->boneMatrices.size()) return vector3(0, 0, 0);
  // Read from the Model that the placed model refers to, without applying the placed model's own
  // world matrix.
  const D3DXMATRIX& t = model->boneMatrices[size_t(b)];
  return vector3(t._41, t._42, t._43);
}

float getNakModelRadius(uint32_t i) {
  const NakModel* m = Nak(i);
  return m ? vector3(m->boundSize.x, m->boundSize.y, m->boundSize.z).len() : -1.0f;
}

vector3 getNakModelBoundSize(uint32_t i) {
  const NakModel* m = Nak(i);
  return m ? vector3(m->boundSize.x, m->boundSize.y, m->boundSize.z) : vector3(0, 0, 0);
}

// 255 stands for no such model, but setNakModelType can store 255 too.
uint8_t getNakModelType(uint32_t i) { return Nak(i) ? Nak(i)->type : 255; }

bool setNakModelType(uint32_t i, uint8_t type) {
  NakModel* m = Nak(i);
  if (!m) return false;
  m->type = type;
  return true;
}

int setAnyNakModelType(const std::string& meshFile, uint8_t type) {
  if (meshFile.empty()) return 0;
  const std::string wanted = Lower(meshFile);
  int changed = 0;
  for (NakModel& m : g_NakModels.models) {
    if (!m.active) continue;
    std::string name = Lower(m.meshName);
    // Only the model's name has its backslashes turned, so the script must write forward slashes;
    // letter case does not matter.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name != wanted) continue;
    m.type = type;
    ++changed;
  }
  return changed;
}

std::string getNakMeshFileName(uint32_t i) {
  const NakModel* m = Nak(i);
  if (!m) return std::string();
  const std::string name = m->meshName;
  // Only a backslash counts as a separator; a name with forward slashes comes back whole.
  const size_t slash = name.rfind('\\');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

int getNakOrientationYXZ(uint32_t i, vector3& angles) {
  NxActor* a = NakActor(i);
  if (!a) return -1;
  const NxMat33 r = a->getGlobalOrientation();
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m.m[row][col] = r.m[col][row];
  float yaw = 0, pitch = 0, roll = 0;
  const bool regular = MatrixToYawPitchRoll(&m, &yaw, &pitch, &roll);
  // Angles are in radians, x pitch, y yaw and z roll, the order setNakOrientationYXZ takes. They
  // are written even when the result is 0.
  angles = vector3(pitch, yaw, roll);
  return regular ? 1 : 0;
}

int setNakOrientationYXZ(uint32_t i, const vector3& angles) {
  NxActor* a = NakActor(i);
  if (!a) return -1;
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, angles.y, angles.x, angles.z);
  Turn(*a, ToPhysicsRotation(m));
  return 1;
}

// Turns the body to look from its position to position + direction x sign x 1000.
int FaceDirection(uint32_t i, const vector3& direction, float sign) {
  NxActor* a = NakActor(i);
  if (!a) return -1;
  const NxVec3 p = a->getGlobalPosition() * 100.0f;
  const D3DXVECTOR3 eye(p.x, p.y, p.z);
  // With the eye at x = 50, direction (1, 0, 0) and sign -1, the point lies at x = -950. The
  // direction must not be zero or vertical, since the look-at matrix needs a view line that is not
  // parallel to up.
  const D3DXVECTOR3 at(eye.x + direction.x * 1000.0f * sign, eye.y + direction.y * 1000.0f * sign,
                       eye.z + direction.z * 1000.0f * sign);
  const D3DXVECTOR3 up(0, 1, 0);
  D3DXMATRIX m;
  D3DXMatrixLookAtLH(&m, &eye, &at, &up);
  Turn(*a, ToPhysicsRotation(m));
  return 1;
}
// The plain name uses the opposite of the given direction; setNakDirection2 uses the direction
// itself.
int setNakDirection(uint32_t i, const vector3& direction) { return FaceDirection(i, direction, -1.0f); }
int setNakDirection2(uint32_t i, const vector3& direction) { return FaceDirection(i, direction, 1.0f); }

int setKinematicObjectAxisRot(uint32_t i, const vector3& rotation) {
  Physics* p = g_Physics;
  // Needs only a slot in the body table, not an actor, so the rotation can be set while the model
  // has no body.
  if (!Nak(i) || !p || i >= p->m_modelBodies.size()) return -1;
  p->m_modelBodies[i].kinematicRotation = Vec3(rotation.x, rotation.y, rotation.z);
  return 1;
}

}  // namespace

// Gives other source files a way to the function above, which is local to this one.
int worldscript::SetNakDraw(uint32_t index, bool draw) { return setNakDraw(index, draw); }

void RegisterNakModelScriptFunctions(lua_State* L) {
  using namespace luabind;
  // The model index is parameter _1, so out values start at _2: getNakOrientationYXZ(i) returns
  // the status first and then the angles.
  module(L)[def("setNakModelDrawShield", &setNakModelDrawShield),
            def("setKinematicObjectAxisRot", &setKinematicObjectAxisRot),
            def("getNakModelBonePos", &getNakModelBonePos),
            def("getNakModelFrame", &getNakModelFrame), def("getNakModelMotion", &getNakModelMotion),
            def("setNakModelFriendlyGroup", &setNakModelFriendlyGroup), def("setNakAutorot", &setNakAutorot),
            def("getNakAutorot", &getNakAutorot, pure_out_value(_2)), def("setNakDirection2", &setNakDirection2),
            def("setNakDirection", &setNakDirection), def("setNakOrientationYXZ", &setNakOrientationYXZ),
            def("getNakOrientationYXZ", &getNakOrientationYXZ, pure_out_value(_2)),
            def("applyNakModelKnock", &applyNakModelKnock), def("doDamageNakModel", &doDamageNakModel),
            def("getNakModelBoundSize", &getNakModelBoundSize), def("getNakModelRadius", &getNakModelRadius),
            def("getNakKnockParam", &getNakKnockParam, pure_out_value(_2) + pure_out_value(_3)),
            def("isNakKnocked", &isNakKnocked), def("setNakDraw", &setNakDraw), def("isNakDraw", &isNakDraw),
            def("startNakMotion", &startNakMotion), def("setNakTexture", &setNakTexture), def("nakKill", &nakKill),
            def("isNakDead", &isNakDead), def("setNakHealthRelMax", &setNakHealthRelMax),
            def("getNakHealthRelMax", &getNakHealthRelMax), def("setNakHealth", &setNakHealth),
            def("getNakHealth", &getNakHealth), def("getNakExtendedID", &getNakExtendedID),
            def("setNakPosition", &setNakPosition), def("getNakPosition", &getNakPosition)];
}

void RegisterNakModelScriptFunctions2(lua_State* L) {
  using namespace luabind;
  module(L)[def("getNakMeshFileName", &getNakMeshFileName), def("getNakMotion", &getNakMotion),
            def("setNakModelType", &setNakModelType), def("getNakModelType", &getNakModelType),
            def("setAnyNakModelType", &setAnyNakModelType)];
}
