// Slot folders, slot copies and the run-length packing of level state files.
#include "saveload/SaveSlots.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Misc/LogMgr.h"
#include "Platform/LittleEndian.h"

namespace fs = std::filesystem;

std::string SlotFolder(int slot) {
  char text[32];
  std::snprintf(text, sizeof text, "saves/save%3.3d/", std::clamp(slot, 0, SAVE_SLOT_COUNT - 1));
  return text;
}

void DeleteSaveSlot(int slot) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(SlotFolder(slot), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) fs::remove(it->path(), ec);
}

int CopySaveFolder(const std::string& destination, const std::string& source) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  int copied = 0;
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code fileEc;
    if (it->is_symlink(fileEc)) {
      // A save is plain files; a link could lead anywhere.
      LOG_MSG(3, "Save slot copy: " + it->path().string() + " is a link and is not copied");
      continue;
    }
    if (!it->is_regular_file(fileEc)) continue;
    const fs::path target = fs::path(destination) / fs::relative(it->path(), source, fileEc);
    fs::create_directories(target.parent_path(), fileEc);
    fs::remove(target, fileEc);  // never written through a link left in the destination
    if (fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, fileEc))
      ++copied;
    else
      LOG_MSG(3, "Save slot copy: " + it->path().string() + " cannot be copied to " + target.string());
  }
  return copied;
}

int CopySaveSlot(int destination, int source) { return CopySaveFolder(SlotFolder(destination), SlotFolder(source)); }

namespace {

// Walks the units of a packing of `n` bytes: `run(byte, count)` for a repeat,
// `copy(first, count)` for a literal stretch. The size pass and the writing
// pass share it, so they cannot disagree.
template <class Run, class Copy>
void RleUnits(const uint8_t* data, size_t n, Run run, Copy copy) {
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && data[i] == data[i + 1]) {
      size_t count = 2;
      while (count < 128 && i + count < n && data[i + count] == data[i]) ++count;
      run(data[i], count);
      i += count;
      continue;
    }
    const size_t start = i;
    while (i < n && i - start < 128 && (i + 1 == n || data[i] != data[i + 1])) ++i;
    copy(data + start, i - start);
  }
}

}  // namespace

std::vector<uint8_t> RlePack(const uint8_t* data, size_t n) {
  // One pass counts the packed size, the second writes into a buffer of
  // exactly that size: a buffer of the worst case (twice the input) was
  // zero-filled on every save, mostly on fresh pages.
  size_t size = 4;
  RleUnits(data, n, [&](uint8_t, size_t) { size += 2; }, [&](const uint8_t*, size_t count) { size += 1 + count; });
  std::vector<uint8_t> out;
  out.reserve(size);
  for (int b = 0; b < 4; ++b) out.push_back(uint8_t(uint32_t(n) >> (8 * b)));
  RleUnits(
      data, n,
      [&](uint8_t byte, size_t count) {
        out.push_back(uint8_t(count + 127));
        out.push_back(byte);
      },
      [&](const uint8_t* first, size_t count) {
        out.push_back(uint8_t(count - 1));
        out.insert(out.end(), first, first + count);
      });
  return out;
}

bool RleUnpack(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  out.clear();
  if (n < 4) return false;
  const uint32_t length = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  if (length > RLE_UNPACKED_MAX) return false;
  out.reserve(length);
  size_t i = 4;
  while (i < n) {
    const int8_t c = int8_t(data[i++]);
    if (c == -128 || i >= n) return out.clear(), false;
    if (c < 0) {
      const size_t count = size_t(c + 129);
      if (out.size() + count > length) return out.clear(), false;
      out.insert(out.end(), count, data[i++]);
    } else {
      const size_t count = size_t(c) + 1;
      if (i + count > n || out.size() + count > length) return out.clear(), false;
      out.insert(out.end(), data + i, data + i + count);
      i += count;
    }
  }
  if (out.size() != length) return out.clear(), false;
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  // A regular file of a bounded size only: a link to a device or a pipe in a
  // slot is refused like a missing file.
  return le::read_file(path, out);
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return OverwriteWholeFile(path, bytes.data(), bytes.size());
}

int OpenForOverwrite(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666); }

bool FinishOverwrite(int fd, const void* data, size_t size) {
  if (fd < 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  bool written = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  // A write that failed part-way leaves the file cut at what was written, as
  // a file emptied first would be.
  written = ::ftruncate(fd, off_t(size - left)) == 0 && written;
  return (::close(fd) == 0) && written;
}

bool OverwriteWholeFile(const std::string& path, const void* data, size_t size) {
  // Written over the old file and then cut to the new length, not emptied
  // first: on ext4 a file emptied by its open has its new blocks written out
  // when it is closed (auto_da_alloc), which cost milliseconds a file on a
  // busy disk. The file holds the same bytes either way.
  const int fd = OpenForOverwrite(path);
  return fd >= 0 && FinishOverwrite(fd, data, size);
}

bool RleFilePack(const std::string& path) {
  std::vector<uint8_t> raw;
  if (!ReadWholeFile(path, raw) || raw.size() > RLE_UNPACKED_MAX) return false;
  const std::vector<uint8_t> packed = RlePack(raw.data(), raw.size());
  if (WriteWholeFile(path, packed)) return true;
  WriteWholeFile(path, raw);
  return false;
}

bool RleFileUnpack(const std::string& path, std::vector<uint8_t>& out) {
  std::vector<uint8_t> packed;
  if (!ReadWholeFile(path, packed)) return out.clear(), false;
  return RleUnpack(packed.data(), packed.size(), out);
}
