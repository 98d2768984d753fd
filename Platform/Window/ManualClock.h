#pragma once
// A clock driven by hand instead of the wall clock, for runs that must repeat
// exactly (the save check): while it is on, timeGetTime reads the
// milliseconds advanced so far, kept with their fractions.
void SetManualClock(bool on);
void AdvanceManualClock(double ms);
// The clock timeGetTime reads, in milliseconds with their fractions (the
// manual clock's while it is on, else the steady wall clock's): what a frame's
// length is measured with, without the whole milliseconds' jitter.
double ClockMilliseconds();
