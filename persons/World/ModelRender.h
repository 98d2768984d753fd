#pragma once
// Drawing models and persons into the current view: the pose of a model from
// its motion tracks, the skinning of its vertices, the light selection, the
// forward and deferred passes, the person draw with its projected shadows and
// wound decals. Plain functions over the renderer's global state; every draw
// leaves the device in the rest state the next draw assumes.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

struct AnimationSet;
struct Model;
struct PersAnimController;

// ---- skinning and bone lookups ---------------------------------------------------------

// The skinned vertex records: 32 bytes (position, normal; four floats each) or
// 64 bytes (and tangent, binormal). Multi-bone vertices sum their weighted
// positions as stored (no renormalisation) and turn their directions with the
// heaviest bone only; single-bone vertices follow their bone.
void SkinModelVertices(const Model& model, void* destination, const D3DXMATRIX* matrices);
void SkinModelVerticesBump(const Model& model, void* destination, const D3DXMATRIX* matrices);
// The "sse" setting (the application's start-up variable): non-zero writes all
// four floats of each attribute, zero writes x, y, z and keeps the fourth.
// Null counts as non-zero.
extern int32_t* SkinSseFlag;

// The track of a set whose bone name equals `name` (same length, any case); -1 none.
int32_t FindMeshByName(const char* name, const AnimationSet* set);
// The translation of the model's bone matrix (the origin for bone -1) plus the
// position of the person with that index.
D3DXVECTOR3* GetBoneWorldPos(D3DXVECTOR3* out, const Model& model, int32_t bone, int32_t person);
// The bone the person of the model holds its tool at (hold mode 0 right hand, 1
// left hand, 2 root); -1 without a model, a person or for another mode.
int32_t GetPersonHoldBone(const Model* model);

// ---- pose ------------------------------------------------------------------------------

// Poses the model (bones, skinning matrices, bounds, track blends, pose
// sharing, centre) and draws its attached models; false when the call ends
// there (drawMode other than 0).
bool PoseModel(Model& model);
// Draws the models hung on the carrier's bones.
void DrawModelAttachments(Model& carrier);

// ---- lights ----------------------------------------------------------------------------

// A model's last light selection (96 bytes).
struct ModelLightCache {
  D3DXVECTOR3 centre{0, 0, 0};
  int32_t lightIndices[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  float distances[8] = {};
  uint8_t occluded[8] = {};
  uint32_t selectedCount = 0;
  float cameraDistSq = 0;
  float reach = -1;
};
static_assert(sizeof(ModelLightCache) == 96, "a light cache is 96 bytes");

// The light selection of the model being drawn: up to four list entries (-1
// empty) with their squared distances, and the device lights switched on.
struct ModelLightSelection {
  int32_t index[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  float distanceSq[8] = {1e10f, 1e10f, 1e10f, 1e10f, 1e10f, 1e10f, 1e10f, 1e10f};
  int32_t enabled[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint32_t enabledCount = 0;
  uint32_t count = 0;  // lights taken (list entries and the extra dynamic one)
  float nearestDynamicSq = 1e10f;
  int32_t nearestDynamic = -1;
  D3DXVECTOR3 nearestDynamicPosition{0, 0, 0};
  uint32_t calls = 0;
};
extern ModelLightSelection g_ModelLights;

// The occlusion ray of the light selection (from, to; true: blocked). The
// level's segment test with group 3 unless a test puts its own here.
using LightRayTest = bool (*)(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
extern LightRayTest ModelLightRay;

void ResetModelLights();
void SelectModelLights(const D3DXVECTOR3& centre, float reach, ModelLightCache* cache, uint8_t occlusion);
// Entries of the selection list before the first -1, limited by maxLights (0: 4).
uint32_t ModelLightCount(uint8_t maxLights);

// ---- drawing ---------------------------------------------------------------------------

void RenderModelInstance(Model& model);
// The person's draw (argument 0: ordinary; other: unlit, no bump, no shadows).
void DrawPersonController(PersAnimController& controller, int argument);
void RenderPerson(PersAnimController& controller, int argument);
// A model hung on a person's bone, drawn with the given world matrix.
void RenderAttachedModel(int32_t modelIndex, const D3DXMATRIX& world, int32_t person);

// The world matrix of a draw: translation x the camera's base world matrix,
// premultiplied by skinning matrix 0 for a one-bone model.
D3DXMATRIX ModelWorldMatrix(const Model& model, const D3DXMATRIX* skin);

// Counters of what the model renderer did (tests and the statistics line).
struct ModelRenderStats {
  uint64_t drawnVertices = 0, drawnTriangles = 0;
  uint64_t skippedLocks = 0;  // draws skipped because the vertex buffer could not be locked
  uint64_t shadowCasters = 0; // models handed to the deferred renderer's caster list
  uint64_t shadowVertices = 0, shadowTriangles = 0;
};
extern ModelRenderStats g_ModelRenderStats;

// Renderer switches the passes read.
struct ModelRenderOptions {
  uint8_t nPatches = 1;
  int32_t nPatchLevel = 2;
  uint8_t skinCopy = 1;           // skinned-copy option (off with "deffered" at start-up)
  float personBumpDist = 1500.0f; // "person_bump_dist"
  uint8_t shadowMapPass = 0;      // the renderer is filling its shadow map
  uint32_t defaultCull = 2;       // D3DCULL_CW
  float sceneTime = 0;            // seconds
};
extern ModelRenderOptions g_ModelRenderOptions;

// The per-frame list of models handed over for the shadow-map casters.
struct ShadowCasterRecord {
  int32_t modelIndex = -1;
  D3DXMATRIX world;
  uint8_t alphaMode = 0;
};
void AddShadowCaster(const Model& model);
const std::vector<ShadowCasterRecord>& ShadowCasterList();
void ClearShadowCasters();

// ---- projected shadows and wounds -----------------------------------------------------

void RenderProjectedShadow(Model& model, int slot);
void BuildShadowLightView(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov, float farDistance);
void AddPersonWoundDecals(int32_t person);
void DrawPersonWoundDecals(int32_t person);

// Sets the services of the model and person drawing and registers its console variables.
void WirePersonsWorld();
