// Vehicle description files on the road of a level load: the bytes are the
// buggy's description, the folder is read (LoadVehicleInfos) and the buggy is
// made from its placed model and wheel slots (CreateGameVehicle), driven for
// a few frames and released.
#include <cstdint>
#include <string>

#include "tests/vehicles/VehicleFuzzLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Physics& physics = VehicleFuzzLevel();
  TestDir::Write("scripts/vehicles/buggy_desc.txt", std::string(reinterpret_cast<const char*>(data), size));
  CreateVehicles();
  SitInVehicle(0);
  RunVehicleFrames(physics, 1);
  ReleaseAllGameVehicles();
  return 0;
}
