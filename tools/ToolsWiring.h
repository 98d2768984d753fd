#pragma once
// Sets the tools group of the services table (Misc/Services.h).
void WireToolServices();
// The run's start: the tool table scanned (InitToolsTable), the weapon slots
// and the tools' timed effects reset.
void StartToolsTable();
