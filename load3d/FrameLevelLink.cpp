#include "load3d/FrameLevelLink.h"

#include <algorithm>

#include "Misc/Services.h"
#include "load3d/LevelMap.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/WorldView.h"

void WireFrameLevelLink() {
  SetService(g_App.beginLevelFrame, [](float frameFactor, float smoothFrameFactor) {
    ++LevelFrameNumber;
    LevelFrameFactor = frameFactor;
    LevelSmoothFrameFactor = smoothFrameFactor;
    FrameAborted = 0;
  });
  SetService(g_App.setViewAspect, [](float aspect) { g_WorldViewVars.aspect = aspect; });
  SetService(g_App.levelClearColour, [] { return LevelClearColour(); });
  SetService(g_App.levelHorizontalSize, [] {
    if (!MainMap.loaded) return 0.0f;
    return std::max(MainMap.boundsMax.x - MainMap.boundsMin.x, MainMap.boundsMax.z - MainMap.boundsMin.z);
  });
  SetService(g_App.frameAborted, [] { return FrameAborted != 0; });
  SetService(g_App.requestViewRefresh, [] { ViewRefreshRequest = 1; });
  SetService(g_App.setStaticOnlyCapture, [](uint8_t on) { StaticOnlyCapture = on; });
}
