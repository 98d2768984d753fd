/*
 * Keeps the table of objectives, the cursor that browses it and the byte form used for saving.
 * AddObjective fills records in order and raises the count; inactive records below the count stay
 * as gaps that the cursor searches pass over. AddLevelObjective learns from the count whether its
 * objective was new.
 */
#include "load3d/Objectives.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/TextTables.h"

namespace {
constexpr const char* kObjectivesFile = "txt/objectives.txt";
}  // namespace

ObjectiveList g_Objectives;

void ClearObjectives() {
  // The list is emptied: a list that only lost its active flags would stop
  // taking objectives after 255 of them over a run.
  g_Objectives.records.fill(Objective{});
  g_Objectives.count = 0;
  g_Objectives.current = 0;
}

void NextObjective() {
  ObjectiveList& l = g_Objectives;
  const uint32_t count = std::min(l.count, OBJECTIVE_COUNT_MAX);
  if (l.current + 1 > count) return;
  for (uint32_t i = l.current + 1; i < count; ++i)
    if (l.records[i].active) {
      l.current = i;
      return;
    }
  // The wrap goes to record 0 even if that one is inactive: with 3 records and the cursor on 2, it
  // returns to 0.
  l.current = 0;
}

void PrevObjective() {
  ObjectiveList& l = g_Objectives;
  const uint32_t count = std::min(l.count, OBJECTIVE_COUNT_MAX);
  // The signed 64-bit index can reach -1 and end the loop; an unsigned one would wrap round.
  for (int64_t i = int64_t(l.current) - 1; i >= 0; --i)
    if (i < int64_t(count) && l.records[size_t(i)].active) {
      l.current = uint32_t(i);
      return;
    }
  if (count != 0) l.current = count - 1;
}

void AddObjective(int32_t text, uint8_t kind, uint8_t active) {
  ObjectiveList& l = g_Objectives;
  // A full list gives index 255, which the scans below stop short of, so each further new
  // objective overwrites that record.
  const uint32_t count = l.count < OBJECTIVE_RECORDS ? l.count : OBJECTIVE_COUNT_MAX;
  if (kind == 1)
    for (uint32_t i = 0; i < count; ++i) {
      Objective& o = l.records[i];
      if (o.active && o.kind == 1) {
        o.active = active, o.text = text, o.kind = 1, o.seen = 0;
        return;
      }
    }
  // Only active records block a repeat; a text whose record is inactive can be added again.
  for (uint32_t i = 0; i < count; ++i)
    if (l.records[i].active && l.records[i].text == text) return;
  Objective& o = l.records[count];
  o.active = active, o.text = text, o.kind = kind, o.seen = 0;
  if (l.count < OBJECTIVE_COUNT_MAX) ++l.count;
  LOG_MSG(2, "Objective " + std::to_string(text) + " added (" + std::to_string(l.count) + " in the list)");
}

bool AddLevelObjective(int32_t text) {
  // An objective already active, or a full list, leaves the count as it was.
  const uint32_t before = g_Objectives.count;
  AddObjective(text, 0, 1);
  if (g_Objectives.count == before) return false;
  static char16_t line[TEXT_BUFFER_CHARS];
  // The static buffer still holds the previous call's text.
  line[0] = 0;
  LoadTextById(kObjectivesFile, text, line);
  if (line[0]) CallService(g_App.menus.showPickUpText, std::u16string(line));
  return true;
}

void WriteObjectiveRecord(const Objective& o, uint8_t* out) {
  std::memset(out, 0, OBJECTIVE_RECORD_SIZE);
  out[0] = o.active;
  out[1] = o.seen;
  const uint32_t t = uint32_t(o.text);
  // Low byte first whatever the host's byte order: text 300 is stored as 2C 01 00 00 in
  // hexadecimal.
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(t >> (8 * i));
  out[8] = o.kind;
}

Objective ReadObjectiveRecord(const uint8_t* in) {
  Objective o;
  o.active = in[0];
  o.seen = in[1];
  uint32_t t = 0;
  for (int i = 0; i < 4; ++i) t |= uint32_t(in[4 + i]) << (8 * i);
  o.text = int32_t(t);
  o.kind = in[8];
  return o;
}
