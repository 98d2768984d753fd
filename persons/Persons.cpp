// The person table: creation, model set-up and release of persons.
#include "persons/Persons.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Sound/Sound.h"
#include "file_system/file_system.h"
#include "persons/AnimationSets.h"
#include "persons/HeldWeaponPlacement.h"
#include "persons/PersonHighlight.h"
#include "persons/Bones.h"
#include "persons/MeshFile.h"
#include "persons/PersAnimController.h"
#include "persons/Model.h"
#include "persons/PersonBones.h"
#include "persons/ScriptPersonGate.h"
#include "persons/PersonImage.h"
#include "persons/PersonSounds.h"
#include "persons/PersonCombatState.h"
#include "persons/PersonSlots.h"

// Keeps the person records in a fixed table of 160 slots, where the slot number is the handle that
// the sound, animation and combat code receives. A creation reads a person file into a record, has
// SetupPersonModel find or load the model and fill the run-time values, then applies the finishing
// values. The table count, the PersonsFilled mark and two side tables for weapon placement and
// highlight are shared by these functions and have to stay in step with the slots. Release leaves
// a gap instead of moving records, so the indexes of other persons stay valid.
PersonTable g_Persons;
int32_t MainHeroIndex = -1;
int32_t SecondHeroIndex = -1;

namespace {

// Run-time members that have no stored form start as "none".
void InitRunTimeMembers(Person& p) {
  p.lastPersonSound = -1;
  p.currentVoiceSlot = -1;
  p.talkingSound = -1;
  p.lastVoice = -1;
  p.weaponSoundId = -1;
  for (int32_t& s : p.animationSounds) s = -1;
  for (int32_t& s : p.furtherSounds) s = -1;
  for (auto& list : p.voices)
    for (int32_t& s : list) s = -1;
  for (ExtraModel& e : p.extraModels) e.modelIndex = -1;
}

// SetupPersonModel runs this before attaching tools, because the attachment code is handed the
// current attachedModels and would otherwise see indexes left from an earlier use of the record.
void ClearIndexTables(Person& p) {
  for (int32_t& v : p.attachedModels) v = -1;
  for (int32_t& v : p.emitterSlots) v = -1;
  for (int32_t& v : p.emitterSlots2) v = -1;
}

std::unique_ptr<Person> NewPerson() {
  auto p = std::make_unique<Person>();
  InitRunTimeMembers(*p);
  return p;
}

// The corners are a raw array made with new[] in SetupPersonModel, so they are released by hand
// before a record is dropped or the array is replaced. The pointer is nulled afterwards, which
// makes a second call harmless.
void FreeColliderCorners(Person& p) {
  delete[] p.colliderCorners;
  p.colliderCorners = nullptr;
}

// The model of a name: a loaded one of the same length (any letter case), else
// loaded into a free slot. -1 when the table is full or the mesh cannot be read.
int32_t FindOrLoadPersonModel(const char* name, uint8_t permanent, bool& loadFailed) {
  // Lets the caller tell an unreadable mesh from a full table, since both return -1.
  loadFailed = false;
  const size_t len = std::strlen(name);
  for (int32_t i = 0; i < g_Models.count; ++i) {
    const Model* m = g_Models.models[size_t(i)].get();
    if (m && m->loaded && m->name.size() == len && strcasecmp(m->name.c_str(), name) == 0) return i;
  }
  if (g_Models.count >= MODEL_TABLE_LIMIT) return -1;
  // Starts as an append and is replaced by the first slot without a loaded model. With a count of
  // 5 and slot 2 unloaded the result is 2; with no gap it is 5, and the count becomes 6 only once
  // the load has succeeded.
  int32_t slot = g_Models.count;
  for (int32_t i = 0; i < g_Models.count; ++i) {
    const Model* m = g_Models.models[size_t(i)].get();
    if (!m || !m->loaded) {
      slot = i;
      break;
    }
  }
  auto& record = g_Models.models[size_t(slot)];
  if (!record) record = std::make_unique<Model>();
  LoadMesh(*record, name, 0, 0, permanent);
  if (!record->loaded) {
    loadFailed = true;
    return -1;
  }
  if (slot == g_Models.count) ++g_Models.count;
  // The requested name is stored after the load, so that the search above finds this model the
  // next time the same name is asked for.
  record->name = name;
  return slot;
}

// The tools on the person's bones, through the attachment code's own record.
void AttachPersonTools(Person& p, uint8_t permanent) {
  // The names and current model indexes are copied in, InitPersonBoneIds works on the copy, and
  // the results are copied back. A tool value added to one side needs its line on the other.
  PersonBoneTools tools;
  tools.modelIndex = p.modelIndex;
  tools.attachmentFiles[ATTACH_BIP01] = p.attachBody;
  tools.attachmentFiles[ATTACH_R_HAND] = p.attachRightHand;
  tools.attachmentFiles[ATTACH_L_HAND] = p.attachLeftHand;
  tools.attachmentFiles[ATTACH_R_FOREARM] = p.attachLimbs[0];
  tools.attachmentFiles[ATTACH_L_FOREARM] = p.attachLimbs[1];
  tools.attachmentFiles[ATTACH_R_FOOT] = p.attachLimbs[2];
  tools.attachmentFiles[ATTACH_L_FOOT] = p.attachLimbs[3];
  tools.attachmentFiles[ATTACH_HEAD] = p.attachHead;
  tools.attachmentFiles[ATTACH_NECK] = p.attachNeck;
  for (int i = 0; i < PERSON_BONE_SLOTS; ++i) tools.attachedModels[size_t(i)] = p.attachedModels[i];
  InitPersonBoneIds(tools, permanent);
  // Each row written holds an id and then a tool. Row 3 is not written here and keeps what the
  // record had.
  p.handSlots[0][0] = tools.headToolId;
  p.handSlots[0][1] = tools.headTool;
  p.handSlots[1][0] = tools.neckToolId;
  p.handSlots[1][1] = tools.neckTool;
  p.handSlots[2][0] = tools.heldToolId;
  p.handSlots[2][1] = tools.heldTool;
  p.handSlots[4][0] = tools.secondHeldToolId;
  p.handSlots[4][1] = tools.secondHeldTool;
  p.holdMode = tools.handMode;
  for (int i = 0; i < PERSON_BONE_SLOTS; ++i) p.attachedModels[i] = tools.attachedModels[size_t(i)];
}

// The finishing steps of both creations.
void FinishCreation(Person& p, const char* fileName) {
  ClearIndexTables(p);
  p.linkedModel = -1;
  p.linkedValue = -1;
  p.trackA.motion = 0;
  p.trackB.motion = 0;
  p.motionBase = 0;
  p.rootLength = 6.0f;
  p.rootStepB = 20.0f;
  p.bodyFlag = 1;
  p.spawned = 1;
  p.placed = 1;
  // A record whose health came out of set-up at zero or less, for example from a start health of
  // 0, begins with 100.
  if (p.health <= 0.0f) p.health = 100.0f;
  // The name is cut to the size of the field and still terminated. A null name cannot get this
  // far, because ReadPersonFile treats it as empty and refuses it.
  std::snprintf(p.fileName, sizeof p.fileName, "%s", fileName);
}

}  // namespace

// One past the highest slot given a record. It is kept apart from the table count because
// AllocPerson can fill a slot without raising the count.
int32_t PersonsFilled = 0;

void NotePersonFilled(int32_t slot) {
  if (slot >= PersonsFilled) PersonsFilled = slot + 1;
}

// With a count of 3 and a record allocated in slot 10, the mark is 11, so a scan runs to 11 and
// reaches that record too. Slots below the end may be empty and need a null test.
int32_t PersonScanEnd() {
  const int32_t end = std::max(g_Persons.count, PersonsFilled);
  return std::clamp(end, 0, PERSON_TABLE_SIZE);
}

Person* GetPerson(int32_t index) {
  if (index < 0 || index >= PERSON_TABLE_SIZE) return nullptr;
  return g_Persons.persons[size_t(index)].get();
}

// A missing person lets the script run. The skip test comes before the delete test, so a person
// with burnState 2 that is not spawned or not placed is skipped, not deleted.
ScriptPersonGate PersonScriptGate(int32_t id) {
  const Person* p = GetPerson(id);
  if (!p) return ScriptPersonGate::Run;
  if (!p->spawned || !p->placed || p->burnState == 1) return ScriptPersonGate::Skip;
  return p->burnState == 2 ? ScriptPersonGate::Delete : ScriptPersonGate::Run;
}

bool HeroStartPosition(D3DXVECTOR3* position, float* yaw) {
  // Both outputs are left untouched when there is no hero, so the caller has to look at the result
  // before using them.
  const Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
  if (!hero) return false;
  *position = D3DXVECTOR3(hero->position.x, hero->position.y, hero->position.z);
  *yaw = hero->yaw;
  return true;
}

std::string LodMeshName(const char* name, int level) {
  std::string s = name;
  const size_t slash = s.find_last_of("/\\");
  // The search starts after the last slash so that a dot in a folder name is not taken for the
  // extension. "a.b/man.mda" at level 1 gives "a.b/man_l1.mda"; a base name without a dot gives an
  // empty string.
  const size_t dot = s.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot == std::string::npos) return {};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_l%1.1d.mda", level);
  return s.substr(0, dot) + suffix;
}

bool ReadPersonFile(const char* fileName, Person& person, uint8_t& raw) {
  std::string name = fileName ? fileName : "";
  raw = 0;
  // This is the first dot of the whole path, so folder names must not contain one. At most three
  // characters are kept after it: in "a.xryz" the dot is at 1, the "r" at 3 sets raw, and the name
  // is cut to "a.xry".
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    if (dot + 2 < name.size() && std::tolower(static_cast<unsigned char>(name[dot + 2])) == 'r') raw = 1;
    if (dot + 4 < name.size()) name.resize(dot + 4);
  }
  std::vector<uint8_t> bytes;
  if (name.empty() || !ResReadFile(name.c_str(), bytes)) {
    LOG_MSG(3, "person file [" + name + "] cannot be opened", LogSource::Hidden);
    return false;
  }
  std::string error;
  bool entries = false;
  if (!ParsePersonFile(bytes.data(), bytes.size(), person, error, &entries)) {
    LOG_MSG(3, "person file [" + name + "] refused: " + error, LogSource::Hidden);
    return false;
  }
  // Extra models are loaded only when the parser reports entries. Their offsets are scaled once
  // here, so code that reads the record must not apply the 0.1 again.
  if (entries) {
    for (ExtraModel& e : person.extraModels) {
      e.modelIndex = LoadMeshSlotEx(e.meshName, 0);
      e.offset *= 0.1f;
      for (Vec3& v : e.further) v *= 0.1f;
    }
  }
  // The file contents may have set this mark. It has to be clear because SetupPersonModel, when
  // called without a row, accepts a record at or past the count only if it is not in use.
  person.slotUsed = 0;
  return true;
}

namespace {
// These are indexed by the same slot as the person table but live outside the record. Replacing or
// freeing a record does not reset them, which is why ClearWeaponPlacement exists.
HeldWeaponPlacement g_WeaponPlacements[PERSON_TABLE_SIZE];
PersonHighlight g_Highlights[PERSON_TABLE_SIZE];
}  // namespace

PersonHighlight* HighlightOf(int32_t person) {
  return person >= 0 && person < PERSON_TABLE_SIZE ? &g_Highlights[size_t(person)] : nullptr;
}

HeldWeaponPlacement* WeaponPlacementOf(int32_t person) {
  return person >= 0 && person < PERSON_TABLE_SIZE ? &g_WeaponPlacements[size_t(person)] : nullptr;
}

// Resets the highlight of the slot as well as the weapon placement, so that the next person in the
// slot inherits neither. An index outside the table does nothing.
void ClearWeaponPlacement(int32_t person) {
  if (HeldWeaponPlacement* w = WeaponPlacementOf(person)) *w = HeldWeaponPlacement();
  if (PersonHighlight* h = HighlightOf(person)) *h = PersonHighlight();
}

void ClearPersons() {
  for (HeldWeaponPlacement& w : g_WeaponPlacements) w = HeldWeaponPlacement();
  for (PersonHighlight& h : g_Highlights) h = PersonHighlight();
  // Goes through the whole table, not just up to the count, so records allocated past the count
  // are released too.
  for (auto& p : g_Persons.persons) {
    if (p) FreeColliderCorners(*p);
    p.reset();
  }
  g_Persons.count = 0;
  PersonsFilled = 0;
  ClearModelTable();
}

void FreePersons() {
  // The controllers are released while the person records still exist; each record's pointer is
  // then nulled before the record goes.
  FreePersAnimControllers();
  for (HeldWeaponPlacement& w : g_WeaponPlacements) w = HeldWeaponPlacement();
  for (PersonHighlight& h : g_Highlights) h = PersonHighlight();
  for (int32_t i = 0; i < g_Persons.count && i < PERSON_TABLE_SIZE; ++i) {
    auto& p = g_Persons.persons[size_t(i)];
    if (!p) continue;
    FreeColliderCorners(*p);
    p->animController = nullptr;
    p.reset();
  }
  FreeModelTable();
  g_Persons.count = 0;
  // Records made beyond the count are not freed here: the mark still covers them.
  PersonsFilled = 0;
  // Searches from the top down, so the first record met sets the mark. A record left in slot 12
  // gives 13, and an empty table leaves 0.
  for (int32_t i = PERSON_TABLE_SIZE - 1; i >= 0; --i)
    if (g_Persons.persons[size_t(i)]) {
      PersonsFilled = i + 1;
      break;
    }
}

void AllocPerson(int32_t slot) {
  // The table count is not raised here; that is left to the caller or to SetupPersonModel. A
  // record already in the slot is replaced, so pointers to it become invalid.
  if (slot < 0 || slot >= PERSON_TABLE_SIZE) return;
  auto& p = g_Persons.persons[size_t(slot)];
  if (p) FreeColliderCorners(*p);
  p = NewPerson();
  ClearWeaponPlacement(slot);
  NotePersonFilled(slot);
  ClearIndexTables(*p);
  ResetCombatState(slot);
}

int32_t AllocPersonSlot() {
  // A reused slot is returned with its old record still in it, while a new slot gets a fresh one.
  for (int32_t i = 0; i < g_Persons.count && i < PERSON_TABLE_SIZE; ++i) {
    const Person* p = GetPerson(i);
    if (p && p->slotUsed && p->dead && p->spawnerMade && !p->spawned) return i;
  }
  if (g_Persons.count >= PERSON_TABLE_SIZE) return -1;
  // The count stays as it is until SetupPersonModel claims the slot. A second call before that
  // returns the same slot and replaces the record made by the first.
  AllocPerson(g_Persons.count);
  return g_Persons.count;
}

int32_t CreatePerson(const char* fileName, const D3DXVECTOR3& place, float yaw, uint8_t withStepSounds,
                     uint8_t permanent) {
  int32_t slot = -1;
  // Gaps left by FreePerson are filled first; only when there is none does the count grow.
  for (int32_t i = 0; i < g_Persons.count && i < PERSON_TABLE_SIZE; ++i)
    if (!g_Persons.persons[size_t(i)]) {
      slot = i;
      break;
    }
  if (slot == -1) {
    // Every slot of the table is counted: there is no room.
    if (g_Persons.count >= PERSON_TABLE_SIZE) return -1;
    slot = g_Persons.count++;
  }
  auto& record = g_Persons.persons[size_t(slot)];
  record = NewPerson();
  NotePersonFilled(slot);
  uint8_t raw = 0;
  if (!ReadPersonFile(fileName, *record, raw)) {
    // The slot becomes empty again. If it was appended, the count stays raised and the next
    // creation finds the slot as a gap.
    record.reset();
    return -1;
  }
  const D3DXVECTOR3 position = record->position;
  if (SetupPersonModel(record->modelFile, position, yaw, 0, raw, withStepSounds, permanent, slot) == -1) return -1;
  FinishCreation(*g_Persons.persons[size_t(slot)], fileName);
  return slot;
}

int32_t CreatePersonEx(const char* fileName, const D3DXVECTOR3& place, float yaw, uint8_t withStepSounds,
                       uint8_t permanent) {
  if (fileName) CallService(g_App.level.addToResourceMap, fileName);
  // Always appends at the count and does not look for gaps below it.
  const int32_t slot = g_Persons.count;
  if (slot >= PERSON_TABLE_SIZE) return -1;
  AllocPerson(slot);
  Person& p = *g_Persons.persons[size_t(slot)];
  D3DXVECTOR3 dropped;
  if (CallService(g_App.level.placeOnTerrain, p.position, &dropped)) p.position = dropped;
  p.homePoint = p.position;
  // The file image replaces both where it covers them.
  uint8_t raw = 0;
  if (!ReadPersonFile(fileName, p, raw)) return -1;
  const D3DXVECTOR3 position = p.position;
  // Row -1 makes the set-up search from the count upwards. It meets the record just allocated,
  // whose in-use mark ReadPersonFile cleared, and raises the count past it.
  const int32_t set = SetupPersonModel(p.modelFile, position, yaw, 0, raw, withStepSounds, permanent, -1);
  if (set == -1) return -1;
  FinishCreation(*g_Persons.persons[size_t(set)], fileName);
  return set;
}

int32_t SetupPersonModel(const char* modelName, const D3DXVECTOR3& place, float yaw, uint8_t reuse, uint8_t raw,
                         uint8_t withStepSounds, uint8_t permanent, int32_t row) {
  if (!modelName || !std::strchr(modelName, '.')) return -1;
  const std::string name = modelName;  // the record holding the name may be reused below

  // The model.
  bool loadFailed = false;
  const int32_t modelIndex = FindOrLoadPersonModel(name.c_str(), permanent, loadFailed);
  if (modelIndex == -1) {
    // A record placed at the end stays counted (not in use).
    if (loadFailed && g_Persons.count < PERSON_TABLE_SIZE && g_Persons.persons[size_t(g_Persons.count)] &&
        (row == -1 || row >= g_Persons.count))
      ++g_Persons.count;
    return -1;
  }
  // CreatePerson has already counted an appended slot by now, so its last usable append is slot
  // 157. CreatePersonEx has not, so it can still set up slot 158, which brings the count to 159.
  if (g_Persons.count >= PERSON_SETUP_LIMIT) return -1;

  // The slot.
  int32_t slot = -1;
  if (row != -1) {
    if (row < 0 || row >= PERSON_TABLE_SIZE || !g_Persons.persons[size_t(row)]) return -1;
    slot = row;
  } else {
    // Below the count only a dead spawner-made person that is not spawned may be taken, and only
    // with reuse. From the count upwards the first unused record is taken. A record in slot 12
    // with a count of 10 makes the count 13, leaving slots 10 and 11 inside it even if they are
    // empty.
    for (int32_t i = reuse ? 0 : g_Persons.count; i < PERSON_TABLE_SIZE && slot == -1; ++i) {
      const Person* p = GetPerson(i);
      if (!p) continue;
      if (i < g_Persons.count) {
        if (reuse && p->slotUsed && p->dead && p->spawnerMade && !p->spawned) slot = i;
      } else if (!p->slotUsed) {
        slot = i;
        g_Persons.count = i + 1;
      }
    }
    if (slot == -1) return -1;
  }
  Person& p = *g_Persons.persons[size_t(slot)];
  Model& model = *g_Models.models[size_t(modelIndex)];

  // Identity and placement.
  p.setupValue = 100.0f;
  p.modelIndex = modelIndex;
  p.modelSetUp = 1;
  p.slotUsed = 1;
  p.inventoryPointer = nullptr;
  p.setupClearedWords[0] = p.setupClearedWords[1] = 0;
  p.position = place;
  p.centre = Vec3(place) + Vec3(0, 100, 0);
  p.pendingDestination = 0;
  p.shotSpreadFactor = 1.0f;

  // Starting values (a run-time image keeps its own).
  if (!raw) {
    p.yaw = yaw;
    // Stores the cosine of half the view angle, converted from degrees: an angle of 90 gives cos
    // 45, about 0.707.
    p.viewCos = std::cos(float(p.viewAngle) * 0.017453292f / 2.0f);
    p.spawnerMade = 0;
    p.motionBase = 0;
    p.aiByte = 0;
    p.aiTarget = p.aiIndexA = p.aiIndexB = p.aiIndexC = p.aiIndexD = -1;
    p.dead = 0;
    // The ranges are scaled in place, so the record must hold values fresh from the file. A 5
    // becomes 500, and a second pass over the same record would make it 50000.
    p.aiRange1 *= 100;
    p.aiRange2 *= 100;
    p.aiRange3 *= 100;
    p.aiRange4 *= 100;
    p.routeFollowing = 0;
    p.aiState = 0;
    p.trackA.frame = 0;
    p.trackB.frame = 0;
    p.disabled = 0;
    p.usesSharedAnimSet = 0;
    p.headBone = model.headBone;
    p.health = float(p.startHealth);
    p.maxHealth = p.health;
    p.startPosition = p.position;
    // The inventory and hand slots are saved before AttachPersonTools below rewrites the hand
    // slots, so the spawn copies hold what the file gave.
    std::memcpy(p.spawnInventory, p.inventory, sizeof p.inventory);
    std::memcpy(p.spawnHandSlots, p.handSlots, sizeof p.handSlots);
    p.bodyPosition = p.position;
    p.previousPosition = p.position;
    p.keyBonePositions[0] = p.position + Vec3(0, 50, 0);
  }

  // Collision and visibility boxes, render values.
  p.singleTrack = model.singleTrack;
  p.interval = 1.0f;
  p.timeStamp = -10.0f;
  p.boundsMin = Vec3(-40, 0, -40);
  p.boundsMax = Vec3(40, 170, 40);
  p.boundsBuilt = 0;
  const CollisionBox& box0 = model.collisionBoxes[0];
  // The default box gives way to the model's first collision box when that is in use with radius
  // flag 1. A radius of 30 and a height of 180 give corners (-30, 0, -30) and (30, 180, 30),
  // centre (0, 90, 0) and half size (30, 90, 30).
  if (box0.used && box0.radiusFlag == 1) {
    p.boundsBuilt = 1;
    p.boundsMax = Vec3(box0.radius, box0.height, box0.radius);
    p.boundsMin = Vec3(-box0.radius, 0, -box0.radius);
    p.boundsCentre = (p.boundsMin + p.boundsMax) * 0.5f;
    p.boundsHalfSize = (p.boundsMax - p.boundsMin) * 0.5f;
  }
  p.selfIllum = model.selfIllum;
  p.texture = model.texture;
  p.bumpMapped = model.bumpMapped;
  p.renderByteB = model.renderByteB;
  p.shadowAlphaTexture = model.shadowAlphaTexture;
  p.renderValue = model.renderValue;
  p.normalMap = model.normalMap;
  p.renderIndex = -1;
  p.boxMin = Vec3(-25, 0, -25);
  p.boxMax = Vec3(25, 150, 25);

  // Levels of detail, then the alternative model; the list holds eight.
  p.lodCount = 1;
  LoadModelAttachments(modelIndex);
  for (int32_t& m : p.lodModels) m = -1;
  p.lodModels[0] = modelIndex;
  const int32_t alternative = g_Models.models[size_t(modelIndex)]->attachments[31].used
                                  ? g_Models.models[size_t(modelIndex)]->attachments[31].modelIndex
                                  : -1;
  // One place is held back for the alternative model. With it the list takes the main model, up to
  // six levels and the alternative; without it, the main model and up to seven levels.
  const uint32_t lodRoom = alternative != -1 ? PERSON_LOD_SLOTS - 1 : PERSON_LOD_SLOTS;
  const uint8_t bump = g_Models.models[size_t(modelIndex)]->bumpMapped;
  for (int k = 1; k <= 7 && p.lodCount < lodRoom; ++k) {
    const std::string lodName = LodMeshName(name.c_str(), k);
    // Levels must be numbered without a gap: if _l1 and _l3 exist but _l2 does not, only _l1 is
    // used.
    if (!MeshFileExists(lodName)) break;
    const int32_t lod = LoadMeshSlot(lodName.c_str(), 0, bump);
    if (lod == -1) break;
    p.lodModels[p.lodCount++] = lod;
  }
  if (alternative != -1) p.lodModels[p.lodCount++] = alternative;

  // Sounds.
  p.lastStepSurface = p.lastStepVariant = 0;
  for (PersonSoundSet& s : p.soundSets) {
    s.playedLast = 0;
    for (int32_t& v : s.variants) v = -1;
  }
  for (auto* list : {p.heroSounds.hscream, p.heroSounds.fall, p.heroSounds.scream, p.heroSounds.rand2,
                     p.heroSounds.rand3, p.heroSounds.death})
    for (int i = 0; i < 4; ++i) list[i] = -1;
  WeaponSounds& w = p.weaponSounds;
  for (int32_t& v : w.fire) v = -1;
  for (int32_t& v : w.afire) v = -1;
  for (int32_t& v : w.single) v = -1;
  w.fireCount = w.afireCount = 0;
  for (auto& row8 : p.stepSounds)
    for (int32_t& v : row8) v = -1;
  // Has to follow the loops that set the sound entries to -1, which would otherwise wipe what it
  // loads.
  LoadHeroSounds(p, g_Models.models[size_t(modelIndex)]->secondName.c_str(), withStepSounds != 0);

  // Tools on the bones.
  ClearIndexTables(p);
  AttachPersonTools(p, permanent);

  // Bone maps of every model of the person onto the main model.
  const Model& main = *g_Models.models[size_t(modelIndex)];
  for (auto& map : p.lodBoneMaps)
    for (int32_t& v : map) v = -1;
  for (auto& map : p.boneTrackMaps)
    for (int32_t& v : map) v = -1;
  for (uint32_t i = 0; i < p.lodCount; ++i) {
    const Model* m = GetModel(p.lodModels[i]);
    if (!m) continue;
    // Maps a bone of the main model to the bone of the same name in model i. If "head" is bone 7
    // in the main model and 4 in the other, entry 7 holds 4.
    for (size_t j = 0; j < main.bones.size() && j < size_t(PERSON_BONE_SLOTS); ++j)
      p.lodBoneMaps[i][j] = GetBoneIndex(main.bones[j].name.c_str(), *m);
  }

  // The animation set: a shared one for short built-in sets and armed persons.
  bool shared = false;
  const int32_t weapon = PersonWeaponTool(p);
  // Fewer than 102 frames, or a weapon in hand, calls for a shared animation set. If none can be
  // loaded, the person falls back to the model's own animation below.
  if (main.frameCount < 102 || weapon != 0) {
    int32_t setId = 0, soundId = 0;
    // Both ids stay 0 when the person has no weapon present, and are put back to 0 when the lookup
    // fails, so a partly written result is not used.
    if (weapon != 0 && PersonWeaponPresent(p) > 0 && !CallService(g_App.tools.toolAnimation, weapon, &setId, &soundId))
      setId = soundId = 0;
    const int32_t set = LoadPersonAnimations(modelIndex, setId, soundId, slot);
    p.sharedAnimSet = set;
    if (set != -1) {
      p.sharedAnimSetTool = setId;
      p.usesSharedAnimSet = 1;
      shared = true;
    }
  }
  if (!shared) {
    for (uint32_t i = 0; i < p.lodCount; ++i) {
      const Model* m = GetModel(p.lodModels[i]);
      if (!m) continue;
      // This map runs the other way from lodBoneMaps, from a bone of model i to the main model. In
      // the "head" example entry 4 holds 7. It is filled only when no shared set is used.
      for (size_t j = 0; j < m->bones.size() && j < size_t(PERSON_BONE_SLOTS); ++j)
        p.boneTrackMaps[i][j] = GetBoneIndex(m->bones[j].name.c_str(), main);
    }
    int32_t setId = 0, soundId = 0;
    if (weapon != 0 && !CallService(g_App.tools.toolAnimation, weapon, &setId, &soundId))
      soundId = 0;
    LoadWeaponSounds(slot, weapon != 0 ? soundId : 0);
  }

  // Matrix and collider corners.
  D3DXMatrixIdentity(&p.personMatrix);
  // A reused record may still own an array sized for another model. The new one has eight corners
  // per bone, so 20 bones take 160 entries; a model without bones leaves the pointer null.
  FreeColliderCorners(p);
  p.colliderCount = int32_t(main.bones.size());
  if (p.colliderCount > 0) p.colliderCorners = new Vec3[size_t(p.colliderCount) * 8];

  // Voice, animation controller.
  LoadPersonSoundSets(slot);
  // Comes last, when the models, bone maps and animation set of the slot are in place.
  CreatePersAnimController(slot);
  return slot;
}

// The count is not lowered, so the slot remains as a gap that CreatePerson can fill. The
// controller is destroyed while the record that refers to it still exists.
void FreePerson(int32_t index) {
  if (index < 0 || index >= g_Persons.count || index >= PERSON_TABLE_SIZE) return;
  auto& p = g_Persons.persons[size_t(index)];
  if (!p) return;
  FreeColliderCorners(*p);
  if (p->animController) DestroyPersAnimController(*p);
  p.reset();
  ClearWeaponPlacement(index);
}

void SetGroupAttitude(int32_t index) {
  const Person* source = GetPerson(index);
  // Squad 0 means no squad; without this test every person outside a squad would take over the
  // attitude.
  if (!source || source->squad == 0) return;
  const int32_t squad = source->squad, attitude = source->attitude;
  for (int32_t i = 0; i < g_Persons.count && i < PERSON_TABLE_SIZE; ++i) {
    Person* p = GetPerson(i);
    // Disabled members keep their old attitude. The source is handled like the others, so nothing
    // changes for it.
    if (p && p->squad == squad && !p->disabled) p->attitude = attitude;
  }
}

bool CheckGroundAhead(const D3DXVECTOR3& direction, int32_t index) {
  const Person* p = GetPerson(index);
  if (!p) return false;
  GroundProbeBody body;
  // The direction is not normalised here, so the probe is 100 ahead only for a vector of length 1.
  // It starts 50 above the person's position, so a drop of 400 reaches 350 below it, and one of
  // 1000 reaches 950 below.
  body.position = p->position + D3DXVECTOR3(0, 50, 0) + direction * 100.0f;
  body.moveDelta = p->entityLike ? D3DXVECTOR3(0, -1000, 0) : D3DXVECTOR3(0, -400, 0);
  body.boxMin = D3DXVECTOR3(-20, 0, -20);
  body.boxMax = D3DXVECTOR3(20, 40, 20);
  return CallService(g_App.level.moveWithCollision, body, uint8_t(1), index);
}
