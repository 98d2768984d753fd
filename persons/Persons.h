#pragma once
// The person table and the life of a person: creation from a person file, the
// model set-up (levels of detail, bone maps, animation set, sounds), release,
// the squad attitude and the ground-ahead probe of the person movement.
#include <array>
#include <cstdint>
#include <memory>

#include "Platform/D3DXMath.h"
#include "persons/Person.h"

constexpr int PERSON_TABLE_SIZE = 160;
constexpr int PERSON_SETUP_LIMIT = 159;  // set-ups are refused once the count reaches this

struct PersonTable {
  std::array<std::unique_ptr<Person>, PERSON_TABLE_SIZE> persons;
  int32_t count = 0;  // one past the highest slot handed out
};
extern PersonTable g_Persons;
extern int32_t MainHeroIndex;    // the person the player controls, -1 none
extern int32_t SecondHeroIndex;  // the second player-controlled person, -1 none

// A body moved with collision through the level (the service
// moveWithCollision): the box CheckGroundAhead drops in front of a person, a
// person's moving body, the main hero's body. The box is local to `position`;
// the body collides as the ellipsoid inscribed in it.
struct GroundProbeBody {
  D3DXVECTOR3 position{0, 0, 0}, moveDelta{0, 0, 0}, boxMin{0, 0, 0}, boxMax{0, 0, 0};
  D3DXVECTOR3 prevPosition{0, 0, 0};  // the position before the last move
  uint8_t onGround = 0;               // the last move ended on walkable ground
  uint8_t groundFlagB = 0;            // cleared on landing (bodies other than the hero's)
  D3DXVECTOR3 fallVelocity{0, 0, 0};  // kept by the owner; a landing settles its y
  int32_t standNakModel = -1;         // the placed model stood on, -1 none
  // Optional contact trace: up to 15 world contact points of a move, each with
  // a byte set once a top contact with a placed model was recorded in the move.
  D3DXVECTOR3* tracePoints = nullptr;
  uint8_t* traceTopFlags = nullptr;
  int32_t traceCount = 0;
  uint8_t ignorePersons = 0, ignoreNakModels = 0;
  uint8_t touchedPlatform = 0;  // touched a moving platform from below (or a kind-7 model)
};

// What the persons reach in subsystems that own it goes through the services
// (Misc/Services.h): placeOnTerrain, moveWithCollision, toolAnimation, the
// animation controllers and addToResourceMap. An unset service is not called
// and the person code does without it.

// The record in a slot, or null.
Person* GetPerson(int32_t index);
// Where the level put the main hero person and its heading; false when there
// is no main hero.
bool HeroStartPosition(D3DXVECTOR3* position, float* yaw);

// Start-up: both tables empty, counts 0.
void ClearPersons();
// Level teardown: every person, then every model that is not permanent.
void FreePersons();
// A fresh zeroed record in an empty slot (saved games).
void AllocPerson(int32_t slot);
// A slot for a spawner's person: a dead spawner-made one below the count, or a
// fresh record at the count. -1 when the table is full.
int32_t AllocPersonSlot();

int32_t CreatePerson(const char* fileName, const D3DXVECTOR3& place, float yaw, uint8_t withStepSounds,
                     uint8_t permanent);
int32_t CreatePersonEx(const char* fileName, const D3DXVECTOR3& place, float yaw, uint8_t withStepSounds,
                       uint8_t permanent);
int32_t SetupPersonModel(const char* modelName, const D3DXVECTOR3& place, float yaw, uint8_t reuse, uint8_t raw,
                         uint8_t withStepSounds, uint8_t permanent, int32_t row);
void FreePerson(int32_t index);
void SetGroupAttitude(int32_t index);
// Whether a box dropped 100 ahead of the person (along `direction`) lands on
// walkable ground within 400 (1000 for entity-like persons).
bool CheckGroundAhead(const D3DXVECTOR3& direction, int32_t index);

// Reads a person file over a zeroed record and loads its extra models. `raw`
// tells whether the name marks the run-time form (the second letter of the
// extension is "r"). False when the file cannot be opened or is refused.
bool ReadPersonFile(const char* fileName, Person& person, uint8_t& raw);

// The level-of-detail name of a mesh: everything from the first "." of its
// base name becomes "_l<k>.mda".
std::string LodMeshName(const char* name, int level);
