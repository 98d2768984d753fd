// Turret persons: their records, the per-frame sweep, aim and fire, the
// kind-43 aiming beam, the kind-44 flamethrower and the script functions.
#include "Combat/TurretPersons.h"

#include <algorithm>
#include <cmath>

#include "Combat/WeaponMuzzle.h"
#include "Effects/Emitters.h"
#include "Misc/AiSwitch.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/FrameTiming.h"
#include "load3d/LevelCollision.h"
#include "PersonsWorld/PersonMovement.h"
#include "load3d/TriggerActions.h"
#include "persons/Groups.h"
#include "persons/NakModel.h"
#include "persons/PersonCombatState.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSlots.h"

const char* const TurretFlameEmitterFile = "emitters/ognemet.emt";
std::vector<TurretRecord> TurretRecords;
uint8_t TurretBeamMeasured = 0;

namespace {

constexpr float kTwoPi = 6.2831853f;
// The line-of-fire test of one turret a frame (the turrets take turns).
uint8_t TurretTestTaken = 0;

float CentredRandom(float width) { return width * float(ms_rand() - ms_rand()) / 65534.0f; }


D3DXVECTOR3 Pos(const Person& p) { return D3DXVECTOR3(p.position.x, p.position.y, p.position.z); }

// The eye height above the position (persons without one stand 160 high).
float HeadHeight(const Person& p) { return p.eyeHeight > 0 ? p.eyeHeight : 160.0f; }

D3DXVECTOR3 BodyCentre(const Person& p) { return Pos(p) + D3DXVECTOR3(0, HeadHeight(p) * 0.5f, 0); }

// (1, 0, 0) turned by the yaw-pitch-roll rotation.
D3DXVECTOR3 TurnedX(float yaw, float pitch, float roll) {
  if (yaw < -kTwoPi) yaw += kTwoPi;
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
  const D3DXVECTOR3 x(1, 0, 0);
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &x, &m);
  return out;
}

bool Live(const Person& p) { return p.slotUsed && !p.hidden && !p.disabled && !p.dead && p.health > 0; }

// The muzzle A and the point along its aim A2: the primary part's emitter-1
// point and aim through its hold bone, plus the position. A person without
// the part fires from its eye along its facing.
void MuzzlePoints(const Person& p, const TurretRecord& r, D3DXVECTOR3* a, D3DXVECTOR3* a2) {
  WeaponPart part;
  PersonOwnPart(p, 0, &part);
  const D3DXMATRIX* bone = HasOwnWeaponParts(p) ? PersonBoneMatrix(p, part.i32(wpart::HoldBone)) : nullptr;
  const D3DXVECTOR3 aimOffset = part.vec3(wpart::Emitter1Aim);
  if (!bone || D3DXVec3Length(&aimOffset) <= 0) {
    *a = Pos(p) + D3DXVECTOR3(0, HeadHeight(p) - 10.0f, 0);
    *a2 = *a + TurnedX(p.yaw + r.aimYaw, 0, -r.aimPitch);
    return;
  }
  const D3DXVECTOR3 point = part.vec3(wpart::Emitter1Point), aim = point + part.vec3(wpart::Emitter1Aim);
  D3DXVec3TransformCoord(a, &point, bone);
  D3DXVec3TransformCoord(a2, &aim, bone);
  *a += Pos(p);
  *a2 += Pos(p);
}

// The point a turret aims at for its chase target.
D3DXVECTOR3 TargetPoint(int32_t target) {
  const Person* t = GetPerson(target);
  if (!t) return D3DXVECTOR3(0, 0, 0);
  if (target == MainHeroIndex) return Pos(*t) + D3DXVECTOR3(0, HeadHeight(*t) * 0.5f, 0);
  return BodyCentre(*t);
}

// Aim yaw and pitch (and the bones that follow them) toward d from the body centre.
void AimAlong(int32_t person, TurretRecord& r, const D3DXVECTOR3& d) {
  const Person& p = *GetPerson(person);
  TurretBones& b = TurretBonesOf[size_t(person)];
  r.aimYaw = WrapAngle(DirToYaw(d) - p.yaw);
  if (b.yawBone) b.boneYaw[0] = r.aimYaw, b.boneYaw[1] = b.boneYaw[2] = 0;
  const D3DXVECTOR3 u = Unit(d), flat = Unit(D3DXVECTOR3(d.x, 0, d.z));
  const float c = std::min(1.0f, D3DXVec3Dot(&u, &flat));
  r.aimPitch = d.y <= 0 ? std::acos(c) : -std::acos(c);
  if (b.pitchBone) b.bonePitch[0] = r.aimPitch, b.bonePitch[1] = b.bonePitch[2] = 0;
}

// The flame emitter restarted at a point along a direction, then advanced.
void RestartFlame(int32_t person, const TurretRecord& r, const D3DXVECTOR3& at, const D3DXVECTOR3& dir) {
  EmitterInstance* e = GetEmitter(r.flameEmitter);
  if (!e) return;
  e->setVec3(emt::Position, at);
  e->setVec3(emt::Velocity, Unit(dir) * e->f32(emt::Speed));
  e->setU8(emt::Finished, 0);
  e->setU8(emt::Active, 1);
  e->setU8(emt::AlwaysDraw, 1);
  e->setU8(emt::OwnerVisible, 1);
  e->setU32(emt::Continuous, 1);
  e->setF32(emt::SpawnTimer, 0);
  e->setU8(emt::DistortionKind + 1, 1);
  EmitTurretFlames(person);
}

void StopFlame(const TurretRecord& r) {
  if (EmitterInstance* e = GetEmitter(r.flameEmitter)) e->setU8(emt::Finished, 1);
}

// The nearest enemy in view with a free line of fire, or -1; *reach is its
// distance, or the engage radius without one.
int32_t FindTarget(int32_t person, const D3DXVECTOR3& facing, float* reach) {
  const Person& p = *GetPerson(person);
  const float range = float(p.aiRange1);
  *reach = range;
  if (person == MainHeroIndex) return -1;
  std::vector<std::pair<float, int32_t>> candidates;
  for (int32_t i = 0, end = PersonScanEnd(); i < end; ++i) {
    const Person* q = GetPerson(i);
    if (i == person || !q || !Live(*q)) continue;
    const D3DXVECTOR3 d = Pos(*q) - Pos(p);
    const float distance = D3DXVec3Length(&d);
    if (distance >= range) continue;
    const D3DXVECTOR3 u = Unit(d);
    const float product = D3DXVec3Dot(&facing, &u);
    if (product < 0 || product < p.viewCos || GetGroupRelation(person, i) >= 0) continue;
    candidates.emplace_back(distance, i);
  }
  if (candidates.empty()) return -1;
  std::sort(candidates.begin(), candidates.end());
  TurretRecord& rec = TurretRecords[size_t(TurretBonesOf[size_t(person)].record)];
  rec.doneMark = 1;
  TurretTestTaken = 1;
  for (const auto& c : candidates) {
    const Person& t = *GetPerson(c.second);
    D3DXVECTOR3 eye = Pos(p) + D3DXVECTOR3(0, HeadHeight(p) - 10.0f, 0);
    D3DXVECTOR3 low = Pos(t), high = Pos(t) + D3DXVECTOR3(0, HeadHeight(t), 0);
    uint32_t flags = 0;
    if (CallService(g_App.level.findFreePointNear, &eye, &high, &low, person, c.second, &flags, &rec.sideState)) {
      *reach = c.first;
      return c.second;
    }
  }
  return -1;
}

// The nearest placed model nearer than the reach with a free line of fire to
// its box, or -1.
int32_t FindTargetModel(int32_t person, TurretRecord& rec, float reach) {
  const Person& p = *GetPerson(person);
  std::vector<std::pair<float, int32_t>> candidates;
  const auto& models = g_NakModels.models;
  for (size_t i = 0; i < models.size(); ++i) {
    if (!models[i].active) continue;
    const D3DXVECTOR3 d = D3DXVECTOR3(models[i].position) - Pos(p);
    const float distance = D3DXVec3Length(&d);
    if (distance < reach) candidates.emplace_back(distance, int32_t(i));
  }
  std::sort(candidates.begin(), candidates.end());
  for (const auto& c : candidates) {
    const NakModel& m = models[size_t(c.second)];
    D3DXVECTOR3 eye = Pos(p) + D3DXVECTOR3(0, HeadHeight(p) - 10.0f, 0);
    D3DXVECTOR3 low = D3DXVECTOR3(m.position) - D3DXVECTOR3(m.boundSize);
    D3DXVECTOR3 high = D3DXVECTOR3(m.position) + D3DXVECTOR3(m.boundSize);
    uint32_t flags = 0;
    if (CallService(g_App.level.findFreePointNear, &eye, &high, &low, person, -1, &flags, &rec.sideState))
      return c.second;
  }
  return -1;
}

// The model a turret aims at while its aimed-model byte is set, or null.
const NakModel* AimedModel(const Person& p) {
  if (!p.aimAtModel || p.aimModel < 0 || size_t(p.aimModel) >= g_NakModels.models.size()) return nullptr;
  return &g_NakModels.models[size_t(p.aimModel)];
}

// Where a turret's chase target stands: the aimed model's position while the
// aimed-model byte is set, else the person's.
D3DXVECTOR3 ChasePosition(const Person& p, int32_t target) {
  if (const NakModel* m = AimedModel(p)) return D3DXVECTOR3(m->position);
  const Person* t = GetPerson(target);
  return t ? Pos(*t) : Pos(p);
}

}  // namespace

bool IsTurretPerson(int32_t person) {
  const Person* p = person >= 0 && person < PERSON_TABLE_SIZE ? GetPerson(person) : nullptr;
  if (!p) return false;
  const int32_t k = PersonKind(*p);
  return k == KIND_TURRET || k == KIND_TURRET_B || p->turretFlag || TurretBonesOf[size_t(person)].turretFlag;
}

TurretRecord* TurretRecordOf(int32_t person) {
  if (!IsTurretPerson(person)) return nullptr;
  const int32_t i = TurretBonesOf[size_t(person)].record;
  return i >= 0 && size_t(i) < TurretRecords.size() ? &TurretRecords[size_t(i)] : nullptr;
}

void FreeTurretFlamethrowers() {
  TurretRecords.clear();
  for (TurretBones& b : TurretBonesOf) b.record = -1;
  TurretBeamMeasured = 0;
  TurretTestTaken = 0;
}

void InitTurretFlamethrowers() {
  FreeTurretFlamethrowers();
  for (int32_t i = 0; i < PERSON_TABLE_SIZE; ++i) {
    const Person* p = GetPerson(i);
    if (!p || !p->active || p->disabled || !IsTurretPerson(i)) continue;
    TurretRecord r;  // every field starts from its zero value
    r.person = i;
    r.spare = -1;
    r.tilt = CentredRandom(1.0f);
    r.aimPitch = CentredRandom(1.0f);
    r.aimYaw = CentredRandom(1.0f);
    r.yawRate = TURRET_YAW_RATE;
    r.flameEmitter = LoadEmitterReusingSlot(TurretFlameEmitterFile);
    // The two turret kinds' models turn their gun by bones: both follow the
    // yaw, and only the beam turret's follows the pitch (the flamethrower stays level).
    TurretBones& b = TurretBonesOf[size_t(i)];
    if (p->turretFlag) b.turretFlag = 1;  // the pose reads the flag from here
    const int32_t kind = PersonKind(*p);
    b.yawBone = uint8_t(kind == KIND_TURRET || kind == KIND_TURRET_B);
    b.pitchBone = uint8_t(kind == KIND_TURRET);
    b.record = int32_t(TurretRecords.size());
    TurretRecords.push_back(r);
  }
}

void ClearTurretBeamFlags() {
  if (!TurretBeamMeasured)
    for (TurretRecord& r : TurretRecords) r.beamMeasured = 0;
  TurretBeamMeasured = 0;
  if (!TurretTestTaken)
    for (TurretRecord& r : TurretRecords) r.doneMark = 0;
  TurretTestTaken = 0;
}

void UpdateTurretFlamethrowers(int32_t person) {
  TurretRecord* rec = TurretRecordOf(person);
  if (!rec) return;
  TurretRecord& r = *rec;
  Person& p = *GetPerson(person);
  const int32_t kind = PersonKind(p);
  if (p.disabled || p.hidden) return;
  // Nothing acts while the AI is switched off, the level's trigger switched
  // the turrets off, or the person sleeps or is frozen.
  const PersonCombatState& c = CombatState(person);
  if (DisableAI != 0 || g_TriggerActions.turretsOff || c.dormant || c.frozen) return;
  if (p.dead || p.health <= 0) {
    if (kind == KIND_TURRET_B) StopFlame(r);
    return;
  }
  // The muzzle and the flame's direction.
  D3DXVECTOR3 a, a2;
  MuzzlePoints(p, r, &a, &a2);
  r.flameDir = Unit(a2 - a);
  if (kind == KIND_TURRET_B && r.chaseTarget != -1) r.flameDir = Unit(ChasePosition(p, r.chaseTarget) - Pos(p));
  r.muzzle = a;
  if (kind == KIND_TURRET) DrawTurretBeam(a, a + r.flameDir * float(p.aiRange1), 1.0f, TURRET_BEAM_COLOUR, r);

  // Whom it faces and whom it holds.
  const D3DXVECTOR3 facing = TurnedX(p.yaw + r.aimYaw, r.tilt, -r.aimPitch);
  if (!r.doneMark && !TurretTestTaken) {
    float reach = 0;
    r.chaseTarget = FindTarget(person, facing, &reach);
    // Without an enemy nearer, the nearest placed model in line of fire
    // engages it (chase target 0 with the aimed-model byte set).
    p.aimAtModel = 0;
    const int32_t model = FindTargetModel(person, r, reach);
    if (model >= 0) {
      p.aimModel = model;
      p.aimAtModel = 1;
      r.chaseTarget = 0;
    }
  }
  if (!AimedModel(p) && !GetPerson(r.chaseTarget)) r.chaseTarget = -1;

  // The flame burns while a flamethrower holds a target.
  if (kind == KIND_TURRET_B && r.chaseTarget != -1)
    RestartFlame(person, r, a, r.flameDir);
  else
    StopFlame(r);

  const float now = g_FrameTiming.gameTime;
  if (r.chaseTarget == -1) {
    if (now - r.lastTargetTime > r.holdTime) {
      // Idle: the slow sweep, a full turn between the reversals.
      r.aimYaw += FrameStep * r.yawRate;
      if (r.aimYaw > D3DX_PI) r.yawRate = -std::fabs(r.yawRate);
      if (r.aimYaw < -D3DX_PI) r.yawRate = std::fabs(r.yawRate);
      r.aimPitch = 0;
      p.motionBase = 0;
      StartPersMotion(person, 0, 0, 0.2f, 0, 0, 0);
    } else {
      StartPersMotion(person, TURRET_FIRE_MOTION, 0, 0.2f, 0, 0, 0);
    }
  } else {
    r.lastTargetTime = now;
    r.holdTime = TURRET_HOLD_TIME;
    const NakModel* model = AimedModel(p);
    AimAlong(person, r, (model ? D3DXVECTOR3(model->position) : TargetPoint(r.chaseTarget)) - BodyCentre(p));
    StartPersMotion(person, TURRET_FIRE_MOTION, 0, 0.2f, 0, 0, 0);
  }
  if (kind == KIND_TURRET_B) r.aimPitch = 0;
}

D3DXVECTOR3 DrawTurretBeam(const D3DXVECTOR3& s, const D3DXVECTOR3& e, float width, uint32_t colour,
                           TurretRecord& r) {
  // Measured when it is this turret's turn, and always before its first draw.
  if ((!TurretBeamMeasured && !r.beamMeasured) || !r.beamKnown) {
    TurretBeamMeasured = 1;
    r.beamMeasured = 1;
    r.beamKnown = 1;
    D3DXVECTOR3 end = e, hit;
    if (CallService(g_App.level.segmentLevelHit, s, e, uint32_t(TURRET_BEAM_MASK), &hit)) end = hit;
    const D3DXVECTOR3 span = s - end;
    r.beamLength = D3DXVec3Length(&span);
  }
  return DrawWeaponBeam(s, r.flameDir, r.beamLength, false, width, colour, r.person);
}

void EmitTurretFlames(int32_t person) {
  TurretRecord* r = TurretRecordOf(person);
  if (!r || !GetEmitter(r->flameEmitter)) return;
  const uint32_t bound = GetEmitter(r->flameEmitter)->u32(emt::LiveBound);
  for (uint32_t i = 0; i < bound; ++i) FireEmitter(r->flameEmitter);
  // Flames that reach the main hero would call the hero's flame damage here;
  // it does nothing, so nothing is called.
}

int SetTurretFire(int32_t person, int on) {
  if (!IsTurretPerson(person)) return -1;
  StartPersMotion(person, on ? TURRET_FIRE_MOTION : 0, 0, 0.2f, 0, 0, 0);
  return 1;
}

int SetTurretAimAngles(int32_t person, float pitch, float yaw) {
  if (!IsTurretPerson(person)) return -1;
  Person& p = *GetPerson(person);
  TurretBones& b = TurretBonesOf[size_t(person)];
  b.bonePitch[0] = pitch;
  b.boneYaw[0] = yaw;
  const D3DXVECTOR3 dir = TurnedX(yaw + p.yaw, 0, -pitch);
  p.turretAimDir = Vec3(dir.x, dir.y, dir.z);
  return 1;
}

int GetTurretAimAngles(int32_t person, float* pitch, float* yaw) {
  if (!IsTurretPerson(person)) return -1;
  const TurretBones& b = TurretBonesOf[size_t(person)];
  *pitch = b.bonePitch[0];
  *yaw = b.boneYaw[0];
  return 1;
}

int SetTurretAim(int32_t person, const D3DXVECTOR3& point) {
  if (!IsTurretPerson(person)) return -1;
  TurretRecord* r = TurretRecordOf(person);
  TurretRecord scratch;  // a turret made after the level load has no record to keep the aim
  AimAlong(person, r ? *r : scratch, point - BodyCentre(*GetPerson(person)));
  return 1;
}

int TurretFlameThrower(int32_t person, bool on) {
  if (!IsTurretPerson(person)) return -1;
  TurretRecord* r = TurretRecordOf(person);
  if (!r) return 1;
  if (!on) {
    StopFlame(*r);
    return 1;
  }
  const Person& p = *GetPerson(person);
  D3DXVECTOR3 a, a2;
  MuzzlePoints(p, *r, &a, &a2);
  RestartFlame(person, *r, a, D3DXVECTOR3(p.turretAimDir.x, p.turretAimDir.y, p.turretAimDir.z));
  return 1;
}
