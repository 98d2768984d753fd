#pragma once
// The compiler's flattened material table and the meaning of material, object
// and light name prefixes.
#include <cstdint>
#include <string>

#include "MapBuild/CompileContext.h"
#include "MapBuild/MapScene.h"

namespace mapbuild {

// Names are tokens with their quotes: every prefix test starts at the
// character after the opening quote and ignores case.
bool NameHasPrefix(const char* name, const char* prefix);
// The number written at `count` characters from `first` (counted after the
// opening quote); characters past the end of the name count as absent.
int NameNumber(const char* name, int first, int count);

// Applies the material name prefixes to a candidate (flags, blend mode, scroll speeds).
void ApplyMaterialPrefixes(const char* name, MapMaterial& m);
// The flags an object name gives its triangles.
uint32_t ObjectPrefixFlags(const char* name);

enum class ObjectKind { Geometry, Portal, LightPortal, Mirror, Static, Dynamic };
ObjectKind ObjectKindOf(const char* name);

// Adds the candidate `candidate` with its texture path to the table: returns an
// earlier identical entry, or the index of the new entry. A blended material
// (neither opaque nor water) looks at its texture's compressed twin; an
// opacity-mapped one becomes alpha-tested when the twin's alpha is only near 0
// and near 255, else alpha-blended. Past the table's capacity the last entry is
// used and the user is told once.
uint16_t AddMapMaterial(MapScene& scene, MapMaterial candidate, const std::string& texture,
                        CompileContext& ctx);

// The compressed twin of a texture path: everything after the file name's
// first '.' replaced by "dds"; empty when the name has no '.'.
std::string TwinPath(const std::string& texture);

}  // namespace mapbuild
