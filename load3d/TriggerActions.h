#pragma once
// The trigger action interpreter: the action steps of every running trigger
// (load3d/Triggers.h), once per frame at the end of UpdateTriggers. A step is
// an action code 1..137 with four parameters and a delay; it completes as
// done (the next step runs at once), wait (the same step again next frame),
// yield (the next step next frame) or leave (no later trigger this frame).
//
// Waits of a step delay run on the triggers' monotonic clock
// (TriggerClockNow). The HTML log gets a row when a trigger starts, for each
// step it runs and when it ends.
#include <cstdint>

// The global state the actions set and other parts of the frame read.
struct TriggerActionState {
  // The skip point (action 102): a key press while a camera path plays or the
  // cut-scene camera is on stops every trigger and starts this one here.
  bool skipSet = false;
  int32_t skipOwner = -1, skipTrigger = -1, skipStep = 0;
  int32_t dialogStarter = -1;  // the trigger that started the dialog line
  int32_t dialogSpeaker = -1;  // its speaker (action 134), kept
  uint8_t cutSceneCamera = 0;  // action 41
  int32_t cutSceneEyeZone = -1, cutSceneTargetZone = -1;  // property zones of actions 42, 43
  uint8_t cameraPathOption = 0;                            // actions 44, 71
  int32_t cameraPath = -1;                                 // the path action 44 started
  int32_t backdropSwitch = 0;                              // action 19
  // Action 68: while set the turret persons do not act (a level load clears it).
  uint8_t turretsOff = 0;
  // While set, person traces and blasts pass the main hero by (no trigger
  // action of the level format sets it yet; the level's release clears it).
  uint8_t heroIgnored = 0;
};
extern TriggerActionState g_TriggerActions;

void RunTriggerAction();
// The key-press skip: true when a skip point was set and fired.
bool TriggerSkip();
// The level's release: the skip point, the dialog starter and the cut-scene
// state are forgotten.
void ResetTriggerActionState();
