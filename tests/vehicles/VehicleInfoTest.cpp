// Vehicle description files: the folder scan and its names, key order within a
// section (presets against explicit values), lists, vectors, torque points,
// fallbacks and skipped keys.
#include <gtest/gtest.h>

#include "Vehicles/VehicleInfo.h"
#include "tests/TestDir.h"

namespace {

class VehicleInfoFiles : public ::testing::Test {
 protected:
  void SetUp() override { ResetVehicleInfos(); }
  void TearDown() override { ResetVehicleInfos(); }
  VehicleInfo Load(const std::string& text, const std::string& name = "truck") {
    TestDir::Write("scripts/vehicles/" + name + "_desc.txt", text);
    LoadVehicleInfos();
    VehicleInfo info;
    EXPECT_TRUE(FindVehicleInfo(name, info));
    return info;
  }
  TestDir dir;
};

TEST_F(VehicleInfoFiles, PresetsAndKeyOrder) {
  const VehicleInfo info = Load(
      "[gear]\n"
      "backwardGearRatio = -3\n"
      "defaultSet = setToCorvette\n"
      "forwardGearRatios = 3; 2; x\n"
      "[motor]\n"
      "minRpm = 900\n"
      "defaultSet = setToCorvette\n"
      "torqueCurve = 1000 300; 3000,420; 5000\n");
  // "defaultSet" comes after "backwardGearRatio" and overrides it; the ratios
  // come after "defaultSet" and override the preset's first three.
  EXPECT_FLOAT_EQ(info.gearDesc.backwardGearRatio, -2.9f);
  const float ratios[6] = {3, 2, 0, 1.0f, 0.74f, 0.5f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(info.gearDesc.forwardGearRatios[i], ratios[i]) << i;
  // In the motor section the preset comes first; the points join the curve.
  EXPECT_FLOAT_EQ(info.motorDesc.minRpm, 900);
  const std::map<float, float> curve = {{0, 0},       {1000, 300}, {2000, 434}, {3000, 420},
                                        {4000, 475}, {5000, 475}, {6000, 366}};
  EXPECT_EQ(info.motorDesc.torqueCurve.points, curve);
  EXPECT_EQ(info.motorDesc.torqueCurve.minKey, 0);
  EXPECT_EQ(info.motorDesc.torqueCurve.maxKey, 6000);
}

TEST_F(VehicleInfoFiles, ValuesFallbacksAndSkippedKeys) {
  const VehicleInfo info = Load(
      "mass = 5\n"  // before any section: no effect
      "[vehicle]\n"
      "mass// = 7\n"
      "mass = 800\n"
      "motorForce = lots\n"
      "maxVelocity =\n"
      "centerOfMass = 0, -0.5 0.25\n"
      "[user]\n"
      "cabinOffset = 1 2\n"
      "doorLeftOffset = 1, 2, 3\n"
      "cameraLocalPosition = 0.5 1.2 -0.3\n"
      "camHLim = wide\n"
      "boomRigidEmitters = boom_a.emt; ; boom_b.emt\n"
      "boomRigidEmitters = boom_c.emt\n"
      "[wheel]\n"
      "wheelApproximation = many\n"
      "maxBrakeForce = x\n"
      "wheelWidth = 0.2\n"
      "[sound]\n"
      "idle = car_idle.wav\n"
      "[motor]\n"
      "defaultSet = setToDefault\n");
  EXPECT_FLOAT_EQ(info.vehicleDesc.mass, 800);
  EXPECT_FLOAT_EQ(info.vehicleDesc.motorForce, 1.0f);    // fallback
  EXPECT_FLOAT_EQ(info.vehicleDesc.maxVelocity, 80.0f);  // empty value: unchanged
  EXPECT_EQ(info.vehicleDesc.centerOfMass, NxVec3(0, -0.5f, 0.25f));
  EXPECT_EQ(info.cabin.offset, NxVec3(0, 0, 0));
  EXPECT_EQ(info.doorLeft.offset, NxVec3(1, 2, 3));
  EXPECT_EQ(info.cameraLocalPosition, NxVec3(0.5f, 1.2f, -0.3f));
  EXPECT_FLOAT_EQ(info.camHLim, 0);
  EXPECT_FLOAT_EQ(info.camVLim, 0.9324779f);
  EXPECT_EQ(info.boomRigidEmitters, (std::vector<std::string>{"boom_a.emt", "boom_b.emt", "boom_c.emt"}));
  EXPECT_EQ(info.wheelTemplate.wheelApproximation, 10u);
  EXPECT_FLOAT_EQ(info.wheelTemplate.maxBrakeForce, 1.0f);
  EXPECT_FLOAT_EQ(info.wheelTemplate.wheelWidth, 0.2f);
  EXPECT_EQ(info.sounds[VS_IDLE], "car_idle.wav");
  EXPECT_EQ(info.sounds[VS_START], "");
  // The plain preset empties the curve, which no motor accepts.
  EXPECT_TRUE(info.motorDesc.torqueCurve.points.empty());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(info.motorDesc.isValid());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NxVehicleMotorDesc::isValid(): Empty TorqueCurve\n");
}

TEST_F(VehicleInfoFiles, NamesFromFilesAndMeshes) {
  TestDir::Write("scripts/vehicles/TRUCK_desc.txt", "[vehicle]\nmass = 1200\n");
  TestDir::Write("scripts/vehicles/a.txt", "[vehicle]\nmass = 1\n");  // shorter than the suffix
  LoadVehicleInfos();
  EXPECT_TRUE(VehicleInfosLoaded());
  VehicleInfo info;
  for (const char* mesh : {"Models\\TRUCK.msh", "models/vehicles/truck.MSH", "truck.msh"}) {
    EXPECT_EQ(VehicleNameOfMesh(mesh), "truck") << mesh;
    ASSERT_TRUE(FindVehicleInfo(VehicleNameOfMesh(mesh), info)) << mesh;
    EXPECT_FLOAT_EQ(info.vehicleDesc.mass, 1200);
    EXPECT_EQ(info.name, "truck");
  }
  EXPECT_FALSE(FindVehicleInfo("", info));
  EXPECT_FALSE(FindVehicleInfo("bus", info));
  // A folder that cannot be listed keeps the table.
  std::filesystem::remove_all("scripts");
  LoadVehicleInfos();
  EXPECT_TRUE(FindVehicleInfo("truck", info));
}

}  // namespace
