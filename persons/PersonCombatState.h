#pragma once
// The combat memory of a person without an AI entity (the armed and unarmed
// routines of Combat/PersonCombat and the alert of its friends), kept beside
// the person table by slot. Person indices are -1 for none (the person's
// aiTarget is its chase target); times are world seconds.
#include <cstdint>

#include "Misc/Vec3.h"

struct Person;

struct PersonCombatState {
  int32_t lastTarget = -1, heardTarget = -1, lastAttacker = -1;
  Vec3 lastSeenPosition{0, 0, 0}, heardPosition{0, 0, 0};
  float lastSeenTime = -1000.0f, lastAlertTime = 0, startleTime = 0;
  // The done mark: the person ran the line-of-fire tests in this cycle.
  uint8_t startled = 0, doneMark = 0, dodging = 0;
  // Dormant (woken by an alert), frozen, moves refused (stay put), holding
  // its position until the target comes within 500, facing its chase target,
  // aiming without pitch.
  uint8_t dormant = 0, frozen = 0, stayPut = 0, holdPosition = 0, faceChaseTarget = 0, noPitch = 0;
  uint8_t sideCounter = 0;  // the side of the target that gave the last free line
  uint8_t crouchTimer = 0, arrestTimer = 0;
  float crouchStart = 0, crouchDuration = 0, arrestStart = 0, arrestDuration = 0;
  int32_t alarmFlag = 0;  // global flag 1..2047 set when a target is acquired (0 none)
  float facingProduct = 0;
  // Where the person's last move touched level geometry.
  uint8_t contactCount = 0;
  Vec3 contactPoints[15];
  uint8_t targetLogged = 0;  // its first target was logged

  const Person* owner = nullptr;
};

// The combat memory of a person slot (0..159; others share a scratch
// record); a slot that holds another person than at the last call starts
// afresh.
PersonCombatState& CombatState(int32_t index);
// A new person in the slot starts with a fresh memory.
void ResetCombatState(int32_t index);
// The person is alarmed or hit: its alarm flag (1..2047) becomes 1; a flag of
// 0 or out of range sets nothing.
void RaisePersonAlarmFlag(int32_t index);
