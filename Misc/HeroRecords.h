#pragma once
// The main hero's records that the world reads and writes every frame: the
// movement record the controller moves, the view angles, the hero camera, the
// camera track being played, the controller's settings, the frame's input, the
// zoom, the camera kick, the weapon state of the motion controller and the
// capsule where the hero stands. The hero's code that drives them (controller,
// view controls and effects, motion controller, character capsule, camera
// attachment, first-person view) is the hero library (Hero/); the libraries
// below it read the records here and reach that code through the services
// table's hero group.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

class NxActor;

struct ViewAnglesState {
  float yaw = 0, pitch = 0;              // accumulated from the mouse
  float yawRecoil = 0, pitchRecoil = 0;  // weapon kick, decaying
  float viewYaw = 0, viewPitch = 0;      // what the view uses
  int32_t cursorX = 400, cursorY = 300;
};
extern ViewAnglesState g_ViewAngles;

// The hero record the controller moves.
struct HeroMoveState {
  bool present = false;  // a hero stands in the level
  D3DXVECTOR3 input{0, 0, 0}, previousInput{0, 0, 0};
  D3DXVECTOR3 velocity{0, 0, 0};
  D3DXVECTOR3 position{0, 0, 0};  // the movement position (feet)
  D3DXVECTOR3 storedPosition{0, 0, 0};
  D3DXVECTOR3 boxMin{-30, 0, -30}, boxMax{30, 180, 30};
  D3DXVECTOR3 push{0, 0, 0};
  int32_t jumpCounter = 0;      // 0 ground, 1 jumped or climbing, 2 water
  int32_t groundCountdown = 0;  // frames of ground contact left
  uint8_t crouching = 0, landing = 0;
  float crouchBlend = 0;
  int32_t movingState = 0;  // 0 still, 1 walking, 3 crouched or slow
  float lastJumpTime = -100.0f;
  float yaw = 0;            // the hero's yaw (view yaw - pi/2)
  uint8_t inWater = 0;
  float speedFactor = 1.3f, zoneSpeed = 1.0f, timeScale = 1.0f;
  float moveScale = 1.0f;   // the hero's person runs (2.5) or walks (1)
  bool hasSlope = false;
  float slope = 0;
  // The forward frame's step sound under the hero this frame: 0 a step, 2 a
  // landing, -1 none (the persons play it, see PlayForwardHeroStepSound).
  int8_t stepSound = -1;
};
extern HeroMoveState g_Hero;

struct HeroCameraRecord {
  D3DXVECTOR3 eye{0, 0, 0}, target{0, 0, 1}, direction{0, 0, 1};
  float distance = 350, maxDistance = 350, minDistance = 100;
  float roll = 0;
  uint8_t thirdPerson = 0;
  // The third-person camera's yaw, turning after the hero's: from turnFrom
  // towards turnTo (turnTarget: turnTo brought the shorter way round) by a
  // blend that grows by turnRate a frame, the rate itself growing.
  float smoothYaw = 0, turnFrom = 0, turnTo = 0, turnBlend = 1, turnRate = 0.005f, turnTarget = 0;
  D3DXVECTOR3 flyEye{0, 0, 0};  // the slow-motion fly's eye ("slowmo")
};
extern HeroCameraRecord g_HeroCamera;

// A camera track being played: keys of position and orientation, played by time.
struct CameraPlaybackKey {
  D3DXVECTOR3 position;
  D3DXQUATERNION rotation;
};
struct CameraPlayback {
  std::vector<CameraPlaybackKey> keys;
  float time = 0;
  bool playing = false, paused = false;
};
extern CameraPlayback g_CameraPlayback;

// The controller's settings ("noclip", "gravity", "weaponbob"; the mouse's
// sensitivity and inversion are the configuration's, Misc/GameConfig.h).
struct HeroControlSettings {
  uint8_t noclip = 0;
  uint8_t gravity = 0;  // the one-time start sets it; the controller every frame
  uint8_t movementDisabled = 0;  // hero state, locks, vehicle, script camera
  // The two control locks of an interactive object's use: while either is set
  // the key controller and the camera turning are suspended.
  uint8_t useLock1 = 0, useLock2 = 0;
  // The hero state's pick-up block: while non-zero, game mode 2's hero takes
  // nothing lying in the level (no game code sets it yet).
  int32_t pickUpBlock = 0;
};
extern HeroControlSettings g_HeroControl;

// One frame's input for the controller.
struct HeroFrameInput {
  int32_t mouseDx = 0, mouseDy = 0, wheel = 0;
  uint8_t rightButton = 0;
  bool forward = false, back = false, left = false, right = false;  // actions 0..3
  bool crouch = false, jumpPressed = false, jumpHeld = false, slowWalk = false, sprint = false;
  bool home = false, end = false, pageUp = false, pageDown = false;
  float zoomAngle = 0, fov = 70;
  bool menuOpen = false;
  bool layoutShown = false;  // a trigger's full-screen page: the mouse does not turn the view
  bool climbZone = false, water = false;
};

// This frame's input, read once after the input polling.
extern HeroFrameInput g_HeroFrameInput;

// What the block reads of the main hero (filled by the service `heroViewState`
// from the person table and the hero's controller).
struct HeroViewState {
  int32_t overrideLink = 0;  // non-zero: another object drives the hero
  int32_t toolId = 0;
  uint8_t toolZooms = 0;     // the held tool's zoom flag
  int32_t motion = 0, queuedMotion = 0, motionBase = 0;
  uint8_t carrying = 0;
  int32_t carryState = 0;  // the player's carry ability: 0 nothing held, lifted or thrown
  uint8_t lock1 = 0, lock2 = 0;
  float animPosition = 0, motionLastFrame = -1;
  int32_t grenadeTool1 = 9960, grenadeTool2 = 9999;
  // The hero's ability set (`hasAbilities`): its weapon, the motion of its
  // secondary attack, the offset of its primary one on the motion base, the
  // person it has locked onto (-1 none), whether its selected ability can be
  // switched on and whether it has the energy for a use.
  uint8_t hasAbilities = 0;
  int32_t abilityToolId = 0, abilityAttackMotion = 0, abilityMotionOffset = 0, abilityLockedTarget = -1;
  uint8_t abilityCanActivate = 0, abilityHasEnergy = 0;
  // The selected weapon slot's tool and shot count (the auto-fire tools keep
  // firing while they have shots counted).
  int32_t slotTool = 0, slotShots = 0;
  uint8_t multiplayer = 0;  // a multiplayer game runs
};

struct HeroZoomState {
  uint8_t state = 0;      // 0 zoomed out, 1 zooming in
  float angle = 0;        // degrees taken off the field of view
  float rearmDelay = 0;   // seconds of game time
  float offTime = -100;   // game time the zoom was last switched off
};
extern HeroZoomState g_HeroZoom;

// The grenade's throw charge while fire is held (the persons' frame events
// throw with it and set it back to the base).
extern float GrenadeCharge;
// Cleared by the view controls whenever they ask for a shot; the hero's shot
// sets it when the shot leaves the weapon.
extern uint8_t FireAcknowledge;
// The tools that keep firing by themselves while fire is held.
constexpr int32_t AUTO_FIRE_TOOL_A = 9910, AUTO_FIRE_TOOL_B = 9971;
// Set when a menu click gives the game back (the button may still be down):
// the fire key is ignored until it is released.
extern uint8_t FireLatch;
// Non-zero while something holds the hero's hands (the scripts'
// "disableMainHeroHands", an object carried): the in-game 2D layer then draws
// the script interface instead of the game overlay.
extern int32_t HeroHandsTaken;
// Set while the hero works an interactive object or installs a power-up: no
// game overlay is drawn, and a click may cut a dialog line short.
extern uint8_t HeroUsingObject;
constexpr float GRENADE_CHARGE_BASE = 100, GRENADE_CHARGE_RATE = 10, GRENADE_CHARGE_MAX = 400;
// The level's control block (the level start clears it).
extern uint8_t ControlBlock;
// Set whenever the zoom changes (the view rebuilds its projection).
extern uint8_t ZoomViewChanged;

// Camera kick: an offset added to eye and target that decays by the frame
// factor per frame; a kick that moves the body offsets the hero's body too.
struct CameraKickState {
  D3DXVECTOR3 offset{0, 0, 0};
  uint8_t movesBody = 0;
};
extern CameraKickState g_CameraKick;

// A shot's kick of the view angles (radians; negative pitch lifts the view).
void AddViewRecoil(float yaw, float pitch);
// A kick of the camera position (added to the running kick).
void AddCameraKick(const D3DXVECTOR3& offset, bool movesBody);

// The controller's action numbers (the game's action bindings).
enum HeroAction {
  HERO_ACTION_FORWARD = 0,
  HERO_ACTION_BACK = 1,
  HERO_ACTION_LEFT = 2,
  HERO_ACTION_RIGHT = 3,
  HERO_ACTION_FIRE = 6,
  HERO_ACTION_STRIKE = 7,
  HERO_ACTION_RELOAD = 15,
  HERO_ACTION_STANCE = 34,
  HERO_ACTION_RUN = 35,
  HERO_ACTION_48 = 48,
};

// The hero's weapon and movement values the controller reads and writes; the
// weapon code and the screen effects own most of them.
struct HeroWeaponState {
  float stamina = 100.0f;
  D3DXVECTOR3 moveVector{0, 0, 0};   // this frame's movement input (x 2.5 while running)
  D3DXVECTOR3 inputVector{0, 0, 0};  // its copy before the run factor
  int32_t movingState = 0;           // 0 still, 1 moving, 2 running
  uint8_t freeFly = 0;               // Home / End move the hero up and down
  uint8_t fireBlocked = 0, holdFire = 0, weaponUseBlock = 0;
  // The controller's busy flag: while game mode 4's tools manager has the hero
  // use a special subject, the controller reads no controls and keeps the use
  // motion. The mine byte: cleared while a mine's installation runs.
  uint8_t controllerBusy = 0, mineByte = 0;
  float aimValue = 0;
  uint8_t aimChanged = 0, aimAuto = 0;
  float aimLimit = 0;
  uint8_t screenSplat = 0;  // a hit splat is to be shown
  float screenSplatIntensity = 0;
  float shotTimer = 0;       // the current inventory entry's shot timer
  uint8_t weaponChange = 0;  // a weapon change of the hero is in progress
};
extern HeroWeaponState g_HeroWeapon;

// The hero's capsule where he stands, the one he collides with: its two end
// centres (metres, `top` over `bottom`), its radius with the skin (metres)
// and its actor. While the player's mover carries the hero it is the mover's
// capsule, else the level's stand-in controller. Bullets, blasts and the
// carried body's room check all ask this one place.
struct HeroCapsuleShape {
  D3DXVECTOR3 top, bottom;
  float radius = 0;
  NxActor* actor = nullptr;
};
