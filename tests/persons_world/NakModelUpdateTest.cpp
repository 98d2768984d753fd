// The placed models' frame: visibility by distance and size, and the beam
// pass's fuse.
#include <gtest/gtest.h>

#include <vector>

#include "Misc/Services.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/World/NakModelUpdate.h"
#include "tests/ScopedServices.h"

namespace {

TEST(NakModelUpdateTest, SmallAndFarInstancesAreNotDrawn) {
  struct Case {
    float size, distance;
    bool tooSmall;
  } cases[] = {{40, 3500, true},  {40, 2500, false}, {50, 3001, true},   {51, 3500, false},
               {100, 5001, true}, {150, 6000, false}, {200, 7001, true}, {300, 9001, true},
               {301, 20000, false}};
  for (const Case& c : cases) EXPECT_EQ(NakModelTooSmall(c.size, c.distance), c.tooSmall) << c.size << " " << c.distance;

  // The model's distance cull wins over alwaysVisible; alwaysVisible over the size cull.
  NakModel m = NewNakModel();
  m.centre = Vec3(0, 0, 0);
  m.boundsMin = Vec3(-10, -10, -10);
  m.boundsMax = Vec3(10, 10, 10);
  m.alwaysVisible = 1;
  Model model;
  model.distanceCull = 1;
  model.instanceDistance = 2000;
  EXPECT_FALSE(NakModelVisible(m, model, D3DXVECTOR3(2100, 0, 0)));
  EXPECT_FLOAT_EQ(m.cameraDistance, 2100);
  EXPECT_TRUE(NakModelVisible(m, model, D3DXVECTOR3(1900, 0, 0)));
  model.distanceCull = 0;
  EXPECT_TRUE(NakModelVisible(m, model, D3DXVECTOR3(3500, 0, 0)));
}

TEST(NakModelUpdateTest, ALitFuseExplodesAtTheFirstBeamPassAfterASecond) {
  std::vector<int32_t> exploded;
  ScopedService explode(g_App.combat.explodeNakModel, [&](int32_t i) { exploded.push_back(i); });
  g_NakModels.models.assign(2, NewNakModel());
  for (NakModel& m : g_NakModels.models) m.active = m.enabled = m.hasModel = 1;
  g_NakModels.models[1].fuseArmed = 1;
  g_NakModels.models[1].fuseStart = 10.0f;
  UpdateNakModelBeams(10.5f);
  UpdateNakModelBeams(11.0f);
  EXPECT_TRUE(exploded.empty());
  UpdateNakModelBeams(11.05f);
  UpdateNakModelBeams(11.1f);
  EXPECT_EQ(exploded, std::vector<int32_t>{1});
  g_NakModels.models.clear();
}

}  // namespace
