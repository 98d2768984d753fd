// The map screen's pictures: the frame "textures/maps/map.dds" drawn under
// every level's map, and the demo level's map "textures/maps/demo_map.dds": its
// rooms' outlines with their doorways, the fixtures on their floors and their
// names, laid out by the level's floor plan (generators/levelgen/DemoLayout.h)
// where the map screen puts the player's marker.
#pragma once

#include "generators/datagen/FrontEndPictures.h"

namespace datagen {

void WriteMapPictures(const PictureWriter& write, const TextPainter& text);

// The map picture as the screen shows it: the 1024 x 768 design grid (the
// written texture stretches it over 1024 x 1024 texels, as the screen draws the
// whole picture over the whole screen).
Canvas DemoMapOnTheGrid(const TextPainter& text);

}  // namespace datagen
