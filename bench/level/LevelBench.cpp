// Loading a generated 200,000-triangle map: the file read alone (bytes to
// sections) beside the full LoadMap of a main map on the headless device
// (geometry, slots, cells, lightmaps, batches with their light streams), in
// the same run; the ratio of the two is printed at the end.
//
// Then the demo level's whole load: the game started as "kavel -loadlevel
// -nodialog" starts it (in a copy of the game folder), then LoadLevel of the
// demo level again and again in the same process (the level's name cleared
// first, so that each is a full load and not a restart; the driver's caches
// are warm after the first; the device keeps no released texture, so that
// every load reads, decodes or takes from the kept preparations, and uploads
// every texture, as a first load does), against the reference: reading every
// data file one such load opens, each once, into memory, and through plain GL
// in its own context the same uploads (every texture the level holds, each of
// its levels at its format's size) and the water cube's twelve 256 x 256
// passes with the read-back of its faces (a pass draws one quad over the face,
// not the scene's triangles), so that both sides carry the rasteriser's share.
// Left to ours alone: the loading screen (its picture and frames), the cube's
// DDS round trip, the scene's triangles of the cube passes, the warm-up. The
// game thread's own CPU per load is printed beside the wall time, and the last
// load's step rows at the end show where its time goes.
// Then the first seconds of play after such a load, on the wall clock: the
// longest frame of the first 5 s against the median frame of the following 5 s
// (first_seconds_worst_frame). The copied folder is first played once by the
// game's own process (150 frames), as a player's first run: its program list
// then names the programs the first seconds draw with, which the load builds
// ahead as at every later run.
// Run headless with SDL_VIDEODRIVER=offscreen.
#include <SDL2/SDL.h>
#include <unistd.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "App/Config.h"
#include "App/MainLoop.h"
#include "App/WinMain.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/FirstUse.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "file_system/file_system.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadLevel.h"
#include "Platform/D3D/D3D9.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "load3d/LoadMap.h"
#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"
#include "bench/PlainGL.h"
#include "bench/RunGame.h"

namespace {

// Plays the first seconds of the demo once in `dir` as the game's own process
// ("kavel -loadlevel -frames 150 -nodialog", its output thrown away), as a
// player's first run does: the driver's program list of the folder learns the
// programs the level's first seconds draw with, and the measured loads build
// them ahead as every later run of the game does. False when it did not run.
bool PlayOnceInFolder(const std::string& dir) {
  return RunInFolder(dir, {dir + "/kavel", "-loadlevel", "-frames", "150", "-nodialog"}) == 0;
}

constexpr int kObjects = 50;
constexpr int kQuadsPerObject = 2000;  // 2 triangles each: 200,000 triangles
constexpr int kMaterials = 8;

MapFile GeneratedMap() {
  MapFile m;
  m.version = MAP_VERSION_HDR;
  m.boundsMin = D3DXVECTOR3(0, 0, 0);
  m.boundsMax = D3DXVECTOR3(5000, 500, 5000);
  for (int o = 0; o < kObjects; ++o) {
    MapFileObject obj;
    float ox = float(o % 10) * 500, oz = float(o / 10) * 1000;
    obj.boundsMin = D3DXVECTOR3(ox, 0, oz);
    obj.boundsMax = D3DXVECTOR3(ox + 500, 10, oz + 1000);
    for (int q = 0; q < kQuadsPerObject; ++q) {
      MapFileFace f;
      f.firstVertex = uint16_t(obj.positions.size());
      f.flags = FACE_FILE_QUAD;
      f.material = uint16_t((o + q) % kMaterials);
      f.lightmap = uint16_t(o % 4);
      f.normal = D3DXVECTOR3(0, 1, 0);
      obj.faces.push_back(f);
      float x = ox + float(q % 40) * 12, z = oz + float(q / 40) * 20;
      for (int k = 0; k < 4; ++k) {
        obj.positions.push_back(D3DXVECTOR3(x + 10 * float(k & 1), 0, z + 10 * float(k >> 1)));
        obj.coords.push_back({float(k & 1), float(k >> 1), 0.5f, 0.5f});
      }
    }
    m.objects.push_back(std::move(obj));
  }
  for (int l = 0; l < 4; ++l) {
    MapFileLightmap lm;
    lm.width = lm.height = 128;
    lm.texels.assign(size_t(128) * 128 * 12, 0);
    m.lightmaps.push_back(lm);
  }
  for (int i = 0; i < kMaterials; ++i) {
    MapMaterial mat;
    mat.setName("mat" + std::to_string(i) + ".tga");
    // Bump-mapped: every batch builds its light stream (tangents, three lights).
    mat.setBump(1);
    mat.setText(MapMaterial::kBumpTextureName, MapMaterial::kBumpTextureNameSize, "bump.tga");
    m.materials.push_back(mat);
  }
  for (int i = 0; i < 16; ++i) {
    LevelLight l;
    l.setEnabled(1);
    l.setType(i == 0 ? LevelLight::Directional : LevelLight::Point);
    l.setLevel(1);
    l.setUseAttenuation(1);
    l.setNearDistance(100);
    l.setFarDistance(2000);
    l.setPosition(D3DXVECTOR3(float(i % 4) * 1250, 200, float(i / 4) * 1250));
    m.lights.push_back(l);
  }
  return m;
}

struct Env {
  BenchFolder folder{"kavel_levelbench"};
  std::vector<uint8_t> bytes;
  BenchDevice device;
  Env() {
    bytes = WriteMapFile(GeneratedMap());
    // A 2 x 2 picture for the bump maps.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    tga += std::string(12, '\x40');
    WriteFileBytes("bump.tga", std::vector<uint8_t>(tga.begin(), tga.end()));
    WriteFileBytes("maps/bench.map", bytes);
    device.Create(64, 64);
    GameConfig.bump = 1;
    GameConfig.bumpLevel = 1;
  }
  ~Env() {
    device.ReleaseWithLevel();
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

void BM_ReadMapFileOnly(benchmark::State& state) {
  Env& env = TheEnv();
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    ReadFileBytes("maps/bench.map", bytes);
    MapFile file;
    benchmark::DoNotOptimize(ReadMapFile(bytes.data(), bytes.size(), file));
  }
  state.counters["bytes"] = double(env.bytes.size());
}
BENCHMARK(BM_ReadMapFileOnly)->Unit(benchmark::kMillisecond);

void BM_LoadMapFullBuild(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.device.dev) {
    state.SkipWithError("no render device");
    return;
  }
  for (auto _ : state) {
    CurrentMapIndex = MapKindMain;
    benchmark::DoNotOptimize(LoadMap(&MainMap, "maps/bench.map", 2));
    state.PauseTiming();
    ReleaseLevelMap(&MainMap);
    state.ResumeTiming();
  }
}
// At least 2 s of loads: the first load of the process touches fresh memory
// (0.5 to 1 s on a virtual machine whose page faults are slow), and a first
// iteration longer than the default half second was taken as the result.
BENCHMARK(BM_LoadMapFullBuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The game started in a copy of the game folder with the demo level, as the
// frame benchmark starts it; stopped through its own quit.
struct DemoGame {
  std::string dir, level;
  bool started = false, ready = false;
  std::vector<std::string> opens;  // the data files one full load opened, in order
  std::set<std::string> files;     // the same, each once
  // Texture preparations of the measured loads taken from the kept ones, and made.
  uint64_t preparedHits = 0, preparedMisses = 0, preparedLoads = 0;
  // Textures of the measured loads taken back from the device, and kept at their release.
  uint64_t keptTaken = 0, keptKept = 0;
  double cpuPerLoad = 0;  // the game thread's CPU seconds per measured load
  // The textures the level holds after a full load (each once): what the
  // reference side uploads through plain GL.
  struct TextureShape {
    UINT width, height, levels;
    D3DFORMAT format;
    bool cube;
  };
  std::vector<TextureShape> textures;

  void RecordTextures() {
    std::set<IDirect3DBaseTexture9*> seen;
    auto note = [&](IDirect3DBaseTexture9* t) {
      if (!t || !seen.insert(t).second) return;
      textures.push_back({t->levelWidth(0), t->levelHeight(0), std::max<UINT>(1, UINT(t->GetLevelCount())), t->format(),
                          t->isCube()});
    };
    for (const TextureSlot& slot : TextureSlots) note(slot.texture);
    for (const MapTextureRecord* r : MapTextureTable)
      if (r) note(r->texture);
    for (const CubeTextureEntry& c : CubeTextureTable) note(c.texture);
  }

  bool Start() {
    if (started) return ready;
    started = true;
    TheEnv().device.ReleaseWithLevel();
    std::string tmpl = "/tmp/bench_level_game_XXXXXX";
    if (const char* made = ::mkdtemp(&tmpl[0])) dir = made;
    std::error_code ec;
    std::filesystem::copy(KAVEL_GAME_DIR, dir, std::filesystem::copy_options::recursive, ec);
    if (dir.empty() || ec || !std::filesystem::exists(std::filesystem::path(dir) / "maps/demo/demo.map")) return false;
    if (!PlayOnceInFolder(dir))
      std::printf("the demo's first run in the copied folder failed: its programs are built at first use\n");
    for (const char* stale : {"startup_log.txt", "debug_log.txt", "scripts/scripts.html"})
      std::filesystem::remove(std::filesystem::path(dir) / stale, ec);
    std::filesystem::current_path(dir);
    ServicesSetTwice().clear();
    WireSubsystems();
    char a0[] = "kavel", a1[] = "-loadlevel", a2[] = "-nodialog";
    char* argv[] = {a0, a1, a2, nullptr};
    FrameLimit = 0;
    int code = StartInGameFolder(3, argv, &ready);
    ready = ready && LevelLoadFailures == 0 && g_Level.currentLevelName[0] && DispatchQueuedMessages(&code);
    if (!ready) return false;
    level = std::string("levels/") + g_Level.currentLevelName;
    // One full load recorded: the files a load opens. The device keeps no
    // texture meanwhile, so that the load opens every texture's file as a
    // first load does (the measured loads take them back instead).
    if (RenderDevice) RenderDevice->SetKeptTextureBudget(0);
    ResOpenRecord = &opens;
    ready = Load();
    ResOpenRecord = nullptr;
    if (ready) RecordTextures();
    if (RenderDevice) RenderDevice->SetKeptTextureBudget(size_t(64) << 20);
    files.insert(opens.begin(), opens.end());
    return ready;
  }
  bool Load() {
    g_Level.currentLevelName[0] = 0;
    return LoadLevel(level, 0);
  }
  // The last load's step rows of the start-up log.
  void PrintSteps() const {
    FILE* f = std::fopen((std::filesystem::path(dir) / "startup_log.txt").c_str(), "rb");
    if (!f) return;
    std::vector<std::string> rows;
    char line[512];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Load step [", 11) == 0) {
        if (std::strncmp(line, "Load step [release]", 19) == 0) rows.clear();
        rows.push_back(line);
      }
    std::fclose(f);
    for (const std::string& r : rows) std::printf("  %s", r.c_str());
  }
  void Stop() {
    if (!started) return;
    PrintSteps();
    if (ready) {
      QuitRequest = 1;
      RunGameUntilQuit();
    }
    g_Game.Release();
    CloseLuaState();
    delete SetLogMgr(nullptr);
    g_App = AppServices();
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    started = ready = false;
  }
};

// The calling thread's CPU time: the game thread's own work, without the
// software rasteriser's threads and the time it waits for them.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

DemoGame& TheGame() {
  static DemoGame game;
  return game;
}

// The first seconds of play after a full load of the demo level (the device
// keeping no released texture, as at a first load), on the wall clock: every
// game frame's time, those of the first 5 s of the game clock and those of the
// following 5 s. One-time work left in the first frames shows as their worst.
struct FirstSeconds {
  std::vector<double> first, after;  // milliseconds
  std::vector<double> firstCpu;      // the game thread's own CPU of the first frames, milliseconds
  double Worst() const { return first.empty() ? 0 : *std::max_element(first.begin(), first.end()); }
  double Median() const {
    if (after.empty()) return 0;
    std::vector<double> sorted = after;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
  }
} g_firstSeconds;

void BM_DemoFirstSecondsFrames(benchmark::State& state) {
  DemoGame& game = TheGame();
  if (!game.Start()) {
    state.SkipWithError("the game did not start with the demo level (build the game folder first)");
    return;
  }
  for (auto _ : state) {
    if (RenderDevice) RenderDevice->SetKeptTextureBudget(0);
    const bool loaded = game.Load();
    if (RenderDevice) RenderDevice->SetKeptTextureBudget(size_t(64) << 20);
    if (!loaded) {
      state.SkipWithError("the demo level did not load");
      break;
    }
    g_firstSeconds = FirstSeconds();
    const double start = g_Game.gameTime;
    for (int frame = 0; frame < 100000; ++frame) {
      const auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = ThreadCpuSeconds();
      RunGameFrame();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (g_firstSeconds.firstCpu.size() < 12) g_firstSeconds.firstCpu.push_back((ThreadCpuSeconds() - cpu0) * 1000.0);
      int code = 0;
      DispatchQueuedMessages(&code);
      const double played = double(g_Game.gameTime) - start;
      if (played <= FIRST_USE_WATCHED_SECONDS)
        g_firstSeconds.first.push_back(ms);
      else if (played <= 2 * FIRST_USE_WATCHED_SECONDS)
        g_firstSeconds.after.push_back(ms);
      else
        break;
    }
  }
  state.counters["first_frames"] = double(g_firstSeconds.first.size());
  state.counters["worst_ms"] = g_firstSeconds.Worst();
  state.counters["median_after_ms"] = g_firstSeconds.Median();
}
BENCHMARK(BM_DemoFirstSecondsFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DemoLevelLoad(benchmark::State& state) {
  DemoGame& game = TheGame();
  if (!game.Start()) {
    state.SkipWithError("the game did not start with the demo level (build the game folder first)");
    return;
  }
  const D3DXPreparedImageStats before = D3DXGetPreparedImageStats();
  const D3DKeptTextureStats keptBefore = RenderDevice ? RenderDevice->GetKeptTextureStats() : D3DKeptTextureStats();
  const double cpuBefore = ThreadCpuSeconds();
  // Every load uploads every texture, as a first load does: the reference
  // uploads them all too.
  if (RenderDevice) RenderDevice->SetKeptTextureBudget(0);
  for (auto _ : state)
    if (!game.Load()) {
      state.SkipWithError("the demo level did not load");
      break;
    }
  if (RenderDevice) RenderDevice->SetKeptTextureBudget(size_t(64) << 20);
  const D3DXPreparedImageStats after = D3DXGetPreparedImageStats();
  const D3DKeptTextureStats keptAfter = RenderDevice ? RenderDevice->GetKeptTextureStats() : D3DKeptTextureStats();
  game.keptTaken = keptAfter.taken - keptBefore.taken;
  game.keptKept = keptAfter.kept - keptBefore.kept;
  game.preparedHits = after.hits - before.hits;
  game.preparedMisses = after.misses - before.misses;
  game.preparedLoads = uint64_t(state.iterations());
  if (state.iterations() > 0) game.cpuPerLoad = (ThreadCpuSeconds() - cpuBefore) / double(state.iterations());
  state.counters["opens"] = double(game.opens.size());
  state.counters["files"] = double(game.files.size());
}
BENCHMARK(BM_DemoLevelLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The reference's GL work through plain GL, in its own hidden window and
// context (the game's stays current outside it): every texture the level holds
// made and each level of it uploaded from memory at its format's size
// (compressed ones compressed), then the water cube's capture as twelve passes
// into a 256 x 256 cube face (cleared, one quad drawn over the whole face,
// depth tested) and the six faces read back. The scene's own triangles of the
// capture are not drawn: a pass draws one quad.
const char* const kPlainVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
void main() { gl_Position = vec4(aPos, 0.5, 1.0); }
)";
const char* const kPlainFragment = R"(#version 330 core
out vec4 oColour;
void main() { oColour = vec4(0.2, 0.4, 0.6, 1.0); }
)";
constexpr int kCubeFace = 256;

struct PlainUploads {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GLuint program = 0, vao = 0, vbo = 0, fbo = 0, cube = 0, depth = 0;
  bool s3tc = false;
  std::vector<uint8_t> zeros, readBack = std::vector<uint8_t>(size_t(kCubeFace) * kCubeFace * 4);

  // Runs `work` with this context current and puts the game's back.
  template <class F>
  void InContext(F work) {
    SDL_Window* gameWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext gameContext = SDL_GL_GetCurrentContext();
    SDL_GL_MakeCurrent(window, context);
    work();
    if (gameWindow && gameContext) SDL_GL_MakeCurrent(gameWindow, gameContext);
  }

  bool Open() {
    if (context) return true;
    SDL_Window* gameWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext gameContext = SDL_GL_GetCurrentContext();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("plain", 0, 0, kCubeFace, kCubeFace, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window) context = SDL_GL_CreateContext(window);
    bool ok = context != nullptr;
    if (ok) {
      SDL_GL_MakeCurrent(window, context);
      s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
      program = LinkPlainProgram(kPlainVertex, kPlainFragment);
      ok = program != 0;
      const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
      glGenVertexArrays(1, &vao);
      glBindVertexArray(vao);
      glGenBuffers(1, &vbo);
      glBindBuffer(GL_ARRAY_BUFFER, vbo);
      glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
      glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
      glEnableVertexAttribArray(0);
      glGenFramebuffers(1, &fbo);
      glGenRenderbuffers(1, &depth);
      glBindRenderbuffer(GL_RENDERBUFFER, depth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kCubeFace, kCubeFace);
    }
    if (gameWindow && gameContext) SDL_GL_MakeCurrent(gameWindow, gameContext);
    return ok;
  }

  static size_t BytesPerTexel(D3DFORMAT f) {
    switch (f) {
      case D3DFMT_L8:
      case D3DFMT_A8:
        return 1;
      case D3DFMT_R5G6B5:
      case D3DFMT_A1R5G5B5:
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A4R4G4B4:
        return 2;
      default:
        return 4;
    }
  }

  void Upload(const DemoGame::TextureShape& t) {
    GLuint name = 0;
    glGenTextures(1, &name);
    const GLenum target = t.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glBindTexture(target, name);
    const bool dxt1 = t.format == D3DFMT_DXT1;
    const bool compressed = s3tc && (dxt1 || t.format == D3DFMT_DXT3 || t.format == D3DFMT_DXT5);
    const GLenum compressedFormat = dxt1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                                    : t.format == D3DFMT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                              : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    const size_t texel = BytesPerTexel(t.format);
    for (int face = 0; face < (t.cube ? 6 : 1); ++face) {
      const GLenum faceTarget = t.cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GL_TEXTURE_2D;
      for (UINT level = 0; level < t.levels; ++level) {
        const GLsizei w = GLsizei(std::max<UINT>(1, t.width >> level)), h = GLsizei(std::max<UINT>(1, t.height >> level));
        const size_t bytes = compressed ? size_t((w + 3) / 4) * size_t((h + 3) / 4) * (dxt1 ? 8 : 16)
                                        : size_t(w) * size_t(h) * texel;
        if (zeros.size() < bytes) zeros.resize(bytes);
        if (compressed)
          glCompressedTexImage2D(faceTarget, GLint(level), compressedFormat, w, h, 0, GLsizei(bytes), zeros.data());
        else if (texel == 1)
          glTexImage2D(faceTarget, GLint(level), GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, zeros.data());
        else if (texel == 2)
          glTexImage2D(faceTarget, GLint(level), GL_RGB565, w, h, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, zeros.data());
        else
          glTexImage2D(faceTarget, GLint(level), GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, zeros.data());
      }
    }
    glDeleteTextures(1, &name);
  }

  void CubeCapture() {
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int face = 0; face < 6; ++face)
      glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA8, kCubeFace, kCubeFace, 0, GL_BGRA,
                   GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, kCubeFace, kCubeFace);
    glEnable(GL_DEPTH_TEST);
    glUseProgram(program);
    glBindVertexArray(vao);
    for (int face = 0; face < 6; ++face) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), cube,
                             0);
      for (int pass = 0; pass < 2; ++pass) {
        glClear(pass ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT
                     : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      }
    }
    for (int face = 0; face < 6; ++face) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), cube,
                             0);
      glReadPixels(0, 0, kCubeFace, kCubeFace, GL_BGRA, GL_UNSIGNED_BYTE, readBack.data());
      benchmark::DoNotOptimize(readBack.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &cube);
    cube = 0;
  }

  void Run(const std::vector<DemoGame::TextureShape>& textures) {
    InContext([&] {
      for (const DemoGame::TextureShape& t : textures) Upload(t);
      CubeCapture();
      glFinish();
    });
  }

  ~PlainUploads() {
    if (context) {
      InContext([&] {
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &depth);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
      });
      SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
  }
};

void BM_DemoLevelFilesRead(benchmark::State& state) {
  DemoGame& game = TheGame();
  if (!game.Start()) {
    state.SkipWithError("the game did not start with the demo level (build the game folder first)");
    return;
  }
  static PlainUploads plain;
  if (!plain.Open()) {
    state.SkipWithError("no plain GL context beside the game's");
    return;
  }
  double bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::string& f : game.files) {
      std::vector<uint8_t> data;
      ResReadFile(f.c_str(), data);
      bytes += double(data.size());
      benchmark::DoNotOptimize(data.data());
    }
    plain.Run(game.textures);
  }
  state.counters["bytes"] = bytes;
  state.counters["textures"] = double(game.textures.size());
}
BENCHMARK(BM_DemoLevelFilesRead)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    const double read = reporter.Mean("BM_ReadMapFileOnly"), full = reporter.Mean("BM_LoadMapFullBuild");
    if (read > 0 && full > 0) std::printf("full build / file read alone: %.2f\n", full / read);
    reporter.Print("load_map_vs_file_read", "BM_LoadMapFullBuild", "BM_ReadMapFileOnly", 8.0);
    const DemoGame& game = TheGame();
    std::printf("demo level load: %.1f ms (the game thread's own CPU %.1f ms); its %zu data files (%zu opens) "
                "read once each, its textures uploaded and the cube's passes drawn through plain GL: %.1f ms\n",
                reporter.Mean("BM_DemoLevelLoad") * 1e3, game.cpuPerLoad * 1e3, game.files.size(),
                game.opens.size(), reporter.Mean("BM_DemoLevelFilesRead") * 1e3);
    reporter.Print("level_load_vs_read", "BM_DemoLevelLoad", "BM_DemoLevelFilesRead", 2.0);
    std::printf("first seconds of play (wall clock): the longest of %zu frames of the first %.0f s %.1f ms, the "
                "median of the %zu frames of the following %.0f s %.1f ms\n",
                g_firstSeconds.first.size(), FIRST_USE_WATCHED_SECONDS, g_firstSeconds.Worst(),
                g_firstSeconds.after.size(), FIRST_USE_WATCHED_SECONDS, g_firstSeconds.Median());
    if (!g_firstSeconds.first.empty()) {
      std::printf("  first frames (ms):");
      for (size_t i = 0; i < g_firstSeconds.first.size() && i < 12; ++i) std::printf(" %.1f", g_firstSeconds.first[i]);
      const auto worst = std::max_element(g_firstSeconds.first.begin(), g_firstSeconds.first.end());
      std::printf(" ... the longest is frame %ld (the folder played once before, as a second run of the game)\n",
                  long(worst - g_firstSeconds.first.begin()));
      std::printf("  their game thread's own CPU (ms):");
      for (double ms : g_firstSeconds.firstCpu) std::printf(" %.1f", ms);
      std::printf("\n");
    }
    reporter.PrintValues("first_seconds_worst_frame", g_firstSeconds.Worst(), g_firstSeconds.Median(), 3.0);
    if (game.preparedLoads)
      std::printf("per load: %.1f texture preparations (conversions, mip chains, DXT encodings) taken from the "
                  "kept ones, %.1f made\n",
                  double(game.preparedHits) / double(game.preparedLoads),
                  double(game.preparedMisses) / double(game.preparedLoads));
    if (game.preparedLoads)
      std::printf("per load: %.1f textures taken back from the device (their files unchanged), %.1f kept at "
                  "their release\n",
                  double(game.keptTaken) / double(game.preparedLoads), double(game.keptKept) / double(game.preparedLoads));
    std::printf("level_load_vs_read: ours is a full load with no released texture kept (every texture read, "
                "decoded or taken from the kept preparations, and uploaded, as at a first load); the reference reads "
                "the same %zu files once each and, through plain GL in its own context, makes the %zu textures the "
                "level holds and uploads each level of them (compressed ones compressed), then the water cube's "
                "twelve 256 x 256 passes (one quad over the face each, not the scene's triangles) and the read-back "
                "of its six faces\n",
                game.files.size(), game.textures.size());
    TheGame().Stop();
  });
}
