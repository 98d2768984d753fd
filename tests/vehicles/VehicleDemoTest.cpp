// The demo buggy on the compiled demo level, driven through the key map: the
// hero gets in, the vehicle waits out the entry delay, drives, brakes, and a
// saved game's vehicle records bring it back where it was; without health it
// blows up into game bodies.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "Vehicles/GameVehicles.h"
#include "Vehicles/VehicleSave.h"
#include "load3d/Scene.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "generators/meshgen/DemoVehicle.h"

namespace {

class VehicleDemo : public LevelTest {
 protected:
  bool WithDevice() const override { return false; }
  // The map, the buggy's meshes and description, its scene and the physics.
  bool Load() {
    if (!CopyDemoMap()) return false;
    EXPECT_TRUE(LoadMap(&MainMap, "maps/demo.map", 2)) << Log();
    TestDir::Write(demovehicle::kBodyMesh, Bytes(demovehicle::BodyMesh()));
    TestDir::Write(demovehicle::kWheelMesh, Bytes(demovehicle::WheelMesh()));
    std::filesystem::create_directories("scripts/vehicles");
    std::filesystem::copy_file(std::string(KAVEL_DEMO_DATA) + "/scripts/vehicles/buggy_desc.txt",
                               "scripts/vehicles/buggy_desc.txt");
    scenewriter::Scene s;
    buggy = int32_t(demovehicle::AddToScene(s, demovehicle::DemoPlace()));
    EXPECT_TRUE(LoadSceneBytes(scenewriter::Write(s), "vehicle"));
    WireVehicleServices();
    SetService(g_App.app.actionDown, IsActionDown);
    physics = std::make_unique<Physics>();
    BuildLevelPhysics(*physics);
    return true;
  }
  void TearDown() override {
    physics.reset();
    std::memset(KeyboardState, 0, sizeof KeyboardState);
    LevelTest::TearDown();
  }
  static std::string Bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
  // The default key map's arrow keys (up, down, left, right) for actions 0-3.
  void Hold(int action, bool down) {
    const uint8_t arrows[4] = {DIK_UP, DIK_DOWN, DIK_LEFT, DIK_RIGHT};
    ActionKeyTable[action] = arrows[action];
    KeyboardState[arrows[action]] = down ? 0x80 : 0;
  }
  // Frames as the game runs them: the scene step, its results, the update.
  void Run(float seconds) {
    for (float t = 0; t < seconds; t += 1.0f / 60.0f) {
      GetGameClock()->current += 1.0f / 60.0f;
      physics->simulate(1.0f / 60.0f);
      physics->getPhysicsResults();
      grounded = 0;
      if (const Vehicle* v = VehicleRecordAt(buggy)->vehicle)
        for (const auto& w : v->wheels) grounded += w->getTouchedActor() != nullptr;
      physics->update(1.0f / 60.0f);
    }
  }
  ScopedServices services;
  std::unique_ptr<Physics> physics;
  int32_t buggy = -1;
  int grounded = 0;
};

TEST_F(VehicleDemo, DrivenThroughTheKeyMapAndRestoredFromASave) {
  if (!Load()) GTEST_SKIP() << "no compiled demo map";
  VehicleRecord* r = VehicleRecordAt(buggy);
  ASSERT_TRUE(r && r->inUse && r->vehicle) << Log();
  Run(1);  // settles on its springs
  EXPECT_EQ(grounded, 4);
  SitInVehicle(buggy);
  EXPECT_EQ(currentVehicle, buggy);
  Hold(0, true);
  Run(1.4f);  // the entry delay: no input yet
  EXPECT_LT(GetVehicleVelocity(buggy), 0.2f);
  Run(0.1f + 2.0f);
  EXPECT_GT(GetVehicleVelocity(buggy), 3.0f);
  EXPECT_EQ(grounded, 4);
  EXPECT_EQ(GetVehicleGear(buggy), 0);
  EXPECT_EQ(GetVehicleGear(buggy + 1), -1);  // a wheel is no vehicle
  Hold(0, false);
  Hold(1, true);
  Run(1.0f / 60.0f);
  EXPECT_TRUE(r->vehicle->braking);
  EXPECT_EQ(r->vehicle->brakePedal, 1.0f);
  Hold(1, false);
  // Getting in while driving gets out.
  SitInVehicle(buggy);
  EXPECT_EQ(currentVehicle, -1);

  std::stringstream saved;
  SaveVehicleRecords(saved);
  const NxMat34 pose = r->vehicle->body->getGlobalPose();
  const NxVec3 velocity = r->vehicle->body->getLinearVelocity();
  const NxVec3 wheel = static_cast<NxWheel1*>(r->vehicle->wheels[2].get())->position;
  Run(1);  // moves on
  ASSERT_TRUE(LoadVehicleRecords(saved)) << Log();
  r = VehicleRecordAt(buggy);
  ASSERT_TRUE(r->inUse && r->vehicle);
  const NxMat34 back = r->vehicle->body->getGlobalPose();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(back.t[k], pose.t[k], 0.01f);
    EXPECT_NEAR(r->vehicle->body->getLinearVelocity()[k], velocity[k], 0.01f);
    EXPECT_NEAR(static_cast<NxWheel1*>(r->vehicle->wheels[2].get())->position[k], wheel[k], 0.01f);
  }
  EXPECT_EQ(r->vehicle->wheels.size(), 4u);
}

TEST_F(VehicleDemo, RecordsThatDoNotFitTheLevelAreRefused) {
  if (!Load()) GTEST_SKIP() << "no compiled demo map";
  std::stringstream good;
  SaveVehicleRecords(good);
  const std::string bytes = good.str();
  Vehicle* before = VehicleRecordAt(buggy)->vehicle;
  // Cut short, and one placed model more than the level has.
  std::stringstream cut(bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(LoadVehicleRecords(cut));
  g_NakModels.models.push_back(NewNakModel());
  std::stringstream wrongCount;
  SaveVehicleRecords(wrongCount);
  g_NakModels.models.pop_back();
  EXPECT_FALSE(LoadVehicleRecords(wrongCount));
  EXPECT_EQ(VehicleRecordAt(buggy)->vehicle, before);  // the level's own vehicle stays
  EXPECT_NE(Log().find("Vehicle records cannot be loaded"), std::string::npos);
}

TEST_F(VehicleDemo, ADrivenVehicleWithoutHealthBlowsUpIntoBodiesAndEjectsTheHero) {
  if (!Load()) GTEST_SKIP() << "no compiled demo map";
  VehicleRecord* r = VehicleRecordAt(buggy);
  ASSERT_TRUE(r && r->inUse && r->vehicle) << Log();
  Run(1);
  SitInVehicle(buggy);
  ASSERT_EQ(currentVehicle, buggy);
  r->boomRigidEmitters = {"boom_parts"};
  std::vector<std::string> started;
  ScopedService emitters(g_App.effects.startRigidEmitter,
                         [&](const std::string& name, const D3DXVECTOR3&, const D3DXVECTOR3&) { started.push_back(name); });
  NxActor* body = r->vehicle->body;
  const size_t bodiesBefore = physics->m_gameDynBodies.size();
  g_NakModels.models[size_t(buggy)].hitPoints = 0;
  Run(1.0f / 60.0f);
  // The record is cleared, the hero is out, the boom emitter started.
  EXPECT_FALSE(VehicleRecordAt(buggy)->inUse);
  EXPECT_EQ(VehicleRecordAt(buggy)->vehicle, nullptr);
  EXPECT_EQ(currentVehicle, -1);
  EXPECT_EQ(started, std::vector<std::string>{"boom_parts"});
  // Four wheels and the wreck are game bodies now; the wreck keeps the
  // vehicle's actor, without the wheel shapes, and falls under gravity.
  EXPECT_EQ(physics->m_gameDynBodies.size(), bodiesBefore + 5);
  bool wreckFound = false;
  for (GameDynamicBody* b : physics->m_gameDynBodies) wreckFound |= b->actor() == body;
  EXPECT_TRUE(wreckFound);
  for (NxU32 k = 0; k < body->getNbShapes(); ++k) EXPECT_EQ(body->getShapes()[k]->isCapsule(), nullptr);
  Run(0.5f);
  EXPECT_FALSE(VehicleRecordAt(buggy)->inUse);
}

TEST(VehicleSounds, EngineSoundFollowsTheDriveSpeed) {
  const struct {
    float speed;
    EngineSound sound;
  } cases[] = {{0, EngineSound::Idle},   {0.5f, EngineSound::Idle},    {0.51f, EngineSound::Gear},
               {2.5f, EngineSound::Gear}, {2.51f, EngineSound::Cruise}, {20, EngineSound::Cruise}};
  for (const auto& c : cases) EXPECT_EQ(EngineSoundForSpeed(c.speed), c.sound) << c.speed;
}

}  // namespace
