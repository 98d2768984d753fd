#pragma once
// Turning the configuration's options into effects: the shadow size, its
// viewport and the two shadow render targets, the display's gamma ramp and the
// volume of the two music streams; it also frees the options page's background
// (interface texture slot 14). Run when an options layout opens, by OK, Cancel
// and by Escape leaving the options screen. Main thread only.
#include <cstdint>

// The shadow size of a shadow quality: 0 → 64, 1 → 128, 2 → 256, 3 → 512;
// 0 for any other value (the size then stays what it was).
uint32_t ShadowSizeOfQuality(int32_t quality);

// The current shadow size (edge length in pixels of the shadow targets), set by
// ApplyOptions; 256 until it first runs.
extern float OptionsShadowSize;

// Applies the options. On a lost device nothing is done: the work waits for
// the reset (RunPendingApplyOptions).
void ApplyOptions();
// Runs an ApplyOptions that waited for the device's reset, once the device is
// usable again; called every menu frame.
void RunPendingApplyOptions();
