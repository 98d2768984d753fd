#pragma once
// File names in data, scripts and saves come from a case-insensitive file system
// and use backslashes. These helpers find the file they mean on Linux.
#include <cstdio>
#include <string>

// Backslashes become slashes; nothing else changes.
std::string SlashPath(const std::string& path);

// The path of an existing file or folder that `path` names, matching each
// component case-insensitively when the exact name does not exist. Components
// that exist nowhere are kept as given (so a file about to be created keeps its
// name inside the matched folder). The result always uses slashes.
std::string ResolveDataPath(const std::string& path);

// True when `path` (after SlashPath) is relative and never climbs above the
// folder it is resolved against: no leading "/", no drive letter, and ".."
// never leaves the folder.
bool IsInsideGameFolder(const std::string& path);

// fopen through ResolveDataPath.
FILE* OpenDataFile(const std::string& path, const char* mode);

// The level name as the loader, the same-level test and saved games use it:
// lower case, forward slashes, the part after the folder "levels". Empty when
// the name is not a safe relative path (absolute, or with a ".." part). Every
// level name is normalised here, once, on its way to the level loader.
std::string NormalizeLevelName(const std::string& levelFile);
