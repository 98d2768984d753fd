#pragma once
// Every data file is opened here. A data file is either a plain file under the
// game folder or an entry of a compressed resource archive that carries the same
// path with the extension ".res"; callers get an ordinary read stream either way.
//
// Resource archive (".res"), little-endian:
//   0        uint32  entry count N
//   4        N directory entries of 136 bytes:
//              0    char[128] name (path relative to the game folder, NUL-terminated,
//                             backslashes and any letter case allowed)
//              128  uint32    offset of the entry's block from the start of the archive
//              132  uint32    packed size: length of the block including its 4-byte header
//   any      entry blocks: uint32 unpacked size U, then one zlib stream (zlib's compress)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/FileStatus.h"

constexpr size_t FILE_NAME_FIELD = 128;
constexpr size_t ARCHIVE_ENTRY_SIZE = 136;
constexpr uint32_t FILE_TABLE_SIZE = 65535;

// One record of the shared file table (the same layout as an archive directory
// entry). Names are always NUL-terminated here.
struct FileTableEntry {
  char name[FILE_NAME_FIELD];
  uint32_t offset;
  uint32_t size;
};

// Filled by CollectFiles (records 0 .. FileTableCount-1, name and size) and
// overwritten from record 0 on by every archive lookup (which leaves
// FileTableCount alone). Valid until the next folder walk or archived open.
extern FileTableEntry FileTable[FILE_TABLE_SIZE];
extern uint32_t FileTableCount;

// Blocks handed out by CountedAlignedAlloc and not yet released.
extern int32_t AlignedBlockCount;

// Backslashes become slashes, then every character is lower-cased (in place).
void NormalizePath(std::string& path);
// A normalised copy; null or empty gives an empty string.
std::string GetNormalizedPath(const char* path);
// Backslashes become slashes in place; the case is kept.
void NormalizeSlashes(char* path);

// Opens a data file for reading ("rb", whatever `mode` says) and returns the
// stream positioned at its first byte, or null. Paths shorter than 4 characters
// give null; paths that leave the game folder (absolute, or climbing out with
// "..") give null and a level-3 log line. A plain file (found case-insensitively, backslashes allowed) wins;
// otherwise the archive named like the path with its last extension replaced by
// ".res" is searched for the first entry whose name (slashes normalised, cut four
// characters after its first ".") equals the path, ignoring case.
//   size:    receives the plain file's length or the entry's unpacked size.
//   tmpName: (at least 18 bytes) touched only when the data came from an archive.
//            It then receives "archive_NNN.tmp": a label of the anonymous
//            in-memory stream that holds the unpacked bytes (NNN counts archived
//            opens modulo 1000). No file of that name exists on disk.
// A damaged archive (bad count, offsets, sizes, unterminated names, unpacked size
// or zlib data) gives null and one level-3 line in the HTML log; a file that is
// simply absent logs nothing. The caller closes the stream with fclose.
FILE* ResFOpen(const char* path, const char* mode, int* size = nullptr, char* tmpName = nullptr);

// Whether ResFOpen would find a data file, answered without opening it: a plain
// file is looked for in folder listings kept between calls (each listing is
// read again when its folder changes), an archived one in the archive's
// directory, likewise kept; nothing is unpacked. A damaged archive directory
// answers false and is logged once.
bool ResFileExists(const char* path);

// The archive a data file may be stored in: "textures/wall.dds" ->
// "textures/wall.res" (a path without "." is kept).
std::string ArchiveNameOf(const char* path);

// The names in a data folder (slashes, any letter case), lower-cased, from the
// same kept listing: where a caller would otherwise ask ResFileExists for many
// names of one folder, it asks only for those whose file or archive is listed.
// False when the folder is not there.
bool ResFolderNames(const char* folder, std::vector<std::string>& lowerNames);

// The modification time (nanoseconds since the epoch) of the data file that
// ResFOpen would read: the plain file's, or for an archived entry the archive's.
// False when the file is found nowhere.
bool ResFileTime(const char* path, int64_t& modifiedNs);

// What identifies the data file ResFOpen would read, as it is now: the file
// found (the plain file's path, or the archive's path and the entry's name)
// and its status (size, modification time, device and inode). The
// same text comes back only while the same file is there unchanged. False
// when the file is found nowhere, and while it is younger than a second: the
// file system's clock ticks coarsely, so a file written again within the same
// tick at the same size would show the same status.
bool ResFileIdentity(const char* path, std::string& identity);
// While one lives (a level's load), the status of each path the data file
// look-ups above and below ask for is taken once, absent ones included: a load
// asks for the same folders and files some two thousand times (the folders of
// each look-up, the archive beside each file, the kept reads' freshness), and
// what it reads is not written while it runs. When the last one ends, every
// file is asked for again, so that a file changed meanwhile is seen as before.
class FileStatusesKept {
 public:
  FileStatusesKept();
  ~FileStatusesKept();
  FileStatusesKept(const FileStatusesKept&) = delete;
  FileStatusesKept& operator=(const FileStatusesKept&) = delete;
};
// What a load writes and then reads back (a model's combined normal map) is
// told here after the write: the statuses kept so far are taken again.
void ForgetKeptFileStatuses();

// The plain file (not an archive's entry) ResReadFile would read for `path`,
// with its status; false when it is found nowhere or only in an archive.
bool ResPlainDataFile(const char* path, std::string& found, FileStatus& status);

// Archive entries unpacked so far (diagnostics and tests).
extern uint64_t ArchiveInflates;

// ResReadFile for files asked for many times (a level's emitters, the text
// tables): the bytes are kept after the first read and handed out again while
// the file's status (time, size, inode; an archived file's archive) is
// unchanged, so a load reads each such file once.
bool ResReadFileKept(const char* path, std::vector<uint8_t>& data);
// The same bytes as a read stream (null when not found); closed with fclose.
FILE* ResFOpenKept(const char* path);

// When set, the path of every data file ResFOpen or ResReadFile finds is
// appended, once per open (diagnostics: the benchmarks read a level load's
// files again to compare the load with reading them).
extern std::vector<std::string>* ResOpenRecord;

// The bytes of a data file, plain or archived, found as ResFOpen finds it.
// False (and `data` empty) when it is found nowhere or the archive is damaged.
bool ResReadFile(const char* path, std::vector<uint8_t>& data);

// Looks `path` up in an open archive stream and unpacks its entry into `data`.
// Returns false when no entry matches or when the archive is damaged; damage is
// logged once at level 3, naming `archiveName`. The stream is left open.
bool ReadArchiveEntry(FILE* archive, const char* path, std::vector<uint8_t>& data,
                      const char* archiveName = "");

// The part of `path` (normalised) after `delims` and the one separator that
// follows it: ("Textures\\Eff\\glass.bmp", "textures") gives "eff/glass.bmp".
// Either empty gives "". The delimiter must be given in lower case with slashes.
// An absent delimiter is logged at level 3 and the whole normalised path returned.
std::string getRelFileName(const std::string& path, const std::string& delims);

// Copies the file title (no folder, no extension) of `path` into `title`:
// "levels/mplayer/dm01.txt" gives "dm01". `path` itself is cut four characters
// after its first "." . Titles shorter than two characters, and paths without a
// folder part or without a ".", leave `title` unchanged.
void ExtractFileTitle(char* path, char* title);

// Appends every file under the folder of `pattern` ("maps/*.*") and its
// sub-folders to FileTable (name = the pattern with everything from the first
// "*" replaced by the file's name, cut to 127 characters; size), raising
// FileTableCount. Stops when the table is full. Folders starting with "." are
// not entered. Entries of one folder are taken in case-insensitive name order.
void CollectFiles(const char* pattern);

// Aligned allocation that keeps AlignedBlockCount. Size 0 gives null without
// counting; freeing null does nothing. Free only with CountedAlignedFree.
void* CountedAlignedAlloc(size_t size, size_t alignment);
void CountedAlignedFree(void* block);
