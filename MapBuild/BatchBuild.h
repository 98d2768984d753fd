#pragma once
// The batch pass over every compiled level under "maps": each map is read and
// the converted twins of the textures its materials use are deleted.
#include <functional>
#include <string>
#include <vector>

namespace mapbuild {

// The converted twins of a material's texture path: the same path with the
// extensions "dds", "ddc" and "bmp" beside it in the game folder's texture
// tree, leaving out the file the path names itself. Empty when the path is not
// a relative path under "textures" or climbs out with "..".
std::vector<std::string> ConvertedTwins(const std::string& texture);

// Runs the pass: every ".map" under "maps" is loaded as the main map (tools
// mode), after the previous map's textures, persons and sound slots are
// released; `progress` gets "Map: <path>" for each. False when a map could not be
// loaded or a file could not be deleted.
bool BuildAllMaps(const std::function<void(const char*)>& progress);

}  // namespace mapbuild
