#pragma once
// The scene file of a level: everything placed in the level besides its
// geometry. Little-endian; a section is an int32 count, an int32 record size R
// and count records of R bytes; each record is read into a zero-filled record
// of the program's size (a larger R is read to that size and the rest
// skipped). Sections, in file order:
//   header (2 x int32, not used); way points (each followed by linkCount link
//   entries of 4 bytes); zone portals; placed models; projector volumes (each
//   followed by its vertices of 12 bytes and its indices of 2 bytes, as many
//   as the record's counts at offsets 204 and 208 say); an int32 (not used);
//   triggers; person spawners;
//   persons (the person record from its file name on); placed tools; sound
//   zones and one byte; level sounds; property zones; particle emitters; the
//   ambient sound values (256-byte name, int32, 256-byte name, 3 x int32);
//   the sound sections fill the sound code's SoundZones, LevelSounds and
//   LevelAmbience (load3d/SoundRecords.h) and load their sounds, the property
//   zones fill PropertyZones (load3d/PropertyZone.h);
//   placed-model physics records (R, then one per placed model); fog (byte,
//   2 floats, colour); level options (byte, byte, 2 x 256-byte names, byte,
//   byte, 2 x int32, 3 bytes) and an int32; streak sources; the sky value
//   (int32).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr size_t SCENE_ZONE_PORTAL_SIZE = 1252;
constexpr size_t SCENE_PROJECTOR_SIZE = 652;
constexpr size_t SCENE_TRIGGER_SIZE = 1424;
constexpr size_t SCENE_SPAWNER_SIZE = 772;
constexpr size_t SCENE_PLACED_TOOL_SIZE = 1044;
constexpr size_t SCENE_EMITTER_SIZE = 856;
constexpr size_t SCENE_STREAK_SIZE = 460;
// The projector record's vertex and index counts (uint32 each).
constexpr size_t SCENE_PROJECTOR_VERTEX_COUNT_OFFSET = 204, SCENE_PROJECTOR_INDEX_COUNT_OFFSET = 208;
constexpr size_t SCENE_NAK_PHYSICS_SIZE = 11776;
constexpr size_t WAY_POINT_ROUTE_LIMIT = 8192;  // above this no next-hop table is built

// Offsets of the record fields this reader uses.
constexpr size_t SPAWNER_TIME_KIND_OFFSET = 724;  // byte: 0 always, 1 day only, 2 night only
constexpr size_t SPAWNER_ON_OFFSET = 0;           // byte: the spawner may spawn
constexpr size_t SPAWNER_LIVE_COUNT_OFFSET = 764; // int32 each: live and total counts
constexpr size_t TRIGGER_SCRIPT_OFFSET = 1073;    // char[131]: the trigger's script file
constexpr size_t TRIGGER_SCRIPT_SIZE = 131;
constexpr size_t NAK_SCRIPT_OFFSET = 472;         // char[64] in the placed-model image
constexpr size_t PERSON_SCRIPT_OFFSET = 4504;     // char[64] in the person image
constexpr size_t OWNER_SCRIPT_SIZE = 64;

// One projector volume with the geometry the file gives for it.
struct SceneProjector {
  std::vector<uint8_t> record;
  std::vector<float> vertices;    // x, y, z per vertex
  std::vector<uint16_t> indices;
};

// The tables of the scene whose owners keep them as record images.
struct SceneTables {
  std::vector<std::vector<uint8_t>> zonePortals, triggers, spawners, placedTools, emitters, nakPhysics, streaks;
  std::vector<SceneProjector> projectors;
  int32_t emitterLevelStart = 0;  // the emitter table's level part starts here
  // Fog.
  uint8_t fogOn = 0;
  float fogNear = 0, fogFar = 0;
  uint32_t fogColour = 0, fogColourCopy = 0;
  // The renderer mode the last level-options byte selects (2 when 0, else 1).
  int32_t rendererMode = 1;
  float skyValue = 3000.0f;
};
extern SceneTables g_Scene;
// "fog_def": the scene's fog byte, kept when the level is drawn deferred (the
// deferred pass takes the fog itself and "fog" stays off); 0 at start.
extern uint8_t SceneFogDeferred;

// The owners of the record tables prepare them through the services
// setupZonePortals ... loadPersonEmitters (Misc/Services.h); unset ones are
// skipped and the records stay in g_Scene. The emitter records go straight into
// the effects' emitter table (SetupLevelEmitters).

// Reads the scene file (through the resource archives) into the level's
// tables: way points (and their next-hop table), placed models, persons and
// the record tables above. A file that cannot be opened leaves every table as
// it was except the persons (emptied). A file that ends early ends the scene
// where it ends (logged). Returns false when the file could not be opened or
// ended early.
bool LoadScene(const char* path);
// The same over bytes in memory.
bool LoadSceneBytes(const std::vector<uint8_t>& bytes, const char* name);

// The next-hop table of the way points: for a point `from` and a point `to`
// of its group, the index in `from`'s link list of the link to follow; -1 when
// there is no route or no table (more than WAY_POINT_ROUTE_LIMIT points).
int32_t WayPointNextHop(int32_t from, int32_t to);
// Rebuilds the next-hop table from g_WayPoints (a search over each group's links).
void BuildWayPointRoutes();

// The script owners of a level: index and script file of each placed model
// that is active, each trigger and each person in use.
struct LevelScriptOwners {
  std::vector<std::pair<int32_t, std::string>> nakModels, triggers, persons;
};
// The script files of the level's owners: active placed models, triggers with
// a script name, persons in use.
void CollectLevelScriptOwners(LevelScriptOwners& out);
