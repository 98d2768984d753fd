#pragma once
// The pictures a level's load made, learned in one run and decoded ahead in
// the next ("cache/images.list" in the game folder): a level load queues the
// files its last load made on the decode-ahead workers (ImagesAhead.h) behind
// everything else, in the order they were made, and notes what it makes
// itself. The list only says what to decode early: a loader takes a decoded
// image only for the file it is asked for and only while that file is the one
// decoded, so a damaged or stale list costs time, never a different picture.
//
// The file is text: the line "kavel images 1", then per level a line
// "[<level name>]" followed by one file name a line, and last "end <hex>"
// with the FNV-1a hash of every byte before that line. Anything else (bad
// head, a name with a control character or over 260 bytes, too many levels or
// names, a hash that does not match) makes it list nothing.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ImageLists {
  std::map<std::string, std::vector<std::string>> levels;  // level name -> files, in the order made
};

inline constexpr size_t kImageListMaxLevels = 256;
inline constexpr size_t kImageListMaxNames = 4096;  // per level
inline constexpr size_t kImageListMaxName = 260;
inline constexpr size_t kImageListMaxBytes = size_t(4) << 20;

// False (and `lists` empty) when the bytes are not a whole, undamaged list.
bool ParseImageList(const uint8_t* data, size_t size, ImageLists& lists);
std::vector<uint8_t> WriteImageList(const ImageLists& lists);

// The list file of the game (set with each display device, whose textures are
// all new: what the run made before is forgotten; empty: nothing is read,
// learned or written).
void SetImageListFile(const std::string& path);
const std::string& ImageListFile();

// Notes a picture file a texture loader was asked for (every call: files made
// before in this run are not queued again, their textures are kept).
void NoteImageMade(const char* file);

// One level load: learns what the load makes; DecodeRestAhead() queues what
// the list says the level's last load made, less what this run made already
// (this load's steps before, or an earlier load whose textures are kept);
// Learned() (a load that ended well) writes the list when what was learned
// differs. Whatever is left decoded and not taken is dropped when it goes.
class LevelImagesLearned {
 public:
  explicit LevelImagesLearned(const std::string& level);
  ~LevelImagesLearned();
  LevelImagesLearned(const LevelImagesLearned&) = delete;
  LevelImagesLearned& operator=(const LevelImagesLearned&) = delete;
  void DecodeRestAhead();
  void Learned();
  size_t Queued() const { return queued_; }

 private:
  std::string level_;
  size_t queued_ = 0;
};
