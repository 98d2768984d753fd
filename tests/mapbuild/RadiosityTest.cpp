// The radiosity pass's numbers, sampling order, smoothing, sky choice, camera
// up vector and picture averaging.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "MapBuild/Radiosity.h"
#include "MapBuild/RadiosityView.h"

using namespace mapbuild;

TEST(RadiosityNumbers, SimilarityRatio) {
  const struct {
    float a, b, want;
  } cases[] = {{0, 5, 0}, {3, 6, 0.5f}, {6, 3, 0.5f}, {0, 0, 1}, {2, 2, 1}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SimilarityRatio(c.a, c.b), c.want) << c.a << ", " << c.b;
  EXPECT_FLOAT_EQ(PowF(0.5f, 2), 0.25f);
}

TEST(RadiosityNumbers, ProjectedBarycentricWeightsAndKeptAxes) {
  ProjectedWeights w;
  const D3DXVECTOR3 a(0, 0, 0), b(10, 0, 0), c(0, 10, 0);
  // Axes x, y: inside with the weights of the point.
  EXPECT_TRUE(ProjectedBarycentric(D3DXVECTOR3(2, 3, 50), a, b, c, 1, w));
  EXPECT_NEAR(w.s, 0.2f, 1e-5f);
  EXPECT_NEAR(w.t, 0.3f, 1e-5f);
  EXPECT_FALSE(ProjectedBarycentric(D3DXVECTOR3(8, 8, 0), a, b, c, 1, w));
  EXPECT_NEAR(w.s + w.t, 1.6f, 1e-5f);  // the weights stay readable when outside

  // A triangle in the x, z plane: kind 2 sees it; kind 3 keeps x, z, where kind
  // 1 (x, y) would see a degenerate triangle.
  const D3DXVECTOR3 cz(0, 0, 10);
  EXPECT_TRUE(ProjectedBarycentric(D3DXVECTOR3(1, 0, 1), a, b, cz, 2, w));
  EXPECT_TRUE(ProjectedBarycentric(D3DXVECTOR3(4, 7, 5), a, b, cz, 3, w));
  EXPECT_NEAR(w.s, 0.4f, 1e-5f);
  EXPECT_NEAR(w.t, 0.5f, 1e-5f);
}

TEST(RadiosityNumbers, WeightsAreZeroOnTheBorderAndNearOneInTheMiddle) {
  const std::vector<float> w = RadiosityWeights(64);
  ASSERT_EQ(w.size(), 64u * 64u);
  EXPECT_FLOAT_EQ(w[0], 0);
  EXPECT_NEAR(w[63 * 64 + 10], 0, 1e-6f);
  EXPECT_GT(w[31 * 64 + 32], 0.99f);
}

TEST(RadiosityNumbers, ColoursSaturateAndCarryTheirLuminance) {
  EXPECT_EQ(AddColoursSaturated(0xFF102030u, 0x00F0F0F0u), 0x00FFFFFFu);
  EXPECT_EQ(AddColoursSaturated(0x00010203u, 0x00102030u), 0x00112233u);
  // 0.27 red + 0.67 green + 0.06 blue, truncated.
  EXPECT_EQ(WithLuminance(0x00640000u), 0x1B640000u);
  EXPECT_EQ(WithLuminance(0xAB000000u), 0u);  // the old top byte goes
}

namespace {

// The texels a w x h block sampled, with `value` giving each sample's grey.
std::set<std::pair<int, int>> Sampled(int w, int h, float (*value)(int, int), std::vector<float>& block) {
  std::set<std::pair<int, int>> taken;
  SampleBlock(
      w, h,
      [&](int i, int j, float* t) {
        EXPECT_TRUE(taken.insert({i, j}).second) << "texel " << i << ", " << j << " sampled twice";
        t[0] = t[1] = t[2] = value(i, j);
      },
      block);
  return taken;
}

}  // namespace

TEST(RadiositySampling, AFourByFourBlockSamplesTheGridAndTheLastRowAndColumn) {
  std::vector<float> block;
  const auto taken = Sampled(4, 4, [](int, int) { return 0.5f; }, block);
  std::set<std::pair<int, int>> want = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
  for (int k = 0; k < 4; ++k) want.insert({3, k}), want.insert({k, 3});
  EXPECT_EQ(taken, want);  // the even neighbours agree: the rest is interpolated
  for (float v : block) EXPECT_FLOAT_EQ(v, 0.5f);

  // Neighbours far apart: the texels between them are sampled as well.
  const auto all = Sampled(4, 4, [](int i, int j) { return (i == 1 && j == 0) || (i + j) % 4 == 0 ? 1.0f : 0.01f; }, block);
  for (const auto& p : std::vector<std::pair<int, int>>{{1, 0}, {1, 2}, {0, 1}, {2, 1}, {1, 1}})
    EXPECT_TRUE(all.count(p)) << p.first << ", " << p.second;

  // Mixed: a texel between agreeing neighbours is their mean, component by component.
  Sampled(4, 4, [](int i, int) { return i == 0 ? 0.4f : 0.6f; }, block);
  EXPECT_FLOAT_EQ(block[(0 * 4 + 1) * 3], 0.5f);
}

TEST(RadiositySampling, SmoothingTakesTheMeanOfTheClampedNeighbourhood) {
  std::vector<float> block(2 * 2 * 3, 0.0f);
  block[0] = 9;  // blue of (0, 0)
  SmoothBlock(2, 2, block);
  EXPECT_FLOAT_EQ(block[0], 4);      // (0, 0) counted four times
  EXPECT_FLOAT_EQ(block[3 * 3], 1);  // (1, 1) counted once
  EXPECT_FLOAT_EQ(block[1], 0);      // the other components stay
}

TEST(RadiosityView, SkySetFollowsTheLevelName) {
  const struct {
    const char* path;
    const char* set;
  } cases[] = {{"maps/x_d.map", "day"},       {"maps/x_D.map", "day"},     {"maps/x_N.map", "night"},
               {"maps/x_a.map", "indoor"},    {"maps/x.map", "indoor"},    {"my.maps/x_d.map", "day"},
               {"my_n.maps\\hall.map", "indoor"}};
  for (const auto& c : cases) EXPECT_EQ(RadiositySkySet(c.path), c.set) << c.path;
}

TEST(RadiosityView, StraightUpOrDownLooksWithZUp) {
  const struct {
    D3DXVECTOR3 dir, up, dirAfter;
  } cases[] = {{{0, 5, 0}, {0, 0, -1}, {0, 1, 0}},
               {{0, -1, 0}, {0, 0, 1}, {0, -1, 0}},
               {{0.000001f, 1, 0.000002f}, {0, 0, -1}, {0, 1, 0}},
               {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}},
               {{0.3f, 0.9f, 0}, {0, 1, 0}, {0.316228f, 0.948683f, 0}}};
  for (const auto& c : cases) {
    D3DXVECTOR3 d = c.dir;
    const D3DXVECTOR3 up = RadiosityUpVector(d);
    EXPECT_EQ(up, c.up);
    EXPECT_NEAR(d.x, c.dirAfter.x, 1e-5f);
    EXPECT_NEAR(d.y, c.dirAfter.y, 1e-5f);
    EXPECT_NEAR(d.z, c.dirAfter.z, 1e-5f);
  }
}

TEST(RadiosityView, PicturesAverageIntoAColourAndATexel) {
  const int n = 64, pitch = n * 4;
  std::vector<uint8_t> white(size_t(pitch) * n, 0xFF), black(size_t(pitch) * n, 0);
  float texel[3] = {-1, -1, -1};
  EXPECT_EQ(RadiosityView::Average(white.data(), pitch, n, true, texel), 0x00FFFFFFu);
  for (float v : texel) EXPECT_FLOAT_EQ(v, 1.0f);
  EXPECT_EQ(RadiosityView::Average(black.data(), pitch, n, false, texel), 0u);
  for (float v : texel) EXPECT_FLOAT_EQ(v, 0.0f);
  // Colour pictures keep their channels: half the pixels pure red (BGRA bytes).
  std::vector<uint8_t> half(size_t(pitch) * n, 0);
  for (int y = 0; y < n / 2; ++y)
    for (int x = 0; x < n; ++x) half[size_t(y) * pitch + size_t(x) * 4 + 2] = 255;
  EXPECT_EQ(RadiosityView::Average(half.data(), pitch, n, false, texel), 0x007F0000u);
  EXPECT_FLOAT_EQ(texel[2], 0.5f);
  EXPECT_FLOAT_EQ(texel[0], 0.0f);
}
