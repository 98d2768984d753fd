#pragma once
// Drawing models and persons into the current view: the pose of a model from
// its motion tracks, the skinning of its vertices, the light selection, the
// forward and deferred passes, the person draw with its projected shadows and
// wound decals. Plain functions over the renderer's global state; every draw
// leaves the device in the rest state the next draw assumes.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

#include "persons/Model.h"

struct AnimationSet;
struct PersAnimController;

// ---- skinning and bone lookups ---------------------------------------------------------

// The skinned vertex records: 32 bytes (position, normal; four floats each) or
// 64 bytes (and tangent, binormal). Multi-bone vertices sum their weighted
// positions as stored (no renormalisation) and turn their directions with the
// heaviest bone only; single-bone vertices follow their bone.
void SkinModelVertices(const Model& model, void* destination, const D3DXMATRIX* matrices);
void SkinModelVerticesBump(const Model& model, void* destination, const D3DXMATRIX* matrices);
// With "sse" (SseFlag) non-zero the skinning writes all four floats of each
// attribute; zero writes x, y, z and keeps the fourth.
// The skinning plan of a model (built on first use).
const Model::SkinPlan& ModelSkinPlan(const Model& model);
// Skins through the device's vertex processing (the skinning vertex shaders
// over ProcessVertices) into the model's dynamic buffer, 64-byte records with
// `bump`. False, and the caller skins on the processor, while "vshaders" is
// off or for a model of more than four influences per vertex or a palette
// beyond the vertex constants (noted once per model).
bool SkinModelOnDevice(Model& model, const D3DXMATRIX* matrices, bool bump);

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

// The occlusion ray of the light selection (from, to; true: blocked) is the
// level's segment test with group 3 (level.segmentLevelBlocked; tests put
// their own).

void ResetModelLights();
void SelectModelLights(const D3DXVECTOR3& centre, float reach, ModelLightCache* cache, uint8_t occlusion);
// Entries of the selection list before the first -1, limited by maxLights (0: 4).
uint32_t ModelLightCount(uint8_t maxLights);

// ---- drawing ---------------------------------------------------------------------------

void RenderModelInstance(Model& model);
// RenderModelInstance's draw without what it moves beyond the model record:
// the eyes are drawn with their gaze as it is (no step, no random draw), and
// with the deferred renderer a blended model does not join the caster list.
void RenderModelInstanceOnly(Model& model);
// The person's draw (argument 0: ordinary; other: unlit, no bump, no shadows).
void DrawPersonController(PersAnimController& controller, int argument);
void RenderPerson(PersAnimController& controller, int argument);
// A person's draw as the frame's main view draws it, in its rest pose, with
// nothing of the person, its model record or the random draws moved on (the
// load's warm-up: the driver makes its code for the person's draw states
// before the first frame). What it carries is not drawn.
void DrawPersonOnly(const PersAnimController& controller);
// DrawPersonOnly for every person the frame's main view may draw.
void DrawPersonsOnly();
// A model hung on a person's bone, drawn with the given world matrix.
void RenderAttachedModel(int32_t modelIndex, const D3DXMATRIX& world, int32_t person);

// The world matrix of a draw: translation x the camera's base world matrix,
// premultiplied by skinning matrix 0 for a one-bone model.
D3DXMATRIX ModelWorldMatrix(const Model& model, const D3DXMATRIX* skin);

// Counters of what the model renderer did (tests and the statistics line).
struct ModelRenderStats {
  uint64_t drawnVertices = 0, drawnTriangles = 0;
  uint64_t skippedLocks = 0;   // draws skipped because the vertex buffer could not be locked
  uint64_t shadowCasters = 0;  // models handed to the deferred renderer's caster list
  uint64_t shadowVertices = 0, shadowTriangles = 0;
  uint64_t skinnings = 0;      // skinned models whose buffer was written for a draw
  uint64_t skinsReused = 0;    // skinned models drawn from a buffer already holding their pose
};
extern ModelRenderStats g_ModelRenderStats;

// Renderer switches the passes read.
struct ModelRenderOptions {
  uint8_t nPatches = 1;
  int32_t nPatchLevel = 2;
  uint8_t skinCopy = 1;            // skinned-copy option (off with "deffered" at start-up)
  float personBumpDist = 1500.0f;  // "person_bump_dist"
  uint8_t shadowMapPass = 0;       // the renderer is filling its shadow map
  uint32_t defaultCull = 2;        // D3DCULL_CW
  float sceneTime = 0;             // seconds
  // "tween": 0 switches the tween pass off, and a model set to tween toward
  // another is drawn on its own vertices.
  int32_t tween = 1;
  // The opacity the draws in progress take, 255 opaque: a person drawn with
  // its opacity set lends it to its body, attachments and weapons.
  uint8_t drawOpacity = 255;
};
extern ModelRenderOptions g_ModelRenderOptions;

// The deferred frame's list of the blended models its G-buffer passes leave
// out: the model and the drawing state it was handed over with, which the
// caster draw puts back to draw it forward, blended over the composed scene.
struct ShadowCasterRecord {
  int32_t modelIndex = -1;
  D3DXMATRIX world;  // as at the hand-over (a one-bone model: its last skin)
  uint8_t alphaMode = 0;
  D3DXVECTOR3 position{0, 0, 0};
  D3DXMATRIX orientation;
  float baseYaw = 0, yawOffset = 0;
  uint8_t hasCarrier = 0;
  D3DXMATRIX carrierMatrix;
  MotionTrack *trackA = nullptr, *trackB = nullptr;
  float textureFrame = 0;
  uint32_t tint = 0, colourOverride = 0;
  uint8_t lit = 1, brightness = 1;
};
void AddShadowCaster(const Model& model);
const std::vector<ShadowCasterRecord>& ShadowCasterList();
void ClearShadowCasters();
// The deferred frame's caster draw: with `draw` every listed model is drawn
// forward (posed, lit, blended) into the current target; the list is emptied
// either way, once a frame.
void DrawShadowCasters(bool draw);
// The persons drawn at an opacity below 255 while "deffered" is on: the
// person draw hands them over instead of writing them into the geometry
// targets, and the caster draw draws them forward, blended at their opacity
// (with `draw`), emptying the list either way.
void DrawQueuedTranslucentPersons(bool draw);
// The warm-up draw at a level load: the model drawn once in its rest pose at
// the origin, where the loader's camera looks, so that its buffers, shaders
// and programs exist before the first frame of play.
void WarmUpModel(int32_t index);

// ---- projected shadows and wounds -----------------------------------------------------

void RenderProjectedShadow(Model& model, int slot);
// The four-tap blur of the shadow texture (its size in texels) into the
// blurred one: each texel becomes the mean of its four neighbours, one texel
// up, down, left and right (edges clamped), through the blur pixel shader and
// "vshader/smooth.vsh". False, and nothing drawn, without either shader or
// texture. The render target is put back; the shaders and stages 0 to 3 are
// left empty.
bool BlurShadowTexture(uint32_t size);
void BuildShadowLightView(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov, float farDistance);
void AddPersonWoundDecals(int32_t person);
void DrawPersonWoundDecals(int32_t person);

// Sets the services of the model and person drawing and registers its console variables.
void WirePersonsWorld();
