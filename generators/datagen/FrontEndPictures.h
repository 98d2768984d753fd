// The front end's pictures with their words: the main menu ("interface.dds"),
// the new-game page, the save and load screens, the options (full screen and
// panel), the multiplayer lobby, the session's exit box and statistics panel.
// Every label lies inside the source rectangle the screens draw it from, at the
// place the screen's click rectangle covers.
#pragma once

#include <functional>
#include <string>

#include "generators/datagen/Painter.h"

namespace datagen {

// Receives each finished picture with its path under the game folder.
using PictureWriter = std::function<void(const std::string& name, const Canvas& picture)>;

void WriteFrontEndPictures(const PictureWriter& write, const TextPainter& text);

}  // namespace datagen
