#pragma once
// Placed model instances: the crates, doors, lifts, fans and mines a level
// designer puts into a level. The scene file stores the leading part of each
// record (its image, decoded by the field table in NakModel.cpp); the rest is
// run-time state. Instances move between up to seven keys or along the scene's
// way points, play their own sounds and fire level triggers when hit.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"
#include "persons/RecordImageCodec.h"

constexpr size_t NAK_MODEL_RECORD_SIZE = 7748;
constexpr int NAK_TYPE_COUNT = 100;
constexpr int NAK_TYPE_TEXT = 256;  // UTF-16 characters per type text

struct Model;

struct NakModel {
  uint8_t active, enabled, brightness;
  Vec3 boundsMin, boundsMax;
  char meshName[256];
  Vec3 position, angles, scale, spinSpeed, spin;
  int32_t model, texture, motion;
  float frame;
  uint8_t bumpMapped;
  int32_t normalMap;
  uint8_t hasModel;
  int32_t cubeTexture;             // the environment cube map made for it at level load
  uint8_t envMap, envMapOwnCube;   // both set: the level load makes its cube map
  Vec3 zoneMin, zoneMax;
  char instanceName[128];  // the designer's name (a navigation marker's route, a cover point's name)
  int32_t startMotion;
  uint8_t kind, running;
  Vec3 startPosition, movePosition;
  uint8_t reverse;
  Vec3 lastStep;
  float keyWait, keyFraction;
  Vec3 keyPositions[7];
  float keySpeeds[8];
  int32_t key;
  uint8_t reached;
  float reachTime;
  uint8_t hasTriggerA;
  int32_t triggerA;
  int32_t hitPointsFile;
  Vec3 centre;
  char soundName[164];
  uint8_t linkedObjectOn[8];
  int32_t linkedObjects[8];
  uint8_t fadingLight, specialPass, hasTriggerB;
  int32_t triggerB;
  uint8_t beamAction, beamOn;
  float beamLength;
  Vec3 beamAngles, beamOffset;
  uint8_t damageState, tintGrey, physicsNotify;
  float preset1940;
  int32_t pass, alwaysVisible;
  float hitPoints;
  Vec3 beamOrigin;
  uint8_t fuseArmed;
  float fuseStart;
  uint8_t damageArmed, fadeState;
  float fadeStart, fadeTime;
  int32_t flameOrLight;
  uint8_t lightKind;
  int32_t soundStart, soundMove, soundStop;
  uint8_t moving;
  int32_t target;
  Vec3 segmentStart;
  int32_t pathPoint, nextPathPoint;
  Vec3 pathDirection;
  float pathRemaining, targetYaw, turnRate, turnStartYaw;
  uint8_t useAlternative;
  int32_t alternativeModel;
  int32_t lodModels[4];
  int32_t lodCount, lod;
  int32_t lodBoneMaps[4][128];
  uint8_t poseLink, sharePose;
  Vec3 lastTransformPosition;
  uint8_t lightCache[12];
  float boundRadius, boundRadiusSqHalf;
  float world[4][3];  // set by the physics scene: rotation rows, then the translation
  Vec3 physicsPosition;
  Vec3 boundCorners[8], boundCornersWorld[8];
  uint32_t boneCount;
  uint8_t impactPending;
  Vec3 impactPosition;
  int32_t impactSound, preset7588;
  uint8_t drawnOnce;
  float textureFrame;
  float scroll[2], scrollSpeed[2];
  int32_t modelCopy, physicsBody;
  float maxHitPoints;
  int32_t carrier;
  uint8_t blockNotify;
  int32_t preset7660;
  D3DXMATRIX rootBoneMatrix;
  uint8_t outline;
  uint32_t outlineColour;
  float outlineWidth;
  uint8_t visible;
  float cameraDistance;
  // Physics set-up, stored in bytes the rest of the image leaves unused (36..47).
  uint8_t dynamic, dynamic2, noBody, shapeSwitch1, shapeSwitch2;
  uint8_t sceneByte;  // 255: the software scene
  uint8_t kinematic, startAwake1, startAwake2, physicsLocked, syncOff, movable;

  // Physics run-time state (never stored).
  uint8_t drawFlag;     // the script's draw switch; set for a fresh instance
  uint8_t breakState;   // 0 none, 1-9 requested, 10 broken
  uint8_t jointedMark;  // 255: a joint links it to another placed model
  uint8_t knocked;
  uint8_t passable;  // an open door: persons walk through its boxes
  Vec3 knockPoint, knockDirection;
  float knockImpulse;
  uint8_t firstTouch;
  Vec3 touchPoint;
  int32_t touchMaterial;
  uint8_t lightLinkOn[8];
  int32_t lightLinks[8];
  uint8_t extraRotationOn;
  D3DXMATRIX extraRotation;
  Vec3 boundSize;  // half extents of the body's world box
  int32_t firstModel;
  uint8_t modelSwitched;
  // A push zone's push (kinds 1 and 2), taken by the body as one impulse of
  // `pushStrength` along `pushDirection` at `pushOrigin`.
  uint8_t pushed;
  float pushTime, pushStrength;
  Vec3 pushOrigin, pushDirection;

  // Damage and blasts. Health is hitPoints; hit state is damageState (0 none,
  // 1 a bullet-like hit, 2 a blast or projectile, 3 the fuse), the fuse is
  // fuseArmed / fuseStart and damageArmed the trigger byte the fuse sets. The
  // explosive set-up is stored in the image (1789..1795); the rest is run-time.
  uint8_t explosive;
  uint8_t explosionKind, explosionKind2;  // 0 none, 1 small, 2 middle, 3 big
  float blastSize;
  float secondHealth;
  uint8_t destroyed;
  uint8_t noDamage;
  uint16_t hitCollider;  // 0xFFFF none
  Vec3 hitImpulse, hitPoint;
  float hitForce;
  uint8_t stopsBullets[2];           // both set: bullets stop at the model
  // A moving platform (stored in the image, 1796..1803): its key or path
  // movement carries what stands on it, its boxes flagged as the moving part
  // collide from both sides while it runs, and with `platformStartOnContact`
  // it starts running when something lands on it. An instance that explodes
  // on approach (`approachKind` 1 explodes, 2 lights the fuse) is set off when
  // a mover comes closer to its centre than `approachRadius`.
  uint8_t platform, platformStartOnContact, approachKind;
  float approachRadius;
  uint8_t lightLinkDelta[8];         // 0 switches the linked light to state 8
  // What the model holds (tool id, amount), spilled when it breaks; a trigger
  // can move the hero's items into it.
  int32_t items[32][2];
  uint8_t hasTools;

  // What level scripts set on an instance (never stored): its type number (the
  // update turns 1 into 2 once hit), the level's identifier, the group the AI
  // and the bullets treat as friendly (-1 none), and the shield drawn around it (colour packed A, R, G,
  // B from the high byte down).
  uint8_t type = 0;
  int32_t extendedId = -1;
  int32_t friendlyGroup = -1;
  uint8_t shieldOn = 0;
  uint32_t shieldColor = 0;
  float shieldParam = 0;
  // Set: an instance of a door kind gets no door marker (the level format keeps
  // no byte for it yet, so every door of a loaded level is made).
  uint8_t doorExcluded = 0;

  // Run-time buffers (never stored).
  std::vector<Vec3> boxCorners, boxCornersWorld;  // 8 per collision box
  std::vector<Vec3> collisionVertices;            // world copy of the collision mesh
  std::vector<Vec3> colliderCorners;
  bool hasStoredMatrix;                           // a stored matrix replaces the spin transform
  D3DXMATRIX storedMatrix;

  std::vector<uint8_t> image;  // the stored image as read
};

struct NakModelTable {
  std::vector<NakModel> models;
};
extern NakModelTable g_NakModels;
extern char16_t NakTypeTable[NAK_TYPE_COUNT][NAK_TYPE_TEXT];

// Triggers come through the service fireTrigger (Misc/Services.h); the
// material table's used flags (IsMaterialUsed) and the main-view flag (the
// camera's MainViewActive) are read directly; the world time is the frame's
// game time (g_FrameTiming.gameTime).

const std::vector<imagecodec::Field>& NakModelFields();
// A fresh instance as the scene reader starts it: zeroed, two values preset to
// 100, the indices to -1.
NakModel NewNakModel();
// The world matrix of the physics scene as a 4 x 4 matrix.
D3DXMATRIX NakModelWorld(const NakModel& m);
void DecodeNakModelImage(NakModel& m, const uint8_t* bytes, size_t length);
std::vector<uint8_t> EncodeNakModelImage(const NakModel& m, size_t length);

void LoadNakTypes();
void LoadNakModelSounds(int32_t instance);
void LoadNakModelLods();
void InitNakModels();
// The level load's cube maps: every active instance with both environment-map
// bytes set gets a cube map made at its centre (CreateEnvCubeMap).
void BuildNakModelCubeTextures();
void BuildNakModelTransforms();
// The same for one instance: its collision corners or mesh follow its world
// once it moved (the movement step of key, path and platform instances).
void BuildNakModelTransform(NakModel& m);
void FreeNakModelBuffers();
// Trigger targets: -1 the start, k internal key k + 1 (key instances); a path point (path instances).
void StartNakModelAnimation(int32_t instance, int32_t target);
bool IsNakModelAtKey(int32_t instance, int32_t key);
// The instance's animation (an index of its model's animation table) started
// at its first frame; doors and used objects set it.
void SetNakModelAnimation(NakModel& m, int32_t animation);
// One frame step of the instance's animation: a looping one goes back to its
// loop frame, one that does not loop (loop frame -1) hands over to the
// animation its entry names and holds there.
void AdvanceNakModelAnimation(NakModel& m, const Model& model, float frameStep);
void FireNakModelTrigger(int32_t instance);
void FireNakModelTrigger2(int32_t instance);
void LoadImpactSounds();
int32_t PlayNakModelImpactSound(const D3DXVECTOR3& position, int32_t material, int32_t model);
// Whether a sound handle of an instance (an impact, start, move or stop sound) is playing.
bool NakModelSoundPlaying(int32_t handle);

// One movement step of an instance (key or path), frameStep in 1/30 s.
void StepNakModelMovement(int32_t instance, float frameStep);
void NextNakModelKey(NakModel& m);
void PrevNakModelKey(NakModel& m);
void SnapNakModelToPath(NakModel& m);
void AdvanceNakModelPath(NakModel& m);
// Whether `target` lies ahead of `from` when leaving `previous` (a visited set ends cycles).
bool IsPathPointReachable(int32_t from, int32_t previous, int32_t target);
void StopNakModelMoveSound(NakModel& m);
void PlayNakModelStartSound(NakModel& m);
void PlayNakModelMoveSound(NakModel& m);
void PlayNakModelStopSound(NakModel& m);
