// Placed model instances: record image, level-load preparation, key and path
// movement, sounds, triggers and impact sounds.
#include "persons/NakModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Render/Camera.h"
#include "Render/EnvCubeMap.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"
#include "Render/TextTables.h"
#include "Sound/Sound.h"
#include "persons/WayPoint.h"
#include "persons/Bones.h"
#include "persons/Groups.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"
#include "persons/AnimationSets.h"

NakModelTable g_NakModels;
char16_t NakTypeTable[NAK_TYPE_COUNT][NAK_TYPE_TEXT];

#define NF(off, kind, count, member) IMAGE_FIELD(NakModel, off, kind, count, member)

// Ties byte offsets of the stored record to members, with element size and count.
// DecodeNakModelImage and EncodeNakModelImage share this one table, built on first use, so a
// changed offset affects reading and writing alike.
const std::vector<imagecodec::Field>& NakModelFields() {
  static const std::vector<imagecodec::Field> fields = {
      NF(0, U8, 1, active), NF(1, U8, 1, enabled), NF(7, U8, 1, brightness), NF(12, U32, 3, boundsMin),
      NF(24, U32, 3, boundsMax),
      // The physics set-up bytes (36..47).
      NF(36, U8, 1, dynamic), NF(37, U8, 1, dynamic2), NF(38, U8, 1, noBody), NF(39, U8, 1, shapeSwitch1),
      NF(40, U8, 1, shapeSwitch2), NF(41, U8, 1, sceneByte), NF(42, U8, 1, kinematic),
      NF(43, U8, 1, startAwake1), NF(44, U8, 1, startAwake2), NF(45, U8, 1, physicsLocked),
      NF(46, U8, 1, syncOff), NF(47, U8, 1, movable),
      NF(60, U8, 256, meshName), NF(380, U32, 3, position), NF(392, U32, 3, angles),
      NF(404, U32, 3, scale), NF(416, U32, 3, spinSpeed), NF(428, U32, 3, spin), NF(440, U32, 1, model),
      NF(444, U32, 1, texture), NF(448, U32, 1, motion), NF(456, U32, 1, frame), NF(462, U8, 1, bumpMapped),
      NF(468, U32, 1, normalMap), NF(600, U8, 1, hasModel), NF(604, U8, 128, instanceName),
      NF(732, U32, 1, cubeTexture), NF(736, U8, 1, envMap), NF(737, U8, 1, envMapOwnCube),
      NF(872, U32, 3, zoneMin), NF(884, U32, 3, zoneMax),
      NF(912, U32, 64, items), NF(1168, U8, 1, hasTools),
      NF(1176, U32, 1, startMotion), NF(1200, U8, 1, kind), NF(1201, U8, 1, running),
      NF(1204, U32, 3, startPosition), NF(1216, U32, 3, movePosition), NF(1232, U8, 1, reverse),
      NF(1236, U32, 3, lastStep), NF(1248, U32, 1, keyWait), NF(1252, U32, 1, keyFraction),
      NF(1256, U32, 21, keyPositions), NF(1352, U32, 8, keySpeeds), NF(1384, U32, 1, key),
      NF(1390, U8, 1, reached), NF(1392, U32, 1, reachTime), NF(1436, U8, 1, hasTriggerA),
      NF(1440, U32, 1, triggerA), NF(1448, U32, 1, hitPointsFile), NF(1500, U32, 3, centre),
      NF(1512, U8, 164, soundName), NF(1676, U8, 8, linkedObjectOn), NF(1684, U32, 8, linkedObjects),
      NF(1716, U8, 1, fadingLight), NF(1724, U8, 1, specialPass), NF(1736, U8, 1, hasTriggerB),
      NF(1740, U32, 1, triggerB), NF(1745, U8, 1, beamAction), NF(1758, U8, 1, beamOn),
      NF(1760, U32, 1, beamLength), NF(1764, U32, 3, beamAngles), NF(1776, U32, 3, beamOffset),
      NF(1788, U8, 1, damageState), NF(1789, U8, 1, explosive), NF(1790, U8, 1, explosionKind),
      NF(1791, U8, 1, explosionKind2), NF(1792, U32, 1, blastSize),
      NF(1796, U8, 1, platform), NF(1797, U8, 1, platformStartOnContact), NF(1798, U8, 1, approachKind),
      NF(1800, U32, 1, approachRadius), NF(1924, U8, 1, tintGrey), NF(1928, U8, 1, physicsNotify),
      NF(1940, U32, 1, preset1940), NF(1944, U32, 1, pass), NF(1948, U32, 1, alwaysVisible),
      NF(1956, U32, 1, hitPoints), NF(1960, U32, 3, beamOrigin), NF(1972, U8, 1, fuseArmed),
      NF(1976, U32, 1, fuseStart), NF(1980, U8, 1, damageArmed), NF(1981, U8, 1, fadeState),
      NF(1984, U32, 1, fadeStart), NF(1988, U32, 1, fadeTime), NF(1992, U32, 1, flameOrLight),
      NF(1996, U8, 1, lightKind), NF(2004, U32, 1, soundStart), NF(2008, U32, 1, soundMove),
      NF(2012, U32, 1, soundStop), NF(2016, U8, 1, moving), NF(2020, U32, 1, target),
      NF(2024, U32, 3, segmentStart), NF(2036, U32, 1, pathPoint), NF(2040, U32, 1, nextPathPoint),
      NF(2044, U32, 3, pathDirection), NF(2068, U32, 1, pathRemaining), NF(2076, U32, 1, targetYaw),
      NF(2088, U32, 1, turnRate), NF(2100, U32, 1, turnStartYaw), NF(2128, U8, 1, useAlternative),
      NF(2132, U32, 1, alternativeModel), NF(2136, U32, 4, lodModels), NF(2152, U32, 1, lodCount),
      NF(2156, U32, 1, lod), NF(2160, U32, 512, lodBoneMaps), NF(6256, U8, 1, poseLink),
      NF(6257, U8, 1, sharePose), NF(6264, U32, 3, lastTransformPosition), NF(6276, U8, 12, lightCache),
      NF(6376, U32, 1, boundRadius), NF(6380, U32, 1, boundRadiusSqHalf), NF(6656, U32, 12, world),
      NF(6704, U32, 3, physicsPosition), NF(7156, U32, 24, boundCorners), NF(7252, U32, 24, boundCornersWorld),
      NF(7444, U32, 1, boneCount), NF(7564, U8, 1, impactPending), NF(7568, U32, 3, impactPosition),
      NF(7584, U32, 1, impactSound), NF(7588, U32, 1, preset7588), NF(7592, U8, 1, drawnOnce),
      NF(7596, U32, 1, textureFrame), NF(7608, U32, 2, scroll), NF(7616, U32, 2, scrollSpeed),
      NF(7624, U32, 1, modelCopy), NF(7644, U32, 1, physicsBody), NF(7648, U32, 1, maxHitPoints),
      NF(7652, U32, 1, carrier), NF(7656, U8, 1, blockNotify), NF(7660, U32, 1, preset7660),
      NF(7664, U32, 16, rootBoneMatrix), NF(7729, U8, 1, outline), NF(7732, U32, 1, outlineColour),
      NF(7736, U32, 1, outlineWidth), NF(7740, U8, 1, visible), NF(7744, U32, 1, cameraDistance),
  };
  return fields;
}
#undef NF

// The stored matrix has four rows of three. The identity supplies the last column (0, 0, 0, 1),
// and row 3 carries the translation.
D3DXMATRIX NakModelWorld(const NakModel& m) {
  D3DXMATRIX w;
  D3DXMatrixIdentity(&w);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) w.m[r][c] = m.world[r][c];
  return w;
}

// Value initialisation zeroes the record first. Index and handle members then need -1, because 0
// is a valid index and would point at the first model, sound or way point.
NakModel NewNakModel() {
  NakModel m{};
  m.preset1940 = 100.0f;
  m.hitPoints = 100.0f;
  m.model = -1;
  m.nextPathPoint = -1;
  m.alternativeModel = -1;
  m.soundStart = m.soundMove = m.soundStop = -1;
  m.impactSound = m.preset7588 = m.preset7660 = -1;
  m.physicsBody = -1;
  m.carrier = -1;
  m.flameOrLight = -1;
  for (int32_t& l : m.lodModels) l = -1;
  m.drawFlag = 1;
  m.firstModel = -1;
  for (int32_t& l : m.lightLinks) l = -1;
  m.hitCollider = 0xFFFF;
  m.friendlyGroup = -1;
  m.stopsBullets[0] = m.stopsBullets[1] = 1;
  D3DXMatrixIdentity(&m.extraRotation);
  return m;
}

// The length is cut to the record size, so longer input is not read past that. The names get a
// closing zero because a stored name may fill its whole field, such as all 256 bytes of meshName.
void DecodeNakModelImage(NakModel& m, const uint8_t* bytes, size_t length) {
  const auto& f = NakModelFields();
  imagecodec::Decode(f.data(), f.size(), &m, m.image, bytes, std::min(length, NAK_MODEL_RECORD_SIZE), 0);
  m.meshName[sizeof m.meshName - 1] = 0;
  m.soundName[sizeof m.soundName - 1] = 0;
  m.instanceName[sizeof m.instanceName - 1] = 0;
}

// The cube map is made at the instance's centre, so the centre has to be settled before this call.
void BuildNakModelCubeTextures() {
  for (NakModel& m : g_NakModels.models)
    if (m.active && m.envMap && m.envMapOwnCube)
      m.cubeTexture = CreateEnvCubeMap(D3DXVECTOR3(m.centre.x, m.centre.y, m.centre.z));
}

std::vector<uint8_t> EncodeNakModelImage(const NakModel& m, size_t length) {
  const auto& f = NakModelFields();
  return imagecodec::Encode(f.data(), f.size(), &m, m.image, 0, length);
}

namespace {

// Gives null for -1 and for an index past the end. The functions that take an instance number rely
// on this to do nothing on a bad one.
NakModel* Instance(int32_t i) {
  return i >= 0 && size_t(i) < g_NakModels.models.size() ? &g_NakModels.models[size_t(i)] : nullptr;
}
float Now() { return g_FrameTiming.gameTime; }
bool ValidSlot(int32_t h) { return h >= 0 && size_t(h) < SoundSlotTable.size(); }
bool Playing(int32_t h) {
  if (!ValidSlot(h) || !SoundSlotTable[size_t(h)]->buffer) return false;
  // The status starts at zero, so a query that fails to fill it counts as not playing.
  uint32_t status = 0;
  SoundSlotTable[size_t(h)]->buffer->GetStatus(&status);
  return (status & DSBSTATUS_PLAYING) != 0;
}

// Placed models travel on the enabled way points of group 1.
bool UsablePathPoint(int32_t i) {
  if (i < 0 || size_t(i) >= g_WayPoints.size()) return false;
  const WayPoint& w = g_WayPoints[size_t(i)];
  return w.group == 1 && w.enabled != 0;
}

// Key 0 and below mean the start position, and keys 1 to 7 read keyPositions[0] to [6]. Key 3
// reads keyPositions[2], and key 9 is held at 7 and reads keyPositions[6].
D3DXVECTOR3 KeyPosition(const NakModel& m, int32_t key) {
  if (key <= 0) return m.startPosition;
  return m.keyPositions[std::min(key, 7) - 1];
}

// The world transform of an instance: scaling, rotation by its angles, translation.
D3DXMATRIX InstanceWorld(const NakModel& m) {
  D3DXMATRIX s, r, t, w;
  D3DXMatrixScaling(&s, m.scale.x, m.scale.y, m.scale.z);
  D3DXMatrixRotationYawPitchRoll(&r, m.angles.y, m.angles.x, m.angles.z);
  D3DXMatrixTranslation(&t, m.position.x, m.position.y, m.position.z);
  // D3DX matrices act on row vectors, so the leftmost factor applies first. Another order would
  // scale or turn the translation too.
  w = s * r * t;
  return w;
}

// An empty list leaves lo above hi on each axis. Callers must rule that out before they take a
// centre from the result.
void BoundsOf(const std::vector<Vec3>& points, Vec3& lo, Vec3& hi) {
  lo = Vec3(1e30f, 1e30f, 1e30f);
  hi = Vec3(-1e30f, -1e30f, -1e30f);
  for (const Vec3& p : points) {
    lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
}

// The eight corners of a box around `c` with half size `h`, in collider order.
void BoxCorners(const Vec3& c, const Vec3& h, Vec3* out) {
  // x changes fastest, then z, then y: corner 0 is (-x, -y, -z), corner 1 flips x, corner 2 flips
  // z and corner 4 flips y.
  int k = 0;
  for (float sy : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f})
      for (float sx : {-1.0f, 1.0f}) out[k++] = c + Vec3(sx * h.x, sy * h.y, sz * h.z);
}

// Heading towards the next point: direction, distance and the turn.
void HeadFor(NakModel& m, int32_t point, float yawOffset) {
  if (point < 0 || size_t(point) >= g_WayPoints.size()) return;
  Vec3 d = g_WayPoints[size_t(point)].position - m.movePosition;
  const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The test avoids a division by zero for an instance standing on the point. pathRemaining is
  // then 0, which the next path step treats as an arrival, so it goes on to the following point.
  m.pathDirection = distance > 0 ? d / distance : Vec3(0, 0, 0);
  m.pathRemaining = distance;
  if (distance == 0) return;
  const float pi = 3.14159265f;
  // The instance turns by the yaw of its spin (the draw turns it toward the
  // target, the body and the hit boxes follow the spin).
  float yaw = std::fmod(m.spin.y, 2 * pi);
  // fmod leaves the yaw between -2 pi and 2 pi, and this brings it to 0 or below: 1.0 becomes
  // about -5.28, the same heading.
  if (yaw > 0) yaw -= 2 * pi;
  m.spin.y = yaw;
  // atan2(x, z) gives 0 for a heading along +z. The loops below shift the target by full turns
  // until it lies within pi of the yaw, so the turn goes the short way. From yaw -5.28, a target
  // of 1.57 becomes -4.71, a turn of 0.57 instead of 6.85.
  float target = std::atan2(m.pathDirection.x, m.pathDirection.z) + yawOffset;
  while (target - yaw > pi) target -= 2 * pi;
  while (yaw - target > pi) target += 2 * pi;
  m.targetYaw = target;
  m.turnStartYaw = yaw;
  // The sign gives the turning direction, positive when the target lies above the yaw.
  m.turnRate = target > yaw ? 0.01f : -0.01f;
}

void FireTrigger(const NakModel& m, uint8_t has, int32_t trigger) {
  if (has) CallService(g_App.level.fireTrigger, trigger);
}

// Impact sounds: [copy][material][set] lists of up to four handles.
struct ImpactList {
  // Filled from the front without gaps: the first `count` entries hold handles and the rest stay
  // -1.
  int32_t handles[4] = {-1, -1, -1, -1};
  int count = 0;
};
ImpactList g_Impacts[8][32][3];

}  // namespace

void LoadNakTypes() {
  // A text may be far longer than a type's 256 characters: it is read whole and cut.
  std::vector<char16_t> text(TEXT_BUFFER_CHARS);
  for (int i = 0; i < NAK_TYPE_COUNT; ++i) {
    // The present text goes in first, so characters the load does not overwrite keep their value
    // when the buffer is copied back.
    std::copy(NakTypeTable[i], NakTypeTable[i] + NAK_TYPE_TEXT, text.begin());
    LoadTextById("txt/game_nak_type.txt", i, text.data());
    std::copy(text.begin(), text.begin() + NAK_TYPE_TEXT, NakTypeTable[i]);
    NakTypeTable[i][NAK_TYPE_TEXT - 1] = 0;
  }
}

void LoadNakModelSounds(int32_t instance) {
  NakModel* m = Instance(instance);
  if (!m) return;
  // Cleared before the name is checked, so an instance without a usable sound name holds no
  // handles from an earlier load.
  m->soundStart = m->soundMove = m->soundStop = -1;
  const std::string name(m->soundName, strnlen(m->soundName, sizeof m->soundName));
  const size_t dot = name.find('.');
  // The character before the "." becomes the digit: a name needs a stem.
  if (dot == std::string::npos || dot == 0) return;
  int32_t* targets[3] = {&m->soundStart, &m->soundMove, &m->soundStop};
  const Vec3 position = m->position;
  for (int digit = 0; digit < 3; ++digit) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%1.1d.wav", digit);
    // The character before the first dot and all that follows it are replaced. For "door0.wav" the
    // dot is at 5, the stem is "door", and the files are door0.wav for start, door1.wav for
    // movement and door2.wav for stop.
    const std::string file = name.substr(0, dot - 1) + tail;
    *targets[digit] = LoadSound(file.c_str(), 500.0f, 2000.0f, 0, true, &position, digit == 1 ? 1 : 0, false, false);
  }
}

// Fills each placed instance's detail models, its alternative model and the bone maps between
// them. It reads m.model, so the instance's main mesh must be loaded first.
void LoadNakModelLods() {
  for (NakModel& m : g_NakModels.models) {
    const Model* model = GetModel(m.model);
    if (!model) continue;
    // Must come before the alternative model is chosen below, since this call fills in
    // attachments[31].modelIndex.
    LoadModelAttachments(m.model);
    model = GetModel(m.model);
    bool ragdollBody = false;
    for (const RagdollBone& b : model->ragdollBones) ragdollBody = ragdollBody || b.hasBody;
    // Attachment 31 serves as the alternative model, unless a ragdoll bone of the main model has a
    // body.
    m.alternativeModel = model->attachments[31].used && !ragdollBody ? model->attachments[31].modelIndex : -1;
    m.lodCount = 1;
    for (int32_t& l : m.lodModels) l = -1;
    m.lodModels[0] = m.model;
    const uint8_t bump = model->bumpMapped;
    for (int level = 1; level <= 3; ++level) {
      std::string name(m.meshName);
      const size_t slash = name.find_last_of("/\\");
      // The search starts after the last slash, so a dot in a folder name is not taken for the
      // extension. "a.b/crate.mda" gives "a.b/crate_l1.mda" for level 1.
      const size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
      if (dot == std::string::npos) break;
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "_l%1.1d.mda", level);
      const std::string lodName = name.substr(0, dot) + suffix;
      // Levels have to follow each other without a gap: when _l2 does not exist, _l3 is not looked
      // for and lodCount stays at 2.
      if (!MeshFileExists(lodName)) break;
      const int32_t lod = LoadMeshSlot(lodName.c_str(), 0, bump);
      if (lod == -1) break;
      m.lodModels[m.lodCount++] = lod;
    }
    const Model& main = *GetModel(m.model);
    for (auto& map : m.lodBoneMaps)
      for (int32_t& v : map) v = -1;
    for (int32_t l = 0; l < m.lodCount; ++l) {
      const Model* lod = GetModel(m.lodModels[l]);
      if (!lod) continue;
      // Row l turns a bone number of the main model into the bone of the same name in detail model
      // l. The map holds 4 rows of 128, so bones from 128 on are not mapped, and rows without a
      // model stay -1.
      for (size_t b = 0; b < main.bones.size() && b < 128; ++b)
        m.lodBoneMaps[l][b] = GetBoneIndex(main.bones[b].name.c_str(), *lod);
    }
  }
}

// Prepares the collision geometry of each instance once its model is loaded. A model with a
// collision mesh gets world-space vertices. Otherwise the corners of its boxes are stored in model
// space, so that BuildNakModelTransform can place them again when the instance moves.
void InitNakModels() {
  for (NakModel& m : g_NakModels.models) {
    Model* model = GetModel(m.model);
    if (!model) continue;
    m.boxCorners.assign(size_t(model->collisionBoxCount) * 8, Vec3(0, 0, 0));
    m.boxCornersWorld.assign(m.boxCorners.size(), Vec3(0, 0, 0));
    m.collisionVertices.clear();
    const D3DXMATRIX world = InstanceWorld(m);
    const Model* mesh = model->hasCollisionMesh ? GetModel(model->collisionMesh) : nullptr;
    if (mesh) {
      for (const Vec4f& p : mesh->positions) {
        D3DXVECTOR3 in(p.x, p.y, p.z), out;
        D3DXVec3TransformCoord(&out, &in, &world);
        m.collisionVertices.push_back(out);
      }
      // BoundsOf would return an inverted box for an empty list, and the centre and extents taken
      // from it would be meaningless.
      if (m.collisionVertices.empty()) continue;
      Vec3 lo, hi;
      BoundsOf(m.collisionVertices, lo, hi);
      m.centre = (lo + hi) * 0.5f;
      // boundsMax receives half extents here, not the upper corner. Vertices from (0, 0, 0) to (4,
      // 2, 2) give centre (2, 1, 1) and boundsMax (2, 1, 1).
      m.boundsMax = (hi - lo) * 0.5f;
      // The vertices have already passed through the world matrix, so this offset from the
      // instance's position includes its turn and scale.
      model->collisionBoxCentre = m.centre - m.position;
      BoxCorners(Vec3(model->collisionBoxCentre), m.boundsMax, m.boundCorners);
      continue;
    }
    size_t k = 0;
    for (uint32_t b = 0; b < model->collisionBoxCount && b < model->collisionBoxes.size(); ++b) {
      CollisionBox& box = model->collisionBoxes[b];
      // A box given by a radius becomes the cube around that sphere: radius 2 gives half sizes of
      // 2 and a cube 4 units wide.
      if (box.radiusFlag) box.halfSize = D3DXVECTOR3(box.radius, box.radius, box.radius);
      D3DXMATRIX rot;
      D3DXMatrixRotationYawPitchRoll(&rot, box.angles.y, box.angles.x, box.angles.z);
      Vec3 local[8];
      BoxCorners(Vec3(0, 0, 0), box.halfSize, local);
      for (const Vec3& c : local) {
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &c, &rot);
        // The corners are turned around zero and moved to the box centre afterwards, so the box
        // turns about its own centre and not about the model's origin.
        m.boxCorners[k++] = Vec3(t) + Vec3(box.centre);
      }
    }
    // For models of kind 2 and above the world corners stay zero here. BuildNakModelTransform
    // fills them from boxCorners once it places the instance.
    if (model->modelKind < 2 && !m.boxCorners.empty()) {
      for (size_t i = 0; i < m.boxCorners.size(); ++i) {
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &m.boxCorners[i], &world);
        m.boxCornersWorld[i] = t;
      }
      Vec3 lo, hi;
      BoundsOf(m.boxCornersWorld, lo, hi);
      m.centre = (lo + hi) * 0.5f;
      m.boundsMax = (hi - lo) * 0.5f;
    }
  }
}

void BuildNakModelTransforms() {
  for (NakModel& m : g_NakModels.models) BuildNakModelTransform(m);
}

// Rebuilds the world-space collision geometry and bounds of one instance from its current
// placement. It returns early when nothing calls for new corners, so the old ones stay in use.
// InitNakModels must have filled boxCorners before.
void BuildNakModelTransform(NakModel& m) {
  {
    const Model* model = GetModel(m.model);
    if (!m.active || !m.enabled || !model) return;
    const bool spins = m.spinSpeed.x != 0 || m.spinSpeed.y != 0 || m.spinSpeed.z != 0;
    D3DXMATRIX world;
    if (model->modelKind >= 2 || m.kind != 0) {
      // lastTransformPosition changes only when the corners are rebuilt, so small moves add up.
      // With steps of 0.4 along one axis the rebuild comes at the third, when 1.2 squared passes
      // the limit of 1.
      const Vec3 moved = m.physicsPosition - m.lastTransformPosition;
      const bool far = moved.x * moved.x + moved.y * moved.y + moved.z * moved.z >= 1.0f;
      if (!(m.sharePose || far || spins || m.kind == 4)) return;
      m.lastTransformPosition = m.physicsPosition;
      D3DXMATRIX shift, spin, scale;
      // Moves the collision centre to the origin first, so that spin and scale act around that
      // centre and not around the mesh origin.
      D3DXMatrixTranslation(&shift, -model->collisionBoxCentre.x, -model->collisionBoxCentre.y,
                            -model->collisionBoxCentre.z);
      D3DXMatrixIdentity(&spin);
      // Only kind 0 adds its spin here. For the other kinds the matrix stays the identity.
      if (m.kind == 0) D3DXMatrixRotationYawPitchRoll(&spin, m.spin.y, m.spin.x, m.spin.z);
      D3DXMatrixScaling(&scale, m.scale.x, m.scale.y, m.scale.z);
      world = shift * spin * scale * NakModelWorld(m);
    } else {
      if (!spins) return;
      // The spin turns the instance about its own origin, before its placement.
      D3DXMATRIX spin;
      D3DXMatrixRotationYawPitchRoll(&spin, m.spin.y, m.spin.x, m.spin.z);
      // A stored matrix replaces both the spin and the placement.
      world = m.hasStoredMatrix ? m.storedMatrix : spin * InstanceWorld(m);
    }
    // When the collision mesh did not load, GetModel gives null and the boxes are used instead.
    const Model* mesh = model->hasCollisionMesh ? GetModel(model->collisionMesh) : nullptr;
    if (mesh) {
      m.collisionVertices.resize(mesh->positions.size());
      for (size_t i = 0; i < mesh->positions.size(); ++i) {
        D3DXVECTOR3 in(mesh->positions[i].x, mesh->positions[i].y, mesh->positions[i].z), out;
        D3DXVec3TransformCoord(&out, &in, &world);
        m.collisionVertices[i] = out;
      }
    } else {
      m.boxCornersWorld.resize(m.boxCorners.size());
      for (size_t i = 0; i < m.boxCorners.size(); ++i) {
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &m.boxCorners[i], &world);
        m.boxCornersWorld[i] = t;
      }
    }
    for (int i = 0; i < 8; ++i) {
      D3DXVECTOR3 t;
      D3DXVec3TransformCoord(&t, &m.boundCorners[i], &world);
      m.boundCornersWorld[i] = t;
    }
    // An instance that travels or that its body moves is looked for where it
    // is now, with its whole box: the view culls it by its centre and half
    // extents, and so do the collision queries. (Such a model's box is not
    // taken at the level load: a box of the scene file's zeros would be its
    // origin alone, and the view would drop the whole crate while that one
    // point is out of sight.) Corners that make no box leave it as it was.
    const std::vector<Vec3> bound(m.boundCornersWorld, m.boundCornersWorld + 8);
    // The bounds come from the collision mesh if there is one, then from the boxes, and last from
    // the eight bound corners of a model that has neither.
    const std::vector<Vec3>& corners = mesh ? m.collisionVertices : m.boxCornersWorld.empty() ? bound : m.boxCornersWorld;
    Vec3 lo, hi;
    BoundsOf(corners, lo, hi);
    // Extent on one axis is enough, so a flat plate still updates its bounds. An empty list gives
    // inverted limits and fails all three tests, as does a set of identical points.
    if (lo.x < hi.x || lo.y < hi.y || lo.z < hi.z) {
      m.centre = (lo + hi) * 0.5f;
      m.boundsMax = (hi - lo) * 0.5f;
    }
  }
}

// Drops the corner lists but leaves the instances. InitNakModels has to run again before their
// boxes can be placed.
void FreeNakModelBuffers() {
  for (NakModel& m : g_NakModels.models) {
    m.boxCorners.clear();
    m.boxCornersWorld.clear();
    m.collisionVertices.clear();
    m.colliderCorners.clear();
  }
}

// ---- Sounds -------------------------------------------------------------------------
void StopNakModelMoveSound(NakModel& m) {
  if (ValidSlot(m.soundMove)) StopSound(m.soundMove);
}
void PlayNakModelStartSound(NakModel& m) {
  if (ValidSlot(m.soundStart)) PlaySound3D(m.soundStart, 0, true, &m.movePosition);
}
// Holds back while the start sound still plays. StepNakModelMovement calls this on each step along
// the keys, so the movement sound comes in when the start sound ends, and its position follows the
// instance.
void PlayNakModelMoveSound(NakModel& m) {
  if (!ValidSlot(m.soundMove) || Playing(m.soundStart)) return;
  SoundSlot& s = *SoundSlotTable[size_t(m.soundMove)];
  s.position = m.movePosition;
  s.active = true;
}
void PlayNakModelStopSound(NakModel& m) {
  if (ValidSlot(m.soundStop)) PlaySound3D(m.soundStop, 0, true, &m.movePosition);
}

// ---- Key and path movement ----------------------------------------------------------------
void StartNakModelAnimation(int32_t instance, int32_t target) {
  NakModel* m = Instance(instance);
  if (!m) return;
  if (m->kind != 4) {
    // With key 3 a target of 1 runs backwards. A target equal to the key runs forwards, because
    // the segment of a key ends at the position that target stands for.
    m->reverse = target < m->key ? 1 : 0;
    m->reached = 0;
    m->moving = 1;
    m->target = target;
    return;
  }
  if (m->nextPathPoint == -1) SnapNakModelToPath(*m);
  m->moving = 1;
  m->target = target;
  if (m->pathPoint < 0 || size_t(m->pathPoint) >= g_WayPoints.size()) return;
  const WayPoint& here = g_WayPoints[size_t(m->pathPoint)];
  int32_t link = -1;
  // The first link that leads to the target wins, in the order the links are stored, even if
  // another is shorter.
  for (uint16_t next : here.links) {
    if (next == target || IsPathPointReachable(next, m->pathPoint, target)) {
      link = next;
      break;
    }
  }
  if (link == -1) return;
  // An instance that arrived (or was just put onto a point) heads for the link.
  if (m->reached || m->pathPoint == m->nextPathPoint) {
    m->reached = 0;
    m->nextPathPoint = link;
    HeadFor(*m, link, -3.14159265f / 2);
  } else if (link != m->nextPathPoint) {
    // The instance is between two points and the target lies the other way, so it turns back. On
    // the way from 4 to 5, with the target behind 4, it now counts as leaving 5 and heads for 4
    // from where it stands.
    std::swap(m->pathPoint, m->nextPathPoint);
    HeadFor(*m, m->nextPathPoint, -3.14159265f / 2);
  }
}

// Follows one route instead of searching all branches: at each point it takes the first link that
// does not lead straight back. AdvanceNakModelPath chooses in the same way, so the answer fits the
// route the instance will travel, and the two must be changed together.
bool IsPathPointReachable(int32_t from, int32_t previous, int32_t target) {
  // Starting with the previous point in the set ends the walk when the route comes back round to
  // it. The target test runs first, so a target that is the previous point itself is still found.
  std::set<int32_t> visited = {previous};
  int32_t left = previous;
  int32_t at = from;
  while (at >= 0 && size_t(at) < g_WayPoints.size()) {
    if (at == target) return true;
    if (!visited.insert(at).second) return false;  // a cycle without the target
    int32_t next = -1;
    for (uint16_t l : g_WayPoints[size_t(at)].links)
      if (l != left) {
        next = l;
        break;
      }
    if (next == -1) return false;
    left = at;
    at = next;
  }
  return false;
}

void SnapNakModelToPath(NakModel& m) {
  // Squared distances are compared, which saves the roots. The limit of 1e16 stands for a distance
  // of 1e8.
  float best = 1e16f;
  int32_t found = -1;
  for (size_t i = 0; i < g_WayPoints.size(); ++i) {
    if (!UsablePathPoint(int32_t(i))) continue;
    const Vec3 d = g_WayPoints[i].position - m.movePosition;
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (d2 < best) {
      best = d2;
      found = int32_t(i);
    }
  }
  if (found == -1) return;
  // Equal path points mark an instance that stands on a point without a heading.
  // StartNakModelAnimation tests for this when it picks a link.
  m.pathPoint = m.nextPathPoint = found;
  m.movePosition = g_WayPoints[size_t(found)].position;
  m.pathDirection = Vec3(0, 0, 0);
  // A negative value tells StepNakModelMovement that the instance is not heading anywhere. Zero
  // would count as an arrival.
  m.pathRemaining = -1;
}

// Makes the point just reached the current one and picks the next. The old point is kept in `left`
// so that the instance does not turn straight back.
void AdvanceNakModelPath(NakModel& m) {
  const int32_t left = m.pathPoint;
  m.pathPoint = m.nextPathPoint;
  if (m.pathPoint < 0 || size_t(m.pathPoint) >= g_WayPoints.size()) return;
  // The next link is still chosen below after the target is reached. The `reached` flag holds the
  // instance in place until its wait is over.
  if (m.moving && m.pathPoint == m.target) {
    m.moving = 0;
    m.reached = 1;
    m.reachTime = Now();
  }
  for (uint16_t l : g_WayPoints[size_t(m.pathPoint)].links)
    if (l != left) {
      m.nextPathPoint = l;
      HeadFor(m, l, 3.14159265f);
      return;
    }
  // The end of the path: it stays on the point.
  m.nextPathPoint = m.pathPoint;
  m.pathDirection = Vec3(0, 0, 0);
  m.pathRemaining = -1;
}

// A speed of zero marks the end of the keys. With speeds 1, 1, 0 the instance goes from key 0 to
// key 1, and at the end of that segment it turns round. Key 7 has no successor and turns round as
// well.
void NextNakModelKey(NakModel& m) {
  if (m.key + 1 <= 7 && m.keySpeeds[m.key + 1 < 8 ? m.key + 1 : 7] != 0) {
    m.keyFraction = 0;
    m.key += 1;
    m.segmentStart = KeyPosition(m, m.key);
  } else {
    // The fraction is set back to exactly 1, so the way back begins at the end of the same
    // segment.
    m.keyFraction = 1;
    m.reverse = 1;
  }
}

// Steps back one segment and enters it from its far end, hence the fraction of 1. On key 0 there
// is no earlier segment, so the direction changes to forwards.
void PrevNakModelKey(NakModel& m) {
  if (m.key <= 0) {
    m.keyFraction = 0;
    m.reverse = 0;
    return;
  }
  m.keyFraction = 1;
  m.key -= 1;
  m.segmentStart = KeyPosition(m, m.key);
}

// Moves one instance by one frame. Kind 4 travels along way points, kind 0 does not move here, and
// other kinds run between key positions. An arrival sets `reached` and reachTime, and later calls
// return early until keyWait has passed.
void StepNakModelMovement(int32_t instance, float frameStep) {
  NakModel* mp = Instance(instance);
  if (!mp || !mp->running || !MainViewActive()) return;
  NakModel& m = *mp;
  const float now = Now();
  if (m.kind == 4) {
    if (m.nextPathPoint == -1) SnapNakModelToPath(m);
    if (m.reached) {
      // The call that ends the wait does not move the instance yet. It sets off on the next one.
      if (now - m.reachTime > m.keyWait) m.reached = 0;
      return;
    }
    // Not heading anywhere (put onto a point, or at the end of its path).
    if (m.pathRemaining < 0) return;
    // On a path the speed is a distance, and keySpeeds[0] serves for the whole route.
    const float step = m.keySpeeds[0] * frameStep;
    const Vec3 before = m.movePosition;
    // While it goes for a target the log follows it: each point it leaves
    // and the target it reaches.
    const bool leaving = m.moving && step > 0 && m.pathPoint >= 0 && size_t(m.pathPoint) < g_WayPoints.size() &&
                         m.pathPoint != m.nextPathPoint && g_WayPoints[size_t(m.pathPoint)].position == before;
    if (leaving)
      LOG_MSG(1, "Placed model [" + std::to_string(instance) + "] moves on its path from point [" +
                     std::to_string(m.pathPoint) + "] to point [" + std::to_string(m.nextPathPoint) + "]");
    m.movePosition += m.pathDirection * step;
    m.pathRemaining -= step;
    if (m.pathRemaining <= 0 && m.nextPathPoint >= 0 && size_t(m.nextPathPoint) < g_WayPoints.size()) {
      // The overshoot is dropped: with 0.3 left and a step of 0.5 the instance lands on the point
      // itself. The exact position matters, because `leaving` compares it with the way point for
      // equality.
      m.movePosition = g_WayPoints[size_t(m.nextPathPoint)].position;
      AdvanceNakModelPath(m);
      if (m.reached)
        LOG_MSG(1, "Placed model [" + std::to_string(instance) + "] reached path point [" +
                       std::to_string(m.pathPoint) + "]");
    }
    m.lastStep = m.movePosition - before;
    return;
  }
  if (m.kind == 0) return;
  if (m.key < 0 || m.key > 7) m.key = 0;  // keys are 0..7; a stored record may hold anything
  if (m.reached) {
    if (now - m.reachTime > m.keyWait) {
      m.reached = 0;
      StopNakModelMoveSound(m);
      PlayNakModelStartSound(m);
    }
    return;
  }
  PlayNakModelMoveSound(m);
  const float speed = m.keySpeeds[m.key >= 0 && m.key < 8 ? m.key : 0];
  // Between keys the speed is a share of the segment and not a distance, so a long segment is
  // covered in the same time as a short one. A fraction of 0.9 with speed 0.2 and a frame step of
  // 1 becomes 1.1, which is an arrival.
  m.keyFraction += (m.reverse ? -1.0f : 1.0f) * frameStep * speed;
  // The segment runs from segmentStart towards key `key` + 1.
  const Vec3 before = m.movePosition;
  const Vec3 to = KeyPosition(m, m.key + 1);
  // The position uses the clamped fraction and cannot leave the segment, while the arrival tests
  // below need the unclamped value.
  const float f = std::min(std::max(m.keyFraction, 0.0f), 1.0f);
  m.movePosition = m.segmentStart + (to - m.segmentStart) * f;
  m.lastStep = m.movePosition - before;
  // The comparison is strict, so a fraction of exactly 1, as set when the direction turns, does
  // not count as a second arrival.
  if (m.keyFraction > 1.0f) {
    m.reachTime = now;
    if (!m.moving) {
      m.reached = 1;
    } else if (m.target == m.key) {
      m.reached = 1;
      m.moving = 0;
    }
    m.movePosition = to;
    // Must follow the target test and the placement, since it may raise the key and both refer to
    // the segment that has just ended.
    NextNakModelKey(m);
    StopNakModelMoveSound(m);
    m.moving = 0;
    PlayNakModelStopSound(m);
  } else if (m.keyFraction < 0.0f) {
    m.reachTime = now;
    if (m.moving) {
      // Target -1 stands for the start position, which is reached by running backwards through the
      // segment of key 0.
      if (m.target == m.key || (m.target == -1 && m.key == 0)) {
        m.reached = 1;
        m.moving = 0;
      }
    } else {
      m.reached = 1;
    }
    // Placed before PrevNakModelKey, which replaces segmentStart with the start of the earlier
    // segment.
    m.movePosition = m.segmentStart;
    PrevNakModelKey(m);
    StopNakModelMoveSound(m);
    m.moving = 0;
    PlayNakModelStopSound(m);
  }
}

bool IsNakModelAtKey(int32_t instance, int32_t key) {
  const NakModel* m = Instance(instance);
  if (!m) return false;
  // For a path the key is a way point index. `reached` is cleared when the wait ends, so the
  // answer is true only during the stop.
  if (m->kind == 4) return m->reached && m->pathPoint == key;
  // Key k means the end of segment k, so key 0 compares with keyPositions[0] and -1 with the
  // start. Exact comparison works because an arrival assigns the key position itself.
  const Vec3 at = key == -1 ? Vec3(m->startPosition) : Vec3(KeyPosition(*m, key + 1));
  return m->movePosition.x == at.x && m->movePosition.y == at.y && m->movePosition.z == at.z;
}

void FireNakModelTrigger(int32_t instance) {
  if (const NakModel* m = Instance(instance)) FireTrigger(*m, m->hasTriggerA, m->triggerA);
}
void FireNakModelTrigger2(int32_t instance) {
  if (const NakModel* m = Instance(instance)) FireTrigger(*m, m->hasTriggerB, m->triggerB);
}

// ---- Impact sounds ----------------------------------------------------------------------
void LoadImpactSounds() {
  // Cleared before the sound switch is read, so with sound off the lists are empty and
  // PlayNakModelImpactSound finds nothing to play.
  for (auto& copy : g_Impacts)
    for (auto& material : copy)
      for (ImpactList& list : material) list = ImpactList();
  if (!GameConfig.soundOn) return;
  static const char* const kSets[3] = {"%2.2d/sound_%2.2d.wav", "%2.2d/sound1_%2.2d.wav", "%2.2d/sound2_%2.2d.wav"};
  const Vec3 origin(0, 0, 0);
  for (int c = 0; c < 8; ++c) {
    if (!IsMaterialUsed(c)) continue;
    for (int i = 0; i < 32; ++i)
      for (int s = 0; s < 3; ++s) {
        ImpactList& list = g_Impacts[c][i][s];
        for (int j = 0; j < 4; ++j) {
          char name[96];
          // For i = 5, s = 1 and j = 2 this gives "05/sound1_02.wav".
          std::snprintf(name, sizeof name, kSets[s], i, j);
          const int32_t h = LoadSound((std::string("sounds/predmet/material_udar/") + name).c_str(), 60.0f,
                                      2500.0f, 0, true, &origin, 0, false, false);
          // The first variant that fails to load ends the list, so the files must be numbered from
          // 00 without gaps.
          if (h == -1) break;
          list.handles[j] = h;
          list.count = j + 1;
        }
      }
  }
}

// Plays one variant for the material and returns its sound handle. The result is -1 when sound is
// off, the model or material is not valid, nothing is loaded or all copies are busy.
int32_t PlayNakModelImpactSound(const D3DXVECTOR3& position, int32_t material, int32_t model) {
  const Model* m = GetModel(model);
  if (!GameConfig.soundOn || !m || material < 0 || material >= 32) return -1;
  const int set = m->impactSoundSet == 1 ? 1 : m->impactSoundSet == 2 ? 2 : 0;
  // The variants loaded for the material (the first copy that has any).
  int count = 0;
  for (int c = 0; c < 8 && count == 0; ++c) count = g_Impacts[c][material][set].count;
  if (count == 0) return -1;
  const int variant = RandomInt(float(count));
  const Vec3 at = position;
  // The variant is picked once and its copies are tried in turn. A copy still playing is passed
  // over, so impacts close together overlap instead of cutting each other off.
  for (int c = 0; c < 8; ++c) {
    const int32_t h = g_Impacts[c][material][set].handles[variant];
    if (!ValidSlot(h) || Playing(h)) continue;
    PlaySound3D(h, 0, true, &at);
    return h;
  }
  return -1;
}

bool NakModelSoundPlaying(int32_t handle) { return Playing(handle); }

// Stores the motion even when the model has no such entry. The frame is then 0, and
// AdvanceNakModelAnimation leaves the instance alone.
void SetNakModelAnimation(NakModel& m, int32_t animation) {
  m.motion = animation;
  const Model* model = GetModel(m.model);
  const AnimationSet* set = model ? (model->useSharedAnimSet ? GetAnimationSet(model->sharedAnimSet) : &model->ownAnimSet)
                                  : nullptr;
  m.frame = set && animation >= 0 && size_t(animation) < set->motions.size()
                ? set->motions[size_t(animation)].firstFrame
                : 0.0f;
}

void AdvanceNakModelAnimation(NakModel& m, const Model& model, float frameStep) {
  const AnimationSet* set = model.useSharedAnimSet ? GetAnimationSet(model.sharedAnimSet) : &model.ownAnimSet;
  if (!set || m.motion < 0 || size_t(m.motion) >= set->motions.size()) return;
  const MotionEntry& e = set->motions[size_t(m.motion)];
  if (!e.present || e.lastFrame <= e.firstFrame) return;
  // A frame outside the motion's range, for example one from a stored record, starts again at the
  // first frame.
  if (m.frame < e.firstFrame || m.frame > e.lastFrame) m.frame = e.firstFrame;
  m.frame += frameStep * e.rate;
  if (m.frame < e.lastFrame) return;
  // At the end a loop frame comes first, then a following motion, and otherwise the last frame is
  // held. With last frame 20 and loop frame 12, a frame of 20.3 goes to 12 and the extra 0.3 is
  // dropped.
  if (e.loopFrame >= 0) {
    m.frame = std::min(e.loopFrame, e.lastFrame);
  } else if (e.nextOffset >= 0 && size_t(e.nextOffset) < set->motions.size() && e.nextOffset != m.motion) {
    SetNakModelAnimation(m, e.nextOffset);
  } else {
    m.frame = e.lastFrame;
  }
}
