#pragma once
// Files the game writes (logs, temporary files) are made anew, never written
// through a link or a pipe that someone left under their name; and why the
// checked open of a data file (OpenDataFile, for reading) refused one.
#include <cstdio>
#include <string>

// Why the last OpenDataFile of this thread refused a file that is there
// ("The file "NAME" cannot be used: WHY"); empty when it did not. A read
// (a mode without "w", "a" or "+") takes only what CheckDataFile allows,
// opened without waiting on a pipe.
const std::string& LastDataFileRefusal();

// A file made anew for writing: whatever has the name (a file, a link, a pipe)
// is removed first and the file is created exclusively, never through a link.
// The descriptor, or -1 with errno (a folder of that name stays and fails).
int CreateFreshFile(const std::string& path);
// The same as a stream opened "wb"; null with errno.
FILE* CreateFreshStream(const std::string& path);
// A log opened for appending: the regular file of that name (never through a
// link, never waiting on a pipe), made when absent. -1 with errno otherwise.
int OpenForAppend(const std::string& path);
