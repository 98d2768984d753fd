#pragma once
// One frame of the game: lost-device handling, input and mouse look, the
// hero and the camera, the sky and main views of the world, the 2D interface
// and console, statistics, Present, the frame timing, then the screenshot,
// auto-save, quick-save and quick-load requests. App_RenderDeferred is the
// frame of the deferred path ("deffered"): no sky pass, the level triggers run
// inside the frame, "aspect" is 16/9 or 4/3.
#include <cstdint>

#include "Platform/D3D/D3D9.h"

// Returns the device's code when the device had to be reset, else 0.
HRESULT App_Render();
HRESULT App_RenderDeferred();

// The save requests: the current slot (999 is the working slot), a pending
// auto-save, and the quick keys (actions 24 save, 25 load).
extern int32_t CurrentSaveSlot;
extern uint8_t AutoSaveRequest;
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

// The far plane of the frame's views for the level's horizontal size: at most
// 30000; 10000 between 5000 and 10000; at least 5000.
float FarPlaneForLevel(float horizontalSize);

// Per-frame counters the renderers add to (visible polygons by kind first).
constexpr int FRAME_COUNTER_COUNT = 23;
extern int32_t FrameCounters[FRAME_COUNTER_COUNT];
int VisiblePolygons();

// Wires both frame functions to `g_App.render.render` and `g_App.render.renderDeferred`.
void WireFrameRenderers();
