// Muzzle flashes, weapon drawing at a shot, the fire hold, beams and the radar.
#include "Combat/WeaponMuzzle.h"

#include <cmath>

#include "Combat/Casings.h"
#include "Combat/CombatUpdate.h"
#include "Combat/FloatingPersons.h"
#include "Combat/TurretPersons.h"
#include "Effects/Emitters.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "load3d/LevelCollision.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/PersonImage.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSlide.h"
#include "PersonsWorld/ModelRender.h"
#include "tools/ToolEffects.h"
#include "tools/WeaponSlots.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"
#include "load3d/LoadingScreen.h"

// Keeps the shot state of each person and turns it into flashes, lights, emitters and casings at
// the weapon. StartMuzzleFlash and AddMuzzleRequest only record; DrawPersonPassWeapons later runs
// the person's updates and then DrawPersWeapons, which hangs the effects on the hand bone and
// moves the waiting bullets to the muzzle. Bone matrices are relative to the person, so an origin
// is added to get world points. The fire hold, the weapon beam and the radar work apart from that
// path, though the beam picks its bone with the same helpers.
std::array<PersonMuzzle, PERSON_TABLE_SIZE> PersonMuzzles;
namespace {
// Game time in milliseconds (the renderer's world time).
float MuzzleClock() { return g_FrameTiming.gameTime * 1000.0f; }
}  // namespace

namespace {

constexpr uint32_t kFlashLightColour = 0xFFA59A73u;
constexpr uint32_t kAlwaysLitColour = 0xFFC08040u;
constexpr int32_t kGrenadeSustainTool = 9931;



// The persons' table has a fixed size, so an index outside it gives null and callers must test the
// result before use.
PersonMuzzle* MuzzleOf(int32_t person) {
  return person >= 0 && person < PERSON_TABLE_SIZE ? &PersonMuzzles[size_t(person)] : nullptr;
}

D3DXVECTOR3 Transform(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

// Rx(angle X + roll) . Ry . Rz . T(offset) . bone.
D3DXMATRIX FlashMatrix(const WeaponPart& part, float roll, const D3DXMATRIX& bone) {
  const D3DXVECTOR3 a = part.vec3(wpart::FlashAngles), o = part.vec3(wpart::FlashOffset);
  D3DXMATRIX rx, ry, rz, t;
  D3DXMatrixRotationX(&rx, D3DXToRadian(a.x) + roll);
  D3DXMatrixRotationY(&ry, D3DXToRadian(a.y));
  D3DXMatrixRotationZ(&rz, D3DXToRadian(a.z));
  D3DXMatrixTranslation(&t, o.x, o.y, o.z);
  // Factors apply from left to right, so the roll turns the model about its own X axis before it
  // is moved. The rotations come before the translation, so the result's translation row is just
  // the flash offset carried by the bone: the muzzle point does not depend on the roll or the
  // angles.
  return rx * ry * rz * t * bone;
}

// The flash model drawn once, unanimated, at a world matrix.
void DrawFlashModel(int32_t index, const D3DXMATRIX& matrix, const D3DXVECTOR3& origin) {
  D3DXMATRIX place;
  D3DXMatrixTranslation(&place, origin.x, origin.y, origin.z);
  DrawModelOnce(index, matrix * place, D3DXVECTOR3(matrix._41, matrix._42, matrix._43) + origin, 0);
}

// Every waiting bullet whose slot still holds it starts at the muzzle; the
// requests are emptied.
void FillMuzzleRequests(PersonMuzzle& m, const D3DXVECTOR3& muzzle) {
  for (BulletHandle& h : m.requests) {
    if (Vec3* at = BulletPosition(h)) *at = Vec3(muzzle);
    // The entry is emptied even when its bullet is gone, so a request is served once at most and
    // cannot move a later bullet.
    h = BulletHandle{};
  }
}

// The flash, the muzzle requests and the light at the muzzle.
void ShowFlash(int32_t person, PersonMuzzle& m, int32_t model, const D3DXMATRIX& flash, const D3DXVECTOR3& origin) {
  DrawFlashModel(model, flash, origin);
  const D3DXVECTOR3 muzzle = D3DXVECTOR3(flash._41, flash._42, flash._43) + origin;
  FillMuzzleRequests(m, muzzle);
  // A person whose script put its shoot light out flags the light (a spot
  // with no cone: it lights nothing).
  const uint8_t off = person >= 0 ? ScriptStateOf(person).shootLightOff : 0;
  AddDynamicLight(muzzle, 300.0f + Centred() * 50.0f, kFlashLightColour, 0, off, 0, 0, nullptr, person, 0);
}

// A muzzle emitter placed on the bone and restarted; true when it runs.
bool PlaceMuzzleEmitter(int32_t slot, const D3DXVECTOR3& point, const D3DXVECTOR3& aimPoint, const D3DXMATRIX& bone,
                        const D3DXVECTOR3& origin, bool run) {
  EmitterInstance* e = GetEmitter(slot);
  if (!e) return false;
  // Finished is set before the run test, so a call with run false is what stops an emitter whose
  // time is over.
  e->setU8(emt::Finished, 1);
  if (!run) return false;
  const D3DXVECTOR3 at = Transform(point, bone) + origin;
  // Both points go through the same bone and origin, so only the direction between them is left.
  // The stored velocity gives the speed: a velocity of length 5 is turned but keeps length 5.
  const D3DXVECTOR3 dir = Unit(Transform(aimPoint, bone) + origin - at);
  const D3DXVECTOR3 v = e->vec3(emt::Velocity);
  e->setVec3(emt::Position, at);
  e->setVec3(emt::Velocity, dir * D3DXVec3Length(&v));
  e->setU8(emt::Finished, 0);
  e->setU8(emt::Active, 1);
  e->setU8(emt::Active + 1, 0);
  e->setU8(emt::AlwaysDraw, 1);
  e->setU8(emt::OwnerVisible, 1);
  e->setU32(emt::Continuous, 1);
  return true;
}

const std::vector<D3DXMATRIX>* BoneMatrices(const Person& p) {
  return p.animController ? &p.animController->worldMatrices : nullptr;
}
const D3DXMATRIX* BoneMatrix(const Person& p, int32_t bone) {
  // A null controller, a negative bone and a bone past the end of the matrices all give null, so
  // callers can pass a bone number straight from a weapon part.
  const std::vector<D3DXMATRIX>* m = BoneMatrices(p);
  return m && bone >= 0 && size_t(bone) < m->size() ? &(*m)[size_t(bone)] : nullptr;
}

// Kinds 42-44: the person's own parts; the first drawn flash ends the frame.
void DrawOwnParts(int32_t person, Person& p, PersonMuzzle& m, const D3DXVECTOR3& origin, float now) {
  for (int i = 0; i < 2; ++i) {
    MuzzleState& s = m.parts[size_t(i)];
    if (!s.flashActive) continue;
    WeaponPart part;
    if (p.modelIndex == -1 || !PersonOwnPart(p, i, &part)) {
      s.flashActive = 0;
      continue;
    }
    // Both values are in milliseconds. With a FlashTime of 50, a shot at 12500 is still drawn at
    // 12549 and ends at 12550.
    if (now - s.shotTime >= float(part.u32(wpart::FlashTime))) {
      s.flashActive = 0;
      continue;
    }
    const D3DXMATRIX* bone = BoneMatrix(p, part.i32(wpart::HoldBone));
    // A missing matrix skips the part but leaves its flash live, so it can still appear in a later
    // frame before its time runs out.
    if (!bone) continue;
    ShowFlash(person, m, part.flashModel, FlashMatrix(part, s.flashRoll, *bone), origin);
    return;
  }
}

int32_t HoldBoneOf(const Person& p, const Model& model) {
  // With slotActive set, hand kind 1 uses the left hand and kind 3 does so only on event code 9.
  // Without it, event code 9 or person kind 31 selects the left hand. The rest use the right.
  const bool second = p.slotActive ? (p.handKind == 1 || (p.handKind == 3 && p.lastEventCode == 9))
                                   : (p.lastEventCode == 9 || PersonKind(p) == 31);
  if (p.slotActive && p.handKind == 2) return model.rightHandBone;
  return second ? model.leftHandBone : model.rightHandBone;
}

}  // namespace

const D3DXMATRIX* PersonBoneMatrix(const Person& p, int32_t bone) { return BoneMatrix(p, bone); }

bool PersonOwnPart(const Person& p, int part, WeaponPart* out) {
  if (!HasOwnWeaponParts(p) || part < 0 || part > 1) return false;
  const ExtraModel& e = p.extraModels[part];
  // The extra model is encoded into the byte layout of a tool's part, so the same wpart offsets
  // read both. The copy is limited to the smaller size, and the emitters are set to -1 because an
  // own part brings none.
  const std::vector<uint8_t> image = EncodeExtraModel(e, WEAPON_PART_SIZE);
  std::copy(image.begin(), image.begin() + std::min(image.size(), WEAPON_PART_SIZE), out->bytes.begin());
  out->flashModel = e.modelIndex;
  out->emitter1 = out->emitter2 = -1;
  // The output is already filled when this returns false for a part without a flash;
  // StartMuzzleFlash relies on that and reads the fields itself.
  return out->u8(wpart::Flash) != 0;
}

float FlashRoll(uint8_t randomRoll, uint32_t rollStep) {
  if (!randomRoll) return 0.0f;
  // A whole number from 0 to 100 is multiplied by the step in degrees. With a step of 90 and a
  // random value of 16384, the number is 50 and the roll 4500 degrees, which is 12 full turns and
  // 180 degrees, so the flash stays on quarter turns.
  if (rollStep != 0)
    return D3DXToRadian(std::floor(float(ms_rand()) / 32767.0f * 100.0f) * float(rollStep));
  return Centred() * 6.28f;
}

void StartMuzzleFlash(int32_t person, bool secondary, int32_t toolId) {
  Person* p = GetPerson(person);
  PersonMuzzle* m = MuzzleOf(person);
  if (!p || !m) return;
  WeaponPart own;
  const WeaponPart* part = nullptr;
  const bool ownParts = HasOwnWeaponParts(*p);
  // Own parts take precedence, and toolId is then ignored.
  if (ownParts) {
    PersonOwnPart(*p, secondary ? 1 : 0, &own);
    part = &own;
  } else if (const ToolDesc* tool = FindTool(toolId)) {
    part = &tool->parts[secondary ? 1 : 0];
  }
  if (!part) return;
  MuzzleState& s = m->parts[secondary ? 1 : 0];
  // The casing is marked before the flash test below, so a tool's part without a flash can still
  // throw casings. While the hero's zoom angle is not 0, tool shots mark none, whoever fires.
  if (part->u8(wpart::CasingCount) != 0 && (ownParts || g_HeroZoom.angle == 0.0f))
    s.casingPending = 1;
  if (!part->u8(wpart::Flash)) return;
  s.flashActive = 1;
  s.shotTime = MuzzleClock();
  // The roll is drawn once per shot and stored, so the flash keeps its angle over all the frames
  // it is shown. A new shot during a flash restarts its time and draws a new roll.
  s.flashRoll = FlashRoll(part->u8(wpart::FixedRoll), part->u32(wpart::RollStep));
}

bool PersonMuzzlePoint(int32_t person, bool secondary, int32_t toolId, D3DXVECTOR3* out) {
  const Person* p = GetPerson(person);
  const PersonMuzzle* m = MuzzleOf(person);
  const ToolDesc* tool = FindTool(toolId);
  const Model* model = p ? GetModel(p->modelIndex) : nullptr;
  if (!m || !tool || !model) return false;
  const int32_t bone = HoldBoneOf(*p, *model);
  // Without a model attached to the hold bone there is no weapon in that hand, and the output is
  // left untouched.
  if (bone < 0 || bone >= PERSON_BONE_SLOTS || p->attachedModels[bone] == -1) return false;
  const D3DXMATRIX* b = BoneMatrix(*p, bone);
  if (!b) return false;
  const int part = secondary ? 1 : 0;
  const D3DXMATRIX at = FlashMatrix(tool->parts[size_t(part)], m->parts[size_t(part)].flashRoll, *b);
  *out = D3DXVECTOR3(at._41 + p->position.x, at._42 + p->position.y, at._43 + p->position.z);
  return true;
}

bool PersonWeaponPoint(int32_t person, D3DXVECTOR3* point, D3DXVECTOR3* direction) {
  const Person* p = GetPerson(person);
  const PersonMuzzle* m = MuzzleOf(person);
  const Model* model = p ? GetModel(p->modelIndex) : nullptr;
  if (!m || !model || p->handSlots[2][1] == 0) return false;
  const ToolDesc* tool = FindTool(p->handSlots[2][0]);
  if (!tool || !tool->parts[0].u8(wpart::Flash)) return false;
  const int32_t bone = HoldBoneOf(*p, *model);
  if (bone < 0 || bone >= PERSON_BONE_SLOTS || p->attachedModels[bone] == -1) return false;
  const D3DXMATRIX* b = BoneMatrix(*p, bone);
  if (!b) return false;
  const WeaponPart& part = tool->parts[0];
  const D3DXVECTOR3 origin(p->position.x, p->position.y, p->position.z);
  const D3DXMATRIX muzzle = FlashMatrix(part, m->parts[0].flashRoll, *b);
  *point = D3DXVECTOR3(muzzle._41, muzzle._42, muzzle._43) + origin;
  // The second point: the aim offset added to the muzzle offset, on the same bone.
  const D3DXVECTOR3 ahead = Transform(part.vec3(wpart::FlashOffset) + part.vec3(wpart::Emitter1Aim), *b) + origin;
  const D3DXVECTOR3 along = ahead - *point;
  // With a zero aim offset the two points coincide and direction keeps the caller's value, so the
  // caller should set it beforehand even though the function returns true.
  if (D3DXVec3Length(&along) > 0) *direction = Unit(along);
  return true;
}

bool DrawnMuzzlePoint(int32_t person, bool secondary, int32_t toolId, D3DXVECTOR3* out) {
  const PersonMuzzle* m = MuzzleOf(person);
  const ToolDesc* tool = FindTool(toolId);
  if (!m || !tool || m->lastDraw.count == 0) return false;
  const int part = secondary ? 1 : 0;
  // The matrix and origin saved by the last DrawPersWeapons are used here, not the current bones,
  // so the point matches the weapon as drawn even if the animation has moved on. PersonMuzzlePoint
  // reads the current pose instead.
  const D3DXMATRIX at = FlashMatrix(tool->parts[size_t(part)], m->parts[size_t(part)].flashRoll, m->lastDraw.hold);
  *out = D3DXVECTOR3(at._41, at._42, at._43) + m->lastDraw.origin;
  return true;
}

void AddMuzzleRequest(int32_t person, const BulletHandle& handle) {
  PersonMuzzle* m = MuzzleOf(person);
  if (!m) return;
  // A negative slot marks a free entry. When all entries are taken the handle is dropped, and the
  // next flash does not move that bullet.
  for (BulletHandle& h : m->requests)
    if (h.slot < 0) {
      h = handle;
      return;
    }
}

// Returns 1 when the motion may go on, 0 when the button was released and the shot timer cleared,
// and 2 when a grenade's end motion was started. Persons other than the two heroes get 1.
int CheckHeroFireHold(int32_t person) {
  Person* p = GetPerson(person);
  if (!p || (person != MainHeroIndex && person != SecondHeroIndex)) return 1;
  const uint32_t motion = p->trackA.motion;
  const int32_t tool = PersonWeaponTool(*p);
  const auto held = [](int action) { return CallService(g_App.app.actionDown, action); };
  // Only the first motion of a group can lead into the end motion, and only with a grenade tool.
  // Releasing fire in motion 98 with a grenade starts motion 100 and gives 2; in motion 99 it
  // gives 0, and the caller then clears the timer.
  const auto endMotion = [&](uint32_t armed, uint32_t end) {
    if (motion == armed && IsGrenadeTool(tool)) {
      StartPersMotion(person, end, 1, 0.5f, 0, 0, 0);
      return 2;
    }
    return 0;
  };
  switch (motion) {
    case 98: case 99: case 100: case 226: case 227: case 228:
      if (held(HERO_ACTION_FIRE)) return 1;
      if (endMotion(98, 100) == 2) return 2;
      g_HeroWeapon.shotTimer = 0;
      return 0;
    case 101: case 102: case 103: case 229: case 230: case 231:
      if (held(HERO_ACTION_STRIKE)) {
        // This tool has its shot timer put back to 0 on each call while the button is held, not
        // just on release.
        if (tool == kGrenadeSustainTool) g_HeroWeapon.shotTimer = 0;
        return 1;
      }
      if (endMotion(101, 103) == 2) return 2;
      g_HeroWeapon.shotTimer = 0;
      return 0;
    default:
      return 1;
  }
}

void DrawPersWeapons(int32_t person, const D3DXVECTOR3& origin) {
  Person* pp = GetPerson(person);
  PersonMuzzle* m = MuzzleOf(person);
  if (!pp || !m) return;
  Person& p = *pp;
  const float now = MuzzleClock();
  if (HasOwnWeaponParts(p)) return DrawOwnParts(person, p, *m, origin, now);

  // The first muzzle emitters of the tools in hand stop unless a shot restarts them.
  for (int entry : {4, 2})
    if (p.handSlots[entry][0] != 0 && p.handSlots[entry][1] != 0)
      if (const ToolDesc* t = FindTool(p.handSlots[entry][0]))
        for (const WeaponPart& part : t->parts)
          if (EmitterInstance* e = GetEmitter(part.emitter1)) e->setU8(emt::Finished, 1);
  const int entry = p.lastEventCode == 9 ? 4 : 2;
  const int32_t toolId = p.handSlots[entry][1] != 0 ? p.handSlots[entry][0] : 0;
  const Model* model = GetModel(p.modelIndex);
  if (!model) return;
  const int32_t bone = HoldBoneOf(p, *model);
  if (bone < 0 || bone >= PERSON_BONE_SLOTS) return;
  const D3DXMATRIX* b = BoneMatrix(p, bone);
  // The record is written before any flash test, so DrawnMuzzlePoint has a hand matrix even when
  // this person has not fired.
  if (b) {
    WeaponDrawRecord& d = m->lastDraw;
    ++d.count;
    d.flashLive = m->parts[0].flashActive;
    d.hold = *b;
    d.origin = origin;
  }
  const ToolDesc* tool = FindTool(toolId);
  for (int i = 0; i < 2; ++i) {
    MuzzleState& s = m->parts[size_t(i)];
    if (!s.flashActive && !s.casingPending && toolId != TOOL_ALWAYS_LIT) continue;
    if (p.attachedModels[bone] == -1 || !b || !tool) {
      // With no weapon, bone matrix or tool to show it on, the shot is discarded, so it does not
      // appear late once a weapon is back in the hand.
      s.flashActive = s.casingPending = 0;
      continue;
    }
    const WeaponPart& part = tool->parts[size_t(i)];
    if (s.casingPending) {
      // Cleared before the loop, so one shot throws its casings in a single frame however long the
      // flash lasts.
      s.casingPending = 0;
      const D3DXVECTOR3 from = Transform(part.vec3(wpart::CasingPoint), *b) + origin;
      const D3DXVECTOR3 target = Transform(part.vec3(wpart::CasingTarget), *b) + origin;
      for (uint8_t n = 0; n < part.u8(wpart::CasingCount); ++n) {
        const D3DXVECTOR3 to = target + D3DXVECTOR3(Centred() * 5.0f, Centred() * 10.0f, Centred() * 5.0f);
        SpawnCasing(from, to, part.f32(wpart::CasingSpeed) + Centred() * 4.0f, part.u8(wpart::CasingKind), person);
      }
    }
    const bool always = toolId == TOOL_ALWAYS_LIT;
    if (!always && !s.flashActive) continue;
    const float age = now - s.shotTime;
    // Each emitter has its own running time, counted from the shot, and may outlast the flash
    // model; the always-lit tool keeps both running whatever the age.
    const bool run1 = PlaceMuzzleEmitter(part.emitter1, part.vec3(wpart::Emitter1Point),
                                         part.vec3(wpart::Emitter1Point) + part.vec3(wpart::Emitter1Aim), *b, origin,
                                         always || age < float(part.u32(wpart::Emitter1Time)));
    const bool run2 = PlaceMuzzleEmitter(part.emitter2, part.vec3(wpart::Emitter2Point),
                                         part.vec3(wpart::Emitter2Point) + part.vec3(wpart::Emitter2Aim), *b, origin,
                                         always || age < float(part.u32(wpart::Emitter2Time)));
    if (run2) {
      // The smoke drifts along the camera's yaw.
      EmitterInstance* e = GetEmitter(part.emitter2);
      const D3DXVECTOR3 v = e->vec3(emt::Velocity);
      const float yaw = g_Camera.viewYaw;
      // Only the direction is replaced and the speed is kept: at yaw 0 the smoke moves along +Z as
      // fast as before.
      e->setVec3(emt::Velocity, D3DXVECTOR3(std::sin(yaw), 0, std::cos(yaw)) * D3DXVec3Length(&v));
    }
    if (!always && age >= float(part.u32(wpart::FlashTime))) {
      // The flag outlives the flash while an emitter still runs, because clearing it would skip
      // this part and leave nothing to place or stop the emitter here. With a FlashTime of 50 and
      // an Emitter2Time of 400, the model and light end at 50 and the flag falls at the first draw
      // from 400 on.
      if (!run1 && !run2) s.flashActive = 0;
      continue;
    }
    const D3DXMATRIX flash = FlashMatrix(part, s.flashRoll, *b);
    if (!always) {
      ShowFlash(person, *m, part.flashModel, flash, origin);
      // Leaving here means the second part gets no flash, emitter or casing in this frame; its
      // flags stay set for a later one.
      return;
    }
    // The always-lit tool gets a light at the muzzle but no flash model.
    AddDynamicLight(D3DXVECTOR3(flash._41, flash._42, flash._43) + origin, 250.0f + Centred() * 50.0f,
                    kAlwaysLitColour, 0, 0, 0, 0, nullptr, person, 0);
    return;
  }
}

void DrawPersonPassWeapons(int32_t person, const D3DXVECTOR3& origin) {
  const Person* p = GetPerson(person);
  if (p && PersonKind(*p) == KIND_FLOATING) UpdateFloatingPers(person);
  // Turret persons turn and fire once a frame, in the ordinary views only.
  if (p && g_Camera.viewFlag == 1 && IsTurretPerson(person)) UpdateTurretFlamethrowers(person);
  // Drawing comes after both updates, so what they change for this person is seen in the same
  // pass.
  DrawPersWeapons(person, origin);
}

void UpdatePersWeaponBeam(int32_t person) {
  Person* p = GetPerson(person);
  if (!p || p->modelIndex == -1) return;
  const ToolDesc* tool = FindTool(PersonWeaponTool(*p));
  if (!tool || tool->parts[0].i32(BEAM_FLAG) == 0) return;
  const Model* model = GetModel(p->modelIndex);
  if (!model) return;
  const int32_t bone = HoldBoneOf(*p, *model);
  if (bone < 0 || bone >= PERSON_BONE_SLOTS || p->attachedModels[bone] == -1) return;
  // The weapon model as its attachment draw hung it on the hand (its own
  // turn and placement on the bone), else the hand bone itself.
  const Model* drawn = p->animController && p->animController->model ? p->animController->model : model;
  const D3DXMATRIX* b = size_t(bone) < drawn->attachmentMatrix.size() ? &drawn->attachmentMatrix[size_t(bone)]
                                                                       : BoneMatrix(*p, bone);
  if (!b) return;
  const D3DXVECTOR3 origin(p->position.x, p->position.y, p->position.z);
  // Beam points are stored at ten times the bone's scale, so a stored 50 becomes 5 units.
  const D3DXVECTOR3 s = Transform(tool->parts[0].vec3(BEAM_START) * 0.1f, *b) + origin;
  const D3DXVECTOR3 e = Transform(tool->parts[0].vec3(BEAM_END) * 0.1f, *b) + origin;
  // The second point only gives the direction; the length is BEAM_LENGTH unless the level stops
  // the beam sooner.
  DrawWeaponBeam(s, Unit(e - s), BEAM_LENGTH, true, 1.0f, 0xFFFF0000u, person);
}

D3DXVECTOR3 DrawWeaponBeam(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, float length, bool collide, float width,
                           uint32_t colour, int32_t) {
  D3DXVECTOR3 end = start + dir * length;
  D3DXVECTOR3 hit;
  if (collide && RayCastClosestSegment(&start, &end, &hit, 3, nullptr, nullptr, nullptr)) end = hit;
  static float scroll[3] = {0, 0, 0};
  // The offsets are shared by all beams and move on with each call, so the scroll depends on the
  // number of beams drawn as well as on the frame step.
  for (float& s : scroll) s -= FrameStep * 0.002f;
  IDirect3DDevice9* d = RenderDevice;
  // The end point is worked out before this test, so callers get the hit position even with no
  // device to draw on.
  if (!d) return end;
  // The side vector faces the camera: from the eye to the nearest beam point, turned about the beam.
  D3DXVECTOR3 nearest;
  ClosestPointOnLine(&nearest, start, end, g_Camera.eye);
  D3DXVECTOR3 side, toBeam = Unit(nearest - g_Camera.eye);
  D3DXVec3Cross(&side, &dir, &toBeam);
  // The offset is applied to both sides of the axis, so a width of 1 gives a strip 2 units across.
  side = Unit(side) * width;
  struct BeamVertex {
    D3DXVECTOR3 p;
    float u0, v0, u1, v1;
  };
  const D3DXVECTOR3 span = end - start;
  // The texture repeats once every 100 units: a 250-unit beam spans 2.5 repeats.
  const float len = D3DXVec3Length(&span) * 0.01f;
  const BeamVertex v[4] = {{(start - side) * 100.0f, scroll[0], 0, scroll[1], 0},
                           {(start + side) * 100.0f, scroll[0], 1, scroll[1], 1},
                           {(end - side) * 100.0f, scroll[0] + len, 0, scroll[1] + len + scroll[2], 0},
                           {(end + side) * 100.0f, scroll[0] + len, 1, scroll[1] + len + scroll[2], 1}};
  D3DXMATRIX world;
  // Undoes the factor of 100 in the vertices; the two must be changed together.
  D3DXMatrixScaling(&world, 0.01f, 0.01f, 0.01f);
  d->SetTransform(D3DTS_WORLD, &world);
  BeginAdditiveDraw(d, D3DFVF_XYZ | D3DFVF_TEX2, colour);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(BeamVertex));
  EndAdditiveDraw(d);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The identity is put back so that the 0.01 scale does not reach later draws that set no world
  // matrix.
  d->SetTransform(D3DTS_WORLD, &identity);
  return end;
}

// The texture of a HUD image (null: an empty slot).
static IDirect3DTexture9* HudImageTexture(int image) {
  // The image names an interface slot, which in turn names a texture slot; each index is checked
  // because either may be empty.
  const int32_t slot = MenuImages[image].textureSlot;
  if (slot < 0 || slot >= INTERFACE_TEXTURE_SLOTS) return nullptr;
  const int32_t tex = InterfaceTextures[slot];
  return tex >= 0 && tex < TEXTURE_SLOTS ? TextureSlots[tex].texture : nullptr;
}

bool RadarDotPlace(const D3DXVECTOR3& hero, float heroYaw, const D3DXVECTOR3& person, float screenWidth, float* x,
                   float* y) {
  const D3DXVECTOR3 d = hero - person;
  const float flat = d.x * d.x + d.z * d.z;
  // Height is tested apart from the flat distance, so the reach is an upright cylinder around the
  // hero and not a sphere.
  if (flat > RADAR_REACH * RADAR_REACH || std::fabs(d.y) > RADAR_REACH) return false;
  const float r = std::sqrt(flat) * 100.0f / RADAR_REACH;
  const D3DXVECTOR3 dir = Unit(D3DXVECTOR3(d.x, 0, d.z));
  // The angle turns the offset into the hero's view, so the dots revolve as the hero turns. At yaw
  // 0, a person half the reach away along +X gives u = 0, v = 1 and r = 50, so the dot lands at
  // (screenWidth - 106, 44), straight above the centre position (screenWidth - 106, 94).
  const float a = -(heroYaw + 3.0f * D3DX_PI / 2.0f);
  const float u = dir.x * std::cos(a) + dir.z * std::sin(a);
  const float v = -dir.x * std::sin(a) + dir.z * std::cos(a);
  *x = screenWidth + u * r - 106.0f;
  *y = 100.0f - v * r - 6.0f;
  return true;
}

bool ShowsOnRadar(const Person& p) {
  if (!p.slotUsed || !p.spawned || !p.placed || p.dead) return false;
  if (!p.aiState && !(p.entityDriven && !p.heroBody)) return false;
  // One track away from the base motion is enough; a person with both tracks on it is left out.
  return p.trackA.motion != p.motionBase || p.trackB.motion != p.motionBase;
}

// Returns -1 when the markers are switched off, else the number of persons in reach.
// DrawRadarOverlay tells on from off by that sign, so 0 still means on.
int DrawPersonMarkers() {
  if (!g_ToolEffects.personMarkers) return -1;
  const Person* hero = GetPerson(MainHeroIndex);
  IDirect3DTexture9* background = HudImageTexture(RADAR_BACKGROUND_IMAGE);
  IDirect3DTexture9* dot = HudImageTexture(RADAR_DOT_IMAGE);
  if (background)
    DrawSprite(background, ScreenWidth - 200.0f, 0, &MenuImages[RADAR_BACKGROUND_IMAGE].rect, SPRITE_BLEND_ALPHA, 0,
               0xFF00FF00, 1, 1, 0, 0, 0);
  if (!hero) return 0;
  const D3DXVECTOR3 at(hero->position.x, hero->position.y, hero->position.z);
  int shown = 0;
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    const Person* p = GetPerson(i);
    if (i == MainHeroIndex || !p || !ShowsOnRadar(*p)) continue;
    float x = 0, y = 0;
    if (!RadarDotPlace(at, hero->yaw, D3DXVECTOR3(p->position.x, p->position.y, p->position.z), ScreenWidth, &x, &y))
      continue;
    if (dot) DrawSprite(dot, x, y, &MenuImages[RADAR_DOT_IMAGE].rect, SPRITE_BLEND_ALPHA, 0, 0xFFFF0000, 1, 1, 0, 0, 0);
    // Persons are counted even when the dot has no texture, so the result does not depend on the
    // images being loaded.
    ++shown;
  }
  return shown;
}

void ClearPersonMuzzles() {
  // Whole entries are replaced, so a person who later takes an index inherits no flash, waiting
  // bullet or drawn hand from the one before.
  for (PersonMuzzle& m : PersonMuzzles) m = PersonMuzzle{};
}

void DrawRadarOverlay() {
  static bool shown = false;
  const int dots = DrawPersonMarkers();
  // Logs only when the radar goes on or off, not when the number of dots changes. The state starts
  // as off, so a first call with the radar off writes nothing.
  if ((dots >= 0) == shown) return;
  shown = dots >= 0;
  LOG_MSG(1, shown ? "Radar on: " + std::to_string(dots) + " persons shown" : std::string("Radar off"));
}
