#pragma once
// Person functions of the level scripts (by person id: position, turning,
// health, drawing, type and group, tools, animation frames), the methods of
// the script class personController and the two slide helpers of the person
// controllers' executor. Refused calls return the failure values listed; an
// id is refused when it is not below the person count (or 160, where noted)
// or its slot is empty.
#include <cstdint>
#include <string>

#include "PersonControllers/ScriptVector.h"

// The executor's slides: -1 for a bad person (or way point); 0 while the
// slide runs (started here when the person does not slide yet, after the
// motion when it is not -1); 1 in the frame it ends. A way-point slide counts
// only a slide toward the same way point as its own.
int PersSlideToWayPoint(uint32_t id, int32_t wayPoint, int32_t motion, int32_t turnCode);
int PersSlideToPosition(uint32_t id, const Vec3& point, int32_t motion, int32_t turnCode, float duration);

int getMainHeroID();
vector3 getPersonPosition(int id);
void setPersonPosition(int id, const vector3& position);
float getPersonRotY(int id);
void setPersonRotY(int id, float yaw);
// The camera's pitch for the main hero; -1000 for everyone else.
float getPersonRotX(int id);
void setPersonRotX(int id, float pitch);
float getPersToPersDist(uint32_t a, uint32_t b);
float getPersToPersDistSq(uint32_t a, uint32_t b);
vector3 getPersonBoundSize(uint32_t id);
float getPersonHealthRelMax(int id);
int setPersonHealthRelMax(int id, float percent);
int isPersonDead(int id);
// The role-playing "HP" of the id's entity (-1: no entity or no such
// parameter); its write (the main hero's: the hero entity's), 1 or -1.
float getPersonHealth(int id);
int setPersonHealth(int id, float value);
// The head position; the main hero's is high in its entity's controller
// capsule, else its eye above its position; (0, 0, 0) for a refused id.
vector3 getPersonHeadPosition(int id);
// The position of a person's named bone in the world (the script function
// "getPersoneBonePos"): (0, 0, 0) for a person that is not there, the person's
// own position for a bone it lacks.
vector3 getPersonBoneScriptPos(uint32_t id, const std::string& bone);
// Turret persons (kinds 43 and 44, or flagged): -1 for any other person, else 1.
int turretSetFire(int id, int on);
int turretSetAimAngles(int id, float yaw, float pitch);
int turretGetAimAngles(int id, float* yaw, float* pitch);
int turretSetAim(int id, const vector3& target);
int turretFlameThrower(int id, bool on);
int setPersonCanReload(uint32_t id, bool on);
// While on, scripts set the animation frame and the person update leaves it.
int persSetScriptControlledFrame(uint32_t id, uint8_t on);
// 1 when the person's inventory holds the tool, else 0; -1 refused.
int isPersHaveTool(uint32_t id, int32_t tool);
// Drops inventory entry 2 x slot (below 256); -1 refused, else 1.
int dropPersonTool(int id, int slot);
// The held weapon's magazine size when it uses ammunition, else -1.
int getPersonWeaponAmmoMax(uint32_t id);
int doDamagePerson(uint32_t id, float damage);
int isPersonDraw(uint32_t id);
int setPersonDraw(uint32_t id, bool on);
int isPersonEnable(uint32_t id);
int setPersonEnable(uint32_t id, bool on);
int isPersonLoaded(uint32_t id);
int getPersonType(uint32_t id);
int setPersonType(uint32_t id, int type);
int getPersonGroup(uint32_t id);
int setPersonGroup(uint32_t id, int group);
// The held tool (the main hero's ids are 9900 above the tool numbers).
int getPersonTool(int id);
int getPersonWeaponAmmo(uint32_t id);
int setPersonWeaponAmmo(uint32_t id, int rounds);
int persSetViewParams(uint32_t id, float distance, float range);
// The main hero's shots, blasts and blows leave the person unhurt while on.
int setPersonGodModeByMainHero(uint32_t id, uint8_t on);
// The person's opacity switch and opacity.
int persSetOpacityParams(uint32_t id, bool on, uint8_t opacity);
int persSetMotionFrame(uint32_t id, uint32_t frame);
float persGetMotionFrame(uint32_t id);
int persSmoothRotateToPos(uint32_t id, const vector3& point, float parameter, uint8_t unused);
// A random sound of the person's alarm, find, see or attack voice set; 1.
int playPersonAlarmSound(uint32_t id);
int playPersonFindSound(uint32_t id);
int playPersonSeeSound(uint32_t id);
int playPersonAttackSound(uint32_t id);

// The script class personController: acts on the person of its id (outside
// 0..159 each method does its refusal: the hero's position, 0, -1, nothing).
struct PersonControllerHandle {
  explicit PersonControllerHandle(int id) : personId(id) {}
  vector3 getPosition() const;
  void setPosition(const vector3& position);
  float getHealth() const;
  void setHealth(float value);
  float getHealthRelMax() const;
  void setHealthRelMax(float percent);
  int isDead() const;
  void kill();
  int personId;
};
