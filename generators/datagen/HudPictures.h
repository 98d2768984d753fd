// The in-play pictures of the demo game: the HUD sheet "hud.dds" (weapon
// plates, panels, the digits of the image text, the radar, the damage
// flashes, the fading crosshair, the objectives panel and the bars' gauges),
// the crosshair and the cursors' cross, the demo level's digit counter, and the
// HUDs' own pictures (Tavek, Voskel, Quillorn, the help frame, the weapon name
// plates and the dead screens). Each picture is painted as what it stands for,
// with its words and digits rendered from the game's font; where a HUD draws
// a number or a name with the game's font, the picture leaves that place free.
#pragma once

#include <functional>
#include <string>

#include "generators/datagen/Painter.h"

namespace datagen {

// Hands a finished picture to the generator's writer (name relative to the
// game folder).
using PictureWriter = std::function<void(const std::string& name, const Canvas& picture)>;

void WriteHudPictures(const PictureWriter& write, const TextPainter& text);

}  // namespace datagen
