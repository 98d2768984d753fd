// The radiosity pass's numbers, sampling order, smoothing, sky choice, camera
// up vector and picture averaging.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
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

// Blocks relit together: each round of every block is asked for before any
// of its samples is filled in (as the view's atlas does), round by round.
// Each block samples the same texels and ends with the same values as when
// sampled alone with its samples filled at once.
TEST(RadiositySampling, BlocksSampledRoundByRoundTogetherMatchEachSampledAlone) {
  struct Case {
    int w, h;
    float (*value)(int, int);
  };
  const Case cases[] = {
      {4, 4, [](int i, int j) { return (i + j) % 4 == 0 ? 1.0f : 0.01f; }},
      {6, 10, [](int i, int j) { return 0.1f + 0.05f * float(i) + (j > 5 ? 0.7f : 0.0f); }},
      {12, 4, [](int i, int) { return i % 3 == 0 ? 0.9f : 0.02f; }},
      {194, 8, [](int i, int j) { return float((i * 7 + j * 13) % 17) / 16.0f; }},
  };
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  std::vector<std::vector<float>> alone(kCases), together(kCases);
  std::vector<std::set<std::pair<int, int>>> takenAlone(kCases), takenTogether(kCases);
  for (size_t c = 0; c < kCases; ++c) takenAlone[c] = Sampled(cases[c].w, cases[c].h, cases[c].value, alone[c]);

  // The samples asked for wait here until the round's flush.
  std::vector<std::pair<float*, float>> waiting;
  std::vector<std::unique_ptr<BlockSampling>> sampling;
  for (size_t c = 0; c < kCases; ++c)
    sampling.push_back(std::make_unique<BlockSampling>(
        cases[c].w, cases[c].h,
        [&, c](int i, int j, float* t) {
          EXPECT_TRUE(takenTogether[c].insert({i, j}).second) << "texel " << i << ", " << j << " sampled twice";
          t[0] = t[1] = t[2] = -1;  // not known until the flush
          waiting.push_back({t, cases[c].value(i, j)});
        },
        together[c]));
  int rounds = 0;
  for (bool more = true; more; ++rounds) {
    more = false;
    for (auto& s : sampling) more = s->Round() || more;
    for (auto& [t, v] : waiting) t[0] = t[1] = t[2] = v;
    waiting.clear();
  }
  EXPECT_EQ(rounds, 5);  // four rounds, and the one that finds none left
  for (size_t c = 0; c < kCases; ++c) {
    EXPECT_EQ(takenTogether[c], takenAlone[c]) << "case " << c;
    EXPECT_EQ(together[c], alone[c]) << "case " << c;
  }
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

// Pictures of any size and row pitch average to the plain per-channel sums:
// the view's size, a small one, and one of more rows and a wider row than the
// column sums are taken over at a time (the bytes past each row's pixels are
// not the picture's).
TEST(RadiosityView, AveragesOfAnySizeAndPitchAreThoseOfThePlainSums) {
  struct Case {
    int n, pitch;
  } cases[] = {{64, 256}, {5, 24}, {300, 1300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.n) + ", pitch " + std::to_string(c.pitch));
    std::vector<uint8_t> picture(size_t(c.pitch) * size_t(c.n));
    uint32_t seed = 12345;
    for (uint8_t& byte : picture) {
      seed = seed * 1664525u + 1013904223u;
      byte = uint8_t(192 | (seed >> 26));  // bright: 300 rows of it overflow 16 bits
    }
    uint64_t sums[3] = {0, 0, 0};
    for (int y = 0; y < c.n; ++y)
      for (int x = 0; x < c.n; ++x)
        for (int k = 0; k < 3; ++k) sums[k] += picture[size_t(y) * size_t(c.pitch) + size_t(x) * 4 + size_t(k)];
    const float count = float(c.n) * float(c.n);
    const float b = float(sums[0]) / count, g = float(sums[1]) / count, r = float(sums[2]) / count;
    float texel[3];
    EXPECT_EQ(RadiosityView::Average(picture.data(), c.pitch, c.n, false, texel),
              (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b));
    EXPECT_FLOAT_EQ(texel[0], b / 255.0f);
    EXPECT_FLOAT_EQ(texel[1], g / 255.0f);
    EXPECT_FLOAT_EQ(texel[2], r / 255.0f);
    const uint32_t a = uint32_t(b);
    EXPECT_EQ(RadiosityView::Average(picture.data(), c.pitch, c.n, true, texel), (a << 16) | (a << 8) | a);
    EXPECT_FLOAT_EQ(texel[1], b / 255.0f);
  }
}

TEST(RadiosityView, TheReceiverAndItsEdgeNeighboursAreNotDrawnAndOneSidedBacksAreDark) {
  // Floor quads: A (the receiver), B sharing A's edge, D and E meeting A at one
  // corner only; two walls facing +x.
  MapObject obj;
  auto quad = [&](std::array<D3DXVECTOR3, 4> c, D3DXVECTOR3 n, uint32_t flags = 0) {
    MapFace f;
    f.firstVertex = uint32_t(obj.vertices.size());
    f.flags = 0x1 | flags;
    f.planeNormal = n;
    f.planeDist = -D3DXVec3Dot(&n, &c[0]);
    for (const D3DXVECTOR3& p : c) {
      MapVertex v;
      v.position = p;
      obj.vertices.push_back(v);
    }
    obj.faces.push_back(f);
  };
  const D3DXVECTOR3 up(0, 1, 0);
  quad({{{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}}}, up);      // A
  quad({{{10, 0, 0}, {10, 0, 10}, {20, 0, 10}, {20, 0, 0}}}, up);    // B: edge with A
  quad({{{10, 0, 10}, {10, 0, 20}, {20, 0, 20}, {20, 0, 10}}}, up);  // D: corner (10, 0, 10)
  quad({{{-10, 0, 10}, {-10, 0, 20}, {0, 0, 20}, {0, 0, 10}}}, up);  // E: corner (0, 0, 10)
  quad({{{0, 0, 0}, {0, 10, 0}, {0, 10, 10}, {0, 0, 10}}}, D3DXVECTOR3(1, 0, 0));  // wall on A's edge, upright
  quad({{{5, 0, 0}, {5, 10, 0}, {5, 10, 10}, {5, 0, 10}}}, D3DXVECTOR3(1, 0, 0), 0x80);  // wall at x = 5, flag 0x80
  const D3DXVECTOR3 a[4] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}};
  const D3DXVECTOR3 eye(3, 1, 5);
  D3DCOLOR colour = 0;
  auto draws = [&](size_t face, bool itself, bool oneSided, bool occlusion) {
    return RadiosityView::FaceColour(obj, obj.faces[face], itself, a, 4, up, oneSided, eye, occlusion, colour);
  };
  EXPECT_FALSE(draws(0, true, false, false));  // the receiver itself
  EXPECT_FALSE(draws(1, false, false, false));  // coplanar, sharing an edge
  EXPECT_TRUE(draws(2, false, false, false));   // one corner only
  EXPECT_TRUE(draws(3, false, false, false));
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  // The upright wall shares A's edge but faces another way: drawn.
  EXPECT_TRUE(draws(4, false, false, false));
  // The wall at x = 5 seen from x = 3 (behind it): one-sided it is black, white
  // in ambient occlusion, and with 0x80 not drawn at all; two-sided white.
  obj.faces[5].flags &= ~0x80u;
  EXPECT_TRUE(draws(5, false, true, false));
  EXPECT_EQ(colour, 0xFF000000u);
  EXPECT_TRUE(draws(5, false, true, true));
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  EXPECT_TRUE(draws(5, false, false, false));
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  obj.faces[5].flags |= 0x80u;
  EXPECT_FALSE(draws(5, false, true, false));
  // Without a receiver (static-model vertices) the neighbour is drawn.
  EXPECT_TRUE(RadiosityView::FaceColour(obj, obj.faces[1], false, nullptr, 0, up, false, eye, false, colour));
}
