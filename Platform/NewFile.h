#pragma once
// Files the game and its tools write. Nothing is written through a file, link
// or pipe that already has the name: a file is made anew, and a whole file is
// written beside its name and then renamed into place, so that it appears
// complete or not at all and a kill part-way leaves the old file as it was.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A file made anew for writing: whatever has the name (a file, a link, a pipe)
// is removed first and the file is created exclusively, never through a link.
// The descriptor, or -1 with errno (a folder of that name stays and fails).
int CreateFreshFile(const std::string& path);
// The same as a stream opened "wb"; null with errno.
FILE* CreateFreshStream(const std::string& path);
// A log opened for appending: the regular file of that name (never through a
// link, never waiting on a pipe), made when absent. -1 with errno otherwise.
int OpenForAppend(const std::string& path);

// Writes `data` into a file made anew beside `near`: its name is `near`
// followed by '.' and six random characters, a name no file had. `made`
// receives the name. False, with no file left behind, when it cannot be made
// or written whole. The file takes the mode of the regular file `near`, else
// 0644.
bool WriteNewFileBeside(const std::string& near, const std::vector<uint8_t>& data, std::string& made);

// Where a whole-file write failed: the step ("create", "write" or "replace")
// and its errno.
struct NewFileFailure {
  const char* step = nullptr;
  int error = 0;
};

// Writes a whole file as a new one: the bytes go into a file made anew beside
// `path` (WriteNewFileBeside), which then takes the place of `path`; a link of
// that name is replaced, never written through. False, with `path` as it was
// and nothing left beside it, when it cannot be written or replaced (a folder
// of that name).
bool WriteFileAnew(const std::string& path, const std::vector<uint8_t>& data, NewFileFailure* failure = nullptr);
// The same through a temporary file of a fixed name (made anew, as
// CreateFreshFile makes it), for files whose temporary name is known.
bool WriteFileAnewThrough(const std::string& path, const std::string& temp, const void* data, size_t size,
                          NewFileFailure* failure = nullptr);

// Removes the files a WriteNewFileBeside of `near` left when its process was
// killed before they were renamed or removed ("<near>.XXXXXX", and
// "<near>.XXXXXX.XXXXXX" of a file made beside such a one); a folder of such a
// name stays. The number removed.
int RemoveStaleNewFiles(const std::string& near);
