#include "Entity/Ability/PerceptionAb.h"

#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "Misc/ConfigNode.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysX/DebugQueues.h"
#include "PhysX/PhysXDebugRender.h"
#include "PhysX/RayCast.h"
#include "Render/Camera.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float NEAR_DISTANCE = 10.0f;
// Every group but 8, 13, 15, 21, 24 and 25: persons, vehicles and ragdoll parts do not block sight.
constexpr uint32_t SIGHT_GROUPS = 0xfcdf5effu;
constexpr int32_t FOUND_CORPSE_BRAIN = 16;
// The body points a ray goes to, in order, for a target other than the player.
constexpr int SIGHT_BODY_POINTS[] = {8, 1, 4, 5, 2, 3};
constexpr int TEST_BODY_POINT = 6;
constexpr float CAMERA_BASE_DROP = 150.0f;

D3DXPLANE Normalised(float a, float b, float c, float d) {
  const float length = std::sqrt(a * a + b * b + c * c);
  if (!(length > 0)) return D3DXPLANE(0, 0, 0, 0);
  return D3DXPLANE(a / length, b / length, c / length, d / length);
}

// The text as a float; false when it does not begin with a number.
bool ReadFloat(const std::string& text, float& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const float value = std::strtof(begin, &end);
  if (end == begin) return false;
  out = value;
  return true;
}

// A sense value, or the fallback when the text does not convert.
float SenseValue(const std::string& text, float fallback) {
  float value = fallback;
  return ReadFloat(text, value) ? value : fallback;
}

Vec3 PersonPosition(const CEntity* e) {
  const Person* p = e ? e->GetPers() : nullptr;
  return p ? p->position : Vec3(0, 0, 0);
}

// The role-playing and brain slots only ever hold those abilities; the test
// runs for every pair of entities each frame, so it skips the checked casts.
const CRpgAb* Rpg(const CEntity* e) { return static_cast<const CRpgAb*>(e->GetAbility(SLOT_RPG)); }
const CBrainAb* Brains(const CEntity* e) { return static_cast<const CBrainAb*>(e->GetAbility(SLOT_BRAIN)); }

// The health is read here first: a living target (the common case) needs no
// call; IsDead decides the rest.
inline bool Dead(const CEntity* e) {
  const CRpgAb* rpg = Rpg(e);
  return rpg && rpg->Param(RPG_HP).GetFloat() <= 0.0f && rpg->IsDead();
}

// The player's test point: a point high in his character controller's capsule
// (his feet, where the hero's mover keeps him, fall below a view frustum that
// looks level from a head 1.6 m up at a hero closer than about 1.3 m); without
// a controller the hero's mover position, else his person's position.
Vec3 PlayerPoint(const CEntity* player) {
  const auto* mover = player->Ability<CMoverAb>(SLOT_MOVER);
  if (const auto* post = player->Ability<CMoverPostUpdateAb>(SLOT_MOVER_POST_UPDATE); post && mover && mover->Capsule())
    return post->GetControllerPosition();
  D3DXVECTOR3 at;
  if (CallService(g_App.personsWorld.heroMoverPosition, &at)) return Vec3(at);
  return PersonPosition(player);
}

// "edebug" only: kept out of line so the sight test carries no drawing code.
__attribute__((noinline, cold)) void DrawSightRay(const Vec3& from, const Vec3& to, bool blocked) {
  drawVector2Point(from, to, blocked ? Vec3(1, 0, 0).ToARGB() : Vec3(1, 1, 0).ToARGB());
}

// Inlined into the body-point loop: the common answer, a clear first ray, pays
// for no extra call.
inline __attribute__((always_inline)) bool Clear(const Vec3& from, const Vec3& to) {
  const bool blocked = RayCastAnyBetween(from, to, NX_ALL_SHAPES, SIGHT_GROUPS);
  if (__builtin_expect(EntityDebug != 0, 0)) DrawSightRay(from, to, blocked);
  return !blocked;
}

}  // namespace

// ---------------------------------------------------------------------------
// PerceptionFrustum
// ---------------------------------------------------------------------------

PerceptionFrustum::PerceptionFrustum() {
  for (D3DXPLANE& p : planes) p = D3DXPLANE(0, 0, 0, 0);
  for (int i = 0; i < PLANE_LANES; ++i) planeA[i] = planeB[i] = planeC[i] = planeD[i] = 0;
  D3DXMatrixIdentity(&matrix);
  D3DXMatrixIdentity(&inverse);
}

void PerceptionFrustum::Build(const D3DXMATRIX& projection, const D3DXMATRIX& eye, float far) {
  auto column = [&](int j) {
    return D3DXPLANE(projection.m[0][j], projection.m[1][j], projection.m[2][j], projection.m[3][j]);
  };
  const D3DXPLANE c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
  auto add = [](const D3DXPLANE& p, const D3DXPLANE& q, float s) {
    return Normalised(p.a + s * q.a, p.b + s * q.b, p.c + s * q.c, p.d + s * q.d);
  };
  planes[0] = Normalised(c2.a, c2.b, c2.c, c2.d);  // near
  planes[1] = add(c3, c2, -1);                      // far
  planes[2] = add(c3, c0, 1);                       // left
  planes[3] = add(c3, c0, -1);                      // right
  planes[4] = add(c3, c1, -1);                      // top
  planes[5] = add(c3, c1, 1);                       // bottom
  matrix = eye;
  // A singular placement leaves nothing inside (the far distance is then 0).
  farDistance = D3DXMatrixInverse(&inverse, nullptr, &matrix) ? far : 0;
  for (int i = 0; i < PLANE_LANES; ++i) {
    // The two spare lanes hold a plane every point is inside.
    const D3DXPLANE p = i < 6 ? planes[i] : D3DXPLANE(0, 0, 0, 1);
    planeA[i] = p.a;
    planeB[i] = p.b;
    planeC[i] = p.c;
    planeD[i] = p.d;
  }
  affine = inverse._14 == 0 && inverse._24 == 0 && inverse._34 == 0 && inverse._44 == 1;
}

bool PerceptionFrustum::IsPointInside(const Vec3& point) const { return Inside(point); }

inline __attribute__((always_inline)) bool PerceptionFrustum::Inside(const Vec3& point) const {
  // The point taken into the frustum's frame (D3DXVec3TransformCoord written
  // out: the test runs for every pair of entities each frame). A placement
  // without projection has w exactly 1, so its division is skipped.
  const D3DXMATRIX& m = inverse;
#if defined(__SSE2__)
  // The rows of the inverse scaled and summed in the same order as one
  // coordinate at a time, so every lane holds the same value as the scalar
  // sums below: (lx, ly, lz, w).
  __m128 local = _mm_mul_ps(_mm_set1_ps(point.x), _mm_loadu_ps(&m._11));
  local = _mm_add_ps(local, _mm_mul_ps(_mm_set1_ps(point.y), _mm_loadu_ps(&m._21)));
  local = _mm_add_ps(local, _mm_mul_ps(_mm_set1_ps(point.z), _mm_loadu_ps(&m._31)));
  local = _mm_add_ps(local, _mm_loadu_ps(&m._41));
  if (!affine) local = _mm_div_ps(local, _mm_shuffle_ps(local, local, _MM_SHUFFLE(3, 3, 3, 3)));
  const __m128 x4 = _mm_shuffle_ps(local, local, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 y4 = _mm_shuffle_ps(local, local, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 z4 = _mm_shuffle_ps(local, local, _MM_SHUFFLE(2, 2, 2, 2));
  const __m128 squares = _mm_add_ss(_mm_add_ss(_mm_mul_ss(x4, x4), _mm_mul_ss(y4, y4)), _mm_mul_ss(z4, z4));
  if (_mm_cvtss_f32(squares) > farDistance * farDistance) return false;
  // Four planes at a time, with the same products and sums per plane as one
  // by one; a lane that is not above 0 (NaN included) is outside. The spare
  // lanes' planes hold every point inside.
  static_assert(PLANE_LANES == 8, "two groups of four planes");
  const __m128 zero = _mm_setzero_ps();
  __m128 low = _mm_mul_ps(_mm_loadu_ps(planeA), x4);
  __m128 high = _mm_mul_ps(_mm_loadu_ps(planeA + 4), x4);
  low = _mm_add_ps(low, _mm_mul_ps(_mm_loadu_ps(planeB), y4));
  high = _mm_add_ps(high, _mm_mul_ps(_mm_loadu_ps(planeB + 4), y4));
  low = _mm_add_ps(low, _mm_mul_ps(_mm_loadu_ps(planeC), z4));
  high = _mm_add_ps(high, _mm_mul_ps(_mm_loadu_ps(planeC + 4), z4));
  low = _mm_add_ps(low, _mm_loadu_ps(planeD));
  high = _mm_add_ps(high, _mm_loadu_ps(planeD + 4));
  return _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(low, zero), _mm_cmpgt_ps(high, zero))) == 0xf;
#else
  const float x = point.x, y = point.y, z = point.z;
  float lx = x * m._11 + y * m._21 + z * m._31 + m._41;
  float ly = x * m._12 + y * m._22 + z * m._32 + m._42;
  float lz = x * m._13 + y * m._23 + z * m._33 + m._43;
  if (!affine) {
    const float w = x * m._14 + y * m._24 + z * m._34 + m._44;
    lx /= w;
    ly /= w;
    lz /= w;
  }
  if (lx * lx + ly * ly + lz * lz > farDistance * farDistance) return false;
  bool inside = true;
  for (int i = 0; i < PLANE_LANES; ++i) inside &= planeA[i] * lx + planeB[i] * ly + planeC[i] * lz + planeD[i] > 0;
  return inside;
#endif
}

// ---------------------------------------------------------------------------
// CPerceptionAb
// ---------------------------------------------------------------------------

CPerceptionAb::CPerceptionAb() : CAbility("CPerceptionAb"), frustum(new PerceptionFrustum()) {
  D3DXMATRIX identity;
  SetEyeMatrix(*D3DXMatrixIdentity(&identity));
}

CPerceptionAb::~CPerceptionAb() { delete frustum; }

void CPerceptionAb::Init() {
  const Person* p = GetPers();
  eyeBone = p ? FindBoneByName("Bip01 Head", GetModel(p->modelIndex)) : -1;
}

void CPerceptionAb::Update() {
  if (!enabled) return;
  if (target) SetTarget(target);
  BuildViewFrustum();
  UpdateVisibleList();
}

void CPerceptionAb::Load(const ConfigNode* root) {
  const ConfigNode* section = root ? root->GetChild("PerceptionAb") : nullptr;
  if (!section) return;
  for (const ConfigNode* child : section->children) {
    TParam t;
    for (const ConfigAttribute* a : child->attributes) {
      if (a->name == "vertical") {
        t.vertical = SenseValue(a->value, 20.0f);
      } else if (a->name == "horizontal") {
        // An unreadable field of view keeps the default rather than halving it.
        if (!ReadFloat(a->value, t.horizontal)) {
          t.horizontal = 100.0f;
          LOG_MSG(3, "CPerceptionAb: \"horizontal\" of " + child->name + " is not a number: " + a->value);
        }
      } else if (a->name == "distance") {
        t.distance = SenseValue(a->value, 20.0f);
      } else if (a->name == "hear") {
        t.hear = SenseValue(a->value, 20.0f);
      } else if (a->name == "ignore_lighting") {
        const char* begin = a->value.c_str();
        char* end = nullptr;
        const unsigned long v = std::strtoul(begin, &end, 10);
        t.ignore_lighting = end != begin && v != 0;
      }
    }
    senses[child->name] = t;
  }
  defaults = TParam();
}

// Where a head looks, relative to the person's place: the head bone's turn away
// from its rest pose (its offset matrix times its posed matrix) applied to an
// eye whose z axis lies along the model's +x, the way a figure faces; the place
// is the bone's posed one. A head at rest looks where the person faces, a head
// turned by its animation looks where it is turned.
static D3DXMATRIX LookOfHead(const D3DXMATRIX& head, const Model* model, int32_t bone) {
  D3DXMATRIX look = head;
  if (model && bone >= 0 && size_t(bone) < model->bones.size())
    D3DXMatrixMultiply(&look, &model->bones[size_t(bone)].offsetMatrix, &head);
  D3DXMATRIX face;
  D3DXMatrixRotationY(&face, PI / 2);
  D3DXMatrixMultiply(&look, &face, &look);
  look._41 = head._41;
  look._42 = head._42;
  look._43 = head._43;
  return look;
}

void CPerceptionAb::Resync() {
  const Person* p = GetPers();
  if (!p || !p->animController) return;
  D3DXMATRIX eye;
  D3DXMatrixIdentity(&eye);
  if (eyeBone < 0) return SetEyeMatrix(eye);
  const PersAnimController* c = p->animController;
  if (!p->dead && size_t(eyeBone) < c->worldMatrices.size())
    eye = LookOfHead(c->worldMatrices[size_t(eyeBone)], GetModel(p->modelIndex), eyeBone);
  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, p->position.x, p->position.y, p->position.z);
  D3DXMatrixMultiply(&eye, &eye, &move);
  SetEyeMatrix(eye);
}

void CPerceptionAb::SetEntity(CEntity* owner) {
  entity = owner;
  BuildViewFrustum();
  const CEntityManager* m = owner ? owner->manager : nullptr;
  if (targetIsPlayer && m)
    target = m->GetPlayer();
  else
    target = m ? m->GetEntity(targetIndex) : nullptr;
}

void CPerceptionAb::SetTarget(CEntity* e) {
  target = e;
  if (!e) return;
  targetIndex = e->GetPersIndex();
  targetIsPlayer = e->manager && e->manager->GetPlayer() == e;
}

bool CPerceptionAb::IsVisible(const CEntity* e) const {
  for (const CEntity* v : visible)
    if (v == e) return true;
  return false;
}

const CPerceptionAb::TParam& CPerceptionAb::GetParams(const std::string& weaponGroup) const {
  auto it = senses.find(weaponGroup);
  return it == senses.end() ? defaults : it->second;
}

void CPerceptionAb::BuildViewFrustum() {
  const CRpgAb* rpg = entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  if (!rpg) return;
  const TParam& t = GetParams(rpg->weaponGroup);
  const float far = t.distance * 100.0f;
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, t.horizontal * PI / 180.0f, t.vertical / t.horizontal, NEAR_DISTANCE, far);
  D3DXMATRIX placed = eyeMatrix;
  if (target) {
    Vec3 angles;
    (PersonPosition(target) - PersonPosition(entity)).ToAngles(angles);
    D3DXMatrixRotationYawPitchRoll(&placed, angles.y + PI / 2, -angles.z, 0);
    const Vec3 eye = eyeBone >= 0 ? EyePosition() : PersonPosition(entity);
    placed._41 = eye.x;
    placed._42 = eye.y;
    placed._43 = eye.z;
  }
  frustum->Build(projection, placed, far);
  if (!EntityDebug) return;
  // The frustum's corners: the projection's unit cube taken back into the eye's frame.
  D3DXMATRIX unproject, inverse;
  if (!D3DXMatrixInverse(&inverse, nullptr, &projection)) return;
  D3DXMatrixMultiply(&unproject, &inverse, &placed);
  Vec3 corners[8];
  for (int k = 0; k < 8; ++k) {
    const D3DXVECTOR3 ndc(k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : 0.0f);
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &ndc, &unproject);
    corners[k] = world;
  }
  const uint32_t green = Vec3(0, 0.5f, 0).ToARGB();
  for (int k = 0; k < 8; ++k)
    for (int bit : {1, 2, 4})
      if (!(k & bit)) drawVector2Point(corners[k], corners[k | bit], green);
}

bool CPerceptionAb::CheckVisibility(CEntity* t, Vec3* seenPoint) {
  if (!t || !entity) return false;
  const bool targetDead = Dead(t);
  if (!targetDead) {
    if (t->hostilityGroup == entity->hostilityGroup) return false;
  } else {
    const CBrainAb* brains = Brains(entity);
    if (brains && !brains->HasBrainOfType(FOUND_CORPSE_BRAIN)) return false;
  }
  const bool isPlayer = t->player || (entity->manager && entity->manager->GetPlayer() == t);
  const Person* tp = t->GetPers();
  Vec3 point;
  if (isPlayer) {
    if (targetDead || Unvisible) return false;
    point = PlayerPoint(t);
  } else {
    if (!tp) return false;
    point = tp->keyBonePositions[TEST_BODY_POINT];
  }
  if (!frustum->Inside(point)) return false;
  const CRpgAb* mine = Rpg(entity);
  const CRpgAb* theirs = Rpg(t);
  if (mine && theirs) {
    // GetParams written out: the lookup is asked for every pair each frame.
    const auto found = senses.find(mine->weaponGroup);
    const TParam& s = found == senses.end() ? defaults : found->second;
    const float light = s.ignore_lighting ? 1.0f : theirs->Param(RPG_VISIBILITY).GetFloat();
    const float range = s.distance * light * 100.0f;
    if (range < 0 || range * range < (PersonPosition(entity) - PersonPosition(t)).LengthSq()) return false;
  }
  const Vec3& eye = EyePosition();
  bool seen = false;
  if (isPlayer) {
    const Vec3 cameraEye(g_Camera.eye);
    const Vec3 cameraBase = cameraEye - Vec3(0, CAMERA_BASE_DROP, 0);
    if (Clear(eye, cameraEye)) {
      point = cameraEye;
      seen = true;
    } else if (Clear(eye, cameraBase)) {
      point = cameraBase;
      seen = true;
    }
  } else {
    for (int k : SIGHT_BODY_POINTS)
      if (Clear(eye, tp->keyBonePositions[k])) {
        point = tp->keyBonePositions[k];
        seen = true;
        break;
      }
  }
  if (!seen) return false;
  if (seenPoint) *seenPoint = point;
  return true;
}

void CPerceptionAb::UpdateVisibleList() {
  visible.clear();
  const CEntityManager* m = entity ? entity->manager : nullptr;
  if (!m) return;
  for (int32_t index : m->ActiveList()) {
    CEntity* e = m->GetEntity(index);
    if (!e || e == entity || !e->IsBehaviorEnabled()) continue;
    if (!CheckVisibility(e)) continue;
    visible.push_back(e);
    if (EntityDebug) DebugDrawSphere(PersonPosition(e), 50, Vec3(1, 1, 0).ToARGB());
  }
}
