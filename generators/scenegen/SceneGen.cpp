// Writes the demo level's scene, its checks' scene and the scene fuzz seeds:
//   kavel_scenegen demo data/scenes/demo.scn
//   kavel_scenegen demo_checks data/scenes/demo_checks.scn
//   kavel_scenegen lever data/scenes/lever.scn
//   kavel_scenegen menu_walk data/scenes/menu_walk.scn
//   kavel_scenegen room_a_fight data/scenes/room_a_fight.scn
//   kavel_scenegen screens data/scenes/screens.scn
//   kavel_scenegen demo_dm data/scenes/mplayer/demo_dm.scn
//   kavel_scenegen demo_tdm data/scenes/mplayer/demo_tdm.scn
//   kavel_scenegen seeds tests/level/scene_seeds
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "PhysX/BodyServices.h"
#include "PersonsWorld/PersonSpawners.h"
#include "generators/scenegen/SceneWriter.h"
#include "generators/meshgen/DemoVehicle.h"

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The demo level's bodies besides the first crate: a second dynamic crate
// stacked on it, a breakable and a static crate, and a door hanging on a
// revolute hinge to the world along its left edge (limits -90 and 90 degrees)
// whose script counts the placed models' bodies.
void AddDemoBodies(scenewriter::Scene& s) {
  auto add = [&](const char* mesh, const Vec3& at, uint8_t dynamic) -> scenewriter::PlacedModelDef& {
    scenewriter::PlacedModelDef d;
    d.mesh = mesh;
    d.position = at;
    d.dynamic = dynamic;
    s.placedModels.push_back(d);
    return s.placedModels.back();
  };
  // The stacked crate is a plain one: it stands 100 units ahead of the hero's
  // start, in the way of the shots room A's soldiers fire at a hero walking
  // in, and an explosive there went off in his face (room A's explosive crate
  // stands among the soldiers instead, AddRoomAExplosiveCrate).
  add("models/crate.msh", Vec3(300, 97, 300), 1);
  // The breakable crate holds an ammunition pack that it spills when it breaks.
  add("models/crate_breakable.msh", Vec3(400, 33, 250), 1).items = {{20, 1}};
  add("models/crate_static.msh", Vec3(250, 32, 420), 0);
  scenewriter::PlacedModelDef& door = add("models/door.msh", Vec3(650, 1, 600), 1);
  door.script = "scripts/demo_door.script";
  JointSlot hinge;
  hinge.used = 1;
  hinge.linked = 0;
  hinge.kind = 2;
  hinge.world = 1;
  hinge.anchor = Vec3(-50, 100, 0);
  hinge.limits[0] = -90;
  hinge.limits[1] = 90;
  door.physicsRecord.assign(SCENE_NAK_PHYSICS_SIZE, 0);
  WriteJointSlot(door.physicsRecord.data(), 0, hinge);
}

// Room A's explosive crate (15 hit points, blast size 30: a blast of 120 units
// and 30 damage, and its shrapnel) on the floor among the room's soldiers,
// north-west of the pillar: about 100 units from the guard's last way point
// and from the idle soldier, 150 from soldier_c, so that a player who shoots
// it sets it off among them. It stands off the lines along which they fire at
// a hero coming in from the start (they look south-west at him; it lies
// north-east of them), more than 400 units from the start (its shrapnel hits
// a hero standing within 300 units of a blast in one blast of three or more),
// clear of the doorways, of soldier A's patrol route and its way on
// (x 640..780), of the guards' way (z 447..450), of the pool and its wall
// (z 600) and of room A's fight's hero start (700, 0, 300). Its body is static, like room C's fuel drums: soldiers
// walking by and blasts do not shove it about, and the rope the checks' level
// stands at (600, 2, 600), which falls over beside it, runs on after a quick
// load as it did after the save (beside a dynamic crate it parted by a
// metre). Added after every other placed model, so that those keep their
// indices; no fireball kind (the yard's barrel shows the small one).
void AddRoomAExplosiveCrate(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef crate;
  crate.mesh = "models/crate.msh";
  crate.position = Vec3(490, 32, 545);
  crate.hitPoints = 15;
  crate.explosive = 1;
  crate.blastSize = 30;
  s.placedModels.push_back(crate);
}

// The demo barrel: an explosive crate in the far corner of the vehicle yard
// (kind 1, blast size 30) that a trigger blows up once flag 100 is set (the
// hero's entry): its blast throws shrapnel bullets over the yard.
void AddDemoBarrel(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef barrel;
  barrel.mesh = "models/crate.msh";
  barrel.position = Vec3(3900, 32, 1000);
  barrel.hitPoints = 15;
  barrel.explosive = 1;
  barrel.explosionKind = 1;
  barrel.blastSize = 30;
  s.placedModels.push_back(barrel);
  ::Trigger blast = scenewriter::TriggerDef(TriggerBox, Vec3(0, -1000, 0), Vec3(1, 1, 1));
  blast.volumeArmed = 0;
  blast.conditionsAlone = 1;
  blast.conditions[0] = {3, 100, 1};
  scenewriter::AddStep(blast, 94, int32_t(s.placedModels.size() - 1), 0);  // its hit points set to 0
  s.triggers.push_back(EncodeTrigger(blast));
}

// The demo guard: a soldier in room A (casting a shadow) whose person script
// ("scripts/demo/guard.script") sends it along the guards' way points (group 0,
// apart from the room's loop in group 1) to the last one at (450, 0, 450).
void AddDemoGuard(scenewriter::Scene& s) {
  const uint16_t first = uint16_t(s.wayPoints.size());
  const Vec3 route[3] = {{560, 0, 447}, {505, 0, 448}, {450, 0, 450}};
  for (uint16_t i = 0; i < 3; ++i) {
    scenewriter::WayPointDef w;
    w.group = 0;
    w.position = route[i];
    if (i > 0) w.links.push_back(uint16_t(first + i - 1));
    if (i < 2) w.links.push_back(uint16_t(first + i + 1));
    s.wayPoints.push_back(w);
  }
  scenewriter::PersonDef guard;
  guard.file = "persons/soldier.per";
  guard.position = Vec3(600, 0, 446);
  guard.yawDegrees = 180;
  guard.script = "scripts/demo/guard.script";
  guard.shadow = 1;
  s.persons.push_back(guard);
}

// The demo level's AI markers: the patrol routes "north" in room A, from
// behind the pillar toward the doorway to room B along the pillar's shadow as
// seen from the hero's start (x 540..800 between the lines from the start past
// the pillar's corners (540, 380) and (500, 420)), so that a patrol there does
// not see a hero who stays at his start, and "south" in room B between the
// ramp and the sign, three navigation
// posts each linked to the next through joint slot 0 (kind 29), with a way
// point under each post linked along the route in the group of the room's
// soldier (1 in room A, 2 in room B); and a cover point in each room near its
// east wall, facing west into the room. A cover point is named after the hide
// type of the soldiers' animation mapping ("hide/corner") whose clips are
// played there, and its yaw turns the attack sectors of that type.
void AddDemoMarkers(scenewriter::Scene& s) {
  auto post = [&](const char* mesh, const Vec3& at, const std::string& name) -> scenewriter::PlacedModelDef& {
    scenewriter::PlacedModelDef d;
    d.mesh = mesh;
    d.position = at;
    d.name = name;
    d.noBody = 1;
    s.placedModels.push_back(d);
    return s.placedModels.back();
  };
  struct Route {
    const char* name;
    int32_t group;
    Vec3 points[3];
  } routes[] = {
      {"north", 1, {{640, 0, 458}, {710, 0, 492}, {780, 0, 526}}},
      {"south", 2, {{950, 0, 600}, {1200, 0, 600}, {1450, 0, 600}}},
  };
  for (const Route& r : routes) {
    const int32_t firstModel = int32_t(s.placedModels.size());
    const uint16_t firstPoint = uint16_t(s.wayPoints.size());
    for (int i = 0; i < 3; ++i) {
      scenewriter::PlacedModelDef& d = post("models/ai/navigation_point.msh", r.points[i], r.name);
      if (i < 2) {
        JointSlot next;
        next.used = 1;
        next.linked = firstModel + i + 1;
        next.kind = 29;  // the link of a navigation marker to the next
        d.physicsRecord.assign(SCENE_NAK_PHYSICS_SIZE, 0);
        WriteJointSlot(d.physicsRecord.data(), 0, next);
      }
      scenewriter::WayPointDef w;
      w.group = r.group;
      w.position = r.points[i];
      if (i > 0) w.links.push_back(uint16_t(firstPoint + i - 1));
      if (i < 2) w.links.push_back(uint16_t(firstPoint + i + 1));
      s.wayPoints.push_back(w);
    }
  }
  constexpr float kFacingWest = 180;  // degrees
  post("models/ai/cover_point.msh", Vec3(750, 0, 250), "corner").angles = Vec3(0, kFacingWest, 0);
  post("models/ai/cover_point.msh", Vec3(1550, 0, 650), "corner").angles = Vec3(0, kFacingWest, 0);
}

// The demo level's doors: a sliding door in the doorway between rooms A and B,
// a hinged door in the one between B and C (each with a static body that
// blocks the doorway only while the door is closed), and a code-locked hinged
// door in room C.
void AddDemoDoors(scenewriter::Scene& s) {
  auto place = [&](const char* mesh, const Vec3& at, const char* name, uint8_t noBody) {
    scenewriter::PlacedModelDef d;
    d.mesh = mesh;
    d.position = at;
    d.name = name;
    d.noBody = noBody;
    s.placedModels.push_back(d);
  };
  place("models/ai/door_sliding.msh", Vec3(805, 0, 400), "door_a_b", 0);
  place("models/ai/door_hinged.msh", Vec3(1605, 0, 400), "door_b_c", 0);
  // A hinged door with a code lock standing free before room C's east wall,
  // north of its doorway into the vehicle yard (z 350..450) and clear of the
  // walk to it, south of the beam turret, away from the window and the ways
  // the persons walk.
  place("models/ai/door_hinged.msh", Vec3(2370, 0, 560), "scripts/objects/demo_lock.xml", 0);
}

// Room A's lever at (650, 0, 120), whose name is its definitions file
// (objects/demo_lever.xml). Only the player behaviour of game mode 4 uses an
// interactive object; in the player's game (mode 2) the lever would stand there
// looking usable and do nothing, so the player's levels do not have it. The
// lever's scene (levels/test/lever.txt) is the demo scene with the lever added
// last, every other instance keeping its index.
void AddModeFourLever(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef lever;
  lever.mesh = "models/ai/demo_lever.msh";
  lever.position = Vec3(650, 0, 120);
  lever.name = "objects/demo_lever.xml";
  s.placedModels.push_back(lever);
}

// Soldier A's way onto its patrol route: way points of the route's group from
// beside the soldier round room A's pool wall (x 500..700 at z 600) to the
// route's nearest post (soldier B sees its route's post from where it stands).
void AddPatrolApproaches(scenewriter::Scene& s) {
  auto find = [&s](const Vec3& at) {
    for (size_t i = 0; i < s.wayPoints.size(); ++i)
      if (s.wayPoints[i].position.DistanceXZ(at) < 1.0f) return uint16_t(i);
    return uint16_t(0xFFFF);
  };
  auto add = [&s](int32_t group, const Vec3& at) {
    scenewriter::WayPointDef w;
    w.group = group;
    w.position = at;
    s.wayPoints.push_back(w);
    return uint16_t(s.wayPoints.size() - 1);
  };
  auto link = [&s](uint16_t a, uint16_t b) {
    s.wayPoints[a].links.push_back(b);
    s.wayPoints[b].links.push_back(a);
  };
  const struct {
    int32_t group;
    std::vector<Vec3> way;  // the last one is the route's post
  } approaches[] = {
      {1, {{700, 0, 200}, {750, 0, 650}, {780, 0, 526}}},
  };
  for (const auto& a : approaches) {
    uint16_t previous = add(a.group, a.way[0]);
    for (size_t i = 1; i + 1 < a.way.size(); ++i) {
      const uint16_t next = add(a.group, a.way[i]);
      link(previous, next);
      previous = next;
    }
    link(previous, find(a.way.back()));
  }
}

// Two way points of room A's soldiers (group 1) behind the pool wall (x 500..700
// at z 600) as seen from the hero's start (200, 0, 250), linked to each other,
// to the approach point (750, 0, 650) and to the first post (640, 0, 458) of
// route "north": a place a fleeing soldier can hide.
void AddPoolHideouts(scenewriter::Scene& s) {
  auto find = [&s](const Vec3& at) {
    for (size_t i = 0; i < s.wayPoints.size(); ++i)
      if (s.wayPoints[i].position.DistanceXZ(at) < 1.0f) return uint16_t(i);
    return uint16_t(0xFFFF);
  };
  const uint16_t west = uint16_t(s.wayPoints.size()), east = uint16_t(west + 1);
  for (const Vec3& at : {Vec3(600, 0, 660), Vec3(680, 0, 660)}) {
    scenewriter::WayPointDef w;
    w.group = 1;
    w.position = at;
    s.wayPoints.push_back(w);
  }
  const uint16_t post = find(Vec3(640, 0, 458)), approach = find(Vec3(750, 0, 650));
  for (auto [a, b] : {std::pair<uint16_t, uint16_t>{west, east}, {west, post}, {east, approach}}) {
    if (a == 0xFFFF || b == 0xFFFF) continue;
    s.wayPoints[a].links.push_back(b);
    s.wayPoints[b].links.push_back(a);
  }
}

// Room A's north way: way points of its soldiers (group 1) along the far wall
// at z 740, x 200, 400 and 600, linked in a row and, at x 600, to the west pool
// hideout (600, 0, 660), so that a soldier searching or chasing reaches the
// room's north-west. Added last, so that the other way points keep their
// indices.
void AddRoomANorthWay(scenewriter::Scene& s) {
  const uint16_t first = uint16_t(s.wayPoints.size());
  for (const Vec3& at : {Vec3(200, 0, 740), Vec3(400, 0, 740), Vec3(600, 0, 740)}) {
    scenewriter::WayPointDef w;
    w.group = 1;
    w.position = at;
    s.wayPoints.push_back(w);
  }
  for (uint16_t i = first; i + 1 < s.wayPoints.size(); ++i) {
    s.wayPoints[i].links.push_back(uint16_t(i + 1));
    s.wayPoints[i + 1].links.push_back(i);
  }
  for (size_t i = 0; i < first; ++i)
    if (s.wayPoints[i].group == 1 && s.wayPoints[i].position.DistanceXZ(Vec3(600, 0, 660)) < 1.0f) {
      s.wayPoints[i].links.push_back(uint16_t(first + 2));
      s.wayPoints[first + 2].links.push_back(uint16_t(i));
    }
}

// The demo level's spawner: three soldiers in a row along the south wall of
// room B (x 900, 1050, 1200 at z 100), once, without weapons, walking toward
// the hero, casting shadows.
void AddDemoSpawner(scenewriter::Scene& s) {
  SpawnerRecord r;
  r.active = 1;
  r.position = D3DXVECTOR3(900, 40, 100);
  r.rowEnd = 300;
  r.personFile = "persons/soldier.per";
  r.walkToHero = 1;
  r.count = 3;
  r.showByte = 1;
  r.shadowByte = 1;
  s.spawners.push_back(WriteSpawnerRecord(r));
}

// One unit of the tool of the definitions file, placed at the point; in a
// multiplayer level it comes back `respawn` seconds after it was taken.
void AddPlacedTool(scenewriter::Scene& s, const char* file, const Vec3& position, float respawn = 0) {
  std::vector<uint8_t> r(SCENE_PLACED_TOOL_SIZE, 0);
  le::store_u32(r.data() + 4, 1);
  uint32_t respawnBits;
  std::memcpy(&respawnBits, &respawn, 4);
  le::store_u32(r.data() + 692, respawnBits);
  const float at[3] = {position.x, position.y, position.z};
  for (int k = 0; k < 3; ++k) {
    uint32_t bits;
    std::memcpy(&bits, &at[k], 4);
    le::store_u32(r.data() + 8 + 4 * k, bits);
  }
  std::memcpy(r.data() + 34, file, std::strlen(file));
  s.placedTools.push_back(r);
}

// The demo level's placed tools on the hero's way to the crate: the rifle's
// ammunition (20), a key card (100) and a second rifle (7, the pick-up of the
// hero's rifle 9907), each one unit,
// clear of the crate (whose edge would hide the rifle from the hero's eye).
void AddDemoTools(scenewriter::Scene& s) {
  struct Item {
    const char* file;
    Vec3 position;
  } items[] = {{"tools/tool_0020.tol", Vec3(230, 5, 265)},
               {"tools/tool_0100.tol", Vec3(250, 5, 275)},
               {"tools/tool_0007.tol", Vec3(245, 5, 295)}};
  for (const Item& item : items) AddPlacedTool(s, item.file, item.position);
}

// The radar (802) beside the hero's start, last of the placed tools: taken at
// once, its timed effect shows the persons around him.
void AddDemoRadar(scenewriter::Scene& s) { AddPlacedTool(s, "tools/tool_0802.tol", Vec3(215, 5, 235)); }

// The mannequin: the demo figure as a placed model in room C's south-west
// corner, without a body, drawn wherever the camera looks, whose hit boxes
// follow its posed bones.
void AddDemoMannequin(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef d;
  d.mesh = "models/persons/demo/figure.msh";
  d.position = Vec3(1750, 0, 100);
  d.name = "mannequin";
  d.noBody = 1;
  d.alwaysVisible = 1;
  d.poseLink = 1;
  s.placedModels.push_back(d);
}

// Game mode 4's special subjects on room A's floor, west of the start (off the
// way room A's fighting soldier comes),
// each seen from the hero's start (200, 0, 250) within the tools
// manager's 300-unit look but more than the 150-unit pick-up reach away from
// the start and from the way along -x that the walking demos take: the large
// health kit (9951) at (60, 6, 90), the wall mine (9950) at (60, 3, 420), each
// resting on the floor (their half heights).
// Neither line of sight passes through the start portal (x 150..250 at z 150).
void AddModeFourSubjects(scenewriter::Scene& s) {
  AddPlacedTool(s, "tools/tool_9951.tol", Vec3(60, 6, 90));
  AddPlacedTool(s, "tools/tool_9950.tol", Vec3(60, 3, 420));
}

// A person of the scene: its file, its place and its heading.
scenewriter::PersonDef& AddScenePerson(scenewriter::Scene& s, const char* file, const Vec3& position,
                                       float yawDegrees) {
  scenewriter::PersonDef& p = s.persons.emplace_back();
  p.file = file;
  p.position = position;
  p.yawDegrees = yawDegrees;
  return p;
}

// The fighting soldier (persons/soldier_c.per, group 1) in room A, 40 above
// the floor, right behind the pillar as seen from the hero's start: he does not
// see a hero who stays there, and sees one who walks on into the room. A
// person looks the way it faces (the model's +x); at yaw 270 he faces east,
// toward the doorway to room B and the room's cover point.
// Like every soldier of the demo it casts a shadow when "Character shadows" is on.
void AddCombatSoldier(scenewriter::Scene& s) {
  AddScenePerson(s, "persons/soldier_c.per", Vec3(565, 40, 420), 270).shadow = 1;
}

// The demo robot (persons/robot.per, group 3) in room C, 40 above the floor
// between the stairs and the room's south wall, facing the way in from room B;
// it waits frozen for the hero's orders.
void AddDemoRobot(scenewriter::Scene& s) { AddScenePerson(s, "persons/robot.per", Vec3(2250, 40, 150), 180); }

// The helicopter (persons/heli.per, group 1) over room B, 100 above the floor
// in front of the sign; it flies between its own way points (group 5), 100
// above room B's floor, to attack from them. Its figure stands 180 tall and
// sees from its head 158 above its place, so at this height both stay under
// the ceiling (300): placed higher, its capsule started inside the ceiling and
// was pushed out on top of it, blind to the room.
void AddDemoHelicopter(scenewriter::Scene& s) {
  AddScenePerson(s, "persons/heli.per", Vec3(1250, 100, 620), 180);
}

// The helicopter's flight points (way-point group 5, its own): a loop of four
// points 100 above room B's floor, each linked to its two neighbours, clear of
// the platform (x 1450..1600), the sign and the fog sphere in front of the ramp
// (radius 120 round (1000, 150, 150)); its attack and safe points are chosen
// among them, so it hovers over room B. An attack point is one a person's eye
// sees 140 above it, which stays under the ceiling (300) at this height.
void AddHelicopterFlightPoints(scenewriter::Scene& s) {
  const uint16_t first = uint16_t(s.wayPoints.size());
  const Vec3 loop[4] = {{900, 100, 600}, {1250, 100, 680}, {1380, 100, 420}, {1150, 100, 400}};
  for (uint16_t i = 0; i < 4; ++i) {
    scenewriter::WayPointDef w;
    w.group = 5;
    w.position = loop[i];
    w.links = {uint16_t(first + (i + 1) % 4), uint16_t(first + (i + 3) % 4)};
    s.wayPoints.push_back(w);
  }
}

// The vehicle yard's armed persons, along its south kerb (z -470), far from
// the buggy, the platform, the mines and the middle where tests leave the hero
// out of every soldier's sight (3000, 0, 400): each sees 300 ahead and hears
// within 200, 400 from the next, so the hero who comes near one sets off that
// one alone. From the west: the grenadier, the mortar man, the archer, the
// rocketeer and the flare man, all facing north into the yard. The missile
// launcher stands by the east kerb at (4300, 40, 250) facing west: it sees 8 m
// and launches its guided missiles at the hero within 40 degrees of its aim.
// (kavel_meshgen soldier data writes their person files; the gunners are
// hostile to the hero from the start, attitude -2.)
constexpr const char* kYardGunners[] = {"persons/yard_grenadier.per", "persons/yard_mortar.per",
                                        "persons/yard_archer.per", "persons/yard_rocketeer.per",
                                        "persons/yard_flare.per"};
constexpr float kYardGunnerYaw = 180, kYardLauncherYaw = 90;
void AddYardArmedPersons(scenewriter::Scene& s) {
  float x = 2600;
  for (const char* file : kYardGunners) {
    AddScenePerson(s, file, Vec3(x, 40, -470), kYardGunnerYaw);
    x += 400;
  }
  AddScenePerson(s, "persons/yard_launcher.per", Vec3(4300, 40, 250), kYardLauncherYaw);
  // The unarmed brawler north of the way in from room C, facing south over it.
  AddScenePerson(s, "persons/yard_brawler.per", Vec3(2520, 40, 640), 0);
  // The hero coming up to the row (z -370..-130) enables the yard's tracer
  // script once: a tracer source rises over the row's middle and throws its
  // lightning at the gunners for 20 s.
  ::Trigger tracer = scenewriter::TriggerDef(TriggerBox, Vec3(3400, 100, -250), Vec3(900, 150, 120));
  tracer.heroOnly = 1;
  tracer.scriptName = "scripts/demo/yard_tracer.script";
  scenewriter::AddStep(tracer, 118);
  s.triggers.push_back(EncodeTrigger(tracer));
}

// The floating person (persons/floater.per, kind 42) in room A, 250 above
// the floor beside the crate, inside the start view.
void AddDemoFloater(scenewriter::Scene& s) { AddScenePerson(s, "persons/floater.per", Vec3(360, 250, 300), 0); }

// The gun turret (persons/turret.per, group 1) against room A's far wall
// (z 800), clear of the pool and the way points, 40 above the floor; its gun's
// rest axis (the person's +x, a quarter turn from the scene's yaw 0) points
// back into the room along -z.
void AddDemoTurret(scenewriter::Scene& s) { AddScenePerson(s, "persons/turret.per", Vec3(400, 40, 770), 0); }

// The object turret's base (models/turret_base.msh, bone "gun" 100 above the
// floor) against room C's east wall, south of the stairs, facing the doorway
// from room B; the run script mounts the turret
// (scripts/objects/demo_turret.xml) on it.
void AddTurretBase(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef d;
  d.mesh = "models/turret_base.msh";
  d.position = Vec3(2350, 0, 200);
  d.name = "turret_base";
  d.noBody = 1;
  s.placedModels.push_back(d);
}

// The turret persons of room C, 40 above the floor: the beam turret
// (persons/turret_beam.per, kind 43) by the end wall (x 2400), its beam
// sweeping over the room's walls, and the flamethrower (persons/
// turret_flame.per, kind 44) in the corner by the way in from room B.
void AddDemoTurretPersons(scenewriter::Scene& s) {
  AddScenePerson(s, "persons/turret_beam.per", Vec3(2300, 40, 650), 0);
  AddScenePerson(s, "persons/turret_flame.per", Vec3(1700, 40, 700), 0);
}

// The gunner of room B (persons/gunner.per, kind 2, no AI entity) 40 above
// the floor in room B's south-east, facing the sliding door between rooms A
// and B (-x) with the way in within its view, the helicopter's spot behind
// it and out of its hearing, clear of the way to the hinged door and of the
// room's spawner row (900, 1050 and 1200 at z 100).
// The needle gunner (persons/needle_gunner.per, the gunner with the needle
// gun, seeing 900 ahead) stands 40 above the floor in room B's north-east
// corner, facing the way in from room A (-x) past the sign and the platform,
// off the ramp and the patrol route.
void AddDemoGunner(scenewriter::Scene& s) {
  AddScenePerson(s, "persons/gunner.per", Vec3(1290, 40, 90), 180);
  AddScenePerson(s, "persons/needle_gunner.per", Vec3(1550, 40, 750), 180);
}

// The AI crew (added after every other person, so that those keep their
// indices), each in the group of its room's soldiers, 40 above the floor; the
// level script scripts/demo/crew.script sets room B's three going once the
// hero is in room B's north half. Room A's unarmed worker (persons/civilian.per) in the
// room's north-west corner, north of the pool and out of sight of the hero's
// start, looking east along the north wall: it flees from the hero when it
// sees him within 4 m. Room B's brawler (persons/brawler.per) north of the way
// in from room A, who hunts the hero and clubs him with his rifle (coming at a
// hero who stops inside the doorway from the north-west, off the gunner's line
// of sight from the room's south-east); the sentry (persons/sentry.per)
// by the north wall, 60 east of his own cover point (a "corner" point at
// (990, 0, 750) facing south over the room, on a way point of his own group,
// 6; room B's cover point by the east wall is the one room B's soldier takes
// in a fight); the companion (persons/companion.per) south of the doorway
// from room A, who turns to face the hero wherever he is and follows him once
// he is in room B's north half.
void AddAiCrew(scenewriter::Scene& s) {
  AddScenePerson(s, "persons/civilian.per", Vec3(60, 40, 745), 270);
  AddScenePerson(s, "persons/brawler.per", Vec3(850, 40, 560), 0);
  AddScenePerson(s, "persons/sentry.per", Vec3(1050, 40, 750), 90);
  AddScenePerson(s, "persons/companion.per", Vec3(880, 40, 230), 0);
  const Vec3 cover(990, 0, 750);
  scenewriter::PlacedModelDef point;
  point.mesh = "models/ai/cover_point.msh";
  point.position = cover;
  point.name = "corner";
  point.noBody = 1;
  point.angles = Vec3(0, 90, 0);  // degrees: facing south (-z)
  s.placedModels.push_back(point);
  scenewriter::WayPointDef w;
  w.group = 6;  // the sentry's own
  w.position = cover;
  s.wayPoints.push_back(w);
}

// The vehicle yard's crate thrower (persons/yard_thrower.per, added after
// every other person so that those keep their indices): 40 above the yard's
// floor at (3700, 40, 350), on the line of room C's east doorway (z 400) past
// the buggy, facing west toward it (yaw 90), 7 m from the yard's middle where tests leave
// the hero out of every soldier's sight (3000, 0, 400) and 3.5 m south of the
// power-ups' row. Once he sees the hero (within 4 m ahead) he throws the crate
// in his hand at him (his clip's "throwphysmesh"), again with each throw clip.
void AddYardThrower(scenewriter::Scene& s) {
  AddScenePerson(s, "persons/yard_thrower.per", Vec3(3700, 40, 350), 90);
}

// The demo's objective: once the hero has entered (global flag 100 set), a
// trigger adds objective line 1 of "txt/objectives.txt" (action 106); the
// game shows its text in the help area as it adds it, so the start's line and
// the objectives panel say the same.
void AddDemoObjective(scenewriter::Scene& s) {
  ::Trigger goal = scenewriter::TriggerDef(TriggerBox, Vec3(0, -1000, 0), Vec3(1, 1, 1));
  goal.volumeArmed = 0;
  goal.conditionsAlone = 1;
  goal.conditions[0] = {3, 100, 1};
  scenewriter::AddStep(goal, 106, 1);
  s.triggers.push_back(EncodeTrigger(goal));
}

// The demo's dialog: once the hero has entered (global flag 100 set), a
// trigger plays dialog line 1 (action 59, not waited for). The objective's
// line at the start is the objective's own (AddDemoObjective).
void AddDemoHelpAndDialog(scenewriter::Scene& s) {
  ::Trigger talk = scenewriter::TriggerDef(TriggerBox, Vec3(0, -1000, 0), Vec3(1, 1, 1));
  talk.volumeArmed = 0;
  talk.conditionsAlone = 1;
  talk.conditions[0] = {3, 100, 1};
  scenewriter::AddStep(talk, 59, 0, 1, 1);
  s.triggers.push_back(EncodeTrigger(talk));
}

// The demo mine: a crate in the vehicle yard's north-east corner, without a
// body, whose trip beam runs 200 east at 32 above the floor into the yard's
// east wall (x 4420); crossing it does nothing (action 0), so the beam pass
// logs it once and draws the beam every frame.
void AddDemoMine(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef mine;
  mine.mesh = "models/crate.msh";
  mine.position = Vec3(4300, 32, 1300);
  mine.noBody = 1;
  mine.beamOn = 1;
  mine.beamLength = 200;
  mine.beamAnglesDegrees = Vec3(0, 90, 0);
  s.placedModels.push_back(mine);
}

// The yard's vent: a level emitter of smoke in the vehicle yard's south-west
// corner that a trigger switches off and on again once the hero has entered
// (flag 100): off (action 9), half a second later on and restarted where it
// was placed (9), then on by a percent draw of 100 (13). The same trigger
// starts the yard's path instance.
// The path instance: a crate without a body on a loop of four way points
// (group 1, each linked to its two neighbours; no other way point links to
// them) in the yard's south-east, far from room A's patrols, the vehicle, the
// barrel and the mine. The trigger sends it to the loop's far corner
// (action 52), where it waits 1 s and then goes round the loop.
void AddYardVentAndPathInstance(scenewriter::Scene& s) {
  const emitterwriter::Record vent = itemdata::TorchSmoke(D3DXVECTOR3(2700, 10, -400));
  s.emitters.emplace_back(vent.bytes.begin(), vent.bytes.end());
  const int32_t emitter = int32_t(s.emitters.size() - 1);

  const uint16_t first = uint16_t(s.wayPoints.size());
  const Vec3 loop[4] = {{3600, 32, -400}, {3900, 32, -400}, {3900, 32, -100}, {3600, 32, -100}};
  for (uint16_t i = 0; i < 4; ++i) {
    scenewriter::WayPointDef w;
    w.group = 1;
    w.position = loop[i];
    w.links = {uint16_t(first + (i + 1) % 4), uint16_t(first + (i + 3) % 4)};
    s.wayPoints.push_back(w);
  }
  scenewriter::PlacedModelDef crate;
  crate.mesh = "models/crate.msh";
  crate.position = loop[0];
  crate.noBody = 1;
  crate.kind = 4;
  crate.running = 1;
  crate.speed = 10;
  crate.wait = 1;
  s.placedModels.push_back(crate);
  const int32_t instance = int32_t(s.placedModels.size() - 1);

  ::Trigger t = scenewriter::TriggerDef(TriggerBox, Vec3(0, -1000, 0), Vec3(1, 1, 1));
  t.volumeArmed = 0;
  t.conditionsAlone = 1;
  t.conditions[0] = {3, 100, 1};
  scenewriter::AddStep(t, 52, instance, first + 2);
  scenewriter::AddStep(t, 9, emitter, 0, 0, 1005);  // half a second off
  scenewriter::AddStep(t, 9, emitter, 1);
  scenewriter::AddStep(t, 13, emitter, 100);
  s.triggers.push_back(EncodeTrigger(t));
}

// The yard's moving platform: a deck 240 x 240 whose top lies 20 above the
// yard's floor (a step the hero takes), centred at (3000, 10, 1150), north of the yard's
// free middle; when something lands on it, it starts and travels 400 along +x
// in two seconds, waits a second there and comes back, and so on.
void AddYardPlatform(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef deck;
  deck.mesh = "models/platform.msh";
  deck.position = Vec3(3000, 10, 1150);  // the deck's centre
  deck.kind = 1;
  deck.keys = {Vec3(3400, 10, 1150)};
  deck.speed = 1000.0f / 60.0f;
  deck.wait = 1;
  deck.platform = 1;
  deck.startOnContact = 1;
  s.placedModels.push_back(deck);
}

// The yard's approach mine: an explosive crate (kind 1, blast size 30) by the
// yard's north wall west of the platform, at (2700, 32, 1350), whose fuse a
// mover lights by coming within 100 of its centre; a second later it blows up.
void AddYardApproachMine(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef mine;
  mine.mesh = "models/crate.msh";
  mine.position = Vec3(2700, 32, 1350);
  mine.hitPoints = 15;
  mine.explosive = 1;
  mine.explosionKind = 1;
  mine.blastSize = 30;
  mine.approachKind = 2;
  mine.approachRadius = 100;
  s.placedModels.push_back(mine);
}

// The cover points stand on their soldiers' way-point webs, so that a soldier
// walks to one: a way point under room A's cover point in group 1, linked to
// the approach point (700, 0, 200), and one under room B's in group 2, linked
// to the south route's east post (1450, 0, 600). Added last, so that the other
// way points keep their indices.
void AddCoverWayPoints(scenewriter::Scene& s) {
  auto find = [&s](const Vec3& at) {
    for (size_t i = 0; i < s.wayPoints.size(); ++i)
      if (s.wayPoints[i].position.DistanceXZ(at) < 1.0f) return uint16_t(i);
    return uint16_t(0xFFFF);
  };
  const struct {
    int32_t group;
    Vec3 cover, linked;
  } covers[] = {{1, {750, 0, 250}, {700, 0, 200}}, {2, {1550, 0, 650}, {1450, 0, 600}}};
  for (const auto& c : covers) {
    const uint16_t linked = find(c.linked);
    if (linked == 0xFFFF) continue;
    scenewriter::WayPointDef w;
    w.group = c.group;
    w.position = c.cover;
    w.links.push_back(linked);
    s.wayPoints.push_back(w);
    s.wayPoints[linked].links.push_back(uint16_t(s.wayPoints.size() - 1));
  }
}

// Room C's window zone: a cylinder of radius 80 in front of the window pane
// (x 1900..2100 at z 780), for the hero alone, once; it enables the script
// "scripts/demo/window_talk.script", which starts the demo dialog
// "scripts/dialogs/demo_talk.xml".
void AddDemoWindowTalk(scenewriter::Scene& s) {
  ::Trigger window = scenewriter::TriggerDef(TriggerCylinder, Vec3(2000, 0, 700), Vec3(80, 400, 0));
  window.heroOnly = 1;
  window.scriptName = "scripts/demo/window_talk.script";
  scenewriter::AddStep(window, 118);
  s.triggers.push_back(EncodeTrigger(window));
}

// The generator against room A's west wall, north of the start and west of
// the pool (last of the placed models, so that the others keep their
// numbers): a few shots bring it down, and over two seconds it sinks into its
// burnt wreck while the fire that breaks out on it burns down.
void AddDemoGenerator(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef d;
  d.mesh = "models/generator.msh";
  d.position = Vec3(40, 32, 620);
  d.hitPoints = 30;
  d.fadeTime = 2.0f;
  d.fadingLight = 1;
  s.placedModels.push_back(d);
}

// Room B's show (added last, so that everything before keeps its index):
// walking into room B's north side between the ramp and the north wall (a
// cylinder of radius 70 round (1150, 0, 700)) once, the hero feels the ground
// shake for two seconds; the lamp over the ramp (level light 4) goes out and
// comes back half a second later; the room's spawner, spent at the start,
// sends its row of three soldiers again; the sign's material (map material 4)
// starts scrolling; then story video 1 plays with its two dialog lines. When it has
// ended, flag 101 opens a gate by the north wall (x 1240..1360, z 740..780)
// into the new game's first level, whose arrival the game saves into the
// automatic slot.
constexpr int32_t kShowLamp = 4, kShowSignMaterial = 4, kShowFlag = 101;
void AddPlatformShow(scenewriter::Scene& s) {
  const int32_t spawner = 0;  // the room's row of soldiers (AddDemoSpawner), spent at the start

  ZonePortal gate;
  gate.levelFile = "levels/glacier_tavek/glacier_tavek.txt";
  gate.name = "room_b_gate";
  gate.position = Vec3(1300, 0, 760);
  gate.boxLow = Vec3(-60, 0, -20);
  gate.boxHigh = Vec3(60, 200, 20);
  gate.conditions[0] = {1, kShowFlag, 1};
  s.zonePortals.push_back(EncodeZonePortal(gate));

  ::Trigger show = scenewriter::TriggerDef(TriggerCylinder, Vec3(1150, 0, 700), Vec3(70, 400, 0));
  show.heroOnly = 1;
  scenewriter::AddStep(show, 51, 2, 25);                    // the ground shakes 2 s
  scenewriter::AddStep(show, 7, kShowLamp, 0, 0, 1005);     // the lamp out for half a second
  scenewriter::AddStep(show, 7, kShowLamp, 1);
  scenewriter::AddStep(show, 15, spawner, 1);
  scenewriter::AddStep(show, 86, kShowSignMaterial, 250, 0, 2);  // the sign scrolls; 2 s on
  scenewriter::AddStep(show, 115, 1);                       // video 1 and its dialog lines
  scenewriter::AddStep(show, 22, kShowFlag, 1);
  s.triggers.push_back(EncodeTrigger(show));
}

// A health kit (30: 25 hit points) in room A's south-east corner, off the
// ways to room B and to the start (last of the placed tools): a player hurt
// in room A's fight finds it there.
void AddDemoHealthKit(scenewriter::Scene& s) { AddPlacedTool(s, "tools/tool_0030.tol", Vec3(720, 6, 60)); }

// What the player hears (added last, so that everything before keeps its
// index). The level's ambience: a soft air loop with four drips now and then
// (every 10 +- 4 s). Room B is a sound zone of its own: walking in crossfades
// the air into the room's hum (with ticks every 6 +- 2 s), walking out fades
// back. Room C sets the stone-room reverb (EAX environment 5). The wall
// between rooms A and B is a brick-wall occluder (preset 5): room A's tone
// heard from room B is muffled. A machine in room C by the stairs hums
// from its place and starts again after pauses of up to 5 s.
void AddDemoSounds(scenewriter::Scene& s) {
  s.ambientName = "sounds/ambience/demo_air.wav";
  s.ambientVariantName = "sounds/ambience/demo_drip00.wav";
  s.ambientValues[0] = -600;  // the loop's volume
  s.ambientValues[1] = -300;  // the drips' volume
  s.ambientValues[2] = 10;    // pause centre (seconds)
  s.ambientValues[3] = 4;     // pause spread
  auto zone = [&](float x0, float x1) {
    SoundZone z;
    z.enabled = 1;
    z.centre = Vec3((x0 + x1) / 2, 150, 400);
    z.halfSize = Vec3((x1 - x0) / 2, 150, 400);
    z.priority = 1;
    return z;
  };
  SoundZone roomB = zone(810, 1600);
  roomB.hasSound = 1;
  std::snprintf(roomB.soundName, sizeof roomB.soundName, "%s", "sounds/ambience/room_b_hum.wav");
  roomB.soundVolume = -300;
  std::snprintf(roomB.variantName, sizeof roomB.variantName, "%s", "sounds/ambience/room_b_tick00.wav");
  roomB.variantVolume = -200;
  roomB.variantPauseCentre = 6;
  roomB.variantPauseSpread = 2;
  SoundZone roomC = zone(1610, 2400);
  roomC.eaxEnvironment = 5;  // stone room
  s.soundZones.push_back(WriteSoundZoneRecord(roomB));
  s.soundZones.push_back(WriteSoundZoneRecord(roomC));

  LevelSound machine;
  std::snprintf(machine.fileName, sizeof machine.fileName, "%s", "sounds/ambience/machine.wav");
  machine.minDistance = 100;
  machine.maxDistance = 700;
  machine.is3D = 1;
  machine.loop = 1;
  machine.enabled = 1;
  machine.maxPause = 5;
  machine.position = Vec3(2150, 60, 250);
  s.levelSounds.push_back(WriteLevelSoundRecord(machine));

  PropertyZone wall = scenewriter::ActiveZone(ZoneSoundOccluder, Vec3(805, 150, 400), Vec3(8, 150, 400));
  wall.occlusionPreset = 5;  // brick wall
  s.propertyZones.push_back(WritePropertyZoneRecord(wall));
}

// Room C's fuel drums: two explosive crates (15 hit points, blast size 30) that
// a player coming in from room B sees ahead of him on either side of the
// stairs, a shot or two each: just south of the stairs (north of the way along
// the room's south wall) the middle fireball (kind 2), north of them, west of
// the beam turret, the big one (kind 3). The
// effects script hangs a fuse wisp of smoke over each.
void AddRoomCFuelDrums(scenewriter::Scene& s) {
  const struct {
    Vec3 at;
    uint8_t kind;
  } drums[] = {{{2000, 32, 240}, 2}, {{2120, 32, 690}, 3}};
  for (const auto& d : drums) {
    scenewriter::PlacedModelDef drum;
    drum.mesh = "models/crate.msh";
    drum.position = d.at;
    drum.hitPoints = 15;
    drum.explosive = 1;
    drum.explosionKind = d.kind;
    drum.blastSize = 30;
    s.placedModels.push_back(drum);
  }
}

// The power-ups in the vehicle yard, in a row along z 700 north of the way in
// from room C (x 2550 to 3800, 250 apart: one taken at a time), clear of the
// buggy, the platform, the mines and the yard's middle: each a timed effect
// of 20 s that takes over from the one running when the hero walks over it:
// 801 (health above 100), 806 (the hero's box), 809 (game speed), 811 (shots
// without ammunition), 814 (the second health value), 818 (the AI's regard).
void AddPowerUps(scenewriter::Scene& s) {
  const struct {
    const char* file;
    Vec3 at;
  } ups[] = {{"tools/tool_0801.tol", {2550, 5, 700}}, {"tools/tool_0806.tol", {2800, 5, 700}},
             {"tools/tool_0809.tol", {3050, 5, 700}}, {"tools/tool_0811.tol", {3300, 5, 700}},
             {"tools/tool_0814.tol", {3550, 5, 700}}, {"tools/tool_0818.tol", {3800, 5, 700}}};
  for (const auto& u : ups) AddPlacedTool(s, u.file, u.at);
}

// Room B's mist: a crate without a body inside the fog sphere in front of
// the ramp, drawn only by the special pass into the fog targets (it thickens
// the fog where it stands), never with the other placed models.
void AddRoomBMist(scenewriter::Scene& s) {
  scenewriter::PlacedModelDef mist;
  mist.mesh = "models/crate.msh";
  mist.position = Vec3(1000, 120, 150);
  mist.noBody = 1;
  mist.specialPass = 1;
  s.placedModels.push_back(mist);
}

scenewriter::Scene DemoSceneWithBodies() {
  scenewriter::Scene s = scenewriter::DemoScene();
  AddDemoBodies(s);
  AddDemoGuard(s);
  AddDemoSpawner(s);
  AddDemoTools(s);
  AddDemoMarkers(s);
  AddPatrolApproaches(s);
  AddDemoDoors(s);
  AddPoolHideouts(s);
  demovehicle::AddToScene(s, demovehicle::DemoPlace());  // in the yard beside room C
  AddDemoBarrel(s);
  AddCombatSoldier(s);
  AddDemoRobot(s);
  AddDemoHelicopter(s);
  AddHelicopterFlightPoints(s);
  AddDemoFloater(s);
  AddModeFourSubjects(s);
  AddDemoTurret(s);
  AddTurretBase(s);
  AddDemoTurretPersons(s);
  AddDemoGunner(s);
  AddDemoRadar(s);
  AddDemoObjective(s);
  AddDemoHelpAndDialog(s);
  AddDemoMine(s);
  AddDemoMannequin(s);
  AddYardVentAndPathInstance(s);
  AddYardPlatform(s);
  AddYardApproachMine(s);
  AddCoverWayPoints(s);
  AddDemoWindowTalk(s);
  AddDemoGenerator(s);
  AddRoomANorthWay(s);
  AddPlatformShow(s);
  AddDemoHealthKit(s);
  AddDemoSounds(s);
  AddYardArmedPersons(s);
  AddRoomCFuelDrums(s);
  AddPowerUps(s);
  AddRoomBMist(s);
  AddAiCrew(s);
  AddYardThrower(s);
  AddRoomAExplosiveCrate(s);
  return s;
}

// The scene of the demo's checks (levels/demo_checks.txt): the demo scene
// with the checks' script on room C's turret base, which does at fixed turns
// what the checks look for (the test fluid, the hero's abilities, a blast
// beside the crate, log rows of the script functions). The player's level has
// none of it.
scenewriter::Scene DemoChecksScene() {
  scenewriter::Scene s = DemoSceneWithBodies();
  for (scenewriter::PlacedModelDef& d : s.placedModels)
    if (d.name == "turret_base") d.script = "scripts/demo/checks.script";
  return s;
}

// The scene of the lever's runs in game mode 4 (levels/test/lever.txt).
scenewriter::Scene LeverScene() {
  scenewriter::Scene s = DemoSceneWithBodies();
  AddModeFourLever(s);
  return s;
}

// The scene of the menu walk (levels/test/menu_walk.txt): the demo scene with a
// script on room C's turret base that sends Escape to the game window at its
// 30th turn, as a level can (gameMoveToMainMenu), so the main menu opens.
scenewriter::Scene MenuWalkScene() {
  scenewriter::Scene s = DemoSceneWithBodies();
  for (scenewriter::PlacedModelDef& d : s.placedModels)
    if (d.name == "turret_base") d.script = "scripts/test/menu_walk.script";
  return s;
}

// The scene of room A's fight (levels/test/room_a_fight.txt): the demo scene
// with the hero starting out in room A, at (700, 0, 300), where its soldiers
// (soldier_c behind the pillar, soldier A on his patrol) see him at once; the
// player's start is out of their sight. Runs that check the soldiers' fight
// load it.
scenewriter::Scene RoomAFightScene() {
  scenewriter::Scene s = DemoSceneWithBodies();
  for (scenewriter::PersonDef& p : s.persons)
    if (p.file == "persons/demo.per") {
      p.position = Vec3(700, 0, 300);
      p.yawDegrees = 132;  // toward soldier_c
    }
  return s;
}

// The in-game screens' run (levels/test/screens.txt) over the demo map: the
// hero alone at his start inside a pain zone (kind 9), which flashes all four
// screen edges once a second; an explosive crate 100 units on his left that a
// trigger blows up 2.5 s after the start (half-way between two pains); 1 s later the keypad page of kind 3
// opens; 17 s after that the end of the run (action 77) starts the credits.
// A right code on the page sets global flag 100, on which a second trigger
// plays dialog line 1, and adds objective 1 (its text shows as help).
scenewriter::Scene ScreensScene() {
  scenewriter::Scene s;
  scenewriter::PersonDef hero;
  hero.file = "persons/demo.per";
  hero.position = Vec3(200, 0, 250);
  hero.yawDegrees = 225;
  s.persons.push_back(hero);
  s.propertyZones.push_back(scenewriter::ZoneRecord(ZonePain, Vec3(200, 50, 250), Vec3(60, 60, 60)));
  scenewriter::PlacedModelDef crate;
  crate.mesh = "models/crate.msh";
  crate.position = Vec3(129, 32, 321);
  crate.hitPoints = 15;
  crate.explosive = 1;
  crate.explosionKind = 1;
  crate.blastSize = 30;
  s.placedModels.push_back(crate);
  ::Trigger run = scenewriter::TriggerDef(TriggerCylinder, Vec3(200, 0, 250), Vec3(100, 400, 0));
  run.heroOnly = 1;
  scenewriter::AddStep(run, 20, 0, 0, 0, 1025);  // 2.5 s, between two pains
  scenewriter::AddStep(run, 94, 0, 0, 0, 1);
  scenewriter::AddStep(run, 60, 0, 1, 0, 17);
  scenewriter::AddStep(run, 77);
  s.triggers.push_back(EncodeTrigger(run));
  AddDemoHelpAndDialog(s);
  AddDemoObjective(s);
  return s;
}

// The deathmatch arena (levels/mplayer/demo_dm.txt) over the demo map: the
// demo person as the hero (each machine's own player), four destination
// portals where players start and respawn (teams 0 and 0: any team; 1: the
// first team; 2: the second), two in room A and two in room B, and pick-ups
// that come back 10 s after they are taken, one of each kind: the rifle's
// ammunition, a second rifle, a health pack, an armour piece (between the two
// any-team portals, beside the ammunition) and a mana flask; and the rocket
// launcher in room B.
// The team arena (levels/mplayer/demo_tdm.txt) is the same with each team's
// two portals in its own room: the first team's in room A, the second's in
// room B.
scenewriter::Scene ArenaScene(bool teams) {
  scenewriter::Scene s;
  scenewriter::PersonDef hero;
  hero.file = "persons/demo.per";
  hero.position = Vec3(200, 0, 250);
  hero.yawDegrees = 225;
  s.persons.push_back(hero);
  const struct {
    const char* name;
    Vec3 at;
    uint8_t team, teamMatch;
  } spawns[] = {{"mp_spawn_a", {200, 0, 250}, 0, 1},
                {"mp_spawn_b", {400, 0, 500}, 0, 1},
                {"mp_spawn_c", {1100, 0, 250}, 1, 2},
                {"mp_spawn_d", {1300, 0, 500}, 2, 2}};
  for (const auto& spawn : spawns) {
    ZonePortal p;
    p.name = spawn.name;
    p.isDestination = 1;
    p.position = D3DXVECTOR3(spawn.at.x, spawn.at.y, spawn.at.z);
    p.boxHigh = D3DXVECTOR3(20, 100, 20);
    p.boxLow = D3DXVECTOR3(-20, 0, -20);
    p.team = teams ? spawn.teamMatch : spawn.team;
    s.zonePortals.push_back(EncodeZonePortal(p));
  }
  AddPlacedTool(s, "tools/tool_0020.tol", Vec3(300, 5, 350), 10);
  // The rifle: the pick-up of the player types' rifle 9907.
  AddPlacedTool(s, "tools/tool_0007.tol", Vec3(1200, 5, 350), 10);
  AddPlacedTool(s, "tools/tool_0030.tol", Vec3(500, 6, 250), 10);
  AddPlacedTool(s, "tools/tool_0031.tol", Vec3(300, 6, 430), 10);
  AddPlacedTool(s, "tools/tool_0205.tol", Vec3(350, 6, 450), 10);
  AddPlacedTool(s, "tools/tool_0002.tol", Vec3(1150, 5, 450), 10);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kavel_scenegen demo FILE | demo_checks FILE | lever FILE | menu_walk FILE | room_a_fight FILE | demo_dm FILE | demo_tdm FILE | screens FILE | seeds FOLDER\n");
    return 2;
  }
  const std::string what = argv[1], out = argv[2];
  if (what == "demo") {
    // The player's level is fogged at room scale: clear for 500 units (across
    // half a room), a room's far wall 800 ahead almost a third gone, the
    // vehicle yard's far side lost in it (the checks' scenes keep a clear
    // view).
    scenewriter::Scene demo = DemoSceneWithBodies();
    demo.fogOn = 1;
    demo.fogNear = 500;
    demo.fogFar = 1500;
    demo.fogColour = 0x8898A8;
    return Save(out, scenewriter::Write(demo)) ? 0 : 1;
  }
  if (what == "demo_checks") return Save(out, scenewriter::Write(DemoChecksScene())) ? 0 : 1;
  if (what == "lever") return Save(out, scenewriter::Write(LeverScene())) ? 0 : 1;
  if (what == "menu_walk") return Save(out, scenewriter::Write(MenuWalkScene())) ? 0 : 1;
  if (what == "room_a_fight") return Save(out, scenewriter::Write(RoomAFightScene())) ? 0 : 1;
  if (what == "screens") return Save(out, scenewriter::Write(ScreensScene())) ? 0 : 1;
  if (what == "demo_dm") return Save(out, scenewriter::Write(ArenaScene(false))) ? 0 : 1;
  if (what == "demo_tdm") return Save(out, scenewriter::Write(ArenaScene(true))) ? 0 : 1;
  if (what != "seeds") return 2;
  std::filesystem::create_directories(out);
  scenewriter::Scene full = scenewriter::DemoScene();
  full.triggers = {scenewriter::Trigger("scripts/t.script"), scenewriter::Trigger("trig.xml")};
  full.spawners = {scenewriter::Spawner(1, 1), scenewriter::Spawner(1, 2)};
  full.zonePortals.assign(1, std::vector<uint8_t>(SCENE_ZONE_PORTAL_SIZE, 1));
  full.soundZones.assign(1, std::vector<uint8_t>(SOUND_ZONE_RECORD_SIZE, 0));
  full.propertyZones.assign(1, std::vector<uint8_t>(PROPERTY_ZONE_RECORD_SIZE, 0));
  SceneProjector projector;
  projector.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  projector.indices = {0, 1, 2};
  full.projectors.push_back(projector);
  scenewriter::Scene small;
  small.wayPointSize = 48;  // larger records than the program's
  small.wayPoints = {{1, {0, 0, 0}, 1, {1}}, {1, {10, 0, 0}, 1, {0}}};
  // Projector blocks of stored record sizes 600, 652 and 700; counts past the
  // file; an index naming a vertex the projector does not have; a streak
  // source asking for 100000 points.
  bool ok = true;
  for (uint32_t size : {600u, 652u, 700u}) {
    scenewriter::Scene p = scenewriter::DemoScene();
    p.projectorSize = size;
    p.projectors.push_back(p.projectors.front());
    ok = Save(out + "/projectors_" + std::to_string(size) + ".scn", scenewriter::Write(p)) && ok;
  }
  scenewriter::Scene damaged = scenewriter::DemoScene();
  le::store_u32(damaged.projectors.front().record.data() + SCENE_PROJECTOR_INDEX_COUNT_OFFSET, 1u << 30);
  ok = Save(out + "/projector_counts_past_file.scn", scenewriter::Write(damaged)) && ok;
  damaged = scenewriter::DemoScene();
  damaged.projectors.front().indices[4] = 4;
  damaged.projectors.push_back(damaged.projectors.front());
  ok = Save(out + "/projector_index_past_vertices.scn", scenewriter::Write(damaged)) && ok;
  damaged = scenewriter::DemoScene();
  le::store_u32(damaged.streaks.front().data() + 92, 100000);
  ok = Save(out + "/streak_points_100000.scn", scenewriter::Write(damaged)) && ok;
  ok = Save(out + "/demo.scn", scenewriter::Write(DemoSceneWithBodies())) && ok;
  ok = Save(out + "/full.scn", scenewriter::Write(full)) && ok;
  ok = Save(out + "/small.scn", scenewriter::Write(small)) && ok;
  // Water zones: a quad of grid count 0, a grid asking for 100,000 cells, and
  // an own texture that is missing (its name filling the whole field).
  scenewriter::Scene water;
  const uint8_t colour[4] = {200, 120, 40, 255};
  PropertyZone plain = scenewriter::DemoWaterZone(), huge = plain, own = plain;
  scenewriter::SetWaterLook(plain, colour, 0, 0, 0, 0);
  scenewriter::SetWaterLook(huge, colour, 128, 2, 1, 100000);
  scenewriter::SetWaterLook(own, colour, 255, 3, 0, 1, "textures/water/missing.dds");
  own.ownWaterTexture.fill('x');
  huge.position.x += 400;
  own.position.z += 400;
  for (const PropertyZone& z : {plain, huge, own}) water.propertyZones.push_back(WritePropertyZoneRecord(z));
  ok = Save(out + "/water_zones.scn", scenewriter::Write(water)) && ok;
  return ok ? 0 : 1;
}
