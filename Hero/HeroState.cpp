/*
 * Runs the per-frame work around the player's hero and owns the objects tied to it: the handheld
 * device, the ability set and the physics body behind the death camera. Scripts and vehicles set
 * limits, offsets and flags through small setters, and Update turns them into look angles, the
 * camera eye, door hints, sound events and a light level. The order in Update matters, because
 * mouse look feeds the vehicle camera and the door search then starts from the eye that camera
 * wrote. Calls into other modules go through the g_App services. The mouse cursor table is also
 * filled and switched here.
 */
#include "Hero/HeroState.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Boxes/ConfigUtils.h"
#include "Boxes/Profiler/profilerManager.h"
#include "Control/GameMgr.h"
#include "Hero/Abilities.h"
#include "Hero/MutantAbilities.h"
#include "Misc/FirstUse.h"
#include "Misc/Console.h"
#include "Misc/Conversions.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SettingsNumber.h"
#include "Misc/UpwardCall.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "PhysX/RayCast.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Hero/HeroScripts.h"
#include "Misc/HandheldLinks.h"
#include "Hero/HeroViewControls.h"
#include "Hero/HeroViewEffects.h"
#include "Render/RenderDevice.h"
#include "Render/ResLoaders.h"
#include "Render/SharedTextures.h"
#include "Vehicles/GameVehicles.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelSettings.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

const char* const HERO_SOUND_CONFIG = "persons/mainhero.cfg";
const char* const HERO_MUTANT_DESCRIPTION = "persons/mhero_mutant.xml";

HeroStateAbilities* g_HeroState = nullptr;
float DamageZoneExposure = 100;
int32_t GameInProgressWord = 0;

// The two view matrices have no initial value in the class, so they become identity here. The
// constructor does not publish itself in g_HeroState; the creator has to do that.
HeroStateAbilities::HeroStateAbilities() {
  LOG_MSG(1, "Creating HeroStateAbilities");
  D3DXMatrixIdentity(&viewMatrixA);
  D3DXMatrixIdentity(&viewMatrixB);
  g_HeroControl.noclip = 0;
  sphereMesh = LoadMeshSlotEx("MODELS/effect/sphere/sphere.msh", 0);
  torusMesh = LoadMeshSlotEx("MODELS/effect/sphere/torus.msh", 0);
  LoadSoundRadii(HERO_SOUND_CONFIG);
}

HeroStateAbilities::~HeroStateAbilities() {
  DeleteGeaaDevice();
  CallService(g_App.menus.deleteQuillornHud);
  ActivateCorvath(false);
  if (abilities) {
    LOG_MSG(1, "Destroying HeroStateAbilities");
    delete abilities;
    abilities = nullptr;
  }
  // The global is cleared only when it still points at this object, so destroying an old state
  // cannot wipe the pointer to a newer one.
  if (g_HeroState == this) g_HeroState = nullptr;
  ScriptedShotActive = 0;
}

// Repeated calls are harmless: true with a device present and false without one both do nothing.
// If the service makes no device, handheld stays null and the next call with true tries again.
void HeroStateAbilities::ActivateCorvath(bool on) {
  if (on) {
    if (!handheld) {
      handheld = CallUpwardOnce(g_App.handheld.makeHandheldDevice);
      if (handheld) NoteMadeAtFirstUse("handheld", "device");
    }
    return;
  }
  if (!handheld) return;
  LOG_MSG(1, "Destroying Corvath");
  // A device ended while open gives Escape back to the game menu.
  if (!handheld->IsClosed()) heroscript::DisableMenuEscape(false);
  delete handheld;
  handheld = nullptr;
}

void HeroStateAbilities::UpdateHandheld(float dt) {
  if (handheld) {
    if (!corvathBlocked) handheld->Update(dt);
    handheld->UpdateTaskMarkers(dt);
    if (corvathBlocked) handheld->HideIcons();
  }
  // This is cleared even when there is no device, so a block lasts for one call at most. Code that
  // wants it longer has to set it again before each frame.
  corvathBlocked = 0;
}

void HeroStateAbilities::LoadSoundRadii(const std::string& path) {
  // Defaults go in first, so a missing file, section or key leaves a usable radius.
  stepSoundRadius = HERO_STEP_SOUND_RADIUS;
  runSoundRadius = HERO_RUN_SOUND_RADIUS;
  sneakSoundRadius = HERO_SNEAK_SOUND_RADIUS;
  IniSectionMap ini;
  if (!ConfigUtils::LoadIni(ini, path, "\t:=", true)) return;
  auto section = ini.find("SoundEvents");
  if (section != ini.end()) {
    const struct {
      const char* key;
      float fallback;
      float* target;
    } keys[] = {{"stepSoundRadius", HERO_STEP_SOUND_RADIUS, &stepSoundRadius},
                {"runSoundRadius", HERO_RUN_SOUND_RADIUS, &runSoundRadius},
                {"sneakSoundRadius", HERO_SNEAK_SOUND_RADIUS, &sneakSoundRadius}};
    for (const auto& [key, value] : section->second) {
      // A key containing a comment mark anywhere counts as commented out. Of the remaining values
      // only the first list item is used.
      if (key.find('#') != std::string::npos || key.find("//") != std::string::npos) continue;
      std::vector<std::string> list;
      ConfigUtils::SplitList(key, value, list);
      if (list.empty() || list[0].empty()) continue;
      for (const auto& k : keys)
        if (key == k.key) *k.target = SettingsNumber(list[0], k.fallback, 0.0f, 1.0e6f, path, key);
    }
  }
  ConfigUtils::ClearIni(ini);
}

// Switching the hands off records the current view angles, and a second call with true overwrites
// them. Switching them on leaves the recorded angles alone but ends noclip.
void HeroStateAbilities::SetHandsDisabled(bool off) {
  handsDisabled = off ? 1 : 0;
  if (off) {
    disabledRotYaw = g_ViewAngles.viewYaw;
    disabledRotPitch = g_ViewAngles.viewPitch;
  } else {
    g_HeroControl.noclip = 0;
  }
}

// A refused index, past the model list or not movable, changes nothing, so an earlier attachment
// stays in force. Success also blocks the hero's own movement until DetachFromMover.
bool HeroStateAbilities::AttachToMover(uint32_t modelIndex) {
  if (modelIndex >= g_NakModels.models.size() || !g_NakModels.models[modelIndex].movable) return false;
  attachedToMover = 1;
  moverId = int32_t(modelIndex);
  moveDisabled = 1;
  return true;
}

bool HeroStateAbilities::DetachFromMover() {
  attachedToMover = 0;
  moveDisabled = 0;
  moverId = -1;
  return true;
}

// All four angles are in radians, and each limit applies equally to both sides of the centre. The
// look offsets restart at zero so that a previous ride does not turn the new view. attachOffset is
// not touched and has to be set separately.
void HeroStateAbilities::EnterVehicleView(float yawLim, float pitchLim, float rotX, float rotY) {
  yawLimit = yawLim;
  pitchLimit = pitchLim;
  attachRotX = rotX;
  attachRotY = rotY;
  lookYaw = lookPitch = 0;
}

void HeroStateAbilities::LeaveVehicleView() {
  yawLimit = pitchLimit = 3.14159274f;
  attachRotX = attachRotY = 0;
  lookYaw = lookPitch = 0;
  dontCrouch = 0;
}

void HeroStateAbilities::UpdateLookOffsets() {
  if (!attachedToMover && !HeroInVehicle()) return;
  lookYawLimit = yawLimit;
  lookPitchLimit = pitchLimit;
  float factor = 1;
  // Zooming slows the look in proportion: a zoom angle of 35 gives 1 - 35 / 70 = 0.5, half the
  // normal turn per mouse step.
  if (g_HeroZoom.state) factor = 1 - g_HeroZoom.angle / 70;
  int32_t dx = 0, dy = 0, wheel = 0;
  uint8_t right = 0;
  CallService(g_App.app.mouseInput, &dx, &dy, &wheel, &right);
  const float sensitivity = GameConfig.mouseSensitivity;
  lookYaw += float(dx) * sensitivity * factor;
  lookPitch += float(dy) * sensitivity * factor * (GameConfig.mouseSetting2 != 0.0f ? -1.0f : 1.0f);
  // The limits must not be negative, because std::clamp requires its lower bound not to exceed the
  // upper one.
  lookYaw = std::clamp(lookYaw, -yawLimit, yawLimit);
  lookPitch = std::clamp(lookPitch, -pitchLimit, pitchLimit);
}

void HeroStateAbilities::UpdateVehicleCamera() {
  const int32_t index = g_App.vehicles.currentVehicle ? g_App.vehicles.currentVehicle() : -1;
  if (index < 0 || !g_Game.physics || !g_Game.physicsSwitch) return;
  std::vector<VehicleRecord>& records = VehicleRecords();
  if (size_t(index) >= records.size()) return;
  VehicleRecord& r = records[size_t(index)];
  if (!r.inUse || !r.vehicle || !r.vehicle->body) return;
  const NxMat34 pose = r.vehicle->body->getGlobalPose();
  // Physics works in units of 100 game units, so the seat offset is scaled down, carried through
  // the body's pose and scaled up again. With an upright, unrotated body at height 2, an offset of
  // 150 up becomes 1.5, then 3.5, and the eye ends at 350.
  const NxVec3 offset(attachOffset.x * 0.01f, attachOffset.y * 0.01f, attachOffset.z * 0.01f);
  const NxVec3 at = pose.M * offset + pose.t;
  g_Camera.eye = D3DXVECTOR3(at.x * 100, at.y * 100, at.z * 100);
  D3DXMATRIX body;
  NxMat34ToMatrixUnscaled(body, pose);
  // Only the body's rotation may enter the view matrices; its position is already in the camera
  // eye.
  body._41 = body._42 = body._43 = 0;
  D3DXMATRIX a, b;
  // The matrices share the yaw but tilt about different axes: A rolls about z and B pitches about
  // x, with the look pitch entering with opposite signs. For attachRotX 0.1 and lookPitch 0.3, A
  // rolls by -0.2 and B pitches by 0.4.
  D3DXMatrixRotationYawPitchRoll(&a, attachRotY + lookYaw, 0, attachRotX - lookPitch);
  D3DXMatrixRotationYawPitchRoll(&b, attachRotY + lookYaw, attachRotX + lookPitch, 0);
  D3DXMatrixMultiply(&viewMatrixA, &a, &body);
  D3DXMatrixMultiply(&viewMatrixB, &b, &body);
}

void HeroStateAbilities::PostSoundEvent() {
  float radius = 0;
  switch (g_Hero.movingState) {
    case 1: radius = stepSoundRadius; break;
    case 2: radius = runSoundRadius; break;
    case 3: radius = sneakSoundRadius; break;
    default: return;
  }
  CallUpwardOnce(g_App.entity.postHeroSoundEvent, g_Hero.position, radius);
}

void HeroStateAbilities::UpdateLightLevel() {
  // Eight samples on the corners of a cube 100 above the hero's feet.
  const D3DXVECTOR3 centre = g_Hero.position + D3DXVECTOR3(0, 100, 0);
  float sum = 0;
  for (float dx : {-25.0f, 25.0f})
    for (float dy : {-25.0f, 25.0f})
      for (float dz : {-25.0f, 25.0f}) sum += GetLightLevelAtPoint(centre + D3DXVECTOR3(dx, dy, dz), 25);
  // Samples summing to 3.2 average 0.4, and a multiplier of 2 makes that 0.8; a sum of 4.8 would
  // give 1.2 and is cut to 1.
  CallService(g_App.entity.setHeroLightLevel, std::min(sum / 8 * g_Level.lightMultiplier, 1.0f));
}

void HeroStateAbilities::Update(float dt) {
  UpdateLookOffsets();
  // The vision device belongs to game mode 3; a level of another mode that
  // enables it ("activateGeaa") has its night vision on the same key.
  if (GeaaDevice* device = GetGeaaDevice(false); device && (GameMode == 3 || device->enabled)) device->Update(dt);
  if (GameMode == 3) CallService(g_App.menus.quillornLowHealth, dt);
  if (abilities) abilities->Update(dt);
  UpdateHandheld(dt);
  UpdateVehicleCamera();
  UpdateDoors();
  PostSoundEvent();
  UpdateLightLevel();
  // The view narrows its zoom while a scripted shot shows.
  ScriptedShotActive = ScriptShotShowing(shot, g_FrameTiming.gameTime) ? 1 : 0;
}

void HeroStateAbilities::UpdateDoors() {
  // Last frame's hints go first, so none stays lit when one of the early returns below is taken.
  CallUpwardOnce(g_App.entity.unhighlightDoors);
  const std::vector<int32_t> doors = CallUpwardOnce(g_App.entity.doorsWithin, g_Camera.eye, 500.0f);
  if (doors.empty()) return;
  D3DXVECTOR3 view = g_Camera.target - g_Camera.eye;
  D3DXVec3Normalize(&view, &view);
  ContactElement hit;
  // The ray starts 150 ahead of the camera along the view, past the hero's own
  // shapes.
  const D3DXVECTOR3 start = g_Camera.eye + view * 150.0f;
  const Vec3 from(start.x, start.y, start.z);
  if (!RayCastHitInfo(from, Vec3(view), 300.0f, hit, 0xFFFFFFFFu, NX_ALL_SHAPES)) return;
  const bool use = CallService(g_App.app.actionDown, 8);
  for (int32_t door : doors) {
    // Being near is not enough: the door must also be the object the view ray hit.
    if (uint32_t(door) != hit.objectID) continue;
    if (CallUpwardOnce(g_App.entity.doorCanOpenToward, door, g_Hero.position))
      CallUpwardOnce(g_App.entity.highlightDoor, door);
    if (use) CallUpwardOnce(g_App.entity.openDoorToward, door, g_Hero.position);
  }
}

void HeroStateAbilities::Draw() { DrawScriptShot(shot, g_FrameTiming.gameTime); }

void HeroStateAbilities::AddShoot(int32_t model, int32_t toolId, const D3DXVECTOR3& start) {
  // The start time comes from the same clock that Update and Draw pass in, so the shot's age is
  // measured consistently.
  StartScriptShot(shot, model, toolId, start, g_FrameTiming.gameTime);
}

// Any earlier body is released first, so at most one exists. Without a physics scene, or if the
// actor cannot be made, the pointer stays null and GetKilledCameraPose falls back to the camera
// eye.
void HeroStateAbilities::CreateKilledCamera(const D3DXMATRIX& pose) {
  ReleaseKilledCamera();
  if (!g_Game.physics || !g_Game.physics->m_scene) return;
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  box.density = 1;
  NxBodyDesc body;
  NxActorDesc desc;
  // The descriptor holds only pointers to box and body, so both must live until createActor
  // returns.
  desc.shapes.push_back(&box);
  desc.body = &body;
  desc.density = 1;
  MatrixToNxMat34(desc.globalPose, pose);
  killedCameraActor = g_Game.physics->m_scene->createActor(desc);
  if (!killedCameraActor) return;
  // A density of 0 tells PhysX to use the second argument, a total mass of 100, instead of
  // deriving mass from volume.
  killedCameraActor->updateMassFromShapes(0, 100);
  killedCameraSkeleton = CreateActorCCDSkeleton(killedCameraActor);
  SetActorCCDSkeleton(killedCameraActor, killedCameraSkeleton);
  NxShape* const* shapes = killedCameraActor->getShapes();
  for (NxU32 i = 0; i < killedCameraActor->getNbShapes(); ++i) shapes[i]->setGroup(9);
}

D3DXMATRIX HeroStateAbilities::GetKilledCameraPose() const {
  D3DXMATRIX m;
  if (killedCameraActor) {
    NxMat34ToMatrix(m, killedCameraActor->getGlobalPose());
  } else {
    D3DXMatrixIdentity(&m);
    m._41 = g_Camera.eye.x, m._42 = g_Camera.eye.y, m._43 = g_Camera.eye.z;
  }
  return m;
}

void HeroStateAbilities::ReleaseKilledCamera() {
  ProfileSample sample("releaseKilledCamera", 0);
  if (killedCameraActor) {
    // The actor goes before the skeleton that was assigned to it. Both pointers are then cleared,
    // which makes a repeated call harmless.
    killedCameraActor->getScene().releaseActor(*killedCameraActor);
    if (killedCameraSkeleton) NxGetPhysicsSDK()->releaseCCDSkeleton(*killedCameraSkeleton);
  }
  killedCameraActor = nullptr;
  killedCameraSkeleton = nullptr;
}

void HeroStateAbilities::CreateMutantAbilities(bool keepEntity) {
  delete abilities;
  LOG_MSG(1, "Creating MutantAbilities");
  abilities = new MutantAbilities();
  // The hero's mover asks the set through the services heroMoveHook and
  // heroHitHook while it exists.
  if (!keepEntity) CallUpwardOnce(g_App.entity.reloadHeroEntitySettings, std::string(HERO_MUTANT_DESCRIPTION));
}

void HeroStateAbilities::DeleteMutantAbilities() {
  if (!abilities) return;
  LOG_MSG(1, "Deleting MutantAbilities");
  delete abilities;
  abilities = nullptr;
}

int AddCursor(int n, const std::string& path) {
  // The unsigned comparison also rejects negative indices: -1 becomes 4294967295, far beyond the
  // table.
  if (path.empty() || uint32_t(n) >= uint32_t(CURSOR_COUNT)) return -1;
  CursorEntry& c = Cursors[n];
  if (c.texture) {
    c.texture->Release();
    c.texture = nullptr;
  }
  D3DXIMAGE_INFO info{};
  if (RenderDevice)
    ResD3DXCreateTextureFromFileExA(RenderDevice, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &c.texture);
  // The size is the image's width alone, and 0 marks an empty slot. The old texture is already
  // gone by now, so a failed load leaves the slot empty and SetActiveCursor refuses it.
  c.size = c.texture ? float(info.Width) : 0.0f;
  if (c.size == 0) return -1;
  static const char* const replaced[] = {"Base cursor has been replaced", "Crosshair1 has been replaced",
                                         "Logo has been replaced"};
  if (n < 3) LOG_MSG(1, replaced[n]);
  return 1;
}

int SetActiveCursor(int n) {
  // Only the low byte counts, so 257 selects cursor 1. A refused index leaves the active cursor as
  // it was.
  const int index = n & 0xFF;
  if (index >= CURSOR_COUNT || Cursors[index].size == 0) return -1;
  ActiveCursor = index;
  return 1;
}
