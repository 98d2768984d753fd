// The camera shake: offset steps at real frame time, its end at a step
// boundary, the stop and the saved-game record.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Effects/CameraShake.h"

namespace {

class CameraShakeTest : public ::testing::Test {
 protected:
  void SetUp() override { g_CameraShake = CameraShake(); }
  // How many frames of `step` (a 30 fps frame is 1) see a fresh offset.
  static std::vector<int> OffsetFrames(float step, int frames) {
    std::vector<int> fresh;
    float now = 0;
    for (int f = 0; f < frames; ++f) {
      const float before = g_CameraShake.stepTimer;
      StepCameraShake(now, step);
      if (before <= 0 && g_CameraShake.active) fresh.push_back(f);
      now += step / 30.0f;
    }
    return fresh;
  }
};

TEST_F(CameraShakeTest, NewOffsetEverySecondFrameAt30AndEveryThirdAt60) {
  struct Case {
    float step;
    std::vector<int> fresh;
  } cases[] = {{1.0f, {0, 2, 4, 6}}, {0.5f, {0, 3, 6}}};
  for (const Case& c : cases) {
    g_CameraShake = CameraShake();
    StartCameraShake(0, CAMERA_SHAKE_ENDLESS, 10);
    EXPECT_EQ(OffsetFrames(c.step, 8), c.fresh) << c.step;
  }
}

TEST_F(CameraShakeTest, OffsetStaysWithinHalfTheAmplitude) {
  StartCameraShake(0, CAMERA_SHAKE_ENDLESS, 40);
  for (int f = 0; f < 200; ++f) {
    StepCameraShake(0, 1);
    EXPECT_LE(std::fabs(g_CameraShake.offset.x), 20.0f);
    EXPECT_LE(std::fabs(g_CameraShake.offset.y), 20.0f);
    EXPECT_LE(std::fabs(g_CameraShake.offset.z), 20.0f);
  }
}

TEST_F(CameraShakeTest, EndsAtTheFirstStepBoundaryPastItsDuration) {
  StartCameraShake(0, 1.0f, 10);
  StepCameraShake(0.0f, 1);  // offset drawn
  StepCameraShake(1.0f, 1);  // inside the step
  StepCameraShake(1.0f, 1);  // boundary: exactly the duration is not past it
  EXPECT_EQ(g_CameraShake.active, 1);
  StepCameraShake(1.5f, 1);
  EXPECT_EQ(g_CameraShake.active, 1);  // inside the step
  StepCameraShake(1.5f, 1);
  EXPECT_EQ(g_CameraShake.active, 0);
  EXPECT_FLOAT_EQ(g_CameraShake.offset.x, 0);
  EXPECT_FLOAT_EQ(g_CameraShake.stepTimer, 0);

  // A zero duration started in the same frame still draws one offset.
  StartCameraShake(5, 0, 10);
  StepCameraShake(5, 1);
  EXPECT_EQ(g_CameraShake.active, 1);
  EXPECT_FLOAT_EQ(g_CameraShake.stepTimer, 1);
}

TEST_F(CameraShakeTest, StopKeepsOffsetAndTimer) {
  StartCameraShake(0, CAMERA_SHAKE_ENDLESS, 40);
  StepCameraShake(0, 1);
  const Vec3 offset = g_CameraShake.offset;
  StopCameraShake();
  EXPECT_EQ(g_CameraShake.active, 0);
  EXPECT_FLOAT_EQ(g_CameraShake.amplitude, 0);
  EXPECT_FLOAT_EQ(g_CameraShake.stepTimer, 1);
  EXPECT_FLOAT_EQ(g_CameraShake.offset.x, offset.x);
}

TEST_F(CameraShakeTest, RecordRoundTripsAndADamagedOneIsRefused) {
  StartCameraShake(4.5f, 2.0f, 30);
  std::stringstream out;
  ASSERT_TRUE(WriteCameraShake(out));
  const std::string bytes = out.str();
  g_CameraShake = CameraShake();
  std::stringstream in(bytes);
  ASSERT_TRUE(ReadCameraShake(in));
  EXPECT_EQ(g_CameraShake.active, 1);
  EXPECT_FLOAT_EQ(g_CameraShake.start, 4.5f);
  EXPECT_FLOAT_EQ(g_CameraShake.duration, 2.0f);
  EXPECT_FLOAT_EQ(g_CameraShake.amplitude, 30.0f);
  g_CameraShake = CameraShake();
  std::stringstream cut(bytes.substr(0, bytes.size() - 2));
  EXPECT_FALSE(ReadCameraShake(cut));
  EXPECT_EQ(g_CameraShake.active, 0);
}

}  // namespace
