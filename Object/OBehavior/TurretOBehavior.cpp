/*
 * Aims a gun on a placed model's bone at the player and fires it. OnModelUpdated copies the bone's
 * matrix when the instance is animated; Update combines it with the local matrix, turns the aim by
 * a limited angle, queues the gun mesh and shoots when angle, line and timer all agree. Settings
 * come from LoadSettings, or from a saved block through Read and then Relink, which must load the
 * model slots again because they are not saved. Until a pose has arrived, Update uses the bone's
 * rest pose.
 */
#include "Object/OBehavior/TurretOBehavior.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "Combat/Bullets.h"
#include "Entity/Brain/Turret/AimAngles.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Control/GameMgr.h"
#include "Misc/ConfigNode.h"
#include "Misc/LogMgr.h"
#include "Misc/MathUtils.h"
#include "Misc/SettingsNumber.h"
#include "Object/OBehavior/ObjectBehaviorIo.h"
#include "PhysX/RayCast.h"
#include "Platform/MsRand.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Person.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegree = kPi / 180.0f;
constexpr float kAimRaise = 80.0f;
constexpr float kBulletSpeed = 300.0f;
constexpr int32_t kTurretToolId = 41;
constexpr uint32_t kLineGroups = 3;

// An absent key keeps `current`; a refused value (see SettingsNumber) gives `fallback`
// with an error row.
float Number(const ConfigNode& root, const std::string& file, const char* key, float current, float fallback,
             float lo, float hi) {
  const ConfigAttribute* a = root.GetAttribute(key);
  if (!a) return current;
  return SettingsNumber(a->value, fallback, lo, hi, file, key);
}

// The first three numbers of a list ("x y z" or "x, y, z"); with fewer, or
// one refused (see SettingsNumber), `out` stays and an error row names the key.
bool ReadTriple(const ConfigNode& root, const std::string& file, const char* key, Vec3* out) {
  const ConfigAttribute* a = root.GetAttribute(key);
  if (!a) return false;
  float v[3];
  const std::string& text = a->value;
  size_t at = 0;
  for (float& f : v) {
    // Skips any run of separators, so "1, 2, 3" and "1 2 3" read alike. With "1 2" the second
    // number ends at npos, the third search finds nothing and the empty part is refused.
    at = text.find_first_not_of(" ,\t;", at);
    const size_t end = at == std::string::npos ? at : text.find_first_of(" ,\t;", at);
    const std::string part = at == std::string::npos ? std::string() : text.substr(at, end - at);
    const std::string why = SettingsNumberProblem(part, -1.0e6f, 1.0e6f, &f);
    if (!why.empty()) {
      LOG_MSG(3, "The setting \"" + std::string(key) + "\" in \"" + file + "\" cannot be used: " +
                     (part.empty() ? std::string("it holds fewer than three numbers") : why));
      return false;
    }
    at = end;
  }
  *out = Vec3(v[0], v[1], v[2]);
  return true;
}

// `from` moved toward `to` by at most `step` along the shorter way round.
float TurnToward(float from, float to, float step) {
  // Brings the difference into -pi to pi. From 3.0 to -3.0 the plain difference is -6.0, but the
  // remainder is about 0.28, so the turn goes forward across pi.
  float diff = std::remainder(to - from, 2.0f * kPi);
  // Returns the goal itself, so the angle settles there instead of swinging round it.
  if (std::fabs(diff) <= step) return to;
  return from + (diff > 0 ? step : -step);
}

D3DXMATRIX RotationOnly(const D3DXMATRIX& m) {
  D3DXMATRIX r = m;
  // Only the translation goes; a scale held in the matrix stays.
  r._41 = r._42 = r._43 = 0;
  return r;
}

Vec3 Unit(const Vec3& v) {
  const float l = v.Length();
  // A zero vector has no direction; +x, the barrel's rest direction, stands in and the division by
  // zero is avoided.
  return l > 0 ? v / l : Vec3(1, 0, 0);
}

// Null for -1 and for an index past the list. The pointer leads into a vector, so it must not be
// kept beyond the current call.
NakModel* Instance(int32_t index) {
  auto& models = g_NakModels.models;
  return index >= 0 && size_t(index) < models.size() ? &models[size_t(index)] : nullptr;
}

}  // namespace

CTurretOBehavior::CTurretOBehavior(int32_t instanceIndex, const std::string& bone)
    : boneName(bone), instance(instanceIndex) {
  // Update multiplies these two matrices from its first step, perhaps before any settings or pose
  // have come in, so both start as identity.
  D3DXMatrixIdentity(&boneMatrix);
  D3DXMatrixIdentity(&settings.localMatrix);
  fireTimer.autoRestart = true;
  fireTimer.updateOnQuery = true;
  fireTimer.active = true;
}

bool CTurretOBehavior::LoadSettings(const std::string& fileName) {
  if (!SafeDataPath(fileName)) return false;
  std::unique_ptr<ConfigNode> root(LoadXmlConfig(fileName.c_str()));
  if (!root) return false;
  TTurretDesc& s = settings;
  ReadTriple(*root, fileName, "local_pos", &s.localPos);
  ReadTriple(*root, fileName, "local_rot", &s.localRot);
  // Each number is passed as its own fallback too, so an absent key and a refused value both leave
  // the field as it was.
  const struct {
    const char* key;
    float* field;
    float lo, hi;
  } numbers[] = {{"min_hor", &s.minHor, -360, 360},  {"max_hor", &s.maxHor, -360, 360},
                 {"min_vert", &s.minVert, -180, 180}, {"max_vert", &s.maxVert, -180, 180},
                 {"rof", &s.rof, 0, 1000},            {"damage", &s.damage, 0, 1.0e6f},
                 {"dps", &s.dps, 0, 1.0e6f},          {"deviation", &s.deviation, 0, 180}};
  for (const auto& n : numbers) *n.field = Number(*root, fileName, n.key, *n.field, *n.field, n.lo, n.hi);
  s.fxShift = Number(*root, fileName, "fx_shift", s.fxShift, s.fxShift, -1.0e5f, 1.0e5f);
  s.fxScale = Number(*root, fileName, "fx_scale", s.fxScale, s.fxScale, 0.0f, 1000.0f);
  if (const ConfigAttribute* a = root->GetAttribute("mesh")) s.mesh = a->value;
  if (const ConfigAttribute* a = root->GetAttribute("sound")) s.sound = a->value;
  if (const ConfigAttribute* a = root->GetAttribute("fx_mesh")) s.fxMesh = a->value;
  if (const ConfigAttribute* a = root->GetAttribute("notrace")) s.noTrace = a->value == "1";
  // Built from localRot and localPos, so it has to follow their reading; the rotation call
  // overwrites the whole matrix and the translation goes in last.
  D3DXMatrixRotationYawPitchRoll(&s.localMatrix, s.localRot.y, s.localRot.x, s.localRot.z);
  s.localMatrix._41 = s.localPos.x, s.localMatrix._42 = s.localPos.y, s.localMatrix._43 = s.localPos.z;
  // These two come last because they depend on the mesh names and on "rof" read above.
  LoadModels();
  ResetFireTimer();
  return true;
}

void CTurretOBehavior::LoadModels() {
  // The path is checked here because the names may also come from a saved block through Relink. An
  // empty name fails the check as well and gives -1, which Update takes as nothing to draw.
  settings.gunModel = SafeDataPath(settings.mesh) ? LoadMeshSlotEx(settings.mesh.c_str(), 0) : -1;
  settings.flashModel = SafeDataPath(settings.fxMesh) ? LoadMeshSlotEx(settings.fxMesh.c_str(), 0) : -1;
}

void CTurretOBehavior::ResetFireTimer() {
  // A rate of 0 (or below) gives an endless period: the turret never fires.
  fireTimer.expired = false;
  // A rate of 4 gives a period of 0.25 seconds.
  fireTimer.duration = settings.rof > 0 ? 1.0f / settings.rof : std::numeric_limits<float>::infinity();
  fireTimer.start = GetGameClock()->current;
}

void CTurretOBehavior::OnModelUpdated(int32_t index) {
  // The manager passes each notice to all its behaviors, so a turret has to pick out its own
  // instance.
  if (index != instance) return;
  const NakModel* placed = Instance(index);
  const Model* model = placed ? GetModel(placed->model) : nullptr;
  const int32_t bone = model ? FindBoneByName(boneName.c_str(), model) : -1;
  // When the bone or its matrix is missing, the last good matrix stays in use.
  if (bone < 0 || size_t(bone) >= model->boneMatrices.size()) return;
  // The matrices belong to the model, not to the placed instance, so they are copied while this
  // instance's notice is being handled.
  boneMatrix = model->boneMatrices[size_t(bone)];
  bonePosed = true;
}

// The bone's rest pose on the instance, for a turret whose instance has not
// been drawn yet.
bool CTurretOBehavior::RestBoneMatrix(D3DXMATRIX* out) const {
  const NakModel* placed = Instance(instance);
  const Model* model = placed ? GetModel(placed->model) : nullptr;
  int32_t bone = model ? FindBoneByName(boneName.c_str(), model) : -1;
  if (bone < 0) return false;
  D3DXMATRIX m = model->bones[size_t(bone)].bindMatrix;
  // Walks up the parents, multiplying each bind matrix on the right, to carry the bone into model
  // space. The guard ends the walk after 256 steps should the parent indexes form a loop.
  for (int32_t p = model->bones[size_t(bone)].parentIndex, guard = 0;
       p >= 0 && size_t(p) < model->bones.size() && guard < 256; p = model->bones[size_t(p)].parentIndex, ++guard)
    D3DXMatrixMultiply(&m, &m, &model->bones[size_t(p)].bindMatrix);
  D3DXMATRIX scale, turn, placement;
  // A scale of 0 on an axis counts as 1; otherwise the matrix would be flattened along it.
  D3DXMatrixScaling(&scale, placed->scale.x != 0 ? placed->scale.x : 1, placed->scale.y != 0 ? placed->scale.y : 1,
                    placed->scale.z != 0 ? placed->scale.z : 1);
  D3DXMatrixRotationY(&turn, model->baseYaw);
  placement = scale * NakModelWorld(*placed) * turn;
  *out = m * placement;
  return true;
}

bool CTurretOBehavior::Update() {
  const NakModel* placed = Instance(instance);
  if (placed && placed->destroyed) return true;
  CEntityManager* entities = manager ? manager->Owner() : nullptr;
  // Without an entity manager there is no player to look for, so the turret reports itself
  // finished and is deleted.
  if (!entities) return true;
  const CEntity* player = entities->GetPlayer();
  const Person* hero = player ? player->GetPers() : nullptr;
  // A missing player only suspends the turret: it stays in the list but neither turns, draws nor
  // fires.
  if (!hero) return false;
  // Repeated on each step until a pose arrives, so the gun keeps to the instance's current
  // placement. On failure boneMatrix is left unchanged.
  if (!bonePosed) RestBoneMatrix(&boneMatrix);

  const GameClock* clock = GetGameClock();
  // Row vectors: the left matrix applies first, so the local offset is taken within the bone's
  // frame.
  const D3DXMATRIX w = settings.localMatrix * boneMatrix;
  const Vec3 origin(w._41, w._42, w._43);
  const Vec3 target = Vec3(hero->position) + Vec3(0, kAimRaise, 0);
  D3DXMATRIX inverse;
  const D3DXMATRIX rotation = RotationOnly(w);
  // The inverse takes the world direction to the target into the turret's own frame, where the
  // limits and aim are measured. A matrix that cannot be inverted is replaced by identity.
  if (!D3DXMatrixInverse(&inverse, nullptr, &rotation)) D3DXMatrixIdentity(&inverse);
  const Vec3 toTarget = Unit(TransformNormal(target - origin, inverse));

  // Desired angles relative to the rest direction (local +x), radians.
  float wantYaw = 0, wantPitch = 0;
  ComputeAimAngles(Vec3(1, 0, 0), toTarget, &wantYaw, &wantPitch);
  // Going past any one limit sends both angles to 0, so the gun swings back to rest instead of
  // stopping at the edge. With maxHor 10, a wanted yaw of 12 degrees gives yaw 0 and pitch 0.
  if (wantYaw / kDegree < settings.minHor || wantYaw / kDegree > settings.maxHor ||
      wantPitch / kDegree < settings.minVert || wantPitch / kDegree > settings.maxVert)
    wantYaw = wantPitch = 0;
  float yaw = 0, pitch = 0;
  // The present angles are worked out from aim, so that one saved vector is enough to resume the
  // turn.
  ComputeAimAngles(Vec3(1, 0, 0), aim, &yaw, &pitch);
  // The largest turn in this frame, in radians: 40 degrees a second over 0.025 seconds is 1
  // degree. Yaw and pitch each get the full step.
  const float step = clock->frameDelta * settings.dps * kDegree;
  yaw = TurnToward(yaw, wantYaw, step);
  pitch = TurnToward(pitch, wantPitch, step);

  D3DXMATRIX aboutZ, aboutY;
  D3DXMatrixRotationZ(&aboutZ, pitch);
  D3DXMatrixRotationY(&aboutY, yaw);
  // Pitch about z comes first and yaw about y second, both starting from the rest direction +x.
  const D3DXMATRIX r = aboutZ * aboutY;
  aim = TransformNormal(Vec3(1, 0, 0), r);
  const D3DXMATRIX gun = r * w;
  if (settings.gunModel != -1) {
    ModelDrawRequest request;
    request.modelIndex = settings.gunModel;
    request.world = gun;
    ModelDrawQueue().push_back(request);
  }

  D3DXMATRIX spreadY, spreadX;
  D3DXMatrixRotationY(&spreadY, float(ms_rand() % 2 - 1) * kDegree);
  D3DXMatrixRotationX(&spreadX, float(ms_rand() % 2 - 1) * kDegree);
  const Vec3 shot = TransformNormal(TransformNormal(TransformNormal(aim, w), spreadY), spreadX);
  // r has no translation, so this is the same point as origin however the barrel is turned.
  const Vec3 muzzle(gun._41, gun._42, gun._43);
  // The ray runs along the shot with its spread and ends at the target's distance, so things
  // behind the player do not block it.
  lineClear = settings.noTrace ||
              !RayCastAny(muzzle, Unit(shot), muzzle.Distance(target), kLineGroups, NX_ALL_SHAPES);

  const Vec3 barrel = Unit(TransformNormal(Vec3(1, 0, 0), gun));
  const Vec3 toMuzzleTarget = Unit(target - muzzle);
  // Rounding can bring the dot product of two unit vectors slightly above 1, where acos gives NaN;
  // the clamp prevents that.
  const float angle = std::acos(std::clamp(barrel.Dot(toMuzzleTarget), -1.0f, 1.0f)) / kDegree;
  // The timer stands last so that it is queried only when the angle and the line already allow a
  // shot.
  if (angle < settings.deviation && lineClear && fireTimer.IsExpired()) {
    if (!settings.sound.empty() && SafeDataPath(settings.sound))
      if (AudioHelper* audio = AudioHelper::Get()) audio->PlayAtPosition(settings.sound, muzzle, true);
    SpawnBullet(D3DXVECTOR3(muzzle.x, muzzle.y, muzzle.z), D3DXVECTOR3(shot.x, shot.y, shot.z), kBulletSpeed,
                settings.damage, -1, 0, nullptr, kTurretToolId, 0.0f, 1.0f);
    if (settings.flashModel != -1) {
      D3DXMATRIX scale, shift;
      D3DXMatrixScaling(&scale, settings.fxScale, settings.fxScale, settings.fxScale);
      D3DXMatrixTranslation(&shift, settings.fxShift, 0, 0);
      ModelDrawRequest request;
      request.modelIndex = settings.flashModel;
      // Scaled first, then moved along the barrel's x axis, then placed with the gun; fxShift is
      // therefore not multiplied by fxScale.
      request.world = scale * shift * gun;
      ModelDrawQueue().push_back(request);
    }
    // Only the first shot is logged. The count is not saved, so a loaded turret logs its first
    // shot again.
    if (shots++ == 0)
      LOG_MSG(2, "Object turret on placed model [" + std::to_string(instance) + "] bone [" + boneName + "] fires");
  }
  return false;
}

void CTurretOBehavior::Relink(CObjectBehaviorManager* owner) {
  manager = owner;
  // The block holds mesh names but no slots, so the slots are looked up again.
  LoadModels();
  // The loaded timer keeps its period under way (a saved game loads back to
  // the same state); only its length follows the rate, so that "rof" 0 never
  // fires whatever the block held.
  fireTimer.duration = settings.rof > 0 ? 1.0f / settings.rof : std::numeric_limits<float>::infinity();
}

// Read must take the fields in exactly this order. The model slots, bonePosed and shots are left
// out: Relink finds the slots again and Read sets bonePosed.
void CTurretOBehavior::Write(BehaviorWriter& out) const {
  CObjectBehavior::Write(out);
  const TTurretDesc& s = settings;
  out.M4(boneMatrix), out.Str(boneName), out.Bool(lineClear), out.Timer(fireTimer);
  out.V3(s.localPos), out.V3(s.localRot);
  for (float f : {s.minHor, s.maxHor, s.minVert, s.maxVert, s.rof, s.damage, s.dps, s.deviation}) out.F32(f);
  out.Str(s.mesh), out.Str(s.sound), out.Str(s.fxMesh);
  out.F32(s.fxShift), out.F32(s.fxScale), out.Bool(s.noTrace), out.M4(s.localMatrix);
  out.V3(aim), out.I32(instance);
}

void CTurretOBehavior::Read(BehaviorReader& in) {
  CObjectBehavior::Read(in);
  TTurretDesc& s = settings;
  boneMatrix = in.M4(), boneName = in.Str(), lineClear = in.Bool(), fireTimer = in.Timer();
  s.localPos = in.V3(), s.localRot = in.V3();
  for (float* f : {&s.minHor, &s.maxHor, &s.minVert, &s.maxVert, &s.rof, &s.damage, &s.dps, &s.deviation})
    *f = in.F32();
  s.mesh = in.Str(), s.sound = in.Str(), s.fxMesh = in.Str();
  s.fxShift = in.F32(), s.fxScale = in.F32(), s.noTrace = in.Bool(), s.localMatrix = in.M4();
  aim = in.V3();
  // The upper end is left open here; an index past the model list makes Instance return null
  // later.
  instance = in.Range(-1, INT32_MAX, "a turret's placed model");
  bonePosed = true;  // the saved bone matrix stands until the instance is drawn again
}
