#pragma once
// What the texture tables, sprites, fonts and debug drawing take from the
// render device layer: the device, the screen size, the live object counters,
// the format flags, the shader level and the resource layer's texture loaders.
#include "Render/RenderDevice.h"
#include "Render/ResLoaders.h"

inline bool DeviceTakesDxt1() { return g_FormatFlags.dxt1 != 0; }
inline int PixelShaderVersion() { return g_RenderVars.ps; }
inline bool FogSwitchOn() { return g_RenderVars.fog != 0; }
