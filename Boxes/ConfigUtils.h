#pragma once
// Readers for simple text settings files: sections of key/value lines, ";"
// lists, "x, y, z" vectors, trimming and folder listings.
#include <map>
#include <string>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

// One section: a key may occur several times and keeps every value in file
// order (use ConfigUtils::FindValue for the first).
using IniSection = std::multimap<std::string, std::string>;
// Sections by name; lines before the first header belong to the section "".
using IniSectionMap = std::map<std::string, IniSection>;

namespace ConfigUtils {

// Empties `ini` and reads `path` (opened read-only, never through the resource
// archives; backslashes and any letter case allowed). Lines: empty, or starting
// with "#" or "@", are skipped; "[name]" makes a section current (a repeated
// name adds to the earlier one); otherwise the key runs to the first character
// of `separators` and the value starts at the next character outside that set.
// Lines without a separator are ignored. A missing file gives just the section
// "". Returns false when the file could not be opened.
bool LoadIni(IniSectionMap& ini, const std::string& path, const std::string& separators = "\t:=",
             bool trim = true);
void ClearIni(IniSectionMap& ini);

// The first value of `key` in file order, or null.
const std::string* FindValue(const IniSection& section, const std::string& key);
// The first value of `key` in `section`, or null.
const std::string* FindValue(const IniSectionMap& ini, const std::string& section,
                             const std::string& key);

// Removes spaces, tabs and carriage returns at the chosen ends.
void Trim(std::string& s, bool left = true, bool right = true);

// Splits `value` at ";" into trimmed, non-empty tokens. An empty key or value
// gives an empty list.
void SplitList(const std::string& key, const std::string& value, std::vector<std::string>& out);

// Exactly 2, 3 or 4 tokens separated by spaces and commas, each read with
// ToFloatDef (default 0); any other token count gives all zeros.
D3DXVECTOR2 ParseVec2(const std::string& text);
Vec3 ParseVec3(const std::string& text);
D3DXVECTOR4 ParseVec4(const std::string& text);

// The files (not sub-folders) of a folder: absolute paths and bare names, in
// the order the folder lists them. Returns their number; 0 when the folder
// does not exist. A sub-folder named like a file ("x.ini") gets the row of a
// folder under a data file's name.
int ListDirectory(const char* folder, std::vector<std::string>& paths,
                  std::vector<std::string>& names);

}  // namespace ConfigUtils
