#pragma once
// The HUD of the running game mode, drawn by the game overlays.
void DrawGameHud();
