// The list of pictures a level load made, as a later run finds it in the game
// folder ("cache/images.list"): read, and when it is accepted written again
// and read back the same. An input whose last line is "end 00000000" gets the
// hash that fits, so that its lines are read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Render/ImageList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string unsealed = "end 00000000\n";
  if (text.size() >= unsealed.size() && text.compare(text.size() - unsealed.size(), unsealed.size(), unsealed) == 0) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < text.size() - unsealed.size(); ++i)
      h = (h ^ uint8_t(text[i])) * 16777619u;
    char end[16];
    std::snprintf(end, sizeof end, "end %08x\n", unsigned(h));
    text.replace(text.size() - unsealed.size(), unsealed.size(), end);
  }
  ImageLists lists;
  if (!ParseImageList(reinterpret_cast<const uint8_t*>(text.data()), text.size(), lists)) {
    if (!lists.levels.empty()) std::abort();  // a refused list lists nothing
    return 0;
  }
  const std::vector<uint8_t> again = WriteImageList(lists);
  ImageLists back;
  if (!ParseImageList(again.data(), again.size(), back) || back.levels != lists.levels) std::abort();
  return 0;
}
