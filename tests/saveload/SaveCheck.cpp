// The save round trip of the real game, run in this process on the demo level
// at a fixed frame time of 1/30 s:
//   kavel_savecheck GAME_FOLDER N M
// loads the demo level, runs N frames, quick-saves through the key map (action
// 24), runs M frames and notes where everything is; then quick-loads (action
// 25) and runs the same M frames again. The hero, the persons and the bodies
// must come to the same places and the flags, script variables and hero state
// to the same values. Then it quick-loads three hand-damaged copies of the
// save (a cut key file, a forged physics archive, a state file with a wrong
// record size); each must be refused with a log row while the game runs on.
// The entities are compared as well: each entity's running behavior class and
// state word and the soldiers' places (both runs seed the random generator
// alike right after the save and the load); two damaged ".emsav" files must be
// refused ("CEntityManager::load failed") while the game runs on. Before the
// last line it prints
//   ai round trip: E entities same|differs, soldiers S cm, damaged emsav refused K/2
// and "spawned walkers: W, D cm" (the persons a spawner made, compared apart:
// see Snapshot), after a line for every person more than 1 cm off.
// Then the HUD and the help panel go through a quick save and load of their
// own (CheckHudQuickLoad):
//   hud quick load: help panel line L timer T s kept|lost, HUD drives|does not drive the restored elements
// The hero's handheld device, which the run gives items in all six lists and
// a locked and an unlocked data container, must come back with the same
// archive: "handheld equal (N items, C containers)". With a fourth argument,
// a folder, the quick save's ".mhsav" is written there as the seed
// "demo_handheld.mhsav" of fuzz_mhsav.
// The last line is
//   save round trip: hero H cm, persons P cm, bodies B cm, state equal|differs, damaged saves refused K/3
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Behaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/FearBehavior.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/WalkBehaviors.h"
#include "Control/GameMgr.h"
#include "Interface/HeroHuds.h"
#include "Corvath/Corvath.h"
#include "Corvath/DataContainer.h"
#include "Hero/HeroState.h"
#include "ScriptInterface/SIManager.h"
#include "LUA/ScriptRuntime.h"
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include "Misc/LevelFlags.h"
#include "Platform/MsRand.h"
#include "Misc/Services.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "Platform/Window/ManualClock.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/Screenshots.h"
#include "load3d/LoadLevel.h"
#include "persons/Persons.h"
#include "saveload/KeyFile.h"
#include "saveload/SaveSlots.h"
#include "tests/DemoSession.h"
#include "tests/TestDir.h"
#include "tests/saveload/OwnSavesFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr double FRAME_MS = 1000.0 / 30.0;
const char* const LOG_NAME = "savecheck_log.html";
const char* const QUICK_FOLDER = "saves/save014";
const char* const GOOD_COPY = "saves/savecheck_good";

int g_action = -1;

// One frame of the game; false when the frame reports an error.
bool Frame(int action = -1) {
  g_action = action;
  const bool ok = App_Render() == 0;
  g_action = -1;
  AdvanceManualClock(FRAME_MS);
  return ok;
}

bool Frames(int n) {
  for (int i = 0; i < n; ++i)
    if (!Frame()) return false;
  return true;
}

// Where the run stands: places in centimetres and the saved values.
struct Snapshot {
  D3DXVECTOR3 hero{0, 0, 0};
  bool hasHero = false;
  std::map<int32_t, D3DXVECTOR3> persons;
  // The spawner's walkers apart: they wander and chase on their own, and
  // their steps follow the frame factor that the frame loop smooths from rate
  // samples of the clock taken every 5 frames. No saved file keeps those
  // samples (the key file keeps the world time alone), so after the load they
  // fall on other frames and other clock readings; the factors differ in
  // their last bits, a walker's next step or turn can come a frame apart, and
  // they come back some centimetres off (7 cm after 240 frames; none after
  // 120, once the static crate kept its body through the load).
  std::map<int32_t, D3DXVECTOR3> walkers;
  std::map<std::pair<int32_t, int32_t>, D3DXVECTOR3> bodies;  // by kind and object index
  std::vector<int32_t> flags;
  std::string scripts, heroState, scriptInterface;
  // The handheld device's archive, its items (containers' included) and containers.
  std::string handheld;
  size_t handheldItems = 0, handheldContainers = 0;
  size_t interfaceElements = 0;
  // Per entity: its running behavior's class and state word; the soldiers' places.
  std::map<int32_t, std::string> behaviors;
  std::map<int32_t, D3DXVECTOR3> soldiers;
};

// The state word of the behaviors that have one (-1: none).
int32_t StateWord(const CBehavior* b) {
  if (auto* x = dynamic_cast<const CBattleBehavior*>(b)) return x->state;
  if (auto* x = dynamic_cast<const CPatrolBehavior*>(b)) return x->state;
  if (auto* x = dynamic_cast<const CSearchBehavior*>(b)) return x->state;
  if (auto* x = dynamic_cast<const CWanderBehavior*>(b)) return x->state;
  if (auto* x = dynamic_cast<const CCheckBehavior*>(b)) return x->state;
  if (auto* x = dynamic_cast<const CFearBehavior*>(b)) return x->state;
  if (auto* x = dynamic_cast<const CMoveBehavior*>(b)) return x->state;
  if (auto* x = dynamic_cast<const CStayBehavior*>(b)) return x->state;
  return -1;
}

constexpr uint32_t AI_SEED = 5959;

std::string Saved(const std::function<bool(std::ostream&)>& save) {
  std::ostringstream out;
  if (!save || !save(out)) return "(not saved)";
  return out.str();
}

Snapshot Take() {
  Snapshot s;
  for (int32_t i = 0; i < PERSON_TABLE_SIZE; ++i) {
    const Person* p = GetPerson(i);
    if (!p) continue;
    if (i == MainHeroIndex) {
      s.hero = p->position;
      s.hasHero = true;
    } else {
      (p->spawnerMade ? s.walkers : s.persons)[i] = p->position;
    }
  }
  if (g_Physics)
    for (GameDynamicBody* b : g_Physics->m_gameDynBodies) {
      if (!b->actor() || !b->gameObject()) continue;
      const NxVec3 at = b->actor()->getGlobalPosition();
      s.bodies[{b->gameObject()->kind(), b->gameObject()->objIndex()}] =
          D3DXVECTOR3(at.x * 100.0f, at.y * 100.0f, at.z * 100.0f);
    }
  s.flags.assign(LevelFlags, LevelFlags + LEVEL_FLAG_COUNT);
  s.flags.insert(s.flags.end(), LocalLevelFlags, LocalLevelFlags + LOCAL_FLAG_COUNT);
  if (const CEntityManager* m = GetEntityManager())
    for (int32_t i : m->ActiveList()) {
      const CEntity* e = m->GetEntity(i);
      const CBehaviorAb* ab = e ? e->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr;
      const CBehavior* b = ab ? ab->GetActive() : nullptr;
      s.behaviors[i] = b ? b->name + " " + std::to_string(StateWord(b)) : "none";
      if (e && e != m->GetPlayer() && e->GetPers()) s.soldiers[i] = e->GetPers()->position;
    }
  s.scripts = Saved(g_App.script.saveScriptFactory);
  s.heroState = Saved(g_App.hero.saveHeroState);
  s.scriptInterface = Saved(g_App.scriptInterface.saveScriptInterface);
  if (const ScripInterfaceManager* si = g_Game.scriptInterface) s.interfaceElements = si->elements.size();
  if (const CorvathInterface* device = GetCorvath()) {
    std::ostringstream out;
    s.handheld = device->Save(out) ? out.str() : "(not saved)";
    for (int list = 0; list < CorvathInterface::kLists; ++list) s.handheldItems += device->Count(list);
    for (const DataContainer* c : device->containers) s.handheldItems += c->items.size();
    s.handheldContainers = device->containers.size();
  }
  return s;
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The largest distance between the same entries of two tables; a table whose
// entries differ counts as differing state.
template <class Key>
float Farthest(const std::map<Key, D3DXVECTOR3>& a, const std::map<Key, D3DXVECTOR3>& b, bool& same) {
  float worst = 0;
  if (a.size() != b.size()) same = false;
  for (const auto& [key, place] : a) {
    const auto other = b.find(key);
    if (other == b.end()) {
      same = false;
      continue;
    }
    worst = std::max(worst, Distance(place, other->second));
  }
  return worst;
}

size_t Occurrences(const std::string& log, const char* what) {
  size_t n = 0;
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
  return n;
}
size_t Refusals(const std::string& log) { return Occurrences(log, "refused"); }

void RestoreGoodSave() {
  std::error_code ec;
  fs::remove_all(QUICK_FOLDER, ec);
  fs::copy(GOOD_COPY, QUICK_FOLDER, fs::copy_options::recursive, ec);
}

void CutKeyFile() {
  const std::string path = std::string(QUICK_FOLDER) + "/last.sav";
  std::string key = TestDir::Read(path);
  key.resize(100);
  TestDir::Write(path, key);
}

void CutEntities() {
  const std::string path = std::string(QUICK_FOLDER) + "/demo.emsav";
  std::string bytes = TestDir::Read(path);
  bytes.resize(bytes.size() / 2);
  TestDir::Write(path, bytes);
}

// A file of another kind in the entity manager's place.
void ForeignEntities() { TestDir::Write(std::string(QUICK_FOLDER) + "/demo.emsav", std::string(200, '\x7f')); }

// The first element's kind byte of the script interface's file made one no class has.
bool ForgeScriptInterface() {
  const std::string path = std::string(QUICK_FOLDER) + "/demo.sisav";
  std::string bytes = TestDir::Read(path);
  const size_t name = bytes.find("demo_blink");
  if (name == std::string::npos || name < 13) return false;
  bytes[name - 13] = 9;  // kind, children count (4 bytes), name length (8 bytes), name
  TestDir::Write(path, bytes);
  return true;
}

void ForgePhysics() { TestDir::Write(std::string(QUICK_FOLDER) + "/demo.phsave", std::string(64, '\x7f')); }

// The person header's record size (after the 3072 flags and the person count)
// made one byte larger.
void BreakRecordSize() {
  const std::string path = std::string(QUICK_FOLDER) + "/demo.sav";
  std::vector<uint8_t> image;
  if (!RleFileUnpack(path, image) || image.size() < 12296) return;
  image[12292] += 1;
  const std::vector<uint8_t> packed = RlePack(image.data(), image.size());
  WriteWholeFile(path, packed);
}

// The HUD and the help panel through a quick save and load. This driver's
// frames run no game update, so the game clock that the HUD and the panel
// step by stands still; here each frame first moves it on by 1/30 s, as the
// game's update does. The panel shows the dialogs' line 0 for 60 frames, the
// game is quick-saved, 45 frames later quick-loaded: the panel must come back
// with the line and the timer it was saved with, and the mode-2 HUD (the hero
// has no ability set: Voskel's) must drive the elements the script interface
// restored: with the hero's health halved, life divisions 0-12 show and
// 13-23 do not.
bool HudFrame(int action = -1) {
  GameClock* clock = GetGameClock();
  clock->previous = clock->current;
  clock->frameDelta = float(FRAME_MS / 1000.0);
  clock->current += clock->frameDelta;
  const bool ok = Frame(action);
  GetGameClock()->frameDelta = 0;  // (a quick load makes a new clock)
  return ok;
}

void CheckHudQuickLoad() {
  bool ran = luaL_dostring(GetLuaState(), "setHelpString(0)") == 0;
  for (int i = 0; i < 60 && ran; ++i) ran = HudFrame();
  ran = ran && HudFrame(24);
  HelpPanel* panel = GetHelpPanel();
  const int32_t savedLine = panel ? panel->line : -1;
  const float savedTimer = panel ? panel->timer : -1;
  for (int i = 0; i < 45 && ran; ++i) ran = HudFrame();
  ran = ran && HudFrame(25);
  panel = GetHelpPanel();
  const bool kept = ran && panel && savedLine == 0 && panel->line == savedLine && savedTimer > 1.9f &&
                    std::fabs(panel->timer - savedTimer) < 1e-4f;
  CEntityManager* m = GetEntityManager();
  CEntity* player = m ? m->GetPlayer() : nullptr;
  CRpgAb* rpg = player ? player->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  VoskelHud* hud = GetVoskelHud();
  ScripInterfaceManager* si = g_Game.scriptInterface;
  bool driven = ran && rpg && hud && si && panel && hud->lifeDivisions.size() == 24;
  if (driven) {
    rpg->SetParamFloat(RPG_HP, rpg->Param(RPG_MAX_HP).GetFloat() / 2);
    driven = HudFrame();
  }
  auto shown = [&](const std::string& name) {
    const SIInterfaceElement* e = si ? si->FindElement(name) : nullptr;
    return e && e->visible;
  };
  if (driven) {
    driven = shown(hud->lifeBackground) && shown(panel->element);
    for (size_t i = 0; i < 24; ++i) driven = driven && shown(hud->lifeDivisions[i]) == (i <= 12);
  }
  std::printf("hud quick load: help panel line %d timer %.2f s %s, HUD %s the restored elements\n",
              panel ? panel->line : -1, panel ? panel->timer : 0.0f, kept ? "kept" : "lost",
              driven ? "drives" : "does not drive");
}

int Fail(const char* why) {
  std::fprintf(stderr, "kavel_savecheck: %s\n", why);
  return 1;
}

// The hero's handheld as a level's scripts fill it: the demo's items, an
// enemy under Info, a photo, the demo's locked store and an unlocked shelf far
// from the hero, each holding items.
const char* const kHandheldChunk = R"(
activateCorvath(true)
addTextData("check_letter", "scripts/corvath/letter.txt", 1, 0, true)
addSoundData("check_recording", "sounds/objects/corvath/recording.wav", 3, 0, false)
addInfoData("check_plant", "scripts/corvath/notes.txt", "scripts/corvath/plant.dds", 4, 1, true)
addInfoData("check_enemy", "scripts/corvath/store_notes.txt", "scripts/corvath/store.dds", 5, 2, false)
addImageData("check_plan", "scripts/corvath/plan.dds", 2, 3, false)
addTaskData("check_gate", "scripts/corvath/tasks.txt", 1, 4, false, vector3(1605, 0, 400))
addImageData("check_photo", "scripts/corvath/plan.dds", 6, 5, true)
addDataContainer("demo_store", vector3(1300, 0, 700), 42)
addInfoDataToContainer("demo_store", "check_store_notes", "scripts/corvath/store_notes.txt", "scripts/corvath/store.dds", 4, 0, false)
addTaskDataToContainer("demo_store", "check_robot", "scripts/corvath/tasks.txt", 2, 4, false, vector3(2000, 0, 400))
addDataContainer("check_shelf", vector3(-9000, 0, -9000), 0)
addTextDataToContainer("check_shelf", "check_shelf_text", "scripts/corvath/letter.txt", 1, 3, false)
addSoundDataToContainer("check_shelf", "check_shelf_sound", "sounds/objects/corvath/recording.wav", 3, 0, true)
)";

int Check(const std::string& logPath, int n, int m, const std::string& seedFolder) {
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  if (!LoadLevel("levels/demo.txt", 0)) return Fail("the demo level does not load");
  // The demo's script interface (the level's run script makes it in the game;
  // this session does not turn the level scripts).
  if (luaL_dostring(GetLuaState(), "dofile('scripts/demo/interface.script') demo_interface_turn()") != 0)
    return Fail("the demo interface script failed");
  if (luaL_dostring(GetLuaState(), kHandheldChunk) != 0 || !GetCorvath()) return Fail("the handheld chunk failed");
  if (!Frames(n)) return Fail("a frame failed");
  if (!Frame(24) || !fs::exists(std::string(QUICK_FOLDER) + "/last.sav")) return Fail("the quick save wrote no slot");
  if (!seedFolder.empty()) {
    std::error_code ec;
    fs::create_directories(seedFolder, ec);
    TestDir::Write(seedFolder + "/demo_handheld.mhsav", TestDir::Read(std::string(QUICK_FOLDER) + "/demo.mhsav"));
  }
  ms_srand(AI_SEED);
  if (!Frames(m)) return Fail("a frame failed");
  const Snapshot straight = Take();

  if (!Frame(25)) return Fail("the quick load failed");
  ms_srand(AI_SEED);
  if (!Frames(m)) return Fail("a frame after the quick load failed");
  const Snapshot loaded = Take();
  bool aiSame = straight.behaviors == loaded.behaviors;
  // What differs, for the reader of a failed check.
  for (const auto& [index, running] : straight.behaviors) {
    const auto other = loaded.behaviors.find(index);
    const std::string after = other == loaded.behaviors.end() ? "missing" : other->second;
    if (after != running) std::fprintf(stderr, "entity %d runs %s straight, %s after the load\n", index, running.c_str(), after.c_str());
  }
  const float soldiers = Farthest(straight.soldiers, loaded.soldiers, aiSame);

  bool same = straight.hasHero == loaded.hasHero && straight.flags == loaded.flags &&
              straight.scripts == loaded.scripts && straight.heroState == loaded.heroState;
  // What differs, for the reader of a failed check.
  for (const auto& [part, equal] : {std::pair<const char*, bool>{"the hero's presence", straight.hasHero == loaded.hasHero},
                                    {"the flags", straight.flags == loaded.flags},
                                    {"the script variables", straight.scripts == loaded.scripts},
                                    {"the hero state", straight.heroState == loaded.heroState},
                                    {"the persons' table", straight.persons.size() == loaded.persons.size()},
                                    {"the walkers' table", straight.walkers.size() == loaded.walkers.size()},
                                    {"the bodies' table", straight.bodies.size() == loaded.bodies.size()}})
    if (!equal) std::printf("%s differs after the load\n", part);
  for (const auto* runs : {&straight.bodies, &loaded.bodies})
    for (const auto& [key, place] : *runs)
      if (!(runs == &straight.bodies ? loaded.bodies : straight.bodies).count(key))
        std::printf("body kind %d object %d only %s\n", key.first, key.second,
                    runs == &straight.bodies ? "straight" : "after the load");
  const float hero = Distance(straight.hero, loaded.hero);
  const float persons = Farthest(straight.persons, loaded.persons, same);
  const float walkers = Farthest(straight.walkers, loaded.walkers, same);
  // Every person more than 1 cm off, by name, for the reader of a failed check.
  for (const auto* table : {&straight.persons, &straight.walkers})
    for (const auto& [index, place] : *table) {
      const auto& after = table == &straight.persons ? loaded.persons : loaded.walkers;
      const auto other = after.find(index);
      if (other == after.end() || Distance(place, other->second) < 1.0f) continue;
      const Person* p = GetPerson(index);
      std::printf("person %d (%s, kind %d%s) at (%.2f %.2f %.2f) straight, (%.2f %.2f %.2f) after the load\n", index,
                  p ? p->fileName : "?", p ? p->group : -1, table == &straight.walkers ? ", spawned" : "", place.x,
                  place.y, place.z, other->second.x, other->second.y, other->second.z);
    }

  const float bodies = Farthest(straight.bodies, loaded.bodies, same);

  std::error_code ec;
  fs::copy(QUICK_FOLDER, GOOD_COPY, fs::copy_options::recursive, ec);
  int aiRefused = 0;
  for (void (*damage)() : {CutEntities, ForeignEntities}) {
    RestoreGoodSave();
    damage();
    const size_t before = Occurrences(TestDir::Read(logPath), "CEntityManager::load failed");
    const bool ran = Frame(25) && Frames(5);
    if (ran && Occurrences(TestDir::Read(logPath), "CEntityManager::load failed") > before) ++aiRefused;
  }
  std::printf("ai round trip: %zu entities %s, soldiers %.2f cm, damaged emsav refused %d/2\n", loaded.behaviors.size(),
              aiSame ? "same" : "differs", soldiers, aiRefused);
  // The script interface: the same file after the load; a forged one is refused.
  RestoreGoodSave();
  const size_t siBefore = Occurrences(TestDir::Read(logPath), "The script interface file is refused");
  const bool forged = ForgeScriptInterface() && Frame(25) && Frames(5);
  const bool siRefused =
      forged && Occurrences(TestDir::Read(logPath), "The script interface file is refused") > siBefore;
  int refused = 0;
  for (void (*damage)() : {CutKeyFile, ForgePhysics, BreakRecordSize}) {
    RestoreGoodSave();
    damage();
    const size_t before = Refusals(TestDir::Read(logPath));
    const bool ran = Frame(25) && Frames(5);
    if (ran && Refusals(TestDir::Read(logPath)) > before) ++refused;
  }
  CheckHudQuickLoad();
  const bool handheldEqual = !straight.handheld.empty() && straight.handheld == loaded.handheld &&
                             straight.handheldItems == loaded.handheldItems &&
                             straight.handheldContainers == loaded.handheldContainers;
  std::printf("handheld %s (%zu items, %zu containers)\n", handheldEqual ? "equal" : "differs", loaded.handheldItems,
              loaded.handheldContainers);
  std::printf("spawned walkers: %zu, %.2f cm\n", loaded.walkers.size(), walkers);
  std::printf("script interface: %zu elements, %s, forged .sisav %s\n", loaded.interfaceElements,
              straight.scriptInterface == loaded.scriptInterface && straight.interfaceElements == loaded.interfaceElements
                  ? "equal"
                  : "differs",
              siRefused ? "refused" : "taken");
  std::printf("save round trip: hero %.2f cm, persons %.2f cm, bodies %.2f cm, state %s, damaged saves refused %d/3\n",
              hero, persons, bodies, same ? "equal" : "differs", refused);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: kavel_savecheck GAME_FOLDER N M [MHSAV_SEED_FOLDER]\n");
    return 2;
  }
  const std::string gameDir = fs::absolute(argv[1]).string();
  const int n = std::atoi(argv[2]), m = std::atoi(argv[3]);
  const std::string seedFolder = argc == 5 ? fs::absolute(argv[4]).string() : "";
  if (n < 0 || m < 0) return Fail("N and M are frame counts");
  SetManualClock(true);
  MovieMode = 1;            // every frame counts as 1/30 s
  MovieFramePath.clear();   // without writing the frames
  DemoSession session;
  if (!session.Open(gameDir, LOG_NAME, 320, 240)) return Fail("no display device");
  g_App.app.actionDown = [](int a) { return a == g_action; };
  g_App.app.actionPressed = g_App.app.actionDown;  // one frame of the key: a press
  int result = 1;
  {
    OwnSavesFolder folder(gameDir);
    result = folder.ok() ? Check(gameDir + "/" + LOG_NAME, n, m, seedFolder) : Fail("no saves folder");
    fs::current_path(gameDir);
  }
  session.Close();
  return result;
}
