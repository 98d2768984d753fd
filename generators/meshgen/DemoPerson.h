#pragma once
// The demo person of the demo level: a small skinned figure with the bones the
// animation code gives roles to, its level of detail, its person file, a few
// voice sounds and the base animation set with idle (0, 8), walk (9, 7) and
// run (13).
// kavel_meshgen writes them into the demo game folder; the tests build the
// same files in their working folders.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "persons/AnimationFile.h"
#include "persons/Person.h"
#include "generators/meshgen/MeshWriter.h"
#include "generators/meshgen/PersonWriter.h"
#include "generators/meshgen/RgdWriter.h"

namespace demoperson {

constexpr const char* MESH = "models/persons/demo/figure.msh";
constexpr const char* RAGDOLL = "models/persons/demo/figure.rgd";
constexpr const char* LOD1 = "models/persons/demo/figure_l1.msh";
constexpr const char* PERSON_FILE = "persons/demo.per";
constexpr const char* HERO_WEAPON_FILE = "persons/mhero_0000.per";
constexpr const char* HERO_RIFLE_FILE = "tools/tool_9907.tol";
// Slot group 0, entry 1: the mutant hero's own weapon, which his ability set
// holds him to while he has one: his bare hands (tool 9901, the set's hands
// tool, which has no model).
constexpr const char* HERO_MUTANT_PERSON_FILE = "persons/mhero_0001.per";
constexpr const char* HERO_HANDS_FILE = "tools/tool_9901.tol";
constexpr const char* HERO_GRENADE_PERSON_FILE = "persons/mhero_0060.per";
constexpr const char* HERO_GRENADE_FILE = "tools/tool_9960.tol";
constexpr const char* HERO_MOLOTOV_PERSON_FILE = "persons/mhero_0061.per";
constexpr const char* HERO_MOLOTOV_FILE = "tools/tool_9961.tol";
constexpr const char* HERO_PLASMA_PERSON_FILE = "persons/mhero_0010.per";
// Slot group 7, entry 5 (the number key 5 of a match): the arena's rocket launcher.
constexpr const char* HERO_ROCKETS_PERSON_FILE = "persons/mhero_0075.per";
constexpr const char* HERO_ROCKETS_FILE = "tools/tool_9902.tol";
constexpr const char* HERO_PLASMA_FILE = "tools/tool_0200.tol";
// Slot group 7 (the weapon key 8): the close-up focus, past the grenades, so
// that the next-weapon key reaches it last.
constexpr const char* HERO_CLOSEUP_PERSON_FILE = "persons/mhero_0070.per";
constexpr const char* HERO_CLOSEUP_FILE = "tools/tool_0124.tol";
constexpr const char* ANIMATION = "models/animation/base/00.anm";
constexpr const char* SOUND_PATH = "sounds/persons/demo/voice.wav";
constexpr const char* SOUND_FOLDER = "sounds/persons/demo/";

struct BoneDef {
  const char* name;
  const char* parent;
  float x, y, z;  // world position at rest
  float half;     // half size of its block
};
inline const std::vector<BoneDef>& Skeleton() {
  static const std::vector<BoneDef> bones = {
      {"Bip01", "Scene Root", 0, 90, 0, 0},
      {"Bip01 Pelvis", "Bip01", 0, 90, 0, 9},
      {"Bip01 Spine", "Bip01 Pelvis", 0, 102, 0, 9},
      {"Bip01 Spine1", "Bip01 Spine", 0, 122, 0, 10},
      {"Bip01 Neck", "Bip01 Spine1", 0, 142, 0, 4},
      {"Bip01 Head", "Bip01 Neck", 0, 158, 0, 9},
      {"Bip01 L UpperArm", "Bip01 Neck", -16, 138, 0, 4},
      {"Bip01 L Forearm", "Bip01 L UpperArm", -16, 114, 0, 4},
      {"Bip01 L Hand", "Bip01 L Forearm", -16, 92, 0, 3},
      {"Bip01 R UpperArm", "Bip01 Neck", 16, 138, 0, 4},
      {"Bip01 R Forearm", "Bip01 R UpperArm", 16, 114, 0, 4},
      {"Bip01 R Hand", "Bip01 R Forearm", 16, 92, 0, 3},
      {"Bip01 L Thigh", "Bip01 Pelvis", -8, 80, 0, 6},
      {"Bip01 L Calf", "Bip01 L Thigh", -8, 45, 0, 5},
      {"Bip01 L Foot", "Bip01 L Calf", -8, 6, 3, 4},
      {"Bip01 R Thigh", "Bip01 Pelvis", 8, 80, 0, 6},
      {"Bip01 R Calf", "Bip01 R Thigh", 8, 45, 0, 5},
      {"Bip01 R Foot", "Bip01 R Calf", 8, 6, 3, 4},
  };
  return bones;
}

inline int BoneIndex(const std::string& name) {
  const auto& s = Skeleton();
  for (size_t i = 0; i < s.size(); ++i)
    if (name == s[i].name) return int(i);
  return -1;
}

// The figure's ragdoll bodies (world units, in the bone's frame): pelvis,
// chest and head, two-part arms and legs; hands and feet follow their parents.
struct RagdollDef {
  const char* bone;
  const char* parent;  // null: the root body
  uint8_t shape;       // 0 box, 3 sphere
  D3DXVECTOR3 offset, box;
  float radius, mass;
};
inline const std::vector<RagdollDef>& RagdollBodies() {
  static const std::vector<RagdollDef> bodies = {
      {"Bip01 Pelvis", nullptr, 0, {0, 0, 0}, {12, 8, 8}, 0, 12},
      {"Bip01 Spine1", "Bip01 Pelvis", 0, {0, 10, 0}, {13, 10, 8}, 0, 18},
      {"Bip01 Head", "Bip01 Spine1", 3, {0, 6, 0}, {0, 0, 0}, 10, 5},
      {"Bip01 L UpperArm", "Bip01 Spine1", 0, {0, -12, 0}, {3.5f, 11, 3.5f}, 0, 3},
      {"Bip01 L Forearm", "Bip01 L UpperArm", 0, {0, -11, 0}, {3, 10, 3}, 0, 2},
      {"Bip01 R UpperArm", "Bip01 Spine1", 0, {0, -12, 0}, {3.5f, 11, 3.5f}, 0, 3},
      {"Bip01 R Forearm", "Bip01 R UpperArm", 0, {0, -11, 0}, {3, 10, 3}, 0, 2},
      {"Bip01 L Thigh", "Bip01 Pelvis", 0, {0, -17, 0}, {5.5f, 16, 5.5f}, 0, 8},
      {"Bip01 L Calf", "Bip01 L Thigh", 0, {0, -19, 0}, {4.5f, 18, 4.5f}, 0, 5},
      {"Bip01 R Thigh", "Bip01 Pelvis", 0, {0, -17, 0}, {5.5f, 16, 5.5f}, 0, 8},
      {"Bip01 R Calf", "Bip01 R Thigh", 0, {0, -19, 0}, {4.5f, 18, 4.5f}, 0, 5},
  };
  return bodies;
}

// The ragdoll settings beside the figure: every body starts at its bone's rest
// place; each child hangs on its parent by a joint at the child bone with the
// linear motions locked and twist and swings limited (radians). Hips and knees
// are hinges: their joint axis is turned (roll 90 degrees) from down the bone
// to across the body, so that the twist is the bend: a knee folds the calf
// back up to 2.3 and barely straightens past the line, a hip swings the thigh
// forward up to 1.6 and back 0.4, and the swings (sideways, about the bone)
// stay small. With the same narrow cone everywhere the legs could not give
// way, and a killed figure stood on them for two seconds.
inline std::vector<uint8_t> RagdollSettingsFile() {
  std::vector<rgdwriter::Record> records;
  for (const RagdollDef& d : RagdollBodies()) {
    const BoneDef& bone = Skeleton()[size_t(BoneIndex(d.bone))];
    rgdwriter::Record r;
    r.bone = BoneIndex(d.bone);
    r.motions = {0, 0, 0, 1, 1, 1};
    r.twistHigh.value = 0.5f, r.twistLow.value = -0.5f;
    r.swing1.value = 0.7f, r.swing2.value = 0.7f;
    if (std::strstr(d.bone, "Calf")) {
      r.angles = D3DXVECTOR3(0, 0, 90);
      r.twistLow.value = -2.3f, r.twistHigh.value = 0.1f;
      r.swing1.value = 0.1f, r.swing2.value = 0.1f;
    } else if (std::strstr(d.bone, "Thigh")) {
      r.angles = D3DXVECTOR3(0, 0, 90);
      r.twistLow.value = -0.4f, r.twistHigh.value = 1.6f;
      r.swing1.value = 0.5f, r.swing2.value = 0.3f;
    }
    r.anchor = D3DXVECTOR3(bone.x, bone.y, bone.z) * 0.01f;
    r.damageFactor = std::strstr(d.bone, "Head") ? 3.0f : 1.0f;
    D3DXMatrixTranslation(&r.pose, bone.x, bone.y, bone.z);
    records.push_back(r);
  }
  return rgdwriter::Write(records);
}

// The face on the head block's +x side: two round eyes (12-sided, bound to
// the head bone) standing just in front of the side's skin, one per eye
// group. The eye pass takes their triangles out of the model and draws them
// with the eye texture ("textures/glaz.bmp", an eyeball with its iris and
// pupil) projected along x, one picture per eye: the group's texture scale is
// 1 / the eye's width, and its centre offset (end - origin) brings the eye's
// centre to the texture's middle (the pass scales about 0.5, so a point goes
// to u, v = 0.5 where z, y plus the offset are 0.5). The gaze shifts the
// picture by up to half a unit, so iris and pupil move within the eyeball.
constexpr float EYE_RADIUS = 3.0f;    // of the polygon's corners
constexpr float EYE_HEIGHT = 2.0f;    // of the centres above the head's middle
constexpr float EYE_SPACING = 5.0f;   // of each centre from the side's middle
constexpr float EYE_STANDOFF = 0.3f;  // in front of the skin, clear of its depth
constexpr int EYE_CORNERS = 12;

inline void AddEyes(meshwriter::Mesh& m, const BoneDef& head, uint16_t bone) {
  const float x = head.x + head.half + EYE_STANDOFF;
  for (int g = 0; g < 2; ++g) {
    const D3DXVECTOR3 centre(x, head.y + EYE_HEIGHT, head.z + (g == 0 ? -EYE_SPACING : EYE_SPACING));
    const uint16_t base = uint16_t(m.positions.size());
    const uint16_t firstFace = uint16_t(m.triangles.size() / 3);
    for (int k = 0; k < EYE_CORNERS; ++k) {
      // Counter-clockwise as seen from +x (y toward z), as the cube's faces.
      const float a = 6.2831853f * float(k) / float(EYE_CORNERS);
      const float cy = std::cos(a), cz = std::sin(a);
      m.positions.push_back(centre + D3DXVECTOR3(0, cy, cz) * EYE_RADIUS);
      m.normals.push_back(D3DXVECTOR3(1, 0, 0));
      m.uvs.push_back({0.5f + 0.5f * cz, 0.5f + 0.5f * cy});
      m.weights.push_back({uint16_t(base + k), {{bone, 1.0f}}});
    }
    meshwriter::EffectSurface& eye = m.effectSurfaces[size_t(g)];
    eye.used = 1;
    eye.listB.clear();
    for (int k = 1; k + 1 < EYE_CORNERS; ++k) {
      // A fan, each triangle taken in reverse as the cube's are.
      for (int c : {0, k + 1, k}) m.triangles.push_back(uint16_t(base + c));
      eye.listB.push_back(uint16_t(firstFace + k - 1));
    }
    eye.b = uint16_t(eye.listB.size());
    eye.a = uint16_t(3 * eye.listB.size());
    eye.c = 0;
    eye.points.assign(eye.a, D3DXVECTOR3(0, 0, 0));  // the record's vertex-count array
    eye.origin = centre - D3DXVECTOR3(0.5f, 0.5f, 0.5f);
    eye.end = D3DXVECTOR3(0, 0, 0);
    eye.textureScale = 1.0f / (2.0f * EYE_RADIUS);
  }
}

// The figure: one block per bone, every vertex bound to its bone alone.
// `detail` 0 is the full figure; the level of detail drops the hands and feet.
inline meshwriter::Mesh Figure(int detail = 0) {
  meshwriter::Mesh m;
  const auto& skeleton = Skeleton();
  const meshwriter::Mesh cube = meshwriter::Cube(1.0f);
  m.frameCount = 1;
  m.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1)};
  for (size_t b = 0; b < skeleton.size(); ++b) {
    const BoneDef& d = skeleton[b];
    meshwriter::Bone bone;
    bone.name = d.name;
    bone.parentName = d.parent;
    D3DXMatrixTranslation(&bone.offsetMatrix, -d.x, -d.y, -d.z);
    D3DXMatrixTranslation(&bone.bindMatrix, d.x, d.y, d.z);
    const int parent = BoneIndex(d.parent);
    const D3DXVECTOR3 local = parent < 0
                                  ? D3DXVECTOR3(d.x, d.y, d.z)
                                  : D3DXVECTOR3(d.x - skeleton[size_t(parent)].x, d.y - skeleton[size_t(parent)].y,
                                                d.z - skeleton[size_t(parent)].z);
    m.positionKeys.push_back(local);
    bone.positionKeyIndex = {int32_t(b)};
    bone.rotationKeyIndex = {0};
    const bool small = std::strstr(d.name, "Hand") || std::strstr(d.name, "Foot");
    if (d.half > 0 && !(detail > 0 && small)) {
      const uint16_t base = uint16_t(m.positions.size());
      for (size_t v = 0; v < cube.positions.size(); ++v) {
        m.positions.push_back(cube.positions[v] * d.half + D3DXVECTOR3(d.x, d.y, d.z));
        m.normals.push_back(cube.normals[v]);
        m.uvs.push_back(cube.uvs[v]);
        m.weights.push_back({uint16_t(base + v), {{uint16_t(b), 1.0f}}});
      }
      for (uint16_t t : cube.triangles) m.triangles.push_back(uint16_t(base + t));
      if (detail == 0 && std::strcmp(d.name, "Bip01 Head") == 0) AddEyes(m, d, uint16_t(b));
      // The collider is the bone's cube where the mesh has it (the figure's
      // space); the bone's skinning carries it along as it carries the cube.
      bone.colliderEnabled = 1;
      bone.colliderOffset = D3DXVECTOR3(d.x, d.y, d.z);
      bone.colliderHalfExtents = D3DXVECTOR3(d.half, d.half, d.half);
    }
    for (const RagdollDef& r : RagdollBodies()) {
      if (detail > 0 || std::strcmp(r.bone, d.name) != 0) continue;
      bone.ragdollBody = 1;
      bone.ragdollShape = r.shape;
      bone.ragdollOffset = r.offset;
      bone.ragdollBox = r.box;
      bone.ragdollRadius = r.radius;
      bone.ragdollMass = r.mass;
      bone.ragdollParent = r.parent ? BoneIndex(r.parent) : -1;
      bone.ragdollHasParent = r.parent ? 1 : 0;
    }
    m.bones.push_back(bone);
  }
  m.motions[0] = {0, 0, 0, 1, 0, 1, 0};
  m.texture = "textures/models/figure.dds";
  meshwriter::Box body;
  body.halfSize = D3DXVECTOR3(30, 85, 30);
  body.centre = D3DXVECTOR3(0, 85, 0);
  m.boxes.push_back(body);
  return m;
}

// The base set's rotation key of the right hand in every frame.
constexpr int32_t HAND_TURN_KEY = 5;

// The base set's frames of the one-shot use (the right arm raised between
// its first and last frame) and of the aiming stance (both arms forward).
constexpr uint32_t USE_FIRST_FRAME = 62, USE_LAST_FRAME = 69;
constexpr uint32_t AIM_FIRST_FRAME = 70, AIM_LAST_FRAME = 71;
// The motions: the use of an object (a lever's "person_motion") and the
// aiming stance a person takes from the second base (128 + 98).
constexpr uint32_t USE_MOTION = 1;
constexpr uint32_t AIM_STANCE_MOTION = 226;

// The rotation key of the base set's bone `name` in frame f of the use or the
// aiming stance, or -1 where those frames leave the bone as it is.
inline int32_t UseOrAimKey(const std::string& name, uint32_t f) {
  const bool rightArm = name == "Bip01 R UpperArm", leftArm = name == "Bip01 L UpperArm";
  if (f > USE_FIRST_FRAME && f < USE_LAST_FRAME && rightArm) return 3;
  if (f >= AIM_FIRST_FRAME && f <= AIM_LAST_FRAME && (rightArm || leftArm)) return 4;
  return -1;
}

// The base animation set: idle frames 0..9, walk 10..29, run 30..45.
inline AnimationSet BaseAnimations() {
  AnimationSet set;
  const auto& skeleton = Skeleton();
  // Frames 46.. hold the weapon motions: draw, put away, fire, reload; then
  // the use and the aiming stance.
  const uint32_t frames = AIM_LAST_FRAME + 1;
  set.frameCount = frames;
  auto swing = [](float degrees) {
    D3DXQUATERNION q;
    const float r = degrees * 0.017453292f / 2.0f;
    q.x = std::sin(r), q.y = 0, q.z = 0, q.w = std::cos(r);
    return q;
  };
  // Key 5 turns the right hand a quarter about the vertical: its z axis, the
  // axis of the tools it holds (the rifle's barrel, the muzzle's offset), then
  // points ahead (+x) instead of to the figure's left.
  const float quarter = 0.7853982f;  // half of the quarter turn
  set.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1),
                      swing(20),
                      swing(-20),
                      swing(35),
                      swing(-35),
                      D3DXQUATERNION(0, std::sin(quarter), 0, std::cos(quarter))};
  for (size_t b = 0; b < skeleton.size(); ++b) {
    const BoneDef& d = skeleton[b];
    const int parent = BoneIndex(d.parent);
    set.positionKeys.push_back(parent < 0
                                   ? D3DXVECTOR3(d.x, d.y, d.z)
                                   : D3DXVECTOR3(d.x - skeleton[size_t(parent)].x, d.y - skeleton[size_t(parent)].y,
                                                 d.z - skeleton[size_t(parent)].z));
  }
  for (size_t b = 0; b < skeleton.size(); ++b) {
    AnimTrack t;
    t.boneName = skeleton[b].name;
    const std::string n = t.boneName;
    const bool left = n.find(" L ") != std::string::npos, right = n.find(" R ") != std::string::npos;
    const bool limb = n.find("Thigh") != std::string::npos || n.find("UpperArm") != std::string::npos;
    const bool weaponHand = n == "Bip01 R Hand";
    for (uint32_t f = 0; f < frames; ++f) {
      t.positionKeyIndex.push_back(int32_t(b));
      int32_t rotation = weaponHand ? HAND_TURN_KEY : 0;
      if (limb && (left || right) && f >= 10 && f < 46) {
        const bool run = f >= 30;
        const uint32_t phase = run ? (f - 30) / 8 : (f - 10) / 10;  // which half of the stride
        const bool forward = (phase % 2 == 0) == left;
        // Arms swing against the legs.
        const bool arm = n.find("UpperArm") != std::string::npos;
        rotation = (forward != arm) ? (run ? 3 : 1) : (run ? 4 : 2);
      }
      if (UseOrAimKey(n, f) != -1) rotation = UseOrAimKey(n, f);
      t.rotationKeyIndex.push_back(rotation);
    }
    t.present = 1;
    set.tracks.push_back(t);
  }
  set.trackCount = uint32_t(set.tracks.size());
  set.rotationKeyCount = uint32_t(set.rotationKeys.size());
  set.positionKeyCount = uint32_t(set.positionKeys.size());
  auto motion = [](float first, float last, float loop, float rate) {
    MotionEntry e;
    e.firstFrame = first, e.lastFrame = last, e.loopFrame = loop, e.rate = rate, e.present = 1;
    return e;
  };
  set.motions[0] = motion(0, 9, 0, 0.5f);
  set.motions[9] = motion(10, 29, 10, 1.0f);
  set.motions[13] = motion(30, 45, 30, 1.5f);
  // The hero's walk and idle where entities drive the persons (game mode 2).
  set.motions[7] = set.motions[9];
  set.motions[8] = set.motions[0];
  // The hero's weapon motions, each going on with the base motion: draw 96,
  // put away 97, fire 98 (its shot at event 1) and reload 124 (the magazine is
  // filled at event 2).
  auto oneShot = [&](float first, float last, float rate) {
    MotionEntry e = motion(first, last, -1, rate);
    e.nextOffset = 0;
    return e;
  };
  set.motions[96] = oneShot(46, 47, 0.5f);
  set.motions[97] = oneShot(48, 49, 0.5f);
  set.motions[98] = oneShot(50, 53, 1.0f);
  set.motions[124] = oneShot(54, 61, 0.5f);
  // The one-shot use of an object, going on with the base motion; the second
  // base's idle (as the first's) and its aiming stance, held until the aim
  // is cleared.
  set.motions[USE_MOTION] = oneShot(float(USE_FIRST_FRAME), float(USE_LAST_FRAME), 0.5f);
  set.motions[128] = set.motions[0];
  set.motions[AIM_STANCE_MOTION] = motion(float(AIM_FIRST_FRAME), float(AIM_LAST_FRAME), float(AIM_FIRST_FRAME), 0.5f);
  // Code 1 is the shot (or, without a weapon, the hand hit): it marks the fire
  // motion alone. On the walk and run frames it would make every armed walker
  // fire (and the hero reload an empty magazine) at each stride.
  set.eventCodes.assign(frames, 0);
  set.eventCodes[51] = 1;
  set.eventCodes[60] = 2;
  return set;
}

// The demo person file's record.
inline std::unique_ptr<Person> DemoRecord() {
  auto p = std::make_unique<Person>();
  std::strcpy(p->modelFile, MESH);
  p->group = 1;
  p->startHealth = 100;
  p->aiRange1 = 20;
  p->aiRange2 = 10;
  p->viewAngle = 120;
  p->aiRange3 = 30;
  p->aiRange4 = 5;
  p->ownReach = 80;
  p->ownDamageBase = 10;
  p->ownDamageSpread = 2;
  std::strcpy(p->soundPath, SOUND_PATH);
  p->soundRange = 40;
  for (ExtraModel& e : p->extraModels) e.modelIndex = -1;
  return p;
}

// A short 16-bit mono wave of a tone.
inline std::string Tone(int frames = 2205, double hz = 440.0) {
  auto put16 = [](std::string& s, uint16_t v) { s.push_back(char(v & 0xFF)), s.push_back(char(v >> 8)); };
  auto put32 = [&](std::string& s, uint32_t v) { put16(s, uint16_t(v & 0xFFFF)), put16(s, uint16_t(v >> 16)); };
  std::string data;
  for (int i = 0; i < frames; ++i) put16(data, uint16_t(int16_t(8000 * std::sin(i * hz * 6.2831853 / 22050))));
  std::string w = "RIFF";
  put32(w, uint32_t(36 + data.size()));
  w += "WAVEfmt ";
  put32(w, 16), put16(w, 1), put16(w, 1), put32(w, 22050), put32(w, 44100), put16(w, 2), put16(w, 16);
  w += "data";
  put32(w, uint32_t(data.size()));
  return w + data;
}

// Every file of the demo person: name -> bytes.
inline std::map<std::string, std::string> Files() {
  std::map<std::string, std::string> files;
  auto bytes = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  files[MESH] = bytes(meshwriter::Write(Figure(0)));
  files[LOD1] = bytes(meshwriter::Write(Figure(1)));
  files[RAGDOLL] = bytes(RagdollSettingsFile());
  files[ANIMATION] = bytes(WriteAnimationFile(BaseAnimations()));
  // The demo person is the level's hero: the player's keys drive it.
  auto hero = DemoRecord();
  hero->heroInput = 1;
  files[PERSON_FILE] = bytes(personwriter::Write(*hero, personwriter::DESCRIPTION_LENGTH));
  // The hero's first weapon slot: the demo figure holding the hero's rifle.
  std::strcpy(hero->attachRightHand, HERO_RIFLE_FILE);
  files[HERO_WEAPON_FILE] = bytes(personwriter::Write(*hero, personwriter::DESCRIPTION_LENGTH));
  // Slot group 0's entry 1: the same figure with the mutant hero's bare hands
  // (nothing drawn in them). No level lists it, so the plain hero's keys never
  // reach it.
  std::strcpy(hero->attachRightHand, HERO_HANDS_FILE);
  files[HERO_MUTANT_PERSON_FILE] = bytes(personwriter::Write(*hero, personwriter::DESCRIPTION_LENGTH));
  // Slot group 6 (the number key 7): the demo figure holding the hero's grenade.
  std::strcpy(hero->attachRightHand, HERO_GRENADE_FILE);
  files[HERO_GRENADE_PERSON_FILE] = bytes(personwriter::Write(*hero, personwriter::DESCRIPTION_LENGTH));
  // Slot group 6's second entry (the number key 7 pressed again): the hero's molotov.
  std::strcpy(hero->attachRightHand, HERO_MOLOTOV_FILE);
  files[HERO_MOLOTOV_PERSON_FILE] = bytes(personwriter::Write(*hero, personwriter::DESCRIPTION_LENGTH));
  // Slot group 1 (the number key 2): the demo figure holding the plasma gun.
  std::strcpy(hero->attachRightHand, HERO_PLASMA_FILE);
  files[HERO_PLASMA_PERSON_FILE] = bytes(personwriter::Write(*hero, personwriter::DESCRIPTION_LENGTH));
  // Slot group 7 (the weapon key 8): the demo figure holding the close-up focus.
  std::strcpy(hero->attachRightHand, HERO_CLOSEUP_FILE);
  files[HERO_CLOSEUP_PERSON_FILE] = bytes(personwriter::Write(*hero, personwriter::DESCRIPTION_LENGTH));
  // Slot group 7's entry 5 (a match's number key 5): the hero's rocket launcher,
  // taken from the arena.
  std::strcpy(hero->attachRightHand, HERO_ROCKETS_FILE);
  files[HERO_ROCKETS_PERSON_FILE] = bytes(personwriter::Write(*hero, personwriter::DESCRIPTION_LENGTH));
  // Its voice: four variants of every situation's sound (PersonSoundPattern),
  // each a short tone of its own pitch; the person's sound sets load up to four.
  static const char* const kVoice[] = {"move", "move_fast", "attack", "jump", "attack_h", "stop_idle", "alarm",
                                       "finding", "see_player", "spot_player", "zahl", "pain", "death", "arest"};
  double pitch = 180;
  for (const char* situation : kVoice)
    for (int n = 0; n < 4; ++n, pitch *= 1.02) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%s_%02d.wav", SOUND_FOLDER, situation, n);
      files[name] = Tone(std::strcmp(situation, "death") == 0 ? 4410 : 2205, pitch);
    }
  return files;
}

// The soldier of the demo level: the demo figure in its own uniform (the
// texture "textures/models/soldier.dds" that kavel_datagen writes, a green
// nothing else uses), idle where the scene puts it.
constexpr const char* SOLDIER_MESH = "models/persons/soldier/soldier.msh";
constexpr const char* SOLDIER_RAGDOLL = "models/persons/soldier/soldier.rgd";
constexpr const char* SOLDIER_FILE = "persons/soldier.per";
constexpr const char* SOLDIER_TEXTURE = "textures/models/soldier.dds";

constexpr const char* SOLDIER_ANIMATION = "models/animation/soldier/00.anm";
constexpr const char* SOLDIER_SOUND_FOLDER = "sounds/persons/soldier/";

// The clips of the soldiers' entity mapping, four frames each from frame 46 on
// (after the base set's frames). The root bone "tag_origin" walks 5 units a
// frame along the clip's direction (forward is the model's +x, left +z) and
// turns 90 degrees over a turn clip; it stands still in every other clip.
enum SoldierRoot { ROOT_STILL, ROOT_FORWARD, ROOT_BACKWARD, ROOT_LEFT, ROOT_RIGHT, ROOT_TURN_LEFT, ROOT_TURN_RIGHT };
struct SoldierClip {
  uint32_t id;
  SoldierRoot root;
  bool loops;
};
inline const std::vector<SoldierClip>& SoldierClips() {
  static const std::vector<SoldierClip> clips = {
      {20, ROOT_STILL, false},   {21, ROOT_STILL, false},     {22, ROOT_STILL, false},  // idles, put away
      {23, ROOT_STILL, false},   {24, ROOT_TURN_LEFT, false}, {25, ROOT_TURN_RIGHT, false}, {26, ROOT_FORWARD, true},
      {27, ROOT_BACKWARD, true}, {28, ROOT_LEFT, true},       {29, ROOT_RIGHT, true},       {30, ROOT_FORWARD, true},
      {31, ROOT_STILL, false},                                                          // run, reload
      {32, ROOT_STILL, false},   {33, ROOT_STILL, false},     {34, ROOT_STILL, false},  // gesture, look-out, hide
      {35, ROOT_STILL, false},   {36, ROOT_STILL, false},     {37, ROOT_STILL, false},      {38, ROOT_STILL, false},
  };
  return clips;
}
constexpr uint32_t SOLDIER_CLIP_FRAMES = 4;
constexpr uint32_t SOLDIER_FIRST_CLIP_FRAME = 46;

// The soldier's figure: the demo figure with the root "tag_origin", a bone of
// its own that no vertex is bound to, naming the soldiers' animation set.
inline meshwriter::Mesh SoldierFigure() {
  meshwriter::Mesh figure = Figure(0);
  figure.texture = SOLDIER_TEXTURE;
  figure.animationFileName = SOLDIER_ANIMATION;
  meshwriter::Bone origin;
  origin.name = "tag_origin";
  origin.parentName = "Scene Root";
  D3DXMatrixIdentity(&origin.offsetMatrix);
  D3DXMatrixIdentity(&origin.bindMatrix);
  figure.positionKeys.push_back(D3DXVECTOR3(0, 0, 0));
  origin.positionKeyIndex = {int32_t(figure.positionKeys.size() - 1)};
  origin.rotationKeyIndex = {0};
  figure.bones.push_back(origin);
  return figure;
}

// The soldiers' set: the base set (its motions stay) with a "tag_origin" track
// and the clips of SoldierClips.
inline AnimationSet SoldierAnimations() {
  AnimationSet set = BaseAnimations();
  const auto& clips = SoldierClips();
  const uint32_t clipsEnd = SOLDIER_FIRST_CLIP_FRAME + uint32_t(clips.size()) * SOLDIER_CLIP_FRAMES;
  // After the clips, the aiming stance's frames (the soldiers take it; they
  // use no objects).
  const uint32_t aimFirst = clipsEnd, frames = clipsEnd + (AIM_LAST_FRAME - AIM_FIRST_FRAME + 1);
  for (AnimTrack& t : set.tracks) {
    const int32_t still = t.boneName == "Bip01 R Hand" ? HAND_TURN_KEY : 0;
    t.positionKeyIndex.resize(frames, t.positionKeyIndex.back());
    t.rotationKeyIndex.resize(frames, still);
    // The clips' frames hold the figure still (the base set's use and aiming
    // frames lie among them).
    for (uint32_t f = USE_FIRST_FRAME; f <= AIM_LAST_FRAME; ++f) t.rotationKeyIndex[f] = still;
    for (uint32_t f = aimFirst; f < frames; ++f) {
      const int32_t key = UseOrAimKey(t.boneName, AIM_FIRST_FRAME + (f - aimFirst));
      if (key != -1) t.rotationKeyIndex[f] = key;
    }
  }
  set.motions[USE_MOTION] = MotionEntry();
  set.motions[AIM_STANCE_MOTION].firstFrame = set.motions[AIM_STANCE_MOTION].loopFrame = float(aimFirst);
  set.motions[AIM_STANCE_MOTION].lastFrame = float(frames - 1);
  AnimTrack origin;
  origin.boneName = "tag_origin";
  origin.present = 1;
  origin.positionKeyIndex.assign(frames, int32_t(set.positionKeys.size()));
  origin.rotationKeyIndex.assign(frames, 0);
  set.positionKeys.push_back(D3DXVECTOR3(0, 0, 0));
  auto turn = [](float degrees) {
    const float r = degrees * 0.017453292f / 2.0f;
    return D3DXQUATERNION(0, std::sin(r), 0, std::cos(r));
  };
  for (size_t c = 0; c < clips.size(); ++c) {
    const SoldierClip& clip = clips[c];
    const uint32_t first = SOLDIER_FIRST_CLIP_FRAME + uint32_t(c) * SOLDIER_CLIP_FRAMES;
    for (uint32_t k = 0; k < SOLDIER_CLIP_FRAMES; ++k) {
      const float step = 5.0f * float(k);
      D3DXVECTOR3 at(0, 0, 0);
      if (clip.root == ROOT_FORWARD) at.x = step;
      if (clip.root == ROOT_BACKWARD) at.x = -step;
      if (clip.root == ROOT_LEFT) at.z = step;
      if (clip.root == ROOT_RIGHT) at.z = -step;
      if (at.x != 0 || at.z != 0) {
        set.positionKeys.push_back(at);
        origin.positionKeyIndex[first + k] = int32_t(set.positionKeys.size() - 1);
      }
      if (clip.root == ROOT_TURN_LEFT || clip.root == ROOT_TURN_RIGHT) {
        const float degrees = 90.0f * float(k) / float(SOLDIER_CLIP_FRAMES - 1);
        set.rotationKeys.push_back(turn(clip.root == ROOT_TURN_LEFT ? -degrees : degrees));
        origin.rotationKeyIndex[first + k] = int32_t(set.rotationKeys.size() - 1);
      }
    }
    MotionEntry e;
    e.firstFrame = float(first);
    e.lastFrame = float(first + SOLDIER_CLIP_FRAMES - 1);
    e.loopFrame = clip.loops ? float(first) : -1.0f;
    e.rate = 0.25f;
    e.present = 1;
    set.motions[clip.id] = e;
  }
  set.tracks.push_back(origin);
  set.frameCount = frames;
  set.trackCount = uint32_t(set.tracks.size());
  set.rotationKeyCount = uint32_t(set.rotationKeys.size());
  set.positionKeyCount = uint32_t(set.positionKeys.size());
  set.eventCodes.resize(frames, 0);
  // Code 12 switches a soldier's own emitter on (a soldier without one has
  // none to switch): early in the idle, walk and run and in every clip, away
  // from the fire and reload frames whose codes it must not hide.
  for (const uint32_t f : {1u, 11u, 31u}) set.eventCodes[f] = 12;
  for (size_t c = 0; c < clips.size(); ++c) {
    const uint32_t f = SOLDIER_FIRST_CLIP_FRAME + uint32_t(c) * SOLDIER_CLIP_FRAMES + 1;
    if (f > 61) set.eventCodes[f] = 12;  // the weapon motions' frames end at 61
  }
  return set;
}

inline std::map<std::string, std::string> SoldierFiles() {
  std::map<std::string, std::string> files;
  auto bytes = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  const meshwriter::Mesh figure = SoldierFigure();
  files[SOLDIER_ANIMATION] = bytes(WriteAnimationFile(SoldierAnimations()));
  // The soldiers' footsteps, look-out call and situational sounds.
  const struct {
    const char* name;
    double hz;
  } tones[] = {{"step.wav", 180}, {"lookout.wav", 520}, {"patrol.wav", 300}, {"pain.wav", 250}, {"death.wav", 200}};
  for (const auto& t : tones) files[std::string(SOLDIER_SOUND_FOLDER) + t.name] = Tone(2205, t.hz);
  files[SOLDIER_MESH] = bytes(meshwriter::Write(figure));
  files[SOLDIER_RAGDOLL] = bytes(RagdollSettingsFile());
  // Set active: a person without it is passed by every shot and blast.
  auto record = DemoRecord();
  std::strcpy(record->modelFile, SOLDIER_MESH);
  record->group = 2;
  record->active = 1;
  files[SOLDIER_FILE] = bytes(personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH));
  return files;
}

// The two AI soldiers of the demo level: the demo figure as persons of type 10
// whose entities start enabled; soldier_b names its per-level description.
constexpr const char* SOLDIER_A_FILE = "persons/soldier_a.per";
constexpr const char* SOLDIER_B_FILE = "persons/soldier_b.per";
constexpr const char* SOLDIER_B_LEVEL_DESCRIPTION = "guard_b.xml";
constexpr const char* SOLDIER_C_FILE = "persons/soldier_c.per";
// Soldier C's own emitter (slot 2, the one its motions' codes 11 and 12 switch).
constexpr const char* SOLDIER_C_EMITTER = "emitters/soldier_smoke.emt";
// The demo robot of room C: the soldier figure (its head bone "Bip01 Head").
constexpr const char* ROBOT_FILE = "persons/robot.per";
constexpr const char* HELI_FILE = "persons/heli.per";
constexpr const char* CIVILIAN_FILE = "persons/civilian.per";
constexpr const char* BRAWLER_FILE = "persons/brawler.per";
constexpr const char* SENTRY_FILE = "persons/sentry.per";
constexpr const char* COMPANION_FILE = "persons/companion.per";
// The vehicle yard's crate thrower (persons/yard_thrower.xml beside it) and
// his figure: the soldier's, with the hand's attachment bone of the clips'
// mesh commands ("Bip01 R Finger22", at the right hand's palm) appended.
constexpr const char* YARD_THROWER_FILE = "persons/yard_thrower.per";
constexpr const char* YARD_THROWER_MESH = "models/persons/thrower/figure.msh";
constexpr const char* YARD_THROWER_RAGDOLL = "models/persons/thrower/figure.rgd";

// The demo figure as an AI soldier: the soldier mesh, person type 10, its
// entity enabled from the start.
inline auto AiSoldierRecord() {
  auto record = DemoRecord();
  std::strcpy(record->modelFile, SOLDIER_MESH);
  PersonType(*record) = 10;
  record->active = 1;
  return record;
}

inline std::map<std::string, std::string> AiSoldierFiles() {
  std::map<std::string, std::string> files;
  auto record = AiSoldierRecord();
  const auto a = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
  files[SOLDIER_A_FILE] = std::string(a.begin(), a.end());
  std::strcpy(record->technicalName, SOLDIER_B_LEVEL_DESCRIPTION);
  const auto b = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
  files[SOLDIER_B_FILE] = std::string(b.begin(), b.end());
  // The fighting soldier of room A: soldier A's record (its description is
  // named by its own file) with the persons' rifle (tool 1) in its right hand.
  std::strcpy(record->technicalName, "");
  std::strcpy(record->attachRightHand, "tools/tool_0001.tol");
  std::strcpy(record->emitterFiles[2], SOLDIER_C_EMITTER);
  const auto c = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
  files[SOLDIER_C_FILE] = std::string(c.begin(), c.end());
  std::strcpy(record->attachRightHand, "");
  std::strcpy(record->emitterFiles[2], "");
  // The robot: soldier A's record too (its description is persons/robot.xml).
  files[ROBOT_FILE] = files[SOLDIER_A_FILE];
  // The helicopter over room B: soldier A's record too (persons/heli.xml).
  files[HELI_FILE] = files[SOLDIER_A_FILE];
  // The persons the level's AI content adds (each description beside its file):
  // room A's worker, room B's sentry and the hero's companion with soldier A's
  // record (no rifle), room B's brawler with soldier C's (the rifle in hand).
  for (const char* file : {CIVILIAN_FILE, SENTRY_FILE, COMPANION_FILE}) files[file] = files[SOLDIER_A_FILE];
  files[BRAWLER_FILE] = files[SOLDIER_C_FILE];
  // The yard's crate thrower: soldier A's record, empty-handed (the crate his
  // clips put in his hand is no tool), on his own figure.
  std::strcpy(record->technicalName, "");
  std::strcpy(record->modelFile, YARD_THROWER_MESH);
  const auto thrower = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
  files[YARD_THROWER_FILE] = std::string(thrower.begin(), thrower.end());
  meshwriter::Mesh figure = SoldierFigure();
  meshwriter::Bone finger;
  finger.name = "Bip01 R Finger22";
  finger.parentName = "Bip01 R Hand";
  const D3DXVECTOR3 palm(16, 86, 4), hand(16, 92, 0);
  D3DXMatrixTranslation(&finger.offsetMatrix, -palm.x, -palm.y, -palm.z);
  D3DXMatrixTranslation(&finger.bindMatrix, palm.x, palm.y, palm.z);
  figure.positionKeys.push_back(palm - hand);
  finger.positionKeyIndex = {int32_t(figure.positionKeys.size() - 1)};
  finger.rotationKeyIndex = {0};
  figure.bones.push_back(finger);
  const auto mesh = meshwriter::Write(figure);
  files[YARD_THROWER_MESH] = std::string(mesh.begin(), mesh.end());
  const auto ragdoll = RagdollSettingsFile();
  files[YARD_THROWER_RAGDOLL] = std::string(ragdoll.begin(), ragdoll.end());
  return files;
}

// The floating person of room A: the demo figure as a person of kind 42
// (the person file's group value), which hovers where the scene puts it.
constexpr const char* FLOATER_FILE = "persons/floater.per";
constexpr int32_t FLOATER_KIND = 42;

inline std::map<std::string, std::string> FloaterFiles() {
  auto record = DemoRecord();
  record->group = FLOATER_KIND;
  record->active = 1;
  const auto bytes = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
  return {{FLOATER_FILE, std::string(bytes.begin(), bytes.end())}};
}

// The turret persons of room C: the demo figure as persons of kind 43 (an
// aiming beam) and 44 (a flamethrower), reaching 600 units within a 120
// degree view.
constexpr const char* TURRET_BEAM_FILE = "persons/turret_beam.per";
constexpr const char* TURRET_FLAME_FILE = "persons/turret_flame.per";

inline std::map<std::string, std::string> TurretPersonFiles() {
  std::map<std::string, std::string> files;
  for (const auto& [file, kind] : {std::pair<const char*, int32_t>{TURRET_BEAM_FILE, 43}, {TURRET_FLAME_FILE, 44}}) {
    auto record = DemoRecord();
    record->group = kind;
    record->active = 1;
    record->aiRange1 = 6;
    record->viewAngle = 120;
    const auto bytes = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
    files[file] = std::string(bytes.begin(), bytes.end());
  }
  return files;
}

// The gunner of room B: the demo figure of kind 2 (the soldiers' group,
// hostile to the hero, so armed) and type 0, so no AI entity drives it and
// the person combat does. It sees 500 ahead (the helicopter hovering over room B stays
// beyond) and hears within 300. It holds the rifle (tool 1) in its right hand
// and keeps to the relaxed stance, the only one whose fire motion the demo
// figure has.
constexpr const char* GUNNER_FILE = "persons/gunner.per";
constexpr const char* GUNNER_RIFLE_FILE = "tools/tool_0001.tol";
// The needle gunner of room B: the gunner's record with the needle gun
// (tool 202), whose shots are needles.
constexpr const char* NEEDLE_GUNNER_FILE = "persons/needle_gunner.per";
constexpr const char* NEEDLE_GUN_FILE = "tools/tool_0202.tol";
constexpr int32_t GUNNER_KIND = 2;

inline std::map<std::string, std::string> GunnerFiles() {
  auto record = DemoRecord();
  record->group = GUNNER_KIND;
  record->active = 1;
  record->aiRange2 = 5;
  record->aiRange3 = 3;
  std::strcpy(record->attachRightHand, GUNNER_RIFLE_FILE);
  record->baseLocked = 1;
  const auto bytes = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
  // The needle gunner: the gunner with the needle gun in its right hand,
  // seeing 900 ahead (from room B's far corner to the way in).
  std::strcpy(record->attachRightHand, NEEDLE_GUN_FILE);
  record->aiRange2 = 9;
  const auto needler = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
  return {{GUNNER_FILE, std::string(bytes.begin(), bytes.end())},
          {NEEDLE_GUNNER_FILE, std::string(needler.begin(), needler.end())}};
}

// The vehicle yard's armed persons: the gunner's record (kind 2, no AI
// entity, the relaxed stance) with a weapon of its own shot kind in its right
// hand, each seeing 300 ahead and hearing within 200, so that only the hero
// who comes near one sets it off: the grenadier (the grenade launcher, tool
// 203), the mortar man (204), the archer (the bow, 206), the rocketeer (the
// rocket launcher, 201) and the flare man (the flare pistol, 207).
struct YardGunner {
  const char* file;
  const char* tool;
};
constexpr YardGunner YARD_GUNNERS[] = {{"persons/yard_grenadier.per", "tools/tool_0203.tol"},
                                       {"persons/yard_mortar.per", "tools/tool_0204.tol"},
                                       {"persons/yard_archer.per", "tools/tool_0206.tol"},
                                       {"persons/yard_rocketeer.per", "tools/tool_0201.tol"},
                                       {"persons/yard_flare.per", "tools/tool_0207.tol"}};
// The yard's missile launcher: soldier A's record (an AI entity, type 10);
// its description persons/yard_launcher.xml gives it the launcher brain.
constexpr const char* YARD_LAUNCHER_FILE = "persons/yard_launcher.per";
// The yard's brawler: an unarmed person of kind 7 (not an armed kind, so the
// person combat fights it with its hands; "txt/group.txt" makes kind 7 the
// hero's enemy), seeing 300 ahead and hearing within 100, its reach 130. Its
// figure is the demo figure's with a set of its own: the base set whose
// motion 227 (the second strike of stance 128) is the fire motion's frames,
// the hand hit at their event 1, and which has no motion 226 (the base set's
// aiming stance), so every strike it starts is that one. The combat raises
// the stance of a person that has a target to 128, and a motion is looked up
// in the person's stance: the set walks (137) and runs (141) in stance 128 as
// in stance 0, or a brawler that saw the hero could not come to him. Its
// reach is longer than the nearest a person comes to the hero: the swept
// movement keeps a mover's box out of the hero's box grown by 30 on each
// side, so their positions stay about 91 apart face to face (more when one
// comes at an angle), and a shorter reach would have him run in place before
// the hero and never strike.
constexpr float BRAWLER_REACH = 130;
constexpr const char* YARD_BRAWLER_FILE = "persons/yard_brawler.per";
constexpr const char* BRAWLER_MESH = "models/persons/brawler/figure.msh";
constexpr const char* BRAWLER_RAGDOLL = "models/persons/brawler/figure.rgd";
constexpr const char* BRAWLER_ANIMATION = "models/animation/brawler/00.anm";
constexpr int32_t BRAWLER_KIND = 7;
constexpr uint32_t BRAWLER_STRIKE_MOTION = 227;
constexpr uint32_t BRAWLER_STANCE = 128;  // the stance of a person fighting

inline AnimationSet BrawlerAnimations() {
  AnimationSet set = BaseAnimations();
  set.motions[BRAWLER_STRIKE_MOTION] = set.motions[98];
  set.motions[AIM_STANCE_MOTION] = MotionEntry();
  set.motions[BRAWLER_STANCE + 9] = set.motions[9];
  set.motions[BRAWLER_STANCE + 13] = set.motions[13];
  return set;
}

inline std::map<std::string, std::string> YardPersonFiles() {
  std::map<std::string, std::string> files;
  auto record = DemoRecord();
  record->group = GUNNER_KIND;
  record->active = 1;
  record->aiRange2 = 3;
  record->aiRange3 = 2;
  record->baseLocked = 1;
  record->attitude = -2;  // hostile to the hero: a tracer source's lightning seeks them
  for (const YardGunner& g : YARD_GUNNERS) {
    std::strcpy(record->attachRightHand, g.tool);
    const auto bytes = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
    files[g.file] = std::string(bytes.begin(), bytes.end());
  }
  const auto launcher = personwriter::Write(*AiSoldierRecord(), personwriter::DESCRIPTION_LENGTH);
  files[YARD_LAUNCHER_FILE] = std::string(launcher.begin(), launcher.end());
  auto bytes = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  meshwriter::Mesh figure = Figure(0);
  figure.animationFileName = BRAWLER_ANIMATION;
  files[BRAWLER_MESH] = bytes(meshwriter::Write(figure));
  files[BRAWLER_RAGDOLL] = bytes(RagdollSettingsFile());
  files[BRAWLER_ANIMATION] = bytes(WriteAnimationFile(BrawlerAnimations()));
  auto brawler = DemoRecord();
  std::strcpy(brawler->modelFile, BRAWLER_MESH);
  brawler->group = BRAWLER_KIND;
  brawler->active = 1;
  brawler->aiRange2 = 3;
  brawler->aiRange3 = 1;
  brawler->weaponRange = BRAWLER_REACH;
  files[YARD_BRAWLER_FILE] = bytes(personwriter::Write(*brawler, personwriter::DESCRIPTION_LENGTH));
  return files;
}

// The network persons of the multiplayer configuration: soldier A's record (the
// soldier figure, type 10, active) for both player types; their entities read
// "persons/mplayer/soldier_a.xml" and "_b.xml" beside them. And the session's
// placeholder model of remote players, a small box.
constexpr const char* MP_SOLDIER_A_FILE = "persons/mplayer/soldier_a.per";
constexpr const char* MP_SOLDIER_B_FILE = "persons/mplayer/soldier_b.per";
// The mutant player type's network person (its file name makes the local
// player a mutant with the hero's abilities).
constexpr const char* MP_MUTANT_FILE = "persons/mplayer/mutant.per";
constexpr const char* MP_PLACEHOLDER_MESH = "models/person/mplayer/teapot.msh";

inline std::map<std::string, std::string> MultiplayerFiles() {
  std::map<std::string, std::string> files;
  auto record = AiSoldierRecord();
  const auto a = personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH);
  files[MP_SOLDIER_A_FILE] = std::string(a.begin(), a.end());
  files[MP_SOLDIER_B_FILE] = files[MP_SOLDIER_A_FILE];
  files[MP_MUTANT_FILE] = files[MP_SOLDIER_A_FILE];
  const auto box = meshwriter::Write(meshwriter::Cube(10.0f));
  files[MP_PLACEHOLDER_MESH] = std::string(box.begin(), box.end());
  return files;
}

}  // namespace demoperson
