// A person drawn once per view: its render settings copied into the model of
// its level of detail, the burn cross-fade, the draw with the controller's
// skinning matrices, the wound decals, the held weapons and the weapon point.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "persons/AnimationSets.h"
#include "persons/HeldWeaponPlacement.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"
#include "persons/PersonHighlight.h"
#include "persons/Persons.h"
#include "PersonsWorld/EyesRender.h"
#include "PersonsWorld/ModelPasses.h"
#include "PersonsWorld/ModelRender.h"
#include "PersonsWorld/StuckRigidParticles.h"
#include "PersonsWorld/WorldServices.h"

namespace {

// Per-person render values that the person record does not carry.
struct PersonDrawState {
  ModelLightCache lightCache;
  uint8_t loggedOpacity = 255;  // the opacity the log last named for the person
};
std::vector<PersonDrawState>& DrawStates() {
  static std::vector<PersonDrawState> states;
  return states;
}
PersonDrawState& DrawState(int32_t person) {
  auto& s = DrawStates();
  if (person < 0) person = 0;
  if (size_t(person) >= s.size()) s.resize(size_t(person) + 1);
  return s[size_t(person)];
}

// The renderer's burnt texture, loaded when first needed (permanent).
int32_t BurntTexture() {
  static int32_t slot = -2;
  static uint64_t device = 0;
  if (slot == -2 || device != CurrentDeviceId()) {
    device = CurrentDeviceId();
    slot = CreateMdlTexture("textures/eff/fired.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
  }
  return slot >= 0 && TextureSlots[slot].texture ? slot : -1;
}

// The translucent persons the deferred frame's geometry pass handed over.
struct QueuedPerson {
  PersAnimController* controller;
  int32_t personIndex;
  int argument;
};
std::vector<QueuedPerson>& TranslucentPersons() {
  static std::vector<QueuedPerson> queue;
  return queue;
}

// The model placed where its person stands, with the person's attachments (the
// model points at the person's own tables: read, never written here),
// not centred at the camera: what the frame's and the warm-up's person draws
// set alike.
void PlaceModelAtPerson(Model& m, Person& p) {
  m.orientation = p.personMatrix;
  m.position = D3DXVECTOR3(p.position.x, p.position.y, p.position.z);
  m.attachedModels = p.attachedModels;
  m.attachmentFrame = p.attachmentFrame;
  m.attachmentMotion = p.attachmentMotion;
  m.centreAtCamera = 0;
  m.maxLights = 0;
}

}  // namespace

void DrawQueuedTranslucentPersons(bool draw) {
  std::vector<QueuedPerson> queue;
  queue.swap(TranslucentPersons());
  if (!draw) return;
  const uint8_t deferred = GameConfig.deffered;
  GameConfig.deffered = 0;
  for (const QueuedPerson& q : queue)
    if (q.controller && q.controller->personIndex == q.personIndex) DrawPersonController(*q.controller, q.argument);
  GameConfig.deffered = deferred;
}

void DrawPersonController(PersAnimController& c, int argument) {
  if (!c.model || !c.person || !RenderDevice) return;
  Model& m = *c.model;
  Person& p = *c.person;
  // Saved second-texture settings.
  const uint8_t secOn = m.secondaryOn, secMode = m.secondaryMode, secAlpha = m.secondaryAlpha;
  const int32_t secTex = m.secondaryTexture;
  if (p.burnState != 0 && BurntTexture() >= 0) {
    m.secondaryOn = 1;
    m.secondaryMode = 10;
    m.secondaryTexture = BurntTexture();
    float a = 255;
    if (p.burnState != 2)
      a = p.burnDuration > 0 ? (g_ModelRenderOptions.sceneTime - p.burnStart) / p.burnDuration * 255.0f : 255.0f;
    m.secondaryAlpha = uint8_t(std::max(0.0f, std::min(255.0f, a)));
  }
  m.selfIllum = p.selfIllum;
  if (p.texture >= 0) m.texture = p.texture;
  m.bumpMapped =
      (c.cameraDistance < g_ModelRenderOptions.personBumpDist && p.burnState == 0 && argument == 0) ? p.bumpMapped : 0;
  m.normalMap = p.normalMap;
  // The weapon's placement in the person's hand (turn, offset, scale less 1)
  // for whatever reads the hold bone's attachment of this model.
  if (const HeldWeaponPlacement* w = WeaponPlacementOf(c.personIndex)) {
    const D3DXVECTOR3* parts[3] = {&w->rotation, &w->offset, &w->scaleMinusOne};
    for (int k = 0; k < 3; ++k)
      m.holdAdjust[3 * k] = parts[k]->x, m.holdAdjust[3 * k + 1] = parts[k]->y, m.holdAdjust[3 * k + 2] = parts[k]->z;
  }
  m.shadowCasting = argument == 0 ? p.shadowByte : 0;
  m.lightCache = &DrawState(c.personIndex).lightCache;
  PlaceModelAtPerson(m, p);
  m.lit = argument == 0 ? 1 : 0;
  m.lightOcclusion = 1;
  m.personBound = 0;
  m.lightReachSq = 40000.0f;
  m.keepSkinCopy = (p.newWound || p.woundTriangleCount > 0) ? 1 : 0;
  m.personIndex = c.personIndex;
  m.hasAttachments = c.personIndex == MainHeroIndex ? 0 : 1;

  // A person whose opacity switch is set is drawn, with what it carries, at
  // that opacity.
  const uint8_t keepOpacity = g_ModelRenderOptions.drawOpacity;
  if (p.opacitySwitch) g_ModelRenderOptions.drawOpacity = p.opacity;
  PersonDrawState& state = DrawState(c.personIndex);
  if (state.loggedOpacity != g_ModelRenderOptions.drawOpacity) {
    state.loggedOpacity = g_ModelRenderOptions.drawOpacity;
    LOG_MSG(1, "Person [" + std::to_string(c.personIndex) + "] drawn at opacity [" +
                   std::to_string(int(state.loggedOpacity)) + "]");
  }
  // The deferred frame's geometry passes cannot blend: a translucent person
  // waits for the forward draw over the composed scene (DrawShadowCasters).
  if (GameConfig.deffered && g_ModelRenderOptions.drawOpacity < 255 && !g_ModelRenderOptions.shadowMapPass) {
    TranslucentPersons().push_back({&c, c.personIndex, argument});
    g_ModelRenderOptions.drawOpacity = keepOpacity;
    m.secondaryOn = secOn, m.secondaryMode = secMode, m.secondaryAlpha = secAlpha, m.secondaryTexture = secTex;
    return;
  }
  // A highlighted person gets its model's rim for this draw (the model may be
  // shared by other persons).
  const uint8_t keepOutline = m.outline;
  const uint32_t keepOutlineColour = m.outlineColour;
  const float keepOutlineWidth = m.outlineWidth;
  if (const PersonHighlight* h = HighlightOf(c.personIndex); h && h->on) {
    m.outline = 1;
    m.outlineColour = h->colour;
    m.outlineWidth = h->size;
  }
  RenderPerson(c, argument);
  m.outline = keepOutline, m.outlineColour = keepOutlineColour, m.outlineWidth = keepOutlineWidth;
  g_ModelRenderOptions.drawOpacity = keepOpacity;

  m.secondaryOn = secOn, m.secondaryMode = secMode, m.secondaryAlpha = secAlpha, m.secondaryTexture = secTex;
  m.keepSkinCopy = 0;
  if (p.newWound) {
    p.newWound = 0;
    AddPersonWoundDecals(c.personIndex);
  }
  if (argument == 0) DrawPersonWoundDecals(c.personIndex);
  // Weapon point of persons other than the main hero: the hold hand's
  // position, or, with a tool that has a muzzle hanging on the hand, the
  // muzzle and the direction it points in.
  if (c.personIndex != MainHeroIndex) {
    const int32_t hold = p.baseKind == 9 ? m.leftHandBone : m.rightHandBone;
    if (hold >= 0 && hold < PERSON_BONE_SLOTS && p.lodLevel >= 0 && p.lodLevel < PERSON_LOD_SLOTS &&
        p.lodBoneMaps[p.lodLevel][hold] != -1 && uint32_t(hold) < c.worldMatrices.size()) {
      const D3DXMATRIX& w = c.worldMatrices[size_t(hold)];
      c.culledPos = D3DXVECTOR3(w._41 + p.position.x, w._42 + p.position.y, w._43 + p.position.z);
      CallService(g_App.combat.persWeaponPoint, c.personIndex, &c.culledPos, &c.culledDir);
    }
  }
}

// The meshes a script hung on the person's bones: scaled, turned (degrees:
// yaw about y, pitch about x, roll about z) and moved by their offset in the
// bone's frame.
namespace {
std::map<int32_t, std::vector<StuckRigidParticle>> g_StuckRigidParticles;
}  // namespace

std::vector<StuckRigidParticle>& StuckRigidParticles(int32_t personIndex) {
  return g_StuckRigidParticles[personIndex];
}

void ClearStuckRigidParticles() { g_StuckRigidParticles.clear(); }

void HangStuckRigidParticles(int32_t personIndex, Person& p) {
  const auto list = g_StuckRigidParticles.find(personIndex);
  if (list == g_StuckRigidParticles.end() || list->second.empty()) return;
  Model* model = GetModel(p.modelIndex);
  AnimationSet* shared = p.usesSharedAnimSet ? GetAnimationSet(p.sharedAnimSet) : nullptr;
  AnimationSet* set = shared ? shared : model ? &model->ownAnimSet : nullptr;
  for (const StuckRigidParticle& s : list->second) {
    if (s.bone < 0 || s.bone >= 128) continue;
    p.attachedModels[s.bone] = s.model;
    if (!set) continue;
    AnimTrack* t = nullptr;
    if (shared) {
      if (!model || size_t(s.bone) >= model->bones.size()) continue;
      const std::string& name = model->bones[size_t(s.bone)].name;
      for (AnimTrack& at : set->tracks)
        if (at.boneName.size() == name.size() && strcasecmp(at.boneName.c_str(), name.c_str()) == 0) {
          t = &at;
          break;
        }
    } else if (size_t(s.bone) < set->tracks.size()) {
      t = &set->tracks[size_t(s.bone)];
    }
    if (!t) continue;
    t->referenceA = s.offset;
    t->referenceB = s.angles;
    t->referenceC = s.scale;
  }
}

static void DrawAttachedMeshes(PersAnimController& c) {
  if (!g_App.personControl.forEachAttachedMesh || !c.person) return;
  const D3DXVECTOR3 at(c.person->position.x, c.person->position.y, c.person->position.z);
  CallService(g_App.personControl.forEachAttachedMesh, c.personIndex,
              [&](int32_t bone, int32_t mesh, const D3DXVECTOR3& offset, const D3DXVECTOR3& rotation,
                  const D3DXVECTOR3& scale) {
                if (bone < 0 || size_t(bone) >= c.worldMatrices.size() || !GetModel(mesh)) return;
                constexpr float kDeg = 0.017453292f;
                D3DXMATRIX s, r, t, sr, srt, world;
                D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
                D3DXMatrixRotationYawPitchRoll(&r, rotation.y * kDeg, rotation.x * kDeg, rotation.z * kDeg);
                D3DXMatrixTranslation(&t, offset.x, offset.y, offset.z);
                D3DXMatrixMultiply(&sr, &s, &r);
                D3DXMatrixMultiply(&srt, &sr, &t);
                D3DXMatrixMultiply(&world, &srt, &c.worldMatrices[size_t(bone)]);
                world._41 += at.x, world._42 += at.y, world._43 += at.z;
                RenderAttachedModel(mesh, world, c.personIndex);
              });
}

void RenderPerson(PersAnimController& c, int argument) {
  Model& m = *c.model;
  if (m.positions.empty()) return;
  if (c.person) HangStuckRigidParticles(c.personIndex, *c.person);
  if (m.hasAttachments) c.DrawAttachedModels(g_Camera.viewFlag == 1);
  DrawAttachedMeshes(c);
  m.centre = c.centre;
  const uint32_t bones = std::min<uint32_t>(m.boneCount, c.skinMatrices.count);
  if (m.boneCount > 1 && bones < m.boneCount) return;  // a palette too small for the model
  DrawPosedModel(m, c.skinMatrices.data, true);
  // The eye groups move with the head as the person stands: by its skinning
  // matrix of the head bone (the model's own bone matrices are not posed by a
  // person's draw); a one-bone model's world matrix already carries it.
  if (!g_ModelRenderOptions.shadowMapPass && !GameConfig.deffered && m.headBone >= 0 &&
      uint32_t(m.headBone) < bones) {
    D3DXMATRIX head = c.skinMatrices.data[m.headBone];
    if (m.boneCount == 1) D3DXMatrixIdentity(&head);
    DrawPersonEyes(m, uint32_t(c.personIndex), m.lastWorld, head);
  }
  if (!g_ModelRenderOptions.shadowMapPass) {
    CallOwner(g_App.combat.drawPersWeapons, "combat.drawPersWeapons", c.personIndex,
              D3DXVECTOR3(c.person->position.x, c.person->position.y, c.person->position.z), 0);
    CallOwner(g_App.combat.updatePersWeaponBeam, "combat.updatePersWeaponBeam", c.personIndex);
  }
  (void)argument;
}

namespace {
// A field of a shared model record put back as it was when the draw below,
// which sets it for itself, is done.
template <class T>
struct KeptField {
  T& field;
  T value;
  explicit KeptField(T& f) : field(f), value(f) {}
  ~KeptField() { field = value; }
};
}  // namespace

void DrawPersonOnly(const PersAnimController& c) {
  Model* model = c.model ? c.model : GetModel(c.baseModel);
  if (!model || !c.person || !RenderDevice || model->positions.empty()) return;
  Model& m = *model;
  Person& p = *c.person;  // read only
  // Everything the person's draw sets on the model (or that its draw writes)
  // comes back as it was.
  KeptField k1(m.selfIllum);
  KeptField k2(m.texture);
  KeptField k3(m.bumpMapped);
  KeptField k4(m.normalMap);
  KeptField k5(m.shadowCasting);
  KeptField k6(m.lightCache);
  KeptField k7(m.orientation);
  KeptField k8(m.position);
  KeptField k9(m.attachedModels);
  KeptField k10(m.attachmentFrame);
  KeptField k11(m.attachmentMotion);
  KeptField k12(m.centreAtCamera);
  KeptField k13(m.maxLights);
  KeptField k14(m.lit);
  KeptField k15(m.lightOcclusion);
  KeptField k16(m.personBound);
  KeptField k17(m.lightReachSq);
  KeptField k18(m.keepSkinCopy);
  KeptField k19(m.personIndex);
  KeptField k20(m.hasAttachments);
  KeptField k21(m.centre);
  KeptField k22(m.lastWorld);
  KeptField k23(m.vertexStride);
  KeptField k24(m.outline);
  KeptField k25(g_ModelRenderOptions.drawOpacity);
  ModelLightCache cache;  // a selection of its own: the person's cache stays as it is
  m.selfIllum = p.selfIllum;
  if (p.texture >= 0) m.texture = p.texture;
  m.normalMap = p.normalMap;
  m.shadowCasting = 0;
  m.lightCache = &cache;
  PlaceModelAtPerson(m, p);
  m.lit = 1;
  m.lightOcclusion = 1;
  m.personBound = 0;
  m.lightReachSq = 40000.0f;
  m.keepSkinCopy = 0;
  m.personIndex = c.personIndex;
  // What it carries is warmed up by the carried models' own draws.
  m.hasAttachments = 0;
  m.outline = 0;
  m.centre = m.position;
  if (p.opacitySwitch) g_ModelRenderOptions.drawOpacity = p.opacity;
  // The rest pose: the draw states are those of any pose.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const std::vector<D3DXMATRIX> rest(std::max<uint32_t>(1, m.boneCount), identity);
  // Near the camera a person is drawn with its per-pixel lit passes, farther
  // away without: both.
  const uint8_t bumps[2] = {p.bumpMapped, 0};
  for (int b = 0; b < (p.bumpMapped ? 2 : 1); ++b) {
    m.bumpMapped = bumps[b];
    DrawPosedModel(m, rest.data(), true);
    if (!g_ModelRenderOptions.shadowMapPass && !GameConfig.deffered && m.headBone >= 0 &&
        size_t(m.headBone) < rest.size())
      DrawPersonEyesOnly(m, p, m.lastWorld, rest[size_t(m.headBone)]);
  }
}

void DrawPersonsOnly() {
  for (const PersAnimController* c : PersAnimControllerList) {
    const Person* p = c ? GetPerson(c->personIndex) : nullptr;
    // The frame's main view draws neither hero's person.
    if (!p || !p->slotUsed || p->disabled || c->personIndex == MainHeroIndex || c->personIndex == SecondHeroIndex)
      continue;
    DrawPersonOnly(*c);
  }
}

void RenderAttachedModel(int32_t modelIndex, const D3DXMATRIX& world, int32_t person) {
  Model* m = GetModel(modelIndex);
  if (!m) return;
  const D3DXMATRIX keepOrientation = m->orientation;
  D3DXMatrixIdentity(&m->orientation);
  m->position = D3DXVECTOR3(0, 0, 0);
  m->hasCarrier = 1;
  m->carrierMatrix = world;
  m->hasAttachments = 0;
  m->yawOffset = 0;
  m->shadowCasting = 0;
  m->lit = 1;
  m->isPerson = 0;
  m->personBound = 0;
  m->personIndex = person;
  m->centre = D3DXVECTOR3(world._41, world._42, world._43);
  m->lightCache = nullptr;
  m->drawMode = 0;
  static MotionTrack still{};
  if (!m->trackA) m->trackA = &still;
  if (!m->trackB) m->trackB = &still;
  RenderModelInstance(*m);
  m->orientation = keepOrientation;
  m->hasCarrier = 0;
}
