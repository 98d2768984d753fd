#include "load3d/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "Effects/Emitters.h"
#include "Effects/FlameSources.h"
#include "Misc/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/LittleEndian.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"
#include "Sound/Sound.h"
#include "Sound/SoundZones.h"
#include "load3d/PropertyZone.h"
#include "load3d/SweptMove.h"
#include "load3d/SoundRecords.h"
#include "load3d/WorldView.h"
#include "Render/RenderDevice.h"
#include "file_system/file_system.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadMap.h"
#include "load3d/LoadingScreen.h"
#include "persons/WayPoint.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/PersonImage.h"
#include "persons/Persons.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"

SceneTables g_Scene;
uint8_t SceneFogDeferred = 0;

namespace {

constexpr float DEG = 0.017453292f;
std::vector<uint8_t> g_nextHop;  // count x count, 0xFF no route
size_t g_routeCount = 0;

// A cursor over the scene bytes. A read past the end fails and marks the
// scene as cut short; the caller stops there.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t p = 0;
  bool shortFile = false;

  size_t Left() const { return b.size() - p; }
  bool Bytes(void* out, size_t n) {
    if (Left() < n) {
      shortFile = true;
      return false;
    }
    if (n) std::memcpy(out, b.data() + p, n);
    p += n;
    return true;
  }
  bool Skip(size_t n) {
    if (Left() < n) {
      shortFile = true;
      return false;
    }
    p += n;
    return true;
  }
  bool I32(int32_t& v) {
    uint8_t t[4];
    if (!Bytes(t, 4)) return false;
    v = int32_t(le::load_u32(t));
    return true;
  }
  bool F32(float& v) {
    int32_t i;
    if (!I32(i)) return false;
    std::memcpy(&v, &i, 4);
    return true;
  }
  bool U8(uint8_t& v) { return Bytes(&v, 1); }
  // A record of R stored bytes into a zeroed record of `size` bytes.
  bool Record(size_t R, std::vector<uint8_t>& out, size_t size) {
    out.assign(size, 0);
    const size_t take = std::min(R, size);
    if (!Bytes(out.data(), take)) return false;
    return Skip(R - take);
  }
  // A record size: not negative and within the bound of records of `own`
  // bytes, whatever the count.
  bool RecordSize(int32_t& R, size_t own, const char* name) {
    if (!I32(R)) return false;
    if (R >= 0 && size_t(R) <= le::record_size_limit(own)) return true;
    LOG_MSG(3, std::string("Scene: section ") + name + " refused (record size " + std::to_string(R) + ")");
    shortFile = true;
    return false;
  }
  // A count and a record size; the count must fit in what is left.
  bool Section(int32_t& count, int32_t& R, size_t own, const char* name) {
    if (!I32(count)) return false;
    if (!RecordSize(R, own, name)) return false;
    // Records of size 0 carry nothing: a count of them is refused too (it
    // could ask for millions of default records from a few bytes).
    if (count < 0 || R < 0 || (R > 0 && uint64_t(count) * uint64_t(R) > Left()) || (R == 0 && count > 0)) {
      LOG_MSG(3, std::string("Scene: section ") + name + " refused (count " + std::to_string(count) +
                     ", record size " + std::to_string(R) + ")");
      shortFile = true;
      return false;
    }
    return true;
  }
};

bool ReadWayPointRecords(Reader& in) {
  g_WayPoints.clear();
  int32_t count, R;
  if (!in.I32(count)) return false;
  if (count < 0 || uint64_t(count) > in.Left()) {
    LOG_MSG(3, "Scene: way-point count refused: " + std::to_string(count));
    in.shortFile = true;
    return false;
  }
  if (!in.RecordSize(R, WAY_POINT_RECORD_SIZE, "way points")) return false;
  std::vector<uint8_t> rec;
  g_WayPoints.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    // The record starts with its busy time and visit mark at 0 and the stored
    // bytes are read over it: a record long enough to hold them keeps its own.
    if (!in.Record(size_t(R), rec, WAY_POINT_RECORD_SIZE)) return false;
    WayPoint w = DecodeWayPoint(rec.data());
    if (w.linkCount < 0 || uint64_t(w.linkCount) * 4 > in.Left()) {
      LOG_MSG(3, "Scene: way point " + std::to_string(i) + " link count refused");
      in.shortFile = true;
      return false;
    }
    w.links.reserve(size_t(w.linkCount));
    for (int32_t k = 0; k < w.linkCount; ++k) {
      int32_t entry = 0;
      in.I32(entry);
      w.links.push_back(uint16_t(uint32_t(entry) & 0xFFFF));
    }
    g_WayPoints.push_back(std::move(w));
  }
  return true;
}

// The way points (those read before a file that ends early), their links
// checked, and their route table.
bool ReadWayPoints(Reader& in) {
  const bool complete = ReadWayPointRecords(in);
  // Links to points that do not exist are dropped (the link list keeps its order).
  for (size_t i = 0; i < g_WayPoints.size(); ++i) {
    WayPoint& w = g_WayPoints[i];
    const size_t before = w.links.size();
    w.links.erase(std::remove_if(w.links.begin(), w.links.end(),
                                 [&](uint16_t l) { return size_t(l) >= g_WayPoints.size(); }),
                  w.links.end());
    if (w.links.size() != before)
      LOG_MSG(3, "Scene: way point " + std::to_string(i) + " links to a point that does not exist");
    w.linkCount = int32_t(w.links.size());
  }
  BuildWayPointRoutes();
  return complete;
}

bool ReadTable(Reader& in, std::vector<std::vector<uint8_t>>& table, size_t size, const char* name) {
  table.clear();
  int32_t count, R;
  if (!in.Section(count, R, size, name)) return false;
  table.resize(size_t(count));
  for (auto& r : table)
    if (!in.Record(size_t(R), r, size)) return false;
  return true;
}

void PrepareNakModel(NakModel& m) {
  m.hitPoints = float(m.hitPointsFile);
  m.maxHitPoints = m.hitPoints;
  m.boxCorners.clear();
  m.boxCornersWorld.clear();
  m.collisionVertices.clear();
  m.drawnOnce = 0;
  m.segmentStart = m.startPosition = m.movePosition = m.position;
  m.pathPoint = m.nextPathPoint = -1;
  m.textureFrame = 0;
  m.reverse = 0;
  m.keyFraction = 0;
  if (m.kind != 4)
    for (float& s : m.keySpeeds) s /= 1000.0f;
  m.beamAngles = m.beamAngles * DEG;
  m.angles = m.angles * DEG;
  m.spinSpeed = m.spinSpeed * DEG;
  m.beamOrigin = m.position;
  m.spin = Vec3(0, 0, 0);
  auto order = [](Vec3& lo, Vec3& hi) {
    float* l = &lo.x;
    float* h = &hi.x;
    for (int a = 0; a < 3; ++a)
      if (l[a] > h[a]) std::swap(l[a], h[a]);
  };
  order(m.boundsMin, m.boundsMax);
  order(m.zoneMin, m.zoneMax);
  m.zoneMin = m.zoneMin + m.position;
  m.zoneMax = m.zoneMax + m.position;
  m.centre = m.position;
  const Vec3 d = m.boundsMax - m.boundsMin;
  const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
  m.boundRadiusSqHalf = sq / 2.0f;
  m.boundRadius = std::sqrt(sq) / 2.0f;
  m.lastTransformPosition = Vec3(10000000, 10000000, 10000000);
  const float far = 10000000.0f;
  for (int k = 0; k < 3; ++k) std::memcpy(m.lightCache + 4 * k, &far, 4);

  m.hasModel = 0;
  m.model = -1;
  m.impactSound = m.preset7588 = -1;
  if (m.active) m.model = LoadMeshSlot(m.meshName, 0, 0);
  m.motion = m.startMotion;
  Model* model = GetModel(m.model);
  if (!model) return;
  m.modelCopy = m.model;
  m.scroll[0] = m.scroll[1] = 0;
  m.scrollSpeed[0] = model->scrollSpeedU;
  m.scrollSpeed[1] = model->scrollSpeedV;
  if (model->instanceHitPoints != 0) {
    m.hitPoints = float(model->instanceHitPoints);
    m.maxHitPoints = m.hitPoints;
  }
  m.lightKind = model->lightKind;
  if (m.lightKind == 4) {
    m.fadingLight = 1;
    m.lightKind = 0;
  }
  m.fadeState = 0;
  if (m.fadingLight) {
    const D3DXVECTOR3 at(m.position.x, m.position.y + 10.0f, m.position.z);
    m.flameOrLight = AddFlameSource(at, 2.0f, 0x808080, 200);
    if (m.flameOrLight != -1) FlameSources[size_t(m.flameOrLight)].setOn(0);
  }
  LevelPolygonTotal += model->triangleCount;
  m.texture = model->texture;
  m.normalMap = model->normalMap;
  m.bumpMapped = model->bumpMapped;
  m.hasModel = 1;
  m.boneCount = model->boneCount;
  m.colliderCorners.assign(size_t(model->boneCount) * 8, Vec3(0, 0, 0));
  m.preset7660 = -1;
}

bool ReadNakModels(Reader& in) {
  FreeNakModelBuffers();
  g_NakModels.models.clear();
  g_Scene.nakPhysics.clear();
  int32_t count, R;
  if (!in.Section(count, R, NAK_MODEL_RECORD_SIZE, "placed models")) return false;
  std::vector<uint8_t> rec;
  for (int32_t i = 0; i < count; ++i) {
    NakModel m = NewNakModel();
    const size_t take = std::min(size_t(R), NAK_MODEL_RECORD_SIZE);
    rec.assign(take, 0);
    if (!in.Bytes(rec.data(), take) || !in.Skip(size_t(R) - take)) return false;
    DecodeNakModelImage(m, rec.data(), rec.size());
    // The word holding the grey tint: 0 stands for full grey (255).
    if (m.tintGrey == 0 && (m.image.size() < 1928 || le::load_u32(m.image.data() + 1924) == 0)) m.tintGrey = 255;
    g_NakModels.models.push_back(std::move(m));
    LoadNakModelSounds(int32_t(g_NakModels.models.size()) - 1);
    PrepareNakModel(g_NakModels.models.back());
    LoadMaterialProperties();
  }
  g_Scene.nakPhysics.assign(size_t(count), std::vector<uint8_t>(SCENE_NAK_PHYSICS_SIZE, 0));
  LoadNakModelLods();
  return true;
}

bool ReadProjectors(Reader& in) {
  g_Scene.projectors.clear();
  int32_t count, R;
  if (!in.Section(count, R, SCENE_PROJECTOR_SIZE, "projectors")) return false;
  // A projector whose indices name vertices it does not have ends the block:
  // it and the ones after it are read past and not kept.
  bool ended = false;
  for (int32_t i = 0; i < count; ++i) {
    SceneProjector pr;
    if (!in.Record(size_t(R), pr.record, SCENE_PROJECTOR_SIZE)) return false;
    const uint32_t vertices = le::load_u32(pr.record.data() + SCENE_PROJECTOR_VERTEX_COUNT_OFFSET);
    const uint32_t indices = le::load_u32(pr.record.data() + SCENE_PROJECTOR_INDEX_COUNT_OFFSET);
    if (uint64_t(vertices) * 12 + uint64_t(indices) * 2 > in.Left()) {
      LOG_MSG(3, "Scene: projector " + std::to_string(i) + " has more geometry than the file (" +
                     std::to_string(vertices) + " vertices, " + std::to_string(indices) + " indices)");
      in.shortFile = true;
      return false;
    }
    pr.vertices.resize(size_t(vertices) * 3);
    for (float& f : pr.vertices) in.F32(f);
    pr.indices.resize(indices);
    for (uint16_t& x : pr.indices) {
      uint8_t t[2];
      in.Bytes(t, 2);
      x = uint16_t(t[0] | (t[1] << 8));
      if (x >= vertices && !ended) {
        LOG_MSG(3, "Scene: projector " + std::to_string(i) + " names vertex " + std::to_string(x) + " of " +
                       std::to_string(vertices) + "; the projectors end here");
        ended = true;
      }
    }
    if (!ended) g_Scene.projectors.push_back(std::move(pr));
  }
  return true;
}

// Reads one of the level's sound sections with its own record reader from
// where the scene reader stands; a section that does not fit the file ends the
// scene there.
template <class Read>
bool ReadSoundSection(Reader& in, const char* name, Read read) {
  le::Reader r(in.b.data() + in.p, in.Left());
  std::string error;
  const bool ok = read(r, &error);
  in.p += r.pos();
  if (!ok) {
    in.shortFile = true;
    LOG_MSG(3, std::string("Scene file: ") + name + ": " + error);
  }
  return ok;
}

void PrepareTriggers() {
  for (auto& t : g_Scene.triggers) t[TRIGGER_SCRIPT_OFFSET + TRIGGER_SCRIPT_SIZE - 1] = 0;
}

void SwitchSpawnersForDayTime() {
  for (auto& s : g_Scene.spawners) {
    const uint8_t kind = s[SPAWNER_TIME_KIND_OFFSET];
    if ((kind == 1 && g_Level.isDay == 0) || (kind == 2 && g_Level.isDay == 1)) s[SPAWNER_ON_OFFSET] = 0;
    std::memset(s.data() + SPAWNER_LIVE_COUNT_OFFSET, 0, 8);
  }
}

bool ReadPersons(Reader& in) {
  int32_t count, R;
  if (!in.Section(count, R, PERSON_RECORD_SIZE - PERSON_SCENE_OFFSET, "persons")) return false;
  const size_t take = std::min(size_t(R), PERSON_RECORD_SIZE - PERSON_SCENE_OFFSET);
  std::vector<uint8_t> rec;
  for (int32_t i = 0; i < count; ++i) {
    rec.assign(take, 0);
    if (!in.Bytes(rec.data(), take) || !in.Skip(size_t(R) - take)) return false;
    const int32_t slot = g_Persons.count;
    if (slot >= PERSON_TABLE_SIZE) {
      LOG_MSG(3, "Scene: the person table is full; the remaining persons are skipped");
      continue;
    }
    AllocPerson(slot);
    Person& p = *g_Persons.persons[size_t(slot)];
    p.spawned = 0;
    p.slotUsed = 0;
    std::fill(std::begin(p.attachedModels), std::end(p.attachedModels), -1);
    std::fill(std::begin(p.emitterSlots), std::end(p.emitterSlots), -1);
    std::fill(std::begin(p.emitterSlots2), std::end(p.emitterSlots2), -1);
    DecodePersonImage(p, rec.data(), rec.size(), PERSON_SCENE_OFFSET);
    p.fileName[sizeof p.fileName - 1] = 0;
    // The scene part keeps what the person file replaces.
    const Vec3 position = p.position;
    const float yawDegrees = p.yaw;
    const uint32_t startMotion = p.idleMotion;
    if (p.hidden) {
      p.slotUsed = p.spawned = 0;
      g_Persons.count = slot + 1;
      continue;
    }
    uint8_t raw = 0;
    if (p.fileName[0] == 0 || !ReadPersonFile(p.fileName, p, raw)) {
      p.spawned = p.placed = 0;
      g_Persons.count = slot + 1;
      continue;
    }
    DecodePersonImage(p, rec.data(), rec.size(), PERSON_SCENE_OFFSET);
    p.fileName[sizeof p.fileName - 1] = 0;
    p.position = position;
    p.health = float(p.startHealth);
    p.maxHealth = p.health;
    // The spawn copies of the item block and the hand slots (saved games read them).
    if (p.image.size() < 18448 + 96) p.image.resize(18448 + 96, 0);
    std::memcpy(p.image.data() + 18192, p.inventory, 256);
    std::memcpy(p.image.data() + 18448, p.handSlots, 96);
    p.slotUsed = 0;
    float yaw = yawDegrees * DEG - 4.712389f;
    if (yaw < -6.2831855f) yaw += 6.2831855f;
    if (yaw >= 0) yaw -= 6.2831855f;
    p.yaw = yaw;
    const std::string modelFile(p.modelFile, strnlen(p.modelFile, sizeof p.modelFile));
    const D3DXVECTOR3 place(position.x, position.y, position.z);
    const int32_t before = g_Persons.count;
    const int32_t set = SetupPersonModel(modelFile.c_str(), place, yaw, 0, raw, 1, 0, slot);
    if (set == -1) {
      p.slotUsed = p.spawned = 0;
      if (g_Persons.count == slot) g_Persons.count = slot + 1;
      continue;
    }
    if (g_Persons.count <= slot) g_Persons.count = slot + 1;
    Person& q = *g_Persons.persons[size_t(set)];
    q.partnerPerson = -1;
    q.linkedValue = -1;
    q.linkedModel = -1;
    if (before == g_Persons.count && before != slot + 1)
      LOG_MSG(3, "Scene: person " + std::to_string(i) + " did not advance the person count");
    q.homePoint = q.position;
    q.rootLength = 6.0f;
    q.rootStepB = 20.0f;
    q.bodyFlag = 1;
    q.dead = 0;
    q.trackA.motion = q.trackB.motion = startMotion;
    // A person placed with its weapon in hand starts with a full magazine.
    if (PersonWeaponTool(q) != 0 && PersonWeaponPresent(q) != 0) {
      const int32_t size = CallService(g_App.tools.toolMagazineSize, PersonWeaponTool(q));
      if (size > 0) q.magazine = size;
    }
  }
  return true;
}

bool ReadAmbient(Reader& in) {
  le::Reader r(in.b.data() + in.p, in.Left());
  const bool ok = ReadLevelAmbienceValues(r, LevelAmbience);
  in.p += r.pos();
  if (!ok) in.shortFile = true;
  return ok;
}

// The property zones replace the table whole (the level physics, which points
// at its records, is released before a scene is read).
bool ReadPropertyZones(Reader& in) {
  PropertyZones.clear();
  ZoneWaterSurfaces.clear();
  ResetHurtZoneGate();
  int32_t count, R;
  if (!in.Section(count, R, PROPERTY_ZONE_RECORD_SIZE, "property zones")) return false;
  std::vector<PropertyZone> zones;
  zones.reserve(size_t(count));
  std::vector<uint8_t> image;
  for (int32_t i = 0; i < count; ++i) {
    if (!in.Record(size_t(R), image, PROPERTY_ZONE_RECORD_SIZE)) break;
    zones.push_back(ReadPropertyZoneRecord(image.data(), image.size(), i));
  }
  PropertyZones.swap(zones);
  UpdatePropertyZoneMatrices();
  // The water zones' surfaces for the new table.
  for (size_t i = 0; i < PropertyZones.size(); ++i) BuildPropertyZoneSurface(int32_t(i));
  return PropertyZones.size() == size_t(count);
}

bool ReadPhysicsRecords(Reader& in) {
  int32_t R;
  if (!in.RecordSize(R, SCENE_NAK_PHYSICS_SIZE, "placed-model physics")) return false;
  for (auto& r : g_Scene.nakPhysics)
    if (!in.Record(size_t(R), r, SCENE_NAK_PHYSICS_SIZE)) return false;
  return true;
}

bool ReadFogAndOptions(Reader& in) {
  SceneTables& s = g_Scene;
  uint8_t fog;
  float n, f;
  int32_t colour;
  if (!in.U8(fog) || !in.F32(n) || !in.F32(f) || !in.I32(colour)) return false;
  if (n > f) std::swap(n, f);
  s.fogOn = fog;
  s.fogNear = n;
  s.fogFar = f;
  uint32_t c = fog ? uint32_t(colour) & 0xFFFFFF : 0;
  s.fogColourCopy = c;
  if (GameConfig.deffered) {
    SceneFogDeferred = fog;
    s.fogColourCopy = 0;
  } else {
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
      const float ch = float((c >> sh) & 0xFF);
      out |= uint32_t(255.0f * std::sqrt(ch / 255.0f * 0.5f)) << sh;
    }
    c = out;
  }
  s.fogColour = c;
  // Level options: the level's six switch bytes (the map load set them to 1)
  // around two names and two words the game does not use (the music name is
  // the level description's), then the renderer mode byte.
  uint8_t* switches = g_Level.sceneSwitches;
  if (!in.U8(switches[0]) || !in.U8(switches[1]) || !in.Skip(256 + 256) || !in.U8(switches[2]) ||
      !in.U8(switches[3]) || !in.Skip(8) || !in.U8(switches[4]) || !in.U8(switches[5]))
    return false;
  uint8_t last;
  if (!in.U8(last)) return false;
  s.rendererMode = last == 0 ? 2 : 1;
  return in.Skip(4);
}

// The fog the world view draws with: the scene's values, and the "fog"
// variable on when the scene has fog and the level is not drawn deferred (the
// deferred pass takes the fog colour itself).
void ApplySceneFog() {
  const SceneTables& s = g_Scene;
  LevelHasFog = s.fogOn;
  LevelFogStart = s.fogNear;
  LevelFogEnd = s.fogFar;
  LevelFogColour = s.fogColour;
  g_RenderVars.fog = s.fogOn != 0 && !GameConfig.deffered ? 1 : 0;
}

bool ReadScene(Reader& in) {
  SceneTables& s = g_Scene;
  if (!in.Skip(8)) return false;
  if (!ReadWayPoints(in)) return false;
  if (!ReadTable(in, s.zonePortals, SCENE_ZONE_PORTAL_SIZE, "zone portals")) return false;
  SetupZonePortals();
  if (!ReadNakModels(in)) return false;
  if (!ReadProjectors(in)) return false;
  CallService(g_App.effects.setupProjectors);
  if (!in.Skip(4)) return false;
  if (!ReadTable(in, s.triggers, SCENE_TRIGGER_SIZE, "triggers")) return false;
  PrepareTriggers();
  SetupTriggers();
  if (!ReadTable(in, s.spawners, SCENE_SPAWNER_SIZE, "spawners")) return false;
  SwitchSpawnersForDayTime();
  if (!ReadPersons(in)) return false;
  if (!ReadTable(in, s.placedTools, SCENE_PLACED_TOOL_SIZE, "placed tools")) return false;
  CallService(g_App.tools.setupPlacedTools);
  if (!ReadSoundSection(in, "sound zones",
                        [](le::Reader& r, std::string* e) { return ReadSoundZoneSection(r, SoundZones, e); }))
    return false;
  ResetSoundZoneState();
  InitSoundZones();
  if (!in.Skip(1)) return false;
  if (!ReadSoundSection(in, "level sounds",
                        [](le::Reader& r, std::string* e) { return ReadLevelSoundSection(r, LevelSounds, e); }))
    return false;
  LoadLevelSoundSlots();
  if (!ReadPropertyZones(in)) return false;
  if (!ReadTable(in, s.emitters, SCENE_EMITTER_SIZE, "emitters")) return false;
  s.emitterLevelStart = int32_t(s.emitters.size());
  SetupLevelEmitters(s.emitters);
  if (!ReadAmbient(in)) return false;
  if (!ReadPhysicsRecords(in)) return false;
  if (!ReadFogAndOptions(in)) return false;
  ApplySceneFog();
  if (!ReadTable(in, s.streaks, SCENE_STREAK_SIZE, "streaks")) return false;
  CallService(g_App.effects.setupStreaks);
  int32_t sky;
  if (!in.I32(sky)) return false;
  s.skyValue = float(sky);
  return true;
}

}  // namespace

bool LoadSceneBytes(const std::vector<uint8_t>& bytes, const char* name) {
  // One load: the persons' models, textures and emitters are looked for once
  // each (a level's load holds these already).
  const DataLookupsKept lookups;
  const EmitterRecordsKept emitterRecords;
  Reader in{bytes};
  const bool complete = ReadScene(in);
  if (!complete)
    LOG_MSG(3, std::string("Scene file ") + name + " ends early at byte " + std::to_string(in.p) +
                   "; the scene ends there");
  CallService(g_App.effects.loadPersonEmitters);
  MainHeroIndex = -1;
  return complete;
}

bool LoadScene(const char* path) {
  ShowMapLoadingText(4);
  // The persons start again from slot 0. The previous level's persons and
  // models went before its maps were loaded (ReleasePreviousLevel); the model
  // table now holds the main map's static meshes, whose indices its level
  // objects keep, so it is not emptied here.
  g_Persons.count = 0;
  g_Scene.placedTools.clear();
  std::vector<uint8_t> bytes;
  if (!path || !ResReadFile(path, bytes)) {
    LOG_MSG(3, std::string("Scene file cannot be opened: ") + (path ? path : ""));
    return false;
  }
  const bool complete = LoadSceneBytes(bytes, path);
  ShowMapLoadingText(5);
  return complete;
}

void BuildWayPointRoutes() {
  const size_t n = g_WayPoints.size();
  g_nextHop.clear();
  g_routeCount = 0;
  if (n > WAY_POINT_ROUTE_LIMIT) {
    LOG_MSG(3, "Way points: " + std::to_string(n) + " points, no route table is built");
    return;
  }
  g_nextHop.assign(n * n, 0xFF);
  g_routeCount = n;
  std::vector<uint8_t> firstHop(n);
  std::vector<char> seen(n);
  std::deque<uint32_t> queue;
  for (size_t a = 0; a < n; ++a) {
    std::fill(seen.begin(), seen.end(), 0);
    seen[a] = 1;
    queue.clear();
    const int32_t group = g_WayPoints[a].group;
    const auto& links = g_WayPoints[a].links;
    // Link entries beyond 254 cannot be named in a byte.
    for (size_t k = 0; k < links.size() && k < 255; ++k) {
      const uint16_t b = links[k];
      if (seen[b] || g_WayPoints[b].group != group) continue;
      seen[b] = 1;
      firstHop[b] = uint8_t(k);
      queue.push_back(b);
    }
    while (!queue.empty()) {
      const uint32_t c = queue.front();
      queue.pop_front();
      g_nextHop[a * n + c] = firstHop[c];
      for (uint16_t d : g_WayPoints[c].links) {
        if (seen[d] || g_WayPoints[d].group != group) continue;
        seen[d] = 1;
        firstHop[d] = firstHop[c];
        queue.push_back(d);
      }
    }
  }
}

int32_t WayPointNextHop(int32_t from, int32_t to) {
  if (from < 0 || to < 0 || size_t(from) >= g_routeCount || size_t(to) >= g_routeCount) return -1;
  const uint8_t v = g_nextHop[size_t(from) * g_routeCount + size_t(to)];
  return v == 0xFF ? -1 : int32_t(v);
}

namespace {
std::string FixedText(const uint8_t* p, size_t size) { return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size)); }
}  // namespace

void CollectLevelScriptOwners(LevelScriptOwners& out) {
  out = LevelScriptOwners();
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    const NakModel& m = g_NakModels.models[i];
    if (!m.active || m.image.size() < NAK_SCRIPT_OFFSET + OWNER_SCRIPT_SIZE) continue;
    const std::string file = FixedText(m.image.data() + NAK_SCRIPT_OFFSET, OWNER_SCRIPT_SIZE);
    if (!file.empty()) out.nakModels.emplace_back(int32_t(i), file);
  }
  for (size_t i = 0; i < g_Scene.triggers.size(); ++i) {
    const std::string file = FixedText(g_Scene.triggers[i].data() + TRIGGER_SCRIPT_OFFSET, TRIGGER_SCRIPT_SIZE);
    if (!file.empty()) out.triggers.emplace_back(int32_t(i), file);
  }
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    const Person* p = GetPerson(i);
    if (!p || !p->slotUsed || p->image.size() < PERSON_SCRIPT_OFFSET + OWNER_SCRIPT_SIZE) continue;
    const std::string file = FixedText(p->image.data() + PERSON_SCRIPT_OFFSET, OWNER_SCRIPT_SIZE);
    if (!file.empty()) out.persons.emplace_back(i, file);
  }
}
