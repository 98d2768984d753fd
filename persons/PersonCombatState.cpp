/*
 * Keeps one combat record per person slot and clears it when the slot's Person pointer is no
 * longer the one the record was made for.
 */
#include "persons/PersonCombatState.h"

#include <array>

#include "Misc/LevelFlags.h"
#include "persons/Persons.h"

namespace {
std::array<PersonCombatState, PERSON_TABLE_SIZE> states;
PersonCombatState scratch;
}  // namespace

void ResetCombatState(int32_t index) {
  if (index < 0 || index >= PERSON_TABLE_SIZE) return;
  states[size_t(index)] = PersonCombatState();
  states[size_t(index)].owner = GetPerson(index);
}

PersonCombatState& CombatState(int32_t index) {
  if (index < 0 || index >= PERSON_TABLE_SIZE) {
    // Cleared on each such call, so values written for one bad index don't reach the next.
    scratch = PersonCombatState();
    return scratch;
  }
  PersonCombatState& s = states[size_t(index)];
  const Person* p = GetPerson(index);
  if (s.owner != p) {
    s = PersonCombatState();
    // Stored after the clear, which would otherwise wipe it.
    s.owner = p;
  }
  return s;
}

void RaisePersonAlarmFlag(int32_t index) {
  if (index < 0 || index >= PERSON_TABLE_SIZE || !GetPerson(index)) return;
  const int32_t flag = CombatState(index).alarmFlag;
  if (flag >= 1 && flag < LEVEL_FLAG_COUNT) SetGlobalFlag(flag, 1);
}
