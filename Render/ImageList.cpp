/*
 * Keeps, per level name, the image files a load asked for, so that the next load can have them
 * decoded early. A LevelImagesLearned object starts the recording, NoteImageMade appends to it,
 * and Learned stores it and rewrites the file; without that call the recording is dropped. The
 * state sits in globals with no lock and one shared recording, so loads must not overlap.
 */
#include "Render/ImageList.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "Platform/NewFile.h"
#include "Render/ImagesAhead.h"

namespace {

constexpr const char* kHead = "kavel images 1";

uint32_t Fnv1a(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// A line break inside a name would split its line, and a leading '[' would read as a level. The
// unsigned char lets bytes from 0x80 up pass; as negative signed values they would fail.
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > kImageListMaxName || name[0] == '[') return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string g_file;
bool g_read = false;                          // the file was read into g_lists
ImageLists g_lists;
std::unordered_set<std::string> g_madeInRun;  // every file a loader was asked for
std::vector<std::string>* g_learning = nullptr;
std::unordered_set<std::string> g_learnedNames;

void ReadListOnce() {
  if (g_read || g_file.empty()) return;
  // Set before the open, so a missing file isn't tried again until SetImageListFile.
  g_read = true;
  std::ifstream in(g_file, std::ios::binary);
  if (!in) return;
  std::vector<uint8_t> bytes;
  char chunk[65536];
  // A file over 4 MiB is read to at most one 64 KiB chunk past the limit, then refused.
  while (in && bytes.size() <= kImageListMaxBytes) {
    in.read(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  if (bytes.size() > kImageListMaxBytes || !ParseImageList(bytes.data(), bytes.size(), g_lists)) g_lists = ImageLists();
}

}  // namespace

bool ParseImageList(const uint8_t* data, size_t size, ImageLists& lists) {
  lists = ImageLists();
  if (!data || size == 0 || size > kImageListMaxBytes) return false;
  // The last line: "end <8 hex digits>\n" over the bytes before it.
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.back() != '\n') return false;
  // The search starts before the final newline, so it finds the one ending the line above.
  const size_t lastStart = text.rfind('\n', text.size() - 2);
  if (lastStart == std::string::npos) return false;
  const std::string last = text.substr(lastStart + 1, text.size() - lastStart - 2);
  unsigned sum = 0;
  char tail = 0;
  // Twelve characters are "end " and eight more. A result of 1 means %c found nothing left after
  // the number.
  if (last.size() != 12 || std::sscanf(last.c_str(), "end %8x%c", &sum, &tail) != 1 ||
      Fnv1a(data, lastStart + 1) != sum)
    return false;
  ImageLists read;
  std::vector<std::string>* level = nullptr;
  std::unordered_set<std::string> names;
  size_t at = 0;
  bool head = true;
  while (at <= lastStart) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (head) {
      if (line != kHead) return false;
      head = false;
    } else if (!line.empty() && line.front() == '[') {
      const std::string name = line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : std::string();
      if (!PlainName(name) || read.levels.count(name) || read.levels.size() >= kImageListMaxLevels) return false;
      level = &read.levels[name];
      names.clear();
    } else {
      if (!level || !PlainName(line) || level->size() >= kImageListMaxNames || !names.insert(line).second)
        return false;
      level->push_back(line);
    }
  }
  if (head) return false;
  // Handed over only now, so an error part-way leaves the caller's lists empty.
  lists = std::move(read);
  return true;
}

// Leaves out bad names, repeats and surplus entries, since ParseImageList would refuse the whole
// list for one of them.
std::vector<uint8_t> WriteImageList(const ImageLists& lists) {
  std::string text = std::string(kHead) + "\n";
  size_t levels = 0;
  for (const auto& [name, files] : lists.levels) {
    if (!PlainName(name) || levels >= kImageListMaxLevels) continue;
    ++levels;
    text += "[" + name + "]\n";
    std::unordered_set<std::string> seen;
    size_t n = 0;
    for (const std::string& f : files)
      if (n < kImageListMaxNames && PlainName(f) && seen.insert(f).second) {
        text += f + "\n";
        ++n;
      }
  }
  char end[16];
  std::snprintf(end, sizeof end, "end %08x\n",
                unsigned(Fnv1a(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  text += end;
  return std::vector<uint8_t>(text.begin(), text.end());
}

void SetImageListFile(const std::string& path) {
  g_file = path;
  g_read = false;
  g_lists = ImageLists();
  g_madeInRun.clear();
}

const std::string& ImageListFile() { return g_file; }

void NoteImageMade(const char* file) {
  if (!file || !*file) return;
  g_madeInRun.insert(file);
  // Keeps the first request of each file: a, b, a is learned as a, b.
  if (g_learning && g_learning->size() < kImageListMaxNames && g_learnedNames.insert(file).second)
    g_learning->push_back(file);
}

namespace {
std::vector<std::string> g_thisLoad;
}

LevelImagesLearned::LevelImagesLearned(const std::string& level) : level_(level) {
  // Returning here leaves g_learning unset, so DecodeRestAhead and Learned do nothing.
  if (g_file.empty() || !PlainName(level)) return;
  ReadListOnce();
  g_thisLoad.clear();
  g_learnedNames.clear();
  g_learning = &g_thisLoad;
}

void LevelImagesLearned::DecodeRestAhead() {
  if (g_learning != &g_thisLoad) return;
  auto it = g_lists.levels.find(level_);
  if (it == g_lists.levels.end()) return;
  std::vector<std::string> files;
  // With a, b, c listed and b already made, a and c are queued; queued_ counts only those the pool
  // accepted.
  for (const std::string& f : it->second)
    if (!g_madeInRun.count(f)) files.push_back(f);
  queued_ += DecodeImagesAhead(files, true).size();
}

LevelImagesLearned::~LevelImagesLearned() {
  if (g_learning == &g_thisLoad) g_learning = nullptr;
  DropImagesDecodedAhead();
}

void LevelImagesLearned::Learned() {
  if (g_learning != &g_thisLoad) return;
  g_learning = nullptr;
  if (g_thisLoad.empty()) return;  // a load that made no picture teaches nothing
  auto it = g_lists.levels.find(level_);
  // A full table still updates the levels it knows, but takes no new one.
  if (it == g_lists.levels.end() && g_lists.levels.size() >= kImageListMaxLevels) return;
  // Order counts: the same files in another order are written again.
  if (it != g_lists.levels.end() && it->second == g_thisLoad) return;
  g_lists.levels[level_] = g_thisLoad;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(g_file).parent_path(), ec);
  WriteFileAnew(g_file, WriteImageList(g_lists));
}
