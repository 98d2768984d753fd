#pragma once
// The low-level person control that level scripts, the person controllers and
// the person update share: the way-point web (next hop, nearest way points,
// busy times), slides toward a way point or a point, motion and posture
// starts, turns, aiming, a few person switches and the hand-over between
// script control and the person's own AI.
//
// Persons are addressed by their slot index. Every function taking a person
// id returns -1 and changes nothing when the id is not below the person
// count (an unsigned comparison) or its slot is empty; way points and placed
// models out of their tables are refused the same way.
#include <cstdint>

#include "Misc/Vec3.h"

// The neighbour of a to walk to next toward b; -1 when b is a's neighbour or
// unreachable.
int GetNextWayPoint(int32_t a, int32_t b);
// The enabled, switched-on way points of group g nearest to P (into a) and to
// Q (into b), each strictly within r (the first of equals wins). 1 when both
// were found, else -1 (b is left alone when a was not found).
int FindNearestWayPoints(const Vec3& P, const Vec3& Q, float r, int32_t* a, int32_t* b, uint8_t g);
// The way point stays taken until the game time plus x, unless it already is longer.
void BusyWayPoint(uint32_t wayPoint, float x);

// Slides (see persons/PersonSlide.h): 1 when the person already slides to
// this way point (nothing changes), 0 otherwise (started unless channel A
// plays the blocking motion). A duration or speed of 0 counts as 1.
int PersStartSlide(uint32_t id, uint32_t wayPoint, float value, uint8_t turnCode, float speed, float duration);
int PersStartSlideToPos(uint32_t id, const Vec3& point, float value, uint8_t turnCode, float speed, float duration);
int PersCheckSlide(uint32_t id);
// 1 when the slide ended now: a person standing still for longer than the
// duration is put at the end point; a moving one ends once it covered the
// length. Unless `flag` is set the base motion starts. 0 while it goes on.
int PersCheckSlideEnd(uint32_t id, uint8_t flag);
// The script form of the per-frame advance (one frame step).
int PersProcessSlideScript(uint32_t id);

// Motion m relative to the posture base (blend: a blended start; force: the
// start is forced). 0 while the blocking motion plays, else 1.
int PersStartMotion(uint32_t id, int32_t m, uint8_t blend, uint8_t force);
// Codes 0..3 select the bases 0, 128, 256 and 384; the flag is stored.
int PersSetBase(uint32_t id, uint8_t code, uint8_t flag);
int PersWaitAnyBase(uint32_t id);
int PersWaitMotionOrBase(uint32_t id, int32_t m);
int PersStartMoveMotion(uint32_t id, int32_t m);

// Turns (back: turned away, by pi more).
int Pers2PersRotate(uint32_t id, uint32_t other, uint8_t back);
int Pers2PathRotate(uint32_t id, uint32_t wayPoint, uint8_t back);
int Pers2NakRotate(uint32_t id, uint32_t nak, uint8_t back);
int Pers2PosRotate(uint32_t id, const Vec3& point, uint8_t back);
// A smooth turn toward the point at `parameter` of the whole turn per frame
// step; the person's animation tick turns it.
int PersStartSmoothRotate(uint32_t id, const Vec3& point, float parameter);

// Aiming: target -1 stops aiming (0); a target out of range or an aim-blocked
// person -1; else 1.
int PersSetPersAim(uint32_t id, int32_t target);
int PersSetNakMdAim(uint32_t id, int32_t nak);
int PersSetFireTarget(uint32_t id, const Vec3& point);
int PersSetTraccer(uint32_t id, uint8_t on);
int PersSetShootLight(uint32_t id, uint8_t on);
// The person's upper body follows its aim point (the person it aims at, or the
// placed model, plus the fire target); called by the person pass every frame.
void UpdatePersAim(int32_t person);

int PersSetCollideBit(uint32_t id, uint8_t mode, uint8_t flag);
int PersSetWayTrace(uint32_t id, bool on);
// Mode 0 hands the person to the scripts; any other mode back to its AI, which
// targets the main hero when the person sees it.
int PersAiControl(uint32_t id, uint8_t mode);
// 1 when the person sees the (hostile) main hero, 0 when it does not, -1 when
// the hero is out of the question (absent, dead, out of range, not hostile).
int PersCanSeeMainHero(uint32_t id);

// The debug drawing of the way-point web ("webdebug"): a green sphere of
// radius 10 on each enabled, switched-on way point within the debug range of
// the main hero, a yellow line for each link to such a point (each pair once).
// The range is squared world units and starts unlimited.
extern float WayPointDebugRange;
void DrawWayPoints();
// The main hero's aim ray: from the camera along its view for `length`, each
// hit shortening the segment for the next test. 1 a physics shape, 2 the
// level or a placed model, 3 a person (the hero excluded), 0 nothing; always
// 0 for another person.
int TraceAimRay(int32_t person, float length);

// The person in a slot below the person count, or null (the common refusal).
struct Person;
Person* ScriptPerson(uint32_t id);
// A motion request still waits on either animation channel.
bool MotionPending(const Person& p);
// The side codes of slides and side turns: 2 turns the person away (by pi), 3
// by 3 pi / 2, 4 by pi / 2; other codes leave the yaw.
void TurnBySideCode(Person& p, int32_t code);
