/*
 * Relights a compiled map: a RadiosityView gathers the light arriving at lightmap texels and at
 * the vertices of placed models, and the result is written back into the map file. RunRadiosity
 * reads the file in two forms, raw bytes with float pages through ReadMap and the drawable MainMap
 * through LoadMap. LayOutFaceBlocks gives the faces their texel blocks; each pass then relights
 * faces, then models, patches the raw bytes and saves them. The float pages carry the light from
 * pass to pass and are reloaded into the textures before another pass. Gathered values are read
 * only after a Flush, so the work is queued in rounds.
 */
#include "MapBuild/Radiosity.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "MapBuild/Lightmaps.h"
#include "MapBuild/RadiosityView.h"
#include "Misc/GameConfig.h"
#include "Platform/LittleEndian.h"
#include "Render/RenderDevice.h"
#include "Render/ResLoaders.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelObjects.h"
#include "load3d/LoadMap.h"
#include "persons/Model.h"
#include "persons/ProcessPersons.h"

namespace mapbuild {

// Grows by one for each pass whose file was written and is not reset between calls, so it runs on
// through the whole process.
int32_t RadiosityPassCounter = 1;

// ---- Numbers ------------------------------------------------------------------

float SimilarityRatio(float a, float b) {
  // Two zeros count as identical; without this line they would divide 0 by 0. If just one is zero
  // the ratio is 0, so black beside a lit value does not pass as similar.
  if (a == 0 && b == 0) return 1;
  return a > b ? b / a : a / b;
}

float PowF(float x, float y) { return float(std::pow(x, y)); }

bool ProjectedBarycentric(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          int kind, ProjectedWeights& w) {
  // A kind other than 1, 2 or 4 leaves the axes already held in w in force.
  if (kind == 1) w.axisA = 0, w.axisB = 1;
  if (kind == 2) w.axisA = 0, w.axisB = 2;
  if (kind == 4) w.axisA = 1, w.axisB = 2;
  auto comp = [](const D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
  const D3DXVECTOR3 e = p - a, eb = b - a, ec = c - a;
  const float ea = comp(e, w.axisA), eB = comp(e, w.axisB);
  const float ba = comp(eb, w.axisA), bb = comp(eb, w.axisB);
  const float ca = comp(ec, w.axisA), cb = comp(ec, w.axisB);
  bool valid;
  // Dividing by ba needs b - a to extend along the first axis. If it does not, the first equation
  // shrinks to ea = t * ca, which gives t directly, and s comes from the second axis.
  if (ba != 0) {
    w.t = (eB * ba - bb * ea) / (cb * ba - bb * ca);
    valid = w.t >= -0.001f && w.t <= 1.001f;
    w.s = (ea - w.t * ca) / ba;
  } else {
    w.t = ea / ca;
    valid = w.t >= 0 && w.t <= 1;
    w.s = (eB - w.t * cb) / bb;
  }
  // The 0.001 margin keeps points on an edge from being lost to rounding. A triangle that
  // collapses to a line in this projection divides by zero, and the infinite or NaN weight fails a
  // range test.
  return valid && w.s >= -0.001f && w.s + w.t <= 1.001f;
}

// An n by n window, row by row: a sine arch along each axis, multiplied. For n = 3 the arch is 0,
// 1, 0, so the middle weight is 1 and the border is 0 up to rounding. n has to be at least 2,
// since n - 1 is the divisor.
std::vector<float> RadiosityWeights(int n) {
  std::vector<float> w(size_t(n) * size_t(n));
  const float pi = 3.14159265f;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      w[size_t(i) * size_t(n) + size_t(j)] =
          std::sin(pi * float(i) / float(n - 1)) * std::sin(pi * float(j) / float(n - 1));
  return w;
}

// Samples go straight into the caller's block, which is held by reference. It is sized and cleared
// here and must not be resized or destroyed while this object is in use.
BlockSampling::BlockSampling(int w, int h, TexelSampler sample, std::vector<float>& block)
    : w_(w), h_(h), sample_(std::move(sample)), block_(block), done_(size_t(w) * size_t(h), 0) {
  block_.assign(size_t(w) * size_t(h) * 3, 0.0f);
}

void BlockSampling::Take(int i, int j) {
  // The flag makes the sample of a texel a one-off, so the loops of the first round may overlap on
  // the last column and row at no extra cost.
  uint8_t& d = done_[size_t(j) * size_t(w_) + size_t(i)];
  if (d) return;
  d = 1;
  sample_(i, j, At(i, j));
}

// Between two neighbours that agree the texel is their mean, else it is sampled.
void BlockSampling::Fill(int i, int j, int ai, int aj, int bi, int bj) {
  if (done_[size_t(j) * size_t(w_) + size_t(i)]) return;
  // tau is 0.25, so a channel agrees when its smaller value is more than a quarter of the larger.
  // Neighbours of 0.2 and 0.6 give 0.33 and are averaged to 0.4, while 0.1 and 0.6 give 0.17 and
  // force a real sample. All three channels have to agree.
  const float tau = PowF(0.5f, 2.0f);
  const float* a = At(ai, aj);
  const float* b = At(bi, bj);
  if (SimilarityRatio(a[2], b[2]) > tau && SimilarityRatio(a[1], b[1]) > tau && SimilarityRatio(a[0], b[0]) > tau) {
    float* t = At(i, j);
    for (int k = 0; k < 3; ++k) t[k] = (a[k] + b[k]) * 0.5f;
    done_[size_t(j) * size_t(w_) + size_t(i)] = 1;
  } else {
    Take(i, j);
  }
}

// Runs one stage of the coarse-to-fine fill and returns false once none is left. The samples of
// one round must be in the block before the next is asked for, because Fill compares and averages
// neighbours from earlier rounds. In a 5 by 5 block the first round samples 13 texels, the 9 at
// even positions and 4 more on the last column and row; each of the three later rounds settles 4.
bool BlockSampling::Round() {
  const int w = w_, h = h_;
  const int step = w < 2 ? 1 : 2;
  switch (round_++) {
    case 0:
      for (int j = 0; j < h; j += step)
        for (int i = 0; i < w; i += step) Take(i, j);
      // The last column and row are sampled whatever their parity, so the texels filled later have
      // a neighbour on both sides. With a width of 4, the step of 2 alone would leave out column
      // 3.
      for (int j = 0; j < h; ++j) Take(w - 1, j);
      for (int i = 0; i < w; ++i) Take(i, h - 1);
      // A block one texel wide has been sampled completely with a step of 1, so the interpolating
      // rounds are skipped.
      if (step != 2) round_ = 4;
      return true;
    case 1:
      for (int j = 0; j < h - 1; j += 2)
        for (int i = 1; i < w - 1; i += 2) Fill(i, j, i - 1, j, i + 1, j);
      return true;
    case 2:
      for (int j = 1; j < h - 1; j += 2)
        for (int i = 0; i < w - 1; i += 2) Fill(i, j, i, j - 1, i, j + 1);
      return true;
    case 3:
      // The neighbours above and below sit in odd columns, which the first two rounds have
      // settled, so this stage depends on them having run.
      for (int j = 1; j < h - 1; j += 2)
        for (int i = 1; i < w - 1; i += 2) Fill(i, j, i, j - 1, i, j + 1);
      return true;
    default:
      round_ = 4;
      return false;
  }
}

void SampleBlock(int w, int h, const TexelSampler& sample, std::vector<float>& block,
                 const std::function<void()>& flush) {
  // Drives a single block to its end. The flush after each round lets a sampler that queues its
  // work deliver the values before the next round reads them.
  BlockSampling s(w, h, sample, block);
  while (s.Round())
    if (flush) flush();
}

void SmoothBlock(int w, int h, std::vector<float>& block) {
  // Reading from a copy keeps texels that are already smoothed out of the sums of later ones.
  const std::vector<float> src = block;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      float sum[3] = {0, 0, 0};
      for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
          // Positions past the border repeat the edge texel, so the divisor stays 9 and borders do
          // not darken; a corner texel counts itself four times.
          const int x = std::clamp(i + di, 0, w - 1), y = std::clamp(j + dj, 0, h - 1);
          for (int k = 0; k < 3; ++k) sum[k] += src[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(k)];
        }
      for (int k = 0; k < 3; ++k) block[(size_t(j) * size_t(w) + size_t(i)) * 3 + size_t(k)] = sum[k] / 9.0f;
    }
}

// Chooses the set by the letter that follows an underscore at the end of the file name, in either
// case: a stem of "town_D" gives "day", "town_n" gives "night" and anything else "indoor". The
// name is cut at its first dot, so text after that dot has no effect.
std::string RadiositySkySet(const std::string& mapPath) {
  const size_t slash = mapPath.find_last_of("/\\");
  const std::string name = mapPath.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  if (stem.size() >= 2 && stem[stem.size() - 2] == '_') {
    const char c = char(std::tolower(static_cast<unsigned char>(stem.back())));
    if (c == 'd') return "day";
    if (c == 'n') return "night";
  }
  return "indoor";
}

// Replaces the top byte with the brightness of the other three. Pure red 0xFF0000 gives 0.27 * 255
// = 68.85, cut to 68, so the result is 0x44FF0000.
uint32_t WithLuminance(uint32_t colour) {
  const float b = float(colour & 0xFF), g = float((colour >> 8) & 0xFF), r = float((colour >> 16) & 0xFF);
  const uint32_t l = std::min(255u, uint32_t(0.06f * b + 0.67f * g + 0.27f * r));
  return (colour & 0xFFFFFFu) | (l << 24);
}

// Each channel stops at 255 instead of carrying into its neighbour: 0x80 + 0xC0 gives 0xFF. The
// top byte comes out as 0 and is filled in by WithLuminance when the pass is written.
uint32_t AddColoursSaturated(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) out |= std::min(255u, ((a >> s) & 0xFF) + ((b >> s) & 0xFF)) << s;
  return out;
}

// ---- The pass ------------------------------------------------------------------

namespace {

// PlanePoint undoes this mapping, so both have to keep the same order; for axis 4, u is z and v is
// y.
D3DXVECTOR2 Project(const D3DXVECTOR3& p, int axis) {
  if (axis == 1) return {p.x, p.y};
  if (axis == 2) return {p.x, p.z};
  return {p.z, p.y};
}

// The point of the face's plane over projected (u, v).
D3DXVECTOR3 PlanePoint(const MapFace& f, int axis, float u, float v) {
  // Solves n . p + d = 0 for the coordinate that the projection dropped. With axis 1, normal (0,
  // 0, 1) and d = -5, z becomes 5. A plane seen edge-on has no single answer and gets 0.
  const D3DXVECTOR3& n = f.planeNormal;
  const float d = f.planeDist;
  if (axis == 1) return {u, v, n.z != 0 ? -(n.x * u + n.y * v + d) / n.z : 0};
  if (axis == 2) return {u, n.y != 0 ? -(n.x * u + n.z * v + d) / n.y : 0, v};
  return {n.x != 0 ? -(n.z * u + n.y * v + d) / n.x : 0, v, u};
}


// The page texels as three floats each (blue, green, red) from the file's
// stored form.
std::vector<float> PageTexels(const MapFileLightmap& lm, uint32_t version) {
  const size_t n = size_t(lm.width) * lm.height;
  std::vector<float> out(n * 3, 0.0f);
  const size_t bytes = LightmapTexelBytes(version);
  // The size test stops after the last whole texel in the data; texels beyond it stay black.
  for (size_t i = 0; i < n && (i + 1) * bytes <= lm.texels.size(); ++i) {
    const uint8_t* t = &lm.texels[i * bytes];
    if (bytes == 12) {
      for (int k = 0; k < 3; ++k) std::memcpy(&out[i * 3 + size_t(k)], t + k * 4, 4);
    } else if (bytes == 3) {
      for (int k = 0; k < 3; ++k) out[i * 3 + size_t(k)] = t[k] / 255.0f;
    } else {
      out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = t[0] / 255.0f;
    }
  }
  return out;
}

// Both comparisons are false for a NaN, which therefore becomes 0 and can be cast to an integer
// like any other result.
float Clamp01(float v) { return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); }

// Rewrites the page section and the static-model colours in the map image.
bool PatchMapImage(std::vector<uint8_t>& image, size_t sectionOffset, const std::vector<std::vector<float>>& pages,
                   const std::vector<int>& sizes, uint32_t version, const LevelMap& map) {
  // The image keeps its length: pages are overwritten in place, back to back, each as two 16-bit
  // sizes followed by texels in the file's own format. The sizes must therefore stay those that
  // ReadMap found.
  const size_t bytes = LightmapTexelBytes(version);
  size_t at = sectionOffset;
  for (size_t p = 0; p < pages.size(); ++p) {
    const size_t s = size_t(sizes[p]);
    // A page is checked as a whole before its first byte is written. On failure earlier pages may
    // already be changed in the image, but Write then leaves the file alone.
    if (at + 4 + s * s * bytes > image.size()) return false;
    le::store_u16(&image[at], uint16_t(s));
    le::store_u16(&image[at + 2], uint16_t(s));
    at += 4;
    for (size_t i = 0; i < s * s; ++i) {
      const float* t = &pages[p][i * 3];
      if (bytes == 1) {
        image[at++] = uint8_t(255.0f * std::min(1.0f, 0.27f * t[2] + 0.67f * t[1] + 0.06f * t[0]));
      } else if (bytes == 3) {
        for (int k = 0; k < 3; ++k) image[at++] = uint8_t(255.0f * Clamp01(t[k]));
      } else {
        for (int k = 0; k < 3; ++k, at += 4) std::memcpy(&image[at], &t[k], 4);
      }
    }
  }
  for (const LevelObject& o : map.levelObjects) {
    if (o.colours.empty()) continue;
    if (o.colourFileOffset + o.colours.size() * 4 > image.size()) return false;
    for (size_t v = 0; v < o.colours.size(); ++v) le::store_u32(&image[o.colourFileOffset + v * 4], o.colours[v]);
  }
  return true;
}

// Loads the page texels into the page textures for the next pass.
void ReloadPages(LevelMap& map, const std::vector<std::vector<float>>& pages, const std::vector<int>& sizes,
                 CompileContext& ctx) {
  ctx.Progress("Reload Lightmaps");
  for (size_t p = 0; p < pages.size() && p < map.lightmaps.size(); ++p) {
    IDirect3DTexture9* tex = map.lightmaps[p];
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT lr;
    // Pages whose texture is absent or of another size are skipped, since the loops below write
    // exactly sizes[p] texels in each direction.
    if (!tex || FAILED(tex->GetLevelDesc(0, &desc)) || int(desc.Width) != sizes[p] || int(desc.Height) != sizes[p])
      continue;
    const bool wide = desc.Format == D3DFMT_A16B16G16R16;
    if (!wide && desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) {
      ctx.Report("Reload Lightmaps: page %u has a format that cannot be reloaded\n", unsigned(p));
      continue;
    }
    if (FAILED(tex->LockRect(0, &lr, nullptr, 0))) continue;
    const int s = sizes[p];
    for (int y = 0; y < s; ++y) {
      uint8_t* row = static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch);
      for (int x = 0; x < s; ++x) {
        const float* t = &pages[p][(size_t(y) * size_t(s) + size_t(x)) * 3];
        if (wide) {
          uint8_t* q = row + size_t(x) * 8;
          // This format stores red first, so the page's blue, green, red order is reversed; 1.0
          // becomes 65535.
          le::store_u16(q, uint16_t(65535.0f * Clamp01(t[2])));
          le::store_u16(q + 2, uint16_t(65535.0f * Clamp01(t[1])));
          le::store_u16(q + 4, uint16_t(65535.0f * Clamp01(t[0])));
          le::store_u16(q + 6, 0);
        } else {
          le::store_u32(row + size_t(x) * 4, PackFloatTexel(t[0], t[1], t[2]));
        }
      }
    }
    tex->UnlockRect(0);
  }
}

// The state of one call. pages and sizes run in parallel, one entry per page in file order, while
// blocks and bounce are indexed like the objects and level objects of MainMap. image and pages
// live through all passes, so later passes build on earlier ones. The path, settings and context
// are references and must outlive the run.
struct RadiosityRun {
  RadiosityRun(const std::string& path, const MapBuildSettings& s, CompileContext& c)
      : mapPath(path), settings(s), ctx(c) {}
  const std::string& mapPath;
  const MapBuildSettings& settings;
  CompileContext& ctx;
  RadiosityResult result;
  bool occlusion = false;
  MapFile file;
  std::vector<uint8_t> image;
  std::vector<std::vector<float>> pages;
  std::vector<int> sizes;
  std::vector<std::vector<FaceBlock>> blocks;  // per cell, per face
  uint64_t totalTexels = 0;
  std::vector<std::vector<uint32_t>> bounce;  // per level object

  bool Fail(const std::string& why) {
    ctx.Report("Radiosity: %s\n", why.c_str());
    ctx.Fail("radiosity: " + why);
    return false;
  }
  bool ReadMap();
  void RelightFaces(RadiosityView& view, int k, uint32_t callStart);
  void RelightModels(RadiosityView& view, int k, uint32_t callStart);
  bool Write();
};

bool RadiosityRun::ReadMap() {
  std::string why;
  // The raw bytes are kept whole, so everything except the pages and the model colours goes back
  // to disk as it was read.
  if (!ReadFileBytes(mapPath, image)) return Fail("can't read " + mapPath);
  if (!ReadMapFile(image.data(), image.size(), file, &why)) return Fail(mapPath + ": " + why);
  for (const MapFileLightmap& lm : file.lightmaps) {
    // sizes holds a single side length per page, so width and height have to match.
    if (lm.width != lm.height) return Fail(mapPath + ": a lightmap page is not square");
    sizes.push_back(lm.width);
    pages.push_back(PageTexels(lm, file.version));
  }
  return true;
}

}  // namespace

// Finds the lightmap block of each face: its origin in lightmap coordinates, its extent in the
// projected plane and its size in texels. The result is indexed by object and face as in the map.
// totalTexels restarts at 0 and sums the block sizes for the progress estimate. RelightFaces
// passes over an entry whose valid flag is not set.
std::vector<std::vector<FaceBlock>> LayOutFaceBlocks(const LevelMap& map, int quality, CompileContext& ctx,
                                                     uint64_t& totalTexels) {
  std::vector<std::vector<FaceBlock>> blocks(map.objects.size());
  totalTexels = 0;
  for (size_t c = 0; c < map.objects.size(); ++c) {
    const MapObject& obj = map.objects[c];
    blocks[c].assign(obj.faceCount, FaceBlock());
    for (uint32_t p = 0; p < obj.faceCount; ++p) {
      const MapFace& f = obj.faces[p];
      FaceBlock& b = blocks[c][p];
      // The axis is the first byte of the face's 56-byte record. A face beyond the end of that
      // data gets 0, which makes its block not valid.
      b.axis = p * 56 < obj.toolFaceData.size() ? obj.toolFaceData[size_t(p) * 56] : 0;
      const int corners = f.cornerCount();
      bool first = true;
      for (int k = 0; k < corners; ++k) {
        const MapVertex& v = obj.vertices[f.firstVertex + uint32_t(k)];
        D3DXVECTOR2 q(0, 0);
        if (b.axis == 1 || b.axis == 2 || b.axis == 4)
          q = Project(v.position, b.axis);
        else
          ctx.Report("wrong pplane index:%d poly:%d\n", int(c), int(p));
        if (first) {
          b.minU = v.lightmapU, b.minV = v.lightmapV;
          b.uMin = b.uMax = q.x, b.vMin = b.vMax = q.y;
          first = false;
        }
        b.minU = std::min(b.minU, v.lightmapU), b.minV = std::min(b.minV, v.lightmapV);
        b.uMin = std::min(b.uMin, q.x), b.uMax = std::max(b.uMax, q.x);
        b.vMin = std::min(b.vMin, q.y), b.vMax = std::max(b.vMax, q.y);
      }
      const MapVertex& v0 = obj.vertices[f.firstVertex];
      if (!std::isfinite(v0.lightmapU) || !std::isfinite(v0.lightmapV) || !std::isfinite(b.minU) ||
          !std::isfinite(b.minV)) {
        // Damaged coordinates: the block is left as the lightmap pass wrote it.
        ctx.Report("wrong tu/tv index:%d poly:%d\n", int(c), int(p));
        continue;
      }
      float du = b.uMax - b.uMin, dv = b.vMax - b.vMin;
      // A face with no extent in one direction gets a tiny one, so LightmapBlockSize is not handed
      // a zero.
      if (du == 0) du = 0.0001f;
      if (dv == 0) dv = 0.0001f;
      LightmapBlockSize(du, dv, f.flags, quality, b.w, b.h);
      b.valid = b.axis == 1 || b.axis == 2 || b.axis == 4;
      totalTexels += uint64_t(b.w) * uint64_t(b.h);
    }
  }
  return blocks;
}

// Builds the function that turns texel (i, j) into a point on the face and a direction to gather
// along. The view, face, block, weights and lastColour are captured by reference and have to
// outlive the sampler; the corner positions are copied.
TexelSampler FaceTexelSampler(RadiosityView& view, const MapObject& obj, const MapFace& f, const FaceBlock& b,
                              ProjectedWeights& weights, uint32_t& lastColour, bool gathering) {
  const D3DXVECTOR3 p00 = PlanePoint(f, b.axis, b.uMin, b.vMin);
  const D3DXVECTOR3 eu = PlanePoint(f, b.axis, b.uMax, b.vMin) - p00;
  const D3DXVECTOR3 ev = PlanePoint(f, b.axis, b.uMin, b.vMax) - p00;
  const int corners = f.cornerCount();
  std::array<D3DXVECTOR3, 4> v;
  for (int q = 0; q < corners; ++q) v[size_t(q)] = obj.vertices[f.firstVertex + uint32_t(q)].position;
  return [&view, &f, &b, &weights, &lastColour, p00, eu, ev, corners, v, gathering](int i, int j, float* texel) {
    // The half texel moves the sample to the texel's centre: with b.w = 4, i = 1 gives 0.25 +
    // 0.125 = 0.375 of the way along eu.
    const D3DXVECTOR3 at =
        p00 + eu * (float(i) / float(b.w) + 0.5f / float(b.w)) + ev * (float(j) / float(b.h) + 0.5f / float(b.h));
    D3DXVECTOR3 dir = f.planeNormal;
    if (f.flags & FACE_FILE_VERTEX_NORMALS) {
      const D3DXVECTOR3* n = f.vertexNormals;
      // A quad is taken as triangles 1, 2, 3 and 0, 1, 2. If the first does not hold the point,
      // the second is used whatever its test says, so a texel outside the face still gets a
      // normal, extrapolated from the weights.
      if (corners == 4 && ProjectedBarycentric(at, v[1], v[2], v[3], b.axis, weights)) {
        dir = n[1] + (n[2] - n[1]) * weights.s + (n[3] - n[1]) * weights.t;
      } else {
        ProjectedBarycentric(at, v[0], v[1], v[2], b.axis, weights);
        dir = n[0] + (n[1] - n[0]) * weights.s + (n[2] - n[0]) * weights.t;
      }
    }
    // Here the point is only queued: texel has to stay valid until a later Flush, and its value
    // counts only after that. The other route draws and reads at once.
    if (gathering) {
      view.Gather(at, dir, texel);
      return;
    }
    view.Render(at, dir);
    lastColour = view.Read(texel);
  };
}

namespace {

// The polygons are relit in groups: the first round of every block of a
// group is drawn into the view's atlas, read back together, then the next
// round, so that the atlas fills even with small blocks; then each block of
// the group is smoothed and stored in storage order.
void RadiosityRun::RelightFaces(RadiosityView& view, int k, uint32_t callStart) {
  LevelMap& map = MainMap;
  const uint32_t passStart = SDL_GetTicks();
  uint64_t done = 0;
  uint32_t visited = 0, lastColour = 0;
  ProjectedWeights weights;
  // One queued face. bu and bv are the block's origin on the page before it is shifted back, and
  // sampling writes into the block of the same entry.
  struct Pending {
    size_t cell;
    uint32_t face;
    int bu, bv;
    std::vector<float> block;
    std::unique_ptr<BlockSampling> sampling;
  };
  std::deque<Pending> group;  // a deque: the samplers hold their blocks by reference
  uint64_t groupTexels = 0;
  // Enough texels that a round of the group fills the atlas a few times.
  const uint64_t kGroupTexels = uint64_t(RadiosityView::kTiles) * 16;
  auto runGroup = [&] {
    if (group.empty()) return;
    // Blocks finish at different times, as Round returns false for some while others go on. The
    // loop ends when a whole sweep starts no new round.
    for (bool more = true; more;) {
      more = false;
      for (Pending& q : group) {
        // The receiver is set before the round because the sampler's Gather calls do not say which
        // face they belong to.
        view.SetReceiver(int(q.cell), int(q.face));
        if (q.sampling->Round()) more = true;
      }
      view.Flush();
    }
    lastColour = view.lastColour();
    for (Pending& q : group) {
      const MapFace& f = map.objects[q.cell].faces[q.face];
      const FaceBlock& b = blocks[q.cell][q.face];
      const int s = sizes[f.lightmap];
      int bu = q.bu, bv = q.bv;
      result.texels += uint64_t(b.w) * uint64_t(b.h);
      // A block is stored one texel before its computed origin unless that is 0 already; an origin
      // of 128 starts at 127.
      if (bu > 0) --bu;
      if (bv > 0) --bv;
      if (bu >= s) {
        ctx.Report("Error lm U out of range size:%d U:%d index:%d Poly:%d\n", s, bu, int(q.cell), int(q.face));
        bu = s - 1;
      }
      if (bv >= s) {
        ctx.Report("Error lm V out of range size:%d V:%d index:%d Poly:%d\n", s, bv, int(q.cell), int(q.face));
        bv = s - 1;
      }
      std::vector<float>& block = q.block;
      SmoothBlock(b.w, b.h, block);
      std::vector<float>& page = pages[f.lightmap];
      for (int j = 0; j < b.h; ++j)
        for (int i = 0; i < b.w; ++i) {
          // Texels that hang over the page's edge are dropped; otherwise they would wrap into the
          // next row or run past the page.
          if (bu + i < 0 || bv + j < 0 || bu + i >= s || bv + j >= s) continue;
          float* t = &page[(size_t(bv + j) * size_t(s) + size_t(bu + i)) * 3];
          const float* g = &block[(size_t(j) * size_t(b.w) + size_t(i)) * 3];
          // Occlusion replaces the stored texel, whereas gathered light is added to what the page
          // holds and cut at 1: 0.7 + 0.5 becomes 1.
          for (int c = 0; c < 3; ++c) t[c] = std::min(1.0f, occlusion ? g[c] : t[c] + g[c]);
        }
    }
    group.clear();
    groupTexels = 0;
  };
  for (size_t c = 0; c < map.objects.size(); ++c) {
    const MapObject& obj = map.objects[c];
    for (uint32_t p = 0; p < obj.faceCount; ++p) {
      const MapFace& f = obj.faces[p];
      const FaceBlock& b = blocks[c][p];
      ++visited;
      if (!b.valid || f.lightmap >= pages.size()) continue;
      done += uint64_t(b.w) * uint64_t(b.h);
      const int s = sizes[f.lightmap];
      // Origins far off the page are brought to its edge (and reported below).
      const auto origin = [s](float c) { return int(std::clamp(std::floor(c / (1.0f / float(s))), 0.0f, float(s))); };
      const int bu = origin(b.minU), bv = origin(b.minV);
      {
        const uint32_t now = SDL_GetTicks();
        const float elapsed = float(now - callStart) / 1000.0f;
        // Texels left times the seconds per texel so far in this pass: 1000 of 4000 done in 5
        // seconds leaves 3000 * 0.005 = 15 seconds. The min keeps the unsigned difference from
        // wrapping and the max avoids dividing by zero.
        const float remaining = float(totalTexels - std::min(done, totalTexels)) *
                                (float(now - passStart) / 1000.0f / float(std::max<uint64_t>(done, 1)));
        int eh, em, rh, rm;
        float es, rs;
        SplitSeconds(elapsed, eh, em, es);
        SplitSeconds(remaining, rh, rm, rs);
        ctx.Progress(
            "Radiosity Render Pass:%d\nПрошло времени\n%d:%d:%2.0f\nОсталось времени\n%d:%d:%2.0f\nTotal "
            "poly:%u Obj:%d Poly:%u\n Fps:%f UV:%d %d\nSize:%dx%d Lmap:%d Flags:%u color:%X",
            k, eh, em, double(es), rh, rm, double(rs), LevelPolygonTotal, int(c), visited,
            double(view.pictureRate()), bu, bv, b.w, b.h, int(f.lightmap), f.flags, lastColour);
      }
      // These faces keep the texels they have. They are already counted in done, so the time
      // estimate covers them.
      if (f.flags & (kPolySelfLit | kPolyAmbientOnly)) continue;
      group.push_back({c, p, bu, bv, {}, nullptr});
      // The sampler is made once the entry sits in the deque, since it refers to that entry's
      // block; adding further entries at the end does not move it.
      Pending& q = group.back();
      q.sampling = std::make_unique<BlockSampling>(b.w, b.h, FaceTexelSampler(view, obj, f, b, weights, lastColour, true),
                                                   q.block);
      groupTexels += uint64_t(b.w) * uint64_t(b.h);
      if (groupTexels >= kGroupTexels) runGroup();
    }
  }
  // The last group may be below the threshold and still has to be run.
  runGroup();
}

void RadiosityRun::RelightModels(RadiosityView& view, int k, uint32_t callStart) {
  LevelMap& map = MainMap;
  ctx.Report("Static radiosity start\n");
  view.SetStaticPhase(true);
  // The models are drawn with the colours they had when the phase began (the
  // colour stream is only rewritten with the pass's file), so the vertices'
  // pictures do not depend on their order and are drawn together in the
  // view's atlas; their colours are taken when all are read back.
  std::vector<std::vector<uint32_t>> drawn(map.levelObjects.size()), gathered(map.levelObjects.size());
  std::vector<GatherModel> models = view.models();
  // Each model in the view is pointed at a private copy of its colours. drawn was sized in
  // advance, so the addresses stay good while the view uses them.
  for (GatherModel& m : models)
    for (size_t i = 0; i < map.levelObjects.size(); ++i)
      if (m.object == &map.levelObjects[i] && m.colours) {
        drawn[i] = *m.colours;
        m.colours = &drawn[i];
      }
  const std::vector<GatherModel> before = view.models();
  view.SetModels(models);
  const float elapsed = float(SDL_GetTicks() - callStart) / 1000.0f;
  int eh, em;
  float es;
  SplitSeconds(elapsed, eh, em, es);
  for (size_t i = 0; i < map.levelObjects.size(); ++i) {
    LevelObject& o = map.levelObjects[i];
    ctx.Progress(
        "Radiosity Static Mesh Pass:%d\nПрошло времени\n%d:%d:%2.0f\nОсталось времени\n%d:%d:%2.0f\nTotal "
        "poly:%d Obj:%d Poly:%u\n Fps:%f",
        k, eh, em, double(es), 0, 0, 0.0, int(map.levelObjects.size()), int(i), LevelPolygonTotal,
        double(view.pictureRate()));
    const Model* model = o.noModel() ? nullptr : GetModel(o.modelIndex());
    // A model whose vertex data does not match its colours is left out; its gathered list stays
    // empty, so the colours below remain unchanged.
    if (!model || o.colours.size() != model->vertexCount || o.worldPositions.size() != model->vertexCount ||
        o.worldNormals.size() != model->vertexCount)
      continue;
    gathered[i].assign(model->vertexCount, 0);
    for (uint32_t v = 0; v < model->vertexCount; ++v)
      view.Gather(o.worldPositions[v], o.worldNormals[v], nullptr, &gathered[i][v]);
  }
  // The addresses of the gathered entries were handed out above, and their values are read only
  // after this call.
  view.Flush();
  for (size_t i = 0; i < map.levelObjects.size(); ++i) {
    LevelObject& o = map.levelObjects[i];
    for (size_t v = 0; v < gathered[i].size(); ++v) {
      const uint32_t c = gathered[i][v];
      // Occlusion overwrites the colour. Otherwise bounce keeps this pass's light alone, for the
      // next pass to draw, while the object's colours collect the sum.
      if (occlusion) {
        o.colours[v] = c;
      } else {
        bounce[i][v] = c;
        o.colours[v] = AddColoursSaturated(o.colours[v], c);
      }
    }
  }
  // The earlier list has to be put back before drawn goes out of scope, or the view would keep
  // pointers to destroyed colours.
  view.SetModels(before);
  view.SetStaticPhase(false);
}

bool RadiosityRun::Write() {
  ctx.Report("Write lightmaps\n");
  for (size_t p = 0; p < pages.size(); ++p) ctx.Progress("Write Lightmaps:%d", int(p));
  ctx.Report("Write static mesh colors\n");
  // Adding and replacing colours leaves the top byte without a defined brightness, so it is
  // recomputed for all objects before they are stored.
  for (LevelObject& o : MainMap.levelObjects)
    for (uint32_t& c : o.colours) c = WithLuminance(c);
  if (!PatchMapImage(image, file.lightmapSectionOffset, pages, sizes, file.version, MainMap))
    return Fail(mapPath + ": the lightmap section does not fit the file");
  if (!WriteFileBytes(mapPath, image)) return Fail("can't write " + mapPath);
  return true;
}

}  // namespace

RadiosityResult RunRadiosity(const std::string& mapPath, const MapBuildSettings& settings,
                             const std::string& presetName, uint32_t skyTop, uint32_t skyBottom,
                             CompileContext& ctx) {
  RadiosityRun run(mapPath, settings, ctx);
  run.occlusion = settings.ambientOcclusion != 0;
  // Occlusion replaces values instead of adding them, so it runs once at most. With no pass to do
  // the call succeeds without needing a device or touching the file.
  const int passes = run.occlusion ? std::min(settings.radiosityPasses, 1) : settings.radiosityPasses;
  if (passes < 1) {
    ctx.Report("Radiosity Pass count %d: no pass\n", settings.radiosityPasses);
    run.result.ok = true;
    return run.result;
  }
  if (!RenderDevice) {
    run.Fail("no device to render with");
    return run.result;
  }
  const uint32_t callStart = SDL_GetTicks();
  // The level is drawn as the forward renderer draws it.
  GameConfig.deffered = 0;
  GameConfig.parallax = 0;
  LevelOfDetail = 0;
  ctx.Report("Prepare Radiosity Render\n");
  ctx.Progress("Prepare Radiosity Render");
  // The shading and sky pictures of the set (the view draws the sky as a gradient).
  const std::string sky = RadiositySkySet(mapPath);
  // Each picture is released as soon as it has loaded, so the loop serves to report missing ones;
  // a missing picture does not stop the run.
  for (const std::string& name : {std::string("00_radshade_00"), sky + "_top", sky + "_frn", sky + "_bak"}) {
    IDirect3DTexture9* t = nullptr;
    const std::string file = "textures/rovozir_01/tech/" + name + ".bmp";
    if (FAILED(ResD3DXCreateTextureFromFileExA(RenderDevice, file.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                               D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, &t)))
      ctx.Report("Radiosity: %s is missing\n", file.c_str());
    SafeRelease(t);
  }
  if (!run.ReadMap()) return run.result;

  ctx.Report("ReInitTextures\n");
  ctx.Report("ReInitModels\n");
  ctx.Report("Load map start\n");
  std::string why;
  CurrentMapIndex = MapKindMain;
  if (!LoadMap(&MainMap, mapPath.c_str(), 1, &why)) {
    run.Fail("can't load " + mapPath + (why.empty() ? "" : ": " + why));
    return run.result;
  }
  ctx.Report("Load map end\n");
  ctx.Report("BuildStaticMeshesTransform\n");
  BuildLevelObjectVertices(MainMap);
  ctx.Report("LoadTextures start\n");
  ctx.Report("LoadTextures end\n");
  {
    // The inner scope ends the view's life before MainMap, which it was built on, is released.
    RadiosityView view(MainMap, settings, skyTop, skyBottom);
    if (!view.ok()) {
      run.Fail("the gathering view cannot be made");
    } else {
      run.blocks = LayOutFaceBlocks(MainMap, settings.lightmapQuality, ctx, run.totalTexels);
      run.bounce.assign(MainMap.levelObjects.size(), {});
      for (size_t i = 0; i < MainMap.levelObjects.size(); ++i)
        run.bounce[i].assign(MainMap.levelObjects[i].colours.size(), 0);
      run.result.ok = true;
      for (int k = 1; k <= passes && run.result.ok; ++k) {
        ctx.Report("Radiosity Pass:%d Start\n", k);
        // The call's own pass number decides what the pictures show: its first
        // pass gathers the textured direct light even when an earlier call of
        // the process advanced the counter.
        view.SetPass(k);
        std::vector<GatherModel> models;
        // The first pass draws models with their stored colours, later ones with only the light
        // the previous pass added. The view gets pointers, so these colour lists must not be
        // resized during the pass.
        for (size_t i = 0; i < MainMap.levelObjects.size(); ++i)
          models.push_back({&MainMap.levelObjects[i], k == 1 ? &MainMap.levelObjects[i].colours : &run.bounce[i]});
        view.SetModels(models);
        run.RelightFaces(view, k, callStart);
        run.RelightModels(view, k, callStart);
        if (!run.Write()) {
          run.result.ok = false;
          break;
        }
        ctx.Report("Radiosity Pass:%d End\n", k);
        ctx.Report("Fov:%f Distanse:%f %% Portals:%d Ambient Preset: %s\n", double(settings.fov),
                   double(settings.dist), int(settings.portals), presetName.c_str());
        ++RadiosityPassCounter;
        ++run.result.passes;
        // The last pass needs no reload, since nothing is drawn after it.
        if (k < passes) ReloadPages(MainMap, run.pages, run.sizes, ctx);
      }
      run.result.pictures = view.pictures();
    }
  }
  // Reached after success and also after a failed view or write, so the loaded map is released in
  // each of these cases.
  ReleaseLevelMap(&MainMap);
  return run.result;
}

}  // namespace mapbuild
