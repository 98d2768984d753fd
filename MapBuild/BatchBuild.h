#pragma once
// The batch pass over every compiled level under "maps": each map is read and
// the converted twins of the textures its materials use are deleted.
#include <functional>
#include <string>
#include <vector>

namespace mapbuild {

// The files a material's texture path stands for in the converted-texture
// tree: the path's first character replaced by 'd' and its extension by
// "dds", "ddc" and "bmp". Empty when the path is not a relative path under
// "textures" or climbs out with "..".
std::vector<std::string> ConvertedTwins(const std::string& texture);

// Runs the pass: every ".map" under "maps" is loaded as the main map (tools
// mode); `progress` gets "Map: <path>" for each. False when a map could not be
// loaded or a file could not be deleted.
bool BuildAllMaps(const std::function<void(const char*)>& progress);

}  // namespace mapbuild
