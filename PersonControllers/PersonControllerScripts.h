#pragma once
// The script functions that program the person controllers: the persCtrl
// functions queue states for the executor or act on a controller at once, the
// per-person combat factors kept in the controller, personKill, and the two
// laser-aim functions. Every function taking a person id first returns -1
// (-1.0 for the float getters) when the id is not below the person count or
// the person has no controller; functions that queue return 1 even when a
// full queue drops the state (the drop is logged).
#include <cstdint>
#include <string>

#include "PersonControllers/ScriptVector.h"

int persCtrlSetBase(uint32_t id, uint8_t base, uint8_t flag);
// The motion starts; with w above 0 the person then waits w seconds.
int persCtrlStartMotion(uint32_t id, int32_t motion, float w);
int persCtrlStartMotion2(uint32_t id, int32_t motion, float w);
int persCtrlStartMotion3(uint32_t id, int32_t motion, float w);
int persCtrlStartMotionMix(uint32_t id, int32_t motion, float w);
int persCtrlStartMoveMotion(uint32_t id, int32_t motion, float w);
int persCtrlWait(uint32_t id, float seconds);
int persCtrlWaitAny(uint32_t id);
int persCtrlWaitBase(uint32_t id, int32_t code);
int persCtrlWaitMotion(uint32_t id, int32_t motion);
int persCtrlSetHitDetect(uint32_t id, float value);
int persCtrlRotateToPath(uint32_t id, uint32_t wayPoint);
int persCtrlRotateToNak(uint32_t id, uint32_t nak);
int persCtrlRotateToPos(uint32_t id, const vector3& position);
int persCtrlSmoothRotateToPos(uint32_t id, const vector3& position, float turn, uint8_t flag);
int persCtrlRotateToPosSide(uint32_t id, const vector3& position, float value, int32_t side);
int persCtrlSliding(uint32_t id, uint32_t wayPoint, int32_t motion, float value, int32_t turnCode);
int persCtrlSlideToPoint(uint32_t id, const vector3& position, int32_t motion, float value, int32_t turnCode);
int persCtrlSlideToPathByPathChain(uint32_t id, uint32_t wayPoint, int32_t motion, float unused, int32_t turnCode);
int persCtrlSlideByPathChain(uint32_t id, const vector3& position, int32_t motion, float unused, int32_t turnCode);
int persCtrlSlideByPathChain2(uint32_t id, const vector3& position, int32_t motion, float unused, int32_t turnCode);
int persCtrlFireToPerson(uint32_t id, int32_t target, float time, int32_t motion, int32_t shotMotion);
int persCtrlFireToPerson2(uint32_t id, int32_t target, float time, int32_t motion, int32_t shotMotion,
                          const vector3& offset);
int persCtrlFireToNak(uint32_t id, int32_t nak, float time, int32_t motion, int32_t shotMotion);
int persCtrlFireToNak2(uint32_t id, int32_t nak, float time, int32_t motion, int32_t shotMotion, const vector3& offset);
int persCtrlJump(uint32_t id, int32_t motion, float distance, int32_t side);
int persCtrlJump2(uint32_t id, int32_t motion, float distance, int32_t side);
int persCtrlJumpAngle(uint32_t id, int32_t motion, float distance, float angle);
int persCtrlJumpToPos(uint32_t id, const vector3& position, int32_t motion);
int persCtrlJumpToPath(uint32_t id, uint32_t wayPoint, int32_t motion);
int persCtrlJumpToPathTimed(uint32_t id, uint32_t wayPoint, int32_t motion, float duration);
int persCtrlKillPers(uint32_t id, uint32_t victim);
int persCtrlSetVarGlobal(uint32_t id, const std::string& name, float value);
int persCtrlStartScriptsMover(uint32_t id, uint32_t value, const std::string& name);
int persCtrlKnockMainHero(uint32_t id, const vector3& vector, float factor);
int persCtrlGoGo(uint32_t id, const vector3& position);

int persCtrlDelayedClear(uint32_t id);
int persCtrlClearAllStates(uint32_t id);
int persCtrlGetStatesNum(uint32_t id);
int persCtrlGetCurrentState(uint32_t id);
int persCtrlAttachToNak(uint32_t id, uint32_t nak);
int persCtrlDetach(uint32_t id);
int persCtrlGetBase(uint32_t id);
int persCtrlGetMotion(uint32_t id);
int persCtrlCheckNearShoot(uint32_t id);
int persCtrlGetMainHeroVisible(uint32_t id);
int setPersonFireAccuracy(uint32_t id, float value);
float getPersonFireAccuracy(uint32_t id);
int setPersonDamageMultyple(uint32_t id, float value);
float getPersonDamageMultyple(uint32_t id);
int setPersonGrenadeTime(uint32_t id, float value);
float getPersonGrenadeTime(uint32_t id);
int setPersonAttachedShootDir(uint32_t id, const vector3& direction);
// -1 outside 0..159 and for a slot without an AI entity (nothing is posted).
int personKill(int id);

// One beam of the laser-line queue (colour packed A, R, G, B from the high byte down).
float drawLaserAim(const vector3& origin, const vector3& direction, float length, uint8_t flag, float width,
                   uint32_t colour, uint32_t tag);
// A fan of beams from -halfAngle to +halfAngle in steps, turned by the
// rotation (pitch, yaw, roll); with the ray test each beam ends at the first
// physics shape. At most MaxLaserBeamsPerFrame beams. 1 when beams were
// queued, else 0.
int drawLaserAimSector(const vector3& origin, float length, float step, float halfAngle, const vector3& rotation,
                       uint8_t rayTest, float width, uint32_t colour, uint32_t tag);
