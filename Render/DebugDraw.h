#pragma once
// Developer aids over the scene: texts at screen or world positions and world
// lines queued during the frame and flushed once per frame, lines drawn at
// once, and the main hero's position line.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Misc/DebugQueue.h"

// "debug": debug drawing and debug texts (3 hides the hero position line).
extern uint8_t& DebugLevel;

// The hero position line asks the service `mainHeroPosition` (the person
// table; unset or false: no hero).

void FlushDebugTexts();
void DrawDebugVector(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float length, D3DCOLOR colour);
void DrawDebugLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DCOLOR colour);
// The main hero's position in yellow at y on the 800 x 600 text screen (the
// frame draws it with its statistics lines).
void DrawHeroPositionText(int y);
// Its text, "MainHero pos   x=...   y=...   z=..."; false without a main hero.
bool HeroPositionText(std::string* out);
