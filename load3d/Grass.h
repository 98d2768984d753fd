#pragma once
// Grass: clumps of the grass types scattered at load time over the main map's
// floor faces whose material is listed in "txt/grass.txt", one vertex and index
// buffer per face, drawn every frame and swayed by a vertex shader when the
// "Vegetation animation" option is on.
#include <cstdint>
#include <string>

struct LevelMap;

// The level's grass spacing (level keyword "GRASS_DENSITY", the "Vegetation
// density" slider, 0..100; default 5): the grid step is 130 - density.
extern int32_t GrassDensity;
// Clumps placed on the current level (a statistic of the frame renderer).
extern uint32_t GrassInstanceTotal;
// The file of grass materials.
extern std::string GrassListPath;  // "txt/grass.txt"

// 28 bytes per grass vertex: position, colour, u, v, sway weight.
constexpr uint32_t GRASS_VERTEX_SIZE = 28;
constexpr int GRASS_FACE_CLUMPS = 2048;

// Gives the map's terrain materials their grass types and kinds from the grass
// list. Returns whether any material was listed (false also when the file
// does not open).
bool ReadGrassList(LevelMap& map);
// Places the clumps on every eligible face and builds the face buffers.
void PlaceGrass(LevelMap& map);
// The map load's grass step: the list, then the placement when "grass" is on
// and some material matched (main map only).
void SetupGrass(LevelMap& map);
// Draws the main map's grass into the current view.
void RenderGrass();
// Releases the grass vertex shaders and declaration.
void ReleaseGrassShaders();
