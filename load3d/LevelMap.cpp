#include "load3d/LevelMap.h"

LevelMap MainMap;
LevelMap EnvironmentMap;
LevelMap CollideMap1;
LevelMap CollideMap2;

// CurrentMapIndex is defined with the camera (Render/Camera.cpp): the renderer reads it too.
int32_t SunLightIndex = -1;
std::array<CameraTrack, CAMERA_TRACK_COUNT> CameraTracks;

uint32_t MapFileVersion = MAP_VERSION_HDR;
char MapFileKind[MAP_KIND_SIZE] = "Kavel Hdr Map";
size_t LightmapSectionOffset = 0;
D3DFORMAT LightmapTexelFormat = D3DFMT_A8R8G8B8;
uint8_t hasAmbientOcclusionMaps = 0;
