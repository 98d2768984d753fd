#pragma once
// The level's objectives: a table of 256 records of 12 bytes that level
// triggers fill (action 106) and that lives as long as the program: a level
// load only deactivates the records; a saved game's key file carries the
// records and the count.
#include <array>
#include <cstdint>

struct Objective {
  uint8_t active = 0;  // the objective is current
  uint8_t seen = 0;    // the panel has shown it
  int32_t text = 0;    // line id of "txt/objectives.txt"
  uint8_t kind = 0;    // 0 ordinary, 1 the main objective
};

constexpr uint32_t OBJECTIVE_RECORDS = 256, OBJECTIVE_RECORD_SIZE = 12;
// At most 255 are counted; record 255 takes a write into a full list.
constexpr uint32_t OBJECTIVE_COUNT_MAX = 255;

struct ObjectiveList {
  std::array<Objective, OBJECTIVE_RECORDS> records{};
  uint32_t count = 0;
  uint32_t current = 0;  // the browsing cursor
};
extern ObjectiveList g_Objectives;

// The level load: the list is emptied.
void ClearObjectives();
// The browsing cursor: the next active record after it (none: 0), the previous
// one before it (none: the last counted record).
void NextObjective();
void PrevObjective();
// A main objective (kind 1) replaces the active main one; an active objective
// with the same text is not added twice; otherwise record `count` is written
// and counted while the list has room.
void AddObjective(int32_t text, uint8_t kind, uint8_t active);
// A level trigger's objective (kind 0, active): added as above, and when it
// is new, its text of "txt/objectives.txt" is shown in the help area at the
// bottom of the view, so the player reads the objective the panel keeps in
// the panel's own words. True when it was added.
bool AddLevelObjective(int32_t text);

// A record as the key file stores it: active, seen, two zero bytes, the text
// id, the kind, three zero bytes.
void WriteObjectiveRecord(const Objective& o, uint8_t* out);
Objective ReadObjectiveRecord(const uint8_t* in);
