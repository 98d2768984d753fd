#include "file_system/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "Misc/LogMgr.h"
#include "Platform/DataPath.h"
#include "file_system/PlainDataFile.h"
#include "Platform/FileStatus.h"
#include "Platform/LittleEndian.h"
#include "Platform/MathHelpers.h"

FileTableEntry FileTable[FILE_TABLE_SIZE];
uint32_t FileTableCount = 0;
int32_t AlignedBlockCount = 0;
uint64_t ArchiveInflates = 0;
std::vector<std::string>* ResOpenRecord = nullptr;

std::string ArchiveNameOf(const char* path) {
  std::string a = path;
  size_t dot = a.rfind('.');
  if (dot != std::string::npos) {
    a.erase(dot);
    a += ".res";
  }
  return a;
}

namespace {

// Largest unpacked entry accepted. The biggest data files (level maps, packed
// textures) stay far below it.
constexpr uint32_t kMaxUnpackedSize = 256u * 1024u * 1024u;
// Deflate never expands data by more than 1032:1; an entry that claims more
// than that (plus the stream's header and trailer) is damaged.
constexpr uint64_t kMaxInflateRatio = 1032;

void LogArchiveDamage(const char* archiveName, const std::string& what) {
  LOG_MSG(3, std::string("ResFOpen: damaged archive \"") + (archiveName ? archiveName : "") +
                 "\": " + what);
}

// The descriptor of an existing data file opened for reading, exact name
// first, then the case-insensitive resolution of a path that may use
// backslashes, with its size at the open; -1 when there is none. A name that
// is there but is no readable data file (a folder, a device, a pipe, a file
// beyond the size bound, a link leading out of the game folder) gives -1 and
// an error row naming it. A pipe is opened without waiting for a writer (the
// descriptor stays non-blocking: only regular files are handed out).
std::string ResolveExisting(const std::string& path, bool& isDir, FileStatus* status = nullptr);

int OpenExistingFd(const std::string& path, uint64_t& size) {
  std::string opened = path;
  int fd = ::open(opened.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Through the kept folder listings (and, during a load, its kept statuses).
    bool isDir = false;
    opened = ResolveExisting(path, isDir);
    if (!opened.empty() && opened != path) fd = ::open(opened.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return -1;
  std::string why;
  unsigned long long bytes = 0;
  if (!CheckDataFile(fd, opened, kMaxDataFileBytes, why, &bytes)) {
    ::close(fd);
    LOG_MSG(3, "The file \"" + path + "\" cannot be used: " + why);
    return -1;
  }
  // No data file of the game is empty: one is named, and its reader gets
  // nothing as before (what to do without its contents is the reader's).
  if (bytes == 0) LOG_MSG(3, "The file \"" + path + "\" is empty: it is damaged");
  size = bytes;
  return fd;
}

// fopen "rb" of an existing data file by the rules of OpenExistingFd.
FILE* OpenExisting(const std::string& path) {
  uint64_t size = 0;
  const int fd = OpenExistingFd(path, size);
  if (fd < 0) return nullptr;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

// The whole of the open file `fd`, `size` bytes at its open; a file that
// grows while it is read is read on, up to the bound. False when a read fails
// or the bound is passed. The bytes pass through a small buffer: fresh memory
// first touched by the copy out of it costs less than when the system writes
// into it (or when it is zero-filled first).
bool ReadWholeFile(int fd, uint64_t size, const char* path, std::vector<uint8_t>& data) {
  data.reserve(size_t(size));
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (data.size() + size_t(n) > kMaxDataFileBytes) {
      LOG_MSG(3, std::string("The file \"") + path + "\" cannot be used: it grew beyond the size a data file may have");
      return false;
    }
    data.insert(data.end(), buf, buf + n);
  }
}

bool StreamLength(FILE* f, uint64_t& length) {
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  long end = std::ftell(f);
  if (end < 0) return false;
  length = uint64_t(end);
  return std::fseek(f, 0, SEEK_SET) == 0;
}

bool ReadFromArchive(const char* path, std::vector<uint8_t>& data) {
  std::string archiveName = ArchiveNameOf(path);
  FILE* archive = OpenExisting(archiveName);
  if (!archive) return false;
  bool ok = ReadArchiveEntry(archive, path, data, archiveName.c_str());
  std::fclose(archive);
  return ok;
}

// A read-only stream over bytes it owns; the bytes go with the stream's fclose.
struct MemoryStream {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

ssize_t MemoryRead(void* cookie, char* buf, size_t size) {
  auto* m = static_cast<MemoryStream*>(cookie);
  if (m->pos >= m->bytes.size()) return 0;
  size_t n = std::min(size, m->bytes.size() - m->pos);
  std::memcpy(buf, m->bytes.data() + m->pos, n);
  m->pos += n;
  return ssize_t(n);
}

int MemorySeek(void* cookie, off64_t* offset, int whence) {
  auto* m = static_cast<MemoryStream*>(cookie);
  int64_t base = whence == SEEK_SET ? 0
                 : whence == SEEK_CUR ? int64_t(m->pos)
                 : whence == SEEK_END ? int64_t(m->bytes.size())
                                      : -1;
  if (base < 0) return -1;
  int64_t target = base + *offset;
  if (target < 0) return -1;
  m->pos = size_t(target);
  *offset = target;
  return 0;
}

int MemoryClose(void* cookie) {
  delete static_cast<MemoryStream*>(cookie);
  return 0;
}

FILE* OpenMemoryStream(std::vector<uint8_t>&& bytes) {
  auto* m = new MemoryStream;
  m->bytes = std::move(bytes);
  cookie_io_functions_t io{};
  io.read = MemoryRead;
  io.seek = MemorySeek;
  io.close = MemoryClose;
  FILE* f = ::fopencookie(m, "rb", io);
  if (!f) delete m;
  return f;
}

unsigned g_archivedOpens = 0;

// A name that reaches the game folder however it is written (whole, as a
// folder listing gives it, or with "." and ".." that climb out and back in) is
// read by its name relative to the game folder, kept in `keep`; any other name
// is handed back as it is (IsDataPath refuses one that leaves the folder).
const char* InGameFolder(const char* path, std::string& keep) {
  if (!path || IsInsideGameFolder(path)) return path;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::current_path(ec).lexically_normal();
  if (ec || root.empty()) return path;
  const fs::path whole = (root / fs::path(SlashPath(path))).lexically_normal();
  const fs::path inside = whole.lexically_relative(root);
  if (inside.empty() || inside == "." || *inside.begin() == "..") return path;
  keep = inside.generic_string();
  return keep.c_str();
}

// Data names come from levels, scripts, saves and the network: they must stay
// inside the game folder (no ".." that climbs out of it, no whole path to a
// place outside it).
bool IsDataPath(const char* path) {
  if (IsInsideGameFolder(path)) return true;
  LOG_MSG(3, std::string("ResFOpen: refused a path outside the game folder: ") + path);
  return false;
}

}  // namespace

void NormalizePath(std::string& path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
}

std::string GetNormalizedPath(const char* path) {
  std::string s = path ? path : "";
  NormalizePath(s);
  return s;
}

void NormalizeSlashes(char* path) {
  if (!path) return;
  for (; *path; ++path)
    if (*path == '\\') *path = '/';
}

bool ReadArchiveEntry(FILE* archive, const char* path, std::vector<uint8_t>& data,
                      const char* archiveName) {
  data.clear();
  if (!archive || !path) return false;
  uint64_t length = 0;
  if (!StreamLength(archive, length)) {
    LogArchiveDamage(archiveName, "cannot be measured");
    return false;
  }
  uint32_t count = 0;
  if (!le::read_u32(archive, count)) {
    LogArchiveDamage(archiveName, "too short for its entry count");
    return false;
  }
  if (count == 0) {
    LogArchiveDamage(archiveName, "has no entries");
    return false;
  }
  if (count > FILE_TABLE_SIZE || 4 + uint64_t(count) * ARCHIVE_ENTRY_SIZE > length) {
    LogArchiveDamage(archiveName, "entry count " + std::to_string(count) +
                                      " does not fit a file of " + std::to_string(length) +
                                      " bytes");
    return false;
  }

  const std::string wanted = GetNormalizedPath(path);
  FileTableEntry* match = nullptr;
  for (uint32_t i = 0; i < count && !match; ++i) {
    uint8_t raw[ARCHIVE_ENTRY_SIZE];
    if (std::fread(raw, 1, sizeof raw, archive) != sizeof raw) {
      LogArchiveDamage(archiveName, "directory cannot be read");
      return false;
    }
    FileTableEntry& e = FileTable[i];
    std::memcpy(e.name, raw, FILE_NAME_FIELD);
    e.name[FILE_NAME_FIELD - 1] = 0;
    if (std::memchr(raw, 0, FILE_NAME_FIELD) == nullptr) {
      LogArchiveDamage(archiveName, "entry " + std::to_string(i) + " has an unterminated name");
      return false;
    }
    e.offset = le::load_u32(raw + 128);
    e.size = le::load_u32(raw + 132);
    NormalizeSlashes(e.name);
    // Only the dot and a three-letter extension count: "wall.dds.old" is "wall.dds".
    if (char* dot = std::strchr(e.name, '.')) {
      size_t cut = size_t(dot - e.name) + 4;
      if (cut < FILE_NAME_FIELD) e.name[cut] = 0;
    }
    if (::strcasecmp(e.name, wanted.c_str()) == 0) match = &e;
  }
  if (!match) return false;

  const std::string entryName = match->name;
  if (match->size < 4 || uint64_t(match->offset) + match->size > length) {
    LogArchiveDamage(archiveName, "entry \"" + entryName + "\" (offset " +
                                      std::to_string(match->offset) + ", size " +
                                      std::to_string(match->size) + ") lies outside the file");
    return false;
  }
  uint8_t head[4];
  if (std::fseek(archive, long(match->offset), SEEK_SET) != 0 || std::fread(head, 1, 4, archive) != 4) {
    LogArchiveDamage(archiveName, "entry \"" + entryName + "\" cannot be read");
    return false;
  }
  const uint32_t unpacked = le::load_u32(head);
  const uint64_t streamSize = uint64_t(match->size) - 4;
  if (unpacked > kMaxUnpackedSize || unpacked > streamSize * kMaxInflateRatio) {
    LogArchiveDamage(archiveName, "entry \"" + entryName + "\" claims " +
                                      std::to_string(unpacked) + " unpacked bytes from " +
                                      std::to_string(streamSize) + " packed");
    return false;
  }
  // The zlib stream is read in pieces straight from the archive and unpacked
  // into place: no copy of the packed bytes is held.
  data.resize(unpacked);
  ++ArchiveInflates;
  z_stream zs{};
  int rc = ::inflateInit(&zs);
  zs.next_out = data.data();
  zs.avail_out = unpacked;
  static thread_local uint8_t piece[64 * 1024];
  uint64_t left = streamSize;
  bool readFailed = false;
  while (rc == Z_OK) {
    if (zs.avail_in == 0) {
      if (left == 0) {
        rc = Z_DATA_ERROR;  // the stream ends before its end marker
        break;
      }
      const size_t want = size_t(std::min<uint64_t>(left, sizeof piece));
      if (std::fread(piece, 1, want, archive) != want) {
        readFailed = true;
        break;
      }
      left -= want;
      zs.next_in = piece;
      zs.avail_in = uInt(want);
    }
    rc = ::inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_OK && zs.avail_out == 0 && zs.avail_in == 0 && left == 0) {
      // Everything given and the output full: only the end marker may be missing.
      rc = ::inflate(&zs, Z_FINISH);
      if (rc != Z_STREAM_END) rc = Z_DATA_ERROR;
    } else if (rc == Z_BUF_ERROR && zs.avail_out == 0) {
      rc = Z_BUF_ERROR;  // more bytes than the entry claims
      break;
    }
  }
  const uint64_t produced = zs.total_out;
  ::inflateEnd(&zs);
  if (readFailed) {
    LogArchiveDamage(archiveName, "entry \"" + entryName + "\" cannot be read");
    data.clear();
    return false;
  }
  if (rc != Z_STREAM_END || produced != unpacked) {
    LogArchiveDamage(archiveName, "entry \"" + entryName + "\" does not unpack (zlib: " +
                                      (rc == Z_STREAM_END ? std::string("ok") : zError(rc)) + ", " +
                                      std::to_string(produced) + " of " +
                                      std::to_string(unpacked) + " bytes)");
    data.clear();
    return false;
  }
  return true;
}

FILE* ResFOpen(const char* path, const char* /*mode*/, int* size, char* tmpName) {
  std::string inGameFolder;
  path = InGameFolder(path, inGameFolder);
  if (!path || std::strlen(path) < 4 || !IsDataPath(path)) return nullptr;
  if (FILE* plain = OpenExisting(path)) {
    if (size) {
      uint64_t length = 0;
      if (StreamLength(plain, length)) *size = int(length);
    }
    if (ResOpenRecord) ResOpenRecord->push_back(path);
    return plain;
  }
  std::vector<uint8_t> data;
  if (!ReadFromArchive(path, data)) return nullptr;
  if (ResOpenRecord) ResOpenRecord->push_back(path);
  const size_t unpacked = data.size();
  FILE* stream = OpenMemoryStream(std::move(data));
  if (!stream) {
    LOG_MSG(3, std::string("ResFOpen: no stream for the unpacked \"") + path + "\"");
    return nullptr;
  }
  if (size) *size = int(unpacked);
  if (tmpName) std::snprintf(tmpName, 18, "archive_%03u.tmp", g_archivedOpens % 1000);
  ++g_archivedOpens;
  return stream;
}

FILE* ResFOpenPlain(const char* path) {
  std::string inGameFolder;
  path = InGameFolder(path, inGameFolder);
  if (!path || std::strlen(path) < 4 || !IsDataPath(path)) return nullptr;
  FILE* plain = OpenExisting(path);
  if (plain && ResOpenRecord) ResOpenRecord->push_back(path);
  return plain;
}

bool ResReadFile(const char* path, std::vector<uint8_t>& data) {
  data.clear();
  std::string inGameFolder;
  path = InGameFolder(path, inGameFolder);
  if (!path || std::strlen(path) < 4 || !IsDataPath(path)) return false;
  uint64_t length = 0;
  const int plain = OpenExistingFd(path, length);
  if (plain >= 0) {
    // The size was checked when it was opened.
    const bool good = ReadWholeFile(plain, length, path, data);
    ::close(plain);
    if (!good) data.clear();
    if (good && ResOpenRecord) ResOpenRecord->push_back(path);
    return good;
  }
  if (!ReadFromArchive(path, data)) return false;
  if (ResOpenRecord) ResOpenRecord->push_back(path);
  return true;
}

namespace {


// What a file's status says about a change: a listing or directory read
// before is read again when it differs.
using Stamp = FileStatus;

// The statuses taken while a FileStatusesKept lives, by path as asked
// (absent ones too), for whichever thread asks.
struct KeptStatus {
  bool found = false;
  Stamp stamp;
};
std::mutex g_keptStatusesMutex;
int g_keptStatusesHolders = 0;
std::unordered_map<std::string, KeptStatus> g_keptStatuses;

bool StampOf(const std::string& path, Stamp& stamp, bool& isDir) {
  bool keep = false;
  {
    std::lock_guard<std::mutex> lock(g_keptStatusesMutex);
    if (g_keptStatusesHolders > 0) {
      keep = true;
      const auto it = g_keptStatuses.find(path);
      if (it != g_keptStatuses.end()) {
        if (!it->second.found) return false;
        stamp = it->second.stamp;
        isDir = stamp.isDir;
        return true;
      }
    }
  }
  const bool found = FileStatusOf(path, stamp);
  if (keep) {
    std::lock_guard<std::mutex> lock(g_keptStatusesMutex);
    if (g_keptStatusesHolders > 0) g_keptStatuses.emplace(path, KeptStatus{found, stamp});
  }
  if (!found) return false;
  isDir = stamp.isDir;
  return true;
}

// Folders and archives are known by the file they are (device and inode), so
// that a relative name needs no look-up of the working folder; their status
// tells when what was read of them is out of date.
struct FileKey {
  uint64_t device, inode;
  bool operator==(const FileKey& o) const { return device == o.device && inode == o.inode; }
};
struct FileKeyHash {
  size_t operator()(const FileKey& k) const { return std::hash<uint64_t>()(k.inode * 0x9E3779B97F4A7C15ull ^ k.device); }
};

// A folder's entries by lower-cased name: every name in that letter case
// (a case-sensitive folder may hold several) and what each one is.
struct Entry {
  std::string name;
  unsigned char type;  // dirent's d_type (DT_UNKNOWN where the file system does not say)
};
struct Listing {
  Stamp stamp;
  bool readable = false;
  std::unordered_map<std::string, std::vector<Entry>> names;
};
std::unordered_map<FileKey, Listing, FileKeyHash> g_listings;

// The kept listing of the folder `folder`, whose status is `stamp`, read
// again when that status changed.
const Listing& ListingOf(const std::string& folder, const Stamp& stamp) {
  Listing& l = g_listings[FileKey{stamp.device, stamp.inode}];
  if (!(l.stamp == stamp)) {
    l.names.clear();
    l.stamp = stamp;
    l.readable = false;
    if (DIR* d = ::opendir(folder.empty() ? "." : folder.c_str())) {
      l.readable = true;
      while (dirent* e = ::readdir(d)) l.names[Lower(e->d_name)].push_back(Entry{e->d_name, e->d_type});
      ::closedir(d);
    }
  }
  return l;
}

// The entry named `name` in the folder `folder`, whose status is `stamp`:
// the same letter case first, then any; null when absent. `unreadable` is set
// for a folder whose names cannot be listed (it may still be searched by
// exact name).
const Entry* FindInFolder(const std::string& folder, const Stamp& stamp, const std::string& name, bool& unreadable) {
  const Listing& l = ListingOf(folder, stamp);
  unreadable = !l.readable;
  auto it = l.names.find(Lower(name));
  if (it == l.names.end()) return nullptr;
  for (const Entry& e : it->second)
    if (e.name == name) return &e;
  return &it->second.front();
}

// An existing folder as found: its path ("" is the working folder) and status.
struct Folder {
  std::string path;
  Stamp stamp;
};

// The existing file or folder `part` names inside `in`, or false.
bool Step(const Folder& in, const std::string& part, std::string& out, unsigned char& type) {
  bool unreadable = false;
  const Entry* hit = FindInFolder(in.path, in.stamp, part, unreadable);
  const std::string& name = hit ? hit->name : part;
  out = in.path.empty() ? name : in.path.back() == '/' ? in.path + name : in.path + "/" + name;
  if (hit) {
    type = hit->type;
    return true;
  }
  // A folder that cannot be listed may still hold the name as written.
  Stamp stamp;
  bool dir = false;
  if (!unreadable || !StampOf(out, stamp, dir)) return false;
  type = dir ? DT_DIR : DT_REG;
  return true;
}

// The existing folder `path` (slashes, any letter case) names: as written
// when it is there, else walked down from the working folder through the
// listings, one status call per folder.
bool FindFolder(const std::string& path, Folder& folder) {
  bool isDir = false;
  folder.path = path;
  if (StampOf(path, folder.stamp, isDir)) return isDir;
  folder.path = !path.empty() && path[0] == '/' ? "/" : "";
  if (!StampOf(folder.path, folder.stamp, isDir)) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    std::string next;
    unsigned char type = DT_UNKNOWN;
    if (part == "." || part == "..") {
      next = folder.path.empty() ? part : folder.path.back() == '/' ? folder.path + part : folder.path + "/" + part;
    } else if (!Step(folder, part, next, type) || type == DT_REG) {
      return false;
    }
    if (!StampOf(next, folder.stamp, isDir) || !isDir) return false;
    folder.path = std::move(next);
  }
  return true;
}

// The folder part and the last name of a slashed path.
void SplitLast(const std::string& p, std::string& folder, std::string& name) {
  const size_t slash = p.rfind('/');
  folder = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : p.substr(0, slash);
  name = slash == std::string::npos ? p : p.substr(slash + 1);
}

// The existing entry `name` of the found folder `in`: its path and whether
// it is a folder.
bool EntryOf(const Folder& in, const std::string& name, std::string& out, bool& isDir) {
  unsigned char type = DT_UNKNOWN;
  if (!Step(in, name, out, type)) return false;
  // Links and file systems that do not tell an entry's kind are asked.
  if (type == DT_DIR || type == DT_REG) {
    isDir = type == DT_DIR;
    return true;
  }
  Stamp stamp;
  return StampOf(out, stamp, isDir);
}

// The path of the existing plain file or folder `path` names (slashes, any
// letter case), or empty. A name that is not there as written is looked for
// in its folder's listing; the folder, when it is not there as written
// either, through its parents' listings.
std::string ResolveExisting(const std::string& path, bool& isDir, Stamp* status) {
  const std::string p = SlashPath(path);
  Stamp stamp;
  if (StampOf(p, stamp, isDir)) {
    if (status) *status = stamp;
    return p;
  }
  std::string folderPath, name, out;
  SplitLast(p, folderPath, name);
  if (name.empty() || name == "." || name == "..") {
    Folder whole;
    if (!FindFolder(p, whole)) return {};
    isDir = true;
    if (status) *status = whole.stamp;
    return whole.path;
  }
  Folder folder;
  if (!FindFolder(folderPath, folder) || !EntryOf(folder, name, out, isDir)) return {};
  if (status && !StampOf(out, *status, isDir)) return {};
  return out;
}

// An archive's entry names (slashes, cut after the extension, lower-cased).
struct Directory {
  Stamp stamp;
  bool damaged = false;
  std::unordered_set<std::string> names;
};
std::unordered_map<FileKey, Directory, FileKeyHash> g_directories;

bool ReadDirectory(const std::string& file, Directory& dir) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> closer(f, std::fclose);
  uint64_t length = 0;
  uint32_t count = 0;
  if (!StreamLength(f, length) || !le::read_u32(f, count) || count == 0 || count > FILE_TABLE_SIZE ||
      4 + uint64_t(count) * ARCHIVE_ENTRY_SIZE > length) {
    LogArchiveDamage(file.c_str(), "directory does not fit the file");
    return false;
  }
  std::vector<uint8_t> raw(size_t(count) * ARCHIVE_ENTRY_SIZE);
  if (std::fread(raw.data(), 1, raw.size(), f) != raw.size()) {
    LogArchiveDamage(file.c_str(), "directory cannot be read");
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(raw.data() + size_t(i) * ARCHIVE_ENTRY_SIZE);
    if (!std::memchr(name, 0, FILE_NAME_FIELD)) {
      LogArchiveDamage(file.c_str(), "entry " + std::to_string(i) + " has an unterminated name");
      return false;
    }
    std::string n = GetNormalizedPath(name);
    size_t dot = n.find('.');
    if (dot != std::string::npos && dot + 4 < n.size()) n.erase(dot + 4);
    dir.names.insert(std::move(n));
  }
  return true;
}

}  // namespace

namespace {
// What the look-up for a plain file found under a name that is a folder: the
// folder's path (empty when the name is no folder), once `known`.
struct FolderUnderName {
  bool known = false;
  std::string path;
};
bool DataFileListed(const char* path, FolderUnderName& folderUnderName);
}

// A folder under a data file's name is no data file: said once per name, so
// that a reader that asks first and then skips the file still names it.
bool ResFileExists(const char* path) {
  std::string inGameFolder;
  path = InGameFolder(path, inGameFolder);
  FolderUnderName folderUnderName;
  if (DataFileListed(path, folderUnderName)) return true;
  if (!path || std::strlen(path) < 4 || !IsDataPath(path)) return false;
  // The plain file's look-up above walked the folders already: they are not
  // walked again for an absent name.
  bool isDir = !folderUnderName.path.empty();
  const std::string found = folderUnderName.known ? folderUnderName.path : ResolveExisting(path, isDir);
  if (!found.empty() && isDir) {
    static std::mutex toldMutex;
    static std::unordered_set<std::string> told;
    std::lock_guard<std::mutex> lock(toldMutex);
    if (told.insert(found).second)
      LOG_MSG(3, std::string("The file \"") + path + "\" cannot be used: it is a folder, not a file");
  }
  return false;
}

namespace {
bool DataFileListed(const char* path, FolderUnderName& folderUnderName) {
  std::string inGameFolder;
  path = InGameFolder(path, inGameFolder);
  if (!path || std::strlen(path) < 4 || !IsDataPath(path)) return false;
  bool isDir = false;
  Stamp stamp;
  const std::string p = SlashPath(path);
  const bool asWritten = StampOf(p, stamp, isDir);
  if (asWritten && !isDir) return true;
  // A folder under the name as it is written (what ResolveExisting finds first).
  if (asWritten) folderUnderName = FolderUnderName{true, p};
  // The file and its archive are usually in one folder: it is found once.
  std::string archive = SlashPath(ArchiveNameOf(path)), folderPath, name, archiveFolder, archiveName, found;
  SplitLast(p, folderPath, name);
  SplitLast(archive, archiveFolder, archiveName);
  Folder folder;
  const auto plainName = [](const std::string& n) { return !n.empty() && n != "." && n != ".."; };
  const bool hasFolder = FindFolder(folderPath, folder);
  const bool entry = hasFolder && plainName(name) && EntryOf(folder, name, found, isDir);
  if (entry && !isDir) return true;
  // The name's folder walked as ResolveExisting walks it: what it found there.
  if (!asWritten && plainName(name)) folderUnderName = FolderUnderName{true, entry ? found : std::string()};
  if (archiveFolder == folderPath && plainName(archiveName)) {
    if (!hasFolder || !EntryOf(folder, archiveName, archive, isDir)) return false;
  } else {
    archive = ResolveExisting(archive, isDir);
  }
  if (archive.empty() || isDir) return false;
  if (!StampOf(archive, stamp, isDir)) return false;
  Directory& dir = g_directories[FileKey{stamp.device, stamp.inode}];
  if (!(dir.stamp == stamp)) {
    dir = Directory{};
    dir.stamp = stamp;
    dir.damaged = !ReadDirectory(archive, dir);
  }
  return !dir.damaged && dir.names.count(GetNormalizedPath(path)) != 0;
}
}  // namespace

bool ResFolderNames(const char* folder, std::vector<std::string>& lowerNames) {
  lowerNames.clear();
  std::string inGameFolder;
  folder = InGameFolder(folder, inGameFolder);
  if (!folder || !IsDataPath(folder)) return false;
  Folder found;
  if (!FindFolder(SlashPath(folder), found)) return false;
  const Listing& listing = ListingOf(found.path, found.stamp);
  if (!listing.readable) return false;
  for (const auto& entry : listing.names) lowerNames.push_back(entry.first);
  return true;
}

namespace {

// The file ResFOpen would read for `path` and its status: the plain file, or
// for an archived entry (`archived`) the archive.
bool FindDataFile(const char* path, std::string& found, Stamp& stamp, bool& archived) {
  std::string inGameFolder;
  path = InGameFolder(path, inGameFolder);
  if (!path || std::strlen(path) < 4 || !IsDataPath(path)) return false;
  bool isDir = false;
  found = ResolveExisting(path, isDir, &stamp);
  archived = false;
  if (!found.empty() && !isDir) return true;
  // Not a plain file: an archive's entry, as ResFileExists finds it.
  if (!ResFileExists(path)) return false;
  found = ResolveExisting(ArchiveNameOf(path), isDir, &stamp);
  archived = true;
  return !found.empty() && !isDir;
}

}  // namespace

bool ResFileTime(const char* path, int64_t& modifiedNs) {
  std::string found;
  Stamp stamp;
  bool archived = false;
  if (!FindDataFile(path, found, stamp, archived)) return false;
  modifiedNs = stamp.modifiedNs;
  return true;
}

bool ResPlainDataFile(const char* path, std::string& found, FileStatus& status) {
  bool archived = false;
  return FindDataFile(path, found, status, archived) && !archived;
}

bool ResFileIdentity(const char* path, std::string& identity) {
  identity.clear();
  std::string found;
  Stamp stamp;
  bool archived = false;
  if (!FindDataFile(path, found, stamp, archived)) return false;
  const std::string entry = archived ? GetNormalizedPath(path) : std::string();
  if (!FileStatusSettled(stamp)) return false;
  // The device and inode tell the file whatever the working folder.
  identity = found + "#" + entry + "|" + std::to_string(stamp.size) + "|" + std::to_string(stamp.modifiedNs) + "|" + std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
  return true;
}

namespace {

// The files read through ResReadFileKept, each with the status it had.
struct KeptFile {
  Stamp stamp;
  std::vector<uint8_t> bytes;
};
std::unordered_map<std::string, KeptFile>& KeptFiles() {
  static std::unordered_map<std::string, KeptFile> files;
  return files;
}

}  // namespace

bool ResReadFileKept(const char* path, std::vector<uint8_t>& data) {
  data.clear();
  std::string inGameFolder;
  path = InGameFolder(path, inGameFolder);
  std::string found;
  Stamp stamp;
  bool archived = false;
  // Not found as a data file: the reader says why when something is there
  // under the name (a folder, a device, a pipe) and nothing when it is absent.
  if (!FindDataFile(path, found, stamp, archived)) {
    // Nothing at all under the name or its archive's (a level asks for
    // absent emitter files many times): the kept folder listings say so
    // without reading the folders again; the reader has nothing to tell.
    bool isDir = false;
    if (path && ResolveExisting(path, isDir).empty() && ResolveExisting(ArchiveNameOf(path), isDir).empty())
      return false;
    return ResReadFile(path, data);
  }
  const std::string key = GetNormalizedPath(path);
  auto it = KeptFiles().find(key);
  if (it != KeptFiles().end() && it->second.stamp == stamp) {
    data = it->second.bytes;
    return true;
  }
  if (!ResReadFile(path, data)) return false;
  KeptFiles()[key] = KeptFile{stamp, data};
  return true;
}

FILE* ResFOpenKept(const char* path) {
  std::vector<uint8_t> data;
  if (!ResReadFileKept(path, data)) return nullptr;
  return OpenMemoryStream(std::move(data));
}

std::string getRelFileName(const std::string& path, const std::string& delims) {
  if (path.empty() || delims.empty()) return std::string();
  std::string s = path;
  NormalizePath(s);
  size_t p = s.find(delims);
  if (p == std::string::npos) {
    LOG_MSG(3, "getRelFileName (" + s + ") not contain delims (" + delims + ")");
    return s;
  }
  s.erase(0, p + delims.size() + 1);
  return s;
}

void ExtractFileTitle(char* path, char* title) {
  if (!path || !title) return;
  char* firstDot = std::strchr(path, '.');
  if (!firstDot) return;
  size_t cut = size_t(firstDot - path) + 4;
  if (std::strlen(path) > cut) path[cut] = 0;

  const int len = int(std::strlen(path));
  int d = len - 1;
  while (d >= 1 && path[d] != '.') --d;
  if (d < 1) return;
  int s = d;
  while (s >= 1 && path[s] != '\\' && path[s] != '/') --s;
  if (s < 1) return;
  const int n = d - s - 1;
  if (n < 2) return;
  std::memcpy(title, path + s + 1, size_t(n));
  title[n] = 0;
}

namespace {

// Returns false once the table is full (the walk then stops everywhere).
bool CollectInto(const std::string& pattern, bool& reportedFull) {
  size_t star = pattern.find('*');
  if (star == std::string::npos) return true;
  const std::string prefix = pattern.substr(0, star);
  std::string folder = prefix;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  folder = folder.empty() ? std::string(".") : ResolveDataPath(folder);

  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return true;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = ::strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });

  for (const std::string& name : names) {
    struct stat st;
    if (::stat((folder + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (name[0] == '.') continue;
      if (!CollectInto(prefix + name + "/*.*", reportedFull)) return false;
      continue;
    }
    if (FileTableCount >= FILE_TABLE_SIZE) {
      if (!reportedFull) {
        reportedFull = true;
        LOG_MSG(3, "CollectFiles: the file table is full; " + pattern + " is listed in part");
      }
      return false;
    }
    FileTableEntry& rec = FileTable[FileTableCount];
    const std::string full = prefix + name;
    std::memset(rec.name, 0, sizeof rec.name);
    std::memcpy(rec.name, full.data(), std::min(full.size(), FILE_NAME_FIELD - 1));
    rec.size = uint32_t(st.st_size);
    ++FileTableCount;
  }
  return true;
}

}  // namespace

void CollectFiles(const char* pattern) {
  if (!pattern) return;
  bool reportedFull = false;
  CollectInto(pattern, reportedFull);
}

void* CountedAlignedAlloc(size_t size, size_t alignment) {
  if (size == 0) return nullptr;
  size_t a = sizeof(void*);
  while (a < alignment) a <<= 1;
  void* block = nullptr;
  if (::posix_memalign(&block, a, size) != 0) return nullptr;
  ++AlignedBlockCount;
  return block;
}

void CountedAlignedFree(void* block) {
  if (!block) return;
  --AlignedBlockCount;
  std::free(block);
}

FileStatusesKept::FileStatusesKept() {
  std::lock_guard<std::mutex> lock(g_keptStatusesMutex);
  ++g_keptStatusesHolders;
}

void ForgetKeptFileStatuses() {
  std::lock_guard<std::mutex> lock(g_keptStatusesMutex);
  g_keptStatuses.clear();
}

FileStatusesKept::~FileStatusesKept() {
  std::lock_guard<std::mutex> lock(g_keptStatusesMutex);
  if (--g_keptStatusesHolders == 0) g_keptStatuses.clear();
}
