#pragma once
// One frame of the game: lost-device handling, input and mouse look, the
// hero and the camera, the sky and main views of the world, the 2D interface
// and console, statistics, Present, the frame timing, then the screenshot,
// auto-save, quick-save and quick-load requests. App_RenderDeferred is the
// frame of the deferred path ("deffered"): no sky pass, the level triggers run
// inside the frame, "aspect" is 16/9 or 4/3.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"

// Returns the device's code when the device had to be reset, else 0.
HRESULT App_Render();
HRESULT App_RenderDeferred();

// The save requests: the current slot (999 is the working slot), a pending
// auto-save, and the quick keys (actions 24 save, 25 load).
extern int32_t CurrentSaveSlot;
extern uint8_t AutoSaveRequest;
// The game time before which a pending auto-save waits (the level load sets
// it 2 s after its warm-up).
extern float AutoSaveTime;
constexpr int QUICK_SAVE_SLOT = 14;
constexpr int AUTO_SAVE_SLOT = 13;
constexpr int WORKING_SAVE_SLOT = 999;

// The quick save of the frame (slot, hint text id): deletes the slot's files,
// stores the music positions and saves into it through the save service; the
// save service replaces the slot only once the new save is complete.
void QuickSave(int slot, int hintId);
// The quick load: nothing without "saves/save014/last.sav".
void QuickLoad();

// The letterbox bar height of the "wide" view for a screen height.
int WideBarHeight(int screenWidth, int screenHeight);
// The menus' mouse cursor (the cursor table's entry of CursorType) at the cursor
// position: the base arrow by its top-left corner, the other entries centred, so
// that a click lands where the cursor points. Drawn by the frame while a menu or
// a full-screen layout is shown.
void DrawMenuCursor();

// The far plane of the frame's views for the level's horizontal size: at most
// 30000; 10000 between 5000 and 10000; at least 5000.
float FarPlaneForLevel(float horizontalSize);
// The main view's far plane: the level's, a quarter at view-distance quality 2
// and a half at 1; with fog on and a fog end (not -1) the fog end + 1000;
// never below 5000.
float MainViewFarPlane(float horizontalSize, int quality, bool fog, float fogEnd);

// The main view's picking ray through the screen centre (origin the eye).
extern D3DXVECTOR3 PickRayOrigin, PickRayDirection;
// The sky colour word the world view reads: alpha 255 x (0.15 + 0.5 x (1 -
// |view direction y|)) over grey 0xC0C0C0 when the level asks for a grey sky
// (GreySky), else over white.
extern uint32_t SkyColourWord;
extern uint8_t GreySky;
uint32_t SkyColourFor(float viewDirectionY, bool grey);

// Per-frame counters the renderers add to: the eight polygon counters by kind
// first (their sum is the frame's visible polygons), then the others.
constexpr int FRAME_COUNTER_COUNT = 23;
extern int32_t FrameCounters[FRAME_COUNTER_COUNT];
enum FrameCounter {
  COUNT_LEVEL_POLYGONS = 0,
  COUNT_GRASS_POLYGONS = 1,
  COUNT_MESH_POLYGONS = 2,
  COUNT_MODELS_DRAWN = 8,
  COUNT_MESH_VERTICES = 9,
  COUNT_VISIBLE_PERSONS = 10,
  COUNT_NODES = 11,
  COUNT_CHILD_NODES = 12,
  COUNT_LEVEL_VERTICES = 13,
  COUNT_TEXTURE_CHANGES = 14,
  COUNT_DYNAMIC_LIGHT_POLYGONS = 15,
  COUNT_REFLECTION_POLYGONS = 16,
  COUNT_CAUSTIC_POLYGONS = 17,
  COUNT_VOLUME_FOG_POLYGONS = 18,
  COUNT_MOVING_LIGHT_POLYGONS = 19,
  COUNT_GRASS_VERTICES = 20,
  COUNT_GRASS = 21,
  COUNT_STATIC_MODELS = 22,
};
int VisiblePolygons();

// The statistics text of the frame ("fps", "laser_edit", the benchmark, "debug"
// 1 and 2, the last with the main hero's position line at 108): each line with
// its y in the 800 x 600 text space, in drawing order. Empty with all of them
// off, as in the demo's default settings.
struct StatisticsLine {
  int y;
  std::string text;
};
std::vector<StatisticsLine> StatisticsLines(bool deferred);

// Where the statistics lines go on a screen of `width` x `height` pixels with
// rows `rowHeight` high: each line at its own row (`y` of the 800 x 600 text
// screen, scaled to the screen) or, when an earlier line took that place,
// right under it; a line wider than the screen goes on in the next rows,
// broken at its spaces; no row reaches below the screen (the last rows move
// up, those that find no room are left out). `textWidth` measures a text.
struct PlacedStatisticsRow {
  float y;
  std::string text;
};
std::vector<PlacedStatisticsRow> LayOutStatistics(const std::vector<StatisticsLine>& lines, float width, float height,
                                                  float rowHeight,
                                                  const std::function<float(const std::string&)>& textWidth);
// The loaded level's name, shown by the "debug" 2 statistics.
extern std::string StatisticsLevelName;

// The deferred frame's game draw: the game manager's draw pass, then with
// "edebug" the main entity's value x 100 ("%3.3d") at (50, 600), scale 2.
void DrawGameAndHeroValue();

// Wires both frame functions to `g_App.render.render` and `g_App.render.renderDeferred`.
// The frame's composite of the effect targets into the bound target (the
// effects library's, through the services); the level load's warm-up draws it
// once so that the driver makes its code behind the loading screen.
void DrawEffectComposite();
void WireFrameRenderers();
