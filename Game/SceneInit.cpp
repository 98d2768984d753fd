#include "Game/SceneInit.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "App/Config.h"
#include "Combat/WeaponMuzzle.h"
#include "Interface/DamageIndicator.h"
#include "Game/DialogView.h"
#include "Game/Dialogs.h"
#include "Misc/Logs.h"
#include "Game/ToolDialogs.h"
#include "App/WinMain.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/MathUtils.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/StartupWork.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "LUA/ScriptSettings.h"
#include "Misc/LevelFlags.h"
#include "Platform/D3DXMath.h"
#include "Platform/MsRand.h"
#include "Platform/Window/Window.h"
#include "Render/Camera.h"
#include "Effects/EffectChain.h"
#include "Effects/PostEffects.h"
#include "EffectsWorld/Decals.h"
#include "Render/FrameTiming.h"
#include "Render/Frustum.h"
#include "Hero/HeroController.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "Render/ResLoaders.h"
#include "Render/ShaderTables.h"
#include "Render/SharedTextures.h"
#include "Render/Sprites.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"
#include "Interface/GameHud.h"
#include "Interface/Menus.h"
#include "Interface/ObjectivesPanel.h"
#include "load3d/LoadLevel.h"
#include "load3d/LoadingScreen.h"
#include "load3d/ZonePortals.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Sound/Video.h"
#include "persons/PersonWiring.h"
#include "tools/ToolsWiring.h"
#include "tools/WeaponSlots.h"

extern IDirect3DVertexBuffer9* CubeFacesVB;
extern float EffectTargetWidth, EffectTargetHeight, EffectTargetScaleU, EffectTargetScaleV;

std::vector<std::string>* SceneInitSteps = nullptr;
int32_t ScenePhysicsStarted = 0;

namespace {

uint32_t g_textureMemory = 0;

// Notes a step the start runs itself in the collected list.
void NoteStep(const std::string& name) {
  if (SceneInitSteps) SceneInitSteps->push_back(name);
}

// The level load, the menus' start and the logo, each noted with what it is given.
bool LoadLevelNoted(const std::string& level, uint8_t mode) {
  NoteStep("loadLevel '" + level + "' " + std::to_string(mode));
  return LoadLevel(level, mode);
}
void ResetMenuStateNoted(int page) {
  NoteStep("menu " + std::to_string(page));
  ResetMenuState(page);
}
int StartPlayVideoNoted(const char* file) {
  NoteStep(std::string("video ") + file);
  return StartPlayVideo(file);
}

IDirect3DTexture9* LoadTexture(const char* file, UINT mips, D3DFORMAT format, D3DPOOL pool = D3DPOOL_MANAGED,
                               D3DXIMAGE_INFO* info = nullptr) {
  if (!RenderDevice) return nullptr;
  IDirect3DTexture9* t = nullptr;
  if (FAILED(ResD3DXCreateTextureFromFileExA(RenderDevice, file, D3DX_DEFAULT, D3DX_DEFAULT, mips, 0, format, pool,
                                             D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr, &t)))
    return nullptr;
  return t;
}

struct SharedTextureEntry {
  SharedEffectTexture slot;
  const char* file;
  UINT mips;
  D3DFORMAT format;
  D3DPOOL pool;
};
const SharedTextureEntry SharedTextureEntries[] = {
    {EFFECT_TEX_GRAY, "textures/eff/gray.bmp", 1, D3DFMT_UNKNOWN, D3DPOOL_MANAGED},
    {EFFECT_TEX_TRASSER, "textures/trasser.bmp", 0, D3DFMT_DXT3, D3DPOOL_MANAGED},
    {EFFECT_TEX_LASER, "textures/eff/laser.bmp", 0, D3DFMT_DXT5, D3DPOOL_MANAGED},
    {EFFECT_TEX_LASER_NOISE, "textures/eff/laser_noise.bmp", 0, D3DFMT_DXT5, D3DPOOL_MANAGED},
    {EFFECT_TEX_GLAZ, "textures/glaz.bmp", 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT},
    {EFFECT_TEX_FIRE0, "textures/fire00.dds", 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED},
    {EFFECT_TEX_FIRE1, "textures/fire01.bmp", 0, D3DFMT_DXT3, D3DPOOL_MANAGED},
    {EFFECT_TEX_FIRE2, "textures/fire02.bmp", 0, D3DFMT_DXT3, D3DPOOL_MANAGED},
    {EFFECT_TEX_FIRE3, "textures/fire03.bmp", 0, D3DFMT_DXT3, D3DPOOL_MANAGED},
    {EFFECT_TEX_FIRE_01, "textures/eff/fire_01.bmp", 0, D3DFMT_DXT3, D3DPOOL_MANAGED},
    {EFFECT_TEX_LIGHTNING, "textures/eff/ligh1.bmp", 1, D3DFMT_DXT3, D3DPOOL_MANAGED},
    {EFFECT_TEX_SKY1, "textures/eff/sky1.bmp", 8, D3DFMT_DXT1, D3DPOOL_MANAGED},
};

void LoadSharedTextureEntry(const SharedTextureEntry& e) {
  SafeRelease(SharedEffectTextures[e.slot]);
  SharedEffectTextures[e.slot] = LoadTexture(e.file, e.mips, e.format, e.pool);
}

void LoadSharedEffectTextures() {
  for (const SharedTextureEntry& e : SharedTextureEntries) LoadSharedTextureEntry(e);
}

void LoadDefaultLightmaps() {
  const char* names[2];
  UINT mips;
  D3DFORMAT format;
  if (GameConfig.deffered) {
    names[0] = "textures/lmaps/map01.bmp", names[1] = "textures/lmaps/light01.bmp";
    mips = 0, format = D3DFMT_A8R8G8B8;
  } else if (g_MaxSimultaneousTextures > 2) {
    names[0] = "textures/lmaps/map0.bmp", names[1] = "textures/lmaps/map1.bmp";
    mips = 3, format = D3DFMT_DXT3;
  } else {
    names[0] = "textures/lmaps/map01.bmp", names[1] = "textures/lmaps/map10.bmp";
    mips = 2, format = D3DFMT_A8R8G8B8;
  }
  for (int i = 0; i < 2; ++i) {
    DefaultLightmapNames[i] = names[i];
    SafeRelease(DefaultLightmaps[i]);
    DefaultLightmaps[i] = LoadTexture(names[i], mips, format);
  }
  SafeRelease(DefaultLightmap22);
  DefaultLightmap22 = LoadTexture("textures/lmaps/map22.bmp", 1, D3DFMT_DXT3);
  SafeRelease(BloodDecalTexture);
  BloodDecalTexture = LoadTexture("textures/decals/blood_dec.dds", 0, D3DFMT_UNKNOWN);
}

void LoadCursors() {
  static const char* files[6] = {"textures/Interface/CURSORS/cursor_base.dds",
                                 "textures/Interface/CURSORS/cross_01.dds",
                                 "textures/Interface/hflogo.dds",
                                 "textures/Interface/CURSORS/icon_take.dds",
                                 "textures/Interface/CURSORS/icon_stranglehold.dds",
                                 "textures/Interface/CURSORS/icon_use.dds"};
  for (int i = 0; i < 6; ++i) {
    SafeRelease(Cursors[i].texture);
    D3DXIMAGE_INFO info{};
    Cursors[i].texture = LoadTexture(files[i], 1, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &info);
    // The base cursor stays inactive until a script gives it a size.
    Cursors[i].size = i == 0 || !Cursors[i].texture ? 0.0f : float(info.Width);
  }
  ActiveCursor = 1;
}

// The projection of the whole run: 1.57 radians, aspect 0.75, 30 to 5000.
void SetStartProjection() {
  D3DXMatrixPerspectiveFovLH(&g_Camera.projection, 1.57f, 0.75f, 30.0f, 5000.0f);
  if (RenderDevice) RenderDevice->SetTransform(D3DTS_PROJECTION, &g_Camera.projection);
  g_Camera.eye = D3DXVECTOR3(0, 1500, 0);
  g_FrameTiming.currentFps = 30.0f;
}

void FillCubeFaces() {
  if (!CubeFacesVB) return;
  void* p = nullptr;
  if (CubeFacesVB->Lock(0, 0, &p, 0) != D3D_OK || !p) return;
  std::memcpy(p, SkyBoxFaces, sizeof SkyBoxFaces);
  CubeFacesVB->Unlock();
}

}  // namespace

void LoadSharedEffectTexture(SharedEffectTexture slot) {
  for (const SharedTextureEntry& e : SharedTextureEntries)
    if (e.slot == slot) LoadSharedTextureEntry(e);
}

// Where each HUD and menu image lies in "textures/Interface/hud.dds" and the
// other HUD sheets (loaded by LoadHudSheets).
void SetHudImages() {
  for (int r = 0; r < 8; ++r) {
    SetMenuImage(r, 0, 0, 87 * r, 286, 85);
    SetMenuImage(100 + r, 0, 287, 87 * r, 286, 85);
    SetMenuImage(120 + r, 0, 574, 87 * r, 286, 85);
  }
  SetMenuImage(10, 0, 459, 599, 80, 47);
  SetMenuImage(110, 0, 459, 647, 80, 47);
  SetMenuImage(11, 0, 332, 599, 126, 47);
  SetMenuImage(111, 0, 332, 647, 126, 47);
  SetMenuImage(24, 0, 0, 698, 321, 81);
  SetMenuImage(25, 0, 339, 726, 78, 10);
  SetMenuImage(26, 0, 331, 767, 174, 13);
  SetMenuImage(27, 0, 50, 774, 109, 16);
  SetMenuImage(28, 0, 120, 783, 200, 78);
  SetMenuImage(29, 0, 0, 952, 1024, 72);
  static const int digitX[10] = {180, 34, 45, 62, 79, 96, 112, 130, 146, 163};
  for (int d = 0; d < 10; ++d) SetMenuImage(30 + d, 0, digitX[d], 880, 13, 16);
  SetMenuImage(40, 0, 149, 805, 16, 15);
  // The damage flashes (left, top, right, bottom edge); game mode 4 has its own.
  if (GameMode == 4) {
    SetMenuImage(43, 0, 1039, 427, 81, 275);
    SetMenuImage(44, 0, 982, 247, 275, 81);
    SetMenuImage(45, 0, 1120, 427, 81, 275);
    SetMenuImage(46, 0, 982, 338, 275, 81);
  } else {
    SetMenuImage(43, 0, 799, 186, 81, 275);
    SetMenuImage(44, 0, 742, 8, 275, 81);
    SetMenuImage(45, 0, 880, 186, 81, 275);
    SetMenuImage(46, 0, 742, 89, 275, 81);
  }
  // The fading crosshair, the objectives panel and its tab.
  SetMenuImage(23, 0, 1100, 20, 48, 48);
  auto sheetImage = [](int id, const SheetTexels& r) { SetMenuImage(id, 0, r.x, r.y, r.width, r.height); };
  sheetImage(63, OBJECTIVES_PANEL_TEXELS);
  sheetImage(64, OBJECTIVES_TAB_TEXELS);
  SetMenuImage(47, 7, 0, 0, 1024, 768);
  SetMenuImage(48, 0, 462, 785, 3, 17);
  SetMenuImage(49, 0, 430, 817, 17, 3);
  // The radar's background and dot.
  SetMenuImage(RADAR_BACKGROUND_IMAGE, 0, 540, 700, 200, 200);
  SetMenuImage(RADAR_DOT_IMAGE, 0, 760, 700, 12, 12);
  SetMenuImage(499, 5, 0, 0, 512, 512);
  // The classic HUD's images share the slot and ids with the others.
  if (GameMode == 0) SetClassicHudImages();
}

void ClearLevelTables() {
  ClearLocalFlags();
  for (int32_t& f : LevelFlags) f = 0;
  LevelFlags[0] = GameConfig.characterClass;
}

void WipeScratchSaveSlot() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path slot = fs::path("saves") / "save999";
  // Only a real folder is emptied (a link would lead outside it).
  if (fs::is_symlink(fs::symlink_status(slot, ec)) || !fs::is_directory(fs::symlink_status(slot, ec))) return;
  for (fs::directory_iterator it(slot, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rm;
    fs::remove_all(it->path(), rm);  // a link inside is removed itself, never followed
    if (rm) DebugLog(("Cannot delete " + it->path().string()).c_str());
  }
}

int App_OneTimeSceneInit(const std::string& levelFile) {
  // What an earlier start left waiting is made again below.
  DropDeferredStartupWork();
  // Processor features; the effect targets' scale and the texture memory.
  SelectVectorRoutines(SseFlag);
  EffectTargetScaleU = ScreenWidth / EffectTargetWidth;
  EffectTargetScaleV = ScreenHeight / EffectTargetHeight;
  g_textureMemory = QueryAvailableTextureMemory();
  // The grenades' tool numbers of this run (scripts change them later) and
  // the "speed" console variable from the speed factor.
  // The hero's weapon slots empty, every ammunition type holding up to 200.
  ResetWeaponSlots();
  PersonGrenadeToolId = 60;
  HeroGrenadeToolId = g_WeaponSlots.grenadeTool = 9960;
  // The motion blur's strength ("blurf") and the second field of view.
  BlurAmount = 100;
  SecondFov = 45.0f;
  PersonGrenadeToolId2 = 99;
  HeroGrenadeToolId2 = g_WeaponSlots.grenadeTool2 = 9999;
  GameSpeedPercent = int32_t(SpeedFactor * 100.0f);
  // The run-long tables, empty and ready.
  ClearZoneTables();
  LoadMaterialNames();
  ClearCubeTextureTable();
  PersonsOneTimeInit();  // placed-model types, groups, persons
  ClearLevelTables();
  NoteStep("clearLevelTables");
  // The third-person camera starts far out (a level's camera limit lowers it).
  g_HeroCamera.distance = 500.0f;
  for (int i = 0; i < 16; ++i) InterfaceTextures[i] = -1;  // the HUD's texture slots
  // The random sequence moves on by a clock-dependent count: the game's
  // millisecond clock, so that a run on the manual clock starts the same way
  // each time.
  for (uint32_t n = 0; n < (timeGetTime() & 0xFF); ++n) ms_rand();
  // Shared textures and the default lightmaps.
  LoadSharedEffectTextures();
  LoadDefaultLightmaps();
  // The projection and the sky box faces.
  SetStartProjection();
  FillCubeFaces();
  // The effects' and triggers' tables.
  ClearDecals();
  NoteStep("clearDecals");
  // Effect, HUD and cursor images.
  FiredTextureHandle = CreateMdlTexture("textures/eff/fired.dds", 0, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0, 1);
  InitPostEffectRenderer();
  SetHudImages();
  // What only a level shows (the HUD's sheets, the decal sets) is made now
  // when a level loads next; a start to the main menu shows its first frame
  // without it (Misc/StartupWork.h).
  const bool levelNext = LoadLevelFlag || (BenchmarkChoice >= 1 && BenchmarkChoice <= 3);
  if (levelNext)
    LoadHudSheets();
  else
    DeferStartupWork(LoadHudSheets);
  LoadDamageSplats();
  LoadDamageFlashTextures();
  LoadCursors();
  // Lights, shaders, items, the hero and the decal textures.
  ClearDynamicLights();
  if (RenderDevice) CreateShaders();
  StartToolsTable();
  NoteStep("initToolsTable");
  MenuPageNumber = 1;
  LoadMainHero();
  NoteStep("loadMainHero");
  if (levelNext) {
    InitDecalTextures();
    NoteStep("initDecalTextures");
  } else {
    DeferStartupWork(InitDecalTextures);
    NoteStep("initDecalTextures after the first frame");
  }
  // The scratch save slot starts empty on every run.
  WipeScratchSaveSlot();
  // A benchmark level, or the game's start.
  static const char* benchmarks[3] = {"levels/benchmark/benchmark1.txt", "levels/benchmark/benchmark2.txt",
                                      "levels/benchmark/benchmark3.txt"};
  const bool benchmark = BenchmarkChoice >= 1 && BenchmarkChoice <= 3;
  bool benchmarkLoaded = false;
  if (benchmark) {
    MenuPageNumber = 0;
    ResetMenuStateNoted(0);
    benchmarkLoaded = LoadLevelNoted(benchmarks[BenchmarkChoice - 1], 0);
    if (benchmarkLoaded) {
      StartBenchmarkRun();
    } else {
      // The run goes on without a benchmark.
      StartupLog((std::string("Benchmark level missing: ") + benchmarks[BenchmarkChoice - 1]).c_str());
      LOG_MSG(3, std::string("Benchmark level could not be loaded: ") + benchmarks[BenchmarkChoice - 1]);
    }
  } else if (!BatchBuildFlag) {
    // A level named with "-loadlevel" starts in the game view (Escape opens the
    // menu over it); any other start shows the main menu.
    const bool loaded = LoadLevelFlag && LoadLevelNoted(levelFile, 1);
    SaveSoundStates();
    MenuPageNumber = loaded ? 0 : 1;
    ResetMenuStateNoted(MenuPageNumber);
  }
  // The frame timing's clocks start now.
  const uint32_t now = timeGetTime();
  g_FrameTiming.lastRealMinutes = float(double(now) * 0.001 / 60.0);
  g_FrameTiming.lastTickMs = float(now);
  // The hero goes to the first open destination portal of the loaded level
  // (none open: the hero stays at the level's start).
  TeleportToNextPortal();
  // Gravity on for the hero, and the start's physics flag.
  g_HeroControl.gravity = 1;
  ScenePhysicsStarted = 1;
  // Music starts silent behind the logo.
  MusicFade.factor = 1.0f;
  MusicFade.state = 0;
  UpdateMusic();
  SaveMusicPosition();
  SetMusicVolume(0);
  UpdateAmbientMusic();
  SaveAmbientMusicPosition();
  SetAmbientMusicVolume(0);
  // The logo video (the second logo follows it).
  videoStartCount = 0;
  if (!benchmarkLoaded) StartPlayVideoNoted("video/logo.avi");
  if (!VideoPlaying) {
    RestoreMusicPosition();
    RestoreAmbientMusicPosition();
    SetMusicVolume(GameConfig.musicVolume);
    SetAmbientMusicVolume(GameConfig.musicVolume);
  }
  // 22.
  LoadMenuSounds();
  return 0;
}

// The options dialog on the device made with the saved settings: shown when
// the configuration says it was not shown yet, a display exists and
// "-nodialog" was not given. OK keeps the edits (a changed display is made
// anew with them), Cancel stops the start-up.
static bool ShowOptionsDialog(HWND hwnd) {
  if (NoDialog || GameConfig.dialogShown || !HasDisplay() || !RenderDevice) return true;
  if (!DialogViewInit(RenderDevice, "font.ttf", ScreenWidth, ScreenHeight)) {
    StartupLog("Options dialog: font.ttf cannot be read; the saved configuration stands");
    return true;
  }
  DialogCaps caps;
  caps.maxAnisotropy = g_DeviceCaps.MaxAnisotropy;
  caps.simultaneousTextures = g_DeviceCaps.MaxSimultaneousTextures;
  caps.pixelShaderLevel = g_PixelShaderLevel;
  for (int t = 2; t <= 16; ++t)
    if (g_Direct3D && g_Direct3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                             D3DMULTISAMPLE_TYPE(t), nullptr) == D3D_OK)
      caps.multisampleTypes.push_back(t);
  OptionsDialogModel model;
  model.Open(GameConfig, caps);
  const DialogResult result = RunOptionsDialog(hwnd, model);
  DialogViewRelease();
  if (result != DialogResult::Ok) return false;
  const GameConfigData before = GameConfig;
  GameConfig = model.config();
  BenchmarkChoice = model.benchmarkChoice();
  // Saved as the display set-up saves, with the dialog's field 0: the options
  // dialog opens again at the next start.
  SaveConfig(0);
  const bool displayChanged = before.resolution != GameConfig.resolution || before.windowed != GameConfig.windowed ||
                              before.refreshRate != GameConfig.refreshRate ||
                              before.antialiasing != GameConfig.antialiasing ||
                              before.tripleBuffering != GameConfig.tripleBuffering;
  if (!displayChanged) return true;
  ReleaseDisplayDevice();
  int w = 0, h = 0;
  GameWindowSize(&w, &h);
  SetWindowShape(hwnd, GameConfig.windowed ? WindowStyle::Overlapped : WindowStyle::Plain, w, h);
  SDL_Window* window = GetSdlWindow(hwnd);
  return SUCCEEDED(InitDisplayDevice(window, DisplaySettingsFromConfig(window)));
}

void WireSceneInit() {
  SetService(g_App.app.optionsDialog, ShowOptionsDialog);
  RegisterConsoleVar("sse", &SseFlag);
  RegisterConsoleVar("phizik", &ScenePhysicsStarted);
  // The whole start replaces the persons' own part of it.
  SetService(g_App.app.oneTimeSceneInit, [](const std::string& level) { return App_OneTimeSceneInit(level) == 0; });
  SetService(g_App.app.mapBuildSetup, [] { ShowRadiositySetup(g_hWnd, ToolDialogsShown()); });
  SetService(g_App.app.textureToolSetup, [] { ShowTextureConverterSetup(g_hWnd, ToolDialogsShown()); });
  SetService(g_App.app.radiosityPreset, [](std::string* name, uint32_t* top, uint32_t* bottom) {
    const std::vector<RadiosityPreset> presets = LoadRadiosityPresets();
    const int preset = g_MapBuildSettings.ambientPreset;
    if (preset < 0 || preset >= int(presets.size())) return false;
    *name = presets[size_t(preset)].name;
    *top = RadiosityColourA;
    *bottom = RadiosityColourB;
    return true;
  });
}
