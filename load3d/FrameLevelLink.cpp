#include "load3d/FrameLevelLink.h"

#include <algorithm>

#include "Misc/Services.h"
#include "load3d/LevelBuffers.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelMap.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LoadMap.h"
#include "load3d/WorldView.h"

void WireFrameLevelLink() {
  SetService(g_App.level.beginLevelFrame, [](float frameFactor, float smoothFrameFactor) {
    ++LevelFrameNumber;
    LevelFrameFactor = frameFactor;
    LevelSmoothFrameFactor = smoothFrameFactor;
    FrameAborted = 0;
    // What a device reset took is made again before the frame draws.
    RestoreLevelBuffers();
  });
  SetService(g_App.level.invalidateLevelBuffers, InvalidateLevelBuffers);
  SetService(g_App.level.setViewAspect, [](float aspect) { g_WorldViewVars.aspect = aspect; });
  SetService(g_App.level.levelClearColour, [] { return LevelClearColour(); });
  SetService(g_App.level.levelHorizontalSize, [] {
    if (!MainMap.loaded) return 0.0f;
    return std::max(MainMap.boundsMax.x - MainMap.boundsMin.x, MainMap.boundsMax.z - MainMap.boundsMin.z);
  });
  SetService(g_App.level.levelFogEnd, [] { return LevelHasFog ? LevelFogEnd : -1.0f; });
  SetService(g_App.level.levelPolygonTotal, [] { return int(LevelPolygonTotal); });
  SetService(g_App.level.frameAborted, [] { return FrameAborted != 0; });
  SetService(g_App.level.requestViewRefresh, [] { ViewRefreshRequest = 1; });
  SetService(g_App.level.setStaticOnlyCapture, [](uint8_t on) { StaticOnlyCapture = on; });
  // The mirrors of the main map (none while no map is loaded).
  SetService(g_App.level.levelMirrorCount, [] { return MainMap.loaded ? int(MainMap.mirrors.size()) : 0; });
  SetService(g_App.level.levelMirror, [](int i, D3DXVECTOR3* corners, D3DXPLANE* plane) {
    if (!MainMap.loaded || i < 0 || size_t(i) >= MainMap.mirrors.size()) return false;
    const MapMirror& m = MainMap.mirrors[size_t(i)];
    for (int c = 0; c < 4; ++c) corners[c] = m.corner(c);
    *plane = m.plane();
    return true;
  });
  SetService(g_App.level.setLevelMirrorSkip, [](int i, uint8_t skip) {
    if (i >= 0 && size_t(i) < MainMap.mirrors.size()) MainMap.mirrors[size_t(i)].setMirrorSkip(skip);
  });
  SetService(g_App.level.setViewCullMode, [](int mode) { ViewCullMode = mode; });
  // Once per frame, right after the main view: the main map's light colours,
  // the glow of its glowing materials, the light sounds and device lights.
  SetService(g_App.level.animateLevelLights, [] {
    if (MainMap.loaded) AnimateLevelLights(MainMap);
  });
}
