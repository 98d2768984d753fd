#pragma once
// The animation compaction tool ("-anmtool FILE.anm"): drops from an ".anm"
// file every frame that no enabled motion uses, then every position and
// rotation key that no remaining frame refers to, renumbers what refers to
// them and writes the file back in the layout the game reads.
#include <cstdint>
#include <string>
#include <vector>

#include "persons/AnimationFile.h"

namespace mapbuild {

struct AnimationCompaction {
  uint32_t framesRemoved = 0;
  uint32_t positionKeysRemoved = 0;
  uint32_t rotationKeysRemoved = 0;
};

// Compacts a set read from a file. Frames go with everything that is kept per
// frame (the five frame arrays, the text flags, the texts, `extras`' stored
// texts, each track's two key-index arrays); key indices outside their tables
// are left alone. Motions keep their numbers up to the first frame removed;
// an enabled motion that starts after removed frames moves down by their number.
AnimationCompaction CompactAnimationSet(AnimationSet& set, AnimationFileExtras& extras);

// Reads, compacts and rewrites one file (a path inside the game folder). The
// result goes to "<file>.tmp" and replaces the file only when it is complete;
// a file that cannot be read or does not hold the layout is left as it was.
// False with the reason.
bool CompactAnimationFile(const std::string& path, AnimationCompaction& counts, std::string& error);

// The tool: asks for the file ("models/animation"; the dialog answers with
// `named`, the file named on the command line), compacts it and reports.
// True when the file was compacted or no file was chosen; false (and the
// reason shown to the user) when it could not be read or written.
bool RunAnmTool(const std::string& named);

}  // namespace mapbuild
