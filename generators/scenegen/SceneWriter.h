#pragma once
// Writes scene files in the layout the level loader reads (load3d/Scene.h):
// every section, with way points, placed models and persons built from their
// records and the other sections from record images.
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Platform/LittleEndian.h"
#include "load3d/PropertyZone.h"
#include "load3d/Scene.h"
#include "load3d/SoundRecords.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"
#include "persons/WayPoint.h"
#include "persons/NakModel.h"
#include "persons/PersonImage.h"
#include "generators/itemgen/ItemData.h"

namespace scenewriter {

struct WayPointDef {
  int32_t group = 1;
  Vec3 position{0, 0, 0};
  uint8_t enabled = 1;
  std::vector<uint16_t> links;
};

struct PlacedModelDef {
  std::string mesh;
  Vec3 position{0, 0, 0};
  uint8_t active = 1;
  uint8_t fadingLight = 0;
  float fadeTime = 0;  // seconds a destroyed model takes to turn into its destroyed variant
  std::string script;
  uint8_t dynamic = 0;                 // its body moves freely (else kinematic)
  std::vector<uint8_t> physicsRecord;  // its joint slots; zeros when empty
  std::string name;                    // the instance's name (an AI marker's route)
  uint8_t noBody = 0;                  // no physics body (the AI markers)
  // Damage: the hit points, and an explosive model's explosion kind and blast size.
  int32_t hitPoints = 100;
  uint8_t explosive = 0, explosionKind = 0;
  float blastSize = 0;
  // What it holds (tool id, amount; at most 32), spilled when it breaks.
  std::vector<std::pair<int32_t, int32_t>> items;
  // A trip beam from the position: its length, pitch, yaw and roll in
  // degrees, and what crossing it does (0 nothing, 1 explode, 2 light the fuse).
  uint8_t beamOn = 0, beamAction = 0;
  float beamLength = 0;
  Vec3 beamAnglesDegrees{0, 0, 0};
  // Movement: kind 4 follows the way points of group 1 at `speed` units a
  // frame step, waiting `wait` seconds at a target; `running` lets it move.
  uint8_t kind = 0, running = 0;
  float speed = 0, wait = 0;
  // Key movement (a kind other than 0 and 4): keys 1 to 7, each segment at
  // `speed` thousandths of the way a frame step.
  std::vector<Vec3> keys;
  // A moving platform (what stands on it rides along), set to start when
  // something lands on it; an explosive set off on approach (1 explodes, 2
  // lights the fuse) within `approachRadius`.
  uint8_t platform = 0, startOnContact = 0, approachKind = 0;
  float approachRadius = 0;
  // Drawn wherever the camera looks; hit boxes that follow the posed bones.
  int32_t alwaysVisible = 0;
  uint8_t poseLink = 0;
  uint8_t specialPass = 0;  // drawn by the special pass into the fog targets, not with the others
  Vec3 angles{0, 0, 0};  // pitch, yaw and roll in degrees (the level load turns them into radians)
};

struct PersonDef {
  std::string file;  // ".per" file; empty: an inactive slot
  Vec3 position{0, 0, 0};
  float yawDegrees = 0;
  uint8_t hidden = 0;
  std::string script;
  uint32_t startMotion = 0;
  uint8_t shadow = 0;  // casts a projected shadow (with the option "Character shadows")
};

struct Scene {
  std::vector<WayPointDef> wayPoints;
  std::vector<std::vector<uint8_t>> zonePortals;
  std::vector<PlacedModelDef> placedModels;
  std::vector<SceneProjector> projectors;
  std::vector<std::vector<uint8_t>> triggers, spawners;
  std::vector<PersonDef> persons;
  std::vector<std::vector<uint8_t>> placedTools, soundZones, levelSounds, propertyZones, emitters, streaks;
  std::string ambientName, ambientVariantName;
  int32_t ambientValues[4] = {0, 0, 0, 0};
  uint8_t fogOn = 0;
  float fogNear = 100, fogFar = 1000;
  uint32_t fogColour = 0;
  uint8_t rendererByte = 1;
  uint8_t switches[6] = {1, 1, 1, 1, 1, 1};  // the level's switch bytes
  int32_t sky = 3000;
  // Record sizes as stored (the program's by default).
  uint32_t wayPointSize = WAY_POINT_RECORD_SIZE, nakModelSize = NAK_MODEL_RECORD_SIZE;
  uint32_t projectorSize = SCENE_PROJECTOR_SIZE;
  uint32_t personSize = 336;  // the person record from 4316 to past the start motion at 4648
};

inline std::vector<uint8_t> Trigger(const std::string& script) {
  std::vector<uint8_t> t(SCENE_TRIGGER_SIZE, 0);
  std::memcpy(t.data() + TRIGGER_SCRIPT_OFFSET, script.data(), std::min(script.size(), TRIGGER_SCRIPT_SIZE - 1));
  return t;
}

inline std::vector<uint8_t> Spawner(uint8_t active, uint8_t timeKind) {
  std::vector<uint8_t> s(SCENE_SPAWNER_SIZE, 0);
  s[SPAWNER_ON_OFFSET] = active;
  s[SPAWNER_TIME_KIND_OFFSET] = timeKind;
  return s;
}

inline void Text(le::Writer& w, const std::string& s, size_t field) {
  std::string t = s.substr(0, field - 1);
  t.resize(field, '\0');
  w.raw(reinterpret_cast<const uint8_t*>(t.data()), t.size());
}

inline void Section(le::Writer& w, const std::vector<std::vector<uint8_t>>& records, size_t size) {
  w.u32(uint32_t(records.size()));
  w.u32(uint32_t(size));
  for (const auto& r : records) {
    std::vector<uint8_t> t = r;
    t.resize(size, 0);
    w.raw(t.data(), t.size());
  }
}

inline std::vector<uint8_t> Write(const Scene& s) {
  le::Writer w;
  w.u32(1), w.u32(0);  // header

  w.u32(uint32_t(s.wayPoints.size()));
  w.u32(s.wayPointSize);
  for (const WayPointDef& p : s.wayPoints) {
    std::vector<uint8_t> r(std::max<size_t>(s.wayPointSize, WAY_POINT_RECORD_SIZE), 0);
    le::store_u32(r.data(), uint32_t(p.group));
    std::memcpy(r.data() + 4, &p.position.x, 4);
    std::memcpy(r.data() + 8, &p.position.y, 4);
    std::memcpy(r.data() + 12, &p.position.z, 4);
    r[16] = p.enabled;
    le::store_u32(r.data() + 20, uint32_t(p.links.size()));
    w.raw(r.data(), s.wayPointSize);
    for (uint16_t l : p.links) w.u32(l);
  }

  Section(w, s.zonePortals, SCENE_ZONE_PORTAL_SIZE);

  w.u32(uint32_t(s.placedModels.size()));
  w.u32(s.nakModelSize);
  for (const PlacedModelDef& d : s.placedModels) {
    NakModel m = NewNakModel();
    m.active = d.active;
    m.enabled = 1;
    std::snprintf(m.meshName, sizeof m.meshName, "%s", d.mesh.c_str());
    m.position = d.position;
    m.angles = d.angles;
    m.scale = Vec3(1, 1, 1);
    m.fadingLight = d.fadingLight;
    m.fadeTime = d.fadeTime;
    m.dynamic = d.dynamic;
    std::snprintf(m.instanceName, sizeof m.instanceName, "%s", d.name.c_str());
    m.noBody = d.noBody;
    m.visible = 1;  // present in the world
    m.hitPointsFile = d.hitPoints;
    m.explosive = d.explosive;
    m.explosionKind = d.explosionKind;
    m.blastSize = d.blastSize;
    for (size_t i = 0; i < d.items.size() && i < 32; ++i) {
      m.items[i][0] = d.items[i].first;
      m.items[i][1] = d.items[i].second;
      m.hasTools = 1;
    }
    m.beamOn = d.beamOn;
    m.beamAction = d.beamAction;
    m.beamLength = d.beamLength;
    m.beamAngles = d.beamAnglesDegrees;
    m.kind = d.kind;
    m.running = d.running;
    m.keySpeeds[0] = d.speed;
    for (size_t k = 0; k < d.keys.size() && k < 7; ++k) {
      m.keyPositions[k] = d.keys[k];
      m.keySpeeds[k] = d.speed;
    }
    m.keyWait = d.wait;
    m.platform = d.platform;
    m.platformStartOnContact = d.startOnContact;
    m.approachKind = d.approachKind;
    m.approachRadius = d.approachRadius;
    m.alwaysVisible = d.alwaysVisible;
    m.poseLink = d.poseLink;
    m.specialPass = d.specialPass;
    m.tintGrey = 255;
    m.image.assign(NAK_MODEL_RECORD_SIZE, 0);
    std::memcpy(m.image.data() + NAK_SCRIPT_OFFSET, d.script.data(), std::min(d.script.size(), OWNER_SCRIPT_SIZE - 1));
    const auto image = EncodeNakModelImage(m, s.nakModelSize);
    w.raw(image.data(), image.size());
  }

  // Each projector record carries its geometry's counts (a count the record
  // already holds stays, so that a damaged file can be written).
  w.u32(uint32_t(s.projectors.size()));
  w.u32(s.projectorSize);
  for (const SceneProjector& p : s.projectors) {
    std::vector<uint8_t> r = p.record;
    r.resize(std::max<size_t>(s.projectorSize, SCENE_PROJECTOR_SIZE), 0);
    const std::pair<size_t, size_t> counts[2] = {{SCENE_PROJECTOR_VERTEX_COUNT_OFFSET, p.vertices.size() / 3},
                                                 {SCENE_PROJECTOR_INDEX_COUNT_OFFSET, p.indices.size()}};
    for (const auto& [at, n] : counts)
      if (le::load_u32(r.data() + at) == 0) le::store_u32(r.data() + at, uint32_t(n));
    w.raw(r.data(), s.projectorSize);
    for (float f : p.vertices) w.f32(f);
    for (uint16_t i : p.indices) w.u8(uint8_t(i & 0xFF)), w.u8(uint8_t(i >> 8));
  }
  w.u32(0);

  Section(w, s.triggers, SCENE_TRIGGER_SIZE);
  Section(w, s.spawners, SCENE_SPAWNER_SIZE);

  w.u32(uint32_t(s.persons.size()));
  w.u32(s.personSize);
  for (const PersonDef& d : s.persons) {
    auto p = std::make_unique<Person>();
    std::snprintf(p->fileName, sizeof p->fileName, "%s", d.file.c_str());
    p->placed = 1;
    // A scene's live persons are stored spawned (the per-frame passes skip
    // the others); a placeholder slot is not.
    p->spawned = d.hidden ? 0 : 1;
    p->hidden = d.hidden;
    p->position = d.position;
    p->yaw = d.yawDegrees;
    p->idleMotion = d.startMotion;
    p->shadowByte = d.shadow;
    p->image.assign(PERSON_SCENE_OFFSET + s.personSize, 0);
    std::memcpy(p->image.data() + PERSON_SCRIPT_OFFSET, d.script.data(),
                std::min(d.script.size(), OWNER_SCRIPT_SIZE - 1));
    const auto image = EncodePersonImage(*p, PERSON_SCENE_OFFSET, s.personSize);
    w.raw(image.data(), image.size());
  }

  Section(w, s.placedTools, SCENE_PLACED_TOOL_SIZE);
  Section(w, s.soundZones, SOUND_ZONE_RECORD_SIZE);
  w.u8(0);
  Section(w, s.levelSounds, LEVEL_SOUND_RECORD_SIZE);
  Section(w, s.propertyZones, PROPERTY_ZONE_RECORD_SIZE);
  Section(w, s.emitters, SCENE_EMITTER_SIZE);

  Text(w, s.ambientName, 256);
  w.u32(uint32_t(s.ambientValues[0]));
  Text(w, s.ambientVariantName, 256);
  for (int k = 1; k < 4; ++k) w.u32(uint32_t(s.ambientValues[k]));

  w.u32(uint32_t(SCENE_NAK_PHYSICS_SIZE));
  for (const PlacedModelDef& d : s.placedModels) {
    std::vector<uint8_t> record = d.physicsRecord;
    record.resize(SCENE_NAK_PHYSICS_SIZE, 0);
    w.raw(record.data(), record.size());
  }

  w.u8(s.fogOn);
  w.f32(s.fogNear), w.f32(s.fogFar);
  w.u32(s.fogColour);
  w.u8(s.switches[0]), w.u8(s.switches[1]);
  Text(w, "", 256), Text(w, "", 256);
  w.u8(s.switches[2]), w.u8(s.switches[3]), w.u32(0), w.u32(0), w.u8(s.switches[4]), w.u8(s.switches[5]);
  w.u8(s.rendererByte);
  w.u32(0);

  Section(w, s.streaks, SCENE_STREAK_SIZE);
  w.u32(uint32_t(s.sky));
  return w.data();
}

// An active property zone of a kind: its centre and half size (world units)
// and its angles in radians.
inline PropertyZone ActiveZone(int32_t kind, const Vec3& position, const Vec3& halfSize, float pitch = 0, float yaw = 0,
                               float roll = 0) {
  PropertyZone z;
  z.free = 0;
  z.active = 1;
  z.kind = kind;
  z.position = position;
  z.halfSize = halfSize;
  z.pitch = pitch;
  z.yaw = yaw;
  z.roll = roll;
  return z;
}
inline std::vector<uint8_t> ZoneRecord(int32_t kind, const Vec3& position, const Vec3& halfSize) {
  return WritePropertyZoneRecord(ActiveZone(kind, position, halfSize));
}

// A water zone's surface settings: colour (blue, green, red, alpha bytes),
// alpha override and alpha, blend mode, grid switch with its division count,
// and an own texture when `ownTexture` is given.
inline void SetWaterLook(PropertyZone& z, const uint8_t colour[4], uint8_t alpha, uint8_t blendMode, uint8_t grid,
                         uint32_t divisions, const char* ownTexture = nullptr) {
  for (int k = 0; k < 4; ++k) z.waterColour[size_t(k)] = colour[k];
  z.waterAlphaOverride = alpha ? 1 : 0;
  z.waterAlpha = alpha;
  z.waterBlendMode = blendMode;
  z.waterGrid = grid;
  z.waterValues[0] = divisions;
  if (ownTexture) {
    z.hasOwnWaterTexture = 1;
    std::snprintf(z.ownWaterTexture.data(), z.ownWaterTexture.size(), "%s", ownTexture);
  }
}

// The pool's water: a kind-5 zone filling room A's pool pit (its floor down to
// y -110) up to the water surface (y 5), a blue-green grid surface of 8 x 8
// cells.
inline PropertyZone DemoWaterZone() {
  PropertyZone z = ActiveZone(ZoneWater, Vec3(200, -57.5f, 600), Vec3(100, 62.5f, 100));
  const uint8_t colour[4] = {150, 110, 30, 200};
  SetWaterLook(z, colour, 200, 1, 1, 8);
  z.envMapOffset = D3DXVECTOR3(0, 40, 0);
  return z;
}

// The demo's property zones: a solid block (kind 4) inside room A's way-point
// loop, on the straight way from its first point to the opposite one, and a
// water zone (kind 5) over the pool, its top at the water surface (y 5).
inline void AddDemoZones(Scene& s) {
  s.propertyZones.push_back(ZoneRecord(ZoneSolid, Vec3(370, 75, 370), Vec3(35, 75, 35)));
  s.propertyZones.push_back(WritePropertyZoneRecord(DemoWaterZone()));
}

// A blast-push zone (kind 1) round the breakable crate at (400, 33, 250): in
// the first frame it meets the crate it pushes it away from the zone's centre
// and goes inactive ("Zone [N] kind [1] fired").
inline void AddDemoPushZone(Scene& s) {
  PropertyZone z = ActiveZone(ZoneBlastPush, Vec3(370, 30, 250), Vec3(40, 30, 40));
  z.pushStrength = 40.0f;
  s.propertyZones.push_back(WritePropertyZoneRecord(z));
}

// The movers' zones: a ladder (kind 3) up the front of room B's platform
// beside its north corner (x 1500..1524, z 460..500, floor to 200), and in
// room C's north corners a push zone (kind 0, x 1640..1760, z 640..760, 150
// units a second along +x) and a damage zone (kind 9, x 2240..2360, z
// 640..760, 5 a second).
inline void AddDemoMoverZones(Scene& s) {
  s.propertyZones.push_back(ZoneRecord(ZoneMarker, Vec3(1512, 100, 480), Vec3(12, 100, 20)));
  PropertyZone push = ActiveZone(ZoneForce, Vec3(1700, 50, 700), Vec3(60, 50, 60));
  push.pushDirection = D3DXVECTOR3(1, 0, 0);
  push.pushStrength = 1.5f;
  s.propertyZones.push_back(WritePropertyZoneRecord(push));
  PropertyZone damage = ActiveZone(ZonePain, Vec3(2300, 50, 700), Vec3(60, 50, 60));
  damage.value = 500;
  s.propertyZones.push_back(WritePropertyZoneRecord(damage));
}

// The smoke of room A's torch (the map's fire light at (700, 60, 700)): a
// level emitter just above the flame.
inline void AddTorchSmoke(Scene& s) {
  const emitterwriter::Record smoke = itemdata::TorchSmoke(D3DXVECTOR3(700, 75, 700));
  s.emitters.emplace_back(smoke.bytes.begin(), smoke.bytes.end());
}

// The AI soldiers: soldier A in room A, soldier B in room B, each 40 above
// the floor (they drop onto it) and casting a shadow. Soldier A stands on his
// patrol route in the pillar's shadow as seen from the hero's start, so a hero
// who stays at his start is not seen (room A is open and the pool's grate is
// see-through: the pillar is the only cover from the start); soldier B stands
// behind room B's platform, 150 units from its patrol route.
inline void AddAiSoldiers(Scene& s) {
  const struct {
    const char* file;
    Vec3 position;
    float yawDegrees;
  } soldiers[] = {{"persons/soldier_a.per", {710, 40, 492}, 0}, {"persons/soldier_b.per", {1530, 40, 730}, 270}};
  for (const auto& d : soldiers) {
    PersonDef p;
    p.file = d.file;
    p.position = d.position;
    p.yawDegrees = d.yawDegrees;
    p.shadow = 1;
    s.persons.push_back(p);
  }
}

// The demo's effect records: a projector 300 units above room A's floor
// aiming straight down at a 300 x 300 square of it (two triangles just above
// the floor, the light added; off the start view's line to the soldier),
// with a two-slice light shaft, and a lightning
// streak source in room B firing between two corners 200 units apart.
constexpr const char* kDemoProjectorTexture = "textures/eff/projector_spot.bmp";
inline void AddDemoProjector(Scene& s) {
  SceneProjector p;
  p.record.assign(SCENE_PROJECTOR_SIZE, 0);
  uint8_t* r = p.record.data();
  r[0] = r[1] = r[2] = 1;  // enabled, active, on particles
  const float floats[][2] = {{4, 650}, {8, 300}, {12, 350}, {28, 70}, {32, 600}, {56, 0.02f}};
  for (const auto& [at, v] : floats) std::memcpy(r + size_t(at), &v, 4);
  std::memcpy(r + 72, kDemoProjectorTexture, std::strlen(kDemoProjectorTexture));
  r[244] = 1;  // added
  r[257] = 1;  // a shaft from 20 below the projector down to the floor
  const float shaft[] = {20, 280, 40, 300};
  std::memcpy(r + 260, shaft, sizeof shaft);
  le::store_u32(r + 276, 2);
  le::store_u32(r + 280, 0x40FFF0C0);
  le::store_u32(r + 284, 0x00FFF0C0);
  const float lo[3] = {500, 0.5f, 200}, hi[3] = {800, 0.5f, 500};
  std::memcpy(r + 220, lo, 12);
  std::memcpy(r + 232, hi, 12);
  p.vertices = {500, 0.5f, 200, 500, 0.5f, 500, 800, 0.5f, 200, 800, 0.5f, 500};
  p.indices = {0, 1, 2, 1, 3, 2};
  s.projectors.push_back(p);
}
inline std::vector<uint8_t> DemoStreakSource() {
  std::vector<uint8_t> r(SCENE_STREAK_SIZE, 0);
  auto f32 = [&](size_t at, float v) { std::memcpy(r.data() + at, &v, 4); };
  r[1] = 1;  // in use
  const float a[3] = {1350, 60, 300}, b[3] = {1550, 160, 300}, jitter[3] = {4, 8, 4};
  std::memcpy(r.data() + 4, a, 12);
  std::memcpy(r.data() + 16, b, 12);
  r[36] = 1;  // a light at the end
  f32(40, 200);
  f32(48, 6);   // on 6 frame steps
  f32(52, 20);  // off 20, give or take 10
  f32(60, 20);
  r[65] = 1;  // jagged
  f32(68, 5);
  le::store_u32(r.data() + 72, 0xFF90B0FF);
  f32(76, 1);
  std::memcpy(r.data() + 80, jitter, 12);
  le::store_u32(r.data() + 92, 24);
  return r;
}

// A trigger record as the scene file stores it (yaw in degrees, bounds
// relative to the centre; a cylinder's radius in boundsMax.x and its full
// height in boundsMax.y), armed for persons, firing once.
inline ::Trigger TriggerDef(uint8_t shape, const Vec3& centre, const Vec3& boundsMax) {
  ::Trigger t;
  t.shape = shape;
  t.centre = centre;
  t.boundsMin = -boundsMax;
  t.boundsMax = boundsMax;
  t.volumeArmed = 1;
  t.repeatCount = 1;
  return t;
}
// Appends an action step (code, A, B, C, delay) after the last used one.
inline void AddStep(::Trigger& t, int32_t code, int32_t a = 0, int32_t b = 0, int32_t c = 0, uint32_t delay = 0) {
  size_t k = 0;
  while (k < t.actionCode.size() && t.actionCode[k] != 0) ++k;
  if (k == t.actionCode.size()) return;
  t.actionCode[k] = code, t.paramA[k] = a, t.paramB[k] = b, t.paramC[k] = c, t.delay[k] = delay;
}

// The demo's triggers, portals, level sound and use zone. Trigger 0, a
// cylinder round the hero's start for the hero alone, once: global flag 100 =
// 1, portal 1 open, level sound 0 on, its script "scripts/demo/entry.script"
// enabled, the idle soldier's position saved, a flash, the cut-scene bars and camera (eye zone 1, target zone 0)
// held half a second, both off again, and a fade in. Trigger 1 starts on its
// conditions alone (global flag 100 at least 1) and sets local flag 5 = 1; the
// use zone (kind 7, beside the hero's start) names it too. Portal 0 is the
// destination "exit" at the hero's start; portal 1, in room B, leads to
// "levels/demo.txt" and "exit". The level sound is a looping tone in room A,
// off until the trigger.
inline void AddDemoTriggers(Scene& s) {
  ::Trigger entry = TriggerDef(TriggerCylinder, Vec3(200, 0, 250), Vec3(100, 400, 0));
  entry.heroOnly = 1;
  entry.scriptName = "scripts/demo/entry.script";
  AddStep(entry, 22, 100, 1);
  AddStep(entry, 23, 1, 1);
  AddStep(entry, 10, 0, 1);
  AddStep(entry, 118);
  AddStep(entry, 37, 1);  // the idle soldier (person 1) keeps its place as its saved position
  AddStep(entry, 17);
  AddStep(entry, 36, 0, 1);
  AddStep(entry, 42, 1);
  AddStep(entry, 43, 0);
  AddStep(entry, 41, 0, 1, 0, 1005);
  AddStep(entry, 41, 0, 0);
  AddStep(entry, 36, 0, 0);
  AddStep(entry, 73, 0, 1);
  s.triggers.push_back(EncodeTrigger(entry));

  ::Trigger flag = TriggerDef(TriggerBox, Vec3(0, -1000, 0), Vec3(1, 1, 1));
  flag.volumeArmed = 0;
  flag.conditionsAlone = 1;
  flag.conditions[0] = {3, 100, 1};
  AddStep(flag, 21, 5, 1);
  s.triggers.push_back(EncodeTrigger(flag));

  ZonePortal exit;
  exit.name = "exit";
  exit.isDestination = 1;
  exit.position = Vec3(200, 0, 250);
  exit.boxHigh = Vec3(20, 100, 20);
  exit.boxLow = Vec3(-20, 0, -20);
  ZonePortal door;
  door.levelFile = "levels/demo.txt";
  door.targetPortal = "exit";
  door.position = Vec3(1450, 0, 400);
  door.boxHigh = Vec3(30, 150, 30);
  door.boxLow = Vec3(-30, 0, -30);
  s.zonePortals = {EncodeZonePortal(exit), EncodeZonePortal(door)};

  LevelSound tone;
  std::snprintf(tone.fileName, sizeof tone.fileName, "%s", "sounds/persons/demo/attack_00.wav");
  tone.minDistance = 50;
  tone.maxDistance = 900;
  tone.is3D = 1;
  tone.loop = 1;
  tone.position = Vec3(300, 50, 300);
  s.levelSounds.push_back(WriteLevelSoundRecord(tone));

  PropertyZone use = ActiveZone(ZoneUse, Vec3(260, 50, 250), Vec3(20, 50, 20));
  use.triggerA = 1;
  s.propertyZones.push_back(WritePropertyZoneRecord(use));
}

// The demo level's scene: a loop of way points in the first room, a crate on
// the floor, the demo person (the level's hero), an idle soldier and the
// torch's smoke.
inline Scene DemoScene() {
  Scene s;
  const Vec3 corners[4] = {{150, 0, 150}, {450, 0, 150}, {450, 0, 450}, {150, 0, 450}};
  for (int i = 0; i < 4; ++i) {
    WayPointDef p;
    p.position = corners[i];
    p.links = {uint16_t((i + 1) % 4), uint16_t((i + 3) % 4)};
    s.wayPoints.push_back(p);
  }
  PlacedModelDef crate;
  crate.mesh = "models/crate.msh";
  crate.position = Vec3(300, 32, 300);
  crate.dynamic = 1;
  s.placedModels.push_back(crate);
  PersonDef hero;
  hero.file = "persons/demo.per";
  hero.position = Vec3(200, 0, 250);
  hero.yawDegrees = 225;  // towards the crate and across the room
  s.persons.push_back(hero);
  // An idle soldier on the start view's centre line, 320 units ahead of the
  // hero (the view looks along (1, 0, 1)), facing back toward the hero.
  PersonDef soldier;
  soldier.file = "persons/soldier.per";
  soldier.position = Vec3(426, 0, 476);
  soldier.yawDegrees = 45;
  s.persons.push_back(soldier);
  AddDemoZones(s);
  AddTorchSmoke(s);
  AddAiSoldiers(s);
  AddDemoProjector(s);
  s.streaks.push_back(DemoStreakSource());
  AddDemoTriggers(s);
  AddDemoPushZone(s);
  AddDemoMoverZones(s);
  return s;
}

}  // namespace scenewriter
