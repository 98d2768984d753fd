#pragma once
// The level the vehicle fuzz targets load into, made once: a scratch game
// folder with the demo buggy's meshes, a scene holding the buggy on its four
// wheel slots, and the physics object with the vehicles' services.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Misc/Services.h"
#include "PhysX/PhysX.h"
#include "Vehicles/GameVehicles.h"
#include "load3d/Scene.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "tests/TestDir.h"
#include "generators/meshgen/DemoVehicle.h"

inline Physics& VehicleFuzzLevel() {
  static Physics* physics = [] {
    // Every input is written as a file: a memory-backed folder when there is one.
    char shm[] = "/dev/shm/kavel_vehicle_fuzz_XXXXXX", tmp[] = "/tmp/kavel_vehicle_fuzz_XXXXXX";
    const char* folder = ::mkdtemp(shm);
    if (!folder) folder = ::mkdtemp(tmp);
    if (folder) {
      static std::string made = folder;
      std::filesystem::current_path(made);
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
      });
    }
    const auto body = demovehicle::BodyMesh(), wheel = demovehicle::WheelMesh();
    TestDir::Write(demovehicle::kBodyMesh, std::string(body.begin(), body.end()));
    TestDir::Write(demovehicle::kWheelMesh, std::string(wheel.begin(), wheel.end()));
    scenewriter::Scene s;
    demovehicle::AddToScene(s, Vec3(0, 80, 0));
    LoadSceneBytes(scenewriter::Write(s), "vehicle fuzz");
    WireVehicleServices();
    PhysicsSetup setup;
    setup.nakModelCount = int(g_NakModels.models.size());
    // The level lives to the end of the run; its model buffers are freed
    // before the model table goes at exit (the table's own teardown would
    // drop them unfreed, and the leak check counts them).
    std::atexit([] {
      FreeNakModelBuffers();
      ClearModelTable();
    });
    return new Physics(setup);
  }();
  return *physics;
}

// A few frames of the level's vehicles: the simulation, the scene step and
// the control and sync of every shown vehicle.
inline void RunVehicleFrames(Physics& physics, int frames) {
  for (int f = 0; f < frames; ++f) {
    physics.simulate(1.0f / 60.0f);
    physics.getPhysicsResults();
    physics.update(1.0f / 60.0f);
  }
}
