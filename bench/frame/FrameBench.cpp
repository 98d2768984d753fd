// Whole frames of the compiled demo level, forward (App_Render) and deferred
// (App_RenderDeferred), in one run, with the game's own configuration (read
// from the game folder as the game reads it: the post-effect chain is on):
// device-lost check, the hero's controller, the sky and main views, the effect
// chain, the 2D step, Present and the timing; the view swings a little either
// side of the start view, so the visibility is rebuilt every frame. The
// reference is a plain GL draw of the same level geometry (the triangles the
// start view left visible, each batch with its texture and lightmap, one
// program) presented the same way and waited for (glFinish). The
// frames per second of each, the game's own frame timing of the forward run
// and the ratios are printed at the end.
//
// The game's own frame: the game started as "kavel -loadlevel -nodialog"
// starts it (in a copy of the game folder: the wiring, the window, the
// configuration, the level with its persons, physics and scripts), then whole
// frames of its main loop (messages, physics, music, the frame, the game
// update). Its frames per second are printed beside the game's own rate
// statistics over the same frames, with how far the two agree. Run headless
// with SDL_VIDEODRIVER=offscreen from any folder after a build.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "App/Config.h"
#include "App/MainLoop.h"
#include "App/WinMain.h"
#include "LUA/Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/HeroController.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/FrameLevelLink.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LoadMap.h"
#include "load3d/WorldView.h"
#include "persons/Model.h"
#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"

namespace {

struct Env {
  DemoLevel level;
  bool device = false;
  Env() {
    std::filesystem::current_path(KAVEL_GAME_DIR);
    // The configuration the game starts with; its screen in a window.
    LoadConfig();
    GameConfig.postProcessing = 1;  // as every configuration load and the options dialog leave it
    DisplaySettings s = DisplaySettingsFromConfig(nullptr);
    s.windowed = 1;
    s.clientWidth = 640;
    s.clientHeight = 480;
    if (int w = 0, h = 0; ResolutionSize(GameConfig.resolution, &w, &h)) s.clientWidth = w, s.clientHeight = h;
    device = SUCCEEDED(InitDisplayDevice(nullptr, s));
    WireWorldView();
    WireFrameLevelLink();
    SetService(g_App.persons.heroStartPosition, [](D3DXVECTOR3* p, float* yaw) {
      *p = D3DXVECTOR3(100, 0, 100);
      *yaw = 0.7f;
      return true;
    });
  }
  bool Mode(int deferred) {
    bool reloaded = false;
    if (!device || !level.Use(deferred, &reloaded)) return false;
    if (reloaded) {
      g_Hero = HeroMoveState();
      ResetFrameTiming();
    }
    return true;
  }
  void Release() { level.Release(); }
  // The level and the device go, and with them the services set for them.
  void Close() {
    Release();
    if (device) ReleaseDisplayDevice();
    device = false;
    g_App = AppServices();
  }
  ~Env() { Close(); }
};

Env& TheEnv() {
  static Env env;
  return env;
}

// The frame timing as the forward frames left it.
FrameTimingState g_forwardTiming;

// The view's yaw at the level's first frame; the frames swing the view around
// it, the reference draws what it shows.
float g_startYaw = 0;
bool g_startYawKnown = false;

// The yaw of frame `frame`: a quarter radian either side of the start view,
// so that the visibility is rebuilt every frame over the same part of the level.
float SwingYaw(uint64_t frame) { return g_startYaw + 0.25f * std::sin(0.05f * float(frame)); }

void BM_Frame(benchmark::State& state) {
  Env& env = TheEnv();
  const bool deferred = state.range(0) != 0;
  if (!env.Mode(deferred ? 1 : 0)) {
    state.SkipWithError(kNoDemoLevel);
    return;
  }
  if (!g_startYawKnown) {
    App_Render();
    g_startYaw = g_ViewAngles.yaw;
    g_startYawKnown = true;
  }
  StartFrameStats();
  uint64_t frame = 0;
  for (auto _ : state) {
    g_ViewAngles.yaw = SwingYaw(++frame);
    if (deferred)
      App_RenderDeferred();
    else
      App_Render();
  }
  ReportFrameStats(state);
  if (!deferred) g_forwardTiming = g_FrameTiming;
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The plain GL reference: one program (texture x lightmap x 2), the level's
// own vertex buffers, the index lists our last forward view filled, the same
// view and projection, drawn into the window's framebuffer and swapped.
const char* kRefVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec2 lightmapUv;
uniform mat4 viewProj;
out vec2 t0;
out vec2 t1;
void main() {
  gl_Position = viewProj * vec4(position, 1.0);
  t0 = uv;
  t1 = lightmapUv;
})";
const char* kRefPixel = R"(#version 330 core
in vec2 t0;
in vec2 t1;
uniform sampler2D base;
uniform sampler2D lightmap;
out vec4 colour;
void main() { colour = texture(base, t0) * texture(lightmap, t1) * 2.0; })";

GLuint Compile(GLenum kind, const char* text) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

void BM_PlainGLLevel(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.Mode(0)) {
    state.SkipWithError(kNoDemoLevel);
    return;
  }
  // The start view's visible triangles into the batches' index buffers.
  if (g_startYawKnown) g_ViewAngles.yaw = g_startYaw;
  App_Render();
  RenderDevice->MakeCurrent();
  GLuint program = glCreateProgram();
  const GLuint vs = Compile(GL_VERTEX_SHADER, kRefVertex), ps = Compile(GL_FRAGMENT_SHADER, kRefPixel);
  glAttachShader(program, vs);
  glAttachShader(program, ps);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    state.SkipWithError("the reference program does not link");
    return;
  }
  struct Draw {
    GLuint vao, texture, lightmap;
    GLsizei count;
    GLenum type;
  };
  std::vector<Draw> draws;
  for (uint32_t i = 0; i < MainMap.slotCount; ++i) {
    const RenderBatch& b = MainMap.batches[i];
    const LevelMaterial* m = BatchMaterial(MainMap, i);
    if (!m || !b.baseStream || !b.indexBuffer || b.visibleTriangles == 0) continue;
    Draw d{};
    glGenVertexArrays(1, &d.vao);
    glBindVertexArray(d.vao);
    glBindBuffer(GL_ARRAY_BUFFER, b.baseStream->glBuffer());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indexBuffer->glBuffer());
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MapVertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(MapVertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MapVertex), reinterpret_cast<void*>(20));
    const int slot = m->baseTexture;
    d.texture = slot >= 0 && slot < TEXTURE_SLOTS && TextureSlots[slot].texture ? TextureSlots[slot].texture->glTexture() : 0;
    IDirect3DTexture9* lm = BatchLightmap(MainMap, i);
    d.lightmap = lm ? lm->glTexture() : 0;
    d.count = GLsizei(b.visibleTriangles * 3);
    d.type = b.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    draws.push_back(d);
  }
  glBindVertexArray(0);
  D3DXMATRIX view, projection, viewProj;
  RenderDevice->GetTransform(D3DTS_VIEW, &view);
  RenderDevice->GetTransform(D3DTS_PROJECTION, &projection);
  D3DXMatrixMultiply(&viewProj, &view, &projection);
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  for (auto _ : state) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 640, 480);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "viewProj"), 1, GL_FALSE, &viewProj._11);
    glUniform1i(glGetUniformLocation(program, "base"), 0);
    glUniform1i(glGetUniformLocation(program, "lightmap"), 1);
    for (const Draw& d : draws) {
      glBindVertexArray(d.vao);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, d.texture);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, d.lightmap);
      glDrawElements(GL_TRIANGLES, d.count, d.type, nullptr);
    }
    glBindVertexArray(0);
    SDL_GL_SwapWindow(window);
    // The frame's work done, as the device's frames wait for theirs.
    glFinish();
  }
  glUseProgram(0);
  for (const Draw& d : draws) glDeleteVertexArrays(1, &d.vao);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(ps);
  // The device's own state is sent again on its next draw.
  RenderDevice->SetRenderState(D3DRS_ZENABLE, 1);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainGLLevel)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The game started in a copy of the game folder, as "kavel -loadlevel
// -nodialog" starts it, up to its first frame; stopped through its own quit.
struct GameRun {
  std::string dir;
  bool started = false, ready = false;
  // The game's rate statistics over the measured frames: the sum and count of
  // the per-frame rates its frame accumulates (its "Average Fps").
  double rateSum = 0;
  uint64_t rateSamples = 0;

  bool Start() {
    if (started) return ready;
    started = true;
    TheEnv().Close();
    std::string tmpl = "/tmp/bench_frame_game_XXXXXX";
    if (const char* made = ::mkdtemp(&tmpl[0])) dir = made;
    std::error_code ec;
    std::filesystem::copy(KAVEL_GAME_DIR, dir, std::filesystem::copy_options::recursive, ec);
    if (dir.empty() || ec || !std::filesystem::exists(std::filesystem::path(dir) / "maps/demo/demo.map")) return false;
    for (const char* stale : {"startup_log.txt", "debug_log.txt", "scripts/scripts.html"})
      std::filesystem::remove(std::filesystem::path(dir) / stale, ec);
    std::filesystem::current_path(dir);
    ServicesSetTwice().clear();
    WireSubsystems();
    char a0[] = "kavel", a1[] = "-loadlevel", a2[] = "-nodialog";
    char* argv[] = {a0, a1, a2, nullptr};
    FrameLimit = 0;
    int code = StartInGameFolder(3, argv, &ready);
    ready = ready && LevelLoadFailures == 0 && MainMap.slotCount > 0 && DispatchQueuedMessages(&code);
    return ready;
  }
  // One pass of the main loop with the window active: its messages, then a frame.
  static bool Frame() {
    int code = 0;
    if (!DispatchQueuedMessages(&code)) return false;
    RunGameFrame();
    return true;
  }
  void Stop() {
    if (!started) return;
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

GameRun& TheGame() {
  static GameRun game;
  return game;
}

// Last, as it ends the level frames' device: the game's whole frame.
void BM_GameFrame(benchmark::State& state) {
  GameRun& game = TheGame();
  if (!game.Start()) {
    state.SkipWithError("the game did not start with the demo level (build the game folder first)");
    return;
  }
  const double sum = g_FrameTiming.fpsSum;
  const uint32_t samples = g_FrameTiming.fpsSamples;
  for (auto _ : state)
    if (!GameRun::Frame()) {
      state.SkipWithError("the game quit");
      break;
    }
  game.rateSum += double(g_FrameTiming.fpsSum) - sum;
  game.rateSamples += g_FrameTiming.fpsSamples - samples;
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The game's frames per second as measured here beside the game's own rate
// statistics over the same frames: ours / the game's should be within 25 %.
void PrintGameFrameAgreement(const RatioReporter& reporter) {
  const double seconds = reporter.Mean("BM_GameFrame");
  const GameRun& game = TheGame();
  if (seconds <= 0 || game.rateSamples == 0) {
    std::printf("ratio game_frame_vs_game_own_timing ours/reference n/a goal 0.75 to 1.25 (BM_GameFrame did not run)\n");
    return;
  }
  const double ours = 1.0 / seconds, own = game.rateSum / double(game.rateSamples);
  std::printf("game frame (%s, the demo level with its persons, physics and scripts): %.1f frames per second\n",
              GameConfig.deffered ? "deferred" : "forward", ours);
  std::printf("game frame, the game's own timing over the same frames (its average rate): %.1f frames per second\n",
              own);
  std::printf("ratio game_frame_vs_game_own_timing ours/reference %.2f goal 0.75 to 1.25\n", ours / own);
}

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    PrintForwardDeferred(reporter, "BM_Frame", "forward frame", "deferred frame");
    // The forward run's frame timing, as the game measures itself (smoothed rate).
    std::printf("forward frame, the game's own timing: %.1f frames per second\n", g_forwardTiming.smoothFps);
    // The whole frame with the game's effect chain beside drawing the same
    // triangles plainly: what the device layer, the level passes and the
    // post effects cost together.
    reporter.Print("forward_frame_vs_plain_gl_level", "BM_Frame/0", "BM_PlainGLLevel", 3.0);
    reporter.Print("deferred_frame_vs_plain_gl_level", "BM_Frame/1", "BM_PlainGLLevel", 4.0);
    PrintGameFrameAgreement(reporter);
    TheGame().Stop();
    TheEnv().Release();
  });
}
