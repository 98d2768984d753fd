// Slot folders, slot copies and the run-length packing of level state files.
#include "saveload/SaveSlots.h"

#include <cstring>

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

std::vector<uint8_t> RlePack(const uint8_t* data, size_t n) {
  // Written through a pointer into a buffer of the largest size the units can
  // take (two bytes per input byte), cut to what was written at the end.
  std::vector<uint8_t> out(4 + 2 * n);
  uint8_t* o = out.data();
  for (int b = 0; b < 4; ++b) *o++ = uint8_t(uint32_t(n) >> (8 * b));
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && data[i] == data[i + 1]) {
      size_t run = 2;
      while (run < 128 && i + run < n && data[i + run] == data[i]) ++run;
      *o++ = uint8_t(run + 127);
      *o++ = data[i];
      i += run;
      continue;
    }
    const size_t start = i;
    while (i < n && i - start < 128 && (i + 1 == n || data[i] != data[i + 1])) ++i;
    *o++ = uint8_t(i - start - 1);
    std::memcpy(o, data + start, i - start);
    o += i - start;
  }
  out.resize(size_t(o - out.data()));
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
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return (std::fclose(f) == 0) && written;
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
