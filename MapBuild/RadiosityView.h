#pragma once
// The gathering view of the radiosity pass: the loaded level drawn from one
// point of a surface along its normal into a 64 x 64 tile of a target on the
// tool device, and the picture read back as one average colour. The target
// is an atlas of kTiles tiles in a column: Gather draws a picture into the
// next free tile and Flush reads all drawn tiles back at once, so that the
// card draws many pictures per hand-off (and the software rasteriser's
// threads share the tiles of one read-back). The atlas is cleared once
// before its first tile, and a gathered picture's weights (darker towards the
// border) are applied as it is read back. Compressed textures are drawn
// through uncompressed copies of their top level. A reduced level
// rendering: polygons textured and lit by their lightmaps, the static models
// with their vertex colours, a colour-gradient sky box, black distance fog,
// and rules that keep the receiving surface from seeing itself. In
// ambient-occlusion mode the background is white, there is no sky and the
// level is drawn through the world effect's occlusion technique.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "App/MapBuildConfig.h"
#include "MapBuild/Radiosity.h"
#include "Platform/D3D/D3D9.h"
#include "load3d/LevelMap.h"

class ID3DXEffect;

namespace mapbuild {

// What the view draws a static model with: its colours per vertex (the
// baked colours in pass 1, the bounce colours later).
struct GatherModel {
  const LevelObject* object = nullptr;
  const std::vector<uint32_t>* colours = nullptr;
};

class RadiosityView {
 public:
  // Makes the target, its depth buffer, the system-memory copy and the
  // weight texture on RenderDevice; loads the occlusion texture and the world
  // effect in ambient-occlusion mode. ok() is false when the device has none.
  RadiosityView(LevelMap& map, const MapBuildSettings& settings, uint32_t skyTop, uint32_t skyBottom);
  ~RadiosityView();
  RadiosityView(const RadiosityView&) = delete;
  RadiosityView& operator=(const RadiosityView&) = delete;
  bool ok() const { return ok_; }

  // The receiving surface of the next pictures: the face `face` of cell
  // `cell` (its corners and normal), or none (static-model vertices).
  void SetReceiver(int cell, int face);
  void SetStaticPhase(bool on) { staticPhase_ = on; }
  void SetPass(int pass) { pass_ = pass; }
  void SetModels(std::vector<GatherModel> models) { models_ = std::move(models); }
  const std::vector<GatherModel>& models() const { return models_; }

  static constexpr int kTiles = 128;

  // Draws one picture from `eye` along `direction` (into the first tile; the
  // pictures gathered before are read first).
  void Render(const D3DXVECTOR3& eye, D3DXVECTOR3 direction);
  // The picture's average as 0x00RRGGBB; `texel` (blue, green, red), when
  // given, receives it in 0..1.
  uint32_t Read(float* texel = nullptr);
  // Draws one picture into the next free tile (reading the full atlas back
  // first); its average goes to `texel` (as Read gives it) and `colour`, when
  // given, at the next Flush. Both must stay valid until then.
  void Gather(const D3DXVECTOR3& eye, D3DXVECTOR3 direction, float* texel, uint32_t* colour = nullptr);
  // Reads back the gathered pictures in one read and hands out their averages.
  void Flush();
  // The average of the last picture read (0x00RRGGBB).
  uint32_t lastColour() const { return lastColour_; }
  // The averaging of Read on the bytes of an X8R8G8B8 picture (rows `pitch`
  // bytes apart), for the tests and the benchmark.
  static uint32_t Average(const uint8_t* bytes, int pitch, int n, bool occlusion, float* texel);

  // Whether a level polygon is drawn, and its colour: never the receiving
  // polygon itself nor a neighbour facing the same way (normals within 0.7)
  // that shares two corners with it (`receiver`, `receiverCorners`), nor an
  // ambient-only one; a one-sided polygon seen from behind is black (white in
  // ambient occlusion), or not drawn with flag 0x80; the rest is white.
  static bool FaceColour(const MapObject& obj, const MapFace& f, bool receiverItself, const D3DXVECTOR3* receiver,
                         int receiverCorners, const D3DXVECTOR3& receiverNormal, bool oneSided,
                         const D3DXVECTOR3& eye, bool occlusion, D3DCOLOR& colour);

  // A texture of the top level of a block-compressed 2D texture, uncompressed
  // (A8R8G8B8, the texels the device decodes), on RenderDevice; null for any
  // other texture. The view draws compressed textures through such copies
  // (made once each): its pictures sample no mip levels, and the software
  // rasteriser decodes a block at every texel fetch.
  static IDirect3DTexture9* UncompressedCopy(IDirect3DBaseTexture9* t);

  uint64_t pictures() const { return pictures_; }
  float pictureRate() const { return rate_; }
  // The frame factor of the pictures: scrolling materials advance by their
  // speed times it once a picture. The game's would be 30 over the picture
  // rate (at most 6), but the rate is the machine's: a compile would write
  // other lightmaps each time. Every picture counts as the slowest rate's
  // frame, 6 thirtieths of a second, so that a compile writes the same bytes
  // again.
  static constexpr float kFrameFactor = 6;
  // The pictures shown in the window so far (none without a display).
  uint64_t previews() const { return previews_; }
  // Whether the pictures are shown in the window: with a display, not in a
  // headless run (the tests switch it on to see it done).
  void SetPreview(bool on) { preview_ = on; }
  IDirect3DSurface9* target() const { return target_; }

 private:
  void ClearAtlas(int tiles);
  void Draw(int tile, const D3DXVECTOR3& eye, D3DXVECTOR3 direction, bool gathering);
  uint32_t WeightedAverage(const uint8_t* bytes, int pitch, float* texel) const;
  void DrawSky(const D3DXMATRIX& view);
  void DrawScene(const D3DXVECTOR3& eye, const D3DXMATRIX& view);
  void DrawModels(const D3DXMATRIX& viewProj);
  void ApplyWeights(int tile);
  void Preview(int tile);
  IDirect3DBaseTexture9* PlainTexture(IDirect3DBaseTexture9* t);
  void UsePlainTexture(DWORD stage);

  LevelMap& map_;
  MapBuildSettings settings_;
  uint32_t skyTop_, skyBottom_;
  bool ok_ = false;
  bool occlusion_ = false;
  IDirect3DTexture9* atlas_ = nullptr;  // N x (N kTiles), tile k at rows k N to k N + N - 1
  IDirect3DSurface9* target_ = nullptr;  // its surface
  IDirect3DSurface9* depth_ = nullptr;
  struct Pending {
    float* texel;
    uint32_t* colour;
  };
  std::vector<Pending> pending_;  // the gathered tiles, in tile order
  uint32_t lastColour_ = 0;
  IDirect3DTexture9* weights_ = nullptr;
  // Uncompressed copies of the compressed textures drawn (null: none made).
  std::unordered_map<IDirect3DBaseTexture9*, IDirect3DTexture9*> plain_;
  std::vector<uint8_t> weightBytes_;  // per pixel its weight for blue, green and red and 0, row by row
  IDirect3DTexture9* occlusionTexture_ = nullptr;
  ID3DXEffect* effect_ = nullptr;
  IDirect3DSurface9* oldTarget_ = nullptr;
  IDirect3DSurface9* oldDepth_ = nullptr;

  int cell_ = -1, face_ = -1;
  int corners_ = 0;
  D3DXVECTOR3 corner_[4];
  D3DXVECTOR3 normal_{0, 0, 0};
  bool staticPhase_ = false;
  int pass_ = 1;
  std::vector<GatherModel> models_;
  std::vector<uint32_t> objectStamp_;
  uint32_t stamp_ = 0;

  uint64_t pictures_ = 0;
  uint64_t ratePictures_ = 0;
  uint32_t rateStart_ = 0;
  float rate_ = 1;
  bool preview_ = false;
  uint64_t previews_ = 0;
  uint32_t lastPreview_ = 0;
};

}  // namespace mapbuild
