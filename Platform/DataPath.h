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

// The largest data file the game reads whole (the biggest demo files are far
// below it): a size read from no file decides a larger allocation.
constexpr unsigned long long kMaxDataFileBytes = 256ull * 1024 * 1024;

// Whether the open file `fd`, opened by the name `path`, may be read as game
// data: a regular file (not a device, a FIFO or a folder) of at most
// `maxBytes`, whose real path (every link resolved) lies inside the game folder
// (the working folder) or inside the real folder its first component names (a
// game folder may link its data folders in). False with the cause in `why`;
// `size`, when given, receives the file's size as it was examined.
bool CheckDataFile(int fd, const std::string& path, unsigned long long maxBytes, std::string& why,
                   unsigned long long* size = nullptr);

// Whether `path` (relative to the game folder) resolves, links followed, to a
// place inside it, by the rule of CheckDataFile. A path whose last part does not
// exist yet is judged by its folder.
bool ResolvesInsideGameFolder(const std::string& path);

// fopen through ResolveDataPath.
FILE* OpenDataFile(const std::string& path, const char* mode);

// The level name as the loader, the same-level test and saved games use it:
// lower case, forward slashes, the part after the folder "levels". Empty when
// the name is not a safe relative path (absolute, or with a ".." part). Every
// level name is normalised here, once, on its way to the level loader.
std::string NormalizeLevelName(const std::string& levelFile);
