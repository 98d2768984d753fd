/*
 * Aims and fires two kinds of turret. Each Update places the gun in the world from an origin bone
 * and a local frame, finds the target point, and asks for a bullet or missile once range, line of
 * fire, deviation and timer all allow it. The simple turret turns its gun gradually and queues its
 * models for drawing, while the launcher fires along its own fixed forward. Load supplies
 * position, limits and fire rate before Update uses them, and the launcher's SetEntity reads them
 * again from the entity's XML.
 */
#include "Entity/Brain/Turret/TurretBrains.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Control/GameMgr.h"
#include "Misc/BehaviourLog.h"
#include "Misc/CVar.h"
#include "Misc/ConfigNode.h"
#include "Misc/Conversions.h"
#include "Misc/LogMgr.h"
#include "Misc/MathUtils.h"
#include "Misc/UpwardCall.h"
#include "PhysX/RayCast.h"
#include "Platform/MsRand.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kHalfPi = 1.5707964f;
constexpr int32_t kSimpleTurretType = 9, kMissileLauncherType = 10;
// Bullets of a turret: speed, tool id and last factor; the rays test groups 0 and 1.
constexpr float kTurretBulletSpeed = 300.0f;
constexpr int32_t kTurretToolId = 41;
constexpr uint32_t kGunRayGroups = 3;

float Now() { return GetGameClock()->current; }
// How long a gun turret's flash shows after its shot (two frames at 30 a second).
constexpr float kFlashSeconds = 0.06f;

D3DXMATRIX RotationY(float angle) {
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, angle);
  return m;
}

// The matrix without its translation.
D3DXMATRIX Rotation(const D3DXMATRIX& m) {
  D3DXMATRIX r = m;
  r._41 = r._42 = r._43 = 0;
  return r;
}

Vec3 Translation(const D3DXMATRIX& m) { return Vec3(m._41, m._42, m._43); }

Vec3 Unit(const Vec3& v) {
  Vec3 u = v;
  u.Normalize();
  return u;
}

// The angle (degrees) between two unit vectors, the cosine clamped.
float AngleBetween(const Vec3& a, const Vec3& b) {
  // Rounding can push the dot product slightly past 1, where acos gives NaN. A NaN would slip
  // through the `>=` deviation tests of both turrets.
  return std::acos(std::max(-1.0f, std::min(1.0f, a.Dot(b)))) * kRadToDeg;
}

// A number attribute: 0 for text that does not read as a number.
void ReadFloat(const ConfigNode* node, const char* name, float* out) {
  // A missing attribute leaves the value as it was, so the defaults set beforehand stand.
  if (const ConfigAttribute* a = node->GetAttribute(name)) *out = ToFloatDef(a->value, 0.0f);
}

void ReadText(const ConfigNode* node, const char* name, std::string* out) {
  if (const ConfigAttribute* a = node->GetAttribute(name)) *out = a->value;
}

// "distance" in metres (20 when absent or not a number), as world units.
float ReadDistance(const ConfigNode* node) {
  const ConfigAttribute* a = node->GetAttribute("distance");
  return (a ? ToFloatDef(a->value, 20.0f) : 20.0f) * 100.0f;
}

// The one step of a turning angle toward its goal: `rate` radians this frame,
// landing on the goal where the step would pass it.
float StepAngle(float current, float goal, float rate) {
  // The returned value serves as the sign of the turn. If the step passes the goal the sign flips
  // and the sum is 0, so the goal is returned: with goal 0.05 and rate 0.02, 0 goes to 0.02, but
  // 0.04 lands on 0.05.
  const float s = ShortestAngleDelta(current, goal, nullptr);
  const float next = current + rate * s;
  if (std::fabs(ShortestAngleDelta(next, goal, nullptr) + s) >= 1.1920929e-7f) return next;
  return goal;
}

// The watched entity of the brain's entity; a perception without one takes the
// player once it sees it.
CEntity* WatchedEntity(const CEntity* entity) {
  // Not a pure query: taking the player as target changes the perception ability, so other users
  // of it see the target too. The message is logged at that moment.
  CPerceptionAb* perception = PerceptionOf(entity);
  if (!perception) return nullptr;
  if (!perception->target && entity->manager) {
    CEntity* player = entity->manager->GetPlayer();
    const auto& seen = perception->visible;
    if (player && std::find(seen.begin(), seen.end(), player) != seen.end()) {
      perception->SetTarget(player);
      LOG_MSG(2, "Entity [" + std::to_string(entity->GetPersIndex()) + "] " + entity->name + " gun sees the player [" +
                     std::to_string(player->GetPersIndex()) + "] and watches him",
              LogSource::Hidden);
    }
  }
  return perception->target;
}

}  // namespace

void ComputeAimAngles(const Vec3& forward, const Vec3& direction, float* horizontal, float* vertical) {
  Vec3 angles;
  // Turning by the negated angles of `forward` undoes its heading, so a direction equal to
  // `forward` comes out with both angles near 0.
  forward.ToAngles(angles);
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, -angles.y, -angles.x, -angles.z);
  const Vec3 turned = TransformNormal(direction, m);
  Vec3 out;
  turned.ToAngles(out);
  *horizontal = out.y;
  *vertical = out.z;
}

bool TurretOriginMatrix(const CEntity* entity, const std::string& boneName, int32_t* boneIndex, bool* boneLooked,
                        D3DXMATRIX* out) {
  const Person* person = entity ? entity->GetPers() : nullptr;
  if (!person) return false;
  // The name is looked up once, even if no bone is found. A later change of name or model takes
  // effect only after boneLooked is cleared.
  if (!*boneLooked) {
    *boneLooked = true;
    if (!boneName.empty()) *boneIndex = FindBoneByName(boneName.c_str(), GetModel(person->modelIndex));
  }
  const PersAnimController* controller = person->animController;
  // Without a bone the person's yaw and matrix form the origin; a bone index beyond the
  // controller's matrices, or a missing controller, falls back to the person matrix alone.
  if (*boneIndex < 0) {
    const D3DXMATRIX heading = RotationY(person->yaw);
    *out = *MultiplyMatrixTemp(&heading, &person->personMatrix);
  } else if (controller && size_t(*boneIndex) < controller->worldMatrices.size()) {
    *out = controller->worldMatrices[size_t(*boneIndex)];
  } else {
    *out = person->personMatrix;
  }
  // All three matrices above are relative to the person, so the world position is added last.
  out->_41 += person->position.x;
  out->_42 += person->position.y;
  out->_43 += person->position.z;
  return true;
}

// Gives a point 80 units above the target's position, so the gun does not aim at its base. On
// false the point is left untouched.
bool TurretTargetPoint(const CEntity* entity, Vec3* point) {
  const CEntity* target = WatchedEntity(entity);
  if (!target || !target->GetPers()) return false;
  *point = PersonPosition(target) + Vec3(0, 80, 0);
  return true;
}

namespace {

// A "local_pos"/"local_rot" list of three numbers (kept when fewer).
void ReadTurretVector(const ConfigNode* node, const char* name, Vec3* out) {
  const ConfigAttribute* a = node->GetAttribute(name);
  if (!a) return;
  std::vector<CVar> values;
  a->GetValues(values);
  if (values.size() >= 3) *out = Vec3(values[0].GetFloat(), values[1].GetFloat(), values[2].GetFloat());
}

}  // namespace

void LoadTurretGunSettings(const ConfigNode* node, TurretGunSettings* settings, D3DXMATRIX* localFrame,
                           CAlarmTimer* fireTimer) {
  ReadTurretVector(node, "local_pos", &settings->localPos);
  ReadTurretVector(node, "local_rot", &settings->localRot);
  ReadFloat(node, "rof", &settings->rof);
  ReadFloat(node, "deviation", &settings->deviation);
  ReadText(node, "origin_bone", &settings->originBone);
  settings->distance = ReadDistance(node);
  const Vec3& r = settings->localRot;
  // The offset is added after the rotation is built, so local_rot does not turn local_pos. The
  // angles are passed on unconverted, as radians.
  D3DXMatrixRotationYawPitchRoll(localFrame, r.y, r.x, r.z);
  localFrame->_41 += settings->localPos.x;
  localFrame->_42 += settings->localPos.y;
  localFrame->_43 += settings->localPos.z;
  // rof is in shots per second and must not be 0: 4 gives an interval of 0.25 seconds. Starting
  // the timer now makes the first shot wait a full interval.
  fireTimer->duration = 1.0f / settings->rof;
  fireTimer->start = Now();
  fireTimer->expired = false;
}

bool TurretWorldFrame(const CEntity* entity, TurretGunSettings* settings, bool* boneLooked,
                      const D3DXMATRIX& localFrame, D3DXMATRIX* world) {
  D3DXMATRIX origin;
  if (!TurretOriginMatrix(entity, settings->originBone, &settings->originBoneIndex, boneLooked, &origin)) return false;
  *world = *MultiplyMatrixTemp(&localFrame, &origin);
  return true;
}

// ---- simple turret --------------------------------------------------------------------------

CSimpleTurretBrain::CSimpleTurretBrain() : CBrain(kSimpleTurretType, "CSimpleTurretBrain") {
  D3DXMatrixIdentity(&desc.localFrame);
  // Update does no restart of its own after a shot and relies on this flag, whereas the launcher
  // resets its timer by hand.
  fireTimer.autoRestart = true;
  fireTimer.updateOnQuery = true;
}

void CSimpleTurretBrain::Load(const ConfigNode* node) {
  if (!node) return;
  LoadTurretGunSettings(node, &desc, &desc.localFrame, &fireTimer);
  ReadFloat(node, "min_hor", &desc.minHor);
  ReadFloat(node, "max_hor", &desc.maxHor);
  ReadFloat(node, "min_vert", &desc.minVert);
  ReadFloat(node, "max_vert", &desc.maxVert);
  ReadFloat(node, "damage", &desc.damage);
  ReadFloat(node, "dps", &desc.dps);
  ReadText(node, "mesh", &desc.mesh);
  if (!desc.mesh.empty()) desc.meshModel = LoadMeshSlotEx(desc.mesh.c_str(), 0);
  ReadText(node, "fx_mesh", &desc.fxMesh);
  ReadFloat(node, "fx_shift", &desc.fxShift);
  ReadFloat(node, "fx_scale", &desc.fxScale);
  if (!desc.fxMesh.empty()) desc.fxModel = LoadMeshSlotEx(desc.fxMesh.c_str(), 0);
}

void CSimpleTurretBrain::Update() {
  D3DXMATRIX world;
  if (!TurretWorldFrame(owner, &desc, &boneLooked, desc.localFrame, &world)) return;
  const D3DXMATRIX rotation = Rotation(world);
  const Vec3 position = Translation(world);
  // The quarter turn takes (0,0,1) to (1,0,0), so forward is the frame's local x axis, the same
  // axis the barrel uses below.
  const D3DXMATRIX quarter = RotationY(kHalfPi);
  const Vec3 forward = TransformNormal(Vec3(0, 0, 1), *MultiplyMatrixTemp(&quarter, &rotation));

  Vec3 targetPoint;
  const bool hasTarget = TurretTargetPoint(owner, &targetPoint);
  Vec3 desired = hasTarget ? Unit(targetPoint - position) : forward;

  // Into the turret's own frame; outside the limits the gun goes back to rest.
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, nullptr, &rotation);
  const Vec3 localForward = TransformNormal(forward, inverse);
  Vec3 localDesired = TransformNormal(desired, inverse);
  float h2 = 0, v2 = 0;
  ComputeAimAngles(localForward, localDesired, &h2, &v2);
  h2 *= kRadToDeg;
  v2 *= kRadToDeg;
  // The limits are in degrees and inclusive. With max_hor 45, a target at 60 sends the gun back to
  // rest instead of holding it at 45.
  if (!hasTarget || h2 < desc.minHor || h2 > desc.maxHor || v2 < desc.minVert || v2 > desc.maxVert)
    localDesired = localForward;

  float h = 0, v = 0;
  // aimDirection is kept in the turret's own frame between updates, so the gun turns along with
  // its carrier. The desired angles are computed again because localDesired may have been reset,
  // and this time they stay in radians.
  ComputeAimAngles(localForward, aimDirection, &h, &v);
  ComputeAimAngles(localForward, localDesired, &h2, &v2);
  // Without an animation ability the gun keeps its angles. dps is in degrees per second: 90 over a
  // 0.02 second frame allows 1.8 degrees, for yaw and elevation separately.
  if (owner->GetAbility(SLOT_ANIMATION)) {
    const float rate = GetGameClock()->frameDelta * desc.dps * kDegToRad;
    h = StepAngle(h, h2, rate);
    v = StepAngle(v, v2, rate);
  }

  D3DXMATRIX rz, ry;
  // Elevation about z comes first and yaw about y second; the reverse order would tilt the gun
  // about an axis that does not turn with it.
  D3DXMatrixRotationZ(&rz, v);
  D3DXMatrixRotationY(&ry, h);
  const D3DXMATRIX gunTurn = *MultiplyMatrixTemp(&rz, &ry);
  aimDirection = TransformNormal(Vec3(1, 0, 0), gunTurn);
  const D3DXMATRIX gun = *MultiplyMatrixTemp(&gunTurn, &world);
  if (desc.meshModel >= 0) {
    ModelDrawRequest request;
    request.modelIndex = desc.meshModel;
    request.world = gun;
    ModelDrawQueue().push_back(request);
  }
  // The flash at the barrel's end for a moment after each shot.
  if (desc.fxModel >= 0 && lastShot >= 0 && Now() - lastShot < kFlashSeconds) {
    D3DXMATRIX scale, shift;
    D3DXMatrixScaling(&scale, desc.fxScale, desc.fxScale, desc.fxScale);
    D3DXMatrixTranslation(&shift, desc.fxShift, 0, 0);
    ModelDrawRequest request;
    request.modelIndex = desc.fxModel;
    // Scaling comes before the shift, so fx_shift stays an unscaled distance along the barrel.
    request.world = scale * shift * gun;
    ModelDrawQueue().push_back(request);
  }

  // The remainder runs from 0 to 19, which gives a horizontal spread of -1.0 to 0.9 degrees in
  // steps of 0.1. It is drawn on each full Update, whether or not a shot follows.
  const float spread = float(ms_rand() % 20 - 10) / 10.0f * kDegToRad;
  const Vec3 shot = TransformNormal(TransformNormal(aimDirection, rotation), RotationY(spread));

  lineOfFireClear = false;
  if (!hasTarget) return;
  const float distance = position.Distance(targetPoint);
  // The ray follows the spread direction of the coming shot, not the straight line to the target,
  // so the result can change from frame to frame.
  lineOfFireClear = distance <= desc.distance && !RayCastAny(position, shot, distance, kGunRayGroups, NX_ALL_SHAPES);

  const Vec3 gunAxis = Unit(TransformNormal(Vec3(1, 0, 0), gun));
  if (AngleBetween(gunAxis, Unit(targetPoint - position)) >= desc.deviation || !lineOfFireClear || !fireTimer.active)
    return;
  // Asked last, because a query may restart the timer; asking earlier could spend the interval on
  // a shot that the other tests refuse.
  if (!fireTimer.IsExpired()) return;
  CallUpwardOnce(g_App.combat.spawnBullet, position, shot, kTurretBulletSpeed, desc.damage, owner->GetPersIndex(),
                 uint8_t(0), kTurretToolId, 0.0f, 1.0f);
  // A negative lastShot means no shot yet, so this test must come before the assignment below.
  if (lastShot < 0)
    LOG_MSG(2, "Entity [" + std::to_string(owner->GetPersIndex()) + "] " + owner->name + " gun fires its first shot",
            LogSource::Hidden);
  lastShot = Now();
}

// ---- missile launcher -----------------------------------------------------------------------

CMissileLauncherBrain::CMissileLauncherBrain() : CBrain(kMissileLauncherType, "CMissileLauncherBrain") {
  D3DXMatrixIdentity(&localFrame);
}

// The brain owns its missile node, which Load cloned.
CMissileLauncherBrain::~CMissileLauncherBrain() { delete missile; }

void CMissileLauncherBrain::Load(const ConfigNode* node) {
  if (!node) return;
  LoadTurretGunSettings(node, &desc, &localFrame, &fireTimer);
  fireTimer.updateOnQuery = true;
  // Freeing the old node allows repeated loads. The clone is needed because SetEntity deletes the
  // tree that the source node belongs to.
  delete missile;
  missile = ConfigNode::Clone(node->GetChild("Missile"));
}

// The owner is set even when no XML can be read, and the earlier settings then remain. elementPath
// must have been filled in before, as MakeMissileLauncherBrain does.
void CMissileLauncherBrain::SetEntity(CEntity* entity) {
  owner = entity;
  if (!entity || entity->xmlPath.empty()) return;
  ConfigNode* root = LoadXmlConfig(entity->xmlPath.c_str());
  if (!root) return;
  if (const ConfigNode* node = root->GetChildByPath(elementPath.c_str())) {
    // The settings come from the element; the fire timer runs on as it stood.
    const CAlarmTimer running = fireTimer;
    Load(node);
    // The copy includes the duration, so a changed rof in the reloaded element does not alter the
    // interval.
    fireTimer = running;
  }
  // `node` points into this tree, so it may be deleted only after Load.
  delete root;
}

void CMissileLauncherBrain::Update() {
  D3DXMATRIX world;
  if (!TurretWorldFrame(owner, &desc, &boneLooked, localFrame, &world)) return;
  const Vec3 position = Translation(world);
  const D3DXMATRIX quarter = RotationY(kHalfPi), rotation = Rotation(world);
  D3DXMATRIX launch = *MultiplyMatrixTemp(&quarter, &rotation);
  const Vec3 forward = TransformNormal(Vec3(0, 0, 1), launch);

  Vec3 targetPoint;
  if (!TurretTargetPoint(owner, &targetPoint)) return;
  const Vec3 toTarget = Unit(targetPoint - position);
  const float distance = position.Distance(targetPoint);
  // The straight line to the target is tested here, as the launcher has no spread.
  const bool mayFire =
      distance <= desc.distance && !RayCastAny(position, toTarget, distance, kGunRayGroups, NX_ALL_SHAPES);
  if (AngleBetween(forward, toTarget) >= desc.deviation || !fireTimer.active) return;
  // The code below reads `expired` directly, so the timer has to be brought up to date by hand.
  if (fireTimer.updateOnQuery) fireTimer.Update();
  // While the line is blocked the timer stays expired, so the missile leaves as soon as the way is
  // clear.
  if (!fireTimer.expired || !mayFire) return;
  // Until here the matrix held rotation only; the missile also needs its starting position.
  launch._41 = position.x;
  launch._42 = position.y;
  launch._43 = position.z;
  NoteBehaviourStarted("brain", "launcher");
  CallUpwardOnce(g_App.combat.addMissile, targetPoint, static_cast<const ConfigNode*>(missile), launch);
  // Reset only after a launch, so the next interval counts from this shot.
  fireTimer.expired = false;
  fireTimer.start = Now();
}

CBrain* MakeSimpleTurretBrain(const ConfigNode* node) {
  auto* brain = new CSimpleTurretBrain();
  brain->Load(node);
  return brain;
}

CBrain* MakeMissileLauncherBrain(const ConfigNode* node) {
  auto* brain = new CMissileLauncherBrain();
  brain->Load(node);
  // The path is remembered so that SetEntity can find the same element in the entity's XML.
  if (node) node->GetPath(brain->elementPath);
  return brain;
}
