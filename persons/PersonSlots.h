#pragma once
// How far the person table's slots are filled: one past the highest slot given
// a record since the table was last emptied. Records made beyond the count
// (waiting for a set-up) are under it too. Every fill of the person table
// raises it; code that puts a record into a slot itself calls NotePersonFilled.
#include <cstdint>

extern int32_t PersonsFilled;
void NotePersonFilled(int32_t slot);
// The end of a scan over the slots that can hold a record: below both the
// count and the filled mark (a caller may have raised only the count).
int32_t PersonScanEnd();
