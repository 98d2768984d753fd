#pragma once
// A compiled level map in memory: the static geometry split into objects, the
// 8 x 4 x 8 grid of cells that collision and rendering walk, the materials and
// the (material, lightmap) slot table, lightmap textures, the render batches,
// the level lights and the static-model instances. Four global maps live for
// the whole run: the main map, the environment (sky) map and two collision
// maps. LoadMap fills one, ReleaseLevelMap empties it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"
#include "Render/ClipPlanes.h"
#include "load3d/LevelFile.h"

class NxActor;
struct LevelMaterial;

constexpr int MAP_CELLS = 256;
constexpr int MAP_CELL_LAYERS = 4, MAP_CELL_COLUMNS = 8;
constexpr int MATERIAL_SLOT_TABLE = 4096;
constexpr int MAX_RENDER_BATCHES = 1024;
constexpr int SPARE_LIGHTS = 8;

// Face flag bits (bits not listed pass through for the renderer and collision).
enum MapFaceFlags : uint32_t {
  FaceQuad = 0x1,
  FaceAxisZ = 0x2,
  FaceAxisY = 0x4,
  FaceAxisX = 0x8,
  FaceCaustic = 0x20,
  FaceMarkMaterial = 0x40,  // sets the same bit in the face's material flags
  FaceReflect = 0x400,
  FaceSolidA = 0x1000,  // floor face
  FaceSolidB = 0x2000,  // never a floor face
  FaceCaustic1 = 0x4000,
  FaceVertexNormals = 0x8000,
  FaceForceCollide = 0x100000,
  FaceNoSegmentHit = 0x200000,
};

// 28 bytes: exactly one vertex of the base stream.
struct MapVertex {
  D3DXVECTOR3 position;
  float u = 0, v = 0;                   // texture
  float lightmapU = 0, lightmapV = 0;   // lightmap
};
static_assert(sizeof(MapVertex) == 28, "MapVertex is one 28-byte stream vertex");

struct MapFaceLayer {
  uint16_t layerSlot = 0xFFFF;  // after loading: slot of (material, layer lightmap)
  uint16_t layerKey = 0xFFFF;   // 0xFFFF: no layer
};

struct MapFace {
  uint32_t firstVertex = 0;
  uint32_t flags = 0;
  uint16_t materialSlot = 0;  // after loading: index into materialSlots
  uint16_t lightmap = 0;
  MapFaceLayer layers[MAX_FACE_LAYERS];
  D3DXVECTOR3 planeNormal;
  float planeDist = 0;
  D3DXVECTOR3 vertexNormals[4];
  uint8_t layerCount = 0;
  uint32_t batchVertexBase = 0;  // first vertex in the batch vertex buffer (may pass 65535)
  uint16_t grassVertexCount = 0, grassTriangleCount = 0;
  IDirect3DVertexBuffer9* grassVertexBuffer = nullptr;
  IDirect3DIndexBuffer9* grassIndexBuffer = nullptr;

  int cornerCount() const { return (flags & FaceQuad) ? 4 : 3; }
};

struct FaceBounds {
  D3DXVECTOR3 centre;
  float radius = 0;
  D3DXVECTOR3 boundsMin, boundsMax;
  D3DXVECTOR3 halfExtent;
  float radiusSq = 0;
};

struct MapTriangle {
  D3DXVECTOR3 corners[3];
  D3DXVECTOR3 planeNormal;
  float planeDist = 0;
  uint32_t materialSlot = 0;
};

struct MapObject {
  D3DXVECTOR3 boundsMin, boundsMax;
  ClipPlane clipPlanes[6];
  D3DXVECTOR3 centre;
  float radiusSq = 0;
  D3DXVECTOR3 halfExtent;
  std::vector<MapVertex> vertices;
  std::vector<std::array<float, 2 * MAX_FACE_LAYERS>> layerCoords;  // per vertex, one (u, v) per layer
  uint32_t faceCount = 0, vertexCount = 0;
  std::vector<MapFace> faces;
  std::vector<uint8_t> faceVisible;    // written by the renderer
  std::vector<float> faceDistance;     // written by the renderer
  std::vector<uint8_t> toolFaceData;   // 56 bytes per face, tools mode only
  std::vector<uint8_t> toolVertexData; // 16 bytes per vertex, tools mode only
  std::vector<FaceBounds> faceBounds;
};

struct CollisionCell {
  std::vector<uint32_t> objectIndices;
  std::vector<uint32_t> levelObjectIndices;
  uint32_t levelObjectCount = 0;
  D3DXVECTOR3 boundsMax, boundsMin;
  uint32_t objectCount = 0;
  uint8_t nonEmpty = 0;
};

struct MaterialSlot {
  uint16_t material = 0;
  uint16_t lightmap = 0;
  uint8_t used = 0;
  uint8_t pad = 0;
};

// One batch per used material slot.
struct RenderBatch {
  IDirect3DVertexBuffer9* lightStream = nullptr;
  IDirect3DVertexBuffer9* baseStream = nullptr;
  IDirect3DVertexBuffer9* screenStream = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  uint32_t vertexCount = 0;
  uint16_t quadVertexCount = 0;
  uint8_t index32 = 0;
  uint8_t lightCount = 0;
  IDirect3DVertexBuffer9* layerStream = nullptr;
  uint16_t layerQuadVertexCount = 0;
  // Per view, written by the level visibility: the visible-triangle count and
  // the index write position of the locked index buffer; the light stream's
  // used count (vertices drawn), indexed (quad) and list (triangle) vertex
  // counts; the list part starts at layerQuadVertexCount.
  uint32_t visibleTriangles = 0;
  uint8_t* indexCursor = nullptr;
  uint32_t layerUsed = 0, layerIndexedCount = 0, layerListCount = 0;
  uint8_t* layerData = nullptr;  // into layerStaging while the view's sets are gathered
  uint32_t layerCapacity = 0;  // vertices the light stream holds
  std::vector<uint8_t> layerStaging;  // the light stream's vertices as gathered (its size)
};

// Caustic, second caustic, reflection, two renderer records, dynamic light.
// `vertexCount` is where the set's list (triangle) part starts; the quads
// come first. The per-view counts and the lock are the level visibility's.
struct SpecialBuffer {
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  uint16_t vertexCount = 0;
  uint32_t used = 0, indexedCount = 0, listCount = 0;
  uint8_t* data = nullptr;  // into `staging` while the view's sets are gathered
  uint32_t capacity = 0;  // vertices the buffer holds
  uint32_t stride = 0, listStart = 0;  // the vertex size and where the list part starts, as gathered
  std::vector<uint8_t> staging;  // the set's vertices as gathered (the buffer's size)
};
enum SpecialBufferIndex { SpecialCaustic = 0, SpecialCaustic1, SpecialReflect, SpecialRenderA, SpecialRenderB,
                          SpecialDynamicLight, SpecialBufferCount };

// The collision grid of one level object (a cell of its collision mesh).
struct LevelObjectCell {
  D3DXVECTOR3 boxMin{0, 0, 0}, boxMax{0, 0, 0};
  std::vector<uint32_t> triangles;
  D3DXVECTOR3 centre{0, 0, 0}, halfExtent{0, 0, 0};
};

struct LevelMap;

// A static model instance of the map: the file record (first 768 bytes of the
// 1220-byte record) and what the loader builds from it.
struct LevelObject : LevelObjectRecord {
  // Written by the physics when it makes the object's static actor: the
  // per-axis scale of the world matrix, the actor and the object's own index.
  D3DXVECTOR3 physicsScale{1, 1, 1};
  NxActor* staticActor = nullptr;
  int32_t ownIndex = -1;
  std::vector<uint32_t> colours;                // baked per-vertex colours
  size_t colourFileOffset = 0;                  // file position of the colours
  IDirect3DVertexBuffer9* colourBuffer = nullptr;
  std::vector<std::vector<uint32_t>> lightSlotValues;  // per used light slot, one value per vertex
  std::vector<IDirect3DVertexBuffer9*> lightSlotBuffers;
  uint8_t burning = 0;  // burnable (the model's light kind 4)
  int32_t flameSource = -1;
  int32_t cell = -1;
  // Set-up (InitStaticMesh, BuildStaticMeshesTransform2) and drawing state.
  std::vector<D3DXVECTOR3> worldPositions;  // one per model vertex
  std::vector<D3DXVECTOR3> worldNormals;    // the level-building tools only
  std::vector<D3DXPLANE> trianglePlanes;    // one per model triangle
  uint32_t colliderCount = 0;
  std::vector<D3DXVECTOR3> colliderCorners;     // 8 per collider box
  std::vector<D3DXVECTOR3> collisionVertices;   // the collision mesh in world space
  std::vector<LevelObjectCell> gridCells;       // the collision mesh's grid
  std::array<IDirect3DVertexBuffer9*, 3> lodColourBuffers{};  // levels 1..3
  std::array<int32_t, 4> lodModels{{-1, -1, -1, -1}};          // entry 0: the base model
  uint32_t lodCount = 0;
  uint32_t lodLevel = 0;  // chosen this frame
  D3DXVECTOR3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0};
  D3DXMATRIX renderWorld;
  uint8_t setUp = 0;
  uint8_t burnState = 0;  // 0 intact, 1 burning, 2 switch to burnt, 3 burnt
  float burnStart = 0, burnDuration = 0;
  float scrollU = 0, scrollV = 0, scrollSpeedU = 0, scrollSpeedV = 0;
  uint8_t visible = 0;
  int32_t deferredModel = -1;
  LevelMap* owner = nullptr;
};

struct LevelMap {
  uint8_t loaded = 0;
  uint32_t objectCount = 0;
  D3DXVECTOR3 boundsMin, boundsMax;
  std::array<std::array<ClipPlane, 6>, MAP_CELLS> cellClipPlanes{};
  std::array<D3DXVECTOR3, MAP_CELLS> cellCentre{};
  std::array<float, MAP_CELLS> cellRadiusSq{};
  std::array<D3DXVECTOR3, MAP_CELLS> cellHalfExtent{};
  std::array<CollisionCell, MAP_CELLS> cells{};
  std::array<uint8_t, MAP_CELLS> cellVisible{};
  std::array<uint8_t, MAP_CELLS> cellInsideView{};  // the cell box lies wholly inside the view
  std::vector<MapObject> objects;
  std::vector<uint8_t> objectVisible;
  std::vector<std::vector<MapTriangle>> objectTriangles;  // floor triangles per object
  uint16_t materialCount = 0;
  uint16_t lightmapCount = 0;
  uint16_t mapTextureCount = 0;
  uint32_t slotCount = 0;
  std::vector<MaterialSlot> materialSlots = std::vector<MaterialSlot>(MATERIAL_SLOT_TABLE);
  std::vector<MapMaterial> materials;
  std::vector<IDirect3DTexture9*> lightmaps;
  std::vector<RenderBatch> batches = std::vector<RenderBatch>(MAX_RENDER_BATCHES);
  IDirect3DIndexBuffer9* sharedQuadIndexBuffer = nullptr;
  std::array<SpecialBuffer, SpecialBufferCount> special{};
  uint32_t lightCount = 0;
  std::vector<std::unique_ptr<LevelLight>> lights;  // file lights, then the spare records
  uint32_t levelObjectCount = 0;
  std::vector<LevelObject> levelObjects;
  // Portal and mirror quads (the main map's are the ones the renderer uses).
  std::vector<MapPortal> portals;
  std::vector<MapMirror> mirrors;
  // The map file this record was read from (empty when none).
  std::string path;
  // The renderer's per-material records (load3d/LevelSurfaces.h), made on the
  // first view of the map and dropped with it.
  std::shared_ptr<std::vector<LevelMaterial>> surfaceMaterials;

  bool hasObjects() const { return loaded && !objects.empty(); }
};

// The four maps.
extern LevelMap MainMap;
extern LevelMap EnvironmentMap;
extern LevelMap CollideMap1;
extern LevelMap CollideMap2;

// Which map is being loaded or drawn: 0 main, 1 environment, 2 collision.
extern int32_t CurrentMapIndex;

// The last type-1 (directional) light of the most recently read map, -1 none.
extern int32_t SunLightIndex;

// The camera paths beside the main map.
struct CameraTrack {
  float keyTime = 0;
  uint32_t keyCount = 0;
  std::vector<D3DXVECTOR3> keyPositions;
  std::vector<D3DXVECTOR3> keySecond;
  std::vector<D3DXQUATERNION> keyRotations;  // stored as (-x, -z, -y, w) of the file
};
extern std::array<CameraTrack, CAMERA_TRACK_COUNT> CameraTracks;

// What the map compiler writes from and LoadMap overwrites with each file's
// values; the lightmap section's position and texel format for the radiosity
// tool.
extern uint32_t MapFileVersion;
extern char MapFileKind[MAP_KIND_SIZE];
extern size_t LightmapSectionOffset;
extern D3DFORMAT LightmapTexelFormat;
// Set by reading lightmaps: 1 when the last map read had ambient-occlusion maps.
extern uint8_t hasAmbientOcclusionMaps;
