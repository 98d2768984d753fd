#include "load3d/LoadLevel.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/resource.h>
#include <time.h>

#include "Misc/Logs.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/StartupWork.h"
#include "Misc/Console.h"
#include "Misc/BehaviourLog.h"
#include "Misc/FirstUse.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/LevelFlags.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/ImageList.h"
#include "Render/LevelCamera.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Sound/SoundZones.h"
#include "load3d/GrassTypes.h"
#include "Render/Lights.h"
#include "load3d/Grass.h"
#include "load3d/LayoutPages.h"
#include "load3d/LevelFileDialog.h"
#include "load3d/Objectives.h"
#include "load3d/WorldView.h"
#include "load3d/LevelPhysics.h"
#include "load3d/LevelStart.h"
#include "load3d/LoadMap.h"
#include "load3d/LoadingScreen.h"
#include "load3d/Scene.h"
#include "persons/WayPoint.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "PhysX/PhysX.h"
#include "Platform/HeapPagesAhead.h"
#include "Platform/LittleEndian.h"
#include "Platform/Window/Window.h"
#include "load3d/Triggers.h"
#include "Effects/EffectChain.h"
#include "Effects/Emitters.h"
#include "Effects/FogVolumes.h"
#include "Effects/ScreenEffects.h"
#include "file_system/file_system.h"

int32_t LoadingProgressCounter = 0;
uint8_t InfBullets = 0;

void PrepareGamePhysicsSetup() {
  static PhysMaterialParams materials[MATERIAL_COUNT];
  for (int i = 0; i < MATERIAL_COUNT; ++i) {
    materials[i].restitution = MaterialInfo[i].physParams[0];
    materials[i].staticFriction = MaterialInfo[i].physParams[1];
    materials[i].dynamicFriction = MaterialInfo[i].physParams[2];
  }
  PhysicsSetup& setup = GamePhysicsSetup();
  setup.nakModelCount = int(g_NakModels.models.size());
  setup.materials = materials;
}

namespace {

constexpr int PROGRESS_STEPS = 6;
bool g_toolsFileRead = false;

// Handles of the common sounds every level loads.
struct CommonSounds {
  int32_t pickup = -1, waterSplash = -1, underwater = -1, mineJump = -1;
} g_commonSounds;

void Log(const char* text) { StartupLog(text); }
void Log(const std::string& text) { StartupLog(text.c_str()); }

// A start-up row per load step with the time it took, and the game thread's
// processor time and page faults in it ("Load step [maps] 12.3 ms (game
// thread 9.8 ms, 1520 page faults)"), and one with the whole load's. The
// difference of the wall time and the thread's time is waiting (for the
// driver's thread, the rasteriser, other processes); fresh memory's page
// faults are a large share of a first load on a virtual machine.
class LoadStepClock {
 public:
  void Row(const char* step) {
    const Mark now = Mark::Now();
    Write(step, last_, now);
    last_ = now;
  }
  void Total() { Write("total", start_, Mark::Now()); }

 private:
  struct Mark {
    std::chrono::steady_clock::time_point wall;
    double cpuMs = 0;
    long faults = 0;
    static Mark Now() {
      Mark m;
      m.wall = std::chrono::steady_clock::now();
      // The thread's CPU clock, not getrusage's user and system times: those
      // are split by ticks and gave a step of 0.2 ms several milliseconds.
      timespec cpu{};
      if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0) m.cpuMs = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) * 1e-6;
      rusage u{};
      if (getrusage(RUSAGE_THREAD, &u) == 0) m.faults = u.ru_minflt + u.ru_majflt;
      return m;
    }
  };
  static void Write(const char* step, const Mark& from, const Mark& to) {
    char text[160];
    std::snprintf(text, sizeof text, "Load step [%s] %.1f ms (game thread %.1f ms, %ld page faults)", step,
                  std::chrono::duration<double, std::milli>(to.wall - from.wall).count(), to.cpuMs - from.cpuMs,
                  to.faults - from.faults);
    Log(text);
  }
  Mark start_ = Mark::Now(), last_ = start_;
};

void Progress() {
  ++LoadingProgressCounter;
  ShowLoadingProgress(PROGRESS_STEPS, LoadingProgressCounter);
}

// A map keyword's path, or the cause when its value is refused.
// `whole` receives the path as the file writes it, for the reports: the path
// read stops four characters after the first ".".
bool MapPath(const LevelDescription& d, const char* keyword, std::string& path, bool* named, std::string* cause,
             std::string* whole = nullptr) {
  KeywordValue v;
  *named = d.Find(keyword, "s", &v) != 0;
  if (!*named) return true;
  if (whole) {
    *whole = v.s;
    if (!whole->empty() && whole->front() == '"') whole->erase(0, 1);
    if (!whole->empty() && whole->back() == '"') whole->pop_back();
  }
  if (CutLevelPath(v.s, path)) return true;
  *cause = std::string(keyword) + " value refused [" + v.s + "]";
  return false;
}

// The map's name in a report: whole, and what was read of it when that differs.
std::string MapName(const std::string& path, const std::string& whole) {
  return whole.empty() || whole == path ? path : whole + " (read as " + path + ")";
}

// A side map: kind, the keyword's own log lines, "deffered" off while it loads.
// False with the cause when the map is named but cannot be loaded.
bool LoadSideMap(const LevelDescription& d, const char* keyword, LevelMap* map, int32_t kind, std::string* cause) {
  std::string path, whole;
  bool named = false;
  if (!MapPath(d, keyword, path, &named, cause, &whole)) return false;
  if (!named) return true;
  CurrentMapIndex = kind;
  Log(std::string("Load ") + keyword + " Start");
  Log(path);
  const uint8_t deferred = GameConfig.deffered;
  GameConfig.deffered = 0;
  std::string why;
  const bool loaded = LoadMap(map, path.c_str(), 2, &why);
  GameConfig.deffered = deferred;
  CurrentMapIndex = MapKindMain;
  if (!loaded) {
    *cause = MapName(path, whole) + ": " + why;
    return false;
  }
  Log(std::string("Load ") + keyword + " End");
  Log(std::string("Load ") + keyword + " Textures Start");
  LoadMapTextures(map);
  Log(std::string("Load ") + keyword + " Textures End");
  if (kind == MapKindEnvironment) g_Level.hasEnvironmentMap = 1;
  return true;
}

// The grass types and the main map ("MAPD" by day, "MAPN" by night). A level
// that names neither, or only the other keyword, plays without a main map (its
// scene, persons and scripts alone); a map that is named but cannot be read
// stops the load.
bool LoadMainMap(const LevelDescription& d, std::string* cause) {
  const char* keyword = g_Level.isDay ? "MAPD" : "MAPN";
  std::string path, whole;
  bool named = false;
  if (!MapPath(d, keyword, path, &named, cause, &whole)) return false;
  if (!named) Log(std::string("The level names no ") + keyword + " map: it plays without a main map");
  if (named) {
    static const float sway[11] = {0.1f, 0.1f, 0.1f, 0.75f, 0.1f, 1.0f, 0.1f, 0.5f, 0.5f, 0.5f, 1.0f};
    for (int t = 0; t < 11; ++t) {
      char name[64];
      std::snprintf(name, sizeof name, "models/grass/grass_%2.2d.msh", t);
      LoadGrassType(name, t, sway[t], 0);
    }
    Log("Load Map Start");
    Log(path);
    CurrentMapIndex = MapKindMain;
    std::string why;
    if (!LoadMap(&MainMap, path.c_str(), 2, &why)) {
      *cause = MapName(path, whole) + ": " + why;
      return false;
    }
    Log("Load Map End");
  }
  Progress();
  CopyWalkableMaterialFlags(&CollideMap1);
  CopyWalkableMaterialFlags(&CollideMap2);
  return true;
}

void ReleaseMaps() {
  LevelMap* maps[4] = {&MainMap, &EnvironmentMap, &CollideMap1, &CollideMap2};
  for (int i = 0; i < 4; ++i) {
    Log("ClearMap Map" + std::to_string(i) + " Start");
    ReleaseLevelMap(maps[i]);
    Log("ClearMap Map" + std::to_string(i) + " Ok");
  }
  g_Level.hasEnvironmentMap = 0;
}

}  // namespace

int32_t LevelWaterSplashSound() { return g_commonSounds.waterSplash; }
int32_t LevelUnderwaterSound() { return g_commonSounds.underwater; }

namespace {

void LoadCommonSounds() {
  g_commonSounds.pickup = LoadSound("sounds\\predmet\\pickup\\mag4.wav", -1, -1, 0, false, nullptr, 0, false, false);
  g_commonSounds.waterSplash =
      LoadSound("sounds/persons/voices_hero/water_splash.wav", -1, -1, 0, false, nullptr, 0, false, false);
  g_commonSounds.underwater =
      LoadSound("sounds/persons/voices_hero/underwater_stereo_l.wav", -1, -1, 0, false, nullptr, 1, false, false);
  g_commonSounds.mineJump =
      LoadSound("sounds/predmet/mine/mina_jump.wav", 100, 2000, 0, true, nullptr, 0, false, false);
}

// Every texture and model is drawn once so that the first frames of play do
// not create device resources. Nothing of these draws is seen (the target is
// cleared after them), so they are cut to one pixel by the scissor test: the
// device still binds and uploads every texture and buffer and the driver still
// builds its code for every draw state, but a software rasteriser does not
// fill the screen once per texture and model.
void WarmUp() {
  IDirect3DDevice9* d = RenderDevice;
  if (!d) return;
  d->BeginScene();
  RECT keptScissor{};
  DWORD keptScissorTest = 0;
  d->GetScissorRect(&keptScissor);
  d->GetRenderState(D3DRS_SCISSORTESTENABLE, &keptScissorTest);
  const RECT onePixel{0, 0, 1, 1};
  d->SetScissorRect(&onePixel);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  const D3DXVECTOR3 eye = g_Camera.eye, target = g_Camera.target;
  g_Camera.eye = D3DXVECTOR3(500, 0, 0);
  g_Camera.target = D3DXVECTOR3(0, 0, 0);
  D3DXMatrixLookAtLH(&g_Camera.view, &g_Camera.eye, &g_Camera.target, &g_Camera.up);
  d->SetTransform(D3DTS_VIEW, &g_Camera.view);
  Log("Cashe MdlTex Start");
  for (int i = 0; i < TextureSlotCount && i < TEXTURE_SLOTS; ++i)
    if (TextureSlots[i].texture && !TextureSlots[i].onDemand) DrawTexture(TextureSlots[i].texture, 0, 0, 0, 0xFFFFFFFF);
  Log("Cashe MdlTex End");
  Log("Cashe TEXTURES Start");
  for (const MapMaterial& m : MainMap.materials) {
    const int32_t t = m.mapTexture();
    if (!m.terrain() || t < 0 || t >= MAP_TEXTURES || !MapTextureTable[t]) continue;
    if (MapTextureTable[t]->texture) DrawTexture(MapTextureTable[t]->texture, 0, 0, 0, 0xFFFFFFFF);
  }
  Log("Cashe TEXTURES End");
  Log("Cashe Meshes Start");
  const uint8_t deferred = GameConfig.deffered;
  GameConfig.deffered = 0;
  if (g_App.personsWorld.warmUpModel)
    for (int32_t i = 0; i < g_Models.count; ++i) {
      const Model* m = GetModel(i);
      if (m && !m->dataOnly && !m->permanent) g_App.personsWorld.warmUpModel(i);
    }
  GameConfig.deffered = deferred;
  Log("Cashe Meshes End");
  // The forward main view's draws whose first draw made the driver's code
  // inside the first frames: the persons (their own pass and eyes), the water,
  // the fog volumes and the placed models, each drawn without moving anything
  // of the level (the deferred renderer draws them through its own passes).
  if (!GameConfig.deffered) {
    CallService(g_App.personsWorld.warmUpPersons);
    CallService(g_App.effects.drawWaterInSceneOnly);
    DrawFogVolumesOnly();
    CallService(g_App.personsWorld.warmUpNakModels);
  }
  // The forward effect chain's glow: the effect layer reduced into the glow
  // targets and blurred there (eight passes, whose first draws made the
  // driver's code inside the first frames). Drawn even where the first frames
  // leave it out (the fog volumes' composite reads no glow while their depth
  // targets stay clear): a frame soon draws it. The frame draws every glow
  // target anew before it reads it. Each pass sets a target: the one-pixel
  // scissor rectangle is set again after them.
  if (!GameConfig.deffered && GameConfig.postProcessing) {
    ReduceEffectLayerToGlow(g_RenderVars.ps >= 20 ? 0x80808080u : 0u);
    RenderGlowChain();
    d->SetScissorRect(&onePixel);
  }
  // The frame's composite of the effect targets, which moves nothing of the
  // level's state and draws into the target cleared below: its first draw made
  // the driver's code for it inside the first frame (some 20 ms of the demo's).
  if ((GameConfig.deffered || GameConfig.postProcessing) && GameConfig.dof != 1)
    DrawEffectComposite();
  // Every other combination of draw states this level drew in an earlier
  // run (its effects, 2D layer and HUD, whatever its first frames draw), so
  // that the driver's code for them is made behind the loading screen.
  Log("Draw states drawn ahead: " + std::to_string(d->WarmUpDrawStates()));
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, keptScissorTest);
  d->SetScissorRect(&keptScissor);
  d->EndScene();
  g_Camera.eye = eye;
  g_Camera.target = target;
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

// The level that is loaded starts again; nothing is read from its files.
bool RestartLevel(uint8_t mode) {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (Person* p = GetPerson(i)) {
      p->ragdollMode = 0;
      p->lodLevel = 0;
    }
  for (NakModel& m : g_NakModels.models) {
    m.lod = 0;
    m.poseLink = 0;
  }
  SetSoundsVolume(VOLUME_FLOOR);
  Log("game()->reset Start");
  if (mode) g_Game.Release();
  Log("game()->reset Ok");
  Log("game()->reset Start");
  PrepareGamePhysicsSetup();
  if (mode) g_Game.Init();
  Log("game()->reset Ok");
  Log("LoadSavedGame Start");
  CallService(g_App.entity.loadSerializedEntities);
  Log("LoadSavedGame Ok");
  CallService(g_App.level.restartLevelState);
  Log("LoadLevel End");
  return true;
}

void ReadFlagFile(const char* path, bool global) {
  FILE* f = ResFOpen(path, "rb");
  if (!f) return;
  char line[5000];
  while (std::fgets(line, sizeof line, f)) {
    int index, value;
    if (std::sscanf(line, "%d %d", &index, &value) != 2) continue;
    if (global)
      SetGlobalFlag(index, value);
    else
      SetLocalFlag(index, value);
  }
  std::fclose(f);
}

// Whether a level description names anything to play: a map or a scene.
// A description holds at least one line of its keyword table with a value
// that reads; each keyword it leaves out has its default (no main map, no
// scene: the scene's tables keep what they hold).
bool HoldsALevelKeyword(const LevelDescription& d) {
  static const struct {
    const char *keyword, *types;
  } kTable[] = {{"VIEWMAP", "s"},           {"PARALLAX_AMBIENT", "f"},      {"SCREEN", "s"},
                {"WATER_TEX_PATH", "s"},    {"WATER_TEX_ANIM_SPD", "f"},    {"WATER_TEX_NORMALMAP", "d"},
                {"HELPTXT", "d"},           {"HDR", "d"},                   {"HDR_COEFF", "f"},
                {"HDR_GLOW", "f"},          {"HDR_MDL_GLOW", "f"},          {"HDR_ENV_GLOW", "f"},
                {"HDR_SPEC", "f"},          {"OVERLAY", "d"},               {"OVERLAY_COLOR", "x"},
                {"MAP3DCOORDLEFTTOP", "ff"}, {"MAP2DCOORDLEFTTOP", "ff"},   {"MAP3DCOORDRIGHTBOTTOM", "ff"},
                {"MAP2DCOORDRIGHTBOTTOM", "ff"}, {"GRASS", "d"},            {"GRASS_DENSITY", "d"},
                {"LIGTH_MULT", "f"},        {"COLLIDEMAP1", "s"},           {"COLLIDEMAP2", "s"},
                {"ENVIRONMENT", "s"},       {"MAPD", "s"},                  {"MAPN", "s"},
                {"SCENED", "s"},            {"AMBIENT", "x"},               {"MUSIC", "s"},
                {"MUSIC2", "s"},            {"LEVELNAME", "d"},             {"WEAPONS", "d"}};
  KeywordValue v;
  for (const auto& k : kTable)
    if (d.Find(k.keyword, k.types, &v)) return true;
  return false;
}

// A file of levels/ that is a level description: a regular file (a link only
// when it stays inside the game folder) holding one of the description's
// keywords. A level without a main map is offered too (its load then says
// what it lacks); a text without any keyword is not a level.
bool IsLevelDescription(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  const fs::path root = fs::canonical(fs::current_path(ec), ec);
  const fs::path real = fs::canonical(file, ec);
  if (ec) return false;
  const std::string r = root.string(), f = real.string();
  if (f.size() <= r.size() || f.compare(0, r.size(), r) != 0 || f[r.size()] != '/') return false;
  std::vector<uint8_t> bytes;
  if (!le::read_file(file.string(), bytes)) return false;
  const LevelDescription d(std::string(bytes.begin(), bytes.end()));
  static const char* const kKeywords[] = {"MAPD",     "MAPN",        "SCENED",      "ENVIRONMENT", "COLLIDEMAP1",
                                           "COLLIDEMAP2", "LEVELNAME", "AMBIENT",     "VIEWMAP",     "LIGTH_MULT"};
  KeywordValue v;
  for (const char* k : kKeywords)
    if (d.Find(k, "s", &v)) return true;
  return false;
}

}  // namespace

std::string DefaultLevelChoice() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("levels", ec)) {
    std::string n = e.path().filename().string();
    std::string lower = n;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".txt") == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names)
    if (IsLevelDescription(std::filesystem::path("levels") / n)) return "levels/" + n;
  return std::string();
}

namespace {

// Two render targets held while the level loads.
struct TempTargets {
  IDirect3DTexture9* t[2] = {nullptr, nullptr};
  void Create() {
    if (RenderDevice)
      for (auto& x : t)
        RenderDevice->CreateTexture(1024, 1024, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &x,
                                    nullptr);
  }
  void Release() {
    for (auto& x : t)
      if (x) x->Release(), x = nullptr;
  }
};

// The level file of mode 1: the dialog's answer, with the file named for it
// (the one named after "-loadlevel") or, with none named, the first level by
// name. False when the dialog was cancelled or no level was found (nothing was
// released).
bool ChooseLevelFile(std::string& levelFile, bool* noLevel) {
  std::string chosen;
  const bool ok = OpenLevelFileDialog(levelFile, &chosen);
  // The dialog falls back on the first playable level itself: nothing chosen
  // means the game folder has none.
  *noLevel = chosen.empty();
  if (!ok || chosen.empty()) {
    Log("LoadLevel cancelled");
    return false;
  }
  levelFile = chosen;
  return true;
}

// The previous level's per-level state, and the new level's name.
void ResetForNewLevel(const std::string& relative, uint8_t mode) {
  ClearObjectives();
  LoadGroups();
  ClearLocalFlags();
  ResetLevelStartState();
  LevelPolygonTotal = 0;
  if (PhysicsOn) ReleaseLevelPhysics();
  CallService(g_App.effects.releaseLevelEffects);
  FreeNakModelBuffers();
  FrameStep = InstantFrameStep = 1.0f;
  // The new level's first frames are timed as a run's first frames are: its
  // first physics step (and whatever else runs before a frame of the level is
  // timed) takes the shortest frame, and the first timed frame 1/30 s, not
  // the last frame of the level before (or of the menu) and the load's time.
  // A level played after another then steps as when it is loaded first.
  FrameTime = 0;
  ForgetLastFrameTime();
  g_Level.musicFile[0] = 0;
  StopMusic();
  StopAmbientMusic();
  // The day map for game hours 5 to 22 (a day level without a game clock); the
  // dialog path keeps the last choice.
  if (mode != 1) {
    const int hour = int(g_GameCalendar.hour);
    g_Level.isDay = hour < 0 || (hour >= 5 && hour <= 22) ? 1 : 0;
  }
  std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "%s", relative.c_str());
  CallService(g_App.script.levelNameChanged, g_Level.currentLevelName);
}

// The game manager's objects, textures, persons and sounds go; the common
// sounds come.
void ReleasePreviousLevel() {
  Log("game()->release Start");
  g_Game.Release();
  LOG_MSG(2, std::string("LOADLEVEL[") + g_Level.currentLevelName + "]");
  Log("game()->release Ok");
  ReleaseLevelTextures();
  FreePersons();
  FreeSoundSlots();
  // The previous level's sound records name slots that are gone.
  SoundZones.clear();
  LevelSounds.clear();
  LevelAmbience = LevelAmbienceInfo();
  ResetSoundZoneState();
  LoadCommonSounds();
  LoadMenuSounds();
  CallService(g_App.tools.loadToolsMapping);
}

// The values of the display keywords that the frame reads.
void ApplyDisplayKeywords(const LevelDescription& desc) {
  ReadDisplayKeywords(desc, GameConfig.hdr);
  ReadLayoutPages(desc);
  LevelParallaxAmbient = g_Level.parallaxAmbient;
  GrassDensity = g_Level.grassDensity;  // before the main map places its grass
  // A level whose scene gives no fog draws without one.
  LevelHasFog = 0;
  LevelFogColour = 0;
  LevelFogStart = 0;
  LevelFogEnd = -1;
}

// The four maps in the file's order; false with the cause at the first one
// that is named but cannot be loaded.
bool LoadLevelMaps(const LevelDescription& desc, std::string* cause) {
  ReleaseMaps();
  ClearMaterialUsedFlags();
  if (!LoadSideMap(desc, "COLLIDEMAP1", &CollideMap1, MapKindCollision, cause)) return false;
  if (!LoadSideMap(desc, "COLLIDEMAP2", &CollideMap2, MapKindCollision, cause)) return false;
  if (!LoadSideMap(desc, "ENVIRONMENT", &EnvironmentMap, MapKindEnvironment, cause)) return false;
  Progress();
  return LoadMainMap(desc, cause);
}

// The scene the level names, and the "AMBIENT" lines after it; false with the
// cause when the scene is named but cannot be read whole.
bool LoadLevelScene(const LevelDescription& desc, std::string* cause) {
  KeywordValue v;
  size_t sceneLine = 0;
  std::string scenePath;
  const bool hasScene = desc.Find("SCENED", "s", &v, &sceneLine) != 0;
  if (hasScene && !CutLevelPath(v.s, scenePath)) {
    *cause = "SCENED value refused [" + v.s + "]";
    return false;
  }
  if (hasScene) {
    std::snprintf(g_Level.sceneFile, sizeof g_Level.sceneFile, "%s", scenePath.c_str());
    MainHeroIndex = -1;
    Log("Load Scene Start");
    if (!LoadScene(scenePath.c_str())) {
      *cause = scenePath + ": the scene file is missing or damaged";
      return false;
    }
    Log("Load Scene End");
  }
  CallService(g_App.combat.initFloatingPersons);
  Progress();
  ReadAmbientKeywords(desc, hasScene, sceneLine);
  LevelAmbientColour = g_Level.ambientColor;
  return true;
}

// Map textures, ambience, combat assets; the temporary targets go.
void LoadLevelAssets(TempTargets& temp) {
  Log("Load Map Textures Start");
  LoadMapTextures(&MainMap);
  Log("Load Map Textures End");
  Progress();
  // The renderer's zone lists were sized by the main map's load (PrepareLevelVisibility).
  LoadLevelAmbientSounds();
  // The main map's faces mark their surface materials beside the meshes; the
  // combat assets load the effects of the used ones.
  for (const MapMaterial& m : MainMap.materials) MarkMaterialUsed(m.terrainMaterial());
  LoadMaterialProperties();
  Log("InitShoots Start");
  CallService(g_App.combat.loadCombatAssets);
  Log("InitShoots End");
  Progress();
  Log("InitEBMFx Start");
  LoadMadWaveTexture();
  Log("InitEBMFx End");
  Log("TempTex release Start");
  temp.Release();
  Log("TempTex release Ok");
}

void PlaceCamera() {
  Log("PlaceOnTerrain Camera Start");
  PlaceLevelCamera();
  Log("PlaceOnTerrain Camera Ok");
}

// Music, title, weapons; the last progress step and the loading screen's end.
void FinishLevelFile(const LevelDescription& desc, uint8_t mode) {
  ReadMusicKeywords(desc);
  StartLevelMusic();
  if (mode != 0 || InfBullets) {
    bool found = false;
    const auto entries = ReadWeaponList(desc, &found);
    CallService(g_App.tools.applyWeaponList, entries, found, !found || InfBullets);
  }
  Progress();
  Log("DeleteLoading Start");
  DeleteLoading();
  Log("DeleteLoading Ok");
}

// The game manager's objects for the new level.
void StartLevelManagers() {
  Log("game()->reset Start");
  g_Game.Release();
  Log("game()->reset Ok");
  if (PhysicsOn) {
    Log("InitPhisic Start");
    ResetNakModelPhysicsLinks();
    BuildNakModelColliderBounds();
    Log("InitPhisic End");
  }
  Log("InitNakModelCollider Start");
  InitNakModels();
  BuildNakModelTransforms();
  Log("InitNakModelCollider End");
  Log("game()->reset Start");
  PrepareGamePhysicsSetup();
  g_Game.Init();
  Log("game()->reset Ok");
}

// A person counts as loaded when its model was set up.
bool PersonLoaded(const Person* p) { return p && p->modelSetUp && GetModel(p->modelIndex) != nullptr; }

// Scripts, the hero, a saved game.
void StartLevelPlay() {
  Log("InitScriptParticles Start");
  CallService(g_App.script.runLevelScripts);
  CallService(g_App.tools.gatherAmmoToCurrentWeapon);
  CallService(g_App.script.runStartupConfigScript, "scripts/startup/startup.script");
  Log("InitScriptParticles End");
  Log("TC_SpecialInit Start");
  Log("TC_SpecialInit Ok");
  Log("MainHero_Controller.Init Start");
  CallService(g_App.hero.heroControllerInit);
  CallService(g_App.hero.initHeroMotion);
  Log("MainHero_Controller.Init Ok");
  if (MainHeroIndex == -1) {
    MainHeroIndex = 0;
    CallService(g_App.tools.selectFirstWeapon);
  }
  if (Person* hero = GetPerson(MainHeroIndex)) {
    std::memset(hero->inventory, 0, sizeof hero->inventory);
    if (PersonLoaded(hero))
      LOG_MSG(2, "Main hero " + std::to_string(MainHeroIndex) + " [" + hero->fileName + "]");
    else
      LOG_MSG(3, "Main hero " + std::to_string(MainHeroIndex) + " [" + hero->fileName + "] was not loaded");
  } else {
    LOG_MSG(3, "The level has no main hero (person " + std::to_string(MainHeroIndex) + " does not exist)");
  }
  Log("LoadSavedGame Start");
  CallService(g_App.entity.loadSerializedEntities);
  Log("LoadSavedGame Ok");
}

// Clock, tools, flag files, cube maps, warm-up.
void PrepareFirstFrames(uint8_t mode, LoadStepClock& clock) {
  // The programs the level drew with in past runs, built by the worker
  // started with the load (waited for when not all built yet); from here on
  // the ones it draws with first are listed under it.
  PrebuildPrograms(std::string("level ") + g_Level.currentLevelName);
  clock.Row("programs");
  StartGameClock(timeGetTime());
  for (int32_t tool = 800; tool <= 899; ++tool) CallService(g_App.tools.loadTool, tool, uint8_t(0));
  if (mode == 1) LoadLevelFlagFiles();
  clock.Row("tools");
  Log("BuildCubeTex Start");
  BuildNakModelCubeTextures();
  Log("BuildCubeTex End");
  clock.Row("cube maps");
  CallService(g_App.effects.initLevelEffects);
  clock.Row("water and decals");
  CallService(g_App.menus.prepareGameHud);
  clock.Row("HUD");
  WarmUp();
  // A level change that asked for the automatic save has it 2 s on.
  if (AutoSaveRequest) AutoSaveTime = g_FrameTiming.gameTime + 2.0f;
  clock.Row("warm-up");
  AfterLevelLoaded();
}

std::string g_levelLoadError;

// The player is told: a message box, or standard error in an automated run
// ("-frames") or without a display (MessageBox writes it there).
void TellPlayer(const std::string& text) {
  if (FrameLimit > 0)
    std::fprintf(stderr, "[Error] %s\n", text.c_str());
  else
    MessageBox(g_hWnd, text.c_str(), "Error", MB_ICONERROR);
}

// A level that cannot be loaded: the error row with the file and the cause,
// what was loaded of it released, no level name, and the player told. The
// caller goes back to where it came from (at start-up: the main menu).
bool FailLevel(const std::string& level, const std::string& cause, TempTargets* temp, bool loadingScreen,
               bool previousReleased = true) {
  g_levelLoadError = "The level \"" + level + "\" could not be loaded: " + cause;
  LOG_MSG(3, g_levelLoadError);
  Log("LoadLevel Failed");
  ++LevelLoadFailures;
  TellPlayer(g_levelLoadError);
  if (!previousReleased) return false;  // the running level stays as it was
  if (temp) temp->Release();
  if (loadingScreen) CloseLoadingScreen();
  ReleaseMaps();
  FreePersons();
  g_WayPoints.clear();
  BuildWayPointRoutes();
  g_Scene = SceneTables();
  g_Level.currentLevelName[0] = 0;
  CallService(g_App.script.levelNameChanged, g_Level.currentLevelName);
  // Nothing is left to play: back to the main menu page.
  MenuPageNumber = 1;
  return false;
}

}  // namespace

const std::string& LastLevelLoadError() { return g_levelLoadError; }

uint8_t NewGameLoad = 0;

bool LoadLevel(const std::string& levelFileIn, uint8_t mode) {
  std::string levelFile = levelFileIn;
  // A level asked for before the start-up's second frame gets what that
  // frame would have made first (the HUD's sheets, the decal sets).
  RunDeferredStartupWork();
  g_levelLoadError.clear();
  Log("LoadLevel Start");
  ResetBehaviourLog();
  const bool newGame = NewGameLoad != 0;
  NewGameLoad = 0;
  CallService(g_App.script.setFov, 55.0f);
  QuitRequest = 0;
  CallService(g_App.combat.resetLevelDynamicState);
  LoadingProgressCounter = 0;

  // The dialog answers before anything is released: a cancel changes nothing.
  bool noLevel = false;
  if (mode == 1 && !ChooseLevelFile(levelFile, &noLevel))
    return noLevel ? FailLevel("levels/", "the folder holds no level description file", nullptr, false, false)
                   : false;
  const std::string relative = NormalizeLevelName(levelFile);
  // The level that is loaded (same normalised name) restarts, unless a new
  // game asks for it: a new game reads its first level afresh.
  if (mode != 1 && !newGame && !relative.empty() && relative == g_Level.currentLevelName) return RestartLevel(mode);
  if (relative.empty()) {
    LOG_MSG(3, "Load level refused: the name leaves the levels folder [" + levelFile + "]");
    return FailLevel(levelFile, "the name leaves the levels folder", nullptr, false, false);
  }

  LoadStepClock clock;
  // The heap the start-up and this load grow into is written ahead by workers
  // the game's start-up began (Misc/StartupWork.h); the writing ends with the
  // process's first load.
  struct HeapAheadEnds {
    ~HeapAheadEnds() { FinishHeapAhead(); }
  } heapAheadEnds;
  const DataLookupsKept lookups;
  const EmitterRecordsKept emitterRecords;
  ResetForNewLevel(relative, mode);
  ReleasePreviousLevel();
  GameInProgress = 0;
  // The level's programs are built by a worker while the maps load; the
  // "programs" step takes them.
  StartPrebuildingPrograms("level " + relative);
  // What the load makes is learned for the next load of the level.
  LevelImagesLearned learnedImages(relative);
  clock.Row("release");

  // The description file.
  const std::string levelPath = "levels/" + relative;
  std::vector<uint8_t> bytes;
  if (!ResReadFile(levelPath.c_str(), bytes)) {
    LOG_MSG(3, "Load level failed OpenFromResourse(" + relative + ")");
    return FailLevel(levelPath, "the level file cannot be opened", nullptr, false);
  }
  const LevelDescription desc(std::string(bytes.begin(), bytes.end()));
  // A file of keywords is a level even without a map or a scene; an empty
  // file, or one that holds none of the keywords (cut before the first,
  // or not a description at all), is refused as damaged.
  if (!HoldsALevelKeyword(desc))
    return FailLevel(levelPath, bytes.empty() ? "the level file is empty"
                                              : "the level file holds no keyword of a level description",
                     nullptr, false);

  TempTargets temp;
  temp.Create();
  g_Level.viewMapTexture[0] = 0;

  // The keywords, in order, with the maps and the scene.
  ApplyDisplayKeywords(desc);
  clock.Row("description");
  Log("InitLoading Start");
  InitLoading();
  Log("InitLoading Ok");
  clock.Row("loading screen");
  std::string cause;
  if (!LoadLevelMaps(desc, &cause)) return FailLevel(levelPath, cause, &temp, true);
  clock.Row("maps");
  if (!LoadLevelScene(desc, &cause)) return FailLevel(levelPath, cause, &temp, true);
  clock.Row("scene");
  LoadLevelAssets(temp);
  // The pictures the level's last load made after this point (the lock's,
  // the handheld's and the HUD's sheets...) are decoded on worker threads
  // while the steps before them run; the map's were decoded with the map.
  learnedImages.DecodeRestAhead();
  clock.Row("map textures and combat assets");
  PlaceCamera();
  FinishLevelFile(desc, mode);
  clock.Row("camera, music and weapons");

  StartLevelManagers();
  clock.Row("game managers");
  StartLevelPlay();
  clock.Row("scripts and hero");
  PrepareFirstFrames(mode, clock);
  // A multiplayer session places the hero and builds its registry last.
  if (g_Game.multiplayer) CallService(g_App.network.multiplayerLoadLevel);
  GameInProgress = 1;
  clock.Row("first frame state");
  clock.Total();
  Log("LoadLevel End");
  learnedImages.Learned();
  StartFirstUseWatch();
  return true;
}

void LoadLevelFlagFiles() {
  ReadFlagFile("flags/local.txt", false);
  ReadFlagFile("flags/global.txt", true);
  if (g_toolsFileRead) return;
  g_toolsFileRead = true;
  FILE* f = ResFOpen("flags/vesk_tools.txt", "rb");
  if (!f) return;
  char line[5000];
  while (std::fgets(line, sizeof line, f)) {
    int tool = -1, count = -1;
    if (std::sscanf(line, "%d %d", &tool, &count) != 2 || tool == -1 || count == -1) continue;
    CallService(g_App.tools.addPersonTool, MainHeroIndex, tool, count);
  }
  std::fclose(f);
}

void ResetLevelFlagFileState() { g_toolsFileRead = false; }

void ReleaseLevel() {
  g_Game.Release();
  FreeNakModelBuffers();
  g_NakModels.models.clear();
  FreePersons();
  for (LevelMap* map : {&MainMap, &EnvironmentMap, &CollideMap1, &CollideMap2}) ReleaseLevelMap(map);
  ReleaseCausticTextures();
  ReleaseLevelTextures();
  ClearModelTable();
  g_WayPoints.clear();
  BuildWayPointRoutes();
  g_Scene = SceneTables();
  g_Level.currentLevelName[0] = 0;
}

void WireLevelLoading() {
  RegisterConsoleVar("infbullets", &InfBullets);
  RegisterConsoleVar("fog_def", &SceneFogDeferred);
  RegisterConsoleVar("hdr_glow_def", &g_Level.hdrGlowDef);
  SetService(g_App.level.loadLevel, [](const std::string& name, uint8_t mode) { return LoadLevel(name, mode); });
  SetService(g_App.level.releaseLevel, ReleaseLevel);
}
