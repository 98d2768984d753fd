#pragma once
// The radiosity and ambient-occlusion passes, the map compiler's last stage:
// the written ".map" is loaded into the main level map as the game loads it,
// and every lightmap texel and static-model vertex gathers the light it sees:
// the level is drawn from there along the surface normal into a 64 x 64
// picture (the gathering view) whose average is added to it. In
// ambient-occlusion mode one pass stores how open each texel is instead.
// After every pass the map's lightmap section and static-model colours are
// rewritten (into a file beside the map that then replaces it).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "App/MapBuildConfig.h"
#include "MapBuild/CompileContext.h"
#include "Platform/D3DXMath.h"
#include "load3d/LevelMap.h"

namespace mapbuild {

class RadiosityView;

// Side of the gathering picture.
constexpr int kRadiosityViewSize = 64;

// ---- Numbers ------------------------------------------------------------------

// How alike two values are: 1 when both are 0, else the smaller over the larger.
float SimilarityRatio(float a, float b);
float PowF(float x, float y);

// The axes and weights of the last projected barycentric test: kind 1 takes
// (x, y), 2 (x, z), 4 (y, z); any other kind keeps the axes of the previous
// call (both x before the first valid one).
struct ProjectedWeights {
  int axisA = 0, axisB = 0;
  float s = 0, t = 0;
};
// Whether p lies in triangle (a, b, c) seen along the kind's axes; the
// weights s, t (p = a + s (b - a) + t (c - a)) are left in `w` either way.
bool ProjectedBarycentric(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          int kind, ProjectedWeights& w);

// The picture weights: sin(pi i / (N - 1)) * sin(pi j / (N - 1)), row i, column j.
std::vector<float> RadiosityWeights(int n = kRadiosityViewSize);

// Fills a w x h block of texels (blue, green, red each, row by row) through
// `sample` (column i, row j, the texel's three floats): the texels of even
// column and row, the last column and the last row are sampled, the others
// become the mean of their two neighbours when those agree within a factor of
// four in every component, else they are sampled too. Each texel is sampled
// at most once. With `flush`, a sampler may fill its texels later: flush is
// called after each of the four rounds (the coarse texels and the edges; the
// even rows between; the even columns between; the rest), before any texel of
// the round is looked at, so that a round's samples can be drawn and read
// back together.
using TexelSampler = std::function<void(int i, int j, float* texel)>;
void SampleBlock(int w, int h, const TexelSampler& sample, std::vector<float>& block,
                 const std::function<void()>& flush = nullptr);
// SampleBlock's rounds one at a time, so that the rounds of many blocks can
// be drawn together: Round runs the next round (false when none is left);
// the samples a round asks for must be filled in (the view's Flush) before
// the next Round. The block and the sampler must outlive it.
class BlockSampling {
 public:
  BlockSampling(int w, int h, TexelSampler sample, std::vector<float>& block);
  bool Round();

 private:
  float* At(int i, int j) { return &block_[(size_t(j) * size_t(w_) + size_t(i)) * 3]; }
  void Take(int i, int j);
  void Fill(int i, int j, int ai, int aj, int bi, int bj);
  int w_, h_;
  int round_ = 0;
  TexelSampler sample_;
  std::vector<float>& block_;
  std::vector<uint8_t> done_;
};
// Every texel becomes the mean of the 3 x 3 texels around it (clamped to the block).
void SmoothBlock(int w, int h, std::vector<float>& block);

// The camera's up vector for a normalised view direction (straight up or down
// looks with +-z up).
D3DXVECTOR3 RadiosityUpVector(D3DXVECTOR3& direction);

// The sky pictures a level gathers under: "day", "night" or "indoor", by the
// two characters before ".map" of its file name ("_d", "_n", any case).
std::string RadiositySkySet(const std::string& mapPath);

// An 0x00RRGGBB colour's top byte set to its luminance (0.06 b + 0.67 g + 0.27 r).
uint32_t WithLuminance(uint32_t colour);
// The per-byte sum of two colours, each byte saturating at 255 (top byte 0).
uint32_t AddColoursSaturated(uint32_t a, uint32_t b);

// ---- Lightmap blocks of the loaded level ----------------------------------------

// The lightmap block of one polygon of the loaded level, laid out from its
// corners on its projection axis (1: x, y; 2: x, z; 4: z, y).
struct FaceBlock {
  bool valid = false;  // a known axis and undamaged lightmap coordinates
  int axis = 0;
  float minU = 0, minV = 0;                      // smallest page coordinates
  float uMin = 0, uMax = 0, vMin = 0, vMax = 0;  // projected extents
  int w = 0, h = 0;
};
// The blocks of every polygon of every cell, with the block size rule of the
// lightmap pass; `totalTexels` receives the sum of their sizes. Bad axes and
// damaged coordinates are reported.
std::vector<std::vector<FaceBlock>> LayOutFaceBlocks(const LevelMap& map, int quality, CompileContext& ctx,
                                                     uint64_t& totalTexels);
// Samples texel (i, j) of the face's block: the view drawn from its point of
// the plane along the face's (or the interpolated vertex) normal, and read.
// `weights` and `lastColour` must outlive the sampler. A `gathering` sampler
// draws into the view's next atlas tile and leaves the texel to the view's
// Flush (SampleBlock's flush); `lastColour` is then not set.
TexelSampler FaceTexelSampler(RadiosityView& view, const MapObject& obj, const MapFace& f, const FaceBlock& b,
                              ProjectedWeights& weights, uint32_t& lastColour, bool gathering = false);

// ---- The pass ------------------------------------------------------------------

struct RadiosityResult {
  bool ok = false;
  int passes = 0;            // passes run
  uint64_t pictures = 0;     // gathering pictures drawn
  uint64_t texels = 0;       // texels of the relit blocks (each pass)
};

// Relights the written map `mapPath` with the settings: settings.radiosityPasses
// passes (one in ambient-occlusion mode); needs the tool device (RenderDevice)
// on the calling thread. A pass count below 1 runs none. Progress goes to
// ctx.progress, report lines to ctx.report. False (with a report line and
// ctx.error) when the map cannot be loaded, read or rewritten; the old map is
// kept then.
RadiosityResult RunRadiosity(const std::string& mapPath, const MapBuildSettings& settings,
                             const std::string& presetName, uint32_t skyTop, uint32_t skyBottom,
                             CompileContext& ctx);

// Counts the passes of the process for the renderer (starts at 1, never reset).
extern int32_t RadiosityPassCounter;

}  // namespace mapbuild
