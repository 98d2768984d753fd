#include "Hero/HeroView.h"

#include <cmath>
#include <memory>
#include <utility>

#include "Combat/CombatUpdate.h"
#include "Combat/WeaponMuzzle.h"
#include "Effects/FlameSources.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/FrameTime.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "Hero/HeroViewEffects.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "Sound/Sound.h"
#include "load3d/WorldView.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "PersonsWorld/PersonUpdate.h"
#include "tools/Ammo.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

FirstPersonViewState g_HeroView;
uint8_t DisableMainHeroDraw = 0;

namespace {

constexpr float DEG = 0.017453292f;
constexpr float HALF_PI = 1.5707964f;
constexpr float FLASHLIGHT_CONE = 0.4363323f;
constexpr float EYE_BEHIND_HAND = 90.0f, EYE_ABOVE_HAND = 20.0f, EYE_LEFT_OF_HAND = 12.0f;

D3DXMATRIX Translation(const D3DXVECTOR3& v) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, v.x, v.y, v.z);
  return m;
}

// The hero's flashlight: a white spot from beside the eye along the aim.
void AddFlashlight() {
  const D3DXVECTOR3 eye = g_HeroView.cameraPoint;
  const D3DXVECTOR3 aim = g_HeroCamera.direction;
  const D3DXVECTOR3 side = RotateByYaw(aim, -HALF_PI);
  const D3DXVECTOR3 a = eye + side * 10.0f;
  const D3DXVECTOR3 b = a + aim * 1000.0f;
  const D3DXVECTOR3 c = eye + side * 30.0f;
  D3DXVECTOR3 dir = b - c;
  D3DXVec3Normalize(&dir, &dir);
  AddDynamicLight(c, 3000.0f, 0xFFFFFFFFu, 0, 1, FLASHLIGHT_CONE, FLASHLIGHT_CONE, &dir, MainHeroIndex, 0);
}

void SetProjection(float fovDegrees, float nearPlane) {
  if (!RenderDevice) return;
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, fovDegrees * DEG, VIEW_ASPECT, nearPlane, VIEW_FAR);
  RenderDevice->SetTransform(D3DTS_PROJECTION, &p);
}

// A grenade in the hand: while the hero's current weapon is one of the two
// grenade tools and it plays the throw (motions 101 and 103), the grenade is
// gone from the hand; otherwise the latch is set until the next person update.
bool GrenadeLeftTheHand(const Person& hero) {
  const WeaponSlot* slot = CurrentSlot();
  if (!slot || !IsGrenadeTool(slot->toolId) || g_HeroView.grenadeLatch) return false;
  if (hero.trackA.motion == 101 || hero.trackA.motion == 103) return true;
  g_HeroView.grenadeLatch = 1;
  return false;
}

// A grenade tool with neither a grenade in the magazine nor one in reserve:
// the hands are empty.
bool OutOfGrenades() {
  const WeaponSlot* slot = CurrentSlot();
  return slot && IsGrenadeTool(slot->toolId) && slot->primaryReserve == 0 && slot->primaryMagazine == 0;
}

// The hero's flame (the lit tool's flame source) burns only while the hero
// holds that tool outside a water zone; otherwise it goes out and falls silent.
void SwitchOffHeroFlame(const Person& hero) {
  const int32_t f = FollowedFlameSource;
  if (f < 0 || f >= MAX_FLAME_SOURCES) return;
  if (hero.handSlots[2][0] == TOOL_ALWAYS_LIT && !g_Hero.inWater) return;
  FlameSource& flame = FlameSources[size_t(f)];
  if (flame.kind() == 0) return;
  flame.setOn(0);
  if (flame.sound() >= 0) StopSound(flame.sound());
}

// The main hero's first-person place for one view. The person pass leaves the
// player's person to this view, so its bones are posed here, from its tracks,
// where the person stands (its centre and key bone positions, which the
// pick-up, the traces and the AI read, stay with the controller). For the
// draw the person moves to its body point (the camera point less the eye
// offset) and every bone is turned about the eye by the view tilt (built in
// the person's own space, so taken through the person's heading). The held
// items and the weapon's flash, emitters and cases read these bones. On
// leaving, the bones lose the tilt again and the person goes back to the
// controller's position.
class FirstPersonPlacement {
 public:
  FirstPersonPlacement(Person& p, const PersonViewRecord& view) : p_(p), c_(*p.animController), keep_(p.position) {
    c_.PrepareModel();
    c_.BuildBoneMatrices();
    PlaceAt(view.bodyPoint);
    const Model* m = c_.model;
    D3DXMATRIX heading, turn, unturn, toHeading;
    D3DXMatrixRotationY(&heading, (m ? m->baseYaw : 0.0f) + c_.pose.yaw);
    D3DXMatrixMultiply(&turn, &c_.pose.rootMatrix, &heading);
    if (!D3DXMatrixInverse(&unturn, nullptr, &turn)) return;
    D3DXMatrixMultiply(&toHeading, &unturn, &view.viewTilt);
    D3DXMatrixMultiply(&tilt_, &toHeading, &turn);
    D3DXMatrixInverse(&untilt_, nullptr, &tilt_);
    for (D3DXMATRIX& w : c_.worldMatrices) D3DXMatrixMultiply(&w, &w, &tilt_);
    tilted_ = true;
  }
  ~FirstPersonPlacement() {
    if (tilted_)
      for (D3DXMATRIX& w : c_.worldMatrices) D3DXMatrixMultiply(&w, &w, &untilt_);
    PlaceAt(keep_);
  }
  FirstPersonPlacement(const FirstPersonPlacement&) = delete;
  FirstPersonPlacement& operator=(const FirstPersonPlacement&) = delete;

 private:
  void PlaceAt(const D3DXVECTOR3& v) { p_.position.x = v.x, p_.position.y = v.y, p_.position.z = v.z; }
  Person& p_;
  PersAnimController& c_;
  const D3DXVECTOR3 keep_;
  D3DXMATRIX tilt_, untilt_;
  bool tilted_ = false;
};

// A first-person eye for a person whose files give none: in the model's own
// space (x ahead, y up, z left), behind, above and a little left of the rest
// place of the weapon hand, so that the held weapon (its barrel along the
// view) is in sight below the middle of the view and right of the aim. The
// rest place is where the skinning's offset matrix undoes.
D3DXVECTOR3 EyeBehindTheWeaponHand(const Person& p) {
  const Model* m = GetModel(p.modelIndex);
  if (!m || m->rightHandBone < 0 || size_t(m->rightHandBone) >= m->bones.size()) return D3DXVECTOR3(0, 0, 0);
  D3DXMATRIX rest;
  if (!D3DXMatrixInverse(&rest, nullptr, &m->bones[size_t(m->rightHandBone)].offsetMatrix)) return D3DXVECTOR3(0, 0, 0);
  return D3DXVECTOR3(rest._41, rest._42, rest._43) + D3DXVECTOR3(-EYE_BEHIND_HAND, EYE_ABOVE_HAND, EYE_LEFT_OF_HAND);
}

}  // namespace

PersonViewRecord* PersonView(int32_t person) {
  if (person < 0) return nullptr;
  if (size_t(person) >= g_HeroView.persons.size()) g_HeroView.persons.resize(size_t(person) + 1);
  return &g_HeroView.persons[size_t(person)];
}

bool MainHeroWholeBody() {
  const Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
  return hero && hero->heroInput != 0;
}

D3DXVECTOR3 HeroControllerEye() {
  // Game mode 1 sets the camera on top of the box: once, not grown per call.
  const float lift = GameMode == 1 ? g_Hero.boxMax.y : g_Hero.boxMax.y - 20.0f;
  return g_Hero.position + D3DXVECTOR3(0, lift, 0);
}

void UpdateWeaponRecoil() {
  UpdateHeroViewAngleLimits(InstantFrameStep);
  // A hero drawn as its whole person keeps its pitch level.
  if (MainHeroWholeBody()) g_ViewAngles.viewPitch = g_ViewAngles.pitch = 0;
}

void UpdateViewFromPerson(int32_t person, D3DXVECTOR3* bob) {
  PersonViewRecord* view = PersonView(person);
  if (!view) return;
  if (view->eyeOffset == D3DXVECTOR3(0, 0, 0))
    if (const Person* p = GetPerson(person)) view->eyeOffset = EyeBehindTheWeaponHand(*p);
  const D3DXVECTOR3 e = view->eyeOffset;
  const D3DXVECTOR3 v = RotateByYaw(D3DXVECTOR3(-e.z, e.y, e.x), g_ViewAngles.viewYaw);
  if (person == MainHeroIndex && g_Hero.present) g_HeroView.cameraPoint = HeroControllerEye();
  view->bodyPoint = g_HeroView.cameraPoint - v;
  if (Person* p = GetPerson(person); p && person == MainHeroIndex) p->position = g_Hero.position;

  D3DXVECTOR3 lift(0, 0, 0);
  if (bob && WeaponBobEnabled && !g_HeroControl.noclip) {
    bob->y = std::cos(g_WeaponBob.phase[0]) * g_WeaponBob.amplitude[0];
    lift.y = bob->y;
  }
  D3DXMATRIX head, pitch;
  D3DXMatrixRotationYawPitchRoll(&head, -view->headAngles.y * DEG, -view->headAngles.x * DEG, -view->headAngles.z * DEG);
  D3DXMatrixRotationZ(&pitch, -g_ViewAngles.viewPitch);
  const D3DXMATRIX toEye = Translation(-e), back = Translation(e + lift);
  view->viewTilt = toEye * head * pitch * back;
}

int32_t ControlledPerson() {
  return g_HeroView.controlSwitch && SecondHeroIndex >= 0 && SecondHeroIndex != MainHeroIndex ? SecondHeroIndex : -1;
}

void ToggleFlashlight() {
  g_HeroView.flashlightOn ^= 1;
  g_HeroView.controlSwitch ^= 1;
  // With a person to pass the control to, the switch waits for the motions.
  if (SecondHeroIndex >= 0 && SecondHeroIndex != MainHeroIndex && GetPerson(SecondHeroIndex))
    g_HeroView.switchPending = 1;
}

namespace {

// A weapon change, a shot or a throw (motion base + 96 to + 103) keeps the
// control where it is until it ends.
bool MotionHoldsControl(const Person& p) {
  const uint32_t m = p.trackA.motion - p.motionBase;
  return p.trackA.motion >= p.motionBase && m >= 96 && m <= 103;
}

}  // namespace

bool HeroControlSwitchStep() {
  FirstPersonViewState& v = g_HeroView;
  if (!v.switchPending) return false;
  const int32_t a = MainHeroIndex, b = SecondHeroIndex;
  Person* hero = a >= 0 ? GetPerson(a) : nullptr;
  Person* other = b >= 0 && b != a ? GetPerson(b) : nullptr;
  if (!hero || !other) {
    v.switchPending = 0;
    return false;
  }
  if (MotionHoldsControl(*hero) || MotionHoldsControl(*other)) return true;
  // The weapons fall silent and the loose rounds go into the weapon in hand;
  // then the two bodies trade places, headings, motions, held items and
  // inventories, and the body the player now holds draws its weapon.
  for (int32_t p : {a, b})
    for (int32_t hand : {2, 4}) StopPersWeaponEmitters(p, hand);
  GatherAmmoToCurrentWeapon();
  const Vec3 heroFrom = hero->position, otherFrom = other->position;
  std::swap(hero->position, other->position);
  std::swap(hero->yaw, other->yaw);
  std::swap(hero->trackA.motion, other->trackA.motion);
  std::swap(hero->trackB.motion, other->trackB.motion);
  std::swap(hero->handSlots[2], other->handSlots[2]);
  std::swap(hero->inventory, other->inventory);
  // Their movers go where the bodies now stand.
  if (!CallService(g_App.entity.carryPersonMover, a, D3DXVECTOR3(hero->position - heroFrom)))
    g_Hero.position = D3DXVECTOR3(hero->position);
  CallService(g_App.entity.carryPersonMover, b, D3DXVECTOR3(other->position - otherFrom));
  StartPersMotion(a, hero->motionBase + 96, 1, 0.2f, 0, 0, 0);
  v.switchPending = 0;
  return false;
}

void UpdateControlledPerson(int32_t person) {
  Person* p = GetPerson(person);
  if (!p) return;
  const bool hero = person == MainHeroIndex;
  if (GameConfig.deffered && hero && g_HeroView.flashlightOn) AddFlashlight();
  // A dead player waiting to be respawned (session state 8) is not updated.
  if (CallService(g_App.network.multiplayerState) == 8) return;
  // The view work belongs to the main view of the main map only.
  if (CubeMapRendering || CurrentMapIndex != 0 || g_Camera.viewFlag != 1) return;

  if (hero) {
    UpdateMainHeroPerson();
    g_HeroView.grenadeLatch = 0;
  } else {
    UpdatePerson(*p, person, p->trackB);
    BuildPersonColliders(person);
  }
  const bool wholeBody = hero && MainHeroWholeBody();
  g_HeroView.firstPersonDrawn = 0;
  if (hero && !wholeBody) {
    g_HeroView.firstPersonFov = FIRST_PERSON_FOV;
    SetProjection(FIRST_PERSON_FOV, 10.0f);
  }

  g_HeroView.grenadeHidden = hero && GrenadeLeftTheHand(*p) ? 1 : 0;
  std::unique_ptr<FirstPersonPlacement> placed;
  if (hero && p->animController && p->animController->model) placed.reset(new FirstPersonPlacement(*p, *PersonView(person)));
  // The hero's first-person part: the models its bones hold (the weapon in
  // hand; the person pass leaves them to this view), unless "disable_mh" is
  // set, the hero carries a model, is dead or has no grenade left to hold.
  if (hero && !p->dead && !DisableMainHeroDraw && p->carrying == 0 && p->animController && !OutOfGrenades()) {
    // Its own update leaves the held items of the player-controlled hero to this view.
    p->animController->HeldItems();
    const Model* m = GetModel(p->modelIndex);
    if (g_HeroView.grenadeHidden && m && m->rightHandBone >= 0 && m->rightHandBone < 128)
      p->attachedModels[m->rightHandBone] = -1;
    p->animController->DrawAttachedModels(true);
    g_HeroView.firstPersonDrawn = 1;
  }
  // The weapon's flash, muzzle emitters and ejected cases where its model was
  // drawn; not while zoomed, unless the weapon fires ammunition type 5.
  if (hero && (g_HeroZoom.angle == 0 || PrimaryAmmoType(FindTool(PersonWeaponTool(*p))) == 5)) {
    DrawPersonPassWeapons(person, D3DXVECTOR3(p->position.x, p->position.y, p->position.z));
    // The laser sight of the weapon in hand, from where the weapon was drawn.
    if (g_HeroView.firstPersonDrawn) UpdatePersWeaponBeam(person);
  }
  placed.reset();

  if (hero) SwitchOffHeroFlame(*p);

  // The scene's projection: the override or the view's field of view, less the zoom.
  g_HeroView.sceneFov = (FovOverride != 0 ? FovOverride : VIEW_FOV) - g_HeroZoom.angle;
  if (RenderDevice) RenderDevice->SetTransform(D3DTS_PROJECTION, &g_Camera.projection);
}

void ResetHeroView() {
  const uint8_t flashlight = g_HeroView.flashlightOn;
  g_HeroView = FirstPersonViewState();
  g_HeroView.flashlightOn = flashlight;
}

void RegisterHeroViewVars() { RegisterConsoleVar("disable_mh", &DisableMainHeroDraw); }
