// kavel_meshgen: writes the meshes of the demo game folder and the mesh fuzz
// seeds with the test-side mesh writer.
//   kavel_meshgen crate FILE   the demo crate (a 64-unit box, one bone), a
//                              dynamic body of 35 kg (light enough to carry)
//   kavel_meshgen bodies DIR   the demo level's other bodies under the game
//                              folder DIR: a static and a breakable crate with
//                              its four pieces and broken-state model, and a door
//                              panel
//   kavel_meshgen seeds DIR    fuzz seeds: a cube, a skinned strip, a cut strip, a
//                              skeleton with roles, one without a scene root (also
//                              with stored parent indices that are no bone numbers),
//                              and a long weight list
//   kavel_meshgen person DIR   the demo person under the game folder DIR: its
//                              figure and level of detail, person file, voice
//                              sounds and the base animation set
//   kavel_meshgen soldier DIR  the demo level's soldiers under the game folder DIR:
//                              the idle soldier's figure and person file, and the
//                              person files of the AI soldiers A and B
//   kavel_meshgen personseeds DIR  fuzz seeds of the person and animation files
//   kavel_meshgen tools DIR    the tools' models under the game folder DIR
//                              (DIR/models/tools/: rifle, ammo pack, key card,
//                              muzzle flash, health kit; the cases, the wall
//                              mine, the grenade and the molotov under
//                              DIR/models/predmet/)
//   kavel_meshgen grass DIR    the eleven grass types every level loads
//                              (DIR/models/grass/grass_00.msh ... grass_10.msh)
//   kavel_meshgen vehicles DIR the demo buggy's body and wheel under the game
//                              folder DIR (DIR/models/vehicles/)
//   kavel_meshgen heli DIR     the demo helicopter's broken parts
//                              (DIR/models/heli/cabin.msh, tail.msh)
//   kavel_meshgen heroeffects DIR  the hero state's effect sphere and torus
//                              (DIR/models/effect/sphere/sphere.msh, torus.msh)
//   kavel_meshgen shots DIR    the flying shots' models: the rocket, the launcher
//                              grenade's shell (DIR/models/predmet/0100_clip/) and
//                              the plasma ball's core and layer
//                              (DIR/models/effect/shotfire/)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "generators/meshgen/DemoPerson.h"
#include "generators/meshgen/MeshWriter.h"
#include "generators/meshgen/DemoVehicle.h"

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

meshwriter::Mesh Crate(float half = 32.0f, uint32_t kind = 2, float mass = 20.0f) {
  meshwriter::Mesh m = meshwriter::Cube(half);
  m.texture = "textures/models/crate.dds";
  m.bones[0].name = "Crate";
  m.modelKind = kind;  // 0: a static body, 2: a body when shown
  m.mass = mass;
  return m;
}

// The demo's moving platform (model kind 7): a deck 240 x 20 x 240 centred on
// the model's origin, its one box the moving part.
meshwriter::Mesh Platform() {
  meshwriter::Mesh m = Crate(1.0f, 7, 0.0f);
  for (D3DXVECTOR3& p : m.positions) p = D3DXVECTOR3(p.x * 120.0f, p.y * 10.0f, p.z * 120.0f);
  m.boxes[0].halfSize = D3DXVECTOR3(120, 10, 120);
  m.boxes[0].centre = D3DXVECTOR3(0, 0, 0);
  m.boxes[0].movingPart = 1;
  m.bones[0].colliderHalfExtents = D3DXVECTOR3(120, 10, 120);
  return m;
}

// The demo level's bodies besides the dynamic crate (models/...): a static
// crate (kind 0), the generator with its wreck, the moving platform, a breakable crate whose attachment slots 0-3 hold its pieces
// at its four upper and lower quarters and slot 31 its broken state, and a door
// panel 100 wide, 200 high and 8 thick with its hinge edge at x = -50.
bool WriteDemoBodies(const std::string& dir) {
  meshwriter::Mesh breakable = Crate();
  for (int s = 0; s < 4; ++s) {
    breakable.attachments[s] = "models/crate_piece.msh";
    const D3DXVECTOR3 offset(s & 1 ? 16.0f : -16.0f, s & 2 ? 16.0f : -16.0f, 0);
    breakable.attachmentPlaces[s] = {offset, D3DXVECTOR3(0, float(s) * 30.0f, 0)};
  }
  breakable.attachments[31] = "models/crate_broken.msh";
  meshwriter::Mesh door = Crate(1.0f, 2, 30.0f);
  for (D3DXVECTOR3& p : door.positions) p = D3DXVECTOR3(p.x * 50.0f, p.y * 100.0f + 100.0f, p.z * 4.0f);
  door.boxes[0].halfSize = D3DXVECTOR3(50, 100, 4);
  door.boxes[0].centre = D3DXVECTOR3(0, 100, 0);
  door.bones[0].colliderHalfExtents = D3DXVECTOR3(50, 100, 4);
  // The generator: a static box that a few shots bring down; slot 31 holds
  // its wreck, the same box squashed to a quarter of its height on the floor
  // (the same corners, so the fade can move them) in the burnt texture.
  meshwriter::Mesh generator = Crate(32.0f, 0, 0.0f);
  generator.bones[0].name = "Generator";
  generator.attachments[31] = "models/generator_wreck.msh";
  meshwriter::Mesh wreck = Crate(32.0f, 0, 0.0f);
  wreck.bones[0].name = "Wreck";
  wreck.texture = "textures/models/wreck.dds";
  for (D3DXVECTOR3& p : wreck.positions) p = D3DXVECTOR3(p.x * 1.2f, -32.0f + (p.y + 32.0f) * 0.25f, p.z * 1.2f);
  wreck.boxes[0].halfSize = D3DXVECTOR3(38.4f, 8, 38.4f);
  wreck.boxes[0].centre = D3DXVECTOR3(0, -24, 0);
  const std::string models = dir + "/models/";
  return Save(models + "crate_static.msh", meshwriter::Write(Crate(32.0f, 0))) &&
         Save(models + "generator.msh", meshwriter::Write(generator)) &&
         Save(models + "generator_wreck.msh", meshwriter::Write(wreck)) &&
         Save(models + "platform.msh", meshwriter::Write(Platform())) &&
         Save(models + "crate_breakable.msh", meshwriter::Write(breakable)) &&
         Save(models + "crate_piece.msh", meshwriter::Write(Crate(12.0f, 2, 0))) &&
         Save(models + "crate_broken.msh", meshwriter::Write(Crate(32.0f, 2, 10.0f))) &&
         Save(models + "door.msh", meshwriter::Write(door));
}

// The demo helicopter's broken parts ("Helicopter_BrokenParts" of
// persons/heli.xml): a cabin block 80 x 50 x 50 and a tail boom 120 x 16 x 16
// reaching back from it, both thrown bodies of the crate's texture.
bool WriteHeliParts(const std::string& dir) {
  auto block = [](const D3DXVECTOR3& half, float offsetX, float mass) {
    meshwriter::Mesh m = Crate(1.0f, 2, mass);
    for (D3DXVECTOR3& p : m.positions) p = D3DXVECTOR3(p.x * half.x + offsetX, p.y * half.y, p.z * half.z);
    m.boxes[0].halfSize = half;
    m.boxes[0].centre = D3DXVECTOR3(offsetX, 0, 0);
    m.bones[0].colliderHalfExtents = half;
    return meshwriter::Write(m);
  };
  const std::string models = dir + "/models/heli/";
  return Save(models + "cabin.msh", block(D3DXVECTOR3(40, 25, 25), 0, 60.0f)) &&
         Save(models + "tail.msh", block(D3DXVECTOR3(60, 8, 8), -100.0f, 15.0f));
}

// The demo level's AI markers: a cover point (kind 23) and a navigation point
// (kind 25), each a small post 8 wide and 40 high standing on its origin.
bool WriteAiMarkers(const std::string& dir) {
  auto post = [](uint32_t kind) {
    meshwriter::Mesh m = Crate(4.0f, kind, 0);
    for (D3DXVECTOR3& p : m.positions) p = D3DXVECTOR3(p.x, p.y * 5.0f + 20.0f, p.z);
    m.boxes[0].halfSize = D3DXVECTOR3(4, 20, 4);
    m.boxes[0].centre = D3DXVECTOR3(0, 20, 0);
    return meshwriter::Write(m);
  };
  return Save(dir + "/models/ai/cover_point.msh", post(23)) && Save(dir + "/models/ai/navigation_point.msh", post(25));
}

// The demo level's doors and lever: a hinged door (kind 24) and a sliding door
// (kind 26), panels 8 thick, 100 wide along z and 220 high standing on their
// origin with a collider of that box (the hero's view ray meets them, and a
// closed door blocks the doorway), and a lever (kind 27) 10 x 60 x 10 with a collider. Their animations
// chain as the doors expect: the hinged door's openings 1 and 3 end standing
// open in poses 5 and 6, its closings 2 and 4 end closed (0); the sliding
// door's opening 1 ends open (3), its closing 2 ends closed (0).
bool WriteDemoDoors(const std::string& dir) {
  using meshwriter::Motion;
  auto panel = [](uint32_t kind) {
    meshwriter::Mesh m = Crate(1.0f, kind, 0);
    for (D3DXVECTOR3& p : m.positions) p = D3DXVECTOR3(p.x * 4.0f, p.y * 110.0f + 110.0f, p.z * 50.0f);
    m.boxes[0].halfSize = D3DXVECTOR3(4, 110, 50);
    m.boxes[0].centre = D3DXVECTOR3(0, 110, 0);
    m.bones[0].colliderHalfExtents = D3DXVECTOR3(4, 110, 50);
    return m;
  };
  meshwriter::Mesh hinged = panel(24);
  const Motion still{0, 0, 0, 1, 0}, open{0, 10, -1, 1, 0}, close{10, 20, -1, 1, 0};
  hinged.motions = {{0, still}, {1, open}, {2, close}, {3, open}, {4, close}, {5, still}, {6, still}};
  hinged.motions[1].nextOffset = 5;
  hinged.motions[3].nextOffset = 6;
  meshwriter::Mesh sliding = panel(26);
  sliding.motions = {{0, still}, {1, open}, {2, close}, {3, still}};
  sliding.motions[1].nextOffset = 3;
  meshwriter::Mesh lever = Crate(1.0f, 27, 0);
  for (D3DXVECTOR3& p : lever.positions) p = D3DXVECTOR3(p.x * 5.0f, p.y * 30.0f + 30.0f, p.z * 5.0f);
  lever.boxes[0].halfSize = D3DXVECTOR3(5, 30, 5);
  lever.boxes[0].centre = D3DXVECTOR3(0, 30, 0);
  lever.bones[0].colliderHalfExtents = D3DXVECTOR3(5, 30, 5);
  lever.motions = {{0, still}, {1, open}};
  return Save(dir + "/models/ai/door_hinged.msh", meshwriter::Write(hinged)) &&
         Save(dir + "/models/ai/door_sliding.msh", meshwriter::Write(sliding)) &&
         Save(dir + "/models/ai/demo_lever.msh", meshwriter::Write(lever));
}

// The demo buggy's body and wheel (generators/meshgen/DemoVehicle.h).
bool WriteDemoVehicle(const std::string& dir) {
  return Save(dir + "/" + demovehicle::kBodyMesh, demovehicle::BodyMesh()) &&
         Save(dir + "/" + demovehicle::kWheelMesh, demovehicle::WheelMesh());
}

// A ring swept round the y axis: `rings` x `segments` quads, each point at
// angle a round the axis and b round the ring's own circle (radius r about the
// centre line at distance R). R = 0 gives a sphere of radius r.
meshwriter::Mesh Ring(float R, float r, int rings, int segments) {
  meshwriter::Mesh m;
  const float pi = 3.14159265f;
  const bool sphere = R == 0;
  for (int i = 0; i <= rings; ++i) {
    const float b = sphere ? pi * float(i) / float(rings) - pi / 2 : 2 * pi * float(i) / float(rings);
    for (int j = 0; j <= segments; ++j) {
      const float a = 2 * pi * float(j) / float(segments);
      const float d = R + r * std::cos(b);
      m.positions.push_back(D3DXVECTOR3(d * std::cos(a), r * std::sin(b), d * std::sin(a)));
      m.uvs.push_back({float(j) / float(segments), float(i) / float(rings)});
    }
  }
  const uint16_t row = uint16_t(segments + 1);
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const uint16_t k = uint16_t(i * row + j);
      m.triangles.insert(m.triangles.end(), {k, uint16_t(k + row), uint16_t(k + 1), uint16_t(k + 1), uint16_t(k + row),
                                             uint16_t(k + row + 1)});
    }
  meshwriter::HoldStill(m, D3DXVECTOR3(0, 0, 0));
  return m;
}

meshwriter::Mesh Strip() {
  meshwriter::Mesh m;
  for (int i = 0; i < 4; ++i) {
    m.positions.push_back(D3DXVECTOR3(float(i % 2), float(i / 2), 0));
    m.uvs.push_back({float(i % 2), float(i / 2)});
  }
  m.triangles = {0, 1, 2, 1, 3, 2};
  m.frameCount = 2;
  m.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1)};
  m.positionKeys = {D3DXVECTOR3(0, 1, 0)};
  meshwriter::Bone root, head;
  root.name = "Bip01";
  root.parentName = "Scene Root";
  root.rotationKeyIndex = {0, 0};
  root.positionKeyIndex = {0, -1};
  head.name = "Bip01 Head";
  head.parentName = "Bip01";
  head.list = {1, 2};
  m.bones = {root, head};
  m.weights.push_back({2, {{0, 0.4f}, {1, 0.6f}}});
  m.motions[0] = {0, 1, 0, 1, 0, 1, 0};
  m.frameTexts[1] = "hit";
  m.effectSurfaces[0].used = 1;
  m.effectSurfaces[0].a = 2;
  m.effectSurfaces[0].c = 1;
  m.effectSurfaces[0].b = 1;
  m.effectSurfaces[0].points = {D3DXVECTOR3(), D3DXVECTOR3(1, 0, 0)};
  m.effectSurfaces[0].listC = {0};
  m.effectSurfaces[0].listB = {1};
  return m;
}

// A skeleton whose bones take roles and track flags: spine, gun bone, the
// "Bone L" helper, hands and feet, all under "Bip01" under `rootParent`.
meshwriter::Mesh Skeleton(const char* rootParent) {
  meshwriter::Mesh m = Strip();
  const char* names[][2] = {{"Bip01", rootParent},           {"Bip01 Pelvis", "Bip01"},
                            {"Bip01 Spine", "Bip01 Pelvis"}, {"Bip01 Spine1", "Bip01 Spine"},
                            {"Bip01 Neck", "Bip01 Spine1"},  {"Bip01 Head", "Bip01 Neck"},
                            {"Pulemet", "Bip01 Spine1"},     {"Bone L01", "Bip01 Spine1"},
                            {"Bip01 R Hand", "Pulemet"},     {"Bip01 L Foot", "Bip01 Pelvis"},
                            {"Bip01 R Foot", "Bip01 Pelvis"}};
  m.bones.clear();
  for (const auto& n : names) {
    meshwriter::Bone b;
    b.name = n[0];
    b.parentName = n[1];
    b.rotationKeyIndex = {0, 0};
    b.positionKeyIndex = {0, -1};
    b.colliderEnabled = 1;
    b.colliderHalfExtents = D3DXVECTOR3(1, 2, 3);
    m.bones.push_back(b);
  }
  return m;
}

// A box of the given half sizes with the crate's texture and one bone.
meshwriter::Mesh ToolBox(const char* bone, const D3DXVECTOR3& half) {
  meshwriter::Mesh m = meshwriter::Cube(1.0f);
  for (D3DXVECTOR3& p : m.positions) p = D3DXVECTOR3(p.x * half.x, p.y * half.y, p.z * half.z);
  m.texture = "textures/models/crate.dds";
  m.bones[0].name = bone;
  m.bones[0].colliderHalfExtents = half;
  return m;
}

// Game mode 4's special subjects: the wall mine, a flat box whose thin side
// (its y axis) the tools manager turns against the wall, and the large health
// kit.
bool WriteModeFourSubjects(const std::string& dir) {
  return Save(dir + "/models/predmet/0000_weapon/antipers_mine/antipers_mine.msh",
              meshwriter::Write(ToolBox("Mine", D3DXVECTOR3(8, 3, 8)))) &&
         Save(dir + "/models/tools/health_kit.msh", meshwriter::Write(ToolBox("HealthKit", D3DXVECTOR3(12, 6, 8))));
}

// The thrown tools: a grenade and a molotov bottle, each with a hit box of
// its size. Their mass sets how fast a throw sends them (the throw's impulse
// is its speed in units a frame step times 4.7): 150 lets the hero's least
// charged throw land a metre or two away.
bool WriteThrownTools(const std::string& dir) {
  meshwriter::Mesh grenade = ToolBox("Grenade", D3DXVECTOR3(3, 3, 4));
  grenade.boxes[0].halfSize = D3DXVECTOR3(3, 3, 4);
  grenade.mass = 150;
  meshwriter::Mesh molotov = ToolBox("Molotov", D3DXVECTOR3(3, 8, 3));
  molotov.boxes[0].halfSize = D3DXVECTOR3(3, 8, 3);
  molotov.mass = 150;
  return Save(dir + "/models/predmet/0000_weapon/grenade/grenade.msh", meshwriter::Write(grenade)) &&
         Save(dir + "/models/predmet/0000_weapon/molotov/molotov.msh", meshwriter::Write(molotov));
}

bool WriteToolModels(const std::string& dir) {
  return Save(dir + "/models/tools/rifle.msh", meshwriter::Write(ToolBox("Rifle", D3DXVECTOR3(2, 4, 40)))) &&
         Save(dir + "/models/tools/ammo_pack.msh", meshwriter::Write(ToolBox("Ammo", D3DXVECTOR3(6, 4, 3)))) &&
         Save(dir + "/models/tools/key_card.msh", meshwriter::Write(ToolBox("Card", D3DXVECTOR3(4, 0.2f, 2.5f)))) &&
         Save(dir + "/models/tools/muzzle_flash.msh", meshwriter::Write(ToolBox("Flash", D3DXVECTOR3(3, 3, 6)))) &&
         // The three spent cartridge cases (kinds 0-2).
         Save(dir + "/models/predmet/0100_clip/0102_gilza_9mm.msh",
              meshwriter::Write(ToolBox("Case", D3DXVECTOR3(0.5f, 0.5f, 1.0f)))) &&
         Save(dir + "/models/predmet/0100_clip/0133_gilza_762.msh",
              meshwriter::Write(ToolBox("Case", D3DXVECTOR3(0.5f, 0.5f, 1.5f)))) &&
         Save(dir + "/models/predmet/0100_clip/0122_gilza_195x76.msh",
              meshwriter::Write(ToolBox("Case", D3DXVECTOR3(1.0f, 1.0f, 2.0f)))) &&
         WriteModeFourSubjects(dir) && WriteThrownTools(dir);
}

// The demo turret: the soldier figure as its person (type 10, entity on) and
// its gun, a barrel 60 long along +x from the pivot.
bool WriteDemoTurret(const std::string& dir) {
  const auto soldier = demoperson::AiSoldierFiles();
  const std::string& per = soldier.at(demoperson::SOLDIER_A_FILE);
  meshwriter::Mesh gun = ToolBox("Gun", D3DXVECTOR3(30, 4, 4));
  for (D3DXVECTOR3& p : gun.positions) p.x += 30;
  return Save(dir + "/persons/turret.per", std::vector<uint8_t>(per.begin(), per.end())) &&
         Save(dir + "/models/turret_gun.msh", meshwriter::Write(gun));
}

// The demo turret base of room C: a post 100 high whose one bone "gun", at
// its top, carries the object turret.
bool WriteTurretBase(const std::string& dir) {
  meshwriter::Mesh base = ToolBox("gun", D3DXVECTOR3(15, 50, 15));
  for (D3DXVECTOR3& p : base.positions) p.y -= 50;  // from the pivot down to the floor
  D3DXMatrixTranslation(&base.bones[0].bindMatrix, 0, 100, 0);
  D3DXMatrixTranslation(&base.bones[0].offsetMatrix, 0, -100, 0);
  return Save(dir + "/models/turret_base.msh", meshwriter::Write(base));
}

// The flying shots. A rocket: a body 30 long along +z (its flight axis) with
// a pointed nose; the launcher grenade: a short shell. The plasma ball: a
// small bright core and a wider layer the shot draws three times, turning.
meshwriter::Mesh Rocket(float length, float radius) {
  meshwriter::Mesh m = ToolBox("Rocket", D3DXVECTOR3(radius, radius, length / 2));
  // The front face's corners meet at the nose.
  for (D3DXVECTOR3& p : m.positions)
    if (p.z > 0) p = D3DXVECTOR3(p.x * 0.3f, p.y * 0.3f, p.z + radius * 2);
  return m;
}

bool WriteShotModels(const std::string& dir) {
  meshwriter::Mesh core = Ring(0, 6, 6, 8), layer = Ring(0, 9, 6, 8);
  core.texture = layer.texture = "textures/particles/spark.dds";
  return Save(dir + "/models/predmet/0100_clip/raketa.msh", meshwriter::Write(Rocket(30, 3))) &&
         Save(dir + "/models/predmet/0100_clip/raketa_granatomet.msh", meshwriter::Write(Rocket(10, 3))) &&
         Save(dir + "/models/predmet/0100_clip/igla.msh", meshwriter::Write(Rocket(12, 1))) &&
         Save(dir + "/models/effect/shotfire/plasma_sp.msh", meshwriter::Write(core)) &&
         Save(dir + "/models/effect/shotfire/plasma.msh", meshwriter::Write(layer));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: kavel_meshgen crate FILE | bodies DIR | seeds DIR | person DIR | soldier DIR | personseeds "
                 "DIR | tools DIR | grass DIR | vehicles DIR | heli DIR | markers DIR | heroeffects DIR | shots DIR | "
                 "turret DIR | turretbase DIR\n");
    return 2;
  }
  const std::string what = argv[1], out = argv[2];
  if (what == "crate") return Save(out, meshwriter::Write(Crate(32.0f, 2, 35.0f))) ? 0 : 1;
  if (what == "tools") return WriteToolModels(out) ? 0 : 1;
  if (what == "bodies") return WriteDemoBodies(out) ? 0 : 1;
  if (what == "vehicles") return WriteDemoVehicle(out) ? 0 : 1;
  if (what == "heli") return WriteHeliParts(out) ? 0 : 1;
  if (what == "markers") return WriteAiMarkers(out) && WriteDemoDoors(out) ? 0 : 1;
  if (what == "turret") return WriteDemoTurret(out) ? 0 : 1;
  if (what == "turretbase") return WriteTurretBase(out) ? 0 : 1;
  if (what == "shots") return WriteShotModels(out) ? 0 : 1;
  if (what == "heroeffects")
    return Save(out + "/models/effect/sphere/sphere.msh", meshwriter::Write(Ring(0, 50, 8, 12))) &&
                   Save(out + "/models/effect/sphere/torus.msh", meshwriter::Write(Ring(50, 10, 12, 16)))
               ? 0
               : 1;
  if (what == "seeds") {
    auto strip = meshwriter::Write(Strip());
    auto cut = strip;
    cut.resize(2000);  // inside the first motion entries: loads with the defaults of the rest
    meshwriter::Mesh badParents = Skeleton("World");
    for (size_t i = 0; i < badParents.bones.size(); ++i) badParents.bones[i].storedParentIndex = int32_t(1000 + i);
    meshwriter::Mesh weights = Strip();
    meshwriter::Weights many{3, {}};
    for (uint16_t i = 0; i < 3000; ++i) many.influences.push_back({uint16_t(i % 40), float(i % 7) / 7.0f});
    weights.weights.push_back(many);
    const bool ok = Save(out + "/cube.msh", meshwriter::Write(meshwriter::Cube())) && Save(out + "/strip.msh", strip) &&
                    Save(out + "/strip_cut.msh", cut) &&
                    Save(out + "/skeleton.msh", meshwriter::Write(Skeleton("Scene Root"))) &&
                    Save(out + "/skeleton_noroot.msh", meshwriter::Write(Skeleton("World"))) &&
                    Save(out + "/skeleton_noroot_badparents.msh", meshwriter::Write(badParents)) &&
                    Save(out + "/weights_many.msh", meshwriter::Write(weights));
    return ok ? 0 : 1;
  }
  if (what == "person") {
    for (const auto& f : demoperson::Files())
      if (!Save(out + "/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()))) return 1;
    return 0;
  }
  if (what == "soldier") {
    for (const auto& f : demoperson::SoldierFiles())
      if (!Save(out + "/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()))) return 1;
    for (const auto& f : demoperson::AiSoldierFiles())
      if (!Save(out + "/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()))) return 1;
    for (const auto& f : demoperson::FloaterFiles())
      if (!Save(out + "/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()))) return 1;
    for (const auto& f : demoperson::TurretPersonFiles())
      if (!Save(out + "/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()))) return 1;
    for (const auto& f : demoperson::GunnerFiles())
      if (!Save(out + "/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()))) return 1;
    for (const auto& f : demoperson::YardPersonFiles())
      if (!Save(out + "/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()))) return 1;
    for (const auto& f : demoperson::MultiplayerFiles())
      if (!Save(out + "/" + f.first, std::vector<uint8_t>(f.second.begin(), f.second.end()))) return 1;
    return 0;
  }
  if (what == "personseeds") {
    const auto files = demoperson::Files();
    const std::string& per = files.at(demoperson::PERSON_FILE);
    const std::string& anm = files.at(demoperson::ANIMATION);
    // The person seed keeps the description and the two entries; the animation seed is whole.
    const bool ok = Save(out + "/per/demo.per", std::vector<uint8_t>(per.begin(), per.end())) &&
                    Save(out + "/anm/00.anm", std::vector<uint8_t>(anm.begin(), anm.end()));
    return ok ? 0 : 1;
  }
  if (what == "grass") {
    // A crossed pair of blades standing on the face, taller and wider type by type.
    for (int t = 0; t < 11; ++t) {
      const float h = 12.0f + 2.0f * float(t), w = 3.0f + 0.5f * float(t);
      meshwriter::Mesh blade;
      blade.positions = {D3DXVECTOR3(-w, 0, 0),        D3DXVECTOR3(w, 0, 0),       D3DXVECTOR3(-w * 0.3f, h, 0),
                         D3DXVECTOR3(w * 0.3f, h, 0),  D3DXVECTOR3(0, 0, -w),      D3DXVECTOR3(0, 0, w),
                         D3DXVECTOR3(0, h, -w * 0.3f), D3DXVECTOR3(0, h, w * 0.3f)};
      blade.uvs = {{0, 1}, {1, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 0}};
      blade.triangles = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
      blade.texture = "textures/demo/grass_blades.dds";  // kavel_levelgen
      meshwriter::HoldStill(blade, D3DXVECTOR3(0, 0, 0));
      char name[64];
      std::snprintf(name, sizeof name, "/models/grass/grass_%2.2d.msh", t);
      if (!Save(out + name, meshwriter::Write(blade))) return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "unknown mesh: %s\n", what.c_str());
  return 2;
}
