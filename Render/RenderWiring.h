#pragma once
// Connects the renderer's device layer to start-up and shutdown: the display
// set-up on the game window, its release, and the movie-frame name.
void WireRenderServices();
