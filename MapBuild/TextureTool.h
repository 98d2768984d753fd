#pragma once
// The texture conversion tool ("-texturetool FILE"): every ".bmp" texture in
// the folder of the chosen file and its sub-folders becomes a compressed
// texture file (DDS under the extension ".ddc", the twin the texture tables
// load first), and the ".bmp" goes once its twin is saved.
#include <string>

#include "Platform/D3DFormat.h"

namespace mapbuild {

// Converts with the tool device (RenderDevice, current on the calling thread)
// into `format` (DXT1, DXT3, DXT5, A8R8G8B8 or R5G6B5), full mip chains; the
// file dialog answers with `named`, the file named on the command line (none
// named: nothing is converted). A
// file counts as a ".bmp" when the text after the first '.' of its name
// begins with "bmp" (any case); its twin is the name up to that '.' followed
// by "ddc". A ".bmp" whose twin already exists is kept and the twin left as it
// is. The list "files.txt" in the current folder names the folder and the
// chosen file. Returns the exit status: 0 when every ".bmp" was converted (or
// kept beside its twin) or no file was chosen, 1 when a file could not be
// read, saved or deleted (each said in the log and on standard error).
int RunTextureTool(D3DFORMAT format, const std::string& named);

}  // namespace mapbuild
