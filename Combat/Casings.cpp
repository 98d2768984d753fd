// The spent cartridge cases.
#include "Combat/Casings.h"

#include <cmath>
#include <string>

#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Sound/Sound.h"
#include "load3d/LevelCollision.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "PersonsWorld/ModelRender.h"

// Runs a fixed pool of ejected cases from one per-frame call. SpawnCasing fills the first free
// slot; UpdateCasings walks the slots below the count, moves each owned case, traces its path
// while it has bounces left, and hands it to the clink and drawing services that
// WireCasingServices points back at the functions here. ClearCasings drops the loaded flag, so
// models and clinks load again at the next need. Drawing switches the shared camera projection
// between the weapon's view and the scene's, and the update ends with the scene's.
CasingTable g_Casings;
CasingAssets g_CasingAssets;

namespace {

const char* const kCasingModels[CASING_KINDS] = {
    "models/predmet/0100_clip/0133_gilza_762.msh",
    "models/predmet/0100_clip/0102_gilza_9mm.msh",
    "models/predmet/0100_clip/0122_gilza_195x76.msh",
};
const char* const kClinkFolders[2] = {"sounds/predmet/gilza_hit/9mm/", "sounds/predmet/gilza_hit/195x76/"};

// The first-person view of the hero's weapon and the scene's view (degrees).
constexpr float kFirstPersonFov = 45.0f;
constexpr float kSceneFov = 70.0f;
constexpr float kCasingNear = 4.0f;

float WorldTime() { return g_FrameTiming.gameTime; }

// The first-person weapon's projection and the scene's, each made at its
// first use in a frame and set only where the hero's and the others' cases
// alternate; the scene's is set back at the end of a run of the hero's.
class CasingProjections {
 public:
  explicit CasingProjections(float zoom) : zoom_(zoom) {}
  void Use(bool firstPerson) {
    // The object starts out taking the scene's projection as already set, so a frame without
    // first-person cases touches neither camera nor device.
    if (firstPerson == firstPerson_) return;
    firstPerson_ = firstPerson;
    Set(firstPerson);
  }
  void SetSceneBack() { Use(false); }

 private:
  void Set(bool firstPerson) {
    // The height divides the aspect ratio below; without one the current projection stays.
    if (ScreenHeight <= 0) return;
    Projection& p = firstPerson ? weapon_ : scene_;
    if (!p.made) {
      // Zoom narrows only the scene's angle: a zoom of 30 gives 70 - 30 = 40 degrees, while the
      // weapon's stays at 45.
      D3DXMatrixPerspectiveFovLH(&p.matrix, D3DXToRadian(firstPerson ? kFirstPersonFov : kSceneFov - zoom_),
                                 ScreenWidth / ScreenHeight, kCasingNear, ViewFarDistance);
      p.made = true;
    }
    g_Camera.projection = p.matrix;
    if (RenderDevice) RenderDevice->SetTransform(D3DTS_PROJECTION, &p.matrix);
  }

  struct Projection {
    bool made = false;
    D3DXMATRIX matrix;
  };
  float zoom_;
  bool firstPerson_ = false;  // the projection set last is the weapon's
  Projection weapon_, scene_;
};

void DrawCasing(const Casing& c) {
  if (g_CasingAssets.models[c.kind] < 0) return;  // no model: nothing to place
  D3DXMATRIX rotation, translation;
  D3DXMatrixRotationYawPitchRoll(&rotation, c.angles.x, c.angles.y, c.angles.z);
  D3DXMatrixTranslation(&translation, c.position.x, c.position.y, c.position.z);
  DrawModelOnce(g_CasingAssets.models[c.kind], rotation * translation, c.position, 1);
}

void LoadCasingFiles() {
  // Set before the loads, so a file that fails is not tried again for every case; the next try
  // comes after ClearCasings.
  g_CasingAssets.loaded = true;
  for (uint8_t k = 0; k < CASING_KINDS; ++k) g_CasingAssets.models[k] = LoadMeshSlotEx(kCasingModels[k], 0);
  for (size_t set = 0; set < 2; ++set)
    for (size_t i = 0; i < 4; ++i) {
      const std::string name = std::string(kClinkFolders[set]) + "sound_0" + std::to_string(i) + ".wav";
      g_CasingAssets.clinks[set][i] = LoadSound(name.c_str(), 0.0f, 1000.0f, 0, true, nullptr, 0, false, true);
    }
}

}  // namespace

void DrawModelOnce(int32_t index, const D3DXMATRIX& world, const D3DXVECTOR3& centre, uint8_t lit,
                   const uint32_t* colour) {
  Model* model = index >= 0 && index < MODEL_TABLE_SIZE ? g_Models.models[size_t(index)].get() : nullptr;
  if (!model || !model->loaded) return;
  // The table entry is shared by every draw of this model, so placement and flags are rewritten
  // each time. The position is zero because the matrix already holds the translation.
  model->orientation = world;
  model->position = D3DXVECTOR3(0, 0, 0);
  model->centre = centre;
  model->hasAttachments = 0;
  model->hasCarrier = 0;
  model->shadowCasting = 0;
  model->isPerson = 0;
  model->personBound = 0;
  model->lit = lit;
  const uint32_t tint = model->tint;
  if (colour) model->tint = *colour;
  RenderModelInstance(*model);
  model->tint = tint;
}

void ClearCasings() {
  for (Casing& c : g_Casings.casings) c.inUse = 0;
  g_Casings.count = 0;
  g_CasingAssets.loaded = false;
}

void LoadCasingAssets() {
  ClearCasings();
  LoadCasingFiles();
}

int32_t CasingModel(uint8_t kind) {
  if (kind >= CASING_KINDS) return -1;
  if (!g_CasingAssets.loaded) LoadCasingFiles();
  return g_CasingAssets.models[kind];
}

void SpawnCasing(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float speed, uint8_t kind, int32_t person) {
  if (kind >= CASING_KINDS) {
    static bool noted = false;
    if (!noted) LOG_MSG(1, "cartridge case of unknown kind " + std::to_string(kind) + " is not ejected");
    noted = true;
    return;
  }
  if (!g_CasingAssets.loaded) LoadCasingFiles();
  // Reusing the lowest gap keeps the count, and with it the update's walk, short.
  size_t slot = 0;
  while (slot < CASING_SLOTS && g_Casings.casings[slot].inUse) ++slot;
  if (slot == CASING_SLOTS) return;
  Casing& c = g_Casings.casings[slot];
  D3DXVECTOR3 d = to - from;
  // When both points coincide the direction stays zero and the case simply drops.
  if (D3DXVec3Length(&d) > 0) D3DXVec3Normalize(&d, &d);
  // The sign test keeps an ownerless case (-1) from passing as the hero's while the hero index is
  // negative too.
  c.bouncesLeft = person >= 0 && person == MainHeroIndex ? 4 : 2;
  c.person = person;
  c.position = from;
  c.velocity = d * speed;
  c.inUse = 1;
  c.gravityFactor = 0.5f;
  c.life = CASING_LIFE;
  c.kind = kind;
  c.spawnTime = WorldTime();
  c.angles.x = Centred() * 6.28f;
  c.angles.y = Centred() * 6.28f;
  c.angles.z = Centred() * 6.28f;
  c.spin.x = Centred();
  c.spin.y = Centred();
  c.spin.z = Centred();
  if (slot >= g_Casings.count) g_Casings.count = uint32_t(slot + 1);
}

void PlayCasingSound(const std::array<int32_t, 4>& handles, const D3DXVECTOR3& point) {
  for (int32_t h : handles) {
    if (CheckSoundIndex(h) == -1 || size_t(h) >= SoundSlotTable.size() || !SoundSlotTable[size_t(h)]) continue;
    SoundSlot& s = *SoundSlotTable[size_t(h)];
    // A copy requested here is marked active at once, so two bounces in one frame take different
    // copies. With all four busy the clink is dropped.
    if (s.active || s.playing) continue;
    s.position = Vec3(point);
    s.velocity = Vec3(0, 0, 0);
    s.active = true;
    s.restart = true;
    return;
  }
}

void UpdateCasings() {
  const float now = WorldTime();
  const float zoom = g_HeroZoom.angle;
  CasingProjections projections(zoom);
  for (uint32_t i = 0; i < g_Casings.count; ++i) {
    Casing& c = g_Casings.casings[i];
    if (!c.inUse) continue;
    if (now - c.spawnTime > c.life) c.inUse = 0;  // still moved and drawn this frame
    const Person* owner = GetPerson(c.person);
    // Without its owner a case is neither moved nor drawn, but the life test above still frees it.
    if (!owner) continue;
    // With a factor of 0.5 and a FrameStep of 2 the vertical velocity drops by 1.5 * 2 * 0.5 =
    // 1.5. It changes before the move, so the traced segment already includes this frame's fall.
    c.velocity.y -= 1.5f * FrameStep * c.gravityFactor;
    D3DXVECTOR3 next = c.position + c.velocity * FrameStep;
    D3DXVECTOR3 hit, normal;
    // Once the bounces are used up the trace is skipped, and the case falls through the level
    // until its life ends.
    if (c.bouncesLeft > 0 &&
        RayCastClosestSegment(&c.position, &next, &hit, CASING_RAY_GROUPS, &normal, nullptr, nullptr)) {
      // Leaves along the tilted surface normal at half the incoming speed.
      const D3DXVECTOR3 e = normal + D3DXVECTOR3(Centred(), Centred(), Centred());
      // The tilted normal is not rescaled, so the random offsets vary the speed as well as the
      // direction: a speed of 8 becomes 4 along an untilted unit normal.
      c.velocity = e * (D3DXVec3Length(&c.velocity) * 0.5f);
      --c.bouncesLeft;
      // The case stops at the hit point for this frame; the rest of the step is dropped and the
      // new velocity acts from the next one.
      next = hit;
      const int set = c.kind == 2 ? 1 : 0;
      CallService(g_App.combat.casingClink, set, hit);
    }
    c.position = next;
    c.angles += c.spin * FrameStep;
    // The hero's own cases share the first-person weapon's view while unzoomed.
    const bool firstPerson = (owner->slotActive || c.person == MainHeroIndex) && zoom == 0.0f;
    // Has to come before the draw call, which renders with whatever projection is set.
    projections.Use(firstPerson);
    CallService(g_App.combat.drawCasing, i, firstPerson);
    // Only the last slot lowers the count: with a count of 6, freeing slot 5 makes it 5 and ends
    // the loop. Gaps further down are passed over by the in-use test.
    if (!c.inUse && i + 1 == g_Casings.count) g_Casings.count = i;
  }
  projections.SetSceneBack();
}

void WireCasingServices() {
  SetService(g_App.combat.drawCasing, [](size_t slot, bool) { DrawCasing(g_Casings.casings[slot]); });
  SetService(g_App.combat.casingClink,
             [](int set, const D3DXVECTOR3& point) { PlayCasingSound(g_CasingAssets.clinks[size_t(set)], point); });
  // The flash is drawn unlit, and its centre is read from the matrix's translation row.
  SetService(g_App.combat.drawShotFlash, [](int32_t model, const D3DXMATRIX& world) {
    DrawModelOnce(model, world, D3DXVECTOR3(world._41, world._42, world._43), 0);
  });
}
