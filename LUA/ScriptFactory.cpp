#include "LUA/ScriptFactory.h"
#include "LUA/WorldScripts.h"

#include "Misc/Services.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <chrono>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "Misc/LogMgr.h"
#include "Control/GameMgr.h"
#include "Hero/HeroScripts.h"
#include "Corvath/Corvath.h"
#include "Corvath/RoboTankInterface.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/SpineRobotBrains.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptControl.h"
#include "LUA/ScriptNamedFiles.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptSettings.h"
#include "LUA/ScriptTypes.h"
#include "PhysX/PhysConsole.h"  // ScriptStatistics
#include "PhysX/PhysX.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "tools/ToolTable.h"
#include "ScriptInterface/SIFunctions.h"
#include "Misc/SharedState.h"
#include "Misc/StringUtils.h"
#include "Platform/DataPath.h"
#include "Render/FrameRender.h"
#include "Render/ImagesAhead.h"
#include "Hero/HeroViewControls.h"
#include "load3d/Scene.h"
#include "persons/ScriptPersonGate.h"
#include "file_system/file_system.h"
#include "file_system/PlainDataFile.h"


namespace {

uint64_t ReadCycleCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

bool IsMarkerName(const std::string& file) {
  for (const char* marker : {"navigation group", "lockcode", "cover", ".xml"})
    if (file.find(marker) != std::string::npos) return true;
  return false;
}

// The registry's table of compiled script chunks: name -> {function, version}.
const char kCompiledChunks = 0;

// Pushes the script chunk `text` compiled as the function named "@name", or the
// load's error (returning its status). A chunk is compiled once per Lua state
// and read of its text (`version`, see ScriptChunkCache::ChunkVersion): the
// function compiled before is taken while the version is the same, its
// environment set to the globals again as a fresh load sets it.
int LoadChunkKept(lua_State* L, const std::string& name, const std::string& text, uint64_t version) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kCompiledChunks);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCompiledChunks);
  }
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, -2);  // cache, entry
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 2);
    const bool same = lua_tounsigned(L, -1) == lua_Unsigned(version);
    lua_pop(L, 1);
    if (same) {
      lua_rawgeti(L, -1, 1);  // cache, entry, function
      lua_replace(L, -3);
      lua_pop(L, 1);
      lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
      lua_setupvalue(L, -2, 1);
      return LUA_OK;
    }
  }
  lua_pop(L, 1);  // cache
  const std::string chunkName = "@" + name;
  const int status = luaL_loadbufferx(L, text.data(), text.size(), chunkName.c_str(), "t");
  if (status != LUA_OK) {
    lua_remove(L, -2);
    return status;
  }
  lua_pushlstring(L, name.data(), name.size());
  lua_createtable(L, 2, 0);  // cache, function, name, entry
  lua_pushvalue(L, -3);
  lua_rawseti(L, -2, 1);
  lua_pushunsigned(L, lua_Unsigned(version));
  lua_rawseti(L, -2, 2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
  return LUA_OK;
}

// The next read's number (ChunkVersion): one sequence for every cache.
uint64_t NextChunkVersion() {
  static uint64_t last = 0;
  return ++last;
}

}  // namespace

// ---------------------------------------------------------------- chunk cache

std::string ScriptChunkCache::ReadChunkText(const std::string& path) {
  if (path.empty() || !IsInsideGameFolder(path)) return std::string();
  FILE* f = ResFOpenPlain(path.c_str());
  if (!f) return std::string();
  // Each line is followed by one line feed, so that the chunk's line numbers
  // are the file's.
  std::string text;
  bool lineOpen = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    lineOpen = c != '\n';
    text += static_cast<char>(c);
  }
  if (lineOpen) text += '\n';
  std::fclose(f);
  return text;
}

bool ScriptChunkCache::LoadChunk(const std::string& path) {
  if (!g_LuaState || path.empty()) return false;
  if (chunks_.count(path)) return true;
  std::string text = ReadChunkText(path);
  if (text.empty()) return false;
  chunks_[path] = Chunk{std::move(text), NextChunkVersion()};
  return true;
}

const std::string& ScriptChunkCache::GetChunk(const std::string& path) const {
  auto it = chunks_.find(path);
  return it == chunks_.end() ? empty_ : it->second.text;
}

uint64_t ScriptChunkCache::ChunkVersion(const std::string& path) const {
  auto it = chunks_.find(path);
  return it == chunks_.end() ? 0 : it->second.version;
}

void ScriptChunkCache::Reload() {
  if (!g_LuaState) return;
  for (auto& entry : chunks_) {
    std::string text = ReadChunkText(entry.first);
    if (text.empty()) return;
    entry.second = Chunk{std::move(text), NextChunkVersion()};
  }
}

// ---------------------------------------------------------------- one script

GameScript::GameScript(const std::string& scriptName) : name(scriptName) {}

void GameScript::Update(float dt, const ScriptChunkCache& chunks) {
  lua_State* L = g_LuaState;
  if (!L || !active || !ScriptsUpdate) return;

  if (frameCounter + 1 < frameDivider) {
    ++frameCounter;
    return;
  }
  frameCounter = 0;

  if (ownerType == PersonType) {
    switch (PersonScriptGate(ownerId)) {
      case ScriptPersonGate::Skip:
        return;
      case ScriptPersonGate::Delete:
        deletePending = true;
        return;
      case ScriptPersonGate::Run:
        break;
    }
  }

  if (waiting && waitTime > 0) {
    waitTime -= dt;
    return;
  }

  ScriptCurrentOwnerType = ownerType;
  ScriptCurrentOwnerId = ownerId;

  const std::string& text = chunks.GetChunk(name);
  if (text.empty()) {
    LOG_MSG(4, FormatTempString("Chunk [%s] not found", name.c_str()));
    return;
  }

  // Whatever the chunk or its error leaves on the stack is dropped after the run.
  const int top = lua_gettop(L);
  // The chunk is named after its file, so that error rows show where it broke.
  int status = LoadChunkKept(L, name, text, chunks.ChunkVersion(name));
  if (status != LUA_OK) {
    int code = ScriptErrorCode(status);
    if (code != lastLoadError) {
      ReportScriptError(name, ownerType, ownerId, code);
      lastLoadError = code;
    }
  } else {
    ++ScriptRunCounts[name];
    status = CallScriptWithTimeLimit(L, 0, LUA_MULTRET);
    if (status != LUA_OK) {
      int code = ScriptErrorCode(status);
      const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
      DrawScriptText(message, 10, 50, 0xFFFF0000u);
      const bool stopped = ScriptStoppedByTimeLimit(L);
      const bool outOfMemory = code == SCRIPT_ERRMEM;
      if (code != lastRunError || stopped || outOfMemory) {
        ReportScriptError(name, ownerType, ownerId, code);
        lastRunError = code;
      }
      // A script that runs away, or fills the script memory, would do it again
      // every frame: it is switched off.
      if (stopped || outOfMemory) {
        active = false;
        LOG_MSG(3, "Script [" + name + "] switched off: " +
                       (stopped ? "it ran past its time limit" : "it ran out of the script memory"));
      }
    }
  }
  lua_settop(L, top);

  switch (ScriptResultCode) {
    case ResSTOP:
      active = false;
      break;
    case ResDEL:
      deletePending = true;
      break;
    case ResWait:
      waiting = true;
      waitTime = ScriptWaitSeconds;
      break;
    default:
      break;
  }
  ScriptResultCode = ResOK;
  ScriptCurrentOwnerType = -1;
}

// ---------------------------------------------------------------- factory

namespace {

// What the level's first turns would make is made at the load, behind the
// loading screen: the sprite sheets the level's scripts name, the handheld
// they activate, the tools they make grenade kinds, the robots' command screen.
void PrepareFirstTurns(const ScriptFactory& factory) {
  ScriptNamedFiles named;
  for (const auto& [key, script] : factory.scripts)
    CollectScriptNamedFiles(factory.chunks.GetChunk(script->name), ScriptChunkCache::ReadChunkText, named);
  int made = 0;
  std::vector<std::string> images;
  for (const std::string& image : named.images) {
    // A name that is no texture file (nor has one beside it) is left alone.
    const size_t dot = image.rfind('.');
    const std::string stem = image.substr(0, dot);
    if (!ResFileExists(image.c_str()) && !ResFileExists((stem + ".dds").c_str()) &&
        !ResFileExists((stem + ".ddc").c_str()))
      continue;
    images.push_back(image);
  }
  {
    // Decoded on worker threads while the sheets before them are made.
    const TexturesDecodedAhead ahead(images);
    for (const std::string& image : images)
      if (MakeScriptTexture(image) >= 0) ++made;
  }
  if (named.activatesHandheld) PrepareHandheld();
  // The grenade kinds' setters load their tool (record, icon, model) when called.
  for (int tool : named.grenadeTools) LoadTool(tool, uint8_t(0));
  // A robot of the level opens its command screen when the hero comes to it
  // frozen: the screen's sheets are made now.
  bool robots = false;
  if (const CEntityManager* m = GetEntityManager())
    for (CEntity* e : m->Entities()) {
      const CBrainAb* brains = e ? e->Ability<CBrainAb>(SLOT_BRAIN) : nullptr;
      if (brains && brains->HasBrainOfType(CRobotBrain::kType)) robots = true;
    }
  if (robots) PrepareRoboTankScreen();
  LOG_MSG(1, "Level scripts: " + std::to_string(made) + " of " + std::to_string(named.images.size()) +
                 " named images made at the load, " + std::to_string(named.grenadeTools.size()) +
                 " grenade tools loaded" + (named.activatesHandheld ? ", the handheld prepared" : "") +
                 (robots ? ", the robot screen prepared" : ""));
}

}  // namespace

void WireScriptServices() {
  // Escape leaves the game menu closed while a script asks so (disableMenuEscape).
  SetService(g_App.script.menuEscapeBarred, heroscript::MenuEscapeDisabled);
  SetService(g_App.script.createScripts, [] { return new ScriptFactory(); });
  SetService(g_App.script.personGrenadeTool,
             [](int which) { return which == 0 ? PersonGrenadeToolId : PersonGrenadeToolId2; });
  SetService(g_App.script.updateScripts, [](ScriptFactory* f, float dt) { f->Update(dt); });
  SetService(g_App.script.releaseScripts, [](ScriptFactory* f) { delete f; });
  // A view other than the main one (a mirror, the sky) narrows the zoom while a
  // scripted shot shows, as the main view's controls do.
  SetService(g_App.script.updateScriptedShotZoom, HoldZoomForScriptedShot);
  // A script's view held at a way point: its eye.
  SetService(g_App.script.scriptCameraNode, [](D3DXVECTOR3* eye) {
    float at[3];
    if (!CameraNodeEye(at)) return false;
    *eye = D3DXVECTOR3(at[0], at[1], at[2]);
    return true;
  });
  // The physics statistics command prints the run counters.
  SetService(g_App.script.scriptStatistics, [] {
    ScriptStatistics s;
    s.runs.insert(ScriptRunCounts.begin(), ScriptRunCounts.end());
    s.updates = static_cast<int>(ScriptUpdateCount);
    s.averageTicks = ScriptUpdateAverageCycles;
    return s;
  });
  // The level loader's script steps: the field of view, the new level's name,
  // the level scripts bound into the game manager's script factory (the
  // level's physics is built first), the start-up script, and the level
  // change a script queued (taken by the frame loop).
  SetService(g_App.script.setFov, [](float fov) { GameFov = fov; });
  SetService(g_App.script.levelNameChanged, [](const char* name) {
    setLevelName(name);
    StatisticsLevelName = name ? name : "";
  });
  SetService(g_App.script.runStartupConfigScript, [](const char* file) { RunStartupConfigScript(file); });
  SetService(g_App.script.resetScriptGlobals, ResetScriptGlobals);
  SetService(g_App.script.runLevelScripts, [] {
    CameraNodeView = CameraNodeViewState();  // a new level's view is the hero's
    if (!g_Game.scripts) return;
    LevelScriptOwners owners;
    CollectLevelScriptOwners(owners);
    RunLevelScripts(*g_Game.scripts, owners, [] {
      if (g_Physics) BuildLevelPhysics(*g_Physics, false);
    });
    PrepareFirstTurns(*g_Game.scripts);
  });
  SetService(g_App.script.takePendingLevelChange, TakePendingLevelChange);
  // The person controllers' states: a global script variable, the "god" switch.
  SetService(g_App.script.setScriptVarGlobal, [](const std::string& name, float value) { setVarGlobal(name, value); });
  SetService(g_App.script.scriptGodMode, [] { return GodMode != 0; });
  // The entities' "script" animation command: the text as an unnamed chunk, no
  // arguments, every result dropped; a failed load or call is reported.
  SetService(g_App.script.runScriptChunk, [](const std::string& text) {
    lua_State* L = GetLuaState();
    if (!L) return;
    const int top = lua_gettop(L);
    int status = luaL_loadbuffer(L, text.data(), text.size(), nullptr);
    if (status == LUA_OK) status = CallScriptWithTimeLimit(L, 0, LUA_MULTRET);
    if (status != LUA_OK) ReportScriptError(text, -1, -1, ScriptErrorCode(status));
    lua_settop(L, top);
  });
  // A level trigger enables its bound script ("triggerScript%d").
  SetService(g_App.script.enableScript, [](const char* key) {
    if (g_Game.scripts && key) g_Game.scripts->SetScriptEnabled(key, true);
  });
  // A level trigger shows or hides a placed model, and switches a property
  // zone, as the scripts do.
  SetService(g_App.script.setNakDraw, worldscript::SetNakDraw);
  SetService(g_App.script.setPropertyZoneActive, worldscript::SetPropertyZoneActive);
  // The saved game's ".sfsav": the game manager's script factory (none: nothing
  // written; a refused file leaves the factory empty and is logged).
  SetService(g_App.script.saveScriptFactory, [](std::ostream& out) {
    if (!g_Game.scripts) return false;
    g_Game.scripts->Save(out);
    return bool(out);
  });
  SetService(g_App.script.loadScriptFactory, [](std::istream& in) {
    if (!g_Game.scripts) return false;
    std::string error;
    if (g_Game.scripts->Load(in, &error)) return true;
    LOG_MSG(3, "The saved scripts are refused: " + error);
    return false;
  });
}

ScriptFactory::ScriptFactory() { LOG_MSG(1, "Creating ScriptFactory"); }

ScriptFactory::~ScriptFactory() {
  LOG_MSG(1, "Destroying ScriptFactory");
  current_ = nullptr;
  scripts.clear();
  retired_.clear();
  globalVars.clear();
}

void ScriptFactory::Update(float dt) {
  RunPendingPortalTeleport();  // a zone portal's target in the level it loaded
  if (ScriptsReload == 1) {
    chunks.Reload();
    ScriptsReload = 0;
  } else if (ScriptsReload == 2) {
    RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
    ScriptsReload = 0;
  }

  const uint64_t start = ReadCycleCounter();
  // Walked by key, so that scripts may bind or delete scripts during their turn.
  auto it = scripts.begin();
  while (it != scripts.end()) {
    const std::string key = it->first;
    GameScript* script = it->second.get();
    if (script->deletePending) {
      scripts.erase(it);
    } else {
      current_ = script;
      script->Update(dt, chunks);
      current_ = nullptr;
    }
    it = scripts.upper_bound(key);
  }
  retired_.clear();
  const uint32_t d = static_cast<uint32_t>(ReadCycleCounter() - start);
  if (d != 0) {
    static float total = 0.0f;
    ++ScriptUpdateCount;
    total += static_cast<float>(d);
    ScriptUpdateAverageCycles = total / static_cast<float>(ScriptUpdateCount);
  }
}

void ScriptFactory::BindScript(const std::string& key, const std::string& file, int32_t ownerType,
                               int32_t ownerId) {
  GetLuaState();
  if (key.empty() || file.empty() || IsMarkerName(file)) return;
  if (scripts.count(key)) return;
  auto script = std::make_unique<GameScript>(file);
  script->ownerType = ownerType;
  script->ownerId = ownerId;
  if (!chunks.LoadChunk(file) || chunks.GetChunk(file).empty()) return;
  scripts[key] = std::move(script);
}

void ScriptFactory::SetScriptEnabled(const std::string& key, bool enabled) {
  if (GameScript* s = FindScript(key)) s->active = enabled;
}

void ScriptFactory::DeleteScript(const std::string& key) {
  if (key.empty()) return;
  auto it = scripts.find(key);
  if (it == scripts.end()) return;
  if (it->second.get() == current_) retired_.push_back(std::move(it->second));
  scripts.erase(it);
}

GameScript* ScriptFactory::FindScript(const std::string& key) const {
  auto it = scripts.find(key);
  return it == scripts.end() ? nullptr : it->second.get();
}
