// Writes the vehicle-records fuzz seeds: the fuzz level's buggy driven for a
// moment (driving.vhsav), and the same level without a vehicle (empty.vhsav).
//   kavel_vehicleseeds tests/vehicles/record_seeds
#include <cstdio>
#include <fstream>
#include <string>

#include "Vehicles/VehicleSave.h"
#include "tests/vehicles/VehicleFuzzLevel.h"

namespace {
bool Write(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  SaveVehicleRecords(out);
  return bool(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_vehicleseeds FOLDER\n");
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string();
  Physics& physics = VehicleFuzzLevel();
  TestDir::Write("scripts/vehicles/buggy_desc.txt", "[vehicle]\nmass = 800\nmotorForce = 8000\n[wheel]\nwheelApproximation = 0\n");
  bool ok = Write(dir + "/empty.vhsav");
  CreateVehicles();
  SitInVehicle(0);
  RunVehicleFrames(physics, 30);
  ok = Write(dir + "/driving.vhsav") && ok;
  ReleaseAllGameVehicles();
  return ok ? 0 : 1;
}
