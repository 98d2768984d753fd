#pragma once
// Process-wide state of the program's start-up, main loop and window procedure,
// and the services of the other subsystems that they call. A service that is
// not set is not called: each subsystem sets its entries when it is wired in
// (see WireSubsystems in App/WinMain.cpp).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "LUA/Control/GameMgr.h"  // FrameTime, getFrameTime
#include "Platform/Window/Window.h"

// Selects among product variants; it is never written.
constexpr uint32_t BuildVariant = 2;

extern HWND g_hWnd;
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
extern uint32_t LastKey;          // the virtual key of the last WM_KEYDOWN
extern uint8_t QuickSaveBlock;
extern int32_t TextLineHeight;    // row spacing of the developer console
extern std::string MapBuildSource;  // the ".ase" file named on the command line

// Automated runs: "-frames N" ends the game after N frames through the quit
// request (0: run until quit); "-nodialog" takes the saved configuration
// without the options dialog.
extern int32_t FrameLimit;
extern uint8_t NoDialog;

// Console variables the window procedure and the main loop adjust ("slowmo"
// itself belongs to the console).
extern float SlowMoMult;      // "slowmomult", 0.1 at load
extern float HdrCoeff;        // "hdr_coeff", 1 at load
extern uint8_t LaserEdit;     // "laser_edit"
extern uint8_t MultiCore;     // "multicore"

// A failure the user must see: written to the HTML log, then shown in a message
// box (on standard error when there is no display).
void ReportToUser(const char* text, const char* caption, uint32_t flags = MB_ICONERROR);


// What start-up, the frame loop and the window procedure call in the other
// subsystems.
struct AppServices {
  // start-up
  std::function<bool()> probePhysics;          // an SDK of version 2.7.2 can be made
  std::function<bool(HWND)> initDisplay;       // Direct3D object, dialog, device
  std::function<void()> initSound;
  std::function<void()> readVideoFramePrefix;
  std::function<bool()> initInput;             // keyboard and mouse
  std::function<void()> releaseInput;
  std::function<bool()> initFonts;             // "font.ttf" and the three game fonts
  std::function<void()> removeFonts;
  std::function<bool()> oneTimeSceneInit;
  std::function<void()> releaseDisplay;        // device, then the Direct3D object
  std::function<void()> releaseSound;
  std::function<bool(HWND)> initToolDevice;    // the tool modes' small device
  std::function<void()> mapBuildWorker;        // tool workers
  std::function<void()> batchBuildWorker;
  std::function<int()> textureTool;
  std::function<bool()> anmTool;
  // one frame
  std::function<void(float)> simulate;
  std::function<void()> getPhysicsResults;
  std::function<void()> fadeMusic;
  std::function<void()> updateMusic;
  std::function<void()> updateAmbientMusic;
  std::function<void()> render;
  std::function<void()> renderDeferred;
  std::function<void(float)> multiplayerUpdate;
  std::function<void()> updateTriggers;
  std::function<void(float)> gameUpdate;
  std::function<bool()> deferredRendering;     // the "deffered" setting
  // window procedure
  std::function<bool()> consoleOpen;
  std::function<void(int)> consoleHistory;     // +1 older, -1 newer, and recall
  std::function<void(uint8_t)> consoleChar;
  std::function<bool()> triggerSkip;           // fires an armed trigger skip; true if it did
  std::function<void()> freeMapScreenTextures;
  std::function<bool()> benchmarkRunning;
  std::function<void()> stopVideo;
  std::function<void()> clearTextEntry;
  std::function<bool(uint8_t)> textEntryChar;  // true when a lobby field took it
  std::function<bool()> closeMenuSubPage;      // true when a sub-page was open
  std::function<bool()> menuEscapeBarred;
  std::function<void(int page)> menuEscape;    // what Esc does on a menu page
  std::function<bool(uint8_t)> laserEditChar;  // true when the laser editor took it
};
extern AppServices g_App;

// Sets a service unless it is already set (a test may have put its own there).
template <class F, class G>
void SetService(F& entry, G fn) {
  if (!entry) entry = fn;
}
