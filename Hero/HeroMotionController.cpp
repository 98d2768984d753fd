/*
 * Chooses which motions the main hero plays on two tracks, A for actions and B for the legs, from
 * the keys, the posture and the stance. Slots are looked up in a motion table that changes with
 * the posture; UpdateActions refreshes that table, then reads movement and then actions, so an
 * action can override the motion movement has just picked. ApplySelection then runs the tracks
 * through the animation controller, releases the blocks of finished motions and copies both tracks
 * to the hero's person. Init must come first, since it fills the tables.
 */
#include "Hero/HeroMotionController.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "Misc/FrameTime.h"
#include "Misc/HeroActionBlock.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroViewControls.h"
#include "tools/Ammo.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "persons/AnimationSet.h"
#include "persons/Groups.h"
#include "persons/PersAnimController.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"

// The reload helpers work on this instance directly, so a second controller would not get their
// reload motion.
HeroController MainHero_Controller;

namespace {

constexpr int kHomeKey = 199, kEndKey = 207;

// Slot contents after Init: slot, standing, lying, alternative (-1 none).
struct SlotRow {
  int slot, stand, lie, alt;
};
// Slots without a row stay at -1 in each table. A row can also leave a posture empty: slot 17 has
// only a standing motion and slot 18 only a lying one.
constexpr SlotRow kSlotRows[] = {
    {0, 0, 256, 128},  {1, 1, -1, -1},    {5, 9, 265, -1},    {6, 13, -1, -1},    {7, 16, 272, -1},  {8, 17, 273, -1},
    {9, 43, -1, -1},   {12, 96, -1, -1},  {13, 97, -1, -1},   {14, 98, 354, 226}, {15, 101, -1, -1}, {16, 124, -1, -1},
    {17, 21, -1, -1},  {18, -1, 276, -1}, {19, 9, 265, -1},   {20, 18, -1, -1},   {21, -1, -1, 147}, {22, 101, -1, -1},
    {23, 102, -1, -1}, {24, 99, -1, -1},  {25, 111, 111, -1}, {26, 110, 110, -1}, {27, 100, -1, -1},
};

bool ActionDown(int action) { return CallService(g_App.app.actionDown, action); }

Person* Hero() { return MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr; }

// The player's carry ability lifts, holds or throws a body: the hands are
// taken (fire throws the body through the view controls), no shot starts.
bool HeroHandsCarry() {
  HeroViewState s;
  return CallService(g_App.personsWorld.heroViewState, &s) && s.carryState != 0;
}

// Table entries of -1 are rejected first, because the conversion to unsigned would turn them into
// the largest motion number.
bool Plays(const MotionTrack& t, int32_t motion) { return motion >= 0 && t.motion == uint32_t(motion); }

float FirstFrame(const Person& hero, int32_t motion) {
  const MotionEntry* e = FindMotion(PersonAnimSet(hero), uint32_t(motion));
  return e ? e->firstFrame : 0.0f;
}

// Puts a motion on one track (the selection steps shared by both tracks).
bool SelectOnTrack(MotionTrack& t, int32_t motion, bool force) {
  t.endState = 0;
  const Person* hero = Hero();
  if (!hero || !PersonHasMotion(*hero, uint32_t(motion))) return false;
  // A motion already on the track runs on unless forced, so a key held over many frames does not
  // restart it.
  if (!Plays(t, motion) || force) {
    t.motion = uint32_t(motion);
    t.frame = FirstFrame(*hero, motion);
  }
  t.blending = t.blendOnChange = t.fading = 0;
  return true;
}

bool ValidSlot(int slot) { return slot >= 0 && slot < HERO_ACTION_SLOTS; }

// The inventory starts a reload on the hero's person; the controller plays it
// through its reload slot (track A, the legs too only while standing), since
// its own tracks replace the person's at the end of the update.
void TakeOverReload() {
  HeroController& c = MainHero_Controller;
  const Person* hero = Hero();
  const int32_t reload = c.actionTable[16];
  if (hero && Plays(hero->trackA, reload) && !Plays(c.trackA, reload) && c.StartActionSlot(16)) c.blockA = 1;
}

}  // namespace

int CanFireWeapon(int alternative) {
  const int rounds = int(StartHeroReload(alternative != 0));
  // Zero rounds may mean that the call above has just started a reload on the hero's person, so
  // the controller adopts that motion at once.
  if (rounds == 0) TakeOverReload();
  return rounds;
}

bool RequestReload() {
  if (g_HeroWeapon.weaponUseBlock || Plays(MainHero_Controller.trackA, MainHero_Controller.actionTable[16]))
    return false;
  const bool wanted = BeginHeroReloadMotion(false);
  if (wanted) TakeOverReload();
  return wanted;
}

void HeroController::Init() {
  *this = HeroController();
  initialised = 1;
  fireReleased = 0;
  std::fill(std::begin(standTable), std::end(standTable), -1);
  std::fill(std::begin(lieTable), std::end(lieTable), -1);
  std::fill(std::begin(unusedTable), std::end(unusedTable), -1);
  std::fill(std::begin(altTable), std::end(altTable), -1);
  for (const SlotRow& r : kSlotRows) {
    standTable[r.slot] = r.stand;
    lieTable[r.slot] = r.lie;
    altTable[r.slot] = r.alt;
  }
  // The hero starts standing, so the standing table is the active one until the first posture
  // update.
  std::copy(std::begin(standTable), std::end(standTable), actionTable);
  trackA.motion = trackB.motion = 0;
  std::fill(std::begin(splatTextures), std::end(splatTextures), -1);
  if (RenderDevice) {
    for (int i = 0; i < HERO_SPLAT_PICTURES; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "textures/damage/Damage_splat_%d.dds", i + 1);
      splatTextures[i] = CreateMdlTexture(name, 0, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0, 0);
    }
  }
}

// True while track A plays one of the actions that movement must not replace. Empty slots never
// match, so in the alternative stance only slot 14 of that table can make it busy.
bool HeroController::TrackABusy(bool withWeakStrikeInAltStance) const {
  auto in = [this](const int32_t* table, std::initializer_list<int> slots) {
    for (int s : slots)
      if (Plays(trackA, table[s])) return true;
    return false;
  };
  if (altStance) return in(altTable, {14, 22, 24, 27}) || (withWeakStrikeInAltStance && Plays(trackA, actionTable[27]));
  return in(actionTable, {14, 16, 22, 24, 27});
}

bool HeroController::SelectActionSlot(int slot, bool force) {
  if (!ValidSlot(slot)) return false;
  // Only track A follows the alternative stance; track B keeps using the posture's table, so the
  // legs can walk while the stance is held.
  const int32_t m = altStance ? altTable[slot] : actionTable[slot];
  if (m == -1 || blockA) return false;
  return SelectOnTrack(trackA, m, force);
}

bool HeroController::SelectTrackBSlot(int slot, bool force) {
  if (!ValidSlot(slot)) return false;
  const int32_t m = actionTable[slot];
  if (m == -1 || blockB) return false;
  return SelectOnTrack(trackB, m, force);
}

bool HeroController::SelectMotionBoth(int32_t motion, bool force) {
  trackA.endState = trackB.endState = 0;
  const Person* hero = Hero();
  if (motion < 0 || !hero || !PersonHasMotion(*hero, uint32_t(motion))) return false;
  return SelectOnTrack(trackA, motion, force) && SelectOnTrack(trackB, motion, force);
}

bool HeroController::IsAction22SlotSelected() const { return Plays(trackA, actionTable[22]); }

bool HeroController::IsSpecialActionSlot() const {
  return Plays(trackA, actionTable[14]) || Plays(trackA, actionTable[27]) || Plays(trackA, actionTable[24]);
}

bool HeroController::StartActionSlot(int slot) {
  if (!ValidSlot(slot)) return false;
  const int32_t m = actionTable[slot];
  if (m == -1) return false;
  // A busy track A normally keeps its motion and only the legs may take the slot. Slots 14 and 24
  // are the exception: they may interrupt slot 22 and fall through to the normal start.
  if (TrackABusy()) {
    if (moveState != 0 && (Plays(trackB, m) || m == actionTable[14])) return false;
    if (!((slot == 14 || slot == 24) && IsAction22SlotSelected())) return SelectTrackBSlot(slot);
  }
  // While the hero moves, these actions take track A alone and the legs keep walking. Standing
  // still, firing puts motion 98 on both tracks, and the result returned is that of track B.
  if (moveState != 0 && (slot == 14 || slot == 16 || slot == 24 || slot == 27)) return SelectActionSlot(slot);
  SelectActionSlot(slot);
  return SelectTrackBSlot(slot);
}

bool HeroController::StartActionVariant(int variant) {
  // Only the two hit reactions exist; a larger variant would read past the tables.
  if (variant < 0 || variant > 1) return false;
  // The result is ignored, so the screen effects below start even when track A is blocked.
  SelectActionSlot(25 + variant);
  hitOverlay = 1;
  hitTime = g_FrameTiming.gameTime;
  hitAlpha = 1.0f;
  // Draws again until the picture differs from the last one. With splatMax at 0 there is no other
  // picture, so the repeat is skipped rather than looping forever.
  splatIndex = RandomInt(float(splatMax + 1));
  while (splatMax > 0 && splatIndex == lastSplatIndex) splatIndex = RandomInt(float(splatMax + 1));
  lastSplatIndex = splatIndex;
  g_HeroWeapon.screenSplat = 1;
  g_HeroWeapon.screenSplatIntensity = hitIntensity;
  return true;
}

void HeroController::ChooseMovementMotion() {
  int slot;
  switch (moveState) {
    case 0: slot = 0; break;
    case 1: slot = 5; break;
    case 2: slot = 6; break;
    case 4: slot = 7; break;
    case 5: slot = 8; break;
    case 6: slot = 19; break;
    default: return;
  }
  // Slots 5 and 19 hold the same motion, so forward and back look alike: 9 standing, 265 lying.
  // Slot 6 is empty when lying, which leaves the tracks as they are.
  const int32_t m = actionTable[slot];
  if (m == -1) return;
  if (!TrackABusy()) {
    SelectActionSlot(slot);
    SelectTrackBSlot(slot);
    return;
  }
  if (moveState != 0 && (Plays(trackB, m) || m == actionTable[14])) return;
  SelectTrackBSlot(slot);
}

void HeroController::ReadMovementInput() {
  HeroWeaponState& w = g_HeroWeapon;
  D3DXVECTOR3 v(0, 0, 0);
  if (w.freeFly) {
    if (CallService(g_App.app.keyDown, kHomeKey)) v.y = 10;
    if (CallService(g_App.app.keyDown, kEndKey)) v.y -= 10;
  }
  w.movingState = 0;
  moveState = 0;
  // The keys add up in the vector, but the last one tested decides the motion: forward with back
  // gives z = 7 and state 6, left with forward gives state 1.
  if (ActionDown(HERO_ACTION_LEFT)) w.movingState = 1, moveState = 4, v.x -= 10;
  if (ActionDown(HERO_ACTION_RIGHT)) w.movingState = 1, moveState = 5, v.x += 10;
  if (ActionDown(HERO_ACTION_FORWARD)) w.movingState = 1, moveState = 1, v.z += 13;
  if (ActionDown(HERO_ACTION_BACK)) w.movingState = 1, moveState = 6, v.z -= 6;
  w.moveVector = w.inputVector = v;
  // Running needs state 1, so holding back as well prevents it. It scales only moveVector, 13
  // forward becoming 32.5, while inputVector keeps the plain value; the frame that uses up the
  // stamina gets no boost.
  if (posture == 0 && moveState == 1 && ActionDown(HERO_ACTION_RUN) && w.stamina > 0) {
    w.movingState = 2;
    moveState = 2;
    w.stamina -= FrameStep * 0.3f;
    if (w.stamina <= 0)
      w.stamina = 0;
    else
      w.moveVector *= 2.5f;
  }
  ChooseMovementMotion();
}

void HeroController::HandleActionInput() {
  HeroWeaponState& w = g_HeroWeapon;
  if (ActionDown(HERO_ACTION_RELOAD)) RequestReload();
  if (ActionDown(HERO_ACTION_48)) SelectActionSlot(22);
  // Leaving the stance lowers aimValue to 0 and ends the transition. Entering it raises the value
  // to aimLimit - 20, for example 50 with a limit of 70, and state 2 stays set so the value keeps
  // to that bound.
  if (stanceTransition == 1) {
    w.aimValue -= InstantFrameStep * 2.5f;
    if (w.aimValue < 0) w.aimValue = 0, stanceTransition = 0;
    w.aimChanged = 1;
  } else if (stanceTransition == 2) {
    w.aimValue = std::min(w.aimValue + InstantFrameStep * 2.5f, w.aimLimit - 20.0f);
    w.aimChanged = 1;
  }
  if (ActionDown(HERO_ACTION_STANCE) && !blockA && !blockB) {
    // The motion is selected before altStance flips, because the slot is looked up in the table of
    // the stance being left: 21 exists only in the alternative table, 20 only in the standing one.
    // Setting blockA keeps a held key from toggling again before the motion ends.
    if (altStance) {
      if (SelectActionSlot(21)) altStance = 0, stanceTransition = 1, blockA = 1;
    } else if (SelectActionSlot(20)) {
      altStance = 1, stanceTransition = 2, blockA = 1;
    }
  }
  // CanFireWeapon is tested last because it can start a reload, which must not happen while the
  // strike is blocked.
  if (ActionDown(HERO_ACTION_STRIKE) && HeroActionBlockCounter == 0 && !w.fireBlocked && CanFireWeapon(1) != 0) {
    if (w.stamina > 25) {
      // The stamina is taken once per strike, not on each frame of a held key. From 30 it drops to
      // 20, so the next strike uses slot 27, which costs none.
      if (!Plays(trackA, actionTable[24])) w.stamina = std::max(w.stamina - 10.0f, 0.0f);
      StartActionSlot(24);
    } else {
      StartActionSlot(27);
    }
  }
  if (ActionDown(HERO_ACTION_FIRE)) {
    // A blocked shot stays blocked while the key is held; only the release branch below clears
    // fireBlocked.
    if (w.fireBlocked || HeroHandsCarry() || CanFireWeapon(0) == 0) return;
    const int32_t fire = altStance ? altTable[14] : actionTable[14];
    if (!Plays(trackA, fire)) w.shotTimer = 0;
    StartActionSlot(14);
    fireReleased = 0;
  } else {
    fireReleased = 1;
    w.fireBlocked = 0;
  }
}

void HeroController::UpdateActions() {
  // Plays a change of posture on both tracks, or on the legs alone during an action. Setting
  // blockB keeps the movement choice later in the same update from replacing it.
  auto posture_change = [this](int slot) {
    const int32_t m = actionTable[slot];
    if (m == -1) return;
    if (!TrackABusy()) {
      SelectActionSlot(slot);
      if (SelectTrackBSlot(slot)) blockB = 1;
    } else if (moveState == 0 || (!Plays(trackB, m) && m != actionTable[14])) {
      if (SelectTrackBSlot(slot)) blockB = 1;
    }
  };
  // The change motion is chosen before the table is switched: slot 17 exists only in the standing
  // table and slot 18 only in the lying one, so the new table would give -1.
  if (lieHeld && posture == 0) {
    posture = 1;
    posture_change(17);
  } else if (posture == 1 && !lieHeld) {
    posture = 0;
    posture_change(18);
  }
  const int32_t* table = posture == 1 ? lieTable : posture == 2 ? altTable : standTable;
  std::copy(table, table + HERO_ACTION_SLOTS, actionTable);
  ReadMovementInput();
  HandleActionInput();
  // Standing still, the legs copy the action so the whole body plays it. When moving without an
  // action, track A copies the legs instead, which keeps both halves in step.
  if (TrackABusy(true)) {
    if (moveState == 0 && !blockB && !altStance) trackB = trackA;
  } else if (moveState != 0 && !altStance && !blockA) {
    trackA = trackB;
  }
}

void HeroController::ApplySelection() {
  Person* hero = Hero();
  if (!hero) return;
  if (PersAnimController* c = hero->animController) {
    c->UpdateTrack(trackA, 0);
    c->UpdateTrack(trackB, 1);
  }
  // Track B is handled first so that an ended track A can copy a freshly chosen leg motion. Its
  // block has to be cleared before the choice, or the selection would be refused.
  if (trackB.endState) {
    trackB.motion = NO_MOTION;
    blockB = 0;
    ChooseMovementMotion();
  }
  if (trackA.endState) {
    trackA.motion = NO_MOTION;
    blockA = 0;
    // In the alternative stance track A is left empty here instead of taking over the motion of
    // the legs.
    if (!altStance) trackA = trackB;
  }
  hero->trackA = trackA;
  hero->trackB = trackB;
}
