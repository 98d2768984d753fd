#pragma once
// What the frame renderers set and read of the level world, as entries of the
// services table: the frame's factors and number, "aspect", the clear colour,
// the frame-abort flag, visibility rebuilds and the static-only capture flag.
void WireFrameLevelLink();
