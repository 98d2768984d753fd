#pragma once
// Floating persons (kind 42): no walking AI; they hover around the point the
// level placed them at, drifting on three sine waves while their model
// tumbles slowly. The records are built at level load and freed at the next.
#include <cstdint>

#include "PersonsWorld/FloatingRecords.h"

// Level load, once the persons exist: one record per active, enabled kind-42 person.
void InitFloatingPersons();
void FreeFloatingPersons();
// One frame of a floating person's drift (the person pass, before its weapon).
void UpdateFloatingPers(int32_t person);

