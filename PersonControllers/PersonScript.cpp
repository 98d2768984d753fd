/*
 * Carries out script calls on persons. A typical call looks up the Person record for an id, gives
 * a failure value when there is none, and otherwise reads or writes the record, the camera or a
 * service reached through g_App. Health lives in two places, the record's health field and the
 * entity's "HP" parameter, and the two sets of calls do not update each other here. The main
 * hero's turning is kept in g_Camera, not in its record. The two slide helpers are meant to be
 * called repeatedly: the same call starts a slide and later reports on it.
 */
#include "PersonControllers/PersonScript.h"

#include <cmath>
#include <string>

#include "PersonControllers/PersonMotionScript.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Render/Camera.h"
#include "persons/PersAnimController.h"
#include "persons/AnimationSet.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSlide.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"

namespace {

constexpr uint32_t kHeroToolOffset = 9900;
constexpr int kHeadKeyBone = 2;             // the head among the person's key bone positions
constexpr int64_t kInventoryEntries = 256;  // the inventory's (tool, count) pairs

// An id below 160 whose slot holds a person.
Person* PersonBelow160(int id) { return id >= 0 && id < PERSON_TABLE_SIZE ? GetPerson(id) : nullptr; }

// The sign test keeps a negative id from matching a MainHeroIndex that is itself negative.
bool IsHero(int id) { return id >= 0 && id == MainHeroIndex; }
bool InParty(int id, const Person& p) { return IsHero(id) || p.heroBody; }

// Starts the motion of a slide and marks it scripted.
void StartSlideMotion(uint32_t id, int32_t motion) {
  // With -1 neither the scripted mark nor the current motion is touched, so the slide runs on
  // whatever the person is already playing.
  if (motion == -1) return;
  ScriptStateOf(int32_t(id)).scriptedMotion = 1;
  PersStartMotion(id, motion, 1, 1);
}

}  // namespace

// Call it again with the same way point until it returns 1. Once slideActive is clear, a further
// call starts the slide anew, so the caller has to stop at 1.
int PersSlideToWayPoint(uint32_t id, int32_t wayPoint, int32_t motion, int32_t turnCode) {
  Person* p = ScriptPerson(id);
  if (!p || wayPoint < 0 || size_t(wayPoint) >= g_WayPoints.size()) return -1;
  const PersonScriptState& s = ScriptStateOf(int32_t(id));
  // A running slide toward another way point fails this test and falls through, so the new target
  // replaces it at once.
  if (p->slideActive && s.targetWayPoint == wayPoint) return PersCheckSlideEnd(id, 1) == 1 ? 1 : 0;
  StartSlideMotion(id, motion);
  PersStartSlide(id, uint32_t(wayPoint), s.value, uint8_t(turnCode), 1.0f, 1.0f);
  return 0;
}

int PersSlideToPosition(uint32_t id, const Vec3& point, int32_t motion, int32_t turnCode, float duration) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  // Unlike the way-point slide, no target is compared: while any slide runs, a new point, motion
  // or duration is ignored and only the end of the running slide is reported.
  if (p->slideActive) return PersCheckSlideEnd(id, 1) == 1 ? 1 : 0;
  StartSlideMotion(id, motion);
  PersStartSlideToPos(id, point, 1.0f, uint8_t(turnCode), 1.0f, duration);
  return 0;
}

int getMainHeroID() { return MainHeroIndex; }

vector3 getPersonPosition(int id) {
  const Person* p = PersonBelow160(id);
  return p ? ToVector3(p->position) : vector3(0, 0, 0);
}

// The hero's new place goes to the camera eye and not to its record, while getPersonPosition reads
// the record. A script reading back straight after this call gets the record's value.
void setPersonPosition(int id, const vector3& position) {
  Person* p = PersonBelow160(id);
  if (!p) return;
  if (IsHero(id))
    g_Camera.eye = ToVec3(position);  // the hero looks through the camera
  else
    p->position = ToVec3(position);
}

float getPersonRotY(int id) {
  const Person* p = PersonBelow160(id);
  // Zero is a valid yaw, so refusal needs a number outside the normal range of angles.
  if (!p) return -1000.0f;
  return IsHero(id) ? g_Camera.viewYaw : p->yaw;
}

void setPersonRotY(int id, float yaw) {
  Person* p = PersonBelow160(id);
  if (!p) return;
  if (IsHero(id))
    g_Camera.viewYaw = yaw;
  else
    p->yaw = yaw;
}

// Pitch exists only in the camera here, hence the hero test. The lookup also requires that the
// hero's slot holds a person.
float getPersonRotX(int id) { return IsHero(id) && PersonBelow160(id) ? g_Camera.viewPitch : -1000.0f; }

void setPersonRotX(int id, float pitch) {
  if (IsHero(id) && PersonBelow160(id)) g_Camera.viewPitch = pitch;
}

// Leaves out the square root, which is enough for comparing ranges. A true squared distance is
// never negative, so -1 cannot be mistaken for one.
float getPersToPersDistSq(uint32_t a, uint32_t b) {
  const Person* pa = ScriptPerson(a);
  const Person* pb = ScriptPerson(b);
  return pa && pb ? (Vec3(pa->position) - pb->position).LengthSq() : -1.0f;
}

float getPersToPersDist(uint32_t a, uint32_t b) {
  const float d = getPersToPersDistSq(a, b);
  // The sign is tested first because the root of -1 is not a number. Persons 3 apart in x and 4 in
  // z give 25 above and 5 here.
  return d < 0 ? -1.0f : std::sqrt(d);
}

vector3 getPersonBoundSize(uint32_t id) {
  const Person* p = ScriptPerson(id);
  // Party members get the same zero size as a refused id, so a zero result does not prove that the
  // person is absent.
  if (!p || InParty(int(id), *p)) return vector3(0, 0, 0);
  return ToVector3(p->boundsHalfSize);
}

float getPersonHealthRelMax(int id) {
  const Person* p = PersonBelow160(id);
  // A zero maximum gives 0 instead of a division by zero.
  return p && p->maxHealth != 0 ? p->health / p->maxHealth * 100.0f : 0.0f;
}

int setPersonHealthRelMax(int id, float percent) {
  Person* p = PersonBelow160(id);
  if (!p) return -1;
  // The percentage is not clamped. With maxHealth 120, 25 stores 30 and 150 stores 180; 0 or less
  // makes isPersonDead return 1.
  p->health = percent / 100.0f * p->maxHealth;
  return 1;
}

int isPersonDead(int id) {
  const Person* p = PersonBelow160(id);
  if (!p) return -1;
  // The hero also counts as dead through its dead flag, even with health left. For other persons
  // only the health decides.
  return p->health <= 0 || (IsHero(id) && p->dead) ? 1 : 0;
}

// Reads the entity's "HP", not the health field that isPersonDead and the relative health calls
// use.
float getPersonHealth(int id) {
  float hp = 0;
  if (id < 0 || !CallUpwardOnce(g_App.entity.entityParamByIndex, int32_t(id), std::string("HP"), &hp)) return -1.0f;
  return hp;
}

int setPersonHealth(int id, float value) {
  if (id < 0) return -1;
  if (IsHero(id)) {
    float hp = 0;
    // The hero's write result is not used below, so this read decides beforehand whether the
    // parameter exists. Other persons take their result from the write itself.
    if (!CallUpwardOnce(g_App.entity.heroEntityParam, std::string("HP"), &hp)) return -1;
    CallUpwardOnce(g_App.entity.setHeroEntityParam, std::string("HP"), value);
    return 1;
  }
  return CallUpwardOnce(g_App.entity.setEntityParamByIndex, int32_t(id), std::string("HP"), value) ? 1 : -1;
}

vector3 getPersonBoneScriptPos(uint32_t id, const std::string& bone) {
  return ToVector3(getPersoneBonePos(int32_t(id), bone.c_str()));
}

vector3 getPersonHeadPosition(int id) {
  const Person* p = PersonBelow160(id);
  if (!p) return vector3(0, 0, 0);
  if (!IsHero(id)) return ToVector3(p->keyBonePositions[kHeadKeyBone]);
  D3DXVECTOR3 controller;
  // The service fills controller only if it answers; otherwise the head is estimated from the
  // record, so y 2 with eyeHeight 1.5 gives 3.5.
  if (CallService(g_App.entity.heroControllerPosition, &controller)) return ToVector3(controller);
  return vector3(p->position.x, p->position.y + p->eyeHeight, p->position.z);
}

int setPersonCanReload(uint32_t id, bool on) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  // The record stores the opposite of what the script passes. The same inversion applies to hidden
  // and disabled below, in both their getters and setters.
  p->holdReload = on ? 0 : 1;
  return 1;
}

int persSetScriptControlledFrame(uint32_t id, uint8_t on) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  p->animationPaused = on;
  return 1;
}

int isPersHaveTool(uint32_t id, int32_t tool) {
  if (!ScriptPerson(id)) return -1;
  // The entry is called directly on the next line, so it must be wired first. An unwired entry
  // reads as "tool not held", since -1 is kept for a refused id.
  if (!EntryWired(g_App.tools.findPersToolSlot)) return 0;
  return g_App.tools.findPersToolSlot(int32_t(id), tool) != -1 ? 1 : 0;
}

int dropPersonTool(int id, int slot) {
  // Slots are pairs, so slot 127 becomes entry 254, the last one accepted, and slot 128 becomes
  // 256 and is refused. Doubling in 64 bits keeps a huge slot from overflowing into the valid
  // range.
  const int64_t entry = int64_t(slot) * 2;
  if (!PersonBelow160(id) || entry < 0 || entry >= kInventoryEntries) return -1;
  CallUpwardOnce(g_App.tools.dropPersTool, int32_t(id), int32_t(entry));
  return 1;
}

int getPersonWeaponAmmoMax(uint32_t id) {
  Person* p = ScriptPerson(id);
  if (!p || PersonWeaponTool(*p) == -1 || !EntryWired(g_App.tools.toolMagazineSize)) return -1;
  return g_App.tools.toolMagazineSize(PersonWeaponTool(*p));
}

int doDamagePerson(uint32_t id, float) { return ScriptPerson(id) ? 1 : -1; }

int isPersonDraw(uint32_t id) {
  const Person* p = ScriptPerson(id);
  return p ? (p->hidden ? 0 : 1) : -1;
}

int setPersonDraw(uint32_t id, bool on) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  p->hidden = on ? 0 : 1;
  return 1;
}

int isPersonEnable(uint32_t id) {
  const Person* p = ScriptPerson(id);
  return p ? (p->disabled ? 0 : 1) : -1;
}

int setPersonEnable(uint32_t id, bool on) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  p->disabled = on ? 0 : 1;
  return 1;
}

int isPersonLoaded(uint32_t id) {
  const Person* p = ScriptPerson(id);
  // A refused id gives 0 here, not -1, so scripts can use the result as a plain yes or no.
  return p && p->slotUsed ? 1 : 0;
}

namespace {
// The type and the group of persons outside the party (-1 for the party).
int ReadOutsideParty(uint32_t id, int32_t Person::*field) {
  // The member pointer lets type and group share one set of checks. A stored -1 looks the same as
  // a refusal.
  const Person* p = ScriptPerson(id);
  return p && !InParty(int(id), *p) ? p->*field : -1;
}
int WriteOutsideParty(uint32_t id, int32_t Person::*field, int value) {
  Person* p = ScriptPerson(id);
  if (!p || InParty(int(id), *p)) return -1;
  p->*field = value;
  return 1;
}
}  // namespace

int getPersonType(uint32_t id) { return ReadOutsideParty(id, &Person::type); }
int setPersonType(uint32_t id, int type) { return WriteOutsideParty(id, &Person::type, type); }
int getPersonGroup(uint32_t id) { return ReadOutsideParty(id, &Person::group); }
int setPersonGroup(uint32_t id, int group) { return WriteOutsideParty(id, &Person::group, group); }

int getPersonTool(int id) {
  Person* p = PersonBelow160(id);
  if (!p) return -1;
  const int32_t tool = PersonWeaponTool(*p);
  // Takes the offset off so that scripts see one numbering for everyone: a hero tool of 9912 is
  // returned as 12.
  return IsHero(id) ? tool - int32_t(kHeroToolOffset) : tool;
}

int getPersonWeaponAmmo(uint32_t id) {
  Person* p = ScriptPerson(id);
  return p && PersonWeaponTool(*p) != -1 ? p->weaponAmmo : -1;
}

int setPersonWeaponAmmo(uint32_t id, int rounds) {
  Person* p = ScriptPerson(id);
  if (!p || PersonWeaponTool(*p) == -1) return -1;
  // Stored as given; the rounds are not compared with the magazine size.
  p->weaponAmmo = rounds;
  return 1;
}

int persSetViewParams(uint32_t id, float distance, float range) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  // Fractions are dropped, so 12.7 becomes 12. Going through a signed 64-bit value keeps a small
  // negative input defined, where a direct cast to unsigned would not be; -1 wraps to 4294967295.
  p->aiRange1 = uint32_t(int64_t(distance));
  p->aiRange2 = uint32_t(int64_t(range));
  return 1;
}

int setPersonGodModeByMainHero(uint32_t id, uint8_t on) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  p->godModeByMainHero = on;
  return 1;
}

int persSetOpacityParams(uint32_t id, bool on, uint8_t opacity) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  p->opacitySwitch = on ? 1 : 0;
  p->opacity = opacity;
  return 1;
}

namespace {
// The whole-number first frame of channel A's motion in the person's set;
// false when the motion is not in it.
bool MotionStart(const Person& p, uint32_t* start) {
  const MotionEntry* m = FindMotion(PersonAnimSet(p), p.trackA.motion);
  if (!m) return false;
  *start = uint32_t(int64_t(m->firstFrame));
  return true;
}
}  // namespace

int persSetMotionFrame(uint32_t id, uint32_t frame) {
  Person* p = ScriptPerson(id);
  uint32_t start = 0;
  if (!p || !MotionStart(*p, &start)) return -1;
  // Frames in the tracks count through the whole set, while scripts count from the motion's start:
  // with a first frame of 120, frame 5 stores 125. Both tracks take the position worked out from
  // track A, and the motion's length is not checked.
  p->trackA.frame = p->trackB.frame = float(start + frame);
  return 1;
}

float persGetMotionFrame(uint32_t id) {
  const Person* p = ScriptPerson(id);
  uint32_t start = 0;
  if (!p || !MotionStart(*p, &start)) return -1.0f;
  // The fraction survives: 125.5 in a motion starting at 120 gives 5.5.
  return p->trackA.frame - float(start);
}

int persSmoothRotateToPos(uint32_t id, const vector3& point, float parameter, uint8_t) {
  return PersStartSmoothRotate(id, ToVec3(point), parameter);
}

namespace {
// Returns 1 once the request is made, whether or not a sound is heard. The alarm and find calls
// pass speech as 1, the see and attack calls as 0.
int PlayVoice(uint32_t id, PersonSoundCategory set, uint8_t keepPlaying, uint8_t speech) {
  if (!ScriptPerson(id)) return -1;
  PlayPersonSound(set, int32_t(id), keepPlaying, speech);
  return 1;
}
}  // namespace

int playPersonAlarmSound(uint32_t id) { return PlayVoice(id, PSND_ALARM, 1, 1); }
int playPersonFindSound(uint32_t id) { return PlayVoice(id, PSND_FINDING, 1, 1); }
int playPersonSeeSound(uint32_t id) { return PlayVoice(id, PSND_SEE_PLAYER, 1, 0); }
int playPersonAttackSound(uint32_t id) { return PlayVoice(id, PSND_ATTACK, 1, 0); }

vector3 PersonControllerHandle::getPosition() const {
  const Person* p = PersonBelow160(personId);
  if (!p) p = GetPerson(MainHeroIndex);
  return p ? ToVector3(p->position) : vector3(0, 0, 0);
}

// Writes the record even for the main hero, unlike setPersonPosition, which moves the camera.
void PersonControllerHandle::setPosition(const vector3& position) {
  if (Person* p = PersonBelow160(personId)) p->position = ToVec3(position);
}

float PersonControllerHandle::getHealth() const {
  const Person* p = PersonBelow160(personId);
  return p ? p->health : 0.0f;
}

void PersonControllerHandle::setHealth(float value) {
  if (Person* p = PersonBelow160(personId)) p->health = value;
}

float PersonControllerHandle::getHealthRelMax() const { return getPersonHealthRelMax(personId); }

void PersonControllerHandle::setHealthRelMax(float percent) { setPersonHealthRelMax(personId, percent); }

int PersonControllerHandle::isDead() const {
  const Person* p = PersonBelow160(personId);
  // Only health counts here. A hero with health left but its dead flag set is alive to this method
  // and dead to isPersonDead.
  return p ? (p->health <= 0 ? 1 : 0) : -1;
}

void PersonControllerHandle::kill() {
  // Any value at or below zero passes the death tests; nothing else of the person is changed here.
  if (Person* p = PersonBelow160(personId)) p->health = -1.0f;
}

int turretSetFire(int id, int on) { return CallUpwardOnce(g_App.combat.turretSetFire, int32_t(id), on); }
int turretSetAimAngles(int id, float yaw, float pitch) {
  // Scripts pass yaw first, but the entry takes pitch first. Both are floats, so the compiler
  // would not notice a swap; the getter below crosses them the same way.
  return CallUpwardOnce(g_App.combat.turretSetAimAngles, int32_t(id), pitch, yaw);
}
// Both outputs are zeroed first, so a script reads 0 and not leftover values when the entry is not
// wired.
int turretGetAimAngles(int id, float* yaw, float* pitch) {
  *yaw = *pitch = 0;
  if (!EntryWired(g_App.combat.turretGetAimAngles)) return -1;
  return g_App.combat.turretGetAimAngles(int32_t(id), pitch, yaw);
}
int turretSetAim(int id, const vector3& target) {
  return CallUpwardOnce(g_App.combat.turretSetAim, int32_t(id), D3DXVECTOR3(target.x, target.y, target.z));
}
int turretFlameThrower(int id, bool on) { return CallUpwardOnce(g_App.combat.turretFlameThrower, int32_t(id), on); }
