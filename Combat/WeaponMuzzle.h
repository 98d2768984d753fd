#pragma once
// What a weapon shows around a shot: the muzzle state a shot starts
// (StartMuzzleFlash), its drawing on the bone that holds the weapon (flash
// model, muzzle emitters, light, ejected cases; DrawPersWeapons), the hero's
// fire hold, the laser beam of weapons that have one and the radar dots.
#include <array>
#include <cstdint>
#include <functional>

#include "Combat/Bullets.h"
#include "Platform/D3DXMath.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "tools/ToolTable.h"

// Person kinds with weapon parts of their own (the person file's two extra
// models): floating persons and the two turret kinds.
constexpr int32_t KIND_FLOATING = 42;
constexpr int32_t KIND_TURRET = 43;
constexpr int32_t KIND_TURRET_B = 44;
// The tool whose muzzle emitters and light run whenever its holder is drawn.
constexpr int32_t TOOL_ALWAYS_LIT = 9999;
constexpr size_t MUZZLE_REQUESTS = 16;
// Beam part fields of the primary weapon part: the flag, start and end offsets.
constexpr size_t BEAM_FLAG = wpart::BeamOffset, BEAM_START = wpart::BeamStart, BEAM_END = wpart::BeamEnd;
constexpr float BEAM_LENGTH = 5000.0f;
constexpr float RADAR_REACH = 3500.0f;

// The person's kind (the person file's group value).
inline int32_t PersonKind(const Person& p) { return p.group; }
inline bool HasOwnWeaponParts(const Person& p) {
  const int32_t k = PersonKind(p);
  return k == KIND_FLOATING || k == KIND_TURRET || k == KIND_TURRET_B;
}

// A weapon part's muzzle state in a person.
struct MuzzleState {
  uint8_t flashActive = 0;
  uint8_t casingPending = 0;
  float shotTime = 0;   // frame stamp of the shot, milliseconds
  float flashRoll = 0;  // radians, added to the flash's X angle
};
// The last draw of a person's held weapon (DrawPersWeapons), for what looks at
// the frame afterwards: the draws so far, whether the primary part's flash was
// live as the draw began, the holding bone's matrix (relative to the origin)
// and the origin the weapon was drawn at.
struct WeaponDrawRecord {
  uint32_t count = 0;
  uint8_t flashLive = 0;
  D3DXMATRIX hold;
  D3DXVECTOR3 origin{0, 0, 0};
};
struct PersonMuzzle {
  std::array<MuzzleState, 2> parts;
  WeaponDrawRecord lastDraw;
  // Bullets spawned this frame whose start the drawn flash moves to the muzzle.
  std::array<BulletHandle, MUZZLE_REQUESTS> requests;
};
extern std::array<PersonMuzzle, PERSON_TABLE_SIZE> PersonMuzzles;

// The frame stamp is the frame's game time in milliseconds
// (g_FrameTiming.gameTime; tests set their own).

// The weapon part `part` (0 primary) of a person of kinds 42 to 44, built from
// its extra model over the weapon-part layout. False when it has none.
bool PersonOwnPart(const Person& p, int part, WeaponPart* out);
// A bone's world matrix of the person's last pose (relative to its position), or null.
const D3DXMATRIX* PersonBoneMatrix(const Person& p, int32_t bone);

// The flash roll of a shot (radians) for a part's random-roll flag and step.
float FlashRoll(uint8_t randomRoll, uint32_t rollStep);
// A shot's muzzle state: the part of the tool (kinds 42-44: the person's own).
void StartMuzzleFlash(int32_t person, bool secondary, int32_t toolId);
// Where a shot of the tool in the person's hands leaves: the part's muzzle
// offset turned by its angles (the first plus the part's last flash roll) on
// the holding bone of the last pose, plus the person's position. False when
// the person has no pose or nothing hangs on that bone.
bool PersonMuzzlePoint(int32_t person, bool secondary, int32_t toolId, D3DXVECTOR3* out);
// The weapon point of a drawn person: the muzzle of its primary part (a tool
// with a flash) and the direction toward the part's emitter aim added to the
// muzzle offset, turned the same way. False when the tool in hand has no
// muzzle or nothing hangs on the holding bone.
bool PersonWeaponPoint(int32_t person, D3DXVECTOR3* point, D3DXVECTOR3* direction);
// The same point where the person's last weapon draw placed it (its record);
// false before any draw or for an unknown tool.
bool DrawnMuzzlePoint(int32_t person, bool secondary, int32_t toolId, D3DXVECTOR3* out);
// A bullet of this frame waiting for the muzzle point (full: dropped).
void AddMuzzleRequest(int32_t person, const BulletHandle& handle);
// Whether a firing motion goes on: 1 on, 0 stop, 2 an end motion started.
int CheckHeroFireHold(int32_t person);
// A drawn person's weapon at the moment of a shot, bone matrices relative to `origin`.
void DrawPersWeapons(int32_t person, const D3DXVECTOR3& origin);
// A drawn person's weapons in the person pass and the hero's first-person
// view: a floating person drifts first, a turret person turns and fires (in
// the ordinary views only), then DrawPersWeapons.
void DrawPersonPassWeapons(int32_t person, const D3DXVECTOR3& origin);
// The laser beam of a held tool with the beam flag.
void UpdatePersWeaponBeam(int32_t person);
// One beam quad; the end point (shortened by the level when `collide`).
D3DXVECTOR3 DrawWeaponBeam(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, float length, bool collide, float width,
                           uint32_t colour, int32_t person);
// Where a person's radar dot goes (false: too far to show).
bool RadarDotPlace(const D3DXVECTOR3& hero, float heroYaw, const D3DXVECTOR3& person, float screenWidth, float* x,
                   float* y);
// The HUD images of the radar: its background and its dot (set at start-up on
// HUD texture slot 0; ids the front end does not repoint).
constexpr int RADAR_BACKGROUND_IMAGE = 600, RADAR_DOT_IMAGE = 601;
// Whether a person shows on the radar: in play, alive, acting and playing a
// motion of its own in one of its two tracks. A person acts while its AI state
// is set, or while its entity's behaviours drive it (they start its motions
// themselves and never set that state); the hero's other bodies never show.
bool ShowsOnRadar(const Person& p);
// The radar (only while the tool effects' person markers are on): the
// background at the top right corner and a red dot for every person around
// the main hero that shows on it. The number of dots drawn (-1: radar off).
int DrawPersonMarkers();
// The game overlay's radar: the markers drawn, and a log line when the radar
// comes ("Radar on: N persons shown") or goes ("Radar off").
void DrawRadarOverlay();
// The muzzle state of a person slot cleared (a new person in the slot, level load).
void ClearPersonMuzzles();
