#pragma once
// Process-wide state of the program's start-up, main loop and window procedure
// that other subsystems read too (the renderer the console's line height, the
// sound the slow-motion factor and the video flag, the mesh loader the window).
#include <atomic>
#include <cstdint>
#include <string>

// The game window (Platform/Window/Window.h).
struct GameWindow;
using HWND = GameWindow*;

// Selects among product variants; it is never written.
constexpr uint32_t BuildVariant = 2;

extern HWND g_hWnd;
// View settings that the scripts set ("fps", "wide", "fov"; registered with the
// script settings) and the frame renderers and the world view read.
extern uint8_t ShowFps;       // "fps"
extern uint8_t WideScreen;    // "wide"
extern float GameFov;         // "fov", degrees (70 at start-up)
// "sse": the vector routines and the person skinning take their SSE forms
// (the processor's bit as read at start-up).
extern int32_t SseFlag;
extern uint8_t WindowActive;      // 1 while the window is active
extern int32_t QuitRequest;       // set by anything that wants the program to end
extern uint8_t ClosingFlag;       // set when the close request is posted; no frame runs after
extern uint8_t PhysicsOn;         // configuration field "physics", forced on
extern uint8_t DebugMode;         // "-debugmode"
extern uint8_t LoadLevelFlag;     // "-loadlevel"
extern uint8_t MapBuildFlag;      // "-mapbuild FILE.ase"
extern int32_t BatchBuildFlag;    // "-batchbuild"
extern uint8_t TextureToolFlag;   // "-texturetool"
extern uint8_t AnmToolMode;       // "-anmtool" (2 selects it)
extern uint8_t ToolWindowFlag;
extern std::atomic<int32_t> WorkerDone;  // set by the tool worker thread when it returns
extern char ToolStatusText[2][256];  // title and progress line of a tool mode
// The tool worker writes the status texts and the window procedure paints
// them: both go through these, under one lock.
void SetToolStatusText(int line, const char* text);
std::string GetToolStatusText(int line);
// The exit status a tool worker leaves for the program (-1: none): 0 when
// every file it was to write was written, else 1.
extern std::atomic<int32_t> ToolExitStatus;
extern uint8_t VideoPlaying;
extern uint8_t MapScreenOpen;
// The statistics screen: its two states (either one shown stops the game view
// like the map screen), its page index (-1: closed) and the flag of a
// full-screen statistics or options page, which keeps the panel's height at
// the bottom of the screen out of the world's viewport.
struct StatsScreenState {
  uint8_t shown[2] = {0, 0};
  int32_t page = -1;
  uint8_t fullScreen = 0;
  int32_t panelHeight = 0;
  bool Shown() const { return shown[0] || shown[1]; }
  // The console key closes it.
  void Close() {
    shown[0] = shown[1] = 0;
    page = -1;
    fullScreen = 0;
  }
};
extern StatsScreenState g_StatsScreen;
extern uint32_t LastKey;          // the virtual key of the last WM_KEYDOWN
extern uint8_t QuickSaveBlock;
extern int32_t TextLineHeight;    // row spacing of the developer console
extern std::string MapBuildSource;  // the ".ase" file named on the command line
// The level file named after "-loadlevel", handed to the level loader's dialog
// mode ("": none named, the dialog chooses).
extern std::string LoadLevelName;
// The file named after "-texturetool" or "-anmtool", handed to the tool ("":
// none named, the tool's dialog is cancelled).
extern std::string ToolFileName;
// The output format of the texture tool (a Direct3D surface format), the
// texture converter dialog's choice: DXT1 until another is chosen.
extern uint32_t TextureConverterFormat;

// Automated runs: "-frames N" ends the game after N frames through the quit
// request (0: run until quit); "-nodialog" takes the saved configuration
// without the options dialog.
extern int32_t FrameLimit;
extern uint8_t NoDialog;
// Level loads that failed this run (the level loader counts them): a "-frames"
// run that had one ends with a failure status.
extern int32_t LevelLoadFailures;
// 0 none, 1..3: the benchmark level chosen in the options dialog (the one-time
// start loads it; the frame renderer measures it).
extern int32_t BenchmarkChoice;
// "-screenshot": the last frame of a "-frames N" run asks for a screenshot.
// ScreenshotRequest is served by the frame after Present.
extern uint8_t ScreenshotAtEnd;
extern uint8_t ScreenshotRequest;

// Console variables the window procedure and the main loop adjust ("slowmo"
// itself belongs to the console).
extern float SlowMoMult;      // "slowmomult", 0.1 at load
// Set by the hero's time-up ability while it slows time, cleared when it
// ends: the world view slows the persons' update by "slowmomult" and the
// sounds play at "slowmomult" x 10000 Hz.
extern uint8_t SlowTimeFlag;
// "debug": the debug mode of the scripts, the physics and the debug drawing
// (3 draws script texts and errors, and hides the hero position line).
extern uint8_t g_ScriptDebugMode;
extern float HdrCoeff;        // "hdr_coeff", 1 at load
extern uint8_t LaserEdit;     // "laser_edit"
extern uint8_t MultiCore;     // "multicore"
// The playable mode (0 to 4); 2 in this configuration and never changed at run
// time. AI entities are made only in modes 2 and above.
extern int32_t GameMode;
// The slowed fight of the hero's slow-time abilities: while CombatSlow is set,
// projectiles move at CombatSlowFactor; the hero's movement is scaled by
// HeroSpeedFactor (1 at rest).
extern uint8_t CombatSlow;
extern float CombatSlowFactor;
extern float HeroSpeedFactor;
// Set while the hero drains a person's life (the frame renderer and the menus read it).
extern uint8_t LifeDrainShown;
