#pragma once
// Every texture the game loads from files, in three tables: the texture slots
// (model, interface, effect, item and animated textures; the slot index is the
// handle the rest of the game keeps, -1 for none), the map textures of the
// loaded level's geometry and the named cube textures. Main thread only; the
// renderers read the tables directly.
#include <cstdint>

#include "Platform/D3D/D3D9.h"
#include "file_system/file_system.h"

constexpr int TEXTURE_SLOTS = 1024;
constexpr int MAP_TEXTURES = 1024;
constexpr int CUBE_TEXTURES = 256;
constexpr int TEXTURE_NAME_SIZE = 256;
constexpr int CUBE_NAME_SIZE = 128;

struct TextureSlot {
  IDirect3DTexture9* texture;
  char name[TEXTURE_NAME_SIZE];  // the key name the slot was loaded under
  int32_t frameCount;            // first slot of a texture: its frames (consecutive slots)
  uint8_t kind;                  // 0 plain, 1 normal map computed from a height map
  uint32_t averageColour;        // A8R8G8B8, alpha 255; read through TextureSlotAverageColour
  uint8_t averagePending;        // averageColour is summed at its first read (a large level)
  uint8_t onDemand;              // loaded when first bound, may be evicted
  D3DFORMAT format;              // for reloading an on-demand slot
  uint8_t mipLevels;             // for reloading an on-demand slot
  uint8_t loaded;
  float lastUse;                 // RendererClock when last bound
  uint8_t permanent;             // survives level release
};

extern TextureSlot TextureSlots[TEXTURE_SLOTS];
// One past the last slot the latest load filled (at most 1023); loops over the
// filled slots run up to it.
extern int32_t TextureSlotCount;

// A map-texture record: the layout of a slot, of which texture, name and
// loaded are used. Allocated on first use of its index.
using MapTextureRecord = TextureSlot;
extern MapTextureRecord* MapTextureTable[MAP_TEXTURES];

struct CubeTextureEntry {
  IDirect3DCubeTexture9* texture;
  char name[CUBE_NAME_SIZE];
};
extern CubeTextureEntry CubeTextureTable[CUBE_TEXTURES];

// The renderer clock in seconds, advanced by the frame renderer.
extern float RendererClock;
// Available texture memory measured at one-time scene initialisation
// (MeasureInitialTextureMemory), and the amount available now: the service
// `availableTextureMemory` (Misc/Services.h) when set, else the device's.
extern uint32_t InitialTextureMemory;
uint32_t QueryAvailableTextureMemory();
void MeasureInitialTextureMemory();

// The grey texture ("textures/eff/gray.bmp", loaded at one-time scene
// initialisation) that mip mode 100 copies into the lower levels.
extern IDirect3DTexture9* GrayDistanceTexture;

// "drawmipmap": level textures are replaced by the mip-level test textures.
extern int32_t DrawMipMap;

// Registers the console variables of the texture tables and the debug
// drawing: "drawmipmap" ("debug" is the script runtime's).
void RegisterTableConsoleVars();

// Every texture name goes to the service `addToResourceMap` (the level
// world's resource map) before it is loaded.

// Mip-level arguments with a special meaning.
constexpr int MIP_MODE_GREY_DISTANCE = 100;
constexpr int MIP_MODE_DUDV = 101;

int CreateMdlTexture(const char* name, uint8_t kind, float bumpAmplitude, int mipLevels, D3DFORMAT format,
                     uint8_t keepAlpha, uint8_t onDemand, int reduce, uint8_t permanent);
// While one is held (a level's load), a texture name's ".ddc" twin is looked
// for once: the many emitters, models and sprites that ask for the same
// texture do not each walk the folders again for a file that is not there.
class TextureTwinLookupsKept {
 public:
  TextureTwinLookupsKept();
  ~TextureTwinLookupsKept();
  TextureTwinLookupsKept(const TextureTwinLookupsKept&) = delete;
  TextureTwinLookupsKept& operator=(const TextureTwinLookupsKept&) = delete;
};
// One load's look-ups of data files: while it lives each file's status and
// each texture's twin are taken once.
struct DataLookupsKept {
  FileStatusesKept fileStatuses;
  TextureTwinLookupsKept twinLookups;
};
void ReleaseTextureSlot(int handle);
// Releases a slot's texture and leaves the slot empty, permanent or not (the
// mesh loader's normal-map sources once their combination is cached on disk).
void EmptyTextureSlot(int handle);
void SetTextureSlot(DWORD stage, int handle);
void EvictIdleTextures();
uint32_t GetTextureAverageColor(IDirect3DTexture9* texture, uint8_t limit);
// A slot's average colour (A8R8G8B8). A texture whose smallest level is large
// (a picture stored without a mip chain, such as the loading screen's) is not
// read back and summed when it is made but at the first ask: most such
// textures are interface pictures whose colour nothing asks for.
uint32_t TextureSlotAverageColour(int handle);
int CombineNormalMaps(int normalSlot, int heightSlot);
int FindCombinedNormalMap(int normalSlot, int heightSlot);

int CreateMapTexture(const char* name, D3DFORMAT format, uint8_t keepLowerMips, uint8_t resizeLoad);
void SetMapTexture(DWORD stage, int index);
void SetMipMapTestTexture(IDirect3DTexture9* texture);

int LoadCubeTexture(const char* name, UINT mipLevels);
void ClearCubeTextureTable();
void ReleaseLevelTextures();
