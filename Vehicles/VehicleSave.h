#pragma once
// The vehicle records of a saved game as a stream (GameVehicles.h has the file
// versions the save game calls).
#include <istream>
#include <ostream>

void SaveVehicleRecords(std::ostream& out);
// False (logged, the level's vehicles kept) for a damaged record, a wheel
// count above 16 or a record count other than the level's placed models.
bool LoadVehicleRecords(std::istream& in);
