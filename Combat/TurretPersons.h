#pragma once
// Turret persons: kind 43 (an aiming beam), kind 44 (a flamethrower) and any
// person with the turret flag. They stand fixed, sweep their aim while idle,
// turn toward an enemy in range and fire (motion 98) while they hold it and
// for 3 s after. The records are made at level load and freed at the next.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/D3DXMath.h"
#include "persons/Persons.h"
#include "persons/TurretPose.h"  // TurretBones, TurretBonesOf

struct TurretRecord {
  int32_t person = -1;
  float tilt = 0;     // extra rotation about X of the facing
  float aimPitch = 0;  // radians
  float aimYaw = 0;    // radians, relative to the person's yaw
  float yawRate = 0;   // idle sweep, radians per frame step
  D3DXVECTOR3 flameDir{1, 0, 0};
  D3DXVECTOR3 muzzle{0, 0, 0};
  float lastTargetTime = 0;
  float holdTime = 0;  // 0 until a target was held, then 3 s
  float beamLength = 0;
  uint8_t beamMeasured = 0;
  uint8_t beamKnown = 0;  // measured at least once
  int32_t flameEmitter = -1;
  int32_t spare = -1;
  // Engagement: the person held (-1 none), the line-of-fire test done for
  // this frame, the side the last test used.
  int32_t chaseTarget = -1;
  uint8_t doneMark = 0;
  uint8_t sideState = 0;
};

constexpr uint32_t TURRET_FIRE_MOTION = 98;
constexpr float TURRET_HOLD_TIME = 3.0f;
constexpr float TURRET_YAW_RATE = 0.0133f;
constexpr uint32_t TURRET_BEAM_COLOUR = 0xFF200000u;
constexpr int TURRET_BEAM_MASK = 135;
extern const char* const TurretFlameEmitterFile;  // "emitters/ognemet.emt"

extern std::vector<TurretRecord> TurretRecords;
// Some turret measured its beam in this frame.
extern uint8_t TurretBeamMeasured;
// The turrets read the game time (g_FrameTiming.gameTime), the beam's ray against
// the level (level.segmentLevelHit) and the line-of-fire test
// (level.findFreePointNear) through the services table; tests put their own.

// Kinds 43 and 44 and flagged persons.
bool IsTurretPerson(int32_t person);
TurretRecord* TurretRecordOf(int32_t person);

// Level load, once the persons exist (before the floating persons).
void InitTurretFlamethrowers();
void FreeTurretFlamethrowers();
// The start of a frame's person pass: the beam-measured flag cleared and,
// when no turret measured in the frame before, every record's byte.
void ClearTurretBeamFlags();
// One frame of a turret person (the person pass, before its weapon is drawn).
void UpdateTurretFlamethrowers(int32_t person);

// The script functions: -1 for persons that are no turret, else 1.
int SetTurretFire(int32_t person, int on);
int SetTurretAimAngles(int32_t person, float pitch, float yaw);
int GetTurretAimAngles(int32_t person, float* pitch, float* yaw);
int SetTurretAim(int32_t person, const D3DXVECTOR3& point);
int TurretFlameThrower(int32_t person, bool on);
// Advances the flame emitter once per live particle.
void EmitTurretFlames(int32_t person);
// The kind-43 beam from s toward e; the end drawn (the stored length is used).
D3DXVECTOR3 DrawTurretBeam(const D3DXVECTOR3& s, const D3DXVECTOR3& e, float width, uint32_t colour,
                           TurretRecord& r);
