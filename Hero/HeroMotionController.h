#pragma once
// The hero controller: turns the player's held actions into the main hero's
// motions. Track A carries the upper body (fire, reload, strikes, hit
// reactions), track B the whole body and the legs (standing, walking, running,
// side steps, posture changes). Motions are chosen through action-slot tables,
// one per posture; the controller also keeps the hero's stamina for running,
// asks the weapon code for shots and reloads, and picks the blood splat shown
// over the screen when the hero is hit. The main hero update drives the one
// controller, `MainHero_Controller`, once a frame.
#include <cstdint>

#include "Platform/D3DXMath.h"
#include "persons/Person.h"

constexpr int HERO_ACTION_SLOTS = 64;
constexpr int HERO_SPLAT_SLOTS = 16;
constexpr int HERO_SPLAT_PICTURES = 7;  // "textures/damage/Damage_splat_1.dds" .. _7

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
  float aimValue = 0;
  uint8_t aimChanged = 0, aimAuto = 0;
  float aimLimit = 0;
  uint8_t screenSplat = 0;  // a hit splat is to be shown
  float screenSplatIntensity = 0;
  float shotTimer = 0;       // the current inventory entry's shot timer
  uint8_t weaponChange = 0;  // a weapon change of the hero is in progress
};
extern HeroWeaponState g_HeroWeapon;

struct HeroController {
  uint8_t reserved = 0;
  float presets[2] = {1.0f, -1.5f};
  uint8_t fireReleased = 1;
  uint8_t blockA = 0, blockB = 0;
  uint8_t stanceTransition = 0;  // 0 none, 1 leaving the alternative stance, 2 entering it
  uint8_t spare[2] = {0, 0};
  MotionTrack trackA{}, trackB{};
  uint8_t altStance = 0;
  uint8_t spare2 = 0;
  uint8_t lieHeld = 0;
  uint8_t posture = 0;    // 0 standing, 1 lying, 2 the alternative table
  uint8_t moveState = 0;  // 0 still, 1 forward, 2 running, 4 left, 5 right, 6 back
  int32_t actionTable[HERO_ACTION_SLOTS];
  int32_t splatMax = HERO_SPLAT_PICTURES - 1;
  int32_t splatTextures[HERO_SPLAT_SLOTS];
  uint8_t hitOverlay = 0;
  int32_t splatIndex = 0, lastSplatIndex = -1;
  float hitTime = 0, hitAlpha = 0, hitIntensity = 16.0f;
  uint8_t initialised = 0;
  int32_t standTable[HERO_ACTION_SLOTS];
  int32_t lieTable[HERO_ACTION_SLOTS];
  int32_t unusedTable[HERO_ACTION_SLOTS];
  int32_t altTable[HERO_ACTION_SLOTS];

  // The level load: tables, tracks, splat pictures (loaded when a device is up).
  void Init();
  // Once a frame while the hero's person file asks for the player's input.
  void UpdateActions();
  // Once a frame after UpdateActions: advances both tracks on the hero's
  // animation controller and hands them to the hero's person.
  void ApplySelection();

  bool SelectActionSlot(int slot, bool force = false);
  bool SelectTrackBSlot(int slot, bool force = false);
  bool SelectMotionBoth(int32_t motion, bool force);
  bool StartActionSlot(int slot);
  // The hit reaction: variants 0 and 1 (slots 25 and 26); others are refused.
  bool StartActionVariant(int variant);
  bool IsAction22SlotSelected() const;
  bool IsSpecialActionSlot() const;

  // Whether track A plays an upper-body action (fire, reload, strikes).
  bool TrackABusy(bool withWeakStrikeInAltStance = false) const;
  void ChooseMovementMotion();
  void ReadMovementInput();
  void HandleActionInput();
};
extern HeroController MainHero_Controller;

// The weapon questions of the controller (the weapon code answers them through
// the services combat.canFireWeapon and combat.requestReload; unset, the hero
// cannot fire and reloads nothing).
int CanFireWeapon(int alternative);
bool RequestReload();
