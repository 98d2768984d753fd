#pragma once
// The file under a schema stream: a stdio file, or a memory image that is read
// from or written into.
#include <cstddef>
#include <cstdio>

namespace SCN {

class StreamFile {
 public:
  // Mode "wmem" (any case) with no memory or a zero length makes an owned image of
  // 1,000,000 bytes; a given memory image is used as it is (its length is the
  // capacity); otherwise the named file is opened with the mode. Null when neither
  // worked.
  static StreamFile* open(const char* fileName, const char* mode, void* memory, size_t length);
  // Frees an owned image and closes the file; false when the stdio file had a read or
  // write error or closing it failed (buffered data was lost). Null does nothing.
  static bool close(StreamFile* file);

  // Whole items read / written.
  size_t read(void* buffer, size_t itemSize, size_t itemCount);
  size_t write(const void* buffer, size_t itemSize, size_t itemCount);
  // Formatted text, written without terminator; returns the write's result.
  size_t print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  size_t putText(const char* text);
  // origin: SEEK_SET, SEEK_CUR or SEEK_END (on an image only SEEK_SET and SEEK_END move).
  // False when a stdio seek failed (for instance when flushing buffered data failed).
  bool seek(long offset, int origin);
  long tell();
  // Total length: the file's size, or the image's capacity.
  long length();

  bool isImage() const { return image_ != nullptr; }
  size_t capacity() const { return capacity_; }
  const unsigned char* image() const { return image_; }

 private:
  StreamFile() = default;
  bool growFor(size_t bytes);

  FILE* file_ = nullptr;
  unsigned char* image_ = nullptr;
  size_t capacity_ = 0;
  size_t position_ = 0;
  bool ownsImage_ = false;
};

}  // namespace SCN
