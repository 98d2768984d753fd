#pragma once
// The hero state: everything about the player's hero that is not in the
// person record. The view limits and the mover attachment that scripts set,
// the sound radii that tell the AI how far the hero is heard, the vehicle
// camera, the camera body that falls when the hero dies, the owned ability
// set, and the hero's file of a saved game (".mhsav"). The game manager makes
// one while a level loads and releases it with the level.
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "Combat/ScriptShot.h"
#include "Control/EntityMgr.h"
#include "Platform/D3DXMath.h"

class HandheldDevice;
class MutantAbilities;
class NxActor;
class NxCCDSkeleton;

// The defaults of the sound radii and their file.
constexpr float HERO_STEP_SOUND_RADIUS = 300, HERO_RUN_SOUND_RADIUS = 1000, HERO_SNEAK_SOUND_RADIUS = 150;
extern const char* const HERO_SOUND_CONFIG;        // "persons/mainhero.cfg"
extern const char* const HERO_MUTANT_DESCRIPTION;  // "persons/mhero_mutant.xml"

class HeroStateAbilities : public UpdatableEntity {
 public:
  HeroStateAbilities();
  ~HeroStateAbilities() override;
  HeroStateAbilities(const HeroStateAbilities&) = delete;
  HeroStateAbilities& operator=(const HeroStateAbilities&) = delete;

  void Update(float dt) override;
  // Draws the scripted shot (its cases once, its flashes inside their times).
  void Draw();
  // A placed model fires tool `toolId` from `start` (the bullet's start point).
  void AddShoot(int32_t model, int32_t toolId, const D3DXVECTOR3& start);

  void SetHandsDisabled(bool off);
  bool AttachToMover(uint32_t modelIndex);
  bool DetachFromMover();

  void CreateKilledCamera(const D3DXMATRIX& pose);
  D3DXMATRIX GetKilledCameraPose() const;
  void ReleaseKilledCamera();

  // Makes a new ability set (the old one goes first); unless keepEntity, the
  // hero entity reads its settings again from HERO_MUTANT_DESCRIPTION.
  void CreateMutantAbilities(bool keepEntity);
  void DeleteMutantAbilities();

  // The sound radii from `path` (section "SoundEvents"); the defaults when the
  // file cannot be read.
  void LoadSoundRadii(const std::string& path);

  // The vehicle view: its limits and fixed rotations, and its end.
  void EnterVehicleView(float yawLim, float pitchLim, float rotX, float rotY);
  void LeaveVehicleView();

  // The ".mhsav" content. Load reads the whole file before it changes
  // anything: a damaged file is refused (false, one log line) and the state
  // stays as it was.
  bool Save(std::ostream& out) const;
  bool Load(std::istream& in);

  uint8_t handsDisabled = 0;
  uint8_t moveDisabled = 0;
  float yawLimit = 3.14159274f, pitchLimit = 3.14159274f;
  float disabledRotYaw = 0, disabledRotPitch = 0;
  uint8_t attachedToMover = 0;
  int32_t moverId = -1;
  D3DXVECTOR3 attachOffset{0, 0, 0};
  float attachRotX = 0, attachRotY = 0;
  uint8_t reservedFlag = 0;
  uint8_t dontCrouch = 0;
  float stepSoundRadius = HERO_STEP_SOUND_RADIUS;
  float runSoundRadius = HERO_RUN_SOUND_RADIUS;
  float sneakSoundRadius = HERO_SNEAK_SOUND_RADIUS;
  NxActor* killedCameraActor = nullptr;
  NxCCDSkeleton* killedCameraSkeleton = nullptr;
  uint32_t reserved1 = 0, reserved2 = 0;
  D3DXMATRIX viewMatrixA, viewMatrixB;
  float lookYaw = 0, lookPitch = 0;
  float lookYawLimit = 0, lookPitchLimit = 0;
  int32_t sphereMesh = -1, torusMesh = -1;
  uint8_t dontLeaveVehicle = 0;
  MutantAbilities* abilities = nullptr;
  // Set by a code lock in use: the handheld device skips its next update.
  uint8_t corvathBlocked = 0;
  // The hero's handheld device (owned; null while he has none).
  HandheldDevice* handheld = nullptr;
  // True makes the device when there is none (handheld.makeHandheldDevice);
  // false deletes it.
  void ActivateCorvath(bool on);
  // The device's three steps of a frame: its update unless a screen took the
  // input for this frame, the task markers, its icons hidden while blocked;
  // then the block is cleared.
  void UpdateHandheld(float dt);
  ScriptShot shot;
  // The person controller the hero state holds (a person slot; -1 none) and
  // its active flag: while both are there, action 7 reads as held and the
  // frame renderer makes no quick save. No game code hands the hero state a
  // controller yet, so both stay off in the game.
  int32_t currentController = -1;
  uint8_t controllerActive = 0;
  bool ControllerActive() const { return currentController >= 0 && controllerActive != 0; }

 private:
  void UpdateLookOffsets();
  void UpdateVehicleCamera();
  void PostSoundEvent();
  // The hero's light level (the mean of eight samples around the hero times
  // the level's light scale, its "LIGTH_MULT", 2 when the level gives none; at
  // most 1) handed to the hero entity, whose perception by the AI and the
  // HUDs read it.
  void UpdateLightLevel();
  // The doors under the crosshair: the usable one hit by the view ray shows its
  // hint, and the use action (8) held opens or closes it.
  void UpdateDoors();
};

// The one hero state of the running level (null while none).
extern HeroStateAbilities* g_HeroState;
// The damage-zone exposure meter and the front end's game-in-progress word,
// kept in the hero state's file.
extern float DamageZoneExposure;
extern int32_t GameInProgressWord;

// Adds to the hero's pending knock-back, which the hero's movement consumes
// (scripts, and the person controllers through the service `addHeroKnock`).
void AddMainHeroKnock(const D3DXVECTOR3& knock);

// Fills the hero group of the services table (the game manager makes, draws
// and releases the hero state through it).
void WireHeroServices();
// Registers the console's "spec_active". The scripts' disableMainHeroHands
// stores its value in the console's "disablehero" (DisableHeroControls,
// Misc/Console.h).
void RegisterHeroConsoleCommands();
// Non-zero: the main hero does not turn (disableMainHeroRot); the view limits
// report the rotation locked.
extern int32_t MainHeroRotationDisabled;
// "addCursor": loads cursor n (0-127) from an image; 1, or -1 for an empty
// path, an index outside the table or an image that does not load.
int AddCursor(int n, const std::string& path);
// "setActiveCursor": n's low 8 bits; -1 for 128 or more or a cursor without an image.
int SetActiveCursor(int n);
// The console's "spec_active VALUE": 0 for an empty value or without an
// ability set; otherwise the set's flag becomes (VALUE != 0) and 1 is returned.
float SpecActiveCommand(const char* name, const char* arg);
