// Vehicle records of a saved game on the road of a load: the bytes are read
// (LoadVehicleRecords), the vehicles made from them take a few frames, are
// saved again and released.
#include <cstdint>
#include <sstream>
#include <string>

#include "Vehicles/VehicleSave.h"
#include "tests/vehicles/VehicleFuzzLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Physics& physics = VehicleFuzzLevel();
  static const bool described = [] {
    TestDir::Write("scripts/vehicles/buggy_desc.txt", "[vehicle]\nmass = 800\nmotorForce = 8000\n[wheel]\nwheelApproximation = 0\n");
    return true;
  }();
  (void)described;
  std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
  if (LoadVehicleRecords(in)) {
    RunVehicleFrames(physics, 2);
    std::stringstream out;
    SaveVehicleRecords(out);
  }
  ReleaseAllGameVehicles();
  return 0;
}
