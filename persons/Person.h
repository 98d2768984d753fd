#pragma once
// The person record: every character of the game (hero, enemies, companions,
// turrets) is one Person in the person table, addressed by its slot index.
//
// The record's leading part is what person files and scene files store; the
// field table in PersonImage.cpp gives each stored field its byte offset in
// that image (little-endian, naturally aligned). Members without a row there
// are run-time state only. This header holds plain data only, so that lower
// subsystems (sound) may read the record without linking the persons library.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"
#include "Platform/LittleEndian.h"

constexpr size_t PERSON_RECORD_SIZE = 163336;   // the full record image
constexpr size_t PERSON_SCENE_OFFSET = 4316;    // where a scene file's person part starts
constexpr size_t EXTRA_MODEL_SIZE = 616;        // one extra-model entry
constexpr size_t EXTRA_MODEL_OFFSET_0 = 31960;  // image offsets of the two entries
constexpr size_t EXTRA_MODEL_OFFSET_1 = 32576;
constexpr size_t MOTION_TRACK_SIZE = 56;
constexpr int PERSON_LOD_SLOTS = 8;             // main model, levels of detail, alternative model
constexpr int PERSON_EMITTER_FILES = 11;        // the emitter files of a person file
constexpr int PERSON_BONE_SLOTS = 128;
constexpr int PERSON_SOUND_SET_COUNT = 14;
constexpr uint32_t NO_MOTION = 0xFFFFFFFFu;

// One track of a person's animation: the motion it plays, its frame, and the
// blend and cross-fade into the motion (56 bytes when stored).
struct MotionTrack {
  uint32_t motion;        // current motion id, NO_MOTION when none
  uint32_t prevMotion;    // blend source
  float frame;
  float lastFrame;        // frame at the previous update
  uint8_t blending;
  float blendFrom;
  float blendTo;
  uint8_t blendOnChange;
  float blendFraction;
  float blendRate;
  uint8_t fading;
  uint8_t fadeRunning;
  float fadeFraction;
  float fadeRate;
  uint8_t endState;       // 1 the motion ended without a loop, 2 it looped
};
static_assert(sizeof(MotionTrack) == MOTION_TRACK_SIZE, "a motion track is 56 bytes, naturally aligned");

// The sound categories of a person's voice (file name patterns in
// persons/PersonSounds.cpp).
enum PersonSoundCategory {
  PSND_MOVE,
  PSND_MOVE_FAST,
  PSND_ATTACK,
  PSND_JUMP,
  PSND_ATTACK_H,
  PSND_STOP_IDLE,
  PSND_ALARM,
  PSND_FINDING,
  PSND_SEE_PLAYER,
  PSND_SPOT_PLAYER,
  PSND_ZAHL,
  PSND_PAIN,
  PSND_DEATH,
  PSND_AREST,
};

// Up to four variants of one category, played at random without repeating the
// last one.
struct PersonSoundSet {
  int32_t variants[4];  // sound handles, -1 none
  uint8_t playedLast;   // variant played last
  uint8_t count;        // variants loaded
  int32_t playing;      // handle of this set's sound playing now, -1 none
};

// The sounds of the weapon a person holds.
enum WeaponSingleSound {
  WSND_STOP1, WSND_STOP2, WSND_STOP3, WSND_STOP4, WSND_DOST1, WSND_DOST2,
  WSND_RELD1, WSND_RELD2, WSND_RELD3, WSND_RELD4, WSND_RELD5, WSND_ARELD, WSND_PFIRE,
  WSND_FIRE_START, WSND_FIRE_LOOP, WSND_FIRE_END, WSND_AFIRE_START, WSND_AFIRE_LOOP, WSND_AFIRE_END,
  WSND_SINGLE_COUNT
};
struct WeaponSounds {
  int32_t fire[4];
  int32_t fireCount;
  int32_t afire[4];
  int32_t afireCount;
  int32_t single[WSND_SINGLE_COUNT];
};

// The hero's own cries that the hero sound loader fills (run-time only).
struct HeroSoundLists {
  int32_t hscream[4], fall[4], scream[4], rand2[4], rand3[4], death[4];
  uint8_t hscreamCount, fallCount, screamCount, rand2Count, rand3Count, deathCount;
};

// A model hung on a bone of the person (two per person file).
struct ExtraModel {
  int32_t bone;
  char meshName[387];     // stored from byte 5
  Vec3 offset;            // stored ten times larger
  Vec3 angles;            // degrees
  int32_t modelIndex;
  uint32_t showTime;
  Vec3 further[4];        // stored ten times larger
  std::vector<uint8_t> image;  // the stored entry, for the bytes no member names
};

struct PersAnimController;

struct Person {
  // ---- description from the person file -------------------------------------------
  char modelFile[544];
  int32_t group;
  int32_t startHealth;
  uint32_t aiRange1, aiRange2, viewAngle, aiRange3;
  int32_t attitude;
  uint32_t aiRange4;
  int32_t ownReach, ownDamageBase, ownDamageSpread;
  char attachRightHand[128];
  char attachLeftHand[128];
  char attachLimbs[4][128];
  char attachBody[128];
  char attachHead[128];
  char soundPath[256];
  char attachNeck[128];
  // The person's eleven emitter files (image offset 2304, 64 characters each),
  // loaded into emitterSlots 0 to 10 when a scene places the person.
  char emitterFiles[PERSON_EMITTER_FILES][64];
  int32_t soundRange;
  int32_t heroInput;
  // ---- what the entity manager reads of a person ---------------------------------------
  // The type (10: an AI person that gets an entity; PersonType), its entity's
  // starting switch and the technical name (the file name of its per-level
  // entity description) come from the person file (image offsets 548, 552 and
  // 2160); the hero-body flag marks the hero's bodies (the main hero among
  // them; run-time only).
  int32_t type;
  uint8_t active;
  // Non-zero: the person acts as a turret whatever its group (image offset 564).
  int32_t turretFlag;
  char technicalName[128];
  uint8_t heroBody;
  // ---- identity, live gates, placement --------------------------------------------
  char fileName[128];
  uint8_t placed;
  Vec3 position;
  float yaw;
  int32_t spawnerValue;
  uint8_t spawned, showFlag;
  int32_t wanderRadius;
  uint8_t followsHero, shadowByte, spawnerByte;
  uint8_t slotUsed;
  int32_t modelIndex;
  int32_t texture;
  uint8_t hidden;
  uint32_t idleMotion;
  int32_t squad;
  int32_t deathFlag;
  int32_t inventory[64][4][2];  // tool id and count
  int32_t handSlots[12][2];     // tool id and count: 0 head, 1 neck, 2 held weapon (id, present word), 4 second held tool
  uint8_t turnOnlyHold, attacksHostiles, noAI, aiOffB, moveBlock;
  float deathTime;
  uint8_t holdMode;
  int32_t viewValue;
  int32_t partnerPerson;
  uint8_t baseLocked, usesSharedAnimSet, fixedAnimSet;
  int32_t sharedAnimSet;
  int32_t sharedAnimSetTool;
  uint8_t dead, disabled;
  Vec3 homePoint;
  uint8_t modelSetUp;
  Vec3 bodyPosition, routeOrigin, lookTarget, walkTarget, savedPosition, moveDirection;
  int32_t routePoint, prevRoutePoint, destinationWayPoint;
  uint8_t routeFollowing, firstRouteLeg;
  int16_t routePointIndex;
  float setupValue;  // 100 at set-up
  float rootLength, rootStepB, rootStepFade;
  uint8_t idleRefused, afterTurnMotion, prevAiState, aiState;
  uint32_t reloadFollowUpA, reloadFollowUpB, pendingAiState;
  uint32_t motionBase, motionBaseB;
  uint8_t bodyFlag;
  uint8_t selfIllum, renderByteB, bumpMapped, shadowAlphaTexture;
  float renderValue;
  int32_t normalMap;
  float attachmentFrame[128];
  float attachmentMotion[128];
  int32_t attachedModels[128];
  uint8_t aiOffA, anchorFlag;
  Vec3 anchorPoint;
  uint8_t slideActive;
  uint8_t nearTriggerArmed;
  int32_t nearTrigger;
  float nearDistance;
  uint8_t farTriggerArmed;
  int32_t farTrigger;
  float farDistance;
  uint8_t combatByte, aimSweep, aimAtPerson;
  int32_t aimPerson;
  uint8_t aimAtModel;
  int32_t aimModel;
  int32_t collideValueA;
  uint8_t wayTraceOff, collideValueB;
  int32_t aiTarget;
  int32_t aiIndexC;
  uint8_t timedFlag;
  float timedStart, timedDuration;
  int32_t aiIndexA, aiIndexB;
  uint8_t aiByte;
  float viewCos;
  float spotTurnStartYaw, spotTurnEndYaw;
  float turnFraction;
  uint8_t turnActive;
  float turnStartYaw, turnTargetYaw, turnRate;
  Vec3 keyBonePositions[11];
  uint8_t hideRole1;
  int32_t headBone;
  float aimYaw, aimTargetYaw;
  uint8_t spawnerMade, entityDriven;
  float timeStamp;  // -10 at set-up
  float interval;   // 1 at set-up
  uint8_t pendingDestination;
  Vec3 pendingDestinationPoint;
  uint8_t pendingLeg;
  uint8_t spawnerLink;
  int32_t spawnerIndex;
  float health, maxHealth;
  Vec3 startPosition;
  // Coming back after a level load: the delay after death in seconds (0:
  // never) and the item and hand blocks as the person was made.
  float respawnDelay;
  int32_t spawnInventory[64][4][2];
  int32_t spawnHandSlots[12][2];
  uint8_t throwState, thrownFlag;
  int32_t thrownProjectile;
  float aimFraction;
  float shotSpreadFactor;
  float weaponRange;
  uint32_t setupClearedWords[2];  // the second and third cleared words (the first is inventoryPointer)
  int32_t aiIndexD;
  Vec3 centre;
  Vec3 previousPosition;
  uint8_t playerControlled;
  int32_t linkedValue;
  int32_t linkedModel;
  uint8_t singleTrack;
  MotionTrack trackA, trackB, fadeTrackA, fadeTrackB;
  float headPitchLook, headYaw;
  float aimPitch;
  uint8_t walkOnly;
  uint8_t burnState;
  float burnStart, burnDuration;
  uint8_t baseKind, lastEventCode;
  int32_t weaponAmmo;
  uint8_t reloading;
  int32_t magazine;
  uint8_t holdA;
  Vec3 turretAimDir;
  uint8_t holdB, entityLike;
  int32_t colliderCount;
  Vec3 boundsMin, boundsMax;
  uint8_t boundsBuilt;
  Vec3 pushVelocity;
  D3DXMATRIX personMatrix;
  int32_t emitterSlots[128];
  int32_t emitterSlots2[128];
  uint8_t hideRoles[8];  // roles 4, 5, 3, 2, 8, 9, 6, 7 in this order
  int32_t renderIndex;
  Vec3 boxMin, boxMax;
  Vec3 boundsCentre, boundsHalfSize;
  uint32_t lodCount;
  int32_t lodModels[PERSON_LOD_SLOTS];
  int32_t boneTrackMaps[PERSON_LOD_SLOTS][PERSON_BONE_SLOTS];
  int32_t lodLevel;
  int32_t lodBoneMaps[PERSON_LOD_SLOTS][PERSON_BONE_SLOTS];
  int32_t stepSounds[64][8];  // per ground material: steps 0..3, jump sound 7
  uint8_t lastStepSurface, lastStepVariant;  // the two sound bytes
  PersonSoundSet soundSets[PERSON_SOUND_SET_COUNT];
  WeaponSounds weaponSounds;
  uint8_t extraOn[2];
  float extraStart[2], extraAngle[2];
  uint8_t ragdollBuilt, ragdollMode;
  uint8_t deathHit[36];
  uint8_t altBaseFlag;
  uint8_t carrying;
  uint16_t woundTriangles[4096][3];
  uint8_t animationPaused;
  uint8_t aimOverride;

  // ---- run-time members (not stored) ----------------------------------------------
  ExtraModel extraModels[2];
  Vec3 pushOffset;
  void* inventoryPointer;          // the first set-up cleared word
  Vec3* colliderCorners;           // 8 world corners per collider; owned
  PersAnimController* animController;
  HeroSoundLists heroSounds;
  int32_t lastPersonSound;         // handle of the last sound the person played
  int32_t currentVoiceSlot;        // -1 none
  uint8_t talking;
  int32_t talkingSound;
  float eyeHeight;
  // What the animation sounds read: the sound per event code 6..24 and 25..28,
  // the two voice lists, the silence flag, the walking flags, the special voice
  // state and the velocity of the last frame.
  int32_t animationSounds[19];
  int32_t furtherSounds[4];
  int32_t voices[2][8];
  int32_t voiceCounts[2];
  int32_t lastVoice;
  uint8_t silent, walkingA, walkingB, specialVoice;
  Vec3 velocity;
  int32_t weaponSoundId;           // the weapon sounds loaded last
  // Posing: the last level of detail always (with an alternative model), the aim
  // axis and its angle, the collider height of the first build.
  uint8_t forceLastLod;
  Vec3 aimAxis;
  float aimAxisAngle;
  float colliderHeight;
  // The placement of the person's additional tool model that scripts set
  // (persSetAdditionToolParam); once set, the person update copies it into the
  // model's two tool vectors every frame.
  Vec3 additionToolA, additionToolB;
  uint8_t additionToolSet = 0;
  // The upper-body aim the spine brain keeps for the person animation: the
  // point, whether the spine aims at it, the person aimed at (-1 none).
  Vec3 spineAimPoint{0, 0, 0};
  uint8_t spineAim = 0;
  int32_t spineTarget = -1;
  // Set when the body was put somewhere new at once (a hero weapon person
  // taking over): the next bone build starts afresh there, its previous
  // build taken as itself, and clears it.
  uint8_t poseChanged = 0;
  // The hit-reaction byte: a tracer's hit clears it.
  uint8_t hitReaction = 0;
  // A carried body's pose: 1 while it is being posed, 2 once its bones and
  // ragdoll stand in the pose (0 none).
  int32_t poseFlag = 0;

  // Weapons and items (tools/): the primary reserve and magazine are weaponAmmo
  // and magazine, the reload-pending byte is reloading; these are the rest.
  int32_t secondaryReserve = 0, secondaryMagazine = 0;
  uint8_t unlimitedAmmo = 0;   // magazines always refilled, never reloads
  uint8_t holdReload = 0;      // never reloads by itself
  uint8_t keepHandTool = 0;    // a drop keeps the hand slot's tool id
  uint8_t handKind = 0;        // the model part holding the tool: 1 second, 2 third, else first
  uint8_t slotActive = 0;      // a hero weapon-slot person that is now the main hero
  uint32_t resumeMotion = 0, resumeMotion2 = 0;  // what the AI returns to after a reload
  uint8_t resumeAction = 0;

  // Wound decals: the stored wound triangles (woundTriangles) in use, a hit
  // waiting to be turned into decals at the next draw (world space), and the
  // texture coordinates of the stored corners (6 floats per triangle).
  uint32_t woundTriangleCount;
  uint8_t newWound;
  Vec3 woundPoint, woundDir;
  float woundRadius;
  std::vector<float> woundUVs;

  // The eyes' gaze: the offset last used for the eye texture, the movement
  // from `gazeStart` to `gazeTarget` (progress 0..1 at `gazeRate` per 1/30 s;
  // rate 0: the eyes rest).
  D3DXVECTOR3 gazeOffset{0, 0, 0}, gazeStart{0, 0, 0}, gazeTarget{0, 0, 0};
  float gazeProgress = 0, gazeRate = 0;

  // Ragdolls: an excluded person never becomes one (starting it only clears
  // the dead flag). The body variant drawn in place of the base model (0 = the
  // base model; variant v is bodyVariants[v - 1]) with its model and its map
  // from base-model bone to variant bone (-1: no counterpart); the ragdoll's
  // bodies stay on the base model's bones and drive the variant through it.
  struct BodyVariant {
    BodyVariant() { boneMap.fill(-1); }
    int32_t model = -1;
    std::array<int32_t, 128> boneMap;
  };
  uint8_t ragdollExcluded = 0;
  int32_t bodyVariant = 0;
  std::vector<BodyVariant> bodyVariants;

  // Script switches: the main hero cannot hurt the person; the person is drawn
  // with `opacity` (0..255) while `opacitySwitch` is set.
  uint8_t godModeByMainHero = 0;
  uint8_t opacitySwitch = 0, opacity = 255;

  // The stored image as read: the bytes no field names are kept here.
  std::vector<uint8_t> image;
};

// The record's tool id of the held weapon and its present word.
inline int32_t& PersonWeaponTool(Person& p) { return p.handSlots[2][0]; }
inline int32_t& PersonWeaponPresent(Person& p) { return p.handSlots[2][1]; }
// The person's type, as the entity manager and the scripts read it.
inline int32_t& PersonType(Person& p) { return p.type; }
inline int32_t PersonType(const Person& p) { return p.type; }
// The model of the person's body variant in use, or its own model without one.
inline int32_t BodyModelIndex(const Person& p) {
  if (p.bodyVariant > 0 && size_t(p.bodyVariant) <= p.bodyVariants.size() && p.bodyVariants[size_t(p.bodyVariant - 1)].model != -1)
    return p.bodyVariants[size_t(p.bodyVariant - 1)].model;
  return p.modelIndex;
}
// Base-model bone b's bone in the variant in use: b itself without a variant,
// -1 when the variant has no counterpart or b lies past the map.
inline int32_t BodyVariantBone(const Person& p, int32_t b) {
  if (BodyModelIndex(p) == p.modelIndex) return b;
  const auto& map = p.bodyVariants[size_t(p.bodyVariant - 1)].boneMap;
  return b >= 0 && size_t(b) < map.size() ? map[size_t(b)] : -1;
}

// The pending hit on the person's ragdoll (the record's 36 death-hit bytes):
// the bone hit (0), the point in world units (4), the direction, any length
// (16), the kind (byte 28) and the strength (32; above 0 while pending).
struct PersonDeathHit {
  int32_t bone = -1;
  Vec3 point, direction;
  uint8_t kind = 0;
  float strength = 0;
};
inline PersonDeathHit ReadDeathHit(const Person& p) {
  PersonDeathHit h;
  auto f32 = [&](size_t at) {
    const uint32_t bits = le::load_u32(p.deathHit + at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  };
  h.bone = int32_t(le::load_u32(p.deathHit));
  h.point = Vec3(f32(4), f32(8), f32(12));
  h.direction = Vec3(f32(16), f32(20), f32(24));
  h.kind = p.deathHit[28];
  h.strength = f32(32);
  return h;
}
inline void WriteDeathHit(Person& p, const PersonDeathHit& h) {
  auto f32 = [&](size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    le::store_u32(p.deathHit + at, bits);
  };
  std::memset(p.deathHit, 0, sizeof p.deathHit);
  le::store_u32(p.deathHit, uint32_t(h.bone));
  f32(4, h.point.x), f32(8, h.point.y), f32(12, h.point.z);
  f32(16, h.direction.x), f32(20, h.direction.y), f32(24, h.direction.z);
  p.deathHit[28] = h.kind;
  f32(32, h.strength);
}
