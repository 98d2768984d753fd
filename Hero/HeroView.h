#pragma once
// The player's first-person view of the main hero and of the person control
// was switched to: the view angles with the weapon kick and their limits, the
// camera point and the view tilt of a person's first-person body (with the
// weapon bob), and the once-a-view update of a controlled person (animation,
// flashlight, first-person and scene projections, weapon drawing, pick-up).
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

// A person's first-person view: its eye offset (person space) and head angles
// (degrees: pitch, yaw, roll), the body point (where the body is drawn behind
// the camera) and the view-tilt matrix that pitches the body about the eye.
struct PersonViewRecord {
  D3DXVECTOR3 eyeOffset{0, 0, 0};
  D3DXVECTOR3 headAngles{0, 0, 0};
  D3DXVECTOR3 bodyPoint{0, 0, 0};
  D3DXMATRIX viewTilt;
  PersonViewRecord() { D3DXMatrixIdentity(&viewTilt); }
};

// The main hero's view state besides the angles (Misc/HeroRecords.h).
struct FirstPersonViewState {
  D3DXVECTOR3 cameraPoint{0, 0, 0};  // the eye in the world
  uint8_t flashlightOn = 0;          // action 44
  uint8_t controlSwitch = 0;         // the controlled-person switch, action 44 too
  uint8_t switchPending = 0;         // the control passes to the other body once the motions allow
  // The projections of the last controlled-person update: the first-person
  // body's (field of view 45, aspect 16/9, near 10) and the scene's.
  float firstPersonFov = 0, sceneFov = 0;
  uint8_t firstPersonDrawn = 0;      // the first-person body or weapon was drawn
  // A grenade tool in hand: the latch (set while no throw plays, cleared by
  // the person update) and whether the throw took the grenade from the hand.
  uint8_t grenadeLatch = 0, grenadeHidden = 0;
  std::vector<PersonViewRecord> persons;
};
extern FirstPersonViewState g_HeroView;
extern uint8_t DisableMainHeroDraw;  // "disable_mh": no first-person body

constexpr float FIRST_PERSON_FOV = 45.0f, VIEW_FOV = 70.0f, VIEW_ASPECT = 16.0f / 9.0f, VIEW_FAR = 10000.0f;

// The view record of a person (grown on demand; null for a negative index).
PersonViewRecord* PersonView(int32_t person);
// Whether the main hero is drawn as its whole person (its person file asks for
// the player's input) rather than as a first-person body.
bool MainHeroWholeBody();
// The controller's eye: the mover's position raised to the eye (the box height
// less 20); in game mode 1 raised by the whole box height.
D3DXVECTOR3 HeroControllerEye();

// The view angles from the base angles and the kick (unless turning is
// disabled or the view frozen), the kick's decay by the real frame time, the
// pitch and yaw limits.
void UpdateWeaponRecoil();
// The camera point (main hero), the person's body point and position, and its
// view-tilt matrix with the weapon bob; `bob` receives the bob offset.
void UpdateViewFromPerson(int32_t person, D3DXVECTOR3* bob);
// Once per main view for a controlled person (nothing for -1).
void UpdateControlledPerson(int32_t person);
// The person control was last switched to (-1: none besides the hero).
int32_t ControlledPerson();
// Action 44: the flashlight and the controlled-person switch both toggle;
// with a second player-controlled person the control switch becomes pending.
void ToggleFlashlight();
// The pending control switch between the main hero and the second
// player-controlled person, once neither plays a weapon change, shot or
// throw: their weapon emitters stop, the loose ammunition goes into the weapon
// in hand, the two records trade position, yaw, motions, held item and
// inventory (their movers follow), and the hero's body starts motion 96 with
// a blend of 0.2. True while the switch waits.
bool HeroControlSwitchStep();
// The view state of a fresh level.
void ResetHeroView();
// "disable_mh".
void RegisterHeroViewVars();
