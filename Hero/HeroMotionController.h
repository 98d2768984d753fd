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

#include "Misc/HeroRecords.h"
#include "Platform/D3DXMath.h"
#include "persons/Person.h"

constexpr int HERO_ACTION_SLOTS = 64;
constexpr int HERO_SPLAT_SLOTS = 16;
constexpr int HERO_SPLAT_PICTURES = 7;  // "textures/damage/Damage_splat_1.dds" .. _7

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

// The weapon questions of the controller, both asked of the hero's weapon
// slots (tools/Ammo.h): the rounds a shot may take (0: none; an empty magazine
// starts the reload there), and whether a reload motion starts.
int CanFireWeapon(int alternative);
bool RequestReload();
