/*
 * Runs one set of stream operations over either a stdio file or a block of memory. Reading,
 * writing, seeking and telling test for the stdio file first and otherwise work on the image at a
 * single shared position, so an image just written must be seeked back before it is read.
 * Formatted and plain text both end in write, which asks growFor for room before each item. Only
 * an owned image can grow; a supplied one stops taking items when full.
 */
#include "SceneIO/ScnStreamFile.h"

#include <strings.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace SCN {

namespace {
constexpr size_t kFirstImageSize = 1000000;
constexpr size_t kImageGrowth = 2000000;
}  // namespace

StreamFile* StreamFile::open(const char* fileName, const char* mode, void* memory, size_t length) {
  StreamFile* f = new StreamFile();
  f->image_ = static_cast<unsigned char*>(memory);
  f->capacity_ = memory ? length : 0;
  // A supplied image takes precedence over the file name, which is opened only when there is no
  // image at all, including when this allocation fails.
  if (mode && strcasecmp(mode, "wmem") == 0 && (!memory || length == 0)) {
    f->image_ = static_cast<unsigned char*>(std::calloc(kFirstImageSize, 1));
    f->capacity_ = f->image_ ? kFirstImageSize : 0;
    f->ownsImage_ = f->image_ != nullptr;
  }
  if (!f->image_ && fileName && mode) f->file_ = std::fopen(fileName, mode);
  if (!f->image_ && !f->file_) {
    delete f;
    return nullptr;
  }
  return f;
}

bool StreamFile::close(StreamFile* file) {
  if (!file) return true;
  bool good = true;
  if (file->ownsImage_) std::free(file->image_);
  if (file->file_) {
    good = !std::ferror(file->file_);
    // The error flag must be read before fclose, which ends the FILE. Calling fclose on the left
    // of && makes sure it runs even after an earlier error.
    good = std::fclose(file->file_) == 0 && good;
  }
  delete file;
  return good;
}

size_t StreamFile::read(void* buffer, size_t itemSize, size_t itemCount) {
  if (file_) return std::fread(buffer, itemSize, itemCount, file_);
  if (!image_ || itemSize == 0) return 0;
  size_t n = 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  // Comparing with the space left avoids overflow in position_ + itemSize. With 10 bytes and
  // 4-byte items, two are read and the last 2 bytes stay.
  while (n < itemCount && position_ <= capacity_ && itemSize <= capacity_ - position_) {
    std::memcpy(out + n * itemSize, image_ + position_, itemSize);
    position_ += itemSize;
    ++n;
  }
  return n;
}

bool StreamFile::growFor(size_t bytes) {
  // An exact fit also grows: at position 999,990 of 1,000,000, writing 10 bytes gives a
  // 3,000,000-byte image. Only bytes before the position are carried over; the rest is zero.
  if (position_ + bytes >= capacity_ && ownsImage_) {
    size_t wanted = capacity_ + kImageGrowth;
    if (wanted < position_ + bytes) wanted = position_ + bytes + kImageGrowth;
    unsigned char* grown = static_cast<unsigned char*>(std::calloc(wanted, 1));
    if (!grown) return false;
    std::memcpy(grown, image_, position_);
    std::free(image_);
    image_ = grown;
    capacity_ = wanted;
  }
  return position_ + bytes <= capacity_;
}

size_t StreamFile::write(const void* buffer, size_t itemSize, size_t itemCount) {
  if (file_) return std::fwrite(buffer, itemSize, itemCount, file_);
  if (!image_ || itemSize == 0) return 0;
  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  size_t n = 0;
  for (; n < itemCount; ++n) {
    if (!growFor(itemSize)) break;
    std::memcpy(image_ + position_, in + n * itemSize, itemSize);
    position_ += itemSize;
  }
  return n;
}

size_t StreamFile::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first pass, which measures the length, uses up its argument list, so the second needs its
  // own.
  va_list copy;
  va_copy(copy, args);
  int len = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(len > 0 ? size_t(len) : 0, '\0');
  if (len > 0) std::vsnprintf(&text[0], text.size() + 1, format, args);
  va_end(args);
  return text.empty() ? 0 : write(text.data(), 1, text.size());
}

size_t StreamFile::putText(const char* text) {
  if (!text || !*text) return 0;
  return write(text, 1, std::strlen(text));
}

bool StreamFile::seek(long offset, int origin) {
  if (file_) return std::fseek(file_, offset, origin) == 0;
  if (origin == SEEK_SET) {
    if (offset >= 0 && size_t(offset) <= capacity_) position_ = size_t(offset);
  } else if (origin == SEEK_END) {
    position_ = capacity_;
  }
  return true;
}

long StreamFile::tell() { return file_ ? std::ftell(file_) : long(position_); }

long StreamFile::length() {
  if (!file_) return long(capacity_);
  long here = std::ftell(file_);
  std::fseek(file_, 0, SEEK_END);
  long end = std::ftell(file_);
  std::fseek(file_, here, SEEK_SET);
  return end;
}

}  // namespace SCN
